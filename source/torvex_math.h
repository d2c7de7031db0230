#ifndef TORVEX_MATH_H
#define TORVEX_MATH_H
// Scalar, 3-vector, half-float, 3x3 matrix and quaternion operations.
//
// Conventions used by every spatial routine of the runtime:
// - a 3-vector is 3 consecutive floats (x, y, z);
// - a quaternion is 4 floats (x, y, z, w), w the real part; identity (0, 0, 0, 1);
// - a 3x3 matrix is 9 floats, row-major, applied to column vectors: v' = M v;
// - an affine 4x4 matrix (torvex_math_affine.h) is 16 floats, row-major,
//   applied to row vectors: v' = v M, translation in the last row.
// Everything is single precision unless a function says otherwise. Results
// may alias inputs unless a function says otherwise. No function here
// allocates or logs.
#include "torvex_types.h"

// Scalars.
torvex_real32 SquareRoot(torvex_real32 Value);
torvex_real32 Cosine(torvex_real32 Value);
torvex_real32 AbsoluteValue(torvex_real32 Value);
torvex_real32 Square(torvex_real32 Value);
// Nearest integer with halves away from zero: Value + 0.5 truncated when
// Value >= 0, Value - 0.5 truncated otherwise (both in single precision).
// NaN gives 0; values beyond the int32 range saturate to INT32_MIN or
// INT32_MAX (the same in every build).
torvex_int32 RoundReal32ToInt32(torvex_real32 Value);

// True when every one of the Count values is a finite number.
bool AreAllFinite(torvex_real32 const *Values, torvex_int32 Count);

// Copies 3, 4 or 16 floats from Source to Dest.
void Copy3(torvex_real32 *Dest, torvex_real32 const *Source);
void Copy4(torvex_real32 *Dest, torvex_real32 const *Source);
void Copy4x4(torvex_real32 *Dest, torvex_real32 const *Source);

// V = -V. On the first three floats of a quaternion it conjugates it.
void Negate3(torvex_real32 *V);
// V = Scale V.
void VectorScale3(torvex_real32 *V, torvex_real32 Scale);
// Result = Result + Scale V.
void ScaleAdd3(torvex_real32 *Result, torvex_real32 Scale, torvex_real32 const *V);
// Result = A - B.
void Subtract3(torvex_real32 *Result, torvex_real32 const *A, torvex_real32 const *B);
torvex_real32 Dot3(torvex_real32 const *A, torvex_real32 const *B);
// Result = A x B.
void Cross3(torvex_real32 *Result, torvex_real32 const *A, torvex_real32 const *B);
torvex_real32 VectorLengthSquared3(torvex_real32 const *V);
// The squared length is summed in single precision, the square root taken in
// double precision.
torvex_real32 VectorLength3(torvex_real32 const *V);
// V = V / length. No check for zero: a zero vector becomes NaN.
void Normalize3(torvex_real32 *V);
// Returns the length of V. When it exceeds 1e-5, V = V / length; otherwise V
// becomes (0, 0, 0) and 0 is returned.
torvex_real32 NormalizeOrZero3(torvex_real32 *V);
// Zeroes a packed {u32 Count; pointer} pair: 4 + pointer-size bytes, which on
// the 64-bit builds is 12 bytes, so it also zeroes a 3-vector.
void ClearCountedPointer(void *Pair);
// V = M V.
void VectorTransform3x3InPlace(torvex_real32 *V, torvex_real32 const *M);
// Maps the eight corners c of the box [Min, Max] to M c + Offset and replaces
// Min and Max with the bounds of the results.
void TransformBoundingBox(torvex_real32 const *Offset, torvex_real32 const *M, torvex_real32 *Min,
                          torvex_real32 *Max);

// IEEE 754 half-precision bits of Value. Rounds by adding half of the last
// kept unit (ties away from zero), so values from 65520 up give infinity
// (0x7C00); magnitudes below 2^-25 give a signed zero; NaN keeps the top ten
// mantissa bits (at least 1).
torvex_real16 Real32ToReal16(torvex_real32 Value);

// 3x3 matrices.
// R = A B.
void MultiplyMatrix3x3(torvex_real32 *R, torvex_real32 const *A, torvex_real32 const *B);
// R = transpose(A) B.
void MultiplyTransposedMatrix3x3(torvex_real32 *R, torvex_real32 const *A, torvex_real32 const *B);
// R = a A + b B.
void WeightedSumMatrix3x3(torvex_real32 *R, torvex_real32 a, torvex_real32 const *A, torvex_real32 b,
                          torvex_real32 const *B);
// The determinant by cofactor expansion along the first row.
torvex_real32 MatrixDeterminant3x3(torvex_real32 const *M);
// R = adjugate(M) / det(M). Returns false and leaves R untouched when the
// determinant is exactly 0.
bool InvertMatrix3x3(torvex_real32 *R, torvex_real32 const *M);
// Sets M to the unit matrix.
void MakeIdentity3x3(torvex_real32 *M);

// Quaternions.
// M = the rotation matrix of Q, assuming Q is of unit length.
void QuaternionToMatrix3x3(torvex_real32 *M, torvex_real32 const *Q);
// Q = the quaternion of the rotation matrix M (trace branch when the trace
// is positive, else the branch of the largest diagonal element, ties to the
// lower index). Q may not alias M.
void MatrixToQuaternion(torvex_real32 *Q, torvex_real32 const *M);
// R = A B (Hamilton product).
void MultiplyQuaternions(torvex_real32 *R, torvex_real32 const *A, torvex_real32 const *B);
// V = QuaternionToMatrix3x3(Q) V.
void RotateVectorByQuaternion(torvex_real32 *V, torvex_real32 const *Q);
// Negates each quaternion whose dot product with the previous (already
// adjusted) one is negative; the first never changes. Count 0 is allowed.
void EnsureQuaternionContinuity(torvex_int32 Count, torvex_real32 *Quaternions);

#endif
