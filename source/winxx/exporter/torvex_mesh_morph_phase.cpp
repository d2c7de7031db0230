/*
 * Builds a mesh's morph targets, either one per channel of its first blend-shape deformer or one
 * per sampled frame of the default timeline span, and finishes its bone bindings.
 * CountMeshMorphTargets picks the option and the clamped count. PrepareMeshMorphs then reads the
 * per-mesh choices into mesh_build_state and builds the morph vertex layout, adding bone slots and
 * sample arrays when asked. BuildMorphTargets is called once per target index and, at the last
 * index, fits the morph curves from the samples gathered along the way. Each target copies the
 * base vertices from the builder, then overwrites position, normal, colours and UVs from a scene
 * snapshot, optionally taken into bone space by inverting each vertex's skinning matrix.
 */
#include "torvex_mesh_morph_phase.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "fbx_torvex_mesh_data.h"
#include "fbx_torvex_skin_weights.h"
#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_math_affine.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_bone_bindings.h"
#include "torvex_mesh_builder.h"
#include "torvex_mesh_morph_curves.h"
#include "torvex_mesh_morph_targets.h"
#include "torvex_mesh_phase.h"
#include "torvex_object_conversion.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_transform.h"
#include "torvex_vertex_data.h"

namespace {

// Only the first blend-shape deformer of the node's geometry is used; null without a node,
// geometry or such a deformer.
FbxBlendShape *GetFirstBlendShape(tool_mesh const *Mesh) {
  FbxGeometry *Geometry = Mesh && Mesh->SceneNode ? Mesh->SceneNode->GetGeometry() : nullptr;
  if (!Geometry || Geometry->GetDeformerCount(FbxDeformer::eBlendShape) == 0) return nullptr;
  return (FbxBlendShape *)Geometry->GetDeformer(0, FbxDeformer::eBlendShape);
}

FbxTimeSpan GetDefaultSpan(tool_context const *Tool) {
  FbxTimeSpan Span;
  // Without a tool or scene the span stays default-constructed.
  if (Tool && Tool->Scene) Tool->Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
  return Span;
}

// Blend shapes request one target per channel. Frames request the explicit frame count when that
// setting is on, else the timeline's frame count. Any other option requests 0.
torvex_int64 CountRequestedTargets(phase_context *Context, mesh_build_record const *Record, torvex_uint32 Option) {
  settings_node const *Settings = Record->Mesh->Settings;
  if (Option == BlendShapeMorphsOptionId) {
    if (!MeshHasBlendShapes(Context->Tool, Record->Mesh)) return 0;
    FbxBlendShape *Shape = GetFirstBlendShape(Record->Mesh);
    return Shape ? Shape->GetBlendShapeChannelCount() : 0;
  }
  if (Option == FrameMorphsOptionId) {
    if (GetSettingInt(Settings, SetFrameCountSettingId)) return GetSettingInt(Settings, FrameCountSettingId);
    return GetTimelineFrameCount(Context->Tool);
  }
  return 0;
}

// ---- Preparation

// Reads the bone slots of every builder vertex; false when the arrays
// cannot be had.
bool CopyVertexBoneSlots(mesh_build_state *State) {
  torvex_int32 const Slots = State->VertexBoneCount;
  torvex_uint64 WeightBytes = 0, MatrixBytes = 0;
  // No slots, or a byte count that cannot be computed, fails here. The caller then turns
  // RelativeToBone off, as the message says.
  if (Slots <= 0 ||
      !ComputeMorphArrayBytes(State->BaseVertexCount, Slots, sizeof(torvex_real32), &WeightBytes) ||
      !ComputeMorphArrayBytes(State->BindingCount, 16, sizeof(torvex_real32), &MatrixBytes)) {
    TorvexLog(ErrorLog, ExporterLogOrigin,
              "Mesh %s: the bone data of its morph targets cannot be had; \"Relative to bone animation\" is off.",
              State->MeshName);
    return false;
  }
  // A zero byte count is raised to 4, so the allocator is never asked for 0 bytes.
  State->VertexBoneWeights = (torvex_real32 *)TorvexAllocate(alignof(torvex_real32), WeightBytes ? WeightBytes : 4);
  // Sized like the weights: one entry per vertex and slot.
  State->VertexBoneIndices = (torvex_uint32 *)TorvexAllocate(alignof(torvex_uint32), WeightBytes ? WeightBytes : 4);
  State->BoneMatrices = (torvex_real32 *)TorvexAllocate(alignof(torvex_real32), MatrixBytes ? MatrixBytes : 4);
  // On a partial failure the caller's ReleaseVertexBoneSlots frees whatever was allocated.
  if (!State->VertexBoneWeights || !State->VertexBoneIndices || !State->BoneMatrices) return false;
  torvex_data_type_definition const *Type = State->Layout.VertexType;
  torvex_int32 WeightOffset = 0, IndexOffset = 0;
  torvex_data_type_definition const *Weights = FindVertexMember(Type, "BoneWeights", &WeightOffset);
  torvex_data_type_definition const *Indices = FindVertexMember(Type, "BoneIndices", &IndexOffset);
  for (torvex_int32 Vertex = 0; Vertex < State->BaseVertexCount; ++Vertex) {
    unsigned char const *Bytes = (unsigned char const *)GetMeshBuilderVertex(State->Builder, Vertex);
    for (torvex_int32 Slot = 0; Slot < Slots; ++Slot) {
      // Row-major by vertex: with 4 slots, vertex 2 slot 1 is entry 9.
      torvex_int64 const At = (torvex_int64)Vertex * Slots + Slot;
      // A layout of one slot without weights gives that slot all the weight.
      State->VertexBoneWeights[At] =
          Weights && Slot < GetMemberArrayWidth(Weights)
              ? ConvertMemberValueToReal32(Weights->Type, Bytes + WeightOffset + Slot * GetMemberUnitSize(Weights))
              : (Slot == 0 ? 1.0f : 0.0f);
      // A slot past the indices member names binding 0.
      State->VertexBoneIndices[At] =
          Indices && Slot < GetMemberArrayWidth(Indices)
              ? (torvex_uint32)ConvertMemberValueToInt32(Indices->Type,
                                                         Bytes + IndexOffset + Slot * GetMemberUnitSize(Indices))
              : 0u;
    }
  }
  return true;
}

// Nulls the pointers, so the state no longer refers to the freed arrays.
void ReleaseVertexBoneSlots(mesh_build_state *State) {
  TorvexDeallocate(State->VertexBoneWeights);
  TorvexDeallocate(State->VertexBoneIndices);
  TorvexDeallocate(State->BoneMatrices);
  State->VertexBoneWeights = nullptr;
  State->VertexBoneIndices = nullptr;
  State->BoneMatrices = nullptr;
}

// ---- One target

// Each binding's bind transform times its bone's global at the current
// time; the identity for a binding without a bone.
void ComputeBoneMatrices(phase_context *Context, mesh_build_record const *Record, mesh_build_state *State) {
  static torvex_real32 const Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (torvex_int32 Binding = 0; Binding < State->BindingCount; ++Binding) {
    torvex_real32 *Matrix = State->BoneMatrices + 16 * Binding;
    // Binding b takes bone b of the skin weights; a binding past BoneCount gets the identity.
    tool_bone const *Bone = Record->Weights && (torvex_uint32)Binding < Record->Weights->BoneCount
                                ? Record->Weights->BoneArray[Binding]
                                : nullptr;
    if (!Bone || !Bone->SceneNode) {
      std::memcpy(Matrix, Identity, sizeof(Identity));
      continue;
    }
    torvex_transform Global;
    torvex_real32 LocalPosition[3], LocalOrientation[4], LocalScaleShear[9];
    MakeIdentityTransform(&Global);
    // Only the global parts are kept; the local outputs are discarded.
    DecomposeNodeTransform(Context->Tool, Bone, LocalPosition, LocalOrientation, LocalScaleShear, Global.Position,
                           Global.Orientation, &Global.ScaleShear[0][0]);
    RecomputeTransformFlags(&Global);
    // Set after RecomputeTransformFlags, so the flag is on whatever the recomputation found.
    Global.Flags |= HasScaleShear;
    torvex_real32 Bind[16], GlobalMatrix[16];
    BuildCompositeTransform4x4(&State->BindTransforms[Binding], Bind);
    BuildCompositeTransform4x4(&Global, GlobalMatrix);
    // The bind and global matrices are combined into this binding's 16 reals in BoneMatrices.
    MultiplyAffine4x4(Matrix, Bind, GlobalMatrix);
  }
}

// The inverse of Vertex's skinning matrix (the weighted sum of its bones'
// matrices); false when it has none.
bool GetInverseSkinning(mesh_build_state const *State, torvex_int32 Vertex, torvex_real32 Inverse[16]) {
  torvex_real32 Sum[16] = {};
  for (torvex_int32 Slot = 0; Slot < State->VertexBoneCount; ++Slot) {
    torvex_int64 const At = (torvex_int64)Vertex * State->VertexBoneCount + Slot;
    torvex_uint32 const Bone = State->VertexBoneIndices[At];
    // An out-of-range index adds nothing, and its weight is ignored.
    if (Bone >= (torvex_uint32)State->BindingCount) continue;
    for (int Entry = 0; Entry < 16; ++Entry)
      Sum[Entry] += State->VertexBoneWeights[At] * State->BoneMatrices[16 * Bone + Entry];
  }
  // Entry 15 is set to 1 rather than kept as the weight sum. The result is used only when
  // InvertAffine4x4 succeeds.
  Sum[15] = 1.0f;
  return InvertAffine4x4(Inverse, Sum);
}

// v M for a row vector: with Point the translation row is added.
void TransformRow(torvex_real32 const M[16], bool Point, torvex_real32 V[3]) {
  torvex_real32 Out[3];
  for (int Column = 0; Column < 3; ++Column)
    Out[Column] = V[0] * M[Column] + V[1] * M[4 + Column] + V[2] * M[8 + Column] + (Point ? M[12 + Column] : 0.0f);
  std::memcpy(V, Out, sizeof(Out));
}

void Normalize3(torvex_real32 V[3]) {
  torvex_real32 const Length = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
  // A length of 1e-5 or less gives the zero vector instead of a division.
  if (Length > 1e-5f)
    for (int Axis = 0; Axis < 3; ++Axis) V[Axis] /= Length;
  else
    V[0] = V[1] = V[2] = 0.0f;
}

// Position and normal as a record, written into a morph vertex by name.
struct position_normal {
  torvex_real32 Position[3];
  torvex_real32 Normal[3];
};
// Two 3-real members in position_normal's order. This is the source layout that PairVertexMembers
// matches against the morph vertex type.
#define MORPH_MEMBER(Name) {Real32Member, Name, nullptr, 3, {0, 0, 0}, 0}
torvex_data_type_definition const PositionNormalLayout[] = {
    MORPH_MEMBER("Position"), MORPH_MEMBER("Normal"), {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}};
#undef MORPH_MEMBER

// Per-target state of one BuildTargetVertexData call, shared by every WriteTargetVertex of that
// target.
struct target_writer {
  phase_context *Context;
  mesh_build_state *State;
  mesh_data const *Snapshot;
  torvex_int32 Target;
  torvex_data_type_definition const *Type;
  torvex_int32 VertexSize;
  std::vector<vertex_member_pair> Pairs;
  torvex_int32 PairCount;
  // Summed over every vertex; any nonzero total drops the whole target.
  torvex_int32 NonFinite;  // values written that are not finite numbers
};

// The snapshot's control point of the corner Vertex came from; -1 (and
// Polygon -1) when that corner lies outside the snapshot.
torvex_int32 FindSnapshotCorner(target_writer const &Writer, torvex_int32 Vertex, torvex_int32 *Polygon,
                                torvex_int32 *Corner) {
  FbxMesh const *Mesh = Writer.Snapshot->Mesh;
  // Also -1 when the builder cannot name the vertex's source corner, or when the corner lies
  // outside the snapshot's polygons.
  if (!GetMeshVertexSourceCorner(Writer.State, Vertex, Polygon, Corner) || *Polygon < 0 ||
      *Polygon >= Mesh->GetPolygonCount() || *Corner < 0 || *Corner >= Mesh->GetPolygonSize(*Polygon)) {
    *Polygon = -1;
    return -1;
  }
  return Mesh->GetPolygonVertex(*Polygon, *Corner);
}

void WriteTargetVertex(target_writer &Writer, torvex_int32 Vertex, unsigned char *Bytes) {
  mesh_build_state *State = Writer.State;
  torvex_int32 Polygon, Corner;
  torvex_int32 const Point = FindSnapshotCorner(Writer, Vertex, &Polygon, &Corner);
  bool const Inside = Polygon >= 0;
  // A vertex outside the snapshot keeps position 0 and normal +Z.
  position_normal Values = {{0, 0, 0}, {0, 0, 1}};
  if (State->MorphOption == FrameMorphsOptionId)
    GetMeshVertexPosition(Writer.Snapshot, Point, Values.Position);  // scene space already
  else
    GetMeshMorphVertexPosition(Writer.Snapshot, Point, Values.Position);
  if (Inside) {
    FbxVector4 Normal(0, 0, 0, 0);
    // A failed normal lookup gives a zero normal.
    if (!Writer.Snapshot->Mesh->GetPolygonVertexNormal(Polygon, Corner, Normal)) Normal = FbxVector4(0, 0, 0, 0);
    double const In[3] = {Normal[0], Normal[1], Normal[2]};
    // Counted as the file holds it: the transform makes zeros of it.
    Writer.NonFinite += TransformMeshVertexNormal(Writer.Snapshot, Point, In, Values.Normal);
  }
  torvex_real32 Inverse[16];
  // Relative to bone: the position is moved as a point and the normal as a direction, then
  // renormalised, since the skinning inverse can scale it.
  if (State->RelativeToBone && GetInverseSkinning(State, Vertex, Inverse)) {
    TransformRow(Inverse, true, Values.Position);
    TransformRow(Inverse, false, Values.Normal);
    Normalize3(Values.Normal);
  }
  // Counted after the transforms, so values made non-finite by the inverse are caught too.
  Writer.NonFinite += CountNonFiniteValues(Values.Position, 3) + CountNonFiniteValues(Values.Normal, 3);
  ConvertPairedVertex(Writer.Pairs.data(), Writer.PairCount, false, &Values, Bytes);
  // Samples is null without morph curves; each write below happens only when GetMorphSample gives
  // a pointer.
  morph_sample_arrays const *Samples = State->MorphCurves ? &State->Samples : nullptr;
  if (torvex_real32 *Sample = GetMorphSample(Samples, -2, Vertex, Writer.Target))
    std::memcpy(Sample, Values.Position, sizeof(Values.Position));
  if (torvex_real32 *Sample = GetMorphSample(Samples, -1, Vertex, Writer.Target))
    std::memcpy(Sample, Values.Normal, sizeof(Values.Normal));
  for (torvex_int32 Set = 0; Set < State->MorphLayout.ColorSetCount; ++Set) {
    // A vertex outside the snapshot gets opaque black.
    torvex_real32 Color[4] = {0, 0, 0, 1};
    if (Inside) GetPolygonVertexColor(Writer.Snapshot->Mesh, Polygon, Corner, Set, Color);
    Writer.NonFinite += CountNonFiniteValues(Color, 4);
    SetVertexDiffuseColor(Writer.Type, Bytes, Set, Color);
    // 16 bytes: the four reals of Color.
    if (torvex_real32 *Sample = GetMorphSample(Samples, Set, Vertex, Writer.Target)) std::memcpy(Sample, Color, 16);
  }
  for (torvex_int32 Set = 0; Set < State->MorphLayout.UVSetCount; ++Set) {
    torvex_real32 UV[4] = {0, 0, 1, 1};
    if (Inside) GetPolygonVertexUV(Writer.Snapshot, Polygon, Corner, Set, UV);
    // Flips happen before counting and storing, so samples match the written vertex; U 0.25
    // becomes 0.75.
    if (State->FlipU) UV[0] = 1.0f - UV[0];
    if (State->FlipV) UV[1] = 1.0f - UV[1];
    Writer.NonFinite += CountNonFiniteValues(UV, 4);
    SetVertexTextureCoordinates(Writer.Type, Bytes, Set, UV);
    // UV sample sets follow the colour sets.
    torvex_int32 const SampleSet = State->MorphLayout.ColorSetCount + Set;
    if (torvex_real32 *Sample = GetMorphSample(Samples, SampleSet, Vertex, Writer.Target)) std::memcpy(Sample, UV, 16);
  }
}

// The target's vertex data: the base vertices in the morph layout, then
// every vertex's values from the snapshot. Null when it cannot be had.
torvex_vertex_data *BuildTargetVertexData(phase_context *Context, mesh_build_state *State, mesh_data const *Snapshot,
                                          torvex_int32 Target) {
  torvex_data_type_definition const *Type = State->MorphLayout.VertexType;
  torvex_int32 const VertexSize = GetTotalObjectSize(Type);
  torvex_uint64 Bytes = 0;
  // Bytes is BaseVertexCount times VertexSize; 0 (no vertices or an empty type) counts as failure.
  if (!ComputeMorphArrayBytes(State->BaseVertexCount, VertexSize, 1, &Bytes) || Bytes == 0) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Mesh %s: morph target %i would need more memory than can be had.",
              State->MeshName, Target);
    return nullptr;
  }
  torvex_vertex_data *Data = (torvex_vertex_data *)MemoryArenaPush(Context->Arena, sizeof(torvex_vertex_data));
  unsigned char *Vertices = (unsigned char *)MemoryArenaPush(Context->Arena, (torvex_int64)Bytes);
  if (!Data || !Vertices) return nullptr;
  MakeEmptyDataTypeObject(torvex_vertex_data_type, Data);
  Data->Vertices.Type = Type;
  Data->Vertices.Count = State->BaseVertexCount;
  Data->Vertices.Items = Vertices;
  // Base vertices are converted into the morph layout first, so members the snapshot does not set
  // keep their base values.
  for (torvex_int32 Vertex = 0; Vertex < State->BaseVertexCount; ++Vertex)
    CopyVertex(State->Layout.VertexType, GetMeshBuilderVertex(State->Builder, Vertex), 0, Type,
               Vertices + (torvex_int64)Vertex * VertexSize);
  // Without polygons the target is just the base vertices.
  if (State->PolygonCount > 0) {
    target_writer Writer = {Context, State, Snapshot, Target, Type, VertexSize, {}, 0, 0};
    Writer.Pairs.resize((size_t)State->MorphLayout.MemberCount + 1);
    // PairCount is how many pairs were made; Pairs has room for every morph member plus one more.
    Writer.PairCount = PairVertexMembers(PositionNormalLayout, Type, Writer.Pairs.data());
    for (torvex_int32 Vertex = 0; Vertex < State->BaseVertexCount; ++Vertex)
      WriteTargetVertex(Writer, Vertex, Vertices + (torvex_int64)Vertex * VertexSize);
    // The file holds only finite numbers: such a target is left out, one
    // warning standing for all its values.
    if (Writer.NonFinite > 0) {
      TorvexLog(WarningLog, ExporterLogOrigin,
                "Mesh %s: morph target %i is left out: %d of its values are not finite numbers", State->MeshName,
                Target, Writer.NonFinite);
      // With morph curves, this flag later drops the whole curve table at the last target.
      State->NonFiniteTarget = true;
      return nullptr;
    }
  }
  // With morph curves the data is not registered as a root, and BuildMorphTargets keeps none of it
  // in the target either.
  if (!State->MorphCurves) AppendRootReference(Context, RootVertexDatas, Data);
  PinMeshArrayToSection(Context, Vertices, State->VertexSection);
  return Data;
}

