/*
 * Evaluates a curve at a time by picking out identity, constant and keyframed curves first, then
 * handing every other curve to a b-spline path. That path finds t's knot index and fills a window
 * of knots and controls around it with PrepareBSplineBuffers: read in place, decoded into stack
 * buffers, or completed past an end from a neighbouring repetition or by repeating the end.
 * SampleBSpline then weighs the window's controls with basis values through a kernel chosen by
 * degree, dimension and normalisation from constant tables. The knot and control pointers may
 * point into EvaluateWindow's stack buffers, so they are valid only within that call.
 */
#include "torvex_bspline_evaluation.h"

#include <cmath>
#include <cstring>

#include "torvex_bspline_basis.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_math.h"

namespace {

// A knot moved this much later separates two equal last knots.
torvex_real32 const EndKnotNudge = 1e-5f;

// Weights of P[-Degree] .. P[0]; Degree is a constant in every kernel.
template <int Degree>
void Weights(torvex_real32 const *K, torvex_real32 t, torvex_real32 *W) {
  // Degree is a template constant, so each kernel instance calls the basis with a fixed degree.
  ComputeBSplineBasis(Degree, K, t, W);
}

template <int Degree>
void WeightedSum(torvex_real32 const *K, torvex_real32 const *P, torvex_int32 D, torvex_real32 t,
                 torvex_real32 *R) {
  // W[j] is the weight of P[j - Degree]. First points at P[-Degree], so control j of the window
  // starts at First[j * D]; for degree 3 and D = 4 that is P - 12.
  torvex_real32 W[Degree + 1];
  Weights<Degree>(K, t, W);
  torvex_real32 const *First = P - Degree * D;
  for (torvex_int32 c = 0; c < D; ++c) {
    torvex_real32 Sum = W[0] * First[c];
    for (int j = 1; j <= Degree; ++j) Sum += W[j] * First[j * D + c];
    R[c] = Sum;
  }
}

void Copy(torvex_real32 const *P, torvex_int32 D, torvex_real32 *R) {
  std::memcpy(R, P, sizeof(torvex_real32) * (size_t)D);
}

// Scales by (3 - |v|^2) / 2, one Newton step for the reciprocal length, which is exact only near
// unit length. For example |v|^2 = 0.9 gives s = 1.05 and a length of about 0.996 instead of
// 0.949.
void StepTowardsUnitLength3(torvex_real32 *R) {
  torvex_real32 s = (3.0f - (R[0] * R[0] + R[1] * R[1] + R[2] * R[2])) * 0.5f;
  R[0] *= s;
  R[1] *= s;
  R[2] *= s;
}

// The squared length goes through a double square root before the real32 reciprocal. A zero vector
// gives non-finite values.
void Renormalise4(torvex_real32 *R) {
  torvex_real32 r = 1.0f / (torvex_real32)std::sqrt(
                               (torvex_real64)(R[0] * R[0] + R[1] * R[1] + R[2] * R[2] + R[3] * R[3]));
  R[0] *= r;
  R[1] *= r;
  R[2] *= r;
  R[3] *= r;
}

// Degree 0 reads only P[0], the control at the pointer, and uses no knots or t.
template <int Degree, int D>
void PlainKernel(torvex_real32 const *K, torvex_real32 const *P, torvex_real32 t, torvex_real32 *R) {
  if (Degree == 0) {
    Copy(P, D, R);
  } else {
    WeightedSum<Degree>(K, P, D, t, R);
  }
}

template <int Degree>
void Normalised3Kernel(torvex_real32 const *K, torvex_real32 const *P, torvex_real32 t, torvex_real32 *R) {
  WeightedSum<Degree>(K, P, 3, t, R);
  StepTowardsUnitLength3(R);
}

template <int Degree>
void Normalised4Kernel(torvex_real32 const *K, torvex_real32 const *P, torvex_real32 t, torvex_real32 *R) {
  WeightedSum<Degree>(K, P, 4, t, R);
  Renormalise4(R);
}

// The fallback for dimensions with no specialised kernel. Normalisation here is exact, unlike the
// dimension 3 specialised kernel.
template <int Degree>
void GeneralKernel(torvex_real32 const *K, torvex_real32 const *P, torvex_int32 D, bool Normalize,
                   torvex_real32 t, torvex_real32 *R) {
  if (Degree == 0) {
    Copy(P, D, R);
  } else {
    WeightedSum<Degree>(K, P, D, t, R);
  }
  if (Normalize) NormalizeVectorN(R, D);
}

// DATA: specialised kernels by [Normalize][Degree][Dimension < 10]; null
// cells use the general kernel of the degree.
#define TORVEX_PLAIN_ROW(n)                                                                      \
  {nullptr, PlainKernel<n, 1>, PlainKernel<n, 2>, PlainKernel<n, 3>, PlainKernel<n, 4>, nullptr, \
   nullptr, nullptr, nullptr, PlainKernel<n, 9>}
// In the normalised table, degree 0 reuses the plain row, so a degree 0 lookup copies its control
// unnormalised for dimensions 1 to 4 and 9.
#define TORVEX_NORMALISED_ROW(n) \
  {nullptr, nullptr, nullptr, Normalised3Kernel<n>, Normalised4Kernel<n>, nullptr, nullptr, nullptr, nullptr, nullptr}
bspline_kernel *const SpecialisedKernels[2][4][10] = {
    {TORVEX_PLAIN_ROW(0), TORVEX_PLAIN_ROW(1), TORVEX_PLAIN_ROW(2), TORVEX_PLAIN_ROW(3)},
    {TORVEX_PLAIN_ROW(0), TORVEX_NORMALISED_ROW(1), TORVEX_NORMALISED_ROW(2), TORVEX_NORMALISED_ROW(3)}};
#undef TORVEX_PLAIN_ROW
#undef TORVEX_NORMALISED_ROW

bspline_general_kernel *const GeneralKernels[4] = {GeneralKernel<0>, GeneralKernel<1>, GeneralKernel<2>,
                                                   GeneralKernel<3>};

torvex_int32 CurveDegree(torvex_curve2 const *Curve) {
  return ((torvex_curve_data_header const *)Curve->CurveData.Object)->Degree;
}

// For example, degree 3 gives 6 knots: K[i-3] .. K[i+2].
torvex_int32 WindowSize(torvex_int32 Degree) { return Degree == 0 ? 1 : 2 * Degree; }

void CopyIdentity(torvex_int32 Dimension, torvex_real32 const *IdentityVector, torvex_real32 *Result) {
  if (IdentityVector) {
    Copy(IdentityVector, Dimension, Result);
  } else {
    std::memset(Result, 0, sizeof(torvex_real32) * (size_t)Dimension);
  }
}

// Fills slots First-1 down to 0 (Backwards) or First .. Last-1 of the window
// from Neighbour, wrapping through its knots and shifting by Period at
// every wrap.
void FillFromNeighbour(torvex_int32 Dimension, torvex_curve2 const *Neighbour, bool Backwards,
                       torvex_int32 From, torvex_int32 To, torvex_real32 Offset, torvex_real32 Period,
                       torvex_real32 *KnotBuffer, torvex_real32 *ControlBuffer,
                       torvex_real32 const *IdentityVector) {
  // Unless the neighbour has only one knot, its last knot is left out. That knot is the same time
  // as the first knot of the repetition after it, which the wrap supplies with one more Period.
  torvex_int32 Count = GetKnotCount(Neighbour);
  if (Count > 1) --Count;
  // Going backwards starts at the last knot kept, because the current curve's own first knot
  // already fills the slot after From. For example, knots 0, 10, 20 with Offset and Period -20
  // give slots -10, -20, then -30 after the wrap.
  torvex_int32 Index = Backwards ? Count - 1 : 0;
  torvex_real32 Shift = Offset;
  for (torvex_int32 Slot = From; Backwards ? Slot >= To : Slot < To; Slot += Backwards ? -1 : 1) {
    ExtractKnotValues(Neighbour, Index, 1, &KnotBuffer[Slot], &ControlBuffer[Slot * Dimension], IdentityVector);
    KnotBuffer[Slot] += Shift;
    Index += Backwards ? -1 : 1;
    if (Index < 0 || Index >= Count) {
      Index = Backwards ? Count - 1 : 0;
      Shift += Period;
    }
  }
}

// Identity curves pass before the degree and dimension tests, so their headers are not checked
// further.
bool CheckCurveCall(torvex_int32 Dimension, torvex_curve2 const *Curve, torvex_real32 const *Result) {
  if (!Curve || !Curve->CurveData.Object || !Result || Dimension < 1 || Dimension > BSplineMaxDimension)
    return false;
  if (CurveIsIdentity(Curve)) return true;
  if (CurveDegree(Curve) > BSplineMaxDegree) return false;
  // Keyframe data in the DaK32fC32f form has no knots and so no dimension
  // of its own; its keyframe is checked against its controls. Any other
  // curve without knots has no value to give.
  if (GetKnotCount(Curve) == 0) return CurveIsKeyframed(Curve);
  return GetDimension(Curve) == Dimension;
}

// A b-spline with one knot has one control: its value everywhere, looping
// or not, as a constant curve's. A window around it would hold nothing but
// that knot, and the kernels cannot weigh an interval of no length.
bool EvaluateSingleKnot(torvex_int32 Dimension, torvex_curve2 const *Curve, torvex_real32 *Result,
                        torvex_real32 const *IdentityVector) {
  // Only the control is used; the knot is read just because ExtractKnotValues writes both.
  if (GetKnotCount(Curve) != 1) return false;
  torvex_real32 Knot;
  torvex_real32 Control[BSplineMaxDimension];
  ExtractKnotValues(Curve, 0, 1, &Knot, Control, IdentityVector);
  Copy(Control, Dimension, Result);
  return true;
}

// The b-spline part shared by both evaluators.
void EvaluateWindow(torvex_int32 Dimension, bool Normalize, torvex_curve2 const *Previous,
                    torvex_curve2 const *Curve, torvex_curve2 const *Next, torvex_real32 Period,
                    torvex_int32 KnotIndex, torvex_real32 t, torvex_real32 *Result,
                    torvex_real32 const *IdentityVector) {
  // Sized for the largest degree and dimension. The check in CheckCurveCall keeps both within
  // BSplineMaxDegree and BSplineMaxDimension before any call reaches here.
  torvex_real32 KnotBuffer[BSplineWindowKnots];
  torvex_real32 ControlBuffer[BSplineWindowValues];
  torvex_real32 const *Knots;
  torvex_real32 const *Controls;
  if (EvaluateSingleKnot(Dimension, Curve, Result, IdentityVector)) return;
  torvex_int32 const Degree = CurveDegree(Curve);
  bool Completed = PrepareBSplineBuffers(Dimension, Previous, Curve, Next, Period, Period, Period, KnotIndex,
                                         KnotBuffer, ControlBuffer, &Knots, &Controls, IdentityVector);
  // Slots 0 .. Degree are exactly the controls the kernel weighs, P[i-n] .. P[i], so continuity is
  // enforced over those alone.
  if (Completed && Normalize && Dimension == 4) EnsureQuaternionContinuity(Degree + 1, ControlBuffer);
  SampleBSpline(Degree, Dimension, Normalize, Knots, Controls, t, Result);
}

}  // namespace

