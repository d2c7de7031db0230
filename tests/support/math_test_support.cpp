/*
 * Float comparisons built on gtest's EXPECT_NEAR, each failure naming the What text and the
 * element index, and a seeded linear congruential generator whose draws depend only on its 64-bit
 * state.
 */
#include "math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(int Count, torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                char const *What) {
  for (int Index = 0; Index < Count; ++Index)
    EXPECT_NEAR(Expected[Index], Actual[Index], Tolerance) << What << " element " << Index;
}

}  // namespace

void ExpectNear3(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                 char const *What) {
  ExpectNear(3, Expected, Actual, Tolerance, What);
}
void ExpectNear4(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                 char const *What) {
  ExpectNear(4, Expected, Actual, Tolerance, What);
}
void ExpectNear9(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                 char const *What) {
  ExpectNear(9, Expected, Actual, Tolerance, What);
}

void ExpectSameRotation(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                        char const *What) {
  torvex_real32 Dot = 0.0f;
  for (int Index = 0; Index < 4; ++Index) Dot += Expected[Index] * Actual[Index];
  // q and -q are the same rotation, so Actual is flipped when it points away from Expected:
  // (0,0,0,1) against (0,0,0,-1) has a dot of -1 and compares as equal.
  torvex_real32 const Sign = (Dot < 0.0f) ? -1.0f : 1.0f;
  for (int Index = 0; Index < 4; ++Index)
    EXPECT_NEAR(Expected[Index], Sign * Actual[Index], Tolerance) << What << " element " << Index;
}

void ExpectAllFinite(torvex_int32 Count, torvex_real32 const *Values, char const *What) {
  for (torvex_int32 Index = 0; Index < Count; ++Index)
    EXPECT_TRUE(std::isfinite(Values[Index])) << What << " element " << Index << " is " << Values[Index];
}

torvex_uint32 test_random::Next() {
  State = State * 6364136223846793005ull + 1442695040888963407ull;
  // Returns the high 32 bits, whose period is far longer than that of the low bits of such a
  // generator.
  return (torvex_uint32)(State >> 32);
}

torvex_real32 test_random::Real(torvex_real32 Low, torvex_real32 High) {
  // The top 24 bits over 2^24 give a value in [0, 1) that a float holds exactly.
  torvex_real32 const Unit = (torvex_real32)(Next() >> 8) * (1.0f / 16777216.0f);
  return Low + (High - Low) * Unit;
}

void test_random::UnitQuaternion(torvex_real32 *Q) {
  torvex_real32 LengthSquared = 0.0f;
  // Rejection keeps only points inside the unit ball, so their directions are uniform, and drops
  // points near the centre so the division never uses a tiny length.
  do {
    LengthSquared = 0.0f;
    for (int Index = 0; Index < 4; ++Index) {
      Q[Index] = Real(-1.0f, 1.0f);
      LengthSquared += Q[Index] * Q[Index];
    }
  } while (LengthSquared < 0.01f || LengthSquared > 1.0f);
  torvex_real32 const Length = std::sqrt(LengthSquared);
  for (int Index = 0; Index < 4; ++Index) Q[Index] /= Length;
}
