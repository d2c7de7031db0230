// The skeleton and model phases over a small synthetic tool node graph: FBX
// nodes made in a scene, one tool bone per node, merged into one tool node,
// with settings items the tests switch on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fbx_test_support.h"
#include "fbx_torvex_tool_interface.h"
#include "math_test_support.h"
#include "settings_tree_test_support.h"
#include "test_support.h"
#include "torvex_math_affine.h"
#include "torvex_memory_arena.h"
#include "torvex_pointer_hash.h"
#include "torvex_scene_parser.h"
#include "torvex_skeleton_phase.h"
#include "torvex_tool_node_graph.h"

namespace {

// Id of the model item's move-to-origin checkbox; the fixture adds it to the model item and
// switches it off.
enum : torvex_uint32 { MoveToOrigin = 97 };

// Expected product of a bone's inverse world matrix and its world matrix.
torvex_real32 const IdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds a small rig in an empty FBX scene, one tool bone per FBX node, all merged into a single
// model node, with a phase context whose root lists point at fixed arrays of four.
struct skeleton_phase_fixture : settings_tree_fixture {
  void SetUp() override {
    settings_tree_fixture::SetUp();
    Tool = CreateToolContext(Scene.Scene, "rig.fbx", nullptr, nullptr);
    Graph = CreateToolNodeGraph();
    // Zeroing first leaves each context member not set below null or zero.
    std::memset((void *)&Context, 0, sizeof(Context));
    Context.Arena = NewMemoryArena();
    Context.Strings = Strings;
    Context.Tool = Tool;
    Context.Graph = Graph;
    MakeEmptyDataTypeObject(torvex_file_info_type, &Context.Root);
    // The root's skeleton and model lists use the fixture's arrays, each with room for four
    // entries.
    Context.Root.Skeletons = SkeletonList;
    Context.Root.Models = ModelList;
    Context.RootCapacity[RootSkeletons] = 4;
    Context.RootCapacity[RootModels] = 4;
  }
  void TearDown() override {
    FreeMemoryArena(Context.Arena);
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Tool);
    settings_tree_fixture::TearDown();
  }

  // A settings item whose own requester has the given checkboxes, all on.
  settings_node *Item(char const *Name, std::initializer_list<torvex_uint32> Ids) {
    // Each listed id becomes a checkbox switched on; the item is a parentless node holding this
    // requester.
    requester *Requester = CreateRequester(nullptr, &Requesters, &Settings, 17, Name, nullptr, nullptr);
    for (torvex_uint32 Id : Ids) {
      requester_setting *Setting = CreateSetting(Requester, Id, 0, "", "");
      Setting->Type = CheckboxSetting;
      SetSettingValue(Setting, 1);
    }
    return AddNode(Name, nullptr, Requester);
  }
  static void Set(settings_node *Node, torvex_uint32 Id, torvex_int32 Value) {
    SetSettingValue(FindSettingById(Node->Requester, Id), Value);
  }

  // An FBX node under Parent (null: the scene root) with a tool bone in the
  // one tool node, settings item included.
  tool_bone *AddBone(char const *Name, FbxNode *Parent, FbxDouble3 Translation, FbxDouble3 Rotation = FbxDouble3(0, 0, 0),
                     FbxDouble3 Scaling = FbxDouble3(1, 1, 1)) {
    // The node goes under Parent, or under the scene root when Parent is null, with its local
    // translation, rotation and scaling.
    FbxNode *Node = FbxNode::Create(Scene.Scene, Name);
    (Parent ? Parent : Scene.Scene->GetRootNode())->AddChild(Node);
    Node->LclTranslation.Set(Translation);
    Node->LclRotation.Set(Rotation);
    Node->LclScaling.Set(Scaling);
    tool_bone *Bone = AddToolBone(Graph, Node);
    // Mapping the FBX node to its bone lets a bone's parent bone be found from the FBX parent
    // node.
    AddPointerToHash(Tool->NodeMap, PointerHashKey(Node), Bone);
    // Each bone gets its own item holding only the data checkbox, switched on.
    Bone->ModelSettings = Item(Name, {IncludeDataSettingId});
    // The first bone's tool node becomes the model node and gets the model item; each later bone's
    // node is merged into it.
    if (!ModelNode) {
      ModelNode = Bone->Node;
      ModelNode->ModelSettings = Item("Model", {IncludeDataSettingId, IncludeReferenceSettingId, MoveToOrigin});
      // Move to origin starts off; the tests that need it switch it on.
      Set(ModelNode->ModelSettings, MoveToOrigin, 0);
    } else {
      MergeToolNodes(Graph, ModelNode, Bone->Node);
    }
    return Bone;
  }

