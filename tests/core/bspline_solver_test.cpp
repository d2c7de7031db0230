#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bspline_test_support.h"
#include "test_support.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

namespace {

struct solver_deleter {
  void operator()(bspline_solver *Solver) const { TorvexDeallocate(Solver); }
};
typedef std::unique_ptr<bspline_solver, solver_deleter> solver_pointer;

std::vector<float> KnotsOf(bspline_solver const *Solver, int Count) {
  return std::vector<float>(Solver->KnotsA, Solver->KnotsA + Count);
}

std::vector<double> ToDouble(float const *Values, size_t Count) {
  return std::vector<double>(Values, Values + Count);
}

// The solved curve's value at every sample, by the test's own evaluator.
std::vector<std::vector<double>> EvaluateAtSamples(bspline_solver const *Solver, int Degree, int Dimension,
                                                   int KnotCount, int SampleCount) {
  std::vector<double> Knots = ToDouble(Solver->KnotsA, KnotCount);
  std::vector<double> Controls = ToDouble(Solver->Controls, (size_t)KnotCount * Dimension);
  std::vector<std::vector<double>> Values;
  for (int j = 0; j < SampleCount; ++j)
    Values.push_back(EvaluateReferenceBSpline(Degree, Dimension, Knots, Controls, j));
  return Values;
}

// Builds the fit's starting knot vector as the fit does: two uniform knots,
// start, jump and crease knots, and Degree + 1 uniform knots when none came.
int StartKnots(bspline_solver *Solver, int Flags, int Degree, float Jump, float Crease, int Dimension,
               std::vector<float> const &Samples) {
  int SampleCount = (int)(Samples.size() / Dimension);
  int KnotCount = 2;
  SetUniformKnots(KnotCount, SampleCount, Solver->KnotsA);
  InsertJumpAndCreaseKnots(Flags, Degree, Jump, Crease, Dimension, SampleCount, Samples.data(),
                           Solver->KnotsA, &KnotCount);
  if (KnotCount == 2) {
    KnotCount = Degree == 0 ? 2 : Degree + 1;
    SetUniformKnots(KnotCount, SampleCount, Solver->KnotsA);
  }
  return KnotCount;
}

std::vector<float> StepSamples(int SampleCount, int LastLow) {
  std::vector<float> Samples(SampleCount);
  for (int j = 0; j < SampleCount; ++j) Samples[j] = j <= LastLow ? 0.0f : 1.0f;
  return Samples;
}

TEST(BSplineSolver, AllocationRefusesBadSizes) {
  struct size_case {
    int MaxSampleCount, MaxDimension;
  } const Cases[] = {{1, 3}, {0, 3}, {-5, 3}, {10, 0}, {10, -1}, {0x20000000, 3}, {INT32_MAX, 1}};
  for (size_case const &Case : Cases) {
    log_capture Log;
    EXPECT_EQ(AllocateBSplineSolver(Case.MaxSampleCount, Case.MaxDimension), nullptr) << Case.MaxSampleCount;
    EXPECT_TRUE(Log.Contains("Parameter check failed"));
  }
  solver_pointer Solver(AllocateBSplineSolver(100, 9));
  ASSERT_NE(Solver, nullptr);
  EXPECT_EQ(Solver->MaxKnotCount, 400);
  EXPECT_EQ(Solver->MaxSampleCount, 100);
  EXPECT_EQ(Solver->MaxDimension, 9);
  EXPECT_EQ(GetBSplineSolverKnotCapacity(100), 409);
}

TEST(BSplineSolver, StartKnotsAndJumpGroups) {
  solver_pointer Solver(AllocateBSplineSolver(64, 4));
  // Flag 0x10 at degree 3: 0, 0.125, 0.25, N - 1; two samples without it:
  // four uniform knots.
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitExtraStartKnots, 3, 0, 0, 1, StepSamples(20, 100))),
            (std::vector<float>{0.0f, 0.125f, 0.25f, 19.0f}));
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitExtraStartKnots, 2, 0, 0, 1, StepSamples(20, 100))),
            (std::vector<float>{0.0f, 0.125f, 19.0f}));
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), 0, 3, 0, 0, 1, {5.0f, 7.0f})),
            (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));
  // A step between samples 10 and 11 puts Degree + 1 knots at both ends.
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitExtraStartKnots | FitJumpKnots, 3, 0.5f, 0, 1,
                                             StepSamples(30, 10))),
            (std::vector<float>{0, 0.125f, 0.25f, 10, 10, 10, 10, 11, 11, 11, 11, 29}));
  // A crease gets Degree knots; a jump on the same sample overrides it.
  std::vector<float> Crease(20);
  for (int j = 0; j < 20; ++j) Crease[j] = (float)std::abs(j - 8);
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitCreaseKnots, 2, 0, 0.5f, 1, Crease)),
            (std::vector<float>{0, 8, 8, 19}));
  Crease[8] = 3.0f;
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitCreaseKnots | FitJumpKnots, 2, 1.5f, 0.5f, 1, Crease)),
            (std::vector<float>{0, 7, 7, 7, 8, 8, 8, 9, 9, 9, 19}));
  // Quaternion metric: 1 - dot for jumps.
  std::vector<float> Turn;
  for (int j = 0; j < 10; ++j) {
    float q[4] = {0, 0, 0, 1};
    if (j > 4) q[2] = 1, q[3] = 0;
    Turn.insert(Turn.end(), q, q + 4);
  }
  EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitJumpKnots | FitQuaternionMetric, 1, 0.1f, 0, 4, Turn)),
            (std::vector<float>{0, 4, 4, 5, 5, 9}));
}

