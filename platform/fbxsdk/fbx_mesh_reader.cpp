// Reads Geometry elements: mesh control points, polygons and layer
// elements, and blend-shape targets. Every index the layer follows is
// checked here, so later reads never leave their arrays.
#include <cstdio>

#include "fbx_deformer.h"
#include "fbx_geometry_internal.h"
#include "fbx_mesh.h"
#include "fbx_texture.h"
#include "torvex_log.h"

namespace {
// Faults counted while one geometry is read; each kind is logged once.
struct index_faults {
  torvex_uint64 Corners = 0, Entries = 0, Materials = 0, Shapes = 0;
};

void ReportFaults(FbxObject *Geometry, index_faults const &Faults) {
  if (Faults.Corners)
    TorvexLog(WarningLog, PlatformLogOrigin, "FBX geometry \"%s\": %I64u polygon vertices name no control point and were dropped.",
              Geometry->GetName(), (torvex_uint64)Faults.Corners);
  if (Faults.Entries)
    TorvexLog(WarningLog, PlatformLogOrigin, "FBX geometry \"%s\": %I64u layer element indices are out of range and were treated as missing.",
              Geometry->GetName(), (torvex_uint64)Faults.Entries);
  if (Faults.Materials)
    TorvexLog(WarningLog, PlatformLogOrigin, "FBX geometry \"%s\": %I64u material indices name no material and were treated as missing.",
              Geometry->GetName(), (torvex_uint64)Faults.Materials);
  if (Faults.Shapes)
    TorvexLog(WarningLog, PlatformLogOrigin, "FBX shape \"%s\": %I64u target indices name no control point and were ignored.",
              Geometry->GetName(), (torvex_uint64)Faults.Shapes);
}

FbxLayerElement::EMappingMode ParseMapping(std::string_view Text) {
  if (Text == "ByVertice" || Text == "ByVertex" || Text == "ByControlPoint") return FbxLayerElement::eByControlPoint;
  if (Text == "ByPolygonVertex") return FbxLayerElement::eByPolygonVertex;
  if (Text == "ByPolygon") return FbxLayerElement::eByPolygon;
  if (Text == "ByEdge") return FbxLayerElement::eByEdge;
  if (Text == "AllSame") return FbxLayerElement::eAllSame;
  return FbxLayerElement::eNone;
}

FbxLayerElement::EReferenceMode ParseReference(std::string_view Text) {
  if (Text == "Index") return FbxLayerElement::eIndex;
  if (Text == "IndexToDirect") return FbxLayerElement::eIndexToDirect;
  return FbxLayerElement::eDirect;
}

// Which corners and polygons of the file survive the corner check: for
// each old corner / polygon its new number, or -1.
// Kept only when a corner was dropped (Changed).
struct corner_map {
  std::vector<int> Corners, Polygons;
  bool Changed = false;
  size_t StoredCorners = 0, StoredPolygons = 0;
};

template <class array>
void Filter(array &Items, std::vector<int> const &Map) {
  array Kept;
  for (size_t i = 0; i < Items.size() && i < Map.size(); ++i)
    if (Map[i] >= 0) Kept.push_back(Items[i]);
  Items.swap(Kept);
}

// The usual file names a control point at every corner: its corners are
// decoded where they were read, into the mesh.
bool ReadSoundPolygons(fbx_document const &D, torvex_int32 E, FbxMesh *Mesh, int ControlPoints, corner_map &Map) {
  auto &Corners = Mesh->Corners();
  auto &Starts = Mesh->PolygonStarts();
  if (!Corners.empty() || !Starts.empty()) return false;
  CopyFbxArrayInt32(D, GetFbxChildArray(D, E, "PolygonVertexIndex"), Corners);
  size_t Polygons = 0;
  for (int Value : Corners) {
    if ((Value < 0 ? ~Value : Value) >= ControlPoints) return false;
    Polygons += Value < 0;
  }
  Map.StoredCorners = Corners.size();
  Starts.reserve(Polygons + 1);
  size_t PolygonStart = 0;
  for (size_t i = 0; i < Corners.size(); ++i) {
    // The last corner of a polygon is stored as -(index + 1); a final
    // corner stored positive still closes its polygon.
    bool Last = Corners[i] < 0 || i + 1 == Corners.size();
    if (Corners[i] < 0) Corners[i] = ~Corners[i];
    if (!Last) continue;
    Starts.push_back((int)PolygonStart);
    PolygonStart = i + 1;
  }
  Map.StoredPolygons = Starts.size();
  return true;
}

void ReadPolygons(fbx_document const &D, torvex_int32 E, FbxMesh *Mesh, int ControlPoints, corner_map &Map,
                  index_faults &Faults) {
  if (ReadSoundPolygons(D, E, Mesh, ControlPoints, Map)) return;
  Mesh->Corners().clear();
  Mesh->PolygonStarts().clear();
  std::vector<torvex_int32> Stored;
  CopyFbxArrayInt32(D, GetFbxChildArray(D, E, "PolygonVertexIndex"), Stored);
  auto &Corners = Mesh->Corners();
  auto &Starts = Mesh->PolygonStarts();
  Map.StoredCorners = Stored.size();
  for (torvex_int32 Value : Stored)
    if ((Value < 0 ? ~Value : Value) >= ControlPoints) Map.Changed = true;
  if (Map.Changed) Map.Corners.assign(Stored.size(), -1);
  Corners.reserve(Corners.size() + Stored.size());
  size_t PolygonStart = Corners.size();
  for (size_t i = 0; i < Stored.size(); ++i) {
    // The last corner of a polygon is stored as -(index + 1); a final
    // corner stored positive still closes its polygon.
    bool Last = Stored[i] < 0 || i + 1 == Stored.size();
    int Index = Stored[i] < 0 ? ~Stored[i] : Stored[i];
    if (Index < ControlPoints) {
      if (Map.Changed) Map.Corners[i] = (int)Corners.size();
      Corners.push_back(Index);
    } else {
      ++Faults.Corners;
    }
    if (!Last) continue;
    ++Map.StoredPolygons;
    bool Kept = Corners.size() > PolygonStart;
    if (Map.Changed) Map.Polygons.push_back(Kept ? (int)Starts.size() : -1);
    if (Kept) Starts.push_back((int)PolygonStart);
    PolygonStart = Corners.size();
  }
}

// Calls Use with each run of Stride reals of an array, converted a piece at
// a time (whole entries only).
template <int Stride, class F>
void ForEachEntry(fbx_document const &D, fbx_value const *Reals, F Use) {
  torvex_uint64 Entries = GetFbxArrayCount(Reals) / Stride, Done = 0;
  ForEachFbxArrayReals(D, Reals, [&](torvex_real64 const *Piece, torvex_uint64 Count) {
    for (torvex_uint64 i = 0; i + Stride <= Count && Done < Entries; i += Stride, ++Done) Use(Piece + i);
  });
}

// Reads an element's direct array, Stride reals an entry: beside other
// reads when it has entries. Returns how many entries that read will bring
// (0 when it is done).
template <class T, int Stride>
size_t ReadDirectArray(fbx_document const &D, torvex_int32 E, FbxLayerElementTemplate<T> &Element,
                       const char *DirectName, T (*Make)(double const *)) {
  fbx_value const *Reals = GetFbxChildArray(D, E, DirectName);
  auto *Direct = &Element.GetDirectArray().Items();
  size_t Entries = (size_t)(GetFbxArrayCount(Reals) / Stride);
  Direct->reserve((size_t)(GetFbxArrayFirstRoom(Reals) / Stride));  // from this thread's heap, where it is given back
  auto Read = [&D, Reals, Direct, Make] {
    typedef fbx_layer_entry<T> entry;
    ForEachEntry<Stride>(D, Reals, [&](double const *Entry) { Direct->push_back(entry::Store(Make(Entry))); });
  };
  if (!Entries) return 0;
  ReadFbxArrayLater(D, Reals, Read);
  return D.LaterReads ? Entries : 0;
}

FbxVector4 MakeVector(double const *v) { return FbxVector4(v[0], v[1], v[2], 0.0); }
FbxVector2 MakeUV(double const *v) { return FbxVector2(v[0], v[1]); }
FbxColor MakeColor(double const *v) { return FbxColor(v[0], v[1], v[2], v[3]); }
int MakeInteger(double const *v) { return (int)SaturateFbxReal(v[0]); }

// Settles one element after its arrays are read: modes the file gave in
// their legacy forms, entries of dropped corners, out-of-range indices.
// PendingEntries: the entries of a direct array a put-off read is filling
// (not to be touched here); 0 when it is read.
template <class T>
void SettleElement(FbxMesh *Mesh, FbxLayerElementTemplate<T> &Element, corner_map const &Map, size_t StoredCorners,
                   index_faults &Faults, bool IndexOnly, size_t PendingEntries) {
  auto &Direct = Element.GetDirectArray().Items();
  size_t DirectEntries = PendingEntries ? PendingEntries : Direct.size();
  auto &Index = Element.GetIndexArray().Items();
  bool Indexed = IndexOnly || Element.GetReferenceMode() != FbxLayerElement::eDirect;
  // Index modes without an index array are direct.
  if (Indexed && !IndexOnly && Index.empty()) {
    Element.SetReferenceMode(FbxLayerElement::eDirect);
    Indexed = false;
  }
  // Some exporters write ByPolygon with one entry per corner.
  size_t Entries = Indexed ? Index.size() : DirectEntries;
  if (Element.GetMappingMode() == FbxLayerElement::eByPolygon && Entries == StoredCorners &&
      Entries != Map.StoredPolygons)
    Element.SetMappingMode(FbxLayerElement::eByPolygonVertex);
  if (Map.Changed) {
    if (Element.GetMappingMode() == FbxLayerElement::eByPolygonVertex) {
      if (Indexed) Filter(Index, Map.Corners);
      else Filter(Direct, Map.Corners);
    } else if (Element.GetMappingMode() == FbxLayerElement::eByPolygon) {
      if (Indexed) Filter(Index, Map.Polygons);
      else Filter(Direct, Map.Polygons);
    }
  }
  (void)Mesh;
  if (IndexOnly) return;
  if (!Indexed && Map.Changed) DirectEntries = Direct.size();  // filtered above
  for (int &i : Index)
    if (i < -1 || (i >= 0 && (size_t)i >= DirectEntries)) {
      ++Faults.Entries;
      i = -1;
    }
}

// The layer elements of one kind, read in two steps: first each one's
// direct array (the largest reads, started before the polygons are read,
// ReadDirectArrays), then, once the polygons are known, its index array
// and settling (SettleElements).
template <class Element, class T>
struct element_reads {
  const char *ElementName, *DirectName, *IndexName;
  T (*Make)(double const *);
  std::vector<std::unique_ptr<Element>> &List;
  std::vector<size_t> Pending;  // of each element, as ReadDirectArray gives
};

template <int Stride, class Element, class T>
void ReadDirectArrays(fbx_document const &D, torvex_int32 E, element_reads<Element, T> &Reads) {
  for (torvex_int32 C = GetFbxFirstChild(D, E); C >= 0; C = GetFbxNextSibling(D, C)) {
    if (GetFbxElementName(D, C) != Reads.ElementName) continue;
    Reads.List.push_back(std::unique_ptr<Element>(new Element));
    Element &Item = *Reads.List.back();
    std::string Name(GetFbxChildText(D, C, "Name"));
    Item.SetName(Name.c_str());
    Item.SetMappingMode(ParseMapping(GetFbxChildText(D, C, "MappingInformationType")));
    Item.SetReferenceMode(ParseReference(GetFbxChildText(D, C, "ReferenceInformationType")));
    Reads.Pending.push_back(ReadDirectArray<T, Stride>(D, C, Item, Reads.DirectName, Reads.Make));
  }
}

template <class Element, class T>
void SettleElements(fbx_document const &D, torvex_int32 E, FbxMesh *Mesh, element_reads<Element, T> &Reads,
                    corner_map const &Map, index_faults &Faults) {
  size_t First = Reads.List.size() - Reads.Pending.size(), k = 0;
  for (torvex_int32 C = GetFbxFirstChild(D, E); C >= 0; C = GetFbxNextSibling(D, C)) {
    if (GetFbxElementName(D, C) != Reads.ElementName) continue;
    Element &Read = *Reads.List[First + k];
    CopyFbxArrayInt32(D, GetFbxChildArray(D, C, Reads.IndexName), Read.GetIndexArray().Items());
    SettleElement(Mesh, Read, Map, Map.StoredCorners, Faults, false, Map.Changed ? 0 : Reads.Pending[k]);
    ++k;
  }
}

void ReadMaterialElements(fbx_document const &D, torvex_int32 E, FbxMesh *Mesh, corner_map const &Map,
                          size_t StoredCorners, index_faults &Faults) {
  for (torvex_int32 C = GetFbxFirstChild(D, E); C >= 0; C = GetFbxNextSibling(D, C)) {
    if (GetFbxElementName(D, C) != "LayerElementMaterial") continue;
    FbxGeometryElementMaterial *Item = Mesh->CreateElementMaterial();
    std::string Name(GetFbxChildText(D, C, "Name"));
    Item->SetName(Name.c_str());
    Item->SetMappingMode(ParseMapping(GetFbxChildText(D, C, "MappingInformationType")));
    // Material indices always index the node's material list.
    Item->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    CopyFbxArrayInt32(D, GetFbxChildArray(D, C, "Materials"), Item->GetIndexArray().Items());
    SettleElement(Mesh, *Item, Map, StoredCorners, Faults, true, 0);
  }
}

// Puts the read of the control points off (nothing here needs them but
// their count) and returns their count.
int ReadControlPoints(fbx_document const &D, torvex_int32 E, FbxGeometryBase *Geometry) {
  fbx_value const *Reals = GetFbxChildArray(D, E, "Vertices");
  std::vector<FbxVector4> *Points = &Geometry->ControlPoints();
  Points->clear();
  torvex_uint64 Count = GetFbxArrayCount(Reals) / 3;
  Points->reserve((size_t)(GetFbxArrayFirstRoom(Reals) / 3));  // from this thread's heap, where it is given back
  ReadFbxArrayLater(D, Reals, [&D, Reals, Points] {
    ForEachEntry<3>(D, Reals, [&](double const *P) { Points->push_back(FbxVector4(P[0], P[1], P[2], 1.0)); });
  });
  return Count > INT32_MAX ? INT32_MAX : (int)Count;
}
}  // namespace

