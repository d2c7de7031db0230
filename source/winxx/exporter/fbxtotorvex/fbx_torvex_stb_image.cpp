// stb_image, compiled once, with every function local to this file: the
// texture loader below is its one user (benchmarks compile their own copy).
#include "fbx_torvex_stb_image.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

torvex_uint32 Little16(torvex_uint8 const *At) { return (torvex_uint32)At[0] | (torvex_uint32)At[1] << 8; }
torvex_uint32 Little32(torvex_uint8 const *At) { return Little16(At) | Little16(At + 2) << 16; }
torvex_uint32 Big16(torvex_uint8 const *At) { return (torvex_uint32)At[0] << 8 | At[1]; }
torvex_uint32 Big32(torvex_uint8 const *At) { return Big16(At) << 16 | Big16(At + 2); }

bool StartsWith(torvex_uint8 const *Data, torvex_uint64 Size, char const *Magic, torvex_uint64 Length) {
  return Size >= Length && std::memcmp(Data, Magic, (size_t)Length) == 0;
}

// The fewest bytes a TGA file (the format without a magic number, which
// the decoder tries last) can hold its pixels in: every pixel stored, or
// for run-length images one packet of at most 128 pixels per header byte
// and pixel. 0 when the file is of another format or of a TGA type the
// decoder does not read.
torvex_uint64 LeastTgaSize(torvex_uint8 const *Data, torvex_uint64 Size) {
  static char const *const OtherFormats[] = {"\x89PNG", "\xFF\xD8", "BM", "GIF8", "8BPS", "\x53\x80\xF6\x34",
                                             "P5", "P6", "#?"};
  for (char const *Magic : OtherFormats)
    if (StartsWith(Data, Size, Magic, std::strlen(Magic))) return 0;
  // A header cut short reads as zeros to the decoder: no image is that short.
  if (Size < 18) return 18;
  torvex_uint32 Type = Data[2], Bits = Data[16];
  bool RunLength = Type >= 9 && Type <= 11;
  if (!RunLength && (Type < 1 || Type > 3)) return 0;
  torvex_uint64 ColorMap = Data[1] ? (torvex_uint64)Little16(Data + 5) * ((Data[7] + 7u) / 8u) : 0;
  torvex_uint64 Head = 18 + (torvex_uint64)Data[0] + ColorMap;
  torvex_uint64 Pixels = (torvex_uint64)Little16(Data + 12) * Little16(Data + 14), PixelBytes = (Bits + 7u) / 8u;
  return Head + (RunLength ? (Pixels + 127) / 128 * (1 + PixelBytes) : Pixels * PixelBytes);
}

// The fewest bytes a BMP file holds its rows in (its header, every row but
// the last padded to four bytes, the last at least its pixels); 0 when it
// is not a BMP file the decoder reads.
torvex_uint64 LeastBmpSize(torvex_uint8 const *Data, torvex_uint64 Size) {
  if (!StartsWith(Data, Size, "BM", 2)) return 0;
  if (Size < 30) return 30;  // a header cut short
  torvex_uint32 Header = Little32(Data + 14);
  torvex_int64 Width, Height;
  torvex_uint32 Bits;
  if (Header == 12) {
    Width = (torvex_int16)Little16(Data + 18), Height = (torvex_int16)Little16(Data + 20);
    Bits = Little16(Data + 24);
  } else {
    Width = (torvex_int32)Little32(Data + 18), Height = (torvex_int32)Little32(Data + 22);
    Bits = Little16(Data + 28);
  }
  if (Width <= 0 || Height == 0) return 0;
  if (Height < 0) Height = -Height;
  torvex_uint64 Row = ((torvex_uint64)Width * Bits + 31) / 32 * 4, Last = ((torvex_uint64)Width * Bits + 7) / 8;
  return 14 + (torvex_uint64)Header + Row * (torvex_uint64)(Height - 1) + Last;
}

