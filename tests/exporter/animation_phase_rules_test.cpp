// The rules the animation phase is built from: take timing (empty and
// backward takes, 64-bit sizes, the memory a take needs), rotation
// tolerances, enumeration keys, text-key times, constant motion extraction,
// and how a fitted curve is judged against its samples and tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "settings_tree_test_support.h"
#include "test_support.h"
#include "torvex_animation_fit_jobs.h"
#include "torvex_animation_phase.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_requester.h"
#include "torvex_root_motion.h"
#include "torvex_settings_catalogue.h"

namespace {

long long const TicksPerSecond = 46186158000LL;

TEST(AnimationTiming, TableOfTakes) {
  struct timing_case {
    long long Start, Stop;
    int Frames, Oversampling;
    bool DontOversampleVectors;
    long long Samples, VectorSamples;
    double Seconds;
    bool Warns;
  } const Cases[] = {
      {0, TicksPerSecond, 30, 2, false, 61, 61, 1.0, false},
      {0, TicksPerSecond, 30, 2, true, 61, 31, 1.0, false},
      {TicksPerSecond, 2 * TicksPerSecond, 1, 1, false, 2, 2, 1.0, false},
      {TicksPerSecond, TicksPerSecond, 0, 2, false, 1, 1, 0.0, false},   // no frames
      {2 * TicksPerSecond, TicksPerSecond, -30, 2, true, 1, 1, -1.0, true},  // backwards
      {0, TicksPerSecond, 30, 0, false, 31, 31, 1.0, false},             // oversampling below 1
      // Two frames of 4.6e18 ticks (a custom rate of 1.004e-8): the stop
      // lies 9.2e18 ticks on, which double seconds clamped to 2^63 - 1.
      {-4600000000000000000LL, 4600000000000000000LL, 2, 1, false, 3, 3, 9.2e18 / TicksPerSecond, false},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Frames);
    log_capture Log;
    animation_timing T;
    ComputeAnimationTiming(Case.Start, Case.Stop, Case.Frames, Case.Oversampling, Case.DontOversampleVectors, &T);
    EXPECT_EQ(T.SampleCount, Case.Samples);
    EXPECT_EQ(T.VectorSampleCount, Case.VectorSamples);
    EXPECT_EQ(Log.CountOfType(WarningLog), Case.Warns ? 1 : 0);
    int const F = Case.Frames < 0 ? 0 : Case.Frames;
    torvex_real32 const FrameTime = F ? (torvex_real32)(Case.Seconds / F) : 0.0f;
    EXPECT_EQ(T.FrameTime, FrameTime);
    EXPECT_EQ(T.TimeStep, FrameTime / (torvex_real32)T.Oversampling);
    EXPECT_EQ(T.Duration, (torvex_real32)(F * T.Oversampling) * T.TimeStep);
    EXPECT_EQ(T.VectorTimeStep, Case.DontOversampleVectors ? FrameTime : T.TimeStep);
    // The first sample is the start, the last the stop (or the start again).
    EXPECT_EQ(GetAnimationSampleTime(&T, Case.Start, 0), Case.Start);
    EXPECT_EQ(GetAnimationSampleTime(&T, Case.Start, T.SampleCount - 1), F ? Case.Stop : Case.Start);
  }
  animation_timing T;
  ComputeAnimationTiming(0, TicksPerSecond, 30, 2, false, &T);
  EXPECT_EQ(T.Duration, 60 * T.TimeStep);
  EXPECT_EQ(GetAnimationSampleTime(&T, 0, 30), TicksPerSecond / 2);
}

