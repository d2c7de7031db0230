#include "fbx_torvex_node_transform.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "fbxsdk.h"
#include "torvex_file_format.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_math_decompose.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"

namespace {
void DecomposeFbxMatrix(FbxAMatrix const &Matrix, torvex_real32 *Position, torvex_real32 *Orientation,
                        torvex_real32 *ScaleShear) {
  torvex_real32 M[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M[r * 3 + c] = (torvex_real32)Matrix.Get(c, r);
  for (int i = 0; i < 3; ++i) Position[i] = (torvex_real32)Matrix.Get(3, i);
  torvex_real32 Rotation[9];
  // A matrix that is not finite keeps its non-finite scale/shear, and the
  // phase that uses it warns once for the bone or track; a warning here would
  // repeat at every sample.
  if (!PolarDecompose(M, 1e-5f, Rotation, ScaleShear) && AreAllFinite(M, 9))
    TorvexLog(WarningLog, ConverterLogOrigin, "Unable to accurately decompose Maya transform Q");
  MatrixToQuaternion(Orientation, Rotation);
  torvex_real32 Length = std::sqrt(Orientation[0] * Orientation[0] + Orientation[1] * Orientation[1] +
                                   Orientation[2] * Orientation[2] + Orientation[3] * Orientation[3]);
  if (Length > 0.0f && std::isfinite(Length)) {
    for (int i = 0; i < 4; ++i) Orientation[i] /= Length;
  } else {
    // Only a non-finite matrix gets here; keep the result a rotation.
    Orientation[0] = Orientation[1] = Orientation[2] = 0.0f;
    Orientation[3] = 1.0f;
  }
}

// The bone NodeMap holds for Node, or null when absent or removed.
void *MappedBone(pointer_hash const *NodeMap, FbxNode *Node) {
  void *Bone = nullptr;
  if (!Node || !FindPointerInHash(NodeMap, PointerHashKey(Node), &Bone)) return nullptr;
  return Bone;
}
}  // namespace

// A node's global and local matrices at the kept time.
struct fbx_node_matrices {
  FbxAMatrix Global, Local;
};

struct fbx_global_transforms {
  torvex_int64 Time = 0;
  std::unordered_map<FbxNode const *, fbx_node_matrices> Kept;
};

fbx_global_transforms *NewFbxGlobalTransforms() {
  void *Block = TorvexAllocate(alignof(fbx_global_transforms), sizeof(fbx_global_transforms));
  return Block ? new (Block) fbx_global_transforms() : nullptr;
}

void FreeFbxGlobalTransforms(fbx_global_transforms *Globals) {
  if (!Globals) return;
  Globals->~fbx_global_transforms();
  TorvexDeallocate(Globals);
}

namespace {
// Node's matrices at Time: walks up to the first ancestor already kept (or
// the top of the chain) and composes down, keeping every node's matrices,
// each node evaluated once.
fbx_node_matrices const &KeptMatrices(fbx_global_transforms *Globals, FbxNode const *Node, FbxTime Time) {
  std::vector<FbxNode const *> Missing;
  fbx_node_matrices const *Above = nullptr;
  for (FbxNode const *Up = Node; Up && !Above; Up = Up->GetTransformParent()) {
    auto Found = Globals->Kept.find(Up);
    if (Found != Globals->Kept.end()) Above = &Found->second;
    else Missing.push_back(Up);
  }
  FbxAMatrix Global = Above ? Above->Global : FbxAMatrix();
  for (size_t i = Missing.size(); i-- > 0;) {
    fbx_node_matrices Matrices;
    Missing[i]->EvaluateFromParent(Global, Time, Matrices.Global, Matrices.Local);
    Global = Matrices.Global;
    Globals->Kept.emplace(Missing[i], Matrices);
  }
  return Globals->Kept.find(Node)->second;
}
}  // namespace

void DecomposeFbxNodeTransform(FbxNode *Node, torvex_int64 Time, torvex_real32 *LocalPosition,
                               torvex_real32 *LocalOrientation, torvex_real32 *LocalScaleShear,
                               torvex_real32 *GlobalPosition, torvex_real32 *GlobalOrientation,
                               torvex_real32 *GlobalScaleShear, fbx_global_transforms *Globals) {
  FbxAMatrix Global, Local;
  if (Globals) {
    if (Globals->Time != Time) Globals->Kept.clear();
    Globals->Time = Time;
    fbx_node_matrices const &Kept = KeptMatrices(Globals, Node, FbxTime(Time));
    Global = Kept.Global;
    Local = Kept.Local;
  } else {
    Global = Node->EvaluateGlobalTransform(FbxTime(Time), FbxNode::eSourcePivot, false, false);
    Local = Node->EvaluateLocalTransform(FbxTime(Time), FbxNode::eSourcePivot, false, false);
  }
  DecomposeFbxMatrix(Local, LocalPosition, LocalOrientation, LocalScaleShear);
  DecomposeFbxMatrix(Global, GlobalPosition, GlobalOrientation, GlobalScaleShear);
}

void StripFbxNodeName(FbxNode *Node) {
  FbxString Name = FbxObject::StripPrefix(Node->GetNameWithoutNameSpacePrefix());
  Node->SetName(Name.Buffer());
}

torvex_uint32 ComputeFbxNodePathCRC(pointer_hash const *NodeMap, void const *SceneRootBone, FbxNode *Node,
                                    char const *TrackName) {
  void *Bone = MappedBone(NodeMap, Node);
  if (!Bone) return 0;
  torvex_uint32 Crc = 0xFFFFFFFFu;
  for (;;) {
    StripFbxNodeName(Node);
    char const *Name = Node->GetName();
    Crc32Update(&Crc, std::strlen(Name), Name);
    if (Bone == SceneRootBone) break;
    Node = Node->GetParent();
    Bone = MappedBone(NodeMap, Node);
    if (!Bone) break;
  }
  if (TrackName) Crc32Update(&Crc, std::strlen(TrackName), TrackName);
  return ~Crc;
}
