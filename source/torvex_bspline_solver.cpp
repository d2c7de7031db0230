#include "torvex_bspline_solver.h"

#include <cmath>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_bspline_basis.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// Slots reserved before index 0 of the knot and range arrays, and rows of
// zeros around the basis rows and the band matrix.
torvex_int32 const LeadSlots = 4;
torvex_int32 const BandStride = 4;
torvex_int32 const BandPadding = 16;
// A pivot not above this leaves its row unfactored: no sample reaches it.
torvex_real32 const SmallPivot = 1e-5f;

torvex_real32 SquaredDistance(torvex_int32 Dimension, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    torvex_real32 d = A[c] - B[c];
    Sum += d * d;
  }
  return Sum;
}

torvex_real32 MeasureJumpError(bool Quaternion, torvex_int32 Dimension, torvex_real32 const *Previous,
                               torvex_real32 const *Sample, torvex_real32 const *Next) {
  torvex_real32 Before, After;
  if (Quaternion) {
    torvex_real64 const b = MeasureQuaternionDistance(Dimension, Previous, Sample);
    torvex_real64 const a = MeasureQuaternionDistance(Dimension, Sample, Next);
    Before = (torvex_real32)(b * b);
    After = (torvex_real32)(a * a);
  } else {
    Before = SquaredDistance(Dimension, Sample, Previous);
    After = SquaredDistance(Dimension, Next, Sample);
  }
  return Before > After ? Before : After;
}

// How far the track turns at Sample: the squared distance of Next from where
// the step from Previous to Sample would have gone on to (2 Sample -
// Previous), with quaternions the squared quaternion distance of the two
// taken as directions. A turn at an even speed counts as fully as one that
// slows down; a steady motion along a line (or a great circle, up to its
// small bend) counts nothing.
torvex_real32 MeasureCreaseError(bool Quaternion, torvex_int32 Dimension, torvex_real32 const *Previous,
                                 torvex_real32 const *Sample, torvex_real32 const *Next) {
  torvex_real32 Onward[BSplineMaxDimension];
  for (torvex_int32 c = 0; c < Dimension; ++c) Onward[c] = 2.0f * Sample[c] - Previous[c];
  if (Quaternion) {
    torvex_real64 const d = MeasureQuaternionDistance(Dimension, Onward, Next);
    return std::isfinite(d) ? (torvex_real32)(d * d) : 0.0f;
  }
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    torvex_real32 d = Onward[c] - Next[c];
    Sum += d * d;
  }
  return Sum;
}

// Upper bound over non-negative real32 knots by their bit patterns: the
// index of the first knot greater than Value, or the last knot when none is.
torvex_int32 FindInsertPosition(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_real32 Value) {
  torvex_uint32 Probe;
  std::memcpy(&Probe, &Value, sizeof(Probe));
  Probe &= 0x7FFFFFFFu;
  torvex_int32 Base = 0, n = KnotCount;
  while (n > 0) {
    torvex_int32 h = n / 2;
    torvex_uint32 Knot;
    std::memcpy(&Knot, &Knots[Base + h], sizeof(Knot));
    if (!(Probe < Knot)) {
      Base += h + 1;
      n -= h + 1;
    } else {
      n = h;
    }
  }
  return Base == KnotCount ? Base - 1 : Base;
}

void InsertKnots(torvex_real32 *Knots, torvex_int32 *KnotCount, torvex_int32 Position,
                 torvex_int32 Count, torvex_real32 Value) {
  std::memmove(Knots + Position + Count, Knots + Position,
               sizeof(torvex_real32) * (size_t)(*KnotCount - Position));
  for (torvex_int32 i = 0; i < Count; ++i) Knots[Position + i] = Value;
  *KnotCount += Count;
}

void ExtendKnots(torvex_int32 Degree, torvex_int32 KnotCount, torvex_real32 *Knots) {
  for (torvex_int32 i = 0; i < Degree; ++i) {
    Knots[KnotCount + i] = Knots[KnotCount - 1];
    Knots[-1 - i] = -(torvex_real32)(i + 1);
  }
}

// Puts every sample into its half-open knot interval and writes its basis
// row. SampleRanges[k] is the first sample of interval k;
// SampleRanges[KnotCount] is SampleCount.
void AssignSamplesToIntervals(bspline_solver *Solver, torvex_int32 Degree, torvex_int32 KnotCount,
                              torvex_real32 const *Knots, torvex_int32 SampleCount) {
  torvex_int32 j = 0;
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    Solver->SampleRanges[k] = j;
    bool Last = k == KnotCount - 1;
    for (; j < SampleCount && (Last || (torvex_real32)j < Knots[k]); ++j) {
      ComputeBSplineBasis(Degree, Knots + k, (torvex_real32)j, Solver->BasisRows + j * BandStride);
    }
  }
  Solver->SampleRanges[KnotCount] = j;
}

// In the first Degree + 1 intervals the basis functions of the controls
// before control 0 count towards control 0.
void FoldVirtualControls(bspline_solver *Solver, torvex_int32 Degree, torvex_int32 KnotCount) {
  for (torvex_int32 m = 0; m <= Degree && m < KnotCount; ++m) {
    torvex_int32 Control0 = Degree - m;
    for (torvex_int32 j = Solver->SampleRanges[m]; j < Solver->SampleRanges[m + 1]; ++j) {
      torvex_real32 *Row = Solver->BasisRows + j * BandStride;
      for (torvex_int32 x = 1; x <= Control0; ++x) Row[x] += Row[x - 1];
    }
  }
}

// Normal equations in band form: BandMatrix row k, column m is entry
// (k, k + m); the right-hand sides go to Controls. Each entry sums its
// samples in order.
void AssembleNormalEquations(bspline_solver *Solver, torvex_int32 Dimension, torvex_int32 Degree,
                             torvex_int32 KnotCount, torvex_real32 const *Samples) {
  std::memset(Solver->BandMatrix, 0, sizeof(torvex_real32) * (size_t)KnotCount * BandStride);
  std::memset(Solver->Controls, 0, sizeof(torvex_real32) * (size_t)KnotCount * (size_t)Dimension);
  for (torvex_int32 q = 0; q < KnotCount; ++q) {
    for (torvex_int32 j = Solver->SampleRanges[q]; j < Solver->SampleRanges[q + 1]; ++j) {
      torvex_real32 const *Row = Solver->BasisRows + j * BandStride;
      torvex_real32 const *Sample = Samples + (size_t)j * (size_t)Dimension;
      for (torvex_int32 a = 0; a <= Degree; ++a) {
        torvex_int32 Control = q - Degree + a;
        if (Control < 0) continue;
        torvex_real32 *Band = Solver->BandMatrix + Control * BandStride;
        for (torvex_int32 b = a; b <= Degree; ++b) Band[b - a] += Row[a] * Row[b];
        torvex_real32 *Rhs = Solver->Controls + (size_t)Control * (size_t)Dimension;
        for (torvex_int32 c = 0; c < Dimension; ++c) Rhs[c] += Row[a] * Sample[c];
      }
    }
  }
}

