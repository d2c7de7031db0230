/*
 * Turns one tool mesh from the FBX scene into a torvex_mesh in the phase's arena: its vertex data,
 * triangle topology, bone bindings with their boxes, and material bindings. ExportMesh makes and
 * registers the mesh, then counts and reserves morph targets, binds bones (a skin or one rigid
 * bone), and builds it: control points are pushed first, then each triangle's corners are
 * converted side by side in blocks and welded in order, then tangents are made. A mesh without
 * morph targets is ended into the arena at once; FinishMesh later writes it (bounds, winding,
 * 16-bit indices, section pins), binds materials and frees the record, which must follow
 * ExportMesh. Cancel presses, thrown std::bad_alloc and allocations the allocator refused all stop
 * a mesh, the last two refusing the export.
 */
#include "torvex_mesh_phase.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "fbx_torvex_mesh_data.h"
#include "fbx_torvex_skin_weights.h"
#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "torvex_basis_conversion.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_data_model.h"
#include "torvex_data_tree_writer.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_builder.h"
#include "torvex_mesh_morph_phase.h"
#include "torvex_pointer_hash.h"
#include "torvex_progress_window.h"
#include "torvex_reproducible_math.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_side_by_side.h"
#include "torvex_skeleton_phase.h"
#include "torvex_string_table.h"
#include "torvex_tangent_frames.h"
#include "torvex_tool_node_graph.h"
#include "torvex_vertex_data.h"

