/*
 * Gives each curve data format one row of operations in CurveFormatTable, and sends the public
 * curve calls to the row picked by the format byte at the head of the curve's data. A curve is
 * built in two steps. First the row's planner sizes the arrays from the builder's knot count and
 * dimension. Then its setter fills them from float knots and controls, quantising them in the 16-
 * and 8-bit formats; the extractor decodes a window of knots and controls back to floats.
 * Quantised formats keep the knot scale as the upper 16 bits of a float and map each control
 * component onto 0 .. Max over that component's own range, so a swizzle folds into scales and
 * offsets and only permutes stored integers. The D3I1 formats fit a line segment to the points by
 * power iteration on their covariance and store one position along it per knot.
 */
#include "torvex_curve_formats.h"

#include <cmath>

#include "torvex_curve_formats_internal.h"
#include "torvex_log.h"

// Shared pieces ------------------------------------------------------------

torvex_real32 ComputeKnotScale(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_uint32 Max) {
  // The last knot is the end of the curve and maps to Max: Max 65535 and a last knot of 2.0 give
  // 32767.5 quantised steps per unit of time.
  torvex_real32 Last = KnotCount > 0 ? Knots[KnotCount - 1] : 0.0f;
  return (torvex_real32)Max / Last;
}

// Clamps to 0 .. Max and rounds halves up. With Max 255, 3.5 gives 4, 2.49 gives 2, 300 gives 255,
// and -1 or NaN give 0. The clamps run first so the cast only ever sees an in-range value.
torvex_uint32 RoundQuantised(torvex_real32 Value, torvex_uint32 Max) {
  if (!(Value > 0.0f)) return 0;  // also NaN
  if (Value >= (torvex_real32)Max) return Max;
  return (torvex_uint32)(Value + 0.5f);
}

// Truncates toward zero through int32, takes one more off when the product is negative, and
// returns the int32 bits as unsigned: 2.7 gives 2, and -2.5 gives -3, stored as 0xFFFFFFFD.
// Products outside the int32 range, and NaN, give the bit pattern of the most negative int32.
torvex_uint32 ComputeKnotProbe(torvex_real32 Product) {
  // One explicit conversion for every build: the hardware's truncation is
  // undefined behaviour outside the int32 range and for NaN.
  if (!(Product > -2147483648.0f && Product < 2147483648.0f)) return 0x80000000u;
  torvex_uint32 Probe = (torvex_uint32)(torvex_int32)Product;
  if (Product < 0.0f) Probe -= 1;
  return Probe;
}

// Count is 64-bit so callers can pass products such as KnotCount x Dimension before any narrowing.
// A count outside 0 .. 0x7FFFFFFF is not planned as an array; its pointer member gets an all-ones
// offset instead. Any other count adds the array at Owner, with its count and pointer members
// given by their offsets.
void AddCurveArray(aggr_allocation *Plan, torvex_uint64 Owner, torvex_uint64 CountMember,
                   torvex_uint64 PointerMember, torvex_int64 Count, torvex_uint64 ElementSize) {
  if (Count < 0 || Count > 0x7FFFFFFF) {
    AggrAllocOffsetPtr(Plan, Owner + PointerMember, ~(torvex_uint64)0);  // refused
    return;
  }
  AggrAllocOffsetArrayPtr(Plan, Owner, CountMember, PointerMember, (torvex_uint32)Count, ElementSize);
}

// Copies only as many elements as both sides hold, so a shorter destination truncates: 4 slots and
// a source of 6 copy 4. A non-positive count or a null pointer copies nothing. The byte count
// Copied x Size is formed in 64 bits.
void CopyCurveArray(void *Destination, torvex_int32 Count, void const *Source, torvex_int32 SourceCount,
                    torvex_uint64 Size) {
  torvex_int32 Copied = Count < SourceCount ? Count : SourceCount;
  if (Copied > 0 && Destination && Source) std::memcpy(Destination, Source, (size_t)(Copied * Size));
}

// An upper-bound binary search that compares float bit patterns as unsigned integers, which sort
// like the values only for non-negative knots. Time's sign bit is cleared, so a negative time
// searches as its magnitude. It returns the first knot whose bits exceed Time's, or the last knot
// when none does. With knots 0, 1, 2: Time 0.5 gives 1, Time 1.0 gives 2, and Time 5 gives 2.
torvex_int32 SearchKnots(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_real32 Time) {
  if (KnotCount == 0) return -1;
  torvex_uint32 Probe = Real32Bits(Time) & 0x7FFFFFFFu;
  torvex_int32 Base = 0, Count = KnotCount;
  while (Count > 0) {
    torvex_int32 Half = Count / 2;
    // A knot equal to Time counts as not above it, so the search moves past every knot equal to
    // Time, including a run of repeated knots.
    if (!(Probe < Real32Bits(Knots[Base + Half]))) {
      Base += Half + 1;
      Count -= Half + 1;
    } else {
      Count = Half;
    }
  }
  // Base reaches KnotCount only when Time is at or past every knot. The last index is returned
  // then, so a non-empty array always yields a valid knot.
  return Base == KnotCount ? Base - 1 : Base;
}

