/*
 * Turns the node graph and the settings tree into a file tree and writes it. BeginSceneParse makes
 * the arena, string table, graph, three stack allocators and the root settings; EndSceneParse
 * releases them. ParseScene fills a phase_context on its own stack and runs the phases in a fixed
 * order: textures, materials, skeletons, meshes, models, animations, then coordinate conversion.
 * It then embeds a file, picks sections and writes the tree unless memory ran out or a phase
 * refused. Each phase checks the progress window for Cancel, and long work runs through
 * RunWhileResponsive. The root's reference arrays are reached by byte offsets through
 * RootArraySlots.
 */
#include "torvex_scene_parser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "torvex_basis_conversion.h"
#include "torvex_data_tree_writer.h"
#include "torvex_export_platform.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_progress_window.h"
#include "torvex_settings_catalogue.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_variant_builder.h"

// The stack allocators are started with these unit sizes at 997–999, so each record type must fill
// exactly one unit.
static_assert(sizeof(requester) == RequesterUnitSize, "requester units are 88 bytes");
static_assert(sizeof(requester_setting) == SettingUnitSize, "setting units are 72 bytes");
static_assert(sizeof(settings_node) == SettingsNodeUnitSize, "settings node units are 56 bytes");

namespace {

// Setting and option ids the frame reads.
enum : torvex_uint32 {
  FileCategoryRequesterId = 69,
  IncludeArtToolDataSettingId = 66,
  IncludeExporterInfoSettingId = 94,
  IncludeTypeTableSettingId = 95,
  TypesDefaultSettingId = 125,
  ObjectsDefaultSettingId = 126,
  CoordinateSystemSettingId = 136,
  RescaleSceneSettingId = 144,
  UnitsPerMeterSettingId = 145,
  ToolCoordinateSystemSettingId = 281,
  // Options of the coordinate system combo box (136).
  RightHandedYUpOptionId = 138,
  RightHandedZUpOptionId = 139,
  LeftHandedYUpOptionId = 140,
  LeftHandedZUpOptionId = 141,
  ToolCoordinatesOptionId = 142,
  // The sixteen tool frames, one per row of the Frames table in ApplyToolCoordinateSystem.
  FirstToolFrameOptionId = 265,
  LastToolFrameOptionId = 280,
  DontExtractMorphsOptionId = 239,
  MorphModifierMeshesOptionId = 240,
  FrameByFrameMorphsOptionId = 241,
  // Section options are FirstFileSectionOptionId plus 0..7.
  StandardSectionCount = 8,
};

char const ExporterName[] = "Quillmoor Exporter (custom), SDK version 2.12.0.0";

// A null settings node counts as not included.
bool IsReferenceIncluded(settings_node const *Settings) {
  return Settings && GetSettingInt(Settings, IncludeReferenceSettingId) != 0;
}

void SetVector3(torvex_real32 *Out, torvex_real32 X, torvex_real32 Y, torvex_real32 Z) {
  Out[0] = X;
  Out[1] = Y;
  Out[2] = Z;
}

// Axes of the art-tool record from the scene's up axis and its sign.
void SetSceneAxes(torvex_art_tool_info *Art, int UpAxis, int Sign) {
  // Only the up vector takes the sign; right and back stay fixed for each up axis.
  torvex_real32 s = Sign < 0 ? -1.0f : 1.0f;
  switch (UpAxis) {
    case FbxAxisSystem::eXAxis:
      SetVector3(Art->RightVector, 0, 0, 1);
      SetVector3(Art->UpVector, s, 0, 0);
      SetVector3(Art->BackVector, 0, -1, 0);
      break;
    case FbxAxisSystem::eYAxis:
      SetVector3(Art->RightVector, 1, 0, 0);
      SetVector3(Art->UpVector, 0, s, 0);
      SetVector3(Art->BackVector, 0, 0, 1);
      break;
    case FbxAxisSystem::eZAxis:
      SetVector3(Art->RightVector, 1, 0, 0);
      SetVector3(Art->UpVector, 0, 0, s);
      SetVector3(Art->BackVector, 0, -1, 0);
      break;
    // Any other axis value, including the 0 used without a scene, gives +Y up and ignores Sign.
    default:
      SetVector3(Art->RightVector, 1, 0, 0);
      SetVector3(Art->UpVector, 0, 1, 0);
      SetVector3(Art->BackVector, 0, 0, 1);
      break;
  }
}

// Where each root array lives in torvex_file_info. The struct is packed, so
// its pointer fields are reached by copying bytes, never through a pointer
// to the field.
struct root_array_slot {
  char const *Name;
  size_t CountOffset;
  size_t EntriesOffset;
};

#define TORVEX_ROOT_SLOT(Name, Count, Entries) \
  { Name, offsetof(torvex_file_info, Count), offsetof(torvex_file_info, Entries) }
// Indexed by root_array values, so the rows must follow that enum's order; AllocateRootArrays and
// the log messages rely on it.
root_array_slot const RootArraySlots[RootArrayCount] = {
    TORVEX_ROOT_SLOT("textures", TextureCount, Textures),
    TORVEX_ROOT_SLOT("materials", MaterialCount, Materials),
    TORVEX_ROOT_SLOT("skeletons", SkeletonCount, Skeletons),
    TORVEX_ROOT_SLOT("vertex datas", VertexDataCount, VertexDatas),
    TORVEX_ROOT_SLOT("triangle topologies", TriTopologyCount, TriTopologies),
    TORVEX_ROOT_SLOT("meshes", MeshCount, Meshes),
    TORVEX_ROOT_SLOT("models", ModelCount, Models),
    TORVEX_ROOT_SLOT("track groups", TrackGroupCount, TrackGroups),
    TORVEX_ROOT_SLOT("animations", AnimationCount, Animations),
};
#undef TORVEX_ROOT_SLOT

torvex_int32 GetRootArrayCount(torvex_file_info const *Root, root_array Which) {
  torvex_int32 Count;
  // memcpy reads the count at its packed, possibly unaligned offset.
  std::memcpy(&Count, (char const *)Root + RootArraySlots[Which].CountOffset, sizeof(Count));
  return Count;
}

void **GetRootArrayEntries(torvex_file_info const *Root, root_array Which) {
  void **Entries;
  std::memcpy(&Entries, (char const *)Root + RootArraySlots[Which].EntriesOffset, sizeof(Entries));
  return Entries;
}

void SetRootArray(torvex_file_info *Root, root_array Which, torvex_int32 Count, void **Entries) {
  std::memcpy((char *)Root + RootArraySlots[Which].CountOffset, &Count, sizeof(Count));
  std::memcpy((char *)Root + RootArraySlots[Which].EntriesOffset, &Entries, sizeof(Entries));
}

// Lays the root out empty and gives every reference array its capacity,
// computed in 64 bits; an array that cannot be had keeps capacity 0, so
// the phases' appends fail with a message instead of writing past it.
void AllocateRootArrays(phase_context *Context) {
  tool_node_graph const *Graph = Context->Graph;
  torvex_uint64 Meshes = Graph->MeshCount, Nodes = Graph->NodeCount, Takes = Graph->TakeCount;
  torvex_uint64 Capacities[RootArrayCount] = {};
  Capacities[RootTextures] = Graph->TextureCount;
  Capacities[RootMaterials] = Graph->MaterialCount;
  Capacities[RootSkeletons] = Nodes;
  // Each mesh may add up to MaxMorphTargets morph vertex datas besides its own: 3 targets and 10
  // meshes give 40.
  Capacities[RootVertexDatas] = ((torvex_uint64)Context->MaxMorphTargets + 1) * Meshes;
  Capacities[RootTriTopologies] = Meshes;
  Capacities[RootMeshes] = Meshes;
  Capacities[RootModels] = Nodes;
  // Each take may have one track group per node and per blend shape.
  Capacities[RootTrackGroups] = ((torvex_uint64)Graph->BlendShapeCount + Nodes) * Takes;
  Capacities[RootAnimations] = Takes;
  for (root_array Which = 0; Which < RootArrayCount; ++Which) {
    SetRootArray(&Context->Root, Which, 0, nullptr);
    Context->RootCapacity[Which] = 0;
    if (Capacities[Which] == 0) continue;
    void *Entries = nullptr;
    // The byte size must fit in 31 bits; with 8-byte pointers that is at most 268,435,455 entries,
    // which also keeps the cast at 531 in range.
    if (Capacities[Which] <= 0x7FFFFFFFu / sizeof(void *))
      Entries = MemoryArenaPush(Context->Arena, (torvex_int64)(Capacities[Which] * sizeof(void *)));
    if (!Entries) {
      TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate room for %I64u %s",
                (torvex_uint64)Capacities[Which], RootArraySlots[Which].Name);
      continue;
    }
    SetRootArray(&Context->Root, Which, 0, (void **)Entries);
    Context->RootCapacity[Which] = (torvex_int32)Capacities[Which];
  }
}