// Target 0's counts are kept; a later target with other counts sets
// Mismatch for the rest of the mesh.
void CompareSnapshotCounts(mesh_build_state *State, mesh_data const *Snapshot, torvex_int32 Target) {
  torvex_int32 const Points = Snapshot->Mesh->GetControlPointsCount();
  torvex_int32 const Polygons = Snapshot->Mesh->GetPolygonCount();
  torvex_int32 const Materials = Snapshot->Node->GetMaterialCount();
  // Target 0 resets Mismatch and sets the counts that later targets are compared with.
  if (Target == 0) {
    State->FirstControlPointCount = Points;
    State->FirstPolygonCount = Polygons;
    State->FirstMaterialCount = Materials;
    State->Mismatch = false;
  } else if (Points != State->FirstControlPointCount || Polygons != State->FirstPolygonCount ||
             Materials != State->FirstMaterialCount) {
    State->Mismatch = true;
  }
}

char const *GetChannelName(phase_context *Context, tool_mesh const *Mesh, torvex_int32 Channel) {
  FbxBlendShape *Shape = GetFirstBlendShape(Mesh);
  FbxBlendShapeChannel *Found = Shape ? Shape->GetBlendShapeChannel(Channel) : nullptr;
  // A missing channel gives an interned empty name.
  return MapString(Context->Strings, Found ? Found->GetName() : "");
}

}  // namespace