// In-place band Cholesky: row k ends holding 1 / U(k, k) and U(k, k + x).
// Rows whose pivot is not above SmallPivot stay as they are. A factored
// row's reciprocal is above SmallPivot for every pivot below 1e10, so the
// solve tells the two apart by the stored value.
void FactorBandCholesky(torvex_real32 *Band, torvex_int32 RowCount, torvex_int32 Width) {
  for (torvex_int32 k = 0; k < RowCount; ++k) {
    torvex_real32 *Row = Band + k * BandStride;
    for (torvex_int32 m = 1; m < Width; ++m) {
      torvex_real32 const *Above = Band + (k - m) * BandStride;
      for (torvex_int32 x = 0; x <= Width - 1 - m; ++x) Row[x] -= Above[m] * Above[m + x];
    }
    torvex_real32 Pivot = Row[0];
    if (Pivot > SmallPivot) {
      torvex_real32 r = 1.0f / (torvex_real32)std::sqrt((torvex_real64)Pivot);
      Row[0] = r;
      for (torvex_int32 x = 1; x < Width; ++x) Row[x] *= r;
    }
  }
}

void SolveBandCholesky(torvex_real32 const *Band, torvex_int32 RowCount, torvex_int32 Width,
                       torvex_int32 Dimension, torvex_real32 *X) {
  for (torvex_int32 k = 0; k < RowCount; ++k) {
    torvex_real32 const *Row = Band + k * BandStride;
    if (!(Row[0] > SmallPivot)) continue;
    torvex_real32 *Xk = X + (size_t)k * (size_t)Dimension;
    torvex_int32 Reach = (Width < k + 1 ? Width : k + 1);
    for (torvex_int32 m = 1; m < Reach; ++m) {
      torvex_real32 U = Band[(k - m) * BandStride + m];
      torvex_real32 const *Xm = X + (size_t)(k - m) * (size_t)Dimension;
      for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] -= U * Xm[c];
    }
    for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] *= Row[0];
  }
  for (torvex_int32 k = RowCount - 1; k >= 0; --k) {
    torvex_real32 const *Row = Band + k * BandStride;
    torvex_real32 *Xk = X + (size_t)k * (size_t)Dimension;
    if (!(Row[0] > SmallPivot)) {
      if (k + 1 < RowCount) std::memcpy(Xk, Xk + Dimension, sizeof(torvex_real32) * (size_t)Dimension);
      continue;
    }
    torvex_int32 Reach = (Width < RowCount - k ? Width : RowCount - k);
    for (torvex_int32 m = 1; m < Reach; ++m) {
      torvex_real32 const *Xm = X + (size_t)(k + m) * (size_t)Dimension;
      for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] -= Row[m] * Xm[c];
    }
    for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] *= Row[0];
  }
}

}  // namespace

namespace {

// Whether another thread asked the fits on Solver to give up.
bool IsSolverStopped(bspline_solver const *Solver) {
  return Solver->Stop && __atomic_load_n(Solver->Stop, __ATOMIC_ACQUIRE) != 0;
}

// Curves in the fit have no identity value of their own.
torvex_real32 const ZeroIdentity[BSplineMaxDimension] = {};

// The dimension a format is made for, 0 when it takes any.
torvex_int32 GetFormatFixedDimension(torvex_int32 FormatIndex) {
  switch (FormatIndex) {
    case D3Constant32fFormat:
    case D3K16uC16uFormat:
    case D3K8uC8uFormat:
    case D3I1K32fC32fFormat:
    case D3I1K16uC16uFormat:
    case D3I1K8uC8uFormat:
      return 3;
    case D4Constant32fFormat:
    case D4nK16uC15uFormat:
    case D4nK8uC7uFormat:
      return 4;
    case D9I1K16uC16uFormat:
    case D9I3K16uC16uFormat:
    case D9I1K8uC8uFormat:
    case D9I3K8uC8uFormat:
      return 9;
    default:
      return 0;
  }
}

torvex_real32 MeasureValueError(torvex_int32 Flags, torvex_int32 Dimension, torvex_real32 const *Value,
                                torvex_real32 const *Sample) {
  torvex_real32 Error;
  if (Flags & FitQuaternionMetric) {
    torvex_real64 const Distance = MeasureQuaternionDistance(Dimension, Value, Sample);
    Error = (torvex_real32)(Distance * Distance);
  } else {
    Error = SquaredDistance(Dimension, Sample, Value);
  }
  return std::isfinite(Error) ? Error : INFINITY;
}

torvex_real32 MeasureSampleError(torvex_int32 Flags, torvex_int32 Dimension, torvex_curve2 const *Curve,
                                 torvex_real32 const *IdentityVector, torvex_int32 KnotIndex, torvex_real32 t,
                                 torvex_real32 const *Sample) {
  bool const Quaternion = (Flags & FitQuaternionMetric) != 0;
  torvex_real32 Value[BSplineMaxDimension];
  for (torvex_int32 c = 0; c < Dimension; ++c) Value[c] = NAN;  // a refused evaluation is a miss
  EvaluateCurveAtKnotIndex(Dimension, Quaternion, Curve, KnotIndex, t, Value, IdentityVector);
  return MeasureValueError(Flags, Dimension, Value, Sample);
}

// A fitted curve with its knots and controls decoded once, so that a pass
// over every sample does not decode the window of each sample again (a
// quantised curve decodes a window per evaluation). A sample whose window
// lies inside the knots evaluates from the decoded values exactly as the
// curve's evaluator would from the window it decodes; the others, and
// curves without a window (identity, constant, keyframes, one knot), go to
// the evaluator itself.
struct decoded_curve {
  torvex_curve2 const *Curve;
  torvex_int32 KnotCount;
  torvex_int32 Degree;
  bool Windowed;                  // false: every sample goes to the evaluator
  torvex_real32 const *Knots;     // KnotCount knots
  torvex_real32 const *Controls;  // KnotCount controls
};

void DecodeFittedCurve(bspline_solver *Solver, torvex_curve2 const *Curve, decoded_curve *Decoded) {
  torvex_curve_data_header const *Header = (torvex_curve_data_header const *)Curve->CurveData.Object;
  Decoded->Curve = Curve;
  Decoded->KnotCount = GetKnotCount(Curve);
  Decoded->Degree = Header->Degree;
  Decoded->Windowed = Decoded->KnotCount >= 2 && Decoded->KnotCount <= Solver->MaxKnotCount &&
                      Header->Format != DaKeyframes32fFormat && !CurveIsIdentity(Curve) && !CurveIsConstant(Curve) &&
                      !CurveIsKeyframed(Curve) && Decoded->Degree <= BSplineSolverMaxDegree;
  if (!Decoded->Windowed) return;
  if (Header->Format == DaK32fC32fFormat) {
    torvex_curve_data_DaK32fC32f const *Data = (torvex_curve_data_DaK32fC32f const *)Curve->CurveData.Object;
    Decoded->Knots = (torvex_real32 const *)Data->Knots;
    Decoded->Controls = (torvex_real32 const *)Data->Controls;
    return;
  }
  ExtractKnotValues(Curve, 0, Decoded->KnotCount, Solver->DecodedKnots, Solver->DecodedControls, ZeroIdentity);
  Decoded->Knots = Solver->DecodedKnots;
  Decoded->Controls = Solver->DecodedControls;
}

// MeasureSampleError of a decoded curve (no identity vector: fitted curves
// have none).
torvex_real32 MeasureDecodedSampleError(torvex_int32 Flags, torvex_int32 Dimension, decoded_curve const &Decoded,
                                        torvex_int32 KnotIndex, torvex_real32 t, torvex_real32 const *Sample) {
  torvex_int32 const Index = KnotIndex < 0 ? 0 : (KnotIndex >= Decoded.KnotCount ? Decoded.KnotCount - 1 : KnotIndex);
  torvex_int32 const First = Index - Decoded.Degree;
  torvex_int32 const Window = Decoded.Degree == 0 ? 1 : 2 * Decoded.Degree;
  if (!Decoded.Windowed || First < 0 || First + Window > Decoded.KnotCount) {
    return MeasureSampleError(Flags, Dimension, Decoded.Curve, ZeroIdentity, KnotIndex, t, Sample);
  }
  torvex_real32 Value[BSplineMaxDimension];
  SampleBSpline(Decoded.Degree, Dimension, (Flags & FitQuaternionMetric) != 0, Decoded.Knots + Index,
                Decoded.Controls + (size_t)Index * (size_t)Dimension, t, Value);
  return MeasureValueError(Flags, Dimension, Value, Sample);
}

bool IsWithin(torvex_real32 SquaredError, torvex_real32 Tolerance) {
  return SquaredError <= Tolerance * Tolerance;  // false for NaN
}

void PinEndControls(bspline_solver *Solver, torvex_int32 Flags, torvex_int32 Dimension, torvex_int32 KnotCount,
                    torvex_int32 SampleCount, torvex_real32 const *Samples) {
  if (!(Flags & FitPinEndControls)) return;
  size_t const Bytes = sizeof(torvex_real32) * (size_t)Dimension;
  std::memcpy(Solver->Controls, Samples, Bytes);
  std::memcpy(Solver->Controls + (size_t)(KnotCount - 1) * (size_t)Dimension,
              Samples + (size_t)(SampleCount - 1) * (size_t)Dimension, Bytes);
}

// A track whose values lie far from the origin against their spread loses
// its motion in real32 normal equations: their right-hand sides and the
// elimination round at the scale of the values, so the controls carry an
// error that grows with the distance from the origin, and a bone 10^4 units
// out misses a 0.01 tolerance that the same motion at the origin meets. Such
// a track is solved about the middle of its range. With the middle further
// out than FarFromOrigin half ranges, every sample lies within a factor of
// two of it, so each sample less the middle is exact in real32: the fit sees
// the same motion, only at the origin. Tracks closer in (most of the motion
// is motion, not offset) are solved as they are.
torvex_real32 const FarFromOrigin = 4.0f;

// Writes the middle of every component's range to Centre and the samples
// less it to Centred, and returns true, when some component's middle lies
// further from the origin than FarFromOrigin times the largest half range
// (or than 1 for a track that does not move); else false.
bool CentreFarSamples(torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 const *Samples,
                      torvex_real32 *Centre, torvex_real32 *Centred) {
  torvex_real32 Spread = 0.0f, Offset = 0.0f;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    torvex_real32 Low = Samples[c], High = Samples[c];
    for (torvex_int32 i = 1; i < SampleCount; ++i) {
      torvex_real32 const v = Samples[(size_t)i * (size_t)Dimension + (size_t)c];
      Low = v < Low ? v : Low;
      High = v > High ? v : High;
    }
    Centre[c] = Low * 0.5f + High * 0.5f;
    Spread = std::fmax(Spread, High * 0.5f - Low * 0.5f);
    Offset = std::fmax(Offset, std::fabs(Centre[c]));
  }
  if (!(Offset > FarFromOrigin * std::fmax(Spread, 1.0f))) return false;
  for (size_t v = 0; v < (size_t)SampleCount * (size_t)Dimension; ++v) Centred[v] = Samples[v] - Centre[v % (size_t)Dimension];
  return true;
}

