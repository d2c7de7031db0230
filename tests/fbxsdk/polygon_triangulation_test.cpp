// Polygons too large for full ear clipping (which is quadratic or worse in
// the corners) are split in n log n time: convex ones as the fan the full
// clipping would give, others by a sweep; the mesh's warning says which.
// Smaller polygons keep the full clipping's triangles. Every simple outline
// is tiled; one that crosses itself folds no more than its first corner's
// fan.
#include <gtest/gtest.h>

#include <algorithm>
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
  std::string Name;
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
      {"bow-tie", {{0, 0}, {2, 1}, {2, 0}, {0, 2}}, true},
      {"pentagram", StarPolygonOutline(5, 2), true},
      {"7-point star", StarPolygonOutline(7, 3), true},
      {"figure eight 600", FigureEightOutline(600), true},
      {"figure eight 8000", FigureEightOutline(8000), true},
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

// A scene of one mesh "Cap" made of the polygons (each its own control
// points), triangulated in place, its log in Log.
struct triangulated_mesh {
  fbx_test_scene S;
  log_capture Log;
  FbxMesh *Mesh = nullptr;

  explicit triangulated_mesh(std::vector<std::vector<FbxVector4>> const &Polygons) {
    std::vector<double> Vertices, Corners;
    for (std::vector<FbxVector4> const &Points : Polygons)
      for (size_t k = 0; k < Points.size(); ++k) {
        int const Point = (int)Vertices.size() / 3;
        Vertices.insert(Vertices.end(), {Points[k][0], Points[k][1], Points[k][2]});
        Corners.push_back(k + 1 == Points.size() ? -1 - Point : Point);
      }
    Import(Vertices, Corners);
  }
  triangulated_mesh(std::vector<double> const &Vertices, std::vector<double> const &Corners) {
    Import(Vertices, Corners);
  }
  void Import(std::vector<double> const &Vertices, std::vector<double> const &Corners) {
    std::string const Geometry = "\tGeometry: 10, \"Geometry::Cap\", \"Mesh\" {\n" +
                                 AsciiFbxArray("Vertices", Vertices) + AsciiFbxArray("PolygonVertexIndex", Corners) +
                                 "\t}\n\tModel: 20, \"Model::Cap\", \"Mesh\" {\n\t}\n";
    if (!S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Geometry, "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n")), "cap.fbx"))
      return;
    FbxGeometryConverter Converter(S.Manager);
    Log.Clear();
    Mesh = FbxCast<FbxMesh>(Converter.Triangulate(S.Scene->GetRootNode()->GetChild(0)->GetMesh(), true));
  }
};

