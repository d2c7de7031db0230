/*
 * Provides single-precision helpers for 3-vectors, row-major 3x3 matrices (element Row * 3 +
 * Column) and quaternions stored as x, y, z, w, plus rounding and float-to-half conversion. A
 * vector is a column multiplied on the right, so VectorTransform3x3InPlace computes M * V, and
 * RotateVectorByQuaternion turns Q into such a matrix first. The matrix products, Cross3, the
 * vector transform and the inverse build their result in locals before storing it, so the output
 * may be one of the inputs. Cosine goes through SineCosine from the reproducible math header.
 */
#include "torvex_math.h"

#include <cmath>
#include <cstring>

#include "torvex_reproducible_math.h"

torvex_real32 SquareRoot(torvex_real32 Value) { return std::sqrt(Value); }
torvex_real32 Cosine(torvex_real32 Value) {
  torvex_real64 Sine, Result;
  SineCosine(Value, &Sine, &Result);  // the same bits in every build
  return (torvex_real32)Result;
}
torvex_real32 AbsoluteValue(torvex_real32 Value) { return std::fabs(Value); }
torvex_real32 Square(torvex_real32 Value) { return Value * Value; }

torvex_int32 RoundReal32ToInt32(torvex_real32 Value) {
  // Converting a float outside the int32 range is undefined, so saturate
  // before the conversion. 2^31 is exact in single precision.
  if (Value != Value) return 0;
  // This rounds half away from zero by adding 0.5 in the direction of the sign and truncating: 2.5
  // gives 3, -2.5 gives -3 and 2.4 gives 2. NaN gives 0.
  if (Value >= 0.0f) {
    torvex_real32 Shifted = Value + 0.5f;
    if (Shifted >= 2147483648.0f) return INT32_MAX;
    return (torvex_int32)Shifted;
  }
  torvex_real32 Shifted = Value - 0.5f;
  if (Shifted < -2147483648.0f) return INT32_MIN;
  return (torvex_int32)Shifted;
}

bool AreAllFinite(torvex_real32 const *Values, torvex_int32 Count) {
  for (torvex_int32 Index = 0; Index < Count; ++Index)
    if (!std::isfinite(Values[Index])) return false;
  return true;
}

// memmove lets Dest and Source overlap.
void Copy3(torvex_real32 *Dest, torvex_real32 const *Source) { std::memmove(Dest, Source, 3 * sizeof(torvex_real32)); }
void Copy4(torvex_real32 *Dest, torvex_real32 const *Source) { std::memmove(Dest, Source, 4 * sizeof(torvex_real32)); }
void Copy4x4(torvex_real32 *Dest, torvex_real32 const *Source) {
  std::memmove(Dest, Source, 16 * sizeof(torvex_real32));
}

void Negate3(torvex_real32 *V) {
  V[0] = -V[0];
  V[1] = -V[1];
  V[2] = -V[2];
}

void VectorScale3(torvex_real32 *V, torvex_real32 Scale) {
  V[0] *= Scale;
  V[1] *= Scale;
  V[2] *= Scale;
}

void ScaleAdd3(torvex_real32 *Result, torvex_real32 Scale, torvex_real32 const *V) {
  Result[0] += Scale * V[0];
  Result[1] += Scale * V[1];
  Result[2] += Scale * V[2];
}

void Subtract3(torvex_real32 *Result, torvex_real32 const *A, torvex_real32 const *B) {
  Result[0] = A[0] - B[0];
  Result[1] = A[1] - B[1];
  Result[2] = A[2] - B[2];
}

