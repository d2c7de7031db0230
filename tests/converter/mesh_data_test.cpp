// What the mesh phase reads of an FBX mesh: skinned and rigid positions,
// normal and tangent transforms, materials, UVs, colours, blend shapes at
// full weight and the per-control-point skin weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbx_torvex_mesh_data.h"
#include "fbx_torvex_skin_weights.h"
#include "fbx_torvex_tool_interface.h"
#include "test_support.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_pointer_hash.h"
#include "torvex_tool_node_graph.h"

namespace {
struct mesh_fixture {
  fbx_test_scene S;
  tool_context *Context = nullptr;
  tool_node_graph *Graph = CreateToolNodeGraph();
  tool_mesh *Mesh = nullptr;
  explicit mesh_fixture(std::string const &File, char const *MeshName) {
    EXPECT_TRUE(S.ImportBytes(AsciiFbxBytes(File), "mesh_data_fixture.fbx")) << S.Status.GetErrorString();
    Context = CreateToolContext(S.Scene, "mesh_data_fixture.fbx", nullptr, nullptr);
    FbxNode *Node = S.Scene->GetRootNode()->FindChild(MeshName);
    EXPECT_NE(Node, nullptr);
    Mesh = AddToolMesh(Graph, Node);
  }
  ~mesh_fixture() {
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Context);
  }
  tool_bone *MapBone(char const *Name) {
    FbxNode *Node = S.Scene->GetRootNode()->FindChild(Name);
    tool_bone *Bone = AddToolBone(Graph, Node);
    SetNodeMapping(Context, Node, Bone);
    return Bone;
  }
};

void ExpectVector(torvex_real32 const *Got, std::vector<double> const &Want, double Tolerance = 1e-5) {
  for (size_t Axis = 0; Axis < Want.size(); ++Axis) EXPECT_NEAR(Got[Axis], Want[Axis], Tolerance) << Axis;
}

// A triangle whose control point 2, (0, 1, 0), weighs 0.5 on bone A at rest
// and 0.5 on bone B turned 90 degrees about X; no pose. Cluster A also lists
// the indices -1 and 3 (one past the end).
std::string TwoBoneTriangle(char const *SkinningType) {
  std::vector<double> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Tri\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
      "\t}\n"
      "\tModel: 20, \"Model::Tri\", \"Mesh\" {\n\t}\n"
      "\tModel: 21, \"Model::BoneA\", \"LimbNode\" {\n\t}\n"
      "\tModel: 22, \"Model::BoneB\", \"LimbNode\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,0,0\n\t\t}\n\t}\n"
      "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t\tSkinningType: \"" +
      std::string(SkinningType) + "\"\n" + AsciiFbxArray("Indexes", {2}) + AsciiFbxArray("BlendWeights", {0.25}) +
      "\t}\n"
      "\tDeformer: 31, \"SubDeformer::A\", \"Cluster\" {\n" + AsciiFbxArray("Indexes", {2, -1, 3}) +
      AsciiFbxArray("Weights", {0.5, 1, 1}) + AsciiFbxArray("Transform", Identity) +
      AsciiFbxArray("TransformLink", Identity) +
      "\t}\n"
      "\tDeformer: 32, \"SubDeformer::B\", \"Cluster\" {\n" + AsciiFbxArray("Indexes", {2}) +
      AsciiFbxArray("Weights", {0.5}) + AsciiFbxArray("Transform", Identity) +
      AsciiFbxArray("TransformLink", Identity) + "\t}\n";
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",21,0\n\tC: \"OO\",22,0\n\tC: \"OO\",10,20\n"
      "\tC: \"OO\",30,10\n\tC: \"OO\",31,30\n\tC: \"OO\",32,30\n\tC: \"OO\",21,31\n\tC: \"OO\",22,32\n";
  return AsciiFbxFile(Objects, Connections);
}