// One mesh with a small polygon and three huge ones: the mesh names itself
// in one warning per way a polygon was split without full clipping, and
// the small polygon is split as before.
TEST(PolygonTriangulation, MeshSaysWhichPolygonsWereSplitQuickly) {
  triangulated_mesh const T({Outline(6, 0.5), Outline(30000, 1.0), Outline(20000, 0.9),
                             TiltedOutline(LimaconOutline(12000))});
  FbxMesh *Mesh = T.Mesh;
  log_capture const &Log = T.Log;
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

// Outlines that touch themselves at a corner (a notch's tip on another
// corner, squares meeting at a corner) cross nowhere: on both sides of
// where full clipping stops, clockwise or not, at any scale, they are
// tiled exactly, as are those touching inside a side and keyholes. Their
// coordinates are exact, so the touching survives the projection.
TEST(PolygonTriangulation, OutlinesTouchingThemselvesAreTiledOnBothSidesOfFullClipping) {
  struct touching_case {
    char const *Name;
    std::vector<outline_point> Outline;
    fbx_polygon_triangulation Way;
  };
  std::vector<touching_case> const Cases = {
      {"notch on a corner 8", NotchesOnCornersOutline(1, 1), FbxPolygonClippedInFull},
      {"notches on corners 20", NotchesOnCornersOutline(4, 1), FbxPolygonClippedInFull},
      {"notches on corners 900", NotchesOnCornersOutline(224, 1), FbxPolygonClippedInFull},
      {"notches on corners 12004", NotchesOnCornersOutline(3000, 1), FbxPolygonSwept},
      {"notches on corners 12004 x 1e6", NotchesOnCornersOutline(3000, 1e6), FbxPolygonSwept},
      {"notches on corners 12004 x 1e-4", NotchesOnCornersOutline(3000, 1e-4), FbxPolygonSwept},
      {"squares touching at corners 400", TouchingSquaresOutline(100), FbxPolygonClippedInFull},
      {"squares touching at corners 16000", TouchingSquaresOutline(4000), FbxPolygonSwept},
      {"notch inside a side 7", NotchesOnSideOutline(1, 1), FbxPolygonClippedInFull},
      {"notches inside a side 12004", NotchesOnSideOutline(4000, 1), FbxPolygonSwept},
      {"keyhole on the grid 12", GridKeyholeOutline(), FbxPolygonClippedInFull},
  };
  for (touching_case const &Case : Cases)
    for (bool Clockwise : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (Clockwise ? " clockwise" : " counter-clockwise"));
      std::vector<outline_point> const Outline = Clockwise ? ReversedOutline(Case.Outline) : Case.Outline;
      std::vector<FbxVector4> const Points = FlatOutline(Outline);
      int const Count = (int)Points.size();
      std::vector<int> Triangles;
      fbx_polygon_triangulation How;
      ASSERT_EQ(TriangulateFbxPolygon(Points.data(), Count, Triangles, &How), Count - 2);
      EXPECT_EQ(How, Case.Way);
      triangle_cover const Cover = MeasureCover(Outline, Triangles);
      EXPECT_EQ(Cover.Triangles, Count - 2);
      EXPECT_EQ(Cover.UnusedCorners, 0);
      EXPECT_EQ(Cover.Backwards, 0);
      EXPECT_NEAR(Cover.AreaRatio, 1.0, 1e-12);
    }
}

// Grid outlines on exact coordinates, where corners share heights, lie on
// one line with their neighbours or repeat, handed to the sweep itself
// (no projection rounds these cases away): every one is split into
// Count - 2 triangles, none backwards, their areas adding up exactly.
std::vector<outline_case> ExactGridCases() {
  struct grid_map {
    char const *Name;
    int a, b, c, d;
  };
  grid_map const Maps[] = {{"", 1, 0, 0, 1},           {" turned 90", 0, -1, 1, 0}, {" turned 180", -1, 0, 0, -1},
                           {" turned 270", 0, 1, -1, 0}, {" sheared", 1, 1, 0, 1},    {" sheared up", 1, 0, 2, 1},
                           {" at 45 degrees", 1, -1, 1, 1}, {" mirrored", -1, 0, 0, 1}};
  std::vector<outline_case> Shapes;
  auto Add = [&Shapes](std::string const &Name, std::vector<outline_point> const &Outline) {
    Shapes.push_back({Name, Outline, false});
  };
  for (unsigned Seed = 1; Seed <= 40; ++Seed)
    for (int Cells : {2, 3, 4, 6}) {
      std::string const Name = "maze " + std::to_string(Cells) + " seed " + std::to_string(Seed);
      Add(Name, MazeOutline(Cells, 0, Seed));
      Add(Name + " every unit", MazeOutlineEveryUnit(Cells, Seed));
      Add(Name + " repeated corners", WithRepeatedCorners(MazeOutline(Cells, 0, Seed)));
    }
  Add("keyhole", GridKeyholeOutline());
  Add("notch on a corner", NotchesOnCornersOutline(1, 1));
  Add("notches on corners", NotchesOnCornersOutline(5, 1));
  Add("notches inside a side", NotchesOnSideOutline(5, 1));
  Add("squares touching at corners", TouchingSquaresOutline(5));
  Add("hole touching the outline", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {3, 1}, {2, 0}, {4, 0}, {4, 4}, {0, 4}});
  Add("comb", CombOutline(6, 3, 0));
  Add("notched L", NotchedLOutline(20, 4));
  std::vector<outline_case> Cases;
  for (outline_case const &Shape : Shapes)
    for (grid_map const &Map : Maps) {
      Cases.push_back({Shape.Name + Map.Name, MappedOutline(Shape.Outline, Map.a, Map.b, Map.c, Map.d), false});
    }
  for (unsigned Seed = 1; Seed <= 300; ++Seed) {
    int const Count = 5 + (int)(Seed % 30), Size = Count + 4 + (int)(Seed % 20);
    std::string const Name = "untangled random " + std::to_string(Count) + " on " + std::to_string(Size) + " seed " +
                             std::to_string(Seed);
    Cases.push_back({Name, UntangledRandomOutline(Count, Size, Seed), false});
  }
  return Cases;
}