// What every curve of one fit shares.
struct fit_context {
  bspline_solver *Solver;
  torvex_int32 Flags;
  torvex_int32 Degree;
  torvex_int32 Dimension;
  torvex_int32 SampleCount;
  torvex_real32 const *Samples;   // the caller's
  torvex_real32 const *Working;   // the working copy: the samples as the format prepares them
  torvex_data_type_definition const *Format;
  torvex_real32 const *Solved;    // the samples the controls are solved for: Working less Centre
  torvex_real32 const *Centre;    // Dimension values added back to every solved control; null for none
};

// Builds a curve in Format from Knots and the solver's controls; *Size
// (optional) receives its size. Null when the builder fails.
torvex_curve2 *BuildFittedCurve(fit_context const &Fit, torvex_data_type_definition const *Format,
                                torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_int32 *Size) {
  curve_builder *Builder = BeginCurve(Format, Fit.Degree, Fit.Dimension, KnotCount);
  if (!Builder) return nullptr;
  Builder->Knots = Knots;
  Builder->Controls = Fit.Solver->Controls;
  Builder->SampleCount = Fit.SampleCount;
  Builder->SampleDimension = Fit.Dimension;
  Builder->TransformedSamples = Fit.Working;
  Builder->InputSamples = Fit.Samples;
  if (Size) *Size = GetResultingCurveSize(Builder);
  return EndCurve(Builder);
}

// Solves the controls of the working samples for Knots into
// Solver->Controls. A b-spline's basis sums to one at every t, so the
// controls of samples less a centre, plus that centre, are the controls of
// the samples themselves.
void SolveFitControls(fit_context const &Fit, torvex_int32 KnotCount, torvex_real32 *Knots) {
  bspline_solver *Solver = Fit.Solver;
  SolveControlsForKnots(Solver, Fit.Dimension, Fit.Degree, KnotCount, Knots, Fit.SampleCount, Fit.Solved);
  if (Fit.Centre) {
    for (torvex_int32 k = 0; k < KnotCount; ++k) {
      torvex_real32 *Control = Solver->Controls + (size_t)k * (size_t)Fit.Dimension;
      for (torvex_int32 c = 0; c < Fit.Dimension; ++c) Control[c] += Fit.Centre[c];
    }
  }
  PinEndControls(Solver, Fit.Flags, Fit.Dimension, KnotCount, Fit.SampleCount, Fit.Working);
}

// Solves the controls for Knots and builds a curve of Format from them.
torvex_curve2 *SolveAndBuild(fit_context const &Fit, torvex_data_type_definition const *Format,
                             torvex_int32 KnotCount, torvex_real32 *Knots, torvex_int32 *Size) {
  SolveFitControls(Fit, KnotCount, Knots);
  return BuildFittedCurve(Fit, Format, KnotCount, Knots, Size);
}