  // The usual rig: Hips at (0, 90, 0) turned about Y, a spine chain with a
  // scaled chest, and a leg.
  void AddRig() {
    Hips = AddBone("Hips", nullptr, FbxDouble3(0, 90, 0), FbxDouble3(0, 30, 0));
    Spine = AddBone("Spine", Hips->SceneNode, FbxDouble3(0, 10, 0), FbxDouble3(10, 0, 0));
    Chest = AddBone("Chest", Spine->SceneNode, FbxDouble3(0, 12, 1), FbxDouble3(0, 0, -20), FbxDouble3(1.5, 1.5, 1.5));
    Head = AddBone("Head", Chest->SceneNode, FbxDouble3(0, 20, 0));
    Leg = AddBone("LegL", Hips->SceneNode, FbxDouble3(8, -5, 0), FbxDouble3(0, 0, 180));
  }

  // Linear search of the built skeleton by name; null when there is no skeleton or no bone of that
  // name.
  torvex_bone const *BoneNamed(char const *Name) const {
    torvex_skeleton const *Skeleton = ModelNode->Skeleton;
    for (torvex_int32 Index = 0; Skeleton && Index < Skeleton->BoneCount; ++Index)
      if (Skeleton->Bones[Index].Name && std::string(Skeleton->Bones[Index].Name) == Name) return &Skeleton->Bones[Index];
    return nullptr;
  }
  // Gives "(root)" both for a root bone and for a name not in the skeleton.
  char const *ParentName(char const *Name) const {
    torvex_bone const *Bone = BoneNamed(Name);
    if (!Bone || Bone->ParentIndex < 0) return "(root)";
    return ModelNode->Skeleton->Bones[Bone->ParentIndex].Name;
  }

  fbx_test_scene Scene;
  tool_context *Tool = nullptr;
  tool_node_graph *Graph = nullptr;
  phase_context Context;
  torvex_skeleton *SkeletonList[4] = {};
  torvex_model *ModelList[4] = {};
  // Set by the first AddBone; it holds every bone and, after BuildSkeleton, the skeleton.
  tool_node *ModelNode = nullptr;
  tool_bone *Hips = nullptr, *Spine = nullptr, *Chest = nullptr, *Head = nullptr, *Leg = nullptr;
};

// The world transform of every bone, composed through the skeleton's own
// parent indices, times its inverse world matrix is the identity; parents
// come first and LOD errors never grow from a parent to its child.
void ExpectConsistentSkeleton(torvex_skeleton const *Skeleton) {
  // World transforms are filled in index order, which works because each parent's index is lower,
  // as checked next.
  std::vector<torvex_transform> World((size_t)Skeleton->BoneCount);
  for (torvex_int32 Index = 0; Index < Skeleton->BoneCount; ++Index) {
    torvex_bone const &Bone = Skeleton->Bones[Index];
    std::string const Name = Bone.Name ? Bone.Name : "";
    // A root's parent index, -1, passes this check too.
    ASSERT_LT(Bone.ParentIndex, Index);
    if (Bone.ParentIndex < 0) {
      World[Index] = Bone.Transform;
    } else {
      ComposeTransforms(&World[Index], &World[Bone.ParentIndex], &Bone.Transform);
      EXPECT_LE(Bone.LODError, Skeleton->Bones[Bone.ParentIndex].LODError) << Name;
    }
    torvex_real32 Matrix[16], Product[16];
    BuildCompositeTransform4x4(&World[Index], Matrix);
    Multiply4x4(Product, Bone.InverseWorldTransform, Matrix);
    for (int Element = 0; Element < 16; ++Element)
      EXPECT_NEAR(IdentityMatrix[Element], Product[Element], 1e-4f) << Name << " element " << Element;
  }
}

