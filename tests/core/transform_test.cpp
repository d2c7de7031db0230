/*
 * Checks the transform routines against a reference that computes R(q) S v + p directly, mostly
 * using seeded random transforms that combine a rotation, a translation and a sheared, non-uniform
 * scale. Most tests pass a transform through the routine under test, then map a random point
 * through both the result and the reference and compare within a tolerance. Flags decide which
 * components take effect, and an unflagged scale/shear counts as the unit matrix. The
 * flag-recomputation and blend tests run hand-built case tables instead of random points. The two
 * basis-conversion tests share one fixed matrix, its inverse and an offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math_test_support.h"
#include "torvex_math.h"
#include "torvex_math_affine.h"
#include "torvex_transform.h"

namespace {

// Out = R(q) S v + p, straight from the definition.
void ApplyTransform(torvex_real32 *Out, torvex_transform const &T, torvex_real32 const *V) {
  torvex_real32 Point[3] = {V[0], V[1], V[2]};
  // Scale/shear goes first and rotation second, because the two do not commute in general.
  // Reversing them would make every comparison below disagree with the routines.
  VectorTransform3x3InPlace(Point, T.ScaleShear[0]);
  RotateVectorByQuaternion(Point, T.Orientation);
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = Point[Axis] + T.Position[Axis];
}

// A transform with a rotation, a translation and a sheared, non-uniform
// scale, all flags set.
torvex_transform RandomShearedTransform(test_random &Random) {
  torvex_transform T;
  T.Flags = HasPosition | HasOrientation | HasScaleShear;
  for (torvex_real32 &P : T.Position) P = Random.Real(-10.0f, 10.0f);
  Random.UnitQuaternion(T.Orientation);
  // Diagonal entries are drawn from [0.5, 2] and off-diagonal entries from [-0.3, 0.3], so every
  // trial has both a non-uniform scale and a shear.
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column)
      T.ScaleShear[Row][Column] = (Row == Column) ? Random.Real(0.5f, 2.0f) : Random.Real(-0.3f, 0.3f);
  return T;
}

TEST(RecomputeTransformFlags, ThresholdsTable) {
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  // The expected flags imply that a group's deviation from identity is summed over its components.
  // For position, 3 × 0.0004 = 0.0012 sets HasPosition while 3 × 0.0003 = 0.0009 does not. A NaN
  // anywhere in a group sets that group's flag, and w = -1 sets HasOrientation even though it is
  // the same rotation.
  struct flags_case {
    torvex_real32 Position[3];
    torvex_real32 Orientation[4];
    torvex_real32 Diagonal;
    torvex_real32 Shear;
    torvex_uint32 Flags;
    char const *What;
  } const Cases[] = {
      {{0, 0, 0}, {0, 0, 0, 1}, 1.0f, 0.0f, 0, "identity"},
      {{0.0004f, 0.0004f, 0.0004f}, {0, 0, 0, 1}, 1.0f, 0.0f, HasPosition, "0.0004 x3 sets the position"},
      {{0.0003f, 0.0003f, 0.0003f}, {0, 0, 0, 1}, 1.0f, 0.0f, 0, "0.0003 x3 does not"},
      {{-0.001f, 0, 0}, {0, 0, 0, 1}, 1.0f, 0.0f, HasPosition, "signs do not matter"},
      {{NaN, 0, 0}, {0, 0, 0, 1}, 1.0f, 0.0f, HasPosition, "a NaN position"},
      {{0, 0, 0}, {0.0001f, 0, 0, 1}, 1.0f, 0.0f, HasOrientation, "0.0001 sets the orientation"},
      {{0, 0, 0}, {0.00003f, 0.00003f, 0.00003f, 1}, 1.0f, 0.0f, 0, "0.00009 does not"},
      {{0, 0, 0}, {0, 0, 0, -1}, 1.0f, 0.0f, HasOrientation, "-1 is the same rotation but differs"},
      {{0, 0, 0}, {0, 0, 0, NaN}, 1.0f, 0.0f, HasOrientation, "a NaN orientation"},
      {{0, 0, 0}, {0, 0, 0, 1}, 1.0003f, 0.0f, 0, "0.0009 of scale does not"},
      {{0, 0, 0}, {0, 0, 0, 1}, 1.0004f, 0.0f, HasScaleShear, "0.0012 of scale sets"},
      {{0, 0, 0}, {0, 0, 0, 1}, 1.0f, 0.0005f, HasScaleShear, "two shears of 0.0005 set"},
      {{0, 0, 0}, {0, 0, 0, 1}, NaN, 0.0f, HasScaleShear, "a NaN scale"},
      {{1, 0, 0}, {1, 0, 0, 0}, 2.0f, 0.0f, HasPosition | HasOrientation | HasScaleShear, "everything"},
  };
  for (flags_case const &Case : Cases) {
    torvex_transform T;
    MakeIdentityTransform(&T);
    // Stale bits are set first, so the test fails if recomputation ORs into the old flags instead
    // of replacing them.
    T.Flags = 0xFFu;
    Copy3(T.Position, Case.Position);
    Copy4(T.Orientation, Case.Orientation);
    for (int Axis = 0; Axis < 3; ++Axis) T.ScaleShear[Axis][Axis] = Case.Diagonal;
    // The shear is written into a symmetric pair, so one case value of 0.0005 contributes 2 ×
    // 0.0005 = 0.001 to the sum.
    T.ScaleShear[0][1] = T.ScaleShear[1][0] = Case.Shear;
    RecomputeTransformFlags(&T);
    EXPECT_EQ(Case.Flags, T.Flags) << Case.What;
  }
}

// The matrix is used with row vectors: v maps to v·M, and the translation sits in M[12..14].
TEST(BuildCompositeTransform4x4, RowVectorMatrixMapsLikeTheTransform) {
  test_random Random(11);
  for (int Trial = 0; Trial < 50; ++Trial) {
    torvex_transform T = RandomShearedTransform(Random);
    torvex_real32 M[16];
    BuildCompositeTransform4x4(&T, M);
    // An affine matrix must have 0, 0, 0 in its last column and 1 at M[15].
    EXPECT_EQ(0.0f, M[3] + M[7] + M[11]);
    EXPECT_EQ(1.0f, M[15]);
    torvex_real32 const V[3] = {Random.Real(-1, 1), Random.Real(-1, 1), Random.Real(-1, 1)};
    torvex_real32 Expected[3], Actual[3];
    ApplyTransform(Expected, T, V);
    for (int Column = 0; Column < 3; ++Column)
      Actual[Column] = V[0] * M[Column] + V[1] * M[4 + Column] + V[2] * M[8 + Column] + M[12 + Column];
    ExpectNear3(Expected, Actual, 1e-4f);

    // The matrix still holds a shear after its flag is cleared, so the builder must ignore it. The
    // reference therefore uses an identity-scaled copy of the transform.
    T.Flags = HasPosition | HasOrientation;  // the scale/shear is not applied without its flag
    BuildCompositeTransform4x4(&T, M);
    torvex_transform Unscaled = T;
    MakeIdentity3x3(Unscaled.ScaleShear[0]);
    ApplyTransform(Expected, Unscaled, V);
    for (int Column = 0; Column < 3; ++Column)
      Actual[Column] = V[0] * M[Column] + V[1] * M[4 + Column] + V[2] * M[8 + Column] + M[12 + Column];
    ExpectNear3(Expected, Actual, 1e-4f);
  }
}

TEST(ComposeTransforms, AppliesBThenA) {
  // Which of A and B have HasScaleShear; an unflagged matrix is not applied
  // even though it holds a shear.
  torvex_uint32 const ScaleShearFlags[4][2] = {{HasScaleShear, HasScaleShear}, {0, HasScaleShear}, {HasScaleShear, 0}, {0, 0}};
  test_random Random(12);
  for (int Trial = 0; Trial < 80; ++Trial) {
    torvex_transform A = RandomShearedTransform(Random), B = RandomShearedTransform(Random), Out;
    A.Flags = HasPosition | HasOrientation | ScaleShearFlags[Trial % 4][0];
    B.Flags = HasOrientation | ScaleShearFlags[Trial % 4][1];
    ComposeTransforms(&Out, &A, &B);
    // The composed flags are the union of the inputs' flags.
    EXPECT_EQ(A.Flags | B.Flags, Out.Flags);
    // The reference must also treat unflagged matrices as the unit matrix before it applies B and
    // then A.
    if (!(A.Flags & HasScaleShear)) MakeIdentity3x3(A.ScaleShear[0]);
    if (!(B.Flags & HasScaleShear)) MakeIdentity3x3(B.ScaleShear[0]);
    torvex_real32 const V[3] = {Random.Real(-1, 1), Random.Real(-1, 1), Random.Real(-1, 1)};
    torvex_real32 Inner[3], Expected[3], Actual[3];
    ApplyTransform(Inner, B, V);
    ApplyTransform(Expected, A, Inner);
    ApplyTransform(Actual, Out, V);
    ExpectNear3(Expected, Actual, 1e-3f, "composed");
  }
}

TEST(ComposeTransforms, WithTheInverseGivesIdentityOnShearedTransforms) {
  test_random Random(13);
  torvex_transform Identity;
  MakeIdentityTransform(&Identity);
  for (int Trial = 0; Trial < 200; ++Trial) {
    torvex_transform T = RandomShearedTransform(Random), Inverse, Both[2];
    // The inverse is composed on both sides, and each product must come back to identity within
    // tolerance.
    BuildInverseTransform(&Inverse, &T);
    ComposeTransforms(&Both[0], &Inverse, &T);
    ComposeTransforms(&Both[1], &T, &Inverse);
    for (torvex_transform const &Product : Both) {
      EXPECT_EQ(T.Flags | Inverse.Flags, Product.Flags);
      ExpectNear3(Identity.Position, Product.Position, 1e-4f, "position");
      ExpectSameRotation(Identity.Orientation, Product.Orientation, 1e-5f, "orientation");
      ExpectNear9(Identity.ScaleShear[0], Product.ScaleShear[0], 1e-5f, "scale/shear");
    }
  }
}

TEST(BuildInverseTransform, SingularScaleShearStaysFinite) {
  torvex_transform T;
  MakeIdentityTransform(&T);
  T.Position[0] = 3.0f;
  // (0, 0, √½, √½) is a quarter turn about z, since w is stored last.
  T.Orientation[2] = std::sqrt(0.5f);
  T.Orientation[3] = std::sqrt(0.5f);
  // A zero diagonal makes the scale/shear singular, so the test only asks for finite output plus
  // the expected position.
  for (int Axis = 0; Axis < 3; ++Axis) T.ScaleShear[Axis][Axis] = 0.0f;
  torvex_transform Inverse;
  BuildInverseTransform(&Inverse, &T);
  ExpectAllFinite(3, Inverse.Position, "position");
  ExpectAllFinite(4, Inverse.Orientation, "orientation");
  ExpectAllFinite(9, Inverse.ScaleShear[0], "scale/shear");
  // Rotating p = (3, 0, 0) back by a quarter turn gives (0, -3, 0), and negating it gives (0, 3,
  // 0). The zero scale does not enter the expected value.
  torvex_real32 const Back[3] = {0, 3, 0};  // -R^-1 p for a quarter turn about z
  ExpectNear3(Back, Inverse.Position, 1e-6f);
}

// Each case fixes the orientations and flags and checks the blended orientation, position and
// scale/shear.
TEST(LinearBlendTransform, BlendsTable) {
  torvex_real32 const H = std::sqrt(0.5f);
  struct blend_case {
    torvex_uint32 FlagsA, FlagsB;
    torvex_real32 QA[4], QB[4];
    torvex_real32 t;
    torvex_real32 Q[4];
    char const *What;
  } const Cases[] = {
      {HasOrientation, 0, {0, 0, H, H}, {0, 0, -H, -H}, 0.5f, {0, 0, H, H}, "q and -q blend to q, not zero"},
      {HasOrientation, 0, {0, 0, 0, 1}, {0, 0, 1, 0}, 0.5f, {0, 0, H, H}, "half of a half turn"},
      {0, HasOrientation, {0, 0, 0, 1}, {1, 0, 0, 0}, 0.0f, {0, 0, 0, 1}, "t = 0 gives A"},
      {HasPosition, 0, {0, 0, 1, 0}, {0, 0, 1, 0}, 0.5f, {0, 0, 0, 1}, "unflagged orientation is identity"},
  };
  for (blend_case const &Case : Cases) {
    torvex_transform A, B, Out;
    MakeIdentityTransform(&A);
    MakeIdentityTransform(&B);
    A.Flags = Case.FlagsA;
    B.Flags = Case.FlagsB;
    Copy4(A.Orientation, Case.QA);
    Copy4(B.Orientation, Case.QB);
    // The positions are 2 and 4, so a flagged blend at t gives 2 + 2t. A's scale of 3 is never
    // flagged in these cases, so the output keeps 1.
    A.Position[0] = 2.0f;
    B.Position[0] = 4.0f;
    A.ScaleShear[0][0] = 3.0f;
    LinearBlendTransform(&Out, &A, Case.t, &B);
    EXPECT_EQ(Case.FlagsA | Case.FlagsB, Out.Flags) << Case.What;
    ExpectNear4(Case.Q, Out.Orientation, 1e-6f, Case.What);
    // If neither side has HasPosition, the blended position is expected to be 0.
    torvex_real32 const Position = (Out.Flags & HasPosition) ? 2.0f + 2.0f * Case.t : 0.0f;
    EXPECT_FLOAT_EQ(Position, Out.Position[0]) << Case.What;
    EXPECT_EQ(1.0f, Out.ScaleShear[0][0]) << "unflagged scale/shear is the unit matrix";
  }
  torvex_transform A, B, Out;
  MakeIdentityTransform(&A);
  MakeIdentityTransform(&B);
  // Only A is flagged here, yet B's matrix enters the blend. At t = 0.25, [0][0] = 0.75·3 + 0.25·1
  // = 2.5 and [1][0] = 0.75·0 + 0.25·2 = 0.5.
  A.Flags = HasScaleShear;
  A.ScaleShear[0][0] = 3.0f;
  B.ScaleShear[1][0] = 2.0f;
  LinearBlendTransform(&Out, &A, 0.25f, &B);
  EXPECT_FLOAT_EQ(2.5f, Out.ScaleShear[0][0]);
  EXPECT_FLOAT_EQ(0.5f, Out.ScaleShear[1][0]);
}

// A mirror with uniform scale and a quarter turn of the axes: y up to z up.
torvex_real32 const BasisL[9] = {-2, 0, 0, 0, 0, -2, 0, 2, 0};
// This is the hand-computed inverse of BasisL; each row of BasisL has a single nonzero entry of
// ±2, so each inverse entry is ±0.5. The conversion routines take the matrix and its inverse as
// separate arguments.
torvex_real32 const BasisLInverse[9] = {-0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, 0};
torvex_real32 const BasisOffset[3] = {1, 2, 3};

TEST(ConvertTransformComponentsBasis, ConvertedTransformMapsConvertedPoints) {
  test_random Random(14);
  for (int Trial = 0; Trial < 50; ++Trial) {
    torvex_transform T = RandomShearedTransform(Random), Converted = T;
    // Doubling the quaternion shows that the conversion keeps its length. It is normalized again
    // before any point is mapped.
    for (torvex_real32 &Element : Converted.Orientation) Element *= 2.0f;  // not of unit length
    ConvertTransformComponentsBasis(BasisOffset, BasisL, BasisLInverse, Converted.Position, Converted.Orientation,
                                    Converted.ScaleShear[0]);
    torvex_real32 const Length = std::sqrt(Converted.Orientation[0] * Converted.Orientation[0] +
                                           Converted.Orientation[1] * Converted.Orientation[1] +
                                           Converted.Orientation[2] * Converted.Orientation[2] +
                                           Converted.Orientation[3] * Converted.Orientation[3]);
    EXPECT_NEAR(2.0f, Length, 1e-5f) << "the quaternion keeps its length";
    for (torvex_real32 &Element : Converted.Orientation) Element /= Length;
    // T'(L v) = L T(v) + Offset.
    torvex_real32 const V[3] = {Random.Real(-1, 1), Random.Real(-1, 1), Random.Real(-1, 1)};
    torvex_real32 Mapped[3], Expected[3], ConvertedV[3] = {V[0], V[1], V[2]}, Actual[3];
    ApplyTransform(Mapped, T, V);
    Copy3(Expected, Mapped);
    // These two steps form L·T(v) + Offset, which is the left side of the check.
    VectorTransform3x3InPlace(Expected, BasisL);
    ScaleAdd3(Expected, 1.0f, BasisOffset);
    VectorTransform3x3InPlace(ConvertedV, BasisL);
    ApplyTransform(Actual, Converted, ConvertedV);
    ExpectNear3(Expected, Actual, 1e-3f);
  }
}

// This is the same check on the 4x4 row-vector matrix instead of on the separate components.
TEST(ConvertTransformBasis, ConvertedMatrixMapsConvertedPoints) {
  test_random Random(15);
  for (int Trial = 0; Trial < 50; ++Trial) {
    torvex_transform T = RandomShearedTransform(Random);
    torvex_real32 M[16], Converted[16];
    BuildCompositeTransform4x4(&T, M);
    Copy4x4(Converted, M);
    ConvertTransformBasis(BasisOffset, BasisL, BasisLInverse, Converted);
    // The converted matrix must remain affine, with last column 0, 0, 0, 1.
    EXPECT_EQ(0.0f, Converted[3] + Converted[7] + Converted[11]);
    EXPECT_EQ(1.0f, Converted[15]);
    torvex_real32 const V[3] = {Random.Real(-1, 1), Random.Real(-1, 1), Random.Real(-1, 1)};
    torvex_real32 Expected[3], Actual[3], ConvertedV[3] = {V[0], V[1], V[2]};
    ApplyTransform(Expected, T, V);
    VectorTransform3x3InPlace(Expected, BasisL);
    ScaleAdd3(Expected, 1.0f, BasisOffset);
    VectorTransform3x3InPlace(ConvertedV, BasisL);
    for (int Column = 0; Column < 3; ++Column)
      Actual[Column] = ConvertedV[0] * Converted[Column] + ConvertedV[1] * Converted[4 + Column] +
                       ConvertedV[2] * Converted[8 + Column] + Converted[12 + Column];
    ExpectNear3(Expected, Actual, 1e-3f);
  }
}

}  // namespace
