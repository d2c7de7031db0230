// SSE2 kernels of the matrix-product slots: one output row per four-lane
// multiply-add of B's rows, in the scalar kernels' summation order.
#include <emmintrin.h>

#include "torvex_math_affine_kernels.h"

namespace {

struct matrix_rows {
  __m128 Row[4];
};

matrix_rows LoadRows(torvex_real32 const *M) {
  return {{_mm_loadu_ps(M), _mm_loadu_ps(M + 4), _mm_loadu_ps(M + 8), _mm_loadu_ps(M + 12)}};
}

// (A[0] B0 + A[1] B1) + A[2] B2, with A one row of the left matrix.
__m128 SumOfThreeRows(torvex_real32 const *ARow, matrix_rows const &B) {
  __m128 Sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ARow[0]), B.Row[0]), _mm_mul_ps(_mm_set1_ps(ARow[1]), B.Row[1]));
  return _mm_add_ps(Sum, _mm_mul_ps(_mm_set1_ps(ARow[2]), B.Row[2]));
}

// The four rows of A B for affine A and B, last column (0, 0, 0, 1).
matrix_rows AffineProduct(torvex_real32 const *A, torvex_real32 const *B) {
  matrix_rows const BRows = LoadRows(B);
  __m128 const KeepXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  __m128 const UnitW = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
  matrix_rows Product;
  for (int Row = 0; Row < 3; ++Row) Product.Row[Row] = _mm_and_ps(SumOfThreeRows(A + 4 * Row, BRows), KeepXyz);
  __m128 Last = _mm_add_ps(SumOfThreeRows(A + 12, BRows), BRows.Row[3]);
  Product.Row[3] = _mm_or_ps(_mm_and_ps(Last, KeepXyz), UnitW);
  return Product;
}

}  // namespace

void MultiplyAffine4x4Simd(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  matrix_rows const Product = AffineProduct(A, B);
  for (int Row = 0; Row < 4; ++Row) _mm_storeu_ps(Out + 4 * Row, Product.Row[Row]);
}

void MultiplyAffine4x4To3x4Simd(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  matrix_rows Product = AffineProduct(A, B);
  _MM_TRANSPOSE4_PS(Product.Row[0], Product.Row[1], Product.Row[2], Product.Row[3]);
  for (int Row = 0; Row < 3; ++Row) _mm_storeu_ps(Out + 4 * Row, Product.Row[Row]);
}

void Multiply4x4Simd(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  matrix_rows const BRows = LoadRows(B);
  __m128 Product[4];
  for (int Row = 0; Row < 4; ++Row)
    Product[Row] = _mm_add_ps(SumOfThreeRows(A + 4 * Row, BRows), _mm_mul_ps(_mm_set1_ps(A[4 * Row + 3]), BRows.Row[3]));
  for (int Row = 0; Row < 4; ++Row) _mm_storeu_ps(Out + 4 * Row, Product[Row]);
}