TEST(AnimationTiming, LongTakesAreSizedIn64BitsAndRefused) {
  animation_timing T;
  ComputeAnimationTiming(0, 1000 * TicksPerSecond, 0x7FFFFFFF, 8, false, &T);
  EXPECT_EQ(T.SampleCount, 0x7FFFFFFFLL * 8 + 1);
  log_capture Log;
  EXPECT_FALSE(IsSampleCountExportable(T.SampleCount, "Long"));
  EXPECT_TRUE(Log.Contains("Take Long is too long to export: 17179869177 samples")) << Log.All();
  EXPECT_TRUE(IsSampleCountExportable(0x7FFFFFFF, "Edge"));
  EXPECT_TRUE(IsSampleCountExportable(1, "One"));
}

// What a take needs is counted in 64 bits before anything is allocated:
// 64 bytes a bone sample, 4 a vector value, TakeFitBytesPerSample a sample
// on every fitting thread; a figure past 64 bits saturates.
TEST(AnimationTiming, TakeMemoryIsEstimatedIn64BitsAndRefusedPastTheMachine) {
  long long const Fit = TakeFitBytesPerSample;
  struct need_case {
    long long Samples, Bones, VectorSamples, VectorValues;
    int Threads;
    long long Bytes;
  } const Cases[] = {
      {61, 3, 61, 4, 8, 61 * 3 * 64 + 61 * 4 * 4 + 61 * 8 * Fit},
      {61, 0, 31, 0, 1, 61 * Fit},
      {1, 0, 1, 0, 0, 0},
      {-5, -1, -1, -1, -1, 0},  // nothing negative adds
      // A 10^6-second take at 30 frames a second, oversampled twice, 3 bones.
      {60000001, 3, 60000001, 0, 8, 60000001LL * 3 * 64 + 60000001LL * 8 * Fit},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 8, INT64_MAX},
  };
  for (need_case const &Case : Cases)
    EXPECT_EQ(EstimateTakeBytes(Case.Samples, Case.Bones, Case.VectorSamples, Case.VectorValues, Case.Threads),
              Case.Bytes)
        << Case.Samples << " " << Case.Bones;
  log_capture Log;
  EXPECT_TRUE(IsTakeMemoryAvailable("Walk", 1000, 1000));
  EXPECT_TRUE(IsTakeMemoryAvailable("Walk", INT64_MAX, 0));  // the machine did not say
  EXPECT_EQ(Log.Messages.size(), 0u);
  EXPECT_FALSE(IsTakeMemoryAvailable("Walk", 1001, 1000));
  EXPECT_TRUE(Log.Contains("Take Walk needs 1001 bytes to sample and fit, more than the 1000 bytes of memory of "
                           "this machine"))
      << Log.All();
  EXPECT_EQ(Log.CountOfType(ErrorLog), 1);
}

// A take that spans time but no whole frame (a frame rate far too low)
// exports only its start; that is said, and only then.
TEST(AnimationTiming, TakeWithoutAWholeFrameWarns) {
  struct frame_case {
    long long Start, Stop;
    int Frames;
    bool Warns;
  } const Cases[] = {
      {0, TicksPerSecond, 0, true},               // one second at 1e-9 frames a second
      {TicksPerSecond, TicksPerSecond, 0, false},  // an empty take is what it says
      {2 * TicksPerSecond, TicksPerSecond, -1, false},  // backwards: warned of as such
      {0, TicksPerSecond, 30, false},
  };
  for (frame_case const &Case : Cases) {
    animation_timing T;
    ComputeAnimationTiming(Case.Start, Case.Stop, Case.Frames, 2, false, &T);
    log_capture Log;
    WarnWhenTakeHoldsNoFrame(&T, "Slow");
    EXPECT_EQ(Log.Contains("Take Slow lasts 1 seconds but holds no whole frame; only its pose at the start is "
                           "exported"),
              Case.Warns)
        << Case.Frames << Log.All();
    EXPECT_EQ(Log.CountOfType(WarningLog), Case.Warns ? 1 : 0);
  }
}

