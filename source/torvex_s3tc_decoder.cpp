/*
 * Decodes DXT1, DXT3 and DXT5 block data into pixels of blue, green, red, alpha. DecodeS3TCImage
 * checks the sides, pointers and data size, then walks the blocks row by row. DecodeBlock turns
 * each block into a 64-byte decoded_block: first the colour half, through one of the two palette
 * builders, then, for DXT3 and DXT5, the alpha half, which overwrites only byte 3 of each pixel.
 * Only the rows and columns of each block that lie inside the image are copied to Dest.
 */
#include <cstring>

#include "torvex_log.h"
#include "torvex_s3tc.h"
#include "torvex_s3tc_internal.h"

namespace {

enum block_kind { DXT1Blocks, DXT3Blocks, DXT5Blocks };

// A decoded block: 16 pixels of blue, green, red, alpha.
typedef torvex_uint8 decoded_block[64];

torvex_uint32 ReadU16(torvex_uint8 const *Bytes) { return (torvex_uint32)Bytes[0] | (torvex_uint32)Bytes[1] << 8; }

void SetPixel(torvex_uint8 *Pixel, torvex_int32 Red, torvex_int32 Green, torvex_int32 Blue, torvex_int32 Alpha) {
  Pixel[0] = (torvex_uint8)Blue;
  Pixel[1] = (torvex_uint8)Green;
  Pixel[2] = (torvex_uint8)Red;
  Pixel[3] = (torvex_uint8)Alpha;
}

// Red, green, blue of a 5:6:5 word widened to 8 bits.
void SetExpandedWord(torvex_uint8 *Pixel, torvex_int32 Red5, torvex_int32 Green6, torvex_int32 Blue5) {
  SetPixel(Pixel, S3TCTables.Expand5[Red5], S3TCTables.Expand6[Green6], S3TCTables.Expand5[Blue5], 255);
}

// DXT1 colours: four colours interpolated on the 5:6:5 values when color0 >
// color1, else three and transparent black.
void BuildDXT1Palette(torvex_uint32 Word0, torvex_uint32 Word1, torvex_uint8 Palette[4][4]) {
  torvex_int32 const R0 = Word0 >> 11, G0 = (Word0 >> 5) & 63, B0 = Word0 & 31;
  torvex_int32 const R1 = Word1 >> 11, G1 = (Word1 >> 5) & 63, B1 = Word1 & 31;
  SetExpandedWord(Palette[0], R0, G0, B0);
  SetExpandedWord(Palette[1], R1, G1, B1);
  if (Word0 > Word1) {
    // DXT1 interpolates on the 5:6:5 codes, rounding, and widens afterwards; for example red codes
    // 31 and 0 give (62 + 0 + 1) / 3 = 21 before widening.
    SetExpandedWord(Palette[2], (2 * R0 + R1 + 1) / 3, (2 * G0 + G1 + 1) / 3, (2 * B0 + B1 + 1) / 3);
    SetExpandedWord(Palette[3], (R0 + 2 * R1 + 1) / 3, (G0 + 2 * G1 + 1) / 3, (B0 + 2 * B1 + 1) / 3);
  } else {
    // Three-colour mode: the truncated average of the codes, and index 3 is black with alpha 0.
    SetExpandedWord(Palette[2], (R0 + R1) >> 1, (G0 + G1) >> 1, (B0 + B1) >> 1);
    SetPixel(Palette[3], 0, 0, 0, 0);
  }
}

// DXT3 and DXT5 colours: always four, interpolated on the 8-bit values.
void BuildFourColorPalette(torvex_uint32 Word0, torvex_uint32 Word1, torvex_uint8 Palette[4][4]) {
  SetExpandedWord(Palette[0], Word0 >> 11, (Word0 >> 5) & 63, Word0 & 31);
  SetExpandedWord(Palette[1], Word1 >> 11, (Word1 >> 5) & 63, Word1 & 31);
  for (int c = 0; c < 3; ++c) {
    // Interpolated on the widened 8-bit values and truncated; for example 255 and 0 give 170 and
    // 85.
    Palette[2][c] = (torvex_uint8)((2 * Palette[0][c] + Palette[1][c]) / 3);
    Palette[3][c] = (torvex_uint8)((Palette[0][c] + 2 * Palette[1][c]) / 3);
  }
  Palette[2][3] = Palette[3][3] = 255;
}

void DecodeColorBlock(torvex_uint8 const *Block, block_kind Kind, decoded_block Pixels) {
  torvex_uint8 Palette[4][4];
  torvex_uint32 const Word0 = ReadU16(Block), Word1 = ReadU16(Block + 2);
  if (Kind == DXT1Blocks)
    BuildDXT1Palette(Word0, Word1, Palette);
  else
    BuildFourColorPalette(Word0, Word1, Palette);
  // Texel t's 2-bit index sits in bits 2t and 2t + 1 of these 32 bits.
  torvex_uint32 const Indices = ReadU16(Block + 4) | ReadU16(Block + 6) << 16;
  for (int t = 0; t < 16; ++t) std::memcpy(Pixels + 4 * t, Palette[(Indices >> (2 * t)) & 3], 4);
}

void DecodeExplicitAlpha(torvex_uint8 const *Block, decoded_block Pixels) {
  // Texel t's nibble is in byte t / 2, the low nibble for even t; for example texel 5 is the high
  // nibble of byte 2.
  for (int t = 0; t < 16; ++t) Pixels[4 * t + 3] = S3TCTables.Expand4[(Block[t >> 1] >> (4 * (t & 1))) & 15];
}

void DecodeInterpolatedAlpha(torvex_uint8 const *Block, decoded_block Pixels) {
  torvex_int32 Levels[8];
  ComputeAlphaLevels(Block[0], Block[1], Levels);
  torvex_uint64 Indices = 0;
  // The 48 index bits are gathered into one 64-bit value because 3-bit fields cross byte
  // boundaries; texel 2, for example, takes bits 6 to 8.
  for (int i = 0; i < 6; ++i) Indices |= (torvex_uint64)Block[2 + i] << (8 * i);
  for (int t = 0; t < 16; ++t) Pixels[4 * t + 3] = (torvex_uint8)Levels[(Indices >> (3 * t)) & 7];
}

void DecodeBlock(torvex_uint8 const *Block, block_kind Kind, decoded_block Pixels) {
  if (Kind == DXT1Blocks) {
    DecodeColorBlock(Block, Kind, Pixels);
    return;
  }
  // The colour block follows the 8 alpha bytes. It is decoded first because it sets every alpha to
  // 255, which the alpha decoders then replace.
  DecodeColorBlock(Block + 8, Kind, Pixels);
  if (Kind == DXT3Blocks)
    DecodeExplicitAlpha(Block, Pixels);
  else
    DecodeInterpolatedAlpha(Block, Pixels);
}

bool DecodeS3TCImage(block_kind Kind, void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width,
                     torvex_int32 Height) {
  CheckParameter(Width >= 0 && Height >= 0, TextureLogOrigin, false);
  // An empty image returns true before the pointer check, so null pointers pass when a side is 0.
  if (Width == 0 || Height == 0) return true;
  CheckParameter(Dest && Blocks, TextureLogOrigin, false);
  // Computed in 64 bits so that Width + 3 cannot overflow; for example a width of 5 gives 2 blocks
  // across.
  torvex_int64 const Across = ((torvex_int64)Width + 3) / 4, Down = ((torvex_int64)Height + 3) / 4;
  torvex_uint64 const BlockSize = Kind == DXT1Blocks ? 8 : 16;
  torvex_uint64 const Needed = (torvex_uint64)(Across * Down) * BlockSize;
  if (BlockBytes < Needed) {
    TorvexLog(ErrorLog, TextureLogOrigin,
              "S3TC block data too short: %I64d bytes for a %d by %d image, which needs %I64d",
              (torvex_int64)BlockBytes, Width, Height, (torvex_int64)Needed);
    return false;
  }
  torvex_uint8 const *In = (torvex_uint8 const *)Blocks;
  torvex_uint8 *Out = (torvex_uint8 *)Dest;
  decoded_block Pixels;
  for (torvex_int64 by = 0; by < Down; ++by)
    for (torvex_int64 bx = 0; bx < Across; ++bx) {
      DecodeBlock(In + (by * Across + bx) * BlockSize, Kind, Pixels);
      // Edge blocks keep only their pixels inside the image; with a width of 5, block column 1
      // keeps 5 - 4 = 1 column.
      torvex_int64 const Columns = Width - 4 * bx < 4 ? Width - 4 * bx : 4;
      torvex_int64 const Rows = Height - 4 * by < 4 ? Height - 4 * by : 4;
      for (torvex_int64 y = 0; y < Rows; ++y)
        std::memcpy(Out + ((4 * by + y) * Width + 4 * bx) * 4, Pixels + 16 * y, (size_t)(4 * Columns));
    }
  return true;
}

}  // namespace

bool DecodeDXT1(void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width, torvex_int32 Height) {
  return DecodeS3TCImage(DXT1Blocks, Dest, Blocks, BlockBytes, Width, Height);
}

bool DecodeDXT3(void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width, torvex_int32 Height) {
  return DecodeS3TCImage(DXT3Blocks, Dest, Blocks, BlockBytes, Width, Height);
}

bool DecodeDXT5(void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width, torvex_int32 Height) {
  return DecodeS3TCImage(DXT5Blocks, Dest, Blocks, BlockBytes, Width, Height);
}
