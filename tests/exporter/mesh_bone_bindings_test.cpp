// Dropping bone bindings that weight no vertex, and renumbering everything
// that names a binding by index.
#include "torvex_mesh_bone_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "torvex_data_model.h"

namespace {

// Fills one layout entry: member kind, name, a null third field, array width and zeroed remaining
// fields; END_OF_LAYOUT's EndMember kind marks where a layout list stops.
#define MEMBER(Kind, Name, Width) {Kind, Name, nullptr, Width, {0, 0, 0}, 0}
#define END_OF_LAYOUT {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}

// Three real32 positions, two normalized uint8 weights and two uint8 indices make 12 + 2 + 2 = 16
// bytes, which skinned_vertex must match member for member; the static_assert catches any padding
// that would shift the members.
torvex_data_type_definition const SkinnedLayout[] = {
    MEMBER(Real32Member, "Position", 3), MEMBER(NormalUInt8Member, "BoneWeights", 2),
    MEMBER(UInt8Member, "BoneIndices", 2), END_OF_LAYOUT};
struct skinned_vertex {
  torvex_real32 Position[3];
  torvex_uint8 Weights[2];
  torvex_uint8 Indices[2];
};
static_assert(sizeof(skinned_vertex) == 16, "SkinnedLayout is 16 bytes");

// Binding i is named BoneNames[i], so after a removal each surviving record can be told apart by
// name.
char const *const BoneNames[] = {"Root", "Spine", "Arm", "Hand"};

// A strip of four bindings: vertex i weights the bones given.
struct skinned_mesh {
  std::vector<skinned_vertex> Vertices;
  torvex_vertex_data Data = {};
  torvex_bone_binding Bindings[4] = {};
  std::vector<torvex_int32_element> BonesForTriangle, TriangleBones;
  torvex_tri_topology Topology = {};
  torvex_mesh Mesh = {};

