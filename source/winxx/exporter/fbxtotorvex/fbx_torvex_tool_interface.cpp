/*
 * Thin adapters between the exporter framework and the FBX helpers. Each checks its arguments with
 * CheckParameter, reads the scene, node map, evaluation time or transform cache from the context,
 * and forwards the call. Its third argument is the value returned when the check fails.
 * SetPointerMapping keeps one entry per key, and ReleaseToolScene ends every later use of the
 * scene.
 */
#include "fbx_torvex_tool_interface.h"

#include "fbx_torvex_animated_properties.h"
#include "fbx_torvex_node_transform.h"
#include "fbx_torvex_timeline.h"
#include "fbx_torvex_user_properties.h"
#include "fbxsdk.h"
#include "torvex_log.h"
#include "torvex_pointer_hash.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

char const *GetSourceFileName(tool_context const *Context, string_table *Strings) {
  FbxDocumentInfo const *Info = Context->Scene ? Context->Scene->GetDocumentInfo() : nullptr;
  FbxProperty Property = Info ? Info->FindPropertyHierarchical("Original|ApplicationNativeFile") : FbxProperty();
  // Some tools (Blender) write the property empty: that names no file.
  FbxString const Name = Property.IsValid() ? Property.Get<FbxString>() : FbxString();
  // This returns the context's own buffer, not an interned copy, so it is valid only while Context
  // lives and its InputPath is unchanged.
  if (Name.IsEmpty()) return Context->InputPath.c_str();
  return MapString(Strings, Name.Buffer());
}

void DecomposeNodeTransform(tool_context const *Context, tool_bone const *Bone, torvex_real32 *LocalPosition,
                            torvex_real32 *LocalOrientation, torvex_real32 *LocalScaleShear,
                            torvex_real32 *GlobalPosition, torvex_real32 *GlobalOrientation,
                            torvex_real32 *GlobalScaleShear) {
  CheckParameter(Context && Bone && Bone->SceneNode, ConverterLogOrigin, );
  // The globals are cached per context, so an evaluation context on another thread fills its own
  // cache and never its source's.
  DecomposeFbxNodeTransform(Bone->SceneNode, Context->EvaluationTime, LocalPosition, LocalOrientation,
                            LocalScaleShear, GlobalPosition, GlobalOrientation, GlobalScaleShear,
                            Context->GlobalTransforms);
}

torvex_uint32 ComputeNodePathCRC(tool_context const *Context, tool_vector_track const *Track) {
  CheckParameter(Context && Track, ConverterLogOrigin, 0);
  // A track with no bone or scene node returns the same 0 as an unmapped node.
  if (!Track->Bone || !Track->Bone->SceneNode) return 0;
  return ComputeFbxNodePathCRC(Context->NodeMap, Context->SceneRootBone, Track->Bone->SceneNode,
                               Track->Name.Buffer());
}

torvex_int32 GetTimelineFrameCount(tool_context const *Context) {
  CheckParameter(Context, ConverterLogOrigin, 0);
  return CountTimelineFrames(Context->Scene);
}

void BuildUserPropertyData(tool_mesh const *Mesh, torvex_mesh *Built, memory_arena *Arena, string_table *Strings) {
  CheckParameter(Mesh && Mesh->SceneNode && Built, ConverterLogOrigin, );
  BuildFbxUserPropertyData(Mesh->SceneNode, Built, Arena, Strings);
}

void CollectAnimationCurves(tool_node_graph *Graph, FbxNode *Node, tool_bone *Bone, FbxScene *Scene) {
  CheckParameter(Graph && Node && Bone && Scene, ConverterLogOrigin, );
  // This lists the stacks once for a single node; the overload below takes a list built once and
  // reused for every node in the scene walk.
  CollectAnimationCurves(Graph, Node, Bone, ListLayeredAnimStacks(Scene));
}

void CollectAnimationCurves(tool_node_graph *Graph, FbxNode *Node, tool_bone *Bone,
                            std::vector<FbxAnimStack *> const &Stacks) {
  CheckParameter(Graph && Node && Bone, ConverterLogOrigin, );
  std::vector<fbx_property_curves> Tracks;
  std::vector<fbx_enumeration_curve> Enumerations;
  FindAnimatedUserProperties(Node, Stacks, Tracks, Enumerations);
  for (fbx_property_curves const &Found : Tracks) {
    tool_vector_track *Track = AddToolVectorTrack(Graph);
    if (!Track) continue;
    Track->Bone = Bone;
    // There is one component per found curve, and the curve list is copied into the track.
    Track->ComponentCount = (torvex_uint32)Found.Curves.size();
    Track->Curves = Found.Curves;
    Track->Name = Found.Property.GetName();
    Track->DataType = (torvex_uint32)Found.Type;
    // Merging makes the track part of the bone's node in the graph.
    MergeToolNodes(Graph, Track->Node, Bone->Node);
  }
  for (fbx_enumeration_curve const &Found : Enumerations)
    Bone->AnimatedEnumerations.push_back({Found.CurveNodeName, Found.Curve, Found.Property});
}

void SetPointerMapping(pointer_hash *Map, void const *Key, void *Value) {
  CheckParameter(Map, ConverterLogOrigin, );
  torvex_uint64 HashKey = PointerHashKey(Key);
  // The search orders nodes by the 64-bit key, with -1, 0 and 1 as the comparison result.
  balanced_tree_node *Found = FindBalancedTreeNode(Map, [HashKey](balanced_tree_node *Other) {
    torvex_uint64 OtherKey = GetPointerHashNode(Other)->Key;
    return HashKey == OtherKey ? 0 : (HashKey < OtherKey ? -1 : 1);
  });
  // An existing key is overwritten in place, so a null Value marks the node as removed instead of
  // adding a second entry.
  if (Found) {
    GetPointerHashNode(Found)->Data = Value;
    return;
  }
  if (!AddPointerToHash(Map, HashKey, Value))
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
}

void SetNodeMapping(tool_context *Context, FbxNode *Node, tool_bone *Bone) {
  CheckParameter(Context, ConverterLogOrigin, );
  SetPointerMapping(Context->NodeMap, Node, Bone);
}

void ReleaseToolScene(tool_context *Context) {
  if (!Context || !Context->Scene) return;
  // Clearing Scene makes a second call return early. FirstPose points into the destroyed scene, so
  // it is cleared as well.
  Context->Scene->Destroy();
  Context->Scene = nullptr;
  Context->FirstPose = nullptr;
}
