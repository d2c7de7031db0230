// The tool interface's calls over the tool context: node mapping, node
// transforms and path keys of the graph's records.
#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "fbx_test_support.h"
#include "fbx_torvex_tool_interface.h"
#include "test_support.h"
#include "torvex_pointer_hash.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {
// Each test gets a fresh scene, a tool context over it whose input path is "in.fbx", and an empty
// node graph; the destructor releases the graph first and then the context.
struct context_fixture : ::testing::Test {
  fbx_test_scene S;
  tool_context *Context = CreateToolContext(S.Scene, "in.fbx", nullptr, nullptr);
  tool_node_graph *Graph = CreateToolNodeGraph();
  ~context_fixture() override {
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Context);
  }
  // Attaches the new node under Parent, or under the scene's root node when Parent is null.
  FbxNode *AddNode(FbxNode *Parent, char const *Name) {
    FbxNode *Node = FbxNode::Create(S.Scene, Name);
    (Parent ? Parent : S.Scene->GetRootNode())->AddChild(Node);
    return Node;
  }
  // Returns the bone mapped to Node in the context's node map, or null when there is no entry, so
  // it cannot tell a missing key from a key mapped to null.
  tool_bone *MappedBone(FbxNode *Node) {
    void *Bone = nullptr;
    return FindPointerInHash(Context->NodeMap, PointerHashKey(Node), &Bone) ? (tool_bone *)Bone : nullptr;
  }
};
typedef context_fixture ToolInterface;

// CRC-32 of the text's bytes with zlib's starting value 0; the node path keys are compared against
// this value.
torvex_uint32 ZlibCrc(std::string const &Text) {
  return (torvex_uint32)crc32(0, (Bytef const *)Text.data(), (uInt)Text.size());
}

TEST_F(ToolInterface, SetNodeMappingReplacesTheValueOfAnExistingKey) {
  FbxNode *Node = AddNode(nullptr, "Hips");
  tool_bone *Bone = AddToolBone(Graph, Node);
  SetNodeMapping(Context, Node, Bone);
  EXPECT_EQ(MappedBone(Node), Bone);
  SetNodeMapping(Context, Node, nullptr);
  // Still present, now marking a removed bone; no second entry to find.
  void *Value = Bone;
  // Value starts as Bone, so the null check below passes only if the lookup found the key and
  // overwrote Value.
  ASSERT_TRUE(FindPointerInHash(Context->NodeMap, PointerHashKey(Node), &Value));
  EXPECT_EQ(Value, nullptr);
  SetNodeMapping(Context, Node, Bone);
  EXPECT_EQ(MappedBone(Node), Bone);
}

// The key runs from the track's bone up through its mapped parents and then adds the track name:
// Head, then Hips without its "rig:" prefix, then "Aim".
TEST_F(ToolInterface, NodePathCrcOfATrackFollowsTheContextsMapAndRootBone) {
  FbxNode *Hips = AddNode(nullptr, "rig:Hips");
  FbxNode *Head = AddNode(Hips, "Head");
  tool_bone *HipsBone = AddToolBone(Graph, Hips), *HeadBone = AddToolBone(Graph, Head);
  tool_vector_track *Track = AddToolVectorTrack(Graph);
  ASSERT_NE(Track, nullptr);
  Track->Bone = HeadBone;
  Track->Name = "Aim";
  EXPECT_EQ(ComputeNodePathCRC(Context, Track), 0u);  // nothing mapped yet
  SetNodeMapping(Context, Hips, HipsBone);
  SetNodeMapping(Context, Head, HeadBone);
  EXPECT_EQ(ComputeNodePathCRC(Context, Track), ZlibCrc("HeadHipsAim"));
  // With Head as the scene root bone the walk ends there, so Hips drops out of the key.
  Context->SceneRootBone = HeadBone;
  EXPECT_EQ(ComputeNodePathCRC(Context, Track), ZlibCrc("HeadAim"));
}

// The local position is the child's own (0,0,5), and the global position adds the parent's (1,2,3)
// to give (1,2,8). Orientation stores w last, so the identity has Q[3] of 1, and GS[4] is the
// middle of the 3x3 diagonal.
TEST_F(ToolInterface, DecomposeNodeTransformReadsTheBonesNode) {
  FbxNode *Parent = AddNode(nullptr, "Parent");
  Parent->LclTranslation.Set(FbxDouble3(1, 2, 3));
  FbxNode *Child = AddNode(Parent, "Child");
  Child->LclTranslation.Set(FbxDouble3(0, 0, 5));
  tool_bone *Bone = AddToolBone(Graph, Child);
  float P[3], Q[4], S3[9], GP[3], GQ[4], GS[9];
  DecomposeNodeTransform(Context, Bone, P, Q, S3, GP, GQ, GS);
  EXPECT_FLOAT_EQ(P[2], 5.0f);
  EXPECT_FLOAT_EQ(GP[0], 1.0f);
  EXPECT_FLOAT_EQ(GP[2], 8.0f);
  EXPECT_FLOAT_EQ(Q[3], 1.0f);
  EXPECT_FLOAT_EQ(GS[4], 1.0f);
}

// One second of timeline at 30 frames a second counts 30 frames.
TEST_F(ToolInterface, TimelineFrameCountOfTheContextsScene) {
  FbxTimeSpan Span(FbxTime(0), FbxTime(FbxTime::TicksPerSecond));
  S.Scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(Span);
  S.Scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
  EXPECT_EQ(GetTimelineFrameCount(Context), 30);
}
TEST_F(ToolInterface, SourceFileNameOfAnEmptyNativeFileIsTheInputPath) {
  string_table *Strings = NewStringTable();
  ASSERT_NE(Strings, nullptr);
  S.Scene->GetDocumentInfo()->AddProperty("Original|ApplicationNativeFile", eFbxString, "KString").Set(FbxString(""));
  // EXPECT_EQ compares pointers, so the name returned must be the context's own InputPath buffer
  // and not a copy in Strings.
  EXPECT_EQ(Context->InputPath.c_str(), GetSourceFileName(Context, Strings));
  FreeStringTable(Strings);
}

// Runs on a real imported file rather than a property set by hand, and compares by contents.
TEST(ToolInterfaceFiles, BlenderFileIsNamedAfterItsInputPath) {
  // Blender writes "Original|ApplicationNativeFile" empty.
  fbx_test_scene S;
  std::string const Path = SharedFixturePath("rig_two_takes.fbx");
  ASSERT_TRUE(S.Import(Path));
  tool_context *Context = CreateToolContext(S.Scene, Path.c_str(), nullptr, nullptr);
  string_table *Strings = NewStringTable();
  ASSERT_NE(Strings, nullptr);
  EXPECT_STREQ(Path.c_str(), GetSourceFileName(Context, Strings));
  FreeStringTable(Strings);
  FreeToolContext(Context);
}
}  // namespace
