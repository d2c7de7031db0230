// Skins, clusters, blend shapes and their channels, and their readers.
#include <algorithm>

#include "fbx_deformer.h"
#include "fbx_geometry_internal.h"
#include "fbx_mesh.h"

// Builds the deformer objects and fills them from parsed document elements. Clusters and skins
// keep control-point indices and weights in parallel vectors. Bones, target shapes and channels
// are attached through object connections rather than stored fields. Each reader returns true
// without reading when the object is not of its type. The cluster reader hands its index and
// weight arrays to ReadFbxLater, so those vectors can still be empty after it returns, until the
// queued reads have run.
FBX_LAYER_CLASS_IMPLEMENT(FbxDeformer, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxSubDeformer, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxCluster, FbxSubDeformer)
FBX_LAYER_CLASS_IMPLEMENT(FbxSkin, FbxDeformer)
FBX_LAYER_CLASS_IMPLEMENT(FbxBlendShapeChannel, FbxSubDeformer)
FBX_LAYER_CLASS_IMPLEMENT(FbxBlendShape, FbxDeformer)

namespace {
// Name of the reference property through which the associate model is connected: SetAssociateModel
// creates it with AddProperty, and GetAssociateModel only looks it up.
const char *const AssociateModelProperty = "SrcModelReference";
}

// ---- Cluster ----
void FbxCluster::SetLink(FbxNode *pNode) {
  while (FbxNode *Old = GetLink()) DisconnectSrcObject(Old);
  // The loop above disconnects node sources until GetLink finds none, so the cluster ends with at
  // most this one link; a null pNode just clears it.
  if (pNode) ConnectSrcObject(pNode);
}

FbxNode *FbxCluster::GetAssociateModel() const {
  return FindProperty(AssociateModelProperty).GetSrcObject<FbxNode>(0);
}

void FbxCluster::SetAssociateModel(FbxNode *pNode) {
  // AddProperty lets the first call create the property; its old sources are then dropped, so at
  // most one model stays connected.
  FbxProperty Property = AddProperty(AssociateModelProperty, eFbxReference, "object");
  while (FbxObject *Old = Property.GetSrcObject(0)) Property.DisconnectSrcObject(Old);
  if (pNode) Property.ConnectSrcObject(pNode);
}

void FbxCluster::AddControlPointIndex(int pIndex, double pWeight) {
  // No range check and no merging of duplicates; the two pushes keep mIndices and mWeights the
  // same length.
  mIndices.push_back(pIndex);
  mWeights.push_back(pWeight);
}

void FbxCluster::SetControlPointIWCount(int pCount) {
  // A negative count is treated as 0; growing pads with index 0 and weight 0, and shrinking drops
  // entries from the end.
  size_t Count = pCount > 0 ? (size_t)pCount : 0;
  mIndices.resize(Count, 0);
  mWeights.resize(Count, 0.0);
}

FbxAMatrix &FbxCluster::GetTransformMatrix(FbxAMatrix &pMatrix) const {
  pMatrix = mTransformLink * mStoredTransform;
  return pMatrix;
}

FbxAMatrix &FbxCluster::GetTransformLinkMatrix(FbxAMatrix &pMatrix) const {
  pMatrix = mTransformLink;
  return pMatrix;
}

FbxAMatrix &FbxCluster::GetTransformAssociateModelMatrix(FbxAMatrix &pMatrix) const {
  pMatrix = mTransformAssociate;
  return pMatrix;
}

// Storing TransformLink^-1 * pMatrix makes GetTransformMatrix's TransformLink * stored give
// pMatrix back: a link translated by (2,0,0) and an identity pMatrix store a translation by
// (-2,0,0).
void FbxCluster::SetTransformMatrix(const FbxAMatrix &pMatrix) { mStoredTransform = mTransformLink.Inverse() * pMatrix; }