// A rotation that turns back at an even speed creases at its turn: a turn
// is a change of direction, whatever the speeds on either side.
TEST(BSplineSolver, EvenSpeedTurnBackCreases) {
  solver_pointer Solver(AllocateBSplineSolver(64, 4));
  for (double Turn : {20.0, 45.0, 90.0}) {
    std::vector<float> Samples;
    for (int j = 0; j <= 30; ++j) {
      double const Half = Turn * (1.0 - std::fabs(j - 15) / 15.0) * 3.14159265358979 / 360.0;
      Samples.insert(Samples.end(), {0.0f, (float)std::sin(Half), 0.0f, (float)std::cos(Half)});
    }
    float const Tolerance = (float)(1.0 - std::cos(0.1 * 3.14159265358979 / 360.0));
    EXPECT_EQ(KnotsOf(Solver.get(), StartKnots(Solver.get(), FitCreaseKnots | FitQuaternionMetric, 2, 0, Tolerance, 4,
                                               Samples)),
              (std::vector<float>{0, 15, 15, 30}))
        << Turn;
  }
}

TEST(BSplineSolver, TwoSamplesAtDegreeThreeMeetBothSamples) {
  solver_pointer Solver(AllocateBSplineSolver(8, 2));
  std::vector<float> Samples = {1.0f, -2.0f, 3.0f, 5.0f};
  int KnotCount = StartKnots(Solver.get(), 0, 3, 0, 0, 2, Samples);
  ASSERT_EQ(KnotCount, 4);
  SolveControlsForKnots(Solver.get(), 2, 3, KnotCount, Solver->KnotsA, 2, Samples.data());
  float const Expected[] = {1, -2, 3, 5, 3, 5, 3, 5};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(Solver->Controls[i], Expected[i], 1e-5f) << i;
}