namespace {

// ---- Layout

// Members a layout can have: position, two bone members, normal, three
// tangent-frame members, and the channels.
torvex_int32 LayoutMemberCapacity(torvex_int32 Channels) { return 7 + Channels; }

// Members and Names are parallel: entry Count of each describes the same member.
// BuildMeshVertexType gives Members one slot more than Names, for the EndMember that closes the
// layout.
struct layout_writer {
  torvex_data_type_definition *Members;
  char const **Names;
  torvex_int32 Count;
  string_table *Strings;
};

// The definition is zeroed first, so every field not set here is 0. Colour sets pass a null
// component name and UV sets pass "", so the two kinds differ in that name.
void AddLayoutMember(layout_writer *Writer, member_type Type, char const *Name, torvex_int32 Width,
                     char const *ComponentName) {
  torvex_data_type_definition &Member = Writer->Members[Writer->Count];
  std::memset(&Member, 0, sizeof(Member));
  Member.Type = Type;
  Member.Name = MapString(Writer->Strings, Name);
  Member.ArrayWidth = Width;
  Writer->Names[Writer->Count] = ComponentName ? MapString(Writer->Strings, ComponentName) : nullptr;
  ++Writer->Count;
}

// The component name is the member name itself.
void AddNamedMember(layout_writer *Writer, member_type Type, char const *Name, torvex_int32 Width) {
  AddLayoutMember(Writer, Type, Name, Width, Name);
}

// Morph layouts never carry bone members. Otherwise AlwaysSkinned forces them; without it a mesh
// needs more than one bone, weighting allowed and at least one slot, so a one-bone skin is laid
// out like a rigid mesh.
bool IsSkinnedLayout(settings_node const *Settings, torvex_int32 BoneCount, bool ForMorphs) {
  if (ForMorphs) return false;
  if (GetSettingInt(Settings, AlwaysSkinnedSettingId)) return true;
  return BoneCount > 1 && GetSettingInt(Settings, AllowVertexWeightingSettingId) &&
         GetSettingInt(Settings, BonesPerVertexSettingId) >= 1;
}

// Any option but the two float formats gives normalised 8-bit weights.
member_type BoneWeightKind(settings_node const *Settings) {
  switch (GetSettingOptionId(Settings, BoneWeightFormatSettingId)) {
    case Float16BoneWeightsOptionId: return Real16Member;
    case Float32BoneWeightsOptionId: return Real32Member;
    default: return NormalUInt8Member;
  }
}

// Slots is clamped to [1, MeshBuilderMaxBoneSlots]. One slot means one UInt32 bone index and no
// weights member; two or more give weights followed by indices, each Slots wide.
void AddBoneMembers(layout_writer *Writer, settings_node const *Settings, torvex_int32 BoneCount) {
  torvex_int32 Slots = GetSettingInt(Settings, BonesPerVertexSettingId);
  if (Slots < 1) Slots = 1;
  if (Slots > MeshBuilderMaxBoneSlots) Slots = MeshBuilderMaxBoneSlots;
  if (Slots == 1) {
    AddNamedMember(Writer, UInt32Member, "BoneIndices", 1);
    return;
  }
  // Weights precede indices in the layout; ReadBoundsVertices finds both by name, so their order
  // is not relied on there.
  AddNamedMember(Writer, BoneWeightKind(Settings), "BoneWeights", Slots);
  // Eight bits cannot name a bone past 255.
  member_type const IndexKind = BoneCount > (torvex_int32)MaxEightBitBoneIndex + 1 ? UInt16Member : UInt8Member;
  // Example: with BoneCount above MaxEightBitBoneIndex + 1 the indices become 16-bit; at or below
  // it they stay 8-bit.
  AddNamedMember(Writer, IndexKind, "BoneIndices", Slots);
}

// Dec3n packs the normal into one UInt32 of width 0; the other formats keep three components.
void AddNormalMember(layout_writer *Writer, settings_node const *Settings) {
  switch (GetSettingOptionId(Settings, VertexNormalFormatSettingId)) {
    case Dec3nNormalsOptionId: AddNamedMember(Writer, UInt32Member, "Normal", 0); break;
    case Float16NormalsOptionId: AddNamedMember(Writer, Real16Member, "Normal", 3); break;
    default: AddNamedMember(Writer, Real32Member, "Normal", 3); break;
  }
}

member_type ColorKind(settings_node const *Settings) {
  switch (GetSettingOptionId(Settings, VertexColorFormatSettingId)) {
    case UByte8ColorsOptionId: return NormalUInt8Member;
    case Float16ColorsOptionId: return Real16Member;
    default: return Real32Member;
  }
}

// Names are DiffuseColor<n> and TextureCoordinates<n>, the same names FindCornerOffsets looks up,
// so changing one spelling means changing both. UVs are always 32-bit floats; only colours follow
// the colour format setting.
void AddChannelMembers(layout_writer *Writer, settings_node const *Settings, torvex_int32 Colors,
                       torvex_int32 UVs) {
  char Name[48];
  for (torvex_int32 Set = 0; Set < Colors; ++Set) {
    std::snprintf(Name, sizeof(Name), "DiffuseColor%d", (int)Set);
    AddLayoutMember(Writer, ColorKind(Settings), Name, GetSettingInt(Settings, ElementsPerColorSettingId), nullptr);
  }
  for (torvex_int32 Set = 0; Set < UVs; ++Set) {
    std::snprintf(Name, sizeof(Name), "TextureCoordinates%d", (int)Set);
    AddLayoutMember(Writer, Real32Member, Name, GetSettingInt(Settings, ElementsPerCoordSettingId), "");
  }
}

// ---- Bone bindings

torvex_bone_binding *PushBoneBindings(phase_context *Context, torvex_mesh *Built, torvex_int32 Count) {
  // Each binding starts as an empty object of its data type. When the arena refuses, the mesh
  // keeps whatever bindings it had and callers stop binding.
  torvex_bone_binding *Bindings =
      (torvex_bone_binding *)MemoryArenaPush(Context->Arena, (torvex_int64)Count * sizeof(torvex_bone_binding));
  if (!Bindings) return nullptr;
  for (torvex_int32 Index = 0; Index < Count; ++Index) MakeEmptyDataTypeObject(torvex_bone_binding_type, &Bindings[Index]);
  Built->BoneBindings = Bindings;
  Built->BoneBindingCount = Count;
  return Bindings;
}

// The inverse of Bone's global transform; the identity without a bone.
torvex_transform BindTransformOf(tool_context const *Tool, tool_bone const *Bone) {
  // Starting from the identity means a missing bone or scene node yields the identity rather than
  // an unset transform.
  torvex_transform Inverse;
  MakeIdentityTransform(&Inverse);
  if (!Bone || !Bone->SceneNode) return Inverse;
  torvex_transform Global;
  GetToolBoneGlobalTransform(Tool, Bone, &Global);
  BuildInverseTransform(&Inverse, &Global);
  RecomputeTransformFlags(&Inverse);
  return Inverse;
}

char const *BoneNodeName(phase_context *Context, tool_bone const *Bone) {
  return Bone && Bone->SceneNode ? MapString(Context->Strings, Bone->SceneNode->GetName()) : MapString(Context->Strings, "");
}

// One binding per skin bone, in the skin's bone order, so skin bone index i is binding i;
// BindTransforms is kept parallel to the bindings.
void BindSkinBones(phase_context *Context, mesh_build_record *Record) {
  skin_weights const *Weights = Record->Weights;
  torvex_int32 const Count = (torvex_int32)Weights->BoneCount;
  torvex_bone_binding *Bindings = PushBoneBindings(Context, Record->Built, Count);
  if (!Bindings) return;
  Record->BindTransforms.resize((size_t)Count);
  for (torvex_int32 Index = 0; Index < Count; ++Index) {
    tool_bone const *Bone = Weights->BoneArray ? Weights->BoneArray[Index] : nullptr;
    Bindings[Index].BoneName = BoneNodeName(Context, Bone);
    for (int Axis = 0; Axis < 3; ++Axis) {
      // Boxes start inverted (min at the float maximum, max at its negative); ClearUnreachedBoxes
      // zeroes any axis no vertex moved.
      Bindings[Index].OBBMin[Axis] = 3.4028235e38f;
      Bindings[Index].OBBMax[Axis] = -3.4028235e38f;
    }
    Record->BindTransforms[(size_t)Index] = BindTransformOf(Context->Tool, Bone);
  }
}

// The first bone up from Bone (itself first) whose settings include it,
// through bones mapped to the FBX parents; null when the walk reaches the
// scene root bone or an unmapped parent first.
tool_bone *FindIncludedBoneUpward(tool_context const *Tool, tool_bone *Bone) {
  // Each step climbs to the bone mapped to the scene parent; FindMappedToolBone returning null
  // ends the loop.
  while (Bone) {
    if (IsToolBoneIncluded(Bone)) return Bone;
    if (Bone == Tool->SceneRootBone || !Bone->SceneNode) return nullptr;
    Bone = FindMappedToolBone(Tool, Bone->SceneNode->GetParent());
  }
  return nullptr;
}

// The bone a rigid mesh moves with: the first node up from the mesh's own
// that maps to a bone, else the scene root bone; with "Bind meshes to
// nearest parent" the first included bone up from there when there is one.
tool_bone *FindRigidBindingBone(tool_context const *Tool, tool_mesh const *Mesh) {
  // Climbs from the mesh's own node through its ancestors until one maps to a bone.
  tool_bone *Bone = nullptr;
  for (FbxNode *Node = Mesh->SceneNode; Node && !Bone; Node = Node->GetParent()) Bone = FindMappedToolBone(Tool, Node);
  if (!Bone) Bone = Tool->SceneRootBone;
  if (Bone && GetSettingInt(Mesh->Settings, BindToNearestParentSettingId)) {
    tool_bone *Included = FindIncludedBoneUpward(Tool, Bone);
    if (Included) Bone = Included;
  }
  // A bone without a scene node is reported as no bone, which leads to the warning in
  // BindRigidBone.
  return Bone && Bone->SceneNode ? Bone : nullptr;
}

// A rigid mesh always gets exactly one binding, even without a bone: then its name comes from
// BoneNodeName's empty case and its transform is the identity.
void BindRigidBone(phase_context *Context, mesh_build_record *Record) {
  torvex_bone_binding *Binding = PushBoneBindings(Context, Record->Built, 1);
  if (!Binding) return;
  tool_bone const *Bone = FindRigidBindingBone(Context->Tool, Record->Mesh);
  if (!Bone)
    TorvexLog(WarningLog, ExporterLogOrigin, "Mesh %s has no bone to bind to", Record->Built->Name ? Record->Built->Name : "");
  Binding->BoneName = BoneNodeName(Context, Bone);
  Record->BindTransforms.assign(1, BindTransformOf(Context->Tool, Bone));
}

// A skin counts only when it weights some bone the export knows.
void BindMeshBones(phase_context *Context, mesh_build_record *Record) {
  // Skin weights naming no bone are freed, so such a mesh is bound rigidly like one without a
  // skin.
  Record->Weights = BuildSkinWeights(Context->Tool, Record->Mesh);
  if (Record->Weights && Record->Weights->BoneCount == 0) {
    FreeSkinWeights(Record->Weights);
    Record->Weights = nullptr;
  }
  if (Record->Weights)
    BindSkinBones(Context, Record);
  else
    BindRigidBone(Context, Record);
}

// Room for the morph targets the record asks for, plus one, zeroed.
void ReserveMorphTargets(phase_context *Context, mesh_build_record *Record) {
  // MorphCount + 1 entries are pushed and zeroed, so unused fields read as null or 0. On arena
  // failure the mesh keeps its earlier target array and count.
  torvex_int64 const Bytes = ((torvex_int64)Record->MorphCount + 1) * (torvex_int64)sizeof(torvex_morph_target);
  torvex_morph_target *Targets = (torvex_morph_target *)MemoryArenaPush(Context->Arena, Bytes);
  if (!Targets) return;
  std::memset(Targets, 0, (size_t)Bytes);
  Record->Built->MorphTargets = Targets;
  Record->Built->MorphTargetCount = Record->MorphCount;
}

// ---- Vertices

struct control_point_weights {
  // Passed through the builder's void pointer to AddControlPointWeights; BoneCount is the
  // builder's own.
  skin_weights const *Weights;
  torvex_int32 BoneCount;
};

// The point's influences added up by bone, in list order.
void AddControlPointWeights(void *User, torvex_int32 Point, torvex_real32 *Accumulator) {
  // Points past the skin's control points get nothing, and influences naming a bone at or past
  // BoneCount are skipped. Repeated bones add: entries (bone 2, 0.3) and (bone 2, 0.2) put 0.5
  // into Accumulator[2].
  control_point_weights const *Points = (control_point_weights const *)User;
  if (Point >= Points->Weights->ControlPointCount) return;
  for (skin_influence const *Entry = Points->Weights->InfluenceLists[Point]; Entry; Entry = Entry->Next)
    if ((torvex_int32)Entry->BoneIndex < Points->BoneCount) Accumulator[Entry->BoneIndex] += Entry->Weight;
}

// False when memory ran out before every control point was pushed.
bool PushControlPoints(mesh_build_state *State, skin_weights const *Weights) {
  // All positions are read and checked for non-finite values before any is pushed, so the count
  // covers every control point whichever push path is taken.
  mesh_builder *Builder = State->Builder;
  std::vector<torvex_real32> Positions(3 * (size_t)State->ControlPointCount);
  for (torvex_int32 Point = 0; Point < State->ControlPointCount; ++Point) {
    GetMeshVertexPosition(State->PreparedMesh, Point, &Positions[3 * (size_t)Point]);
    State->NonFiniteValues += CountNonFiniteValues(&Positions[3 * (size_t)Point], 3);
  }
  control_point_weights Points = {Weights, Builder->BoneCount};
  mesh_position_block const Block = {State->ControlPointCount, Positions.data(),
                                     Weights ? AddControlPointWeights : nullptr, &Points};
  // When the builder will not take the block whole, the points are pushed one by one through
  // CurrentPosition and the weight accumulator; success is then judged by the builder's vertex
  // count matching the control point count.
  if (PushVertexBlock(Builder, &Block)) return true;
  for (torvex_int32 Point = 0; Point < State->ControlPointCount; ++Point) {
    std::memcpy(Builder->CurrentPosition, &Positions[3 * (size_t)Point], sizeof(Builder->CurrentPosition));
    if (Weights) AddControlPointWeights(&Points, Point, Builder->BoneWeightAccumulator);
    PushVertex(Builder);
  }
  return GetMeshBuilderVertexCount(Builder) == State->ControlPointCount;
}

// Where the corner record's members lie.
struct corner_offsets {
  // Byte offsets into a corner record, -1 for a member the layout lacks; Colors and UVs are
  // indexed by set.
  torvex_int32 Normal, Tangent, Binormal, Cross;
  std::vector<torvex_int32> Colors, UVs;
};

torvex_int32 CornerMemberOffset(mesh_builder const *Builder, char const *Name) {
  torvex_int32 Offset = -1;
  return FindVertexMember(Builder->WorkingCornerLayout, Name, &Offset) ? Offset : -1;
}

corner_offsets FindCornerOffsets(mesh_build_state const *State) {
  corner_offsets Offsets;
  mesh_builder const *Builder = State->Builder;
  Offsets.Normal = CornerMemberOffset(Builder, "Normal");
  Offsets.Tangent = CornerMemberOffset(Builder, "Tangent");
  Offsets.Binormal = CornerMemberOffset(Builder, "Binormal");
  Offsets.Cross = CornerMemberOffset(Builder, "TangentBinormalCross");
  char Name[48];
  for (torvex_int32 Set = 0; Set < State->Layout.ColorSetCount; ++Set) {
    std::snprintf(Name, sizeof(Name), "DiffuseColor%d", (int)Set);
    Offsets.Colors.push_back(CornerMemberOffset(Builder, Name));
  }
  for (torvex_int32 Set = 0; Set < State->Layout.UVSetCount; ++Set) {
    std::snprintf(Name, sizeof(Name), "TextureCoordinates%d", (int)Set);
    Offsets.UVs.push_back(CornerMemberOffset(Builder, Name));
  }
  return Offsets;
}

// An offset of -1 writes nothing, so corner values for members the layout lacks are dropped
// without a check at each caller.
void WriteCornerFloats(void *Record, torvex_int32 Offset, torvex_real32 const *Values, torvex_int32 Count) {
  if (Offset >= 0) std::memcpy((char *)Record + Offset, Values, (size_t)Count * sizeof(torvex_real32));
}

// An element's value of a corner in whatever mapping it has; zero when it
// has none.
template <class Element>
void ReadCornerElement(FbxMesh const *Mesh, Element const *Source, torvex_int32 Polygon, torvex_int32 k,
                       double Out[3]) {
  // Only the first three components reach Out; a fourth is ignored.
  FbxVector4 Value(0, 0, 0, 0);
  GetCornerElementValue(Mesh, Source, Polygon, k, Value);
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = Value[Axis];
}

// Returns how many of the file's tangent and binormal values that the record
// uses are not finite numbers.
torvex_int32 WriteToolTangents(mesh_build_state const *State, settings_node const *Settings,
                               corner_offsets const &Offsets, torvex_int32 Polygon, torvex_int32 k, torvex_int32 Point,
                               void *Record) {
  // Reads tangent and binormal element 0. Both are transformed whatever is included, but only the
  // values a written member uses are counted: the tangent for Tangent or the cross, the binormal
  // for Binormal or the cross.
  FbxMesh const *Mesh = State->PreparedMesh->Mesh;
  double Tangent[3], Binormal[3];
  ReadCornerElement(Mesh, Mesh->GetElementTangent(0), Polygon, k, Tangent);
  ReadCornerElement(Mesh, Mesh->GetElementBinormal(0), Polygon, k, Binormal);
  torvex_real32 T[3], B[3];
  torvex_int32 const TangentNonFinite = TransformMeshVertexTangent(State->PreparedMesh, Point, Tangent, T);
  torvex_int32 const BinormalNonFinite = TransformMeshVertexTangent(State->PreparedMesh, Point, Binormal, B);
  bool const Tangents = GetSettingInt(Settings, IncludeTangentsSettingId) != 0;
  bool const Binormals = GetSettingInt(Settings, IncludeBinormalsSettingId) != 0;
  bool const Crosses = GetSettingInt(Settings, IncludeCrossVectorsSettingId) != 0;
  if (Tangents) WriteCornerFloats(Record, Offsets.Tangent, T, 3);
  if (Binormals) WriteCornerFloats(Record, Offsets.Binormal, B, 3);
  torvex_int32 const NonFinite =
      (Tangents || Crosses ? TangentNonFinite : 0) + (Binormals || Crosses ? BinormalNonFinite : 0);
  if (!Crosses) return NonFinite;
  // The cross is T x B normalised; a length of 1e-5 or less gives the zero vector. Example: T =
  // (1, 0, 0) and B = (0, 1, 0) give (0, 0, 1) with length 1.
  torvex_real32 Cross[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
  torvex_real32 const Length = std::sqrt(Cross[0] * Cross[0] + Cross[1] * Cross[1] + Cross[2] * Cross[2]);
  for (torvex_real32 &Axis : Cross) Axis = Length > 1e-5f ? Axis / Length : 0.0f;
  WriteCornerFloats(Record, Offsets.Cross, Cross, 3);
  return NonFinite;
}

// Returns how many of the file's direction values the corner uses are not
// finite numbers: they are counted before they are transformed, as the
// transform turns them into zero directions.
torvex_int32 WriteCorner(mesh_build_state const *State, settings_node const *Settings, corner_offsets const &Offsets,
                         torvex_int32 Polygon, torvex_int32 k, torvex_int32 Point, void *Record) {
  // Point is the corner's control point; the normal and tangent transforms take it along with the
  // file's direction.
  mesh_data const *Data = State->PreparedMesh;
  FbxVector4 FileNormal(0, 0, 0, 0);
  Data->Mesh->GetPolygonVertexNormal(Polygon, k, FileNormal);
  double const In[3] = {FileNormal[0], FileNormal[1], FileNormal[2]};
  torvex_real32 Normal[3];
  torvex_int32 NonFinite = TransformMeshVertexNormal(Data, Point, In, Normal);
  WriteCornerFloats(Record, Offsets.Normal, Normal, 3);
  // File tangents are read only when the layout asks for tangents or binormals.
  if (State->UseToolTangents &&
      (GetSettingInt(Settings, IncludeTangentsSettingId) || GetSettingInt(Settings, IncludeBinormalsSettingId)))
    NonFinite += WriteToolTangents(State, Settings, Offsets, Polygon, k, Point, Record);
  // Each colour set fills four floats of its member.
  for (torvex_int32 Set = 0; Set < State->Layout.ColorSetCount; ++Set) {
    torvex_real32 Color[4];
    GetPolygonVertexColor(Data->Mesh, Polygon, k, Set, Color);
    WriteCornerFloats(Record, Offsets.Colors[(size_t)Set], Color, 4);
  }
  // polygon_cursor holds a non-const pointer, hence the cast; it is only read.
  polygon_cursor Cursor = {const_cast<mesh_data *>(Data), Polygon};
  for (torvex_int32 Set = 0; Set < State->Layout.UVSetCount; ++Set) {
    torvex_real32 UV[4] = {0, 0, 0, 0};
    GetTriangleCornerUV(&Cursor, k, Set, UV);
    // Flipping maps u to 1 - u: 0.25 becomes 0.75.
    if (State->FlipU) UV[0] = 1.0f - UV[0];
    if (State->FlipV) UV[1] = 1.0f - UV[1];
    WriteCornerFloats(Record, Offsets.UVs[(size_t)Set], UV, 4);
  }
  return NonFinite;
}

// Corners are converted a block of triangles at a time: side by side on the
// curve-fitting pool's threads, each corner into its own record in the
// layout's precision, then welded in order by one thread. Every corner's record depends only on that corner,
// so the mesh is the same for any number of threads.
enum : torvex_int32 { CornerBlockTriangles = 16384 };

// One buffer reused for every block of a mesh and only grown; it owns Records, so copying is
// forbidden to keep a single deallocation.
struct corner_block {
  // 3 corner records per triangle of the block, from the tracked heap. Left
  // uninitialised when made: every record is cleared by the range that
  // writes it.
  char *Records = nullptr;
  size_t RecordBytes = 0;
  corner_block() = default;
  corner_block(corner_block const &) = delete;
  corner_block &operator=(corner_block const &) = delete;
  ~corner_block() { TorvexDeallocate(Records); }
};

// Returns how many values of the range's records are not finite.
torvex_int32 ConvertCornerRange(mesh_build_state const *State, settings_node const *Settings,
                                corner_offsets const &Offsets, torvex_int32 First, torvex_int32 Begin, torvex_int32 End,
                                corner_block *Block) {
  // Each corner record is zeroed, filled, counted and quantised in place; ranges write disjoint
  // records, so threads never share one.
  mesh_builder const *Builder = State->Builder;
  torvex_int32 const RecordSize = Builder->CornerRecordSize;
  int const *Corners = State->PreparedMesh->Mesh->GetPolygonVertices();
  std::vector<char> Scratch((size_t)Builder->VertexSize);
  torvex_int32 Found = 0;
  for (torvex_int32 Polygon = Begin; Polygon < End; ++Polygon)
    for (torvex_int32 k = 0; k < 3; ++k) {
      // Record index is (Polygon - First) x 3 + k: corner 2 of triangle First + 5 is record 17.
      char *Record = &Block->Records[((size_t)(Polygon - First) * 3 + (size_t)k) * (size_t)RecordSize];
      std::memset(Record, 0, (size_t)RecordSize);
      // Corners[3 x Polygon + k] relies on every polygon being a triangle, which
      // ReadToolMeshVertices checks through the polygon vertex count.
      Found += WriteCorner(State, Settings, Offsets, Polygon, k, Corners[3 * Polygon + k], Record);
      // The whole record is scanned as floats before quantising, while it still holds the
      // unconverted 32-bit values.
      Found += CountNonFiniteValues((torvex_real32 const *)(void const *)Record,
                                    RecordSize / (torvex_int32)sizeof(torvex_real32));
      // Scratch is one vertex wide and private to this range, so quantising needs no shared
      // buffer.
      QuantizeCornerRecord(Builder, Record, Scratch.data());
    }
  return Found;
}

// False when the block's records cannot be had.
bool ConvertCornerBlock(mesh_build_state *State, settings_node const *Settings, corner_offsets const &Offsets,
                        torvex_int32 First, torvex_int32 Count, corner_block *Block) {
  // Three records per triangle; the buffer is reallocated only when a block needs more than any
  // earlier one, so the shorter last block reuses it.
  size_t const Bytes = (size_t)Count * 3 * (size_t)State->Builder->CornerRecordSize;
  if (Bytes > Block->RecordBytes) {
    TorvexDeallocate(Block->Records);
    Block->Records = (char *)TorvexAllocate(16, Bytes);
    Block->RecordBytes = Block->Records ? Bytes : 0;
    if (!Block->Records) return false;
  }
  // An integer sum: the same total for any number of threads.
  std::atomic<torvex_int32> NonFinite{0};
  // Ranges of 1024 triangles are handed to the curve-fitting pool's workers.
  RunRangesSideBySide(Count, 1024, GetCurveFitWorkerCount(), [&](torvex_int64 Begin, torvex_int64 End) {
    NonFinite += ConvertCornerRange(State, Settings, Offsets, First, First + (torvex_int32)Begin,
                                    First + (torvex_int32)End, Block);
  });
  State->NonFiniteValues += NonFinite.load();
  return true;
}

// The block's triangles welded side by side by the builder; false when it
// cannot take them whole.
bool WeldCornerBlockSideBySide(mesh_build_state *State, torvex_int32 First, torvex_int32 Count,
                               corner_block const &Block) {
  // Positions are taken straight from the FBX polygon vertex array at 3 x First; the static_assert
  // guards reading those ints as the builder's indices.
  static_assert(sizeof(int) == sizeof(torvex_int32), "polygon vertices are read as the builder's indices");
  std::vector<torvex_int32> Materials;
  // Material indices are gathered per triangle only when the node has materials; otherwise the
  // block carries none.
  if (State->MaterialCount > 0) {
    Materials.resize((size_t)Count);
    for (torvex_int32 Polygon = First; Polygon < First + Count; ++Polygon) {
      polygon_cursor Cursor = {State->PreparedMesh, Polygon};
      Materials[(size_t)(Polygon - First)] = GetPolygonMaterialIndex(&Cursor);
    }
  }
  mesh_triangle_block Triangles;
  Triangles.Count = Count;
  Triangles.Records = Block.Records;
  Triangles.Positions = (torvex_int32 const *)State->PreparedMesh->Mesh->GetPolygonVertices() + 3 * (size_t)First;
  Triangles.Materials = Materials.empty() ? nullptr : Materials.data();
  if (!AddTriangleBlock(State->Builder, &Triangles)) return false;
  // On success every triangle of the block is recorded, so TrianglePolygons maps builder triangle
  // order to FBX polygons.
  for (torvex_int32 Polygon = First; Polygon < First + Count; ++Polygon) State->TrianglePolygons.push_back(Polygon);
  return true;
}

// The fallback feeds triangles one at a time through the builder's corner fields, copying each
// converted record unchanged.
void WeldCornerBlock(mesh_build_state *State, torvex_int32 First, torvex_int32 Count, corner_block const &Block) {
  if (WeldCornerBlockSideBySide(State, First, Count, Block)) return;
  mesh_builder *Builder = State->Builder;
  torvex_int32 const RecordSize = Builder->CornerRecordSize;
  int const *Corners = State->PreparedMesh->Mesh->GetPolygonVertices();
  for (torvex_int32 Polygon = First; Polygon < First + Count; ++Polygon) {
    // Each triangle after the mesh's very first closes the previous polygon; ReadToolMeshVertices
    // closes the last one after every block.
    if (Polygon > 0) EndPolygon(Builder);
    for (torvex_int32 k = 0; k < 3; ++k) {
      Builder->CornerPositionVertex[k] = Corners[3 * Polygon + k];
      Builder->CornerPolygonCorner[k] = k;
      std::memcpy(Builder->CornerRecord[k], &Block.Records[((size_t)(Polygon - First) * 3 + (size_t)k) * (size_t)RecordSize],
                  (size_t)RecordSize);
    }
    if (State->MaterialCount > 0) {
      polygon_cursor Cursor = {State->PreparedMesh, Polygon};
      Builder->CurrentMaterial = GetPolygonMaterialIndex(&Cursor);
    }
    torvex_int32 const Before = Builder->TriangleCount;
    AddTriangle(Builder);
    // Only triangles the builder kept are recorded, so a dropped triangle does not shift the
    // triangle-to-polygon mapping.
    if (Builder->TriangleCount > Before) State->TrianglePolygons.push_back(Polygon);
  }
}

// ---- Writing the mesh

torvex_int32 *Int32Entries(torvex_int32_element *Entries) { return (torvex_int32 *)(void *)Entries; }

// Clears a fresh block in ranges side by side. The first touch of a fresh
// page costs far more than clearing it, and pages are touched faster by
// several threads than by one; the builder then writes into pages it finds
// ready.
void ClearSideBySide(void *Block, torvex_int64 Size) {
  // Ranges of 1 MiB; a null block, as for a size of 0, is left alone.
  if (!Block) return;
  RunRangesSideBySide(Size, 1 << 20, GetCurveFitWorkerCount(), [&](torvex_int64 Begin, torvex_int64 End) {
    std::memset((char *)Block + Begin, 0, (size_t)(End - Begin));
  });
}

// The builder's output blocks in the arena; false when either is missing.
bool EndMeshIntoArena(phase_context *Context, mesh_builder *Builder, torvex_vertex_data **VertexData,
                      torvex_tri_topology **Topology) {
  *VertexData = nullptr;
  *Topology = nullptr;
  // A size of 0 pushes no block; EndMeshInPlace then writes into the cleared blocks, and success
  // needs both outputs.
  torvex_int32 const TopologySize = GetResultingTopologySize(Builder);
  torvex_int32 const VertexSize = GetResultingVertexDataSize(Builder);
  void *TopologyBlock = TopologySize > 0 ? MemoryArenaPush(Context->Arena, TopologySize) : nullptr;
  void *VertexBlock = VertexSize > 0 ? MemoryArenaPush(Context->Arena, VertexSize) : nullptr;
  ClearSideBySide(TopologyBlock, TopologySize);
  ClearSideBySide(VertexBlock, VertexSize);
  EndMeshInPlace(Builder, VertexBlock, VertexData, TopologyBlock, Topology);
  return *VertexData && *Topology;
}

// Indices16 takes over the storage of Indices, each index its low 16 bits.
void TruncateIndicesTo16Bit(mesh_build_state const *State, torvex_tri_topology *Topology) {
  // A first pass checks every index; one outside 0..65535, say 70000, warns and leaves the
  // topology untouched in 32 bits.
  torvex_int32 const *Wide = Int32Entries(Topology->Indices);
  for (torvex_int32 Index = 0; Index < Topology->IndexCount; ++Index)
    if (Wide[Index] < 0 || Wide[Index] > 65535) {
      TorvexLog(WarningLog, ExporterLogOrigin, "Mesh (%s) has too many vertices to fit into 16-bit, leaving in 32-bit mode",
                State->MeshName ? State->MeshName : "");
      return;
    }
  torvex_uint8 *Bytes = (torvex_uint8 *)Topology->Indices;
  // Narrowing runs forward in place: index i is written to bytes 2i..2i+1, which lie before entry
  // i + 1, the next one still unread. memcpy keeps the reads and writes free of aliasing.
  for (torvex_int32 Index = 0; Index < Topology->IndexCount; ++Index) {
    torvex_int32 Value;
    std::memcpy(&Value, Bytes + 4 * (size_t)Index, sizeof(Value));
    torvex_uint16 const Narrow = (torvex_uint16)Value;
    std::memcpy(Bytes + 2 * (size_t)Index, &Narrow, sizeof(Narrow));
  }
  // The same storage now holds Index16Count 16-bit indices in its first half, and Indices is
  // emptied.
  Topology->Indices16 = (torvex_int16_element *)(void *)Bytes;
  Topology->Index16Count = Topology->IndexCount;
  Topology->Indices = nullptr;
  Topology->IndexCount = 0;
}

// Only the references and counts are cleared; the arrays stay in the arena.
void DropAdjacency(torvex_tri_topology *Topology) {
  Topology->VertexToVertexMap = nullptr, Topology->VertexToVertexCount = 0;
  Topology->VertexToTriangleMap = nullptr, Topology->VertexToTriangleCount = 0;
  Topology->SideToNeighborMap = nullptr, Topology->SideToNeighborCount = 0;
  Topology->PolygonIndexStarts = nullptr, Topology->PolygonIndexStartCount = 0;
  Topology->PolygonIndices = nullptr, Topology->PolygonIndexCount = 0;
}

// The writer's record is found by the array's address; without a writer, an array or a record
// nothing is pinned.
void PinToSection(phase_context *Context, void const *Array, torvex_uint32 Section) {
  if (!Context->TreeWriter || !Array) return;
  object_write_record *Record = GetObjectWriteRecord(Context->TreeWriter, nullptr, Array);
  if (!Record) return;
  Record->Location.Section = Section;
  Record->Pinned = 1;
}

// Finishes a built mesh into Built; false when nothing was written.
bool WriteMeshData(phase_context *Context, mesh_build_state *State, torvex_mesh *Built) {
  torvex_vertex_data *VertexData = State->EndedVertexData;
  torvex_tri_topology *Topology = State->EndedTopology;
  // An ended build brings its own blocks (null after a cancel or a failed end); otherwise the
  // builder is ended into the arena now.
  if (State->BuildEnded ? !VertexData || !Topology : !EndMeshIntoArena(Context, State->Builder, &VertexData, &Topology))
    return false;
  // A press while the mesh was ended (which gives up then) writes nothing
  // more of it, not even its bone boxes.
  if (IsMeshBuildCancelled(Context)) return false;
  AddMeshVertexAnnotations(Context, State, VertexData);
  Built->PrimaryVertexData = VertexData;
  AppendRootReference(Context, RootVertexDatas, VertexData);
  Built->PrimaryTopology = Topology;
  AppendRootReference(Context, RootTriTopologies, Topology);
  settings_node const *Settings = State->Mesh->Settings;
  bool const IncludeTopology = GetSettingInt(Settings, IncludeTopologySettingId) != 0;
  // Bounds run before the winding flip and the 16-bit truncation, as BuildMeshBounds reads the
  // 32-bit Indices and gives up without them.
  BuildMeshBounds(Context, Built, State->BindingCount, State->BindTransforms, IncludeTopology,
                  GetSettingInt(Settings, PerBoneTrianglesSettingId) != 0);
  if (GetSettingInt(Settings, ClockwiseTrianglesSettingId)) InvertTriTopologyWinding(Topology);
  if (GetSettingInt(Settings, TruncateIndicesSettingId)) TruncateIndicesTo16Bit(State, Topology);
  if (!IncludeTopology) DropAdjacency(Topology);
  PinToSection(Context, VertexData->Vertices.Items, State->VertexSection);
  // After truncation Indices is null and only Indices16 is pinned; PinToSection skips the null
  // one.
  PinToSection(Context, Topology->Indices, State->IndexSection);
  PinToSection(Context, Topology->Indices16, State->IndexSection);
  return true;
}

// ---- Bounds

// The positions, bone weights and bone indices of every vertex as floats
// and u32, read by name.
struct bounds_vertices {
  torvex_int32 Slots;  // bone slots per vertex; 0: none
  torvex_int32 Stride; // floats per vertex
  torvex_int32 Count;  // vertices
  // Count x Stride floats; bone indices are stored as 32-bit integer bit patterns inside this
  // float array.
  std::unique_ptr<torvex_real32[]> Values;
};

// Vertices are read side by side in ranges, each range into its own part
// of Values: the same values for any number of threads.
bool ReadBoundsVertices(torvex_vertex_data const *VertexData, torvex_int32 Slots, bounds_vertices *Out) {
  // A three-member layout plus EndMember that ConvertVertexLayouts fills. Width is at least 1, so
  // a layout without bones still gets one weight and one index slot.
  torvex_data_type_definition Layout[4] = {};
  Layout[0].Type = Real32Member, Layout[0].Name = "Position", Layout[0].ArrayWidth = 3;
  torvex_int32 const Width = Slots > 0 ? Slots : 1;
  Layout[1].Type = Real32Member, Layout[1].Name = "BoneWeights", Layout[1].ArrayWidth = Width;
  Layout[2].Type = UInt32Member, Layout[2].Name = "BoneIndices", Layout[2].ArrayWidth = Width;
  Layout[3].Type = EndMember;
  Out->Slots = Slots;
  // Example: four bone slots give a stride of 3 + 2 x 4 = 11 floats per vertex.
  Out->Stride = 3 + 2 * Width;
  Out->Count = VertexData->Vertices.Count > 0 ? VertexData->Vertices.Count : 0;
  size_t const Floats = (size_t)Out->Count * (size_t)Out->Stride;
  // At least one float is allocated, so an empty vertex array still gets a block.
  Out->Values.reset(new (std::nothrow) torvex_real32[Floats > 0 ? Floats : 1]);
  if (!Out->Values) {
    Out->Count = 0;
    return false;
  }
  torvex_int64 const SourceSize = GetTotalObjectSize(VertexData->Vertices.Type);
  RunRangesSideBySide(Out->Count, 16384, GetCurveFitWorkerCount(), [&](torvex_int64 Begin, torvex_int64 End) {
    torvex_real32 *Values = &Out->Values[(size_t)Begin * (size_t)Out->Stride];
    // Each range is zeroed before conversion, so members the source lacks read as 0.
    std::memset(Values, 0, (size_t)(End - Begin) * (size_t)Out->Stride * sizeof(torvex_real32));
    ConvertVertexLayouts(End - Begin, VertexData->Vertices.Type,
                         (char const *)VertexData->Vertices.Items + (size_t)Begin * (size_t)SourceSize, Layout, Values);
  });
  return true;
}

// Bind is filled by BuildCompositeTransform4x4; HasPoint tells whether the box has taken a point;
// Triangles lists each triangle touching this binding once.
struct binding_bounds {
  torvex_real32 Bind[16];          // the bind transform as a 4x4 for row vectors
  bool HasPoint = false;
  std::vector<torvex_int32> Triangles;
};

// Row vector times matrix: Moved = P x Bind, with the translation in elements 12..14. The first
// point sets both min and max, replacing the inverted start values.
void GrowBox(torvex_bone_binding *Binding, binding_bounds *Bounds, torvex_real32 const *Position) {
  torvex_real32 Moved[3];
  for (int Axis = 0; Axis < 3; ++Axis)
    Moved[Axis] = Position[0] * Bounds->Bind[Axis] + Position[1] * Bounds->Bind[4 + Axis] +
                  Position[2] * Bounds->Bind[8 + Axis] + Bounds->Bind[12 + Axis];
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (!Bounds->HasPoint || Moved[Axis] < Binding->OBBMin[Axis]) Binding->OBBMin[Axis] = Moved[Axis];
    if (!Bounds->HasPoint || Moved[Axis] > Binding->OBBMax[Axis]) Binding->OBBMax[Axis] = Moved[Axis];
  }
  Bounds->HasPoint = true;
}

// Empty input and a refused push both give null; callers then store a count of 0.
torvex_int32_element *CopyToArena(phase_context *Context, std::vector<torvex_int32> const &Values) {
  if (Values.empty()) return nullptr;
  torvex_int64 const Bytes = (torvex_int64)Values.size() * (torvex_int64)sizeof(torvex_int32);
  void *Block = MemoryArenaPush(Context->Arena, Bytes);
  if (Block) std::memcpy(Block, Values.data(), (size_t)Bytes);
  return (torvex_int32_element *)Block;
}

// Starts holds one entry per triangle plus a final one, so triangle t's bones are Bones[Starts[t]]
// up to Bones[Starts[t + 1]].
struct triangle_bones {
  std::vector<torvex_int32> Starts;   // BonesForTriangle
  std::vector<torvex_int32> Bones;    // TriangleToBoneIndices
  std::vector<torvex_int32> Seen;     // bones of the current triangle
};

// Lets one vertex of triangle Triangle grow the boxes of the bindings that
// weight it.
void AddBoundsVertex(torvex_mesh *Built, bounds_vertices const &Vertices, torvex_int32 Vertex,
                     torvex_int32 Triangle, std::vector<binding_bounds> &Bounds, triangle_bones *Lists) {
  // Zeros is as wide as the largest stride. A vertex index outside the array logs a parameter
  // check and reads as zeros: with several slots every weight is then 0 and nothing grows; with
  // one or none it binds to bone 0 at the origin.
  static torvex_real32 const Zeros[3 + 2 * MeshBuilderMaxBoneSlots] = {};
  torvex_real32 const *Values = Zeros;
  if (Vertex >= 0 && Vertex < Vertices.Count)
    Values = &Vertices.Values[(size_t)Vertex * (size_t)Vertices.Stride];
  else
    LogParameterCheck(VertexDataLogOrigin);
  torvex_int32 const Slots = Vertices.Slots > 0 ? Vertices.Slots : 1;
  torvex_real32 const *Weights = Values + 3;
  torvex_uint32 const *Indices = (torvex_uint32 const *)(void const *)(Values + 3 + Slots);
  for (torvex_int32 Slot = 0; Slot < Slots; ++Slot) {
    // With several slots, weights that are not above 0 (NaN included) are skipped; a single slot
    // always counts.
    if (Vertices.Slots > 1 && !(Weights[Slot] > 0.0f)) continue;
    torvex_uint32 Bone = 0;  // a layout without bone slots binds everything to binding 0
    // The index bits are copied out of the float array rather than converted.
    if (Vertices.Slots > 0) std::memcpy(&Bone, &Indices[Slot], sizeof(Bone));
    // An index with no binding is ignored.
    if (Bone >= Bounds.size()) continue;
    GrowBox(&Built->BoneBindings[Bone], &Bounds[Bone], Values);
    bool Seen = false;
    // The box grows for every qualifying slot, but Seen lets each bone enter a triangle's lists
    // once.
    for (torvex_int32 Earlier : Lists->Seen) Seen |= Earlier == (torvex_int32)Bone;
    if (Seen) continue;
    Lists->Seen.push_back((torvex_int32)Bone);
    Bounds[Bone].Triangles.push_back(Triangle);
    Lists->Bones.push_back((torvex_int32)Bone);
  }
}

// Per-binding triangle arrays are stored only with PerBoneTriangleArrays, the per-triangle bone
// lists only with IncludeTopology.
void StoreBoundsLists(phase_context *Context, torvex_mesh *Built, std::vector<binding_bounds> const &Bounds,
                      triangle_bones const &Lists, bool IncludeTopology, bool PerBoneTriangleArrays) {
  for (size_t Binding = 0; Binding < Bounds.size(); ++Binding) {
    torvex_bone_binding &Target = Built->BoneBindings[Binding];
    Target.TriangleIndices = PerBoneTriangleArrays ? CopyToArena(Context, Bounds[Binding].Triangles) : nullptr;
    Target.TriangleIndexCount = Target.TriangleIndices ? (torvex_int32)Bounds[Binding].Triangles.size() : 0;
  }
  if (!IncludeTopology) return;
  torvex_tri_topology *Topology = Built->PrimaryTopology;
  Topology->BonesForTriangle = CopyToArena(Context, Lists.Starts);
  Topology->BonesForTriangleCount = Topology->BonesForTriangle ? (torvex_int32)Lists.Starts.size() : 0;
  Topology->TriangleToBoneIndices = CopyToArena(Context, Lists.Bones);
  Topology->TriangleToBoneIndexCount = Topology->TriangleToBoneIndices ? (torvex_int32)Lists.Bones.size() : 0;
}

// ---- Finishing

void BindMeshMaterials(phase_context *Context, mesh_build_record *Record) {
  // One binding per topology group: the group's material index picks a scene material, which the
  // tool's material map turns into its built material; any miss leaves that binding's material
  // null. Needs PrimaryTopology, so it runs after the mesh is written.
  torvex_mesh *Built = Record->Built;
  torvex_tri_topology *Topology = Built->PrimaryTopology;
  if (Record->Materials.empty() || !Topology || Topology->GroupCount <= 0) return;
  torvex_int32 const Count = Topology->GroupCount;
  torvex_material_binding *Bindings = (torvex_material_binding *)MemoryArenaPush(
      Context->Arena, (torvex_int64)Count * (torvex_int64)sizeof(torvex_material_binding));
  if (!Bindings) return;
  for (torvex_int32 Group = 0; Group < Count; ++Group) {
    torvex_int32 const Index = Topology->Groups[Group].MaterialIndex;
    Bindings[Group].Material = nullptr;
    void *Found = nullptr;
    if (Index >= 0 && (size_t)Index < Record->Materials.size() && Record->Materials[(size_t)Index] &&
        FindPointerInHash(Context->Tool->MaterialMap, PointerHashKey(Record->Materials[(size_t)Index]), &Found) &&
        Found)
      Bindings[Group].Material = ((tool_material *)Found)->BuiltMaterial;
    // The group's index now points into MaterialBindings: groups with material indices 2 and 0
    // become 0 and 1, bound to materials 2 and 0.
    Topology->Groups[Group].MaterialIndex = Group;
  }
  Built->MaterialBindings = Bindings;
  Built->MaterialBindingCount = Count;
}

// An axis no vertex reached keeps its start values (min above max): 0.
void ClearUnreachedBoxes(torvex_mesh *Built) {
  for (torvex_int32 Index = 0; Index < Built->BoneBindingCount; ++Index) {
    torvex_bone_binding &Binding = Built->BoneBindings[Index];
    for (int Axis = 0; Axis < 3; ++Axis)
      if (Binding.OBBMin[Axis] > Binding.OBBMax[Axis]) Binding.OBBMin[Axis] = Binding.OBBMax[Axis] = 0.0f;
  }
}

// Must follow BindMeshMaterials, which reads Materials.
void ReleaseMeshInputs(mesh_build_record *Record) {
  FreeSkinWeights(Record->Weights);
  Record->Weights = nullptr;
  Record->Materials.clear();
}

}  // namespace

