// The curve-fitting worker pool: the same curves on any number of workers
// and on every fallback, the stored-samples path, and runs without solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "test_support.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

namespace {

// Sixteen zeros, so this one array can serve as the identity for every dimension the take uses, up
// to the 16-wide track; positions read only the first three.
float const ZeroVector[16] = {};
float const IdentityQuaternion[4] = {0, 0, 0, 1};
// A 3 x 3 identity matrix stored row by row, the identity for the 9-wide scale-shear tracks.
float const IdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// One track's description; the samples live in the fixture.
struct track {
  int Dimension;
  int SampleCount;
  bool Compress;
  int Component;
};

// Picks the format table and identity vector by dimension: 3, 4 and 9 get their component's
// formats, and any other width (1, 2, 5 or 16 in this take) falls to the general formats with a
// zero identity.
compress_curve_parameters ParametersFor(int Dimension) {
  compress_curve_parameters P = {};
  P.Degree = 2;
  P.TryConstantIdentity = 1;
  P.ErrorTolerance = 0.001f;
  P.JumpTolerance = 0.1f;
  P.CreaseTolerance = 0.1f;
  P.ConstantFormat = torvex_curve_data_DaConstant32f_type;
  P.IdentityFormat = torvex_curve_data_DaIdentity_type;
  switch (Dimension) {
    case 3: P.Formats = PositionCurveFormats; P.FormatCount = 6; P.IdentityVector = ZeroVector; break;
    case 4: P.Formats = OrientationCurveFormats; P.FormatCount = 3; P.IdentityVector = IdentityQuaternion; break;
    case 9: P.Formats = ScaleShearCurveFormats; P.FormatCount = 7; P.IdentityVector = IdentityMatrix; break;
    default: P.Formats = GeneralCurveFormats; P.FormatCount = 3; P.IdentityVector = ZeroVector; break;
  }
  return P;
}

// Smooth, bumpy tracks that differ per track and per channel; quaternions
// are normalised.
std::vector<float> TrackSamples(track const &Track, int Seed) {
  // Samples are interleaved: sample i occupies Dimension consecutive floats starting at i *
  // Dimension.
  std::vector<float> Samples((size_t)Track.SampleCount * Track.Dimension);
  for (int i = 0; i < Track.SampleCount; ++i) {
    float *Sample = &Samples[(size_t)i * Track.Dimension];
    double Length = 0;
    for (int c = 0; c < Track.Dimension; ++c) {
      double t = i / 30.0;
      // Channel c runs at frequency 1 + 0.37c with phase Seed, plus a faster cosine whose phase is
      // c * Seed, so no two channels or tracks match; t here is i / 30 and is independent of the
      // job's time step.
      Sample[c] = (float)(std::sin(t * (1.0 + 0.37 * c) + Seed) + 0.25 * std::cos(t * 5.3 + c * Seed));
      Length += (double)Sample[c] * Sample[c];
    }
    // Only 4-wide tracks are scaled to unit length, because they are fitted under the quaternion
    // metric.
    if (Track.Dimension == 4)
      for (int c = 0; c < 4; ++c) Sample[c] = (float)(Sample[c] / std::sqrt(Length));
  }
  return Samples;
}

// The tracks of a small take: every component, a held track, a single
// sample, stored samples and a 16-wide vector the fit refuses.
std::vector<track> const TakeTracks = {
    {3, 121, true, PositionCurveComponent},   {4, 121, true, OrientationCurveComponent},
    {9, 121, true, ScaleShearCurveComponent}, {1, 121, true, VectorCurveComponent},
    {3, 61, true, PositionCurveComponent},    {4, 200, true, OrientationCurveComponent},
    {2, 121, true, VectorCurveComponent},     {1, 1, true, VectorCurveComponent},
    {5, 121, false, VectorCurveComponent},    {16, 121, true, VectorCurveComponent},
    {3, 121, true, PositionCurveComponent},   {4, 121, true, OrientationCurveComponent},
};
// The 16-wide entry of TakeTracks; its slots (9 and 21 after doubling) are expected to get no
// curve.
size_t const RefusedTrack = 9;

// A context holding TakeTracks (twice over, as two bones) with their own
// copy of the samples.
struct take_jobs {
  // Tracks are appended bone by bone, so slots t and t + 12 share a description but get seeds t
  // and 31 + t; MaxSampleCount goes straight to CreateCurveFitJobs.
  explicit take_jobs(torvex_int64 MaxSampleCount = 0) {
    for (size_t Bone = 0; Bone < 2; ++Bone)
      for (size_t t = 0; t < TakeTracks.size(); ++t) {
        Tracks.push_back(TakeTracks[t]);
        Samples.push_back(TrackSamples(TakeTracks[t], (int)(Bone * 31 + t)));
      }
    Samples[1].assign(Samples[1].size(), 0.0f);  // an orientation held at the identity
    for (size_t i = 3; i < Samples[1].size(); i += 4) Samples[1][i] = 1.0f;
    // Result slots are sized to all 24 tracks; creation can fail, so Jobs is checked before every
    // AddJob.
    Jobs = CreateCurveFitJobs(nullptr, MaxSampleCount, (torvex_int64)Tracks.size());
    for (size_t t = 0; Jobs && t < Tracks.size(); ++t) AddJob(t);
  }
  ~take_jobs() { DestroyCurveFitJobs(Jobs); }

