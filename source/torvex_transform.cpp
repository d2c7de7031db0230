/*
 * Implements the operations on the decomposed transform: making the identity, recomputing flags
 * from tolerance sums, turning a transform into a row-vector affine 4x4, composing, inverting and
 * blending two transforms, and changing the basis of a transform's parts or of a matrix. The
 * private helpers at the top (transpose, conjugation by L, position basis change, applied
 * scale/shear) serve the public functions. Compose, inverse and blend build a local Result and
 * copy it to Out last, so Out may be the same object as an input.
 */
#include "torvex_transform.h"

#include <cmath>

#include "torvex_math.h"

namespace {

torvex_real32 Dot4(torvex_real32 const *A, torvex_real32 const *B) {
  return A[0] * B[0] + A[1] * B[1] + A[2] * B[2] + A[3] * B[3];
}

void Transpose3x3(torvex_real32 *Out, torvex_real32 const *M) {
  // Going through the temporary T lets Out and M be the same array.
  torvex_real32 const T[9] = {M[0], M[3], M[6], M[1], M[4], M[7], M[2], M[5], M[8]};
  for (int Index = 0; Index < 9; ++Index) Out[Index] = T[Index];
}

// Out = L M LInverse.
void ConjugateMatrix3x3(torvex_real32 *Out, torvex_real32 const *L, torvex_real32 const *M,
                        torvex_real32 const *LInverse) {
  torvex_real32 Left[9];
  // M is fully consumed into Left before Out is written, so callers pass one array as both Out and
  // M (as ConvertOrientationBasis and ConvertTransformBasis do).
  MultiplyMatrix3x3(Left, L, M);
  MultiplyMatrix3x3(Out, Left, LInverse);
}

// Position = L Position + Offset (Offset may be null).
void ConvertPositionBasis(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 *Position) {
  VectorTransform3x3InPlace(Position, L);
  if (Offset) ScaleAdd3(Position, 1.0f, Offset);
}

// The scale/shear a transform applies: its matrix when flagged, else the unit
// matrix.
torvex_real32 const *AppliedScaleShear(torvex_transform const *T, torvex_real32 const *Unit) {
  // ScaleShear[0] is the first row; the nine reals are contiguous, so it serves as a flat 3x3.
  return (T->Flags & HasScaleShear) ? T->ScaleShear[0] : Unit;
}

}  // namespace

void MakeIdentityTransform(torvex_transform *T) {
  T->Flags = 0;
  T->Position[0] = T->Position[1] = T->Position[2] = 0.0f;
  T->Orientation[0] = T->Orientation[1] = T->Orientation[2] = 0.0f;
  T->Orientation[3] = 1.0f;
  MakeIdentity3x3(T->ScaleShear[0]);
}

void RecomputeTransformFlags(torvex_transform *T) {
  torvex_real32 const *P = T->Position;
  torvex_real32 const *Q = T->Orientation;
  torvex_real32 const *S = T->ScaleShear[0];
  torvex_real32 const PositionSum = std::fabs(P[0]) + std::fabs(P[1]) + std::fabs(P[2]);
  torvex_real32 const OrientationSum = std::fabs(Q[0]) + std::fabs(Q[1]) + std::fabs(Q[2]) + std::fabs(Q[3] - 1.0f);
  torvex_real32 ScaleShearSum = 0.0f;
  // Index % 4 == 0 picks 0, 4 and 8, the diagonal of a row-major 3x3, so this sums |S - I|; a
  // uniform scale of 1.0005 gives 0.0015 and sets HasScaleShear.
  for (int Index = 0; Index < 9; ++Index) ScaleShearSum += std::fabs(S[Index] - ((Index % 4 == 0) ? 1.0f : 0.0f));
  // Written as "not below" so that a NaN sets the flag.
  torvex_uint32 Flags = 0;
  if (!(PositionSum < 0.001f)) Flags |= HasPosition;
  if (!(OrientationSum < 0.0001f)) Flags |= HasOrientation;
  if (!(ScaleShearSum < 0.001f)) Flags |= HasScaleShear;
  T->Flags = Flags;
}

