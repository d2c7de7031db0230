#include "torvex_reproducible_math.h"

#include <cmath>
#include <cstring>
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
// pi/2 and pi/180 rounded to double-doubles.
double_double const HalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
double_double const PiOver180 = {0x1.1df46a2529d39p-6, 0x1.5c1d8becdd291p-62};

// The bits of 2/pi after its binary point, 32 to a word, the first word
// holding those of 2^-1 to 2^-32 (made with 1,400-bit arithmetic). An angle
// M 2^E (M a 53-bit integer) needs the words from the one holding 2^(1-E)
// on, WindowWords of them: the words before add whole multiples of four
// quarter turns, the bits after less than 2^-200 of a quarter turn.
int const WindowWords = 8;
torvex_uint32 const TwoOverPiBits[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB};
int const LargestExponent = 2046 - 1075;  // of M 2^E at the largest double
constexpr int FirstWindowWord(int Exponent) { return Exponent >= 34 ? (Exponent - 34) / 32 + 1 : 0; }
static_assert(sizeof(TwoOverPiBits) / sizeof(TwoOverPiBits[0]) == FirstWindowWord(LargestExponent) + WindowWords,
              "the largest double needs the last word and no more");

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

// The sine and cosine of Quadrant quarter turns plus R, |R| <= pi/4 (plus a
// rounding).
void EvaluateReducedSineCosine(torvex_int64 Quadrant, double_double R, double_double *Sine, double_double *Cosine) {
  double_double const RSquared = Multiply(R, R);
  double_double const S = SumSeries(R, RSquared, SineSteps, SineTailSteps);
  double_double const C = SumSeries({1.0, 0.0}, RSquared, CosineSteps, CosineTailSteps);
  PlaceInQuadrant((int)(Quadrant & 3), S, C, Sine, Cosine);
}

// Radians less the nearest whole number of quarter turns, which goes to
// Quadrant, for angles below 2^20 quarter turns: the products with the
// first three parts of pi/2 are exact, and Radians - Quadrants x HalfPi1 is
// exact as both lie within a factor of 2.
double_double ReduceByFewQuarterTurns(torvex_real64 Radians, torvex_int64 *Quadrant) {
  torvex_real64 const Quadrants = std::nearbyint(Radians * TwoOverPi);
  double_double R = TwoSum(Radians - Quadrants * HalfPi1, -Quadrants * HalfPi2);
  R = Add(R, {-Quadrants * HalfPi3, 0.0});
  R = Add(R, Negate(TwoProduct(Quadrants, HalfPi4)));
  *Quadrant = (torvex_int64)Quadrants;
  return R;
}

// Multiword integers, 32 bits a limb, the least significant limb first.
int const ProductLimbs = WindowWords + 2;  // a 53-bit integer times the window

void AddToLimbs(torvex_uint32 *Limbs, int At, torvex_uint64 Value) {
  // Value + a limb stays below 2^64: Value is at most (2^32 - 1)^2.
  for (; Value != 0 && At < ProductLimbs; ++At) {
    Value += Limbs[At];
    Limbs[At] = (torvex_uint32)Value;
    Value >>= 32;
  }
}

bool BitOfLimbs(torvex_uint32 const *Limbs, int Bit) { return (Limbs[Bit / 32] >> (Bit % 32) & 1) != 0; }

void ClearBitsFrom(torvex_uint32 *Limbs, int Bit) {
  Limbs[Bit / 32] &= (torvex_uint32)((1ull << (Bit % 32)) - 1);
  for (int Limb = Bit / 32 + 1; Limb < ProductLimbs; ++Limb) Limbs[Limb] = 0;
}

void NegateLimbs(torvex_uint32 *Limbs) {
  torvex_uint64 Carry = 1;
  for (int Limb = 0; Limb < ProductLimbs; ++Limb) {
    Carry += (torvex_uint32)~Limbs[Limb];
    Limbs[Limb] = (torvex_uint32)Carry;
    Carry >>= 32;
  }
}

// Limbs x 2^-Point rounded to a double-double: the five limbs from the
// first one not zero (at least 129 bits) summed largest first, each limb
// and its scaling exact.
double_double ConvertLimbs(torvex_uint32 const *Limbs, int Point) {
  int Top = ProductLimbs - 1;
  while (Top >= 0 && Limbs[Top] == 0) --Top;
  double_double Sum = {0.0, 0.0};
  for (int Limb = Top; Limb >= 0 && Limb > Top - 5; --Limb)
    Sum = Add(Sum, {std::ldexp((torvex_real64)Limbs[Limb], 32 * Limb - Point), 0.0});
  return Sum;
}