namespace {

// The one knot time that every single-knot extraction writes.
torvex_real32 const SingleKnotZero = 0.0f;

// Hooks every format leaves empty.
void PreprocessNothing(torvex_int32, torvex_int32, torvex_real32 *) {}
void NoteNoSamples(torvex_curve2 *, torvex_int32, torvex_int32, torvex_real32 const *) {}
// Formats with a single knot or with no knot times answer every search with knot 0; the keyframe
// form uses this too.
torvex_int32 FindKnotZero(torvex_curve2 const *, torvex_real32) { return 0; }
// Every constant format reports exactly one knot.
torvex_int32 GetKnotCountOne(torvex_curve2 const *) { return 1; }
void SwizzleNothing(torvex_curve2 *, torvex_int32, torvex_real32 const *, torvex_real32 const *,
                    torvex_int32 const *) {}

// Knots may be null when a caller wants only controls.
void WriteKnotZero(torvex_real32 *Knots) {
  if (Knots) Knots[0] = SingleKnotZero;
}

// Count is in real32 values of four bytes each. A non-positive count or a null pointer copies
// nothing.
void CopyValues(torvex_int64 Count, torvex_real32 const *Source, torvex_real32 *Destination) {
  if (Count > 0 && Source && Destination) std::memcpy(Destination, Source, (size_t)Count * 4);
}

// v'[i] = v[Swizzle[i]] x Scales[i] + Offsets[i] over ControlCount controls
// of Dimension real32 each, in place.
void SwizzleFloatControls(torvex_int32 ControlCount, torvex_int32 Dimension, torvex_real32 *Controls,
                          torvex_real32 const *Scales, torvex_real32 const *Offsets,
                          torvex_int32 const *Swizzle) {
  // Controls of more than 16 values are left untouched, because the per-control copy holds only
  // 16. The copy is needed because a swizzle reads old elements after others have been written.
  // For example, Swizzle {1, 0}, Scales {2, 1} and Offsets {0, 0} turn (3, 5) into (10, 3).
  if (Dimension > 16 || !Controls) return;
  for (torvex_int32 k = 0; k < ControlCount; ++k) {
    torvex_real32 *Control = Controls + (torvex_int64)k * Dimension;
    torvex_real32 Copy[16];
    CopyValues(Dimension, Control, Copy);
    for (torvex_int32 i = 0; i < Dimension; ++i) Control[i] = Copy[Swizzle[i]] * Scales[i] + Offsets[i];
  }
}

// Float formats -------------------------------------------------------------

typedef torvex_curve_data_DaKeyframes32f keyframes_data;
typedef torvex_curve_data_DaK32fC32f knots_data;
typedef torvex_curve_data_DaIdentity identity_data;
typedef torvex_curve_data_DaConstant32f constant_data;

// The keyframe form stores its dimension. Its knot count comes from the control array:
// ControlCount over Dimension, through DivideExactly.
torvex_int32 GetKeyframesDimension(torvex_curve2 const *Curve) {
  return CurveDataOf<keyframes_data>(Curve)->Dimension;
}
torvex_int32 GetKeyframesKnotCount(torvex_curve2 const *Curve) {
  keyframes_data const *Data = CurveDataOf<keyframes_data>(Curve);
  return DivideExactly(Data->ControlCount, Data->Dimension);
}
// Writes no knots, since this form stores none. It copies KnotCount x Dimension values starting at
// control FirstKnot; a non-positive stored dimension copies nothing.
void ExtractKeyframesValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                            torvex_real32 *, torvex_real32 *Controls, torvex_real32 const *) {
  keyframes_data const *Data = CurveDataOf<keyframes_data>(Curve);
  torvex_int64 D = Data->Dimension;
  if (D > 0) CopyValues(KnotCount * D, (torvex_real32 const *)Data->Controls + FirstKnot * D, Controls);
}
// Knots are ignored. The dimension is stored narrowed to 16 bits, and the controls fill the array
// that AggrKeyframesData sized.
void SetAllKeyframesValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                           torvex_real32 const *, torvex_real32 const *Controls) {
  keyframes_data *Data = CurveDataOf<keyframes_data>(Curve);
  Data->Dimension = (torvex_int16)Dimension;
  CopyValues((torvex_int64)KnotCount * Dimension, Controls, (torvex_real32 *)Data->Controls);
}
// Plans one array of KnotCount x Dimension real32 controls, with ControlCount as its count member.
void AggrKeyframesData(aggr_allocation *Plan, curve_builder const *Builder, void **DataPointer) {
  torvex_uint64 Owner = AddCurveDataPiece<keyframes_data>(Plan, DataPointer);
  AddCurveArray(Plan, Owner, offsetof(keyframes_data, ControlCount), offsetof(keyframes_data, Controls),
                (torvex_int64)Builder->KnotCount * Builder->Dimension, 4);
}
// The destination keeps its own array size, and CopyCurveArray copies at most that many controls.
void CopyKeyframesData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  keyframes_data *Data = CurveDataOf<keyframes_data>(Curve);
  keyframes_data const *Source = CurveDataOf<keyframes_data>(SourceCurve);
  Data->Dimension = Source->Dimension;
  CopyCurveArray(Data->Controls, Data->ControlCount, Source->Controls, Source->ControlCount, 4);
}
// The Dimension argument is not used; the stored dimension and the derived knot count drive the
// swizzle.
void SwizzleKeyframes(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                      torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  keyframes_data *Data = CurveDataOf<keyframes_data>(Curve);
  SwizzleFloatControls(GetKeyframesKnotCount(Curve), Data->Dimension, (torvex_real32 *)Data->Controls, Scales,
                       Offsets, Swizzle);
}

// A negative stored count reads as 0 knots.
torvex_int32 GetKnotsKnotCount(torvex_curve2 const *Curve) {
  torvex_int32 Count = CurveDataOf<knots_data>(Curve)->KnotCount;
  return Count > 0 ? Count : 0;
}
// The dimension is not stored: it is the control count over the knot count, so 4 knots and 12
// controls give 3.
torvex_int32 GetKnotsDimension(torvex_curve2 const *Curve) {
  return DivideExactly(CurveDataOf<knots_data>(Curve)->ControlCount, GetKnotsKnotCount(Curve));
}
torvex_int32 FindKnotsKnot(torvex_curve2 const *Curve, torvex_real32 Time) {
  knots_data const *Data = CurveDataOf<knots_data>(Curve);
  return SearchKnots(Data->KnotCount, (torvex_real32 const *)Data->Knots, Time);
}
// Copies the knots and controls of the window FirstKnot .. FirstKnot + KnotCount - 1. A window
// reaching past the stored knots writes nothing; for example, 4 knots with FirstKnot 3 and
// KnotCount 2. The sum is widened to 64 bits so large arguments cannot wrap.
void ExtractKnotsValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                        torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *) {
  knots_data const *Data = CurveDataOf<knots_data>(Curve);
  // The keyframe form (controls, no knots) has no window to decode.
  if (FirstKnot < 0 || KnotCount < 0 || (torvex_int64)FirstKnot + KnotCount > GetKnotsKnotCount(Curve)) return;
  torvex_int64 D = GetKnotsDimension(Curve);
  CopyValues(KnotCount, (torvex_real32 const *)Data->Knots + FirstKnot, Knots);
  CopyValues(KnotCount * D, (torvex_real32 const *)Data->Controls + FirstKnot * D, Controls);
}
// Knots and controls are copied as given. The arrays must already hold KnotCount knots and
// KnotCount x Dimension controls, planned by AggrKnotsData.
void SetAllKnotsValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                       torvex_real32 const *Knots, torvex_real32 const *Controls) {
  knots_data *Data = CurveDataOf<knots_data>(Curve);
  CopyValues(KnotCount, Knots, (torvex_real32 *)Data->Knots);
  CopyValues((torvex_int64)KnotCount * Dimension, Controls, (torvex_real32 *)Data->Controls);
}
// Plans two arrays: KnotCount knot times and KnotCount x Dimension controls.
void AggrKnotsData(aggr_allocation *Plan, curve_builder const *Builder, void **DataPointer) {
  torvex_uint64 Owner = AddCurveDataPiece<knots_data>(Plan, DataPointer);
  AddCurveArray(Plan, Owner, offsetof(knots_data, KnotCount), offsetof(knots_data, Knots), Builder->KnotCount,
                4);
  AddCurveArray(Plan, Owner, offsetof(knots_data, ControlCount), offsetof(knots_data, Controls),
                (torvex_int64)Builder->KnotCount * Builder->Dimension, 4);
}
// Each array is copied up to the destination's own count.
void CopyKnotsData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  knots_data *Data = CurveDataOf<knots_data>(Curve);
  knots_data const *Source = CurveDataOf<knots_data>(SourceCurve);
  CopyCurveArray(Data->Knots, Data->KnotCount, Source->Knots, Source->KnotCount, 4);
  CopyCurveArray(Data->Controls, Data->ControlCount, Source->Controls, Source->ControlCount, 4);
}
void SwizzleKnots(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                  torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  SwizzleFloatControls(GetKnotsKnotCount(Curve), GetKnotsDimension(Curve),
                       (torvex_real32 *)CurveDataOf<knots_data>(Curve)->Controls, Scales, Offsets, Swizzle);
}

// The identity form stores only a dimension; on extraction its one control is the caller's
// IdentityVector.
torvex_int32 GetIdentityDimension(torvex_curve2 const *Curve) {
  return CurveDataOf<identity_data>(Curve)->Dimension;
}
torvex_int32 GetIdentityKnotCount(torvex_curve2 const *) { return 0; }
// Writes knot 0 only when exactly one knot is asked for. It copies Dimension values of
// IdentityVector whatever the window is; a null IdentityVector writes no controls.
void ExtractIdentityValues(torvex_curve2 const *Curve, torvex_int32, torvex_int32 KnotCount,
                           torvex_real32 *Knots, torvex_real32 *Controls,
                           torvex_real32 const *IdentityVector) {
  if (KnotCount == 1) WriteKnotZero(Knots);
  CopyValues(CurveDataOf<identity_data>(Curve)->Dimension, IdentityVector, Controls);
}
// Keeps only the dimension, narrowed to 16 bits; knots and controls are dropped.
void SetAllIdentityValues(torvex_curve2 *Curve, torvex_int32, torvex_int32 Dimension, torvex_real32 const *,
                          torvex_real32 const *) {
  CurveDataOf<identity_data>(Curve)->Dimension = (torvex_int16)Dimension;
}
// Plans only the fixed piece, since nothing in this form grows with knots or dimension.
void AggrIdentityData(aggr_allocation *Plan, curve_builder const *, void **DataPointer) {
  AddCurveDataPiece<identity_data>(Plan, DataPointer);
}
void CopyIdentityData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  CurveDataOf<identity_data>(Curve)->Dimension = CurveDataOf<identity_data>(SourceCurve)->Dimension;
}

