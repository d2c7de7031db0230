// Meshes, layer elements and triangulation: synthetic meshes whose element
// values name their source corner or polygon, so every remapping can be
// checked, and damaged index arrays that must stay inside their arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_geometry_converter.h"
#include "fbx_test_support.h"
#include "test_support.h"

namespace {
// A quad (control points 0..3) and a concave pentagon (4..8, reflex at 7).
const std::vector<double> Points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                    2, 0, 0, 4, 0, 0, 4, 2, 0, 3, 0.5, 0, 2, 2, 0};
// A negative index closes a polygon and stands for -(index + 1): -4 is point 3 and -9 is point 8.
const std::vector<double> PolygonIndices = {0, 1, 2, -4, 4, 5, 6, 7, -9};
const int QuadCorners = 4;

// Elements whose values name where they come from: normal z = corner,
// UV u = corner % 3 through an index array, smoothing = 7 + polygon,
// colours by control point, materials by polygon.
std::string TwoPolygonMesh(std::string const &ExtraElements = std::string()) {
  std::vector<double> Normals, UVIndex, Colors;
  // Each of the nine control points is used by exactly one corner, so corner c is point c. Normal
  // z is c, the UV index is c % 3, and the colour red is c / 10, so point 7 has 0.7.
  for (int c = 0; c < 9; ++c) {
    Normals.insert(Normals.end(), {0, 0, (double)c});
    UVIndex.push_back(c % 3);
    Colors.insert(Colors.end(), {c / 10.0, 0, 0, 1});
  }
  // The UV direct array has three entries with u equal to their index, so a corner's u shows its
  // index. Smoothing 7 and 8 and material indices 0 and 1 label polygons 0 and 1.
  std::string Geometry =
      "\tGeometry: 10, \"Geometry::Shapes\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Points) +
      AsciiFbxArray("PolygonVertexIndex", PolygonIndices) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("Normals", Normals)) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect",
                           AsciiFbxArray("UV", {0, 0.5, 1, 0.5, 2, 0.5}) + AsciiFbxArray("UVIndex", UVIndex), "map1") +
      AsciiFbxLayerElement("LayerElementColor", 0, "ByVertice", "Direct", AsciiFbxArray("Colors", Colors)) +
      AsciiFbxLayerElement("LayerElementSmoothing", 0, "ByPolygon", "Direct", AsciiFbxArray("Smoothing", {7, 8})) +
      AsciiFbxLayerElement("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", AsciiFbxArray("Materials", {0, 1})) +
      ExtraElements + "\t}\n";
  std::string Objects = Geometry +
                        "\tModel: 20, \"Model::Shapes\", \"Mesh\" {\n\t}\n"
                        "\tMaterial: 30, \"Material::Red\", \"\" {\n\t\tShadingModel: \"phong\"\n\t}\n"
                        "\tMaterial: 31, \"Material::Blue\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n";
  // The model hangs under the root and the geometry and both materials hang under the model. Red
  // is connected before Blue, so they get material indices 0 and 1.
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n\tC: \"OO\",31,20\n";
  return AsciiFbxFile(Objects, Connections);
}