// Steps 5 to 7 of the parse: the art-tool and exporter records and the
// source file name.
void FillRootRecords(phase_context *Context) {
  // The record is made even when art-tool data is left out, because the coordinate conversion
  // needs its axes and units; ParseScene drops it from the file afterwards.
  torvex_art_tool_info *Art = (torvex_art_tool_info *)MemoryArenaPush(Context->Arena, sizeof(torvex_art_tool_info));
  if (!Art) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the art tool record");
  } else {
    MakeEmptyDataTypeObject(torvex_art_tool_info_type, Art);
    FbxScene *Scene = Context->Tool ? Context->Tool->Scene : nullptr;
    int Sign = 1;
    int UpAxis = 0;
    double ScaleFactor = 1.0;
    if (Scene) {
      FbxGlobalSettings &Settings = Scene->GetGlobalSettings();
      // GetUpVector returns the axis and writes its sign into Sign.
      UpAxis = Settings.GetAxisSystem().GetUpVector(Sign);
      ScaleFactor = Settings.GetSystemUnit().GetScaleFactor();
    }
    // The scale factor is centimetres per scene unit, so a scene in metres (100) gives 1 unit per
    // meter.
    Art->UnitsPerMeter = GetSceneUnitsPerMeter(ScaleFactor);
    SetSceneAxes(Art, UpAxis, Sign);
    // Only the art tool's name and version depend on this setting.
    if (GetSettingInt(Context->FileSettings, IncludeArtToolDataSettingId)) {
      int Major = 0, Minor = 0, Revision = 0;
      FbxManager::GetFileFormatVersion(Major, Minor, Revision);
      Art->FromArtToolName = MapString(Context->Strings, "FBX");
      Art->ArtToolMajorRevision = Major;
      Art->ArtToolMinorRevision = Minor;
      Art->ArtToolPointerSize = 64;
    }
  }
  Context->Root.ArtToolInfo = Art;

  // Cleared first, so a missing setting or a failed allocation leaves the file without an exporter
  // record.
  Context->Root.ExporterInfo = nullptr;
  if (GetSettingInt(Context->FileSettings, IncludeExporterInfoSettingId)) {
    torvex_exporter_info *Exporter =
        (torvex_exporter_info *)MemoryArenaPush(Context->Arena, sizeof(torvex_exporter_info));
    if (!Exporter) {
      TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the exporter record");
    } else {
      MakeEmptyDataTypeObject(torvex_exporter_info_type, Exporter);
      Exporter->ExporterName = MapString(Context->Strings, ExporterName);
      Exporter->ExporterMajorRevision = 2;
      Exporter->ExporterMinorRevision = 12;
      Context->Root.ExporterInfo = Exporter;
    }
  }
  Context->Root.FromFileName = GetSourceFileName(Context->Tool, Context->Strings);
}

