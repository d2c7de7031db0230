#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "bspline_test_support.h"
#include "curve_samples.h"
#include "test_support.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

namespace {

struct curve_deleter {
  void operator()(torvex_curve2 *Curve) const { TorvexDeallocate(Curve); }
};
typedef std::unique_ptr<torvex_curve2, curve_deleter> curve_pointer;
struct solver_deleter {
  void operator()(bspline_solver *Solver) const { TorvexDeallocate(Solver); }
};
typedef std::unique_ptr<bspline_solver, solver_deleter> solver_pointer;

float const ZeroVector[16] = {};
float const IdentityQuaternion[4] = {0, 0, 0, 1};
float const IdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

int FormatOf(torvex_curve2 const *Curve) {
  return ((torvex_curve_data_header const *)Curve->CurveData.Object)->Format;
}

compress_curve_parameters Parameters(torvex_data_type_definition const *const *Formats, int FormatCount,
                                     torvex_data_type_definition const *ConstantFormat, float const *Identity,
                                     float Tolerance = 0.01f) {
  compress_curve_parameters P = {};
  P.Degree = 2;
  P.TryConstantIdentity = 1;
  P.ErrorTolerance = Tolerance;
  P.JumpTolerance = 0.1f;
  P.CreaseTolerance = 0.1f;
  P.Formats = Formats;
  P.FormatCount = FormatCount;
  P.ConstantFormat = ConstantFormat;
  P.IdentityFormat = torvex_curve_data_DaIdentity_type;
  P.IdentityVector = Identity;
  return P;
}

struct compressed {
  curve_pointer Curve;
  bool Achieved = false;
};

compressed Compress(bspline_solver *Solver, int Flags, compress_curve_parameters const &P,
                    std::vector<float> const &Samples, int Dimension, float KnotScale = 1.0f / 60.0f) {
  compressed Result;
  Result.Curve.reset(CompressCurve(Solver, Flags, &P, Samples.data(), Dimension, (int)(Samples.size() / Dimension),
                                   KnotScale, &Result.Achieved));
  return Result;
}

TEST(CurveCompression, ReducedCurves) {
  solver_pointer Solver(AllocateBSplineSolver(200, 9));
  compress_curve_parameters P = Parameters(PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, ZeroVector);
  // One sample near the identity, one at the tolerance, none.
  EXPECT_EQ(FormatOf(Compress(Solver.get(), 0, P, {0.001f, 0, 0}, 3).Curve.get()), DaIdentityFormat);
  compressed Far = Compress(Solver.get(), 0, P, {0.01f, 0, 0}, 3);
  ASSERT_EQ(FormatOf(Far.Curve.get()), D3Constant32fFormat);
  float Control[3];
  float Knot;
  ExtractKnotValues(Far.Curve.get(), 0, 1, &Knot, Control, nullptr);
  EXPECT_EQ(Control[0], 0.01f);
  P.IdentityVector = ZeroVector;
  curve_pointer None(CompressCurve(Solver.get(), 0, &P, nullptr, 3, 0, 1.0f, nullptr));
  EXPECT_EQ(FormatOf(None.get()), DaIdentityFormat);

  // Samples all equal, not within tolerance of the identity: a constant
  // curve even at tolerance 0.
  std::vector<float> Same;
  for (int i = 0; i < 30; ++i) Same.insert(Same.end(), {1.5f, -2.0f, 3.0f});
  P.ErrorTolerance = 0.0f;
  compressed Constant = Compress(Solver.get(), FitPinEndControls, P, Same, 3);
  EXPECT_EQ(FormatOf(Constant.Curve.get()), D3Constant32fFormat);
  EXPECT_TRUE(Constant.Achieved);
  // Without the reduction no constant curve is made: the float fit misses a
  // tolerance of 0 and a keyed form of the samples meets it. A list of one
  // format returns the float fit.
  P.TryConstantIdentity = 0;
  compressed Unreduced = Compress(Solver.get(), 0, P, Same, 3);
  EXPECT_GE(GetKnotCount(Unreduced.Curve.get()), 2);
  EXPECT_TRUE(Unreduced.Achieved);
  P.TryConstantIdentity = 1;
  P.ErrorTolerance = 0.01f;
  P.FormatCount = 1;
  std::vector<float> Ramp;
  for (int i = 0; i < 50; ++i) Ramp.insert(Ramp.end(), {(float)i, 0.5f * (float)i, 2.0f});
  EXPECT_EQ(FormatOf(Compress(Solver.get(), 0, P, Ramp, 3).Curve.get()), DaK32fC32fFormat);
}

TEST(CurveCompression, RefusesBadParameters) {
  solver_pointer Solver(AllocateBSplineSolver(200, 16));
  std::vector<float> Samples(16 * 20, 1.0f);
  compress_curve_parameters const Good = Parameters(GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type, ZeroVector);
  torvex_data_type_definition const *WithNull[] = {torvex_curve_data_DaK32fC32f_type, nullptr};
  struct refusal {
    char const *Name;
    int Flags;
    int Dimension;
    void (*Change)(compress_curve_parameters *);
  } const Cases[] = {
      {"dimension 16", 0, 16, [](compress_curve_parameters *) {}},
      {"dimension 0", 0, 0, [](compress_curve_parameters *) {}},
      {"degree 4", 0, 2, [](compress_curve_parameters *P) { P->Degree = 4; }},
      {"degree -1", 0, 2, [](compress_curve_parameters *P) { P->Degree = -1; }},
      {"NaN tolerance", 0, 2, [](compress_curve_parameters *P) { P->ErrorTolerance = NAN; }},
      {"infinite tolerance", 0, 2, [](compress_curve_parameters *P) { P->ErrorTolerance = INFINITY; }},
      {"negative tolerance", 0, 2, [](compress_curve_parameters *P) { P->ErrorTolerance = -0.1f; }},
      {"NaN jump", FitJumpKnots, 2, [](compress_curve_parameters *P) { P->JumpTolerance = NAN; }},
      {"NaN crease", FitCreaseKnots, 2, [](compress_curve_parameters *P) { P->CreaseTolerance = NAN; }},
      {"negative count", 0, 2, [](compress_curve_parameters *P) { P->FormatCount = -1; }},
      {"identity without vector", 0, 2, [](compress_curve_parameters *P) { P->IdentityVector = nullptr; }},
  };
  for (refusal const &Case : Cases) {
    compress_curve_parameters P = Good;
    Case.Change(&P);
    log_capture Log;
    bool Achieved = true;
    EXPECT_EQ(CompressCurve(Solver.get(), Case.Flags, &P, Samples.data(), Case.Dimension, 20, 1.0f, &Achieved), nullptr)
        << Case.Name;
    EXPECT_TRUE(Achieved) << Case.Name;  // not written
    EXPECT_TRUE(Log.Contains("Parameter check failed")) << Case.Name;
  }
  compress_curve_parameters P = Good;
  P.Formats = WithNull;
  P.FormatCount = 2;
  EXPECT_FALSE(CheckCompressCurveParameters(&P, 0));
  // Unused tolerances are not checked; 0 is valid.
  P = Good;
  P.JumpTolerance = NAN;
  P.ErrorTolerance = 0.0f;
  EXPECT_TRUE(CheckCompressCurveParameters(&P, FitCreaseKnots));
  // A solver made for fewer dimensions: the fit refuses, nothing is returned.
  solver_pointer Small(AllocateBSplineSolver(200, 9));
  log_capture Log;
  bool Achieved = true;
  EXPECT_EQ(CompressCurve(Small.get(), 0, &Good, Samples.data(), 12, 20, 1.0f, &Achieved), nullptr);
  EXPECT_FALSE(Achieved);
}

// Values of the noisy track used by the choice tests.
std::vector<float> NoisyTrack(int Seed, int Count, float Range, float Noise) {
  std::mt19937 Random(Seed);
  std::normal_distribution<float> Normal(0.0f, Noise);
  std::vector<float> Samples;
  for (int i = 0; i < Count; ++i) {
    Samples.push_back(Range * std::sin(0.07f * (float)i) + Normal(Random));
    Samples.push_back(Range * 0.5f * std::cos(0.05f * (float)i) + Normal(Random));
  }
  return Samples;
}

TEST(CurveCompression, CandidatesMustBeSmallerAndWithinTolerance) {
  solver_pointer Solver(AllocateBSplineSolver(200, 9));
  // Values over a range of 10 met to 0.01: 8-bit controls cannot.
  std::vector<float> Samples = NoisyTrack(1, 120, 5.0f, 0.0f);
  compress_curve_parameters P = Parameters(GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type, ZeroVector);
  for (int Trade = 0; Trade < 2; ++Trade) {
    P.TradeSizeForError = Trade;
    compressed Result = Compress(Solver.get(), FitExtraStartKnots | FitPinEndControls, P, Samples, 2);
    ASSERT_NE(Result.Curve, nullptr);
    EXPECT_TRUE(Result.Achieved);
    EXPECT_NE(FormatOf(Result.Curve.get()), DaK8uC8uFormat) << Trade;
  }
}

// With the trade and a float fit that missed, a smaller candidate would win
// when sqrt(its error) <= sqrt(the float fit's error) x (2 - its size / the
// float fit's size), weighed against the two fits made apart; but a keyed
// form within the tolerance comes first. At degree 0 a crease adds no knot,
// so the float fit misses also when it is fitted again with creases.
TEST(CurveCompression, TradeRuleWeighsSizeAgainstError) {
  solver_pointer Solver(AllocateBSplineSolver(200, 9));
  torvex_data_type_definition const *Formats[] = {torvex_curve_data_DaK32fC32f_type, torvex_curve_data_DaK8uC8u_type};
  int Accepted = 0, Rejected = 0;
  for (int Seed = 0; Seed < 12; ++Seed) {
    std::vector<float> Samples = NoisyTrack(Seed, 150, 1.0f + (float)Seed, 0.3f);
    compress_curve_parameters P = Parameters(Formats, 2, torvex_curve_data_DaConstant32f_type, ZeroVector, 0.001f);
    P.Degree = 0;
    P.TradeSizeForError = 1;
    int const Flags = FitExtraStartKnots | FitPinEndControls;
    float const Scale = 1.0f / 60.0f;
    bool FirstAchieved, CandidateAchieved;
    int Size;
    curve_pointer First(FitBSplineToSamples(Solver.get(), Flags, 0, P.ErrorTolerance, P.JumpTolerance, P.CreaseTolerance,
                                            Samples.data(), 2, 150, Scale, nullptr, 0, &FirstAchieved, &Size));
    ASSERT_FALSE(FirstAchieved);
    bool CreasedAchieved;
    curve_pointer Creased(FitBSplineToSamples(Solver.get(), Flags | FitCreaseKnots, 0, P.ErrorTolerance, P.JumpTolerance, P.ErrorTolerance,
                                              Samples.data(), 2, 150, Scale, nullptr, 0, &CreasedAchieved, &Size));
    if (CreasedAchieved) {
      // Fitted again with creases the float fit meets the tolerance: the
      // trade has nothing to weigh.
      compressed Result = Compress(Solver.get(), Flags, P, Samples, 2, Scale);
      EXPECT_EQ(FormatOf(Result.Curve.get()), DaK32fC32fFormat) << Seed;
      EXPECT_TRUE(Result.Achieved) << Seed;
      continue;
    }
    int FirstSize = GetCurveSize(First.get());
    curve_pointer Candidate(FitBSplineToSamples(Solver.get(), Flags, 0, P.ErrorTolerance, P.JumpTolerance,
                                                P.CreaseTolerance, Samples.data(), 2, 150, Scale,
                                                torvex_curve_data_DaK8uC8u_type, FirstSize, &CandidateAchieved, &Size));
    curve_fit_error FirstError, CandidateError;
    MeasureCurveError(Flags, 2, 149 * Scale, First.get(), 150, Samples.data(), ZeroVector, &FirstError);
    MeasureCurveError(Flags, 2, 149 * Scale, Candidate.get(), 150, Samples.data(), ZeroVector, &CandidateError);
    int CandidateSize = GetCurveSize(Candidate.get());
    bool Expected = CandidateSize < FirstSize &&
                    std::sqrt((double)FirstError.MaxSquaredError) * (2.0 - (double)CandidateSize / FirstSize) >=
                        std::sqrt((double)CandidateError.MaxSquaredError);
    (Expected ? Accepted : Rejected)++;
    // A tolerance is kept wherever a keyed form of the samples keeps it:
    // the samples at every knot meet it here, so neither the trade's
    // smaller candidate nor the float fit that misses is written, with the
    // trade or without.
    for (int Trade : {1, 0}) {
      P.TradeSizeForError = Trade;
      compressed Result = Compress(Solver.get(), Flags, P, Samples, 2, Scale);
      EXPECT_TRUE(Result.Achieved) << Seed;
      EXPECT_EQ(GetKnotCount(Result.Curve.get()), 150) << Seed;
    }
  }
  EXPECT_GT(Accepted, 0);
}

// ---- Orientation tolerances measured as angles ----

// An orientation tolerance of the settings, in degrees, as the fit gets it:
// 1 - cos(half the angle), the product in real32, the cosine in double.
float RotationTolerance(float Degrees) {
  return (float)(1.0 - std::cos((double)(Degrees * 3.1415927f / 180.0f * 0.5f)));
}

// Base rotated by Degrees about a skew axis, rounded to real32.
std::vector<float> Rotated(double const *Base, double Degrees) {
  double const Half = Degrees * 3.14159265358979 / 360.0;
  double const Axis[3] = {0.48, -0.6, 0.64};  // unit length
  double const r[4] = {Axis[0] * std::sin(Half), Axis[1] * std::sin(Half), Axis[2] * std::sin(Half), std::cos(Half)};
  double const *q = Base;
  return {(float)(r[3] * q[0] + r[0] * q[3] + r[1] * q[2] - r[2] * q[1]),
          (float)(r[3] * q[1] - r[0] * q[2] + r[1] * q[3] + r[2] * q[0]),
          (float)(r[3] * q[2] + r[0] * q[1] - r[1] * q[0] + r[2] * q[3]),
          (float)(r[3] * q[3] - r[0] * q[0] - r[1] * q[1] - r[2] * q[2])};
}

// The angle in degrees between two rotations, in double: 4 asin(|a - b| / 2)
// of the unit quaternions, on the same side.
double AngleBetween(float const *A, double const *B) {
  double LengthA = 0, Dot = 0;
  for (int c = 0; c < 4; ++c) LengthA += (double)A[c] * A[c], Dot += (double)A[c] * B[c];
  double const Sign = Dot < 0 ? -1 : 1, Scale = Sign / std::sqrt(LengthA);
  double Chord = 0;
  for (int c = 0; c < 4; ++c) Chord += (A[c] * Scale - B[c]) * (A[c] * Scale - B[c]);
  return 4.0 * std::asin(std::sqrt(Chord) / 2.0) * 180.0 / 3.14159265358979;
}

// A real32 1 - dot near 1 resolves only steps of a few hundredths of a
// degree: 0.1146 degrees passed a 0.1-degree test and 0.01 could never be
// met.
TEST(CurveCompression, OrientationToleranceTestIsAnAngleInFullPrecision) {
  double const Base[4] = {0.3, -0.5, 0.2, 0.7874007874011811};  // unit length
  std::vector<float> const BaseSample = {(float)Base[0], (float)Base[1], (float)Base[2], (float)Base[3]};
  curve_pointer Held(BuildReducedCurve(torvex_curve_data_D4Constant32f_type, 0, 4, 1, BaseSample.data(), 1));
  ASSERT_NE(Held, nullptr);
  struct angle_case {
    double Angle;
    float Tolerance;
    bool Within;
  } const Cases[] = {{0.0999, 0.1f, true},   {0.1001, 0.1f, false}, {0.0099, 0.01f, true},
                     {0.0101, 0.01f, false}, {0.5, 0.5f * 0.999f, false}, {0.0, 0.001f, true}};
  for (angle_case const &Case : Cases) {
    std::vector<float> Samples = BaseSample;
    for (double Sign : {1.0, -1.0}) {
      std::vector<float> Turned = Rotated(Base, Sign * Case.Angle);
      Samples.insert(Samples.end(), Turned.begin(), Turned.end());
    }
    float const Tolerance = RotationTolerance(Case.Tolerance);
    // The fit's measure of a curve against the samples.
    curve_fit_error Error;
    MeasureCurveError(FitQuaternionMetric, 4, 1.0f, Held.get(), 3, Samples.data(), IdentityQuaternion, &Error);
    EXPECT_EQ(Error.MaxSquaredError <= Tolerance * Tolerance, Case.Within) << Case.Angle << " against " << Case.Tolerance;
    // The identity and constant test of compression.
    float IdentityError, ConstantError;
    MeasureConstantAndIdentityError(4, 3, Samples.data(), BaseSample.data(), QuaternionMetric, &IdentityError,
                                    &ConstantError);
    EXPECT_EQ(Tolerance >= IdentityError, Case.Within) << Case.Angle << " against " << Case.Tolerance;
    EXPECT_EQ(Tolerance >= ConstantError, Case.Within) << Case.Angle << " against " << Case.Tolerance;
  }

  // 0.01 degrees is met on a turning track, at every sample.
  std::vector<float> Track;
  std::vector<std::vector<double>> Exact;
  for (int i = 0; i < 150; ++i) {
    double const Angle = 10.0 * std::sin(i * 0.03) + 3.0 * std::sin(i * 0.011);
    std::vector<float> q = Rotated(Base, Angle);
    Track.insert(Track.end(), q.begin(), q.end());
    Exact.push_back(std::vector<double>(q.begin(), q.end()));
  }
  solver_pointer Solver(AllocateBSplineSolver(150, 9));
  compress_curve_parameters P = Parameters(OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type,
                                           IdentityQuaternion, RotationTolerance(0.01f));
  float const Scale = 1.0f / 60.0f;
  compressed Result =
      Compress(Solver.get(), FitQuaternionMetric | FitExtraStartKnots | FitPinEndControls, P, Track, 4, Scale);
  ASSERT_NE(Result.Curve, nullptr);
  EXPECT_TRUE(Result.Achieved);
  double Worst = 0;
  for (int i = 0; i < 150; ++i) {
    curve_sample_context Context = {(float)i * Scale, 0, 0, 0, 0};
    float Value[4];
    EvaluateCurveAtTime(&Context, 4, Result.Curve.get(), Value, IdentityQuaternion, true);
    Worst = std::max(Worst, AngleBetween(Value, Exact[(size_t)i].data()));
  }
  EXPECT_LE(Worst, 0.01);
}

// ---- Property: what is reported achieved is achieved ----

struct track_kind {
  char const *Name;
  int Dimension;
  bool Quaternion;
  torvex_data_type_definition const *const *Formats;
  int FormatCount;
  torvex_data_type_definition const *ConstantFormat;
  float const *Identity;
  float Tolerance;
};

void Normalise(float *q, int n) {
  float Sum = 0;
  for (int i = 0; i < n; ++i) Sum += q[i] * q[i];
  float r = 1.0f / std::sqrt(Sum);
  for (int i = 0; i < n; ++i) q[i] *= r;
}

std::vector<float> MakeTrack(track_kind const &Kind, int Shape, int Count, std::mt19937 &Random) {
  std::normal_distribution<float> Normal(0.0f, 1.0f);
  std::vector<float> Samples;
  float Phase[16];
  for (float &p : Phase) p = Normal(Random);
  for (int i = 0; i < Count; ++i) {
    float t = (float)i;
    float Value[16];
    for (int c = 0; c < Kind.Dimension; ++c) {
      float v = std::sin(0.04f * t * (1.0f + 0.3f * (float)c) + Phase[c]);
      if (Shape == 1) v += 0.05f * Normal(Random);
      if (Shape == 2) v = (i / 17) % 2 ? v + 1.0f : v;
      Value[c] = v;
    }
    if (Kind.Quaternion) {
      Normalise(Value, 4);
    } else if (Kind.Dimension == 9) {
      float s = 1.0f + 0.2f * Value[0];
      float Matrix[9] = {s, 0, 0, 0, Shape == 1 ? s + 0.1f * Value[1] : s, 0, 0, 0, s};
      std::copy(Matrix, Matrix + 9, Value);
    }
    Samples.insert(Samples.end(), Value, Value + Kind.Dimension);
  }
  return Samples;
}

// The curve's value at t by the test's evaluator on its decoded knots and
// controls.
std::vector<double> ValueAt(torvex_curve2 const *Curve, track_kind const &Kind, double t) {
  int Degree = ((torvex_curve_data_header const *)Curve->CurveData.Object)->Degree;
  int Count = GetKnotCount(Curve);
  if (Count == 0) return std::vector<double>(Kind.Identity, Kind.Identity + Kind.Dimension);
  std::vector<float> Knots(Count), Controls((size_t)Count * Kind.Dimension);
  ExtractKnotValues(Curve, 0, Count, Knots.data(), Controls.data(), Kind.Identity);
  if (Count == 1) return std::vector<double>(Controls.begin(), Controls.end());
  return EvaluateReferenceBSpline(Degree, Kind.Dimension, std::vector<double>(Knots.begin(), Knots.end()),
                                  std::vector<double>(Controls.begin(), Controls.end()), t, Kind.Quaternion);
}

double ErrorAt(std::vector<double> const &Value, float const *Sample, bool Quaternion) {
  double Sum = 0;
  for (size_t c = 0; c < Value.size(); ++c)
    Sum += Quaternion ? Value[c] * Sample[c] : (Value[c] - Sample[c]) * (Value[c] - Sample[c]);
  return Quaternion ? 1.0 - std::fabs(Sum) : std::sqrt(Sum);
}

TEST(CurveCompression, AchievedCurvesAreWithinToleranceAtEverySample) {
  float const RotationTolerance = 1.0f - std::cos(0.1f * 0.5f * 3.14159265f / 180.0f);
  track_kind const Kinds[] = {
      {"position", 3, false, PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, ZeroVector, 0.01f},
      {"orientation", 4, true, OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type, IdentityQuaternion,
       RotationTolerance},
      {"orientation 8-bit", 4, true, Orientation8BitCurveFormats, 2, torvex_curve_data_D4Constant32f_type,
       IdentityQuaternion, 0.002f},
      {"scale/shear", 9, false, ScaleShearCurveFormats, 7, torvex_curve_data_DaConstant32f_type, IdentityMatrix, 0.001f},
      {"vector 2", 2, false, GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type, ZeroVector, 0.01f},
      {"vector 5", 5, false, GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type, ZeroVector, 0.05f},
      {"normal morph", 3, false, NormalMorphCurveFormats, 3, torvex_curve_data_D3Constant32f_type, ZeroVector, 0.01f},
      {"vector 4", 4, false, Vector4CurveFormats, 3, torvex_curve_data_D4Constant32f_type, ZeroVector, 0.01f},
  };
  int const FlagSets[] = {FitExtraStartKnots | FitPinEndControls | FitJumpKnots | FitCreaseKnots | FitRemoveKnotsWithin,
                          0, FitRemoveKnotsWhenMissed | FitJumpKnots};
  solver_pointer Solver(AllocateBSplineSolver(128, 9));
  std::mt19937 Random(99);
  int Achieved = 0, Checked = 0;
  for (track_kind const &Kind : Kinds) {
    for (int Shape = 0; Shape < 3; ++Shape) {
      for (int Degree = 0; Degree <= 3; ++Degree) {
        for (int Flags : FlagSets) {
          for (int Trade = 0; Trade < 2; ++Trade) {
            int Count = 40 + (int)(Random() % 88);
            std::vector<float> Samples = MakeTrack(Kind, Shape, Count, Random);
            compress_curve_parameters P = Parameters(Kind.Formats, Kind.FormatCount, Kind.ConstantFormat, Kind.Identity,
                                                     Kind.Tolerance);
            P.Degree = Degree;
            P.TradeSizeForError = Trade;
            P.JumpTolerance = 0.3f;
            P.CreaseTolerance = 0.05f;
            if (Kind.Quaternion) Flags |= FitQuaternionMetric;
            float const Scale = 1.0f / 60.0f;
            compressed Result = Compress(Solver.get(), Flags, P, Samples, Kind.Dimension, Scale);
            ASSERT_NE(Result.Curve, nullptr) << Kind.Name;
            ++Checked;
            if (!Result.Achieved) continue;
            ++Achieved;
            for (int i = 0; i < Count; ++i) {
              double t = (double)((float)i * Scale);
              double Error = ErrorAt(ValueAt(Result.Curve.get(), Kind, t), &Samples[(size_t)i * Kind.Dimension],
                                     Kind.Quaternion);
              ASSERT_LE(Error, Kind.Tolerance * 1.001 + 1e-6)
                  << Kind.Name << " shape " << Shape << " degree " << Degree << " flags " << Flags << " format "
                  << FormatOf(Result.Curve.get()) << " sample " << i << " of " << Count;
              if (i + 1 == Count) break;
              for (int Step = 1; Step < 8; ++Step) {
                auto Between = ValueAt(Result.Curve.get(), Kind, ((double)i + Step / 8.0) * Scale);
                for (double v : Between) ASSERT_TRUE(std::isfinite(v)) << Kind.Name << " sample " << i;
              }
            }
          }
        }
      }
    }
  }
  RecordProperty("Achieved", Achieved);
  EXPECT_GT(Achieved, Checked / 5);
}

// Eight workers, each with its own solver, compress the same tracks at once
// and get the bytes one worker gets alone.
TEST(CurveCompression, WorkersWithTheirOwnSolversAgree) {
  std::vector<std::vector<float>> Tracks;
  for (int Seed = 0; Seed < 6; ++Seed) Tracks.push_back(NoisyTrack(Seed, 90, 2.0f, 0.01f));
  compress_curve_parameters const P = Parameters(GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type, ZeroVector);
  // Per track: the format, then the decoded knots and controls.
  auto CompressAll = [&](std::vector<std::vector<float>> *Out) {
    solver_pointer Solver(AllocateBSplineSolver(90, 2));
    for (std::vector<float> const &Track : Tracks) {
      compressed Result = Compress(Solver.get(), FitExtraStartKnots | FitPinEndControls, P, Track, 2);
      int Knots = GetKnotCount(Result.Curve.get());
      std::vector<float> Decoded((size_t)Knots * 3 + 1);
      Decoded[0] = (float)FormatOf(Result.Curve.get());
      ExtractKnotValues(Result.Curve.get(), 0, Knots, &Decoded[1], &Decoded[1 + Knots], ZeroVector);
      Out->push_back(Decoded);
    }
  };
  std::vector<std::vector<float>> Alone;
  CompressAll(&Alone);
  std::vector<std::vector<std::vector<float>>> Together(8);
  std::vector<std::thread> Workers;
  for (auto &Out : Together) Workers.emplace_back(CompressAll, &Out);
  for (std::thread &Worker : Workers) Worker.join();
  for (auto const &Out : Together) EXPECT_EQ(Out, Alone);
}

// ---- Tracks far from the origin ----

// The largest error of Curve at the samples (Dimension values each, at
// t = i x Scale) by the reference evaluator on its decoded knots and
// controls: distances, or angles in degrees for quaternions.
double LargestError(torvex_curve2 const *Curve, track_kind const &Kind, std::vector<float> const &Samples,
                    float Scale) {
  double Worst = 0;
  for (size_t i = 0; i < Samples.size() / Kind.Dimension; ++i) {
    double const Error = ErrorAt(ValueAt(Curve, Kind, (double)((float)i * Scale)), &Samples[i * Kind.Dimension],
                                 Kind.Quaternion);
    Worst = std::max(Worst, Kind.Quaternion ? 2.0 * std::acos(1.0 - Error) * 180.0 / 3.14159265358979 : Error);
  }
  return Worst;
}

track_kind const PositionKind = {"position", 3, false, PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type,
                                 ZeroVector, 0.01f};
int const DefaultFlags = FitExtraStartKnots | FitPinEndControls;

// A bone moving a few units about a point 10^3 and 10^4 units out is fitted
// as the same motion at the origin: the float fit's knots are the same and
// its error differs by no more than the samples' own rounding there. At
// 10^5 units real32 values are 0.0078 apart, so the samples, the controls
// and the runtime's sum of three weighted controls each round by up to 0.0039:
// the track is still met, with a few more knots.
TEST(CurveCompression, FitIsTheSameFarFromTheOrigin) {
  solver_pointer Solver(AllocateBSplineSolver(200, 9));
  float const Scale = 1.0f / 60.0f;
  std::vector<double> Motion;
  for (int i = 0; i < 181; ++i) {
    double const t = i * (double)Scale;
    Motion.insert(Motion.end(), {3.0 * std::sin(1.3 * t), 1.5 * std::cos(2.1 * t) - 0.5 * t, 0.8 * std::sin(3.7 * t + 1)});
  }
  int AtOrigin = -1;
  double ErrorAtOrigin = 0;
  for (double Offset : {0.0, 1e3, 1e4, 1e5}) {
    std::vector<float> Samples;
    for (size_t v = 0; v < Motion.size(); ++v) Samples.push_back((float)(Motion[v] + (v % 3 == 0 ? Offset : -0.5 * Offset)));
    bool Achieved = false;
    curve_pointer Float(FitBSplineToSamples(Solver.get(), DefaultFlags, 2, 0.01f, 0, 0, Samples.data(), 3, 181, Scale,
                                            nullptr, 0, &Achieved, nullptr));
    ASSERT_NE(Float, nullptr);
    double const Error = LargestError(Float.get(), PositionKind, Samples, Scale);
    int const Knots = GetKnotCount(Float.get());
    RecordProperty("Offset" + std::to_string((int)std::log10(Offset + 1)),
                   std::to_string(Knots) + " knots, error " + std::to_string(Error));
    if (AtOrigin < 0) AtOrigin = Knots, ErrorAtOrigin = Error;
    if (Offset < 1e5) {
      EXPECT_TRUE(Achieved) << Offset;
      EXPECT_EQ(Knots, AtOrigin) << Offset;
      // Half a real32 step of the offset for the samples, as much again for the controls.
      EXPECT_NEAR(Error, ErrorAtOrigin, Offset * std::ldexp(1.0, -24) * 2 + 1e-6) << Offset;
    }
    // Compressed with the position defaults: inside, as the runtime evaluates it.
    compress_curve_parameters P = Parameters(PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, ZeroVector);
    P.TradeSizeForError = 1;
    compressed Result = Compress(Solver.get(), DefaultFlags, P, Samples, 3, Scale);
    ASSERT_NE(Result.Curve, nullptr);
    EXPECT_TRUE(Result.Achieved) << Offset;
    curve_fit_error Measured;
    MeasureCurveError(DefaultFlags, 3, 180 * Scale, Result.Curve.get(), 181, Samples.data(), ZeroVector, &Measured);
    EXPECT_LE(std::sqrt(Measured.MaxSquaredError), 0.01f) << Offset;
    EXPECT_LT(GetKnotCount(Result.Curve.get()), 2 * AtOrigin) << Offset;
  }
}

// A two-key linear ramp from 0 to 9999 over two seconds, at 30 and 60
// samples a second: inside 0.01 at defaults.
TEST(CurveCompression, LongRampIsInsideItsTolerance) {
  solver_pointer Solver(AllocateBSplineSolver(200, 9));
  for (int Rate : {30, 60}) {
    std::vector<float> Samples;
    int const Count = 2 * Rate + 1;
    for (int i = 0; i < Count; ++i) Samples.insert(Samples.end(), {(float)(9999.0 * i / (Count - 1)), 0.0f, 0.0f});
    compress_curve_parameters P = Parameters(PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, ZeroVector);
    P.TradeSizeForError = 1;
    float const Scale = 1.0f / (float)Rate;
    compressed Result = Compress(Solver.get(), DefaultFlags, P, Samples, 3, Scale);
    ASSERT_NE(Result.Curve, nullptr);
    EXPECT_TRUE(Result.Achieved) << Rate;
    EXPECT_LE(LargestError(Result.Curve.get(), PositionKind, Samples, Scale), 0.01) << Rate;
    curve_fit_error Measured;
    MeasureCurveError(DefaultFlags, 3, (float)(Count - 1) * Scale, Result.Curve.get(), Count, Samples.data(), ZeroVector,
                      &Measured);
    EXPECT_LE(std::sqrt(Measured.MaxSquaredError), 0.01f) << Rate;
  }
}

// ---- Sharp turns, linear keys and jumps within a frame ----

// Zigzag keys like those of hand-keyed takes.
std::vector<double> ZigzagKeys(int Count, double Size, double Drift) {
  std::vector<double> Keys;
  for (int k = 0; k < Count; ++k) Keys.push_back((k % 2 ? 1.0 : -1.0) * Size * (1 + k % 3) + Drift * k);
  return Keys;
}

struct shape_case {
  std::string Name;
  std::vector<std::vector<double>> Angles;  // per sample: Euler X, Y, Z in degrees
  float Scale;                              // seconds between samples
};

// At the orientation defaults (degree 2, 0.1 degree, the three orientation
// formats, the size-for-error trade), symmetric turns on a whole frame,
// linear keys every 5 frames over 10 and 60 seconds, and motion capture that
// jumps within a frame are met at every sample.
TEST(CurveCompression, TurnsLinearKeysAndJumpsAreMet) {
  std::vector<shape_case> Cases;
  for (double Turn : {20.0, 45.0, 90.0}) {
    shape_case Case = {"turn " + std::to_string((int)Turn), {}, 1.0f / 60.0f};
    for (int i = 0; i <= 60; ++i) Case.Angles.push_back({0.0, Turn * (1.0 - std::fabs(i - 30) / 30.0), 0.0});
    Cases.push_back(Case);
  }
  for (int Seconds : {10, 60}) {
    shape_case Case = {"linear keys " + std::to_string(Seconds) + " s", {}, 1.0f / 60.0f};
    int const Keys = Seconds * 6 + 1;  // every 5 frames at 30 frames a second
    std::vector<double> const X = ZigzagKeys(Keys, 7.0, 3.0), Y = ZigzagKeys(Keys, 12.0, -1.0), Z = ZigzagKeys(Keys, 17.0, 0.5);
    for (int i = 0; i <= Seconds * 60; ++i)
      Case.Angles.push_back({LinearKeys(X, 10, i), LinearKeys(Y, 10, i), LinearKeys(Z, 10, i)});
    Cases.push_back(Case);
  }
  // Motion capture keyed at every frame at 120 frames a second, with a
  // jitter of up to 0.3 degree, sampled at every frame and twice a frame;
  // its Y angle jumps by 30, -90 and 178 degrees between two frames.
  for (int PerFrame : {1, 2}) {
    shape_case Case = {"motion capture, " + std::to_string(PerFrame) + " samples a frame", {}, 1.0f / (120.0f * PerFrame)};
    std::vector<std::vector<double>> Keys;
    for (int f = 0; f <= 240; ++f) {
      double const t = f / 120.0, Jumps = (f > 60 ? 30.0 : 0.0) + (f > 120 ? -90.0 : 0.0) + (f > 180 ? 178.0 : 0.0);
      auto Jitter = [f](int c) { return 0.6 * (double)((f * 2654435761u + c * 40503u) % 1000u) / 1000.0 - 0.3; };
      Keys.push_back({20.0 * std::sin(1.1 * t) + Jitter(0), 41.3 * std::cos(0.7 * t) + Jumps + Jitter(1),
                      10.0 * std::sin(2.3 * t) + Jitter(2)});
    }
    for (int i = 0; i <= 240 * PerFrame; ++i) {
      int const f = std::min(i / PerFrame, 239);
      double const u = (double)(i - f * PerFrame) / PerFrame;
      Case.Angles.push_back({Keys[f][0] * (1 - u) + Keys[f + 1][0] * u, Keys[f][1] * (1 - u) + Keys[f + 1][1] * u,
                             Keys[f][2] * (1 - u) + Keys[f + 1][2] * u});
    }
    Cases.push_back(Case);
  }
  float const Tolerance = RotationTolerance(0.1f);
  track_kind const Kind = {"orientation", 4, true, OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type,
                           IdentityQuaternion, Tolerance};
  solver_pointer Solver(AllocateBSplineSolver(4000, 9));
  for (shape_case const &Case : Cases) {
    std::vector<float> const Samples = OrientationSamples(Case.Angles);
    int const Count = (int)Case.Angles.size();
    compress_curve_parameters P = Parameters(OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type,
                                             IdentityQuaternion, Tolerance);
    P.TradeSizeForError = 1;
    int const Flags = FitQuaternionMetric | DefaultFlags;
    compressed Result = Compress(Solver.get(), Flags, P, Samples, 4, Case.Scale);
    ASSERT_NE(Result.Curve, nullptr) << Case.Name;
    EXPECT_TRUE(Result.Achieved) << Case.Name;
    curve_fit_error Measured;
    MeasureCurveError(Flags, 4, (float)(Count - 1) * Case.Scale, Result.Curve.get(), Count, Samples.data(),
                      IdentityQuaternion, &Measured);
    EXPECT_LE(Measured.MaxSquaredError, Tolerance * Tolerance) << Case.Name;
    double const Worst = LargestError(Result.Curve.get(), Kind, Samples, Case.Scale);
    EXPECT_LE(Worst, 0.1 * 1.001) << Case.Name;
    int const Bytes = GetCurveSize(Result.Curve.get()), Knots = GetKnotCount(Result.Curve.get());
    // No larger than the samples joined by straight pieces: a knot and a
    // quaternion a sample, and a header.
    EXPECT_LE(Bytes, 20 * Count + 64) << Case.Name;
    RecordProperty(Case.Name, std::to_string(Bytes) + " bytes, " + std::to_string(Knots) + " knots for " +
                                  std::to_string(Count) + " samples, format " + std::to_string(FormatOf(Result.Curve.get())) +
                                  ", worst " + std::to_string(Worst) + " degrees");
  }
}

// Tightening a position tolerance from 0.01 to 0.001 meets the tighter one
// on linear keys every 5 frames.
TEST(CurveCompression, TighterPositionToleranceIsMet) {
  solver_pointer Solver(AllocateBSplineSolver(700, 9));
  std::vector<double> const X = ZigzagKeys(61, 0.3, 0.1), Y = ZigzagKeys(61, 0.4, -0.05), Z = ZigzagKeys(61, 0.5, 0.0);
  std::vector<float> Samples;
  for (int i = 0; i <= 600; ++i)
    Samples.insert(Samples.end(), {(float)LinearKeys(X, 10, i), (float)LinearKeys(Y, 10, i), (float)LinearKeys(Z, 10, i)});
  for (float Tolerance : {0.01f, 0.001f}) {
    compress_curve_parameters P = Parameters(PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, ZeroVector,
                                             Tolerance);
    P.TradeSizeForError = 1;
    compressed Result = Compress(Solver.get(), DefaultFlags, P, Samples, 3, 1.0f / 60.0f);
    ASSERT_NE(Result.Curve, nullptr);
    EXPECT_TRUE(Result.Achieved) << Tolerance;
    curve_fit_error Measured;
    MeasureCurveError(DefaultFlags, 3, 10.0f, Result.Curve.get(), 601, Samples.data(), ZeroVector, &Measured);
    EXPECT_LE(std::sqrt(Measured.MaxSquaredError), Tolerance) << Tolerance;
    RecordProperty("Tolerance" + std::to_string(Tolerance), std::to_string(GetCurveSize(Result.Curve.get())) + " bytes");
  }
}

}  // namespace