bool PrepareBSplineBuffers(torvex_int32 Dimension, torvex_curve2 const *Previous,
                           torvex_curve2 const *Curve, torvex_curve2 const *Next,
                           torvex_real32 PreviousPeriod, torvex_real32 NextOffset,
                           torvex_real32 NextPeriod, torvex_int32 KnotIndex,
                           torvex_real32 *KnotBuffer, torvex_real32 *ControlBuffer,
                           torvex_real32 const **KnotPointer, torvex_real32 const **ControlPointer,
                           torvex_real32 const *IdentityVector) {
  torvex_int32 const n = CurveDegree(Curve);
  torvex_int32 const OwnKnots = GetKnotCount(Curve);
  // With Next the last knot stands for Next's first, unless it is the only
  // one: the window always keeps a knot of the curve's own.
  torvex_int32 const K = (Next && OwnKnots > 1) ? OwnKnots - 1 : OwnKnots;
  // s and e bound the window in the curve's own knot indices. For example, degree 3, KnotIndex 5
  // and 10 knots give s = 2 and e = 8, so the window lies inside and no completion is needed.
  torvex_int32 const W = WindowSize(n);
  torvex_int32 const s = KnotIndex - n;
  torvex_int32 const e = s + W;
  *KnotPointer = KnotBuffer + n;
  *ControlPointer = ControlBuffer + n * Dimension;
  if (OwnKnots == 0) {
    // Nothing to read: the window holds the identity value.
    for (torvex_int32 j = 0; j < W; ++j) {
      KnotBuffer[j] = 0.0f;
      CopyIdentity(Dimension, IdentityVector, ControlBuffer + j * Dimension);
    }
    return true;
  }
  if (s >= 0 && e <= K) {
    // In place, the pointers sit at knot and control KnotIndex. That matches slot n of a decoded
    // window, since slot 0 is knot s = KnotIndex - n.
    if (((torvex_curve_data_header const *)Curve->CurveData.Object)->Format == DaK32fC32fFormat) {
      torvex_curve_data_DaK32fC32f const *Data = (torvex_curve_data_DaK32fC32f const *)Curve->CurveData.Object;
      *KnotPointer = (torvex_real32 const *)Data->Knots + KnotIndex;
      *ControlPointer = (torvex_real32 const *)Data->Controls + (size_t)KnotIndex * (size_t)Dimension;
    } else {
      ExtractKnotValues(Curve, s, W, KnotBuffer, ControlBuffer, IdentityVector);
    }
    return false;
  }

  // Pre counts the slots before knot 0, and Count the own knots read. For example, degree 3 at
  // KnotIndex 1 gives s = -2, Pre = 2 and Count = 4 (knots 0 .. 3 into slots 2 .. 5). At KnotIndex
  // 9 of 10 knots, s = 6, Count = 4 and slots 4 and 5 are filled afterwards. Count is zero or
  // negative when the index lies beyond K.
  torvex_int32 const Pre = s < 0 ? -s : 0;
  torvex_int32 const First = s > 0 ? s : 0;
  torvex_int32 const Count = e <= K ? W - Pre : K - First;
  if (Count > 0) {
    ExtractKnotValues(Curve, First, Count, KnotBuffer + Pre, ControlBuffer + Pre * Dimension, IdentityVector);
  }
  // Equal end knots would make the last interval zero length and its basis denominators zero. For
  // example, knots 30, 30 become 30 and about 30.00001.
  if (e > K && Count >= 2 && KnotBuffer[Pre + Count - 2] == KnotBuffer[Pre + Count - 1]) {
    KnotBuffer[Pre + Count - 1] += EndKnotNudge;
  }
  size_t const ControlBytes = sizeof(torvex_real32) * (size_t)Dimension;
  if (Pre > 0) {
    // A neighbour with no knots, or an identity neighbour, cannot be read knot by knot. It gets
    // evenly spaced knots with identity controls instead. Without any neighbour, the first read
    // knot and control are repeated.
    if (Previous && !CurveIsIdentity(Previous) && GetKnotCount(Previous) > 0) {
      FillFromNeighbour(Dimension, Previous, true, Pre - 1, 0, -PreviousPeriod, -PreviousPeriod, KnotBuffer,
                        ControlBuffer, IdentityVector);
    } else {
      for (torvex_int32 j = Pre - 1; j >= 0; --j) {
        if (Previous) {
          KnotBuffer[j] = KnotBuffer[Pre] - (torvex_real32)(Pre - j) * PreviousPeriod;
          CopyIdentity(Dimension, IdentityVector, ControlBuffer + j * Dimension);
        } else {
          KnotBuffer[j] = KnotBuffer[Pre];
          std::memcpy(ControlBuffer + j * Dimension, ControlBuffer + Pre * Dimension, ControlBytes);
        }
      }
    }
  }
  if (e > K) {
    // Have is the first slot still empty. It is clamped so that a zero or negative Count adds
    // nothing.
    torvex_int32 const Have = Pre + (Count > 0 ? Count : 0);
    if (Next && !CurveIsIdentity(Next) && GetKnotCount(Next) > 0) {
      FillFromNeighbour(Dimension, Next, false, Have, W, NextOffset, NextPeriod, KnotBuffer, ControlBuffer,
                        IdentityVector);
    } else {
      // The slots continue from the last knot in the window, or from the
      // curve's last knot when the window took none (an index past its end).
      torvex_real32 LastKnot;
      torvex_real32 LastControl[BSplineMaxDimension];
      if (Have > 0) {
        LastKnot = KnotBuffer[Have - 1];
        std::memcpy(LastControl, ControlBuffer + (Have - 1) * Dimension, ControlBytes);
      } else {
        ExtractKnotValues(Curve, K - 1, 1, &LastKnot, LastControl, IdentityVector);
      }
      for (torvex_int32 j = Have; j < W; ++j) {
        // Knots step forward one NextPeriod per slot from the last knot. For example, a last knot
        // of 30 with a period of 5 gives 35, 40 and so on.
        if (Next) {
          KnotBuffer[j] = LastKnot + (torvex_real32)(j - Have + 1) * NextPeriod;
          CopyIdentity(Dimension, IdentityVector, ControlBuffer + j * Dimension);
        } else {
          KnotBuffer[j] = LastKnot;
          std::memcpy(ControlBuffer + j * Dimension, LastControl, ControlBytes);
        }
      }
    }
  }
  return true;
}

