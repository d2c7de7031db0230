#ifndef TORVEX_MATH_AFFINE_H
#define TORVEX_MATH_AFFINE_H
// Affine 4x4 matrices: 16 floats, row-major, applied to row vectors
// (v' = v M). The upper 3x3 is the transpose of the column-vector matrix, the
// last row holds the translation and the last column is (0, 0, 0, 1).
// The 3x4 form is 12 floats: 3 rows of 4, row i being column i of an affine
// 4x4 (one row of [M | t] in column-vector form).
#include <atomic>

#include "torvex_types.h"

// Out = the affine inverse of M: the upper 3x3 inverted as InvertMatrix3x3
// does, the translation row -(t Inverse), the last column (0, 0, 0, 1).
// Returns false when the determinant is exactly 0; Out then holds the inverse
// of the translation alone (unit upper 3x3, translation row -t). Out may
// alias M.
bool InvertAffine4x4(torvex_real32 *Out, torvex_real32 const *M);

// The three matrix products. They are called through replaceable slots: the
// slots start at entry routines, and the first call through any of them
// installs the SSE2 kernels in all three, which give the scalar definitions'
// results bit for bit. Out may alias A or B.
typedef void matrix_product_function(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);
extern std::atomic<matrix_product_function *> MultiplyAffine4x4Slot;
extern std::atomic<matrix_product_function *> MultiplyAffine4x4To3x4Slot;
extern std::atomic<matrix_product_function *> Multiply4x4Slot;

// Out = A B for affine A and B; the last column is written as (0, 0, 0, 1)
// whatever the inputs hold there.
inline void MultiplyAffine4x4(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  MultiplyAffine4x4Slot.load(std::memory_order_relaxed)(Out, A, B);
}
// The same product as MultiplyAffine4x4, written in the 3x4 form (12 floats).
inline void MultiplyAffine4x4To3x4(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  MultiplyAffine4x4To3x4Slot.load(std::memory_order_relaxed)(Out, A, B);
}
// Out = A B, the full 4x4 product.
inline void Multiply4x4(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  Multiply4x4Slot.load(std::memory_order_relaxed)(Out, A, B);
}

#endif
