// Pelko1 decoding of hostile streams. Bytes 0-5 give the three part lengths
// (u16 each, little-endian, up to 4095), byte 6 bit 0 the byte-swap flag; the stream
// follows. Input and output buffers have exactly their sizes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_quiet_log.h"
#include "torvex_pelko1.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  SilenceLogOnce();
  if (Size < 7) return 0;
  torvex_uint32 Ends[3], End = 0;
  for (int p = 0; p < 3; ++p) Ends[p] = End += (Data[2 * p] | Data[2 * p + 1] << 8) & 0xFFF;
  std::vector<torvex_uint8> Stream(Data + 7, Data + Size);
  std::vector<torvex_uint8> Out(End);
  Pelko1Decompress(Data[6] & 1, (torvex_uint32)Stream.size(), Stream.data(), Ends[0], Ends[1], Ends[2], Out.data());
  return 0;
}
