#ifndef TORVEX_CURVE_FORMATS_H
#define TORVEX_CURVE_FORMATS_H
// The nineteen curve formats and the operations through which everything
// else reads, writes, copies and transforms curves.
//
// A torvex_curve2 is a b-spline of degree 0..3 over K knots with one control
// of D reals per knot. Its CurveData variant names one format's data type
// (torvex_curve_data_NAME, listed in torvex_curve_formats.def) and points at
// the data, which begins with the header {Format, Degree}. Format is the
// index of the format in CurveFormatTable; code finds a curve's format by
// that byte, never by comparing types, so the order of the table is file
// format. Curves come into being only through the curve builder
// (torvex_curve_builder.h), which sizes them with a format's AggrCurveData
// and fills them with its SetAllKnotValues or CopyCurveData.
//
// The formats, with what they store per knot:
//   0 DaKeyframes32f  no knots; D real32 per key (D = Dimension)
//   1 DaK32fC32f      real32 knot; D real32 (D = ControlCount / KnotCount)
//   2 DaIdentity      nothing: the value is the identity vector the caller
//                     supplies (ZeroVector3, the quaternion (0, 0, 0, 1),
//                     IdentityMatrix3x3); K = 0, D = Dimension
//   3 DaConstant32f   one control of D real32 (D = ControlCount), K = 1
//   4 D3Constant32f   one inline control of 3 real32, K = 1
//   5 D4Constant32f   one inline control of 4 real32, K = 1
//   6 DaK16uC16u      u16 knot; D u16 values, value i = q x scale[i] + offset[i]
//   7 DaK8uC8u        as 6 in bytes
//   8 D4nK16uC15u     u16 knot; unit quaternion as three 15-bit values + the
//                     dropped component's index and sign
//   9 D4nK8uC7u       as 8 with three 7-bit values
//  10 D3K16uC16u      u16 knot; 3 u16 values with 3 scales and offsets
//  11 D3K8uC8u        as 10 in bytes
//  12 D9I1K16uC16u    u16 knot; one u16 value v: the 3x3 matrix v I
//  13 D9I3K16uC16u    u16 knot; 3 u16 values: the diagonal of a 3x3 matrix
//  14 D9I1K8uC8u      as 12 in bytes
//  15 D9I3K8uC8u      as 13 in bytes
//  16 D3I1K32fC32f    real32 knot; one real32 u: the point u x scales + offsets
//  17 D3I1K16uC16u    u16 knot; one u16 u, as 16
//  18 D3I1K8uC8u      as 17 in bytes
// Quantised knots (u16: M = 65535, u8: M = 255) decode as q x (1 / s) in
// real32. s is the knot scale M / last knot: for D4n a full real32
// (OneOverKnotScale); for the others its upper 16 bits are stored
// (OneOverKnotScaleTrunc) and s is that pattern with the lower 16 bits
// zero, used alike for encoding and decoding. A last knot of 0 gives an
// infinite scale (trunc 0x7F80) and every knot decodes to 0.
//
// Nothing here allocates, logs or keeps mutable state: the table, the
// quaternion table and the static data are constant, so any number of
// threads may work on different curves at once. A curve must not be read
// while SetAllKnotValues or ScaleOffsetSwizzle rewrites it.
#include "torvex_data_model.h"
#include "torvex_types.h"

struct aggr_allocation;
struct curve_builder;

// Indices of the formats in CurveFormatTable (the header's Format byte).
enum : torvex_int32 {
  DaKeyframes32fFormat = 0,
  DaK32fC32fFormat = 1,
  DaIdentityFormat = 2,
  DaConstant32fFormat = 3,
  D3Constant32fFormat = 4,
  D4Constant32fFormat = 5,
  DaK16uC16uFormat = 6,
  DaK8uC8uFormat = 7,
  D4nK16uC15uFormat = 8,
  D4nK8uC7uFormat = 9,
  D3K16uC16uFormat = 10,
  D3K8uC8uFormat = 11,
  D9I1K16uC16uFormat = 12,
  D9I3K16uC16uFormat = 13,
  D9I1K8uC8uFormat = 14,
  D9I3K8uC8uFormat = 15,
  D3I1K32fC32fFormat = 16,
  D3I1K16uC16uFormat = 17,
  D3I1K8uC8uFormat = 18,
  CurveFormatCount = 19
};

// The eleven operations of a format, in their table slot order. Every one
// but PreprocessSamples and AggrCurveData takes the curve first; the curve's
// header must name the format whose slot is called. The dispatching
// functions below are the usual way in.
typedef torvex_int32 curve_get_dimension(torvex_curve2 const *Curve);
typedef torvex_int32 curve_get_knot_count(torvex_curve2 const *Curve);
typedef torvex_int32 curve_find_knot(torvex_curve2 const *Curve, torvex_real32 Time);
typedef void curve_extract_knot_values(torvex_curve2 const *Curve, torvex_int32 FirstKnot,
                                       torvex_int32 KnotCount, torvex_real32 *Knots,
                                       torvex_real32 *Controls, torvex_real32 const *IdentityVector);