// Dimension 0 and dimensions from 10 up have no table column and return null, which sends
// SampleBSpline to the general kernel.
bspline_kernel *GetSpecialisedBSplineKernel(torvex_int32 Degree, torvex_int32 Dimension, bool Normalize) {
  if (Degree < 0 || Degree > BSplineMaxDegree || Dimension < 0 || Dimension >= 10) return nullptr;
  return SpecialisedKernels[Normalize ? 1 : 0][Degree][Dimension];
}

bspline_general_kernel *GetGeneralBSplineKernel(torvex_int32 Degree) {
  if (Degree < 0 || Degree > BSplineMaxDegree) return nullptr;
  return GeneralKernels[Degree];
}

void SampleBSpline(torvex_int32 Degree, torvex_int32 Dimension, bool Normalize, torvex_real32 const *Knots,
                   torvex_real32 const *Controls, torvex_real32 t, torvex_real32 *Result) {
  CheckParameter(Degree >= 0 && Degree <= BSplineMaxDegree, BSplineLogOrigin, );
  // The degree was checked just above, so indexing GeneralKernels by Degree stays inside its four
  // entries.
  if (bspline_kernel *Kernel = GetSpecialisedBSplineKernel(Degree, Dimension, Normalize)) {
    Kernel(Knots, Controls, t, Result);
  } else {
    GeneralKernels[Degree](Knots, Controls, Dimension, Normalize, t, Result);
  }
}