// A sample lying on a knot belongs to the interval that begins there, as
// the curve's knot search puts it: a step fitted with jump knots, and a
// degree-0 staircase, are exact at every sample.
TEST(BSplineSolver, SamplesOnKnotsBelongToTheIntervalThatBeginsThere) {
  solver_pointer Solver(AllocateBSplineSolver(64, 1));
  for (int Degree = 0; Degree <= 3; ++Degree) {
    std::vector<float> Samples = StepSamples(30, 10);
    int KnotCount = StartKnots(Solver.get(), FitExtraStartKnots | FitJumpKnots, Degree, 0.5f, 0, 1, Samples);
    SolveControlsForKnots(Solver.get(), 1, Degree, KnotCount, Solver->KnotsA, 30, Samples.data());
    auto Values = EvaluateAtSamples(Solver.get(), Degree, 1, KnotCount, 30);
    for (int j = 0; j < 30; ++j) EXPECT_NEAR(Values[j][0], Samples[j], 1e-4) << "degree " << Degree << " sample " << j;
  }
  // Staircase: knots at every step, degree 0.
  std::vector<float> Stairs = {0, 0, 0, 1, 1, 2, 2, 2, 2, 5, 5, 5};
  int KnotCount = StartKnots(Solver.get(), FitJumpKnots, 0, 0.5f, 0, 1, Stairs);
  SolveControlsForKnots(Solver.get(), 1, 0, KnotCount, Solver->KnotsA, 12, Stairs.data());
  auto Values = EvaluateAtSamples(Solver.get(), 0, 1, KnotCount, 12);
  for (int j = 0; j < 12; ++j) EXPECT_FLOAT_EQ((float)Values[j][0], Stairs[j]) << j;
}

TEST(BSplineSolver, ReproducesWhatTheSplineSpaceHolds) {
  solver_pointer Solver(AllocateBSplineSolver(200, 3));
  std::mt19937 Random(7);
  std::uniform_real_distribution<float> Uniform(-10.0f, 10.0f);
  for (int Degree = 0; Degree <= 3; ++Degree) {
    // Constant samples at any degree, and a line at degree 1.
    for (int Shape = 0; Shape < 2; ++Shape) {
      if (Shape == 1 && Degree != 1) continue;
      int SampleCount = 50 + Degree * 31;
      float Base[3] = {Uniform(Random), Uniform(Random), Uniform(Random)};
      std::vector<float> Samples;
      for (int j = 0; j < SampleCount; ++j)
        for (int c = 0; c < 3; ++c) Samples.push_back(Base[c] + (Shape ? 0.25f * (float)j * (float)(c + 1) : 0.0f));
      int KnotCount = 9;
      SetUniformKnots(KnotCount, SampleCount, Solver->KnotsA);
      SolveControlsForKnots(Solver.get(), 3, Degree, KnotCount, Solver->KnotsA, SampleCount, Samples.data());
      auto Values = EvaluateAtSamples(Solver.get(), Degree, 3, KnotCount, SampleCount);
      for (int j = 0; j < SampleCount; ++j)
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(Values[j][c], Samples[j * 3 + c], 1e-3) << Degree << " " << Shape << " " << j;
    }
  }
}

// The solve is a least-squares fit: nudging any control makes the squared
// error over the samples larger.
TEST(BSplineSolver, ControlsMinimiseTheSquaredError) {
  solver_pointer Solver(AllocateBSplineSolver(120, 2));
  std::mt19937 Random(11);
  std::normal_distribution<float> Noise(0.0f, 1.0f);
  for (int Degree = 1; Degree <= 3; ++Degree) {
    int const SampleCount = 120, Dimension = 2;
    std::vector<float> Samples;
    for (int j = 0; j < SampleCount; ++j) {
      Samples.push_back(std::sin(0.1f * (float)j) + 0.1f * Noise(Random));
      Samples.push_back(0.01f * (float)(j * j) / 50.0f + 0.1f * Noise(Random));
    }
    int KnotCount = StartKnots(Solver.get(), FitExtraStartKnots, Degree, 0, 0, Dimension, Samples);
    std::vector<float> Knots = {0, 0.125f, 0.25f, 7, 15.5f, 30, 44, 60, 71.5f, 90, 104, 119};
    if (Degree < 3) Knots.erase(Knots.begin() + 1 + (Degree - 1), Knots.begin() + 3);
    KnotCount = (int)Knots.size();
    std::copy(Knots.begin(), Knots.end(), Solver->KnotsA);
    SolveControlsForKnots(Solver.get(), Dimension, Degree, KnotCount, Solver->KnotsA, SampleCount, Samples.data());
    std::vector<double> KnotsD = ToDouble(Solver->KnotsA, KnotCount);
    std::vector<double> Controls = ToDouble(Solver->Controls, (size_t)KnotCount * Dimension);
    auto SquaredError = [&](std::vector<double> const &C) {
      double Sum = 0;
      for (int j = 0; j < SampleCount; ++j) {
        auto v = EvaluateReferenceBSpline(Degree, Dimension, KnotsD, C, j);
        for (int c = 0; c < Dimension; ++c) Sum += (v[c] - Samples[j * 2 + c]) * (v[c] - Samples[j * 2 + c]);
      }
      return Sum;
    };
    double Best = SquaredError(Controls);
    for (size_t i = 0; i < Controls.size(); ++i) {
      for (double Delta : {-0.01, 0.01}) {
        std::vector<double> Nudged = Controls;
        Nudged[i] += Delta;
        EXPECT_GT(SquaredError(Nudged), Best * (1.0 - 1e-6)) << "degree " << Degree << " control " << i;
      }
    }
  }
}