// Five bones under Hips build one skeleton, named after its root bone, whose parents match the FBX
// hierarchy, with nothing logged.
TEST_F(skeleton_phase_fixture, SkeletonFollowsTheSceneHierarchy) {
  AddRig();
  log_capture Log;
  BuildSkeleton(Tool, ModelNode, &Context);
  EXPECT_EQ(0u, Log.Messages.size()) << Log.All();
  torvex_skeleton const *Skeleton = ModelNode->Skeleton;
  ASSERT_NE(nullptr, Skeleton);
  ASSERT_EQ(1, Context.Root.SkeletonCount);
  EXPECT_EQ(Skeleton, Context.Root.Skeletons[0]);
  EXPECT_STREQ("Hips", Skeleton->Name);
  ASSERT_EQ(5, Skeleton->BoneCount);
  EXPECT_STREQ("(root)", ParentName("Hips"));
  EXPECT_STREQ("Hips", ParentName("Spine"));
  EXPECT_STREQ("Spine", ParentName("Chest"));
  EXPECT_STREQ("Chest", ParentName("Head"));
  EXPECT_STREQ("Hips", ParentName("LegL"));
  ExpectConsistentSkeleton(Skeleton);
  // Each tool bone's Index and SkeletonBone are checked by name against the built skeleton, so the
  // builder may reorder bones.
  for (tool_bone *Bone = ModelNode->Bones; Bone; Bone = Bone->NextInNode) {
    ASSERT_TRUE(Bone->Index >= 0 && Bone->Index < 5) << Bone->SceneNode->GetName();
    EXPECT_EQ(&Skeleton->Bones[Bone->Index], Bone->SkeletonBone);
    EXPECT_STREQ(Bone->SceneNode->GetName(), Bone->SkeletonBone->Name) << "indices follow the builder's reordering";
  }
  // A skeleton with bones has LOD type 1; the empty skeleton test below expects 0.
  EXPECT_EQ(1, Skeleton->LODType);
}

// A rest transform that is not finite (a NaN key or value in the file)
// never reaches the file: its non-finite parts become the identity's, with
// one warning per bone; the bones below it, whose world transforms it
// spoils, are caught the same way.
TEST_F(skeleton_phase_fixture, NonFiniteRestTransformsAreReplacedWithOneWarningPerBone) {
  AddRig();
  double const NaN = std::nan("");
  // Spine's translation gets a NaN and LegL's scale an infinity; Chest and Head keep finite values
  // but inherit Spine's broken world transform.
  Spine->SceneNode->LclTranslation.Set(FbxDouble3(0, NaN, 0));
  Leg->SceneNode->LclScaling.Set(FbxDouble3(HUGE_VAL, 1, 1));
  log_capture Log;
  BuildSkeleton(Tool, ModelNode, &Context);
  // Counts the captured messages whose text contains the given phrase.
  auto Count = [&Log](std::string const &Text) {
    int N = 0;
    for (captured_log_message const &Message : Log.Messages) N += Message.Text.find(Text) != std::string::npos;
    return N;
  };
  torvex_skeleton const *Skeleton = ModelNode->Skeleton;
  ASSERT_NE(nullptr, Skeleton);
  ASSERT_EQ(5, Skeleton->BoneCount);
  // Every stored number of every bone, local, inverse world and LOD error, must be finite.
  for (torvex_int32 Index = 0; Index < Skeleton->BoneCount; ++Index) {
    torvex_bone const &Bone = Skeleton->Bones[Index];
    torvex_transform const &T = Bone.Transform;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(T.Position[i])) << Bone.Name;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(T.Orientation[i])) << Bone.Name;
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(T.ScaleShear[i / 3][i % 3])) << Bone.Name;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(Bone.InverseWorldTransform[i])) << Bone.Name;
    EXPECT_TRUE(std::isfinite(Bone.LODError)) << Bone.Name;
  }
  for (char const *Name : {"Spine", "Chest", "Head", "LegL"})
    EXPECT_EQ(1, Count(std::string("Bone ") + Name + " has a rest transform that is not finite"))
        << Name << Log.All();
  // Hips is above the broken bones, so it gets no warning.
  EXPECT_EQ(0, Count("Bone Hips has")) << Log.All();
}

