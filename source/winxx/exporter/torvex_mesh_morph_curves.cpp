/*
 * Fits one curve per vertex and per sample set (position, normal, each colour set, each UV set)
 * over the frames of a frame-by-frame morph, then turns that table into vertex annotation sets.
 * ReadMorphCurveSettings gathers each kind's degree and tolerances. BuildVertexMorphCurves runs
 * VertexMorphCurveFitter for every set and vertex, copies each result into the phase arena, and
 * measures the stored copy against the samples to decide the warnings. The table lives in the
 * tool_mesh as a set-major array (entry Set * VertexCount + Vertex) with interned set names.
 * BuildVertexAnnotationSets reads that table, so it must run after it is built.
 */
#include "torvex_mesh_morph_curves.h"

#include <cstring>
#include <vector>

#include "torvex_animation_fit_jobs.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_builder.h"
#include "torvex_mesh_morph_targets.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_string.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {

// Index values into morph_curve_settings::Sets and SetToleranceNames; GetSetKind maps a set number
// to one of them.
enum : torvex_int32 { PositionSettings = 0, NormalSettings = 1, ColorSettings = 2, TextureSettings = 3 };

// Fit flags: jump and crease knots, extra start knots, pinned end controls;
// aggressive adds knot removal within tolerance.
enum : torvex_int32 { MorphCurveFitFlags = 54, AggressiveMorphCurveFitFlags = 118 };

// Reads one kind's degree, tolerance, jump tolerance and crease tolerance, in that order, from the
// four ids passed.
morph_curve_set_settings ReadSetSettings(settings_node const *Settings, torvex_uint32 Type, torvex_uint32 Tolerance,
                                         torvex_uint32 Jump, torvex_uint32 Crease) {
  return {GetSettingInt(Settings, Type), GetSettingFloat(Settings, Tolerance), GetSettingFloat(Settings, Jump),
          GetSettingFloat(Settings, Crease)};
}

// The kind of set Set is (position, normal, colour or texture coordinates).
torvex_int32 GetSetKind(torvex_int32 Set, torvex_int32 ColorSetCount) {
  if (Set == 0) return PositionSettings;
  if (Set == 1) return NormalSettings;
  // Colour sets come first from set 2 onward. With ColorSetCount 2, sets 2 and 3 are colour sets
  // and set 4 is the first texture-coordinate set.
  return Set - 2 < ColorSetCount ? ColorSettings : TextureSettings;
}

// The identity value for position curves only: a zero offset.
torvex_real32 const ZeroVector[3] = {0.0f, 0.0f, 0.0f};

// Builds the compressor parameters for one kind of set. Every kind may try constant and identity,
// but only positions name an identity format and vector. Normals and the 4-component kinds name a
// constant format only.
compress_curve_parameters GetSetParameters(morph_curve_settings const *Settings, torvex_int32 Kind) {
  compress_curve_parameters Parameters = {};
  morph_curve_set_settings const &Set = Settings->Sets[Kind];
  Parameters.Degree = Set.Degree;
  Parameters.TryConstantIdentity = 1;
  Parameters.TradeSizeForError = Settings->TradeSizeForError ? 1 : 0;
  Parameters.ErrorTolerance = Set.Tolerance;
  Parameters.JumpTolerance = Set.JumpTolerance;
  Parameters.CreaseTolerance = Set.CreaseTolerance;
  if (Kind == PositionSettings) {
    Parameters.Formats = PositionCurveFormats;
    Parameters.FormatCount = 6;
    Parameters.ConstantFormat = torvex_curve_data_D3Constant32f_type;
    Parameters.IdentityFormat = torvex_curve_data_DaIdentity_type;
    Parameters.IdentityVector = ZeroVector;
  } else if (Kind == NormalSettings) {
    Parameters.Formats = NormalMorphCurveFormats;
    Parameters.FormatCount = 3;
    Parameters.ConstantFormat = torvex_curve_data_D3Constant32f_type;
  } else {
    Parameters.Formats = Vector4CurveFormats;
    Parameters.FormatCount = 3;
    Parameters.ConstantFormat = torvex_curve_data_D4Constant32f_type;
  }
  // Without quantization only the first format of the chosen list is tried.
  if (!Settings->Quantized) Parameters.FormatCount = 1;
  return Parameters;
}

