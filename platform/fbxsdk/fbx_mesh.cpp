// Geometry objects: control points, layer elements, layers, deformer lists
// and polygon access.
#include <algorithm>
#include <cstring>

#include "fbx_anim.h"
#include "fbx_material.h"
#include "fbx_mesh.h"

FBX_LAYER_CLASS_IMPLEMENT(FbxGeometryBase, FbxNodeAttribute)
FBX_LAYER_CLASS_IMPLEMENT(FbxGeometry, FbxGeometryBase)
FBX_LAYER_CLASS_IMPLEMENT(FbxMesh, FbxGeometry)
FBX_LAYER_CLASS_IMPLEMENT(FbxShape, FbxGeometryBase)

// ---- Node accessors of the geometry classes ----
FbxGeometry *FbxNode::GetGeometry() const { return FbxCast<FbxGeometry>(GetNodeAttribute()); }
FbxMesh *FbxNode::GetMesh() const { return FbxCast<FbxMesh>(GetNodeAttribute()); }
int FbxNode::GetMaterialCount() const { return GetSrcObjectCount<FbxSurfaceMaterial>(); }
FbxSurfaceMaterial *FbxNode::GetMaterial(int pIndex) const { return GetSrcObject<FbxSurfaceMaterial>(pIndex); }
// Returns -1 for a null material; otherwise it connects the material and then looks up its index
// among the node's materials. If the material was already connected, the search finds that earlier
// index. The result is -1 only when the material ends up not connected at all.
int FbxNode::AddMaterial(FbxSurfaceMaterial *pMaterial) {
  if (!pMaterial) return -1;
  ConnectSrcObject(pMaterial);
  for (int i = 0; i < GetMaterialCount(); ++i)
    if (GetMaterial(i) == pMaterial) return i;
  return -1;
}

// ---- Control points and elements ----
FbxVector4 FbxGeometryBase::GetControlPointAt(int pIndex) const {
  // An index outside the points gives a default-constructed vector; nothing is read out of range.
  return pIndex >= 0 && pIndex < GetControlPointsCount() ? mControlPoints[(size_t)pIndex] : FbxVector4();
}

void FbxGeometryBase::SetControlPointAt(const FbxVector4 &pPoint, int pIndex) {
  // A write outside the points is ignored without any signal to the caller.
  if (pIndex >= 0 && pIndex < GetControlPointsCount()) mControlPoints[(size_t)pIndex] = pPoint;
}

void FbxGeometryBase::InitControlPoints(int pCount) {
  // Every point is replaced by (0, 0, 0, 1), not only the new ones. A zero or negative count
  // leaves no points.
  mControlPoints.assign(pCount > 0 ? (size_t)pCount : 0, FbxVector4(0, 0, 0, 1));
}

namespace {
// eUnknown is the default argument of the UV calls, so a call without a channel sees every UV
// element.
bool IsDiffuseChannel(FbxLayerElement::EType pType) {
  return pType == FbxLayerElement::eUnknown || pType == FbxLayerElement::eTextureDiffuse || pType == FbxLayerElement::eUV;
}
}  // namespace

int FbxGeometryBase::GetElementUVCount(FbxLayerElement::EType pType) const {
  return IsDiffuseChannel(pType) ? (int)mUVs.size() : 0;
}

FbxGeometryElementUV *FbxGeometryBase::GetElementUV(int pIndex, FbxLayerElement::EType pType) const {
  return IsDiffuseChannel(pType) ? At(mUVs, pIndex) : nullptr;
}

// A null name never matches. With duplicate set names, the first element in file order wins.
FbxGeometryElementUV *FbxGeometryBase::GetElementUV(const char *pName) const {
  for (auto const &Element : mUVs)
    if (pName && std::strcmp(Element->GetName(), pName) == 0) return Element.get();
  return nullptr;
}

// The type is not stored. A set name already in use still gets a new element, but lookup by name
// keeps returning the earlier one.
FbxGeometryElementUV *FbxGeometryBase::CreateElementUV(const char *pName, FbxLayerElement::EType) {
  FbxGeometryElementUV *Element = Append(mUVs);
  Element->SetName(pName);
  return Element;
}

// The layer count is the length of the longest element list, so a layer may hold null for kinds
// with fewer elements.
int FbxGeometryBase::GetLayerCount() const {
  size_t Count = std::max({mNormals.size(), mBinormals.size(), mTangents.size(), mUVs.size(), mColors.size(),
                           mMaterials.size(), mSmoothing.size()});
  return (int)Count;
}

