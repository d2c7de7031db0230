// The D4n curve formats: unit quaternions with the largest component dropped
// and the other three quantised in the ranges of QuaternionScaleOffsetTable.
// Per knot three words (15-bit values) or bytes (7-bit values):
//   0: top bit set when the dropped component is negative; component (d + 1) mod 4
//   1: top bit = bit 1 of d;                               component (d + 2) mod 4
//   2: top bit = bit 0 of d;                               component (d + 3) mod 4
// with d (0 x, 1 y, 2 z, 3 w) the dropped component, which decoding rebuilds
// from the other three. ScaleOffsetTableEntries holds each component's table
// entry in four bits: x in 0-3, y 4-7, z 8-11, w 12-15.
#include <cfloat>
#include <cmath>

#include "torvex_curve_formats_internal.h"

namespace {

constexpr torvex_real64 R = 0.70710678118654752440;  // 1 / sqrt(2)

}  // namespace

// DATA: {Scale, Offset} per entry, each the real32 nearest the expression.
quaternion_scale_offset const QuaternionScaleOffsetTable[16] = {
    {(torvex_real32)(2 * R), (torvex_real32)(-R)},
    {(torvex_real32)R, (torvex_real32)(-R / 2)},
    {(torvex_real32)(R / 2), (torvex_real32)(-3 * R / 4)},
    {(torvex_real32)(R / 2), (torvex_real32)(-R / 4)},
    {(torvex_real32)(R / 2), (torvex_real32)(R / 4)},
    {(torvex_real32)(R / 4), (torvex_real32)(-R / 4)},
    {(torvex_real32)(R / 4), (torvex_real32)(-R / 8)},
    {(torvex_real32)(R / 4), 0.0f},
    {(torvex_real32)(-2 * R), (torvex_real32)R},
    {(torvex_real32)(-R), (torvex_real32)(R / 2)},
    {(torvex_real32)(-R / 2), (torvex_real32)(3 * R / 4)},
    {(torvex_real32)(-R / 2), (torvex_real32)(R / 4)},
    {(torvex_real32)(-R / 2), (torvex_real32)(-R / 4)},
    {(torvex_real32)(-R / 4), (torvex_real32)(R / 4)},
    {(torvex_real32)(-R / 4), (torvex_real32)(R / 8)},
    {(torvex_real32)(-R / 4), -0.0f},
};
torvex_real32 const Quaternion15BitMultiplier = (torvex_real32)(1.0 / 32767.0);
torvex_real32 const Quaternion7BitMultiplier = (torvex_real32)(1.0 / 127.0);

namespace {

// What differs between the 16-bit and the 8-bit form.
template <class T>
struct quaternion_packing;
template <>
struct quaternion_packing<torvex_uint16> {
  static constexpr torvex_uint32 TopBit = 0x8000, ValueMax = 32767, KnotMax = 65535;
  static torvex_real32 Multiplier() { return Quaternion15BitMultiplier; }
};
template <>
struct quaternion_packing<torvex_uint8> {
  static constexpr torvex_uint32 TopBit = 0x80, ValueMax = 127, KnotMax = 255;
  static torvex_real32 Multiplier() { return Quaternion7BitMultiplier; }
};

torvex_int32 GetEntry(torvex_uint16 Entries, torvex_int32 Component) {
  return (Entries >> (4 * Component)) & 15;
}

// One knot's three stored values, unpacked.
struct packed_quaternion {
  torvex_int32 Dropped;     // d
  bool Negative;            // the dropped component's sign
  torvex_uint32 Values[3];  // components (d + 1), (d + 2), (d + 3) mod 4
};

template <class T>
packed_quaternion Unpack(T const *Words) {
  typedef quaternion_packing<T> P;
  packed_quaternion Q;
  Q.Negative = (Words[0] & P::TopBit) != 0;
  Q.Dropped = ((Words[1] & P::TopBit) ? 2 : 0) | ((Words[2] & P::TopBit) ? 1 : 0);
  for (torvex_int32 j = 0; j < 3; ++j) Q.Values[j] = Words[j] & P::ValueMax;
  return Q;
}

template <class T>
void Pack(packed_quaternion const &Q, T *Words) {
  typedef quaternion_packing<T> P;
  Words[0] = (T)(Q.Values[0] | (Q.Negative ? P::TopBit : 0));
  Words[1] = (T)(Q.Values[1] | ((Q.Dropped & 2) ? P::TopBit : 0));
  Words[2] = (T)(Q.Values[2] | ((Q.Dropped & 1) ? P::TopBit : 0));
}

torvex_int32 StoredComponent(torvex_int32 Dropped, torvex_int32 j) { return (Dropped + 1 + j) & 3; }

// sqrt(1 - sum) with the difference floored at 0: stored values of a damaged
// curve may sum above 1, and a NaN would spread through every evaluation.
torvex_real32 RebuildDroppedComponent(torvex_real32 SumOfSquares) {
  torvex_real32 Rest = 1.0f - SumOfSquares;
  if (!(Rest >= FLT_MIN)) Rest = 0.0f;  // negative, denormal or NaN
  return (torvex_real32)std::sqrt((torvex_real64)Rest);
}

template <class T>
void DecodeQuaternion(T const *Words, torvex_uint16 Entries, torvex_real32 *Quaternion) {
  packed_quaternion Q = Unpack(Words);
  torvex_real32 Multiplier = quaternion_packing<T>::Multiplier();
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 j = 0; j < 3; ++j) {
    torvex_int32 c = StoredComponent(Q.Dropped, j);
    quaternion_scale_offset const &Range = QuaternionScaleOffsetTable[GetEntry(Entries, c)];
    torvex_real32 Value = (torvex_real32)Q.Values[j] * Range.Scale * Multiplier + Range.Offset;
    Quaternion[c] = Value;
    Sum += Value * Value;
  }
  torvex_real32 Dropped = RebuildDroppedComponent(Sum);
  Quaternion[Q.Dropped] = Q.Negative ? -Dropped : Dropped;
}