// Called on every cancel check before the window is asked; null unless set elsewhere.
void (*MeshStepHook)(phase_context *Context) = nullptr;

// The hook runs even for a null Context, which then counts as not cancelled.
bool IsMeshBuildCancelled(phase_context *Context) {
  if (MeshStepHook) MeshStepHook(Context);
  return Context && IsProgressCancelled(Context->Window);
}

// Counts NaNs and infinities alike.
torvex_int32 CountNonFiniteValues(torvex_real32 const *Values, torvex_int32 Count) {
  torvex_int32 Found = 0;
  for (torvex_int32 Index = 0; Index < Count; ++Index) Found += !std::isfinite(Values[Index]);
  return Found;
}

// Settings from RigidVerticesSettingId to DeformableIndicesSettingId default to their place in
// that span plus one: RigidVerticesSettingId gives 1, the id two above it gives 3; any other id
// defaults to 0.
torvex_uint32 GetMeshArraySection(settings_node const *FileSettings, torvex_uint32 SettingId) {
  torvex_uint32 const OwnDefault = SettingId >= RigidVerticesSettingId && SettingId <= DeformableIndicesSettingId
                                       ? SettingId - RigidVerticesSettingId + 1
                                       : 0;
  return GetChosenSection(FileSettings, SettingId, OwnDefault);
}

