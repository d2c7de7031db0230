/*
 * Turns a sampled track plus its item's settings into a curve_fit_job, queues it on a
 * curve_fit_jobs context, and grades the fitted curve once the pool has run. DescribeFitJob picks
 * the component's row of setting keys, reads degree, tolerances, knot switches and global
 * compression switches, and chooses the allowed formats through GetJobFormats. PushJob takes a
 * slot from the context's job stack and links it onto Pending. ReviewFitJob then fetches the job
 * and its result, and ReviewFittedCurve grades the curve by the pool's measured worst error,
 * including the case where real32 rounding alone exceeds the tolerance.
 */
#include "torvex_animation_fit_jobs.h"

#include <cmath>
#include <cstdio>

#include "torvex_animation_phase.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"

namespace {

enum : torvex_uint32 {
  ReduceCurvesSettingId = 68,             // "Reduce curves where possible"
  CompressAnimationSettingId = 52,        // "Compress animation data"
  QuantizedCurvesSettingId = 219,         // "Use quantized curves"
  QuantizeOnMissSettingId = 220,          // "Quant. on missed tolerance"
  Orientation16BitSettingId = 263,        // "Allow 16-bit orientation formats"
  AggressiveCompressionSettingId = 227,   // "Aggressive animation compression"
};

// The curve settings of one component: type (degree), tolerance, jump
// switch and tolerance, crease switch and tolerance.
struct curve_setting_ids {
  // Each field is a setting key, not a value; DescribeFitJob reads them through GetSettingInt or
  // ReadTolerance.
  torvex_uint32 Type, Tolerance, Jump, JumpTolerance, Crease, CreaseTolerance;
};

// DATA: by component (position, orientation, scale/shear, vector).
curve_setting_ids const CurveSettingIds[4] = {
    {53, 149, 114, 152, 115, 153},
    {56, 150, 117, 154, 118, 155},
    {59, 151, 120, 156, 121, 157},
    {221, 222, 225, 223, 226, 224},
};

// Identity values for the transform components: a zero offset, a unit quaternion whose 1 is its
// last element, and a 3x3 identity matrix.
torvex_real32 const ZeroVector[3] = {0.0f, 0.0f, 0.0f};
torvex_real32 const IdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
torvex_real32 const UnitMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Count is how many entries of Formats may be tried. The identity fields stay null for vector
// tracks.
struct job_formats {
  torvex_data_type_definition const *const *Formats;
  torvex_int32 Count;
  torvex_data_type_definition const *ConstantFormat;
  torvex_data_type_definition const *IdentityFormat;
  torvex_real32 const *IdentityVector;
};

// Transform components choose by component; any other component chooses by Dimension. For example,
// a vector track of Dimension 4 gets Vector4CurveFormats (three entries), a D4 constant and no
// identity. Dimension 2 falls through to GeneralCurveFormats.
job_formats GetJobFormats(torvex_int32 Component, torvex_int32 Dimension, bool Allow16BitOrientations) {
  switch (Component) {
    case PositionCurveComponent:
      return {PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, torvex_curve_data_DaIdentity_type,
              ZeroVector};
    case OrientationCurveComponent:
      // Without the 16-bit switch, the 8-bit list with two entries replaces the list of three.
      if (Allow16BitOrientations)
        return {OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type, torvex_curve_data_DaIdentity_type,
                IdentityQuaternion};
      return {Orientation8BitCurveFormats, 2, torvex_curve_data_D4Constant32f_type,
              torvex_curve_data_DaIdentity_type, IdentityQuaternion};
    case ScaleShearCurveComponent:
      return {ScaleShearCurveFormats, 7, torvex_curve_data_DaConstant32f_type, torvex_curve_data_DaIdentity_type,
              UnitMatrix};
    default:
      break;
  }
  if (Dimension == 3) return {PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, nullptr, nullptr};
  if (Dimension == 4) return {Vector4CurveFormats, 3, torvex_curve_data_D4Constant32f_type, nullptr, nullptr};
  if (Dimension == 9) return {ScaleShearCurveFormats, 7, torvex_curve_data_DaConstant32f_type, nullptr, nullptr};
  return {GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type, nullptr, nullptr};
}

// A tolerance as the settings give it; orientation tolerances are degrees.
torvex_real32 ReadTolerance(settings_node const *Settings, torvex_uint32 Id, bool Degrees) {
  torvex_real32 const Value = GetSettingFloat(Settings, Id);
  return Degrees ? ConvertRotationTolerance(Value) : Value;
}

torvex_int64 PushJob(curve_fit_jobs *Jobs, settings_node const *Settings, torvex_int32 Component,
                     torvex_real32 *Samples, torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 TimeStep,
                     char const *Name) {
  // -1 means no job, both for a null context and for a stack that cannot give a unit.
  if (!Jobs) return -1;
  torvex_int32 Index = -1;
  // NewStackUnit reports the new unit's index, and that index becomes the job's result index.
  curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, &Index);
  if (!Job) return -1;
  DescribeFitJob(Job, Settings, Component, Samples, Dimension, SampleCount, TimeStep, Name);
  Job->ResultIndex = Index;
  // Prepending means Pending lists jobs newest first, the reverse of the order they were added.
  Job->Next = Jobs->Pending;
  Jobs->Pending = Job;
  return Index;
}

