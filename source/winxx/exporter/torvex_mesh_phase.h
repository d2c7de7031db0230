#ifndef TORVEX_MESH_PHASE_H
#define TORVEX_MESH_PHASE_H
// The mesh phase of the scene parse: one FBX mesh becomes one torvex_mesh
// with its name, bone bindings, vertex layout, welded vertices, triangle
// topology, material bindings and the bindings' boxes and triangle lists.
//
// The frame (torvex_scene_parser.h) calls ExportMesh for every included
// tool_mesh, keeps the records, lets the morph targets be built from them,
// and then calls FinishMesh for each, which writes the mesh and frees the
// record. Between ExportMesh and FinishMesh the build state of a mesh with
// morph targets holds the prepared FBX mesh and the mesh builder with its
// vertices, so morph targets can find the FBX corner every output vertex
// came from (GetMeshVertexSourceCorner). A mesh without targets has its
// vertex data and topology written and its builder, prepared mesh and skin
// weights freed by ExportMesh already (EndMeshBuild): a scene of many
// meshes holds one builder at a time.
//
// Settings are read from the first settings group up from the tool_mesh's
// settings node (a missing setting reads 0); the section settings from the
// "File" category. Messages go out with ExporterLogOrigin.
#include <vector>

#include "torvex_data_type.h"
#include "torvex_mesh_morph_targets.h"
#include "torvex_transform.h"
#include "torvex_types.h"

class FbxSurfaceMaterial;
struct mesh_builder;
struct mesh_data;
struct memory_arena;
struct phase_context;
struct settings_node;
struct skin_weights;
struct string_table;
struct tool_mesh;
struct torvex_mesh;
struct torvex_tri_topology;
struct torvex_vertex_data;

// Setting and option ids the mesh phase reads.
enum : torvex_uint32 {
  AllowVertexWeightingSettingId = 7,      // "Allow vertex weighting"
  BonesPerVertexSettingId = 8,            // "Bones per vertex"
  TruncateIndicesSettingId = 76,          // "Truncate vertex indices to 16-bit"
  IncludeTopologySettingId = 77,          // "Include topology information"
  ElementsPerCoordSettingId = 83,         // "Elements per coord"
  ElementsPerColorSettingId = 86,         // "Elements per color"
  PerBoneTrianglesSettingId = 98,         // "Include per-bone triangle arrays"
  IncludeTangentsSettingId = 99,          // "Include tangent vectors"
  IncludeBinormalsSettingId = 100,        // "Include binormal vectors"
  IncludeCrossVectorsSettingId = 101,     // "Include cross vectors"
  RigidVerticesSettingId = 127,           // "Rigid vertices" (section combo box)
  RigidIndicesSettingId = 128,            // "Rigid indices"
  DeformableVerticesSettingId = 129,      // "Deformable vertices"
  DeformableIndicesSettingId = 130,       // "Deformable indices"
  ClockwiseTrianglesSettingId = 143,      // "Use clockwise triangles"
  BindToNearestParentSettingId = 174,     // "Bind meshes to nearest parent"
  TangentMergingSettingId = 211,          // "Tangent merging tolerance" (degrees)
  FlipVSettingId = 243,                   // "Flip V Coordinate"
  FlipUSettingId = 244,                   // "Flip U Coordinate"
  PreserveUnusedBonesSettingId = 247,     // "Preserve Bones affecting no verts"
  UseToolTangentsSettingId = 249,         // "Use tool tangents where possible"
  BoneWeightFormatSettingId = 255,        // "Bone Weight Format"
  Float16BoneWeightsOptionId = 257,       // "float16"
  Float32BoneWeightsOptionId = 258,       // "float32"
  AlwaysSkinnedSettingId = 286,           // "Always use skinned format"
  VertexNormalFormatSettingId = 287,      // "Vertex Normal Format"
  Dec3nNormalsOptionId = 289,             // "DEC3N"
  VertexColorFormatSettingId = 290,       // "Vertex Color Format"
  UByte8ColorsOptionId = 292,             // "ubyte8"
  DisableVertexMergingSettingId = 295,    // "Disable Vertex Merging"
  Float16NormalsOptionId = 297,           // "float16"
  Float16ColorsOptionId = 298,            // "float16"
};

// More skin bones than this need 16-bit "BoneIndices".
enum : torvex_uint32 { MaxEightBitBoneIndex = 255 };

// A vertex layout made by BuildMeshVertexType: the member table (ended by an
// EndMember record) and one component name per member, both in the arena.
struct mesh_vertex_layout {
  torvex_data_type_definition *VertexType;
  char const **ComponentNames;   // MemberCount entries
  torvex_int32 MemberCount;      // members before the end record
  torvex_int32 ColorSetCount;    // "DiffuseColor" channels
  torvex_int32 UVSetCount;       // "TextureCoordinates" channels
};

