/*
 * Resamples an image of four bytes per pixel to a new size with a separable filter: a cubic,
 * linear or box kernel from PixelFilterDefinitions. ResampleImage allocates a plan whose record is
 * followed by a float column buffer, and has BuildFilterContributions make one tap table per axis.
 * ApplyFilterContributions then walks the destination columns: each source row is filtered
 * horizontally into the column buffer, which is then filtered vertically into destination bytes.
 * Weights are normalized per position, source indices are mirrored at the edges, and every channel
 * is treated alike.
 */
#include "torvex_image_resample.h"

#include <cmath>

#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// The Mitchell–Netravali cubic with B = C = 1/3, evaluated in double: 8/9 at 0, 1/18 at 1, zero
// from 2 on. Its negative lobe between 1 and 2 can push filtered values outside 0..255, which
// ConvertFilteredValueToByte clamps.
torvex_real32 CubicKernel(torvex_real32 X) {
  torvex_real64 const x = std::fabs((torvex_real64)X);
  if (x < 1.0) return (torvex_real32)((7.0 / 6.0) * x * x * x - 2.0 * x * x + 8.0 / 9.0);
  if (x < 2.0) return (torvex_real32)((-7.0 / 18.0) * x * x * x + 2.0 * x * x - (10.0 / 3.0) * x + 16.0 / 9.0);
  return 0.0f;
}

torvex_real32 LinearKernel(torvex_real32 X) {
  torvex_real32 const x = std::fabs(X);
  return x < 1.0f ? 1.0f - x : 0.0f;
}

// Open at -0.5 and closed at 0.5, so a position between two pixels belongs
// to the lower one's window only.
torvex_real32 BoxKernel(torvex_real32 X) { return (X > -0.5f && X <= 0.5f) ? 1.0f : 0.0f; }

// Mirrors a tap position about the edge pixel without repeating it.
torvex_int32 MirrorSourceIndex(torvex_int64 Index, torvex_int32 Count) {
  // Example with Count 5: -1 gives 1, -2 gives 2, 5 gives 3 and 6 gives 2.
  if (Index < 0) return (torvex_int32)((-Index) % Count);
  if (Index >= Count) return Count - 1 - (torvex_int32)((Index - Count + 1) % Count);
  return (torvex_int32)Index;
}

// Scale is destination pixels per source pixel, Radius is in source pixels, and TapStride is the
// number of tap slots reserved per destination position.
struct axis_mapping {
  torvex_real32 Scale;
  torvex_real32 Radius;  // widened when minifying
  bool Minifying;
  torvex_int64 TapStride;
};

// Returns false when the tap stride does not fit 31 bits.
bool MapAxis(torvex_int32 DestCount, torvex_int32 SourceCount, torvex_real32 KernelRadius, axis_mapping *Mapping) {
  // Scale makes the first and last pixel centres of both axes coincide; a one-pixel axis has no
  // span, so the plain ratio is used. Example: 5 source to 3 destination gives 2/4 = 0.5, which is
  // minifying, so a cubic radius of 2 widens to 4, giving Width 9 and TapStride 10.
  bool const Single = DestCount == 1 || SourceCount == 1;
  Mapping->Scale = Single ? (torvex_real32)DestCount / (torvex_real32)SourceCount
                          : (torvex_real32)(DestCount - 1) / (torvex_real32)(SourceCount - 1);
  Mapping->Minifying = Mapping->Scale < 1.0f;
  Mapping->Radius = Mapping->Minifying ? KernelRadius / Mapping->Scale : KernelRadius;
  torvex_real32 const Width = 2.0f * Mapping->Radius + 1.0f;
  // 2147483520 is the largest float below 2^31, so TapStride fits an int32; the negated test also
  // rejects NaN.
  if (!(Width < 2147483520.0f)) return false;
  // A widened, non-integer radius can cover one integer more than the truncated width, hence the
  // extra slot when minifying.
  Mapping->TapStride = (torvex_int64)Width + (Mapping->Minifying ? 1 : 0);
  return true;
}

