#ifndef TORVEX_VESK_H
#define TORVEX_VESK_H
// Vesk1, the lossy still-image codec of Vesk-encoded textures (encoder only).
//
// VeskCompress splits 8-bit RGBA pixels into three or four planes of signed
// 16-bit values (a colour transform unless VeskNoYUVFlag), runs four levels
// of a 2-D wavelet transform over each (CDF 9/7 in 16.16 fixed point, Haar
// where a level is small), picks a quantiser per detail band from entropy
// estimates so that the output comes close to a byte budget set by Ratio,
// and codes every band with the range coder and adaptive models of
// torvex_range_coder.h beside a stream of raw bits. Images of at most 256
// pixels are stored as plain packed pixels.
//
// Output of a coded image (little-endian): u32 DecodeWorkBytes, then one
// plane record per plane: u32 RangeBytes, u32 RawBytes, the range-coded part
// (its filler bytes 0) and the raw-bit part (32-bit words, bits from bit 0
// upward, the last word's unused bits 0).
//
// Every message goes out with TextureLogOrigin.
#include "torvex_types.h"

// The Vesk flags: the SubFormat of a Vesk texture and the encoder's Flags.
enum : torvex_uint32 {
  VeskAlphaFlag = 1,    // four components are coded (RGBA); without it three (RGB)
  VeskNoYUVFlag = 2,    // colour planes coded as 4R, 4G, 4B without the colour transform
  VeskRequiredFlag = 4, // set in every Vesk texture's SubFormat; the encoder does not consult it
};

// The bytes the caller must provide to VeskCompress for the same arguments:
// bpp x W x H for images of at most 256 pixels (bpp 4 with VeskAlphaFlag,
// else 3), otherwise the largest of min(4S, (S / r + 72 bpp) x 3),
// ((W16 H16) >> 8) x bpp x 3 / 2 and 16384, with S = bpp W16 H16, W16 and
// H16 the sides rounded up to 16 and r = max(Ratio, 1). Computed in 64 bits;
// a bound beyond 32 bits gives 0xFFFFFFFF. A side of 0 or less gives 0.
torvex_uint32 GetMaximumVeskSize(torvex_int32 Width, torvex_int32 Height, torvex_uint32 Flags, torvex_int32 Ratio);

// Encodes Width x Height RGBA8888 pixels (R at byte 0, Stride bytes a row)
// into Output, which must hold GetMaximumVeskSize(Width, Height, Flags,
// Ratio) bytes, and returns the bytes written. Flags bits 0 and 1 are used;
// Ratio below 1 counts as 1. Nothing is ever written past that bound: when
// the coded image would not fit, or memory runs out, an error is logged and
// 0 is returned (the caller then stores the level empty). A side of 0 or
// less writes nothing and returns 0.
torvex_uint32 VeskCompress(torvex_int32 Width, torvex_int32 Height, torvex_int32 Stride, void const *Pixels,
                           torvex_uint32 Flags, torvex_int32 Ratio, void *Output);

#endif
