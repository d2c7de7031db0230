// Polygons too large for full ear clipping (which is quadratic or worse in
// the corners) are split in n log n time: convex ones as the fan the full
// clipping would give, others by a sweep; the mesh's warning says which.
// Smaller polygons keep the full clipping's triangles. Every simple outline
// is tiled; one that crosses itself folds no more than its first corner's
// fan.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbx_polygon_sweep.h"
#include "fbxsdk.h"
#include "polygon_outlines.h"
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

// Corners one step of the last bit off the line y = x, where the plain
// product formula's rounding gets the sign wrong: the orientation says on
// which side they lie, and that those on the line are on it.
TEST(PolygonTriangulation, OrientationSignIsExactNextToALine) {
  unsigned Random = 99;
  auto Next = [&Random](double Scale) {
    Random = Random * 1664525u + 1013904223u;
    return Scale * ((Random >> 8) / 16777216.0 - 0.5);
  };
  int Wrong = 0;
  for (int k = 0; k < 2000; ++k) {
    double const x = Next(10), y = x + 0.5 + std::fabs(Next(10)), z = Next(1000);
    fbx_plane_point const a = {x, x}, b = {y, y};
    Wrong += !(FbxPlaneOrientation(a, b, {z, std::nextafter(z, INFINITY)}) > 0);
    Wrong += !(FbxPlaneOrientation(a, b, {std::nextafter(z, INFINITY), z}) < 0);
    Wrong += FbxPlaneOrientation(a, b, {z, z}) != 0;
  }
  EXPECT_EQ(Wrong, 0);
}

// Every third corner given twice, and the first again at the end: sides
// of no length, which writers leave in.
std::vector<outline_point> WithRepeatedCorners(std::vector<outline_point> const &Outline) {
  std::vector<outline_point> Out;
  for (size_t k = 0; k < Outline.size(); ++k) {
    Out.push_back(Outline[k]);
    if (k % 3 == 0) Out.push_back(Outline[k]);
  }
  Out.push_back(Outline[0]);
  return Out;
}

struct outline_case {
  char const *Name;
  std::vector<outline_point> Outline;
  bool CrossesItself;
};

// Sizes on both sides of where full clipping stops: at 11,585 corners, or
// earlier when its ears are few (the 2,846-corner maze).
std::vector<outline_case> OutlineCases() {
  return {
      {"star 400", StarOutline(400, 0.5), false},
      {"star 16000", StarOutline(16000, 0.9), false},
      {"star 400 with collinear runs", CollinearStarOutline(400, 0.9), false},
      {"star 16000 with collinear runs", CollinearStarOutline(16000, 0.9), false},
      {"comb 400 turned 1.57", CombOutline(100, 10, 1.57), false},
      {"comb 12004 turned 1.57", CombOutline(3001, 10, 1.57), false},
      {"comb 12004 turned 4.0", CombOutline(3001, 10, 4.0), false},
      {"comb 12004 turned -1.57", CombOutline(3001, 10, -1.57), false},
      {"notched L 406", NotchedLOutline(100, 4), false},
      {"notched L 12806", NotchedLOutline(3200, 4), false},
      {"spiral 400", SpiralOutline(400, 2), false},
      {"spiral 16000", SpiralOutline(16000, 20), false},
      {"random simple 116", MazeOutline(8, 0.2, 7), false},
      {"random simple 2846", MazeOutline(40, 0.2, 7), false},
      {"random simple 14506", MazeOutline(90, 0.2, 7), false},
      {"random simple 19343 with repeated corners", WithRepeatedCorners(MazeOutline(90, 0.2, 7)), false},
      {"keyhole 402", KeyholeOutline(200), false},
      {"keyhole 16002", KeyholeOutline(8000), false},
      {"limacon 300", LimaconOutline(300), true},
      {"limacon 16000", LimaconOutline(16000), true},
      {"square circled 234 times", SquareRoundsOutline(234), true},
      {"square circled 4000 times", SquareRoundsOutline(4000), true},
  };
}

// Every corner in Count - 2 triangles; a simple outline tiled exactly (no
// triangle backwards, their areas adding up to the outline's), one that
// crosses itself folded no more than the fan from its first corner.
TEST(PolygonTriangulation, OutlinesOfAnySizeAreTiled) {
  for (outline_case const &Case : OutlineCases()) {
    SCOPED_TRACE(Case.Name);
    std::vector<FbxVector4> const Points = TiltedOutline(Case.Outline);
    int const Count = (int)Points.size();
    std::vector<int> Triangles;
    ASSERT_EQ(TriangulateFbxPolygon(Points.data(), Count, Triangles), Count - 2);
    triangle_cover const Cover = MeasureCover(Case.Outline, Triangles);
    EXPECT_EQ(Cover.Triangles, Count - 2);
    EXPECT_EQ(Cover.BadCorners, 0);
    EXPECT_EQ(Cover.UnusedCorners, 0);
    if (Case.CrossesItself) {
      EXPECT_LE(Cover.Backwards, FirstCornerFanBackwards(Case.Outline));
    } else {
      EXPECT_EQ(Cover.Backwards, 0);
      EXPECT_NEAR(Cover.AreaRatio, 1.0, 1e-9);
    }
  }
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

// One mesh with a small polygon and three huge ones: the mesh names itself
// in one warning per way a polygon was split without full clipping, and
// the small polygon is split as before.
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
  Add(TiltedOutline(SquareRoundsOutline(3000)));
  std::string const Geometry = "\tGeometry: 10, \"Geometry::Cap\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Vertices) +
                               AsciiFbxArray("PolygonVertexIndex", Corners) +
                               "\t}\n\tModel: 20, \"Model::Cap\", \"Mesh\" {\n\t}\n";
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Geometry, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n")), "cap.fbx"));
  FbxGeometryConverter Converter(S.Manager);
  log_capture Log;
  FbxMesh *Mesh = FbxCast<FbxMesh>(Converter.Triangulate(S.Scene->GetRootNode()->GetChild(0)->GetMesh(), true));
  ASSERT_NE(Mesh, nullptr);
  EXPECT_EQ(Mesh->GetPolygonCount(), 4 + 29998 + 19998 + 11998);
  EXPECT_TRUE(Log.Contains("FBX geometry \"Cap\": 1 polygons of up to 30000 corners are too large for full ear "
                           "clipping and were split as fans"))
      << Log.All();
  EXPECT_TRUE(Log.Contains("FBX geometry \"Cap\": 1 polygons of up to 20000 corners are too large for full ear "
                           "clipping and were split by a sweep (their triangles tile them"))
      << Log.All();
  EXPECT_TRUE(Log.Contains("FBX geometry \"Cap\": 1 polygons of up to 12000 corners cross their own outline and "
                           "were split into the triangles that fold least"))
      << Log.All();
  std::vector<FbxVector4> const Small = Outline(6, 0.5);
  std::vector<int> Expected;
  TriangulateFbxPolygon(Small.data(), 6, Expected);
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Mesh->GetPolygonVertex(t, k), Expected[(size_t)(3 * t + k)]);
}

}  // namespace
