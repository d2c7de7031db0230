// stb_image, compiled once, with every function local to this file: the
// texture loader below is its one user (benchmarks compile their own copy).
#include "fbx_torvex_stb_image.h"

#include <cstdio>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// The largest side a texture may have, as for DDS files.
#define STBI_MAX_DIMENSIONS 16384
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

int ReadFromFile(void *User, char *Data, int Size) { return (int)std::fread(Data, 1, (size_t)Size, (std::FILE *)User); }
void SkipInFile(void *User, int Count) { std::fseek((std::FILE *)User, Count, SEEK_CUR); }
int AtEndOfFile(void *User) { return std::feof((std::FILE *)User); }

} // namespace

torvex_uint8 *DecodeImageFile(char const *Path, torvex_int32 *Width, torvex_int32 *Height,
                              torvex_int32 *FileChannels) {
  std::FILE *File = std::fopen(Path, "rb");
  if (!File) return nullptr;
  stbi_io_callbacks const Callbacks = {ReadFromFile, SkipInFile, AtEndOfFile};
  int W = 0, H = 0, Channels = 0;
  stbi_uc *Pixels = stbi_load_from_callbacks(&Callbacks, File, &W, &H, &Channels, 4);
  std::fclose(File);
  *Width = W, *Height = H, *FileChannels = Channels;
  return Pixels;
}

torvex_uint8 *DecodeImageMemory(void const *Data, torvex_int32 Size, torvex_int32 *Width, torvex_int32 *Height,
                                torvex_int32 *FileChannels) {
  int W = 0, H = 0, Channels = 0;
  stbi_uc *Pixels = stbi_load_from_memory((stbi_uc const *)Data, Size, &W, &H, &Channels, 4);
  *Width = W, *Height = H, *FileChannels = Channels;
  return Pixels;
}

void FreeDecodedImage(torvex_uint8 *Pixels) { stbi_image_free(Pixels); }