// Reads only the first three corners, so the result means something only for triangles. It is
// positive when they run counter-clockwise in the xy plane; for example (0,0), (1,0), (1,1) give
// 0.5 * (1 * 1 - 0 * 0) = 0.5.
double SignedAreaZ(FbxMesh *Mesh, int Polygon) {
  FbxVector4 a = Mesh->GetControlPointAt(Mesh->GetPolygonVertex(Polygon, 0));
  FbxVector4 b = Mesh->GetControlPointAt(Mesh->GetPolygonVertex(Polygon, 1));
  FbxVector4 c = Mesh->GetControlPointAt(Mesh->GetPolygonVertex(Polygon, 2));
  return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

// The corner of the source file that holds control point Point.
int SourceCorner(int Point) { return Point < QuadCorners ? Point : QuadCorners + (Point - 4); }

TEST(FbxMesh, ReadsPolygonsAndEveryMappingMode) {
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(TwoPolygonMesh()), "mesh_modes.fbx")) << S.Status.GetErrorString();
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  ASSERT_NE(Node, nullptr);
  FbxMesh *Mesh = Node->GetMesh();
  ASSERT_NE(Mesh, nullptr);
  EXPECT_EQ(Mesh->GetControlPointsCount(), 9);
  EXPECT_EQ(Mesh->GetPolygonCount(), 2);
  EXPECT_EQ(Mesh->GetPolygonSize(0), 4);
  EXPECT_EQ(Mesh->GetPolygonSize(1), 5);
  // The pentagon's fifth vertex is point 8, decoded from -9.
  EXPECT_EQ(Mesh->GetPolygonVertex(1, 4), 8);
  // The pentagon starts at corner 4 because the quad used corners 0 to 3.
  EXPECT_EQ(Mesh->GetPolygonVertexIndex(1), 4);
  EXPECT_FALSE(Mesh->IsTriangleMesh());
  EXPECT_EQ(Node->GetMaterialCount(), 2);
  EXPECT_STREQ(Node->GetMaterial(1)->GetName(), "Blue");
  EXPECT_STREQ(Node->GetMaterial(0)->ShadingModel.Get().Buffer(), "phong");

  FbxVector4 Normal;
  // Polygon 1, vertex 2 is corner 6, so its normal's z is 6.
  ASSERT_TRUE(Mesh->GetPolygonVertexNormal(1, 2, Normal));
  EXPECT_EQ(Normal[2], 6.0);
  FbxStringList Sets;
  Mesh->GetUVSetNames(Sets);
  ASSERT_EQ(Sets.GetCount(), 1);
  EXPECT_STREQ(Sets[0], "map1");
  FbxVector2 UV;
  bool Unmapped = true;
  // Polygon 1, vertex 1 is corner 5, whose UV index is 5 % 3 = 2, and UV entry 2 has u = 2.
  ASSERT_TRUE(Mesh->GetPolygonVertexUV(1, 1, "map1", UV, Unmapped));
  EXPECT_FALSE(Unmapped);
  EXPECT_EQ(UV[0], 5 % 3);
  // A UV set name that is not present gives false.
  EXPECT_FALSE(Mesh->GetPolygonVertexUV(1, 1, "missing", UV, Unmapped));
  EXPECT_EQ(Mesh->GetTextureUVIndex(1, 1), 5 % 3);
  EXPECT_EQ(Mesh->GetElementUVCount(FbxLayerElement::eTextureDiffuse), 1);
  EXPECT_EQ(Mesh->GetElementUVCount(FbxLayerElement::eTextureBump), 0);

  FbxGeometryElementVertexColor *Colors = Mesh->GetElementVertexColor(0);
  ASSERT_NE(Colors, nullptr);
  EXPECT_EQ(Colors->GetMappingMode(), FbxLayerElement::eByControlPoint);
  EXPECT_EQ(Colors->GetReferenceMode(), FbxLayerElement::eDirect);
  // Colours are mapped by control point, so entry 7 is point 7's red, 0.7.
  EXPECT_DOUBLE_EQ(Colors->GetDirectArray().GetAt(7).mRed, 0.7);
  FbxGeometryElementMaterial *Materials = Mesh->GetElementMaterial(0);
  ASSERT_NE(Materials, nullptr);
  EXPECT_EQ(Materials->GetMappingMode(), FbxLayerElement::eByPolygon);
  // Polygon 1 uses material index 1, Blue.
  EXPECT_EQ(Materials->GetIndexArray().GetAt(1), 1);
  FbxLayer *Layer = Mesh->GetLayer(0);
  ASSERT_NE(Layer, nullptr);
  // Layer 0 hands out the same element objects the mesh does.
  EXPECT_EQ(Layer->GetUVs(), Mesh->GetElementUV(0));
  EXPECT_EQ(Layer->GetSmoothing(), Mesh->GetElementSmoothing(0));
  EXPECT_EQ(Mesh->GetLayer(1), nullptr);
}

