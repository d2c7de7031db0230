#ifndef TORVEX_CURVE_COMPRESSION_H
#define TORVEX_CURVE_COMPRESSION_H
// Curve compression turns regularly spaced samples of one track into the
// smallest curve that stays within an error tolerance. It fits a float
// b-spline (DaK32fC32f) first, reduces the result to an identity or constant
// curve when the samples allow, then fits again in each further format the
// caller allows (quantised and reduced formats) and keeps a candidate only
// when it is smaller. With the size-for-error trade a smaller candidate that
// misses the tolerance may still win when the float fit missed it too and
// the candidate's error is not much worse.
//
// Compression holds nothing between calls and shares only constant tables:
// each caller passes its own bspline_solver (torvex_bspline_solver.h), so
// any number of calls may run at once on different solvers. Messages go out
// as ErrorLog with CurveLogOrigin.
#include "torvex_data_model.h"
#include "torvex_types.h"

struct bspline_solver;

#pragma pack(push, 4)
struct compress_curve_parameters {
  torvex_int32 Degree;               // b-spline degree of the fits, 0 to 3
  torvex_int32 TryConstantIdentity;  // bool: test for an identity or constant curve first
  torvex_int32 TradeSizeForError;    // bool: a smaller candidate may miss the tolerance
  torvex_real32 ErrorTolerance;      // largest error per sample: distance, or 1 - dot for quaternions
  torvex_real32 JumpTolerance;       // jump threshold of the fit (with FitJumpKnots)
  torvex_real32 CreaseTolerance;     // crease threshold of the fit (with FitCreaseKnots)
  torvex_data_type_definition const *const *Formats;  // formats to try, in order
  torvex_int32 FormatCount;
  torvex_data_type_definition const *ConstantFormat;  // format of constant results
  torvex_data_type_definition const *IdentityFormat;  // format of identity results
  torvex_real32 const *IdentityVector;               // Dimension values: the track's identity
};
#pragma pack(pop)

// DATA: the candidate format lists the callers choose from. Each begins with
// DaK32fC32f, which compression skips (it is always fitted first); callers
// pass the whole list or only its first entry.
// Vector tracks of dimensions other than 3, 4 and 9; morph curves of
// dimensions other than 3 and 4.
extern torvex_data_type_definition const *const GeneralCurveFormats[3];
// Orientations with 16-bit formats allowed, and without.
extern torvex_data_type_definition const *const OrientationCurveFormats[3];
extern torvex_data_type_definition const *const Orientation8BitCurveFormats[2];
// Scale/shear curves and 9-dimensional vector tracks.
extern torvex_data_type_definition const *const ScaleShearCurveFormats[7];
// Positions, 3-dimensional vector tracks and 3-dimensional morph curves.
extern torvex_data_type_definition const *const PositionCurveFormats[6];
// Normal morph curves.
extern torvex_data_type_definition const *const NormalMorphCurveFormats[3];
// 4-dimensional vector tracks and morph curves that are not quaternions.
extern torvex_data_type_definition const *const Vector4CurveFormats[3];

// Metrics of MeasureConstantAndIdentityError.
enum : torvex_int32 { EuclideanMetric = 0, QuaternionMetric = 1, AbsoluteSumMetric = 2 };

// True unless: Degree outside 0 .. 3; ErrorTolerance negative or not
// finite; with FitJumpKnots a negative or non-finite JumpTolerance; with
// FitCreaseKnots the same of CreaseTolerance; FormatCount negative, or
// positive with a null Formats; a null entry of Formats; an IdentityFormat
// without an IdentityVector. A tolerance of 0 is valid. Logs nothing; a null
// Parameters is false.
bool CheckCompressCurveParameters(compress_curve_parameters const *Parameters, torvex_int32 Flags);

// Writes the largest error of the samples (all SampleCount of them) from
// IdentityVector to *IdentityError and from the first sample to
// *ConstantError. Metric 0: Euclidean distance; 1: |1 - dot| of the two as
// unit quaternions, formed in double (MeasureQuaternionDistance); 2: sum of
// absolute differences; any other: 0. Without an IdentityVector the identity
// error is 1.9140881e38, so an identity test always fails.
void MeasureConstantAndIdentityError(torvex_int32 Dimension, torvex_int32 SampleCount,
                                     torvex_real32 const *Samples, torvex_real32 const *IdentityVector,
                                     torvex_int32 Metric, torvex_real32 *IdentityError,
                                     torvex_real32 *ConstantError);

