#ifndef TORVEX_BSPLINE_EVALUATION_H
#define TORVEX_BSPLINE_EVALUATION_H
// Evaluation of a curve of any format at a time. A curve of degree n at t
// uses the knot index i that FindKnot gives (knot i is the first knot
// greater than t, so t lies in [K[i-1], K[i]); the last knot when none is).
// The kernels read the knots K[i-n] .. K[i+n-1] and the controls
// P[i-n] .. P[i] through a knot pointer at K[i] and a control pointer at
// P[i] (D reals each), addressing the others by negative and positive
// offsets; degree 0 reads only P[i].
//
// The evaluation window is W = 2n knots (1 for degree 0) from knot i - n,
// with their controls. A DaK32fC32f curve whose window lies inside it is read
// in place; every other format decodes only the window's knots into the
// caller's buffers (knot pointer at slot n, control pointer at slot n x D).
// A window past either end is completed by repeating the end knot and
// control, or from the neighbouring repetition of a looping curve.
//
// Nothing here allocates or keeps state: any number of evaluations may run
// at once on curves that no one is rewriting. Messages go out with
// BSplineLogOrigin.
#include "torvex_data_model.h"
#include "torvex_types.h"

// The window buffers that serve every curve this system makes (degree 3,
// up to 16 reals per control).
enum : torvex_int32 {
  BSplineMaxDegree = 3,
  BSplineMaxDimension = 16,
  BSplineWindowKnots = 2 * BSplineMaxDegree,
  BSplineWindowValues = 2 * BSplineMaxDegree * BSplineMaxDimension
};

// The time and looping of one evaluation.
struct curve_sample_context {
  torvex_real32 Time;
  torvex_real32 LoopPeriod;    // time shift between neighbouring repetitions of the curve
  torvex_int32 LoopBefore;     // non-zero: the curve repeats before its start
  torvex_int32 LoopAfter;      // non-zero: the curve repeats after its end
  torvex_int32 KeyframeIndex;  // the keyframe taken from keyframed curves
};

// Writes Dimension reals to Result: Curve's value at Context->Time.
// Identity curves give IdentityVector (zeros when it is null), constant
// curves their control, keyframed curves (DaKeyframes32f of any degree, or
// DaK32fC32f with controls and no knots) their keyframe KeyframeIndex, and
// a b-spline with one knot its one control (looping or not), and every
// other curve its b-spline, looping as the context asks. With
// Normalize (orientations) the result is scaled to unit length, and the
// controls of a quaternion window completed from a neighbour are made
// sign-continuous first. Refused with the parameter-check message, Result
// untouched: a null Context, Curve or Result, Dimension outside
// 1 .. BSplineMaxDimension, a curve whose own dimension is not Dimension, a
// degree above 3, a keyframe index outside the curve, a curve without knots
// that is neither an identity curve nor keyframe data.
void EvaluateCurveAtTime(curve_sample_context const *Context, torvex_int32 Dimension,
                         torvex_curve2 const *Curve, torvex_real32 *Result,
                         torvex_real32 const *IdentityVector, bool Normalize);

// The b-spline step of EvaluateCurveAtTime alone, for callers that already
// know Curve is a b-spline with knots (no identity, constant or keyframe
// tests, no checks): the window of FindKnot(Curve, Time), completed from the
// curve itself where the context loops (periods LoopPeriod), quaternion
// controls made sign-continuous when the window was completed and Normalize
// is set, then the kernel of (degree, Dimension). Curve must have Dimension
// and a degree of 0 to 3, and FindKnot must not give -1.
void EvaluateBSplineAtTime(curve_sample_context const *Context, torvex_int32 Dimension,
                           torvex_curve2 const *Curve, torvex_real32 *Result,
                           torvex_real32 const *IdentityVector, bool Normalize);

// As EvaluateCurveAtTime for a caller that already knows t's knot index
// (the fitting solver), without looping. KnotIndex equal to the knot count
// counts as the last knot; other indices outside the curve are clamped to it.
// Keyframe data (CurveIsKeyframed, and DaKeyframes32f of any degree: no
// knots to evaluate between) and curves without knots that are neither
// identity nor constant are refused with the parameter-check message, as
// are the arguments EvaluateCurveAtTime refuses.
void EvaluateCurveAtKnotIndex(torvex_int32 Dimension, bool Normalize, torvex_curve2 const *Curve,
                              torvex_int32 KnotIndex, torvex_real32 t, torvex_real32 *Result,
                              torvex_real32 const *IdentityVector);

