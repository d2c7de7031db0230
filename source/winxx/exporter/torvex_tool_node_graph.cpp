#include "torvex_tool_node_graph.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "fbx_torvex_tool_context.h"
#include "torvex_log.h"
#include "torvex_pointer_hash.h"

namespace {

void LinkNodeBeforeSentinel(tool_node_graph *Graph, tool_node *Node) {
  tool_node *Sentinel = &Graph->NodeRing;
  Node->Next = Sentinel;
  Node->Prev = Sentinel->Prev;
  Sentinel->Prev->Next = Node;
  Sentinel->Prev = Node;
  ++Graph->NodeCount;
}

void UnlinkAndFreeNode(tool_node_graph *Graph, tool_node *Node) {
  Node->Prev->Next = Node->Next;
  Node->Next->Prev = Node->Prev;
  DeleteToolRecord(Node);
  --Graph->NodeCount;
}

// Pushes every record of From's list, head first, onto the head of To's
// list, repointing each at Survivor; adds the counts.
template <class Record>
void MoveNodeRecords(Record *&From, torvex_uint32 &FromCount, Record *&To, torvex_uint32 &ToCount,
                     tool_node *Survivor) {
  while (From) {
    Record *Moved = From;
    From = Moved->NextInNode;
    Moved->Node = Survivor;
    Moved->NextInNode = To;
    To = Moved;
  }
  ToCount += FromCount;
  FromCount = 0;
}

// Unlinks Record from a list threaded through NextInGraph.
template <class Record>
void UnlinkFromGraphList(Record *&Head, Record *Target) {
  for (Record **Link = &Head; *Link; Link = &(*Link)->NextInGraph) {
    if (*Link == Target) {
      *Link = Target->NextInGraph;
      return;
    }
  }
}

template <class Record>
void FreeGraphList(Record *Head) {
  while (Head) {
    Record *Next = Head->NextInGraph;
    DeleteToolRecord(Head);
    Head = Next;
  }
}

template <class Record>
void FreeNodeList(Record *Head) {
  while (Head) {
    Record *Next = Head->NextInNode;
    DeleteToolRecord(Head);
    Head = Next;
  }
}

torvex_uint32 WeightOf(tool_node const *Node) { return Node->MeshCount + Node->BoneCount + Node->MaterialCount; }

// Depths are capped here, as the search for the least depth starts here.
const torvex_uint32 DepthCap = 0x10000;

// The bone mapped to Bone's scene parent, or null where its depth stops:
// at the scene root bone, a bone without a scene node, a parent that is not
// there or is mapped to no bone.
tool_bone const *MappedParentBone(tool_context const *Context, tool_bone const *Bone) {
  if (Bone == Context->SceneRootBone || !Bone->SceneNode) return nullptr;
  FbxNode *Parent = Bone->SceneNode->GetParent();
  void *Mapped = nullptr;
  if (!Parent || !FindPointerInHash(Context->NodeMap, PointerHashKey(Parent), &Mapped)) return nullptr;
  return (tool_bone const *)Mapped;
}

// The depth of a bone: 0 where MappedParentBone stops, else one more than
// its mapped parent's, capped at DepthCap. Each bone's depth is worked out
// once and kept in Known, so the depths of a whole chain cost one walk of
// it. A map that leads back into the walk (a loop) never stops: every
// bone on the walk gets the cap.
torvex_uint32 GetBoneDepth(tool_context const *Context, tool_bone const *Bone,
                           std::unordered_map<tool_bone const *, torvex_uint32> &Known) {
  const torvex_uint32 OnWalk = ~0u;
  std::vector<tool_bone const *> Walk;
  torvex_uint32 Depth = 0;
  for (tool_bone const *At = Bone; At;) {
    auto Found = Known.find(At);
    if (Found != Known.end()) {
      Depth = Found->second == OnWalk ? DepthCap : Found->second + 1;
      break;
    }
    Known[At] = OnWalk;
    Walk.push_back(At);
    At = MappedParentBone(Context, At);
  }
  // Walk.back() either stopped (depth 0) or met a known bone (Depth).
  bool Stopped = Depth == 0;
  for (size_t i = Walk.size(); i-- > 0;) {
    torvex_uint32 Own = Stopped && i + 1 == Walk.size() ? 0 : Depth;
    Own = Own > DepthCap ? DepthCap : Own;
    Known[Walk[i]] = Own;
    Depth = Own + 1;
  }
  return Known[Bone];
}

}  // namespace

