#ifndef TORVEX_TRANSFORM_H
#define TORVEX_TRANSFORM_H
// The decomposed transform stored in bones, models and track groups, and the
// operations on it. A point maps as v' = R(q) S v + p: scale/shear first,
// then rotation, then translation (conventions in torvex_math.h). Unflagged
// parts still hold their values; operations read the values, not the flags,
// unless their contract says otherwise. Out may alias an input everywhere.
#include "torvex_types.h"

enum torvex_transform_flags : torvex_uint32 {
  HasPosition = 1,
  HasOrientation = 2,
  HasScaleShear = 4,
};

// 68 bytes, file-visible.
struct torvex_transform {
  torvex_uint32 Flags;             // torvex_transform_flags: the parts that differ from identity
  torvex_real32 Position[3];       // translation p
  torvex_real32 Orientation[4];    // rotation quaternion q (x, y, z, w)
  torvex_real32 ScaleShear[3][3];  // scale and shear S, row-major
};
static_assert(sizeof(torvex_transform) == 68, "torvex_transform is 68 bytes");

// The identity: Flags 0, Position 0, Orientation (0, 0, 0, 1), ScaleShear
// the unit matrix.
void MakeIdentityTransform(torvex_transform *T);

// Flags = HasPosition when |px| + |py| + |pz| >= 0.001, plus HasOrientation
// when |qx| + |qy| + |qz| + |qw - 1| >= 0.0001, plus HasScaleShear when the
// sum of |S - I| over the nine elements >= 0.001. Sums in single precision;
// a NaN sets the flag.
void RecomputeTransformFlags(torvex_transform *T);

// Out (an affine 4x4) = the matrix of T: M = R(q), times S when T has
// HasScaleShear; row i of Out is column i of M, the translation row is
// Position, the last column (0, 0, 0, 1).
void BuildCompositeTransform4x4(torvex_transform const *T, torvex_real32 *Out);

// Out = the transform that applies B first and then A (Out(v) = A(B(v))).
// q = qA qB. When either has HasScaleShear, S = transpose(R(qB)) SA R(qB) SB
// and p = R(qA) SA pB + pA, where the matrix of a transform without
// HasScaleShear is read as the unit matrix whatever it holds;
// otherwise S = I and p = R(qA) pB + pA. Flags = A.Flags | B.Flags.
void ComposeTransforms(torvex_transform *Out, torvex_transform const *A, torvex_transform const *B);

// Out = the inverse of T, so that Out(T(v)) = v: q' = conjugate(q),
// S' = R S^-1 R^-1, p' = -S^-1 R^-1 p, flags recomputed. A singular S has no
// inverse: S^-1 is then read as the unit matrix, so Out inverts the rotation
// and translation alone and stays finite.
void BuildInverseTransform(torvex_transform *Out, torvex_transform const *T);

// Out = the blend of A (t = 0) and B (t = 1); Flags = A.Flags | B.Flags.
// Each part is blended only when its flag is in the combined flags, else it
// is identity: p = (1-t) pA + t pB; q = (1-t) qA + t' qB normalised, t' = -t
// unless qA.qB >= 0 (so q and -q blend to the same rotation);
// S = (1-t) SA + t SB.
void LinearBlendTransform(torvex_transform *Out, torvex_transform const *A, torvex_real32 t,
                          torvex_transform const *B);

// Changes the basis of one transform's parts by the linear map L (3x3,
// column-vector form) with its inverse LInverse: p = L p + Offset;
// R(q) becomes L R(q/|q|) LInverse, turned back into a quaternion and scaled
// by |q|; S = L S LInverse. Offset may be null (no offset). Flags are the
// caller's business (follow with RecomputeTransformFlags).
void ConvertTransformComponentsBasis(torvex_real32 const *Offset, torvex_real32 const *L,
                                     torvex_real32 const *LInverse, torvex_real32 *Position,
                                     torvex_real32 *Orientation, torvex_real32 *ScaleShear);
// The orientation and scale/shear steps of ConvertTransformComponentsBasis
// on their own (a zero quaternion stays zero).
void ConvertOrientationBasis(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 *Orientation);
void ConvertScaleShearBasis(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 *ScaleShear);
// The same change of basis for an affine 4x4 Matrix: its translation row t
// becomes L t + Offset and its linear part M (in column-vector form) becomes
// L M LInverse. Offset may be null.
void ConvertTransformBasis(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 const *LInverse,
                           torvex_real32 *Matrix);

#endif
