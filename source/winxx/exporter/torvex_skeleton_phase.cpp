#include "torvex_skeleton_phase.h"

#include <cmath>

#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_math_affine.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_pointer_hash.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_skeleton_builder.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {

enum : torvex_uint32 { MoveToOriginSettingId = 97 };  // "Move to Origin"

// Node's item name interned in the parse's strings; null when it has none.
char const *InternedItemName(phase_context *Context, tool_node const *Node) {
  char const *Name = GetToolNodeItemName(Context->Tool, Node);
  return Name ? MapString(Context->Strings, Name) : nullptr;
}

// The first node up from Node (itself included) that has a requester.
requester const *FirstSettingsGroup(settings_node const *Node) {
  for (; Node; Node = Node->Parent)
    if (Node->Requester) return Node->Requester;
  return nullptr;
}

struct decomposed_bone {
  torvex_real32 LocalPosition[3], LocalOrientation[4], LocalScaleShear[9];
  torvex_real32 GlobalPosition[3], GlobalOrientation[4], GlobalScaleShear[9];
};

// Values not all finite become the identity's (Identity, Count of them);
// true when they did.
bool ReplaceNonFinite(torvex_real32 *Values, torvex_real32 const *Identity, int Count) {
  if (AreAllFinite(Values, Count)) return false;
  for (int Index = 0; Index < Count; ++Index) Values[Index] = Identity[Index];
  return true;
}

torvex_real32 const ZeroPosition[3] = {0.0f, 0.0f, 0.0f};
torvex_real32 const IdentityOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
torvex_real32 const IdentityScaleShear[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
torvex_real32 const IdentityMatrix4x4[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// A bone's transform with every part that is not all finite (a NaN or
// infinite key or value in the file) replaced by the identity's part, so
// the file holds only finite numbers. NonFinite (may be null) tells whether
// a part was replaced.
decomposed_bone DecomposeBone(tool_context const *Tool, tool_bone const *Bone, bool *NonFinite = nullptr) {
  decomposed_bone Parts;
  DecomposeNodeTransform(Tool, Bone, Parts.LocalPosition, Parts.LocalOrientation, Parts.LocalScaleShear,
                         Parts.GlobalPosition, Parts.GlobalOrientation, Parts.GlobalScaleShear);
  bool Replaced = ReplaceNonFinite(Parts.LocalPosition, ZeroPosition, 3);
  Replaced |= ReplaceNonFinite(Parts.LocalOrientation, IdentityOrientation, 4);
  Replaced |= ReplaceNonFinite(Parts.LocalScaleShear, IdentityScaleShear, 9);
  Replaced |= ReplaceNonFinite(Parts.GlobalPosition, ZeroPosition, 3);
  Replaced |= ReplaceNonFinite(Parts.GlobalOrientation, IdentityOrientation, 4);
  Replaced |= ReplaceNonFinite(Parts.GlobalScaleShear, IdentityScaleShear, 9);
  if (NonFinite) *NonFinite = Replaced;
  return Parts;
}

void WarnNonFiniteRest(FbxNode const *SceneNode) {
  TorvexLog(WarningLog, ExporterLogOrigin,
            "Bone %s has a rest transform that is not finite: its non-finite parts are exported as the identity",
            SceneNode ? SceneNode->GetName() : "");
}

void ComposeGlobalTransform(decomposed_bone const &Parts, torvex_transform *Global) {
  Copy3(Global->Position, Parts.GlobalPosition);
  Copy4(Global->Orientation, Parts.GlobalOrientation);
  for (int Index = 0; Index < 9; ++Index) Global->ScaleShear[Index / 3][Index % 3] = Parts.GlobalScaleShear[Index];
  RecomputeTransformFlags(Global);
}

// The affine inverse of the bone's world matrix, built from its global
// transform (the scale/shear only where its flags keep it).
void BuildInverseWorldMatrix(decomposed_bone const &Parts, torvex_real32 *InverseWorld) {
  torvex_transform Global;
  ComposeGlobalTransform(Parts, &Global);
  torvex_real32 World[16];
  BuildCompositeTransform4x4(&Global, World);
  InvertAffine4x4(InverseWorld, World);
}

// Adds every included bone of Node to Builder in list order, numbering them.
void AddIncludedBones(phase_context *Context, tool_node *Node, skeleton_builder *Builder) {
  torvex_int32 Included = 0;
  for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode) {
    if (!IsToolBoneIncluded(Bone)) continue;
    Bone->Index = Included++;
    bool NonFinite = false;
    decomposed_bone const Parts = DecomposeBone(Context->Tool, Bone, &NonFinite);
    torvex_real32 InverseWorld[16];
    BuildInverseWorldMatrix(Parts, InverseWorld);
    // A singular world matrix has no inverse.
    NonFinite |= ReplaceNonFinite(InverseWorld, IdentityMatrix4x4, 16);
    if (NonFinite) WarnNonFiniteRest(Bone->SceneNode);
    char const *Name = Bone->SceneNode ? MapString(Context->Strings, Bone->SceneNode->GetName()) : nullptr;
    AddBone(Builder, Name, Parts.LocalPosition, Parts.LocalOrientation, Parts.LocalScaleShear, InverseWorld);
  }
}

// A bone's parent is the bone of its scene node's parent; the scene root
// bone, and a bone whose parent node has no bone, are roots. A parent that
// was left out still has index -1, so its child becomes a root too.
void SetIncludedBoneParents(tool_context const *Tool, tool_node *Node, skeleton_builder *Builder) {
  for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode) {
    if (!IsToolBoneIncluded(Bone)) continue;
    torvex_int32 ParentIndex = -1;
    if (Bone != Tool->SceneRootBone && Bone->SceneNode) {
      tool_bone const *Parent = FindMappedToolBone(Tool, Bone->SceneNode->GetParent());
      if (Parent) ParentIndex = Parent->Index;
    }
    SetBoneParent(Builder, Bone->Index, ParentIndex);
  }
}

