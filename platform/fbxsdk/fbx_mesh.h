#ifndef FBX_MESH_H
#define FBX_MESH_H
// Geometry: control points and layer elements (FbxGeometryBase), deformers
// (FbxGeometry) and polygon meshes (FbxMesh).
//
// Indices the layer itself follows are checked when a file is loaded: a
// polygon corner naming no control point is dropped (with the element
// entries of that corner), an index-array entry naming no direct entry, or a
// material index naming no material of the geometry's nodes, becomes -1 (no
// value). Each kind of fault is logged once per geometry. Cluster indices
// are not checked here (see FbxCluster).
#include <memory>
#include <string>
#include <vector>

#include "fbx_deformer.h"
#include "fbx_layer_element.h"
#include "fbx_node.h"

class FbxAnimCurve;
class FbxAnimLayer;

// A list of names (UV set names and the like).
class FbxStringList {
 public:
  int GetCount() const { return (int)mItems.size(); }
  // The name at pIndex, or null outside the list.
  const char *GetStringAt(int pIndex) const {
    return pIndex >= 0 && pIndex < GetCount() ? mItems[(size_t)pIndex].c_str() : nullptr;
  }
  const char *operator[](int pIndex) const { return GetStringAt(pIndex); }
  int Add(const char *pName) {
    mItems.push_back(pName ? pName : "");
    return GetCount() - 1;
  }
  void Clear() { mItems.clear(); }

 private:
  std::vector<std::string> mItems;
};

class FbxGeometryBase : public FbxNodeAttribute {
  FBX_LAYER_CLASS(FbxGeometryBase)
 public:
  // Control points (w = 1). InitControlPoints sets the count (new points zero).
  int GetControlPointsCount() const { return (int)mControlPoints.size(); }
  FbxVector4 *GetControlPoints() { return mControlPoints.data(); }
  FbxVector4 const *GetControlPoints() const { return mControlPoints.data(); }
  // The point at pIndex, or (0, 0, 0, 1) outside the points.
  FbxVector4 GetControlPointAt(int pIndex) const;
  void SetControlPointAt(const FbxVector4 &pPoint, int pIndex);
  void InitControlPoints(int pCount);

  // Elements by kind, in file order; pIndex outside the elements gives null.
  // UV elements all belong to the diffuse texture channel: asking for
  // another channel finds none.
  int GetElementNormalCount() const { return (int)mNormals.size(); }
  FbxGeometryElementNormal *GetElementNormal(int pIndex = 0) const { return At(mNormals, pIndex); }
  int GetElementBinormalCount() const { return (int)mBinormals.size(); }
  FbxGeometryElementBinormal *GetElementBinormal(int pIndex = 0) const { return At(mBinormals, pIndex); }
  int GetElementTangentCount() const { return (int)mTangents.size(); }
  FbxGeometryElementTangent *GetElementTangent(int pIndex = 0) const { return At(mTangents, pIndex); }
  int GetElementUVCount(FbxLayerElement::EType pType = FbxLayerElement::eUnknown) const;
  FbxGeometryElementUV *GetElementUV(int pIndex = 0, FbxLayerElement::EType pType = FbxLayerElement::eUnknown) const;
  // The UV element of that set name, or null.
  FbxGeometryElementUV *GetElementUV(const char *pName) const;
  int GetElementVertexColorCount() const { return (int)mColors.size(); }
  FbxGeometryElementVertexColor *GetElementVertexColor(int pIndex = 0) const { return At(mColors, pIndex); }
  int GetElementMaterialCount() const { return (int)mMaterials.size(); }
  FbxGeometryElementMaterial *GetElementMaterial(int pIndex = 0) const { return At(mMaterials, pIndex); }
  int GetElementSmoothingCount() const { return (int)mSmoothing.size(); }
  FbxGeometryElementSmoothing *GetElementSmoothing(int pIndex = 0) const { return At(mSmoothing, pIndex); }
  // New empty elements, appended after the existing ones of their kind.
  FbxGeometryElementNormal *CreateElementNormal() { return Append(mNormals); }
  FbxGeometryElementBinormal *CreateElementBinormal() { return Append(mBinormals); }
  FbxGeometryElementTangent *CreateElementTangent() { return Append(mTangents); }
  FbxGeometryElementUV *CreateElementUV(const char *pName, FbxLayerElement::EType pType = FbxLayerElement::eTextureDiffuse);
  FbxGeometryElementVertexColor *CreateElementVertexColor() { return Append(mColors); }
  FbxGeometryElementMaterial *CreateElementMaterial() { return Append(mMaterials); }
  FbxGeometryElementSmoothing *CreateElementSmoothing() { return Append(mSmoothing); }