// Returns FBX time ticks, and 0 when there is no scene.
torvex_int64 GetDefaultTimelineStart(tool_context const *Tool) {
  if (!Tool || !Tool->Scene) return 0;
  FbxTimeSpan Span;
  Tool->Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
  return Span.GetStart().Get();
}

void SetProgressCount(phase_context *Context, progress_window *Window) {
  tool_node_graph *Graph = Context->Graph;
  // Counts one item per mesh, texture and material, two per node because the skeleton and model
  // phases both walk every node, and three more; each take adds one item, and an included take
  // adds its morph curves too.
  torvex_int64 Total = (torvex_int64)Graph->MeshCount + 3 + Graph->TextureCount + 2 * (torvex_int64)Graph->NodeCount +
                       Graph->MaterialCount;
  for (take_range *Take = Graph->Takes; Take; Take = Take->NextInGraph) {
    ++Total;
    if (IsReferenceIncluded(Take->Settings)) Total += CountMorphCurves(Context->Tool, Take, Context);
  }
  // Clamped so the total fits the window's 32-bit count.
  if (Total > 0x7FFFFFFF) Total = 0x7FFFFFFF;
  SetProgressTotal(Window, (torvex_int32)Total);
  if (Window) Window->Done = 0;
}

// The heading of a phase; false, with nothing shown, once Cancel was
// pressed: a cancelled export starts no further phase.
bool BeginPhase(progress_window *Window, char const *Heading) {
  if (!KeepGoing(Window)) return false;
  BeginStage(Window, Heading);
  if (ScenePhaseHook) ScenePhaseHook(Heading);
  return true;
}

// One item of a phase's progress loop: false when the loop must stop.
// Showing the item handles the window's messages, so a press seen there
// stops the loop before the item's work.
bool NextPhaseItem(progress_window *Window, char const *Name) {
  // Checked before and after the item is shown: a press seen at either point stops the loop.
  if (!KeepGoing(Window)) return false;
  NextItem(Window, Name);
  return !IsProgressCancelled(Window);
}

char const *InternName(phase_context *Context, FbxObject const *Object) {
  // A null object is interned as an empty name.
  return MapString(Context->Strings, Object ? Object->GetName() : "");
}

// Runs a phase's long work while the window keeps answering, as sampling
// does: a Cancel press shows at once, and work that reads the flag stops at
// its next step. A thread that cannot be started (the work then ran here)
// refuses the export, as everywhere a thread the export needs cannot be had.
void RunPhaseWork(phase_context *Context, void (*Work)(void *Data), void *Data) {
  if (!RunWhileResponsive(Context->Window, Work, Data)) Context->Refused = true;
}

struct texture_phase_work {
  phase_context *Context;
  tool_texture *Texture;
};

void ExportTextureWork(void *Data) {
  texture_phase_work *Work = (texture_phase_work *)Data;
  ExportTexture(Work->Texture, Work->Context);
}

// A large image takes long to decode and encode: each texture is made
// while the window keeps answering, and the phase stops after it once
// Cancel was pressed.
void RunTexturePhase(phase_context *Context, progress_window *Window) {
  // Every texture is shown as an item, included or not, because SetProgressCount counted all of
  // them.
  if (!BeginPhase(Window, "Textures")) return;
  for (tool_texture *Texture = Context->Graph->Textures; Texture; Texture = Texture->NextInGraph) {
    if (!NextPhaseItem(Window, InternName(Context, Texture->Texture))) break;
    if (!IsReferenceIncluded(Texture->Settings)) continue;
    texture_phase_work Work = {Context, Texture};
    RunPhaseWork(Context, ExportTextureWork, &Work);
  }
}

char const *MaterialEntryName(phase_context *Context, tool_material const *Material) {
  // A material without a material object is named after its texture.
  return InternName(Context, Material->Material ? Material->Material : Material->Texture);
}

void RunMaterialPhase(phase_context *Context, progress_window *Window) {
  if (!BeginPhase(Window, "Materials")) return;
  // Every included material exists before any is exported, so that maps can
  // refer to materials further down the list.
  for (tool_material *Material = Context->Graph->Materials; Material; Material = Material->NextInGraph) {
    if (!IsReferenceIncluded(Material->Settings)) continue;
    torvex_material *Built = (torvex_material *)MemoryArenaPush(Context->Arena, sizeof(torvex_material));
    if (!Built) {
      TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate a material record");
      continue;
    }
    MakeEmptyDataTypeObject(torvex_material_type, Built);
    Built->Name = MaterialEntryName(Context, Material);
    // BuiltMaterial is set only when the record got a slot in the root array.
    if (AppendRootReference(Context, RootMaterials, Built)) Material->BuiltMaterial = Built;
  }
  // Index numbers the included materials from 0 in list order.
  torvex_int32 Index = 0;
  for (tool_material *Material = Context->Graph->Materials; Material; Material = Material->NextInGraph) {
    if (!NextPhaseItem(Window, MaterialEntryName(Context, Material))) break;
    if (IsReferenceIncluded(Material->Settings)) ExportMaterial(Context, Material, Index++);
  }
}

// Walks the nodes in graph order for the skeleton and the model phases.
template <class Build>
void RunNodePhase(phase_context *Context, progress_window *Window, char const *Heading, Build &&Work) {
  // ForEachToolNode cannot stop early, so once Going is false the remaining calls return at once.
  if (!BeginPhase(Window, Heading)) return;
  bool Going = true;
  ForEachToolNode(Context->Graph, [&](tool_node *Node) {
    if (!Going) return;
    char const *Name = MapString(Context->Strings, GetToolNodeItemName(Context->Tool, Node));
    Going = NextPhaseItem(Window, Name);
    // Both phases decide inclusion from the node's model settings.
    if (Going) Work(Node, IsReferenceIncluded(Node->ModelSettings));
  });
}