// The corners an outline is started at: every one of a small outline; of
// a large one a few, among them every one at a position the outline comes
// back to (where it touches itself) up to a few more.
std::vector<size_t> StartCorners(std::vector<outline_point> const &Outline) {
  size_t const Count = Outline.size();
  std::vector<size_t> Starts;
  for (size_t k = 0; k < Count; k += Count <= 40 ? 1 : Count / 4) Starts.push_back(k);
  if (Count <= 40) return Starts;
  for (size_t k = 0, Touching = 0; k < Count && Touching < 3; ++k)
    for (size_t j = 0; j < Count; ++j)
      if (j != k && Outline[j].x == Outline[k].x && Outline[j].y == Outline[k].y) {
        Starts.push_back(k);
        ++Touching;
        break;
      }
  return Starts;
}

// The sweep's split does not depend on where the outline starts: from
// every start corner (a few of a large outline, the touching ones among
// them) each case is tiled.
TEST(PolygonTriangulation, SweepTilesOutlinesOnExactGrids) {
  std::vector<outline_case> const Cases = ExactGridCases();
  std::string Failed;
  int Failures = 0, Tried = 0;
  for (outline_case const &Case : Cases)
    for (size_t Start : StartCorners(Case.Outline)) {
      std::vector<outline_point> const Outline = RotatedOutline(Case.Outline, Start);
      std::vector<fbx_plane_point> Points;
      for (outline_point const &P : Outline) Points.push_back({P.x, P.y});
      int const Count = (int)Points.size();
      std::vector<int> Triangles;
      bool const Swept = SweepFbxPolygon(Points.data(), Count, Triangles);
      triangle_cover const Cover = MeasureCover(Outline, Triangles);
      bool const Tiled = Swept && Cover.Triangles == Count - 2 && Cover.UnusedCorners == 0 && Cover.BadCorners == 0 &&
                         CountFbxBackwardTriangles(Points.data(), Triangles, 0) == 0 && Cover.AreaRatio == 1.0;
      ++Tried;
      if (!Tiled && ++Failures <= 10)
        Failed += Case.Name + " from corner " + std::to_string(Start) +
                  (Swept ? " (" + std::to_string(Cover.Backwards) + " backwards)" : " (refused)") + "\n";
    }
  EXPECT_EQ(Failures, 0) << "of " << Tried << ", first:\n" << Failed;
}

