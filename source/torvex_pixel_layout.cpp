// Predefined pixel layouts and raw pixel conversion.
#include "torvex_pixel_layout.h"

// The layout table is file-format data: {BytesPerPixel, shifts R G B A, bits R G B A}.
torvex_pixel_layout const PixelLayoutRGB565 = {2, {0, 5, 11, 0}, {5, 6, 5, 0}};
torvex_pixel_layout const PixelLayoutBGR565 = {2, {11, 5, 0, 0}, {5, 6, 5, 0}};
torvex_pixel_layout const PixelLayoutRGBA5551 = {2, {0, 5, 10, 15}, {5, 5, 5, 1}};
torvex_pixel_layout const PixelLayoutRGB888 = {3, {0, 8, 16, 0}, {8, 8, 8, 0}};
torvex_pixel_layout const PixelLayoutBGRA4444 = {2, {8, 4, 0, 12}, {4, 4, 4, 4}};
torvex_pixel_layout const PixelLayoutRGB555 = {2, {0, 5, 10, 0}, {5, 5, 5, 0}};
torvex_pixel_layout const PixelLayoutRGBA4444 = {2, {0, 4, 8, 12}, {4, 4, 4, 4}};
torvex_pixel_layout const PixelLayoutBGRA5551 = {2, {10, 5, 0, 15}, {5, 5, 5, 1}};
torvex_pixel_layout const PixelLayoutBGR888 = {3, {16, 8, 0, 0}, {8, 8, 8, 0}};
torvex_pixel_layout const PixelLayoutBGRA8888 = {4, {16, 8, 0, 24}, {8, 8, 8, 8}};
torvex_pixel_layout const PixelLayoutRGBA8888 = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};

namespace {

// How one source component moves into its destination field: shifted
// (left when positive) and masked to the field's top bits.
struct component_move {
  torvex_int32 Shift;
  torvex_uint32 Mask;
};

// Aligns the top of the 8-bit source component with the top of the destination field and masks the
// field's top bits. RGB565 green: shift 5 + 6 - (8 + 8) = -5 moves source bits 8-15 to 3-10, and
// the mask keeps bits 5-10, the top 6 green bits. A component with 0 bits gets mask 0.
component_move PlanComponentMove(torvex_pixel_layout const &Dest, int Component) {
  torvex_int32 const SourceShift = PixelLayoutRGBA8888.ShiftForComponent[Component];
  torvex_int32 const SourceBits = PixelLayoutRGBA8888.BitsForComponent[Component];
  torvex_int32 const DestShift = Dest.ShiftForComponent[Component];
  torvex_int32 const DestBits = Dest.BitsForComponent[Component];
  component_move Move = {(DestShift + DestBits) - (SourceShift + SourceBits), 0};
  if (DestBits > 0) {
    torvex_int32 Low = DestShift + DestBits - SourceBits;
    if (Low < DestShift) Low = DestShift;
    torvex_int32 const High = DestShift + DestBits; // one past the field's top bit
    // Bits at 32 or above are skipped, since shifting 1 by 32 is undefined in C++.
    for (torvex_int32 Bit = Low; Bit < High && Bit < 32; ++Bit) Move.Mask |= torvex_uint32(1) << Bit;
  }
  return Move;
}

torvex_uint32 ShiftWord(torvex_uint32 Word, torvex_int32 Shift) {
  // A shift of 32 or more in either direction gives 0 rather than undefined behavior; BGRA8888
  // blue, for example, needs a right shift of 16.
  if (Shift > 0) return Shift >= 32 ? 0 : Word << Shift;
  return -Shift >= 32 ? 0 : Word >> -Shift;
}

} // namespace

// The source layout parameter is unnamed and never read.
void ConvertPixelRectangle(torvex_int32 Width, torvex_int32 Height, torvex_pixel_layout const *,
                           torvex_int32 SourceStride, void const *SourcePixels,
                           torvex_pixel_layout const *DestLayout, torvex_int32 DestStride, void *DestPixels) {
  component_move Moves[4];
  for (int Component = 0; Component < 4; ++Component) Moves[Component] = PlanComponentMove(*DestLayout, Component);
  torvex_int32 const BytesPerPixel = DestLayout->BytesPerPixel;
  for (torvex_int32 Y = 0; Y < Height; ++Y) {
    torvex_uint8 const *Source = (torvex_uint8 const *)SourcePixels + (torvex_int64)Y * SourceStride;
    torvex_uint8 *Dest = (torvex_uint8 *)DestPixels + (torvex_int64)Y * DestStride;
    for (torvex_int32 X = 0; X < Width; ++X, Source += 4, Dest += BytesPerPixel) {
      // The word is assembled from bytes, so the result does not depend on the host's byte order.
      torvex_uint32 const Word = torvex_uint32(Source[0]) | torvex_uint32(Source[1]) << 8 |
                                 torvex_uint32(Source[2]) << 16 | torvex_uint32(Source[3]) << 24;
      torvex_uint32 Value = 0;
      for (int Component = 0; Component < 4; ++Component)
        Value += ShiftWord(Word, Moves[Component].Shift) & Moves[Component].Mask;
      // Only BytesPerPixel bytes are stored, lowest first: RGB888 writes 3 bytes and drops the
      // empty top byte.
      for (torvex_int32 Byte = 0; Byte < BytesPerPixel; ++Byte) Dest[Byte] = torvex_uint8(Value >> (8 * Byte));
    }
  }
}
