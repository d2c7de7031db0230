// BuildFbxNodeGraph: the walk that turns the imported scene into the tool
// node graph, the scene root bone, the merges and the take.
#include <cstring>
#include <vector>

#include "fbx_torvex_animated_properties.h"
#include "fbx_torvex_export.h"
#include "fbx_torvex_node_transform.h"
#include "fbx_torvex_timeline.h"
#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "torvex_log.h"
#include "torvex_pointer_hash.h"
#include "torvex_progress_window.h"
#include "torvex_string.h"
#include "torvex_tool_node_graph.h"

namespace {
char const GroundPlaneName[] = "|groundPlane_transform";

// The material properties textures are looked for on, in this order.
char const *const TextureChannels[] = {
    "DiffuseColor",      "DiffuseFactor",      "EmissiveColor",   "EmissiveFactor",   "AmbientColor",
    "AmbientFactor",     "SpecularColor",      "SpecularFactor",  "ShininessExponent", "NormalMap",
    "Bump",              "TransparentColor",   "TransparencyFactor", "ReflectionColor", "ReflectionFactor",
    "DisplacementColor", "VectorDisplacementColor"};

struct graph_build {
  tool_context *Context;
  tool_node_graph *Graph;
  FbxScene *Scene;
  std::vector<FbxAnimStack *> Stacks;  // the scene's layered stacks, listed once
};

bool IsGroundPlane(FbxNode const *Node) { return std::strcmp(Node->GetName(), GroundPlaneName) == 0; }

void *FindMapped(pointer_hash const *Map, void const *Key) {
  void *Value = nullptr;
  if (!Key || !FindPointerInHash(Map, PointerHashKey(Key), &Value)) return nullptr;
  return Value;
}

bool IsMapped(pointer_hash const *Map, void const *Key) { return FindPointerInHash(Map, PointerHashKey(Key), nullptr); }

void MapPointer(pointer_hash *Map, void const *Key, void *Value) {
  if (!AddPointerToHash(Map, PointerHashKey(Key), Value))
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
}

tool_bone *MappedBone(tool_context const *Context, FbxNode const *Node) {
  return (tool_bone *)FindMapped(Context->NodeMap, Node);
}

// Calls Visit for Node and every node below it, children (in index order)
// before their parent, leaving out "|groundPlane_transform" subtrees. An
// explicit stack, so a deep hierarchy in a file cannot exhaust the thread's.
// The children are found by stepping through the node's sources once:
// asking for child i counts the sources up to it, which for a root of
// thousands of models costs their square.
template <class Visitor>
void WalkChildrenFirst(FbxNode *Node, Visitor &&Visit) {
  struct pending {
    FbxNode *Node;
    int NextSource;
  };
  if (IsGroundPlane(Node)) return;
  std::vector<pending> Stack{{Node, 0}};
  while (!Stack.empty()) {
    pending &Top = Stack.back();
    if (Top.NextSource < Top.Node->GetSrcObjectCount()) {
      FbxNode *Child = FbxCast<FbxNode>(Top.Node->GetSrcObject(Top.NextSource++));
      if (Child && !IsGroundPlane(Child)) Stack.push_back({Child, 0});
      continue;
    }
    FbxNode *Done = Top.Node;
    Stack.pop_back();
    Visit(Done);
  }
}

torvex_int32 CountProgressNodes(FbxNode *Root) {
  torvex_int32 Count = 0;
  WalkChildrenFirst(Root, [&Count](FbxNode *) { ++Count; });
  return Count;
}

// Equal file names: 'A'..'Z' against 'a'..'z' and "\" against "/".
bool SameFileName(char const *A, char const *B) {
  auto Fold = [](char C) -> char {
    if (C >= 'A' && C <= 'Z') return (char)(C - 'A' + 'a');
    return C == '\\' ? '/' : C;
  };
  for (; *A || *B; ++A, ++B)
    if (Fold(*A) != Fold(*B)) return false;
  return true;
}

void AddMaterialEntry(graph_build &Build, FbxObject *Object, bool IsTexture) {
  tool_material *Entry = AddToolMaterial(Build.Graph);
  if (!Entry) return;
  (IsTexture ? Entry->Texture : Entry->Material) = Object;
  MapPointer(Build.Context->MaterialMap, Object, Entry);
}

void RegisterTexture(graph_build &Build, FbxTexture *Texture) {
  if (!Texture) return;
  FbxFileTexture *File = FbxCast<FbxFileTexture>(Texture);
  if (File && !IsMapped(Build.Context->TextureMap, Texture)) {
    char const *FileName = File->GetFileName();
    tool_texture *Record = Build.Graph->Textures;
    while (Record && !SameFileName(Record->FileName, FileName)) Record = Record->NextInGraph;
    if (!Record) Record = AddToolTexture(Build.Graph, FileName, Texture);
    if (Record) {
      // The texture being registered decides: a normal map may share its
      // file with a plain texture registered earlier.
      if (Texture->GetTextureUse() == FbxTexture::eBumpNormalMap) Record->NormalMap = 1;
      MapPointer(Build.Context->TextureMap, Texture, Record);
    }
  }
  if (!IsMapped(Build.Context->MaterialMap, Texture)) AddMaterialEntry(Build, Texture, true);
}

void RegisterChannelTextures(graph_build &Build, FbxProperty const &Channel) {
  int const Count = Channel.GetSrcObjectCount<FbxTexture>();
  for (int i = 0; i < Count; ++i) {
    if (FbxLayeredTexture *Layered = Channel.GetSrcObject<FbxLayeredTexture>(i)) {
      for (int Layer = 0; Layer < Layered->GetSrcObjectCount<FbxTexture>(); ++Layer)
        RegisterTexture(Build, Layered->GetSrcObject<FbxTexture>(Layer));
    } else {
      RegisterTexture(Build, Channel.GetSrcObject<FbxTexture>(i));
    }
  }
}

void RegisterMaterial(graph_build &Build, FbxSurfaceMaterial *Material) {
  if (!Material || IsMapped(Build.Context->MaterialMap, Material)) return;
  AddMaterialEntry(Build, Material, false);
  for (char const *Name : TextureChannels) {
    FbxProperty Channel = Material->FindProperty(Name);
    if (Channel.IsValid()) RegisterChannelTextures(Build, Channel);
  }
}

// A node without materials gets "Material", and its mesh a by-polygon
// material layer that gives every polygon that material.
void AddDefaultMaterial(graph_build &Build, FbxNode *Node) {
  FbxSurfaceMaterial *Material = FbxSurfaceMaterial::Create(Build.Scene->GetFbxManager(), "Material");
  RegisterMaterial(Build, Material);
  Node->AddMaterial(Material);
  FbxMesh *Mesh = Node->GetMesh();
  if (!Mesh) return;
  FbxGeometryElementMaterial *Element = Mesh->CreateElementMaterial();
  Element->SetMappingMode(FbxLayerElement::eByPolygon);
  Element->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  Element->GetIndexArray().Items().assign((size_t)Mesh->GetPolygonCount(), 0);
}

void AddSceneNode(graph_build &Build, FbxNode *Node) {
  if (Node->GetGeometry()) {
    AddToolMesh(Build.Graph, Node);
    int const Count = Node->GetMaterialCount();
    for (int i = 0; i < Count; ++i) RegisterMaterial(Build, Node->GetMaterial(i));
    if (Count == 0) AddDefaultMaterial(Build, Node);
  }
  tool_bone *Bone = AddToolBone(Build.Graph, Node);
  if (!Bone) return;
  CollectAnimationCurves(Build.Graph, Node, Bone, Build.Stacks);
  SetNodeMapping(Build.Context, Node, Bone);
}

// Strips every bone's node name and picks the scene root bone: the bone
// list runs newest first, so the last match met is the bone added first.
void ChooseSceneRootBone(graph_build &Build) {
  for (tool_bone *Bone = Build.Graph->Bones; Bone; Bone = Bone->NextInGraph) {
    StripFbxNodeName(Bone->SceneNode);
    if (!FindLowercaseSubstring(Bone->SceneNode->GetName(), "TorvexRootBone")) continue;
    if (Build.Context->SceneRootBone)
      TorvexLog(ErrorLog, ConverterLogOrigin,
                "Found two SRBs in the scene. Using a random one, which is probably not what you wanted.");
    Build.Context->SceneRootBone = Bone;
  }
}

// Every bone but the scene root bone joins its parent's node, so each
// hierarchy under the scene root becomes one node and the scene root bone
// keeps a node apart from its parent's.
void MergeBoneHierarchies(graph_build &Build) {
  for (tool_bone *Bone = Build.Graph->Bones; Bone; Bone = Bone->NextInGraph) {
    if (Bone == Build.Context->SceneRootBone) continue;
    if (tool_bone *Parent = MappedBone(Build.Context, Bone->SceneNode->GetParent()))
      MergeToolNodes(Build.Graph, Bone->Node, Parent->Node);
  }
}

tool_bone *FindMeshOwner(graph_build const &Build, FbxNode *Node) {
  for (; Node; Node = Node->GetParent())
    if (tool_bone *Bone = MappedBone(Build.Context, Node)) return Bone;
  return Build.Context->SceneRootBone;
}

// Joins Mesh's node with the node of every cluster bone of its skins; false
// when the mesh has no skin.
bool AttachToClusterBones(graph_build &Build, tool_mesh *Mesh) {
  FbxGeometry *Geometry = Mesh->SceneNode->GetMesh();
  bool Skinned = false;
  int const SkinCount = Geometry ? Geometry->GetDeformerCount(FbxDeformer::eSkin) : 0;
  for (int s = 0; s < SkinCount; ++s) {
    FbxSkin *Skin = (FbxSkin *)Geometry->GetDeformer(s, FbxDeformer::eSkin);
    if (!Skin) continue;
    Skinned = true;
    for (int c = 0; c < Skin->GetClusterCount(); ++c) {
      FbxCluster *Cluster = Skin->GetCluster(c);
      tool_bone *Bone = Cluster ? MappedBone(Build.Context, Cluster->GetLink()) : nullptr;
      if (Bone) MergeToolNodes(Build.Graph, Mesh->Node, Bone->Node);
    }
  }
  return Skinned;
}

// A skinned mesh joins its clusters' bones; its owner, when left alone in
// its node, is removed, unless it is the scene root bone, which the context
// keeps pointing at. Any other mesh joins its owner.
void AttachMeshes(graph_build &Build) {
  for (tool_mesh *Mesh = Build.Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    tool_bone *Owner = FindMeshOwner(Build, Mesh->SceneNode);
    if (AttachToClusterBones(Build, Mesh)) {
      if (Owner && Owner != Build.Context->SceneRootBone && Owner->Node->MeshCount == 0 &&
          Owner->Node->BoneCount == 1) {
        SetNodeMapping(Build.Context, Owner->SceneNode, nullptr);
        RemoveToolNode(Build.Graph, Owner->Node);
      }
    } else if (Owner) {
      MergeToolNodes(Build.Graph, Mesh->Node, Owner->Node);
    }
  }
}

FbxString FirstAnimationStackName(FbxScene *Scene) {
  std::vector<std::string> const Names = GetTakeNames(Scene);
  return Names.empty() ? FbxString() : FbxString(Names[0].c_str());
}

FbxAnimStack *FindAnimationStack(FbxScene *Scene, char const *Name) {
  for (int i = 0; i < Scene->GetSrcObjectCount<FbxAnimStack>(); ++i) {
    FbxAnimStack *Stack = Scene->GetSrcObject<FbxAnimStack>(i);
    if (Stack && std::strcmp(Stack->GetName(), Name) == 0) return Stack;
  }
  return nullptr;
}

void AddTake(graph_build &Build) {
  take_range *Take = AddTakeRange(Build.Graph, 0, 0, 0);
  FbxString Name = Build.Context->TakeName.c_str();
  if (Name.IsEmpty()) Name = FirstAnimationStackName(Build.Scene);
  TorvexLog(InfoLog, ConverterLogOrigin, "Processing FBX Take %s", Name.Buffer());
  FbxAnimStack *Stack = FindAnimationStack(Build.Scene, Name.Buffer());
  if (!Stack) return;
  Build.Scene->SetCurrentAnimationStack(Stack);
  FbxTimeSpan Span;
  if (FbxTakeInfo *Info = Build.Scene->GetTakeInfo(Stack->GetNameWithoutNameSpacePrefix()))
    Span = Info->mLocalTimeSpan;
  else
    Build.Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
  if (!Take) return;
  Take->StartTime = Span.GetStart().Get();
  Take->StopTime = Span.GetStop().Get();
  Take->FrameCount = CountTakeFrames(Build.Scene, Take->StartTime, Take->StopTime);
}

void AddBlendShapes(graph_build &Build) {
  for (tool_mesh *Mesh = Build.Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    FbxGeometry *Geometry = Mesh->SceneNode->GetGeometry();
    int const Count = Geometry ? Geometry->GetDeformerCount(FbxDeformer::eBlendShape) : 0;
    for (int i = 0; i < Count; ++i) {
      FbxDeformer *Deformer = Geometry->GetDeformer(i, FbxDeformer::eBlendShape);
      tool_blend_shape *Shape = Deformer ? AddToolBlendShape(Build.Graph, Mesh->SceneNode, Deformer) : nullptr;
      if (Shape) MapPointer(Build.Context->BlendShapeMap, Deformer, Shape);
    }
  }
}

// The walk advances nothing: the bar shows the node count with none done.
void ShowProgressTotal(progress_window *Window, FbxNode *Root) {
  if (!Window) return;
  SetProgressTotal(Window, CountProgressNodes(Root));
  Window->Done = 0;
  UpdateProgress(Window);
}

// The import window closes once the graph is built; the context then no
// longer points at it. A Cancel pressed there ends the export.
void CloseImportProgress(tool_context *Context) {
  if (!Context->ProgressWindow) return;
  if (CloseCancelledImport(Context->ProgressWindow)) {
    Context->ImportCancelled = 1;
    Context->ProgressWindow = nullptr;
    return;
  }
  WaitForProgressClose(Context->ProgressWindow);
  DestroyProgressWindow(Context->ProgressWindow);
  Context->ProgressWindow = nullptr;
}
}  // namespace

