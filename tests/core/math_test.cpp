/*
 * Tests the scalar maths helpers: half-float conversion, rounding with saturation, 3-vector
 * operations, clearing a counted pointer, transforming a bounding box, 3x3 products and inverse,
 * quaternion conversions and products, and sign continuity of quaternion sequences. Half-float
 * inputs are given as bit patterns and rebuilt with FromBits, so exact values such as subnormals
 * and particular NaN payloads reach the function unchanged. Expected values are hand-computed
 * exact results wherever the tolerance is zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "math_test_support.h"
#include "torvex_math.h"

namespace {

// Copies the bits with memcpy instead of casting the pointer, which keeps the reinterpretation
// within defined behaviour.
torvex_real32 FromBits(torvex_uint32 Bits) {
  torvex_real32 Value;
  std::memcpy(&Value, &Bits, sizeof(Value));
  return Value;
}

TEST(Real32ToReal16, TableGivesTheHalfBits) {
  struct half_case {
    torvex_uint32 FloatBits;
    torvex_uint16 Half;
    char const *What;
  } const Cases[] = {
      {0x3F800000u, 0x3C00, "1.0"},
      {0xC0000000u, 0xC000, "-2.0"},
      {0x3DCCCCCDu, 0x2E66, "0.1 rounds down"},
      {0x477FE000u, 0x7BFF, "65504, the largest half"},
      {0x477FEF00u, 0x7BFF, "65519 stays finite"},
      {0x477FF000u, 0x7C00, "65520 carries into infinity"},
      {0x501502F9u, 0x7C00, "1e10 is too large"},
      {0x322BCC77u, 0x0000, "1e-8 becomes zero"},
      {0x80000000u, 0x8000, "-0 keeps its sign"},
      {0x00000001u, 0x0000, "a float subnormal becomes zero"},
      {0x33800000u, 0x0001, "2^-24, the smallest half subnormal"},
      {0x33000000u, 0x0001, "2^-25 is a tie and rounds up"},
      {0x387FC000u, 0x03FF, "the largest half subnormal"},
      {0x38800000u, 0x0400, "2^-14, the smallest half normal"},
      {0x3F801000u, 0x3C01, "1 + 2^-11 is a tie and rounds away from zero"},
      {0x7F800000u, 0x7C00, "infinity"},
      {0xFF800000u, 0xFC00, "-infinity"},
      {0x7FC00000u, 0x7E00, "quiet NaN keeps its top mantissa bits"},
      {0xFFC00000u, 0xFE00, "negative NaN"},
      {0x7F800001u, 0x7C01, "a NaN with only low mantissa bits stays a NaN"},
  };
  // Compares all 16 bits, so sign, exponent and payload must all match.
  for (half_case const &Case : Cases)
    EXPECT_EQ(Case.Half, Real32ToReal16(FromBits(Case.FloatBits))) << Case.What;
}

// Halves round away from zero, values outside the int32 range saturate, and NaN gives 0.
TEST(RoundReal32ToInt32, HalvesGoAwayFromZeroAndRangeSaturates) {
  torvex_real32 const Infinity = std::numeric_limits<torvex_real32>::infinity();
  struct round_case {
    torvex_real32 Value;
    torvex_int32 Rounded;
  } const Cases[] = {
      {2.5f, 3},
      {-2.5f, -3},
      {0.5f, 1},
      {-0.5f, -1},
      {1.4f, 1},
      {-1.4f, -1},
      {-0.0f, 0},
      {2147483520.0f, 2147483520},
      {2147483648.0f, INT32_MAX},
      {1e10f, INT32_MAX},
      {Infinity, INT32_MAX},
      {-2147483648.0f, INT32_MIN},
      {-1e10f, INT32_MIN},
      {-Infinity, INT32_MIN},
      {std::numeric_limits<torvex_real32>::quiet_NaN(), 0},
  };
  for (round_case const &Case : Cases) EXPECT_EQ(Case.Rounded, RoundReal32ToInt32(Case.Value)) << Case.Value;
}

TEST(VectorOperations, ResultsAndAliasing) {
  torvex_real32 A[3] = {1, 2, 3}, B[3] = {4, -5, 6}, R[3];
  // 4 - 10 + 18 = 12. The cross product is (2·6 - 3·(-5), 3·4 - 1·6, 1·(-5) - 2·4) = (27, 6, -13).
  EXPECT_EQ(12.0f, Dot3(A, B));
  Cross3(R, A, B);
  EXPECT_EQ(27.0f, R[0]);
  EXPECT_EQ(6.0f, R[1]);
  EXPECT_EQ(-13.0f, R[2]);
  Cross3(A, A, B);  // the result may alias an input
  ExpectNear3(R, A, 0.0f);

  torvex_real32 V[3] = {3, 0, 4};
  EXPECT_EQ(25.0f, VectorLengthSquared3(V));
  EXPECT_EQ(5.0f, VectorLength3(V));
  // Returns the original length and normalises V in place.
  EXPECT_EQ(5.0f, NormalizeOrZero3(V));
  EXPECT_FLOAT_EQ(0.6f, V[0]);
  EXPECT_FLOAT_EQ(0.8f, V[2]);
  torvex_real32 Tiny[3] = {1e-6f, 0, 0};
  EXPECT_EQ(0.0f, NormalizeOrZero3(Tiny)) << "lengths up to 1e-5 give zero";
  EXPECT_EQ(0.0f, Tiny[0]);

  torvex_real32 S[3] = {1, 1, 1};
  // S + 2B = (1 + 8, 1 - 10, ...) = (9, -9, ...). Subtracting B then gives 9 - 4 = 5.
  ScaleAdd3(S, 2.0f, B);
  EXPECT_EQ(9.0f, S[0]);
  EXPECT_EQ(-9.0f, S[1]);
  Subtract3(S, S, B);
  EXPECT_EQ(5.0f, S[0]);
  // Scaling by -1 and then negating cancel out, leaving 5.
  VectorScale3(S, -1.0f);
  Negate3(S);
  EXPECT_EQ(5.0f, S[0]);
}

TEST(ClearCountedPointer, ZeroesCountAndPointerAndAVector) {
  // Packing puts the pointer directly after the 4-byte count. On the float array, the test expects
  // exactly the first three floats to be cleared.
  struct {
    torvex_uint32 Count;
    void *Pointer;
  } __attribute__((packed)) Pair = {7, &Pair};
  ClearCountedPointer(&Pair);
  EXPECT_EQ(0u, Pair.Count);
  EXPECT_EQ(nullptr, Pair.Pointer);
  torvex_real32 Vector[4] = {1, 2, 3, 4};
  ClearCountedPointer(Vector);
  EXPECT_EQ(0.0f, Vector[0] + Vector[1] + Vector[2]);
  EXPECT_EQ(4.0f, Vector[3]) << "nothing beyond the pair";
}

TEST(TransformBoundingBox, BoundsOfTheMappedCorners) {
  // A quarter turn about z (x -> y, y -> -x), then an offset.
  torvex_real32 const M[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  torvex_real32 const Offset[3] = {10, 20, 30};
  torvex_real32 Min[3] = {1, 2, 3}, Max[3] = {4, 5, 6};
  // With column vectors, x' = -y and y' = x. So y in [2, 5] maps to x' in [-5, -2] + 10 = [5, 8],
  // and x in [1, 4] maps to y' in [21, 24].
  TransformBoundingBox(Offset, M, Min, Max);
  torvex_real32 const ExpectedMin[3] = {5, 21, 33}, ExpectedMax[3] = {8, 24, 36};
  ExpectNear3(ExpectedMin, Min, 0.0f);
  ExpectNear3(ExpectedMax, Max, 0.0f);
}

TEST(Matrix3x3, ProductsInverseAndWeightedSum) {
  torvex_real32 const A[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  torvex_real32 const B[9] = {1, 2, 0, 0, 1, 5, 3, 0, 1};
  torvex_real32 R[9];
  MultiplyMatrix3x3(R, A, B);
  torvex_real32 const AB[9] = {5, 4, 1, 1, 5, 15, 12, 1, 9};
  ExpectNear9(AB, R, 0.0f);
  // Forms A^T B: row 0 is 2(1, 2, 0) + 1(0, 1, 5) = (2, 5, 5).
  MultiplyTransposedMatrix3x3(R, A, B);
  torvex_real32 const AtB[9] = {2, 5, 5, 3, 3, 16, 13, 2, 4};
  ExpectNear9(AtB, R, 0.0f);
  // 2A - B: 2·2 - 1 = 3 and 2·0 - 2 = -2.
  WeightedSumMatrix3x3(R, 2.0f, A, -1.0f, B);
  EXPECT_EQ(3.0f, R[0]);
  EXPECT_EQ(-2.0f, R[1]);

  torvex_real32 Inverse[9], Identity[9], Product[9];
  // 2(3·4 - 0·1) - 0 + 1(1·1 - 3·0) = 24 + 1 = 25.
  EXPECT_EQ(25.0f, MatrixDeterminant3x3(A));
  ASSERT_TRUE(InvertMatrix3x3(Inverse, A));
  MultiplyMatrix3x3(Product, A, Inverse);
  MakeIdentity3x3(Identity);
  ExpectNear9(Identity, Product, 1e-6f);

  // Row 1 is twice row 0, so the determinant is zero.
  torvex_real32 const Singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  torvex_real32 Untouched[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(InvertMatrix3x3(Untouched, Singular));
  EXPECT_EQ(9.0f, Untouched[0]) << "R is left untouched";
}

TEST(QuaternionToMatrix3x3, QuarterTurnAboutZMapsXToY) {
  torvex_real32 const Q[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
  torvex_real32 V[3] = {1, 0, 0};
  RotateVectorByQuaternion(V, Q);
  torvex_real32 const Expected[3] = {0, 1, 0};
  ExpectNear3(Expected, V, 1e-6f);
}

TEST(MatrixToQuaternion, RoundTripGivesTheQuaternionUpToSign) {
  torvex_real32 const H = std::sqrt(0.5f);
  struct round_trip_case {
    torvex_real32 Q[4];
    char const *What;
  } Cases[] = {
      {{0, 0, 0, 1}, "identity"},
      {{H, 0, 0, H}, "90 degrees about x"},
      {{0, H, 0, H}, "90 degrees about y"},
      {{0, 0, H, -H}, "270 degrees about z"},
      {{1, 0, 0, 0}, "180 degrees about x"},
      {{0, 1, 0, 0}, "180 degrees about y"},
      {{0, 0, 1, 0}, "180 degrees about z"},
      {{H, H, 0, 0}, "180 degrees about x+y"},
      {{0.5f, -0.5f, 0.5f, 0.5f}, "120 degrees about a diagonal"},
      {{0.1f, 0.7f, -0.3f, 0.2f}, "a general rotation"},
  };
  for (round_trip_case &Case : Cases) {
    // The general case is not of unit length, so every case is normalised before the conversion.
    torvex_real32 Length = std::sqrt(Case.Q[0] * Case.Q[0] + Case.Q[1] * Case.Q[1] + Case.Q[2] * Case.Q[2] +
                                     Case.Q[3] * Case.Q[3]);
    for (torvex_real32 &Element : Case.Q) Element /= Length;
    torvex_real32 M[9], Back[4];
    QuaternionToMatrix3x3(M, Case.Q);
    MatrixToQuaternion(Back, M);
    // q and -q give the same rotation, so Back is compared up to sign. The w = 0 half-turn cases
    // force the conversion away from recovering w first.
    ExpectSameRotation(Case.Q, Back, 1e-6f, Case.What);
  }
  test_random Random(4);
  for (int Index = 0; Index < 1000; ++Index) {
    torvex_real32 Q[4], M[9], Back[4];
    Random.UnitQuaternion(Q);
    QuaternionToMatrix3x3(M, Q);
    MatrixToQuaternion(Back, M);
    ExpectSameRotation(Q, Back, 2e-6f, "random");
  }
}

TEST(MultiplyQuaternions, ProductRotatesLikeTheMatrixProduct) {
  test_random Random(5);
  for (int Index = 0; Index < 200; ++Index) {
    torvex_real32 A[4], B[4], AB[4], MA[9], MB[9], MAB[9], Product[9];
    Random.UnitQuaternion(A);
    Random.UnitQuaternion(B);
    MultiplyQuaternions(AB, A, B);
    QuaternionToMatrix3x3(MA, A);
    QuaternionToMatrix3x3(MB, B);
    QuaternionToMatrix3x3(MAB, AB);
    MultiplyMatrix3x3(Product, MA, MB);
    ExpectNear9(Product, MAB, 1e-5f);
  }
  torvex_real32 const I[4] = {1, 0, 0, 0}, J[4] = {0, 1, 0, 0};
  torvex_real32 K[4];
  // In Hamilton's convention i j = k.
  MultiplyQuaternions(K, I, J);
  torvex_real32 const Expected[4] = {0, 0, 1, 0};
  ExpectNear4(Expected, K, 0.0f);
}

TEST(EnsureQuaternionContinuity, FlipsAgainstTheAdjustedPrevious) {
  // The first element keeps w = -1. Element 1 is flipped against it. Element 2 is flipped only
  // because it is compared with the flipped element 1, not the original. Element 3 has a dot
  // product of 0.99 with its neighbour, so it stays as it is. Element 4 flips against element 3.
  torvex_real32 Q[5][4] = {{0, 0, 0, -1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.1f, 0, 0, -0.99f}, {0, 0, 0, 1}};
  EnsureQuaternionContinuity(5, Q[0]);
  torvex_real32 const W[5] = {-1, -1, -1, -0.99f, -1};
  for (int Index = 0; Index < 5; ++Index) EXPECT_EQ(W[Index], Q[Index][3]) << Index;
  EXPECT_EQ(0.1f, Q[3][0]);
  // A zero count with a null pointer is accepted.
  EnsureQuaternionContinuity(0, nullptr);
}

}  // namespace