torvex_real32 Dot3(torvex_real32 const *A, torvex_real32 const *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

void Cross3(torvex_real32 *Result, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 X = A[1] * B[2] - A[2] * B[1];
  torvex_real32 Y = A[2] * B[0] - A[0] * B[2];
  torvex_real32 Z = A[0] * B[1] - A[1] * B[0];
  Result[0] = X;
  Result[1] = Y;
  Result[2] = Z;
}

torvex_real32 VectorLengthSquared3(torvex_real32 const *V) { return Dot3(V, V); }

torvex_real32 VectorLength3(torvex_real32 const *V) {
  return (torvex_real32)std::sqrt((torvex_real64)VectorLengthSquared3(V));
}

void Normalize3(torvex_real32 *V) {
  torvex_real32 Length = VectorLength3(V);
  V[0] /= Length;
  V[1] /= Length;
  V[2] /= Length;
}

torvex_real32 NormalizeOrZero3(torvex_real32 *V) {
  torvex_real32 Length = VectorLength3(V);
  // Lengths up to 1e-5 count as zero, which clears the vector and returns 0. Otherwise the length
  // before normalising is returned.
  if (Length > 1e-5f) {
    V[0] /= Length;
    V[1] /= Length;
    V[2] /= Length;
    return Length;
  }
  V[0] = V[1] = V[2] = 0.0f;
  return 0.0f;
}

// Zeroes a 32-bit count followed by a pointer, the size of three floats as the assertion requires.
void ClearCountedPointer(void *Pair) {
  static_assert(sizeof(torvex_uint32) + sizeof(void *) == 3 * sizeof(torvex_real32),
                "a counted pointer covers a 3-vector on the 64-bit builds");
  std::memset(Pair, 0, sizeof(torvex_uint32) + sizeof(void *));
}

void VectorTransform3x3InPlace(torvex_real32 *V, torvex_real32 const *M) {
  torvex_real32 X = M[0] * V[0] + M[1] * V[1] + M[2] * V[2];
  torvex_real32 Y = M[3] * V[0] + M[4] * V[1] + M[5] * V[2];
  torvex_real32 Z = M[6] * V[0] + M[7] * V[1] + M[8] * V[2];
  V[0] = X;
  V[1] = Y;
  V[2] = Z;
}

void TransformBoundingBox(torvex_real32 const *Offset, torvex_real32 const *M, torvex_real32 *Min,
                          torvex_real32 *Max) {
  torvex_real32 NewMin[3], NewMax[3];
  // Bits 0 to 2 of Corner choose Min or Max on each axis, and each corner is transformed by M and
  // shifted by Offset. Corner 0 seeds the new bounds. Min and Max are overwritten only after the
  // loop, because every corner still reads the old box.
  for (int Corner = 0; Corner < 8; ++Corner) {
    torvex_real32 Point[3] = {(Corner & 1) ? Max[0] : Min[0], (Corner & 2) ? Max[1] : Min[1],
                              (Corner & 4) ? Max[2] : Min[2]};
    VectorTransform3x3InPlace(Point, M);
    for (int Axis = 0; Axis < 3; ++Axis) {
      torvex_real32 Value = Point[Axis] + Offset[Axis];
      if (Corner == 0 || Value < NewMin[Axis]) NewMin[Axis] = Value;
      if (Corner == 0 || Value > NewMax[Axis]) NewMax[Axis] = Value;
    }
  }
  Copy3(Min, NewMin);
  Copy3(Max, NewMax);
}

torvex_real16 Real32ToReal16(torvex_real32 Value) {
  torvex_uint32 Bits;
  std::memcpy(&Bits, &Value, sizeof(Bits));
  torvex_uint32 const Sign = (Bits >> 16) & 0x8000u;
  torvex_int32 const Exponent = (torvex_int32)((Bits >> 23) & 0xFFu);
  torvex_uint32 const Mantissa = Bits & 0x7FFFFFu;
  // Subtracting 112 rebiases the float exponent (bias 127) to the half exponent (bias 15). For
  // 1.0f, exponent 127 becomes 15 and the mantissa is 0, giving 15 << 10 = 0x3C00.
  torvex_int32 const HalfExponent = Exponent - 112;
  // Overflow and float infinity give a signed infinity. A NaN keeps its top ten mantissa bits, or
  // 1 when those are zero, so it stays a NaN.
  if (HalfExponent >= 31) {
    if (Exponent < 255 || Mantissa == 0) return (torvex_real16)(Sign | 0x7C00u);
    return (torvex_real16)(Sign | 0x7C00u | (Mantissa > 8191 ? Mantissa >> 13 : 1u));
  }
  // Values below 2^-25, half the smallest half subnormal, become a zero of the same sign.
  if (HalfExponent < -10) return (torvex_real16)Sign;
  if (HalfExponent > 0) {
    // Half of the last kept unit is added; a mantissa carry raises the
    // exponent, up to the infinity code.
    torvex_uint32 Rounded = Mantissa + 4096u;
    torvex_uint32 RoundedExponent = (torvex_uint32)HalfExponent + (Rounded >> 23);
    return (torvex_real16)(Sign | (RoundedExponent << 10) | ((Rounded >> 13) & 0x3FFu));
  }
  // In the subnormal range the implicit 1 is restored and shifted right by 1 - HalfExponent before
  // rounding. For 2^-15 (HalfExponent 0), 0x800000 >> 1 = 0x400000, plus 4096, shifted right by 13
  // gives 0x200, which is 512 * 2^-24. A carry out of the ten bits yields the smallest normal
  // code.
  torvex_uint32 Subnormal = (((Mantissa | 0x800000u) >> (1 - HalfExponent)) + 4096u) >> 13;
  return (torvex_real16)(Sign | Subnormal);
}

void MultiplyMatrix3x3(torvex_real32 *R, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Product[9];
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column)
      Product[Row * 3 + Column] =
          A[Row * 3 + 0] * B[0 + Column] + A[Row * 3 + 1] * B[3 + Column] + A[Row * 3 + 2] * B[6 + Column];
  std::memcpy(R, Product, sizeof(Product));
}

