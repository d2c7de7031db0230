#ifndef TORVEX_REPRODUCIBLE_MATH_H
#define TORVEX_REPRODUCIBLE_MATH_H
// Sine, cosine, atan2 and log2 that give the same bits in every build. The C
// libraries of the native build (glibc) and of the Windows build (MinGW-w64,
// whose functions run the x87 instructions) differ in the last bits of many
// results, and near multiples of a right angle in all but the first dozen
// bits (cos(pi/2) is 6.123234e-17 in one and 6.123032e-17 in the other), so
// a rotation built from them stores different numbers depending on the
// build. These use only additions, multiplications, divisions and square
// roots of doubles, which every build rounds alike (the flags forbid
// contracting them), and C library answers only where a step of their own
// makes them exact.
#include "torvex_types.h"

// Sine and cosine of Radians, rounded to the nearest double but in rare
// cases (the work carries at least 70 bits), for any finite Radians: whole
// quarter turns are taken off exactly, also from the largest doubles. The
// sine of -0 is -0. Both are NaN for an infinity or a NaN.
void SineCosine(torvex_real64 Radians, torvex_real64 *Sine, torvex_real64 *Cosine);

// The angle of (X, Y) from the x axis in radians, in [-pi, pi], as the C
// library's atan2 gives it (signs of zeros and infinities alike) but the same
// in every build: rounded to the nearest double but in rare cases.
torvex_real64 ArcTangent2(torvex_real64 Y, torvex_real64 X);

// Sine and cosine of an angle given in degrees: exactly 0 and +-1 at every
// multiple of 90 degrees (a quarter turn in a file is a quarter turn), and
// otherwise SineCosine of Degrees x pi / 180 rounded to a double. From 2^20
// quarter turns on (94,371,840 degrees), where that rounding would cost
// the angle more bits the larger it is, they are the sine and cosine of
// Degrees itself, whole turns taken off exactly, rounded as SineCosine's.
void SineCosineDegrees(torvex_real64 Degrees, torvex_real64 *Sine, torvex_real64 *Cosine);

// log2 of Value, rounded to the nearest double but in rare cases: exact at
// powers of two, -infinity at 0, NaN below 0, +infinity at +infinity.
torvex_real64 Log2(torvex_real64 Value);

#endif
