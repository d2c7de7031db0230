#include "torvex_curve_compression.h"

#include <cmath>
#include <cstring>

#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_memory.h"

torvex_data_type_definition const *const GeneralCurveFormats[3] = {
    torvex_curve_data_DaK32fC32f_type, torvex_curve_data_DaK8uC8u_type, torvex_curve_data_DaK16uC16u_type};
torvex_data_type_definition const *const OrientationCurveFormats[3] = {
    torvex_curve_data_DaK32fC32f_type, torvex_curve_data_D4nK8uC7u_type, torvex_curve_data_D4nK16uC15u_type};
torvex_data_type_definition const *const Orientation8BitCurveFormats[2] = {torvex_curve_data_DaK32fC32f_type,
                                                                          torvex_curve_data_D4nK8uC7u_type};
torvex_data_type_definition const *const ScaleShearCurveFormats[7] = {
    torvex_curve_data_DaK32fC32f_type,   torvex_curve_data_D9I1K8uC8u_type,  torvex_curve_data_D9I3K8uC8u_type,
    torvex_curve_data_DaK8uC8u_type,     torvex_curve_data_DaK16uC16u_type,  torvex_curve_data_D9I1K16uC16u_type,
    torvex_curve_data_D9I3K16uC16u_type};
torvex_data_type_definition const *const PositionCurveFormats[6] = {
    torvex_curve_data_DaK32fC32f_type,  torvex_curve_data_D3I1K8uC8u_type, torvex_curve_data_D3I1K16uC16u_type,
    torvex_curve_data_D3K8uC8u_type,    torvex_curve_data_D3K16uC16u_type, torvex_curve_data_D3I1K32fC32f_type};
torvex_data_type_definition const *const NormalMorphCurveFormats[3] = {
    torvex_curve_data_DaK32fC32f_type, torvex_curve_data_D3K8uC8u_type, torvex_curve_data_D3K16uC16u_type};
torvex_data_type_definition const *const Vector4CurveFormats[3] = {
    torvex_curve_data_DaK32fC32f_type, torvex_curve_data_DaK8uC8u_type, torvex_curve_data_DaK16uC16u_type};