// Radians less the nearest whole number of quarter turns, which goes to
// Quadrant (modulo 4), for any finite angle: Radians = M 2^E exactly, and
// M 2^E 2/pi is taken modulo 4 in integers from the bits of 2/pi that
// reach below 2^2. The nearest double comes within about 2^-61 of a whole
// number of quarter turns, so the 200 bits of the fraction leave over 130
// good bits of the smallest reduced angle.
double_double ReduceByManyQuarterTurns(torvex_real64 Radians, torvex_int64 *Quadrant) {
  torvex_uint64 Bits;
  std::memcpy(&Bits, &Radians, sizeof(Bits));
  torvex_uint64 const Mantissa = (Bits & 0xFFFFFFFFFFFFFull) | 0x10000000000000ull;
  int const Exponent = (int)(Bits >> 52 & 0x7FF) - 1075;  // the angle is normal: at least 2^20
  int const First = FirstWindowWord(Exponent);
  // Word First + t times M 2^E weighs 2^(E - 32 (First + t + 1)); in the
  // product it stands at limb WindowWords - 1 - t, so the product's bits
  // below Point are the fraction of a quarter turn.
  torvex_uint32 Product[ProductLimbs] = {};
  for (int t = 0; t < WindowWords; ++t) {
    torvex_uint64 const Word = TwoOverPiBits[First + t];
    AddToLimbs(Product, WindowWords - 1 - t, Word * (Mantissa & 0xFFFFFFFFu));
    AddToLimbs(Product, WindowWords - t, Word * (Mantissa >> 32));
  }
  int const Point = 32 * WindowWords - (Exponent - 32 * First);
  bool const PastHalf = BitOfLimbs(Product, Point - 1);
  torvex_int64 Quarters = (BitOfLimbs(Product, Point) ? 1 : 0) + (BitOfLimbs(Product, Point + 1) ? 2 : 0);
  ClearBitsFrom(Product, Point);
  if (PastHalf) {  // the nearest whole quarter turn is the next: the fraction less one
    ++Quarters;
    NegateLimbs(Product);
    ClearBitsFrom(Product, Point);
  }
  double_double R = Multiply(ConvertLimbs(Product, Point), HalfPi);
  if (PastHalf) R = Negate(R);
  if (Radians < 0.0) {
    Quarters = -Quarters;
    R = Negate(R);
  }
  *Quadrant = Quarters;
  return R;
}

// The sine and cosine of Radians as double-doubles; Radians finite.
void SineCosineParts(torvex_real64 Radians, double_double *Sine, double_double *Cosine) {
  torvex_int64 Quadrant = 0;
  double_double const R = std::fabs(Radians) * TwoOverPi < LargestExactQuadrants
                              ? ReduceByFewQuarterTurns(Radians, &Quadrant)
                              : ReduceByManyQuarterTurns(Radians, &Quadrant);
  EvaluateReducedSineCosine(Quadrant, R, Sine, Cosine);
}
}  // namespace

void SineCosine(torvex_real64 Radians, torvex_real64 *Sine, torvex_real64 *Cosine) {
  if (!std::isfinite(Radians)) {
    *Sine = *Cosine = Radians - Radians;  // NaN
    return;
  }
  if (Radians == 0.0) {  // the sine of -0 is -0
    *Sine = Radians;
    *Cosine = 1.0;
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
  torvex_real64 const Radians = Degrees * (3.14159265358979323846 / 180.0);
  if (!std::isfinite(Degrees) || std::fabs(Radians) * TwoOverPi < LargestExactQuadrants) {
    SineCosine(Radians, Sine, Cosine);
    return;
  }
  // Whole turns come off exactly (fmod is exact), then whole quarter turns
  // (exact as well: the rest is a multiple of the turn's last bit and no
  // larger than the turn); the rest of at most 45 degrees is turned into
  // radians in double-double.
  torvex_real64 const Turn = std::fmod(Degrees, 360.0);
  torvex_real64 const Quadrants = std::nearbyint(Turn / 90.0);
  double_double S, C;
  EvaluateReducedSineCosine((torvex_int64)Quadrants, Multiply({Turn - Quadrants * 90.0, 0.0}, PiOver180), &S, &C);
  *Sine = S.Hi + S.Lo;
  *Cosine = C.Hi + C.Lo;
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