TEST_F(skeleton_phase_fixture, LeftOutBonesAreSkippedAndTheirChildrenBecomeRoots) {
  AddRig();
  // A bone is left out when its data checkbox is off, when it has no item, or when it has a
  // reference checkbox that is off.
  Set(Spine->ModelSettings, IncludeDataSettingId, 0);
  Leg->ModelSettings = nullptr;  // no settings item: left out as well
  // A bone item that has "Include reference in export" needs it on too.
  requester_setting *Reference = CreateSetting(Head->ModelSettings->Requester, IncludeReferenceSettingId, 0, "", "");
  Reference->Type = CheckboxSetting;
  SetSettingValue(Reference, 0);
  // Head has data on but reference off, so it is left out until the reference is switched on.
  EXPECT_FALSE(IsToolBoneIncluded(Head));
  Set(Head->ModelSettings, IncludeReferenceSettingId, 1);
  EXPECT_TRUE(IsToolBoneIncluded(Head));
  log_capture Log;
  BuildSkeleton(Tool, ModelNode, &Context);
  torvex_skeleton const *Skeleton = ModelNode->Skeleton;
  ASSERT_NE(nullptr, Skeleton);
  // Spine and LegL are gone; Chest, whose parent Spine is gone, becomes a root instead of moving
  // up to Hips.
  ASSERT_EQ(3, Skeleton->BoneCount) << "Hips, Chest and Head";
  EXPECT_EQ(nullptr, BoneNamed("Spine"));
  EXPECT_EQ(nullptr, BoneNamed("LegL"));
  EXPECT_STREQ("(root)", ParentName("Chest")) << "its parent was left out";
  EXPECT_STREQ("Chest", ParentName("Head"));
  // A skipped tool bone keeps index -1 and no skeleton bone.
  EXPECT_EQ(-1, Spine->Index);
  EXPECT_EQ(nullptr, Spine->SkeletonBone);
  EXPECT_EQ(0u, Log.Messages.size()) << Log.All();
}

TEST_F(skeleton_phase_fixture, SceneRootBoneIsARootEvenUnderAMappedParent) {
  // The tool context's scene root bone becomes a root though its FBX parent Hips has a bone; its
  // own children still hang under it.
  AddRig();
  Tool->SceneRootBone = Spine;
  BuildSkeleton(Tool, ModelNode, &Context);
  ASSERT_NE(nullptr, ModelNode->Skeleton);
  EXPECT_STREQ("(root)", ParentName("Spine"));
  EXPECT_STREQ("(root)", ParentName("Hips"));
  EXPECT_STREQ("Spine", ParentName("Chest"));
}

// The placement carries every root of the skeleton, so each root, not only
// the first, gives back its old transform through it; children and inverse
// world matrices do not change.
TEST_F(skeleton_phase_fixture, ModelMovedToOriginGivesBackEveryRootThroughItsPlacement) {
  AddRig();
  // Prop sits at the scene root, so the skeleton has a second root.
  AddBone("Prop", nullptr, FbxDouble3(-30, 2, 5), FbxDouble3(0, 0, 45));
  Set(ModelNode->ModelSettings, MoveToOrigin, 1);
  BuildSkeleton(Tool, ModelNode, &Context);
  ASSERT_NE(nullptr, ModelNode->Skeleton);
  // Bones are copied after BuildSkeleton and before BuildModel, because moving to the origin
  // rewrites the root transforms.
  std::vector<torvex_bone> const Before(ModelNode->Skeleton->Bones, ModelNode->Skeleton->Bones + ModelNode->Skeleton->BoneCount);
  BuildModel(Tool, ModelNode, &Context);
  ASSERT_EQ(1, Context.Root.ModelCount);
  torvex_model const *Model = Context.Root.Models[0];
  EXPECT_STREQ("Hips", Model->Name);
  EXPECT_EQ(ModelNode->Skeleton, Model->Skeleton);
  torvex_real32 const Unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The placement carries no scale and takes the first bone's old position.
  ExpectNear9(Unit, Model->InitialPlacement.ScaleShear[0], 0.0f, "the placement has no scale");
  ExpectNear3(Before[0].Transform.Position, Model->InitialPlacement.Position, 0.0f, "the first bone's position");
  int Roots = 0;
  for (size_t Index = 0; Index < Before.size(); ++Index) {
    torvex_bone const &Bone = ModelNode->Skeleton->Bones[Index];
    // A non-root bone is compared as it stands; a root is first composed with the placement.
    torvex_transform Rebuilt = Bone.Transform;
    if (Bone.ParentIndex == -1) {
      ++Roots;
      ComposeTransforms(&Rebuilt, &Model->InitialPlacement, &Bone.Transform);
    }
    ExpectNear3(Before[Index].Transform.Position, Rebuilt.Position, 1e-4f, "position");
    ExpectSameRotation(Before[Index].Transform.Orientation, Rebuilt.Orientation, 1e-5f, "orientation");
    ExpectNear9(Before[Index].Transform.ScaleShear[0], Rebuilt.ScaleShear[0], 1e-5f, "scale/shear");
    // Inverse world matrices are compared byte for byte: 16 floats, 64 bytes.
    EXPECT_EQ(0, std::memcmp(Before[Index].InverseWorldTransform, Bone.InverseWorldTransform, 64));
  }
  EXPECT_EQ(2, Roots) << "Hips and Prop";
}