TEST(FbxMesh, TriangulatesQuadAndConcavePentagonKeepingElements) {
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(TwoPolygonMesh()), "mesh_triangulate.fbx")) << S.Status.GetErrorString();
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  FbxMesh *Old = Node->GetMesh();
  FbxGeometryConverter Converter(S.Manager);
  // With true as the second argument, the node's mesh is replaced by the triangulated one.
  FbxNodeAttribute *Result = Converter.Triangulate(Old, true, false);
  // The mesh is fetched again because the node now holds the replacement.
  FbxMesh *Mesh = Node->GetMesh();
  ASSERT_NE(Mesh, nullptr);
  EXPECT_EQ(Result, Mesh);
  EXPECT_TRUE(Mesh->IsTriangleMesh());
  // The quad gives 2 triangles and the pentagon 3.
  ASSERT_EQ(Mesh->GetPolygonCount(), 2 + 3);
  ASSERT_EQ(Mesh->GetControlPointsCount(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Mesh->GetControlPointAt(i), FbxVector4(Points[3 * i], Points[3 * i + 1], 0));

  // Every triangle winds as its polygon did and lies inside it: the
  // triangles of each polygon cover exactly its area.
  double QuadArea = 0, PentagonArea = 0;
  // Triangles keep polygon order, so the first two come from the quad.
  for (int t = 0; t < Mesh->GetPolygonCount(); ++t) {
    double Area = SignedAreaZ(Mesh, t);
    EXPECT_GT(Area, 0.0) << "triangle " << t;
    (t < 2 ? QuadArea : PentagonArea) += Area;
  }
  // The quad's area is 1 * 1.
  EXPECT_NEAR(QuadArea, 1.0, 1e-12);
  // By the shoelace formula, the pentagon (2,0), (4,0), (4,2), (3,0.5), (2,2) has terms 0, 8, -4,
  // 5 and -4, which sum to 5; half of that is 2.5.
  EXPECT_NEAR(PentagonArea, 2.5, 1e-12);

  FbxGeometryElementNormal *Normals = Mesh->GetElementNormal(0);
  FbxGeometryElementUV *UVs = Mesh->GetElementUV(0);
  FbxGeometryElementSmoothing *Smoothing = Mesh->GetElementSmoothing(0);
  FbxGeometryElementMaterial *Materials = Mesh->GetElementMaterial(0);
  // Every element of the source mesh, colours included, must survive triangulation.
  ASSERT_TRUE(Normals && UVs && Smoothing && Materials && Mesh->GetElementVertexColor(0));
  // Normals stay direct and UVs stay indexed, keeping their three-entry direct array and set name.
  EXPECT_EQ(Normals->GetReferenceMode(), FbxLayerElement::eDirect);
  EXPECT_EQ(UVs->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
  EXPECT_EQ(UVs->GetDirectArray().GetCount(), 3);
  EXPECT_STREQ(UVs->GetName(), "map1");
  for (int t = 0; t < Mesh->GetPolygonCount(); ++t) {
    // Triangles 0 and 1 come from the quad and the rest from the pentagon.
    int Polygon = t < 2 ? 0 : 1;
    EXPECT_EQ(Materials->GetIndexArray().GetAt(t), Polygon);
    EXPECT_EQ(Smoothing->GetDirectArray().GetAt(t), 7 + Polygon);
    for (int k = 0; k < 3; ++k) {
      // Each point belongs to exactly one source corner, so a triangle's point gives back the
      // corner whose normal and UV index it must carry.
      int Corner = SourceCorner(Mesh->GetPolygonVertex(t, k));
      FbxVector4 Normal;
      ASSERT_TRUE(Mesh->GetPolygonVertexNormal(t, k, Normal));
      EXPECT_EQ(Normal[2], Corner);
      // The UV index array has one entry per triangle corner, at 3t + k.
      EXPECT_EQ(UVs->GetIndexArray().GetAt(3 * t + k), Corner % 3);
    }
  }
  // Colours are mapped by control point and the points are unchanged, so all 9 colours stay.
  EXPECT_EQ(Mesh->GetElementVertexColor(0)->GetDirectArray().GetCount(), 9);
  EXPECT_EQ(Node->GetMaterialCount(), 2);
  // An all-triangle mesh is returned as it is.
  EXPECT_EQ(Converter.Triangulate(Mesh, true), Mesh);
}

// Triangulation that keeps the old mesh must leave it whole: only a mesh
// that is replaced (and destroyed) gives its arrays to the new one.
TEST(FbxMesh, TriangulationWithoutReplacingLeavesTheOldMeshWhole) {
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(TwoPolygonMesh()), "mesh_keep.fbx")) << S.Status.GetErrorString();
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  FbxMesh *Old = Node->GetMesh();
  FbxGeometryConverter Converter(S.Manager);
  // With false, a new mesh is returned and the node keeps the old one.
  FbxMesh *New = FbxCast<FbxMesh>(Converter.Triangulate(Old, false));
  ASSERT_NE(New, nullptr);
  ASSERT_NE(New, Old);
  EXPECT_EQ(Node->GetMesh(), Old);
  EXPECT_EQ(Old->GetPolygonCount(), 2);
  EXPECT_EQ(New->GetPolygonCount(), 5);
  // Both meshes must read the same points, UVs and colours, since neither may lose shared data.
  for (FbxMesh *Mesh : {Old, New}) {
    SCOPED_TRACE(Mesh == Old ? "old mesh" : "new mesh");
    ASSERT_EQ(Mesh->GetControlPointsCount(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Mesh->GetControlPointAt(i), FbxVector4(Points[3 * i], Points[3 * i + 1], 0));
    // Arrays the triangles read as they are: UVs through their index, colours by control point.
    EXPECT_EQ(Mesh->GetElementUV(0)->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(Mesh->GetElementUV(0)->GetDirectArray().GetAt(2)[0], 2.0);
    ASSERT_EQ(Mesh->GetElementVertexColor(0)->GetDirectArray().GetCount(), 9);
    EXPECT_DOUBLE_EQ(Mesh->GetElementVertexColor(0)->GetDirectArray().GetAt(7).mRed, 0.7);
  }
  // The old mesh's own per-corner and per-polygon entries are untouched.
  EXPECT_EQ(Old->GetElementNormal(0)->GetDirectArray().GetCount(), 9);
  // The old mesh keeps its 9 corners' entries and its 2 polygons' entries.
  EXPECT_EQ(Old->GetElementUV(0)->GetIndexArray().GetCount(), 9);
  EXPECT_EQ(Old->GetElementMaterial(0)->GetIndexArray().GetCount(), 2);
  EXPECT_EQ(Old->GetElementSmoothing(0)->GetDirectArray().GetCount(), 2);
}

TEST(FbxMesh, TriangulationDropsDegeneratePolygonsAndSplitsDirectElements) {
  // A triangle, a two-corner polygon and a quad; the UV set is direct.
  std::vector<double> UV;
  // u equals the corner number, so each triangle corner's u shows which file corner it copied.
  for (int c = 0; c < 9; ++c) UV.insert(UV.end(), {(double)c, 0});
  std::string Geometry = "\tGeometry: 10, \"Geometry::G\", \"Mesh\" {\n" +
                         AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
                         AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 2, -4, 0, 1, 2, -4}) +
                         AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("UV", UV)) +
                         AsciiFbxLayerElement("LayerElementMaterial", 0, "AllSame", "IndexToDirect",
                                              AsciiFbxArray("Materials", {0})) +
                         "\t}\n\tModel: 20, \"Model::M\", \"Mesh\" {\n\t}\n\tMaterial: 30, \"Material::A\", \"\" {\n\t}\n";
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Geometry, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n")),
                            "mesh_degenerate.fbx"));
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  FbxGeometryConverter Converter(S.Manager);
  FbxMesh *Mesh = FbxCast<FbxMesh>(Converter.Triangulate(Node->GetMesh(), true));
  ASSERT_NE(Mesh, nullptr);
  // The triangle stays and the quad gives two; the two-corner polygon gives none.
  ASSERT_EQ(Mesh->GetPolygonCount(), 3);
  FbxGeometryElementUV *UVs = Mesh->GetElementUV(0);
  EXPECT_EQ(UVs->GetReferenceMode(), FbxLayerElement::eDirect);
  // Direct UVs are expanded to one entry per triangle corner: 3 triangles times 3 corners gives 9.
  ASSERT_EQ(UVs->GetDirectArray().GetCount(), 9);
  // Triangle corners copy the file's corners 0-2 and 5-8 (3-4 were the
  // two-corner polygon).
  for (int t = 0; t < 3; ++t)
    for (int k = 0; k < 3; ++k) {
      int Point = Mesh->GetPolygonVertex(t, k);
      // The quad's corners 5 to 8 hold points 0 to 3, so a quad corner's u is 5 plus its point;
      // for example point 2 gives u = 7.
      double Expected = t == 0 ? Point : 5 + Point;
      EXPECT_EQ(UVs->GetDirectArray().GetAt(3 * t + k)[0], Expected);
    }
  // An AllSame material element keeps its single entry whatever the polygon count.
  EXPECT_EQ(Mesh->GetElementMaterial(0)->GetMappingMode(), FbxLayerElement::eAllSame);
  EXPECT_EQ(Mesh->GetElementMaterial(0)->GetIndexArray().GetCount(), 1);
}