// Builds the vertex layout in Arena: Position first, then bones, the normal, the tangent frame,
// and the colour then UV channels. Out is zeroed first, so a failure leaves an empty layout.
bool BuildMeshVertexType(mesh_data const *Mesh, memory_arena *Arena, string_table *Strings, torvex_int32 BoneCount,
                         bool ForMorphs, settings_node const *Settings, mesh_vertex_layout *Out) {
  std::memset(Out, 0, sizeof(*Out));
  CheckParameter(Mesh && Mesh->Mesh && Arena && Strings, ExporterLogOrigin, false);
  Out->ColorSetCount = Mesh->Mesh->GetElementVertexColorCount();
  Out->UVSetCount = Mesh->Mesh->GetElementUVCount();
  // Seven fixed members plus one per channel: two colour and one UV set give 10, pushed as 11
  // definitions for the EndMember.
  torvex_int32 const Capacity = LayoutMemberCapacity(Out->ColorSetCount + Out->UVSetCount);
  layout_writer Writer = {};
  Writer.Members = (torvex_data_type_definition *)MemoryArenaPush(
      Arena, (torvex_int64)(Capacity + 1) * (torvex_int64)sizeof(torvex_data_type_definition));
  Writer.Names = (char const **)MemoryArenaPush(Arena, (torvex_int64)Capacity * (torvex_int64)sizeof(char const *));
  Writer.Strings = Strings;
  if (!Writer.Members || !Writer.Names) return false;
  AddNamedMember(&Writer, Real32Member, "Position", 3);
  if (IsSkinnedLayout(Settings, BoneCount, ForMorphs)) AddBoneMembers(&Writer, Settings, BoneCount);
  AddNormalMember(&Writer, Settings);
  if (GetSettingInt(Settings, IncludeTangentsSettingId)) AddNamedMember(&Writer, Real32Member, "Tangent", 3);
  if (GetSettingInt(Settings, IncludeBinormalsSettingId)) AddNamedMember(&Writer, Real32Member, "Binormal", 3);
  if (GetSettingInt(Settings, IncludeCrossVectorsSettingId))
    AddNamedMember(&Writer, Real32Member, "TangentBinormalCross", 3);
  AddChannelMembers(&Writer, Settings, Out->ColorSetCount, Out->UVSetCount);
  // EndMember closes the list; Count does not include it.
  std::memset(&Writer.Members[Writer.Count], 0, sizeof(torvex_data_type_definition));
  Writer.Members[Writer.Count].Type = EndMember;
  Out->VertexType = Writer.Members;
  Out->ComponentNames = Writer.Names;
  Out->MemberCount = Writer.Count;
  return true;
}