namespace {

torvex_int32 const MaxCompressedDimension = 15;
torvex_real32 const SingleKnotZero = 0.0f;

bool IsValidTolerance(torvex_real32 Tolerance) { return std::isfinite(Tolerance) && Tolerance >= 0.0f; }

torvex_real32 SampleDistance(torvex_int32 Metric, torvex_int32 Dimension, torvex_real32 const *Sample,
                             torvex_real32 const *Reference) {
  torvex_real32 Sum = 0.0f;
  switch (Metric) {
    case EuclideanMetric:
      for (torvex_int32 c = 0; c < Dimension; ++c) Sum += (Sample[c] - Reference[c]) * (Sample[c] - Reference[c]);
      return Sum;
    case QuaternionMetric:
      return (torvex_real32)std::fabs(MeasureQuaternionDistance(Dimension, Sample, Reference));
    case AbsoluteSumMetric:
      for (torvex_int32 c = 0; c < Dimension; ++c) Sum += std::fabs(Sample[c] - Reference[c]);
      return Sum;
    default:
      return 0.0f;
  }
}

torvex_real32 RootError(torvex_real32 SquaredError) { return (torvex_real32)std::sqrt((torvex_real64)SquaredError); }

// The best curve so far and what is known of it.
struct compression_best {
  torvex_curve2 *Curve;
  torvex_int32 Size;
  bool Achieved;
};

// One further format: fits it with the best size as the limit and keeps
// it in Best when it wins.
void TryCandidateFormat(bspline_solver *Solver, torvex_int32 Flags, compress_curve_parameters const *Parameters,
                        torvex_real32 const *Samples, torvex_int32 Dimension, torvex_int32 SampleCount,
                        torvex_real32 KnotScale, torvex_int32 Degree, torvex_data_type_definition const *Format,
                        bool FirstAchieved, torvex_real32 FirstError, torvex_int32 FirstSize, compression_best *Best) {
  bool Achieved = false;
  torvex_int32 Size = 0;
  torvex_curve2 *Candidate = FitBSplineToSamples(
      Solver, Flags, Degree, Parameters->ErrorTolerance, Parameters->JumpTolerance,
      Parameters->CreaseTolerance, Samples, Dimension, SampleCount, KnotScale, Format, Best->Size, &Achieved, &Size);
  if (!Candidate) return;
  bool Accept = false;
  if (Achieved) {
    Accept = Size < Best->Size;
  } else if (Parameters->TradeSizeForError && !FirstAchieved) {
    Size = GetCurveSize(Candidate);
    if (Size < Best->Size) {
      curve_fit_error Error;
      MeasureCurveError(Flags, Dimension, (torvex_real32)(SampleCount - 1) * KnotScale, Candidate, SampleCount,
                        Samples, Parameters->IdentityVector, &Error);
      torvex_real32 const Ratio = (torvex_real32)Size / (torvex_real32)FirstSize;
      torvex_real32 const CandidateRoot = RootError(Error.MaxSquaredError);
      Accept = std::isfinite(CandidateRoot) && RootError(FirstError) * (2.0f - Ratio) >= CandidateRoot;
    }
  }
  if (!Accept) {
    TorvexDeallocate(Candidate);
    return;
  }
  TorvexDeallocate(Best->Curve);
  *Best = {Candidate, Size, Achieved};
}

// Bytes of a keyed curve of Format (degree 1, a knot at every one of
// SampleCount samples of Dimension values).
torvex_int32 GetKeyedCurveSize(torvex_data_type_definition const *Format, torvex_int32 Dimension,
                               torvex_int32 SampleCount) {
  curve_builder Builder;
  InitializeCurveBuilder(&Builder, Format, 1, Dimension, SampleCount);
  return GetResultingCurveSize(&Builder);
}

// A curve of Format whose controls are the samples themselves, with the
// given knots. Null with the builder's messages when it fails.
torvex_curve2 *BuildCurveOfSamples(torvex_data_type_definition const *Format, torvex_int32 Degree,
                                   torvex_int32 Dimension, torvex_int32 KnotCount, torvex_real32 const *Knots,
                                   torvex_real32 const *Samples, torvex_int32 SampleCount) {
  curve_builder *Builder = BeginCurve(Format, Degree, Dimension, KnotCount);
  if (!Builder) return nullptr;
  Builder->Knots = Knots;
  Builder->Controls = Samples;
  Builder->SampleCount = SampleCount;
  Builder->SampleDimension = Dimension;
  Builder->TransformedSamples = Samples;
  Builder->InputSamples = Samples;
  return EndCurve(Builder);
}

// The samples as a keyed curve of Format: degree 1, a knot at every
// sample's time (in the solver's knot array) and the samples as controls, so
// it passes through every sample, up to the rounding of its format, and is
// straight between them. Null with the builder's messages when it fails.
//
// A sample's time is where MeasureCurveError looks for it: i x (Duration /
// (SampleCount - 1)) with Duration = (SampleCount - 1) x KnotScale, both in
// real32. That step is KnotScale itself for most takes, but not for all
// (200,001 samples at 1 / 95.904 s come out one unit in the last place
// apart), and a knot a unit off its sample's time, far into a long take,
// puts a track that turns at every sample off by a few percent of its
// turn.
torvex_curve2 *BuildKeyedCurve(bspline_solver *Solver, torvex_data_type_definition const *Format,
                               torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 const *Samples,
                               torvex_real32 KnotScale) {
  torvex_real32 *Knots = Solver->KnotsB;
  torvex_real32 const Intervals = (torvex_real32)(SampleCount > 1 ? SampleCount - 1 : 1);
  torvex_real32 const Step = Intervals * KnotScale / Intervals;
  for (torvex_int32 i = 0; i < SampleCount; ++i) Knots[i] = (torvex_real32)i * Step;
  return BuildCurveOfSamples(Format, 1, Dimension, SampleCount, Knots, Samples, SampleCount);
}

// The most keyed forms a track may have: the float one and one per further
// format.
torvex_int32 const MaxKeyedForms = 16;

// The keyed forms of a track, smallest first: DaK32fC32f and every further
// format of Parameters, each once, with their sizes. Returns the count.
torvex_int32 ListKeyedForms(compress_curve_parameters const *Parameters, torvex_int32 Dimension,
                            torvex_int32 SampleCount, torvex_data_type_definition const **Forms,
                            torvex_int32 *Sizes) {
  torvex_int32 Count = 0;
  for (torvex_int32 i = -1; i < Parameters->FormatCount && Count < MaxKeyedForms; ++i) {
    torvex_data_type_definition const *Format = i < 0 ? torvex_curve_data_DaK32fC32f_type : Parameters->Formats[i];
    if (i >= 0 && Format == torvex_curve_data_DaK32fC32f_type) continue;
    bool Listed = false;
    for (torvex_int32 j = 0; j < Count; ++j) Listed = Listed || Forms[j] == Format;
    torvex_int32 const Size = Listed ? 0 : GetKeyedCurveSize(Format, Dimension, SampleCount);
    if (Size <= 0) continue;
    torvex_int32 At = Count++;
    for (; At > 0 && Sizes[At - 1] > Size; --At) {
      Forms[At] = Forms[At - 1];
      Sizes[At] = Sizes[At - 1];
    }
    Forms[At] = Format;
    Sizes[At] = Size;
  }
  return Count;
}

// The smallest keyed form of the samples that is within the tolerance at
// every sample and smaller than SizeBelow bytes (any size when SizeBelow is
// 0): quantised forms round the samples and their knots, so each is
// measured. Curve null when none is.
compression_best FindSmallestKeyedCurve(bspline_solver *Solver, torvex_int32 Flags,
                                        compress_curve_parameters const *Parameters, torvex_real32 const *Samples,
                                        torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 KnotScale,
                                        torvex_int32 SizeBelow) {
  torvex_data_type_definition const *Forms[MaxKeyedForms];
  torvex_int32 Sizes[MaxKeyedForms];
  torvex_int32 const Count = ListKeyedForms(Parameters, Dimension, SampleCount, Forms, Sizes);
  torvex_real32 const Tolerance = Parameters->ErrorTolerance;
  for (torvex_int32 i = 0; i < Count && (SizeBelow <= 0 || Sizes[i] < SizeBelow); ++i) {
    torvex_curve2 *Keyed = BuildKeyedCurve(Solver, Forms[i], Dimension, SampleCount, Samples, KnotScale);
    if (!Keyed) continue;
    curve_fit_error Error;
    MeasureCurveError(Flags, Dimension, (torvex_real32)(SampleCount - 1) * KnotScale, Keyed, SampleCount, Samples,
                      Parameters->IdentityVector, &Error);
    if (Error.MaxSquaredError <= Tolerance * Tolerance) return {Keyed, GetCurveSize(Keyed), true};
    TorvexDeallocate(Keyed);
  }
  return {nullptr, 0, false};
}

// The smallest size a keyed form of the samples may have.
torvex_int32 GetSmallestKeyedSize(compress_curve_parameters const *Parameters, torvex_int32 Dimension,
                                  torvex_int32 SampleCount) {
  torvex_data_type_definition const *Forms[MaxKeyedForms];
  torvex_int32 Sizes[MaxKeyedForms];
  return ListKeyedForms(Parameters, Dimension, SampleCount, Forms, Sizes) > 0 ? Sizes[0] : 0;
}

// Whether a quarter or more of the knots of Curve repeat the knot before
// them (at degree 2 its creases then hold half of its knots or more): a
// fit with creases at turns that is mostly creases follows a track made of
// straight pieces.
bool IsMostlyCreases(torvex_curve2 const *Curve) {
  torvex_int32 const KnotCount = GetKnotCount(Curve);
  torvex_int32 Repeats = 0;
  torvex_real32 Previous = 0.0f;
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    torvex_real32 Knot;
    ExtractKnotValues(Curve, k, 1, &Knot, nullptr, nullptr);
    Repeats += k > 0 && Knot == Previous;
    Previous = Knot;
  }
  return 4 * Repeats >= KnotCount;
}

