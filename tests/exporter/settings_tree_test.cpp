/*
 * Tests the settings tree: how nodes join a parent and share interned names, how a setting read
 * climbs to the nearest node that has a requester, the inclusion check, pushing and applying
 * values down a subtree, and building the whole tree from a tool node graph. settings_tree_values
 * adds helpers that make requesters and checkbox settings in the pools of settings_tree_fixture.
 * settings_tree_build adds an FBX manager, scene, tool context and tool node graph, which each
 * test fills by hand before Build. The build tests compare DumpSettingsTree text with a golden
 * string, one node per line and two spaces of indent per level, then check that tool entries point
 * back at their nodes.
 */
#include <gtest/gtest.h>

#include "fbx_torvex_tool_context.h"
#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "settings_tree_test_support.h"
#include "test_support.h"
#include "torvex_pointer_hash.h"
#include "torvex_tool_node_graph.h"
#include "torvex_settings_catalogue.h"
#include "torvex_settings_tree.h"

namespace {

// Helpers for tests that make their own requesters instead of using a built tree.
struct settings_tree_values : settings_tree_fixture {
  // Makes a requester labelled "group" with the given id in the fixture's requester and setting
  // pools; the other pointer arguments are null.
  requester *NewRequester(torvex_uint32 Id) {
    return CreateRequester(nullptr, &Requesters, &Settings, Id, "group", nullptr, nullptr);
  }
  // Adds checkbox Id to Owner and returns it, so a test can later change its value or lock it.
  requester_setting *Checkbox(requester *Owner, torvex_uint32 Id, torvex_uint8 On) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, "checkbox", nullptr);
    Setting->Type = CheckboxSetting;
    // Default and value are both set to On, so the setting reads On whichever of the two a test
    // looks at.
    Setting->TypeData.Checkbox.Default = Setting->TypeData.Checkbox.Value = On;
    return Setting;
  }
};
using SettingsTree = settings_tree_values;

// Children are appended, so the second becomes LastChild and the first one's NextSibling; equal
// names give the same pointer, and a new node's ListHeading is its own name.
TEST_F(SettingsTree, AddedNodesJoinTheirParentInOrderWithInternedNames) {
  settings_node *Root = AddNode("Settings", nullptr, nullptr);
  settings_node *First = AddNode("Bone", Root, nullptr);
  settings_node *Second = AddNode("Bone", Root, nullptr);
  ASSERT_TRUE(Root && First && Second);
  EXPECT_EQ(nullptr, Root->Parent);
  EXPECT_EQ(First, Root->FirstChild);
  EXPECT_EQ(Second, Root->LastChild);
  EXPECT_EQ(Second, First->NextSibling);
  EXPECT_EQ(Root, Second->Parent);
  EXPECT_EQ(First->Name, Second->Name);  // one interned copy
  EXPECT_EQ(First->Name, First->ListHeading);
}

// A read starts at the given node and climbs to the first node that has a requester; if that
// requester lacks the id the read gives 0 and climbs no further.
TEST_F(SettingsTree, ValuesComeFromTheNearestRequesterUpTheChainOnly) {
  requester *RootRequester = NewRequester(1);
  Checkbox(RootRequester, 500, 1);
  requester *ItemRequester = BuildCatalogueRequester(nullptr, &Requesters, &Settings, AnimationCatalogueRequester);
  settings_node *Root = AddNode("Settings", nullptr, RootRequester);
  settings_node *Item = AddNode("item", Root, ItemRequester);
  settings_node *Bare = AddNode("bare", Item, nullptr);

  // Bare has no requester, so both reads use Item's catalogue requester, whose value for this id
  // is 2.
  EXPECT_EQ(2, GetSettingInt(Bare, 173));  // "Oversampling" read from the item above
  EXPECT_FLOAT_EQ(2.0f, GetSettingFloat(Bare, 173));
  // Item's requester has no id 500, so the read stops there and gives 0, not Root's 1.
  EXPECT_EQ(0, GetSettingInt(Bare, 500));  // the root's setting is not reached past the item
  EXPECT_EQ(1, GetSettingInt(Root, 500));
  EXPECT_FLOAT_EQ(1.0f, GetSettingFloat(Root, 500));
  EXPECT_EQ(0, GetSettingInt(Root, 173));
  EXPECT_EQ(0, GetSettingInt(Item, 179));
  // A null node, and an orphan with no requester at or above it, both read as 0.
  EXPECT_EQ(0, GetSettingInt(nullptr, 173));
  EXPECT_FLOAT_EQ(0.0f, GetSettingFloat(nullptr, 173));
  EXPECT_EQ(0, GetSettingInt(AddNode("orphan", nullptr, nullptr), 173));
}

