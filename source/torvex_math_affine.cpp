/*
 * Inverts and multiplies row-vector affine 4x4 matrices. The three products run through atomic
 * slots that start at entry routines; the first call through any slot stores the SSE2 kernels in
 * all three and then forwards through its own slot. The scalar kernels fix the summation order the
 * SSE2 ones reproduce. Each routine builds its result in a local array and copies it out last,
 * which lets Out alias an input.
 */
#include "torvex_math_affine.h"

#include <cstring>

#include "torvex_math.h"
#include "torvex_math_affine_kernels.h"

bool InvertAffine4x4(torvex_real32 *Out, torvex_real32 const *M) {
  torvex_real32 const Upper[9] = {M[0], M[1], M[2], M[4], M[5], M[6], M[8], M[9], M[10]};
  torvex_real32 Inverse[9];
  // Starting from the unit matrix matters: InvertMatrix3x3 leaves its output untouched when the
  // determinant is 0, so that case still yields the translation-only inverse.
  MakeIdentity3x3(Inverse);
  bool const Inverted = InvertMatrix3x3(Inverse, Upper);
  torvex_real32 Result[16];
  for (int Row = 0; Row < 3; ++Row) {
    for (int Column = 0; Column < 3; ++Column) Result[Row * 4 + Column] = Inverse[Row * 3 + Column];
    Result[Row * 4 + 3] = 0.0f;
  }
  // Each entry is minus t times column Column of the inverse, t being M's last row; a pure
  // translation t = (1, 2, 3) with a unit upper 3x3 gives (-1, -2, -3).
  for (int Column = 0; Column < 3; ++Column)
    Result[12 + Column] = -(M[12] * Inverse[Column] + M[13] * Inverse[3 + Column] + M[14] * Inverse[6 + Column]);
  Result[15] = 1.0f;
  std::memcpy(Out, Result, sizeof(Result));
  return Inverted;
}

namespace {

// Row Row of A B for affine A (see the summation order in the kernels header).
void AffineProductRow(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B, int Row) {
  torvex_real32 const *ARow = A + 4 * Row;
  for (int Column = 0; Column < 3; ++Column) {
    torvex_real32 Sum = ARow[0] * B[Column] + ARow[1] * B[4 + Column];
    Sum = Sum + ARow[2] * B[8 + Column];
    // Row 3 of an affine A has 1 in its last column, so its term is B's translation row, added
    // last as the kernels do.
    if (Row == 3) Sum = Sum + B[12 + Column];
    Out[Column] = Sum;
  }
  Out[3] = (Row == 3) ? 1.0f : 0.0f;
}

void EnterMultiplyAffine4x4(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  InstallMatrixProductKernels();
  MultiplyAffine4x4(Out, A, B);
}

void EnterMultiplyAffine4x4To3x4(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  InstallMatrixProductKernels();
  MultiplyAffine4x4To3x4(Out, A, B);
}

void EnterMultiply4x4(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  InstallMatrixProductKernels();
  Multiply4x4(Out, A, B);
}

}  // namespace

// The slots are initialised to the entry routines, so a call made before any installation still
// reaches a kernel.
std::atomic<matrix_product_function *> MultiplyAffine4x4Slot{EnterMultiplyAffine4x4};
std::atomic<matrix_product_function *> MultiplyAffine4x4To3x4Slot{EnterMultiplyAffine4x4To3x4};
std::atomic<matrix_product_function *> Multiply4x4Slot{EnterMultiply4x4};

void InstallMatrixProductKernels() {
  // Relaxed order is enough: every thread stores the same addresses, and the entry routine and the
  // kernel give the same result.
  MultiplyAffine4x4Slot.store(MultiplyAffine4x4Simd, std::memory_order_relaxed);
  MultiplyAffine4x4To3x4Slot.store(MultiplyAffine4x4To3x4Simd, std::memory_order_relaxed);
  Multiply4x4Slot.store(Multiply4x4Simd, std::memory_order_relaxed);
}

void MultiplyAffine4x4Scalar(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Product[16];
  for (int Row = 0; Row < 4; ++Row) AffineProductRow(Product + 4 * Row, A, B, Row);
  std::memcpy(Out, Product, sizeof(Product));
}

void MultiplyAffine4x4To3x4Scalar(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Product[16];
  MultiplyAffine4x4Scalar(Product, A, B);
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 4; ++Column) Out[Row * 4 + Column] = Product[Column * 4 + Row];
}

void Multiply4x4Scalar(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Product[16];
  for (int Row = 0; Row < 4; ++Row) {
    torvex_real32 const *ARow = A + 4 * Row;
    for (int Column = 0; Column < 4; ++Column) {
      torvex_real32 Sum = ARow[0] * B[Column] + ARow[1] * B[4 + Column];
      Sum = Sum + ARow[2] * B[8 + Column];
      Sum = Sum + ARow[3] * B[12 + Column];
      Product[Row * 4 + Column] = Sum;
    }
  }
  std::memcpy(Out, Product, sizeof(Product));
}