// The size beyond which a float refit cannot lead to a curve smaller than
// KeyedSize bytes: a fit in the format of the smallest keyed form with the
// refit's knots is smaller than the refit by about the ratio of the two
// keyed sizes, and a fit from the refit's creases may need as few as one
// knot of the Degree a crease of the refit holds.
torvex_int32 GetRefitSizeLimit(compress_curve_parameters const *Parameters, torvex_int32 Dimension,
                               torvex_int32 SampleCount, torvex_int32 KeyedSize) {
  torvex_int64 const Float = GetKeyedCurveSize(torvex_curve_data_DaK32fC32f_type, Dimension, SampleCount);
  torvex_int64 const Smallest = GetSmallestKeyedSize(Parameters, Dimension, SampleCount);
  if (Float <= 0 || Smallest <= 0) return 0;
  torvex_int64 const Degree = Parameters->Degree > 1 ? Parameters->Degree : 1;
  torvex_int64 const Limit = Degree * KeyedSize * Float / Smallest;
  return Limit < 0x7FFFFFFF ? (torvex_int32)Limit : 0x7FFFFFFF;
}

}  // namespace

torvex_curve2 *BuildReducedCurve(torvex_data_type_definition const *Format, torvex_int32 Degree,
                                 torvex_int32 Dimension, torvex_int32 KnotCount, torvex_real32 const *Samples,
                                 torvex_int32 SampleCount) {
  return BuildCurveOfSamples(Format, Degree, Dimension, KnotCount, &SingleKnotZero, Samples, SampleCount);
}

