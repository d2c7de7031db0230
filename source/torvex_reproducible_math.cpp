#include "torvex_reproducible_math.h"

#include <cmath>
#include <limits>

namespace {

// A double-double: Hi + Lo, |Lo| at most half an ulp of Hi.
struct double_double {
  torvex_real64 Hi, Lo;
};

constexpr double_double QuickTwoSum(torvex_real64 A, torvex_real64 B) {
  torvex_real64 const Sum = A + B;
  return {Sum, B - (Sum - A)};
}

constexpr double_double TwoSum(torvex_real64 A, torvex_real64 B) {
  torvex_real64 const Sum = A + B;
  torvex_real64 const BPart = Sum - A;
  return {Sum, (A - (Sum - BPart)) + (B - BPart)};
}

// Veltkamp's split: Hi holds the upper 26 bits, so products of halves are exact.
constexpr double_double Split(torvex_real64 A) {
  torvex_real64 const Scaled = 134217729.0 * A;  // 2^27 + 1
  torvex_real64 const Hi = Scaled - (Scaled - A);
  return {Hi, A - Hi};
}

// Dekker's exact product, without a fused multiply-add (no build may use one).
constexpr double_double TwoProduct(torvex_real64 A, torvex_real64 B) {
  torvex_real64 const Product = A * B;
  double_double const SA = Split(A), SB = Split(B);
  torvex_real64 const Error = ((SA.Hi * SB.Hi - Product) + SA.Hi * SB.Lo + SA.Lo * SB.Hi) + SA.Lo * SB.Lo;
  return {Product, Error};
}

constexpr double_double Add(double_double A, double_double B) {
  double_double const Sum = TwoSum(A.Hi, B.Hi);
  return QuickTwoSum(Sum.Hi, Sum.Lo + (A.Lo + B.Lo));
}

constexpr double_double Multiply(double_double A, double_double B) {
  double_double const Product = TwoProduct(A.Hi, B.Hi);
  return QuickTwoSum(Product.Hi, Product.Lo + (A.Hi * B.Lo + A.Lo * B.Hi));
}

constexpr double_double Divide(double_double A, torvex_real64 Divisor) {
  torvex_real64 const First = A.Hi / Divisor;
  double_double const Back = TwoProduct(First, Divisor);
  torvex_real64 const Rest = ((A.Hi - Back.Hi) - Back.Lo) + A.Lo;
  return QuickTwoSum(First, Rest / Divisor);
}

constexpr double_double Negate(double_double A) { return {-A.Hi, -A.Lo}; }

constexpr double_double DivideByDoubleDouble(double_double A, double_double Divisor) {
  torvex_real64 const First = A.Hi / Divisor.Hi;
  double_double const Rest = Add(A, Negate(Multiply({First, 0.0}, Divisor)));
  return QuickTwoSum(First, (Rest.Hi + Rest.Lo) / Divisor.Hi);
}

// pi/2 in four parts; the first three have at most 33 significant bits, so
// their products with a quadrant count below 2^20 are exact.
torvex_real64 const HalfPi1 = 0x1.921fb544p+0;
torvex_real64 const HalfPi2 = 0x1.0b4611a6p-34;
torvex_real64 const HalfPi3 = 0x1.3198a2ep-69;
torvex_real64 const HalfPi4 = 0x1.b839a252049c1p-104;
torvex_real64 const TwoOverPi = 0x1.45f306dc9c883p-1;
torvex_real64 const LargestExactQuadrants = 1048576.0;  // 2^20

// Taylor series on |R| <= pi/4 (plus a rounding): each term is the one
// before times -R^2 / (k (k + 1)). The terms down to the ninth power are
// summed in double-double; the eleven after them, below 2^-21 of the sum,
// in double, where their rounding stays below 2^-74 of it; the next one is
// below 2^-110 of the sum. Multiplying by the reciprocals keeps divisions out
// of every call; the reciprocals are made when the program is compiled.
int const DoubleDoubleTerms = 4, DoubleTerms = 11;
constexpr double_double Reciprocal(torvex_real64 Value) { return Divide({1.0, 0.0}, Value); }
constexpr double_double SineSteps[DoubleDoubleTerms] = {Reciprocal(2 * 3), Reciprocal(4 * 5), Reciprocal(6 * 7),
                                                    Reciprocal(8 * 9)};
constexpr double_double CosineSteps[DoubleDoubleTerms] = {Reciprocal(1 * 2), Reciprocal(3 * 4), Reciprocal(5 * 6),
                                                      Reciprocal(7 * 8)};
constexpr torvex_real64 SineTailSteps[DoubleTerms] = {
    1.0 / (10 * 11), 1.0 / (12 * 13), 1.0 / (14 * 15), 1.0 / (16 * 17), 1.0 / (18 * 19), 1.0 / (20 * 21),
    1.0 / (22 * 23), 1.0 / (24 * 25), 1.0 / (26 * 27), 1.0 / (28 * 29), 1.0 / (30 * 31)};
constexpr torvex_real64 CosineTailSteps[DoubleTerms] = {
    1.0 / (9 * 10),  1.0 / (11 * 12), 1.0 / (13 * 14), 1.0 / (15 * 16), 1.0 / (17 * 18), 1.0 / (19 * 20),
    1.0 / (21 * 22), 1.0 / (23 * 24), 1.0 / (25 * 26), 1.0 / (27 * 28), 1.0 / (29 * 30)};

double_double SumSeries(double_double First, double_double RSquared, double_double const *Steps,
                        torvex_real64 const *TailSteps) {
  double_double Term = First, Sum = First;
  for (int n = 0; n < DoubleDoubleTerms; ++n) {
    Term = Negate(Multiply(Multiply(Term, RSquared), Steps[n]));
    Sum = Add(Sum, Term);
  }
  torvex_real64 SmallTerm = Term.Hi, Tail = 0.0;
  for (int n = 0; n < DoubleTerms; ++n) {
    SmallTerm = -SmallTerm * RSquared.Hi * TailSteps[n];
    Tail += SmallTerm;
  }
  return Add(Sum, {Tail, 0.0});
}

// Sine and cosine by quadrant (0..3) from those of the reduced angle.
void PlaceInQuadrant(int Quadrant, double_double S, double_double C, double_double *Sine, double_double *Cosine) {
  switch (Quadrant) {
    case 0: *Sine = S, *Cosine = C; break;
    case 1: *Sine = C, *Cosine = Negate(S); break;
    case 2: *Sine = Negate(S), *Cosine = Negate(C); break;
    default: *Sine = Negate(C), *Cosine = S; break;
  }
}

// The sine and cosine of Radians as double-doubles; Radians finite.
void SineCosineParts(torvex_real64 Radians, double_double *Sine, double_double *Cosine) {
  // Angles past 2^20 quarter turns are first brought within a turn as
  // doubles: fewer correct bits, but still the same in every build.
  torvex_real64 const Turn = 4.0 * (HalfPi1 + HalfPi2);
  if (std::fabs(Radians) * TwoOverPi >= LargestExactQuadrants) Radians = std::fmod(Radians, Turn);
  torvex_real64 const Quadrants = std::nearbyint(Radians * TwoOverPi);
  // Radians - Quadrants x HalfPi1 is exact: both lie within a factor of 2.
  double_double R = TwoSum(Radians - Quadrants * HalfPi1, -Quadrants * HalfPi2);
  R = Add(R, {-Quadrants * HalfPi3, 0.0});
  R = Add(R, Negate(TwoProduct(Quadrants, HalfPi4)));
  double_double const RSquared = Multiply(R, R);
  double_double const S = SumSeries(R, RSquared, SineSteps, SineTailSteps);
  double_double const C = SumSeries({1.0, 0.0}, RSquared, CosineSteps, CosineTailSteps);
  PlaceInQuadrant((int)((torvex_int64)Quadrants & 3), S, C, Sine, Cosine);
}
}  // namespace

