// Tressle compression of arbitrary data must decode to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "torvex_tressle.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  // The work area is static and reused on every run, so it is allocated once.
  static std::vector<torvex_uint8> WorkArea(TressleCompressWorkAreaSize);
  std::vector<torvex_uint8> Stream((size_t)TressleCompressBound(Size));
  torvex_uint32 Written = TressleCompress(Stream.data(), (torvex_uint32)Stream.size(), Data, (torvex_uint32)Size,
                                          &TressleParameters, WorkArea.data(), nullptr);
  // A stream shorter than 2 bytes counts as a failed compression.
  if (Written < 2) __builtin_trap();
  std::vector<torvex_uint8> Back(Size);
  torvex_uint32 Consumed = 0;
  if (TressleDecompress(Back.data(), (torvex_uint32)Size, Stream.data(), Written, &Consumed) != 0) __builtin_trap();
  // The decoder must consume exactly the bytes the encoder wrote; with Size zero there is nothing
  // to compare.
  if (Consumed != Written || (Size && std::memcmp(Back.data(), Data, Size) != 0)) __builtin_trap();
  return 0;
}
