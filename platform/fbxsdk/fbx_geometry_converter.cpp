// Triangulation of polygon meshes: ear clipping of each polygon in its own
// plane (a sweep for polygons too large for it), and the remapping of every
// layer element onto the triangles.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "fbx_geometry_converter.h"
#include "fbx_polygon_sweep.h"
#include "fbx_scene.h"
#include "torvex_log.h"
#include "torvex_reproducible_math.h"
#include "torvex_side_by_side.h"

namespace {
typedef fbx_plane_point point2;

double Cross(point2 a, point2 b, point2 c) { return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x); }

bool InsideTriangle(point2 p, point2 a, point2 b, point2 c) {
  double d1 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  double d2 = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
  double d3 = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
  return d1 >= 0 && d2 >= 0 && d3 >= 0;
}

double Length3(double const *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// (b - a) x (c - a).
void CornerNormal(FbxVector4 const &a, FbxVector4 const &b, FbxVector4 const &c, double *n) {
  double const u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}

// The normal of the plane the corners span, for an outline whose Newell
// normal is zero (a bow-tie whose halves cancel): that of the first
// corner, the corner farthest from it and the corner farthest from their
// line. False when they span none (all on a line or a point).
bool FindSpanningNormal(FbxVector4 const *Points, int Count, double *n) {
  FbxVector4 const &a = Points[0];
  int Far = 0;
  double Farthest = 0;
  for (int i = 1; i < Count; ++i) {
    double const d[3] = {Points[i][0] - a[0], Points[i][1] - a[1], Points[i][2] - a[2]}, Distance = Length3(d);
    if (Distance > Farthest) Farthest = Distance, Far = i;
  }
  double Largest = 0;
  for (int i = 1; i < Count; ++i) {
    double Normal[3];
    CornerNormal(a, Points[Far], Points[i], Normal);
    double const Length = Length3(Normal);
    if (Length > Largest) Largest = Length, n[0] = Normal[0], n[1] = Normal[1], n[2] = Normal[2];
  }
  return Largest > 1e-300;
}

// Mirrors an outline that encloses no area when its fan from the last
// corner (what full clipping gives when no corner turns) has more
// triangles turning clockwise than counter-clockwise: the way most of them
// face is taken as the outline's.
void OrientByLastCornerFan(std::vector<point2> &P, int Count) {
  int Balance = 0;
  for (int i = 0; i + 2 < Count; ++i) {
    double const Turn = FbxPlaneOrientation(P[(size_t)Count - 1], P[(size_t)i], P[(size_t)i + 1]);
    Balance += (Turn > 0) - (Turn < 0);
  }
  if (Balance < 0)
    for (point2 &Q : P) Q.y = -Q.y;
}

// The polygon's corners in its plane, oriented so that it winds
// counter-clockwise; *EnclosesArea false for an outline whose halves
// cancel (zero Newell normal), oriented as OrientByLastCornerFan says.
// False when the polygon has no plane (all corners on a line or a point).
bool ProjectToPlane(FbxVector4 const *Points, int Count, std::vector<point2> &Out, bool *EnclosesArea) {
  // Newell's normal: robust for non-planar and concave polygons.
  double n[3] = {0, 0, 0};
  for (int i = 0; i < Count; ++i) {
    FbxVector4 const &a = Points[i], &b = Points[(i + 1) % Count];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  double Length = Length3(n);
  *EnclosesArea = Length > 1e-300;
  if (!*EnclosesArea) {
    if (!FindSpanningNormal(Points, Count, n)) return false;
    Length = Length3(n);
  }
  for (double &v : n) v /= Length;
  // u: any unit vector in the plane; v = n x u. (u, v, n) is right-handed,
  // so the polygon winds counter-clockwise in (u, v).
  double u[3] = {0, 0, 0};
  int Smallest = std::fabs(n[0]) <= std::fabs(n[1]) && std::fabs(n[0]) <= std::fabs(n[2]) ? 0
                 : std::fabs(n[1]) <= std::fabs(n[2])                                      ? 1
                                                                                           : 2;
  double Axis[3] = {0, 0, 0};
  Axis[Smallest] = 1;
  u[0] = Axis[1] * n[2] - Axis[2] * n[1];
  u[1] = Axis[2] * n[0] - Axis[0] * n[2];
  u[2] = Axis[0] * n[1] - Axis[1] * n[0];
  double ULength = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double &x : u) x /= ULength;
  double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  Out.resize((size_t)Count);
  for (int i = 0; i < Count; ++i) {
    FbxVector4 const &p = Points[i];
    Out[(size_t)i] = {p[0] * u[0] + p[1] * u[1] + p[2] * u[2], p[0] * v[0] + p[1] * v[1] + p[2] * v[2]};
  }
  if (!*EnclosesArea) OrientByLastCornerFan(Out, Count);
  return true;
}

bool SamePlace(point2 a, point2 b) { return a.x == b.x && a.y == b.y; }

// Whether direction D from corner X lies strictly inside the angle of a
// counter-clockwise triangle X, Y, Z at X.
bool InsideAngle(point2 X, point2 Y, point2 Z, point2 D) {
  return FbxPlaneOrientation(X, Y, D) > 0 && FbxPlaneOrientation(X, Z, D) < 0;
}

// Whether a side of the ring's corner Ring[k], which lies where a corner
// of the triangle a, b, c lies, runs into the triangle's angle there: the
// outline touches itself at that corner (a notch's tip on another corner)
// and the triangle would cover what lies outside beyond that side.
bool SideEntersAtSharedCorner(std::vector<point2> const &P, std::vector<int> const &Ring, size_t k, point2 a,
                              point2 b, point2 c) {
  size_t const n = Ring.size();
  point2 const Q = P[(size_t)Ring[k]];
  point2 const Sides[2] = {P[(size_t)Ring[(k + n - 1) % n]], P[(size_t)Ring[(k + 1) % n]]};
  for (point2 const &D : Sides)
    if ((SamePlace(Q, a) && InsideAngle(a, b, c, D)) || (SamePlace(Q, b) && InsideAngle(b, c, a, D)) ||
        (SamePlace(Q, c) && InsideAngle(c, a, b, D)))
      return true;
  return false;
}

// Whether the corner at Ring[At] is an ear: it turns left and no other
// corner of the ring lies in its triangle. Corners repeating a triangle
// corner's position do not block it, unless Touching and one of their
// sides enters it. Adds the corners it tested to Tested.
bool IsEar(std::vector<point2> const &P, std::vector<int> const &Ring, size_t At, bool Touching,
           torvex_int64 &Tested) {
  size_t n = Ring.size();
  int a = Ring[(At + n - 1) % n], b = Ring[At], c = Ring[(At + 1) % n];
  if (Cross(P[(size_t)a], P[(size_t)b], P[(size_t)c]) <= 0) return false;
  Tested += (torvex_int64)n;
  for (size_t k = 0; k < n; ++k) {
    int q = Ring[k];
    if (q == a || q == b || q == c) continue;
    point2 const &Q = P[(size_t)q];
    if (SamePlace(Q, P[(size_t)a]) || SamePlace(Q, P[(size_t)b]) || SamePlace(Q, P[(size_t)c])) {
      if (Touching && SideEntersAtSharedCorner(P, Ring, k, P[(size_t)a], P[(size_t)b], P[(size_t)c])) return false;
      continue;
    }
    if (InsideTriangle(Q, P[(size_t)a], P[(size_t)b], P[(size_t)c])) return false;
  }
  return true;
}

// Whether cutting off the corner at Ring[At] gives a flat triangle that
// leaves the ring's shape as it was: two of the three corners at one
// position (a repeated corner, or the tip of a spike of no width).
bool IsFlatCut(std::vector<point2> const &P, std::vector<int> const &Ring, size_t At) {
  size_t const n = Ring.size();
  point2 const &a = P[(size_t)Ring[(At + n - 1) % n]], &b = P[(size_t)Ring[At]], &c = P[(size_t)Ring[(At + 1) % n]];
  return SamePlace(a, c) || SamePlace(a, b) || SamePlace(b, c);
}

// The full ear clipping tests every corner against every ear it tries: at
// least n^2 / 2 tests for n corners, and far more for outlines whose ears
// are few. A polygon that needs more tests than this goes to the fan or
// the sweep instead (a few tenths of a second of full clipping at most;
// every polygon of real files stays far below it).
constexpr torvex_int64 FullClippingTests = (torvex_int64)1 << 26;

// Polygons of more corners cannot be clipped in full within the tests.
bool TooLargeForFullClipping(int Count) { return (torvex_int64)Count * Count / 2 > FullClippingTests; }

// Triangles (Count - 1, i, i + 1) and finally (Count - 3, Count - 2,
// Count - 1): what the full clipping gives when it clips the ring's first
// corner every time, as it does for a convex polygon and for one without
// a plane.
void AppendLastCornerFan(int Count, std::vector<int> &Out) {
  for (int i = 0; i + 3 < Count; ++i) Out.insert(Out.end(), {Count - 1, i, i + 1});
  Out.insert(Out.end(), {Count - 3, Count - 2, Count - 1});
}

// Ear clipping in full: the first ear of the ring, again and again. False,
// with Out as it was, when it would need more than FullClippingTests.
// Touching is for an outline that comes back to a position it has been at
// (a notch's tip on another corner), which the plain ear test folds: there
// a side entering an ear from its corner's position blocks it, and flat
// cuts go before any ear, since such an outline leaves spikes of no width
// as its lobes are cut off, spikes an ear's triangle may span.
bool ClipEarsInFull(std::vector<point2> const &P, int Count, bool Touching, std::vector<int> &Ring,
                    std::vector<int> &Out) {
  size_t const Start = Out.size();
  Ring.resize((size_t)Count);
  for (int i = 0; i < Count; ++i) Ring[(size_t)i] = i;
  torvex_int64 Tested = 0;
  while (Ring.size() > 3) {
    // The first ear; when none is found (self-crossing outline), the most
    // convex corner, so every polygon still gives Count - 2 triangles.
    size_t Clip = 0;
    double Best = -INFINITY;
    bool Flat = false;
    for (size_t i = 0; Touching && i < Ring.size() && !Flat; ++i)
      if ((Flat = IsFlatCut(P, Ring, i))) Clip = i;
    for (size_t i = 0; i < Ring.size() && !Flat; ++i) {
      if (IsEar(P, Ring, i, Touching, Tested)) {
        Clip = i;
        break;
      }
      size_t n = Ring.size();
      double Turn = Cross(P[(size_t)Ring[(i + n - 1) % n]], P[(size_t)Ring[i]], P[(size_t)Ring[(i + 1) % n]]);
      if (Turn > Best) {
        Best = Turn;
        Clip = i;
      }
    }
    if (Tested > FullClippingTests) {
      Out.resize(Start);
      return false;
    }
    size_t n = Ring.size();
    Out.push_back(Ring[(Clip + n - 1) % n]);
    Out.push_back(Ring[Clip]);
    Out.push_back(Ring[(Clip + 1) % n]);
    Ring.erase(Ring.begin() + (std::ptrdiff_t)Clip);
  }
  Out.insert(Out.end(), Ring.begin(), Ring.end());
  return true;
}

// Whether two corners of the outline lie at one position.
bool RepeatsAPosition(std::vector<point2> const &P, int Count, std::vector<int> &Order) {
  Order.resize((size_t)Count);
  for (int i = 0; i < Count; ++i) Order[(size_t)i] = i;
  auto Before = [&P](int a, int b) {
    return P[(size_t)a].x != P[(size_t)b].x ? P[(size_t)a].x < P[(size_t)b].x : P[(size_t)a].y < P[(size_t)b].y;
  };
  std::sort(Order.begin(), Order.end(), Before);
  for (int i = 0; i + 1 < Count; ++i)
    if (SamePlace(P[(size_t)Order[(size_t)i]], P[(size_t)Order[(size_t)i + 1]])) return true;
  return false;
}

// Whether the outline turns left at every corner and goes round once: a
// strictly convex polygon, whose fan from any corner is a triangulation.
bool IsConvexOutline(std::vector<point2> const &P, int Count) {
  double const Pi = 3.14159265358979323846;
  double Turning = 0;
  for (int i = 0; i < Count; ++i) {
    point2 const &a = P[(size_t)((i + Count - 1) % Count)], &b = P[(size_t)i], &c = P[(size_t)((i + 1) % Count)];
    if (!(Cross(a, b, c) > 0)) return false;
    // The same angles in every build: the sum decides between the fan and
    // the sweep.
    double const In = ArcTangent2(b.y - a.y, b.x - a.x), OutAngle = ArcTangent2(c.y - b.y, c.x - b.x);
    double Turn = OutAngle - In;
    if (Turn <= -Pi) Turn += 2 * Pi;
    if (Turn > Pi) Turn -= 2 * Pi;
    Turning += Turn;
  }
  // Once round is 2 pi; twice round (a star drawn in one stroke) 4 pi.
  return Turning < 3 * Pi;
}

// The triangles of Triangles[Begin..] that turn counter-clockwise.
int CountForwardTriangles(std::vector<point2> const &P, std::vector<int> const &Triangles, size_t Begin) {
  int Forward = 0;
  for (size_t t = Begin; t + 2 < Triangles.size(); t += 3)
    Forward +=
        FbxPlaneOrientation(P[(size_t)Triangles[t]], P[(size_t)Triangles[t + 1]], P[(size_t)Triangles[t + 2]]) > 0;
  return Forward;
}

// Working arrays of the triangulation, kept from one polygon to the next so
// a mesh of many small polygons is not one allocation per polygon.
struct polygon_scratch {
  std::vector<point2> P;
  std::vector<int> Ring;
  std::vector<int> Swept;
};

// Triangles (0, i, i + 1): the split of last resort for an outline that
// crosses itself, good for any order of the corners.
void AppendFirstCornerFan(int Count, std::vector<int> &Out) {
  for (int i = 1; i + 1 < Count; ++i) Out.insert(Out.end(), {0, i, i + 1});
}

// Out[Start..] (Folds triangles facing backwards) gives way to Other, a
// split of the same outline, when Other folds less.
void KeepFewerFolds(std::vector<point2> const &P, std::vector<int> &Out, size_t Start, std::vector<int> const &Other,
                    int *Folds) {
  int const OtherFolds = CountFbxBackwardTriangles(P.data(), Other, 0);
  if (OtherFolds >= *Folds) return;
  Out.resize(Start);
  Out.insert(Out.end(), Other.begin(), Other.end());
  *Folds = OtherFolds;
}

// Out[Start..] holds a split of an outline that crosses itself (Folds
// triangles facing backwards); the sweep's and the fan from the first
// corner take its place when they face backwards less. *Folds becomes the
// count of what stays.
void TakeFewestFolds(std::vector<point2> const &P, int Count, std::vector<int> &Out, size_t Start,
                     polygon_scratch &Scratch, bool Swept, int *Folds) {
  std::vector<int> &Other = Scratch.Swept;
  Other.clear();
  if (!Swept && SweepFbxPolygon(P.data(), Count, Other)) KeepFewerFolds(P, Out, Start, Other, Folds);
  if (*Folds == 0) return;
  Other.clear();
  AppendFirstCornerFan(Count, Other);
  KeepFewerFolds(P, Out, Start, Other, Folds);
}

// Count >= 4 corners with a plane. Full ear clipping where it takes few
// enough tests; beyond that a convex outline as the fan full clipping
// would give and any other by the sweep. Full clipping and the sweep tile
// every outline whose sides do not cross; one that crosses itself keeps
// the split that folds least of these and the first corner's fan.
void TriangulatePlanePolygon(std::vector<point2> const &P, int Count, std::vector<int> &Out,
                             polygon_scratch &Scratch, fbx_polygon_triangulation *How, int *Folds) {
  size_t const Start = Out.size();
  *Folds = 0;
  if (!TooLargeForFullClipping(Count) && ClipEarsInFull(P, Count, false, Scratch.Ring, Out)) {
    *How = FbxPolygonClippedInFull;
    *Folds = CountFbxBackwardTriangles(P.data(), Out, Start);
    if (*Folds == 0) return;
    // An outline that touches itself is clipped again, minding where it
    // touches (every split that does not fold stays as it was). When that
    // takes more tests than full clipping may, the outline is too large
    // for it, and the sweep's split stays when it folds nowhere.
    std::vector<int> &Again = Scratch.Swept;
    Again.clear();
    if (RepeatsAPosition(P, Count, Scratch.Ring)) {
      if (ClipEarsInFull(P, Count, true, Scratch.Ring, Again)) KeepFewerFolds(P, Out, Start, Again, Folds);
      else if (SweepFbxPolygon(P.data(), Count, Again) && CountFbxBackwardTriangles(P.data(), Again, 0) == 0) {
        *How = FbxPolygonSwept;
        KeepFewerFolds(P, Out, Start, Again, Folds);
        return;
      }
    }
    if (*Folds == 0) return;
    // Full clipping tiles every outline that does not cross itself; this
    // one does, and is named whichever split stays.
    *How = FbxPolygonCrossingItself;
    TakeFewestFolds(P, Count, Out, Start, Scratch, false, Folds);
    return;
  }
  if (IsConvexOutline(P, Count)) {
    // The triangles the full clipping would give, in linear time.
    *How = FbxPolygonMadeFan;
    AppendLastCornerFan(Count, Out);
    return;
  }
  *How = FbxPolygonSwept;
  if (!SweepFbxPolygon(P.data(), Count, Out)) {
    // The outline crosses itself so that the sweep cannot go through.
    *How = FbxPolygonCrossingItself;
    AppendFirstCornerFan(Count, Out);
    *Folds = CountFbxBackwardTriangles(P.data(), Out, Start);
    return;
  }
  *Folds = CountFbxBackwardTriangles(P.data(), Out, Start);
  if (*Folds == 0) return;
  *How = FbxPolygonCrossingItself;
  TakeFewestFolds(P, Count, Out, Start, Scratch, true, Folds);
}

int TriangulatePolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out, polygon_scratch &Scratch,
                       fbx_polygon_triangulation *How, int *Folds) {
  *How = FbxPolygonClippedInFull;
  *Folds = 0;
  if (Count < 3) return 0;
  if (Count == 3) {
    // A triangle is its own only ear.
    Out.insert(Out.end(), {0, 1, 2});
    return 1;
  }
  std::vector<point2> &P = Scratch.P;
  bool EnclosesArea;
  if (!ProjectToPlane(Points, Count, P, &EnclosesArea)) {
    // No corner turns: the full clipping takes the first corner each time.
    AppendLastCornerFan(Count, Out);
    return Count - 2;
  }
  size_t const Start = Out.size();
  TriangulatePlanePolygon(P, Count, Out, Scratch, How, Folds);
  if (!EnclosesArea && *Folds > 0) {
    // Neither way round is the outline's own: its folds are the triangles
    // facing against the others.
    *Folds = std::min(*Folds, CountForwardTriangles(P, Out, Start));
  }
  return Count - 2;
}
}  // namespace

int TriangulateFbxPolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out, fbx_polygon_triangulation *How) {
  polygon_scratch Scratch;
  fbx_polygon_triangulation Ignored;
  int Folds;
  return TriangulatePolygon(Points, Count, Out, Scratch, How ? How : &Ignored, &Folds);
}

namespace {
// Where each new corner and triangle came from.
struct triangle_sources {
  fbx_fill_later_array<int> Corner;   // per new corner: the old corner (index into the old corner list)
  fbx_fill_later_array<int> Polygon;  // per new triangle: the old polygon
};

// Large meshes are split into ranges that run side by side; every entry
// is written at a place fixed before the ranges start, so the mesh is the
// same for any number of threads.
enum : torvex_int32 { SideBySideLeast = 16384, MaxTriangulationThreads = 8 };

torvex_int32 TriangulationThreads() { return GetSideBySideThreadCount(MaxTriangulationThreads); }

template <class fill>
void FillSideBySide(size_t Count, fill &&Fill) {
  RunRangesSideBySide((torvex_int64)Count, SideBySideLeast, TriangulationThreads(),
                      [&](torvex_int64 Begin, torvex_int64 End) { Fill((size_t)Begin, (size_t)End); });
}

// Every entry of Source looked up: Out[i] = Lookup(Source[i]).
template <class array, class lookup>
void Gather(fbx_fill_later_array<int> const &Source, array &Out, lookup &&Lookup) {
  Out.resize(Source.size());
  FillSideBySide(Source.size(), [&](size_t Begin, size_t End) {
    for (size_t i = Begin; i < End; ++i) Out[i] = Lookup(Source[i]);
  });
}

// The array itself when the old mesh is given up (Take), else a copy.
template <class array>
void TakeOrCopy(array &From, array &To, bool Take) {
  if (Take) To = std::move(From);
  else To = From;
}

// Copies one element onto the triangles. By-polygon-vertex and by-polygon
// entries follow their source; an entry the source lacks becomes -1 (the
// element then refers through its index array). Arrays the triangles read
// in another order are built anew, not copied first; arrays they read as
// they are move over when the old mesh is given up (Take).
template <class T>
void RemapElement(FbxLayerElementTemplate<T> &Old, FbxLayerElementTemplate<T> &New, triangle_sources const &From,
                  bool IndexOnly, bool Take) {
  New.SetName(Old.GetName());
  New.SetMappingMode(Old.GetMappingMode());
  New.SetReferenceMode(Old.GetReferenceMode());
  if (Old.GetMappingMode() == FbxLayerElement::eByEdge) {
    // Edges do not survive triangulation.
    New.SetMappingMode(FbxLayerElement::eNone);
    New.Clear();
    return;
  }
  fbx_fill_later_array<int> const *Source = Old.GetMappingMode() == FbxLayerElement::eByPolygonVertex ? &From.Corner
                                   : Old.GetMappingMode() == FbxLayerElement::eByPolygon      ? &From.Polygon
                                                                                              : nullptr;
  auto &OldDirect = Old.GetDirectArray().Items();
  if (!Source) {
    TakeOrCopy(OldDirect, New.GetDirectArray().Items(), Take);
    TakeOrCopy(Old.GetIndexArray().Items(), New.GetIndexArray().Items(), Take);
    return;
  }
  auto &Index = New.GetIndexArray().Items();
  Index.clear();
  if (IndexOnly || Old.GetReferenceMode() != FbxLayerElement::eDirect) {
    auto const &OldIndex = Old.GetIndexArray();
    Gather(*Source, Index, [&OldIndex](int s) { return s < OldIndex.GetCount() ? OldIndex.GetAt(s) : -1; });
    TakeOrCopy(OldDirect, New.GetDirectArray().Items(), Take);
    return;
  }
  bool Complete = true;
  for (int s : *Source) Complete = Complete && s < (int)OldDirect.size();
  if (Complete) {
    Gather(*Source, New.GetDirectArray().Items(), [&OldDirect](int s) { return OldDirect[(size_t)s]; });
    return;
  }
  New.SetReferenceMode(FbxLayerElement::eIndexToDirect);
  int const OldCount = (int)OldDirect.size();
  Gather(*Source, Index, [OldCount](int s) { return s < OldCount ? s : -1; });
  TakeOrCopy(OldDirect, New.GetDirectArray().Items(), Take);
}

template <class T>
void RemapElements(std::vector<std::unique_ptr<T>> const &Old, std::vector<std::unique_ptr<T>> &New,
                   triangle_sources const &From, bool Take, bool IndexOnly = false) {
  for (auto const &Element : Old) {
    New.push_back(std::unique_ptr<T>(new T));
    RemapElement(*Element, *New.back(), From, IndexOnly, Take);
  }
}

void CopyProperties(FbxObject *From, FbxObject *To) {
  std::vector<fbx_property_data> Data = From->PropertyData();
  for (fbx_property_data &P : Data) P.Sources.clear();
  To->PropertyData() = Data;
  // Connections are made anew so both sides know them.
  for (size_t i = 0; i < From->PropertyData().size(); ++i)
    for (FbxObject *Source : From->PropertyData()[i].Sources) FbxProperty(To, (int)i).ConnectSrcObject(Source);
}

// The first triangle of every polygon (polygon p gives Size - 2, none
// under three corners), and their total at the end.
std::vector<size_t> FirstTriangles(FbxMesh const *Old) {
  std::vector<size_t> First;
  First.reserve((size_t)Old->GetPolygonCount() + 1);
  size_t Triangles = 0;
  for (int p = 0; p < Old->GetPolygonCount(); ++p) {
    First.push_back(Triangles);
    int const Size = Old->GetPolygonSize(p);
    if (Size >= 3) Triangles += (size_t)Size - 2;
  }
  First.push_back(Triangles);
  return First;
}

// Polygons of one range not split by full ear clipping, by how they were
// split.
struct quick_polygons {
  int Fans = 0, Swept = 0, Crossing = 0;                  // how many
  int LargestFan = 0, LargestSwept = 0, LargestCrossing = 0;  // their most corners
  torvex_int64 Folds = 0;  // triangles facing backwards in the crossing ones
};

void CountQuickPolygon(fbx_polygon_triangulation How, int Size, int Folds, quick_polygons *Quick) {
  if (How == FbxPolygonMadeFan) {
    ++Quick->Fans;
    Quick->LargestFan = std::max(Quick->LargestFan, Size);
  } else if (How == FbxPolygonSwept) {
    ++Quick->Swept;
    Quick->LargestSwept = std::max(Quick->LargestSwept, Size);
  } else if (How == FbxPolygonCrossingItself) {
    ++Quick->Crossing;
    Quick->LargestCrossing = std::max(Quick->LargestCrossing, Size);
    Quick->Folds += Folds;
  }
}

// Says, once per way, which polygons of Mesh were not split by full ear
// clipping.
void ReportQuickPolygons(FbxMesh const *Mesh, std::vector<quick_polygons> const &Ranges) {
  quick_polygons All;
  for (quick_polygons const &Range : Ranges) {
    All.Fans += Range.Fans, All.Swept += Range.Swept, All.Crossing += Range.Crossing;
    All.LargestFan = std::max(All.LargestFan, Range.LargestFan);
    All.LargestSwept = std::max(All.LargestSwept, Range.LargestSwept);
    All.LargestCrossing = std::max(All.LargestCrossing, Range.LargestCrossing);
    All.Folds += Range.Folds;
  }
  if (All.Fans)
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX geometry \"%s\": %d polygons of up to %d corners are too large for full ear clipping and were "
              "split as fans (their corners are convex in order).",
              Mesh->GetName(), All.Fans, All.LargestFan);
  if (All.Swept)
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX geometry \"%s\": %d polygons of up to %d corners are too large for full ear clipping and were "
              "split by a sweep (their triangles tile them but differ from full clipping's).",
              Mesh->GetName(), All.Swept, All.LargestSwept);
  if (All.Crossing)
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX geometry \"%s\": %d polygons of up to %d corners cross their own outline and were split into the "
              "triangles that fold least of ear clipping, a sweep and a fan from the first corner (%I64d triangles "
              "face backwards).",
              Mesh->GetName(), All.Crossing, All.LargestCrossing, All.Folds);
}