// Converts and welds every triangle corner of the prepared mesh into the builder; false on a
// cancel or when a block's records cannot be had.
bool ReadToolMeshVertices(phase_context *Context, mesh_build_state *State, tool_mesh *Mesh) {
  CheckParameter(State && State->Builder && State->PreparedMesh && Mesh, ExporterLogOrigin, false);
  mesh_builder *Builder = State->Builder;
  FbxMesh const *Fbx = State->PreparedMesh->Mesh;
  // With fewer polygon vertices than three per polygon (29 for 10 polygons) no corner is read and
  // the builder keeps only its control points.
  if ((torvex_int64)Fbx->GetPolygonVertexCount() < 3 * (torvex_int64)State->PolygonCount) return true;
  corner_offsets const Offsets = FindCornerOffsets(State);
  State->TrianglePolygons.reserve((size_t)State->PolygonCount);
  corner_block Block;
  // The corners come to the weld in the layout's precision already.
  Builder->CornersQuantized = 1;
  // Blocks of CornerBlockTriangles triangles: 40000 polygons make blocks of 16384, 16384 and 7232;
  // the cancel check runs once per block.
  for (torvex_int32 First = 0; First < State->PolygonCount; First += CornerBlockTriangles) {
    if (IsMeshBuildCancelled(Context)) return false;
    torvex_int32 const Count =
        State->PolygonCount - First < CornerBlockTriangles ? State->PolygonCount - First : CornerBlockTriangles;
    if (!ConvertCornerBlock(State, Mesh->Settings, Offsets, First, Count, &Block)) return false;
    WeldCornerBlock(State, First, Count, Block);
  }
  EndPolygon(Builder);
  return true;
}