TEST(AnimationRules, FirstSampleNotFiniteIsFound) {
  torvex_real32 const Inf = std::numeric_limits<torvex_real32>::infinity();
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  struct finite_case {
    std::vector<torvex_real32> Values;
    int Dimension;
    long long First;
  } const Cases[] = {
      {{0, 1, 2, 3, 4, 5}, 3, -1},     {{0, 1, 2, 3, Inf, 5}, 3, 1},  {{NaN, 1, 2, 3}, 2, 0},
      {{3e38f, -3e38f, 0, 1}, 1, -1},  {{1, 2, 3, -Inf}, 1, 3},       {{}, 4, -1},
  };
  for (finite_case const &Case : Cases)
    EXPECT_EQ(FindNonFiniteSample(Case.Values.data(), Case.Dimension,
                                  (long long)Case.Values.size() / Case.Dimension),
              Case.First)
        << Case.Values.size();
}

// A job of the phase whose result the test sets, reviewed against the
// bone settings of the catalogue (tolerances 0.01, 0.1 degree, 0.001 and
// 0.001 for vector tracks).
struct FitReview : settings_tree_fixture {
  curve_fit_jobs *Jobs = nullptr;
  settings_node *Bone = nullptr;
  std::vector<torvex_real32> Samples;

  void SetUp() override {
    settings_tree_fixture::SetUp();
    requester *Settings = BuildCatalogueRequester(nullptr, &Requesters, &this->Settings, BoneAnimationCatalogueRequester);
    Bone = AddNode("Hip", nullptr, Settings);
    Jobs = CreateCurveFitJobs(nullptr, 8, 1);
  }
  void TearDown() override {
    DestroyCurveFitJobs(Jobs);
    settings_tree_fixture::TearDown();
  }
  // Job 0 over Samples (Count of Dimension values, 1/30 s apart) whose
  // result is Curve, marked as the pool would have.
  void SetResult(torvex_int32 Component, torvex_int32 Dimension, torvex_curve2 *Curve, bool Achieved) {
    torvex_int32 Index = -1;
    curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, &Index);
    ASSERT_EQ(Index, 0);
    DescribeFitJob(Job, Bone, Component, Samples.data(), Dimension, (torvex_int32)Samples.size() / Dimension,
                   1.0f / 30.0f, "Hip");
    Job->ResultIndex = 0;
    Jobs->Results[0] = Curve;
    Jobs->Achieved[0] = Achieved ? 1 : 0;
    Jobs->WorstErrors[0] = MeasureJobCurveError(Job, Curve);
  }
};

// Quaternions turned about z by Degrees x s / 4 for s = 0 .. 4.
std::vector<torvex_real32> TurningQuaternions(double Degrees) {
  std::vector<torvex_real32> Values;
  for (int s = 0; s < 5; ++s) {
    double const Half = Degrees * s / 4 * 3.14159265358979323846 / 180 / 2;
    for (torvex_real32 c : {0.0f, 0.0f, (torvex_real32)std::sin(Half), (torvex_real32)std::cos(Half)}) Values.push_back(c);
  }
  return Values;
}