// Splits polygons [Begin, End) into their triangles, each written at the
// place First gives it.
void TriangulatePolygons(FbxMesh const *Old, FbxMesh *New, std::vector<size_t> const &First, int Begin, int End,
                         triangle_sources *From, quick_polygons *Quick) {
  std::vector<int> Triangles;
  std::vector<FbxVector4> Points;
  polygon_scratch Scratch;
  for (int p = Begin; p < End; ++p) {
    int Size = Old->GetPolygonSize(p), Start = Old->GetPolygonVertexIndex(p);
    Points.resize((size_t)Size);
    for (int k = 0; k < Size; ++k) Points[(size_t)k] = Old->GetControlPointAt(Old->GetPolygonVertex(p, k));
    Triangles.clear();
    fbx_polygon_triangulation How;
    int Folds;
    int Count = TriangulatePolygon(Points.data(), Size, Triangles, Scratch, &How, &Folds);
    CountQuickPolygon(How, Size, Folds, Quick);
    for (int t = 0; t < Count; ++t) {
      size_t const Triangle = First[(size_t)p] + (size_t)t;
      New->PolygonStarts()[Triangle] = (int)(3 * Triangle);
      From->Polygon[Triangle] = p;
      for (int k = 0; k < 3; ++k) {
        int Corner = Triangles[(size_t)(3 * t + k)];
        New->Corners()[3 * Triangle + (size_t)k] = Old->GetPolygonVertex(p, Corner);
        From->Corner[3 * Triangle + (size_t)k] = Start + Corner;
      }
    }
  }
}