void RunSkeletonPhase(phase_context *Context, progress_window *Window) {
  RunNodePhase(Context, Window, "Skeletons", [&](tool_node *Node, bool Included) {
    if (Included) {
      BuildSkeleton(Context->Tool, Node, Context);
      return;
    }
    // Later phases still address the bones of a skeleton left out.
    torvex_int32 Index = 0;
    for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode) Bone->Index = Index++;
  });
}

struct morph_snapshot {
  double Key;
  torvex_int32 Frame;
  mesh_build_record *Record;
};

void BuildAllMorphTargets(phase_context *Context, std::vector<mesh_build_record *> const &Records) {
  bool AnyMorphs = false;
  // When no mesh asks for morphs, both passes and the sort are skipped.
  for (mesh_build_record *Record : Records) AnyMorphs |= GetMeshMorphOption(Record) != DontExtractMorphsOptionId;
  if (!AnyMorphs) return;
  for (mesh_build_record *Record : Records) {
    if (GetMeshMorphOption(Record) != MorphModifierMeshesOptionId) continue;
    for (torvex_int32 Target = 0, Count = GetMeshMorphCount(Record); Target < Count; ++Target) {
      // Cancel is checked between targets, so a press stops the work after the current target.
      if (IsProgressCancelled(Context->Window)) return;
      BuildMorphTargets(Context, MorphModifierMeshesOptionId, Target, Record);
    }
  }
  // Snapshots of all meshes in time order, so the scene is evaluated at
  // increasing times.
  std::vector<morph_snapshot> Snapshots;
  for (mesh_build_record *Record : Records) {
    if (GetMeshMorphOption(Record) != FrameByFrameMorphsOptionId) continue;
    for (torvex_int32 Frame = 0, Count = GetMeshMorphCount(Record); Frame < Count; ++Frame)
      Snapshots.push_back({GetMorphSnapshotKey(Frame, Count), Frame, Record});
  }
  // stable_sort keeps record order among equal keys.
  std::stable_sort(Snapshots.begin(), Snapshots.end(),
                   [](morph_snapshot const &A, morph_snapshot const &B) { return A.Key < B.Key; });
  for (morph_snapshot const &Snapshot : Snapshots) {
    if (IsProgressCancelled(Context->Window)) return;
    BuildMorphTargets(Context, FrameByFrameMorphsOptionId, Snapshot.Frame, Snapshot.Record);
  }
}

// The mesh phase's work, run off the window's thread.
struct mesh_phase_work {
  phase_context *Context;
  tool_mesh *Mesh;                          // ExportMesh's mesh
  std::vector<mesh_build_record *> *Records;
};

void ExportMeshWork(void *Data) {
  mesh_phase_work *Work = (mesh_phase_work *)Data;
  // Excluded or failed meshes give no record.
  mesh_build_record *Record = ExportMesh(Work->Context, Work->Mesh);
  if (!Record) return;
  try {
    Work->Records->push_back(Record);
  } catch (...) {
    // The record is not yet in the list that RunMeshPhase frees on a throw, so it is freed here
    // before rethrowing.
    FreeMeshBuildRecord(Record);
    throw;
  }
}

void BuildMorphTargetsWork(void *Data) {
  mesh_phase_work *Work = (mesh_phase_work *)Data;
  BuildAllMorphTargets(Work->Context, *Work->Records);
}

// Every record is finished, so each is freed; after a cancel FinishMesh
// only frees. A finished record leaves the list at once, so that the list
// holds exactly the records still to free when something throws.
void FinishMeshesWork(void *Data) {
  mesh_phase_work *Work = (mesh_phase_work *)Data;
  std::vector<mesh_build_record *> &Records = *Work->Records;
  for (size_t Index = 0; Index < Records.size(); ++Index) {
    mesh_build_record *Record = Records[Index];
    Records[Index] = nullptr;
    FinishMesh(Work->Context, Record);
  }
  Records.clear();
}

void RunMeshPhaseWork(phase_context *Context, progress_window *Window, mesh_phase_work *Work) {
  for (tool_mesh *Mesh = Context->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    if (!NextPhaseItem(Window, InternName(Context, Mesh->SceneNode))) break;
    if (!IsReferenceIncluded(Mesh->Settings)) continue;
    Work->Mesh = Mesh;
    RunPhaseWork(Context, ExportMeshWork, Work);
  }
  // Morph building is skipped after a cancel, but finishing still runs so every record is freed.
  if (!Work->Records->empty()) {
    if (!IsProgressCancelled(Window)) RunPhaseWork(Context, BuildMorphTargetsWork, Work);
    RunPhaseWork(Context, FinishMeshesWork, Work);
  }
}

void RunMeshPhase(phase_context *Context, progress_window *Window) {
  if (!BeginPhase(Window, "Meshes")) return;
  std::vector<mesh_build_record *> Records;
  mesh_phase_work Work = {Context, nullptr, &Records};
  try {
    RunMeshPhaseWork(Context, Window, &Work);
  } catch (...) {
    // Memory ran out: the export is refused (ParseScene catches it), and
    // the records built so far are freed rather than kept by the process,
    // which may run many more exports.
    for (mesh_build_record *Record : Records) FreeMeshBuildRecord(Record);
    throw;
  }
  // Resets the evaluation time to the timeline start, the time ParseScene set before the phases.
  if (Context->Tool) Context->Tool->EvaluationTime = GetDefaultTimelineStart(Context->Tool);
}

void RunModelPhase(phase_context *Context, progress_window *Window) {
  RunNodePhase(Context, Window, "Models", [&](tool_node *Node, bool Included) {
    if (Included) BuildModel(Context->Tool, Node, Context);
  });
}