TEST_F(skeleton_phase_fixture, AllBonesLeftOutGiveAnEmptySkeletonAndPlacementFromTheFirstBone) {
  // With every bone left out the skeleton is empty with LOD type 0, yet the placement still comes
  // from the first bone in the node's list.
  AddRig();
  for (tool_bone *Bone = ModelNode->Bones; Bone; Bone = Bone->NextInNode) Set(Bone->ModelSettings, IncludeDataSettingId, 0);
  Set(ModelNode->ModelSettings, MoveToOrigin, 1);
  BuildSkeleton(Tool, ModelNode, &Context);
  ASSERT_NE(nullptr, ModelNode->Skeleton);
  EXPECT_EQ(0, ModelNode->Skeleton->BoneCount);
  EXPECT_EQ(0, ModelNode->Skeleton->LODType);
  BuildModel(Tool, ModelNode, &Context);
  torvex_model const *Model = Context.Root.Models[0];
  torvex_real32 Position[3], Orientation[4], ScaleShear[9], GlobalPosition[3], GlobalOrientation[4], GlobalScaleShear[9];
  // Gives the first listed bone's local position and orientation for comparison; the global values
  // are not used here.
  DecomposeNodeTransform(Tool, ModelNode->Bones, Position, Orientation, ScaleShear, GlobalPosition,
                         GlobalOrientation, GlobalScaleShear);
  ExpectNear3(Position, Model->InitialPlacement.Position, 0.0f, "the first listed bone's local position");
  ExpectSameRotation(Orientation, Model->InitialPlacement.Orientation, 1e-6f);
}

TEST_F(skeleton_phase_fixture, MeshBindingsNeedDataAndReferenceButTheSkeletonIsNamedAnyway) {
  AddRig();
  // Meshes on Hips and Spine are merged into the model node, but only one of them has a built
  // mesh.
  tool_mesh *Built = AddToolMesh(Graph, Hips->SceneNode);
  tool_mesh *Unbuilt = AddToolMesh(Graph, Spine->SceneNode);
  MergeToolNodes(Graph, ModelNode, Built->Node);
  MergeToolNodes(Graph, ModelNode, Unbuilt->Node);
  torvex_mesh Mesh;
  Built->BuiltMesh = &Mesh;
  BuildSkeleton(Tool, ModelNode, &Context);
  BuildModel(Tool, ModelNode, &Context);
  ASSERT_EQ(1, Context.Root.ModelCount);
  ASSERT_EQ(1, Context.Root.Models[0]->MeshBindingCount) << "only the mesh that was built";
  EXPECT_EQ(&Mesh, Context.Root.Models[0]->MeshBindings[0].Mesh);

  // With the model's data checkbox off, a second BuildModel adds another model that binds no
  // meshes yet keeps the skeleton.
  Set(ModelNode->ModelSettings, IncludeDataSettingId, 0);
  BuildModel(Tool, ModelNode, &Context);
  ASSERT_EQ(2, Context.Root.ModelCount);
  EXPECT_EQ(0, Context.Root.Models[1]->MeshBindingCount);
  EXPECT_EQ(ModelNode->Skeleton, Context.Root.Models[1]->Skeleton);
}