// Writes the taps of one destination position and returns their count.
torvex_int32 BuildPositionTaps(torvex_int32 Position, torvex_int32 SourceCount, axis_mapping const &Mapping,
                               pixel_filter_kernel *Kernel, filter_contribution *Taps) {
  // The taps are the source indices inside the window around Centre: First is the lowest above
  // Lower and Last the highest at or below Upper. Example, linear 3 to 5 (Scale 2): position 1 has
  // Centre 0.5 and window -0.5..1.5, so taps 0 and 1 weigh 0.5 each after normalization.
  torvex_real32 const Centre = (torvex_real32)Position / Mapping.Scale;
  torvex_real32 const Upper = Centre + Mapping.Radius;
  torvex_real32 const Lower = Centre - Mapping.Radius;
  torvex_int64 const Last = (torvex_int64)Upper - (Upper < 0.0f ? 1 : 0);
  torvex_int64 const First = (torvex_int64)Lower + (Lower >= 0.0f ? 1 : 0);
  torvex_int64 Count = Last - First + 1;
  if (Count < 0) Count = 0;
  if (Count > Mapping.TapStride) Count = Mapping.TapStride;  // never reached; keeps writes inside the row
  torvex_real32 Sum = 0.0f;
  for (torvex_int64 t = 0; t < Count; ++t) {
    torvex_real32 const Offset = Centre - (torvex_real32)(First + t);
    // When minifying, the kernel is stretched by 1/Scale; the extra Scale factor is divided out
    // again by the normalization below.
    torvex_real32 const Weight =
        Mapping.Minifying ? Kernel(Offset * Mapping.Scale) * Mapping.Scale : Kernel(Offset);
    Taps[t].Weight = Weight;
    Taps[t].SourceIndex = MirrorSourceIndex(First + t, SourceCount);
    Sum += Weight;
  }
  if (Sum == 0.0f) {
    // A box position halfway between two pixels: its only tap weighs 0.
    Taps[0].Weight = 1.0f;
    Taps[0].SourceIndex = MirrorSourceIndex((torvex_int64)std::floor(Centre), SourceCount);
    return 1;
  }
  // Normalizing makes each position's weights sum to 1, so a flat area keeps its value.
  torvex_real32 const Inverse = 1.0f / Sum;
  for (torvex_int64 t = 0; t < Count; ++t) Taps[t].Weight *= Inverse;
  return (torvex_int32)Count;
}

// Adds weight x value over the taps in their order, four taps a step; each
// of the four channels keeps its own running sum. Tap j reads the four values
// at Values + 4 x its source index (bytes of a row, or floats of the column).
template <typename value>
inline void AddTaps(filter_contribution const *Taps, torvex_int32 Count, value const *Values, torvex_real32 Sums[4]) {
  torvex_real32 s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  torvex_int32 t = 0;
#define TORVEX_ADD_TAP(k)                                            \
  do {                                                               \
    torvex_real32 const w = Taps[t + (k)].Weight;                    \
    value const *v = Values + 4 * (torvex_int64)Taps[t + (k)].SourceIndex; \
    s0 += w * (torvex_real32)v[0];                                   \
    s1 += w * (torvex_real32)v[1];                                   \
    s2 += w * (torvex_real32)v[2];                                   \
    s3 += w * (torvex_real32)v[3];                                   \
  } while (0)
  for (; t + 4 <= Count; t += 4) {
    TORVEX_ADD_TAP(0);
    TORVEX_ADD_TAP(1);
    TORVEX_ADD_TAP(2);
    TORVEX_ADD_TAP(3);
  }
  for (; t < Count; ++t) TORVEX_ADD_TAP(0);
#undef TORVEX_ADD_TAP
  // Sums is overwritten, not added to.
  Sums[0] = s0;
  Sums[1] = s1;
  Sums[2] = s2;
  Sums[3] = s3;
}