torvex_real32 NormalizeVectorN(torvex_real32 *Vector, torvex_int32 Count) {
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 i = 0; i < Count; ++i) Sum += Vector[i] * Vector[i];
  torvex_real32 Length = (torvex_real32)std::sqrt((torvex_real64)Sum);
  // A zero vector makes r infinite and every component NaN.
  torvex_real32 r = 1.0f / Length;
  for (torvex_int32 i = 0; i < Count; ++i) Vector[i] *= r;
  return Length;
}

void EvaluateCurveAtTime(curve_sample_context const *Context, torvex_int32 Dimension,
                         torvex_curve2 const *Curve, torvex_real32 *Result,
                         torvex_real32 const *IdentityVector, bool Normalize) {
  CheckParameter(Context && CheckCurveCall(Dimension, Curve, Result), BSplineLogOrigin, );
  if (CurveIsIdentity(Curve)) {
    CopyIdentity(Dimension, IdentityVector, Result);
    return;
  }
  torvex_real32 Knot;
  if (CurveIsConstant(Curve)) {
    ExtractKnotValues(Curve, 0, 1, &Knot, Result, IdentityVector);
    return;
  }
  torvex_curve_data_header const *Header = (torvex_curve_data_header const *)Curve->CurveData.Object;
  torvex_int32 const KnotCount = GetKnotCount(Curve);
  if (Header->Format == DaKeyframes32fFormat ||
      (Header->Format == DaK32fC32fFormat && KnotCount == 0)) {
    // Keyframe data: DaK32fC32f in this form has no knots, so its keyframes
    // are counted by its controls.
    torvex_int32 KeyCount = KnotCount;
    // The control count is divided in 64 bits. For example, 12 controls of dimension 4 give 3
    // keyframes, so KeyframeIndex must be 0 to 2.
    if (Header->Format == DaK32fC32fFormat)
      KeyCount = (torvex_int32)((torvex_int64)((torvex_curve_data_DaK32fC32f const *)Header)->ControlCount / Dimension);
    CheckParameter(Context->KeyframeIndex >= 0 && Context->KeyframeIndex < KeyCount, BSplineLogOrigin, );
    // For DaKeyframes32f the keyframe index is used directly as a knot index.
    if (Header->Format == DaKeyframes32fFormat) {
      ExtractKnotValues(Curve, Context->KeyframeIndex, 1, &Knot, Result, IdentityVector);
    } else {
      Copy((torvex_real32 const *)((torvex_curve_data_DaK32fC32f const *)Header)->Controls +
               (size_t)Context->KeyframeIndex * (size_t)Dimension,
           Dimension, Result);
    }
    return;
  }
  EvaluateBSplineAtTime(Context, Dimension, Curve, Result, IdentityVector, Normalize);
}

