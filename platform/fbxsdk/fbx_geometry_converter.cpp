// Triangulation of polygon meshes: ear clipping of each polygon in its own
// plane, and the remapping of every layer element onto the triangles.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "fbx_geometry_converter.h"
#include "fbx_scene.h"
#include "torvex_log.h"
#include "torvex_side_by_side.h"

namespace {
struct point2 {
  double x, y;
};

double Cross(point2 a, point2 b, point2 c) { return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x); }

bool InsideTriangle(point2 p, point2 a, point2 b, point2 c) {
  double d1 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  double d2 = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
  double d3 = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
  return d1 >= 0 && d2 >= 0 && d3 >= 0;
}

// The polygon's corners in its plane, oriented so that it winds
// counter-clockwise. False when the polygon has no plane (all corners on a
// line or a point).
bool ProjectToPlane(FbxVector4 const *Points, int Count, std::vector<point2> &Out) {
  // Newell's normal: robust for non-planar and concave polygons.
  double n[3] = {0, 0, 0};
  for (int i = 0; i < Count; ++i) {
    FbxVector4 const &a = Points[i], &b = Points[(i + 1) % Count];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  double Length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(Length > 1e-300)) return false;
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
  return true;
}

// Whether the corner at Ring[At] is an ear: it turns left and no other
// corner of the ring lies in its triangle. Adds the corners it tested to
// Tested.
bool IsEar(std::vector<point2> const &P, std::vector<int> const &Ring, size_t At, torvex_int64 &Tested) {
  size_t n = Ring.size();
  int a = Ring[(At + n - 1) % n], b = Ring[At], c = Ring[(At + 1) % n];
  if (Cross(P[(size_t)a], P[(size_t)b], P[(size_t)c]) <= 0) return false;
  Tested += (torvex_int64)n;
  for (size_t k = 0; k < n; ++k) {
    int q = Ring[k];
    if (q == a || q == b || q == c) continue;
    point2 const &Q = P[(size_t)q];
    // Corners that repeat a triangle corner's position do not block it.
    auto Same = [&Q](point2 const &R) { return Q.x == R.x && Q.y == R.y; };
    if (Same(P[(size_t)a]) || Same(P[(size_t)b]) || Same(P[(size_t)c])) continue;
    if (InsideTriangle(Q, P[(size_t)a], P[(size_t)b], P[(size_t)c])) return false;
  }
  return true;
}