bool ReadFbxMesh(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxMesh *Mesh = FbxCast<FbxMesh>(Object);
  if (!Mesh) return true;
  int ControlPoints = ReadControlPoints(D, E, Mesh);
  element_reads<FbxLayerElementNormal, FbxVector4> Normals{"LayerElementNormal", "Normals", "NormalsIndex",
                                                           MakeVector, Mesh->Normals(), {}};
  element_reads<FbxLayerElementBinormal, FbxVector4> Binormals{"LayerElementBinormal", "Binormals", "BinormalsIndex",
                                                               MakeVector, Mesh->Binormals(), {}};
  element_reads<FbxLayerElementTangent, FbxVector4> Tangents{"LayerElementTangent", "Tangents", "TangentsIndex",
                                                             MakeVector, Mesh->Tangents(), {}};
  element_reads<FbxLayerElementUV, FbxVector2> UVs{"LayerElementUV", "UV", "UVIndex", MakeUV, Mesh->UVs(), {}};
  element_reads<FbxLayerElementVertexColor, FbxColor> Colors{"LayerElementColor", "Colors", "ColorIndex", MakeColor,
                                                             Mesh->Colors(), {}};
  element_reads<FbxLayerElementSmoothing, int> Smoothings{"LayerElementSmoothing", "Smoothing", "SmoothingIndex",
                                                          MakeInteger, Mesh->Smoothings(), {}};
  ReadDirectArrays<3>(D, E, Normals);
  ReadDirectArrays<3>(D, E, Binormals);
  ReadDirectArrays<3>(D, E, Tangents);
  ReadDirectArrays<2>(D, E, UVs);
  ReadDirectArrays<4>(D, E, Colors);
  ReadDirectArrays<1>(D, E, Smoothings);
  corner_map Map;
  index_faults Faults;
  ReadPolygons(D, E, Mesh, ControlPoints, Map, Faults);
  // Entries of dropped corners are dropped too, so the direct arrays must
  // be there first.
  if (Map.Changed) WaitForFbxLaterReads(D);
  SettleElements(D, E, Mesh, Normals, Map, Faults);
  SettleElements(D, E, Mesh, Binormals, Map, Faults);
  SettleElements(D, E, Mesh, Tangents, Map, Faults);
  SettleElements(D, E, Mesh, UVs, Map, Faults);
  SettleElements(D, E, Mesh, Colors, Map, Faults);
  SettleElements(D, E, Mesh, Smoothings, Map, Faults);
  ReadMaterialElements(D, E, Mesh, Map, Map.StoredCorners, Faults);
  ReportFaults(Mesh, Faults);
  return true;
}