// The first sample of Vertex in set Set.
torvex_real32 const *GetSetSamples(morph_sample_arrays const *Samples, torvex_int32 Set, torvex_int32 Vertex) {
  // Set numbers here count position and normal as 0 and 1, while GetMorphSample numbers them -2
  // and -1 and starts colour and UV sets at 0; hence the shift by 2.
  return GetMorphSample(Samples, Set - 2, Vertex, 0);
}

// Copies Fitted into the arena as Entry; Entry stays empty when that fails.
void CopyCurveIntoArena(memory_arena *Arena, torvex_curve2 const *Fitted, torvex_curve2 *Entry) {
  // Cleared first, so every early return leaves an empty entry.
  std::memset(Entry, 0, sizeof(*Entry));
  torvex_curve_data_header const *Header = (torvex_curve_data_header const *)Fitted->CurveData.Object;
  if (!GetCurveFormatDescriptor(Fitted) || !Header) return;
  curve_builder Builder;
  // An identity-format curve keeps its dimension. Any other curve keeps it only when it has knots;
  // a knotless one is built with dimension 0.
  bool const OwnDimension = Header->Format == DaIdentityFormat;
  InitializeCurveBuilder(&Builder, Fitted->CurveData.Type, Header->Degree,
                         OwnDimension || GetKnotCount(Fitted) != 0 ? GetDimension(Fitted) : 0, GetKnotCount(Fitted));
  Builder.SourceCurve = Fitted;
  torvex_int32 const Size = GetResultingCurveDataSize(&Builder);
  // The copy's storage comes from the arena, so the fitted curve can be freed by the caller. A
  // size of 0 or a failed push leaves the entry empty.
  void *Memory = Size > 0 ? MemoryArenaPush(Arena, Size) : nullptr;
  if (!Memory || !EndCurveDataInPlace(&Builder, Entry, Memory, false)) std::memset(Entry, 0, sizeof(*Entry));
}

// How the warnings name each kind of set's tolerance: its setting's label
// without " tolerance".
char const *const SetToleranceNames[4] = {"Position curve", "Normal curve", "Color curve",
                                          "Texture coordinate curve"};

// The fit of one vertex's samples in one set, described as the animation
// phase describes its tracks, so that its stored curve is measured and
// reviewed by the same code.
curve_fit_job DescribeVertexFit(morph_sample_arrays const *Samples, torvex_int32 Set, torvex_int32 Vertex,
                                torvex_int32 Dimension, torvex_real32 FrameStep, torvex_int32 Flags,
                                compress_curve_parameters const &Parameters) {
  curve_fit_job Job = {};
  // Points straight into the sample arrays: FrameCount samples of Dimension reals for this vertex
  // and set.
  Job.Samples = const_cast<torvex_real32 *>(GetSetSamples(Samples, Set, Vertex));
  Job.SampleCount = Samples->FrameCount;
  Job.Dimension = Dimension;
  Job.TimeStep = FrameStep;
  Job.Compress = true;
  Job.Flags = (torvex_uint32)Flags;
  Job.Parameters = Parameters;
  Job.Component = VectorCurveComponent;
  return Job;
}

// The stored curve's verdict: its own error at the vertex's samples
// decides, whatever the fit reported of itself. An empty entry (no curve
// could be made or kept) is FitWithout.
fit_review ReviewStoredCurve(curve_fit_job const *Job, torvex_curve2 const *Stored) {
  // An entry without a format descriptor is reviewed as having no curve, with error 0.
  if (!GetCurveFormatDescriptor(Stored)) return ReviewFittedCurve(Job, nullptr, 0.0f);
  return ReviewFittedCurve(Job, Stored, MeasureJobCurveError(Job, Stored));
}

// Names the curve of Vertex in set SetName of MeshName as outside its
// tolerance, as the animation phase names its tracks.
void WarnOfMissedVertexCurve(char const *SetName, torvex_int32 Vertex, char const *MeshName, torvex_int32 Kind,
                             fit_review const &Review) {
  // FormatString is bounded by sizeof(Track), so a long set name is cut to fit the 96 bytes.
  char Track[96];
  FormatString(sizeof(Track), Track, "%s vertex %d", SetName, Vertex);
  WarnOfMissedCurveTolerance(Track, MeshName, SetToleranceNames[Kind], Review);
}

bool IsTrivialCurve(torvex_curve2 const *Curve) {
  // Empty entries count as trivial, so they never become annotations.
  return !GetCurveFormatDescriptor(Curve) || CurveIsIdentity(Curve) || CurveIsConstant(Curve);
}

}  // namespace

