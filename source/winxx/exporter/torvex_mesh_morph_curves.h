#ifndef TORVEX_MESH_MORPH_CURVES_H
#define TORVEX_MESH_MORPH_CURVES_H
// Vertex morph curves: the per-vertex samples of a frame-by-frame morph
// fitted as one curve per vertex and set (position, normal, each colour and
// UV set), kept in the tool_mesh's morph-curve table and written as vertex
// annotation sets of the mesh's vertex data.
//
// Messages go out with ExporterLogOrigin.
#include "torvex_types.h"

struct bspline_solver;
struct compress_curve_parameters;
struct mesh_builder;
struct morph_sample_arrays;
struct phase_context;
struct settings_node;
struct tool_mesh;
struct torvex_curve2;
struct torvex_vertex_data;

// Setting ids of the morph curves.
enum : torvex_uint32 {
  PositionCurveTypeSettingId = 189,        // then tolerance 190, jump 191, crease 192
  NormalCurveTypeSettingId = 194,          // then 195, 196, 197
  ColorCurveTypeSettingId = 200,           // tolerance 199, jump 201, crease 202
  TextureCurveTypeSettingId = 204,         // then 205, 206, 207
  QuantizedMorphCurvesSettingId = 230,     // "Use quantized curves"
  QuantizeOnMissSettingId = 231,           // "Quant. on missed tolerance"
  AggressiveMorphCurvesSettingId = 232,    // "Aggressive animation compression"
};

// What the fits of one kind of set use.
struct morph_curve_set_settings {
  torvex_int32 Degree;
  torvex_real32 Tolerance;
  torvex_real32 JumpTolerance;
  torvex_real32 CreaseTolerance;
};

// Position, normal, colour and texture-coordinate settings, and the choices
// that apply to every set.
struct morph_curve_settings {
  morph_curve_set_settings Sets[4];
  bool Quantized;           // try every format of a set's list, not only the first
  bool TradeSizeForError;
  bool Aggressive;          // fit flags 118 instead of 54
};

// The settings above as Settings (a mesh's node) gives them.
void ReadMorphCurveSettings(settings_node const *Settings, morph_curve_settings *Out);

// The name of set Set of a mesh with ColorSetCount colour sets:
// "VertexMorphCurvePosition", "VertexMorphCurveNormal", then per colour set
// "VertexMorphCurveDiffuseColor", "VertexMorphCurveSpecularColor",
// "VertexMorphCurveColor2", ..., then per UV set
// "VertexMorphCurveTextureCoordinates0", ... Writes at most BufferSize bytes
// with the NUL.
void FormatVertexMorphCurveSetName(torvex_int32 Set, torvex_int32 ColorSetCount, char *Buffer,
                                   torvex_int32 BufferSize);

// Fits, for every set and vertex of Samples, the vertex's FrameCount samples
// (FrameStep seconds apart) with CompressCurve and keeps the curves in
// Mesh's morph-curve table (names interned, curves copied into the arena).
// Each stored curve is measured at its vertex's samples as the animation
// phase measures its tracks (ReviewFittedCurve), whatever the fit reported
// of itself: a curve outside its set's tolerance is named with the error
// measured (WarnOfMissedCurveTolerance: track "<set name> vertex <index>"
// of MeshName, tolerance "Position curve", "Normal curve", "Color curve"
// or "Texture coordinate curve"), and a set with such a curve, or with an
// entry left empty or not finite, ends with "Warning: Some animated vert
// parameters didn't achieve the\r\nspecified tolerance.  (Mesh: %s)\r\n"
// (MeshName). When the solver cannot be allocated the table stays empty
// (the allocator logged); a fit that gives no curve leaves an empty entry.
// False when nothing was recorded.
// The fitter of the vertex curves, CompressCurve's contract
// (torvex_curve_compression.h). A test may put another in its place to act
// out a fit whose account of itself is wrong; what is stored is measured
// whatever the fit reports.
typedef torvex_curve2 *vertex_morph_curve_fitter(bspline_solver *Solver, torvex_int32 Flags,
                                                 compress_curve_parameters const *Parameters,
                                                 torvex_real32 const *Samples, torvex_int32 Dimension,
                                                 torvex_int32 SampleCount, torvex_real32 KnotScale,
                                                 bool *AchievedTolerance);
extern vertex_morph_curve_fitter *VertexMorphCurveFitter;

bool BuildVertexMorphCurves(phase_context *Context, tool_mesh *Mesh, morph_curve_settings const *Settings,
                            morph_sample_arrays const *Samples, torvex_real32 FrameStep, char const *MeshName);

// Gives VertexData one annotation set per set of Mesh's morph-curve table in
// which some vertex's curve is not trivial (trivial: identity or constant,
// CurveIsIdentity/CurveIsConstant, or empty), named as the set, its
// annotations torvex_curve2 records. Not Indexed: one per vertex, in vertex
// order. Indexed: VertexAnnotationIndices per vertex, -1 for a trivial
// curve; in the position set the vertices of one position vertex (a
// builder ring) share one annotation; otherwise each vertex with a
// non-trivial curve gets its own. Nothing without MorphCurves, without a
// table, or when the table's vertex count is not VertexData's. Records come
// from the arena; a failed push leaves the vertex data without sets.
void BuildVertexAnnotationSets(phase_context *Context, mesh_builder const *Builder, torvex_vertex_data *VertexData,
                               bool Indexed, tool_mesh const *Mesh, bool MorphCurves);

#endif