// The working state of one mesh from BuildMesh to BuildMeshData.
struct mesh_build_state {
  tool_mesh *Mesh;                // whose settings the steps read
  mesh_data *PreparedMesh;        // PrepareMeshData's record; null once EndMeshBuild ran
  mesh_builder *Builder;          // readable until EndMeshBuild or BuildMeshData frees it
  torvex_int32 ControlPointCount;
  torvex_int32 PolygonCount;      // triangles of the prepared mesh
  torvex_int32 MaterialCount;     // of the mesh's node
  torvex_int32 BoneCount;         // skin bones; 0 without a skin
  torvex_uint32 VertexSection;    // file sections of the vertex and index arrays
  torvex_uint32 IndexSection;
  mesh_vertex_layout Layout;      // the mesh's own layout
  char const *MeshName;           // the node's name, interned (for messages)
  torvex_transform const *BindTransforms;  // the record's, one per bone binding
  torvex_int32 BindingCount;
  bool UseToolTangents, FlipU, FlipV;
  // Positions and corner values (normals, tangents, colours, UVs) that were
  // not finite numbers; any leaves the mesh out.
  torvex_int32 NonFiniteValues;
  // The FBX polygon of every triangle the builder accepted, in AddTriangle
  // order (TriangleCount entries; the builder's corners 3t..3t+2 are that
  // polygon's corners 0..2).
  std::vector<torvex_int32> TrianglePolygons;

  // Morph targets. BuildMesh leaves MorphOption at 239 ("Don't Extract
  // Morphs"), MorphCount at 0, FrameStep at -1 and the rest empty; the morph
  // steps fill and free them.
  torvex_uint32 MorphOption;
  torvex_int32 MorphCount;
  bool NonFiniteTarget;           // a target was left out for values that are not finite numbers
  torvex_real32 FrameStep;        // seconds between snapshots; -1 when unused
  bool MorphCurves, RelativeToBone, StoreDeltas, FilterZeroDeltas;
  mesh_vertex_layout MorphLayout; // the layout without bone members
  torvex_int32 BaseVertexCount;   // builder vertices after tangent generation
  torvex_int32 VertexBoneCount;   // bone slots of the mesh layout
  // The arrays below come from AllocateMemory; FreeMeshBuildState frees them.
  torvex_real32 *VertexBoneWeights;     // BaseVertexCount x VertexBoneCount
  torvex_uint32 *VertexBoneIndices;     // BaseVertexCount x VertexBoneCount
  torvex_real32 *BoneMatrices;          // 16 per bone binding
  morph_sample_arrays Samples;          // per vertex and snapshot (vertex morph curves)
  torvex_int32 FirstControlPointCount, FirstPolygonCount, FirstMaterialCount;
  bool Mismatch;                  // a snapshot's counts differ from target 0's

  // Set by EndMeshBuild: the vertex data and topology (in the arena; null
  // when they could not be written) and that the builder and the prepared
  // mesh are gone.
  bool BuildEnded;
  torvex_vertex_data *EndedVertexData;
  torvex_tri_topology *EndedTopology;
};

// What ExportMesh hands the morph steps and FinishMesh.
struct mesh_build_record {
  tool_mesh *Mesh;
  torvex_mesh *Built;             // in the arena, appended to the root's meshes
  skin_weights *Weights;          // null without a skin
  // One per bone binding: the bone's inverse global transform (identity for
  // a binding without a bone).
  std::vector<torvex_transform> BindTransforms;
  std::vector<FbxSurfaceMaterial *> Materials;  // the node's, GetMeshMaterials
  mesh_build_state *State;        // null when nothing is to be built
  torvex_uint32 MorphOption;      // "Morph Targets" (237): 239, 240 or 241
  torvex_int32 MorphCount;        // targets (240) or snapshots (241) to build
};

// The mesh record of Mesh: a torvex_mesh from the arena with its member
// defaults and the node's name, appended to the root's meshes and stored in
// Mesh->BuiltMesh. Unless Mesh has settings with "Include data in export"
// (2) and "Include reference in export" (75) on, that is all. Otherwise
// also its bone bindings and bind transforms (a skinned mesh one per skin
// bone, else one for the mesh's own bone, see below), the node's materials
// and the build state of BuildMesh. A rigid mesh binds the first node up
// from its own that maps to a bone, else the scene root bone; with "Bind
// meshes to nearest parent" (174) the first included bone up from there
// wins. With no bone at all the binding has an empty name and the identity
// bind transform, with the warning "Mesh %s has no bone to bind to". A skin
// that weights no mapped bone counts as no skin. Null when the record or
// the mesh cannot be allocated or appended (the failure is logged). Freed
// by FinishMesh. Once Cancel is pressed in Context's window the build stops
// at its next step (IsMeshBuildCancelled) and the record has no build state.
mesh_build_record *ExportMesh(phase_context *Context, tool_mesh *Mesh);

// Whether a mesh's build must stop: Cancel was pressed in Context's window
// (never without a window). Read between meshes and between the steps of
// one: after preparing it, after its control points, before each block of
// corners, before its tangent frames; and in FinishMesh once it is ended,
// before its bone boxes. Any thread.
bool IsMeshBuildCancelled(phase_context *Context);
// For tests: called with the context at each IsMeshBuildCancelled, on the
// thread building the mesh, to press Cancel between the steps of a mesh and
// count the steps taken. Null by default.
extern void (*MeshStepHook)(phase_context *Context);