// BuildMesh's work; *Made is the state as soon as there is one, for the
// caller to release when the work throws.
static mesh_build_state *BuildMeshState(phase_context *Context, tool_mesh *Mesh, skin_weights *Weights,
                                        torvex_mesh *Built, std::vector<torvex_transform> const &BindTransforms,
                                        mesh_build_state **Made) {
  // *Made is set at once so BuildMesh can free the state if a later step throws.
  mesh_build_state *State = NewToolRecord<mesh_build_state>();
  if (!State) return nullptr;
  *Made = State;
  State->Mesh = Mesh;
  State->MorphOption = NoMorphsOptionId;
  State->FrameStep = -1.0f;
  State->MeshName = Built->Name;
  State->BindTransforms = BindTransforms.data();
  State->BindingCount = (torvex_int32)BindTransforms.size();
  State->PreparedMesh = PrepareMeshData(Context->Tool, Mesh);
  // Every failure below hands the state to BuildMeshData with a null mesh, which writes nothing
  // and frees it; the caller then sees null.
  if (!State->PreparedMesh || IsMeshBuildCancelled(Context)) {
    BuildMeshData(Context, State, nullptr);
    return nullptr;
  }
  settings_node const *Settings = Mesh->Settings;
  State->ControlPointCount = State->PreparedMesh->Mesh->GetControlPointsCount();
  State->PolygonCount = State->PreparedMesh->Mesh->GetPolygonCount();
  State->MaterialCount = Mesh->SceneNode->GetMaterialCount();
  State->BoneCount = Weights ? (torvex_int32)Weights->BoneCount : 0;
  // Two or more bones, or AlwaysSkinned, make the mesh deformable, which picks the deformable
  // vertex and index sections.
  bool const Deformable = State->BoneCount >= 2 || GetSettingInt(Settings, AlwaysSkinnedSettingId);
  State->VertexSection =
      GetMeshArraySection(Context->FileSettings, Deformable ? DeformableVerticesSettingId : RigidVerticesSettingId);
  State->IndexSection =
      GetMeshArraySection(Context->FileSettings, Deformable ? DeformableIndicesSettingId : RigidIndicesSettingId);
  State->UseToolTangents = GetSettingInt(Settings, UseToolTangentsSettingId) != 0;
  State->FlipU = GetSettingInt(Settings, FlipUSettingId) != 0;
  State->FlipV = GetSettingInt(Settings, FlipVSettingId) != 0;
  if (BuildMeshVertexType(State->PreparedMesh, Context->Arena, Context->Strings, State->BoneCount, false, Settings,
                          &State->Layout))
    // A mesh without materials still needs one group for its triangles.
    State->Builder = BeginMesh(State->ControlPointCount, State->PolygonCount,
                               State->MaterialCount > 0 ? State->MaterialCount : 1, State->BoneCount,
                               State->Layout.VertexType);
  // Also reached when the layout could not be made, as no builder is begun then.
  if (!State->Builder) {
    BuildMeshData(Context, State, nullptr);
    return nullptr;
  }
  State->Builder->DisableWelding = GetSettingInt(Settings, DisableVertexMergingSettingId) != 0;
  State->Builder->ThreadCount = GetCurveFitWorkerCount();
  // Ending a large mesh (its side map above all) gives up at a press.
  if (Context->Window) State->Builder->Stop = &Context->Window->Cancelled;
  bool Whole = PushControlPoints(State, Weights) && !IsMeshBuildCancelled(Context);
  // Component names are set even when pushing failed; the failure is handled after.
  SetVertexComponentNames(State->Builder, State->Layout.MemberCount, State->Layout.ComponentNames);
  Whole = Whole && ReadToolMeshVertices(Context, State, Mesh);
  if (!Whole) {
    // Memory ran out (the allocator said where: BuildMesh refuses), or
    // Cancel was pressed.
    BuildMeshData(Context, State, nullptr);
    return nullptr;
  }
  // The file holds only finite numbers: a mesh with any other value is
  // left out whole, with one warning standing for all its values.
  if (State->NonFiniteValues > 0) {
    TorvexLog(WarningLog, ExporterLogOrigin,
              "Mesh %s is left out: %d of its positions, normals, tangents, colours or texture coordinates are not "
              "finite numbers",
              State->MeshName ? State->MeshName : "", State->NonFiniteValues);
    BuildMeshData(Context, State, nullptr);
    return nullptr;
  }
  if (IsMeshBuildCancelled(Context)) {
    BuildMeshData(Context, State, nullptr);
    return nullptr;
  }
  // Tangents are generated only when file tangents are not used and some tangent-frame member is
  // included.
  if (!State->UseToolTangents &&
      (GetSettingInt(Settings, IncludeTangentsSettingId) || GetSettingInt(Settings, IncludeBinormalsSettingId) ||
       GetSettingInt(Settings, IncludeCrossVectorsSettingId))) {
    torvex_real64 Sine, Cosine;
    // The merging angle is in degrees and the builder takes its cosine: 60 degrees gives 0.5.
    SineCosine(GetSettingFloat(Settings, TangentMergingSettingId) * 3.14159265358979323846 / 180.0, &Sine, &Cosine);
    State->Builder->TangentMergingCosine = (torvex_real32)Cosine;
    GenerateTangentSpace(State->Builder);
  }
  return State;
}

