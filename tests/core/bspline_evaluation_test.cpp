/*
 * Checks the runtime B-spline evaluator against a double-precision reference on thousands of
 * seeded random curves, and checks its two basis routines against each other. It also tests how
 * the evaluator builds the window of knots and controls near a curve's ends, with and without
 * looping. Further tests cover degree 0, identity, constant and keyframe curves, and the cases it
 * refuses with an error log. Curves are built through the curve builder and held in curve_pointer.
 * Evaluate fills its result with -777 first, so components the evaluator leaves untouched show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bspline_test_support.h"
#include "test_support.h"
#include "torvex_bspline_basis.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

namespace {

// Curves from EndCurve are released with TorvexDeallocate when the pointer goes out of scope.
struct curve_deleter {
  void operator()(torvex_curve2 *Curve) const { TorvexDeallocate(Curve); }
};
typedef std::unique_ptr<torvex_curve2, curve_deleter> curve_pointer;

// The builder gets pointers into the caller's vectors; EndCurve runs before the function returns,
// while those vectors are still alive.
curve_pointer MakeCurve(torvex_data_type_definition const *Format, int Degree, int Dimension,
                        std::vector<float> const &Knots, std::vector<float> const &Controls) {
  curve_builder *Builder = BeginCurve(Format, Degree, Dimension, (int)Knots.size());
  Builder->Knots = Knots.data();
  Builder->Controls = Controls.data();
  return curve_pointer(EndCurve(Builder));
}

// The curve's knots and controls as decoded, for the reference evaluator.
void Decode(torvex_curve2 const *Curve, int Dimension, std::vector<double> *Knots, std::vector<double> *Controls) {
  // Reads back the knots and controls as stored, so in quantised formats the reference evaluates
  // the same rounded values as the runtime.
  int Count = GetKnotCount(Curve);
  std::vector<float> K(Count), C((size_t)Count * Dimension);
  ExtractKnotValues(Curve, 0, Count, K.data(), C.data(), nullptr);
  Knots->assign(K.begin(), K.end());
  Controls->assign(C.begin(), C.end());
}

// What the runtime's renormalisation does, applied to the reference's
// plain value: one step towards unit length for 3-vectors, exact for the
// rest; degree 0 copies dimensions 1, 2, 3, 4 and 9 as they are.
std::vector<double> Renormalise(std::vector<double> Value, int Degree) {
  int D = (int)Value.size();
  if (Degree == 0 && (D <= 4 || D == 9)) return Value;
  double Sum = 0;
  for (double v : Value) Sum += v * v;
  // For 3-vectors of degree 1 and up, one step (3 - s) / 2 towards unit length, s being the
  // squared length; s = 0.81 gives 1.095, not the exact 1.111. Any other vector is divided by its
  // exact length.
  double Scale = (D == 3 && Degree > 0) ? (3.0 - Sum) / 2.0 : 1.0 / std::sqrt(Sum);
  for (double &v : Value) v *= Scale;
  return Value;
}

float Evaluate(torvex_curve2 const *Curve, int Dimension, float Time, std::vector<float> *Result,
               bool Normalize = false, int LoopBefore = 0, int LoopAfter = 0, float Period = 0) {
  curve_sample_context Context = {Time, Period, LoopBefore, LoopAfter, 0};
  Result->assign(Dimension, -777.0f);
  EvaluateCurveAtTime(&Context, Dimension, Curve, Result->data(), nullptr, Normalize);
  return (*Result)[0];
}

TEST(BSplineEvaluation, MatchesTheReferenceOnSeededCurves) {
  // A fixed seed makes failures repeatable, and the loop stops at 10 failures to keep the output
  // short.
  std::mt19937 Random(2024);
  torvex_data_type_definition const *AnyDimension[] = {torvex_curve_data_DaK32fC32f_type, torvex_curve_data_DaK16uC16u_type,
                                                         torvex_curve_data_DaK8uC8u_type};
  float const Steps[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 0.125f};
  int Failures = 0;
  for (int Case = 0; Case < 10000 && Failures < 10; ++Case) {
    int Degree = (int)(Random() % 4);
    int Dimension = 1 + (int)(Random() % 15);
    bool Normalize = Random() % 3 == 0;
    // One case in seven uses a quantised format, alternating by parity: case 0 picks the 16-bit
    // format and case 7 the 8-bit one.
    torvex_data_type_definition const *Format = AnyDimension[Case % 7 == 0 ? 1 + Case % 2 : 0];
    int KnotCount = 2 + (int)(Random() % 12);
    std::vector<float> Knots = {0.0f};
    while ((int)Knots.size() < KnotCount - 1) Knots.push_back(Knots.back() + Steps[Random() % 7]);
    Knots.push_back(Knots.back() + 1.0f + (float)(Random() % 4));  // the last interval has a length
    // For normalised cases, positive controls keep the blended vector away from zero length.
    std::uniform_real_distribution<float> Value(Normalize ? 0.2f : -50.0f, Normalize ? 1.0f : 50.0f);
    std::vector<float> Controls((size_t)KnotCount * Dimension);
    for (float &c : Controls) c = Value(Random);
    curve_pointer Curve = MakeCurve(Format, Degree, Dimension, Knots, Controls);
    ASSERT_NE(Curve, nullptr);
    std::vector<double> RefKnots, RefControls;
    Decode(Curve.get(), Dimension, &RefKnots, &RefControls);
    double Magnitude = 0;
    for (double c : RefControls) Magnitude = std::max(Magnitude, std::fabs(c));
    // Every tenth case evaluates exactly at the last knot.
    float Time = (Case % 10 == 0) ? (float)RefKnots.back()
                                  : std::uniform_real_distribution<float>(0.0f, (float)RefKnots.back())(Random);
    std::vector<float> Got;
    Evaluate(Curve.get(), Dimension, Time, &Got, Normalize);
    std::vector<double> Expected = EvaluateReferenceBSpline(Degree, Dimension, RefKnots, RefControls, Time);
    // A normalised result has length about 1, so the tolerance is based on 1 instead of the
    // controls' magnitude.
    if (Normalize) {
      Expected = Renormalise(Expected, Degree);
      Magnitude = 1.0;
    }
    for (int c = 0; c < Dimension; ++c) {
      // The tolerance is 1e-5 of the largest control; only the first bad component of a case is
      // reported.
      if (std::fabs(Got[c] - Expected[c]) > 1e-5 * Magnitude) {
        ADD_FAILURE() << "case " << Case << " degree " << Degree << " dimension " << Dimension << " normalised "
                      << Normalize << " t " << Time << " component " << c << ": " << Got[c] << " vs " << Expected[c];
        ++Failures;
        break;
      }
    }
  }
}

TEST(BSplineEvaluation, BasisRoutinesAgree) {
  float const Knots[] = {-2.0f, 0.0f, 0.0f, 1.5f, 3.0f, 3.5f, 7.0f, 9.0f};
  for (int Degree = 1; Degree <= 3; ++Degree) {
    for (float t : {1.5f, 2.0f, 2.9f}) {
      float Closed[4], Recursive[4] = {};
      // Knots + 4 points at 3.0, so every t lies in the interval [1.5, 3.0] that ends there.
      ComputeBSplineBasis(Degree, Knots + 4, t, Closed);
      // Passed Recursive + Degree; entries 0..Degree must match the closed form, and the closed
      // form's entries must sum to 1.
      AccumulateBSplineBasis(Degree, Degree, Knots + 4, t, Recursive + Degree, 1.0f);
      float Sum = 0;
      for (int j = 0; j <= Degree; ++j) {
        EXPECT_NEAR(Closed[j], Recursive[j], 1e-6f) << Degree << " " << t << " " << j;
        Sum += Closed[j];
      }
      EXPECT_NEAR(Sum, 1.0f, 1e-6f);
    }
  }
}

TEST(BSplineEvaluation, WindowsAtTheEnds) {
  // A cubic of dimension 1: knots 0..5, controls 10, 20, .. 60.
  std::vector<float> Knots = {0, 1, 2, 3, 4, 5}, Controls = {10, 20, 30, 40, 50, 60};
  curve_pointer Curve = MakeCurve(torvex_curve_data_DaK32fC32f_type, 3, 1, Knots, Controls);
  std::vector<float> Result;
  // At the start without looping the first knot and control repeat: the
  // curve starts at its first control.
  EXPECT_FLOAT_EQ(Evaluate(Curve.get(), 1, 0.0f, &Result), 10.0f);
  // At the end it reaches the last control.
  EXPECT_NEAR(Evaluate(Curve.get(), 1, 5.0f, &Result), 60.0f, 1e-4f);
  // Looping before: the missing slots come from the last knots shifted back
  // by the period (knots 3, 4 -> -2, -1 with controls 40, 50).
  float Looped = Evaluate(Curve.get(), 1, 0.0f, &Result, false, 1, 0, 5.0f);
  std::vector<double> LoopKnots = {-2, -1, 0, 1, 2, 3, 4, 5}, LoopControls = {40, 50, 10, 20, 30, 40, 50, 60};
  EXPECT_NEAR(Looped, EvaluateReferenceBSpline(3, 1, LoopKnots, LoopControls, 0.0)[0], 1e-4);
  // Looping after: knot 5 stands for the next repetition's knot 0; the
  // window continues with knots 0, 1, 2 shifted by the period.
  float LoopedEnd = Evaluate(Curve.get(), 1, 4.5f, &Result, false, 0, 1, 5.0f);
  std::vector<double> AfterKnots = {0, 1, 2, 3, 4, 5, 6, 7}, AfterControls = {10, 20, 30, 40, 50, 10, 20, 30};
  EXPECT_NEAR(LoopedEnd, EvaluateReferenceBSpline(3, 1, AfterKnots, AfterControls, 4.5)[0], 1e-4);
}

TEST(BSplineEvaluation, EqualLastKnotsAreSeparatedWhenTheWindowPassesTheEnd) {
  std::vector<float> Knots = {0, 1, 2, 3, 3}, Controls = {0, 1, 2, 3, 4};
  curve_pointer Curve = MakeCurve(torvex_curve_data_DaK32fC32f_type, 2, 1, Knots, Controls);
  std::vector<float> Result;
  // The two equal last knots would make an interval of zero length at t = 3.
  EXPECT_TRUE(std::isfinite(Evaluate(Curve.get(), 1, 3.0f, &Result)));
  float KnotBuffer[BSplineWindowKnots], ControlBuffer[BSplineWindowValues];
  float const *K, *P;
  // Knot index 4 is the last knot, so the window runs past the end and is built in the buffers,
  // which the true result reports; the knot after 3 is moved to 3 + 1e-5.
  EXPECT_TRUE(PrepareBSplineBuffers(1, nullptr, Curve.get(), nullptr, 0, 0, 0, 4, KnotBuffer, ControlBuffer, &K, &P,
                                    nullptr));
  EXPECT_FLOAT_EQ(K[-1], 3.0f);
  EXPECT_FLOAT_EQ(K[0], 3.0f + 1e-5f);
  // Inside the curve a DaK32fC32f window is read in place.
  EXPECT_FALSE(PrepareBSplineBuffers(1, nullptr, Curve.get(), nullptr, 0, 0, 0, 2, KnotBuffer, ControlBuffer, &K, &P,
                                     nullptr));
  // K points into the curve's own knots, outside the buffer.
  EXPECT_TRUE(K < KnotBuffer || K >= KnotBuffer + BSplineWindowKnots);
  EXPECT_EQ(K[0], 2.0f);
}

TEST(BSplineEvaluation, QuaternionWindowsCompletedAtAnEndAreSignContinuous) {
  // The curve's last quaternion is the negation of its first: looping
  // after the end must not blend through zero.
  float const h = 0.70710678f;
  std::vector<float> Knots = {0, 1, 2, 3};
  // Four quaternions: the identity, a 90-degree turn about z, a 180-degree turn about z, and the
  // negated identity.
  std::vector<float> Controls = {0, 0, 0, 1, 0, 0, h, h, 0, 0, 1, 0, 0, 0, 0, -1};
  curve_pointer Curve = MakeCurve(torvex_curve_data_DaK32fC32f_type, 1, 4, Knots, Controls);
  std::vector<float> Result;
  Evaluate(Curve.get(), 4, 2.5f, &Result, true, 0, 1, 3.0f);
  // Between control 2 (0, 0, 1, 0) and the next loop's control 0, made
  // continuous with it: a rotation between them, unit length.
  float Length = std::sqrt(Result[0] * Result[0] + Result[1] * Result[1] + Result[2] * Result[2] + Result[3] * Result[3]);
  EXPECT_NEAR(Length, 1.0f, 1e-5f);
  // Halfway between (0, 0, 1, 0) and the sign-matched (0, 0, 0, ±1), normalised, both z and w have
  // size h.
  EXPECT_NEAR(std::fabs(Result[2]), h, 1e-4f);
  EXPECT_NEAR(std::fabs(Result[3]), h, 1e-4f);
}

TEST(BSplineEvaluation, KindsDegreesAndRefusals) {
  std::vector<float> Result;
  // Degree 0 steps at each knot: the control of the knot that ends t's interval.
  curve_pointer Steps = MakeCurve(torvex_curve_data_DaK32fC32f_type, 0, 1, {0, 2, 4}, {7, 8, 9});
  // t = 1.99 lies in [0, 2), whose end knot 2 carries 8; at exactly 2 the next interval starts and
  // gives 9.
  EXPECT_EQ(Evaluate(Steps.get(), 1, 1.99f, &Result), 8.0f);
  EXPECT_EQ(Evaluate(Steps.get(), 1, 2.0f, &Result), 9.0f);
  // Identity and constant curves.
  curve_builder *Identity = BeginCurve(torvex_curve_data_DaIdentity_type, 0, 3, 0);
  curve_pointer IdentityCurve(EndCurve(Identity));
  float const One[3] = {1, 2, 3};
  curve_sample_context Context = {5.0f, 0, 0, 0, 0};
  float Value[3];
  // The identity curve returns the caller's value One unchanged, whatever the time.
  EvaluateCurveAtTime(&Context, 3, IdentityCurve.get(), Value, One, false);
  EXPECT_EQ(std::vector<float>(Value, Value + 3), std::vector<float>(One, One + 3));
  curve_pointer Constant = MakeCurve(torvex_curve_data_D3Constant32f_type, 0, 3, {0}, {4, 5, 6});
  // A constant curve gives its control at any time; only the first component, 4, is compared.
  EXPECT_EQ(Evaluate(Constant.get(), 3, 9.0f, &Result), 4.0f);
  // Keyframes give the context's keyframe; EvaluateCurveAtKnotIndex refuses them.
  curve_builder *Keys = BeginCurve(torvex_curve_data_DaKeyframes32f_type, 0, 2, 3);
  std::vector<float> KeyValues = {1, 2, 3, 4, 5, 6};
  Keys->Controls = KeyValues.data();
  curve_pointer Keyframes(EndCurve(Keys));
  // Keyframe 2 of the three 2-vector keys is (5, 6).
  Context.KeyframeIndex = 2;
  float Key[2];
  EvaluateCurveAtTime(&Context, 2, Keyframes.get(), Key, nullptr, false);
  EXPECT_EQ(Key[0], 5.0f);
  {
    log_capture Log;
    Key[0] = -1;
    EvaluateCurveAtKnotIndex(2, false, Keyframes.get(), 0, 0.0f, Key, nullptr);
    EXPECT_EQ(Key[0], -1.0f);
    // Index 3 is past the last of three keys; like the knot-index call, it is logged and leaves
    // Key untouched.
    Context.KeyframeIndex = 3;
    EvaluateCurveAtTime(&Context, 2, Keyframes.get(), Key, nullptr, false);
    EXPECT_EQ(Key[0], -1.0f);
    EXPECT_EQ(Log.CountOfType(ErrorLog), 2);
  }
  // Degree 4 in SampleBSpline: the message and no result.
  {
    log_capture Log;
    float Knots[8] = {0, 1, 2, 3, 4, 5, 6, 7}, Controls[8] = {}, Out = -3.0f;
    // Knots + 4 and Controls + 4 point into the middle of the arrays. Degree 4 is refused, so Out
    // keeps -3.
    SampleBSpline(4, 1, false, Knots + 4, Controls + 4, 3.5f, &Out);
    EXPECT_EQ(Out, -3.0f);
    EXPECT_TRUE(Log.Contains("Parameter check failed"));
  }
  // A dimension the caller's result cannot hold, or one the curve does not have.
  {
    log_capture Log;
    curve_pointer Curve = MakeCurve(torvex_curve_data_DaK32fC32f_type, 1, 2, {0, 1}, {0, 0, 1, 1});
    float Out[20] = {-1};
    // A request for 17 components is refused, and so is 3 components for a 2-dimensional curve.
    // Each logs one error, and Out[0] keeps -1.
    EvaluateCurveAtKnotIndex(17, false, Curve.get(), 1, 0.5f, Out, nullptr);
    EvaluateCurveAtKnotIndex(3, false, Curve.get(), 1, 0.5f, Out, nullptr);
    EXPECT_EQ(Out[0], -1.0f);
    EXPECT_EQ(Log.CountOfType(ErrorLog), 2);
  }
  // Dimension 10 and more use the general kernel, also unnormalised.
  EXPECT_EQ(GetSpecialisedBSplineKernel(2, 10, false), nullptr);
  EXPECT_EQ(GetSpecialisedBSplineKernel(2, 5, true), nullptr);
  EXPECT_NE(GetSpecialisedBSplineKernel(2, 9, false), nullptr);
  EXPECT_NE(GetSpecialisedBSplineKernel(0, 4, true), nullptr);
}

TEST(BSplineEvaluation, OneKnotCurvesGiveTheirControlWithoutReadingUnsetWindowSlots) {
  // A one-knot cubic in a quantised format: looping after its end used to
  // leave the window without a knot of its own and copy unset slots.
  std::vector<float> Control = {1.5f, -2.0f, 3.25f};
  // A single knot and one 3-component control, stored in a quantised 16-bit format.
  curve_pointer Curve = MakeCurve(torvex_curve_data_D3K16uC16u_type, 3, 3, {0.0f}, Control);
  ASSERT_NE(Curve, nullptr);
  std::vector<double> RefKnots, Decoded;
  // The reference value is the control as stored after quantisation.
  Decode(Curve.get(), 3, &RefKnots, &Decoded);
  struct loop_case {
    int Before, After;
    float Time;
  } const Cases[] = {{0, 0, 0.0f}, {0, 1, 0.0f}, {0, 1, 0.7f}, {1, 0, 0.7f}, {1, 1, 2.0f}};
  for (loop_case const &Case : Cases) {
    std::vector<float> Result;
    Evaluate(Curve.get(), 3, Case.Time, &Result, false, Case.Before, Case.After, 1.0f);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(Result[c], (float)Decoded[c]) << Case.Before << Case.After << " t " << Case.Time << " c " << c;
  }
  // The window itself: every slot written, whatever was in the buffers.
  for (int Degree : {0, 1, 3}) {
    curve_pointer One = MakeCurve(torvex_curve_data_D3K16uC16u_type, Degree, 3, {0.0f}, Control);
    curve_pointer Two = MakeCurve(torvex_curve_data_D3K16uC16u_type, Degree, 3, {0.0f, 2.0f}, {1, 1, 1, 2, 2, 2});
    curve_builder *IdentityBuilder = BeginCurve(torvex_curve_data_DaIdentity_type, 0, 3, 0);
    curve_pointer Identity(EndCurve(IdentityBuilder));
    struct window_case {
      torvex_curve2 const *Curve, *Next;
      int KnotIndex;
    } const Windows[] = {{One.get(), One.get(), 0}, {One.get(), nullptr, 1}, {Two.get(), Identity.get(), 2},
                         {Two.get(), nullptr, 2}, {Two.get(), Two.get(), 1}};
    for (window_case const &Window : Windows) {
      float KnotBuffer[BSplineWindowKnots], ControlBuffer[BSplineWindowValues];
      // NaN in every slot makes any slot left unwritten fail isfinite.
      std::fill(KnotBuffer, KnotBuffer + BSplineWindowKnots, NAN);
      std::fill(ControlBuffer, ControlBuffer + BSplineWindowValues, NAN);
      float const *K, *P;
      float const Zero[3] = {0, 0, 0};
      PrepareBSplineBuffers(3, nullptr, Window.Curve, Window.Next, 1.0f, 1.0f, 1.0f, Window.KnotIndex, KnotBuffer,
                            ControlBuffer, &K, &P, Zero);
      // Degree 0 uses one slot and any other degree 2 * Degree slots: 2 for linear, 6 for cubic.
      int const W = Degree == 0 ? 1 : 2 * Degree;
      for (int j = 0; j < W; ++j) {
        EXPECT_TRUE(std::isfinite(KnotBuffer[j])) << "degree " << Degree << " index " << Window.KnotIndex << " slot " << j;
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(ControlBuffer[j * 3 + c])) << "degree " << Degree << " slot " << j;
      }
    }
  }
}

TEST(BSplineEvaluation, KnotlessCurvesThatAreNotIdentityAreRefused) {
  curve_builder *Builder = BeginCurve(torvex_curve_data_D3K16uC16u_type, 3, 3, 0);
  ASSERT_NE(Builder, nullptr);
  curve_pointer Knotless(EndCurve(Builder));
  ASSERT_NE(Knotless, nullptr);
  log_capture Log;
  // Loops after the end with period 1, so the evaluator would need knots the curve does not have.
  curve_sample_context Context = {0.5f, 1.0f, 0, 1, 0};
  float Result[3] = {-7, -7, -7};
  EvaluateCurveAtTime(&Context, 3, Knotless.get(), Result, nullptr, false);
  EvaluateCurveAtKnotIndex(3, false, Knotless.get(), 0, 0.5f, Result, nullptr);
  EXPECT_EQ(std::vector<float>(Result, Result + 3), std::vector<float>(3, -7.0f));
  // Each of the two calls logs one error, and Result keeps -7.
  EXPECT_EQ(Log.CountOfType(ErrorLog), 2);
}

}  // namespace