// Writes into NewKnots the knots of Curve (in sample units) with the middle
// of every interval whose worst sample misses ErrorTolerance inserted, and
// returns whether one was. Samples are put into intervals by the curve's own
// FindKnot, all of them from the first to the last. A sample that misses in
// an interval that may not be split (too short, or no room left below
// MaxKnotCount) sets *Missed. *Repeats receives the number of knots of
// Curve equal to the knot before them.
bool InsertKnotsForError(fit_context const &Fit, torvex_curve2 const *Curve, torvex_real32 ErrorTolerance,
                         torvex_int32 *KnotCount, torvex_real32 *NewKnots, bool *Missed, torvex_int32 *Repeats) {
  *Missed = false;
  torvex_int32 const Count = GetKnotCount(Curve);
  torvex_real32 *Knots = Fit.Solver->KnotsA == NewKnots ? Fit.Solver->KnotsB : Fit.Solver->KnotsA;
  ExtractKnotValues(Curve, 0, Count, Knots, nullptr, ZeroIdentity);
  *Repeats = 0;
  for (torvex_int32 k = 1; k < Count; ++k) *Repeats += Knots[k] == Knots[k - 1];
  torvex_real32 const Floor = ErrorTolerance * ErrorTolerance;
  torvex_real32 Worst = Floor;
  torvex_int32 Copied = 0, Written = 0, Pending = -1;
  bool Inserted = false;
  auto CopyKnotsBefore = [&](torvex_int32 End) {
    for (; Copied < End; ++Copied) {
      if (Pending >= 0) {
        NewKnots[Written++] = (Knots[Pending - 1] + Knots[Pending]) * 0.5f;
        Pending = -1;
        Inserted = true;
        Worst = Floor;
      }
      NewKnots[Written++] = Knots[Copied];
    }
  };
  decoded_curve Decoded;
  DecodeFittedCurve(Fit.Solver, Curve, &Decoded);
  for (torvex_int32 i = 0; i < Fit.SampleCount; ++i) {
    torvex_real32 const t = (torvex_real32)i;
    torvex_int32 const k = FindKnot(Curve, t);
    if (k < 1) continue;
    CopyKnotsBefore(k);
    torvex_real32 const Error = MeasureDecodedSampleError(Fit.Flags, Fit.Dimension, Decoded, k, t,
                                                          Fit.Samples + (size_t)i * (size_t)Fit.Dimension);
    if (!(Error > Worst)) continue;
    // Next to a knot group and in the first interval the pieces are stiffer,
    // so such intervals wait for 6 samples; a fit with creases at turns
    // splits them as any other, or samples beside a crease could never be met.
    bool const Stiff = !(Fit.Flags & FitCreaseWhereMissed) && (k < 2 || Knots[k - 2] == Knots[k - 1]);
    torvex_real32 const MinimumLength = Stiff ? 6.0f : 3.0f;
    bool const Splittable = Knots[k] - Knots[k - 1] >= MinimumLength;
    bool const Room = (Count - Copied) + Written < Fit.Solver->MaxKnotCount;
    if (Splittable && Room) {
      Worst = Error;
      Pending = k;
    } else {
      *Missed = true;
    }
  }
  CopyKnotsBefore(Count);  // also emits a pending midpoint: its interval ends at a knot
  *KnotCount = Written;
  return Inserted;
}

// Tries to remove every knot but the first (the first two with
// FitExtraStartKnots) and the last, keeping each removal whose curve stays
// within Tolerance at every sample. Returns the last kept curve, or null;
// either way Solver->KnotsA holds the final knots and Solver->Controls their
// controls.
torvex_curve2 *RemoveKnotsWithinTolerance(fit_context const &Fit, torvex_curve2 const *Curve,
                                          torvex_real32 Tolerance) {
  bspline_solver *Solver = Fit.Solver;
  torvex_int32 KnotCount = GetKnotCount(Curve);
  ExtractKnotValues(Curve, 0, KnotCount, Solver->KnotsA, nullptr, ZeroIdentity);
  torvex_curve2 *Kept = nullptr;
  for (torvex_int32 i = (Fit.Flags & FitExtraStartKnots) ? 2 : 1; i < KnotCount - 1 && KnotCount >= 4;) {
    if (IsSolverStopped(Solver)) break;
    std::memcpy(Solver->KnotsB, Solver->KnotsA, sizeof(torvex_real32) * (size_t)i);
    std::memcpy(Solver->KnotsB + i, Solver->KnotsA + i + 1, sizeof(torvex_real32) * (size_t)(KnotCount - 1 - i));
    torvex_curve2 *Candidate = SolveAndBuild(Fit, Curve->CurveData.Type, KnotCount - 1, Solver->KnotsB, nullptr);
    curve_fit_error Error;
    if (Candidate) {
      MeasureCurveError(Fit.Flags, Fit.Dimension, (torvex_real32)(Fit.SampleCount - 1), Candidate,
                        Fit.SampleCount, Fit.Samples, ZeroIdentity, &Error);
    }
    if (!Candidate || !IsWithin(Error.MaxSquaredError, Tolerance)) {
      TorvexDeallocate(Candidate);
      ++i;
      continue;
    }
    TorvexDeallocate(Kept);
    Kept = Candidate;
    torvex_real32 *Swap = Solver->KnotsA;
    Solver->KnotsA = Solver->KnotsB;
    Solver->KnotsB = Swap;
    --KnotCount;
  }
  SolveFitControls(Fit, KnotCount, Solver->KnotsA);
  return Kept;
}

// The share of the tolerance a fit with knots at turns aims for.
torvex_real32 const CreaseFitAim = 0.9f;

// Rounds of creases at the turns where samples miss, each a fit of its own.
torvex_int32 const MaxCreaseRounds = 8;

// A round of creases that leaves more than a quarter of the samples, and
// more than 95 percent of those that missed before it, still missing makes
// little headway; a fit with a size limit (its caller has a smaller answer
// of last resort) gives up after two such rounds in a row. Samples that
// jitter beyond the tolerance at every frame (motion capture at strict
// tolerances) get a crease at nearly every sample, round by round, until
// the fit is larger than the samples themselves. A few samples that miss
// round after round are left to the rounds that remain.
torvex_int32 const SlowRoundPercent = 95;
torvex_int32 const MaxSlowRounds = 2;

// Knots added at missed turns that leave as many samples missing as before,
// pass after pass, do not converge either (in a format that quantises knots
// a knot may be stored off its sample, and every pass puts another there):
// a fit with a size limit gives up after this many such passes in a row.
torvex_int32 const MaxStalledPasses = 4;

// Whether a round that left Missed of SampleCount samples missing, Before
// of them before it, made little headway.
bool IsSlowRound(torvex_int32 SampleCount, torvex_int32 Before, torvex_int32 Missed) {
  return (torvex_int64)Missed * 4 > (torvex_int64)SampleCount &&
         (torvex_int64)Missed * 100 > (torvex_int64)Before * SlowRoundPercent;
}