// Builds the mesh and returns its state, or null with the state freed; a memory failure also sets
// Context->Refused.
mesh_build_state *BuildMesh(phase_context *Context, tool_mesh *Mesh, skin_weights *Weights,
                            std::vector<FbxSurfaceMaterial *> const &, torvex_mesh *Built,
                            std::vector<torvex_transform> const &BindTransforms) {
  CheckParameter(Context && Mesh && Built, ExporterLogOrigin, nullptr);
  torvex_uint64 const FailedAllocations = GetFailedAllocationCount();
  mesh_build_state *State = nullptr;
  bool Thrown = false;
  try {
    // On a normal return State takes the result, null after BuildMeshState freed it; on a throw
    // the assignment never happens and State keeps what *Made held.
    State = BuildMeshState(Context, Mesh, Weights, Built, BindTransforms, &State);
  } catch (std::bad_alloc const &) {
    // Triangulating, preparing and converting the mesh use the standard
    // heap, whose failure throws; State is then what was made so far.
    Thrown = true;
  }
  // Success needs no throw and no allocation refused during the build, even one the build itself
  // survived.
  if (!Thrown && GetFailedAllocationCount() == FailedAllocations) return State;
  // A builder that was refused memory on the way holds a mesh in part
  // (the allocator has said what it could not have): it is not written,
  // and the export is refused.
  TorvexLog(ErrorLog, ExporterLogOrigin, "Mesh %s could not be built: memory ran out", Built->Name ? Built->Name : "");
  Context->Refused = true;
  if (State) BuildMeshData(Context, State, nullptr);
  return nullptr;
}

// Runs once per state: BuildEnded makes later calls do nothing. After a cancel nothing is ended,
// so the ended blocks stay null and WriteMeshData later writes nothing.
void EndMeshBuild(phase_context *Context, mesh_build_state *State) {
  if (!Context || !State || State->BuildEnded) return;
  if (State->Builder && !IsProgressCancelled(Context->Window))
    EndMeshIntoArena(Context, State->Builder, &State->EndedVertexData, &State->EndedTopology);
  State->BuildEnded = true;
  FreeMeshBuilder(State->Builder);
  State->Builder = nullptr;
  FreeMeshData(State->PreparedMesh);
  State->PreparedMesh = nullptr;
  // Swapping with an empty vector gives the memory back, which clear would keep. From here
  // GetMeshVertexSourceCorner answers false, as the builder is gone.
  std::vector<torvex_int32>().swap(State->TrianglePolygons);
}

// Consumes State in every case: it writes only with a context, a mesh and a live or ended build,
// then filters morph members and frees the state, so callers must not touch it afterwards. A null
// Built just frees.
bool BuildMeshData(phase_context *Context, mesh_build_state *State, torvex_mesh *Built) {
  bool Written = false;
  if (Context && State && (State->Builder || State->BuildEnded) && Built) Written = WriteMeshData(Context, State, Built);
  FilterMeshMorphMembers(Context, State, Built);
  FreeMeshBuildState(State);
  return Written;
}