typedef void curve_preprocess_samples(torvex_int32 Dimension, torvex_int32 SampleCount,
                                      torvex_real32 *Samples);
typedef void curve_note_source_samples(torvex_curve2 *Curve, torvex_int32 SampleCount,
                                       torvex_int32 SampleDimension, torvex_real32 const *Samples);
typedef void curve_set_all_knot_values(torvex_curve2 *Curve, torvex_int32 KnotCount,
                                       torvex_int32 Dimension, torvex_real32 const *Knots,
                                       torvex_real32 const *Controls);
typedef void curve_aggr_data(aggr_allocation *Plan, curve_builder const *Builder, void **DataPointer);
typedef void curve_copy_data(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve);
typedef void curve_scale_offset_swizzle(torvex_curve2 *Curve, torvex_int32 Dimension,
                                        torvex_real32 const *Scales, torvex_real32 const *Offsets,
                                        torvex_int32 const *Swizzle);

struct curve_format_descriptor {
  torvex_data_type_definition const *TypeDefinition;  // torvex_curve_data_NAME_type
  char const *Name;                                   // "DaK32fC32f", ...
  curve_get_dimension *GetDimension;
  curve_get_knot_count *GetKnotCount;
  curve_find_knot *FindKnot;
  curve_find_knot *FindKnotAlternate;  // the same operation as FindKnot; nothing calls it
  curve_extract_knot_values *ExtractKnotValues;
  curve_preprocess_samples *PreprocessSamples;    // empty in every format, still called
  curve_note_source_samples *NoteSourceSamples;   // empty in every format, still called
  curve_set_all_knot_values *SetAllKnotValues;
  curve_aggr_data *AggrCurveData;
  curve_copy_data *CopyCurveData;
  curve_scale_offset_swizzle *ScaleOffsetSwizzle;
};

// DATA: one descriptor per format, indexed by the Format byte.
extern curve_format_descriptor const CurveFormatTable[CurveFormatCount];

// DATA: the ranges of the D4n formats' stored components. A component stored
// as q with table entry e decodes as q x Scale(e) x Multiplier + Offset(e)
// (Multiplier the real32 nearest 1/32767 or 1/127). Entries 8-15 negate
// entries 0-7 (entry 15 has Offset -0.0); entry 0 covers [-r, r], r = 1/sqrt(2),
// every value a kept component of a unit quaternion can take.
struct quaternion_scale_offset {
  torvex_real32 Scale;
  torvex_real32 Offset;
};
extern quaternion_scale_offset const QuaternionScaleOffsetTable[16];
extern torvex_real32 const Quaternion15BitMultiplier;  // 1/32767, bits 0x38000100
extern torvex_real32 const Quaternion7BitMultiplier;   // 1/127, bits 0x3C010204

// The descriptor of Curve's format, or null when Curve or its data is null
// or its Format byte names no format (a damaged curve). The dispatching
// functions below treat such a curve as empty: dimension 0, no knots,
// FindKnot -1, and every other operation does nothing.
curve_format_descriptor const *GetCurveFormatDescriptor(torvex_curve2 const *Curve);

// D, the reals per control. Malformed curves give 0, never a division by
// zero: a DaK32fC32f curve without knots, a count that does not divide by
// the per-knot size. Callers that need the dimension of any curve take 0
// for a curve whose GetKnotCount is 0.
torvex_int32 GetDimension(torvex_curve2 const *Curve);
// K, the knot count (= control count). 0 for DaIdentity; 1 for the constant
// formats; 0 for a DaKeyframes32f curve of Dimension 0 or less and for
// counts that do not divide by the per-knot size.
torvex_int32 GetKnotCount(torvex_curve2 const *Curve);
// The index of the knot that ends the interval holding Time: the first knot
// greater than Time, or K - 1 when none is (a Time equal to a knot finds the
// interval that begins there; a Time before the first knot gives 0). -1 for
// a curve without knots; 0 for DaKeyframes32f, DaIdentity and the constants.
// Real32 knots are compared as bit patterns with Time's sign cleared (knots
// are non-negative; a negative Time behaves like -Time). Quantised knots are
// compared with the probe Time x s truncated towards zero, minus one when
// the product is negative, by its low 16 or 8 bits, so times outside
// [0, last knot] wrap; a NaN product or one outside the int32 range (also
// Time x infinite scale) gives the probe INT32_MIN (low bits 0) on every
// build.
torvex_int32 FindKnot(torvex_curve2 const *Curve, torvex_real32 Time);
// Decodes knots FirstKnot .. FirstKnot + KnotCount - 1 into Knots (KnotCount
// real32) and their controls into Controls (KnotCount x D real32); either
// may be null and is skipped. The window must lie inside the curve; only
// DaK32fC32f checks it and writes nothing for a window outside its knots (its
// keyframe form, controls without knots, has none). D9 formats write all
// nine elements of every control (off-diagonal 0).
// DaKeyframes32f writes no knots. DaIdentity writes Knots[0] = 0 when
// KnotCount is 1 and the D values of IdentityVector once into Controls (the
// only format that reads IdentityVector). The constants write Knots[0] = 0
// and their one control whatever FirstKnot and KnotCount are.
// D4n rebuilds the dropped component as sqrt(1 - (a^2 + b^2 + c^2)) with
// 1 - sum floored at 0 (a damaged curve whose stored values sum above 1
// still decodes to finite values).
void ExtractKnotValues(torvex_curve2 const *Curve, torvex_int32 FirstKnot, torvex_int32 KnotCount,
                       torvex_real32 *Knots, torvex_real32 *Controls,
                       torvex_real32 const *IdentityVector);