// How many of the knots (in order) equal Value. A format that quantises
// knots may store a knot put at a sample a little off it; such a knot does
// not count, and the next round puts another there, until the fit's size
// limit ends it.
torvex_int32 CountKnotsAt(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_real32 Value) {
  torvex_int32 End = FindInsertPosition(KnotCount, Knots, Value);
  if (End == KnotCount - 1 && !(Knots[End] > Value)) ++End;  // no knot is greater
  torvex_int32 Count = 0;
  while (End - Count > 0 && Knots[End - Count - 1] == Value) ++Count;
  return Count;
}

// The most knots a crease holds: Degree of them leave the curve only
// continuous there, free to turn.
torvex_int32 GetCreaseMultiplicity(torvex_int32 Degree) { return Degree > 1 ? Degree : 1; }

// Where refinement can split no further and samples still miss, the track
// turns (or jumps) within less than the reach of the curve's pieces. For
// every missed sample the neighbour among the sample and the two beside it
// where the track turns most (by MeasureCreaseError) gets one more knot at
// its own time, up to a crease; the following passes refine around it as
// usual. Knots go only where samples miss, so a track that turns sharply at
// a few frames gets knots at those frames and nowhere else. Knots holds the
// knots of Curve (in sample units) and receives the new ones. Returns whether
// a knot was added; *MissedCount receives the number of samples that miss.
bool AddKnotsAtMissedTurns(fit_context const &Fit, torvex_curve2 const *Curve, torvex_real32 ErrorTolerance,
                           torvex_real32 *Knots, torvex_int32 *KnotCount, torvex_int32 *MissedCount) {
  bool const Quaternion = (Fit.Flags & FitQuaternionMetric) != 0;
  torvex_int32 const Crease = GetCreaseMultiplicity(Fit.Degree);
  torvex_real32 const Floor = ErrorTolerance * ErrorTolerance;
  torvex_int32 const Dimension = Fit.Dimension;
  torvex_int32 Added = 0, LastTurn = -1;
  decoded_curve Decoded;
  DecodeFittedCurve(Fit.Solver, Curve, &Decoded);
  *MissedCount = 0;
  for (torvex_int32 i = 1; i < Fit.SampleCount; ++i) {
    torvex_real32 const t = (torvex_real32)i;
    torvex_real32 const Error = MeasureDecodedSampleError(Fit.Flags, Dimension, Decoded, FindKnot(Curve, t), t,
                                                          Fit.Samples + (size_t)i * (size_t)Dimension);
    if (!(Error > Floor)) continue;
    ++*MissedCount;
    if (*KnotCount >= Fit.Solver->MaxKnotCount) continue;
    if (Fit.Degree == 0) {
      // Steps: a knot half-way to the sample before, else to the one after,
      // so that no sample lies on a step.
      torvex_real32 const Steps[2] = {t - 0.5f, t + 0.5f};
      for (torvex_real32 Step : Steps) {
        if (Step >= (torvex_real32)(Fit.SampleCount - 1) || CountKnotsAt(*KnotCount, Knots, Step) > 0) continue;
        InsertKnots(Knots, KnotCount, FindInsertPosition(*KnotCount, Knots, Step), 1, Step);
        ++Added;
        break;
      }
      continue;
    }
    torvex_int32 Turn = -1;
    torvex_real32 Sharpest = -1.0f;
    for (torvex_int32 j = i - 1; j <= i + 1; ++j) {
      if (j < 1 || j + 1 >= Fit.SampleCount) continue;
      if (CountKnotsAt(*KnotCount, Knots, (torvex_real32)j) >= Crease) continue;
      torvex_real32 const *Sample = Fit.Working + (size_t)j * (size_t)Dimension;
      torvex_real32 const Sharpness = MeasureCreaseError(Quaternion, Dimension, Sample - Dimension, Sample,
                                                         Sample + Dimension);
      if (Sharpness > Sharpest) Sharpest = Sharpness, Turn = j;
    }
    if (Turn < 0) {
      // Creases all round and still a miss: the interval of the sample is
      // split at its middle once it is a sample long or more.
      torvex_int32 const End = FindInsertPosition(*KnotCount, Knots, t);
      if (End < 1 || Knots[End] - Knots[End - 1] < 1.0f) continue;
      torvex_real32 const Middle = (Knots[End - 1] + Knots[End]) * 0.5f;
      InsertKnots(Knots, KnotCount, End, 1, Middle);
      ++Added;
      continue;
    }
    // Neighbouring misses of one turn give it one knot a round.
    if (Turn == LastTurn) continue;
    torvex_real32 const Value = (torvex_real32)Turn;
    InsertKnots(Knots, KnotCount, FindInsertPosition(*KnotCount, Knots, Value), 1, Value);
    LastTurn = Turn;
    ++Added;
  }
  return Added > 0;
}

// Marks, in Creased (a byte per sample), the turns where runs of samples
// miss ErrorTolerance on Curve: in every run of missed samples, with the
// sample on either side, the samples not yet marked whose turn
// (MeasureCreaseError) is at least half the sharpest of those and beyond the
// tolerance. A jump between two samples marks both of its ends; linear
// keys mark their keys.
// Returns whether a sample was marked; *MissedCount receives the number of
// samples that miss.
bool MarkTurnsOfMissedRuns(fit_context const &Fit, torvex_curve2 const *Curve, torvex_real32 ErrorTolerance,
                           torvex_uint8 *Creased, torvex_int32 *MissedCount) {
  bool const Quaternion = (Fit.Flags & FitQuaternionMetric) != 0;
  torvex_real32 const Floor = ErrorTolerance * ErrorTolerance;
  torvex_int32 const Dimension = Fit.Dimension, Count = Fit.SampleCount;
  decoded_curve Decoded;
  DecodeFittedCurve(Fit.Solver, Curve, &Decoded);
  auto Misses = [&](torvex_int32 i) {
    torvex_real32 const t = (torvex_real32)i;
    return MeasureDecodedSampleError(Fit.Flags, Dimension, Decoded, FindKnot(Curve, t), t,
                                     Fit.Samples + (size_t)i * (size_t)Dimension) > Floor;
  };
  auto Turn = [&](torvex_int32 j) {
    torvex_real32 const *Sample = Fit.Working + (size_t)j * (size_t)Dimension;
    return MeasureCreaseError(Quaternion, Dimension, Sample - Dimension, Sample, Sample + Dimension);
  };
  bool Marked = false;
  *MissedCount = 0;
  for (torvex_int32 i = 1; i < Count;) {
    if (!Misses(i)) {
      ++i;
      continue;
    }
    torvex_int32 const First = i > 1 ? i - 1 : 1;
    while (i < Count && Misses(i)) ++i, ++*MissedCount;
    torvex_int32 const Last = i < Count - 1 ? i : Count - 2;
    torvex_real32 Sharpest = -1.0f;
    for (torvex_int32 j = First; j <= Last; ++j)
      if (!Creased[j]) Sharpest = std::fmax(Sharpest, Turn(j));
    if (Sharpest < 0.0f) continue;
    for (torvex_int32 j = First; j <= Last; ++j) {
      torvex_real32 const Sharpness = Turn(j);
      if (Creased[j] || !(Sharpness >= 0.5f * Sharpest) || !(Sharpness > Floor)) continue;
      Creased[j] = 1;
      Marked = true;
    }
  }
  return Marked;
}