// A float read returns the stored value with its fraction, while an int read of the same setting
// rounds it.
TEST_F(SettingsTree, FloatReadsKeepFractionsAndFilterIntSliders) {
  requester *File = BuildFileSettings(nullptr, &Requesters, &Settings);
  settings_node *Node = AddNode("File", nullptr, File);
  // The File requester's default for this id reads as 4.0 through the float path.
  EXPECT_FLOAT_EQ(4.0f, GetSettingFloat(Node, 74));  // "Object alignment": position 2
  requester_setting *Units = FindSettingById(File, 145);  // "Units per Meter"
  ASSERT_NE(nullptr, Units);
  SetSettingValueFloat(Units, 2.5f);
  EXPECT_FLOAT_EQ(2.5f, GetSettingFloat(Node, 145));
  EXPECT_EQ(3, GetSettingInt(Node, 145));  // rounded half away from zero
}

// IsItemIncluded needs both the reference and the data checkbox on; each of the four combinations
// is tried on a fresh material requester, and a null node is never included.
TEST_F(SettingsTree, ItemIsIncludedOnlyWithReferenceAndData) {
  struct inclusion_case {
    torvex_uint8 Reference, Data;
    bool Included;
  };
  inclusion_case const Cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}};
  for (inclusion_case const &Case : Cases) {
    // A new requester for each case keeps one case's values from leaking into the next.
    requester *Requester = BuildCatalogueRequester(nullptr, &Requesters, &Settings, MaterialCatalogueRequester);
    SetSettingValue(FindSettingById(Requester, IncludeReferenceSettingId), Case.Reference);
    SetSettingValue(FindSettingById(Requester, IncludeDataSettingId), Case.Data);
    EXPECT_EQ(Case.Included, IsItemIncluded(AddNode("material", nullptr, Requester)))
        << int(Case.Reference) << int(Case.Data);
  }
  EXPECT_FALSE(IsItemIncluded(nullptr));
}

// Pushing copies Source's values into the requester of Top and of every node below it at any
// depth, but a locked setting keeps both its value and its lock.
TEST_F(SettingsTree, PushReachesEveryDescendantButLockedSettings) {
  requester *Source = NewRequester(4);
  Checkbox(Source, 500, 1);
  settings_node *Top = AddNode("top", nullptr, NewRequester(4));
  settings_node *Middle = AddNode("middle", Top, NewRequester(4));
  settings_node *Locked = AddNode("locked", Middle, NewRequester(4));
  settings_node *Last = AddNode("last", Top, NewRequester(4));
  // Each node gets its own checkbox 500, off, for the push to overwrite; index 2 belongs to the
  // node named locked.
  requester_setting *Values[] = {Checkbox(Top->Requester, 500, 0), Checkbox(Middle->Requester, 500, 0),
                                 Checkbox(Locked->Requester, 500, 0), Checkbox(Last->Requester, 500, 0)};
  Values[2]->Locked = 1;

  PushRequesterValuesToSubtree(Source, Top);
  EXPECT_EQ(1, Values[0]->TypeData.Checkbox.Value);
  EXPECT_EQ(1, Values[1]->TypeData.Checkbox.Value);
  EXPECT_EQ(0, Values[2]->TypeData.Checkbox.Value);
  EXPECT_EQ(1, Values[2]->Locked);
  EXPECT_EQ(1, Values[3]->TypeData.Checkbox.Value);
}