// Rounded up to 16 bytes so that the column buffer placed after the record keeps the 16-byte
// alignment the plan is allocated with.
torvex_uint64 const PlanRecordSize = (sizeof(resample_plan) + 15) & ~(torvex_uint64)15;

}  // namespace

pixel_filter_definition const PixelFilterDefinitions[PixelFilterCount] = {
    {CubicKernel, 2.0f},
    {LinearKernel, 1.0f},
    {BoxKernel, 0.5f},
};

// NaN and values at or below 0 give 0, values of 254.5 and above give 255, and the rest round half
// up: 127.5 gives 128.
torvex_uint8 ConvertFilteredValueToByte(torvex_real32 Value) {
  if (!(Value > 0.0f)) return 0;
  if (Value >= 254.5f) return 255;
  return (torvex_uint8)(torvex_int32)(Value + 0.5f);
}

bool BuildFilterContributions(torvex_int32 DestCount, torvex_int32 SourceCount, torvex_int32 **TapCounts,
                              filter_contribution **Contributions, torvex_int32 *TapStride,
                              pixel_filter_kernel *Kernel, torvex_real32 Radius) {
  // Once the output pointers are known valid, the outputs are cleared before the remaining checks,
  // so a caller sees null after a later failure.
  CheckParameter(TapCounts && Contributions && TapStride, TextureLogOrigin, false);
  *TapCounts = nullptr;
  *Contributions = nullptr;
  *TapStride = 0;
  CheckParameter(DestCount >= 1 && SourceCount >= 1 && Kernel && Radius > 0.0f, TextureLogOrigin, false);
  axis_mapping Mapping;
  bool const StrideFits = MapAxis(DestCount, SourceCount, Radius, &Mapping);
  // Per position: one count and TapStride taps; the whole block stays below 2^31 bytes.
  torvex_uint64 const PerPosition = 4 + 8 * (torvex_uint64)Mapping.TapStride;
  // PerPosition is 4 bytes of count plus 8 per tap slot; comparing it with INT32_MAX / DestCount
  // avoids overflowing the product. Example: 3 positions of cubic magnification need 5 slots each,
  // so 44 bytes per position and 132 in all.
  CheckParameter(StrideFits && PerPosition <= (torvex_uint64)INT32_MAX / (torvex_uint64)DestCount, TextureLogOrigin,
                 false);
  void *Block = AllocateCheckedMemory(__FILE__, __LINE__, 4, (torvex_uint64)DestCount * PerPosition);
  if (!Block) return false;
  torvex_int32 *Counts = (torvex_int32 *)Block;
  // One block holds the counts, then DestCount × TapStride tap slots; freeing *TapCounts frees
  // both.
  filter_contribution *Taps = (filter_contribution *)(Counts + DestCount);
  for (torvex_int32 i = 0; i < DestCount; ++i)
    Counts[i] = BuildPositionTaps(i, SourceCount, Mapping, Kernel, Taps + (torvex_int64)i * Mapping.TapStride);
  *TapCounts = Counts;
  *Contributions = Taps;
  *TapStride = (torvex_int32)Mapping.TapStride;
  return true;
}