TEST_F(FitReview, MissedCurveIsMeasuredInTheUnitsOfItsSetting) {
  torvex_real32 const Unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct review_case {
    torvex_int32 Component, Dimension;
    std::vector<torvex_real32> Samples;
    double Worst, Tolerance;
    char const *Line, *Against;  // the line up to the error, and from it on
  } const Cases[] = {
      {0, 3, {0, 0, 0, 0, 0, 1, 0, 0, 2}, 2.0, 0.01,
       "Track Hip of Rig misses its Position curve tolerance: 2", " against 0.01; no stored form of its samples is within it"},
      {1, 4, TurningQuaternions(0.7), 0.7, 0.1, "Track Hip of Rig misses its Orientation curve tolerance: 0.",
       " against 0.1; no stored form of its samples is within it"},
      {2, 9, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1.003f, 0, 0, 0, 1, 0, 0, 0, 1}, 0.003, 0.001,
       "Track Hip of Rig misses its Scale/shear curve tolerance: 0.003",
       " against 0.001; no stored form of its samples is within it"},
      {3, 1, {0, 1, 2, 3, 4}, 4.0, 0.001, "Track Hip of Rig misses its VectorTrack Curve tolerance: 4",
       " against 0.001; no stored form of its samples is within it"},
  };
  for (review_case const &Case : Cases) {
    SCOPED_TRACE(Case.Component);
    DestroyCurveFitJobs(Jobs);
    Jobs = CreateCurveFitJobs(nullptr, 8, 1);
    Samples = Case.Samples;
    // The first sample held over the take, or the identity for orientations.
    torvex_curve2 *Curve =
        Case.Component == 1
            ? BuildReducedCurve(torvex_curve_data_DaIdentity_type, 0, 4, 0, Samples.data(), 5)
            : BuildReducedCurve(Case.Dimension == 3 ? torvex_curve_data_D3Constant32f_type
                                                    : torvex_curve_data_DaConstant32f_type,
                                0, Case.Dimension, 1, Case.Component == 2 ? Unit : Samples.data(),
                                (torvex_int32)Samples.size() / Case.Dimension);
    ASSERT_NE(Curve, nullptr);
    SetResult(Case.Component, Case.Dimension, Curve, false);
    fit_review const Review = ReviewFitJob(Jobs, 0, Bone);
    EXPECT_EQ(Review.Verdict, FitMissed);
    EXPECT_NEAR(Review.WorstError, Case.Worst, Case.Worst * 1e-4);
    EXPECT_NEAR(Review.Tolerance, Case.Tolerance, Case.Tolerance * 1e-6);
    log_capture Log;
    WarnOfMissedTolerance("Hip", "Rig", Case.Component, Review);
    EXPECT_TRUE(Log.Contains(Case.Line)) << Log.All();
    EXPECT_EQ(Log.All().find(Case.Against) + std::strlen(Case.Against) + 1, Log.All().size()) << Log.All();
    EXPECT_EQ(Log.CountOfType(WarningLog), 1);
  }
}

// The tolerance sets of the table below: the catalogue's defaults, strict
// ones, and 1e-4 / 0.001 degree / 1e-5 / 1e-5 (position, orientation in
// degrees, scale/shear, vector tracks and morph weights).
struct tolerance_set {
  char const *Name;
  torvex_real32 Values[4];
};
tolerance_set const ToleranceSets[3] = {
    {"default", {0.01f, 0.1f, 0.001f, 0.001f}},
    {"strict", {0.001f, 0.01f, 0.0001f, 0.0001f}},
    {"fine", {0.0001f, 0.001f, 0.00001f, 0.00001f}},
};
torvex_uint32 const ToleranceSettingIds[4] = {149, 150, 151, 222};

// Samples of one kind of track: Count samples of Dimension values.
std::vector<torvex_real32> RampSamples(torvex_int32 Dimension, double Start, double Step, int Count) {
  std::vector<torvex_real32> Values;
  for (int s = 0; s < Count; ++s)
    for (int c = 0; c < Dimension; ++c) Values.push_back((torvex_real32)(Start * (c + 1) + Step * s));
  return Values;
}

// How the stored curve of a case is made from its samples.
enum stored_form { StoredConstant, StoredKeyed, StoredFitted };