// Outlines touching themselves at corners, where loops close in any order
// whatever corner the outline starts at: a ring of diamonds each touching
// the next at a corner (the loop round their outer sides closes first,
// the diamonds lie between it and the loop back along their inner sides),
// a square whose round hole touches its side at the start corner (the
// square's loop closes first and leaves the hole alone), petals meeting
// at one point. From every start corner (a few of large ones, the
// touching ones among them), clockwise or not, the sweep and the whole
// triangulation tile them, on both sides of where full clipping stops.
TEST(PolygonTriangulation, TouchingOutlinesAreTiledFromEveryStartCorner) {
  struct touching_case {
    char const *Name;
    std::vector<outline_point> Outline;
  };
  std::vector<touching_case> const Cases = {
      {"ring of 4 diamonds", DiamondRingOutline(4)},
      {"ring of 300 diamonds", DiamondRingOutline(300)},
      {"ring of 3000 diamonds", DiamondRingOutline(3000)},
      {"hole of 5 corners touching at the start", HoleTouchingAtStartOutline(5)},
      {"hole of 895 corners touching at the start", HoleTouchingAtStartOutline(895)},
      {"hole of 11995 corners touching at the start", HoleTouchingAtStartOutline(11995)},
      {"flower of 7 petals", FlowerOutline(7)},
      {"flower of 700 petals", FlowerOutline(700)},
  };
  for (touching_case const &Case : Cases)
    for (size_t Start : StartCorners(Case.Outline)) {
      std::vector<outline_point> const Outline = RotatedOutline(Case.Outline, Start);
      int const Count = (int)Outline.size();
      std::vector<fbx_plane_point> Points;
      for (outline_point const &P : Outline) Points.push_back({P.x, P.y});
      std::vector<int> Swept;
      SCOPED_TRACE(std::string(Case.Name) + " from corner " + std::to_string(Start));
      ASSERT_TRUE(SweepFbxPolygon(Points.data(), Count, Swept));
      triangle_cover const SweptCover = MeasureCover(Outline, Swept);
      EXPECT_EQ(SweptCover.Triangles, Count - 2);
      EXPECT_EQ(SweptCover.UnusedCorners, 0);
      EXPECT_EQ(ExactBackwards(Outline, Swept), 0);
      EXPECT_NEAR(SweptCover.AreaRatio, 1.0, 1e-9);
      for (bool Clockwise : {false, true}) {
        SCOPED_TRACE(Clockwise ? "clockwise" : "counter-clockwise");
        std::vector<outline_point> const Way = Clockwise ? ReversedOutline(Outline) : Outline;
        std::vector<FbxVector4> const Corners = FlatOutline(Way);
        std::vector<int> Triangles;
        fbx_polygon_triangulation How;
        ASSERT_EQ(TriangulateFbxPolygon(Corners.data(), Count, Triangles, &How), Count - 2);
        EXPECT_NE(How, FbxPolygonCrossingItself);
        triangle_cover const Cover = MeasureCover(Way, Triangles);
        EXPECT_EQ(Cover.UnusedCorners, 0);
        EXPECT_EQ(ExactBackwards(Way, Triangles), 0);
        EXPECT_NEAR(Cover.AreaRatio, 1.0, 1e-9);
      }
    }
}