// Prepares the FBX mesh, chooses layout and sections, pushes every control
// point with its position and skin weights, feeds every triangle and, when
// asked, builds tangent frames. Null when the mesh cannot be prepared or the
// builder cannot begin (nothing stays allocated then).
mesh_build_state *BuildMesh(phase_context *Context, tool_mesh *Mesh, skin_weights *Weights,
                            std::vector<FbxSurfaceMaterial *> const &Materials, torvex_mesh *Built,
                            std::vector<torvex_transform> const &BindTransforms);

// The vertex layout of a mesh with BoneCount skin bones under Settings, in
// Arena with names interned in Strings: "Position"; when skinned (not
// ForMorphs, and "Always use skinned format" (286) on or BoneCount above 1
// with "Allow vertex weighting" (7) on and "Bones per vertex" (8) at least
// 1) "BoneWeights" and "BoneIndices" of 8 slots wide (one slot: only
// "BoneIndices" as u32); "Normal"; "Tangent", "Binormal",
// "TangentBinormalCross" as asked; "DiffuseColor" i per colour set and
// "TextureCoordinates" i per UV set of Mesh. "BoneIndices" is u8, or u16
// when BoneCount is above 256. False when the arena fails.
bool BuildMeshVertexType(mesh_data const *Mesh, memory_arena *Arena, string_table *Strings, torvex_int32 BoneCount,
                         bool ForMorphs, settings_node const *Settings, mesh_vertex_layout *Out);

// How many of Values are not finite numbers (NaN or infinite): the file
// holds only finite numbers, so a mesh or morph target with any is left out.
torvex_int32 CountNonFiniteValues(torvex_real32 const *Values, torvex_int32 Count);

// The section a mesh array goes to: the option chosen in SettingId of the
// "File" category, or that setting's own default section (1 for 127, 2 for
// 128, 3 for 129, 4 for 130) when it has no section selected.
torvex_uint32 GetMeshArraySection(settings_node const *FileSettings, torvex_uint32 SettingId);

// Feeds every triangle of State's prepared mesh to its builder: per corner
// the control point, the normal (and tool tangents when asked) turned as the
// position was, the colours and the UVs (flipped as asked), per triangle
// its material; each FBX triangle is one builder polygon. False when memory
// ran out before every triangle was fed, or Cancel was pressed before a
// block of them.
bool ReadToolMeshVertices(phase_context *Context, mesh_build_state *State, tool_mesh *Mesh);

// Writes State's vertex data and topology into the arena (what
// BuildMeshData would write first) and frees its builder and prepared
// mesh; BuildMeshData then takes the written records. For a mesh no morph
// target will read. Nothing when State is null or already ended.
void EndMeshBuild(phase_context *Context, mesh_build_state *State);

// Writes State's vertex data and topology into Built (appended to the
// root's vertex datas and topologies), builds the bindings' boxes and
// triangle lists, applies the mesh's winding, 16-bit index and topology
// settings, pins the vertex and index arrays to their sections, then frees
// State (with Built null it only frees). True when the mesh got its data.
// With 16-bit indices asked for and an index above 65535 it warns "Mesh
// (%s) has too many vertices to fit into 16-bit, leaving in 32-bit mode"
// and keeps 32 bits.
bool BuildMeshData(phase_context *Context, mesh_build_state *State, torvex_mesh *Built);

// The boxes and triangle lists of Built's first BindingCount bone bindings
// from its primary vertex data and topology: each vertex weighted to a
// binding (every vertex for binding 0 when the layout has no bone slots),
// moved by that binding's bind transform, grows its box. With
// IncludeTopology the topology gets BonesForTriangle (T + 1 running counts)
// and TriangleToBoneIndices; with PerBoneTriangleArrays each binding lists
// its triangles. A BindingCount above the bindings logs "BuildMeshBounds:
// mesh bone bindings size mismatch (Can be legitimately caused by export
// selected)" and is cut; a bone index outside the bindings is skipped.
void BuildMeshBounds(phase_context *Context, torvex_mesh *Built, torvex_int32 BindingCount,
                     torvex_transform const *BindTransforms, bool IncludeTopology, bool PerBoneTriangleArrays);

// Pins Array (an array of the parse's tree) to file section Section in the
// parse's data-tree writer; nothing without a writer or an array.
void PinMeshArrayToSection(phase_context *Context, void const *Array, torvex_uint32 Section);

// The FBX corner output vertex Vertex of State's builder came from (a
// vertex split off for tangents answers for the vertex it was split from):
// its polygon and its corner within the polygon. False for a vertex no
// corner made, or outside the builder.
bool GetMeshVertexSourceCorner(mesh_build_state const *State, torvex_int32 Vertex, torvex_int32 *Polygon,
                               torvex_int32 *Corner);

// Releases State: the prepared mesh, the builder, the morph arrays and the
// record. Null is accepted.
void FreeMeshBuildState(mesh_build_state *State);

#endif
