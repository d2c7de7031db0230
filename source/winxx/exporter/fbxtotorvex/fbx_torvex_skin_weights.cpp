/*
 * Gathers one mesh's FBX skin weights into per-control-point influence lists for the later mesh
 * phase. BuildSkinWeights walks each cluster of each skin and finds the cluster's link node's
 * tool_bone in the context's node map. It passes each finite weight to AddSkinWeight, which gives
 * a new bone the next index through BoneMap and a record, then prepends a block-allocated
 * influence to its control point's list. Afterwards BuildSkinWeights finds the largest influence
 * count, turns the records into BoneArray and sizes the scratch array; FreeSkinWeights releases
 * everything.
 */
#include "fbx_torvex_skin_weights.h"

#include <cmath>

#include "fbxsdk.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"
#include "torvex_tool_node_graph.h"

namespace {
skin_weights *CreateSkinWeights(torvex_int32 ControlPointCount) {
  skin_weights *Weights = TorvexAllocateArray(skin_weights, 1);
  if (!Weights) return nullptr;
  *Weights = skin_weights();
  Weights->ControlPointCount = ControlPointCount;
  Weights->CurrentVertex = -1;
  Weights->BoneMap = NewPointerHash();
  // One entry more than the control points, so a mesh without control points still asks for one
  // entry.
  Weights->InfluenceCounts = TorvexAllocateArray(torvex_int32, (torvex_uint64)ControlPointCount + 1);
  Weights->InfluenceLists = TorvexAllocateArray(skin_influence *, (torvex_uint64)ControlPointCount + 1);
  // Value-initialisation above left every pointer null, so FreeSkinWeights can release whatever
  // part was made.
  if (!Weights->BoneMap || !Weights->InfluenceCounts || !Weights->InfluenceLists) {
    FreeSkinWeights(Weights);
    return nullptr;
  }
  // AddSkinWeight only ever prepends to these lists and counts up from these zeros.
  for (torvex_int32 Index = 0; Index < ControlPointCount; ++Index) {
    Weights->InfluenceCounts[Index] = 0;
    Weights->InfluenceLists[Index] = nullptr;
  }
  return Weights;
}

// The bone's index, given the next one (and recorded) when new.
torvex_uint32 FindOrAddBone(skin_weights *Weights, tool_bone *Bone) {
  void *Found = nullptr;
  // The index itself is stored as the hash value and cast back here.
  if (FindPointerInHash(Weights->BoneMap, PointerHashKey(Bone), &Found)) return (torvex_uint32)(torvex_uintaddr)Found;
  // Indices run 0, 1, 2 in order of first appearance; if the add below fails, a later appearance
  // of this bone is not found and takes another index.
  torvex_uint32 Index = Weights->BoneCount++;
  if (!AddPointerToHash(Weights->BoneMap, PointerHashKey(Bone), (void *)(torvex_uintaddr)Index))
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
  // Without a record the index stays valid, but its BoneArray slot remains null.
  skin_bone_record *Record = TorvexAllocateArray(skin_bone_record, 1);
  if (!Record) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to store bone information");
    return Index;
  }
  Record->BoneIndex = Index;
  Record->Bone = Bone;
  Record->Next = Weights->BoneRecords;
  Weights->BoneRecords = Record;
  return Index;
}

skin_influence *TakeInfluence(skin_weights *Weights) {
  skin_influence_block *Block = Weights->Blocks;
  // Only the newest block can have room, since older ones were full when it was made; with 1000
  // control points, 2500 influences fill three blocks, the newest holding 500.
  if (!Block || Block->Used >= Weights->ControlPointCount) {
    Block = TorvexAllocateArray(skin_influence_block, 1);
    if (!Block) return nullptr;
    Block->Entries = TorvexAllocateArray(skin_influence, (torvex_uint64)Weights->ControlPointCount);
    if (!Block->Entries) {
      TorvexDeallocate(Block);
      return nullptr;
    }
    Block->Used = 0;
    Block->Next = Weights->Blocks;
    Weights->Blocks = Block;
  }
  // Entries are never freed one by one, only with their whole block in FreeSkinWeights.
  return &Block->Entries[Block->Used++];
}

void BuildBoneArray(skin_weights *Weights) {
  Weights->BoneArray = TorvexAllocateArray(tool_bone *, (torvex_uint64)Weights->BoneCount + 1);
  if (!Weights->BoneArray) TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to allocate bone array");
  // A bone whose record could not be stored stays without its bone.
  for (torvex_uint32 Index = 0; Weights->BoneArray && Index <= Weights->BoneCount; ++Index) Weights->BoneArray[Index] = nullptr;
  // The records are drained even when the array failed, so none are left behind.
  while (skin_bone_record *Record = Weights->BoneRecords) {
    if (Weights->BoneArray) Weights->BoneArray[Record->BoneIndex] = Record->Bone;
    Weights->BoneRecords = Record->Next;
    TorvexDeallocate(Record);
  }
}
}  // namespace

