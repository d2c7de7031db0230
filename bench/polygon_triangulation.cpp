// Time to split one huge polygon into triangles, by corner count, for two
// outlines: a circle (convex: a fan) and a star of alternating radii 1 and
// 0.9 (concave: quick ear clipping), both in a tilted plane. Also a
// polygon just small enough for full ear clipping, for the step between
// the two ways. Goals: 250k corners at most 8x the time of 50k; 10^6 under
// a minute. Each time is the best of a few runs in one process.
// Run: bench_polygon_triangulation [largest corner count]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fbx_geometry_converter.h"

namespace {
typedef std::chrono::steady_clock bench_clock;

std::vector<FbxVector4> Outline(int Count, double InnerRadius) {
  std::vector<FbxVector4> Points((size_t)Count);
  for (int k = 0; k < Count; ++k) {
    double const Angle = 6.283185307179586 * k / Count, Radius = k % 2 ? InnerRadius : 1.0;
    double const x = Radius * std::cos(Angle), y = Radius * std::sin(Angle);
    // Tilted out of every axis plane, so the projection does real work.
    Points[(size_t)k] = FbxVector4(x, 0.6 * y, 0.8 * y + 0.3 * x);
  }
  return Points;
}

char const *WayName(fbx_polygon_triangulation How) {
  return How == FbxPolygonMadeFan ? "fan" : How == FbxPolygonSwept ? "sweep" : How == FbxPolygonCrossingItself ? "crossing" : "full ears";
}

void Measure(char const *Shape, double InnerRadius, int Count) {
  std::vector<FbxVector4> const Points = Outline(Count, InnerRadius);
  double Best = 1e300;
  fbx_polygon_triangulation How = FbxPolygonClippedInFull;
  int Triangles = 0;
  for (int Run = 0; Run < (Count > 300000 ? 1 : 3); ++Run) {
    std::vector<int> Out;
    bench_clock::time_point const Start = bench_clock::now();
    Triangles = TriangulateFbxPolygon(Points.data(), Count, Out, &How);
    Best = std::min(Best, std::chrono::duration<double>(bench_clock::now() - Start).count());
  }
  std::printf("%-7s %9d corners %9d triangles  %-10s %9.3f s\n", Shape, Count, Triangles, WayName(How), Best);
}
}  // namespace

int main(int argc, char **argv) {
  int const Largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
  for (double Inner : {1.0, 0.9}) {
    char const *Shape = Inner == 1.0 ? "circle" : "star";
    Measure(Shape, Inner, 8000);
    for (int Count : {50000, 100000, 250000, 1000000})
      if (Count <= Largest) Measure(Shape, Inner, Count);
  }
  return 0;
}