// Whether every one of SampleCount samples (Dimension values each) equals
// the first bit for bit; true for fewer than two samples.
bool SamplesAllEqualFirst(torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 const *Samples);

// An identity (KnotCount 0) or constant (KnotCount 1: the first of Samples
// at knot 0) curve of Format, Degree and Dimension, one block from EndCurve
// that records the SampleCount samples as its source; null with the
// builder's messages when Format is null or unknown, or memory runs out.
torvex_curve2 *BuildReducedCurve(torvex_data_type_definition const *Format, torvex_int32 Degree,
                                 torvex_int32 Dimension, torvex_int32 KnotCount, torvex_real32 const *Samples,
                                 torvex_int32 SampleCount);

// Compresses SampleCount samples of Dimension values (sample after sample,
// KnotScale the time between two) into one curve block from EndCurve, owned
// by the caller (DeallocateMemory), or null. Flags are the fit flags
// (torvex_bspline_solver.h); FitQuaternionMetric selects the quaternion
// error. Solver must serve SampleCount samples of Dimension values.
//  - No samples, or one: an identity curve when ErrorTolerance exceeds its
//    distance from IdentityVector, else a constant curve holding it;
//    *AchievedTolerance is not written.
//  - Otherwise the float fit; with TryConstantIdentity an identity curve
//    when all samples lie within tolerance of IdentityVector, else a
//    constant one when they lie within tolerance of the first sample (or
//    all equal it bit for bit); else, when the float fit missed the
//    tolerance at a degree above 0, a second float fit with
//    FitCreaseWhereMissed (creases at the turns where samples miss), kept
//    (with that flag and FitStartAtKeptCreases for every further fit: they
//    start from its creases) when it meets the tolerance;
//    then each further format of Formats with the best size so far as its
//    size limit, a candidate replacing the best when it is strictly smaller
//    and either achieved the tolerance or, with TradeSizeForError and a
//    float fit that missed it too, its root error is at most
//    sqrt(first error) x (2 - its size / the float fit's size) and finite.
//    When that refit was kept, Degree is above 1 and at least a quarter of
//    its knots repeat the knot before them (mostly creases: straight
//    pieces), a float degree-1 fit with FitCreaseWhereMissed follows,
//    replacing the best when within the tolerance and smaller; when it is
//    also smaller than the kept refit, each further format is tried once
//    more at degree 1 (from its creases) in the same way.
//    Last, the keyed forms of the samples: degree-1 curves with a knot at
//    every sample and the samples as controls, in DaK32fC32f and in each
//    further format of Formats (each passes through every sample up to the
//    rounding of its format, so each is measured). A best curve that misses
//    the tolerance, or is larger than a keyed form within it, gives way to
//    the smallest keyed form within it; a curve misses the tolerance only
//    where no keyed form meets it. A track whose float fit misses looks for
//    that form first: the refit then has a size limit (where even the
//    smallest format fitted from its creases could no longer beat the keyed
//    form), and stops early where its rounds of creases or its knots at
//    missed turns make no headway (torvex_bspline_solver.h).
// *AchievedTolerance (optional) tells whether the returned curve is within
// ErrorTolerance at every sample. Null results: Dimension outside 1 .. 15,
// a negative SampleCount, null Parameters, Samples (with samples) or
// Solver (with two or more), or failed parameters, with the parameter-check
// message and AchievedTolerance unwritten; a float fit that gives no curve
// (the solver refused the sizes, or no memory), with AchievedTolerance
// false; a builder failure of an identity or constant curve, with the
// builder's messages.
torvex_curve2 *CompressCurve(bspline_solver *Solver, torvex_int32 Flags,
                             compress_curve_parameters const *Parameters, torvex_real32 const *Samples,
                             torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 KnotScale,
                             bool *AchievedTolerance);

#endif