void CountMeshMorphTargets(phase_context *Context, mesh_build_record *Record) {
  CheckParameter(Context && Record && Record->Mesh && Record->Built, ExporterLogOrigin, );
  torvex_uint32 const Option = GetSettingOptionId(Record->Mesh->Settings, MorphTargetsSettingId);
  // Every other option becomes NoMorphsOptionId.
  Record->MorphOption = Option == BlendShapeMorphsOptionId || Option == FrameMorphsOptionId ? Option : NoMorphsOptionId;
  // The count is clamped against Context->MaxMorphTargets.
  Record->MorphCount = ClampMorphTargetCount(Record->MorphOption, CountRequestedTargets(Context, Record, Record->MorphOption),
                                             Context->MaxMorphTargets, Record->Built->Name);
}

void PrepareMeshMorphs(phase_context *Context, mesh_build_state *State, torvex_int32 MorphCount,
                       torvex_uint32 MorphOption) {
  CheckParameter(Context && State && State->Builder, ExporterLogOrigin, );
  settings_node const *Settings = State->Mesh->Settings;
  bool const Frames = MorphOption == FrameMorphsOptionId;
  State->MorphOption = MorphOption;
  State->MorphCount = MorphCount;
  // Morph curves and bone-relative targets exist only for frame morphs; bone-relative also needs
  // bones.
  State->MorphCurves = Frames && GetSettingInt(Settings, MorphCurvesSettingId) != 0;
  State->RelativeToBone = Frames && State->BoneCount > 0 && GetSettingInt(Settings, RelativeToBoneSettingId) != 0;
  State->StoreDeltas = GetSettingInt(Settings, StoreDeltasSettingId) != 0;
  // Zero-delta filtering applies only when deltas are stored.
  State->FilterZeroDeltas = State->StoreDeltas && GetSettingInt(Settings, FilterZeroDeltasSettingId) != 0;
  // Computed before the early return, so the step is set even when no targets follow.
  State->FrameStep =
      ComputeMorphFrameStep(MorphOption, GetDefaultSpan(Context->Tool).GetDuration().GetSecondDouble(), MorphCount);
  // Returning here leaves MorphLayout unbuilt, and GetMeshMorphCount and BuildMorphTargets do
  // nothing while it has no vertex type.
  if (MorphCount <= 0 || (MorphOption != BlendShapeMorphsOptionId && !Frames)) return;
  if (!BuildMeshVertexType(State->PreparedMesh, Context->Arena, Context->Strings, State->BoneCount, true, Settings,
                           &State->MorphLayout)) {
    // Reset, so a failed build reads as no layout to the later calls.
    State->MorphLayout = mesh_vertex_layout{};
    return;
  }
  State->BaseVertexCount = GetMeshBuilderVertexCount(State->Builder);
  State->VertexBoneCount = GetVertexBoneCount(State->Layout.VertexType);
  // A failure frees any partial arrays and turns the option off; the targets are still built.
  if (State->RelativeToBone && !CopyVertexBoneSlots(State)) {
    ReleaseVertexBoneSlots(State);
    State->RelativeToBone = false;
  }
  // When the sample arrays fail, morph curves are turned off and targets keep their vertex data.
  if (State->MorphCurves &&
      !AllocateMorphSampleArrays(&State->Samples, State->BaseVertexCount, MorphCount,
                                 State->MorphLayout.ColorSetCount, State->MorphLayout.UVSetCount, State->MeshName))
    State->MorphCurves = false;
}