namespace {

// Takes keyed linearly at every frame and sampled twice a frame turn at
// every second sample. Their refit is made of creases; as straight pieces
// (degree 1) a key needs one knot where a degree-2 crease needs two, so the
// curve keeps no more knots than there are keys: a morph weight from 0 to
// 100 at 0.001 and an orientation at 0.1 degree.
TEST(CurveCompression, LinearKeysAtEveryFrameKeepAKnotPerKeyAtMost) {
  int const KeyCount = 31, SampleCount = 2 * (KeyCount - 1) + 1;
  std::vector<double> Weight, X, Y, Z;
  for (int k = 0; k < KeyCount; ++k) {
    double const u = (double)k / (KeyCount - 1);
    Weight.push_back(50.0 - 50.0 * std::cos(6.2831853 * 1.5 * u) + (k % 3) * 0.7);
    X.push_back(30.0 * std::sin(5.0 * u) + (k % 2) * 1.5);
    Y.push_back(20.0 * u * u - (k % 3) * 0.8);
    Z.push_back(-15.0 * std::cos(3.0 * u));
  }
  std::vector<float> WeightSamples;
  std::vector<std::vector<double>> Angles;
  for (int i = 0; i < SampleCount; ++i) {
    WeightSamples.push_back((float)LinearKeys(Weight, 2, i));
    Angles.push_back({LinearKeys(X, 2, i), LinearKeys(Y, 2, i), LinearKeys(Z, 2, i)});
  }
  struct linear_case {
    char const *Name;
    std::vector<float> Samples;
    int Dimension, Flags;
    compress_curve_parameters P;
  };
  compress_curve_parameters Orientation = Parameters(OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type,
                                                     IdentityQuaternion, RotationTolerance(0.1f));
  Orientation.TradeSizeForError = 1;
  compress_curve_parameters Weights = Parameters(GeneralCurveFormats, 3, torvex_curve_data_DaConstant32f_type,
                                                 ZeroVector, 0.001f);
  Weights.TradeSizeForError = 1;
  linear_case const Cases[] = {
      {"morph weight", WeightSamples, 1, DefaultFlags, Weights},
      {"orientation", OrientationSamples(Angles), 4, DefaultFlags | FitQuaternionMetric, Orientation},
  };
  solver_pointer Solver(AllocateBSplineSolver(SampleCount, 9));
  for (linear_case const &Case : Cases) {
    compressed Result = Compress(Solver.get(), Case.Flags, Case.P, Case.Samples, Case.Dimension, 1.0f / 60.0f);
    ASSERT_NE(Result.Curve, nullptr) << Case.Name;
    EXPECT_TRUE(Result.Achieved) << Case.Name;
    curve_fit_error Measured;
    MeasureCurveError(Case.Flags, Case.Dimension, (float)(SampleCount - 1) / 60.0f, Result.Curve.get(), SampleCount,
                      Case.Samples.data(), Case.P.IdentityVector, &Measured);
    EXPECT_LE(Measured.MaxSquaredError, Case.P.ErrorTolerance * Case.P.ErrorTolerance) << Case.Name;
    int const Knots = GetKnotCount(Result.Curve.get());
    EXPECT_LE(Knots, KeyCount) << Case.Name;
    RecordProperty(Case.Name, std::to_string(GetCurveSize(Result.Curve.get())) + " bytes, " + std::to_string(Knots) +
                                  " knots, format " + std::to_string(FormatOf(Result.Curve.get())));
  }
}

}  // namespace