// Growing mLayers can move its entries, so a pointer from an earlier call may be left dangling by
// a later call. Take layers afresh after adding elements.
FbxLayer *FbxGeometryBase::GetLayer(int pIndex) {
  if (pIndex < 0 || pIndex >= GetLayerCount()) return nullptr;
  // Rebuilt on every call: elements may have been added since.
  mLayers.resize((size_t)GetLayerCount());
  FbxLayer &Layer = mLayers[(size_t)pIndex];
  Layer.mNormals = At(mNormals, pIndex);
  Layer.mBinormals = At(mBinormals, pIndex);
  Layer.mTangents = At(mTangents, pIndex);
  Layer.mUVs = At(mUVs, pIndex);
  Layer.mColors = At(mColors, pIndex);
  Layer.mMaterials = At(mMaterials, pIndex);
  Layer.mSmoothing = At(mSmoothing, pIndex);
  return &Layer;
}

// The list is cleared first, so it holds only this geometry's set names.
void FbxGeometryBase::GetUVSetNames(FbxStringList &pNames) const {
  pNames.Clear();
  for (auto const &Element : mUVs) pNames.Add(Element->GetName());
}

// ---- Deformers ----
int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType pType) const {
  // Every i below the count is assumed to give a non-null deformer, because GetDeformerType is
  // called without a check.
  int Count = 0;
  for (int i = 0; i < GetDeformerCount(); ++i) Count += GetDeformer(i)->GetDeformerType() == pType;
  return Count;
}

// A null result, such as an index outside the deformers, sets eIndexOutOfRange in the status.
FbxDeformer *FbxGeometry::GetDeformer(int pIndex, FbxStatus *pStatus) const {
  FbxDeformer *Deformer = GetSrcObject<FbxDeformer>(pIndex);
  if (pStatus) pStatus->SetCode(Deformer ? FbxStatus::eSuccess : FbxStatus::eIndexOutOfRange);
  return Deformer;
}

// Seen counts only deformers of pType, so pIndex is the position among them. For example, with
// [skin, blend, skin] and pType skin, pIndex 1 skips the blend and returns the third deformer. A
// negative pIndex never matches Seen, which starts at 0.
FbxDeformer *FbxGeometry::GetDeformer(int pIndex, FbxDeformer::EDeformerType pType, FbxStatus *pStatus) const {
  FbxDeformer *Found = nullptr;
  for (int i = 0, Seen = 0; i < GetDeformerCount() && !Found; ++i) {
    FbxDeformer *Deformer = GetSrcObject<FbxDeformer>(i);
    if (Deformer->GetDeformerType() == pType && Seen++ == pIndex) Found = Deformer;
  }
  if (pStatus) pStatus->SetCode(Found ? FbxStatus::eSuccess : FbxStatus::eIndexOutOfRange);
  return pIndex >= 0 ? Found : nullptr;
}

// The new deformer's index is taken as the last position, so this relies on ConnectSrcObject
// appending at the end.
int FbxGeometry::AddDeformer(FbxDeformer *pDeformer) {
  if (!ConnectSrcObject(pDeformer)) return -1;
  return GetDeformerCount() - 1;
}

// The status reports whether the channel exists. A found channel with a null layer gives success
// but a null curve.
FbxAnimCurve *FbxGeometry::GetShapeChannel(int pBlendShapeIndex, int pChannelIndex, FbxAnimLayer *pLayer, bool,
                                           FbxStatus *pStatus) const {
  FbxBlendShape *Shape = FbxCast<FbxBlendShape>(GetDeformer(pBlendShapeIndex, FbxDeformer::eBlendShape));
  FbxBlendShapeChannel *Channel = Shape ? Shape->GetBlendShapeChannel(pChannelIndex) : nullptr;
  FbxAnimCurve *Curve = Channel && pLayer ? Channel->DeformPercent.GetProperty().GetCurve(pLayer) : nullptr;
  if (pStatus) pStatus->SetCode(Channel ? FbxStatus::eSuccess : FbxStatus::eIndexOutOfRange);
  return Curve;
}

// ---- Polygons ----
int FbxMesh::GetPolygonSize(int pPolygonIndex) const {
  // A polygon ends where the next one starts, and the last one ends at the corner count. For
  // example, starts [0, 3] with 7 corners give polygon 1 a size of 7 - 3 = 4.
  if (pPolygonIndex < 0 || pPolygonIndex >= GetPolygonCount()) return -1;
  size_t End = (size_t)pPolygonIndex + 1 < mPolygonStarts.size() ? (size_t)mPolygonStarts[(size_t)pPolygonIndex + 1]
                                                                    : mCorners.size();
  return (int)(End - (size_t)mPolygonStarts[(size_t)pPolygonIndex]);
}