TEST(MeshData, SkinningTypesMixTheTwoBonesAsTheFileAsks) {
  struct skin_case {
    char const *Type;
    double Expected;  // y and z of the skinned (0, 1, 0)
  } Cases[] = {{"Linear", 0.5}, {"Rigid", 0.5}, {"DualQuaternion", 0.70711}, {"Blend", 0.55178}};
  for (skin_case const &Case : Cases) {
    SCOPED_TRACE(Case.Type);
    mesh_fixture F(TwoBoneTriangle(Case.Type), "Tri");
    mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
    ASSERT_NE(Data, nullptr);
    torvex_real32 P[3];
    GetMeshVertexPosition(Data, 2, P);
    ExpectVector(P, {0, Case.Expected, Case.Expected});
    // Unweighted control points stay where they are.
    GetMeshVertexPosition(Data, 1, P);
    ExpectVector(P, {1, 0, 0});
    // The normal turns with the blended transform: z (0, 0, 1) heads towards -y.
    double Normal[3] = {0, 0, 1};
    GetMeshVertexPosition(Data, 2, P);
    TransformMeshVertexNormal(Data, 2, Normal, P);
    EXPECT_LT(P[1], -0.3);
    EXPECT_NEAR(P[0] * P[0] + P[1] * P[1] + P[2] * P[2], 1.0, 1e-5);
    FreeMeshData(Data);
  }
}

TEST(MeshData, SkinWeightsSkipOutOfRangeIndicesOnBothSidesAndMapBonesInOrder) {
  mesh_fixture F(TwoBoneTriangle("Linear"), "Tri");
  tool_bone *A = F.MapBone("BoneA");
  tool_bone *B = F.MapBone("BoneB");
  log_capture Log;
  skin_weights *Weights = BuildSkinWeights(F.Context, F.Mesh);
  ASSERT_NE(Weights, nullptr);
  EXPECT_TRUE(Log.Contains("Skinning vertex index -1 is out of range [0, 3)")) << Log.All();
  EXPECT_TRUE(Log.Contains("Skinning vertex index 3 is out of range [0, 3)")) << Log.All();
  EXPECT_EQ(Weights->BoneCount, 2u);
  EXPECT_EQ(Weights->BoneArray[0], A);
  EXPECT_EQ(Weights->BoneArray[1], B);
  EXPECT_EQ(Weights->MaxInfluences, 2);
  EXPECT_EQ(Weights->InfluenceCounts[0], 0);
  ASSERT_EQ(Weights->InfluenceCounts[2], 2);
  EXPECT_EQ(Weights->InfluenceLists[2]->BoneIndex, 1u);  // newest first
  EXPECT_EQ(Weights->InfluenceLists[2]->Next->BoneIndex, 0u);
  EXPECT_EQ(Weights->CurrentVertex, -1);
  // The same bone twice gives two influences; blocks of n entries refill.
  for (int Round = 0; Round < 4; ++Round) AddSkinWeight(Weights, 1, 0.25f, B);
  EXPECT_EQ(Weights->InfluenceCounts[1], 4);
  FreeSkinWeights(Weights);
}

TEST(MeshData, SkinWeightsNeedASkinAndAMappedBone) {
  mesh_fixture Skinned(TwoBoneTriangle("Linear"), "Tri");
  skin_weights *Weights = BuildSkinWeights(Skinned.Context, Skinned.Mesh);
  ASSERT_NE(Weights, nullptr);
  EXPECT_EQ(Weights->BoneCount, 0u);
  EXPECT_EQ(Weights->MaxInfluences, 0);
  FreeSkinWeights(Weights);
  mesh_fixture Rigid(AsciiFbxFile("\tGeometry: 10, \"Geometry::Tri\", \"Mesh\" {\n" +
                                      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) +
                                      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
                                      "\t}\n\tModel: 20, \"Model::Tri\", \"Mesh\" {\n\t}\n",
                                  "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n"),
                     "Tri");
  EXPECT_EQ(BuildSkinWeights(Rigid.Context, Rigid.Mesh), nullptr);
}