void RunAnimationPhase(phase_context *Context, progress_window *Window, char const *TextKeyPath) {
  if (!BeginPhase(Window, "Animations")) return;
  for (take_range *Take = Context->Graph->Takes; Take; Take = Take->NextInGraph) {
    // Each take's item shows the source file name, not the take's own.
    if (!NextPhaseItem(Window, GetSourceFileName(Context->Tool, Context->Strings))) break;
    if (!IsReferenceIncluded(Take->Settings)) continue;
    torvex_animation *Animation = ExportAnimation(Context->Tool, Take, Context, Window, TextKeyPath);
    // A refusal during the take's animation skips its morph animations and, at 819, the remaining
    // takes.
    if (!Context->Refused) ExportMorphAnimations(Context->Tool, Take, Animation, Context, Window);
    if (Context->Refused) break;
  }
}

void ConvertCoordinatesWork(void *Data) {
  phase_context *Context = (phase_context *)Data;
  // The tool frame goes first because the conversion takes its source axes from the art record
  // this call rewrites.
  ApplyToolCoordinateSystem(Context, Context->FileSettings);
  ConvertFileCoordinateSystem(Context, Context->FileSettings);
}

struct tree_writing {
  file_data_tree_writer *Writer;
  file_builder *Builder;
  bool Written;
};

void WriteTreeWork(void *Data) {
  tree_writing *Writing = (tree_writing *)Data;
  Writing->Written = WriteDataTreeToFileBuilder(Writing->Writer, Writing->Builder);
}

#pragma pack(push, 4)
// The value of a ReferenceToArrayMember of bytes.
struct embedded_bytes {
  torvex_int32 Count;
  torvex_uint8 *Bytes;
};
#pragma pack(pop)

// Step 13: the file at Path as the root's extended data ("Filename" and
// "FileContents"); skipped silently when it cannot be read.
void EmbedFile(phase_context *Context, char const *Path) {
  // A null or empty path embeds nothing.
  if (!Path || !*Path) return;
  file_reader *Reader = OpenExportFileReader(Path);
  if (!Reader) return;
  torvex_uint8 Piece[4096];
  torvex_uint32 Length = 0;
  for (;;) {
    // A first pass measures the file by reading 4096-byte pieces at growing offsets until a short
    // read.
    torvex_uint32 Read = ReadAtMost(Reader, Length, sizeof(Piece), Piece);
    // A total that would pass 0x7FFFFFFF is marked too large, and nothing is embedded.
    if (Read > 0x7FFFFFFFu - Length) {
      Length = 0x80000000u;  // too large to embed
      break;
    }
    Length += Read;
    if (Read < sizeof(Piece)) break;
  }
  torvex_uint8 *Contents = nullptr;
  // An empty file leaves Contents null, so nothing is embedded.
  if (Length > 0 && Length < 0x80000000u) Contents = (torvex_uint8 *)MemoryArenaPush(Context->Arena, Length);
  // The second read, from offset 0, must return the measured length; a file that changed size in
  // between is skipped.
  bool Whole = Contents && ReadAtMost(Reader, 0, Length, Contents) == Length;
  CloseFileReader(Reader);
  if (!Whole) return;

  variant_builder *Builder = BeginVariant(Context->Strings);
  if (!Builder) return;
  AddStringMember(Builder, "Filename", Path);
  torvex_data_type_definition const ContentsMember = {
      ReferenceToArrayMember, MapString(Context->Strings, "FileContents"), torvex_uint8_element_type, 0, {0, 0, 0}, 0};
  embedded_bytes const Array = {(torvex_int32)Length, Contents};
  AddVariantMember(Builder, &ContentsMember, &Array);
  torvex_int64 TypeSize = (torvex_int64)sizeof(torvex_data_type_definition) * Builder->MemberCount;
  // The object buffer is given at least 4 bytes.
  torvex_int64 ObjectSize = Builder->TotalObjectSize < 4 ? 4 : Builder->TotalObjectSize;
  void *TypeBuffer = MemoryArenaPush(Context->Arena, TypeSize);
  void *ObjectBuffer = MemoryArenaPush(Context->Arena, ObjectSize);
  if (!EndVariant(Builder, (torvex_data_type_definition *)TypeBuffer, &Context->Root.ExtendedData.Type, ObjectBuffer,
                  &Context->Root.ExtendedData.Object))
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to embed %s", Path);
}

// Step 14: the sections the settings choose per type.
void SetTypeSections(phase_context *Context) {
  // Only types whose setting picks a section override the writer's default type section.
  for (type_registry_entry const &Entry : TypeRegistry) {
    bool Chosen = false;
    torvex_uint32 Section = GetChosenSection(Context->FileSettings, (torvex_uint32)Entry.SettingId, 0, &Chosen);
    if (Chosen) SetTypeObjectSection(Context->TreeWriter, Entry.Type, Section);
  }
}

}  // namespace

// Null unless set; when set, it is called with each phase heading that is shown.
void (*ScenePhaseHook)(char const *Heading) = nullptr;

torvex_uint32 GetChosenSection(settings_node const *FileSettings, torvex_uint32 SettingId, torvex_uint32 Default,
                               bool *Chosen) {
  torvex_uint32 Option = GetSettingOptionId(FileSettings, SettingId);
  // The check comes before the subtraction, so the unsigned difference cannot wrap: First + 3
  // gives section 3, and any other option, including 0 for none, gives Default.
  bool IsSection = Option >= FirstFileSectionOptionId && Option - FirstFileSectionOptionId < StandardSectionCount;
  if (Chosen) *Chosen = IsSection;
  return IsSection ? Option - FirstFileSectionOptionId : Default;
}