skin_weights *BuildSkinWeights(tool_context *Context, tool_mesh *Mesh) {
  // A null Context, Mesh or scene node, or a node without a mesh, gives null.
  FbxMesh *FbxMeshOfNode = Context && Mesh && Mesh->SceneNode ? Mesh->SceneNode->GetMesh() : nullptr;
  if (!FbxMeshOfNode) return nullptr;
  int SkinCount = FbxMeshOfNode->GetDeformerCount(FbxDeformer::eSkin);
  if (SkinCount == 0) return nullptr;
  skin_weights *Weights = CreateSkinWeights(FbxMeshOfNode->GetControlPointsCount());
  if (!Weights) return nullptr;
  int NonFinite = 0;
  for (int SkinIndex = 0; SkinIndex < SkinCount; ++SkinIndex) {
    FbxSkin *Skin = (FbxSkin *)FbxMeshOfNode->GetDeformer(SkinIndex, FbxDeformer::eSkin);
    for (int ClusterIndex = 0; ClusterIndex < Skin->GetClusterCount(); ++ClusterIndex) {
      FbxCluster *Cluster = Skin->GetCluster(ClusterIndex);
      void *Bone = nullptr;
      // The value found in the node map is the tool_bone; clusters with no link or an unmapped
      // link add nothing.
      if (!Cluster || !Cluster->GetLink() ||
          !FindPointerInHash(Context->NodeMap, PointerHashKey(Cluster->GetLink()), &Bone) || !Bone)
        continue;
      int *Indices = Cluster->GetControlPointIndices();
      double *ClusterWeights = Cluster->GetControlPointWeights();
      for (int Entry = 0; Entry < Cluster->GetControlPointIndicesCount(); ++Entry) {
        // Narrowing comes first, so a double too large for a float becomes infinite and is dropped
        // below.
        torvex_real32 const Weight = (torvex_real32)ClusterWeights[Entry];
        // One weight that is not a finite number would make its vertex's
        // position and weights not-a-number: it is left out.
        if (!std::isfinite(Weight)) {
          ++NonFinite;
          continue;
        }
        // Indices are range-checked in AddSkinWeight, not here.
        AddSkinWeight(Weights, Indices[Entry], Weight, (tool_bone *)Bone);
      }
    }
  }
  if (NonFinite)
    TorvexLog(WarningLog, ConverterLogOrigin, "Mesh %s: %d skin weights that are not finite numbers were ignored",
              Mesh->SceneNode->GetName(), NonFinite);
  // Counts of 2, 0 and 3 give a MaxInfluences of 3.
  for (torvex_int32 Index = 0; Index < Weights->ControlPointCount; ++Index)
    if (Weights->InfluenceCounts[Index] > Weights->MaxInfluences) Weights->MaxInfluences = Weights->InfluenceCounts[Index];
  BuildBoneArray(Weights);
  Weights->WeightScratch = TorvexAllocateArray(torvex_uint64, (torvex_uint64)Weights->MaxInfluences + 1);
  if (!Weights->WeightScratch) TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to allocate weight array");
  Weights->CurrentVertex = -1;
  return Weights;
}

// The index is checked before FindOrAddBone, so a rejected entry never adds a bone.
void AddSkinWeight(skin_weights *Weights, torvex_int32 Index, torvex_real32 Weight, tool_bone *Bone) {
  CheckParameter(Weights, ConverterLogOrigin, );
  if (Index < 0 || Index >= Weights->ControlPointCount) {
    TorvexLog(WarningLog, ConverterLogOrigin, "Skinning vertex index %d is out of range [0, %d)", Index,
              Weights->ControlPointCount);
    return;
  }
  torvex_uint32 BoneIndex = FindOrAddBone(Weights, Bone);
  // The bone stays registered even when this allocation fails.
  skin_influence *Influence = TakeInfluence(Weights);
  if (!Influence) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to store skinning information");
    return;
  }
  Influence->BoneIndex = BoneIndex;
  Influence->Weight = Weight;
  Influence->Next = Weights->InfluenceLists[Index];
  Weights->InfluenceLists[Index] = Influence;
  // Counted only once the influence is linked, so the count always matches the list length.
  ++Weights->InfluenceCounts[Index];
}

void FreeSkinWeights(skin_weights *Weights) {
  if (!Weights) return;
  while (skin_influence_block *Block = Weights->Blocks) {
    Weights->Blocks = Block->Next;
    TorvexDeallocate(Block->Entries);
    TorvexDeallocate(Block);
  }
  // Records remain only if BuildBoneArray never ran.
  while (skin_bone_record *Record = Weights->BoneRecords) {
    Weights->BoneRecords = Record->Next;
    TorvexDeallocate(Record);
  }
  TorvexDeallocate(Weights->InfluenceCounts);
  TorvexDeallocate(Weights->InfluenceLists);
  TorvexDeallocate(Weights->BoneArray);
  TorvexDeallocate(Weights->WeightScratch);
  FreePointerHash(Weights->BoneMap);
  TorvexDeallocate(Weights);
}