torvex_curve2 *StoreSamples(stored_form Form, torvex_int32 Component, torvex_int32 Dimension,
                            std::vector<torvex_real32> const &Samples, curve_fit_job const *Job) {
  torvex_int32 const Count = (torvex_int32)Samples.size() / Dimension;
  if (Form == StoredConstant)
    return BuildReducedCurve(Dimension == 3 ? torvex_curve_data_D3Constant32f_type
                             : Dimension == 4 ? torvex_curve_data_D4Constant32f_type
                                              : torvex_curve_data_DaConstant32f_type,
                             0, Dimension, 1, Samples.data(), Count);
  if (Form == StoredKeyed) {
    std::vector<torvex_real32> Knots;
    for (int s = 0; s < Count; ++s) Knots.push_back((torvex_real32)s / 30.0f);
    curve_builder *Builder = BeginCurve(torvex_curve_data_DaK32fC32f_type, 1, Dimension, Count);
    if (!Builder) return nullptr;
    Builder->Knots = Knots.data();
    Builder->Controls = Samples.data();
    return EndCurve(Builder);
  }
  // A float fit of degree 1 through the first and last samples only.
  (void)Component;
  std::vector<torvex_real32> Ends(Samples.begin(), Samples.begin() + Dimension);
  Ends.insert(Ends.end(), Samples.end() - Dimension, Samples.end());
  torvex_real32 const Knots[2] = {0.0f, (torvex_real32)(Count - 1) * Job->TimeStep};
  curve_builder *Builder = BeginCurve(torvex_curve_data_DaK32fC32f_type, 1, Dimension, 2);
  if (!Builder) return nullptr;
  Builder->Knots = Knots;
  Builder->Controls = Ends.data();
  return EndCurve(Builder);
}

// The review over the kinds of stored track (constant, keyed, fitted) of
// every component, at three tolerance sets: a curve is named exactly when
// its own error at its samples is outside, with that error, whatever the
// pool reported; the real32 reason goes with a miss where half the real32
// spacing at its values exceeds the tolerance. Constants that real32 holds
// exactly at 1e5 and 1e6 are inside, however coarse real32 is there.
TEST_F(FitReview, TrackIsNamedExactlyWhenItsStoredFormIsOutside) {
  struct review_case {
    char const *Name;
    torvex_int32 Component, Dimension;
    std::vector<torvex_real32> Samples;
    stored_form Form;
    bool PoolAchieved;                // what the pool reported
    double Errors[3];                 // the stored form's worst error, by tolerance set (degrees for orientations)
    bool Reason;                      // a miss comes with the real32 reason
  } const Cases[] = {
      {"exact constant at 1e5", 0, 3, RampSamples(3, 1e5, 0, 5), StoredConstant, true, {0, 0, 0}, false},
      {"exact constant at 1e6", 3, 1, RampSamples(1, 1e6, 0, 5), StoredConstant, true, {0, 0, 0}, false},
      {"keyed ramp at 1e6", 0, 3, RampSamples(3, 1e6, 0.0625, 5), StoredKeyed, true, {0, 0, 0}, false},
      // Held as the first sample: off by the whole ramp, at 1e5 beyond
      // what half the spacing (0.0039) tells.
      {"constant of a ramp at 1e5", 0, 3, RampSamples(3, 1e5, 0.0078125, 5), StoredConstant, true,
       {0.0541266, 0.0541266, 0.0541266}, true},
      {"constant of a ramp at 1e2", 3, 1, RampSamples(1, 100, 0.00003, 5), StoredConstant, true,
       {0.000122070, 0.000122070, 0.000122070}, false},
      {"fitted ramp with a bump", 3, 1, {0, 1, 2.5f, 3, 4}, StoredFitted, false, {0.5, 0.5, 0.5}, false},
      {"fitted straight ramp", 3, 1, {0, 1, 2, 3, 4}, StoredFitted, false, {0, 0, 0}, false},
      // Real32 values lie 3.05e-5 apart at 300.
      {"scale held at 300", 2, 9, {300, 0, 0, 0, 300, 0, 0, 0, 300, 300, 0.00002f, 0, 0, 300, 0, 0, 0, 300},
       StoredConstant, true, {0.00002, 0.00002, 0.00002}, true},
      {"turn held at its start", 1, 4, TurningQuaternions(0.05), StoredConstant, true, {0.05, 0.05, 0.05}, false},
      {"turn keyed", 1, 4, TurningQuaternions(30), StoredKeyed, false, {0, 0, 0}, false},
  };
  for (int Set = 0; Set < 3; ++Set) {
    for (torvex_int32 c = 0; c < 4; ++c)
      SetSettingValueFloat(FindSettingById(Bone->Requester, ToleranceSettingIds[c]), ToleranceSets[Set].Values[c]);
    for (review_case const &Case : Cases) {
      SCOPED_TRACE(std::string(ToleranceSets[Set].Name) + ": " + Case.Name);
      DestroyCurveFitJobs(Jobs);
      Jobs = CreateCurveFitJobs(nullptr, 8, 1);
      Samples = Case.Samples;
      curve_fit_job Probe;
      DescribeFitJob(&Probe, Bone, Case.Component, Samples.data(), Case.Dimension,
                     (torvex_int32)Samples.size() / Case.Dimension, 1.0f / 30.0f, "Hip");
      torvex_curve2 *Curve = StoreSamples(Case.Form, Case.Component, Case.Dimension, Samples, &Probe);
      ASSERT_NE(Curve, nullptr);
      SetResult(Case.Component, Case.Dimension, Curve, Case.PoolAchieved);
      double const Tolerance = ToleranceSets[Set].Values[Case.Component];
      double const Error = Case.Errors[Set];
      bool const Outside = Case.Component == 1 ? Error > Tolerance * 1.0001 : Error > Tolerance;
      fit_review const Review = ReviewFitJob(Jobs, 0, Bone);
      EXPECT_EQ(Review.Verdict, Outside ? FitMissed : FitWithin) << (Outside ? "a silent miss" : "a false name");
      log_capture Log;
      if (Review.Verdict == FitMissed) WarnOfMissedTolerance("Hip", "Rig", Case.Component, Review);
      if (!Outside || Review.Verdict != FitMissed) continue;
      EXPECT_NEAR(Review.WorstError, Error, Error * 1e-3);
      EXPECT_NEAR(Review.Tolerance, Tolerance, Tolerance * 1e-6);
      EXPECT_EQ(Review.Spacing > 0.0, Case.Reason);
      EXPECT_EQ(Log.Contains("so no stored form can be within it"), Case.Reason) << Log.All();
      EXPECT_EQ(Log.CountOfType(WarningLog), 1);
    }
  }
}