torvex_real32 GetSceneUnitsPerMeter(double ScaleFactor) {
  // Zero, negative, non-finite scale factors and those too small for 100 / ScaleFactor to stay
  // finite fall back to 100.
  if (!std::isfinite(ScaleFactor) || ScaleFactor <= 0.0 || !std::isfinite(100.0 / ScaleFactor)) {
    char Factor[32];  // the log's own formatter has no %g
    std::snprintf(Factor, sizeof(Factor), "%g", ScaleFactor);
    TorvexLog(WarningLog, ExporterLogOrigin, "Scene unit scale factor %s is not usable; assuming centimetres",
              Factor);
    return 100.0f;
  }
  // An inch (2.54 cm) gives about 39.37 units per meter.
  return (torvex_real32)(100.0 / ScaleFactor);
}

double GetMorphSnapshotKey(torvex_int32 Frame, torvex_int32 Count) {
  return Count <= 1 ? 0.0 : (double)Frame / (double)(Count - 1);
}

torvex_int32 ComputeMaxMorphTargets(torvex_uint64 MeshCount) {
  // Keeps (result + 1) · MeshCount within 262144 vertex datas: up to 3 meshes get 65536, and 100
  // meshes get 2620.
  if (MeshCount == 0 || MeshCount * 65537u <= 262144u) return 65536;
  torvex_uint64 Most = 262144u / MeshCount;
  // Beyond 131072 meshes the result stays at 1.
  return Most > 1 ? (torvex_int32)(Most - 1) : 1;
}

// Only the root's direct children are searched for the file category requester (69).
settings_node *FindFileSettingsNode(settings_node *Root) {
  for (settings_node *Child = Root ? Root->FirstChild : nullptr; Child; Child = Child->NextSibling)
    if (Child->Requester && Child->Requester->Id == FileCategoryRequesterId) return Child;
  return nullptr;
}

void GetDefaultSections(settings_node const *FileSettings, torvex_uint32 *TypeSection, torvex_uint32 *ObjectSection) {
  *TypeSection = GetChosenSection(FileSettings, TypesDefaultSettingId, 6);
  *ObjectSection = GetChosenSection(FileSettings, ObjectsDefaultSettingId, 0);
}

// Fails with a log when the array is full or was never allocated (capacity 0).
bool AppendRootReference(phase_context *Context, root_array Which, void *Record) {
  CheckParameter(Context && Record && Which < RootArrayCount, ExporterLogOrigin, false);
  torvex_int32 Count = GetRootArrayCount(&Context->Root, Which);
  void **Entries = GetRootArrayEntries(&Context->Root, Which);
  if (Count < 0 || Count >= Context->RootCapacity[Which] || !Entries) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Too many %s for the file", RootArraySlots[Which].Name);
    return false;
  }
  Entries[Count] = Record;
  SetRootArray(&Context->Root, Which, Count + 1, Entries);
  return true;
}

scene_parser *BeginSceneParse(tool_context *Context) {
  // Taken before any work, so allocation failures while the graph and settings are built also stop
  // the write in ParseScene.
  torvex_uint64 const FailedAllocations = GetFailedAllocationCount();
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  tool_node_graph *Graph = nullptr;
  try {
    // The graph is built only when both the arena and the string table exist.
    Graph = (Arena && Strings) ? BuildFbxNodeGraph(Context) : nullptr;
  } catch (...) {
    FreeStringTable(Strings);
    FreeMemoryArena(Arena);
    throw;
  }
  if (!Arena || !Strings || !Graph) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to create arena, string table builder and scene graph");
    DestroyToolNodeGraph(Graph);
    FreeStringTable(Strings);
    FreeMemoryArena(Arena);
    return nullptr;
  }
  // After an import cancel everything made so far is released, and null is returned as for a
  // failure.
  if (Context->ImportCancelled) {
    // Cancel in the import window: no settings and no window follow.
    DestroyToolNodeGraph(Graph);
    FreeStringTable(Strings);
    FreeMemoryArena(Arena);
    return nullptr;
  }
  // The parser comes from the general heap, but its allocators live in the arena, so they are
  // cleaned up before the arena is freed.
  scene_parser *Parser = (scene_parser *)TorvexAllocate(alignof(scene_parser), sizeof(scene_parser));
  stack_allocator *Allocators =
      Parser ? (stack_allocator *)MemoryArenaPush(Arena, 3 * (torvex_int64)sizeof(stack_allocator)) : nullptr;
  if (!Allocators) {
    if (Parser) TorvexDeallocate(Parser);
    DestroyToolNodeGraph(Graph);
    FreeStringTable(Strings);
    FreeMemoryArena(Arena);
    return nullptr;
  }
  Parser->Arena = Arena;
  Parser->Strings = Strings;
  Parser->Tool = Context;
  Parser->Graph = Graph;
  Parser->FailedAllocations = FailedAllocations;
  Parser->RequesterAllocator = &Allocators[0];
  Parser->SettingAllocator = &Allocators[1];
  Parser->NodeAllocator = &Allocators[2];
  StackInitialize(Parser->RequesterAllocator, RequesterUnitSize, RequesterUnitsPerBlock);
  StackInitialize(Parser->SettingAllocator, SettingUnitSize, SettingUnitsPerBlock);
  StackInitialize(Parser->NodeAllocator, SettingsNodeUnitSize, SettingsNodeUnitsPerBlock);
  try {
    Parser->RootSettings = BuildRootSettings(Strings, Graph, Context, Arena, Parser->NodeAllocator,
                                             Parser->RequesterAllocator, Parser->SettingAllocator);
  } catch (...) {
    // EndSceneParse releases all that was made here before the exception moves on.
    EndSceneParse(Parser);
    throw;
  }
  return Parser;
}

void LogMemoryRanOut() {
  TorvexLog(ErrorLog, ExporterLogOrigin, "Memory ran out during the export: nothing is written");
}