// ---- Skin ----
void FbxSkin::AddControlPointIndex(int pIndex, double pBlendWeight) {
  // The position is taken before the push, so it is this entry's; a repeated index overwrites the
  // map. Adding (5, 0.2) and then (5, 0.7) maps 5 to entry 1, so its weight reads 0.7.
  mLastEntryOf[pIndex] = mIndices.size();
  mIndices.push_back(pIndex);
  mWeights.push_back(pBlendWeight);
}

double FbxSkin::GetControlPointBlendWeight(int pControlPoint) const {
  auto Found = mLastEntryOf.find(pControlPoint);
  return Found == mLastEntryOf.end() ? 0.0 : mWeights[Found->second];
}

FbxGeometry *FbxSkin::GetGeometry() const { return GetDstObject<FbxGeometry>(0); }

// ---- Blend shapes ----
FbxBlendShapeChannel::FbxBlendShapeChannel() : DeformPercent(this, "DeformPercent", eFbxDouble, "Number", 0.0) {}

int FbxBlendShapeChannel::GetTargetShapeCount() const { return GetSrcObjectCount<FbxShape>(); }

FbxShape *FbxBlendShapeChannel::GetTargetShape(int pIndex) const { return GetSrcObject<FbxShape>(pIndex); }

// Files may store more weights than targets (one per vertex) or fewer:
// target i takes stored weight i, or 100 when there is none.
double *FbxBlendShapeChannel::GetTargetShapeFullWeights() {
  size_t Count = (size_t)GetTargetShapeCount();
  // With 3 targets and stored weights {50, 80}, this gives {50, 80, 100}; with 5 stored weights,
  // only the first 3 are used. The returned pointer points into mWeightsOut, which the next call
  // refills.
  mWeightsOut.assign(Count, 100.0);
  for (size_t i = 0; i < Count && i < mFullWeights.size(); ++i) mWeightsOut[i] = mFullWeights[i];
  return mWeightsOut.empty() ? nullptr : mWeightsOut.data();
}

bool FbxBlendShapeChannel::AddTargetShape(FbxShape *pShape, double pFullDeformPercent) {
  // The count is taken before connecting, so it is the new target's position. A failed connect
  // leaves the weights untouched, and any gap in a short stored list is padded with 100.
  size_t Index = (size_t)GetTargetShapeCount();
  if (!ConnectSrcObject(pShape)) return false;
  if (mFullWeights.size() <= Index) mFullWeights.resize(Index + 1, 100.0);
  mFullWeights[Index] = pFullDeformPercent;
  return true;
}

FbxBlendShape *FbxBlendShapeChannel::GetBlendShapeDeformer() const { return GetDstObject<FbxBlendShape>(0); }

FbxGeometry *FbxBlendShape::GetGeometry() const { return GetDstObject<FbxGeometry>(0); }

// ---- Readers ----
namespace {
FbxAMatrix ReadMatrix(fbx_document const &D, torvex_int32 E, const char *Name) {
  FbxAMatrix M;
  double Values[16];
  // Values are row-major: Values[4*r+c] goes to M[r][c]. When the read fails, M is returned as
  // default-constructed.
  if (ReadFbxMatrix(D, E, Name, Values))
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) M[r][c] = Values[4 * r + c];
  return M;
}

// Index and weight arrays pair up; entries without a partner are dropped.
void ReadPairs(fbx_document const &D, torvex_int32 E, const char *WeightName, std::vector<torvex_int32> &Indices,
               std::vector<torvex_real64> &Weights) {
  CopyFbxArrayInt32(D, GetFbxChildArray(D, E, "Indexes"), Indices);
  CopyFbxArrayReal64(D, GetFbxChildArray(D, E, WeightName), Weights);
  // With 4 indices and 3 weights, only the first 3 pairs are kept.
  size_t Count = std::min(Indices.size(), Weights.size());
  Indices.resize(Count);
  Weights.resize(Count);
}