// The constant form's dimension is the length of its one control; a negative count reads as 0.
torvex_int32 GetConstantDimension(torvex_curve2 const *Curve) {
  torvex_int32 Count = CurveDataOf<constant_data>(Curve)->ControlCount;
  return Count > 0 ? Count : 0;
}
// Ignores the window and always writes knot 0 and the single stored control.
void ExtractConstantValues(torvex_curve2 const *Curve, torvex_int32, torvex_int32, torvex_real32 *Knots,
                           torvex_real32 *Controls, torvex_real32 const *) {
  WriteKnotZero(Knots);
  CopyValues(GetConstantDimension(Curve), (torvex_real32 const *)CurveDataOf<constant_data>(Curve)->Controls,
             Controls);
}
// Copies as many values as the control array holds, taken from the first control given; the
// Dimension argument does not size the copy.
void SetAllConstantValues(torvex_curve2 *Curve, torvex_int32, torvex_int32, torvex_real32 const *,
                          torvex_real32 const *Controls) {
  constant_data *Data = CurveDataOf<constant_data>(Curve);
  CopyValues(Data->ControlCount, Controls, (torvex_real32 *)Data->Controls);
}
// The control array gets the builder's Dimension values.
void AggrConstantData(aggr_allocation *Plan, curve_builder const *Builder, void **DataPointer) {
  torvex_uint64 Owner = AddCurveDataPiece<constant_data>(Plan, DataPointer);
  AddCurveArray(Plan, Owner, offsetof(constant_data, ControlCount), offsetof(constant_data, Controls),
                Builder->Dimension, 4);
}
void CopyConstantData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  constant_data *Data = CurveDataOf<constant_data>(Curve);
  constant_data const *Source = CurveDataOf<constant_data>(SourceCurve);
  CopyCurveArray(Data->Controls, Data->ControlCount, Source->Controls, Source->ControlCount, 4);
}
// Swizzles the one stored control.
void SwizzleConstant(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                     torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  SwizzleFloatControls(1, GetConstantDimension(Curve),
                       (torvex_real32 *)CurveDataOf<constant_data>(Curve)->Controls, Scales, Offsets,
                       Swizzle);
}

// D3Constant32f and D4Constant32f: one inline control of Width values.
template <class S, torvex_int32 Width>
torvex_int32 GetFixedDimension(torvex_curve2 const *) {
  return Width;
}
// The control lives inside the data piece, so no array is read. The window is ignored and knot 0
// is written.
template <class S, torvex_int32 Width>
void ExtractInlineConstantValues(torvex_curve2 const *Curve, torvex_int32, torvex_int32, torvex_real32 *Knots,
                                 torvex_real32 *Controls, torvex_real32 const *) {
  WriteKnotZero(Knots);
  CopyValues(Width, CurveDataOf<S>(Curve)->Controls, Controls);
}
// Copies Width values from the first control; knots and the Dimension argument are ignored.
template <class S, torvex_int32 Width>
void SetAllInlineConstantValues(torvex_curve2 *Curve, torvex_int32, torvex_int32, torvex_real32 const *,
                                torvex_real32 const *Controls) {
  CopyValues(Width, Controls, CurveDataOf<S>(Curve)->Controls);
}
// Plans only the data piece, since the control is inline.
template <class S>
void AggrInlineData(aggr_allocation *Plan, curve_builder const *, void **DataPointer) {
  AddCurveDataPiece<S>(Plan, DataPointer);
}
template <class S, torvex_int32 Width>
void CopyInlineConstantData(torvex_curve2 *Curve, torvex_curve2 const *Source) {
  CopyValues(Width, CurveDataOf<S>(Source)->Controls, CurveDataOf<S>(Curve)->Controls);
}
template <class S, torvex_int32 Width>
void SwizzleInlineConstant(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                           torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  SwizzleFloatControls(1, Width, CurveDataOf<S>(Curve)->Controls, Scales, Offsets, Swizzle);
}

// Quantised formats: shared pieces ------------------------------------------

// Scale and offset of one stored component over KnotCount controls: the
// component's value c of each control lies at Controls[k x Stride + c].
void ComputeComponentRange(torvex_int32 KnotCount, torvex_real32 const *Controls, torvex_int32 Stride,
                           torvex_int32 Component, torvex_uint32 Max, torvex_real32 *Scale,
                           torvex_real32 *Offset) {
  // Maps the component's range Min .. Maximum onto 0 .. Max. Scale is the value of one quantised
  // step and Offset is Min, so 0 decodes to Min and Max decodes to Maximum. With no knots the
  // mapping is the identity: Scale 1, Offset 0.
  if (KnotCount <= 0) {
    *Scale = 1.0f;
    *Offset = 0.0f;
    return;
  }
  torvex_real32 Min = Controls[Component], Maximum = Controls[Component];
  for (torvex_int32 k = 1; k < KnotCount; ++k) {
    torvex_real32 Value = Controls[(torvex_int64)k * Stride + Component];
    if (Value < Min) Min = Value;
    if (Value > Maximum) Maximum = Value;
  }
  *Scale = (Maximum - Min) / (torvex_real32)Max;
  // When all values are equal the range is zero. Scale 1 keeps QuantiseComponent from dividing by
  // zero; every value then quantises to 0 and decodes exactly to Min.
  if (*Scale == 0.0f) *Scale = 1.0f;
  *Offset = Min;
}

// Values 2, 4 and 10 with Max 255 give Scale 8/255 and Offset 2. The value 4 becomes 2 / (8/255) =
// 63.75, rounds to 64, and decodes to about 4.008.
torvex_uint32 QuantiseComponent(torvex_real32 Value, torvex_real32 Scale, torvex_real32 Offset,
                                torvex_uint32 Max) {
  return RoundQuantised((Value - Offset) / Scale, Max);
}

// The trunc scale of KnotCount knots, stored into Trunc; returns the scale.
torvex_real32 StoreTruncScale(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_uint32 Max,
                              torvex_uint16 *Trunc) {
  *Trunc = (torvex_uint16)(Real32Bits(ComputeKnotScale(KnotCount, Knots, Max)) >> 16);
  // The stored 16 bits are the top half of the float scale: its sign, exponent and upper mantissa
  // bits. The returned scale is rebuilt from those bits by ScaleFromTrunc. Knots are therefore
  // quantised with the same rounded scale that searches and decoding read back, not the exact one.
  return ScaleFromTrunc(*Trunc);
}

// The knot search of a trunc-scale format with PerKnot stored values per knot.
// Stores the trunc scale and the quantised knots of a trunc-scale format;
// returns its M.
template <class S>
torvex_uint32 EncodeTruncScaleKnots(S *Data, torvex_int32 KnotCount, torvex_real32 const *Knots) {
  // Max is the largest value of the stored element type. The quantised knots fill the first
  // KnotCount stored values, and each setter places the controls after them.
  torvex_uint32 Max = stored_element<knots_controls_element<S>>::Max;
  torvex_real32 Scale = StoreTruncScale(KnotCount, Knots, Max, &Data->OneOverKnotScaleTrunc);
  QuantiseKnots(KnotCount, Knots, Scale, StoredValues(Data));
  return Max;
}