// Defaults to CompressCurve; being a global pointer, it can be swapped before
// BuildVertexMorphCurves runs.
vertex_morph_curve_fitter *VertexMorphCurveFitter = CompressCurve;

void ReadMorphCurveSettings(settings_node const *Settings, morph_curve_settings *Out) {
  // The ids follow the header's setting-id table; the colour kind reads its tolerance from the id
  // below its type id.
  Out->Sets[PositionSettings] = ReadSetSettings(Settings, 189, 190, 191, 192);
  Out->Sets[NormalSettings] = ReadSetSettings(Settings, 194, 195, 196, 197);
  Out->Sets[ColorSettings] = ReadSetSettings(Settings, 200, 199, 201, 202);
  Out->Sets[TextureSettings] = ReadSetSettings(Settings, 204, 205, 206, 207);
  Out->Quantized = GetSettingInt(Settings, QuantizedMorphCurvesSettingId) != 0;
  Out->TradeSizeForError = GetSettingInt(Settings, QuantizeOnMissSettingId) != 0;
  Out->Aggressive = GetSettingInt(Settings, AggressiveMorphCurvesSettingId) != 0;
}

void FormatVertexMorphCurveSetName(torvex_int32 Set, torvex_int32 ColorSetCount, char *Buffer,
                                   torvex_int32 BufferSize) {
  static char const Prefix[] = "VertexMorphCurve";
  torvex_int32 const Kind = GetSetKind(Set, ColorSetCount);
  if (Kind == PositionSettings) {
    FormatString(BufferSize, Buffer, "%s%s", Prefix, "Position");
  } else if (Kind == NormalSettings) {
    FormatString(BufferSize, Buffer, "%s%s", Prefix, "Normal");
  } else if (Kind == ColorSettings) {
    torvex_int32 const Color = Set - 2;
    // The first two colour sets get fixed names; from the third on the colour number is appended,
    // as in "VertexMorphCurveColor2".
    if (Color == 0) FormatString(BufferSize, Buffer, "%s%s", Prefix, "DiffuseColor");
    else if (Color == 1) FormatString(BufferSize, Buffer, "%s%s", Prefix, "SpecularColor");
    else FormatString(BufferSize, Buffer, "%s%s%i", Prefix, "Color", Color);
  } else {
    // UV sets are numbered from 0 after the colour sets: with 2 colour sets, set 4 gives
    // "VertexMorphCurveTextureCoordinates0".
    FormatString(BufferSize, Buffer, "%s%s%i", Prefix, "TextureCoordinates", Set - 2 - ColorSetCount);
  }
}

