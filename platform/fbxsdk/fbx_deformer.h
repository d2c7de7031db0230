#ifndef FBX_DEFORMER_H
#define FBX_DEFORMER_H
// Deformers of a geometry: skins (with their clusters, one per bone) and
// blend shapes (with their channels, each blending target shapes).
#include <unordered_map>
#include <vector>

#include "fbx_math.h"
#include "fbx_node.h"

class FbxGeometry;
class FbxGeometryBase;
class FbxShape;

class FbxDeformer : public FbxObject {
  FBX_LAYER_CLASS(FbxDeformer)
 public:
  enum EDeformerType { eUnknown = 0, eSkin = 1, eBlendShape = 2, eVertexCache = 3 };
  virtual EDeformerType GetDeformerType() const { return eUnknown; }
};

class FbxSubDeformer : public FbxObject {
  FBX_LAYER_CLASS(FbxSubDeformer)
 public:
  enum EType { eUnknown = 0, eCluster = 1, eBlendShapeChannel = 2 };
  virtual EType GetSubDeformerType() const { return eUnknown; }
};

// One bone's influence: control-point indices with weights, and the
// matrices at bind time.
class FbxCluster : public FbxSubDeformer {
  FBX_LAYER_CLASS(FbxCluster)
 public:
  enum ELinkMode { eNormalize = 0, eAdditive = 1, eTotalOne = 2 };
  EType GetSubDeformerType() const override { return eCluster; }
  ELinkMode GetLinkMode() const { return mLinkMode; }
  void SetLinkMode(ELinkMode pMode) { mLinkMode = pMode; }
  // The bone (the node connected to the cluster), or null.
  FbxNode *GetLink() const { return GetSrcObject<FbxNode>(0); }
  void SetLink(FbxNode *pNode);
  // The node connected to the cluster's SrcModelReference property, or null.
  FbxNode *GetAssociateModel() const;
  void SetAssociateModel(FbxNode *pNode);
  // Control-point indices and their weights, as stored: indices are not
  // checked against the geometry (callers check them).
  int GetControlPointIndicesCount() const { return (int)mIndices.size(); }
  int *GetControlPointIndices() { return mIndices.empty() ? nullptr : mIndices.data(); }
  double *GetControlPointWeights() { return mWeights.empty() ? nullptr : mWeights.data(); }
  void AddControlPointIndex(int pIndex, double pWeight);
  void SetControlPointIWCount(int pCount);
  // The mesh node's global matrix at bind time. Files store the mesh-to-bone
  // matrix (TransformLink^-1 * mesh bind global); this gives it back as
  // TransformLink * stored.
  FbxAMatrix &GetTransformMatrix(FbxAMatrix &pMatrix) const;
  // The bone's global matrix at bind time, as stored.
  FbxAMatrix &GetTransformLinkMatrix(FbxAMatrix &pMatrix) const;
  // The associate model's global matrix at bind time, as stored.
  FbxAMatrix &GetTransformAssociateModelMatrix(FbxAMatrix &pMatrix) const;
  // Setters take the SDK's meaning (the mesh's global for Transform).
  void SetTransformMatrix(const FbxAMatrix &pMatrix);
  void SetTransformLinkMatrix(const FbxAMatrix &pMatrix) { mTransformLink = pMatrix; }
  void SetTransformAssociateModelMatrix(const FbxAMatrix &pMatrix) { mTransformAssociate = pMatrix; }

  // Layer internal: the file's Transform array as stored.
  void SetStoredTransform(const FbxAMatrix &pMatrix) { mStoredTransform = pMatrix; }
  // Layer internal: the index and weight arrays, filled by the reader.
  std::vector<int> &StoredIndices() { return mIndices; }
  std::vector<double> &StoredWeights() { return mWeights; }

 private:
  ELinkMode mLinkMode = eNormalize;
  std::vector<int> mIndices;
  std::vector<double> mWeights;
  FbxAMatrix mStoredTransform, mTransformLink, mTransformAssociate;
};

class FbxSkin : public FbxDeformer {
  FBX_LAYER_CLASS(FbxSkin)
 public:
  enum EType { eRigid = 0, eLinear = 1, eDualQuaternion = 2, eBlend = 3 };
  EDeformerType GetDeformerType() const override { return eSkin; }
  int GetClusterCount() const { return GetSrcObjectCount<FbxCluster>(); }
  FbxCluster *GetCluster(int pIndex) const { return GetSrcObject<FbxCluster>(pIndex); }
  bool AddCluster(FbxCluster *pCluster) { return ConnectSrcObject(pCluster); }
  EType GetSkinningType() const { return mSkinningType; }
  void SetSkinningType(EType pType) { mSkinningType = pType; }
  // Per-control-point blend weights of a blend skin: GetControlPointIndices
  // and GetControlPointBlendWeights are parallel arrays as stored.
  int GetControlPointIndicesCount() const { return (int)mIndices.size(); }
  int *GetControlPointIndices() { return mIndices.empty() ? nullptr : mIndices.data(); }
  double *GetControlPointBlendWeights() { return mWeights.empty() ? nullptr : mWeights.data(); }
  void AddControlPointIndex(int pIndex, double pBlendWeight);
  // The blend weight of a control point (the last one stored for it), 0
  // when the skin stores none: found through an index of the entries that
  // AddControlPointIndex keeps, so indices must be added through it.
  double GetControlPointBlendWeight(int pControlPoint) const;
  // The first geometry the skin deforms, or null.
  FbxGeometry *GetGeometry() const;
  double GetDeformAccuracy() const { return mAccuracy; }
  void SetDeformAccuracy(double pAccuracy) { mAccuracy = pAccuracy; }

 private:
  EType mSkinningType = eLinear;
  std::vector<int> mIndices;
  std::vector<double> mWeights;
  std::unordered_map<int, size_t> mLastEntryOf;  // control point -> its last entry
  double mAccuracy = 50.0;
};

// A blend channel: target shapes with their full weights (percent), and the
// channel's DeformPercent.
class FbxBlendShapeChannel : public FbxSubDeformer {
  FBX_LAYER_CLASS(FbxBlendShapeChannel)
 public:
  FbxBlendShapeChannel();
  EType GetSubDeformerType() const override { return eBlendShapeChannel; }
  int GetTargetShapeCount() const;
  FbxShape *GetTargetShape(int pIndex) const;
  // One full weight per target shape (percent; 100 where the file has none).
  double *GetTargetShapeFullWeights();
  bool AddTargetShape(FbxShape *pShape, double pFullDeformPercent = 100.0);
  // The blend-shape deformer owning the channel, or null.
  class FbxBlendShape *GetBlendShapeDeformer() const;
  FbxPropertyT<double> DeformPercent;

  // Layer internal: the file's FullWeights array (may be longer or shorter
  // than the target list).
  std::vector<double> &StoredFullWeights() { return mFullWeights; }

 private:
  std::vector<double> mFullWeights;
  std::vector<double> mWeightsOut;
};

class FbxBlendShape : public FbxDeformer {
  FBX_LAYER_CLASS(FbxBlendShape)
 public:
  EDeformerType GetDeformerType() const override { return eBlendShape; }
  int GetBlendShapeChannelCount() const { return GetSrcObjectCount<FbxBlendShapeChannel>(); }
  FbxBlendShapeChannel *GetBlendShapeChannel(int pIndex) const { return GetSrcObject<FbxBlendShapeChannel>(pIndex); }
  bool AddBlendShapeChannel(FbxBlendShapeChannel *pChannel) { return ConnectSrcObject(pChannel); }
  FbxGeometry *GetGeometry() const;
};

#endif
