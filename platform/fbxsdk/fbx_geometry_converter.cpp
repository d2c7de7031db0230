// Triangulation of polygon meshes: ear clipping of each polygon in its own
// plane, and the remapping of every layer element onto the triangles.
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#include "fbx_geometry_converter.h"
#include "fbx_scene.h"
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

bool IsEar(std::vector<point2> const &P, std::vector<int> const &Ring, size_t At) {
  size_t n = Ring.size();
  int a = Ring[(At + n - 1) % n], b = Ring[At], c = Ring[(At + 1) % n];
  if (Cross(P[(size_t)a], P[(size_t)b], P[(size_t)c]) <= 0) return false;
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
}  // namespace

namespace {
// Working arrays of the ear clipping, kept from one polygon to the next so a
// mesh of many small polygons is not one allocation per polygon.
struct polygon_scratch {
  std::vector<point2> P;
  std::vector<int> Ring;
};

int TriangulatePolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out, polygon_scratch &Scratch) {
  if (Count < 3) return 0;
  if (Count == 3) {
    // A triangle is its own only ear.
    Out.insert(Out.end(), {0, 1, 2});
    return 1;
  }
  std::vector<point2> &P = Scratch.P;
  std::vector<int> &Ring = Scratch.Ring;
  Ring.resize((size_t)Count);
  for (int i = 0; i < Count; ++i) Ring[(size_t)i] = i;
  bool Planar = ProjectToPlane(Points, Count, P);
  while (Ring.size() > 3) {
    size_t Clip = 0;
    if (Planar) {
      // The first ear; when none is found (self-crossing outline), the most
      // convex corner, so every polygon still gives Count - 2 triangles.
      bool Found = false;
      double Best = -INFINITY;
      for (size_t i = 0; i < Ring.size() && !Found; ++i) {
        if (IsEar(P, Ring, i)) {
          Clip = i;
          Found = true;
          break;
        }
        size_t n = Ring.size();
        double Turn = Cross(P[(size_t)Ring[(i + n - 1) % n]], P[(size_t)Ring[i]], P[(size_t)Ring[(i + 1) % n]]);
        if (Turn > Best) {
          Best = Turn;
          Clip = i;
        }
      }
    }
    size_t n = Ring.size();
    Out.push_back(Ring[(Clip + n - 1) % n]);
    Out.push_back(Ring[Clip]);
    Out.push_back(Ring[(Clip + 1) % n]);
    Ring.erase(Ring.begin() + (std::ptrdiff_t)Clip);
  }
  Out.insert(Out.end(), Ring.begin(), Ring.end());
  return Count - 2;
}
}  // namespace

int TriangulateFbxPolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out) {
  polygon_scratch Scratch;
  return TriangulatePolygon(Points, Count, Out, Scratch);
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
enum : size_t { SideBySideLeast = 16384, MaxTriangulationThreads = 8 };

template <class fill>
void FillSideBySide(size_t Count, fill &&Fill) {
  int const Threads =
      Count < SideBySideLeast ? 1 : (int)std::min<unsigned>(std::max(std::thread::hardware_concurrency(), 1u), MaxTriangulationThreads);
  int const Ranges = Threads > 1 ? 4 * Threads : 1;
  RunSideBySide(Ranges, Threads, [&](torvex_int32 Range) {
    Fill(Count * (size_t)Range / (size_t)Ranges, Count * (size_t)(Range + 1) / (size_t)Ranges);
  });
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

// Splits polygons [Begin, End) into their triangles, each written at the
// place First gives it.
void TriangulatePolygons(FbxMesh const *Old, FbxMesh *New, std::vector<size_t> const &First, int Begin, int End,
                         triangle_sources *From) {
  std::vector<int> Triangles;
  std::vector<FbxVector4> Points;
  polygon_scratch Scratch;
  for (int p = Begin; p < End; ++p) {
    int Size = Old->GetPolygonSize(p), Start = Old->GetPolygonVertexIndex(p);
    Points.resize((size_t)Size);
    for (int k = 0; k < Size; ++k) Points[(size_t)k] = Old->GetControlPointAt(Old->GetPolygonVertex(p, k));
    Triangles.clear();
    int Count = TriangulatePolygon(Points.data(), Size, Triangles, Scratch);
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
  FillSideBySide((size_t)Polygons, [&](size_t Begin, size_t End) {
    TriangulatePolygons(Old, New, First, (int)Begin, (int)End, &From);
  });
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