// The knots a fit starts from into Knots: two uniform knots, the start,
// jump and crease knots the flags ask for, a crease at every sample marked
// in Creased (when given), and Degree + 1 uniform knots when that leaves
// two. Returns the count.
torvex_int32 SetStartKnots(fit_context const &Fit, torvex_real32 JumpTolerance, torvex_real32 CreaseTolerance,
                           torvex_uint8 const *Creased, torvex_real32 *Knots) {
  torvex_int32 KnotCount = 2;
  SetUniformKnots(KnotCount, Fit.SampleCount, Knots);
  InsertJumpAndCreaseKnots(Fit.Flags, Fit.Degree, JumpTolerance, CreaseTolerance, Fit.Dimension, Fit.SampleCount,
                           Fit.Working, Knots, &KnotCount);
  torvex_int32 const Crease = GetCreaseMultiplicity(Fit.Degree);
  for (torvex_int32 j = 1; Creased && j + 1 < Fit.SampleCount; ++j) {
    if (!Creased[j] || KnotCount + Crease > Fit.Solver->MaxKnotCount) continue;
    torvex_real32 const Value = (torvex_real32)j;
    torvex_int32 const Missing = Crease - CountKnotsAt(KnotCount, Knots, Value);
    if (Missing > 0) InsertKnots(Knots, &KnotCount, FindInsertPosition(KnotCount, Knots, Value), Missing, Value);
  }
  if (KnotCount == 2 && Fit.Degree > 0) {
    KnotCount = Fit.Degree + 1;
    SetUniformKnots(KnotCount, Fit.SampleCount, Knots);
  }
  return KnotCount;
}

// The number of knots equal to the knot before them.
torvex_int32 CountRepeatedKnots(torvex_int32 KnotCount, torvex_real32 const *Knots) {
  torvex_int32 Repeats = 0;
  for (torvex_int32 k = 1; k < KnotCount; ++k) Repeats += Knots[k] == Knots[k - 1];
  return Repeats;
}

// The refinement loop: returns the last curve (in sample units), with
// Solver->Controls its float controls, or null when a curve could not be
// built or the fit was stopped. *Achieved and *SizeKnown tell how it ended.
//
// A knot inserted between two knots of a quantised format may be stored
// onto one of them: the interval it was to split stays whole, so its sample
// misses again, and every further pass only repeats that knot until the
// size limit ends the fit. When a pass's curve holds more repeated knots
// than the curve it refined and still misses where it may insert, the fit
// stops there with no curve, as the size limit would have ended it.
torvex_curve2 *RefineFit(fit_context const &Fit, torvex_real32 ErrorTolerance, torvex_int32 SizeLimit,
                         torvex_int32 KnotCount, bool AddAtTurns, bool *Achieved, bool *SizeKnown, bool *Stopped) {
  bspline_solver *Solver = Fit.Solver;
  torvex_real32 *Knots = Solver->KnotsA;
  torvex_real32 *Spare = Solver->KnotsB;
  torvex_curve2 *Curve = nullptr;
  torvex_int32 RefinedRepeats = -1;  // none refined yet
  torvex_int32 FewestMissed = -1, StalledPasses = 0;
  *Achieved = false;
  *SizeKnown = false;
  *Stopped = true;
  for (;;) {
    TorvexDeallocate(Curve);
    if (IsSolverStopped(Solver)) return nullptr;
    torvex_int32 Size = 0;
    Curve = SolveAndBuild(Fit, Fit.Format, KnotCount, Knots, &Size);
    if (!Curve) return nullptr;
    if ((SizeLimit > 0 && Size > SizeLimit) || KnotCount >= Solver->MaxKnotCount) return Curve;
    bool Missed;
    torvex_int32 Repeats;
    bool const Inserted = InsertKnotsForError(Fit, Curve, ErrorTolerance, &KnotCount, Spare, &Missed, &Repeats);
    if (Inserted && RefinedRepeats >= 0 && Repeats > RefinedRepeats) {
      TorvexDeallocate(Curve);
      return nullptr;
    }
    RefinedRepeats = Repeats;
    if (Inserted) {
      torvex_real32 *Swap = Knots;
      Knots = Spare;
      Spare = Swap;
      continue;
    }
    // Every round adds a knot, so the size limit or MaxKnotCount ends a fit
    // that keeps missing.
    torvex_int32 MissedCount = 0;
    if (Missed && AddAtTurns && AddKnotsAtMissedTurns(Fit, Curve, ErrorTolerance, Knots, &KnotCount, &MissedCount)) {
      bool const Stalled = FewestMissed >= 0 && MissedCount >= FewestMissed;
      StalledPasses = Stalled ? StalledPasses + 1 : 0;
      if (!Stalled) FewestMissed = MissedCount;
      if (!(SizeLimit > 0 && StalledPasses >= MaxStalledPasses)) {
        // The knots added at a turn are repeats of their own.
        RefinedRepeats = CountRepeatedKnots(KnotCount, Knots);
        continue;
      }
    }
    *Stopped = false;
    torvex_curve2 *Removed = nullptr;
    if (!Missed) {
      *Achieved = true;
      *SizeKnown = true;
      // Removal works in KnotsA and KnotsB.
      Solver->KnotsA = Knots;
      Solver->KnotsB = Spare;
      if (Fit.Flags & FitRemoveKnotsWithin) Removed = RemoveKnotsWithinTolerance(Fit, Curve, ErrorTolerance);
    } else if (Fit.Flags & FitRemoveKnotsWhenMissed) {
      curve_fit_error Error;
      MeasureCurveError(Fit.Flags, Fit.Dimension, (torvex_real32)(Fit.SampleCount - 1), Curve, Fit.SampleCount,
                        Fit.Samples, ZeroIdentity, &Error);
      Solver->KnotsA = Knots;
      Solver->KnotsB = Spare;
      Removed = RemoveKnotsWithinTolerance(Fit, Curve, std::sqrt(Error.MaxSquaredError) + ErrorTolerance);
      *SizeKnown = Removed != nullptr;
    }
    if (Removed) {
      TorvexDeallocate(Curve);
      Curve = Removed;
    }
    return Curve;
  }
}

}  // namespace

torvex_real64 MeasureQuaternionDistance(torvex_int32 Dimension, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real64 Dot = 0.0, LengthA = 0.0, LengthB = 0.0;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    Dot += (torvex_real64)A[c] * (torvex_real64)B[c];
    LengthA += (torvex_real64)A[c] * (torvex_real64)A[c];
    LengthB += (torvex_real64)B[c] * (torvex_real64)B[c];
  }
  return 1.0 - Dot / std::sqrt(LengthA * LengthB);
}

torvex_int64 GetBSplineSolverKnotCapacity(torvex_int64 MaxSampleCount) {
  return 4 * MaxSampleCount + 9;
}