// A strip of Points control points along X, one triangle to every three.
// Cluster A, on a bone at rest, holds every point but each fourth with
// weight 0.5; cluster B, on a bone moved 4 along Z, the even ones of those
// with weight 0.5. Mode is both clusters' link mode. With either mode a
// point of both clusters is lifted 2 along Z and every other point stays.
std::string LongSkinnedStrip(int Points, char const *Mode) {
  std::vector<double> Vertices, Corners, IndexesA, IndexesB;
  for (int Point = 0; Point < Points; ++Point) {
    Vertices.insert(Vertices.end(), {(double)Point, 0, 0});
    Corners.push_back(Point % 3 == 2 ? -1 - Point : Point);
    if (Point % 4 != 3) IndexesA.push_back(Point);
    if (Point % 4 != 3 && Point % 2 == 0) IndexesB.push_back(Point);
  }
  std::vector<double> const Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto Cluster = [&](char const *Head, std::vector<double> const &Indexes) {
    return std::string(Head) + "\t\tMode: \"" + Mode + "\"\n" + AsciiFbxArray("Indexes", Indexes) +
           AsciiFbxArray("Weights", std::vector<double>(Indexes.size(), 0.5)) + AsciiFbxArray("Transform", Identity) +
           AsciiFbxArray("TransformLink", Identity) + "\t}\n";
  };
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Strip\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Vertices) +
      AsciiFbxArray("PolygonVertexIndex", Corners) +
      "\t}\n"
      "\tModel: 20, \"Model::Strip\", \"Mesh\" {\n\t}\n"
      "\tModel: 21, \"Model::BoneA\", \"LimbNode\" {\n\t}\n"
      "\tModel: 22, \"Model::BoneB\", \"LimbNode\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,4\n\t\t}\n\t}\n"
      "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t}\n" +
      Cluster("\tDeformer: 31, \"SubDeformer::A\", \"Cluster\" {\n", IndexesA) +
      Cluster("\tDeformer: 32, \"SubDeformer::B\", \"Cluster\" {\n", IndexesB);
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",21,0\n\tC: \"OO\",22,0\n\tC: \"OO\",10,20\n"
      "\tC: \"OO\",30,10\n\tC: \"OO\",31,30\n\tC: \"OO\",32,30\n\tC: \"OO\",21,31\n\tC: \"OO\",22,32\n";
  return AsciiFbxFile(Objects, Connections);
}

// A large mesh's skin sums and polygon materials are started side by side,
// each range on its own: every point of every range must start from its
// link mode's own start (zero, or the identity that additive links
// multiply onto), every polygon of this mesh without materials must read
// none, and the skinned points must come out the same for one and eight
// threads.
TEST(MeshData, SkinSumsAndMaterialsOfALargeMeshStartRightOnOneOrEightThreads) {
  int const Points = 3 * 7001;  // many ranges' worth, not a round number
  for (char const *Mode : {"Normalize", "Additive"}) {
    SCOPED_TRACE(Mode);
    mesh_fixture F(LongSkinnedStrip(Points, Mode), "Strip");
    std::vector<torvex_real32> Positions[2];
    torvex_int32 const Threads[2] = {1, 8};
    for (int Run = 0; Run < 2; ++Run) {
      SetCurveFitWorkerCountOverride(Threads[Run]);
      mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
      SetCurveFitWorkerCountOverride(-1);
      ASSERT_NE(Data, nullptr);
      ASSERT_EQ(Data->PolygonMaterials.size(), (size_t)Points / 3);
      EXPECT_TRUE(std::all_of(Data->PolygonMaterials.begin(), Data->PolygonMaterials.end(),
                              [](torvex_int32 Material) { return Material == -1; }))
          << "polygons with a material that no element gave them";
      for (int Point = 0; Point < Points; ++Point) {
        torvex_real32 P[3];
        GetMeshVertexPosition(Data, Point, P);
        Positions[Run].insert(Positions[Run].end(), P, P + 3);
      }
      FreeMeshData(Data);
    }
    int Wrong = 0;
    for (int Point = 0; Point < Points; ++Point) {
      torvex_real32 const *P = &Positions[1][3 * (size_t)Point];
      torvex_real32 const Lift = Point % 4 != 3 && Point % 2 == 0 ? 2.0f : 0.0f;
      Wrong += P[0] != (torvex_real32)Point || P[1] != 0.0f || P[2] != Lift;
    }
    EXPECT_EQ(Wrong, 0) << "points skinned from a wrong start";
    EXPECT_TRUE(Positions[0] == Positions[1]) << "one and eight threads skinned differently";
  }
}

