// stb_image, compiled once, with every function local to this file: the
// texture loader below is its one user (benchmarks compile their own copy).
#include "fbx_torvex_stb_image.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fbx_torvex_image_claims.h"
#include "torvex_memory.h"
#include "torvex_regular_files.h"

namespace {

// What the decoder may hold at once while it decodes one image, on this
// thread; unlimited outside a decode (the caller frees the pixels later).
// The decoder grows some buffers with what the data decodes to (a PNG's
// inflated rows), not with what the header claims.
thread_local bool DecoderLimited = false;
thread_local torvex_uint64 DecoderBytesLeft = 0;

// The decoder's blocks come from the tracked allocator like every other
// block of an export: a block the heap cannot give is counted as memory
// that ran out (the export is refused), while a block past the budget is
// a file that claims too much (the image is unreadable). The allocator's
// header keeps each block's size, which freeing returns to the budget.
torvex_uint64 const DecoderAlignment = 16;

void *AllocateForDecoder(size_t Size) {
  if (DecoderLimited && Size > DecoderBytesLeft) return nullptr;
  void *Block = TorvexAllocate(DecoderAlignment, Size);
  if (!Block) return nullptr;
  // Zeroed: the decoder reads some records before a hostile file has set
  // them (a JPEG's Huffman tables).
  std::memset(Block, 0, Size);
  if (DecoderLimited) DecoderBytesLeft -= Size;
  return Block;
}

void FreeForDecoder(void *Block) {
  if (!Block) return;
  if (DecoderLimited) DecoderBytesLeft += GetAllocationHeader(Block)->Size;
  TorvexDeallocate(Block);
}

// Counted against the budget by what it adds, as the decoder sees it.
void *ReallocateForDecoder(void *Block, size_t Size) {
  if (!Block) return AllocateForDecoder(Size);
  torvex_uint64 const Old = GetAllocationHeader(Block)->Size;
  if (DecoderLimited && Size > Old && Size - Old > DecoderBytesLeft) return nullptr;
  torvex_uint8 *Moved = (torvex_uint8 *)TorvexAllocate(DecoderAlignment, Size);
  if (!Moved) return nullptr;
  std::memcpy(Moved, Block, (size_t)(Old < Size ? Old : Size));
  if (Size > Old) std::memset(Moved + Old, 0, (size_t)(Size - Old));
  TorvexDeallocate(Block);
  if (DecoderLimited) DecoderBytesLeft = DecoderBytesLeft + Old - Size;
  return Moved;
}

// The budget of one decode: a few times the 4-byte pixels the image
// claims (the decoders' largest need is an HDR image's floats and its
// result, 20 bytes a pixel; a JPEG's pads to 32-pixel units), room for a
// PNG's gathered data, and the decoders' own records.
struct decoder_budget {
  explicit decoder_budget(torvex_uint64 Width, torvex_uint64 Height, torvex_uint64 FileBytes) {
    DecoderBytesLeft = 24 * (Width + 32) * (Height + 32) + 2 * FileBytes + (4 << 20);
    DecoderLimited = true;
  }
  ~decoder_budget() { DecoderLimited = false; }
};

} // namespace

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
#define STBI_MALLOC(Size) AllocateForDecoder(Size)
#define STBI_REALLOC(Block, Size) ReallocateForDecoder(Block, Size)
#define STBI_FREE(Block) FreeForDecoder(Block)
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

bool StartsWith(torvex_uint8 const *Data, torvex_uint64 Size, char const *Magic, torvex_uint64 Length) {
  return Size >= Length && std::memcmp(Data, Magic, (size_t)Length) == 0;
}