// For a bad polygon the size is -1, so every position is refused before mCorners is indexed.
int FbxMesh::GetPolygonVertex(int pPolygonIndex, int pPositionInPolygon) const {
  int Size = GetPolygonSize(pPolygonIndex);
  if (pPositionInPolygon < 0 || pPositionInPolygon >= Size) return -1;
  return mCorners[(size_t)mPolygonStarts[(size_t)pPolygonIndex] + (size_t)pPositionInPolygon];
}

int FbxMesh::GetPolygonVertexIndex(int pPolygonIndex) const {
  return pPolygonIndex >= 0 && pPolygonIndex < GetPolygonCount() ? mPolygonStarts[(size_t)pPolygonIndex] : -1;
}

// A mesh without polygons counts as a triangle mesh.
bool FbxMesh::IsTriangleMesh() const {
  for (int p = 0; p < GetPolygonCount(); ++p)
    if (GetPolygonSize(p) != 3) return false;
  return true;
}

// A polygon still open is closed first, so nested Begin calls never leave a half-built start
// behind.
void FbxMesh::BeginPolygon(int pMaterial) {
  if (mBuilding) EndPolygon();
  mBuilding = true;
  mBuildMaterial = pMaterial;
  mPolygonStarts.push_back((int)mCorners.size());
}

bool FbxMesh::AddPolygon(int pControlPointIndex) {
  // Corners added outside a Begin/End pair are refused.
  if (!mBuilding || pControlPointIndex < 0 || pControlPointIndex >= GetControlPointsCount()) return false;
  mCorners.push_back(pControlPointIndex);
  return true;
}

void FbxMesh::EndPolygon() {
  if (!mBuilding) return;
  mBuilding = false;
  // A polygon without corners is not kept.
  if (mPolygonStarts.back() == (int)mCorners.size()) {
    mPolygonStarts.pop_back();
    return;
  }
  // The index array is padded with -1 up to the polygon count, so earlier polygons without a
  // material read as -1. Only the new polygon's entry is set.
  FbxGeometryElementMaterial *Materials = GetElementMaterial(0);
  if (mBuildMaterial >= 0 && Materials && Materials->GetMappingMode() == FbxLayerElement::eByPolygon) {
    auto &Indices = Materials->GetIndexArray().Items();
    Indices.resize(mPolygonStarts.size(), -1);
    Indices.back() = mBuildMaterial;
  }
}

// Under eByPolygonVertex the entry is the corner's global number. For example, with starts [0, 3],
// polygon 1 position 2 gives entry 5.
int FbxMesh::EntryOfCorner(FbxLayerElement::EMappingMode pMode, int pPolygonIndex, int pPositionInPolygon) const {
  int ControlPoint = GetPolygonVertex(pPolygonIndex, pPositionInPolygon);
  if (ControlPoint < 0) return -1;
  switch (pMode) {
    case FbxLayerElement::eByControlPoint: return ControlPoint;
    case FbxLayerElement::eByPolygonVertex: return mPolygonStarts[(size_t)pPolygonIndex] + pPositionInPolygon;
    case FbxLayerElement::eByPolygon: return pPolygonIndex;
    case FbxLayerElement::eAllSame: return 0;
    default: return -1;
  }
}

bool FbxMesh::GetPolygonVertexNormal(int pPolygonIndex, int pPositionInPolygon, FbxVector4 &pNormal) const {
  FbxGeometryElementNormal *Normals = GetElementNormal(0);
  if (!Normals) return false;
  int Entry = EntryOfCorner(Normals->GetMappingMode(), pPolygonIndex, pPositionInPolygon);
  return Entry >= 0 && Normals->GetEntryValue(Entry, pNormal);
}

bool FbxMesh::GetPolygonVertexUV(int pPolygonIndex, int pPositionInPolygon, const char *pUVSetName, FbxVector2 &pUV,
                                 bool &pUnmapped) const {
  pUnmapped = true;
  // A name that matches no set gives null here, and the call returns false.
  FbxGeometryElementUV *UVs = pUVSetName && *pUVSetName ? GetElementUV(pUVSetName) : GetElementUV(0);
  if (!UVs || GetPolygonVertex(pPolygonIndex, pPositionInPolygon) < 0) return false;
  int Entry = EntryOfCorner(UVs->GetMappingMode(), pPolygonIndex, pPositionInPolygon);
  // The result is true even when the corner has no value. The caller must check pUnmapped.
  pUnmapped = !(Entry >= 0 && UVs->GetEntryValue(Entry, pUV));
  return true;
}

