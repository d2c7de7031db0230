// The mesh phase over small generated FBX scenes: the parse's own graph and
// settings, ExportMesh and FinishMesh called as the frame calls them, and
// the torvex_mesh they leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "export_test_support.h"
#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbx_torvex_mesh_data.h"
#include "fbx_torvex_tool_interface.h"
#include "heap_failure.h"
#include "mesh_export_check.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_export_operations.h"
#include "torvex_file_builder.h"
#include "torvex_memory_arena.h"
#include "torvex_memory.h"
#include "torvex_mesh_builder.h"
#include "torvex_mesh_morph_phase.h"
#include "torvex_mesh_phase.h"
#include "torvex_progress_window.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_vertex_data.h"

namespace {

std::vector<double> const Identity16 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::string ModelNode(int Id, char const *Name, char const *Kind, std::string const &Properties = "") {
  return "\tModel: " + std::to_string(Id) + ", \"Model::" + Name + "\", \"" + Kind + "\" {\n" +
         (Properties.empty() ? "" : "\t\tProperties70:  {\n" + Properties + "\t\t}\n") + "\t}\n";
}

std::string Connect(int Child, int Parent) {
  return "\tC: \"OO\"," + std::to_string(Child) + "," + std::to_string(Parent) + "\n";
}

// The corners of the cube's six quads (control point i has x, y, z = -1 or
// +1 by its bits 0, 1, 2) and each face's normal.
int const CubeFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
double const CubeNormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// A cube of six quads with flat normals, each face's UVs the unit square
// (one corner at (0, 0.75)), colour (f / 5, 1 - f / 5, 0.5, 1) on face f,
// tool tangent (1, 0, 0) and binormal (0, 1, 0) on every corner, the first
// three faces on material M0 and the others on M1; the node carries
// Properties (its transform). Node "Cube" under "Arm".
std::string CubeFile(std::string const &Properties = "") {
  std::vector<double> Points, Corners, Normals, UVIndex, Colors, Tangents, Binormals;
  for (int i = 0; i < 8; ++i)
    for (int Axis = 0; Axis < 3; ++Axis) Points.push_back((i >> Axis) & 1 ? 1 : -1);
  for (int Face = 0; Face < 6; ++Face)
    for (int k = 0; k < 4; ++k) {
      Corners.push_back(k == 3 ? -1 - CubeFaces[Face][k] : CubeFaces[Face][k]);
      for (double Axis : CubeNormals[Face]) Normals.push_back(Axis);
      UVIndex.push_back(k);
      Colors.insert(Colors.end(), {Face / 5.0, 1 - Face / 5.0, 0.5, 1});
      Tangents.insert(Tangents.end(), {1, 0, 0});
      Binormals.insert(Binormals.end(), {0, 1, 0});
    }
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Cube\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Points) +
      AsciiFbxArray("PolygonVertexIndex", Corners) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("Normals", Normals)) +
      AsciiFbxLayerElement("LayerElementColor", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("Colors", Colors)) +
      AsciiFbxLayerElement("LayerElementTangent", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("Tangents", Tangents)) +
      AsciiFbxLayerElement("LayerElementBinormal", 0, "ByPolygonVertex", "Direct",
                           AsciiFbxArray("Binormals", Binormals)) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect",
                           AsciiFbxArray("UV", {0, 0, 1, 0, 1, 1, 0, 0.75}) + AsciiFbxArray("UVIndex", UVIndex),
                           "map") +
      AsciiFbxLayerElement("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect",
                           AsciiFbxArray("Materials", {0, 0, 0, 1, 1, 1})) +
      "\t}\n" + ModelNode(19, "Arm", "LimbNode") + ModelNode(20, "Cube", "Mesh", Properties) +
      "\tMaterial: 50, \"Material::M0\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n"
      "\tMaterial: 51, \"Material::M1\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n";
  return AsciiFbxFile(Objects, Connect(19, 0) + Connect(20, 19) + Connect(10, 20) + Connect(50, 20) + Connect(51, 20));
}

// A column-major FBX matrix that translates by (x, y, z).
std::vector<double> Translation(double x, double y, double z) {
  std::vector<double> Matrix = Identity16;
  Matrix[12] = x, Matrix[13] = y, Matrix[14] = z;
  return Matrix;
}

// A strip of Count control points (i, i % 2, 0) and Count - 2 triangles;
// bone i stands at (i, 0, 0) (bind pose and current pose alike; the file's
// Transform is the bone-to-mesh matrix) and weights control point i fully.
std::string BoneStripFile(int Count) {
  std::vector<double> Points, Corners;
  for (int i = 0; i < Count; ++i) Points.insert(Points.end(), {(double)i, (double)(i % 2), 0});
  for (int i = 0; i + 2 < Count; ++i) Corners.insert(Corners.end(), {(double)i, (double)i + 1, (double)(-1 - (i + 2))});
  std::string Objects = "\tGeometry: 10, \"Geometry::Strip\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Points) +
                        AsciiFbxArray("PolygonVertexIndex", Corners) + "\t}\n" + ModelNode(20, "Strip", "Mesh") +
                        "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t}\n";
  std::string Connections = Connect(20, 0) + Connect(10, 20) + Connect(30, 10);
  for (int i = 0; i < Count; ++i) {
    int const Bone = 1000 + i, Cluster = 5000 + i;
    std::string const Name = "Bone" + std::to_string(i);
    Objects += ModelNode(Bone, Name.c_str(), "LimbNode",
                         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," + std::to_string(i) + ",0,0\n");
    Objects += "\tDeformer: " + std::to_string(Cluster) + ", \"SubDeformer::C" + std::to_string(i) +
               "\", \"Cluster\" {\n" + AsciiFbxArray("Indexes", {(double)i}) + AsciiFbxArray("Weights", {1}) +
               AsciiFbxArray("Transform", Translation(-i, 0, 0)) + AsciiFbxArray("TransformLink", Translation(i, 0, 0)) +
               "\t}\n";
    Connections += Connect(Bone, 0) + Connect(Cluster, 30) + Connect(Bone, Cluster);
  }
  return AsciiFbxFile(Objects, Connections);
}

// A triangle of geometry 10 (its contents given) skinned to bone A with
// WeightsA at rest and to bone B, turned 90 degrees about X, with 0.5 on
// control point 2; no pose.
std::string TwoBoneTriangleFileWith(std::string const &GeometryContents, std::vector<double> const &WeightsA) {
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Tri\", \"Mesh\" {\n" + GeometryContents + "\t}\n" + ModelNode(20, "Tri", "Mesh") +
      ModelNode(21, "BoneA", "LimbNode") +
      ModelNode(22, "BoneB", "LimbNode", "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,0,0\n") +
      "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t}\n"
      "\tDeformer: 31, \"SubDeformer::A\", \"Cluster\" {\n" +
      AsciiFbxArray("Indexes", {0, 1, 2}) + AsciiFbxArray("Weights", WeightsA) +
      AsciiFbxArray("Transform", Identity16) + AsciiFbxArray("TransformLink", Identity16) +
      "\t}\n"
      "\tDeformer: 32, \"SubDeformer::B\", \"Cluster\" {\n" +
      AsciiFbxArray("Indexes", {2}) + AsciiFbxArray("Weights", {0.5}) + AsciiFbxArray("Transform", Identity16) +
      AsciiFbxArray("TransformLink", Identity16) + "\t}\n";
  return AsciiFbxFile(Objects, Connect(20, 0) + Connect(21, 0) + Connect(22, 0) + Connect(10, 20) + Connect(30, 10) +
                                   Connect(31, 30) + Connect(32, 30) + Connect(21, 31) + Connect(22, 32));
}

// A triangle whose control point 2, (0, 1, 0), weighs 0.5 on bone A at rest
// and 0.5 on bone B turned 90 degrees about X; no pose.
std::string TwoBoneTriangleFile() {
  return TwoBoneTriangleFileWith(
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) + AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}),
      {1, 1, 0.5});
}