// A mesh whose kept triangles face backwards is named with their count,
// whichever split folded least (full clipping's included), in a warning
// that reads the count as the number it is.
TEST(PolygonTriangulation, MeshNamesEveryFoldWithItsCount) {
  struct fold_case {
    char const *Name;
    std::vector<std::vector<outline_point>> Polygons;
    char const *Warning;  // null: no polygon crosses itself
  };
  std::vector<outline_point> const BowTie = {{0, 0}, {2, 1}, {2, 0}, {0, 2}};
  std::vector<fold_case> const Cases = {
      {"bow-tie", {BowTie}, "1 polygons of up to 4 corners cross their own outline and were split into the "
                            "triangles that fold least of ear clipping, a sweep and a fan from the first corner (1 "
                            "triangles face backwards)."},
      {"pentagram", {StarPolygonOutline(5, 2)}, "1 polygons of up to 5 corners cross their own outline and were split "
                                                "into the triangles that fold least of ear clipping, a sweep and a fan "
                                                "from the first corner (1 triangles face backwards)."},
      {"7-point star", {StarPolygonOutline(7, 3)}, "(2 triangles face backwards)."},
      {"figure eight 600", {FigureEightOutline(600)}, "1 polygons of up to 600 corners cross their own outline and "
                                                      "were split into the triangles that fold least of ear clipping, "
                                                      "a sweep and a fan from the first corner (200 triangles face "
                                                      "backwards)."},
      {"figure eight 8000 and a bow-tie", {BowTie, FigureEightOutline(8000)}, "2 polygons of up to 8000 corners "
                                                                                "cross their own outline"},
      {"limacon 16000", {LimaconOutline(16000)}, "1 polygons of up to 16000 corners cross their own outline"},
      {"notch on a corner", {NotchesOnCornersOutline(1, 1)}, nullptr},
      {"notches on corners 12004", {NotchesOnCornersOutline(3000, 1)}, nullptr},
      {"ring of 300 diamonds", {DiamondRingOutline(300)}, nullptr},
      {"ring of 3000 diamonds", {DiamondRingOutline(3000)}, nullptr},
      {"hole touching at the start 12000", {HoleTouchingAtStartOutline(11995)}, nullptr},
      // Halves that cancel: the outline's plane normal is zero.
      {"bow-tie of no area", {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}}, "1 polygons of up to 4 corners cross their own "
                                                                   "outline and were split into the triangles that "
                                                                   "fold least"},
      {"figure eight of no area", {{{1, -1}, {2, -1}, {2, 1}, {1, 1}, {-1, -1}, {-2, -1}, {-2, 1}, {-1, 1}}},
       "1 polygons of up to 8 corners cross their own outline and were split into the triangles that fold least"},
  };
  // Triangles facing against an outline that encloses no area: either
  // way round could be its own, and the one fewer triangles face against
  // counts (for any other outline both give its own way's count).
  auto Against = [](std::vector<outline_point> const &Outline, std::vector<int> const &Split) {
    std::vector<outline_point> Mirrored;
    for (outline_point const &P : Outline) Mirrored.push_back({P.x, -P.y});
    return std::min(ExactBackwards(Outline, Split), ExactBackwards(Mirrored, Split));
  };
  for (fold_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<std::vector<FbxVector4>> Polygons;
    for (std::vector<outline_point> const &Outline : Case.Polygons) Polygons.push_back(FlatOutline(Outline));
    triangulated_mesh const T(Polygons);
    ASSERT_NE(T.Mesh, nullptr);
    // The count the warning must give, from the corners as the file gave
    // them (its text rounds them).
    int Triangles = 0, Backwards = 0, Point = 0;
    for (std::vector<FbxVector4> const &Polygon : Polygons) {
      std::vector<FbxVector4> Read;
      std::vector<outline_point> Outline;
      for (size_t k = 0; k < Polygon.size(); ++k, ++Point) {
        Read.push_back(T.Mesh->GetControlPointAt(Point));
        Outline.push_back({Read.back()[0], Read.back()[1]});
      }
      std::vector<int> Split;
      Triangles += TriangulateFbxPolygon(Read.data(), (int)Read.size(), Split);
      Backwards += Against(Outline, Split);
    }
    EXPECT_EQ(T.Mesh->GetPolygonCount(), Triangles);
    if (!Case.Warning) {
      EXPECT_EQ(Backwards, 0);
      EXPECT_FALSE(T.Log.Contains("cross their own outline")) << T.Log.All();
      continue;
    }
    EXPECT_GT(Backwards, 0);
    EXPECT_TRUE(T.Log.Contains("FBX geometry \"Cap\": ") && T.Log.Contains(Case.Warning)) << T.Log.All();
    EXPECT_TRUE(T.Log.Contains("(" + std::to_string(Backwards) + " triangles face backwards).")) << T.Log.All();
  }
}

// The notch's tip and the corner it lies on as one control point used
// twice: the mesh is tiled and says nothing.
TEST(PolygonTriangulation, OutlineUsingAControlPointTwiceIsTiledWithoutWarning) {
  std::vector<double> const Vertices = {0, 0, 0, 2, 0, 0, 4, 0, 0, 4, 2, 0, 2.5, 2, 0, 1.5, 2, 0, 0, 2, 0};
  std::vector<double> const Corners = {0, 1, 2, 3, 4, 1, 5, -7};
  triangulated_mesh const T(Vertices, Corners);
  ASSERT_NE(T.Mesh, nullptr);
  ASSERT_EQ(T.Mesh->GetPolygonCount(), 6);
  double Area = 0;
  int Backwards = 0;
  for (int t = 0; t < 6; ++t) {
    FbxVector4 const a = T.Mesh->GetControlPointAt(T.Mesh->GetPolygonVertex(t, 0)),
                     b = T.Mesh->GetControlPointAt(T.Mesh->GetPolygonVertex(t, 1)),
                     c = T.Mesh->GetControlPointAt(T.Mesh->GetPolygonVertex(t, 2));
    double const Twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    Backwards += Twice < 0;
    Area += std::fabs(Twice) / 2;
  }
  EXPECT_EQ(Backwards, 0);
  EXPECT_EQ(Area, 7.0);
  EXPECT_EQ(T.Log.CountOfType(WarningLog), 0) << T.Log.All();
}

}  // namespace