bool SamplesAllEqualFirst(torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 const *Samples) {
  size_t const Bytes = sizeof(torvex_real32) * (size_t)Dimension;
  for (torvex_int32 i = 1; i < SampleCount; ++i)
    if (std::memcmp(Samples, Samples + (size_t)i * (size_t)Dimension, Bytes) != 0) return false;
  return true;
}

bool CheckCompressCurveParameters(compress_curve_parameters const *Parameters, torvex_int32 Flags) {
  if (!Parameters) return false;
  if (Parameters->Degree < 0 || Parameters->Degree > 3) return false;
  if (!IsValidTolerance(Parameters->ErrorTolerance)) return false;
  if ((Flags & FitJumpKnots) && !IsValidTolerance(Parameters->JumpTolerance)) return false;
  if ((Flags & FitCreaseKnots) && !IsValidTolerance(Parameters->CreaseTolerance)) return false;
  if (Parameters->FormatCount < 0 || (Parameters->FormatCount > 0 && !Parameters->Formats)) return false;
  for (torvex_int32 i = 0; i < Parameters->FormatCount; ++i)
    if (!Parameters->Formats[i]) return false;
  return !(Parameters->IdentityFormat && !Parameters->IdentityVector);
}

void MeasureConstantAndIdentityError(torvex_int32 Dimension, torvex_int32 SampleCount,
                                     torvex_real32 const *Samples, torvex_real32 const *IdentityVector,
                                     torvex_int32 Metric, torvex_real32 *IdentityError,
                                     torvex_real32 *ConstantError) {
  torvex_real32 const Zero[MaxCompressedDimension + 1] = {};
  torvex_real32 const *Identity = IdentityVector ? IdentityVector : Zero;
  torvex_real32 Largest[2] = {0.0f, 0.0f};
  for (torvex_int32 i = 0; i < SampleCount; ++i) {
    torvex_real32 const *Sample = Samples + (size_t)i * (size_t)Dimension;
    torvex_real32 const Errors[2] = {SampleDistance(Metric, Dimension, Sample, Identity),
                                     SampleDistance(Metric, Dimension, Sample, Samples)};
    for (int j = 0; j < 2; ++j)
      if (Errors[j] > Largest[j] || std::isnan(Errors[j])) Largest[j] = Errors[j];
  }
  if (Metric == EuclideanMetric) {
    for (torvex_real32 &Error : Largest) Error = RootError(Error);
  }
  *IdentityError = IdentityVector ? Largest[0] : TORVEX_LARGEST_REAL32;
  *ConstantError = Largest[1];
}