// One parse's graph, settings and phase context over a generated scene,
// with room for the meshes of a small file in the root.
struct mesh_phase_fixture {
  static constexpr int RootSlots = 32;
  explicit mesh_phase_fixture(std::string const &File) : mesh_phase_fixture(AsciiFbxBytes(File)) {}
  explicit mesh_phase_fixture(std::vector<unsigned char> const &Bytes) {
    EXPECT_TRUE(S.ImportBytes(Bytes, "mesh_phase_fixture.fbx")) << S.Status.GetErrorString();
    Tool = CreateToolContext(S.Scene, "mesh_phase_fixture.fbx", nullptr, nullptr);
    Parser = BeginSceneParse(Tool);
    EXPECT_NE(Parser, nullptr);
    StartPhaseTestContext(&Context, Parser, Tool);
    if (!Parser) return;
    Context.Root.Meshes = (torvex_mesh **)Lists[0];
    Context.Root.VertexDatas = (torvex_vertex_data **)Lists[1];
    Context.Root.TriTopologies = (torvex_tri_topology **)Lists[2];
    Context.RootCapacity[RootMeshes] = Context.RootCapacity[RootVertexDatas] = Context.RootCapacity[RootTriTopologies] =
        RootSlots;
    // Stand-ins for the material phase's records, named after their materials.
    for (tool_material *Material = Parser->Graph->Materials; Material; Material = Material->NextInGraph) {
      torvex_material *Built = (torvex_material *)MemoryArenaPush(Context.Arena, sizeof(torvex_material));
      MakeEmptyDataTypeObject(torvex_material_type, Built);
      Built->Name = Material->Material ? MapString(Context.Strings, Material->Material->GetName()) : nullptr;
      Material->BuiltMaterial = Built;
    }
  }
  ~mesh_phase_fixture() {
    EndSceneParse(Parser);
    FreeToolContext(Tool);
  }
  tool_mesh *Mesh() const { return Parser ? Parser->Graph->Meshes : nullptr; }
  tool_bone *Bone(char const *Name) const {
    for (tool_bone *Bone = Parser->Graph->Bones; Bone; Bone = Bone->NextInGraph)
      if (Bone->SceneNode && std::strcmp(Bone->SceneNode->GetName(), Name) == 0) return Bone;
    return nullptr;
  }
  void Check(torvex_uint32 Id, bool On) { SetSettingsCheckbox(Mesh()->Settings, Id, On); }
  void SetInt(torvex_uint32 Id, torvex_int32 Value) {
    SetSettingValue(FindSettingById(Mesh()->Settings->Requester, Id), Value);
  }
  void Select(torvex_uint32 Id, torvex_uint32 Option) { SelectSettingsOption(Mesh()->Settings, Id, Option); }
  // The whole phase for the one mesh.
  torvex_mesh *Export() {
    mesh_build_record *Record = ExportMesh(&Context, Mesh());
    EXPECT_NE(Record, nullptr);
    if (Record) FinishMesh(&Context, Record);
    return Mesh()->BuiltMesh;
  }

  fbx_test_scene S;
  tool_context *Tool = nullptr;
  scene_parser *Parser = nullptr;
  phase_context Context;
  void *Lists[3][RootSlots] = {};
};

// Fields of the file's packed records, read by value (a reference to one
// may be misaligned).
template <class T>
T Value(T Field) {
  return Field;
}

int VertexCount(torvex_mesh const *Mesh) { return Mesh->PrimaryVertexData->Vertices.Count; }

torvex_data_type_definition const *Member(torvex_mesh const *Mesh, char const *Name) {
  torvex_int32 Offset;
  return FindVertexMember(Mesh->PrimaryVertexData->Vertices.Type, Name, &Offset);
}

std::vector<int> Indices(torvex_tri_topology const *Topology) {
  std::vector<int> Out;
  for (int i = 0; i < Topology->IndexCount; ++i) Out.push_back(Topology->Indices[i].Int32);
  for (int i = 0; i < Topology->Index16Count; ++i) Out.push_back((torvex_uint16)Topology->Indices16[i].Int16);
  return Out;
}

