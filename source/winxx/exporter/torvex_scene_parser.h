#ifndef TORVEX_SCENE_PARSER_H
#define TORVEX_SCENE_PARSER_H
// The scene parser: one export's working state, and the frame that runs the
// phases turning the tool node graph into the runtime data tree rooted in
// one torvex_file_info, then writes that tree into a file builder.
//
// Use: BeginSceneParse (state, graph, settings tree); the export operation
// loads and edits the settings; ParseScene once; EndSceneParse frees all.
//
// Every phase gets the same phase_context. It appends what it builds to the
// root's reference arrays through AppendRootReference, which refuses (with
// an error) once an array's capacity, fixed before the phases run, is used
// up; records go into the context's arena and names into its string table.
// Everything runs on the export thread.
#include "torvex_data_model.h"
#include "torvex_types.h"

struct file_builder;
struct file_data_tree_writer;
struct memory_arena;
struct progress_window;
struct settings_node;
struct stack_allocator;
struct string_table;
struct take_range;
struct tool_context;
struct tool_mesh;
struct tool_node;
struct tool_node_graph;
struct tool_texture;
struct tool_material;

// Units of the three settings allocators the parser owns.
enum : torvex_uint32 {
  RequesterUnitSize = 88,
  SettingUnitSize = 72,
  SettingsNodeUnitSize = 56,
};

struct scene_parser {
  settings_node *RootSettings;           // root of the settings tree
  memory_arena *Arena;                   // every record the phases create
  stack_allocator *RequesterAllocator;   // pushed on the arena; requester units
  stack_allocator *SettingAllocator;     // pushed on the arena; requester_setting units
  stack_allocator *NodeAllocator;        // pushed on the arena; settings_node units
  string_table *Strings;                 // every interned name
  tool_context *Tool;                    // the converter's, not owned
  tool_node_graph *Graph;                // built from Tool, owned
  torvex_uint64 FailedAllocations;       // the allocator's failure count when the parse began
};

// The reference arrays of the root record, for AppendRootReference.
typedef torvex_uint32 root_array;
enum : root_array {
  RootTextures,
  RootMaterials,
  RootSkeletons,
  RootVertexDatas,
  RootTriTopologies,
  RootMeshes,
  RootModels,
  RootTrackGroups,
  RootAnimations,
  RootArrayCount
};

struct phase_context {
  settings_node *FileSettings;           // the "File" category node (requester 69); may be null
  file_data_tree_writer *TreeWriter;     // this parse's data-tree writer
  memory_arena *Arena;                   // the parser's
  string_table *Strings;                 // the parser's
  tool_context *Tool;                    // the parser's
  tool_node_graph *Graph;                // the parser's
  // The root being built. Its reference arrays are allocated from the arena
  // before the phases run, counts start at 0; phases append.
  torvex_file_info Root;
  // Morph targets a mesh may have at most: 65536, or 262144 / meshes - 1
  // when meshes x 65537 exceeds 262144, but at least 1.
  torvex_int32 MaxMorphTargets;
  // Entries each root array has room for (indexed by root_array).
  torvex_int32 RootCapacity[RootArrayCount];
  // Set by a phase that refuses the export after logging why (a take too
  // long to sample): the remaining phases are skipped and nothing is written.
  bool Refused;
  // The export's progress window (null without one): work the phases run
  // off its thread reads its Cancel flag between steps (IsProgressCancelled)
  // and never touches it otherwise.
  progress_window *Window;
};

// Creates the arena, the string table and the tool node graph (built from
// Context by BuildFbxNodeGraph), then the parser with its three stack
// allocators and the settings tree. When any of the first three cannot be
// made it logs "Unable to create arena, string table builder and scene
// graph" (ExporterLogOrigin, error), frees what was made and returns null;
// when only the parser block fails it frees them silently and returns null.
// It also returns null, silently, when Cancel was pressed in the import
// window before the graph closed it (Context->ImportCancelled).
scene_parser *BeginSceneParse(tool_context *Context);

// Runs the whole parse into Builder: art-tool and exporter records, the
// phases in order (textures, materials, skeletons, meshes, models,
// animations; each under a progress stage; once Window is cancelled no
// further item's work and no further phase starts, not even its heading), the tool and file coordinate systems
// (skipped once cancelled), the per-type sections, and the data-tree write
// (stage "I/O", item "Writing file", neither once cancelled), which runs
// while Window answers and gives up at a press when Builder->Stop is
// Window's Cancel flag. EmbedFilePath (may be null or empty) names a file
// embedded into the root's extended data; Window may be null (the progress
// texts then go to the console); TextKeyPath goes to the animation phase.
// False when the data-tree writer cannot be begun ("Unable to begin file
// data tree writing"), a phase refused the export (phase_context::Refused),
// memory ran out anywhere since the parse began (an allocation failed, or
// a phase threw std::bad_alloc, which ends the phases: "Memory ran out
// during the export: nothing is written") or the tree cannot be written
// into Builder; a
// cancellation returns true with nothing, or a part of the tree, written
// (the caller sees it through KeepGoing and abandons the builder). Runs at most once per parser.
bool ParseScene(scene_parser *Parser, char const *EmbedFilePath, file_builder *Builder,
                progress_window *Window, char const *TextKeyPath);
// Logs that memory ran out during the export ("Memory ran out during the
// export: nothing is written", an error), for every place that refuses an
// export for it.
void LogMemoryRanOut();
// For tests: called with each phase's heading as the phase begins (after
// its progress stage is shown), on the thread running the parse, to make
// memory run out in chosen phases. Null by default.
extern void (*ScenePhaseHook)(char const *Heading);