torvex_uint32 GetMeshMorphOption(mesh_build_record const *Record) {
  return Record ? Record->MorphOption : NoMorphsOptionId;
}

torvex_int32 GetMeshMorphCount(mesh_build_record const *Record) {
  // A mesh whose build failed has nothing to make targets from.
  if (!Record || !Record->State || !Record->State->MorphLayout.VertexType) return 0;
  return Record->MorphCount;
}

void BuildMorphTargets(phase_context *Context, torvex_uint32 MorphOption, torvex_int32 Index,
                       mesh_build_record *Record) {
  mesh_build_state *State = Record ? Record->State : nullptr;
  // The option must match the one that PrepareMeshMorphs stored.
  if (!Context || !State || !State->Builder || !State->MorphLayout.VertexType || MorphOption != State->MorphOption)
    return;
  // The index must be within both the prepared count and the built mesh's target array.
  if ((MorphOption != BlendShapeMorphsOptionId && MorphOption != FrameMorphsOptionId) || Index < 0 ||
      Index >= State->MorphCount || Index >= Record->Built->MorphTargetCount)
    return;
  bool const Frames = MorphOption == FrameMorphsOptionId;
  if (Frames && Context->Tool) {
    FbxTimeSpan const Span = GetDefaultSpan(Context->Tool);
    // The evaluation time is set before the bone matrices and the snapshot, since both are read at
    // that time.
    Context->Tool->EvaluationTime =
        ComputeMorphSnapshotTime(Span.GetStart().Get(), Span.GetStop().Get(), Index, State->MorphCount);
  }
  if (State->RelativeToBone) ComputeBoneMatrices(Context, Record, State);
  mesh_data *Snapshot = Frames ? PrepareMeshSnapshot(Context->Tool, Record->Mesh)
                               : ComputeShapeDeformation(Context->Tool, Record->Mesh, Index);
  torvex_vertex_data *Data = nullptr;
  if (Snapshot) {
    // Counts are compared even if building the target data later fails.
    CompareSnapshotCounts(State, Snapshot, Index);
    Data = BuildTargetVertexData(Context, State, Snapshot, Index);
    FreeMeshData(Snapshot);
  }
  torvex_morph_target *Target = &Record->Built->MorphTargets[Index];
  Target->ScalarName = Frames ? nullptr : GetChannelName(Context, Record->Mesh, Index);
  Target->DataIsDeltas = 0;
  // With morph curves the targets hold no vertex data; their values live only in the samples.
  Target->VertexData = State->MorphCurves ? nullptr : Data;
  if (Target->VertexData && State->StoreDeltas) {
    // Deltas are taken against the builder's base vertices.
    MakeMorphDeltas(State->Builder, Data);
    Target->DataIsDeltas = 1;
  }
  // Curves are fitted only when the last index is built, from every frame written into the samples
  // by then, and are dropped when any frame was not finite.
  if (Index == State->MorphCount - 1 && State->MorphCurves && State->NonFiniteTarget) {
    TorvexLog(WarningLog, ExporterLogOrigin,
              "Mesh %s: its vertex morph curves are left out, as some of its frames are not finite numbers",
              State->MeshName);
  } else if (Index == State->MorphCount - 1 && State->MorphCurves) {
    morph_curve_settings Settings;
    ReadMorphCurveSettings(Record->Mesh->Settings, &Settings);
    BuildVertexMorphCurves(Context, Record->Mesh, &Settings, &State->Samples, (torvex_real32)State->FrameStep,
                           State->MeshName);
  }
  // Mismatch stays set until target 0 is built again, so every later target logs the error again.
  if (State->Mismatch)
    TorvexLog(ErrorLog, ExporterLogOrigin,
              "ERROR: Different frames of a morph-target animation have differently triangulated meshes. \nTo use "
              "morph-targets, you need to triangulate the mesh manually before \ndeforming the mesh. The export may "
              "have succeeded, but some keyframes may be incorrect.");
}