// The k-th included bone takes remap entry k as its index in the skeleton.
void ReindexIncludedBones(tool_node *Node, torvex_skeleton *Skeleton, torvex_int32 const *Remap) {
  torvex_int32 Included = 0;
  for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode) {
    if (!IsToolBoneIncluded(Bone)) continue;
    Bone->Index = Remap[Included++];
    Bone->SkeletonBone = &Skeleton->Bones[Bone->Index];
  }
}

// Moves the model to its first bone's place: the placement takes that
// bone's position and rotation, and every root bone keeps only what is left,
// so placement after root gives the root's old transform. (The placement
// carries all roots, so a second root must lose it as well.)
void MoveModelToOrigin(tool_context const *Tool, tool_node const *Node, torvex_model *Model) {
  torvex_skeleton *Skeleton = Model->Skeleton;
  if (Skeleton && Skeleton->BoneCount > 0) {
    torvex_transform const First = Skeleton->Bones[0].Transform;
    ExtractInitialPlacement(First.Position, First.Orientation, &Model->InitialPlacement);
    torvex_transform Inverse;
    BuildInverseTransform(&Inverse, &Model->InitialPlacement);
    for (torvex_int32 Index = 0; Index < Skeleton->BoneCount; ++Index) {
      torvex_bone &Bone = Skeleton->Bones[Index];
      if (Bone.ParentIndex == -1) ComposeTransforms(&Bone.Transform, &Inverse, &Bone.Transform);
    }
  } else if (Node->Bones) {
    bool NonFinite = false;
    decomposed_bone const Parts = DecomposeBone(Tool, Node->Bones, &NonFinite);
    if (NonFinite) WarnNonFiniteRest(Node->Bones->SceneNode);
    ExtractInitialPlacement(Parts.LocalPosition, Parts.LocalOrientation, &Model->InitialPlacement);
  }
}

// One binding per built mesh of Node, in list order; room for all of them.
void BindModelMeshes(phase_context *Context, tool_node const *Node, torvex_model *Model) {
  if (Node->MeshCount == 0) return;
  torvex_model_mesh_binding *Bindings = (torvex_model_mesh_binding *)MemoryArenaPush(
      Context->Arena, (torvex_int64)Node->MeshCount * sizeof(torvex_model_mesh_binding));
  if (!Bindings) return;
  torvex_int32 Count = 0;
  for (tool_mesh const *Mesh = Node->Meshes; Mesh && Count < (torvex_int32)Node->MeshCount; Mesh = Mesh->NextInNode)
    if (Mesh->BuiltMesh) Bindings[Count++].Mesh = Mesh->BuiltMesh;
  Model->MeshBindingCount = Count;
  Model->MeshBindings = Count ? Bindings : nullptr;
}

}  // namespace

tool_bone *FindMappedToolBone(tool_context const *Tool, FbxNode *Node) {
  void *Bone = nullptr;
  if (!Tool || !Node || !FindPointerInHash(Tool->NodeMap, PointerHashKey(Node), &Bone)) return nullptr;
  return (tool_bone *)Bone;
}