// Whether Curve evaluates to finite values at the times of Job's samples.
bool EvaluatesFinite(curve_fit_job const *Job, torvex_curve2 const *Curve) {
  torvex_real32 Value[BSplineMaxDimension];
  for (torvex_int32 i = 0; i < Job->SampleCount; ++i) {
    // Sample i sits at time i * TimeStep, so the first sample is at time 0.
    curve_sample_context const Context = {(torvex_real32)i * Job->TimeStep, 0.0f, 0, 0, 0};
    EvaluateCurveAtTime(&Context, Job->Dimension, Curve, Value, Job->Parameters.IdentityVector, false);
    if (FindNonFiniteSample(Value, Job->Dimension, 1) >= 0) return false;
  }
  return true;
}

// The pool's worst error of a job in the units of its setting: a distance,
// or for the quaternion metric's 1 - cos(half the angle) the angle in
// degrees.
double GetWorstError(curve_fit_job const *Job, torvex_real32 PoolError) {
  double const Worst = PoolError;
  // Errors of other metrics are already distances and pass through unchanged.
  if (!(Job->Flags & FitQuaternionMetric)) return Worst;
  double const Cosine = 1.0 - Worst;
  // Clamping keeps acos defined for errors outside 0..2. Example: a pool error of 0.0001 gives
  // cosine 0.9999 and acos of about 0.014142 rad. Doubled, that is 0.028284 rad, about 1.62
  // degrees.
  return 2.0 * std::acos(Cosine < -1.0 ? -1.0 : Cosine > 1.0 ? 1.0 : Cosine) * 180.0 / 3.14159265358979323846;
}

// The largest magnitude among Job's sample values (finite ones).
torvex_real32 FindLargestMagnitude(curve_fit_job const *Job) {
  torvex_real32 Largest = 0.0f;
  torvex_int64 const Count = (torvex_int64)Job->SampleCount * Job->Dimension;
  for (torvex_int64 v = 0; v < Count; ++v) {
    torvex_real32 const Magnitude = std::fabs(Job->Samples[v]);
    // fabs of a NaN never compares greater, and isfinite drops infinities. A job with no finite
    // value gives 0.
    if (Magnitude > Largest && std::isfinite(Magnitude)) Largest = Magnitude;
  }
  return Largest;
}

// The distance between neighbouring real32 values at Magnitude.
double GetReal32Spacing(torvex_real32 Magnitude) {
  // This is the upward spacing. At 1e6, which lies between 2^19 and 2^20, real32 values are 2^-4 =
  // 0.0625 apart; half of that is 0.03125, above a 0.001 tolerance.
  return (double)std::nextafter(Magnitude, TORVEX_LARGEST_REAL32) - (double)Magnitude;
}

}  // namespace

// Returns the sample's index, not the value's: with Dimension 3, a NaN at Samples[7] gives 2.
torvex_int64 FindNonFiniteSample(torvex_real32 const *Samples, torvex_int32 Dimension, torvex_int64 Count) {
  for (torvex_int64 s = 0; s < Count; ++s)
    for (torvex_int32 c = 0; c < Dimension; ++c)
      if (!std::isfinite(Samples[s * Dimension + c])) return s;
  return -1;
}

