// DDS reader over arbitrary bytes: no read outside the input, no leak.
#include <cstddef>
#include <cstdint>

#include "fuzz_quiet_log.h"
#include "torvex_dds.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const *Data, std::size_t Size) {
  SilenceLogOnce();
  if (Size > (1u << 24)) return 0;
  file_reader *Reader = CreateMemoryReader((torvex_int32)Size, Data);
  if (!Reader) return 0;
  torvex_uint8 *Pixels = nullptr;
  torvex_int32 Width, Height;
  if (LoadDDSFromReader(Reader, "fuzz.dds", &Pixels, &Width, &Height)) TorvexDeallocate(Pixels);
  CloseFileReader(Reader);
  return 0;
}