// ---- Whole fits ----

struct curve_deleter {
  void operator()(torvex_curve2 *Curve) const { TorvexDeallocate(Curve); }
};
typedef std::unique_ptr<torvex_curve2, curve_deleter> curve_pointer;

struct fit_result {
  curve_pointer Curve;
  bool Achieved = true;
  int Size = 12345;
  std::vector<float> Knots;
  std::vector<float> Controls;
};

fit_result Fit(bspline_solver *Solver, int Flags, int Degree, float Tolerance, std::vector<float> const &Samples,
               int Dimension, float KnotScale = 1.0f, torvex_data_type_definition const *Format = nullptr,
               int SizeLimit = 0, float JumpTolerance = 0.5f) {
  fit_result Result;
  Result.Curve.reset(FitBSplineToSamples(Solver, Flags, Degree, Tolerance, JumpTolerance, 0.0f, Samples.data(),
                                         Dimension, (int)(Samples.size() / Dimension), KnotScale, Format, SizeLimit,
                                         &Result.Achieved, &Result.Size));
  if (Result.Curve) {
    int Count = GetKnotCount(Result.Curve.get());
    Result.Knots.resize(Count);
    Result.Controls.resize((size_t)Count * Dimension);
    ExtractKnotValues(Result.Curve.get(), 0, Count, Result.Knots.data(), Result.Controls.data(), nullptr);
  }
  return Result;
}

// The largest squared error at the samples (time i x KnotScale) by the
// test's evaluator on the decoded curve; +infinity when a value is not finite.
double LargestSampleError(fit_result const &Result, int Degree, int Dimension, std::vector<float> const &Samples,
                          float KnotScale) {
  std::vector<double> Knots(Result.Knots.begin(), Result.Knots.end());
  std::vector<double> Controls(Result.Controls.begin(), Result.Controls.end());
  double Worst = 0;
  for (size_t i = 0; i < Samples.size() / Dimension; ++i) {
    auto Value = EvaluateReferenceBSpline(Degree, Dimension, Knots, Controls, (double)((float)i * KnotScale));
    double Sum = 0;
    for (int c = 0; c < Dimension; ++c) Sum += (Value[c] - Samples[i * Dimension + c]) * (Value[c] - Samples[i * Dimension + c]);
    if (!std::isfinite(Sum)) return INFINITY;
    Worst = std::max(Worst, Sum);
  }
  return Worst;
}

