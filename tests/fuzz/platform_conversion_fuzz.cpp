// Platform conversion over arbitrary bytes: the input is read as a .tvx file
// of any platform and converted for one of the four writer platforms (chosen
// by the input's size), uncompressed so each run stays quick. Nothing may
// crash, leak, recurse without bound or touch memory outside what was loaded.
#include <cstddef>
#include <cstdint>

#include "fuzz_quiet_log.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"
#include "torvex_platform_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  SilenceLogOnce();
  if (Size > 0x7FFFFFFF) return 0;
  file_reader *Reader = CreateMemoryReader((torvex_int32)Size, Data);
  file_writer *Writer = CreateMemoryWriter(4096);
  if (Reader && Writer) {
    torvex_file_magic_block Magic = {KnownMagicValues[4 + Size % 4].Magic, 0, 0, {0, 0}};
    torvex_uint32 const Stored[TorvexStandardSectionCount] = {};
    PlatformConvertReaderToWriter(Reader, Writer, &Magic, Size % 8 >= 4, TorvexFileAlignment,
                                  TorvexStandardSectionCount, Stored);
  }
  if (Writer) CloseFileWriter(Writer);
  if (Reader) CloseFileReader(Reader);
  return 0;
}