// Both calls override locks: the first forces only Top, the second forces only the nodes below it.
TEST_F(SettingsTree, ApplyForcesTheNodeAndDescendantsSeparately) {
  requester *Source = NewRequester(4);
  requester_setting *Edited = Checkbox(Source, 500, 1);
  settings_node *Top = AddNode("top", nullptr, NewRequester(4));
  settings_node *Child = AddNode("child", Top, NewRequester(4));
  settings_node *Grandchild = AddNode("grandchild", Child, NewRequester(4));
  requester_setting *Top500 = Checkbox(Top->Requester, 500, 0);
  requester_setting *Child500 = Checkbox(Child->Requester, 500, 0);
  requester_setting *Grandchild500 = Checkbox(Grandchild->Requester, 500, 0);
  Top500->Locked = Child500->Locked = Grandchild500->Locked = 1;
  // The edited setting is reached by a path one id long.
  torvex_uint32 const Path[] = {500};

  // With the flags 1, 0 only Top changes; Child and Grandchild stay off.
  ApplySettingToSubtree(Edited, Top, 1, Path, 1, 0);
  EXPECT_EQ(1, Top500->TypeData.Checkbox.Value);
  EXPECT_EQ(0, Top500->Locked);  // a forced copy takes the source's lock
  EXPECT_EQ(0, Child500->TypeData.Checkbox.Value);
  EXPECT_EQ(0, Grandchild500->TypeData.Checkbox.Value);

  // With the flags 0, 1 both descendants change though each is still locked; Top keeps the value
  // from the first call.
  ApplySettingToSubtree(Edited, Top, 1, Path, 0, 1);
  EXPECT_EQ(1, Child500->TypeData.Checkbox.Value);
  EXPECT_EQ(1, Grandchild500->TypeData.Checkbox.Value);
}

// A scene graph made by hand, as the tool interface would fill it.
struct settings_tree_build : settings_tree_fixture {
  // The base SetUp runs first so the string table and pools exist; the tool context keeps the
  // input path that GetSourceFileName falls back to.
  void SetUp() override {
    settings_tree_fixture::SetUp();
    Manager = FbxManager::Create();
    Scene = FbxScene::Create(Manager, "Scene");
    Context = CreateToolContext(Scene, "C:/input/crate.fbx", nullptr, nullptr);
    Graph = CreateToolNodeGraph();
  }
  // Frees in the reverse order of SetUp; destroying the manager also destroys the scene and every
  // FBX object the test made in it.
  void TearDown() override {
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Context);
    Manager->Destroy();
    settings_tree_fixture::TearDown();
  }
  FbxObject *Object(char const *Name) { return FbxObject::Create(Scene, Name); }
  // A mapped bone for a new scene node under Parent (may be null).
  tool_bone *Bone(char const *Name, FbxNode *Parent) {
    // The bone is mapped from its FBX node in NodeMap, so a lookup by scene node finds it.
    FbxNode *Node = FbxNode::Create(Scene, Name);
    if (Parent) Parent->AddChild(Node);
    tool_bone *Result = AddToolBone(Graph, Node);
    AddPointerToHash(Context->NodeMap, PointerHashKey(Node), Result);
    return Result;
  }
  // Builds the full tree from Graph and Context with no arena, into the fixture's node, requester
  // and setting pools.
  settings_node *Build() {
    return BuildRootSettings(Strings, Graph, Context, nullptr, &Nodes, &Requesters, &Settings);
  }

  FbxManager *Manager = nullptr;
  FbxScene *Scene = nullptr;
  tool_context *Context = nullptr;
  tool_node_graph *Graph = nullptr;
};
using SettingsTreeBuild = settings_tree_build;

