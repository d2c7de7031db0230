/*
 * Exercises the exporter's tool node graph: adding bones, meshes, materials, tracks, textures,
 * blend shapes and take ranges, merging and removing nodes, surviving failed allocations, and
 * choosing a model's root bone by scene depth. A fixture builds one graph per test inside an
 * allocation check, so every test also proves that destroying the graph returns what was allocated
 * through it. MakeNode builds multi-record nodes only by adding records and merging them, so the
 * merge rules under test also shape the fixtures. The root-bone fixture adds a tool context whose
 * node map ties four scene nodes to bones the fixture owns itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fbx_torvex_tool_context.h"
#include "fbxsdk.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"
#include "torvex_system.h"
#include "torvex_tool_node_graph.h"

namespace {

struct tool_node_graph_fixture : ::testing::Test {
  void SetUp() override {
    Manager = FbxManager::Create();
    Scene = FbxScene::Create(Manager, "Scene");
    // The FBX manager and scene are made before the check starts and destroyed after it ends, so
    // the check covers the graph and what each test does with it.
    Check = BeginAllocationCheck();
    Graph = CreateToolNodeGraph();
    ASSERT_NE(nullptr, Graph);
  }
  void TearDown() override {
    DestroyToolNodeGraph(Graph);
    EXPECT_TRUE(EndAllocationCheck(Check));
    Manager->Destroy();
  }

  // Nodes belong to the fixture's scene and go away with the manager, not with the graph.
  FbxNode *SceneNode(char const *Name) { return FbxNode::Create(Scene, Name); }
  // A node holding bones named by the letters of Names, in that list order,
  // then Meshes meshes and Tracks vector tracks.
  tool_node *MakeNode(char const *Names, int Meshes = 0, int Tracks = 0) {
    // When the first record is a bone or mesh, its heavier node survives the merge and this empty
    // one is dropped; with only tracks, the tie keeps this node.
    tool_node *Current = AddToolNode(Graph);
    // Names are added last to first because a merge puts the absorbed bones in front: for "PQ",
    // Q's node and P's node tie at one bone, Q's survives, and P goes first, giving "PQ".
    for (size_t i = std::string(Names).size(); i-- > 0;) {
      tool_bone *Bone = AddToolBone(Graph, SceneNode(std::string(1, Names[i]).c_str()));
      MergeToolNodes(Graph, Current, Bone->Node);
      // Bone->Node is read after the merge because the merge repoints every absorbed record at
      // whichever node survives.
      Current = Bone->Node;
    }
    for (int i = 0; i < Meshes; ++i) {
      tool_mesh *Mesh = AddToolMesh(Graph, SceneNode("mesh"));
      MergeToolNodes(Graph, Current, Mesh->Node);
      Current = Mesh->Node;
    }
    for (int i = 0; i < Tracks; ++i) {
      tool_vector_track *Track = AddToolVectorTrack(Graph);
      MergeToolNodes(Graph, Current, Track->Node);
      Current = Track->Node;
    }
    return Current;
  }

  static std::string BoneNames(tool_bone const *Bone, bool InGraph = false) {
    std::string Names;
    // InGraph follows the graph-wide bone list; otherwise the list held by one node.
    for (; Bone; Bone = InGraph ? Bone->NextInGraph : Bone->NextInNode) Names += Bone->SceneNode->GetName();
    return Names;
  }
  std::vector<tool_node *> Walk() {
    std::vector<tool_node *> Nodes;
    ForEachToolNode(Graph, [&](tool_node *Node) { Nodes.push_back(Node); });
    return Nodes;
  }

  FbxManager *Manager = nullptr;
  FbxScene *Scene = nullptr;
  void *Check = nullptr;
  tool_node_graph *Graph = nullptr;
};
using ToolNodeGraph = tool_node_graph_fixture;

TEST_F(ToolNodeGraph, NewRecordsGoFirstInEveryListAndTheWalkStartsAtTheNewestNode) {
  EXPECT_TRUE(Walk().empty());
  // An empty graph's ring points back at its own head, so the walk visits nothing.
  EXPECT_EQ(&Graph->NodeRing, Graph->NodeRing.Next);
  tool_bone *Old = AddToolBone(Graph, SceneNode("o"));
  tool_mesh *Mesh = AddToolMesh(Graph, SceneNode("m"));
  tool_bone *New = AddToolBone(Graph, SceneNode("n"));
  tool_material *Material = AddToolMaterial(Graph);
  tool_vector_track *Track = AddToolVectorTrack(Graph);
  // Each add made a node of its own, and the walk runs from newest to oldest.
  std::vector<tool_node *> const Expected = {Track->Node, Material->Node, New->Node, Mesh->Node, Old->Node};
  EXPECT_EQ(Expected, Walk());
  EXPECT_EQ(5u, Graph->NodeCount);
  EXPECT_EQ("no", BoneNames(Graph->Bones, true));
  EXPECT_EQ(2u, Graph->BoneCount);
  // A new bone's Index is -1.
  EXPECT_EQ(-1, New->Index);
  EXPECT_EQ(Mesh, Graph->Meshes);
  // A material's new node lists that material as its only one.
  EXPECT_EQ(Material, Material->Node->Materials);
  EXPECT_EQ(1u, Material->Node->MaterialCount);
  EXPECT_EQ(Track, Graph->VectorTracks);
  EXPECT_EQ(0u, Track->ComponentCount);
  EXPECT_TRUE(Track->Name.IsEmpty());

  tool_texture *First = AddToolTexture(Graph, "C:/art/a.png", nullptr);
  tool_texture *Second = AddToolTexture(Graph, nullptr, nullptr);
  EXPECT_EQ(Second, Graph->Textures);
  EXPECT_EQ(First, Second->NextInGraph);
  EXPECT_STREQ("C:/art/a.png", First->FileName);
  // A null file name is kept as an empty string.
  EXPECT_STREQ("", Second->FileName);
  AddToolBlendShape(Graph, Mesh->SceneNode, nullptr);
  take_range *Take = AddTakeRange(Graph, 0, 46186158000, 30);
  EXPECT_EQ(Take, Graph->Takes);
  EXPECT_EQ(1u, Graph->BlendShapeCount);
  EXPECT_EQ(1u, Graph->TakeCount);
}

TEST_F(ToolNodeGraph, MergeKeepsTheHeavierNodeAndPutsTheAbsorbedRecordsFirst) {
  struct merge_case {
    char const *ABones;
    int AMeshes, ATracks;
    char const *BBones;
    int BMeshes, BTracks;
    char Survivor;
    char const *Bones;  // the survivor's bone list
  };
  // Weight is a node's bones plus its meshes. In the second row PQ and XY tie at two, A survives,
  // and X then Y are pushed onto the front one by one, leaving YXPQ.
  merge_case const Cases[] = {
      {"", 1, 0, "b", 0, 0, 'A', "b"},        // a tie keeps the first argument
      {"PQ", 0, 0, "XY", 0, 0, 'A', "YXPQ"},  // absorbed bones come first, reversed
      {"XY", 0, 0, "PQR", 0, 0, 'B', "YXPQR"},
      {"", 0, 1, "b", 0, 0, 'B', "b"},        // tracks weigh nothing
      {"b", 0, 0, "", 0, 2, 'A', "b"},
  };
  // All cases share one graph, so the graph-wide lists are taken before each merge: a merge moves
  // records only between node lists and must leave the graph lists as they were.
  for (merge_case const &Case : Cases) {
    tool_node *A = MakeNode(Case.ABones, Case.AMeshes, Case.ATracks);
    tool_node *B = MakeNode(Case.BBones, Case.BMeshes, Case.BTracks);
    std::string const GraphBones = BoneNames(Graph->Bones, true);
    tool_mesh *const GraphMeshes = Graph->Meshes;
    tool_vector_track *const GraphTracks = Graph->VectorTracks;
    torvex_uint32 const NodeCount = Graph->NodeCount;

    MergeToolNodes(Graph, A, B);
    tool_node *Survivor = Case.Survivor == 'A' ? A : B;
    EXPECT_EQ(Case.Bones, BoneNames(Survivor->Bones)) << Case.ABones << "+" << Case.BBones;
    EXPECT_EQ(std::string(Case.Bones).size(), Survivor->BoneCount);
    EXPECT_EQ(torvex_uint32(Case.AMeshes + Case.BMeshes), Survivor->MeshCount);
    EXPECT_EQ(torvex_uint32(Case.ATracks + Case.BTracks), Survivor->VectorTrackCount);
    // Every record of the survivor, absorbed or not, must now point back at it.
    for (tool_bone *Bone = Survivor->Bones; Bone; Bone = Bone->NextInNode) EXPECT_EQ(Survivor, Bone->Node);
    for (tool_mesh *Mesh = Survivor->Meshes; Mesh; Mesh = Mesh->NextInNode) EXPECT_EQ(Survivor, Mesh->Node);
    for (tool_vector_track *Track = Survivor->VectorTracks; Track; Track = Track->NextInNode)
      EXPECT_EQ(Survivor, Track->Node);
    EXPECT_EQ(NodeCount - 1, Graph->NodeCount);
    EXPECT_EQ(GraphBones, BoneNames(Graph->Bones, true));
    EXPECT_EQ(GraphMeshes, Graph->Meshes);
    EXPECT_EQ(GraphTracks, Graph->VectorTracks);
  }
  // After five merges the walk still matches the count, so each absorbed node left the ring.
  EXPECT_EQ(Graph->NodeCount, Walk().size());
}

TEST_F(ToolNodeGraph, MergingANodeWithItselfChangesNothing) {
  tool_node *Node = MakeNode("XY", 1);
  // A self-merge must neither drop the node nor double its lists.
  MergeToolNodes(Graph, Node, Node);
  EXPECT_EQ(1u, Graph->NodeCount);
  EXPECT_EQ("XY", BoneNames(Node->Bones));
  EXPECT_EQ(1u, Node->MeshCount);
}

TEST_F(ToolNodeGraph, RemoveTakesTheNodeItsBoneAndItsTracksOut) {
  // Older is added before Node's bone, so h sits in front of o in the graph list.
  tool_bone *Older = AddToolBone(Graph, SceneNode("o"));
  tool_node *Node = MakeNode("h", 0, 2);
  tool_node *Kept = AddToolVectorTrack(Graph)->Node;
  ASSERT_EQ("ho", BoneNames(Graph->Bones, true));
  // Removing Node unlinks its bone and both its tracks from the graph lists, so Kept's track is
  // the only one left.
  RemoveToolNode(Graph, Node);
  EXPECT_EQ(Older, Graph->Bones);
  EXPECT_EQ(1u, Graph->BoneCount);
  EXPECT_EQ(1u, Graph->VectorTrackCount);
  EXPECT_EQ(Kept->VectorTracks, Graph->VectorTracks);
  EXPECT_EQ(nullptr, Graph->VectorTracks->NextInGraph);
  std::vector<tool_node *> const Expected = {Kept, Older->Node};
  EXPECT_EQ(Expected, Walk());
  EXPECT_EQ(2u, Graph->NodeCount);
  // A null node is accepted; the count of three below shows it changed nothing.
  RemoveToolNode(Graph, nullptr);

  log_capture Log;
  tool_node *WithMesh = MakeNode("", 1);
  // A node still holding a mesh is refused through the parameter check, which logs its message and
  // leaves the node in the graph.
  RemoveToolNode(Graph, WithMesh);  // refused: it still holds a mesh
  EXPECT_EQ(3u, Graph->NodeCount);
  EXPECT_TRUE(Log.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
}

TEST_F(ToolNodeGraph, RecordsThatCannotBeAllocatedLeaveTheGraphAsItWas) {
  // Each add runs twice, failing first at its first allocation and then at its second, and must
  // return null both times.
  for (torvex_int64 Successes = 0; Successes < 2; ++Successes) {
    SetSystemHeapFailureCountdown(Successes);  // the record, or its node, fails
    EXPECT_EQ(nullptr, AddToolMaterial(Graph));
    SetSystemHeapFailureCountdown(Successes);
    EXPECT_EQ(nullptr, AddToolVectorTrack(Graph));
    SetSystemHeapFailureCountdown(Successes);
    EXPECT_EQ(nullptr, AddToolBone(Graph, nullptr));
    SetSystemHeapFailureCountdown(Successes);
    EXPECT_EQ(nullptr, AddToolTexture(Graph, "a.png", nullptr));
  }
  SetSystemHeapFailureCountdown(-1);
  // Zero totals and an empty walk show that no failed add left a record or node behind.
  EXPECT_EQ(0u, Graph->NodeCount + Graph->MaterialCount + Graph->VectorTrackCount + Graph->BoneCount +
                    Graph->TextureCount);
  EXPECT_TRUE(Walk().empty());
}

TEST_F(ToolNodeGraph, DestroyFreesEveryRecordAndNullIsAccepted) {
  // Records are given owned members such as strings, curve slots and an enumeration entry, so the
  // fixture's check catches any that destruction does not release.
  MakeNode("ABC", 2, 1);
  AddToolMaterial(Graph);
  AddToolTexture(Graph, "C:/art/diffuse.png", nullptr);
  tool_bone *Bone = AddToolBone(Graph, SceneNode("e"));
  Bone->AnimatedEnumerations.push_back({FbxString("Visibility"), nullptr, FbxProperty()});
  tool_vector_track *Track = AddToolVectorTrack(Graph);
  Track->Name = FbxString("Team");
  Track->Curves.assign(3, nullptr);
  AddToolBlendShape(Graph, nullptr, nullptr);
  AddTakeRange(Graph, 0, 0, 0);
  // Null is accepted without effect.
  DestroyToolNodeGraph(nullptr);
  // The fixture destroys the graph inside its allocation check.
}

// Root-bone choice over a small hierarchy: A > B > C and A > D, all mapped.
struct root_bone_fixture : tool_node_graph_fixture {
  void SetUp() override {
    tool_node_graph_fixture::SetUp();
    // Only the context's node map matters here; FindModelRootBone is given hand-built nodes rather
    // than graph records.
    Context = CreateToolContext(Scene, "scene.fbx", nullptr, nullptr);
    char const *Names = "ABCD";
    for (int i = 0; i < 4; ++i) {
      Nodes[i] = SceneNode(std::string(1, Names[i]).c_str());
      Bones[i].SceneNode = Nodes[i];
      // The bones live in the fixture, so neither the graph nor the context frees them.
      AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[i]), &Bones[i]);
    }
    Nodes[0]->AddChild(Nodes[1]);
    Nodes[1]->AddChild(Nodes[2]);
    Nodes[0]->AddChild(Nodes[3]);
  }
  void TearDown() override {
    FreeToolContext(Context);
    tool_node_graph_fixture::TearDown();
  }
  // A node whose bone list holds the bones named, in order.
  tool_node NodeOf(char const *List) {
    tool_node Node{};
    // Link always points at the field to fill next, so the list keeps the given order; each call
    // rewrites the bones' NextInNode, letting cases reuse the same four bones.
    tool_bone **Link = &Node.Bones;
    for (char const *Name = List; *Name; ++Name) {
      tool_bone *Bone = &Bones[*Name - 'A'];
      *Link = Bone;
      Link = &Bone->NextInNode;
      ++Node.BoneCount;
    }
    *Link = nullptr;
    return Node;
  }

  tool_context *Context = nullptr;
  FbxNode *Nodes[4] = {};
  tool_bone Bones[4] = {};
};
using ModelRootBone = root_bone_fixture;

TEST_F(ModelRootBone, TheShallowestBoneWinsAndLaterBonesWinTies) {
  struct root_case {
    char const *List;
    char SceneRoot;  // 0: none
    char Expected;
  };
  // A bone's depth is the number of mapped ancestors above it: for "CBD", C has two (B, A) while B
  // and D have one, so B and D tie and the later, D, wins.
  root_case const Cases[] = {
      {"CBD", 0, 'D'},   // depths 2, 1, 1
      {"CB", 0, 'B'},    //
      {"DCA", 0, 'A'},   // A has no parent: depth 0
      {"BC", 'B', 'B'},  // the scene root bone has depth 0 ...
      {"CB", 'B', 'B'},
      {"BA", 'B', 'A'},  // ... but a later bone of depth 0 wins
      {"C", 'C', 'C'},
  };
  for (root_case const &Case : Cases) {
    // Cases run in turn on the same bones, each setting or clearing the scene root bone.
    Context->SceneRootBone = Case.SceneRoot ? &Bones[Case.SceneRoot - 'A'] : nullptr;
    tool_node Node = NodeOf(Case.List);
    tool_bone *Root = FindModelRootBone(Context, &Node);
    ASSERT_NE(nullptr, Root) << Case.List;
    EXPECT_EQ(Case.Expected, Root->SceneNode->GetName()[0]) << Case.List << " root " << Case.SceneRoot;
  }
  tool_node Empty{};
  // A node without bones has no root bone.
  EXPECT_EQ(nullptr, FindModelRootBone(Context, &Empty));
}

TEST_F(ModelRootBone, AnAncestorMappedToNullEndsTheCount) {
  void *Removed = nullptr;
  ClearPointerHash(Context->NodeMap);
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[0]), &Bones[0]);
  // Mapping B to null stops C's count there, so C's depth 0 beats D's depth 1.
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[1]), Removed);
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[2]), &Bones[2]);
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[3]), &Bones[3]);
  tool_node Node = NodeOf("CD");  // C stops at B (depth 0); D reaches A (depth 1)
  EXPECT_EQ(&Bones[2], FindModelRootBone(Context, &Node));
}

// A node map that leads back into the walk never ends it: every bone on
// the loop, and every bone that reaches it, counts as deepest (the cap),
// so the later bone wins.
TEST_F(ModelRootBone, AMapThatLoopsGivesTheDeepestDepth) {
  ClearPointerHash(Context->NodeMap);
  // Mapping A's node to bone C sends the walk from A back to C's scene node, so it circles through
  // B and A without end.
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[0]), &Bones[2]);  // A's node -> C
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[1]), &Bones[1]);
  AddPointerToHash(Context->NodeMap, PointerHashKey(Nodes[2]), &Bones[2]);
  tool_node Loop = NodeOf("CB");  // C -> B -> C ...
  EXPECT_EQ(&Bones[1], FindModelRootBone(Context, &Loop));
  tool_node Into = NodeOf("DCB");  // D -> C, then the loop
  // D reaches the loop through A, so all three bones hit the cap and the last one listed wins.
  EXPECT_EQ(&Bones[1], FindModelRootBone(Context, &Into));
  tool_node Reversed = NodeOf("BCD");
  EXPECT_EQ(&Bones[3], FindModelRootBone(Context, &Reversed));
}

// Depths past 65536 count as 65536, as the search starts there: in a chain
// of 70000 bones the two deepest tie and the later one in the list wins;
// the chain's top wins over all. Each depth is worked out once per call, so
// a chain this long costs one walk.
TEST_F(ModelRootBone, DepthsOfALongChainAreCappedAndWorkedOutOnce) {
  // Longer than the cap, so the two bottom bones both exceed it.
  const int Length = 70000;
  std::vector<tool_bone> Chain((size_t)Length);
  for (int i = 0; i < Length; ++i) {
    FbxNode *Node = SceneNode(("L" + std::to_string(i)).c_str());
    Chain[(size_t)i].SceneNode = Node;
    AddPointerToHash(Context->NodeMap, PointerHashKey(Node), &Chain[(size_t)i]);
  }
  // Linked from the bottom up, so no link walks up a long chain.
  for (int i = Length - 1; i > 0; --i) Chain[(size_t)i - 1].SceneNode->AddChild(Chain[(size_t)i].SceneNode);
  auto NodeOfChain = [&](std::vector<int> const &Order) {
    tool_node Node{};
    tool_bone **Link = &Node.Bones;
    for (int i : Order) {
      *Link = &Chain[(size_t)i];
      Link = &Chain[(size_t)i].NextInNode;
      ++Node.BoneCount;
    }
    *Link = nullptr;
    return Node;
  };
  tool_node Deepest = NodeOfChain({Length - 1, Length - 2});
  // L69999 and L69998 both count as 65536, so whichever is listed later wins.
  EXPECT_EQ(&Chain[(size_t)Length - 2], FindModelRootBone(Context, &Deepest));
  tool_node Reversed = NodeOfChain({Length - 2, Length - 1});
  EXPECT_EQ(&Chain[(size_t)Length - 1], FindModelRootBone(Context, &Reversed));
  std::vector<int> All;
  for (int i = Length - 1; i >= 0; --i) All.push_back(i);
  tool_node Whole = NodeOfChain(All);
  // L0 has depth 0, so it wins although it is the last of 70000 entries.
  EXPECT_EQ(&Chain[0], FindModelRootBone(Context, &Whole));
}

}  // namespace
