#ifndef TORVEX_PIXEL_LAYOUT_H
#define TORVEX_PIXEL_LAYOUT_H
// Raw pixel layouts and the conversion of 8-bit RGBA pixels into them.
//
// A stored pixel is the low BytesPerPixel bytes of a 32-bit little-endian
// word; component c (0 red, 1 green, 2 blue, 3 alpha) occupies
// BitsForComponent[c] bits from bit ShiftForComponent[c] (0 bits: absent).
// A layout's name lists its components from the lowest bits upward, which
// for 8-bit components is their byte order in memory.
#include "torvex_data_model.h"
#include "torvex_types.h"

// The eleven predefined layouts (constants of the file format).
extern torvex_pixel_layout const PixelLayoutRGB565;
extern torvex_pixel_layout const PixelLayoutBGR565;
extern torvex_pixel_layout const PixelLayoutRGBA5551;
extern torvex_pixel_layout const PixelLayoutRGB888;
extern torvex_pixel_layout const PixelLayoutBGRA4444;
extern torvex_pixel_layout const PixelLayoutRGB555;
extern torvex_pixel_layout const PixelLayoutRGBA4444;
extern torvex_pixel_layout const PixelLayoutBGRA5551;
extern torvex_pixel_layout const PixelLayoutBGR888;
extern torvex_pixel_layout const PixelLayoutBGRA8888;
// The working layout of the texture builder and the image encoders: bytes
// red, green, blue, alpha.
extern torvex_pixel_layout const PixelLayoutRGBA8888;

// Converts a Width x Height rectangle into DestLayout. The source is always
// read as PixelLayoutRGBA8888 (4 bytes a pixel, SourceStride bytes a row),
// whatever SourceLayout says: every caller's source is in that layout.
// Each component keeps its top DestBits bits (no rounding); a destination
// field wider than 8 bits leaves its low bits zero. Rows of the destination
// start DestStride bytes apart; only BytesPerPixel x Width bytes of each row
// are written. Nothing is checked: the caller provides both rectangles.
void ConvertPixelRectangle(torvex_int32 Width, torvex_int32 Height, torvex_pixel_layout const *SourceLayout,
                           torvex_int32 SourceStride, void const *SourcePixels,
                           torvex_pixel_layout const *DestLayout, torvex_int32 DestStride, void *DestPixels);

#endif