TEST_F(SettingsTreeBuild, SyntheticSceneGivesTheGoldenTree) {
  // The document info's original file property becomes the source file name, so the animation item
  // is named after it rather than the input path.
  Scene->GetDocumentInfo()
      ->AddProperty("Original|ApplicationNativeFile", eFbxString, "KString")
      .Set(FbxString("C:/art/crate.mb"));
  // Textures are added diffuse then normal, and the golden tree lists them in the opposite order.
  tool_texture *Diffuse = AddToolTexture(Graph, "C:/art/diffuse.png", Object("diffuse_tex"));
  AddToolTexture(Graph, "C:/art/normal.png", Object("normal_tex"));
  tool_material *Material = AddToolMaterial(Graph);
  Material->Material = Object("crate_mat");
  // This scene node has no tool bone, so its tool node gets no model item but does get an unnamed
  // track group item.
  tool_mesh *Mesh = AddToolMesh(Graph, FbxNode::Create(Scene, "crate_mesh"));
  tool_bone *Hips = Bone("hips", nullptr);
  tool_bone *Spine = Bone("spine", Hips->SceneNode);
  MergeToolNodes(Graph, Hips->Node, Spine->Node);  // bones: spine, hips
  tool_blend_shape *Smile = AddToolBlendShape(Graph, Mesh->SceneNode, Object("smile"));
  take_range *Take = AddTakeRange(Graph, 0, 46186158000, 30);

  settings_node *Root = Build();
  // Each line is name, list heading and a number; a model is named after its root bone with the
  // heading Bones, and the same node shape repeats as a track group under the animation item.
  char const *const Golden =
      "Settings | Settings | 1\n"
      "  File | File | 69\n"
      "  Textures | Textures | 10\n"
      "    normal_tex | normal_tex | 10\n"
      "    diffuse_tex | diffuse_tex | 10\n"
      "  Materials | Materials | 9\n"
      "    crate_mat | crate_mat | 9\n"
      "  Meshes | Meshes | 6\n"
      "    crate_mesh | crate_mesh | 6\n"
      "  Models | Models | 17\n"
      "    hips | Bones | 17\n"
      "      spine | spine | 17\n"
      "      hips | hips | 17\n"
      "  Animations | Animations | 4\n"
      "    C:/art/crate.mb | Track Groups | 4\n"
      "      hips | Bones | 283\n"
      "        spine | spine | 65\n"
      "        hips | hips | 65\n"
      "       |  | 283\n"  // the mesh's node: no bone, no material
      "      crate_mat | crate_mat | 283\n"
      "      smile | smile | 293\n";
  EXPECT_EQ(Golden, DumpSettingsTree(Root));

  settings_node *Animation = FindSettingsNode(Root, {"Animations", "C:/art/crate.mb"});
  EXPECT_EQ(Animation, Take->Settings);
  // The animation item reads this setting as 2, while Root reads it as 0.
  EXPECT_EQ(2, GetSettingInt(Animation, 173));  // "Oversampling"
  EXPECT_FLOAT_EQ(2.0f, GetSettingFloat(Animation, 173));
  EXPECT_EQ(0, GetSettingInt(Root, 173));
  EXPECT_FLOAT_EQ(4.0f, GetSettingFloat(FindSettingsNode(Root, {"File"}), 74));  // "Object alignment"
  EXPECT_EQ(FindSettingsNode(Root, {"Textures", "diffuse_tex"}), Diffuse->Settings);
  EXPECT_EQ(FindSettingsNode(Root, {"Materials", "crate_mat"}), Material->Settings);
  EXPECT_EQ(FindSettingsNode(Root, {"Meshes", "crate_mesh"}), Mesh->Settings);
  EXPECT_EQ(FindSettingsNode(Root, {"Models", "hips"}), Hips->Node->ModelSettings);
  EXPECT_EQ(FindSettingsNode(Root, {"Models", "hips", "spine"}), Spine->ModelSettings);
  EXPECT_EQ(FindSettingsNode(Root, {"Animations", "C:/art/crate.mb", "hips"}), Hips->Node->TrackGroupSettings);
  EXPECT_EQ(FindSettingsNode(Root, {"Animations", "C:/art/crate.mb", "hips", "hips"}), Hips->TrackGroupSettings);
  EXPECT_EQ(FindSettingsNode(Root, {"Animations", "C:/art/crate.mb", "smile"}), Smile->Settings);
  // The unnamed track group is found by an empty name.
  EXPECT_EQ(FindSettingsNode(Root, {"Animations", "C:/art/crate.mb", ""}), Mesh->Node->TrackGroupSettings);
  // The mesh's node has no bone, so it has no model item.
  EXPECT_EQ(nullptr, Mesh->Node->ModelSettings);

  // Items hold copies of their category's requester, never the category's own.
  settings_node *Textures = FindSettingsNode(Root, {"Textures"});
  // Neither the category's requester nor its first child's is diffuse_tex's, so editing one item
  // leaves the others alone.
  EXPECT_NE(Textures->Requester, Diffuse->Settings->Requester);
  EXPECT_NE(Textures->FirstChild->Requester, Diffuse->Settings->Requester);
  for (settings_node *Item = Root->FirstChild->FirstChild; Item; Item = Item->NextSibling)
    EXPECT_EQ(0, GetSettingInt(Item, 179));
}