void BuildCompositeTransform4x4(torvex_transform const *T, torvex_real32 *Out) {
  torvex_real32 M[9];
  QuaternionToMatrix3x3(M, T->Orientation);
  // Without HasScaleShear the stored matrix is ignored, so M stays the pure rotation.
  if (T->Flags & HasScaleShear) MultiplyMatrix3x3(M, M, T->ScaleShear[0]);
  for (int Row = 0; Row < 3; ++Row) {
    // Reading M[Column * 3 + Row] transposes the column-vector matrix into the row-vector layout:
    // row i of Out is column i of M.
    for (int Column = 0; Column < 3; ++Column) Out[Row * 4 + Column] = M[Column * 3 + Row];
    Out[Row * 4 + 3] = 0.0f;
  }
  Copy3(Out + 12, T->Position);
  Out[15] = 1.0f;
}

void ComposeTransforms(torvex_transform *Out, torvex_transform const *A, torvex_transform const *B) {
  torvex_transform Result;
  Result.Flags = A->Flags | B->Flags;
  MultiplyQuaternions(Result.Orientation, A->Orientation, B->Orientation);
  torvex_real32 RotationA[9];
  QuaternionToMatrix3x3(RotationA, A->Orientation);
  Copy3(Result.Position, B->Position);
  // Only with scale/shear is the full S formula needed; otherwise S is the unit matrix and p =
  // R(qA) pB + pA.
  if (Result.Flags & HasScaleShear) {
    torvex_real32 Unit[9], RotationB[9], Product[9];
    MakeIdentity3x3(Unit);
    // An unflagged part reads as the unit matrix whatever values it holds.
    torvex_real32 const *ScaleShearA = AppliedScaleShear(A, Unit);
    QuaternionToMatrix3x3(RotationB, B->Orientation);
    MultiplyMatrix3x3(Product, ScaleShearA, RotationB);
    MultiplyMatrix3x3(Product, Product, AppliedScaleShear(B, Unit));
    MultiplyTransposedMatrix3x3(Result.ScaleShear[0], RotationB, Product);
    // SA is applied to pB before RA is at the shared rotation step below, giving R(qA) SA pB + pA.
    VectorTransform3x3InPlace(Result.Position, ScaleShearA);
  } else {
    MakeIdentity3x3(Result.ScaleShear[0]);
  }
  VectorTransform3x3InPlace(Result.Position, RotationA);
  ScaleAdd3(Result.Position, 1.0f, A->Position);
  *Out = Result;
}

void BuildInverseTransform(torvex_transform *Out, torvex_transform const *T) {
  torvex_transform Result;
  torvex_real32 Rotation[9], InverseRotation[9], InverseScaleShear[9], Product[9];
  QuaternionToMatrix3x3(Rotation, T->Orientation);
  Transpose3x3(InverseRotation, Rotation);
  // The unit matrix set here is the S^-1 the header's contract uses when S is singular.
  MakeIdentity3x3(InverseScaleShear);
  InvertMatrix3x3(InverseScaleShear, T->ScaleShear[0]);
  // For a unit quaternion the conjugate (x, y, z negated) is the inverse rotation.
  Result.Orientation[0] = -T->Orientation[0];
  Result.Orientation[1] = -T->Orientation[1];
  Result.Orientation[2] = -T->Orientation[2];
  Result.Orientation[3] = T->Orientation[3];
  MultiplyMatrix3x3(Product, Rotation, InverseScaleShear);
  MultiplyMatrix3x3(Result.ScaleShear[0], Product, InverseRotation);
  Copy3(Result.Position, T->Position);
  // Order matters: R^-1 first, then S^-1, then negation, giving -S^-1 R^-1 p.
  VectorTransform3x3InPlace(Result.Position, InverseRotation);
  VectorTransform3x3InPlace(Result.Position, InverseScaleShear);
  Negate3(Result.Position);
  // Flags come from the values, so a part that inverts to near identity loses its flag.
  RecomputeTransformFlags(&Result);
  *Out = Result;
}