TEST(BSplineFit, EdgeCases) {
  solver_pointer Solver(AllocateBSplineSolver(1000, 3));
  // Two samples at degree 3: four uniform knots and controls s0, s1, s1, s1.
  fit_result Two = Fit(Solver.get(), 0, 3, 0.001f, {1.0f, -2.0f, 3.0f, 5.0f}, 2, 0.5f);
  ASSERT_NE(Two.Curve, nullptr);
  EXPECT_TRUE(Two.Achieved);
  EXPECT_EQ(Two.Size, GetCurveSize(Two.Curve.get()));
  std::vector<float> const ExpectedKnots = {0.0f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(Two.Knots[k], ExpectedKnots[k], 1e-6f);
  float const ExpectedControls[] = {1, -2, 3, 5, 3, 5, 3, 5};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(Two.Controls[i], ExpectedControls[i], 1e-5f) << i;

  // A 0 to 1 step between samples 10 and 11 with jump knots, and a
  // degree-0 staircase: exact at every sample, both ends included.
  std::vector<float> Step = StepSamples(40, 10);
  for (int Degree = 0; Degree <= 3; ++Degree) {
    fit_result Result = Fit(Solver.get(), FitJumpKnots | FitExtraStartKnots | FitPinEndControls, Degree, 1e-3f, Step, 1,
                            1.0f / 30.0f);
    EXPECT_TRUE(Result.Achieved) << Degree;
    EXPECT_LT(LargestSampleError(Result, Degree, 1, Step, 1.0f / 30.0f), 1e-6) << Degree;
    curve_sample_context Context = {10.0f / 30.0f, 0, 0, 0, 0};
    float Value = -1;
    EvaluateCurveAtTime(&Context, 1, Result.Curve.get(), &Value, nullptr, false);
    EXPECT_NEAR(Value, 0.0f, 1e-5f) << Degree;
  }
  std::vector<float> Stairs;
  for (int j = 0; j < 60; ++j) Stairs.push_back((float)(j / 7));
  fit_result Staircase = Fit(Solver.get(), FitJumpKnots, 0, 1e-4f, Stairs, 1);
  EXPECT_TRUE(Staircase.Achieved);
  EXPECT_LT(LargestSampleError(Staircase, 0, 1, Stairs, 1.0f), 1e-10);

  // Constant samples: no knot is inserted; with knot removal down to three.
  std::vector<float> Constant(3 * 50, 2.5f);
  EXPECT_EQ(Fit(Solver.get(), 0, 3, 1e-4f, Constant, 3).Knots.size(), 4u);
  EXPECT_EQ(Fit(Solver.get(), FitRemoveKnotsWithin, 3, 1e-4f, Constant, 3).Knots.size(), 3u);
  std::vector<float> Line;
  for (int j = 0; j < 200; ++j) Line.push_back(std::sin(0.05f * (float)j));
  int const StartFlags = FitExtraStartKnots | FitPinEndControls;
  fit_result Removed = Fit(Solver.get(), StartFlags | FitRemoveKnotsWithin, 2, 0.01f, Line, 1);
  fit_result Kept = Fit(Solver.get(), StartFlags, 2, 0.01f, Line, 1);
  EXPECT_TRUE(Kept.Achieved);
  EXPECT_TRUE(Removed.Achieved);
  EXPECT_LT(Removed.Knots.size(), Kept.Knots.size());
  EXPECT_LE(LargestSampleError(Removed, 2, 1, Line, 1.0f), 1e-4 * 1.0001);

  // A size limit below the first curve: that curve, not achieved.
  fit_result Limited = Fit(Solver.get(), 0, 3, 1e-4f, Line, 1, 1.0f, nullptr, 16);
  ASSERT_NE(Limited.Curve, nullptr);
  EXPECT_FALSE(Limited.Achieved);
  EXPECT_EQ(Limited.Size, -1);
  EXPECT_EQ(Limited.Knots.size(), 4u);

  // Noise that intervals of 1.5 samples cannot follow: missed.
  std::vector<float> Noise;
  std::mt19937 Random(3);
  for (int j = 0; j < 100; ++j) Noise.push_back((float)(Random() % 1000) / 100.0f);
  fit_result Missed = Fit(Solver.get(), 0, 3, 0.01f, Noise, 1);
  EXPECT_FALSE(Missed.Achieved);
  EXPECT_EQ(Missed.Size, -1);
  for (size_t k = 1; k < Missed.Knots.size(); ++k)
    EXPECT_TRUE(Missed.Knots[k] == Missed.Knots[k - 1] || Missed.Knots[k] - Missed.Knots[k - 1] >= 1.5f);
}

TEST(BSplineFit, RefusesSizesTheSolverDoesNotServe) {
  solver_pointer Solver(AllocateBSplineSolver(50, 9));
  std::vector<float> Samples(16 * 60, 1.0f);
  struct refusal {
    int Degree, Dimension, SampleCount;
    torvex_data_type_definition const *Format;
  } const Cases[] = {
      {3, 3, 1, nullptr},   {3, 3, 51, nullptr}, {3, 0, 10, nullptr},  {3, 16, 10, nullptr}, {3, 10, 10, nullptr},
      {4, 3, 10, nullptr},  {-1, 3, 10, nullptr}, {3, 3, 10, torvex_curve_data_D4nK8uC7u_type},
      {3, 4, 10, torvex_curve_data_D9I3K8uC8u_type},
  };
  for (refusal const &Case : Cases) {
    log_capture Log;
    bool Achieved = true;
    int Size = 7;
    EXPECT_EQ(FitBSplineToSamples(Solver.get(), 0, Case.Degree, 0.1f, 0, 0, Samples.data(), Case.Dimension,
                                  Case.SampleCount, 1.0f, Case.Format, 0, &Achieved, &Size),
              nullptr);
    EXPECT_FALSE(Achieved);
    EXPECT_EQ(Size, -1);
    EXPECT_TRUE(Log.Contains("Parameter check failed")) << Case.Degree << " " << Case.Dimension << " " << Case.SampleCount;
  }
  log_capture Log;
  MeasureCurveError(0, 3, 1.0f, nullptr, 2, Samples.data(), nullptr, nullptr);
  EXPECT_TRUE(Log.Contains("Parameter check failed"));
}

// A fit of a long track could run a good part of a second on a loaded
// machine after Cancel was pressed: with the solver's Stop flag raised it
// gives up, quietly, with no curve; lowered again, the same solver fits.
TEST(BSplineFit, StopFlagEndsTheFitWithoutACurve) {
  int const SampleCount = 400;
  solver_pointer Solver(AllocateBSplineSolver(SampleCount, 3));
  std::vector<float> Samples;
  for (int i = 0; i < SampleCount; ++i)
    for (float Value : {std::sin(0.05f * i), std::cos(0.11f * i), 0.01f * i}) Samples.push_back(Value);
  for (torvex_int32 Flags : {0, (int)FitRemoveKnotsWithin}) {
    torvex_uint8 Stop = 1;
    Solver->Stop = &Stop;
    log_capture Log;
    bool Achieved = true;
    int Size = 7;
    EXPECT_EQ(FitBSplineToSamples(Solver.get(), Flags, 3, 1e-4f, 0, 0, Samples.data(), 3, SampleCount, 1.0f, nullptr,
                                  0, &Achieved, &Size),
              nullptr);
    EXPECT_FALSE(Achieved);
    EXPECT_EQ(Size, -1);
    EXPECT_EQ("", Log.All());
    Stop = 0;
    torvex_curve2 *Curve = FitBSplineToSamples(Solver.get(), Flags, 3, 1e-4f, 0, 0, Samples.data(), 3, SampleCount,
                                               1.0f, nullptr, 0, &Achieved, &Size);
    EXPECT_NE(nullptr, Curve);
    TorvexDeallocate(Curve);
  }
}

// A curve whose value at a sample is not finite misses there, and the
// error measure reports that sample as the worst.
TEST(BSplineFit, NonFiniteSampleErrorsAreMisses) {
  // Degree 1 with u8 knots: 398.9 and 399 quantise to one value, and the
  // last sample evaluates 0 / 0.
  std::vector<float> Knots = {0, 100, 398.9f, 399}, Controls = {0, 1, 2, 3};
  curve_builder *Builder = BeginCurve(torvex_curve_data_DaK8uC8u_type, 1, 1, 4);
  Builder->Knots = Knots.data();
  Builder->Controls = Controls.data();
  curve_pointer Curve(EndCurve(Builder));
  std::vector<float> Decoded(4);
  ExtractKnotValues(Curve.get(), 0, 4, Decoded.data(), nullptr, nullptr);
  ASSERT_EQ(Decoded[2], Decoded[3]);
  std::vector<float> Samples(400, 0.0f);
  curve_fit_error Error;
  MeasureCurveError(0, 1, 399.0f, Curve.get(), 400, Samples.data(), nullptr, &Error);
  EXPECT_EQ(Error.MaxSquaredError, INFINITY);
  EXPECT_EQ(Error.SampleIndex, 399);

  // Fits of clips of 400 samples and more at degree 1 in u8: whenever one
  // ends with two equal knots it is not achieved, and every achieved one is
  // finite and within tolerance at every sample.
  solver_pointer Solver(AllocateBSplineSolver(700, 1));
  int EqualEnds = 0, AchievedCount = 0;
  for (int Count = 400; Count < 700; Count += 3) {
    for (int Shape = 1; Shape < 3; ++Shape) {
      std::vector<float> Clip;
      int Width = 8 + 4 * Shape;
      for (int i = 0; i < Count; ++i) {
        float v = (float)i / (float)Count;
        if (i > Count - Width) v += 0.3f * std::sin((float)(i - (Count - Width)) * 0.4f);
        Clip.push_back(v);
      }
      fit_result Result = Fit(Solver.get(), FitPinEndControls, 1, 0.03f, Clip, 1, 1.0f / 30.0f,
                              torvex_curve_data_DaK8uC8u_type);
      ASSERT_NE(Result.Curve, nullptr);
      size_t K = Result.Knots.size();
      if (Result.Knots[K - 2] == Result.Knots[K - 1]) {
        ++EqualEnds;
        EXPECT_FALSE(Result.Achieved) << Count << " " << Shape;
      }
      if (Result.Achieved) {
        ++AchievedCount;
        EXPECT_LE(LargestSampleError(Result, 1, 1, Clip, 1.0f / 30.0f), 0.03 * 0.03 * 1.001) << Count << " " << Shape;
      }
    }
  }
  RecordProperty("EqualEnds", EqualEnds);
  EXPECT_GT(AchievedCount, 0);
}

// With 8-bit knots over 2,000 samples a knot is stored to the nearest of
// 256 steps of about 7.8 samples: the midpoint of two neighbouring steps is
// stored onto one of them, and the fit used to repeat that knot until its
// size limit or the solver's knot limit ended it.
TEST(BSplineFit, KnotStoredOntoAnotherStopsTheFit) {
  int const Count = 2001;
  std::vector<float> Samples;
  for (int i = 0; i < Count; ++i) {
    double t = i;
    Samples.push_back((float)(std::sin(t * 0.02) + 0.3 * std::sin(t * 0.13)));
    Samples.push_back((float)(0.001 * t));
    Samples.push_back((float)std::cos(t * 0.011));
  }
  solver_pointer Solver(AllocateBSplineSolver(Count, 3));
  int const Flags = FitExtraStartKnots | FitPinEndControls;
  fit_result Stopped = Fit(Solver.get(), Flags, 2, 0.01f, Samples, 3, 1.0f / 60.0f, torvex_curve_data_D3I1K8uC8u_type);
  EXPECT_EQ(Stopped.Curve, nullptr);
  EXPECT_FALSE(Stopped.Achieved);
  EXPECT_EQ(Stopped.Size, -1);
  // 16-bit knots split those intervals: that fit runs to its end.
  fit_result Finer = Fit(Solver.get(), Flags, 2, 0.01f, Samples, 3, 1.0f / 60.0f, torvex_curve_data_D3I1K16uC16u_type);
  ASSERT_NE(Finer.Curve, nullptr);
  std::vector<float> Knots = Finer.Knots;
  EXPECT_EQ(std::unique(Knots.begin(), Knots.end()) - Knots.begin(), (long)Knots.size() - 0)
      << "no knot of the finer fit lies on another";
}

}  // namespace
