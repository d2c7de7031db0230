#ifndef TORVEX_CURVE_FORMATS_INTERNAL_H
#define TORVEX_CURVE_FORMATS_INTERNAL_H
// Pieces the curve format files share: typed access to a curve's data, the
// stored values of KnotsControls, knot quantisation and the quantised knot
// search. Only the curve format files include this.
#include <cstring>
#include <type_traits>

#include "torvex_aggr_allocation.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"

template <class S>
S *CurveDataOf(torvex_curve2 *Curve) {
  return (S *)Curve->CurveData.Object;
}
template <class S>
S const *CurveDataOf(torvex_curve2 const *Curve) {
  return (S const *)Curve->CurveData.Object;
}

// The value type and the largest quantised value of an array element type.
template <class E>
struct stored_element;
template <>
struct stored_element<torvex_real32_element> {
  typedef torvex_real32 type;
};
template <>
struct stored_element<torvex_uint16_element> {
  typedef torvex_uint16 type;
  static constexpr torvex_uint32 Max = 65535;
};
template <>
struct stored_element<torvex_uint8_element> {
  typedef torvex_uint8 type;
  static constexpr torvex_uint32 Max = 255;
};
template <class S>
using knots_controls_element = typename std::remove_pointer<decltype(S::KnotsControls)>::type;
template <class S>
using stored_value = typename stored_element<knots_controls_element<S>>::type;

// KnotsControls as plain values (each element struct is its one value).
template <class S>
stored_value<S> *StoredValues(S *Data) {
  return (stored_value<S> *)Data->KnotsControls;
}
template <class S>
stored_value<S> const *StoredValues(S const *Data) {
  return (stored_value<S> const *)Data->KnotsControls;
}

// Count / PerKnot, or 0 when Count is negative or does not divide.
inline torvex_int32 DivideExactly(torvex_int32 Count, torvex_int32 PerKnot) {
  return (PerKnot > 0 && Count > 0 && Count % PerKnot == 0) ? Count / PerKnot : 0;
}

inline torvex_uint32 Real32Bits(torvex_real32 Value) {
  torvex_uint32 Bits;
  std::memcpy(&Bits, &Value, 4);
  return Bits;
}
inline torvex_real32 Real32FromBits(torvex_uint32 Bits) {
  torvex_real32 Value;
  std::memcpy(&Value, &Bits, 4);
  return Value;
}

// The real32 scale of a stored OneOverKnotScaleTrunc.
inline torvex_real32 ScaleFromTrunc(torvex_uint16 Trunc) {
  return Real32FromBits((torvex_uint32)Trunc << 16);
}
// M / the last of KnotCount knots, as a real32; with no knots, the scale of a
// last knot of 0 (infinity). Reads no knot when KnotCount is 0.
torvex_real32 ComputeKnotScale(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_uint32 Max);
// trunc(Value + 0.5) for Value in [0, Max]; NaN and values below 0 give 0,
// values above Max give Max.
torvex_uint32 RoundQuantised(torvex_real32 Value, torvex_uint32 Max);
// The integer probe of a quantised knot search for Time x Scale.
torvex_uint32 ComputeKnotProbe(torvex_real32 Product);
// The upper-bound search of the probe's low bits (16 or 8) among KnotCount
// stored knots; the result as FindKnot's.
template <class T>
torvex_int32 SearchQuantisedKnots(torvex_int32 KnotCount, T const *Knots, torvex_real32 Time,
                                  torvex_real32 Scale) {
  if (KnotCount == 0) return -1;
  T Probe = (T)ComputeKnotProbe(Time * Scale);
  torvex_int32 Base = 0, Count = KnotCount;
  while (Count > 0) {
    torvex_int32 Half = Count / 2;
    if (!(Probe < Knots[Base + Half])) {
      Base += Half + 1;
      Count -= Half + 1;
    } else {
      Count = Half;
    }
  }
  return Base == KnotCount ? Base - 1 : Base;
}
// Stores round(knot x Scale) for KnotCount knots.
template <class T>
void QuantiseKnots(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_real32 Scale, T *Stored) {
  torvex_uint32 Max = (torvex_uint32)(T)~0u;
  for (torvex_int32 k = 0; k < KnotCount; ++k) Stored[k] = (T)RoundQuantised(Knots[k] * Scale, Max);
}
// Knots[i] = Stored[FirstKnot + i] x (1 / Scale).
template <class T>
void DecodeKnots(T const *Stored, torvex_int32 FirstKnot, torvex_int32 KnotCount, torvex_real32 Scale,
                 torvex_real32 *Knots) {
  if (!Knots) return;
  torvex_real32 Reciprocal = 1.0f / Scale;
  for (torvex_int32 i = 0; i < KnotCount; ++i) Knots[i] = (torvex_real32)Stored[FirstKnot + i] * Reciprocal;
}

