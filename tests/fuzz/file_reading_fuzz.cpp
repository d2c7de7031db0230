// File reading over arbitrary bytes: the header, the section table and every
// section and array a file offers, loaded and freed. Nothing may crash, leak
// or read outside the input.
#include <cstddef>
#include <cstdint>

#include "fuzz_quiet_log.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  SilenceLogOnce();
  if (Size > 0x7FFFFFFF) return 0;
  file_reader *Reader = CreateMemoryReader((torvex_int32)Size, Data);
  if (!Reader) return 0;
  torvex_file *File = ReadPartialFileFromReader(Reader);
  if (File) {
    torvex_file_section const *Table = GetFileSectionTable(File->Header);
    bool Reversed = File->ByteReversed != 0;
    for (torvex_int32 i = 0; i < File->SectionCount; ++i) {
      ReadFileSection(Reader, File, i);
      torvex_pointer_fixup *Fixups = nullptr;
      torvex_mixed_marshalling_entry *Marshalling = nullptr;
      if (ReadPointerFixupArray(Reader, &Table[i], Reversed, &Fixups)) TorvexDeallocate(Fixups);
      if (ReadMarshallingArray(Reader, &Table[i], Reversed, &Marshalling)) TorvexDeallocate(Marshalling);
    }
    FreeFile(File);
  }
  CloseFileReader(Reader);
  return 0;
}