// The six categories are built even when the graph and context are both null.
TEST_F(SettingsTreeBuild, EmptySceneStillHasTheSixCategories) {
  char const *const Golden =
      "Settings | Settings | 1\n"
      "  File | File | 69\n"
      "  Textures | Textures | 10\n"
      "  Materials | Materials | 9\n"
      "  Meshes | Meshes | 6\n"
      "  Models | Models | 17\n"
      "  Animations | Animations | 4\n";
  EXPECT_EQ(Golden, DumpSettingsTree(Build()));
  EXPECT_EQ(Golden, DumpSettingsTree(BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings)));
}

// A model takes its name from its root bone unless its tool node has material entries, in which
// case the last entry's object names it; models with equal names stay separate items.
TEST_F(SettingsTreeBuild, ModelsAreNamedByRootBoneOrTheirLastMaterialEntry) {
  Bone("root", nullptr);
  Bone("root", nullptr);  // the same name in another model
  tool_bone *Third = Bone("third", nullptr);
  tool_material *Older = AddToolMaterial(Graph);
  Older->Texture = Object("older_tex");
  tool_material *Newer = AddToolMaterial(Graph);
  Newer->Material = Object("newer_mat");
  // Merging Newer before Older still leaves Newer last in the node's list, as the assert shows;
  // Older's entry has only a texture.
  MergeToolNodes(Graph, Third->Node, Newer->Node);
  MergeToolNodes(Graph, Third->Node, Older->Node);  // materials: older, newer
  ASSERT_EQ(Newer, Third->Node->Materials->NextInNode);

  // Models are listed from the last one made to the first, so third's model, named newer_mat,
  // comes first.
  EXPECT_EQ("Models | Models | 17\n"
            "  newer_mat | Bones | 17\n"
            "    third | third | 17\n"
            "  root | Bones | 17\n"
            "    root | root | 17\n"
            "  root | Bones | 17\n"
            "    root | root | 17\n",
            DumpSettingsTree(FindSettingsNode(Build(), {"Models"})));
}

// Without the original file property the context's own input path string is returned, not a copy;
// once the property is set its value is interned in Strings.
TEST_F(SettingsTreeBuild, SourceFileNameFallsBackToTheInputPath) {
  EXPECT_STREQ("C:/input/crate.fbx", GetSourceFileName(Context, Strings));
  EXPECT_EQ(Context->InputPath.c_str(), GetSourceFileName(Context, Strings));
  Scene->GetDocumentInfo()
      ->AddProperty("Original|ApplicationNativeFile", eFbxString, "KString")
      .Set(FbxString("D:/maya/walk.mb"));
  char const *Name = GetSourceFileName(Context, Strings);
  EXPECT_STREQ("D:/maya/walk.mb", Name);
  EXPECT_EQ(MapString(Strings, "D:/maya/walk.mb"), Name);
}

}  // namespace
