// The runtime's own sine, cosine, atan2 and log2: the same bits in every
// build, rounded as exactly as the C library's best, and exact at quarter
// turns and powers of two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "torvex_reproducible_math.h"

namespace {

torvex_uint64 Bits(torvex_real64 Value) {
  torvex_uint64 Result;
  std::memcpy(&Result, &Value, sizeof(Result));
  return Result;
}

// Sines and cosines rounded to nearest from 400-bit values. The first six
// are angles where glibc's results are a last bit off; the next are the
// angles nearest a right angle and half and whole turns (MinGW-w64's cos of
// the first gives 0x1.1a6p-54, a dozen bits right), the float nearest pi/2,
// and angles past 2^18 radians.
TEST(SineCosine, RoundsToTheNearestDouble) {
  struct {
    torvex_real64 Radians, Sine, Cosine;
  } const Cases[] = {
      {-0x1.60bd5ce436821p+2, 0x1.6504dcef6bfe9p-1, 0x1.6efd5ca95ff02p-1},
      {-0x1.37fbd1e60f20ep+3, 0x1.46b1471d6f25fp-2, -0x1.e53e88a4ee433p-1},
      {0x1.7eeddc9b0be1fp-1, 0x1.5c36f9f3a93b9p-1, 0x1.775a93a8462b5p-1},
      {-0x1.0d3ecbf5e1efep+3, -0x1.b1d004a40e329p-1, -0x1.0ff04e4360d82p-1},
      {0x1.afe5cdac47e92p+2, 0x1.cb61e74b7aa49p-2, 0x1.c9964b7f70914p-1},
      {0x1.78f131dd7fe48p+1, 0x1.905028bd88d55p-3, -0x1.f61fb322cef6bp-1},
      {0x1.921fb54442d18p+0, 0x1.0p+0, 0x1.1a62633145c07p-54},
      {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0p+0},
      {0x1.2d97c7f3321d2p+2, -0x1.0p+0, -0x1.a79394c9e8a0ap-53},
      {0x1.921fb6p+0, 0x1.ffffffffffff7p-1, -0x1.777a5cf72ceccp-25},
      {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997, 0x1.0p+0},
      {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
      {0x1.81cd6c8b43958p+13, -0x1.687d5890974a5p-1, 0x1.6b94c3bbe24b8p-1},
      {0x1.32cbd0fba43a7p+18, -0x1.2ab89826c3c3bp-35, 0x1.0p+0},
      {0x1.e848p+19, -0x1.6664b2568d867p-2, 0x1.df9df9906d32cp-1},
  };
  for (auto const &C : Cases) {
    torvex_real64 Sine, Cosine;
    SineCosine(C.Radians, &Sine, &Cosine);
    EXPECT_EQ(Bits(Sine), Bits(C.Sine)) << std::hexfloat << C.Radians << ": " << Sine;
    EXPECT_EQ(Bits(Cosine), Bits(C.Cosine)) << std::hexfloat << C.Radians << ": " << Cosine;
  }
}

// Past 2^20 quarter turns (about 1.647e6 radians) whole turns were taken
// off with fmod against 2 pi rounded to a double: 5e-11 wrong just past
// that, no right bit at 1e16. Rounded to nearest from 400-bit values: just
// past the threshold on both sides, 1e10, 1e16, the double nearest a whole
// number of quarter turns (6381956970095103 x 2^797, the reduced angle
// about 2^-61), and angles across the exponents up to the largest double.
TEST(SineCosine, AnglesPastTwoToTheTwentyQuarterTurnsAreReducedExactly) {
  struct {
    torvex_real64 Radians, Sine, Cosine;
  } const Cases[] = {
      {0x1.921fcp+20, 0x1.3e479a61836ebp-1, 0x1.910d18d26c0d4p-1},
      {-0x1.921fb7e6e9b38p+20, -0x1.4fcd82641c738p-3, 0x1.f91210e8a568dp-1},
      {0x1.2a05f2p+33, -0x1.f334c7896a4e3p-2, 0x1.bf098901c931ap-1},
      {0x1.1c37937e08p+53, 0x1.8f334432ebba5p-1, -0x1.40991e398dbfcp-1},
      {-0x1.0f0cf064dd592p+73, 0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
      {0x1.6ac5b262ca1ffp+849, 0x1.0p+0, -0x1.14ae72e6ba22fp-61},
      {0x1.5555555555555p+60, 0x1.ed0666d6fabbbp-1, -0x1.1430d9d08772cp-2},
      {0x1.3c6ef372fe94fp+300, -0x1.040ea6887600bp-1, 0x1.b909a5986a00fp-1},
      {-0x1.bbbbbbbbbbbbbp+560, -0x1.67f63f199cbcep-1, 0x1.6c1a856b6a4aep-1},
      {0x1.d0b8a6b4c2e1fp+820, -0x1.5d43f14219867p-2, -0x1.e14c324222748p-1},
      {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
      {-0x1.7e43c8800759cp+996, 0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
  };
  for (auto const &C : Cases) {
    torvex_real64 Sine, Cosine;
    SineCosine(C.Radians, &Sine, &Cosine);
    EXPECT_EQ(Bits(Sine), Bits(C.Sine)) << std::hexfloat << C.Radians << ": " << Sine;
    EXPECT_EQ(Bits(Cosine), Bits(C.Cosine)) << std::hexfloat << C.Radians << ": " << Cosine;
  }
}

// From 2^20 quarter turns on (94,371,840 degrees) an angle in degrees is
// taken modulo 360 exactly; its sine and cosine are those of the rest,
// rounded to nearest from 400-bit values. 1e300 is a whole number of
// turns.
TEST(SineCosine, DegreesPastTwoToTheTwentyQuarterTurnsAreReducedExactly) {
  struct {
    torvex_real64 Degrees, Sine, Cosine;
  } const Cases[] = {
      {94371840.5, 0x1.1df37c4954c21p-7, 0x1.fffb02599c9cdp-1},
      {123456789.123, -0x1.44b82f0e2308bp-3, -0x1.f985f87004dadp-1},  // 189.123 less 4.1e-9
      {-1000000000000000.125, 0x1.f806c25684ea8p-1, 0x1.6807e1489cb33p-3},  // -280.125
      {0x1.ffffffffffffdp+59, 0x1.dab7d7997cb58p-1, -0x1.7f98deee59681p-2},  // 112
      {1e22, -0x1.f838b8c811c17p-1, 0x1.63a1a7e0b738ap-3},  // 280
      {-0x1.fffffffffffffp+1023, -0x1.9376253f463d1p-1, -0x1.3b37fb1bdc939p-1},  // -128
      {1e300, 0.0, 1.0},
  };
  for (auto const &C : Cases) {
    torvex_real64 Sine, Cosine;
    SineCosineDegrees(C.Degrees, &Sine, &Cosine);
    EXPECT_EQ(Bits(Sine), Bits(C.Sine)) << C.Degrees << ": " << std::hexfloat << Sine;
    EXPECT_EQ(Bits(Cosine), Bits(C.Cosine)) << C.Degrees << ": " << std::hexfloat << Cosine;
  }
}

// The sine of a zero keeps its sign, as the C library's (-0 gave +0).
TEST(SineCosine, ZeroKeepsItsSign) {
  for (torvex_real64 const Zero : {0.0, -0.0}) {
    torvex_real64 Sine, Cosine;
    SineCosine(Zero, &Sine, &Cosine);
    EXPECT_EQ(Bits(Sine), Bits(Zero)) << Zero;
    EXPECT_EQ(Bits(Cosine), Bits(1.0)) << Zero;
  }
}

TEST(SineCosine, QuarterTurnsInDegreesAreExact) {
  struct {
    torvex_real64 Degrees, Sine, Cosine;
  } const Cases[] = {
      {0.0, 0.0, 1.0},      {-0.0, -0.0, 1.0},   {90.0, 1.0, 0.0},    {-90.0, -1.0, 0.0},
      {180.0, 0.0, -1.0},   {-180.0, 0.0, -1.0}, {270.0, -1.0, 0.0},  {-270.0, 1.0, 0.0},
      {360.0, 0.0, 1.0},    {-450.0, -1.0, 0.0}, {9e15, 0.0, 1.0},    {-9e15 - 90.0, -1.0, 0.0},
      {45.0, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},  // as radians rounded to a double
      {-90.00000250447816, -0x1.ffffffffffff7p-1, -0x1.777a5cf72ceccp-25},
  };
  for (auto const &C : Cases) {
    torvex_real64 Sine, Cosine;
    SineCosineDegrees(C.Degrees, &Sine, &Cosine);
    EXPECT_EQ(Bits(Sine), Bits(C.Sine)) << C.Degrees << ": " << std::hexfloat << Sine;
    EXPECT_EQ(Bits(Cosine), Bits(C.Cosine)) << C.Degrees << ": " << std::hexfloat << Cosine;
  }
  torvex_real64 Sine, Cosine;
  SineCosineDegrees(std::numeric_limits<torvex_real64>::infinity(), &Sine, &Cosine);
  EXPECT_TRUE(Sine != Sine && Cosine != Cosine);
}

// atan2 rounded to nearest from 400-bit values (the first four are a last
// bit off in glibc), and the C library's own answers where every library
// gives the same: signed zeros, infinities, a direction along an axis.
TEST(ArcTangent2, RoundsToTheNearestDoubleAndKeepsTheCLibrarysSpecialCases) {
  struct {
    torvex_real64 Y, X, Angle;
  } const Cases[] = {
      {-0x1.40d2c0ef69cap-3, 0x1.9e7956c8a025ep-1, -0x1.87797b65e53f9p-3},
      {-0x1.de888dcc8658p-5, 0x1.ca1af19d165d4p-2, -0x1.09e94c744ddfep-3},
      {-0x1.2203866bcb138p-3, 0x1.e16105becc898p-1, -0x1.32291b65adb0dp-3},
      {0x1.2fcedde9b2b6p-5, 0x1.dba965d5674cp-2, 0x1.46534cbb4a65bp-4},
      {0x1.56e1fc2f8f359p-997, 1.0, 0x1.56e1fc2f8f359p-997},
      {1.0, -0x1.56e1fc2f8f359p-997, 0x1.921fb54442d18p+0},
      {0.5, -0.5, 0x1.2d97c7f3321d2p+1},
      {-3.0, -4.0, -0x1.3fc176b7a856p+1},
      {0x1p-1074, -1.0, 0x1.921fb54442d18p+1},
      {1e308, -1e308, 0x1.2d97c7f3321d2p+1},
  };
  for (auto const &C : Cases)
    EXPECT_EQ(Bits(ArcTangent2(C.Y, C.X)), Bits(C.Angle)) << std::hexfloat << C.Y << ", " << C.X;
  torvex_real64 const Infinity = std::numeric_limits<torvex_real64>::infinity();
  torvex_real64 const Special[][2] = {{0.0, 0.0},        {-0.0, 0.0},        {0.0, -0.0},      {-0.0, -0.0},
                                      {0.0, -1.0},       {-0.0, -1.0},       {1.0, 0.0},       {-1.0, -0.0},
                                      {Infinity, 1.0},   {-Infinity, -1.0},  {1.0, Infinity},  {-1.0, -Infinity},
                                      {Infinity, Infinity}, {-Infinity, -Infinity}, {2.0, 0x1p-1074}};
  for (auto const &P : Special)
    EXPECT_EQ(Bits(ArcTangent2(P[0], P[1])), Bits(std::atan2(P[0], P[1]))) << P[0] << ", " << P[1];
  EXPECT_TRUE(std::isnan(ArcTangent2(std::numeric_limits<torvex_real64>::quiet_NaN(), 1.0)));
}

// log2 rounded to nearest from 400-bit values (the first four, ratios of
// counts as texture encoding prices them, are a last bit off in glibc).
TEST(Log2, RoundsToTheNearestDoubleAndIsExactAtPowersOfTwo) {
  struct {
    torvex_real64 Value, Log;
  } const Cases[] = {
      {0x1.e2e4aap+0, 0x1.d4c454ff56f36p-1},   {0x1.2d66c8p+7, 0x1.cf1321d62b51ep+2},
      {0x1.00539p+7, 0x1.c01e1e9e4cfd3p+2},    {0x1.29564ep+9, 0x1.26e91c2882926p+3},
      {3.0, 0x1.95c01a39fbd68p+0},             {10.0, 0x1.a934f0979a371p+1},
      {0.1, -0x1.a934f0979a371p+1},            {65535.0, 0x1.ffffd1d55a205p+3},
      {1e-310, -0x1.01730dabca5f6p+10},        {0x1.0000000000001p+0, 0x1.71547652b82fdp-52},
      {0x1.fffffffffffffp-1, -0x1.71547652b82fep-53},
      {1.0, 0.0},  {0.5, -1.0},  {0x1p1023, 1023.0},  {0x1p-1074, -1074.0},
  };
  for (auto const &C : Cases) EXPECT_EQ(Bits(Log2(C.Value)), Bits(C.Log)) << std::hexfloat << C.Value;
  torvex_real64 const Infinity = std::numeric_limits<torvex_real64>::infinity();
  EXPECT_EQ(Log2(0.0), -Infinity);
  EXPECT_EQ(Log2(-0.0), -Infinity);
  EXPECT_EQ(Log2(Infinity), Infinity);
  EXPECT_TRUE(std::isnan(Log2(-1.0)));
  EXPECT_TRUE(std::isnan(Log2(std::numeric_limits<torvex_real64>::quiet_NaN())));
}

// One digest of 300,000 results from small, large and whole-degree angles,
// one of 100,000 angles of directions and one of 100,000 logarithms: every
// build must print the same.
TEST(ReproducibleMath, EveryBuildComputesTheSameBits) {
  torvex_uint64 State = 88172645463325252ull, Digest = 14695981039346656037ull;
  auto Next = [&State] {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return (torvex_real64)(State >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 150000; ++i) {
    torvex_real64 const Unit = Next() * 2.0 - 1.0;
    torvex_real64 Sine, Cosine;
    if (i % 3 == 2)
      SineCosineDegrees((torvex_real64)(torvex_int64)(Unit * 360000.0) / 1000.0, &Sine, &Cosine);
    else
      SineCosine(i % 3 == 0 ? Unit * 10.0 : Unit * 1e5, &Sine, &Cosine);
    Digest = (Digest ^ Bits(Sine)) * 1099511628211ull;
    Digest = (Digest ^ Bits(Cosine)) * 1099511628211ull;
  }
  EXPECT_EQ(Digest, 0x913ce3a22cede270ull) << std::hex << "0x" << Digest;
  // Directions all round, near the axes and near the y axis. (No sqrt here:
  // MinGW-w64's library sqrt, which unoptimised test code calls, rounds
  // twice; the product's optimised code uses the processor's.)
  Digest = 14695981039346656037ull;
  for (int i = 0; i < 100000; ++i) {
    torvex_real64 const X = Next() * 2.0 - 1.0, Across = Next() * 2.0 - 1.0;
    torvex_real64 const Y = i % 3 == 0 ? Across : i % 3 == 1 ? Across * 1e-9 : (1.0 - X) * (1.0 + X);
    Digest = (Digest ^ Bits(ArcTangent2(Y, X))) * 1099511628211ull;
  }
  EXPECT_EQ(Digest, 0xa7b8ede5da1b3632ull) << std::hex << "0x" << Digest;
  // Ratios of counts, as texture encoding prices its bands, and tiny values.
  Digest = 14695981039346656037ull;
  for (int i = 0; i < 100000; ++i) {
    torvex_real64 const Ratio = (torvex_real32)(Next() * 65536.0 / (Next() * 65536.0 + 1.0));
    Digest = (Digest ^ Bits(Log2(i % 5 == 0 ? Ratio * 1e-300 : Ratio))) * 1099511628211ull;
  }
  EXPECT_EQ(Digest, 0xdbb4a8538a965f88ull) << std::hex << "0x" << Digest;
}

}  // namespace
