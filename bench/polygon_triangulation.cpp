// Time to split one huge polygon into triangles, by corner count, and how
// well the triangles cover it: a circle (convex: a fan), a star (0.9 inner
// radius), a comb turned by 1.57 rad, a notched L-shape, a spiral band and
// a random simple polygon (a random tree of corridors, corners jittered),
// each in a tilted plane, and a rectangle whose notches' tips touch its
// bottom corners (in its own plane, exactly), at about 50k, 250k and 10^6
// corners. Goals:
// every one tiled (no triangle backwards, areas adding up to the
// outline's), 10^6 corners in a few seconds, 250k at most 6x the time of
// 50k (the ratio is printed per shape). Each time is the best of a few runs
// in one process (one run at 10^6); the process's peak memory is printed
// last (the largest polygon's, outline and check included).
// With "cases", prints instead how outlines that touch or cross themselves
// are split (exact coordinates in the plane z = 0): corners, triangles,
// backwards triangles (beyond rounding), the sum of the triangles'
// absolute areas over the outline's area, and the mesh warning they fall
// under, with the count of backwards triangles it gives (slivers too).
// Among them rings of diamonds touching at corners and holes touching the
// outline at its start corner, which once folded.
// Run: bench_polygon_triangulation [largest corner count] [shape]
//      bench_polygon_triangulation cases
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

#include "fbx_geometry_converter.h"
#include "polygon_outlines.h"