TEST(MeshPhase, CubeWeldsCornersOfOneFaceAndGroupsTrianglesByMaterial) {
  struct cube_case {
    char const *Name;
    bool DisableMerging;
    int Vertices;
  } Cases[] = {{"welded", false, 24}, {"not merged", true, 36}};
  for (cube_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    mesh_phase_fixture F(CubeFile());
    F.Check(DisableVertexMergingSettingId, Case.DisableMerging);
    torvex_mesh const *Mesh = F.Export();
    ASSERT_NE(Value(Mesh->PrimaryVertexData), nullptr);
    ASSERT_NE(Value(Mesh->PrimaryTopology), nullptr);
    EXPECT_STREQ(Mesh->Name, "Cube");
    EXPECT_EQ(VertexCount(Mesh), Case.Vertices);
    torvex_tri_topology const *Topology = Mesh->PrimaryTopology;
    EXPECT_EQ(Topology->IndexCount, 36);
    EXPECT_EQ(Topology->Index16Count, 0);
    ASSERT_EQ(Topology->GroupCount, 2);
    ASSERT_EQ(Mesh->MaterialBindingCount, 2);
    char const *Names[] = {"M0", "M1"};
    for (int Group = 0; Group < 2; ++Group) {
      EXPECT_EQ(Topology->Groups[Group].MaterialIndex, Group);
      EXPECT_EQ(Topology->Groups[Group].TriCount, 6);
      ASSERT_NE(Value(Mesh->MaterialBindings[Group].Material), nullptr);
      EXPECT_STREQ(Mesh->MaterialBindings[Group].Material->Name, Names[Group]);
    }
    // Without topology information only groups and indices stay.
    EXPECT_EQ(Topology->VertexToVertexCount, 0);
    EXPECT_EQ(Topology->SideToNeighborCount, 0);
    EXPECT_EQ(Topology->PolygonIndexCount, 0);
    EXPECT_EQ(Topology->BonesForTriangleCount, 0);
    // The first eight vertices are the control points, each normal is its
    // face's, and every face keeps its own unit-square UVs.
    std::vector<float> const Positions = ReadVertexFloats(Mesh->PrimaryVertexData, "Position", 3);
    for (int i = 0; i < 8; ++i)
      for (int Axis = 0; Axis < 3; ++Axis) EXPECT_EQ(Positions[3 * i + Axis], (i >> Axis) & 1 ? 1.0f : -1.0f);
    std::vector<float> const Normals = ReadVertexFloats(Mesh->PrimaryVertexData, "Normal", 3);
    for (int v = 0; v < VertexCount(Mesh); ++v) {
      float const *N = &Normals[3 * v];
      EXPECT_NEAR(std::fabs(N[0]) + std::fabs(N[1]) + std::fabs(N[2]), 1.0, 1e-6) << v;
      // The normal points out of the cube through the vertex's face.
      EXPECT_NEAR(N[0] * Positions[3 * v] + N[1] * Positions[3 * v + 1] + N[2] * Positions[3 * v + 2], 1.0, 1e-6) << v;
    }
    std::vector<float> const UVs = ReadVertexFloats(Mesh->PrimaryVertexData, "TextureCoordinates0", 2);
    int Corner075 = 0;
    for (int v = 0; v < VertexCount(Mesh); ++v) Corner075 += UVs[2 * v + 1] == 0.25f;  // (0, 0.75) read with V flipped
    EXPECT_EQ(Corner075, Case.DisableMerging ? 12 : 6);
    ASSERT_EQ(Mesh->BoneBindingCount, 1);
    EXPECT_STREQ(Mesh->BoneBindings[0].BoneName, "Cube");
  }
}

TEST(MeshPhase, ClockwiseAndSixteenBitIndicesRewriteTheTopology) {
  std::vector<int> Plain;
  {
    mesh_phase_fixture F(CubeFile());
    Plain = Indices(F.Export()->PrimaryTopology);
  }
  ASSERT_EQ(Plain.size(), 36u);
  struct index_case {
    char const *Name;
    bool Clockwise, Short;
  } Cases[] = {{"clockwise", true, false}, {"16-bit", false, true}, {"both", true, true}};
  for (index_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    mesh_phase_fixture F(CubeFile());
    F.Check(ClockwiseTrianglesSettingId, Case.Clockwise);
    F.Check(TruncateIndicesSettingId, Case.Short);
    torvex_tri_topology const *Topology = F.Export()->PrimaryTopology;
    EXPECT_EQ(Topology->IndexCount, Case.Short ? 0 : 36);
    EXPECT_EQ(Topology->Index16Count, Case.Short ? 36 : 0);
    std::vector<int> Expected = Plain;
    if (Case.Clockwise)
      for (size_t t = 0; t < Expected.size(); t += 3) std::swap(Expected[t], Expected[t + 2]);
    EXPECT_EQ(Indices(Topology), Expected);
  }
}

TEST(MeshPhase, RotatedNodeTurnsPositionsNormalsAndFlipsUVsAsAsked) {
  mesh_phase_fixture F(CubeFile("\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,90\n"
                                "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,1,1\n"));
  F.Check(FlipVSettingId, true);
  F.Check(FlipUSettingId, true);
  torvex_mesh const *Mesh = F.Export();
  std::vector<float> const Positions = ReadVertexFloats(Mesh->PrimaryVertexData, "Position", 3);
  // Scale x by 2, then turn 90 degrees about z: (x, y, z) -> (-y, 2x, z).
  for (int i = 0; i < 8; ++i) {
    float const x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 1.0f : -1.0f;
    EXPECT_NEAR(Positions[3 * i], -y, 1e-5) << i;
    EXPECT_NEAR(Positions[3 * i + 1], 2 * x, 1e-5) << i;
    EXPECT_NEAR(Positions[3 * i + 2], z, 1e-5) << i;
  }
  // Face normals turn with the node (the scale does not tilt axis normals).
  std::vector<float> const Normals = ReadVertexFloats(Mesh->PrimaryVertexData, "Normal", 3);
  for (int v = 0; v < VertexCount(Mesh); ++v) {
    float const *P = &Positions[3 * v], *N = &Normals[3 * v];
    float const Reach = std::fabs(N[0]) * std::fabs(P[0]) + std::fabs(N[1]) * std::fabs(P[1]) + std::fabs(N[2]) * std::fabs(P[2]);
    EXPECT_NEAR(N[0] * P[0] + N[1] * P[1] + N[2] * P[2], Reach, 1e-5) << v;
    EXPECT_NEAR(N[0] * N[0] + N[1] * N[1] + N[2] * N[2], 1.0, 1e-5) << v;
  }
  // Flip V undoes the interface's own flip; flip U mirrors U.
  std::vector<float> const UVs = ReadVertexFloats(Mesh->PrimaryVertexData, "TextureCoordinates0", 2);
  int Found = 0;
  for (int v = 0; v < VertexCount(Mesh); ++v) Found += UVs[2 * v] == 1.0f && UVs[2 * v + 1] == 0.75f;
  EXPECT_EQ(Found, 6);
}