// Large meshes are triangulated in ranges side by side. Polygons of two to
// six corners (the five-corner ones concave) in a mesh far past the size
// that splits it must give exactly what triangulating each polygon on its
// own in order gives, and every element must follow its source corner or
// polygon across the ranges' borders.
TEST(FbxMesh, LargeMeshTriangulatedInRangesEqualsPolygonByPolygon) {
  int const Polygons = 24007;  // not a round number: ranges start on polygons of every size
  std::vector<double> Vertices, Corners, Normals, UVIndex, Smoothing;
  for (int p = 0; p < Polygons; ++p) {
    // Sizes cycle 2, 3, 4, 5, 6.
    int const Size = 2 + p % 5;
    // Polygons sit on a grid 150 wide with a spacing of 10, so none overlap; p = 151 lands at x =
    // 10, y = 10.
    double const x = p % 150 * 10, y = p / 150 * 10;
    // A regular polygon, its second corner pulled in when it has five.
    for (int k = 0; k < Size; ++k) {
      // The corners lie at equal angles of 2π k / Size. On five-corner polygons the second
      // corner's radius of 0.3 makes the shape concave.
      double const Angle = 6.283185307179586 * k / Size, Radius = Size == 5 && k == 1 ? 0.3 : 1.0;
      // Every corner gets a fresh control point, so the corner number equals the point number.
      int const Point = (int)Vertices.size() / 3;
      Vertices.insert(Vertices.end(), {x + Radius * std::cos(Angle), y + Radius * std::sin(Angle), 0});
      // The last corner is written as -1 - Point to close the polygon.
      Corners.push_back(k + 1 == Size ? -1 - Point : Point);
      // Normal z is the corner number, the UV index is the corner % 7 and smoothing is the polygon
      // number, so each value names its source.
      Normals.insert(Normals.end(), {0, 0, (double)(Corners.size() - 1)});
      UVIndex.push_back((double)((Corners.size() - 1) % 7));
    }
    Smoothing.push_back(p);
  }
  std::string Geometry =
      "\tGeometry: 10, \"Geometry::Many\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Vertices) +
      AsciiFbxArray("PolygonVertexIndex", Corners) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("Normals", Normals)) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect",
                           AsciiFbxArray("UV", {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}) +
                               AsciiFbxArray("UVIndex", UVIndex),
                           "map1") +
      AsciiFbxLayerElement("LayerElementSmoothing", 0, "ByPolygon", "Direct", AsciiFbxArray("Smoothing", Smoothing)) +
      "\t}\n\tModel: 20, \"Model::Many\", \"Mesh\" {\n\t}\n";
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Geometry, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n")),
                            "mesh_many.fbx"));
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  FbxMesh *Old = Node->GetMesh();
  // Expected: each polygon on its own, in order (as file corner numbers).
  std::vector<int> Expected, ExpectedPolygon;
  std::vector<FbxVector4> Points;
  // The reference calls TriangulateFbxPolygon on each polygon's points alone. Its local corner
  // numbers are offset by the polygon's first corner to give file corner numbers, and Count
  // triangles are tagged with the polygon.
  for (int p = 0; p < Old->GetPolygonCount(); ++p) {
    Points.clear();
    for (int k = 0; k < Old->GetPolygonSize(p); ++k) Points.push_back(Old->GetControlPointAt(Old->GetPolygonVertex(p, k)));
    std::vector<int> Triangles;
    int const Count = TriangulateFbxPolygon(Points.data(), (int)Points.size(), Triangles);
    for (int Corner : Triangles) Expected.push_back(Old->GetPolygonVertexIndex(p) + Corner);
    ExpectedPolygon.insert(ExpectedPolygon.end(), (size_t)Count, p);
  }
  FbxGeometryConverter Converter(S.Manager);
  FbxMesh *Mesh = FbxCast<FbxMesh>(Converter.Triangulate(Old, true));
  ASSERT_NE(Mesh, nullptr);
  ASSERT_EQ(Mesh->GetPolygonCount(), (int)ExpectedPolygon.size());
  ASSERT_EQ(Mesh->GetPolygonVertexCount(), (int)Expected.size());
  FbxGeometryElementUV *UVs = Mesh->GetElementUV(0);
  FbxGeometryElementSmoothing *Smooth = Mesh->GetElementSmoothing(0);
  ASSERT_TRUE(UVs && Smooth);
  // Mismatches are counted so the tens of thousands of checks give one failure, not one per
  // corner.
  int Wrong = 0;
  for (int t = 0; t < Mesh->GetPolygonCount(); ++t) {
    // Triangle t must start at corner 3t and carry its source polygon's smoothing.
    Wrong += Mesh->GetPolygonVertexIndex(t) != 3 * t || Smooth->GetDirectArray().GetAt(t) != ExpectedPolygon[(size_t)t];
    for (int k = 0; k < 3; ++k) {
      int const Corner = Expected[(size_t)(3 * t + k)];
      FbxVector4 Normal;
      // A missing normal counts as wrong too.
      Wrong += !Mesh->GetPolygonVertexNormal(t, k, Normal) || Normal[2] != Corner;
      Wrong += UVs->GetIndexArray().GetAt(3 * t + k) != Corner % 7;
      // Control point c of the file is corner c: every corner is its own point.
      Wrong += Mesh->GetPolygonVertex(t, k) != Corner;
    }
  }
  EXPECT_EQ(Wrong, 0);
}