int FbxMesh::GetTextureUVIndex(int pPolygonIndex, int pPositionInPolygon, FbxLayerElement::EType pType) const {
  FbxGeometryElementUV *UVs = GetElementUV(0, pType);
  if (!UVs || UVs->GetMappingMode() != FbxLayerElement::eByPolygonVertex) return -1;
  int Entry = EntryOfCorner(FbxLayerElement::eByPolygonVertex, pPolygonIndex, pPositionInPolygon);
  if (Entry < 0) return -1;
  // A direct set uses the corner's number itself; otherwise the index array maps the corner to its
  // direct entry.
  return UVs->GetReferenceMode() == FbxLayerElement::eDirect ? Entry : UVs->GetIndexArray().GetAt(Entry);
}

// The base geometry is reached as shape, then channel, then blend-shape deformer, then geometry. A
// missing link anywhere gives null.
FbxGeometry *FbxShape::GetBaseGeometry() const {
  FbxBlendShapeChannel *Channel = GetBlendShapeChannel();
  FbxBlendShape *Shape = Channel ? Channel->GetBlendShapeDeformer() : nullptr;
  return Shape ? Shape->GetGeometry() : nullptr;
}

// Points of the shape's own take precedence over the base geometry's count.
int FbxShape::GetControlPointsCount() const {
  if (FbxGeometryBase::GetControlPointsCount() > 0) return FbxGeometryBase::GetControlPointsCount();
  FbxGeometry *Base = GetBaseGeometry();
  return Base ? Base->GetControlPointsCount() : 0;
}

FbxVector4 FbxShape::GetControlPointAt(int pIndex) const {
  if (FbxGeometryBase::GetControlPointsCount() > 0) return FbxGeometryBase::GetControlPointAt(pIndex);
  FbxGeometry *Base = GetBaseGeometry();
  if (!Base || pIndex < 0 || pIndex >= Base->GetControlPointsCount()) return FbxVector4();
  FbxVector4 P = Base->GetControlPointAt(pIndex);
  // mOrder is sorted by control-point index (see IndexStoredOffsets), so lower_bound finds the
  // first entry for pIndex. For example, indices [4, 2, 4] give mOrder [1, 0, 2], and point 4 adds
  // the offsets of entries 0 and 2 in file order.
  auto First = std::lower_bound(mOrder.begin(), mOrder.end(), pIndex,
                                [this](int Entry, int Index) { return mIndices[(size_t)Entry] < Index; });
  for (auto At = First; At != mOrder.end() && mIndices[(size_t)*At] == pIndex; ++At) {
    // Each entry owns three consecutive doubles (x, y, z) in mOffsets. The w component is forced
    // to 1.
    double const *Offset = &mOffsets[3 * (size_t)*At];
    P.Set(P[0] + Offset[0], P[1] + Offset[1], P[2] + Offset[2], 1.0);
  }
  return P;
}

FbxVector4 *FbxShape::GetControlPoints() {
  // The points are written out once. After that the shape has points of its own, so later changes
  // to the base geometry or the stored offsets are no longer seen. With a count of 0 the own
  // points stay empty and this runs again on each call.
  if (FbxGeometryBase::GetControlPointsCount() == 0) {
    int Count = GetControlPointsCount();
    std::vector<FbxVector4> Points((size_t)Count);
    for (int i = 0; i < Count; ++i) Points[(size_t)i] = GetControlPointAt(i);
    ControlPoints().swap(Points);
  }
  return FbxGeometryBase::GetControlPoints();
}

torvex_uint64 FbxShape::IndexStoredOffsets(int PointCount) {
  mOrder.clear();
  torvex_uint64 Dropped = 0;
  // An entry without a full xyz triple is neither kept nor counted as dropped.
  for (size_t i = 0; i < mIndices.size() && 3 * i + 2 < mOffsets.size(); ++i) {
    if (mIndices[i] < 0 || mIndices[i] >= PointCount) ++Dropped;
    else mOrder.push_back((int)i);
  }
  // A stable sort keeps file order among entries for the same point, which fixes the order in
  // which their offsets are added.
  std::stable_sort(mOrder.begin(), mOrder.end(),
                   [this](int A, int B) { return mIndices[(size_t)A] < mIndices[(size_t)B]; });
  return Dropped;
}