namespace {
typedef std::chrono::steady_clock bench_clock;

char const *WayName(fbx_polygon_triangulation How) {
  return How == FbxPolygonMadeFan            ? "fan"
         : How == FbxPolygonSwept            ? "sweep"
         : How == FbxPolygonCrossingItself   ? "crossing"
                                             : "full ears";
}

// An outline of about Corners corners of the named shape.
std::vector<outline_point> MakeOutline(char const *Shape, int Corners) {
  if (!std::strcmp(Shape, "circle")) return StarOutline(Corners, 1.0);
  if (!std::strcmp(Shape, "star")) return StarOutline(Corners, 0.9);
  if (!std::strcmp(Shape, "comb")) return CombOutline(Corners / 4, 10, 1.57);
  if (!std::strcmp(Shape, "notched-L")) return NotchedLOutline(Corners / 4, 4);
  if (!std::strcmp(Shape, "spiral")) return SpiralOutline(Corners, Corners / 400.0);
  if (!std::strcmp(Shape, "notches")) return NotchesOnCornersOutline(Corners / 4, 1);
  // About 1.79 corners per cell of the corridor tree.
  return MazeOutline((int)std::lround(std::sqrt(Corners / 1.79)), 0.2, 7);
}

// The best time of the runs, in seconds.
double Measure(char const *Shape, int Corners) {
  std::vector<outline_point> const Outline = MakeOutline(Shape, Corners);
  // Tilting would round the notches' tips off the corners they touch.
  std::vector<FbxVector4> const Points = std::strcmp(Shape, "notches") ? TiltedOutline(Outline) : FlatOutline(Outline);
  int const Count = (int)Points.size();
  double Best = 1e300;
  fbx_polygon_triangulation How = FbxPolygonClippedInFull;
  std::vector<int> Out;
  for (int Run = 0; Run < (Count > 300000 ? 1 : 3); ++Run) {
    Out.clear();
    bench_clock::time_point const Start = bench_clock::now();
    TriangulateFbxPolygon(Points.data(), Count, Out, &How);
    Best = std::min(Best, std::chrono::duration<double>(bench_clock::now() - Start).count());
  }
  triangle_cover const Cover = MeasureCover(Outline, Out);
  std::printf("%-9s %8d corners %8d triangles %2d unused %7d backwards  areas/outline %-13.10g %-9s %8.3f s\n",
              Shape, Count, Cover.Triangles, Cover.UnusedCorners, Cover.Backwards, Cover.AreaRatio, WayName(How),
              Best);
  std::fflush(stdout);
  return Best;
}

struct named_outline {
  char const *Name;
  std::vector<outline_point> Outline;
};

std::vector<named_outline> TouchingAndCrossingCases() {
  std::vector<outline_point> const BowTie = {{0, 0}, {2, 1}, {2, 0}, {0, 2}};
  return {
      {"notch on a corner", NotchesOnCornersOutline(1, 1)},
      {"notch on a corner, clockwise", ReversedOutline(NotchesOnCornersOutline(1, 1))},
      {"notches on corners", NotchesOnCornersOutline(4, 1)},
      {"notches on corners", NotchesOnCornersOutline(224, 1)},
      {"notches on corners", NotchesOnCornersOutline(499, 1)},
      {"notches on corners, clockwise", ReversedOutline(NotchesOnCornersOutline(499, 1))},
      {"notches on corners", NotchesOnCornersOutline(3000, 1)},
      {"notches on corners x 1e6", NotchesOnCornersOutline(3000, 1e6)},
      {"notches on corners x 1e-4", NotchesOnCornersOutline(3000, 1e-4)},
      {"notches on corners, clockwise", ReversedOutline(NotchesOnCornersOutline(3000, 1))},
      {"notches on corners", NotchesOnCornersOutline(25000, 1)},
      {"squares touching at corners", TouchingSquaresOutline(100)},
      {"squares touching at corners", TouchingSquaresOutline(4000)},
      {"notch inside a side", NotchesOnSideOutline(1, 1)},
      {"notches inside a side", NotchesOnSideOutline(3000, 1)},
      {"keyhole on the grid", GridKeyholeOutline()},
      {"bow-tie", BowTie},
      {"pentagram", StarPolygonOutline(5, 2)},
      {"7-point star", StarPolygonOutline(7, 2)},
      {"7-point star {7/3}", StarPolygonOutline(7, 3)},
      {"figure eight", FigureEightOutline(600)},
      {"figure eight", FigureEightOutline(3000)},
      {"figure eight", FigureEightOutline(8000)},
      {"ring of diamonds", DiamondRingOutline(300)},
      {"ring of diamonds", DiamondRingOutline(3000)},
      {"ring of diamonds, clockwise", ReversedOutline(DiamondRingOutline(3000))},
      {"ring of diamonds", DiamondRingOutline(25000)},
      {"hole touching at the start", HoleTouchingAtStartOutline(895)},
      {"hole touching at the start", HoleTouchingAtStartOutline(11995)},
      {"hole touching at the start", HoleTouchingAtStartOutline(99995)},
      {"flower", FlowerOutline(700)},
      {"bow-tie of no area", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
      {"figure eight of no area", {{1, -1}, {2, -1}, {2, 1}, {1, 1}, {-1, -1}, {-2, -1}, {-2, 1}, {-1, 1}}},
  };
}

// The triangles facing against the outline; of one that encloses no area
// (either way round could be its own), against the way fewer face against.
int CountFolds(std::vector<outline_point> const &Outline, std::vector<int> const &Triangles) {
  std::vector<outline_point> Mirrored;
  for (outline_point const &P : Outline) Mirrored.push_back({P.x, -P.y});
  return std::min(ExactBackwards(Outline, Triangles), ExactBackwards(Mirrored, Triangles));
}

void PrintCases() {
  std::printf("%-32s %7s %9s %9s %14s  %s\n", "case", "corners", "triangles", "backward", "areas/outline",
              "warning");
  for (named_outline const &Case : TouchingAndCrossingCases()) {
    std::vector<FbxVector4> const Points = FlatOutline(Case.Outline);
    std::vector<int> Out;
    fbx_polygon_triangulation How = FbxPolygonClippedInFull;
    TriangulateFbxPolygon(Points.data(), (int)Points.size(), Out, &How);
    triangle_cover const Cover = MeasureCover(Case.Outline, Out);
    char Warning[64];
    if (How == FbxPolygonCrossingItself)
      std::snprintf(Warning, sizeof Warning, "crossing, %d backward", CountFolds(Case.Outline, Out));
    else std::snprintf(Warning, sizeof Warning, "%s", How == FbxPolygonClippedInFull ? "none" : WayName(How));
    std::printf("%-32s %7zu %9d %9d %14.6g  %s\n", Case.Name, Case.Outline.size(), Cover.Triangles, Cover.Backwards,
                Cover.AreaRatio, Warning);
    std::fflush(stdout);
  }
}
}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && !std::strcmp(argv[1], "cases")) {
    PrintCases();
    return 0;
  }
  int const Largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
  char const *Only = argc > 2 ? argv[2] : nullptr;
  for (char const *Shape : {"circle", "star", "comb", "notched-L", "spiral", "random", "notches"}) {
    if (Only && std::strcmp(Only, Shape)) continue;
    double Times[3] = {0, 0, 0};
    int const Sizes[3] = {50000, 250000, 1000000};
    for (int k = 0; k < 3; ++k)
      if (Sizes[k] <= Largest) Times[k] = Measure(Shape, Sizes[k]);
    if (Times[0] > 0 && Times[1] > 0) std::printf("%-9s 250k / 50k time: %.2f\n", Shape, Times[1] / Times[0]);
  }
  rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("peak memory: %.0f MB\n", Usage.ru_maxrss / 1024.0);
  return 0;
}