TEST_F(skeleton_phase_fixture, NodeWithMaterialEntriesIsNamedAfterTheLastEntry) {
  // Two material entries are merged into the model node; the skeleton and the model take the last
  // entry's material name instead of Hips.
  AddRig();
  tool_material *Older = AddToolMaterial(Graph);
  Older->Material = FbxSurfaceMaterial::Create(Scene.Scene, "Skin");
  MergeToolNodes(Graph, ModelNode, Older->Node);
  tool_material *Newer = AddToolMaterial(Graph);
  Newer->Material = FbxSurfaceMaterial::Create(Scene.Scene, "Cloth");
  MergeToolNodes(Graph, ModelNode, Newer->Node);
  BuildSkeleton(Tool, ModelNode, &Context);
  BuildModel(Tool, ModelNode, &Context);
  ASSERT_NE(nullptr, ModelNode->Skeleton);
  // The second entry in the node's material list is Newer, the one merged last.
  char const *const LastEntry = ModelNode->Materials->NextInNode->Material->GetName();
  EXPECT_STREQ(LastEntry, ModelNode->Skeleton->Name) << "not the root bone's name";
  EXPECT_STREQ(LastEntry, Context.Root.Models[0]->Name);
}

TEST_F(skeleton_phase_fixture, SkeletonWithoutRoomInTheFileIsStoredByReferenceOnly) {
  // With no room for skeletons in the root, BuildSkeleton logs that the skeleton is stored by
  // reference, leaves the node's skeleton null, and the model then has none.
  AddRig();
  Context.RootCapacity[RootSkeletons] = 0;
  log_capture Log;
  BuildSkeleton(Tool, ModelNode, &Context);
  EXPECT_TRUE(Log.Contains("Skeleton Hips stored by reference only")) << Log.All();
  EXPECT_EQ(nullptr, ModelNode->Skeleton);
  EXPECT_EQ(0, Context.Root.SkeletonCount);
  BuildModel(Tool, ModelNode, &Context);
  ASSERT_EQ(1, Context.Root.ModelCount);
  EXPECT_EQ(nullptr, Context.Root.Models[0]->Skeleton);
}

// The position is kept; HasOrientation is set only for a usable quaternion, while a zero, NaN or
// too short one gives the identity with only HasPosition.
TEST(ExtractInitialPlacement, NormalisesTheRotationOrFallsBackToIdentity) {
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  // {0, 0, 3, 4} has length 5 and becomes {0, 0, 0.6, 0.8}; {0, 0.00005, 0, 0.00005} has length
  // about 0.00007, under the 0.0001 limit.
  struct placement_case {
    char const *What;
    torvex_real32 Orientation[4];
    torvex_real32 Expected[4];
    torvex_uint32 Flags;
  } const Cases[] = {
      {"a unit quaternion stays", {0, 0.6f, 0, 0.8f}, {0, 0.6f, 0, 0.8f}, HasPosition | HasOrientation},
      {"a long quaternion is normalised", {0, 0, 3, 4}, {0, 0, 0.6f, 0.8f}, HasPosition | HasOrientation},
      {"a zero quaternion gives the identity", {0, 0, 0, 0}, {0, 0, 0, 1}, HasPosition},
      {"a quaternion shorter than 0.0001 gives the identity", {0, 0.00005f, 0, 0.00005f}, {0, 0, 0, 1}, HasPosition},
      {"a NaN gives the identity", {NaN, 0, 0, 1}, {0, 0, 0, 1}, HasPosition},
  };
  torvex_real32 const Position[3] = {1, 2, 3};
  for (placement_case const &Case : Cases) {
    torvex_transform Placement;
    ExtractInitialPlacement(Position, Case.Orientation, &Placement);
    ExpectNear3(Position, Placement.Position, 0.0f, Case.What);
    ExpectNear4(Case.Expected, Placement.Orientation, 1e-6f, Case.What);
    EXPECT_EQ(Case.Flags, Placement.Flags) << Case.What;
  }
}

