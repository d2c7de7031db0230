#ifndef FBX_LAYER_ELEMENT_H
#define FBX_LAYER_ELEMENT_H
// Layer elements: per-geometry data (normals, UVs, colours, materials, ...)
// with a mapping mode (what one entry belongs to) and a reference mode (how
// an entry is found: directly, or through an index array into the direct
// array). Elements are owned by their geometry.
#include <string>
#include <vector>

#include "fbx_fill_later_array.h"
#include "fbx_math.h"

class FbxSurfaceMaterial;

class FbxLayerElement {
 public:
  enum EType {
    eUnknown, eNormal, eBinormal, eTangent, eMaterial, ePolygonGroup, eUV, eVertexColor, eSmoothing,
    eVertexCrease, eEdgeCrease, eHole, eUserData, eVisibility, eTextureDiffuse, eTextureDiffuseFactor,
    eTextureEmissive, eTextureEmissiveFactor, eTextureAmbient, eTextureAmbientFactor, eTextureSpecular,
    eTextureSpecularFactor, eTextureShininess, eTextureNormalMap, eTextureBump, eTextureTransparency,
    eTextureTransparencyFactor, eTextureReflection, eTextureReflectionFactor, eTextureDisplacement,
    eTextureDisplacementVector, eTypeCount
  };
  enum EMappingMode { eNone = 0, eByControlPoint = 1, eByPolygonVertex = 2, eByPolygon = 3, eByEdge = 4, eAllSame = 5 };
  enum EReferenceMode { eDirect = 0, eIndex = 1, eIndexToDirect = 2 };

  virtual ~FbxLayerElement() = default;
  EMappingMode GetMappingMode() const { return mMappingMode; }
  void SetMappingMode(EMappingMode pMode) { mMappingMode = pMode; }
  EReferenceMode GetReferenceMode() const { return mReferenceMode; }
  void SetReferenceMode(EReferenceMode pMode) { mReferenceMode = pMode; }
  // The element's name (a UV or colour set name such as "map1"; may be "").
  const char *GetName() const { return mName.c_str(); }
  void SetName(const char *pName) { mName = pName ? pName : ""; }

 private:
  EMappingMode mMappingMode = eNone;
  EReferenceMode mReferenceMode = eDirect;
  std::string mName;
};

// How an element array keeps its entries: as they are, but for the vectors
// of normals, binormals and tangents, which keep the three coordinates the
// file gives (the fourth reads 0), a quarter less memory.
template <class T>
struct fbx_layer_entry {
  typedef T stored;
  static T Load(stored const &pStored) { return pStored; }
  static stored Store(T const &pValue) { return pValue; }
};
template <>
struct fbx_layer_entry<FbxVector4> {
  struct stored {
    double mData[3];
  };
  static FbxVector4 Load(stored const &pStored) {
    return FbxVector4(pStored.mData[0], pStored.mData[1], pStored.mData[2], 0.0);
  }
  static stored Store(FbxVector4 const &pValue) { return {{pValue[0], pValue[1], pValue[2]}}; }
};

// An element's direct or index array. Reads outside the array give a
// value-initialised element (0 for indices, a zero vector); writes outside
// it do nothing. The entries grow with their values (SetCount, Add) or to
// be written wholly right after (the reader's copies, triangulation's
// gathers), so growing leaves them unset.
template <class T>
class FbxLayerElementArrayTemplate {
 public:
  typedef fbx_layer_entry<T> entry;
  int GetCount() const { return (int)mItems.size(); }
  void SetCount(int pCount) { mItems.resize(pCount > 0 ? (size_t)pCount : 0, entry::Store(T())); }
  T GetAt(int pIndex) const { return pIndex >= 0 && pIndex < GetCount() ? entry::Load(mItems[(size_t)pIndex]) : T(); }
  T operator[](int pIndex) const { return GetAt(pIndex); }
  void SetAt(int pIndex, T const &pValue) {
    if (pIndex >= 0 && pIndex < GetCount()) mItems[(size_t)pIndex] = entry::Store(pValue);
  }
  int Add(T const &pValue) {
    mItems.push_back(entry::Store(pValue));
    return GetCount() - 1;
  }
  void Clear() { mItems.clear(); }
  // Layer internal: the stored entries.
  fbx_fill_later_array<typename entry::stored> &Items() { return mItems; }
  fbx_fill_later_array<typename entry::stored> const &Items() const { return mItems; }