// A quad on a node turned 90 degrees about Z and scaled by 2 along X, with a
// geometric translation of (1, 0, 0); two UV sets with their own index
// arrays, colours by polygon vertex, a material element all-same index 2
// and three node materials (or Materials of them).
std::string RotatedQuad(int Materials, std::string const &MaterialElement) {
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Quad\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, 2, -4}) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect",
                           AsciiFbxArray("UV", {0, 0, 1, 0, 1, 1, 0, 1}) + AsciiFbxArray("UVIndex", {0, 1, 2, 3}),
                           "first") +
      AsciiFbxLayerElement("LayerElementUV", 1, "ByPolygonVertex", "IndexToDirect",
                           AsciiFbxArray("UV", {0.5, 0.25, 0.75, 0.125}) + AsciiFbxArray("UVIndex", {1, 1, 0, 0}),
                           "second") +
      AsciiFbxLayerElement("LayerElementColor", 0, "ByPolygonVertex", "Direct",
                           AsciiFbxArray("Colors", {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5, 0.5, 0.5, 0.5})) +
      MaterialElement +
      "\t}\n"
      "\tModel: 20, \"Model::Quad\", \"Mesh\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,90\n"
      "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,1,1\n"
      "\t\t\tP: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\",1,0,0\n\t\t}\n\t}\n";
  std::string Connections = "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n";
  for (int Index = 0; Index < Materials; ++Index) {
    std::string Id = std::to_string(50 + Index);
    Objects += "\tMaterial: " + Id + ", \"Material::M" + std::to_string(Index) +
               "\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n";
    Connections += "\tC: \"OO\"," + Id + ",20\n";
  }
  return AsciiFbxFile(Objects, Connections);
}

std::string AllSameMaterial(int Index) {
  return AsciiFbxLayerElement("LayerElementMaterial", 0, "AllSame", "IndexToDirect",
                              AsciiFbxArray("Materials", {(double)Index}));
}

TEST(MeshData, RigidMeshCarriesItsGeometricTransformAndNormalsByTheInverseTranspose) {
  mesh_fixture F(RotatedQuad(3, AllSameMaterial(2)), "Quad");
  mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->Mesh->GetPolygonCount(), 2);  // triangulated in the scene
  EXPECT_EQ(F.Mesh->SceneNode->GetMesh(), Data->Mesh);
  torvex_real32 Out[4];
  GetMeshVertexPosition(Data, 0, Out);  // (1,0,0) + G = (2,0,0), scaled (4,0,0), turned (0,4,0)
  ExpectVector(Out, {0, 4, 0});
  GetMeshVertexPosition(Data, 3, Out);  // (2,1,0) -> (4,1,0) -> (-1,4,0)
  ExpectVector(Out, {-1, 4, 0});
  double Diagonal[3] = {1, 1, 0};
  TransformMeshVertexNormal(Data, 0, Diagonal, Out);
  ExpectVector(Out, {-0.8944272, 0.4472136, 0});
  TransformMeshVertexTangent(Data, 0, Diagonal, Out);
  ExpectVector(Out, {-0.4472136, 0.8944272, 0});
  FreeMeshData(Data);
}