// The DCC-made rig: the graph built from the file, the settings tree with
// its defaults, and the skeleton phase over every included node.
struct rig_fixture : settings_tree_fixture {
  // Imports the rig file, builds the tool node graph from it, then the settings tree with its
  // defaults in the context arena.
  void SetUp() override {
    // Cleared before anything can fail: TearDown frees what it holds.
    std::memset((void *)&Context, 0, sizeof(Context));
    settings_tree_fixture::SetUp();
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(Scene.Import(SharedFixturePath("rig_two_takes.fbx")));
    Tool = CreateToolContext(Scene.Scene, "rig_two_takes.fbx", nullptr, nullptr);
    Graph = BuildFbxNodeGraph(Tool);
    ASSERT_NE(nullptr, Graph);
    Context.Arena = NewMemoryArena();
    Context.Strings = Strings;
    Context.Tool = Tool;
    Context.Graph = Graph;
    BuildRootSettings(Strings, Graph, Tool, Context.Arena, &Nodes, &Requesters, &Settings);
    MakeEmptyDataTypeObject(torvex_file_info_type, &Context.Root);
    // Room for one skeleton per tool node; the vector has one slot more than the capacity given.
    SkeletonList.assign(Graph->NodeCount + 1, nullptr);
    Context.Root.Skeletons = SkeletonList.data();
    Context.RootCapacity[RootSkeletons] = (torvex_int32)Graph->NodeCount;
  }
  void TearDown() override {
    FreeMemoryArena(Context.Arena);
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Tool);
    settings_tree_fixture::TearDown();
  }

  fbx_test_scene Scene;
  tool_context *Tool = nullptr;
  tool_node_graph *Graph = nullptr;
  phase_context Context;
  std::vector<torvex_skeleton *> SkeletonList;
};

// Builds a skeleton for each node whose model item is included and expects no errors, consistent
// transforms and a chain of at least three bones.
TEST_F(rig_fixture, SkeletonsFollowTheFileHierarchyWithConsistentTransforms) {
  log_capture Log;
  ForEachToolNode(Graph, [&](tool_node *Node) {
    if (IsItemIncluded(Node->ModelSettings)) BuildSkeleton(Tool, Node, &Context);
  });
  EXPECT_EQ(0, Log.CountOfType(ErrorLog)) << Log.All();
  torvex_int32 MostBones = 0;
  for (torvex_int32 Index = 0; Index < Context.Root.SkeletonCount; ++Index) {
    ExpectConsistentSkeleton(Context.Root.Skeletons[Index]);
    MostBones = std::max(MostBones, Context.Root.Skeletons[Index]->BoneCount);
  }
  EXPECT_GE(MostBones, 3) << "the rig's bone chain";
  // Every built bone's parent is the bone of its FBX parent node, unless it
  // is the scene root bone or its parent node has no bone.
  for (tool_bone *Bone = Graph->Bones; Bone; Bone = Bone->NextInGraph) {
    // Bones that were left out have no skeleton bone and are skipped.
    if (!Bone->SkeletonBone) continue;
    torvex_skeleton const *Skeleton = Bone->Node->Skeleton;
    ASSERT_NE(nullptr, Skeleton);
    std::string const Name = Bone->SceneNode->GetName();
    EXPECT_EQ(Name, std::string(Bone->SkeletonBone->Name));
    FbxNode *ParentNode = Bone->SceneNode->GetParent();
    void *Parent = nullptr;
    // The parent counts as mapped only when its FBX node has a non-null entry in NodeMap.
    bool const Mapped = ParentNode && FindPointerInHash(Tool->NodeMap, PointerHashKey(ParentNode), &Parent) && Parent;
    torvex_int32 const ParentIndex = Bone->SkeletonBone->ParentIndex;
    if (Bone == Tool->SceneRootBone || !Mapped) {
      EXPECT_EQ(-1, ParentIndex) << Name;
    } else {
      ASSERT_GE(ParentIndex, 0) << Name;
      // Otherwise the built parent must carry the FBX parent node's name.
      EXPECT_STREQ(ParentNode->GetName(), Skeleton->Bones[ParentIndex].Name) << Name;
    }
  }
}

}  // namespace