// The builder's hook for the samples a curve was fitted to; does nothing.
void NoteSourceSamples(torvex_curve2 *Curve, torvex_int32 SampleCount, torvex_int32 SampleDimension,
                       torvex_real32 const *Samples);
// Encodes KnotCount knots and controls (Dimension real32 each; for the
// formats of fixed dimension, 3, 4 or 9, Dimension must be that) into a curve
// whose arrays AggrCurveData sized for the same KnotCount and Dimension.
// Writes every member but the header. Knots may be null only for
// DaKeyframes32f (which stores none) and DaIdentity; a quantised-knot format
// with KnotCount 0 stores the scale of a last knot of 0. Quantisation:
// knots q = trunc(knot x s + 0.5) (NaN 0, products outside [0, M] clamped);
// Da, D3 and D9 control components get scale (max - min) / M (1.0 when 0)
// and offset min, values clamped to [0, M] (NaN 0); D3I1 fits a segment
// (FitLineSegmentToPoints) and stores each control's position u along it;
// D4n drops the largest component and stores the others in the tightest
// range of QuaternionScaleOffsetTable.
void SetAllKnotValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                      torvex_real32 const *Knots, torvex_real32 const *Controls);
// Copies the non-header members and the array contents of SourceCurve into
// Curve, whose arrays were sized for the same counts. Each array copies the
// destination's count of elements, or the source's when that is smaller
// (the rest stays as it was). Does nothing when the two curves' Format bytes
// differ.
void CopyCurveData(torvex_curve2 *Curve, torvex_curve2 const *SourceCurve);
// Rewrites Curve so that every control value becomes
// v'[i] = v[Swizzle[i]] x Scales[i] + Offsets[i], i < the format's own
// dimension (3 position, 4 orientation, 9 scale/shear in row-major order;
// Dimension is not consulted). Swizzle entries must lie in [0, D). Knots
// stay. Quantised formats permute their stored values and fold Scales and
// Offsets into their scales and offsets; D9I1 uses entry 0 only; D9I3 reads
// Swizzle[0], [4] and [8], which must name diagonal elements (0, 4 or 8);
// D4n changes only signs and order (Offsets and the magnitude of Scales are
// not read). Curves of more than 16 dimensions are left unchanged.
void ScaleOffsetSwizzle(torvex_curve2 *Curve, torvex_int32 Dimension, torvex_real32 const *Scales,
                        torvex_real32 const *Offsets, torvex_int32 const *Swizzle);

// The knot search over real32 knots (DaK32fC32f, D3I1K32fC32f): the upper
// bound of Time among the KnotCount knots, compared as unsigned bit patterns
// with Time's sign bit cleared; K - 1 when every knot is at most Time. -1 for
// KnotCount 0, 0 for a negative KnotCount.
torvex_int32 SearchKnots(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_real32 Time);

// Fits a segment to Count 3D points (Count x 3 real32) by their principal
// axis a (25 power iterations of the covariance from (1, 2, 3); an axis of
// length not above 1e-5 becomes 0): Scale = (max - min) a and Offset =
// mean - ((a . mean) - min) a, so u = 0 and u = 1 are the ends of the points'
// extent along a. When they have no extent, Offset is the first point and
// Scale (1, 1, 1). Count 0 gives Offset 0 and Scale (1, 1, 1).
void FitLineSegmentToPoints(torvex_int32 Count, torvex_real32 const *Points, torvex_real32 *Offset,
                            torvex_real32 *Scale);

#endif