TEST(MeshData, MaterialsFollowTheNodesMaterialCount) {
  struct material_case {
    int NodeMaterials;
    std::string Element;
    size_t ListSize;
    torvex_int32 PolygonMaterial;
    bool Warns;
  } Cases[] = {
      {3, AllSameMaterial(2), 3, 2, false},
      {2, AllSameMaterial(2), 2, 0, true},
      {3, "", 0, 0, false},
      {3, AsciiFbxLayerElement("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect",
                               AsciiFbxArray("Materials", {1})),
       3, 1, false},
  };
  for (material_case const &Case : Cases) {
    SCOPED_TRACE(Case.Element);
    log_capture Log;
    mesh_fixture F(RotatedQuad(Case.NodeMaterials, Case.Element), "Quad");
    mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(GetMeshMaterials(F.Mesh).size(), Case.ListSize);
    for (torvex_int32 Polygon = 0; Polygon < 2; ++Polygon) {
      polygon_cursor Cursor = {Data, Polygon};
      EXPECT_TRUE(PolygonCursorValid(&Cursor));
      EXPECT_EQ(GetPolygonMaterialIndex(&Cursor), Case.PolygonMaterial);
    }
    polygon_cursor Past = {Data, 2};
    EXPECT_FALSE(PolygonCursorValid(&Past));
    // A material index past the node's materials warns once and reads as 0.
    EXPECT_EQ(Log.CountOfType(WarningLog), Case.Warns ? 1 : 0) << Log.All();
    FreeMeshData(Data);
  }
}

// Material layers are read from the last: a later layer overrides an
// earlier one on the polygons it has entries for, and among all-same
// layers the last wins. (A mesh that many models share carries a default
// layer for each of them, so the reading stops once every polygon is set.)
TEST(MeshData, LaterMaterialLayersOverrideEarlierOnesOnTheirOwnPolygons) {
  std::string const ByPolygon = AsciiFbxLayerElement("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect",
                                                     AsciiFbxArray("Materials", {1}));
  std::string const AllSameLater = AsciiFbxLayerElement("LayerElementMaterial", 1, "AllSame", "IndexToDirect",
                                                        AsciiFbxArray("Materials", {2}));
  struct layers_case {
    std::string Elements;
    torvex_int32 Want[2];
  } Cases[] = {
      {AllSameMaterial(1) + AsciiFbxLayerElement("LayerElementMaterial", 1, "AllSame", "IndexToDirect",
                                                 AsciiFbxArray("Materials", {2})),
       {2, 2}},
      // By polygon, the all-same layer's one entry covers the first polygon only.
      {ByPolygon + AllSameLater, {2, 1}},
  };
  for (layers_case const &Case : Cases) {
    SCOPED_TRACE(Case.Elements);
    mesh_fixture F(RotatedQuad(3, Case.Elements), "Quad");
    mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
    ASSERT_NE(Data, nullptr);
    ASSERT_EQ(Data->PolygonMaterials.size(), 2u);
    EXPECT_EQ(Data->PolygonMaterials[0], Case.Want[0]);
    EXPECT_EQ(Data->PolygonMaterials[1], Case.Want[1]);
    FreeMeshData(Data);
  }
}

TEST(MeshData, EachUvSetReadsThroughItsOwnIndexArray) {
  mesh_fixture F(RotatedQuad(1, AllSameMaterial(0)), "Quad");
  mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
  ASSERT_NE(Data, nullptr);
  ASSERT_EQ(Data->Mesh->GetPolygonCount(), 2);
  int Triangle[3];
  for (int Corner = 0; Corner < 3; ++Corner) Triangle[Corner] = Data->Mesh->GetPolygonVertex(0, Corner);
  // Quad corners 0..3 map set 0 to UVs 0..3 and set 1 to UVs 1, 1, 0, 0.
  std::vector<std::vector<double>> First = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  std::vector<std::vector<double>> Second = {{0.75, 0.875}, {0.75, 0.875}, {0.5, 0.75}, {0.5, 0.75}};
  for (int Corner = 0; Corner < 3; ++Corner) {
    torvex_real32 UV[4];
    polygon_cursor Cursor = {Data, 0};
    GetPolygonVertexUV(Data, 0, Corner, 0, UV);
    ExpectVector(UV, {First[(size_t)Triangle[Corner]][0], First[(size_t)Triangle[Corner]][1], 0, 0});
    GetPolygonVertexUV(Data, 0, Corner, 1, UV);
    ExpectVector(UV, {Second[(size_t)Triangle[Corner]][0], Second[(size_t)Triangle[Corner]][1], 0, 0});
    GetTriangleCornerUV(&Cursor, Corner, 1, UV);
    ExpectVector(UV, Second[(size_t)Triangle[Corner]]);
    GetPolygonVertexUV(Data, 0, Corner, 2, UV);  // no such set
    ExpectVector(UV, {0, 1, 0, 0});
  }
  // Control point c is quad corner c; colours follow the corner.
  std::vector<std::vector<double>> Colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5}};
  torvex_real32 Color[4];
  for (int Corner = 0; Corner < 3; ++Corner) {
    GetPolygonVertexColor(Data->Mesh, 1, Corner, 0, Color);
    ExpectVector(Color, Colors[(size_t)Data->Mesh->GetPolygonVertex(1, Corner)]);
  }
  GetPolygonVertexColor(Data->Mesh, 0, 0, 1, Color);  // no such set: white
  ExpectVector(Color, {1, 1, 1, 1});
  FreeMeshData(Data);
}