// The real32 reason in the words of the log: a ramp at 1e6 held as its first
// sample, 0.0625 x 4 off at the last one.
TEST_F(FitReview, MissBeyondTheReachOfReal32SaysWhy) {
  Samples = RampSamples(1, 1e6, 0.0625, 5);
  SetResult(3, 1, BuildReducedCurve(torvex_curve_data_DaConstant32f_type, 0, 1, 1, Samples.data(), 5), true);
  fit_review const Review = ReviewFitJob(Jobs, 0, Bone);
  ASSERT_EQ(Review.Verdict, FitMissed);
  log_capture Log;
  WarnOfMissedTolerance("Hip", "Rig", 3, Review);
  EXPECT_TRUE(Log.Contains("Track Hip of Rig misses its VectorTrack Curve tolerance: up to 0.25 against 0.001; its "
                           "values reach 1e+06, where real32 values lie 0.0625 apart, so no stored form can be "
                           "within it"))
      << Log.All();
}

TEST_F(FitReview, CurveThatIsNotFiniteIsToldFromAMiss) {
  torvex_real32 const Inf = std::numeric_limits<torvex_real32>::infinity();
  Samples = {0, 1, 2, 3};
  torvex_real32 const Infinite[1] = {Inf};
  SetResult(3, 1, BuildReducedCurve(torvex_curve_data_DaConstant32f_type, 0, 1, 1, Infinite, 4), false);
  EXPECT_EQ(ReviewFitJob(Jobs, 0, Bone).Verdict, FitNotFinite);
  // What the pool reported of the fit does not change what the curve is.
  Jobs->Achieved[0] = 1;
  EXPECT_EQ(ReviewFitJob(Jobs, 0, Bone).Verdict, FitNotFinite);
  // No curve, or no such job.
  EXPECT_EQ(ReviewFitJob(Jobs, 1, Bone).Verdict, FitWithout);
  EXPECT_EQ(ReviewFitJob(Jobs, -1, Bone).Verdict, FitWithout);
  EXPECT_EQ(ReviewFitJob(nullptr, 0, Bone).Verdict, FitWithout);
}