fit_review ReviewFitJob(curve_fit_jobs const *Jobs, torvex_int64 Job, settings_node const *Settings) {
  fit_review Review = {FitWithout, 0.0, 0.0, 0.0, 0.0};
  // An index out of range or a job with no result curve gives FitWithout.
  if (!Jobs || Job < 0 || Job >= Jobs->JobCount || !Jobs->Results[Job]) return Review;
  curve_fit_job const *Fit = (curve_fit_job const *)GetStackUnit(&Jobs->JobStack, (torvex_int32)Job);
  // A result whose job unit is gone is counted FitWithin, with nothing measured.
  if (!Fit) {
    Review.Verdict = FitWithin;
    return Review;
  }
  Review = ReviewFittedCurve(Fit, Jobs->Results[Job], Jobs->WorstErrors[Job]);
  if (Review.Verdict == FitMissed)
    Review.Tolerance = GetSettingFloat(Settings, CurveSettingIds[Fit->Component < 3 ? Fit->Component : 3].Tolerance);
  return Review;
}

fit_review ReviewFittedCurve(curve_fit_job const *Fit, torvex_curve2 const *Curve, torvex_real32 Worst) {
  fit_review Review = {FitWithout, 0.0, 0.0, 0.0, 0.0};
  if (!Fit || !Curve) return Review;
  Review.Verdict = FitWithin;
  // Degenerate shapes keep FitWithin without any evaluation.
  if (Fit->SampleCount < 1 || Fit->Dimension < 1 || Fit->Dimension > BSplineMaxDimension) return Review;
  // The stored curve's own error at its samples decides, not the fit's
  // account of itself: a curve is named exactly when it lies outside, and
  // with the error it has.
  if (!std::isfinite(Worst) && !EvaluatesFinite(Fit, Curve)) {
    Review.Verdict = FitNotFinite;
    return Review;
  }
  // An error equal to the tolerance counts as within.
  if (Worst <= Fit->Parameters.ErrorTolerance) return Review;
  Review.Verdict = FitMissed;
  Review.WorstError = GetWorstError(Fit, Worst);
  // Far enough from the origin a real32 value's own rounding exceeds a
  // distance tolerance: evaluating any stored form rounds by as much.
  if (Fit->Samples && !(Fit->Flags & FitQuaternionMetric)) {
    torvex_real32 const Largest = FindLargestMagnitude(Fit);
    double const Spacing = GetReal32Spacing(Largest);
    // Half the spacing is the most that rounding to the nearest real32 can move a value.
    if (0.5 * Spacing > Fit->Parameters.ErrorTolerance) {
      Review.Spacing = Spacing;
      Review.LargestValue = Largest;
    }
  }
  return Review;
}

char const *GetFitToleranceName(torvex_int32 Component) {
  static char const *const Names[4] = {"Position curve", "Orientation curve", "Scale/shear curve", "VectorTrack Curve"};
  // Any component outside 0..2, negatives included, gets the vector name.
  return Names[Component >= 0 && Component < 3 ? Component : 3];
}

char const *GetShownTrackName(char const *Name) { return Name && *Name ? Name : "(unnamed)"; }

void WarnOfMissedTolerance(char const *TrackName, char const *GroupName, torvex_int32 Component,
                           fit_review const &Review) {
  WarnOfMissedCurveTolerance(TrackName, GroupName, GetFitToleranceName(Component), Review);
}

void WarnOfMissedCurveTolerance(char const *TrackName, char const *GroupName, char const *ToleranceName,
                                fit_review const &Review) {
  // The log's own formatter has no %g.
  char Worst[32], Tolerance[32], Largest[32], Spacing[32];
  std::snprintf(Worst, sizeof(Worst), "%g", Review.WorstError);
  std::snprintf(Tolerance, sizeof(Tolerance), "%g", Review.Tolerance);
  std::snprintf(Largest, sizeof(Largest), "%g", Review.LargestValue);
  std::snprintf(Spacing, sizeof(Spacing), "%g", Review.Spacing);
  // Spacing is non-zero only when ReviewFittedCurve found real32 rounding above the tolerance.
  if (Review.Spacing > 0.0) {
    TorvexLog(WarningLog, ExporterLogOrigin,
              "Track %s of %s misses its %s tolerance: up to %s against %s; its values reach %s, where real32 "
              "values lie %s apart, so no stored form can be within it",
              GetShownTrackName(TrackName), GetShownTrackName(GroupName), ToleranceName, Worst, Tolerance, Largest,
              Spacing);
    return;
  }
  TorvexLog(WarningLog, ExporterLogOrigin,
            "Track %s of %s misses its %s tolerance: %s against %s; no stored form of its samples is within it",
            GetShownTrackName(TrackName), GetShownTrackName(GroupName), ToleranceName, Worst, Tolerance);
}