  // Layers: layer n holds element n of every kind.
  int GetLayerCount() const;
  FbxLayer *GetLayer(int pIndex);
  FbxLayer const *GetLayer(int pIndex) const { return const_cast<FbxGeometryBase *>(this)->GetLayer(pIndex); }
  // Names of the UV sets (the UV elements' names) in element order.
  void GetUVSetNames(FbxStringList &pNames) const;

  // ---- Layer internals ----
  std::vector<FbxVector4> &ControlPoints() { return mControlPoints; }
  std::vector<std::unique_ptr<FbxLayerElementNormal>> &Normals() { return mNormals; }
  std::vector<std::unique_ptr<FbxLayerElementBinormal>> &Binormals() { return mBinormals; }
  std::vector<std::unique_ptr<FbxLayerElementTangent>> &Tangents() { return mTangents; }
  std::vector<std::unique_ptr<FbxLayerElementUV>> &UVs() { return mUVs; }
  std::vector<std::unique_ptr<FbxLayerElementVertexColor>> &Colors() { return mColors; }
  std::vector<std::unique_ptr<FbxLayerElementMaterial>> &Materials() { return mMaterials; }
  std::vector<std::unique_ptr<FbxLayerElementSmoothing>> &Smoothings() { return mSmoothing; }

 private:
  template <class T>
  static T *At(std::vector<std::unique_ptr<T>> const &pList, int pIndex) {
    return pIndex >= 0 && pIndex < (int)pList.size() ? pList[(size_t)pIndex].get() : nullptr;
  }
  template <class T>
  static T *Append(std::vector<std::unique_ptr<T>> &pList) {
    pList.push_back(std::unique_ptr<T>(new T));
    return pList.back().get();
  }
  std::vector<FbxVector4> mControlPoints;
  std::vector<std::unique_ptr<FbxLayerElementNormal>> mNormals;
  std::vector<std::unique_ptr<FbxLayerElementBinormal>> mBinormals;
  std::vector<std::unique_ptr<FbxLayerElementTangent>> mTangents;
  std::vector<std::unique_ptr<FbxLayerElementUV>> mUVs;
  std::vector<std::unique_ptr<FbxLayerElementVertexColor>> mColors;
  std::vector<std::unique_ptr<FbxLayerElementMaterial>> mMaterials;
  std::vector<std::unique_ptr<FbxLayerElementSmoothing>> mSmoothing;
  std::vector<FbxLayer> mLayers;
};

class FbxGeometry : public FbxGeometryBase {
  FBX_LAYER_CLASS(FbxGeometry)
 public:
  // Deformers connected to the geometry, in connection order; with a type,
  // only those of that type are counted and indexed.
  int GetDeformerCount() const { return GetSrcObjectCount<FbxDeformer>(); }
  int GetDeformerCount(FbxDeformer::EDeformerType pType) const;
  FbxDeformer *GetDeformer(int pIndex, FbxStatus *pStatus = nullptr) const;
  FbxDeformer *GetDeformer(int pIndex, FbxDeformer::EDeformerType pType, FbxStatus *pStatus = nullptr) const;
  // Appends a deformer; returns its index, or -1 when null or already there.
  int AddDeformer(FbxDeformer *pDeformer);
  // The DeformPercent curve of channel pChannelIndex of blend-shape deformer
  // pBlendShapeIndex on the layer; null when there is none. pCreate is
  // accepted for the SDK's shape and ignored.
  FbxAnimCurve *GetShapeChannel(int pBlendShapeIndex, int pChannelIndex, FbxAnimLayer *pLayer,
                                bool pCreate = false, FbxStatus *pStatus = nullptr) const;
};

class FbxMesh : public FbxGeometry {
  FBX_LAYER_CLASS(FbxMesh)
 public:
  EType GetAttributeType() const override { return eMesh; }