// A new record of its kind in a new node of its own, at the head of the
// node's and the graph's lists; null, with nothing added, when either the
// record or the node cannot be allocated.
template <class Record>
static Record *AddInNewNode(tool_node_graph *Graph, Record *tool_node::*NodeList,
                            torvex_uint32 tool_node::*NodeCount, Record *tool_node_graph::*GraphList,
                            torvex_uint32 tool_node_graph::*GraphCount) {
  Record *Item = NewToolRecord<Record>();
  tool_node *Node = Item ? AddToolNode(Graph) : nullptr;
  if (!Node) {
    DeleteToolRecord(Item);
    return nullptr;
  }
  Item->Node = Node;
  Item->NextInNode = Node->*NodeList;
  Node->*NodeList = Item;
  ++(Node->*NodeCount);
  Item->NextInGraph = Graph->*GraphList;
  Graph->*GraphList = Item;
  ++(Graph->*GraphCount);
  return Item;
}

tool_node_graph *CreateToolNodeGraph() {
  tool_node_graph *Graph = NewToolRecord<tool_node_graph>();
  if (Graph) Graph->NodeRing.Next = Graph->NodeRing.Prev = &Graph->NodeRing;
  return Graph;
}

tool_node *AddToolNode(tool_node_graph *Graph) {
  CheckParameter(Graph, ExporterLogOrigin, nullptr);
  tool_node *Node = NewToolRecord<tool_node>();
  if (!Node) return nullptr;
  Node->Next = Node->Prev = Node;
  LinkNodeBeforeSentinel(Graph, Node);
  return Node;
}

tool_material *AddToolMaterial(tool_node_graph *Graph) {
  return AddInNewNode(Graph, &tool_node::Materials, &tool_node::MaterialCount, &tool_node_graph::Materials,
                      &tool_node_graph::MaterialCount);
}

tool_vector_track *AddToolVectorTrack(tool_node_graph *Graph) {
  return AddInNewNode(Graph, &tool_node::VectorTracks, &tool_node::VectorTrackCount,
                      &tool_node_graph::VectorTracks, &tool_node_graph::VectorTrackCount);
}

tool_mesh *AddToolMesh(tool_node_graph *Graph, FbxNode *SceneNode) {
  tool_mesh *Mesh = AddInNewNode(Graph, &tool_node::Meshes, &tool_node::MeshCount, &tool_node_graph::Meshes,
                                 &tool_node_graph::MeshCount);
  if (Mesh) Mesh->SceneNode = SceneNode;
  return Mesh;
}

tool_bone *AddToolBone(tool_node_graph *Graph, FbxNode *SceneNode) {
  tool_bone *Bone = AddInNewNode(Graph, &tool_node::Bones, &tool_node::BoneCount, &tool_node_graph::Bones,
                                 &tool_node_graph::BoneCount);
  if (!Bone) return nullptr;
  Bone->Index = -1;
  Bone->SceneNode = SceneNode;
  return Bone;
}

tool_texture *AddToolTexture(tool_node_graph *Graph, char const *FileName, FbxObject *Texture) {
  CheckParameter(Graph, ExporterLogOrigin, nullptr);
  tool_texture *Record = NewToolRecord<tool_texture>();
  if (!Record) return nullptr;
  size_t Length = FileName ? std::strlen(FileName) : 0;
  Record->FileName = (char *)TorvexAllocate(1, Length + 1);
  if (!Record->FileName) {
    DeleteToolRecord(Record);
    return nullptr;
  }
  if (Length) std::memcpy(Record->FileName, FileName, Length);
  Record->FileName[Length] = 0;
  Record->Texture = Texture;
  Record->NextInGraph = Graph->Textures;
  Graph->Textures = Record;
  ++Graph->TextureCount;
  return Record;
}

tool_blend_shape *AddToolBlendShape(tool_node_graph *Graph, FbxNode *MeshNode, FbxObject *BlendShape) {
  CheckParameter(Graph, ExporterLogOrigin, nullptr);
  tool_blend_shape *Record = NewToolRecord<tool_blend_shape>();
  if (!Record) return nullptr;
  Record->MeshNode = MeshNode;
  Record->BlendShape = BlendShape;
  Record->NextInGraph = Graph->BlendShapes;
  Graph->BlendShapes = Record;
  ++Graph->BlendShapeCount;
  return Record;
}