// Searches the quantised knots with the scale rebuilt from the trunc bits. The knot count is
// GetStoredKnotCount of the stored array at PerKnot values per knot.
template <class S, torvex_int32 PerKnot>
torvex_int32 FindTruncKnot(torvex_curve2 const *Curve, torvex_real32 Time) {
  S const *Data = CurveDataOf<S>(Curve);
  return SearchQuantisedKnots(GetStoredKnotCount<S, PerKnot>(Curve), StoredValues(Data), Time,
                              ScaleFromTrunc(Data->OneOverKnotScaleTrunc));
}

// Formats of fixed dimension and PerKnot stored values per knot.
template <class S, torvex_int32 PerKnot>
void AggrFixedData(aggr_allocation *Plan, curve_builder const *Builder, void **DataPointer) {
  // The stored array holds PerKnot values per knot. In the triple formats that is 4: one knot time
  // and three components. In the D9I1 and D3I1 formats it is 2: one knot time and one value.
  torvex_uint64 Owner = AddCurveDataPiece<S>(Plan, DataPointer);
  AddKnotsControls<S>(Plan, Owner, (torvex_int64)PerKnot * Builder->KnotCount);
}

// Copies the members between the header and KnotsControls, then the array.
template <class S>
void CopyStoredCurveData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  // Copies the fixed members byte for byte, from the end of the header up to KnotControlCount. The
  // header, and with it the format byte, stays the destination's own.
  S *Data = CurveDataOf<S>(Curve);
  S const *Source = CurveDataOf<S>(SourceCurve);
  size_t First = sizeof(torvex_curve_data_header), End = offsetof(S, KnotControlCount);
  std::memcpy((char *)Data + First, (char const *)Source + First, End - First);
  CopyCurveArray(Data->KnotsControls, Data->KnotControlCount, Source->KnotsControls, Source->KnotControlCount,
                 sizeof(stored_value<S>));
}

// Da quantised (DaK16uC16u, DaK8uC8u) -----------------------------------------

template <class S>
torvex_int32 GetDaDimension(torvex_curve2 const *Curve) {
  // Da formats keep a scale and an offset per component, so the dimension is half of
  // ScaleOffsetCount.
  torvex_int32 Count = CurveDataOf<S>(Curve)->ScaleOffsetCount;
  return DivideExactly(Count, 2);
}
// No knots when the scales and offsets do not pair up.
template <class S>
torvex_int32 GetDaKnotCount(torvex_curve2 const *Curve) {
  // Each knot holds one quantised knot time and D control values, so the knot count is the stored
  // count over D + 1. With D 3, 20 stored values make 5 knots.
  S const *Data = CurveDataOf<S>(Curve);
  if (Data->ScaleOffsetCount < 0 || Data->ScaleOffsetCount % 2 != 0) return 0;
  return DivideExactly(Data->KnotControlCount, GetDaDimension<S>(Curve) + 1);
}
template <class S>
torvex_int32 FindDaKnot(torvex_curve2 const *Curve, torvex_real32 Time) {
  S const *Data = CurveDataOf<S>(Curve);
  return SearchQuantisedKnots(GetDaKnotCount<S>(Curve), StoredValues(Data), Time,
                              ScaleFromTrunc(Data->OneOverKnotScaleTrunc));
}
template <class S>
void ExtractDaValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                     torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *) {
  // The stored values are K quantised knot times followed by K x D control values.
  // ControlScaleOffsets holds D scales and then D offsets, and each control value decodes as
  // stored x scale + offset. With a null Controls the method returns after the knots.
  S const *Data = CurveDataOf<S>(Curve);
  torvex_int32 D = GetDaDimension<S>(Curve), K = GetDaKnotCount<S>(Curve);
  auto const *Stored = StoredValues(Data);
  DecodeKnots(Stored, FirstKnot, KnotCount, ScaleFromTrunc(Data->OneOverKnotScaleTrunc), Knots);
  if (!Controls) return;
  torvex_real32 const *Scales = (torvex_real32 const *)Data->ControlScaleOffsets;
  for (torvex_int32 i = 0; i < KnotCount; ++i) {
    auto const *Values = Stored + K + (torvex_int64)(FirstKnot + i) * D;
    for (torvex_int32 c = 0; c < D; ++c)
      Controls[(torvex_int64)i * D + c] = (torvex_real32)Values[c] * Scales[c] + Scales[D + c];
  }
}
// Knots are encoded first, which also fixes Max. Each component then gets its own range over all
// knots before its values are quantised.
template <class S>
void SetAllDaValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                    torvex_real32 const *Knots, torvex_real32 const *Controls) {
  S *Data = CurveDataOf<S>(Curve);
  auto *Stored = StoredValues(Data);
  torvex_uint32 Max = EncodeTruncScaleKnots(Data, KnotCount, Knots);
  torvex_real32 *Scales = (torvex_real32 *)Data->ControlScaleOffsets;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    // Component c's scale sits at index c and its offset at Dimension + c, matching the read in
    // ExtractDaValues.
    ComputeComponentRange(KnotCount, Controls, Dimension, c, Max, &Scales[c], &Scales[Dimension + c]);
    for (torvex_int32 k = 0; k < KnotCount; ++k) {
      torvex_int64 At = (torvex_int64)k * Dimension + c;
      // Control values start after the KnotCount knot times, at stored index KnotCount + k x
      // Dimension + c.
      Stored[KnotCount + At] =
          (stored_value<S>)QuantiseComponent(Controls[At], Scales[c], Scales[Dimension + c], Max);
    }
  }
}
// Plans 2 x Dimension scales and offsets, and (Dimension + 1) x KnotCount stored values for the
// knot times and controls.
template <class S>
void AggrDaData(aggr_allocation *Plan, curve_builder const *Builder, void **DataPointer) {
  torvex_uint64 Owner = AddCurveDataPiece<S>(Plan, DataPointer);
  AddCurveArray(Plan, Owner, offsetof(S, ScaleOffsetCount), offsetof(S, ControlScaleOffsets),
                2 * (torvex_int64)Builder->Dimension, 4);
  AddKnotsControls<S>(Plan, Owner, ((torvex_int64)Builder->Dimension + 1) * Builder->KnotCount);
}
// Copies the knot scale bits, then each array up to the destination's own count.
template <class S>
void CopyDaData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  S *Data = CurveDataOf<S>(Curve);
  S const *Source = CurveDataOf<S>(SourceCurve);
  Data->OneOverKnotScaleTrunc = Source->OneOverKnotScaleTrunc;
  CopyCurveArray(Data->ControlScaleOffsets, Data->ScaleOffsetCount, Source->ControlScaleOffsets,
                 Source->ScaleOffsetCount, 4);
  CopyCurveArray(Data->KnotsControls, Data->KnotControlCount, Source->KnotsControls, Source->KnotControlCount,
                 sizeof(stored_value<S>));
}