  // Pushes onto the front of Pending, so the list runs in reverse order of t; the tests read
  // Results[t] as track t's curve, so the index NewStackUnit returns must equal t.
  void AddJob(size_t t) {
    torvex_int32 Index = -1;
    curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, &Index);
    ASSERT_NE(nullptr, Job);
    *Job = {};
    Job->Samples = Samples[t].data();
    Job->SampleCount = Tracks[t].SampleCount;
    Job->Dimension = Tracks[t].Dimension;
    Job->TimeStep = 1.0f / 60.0f;
    Job->Compress = Tracks[t].Compress;
    // The quaternion metric is set only for 4-wide tracks; every job allows jump and crease knots
    // and knot removal.
    Job->Flags = (Tracks[t].Dimension == 4 ? FitQuaternionMetric : 0) | FitJumpKnots | FitCreaseKnots |
                 FitRemoveKnotsWithin;
    Job->Parameters = ParametersFor(Tracks[t].Dimension);
    Job->Component = Tracks[t].Component;
    Job->ResultIndex = Index;
    Job->Next = Jobs->Pending;
    Jobs->Pending = Job;
  }

  std::vector<track> Tracks;
  std::vector<std::vector<float>> Samples;
  curve_fit_jobs *Jobs = nullptr;
};

// A curve as comparable data: size, format, degree and every knot and
// control as decoded.
struct curve_image {
  // A null curve stays not Present with empty vectors, so two missing results compare equal.
  bool Present = false;
  int Size = 0, Format = -1, Degree = -1;
  std::vector<float> Knots, Controls;
  bool operator==(curve_image const &Other) const {
    return Present == Other.Present && Size == Other.Size && Format == Other.Format &&
           Degree == Other.Degree && Knots == Other.Knots && Controls == Other.Controls;
  }
};

curve_image ImageOf(torvex_curve2 const *Curve) {
  curve_image Image;
  if (!Curve) return Image;
  Image.Present = true;
  Image.Size = GetCurveSize(Curve);
  auto const *Header = (torvex_curve_data_header const *)Curve->CurveData.Object;
  Image.Format = Header->Format;
  Image.Degree = Header->Degree;
  // Dimension is asked for only when there are knots; an identity curve has K = 0 and yields empty
  // vectors.
  int K = GetKnotCount(Curve), D = K ? GetDimension(Curve) : 0;
  // Filled with -1 so any entry ExtractKnotValues leaves unwritten shows up as a difference.
  Image.Knots.assign((size_t)K, -1.0f);
  Image.Controls.assign((size_t)K * D, -1.0f);
  ExtractKnotValues(Curve, 0, K, Image.Knots.data(), Image.Controls.data(), nullptr);
  return Image;
}

// One entry per result slot, in slot order, so whole runs compare with ==.
struct run_result {
  std::vector<curve_image> Curves;
  std::vector<int> Achieved;
  std::vector<float> WorstErrors;
};

run_result RunTake(torvex_int32 WorkerCount, torvex_uint32 Faults) {
  take_jobs Take;
  run_result Result;
  if (!Take.Jobs) return Result;
  Take.Jobs->WorkerCount = WorkerCount;
  Take.Jobs->SimulatedFaults = Faults;
  RunCurveFitJobs(Take.Jobs);
  EXPECT_EQ(nullptr, Take.Jobs->Pending);
  for (torvex_int64 i = 0; i < Take.Jobs->JobCount; ++i) {
    Result.Curves.push_back(ImageOf(Take.Jobs->Results[i]));
    Result.Achieved.push_back(Take.Jobs->Achieved[i]);
    Result.WorstErrors.push_back(Take.Jobs->WorstErrors[i]);
  }
  return Result;
}