TEST(MeshPhase, ToolTangentsTurnWithTheNodeAndColoursComeFromTheirCorners) {
  mesh_phase_fixture F(CubeFile("\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,90\n"
                                "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,1,1\n"));
  F.Check(UseToolTangentsSettingId, true);
  F.Check(IncludeTangentsSettingId, true);
  F.Check(IncludeBinormalsSettingId, true);
  F.Check(IncludeCrossVectorsSettingId, true);
  torvex_mesh const *Mesh = F.Export();
  ASSERT_EQ(VertexCount(Mesh), 24);  // equal tool frames split nothing
  torvex_vertex_data const *Data = Mesh->PrimaryVertexData;
  std::vector<float> const Tangents = ReadVertexFloats(Data, "Tangent", 3);
  std::vector<float> const Binormals = ReadVertexFloats(Data, "Binormal", 3);
  std::vector<float> const Crosses = ReadVertexFloats(Data, "TangentBinormalCross", 3);
  std::vector<float> const Colors = ReadVertexFloats(Data, "DiffuseColor0", 3);
  std::vector<float> const Normals = ReadVertexFloats(Data, "Normal", 3);
  for (int v = 0; v < 24; ++v) {
    // x scaled by 2 then turned to y: (1, 0, 0) -> (0, 1, 0), (0, 1, 0) -> (-1, 0, 0).
    EXPECT_NEAR(Tangents[3 * v + 1], 1.0, 1e-5) << v;
    EXPECT_NEAR(Binormals[3 * v], -1.0, 1e-5) << v;
    EXPECT_NEAR(Crosses[3 * v + 2], 1.0, 1e-5) << v;
    // Each face's colour: red + green is 1, blue 0.5.
    EXPECT_NEAR(Colors[3 * v] + Colors[3 * v + 1], 1.0, 1e-6) << v;
    EXPECT_NEAR(Colors[3 * v + 2], 0.5, 1e-6) << v;
  }
  // Vertices of one colour lie on one face: they share its normal.
  for (int v = 0; v < 24; ++v)
    for (int w = 0; w < v; ++w) {
      if (Colors[3 * v] != Colors[3 * w]) continue;
      for (int Axis = 0; Axis < 3; ++Axis)
        EXPECT_NEAR(Normals[3 * v + Axis], Normals[3 * w + Axis], 1e-6) << v << " " << w;
    }
}