TEST(AnimationRules, RotationTolerancesBecomeOneMinusCosineOfHalfTheAngle) {
  EXPECT_EQ(ConvertRotationTolerance(0.0f), 0.0f);
  EXPECT_EQ(ConvertRotationTolerance(0.1f), (torvex_real32)(1.0 - std::cos((double)(0.1f * 3.1415927f / 180.0f * 0.5f))));
  EXPECT_NEAR(ConvertRotationTolerance(180.0f), 1.0f, 1e-6f);
  for (torvex_real32 Bad : {-1.0f, std::numeric_limits<torvex_real32>::quiet_NaN(),
                            std::numeric_limits<torvex_real32>::infinity(), 2e38f}) {
    log_capture Log;
    EXPECT_EQ(ConvertRotationTolerance(Bad), 0.0f) << Bad;
    EXPECT_TRUE(Log.Contains("Parameter check failed. (Verbose logging disabled)")) << Bad;
  }
}

TEST(AnimationRules, EnumerationKeysSkipValuesNotFiniteOrNegative) {
  struct key_case {
    torvex_real32 Value;
    bool Taken;
    torvex_int32 Index;
  } const Cases[] = {
      {0.0f, true, 0},   {1.0f, true, 1},    {1.4f, true, 1},    {1.6f, true, 2},
      {5.0f, false, 0},  {-1.0f, false, 0},  {-0.2f, false, 0},  {65536.0f, true, 0},  // 16 bits
      {65538.2f, true, 2}, {3e38f, true, 0},
      {std::numeric_limits<torvex_real32>::quiet_NaN(), false, 0},
      {std::numeric_limits<torvex_real32>::infinity(), false, 0},
  };
  for (auto const &Case : Cases) {
    torvex_int32 Index = -7;
    EXPECT_EQ(GetEnumerationKeyIndex(Case.Value, 3, &Index), Case.Taken) << Case.Value;
    if (Case.Taken) {
      EXPECT_EQ(Index, Case.Index) << Case.Value;
    }
  }
}

TEST(AnimationRules, TextKeysWithinTheTakeAreTimedFromItsStart) {
  torvex_real32 Stamp = -1;
  EXPECT_FALSE(GetTextKeyTimeStamp(TicksPerSecond / 2, TicksPerSecond, 3 * TicksPerSecond, &Stamp));
  EXPECT_FALSE(GetTextKeyTimeStamp(3 * TicksPerSecond + 1, TicksPerSecond, 3 * TicksPerSecond, &Stamp));
  ASSERT_TRUE(GetTextKeyTimeStamp(TicksPerSecond, TicksPerSecond, 3 * TicksPerSecond, &Stamp));
  EXPECT_EQ(Stamp, 0.0f);
  ASSERT_TRUE(GetTextKeyTimeStamp(3 * TicksPerSecond, TicksPerSecond, 3 * TicksPerSecond, &Stamp));
  EXPECT_EQ(Stamp, 2.0f);
}