// The stored values of every knot permuted, scales and offsets folded.
template <class T>
void SwizzleStoredValues(torvex_int32 KnotCount, torvex_int32 Dimension, T *Values,
                         torvex_int32 const *Swizzle) {
  // Moves stored integers only; SwizzleScalesOffsets changes the matching scales and offsets.
  // Dimension must not exceed 16, the size of the copy.
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    T *Control = Values + (torvex_int64)k * Dimension;
    T Copy[16];
    for (torvex_int32 i = 0; i < Dimension; ++i) Copy[i] = Control[i];
    for (torvex_int32 i = 0; i < Dimension; ++i) Control[i] = Copy[Swizzle[i]];
  }
}
// Folds the new scale and offset into the decode. An old value q x s + o, scaled and offset,
// equals q x (s x Scale) + (o x Scale + Offset), so stored integers need only be permuted. With s
// 0.5, o 1, Scale 2 and Offset 3, the new s is 1 and the new o is 5, and q 4 decodes to 9 both
// ways.
void SwizzleScalesOffsets(torvex_int32 Dimension, torvex_real32 *ControlScales, torvex_real32 *ControlOffsets,
                          torvex_real32 const *Scales, torvex_real32 const *Offsets,
                          torvex_int32 const *Swizzle) {
  torvex_real32 OldScales[16], OldOffsets[16];
  CopyValues(Dimension, ControlScales, OldScales);
  CopyValues(Dimension, ControlOffsets, OldOffsets);
  for (torvex_int32 i = 0; i < Dimension; ++i) {
    ControlScales[i] = OldScales[Swizzle[i]] * Scales[i];
    ControlOffsets[i] = OldOffsets[Swizzle[i]] * Scales[i] + Offsets[i];
  }
}
// Permutes the stored controls that follow the K knot times and folds the scales and offsets. A
// dimension above 16 leaves the curve unchanged.
template <class S>
void SwizzleDa(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales, torvex_real32 const *Offsets,
               torvex_int32 const *Swizzle) {
  S *Data = CurveDataOf<S>(Curve);
  torvex_int32 D = GetDaDimension<S>(Curve), K = GetDaKnotCount<S>(Curve);
  if (D > 16) return;
  SwizzleStoredValues(K, D, StoredValues(Data) + K, Swizzle);
  torvex_real32 *ScaleOffsets = (torvex_real32 *)Data->ControlScaleOffsets;
  SwizzleScalesOffsets(D, ScaleOffsets, ScaleOffsets + D, Scales, Offsets, Swizzle);
}

// D3 and D9I3 quantised: three stored values per knot at control elements
// Positions[0..2] of a control of Dimension values (D3: 0, 1, 2 of 3; D9I3:
// the diagonal 0, 4, 8 of 9).
torvex_int32 const D3Positions[3] = {0, 1, 2};
torvex_int32 const DiagonalPositions[3] = {0, 4, 8};

// Decodes the window's knot times. It then rebuilds each control of Dimension values from three
// stored values placed at the Positions elements, reading from the pointer DecodeWindowKnots
// returns.
template <class S, torvex_int32 Dimension, torvex_int32 const *Positions>
void ExtractTripleValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                         torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *) {
  S const *Data = CurveDataOf<S>(Curve);
  auto const *Stored = DecodeWindowKnots<S, 4>(Curve, FirstKnot, KnotCount,
                                               ScaleFromTrunc(Data->OneOverKnotScaleTrunc), Knots);
  if (!Controls) return;
  for (torvex_int32 i = 0; i < KnotCount; ++i) {
    torvex_real32 *Control = Controls + (torvex_int64)i * Dimension;
    // Elements outside Positions are zero, so a D9I3 control decodes with only elements 0, 4 and 8
    // set.
    for (torvex_int32 e = 0; e < Dimension; ++e) Control[e] = 0.0f;
    auto const *Values = Stored + (torvex_int64)(FirstKnot + i) * 3;
    for (torvex_int32 c = 0; c < 3; ++c)
      Control[Positions[c]] = (torvex_real32)Values[c] * Data->ControlScales[c] + Data->ControlOffsets[c];
  }
}
// The Dimension argument is ignored: the template's Dimension sets the control stride, and
// elements outside Positions are dropped. Each of the three components gets its own scale and
// offset.
template <class S, torvex_int32 Dimension, torvex_int32 const *Positions>
void SetAllTripleValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32,
                        torvex_real32 const *Knots, torvex_real32 const *Controls) {
  S *Data = CurveDataOf<S>(Curve);
  auto *Stored = StoredValues(Data);
  torvex_uint32 Max = EncodeTruncScaleKnots(Data, KnotCount, Knots);
  for (torvex_int32 c = 0; c < 3; ++c) {
    ComputeComponentRange(KnotCount, Controls, Dimension, Positions[c], Max, &Data->ControlScales[c],
                          &Data->ControlOffsets[c]);
    for (torvex_int32 k = 0; k < KnotCount; ++k)
      Stored[KnotCount + (torvex_int64)k * 3 + c] =
          (stored_value<S>)QuantiseComponent(Controls[(torvex_int64)k * Dimension + Positions[c]],
                                             Data->ControlScales[c], Data->ControlOffsets[c], Max);
  }
}
// Permutes the three stored values per knot that follow the K knot times, and folds the three
// scales and offsets.
template <class S>
void SwizzleD3(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales, torvex_real32 const *Offsets,
               torvex_int32 const *Swizzle) {
  S *Data = CurveDataOf<S>(Curve);
  torvex_int32 K = GetStoredKnotCount<S, 4>(Curve);
  SwizzleStoredValues(K, 3, StoredValues(Data) + K, Swizzle);
  SwizzleScalesOffsets(3, Data->ControlScales, Data->ControlOffsets, Scales, Offsets, Swizzle);
}
// The diagonal of nine-element copies: new diagonal k takes copy element
// Swizzle[4k], scaled by Scales[4k] and offset by Offsets[4k].
template <class S>
void SwizzleD9I3(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                 torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  // Spreads the three scales, offsets and stored values onto nine-element copies, so Swizzle can
  // index a full nine-value control. A pick off the diagonal reads scale 0, offset 0 and stored
  // value 0, so that component decodes to Offsets[4c] alone.
  S *Data = CurveDataOf<S>(Curve);
  torvex_int32 K = GetStoredKnotCount<S, 4>(Curve);
  torvex_real32 ScaleCopy[9] = {}, OffsetCopy[9] = {};
  for (torvex_int32 c = 0; c < 3; ++c) {
    ScaleCopy[DiagonalPositions[c]] = Data->ControlScales[c];
    OffsetCopy[DiagonalPositions[c]] = Data->ControlOffsets[c];
  }
  for (torvex_int32 c = 0; c < 3; ++c) {
    torvex_int32 From = Swizzle[4 * c];
    Data->ControlScales[c] = ScaleCopy[From] * Scales[4 * c];
    Data->ControlOffsets[c] = OffsetCopy[From] * Scales[4 * c] + Offsets[4 * c];
  }
  auto *Values = StoredValues(Data) + K;
  for (torvex_int32 k = 0; k < K; ++k) {
    stored_value<S> Copy[9] = {};
    for (torvex_int32 c = 0; c < 3; ++c) Copy[DiagonalPositions[c]] = Values[3 * k + c];
    for (torvex_int32 c = 0; c < 3; ++c) Values[3 * k + c] = Copy[Swizzle[4 * c]];
  }
}

