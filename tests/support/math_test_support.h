#ifndef TORVEX_MATH_TEST_SUPPORT_H
#define TORVEX_MATH_TEST_SUPPORT_H
// Comparisons and a reproducible random source for the math tests.
#include "torvex_types.h"

void ExpectNear3(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                 char const *What = "");
void ExpectNear4(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                 char const *What = "");
void ExpectNear9(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                 char const *What = "");
// Expected and Actual are the same rotation: equal up to the sign of all four.
void ExpectSameRotation(torvex_real32 const *Expected, torvex_real32 const *Actual, torvex_real32 Tolerance,
                        char const *What = "");
void ExpectAllFinite(torvex_int32 Count, torvex_real32 const *Values, char const *What = "");

// The same sequence on every platform (a 64-bit linear congruential
// generator; the standard distributions may differ between libraries).
struct test_random {
  explicit test_random(torvex_uint64 Seed) : State(Seed * 0x9E3779B97F4A7C15ull + 1) {}
  torvex_uint32 Next();
  // Uniform in [Low, High).
  torvex_real32 Real(torvex_real32 Low, torvex_real32 High);
  void UnitQuaternion(torvex_real32 *Q);
  torvex_uint64 State;
};

#endif