// The unit quaternion of a control (length by a double square root); one of
// length not above 1e-5 becomes (0, 0, 0, 1).
void NormalizeControl(torvex_real32 const *Control, torvex_real32 *Quaternion) {
  torvex_real32 Sum =
      Control[0] * Control[0] + Control[1] * Control[1] + Control[2] * Control[2] + Control[3] * Control[3];
  torvex_real32 Length = (torvex_real32)std::sqrt((torvex_real64)Sum);
  if (!(Length > 1e-5f)) {
    Quaternion[0] = Quaternion[1] = Quaternion[2] = 0.0f;
    Quaternion[3] = 1.0f;
    return;
  }
  for (torvex_int32 c = 0; c < 4; ++c) Quaternion[c] = Control[c] / Length;
}

// The index of the largest absolute component; ties go to the lower index.
torvex_int32 FindDroppedComponent(torvex_real32 const *Quaternion) {
  torvex_int32 Dropped = 0;
  for (torvex_int32 c = 1; c < 4; ++c)
    if (std::fabs(Quaternion[c]) > std::fabs(Quaternion[Dropped])) Dropped = c;
  return Dropped;
}

// The table entry whose range holds [Min, Max]: the first from 7 down to 0;
// entry 0 when none does or the component was dropped at every knot.
torvex_int32 ChooseEntry(torvex_real32 Min, torvex_real32 Max) {
  if (Min == 2.0f && Max == -2.0f) return 0;
  for (torvex_int32 e = 7; e >= 0; --e) {
    quaternion_scale_offset const &Range = QuaternionScaleOffsetTable[e];
    if (Min >= Range.Offset && Range.Offset + Range.Scale >= Max) return e;
  }
  return 0;
}

// Table entries of the four components over KnotCount controls.
torvex_uint16 ChooseEntries(torvex_int32 KnotCount, torvex_real32 const *Controls) {
  torvex_real32 Min[4] = {2.0f, 2.0f, 2.0f, 2.0f}, Max[4] = {-2.0f, -2.0f, -2.0f, -2.0f};
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    torvex_real32 Q[4];
    NormalizeControl(Controls + (torvex_int64)k * 4, Q);
    torvex_int32 Dropped = FindDroppedComponent(Q);
    for (torvex_int32 c = 0; c < 4; ++c) {
      if (c == Dropped) continue;
      if (Q[c] < Min[c]) Min[c] = Q[c];
      if (Q[c] > Max[c]) Max[c] = Q[c];
    }
  }
  torvex_uint16 Entries = 0;
  for (torvex_int32 c = 0; c < 4; ++c)
    Entries = (torvex_uint16)(Entries | ChooseEntry(Min[c], Max[c]) << (4 * c));
  return Entries;
}