// D9I1 quantised: one stored value per knot, element 0 of each control; the
// control decodes as that value on the diagonal.
template <class S>
void ExtractD9I1Values(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                       torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *) {
  // The one stored value per knot is decoded once and fills elements 0, 4 and 8 (every fourth);
  // the other elements are zero.
  S const *Data = CurveDataOf<S>(Curve);
  auto const *Stored = DecodeWindowKnots<S, 2>(Curve, FirstKnot, KnotCount,
                                               ScaleFromTrunc(Data->OneOverKnotScaleTrunc), Knots);
  if (!Controls) return;
  for (torvex_int32 i = 0; i < KnotCount; ++i) {
    torvex_real32 *Control = Controls + (torvex_int64)i * 9;
    torvex_real32 Value = (torvex_real32)Stored[FirstKnot + i] * Data->ControlScale + Data->ControlOffset;
    for (torvex_int32 e = 0; e < 9; ++e) Control[e] = (e % 4 == 0) ? Value : 0.0f;
  }
}
template <class S>
void SetAllD9I1Values(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32, torvex_real32 const *Knots,
                      torvex_real32 const *Controls) {
  // The range and the quantised values come from element 0 of each nine-value control only.
  // Elements 4 and 8 are never read, because decoding repeats element 0 there.
  S *Data = CurveDataOf<S>(Curve);
  auto *Stored = StoredValues(Data);
  torvex_uint32 Max = EncodeTruncScaleKnots(Data, KnotCount, Knots);
  ComputeComponentRange(KnotCount, Controls, 9, 0, Max, &Data->ControlScale, &Data->ControlOffset);
  for (torvex_int32 k = 0; k < KnotCount; ++k)
    Stored[KnotCount + k] = (stored_value<S>)QuantiseComponent(Controls[(torvex_int64)k * 9],
                                                               Data->ControlScale, Data->ControlOffset, Max);
}
template <class S>
void SwizzleD9I1(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                 torvex_real32 const *Offsets, torvex_int32 const *) {
  // With one value shared by the whole diagonal there is nothing to permute. Only Scales[0] and
  // Offsets[0] fold into the scale and offset, and Swizzle is ignored.
  S *Data = CurveDataOf<S>(Curve);
  Data->ControlScale *= Scales[0];
  Data->ControlOffset = Scales[0] * Data->ControlOffset + Offsets[0];
}

// D3I1: one stored u per knot; the control is u x ControlScales +
// ControlOffsets. The real32 form stores u and the knots as they are.
template <class S>
torvex_real32 StoredKnotScale(S const *Data) {
  // Quantised D3I1 forms rebuild their knot scale from the trunc bits. The real32 form below
  // stores its knot times as they are, so its scale is 1.
  return ScaleFromTrunc(Data->OneOverKnotScaleTrunc);
}
template <>
torvex_real32 StoredKnotScale(torvex_curve_data_D3I1K32fC32f const *) {
  return 1.0f;
}

template <class S>
torvex_int32 FindD3I1Knot(torvex_curve2 const *Curve, torvex_real32 Time) {
  S const *Data = CurveDataOf<S>(Curve);
  return SearchQuantisedKnots(GetStoredKnotCount<S, 2>(Curve), StoredValues(Data), Time,
                              StoredKnotScale(Data));
}
// The real32 form's knots are searched directly by their float bits.
torvex_int32 FindD3I1FloatKnot(torvex_curve2 const *Curve, torvex_real32 Time) {
  torvex_curve_data_D3I1K32fC32f const *Data = CurveDataOf<torvex_curve_data_D3I1K32fC32f>(Curve);
  return SearchKnots(GetStoredKnotCount<torvex_curve_data_D3I1K32fC32f, 2>(Curve), StoredValues(Data), Time);
}
// For the real32 form, overload resolution picks the non-template overload below, which copies the
// knot times. Quantised stored types take this template and decode.
template <class T>
void DecodeD3I1Knots(T const *Stored, torvex_int32 First, torvex_int32 Count, torvex_real32 Scale,
                     torvex_real32 *Knots) {
  DecodeKnots(Stored, First, Count, Scale, Knots);
}
void DecodeD3I1Knots(torvex_real32 const *Stored, torvex_int32 First, torvex_int32 Count, torvex_real32,
                     torvex_real32 *Knots) {
  CopyValues(Count, Stored + First, Knots);
}
template <class S>
void ExtractD3I1Values(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                       torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *) {
  // Controls are rebuilt as U x ControlScales + ControlOffsets, where U is the stored value after
  // the K knot times. In the quantised forms the scales were divided by Max, so an integer U lands
  // on the segment.
  S const *Data = CurveDataOf<S>(Curve);
  torvex_int32 K = GetStoredKnotCount<S, 2>(Curve);
  auto const *Stored = StoredValues(Data);
  DecodeD3I1Knots(Stored, FirstKnot, KnotCount, StoredKnotScale(Data), Knots);
  if (!Controls) return;
  for (torvex_int32 i = 0; i < KnotCount; ++i) {
    torvex_real32 U = (torvex_real32)Stored[K + FirstKnot + i];
    for (torvex_int32 c = 0; c < 3; ++c)
      Controls[(torvex_int64)i * 3 + c] = U * Data->ControlScales[c] + Data->ControlOffsets[c];
  }
}

// u of every control along the fitted segment.
void ProjectOntoSegment(torvex_int32 KnotCount, torvex_real32 const *Controls, torvex_real32 const *Offset,
                        torvex_real32 const *Scale, torvex_real32 *U) {
  // U = (P - Offset) · Scale / |Scale|², so Offset gives 0 and Offset + Scale gives 1. With Offset
  // 0 and Scale (2, 0, 0), the point (1, 5, 0) gives 0.5. The squared length is formed through a
  // double square root and then squared back.
  torvex_real32 Length = (torvex_real32)std::sqrt(
      (torvex_real64)(Scale[0] * Scale[0] + Scale[1] * Scale[1] + Scale[2] * Scale[2]));
  torvex_real32 LengthSquared = Length * Length;
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    torvex_real32 const *P = Controls + (torvex_int64)k * 3;
    torvex_real32 Dot =
        (P[0] - Offset[0]) * Scale[0] + (P[1] - Offset[1]) * Scale[1] + (P[2] - Offset[2]) * Scale[2];
    U[k] = Dot / LengthSquared;
  }
}
void SetAllD3I1FloatValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32,
                           torvex_real32 const *Knots, torvex_real32 const *Controls) {
  // Knot times and U values are stored as real32 without quantisation. U lies in 0 .. 1 for points
  // whose projection falls within the fitted segment.
  torvex_curve_data_D3I1K32fC32f *Data = CurveDataOf<torvex_curve_data_D3I1K32fC32f>(Curve);
  torvex_real32 *Stored = StoredValues(Data);
  CopyValues(KnotCount, Knots, Stored);
  FitLineSegmentToPoints(KnotCount, Controls, Data->ControlOffsets, Data->ControlScales);
  ProjectOntoSegment(KnotCount, Controls, Data->ControlOffsets, Data->ControlScales, Stored + KnotCount);
}
template <class S>
void SetAllD3I1Values(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32, torvex_real32 const *Knots,
                      torvex_real32 const *Controls) {
  S *Data = CurveDataOf<S>(Curve);
  auto *Stored = StoredValues(Data);
  // Each point is projected on its own, and U x Max is rounded into the stored type: with Max 255,
  // U 0.5 gives 127.5, stored as 128.
  torvex_uint32 Max = EncodeTruncScaleKnots(Data, KnotCount, Knots);
  FitLineSegmentToPoints(KnotCount, Controls, Data->ControlOffsets, Data->ControlScales);
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    torvex_real32 U;
    ProjectOntoSegment(1, Controls + (torvex_int64)k * 3, Data->ControlOffsets, Data->ControlScales, &U);
    Stored[KnotCount + k] = (stored_value<S>)RoundQuantised(U * (torvex_real32)Max, Max);
  }
  // The scales are divided only after every projection, because projecting needs the full segment.
  // Afterwards an integer u decodes directly: Scale (2, 0, 0) becomes 2/255 per step, and 128
  // decodes to about 1.004.
  for (torvex_int32 c = 0; c < 3; ++c) Data->ControlScales[c] /= (torvex_real32)Max;
}
template <class S>
void SwizzleD3I1(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                 torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  // The one stored u is shared by all three components, so swizzling only permutes and folds the
  // three scales and offsets.
  S *Data = CurveDataOf<S>(Curve);
  SwizzleScalesOffsets(3, Data->ControlScales, Data->ControlOffsets, Scales, Offsets, Swizzle);
}

// The table ------------------------------------------------------------------