void SineCosine(torvex_real64 Radians, torvex_real64 *Sine, torvex_real64 *Cosine) {
  if (!std::isfinite(Radians)) {
    *Sine = *Cosine = Radians - Radians;  // NaN
    return;
  }
  double_double S, C;
  SineCosineParts(Radians, &S, &C);
  *Sine = S.Hi + S.Lo;
  *Cosine = C.Hi + C.Lo;
}

torvex_real64 ArcTangent2(torvex_real64 Y, torvex_real64 X) {
  if (std::isnan(Y) || std::isnan(X)) return Y + X;
  if (std::isinf(Y) || std::isinf(X)) {
    // The direction alone counts: an infinite side is 1, a finite one 0.
    Y = std::isinf(Y) ? std::copysign(1.0, Y) : std::copysign(0.0, Y);
    X = std::isinf(X) ? std::copysign(1.0, X) : std::copysign(0.0, X);
  }
  torvex_real64 const Largest = std::fmax(std::fabs(X), std::fabs(Y));
  if (Largest == 0.0) return std::atan2(Y, X);  // signed zeros and +-pi, as every C library gives them
  // Scaled by a power of two (exact) so the products below cannot overflow.
  int const Exponent = std::ilogb(Largest);
  X = std::ldexp(X, -Exponent);
  Y = std::ldexp(Y, -Exponent);
  // One Newton step from the C library's answer, a last bit or two from
  // the angle: the correction, the angle by which (X, Y) still turns from
  // the guess, is found in double-double, so the guesses of both libraries
  // lead to the same double but where the angle lies within 2^-100 of
  // halfway between two doubles.
  torvex_real64 const Guess = std::atan2(Y, X);
  double_double S, C;
  SineCosineParts(Guess, &S, &C);
  double_double const Across = Add(Multiply({Y, 0.0}, C), Negate(Multiply({X, 0.0}, S)));
  double_double const Along = Add(Multiply({X, 0.0}, C), Multiply({Y, 0.0}, S));
  return Guess + (Across.Hi + Across.Lo) / Along.Hi;
}