TEST(MeshPhase, RigidMeshBindsItsBoneOrTheNearestIncludedParent) {
  {
    // Its own bone: the box is the cube in the bone's space.
    mesh_phase_fixture F(CubeFile("\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",5,0,0\n"));
    F.Check(PerBoneTrianglesSettingId, true);
    F.Check(IncludeTopologySettingId, true);
    torvex_mesh const *Mesh = F.Export();
    ASSERT_EQ(Mesh->BoneBindingCount, 1);
    torvex_bone_binding const &Binding = Mesh->BoneBindings[0];
    EXPECT_STREQ(Binding.BoneName, "Cube");
    for (int Axis = 0; Axis < 3; ++Axis) {
      EXPECT_NEAR(Binding.OBBMin[Axis], -1.0, 1e-5);
      EXPECT_NEAR(Binding.OBBMax[Axis], 1.0, 1e-5);
    }
    ASSERT_EQ(Binding.TriangleIndexCount, 12);
    for (int t = 0; t < 12; ++t) EXPECT_EQ(Binding.TriangleIndices[t].Int32, t);
    torvex_tri_topology const *Topology = Mesh->PrimaryTopology;
    ASSERT_EQ(Topology->BonesForTriangleCount, 13);
    for (int t = 0; t <= 12; ++t) EXPECT_EQ(Topology->BonesForTriangle[t].Int32, t);
    ASSERT_EQ(Topology->TriangleToBoneIndexCount, 12);
    EXPECT_GT(Topology->VertexToVertexCount, 0);
  }
  {
    // Its own bone left out: the parent that is included.
    mesh_phase_fixture F(CubeFile());
    SetSettingsCheckbox(F.Bone("Cube")->ModelSettings, IncludeDataSettingId, false);
    F.Check(BindToNearestParentSettingId, true);
    torvex_mesh const *Mesh = F.Export();
    ASSERT_EQ(Mesh->BoneBindingCount, 1);
    EXPECT_STREQ(Mesh->BoneBindings[0].BoneName, "Arm");
    EXPECT_EQ(Mesh->BoneBindings[0].TriangleIndexCount, 0);
  }
  {
    // No bone at all (the node map holds a removed bone, no scene root
    // bone): an empty name, the identity bind transform and a warning.
    mesh_phase_fixture F(CubeFile("\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",5,0,0\n"));
    SetNodeMapping(F.Tool, F.Mesh()->SceneNode, nullptr);
    SetNodeMapping(F.Tool, F.Mesh()->SceneNode->GetParent(), nullptr);
    F.Tool->SceneRootBone = nullptr;
    log_capture Log;
    torvex_mesh const *Mesh = F.Export();
    EXPECT_TRUE(Log.Contains("Mesh Cube has no bone to bind to")) << Log.All();
    ASSERT_EQ(Mesh->BoneBindingCount, 1);
    EXPECT_STREQ(Mesh->BoneBindings[0].BoneName, "");
    EXPECT_NEAR(Mesh->BoneBindings[0].OBBMin[0], 4.0, 1e-5);
    EXPECT_NEAR(Mesh->BoneBindings[0].OBBMax[0], 6.0, 1e-5);
  }
}

TEST(MeshPhase, ThreeHundredSkinBonesKeepTheirIndicesInSixteenBits) {
  mesh_phase_fixture F(BoneStripFile(300));
  torvex_mesh const *Mesh = F.Export();
  ASSERT_EQ(Mesh->BoneBindingCount, 300);
  ASSERT_NE(Member(Mesh, "BoneIndices"), nullptr);
  EXPECT_EQ(Member(Mesh, "BoneIndices")->Type, UInt16Member);
  EXPECT_EQ(Member(Mesh, "BoneIndices")->ArrayWidth, 4);
  EXPECT_EQ(Member(Mesh, "BoneWeights")->Type, NormalUInt8Member);
  std::vector<float> const Positions = ReadVertexFloats(Mesh->PrimaryVertexData, "Position", 3);
  for (int v = 0; v < 300; ++v) {
    std::vector<int> const Bones = ReadVertexSlots(Mesh->PrimaryVertexData, "BoneIndices", v);
    std::vector<int> const Weights = ReadVertexSlots(Mesh->PrimaryVertexData, "BoneWeights", v);
    ASSERT_EQ(Bones.size(), 4u);
    EXPECT_EQ(Weights[0], 255) << v;
    EXPECT_EQ(Weights[0] + Weights[1] + Weights[2] + Weights[3], 255) << v;
    EXPECT_EQ(std::string(Mesh->BoneBindings[Bones[0]].BoneName), "Bone" + std::to_string(v)) << v;
    EXPECT_NEAR(Positions[3 * v], v, 1e-4) << v;
    // In its bone's space the vertex is at (0, v % 2, 0): the box is that point.
    torvex_bone_binding const &Binding = Mesh->BoneBindings[Bones[0]];
    EXPECT_NEAR(Binding.OBBMin[0], 0.0, 1e-3) << v;
    EXPECT_NEAR(Binding.OBBMax[1], v % 2, 1e-5) << v;
  }
}

TEST(MeshPhase, SkinnedVertexBlendsItsBonesAndItsWeightsSumToFullScale) {
  mesh_phase_fixture F(TwoBoneTriangleFile());
  torvex_mesh const *Mesh = F.Export();
  ASSERT_EQ(Mesh->BoneBindingCount, 2);
  EXPECT_STREQ(Mesh->BoneBindings[0].BoneName, "BoneA");
  EXPECT_STREQ(Mesh->BoneBindings[1].BoneName, "BoneB");
  EXPECT_EQ(Member(Mesh, "BoneIndices")->Type, UInt8Member);
  std::vector<float> const Positions = ReadVertexFloats(Mesh->PrimaryVertexData, "Position", 3);
  EXPECT_NEAR(Positions[6], 0.0, 1e-6);
  EXPECT_NEAR(Positions[7], 0.5, 1e-6);
  EXPECT_NEAR(Positions[8], 0.5, 1e-6);
  for (int v = 0; v < VertexCount(Mesh); ++v) {
    std::vector<int> const Weights = ReadVertexSlots(Mesh->PrimaryVertexData, "BoneWeights", v);
    EXPECT_EQ(Weights[0] + Weights[1] + Weights[2] + Weights[3], 255) << v;
  }
  std::vector<int> const Shared = ReadVertexSlots(Mesh->PrimaryVertexData, "BoneWeights", 2);
  EXPECT_EQ(Shared[0] + Shared[1], 255);
  EXPECT_LE(std::abs(Shared[0] - Shared[1]), 1);
  // Bone B's box holds the shared vertex in B's space: (0, 0.5, -0.5).
  torvex_bone_binding const &B = Mesh->BoneBindings[1];
  EXPECT_NEAR(B.OBBMin[1], 0.5, 1e-5);
  EXPECT_NEAR(B.OBBMin[2], -0.5, 1e-5);
  EXPECT_NEAR(B.OBBMax[2], -0.5, 1e-5);
}

// Welding DEC3N normals on their codes split corners that welding float
// normals joins, one code step (0.00196) being wider than the weld
// tolerance: codes 511 and 512 meet at exactly 0, so assimp's
// animation_with_skeleton came out with 27% more vertices, and one corner of
// spider's "Kopf" (normal y 0.8426423) lies 2.3e-5 above the boundary
// between codes 942 and 943, where the corner it welds to lies below it.
TEST(MeshPhase, PackedNormalsWeldAsFloatNormalsDoInFilesFromTools) {
  for (char const *Name : {"animation_with_skeleton.fbx", "spider.fbx"}) {
    SCOPED_TRACE(Name);
    std::ifstream In(AssimpFbxPath(Name), std::ios::binary);
    std::vector<unsigned char> const Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(Bytes.empty());
    torvex_uint32 const Float32NormalsOptionId = 288;  // "float32"
    torvex_int32 Vertices[2] = {0, 0};
    for (int Packed = 0; Packed < 2; ++Packed) {
      mesh_phase_fixture F(Bytes);
      ASSERT_NE(F.Mesh(), nullptr);
      for (tool_mesh *Mesh = F.Mesh(); Mesh; Mesh = Mesh->NextInGraph) {
        SelectSettingsOption(Mesh->Settings, VertexNormalFormatSettingId,
                             Packed ? Dec3nNormalsOptionId : Float32NormalsOptionId);
        mesh_build_record *Record = ExportMesh(&F.Context, Mesh);
        ASSERT_NE(Record, nullptr);
        ASSERT_NE(Record->State, nullptr);
        torvex_mesh const *Built = Record->Built;
        FinishMesh(&F.Context, Record);
        ASSERT_NE(Built->PrimaryVertexData, nullptr);
        Vertices[Packed] += Built->PrimaryVertexData->Vertices.Count;
      }
    }
    EXPECT_GT(Vertices[0], 0);
    EXPECT_EQ(Vertices[0], Vertices[1]) << "float normals, then DEC3N";
  }
}

TEST(MeshPhase, LayoutFollowsTheSettings) {
  struct layout_case {
    char const *Name;
    void (*Change)(mesh_phase_fixture &F);
    std::vector<std::string> Members;  // "name kind width" per member
  } Cases[] = {
      {"defaults", [](mesh_phase_fixture &) {},
       {"Position 10 3", "BoneWeights 14 4", "BoneIndices 12 4", "Normal 10 3", "DiffuseColor0 10 3",
        "TextureCoordinates0 10 2"}},
      {"one bone per vertex", [](mesh_phase_fixture &F) { F.SetInt(BonesPerVertexSettingId, 1); },
       {"Position 10 3", "BoneIndices 20 1", "Normal 10 3", "DiffuseColor0 10 3", "TextureCoordinates0 10 2"}},
      {"packed normals, half weights, three coords",
       [](mesh_phase_fixture &F) {
         F.Select(VertexNormalFormatSettingId, Dec3nNormalsOptionId);
         F.Select(BoneWeightFormatSettingId, Float16BoneWeightsOptionId);
         F.SetInt(ElementsPerCoordSettingId, 3);
         F.SetInt(BonesPerVertexSettingId, 2);
         F.Select(VertexColorFormatSettingId, UByte8ColorsOptionId);
         F.SetInt(ElementsPerColorSettingId, 4);
       },
       {"Position 10 3", "BoneWeights 21 2", "BoneIndices 12 2", "Normal 20 0", "DiffuseColor0 14 4",
        "TextureCoordinates0 10 3"}},
      {"tangent frame, no weighting",
       [](mesh_phase_fixture &F) {
         F.Check(AllowVertexWeightingSettingId, false);
         F.Check(IncludeTangentsSettingId, true);
         F.Check(IncludeBinormalsSettingId, true);
         F.Check(IncludeCrossVectorsSettingId, true);
         F.Select(VertexNormalFormatSettingId, Float16NormalsOptionId);
       },
       {"Position 10 3", "Normal 21 3", "Tangent 10 3", "Binormal 10 3", "TangentBinormalCross 10 3",
        "DiffuseColor0 10 3", "TextureCoordinates0 10 2"}},
  };
  for (layout_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    mesh_phase_fixture F(CubeFile());
    Case.Change(F);
    mesh_data *Data = PrepareMeshData(F.Tool, F.Mesh());
    ASSERT_NE(Data, nullptr);
    mesh_vertex_layout Layout;
    ASSERT_TRUE(BuildMeshVertexType(Data, F.Context.Arena, F.Context.Strings, 2, false, F.Mesh()->Settings, &Layout));
    std::vector<std::string> Got;
    for (int m = 0; m < Layout.MemberCount; ++m)
      Got.push_back(std::string(Layout.VertexType[m].Name) + " " + std::to_string(Layout.VertexType[m].Type) + " " +
                    std::to_string(Layout.VertexType[m].ArrayWidth));
    EXPECT_EQ(Got, Case.Members);
    EXPECT_EQ(Layout.VertexType[Layout.MemberCount].Type, EndMember);
    EXPECT_EQ(Layout.UVSetCount, 1);
    // Texture coordinates have an empty component name, colours none.
    EXPECT_STREQ(Layout.ComponentNames[Layout.MemberCount - 1], "");
    EXPECT_EQ(Layout.ComponentNames[Layout.MemberCount - 2], nullptr);
    EXPECT_EQ(Layout.ColorSetCount, 1);
    mesh_vertex_layout Morph;
    ASSERT_TRUE(BuildMeshVertexType(Data, F.Context.Arena, F.Context.Strings, 2, true, F.Mesh()->Settings, &Morph));
    for (int m = 0; m < Morph.MemberCount; ++m) EXPECT_EQ(std::string(Morph.VertexType[m].Name).find("Bone"), std::string::npos);
    FreeMeshData(Data);
  }
}

TEST(MeshPhase, SectionSettingsWithoutASectionGiveTheirOwnDefault) {
  mesh_phase_fixture F(CubeFile());
  settings_node *File = F.Context.FileSettings;
  ASSERT_NE(File, nullptr);
  struct section_case {
    torvex_uint32 Id;
    torvex_uint32 Default;
  } Cases[] = {{RigidVerticesSettingId, 1}, {RigidIndicesSettingId, 2}, {DeformableVerticesSettingId, 3},
               {DeformableIndicesSettingId, 4}};
  for (section_case const &Case : Cases) {
    SCOPED_TRACE(Case.Id);
    requester_setting *Combo = FindSettingById(File->Requester, Case.Id);
    ASSERT_NE(Combo, nullptr);
    Combo->TypeData.ComboBox.Selected = nullptr;
    EXPECT_EQ(GetMeshArraySection(File, Case.Id), Case.Default);
    SelectSettingsOption(File, Case.Id, 124);  // "(allow default placement)"
    EXPECT_EQ(GetMeshArraySection(File, Case.Id), Case.Default);
    SelectSettingsOption(File, Case.Id, 0x20000 + 6);
    EXPECT_EQ(GetMeshArraySection(File, Case.Id), 6u);
  }
}

// Morph targets find the FBX corner of every output vertex through the
// builder, so a mesh with targets keeps it until it is finished.
TEST(MeshPhase, RecordWithTargetsKeepsEveryVertexsSourceCornerUntilFinished) {
  mesh_phase_fixture F(CubeFile());
  F.Check(IncludeTangentsSettingId, true);
  SelectSettingsOption(F.Mesh()->Settings, MorphTargetsSettingId, 241);  // "Extract mesh frame by frame"
  F.Context.MaxMorphTargets = 65536;
  mesh_build_record *Record = ExportMesh(&F.Context, F.Mesh());
  ASSERT_NE(Record, nullptr);
  ASSERT_NE(Record->State, nullptr);
  mesh_build_state const *State = Record->State;
  EXPECT_EQ(State->ControlPointCount, 8);
  EXPECT_EQ(State->PolygonCount, 12);
  EXPECT_EQ(State->MaterialCount, 2);
  EXPECT_EQ(State->BoneCount, 0);
  EXPECT_EQ(State->VertexSection, 1u);
  EXPECT_EQ(State->IndexSection, 2u);
  EXPECT_EQ(State->TrianglePolygons.size(), 12u);
  FbxMesh const *Fbx = State->PreparedMesh->Mesh;
  torvex_int32 const Count = GetMeshBuilderVertexCount(State->Builder);
  EXPECT_GE(Count, 24);
  torvex_int32 Offset = 0;
  FindVertexMember(State->Layout.VertexType, "Position", &Offset);
  for (torvex_int32 v = 0; v < Count; ++v) {
    torvex_int32 Polygon = -1, Corner = -1;
    ASSERT_TRUE(GetMeshVertexSourceCorner(State, v, &Polygon, &Corner)) << v;
    int const Point = Fbx->GetPolygonVertex(Polygon, Corner);
    float Position[3];
    std::memcpy(Position, (char const *)GetMeshBuilderVertex(State->Builder, v) + Offset, sizeof(Position));
    for (int Axis = 0; Axis < 3; ++Axis) EXPECT_EQ(Position[Axis], (Point >> Axis) & 1 ? 1.0f : -1.0f) << v;
  }
  torvex_int32 Polygon, Corner;
  EXPECT_FALSE(GetMeshVertexSourceCorner(State, Count, &Polygon, &Corner));
  FinishMesh(&F.Context, Record);
}

// MeshCount meshes "Strip0", "Strip1", ..., each a strip of Triangles
// triangles over the control points (i, i % 2, 0).
std::string StripsFile(int Triangles, int MeshCount) {
  std::vector<double> Points, Corners;
  for (int i = 0; i < Triangles + 2; ++i) Points.insert(Points.end(), {(double)i, (double)(i % 2), 0});
  for (int i = 0; i < Triangles; ++i) Corners.insert(Corners.end(), {(double)i, (double)i + 1, (double)(-1 - (i + 2))});
  std::string Objects, Connections;
  for (int m = 0; m < MeshCount; ++m) {
    std::string const Name = "Strip" + std::to_string(m);
    Objects += "\tGeometry: " + std::to_string(10 + m) + ", \"Geometry::" + Name + "\", \"Mesh\" {\n" +
               AsciiFbxArray("Vertices", Points) + AsciiFbxArray("PolygonVertexIndex", Corners) + "\t}\n" +
               ModelNode(100 + m, Name.c_str(), "Mesh");
    Connections += Connect(100 + m, 0) + Connect(10 + m, 100 + m);
  }
  return AsciiFbxFile(Objects, Connections);
}

// Presses Cancel at step PressAtStep of a mesh's build and counts steps.
int StepsTaken = 0;
int PressAtStep = 0;
void PressCancelAtStep(phase_context *Context) {
  if (++StepsTaken == PressAtStep) CancelProgress(Context->Window);
}

// Nothing read the Cancel flag while meshes were built: a press during a
// large mesh was answered only after the whole mesh, and every later mesh,
// had been built. The build now stops at the step after the press. A strip
// of three blocks of corners has seven steps: before the build, after
// preparing, after the control points, before each block, before the
// tangent frames; finishing it has an eighth, before its bone boxes.
TEST(MeshPhase, CancelPressedBetweenTheStepsOfALargeMeshStopsItThere) {
  mesh_phase_fixture F(StripsFile(40000, 1));
  ASSERT_NE(F.Mesh(), nullptr);
  int const Steps = 7, FinishSteps = 1;
  for (int Press = 1; Press <= Steps + FinishSteps + 1; ++Press) {
    SCOPED_TRACE(Press);
    progress_window Window = {};
    F.Context.Window = &Window;
    F.Context.Root.MeshCount = F.Context.Root.VertexDataCount = F.Context.Root.TriTopologyCount = 0;
    StepsTaken = 0;
    PressAtStep = Press;
    MeshStepHook = PressCancelAtStep;
    mesh_build_record *Record = ExportMesh(&F.Context, F.Mesh());
    ASSERT_NE(Record, nullptr);
    bool const Pressed = Press <= Steps;
    EXPECT_EQ(StepsTaken, Pressed ? Press : Steps) << "steps taken after the press";
    EXPECT_EQ(Record->State == nullptr, Pressed);
    if (Record->State) {
      ASSERT_NE(Record->State->EndedTopology, nullptr);
      EXPECT_EQ(Record->State->EndedTopology->IndexCount, 3 * 40000);
    }
    FinishMesh(&F.Context, Record);
    MeshStepHook = nullptr;
    EXPECT_EQ(StepsTaken, Press <= Steps + FinishSteps ? Press : Steps + FinishSteps);
    EXPECT_EQ(Value(F.Mesh()->BuiltMesh->PrimaryVertexData) == nullptr, Press <= Steps + FinishSteps)
        << "a cancelled mesh is not written";
    F.Context.Window = nullptr;
  }
}

// The tracked bytes held at each step of every mesh's build.
void *HeldStart = nullptr;
std::vector<torvex_uint64> HeldAtSteps;
void SampleHeldBytes(phase_context *) { HeldAtSteps.push_back(GetTrackedBytesSince(HeldStart)); }

// A scene of many small meshes took over a megabyte per mesh, held to the
// end of the phase: every builder cleared a side hash of 2^18 buckets and
// stayed in its mesh's record until the last mesh was built. A builder's
// tables now follow its mesh, and a mesh without morph targets gives its
// builder back as soon as it is built, so the phase holds what the meshes
// wrote and one builder at a time.
TEST(MeshPhase, ManySmallMeshesHoldOneSmallBuilderAtATime) {
  int const Meshes = 24;
  mesh_phase_fixture F(StripsFile(4, Meshes));
  ASSERT_NE(F.Parser, nullptr);
  torvex_file_magic_block const Magic = GetPlatformMagicBlock(0);
  file_builder *Builder = BeginFile(&Magic);
  ASSERT_NE(Builder, nullptr);
  HeldStart = BeginAllocationCheck();
  HeldAtSteps.clear();
  MeshStepHook = SampleHeldBytes;
  bool const Parsed = ParseScene(F.Parser, nullptr, Builder, nullptr, nullptr);
  MeshStepHook = nullptr;
  AbandonFile(Builder);
  EndAllocationCheck(HeldStart);
  ASSERT_TRUE(Parsed);
  for (tool_mesh *Mesh = F.Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    ASSERT_NE(Mesh->BuiltMesh, nullptr);
    EXPECT_EQ(VertexCount(Mesh->BuiltMesh), 6) << "every strip is written";
  }
  // Six steps per mesh: before the build, after preparing it, after its
  // control points, before its one block of corners, before its tangents,
  // and before its bone boxes once it is finished.
  ASSERT_EQ(HeldAtSteps.size(), (size_t)Meshes * 6);
  torvex_uint64 const First = HeldAtSteps.front();
  torvex_uint64 Most = 0;
  for (torvex_uint64 Held : HeldAtSteps) Most = Held > Most ? Held : Most;
  std::printf("held at the first step %llu bytes, at most %llu, at the last %llu\n", (unsigned long long)First,
              (unsigned long long)Most, (unsigned long long)HeldAtSteps.back());
  EXPECT_LT((Most - First) / Meshes, 16u * 1024u) << "bytes held per mesh while the meshes are built";
}

// After a press the export used to go on: the remaining meshes were built
// and the later phases began with their headings. The phase now stops in
// the mesh it was building, and no later phase starts.
TEST(MeshPhase, CancelPressedDuringAMeshStartsNoLaterMeshOrPhase) {
  mesh_phase_fixture F(StripsFile(20000, 2));
  ASSERT_NE(F.Parser, nullptr);
  torvex_file_magic_block const Magic = GetPlatformMagicBlock(0);
  file_builder *Builder = BeginFile(&Magic);
  ASSERT_NE(Builder, nullptr);
  progress_window Window = {};
  StepsTaken = 0;
  PressAtStep = 3;
  MeshStepHook = PressCancelAtStep;
  bool const Parsed = ParseScene(F.Parser, nullptr, Builder, &Window, nullptr);
  MeshStepHook = nullptr;
  AbandonFile(Builder);
  EXPECT_TRUE(Parsed) << "a cancel is seen by the caller, not reported as a failure";
  EXPECT_EQ(StepsTaken, PressAtStep);
  EXPECT_STREQ(Window.Stage, "Meshes") << "a later phase began after the press";
  // The window's own Cancel shows its notice on the item line; the no-op
  // window of the native build keeps the item the press came in.
  std::string const Item = Window.Item ? Window.Item : "";
  std::string const FirstMesh = F.Parser->Graph->Meshes->SceneNode->GetName();
  EXPECT_TRUE(Item == FirstMesh || Item == ProgressCancelStoppingText) << Item << ": only the first mesh was reported";
  for (tool_mesh *Mesh = F.Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    if (Mesh->BuiltMesh) {
      EXPECT_EQ(Value(Mesh->BuiltMesh->PrimaryVertexData), nullptr);
    }
  }
}

TEST(MeshPhase, MeshLeftOutKeepsOnlyItsName) {
  mesh_phase_fixture F(CubeFile());
  F.Check(IncludeDataSettingId, false);
  torvex_mesh const *Mesh = F.Export();
  EXPECT_STREQ(Mesh->Name, "Cube");
  EXPECT_EQ(Value(Mesh->PrimaryVertexData), nullptr);
  EXPECT_EQ(Mesh->BoneBindingCount, 0);
  EXPECT_EQ(F.Context.Root.MeshCount, 1);
  EXPECT_EQ(F.Context.Root.VertexDataCount, 0);
}

// The triangle of TwoBoneTriangleFile with the given control points, one
// UV set by polygon vertex, bone A's three weights and, unless empty,
// normals by polygon vertex.
std::string ValuedTriangleFile(std::vector<double> const &Points, std::vector<double> const &UVs,
                               std::vector<double> const &WeightsA, std::vector<double> const &Normals = {}) {
  std::string const NormalLayer =
      Normals.empty() ? ""
                      : AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct",
                                             AsciiFbxArray("Normals", Normals));
  return TwoBoneTriangleFileWith(
      AsciiFbxArray("Vertices", Points) + AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) + NormalLayer +
          AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("UV", UVs), "map"),
      WeightsA);
}

// Values that are not finite numbers used to pass silently into the vertex
// data and the bone boxes (and a NaN weight made its vertex's position
// NaN). A mesh with such a position, normal or UV is left out; such a weight
// is ignored; one warning each. A normal such as (0, inf, 1) used to become
// a zero normal in the transform, before any count saw it, and the mesh was
// kept.
TEST(MeshPhase, ValuesThatAreNotFiniteNumbersNeverReachTheFile) {
  // Written into the file as text ("-nan", "-inf"): C libraries print them
  // differently.
  double const NaN = 7001.5, Infinity = 7002.5;
  std::vector<double> const Points = {0, 0, 0, 1, 0, 0, 0, 1, 0}, UVs = {0, 0, 1, 0, 0, 1}, Weights = {1, 1, 0.5},
                            Normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  auto With = [](std::vector<double> Values, size_t At, double Value) {
    Values[At] = Value;
    return Values;
  };
  auto Spell = [](std::string File) {
    for (auto const &Word : {std::make_pair(std::string("7001.5"), std::string("-nan")),
                             std::make_pair(std::string("7002.5"), std::string("-inf"))})
      for (size_t At = File.find(Word.first); At != std::string::npos; At = File.find(Word.first))
        File.replace(At, Word.first.size(), Word.second);
    return File;
  };
  struct {
    char const *What;
    std::string File;
    bool Written;
    char const *Warning;
  } const Cases[] = {
      // The node transform spreads the NaN to all three coordinates.
      {"NaN position", ValuedTriangleFile(With(Points, 4, NaN), UVs, Weights), false,
       "Mesh Tri is left out: 3 of its positions, normals, tangents, colours or texture coordinates are not finite "
       "numbers"},
      {"infinite position", ValuedTriangleFile(With(Points, 0, Infinity), UVs, Weights), false, "Mesh Tri is left out"},
      {"position beyond a float", ValuedTriangleFile(With(Points, 8, 1e300), UVs, Weights), false,
       "Mesh Tri is left out"},
      {"NaN texture coordinate", ValuedTriangleFile(Points, With(UVs, 3, NaN), Weights), false,
       "Mesh Tri is left out"},
      {"infinite normal", ValuedTriangleFile(Points, UVs, Weights, With(Normals, 4, Infinity)), false,
       "Mesh Tri is left out: 1 of its positions, normals, tangents, colours or texture coordinates are not finite "
       "numbers"},
      {"NaN normal", ValuedTriangleFile(Points, UVs, Weights, With(Normals, 7, NaN)), false,
       "Mesh Tri is left out: 1 of its positions, normals, tangents, colours or texture coordinates are not finite "
       "numbers"},
      {"finite normals", ValuedTriangleFile(Points, UVs, Weights, Normals), true, nullptr},
      {"NaN skin weight", ValuedTriangleFile(Points, UVs, With(Weights, 2, NaN)), true,
       "Mesh Tri: 1 skin weights that are not finite numbers were ignored"},
      {"infinite skin weight", ValuedTriangleFile(Points, UVs, With(Weights, 0, Infinity)), true,
       "Mesh Tri: 1 skin weights that are not finite numbers were ignored"},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.What);
    mesh_phase_fixture F(Spell(Case.File));
    ASSERT_NE(F.Mesh(), nullptr);
    log_capture Log;
    torvex_mesh const *Mesh = F.Export();
    ASSERT_NE(Mesh, nullptr);
    if (Case.Warning) {
      EXPECT_TRUE(Log.Contains(Case.Warning)) << Log.All();
    }
    EXPECT_EQ(Log.CountOfType(WarningLog), Case.Warning ? 1 : 0) << Log.All();
    EXPECT_EQ(Mesh->PrimaryVertexData != nullptr, Case.Written);
    if (Mesh->PrimaryVertexData) {
      for (char const *Name : {"Position", "Normal"})
        for (float Value : ReadVertexFloats(Mesh->PrimaryVertexData, Name, 3)) EXPECT_TRUE(std::isfinite(Value)) << Name;
      for (float Value : ReadVertexFloats(Mesh->PrimaryVertexData, "TextureCoordinates0", 2))
        EXPECT_TRUE(std::isfinite(Value));
    }
    for (torvex_int32 Binding = 0; Binding < Mesh->BoneBindingCount; ++Binding)
      for (int Axis = 0; Axis < 3; ++Axis) {
        EXPECT_TRUE(std::isfinite(Mesh->BoneBindings[Binding].OBBMin[Axis]));
        EXPECT_TRUE(std::isfinite(Mesh->BoneBindings[Binding].OBBMax[Axis]));
      }
  }
}