// Two triangles (0, 1, 2) and (0, 2, 3) over four control points carrying
// the given layer elements.
std::string TwoTriangles(std::string const &Elements) {
  std::string Objects = "\tGeometry: 10, \"Geometry::Pair\", \"Mesh\" {\n" +
                        AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
                        AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 0, 2, -4}) + Elements +
                        "\t}\n\tModel: 20, \"Model::Pair\", \"Mesh\" {\n\t}\n";
  return AsciiFbxFile(Objects, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n");
}

// Two UV sets of one corner value each: set 0 everywhere (0.125, 0.25),
// set 1 everywhere (0.75, 0.5).
std::string TwoUvSets(std::string const &First, std::string const &Second) {
  return AsciiFbxLayerElement("LayerElementUV", 0, "AllSame", "Direct", AsciiFbxArray("UV", {0.125, 0.25}), First) +
         AsciiFbxLayerElement("LayerElementUV", 1, "ByPolygonVertex", "IndexToDirect",
                              AsciiFbxArray("UV", {0.75, 0.5}) + AsciiFbxArray("UVIndex", {0, 0, 0, 0, 0, 0}),
                              Second);
}

// Set k used to be found by its name, and a name two sets share (or none)
// found the first: the second set's values were lost.
TEST(MeshData, UvSetsAreReadByTheirOwnIndexWhateverTheirNames) {
  struct {
    char const *First, *Second;
  } const Cases[] = {{"", ""}, {"map", "map"}, {"map", ""}, {"a", "b"}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(std::string(Case.First) + "/" + Case.Second);
    mesh_fixture F(TwoTriangles(TwoUvSets(Case.First, Case.Second)), "Pair");
    mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
    ASSERT_NE(Data, nullptr);
    for (int Polygon = 0; Polygon < 2; ++Polygon)
      for (int Corner = 0; Corner < 3; ++Corner) {
        polygon_cursor Cursor = {Data, Polygon};
        torvex_real32 UV[4];
        GetTriangleCornerUV(&Cursor, Corner, 0, UV);
        ExpectVector(UV, {0.125, 0.75});
        GetTriangleCornerUV(&Cursor, Corner, 1, UV);
        ExpectVector(UV, {0.75, 0.5});
        GetPolygonVertexUV(Data, Polygon, Corner, 1, UV);
        ExpectVector(UV, {0.75, 0.5, 0, 0});
      }
    FreeMeshData(Data);
  }
}

