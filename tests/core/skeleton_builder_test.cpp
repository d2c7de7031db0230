/*
 * Tests the skeleton builder, which collects bones with local transforms and inverse world
 * matrices, links them by input index, then writes a finished skeleton into a caller's block
 * together with a table mapping each input bone to its output index. The calls go in a fixed
 * order: BeginSkeleton, AddBone for each bone, SetBoneParent, GetResultingSkeletonSize to size the
 * block, then EndSkeletonInPlace, after which the builder is gone. The helpers turn bone_spec
 * tables into built skeletons and check that output parents come before their children. The tests
 * cover LOD error propagation, output order, name storage, flag recomputation, world transforms on
 * random trees, broken parent tables, index checks, null arguments and the 2 GiB size limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "math_test_support.h"
#include "test_support.h"
#include "torvex_math.h"
#include "torvex_math_affine.h"
#include "torvex_memory.h"
#include "torvex_skeleton_builder.h"
#include "torvex_transform.h"

namespace {

torvex_real32 const IdentityQuaternion[4] = {0, 0, 0, 1};
// Row-major 3x3, so the diagonal sits at indices 0, 4 and 8.
torvex_real32 const UnitScale[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
torvex_real32 const IdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Parent is an input bone index, or -1 for a root; Scale goes on all three diagonal entries.
struct bone_spec {
  char const *Name;
  torvex_int32 Parent;
  torvex_real32 Position[3];
  torvex_real32 Orientation[4];
  torvex_real32 Scale;  // uniform
};

// A built skeleton with the block it lives in and the remap table.
struct built_skeleton {
  // Held as 64-bit words so the skeleton written into it starts 8-byte aligned.
  std::vector<torvex_uint64> Block;
  // Entry i holds the output index of input bone i.
  std::vector<torvex_int32> Remap;
  // Points into Block; a moved built_skeleton keeps the same buffer, but a copy would still point
  // into the original's Block.
  torvex_skeleton *Skeleton = nullptr;
};

void AddSpecBone(skeleton_builder *Builder, bone_spec const &Spec) {
  torvex_real32 Scale[9];
  std::memcpy(Scale, UnitScale, sizeof(Scale));
  // Axis * 4 lands on indices 0, 4 and 8, the diagonal of the row-major 3x3.
  for (int Axis = 0; Axis < 3; ++Axis) Scale[Axis * 4] = Spec.Scale;
  // Every spec bone gets an identity inverse world matrix; the LOD and ordering tests read only
  // positions, orientations and scales.
  AddBone(Builder, Spec.Name, Spec.Position, Spec.Orientation, Scale, IdentityMatrix);
}

// Ends Builder into a fresh block of the size it asks for; the remap table
// starts at -7 so untouched entries show.
built_skeleton EndIntoBlock(skeleton_builder *Builder, torvex_int32 RemapCount) {
  built_skeleton Result;
  torvex_int32 const Size = GetResultingSkeletonSize(Builder);
  // Size / 8 + 1 words always covers Size bytes; for 544 bytes that is 69 words, 552 bytes. The
  // 0xCD fill makes bytes the builder never wrote stand out.
  Result.Block.assign((size_t)Size / 8 + 1, 0xCDCDCDCDCDCDCDCDull);
  Result.Remap.assign((size_t)RemapCount, -7);
  // The builder is ended here and must not be used again.
  Result.Skeleton = EndSkeletonInPlace(Builder, Result.Block.data(), Result.Remap.data());
  return Result;
}

// Adds the bones in order, sets every parent other than -1 and builds.
built_skeleton BuildFromSpecs(std::vector<bone_spec> const &Specs) {
  // Allots exactly as many bones as there are specs.
  skeleton_builder *Builder = BeginSkeleton((torvex_int32)Specs.size());
  for (bone_spec const &Spec : Specs) AddSpecBone(Builder, Spec);
  // Parents are set only after every bone is added, so a spec may name a later input bone as its
  // parent.
  for (size_t Bone = 0; Bone < Specs.size(); ++Bone)
    if (Specs[Bone].Parent != -1) SetBoneParent(Builder, (torvex_int32)Bone, Specs[Bone].Parent);
  return EndIntoBlock(Builder, (torvex_int32)Specs.size());
}

// Every output bone names -1 or an earlier bone as its parent.
void ExpectParentsComeFirst(torvex_skeleton const *Skeleton, char const *What = "") {
  for (torvex_int32 Bone = 0; Bone < Skeleton->BoneCount; ++Bone) {
    torvex_int32 const Parent = Skeleton->Bones[Bone].ParentIndex;
    // A bone's parent must come strictly before it, so walking bones in order always finds a
    // parent's data ready.
    EXPECT_TRUE(Parent == -1 || (Parent >= 0 && Parent < Bone)) << What << ": bone " << Bone << " parent " << Parent;
  }
}

TEST(SkeletonBuilder, EmptySkeletonHasNoBonesAndLODTypeZero) {
  skeleton_builder *Builder = BeginSkeleton(0);
  ASSERT_NE(nullptr, Builder);
  built_skeleton Built = EndIntoBlock(Builder, 0);
  ASSERT_NE(nullptr, Built.Skeleton);
  EXPECT_EQ(0, Built.Skeleton->BoneCount);
  EXPECT_EQ(0, Built.Skeleton->LODType);
  EXPECT_EQ(nullptr, Built.Skeleton->Name);
  EXPECT_EQ(nullptr, Built.Skeleton->ExtendedData.Type);
  EXPECT_EQ(nullptr, Built.Skeleton->ExtendedData.Object);
}

TEST(SkeletonBuilder, LODErrorsOfSmallHierarchies) {
  // A 90 degree turn about z: half-angle sine and cosine are both sqrt(0.5).
  torvex_real32 const Q90z[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
  struct lod_case {
    char const *What;
    std::vector<bone_spec> Bones;
    std::vector<torvex_real32> ErrorsByInputBone;
    torvex_int32 LODType;
  } const Cases[] = {
      {"a lone root keeps -1 and gives LODType 0", {{"R", -1, {1, 2, 3}, {0, 0, 0, 1}, 1}}, {-1.0f}, 0},
      {"a child at (3, 4, 0) gives its root 5 and itself half of that",
       {{"R", -1, {0, 0, 0}, {0, 0, 0, 1}, 1}, {"T", 0, {3, 4, 0}, {0, 0, 0, 1}, 1}},
       {5.0f, 2.5f},
       1},
      {"a scaled middle bone: the root sees the grandchild's offset scaled by 2",
       {{"R", -1, {0, 0, 0}, {0, 0, 0, 1}, 1},
        {"B", 0, {0.5f, 0, 0}, {Q90z[0], Q90z[1], Q90z[2], Q90z[3]}, 2},
        {"T", 1, {0, 1, 0}, {0, 0, 0, 1}, 1}},
       {2.0f, 1.0f, 0.5f},
       1},
      {"the root takes the larger of its child's offset and the grandchild's",
       {{"R", -1, {0, 0, 0}, {0, 0, 0, 1}, 1},
        {"B", 0, {0, 7, 0}, {0, 0, 0, 1}, 2},
        {"T", 1, {0, 1, 0}, {0, 0, 0, 1}, 1}},
       {7.0f, 1.0f, 0.5f},
       1},
      {"bones at their parents' places give 0 and LODType 0",
       {{"R", -1, {0, 0, 0}, {0, 0, 0, 1}, 1}, {"A", 0, {0, 0, 0}, {0, 0, 0, 1}, 1}, {"B", 1, {0, 0, 0}, {0, 0, 0, 1}, 1}},
       {0.0f, 0.0f, 0.0f},
       0},
      {"a shrinking bone's long child: its error is carried up to the root",
       {{"R", -1, {0, 0, 0}, {0, 0, 0, 1}, 1},
        {"A", 0, {1, 0, 0}, {0, 0, 0, 1}, 0.1f},
        {"L", 1, {0, 0, 10}, {0, 0, 0, 1}, 1}},
       {10.0f, 10.0f, 5.0f},
       1},
  };
  // Across these cases a bone's error is the largest of its children's offsets measured in its own
  // frame, their offsets scaled into its frame, and its children's errors. A leaf takes half its
  // parent's error, and a lone root keeps -1. In the scaled case T's offset 1 times B's scale 2
  // gives R 2, larger than B's own 0.5.
  for (lod_case const &Case : Cases) {
    built_skeleton Built = BuildFromSpecs(Case.Bones);
    ASSERT_NE(nullptr, Built.Skeleton) << Case.What;
    EXPECT_EQ(Case.LODType, Built.Skeleton->LODType) << Case.What;
    for (size_t Bone = 0; Bone < Case.Bones.size(); ++Bone) {
      // The expected errors are listed by input bone, so each is found through the remap table.
      torvex_bone const &Out = Built.Skeleton->Bones[Built.Remap[Bone]];
      EXPECT_STREQ(Case.Bones[Bone].Name, Out.Name) << Case.What;
      EXPECT_NEAR(Case.ErrorsByInputBone[Bone], Out.LODError, 1e-5f) << Case.What << ": bone " << Bone;
    }
    ExpectParentsComeFirst(Built.Skeleton, Case.What);
  }
}

TEST(SkeletonBuilder, ChildAddedBeforeParentIsWrittenAfterIt) {
  // Bone 0 is the child of bone 1; both sit at the same place, so the sort
  // keeps the placed order.
  built_skeleton Built = BuildFromSpecs({{"Child", 1, {0, 0, 0}, {0, 0, 0, 1}, 1}, {"Parent", -1, {0, 0, 0}, {0, 0, 0, 1}, 1}});
  ASSERT_NE(nullptr, Built.Skeleton);
  EXPECT_EQ(1, Built.Remap[0]);
  EXPECT_EQ(0, Built.Remap[1]);
  EXPECT_STREQ("Parent", Built.Skeleton->Bones[0].Name);
  EXPECT_EQ(-1, Built.Skeleton->Bones[0].ParentIndex);
  EXPECT_EQ(0, Built.Skeleton->Bones[1].ParentIndex);
}

TEST(SkeletonBuilder, RootWithLargerErrorSortsFirstAndParentsStayEarlier) {
  // Errors: Large 6 (its child's offset), LargeChild 2, Small 1, LargeGrandchild 1 (half of 2),
  // SmallChild 0.5. Sorted by decreasing error, with the tie between Small and LargeGrandchild in
  // placed order, this gives the expected list.
  built_skeleton Built = BuildFromSpecs({{"Small", -1, {0, 0, 0}, {0, 0, 0, 1}, 1},
                                         {"SmallChild", 0, {1, 0, 0}, {0, 0, 0, 1}, 1},
                                         {"Large", -1, {0, 0, 0}, {0, 0, 0, 1}, 1},
                                         {"LargeChild", 2, {0, 6, 0}, {0, 0, 0, 1}, 1},
                                         {"LargeGrandchild", 3, {0, 0, 2}, {0, 0, 0, 1}, 1}});
  ASSERT_NE(nullptr, Built.Skeleton);
  char const *const Expected[] = {"Large", "LargeChild", "Small", "LargeGrandchild", "SmallChild"};
  for (int Bone = 0; Bone < 5; ++Bone) EXPECT_STREQ(Expected[Bone], Built.Skeleton->Bones[Bone].Name) << Bone;
  // LargeChild, LargeGrandchild and SmallChild each land after their parents at output 0, 1 and 2.
  EXPECT_EQ(0, Built.Skeleton->Bones[1].ParentIndex);
  EXPECT_EQ(1, Built.Skeleton->Bones[3].ParentIndex);
  EXPECT_EQ(2, Built.Skeleton->Bones[4].ParentIndex);
  EXPECT_EQ(1, Built.Skeleton->LODType);
}

TEST(SkeletonBuilder, NamesAreCopiedInPlacedOrderAndUnnamedBonesTakeNoRoom) {
  std::string Long = "Hip";
  skeleton_builder *Builder = BeginSkeleton(3);
  torvex_real32 const Zero[3] = {0, 0, 0};
  // A null name is allowed and takes no bytes in the name area.
  AddBone(Builder, nullptr, Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  AddBone(Builder, Long.c_str(), Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  AddBone(Builder, "Spine", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  SetBoneParent(Builder, 2, 1);
  // 40 + 3 x 164 + "Hip\0" + "Spine\0" = 542, rounded to 544.
  EXPECT_EQ(544, GetResultingSkeletonSize(Builder));
  built_skeleton Built = EndIntoBlock(Builder, 3);
  Long = "Changed";  // the names live in the block now
  ASSERT_NE(nullptr, Built.Skeleton);
  torvex_bone const *Bones = Built.Skeleton->Bones;
  EXPECT_EQ(nullptr, Bones[Built.Remap[0]].Name);
  EXPECT_STREQ("Hip", Bones[Built.Remap[1]].Name);
  EXPECT_STREQ("Spine", Bones[Built.Remap[2]].Name);
  // The names follow the fixed header and the bone records, packed in placed order whatever order
  // the bones are written in.
  char const *NameArea = (char const *)Built.Block.data() + 40 + 3 * 164;
  EXPECT_EQ(0, std::memcmp("Hip\0Spine\0", NameArea, 10));
}

TEST(SkeletonBuilder, AddBoneStoresTransformWithRecomputedFlagsAndCopiesTheMatrix) {
  skeleton_builder *Builder = BeginSkeleton(2);
  torvex_real32 const Position[3] = {1, 0, 0};
  torvex_real32 const Matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  AddBone(Builder, "A", Position, IdentityQuaternion, UnitScale, Matrix);
  torvex_real32 const Zero[3] = {0, 0, 0};
  AddBone(Builder, "B", Zero, IdentityQuaternion, UnitScale, Matrix);
  built_skeleton Built = EndIntoBlock(Builder, 2);
  ASSERT_NE(nullptr, Built.Skeleton);
  torvex_bone const &A = Built.Skeleton->Bones[Built.Remap[0]];
  torvex_bone const &B = Built.Skeleton->Bones[Built.Remap[1]];
  // The flags come from the values passed: A's nonzero position sets HasPosition, and B, fully
  // identity, gets none.
  EXPECT_EQ((torvex_uint32)HasPosition, A.Transform.Flags);
  EXPECT_EQ(0u, B.Transform.Flags);
  // The inverse world matrix is copied byte for byte; nothing checks that it really is an inverse.
  EXPECT_EQ(0, std::memcmp(Matrix, A.InverseWorldTransform, sizeof(Matrix)));
  EXPECT_EQ(nullptr, A.ExtendedData.Type);
}

// A random tree added in shuffled order (children often before their
// parents), each bone with the inverse of its world matrix. The output must
// give back the same world matrices through its own parent indices, and
// LOD errors must never grow from a parent to its child.
TEST(SkeletonBuilder, RandomTreeKeepsWorldTransformsAndLODOrder) {
  // A fixed seed makes every trial repeat exactly.
  test_random Random(15);
  for (int Trial = 0; Trial < 20; ++Trial) {
    // Between 1 and 40 bones per trial.
    int const Count = 1 + (int)(Random.Next() % 40);
    std::vector<int> Shuffle(Count);
    for (int Index = 0; Index < Count; ++Index) Shuffle[Index] = Index;
    // Fisher-Yates shuffle: logical bone k is added at input position Shuffle[k].
    for (int Index = Count - 1; Index > 0; --Index) std::swap(Shuffle[Index], Shuffle[Random.Next() % (Index + 1)]);
    // Logical bone k has a parent among logical bones before it (or none);
    // it is added as input bone Shuffle[k].
    std::vector<torvex_transform> Local(Count), World(Count);
    std::vector<int> InputParent(Count, -1);
    std::vector<std::vector<torvex_real32>> InverseWorld(Count, std::vector<torvex_real32>(16));
    for (int Logical = 0; Logical < Count; ++Logical) {
      int const Input = Shuffle[Logical];
      // A parent is always an earlier logical bone, so the tree has no cycles; about one bone in
      // five after the first is another root.
      int const ParentLogical = (Logical == 0 || Random.Next() % 5 == 0) ? -1 : (int)(Random.Next() % Logical);
      torvex_transform &T = Local[Input];
      MakeIdentityTransform(&T);
      for (torvex_real32 &P : T.Position) P = Random.Real(-3.0f, 3.0f);
      Random.UnitQuaternion(T.Orientation);
      // Uneven scales plus one shear term make the check cover more than rotation and uniform
      // scale.
      for (int Axis = 0; Axis < 3; ++Axis) T.ScaleShear[Axis][Axis] = Random.Real(0.5f, 1.5f);
      T.ScaleShear[0][1] = Random.Real(-0.2f, 0.2f);
      RecomputeTransformFlags(&T);
      if (ParentLogical == -1) {
        World[Input] = T;
      } else {
        InputParent[Input] = Shuffle[ParentLogical];
        // The parent's world transform is already known because its logical index is smaller.
        ComposeTransforms(&World[Input], &World[InputParent[Input]], &T);
      }
      torvex_real32 Matrix[16];
      BuildCompositeTransform4x4(&World[Input], Matrix);
      // AddBone takes the inverse of the world matrix, so the expected world is inverted here.
      ASSERT_TRUE(InvertAffine4x4(InverseWorld[Input].data(), Matrix));
    }
    skeleton_builder *Builder = BeginSkeleton(Count);
    for (int Input = 0; Input < Count; ++Input)
      AddBone(Builder, nullptr, Local[Input].Position, Local[Input].Orientation, Local[Input].ScaleShear[0],
              InverseWorld[Input].data());
    for (int Input = 0; Input < Count; ++Input)
      if (InputParent[Input] != -1) SetBoneParent(Builder, Input, InputParent[Input]);
    log_capture Log;
    built_skeleton Built = EndIntoBlock(Builder, Count);
    ASSERT_NE(nullptr, Built.Skeleton);
    // A sound tree must end without any log message.
    EXPECT_EQ(0u, Log.Messages.size()) << Log.All();
    ExpectParentsComeFirst(Built.Skeleton, "random tree");
    torvex_bone const *Bones = Built.Skeleton->Bones;
    std::vector<torvex_transform> OutWorld(Count);
    // Output parents come first, so OutWorld[Parent] is filled before any child needs it.
    for (int Bone = 0; Bone < Count; ++Bone) {
      torvex_int32 const Parent = Bones[Bone].ParentIndex;
      if (Parent == -1) {
        OutWorld[Bone] = Bones[Bone].Transform;
      } else {
        ComposeTransforms(&OutWorld[Bone], &OutWorld[Parent], &Bones[Bone].Transform);
        EXPECT_LE(Bones[Bone].LODError, Bones[Parent].LODError) << "trial " << Trial << " bone " << Bone;
      }
      torvex_real32 Matrix[16], Product[16];
      BuildCompositeTransform4x4(&OutWorld[Bone], Matrix);
      // If the rebuilt world matches the one the inverse came from, the product is the identity to
      // within 1e-4.
      Multiply4x4(Product, Bones[Bone].InverseWorldTransform, Matrix);
      for (int Index = 0; Index < 16; ++Index)
        EXPECT_NEAR(IdentityMatrix[Index], Product[Index], 1e-4f) << "trial " << Trial << " bone " << Bone;
    }
    for (int Bone = 1; Bone < Count; ++Bone)
      EXPECT_GE(Bones[Bone - 1].LODError, Bones[Bone].LODError) << "sorted by decreasing error";
  }
}

// Parent tables that are not trees: the builder must end (no endless walk),
// write no parent -2 and read nothing outside the builder, and every bone on
// a bad link becomes a root with an error logged.
TEST(SkeletonBuilder, BadParentTablesEndWithRootsAndErrors) {
  struct parent_case {
    char const *What;
    torvex_int32 Allotted;
    // The helper skips -1, so a -2 really reaches SetBoneParent.
    std::vector<torvex_int32> Parents;   // passed to SetBoneParent as they stand (-1: not called)
    // In the "two bones" case, parents {1, 0} make bone 1 a root and keep bone 0 as its child, so
    // exactly one link of the circle is cut.
    std::vector<bool> BecomesRoot;       // by input bone
    char const *Message;
  } const Cases[] = {
      {"a bone that is its own parent", 2, {-1, 1}, {true, true}, "Circular parenting chain located at bone 1"},
      {"two bones parenting each other", 2, {1, 0}, {false, true}, "Circular parenting chain located at bone 0"},
      {"a circle of three with a tail bone hanging from it",
       4,
       {1, 2, 3, 1},
       {false, false, false, true},
       "Circular parenting chain located at bone 1"},
      {"a circle beside a sound tree", 5, {-1, 0, 4, 2, 3}, {true, false, false, true, false},
       "Circular parenting chain located at bone 2"},
      {"a parent that was allotted but never added", 4, {-1, 3, 1}, {true, true, false},
       "Bone 1 has parent 3, which was never added"},
      {"a negative parent below -1", 3, {-1, -2, 1}, {true, true, false},
       "SetBoneParent parent index (-2) is out of specified bone domain (3)"},
      {"a parent beyond the allotted bones", 3, {-1, 5, 0}, {true, true, false},
       "SetBoneParent parent index (5) is out of specified bone domain (3)"},
  };
  for (parent_case const &Case : Cases) {
    torvex_int32 const Count = (torvex_int32)Case.Parents.size();
    skeleton_builder *Builder = BeginSkeleton(Case.Allotted);
    // Each bone sits one unit up, so every non-root link has a nonzero offset.
    torvex_real32 const Step[3] = {0, 1, 0};
    for (torvex_int32 Bone = 0; Bone < Count; ++Bone)
      AddBone(Builder, "Bone", Step, IdentityQuaternion, UnitScale, IdentityMatrix);
    log_capture Log;
    for (torvex_int32 Bone = 0; Bone < Count; ++Bone)
      if (Case.Parents[Bone] != -1) SetBoneParent(Builder, Bone, Case.Parents[Bone]);
    // The remap table gets Allotted entries even when fewer bones were added.
    built_skeleton Built = EndIntoBlock(Builder, Case.Allotted);
    ASSERT_NE(nullptr, Built.Skeleton) << Case.What;
    EXPECT_EQ(Count, Built.Skeleton->BoneCount) << Case.What;
    EXPECT_TRUE(Log.Contains(Case.Message)) << Case.What << "\n" << Log.All();
    // Each bad table logs exactly one error, all from the skeleton origin.
    EXPECT_EQ(1, Log.CountOfType(ErrorLog)) << Case.What << "\n" << Log.All();
    for (captured_log_message const &Message : Log.Messages) EXPECT_EQ(SkeletonLogOrigin, Message.Origin);
    ExpectParentsComeFirst(Built.Skeleton, Case.What);
    for (torvex_int32 Bone = 0; Bone < Count; ++Bone) {
      torvex_int32 const Out = Built.Remap[Bone];
      // Every added bone must get an output index inside the bone count.
      ASSERT_TRUE(Out >= 0 && Out < Count) << Case.What;
      EXPECT_EQ(Case.BecomesRoot[Bone], Built.Skeleton->Bones[Out].ParentIndex == -1) << Case.What << ": bone " << Bone;
      // LOD errors stay numbers even where the tree was cut.
      EXPECT_FALSE(std::isnan(Built.Skeleton->Bones[Out].LODError)) << Case.What;
    }
    // Only entries for added bones are written; the rest keep the -7 fill.
    for (torvex_int32 Entry = Count; Entry < Case.Allotted; ++Entry)
      EXPECT_EQ(-7, Built.Remap[Entry]) << Case.What << ": entries past the added bones stay untouched";
  }
}

TEST(SkeletonBuilder, IndexChecksRejectOutOfDomainBonesAndExtraBones) {
  skeleton_builder *Builder = BeginSkeleton(2);
  torvex_real32 const Zero[3] = {0, 0, 0};
  AddBone(Builder, "A", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  AddBone(Builder, "B", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  // Set before the capture starts, so this valid link adds no message.
  SetBoneParent(Builder, 1, 0);
  log_capture Log;
  AddBone(Builder, "C", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  SetBoneParent(Builder, 2, 0);
  SetBoneParent(Builder, -1, 0);
  // Rejected, and it also drops the parent 0 set earlier: bone 1 ends as a root.
  SetBoneParent(Builder, 1, 2);
  EXPECT_TRUE(Log.Contains("AddBone called after all allotted bones were already used"));
  EXPECT_TRUE(Log.Contains("SetBoneParent bone index (2) is out of specified bone domain (2)"));
  EXPECT_TRUE(Log.Contains("SetBoneParent bone index (-1) is out of specified bone domain (2)"));
  EXPECT_TRUE(Log.Contains("SetBoneParent parent index (2) is out of specified bone domain (2)"));
  // The third AddBone and the three bad SetBoneParent calls each log once.
  EXPECT_EQ(4, Log.CountOfType(ErrorLog));
  built_skeleton Built = EndIntoBlock(Builder, 2);
  ASSERT_NE(nullptr, Built.Skeleton);
  EXPECT_EQ(2, Built.Skeleton->BoneCount);
  EXPECT_EQ(-1, Built.Skeleton->Bones[Built.Remap[1]].ParentIndex) << "a rejected parent makes the bone a root";
}

TEST(SkeletonBuilder, NullArgumentsAreRefusedAndTheBuilderIsAlwaysFreed) {
  void *Check = BeginAllocationCheck();
  log_capture Log;
  EXPECT_EQ(nullptr, BeginSkeleton(-1));
  torvex_real32 const Zero[3] = {0, 0, 0};
  AddBone(nullptr, "A", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  SetBoneParent(nullptr, 0, -1);
  EXPECT_EQ(0, GetResultingSkeletonSize(nullptr));
  EXPECT_EQ(nullptr, EndSkeletonInPlace(nullptr, nullptr, nullptr));
  // Five calls with bad arguments produce four errors between them.
  EXPECT_EQ(4, Log.CountOfType(ErrorLog));
  skeleton_builder *Builder = BeginSkeleton(1);
  AddBone(Builder, "A", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  // With no block the end fails, yet the allocation check still passes, so the builder is released
  // anyway.
  EXPECT_EQ(nullptr, EndSkeletonInPlace(Builder, nullptr, nullptr));
  Builder = BeginSkeleton(1);
  AddBone(Builder, "A", Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
  std::vector<torvex_uint64> Block(64);
  // A null remap table is accepted when the block is given.
  EXPECT_NE(nullptr, EndSkeletonInPlace(Builder, Block.data(), nullptr)) << "the remap table may be null";
  EXPECT_TRUE(EndAllocationCheck(Check));
}

// Sizes from 2^31 bytes on do not fit the i32 result and are refused; the
// rounding to 4 counts. 4096 bones share one long name buffer.
TEST(SkeletonBuilder, ResultingSizeRefusesTwoGigabytes) {
  torvex_int32 const BoneCount = 4096;
  // 40 bytes of header plus 164 per bone record, before any names.
  torvex_int64 const Fixed = 40 + (torvex_int64)BoneCount * 164;
  // Every name is a suffix of this one buffer, so the test never allocates anything near 2 GiB;
  // only the summed size grows.
  std::string Buffer(600000, 'n');
  struct size_case {
    torvex_int64 Total;  // before rounding
    torvex_int32 Expected;
  } const Cases[] = {{((torvex_int64)1 << 31) - 4, 2147483644}, {((torvex_int64)1 << 31) - 3, 0}};
  for (size_case const &Case : Cases) {
    torvex_int64 const Names = Case.Total - Fixed;
    // Names = 2147483644 - 671784 = 2146811860 gives Each = 524124 and Last = 524080 in the first
    // case, both under the 600000-byte buffer.
    torvex_int64 const Each = Names / BoneCount;  // bytes per name, the last one takes the rest
    torvex_int64 const Last = Names - Each * (BoneCount - 1);
    ASSERT_LE(Last, (torvex_int64)Buffer.size());
    skeleton_builder *Builder = BeginSkeleton(BoneCount);
    torvex_real32 const Zero[3] = {0, 0, 0};
    for (torvex_int32 Bone = 0; Bone < BoneCount; ++Bone) {
      // Subtracting 1 leaves room for the terminator, so a name of Length characters takes Each or
      // Last bytes.
      torvex_int64 const Length = (Bone + 1 < BoneCount ? Each : Last) - 1;
      AddBone(Builder, Buffer.c_str() + Buffer.size() - Length, Zero, IdentityQuaternion, UnitScale, IdentityMatrix);
    }
    log_capture Log;
    EXPECT_EQ(Case.Expected, GetResultingSkeletonSize(Builder)) << Case.Total;
    EXPECT_EQ(Case.Expected == 0, Log.Contains("Parameter check failed. (Verbose logging disabled)")) << Case.Total;
    // Ended with no block only to release the builder; the result is not used.
    EndSkeletonInPlace(Builder, nullptr, nullptr);
  }
}

}  // namespace
