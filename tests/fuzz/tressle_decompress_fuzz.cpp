// One-shot Tressle decoding of hostile streams. The first three bytes give
// the output size (up to 256 KB); the output buffer has exactly that size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "torvex_tressle.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  if (Size < 3) return 0;
  torvex_uint32 OutSize = (Data[0] | Data[1] << 8 | Data[2] << 16) & 0x3FFFF;
  std::vector<torvex_uint8> Stream(Data + 3, Data + Size);
  std::vector<torvex_uint8> Out(OutSize);
  torvex_uint32 Consumed = 0;
  torvex_int32 Status = TressleDecompress(Out.data(), OutSize, Stream.data(), (torvex_uint32)Stream.size(), &Consumed);
  if (Status == 0 && (Consumed > Stream.size() || Consumed < 2)) __builtin_trap();
  if (Status != 0 && Consumed != 0) __builtin_trap();
  return 0;
}