bool BuildVertexMorphCurves(phase_context *Context, tool_mesh *Mesh, morph_curve_settings const *Settings,
                            morph_sample_arrays const *Samples, torvex_real32 FrameStep, char const *MeshName) {
  CheckParameter(Context && Mesh && Settings && Samples, ExporterLogOrigin, false);
  torvex_int32 const VertexCount = Samples->VertexCount, FrameCount = Samples->FrameCount;
  // Two fixed sets plus one per colour and UV set; 1 colour set and 2 UV sets give 5.
  torvex_int32 const SetCount = 2 + Samples->ColorSetCount + Samples->UVSetCount;
  // One solver serves every fit and is freed on each exit path below; Names and Curves come from
  // the arena and are not freed here.
  bspline_solver *Solver = AllocateBSplineSolver(FrameCount, 4);
  if (!Solver) return false;
  torvex_uint64 CurveBytes = 0;
  char const **Names = (char const **)MemoryArenaPush(Context->Arena, SetCount * (torvex_int64)sizeof(char const *));
  // Curves stays null when the byte count cannot be computed or is 0, so a mesh with no vertices
  // takes the allocation-error path.
  torvex_curve2 *Curves =
      ComputeMorphArrayBytes(SetCount, VertexCount, sizeof(torvex_curve2), &CurveBytes) && CurveBytes > 0
          ? (torvex_curve2 *)MemoryArenaPush(Context->Arena, (torvex_int64)CurveBytes)
          : nullptr;
  if (!Names || !Curves) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the vertex morph curves of mesh %s",
              MeshName ? MeshName : "");
    TorvexDeallocate(Solver);
    return false;
  }
  torvex_int32 const Flags = Settings->Aggressive ? AggressiveMorphCurveFitFlags : MorphCurveFitFlags;
  for (torvex_int32 Set = 0; Set < SetCount; ++Set) {
    char Name[64];
    FormatVertexMorphCurveSetName(Set, Samples->ColorSetCount, Name, sizeof(Name));
    // Interned, because Name is a stack buffer reused by each set.
    Names[Set] = MapString(Context->Strings, Name);
    torvex_int32 const Kind = GetSetKind(Set, Samples->ColorSetCount);
    // Positions and normals have 3 components; colour and UV samples have 4.
    torvex_int32 const Dimension = Kind == PositionSettings || Kind == NormalSettings ? 3 : 4;
    compress_curve_parameters const Parameters = GetSetParameters(Settings, Kind);
    bool Missed = false;
    for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
      torvex_curve2 *Entry = &Curves[(torvex_int64)Set * VertexCount + Vertex];
      curve_fit_job const Job = DescribeVertexFit(Samples, Set, Vertex, Dimension, FrameStep, Flags, Parameters);
      // FrameStep goes in as the knot scale. The achieved-tolerance output is null, so the
      // fitter's own report is never used.
      torvex_curve2 *Fitted =
          VertexMorphCurveFitter(Solver, Flags, &Parameters, Job.Samples, Dimension, FrameCount, FrameStep, nullptr);
      // Only the arena copy is kept; the fitted curve is released right after copying.
      if (Fitted) CopyCurveIntoArena(Context->Arena, Fitted, Entry);
      else std::memset(Entry, 0, sizeof(*Entry));
      TorvexDeallocate(Fitted);
      fit_review Review = ReviewStoredCurve(&Job, Entry);
      // Any verdict other than FitWithin flags the set for the summary warning, but only FitMissed
      // names the vertex.
      Missed |= Review.Verdict != FitWithin;
      if (Review.Verdict != FitMissed) continue;
      // The set's configured tolerance replaces the review's before the warning is written.
      Review.Tolerance = Settings->Sets[Kind].Tolerance;
      WarnOfMissedVertexCurve(Name, Vertex, MeshName, Kind, Review);
    }
    // One summary per set that missed, so a mesh can log it several times.
    if (Missed)
      TorvexLog(WarningLog, ExporterLogOrigin,
                "Warning: Some animated vert parameters didn't achieve the\r\nspecified tolerance.  (Mesh: %s)\r\n",
                MeshName ? MeshName : "");
  }
  TorvexDeallocate(Solver);
  // The table is attached whenever allocation succeeded, even if every fit missed its tolerance.
  Mesh->MorphCurveVertexCount = VertexCount;
  Mesh->MorphCurveSetCount = SetCount;
  Mesh->MorphCurveSetNames = Names;
  Mesh->MorphCurves = Curves;
  return true;
}

namespace {

// The position vertex (ring member below the builder's position count) of
// Vertex; Vertex itself when its ring is unknown.
torvex_int32 FindPositionVertex(mesh_builder const *Builder, torvex_int32 Vertex) {
  // Without a builder, rings are unknown and the vertex stands for itself.
  if (!Builder) return Vertex;
  torvex_int32 Current = Vertex;
  // Walks the ring until it reaches a member below PositionCount. Example: with PositionCount 4,
  // Vertex 6 whose next is 2 gives 2.
  for (torvex_int32 Steps = 0; Current >= Builder->PositionCount; ++Steps) {
    torvex_int32 const Next = GetNextInRing(Builder, Current);
    // Gives up and returns Vertex on a ring end (-1), on a return to the start, or after more than
    // VertexCapacity steps, so a ring without a position member cannot loop forever.
    if (Next < 0 || Next == Vertex || Steps > Builder->VertexCapacity) return Vertex;
    Current = Next;
  }
  return Current;
}

// Fills Set's annotations from Row (VertexCount curves); false when the
// arena fails.
bool FillAnnotationSet(memory_arena *Arena, mesh_builder const *Builder, torvex_curve2 const *Row,
                       torvex_int32 VertexCount, bool Indexed, bool SharePerPosition,
                       torvex_vertex_annotation_set *Set) {
  Set->VertexAnnotations.Type = torvex_curve2_type;
  // Not indexed: the whole row is copied as it stands, trivial curves included.
  if (!Indexed) {
    torvex_curve2 *Annotations = (torvex_curve2 *)MemoryArenaPush(Arena, (torvex_int64)VertexCount * sizeof(torvex_curve2));
    if (!Annotations) return false;
    std::memcpy(Annotations, Row, (size_t)VertexCount * sizeof(torvex_curve2));
    Set->VertexAnnotations.Count = VertexCount;
    Set->VertexAnnotations.Items = Annotations;
    Set->IndicesMapFromVertexToAnnotation = 0;
    return true;
  }
  torvex_int32_element *Indices =
      (torvex_int32_element *)MemoryArenaPush(Arena, (torvex_int64)VertexCount * sizeof(torvex_int32_element));
  torvex_curve2 *Annotations = (torvex_curve2 *)MemoryArenaPush(Arena, (torvex_int64)VertexCount * sizeof(torvex_curve2));
  if (!Indices || !Annotations) return false;
  // The per-position table is only needed for the position set; it stays empty otherwise.
  std::vector<torvex_int32> PositionAnnotation(SharePerPosition ? (size_t)VertexCount : 0, -1);
  torvex_int32 Count = 0;
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
    torvex_int32 Index = -1;
    // A trivial curve gets index -1 and no record.
    if (!IsTrivialCurve(&Row[Vertex])) {
      torvex_int32 const Position = SharePerPosition ? FindPositionVertex(Builder, Vertex) : -1;
      // A vertex shares only when its position vertex already holds an annotation. The first ring
      // member's curve is stored, and later members reuse it without comparing curves.
      bool const Shared = Position >= 0 && Position < VertexCount && PositionAnnotation[(size_t)Position] >= 0;
      if (Shared) {
        Index = PositionAnnotation[(size_t)Position];
      } else {
        Index = Count;
        std::memcpy(&Annotations[Count++], &Row[Vertex], sizeof(torvex_curve2));
        // Position may be Vertex itself, when its ring is unknown.
        if (Position >= 0 && Position < VertexCount) PositionAnnotation[(size_t)Position] = Index;
      }
    }
    Indices[Vertex].Int32 = Index;
  }
  Set->VertexAnnotations.Count = Count;
  // Items is null when nothing was stored, though Annotations was pushed for the full count.
  Set->VertexAnnotations.Items = Count ? Annotations : nullptr;
  Set->IndicesMapFromVertexToAnnotation = 1;
  Set->VertexAnnotationIndexCount = VertexCount;
  Set->VertexAnnotationIndices = Indices;
  return true;
}