 private:
  fbx_fill_later_array<typename entry::stored> mItems;
};

template <class T>
class FbxLayerElementTemplate : public FbxLayerElement {
 public:
  FbxLayerElementArrayTemplate<T> &GetDirectArray() { return mDirect; }
  FbxLayerElementArrayTemplate<T> const &GetDirectArray() const { return mDirect; }
  FbxLayerElementArrayTemplate<int> &GetIndexArray() { return mIndex; }
  FbxLayerElementArrayTemplate<int> const &GetIndexArray() const { return mIndex; }
  void Clear() {
    mDirect.Clear();
    mIndex.Clear();
  }
  // The value of entry pEntry (a control point, corner or polygon number as
  // the mapping says) through the index array when the reference mode uses
  // one; false (pValue untouched) when the entry has no value.
  bool GetEntryValue(int pEntry, T &pValue) const {
    int At = GetReferenceMode() == eDirect ? pEntry : mIndex.GetAt(pEntry);
    if (GetReferenceMode() != eDirect && (pEntry < 0 || pEntry >= mIndex.GetCount())) return false;
    if (At < 0 || At >= mDirect.GetCount()) return false;
    pValue = mDirect.GetAt(At);
    return true;
  }

 private:
  FbxLayerElementArrayTemplate<T> mDirect;
  FbxLayerElementArrayTemplate<int> mIndex;
};

class FbxLayerElementNormal : public FbxLayerElementTemplate<FbxVector4> {};
class FbxLayerElementBinormal : public FbxLayerElementTemplate<FbxVector4> {};
class FbxLayerElementTangent : public FbxLayerElementTemplate<FbxVector4> {};
class FbxLayerElementUV : public FbxLayerElementTemplate<FbxVector2> {};
class FbxLayerElementVertexColor : public FbxLayerElementTemplate<FbxColor> {};
class FbxLayerElementSmoothing : public FbxLayerElementTemplate<int> {};
// Materials: the index array holds indices into the node's material list;
// the direct array stays empty (as in the SDK).
class FbxLayerElementMaterial : public FbxLayerElementTemplate<FbxSurfaceMaterial *> {};

typedef FbxLayerElementNormal FbxGeometryElementNormal;
typedef FbxLayerElementBinormal FbxGeometryElementBinormal;
typedef FbxLayerElementTangent FbxGeometryElementTangent;
typedef FbxLayerElementUV FbxGeometryElementUV;
typedef FbxLayerElementVertexColor FbxGeometryElementVertexColor;
typedef FbxLayerElementSmoothing FbxGeometryElementSmoothing;
typedef FbxLayerElementMaterial FbxGeometryElementMaterial;
typedef FbxLayerElement FbxGeometryElement;

// One layer of a geometry: element n of each kind belongs to layer n. Null
// where the geometry has no element of that kind for the layer.
class FbxLayer {
 public:
  FbxLayerElementNormal *GetNormals() const { return mNormals; }
  FbxLayerElementBinormal *GetBinormals() const { return mBinormals; }
  FbxLayerElementTangent *GetTangents() const { return mTangents; }
  // Every UV set of a file belongs to the diffuse channel; other channels
  // have none.
  FbxLayerElementUV *GetUVs(FbxLayerElement::EType pType = FbxLayerElement::eTextureDiffuse) const {
    return pType == FbxLayerElement::eTextureDiffuse || pType == FbxLayerElement::eUnknown ? mUVs : nullptr;
  }
  int GetUVSetCount() const { return mUVs ? 1 : 0; }
  FbxLayerElementVertexColor *GetVertexColors() const { return mColors; }
  FbxLayerElementMaterial *GetMaterials() const { return mMaterials; }
  FbxLayerElementSmoothing *GetSmoothing() const { return mSmoothing; }

  // Layer internal: filled by the geometry.
  FbxLayerElementNormal *mNormals = nullptr;
  FbxLayerElementBinormal *mBinormals = nullptr;
  FbxLayerElementTangent *mTangents = nullptr;
  FbxLayerElementUV *mUVs = nullptr;
  FbxLayerElementVertexColor *mColors = nullptr;
  FbxLayerElementMaterial *mMaterials = nullptr;
  FbxLayerElementSmoothing *mSmoothing = nullptr;
};

#endif