// The triangulated copy of Old. With Take, Old is about to be destroyed:
// the arrays the triangles keep as they are move over instead of being
// copied, once Old's polygons are read.
FbxMesh *TriangulateMesh(FbxMesh *Old, FbxManager *Manager, bool Take) {
  FbxMesh *New = Old->GetScene() ? FbxMesh::Create(Old, Old->GetName()) : FbxMesh::Create(Manager, Old->GetName());
  if (!New) return nullptr;
  New->SetFbxType(Old->GetFbxType(), Old->GetFbxSubClass());
  New->SetUniqueId(Old->GetUniqueID());
  New->SetDocumentElement(Old->GetDocumentElement());
  CopyProperties(Old, New);
  std::vector<size_t> const First = FirstTriangles(Old);
  size_t const Triangles = First.back();
  // Every triangle, corner and source is written by the ranges below (each
  // polygon of three or more corners gives exactly its Size - 2 triangles).
  New->PolygonStarts().resize(Triangles);
  New->Corners().resize(3 * Triangles);
  triangle_sources From;
  From.Polygon.resize(Triangles);
  From.Corner.resize(3 * Triangles);
  int const Polygons = Old->GetPolygonCount();
  torvex_int32 const Threads = TriangulationThreads();
  std::vector<quick_polygons> Quick((size_t)CountSideBySideRanges(Polygons, SideBySideLeast, Threads));
  RunNumberedRangesSideBySide(Polygons, SideBySideLeast, Threads,
                              [&](torvex_int32 Range, torvex_int64 Begin, torvex_int64 End) {
    TriangulatePolygons(Old, New, First, (int)Begin, (int)End, &From, &Quick[(size_t)Range]);
  });
  ReportQuickPolygons(Old, Quick);
  TakeOrCopy(Old->ControlPoints(), New->ControlPoints(), Take);
  RemapElements(Old->Normals(), New->Normals(), From, Take);
  RemapElements(Old->Binormals(), New->Binormals(), From, Take);
  RemapElements(Old->Tangents(), New->Tangents(), From, Take);
  RemapElements(Old->UVs(), New->UVs(), From, Take);
  RemapElements(Old->Colors(), New->Colors(), From, Take);
  RemapElements(Old->Smoothings(), New->Smoothings(), From, Take);
  RemapElements(Old->Materials(), New->Materials(), From, Take, true);
  return New;
}
}  // namespace

