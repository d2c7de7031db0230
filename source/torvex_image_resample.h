#ifndef TORVEX_IMAGE_RESAMPLE_H
#define TORVEX_IMAGE_RESAMPLE_H
// Image resampling: scales a 32-bit-per-pixel image to another size with a
// separable filter. The four bytes of a pixel are filtered alike and
// independently (the texture builder feeds RGBA8888 pixels).
//
// Mapping: along each axis the first and last pixel centres of source and
// destination line up. With N destination and M source pixels the scale is
// (N - 1) / (M - 1), or N / M when N or M is 1, and destination position i
// sits at source coordinate i / scale. When minifying, the kernel is widened
// by 1 / scale. Taps outside the source are mirrored about the edge pixel
// without repeating it (-1 reads pixel 1, M reads pixel M - 2). Every
// position's weights are normalised to sum to 1.
//
// Rounding of a filtered value to a byte: 0 when it is not above 0 (or is not
// a number), 255 from 254.5 up, else the integer part of value + 0.5.
#include "torvex_types.h"

typedef torvex_int32 pixel_filter;
enum : pixel_filter {
  // Mitchell-Netravali cubic, B = C = 1/3, radius 2.
  PixelFilterCubic = 0,
  // Tent 1 - |x|, radius 1.
  PixelFilterLinear = 1,
  // 1 on (-0.5, 0.5], radius 0.5.
  PixelFilterBox = 2,
  PixelFilterCount = 3,
};

// A kernel k(x): the weight of a tap at distance x (in source pixels, scaled
// when minifying) from the position being filtered.
typedef torvex_real32 pixel_filter_kernel(torvex_real32 X);

struct pixel_filter_definition {
  pixel_filter_kernel *Kernel;
  torvex_real32 Radius;  // k(x) is 0 for |x| at or beyond it
};
// The three filters, indexed by pixel_filter. The cubic is evaluated in
// double precision and returned as a float.
extern pixel_filter_definition const PixelFilterDefinitions[PixelFilterCount];

// One tap of one destination position along one axis.
struct filter_contribution {
  torvex_real32 Weight;
  torvex_int32 SourceIndex;  // always inside the source (mirrored)
};
static_assert(sizeof(filter_contribution) == 8, "filter_contribution is 8 bytes");

// The taps of one resampling and the one-column work buffer, in one heap
// block with the column buffer (SourceHeight entries of four floats) behind
// the record.
struct resample_plan {
  torvex_int32 DestWidth;
  torvex_int32 DestHeight;
  torvex_int32 SourceWidth;
  torvex_int32 SourceHeight;
  torvex_int32 *HorizontalTapCounts;  // DestWidth entries
  filter_contribution *HorizontalContributions;  // DestWidth x HorizontalTapStride
  torvex_int32 *VerticalTapCounts;  // DestHeight entries
  filter_contribution *VerticalContributions;  // DestHeight x VerticalTapStride
  torvex_int32 HorizontalTapStride;  // room reserved per destination column
  torvex_int32 VerticalTapStride;  // room reserved per destination row
  torvex_real32 (*Column)[4];  // SourceHeight entries
};

// Scales SourceWidth x SourceHeight pixels (4 bytes each, SourceStride bytes
// from one row to the next, negative for bottom-up rows) into DestWidth x
// DestHeight pixels at DestPixels (DestStride bytes a row). Returns true when
// the destination was written. On failure the destination is left unwritten:
// - a filter outside 0 to 2 logs "Invalid pixel filter specified (%d)"
//   (error, TextureLogOrigin);
// - a size below 1, a null pixel pointer or a tap table of 2^31 bytes or
//   more logs the parameter-check message;
// - an allocation failure is logged by the allocator; whatever was allocated
//   is freed.
// Memory: one plan with its column buffer and the two tap tables; nothing
// per pixel. Source and destination must not overlap.
bool ResampleImage(pixel_filter Filter, torvex_int32 SourceWidth, torvex_int32 SourceHeight,
                   torvex_int32 SourceStride, void const *SourcePixels, torvex_int32 DestWidth,
                   torvex_int32 DestHeight, torvex_int32 DestStride, void *DestPixels);

// The rounding of a filtered value to a byte described above.
torvex_uint8 ConvertFilteredValueToByte(torvex_real32 Value);

// Builds the taps of DestCount positions from SourceCount source positions
// (both at least 1) along one axis with Kernel and its Radius. On success
// *TapCounts points to one heap block (free it with TorvexDeallocate) that
// holds DestCount tap counts followed by *Contributions, DestCount x
// *TapStride records: position i's taps start at i x *TapStride, in source
// order, their weights summing to 1 (each weight times 1 / sum, in float).
// A position whose weights sum to 0 (the box filter when magnifying, at a
// position exactly halfway between two pixels) takes the lower of the two
// pixels with weight 1. Returns false with nothing allocated when a count is
// below 1 or the block would be 2^31 bytes or more (the parameter-check
// message) or the allocation fails (logged by the allocator).
bool BuildFilterContributions(torvex_int32 DestCount, torvex_int32 SourceCount, torvex_int32 **TapCounts,
                              filter_contribution **Contributions, torvex_int32 *TapStride,
                              pixel_filter_kernel *Kernel, torvex_real32 Radius);

// Runs the two passes of Plan: for each destination column, every source row
// is filtered horizontally into the plan's column buffer, then each
// destination row of that column is filtered vertically from it and rounded
// to bytes. Taps are summed in their stored order.
void ApplyFilterContributions(resample_plan const *Plan, void *DestPixels, torvex_int32 DestStride,
                              void const *SourcePixels, torvex_int32 SourceStride);

#endif