void GetToolBoneGlobalTransform(tool_context const *Tool, tool_bone const *Bone, torvex_transform *Global) {
  ComposeGlobalTransform(DecomposeBone(Tool, Bone), Global);
}

bool IsToolBoneIncluded(tool_bone const *Bone) {
  if (!Bone || !Bone->ModelSettings) return false;
  requester const *Group = FirstSettingsGroup(Bone->ModelSettings);
  if (!Group) return false;
  requester_setting const *Data = FindSettingById(Group, IncludeDataSettingId);
  requester_setting const *Reference = FindSettingById(Group, IncludeReferenceSettingId);
  bool const DataOn = Data && GetSettingValue(Data) != 0;
  return Reference ? DataOn && GetSettingValue(Reference) != 0 : DataOn;
}

void ExtractInitialPlacement(torvex_real32 const *Position, torvex_real32 const *Orientation,
                             torvex_transform *Placement) {
  Placement->Flags = HasPosition | HasOrientation | HasScaleShear;
  Copy3(Placement->Position, Position);
  torvex_real32 const Length =
      std::sqrt(Orientation[0] * Orientation[0] + Orientation[1] * Orientation[1] +
                Orientation[2] * Orientation[2] + Orientation[3] * Orientation[3]);
  // Written so that a NaN length also takes the identity.
  if (Length >= 0.0001f) {
    for (int Index = 0; Index < 4; ++Index) Placement->Orientation[Index] = Orientation[Index] / Length;
  } else {
    Placement->Orientation[0] = Placement->Orientation[1] = Placement->Orientation[2] = 0.0f;
    Placement->Orientation[3] = 1.0f;
  }
  MakeIdentity3x3(Placement->ScaleShear[0]);
  RecomputeTransformFlags(Placement);
}

void BuildSkeleton(tool_context *Tool, tool_node *Node, phase_context *Context) {
  CheckParameter(Tool && Node && Context, ExporterLogOrigin, );
  char const *Name = InternedItemName(Context, Node);
  skeleton_builder *Builder = BeginSkeleton((torvex_int32)Node->BoneCount);
  torvex_int32 *Remap = nullptr;
  torvex_skeleton *Skeleton = nullptr;
  if (Builder) {
    try {
      AddIncludedBones(Context, Node, Builder);
      SetIncludedBoneParents(Tool, Node, Builder);
    } catch (...) {
      // Memory ran out evaluating the bones: the builder goes (ending it
      // without a block frees it), and the phase sees what was thrown.
      EndSkeletonInPlace(Builder, nullptr, nullptr);
      throw;
    }
    Remap = TorvexAllocateArray(torvex_int32, Node->BoneCount + 1);
    torvex_int32 const Size = GetResultingSkeletonSize(Builder);
    void *Block = (Remap && Size > 0) ? MemoryArenaPush(Context->Arena, Size) : nullptr;
    Skeleton = EndSkeletonInPlace(Builder, Block, Remap);
  }
  if (!Skeleton || !AppendRootReference(Context, RootSkeletons, Skeleton)) {
    TorvexLog(WarningLog, ExporterLogOrigin, "Skeleton %s stored by reference only", Name ? Name : "");
    TorvexDeallocate(Remap);
    return;
  }
  Node->Skeleton = Skeleton;
  Skeleton->Name = Name;
  ReindexIncludedBones(Node, Skeleton, Remap);
  TorvexDeallocate(Remap);
}

void BuildModel(tool_context *Tool, tool_node *Node, phase_context *Context) {
  CheckParameter(Tool && Node && Context, ExporterLogOrigin, );
  torvex_model *Model = (torvex_model *)MemoryArenaPush(Context->Arena, sizeof(torvex_model));
  if (!Model) return;
  MakeEmptyDataTypeObject(torvex_model_type, Model);
  if (!AppendRootReference(Context, RootModels, Model)) return;
  Model->Name = InternedItemName(Context, Node);
  Model->Skeleton = Node->Skeleton;
  if (GetSettingInt(Node->ModelSettings, MoveToOriginSettingId)) MoveModelToOrigin(Tool, Node, Model);
  if (Node->ModelSettings && GetSettingInt(Node->ModelSettings, IncludeDataSettingId) &&
      GetSettingInt(Node->ModelSettings, IncludeReferenceSettingId))
    BindModelMeshes(Context, Node, Model);
}