bspline_solver *AllocateBSplineSolver(torvex_int32 MaxSampleCount, torvex_int32 MaxDimension) {
  torvex_int64 const MaxKnotCount = 4 * (torvex_int64)MaxSampleCount;
  torvex_int64 const KnotCapacity = GetBSplineSolverKnotCapacity(MaxSampleCount);
  CheckParameter(MaxSampleCount >= 2 && MaxDimension >= 1 && KnotCapacity <= INT32_MAX,
                 BSplineLogOrigin, nullptr);

  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  bspline_solver *Solver;
  AggrAllocPtr(&Plan, Solver);
  torvex_int32 *SampleRanges;
  torvex_real32 *KnotsA, *KnotsB, *Controls, *BasisRows, *BandMatrix;
  torvex_uint8 *KeptCreases;
  torvex_real32 *DecodedKnots, *DecodedControls;
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity, SampleRanges);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity, KnotsA);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity, KnotsB);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity * (torvex_uint64)MaxDimension, Controls);
  AggrAllocArrayPtr(&Plan, 2 * BandPadding + BandStride * (torvex_uint64)MaxSampleCount, BasisRows);
  AggrAllocArrayPtr(&Plan, 2 * BandPadding + BandStride * (torvex_uint64)MaxKnotCount, BandMatrix);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)MaxKnotCount, DecodedKnots);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)MaxKnotCount * (torvex_uint64)MaxDimension, DecodedControls);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)MaxSampleCount, KeptCreases);
  SetAggrAllocZeroFill(&Plan, true);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  CheckAllocationAlignment(Solver, Plan.Alignment);

  Solver->MaxKnotCount = (torvex_int32)MaxKnotCount;
  Solver->SampleRanges = SampleRanges + LeadSlots;
  Solver->KnotsA = KnotsA + LeadSlots;
  Solver->KnotsB = KnotsB + LeadSlots;
  Solver->Controls = Controls;
  Solver->BasisRows = BasisRows + BandPadding;
  Solver->BandMatrix = BandMatrix + BandPadding;
  Solver->KeptCreases = KeptCreases;
  Solver->DecodedKnots = DecodedKnots;
  Solver->DecodedControls = DecodedControls;
  Solver->MaxSampleCount = MaxSampleCount;
  Solver->MaxDimension = MaxDimension;
  return Solver;
}

void SetUniformKnots(torvex_int32 KnotCount, torvex_int32 SampleCount, torvex_real32 *Knots) {
  torvex_real32 Step = (torvex_real32)(SampleCount - 1) / (torvex_real32)(KnotCount - 1);
  for (torvex_int32 i = 0; i < KnotCount; ++i) Knots[i] = (torvex_real32)i * Step;
}

void InsertJumpAndCreaseKnots(torvex_int32 Flags, torvex_int32 Degree,
                              torvex_real32 JumpTolerance, torvex_real32 CreaseTolerance,
                              torvex_int32 Dimension, torvex_int32 SampleCount,
                              torvex_real32 const *Samples, torvex_real32 *Knots,
                              torvex_int32 *KnotCount) {
  if ((Flags & FitExtraStartKnots) && Degree >= 2) {
    for (torvex_int32 v = Degree - 1; v >= 1; --v) InsertKnots(Knots, KnotCount, 1, 1, (torvex_real32)v * 0.125f);
  }
  bool const Quaternion = (Flags & FitQuaternionMetric) != 0;
  torvex_real32 const JumpLimit = JumpTolerance * JumpTolerance;
  torvex_real32 const CreaseLimit = CreaseTolerance * CreaseTolerance;
  for (torvex_int32 i = 1; i + 1 < SampleCount; ++i) {
    torvex_real32 const *Sample = Samples + (size_t)i * (size_t)Dimension;
    torvex_real32 const *Previous = Sample - Dimension;
    torvex_real32 const *Next = Sample + Dimension;
    torvex_int32 Count = 0;
    if ((Flags & FitCreaseKnots) && MeasureCreaseError(Quaternion, Dimension, Previous, Sample, Next) > CreaseLimit) {
      Count = Degree;
    }
    if ((Flags & FitJumpKnots) && MeasureJumpError(Quaternion, Dimension, Previous, Sample, Next) > JumpLimit) {
      Count = Degree + 1;
    }
    if (Count == 0) continue;
    torvex_real32 Value = (torvex_real32)i;
    InsertKnots(Knots, KnotCount, FindInsertPosition(*KnotCount, Knots, Value), Count, Value);
  }
}

void SolveControlsForKnots(bspline_solver *Solver, torvex_int32 Dimension, torvex_int32 Degree,
                           torvex_int32 KnotCount, torvex_real32 *Knots,
                           torvex_int32 SampleCount, torvex_real32 const *Samples) {
  torvex_int32 const Width = Degree + 1;
  ExtendKnots(Degree, KnotCount, Knots);
  AssignSamplesToIntervals(Solver, Degree, KnotCount, Knots, SampleCount);
  FoldVirtualControls(Solver, Degree, KnotCount);
  AssembleNormalEquations(Solver, Dimension, Degree, KnotCount, Samples);
  FactorBandCholesky(Solver->BandMatrix, KnotCount, Width);
  SolveBandCholesky(Solver->BandMatrix, KnotCount, Width, Dimension, Solver->Controls);
}

void MeasureCurveError(torvex_int32 Flags, torvex_int32 Dimension, torvex_real32 Duration,
                       torvex_curve2 const *Curve, torvex_int32 SampleCount,
                       torvex_real32 const *Samples, torvex_real32 const *IdentityVector,
                       curve_fit_error *Result) {
  if (Result) *Result = {-1, -1, 0.0f, 0.0f};
  CheckParameter(Result && Curve && Samples && SampleCount >= 1 && Dimension >= 1 &&
                     Dimension <= BSplineMaxDimension,
                 CurveLogOrigin, );
  torvex_real32 const Step = SampleCount > 1 ? Duration / (torvex_real32)(SampleCount - 1) : 0.0f;
  for (torvex_int32 i = 0; i < SampleCount; ++i) {
    torvex_real32 const t = (torvex_real32)i * Step;
    torvex_int32 const KnotIndex = FindKnot(Curve, t);
    torvex_real32 const Error = MeasureSampleError(Flags, Dimension, Curve, IdentityVector ? IdentityVector : ZeroIdentity,
                                                   KnotIndex, t, Samples + (size_t)i * (size_t)Dimension);
    Result->SumSquaredError += Error;
    if (Error > Result->MaxSquaredError) {
      Result->MaxSquaredError = Error;
      Result->KnotIndex = KnotIndex;
      Result->SampleIndex = i;
    }
  }
}