void ReleaseSceneParseWork(scene_parser *Parser) {
  // A null Arena marks work already released, so a second call does nothing.
  if (!Parser || !Parser->Arena) return;
  DestroyToolNodeGraph(Parser->Graph);
  FreeStringTable(Parser->Strings);
  // The allocators' blocks are cleaned up before FreeMemoryArena, since the allocator records
  // themselves are stored in the arena.
  StackCleanUp(Parser->RequesterAllocator);
  StackCleanUp(Parser->SettingAllocator);
  StackCleanUp(Parser->NodeAllocator);
  FreeMemoryArena(Parser->Arena);
  Parser->RootSettings = nullptr;
  Parser->Arena = nullptr;
  Parser->RequesterAllocator = Parser->SettingAllocator = Parser->NodeAllocator = nullptr;
  Parser->Strings = nullptr;
  Parser->Graph = nullptr;
}

void EndSceneParse(scene_parser *Parser) {
  if (!Parser) return;
  ReleaseSceneParseWork(Parser);
  TorvexDeallocate(Parser);
}

bool ParseScene(scene_parser *Parser, char const *EmbedFilePath, file_builder *Builder, progress_window *Window,
                char const *TextKeyPath) {
  CheckParameter(Parser && Builder, ExporterLogOrigin, false);
  // Zeroing clears Refused, the root and every capacity before the phases run.
  phase_context Context = {};
  Context.Arena = Parser->Arena;
  Context.Strings = Parser->Strings;
  Context.Tool = Parser->Tool;
  Context.Graph = Parser->Graph;
  Context.MaxMorphTargets = ComputeMaxMorphTargets(Parser->Graph->MeshCount);
  // Null when the settings tree has no file category.
  Context.FileSettings = FindFileSettingsNode(Parser->RootSettings);
  Context.Window = Window;

  torvex_uint32 TypeSection = 6, ObjectSection = 0;
  GetDefaultSections(Context.FileSettings, &TypeSection, &ObjectSection);
  // The writer refers to Context.Root on this stack frame, so it is ended at 1118 before the
  // function returns.
  Context.TreeWriter = BeginFileDataTreeWriting(&Context.Root, TypeSection, ObjectSection);
  if (!Context.TreeWriter) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to begin file data tree writing");
    return false;
  }
  MakeEmptyDataTypeObject(torvex_file_info_type, &Context.Root);
  // Arrays and root records come before progress counting and the phases, which append to the
  // arrays and read the art record.
  AllocateRootArrays(&Context);
  FillRootRecords(&Context);
  SetProgressCount(&Context, Window);
  if (Context.Tool) Context.Tool->EvaluationTime = GetDefaultTimelineStart(Context.Tool);

  // Only bad_alloc is caught; the I/O step below still runs and refuses the write.
  bool OutOfMemory = false;
  try {
    RunTexturePhase(&Context, Window);
    RunMaterialPhase(&Context, Window);
    RunSkeletonPhase(&Context, Window);
    RunMeshPhase(&Context, Window);
    RunModelPhase(&Context, Window);
    RunAnimationPhase(&Context, Window, TextKeyPath);
    // A cancelled export writes nothing: its coordinates are not converted.
    if (Context.Root.ArtToolInfo && KeepGoing(Window)) RunPhaseWork(&Context, ConvertCoordinatesWork, &Context);
  } catch (std::bad_alloc const &) {
    // Work on the standard heap throws when memory runs out.
    OutOfMemory = true;
  }

  bool Written = false;
  try {
    // The art record was kept for the conversion only; it leaves the file unless art-tool data is
    // included.
    if (!Context.FileSettings || !GetSettingInt(Context.FileSettings, IncludeArtToolDataSettingId))
      Context.Root.ArtToolInfo = nullptr;
    EmbedFile(&Context, EmbedFilePath);
    SetTypeSections(&Context);
    if (GetSettingInt(Context.FileSettings, IncludeTypeTableSettingId))
      Context.TreeWriter->Flags &= ~ExcludeTypeTableFlag;
    else
      Context.TreeWriter->Flags |= ExcludeTypeTableFlag;

    // What the graph, the settings, a phase or the tree's writing made
    // without memory it asked for is not whole (on any thread: the allocator
    // has said where): nothing is written.
    auto MemoryRanOut = [&] {
      if (!OutOfMemory && GetFailedAllocationCount() == Parser->FailedAllocations) return false;
      LogMemoryRanOut();
      return true;
    };
    // A refused export or a memory failure writes nothing; a cancel is handled by BeginPhase
    // failing below.
    Written = !MemoryRanOut() && !Context.Refused;
    // Like a phase: no heading or item once Cancel was pressed, and the tree
    // is written while the window answers, giving up at a press when the
    // builder's Stop flag is the window's.
    if (Written && BeginPhase(Window, "I/O") && NextPhaseItem(Window, "Writing file")) {
      tree_writing Writing = {Context.TreeWriter, Builder, false};
      try {
        RunPhaseWork(&Context, WriteTreeWork, &Writing);
      } catch (std::bad_alloc const &) {
        OutOfMemory = true;
      }
      // A failed write with Cancel pressed is logged as a stop rather than an error and leaves
      // Written true, unless a phase refused.
      bool const Stopped = !Writing.Written && IsProgressCancelled(Window);
      Written = (Writing.Written || Stopped) && !Context.Refused;
      if (Stopped)
        TorvexLog(InfoLog, ExporterLogOrigin, "Export cancelled while the data tree was written: nothing was written");
      else if (!Writing.Written)
        TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to write the data tree into the file");
      // Checked again because writing the tree may itself fail allocations.
      Written = Written && !MemoryRanOut();
    }
  } catch (std::bad_alloc const &) {
    // The embedded file and the tree's writing use the standard heap too.
    LogMemoryRanOut();
    Written = false;
  }
  // Runs on every path that began writing, whether or not anything was written.
  EndFileDataTreeWriting(Context.TreeWriter);
  return Written;
}