FbxCluster::ELinkMode ParseLinkMode(fbx_document const &D, torvex_int32 E) {
  // A missing Mode child gives a null value, which is not text and reads as integer 0, so it falls
  // to eNormalize, as do unknown names and numbers other than 1 and 2.
  torvex_int32 Mode = FindFbxChild(D, E, "Mode");
  fbx_value const *Value = GetFbxValue(D, Mode, 0);
  if (IsFbxText(Value)) {
    std::string_view Text = GetFbxText(D, Value);
    return Text == "Additive" ? FbxCluster::eAdditive : Text == "TotalOne" || Text == "Total1" ? FbxCluster::eTotalOne
                                                                                                 : FbxCluster::eNormalize;
  }
  torvex_int64 Number = GetFbxInteger(Value, 0);
  return Number == 1 ? FbxCluster::eAdditive : Number == 2 ? FbxCluster::eTotalOne : FbxCluster::eNormalize;
}
}  // namespace

bool ReadFbxSkin(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxSkin *Skin = FbxCast<FbxSkin>(Object);
  if (!Skin) return true;
  std::string_view Type = GetFbxChildText(D, E, "SkinningType");
  Skin->SetSkinningType(Type == "Rigid"            ? FbxSkin::eRigid
                        : Type == "DualQuaternion" ? FbxSkin::eDualQuaternion
                        : Type == "Blend"          ? FbxSkin::eBlend
                                                   : FbxSkin::eLinear);
  // 50 when the child is absent or not a number.
  Skin->SetDeformAccuracy(GetFbxChildReal(D, E, "Link_DeformAcuracy", 50.0));
  std::vector<torvex_int32> Indices;
  std::vector<torvex_real64> Weights;
  ReadPairs(D, E, "BlendWeights", Indices, Weights);
  // Goes through AddControlPointIndex so the skin's last-entry map is built.
  for (size_t i = 0; i < Indices.size(); ++i) Skin->AddControlPointIndex(Indices[i], Weights[i]);
  return true;
}

bool ReadFbxCluster(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &Status) {
  FbxCluster *Cluster = FbxCast<FbxCluster>(Object);
  if (!Cluster) return true;
  // The pairs go straight into the cluster, beside other reads.
  fbx_value const *Indexes = GetFbxChildArray(D, E, "Indexes");
  // Each pair costs 12 bytes (a 4-byte index and an 8-byte weight); this weight is what the job
  // queue uses to decide when to start threads.
  torvex_uint64 Weight = GetFbxArrayCount(Indexes) * 12;
  // When the document has no queue, the job runs at once; otherwise it is queued, capturing D by
  // reference and Cluster by pointer, so both must outlive the later reads.
  if (!ReadFbxLater(D,
                    {[&D, E, Cluster](FbxStatus &) {
                       ReadPairs(D, E, "Weights", Cluster->StoredIndices(), Cluster->StoredWeights());
                       return true;
                     },
                     Weight},
                    Status))
    return false;
  Cluster->SetLinkMode(ParseLinkMode(D, E));
  // The file's matrix goes in as stored; SetTransformMatrix would invert it by TransformLink a
  // second time.
  Cluster->SetStoredTransform(ReadMatrix(D, E, "Transform"));
  Cluster->SetTransformLinkMatrix(ReadMatrix(D, E, "TransformLink"));
  Cluster->SetTransformAssociateModelMatrix(ReadMatrix(D, E, "TransformAssociateModel"));
  return true;
}

bool ReadFbxBlendShapeChannel(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxBlendShapeChannel *Channel = FbxCast<FbxBlendShapeChannel>(Object);
  if (!Channel) return true;
  // Copied at whatever length the file gives; GetTargetShapeFullWeights matches it to the target
  // count.
  CopyFbxArrayReal64(D, GetFbxChildArray(D, E, "FullWeights"), Channel->StoredFullWeights());
  // A plain DeformPercent child counts when no property gives the value.
  torvex_int32 Percent = FindFbxChild(D, E, "DeformPercent");
  // Percent >= 0 means the child exists; a non-number value sets 0.
  if (Percent >= 0 && !Channel->FindProperty("DeformPercent").IsValid())
    Channel->DeformPercent.Set(GetFbxReal(GetFbxValue(D, Percent, 0), 0.0));
  return true;
}