void EvaluateBSplineAtTime(curve_sample_context const *Context, torvex_int32 Dimension,
                           torvex_curve2 const *Curve, torvex_real32 *Result,
                           torvex_real32 const *IdentityVector, bool Normalize) {
  torvex_int32 KnotIndex = FindKnot(Curve, Context->Time);
  // When looping, the curve is its own neighbour on either side. EvaluateWindow passes LoopPeriod
  // as PreviousPeriod, NextOffset and NextPeriod, so each wrap shifts knots by one more period.
  EvaluateWindow(Dimension, Normalize, Context->LoopBefore ? Curve : nullptr, Curve,
                 Context->LoopAfter ? Curve : nullptr, Context->LoopPeriod, KnotIndex, Context->Time, Result,
                 IdentityVector);
}

void EvaluateCurveAtKnotIndex(torvex_int32 Dimension, bool Normalize, torvex_curve2 const *Curve,
                              torvex_int32 KnotIndex, torvex_real32 t, torvex_real32 *Result,
                              torvex_real32 const *IdentityVector) {
  // Keyframes have no knots to evaluate between, whatever their degree.
  CheckParameter(CheckCurveCall(Dimension, Curve, Result) && !CurveIsKeyframed(Curve) &&
                     ((torvex_curve_data_header const *)Curve->CurveData.Object)->Format != DaKeyframes32fFormat,
                 BSplineLogOrigin, );
  if (CurveIsIdentity(Curve)) {
    CopyIdentity(Dimension, IdentityVector, Result);
    return;
  }
  if (CurveIsConstant(Curve)) {
    torvex_real32 Knot;
    ExtractKnotValues(Curve, 0, 1, &Knot, Result, IdentityVector);
    return;
  }
  torvex_int32 const KnotCount = GetKnotCount(Curve);
  CheckParameter(KnotCount > 0, BSplineLogOrigin, );
  // Clamping lets a caller pass the knot count itself, which then reads as the last knot.
  if (KnotIndex >= KnotCount) KnotIndex = KnotCount - 1;
  if (KnotIndex < 0) KnotIndex = 0;
  EvaluateWindow(Dimension, Normalize, nullptr, Curve, nullptr, 0.0f, KnotIndex, t, Result, IdentityVector);
}