FbxNodeAttribute *FbxGeometryConverter::Triangulate(FbxNodeAttribute *pNodeAttribute, bool pReplace, bool) {
  FbxMesh *Old = FbxCast<FbxMesh>(pNodeAttribute);
  if (!Old || Old->IsTriangleMesh()) return pNodeAttribute;
  FbxMesh *New = TriangulateMesh(Old, mManager, pReplace);
  if (!New) return nullptr;
  std::vector<FbxDeformer *> Deformers;
  for (int i = 0; i < Old->GetDeformerCount(); ++i) Deformers.push_back(Old->GetDeformer(i));
  for (FbxDeformer *Deformer : Deformers) {
    if (pReplace) Old->DisconnectSrcObject(Deformer);
    New->AddDeformer(Deformer);
  }
  if (!pReplace) return New;
  std::vector<FbxNode *> Nodes;
  // One pass over the destinations: asking for node i counts them up to it.
  for (int i = 0; i < Old->GetDstObjectCount(); ++i)
    if (FbxNode *Node = FbxCast<FbxNode>(Old->GetDstObject(i))) Nodes.push_back(Node);
  for (FbxNode *Node : Nodes) {
    if (Node->GetNodeAttribute() == Old) Node->SetNodeAttribute(New);
    else {
      Node->DisconnectSrcObject(Old);
      Node->ConnectSrcObject(New);
    }
  }
  Old->Destroy();
  return New;
}

bool FbxGeometryConverter::Triangulate(FbxScene *pScene, bool pReplace, bool pLegacy) {
  if (!pScene) return false;
  std::vector<FbxMesh *> Meshes;
  for (int i = 0; i < pScene->GetSrcObjectCount<FbxMesh>(); ++i) Meshes.push_back(pScene->GetSrcObject<FbxMesh>(i));
  bool Ok = true;
  for (FbxMesh *Mesh : Meshes) Ok = Triangulate(Mesh, pReplace, pLegacy) != nullptr && Ok;
  return Ok;
}