template <class T>
void EncodeQuaternion(torvex_real32 const *Control, torvex_uint16 Entries, T *Words) {
  typedef quaternion_packing<T> P;
  torvex_real32 Q[4];
  NormalizeControl(Control, Q);
  packed_quaternion Packed;
  Packed.Dropped = FindDroppedComponent(Q);
  Packed.Negative = Q[Packed.Dropped] < 0.0f;
  for (torvex_int32 j = 0; j < 3; ++j) {
    torvex_int32 c = StoredComponent(Packed.Dropped, j);
    quaternion_scale_offset const &Range = QuaternionScaleOffsetTable[GetEntry(Entries, c)];
    torvex_real32 Divisor = Range.Scale / (torvex_real32)P::ValueMax;
    Packed.Values[j] = RoundQuantised((Q[c] - Range.Offset) / Divisor, P::ValueMax);
  }
  Pack(Packed, Words);
}

// Swizzles one knot's words: new component i is old component Swizzle[i],
// negated when Scales[i] < 0 (the entries carry the negation of stored
// components; the dropped one's sign bit is flipped here).
template <class T>
void SwizzleQuaternion(T *Words, torvex_real32 const *Scales, torvex_int32 const *Swizzle) {
  packed_quaternion Old = Unpack(Words);
  torvex_uint32 Copy[4] = {0, 0, 0, 0};
  for (torvex_int32 j = 0; j < 3; ++j) Copy[StoredComponent(Old.Dropped, j)] = Old.Values[j];
  packed_quaternion New;
  New.Dropped = Old.Dropped;
  for (torvex_int32 i = 3; i >= 0; --i)
    if (Swizzle[i] == Old.Dropped) New.Dropped = i;
  New.Negative = Old.Negative != (Scales[New.Dropped] < 0.0f);
  for (torvex_int32 j = 0; j < 3; ++j) New.Values[j] = Copy[Swizzle[StoredComponent(New.Dropped, j)]];
  Pack(New, Words);
}

}  // namespace

template <class S>
torvex_int32 FindQuaternionKnot(torvex_curve2 const *Curve, torvex_real32 Time) {
  S const *Data = CurveDataOf<S>(Curve);
  return SearchQuantisedKnots(GetStoredKnotCount<S, 4>(Curve), StoredValues(Data), Time,
                              Data->OneOverKnotScale);
}

template <class S>
void ExtractQuaternionKnotValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                                 torvex_real32 *Knots, torvex_real32 *Controls, torvex_real32 const *) {
  S const *Data = CurveDataOf<S>(Curve);
  auto const *Stored = DecodeWindowKnots<S, 4>(Curve, FirstKnot, KnotCount, Data->OneOverKnotScale, Knots);
  if (!Controls) return;
  for (torvex_int32 i = 0; i < KnotCount; ++i)
    DecodeQuaternion(Stored + (torvex_int64)(FirstKnot + i) * 3, Data->ScaleOffsetTableEntries,
                     Controls + (torvex_int64)i * 4);
}

template <class S>
void SetAllQuaternionKnotValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32,
                                torvex_real32 const *Knots, torvex_real32 const *Controls) {
  typedef quaternion_packing<stored_value<S>> P;
  S *Data = CurveDataOf<S>(Curve);
  auto *Stored = StoredValues(Data);
  Data->OneOverKnotScale = ComputeKnotScale(KnotCount, Knots, P::KnotMax);
  QuantiseKnots(KnotCount, Knots, Data->OneOverKnotScale, Stored);
  Data->ScaleOffsetTableEntries = ChooseEntries(KnotCount, Controls);
  for (torvex_int32 k = 0; k < KnotCount; ++k)
    EncodeQuaternion(Controls + (torvex_int64)k * 4, Data->ScaleOffsetTableEntries,
                     Stored + KnotCount + (torvex_int64)k * 3);
}

template <class S>
void SwizzleQuaternionCurve(torvex_curve2 *Curve, torvex_int32, torvex_real32 const *Scales,
                            torvex_real32 const *, torvex_int32 const *Swizzle) {
  S *Data = CurveDataOf<S>(Curve);
  torvex_uint16 Old = Data->ScaleOffsetTableEntries, New = 0;
  for (torvex_int32 i = 0; i < 4; ++i) {
    torvex_int32 Entry = GetEntry(Old, Swizzle[i]) ^ (Scales[i] < 0.0f ? 8 : 0);
    New = (torvex_uint16)(New | Entry << (4 * i));
  }
  Data->ScaleOffsetTableEntries = New;
  torvex_int32 K = GetStoredKnotCount<S, 4>(Curve);
  auto *Stored = StoredValues(Data);
  for (torvex_int32 k = 0; k < K; ++k) SwizzleQuaternion(Stored + K + (torvex_int64)k * 3, Scales, Swizzle);
}

TORVEX_QUATERNION_FORMAT_INSTANCES(, torvex_curve_data_D4nK16uC15u)
TORVEX_QUATERNION_FORMAT_INSTANCES(, torvex_curve_data_D4nK8uC7u)
