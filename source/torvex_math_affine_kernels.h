#ifndef TORVEX_MATH_AFFINE_KERNELS_H
#define TORVEX_MATH_AFFINE_KERNELS_H
// The kernels behind the matrix-product slots of torvex_math_affine.h, for
// the slot installation, tests and benchmarks. Everyone else calls the slots.
//
// Every kernel sums each output element in one order, so the scalar and the
// SSE2 kernels agree bit for bit (with -ffp-contract=off):
//   affine rows 0-2: (A[i][0] B0 + A[i][1] B1) + A[i][2] B2
//   affine row 3:    ((A[3][0] B0 + A[3][1] B1) + A[3][2] B2) + B3
//   full product:    ((A[i][0] B0 + A[i][1] B1) + A[i][2] B2) + A[i][3] B3
// where Bk is row k of B. The affine kernels then write the last column as
// (0, 0, 0, 1).
#include "torvex_math_affine.h"

void MultiplyAffine4x4Scalar(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);
void MultiplyAffine4x4To3x4Scalar(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);
void Multiply4x4Scalar(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);

void MultiplyAffine4x4Simd(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);
void MultiplyAffine4x4To3x4Simd(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);
void Multiply4x4Simd(torvex_real32 *Out, torvex_real32 const *A, torvex_real32 const *B);

// Stores the SSE2 kernels in all three slots. Idempotent and safe to run on
// several threads at once (they all store the same addresses).
void InstallMatrixProductKernels();

#endif