void SineCosineDegrees(torvex_real64 Degrees, torvex_real64 *Sine, torvex_real64 *Cosine) {
  if (std::isfinite(Degrees) && std::fmod(Degrees, 90.0) == 0.0) {
    // fmod is exact, so a quarter turn is recognised whatever the build.
    int const Quadrant = (int)(((torvex_int64)(std::fmod(Degrees, 360.0) / 90.0) % 4 + 4) % 4);
    double_double S, C;
    PlaceInQuadrant(Quadrant, {0.0, 0.0}, {1.0, 0.0}, &S, &C);
    // Zeros are positive, but the sine of -0 degrees, as the C library's.
    *Sine = Degrees == 0.0 ? Degrees : S.Hi + 0.0;
    *Cosine = C.Hi + 0.0;
    return;
  }
  SineCosine(Degrees * (3.14159265358979323846 / 180.0), Sine, Cosine);
}

torvex_real64 Log2(torvex_real64 Value) {
  if (!(Value > 0.0) || std::isinf(Value)) {
    if (Value == 0.0) return -std::numeric_limits<torvex_real64>::infinity();
    return Value > 0.0 ? Value : std::numeric_limits<torvex_real64>::quiet_NaN();
  }
  // Value = M 2^E with M in [sqrt(1/2), sqrt(2)); frexp and its scaling are
  // exact. log2(M) = 2 / ln 2 atanh(T), T = (M - 1) / (M + 1), |T| < 0.172.
  int Exponent = 0;
  torvex_real64 M = std::frexp(Value, &Exponent);
  if (M < 0x1.6a09e667f3bcdp-1) {
    M *= 2.0;
    --Exponent;
  }
  if (M == 1.0) return (torvex_real64)Exponent;
  double_double const T = DivideByDoubleDouble({M - 1.0, 0.0}, TwoSum(M, 1.0));  // M - 1 is exact
  double_double const TSquared = Multiply(T, T);
  // T + T^3/3 + T^5/5 in double-double; the terms after them lie below
  // 2^-17 of the sum and are summed in double, the last below 2^-110.
  double_double Power = Multiply(T, TSquared);
  double_double Sum = Add(T, Multiply(Power, Reciprocal(3)));
  Power = Multiply(Power, TSquared);
  Sum = Add(Sum, Multiply(Power, Reciprocal(5)));
  torvex_real64 SmallPower = Power.Hi, Tail = 0.0;
  for (int Odd = 7; Odd <= 43; Odd += 2) {
    SmallPower *= TSquared.Hi;
    Tail += SmallPower / Odd;
  }
  Sum = Add(Sum, {Tail, 0.0});
  double_double const TwoOverLn2 = {0x1.71547652b82fep+1, 0x1.777d0ffda0d24p-55};
  double_double const Result = Add({(torvex_real64)Exponent, 0.0}, Multiply(Sum, TwoOverLn2));
  return Result.Hi + Result.Lo;
}