// The full ear clipping tests every corner against every ear it tries: at
// least n^2 / 2 tests for n corners, and far more for outlines whose ears
// are few. A polygon that needs more tests than this goes to the quick
// triangulations below instead (a few tenths of a second of full clipping
// at most; every polygon of real files stays far below it).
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
bool ClipEarsInFull(std::vector<point2> const &P, int Count, std::vector<int> &Ring, std::vector<int> &Out) {
  size_t const Start = Out.size();
  Ring.resize((size_t)Count);
  for (int i = 0; i < Count; ++i) Ring[(size_t)i] = i;
  torvex_int64 Tested = 0;
  while (Ring.size() > 3) {
    // The first ear; when none is found (self-crossing outline), the most
    // convex corner, so every polygon still gives Count - 2 triangles.
    size_t Clip = 0;
    double Best = -INFINITY;
    for (size_t i = 0; i < Ring.size(); ++i) {
      if (IsEar(P, Ring, i, Tested)) {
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

// Whether the outline turns left at every corner and goes round once: a
// strictly convex polygon, whose fan from any corner is a triangulation.
bool IsConvexOutline(std::vector<point2> const &P, int Count) {
  double const Pi = 3.14159265358979323846;
  double Turning = 0;
  for (int i = 0; i < Count; ++i) {
    point2 const &a = P[(size_t)((i + Count - 1) % Count)], &b = P[(size_t)i], &c = P[(size_t)((i + 1) % Count)];
    if (!(Cross(a, b, c) > 0)) return false;
    double const In = std::atan2(b.y - a.y, b.x - a.x), OutAngle = std::atan2(c.y - b.y, c.x - b.x);
    double Turn = OutAngle - In;
    if (Turn <= -Pi) Turn += 2 * Pi;
    if (Turn > Pi) Turn -= 2 * Pi;
    Turning += Turn;
  }
  // Once round is 2 pi; twice round (a star drawn in one stroke) 4 pi.
  return Turning < 3 * Pi;
}

// Ear clipping in near-linear time for outlines too large to clip in full.
// Only corners that do not turn left can lie inside an ear of a simple
// outline, so only they are tested, found through an index by place. After an ear the walk goes on two corners further, so the
// ears stay small (a strip, not a fan of ever longer triangles).
class quick_ear_clipper {
 public:
  quick_ear_clipper(std::vector<point2> const &Points, int Count) : P(Points), N(Count) {}

  void Clip(std::vector<int> &Out) {
    Next.resize((size_t)N);
    Prev.resize((size_t)N);
    Gone.assign((size_t)N, 0);
    Reflex.assign((size_t)N, 0);
    for (int i = 0; i < N; ++i) {
      Next[(size_t)i] = (i + 1) % N;
      Prev[(size_t)i] = (i + N - 1) % N;
    }
    for (int i = 0; i < N; ++i) UpdateReflex(i);
    BuildIndex();
    int Left = N, Corner = 0, Stop = 0, Forced = 0;
    int Best = -1;  // the most convex corner of the walk since the last ear
    double BestTurn = -INFINITY;
    while (Left > 3) {
      if (Work > WorkPerCorner * (torvex_int64)N) {
        // An outline so tangled that its ears' tests would take
        // quadratic time (corners scattered at random): the rest is a fan.
        AppendRestAsFan(Corner, Out);
        return;
      }
      int const a = Prev[(size_t)Corner], c = Next[(size_t)Corner];
      if (IsEar(a, Corner, c)) {
        ClipCorner(a, Corner, c, Out);
        --Left;
        Corner = Next[(size_t)c];
        Stop = Corner;
        Best = -1;
        continue;
      }
      double const Turn = Cross(P[(size_t)a], P[(size_t)Corner], P[(size_t)c]);
      if (Best < 0 || Turn > BestTurn) BestTurn = Turn, Best = Corner;
      Corner = c;
      if (Corner != Stop) continue;
      // Once round without an ear (a self-crossing outline, or rounding):
      // the most convex corner goes, as in the full clipping. After a few
      // such rounds the rest becomes a fan, which keeps the time linear.
      if (++Forced > MaxForcedClips) {
        AppendRestAsFan(Corner, Out);
        return;
      }
      int const Before = Prev[(size_t)Best], After = Next[(size_t)Best];
      ClipCorner(Before, Best, After, Out);
      --Left;
      Corner = Stop = After;
      Best = -1;
    }
    int const a = Prev[(size_t)Corner], c = Next[(size_t)Corner];
    Out.insert(Out.end(), {a, Corner, c});
  }

 private:
  enum { MaxForcedClips = 16, BoxCorners = 8, WorkPerCorner = 400 };

  void UpdateReflex(int i) {
    bool const Was = Reflex[(size_t)i];
    Reflex[(size_t)i] = !(Cross(P[(size_t)Prev[(size_t)i]], P[(size_t)i], P[(size_t)Next[(size_t)i]]) > 0);
    LiveReflex += (int)Reflex[(size_t)i] - (int)Was;
    // Not in the index (only rounding makes an ear's neighbour turn right).
    Missing = Missing || (Reflex[(size_t)i] && !Was);
  }

  // The index holds the corners not turning left when it is made, in a
  // tree of boxes, each split at the middle corner of its longer side. An
  // ear's test descends only into boxes that reach inside its triangle, so
  // a long thin ear beside many corners (a spike of a star) still meets few.
  // Corners clipped or turning left since stay in the tree until it is
  // made again, once they are half of it.
  struct index_box {
    double MinX, MinY, MaxX, MaxY;
    int Begin, End;  // its corners in Index; a box of more has two halves
    int Low, High;   // the halves' boxes; -1 for none
  };

  void BuildIndex() {
    Index.clear();
    for (int i = 0; i < N; ++i)
      if (!Gone[(size_t)i] && Reflex[(size_t)i]) Index.push_back(i);
    // Sorting into boxes costs some steps per corner and level.
    Work += N + 16 * (torvex_int64)Index.size();
    Boxes.clear();
    if (!Index.empty()) BuildBox(0, (int)Index.size());
    Missing = false;
  }

  int BuildBox(int Begin, int End) {
    index_box Box = {INFINITY, INFINITY, -INFINITY, -INFINITY, Begin, End, -1, -1};
    for (int k = Begin; k < End; ++k) {
      point2 const &Q = P[(size_t)Index[(size_t)k]];
      Box.MinX = std::min(Box.MinX, Q.x), Box.MaxX = std::max(Box.MaxX, Q.x);
      Box.MinY = std::min(Box.MinY, Q.y), Box.MaxY = std::max(Box.MaxY, Q.y);
    }
    int const At = (int)Boxes.size();
    Boxes.push_back(Box);
    if (End - Begin <= BoxCorners) return At;
    int const Middle = Begin + (End - Begin) / 2;
    bool const AlongX = Box.MaxX - Box.MinX >= Box.MaxY - Box.MinY;
    std::nth_element(Index.begin() + Begin, Index.begin() + Middle, Index.begin() + End, [&](int u, int v) {
      return AlongX ? P[(size_t)u].x < P[(size_t)v].x : P[(size_t)u].y < P[(size_t)v].y;
    });
    int const Low = BuildBox(Begin, Middle);
    int const High = BuildBox(Middle, End);
    Boxes[(size_t)At].Low = Low;
    Boxes[(size_t)At].High = High;
    return At;
  }

  // Whether the box lies wholly on the right of the line from A to B (so
  // outside a left-turning triangle with that side).
  static bool RightOf(index_box const &Box, point2 A, point2 B) {
    double const dx = B.x - A.x, dy = B.y - A.y;
    // The box corner farthest to the left of the line.
    double const x = dy <= 0 ? Box.MinX : Box.MaxX, y = dx >= 0 ? Box.MaxY : Box.MinY;
    return dx * (y - A.y) - dy * (x - A.x) < 0;
  }

  bool IsEar(int a, int b, int c) {
    point2 const &A = P[(size_t)a], &B = P[(size_t)b], &C = P[(size_t)c];
    if (Cross(A, B, C) <= 0) return false;
    if (LiveReflex == 0 || Boxes.empty()) return true;
    double const X1 = std::min({A.x, B.x, C.x}), X2 = std::max({A.x, B.x, C.x});
    double const Y1 = std::min({A.y, B.y, C.y}), Y2 = std::max({A.y, B.y, C.y});
    auto Same = [](point2 const &Q, point2 const &R) { return Q.x == R.x && Q.y == R.y; };
    Pending.assign(1, 0);
    while (!Pending.empty()) {
      index_box const &Box = Boxes[(size_t)Pending.back()];
      Pending.pop_back();
      ++Work;
      if (Box.MaxX < X1 || Box.MinX > X2 || Box.MaxY < Y1 || Box.MinY > Y2) continue;
      if (RightOf(Box, A, B) || RightOf(Box, B, C) || RightOf(Box, C, A)) continue;
      if (Box.Low >= 0) {
        Pending.push_back(Box.Low);
        Pending.push_back(Box.High);
        continue;
      }
      Work += Box.End - Box.Begin;
      for (int k = Box.Begin; k < Box.End; ++k) {
        int const q = Index[(size_t)k];
        if (Gone[(size_t)q] || !Reflex[(size_t)q] || q == a || q == b || q == c) continue;
        point2 const &Q = P[(size_t)q];
        if (Same(Q, A) || Same(Q, B) || Same(Q, C)) continue;
        if (InsideTriangle(Q, A, B, C)) return false;
      }
    }
    return true;
  }

  void ClipCorner(int a, int b, int c, std::vector<int> &Out) {
    Out.insert(Out.end(), {a, b, c});
    Gone[(size_t)b] = 1;
    LiveReflex -= Reflex[(size_t)b];
    Reflex[(size_t)b] = 0;
    Next[(size_t)a] = c;
    Prev[(size_t)c] = a;
    // An ear leaves its neighbours turning more to the left, so corners
    // only leave the index's set; one that joins it (after a forced clip,
    // or by rounding) has the index made again.
    UpdateReflex(a);
    UpdateReflex(c);
    if (Missing || 2 * (size_t)LiveReflex < Index.size()) BuildIndex();
  }

  void AppendRestAsFan(int From, std::vector<int> &Out) {
    for (int b = Next[(size_t)From]; Next[(size_t)b] != From; b = Next[(size_t)b])
      Out.insert(Out.end(), {From, b, Next[(size_t)b]});
  }

  std::vector<point2> const &P;
  int const N;
  std::vector<int> Next, Prev;
  std::vector<char> Gone, Reflex;
  int LiveReflex = 0;  // corners not turning left, not clipped
  bool Missing = false;  // some of them are not in the index
  std::vector<int> Index;            // the corners not turning left, box by box
  std::vector<index_box> Boxes;      // Boxes[0] holds them all
  std::vector<int> Pending;          // boxes an ear's test has still to look into
  torvex_int64 Work = 0;             // boxes and corners the ears' tests looked at
};
}  // namespace

namespace {
// Working arrays of the ear clipping, kept from one polygon to the next so a
// mesh of many small polygons is not one allocation per polygon.
struct polygon_scratch {
  std::vector<point2> P;
  std::vector<int> Ring;
};

int TriangulatePolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out, polygon_scratch &Scratch,
                       fbx_polygon_triangulation *How) {
  *How = FbxPolygonClippedInFull;
  if (Count < 3) return 0;
  if (Count == 3) {
    // A triangle is its own only ear.
    Out.insert(Out.end(), {0, 1, 2});
    return 1;
  }
  std::vector<point2> &P = Scratch.P;
  if (!ProjectToPlane(Points, Count, P)) {
    // No corner turns: the full clipping takes the first corner each time.
    AppendLastCornerFan(Count, Out);
    return Count - 2;
  }
  if (!TooLargeForFullClipping(Count) && ClipEarsInFull(P, Count, Scratch.Ring, Out)) return Count - 2;
  if (IsConvexOutline(P, Count)) {
    // The triangles the full clipping would give, in linear time.
    *How = FbxPolygonMadeFan;
    AppendLastCornerFan(Count, Out);
    return Count - 2;
  }
  *How = FbxPolygonClippedQuickly;
  quick_ear_clipper(P, Count).Clip(Out);
  return Count - 2;
}
}  // namespace

int TriangulateFbxPolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out, fbx_polygon_triangulation *How) {
  polygon_scratch Scratch;
  fbx_polygon_triangulation Ignored;
  return TriangulatePolygon(Points, Count, Out, Scratch, How ? How : &Ignored);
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

// Polygons of one range too large to clip in full, by how they were split.
struct quick_polygons {
  int Fans = 0, Clipped = 0;             // how many
  int LargestFan = 0, LargestClipped = 0;  // their most corners
};

void CountQuickPolygon(fbx_polygon_triangulation How, int Size, quick_polygons *Quick) {
  if (How == FbxPolygonMadeFan) {
    ++Quick->Fans;
    Quick->LargestFan = std::max(Quick->LargestFan, Size);
  } else if (How == FbxPolygonClippedQuickly) {
    ++Quick->Clipped;
    Quick->LargestClipped = std::max(Quick->LargestClipped, Size);
  }
}

// Says, once per way, which polygons of Mesh were split in a quick way.
void ReportQuickPolygons(FbxMesh const *Mesh, std::vector<quick_polygons> const &Ranges) {
  quick_polygons All;
  for (quick_polygons const &Range : Ranges) {
    All.Fans += Range.Fans, All.Clipped += Range.Clipped;
    All.LargestFan = std::max(All.LargestFan, Range.LargestFan);
    All.LargestClipped = std::max(All.LargestClipped, Range.LargestClipped);
  }
  if (All.Fans)
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX geometry \"%s\": %d polygons of up to %d corners are too large for full ear clipping and were "
              "split as fans (their corners are convex in order).",
              Mesh->GetName(), All.Fans, All.LargestFan);
  if (All.Clipped)
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX geometry \"%s\": %d polygons of up to %d corners are too large for full ear clipping and were "
              "split by quick ear clipping (their triangles may differ from full clipping's).",
              Mesh->GetName(), All.Clipped, All.LargestClipped);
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
    int Count = TriangulatePolygon(Points.data(), Size, Triangles, Scratch, &How);
    CountQuickPolygon(How, Size, Quick);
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
  for (int i = 0; i < Old->GetNodeCount(); ++i) Nodes.push_back(Old->GetNode(i));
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