TEST(FbxMesh, DamagedIndicesAreReportedOnceAndTreatedAsMissing) {
  // Corner 99 names no control point, UV indices 50 and -5 name no UV,
  // material index 7 names no material of the node.
  std::string Geometry =
      "\tGeometry: 10, \"Geometry::Bad\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 99, 1, -3, 0, 2, -4}) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect",
                           AsciiFbxArray("UV", {0, 0, 1, 1}) + AsciiFbxArray("UVIndex", {0, 1, 50, 1, -5, 0, 1})) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct",
                           AsciiFbxArray("Normals", {0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6})) +
      AsciiFbxLayerElement("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", AsciiFbxArray("Materials", {7, 0})) +
      "\t}\n\tModel: 20, \"Model::M\", \"Mesh\" {\n\t}\n\tMaterial: 30, \"Material::A\", \"\" {\n\t}\n";
  log_capture Log;
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Geometry, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n")),
                            "mesh_damaged.fbx"));
  // Three warnings, one per kind with its count: 1 corner, 2 UV indices (50 and -5), 1 material
  // index (7).
  EXPECT_EQ(Log.CountOfType(WarningLog), 3) << Log.All();
  EXPECT_TRUE(Log.Contains("\"Bad\": 1 polygon vertices"));
  EXPECT_TRUE(Log.Contains("\"Bad\": 2 layer element indices"));
  EXPECT_TRUE(Log.Contains("\"Bad\": 1 material indices"));
  FbxMesh *Mesh = S.Scene->GetRootNode()->GetChild(0)->GetMesh();
  ASSERT_EQ(Mesh->GetPolygonCount(), 2);
  EXPECT_EQ(Mesh->GetPolygonSize(0), 3);
  EXPECT_EQ(Mesh->GetPolygonVertex(0, 1), 1);
  FbxVector4 Normal;
  ASSERT_TRUE(Mesh->GetPolygonVertexNormal(0, 1, Normal));
  // Vertex 1 of polygon 0 is now old corner 2, so its normal's z is 2.
  EXPECT_EQ(Normal[2], 2.0);  // the dropped corner's normal went with it
  FbxVector2 UV;
  bool Unmapped = false;
  // Old corner 2's UV index 50 was cleared, so the vertex is unmapped.
  EXPECT_TRUE(Mesh->GetPolygonVertexUV(0, 1, nullptr, UV, Unmapped));
  EXPECT_TRUE(Unmapped);
  // Old corner 3 keeps UV index 1.
  EXPECT_TRUE(Mesh->GetPolygonVertexUV(0, 2, nullptr, UV, Unmapped));
  EXPECT_FALSE(Unmapped);
  // Old corner 4's UV index -5 was cleared.
  EXPECT_TRUE(Mesh->GetPolygonVertexUV(1, 0, nullptr, UV, Unmapped));
  EXPECT_TRUE(Unmapped);
  // A cleared index reads as -1.
  EXPECT_EQ(Mesh->GetElementUV(0)->GetIndexArray().GetAt(1), -1);
  EXPECT_EQ(Mesh->GetElementMaterial(0)->GetIndexArray().GetAt(0), -1);
  EXPECT_EQ(Mesh->GetElementMaterial(0)->GetIndexArray().GetAt(1), 0);
  // Queries outside the mesh read nothing.
  EXPECT_EQ(Mesh->GetPolygonVertex(-1, 0), -1);
  EXPECT_EQ(Mesh->GetPolygonVertex(0, 3), -1);
  EXPECT_EQ(Mesh->GetPolygonSize(2), -1);
  EXPECT_FALSE(Mesh->GetPolygonVertexNormal(5, 0, Normal));
  // A direct-array read past the end gives a zero value.
  EXPECT_EQ(Mesh->GetElementUV(0)->GetDirectArray().GetAt(1000)[0], 0.0);
  EXPECT_EQ(Mesh->GetElementNormal(3), nullptr);
}

