// Image loading of texture files other than DDS over arbitrary bytes: the
// decoder reads nothing outside the input and what it returns is freed.
#include <cstddef>
#include <cstdint>

#include "fbx_torvex_stb_image.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const *Data, std::size_t Size) {
  SilenceLogOnce();
  if (Size > (1u << 22)) return 0;
  torvex_int32 Width, Height, Channels;
  torvex_uint8 *Pixels = DecodeImageMemory(Data, (torvex_int32)Size, &Width, &Height, &Channels);
  if (Pixels) FreeDecodedImage(Pixels);
  return 0;
}