void ApplyFilterContributions(resample_plan const *Plan, void *DestPixels, torvex_int32 DestStride,
                              void const *SourcePixels, torvex_int32 SourceStride) {
  torvex_uint8 const *Source = (torvex_uint8 const *)SourcePixels;
  torvex_uint8 *Dest = (torvex_uint8 *)DestPixels;
  // Works one destination column at a time. The column buffer gets every source row filtered
  // horizontally at x, and is then filtered vertically. The buffer is reused, so the horizontal
  // pass is repeated for each x.
  for (torvex_int32 x = 0; x < Plan->DestWidth; ++x) {
    filter_contribution const *RowTaps = Plan->HorizontalContributions + (torvex_int64)x * Plan->HorizontalTapStride;
    torvex_int32 const RowTapCount = Plan->HorizontalTapCounts[x];
    for (torvex_int32 y = 0; y < Plan->SourceHeight; ++y)
      AddTaps(RowTaps, RowTapCount, Source + (torvex_int64)y * SourceStride, Plan->Column[y]);
    for (torvex_int32 y = 0; y < Plan->DestHeight; ++y) {
      torvex_real32 Sums[4];
      // Column holds four floats per source row and vertical tap indices are source rows, so
      // AddTaps' 4 × index addressing lands on Column[row].
      AddTaps(Plan->VerticalContributions + (torvex_int64)y * Plan->VerticalTapStride, Plan->VerticalTapCounts[y],
              &Plan->Column[0][0], Sums);
      torvex_uint8 *Pixel = Dest + (torvex_int64)y * DestStride + 4 * (torvex_int64)x;
      for (int c = 0; c < 4; ++c) Pixel[c] = ConvertFilteredValueToByte(Sums[c]);
    }
  }
}

bool ResampleImage(pixel_filter Filter, torvex_int32 SourceWidth, torvex_int32 SourceHeight,
                   torvex_int32 SourceStride, void const *SourcePixels, torvex_int32 DestWidth,
                   torvex_int32 DestHeight, torvex_int32 DestStride, void *DestPixels) {
  if (Filter < 0 || Filter >= PixelFilterCount) {
    TorvexLog(ErrorLog, TextureLogOrigin, "Invalid pixel filter specified (%d)", Filter);
    return false;
  }
  CheckParameter(SourceWidth >= 1 && SourceHeight >= 1 && DestWidth >= 1 && DestHeight >= 1 && SourcePixels &&
                     DestPixels,
                 TextureLogOrigin, false);
  // The plan record is followed by 16 bytes, four floats, per source row for the column buffer.
  torvex_uint64 const PlanSize = PlanRecordSize + 16 * (torvex_uint64)SourceHeight;
  CheckParameter(PlanSize <= (torvex_uint64)INT32_MAX, TextureLogOrigin, false);
  resample_plan *Plan = (resample_plan *)AllocateCheckedMemory(__FILE__, __LINE__, 16, PlanSize);
  if (!Plan) return false;
  Plan->DestWidth = DestWidth;
  Plan->DestHeight = DestHeight;
  Plan->SourceWidth = SourceWidth;
  Plan->SourceHeight = SourceHeight;
  Plan->Column = (torvex_real32(*)[4])((torvex_uint8 *)Plan + PlanRecordSize);
  // Set to null first so that the frees below are handed null, not an unset pointer, when the
  // first build fails or the second is never reached.
  Plan->HorizontalTapCounts = nullptr;
  Plan->VerticalTapCounts = nullptr;
  pixel_filter_definition const &Definition = PixelFilterDefinitions[Filter];
  bool Built = BuildFilterContributions(DestWidth, SourceWidth, &Plan->HorizontalTapCounts,
                                        &Plan->HorizontalContributions, &Plan->HorizontalTapStride,
                                        Definition.Kernel, Definition.Radius) &&
               BuildFilterContributions(DestHeight, SourceHeight, &Plan->VerticalTapCounts,
                                        &Plan->VerticalContributions, &Plan->VerticalTapStride, Definition.Kernel,
                                        Definition.Radius);
  // When either build fails, DestPixels is left untouched.
  if (Built) ApplyFilterContributions(Plan, DestPixels, DestStride, SourcePixels, SourceStride);
  // Each tap table is one block that starts at its counts array, so freeing the counts frees the
  // taps too.
  TorvexDeallocate(Plan->HorizontalTapCounts);
  TorvexDeallocate(Plan->VerticalTapCounts);
  TorvexDeallocate(Plan);
  return Built;
}