TEST(FbxMesh, CreatedMaterialElementTakesPolygonMaterials) {
  fbx_test_scene S;
  FbxMesh *Mesh = FbxMesh::Create(S.Scene, "Made");
  // Four control points make 0 to 3 the only valid indices.
  Mesh->InitControlPoints(4);
  // The material element is created before the polygons, so each BeginPolygon appends its material
  // index to it.
  FbxGeometryElementMaterial *Materials = Mesh->CreateElementMaterial();
  Materials->SetMappingMode(FbxLayerElement::eByPolygon);
  Materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  Mesh->BeginPolygon(2);
  for (int i : {0, 1, 2}) EXPECT_TRUE(Mesh->AddPolygon(i));
  // Point 4 is outside 0 to 3 and is refused.
  EXPECT_FALSE(Mesh->AddPolygon(4));
  Mesh->EndPolygon();
  Mesh->BeginPolygon(0);
  for (int i : {0, 2, 3}) Mesh->AddPolygon(i);
  Mesh->EndPolygon();
  EXPECT_EQ(Mesh->GetPolygonCount(), 2);
  EXPECT_EQ(Materials->GetIndexArray().GetCount(), 2);
  // The first polygon's entry is the 2 given to BeginPolygon.
  EXPECT_EQ(Materials->GetIndexArray().GetAt(0), 2);
  EXPECT_EQ(Mesh->GetElementMaterialCount(), 1);
}