// Fills the evaluation window of KnotIndex in Curve (degree n from its
// header, 0 to 3) and sets KnotPointer and ControlPointer to where the
// kernels read: into a DaK32fC32f curve itself when the window lies inside
// it, else slots n and n x Dimension of KnotBuffer (at least 2n knots, 1 for
// degree 0) and ControlBuffer (that many x Dimension reals). Dimension must
// be the curve's own. Previous and Next are the curves before and after
// Curve in time, or null; with Next the last knot of Curve stands for Next's
// first, unless it is Curve's only knot. Every slot of the window is
// written. Returns true when the window reached past an end and was completed:
//  - from Previous's knots (last but one first, backwards, wrapping), each
//    shifted back by PreviousPeriod once more at every wrap; an identity
//    Previous gives knots PreviousPeriod apart and IdentityVector controls;
//    no Previous repeats the first knot and control;
//  - from Next's knots (first onwards, wrapping), shifted by NextOffset and
//    by NextPeriod more at every wrap; an identity Next gives knots
//    NextPeriod apart and IdentityVector controls; no Next repeats the last
//    knot and control (the curve's last knot when the window took none of
//    its knots). When the window reaches past the end and its last two
//    knots from Curve are equal, the last is moved 1e-5 later so the last
//    interval has a length;
//  - a curve without knots gives knots 0 and IdentityVector controls.
// KnotIndex must lie in 0 .. the knot count.
bool PrepareBSplineBuffers(torvex_int32 Dimension, torvex_curve2 const *Previous,
                           torvex_curve2 const *Curve, torvex_curve2 const *Next,
                           torvex_real32 PreviousPeriod, torvex_real32 NextOffset,
                           torvex_real32 NextPeriod, torvex_int32 KnotIndex,
                           torvex_real32 *KnotBuffer, torvex_real32 *ControlBuffer,
                           torvex_real32 const **KnotPointer, torvex_real32 const **ControlPointer,
                           torvex_real32 const *IdentityVector);

// The kernels. A specialised kernel serves one degree and one dimension; a
// general kernel one degree and any dimension. Both read the knot and
// control pointers described above. Nothing guards against equal knots
// around t or a zero-length result to normalise.
typedef void bspline_kernel(torvex_real32 const *Knots, torvex_real32 const *Controls,
                            torvex_real32 t, torvex_real32 *Result);
typedef void bspline_general_kernel(torvex_real32 const *Knots, torvex_real32 const *Controls,
                                    torvex_int32 Dimension, bool Normalize, torvex_real32 t,
                                    torvex_real32 *Result);

// The specialised kernel of (Degree 0..3, Dimension) for plain or normalised
// evaluation, or null where the general kernel serves. Specialised: degree 0
// copies for dimensions 1, 2, 3, 4 and 9 (also when normalising); degrees
// 1 to 3 plain weighted sums for those dimensions; normalised, dimension 3
// takes one step towards unit length (v x (3 - |v|^2) / 2) and dimension 4
// renormalises exactly.
bspline_kernel *GetSpecialisedBSplineKernel(torvex_int32 Degree, torvex_int32 Dimension, bool Normalize);
// The general kernel of Degree (0..3): weighted sum, then NormalizeVectorN
// when Normalize is set.
bspline_general_kernel *GetGeneralBSplineKernel(torvex_int32 Degree);

// Evaluates the b-spline at t from the knot and control pointers with the
// specialised kernel for (Degree, Dimension) when there is one, else the
// general kernel of the degree. A degree outside 0..3 logs the
// parameter-check message and leaves Result untouched.
void SampleBSpline(torvex_int32 Degree, torvex_int32 Dimension, bool Normalize,
                   torvex_real32 const *Knots, torvex_real32 const *Controls, torvex_real32 t,
                   torvex_real32 *Result);

// Scales Count reals to unit length in place (length by a double square
// root, each value times its real32 reciprocal) and returns the former
// length. A zero vector becomes non-finite.
torvex_real32 NormalizeVectorN(torvex_real32 *Vector, torvex_int32 Count);

#endif
