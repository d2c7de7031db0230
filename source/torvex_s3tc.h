#ifndef TORVEX_S3TC_H
#define TORVEX_S3TC_H
// S3TC (DXT1, DXT3, DXT5) block encoding and decoding.
//
// Block layouts (all values little-endian; texel (x, y) of a 4 x 4 block is
// texel number 4y + x):
// - colour block, 8 bytes: color0 and color1 as 5:6:5 words (red in bits
//   11-15, green in bits 5-10, blue in bits 0-4), then 32 bits of 2-bit
//   indices, texel 0 in bits 0-1. Index 0 is color0, 1 color1; with color0 >
//   color1 index 2 is (2 c0 + c1) / 3 and 3 is (c0 + 2 c1) / 3, otherwise
//   (DXT1 only) index 2 is the average and 3 transparent black.
// - explicit alpha, 8 bytes before a colour block: four u16 rows of four
//   4-bit alphas, texel 0 in the low nibble.
// - interpolated alpha, 8 bytes before a colour block: alpha0, alpha1 (u8),
//   then 48 bits of 3-bit indices, texel 0 in the lowest bits. Eight levels
//   when alpha0 > alpha1, else six levels plus 0 and 255.
//
// The encoder is a search of its own: it reduces colours to 5:6:5, takes an
// exact block whenever one exists and otherwise searches a small set of
// endpoint candidates per channel. It weighs candidates by the sum of
// absolute differences between the texels' own colours and the palette as
// graphics hardware decodes it (endpoints widened to 8 bits, the middle
// entries interpolated on those). A block of two or more colours, once
// chosen, is set against further candidates (the same endpoints with each
// texel on its nearest entry, endpoints refitted to the indices by least
// squares) and takes one only when it is strictly nearer. Its choices are
// deterministic, so the same pixels always give the same bytes. Its tables are built at compile time; every
// function here may run on any thread.
#include "torvex_types.h"

// The S3TC sub-formats of a texture: the block format of its encoded levels.
typedef torvex_int32 s3tc_format;
enum : s3tc_format {
  S3TCColorOnly = 0,          // DXT1, alpha ignored; 8 bytes a block
  S3TCOneBitAlpha = 1,        // DXT1, alpha below 128 transparent; 8 bytes a block
  S3TCExplicitAlpha = 2,      // DXT3; 16 bytes a block
  S3TCInterpolatedAlpha = 3,  // DXT5; 16 bytes a block
  S3TCAutoAlpha = 65535,      // DXT3 or DXT5, whichever codes the alpha better
};

// ---------------------------------------------------------------------------
// Image encoders
//
// Pixels: Width x Height pixels of four bytes, red, green, blue, alpha;
// Stride bytes from one row to the next (negative when rows run upward in
// memory). Only whole blocks are encoded: floor(Width / 4) blocks across,
// floor(Height / 4) down, written row of blocks by row of blocks to Dest, so
// a partial last column or row of blocks is not written. An image narrower
// or lower than 4 pixels is first repeated into a max(Width, 4) x
// max(Height, 4) copy (texel (x, y) of the copy is texel (x mod Width,
// y mod Height)); a 2 x 2 image thus gives one block of the image repeated
// twice each way. A negative stride also encodes from a copy.
//
// Each returns the sum over the blocks of their colour and alpha errors (sums
// of absolute differences in 5:6:5 units for colour, as the block fitters
// below report them), saturated at 2^31 - 1. A null pointer or a side below
// 1 logs the parameter-check message, writes nothing and returns 0; so does a
// copy that cannot be allocated (the allocator logs).
torvex_int32 EncodeS3TCColorOnly(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                 torvex_int32 Height);
torvex_int32 EncodeS3TCOneBitAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                   torvex_int32 Height);
// Each alpha is stored as the nearest of the 16 levels, (a + 8) / 17; the
// alpha error of a texel is |a - 17 level|.
torvex_int32 EncodeS3TCExplicitAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                     torvex_int32 Height);
torvex_int32 EncodeS3TCInterpolatedAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                         torvex_int32 Height);
// Encodes with explicit alpha; when that alpha is not exact, fits every block's
// alpha with FitInterpolatedAlphaBlock as well and keeps interpolated alpha
// unless its error sum exceeds the explicit one (ties keep interpolated).
// *Choice (may be null) receives S3TCExplicitAlpha or S3TCInterpolatedAlpha;
// it is left alone on failure. Returns the colour error plus the kept alpha
// error.
torvex_int32 EncodeS3TCAutoAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                 torvex_int32 Height, s3tc_format *Choice);

// ---------------------------------------------------------------------------
// Block fitters: one 4 x 4 block of RGBA pixels, PitchInPixels pixels from one
// row to the next. Each writes 8 bytes to Dest.

// Four-colour block (color0 >= color1; equal endpoints only when every
// index is 0). One quantised colour is stored exactly when it is a 5:6:5
// colour (black is color0 0xFFFF, color1 0, all indices 1), otherwise as the
// endpoints whose entry decodes nearest to it. Two quantised colours (the
// larger first) and the exact three- and four-colour cases the search finds
// first are made exact on the quantised colours, then kept unless a further
// candidate decodes strictly nearer the texels. Returns the colour error on
// the quantised colours: the sum over the texels of the distance from each
// texel's key to the entry (interpolated on the 5:6:5 values) its index
// picks; 0 for blocks kept exact.
torvex_int32 FitColorBlock(void *Dest, void const *Pixels, torvex_int32 PitchInPixels);
// Three-colour block with transparency: texels with alpha below 128 take
// index 3 (transparent black). Without such texels it is FitColorBlock.
// Returns the colour error of the opaque texels.
torvex_int32 FitColorBlockOneBitAlpha(void *Dest, void const *Pixels, torvex_int32 PitchInPixels);
// Interpolated alpha block from 16 alpha bytes: texel (x, y) is
// AlphaBytes[y * StrideInBytes + 4 * x] (pass the address of the first
// pixel's alpha byte and the image stride). One or two distinct alphas are
// stored exactly; otherwise the eight-level and six-level endpoint searches
// run. A texel takes its nearest level; one exactly between two levels takes
// the lower. Returns the sum over the distinct alphas of their distance to
// the nearest level (not weighted by their counts).
torvex_int32 FitInterpolatedAlphaBlock(void *Dest, void const *AlphaBytes, torvex_int32 StrideInBytes);

// ---------------------------------------------------------------------------
// Decoders
//
// Blocks: ceil(Width / 4) x ceil(Height / 4) blocks (8 bytes each for DXT1,
// 16 for DXT3 and DXT5), row of blocks by row of blocks, as DDS files store
// them; BlockBytes is how many bytes Blocks holds. Dest receives Width x
// Height pixels of four bytes blue, green, red, alpha, rows Width pixels
// apart; pixels of edge blocks outside the image are dropped. DXT3 and DXT5
// colour blocks always have four colours, (2 c0 + c1) / 3 and (c0 + 2 c1) / 3
// per 8-bit channel, truncated. Returns false and writes nothing when
// BlockBytes is short of the blocks needed (error "S3TC block data too short
// ...", TextureLogOrigin) and on a negative side or a null pointer (the
// parameter-check message). An image with a side of 0 decodes to nothing.
bool DecodeDXT1(void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width, torvex_int32 Height);
bool DecodeDXT3(void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width, torvex_int32 Height);
bool DecodeDXT5(void *Dest, void const *Blocks, torvex_uint64 BlockBytes, torvex_int32 Width, torvex_int32 Height);

#endif