// The single-worker run is the reference; every other configuration must match it exactly, with
// floats compared bit for bit rather than within a tolerance.
TEST(CurveFitPool, SameCurvesOnAnyWorkerCountAndEveryFallback) {
  void *Check = BeginAllocationCheck();
  run_result Single;
  {
    log_capture Capture;  // the refused 16-wide track logs
    Single = RunTake(1, 0);
  }
  ASSERT_EQ(2 * TakeTracks.size(), Single.Curves.size());
  for (size_t t = 0; t < Single.Curves.size(); ++t) {
    SCOPED_TRACE(t);
    // Every slot has a curve except the two copies of the refused track, where t % 12 == 9.
    EXPECT_EQ(t % TakeTracks.size() != RefusedTrack, Single.Curves[t].Present);
  }
  EXPECT_TRUE(Single.Curves[1].Knots.empty()) << "the held orientation becomes an identity curve";

  struct configuration {
    torvex_int32 WorkerCount;
    torvex_uint32 Faults;
  } const Configurations[] = {
      {8, 0}, {3, 0}, {0, 0}, {8, CurveFitRefuseThreads}, {8, CurveFitRefuseWorkerSolvers},
  };
  for (configuration const &C : Configurations) {
    SCOPED_TRACE(testing::Message() << C.WorkerCount << " workers, faults " << C.Faults);
    log_capture Capture;
    run_result Run = RunTake(C.WorkerCount, C.Faults);
    EXPECT_TRUE(Run.Curves == Single.Curves);
    EXPECT_EQ(Single.Achieved, Run.Achieved);
    EXPECT_EQ(Single.WorstErrors, Run.WorstErrors);
  }
  EXPECT_TRUE(EndAllocationCheck(Check));
}

// The default is the machine's worker count clamped to 1..8, and a new context starts with it.
TEST(CurveFitPool, DefaultWorkerCountIsTheMachinesUpToEight) {
  torvex_int32 Count = GetDefaultCurveFitWorkerCount();
  EXPECT_GE(Count, 1);
  EXPECT_LE(Count, 8);
  curve_fit_jobs *Jobs = CreateCurveFitJobs(nullptr, 10, 0);
  ASSERT_NE(nullptr, Jobs);
  EXPECT_EQ(Count, Jobs->WorkerCount);
  DestroyCurveFitJobs(Jobs);
}

// An empty context run with 8 workers must allocate nothing that Destroy does not free.
TEST(CurveFitPool, ContextWithoutJobsRunsAndFreesEverything) {
  void *Check = BeginAllocationCheck();
  curve_fit_jobs *Jobs = CreateCurveFitJobs(nullptr, 0, 0);
  ASSERT_NE(nullptr, Jobs);
  Jobs->WorkerCount = 8;
  RunCurveFitJobs(Jobs);
  DestroyCurveFitJobs(Jobs);
  EXPECT_TRUE(EndAllocationCheck(Check));
}

// A negative sample limit or job count each log one error and give null; Run and Destroy must
// accept null.
TEST(CurveFitPool, RejectsNegativeSizes) {
  log_capture Capture;
  EXPECT_EQ(nullptr, CreateCurveFitJobs(nullptr, -1, 4));
  EXPECT_EQ(nullptr, CreateCurveFitJobs(nullptr, 4, -1));
  EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
  RunCurveFitJobs(nullptr);
  DestroyCurveFitJobs(nullptr);
}

// No solver can serve 2^30 samples: every worker and the export thread are
// refused, the fits get no curve, the stored samples still do.
TEST(CurveFitPool, WithoutAnySolverOnlyStoredSamplesGetCurves) {
  void *Check = BeginAllocationCheck();
  {
    log_capture Capture;
    // A limit of 2^30 samples, which no solver can serve.
    take_jobs Take((torvex_int64)1 << 30);
    ASSERT_NE(nullptr, Take.Jobs);
    Take.Jobs->WorkerCount = 4;
    RunCurveFitJobs(Take.Jobs);
    for (size_t t = 0; t < Take.Tracks.size(); ++t) {
      SCOPED_TRACE(t);
      // Track 7 (one sample) and track 8 (Compress clear) expect a curve, as do their copies 19
      // and 20; every fitted track expects none.
      bool Expected = !Take.Tracks[t].Compress || Take.Tracks[t].SampleCount < 2;
      EXPECT_EQ(Expected, Take.Jobs->Results[t] != nullptr);
    }
    EXPECT_TRUE(Capture.Contains("No curve-fitting solver for"));
  }
  EXPECT_TRUE(EndAllocationCheck(Check));
}