// Computes R = transpose(A) * B: element (Row, Column) is the dot of column Row of A with column
// Column of B.
void MultiplyTransposedMatrix3x3(torvex_real32 *R, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Product[9];
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column)
      Product[Row * 3 + Column] = A[0 + Row] * B[0 + Column] + A[3 + Row] * B[3 + Column] + A[6 + Row] * B[6 + Column];
  std::memcpy(R, Product, sizeof(Product));
}

void WeightedSumMatrix3x3(torvex_real32 *R, torvex_real32 a, torvex_real32 const *A, torvex_real32 b,
                          torvex_real32 const *B) {
  for (int Index = 0; Index < 9; ++Index) R[Index] = a * A[Index] + b * B[Index];
}

torvex_real32 MatrixDeterminant3x3(torvex_real32 const *M) {
  return M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6]) +
         M[2] * (M[3] * M[7] - M[4] * M[6]);
}

bool InvertMatrix3x3(torvex_real32 *R, torvex_real32 const *M) {
  torvex_real32 const Determinant = MatrixDeterminant3x3(M);
  // Only an exactly zero determinant is rejected. R is the adjugate (transposed cofactors) divided
  // by the determinant.
  if (Determinant == 0.0f) return false;
  torvex_real32 const Adjugate[9] = {
      M[4] * M[8] - M[5] * M[7], M[2] * M[7] - M[1] * M[8], M[1] * M[5] - M[2] * M[4],
      M[5] * M[6] - M[3] * M[8], M[0] * M[8] - M[2] * M[6], M[2] * M[3] - M[0] * M[5],
      M[3] * M[7] - M[4] * M[6], M[1] * M[6] - M[0] * M[7], M[0] * M[4] - M[1] * M[3]};
  for (int Index = 0; Index < 9; ++Index) R[Index] = Adjugate[Index] / Determinant;
  return true;
}

void MakeIdentity3x3(torvex_real32 *M) {
  // Indices 0, 4 and 8 are the diagonal in the row-major layout.
  for (int Index = 0; Index < 9; ++Index) M[Index] = (Index % 4 == 0) ? 1.0f : 0.0f;
}