  // Polygons: corners are control-point indices, stored polygon after
  // polygon. Every stored index names a control point (checked at load).
  int GetPolygonCount() const { return (int)mPolygonStarts.size(); }
  // Corner count of a polygon, or -1 outside the polygons.
  int GetPolygonSize(int pPolygonIndex) const;
  // Control point of corner pPositionInPolygon, or -1 outside.
  int GetPolygonVertex(int pPolygonIndex, int pPositionInPolygon) const;
  // All corners of all polygons (GetPolygonVertexCount of them).
  int *GetPolygonVertices() { return mCorners.data(); }
  int const *GetPolygonVertices() const { return mCorners.data(); }
  int GetPolygonVertexCount() const { return (int)mCorners.size(); }
  // Index of a polygon's first corner in GetPolygonVertices, or -1.
  int GetPolygonVertexIndex(int pPolygonIndex) const;
  // True when every polygon has three corners.
  bool IsTriangleMesh() const;

  // Polygon building: BeginPolygon, AddPolygon per corner, EndPolygon. An
  // index outside the control points is refused (false). pMaterial >= 0
  // also sets the polygon's entry in the first material element when that
  // element is mapped by polygon.
  void BeginPolygon(int pMaterial = -1);
  bool AddPolygon(int pControlPointIndex);
  void EndPolygon();

  // The normal of a corner from the first normal element, whatever its
  // mapping; false (pNormal untouched) when there is none.
  bool GetPolygonVertexNormal(int pPolygonIndex, int pPositionInPolygon, FbxVector4 &pNormal) const;
  // The UV of a corner in the named set (the first set for null or "");
  // pUnmapped is true when the set has no value for the corner. False when
  // the set does not exist or the corner is outside the polygons.
  bool GetPolygonVertexUV(int pPolygonIndex, int pPositionInPolygon, const char *pUVSetName, FbxVector2 &pUV,
                          bool &pUnmapped) const;
  // The UV index of a corner in the first UV set of the channel, for sets
  // mapped by polygon vertex: the index-array entry (index to direct) or the
  // corner's own number (direct); -1 otherwise.
  int GetTextureUVIndex(int pPolygonIndex, int pPositionInPolygon,
                        FbxLayerElement::EType pType = FbxLayerElement::eTextureDiffuse) const;

  // ---- Layer internals ----
  // Grown only to be written wholly right after (see fbx_fill_later_array).
  fbx_fill_later_array<int> &Corners() { return mCorners; }
  fbx_fill_later_array<int> &PolygonStarts() { return mPolygonStarts; }
  // The element entry of a corner (or polygon) under a mapping mode: the
  // number to look up in the element, or -1 when the mapping has none.
  int EntryOfCorner(FbxLayerElement::EMappingMode pMode, int pPolygonIndex, int pPositionInPolygon) const;

 private:
  fbx_fill_later_array<int> mCorners;
  fbx_fill_later_array<int> mPolygonStarts;
  bool mBuilding = false;
  int mBuildMaterial = -1;
};

// A blend-shape target: one absolute position per control point of the base
// geometry. Files store sparse offsets (control-point indices with xyz
// offsets) and the shape keeps them so: a point is the base position plus
// the offsets listed for it, in file order, worked out when asked for.
// A shape given points of its own (InitControlPoints, SetControlPointAt)
// holds them instead. The calls below hide the base class's: make them
// through an FbxShape.
class FbxShape : public FbxGeometryBase {
  FBX_LAYER_CLASS(FbxShape)
 public:
  EType GetAttributeType() const override { return eShape; }
  // The channel the shape is a target of, or null.
  FbxBlendShapeChannel *GetBlendShapeChannel() const { return GetDstObject<FbxBlendShapeChannel>(0); }
  // The geometry the shape's channel deforms, or null.
  FbxGeometry *GetBaseGeometry() const;
  // As many as the base geometry has (0 without one), or the shape's own.
  int GetControlPointsCount() const;
  // The base point with the file's offsets for it, or (0, 0, 0, 1) outside
  // the points.
  FbxVector4 GetControlPointAt(int pIndex) const;
  // Every point at once: a sparse shape is written out into points of its
  // own on the first call (the only call that costs a point per point).
  FbxVector4 *GetControlPoints();

  // ---- Layer internals: the file's sparse target ----
  std::vector<int> &StoredIndices() { return mIndices; }
  std::vector<double> &StoredOffsets() { return mOffsets; }
  // Orders the stored entries for lookup once they are read; entries whose
  // index names no base point (out of PointCount) are left out. Returns
  // how many were left out.
  torvex_uint64 IndexStoredOffsets(int PointCount);

 private:
  std::vector<int> mIndices;
  std::vector<double> mOffsets;
  // Positions of the stored entries kept, by index and then file order.
  std::vector<int> mOrder;
};

#endif