void BuildMeshBounds(phase_context *Context, torvex_mesh *Built, torvex_int32 BindingCount,
                     torvex_transform const *BindTransforms, bool IncludeTopology, bool PerBoneTriangleArrays) {
  CheckParameter(Context && Built, ExporterLogOrigin, );
  // The count used is clamped to the mesh's own bindings so no binding past them is indexed.
  if (BindingCount > Built->BoneBindingCount) {
    TorvexLog(ErrorLog, ExporterLogOrigin,
              "BuildMeshBounds: mesh bone bindings size mismatch (Can be legitimately caused by export selected)");
    BindingCount = Built->BoneBindingCount;
  }
  torvex_vertex_data const *VertexData = Built->PrimaryVertexData;
  torvex_tri_topology *Topology = Built->PrimaryTopology;
  // Needs the 32-bit Indices, so it must run before TruncateIndicesTo16Bit.
  if (!VertexData || !VertexData->Vertices.Type || !Topology || !Topology->Indices || BindingCount < 0) return;
  if (BindingCount > 0 && !BindTransforms) return;
  bounds_vertices Vertices;
  if (!ReadBoundsVertices(VertexData, GetVertexBoneCount(VertexData->Vertices.Type), &Vertices)) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Mesh %s: no memory to read its %d vertices for its bone boxes",
              Built->Name ? Built->Name : "", VertexData->Vertices.Count);
    return;
  }
  std::vector<binding_bounds> Bounds((size_t)BindingCount);
  for (torvex_int32 Binding = 0; Binding < BindingCount; ++Binding)
    BuildCompositeTransform4x4(&BindTransforms[Binding], Bounds[(size_t)Binding].Bind);
  // A trailing partial triangle of the index array is ignored.
  torvex_int32 const Triangles = Topology->IndexCount / 3;
  torvex_int32 const *Indices = Int32Entries(Topology->Indices);
  triangle_bones Lists;
  Lists.Starts.reserve((size_t)Triangles + 1);
  Lists.Bones.reserve((size_t)Triangles * 3);
  for (torvex_int32 Triangle = 0; Triangle < Triangles; ++Triangle) {
    // Each triangle's start is its offset into Bones before its corners add any bone; the last
    // push closes the list.
    Lists.Starts.push_back((torvex_int32)Lists.Bones.size());
    Lists.Seen.clear();
    for (torvex_int32 Corner = 0; Corner < 3; ++Corner)
      AddBoundsVertex(Built, Vertices, Indices[3 * Triangle + Corner], Triangle, Bounds, &Lists);
  }
  Lists.Starts.push_back((torvex_int32)Lists.Bones.size());
  StoreBoundsLists(Context, Built, Bounds, Lists, IncludeTopology, PerBoneTriangleArrays);
}

void PinMeshArrayToSection(phase_context *Context, void const *Array, torvex_uint32 Section) {
  PinToSection(Context, Array, Section);
}

// Maps a builder vertex back to the FBX polygon and corner that made it; only while the builder is
// alive.
bool GetMeshVertexSourceCorner(mesh_build_state const *State, torvex_int32 Vertex, torvex_int32 *Polygon,
                               torvex_int32 *Corner) {
  if (!State || !State->Builder || Vertex < 0 || Vertex >= GetMeshBuilderVertexCount(State->Builder)) return false;
  // A split vertex copies an earlier one; follow the copies back to a
  // vertex a corner made.
  for (torvex_int32 Steps = 0; Steps <= GetMeshBuilderVertexCount(State->Builder); ++Steps) {
    torvex_int32 const From = GetVertexCopiedFrom(State->Builder, Vertex);
    if (From < 0) break;
    Vertex = From;
  }
  torvex_int32 const Origin = GetVertexOriginCorner(State->Builder, Vertex);
  // Example: origin corner 7 is triangle 2, corner 1, so the polygon is TrianglePolygons[2].
  if (Origin < 0 || (size_t)(Origin / 3) >= State->TrianglePolygons.size()) return false;
  *Polygon = State->TrianglePolygons[(size_t)(Origin / 3)];
  *Corner = Origin % 3;
  return true;
}

// A null state is accepted; the morph sample arrays are freed with the rest.
void FreeMeshBuildState(mesh_build_state *State) {
  if (!State) return;
  FreeMeshData(State->PreparedMesh);
  FreeMeshBuilder(State->Builder);
  TorvexDeallocate(State->VertexBoneWeights);
  TorvexDeallocate(State->VertexBoneIndices);
  TorvexDeallocate(State->BoneMatrices);
  FreeMorphSampleArrays(&State->Samples);
  DeleteToolRecord(State);
}

// BuildMeshData with a null context only frees the state.
void FreeMeshBuildRecord(mesh_build_record *Record) {
  if (!Record) return;
  BuildMeshData(nullptr, Record->State, nullptr);
  Record->State = nullptr;
  ReleaseMeshInputs(Record);
  DeleteToolRecord(Record);
}

namespace {

// ExportMesh's work on a record of its own.
void ExportMeshRecord(phase_context *Context, mesh_build_record *Record) {
  // Bone binding comes before BuildMesh, which takes the weights and bind transforms; the morph
  // count comes before the reservation sized by it.
  tool_mesh *Mesh = Record->Mesh;
  torvex_mesh *Built = Record->Built;
  // An excluded mesh stays registered as an empty torvex_mesh with nothing built.
  if (!IsItemIncluded(Mesh->Settings)) return;
  CountMeshMorphTargets(Context, Record);
  ReserveMorphTargets(Context, Record);
  BindMeshBones(Context, Record);
  Record->Materials = GetMeshMaterials(Mesh);
  if (IsMeshBuildCancelled(Context)) return;
  Record->State = BuildMesh(Context, Mesh, Record->Weights, Record->Materials, Built, Record->BindTransforms);
  if (Record->State) PrepareMeshMorphs(Context, Record->State, Built->MorphTargetCount, Record->MorphOption);
  if (Record->State && GetMeshMorphCount(Record) == 0) {
    // No target will read the builder: the mesh is written now and its
    // working memory given back, rather than held until every mesh of the
    // scene is built.
    EndMeshBuild(Context, Record->State);
    FreeSkinWeights(Record->Weights);
    Record->Weights = nullptr;
  }
}

// FinishMesh's work; the record is freed by the caller.
void FinishMeshRecord(phase_context *Context, mesh_build_record *Record) {
  // Once Cancel was pressed nothing is written: the record is only freed.
  if (IsProgressCancelled(Context->Window)) return;
  // The mesh must be written before BindMeshMaterials, which needs its topology groups, and
  // materials bound before ReleaseMeshInputs clears them.
  mesh_build_state *State = Record->State;
  BuildMeshData(Context, State, Record->Built);
  // BuildMeshData has freed the state, so the record must not point at it.
  Record->State = nullptr;
  BindMeshMaterials(Context, Record);
  ReleaseMeshInputs(Record);
  ClearUnreachedBoxes(Record->Built);
  Record->BindTransforms.clear();
  FinishMeshBindingsAndData(Context, Record);
}

}  // namespace

mesh_build_record *ExportMesh(phase_context *Context, tool_mesh *Mesh) {
  CheckParameter(Context && Mesh && Mesh->SceneNode, ExporterLogOrigin, nullptr);
  // The mesh is pushed, registered as a root and tied to the tool mesh before anything is built,
  // so it exists even when the build later gives up.
  torvex_mesh *Built = (torvex_mesh *)MemoryArenaPush(Context->Arena, sizeof(torvex_mesh));
  if (!Built) return nullptr;
  MakeEmptyDataTypeObject(torvex_mesh_type, Built);
  if (!AppendRootReference(Context, RootMeshes, Built)) return nullptr;
  Mesh->BuiltMesh = Built;
  Built->Name = MapString(Context->Strings, Mesh->SceneNode->GetName());
  mesh_build_record *Record = NewToolRecord<mesh_build_record>();
  // Without a record the registered mesh stays empty.
  if (!Record) return nullptr;
  Record->Mesh = Mesh;
  Record->Built = Built;
  Record->MorphOption = NoMorphsOptionId;
  try {
    ExportMeshRecord(Context, Record);
  } catch (...) {
    // Memory ran out on the standard heap: the export is refused by
    // whoever catches it, and holds nothing of this mesh.
    FreeMeshBuildRecord(Record);
    throw;
  }
  return Record;
}

// The record is freed whether finishing returns or throws, so the caller must not use it after
// this call.
void FinishMesh(phase_context *Context, mesh_build_record *Record) {
  CheckParameter(Context && Record, ExporterLogOrigin, );
  try {
    FinishMeshRecord(Context, Record);
  } catch (...) {
    FreeMeshBuildRecord(Record);
    throw;
  }
  FreeMeshBuildRecord(Record);
}