// Frees the graph, the string table, the three stack allocators and every
// arena block (and with them every record of the parse and the settings
// tree), leaving the parser record with null members for EndSceneParse: once
// ParseScene has written the tree into its builder, the builder holds all
// it needs, and the packaging that follows needs memory of its own. Null
// and a parser released before are accepted.
void ReleaseSceneParseWork(scene_parser *Parser);

// Frees what ReleaseSceneParseWork frees (unless it ran) and the parser.
// Null is accepted.
void EndSceneParse(scene_parser *Parser);

// The "File" category node: Root's child whose requester has id 69; null
// when there is none.
settings_node *FindFileSettingsNode(settings_node *Root);

// 65536, or, when MeshCount x 65537 exceeds 262144, 262144 / MeshCount - 1,
// but at least 1 (computed in 64 bits).
torvex_int32 ComputeMaxMorphTargets(torvex_uint64 MeshCount);

// Scene units per metre for a system unit of ScaleFactor centimetres:
// 100 / ScaleFactor. A factor that is not finite and positive gives 100
// (centimetres) with a warning.
torvex_real32 GetSceneUnitsPerMeter(double ScaleFactor);

// The time-order key of morph snapshot Frame of Count: Frame / (Count - 1),
// and 0 for a single frame.
double GetMorphSnapshotKey(torvex_int32 Frame, torvex_int32 Count);

// The default sections of the data-tree writer from "Types default" (125)
// and "Objects default" (126): the section an option 0x20000 + n chooses;
// "(allow default placement)", no selection or any other value gives 6 for
// types and 0 for objects.
void GetDefaultSections(settings_node const *FileSettings, torvex_uint32 *TypeSection, torvex_uint32 *ObjectSection);

// The section a section combo box (SettingId of FileSettings) chooses;
// Default for "(allow default placement)", for no selection (a settings file
// may name an option the catalogue no longer has) and for anything that is
// not a section. Chosen, when given, tells which it was.
torvex_uint32 GetChosenSection(settings_node const *FileSettings, torvex_uint32 SettingId, torvex_uint32 Default,
                               bool *Chosen = nullptr);

// Appends Record to the root array Which. False, with the error "Too many
// %s for the file" (ExporterLogOrigin), when the array is full; a null
// Context or Record, or an unknown array, is a parameter check.
bool AppendRootReference(phase_context *Context, root_array Which, void *Record);

// Overwrites the art-tool record's axes from "Tool Coordinate System" (281)
// of FileSettings; "Default Tool Frame" (264) and unknown values change
// nothing. The origin and the units are never touched.
void ApplyToolCoordinateSystem(phase_context *Context, settings_node const *FileSettings);

// Converts the whole root to the basis of "Coordinate system" (136) and the
// units of "Units per Meter" (145, when "Rescale scene on export" (144) is
// on) through TransformFile, then gives the art-tool record the target axes,
// origin and units. No selection counts as the catalogue's default, "Use
// tool's coordinates" (142). The art-tool record must exist.
void ConvertFileCoordinateSystem(phase_context *Context, settings_node const *FileSettings);

// The phases. The frame calls each one for every included item.
//
// Skeleton and model phases: BuildSkeleton builds Node's skeleton (appended
// to the root's skeletons, stored in Node->Skeleton, bone indices set);
// BuildModel builds its model. Defined with the skeleton builder.
void BuildSkeleton(tool_context *Tool, tool_node *Node, phase_context *Context);
void BuildModel(tool_context *Tool, tool_node *Node, phase_context *Context);

// The other phases, each defined in its own file: textures and materials
// (torvex_texture_phase), meshes (torvex_mesh_phase.h), animation
// (torvex_animation_phase.h).
struct mesh_build_record;
struct torvex_animation;
void ExportTexture(tool_texture *Texture, phase_context *Context);
void ExportMaterial(phase_context *Context, tool_material *Material, torvex_int32 Index);
// Null when nothing was built. What it throws (memory running out) leaves
// nothing of the record allocated.
mesh_build_record *ExportMesh(phase_context *Context, tool_mesh *Mesh);
// The mesh's "Morph Targets" (237) option: 239 "Don't Extract Morphs", 240
// "Look for morph modifier meshes", 241 "Extract mesh frame by frame".
torvex_uint32 GetMeshMorphOption(mesh_build_record const *Record);
// Targets to build for option 240, snapshot frames for option 241.
torvex_int32 GetMeshMorphCount(mesh_build_record const *Record);
void BuildMorphTargets(phase_context *Context, torvex_uint32 MorphOption, torvex_int32 Index,
                       mesh_build_record *Record);
// Writes the record's mesh and frees the record; once Cancel was pressed it
// only frees. A press before its bone boxes (or while it is ended: the
// builder gives up, see mesh_builder::Stop) writes no more of it. What it
// throws (memory running out) leaves the record freed.
void FinishMesh(phase_context *Context, mesh_build_record *Record);
// Frees the record and everything it holds without writing its mesh (the
// export is refused); null is accepted.
void FreeMeshBuildRecord(mesh_build_record *Record);
torvex_int32 CountMorphCurves(tool_context *Tool, take_range *Take, phase_context *Context);
// Null when nothing was built.
torvex_animation *ExportAnimation(tool_context *Tool, take_range *Take, phase_context *Context,
                                  progress_window *Window, char const *TextKeyPath);
void ExportMorphAnimations(tool_context *Tool, take_range *Take, torvex_animation *Animation,
                           phase_context *Context, progress_window *Window);

#endif