// The tool's tangents and binormals turn into zero directions in the same
// transform as normals: one that is not a finite number is counted as the
// file holds it, when the layout uses it (written, or crossed with the
// other), and the mesh is left out.
TEST(MeshPhase, ToolTangentsThatAreNotFiniteNumbersLeaveTheMeshOut) {
  std::string File = CubeFile();
  size_t const At = File.find("Tangents: *72 {\n\ta: 1,");
  ASSERT_NE(At, std::string::npos);
  File.replace(File.find("a: 1,", At), 5, "a: -inf,");
  struct {
    char const *What;
    bool Tangents, Binormals, Crosses, Written;
  } const Cases[] = {
      {"tangents written", true, false, false, false},
      {"crossed with the binormals", false, true, true, false},
      {"binormals alone written", false, true, false, true},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.What);
    mesh_phase_fixture F(File);
    F.Check(UseToolTangentsSettingId, true);
    F.Check(IncludeTangentsSettingId, Case.Tangents);
    F.Check(IncludeBinormalsSettingId, Case.Binormals);
    F.Check(IncludeCrossVectorsSettingId, Case.Crosses);
    log_capture Log;
    torvex_mesh const *Mesh = F.Export();
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Mesh->PrimaryVertexData != nullptr, Case.Written) << Log.All();
    EXPECT_EQ(Log.Contains("Mesh Cube is left out: 1 of its positions, normals, tangents, colours or texture "
                           "coordinates are not finite numbers"),
              !Case.Written)
        << Log.All();
  }
}

TEST(MeshPhase, BoundsRefuseMoreBindingsThanTheMeshHas) {
  mesh_phase_fixture F(CubeFile());
  torvex_mesh *Mesh = F.Export();
  torvex_transform Binds[3];
  for (torvex_transform &Bind : Binds) MakeIdentityTransform(&Bind);
  log_capture Log;
  BuildMeshBounds(&F.Context, Mesh, 3, Binds, false, false);
  EXPECT_TRUE(Log.Contains("BuildMeshBounds: mesh bone bindings size mismatch (Can be legitimately caused by export "
                           "selected)"))
      << Log.All();
  EXPECT_NEAR(Mesh->BoneBindings[0].OBBMax[1], 1.0, 1e-5);
}

}  // namespace