// A root moving at constant speed: the loop translation is the whole walk
// (axes within their tolerance excepted) and every stored position the first.
TEST(ConstantMotion, StraightWalkBecomesTheLoopTranslation) {
  int const Count = 5;
  torvex_real32 Positions[3 * Count], Orientations[4 * Count];
  for (int s = 0; s < Count; ++s) {
    torvex_real32 const P[3] = {1.0f + 2.0f * s, 0.5f + 0.001f * s, 3.0f};
    torvex_real32 const Q[4] = {0, 0, 0, 1};
    Copy3(Positions + 3 * s, P);
    Copy4(Orientations + 4 * s, Q);
  }
  torvex_real32 const PositionTolerances[3] = {0.01f, 0.01f, 0.01f};
  torvex_real32 const RotationTolerances[3] = {ConvertRotationTolerance(1), ConvertRotationTolerance(1),
                                               ConvertRotationTolerance(1)};
  torvex_real32 Loop[3];
  torvex_periodic_loop Periodic;
  std::memset(&Periodic, 0xAB, sizeof(Periodic));
  EXPECT_FALSE(ExtractConstantMotion(1.0f, Count, Positions, Orientations, PositionTolerances, RotationTolerances,
                                     Loop, &Periodic));
  EXPECT_EQ(Loop[0], 8.0f);
  EXPECT_EQ(Loop[1], 0.0f);  // Y moved 0.004, within its tolerance: left alone
  EXPECT_EQ(Loop[2], 0.0f);
  EXPECT_EQ(Periodic.Radius, 0.0f);
  for (int s = 0; s < Count; ++s) {
    EXPECT_FLOAT_EQ(Positions[3 * s], 1.0f) << s;
    EXPECT_EQ(Positions[3 * s + 1], 0.5f + 0.001f * s) << s;
  }
  torvex_real32 One[3] = {1, 2, 3};
  EXPECT_FALSE(ExtractConstantMotion(1.0f, 1, One, Orientations, PositionTolerances, RotationTolerances, Loop,
                                     &Periodic));
  EXPECT_EQ(One[0], 1.0f);
}

// A root circling the origin at radius 2, a quarter turn about Z per
// second, facing along its path: the periodic loop carries the turn and the
// travel, so every stored orientation is the first and every stored
// position the start point seen from the turned frame.
TEST(ConstantMotion, TurningWalkBecomesAPeriodicLoop) {
  int const Count = 9;
  torvex_real32 Positions[3 * Count], Orientations[4 * Count];
  double const Pi = 3.14159265358979;
  for (int s = 0; s < Count; ++s) {
    double const Angle = Pi / 2 * s / (Count - 1);
    torvex_real32 const P[3] = {(torvex_real32)(2 * std::cos(Angle)), (torvex_real32)(2 * std::sin(Angle)), 0};
    torvex_real32 const Q[4] = {0, 0, (torvex_real32)std::sin(Angle / 2), (torvex_real32)std::cos(Angle / 2)};
    Copy3(Positions + 3 * s, P);
    Copy4(Orientations + 4 * s, Q);
  }
  torvex_real32 const PositionTolerances[3] = {0.01f, 0.01f, 0.01f};
  torvex_real32 const RotationTolerances[3] = {ConvertRotationTolerance(1), ConvertRotationTolerance(1),
                                               ConvertRotationTolerance(1)};
  torvex_real32 Loop[3] = {7, 7, 7};
  torvex_periodic_loop Periodic = {};
  ASSERT_TRUE(ExtractConstantMotion(1.0f, Count, Positions, Orientations, PositionTolerances, RotationTolerances,
                                    Loop, &Periodic));
  EXPECT_EQ(Loop[0], 0.0f);
  EXPECT_NEAR(Periodic.dAngle, Pi / 2, 1e-4);
  EXPECT_NEAR(Periodic.Radius, 2.0f, 1e-4);
  EXPECT_EQ(Positions[0], 2.0f);
  EXPECT_EQ(Positions[1], 0.0f);
  for (int s = 0; s < Count; ++s) {
    double const Angle = Pi / 2 * s / (Count - 1);
    EXPECT_NEAR(Positions[3 * s], 2 * std::cos(Angle), 1e-4) << s;
    EXPECT_NEAR(Positions[3 * s + 1], -2 * std::sin(Angle), 1e-4) << s;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Orientations[4 * s + i], Orientations[i], 1e-4) << s;
  }
}

}  // namespace