void DescribeFitJob(curve_fit_job *Job, settings_node const *Settings, torvex_int32 Component,
                    torvex_real32 *Samples, torvex_int32 Dimension, torvex_int32 SampleCount,
                    torvex_real32 TimeStep, char const *Name) {
  // Components 3 and above all read the vector row and are stored as VectorCurveComponent.
  curve_setting_ids const &Ids = CurveSettingIds[Component < 3 ? Component : 3];
  bool const Degrees = Component == OrientationCurveComponent;
  bool const Jumps = GetSettingInt(Settings, Ids.Jump) != 0;
  bool const Creases = GetSettingInt(Settings, Ids.Crease) != 0;
  *Job = curve_fit_job{};
  Job->Name = Name;
  Job->Samples = Samples;
  Job->SampleCount = SampleCount;
  Job->Dimension = Dimension;
  Job->TimeStep = TimeStep;
  Job->Compress = GetSettingInt(Settings, CompressAnimationSettingId) != 0;
  Job->Component = Component < 3 ? Component : VectorCurveComponent;
  // Extra start knots and pinned end controls are always requested; the other flags follow the
  // settings.
  torvex_uint32 Flags = FitExtraStartKnots | FitPinEndControls;
  if (Jumps) Flags |= FitJumpKnots;
  if (Creases) Flags |= FitCreaseKnots;
  if (GetSettingInt(Settings, AggressiveCompressionSettingId)) Flags |= FitRemoveKnotsWithin;
  // The quaternion metric goes with the degree conversion: both apply to orientation only.
  if (Degrees) Flags |= FitQuaternionMetric;
  Job->Flags = Flags;
  compress_curve_parameters &Parameters = Job->Parameters;
  job_formats const Formats =
      GetJobFormats(Job->Component, Dimension, GetSettingInt(Settings, Orientation16BitSettingId) != 0);
  Parameters.Degree = GetSettingInt(Settings, Ids.Type);
  Parameters.TryConstantIdentity = GetSettingInt(Settings, ReduceCurvesSettingId) != 0;
  Parameters.TradeSizeForError = GetSettingInt(Settings, QuantizeOnMissSettingId) != 0;
  Parameters.ErrorTolerance = ReadTolerance(Settings, Ids.Tolerance, Degrees);
  Parameters.JumpTolerance = ReadTolerance(Settings, Ids.JumpTolerance, Degrees);
  Parameters.CreaseTolerance = ReadTolerance(Settings, Ids.CreaseTolerance, Degrees);
  Parameters.Formats = Formats.Formats;
  // With quantized curves off, only the first format of the list may be used.
  Parameters.FormatCount = GetSettingInt(Settings, QuantizedCurvesSettingId) ? Formats.Count : 1;
  Parameters.ConstantFormat = Formats.ConstantFormat;
  Parameters.IdentityFormat = Formats.IdentityFormat;
  Parameters.IdentityVector = Formats.IdentityVector;
}

torvex_int64 AddTransformFitJob(curve_fit_jobs *Jobs, settings_node const *Settings, torvex_int32 Component,
                                torvex_real32 *Samples, torvex_int32 SampleCount, torvex_real32 TimeStep,
                                char const *Name) {
  // Component must be 0, 1 or 2, since it indexes this table directly: position has 3 values,
  // orientation 4 and scale/shear 9.
  static torvex_int32 const Dimensions[3] = {3, 4, 9};
  return PushJob(Jobs, Settings, Component, Samples, Dimensions[Component], SampleCount, TimeStep, Name);
}

torvex_int64 AddVectorFitJob(curve_fit_jobs *Jobs, settings_node const *Settings, torvex_real32 *Samples,
                             torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 TimeStep) {
  // Vector jobs carry no name.
  return PushJob(Jobs, Settings, VectorCurveComponent, Samples, Dimension, SampleCount, TimeStep, nullptr);
}
