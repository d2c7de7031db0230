// Fuzzes the splitting of polygons too large for full ear clipping: the
// input's corners (pairs of 16-bit coordinates, a third byte lifting them
// out of the plane) are walked round again and again, each round a little
// smaller, until the outline has more corners than full clipping takes, so
// every input reaches the fan or the sweep (and for crossing outlines the
// choice of the split that folds least) with its own mixture of turns,
// crossings, repeats and lines. With bit 6 of the first byte set the rounds
// do not shrink: the outline comes back to the same positions again and
// again, as outlines that touch themselves do, and its sides are paired
// anew there. There must be Count - 2 triangles, every
// corner of them one of the polygon's and every corner of the polygon in
// one of them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fbx_geometry_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  size_t const Base = Size / 5;
  if (Base < 3) return 0;
  int const Count = 12000 + (int)(Data[0] % 64) * 100;
  std::vector<FbxVector4> Points((size_t)Count);
  for (int k = 0; k < Count; ++k) {
    uint8_t const *Corner = Data + 5 * ((size_t)k % Base);
    double const Round = Data[0] & 0x40 ? 1.0 : 1.0 - 0.5 * k / Count;
    double const x = (int16_t)(Corner[0] | Corner[1] << 8), y = (int16_t)(Corner[2] | Corner[3] << 8);
    Points[(size_t)k] = FbxVector4(x * Round, y * Round, Corner[4] * 0.01);
  }
  std::vector<int> Triangles;
  fbx_polygon_triangulation How;
  int const Made = TriangulateFbxPolygon(Points.data(), Count, Triangles, &How);
  if (Made != Count - 2 || Triangles.size() != 3 * (size_t)Made) std::abort();
  std::vector<char> Used((size_t)Count, 0);
  for (int Corner : Triangles) {
    if (Corner < 0 || Corner >= Count) std::abort();
    Used[(size_t)Corner] = 1;
  }
  for (char u : Used)
    if (!u) std::abort();
  return 0;
}