typedef torvex_curve_data_D3Constant32f d3_constant_data;
typedef torvex_curve_data_D4Constant32f d4_constant_data;
typedef torvex_curve_data_DaK16uC16u da16_data;
typedef torvex_curve_data_DaK8uC8u da8_data;
typedef torvex_curve_data_D4nK16uC15u d4n16_data;
typedef torvex_curve_data_D4nK8uC7u d4n8_data;
typedef torvex_curve_data_D3K16uC16u d3_16_data;
typedef torvex_curve_data_D3K8uC8u d3_8_data;
typedef torvex_curve_data_D9I1K16uC16u d9i1_16_data;
typedef torvex_curve_data_D9I3K16uC16u d9i3_16_data;
typedef torvex_curve_data_D9I1K8uC8u d9i1_8_data;
typedef torvex_curve_data_D9I3K8uC8u d9i3_8_data;
typedef torvex_curve_data_D3I1K32fC32f d3i1_32_data;
typedef torvex_curve_data_D3I1K16uC16u d3i1_16_data;
typedef torvex_curve_data_D3I1K8uC8u d3i1_8_data;

}  // namespace

// DATA: one row per format, in file-format order; slots as in
// curve_format_descriptor.
#define TORVEX_CURVE_ROW(Name, Dim, Count, Find, Extract, Set, Aggr, Copy, Swizzle)             \
  {                                                                                             \
    torvex_curve_data_##Name##_type, #Name, Dim, Count, Find, Find, Extract, PreprocessNothing, \
        NoteNoSamples, Set, Aggr, Copy, Swizzle                                                 \
  }
// Every row built by TORVEX_CURVE_ROW puts the knot search in two slots, with PreprocessNothing
// and NoteNoSamples as its hooks. Template arguments are parenthesised so their commas do not
// split macro arguments. Triple rows keep four stored values per knot.
#define TORVEX_TRIPLE_ROW(Name, S, Dim, Positions, Swizzle)                                              \
  TORVEX_CURVE_ROW(Name, (GetFixedDimension<S, Dim>), (GetStoredKnotCount<S, 4>), (FindTruncKnot<S, 4>), \
                   (ExtractTripleValues<S, Dim, Positions>), (SetAllTripleValues<S, Dim, Positions>),    \
                   (AggrFixedData<S, 4>), CopyStoredCurveData<S>, Swizzle<S>)
// D9I1 rows keep two stored values per knot: a knot time and the diagonal value.
#define TORVEX_D9I1_ROW(Name, S)                                                                             \
  TORVEX_CURVE_ROW(Name, (GetFixedDimension<S, 9>), (GetStoredKnotCount<S, 2>), (FindTruncKnot<S, 2>),       \
                   ExtractD9I1Values<S>, SetAllD9I1Values<S>, (AggrFixedData<S, 2>), CopyStoredCurveData<S>, \
                   SwizzleD9I1<S>)
// D3I1 rows differ only in their search and setter, because the real32 form stores its knot times
// unquantised.
#define TORVEX_D3I1_ROW(Name, S, Find, Set)                                                                 \
  TORVEX_CURVE_ROW(Name, (GetFixedDimension<S, 3>), (GetStoredKnotCount<S, 2>), Find, ExtractD3I1Values<S>, \
                   Set, (AggrFixedData<S, 2>), CopyStoredCurveData<S>, SwizzleD3I1<S>)
// Da rows read their dimension and knot count from their array counts instead of fixing them.
#define TORVEX_DA_ROW(Name, S)                                                                    \
  TORVEX_CURVE_ROW(Name, GetDaDimension<S>, GetDaKnotCount<S>, FindDaKnot<S>, ExtractDaValues<S>, \
                   SetAllDaValues<S>, AggrDaData<S>, CopyDaData<S>, SwizzleDa<S>)
// Quaternion rows take their search, decode, encode and swizzle from the quaternion templates,
// with four stored values per knot.
#define TORVEX_D4N_ROW(Name, S)                                                                          \
  TORVEX_CURVE_ROW(Name, (GetFixedDimension<S, 4>), (GetStoredKnotCount<S, 4>), FindQuaternionKnot<S>,   \
                   ExtractQuaternionKnotValues<S>, SetAllQuaternionKnotValues<S>, (AggrFixedData<S, 4>), \
                   CopyStoredCurveData<S>, SwizzleQuaternionCurve<S>)
// Inline constant rows report one knot, answer every search with knot 0, and plan no arrays.
#define TORVEX_INLINE_CONSTANT_ROW(Name, S, Width)                                                  \
  TORVEX_CURVE_ROW(Name, (GetFixedDimension<S, Width>), GetKnotCountOne, FindKnotZero,              \
                   (ExtractInlineConstantValues<S, Width>), (SetAllInlineConstantValues<S, Width>), \
                   AggrInlineData<S>, (CopyInlineConstantData<S, Width>), (SwizzleInlineConstant<S, Width>))

// The header's format byte indexes this table directly, so moving a row changes which operations a
// stored curve gets.
curve_format_descriptor const CurveFormatTable[CurveFormatCount] = {
    TORVEX_CURVE_ROW(DaKeyframes32f, GetKeyframesDimension, GetKeyframesKnotCount, FindKnotZero,
                     ExtractKeyframesValues, SetAllKeyframesValues, AggrKeyframesData, CopyKeyframesData,
                     SwizzleKeyframes),
    TORVEX_CURVE_ROW(DaK32fC32f, GetKnotsDimension, GetKnotsKnotCount, FindKnotsKnot, ExtractKnotsValues,
                     SetAllKnotsValues, AggrKnotsData, CopyKnotsData, SwizzleKnots),
    TORVEX_CURVE_ROW(DaIdentity, GetIdentityDimension, GetIdentityKnotCount, FindKnotZero,
                     ExtractIdentityValues, SetAllIdentityValues, AggrIdentityData, CopyIdentityData,
                     SwizzleNothing),
    TORVEX_CURVE_ROW(DaConstant32f, GetConstantDimension, GetKnotCountOne, FindKnotZero,
                     ExtractConstantValues, SetAllConstantValues, AggrConstantData, CopyConstantData,
                     SwizzleConstant),
    TORVEX_INLINE_CONSTANT_ROW(D3Constant32f, d3_constant_data, 3),
    TORVEX_INLINE_CONSTANT_ROW(D4Constant32f, d4_constant_data, 4),
    TORVEX_DA_ROW(DaK16uC16u, da16_data),
    TORVEX_DA_ROW(DaK8uC8u, da8_data),
    TORVEX_D4N_ROW(D4nK16uC15u, d4n16_data),
    TORVEX_D4N_ROW(D4nK8uC7u, d4n8_data),
    TORVEX_TRIPLE_ROW(D3K16uC16u, d3_16_data, 3, D3Positions, SwizzleD3),
    TORVEX_TRIPLE_ROW(D3K8uC8u, d3_8_data, 3, D3Positions, SwizzleD3),
    TORVEX_D9I1_ROW(D9I1K16uC16u, d9i1_16_data),
    TORVEX_TRIPLE_ROW(D9I3K16uC16u, d9i3_16_data, 9, DiagonalPositions, SwizzleD9I3),
    TORVEX_D9I1_ROW(D9I1K8uC8u, d9i1_8_data),
    TORVEX_TRIPLE_ROW(D9I3K8uC8u, d9i3_8_data, 9, DiagonalPositions, SwizzleD9I3),
    TORVEX_D3I1_ROW(D3I1K32fC32f, d3i1_32_data, FindD3I1FloatKnot, SetAllD3I1FloatValues),
    TORVEX_D3I1_ROW(D3I1K16uC16u, d3i1_16_data, FindD3I1Knot<d3i1_16_data>, SetAllD3I1Values<d3i1_16_data>),
    TORVEX_D3I1_ROW(D3I1K8uC8u, d3i1_8_data, FindD3I1Knot<d3i1_8_data>, SetAllD3I1Values<d3i1_8_data>),
};
#undef TORVEX_CURVE_ROW
#undef TORVEX_TRIPLE_ROW
#undef TORVEX_D9I1_ROW
#undef TORVEX_D3I1_ROW
#undef TORVEX_DA_ROW
#undef TORVEX_D4N_ROW
#undef TORVEX_INLINE_CONSTANT_ROW