take_range *AddTakeRange(tool_node_graph *Graph, torvex_int64 StartTime, torvex_int64 StopTime,
                         torvex_int32 FrameCount) {
  CheckParameter(Graph, ExporterLogOrigin, nullptr);
  take_range *Take = NewToolRecord<take_range>();
  if (!Take) return nullptr;
  Take->StartTime = StartTime;
  Take->StopTime = StopTime;
  Take->FrameCount = FrameCount;
  Take->NextInGraph = Graph->Takes;
  Graph->Takes = Take;
  ++Graph->TakeCount;
  return Take;
}

void MergeToolNodes(tool_node_graph *Graph, tool_node *A, tool_node *B) {
  if (!Graph || !A || !B || A == B) return;
  tool_node *Survivor = WeightOf(B) > WeightOf(A) ? B : A;
  tool_node *Absorbed = Survivor == A ? B : A;
  MoveNodeRecords(Absorbed->Meshes, Absorbed->MeshCount, Survivor->Meshes, Survivor->MeshCount, Survivor);
  MoveNodeRecords(Absorbed->Bones, Absorbed->BoneCount, Survivor->Bones, Survivor->BoneCount, Survivor);
  MoveNodeRecords(Absorbed->VectorTracks, Absorbed->VectorTrackCount, Survivor->VectorTracks,
                  Survivor->VectorTrackCount, Survivor);
  MoveNodeRecords(Absorbed->Materials, Absorbed->MaterialCount, Survivor->Materials, Survivor->MaterialCount,
                  Survivor);
  UnlinkAndFreeNode(Graph, Absorbed);
}

void RemoveToolNode(tool_node_graph *Graph, tool_node *Node) {
  if (!Node) return;
  CheckParameter(Graph && !Node->Meshes && !Node->Materials && Node->BoneCount <= 1, ExporterLogOrigin, );
  if (tool_bone *Bone = Node->Bones) {
    UnlinkFromGraphList(Graph->Bones, Bone);
    --Graph->BoneCount;
    FreeToolBone(Bone);
  }
  for (tool_vector_track *Track = Node->VectorTracks; Track;) {
    tool_vector_track *Next = Track->NextInNode;
    UnlinkFromGraphList(Graph->VectorTracks, Track);
    --Graph->VectorTrackCount;
    DeleteToolRecord(Track);
    Track = Next;
  }
  UnlinkAndFreeNode(Graph, Node);
}

void FreeToolBone(tool_bone *Bone) { DeleteToolRecord(Bone); }

void DestroyToolNodeGraph(tool_node_graph *Graph) {
  if (!Graph) return;
  tool_node *Sentinel = &Graph->NodeRing;
  for (tool_node *Node = Sentinel->Prev; Node != Sentinel;) {
    tool_node *Older = Node->Prev;
    FreeNodeList(Node->Meshes);
    FreeNodeList(Node->Bones);
    FreeNodeList(Node->VectorTracks);
    FreeNodeList(Node->Materials);
    DeleteToolRecord(Node);
    Node = Older;
  }
  for (tool_texture *Texture = Graph->Textures; Texture; Texture = Texture->NextInGraph)
    TorvexDeallocate(Texture->FileName);
  FreeGraphList(Graph->Textures);
  FreeGraphList(Graph->Takes);
  FreeGraphList(Graph->BlendShapes);
  DeleteToolRecord(Graph);
}

tool_bone *FindModelRootBone(tool_context const *Context, tool_node const *Node) {
  if (!Node || !Node->Bones) return nullptr;
  CheckParameter(Context, ExporterLogOrigin, nullptr);
  tool_bone *Best = nullptr;
  torvex_uint32 BestDepth = DepthCap;
  std::unordered_map<tool_bone const *, torvex_uint32> Known;
  for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode) {
    torvex_uint32 Depth = GetBoneDepth(Context, Bone, Known);
    if (Depth <= BestDepth) {
      Best = Bone;
      BestDepth = Depth;
    }
  }
  return Best;
}
