#ifndef TORVEX_MESH_MORPH_PHASE_H
#define TORVEX_MESH_MORPH_PHASE_H
// The mesh phase's morph targets and its last steps: how many targets a
// mesh gets, the morph state of its build, one target per blend-shape
// channel or frame snapshot, deltas, member filtering and morph curves, and
// the bone-binding clean-up and extended data of a finished mesh.
//
// The mesh phase (torvex_mesh_phase.h) calls these at fixed points:
//   ExportMesh:    CountMeshMorphTargets before the targets are reserved;
//   BuildMesh:     PrepareMeshMorphs once the builder holds every vertex;
//   BuildMeshData: AddMeshVertexAnnotations once the vertex data is written,
//                  FilterMeshMorphMembers before the build state is freed;
//   FinishMesh:    FinishMeshBindingsAndData before the record is freed.
// The frame calls GetMeshMorphOption, GetMeshMorphCount and
// BuildMorphTargets (torvex_scene_parser.h) between ExportMesh and
// FinishMesh.
//
// Settings are read from the tool_mesh's settings as the mesh phase reads
// them. Messages go out with ExporterLogOrigin.
#include "torvex_types.h"

struct mesh_build_record;
struct mesh_build_state;
struct phase_context;
struct torvex_mesh;
struct torvex_vertex_data;

// Setting ids of the morph targets and the last steps.
enum : torvex_uint32 {
  IncludeArtToolDataSettingId = 66,      // "Include art tool specific data"
  VertexAnnotationSettingId = 90,        // "Include vertex annotation"
  IndexedAnnotationSettingId = 91,       // "Use indexed vertex annotation"
  SetFrameCountSettingId = 165,          // "Set total frame count"
  FrameCountSettingId = 166,             // "Frame count"
  MorphCurvesSettingId = 188,            // "Create vertex morph curves"
  RelativeToBoneSettingId = 210,         // "Relative to bone animation"
  MorphTargetsSettingId = 237,           // "Morph Targets" (combo box)
  StoreDeltasSettingId = 242,            // "Store morph targets as deltas from the base mesh"
  FilterZeroDeltasSettingId = 296,       // "Filter zero delta members"
};

// Sets Record's MorphOption and MorphCount from its mesh's settings: 240
// counts the channels of the first blend-shape deformer (warning when the
// geometry has more than one), 241 "Frame count" (166, rounded) when "Set
// total frame count" (165) is on, else the default timeline's frame count;
// both clamped by ClampMorphTargetCount to the phase's MaxMorphTargets.
void CountMeshMorphTargets(phase_context *Context, mesh_build_record *Record);

// The morph state of State for a mesh with MorphCount targets of
// MorphOption: the settings, the frame step, the morph layout (the mesh's
// without bone members), the base vertex count and, as asked, the vertices'
// bone slots and the bone matrices (relative to bone animation) and the
// sample arrays (morph curves). An array whose size cannot be had, or
// whose allocation fails, switches its feature off with an error.
void PrepareMeshMorphs(phase_context *Context, mesh_build_state *State, torvex_int32 MorphCount,
                       torvex_uint32 MorphOption);

// Gives VertexData its vertex annotation sets (BuildVertexAnnotationSets)
// when "Include vertex annotation" (90) or morph curves are on.
void AddMeshVertexAnnotations(phase_context *Context, mesh_build_state *State, torvex_vertex_data *VertexData);

// Drops the members no target changes (FilterZeroDeltaMembers) when Built
// has targets and State stores filtered deltas.
void FilterMeshMorphMembers(phase_context *Context, mesh_build_state const *State, torvex_mesh *Built);

// The last steps of FinishMesh: unless "Preserve Bones affecting no verts"
// (247) is on, RemoveUnusedBoneBindings; with a settings node and "Include
// art tool specific data" (66) on, the mesh's extended data from the
// scene node's user properties (BuildUserPropertyData).
void FinishMeshBindingsAndData(phase_context *Context, mesh_build_record *Record);

#endif