// Dispatch -------------------------------------------------------------------

curve_format_descriptor const *GetCurveFormatDescriptor(torvex_curve2 const *Curve) {
  // A null curve or null curve data yields no row.
  if (!Curve || !Curve->CurveData.Object) return nullptr;
  torvex_uint8 Format = ((torvex_curve_data_header const *)Curve->CurveData.Object)->Format;
  // A format byte past the table yields no row, so each dispatch below then does nothing or
  // returns its default.
  return Format < CurveFormatCount ? &CurveFormatTable[Format] : nullptr;
}

torvex_int32 GetDimension(torvex_curve2 const *Curve) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  return Format ? Format->GetDimension(Curve) : 0;
}

torvex_int32 GetKnotCount(torvex_curve2 const *Curve) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  return Format ? Format->GetKnotCount(Curve) : 0;
}

// Returns -1 for an unknown format, the same value SearchKnots gives for no knots.
torvex_int32 FindKnot(torvex_curve2 const *Curve, torvex_real32 Time) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  return Format ? Format->FindKnot(Curve, Time) : -1;
}

// Writes nothing for an unknown format.
void ExtractKnotValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                       torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *IdentityVector) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  if (Format) Format->ExtractKnotValues(Curve, FirstKnot, KnotCount, Knots, Controls, IdentityVector);
}

void NoteSourceSamples(torvex_curve2 *Curve, torvex_int32 SampleCount, torvex_int32 SampleDimension,
                       torvex_real32 const *Samples) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  if (Format) Format->NoteSourceSamples(Curve, SampleCount, SampleDimension, Samples);
}

void SetAllKnotValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                      torvex_real32 const *Knots, torvex_real32 const *Controls) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  if (Format) Format->SetAllKnotValues(Curve, KnotCount, Dimension, Knots, Controls);
}

// Copies only when both curves have the same format. Each row copies up to the destination's own
// array sizes.
void CopyCurveData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  if (Format && GetCurveFormatDescriptor(SourceCurve) == Format) Format->CopyCurveData(Curve, SourceCurve);
}

void ScaleOffsetSwizzle(torvex_curve2 *Curve, torvex_int32 Dimension, torvex_real32 const *Scales,
                        torvex_real32 const *Offsets, torvex_int32 const *Swizzle) {
  curve_format_descriptor const *Format = GetCurveFormatDescriptor(Curve);
  if (Format) Format->ScaleOffsetSwizzle(Curve, Dimension, Scales, Offsets, Swizzle);
}

// Segment fit ----------------------------------------------------------------

namespace {

// a = Cov a, normalised; an axis of length not above 1e-5 becomes 0.
void PowerIterationStep(torvex_real32 const (&Cov)[3][3], torvex_real32 *Axis) {
  // Repeated steps turn the axis toward the eigenvector of Cov with the largest eigenvalue. Once
  // the axis becomes 0 it stays 0, as happens when all points coincide.
  torvex_real32 Next[3];
  for (torvex_int32 r = 0; r < 3; ++r)
    Next[r] = Cov[r][0] * Axis[0] + Cov[r][1] * Axis[1] + Cov[r][2] * Axis[2];
  torvex_real32 Length =
      (torvex_real32)std::sqrt((torvex_real64)(Next[0] * Next[0] + Next[1] * Next[1] + Next[2] * Next[2]));
  for (torvex_int32 r = 0; r < 3; ++r) Axis[r] = Length > 1e-5f ? Next[r] / Length : 0.0f;
}

// Population covariance, divided by Count rather than Count - 1. Count must be positive, which
// FitLineSegmentToPoints checks before calling.
void ComputeMeanAndCovariance(torvex_int32 Count, torvex_real32 const *Points, torvex_real32 *Mean,
                              torvex_real32 (&Cov)[3][3]) {
  Mean[0] = Mean[1] = Mean[2] = 0.0f;
  for (torvex_int32 k = 0; k < Count; ++k)
    for (torvex_int32 c = 0; c < 3; ++c) Mean[c] += Points[(torvex_int64)k * 3 + c];
  for (torvex_int32 c = 0; c < 3; ++c) Mean[c] /= (torvex_real32)Count;
  for (torvex_int32 r = 0; r < 3; ++r)
    for (torvex_int32 c = 0; c < 3; ++c) Cov[r][c] = 0.0f;
  for (torvex_int32 k = 0; k < Count; ++k) {
    torvex_real32 const *P = Points + (torvex_int64)k * 3;
    torvex_real32 d[3] = {P[0] - Mean[0], P[1] - Mean[1], P[2] - Mean[2]};
    for (torvex_int32 r = 0; r < 3; ++r)
      for (torvex_int32 c = 0; c < 3; ++c) Cov[r][c] += d[r] * d[c];
  }
  for (torvex_int32 r = 0; r < 3; ++r)
    for (torvex_int32 c = 0; c < 3; ++c) Cov[r][c] /= (torvex_real32)Count;
}

torvex_real32 Dot3Of(torvex_real32 const *A, torvex_real32 const *B) {
  return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}

}  // namespace

// Finds Offset and Scale so that Offset + u x Scale, for u in 0 .. 1, runs along the points'
// principal axis through their mean, from the smallest projection to the largest. For points
// (0,0,0), (2,0,0), (4,0,0): the mean is (2,0,0), the axis (1,0,0) and the projections 0 .. 4,
// giving Scale (4,0,0) and Offset (0,0,0). The points then project to u 0, 0.5 and 1.
void FitLineSegmentToPoints(torvex_int32 Count, torvex_real32 const *Points, torvex_real32 *Offset,
                            torvex_real32 *Scale) {
  Scale[0] = Scale[1] = Scale[2] = 1.0f;
  // With no points the result is Scale 1, 1, 1 and Offset 0.
  if (Count <= 0) {
    Offset[0] = Offset[1] = Offset[2] = 0.0f;
    return;
  }
  torvex_real32 Mean[3], Cov[3][3];
  ComputeMeanAndCovariance(Count, Points, Mean, Cov);
  // Uses a fixed start of (1, 2, 3) and 25 steps. Power iteration reaches the principal axis only
  // from a start that is not perpendicular to it.
  torvex_real32 Axis[3] = {1.0f, 2.0f, 3.0f};
  for (torvex_int32 i = 0; i < 25; ++i) PowerIterationStep(Cov, Axis);
  torvex_real32 Min = TORVEX_LARGEST_REAL32, Max = -TORVEX_LARGEST_REAL32;
  for (torvex_int32 k = 0; k < Count; ++k) {
    torvex_real32 t = Dot3Of(Axis, Points + (torvex_int64)k * 3);
    if (t < Min) Min = t;
    if (t > Max) Max = t;
  }
  // Equal projections give a degenerate segment, as when every point coincides and the axis has
  // become 0. Offset is then the first point, and Scale stays 1, 1, 1.
  if (Min == Max) {
    for (torvex_int32 c = 0; c < 3; ++c) Offset[c] = Points[c];
    return;
  }
  // Along is how far the mean's projection lies above Min. Moving the mean back by Along along the
  // axis places Offset at the Min end.
  torvex_real32 Along = Dot3Of(Axis, Mean) - Min;
  for (torvex_int32 c = 0; c < 3; ++c) {
    Scale[c] = (Max - Min) * Axis[c];
    Offset[c] = Mean[c] - Along * Axis[c];
  }
}