// True when at least one vertex's curve is neither empty, identity nor constant.
bool SetHasMotion(torvex_curve2 const *Row, torvex_int32 VertexCount) {
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex)
    if (!IsTrivialCurve(&Row[Vertex])) return true;
  return false;
}

}  // namespace

void BuildVertexAnnotationSets(phase_context *Context, mesh_builder const *Builder, torvex_vertex_data *VertexData,
                               bool Indexed, tool_mesh const *Mesh, bool MorphCurves) {
  if (!MorphCurves || !Context || !VertexData || !Mesh || !Mesh->MorphCurves || Mesh->MorphCurveSetCount <= 0) return;
  torvex_int32 const VertexCount = Mesh->MorphCurveVertexCount;
  // The annotations are indexed by this vertex data's vertices, so the table must have the same
  // count.
  if (VertexCount != VertexData->Vertices.Count) return;
  torvex_int32 Used = 0;
  for (torvex_int32 Set = 0; Set < Mesh->MorphCurveSetCount; ++Set)
    Used += SetHasMotion(Mesh->MorphCurves + (torvex_int64)Set * VertexCount, VertexCount) ? 1 : 0;
  if (Used == 0) return;
  torvex_vertex_annotation_set *Sets = (torvex_vertex_annotation_set *)MemoryArenaPush(
      Context->Arena, (torvex_int64)Used * sizeof(torvex_vertex_annotation_set));
  if (!Sets) return;
  // Zeroed, so fields that FillAnnotationSet leaves unset (such as the index fields of an
  // unindexed set) are 0.
  std::memset(Sets, 0, (size_t)Used * sizeof(torvex_vertex_annotation_set));
  torvex_int32 Made = 0;
  for (torvex_int32 Set = 0; Set < Mesh->MorphCurveSetCount; ++Set) {
    torvex_curve2 const *Row = Mesh->MorphCurves + (torvex_int64)Set * VertexCount;
    if (!SetHasMotion(Row, VertexCount)) continue;
    Sets[Made].Name = Mesh->MorphCurveSetNames[Set];
    // Set 0 is the position set, the only one that shares per position vertex. A failed push
    // returns before VertexData is given any sets.
    if (!FillAnnotationSet(Context->Arena, Builder, Row, VertexCount, Indexed, Set == 0, &Sets[Made])) return;
    ++Made;
  }
  // On success Made equals Used.
  VertexData->VertexAnnotationSetCount = Made;
  VertexData->VertexAnnotationSets = Sets;
}