torvex_uint32 Big32(torvex_uint8 const *At) {
  return (torvex_uint32)At[0] << 24 | (torvex_uint32)At[1] << 16 | (torvex_uint32)At[2] << 8 | At[3];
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

// A binary PNM's samples scaled by the file's maximum to 0..255, rounding
// to nearest with ties to even, whatever the maximum and the channels (the
// decoder keeps the raw samples below 8 bits, the low byte of each above);
// a sample above the maximum counts as the maximum. RGBA in a block of the
// decoder's allocator (the header and the samples were checked before);
// null when memory runs out.
stbi_uc *DecodePnm(torvex_uint8 const *Data, pnm_header const &Header) {
  torvex_uint64 const Count = Header.Width * Header.Height;
  stbi_uc *Pixels = (stbi_uc *)AllocateForDecoder((size_t)(Count * 4));
  if (!Pixels) return nullptr;
  double const Maximum = (double)Header.Maximum;
  torvex_uint64 const SampleBytes = Header.Maximum > 255 ? 2 : 1;
  torvex_uint8 const *Sample = Data + Header.SamplesAt;
  for (torvex_uint64 Pixel = 0; Pixel < Count; ++Pixel) {
    stbi_uc *To = Pixels + 4 * Pixel;
    for (torvex_uint64 Channel = 0; Channel < Header.Channels; ++Channel, Sample += SampleBytes) {
      torvex_uint32 const Value = SampleBytes == 2 ? (torvex_uint32)Sample[0] << 8 | Sample[1] : Sample[0];
      double const Level = std::nearbyint((double)Value / Maximum * 255.0);
      To[Channel] = (stbi_uc)(Level < 255.0 ? Level : 255.0);
    }
    if (Header.Channels == 1) To[1] = To[2] = To[0];
    To[3] = 255;
  }
  return Pixels;
}

// The bytes of a file, freed whatever happens after they are read.
struct file_bytes {
  torvex_uint8 *Bytes = nullptr;
  ~file_bytes() { TorvexDeallocate(Bytes); }
};

} // namespace

torvex_uint8 *DecodeImageFile(char const *Path, torvex_int32 *Width, torvex_int32 *Height,
                              torvex_int32 *FileChannels) {
  *Width = *Height = *FileChannels = 0;
  torvex_uint64 Size = 0;
  std::FILE *File = OpenRegularFile(Path, &Size);
  if (!File) return nullptr;
  // Read in one piece of the size the file has, and never more than the
  // largest texture can take.
  file_bytes Read;
  if (Size > 0 && Size <= LargestTextureFileBytes) {
    Read.Bytes = (torvex_uint8 *)TorvexAllocate(1, Size);
    if (Read.Bytes && std::fread(Read.Bytes, 1, (size_t)Size, File) != (size_t)Size) {
      TorvexDeallocate(Read.Bytes);
      Read.Bytes = nullptr;
    }
  }
  std::fclose(File);
  if (!Read.Bytes) return nullptr;
  return DecodeImageMemory(Read.Bytes, (torvex_int32)Size, Width, Height, FileChannels);
}

torvex_uint8 *DecodeImageMemory(void const *Data, torvex_int32 Size, torvex_int32 *Width, torvex_int32 *Height,
                                torvex_int32 *FileChannels) {
  *Width = *Height = *FileChannels = 0;
  torvex_uint8 const *Bytes = (torvex_uint8 const *)Data;
  if (!Bytes || Size <= 0 || !ImageHoldsItsPixels(Bytes, (torvex_uint64)Size)) return nullptr;
  std::vector<torvex_uint8> Kept;
  if (DropEmptyPngDataChunks(Bytes, (torvex_uint64)Size, Kept) || EndGifAtItsFrame(Bytes, (torvex_uint64)Size, Kept) ||
      WidenOs2BmpHeader(Bytes, (torvex_uint64)Size, Kept)) {
    Bytes = Kept.data();
    Size = (torvex_int32)Kept.size();
  }
  int W = 0, H = 0, Channels = 0;
  stbi_uc *Pixels = nullptr;
  bool const Found = stbi_info_from_memory(Bytes, Size, &W, &H, &Channels) != 0;
  // A BMP's negative height, which the decoder hands on, marks rows stored
  // top-down; the check above took it at most LargestTextureSide rows.
  if (Found && H < 0 && H >= -LargestTextureSide && StartsWith(Bytes, (torvex_uint64)Size, "BM", 2)) H = -H;
  if (Found && W > 0 && H > 0) {
    decoder_budget Budget((torvex_uint64)W, (torvex_uint64)H, (torvex_uint64)Size);
    pnm_header Pnm;
    if (ReadPnmHeader(Bytes, (torvex_uint64)Size, &Pnm)) {
      Pixels = DecodePnm(Bytes, Pnm);
      Channels = (int)Pnm.Channels;
    } else {
      Pixels = stbi_load_from_memory(Bytes, Size, &W, &H, &Channels, 4);
    }
  }
  if (Pixels && (W <= 0 || H <= 0)) {
    stbi_image_free(Pixels);
    Pixels = nullptr;
  }
  if (!Pixels) return nullptr;
  *Width = W, *Height = H, *FileChannels = Channels;
  return Pixels;
}

void FreeDecodedImage(torvex_uint8 *Pixels) { stbi_image_free(Pixels); }