void LinearBlendTransform(torvex_transform *Out, torvex_transform const *A, torvex_real32 t,
                          torvex_transform const *B) {
  torvex_transform Result;
  MakeIdentityTransform(&Result);
  Result.Flags = A->Flags | B->Flags;
  torvex_real32 const s = 1.0f - t;
  if (Result.Flags & HasPosition)
    for (int Axis = 0; Axis < 3; ++Axis) Result.Position[Axis] = s * A->Position[Axis] + t * B->Position[Axis];
  if (Result.Flags & HasOrientation) {
    // Flipping B's weight keeps the blend on the short arc: qA = (0,0,0,1), qB = (0,0,0,-1) gives
    // dot -1, and at t = 0.5 Q is (0,0,0,1) instead of zero.
    torvex_real32 const WeightB = (Dot4(A->Orientation, B->Orientation) >= 0.0f) ? t : -t;
    torvex_real32 Q[4];
    for (int Index = 0; Index < 4; ++Index) Q[Index] = s * A->Orientation[Index] + WeightB * B->Orientation[Index];
    torvex_real32 const Length = std::sqrt(Dot4(Q, Q));
    // Two zero quaternions blend to zero; keep the identity rather than NaN.
    if (Length > 0.0f)
      for (int Index = 0; Index < 4; ++Index) Result.Orientation[Index] = Q[Index] / Length;
  }
  // Same s = 1 - t and t weights as the position blend.
  if (Result.Flags & HasScaleShear) WeightedSumMatrix3x3(Result.ScaleShear[0], s, A->ScaleShear[0], t, B->ScaleShear[0]);
  *Out = Result;
}

void ConvertTransformComponentsBasis(torvex_real32 const *Offset, torvex_real32 const *L,
                                     torvex_real32 const *LInverse, torvex_real32 *Position,
                                     torvex_real32 *Orientation, torvex_real32 *ScaleShear) {
  ConvertPositionBasis(Offset, L, Position);
  ConvertOrientationBasis(L, LInverse, Orientation);
  ConvertScaleShearBasis(L, LInverse, ScaleShear);
}

void ConvertOrientationBasis(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 *Orientation) {
  // The length is divided out before the matrix is built and multiplied back at the end, so a
  // non-unit quaternion keeps its magnitude.
  torvex_real32 const Length = std::sqrt(Dot4(Orientation, Orientation));
  torvex_real32 Unit[4] = {Orientation[0], Orientation[1], Orientation[2], Orientation[3]};
  // A zero quaternion stays zero (its matrix is the unit matrix, scaled by 0).
  if (Length > 0.0f)
    for (int Index = 0; Index < 4; ++Index) Unit[Index] /= Length;
  torvex_real32 Rotation[9];
  QuaternionToMatrix3x3(Rotation, Unit);
  // Rotation is both Out and M here, which ConjugateMatrix3x3 allows.
  ConjugateMatrix3x3(Rotation, L, Rotation, LInverse);
  MatrixToQuaternion(Orientation, Rotation);
  for (int Index = 0; Index < 4; ++Index) Orientation[Index] *= Length;
}

void ConvertScaleShearBasis(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 *ScaleShear) {
  ConjugateMatrix3x3(ScaleShear, L, ScaleShear, LInverse);
}

void ConvertTransformBasis(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 const *LInverse,
                           torvex_real32 *Matrix) {
  torvex_real32 Linear[9];
  // Transposes the upper 3x3 of the row-vector matrix into column-vector form, so L M LInverse
  // means the same as in ConvertScaleShearBasis; the loop below transposes it back.
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column) Linear[Row * 3 + Column] = Matrix[Column * 4 + Row];
  ConjugateMatrix3x3(Linear, L, Linear, LInverse);
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column) Matrix[Column * 4 + Row] = Linear[Row * 3 + Column];
  // Matrix + 12 is the translation row, treated as a position.
  ConvertPositionBasis(Offset, L, Matrix + 12);
}