TEST(CurveFitPool, JobOutsideTheResultSlotsIsSkipped) {
  log_capture Capture;
  // Zero result slots, so any ResultIndex is out of range.
  curve_fit_jobs *Jobs = CreateCurveFitJobs(nullptr, 2, 0);
  ASSERT_NE(nullptr, Jobs);
  float Samples[2] = {1, 2};
  // A null index pointer: this job's index is set by hand below.
  curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, nullptr);
  ASSERT_NE(nullptr, Job);
  *Job = {};
  Job->Samples = Samples;
  Job->SampleCount = 2;
  Job->Dimension = 1;
  Job->ResultIndex = 0;  // no slot: the context was made for no jobs
  Jobs->Pending = Job;
  Jobs->WorkerCount = 2;
  RunCurveFitJobs(Jobs);
  EXPECT_EQ(nullptr, Jobs->Pending);
  EXPECT_TRUE(Capture.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
  DestroyCurveFitJobs(Jobs);
}

// Jobs with Compress clear keep their samples: reduced to an identity or
// constant curve when they never change and the test is on, else one key
// per sample.
TEST(CurveFitPool, StoredSamplesBecomeIdentityConstantOrKeys) {
  // Negative zero checks that the identity and constant tests judge samples by value: -0 next to a
  // zero identity counts as the identity.
  float const NegativeZero = -0.0f;
  float const One[1] = {1.0f};
  enum kind { IdentityCurve, ConstantCurve, KeyCurve };
  struct stored_case {
    char const *Name;
    std::vector<float> Samples;
    int TryConstantIdentity;
    float const *IdentityVector;
    bool WithConstantFormat;
    kind Expected;
  } const Cases[] = {
      {"negative zeros at a zero identity", {NegativeZero, NegativeZero, NegativeZero}, 1, ZeroVector, true,
       IdentityCurve},
      {"negative zeros, identity one", {NegativeZero, NegativeZero, NegativeZero}, 1, One, true, ConstantCurve},
      {"held value without identity", {2.5f, 2.5f}, 1, nullptr, true, ConstantCurve},
      {"one sample", {2.5f}, 1, One, true, ConstantCurve},
      {"held value, test off", {2.5f, 2.5f}, 0, nullptr, true, KeyCurve},
      {"held value, no constant format", {2.5f, 2.5f}, 1, nullptr, false, KeyCurve},
      {"changing values", {1.0f, NegativeZero, 3.0f}, 1, ZeroVector, true, KeyCurve},
  };
  void *Check = BeginAllocationCheck();
  for (stored_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<float> Samples = Case.Samples;
    curve_fit_job Job = {};
    Job.Samples = Samples.data();
    Job.SampleCount = (int)Samples.size();
    Job.Dimension = 1;
    Job.TimeStep = 1.0f / 30.0f;
    Job.Parameters = ParametersFor(1);
    Job.Parameters.TryConstantIdentity = Case.TryConstantIdentity;
    Job.Parameters.IdentityVector = Case.IdentityVector;
    // Without an identity vector the identity format is cleared as well, leaving only the constant
    // or keyed forms.
    if (!Case.IdentityVector) Job.Parameters.IdentityFormat = nullptr;
    if (!Case.WithConstantFormat) Job.Parameters.ConstantFormat = nullptr;
    bool Achieved = false;
    torvex_curve2 *Curve = FitJobCurve(nullptr, &Job, &Achieved);
    ASSERT_NE(nullptr, Curve);
    EXPECT_TRUE(Achieved);
    switch (Case.Expected) {
      case IdentityCurve:
        EXPECT_TRUE(CurveIsIdentity(Curve));
        break;
      case ConstantCurve: {
        EXPECT_TRUE(CurveIsConstant(Curve));
        float Knot = -1, Value = -1;
        ExtractKnotValues(Curve, 0, 1, &Knot, &Value, nullptr);
        EXPECT_EQ(0, std::memcmp(&Value, &Samples[0], sizeof Value));
        EXPECT_FALSE(std::signbit(Value));
        break;
      }
      case KeyCurve: {
        EXPECT_TRUE(CurveIsKeyframed(Curve));
        // A keyed curve holds one knot per sample, e.g. three for the changing case.
        ASSERT_EQ((int)Samples.size(), GetKnotCount(Curve));
        std::vector<float> Knots(Samples.size()), Values(Samples.size());
        ExtractKnotValues(Curve, 0, (int)Samples.size(), Knots.data(), Values.data(), nullptr);
        EXPECT_EQ(0, std::memcmp(Values.data(), Samples.data(), sizeof(float) * Values.size()))
            << "every sample is stored";
        break;
      }
    }
    TorvexDeallocate(Curve);
  }
  EXPECT_TRUE(EndAllocationCheck(Check));
}

