/*
 * Tests the affine and general 4x4 matrix product kernels and the affine inverse. Scalar and SIMD
 * kernels are compared bit for bit with memcmp on seeded random matrices from RandomAffine, so any
 * failure can be reproduced. Other tests check that the first call through an entry routine
 * installs the SIMD kernels in the dispatch slots, that a product composes point transforms in
 * row-vector order, and that the output may alias either input. The slot test must run before any
 * other call through the entry routines, because it reads the slots' initial state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "math_test_support.h"
#include "torvex_math_affine.h"
#include "torvex_math_affine_kernels.h"

namespace {

// A random affine 4x4: last column (0, 0, 0, 1). Every tenth element is made
// zero so that negative zeros arise in the products.
void RandomAffine(test_random &Random, torvex_real32 *M) {
  // Matrices are row-major for row vectors: elements 12 to 14 hold the translation and elements 3,
  // 7 and 11 the last column, which is how TransformPoint reads them.
  for (int Index = 0; Index < 16; ++Index) {
    M[Index] = Random.Real(-100.0f, 100.0f);
    // Roughly one element in ten is zeroed. A zero times a negative gives -0, and memcmp tells -0
    // from +0, so the bit-for-bit checks also catch sign differences.
    if (Random.Next() % 10 == 0) M[Index] = 0.0f;
  }
  // Forces the affine shape that the affine kernels assume.
  M[3] = M[7] = M[11] = 0.0f;
  M[15] = 1.0f;
}

// Row vector times matrix: Out = (v, 1) M, first three components.
void TransformPoint(torvex_real32 *Out, torvex_real32 const *V, torvex_real32 const *M) {
  // For example, V = (1, 2, 3) with an identity linear part and translation (5, 6, 7) gives (6, 8,
  // 10).
  for (int Column = 0; Column < 3; ++Column)
    Out[Column] = V[0] * M[Column] + V[1] * M[4 + Column] + V[2] * M[8 + Column] + M[12 + Column];
}

// Declared first: the first call through any slot installs the SSE2 kernels.
TEST(MatrixProductSlots, FirstCallInstallsTheSimdKernelsInAllSlots) {
  // Before any call the slots hold something other than the SIMD kernels, so the equalities after
  // the call show that the call installed them.
  EXPECT_NE(&MultiplyAffine4x4Simd, MultiplyAffine4x4Slot.load());
  EXPECT_NE(&Multiply4x4Simd, Multiply4x4Slot.load());
  torvex_real32 const A[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  torvex_real32 Out[12];
  // A is a pure translation by (5, 6, 7), so A A translates by (10, 12, 14). The 3x4 form is
  // transposed, so those values end rows 0, 1 and 2 of Expected.
  MultiplyAffine4x4To3x4(Out, A, A);
  EXPECT_EQ(&MultiplyAffine4x4Simd, MultiplyAffine4x4Slot.load());
  EXPECT_EQ(&MultiplyAffine4x4To3x4Simd, MultiplyAffine4x4To3x4Slot.load());
  EXPECT_EQ(&Multiply4x4Simd, Multiply4x4Slot.load());
  torvex_real32 const Expected[12] = {1, 0, 0, 10, 0, 1, 0, 12, 0, 0, 1, 14};
  EXPECT_EQ(0, std::memcmp(Expected, Out, sizeof(Out))) << "the entry routine also performs the call";
}

TEST(MatrixProductKernels, SimdMatchesScalarBitForBitOnRandomProducts) {
  test_random Random(100);
  int Mismatches = 0;
  // Stops after ten mismatches, so a broken kernel does not flood the output with 100000 failures.
  for (int Trial = 0; Trial < 100000 && Mismatches < 10; ++Trial) {
    torvex_real32 A[16], B[16], Scalar[16], Simd[16];
    RandomAffine(Random, A);
    RandomAffine(Random, B);
    MultiplyAffine4x4Scalar(Scalar, A, B);
    MultiplyAffine4x4Simd(Simd, A, B);
    if (std::memcmp(Scalar, Simd, sizeof(Scalar)) != 0) ++Mismatches, ADD_FAILURE() << "affine, trial " << Trial;
    MultiplyAffine4x4To3x4Scalar(Scalar, A, B);
    MultiplyAffine4x4To3x4Simd(Simd, A, B);
    // The 3x4 form writes only 12 elements, so only those are compared.
    if (std::memcmp(Scalar, Simd, 12 * sizeof(torvex_real32)) != 0)
      ++Mismatches, ADD_FAILURE() << "3x4, trial " << Trial;
    // The full product on matrices without the affine last column.
    A[3] = Random.Real(-2.0f, 2.0f);
    B[11] = Random.Real(-2.0f, 2.0f);
    A[15] = Random.Real(-2.0f, 2.0f);
    Multiply4x4Scalar(Scalar, A, B);
    Multiply4x4Simd(Simd, A, B);
    if (std::memcmp(Scalar, Simd, sizeof(Scalar)) != 0) ++Mismatches, ADD_FAILURE() << "4x4, trial " << Trial;
  }
  EXPECT_EQ(0, Mismatches);
}

TEST(MatrixProductKernels, AffineKernelsWriteTheLastColumnWhateverTheInputsHold) {
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  // NaN sits in the last column of both inputs. The affine kernels must ignore that column and
  // still write (0, 0, 0, 1).
  torvex_real32 const A[16] = {-1, 2, 0, NaN, 0, -3, 1, 7, 2, 0, -1, -0.0f, 4, 5, 6, 9};
  torvex_real32 const B[16] = {2, 0, 1, NaN, 0, 1, 0, 3, -1, 0, 2, 0, 1, 1, 1, 5};
  torvex_real32 Scalar[16], Simd[16];
  MultiplyAffine4x4Scalar(Scalar, A, B);
  MultiplyAffine4x4Simd(Simd, A, B);
  EXPECT_EQ(0, std::memcmp(Scalar, Simd, sizeof(Scalar)));
  for (int Row = 0; Row < 4; ++Row) EXPECT_EQ(Row == 3 ? 1.0f : 0.0f, Simd[Row * 4 + 3]) << Row;
  // Row 0: -1 B0 + 2 B1 + 0 B2.
  torvex_real32 const Row0[3] = {-2, 2, -1};
  ExpectNear3(Row0, Simd, 0.0f);
}

TEST(MultiplyAffine4x4, ProductAppliesAThenBToRowVectors) {
  test_random Random(7);
  for (int Trial = 0; Trial < 100; ++Trial) {
    torvex_real32 A[16], B[16], AB[16], ThreeByFour[12];
    RandomAffine(Random, A);
    RandomAffine(Random, B);
    MultiplyAffine4x4(AB, A, B);
    MultiplyAffine4x4To3x4(ThreeByFour, A, B);
    torvex_real32 const V[3] = {Random.Real(-1, 1), Random.Real(-1, 1), Random.Real(-1, 1)};
    torvex_real32 Step[3], Twice[3], Once[3];
    TransformPoint(Step, V, A);
    TransformPoint(Twice, Step, B);
    TransformPoint(Once, V, AB);
    // Entries reach 100 and two products add up rounding error, so the match is only to within
    // 0.05.
    ExpectNear3(Twice, Once, 0.05f);
    // The 3x4 result is transposed: its row i holds column i of the 4x4 product.
    for (int Row = 0; Row < 3; ++Row)
      for (int Column = 0; Column < 4; ++Column)
        EXPECT_EQ(AB[Column * 4 + Row], ThreeByFour[Row * 4 + Column]) << "row i of 3x4 is column i of 4x4";
  }
}

TEST(MultiplyAffine4x4, OutMayAliasEitherInput) {
  test_random Random(8);
  torvex_real32 A[16], B[16], Expected[16], Aliased[16];
  RandomAffine(Random, A);
  RandomAffine(Random, B);
  // All four kernels share the matrix_product_function signature, so one loop covers every kernel.
  matrix_product_function *const Kernels[] = {MultiplyAffine4x4Scalar, MultiplyAffine4x4Simd, Multiply4x4Scalar,
                                              Multiply4x4Simd};
  for (matrix_product_function *Kernel : Kernels) {
    Kernel(Expected, A, B);
    std::memcpy(Aliased, A, sizeof(A));
    // With Out == A, the kernel must finish reading A before it overwrites it.
    Kernel(Aliased, Aliased, B);
    EXPECT_EQ(0, std::memcmp(Expected, Aliased, sizeof(Expected))) << "Out == A";
    std::memcpy(Aliased, B, sizeof(B));
    Kernel(Aliased, A, Aliased);
    EXPECT_EQ(0, std::memcmp(Expected, Aliased, sizeof(Expected))) << "Out == B";
  }
}

TEST(InvertAffine4x4, InverseTimesMatrixIsIdentity) {
  test_random Random(9);
  torvex_real32 const Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int Trial = 0; Trial < 100; ++Trial) {
    torvex_real32 M[16], Inverse[16], Product[16];
    RandomAffine(Random, M);
    // Adding 300 to diagonal elements 0, 5 and 10 makes the linear part diagonally dominant, so
    // the inverse stays accurate enough for the 1e-4 check.
    for (int Row = 0; Row < 3; ++Row) M[Row * 5] += 300.0f;  // keep it well conditioned
    ASSERT_TRUE(InvertAffine4x4(Inverse, M));
    MultiplyAffine4x4(Product, M, Inverse);
    for (int Index = 0; Index < 16; ++Index) EXPECT_NEAR(Identity[Index], Product[Index], 1e-4f) << Index;
  }
}

TEST(InvertAffine4x4, SingularMatrixGivesFalseAndTheTranslationInverse) {
  // Row 0 is zero, so the linear part is singular. Expected keeps the translation inverse (-4, -5,
  // -6) over an identity linear part.
  torvex_real32 const M[16] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1};
  torvex_real32 Out[16];
  EXPECT_FALSE(InvertAffine4x4(Out, M));
  torvex_real32 const Expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, -5, -6, 1};
  EXPECT_EQ(0, std::memcmp(Expected, Out, sizeof(Out)));
}

}  // namespace