torvex_curve2 *FitBSplineToSamples(bspline_solver *Solver, torvex_int32 Flags, torvex_int32 Degree,
                                   torvex_real32 ErrorTolerance, torvex_real32 JumpTolerance,
                                   torvex_real32 CreaseTolerance, torvex_real32 const *Samples,
                                   torvex_int32 Dimension, torvex_int32 SampleCount,
                                   torvex_real32 KnotScale, torvex_data_type_definition const *Format,
                                   torvex_int32 SizeLimit, bool *AchievedTolerance,
                                   torvex_int32 *ResultSize) {
  bool LocalAchieved;
  torvex_int32 LocalSize;
  if (!AchievedTolerance) AchievedTolerance = &LocalAchieved;
  if (!ResultSize) ResultSize = &LocalSize;
  *AchievedTolerance = false;
  *ResultSize = -1;
  if (!Format) Format = torvex_curve_data_DaK32fC32f_type;
  torvex_int32 const FormatIndex = GetCurveFormatIndex(Format);
  torvex_int32 const FixedDimension = FormatIndex >= 0 ? GetFormatFixedDimension(FormatIndex) : 0;
  CheckParameter(Solver && Samples && SampleCount >= 2 && SampleCount <= Solver->MaxSampleCount &&
                     Dimension >= 1 && Dimension <= Solver->MaxDimension && Dimension <= BSplineMaxDimension &&
                     Degree >= 0 && Degree <= BSplineSolverMaxDegree &&
                     (FixedDimension == 0 || FixedDimension == Dimension),
                 BSplineLogOrigin, nullptr);

  // The working copy, and after it room for the centred samples and their
  // centre when the track is far from the origin, and a mark per sample of
  // the turns that get creases.
  size_t const ValueCount = (size_t)SampleCount * (size_t)Dimension;
  size_t const SampleBytes = sizeof(torvex_real32) * ValueCount;
  bool const MayCentre = !(Flags & FitQuaternionMetric);
  size_t const WorkingBytes = (MayCentre ? 2 * SampleBytes + sizeof(torvex_real32) * (size_t)Dimension : SampleBytes) +
                              ((Flags & FitCreaseWhereMissed) && (Flags & FitStartAtKeptCreases) ? (size_t)SampleCount : 0);
  torvex_real32 *Working = (torvex_real32 *)AllocateCheckedMemory(__FILE__, __LINE__, 4, WorkingBytes);
  if (!Working) return nullptr;
  std::memcpy(Working, Samples, SampleBytes);
  if (FormatIndex < 0) {
    TorvexLog(ErrorLog, CurveLogOrigin, "Invalid format specified for a torvex_curve2 - creating this curve will fail");
  } else {
    CurveFormatTable[FormatIndex].PreprocessSamples(Dimension, SampleCount, Working);
  }
  torvex_real32 *Centred = Working + ValueCount;
  torvex_real32 *Centre = Centred + ValueCount;
  bool const Centring = MayCentre && CentreFarSamples(Dimension, SampleCount, Working, Centre, Centred);

  fit_context const Fit = {Solver,  Flags,  Degree, Dimension, SampleCount, Samples, Working, Format,
                           Centring ? Centred : Working, Centring ? Centre : nullptr};
  bool const AtTurns = (Flags & FitCreaseWhereMissed) != 0;
  bool const FromKept = AtTurns && (Flags & FitStartAtKeptCreases);
  torvex_uint8 *Creased = nullptr;
  if (FromKept) {
    Creased = (torvex_uint8 *)(Working + (MayCentre ? 2 * ValueCount + (size_t)Dimension : ValueCount));
    std::memcpy(Creased, Solver->KeptCreases, (size_t)SampleCount);
  } else if (AtTurns) {
    Creased = Solver->KeptCreases;
    std::memset(Creased, 0, (size_t)SampleCount);
  }

  // A fit that adds knots at turns ends with samples close to the
  // tolerance; it aims inside it so that the curve rebuilt with its knots
  // in time units (rounded once more) still meets it, with room for the
  // rounding of the samples themselves.
  torvex_real32 const Aim = AtTurns ? ErrorTolerance * CreaseFitAim : ErrorTolerance;
  bool Achieved, SizeKnown, Stopped;
  torvex_int32 KnotCount = SetStartKnots(Fit, JumpTolerance, CreaseTolerance, Creased, Solver->KnotsA);
  torvex_curve2 *Fitted = RefineFit(Fit, Aim, SizeLimit, KnotCount, false, &Achieved, &SizeKnown, &Stopped);
  if (AtTurns) {
    // Where samples still miss, the track turns within less than the reach
    // of the curve's pieces: creases go at those turns and the fit starts
    // again from them, so that refinement spends no knots around them (a
    // fit the size limit stopped while it spent them may fit in it so).
    // What creases cannot mend, knots added where samples miss do.
    torvex_int32 MissedBefore = -1, SlowRounds = 0;
    for (torvex_int32 Round = 0; Fitted && !Achieved && Round < MaxCreaseRounds; ++Round) {
      torvex_int32 Missed;
      if (!MarkTurnsOfMissedRuns(Fit, Fitted, Aim, Creased, &Missed)) break;
      SlowRounds = MissedBefore >= 0 && IsSlowRound(SampleCount, MissedBefore, Missed) ? SlowRounds + 1 : 0;
      MissedBefore = Missed;
      if (SizeLimit > 0 && SlowRounds >= MaxSlowRounds) {
        // Not converging: the caller's smaller answer stands.
        Stopped = true;
        break;
      }
      TorvexDeallocate(Fitted);
      KnotCount = SetStartKnots(Fit, JumpTolerance, CreaseTolerance, Creased, Solver->KnotsA);
      Fitted = RefineFit(Fit, Aim, SizeLimit, KnotCount, false, &Achieved, &SizeKnown, &Stopped);
    }
    if (Fitted && !Achieved && !Stopped) {
      TorvexDeallocate(Fitted);
      KnotCount = SetStartKnots(Fit, JumpTolerance, CreaseTolerance, Creased, Solver->KnotsA);
      Fitted = RefineFit(Fit, Aim, SizeLimit, KnotCount, true, &Achieved, &SizeKnown, &Stopped);
    }
  }
  torvex_curve2 *Result = nullptr;
  if (Fitted) {
    // The result's knots are those of the fitted curve in time units; its
    // controls the float controls of the last solve.
    KnotCount = GetKnotCount(Fitted);
    torvex_real32 *Knots = Solver->KnotsB;
    ExtractKnotValues(Fitted, 0, KnotCount, Knots, nullptr, ZeroIdentity);
    for (torvex_int32 k = 0; k < KnotCount; ++k) Knots[k] *= KnotScale;
    TorvexDeallocate(Fitted);
    Result = BuildFittedCurve(Fit, Format, KnotCount, Knots, nullptr);
  }
  TorvexDeallocate(Working);
  if (!Result) return nullptr;

  // Rebuilding re-quantises the knots at the scale of the time units, so
  // the returned curve is measured once more: what is reported describes it.
  if (Achieved) {
    curve_fit_error Error;
    MeasureCurveError(Flags, Dimension, (torvex_real32)(SampleCount - 1) * KnotScale, Result, SampleCount,
                      Samples, ZeroIdentity, &Error);
    Achieved = IsWithin(Error.MaxSquaredError, ErrorTolerance);
    SizeKnown = Achieved;
  }
  *AchievedTolerance = Achieved;
  *ResultSize = SizeKnown ? GetCurveSize(Result) : -1;
  return Result;
}