// The phase names a track that misses its tolerance from what the pool
// records: each result's largest error over its samples, in the unit of its
// tolerance, measured apart here on the decoded curve.
TEST(CurveFitPool, RecordsEachResultsWorstErrorAgainstItsTolerance) {
  log_capture Capture;  // the refused 16-wide track logs
  take_jobs Take;
  ASSERT_NE(nullptr, Take.Jobs);
  // A tolerance of 0: the fits miss it, and a keyed form of the samples,
  // exact at every sample, meets it.
  for (curve_fit_job *Job = Take.Jobs->Pending; Job; Job = Job->Next)
    if (Job->ResultIndex % 3 == 0) Job->Parameters.ErrorTolerance = 0.0f;
  // Copied before the run, because RunCurveFitJobs leaves Pending empty and the jobs cannot be
  // walked afterwards.
  std::vector<float> Tolerances(Take.Tracks.size());
  std::vector<unsigned> Flags(Take.Tracks.size());
  std::vector<float const *> Identities(Take.Tracks.size());
  for (curve_fit_job *Job = Take.Jobs->Pending; Job; Job = Job->Next) {
    Tolerances[(size_t)Job->ResultIndex] = Job->Parameters.ErrorTolerance;
    Flags[(size_t)Job->ResultIndex] = Job->Flags;
    Identities[(size_t)Job->ResultIndex] = Job->Parameters.IdentityVector;
  }
  RunCurveFitJobs(Take.Jobs);
  int Missed = 0;
  for (size_t t = 0; t < Take.Tracks.size(); ++t) {
    SCOPED_TRACE(t);
    track const &Track = Take.Tracks[t];
    torvex_curve2 const *Curve = Take.Jobs->Results[t];
    float const Worst = Take.Jobs->WorstErrors[t];
    // Missing curves and stored samples must record a worst error of exactly 0.
    if (!Curve || !Track.Compress) {
      EXPECT_EQ(0.0f, Worst);
      continue;
    }
    bool const Quaternion = (Flags[t] & FitQuaternionMetric) != 0;
    double Expected = 0;
    for (int i = 0; i < Track.SampleCount; ++i) {
      // Sample i is evaluated at i / 60 seconds, matching the job time step set in AddJob.
      curve_sample_context Context = {(float)i * (1.0f / 60.0f), 0, 0, 0, 0};
      // Sixteen floats, enough for the widest track.
      float Value[16];
      EvaluateCurveAtTime(&Context, Track.Dimension, Curve, Value, Identities[t], Quaternion);
      float const *Sample = &Take.Samples[t][(size_t)i * Track.Dimension];
      double Dot = 0, LengthV = 0, LengthS = 0, Squared = 0;
      for (int c = 0; c < Track.Dimension; ++c) {
        Dot += (double)Value[c] * Sample[c];
        LengthV += (double)Value[c] * Value[c];
        LengthS += (double)Sample[c] * Sample[c];
        Squared += ((double)Value[c] - Sample[c]) * ((double)Value[c] - Sample[c]);
      }
      // Under the quaternion metric the error is |1 - cos| of the angle between value and sample,
      // so a sample and its negation give 2; otherwise it is the Euclidean distance.
      Expected = std::max(Expected, Quaternion ? std::fabs(1.0 - Dot / std::sqrt(LengthV * LengthS)) : std::sqrt(Squared));
    }
    // Allows an absolute 1e-6 plus a relative 1e-4, since the pool and this loop may sum in a
    // different order.
    EXPECT_NEAR(Worst, Expected, 1e-6 + 1e-4 * Expected);
    // The Achieved flag must agree with the recorded error: set exactly when the worst error is
    // within tolerance.
    EXPECT_EQ(Take.Jobs->Achieved[t] != 0, Worst <= Tolerances[t]) << Worst << " against " << Tolerances[t];
    Missed += Worst > Tolerances[t];
  }
  // Zero misses means every fitted slot, the zero-tolerance ones included, ended within its
  // tolerance.
  EXPECT_EQ(Missed, 0);
}

}  // namespace
