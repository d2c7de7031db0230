// Bind and rest poses, and their reader.
#include <algorithm>
#include <unordered_map>

#include "fbx_geometry_internal.h"
#include "fbx_pose.h"

FBX_LAYER_CLASS_IMPLEMENT(FbxPose, FbxObject)

int FbxScene::GetPoseCount() const { return GetSrcObjectCount<FbxPose>(); }
FbxPose *FbxScene::GetPose(int pIndex) const { return GetSrcObject<FbxPose>(pIndex); }

// Entries keep their nodes connected as sources, so a node that goes away
// leaves its entry without a node. Entry i's node is usually source i (each
// Add appends one); the sources are searched only when that is not so.
FbxNode *FbxPose::GetNode(int pIndex) const {
  if (pIndex < 0 || pIndex >= GetCount()) return nullptr;
  FbxNode *Node = mEntries[(size_t)pIndex].Node;
  if (pIndex < GetSrcObjectCount() && GetSrcObject(pIndex) == Node) return Node;
  for (int i = 0; i < GetSrcObjectCount(); ++i)
    if (GetSrcObject(i) == Node) return Node;
  return nullptr;
}

FbxMatrix FbxPose::GetMatrix(int pIndex) const {
  return pIndex >= 0 && pIndex < GetCount() ? mEntries[(size_t)pIndex].Matrix : FbxMatrix();
}

bool FbxPose::IsLocalMatrix(int pIndex) const {
  return pIndex >= 0 && pIndex < GetCount() && mEntries[(size_t)pIndex].Local;
}

int FbxPose::Find(const FbxNode *pNode) const {
  auto Found = pNode ? mEntryOf.find(pNode) : mEntryOf.end();
  return Found != mEntryOf.end() && GetNode(Found->second) ? Found->second : -1;
}

int FbxPose::Add(FbxNode *pNode, const FbxMatrix &pMatrix, bool pLocalMatrix) {
  if (!pNode) return -1;
  int At = Find(pNode);
  if (At >= 0) {
    mEntries[(size_t)At].Matrix = pMatrix;
    mEntries[(size_t)At].Local = pLocalMatrix;
    return At;
  }
  ConnectSrcObject(pNode);
  mEntries.push_back({pNode, pMatrix, pLocalMatrix});
  mEntryOf[pNode] = GetCount() - 1;
  return GetCount() - 1;
}

bool ReadFbxMatrix(fbx_document const &D, torvex_int32 E, const char *Name, double *Out) {
  fbx_value const *Value = GetFbxChildArray(D, E, Name);
  if (GetFbxArrayCount(Value) < 16) return false;
  for (int i = 0; i < 16; ++i) Out[i] = GetFbxArrayReal(D, Value, (torvex_uint64)i);
  return true;
}

FbxObject *MakeFbxPose(FbxScene *Scene, const char *Name, std::string_view SubClass) {
  FbxPose *Pose = FbxPose::Create(Scene, Name);
  Pose->SetIsBindPose(SubClass == "BindPose");
  return Pose;
}

// Pose nodes name nodes by id: they are resolved once every node exists.
bool FinishFbxPose(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxPose *Pose = FbxCast<FbxPose>(Object);
  FbxScene *Scene = Object->GetScene();
  if (!Pose || !Scene) return true;
  // One pass over the scene's objects (GetNode(i) would search them for
  // every node).
  std::unordered_map<FbxUInt64, FbxNode *> Nodes;
  for (int i = 0; i < Scene->GetSrcObjectCount(); ++i)
    if (FbxNode *Node = FbxCast<FbxNode>(Scene->GetSrcObject(i))) Nodes.emplace(Node->GetUniqueID(), Node);
  for (torvex_int32 C = GetFbxFirstChild(D, E); C >= 0; C = GetFbxNextSibling(D, C)) {
    if (GetFbxElementName(D, C) != "PoseNode") continue;
    auto Found = Nodes.find((FbxUInt64)GetFbxChildInteger(D, C, "Node", 0));
    double Values[16];
    if (Found == Nodes.end() || !ReadFbxMatrix(D, C, "Matrix", Values)) continue;
    FbxMatrix Matrix;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) Matrix.Set(r, c, Values[4 * r + c]);
    Pose->Add(Found->second, Matrix);
  }
  return true;
}
