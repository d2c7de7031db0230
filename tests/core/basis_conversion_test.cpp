#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math_test_support.h"
#include "torvex_basis_conversion.h"
#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_transform.h"

namespace {

torvex_real32 const S = std::sqrt(0.5f);

// A tree of one skeleton (two bones) and one model, with a null entry in
// front of each list.
struct small_file {
  torvex_file_info Root;
  torvex_skeleton Skeleton;
  torvex_bone Bones[2];
  torvex_model Model;
  torvex_skeleton *SkeletonList[2];
  torvex_model *ModelList[2];

  small_file() {
    MakeEmptyDataTypeObject(torvex_file_info_type, &Root);
    MakeEmptyDataTypeObject(torvex_skeleton_type, &Skeleton);
    MakeEmptyDataTypeObject(torvex_model_type, &Model);
    for (torvex_bone &Bone : Bones) MakeEmptyDataTypeObject(torvex_bone_type, &Bone);
    Skeleton.BoneCount = 2;
    Skeleton.Bones = Bones;
    SkeletonList[0] = nullptr;
    SkeletonList[1] = &Skeleton;
    ModelList[0] = nullptr;
    ModelList[1] = &Model;
    Root.SkeletonCount = 2;
    Root.Skeletons = SkeletonList;
    Root.ModelCount = 2;
    Root.Models = ModelList;
    // Bone 0: at (1, 2, 3), turned 90 degrees about X, sheared x by z.
    torvex_transform &T = Bones[0].Transform;
    T.Position[0] = 1, T.Position[1] = 2, T.Position[2] = 3;
    T.Orientation[0] = S, T.Orientation[3] = S;
    T.ScaleShear[0][2] = 0.5f;
    T.Flags = HasPosition | HasOrientation | HasScaleShear;
    // Its inverse world matrix: the same turn (as an affine row-vector
    // matrix, so the transposed rotation) and a translation row (4, 5, 6).
    torvex_real32 const Inverse[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 4, 5, 6, 1};
    std::memcpy(Bones[0].InverseWorldTransform, Inverse, sizeof(Inverse));
    // Bone 1, a child, at the identity.
    Bones[1].ParentIndex = 0;
    for (int Index = 0; Index < 16; ++Index) Bones[1].InverseWorldTransform[Index] = (Index % 5 == 0) ? 1.0f : 0.0f;
    Model.InitialPlacement.Position[0] = 1;
    Model.InitialPlacement.Flags = HasPosition;
  }
};

TEST(TransformFile, MirrorWithOffsetConvertsBonesAndModelsByHand) {
  small_file File;
  torvex_real32 const Offset[3] = {10, 20, 30};
  torvex_real32 const Mirror[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  TransformFile(&File.Root, Offset, Mirror, Mirror, 0.001f);

  torvex_transform const &T = File.Bones[0].Transform;
  torvex_real32 const Position[3] = {11, 22, 27};
  ExpectNear3(Position, T.Position, 1e-6f, "L p + Offset");
  // Mirroring z turns a rotation about X the other way.
  torvex_real32 const Orientation[4] = {-S, 0, 0, S};
  ExpectSameRotation(Orientation, T.Orientation, 1e-6f, "L R L^-1");
  torvex_real32 const ScaleShear[9] = {1, 0, -0.5f, 0, 1, 0, 0, 0, 1};
  ExpectNear9(ScaleShear, T.ScaleShear[0], 1e-6f, "L S L^-1");
  EXPECT_EQ((torvex_uint32)(HasPosition | HasOrientation | HasScaleShear), T.Flags);
  torvex_real32 const Inverse[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 14, 25, 24, 1};
  for (int Index = 0; Index < 16; ++Index)
    EXPECT_NEAR(Inverse[Index], File.Bones[0].InverseWorldTransform[Index], 1e-6f) << Index;

  // The child receives the offset as well, and its flags say so.
  ExpectNear3(Offset, File.Bones[1].Transform.Position, 0.0f, "every bone gets the offset");
  EXPECT_EQ((torvex_uint32)HasPosition, File.Bones[1].Transform.Flags);
  ExpectNear3(Offset, File.Bones[1].InverseWorldTransform + 12, 0.0f, "the inverse world translation too");

  torvex_real32 const ModelPosition[3] = {11, 20, 30};
  ExpectNear3(ModelPosition, File.Model.InitialPlacement.Position, 0.0f, "model placement");
  EXPECT_EQ((torvex_uint32)HasPosition, File.Model.InitialPlacement.Flags);
}

TEST(TransformFile, IdentityChangesNothingButStaleFlags) {
  small_file File;
  File.Bones[1].Transform.Flags = HasPosition | HasOrientation | HasScaleShear;
  small_file const Before;
  torvex_real32 const Zero[3] = {0, 0, 0};
  torvex_real32 Identity[9];
  MakeIdentity3x3(Identity);
  TransformFile(&File.Root, Zero, Identity, Identity, 0.001f);
  for (int Bone = 0; Bone < 2; ++Bone) {
    torvex_transform const &T = File.Bones[Bone].Transform;
    torvex_transform const &B = Before.Bones[Bone].Transform;
    ExpectNear3(B.Position, T.Position, 0.0f);
    ExpectSameRotation(B.Orientation, T.Orientation, 1e-6f);
    ExpectNear9(B.ScaleShear[0], T.ScaleShear[0], 0.0f);
    for (int Index = 0; Index < 16; ++Index)
      EXPECT_EQ(Before.Bones[Bone].InverseWorldTransform[Index], File.Bones[Bone].InverseWorldTransform[Index]);
  }
  EXPECT_EQ((torvex_uint32)(HasPosition | HasOrientation | HasScaleShear), File.Bones[0].Transform.Flags);
  EXPECT_EQ(0u, File.Bones[1].Transform.Flags) << "recomputed from the values";
}

// Centimetres to metres: positions shrink a hundredfold, rotations and
// scale/shear stay as they are.
TEST(TransformFile, UniformRescaleMovesPositionsOnly) {
  small_file File;
  torvex_real32 const ToMetres[9] = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.01f};
  torvex_real32 const ToCentimetres[9] = {100, 0, 0, 0, 100, 0, 0, 0, 100};
  TransformFile(&File.Root, nullptr, ToMetres, ToCentimetres, 0.00001f);
  torvex_transform const &T = File.Bones[0].Transform;
  torvex_real32 const Position[3] = {0.01f, 0.02f, 0.03f};
  ExpectNear3(Position, T.Position, 1e-7f);
  torvex_real32 const Orientation[4] = {S, 0, 0, S};
  ExpectSameRotation(Orientation, T.Orientation, 1e-6f);
  torvex_real32 const ScaleShear[9] = {1, 0, 0.5f, 0, 1, 0, 0, 0, 1};
  ExpectNear9(ScaleShear, T.ScaleShear[0], 1e-6f);
  torvex_real32 const Translation[3] = {0.04f, 0.05f, 0.06f};
  ExpectNear3(Translation, File.Bones[0].InverseWorldTransform + 12, 1e-7f);
  EXPECT_NEAR(0.01f, File.Model.InitialPlacement.Position[0], 1e-7f);
  EXPECT_EQ((torvex_uint32)HasPosition, File.Model.InitialPlacement.Flags);
}

}  // namespace