tool_node_graph *BuildFbxNodeGraph(tool_context *Context) {
  CheckParameter(Context && Context->Scene, ConverterLogOrigin, nullptr);
  tool_node_graph *Graph = CreateToolNodeGraph();
  if (!Graph) return nullptr;
  try {
    graph_build Build{Context, Graph, Context->Scene, ListLayeredAnimStacks(Context->Scene)};
    Context->SceneRootBone = nullptr;
    FbxNode *Root = Build.Scene->GetRootNode();
    ShowProgressTotal(Context->ProgressWindow, Root);
    if (!IsGroundPlane(Root))
      for (int i = 0; i < Root->GetSrcObjectCount(); ++i)
        if (FbxNode *Child = FbxCast<FbxNode>(Root->GetSrcObject(i)))
          WalkChildrenFirst(Child, [&Build](FbxNode *Node) { AddSceneNode(Build, Node); });
    ChooseSceneRootBone(Build);
    MergeBoneHierarchies(Build);
    AttachMeshes(Build);
    AddTake(Build);
    AddBlendShapes(Build);
  } catch (...) {
    // Memory ran out on the standard heap: the graph built so far goes,
    // and the caller sees what was thrown.
    Context->SceneRootBone = nullptr;
    DestroyToolNodeGraph(Graph);
    throw;
  }
  CloseImportProgress(Context);
  return Graph;
}