// Every real mesh triangulates to the same control points with its elements
// sized for the triangles.
TEST(FbxMesh, RealMeshesTriangulate) {
  for (const char *Name : {"huesitos.fbx", "global_settings.fbx", "phong_cube.fbx", "box_orphant_embedded_texture.fbx"}) {
    fbx_test_scene S;
    ASSERT_TRUE(S.Import(AssimpFbxPath(Name))) << Name << ": " << S.Status.GetErrorString();
    FbxGeometryConverter Converter(S.Manager);
    std::vector<FbxMesh *> Meshes;
    // The meshes are gathered first because replacing a mesh destroys it, which would shift the
    // scene's mesh list during the loop.
    for (int i = 0; i < S.Scene->GetSrcObjectCount<FbxMesh>(); ++i) Meshes.push_back(S.Scene->GetSrcObject<FbxMesh>(i));
    ASSERT_FALSE(Meshes.empty()) << Name;
    for (FbxMesh *Old : Meshes) {
      // Each polygon gives size minus 2 triangles; for example a quad gives 2 and a pentagon 3.
      int Points = Old->GetControlPointsCount(), Triangles = 0, Deformers = Old->GetDeformerCount();
      for (int p = 0; p < Old->GetPolygonCount(); ++p) Triangles += Old->GetPolygonSize(p) - 2;
      // The node is fetched before triangulation, since the old mesh is destroyed when replaced.
      FbxNode *Node = Old->GetNode(0);
      FbxMesh *Mesh = FbxCast<FbxMesh>(Converter.Triangulate(Old, true));
      ASSERT_NE(Mesh, nullptr) << Name;
      EXPECT_EQ(Node->GetMesh(), Mesh);
      EXPECT_EQ(Mesh->GetControlPointsCount(), Points);
      EXPECT_EQ(Mesh->GetPolygonCount(), Triangles);
      EXPECT_EQ(Mesh->GetDeformerCount(), Deformers);
      for (int e = 0; e < Mesh->GetElementNormalCount(); ++e) {
        FbxGeometryElementNormal *Normals = Mesh->GetElementNormal(e);
        // Per-corner normals need 3 entries per triangle, counted in the direct or the index array
        // depending on the reference mode.
        if (Normals->GetMappingMode() == FbxLayerElement::eByPolygonVertex) {
          int Count = Normals->GetReferenceMode() == FbxLayerElement::eDirect ? Normals->GetDirectArray().GetCount()
                                                                                : Normals->GetIndexArray().GetCount();
          EXPECT_EQ(Count, 3 * Triangles) << Name;
        }
      }
    }
  }
}
}  // namespace
