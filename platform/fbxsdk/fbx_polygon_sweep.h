#ifndef FBX_POLYGON_SWEEP_H
#define FBX_POLYGON_SWEEP_H
// Triangulation of polygons of any size in their own plane: a sweep splits
// the outline into pieces that are monotone along the sweep, and each
// piece is split along one walk down its two sides. n log n in the
// corners, whatever the outline's shape. Internal to the FBX layer.
#include <cstddef>
#include <vector>

// A corner in the polygon's plane.
struct fbx_plane_point {
  double x, y;
};

// Positive when a, b, c turn counter-clockwise, negative when clockwise,
// zero when they lie on one line. The sign is exact for every finite
// input (short of overflow); the magnitude is only near twice the area.
double FbxPlaneOrientation(fbx_plane_point a, fbx_plane_point b, fbx_plane_point c);

// Splits the counter-clockwise outline P[0..Count-1] into Count - 2
// triangles (corner numbers, 3 per triangle, each counter-clockwise or
// flat) appended to Out. Corners repeating the one before them (also the
// last repeating the first) become flat triangles. Every outline whose
// sides do not cross is split into triangles that tile it exactly, also
// where it touches itself: a corner on another side, two corners at one
// position (shapes touching at a corner, a hole meeting the outline at one
// corner or more, petals meeting at one point, spikes and cracks of no
// width), whatever corner it starts at. An outline that crosses itself may
// give triangles that face backwards, or none at all: false, with Out as
// it was, when the sweep finds the outline inconsistent, a coordinate is
// not finite, or fewer than three distinct corners remain.
bool SweepFbxPolygon(fbx_plane_point const *P, int Count, std::vector<int> &Out);

// The triangles of Triangles[Begin..] (3 corner numbers of P each) that
// turn clockwise: those that face against a counter-clockwise outline.
int CountFbxBackwardTriangles(fbx_plane_point const *P, std::vector<int> const &Triangles, size_t Begin);

#endif
