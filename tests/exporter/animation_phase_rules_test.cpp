// The rules the animation phase is built from: take timing (empty and
// backward takes, 64-bit sizes), rotation tolerances, enumeration keys,
// text-key times and constant motion extraction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "test_support.h"
#include "torvex_animation_phase.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_root_motion.h"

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