// The fewest bytes a PSD file holds its channels in: every byte stored, or
// for run-length data a byte count per row and channel and one packet of at
// most 128 bytes per two; 0 when it is not a PSD file.
torvex_uint64 LeastPsdSize(torvex_uint8 const *Data, torvex_uint64 Size) {
  if (!StartsWith(Data, Size, "8BPS", 4)) return 0;
  if (Size < 26) return 26;  // a header cut short
  torvex_uint64 Channels = Big16(Data + 12), Height = Big32(Data + 14), Width = Big32(Data + 18);
  torvex_uint64 Bytes = Channels * Height * Width * ((Big16(Data + 22) + 7u) / 8u);
  // Colour mode data, image resources and layer data, each a length and
  // its bytes, then the compression.
  torvex_uint64 At = 26;
  for (int Section = 0; Section < 3; ++Section) {
    if (At + 4 > Size) return At + 4;
    At += 4 + (torvex_uint64)Big32(Data + At);
  }
  if (At + 2 > Size) return At + 2;
  bool RunLength = Big16(Data + At) == 1;
  return At + 2 + (RunLength ? 2 * Channels * Height + (Bytes + 127) / 128 * 2 : Bytes);
}

// Whether a file too short for the pixels its header claims: the decoder
// would fill what is missing with zeros (a few header bytes claiming a
// gigabyte image) where the image must hold what it claims.
bool IsShorterThanItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  torvex_uint64 Least = LeastTgaSize(Data, Size);
  if (!Least) Least = LeastBmpSize(Data, Size);
  if (!Least) Least = LeastPsdSize(Data, Size);
  return Size < Least;
}

// PNG chunks without data between the signature and the image end that
// stb_image must not see: an empty IDAT chunk before the first one with
// data makes it copy no bytes to a null pointer. Empty IDAT chunks carry
// nothing, so a copy without them is the same image. Returns whether Out
// holds such a copy.
bool DropEmptyPngDataChunks(torvex_uint8 const *Data, torvex_uint64 Size, std::vector<torvex_uint8> &Out) {
  if (!StartsWith(Data, Size, "\x89PNG\r\n\x1A\n", 8)) return false;
  bool Dropped = false;
  torvex_uint64 At = 8, Kept = 8;  // bytes before Kept are in Out once Dropped
  while (At + 8 <= Size) {
    torvex_uint64 End = At + 12 + Big32(Data + At);
    if (End > Size) End = Size;
    if (Big32(Data + At) == 0 && std::memcmp(Data + At + 4, "IDAT", 4) == 0) {
      if (!Dropped) Out.assign(Data, Data + At);
      else Out.insert(Out.end(), Data + Kept, Data + At);
      Dropped = true;
      Kept = End;
    }
    At = End;
  }
  if (Dropped) Out.insert(Out.end(), Data + Kept, Data + Size);
  return Dropped;
}

} // namespace

torvex_uint8 *DecodeImageFile(char const *Path, torvex_int32 *Width, torvex_int32 *Height,
                              torvex_int32 *FileChannels) {
  *Width = *Height = *FileChannels = 0;
  std::FILE *File = std::fopen(Path, "rb");
  if (!File) return nullptr;
  std::vector<torvex_uint8> Bytes;
  torvex_uint8 Piece[1 << 16];
  bool Fits = true;
  for (size_t Read; (Read = std::fread(Piece, 1, sizeof(Piece), File)) > 0;) {
    if (Bytes.size() + Read > (size_t)INT32_MAX) {
      Fits = false;
      break;
    }
    Bytes.insert(Bytes.end(), Piece, Piece + Read);
  }
  bool Failed = std::ferror(File) != 0;
  std::fclose(File);
  if (!Fits || Failed) return nullptr;
  return DecodeImageMemory(Bytes.data(), (torvex_int32)Bytes.size(), Width, Height, FileChannels);
}

torvex_uint8 *DecodeImageMemory(void const *Data, torvex_int32 Size, torvex_int32 *Width, torvex_int32 *Height,
                                torvex_int32 *FileChannels) {
  *Width = *Height = *FileChannels = 0;
  torvex_uint8 const *Bytes = (torvex_uint8 const *)Data;
  if (!Bytes || Size <= 0 || IsShorterThanItsPixels(Bytes, (torvex_uint64)Size)) return nullptr;
  std::vector<torvex_uint8> Kept;
  if (DropEmptyPngDataChunks(Bytes, (torvex_uint64)Size, Kept)) {
    Bytes = Kept.data();
    Size = (torvex_int32)Kept.size();
  }
  int W = 0, H = 0, Channels = 0;
  stbi_uc *Pixels = stbi_load_from_memory(Bytes, Size, &W, &H, &Channels, 4);
  *Width = W, *Height = H, *FileChannels = Channels;
  return Pixels;
}

void FreeDecodedImage(torvex_uint8 *Pixels) { stbi_image_free(Pixels); }
