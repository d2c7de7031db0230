// Polygons too large for full ear clipping (which is quadratic or worse in
// the corners) are split in near-linear time: convex ones as the fan the
// full clipping would give, others by quick ear clipping; the mesh's
// warning says which. Smaller polygons keep the full clipping's triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbxsdk.h"
#include "test_support.h"

namespace {

// Corners round a circle, every other one at InnerRadius (1: a circle),
// in a tilted plane.
std::vector<FbxVector4> Outline(int Count, double InnerRadius) {
  std::vector<FbxVector4> Points;
  for (int k = 0; k < Count; ++k) {
    double const Angle = 6.283185307179586 * k / Count, Radius = k % 2 ? InnerRadius : 1.0;
    double const x = Radius * std::cos(Angle), y = Radius * std::sin(Angle);
    Points.push_back(FbxVector4(x, 0.6 * y, 0.8 * y + 0.3 * x));
  }
  return Points;
}

// The fan from the last corner, as full clipping splits a convex polygon.
std::vector<int> LastCornerFan(int Count) {
  std::vector<int> Fan;
  for (int i = 0; i + 3 < Count; ++i) Fan.insert(Fan.end(), {Count - 1, i, i + 1});
  Fan.insert(Fan.end(), {Count - 3, Count - 2, Count - 1});
  return Fan;
}

// Twice the signed area of triangle a, b, c of the outline's plane (x, y of
// the untilted outline: the plane's own axes up to a rotation).
double TwiceArea(std::vector<FbxVector4> const &P, int a, int b, int c) {
  auto X = [&](int i) { return P[(size_t)i][0]; };
  auto Y = [&](int i) { return P[(size_t)i][1] / 0.6; };
  return (X(b) - X(a)) * (Y(c) - Y(a)) - (Y(b) - Y(a)) * (X(c) - X(a));
}

TEST(PolygonTriangulation, ConvexPolygonsGiveTheFullClippingsFanAtAnySize) {
  for (int Count : {100, 5000, 40000}) {
    SCOPED_TRACE(Count);
    std::vector<FbxVector4> const Points = Outline(Count, 1.0);
    std::vector<int> Triangles;
    fbx_polygon_triangulation How;
    EXPECT_EQ(TriangulateFbxPolygon(Points.data(), Count, Triangles, &How), Count - 2);
    EXPECT_EQ(How, Count > 10000 ? FbxPolygonMadeFan : FbxPolygonClippedInFull);
    EXPECT_TRUE(Triangles == LastCornerFan(Count));
  }
}

// A star too large for full clipping: every triangle turns the outline's
// way and together they cover the star exactly once.
TEST(PolygonTriangulation, LargeConcavePolygonIsClippedQuicklyIntoACover) {
  int const Count = 40000;
  std::vector<FbxVector4> const Points = Outline(Count, 0.9);
  std::vector<int> Triangles;
  fbx_polygon_triangulation How;
  ASSERT_EQ(TriangulateFbxPolygon(Points.data(), Count, Triangles, &How), Count - 2);
  EXPECT_EQ(How, FbxPolygonClippedQuickly);
  ASSERT_EQ(Triangles.size(), 3 * (size_t)(Count - 2));
  double Outline2 = 0, Sum = 0;
  for (int k = 0; k < Count; ++k) Outline2 += TwiceArea(Points, 0, k, (k + 1) % Count);
  int Backwards = 0;
  for (size_t t = 0; t < Triangles.size(); t += 3) {
    double const Area = TwiceArea(Points, Triangles[t], Triangles[t + 1], Triangles[t + 2]);
    Backwards += Area < 0;
    Sum += Area;
  }
  EXPECT_EQ(Backwards, 0);
  EXPECT_NEAR(Sum, Outline2, 1e-9 * Outline2);
}

// Outlines with no proper triangulation still give Count - 2 triangles of
// their own corners, quickly: one that winds round twice, one of scattered
// corners, one folded flat onto a line but for one corner.
TEST(PolygonTriangulation, LargeDegenerateOutlinesStillGiveEveryTriangle) {
  int const Count = 30000;
  std::vector<FbxVector4> Twice, Scattered, Folded;
  unsigned Random = 12345;
  for (int k = 0; k < Count; ++k) {
    double const Angle = 2 * 6.283185307179586 * k / Count;
    Twice.push_back(FbxVector4(std::cos(Angle), std::sin(Angle), 0));
    Random = Random * 1664525u + 1013904223u;
    double const x = (Random >> 8) / 16777216.0;
    Random = Random * 1664525u + 1013904223u;
    Scattered.push_back(FbxVector4(x, (Random >> 8) / 16777216.0, 0));
    Folded.push_back(FbxVector4(k == Count / 2 ? 0.5 : (k % 7) / 7.0, k == Count / 2 ? 1.0 : 0.0, 0));
  }
  for (std::vector<FbxVector4> const *Points : {&Twice, &Scattered, &Folded}) {
    std::vector<int> Triangles;
    ASSERT_EQ(TriangulateFbxPolygon(Points->data(), Count, Triangles), Count - 2);
    ASSERT_EQ(Triangles.size(), 3 * (size_t)(Count - 2));
    int Outside = 0;
    for (int Corner : Triangles) Outside += Corner < 0 || Corner >= Count;
    EXPECT_EQ(Outside, 0);
  }
}

// One mesh with a small polygon and two huge ones: the mesh names itself in
// one warning per way a polygon was split quickly, and the small polygon
// is split as before.
TEST(PolygonTriangulation, MeshSaysWhichPolygonsWereSplitQuickly) {
  std::vector<double> Vertices, Corners;
  auto Add = [&](std::vector<FbxVector4> const &Points) {
    for (size_t k = 0; k < Points.size(); ++k) {
      int const Point = (int)Vertices.size() / 3;
      Vertices.insert(Vertices.end(), {Points[k][0], Points[k][1], Points[k][2]});
      Corners.push_back(k + 1 == Points.size() ? -1 - Point : Point);
    }
  };
  Add(Outline(6, 0.5));
  Add(Outline(30000, 1.0));
  Add(Outline(20000, 0.9));
  std::string const Geometry = "\tGeometry: 10, \"Geometry::Cap\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Vertices) +
                               AsciiFbxArray("PolygonVertexIndex", Corners) +
                               "\t}\n\tModel: 20, \"Model::Cap\", \"Mesh\" {\n\t}\n";
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Geometry, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n")), "cap.fbx"));
  FbxGeometryConverter Converter(S.Manager);
  log_capture Log;
  FbxMesh *Mesh = FbxCast<FbxMesh>(Converter.Triangulate(S.Scene->GetRootNode()->GetChild(0)->GetMesh(), true));
  ASSERT_NE(Mesh, nullptr);
  EXPECT_EQ(Mesh->GetPolygonCount(), 4 + 29998 + 19998);
  EXPECT_TRUE(Log.Contains("FBX geometry \"Cap\": 1 polygons of up to 30000 corners are too large for full ear "
                           "clipping and were split as fans"))
      << Log.All();
  EXPECT_TRUE(Log.Contains("FBX geometry \"Cap\": 1 polygons of up to 20000 corners are too large for full ear "
                           "clipping and were split by quick ear clipping"))
      << Log.All();
  std::vector<FbxVector4> const Small = Outline(6, 0.5);
  std::vector<int> Expected;
  TriangulateFbxPolygon(Small.data(), 6, Expected);
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Mesh->GetPolygonVertex(t, k), Expected[(size_t)(3 * t + k)]);
}

}  // namespace