void ApplyToolCoordinateSystem(phase_context *Context, settings_node const *FileSettings) {
  CheckParameter(Context && Context->Root.ArtToolInfo, ExporterLogOrigin, );
  // Right, up and back of options 265 to 280, as signed axis numbers
  // (1 X, 2 Y, 3 Z; negative: the negated axis).
  static torvex_int8 const Frames[][3] = {
      {1, 3, -2}, {-2, 3, -1}, {-1, 3, 2},  {2, 3, 1},  {1, 2, 3},  {3, 2, -1}, {-1, 2, -3}, {-3, 2, 1},
      {-1, 3, -2}, {-2, 3, 1}, {1, 3, 2},   {2, 3, -1}, {-1, 2, 3}, {3, 2, 1},  {1, 2, -3},  {-3, 2, -1},
  };
  torvex_uint32 Option = GetSettingOptionId(FileSettings, ToolCoordinateSystemSettingId);
  // Any other option, or no selection, keeps the axes taken from the scene.
  if (Option < FirstToolFrameOptionId || Option > LastToolFrameOptionId) return;
  torvex_art_tool_info *Art = Context->Root.ArtToolInfo;
  torvex_real32 *Axes[3] = {Art->RightVector, Art->UpVector, Art->BackVector};
  for (int i = 0; i < 3; ++i) {
    // Row = option - 265: option 269 gives {1, 2, 3}, so right +X, up +Y, back +Z; option 265
    // gives right +X, up +Z, back -Y.
    int Axis = Frames[Option - FirstToolFrameOptionId][i];
    SetVector3(Axes[i], 0, 0, 0);
    // A signed axis number n sets component |n| - 1 to the sign of n.
    Axes[i][(Axis < 0 ? -Axis : Axis) - 1] = Axis < 0 ? -1.0f : 1.0f;
  }
}

void ConvertFileCoordinateSystem(phase_context *Context, settings_node const *FileSettings) {
  CheckParameter(Context && Context->Root.ArtToolInfo, ExporterLogOrigin, );
  torvex_art_tool_info *Art = Context->Root.ArtToolInfo;
  torvex_real32 Right[3], Up[3], Back[3], Origin[3] = {0, 0, 0};
  torvex_uint32 Option = GetSettingOptionId(FileSettings, CoordinateSystemSettingId);
  switch (Option) {
    case RightHandedYUpOptionId:
      SetVector3(Right, 1, 0, 0), SetVector3(Up, 0, 1, 0), SetVector3(Back, 0, 0, 1);
      break;
    case RightHandedZUpOptionId:
      SetVector3(Right, 1, 0, 0), SetVector3(Up, 0, 0, 1), SetVector3(Back, 0, -1, 0);
      break;
    case LeftHandedYUpOptionId:
      SetVector3(Right, 1, 0, 0), SetVector3(Up, 0, 1, 0), SetVector3(Back, 0, 0, -1);
      break;
    case LeftHandedZUpOptionId:
      SetVector3(Right, 1, 0, 0), SetVector3(Up, 0, 0, 1), SetVector3(Back, 0, 1, 0);
      break;
    // Keeping the current axes and origin makes the rotation the identity and the offset zero, so
    // only a change of units applies.
    default:  // "Use tool's coordinates", the catalogue's default, also for no selection
      for (int i = 0; i < 3; ++i) {
        Right[i] = Art->RightVector[i];
        Up[i] = Art->UpVector[i];
        Back[i] = Art->BackVector[i];
        Origin[i] = Art->Origin[i];
      }
      break;
  }
  // With rescaling on, the chosen units per meter are used; otherwise the scene's units are kept.
  torvex_real32 UnitsPerMeter = GetSettingInt(FileSettings, RescaleSceneSettingId)
                                    ? GetSettingFloat(FileSettings, UnitsPerMeterSettingId)
                                    : Art->UnitsPerMeter;
  torvex_real32 const Source[9] = {Art->RightVector[0], Art->RightVector[1], Art->RightVector[2],
                                   Art->UpVector[0],    Art->UpVector[1],    Art->UpVector[2],
                                   Art->BackVector[0],  Art->BackVector[1],  Art->BackVector[2]};
  // Source projects a vector onto the current right, up and back axes, and Target, whose columns
  // are the new axes, rebuilds it along them: from Z-up to Y-up, the up vector (0,0,1) becomes
  // (0,1,0).
  torvex_real32 const Target[9] = {Right[0], Up[0], Back[0], Right[1], Up[1], Back[1], Right[2], Up[2], Back[2]};
  torvex_real32 L[9], LInverse[9];
  MultiplyMatrix3x3(L, Target, Source);
  // From 100 units per meter to 1 the scale is 0.01.
  torvex_real32 Scale = UnitsPerMeter / Art->UnitsPerMeter;
  for (torvex_real32 &Value : L) Value *= Scale;
  // A zero source unit count makes Scale non-finite, and a zero target makes L singular; either
  // way the file and the record are left as they were.
  if (!std::isfinite(Scale) || !InvertMatrix3x3(LInverse, L)) {
    char Units[32];  // the log's own formatter has no %g
    std::snprintf(Units, sizeof(Units), "%g", (double)UnitsPerMeter);
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to convert the file to %s units per meter: the conversion is singular",
              Units);
    return;
  }
  torvex_real32 const Offset[3] = {Origin[0] - Art->Origin[0], Origin[1] - Art->Origin[1], Origin[2] - Art->Origin[2]};
  // The last argument is a thousandth of the length of L's first three entries.
  TransformFile(&Context->Root, Offset, L, LInverse, 0.001f * VectorLength3(L));
  // The record is updated last, so it describes the file in its converted frame and units.
  Art->UnitsPerMeter = UnitsPerMeter;
  for (int i = 0; i < 3; ++i) {
    Art->Origin[i] = Origin[i];
    Art->RightVector[i] = Right[i];
    Art->UpVector[i] = Up[i];
    Art->BackVector[i] = Back[i];
  }
}
