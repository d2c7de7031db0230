// S3TC decoding of hostile block data, then encoding of what it decoded. The
// first byte picks DXT1, DXT3 or DXT5; the next two give the width and height
// (0 to 63 each); the rest are the blocks, in a buffer of exactly their size.
#include <cstdint>
#include <vector>

#include "fuzz_quiet_log.h"
#include "torvex_s3tc.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  SilenceLogOnce();
  if (Size < 3) return 0;
  int const Kind = Data[0] % 3, Width = Data[1] & 63, Height = Data[2] & 63;
  std::vector<torvex_uint8> Blocks(Data + 3, Data + Size);
  std::vector<torvex_uint8> Pixels((size_t)Width * Height * 4);
  bool const Decoded = Kind == 0   ? DecodeDXT1(Pixels.data(), Blocks.data(), Blocks.size(), Width, Height)
                       : Kind == 1 ? DecodeDXT3(Pixels.data(), Blocks.data(), Blocks.size(), Width, Height)
                                   : DecodeDXT5(Pixels.data(), Blocks.data(), Blocks.size(), Width, Height);
  size_t const Needed = (size_t)((Width + 3) / 4) * ((Height + 3) / 4) * (Kind == 0 ? 8 : 16);
  if (Decoded != (Blocks.size() >= Needed || Width == 0 || Height == 0)) __builtin_trap();
  if (!Decoded || Width == 0 || Height == 0) return 0;
  size_t const Across = Width < 4 ? 1 : Width / 4, Down = Height < 4 ? 1 : Height / 4;
  std::vector<torvex_uint8> Encoded(Across * Down * 16);
  s3tc_format Choice = -1;
  EncodeS3TCOneBitAlpha(Encoded.data(), Pixels.data(), Width * 4, Width, Height);
  EncodeS3TCAutoAlpha(Encoded.data(), Pixels.data(), Width * 4, Width, Height, &Choice);
  if (Choice != S3TCExplicitAlpha && Choice != S3TCInterpolatedAlpha) __builtin_trap();
  return 0;
}