// Colours (and UVs) stored by control point, by polygon or once for all
// used to be dropped (white, or (0, 1)); every mapping and reference mode
// now reads as the file stores it. Palette entry e is (e / 8, 1 - e / 8,
// 0.5, 1); Expected names the entry of each corner of both triangles.
TEST(MeshData, ColoursAndUvsAreReadInEveryMapping) {
  auto Palette = [](std::vector<int> const &Entries) {
    std::vector<double> Values;
    for (int Entry : Entries) Values.insert(Values.end(), {Entry / 8.0, 1 - Entry / 8.0, 0.5, 1});
    return Values;
  };
  auto Indices = [](std::vector<double> const &Values) { return AsciiFbxArray("ColorIndex", Values); };
  struct {
    char const *Mapping, *Reference;
    std::string Arrays;
    std::vector<int> Expected;  // corners (0, 1, 2), (0, 2, 3)
  } const Cases[] = {
      {"ByPolygonVertex", "Direct", AsciiFbxArray("Colors", Palette({1, 2, 3, 4, 5, 6})), {1, 2, 3, 4, 5, 6}},
      {"ByPolygonVertex", "IndexToDirect", AsciiFbxArray("Colors", Palette({1, 2})) + Indices({1, 0, 1, 0, 1, 0}),
       {2, 1, 2, 1, 2, 1}},
      {"ByControlPoint", "Direct", AsciiFbxArray("Colors", Palette({1, 2, 3, 4})), {1, 2, 3, 1, 3, 4}},
      {"ByControlPoint", "IndexToDirect", AsciiFbxArray("Colors", Palette({5, 6})) + Indices({1, 1, 0, 0}),
       {6, 6, 5, 6, 5, 5}},
      {"ByPolygon", "Direct", AsciiFbxArray("Colors", Palette({3, 7})), {3, 3, 3, 7, 7, 7}},
      {"AllSame", "Direct", AsciiFbxArray("Colors", Palette({7})), {7, 7, 7, 7, 7, 7}},
      {"AllSame", "IndexToDirect", AsciiFbxArray("Colors", Palette({2, 6})) + Indices({1}), {6, 6, 6, 6, 6, 6}},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Mapping) + " " + Case.Reference);
    mesh_fixture F(TwoTriangles(AsciiFbxLayerElement("LayerElementColor", 0, Case.Mapping, Case.Reference, Case.Arrays)),
                   "Pair");
    mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
    ASSERT_NE(Data, nullptr);
    for (int Polygon = 0; Polygon < 2; ++Polygon)
      for (int Corner = 0; Corner < 3; ++Corner) {
        double const Entry = Case.Expected[(size_t)(3 * Polygon + Corner)];
        torvex_real32 Color[4];
        GetPolygonVertexColor(Data->Mesh, Polygon, Corner, 0, Color);
        ExpectVector(Color, {Entry / 8.0, 1 - Entry / 8.0, 0.5, 1});
      }
    FreeMeshData(Data);
  }
  // A UV set by control point, by polygon and all same.
  struct {
    char const *Mapping;
    std::vector<double> UVs;
    std::vector<double> ExpectedU;  // per corner; v is 1 - 2u before the flip
  } const UvCases[] = {
      {"ByControlPoint", {0.1, 0.2, 0.2, 0.4, 0.3, 0.6, 0.4, 0.8}, {0.1, 0.2, 0.3, 0.1, 0.3, 0.4}},
      {"ByPolygon", {0.25, 0.5, 0.375, 0.75}, {0.25, 0.25, 0.25, 0.375, 0.375, 0.375}},
      {"AllSame", {0.125, 0.25}, {0.125, 0.125, 0.125, 0.125, 0.125, 0.125}},
  };
  for (auto const &Case : UvCases) {
    SCOPED_TRACE(Case.Mapping);
    mesh_fixture F(TwoTriangles(AsciiFbxLayerElement("LayerElementUV", 0, Case.Mapping, "Direct",
                                                     AsciiFbxArray("UV", Case.UVs), "map")),
                   "Pair");
    mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
    ASSERT_NE(Data, nullptr);
    for (int Polygon = 0; Polygon < 2; ++Polygon)
      for (int Corner = 0; Corner < 3; ++Corner) {
        double const U = Case.ExpectedU[(size_t)(3 * Polygon + Corner)];
        polygon_cursor Cursor = {Data, Polygon};
        torvex_real32 UV[4];
        GetTriangleCornerUV(&Cursor, Corner, 0, UV);
        ExpectVector(UV, {U, 1 - 2 * U});
        GetPolygonVertexUV(Data, Polygon, Corner, 0, UV);
        ExpectVector(UV, {U, 1 - 2 * U, 0, 0});
      }
    FreeMeshData(Data);
  }
}