void AddMeshVertexAnnotations(phase_context *Context, mesh_build_state *State, torvex_vertex_data *VertexData) {
  if (!Context || !State || !VertexData) return;
  settings_node const *Settings = State->Mesh->Settings;
  // Runs when the annotation setting is on or morph curves exist.
  if (!GetSettingInt(Settings, VertexAnnotationSettingId) && !State->MorphCurves) return;
  // BuildVertexAnnotationSets returns at once when State->MorphCurves is false, so the annotation
  // setting alone adds no sets here.
  BuildVertexAnnotationSets(Context, State->Builder, VertexData, GetSettingInt(Settings, IndexedAnnotationSettingId) != 0,
                            State->Mesh, State->MorphCurves);
}

void FilterMeshMorphMembers(phase_context *Context, mesh_build_state const *State, torvex_mesh *Built) {
  if (!Context || !State || !Built || Built->MorphTargetCount <= 0) return;
  // Filtering runs only when deltas are stored.
  if (State->StoreDeltas && State->FilterZeroDeltas) FilterZeroDeltaMembers(Built, Context->Arena);
}

void FinishMeshBindingsAndData(phase_context *Context, mesh_build_record *Record) {
  CheckParameter(Context && Record && Record->Mesh && Record->Built, ExporterLogOrigin, );
  settings_node const *Settings = Record->Mesh->Settings;
  // Runs after the targets are built, so their vertex data is renumbered along with the primary
  // data.
  if (!GetSettingInt(Settings, PreserveUnusedBonesSettingId)) RemoveUnusedBoneBindings(Record->Built);
  if (Settings && GetSettingInt(Settings, IncludeArtToolDataSettingId))
    BuildUserPropertyData(Record->Mesh, Record->Built, Context->Arena, Context->Strings);
}