torvex_curve2 *CompressCurve(bspline_solver *Solver, torvex_int32 Flags,
                             compress_curve_parameters const *Parameters, torvex_real32 const *Samples,
                             torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 KnotScale,
                             bool *AchievedTolerance) {
  CheckParameter(Dimension >= 1 && Dimension <= MaxCompressedDimension && SampleCount >= 0 &&
                     (Samples || SampleCount == 0) && (Solver || SampleCount < 2) &&
                     CheckCompressCurveParameters(Parameters, Flags),
                 CurveLogOrigin, nullptr);
  torvex_int32 const Metric = Flags & FitQuaternionMetric;
  torvex_real32 IdentityError, ConstantError;
  if (SampleCount < 2) {
    MeasureConstantAndIdentityError(Dimension, SampleCount, Samples, Parameters->IdentityVector, Metric,
                                    &IdentityError, &ConstantError);
    bool const Identity = SampleCount == 0 || Parameters->ErrorTolerance > IdentityError;
    return BuildReducedCurve(Identity ? Parameters->IdentityFormat : Parameters->ConstantFormat, 0, Dimension,
                             Identity ? 0 : 1, Samples, SampleCount);
  }

  bool FirstAchieved = false;
  torvex_curve2 *First = FitBSplineToSamples(Solver, Flags, Parameters->Degree, Parameters->ErrorTolerance,
                                             Parameters->JumpTolerance, Parameters->CreaseTolerance, Samples,
                                             Dimension, SampleCount, KnotScale, torvex_curve_data_DaK32fC32f_type, 0,
                                             &FirstAchieved, nullptr);
  if (AchievedTolerance) *AchievedTolerance = false;
  if (!First) return nullptr;
  torvex_int32 const KnotCount = GetKnotCount(First);
  torvex_int32 const FitDegree = ((torvex_curve_data_header const *)First->CurveData.Object)->Degree;

  // Identity and constant results.
  bool const TryReduce = Parameters->TryConstantIdentity != 0;
  if (TryReduce || KnotCount < 2) {
    MeasureConstantAndIdentityError(Dimension, SampleCount, Samples, Parameters->IdentityVector, Metric,
                                    &IdentityError, &ConstantError);
  }
  torvex_int32 ReducedKnots = -1;  // none
  torvex_int32 ReducedDegree = 0;
  if (TryReduce && Parameters->ErrorTolerance > IdentityError) {
    ReducedKnots = 0;
  } else if (TryReduce && (Parameters->ErrorTolerance > ConstantError ||
                           SamplesAllEqualFirst(Dimension, SampleCount, Samples))) {
    ReducedKnots = 1;
  } else if (KnotCount < 2) {
    ReducedKnots = KnotCount;
    ReducedDegree = FitDegree;
  }
  if (ReducedKnots >= 0) {
    TorvexDeallocate(First);
    torvex_real32 const ReducedError = ReducedKnots == 0 ? IdentityError : ConstantError;
    if (AchievedTolerance) *AchievedTolerance = ReducedError <= Parameters->ErrorTolerance;
    return BuildReducedCurve(ReducedKnots == 0 ? Parameters->IdentityFormat : Parameters->ConstantFormat,
                             ReducedDegree, Dimension, ReducedKnots, Samples, SampleCount);
  }

  // A float fit that misses (its intervals are not split below three
  // samples) is fitted once more with knots added at the turns where samples
  // still miss, and nowhere else: kept when it meets the tolerance, and then
  // every further format is fitted the same way, starting from the creases
  // the float refit found (it goes on from them where its quantisation
  // misses more) instead of finding them again round by round. Steps
  // (degree 0) have no turns to follow.
  //
  // The smallest keyed form within the tolerance is the answer of last
  // resort of a track whose float fit misses. A refit that does not
  // converge adds knots until it is nearly keyed: with that answer at hand
  // it is stopped where even the smallest format fitted from its creases,
  // with as many knots, could no longer be smaller than that answer.
  torvex_int32 FitFlags = Flags;
  compression_best Keyed = {nullptr, 0, false};
  bool const KeyedSought = !FirstAchieved;
  if (KeyedSought) {
    Keyed = FindSmallestKeyedCurve(Solver, Flags, Parameters, Samples, Dimension, SampleCount, KnotScale, 0);
  }
  if (!FirstAchieved && Parameters->Degree > 0) {
    torvex_int32 const RefitLimit =
        Keyed.Curve ? GetRefitSizeLimit(Parameters, Dimension, SampleCount, Keyed.Size) : 0;
    bool RefitAchieved = false;
    torvex_curve2 *Refit = FitBSplineToSamples(
        Solver, Flags | FitCreaseWhereMissed, Parameters->Degree, Parameters->ErrorTolerance,
        Parameters->JumpTolerance, Parameters->CreaseTolerance, Samples, Dimension, SampleCount, KnotScale,
        torvex_curve_data_DaK32fC32f_type, RefitLimit, &RefitAchieved, nullptr);
    if (Refit && RefitAchieved) {
      TorvexDeallocate(First);
      First = Refit;
      FirstAchieved = true;
      FitFlags |= FitCreaseWhereMissed | FitStartAtKeptCreases;
    } else {
      TorvexDeallocate(Refit);
    }
  }

  torvex_int32 const FirstSize = GetCurveSize(First);
  curve_fit_error Error;
  MeasureCurveError(Flags, Dimension, (torvex_real32)(SampleCount - 1) * KnotScale, First, SampleCount, Samples,
                    Parameters->IdentityVector, &Error);
  torvex_real32 const FirstError = Error.MaxSquaredError;
  // (Read before the formats: a smaller candidate frees First.)
  bool const StraightPieces = (FitFlags & FitCreaseWhereMissed) && Parameters->Degree > 1 && IsMostlyCreases(First);
  compression_best Best = {First, FirstSize, FirstAchieved};
  for (torvex_int32 i = 0; i < Parameters->FormatCount; ++i) {
    if (Parameters->Formats[i] == torvex_curve_data_DaK32fC32f_type) continue;
    TryCandidateFormat(Solver, FitFlags, Parameters, Samples, Dimension, SampleCount, KnotScale, Parameters->Degree,
                       Parameters->Formats[i], FirstAchieved, FirstError, FirstSize, &Best);
  }
  // A refit made mostly of creases follows a track of straight pieces
  // (linear keys sampled between them), where a degree-1 curve needs one
  // knot per crease instead of Degree. Such a track is fitted at degree 1
  // too, in float and, when that is the smaller float fit, in every further
  // format from its creases; the smallest curve within the tolerance wins.
  if (StraightPieces) {
    bool LinearAchieved = false;
    torvex_int32 LinearSize = 0;
    torvex_curve2 *Linear = FitBSplineToSamples(Solver, Flags | FitCreaseWhereMissed, 1, Parameters->ErrorTolerance,
                                                Parameters->JumpTolerance, Parameters->CreaseTolerance, Samples,
                                                Dimension, SampleCount, KnotScale, torvex_curve_data_DaK32fC32f_type, 0,
                                                &LinearAchieved, &LinearSize);
    bool const TryLinearFormats = LinearAchieved && LinearSize < FirstSize;
    if (LinearAchieved && LinearSize < Best.Size) {
      TorvexDeallocate(Best.Curve);
      Best = {Linear, LinearSize, true};
    } else {
      TorvexDeallocate(Linear);
    }
    for (torvex_int32 i = 0; TryLinearFormats && i < Parameters->FormatCount; ++i) {
      if (Parameters->Formats[i] == torvex_curve_data_DaK32fC32f_type) continue;
      TryCandidateFormat(Solver, FitFlags, Parameters, Samples, Dimension, SampleCount, KnotScale, 1,
                         Parameters->Formats[i], FirstAchieved, FirstError, FirstSize, &Best);
    }
  }
  // A keyed form passes through every sample, up to the rounding of its
  // format: the smallest one within the tolerance replaces a best curve that
  // misses it, or one larger than itself.
  if (!KeyedSought && (!Best.Achieved || Best.Size > GetSmallestKeyedSize(Parameters, Dimension, SampleCount))) {
    Keyed = FindSmallestKeyedCurve(Solver, Flags, Parameters, Samples, Dimension, SampleCount, KnotScale,
                                   Best.Achieved ? Best.Size : 0);
  }
  if (Keyed.Curve && (!Best.Achieved || Keyed.Size < Best.Size)) {
    TorvexDeallocate(Best.Curve);
    Best = Keyed;
  } else {
    TorvexDeallocate(Keyed.Curve);
  }
  if (AchievedTolerance) *AchievedTolerance = Best.Achieved;
  return Best.Curve;
}