namespace {

// ---- Strict tolerances: a keyed curve keeps them ----

// Tolerances of a strict export: position 0.001, orientation 0.01 degree.
float const StrictPosition = 0.001f;

struct strict_case {
  std::string Name;
  std::vector<float> Samples;
  int Dimension, Flags;
  compress_curve_parameters P;
  float Scale;
};

// A ramp of two keys from 0 to 9999 (a position track) sampled at Rate for
// Seconds.
std::vector<float> RampSamples(int Rate, int Seconds) {
  std::vector<float> Samples;
  int const Count = Rate * Seconds + 1;
  for (int i = 0; i < Count; ++i) Samples.insert(Samples.end(), {(float)(9999.0 * i / (Count - 1)), 0.0f, 0.0f});
  return Samples;
}

// Where the refit ends outside a strict tolerance, the smallest keyed form
// of the samples within it is written: ramps of two keys from 0 to 9999
// (the fits missed by up to 0.57 at 24 Hz over 5 s, and 0.99 at 60 Hz over
// a second) and a bone keyed linearly every 5 frames over 60 s (missed by
// 6.7 degrees), with "Quant. on missed tolerance" on and off.
TEST(CurveCompression, StrictTolerancesAreKeptWhereAKeyedCurveCanKeepThem) {
  std::vector<strict_case> Cases;
  compress_curve_parameters Position =
      Parameters(PositionCurveFormats, 6, torvex_curve_data_D3Constant32f_type, ZeroVector, StrictPosition);
  for (int Rate : {24, 60}) {
    int const Seconds = Rate == 24 ? 5 : 1;
    Cases.push_back({"ramp at " + std::to_string(Rate) + " Hz", RampSamples(Rate, Seconds), 3, DefaultFlags, Position,
                     1.0f / (float)Rate});
  }
  std::vector<double> X, Y, Z;
  for (int k = 0; k <= 360; ++k) {
    double const Sign = k % 2 ? 1.0 : -1.0, Grow = 1 + (k + 2) % 3;
    X.push_back(Sign * 17.0 * Grow + k);
    Y.push_back(-Sign * 6.0 * Grow - 1.0 * k);
    Z.push_back(Sign * 21.0 * Grow + 0.5 * k);
  }
  std::vector<std::vector<double>> Angles;
  for (int i = 0; i <= 3600; ++i) Angles.push_back({LinearKeys(X, 10, i), LinearKeys(Y, 10, i), LinearKeys(Z, 10, i)});
  Cases.push_back({"linear keys", OrientationSamples(Angles), 4, DefaultFlags | FitQuaternionMetric,
                   Parameters(OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type, IdentityQuaternion,
                              RotationTolerance(0.01f)),
                   1.0f / 60.0f});
  solver_pointer Solver(AllocateBSplineSolver(3601, 9));
  for (strict_case &Case : Cases) {
    int const Count = (int)(Case.Samples.size() / Case.Dimension);
    for (int Trade : {1, 0}) {
      Case.P.TradeSizeForError = Trade;
      compressed Result = Compress(Solver.get(), Case.Flags, Case.P, Case.Samples, Case.Dimension, Case.Scale);
      ASSERT_NE(Result.Curve, nullptr) << Case.Name;
      EXPECT_TRUE(Result.Achieved) << Case.Name << " trade " << Trade;
      curve_fit_error Measured;
      MeasureCurveError(Case.Flags, Case.Dimension, (float)(Count - 1) * Case.Scale, Result.Curve.get(), Count,
                        Case.Samples.data(), Case.P.IdentityVector, &Measured);
      EXPECT_LE(Measured.MaxSquaredError, Case.P.ErrorTolerance * Case.P.ErrorTolerance)
          << Case.Name << " trade " << Trade;
      RecordProperty(Case.Name + (Trade ? "" : " without trade"),
                     std::to_string(GetCurveSize(Result.Curve.get())) + " bytes, format " +
                         std::to_string(FormatOf(Result.Curve.get())));
    }
  }
}

// A track that jitters at every frame is fitted with nearly a knot a
// sample: in float its curve is three times the size of its samples in a
// quantised keyed form that is within the tolerance, and that form is
// written.
TEST(CurveCompression, SizeChoiceTakesTheSmallerQuantisedKeyedForm) {
  int const Count = 86;  // 85 intervals: 8-bit knots land on every sample
  std::vector<float> Samples;
  for (int i = 0; i < Count; ++i) {
    double const t = i / 120.0, Jitter = 0.1 * ((double)((i * 2654435761u) % 1000u) / 500.0 - 1.0);
    Samples.insert(Samples.end(), {(float)(std::sin(3 * t) + 0.3 * Jitter), (float)(0.5 * t - 0.2 * Jitter),
                                   (float)(0.1 * Jitter)});
  }
  torvex_data_type_definition const *const Formats[2] = {torvex_curve_data_DaK32fC32f_type,
                                                         torvex_curve_data_D3K8uC8u_type};
  compress_curve_parameters P = Parameters(Formats, 2, torvex_curve_data_D3Constant32f_type, ZeroVector, 0.01f);
  P.TradeSizeForError = 1;
  solver_pointer Solver(AllocateBSplineSolver(Count, 9));
  bool FloatAchieved = false;
  curve_pointer Float(FitBSplineToSamples(Solver.get(), DefaultFlags | FitCreaseWhereMissed, 2, 0.01f, 0.1f, 0.1f,
                                          Samples.data(), 3, Count, 1.0f / 120.0f, nullptr, 0, &FloatAchieved, nullptr));
  ASSERT_NE(Float, nullptr);
  compressed Result = Compress(Solver.get(), DefaultFlags, P, Samples, 3, 1.0f / 120.0f);
  ASSERT_NE(Result.Curve, nullptr);
  EXPECT_TRUE(Result.Achieved);
  EXPECT_EQ(FormatOf(Result.Curve.get()), D3K8uC8uFormat);
  EXPECT_EQ(GetKnotCount(Result.Curve.get()), Count);
  EXPECT_LT(3 * GetCurveSize(Result.Curve.get()), GetCurveSize(Float.get()));
  curve_fit_error Measured;
  MeasureCurveError(DefaultFlags, 3, (float)(Count - 1) / 120.0f, Result.Curve.get(), Count, Samples.data(), ZeroVector,
                    &Measured);
  EXPECT_LE(std::sqrt(Measured.MaxSquaredError), 0.01f);
  RecordProperty("Sizes", std::to_string(GetCurveSize(Result.Curve.get())) + " bytes against " +
                              std::to_string(GetCurveSize(Float.get())) + " in float");
}

// A bone that flips by 90 degrees at every frame (half way between at the
// samples between frames) is kept only by a keyed form, which must pass
// through every sample at the time the measure looks for it: i x (Duration
// / (Count - 1)). At 47.952 fps with two samples a frame that step is not
// the knot scale, and knots at i x KnotScale drifted off their samples
// (missed by 9.3 degrees at sample 26 of 201); at 30 fps the two agree.
TEST(CurveCompression, FlickerAtEverySampleIsKeptByAKeyedFormWhateverTheRate) {
  int const Frames = 100, Count = 2 * Frames + 1;
  std::vector<float> Samples;
  for (int s = 0; s < Count; ++s) {
    double const Degrees = s % 2 ? 45.0 : (s / 2) % 2 ? 90.0 : 0.0, Half = Degrees * 3.14159265358979323846 / 360;
    Samples.insert(Samples.end(), {(float)std::sin(Half), 0.0f, 0.0f, (float)std::cos(Half)});
  }
  compress_curve_parameters P = Parameters(OrientationCurveFormats, 3, torvex_curve_data_D4Constant32f_type,
                                           IdentityQuaternion, RotationTolerance(0.001f));
  P.Degree = 3;
  solver_pointer Solver(AllocateBSplineSolver(Count, 9));
  int const Flags = DefaultFlags | FitQuaternionMetric;
  for (double Rate : {47.952, 30.0}) {
    SCOPED_TRACE(Rate);
    // The time step as the animation phase forms it.
    float const FrameTime = (float)((Frames / Rate) / Frames), KnotScale = FrameTime / 2.0f;
    compressed Result = Compress(Solver.get(), Flags, P, Samples, 4, KnotScale);
    ASSERT_NE(Result.Curve, nullptr);
    EXPECT_TRUE(Result.Achieved);
    curve_fit_error Measured;
    MeasureCurveError(Flags, 4, (float)(Count - 1) * KnotScale, Result.Curve.get(), Count, Samples.data(),
                      IdentityQuaternion, &Measured);
    EXPECT_LE(Measured.MaxSquaredError, P.ErrorTolerance * P.ErrorTolerance) << "sample " << Measured.SampleIndex;
  }
}

}  // namespace