// Material indices name the materials of the nodes that carry the mesh.
// The nodes are found in one pass over the mesh's destinations: asking for
// node i counts them up to it, the square of their number for a mesh that
// thousands of models share.
bool FinishFbxMesh(fbx_document const &, torvex_int32, FbxObject *Object, FbxStatus &) {
  FbxMesh *Mesh = FbxCast<FbxMesh>(Object);
  if (!Mesh) return true;
  bool Carried = false;
  int Materials = 0;
  for (int i = 0; i < Mesh->GetDstObjectCount(); ++i)
    if (FbxNode *Node = FbxCast<FbxNode>(Mesh->GetDstObject(i))) {
      Carried = true;
      Materials = std::max(Materials, Node->GetMaterialCount());
    }
  if (!Carried) return true;
  index_faults Faults;
  for (int e = 0; e < Mesh->GetElementMaterialCount(); ++e)
    for (int &i : Mesh->GetElementMaterial(e)->GetIndexArray().Items())
      if (i < -1 || i >= Materials) {
        ++Faults.Materials;
        i = -1;
      }
  ReportFaults(Mesh, Faults);
  return true;
}

bool ReadFbxShape(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxShape *Shape = FbxCast<FbxShape>(Object);
  if (!Shape) return true;
  CopyFbxArrayInt32(D, GetFbxChildArray(D, E, "Indexes"), Shape->StoredIndices());
  CopyFbxArrayReal64(D, GetFbxChildArray(D, E, "Vertices"), Shape->StoredOffsets());
  return true;
}

// Orders the sparse offsets for lookup against the base geometry's points;
// the shape stays as sparse as the file.
bool FinishFbxShape(fbx_document const &, torvex_int32, FbxObject *Object, FbxStatus &) {
  FbxShape *Shape = FbxCast<FbxShape>(Object);
  FbxGeometry *Base = Shape ? Shape->GetBaseGeometry() : nullptr;
  if (!Base) return true;
  index_faults Faults;
  Faults.Shapes = Shape->IndexStoredOffsets(Base->GetControlPointsCount());
  ReportFaults(Shape, Faults);
  return true;
}