  // Mesh, Data and Topology point into this object's own members, so a copy would keep pointing at
  // the source's storage; StripWithoutSpine returns a prvalue, which in C++17 initialises the
  // caller's object directly.
  skinned_mesh(std::vector<skinned_vertex> const &Given, std::vector<torvex_int32> const &Triangles,
               std::vector<torvex_int32> const &Starts) {
    Vertices = Given;
    Data.Vertices = {SkinnedLayout, (torvex_int32)Vertices.size(), Vertices.data()};
    // OBBMin[0] carries the binding's original index, so a test can see that a moved binding
    // brought its whole record along and not just its name.
    for (int Binding = 0; Binding < 4; ++Binding) {
      Bindings[Binding].BoneName = BoneNames[Binding];
      Bindings[Binding].OBBMin[0] = (torvex_real32)Binding;
    }
    // Starts are offsets into the triangle bone list, one per triangle plus a final end: {0, 2, 4}
    // gives triangle 0 entries 0 and 1 and triangle 1 entries 2 and 3.
    for (torvex_int32 Value : Starts) BonesForTriangle.push_back({Value});
    for (torvex_int32 Value : Triangles) TriangleBones.push_back({Value});
    Topology.BonesForTriangleCount = (torvex_int32)BonesForTriangle.size();
    Topology.BonesForTriangle = BonesForTriangle.data();
    Topology.TriangleToBoneIndexCount = (torvex_int32)TriangleBones.size();
    Topology.TriangleToBoneIndices = TriangleBones.data();
    Mesh.PrimaryVertexData = &Data;
    Mesh.PrimaryTopology = &Topology;
    Mesh.BoneBindingCount = 4;
    Mesh.BoneBindings = Bindings;
  }
};

// Arguments alternate weight and bone for each slot, while the struct keeps both weights before
// both indices.
skinned_vertex Vertex(torvex_uint8 W0, torvex_uint8 B0, torvex_uint8 W1, torvex_uint8 B1) {
  return skinned_vertex{{0, 0, 0}, {W0, W1}, {B0, B1}};
}

// Bone 1 weighs nothing; vertex 3's second slot names it with weight 0.
skinned_mesh StripWithoutSpine() {
  // Vertex 0's second slot is weightless too, but it names bone 0. Triangle 0 names bindings 0 and
  // 2, triangle 1 names bindings 2 and 3, so no triangle names bone 1.
  return skinned_mesh({Vertex(255, 0, 0, 0), Vertex(128, 0, 127, 2), Vertex(200, 2, 55, 3), Vertex(255, 3, 0, 1)},
                      /* triangle bones */ {0, 2, 2, 3},
                      /* starts */ {0, 2, 4});
}

TEST(RemoveUnusedBoneBindings, DropsAnUnweightedBoneAndRenumbersVerticesAndTriangles) {
  skinned_mesh Strip = StripWithoutSpine();
  RemoveUnusedBoneBindings(&Strip.Mesh);
  // Dropping binding 1 gives the map 0 to 0, 2 to 1 and 3 to 2, and the later records move down to
  // close the gap.
  ASSERT_EQ(Strip.Mesh.BoneBindingCount, 3);
  EXPECT_STREQ(Strip.Bindings[0].BoneName, "Root");
  EXPECT_STREQ(Strip.Bindings[1].BoneName, "Arm");
  EXPECT_STREQ(Strip.Bindings[2].BoneName, "Hand");
  EXPECT_EQ(Strip.Bindings[1].OBBMin[0], 2.0f);  // the whole record moves
  // Indices above the dropped one shift down; a weightless slot takes slot 0's.
  EXPECT_EQ(Strip.Vertices[0].Indices[0], 0);
  // Vertex 0's weightless slot already named bone 0, which keeps index 0.
  EXPECT_EQ(Strip.Vertices[0].Indices[1], 0);
  EXPECT_EQ(Strip.Vertices[1].Indices[1], 1);
  EXPECT_EQ(Strip.Vertices[2].Indices[0], 1);
  EXPECT_EQ(Strip.Vertices[2].Indices[1], 2);
  EXPECT_EQ(Strip.Vertices[3].Indices[0], 2);
  // Vertex 3's second slot named the dropped bone 1 at weight 0, so it takes slot 0's new index:
  // bone 3 mapped to 2.
  EXPECT_EQ(Strip.Vertices[3].Indices[1], 2);
  // Only indices change; weights are left as they were.
  EXPECT_EQ(Strip.Vertices[2].Weights[0], 200);
  // The topology's triangle bones name the same bindings by their new index.
  std::vector<torvex_int32> Bones;
  for (torvex_int32_element Entry : Strip.TriangleBones) Bones.push_back(Entry.Int32);
  EXPECT_EQ(Bones, (std::vector<torvex_int32>{0, 1, 1, 2}));
  // No triangle named binding 1, so no entry is removed and the final offset stays 4.
  EXPECT_EQ(Strip.BonesForTriangle[2].Int32, 4);
}

// Bone 1 has no weight in the base vertices, but target 1's vertex weights it at 255, so all four
// bindings stay; target 0, with null VertexData, is passed over without harm.
TEST(RemoveUnusedBoneBindings, ABindingUsedOnlyByATargetStays) {
  skinned_mesh Strip = StripWithoutSpine();
  std::vector<skinned_vertex> TargetVertices = {Vertex(255, 1, 0, 1)};
  torvex_vertex_data TargetData = {};
  TargetData.Vertices = {SkinnedLayout, 1, TargetVertices.data()};
  torvex_morph_target Targets[2] = {};
  Targets[1].VertexData = &TargetData;  // target 0 has no vertex data
  Strip.Mesh.MorphTargetCount = 2;
  Strip.Mesh.MorphTargets = Targets;
  RemoveUnusedBoneBindings(&Strip.Mesh);
  EXPECT_EQ(Strip.Mesh.BoneBindingCount, 4);
}

// The target's vertex names bone 3 in both slots, the second weightless; after bone 1 is dropped
// both read 2, so target vertices go through the same map as the base.
TEST(RemoveUnusedBoneBindings, RenumbersTargetVertices) {
  skinned_mesh Strip = StripWithoutSpine();
  std::vector<skinned_vertex> TargetVertices = {Vertex(255, 3, 0, 3)};
  torvex_vertex_data TargetData = {};
  TargetData.Vertices = {SkinnedLayout, 1, TargetVertices.data()};
  torvex_morph_target Target = {};
  Target.VertexData = &TargetData;
  Strip.Mesh.MorphTargetCount = 1;
  Strip.Mesh.MorphTargets = &Target;
  RemoveUnusedBoneBindings(&Strip.Mesh);
  EXPECT_EQ(Strip.Mesh.BoneBindingCount, 3);
  EXPECT_EQ(TargetVertices[0].Indices[0], 2);
  EXPECT_EQ(TargetVertices[0].Indices[1], 2);
}

// In "all used" every bone has a positive weight somewhere (bone 1 at 128). In "none used" every
// weight is zero, yet all four bindings stay and no index moves, not even a weightless slot's.
TEST(RemoveUnusedBoneBindings, KeepsEverythingWhenNoneOrAllAreUsed) {
  struct keep_case {
    char const *Name;
    std::vector<skinned_vertex> Vertices;
  };
  keep_case const Cases[] = {
      {"all used", {Vertex(255, 0, 0, 0), Vertex(128, 1, 127, 2), Vertex(255, 3, 0, 3)}},
      {"none used", {Vertex(0, 0, 0, 1), Vertex(0, 2, 0, 3)}},
  };
  for (keep_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // One triangle whose entries 0 and 1 name bindings 0 and 3; entry 1 must still read 3
    // afterwards.
    skinned_mesh Strip(Case.Vertices, {0, 3}, {0, 2});
    std::vector<skinned_vertex> const Before = Strip.Vertices;
    RemoveUnusedBoneBindings(&Strip.Mesh);
    EXPECT_EQ(Strip.Mesh.BoneBindingCount, 4);
    for (size_t Vertex = 0; Vertex < Before.size(); ++Vertex) {
      EXPECT_EQ(Strip.Vertices[Vertex].Indices[0], Before[Vertex].Indices[0]);
      EXPECT_EQ(Strip.Vertices[Vertex].Indices[1], Before[Vertex].Indices[1]);
    }
    EXPECT_EQ(Strip.TriangleBones[1].Int32, 3);
  }
}

// With no BoneWeights member, bindings 0 and 1, which no vertex names, still stay, and index 3 is
// not renumbered.
TEST(RemoveUnusedBoneBindings, LayoutsWithoutWeightsNeverDropABinding) {
  // "Bones per vertex" 1: one u32 index and no weights.
  torvex_data_type_definition const IndexOnly[] = {MEMBER(Real32Member, "Position", 3),
                                                   MEMBER(UInt32Member, "BoneIndices", 1), END_OF_LAYOUT};
  struct index_vertex {
    torvex_real32 Position[3];
    torvex_uint32 Index;
  };
  std::vector<index_vertex> Vertices = {{{0, 0, 0}, 3}, {{0, 0, 0}, 2}};
  // Empty vertices and topology; the vertex layout is then swapped for IndexOnly over the local
  // array.
  skinned_mesh Strip({}, {}, {});
  Strip.Data.Vertices = {IndexOnly, 2, Vertices.data()};
  RemoveUnusedBoneBindings(&Strip.Mesh);
  EXPECT_EQ(Strip.Mesh.BoneBindingCount, 4);
  EXPECT_EQ(Vertices[0].Index, 3u);
}

// The lowercase member names are still found, as the renumbering shows. Bone 2 is named only with
// a NaN weight and stays; bone 1 is named only at weight 0 and goes, giving the map 0 to 0, 2 to 1
// and 3 to 2. The layout is 12 + 8 + 4 = 24 bytes, matching real_vertex.
TEST(RemoveUnusedBoneBindings, ANaNWeightCountsAsUsed) {
  torvex_data_type_definition const RealWeights[] = {MEMBER(Real32Member, "Position", 3),
                                                     MEMBER(Real32Member, "boneweights", 2),
                                                     MEMBER(UInt16Member, "boneindices", 2), END_OF_LAYOUT};
  struct real_vertex {
    torvex_real32 Position[3];
    torvex_real32 Weights[2];
    torvex_uint16 Indices[2];
  };
  std::vector<real_vertex> Vertices = {{{0, 0, 0}, {1.0f, NAN}, {0, 2}}, {{0, 0, 0}, {1.0f, 0.0f}, {3, 1}}};
  skinned_mesh Strip({}, {}, {});
  Strip.Data.Vertices = {RealWeights, 2, Vertices.data()};
  RemoveUnusedBoneBindings(&Strip.Mesh);
  ASSERT_EQ(Strip.Mesh.BoneBindingCount, 3);
  EXPECT_STREQ(Strip.Bindings[1].BoneName, "Arm");
  EXPECT_EQ(Vertices[0].Indices[1], 1);
  EXPECT_EQ(Vertices[1].Indices[0], 2);
  EXPECT_EQ(Vertices[1].Indices[1], 2);  // weightless: slot 0's binding
}

// Each of the five calls with a null vertex data, a vertex data without a layout, or a null table
// logs one error and changes nothing: vertex 2 still names bone 2.
TEST(RemoveUnusedBoneBindings, MissingTablesAreParameterChecks) {
  log_capture Log;
  torvex_uint8 Used[4] = {};
  // -1 marks binding 1 as dropped; the others close up.
  torvex_int32 const NewIndex[4] = {0, -1, 1, 2};
  torvex_vertex_data NoLayout = {};
  MarkUsedBoneBindings(nullptr, 4, Used);
  MarkUsedBoneBindings(&NoLayout, 4, Used);
  RemapVertexBoneIndices(&NoLayout, 4, NewIndex);
  skinned_mesh Strip = StripWithoutSpine();
  MarkUsedBoneBindings(&Strip.Data, 4, nullptr);
  RemapVertexBoneIndices(&Strip.Data, 4, nullptr);
  EXPECT_EQ(Log.CountOfType(ErrorLog), 5);
  EXPECT_TRUE(Log.Contains("Parameter check failed. (Verbose logging disabled)"));
  EXPECT_EQ(Strip.Vertices[2].Indices[0], 2);
  // A mesh with one binding is never touched.
  Strip.Mesh.BoneBindingCount = 1;
  RemoveUnusedBoneBindings(&Strip.Mesh);
  EXPECT_EQ(Strip.Mesh.BoneBindingCount, 1);
}

}  // namespace