// Adds an array of Count elements owned by the piece at Owner; a count
// outside 0..2^31-1 refuses the plan (parameter check).
void AddCurveArray(aggr_allocation *Plan, torvex_uint64 Owner, torvex_uint64 CountMember,
                   torvex_uint64 PointerMember, torvex_int64 Count, torvex_uint64 ElementSize);
// Adds the data structure S and its KnotsControls array of Count elements.
template <class S>
torvex_uint64 AddCurveDataPiece(aggr_allocation *Plan, void **DataPointer) {
  return AggrAllocSizePtr(Plan, sizeof(S), *DataPointer);
}
template <class S>
void AddKnotsControls(aggr_allocation *Plan, torvex_uint64 Owner, torvex_int64 Count) {
  AddCurveArray(Plan, Owner, offsetof(S, KnotControlCount), offsetof(S, KnotsControls), Count,
                sizeof(knots_controls_element<S>));
}
// Copies min(Count, SourceCount) elements of Size bytes.
void CopyCurveArray(void *Destination, torvex_int32 Count, void const *Source, torvex_int32 SourceCount,
                    torvex_uint64 Size);

// The knot count of a format with PerKnot stored values per knot.
template <class S, torvex_int32 PerKnot>
torvex_int32 GetStoredKnotCount(torvex_curve2 const *Curve) {
  return DivideExactly(CurveDataOf<S>(Curve)->KnotControlCount, PerKnot);
}

// Decodes knots FirstKnot .. FirstKnot + KnotCount - 1 of a format with
// PerKnot stored values per knot (Knots may be null) and returns where its
// stored controls begin.
template <class S, torvex_int32 PerKnot>
stored_value<S> const *DecodeWindowKnots(torvex_curve2 const *Curve, torvex_int32 FirstKnot,
                                         torvex_int32 KnotCount, torvex_real32 Scale, torvex_real32 *Knots) {
  stored_value<S> const *Stored = StoredValues(CurveDataOf<S>(Curve));
  DecodeKnots(Stored, FirstKnot, KnotCount, Scale, Knots);
  return Stored + GetStoredKnotCount<S, PerKnot>(Curve);
}

// The D4n operations (torvex_curve_quaternion_format.cpp), for the table.
template <class S>
torvex_int32 FindQuaternionKnot(torvex_curve2 const *Curve, torvex_real32 Time);
template <class S>
void ExtractQuaternionKnotValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                                 torvex_real32 *Knots, torvex_real32 *Controls,
                                 torvex_real32 const *Identity);
template <class S>
void SetAllQuaternionKnotValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                                torvex_real32 const *Knots, torvex_real32 const *Controls);
template <class S>
void SwizzleQuaternionCurve(torvex_curve2 *Curve, torvex_int32 Dimension, torvex_real32 const *Scales,
                            torvex_real32 const *Offsets, torvex_int32 const *Swizzle);
#define TORVEX_QUATERNION_FORMAT_INSTANCES(Extern, S)                                                    \
  Extern template torvex_int32 FindQuaternionKnot<S>(torvex_curve2 const *, torvex_real32);              \
  Extern template void ExtractQuaternionKnotValues<S>(torvex_curve2 const *, torvex_int32, torvex_int32, \
                                                      torvex_real32 *, torvex_real32 *,                  \
                                                      torvex_real32 const *);                            \
  Extern template void SetAllQuaternionKnotValues<S>(torvex_curve2 *, torvex_int32, torvex_int32,        \
                                                     torvex_real32 const *, torvex_real32 const *);      \
  Extern template void SwizzleQuaternionCurve<S>(torvex_curve2 *, torvex_int32, torvex_real32 const *,   \
                                                 torvex_real32 const *, torvex_int32 const *);
TORVEX_QUATERNION_FORMAT_INSTANCES(extern, torvex_curve_data_D4nK16uC15u)
TORVEX_QUATERNION_FORMAT_INSTANCES(extern, torvex_curve_data_D4nK8uC7u)

#endif