// A quad with one channel whose targets are at full weights Weights, each
// target raising every point by its own height (5, 9, ...).
std::string BlendQuad(std::vector<double> const &Weights) {
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Base\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, 2, -4}) +
      "\t}\n\tModel: 20, \"Model::Base\", \"Mesh\" {\n\t}\n"
      "\tDeformer: 30, \"Deformer::Blend\", \"BlendShape\" {\n\t}\n"
      "\tDeformer: 31, \"SubDeformer::Up\", \"BlendShapeChannel\" {\n" +
      AsciiFbxArray("FullWeights", Weights) + "\t}\n";
  std::string Connections = "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,10\n\tC: \"OO\",31,30\n";
  for (size_t Index = 0; Index < Weights.size(); ++Index) {
    std::string Id = std::to_string(40 + Index);
    double Height = 5.0 + 4.0 * (double)Index + 0.1;
    Objects += "\tGeometry: " + Id + ", \"Geometry::T" + std::to_string(Index) + "\", \"Shape\" {\n" +
               AsciiFbxArray("Indexes", {0, 1, 2, 3}) +
               AsciiFbxArray("Vertices", {0, 0, Height, 0, 0, Height, 0, 0, Height, 0, 0, Height}) + "\t}\n";
    Connections += "\tC: \"OO\"," + Id + ",31\n";
  }
  return AsciiFbxFile(Objects, Connections);
}

TEST(MeshData, ShapeDeformationEvaluatesTheChannelAtOneHundred) {
  struct shape_case {
    std::vector<double> Weights;
    double Height;  // z of every point at weight 100
    bool Warns;
  } Cases[] = {
      {{100}, 5.1, false},
      {{50}, 10.2, false},                      // one target: scaled up to 100
      {{50, 100}, 9.1, false},                  // the 100 target exactly
      {{25, 50}, 9.1 + 8.0, false},             // beyond the last two
      {{40, 80, 120}, 9.1 + 4.0 * 0.5, false},  // between 80 and 120
      {{100, 50}, 9.1, true},                   // not increasing: the last
  };
  for (shape_case const &Case : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Case.Weights));
    mesh_fixture F(BlendQuad(Case.Weights), "Base");
    log_capture Log;
    EXPECT_TRUE(MeshHasBlendShapes(F.Context, F.Mesh));
    mesh_data *Data = ComputeShapeDeformation(F.Context, F.Mesh, 0);
    ASSERT_NE(Data, nullptr);
    ASSERT_EQ(Data->MorphPositions.size(), 4u);
    EXPECT_NEAR(Data->MorphPositions[2][0], 1.0, 1e-12);
    EXPECT_NEAR(Data->MorphPositions[2][2], Case.Height, 1e-12);
    if (Case.Weights == std::vector<double>{50, 100}) {
      EXPECT_EQ(Data->MorphPositions[1][2], 9.1);
    }
    EXPECT_EQ(Log.CountOfType(WarningLog) > 0, Case.Warns) << Log.All();
    FreeMeshData(Data);
  }
}

TEST(MeshData, TriangulationRepointsBlendShapeRecords) {
  mesh_fixture F(BlendQuad({100}), "Base");
  FbxNode *Node = F.Mesh->SceneNode;
  FbxDeformer *Old = Node->GetMesh()->GetDeformer(0, FbxDeformer::eBlendShape);
  tool_blend_shape *Record = AddToolBlendShape(F.Graph, Node, Old);
  SetPointerMapping(F.Context->BlendShapeMap, Old, Record);
  mesh_data *Data = PrepareMeshData(F.Context, F.Mesh);
  ASSERT_NE(Data, nullptr);
  FbxDeformer *Now = Data->Mesh->GetDeformer(0, FbxDeformer::eBlendShape);
  EXPECT_EQ(Record->BlendShape, Now);
  void *Mapped = nullptr;
  ASSERT_TRUE(FindPointerInHash(F.Context->BlendShapeMap, PointerHashKey(Now), &Mapped));
  EXPECT_EQ(Mapped, Record);
  EXPECT_TRUE(Data->Mesh->IsTriangleMesh());
  FreeMeshData(Data);
}
}  // namespace