void QuaternionToMatrix3x3(torvex_real32 *M, torvex_real32 const *Q) {
  torvex_real32 const X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
  // These 1 - 2(...) diagonal terms give a rotation matrix only for a unit quaternion.
  M[0] = 1.0f - 2.0f * (Y * Y + Z * Z);
  M[1] = 2.0f * (X * Y - W * Z);
  M[2] = 2.0f * (X * Z + W * Y);
  M[3] = 2.0f * (X * Y + W * Z);
  M[4] = 1.0f - 2.0f * (X * X + Z * Z);
  M[5] = 2.0f * (Y * Z - W * X);
  M[6] = 2.0f * (X * Z - W * Y);
  M[7] = 2.0f * (Y * Z + W * X);
  M[8] = 1.0f - 2.0f * (X * X + Y * Y);
}

void MatrixToQuaternion(torvex_real32 *Q, torvex_real32 const *M) {
  torvex_real32 const Trace = M[0] + M[4] + M[8];
  // With a positive trace, S = sqrt(trace + 1) = 2W and F = 1 / (4W). For a matrix from
  // QuaternionToMatrix3x3, M[7] - M[5] = 4WX, so Q[0] recovers X, and W comes out positive.
  if (Trace > 0.0f) {
    torvex_real32 const S = std::sqrt(Trace + 1.0f);
    torvex_real32 const F = 0.5f / S;
    Q[3] = S * 0.5f;
    Q[0] = (M[7] - M[5]) * F;
    Q[1] = (M[2] - M[6]) * F;
    Q[2] = (M[3] - M[1]) * F;
    return;
  }
  int I = (M[4] > M[0]) ? 1 : 0;
  if (M[8] > M[I * 4]) I = 2;
  int const J = (I + 1) % 3, K = (I + 2) % 3;
  auto At = [M](int Row, int Column) { return M[Row * 3 + Column]; };
  torvex_real32 const S = std::sqrt(At(I, I) - (At(J, J) + At(K, K)) + 1.0f);
  torvex_real32 const F = 0.5f / S;
  Q[I] = S * 0.5f;
  Q[J] = (At(J, I) + At(I, J)) * F;
  Q[K] = (At(K, I) + At(I, K)) * F;
  Q[3] = (At(K, J) - At(J, K)) * F;
}

void MultiplyQuaternions(torvex_real32 *R, torvex_real32 const *A, torvex_real32 const *B) {
  // Hamilton product A * B with W last: W = aw * bw - a · b, and the vector part is aw * b + bw *
  // a + a × b.
  torvex_real32 const X = A[3] * B[0] + B[3] * A[0] + (A[1] * B[2] - A[2] * B[1]);
  torvex_real32 const Y = A[3] * B[1] + B[3] * A[1] + (A[2] * B[0] - A[0] * B[2]);
  torvex_real32 const Z = A[3] * B[2] + B[3] * A[2] + (A[0] * B[1] - A[1] * B[0]);
  torvex_real32 const W = A[3] * B[3] - (A[0] * B[0] + A[1] * B[1] + A[2] * B[2]);
  R[0] = X;
  R[1] = Y;
  R[2] = Z;
  R[3] = W;
}

void RotateVectorByQuaternion(torvex_real32 *V, torvex_real32 const *Q) {
  torvex_real32 Rotation[9];
  QuaternionToMatrix3x3(Rotation, Q);
  VectorTransform3x3InPlace(V, Rotation);
}

void EnsureQuaternionContinuity(torvex_int32 Count, torvex_real32 *Quaternions) {
  // q and -q are the same rotation. Each entry is negated when its dot with the previous, already
  // adjusted, entry is negative, so neighbours stay in one hemisphere. For example, (0,0,0,1)
  // followed by (0,0,0,-1) turns the second into (0,0,0,1).
  for (torvex_int32 Index = 1; Index < Count; ++Index) {
    torvex_real32 *Q = Quaternions + 4 * Index;
    torvex_real32 const *Previous = Q - 4;
    torvex_real32 Dot = Q[0] * Previous[0] + Q[1] * Previous[1] + Q[2] * Previous[2] + Q[3] * Previous[3];
    if (Dot < 0.0f) {
      Q[0] = -Q[0];
      Q[1] = -Q[1];
      Q[2] = -Q[2];
      Q[3] = -Q[3];
    }
  }
}
