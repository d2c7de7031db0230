#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bspline_test_support.h"
#include "test_support.h"
#include "torvex_bspline_solver.h"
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

}  // namespace
