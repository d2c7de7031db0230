#ifndef TORVEX_MESH_MORPH_TARGETS_H
#define TORVEX_MESH_MORPH_TARGETS_H
// The parts of a mesh's morph targets that need no scene: how many targets a
// mesh gets, when each frame snapshot is taken, the sizes of the morph
// arrays, the per-vertex sample arrays of vertex morph curves, targets
// stored as differences from the base mesh, and the dropping of members that
// no target changes. The mesh phase takes the snapshots and calls these.
//
// Messages go out with ExporterLogOrigin.
#include "torvex_types.h"

struct memory_arena;
struct mesh_builder;
struct torvex_data_type_definition;
struct torvex_mesh;
struct torvex_vertex_data;

// The options of "Morph Targets" (237).
enum : torvex_uint32 {
  NoMorphsOptionId = 239,           // "Don't Extract Morphs"
  BlendShapeMorphsOptionId = 240,   // "Look for morph modifier meshes"
  FrameMorphsOptionId = 241,        // "Extract mesh frame by frame"
};

// Morph arrays (target vertices, per-vertex bone data, sample arrays) must
// stay below this many bytes each, as the builders' results do.
enum : torvex_uint64 { MorphArrayByteLimit = 0x80000000ull };

// The targets mesh MeshName gets for MorphOption, from Count (channels of
// the blend-shape deformer for 240, snapshot frames for 241) and Limit (the
// phase's MaxMorphTargets):
// - 240 and 241: a Count above Limit warns "Morph target count of %i exceeds
//   limit of %i - count has been clamped." and becomes Limit.
// - 241: a Count below 2 warns "Morph target count of %i is clamped to 2."
//   and becomes 2; when Limit is below 2 there is no room for two frames and
//   the mesh gets no frame targets: 0, with a warning naming the mesh.
// - Any other option, and a negative Count for 240: 0.
torvex_int32 ClampMorphTargetCount(torvex_uint32 MorphOption, torvex_int64 Count, torvex_int32 Limit,
                                   char const *MeshName);

// The seconds between two frame snapshots: SpanSeconds / (MorphCount - 1)
// for option 241 with at least two targets; otherwise -1.
torvex_real32 ComputeMorphFrameStep(torvex_uint32 MorphOption, double SpanSeconds, torvex_int32 MorphCount);

// The evaluation time of snapshot Frame of FrameCount over the default span
// [SpanStart, SpanStop] (FBX ticks): SpanStart + Frame x the frame step,
// computed exactly in ticks (rounded to the nearest tick). SpanStart for a
// single frame.
torvex_int64 ComputeMorphSnapshotTime(torvex_int64 SpanStart, torvex_int64 SpanStop, torvex_int32 Frame,
                                      torvex_int32 FrameCount);

// Bytes of Count1 x Count2 items of ItemBytes each, computed in 64 bits.
// False (and *Bytes untouched) when a factor is negative or the product
// reaches MorphArrayByteLimit: the caller switches its feature off.
bool ComputeMorphArrayBytes(torvex_int64 Count1, torvex_int64 Count2, torvex_int64 ItemBytes, torvex_uint64 *Bytes);

// The samples of vertex morph curves: for each vertex its FrameCount samples
// one after another, each of 3 floats (positions, normals) or 4 (each colour
// and UV set, one set after another).
struct morph_sample_arrays {
  torvex_int32 VertexCount;
  torvex_int32 FrameCount;
  torvex_int32 ColorSetCount;
  torvex_int32 UVSetCount;
  torvex_real32 *Positions;
  torvex_real32 *Normals;
  torvex_real32 *Colors;  // null without colour sets
  torvex_real32 *UVs;     // null without UV sets
};

// Allocates the four arrays (zeroed). When a size reaches
// MorphArrayByteLimit it logs "Vertex morph curves of mesh %s need %I64d bytes
// for their samples, more than can be had; they are switched off." and
// allocates nothing; a failed allocation (the allocator logged) frees what
// was allocated. False in both cases, with Arrays all empty.
bool AllocateMorphSampleArrays(morph_sample_arrays *Arrays, torvex_int32 VertexCount, torvex_int32 FrameCount,
                               torvex_int32 ColorSetCount, torvex_int32 UVSetCount, char const *MeshName);
// Frees the arrays and empties the record; an empty record is accepted.
void FreeMorphSampleArrays(morph_sample_arrays *Arrays);
// The sample of Vertex at Frame in one array: Set is -2 for positions, -1
// for normals, 0..ColorSetCount-1 for colours, then the UV sets. Null for
// anything outside the arrays.
torvex_real32 *GetMorphSample(morph_sample_arrays const *Arrays, torvex_int32 Set, torvex_int32 Vertex,
                              torvex_int32 Frame);

// Turns the vertices of Morph (a target in the morph layout, its vertices
// made from the builder's vertices in order) into differences from the
// builder's vertices, for every member of the builder's layout that the
// morph layout also has (names compared ignoring ASCII case): Real32Member
// and Real16Member subtract per element (in real arithmetic), a difference
// below 1e-6 in magnitude becoming 0; a packed direction (UInt32Member of
// width 0 or 1 whose name contains "normal" or "tangent", ASCII case
// ignored) is unpacked on both sides, subtracted and packed again (clamped
// to [-1, 1]). Other kinds (8-bit colours) keep their absolute values.
// Vertices past the builder's count are left alone; null arguments do
// nothing.
void MakeMorphDeltas(mesh_builder const *Builder, torvex_vertex_data *Morph);

// For a mesh whose targets hold deltas: a layout keeping the first member
// ("Position") and every later member of the first target's layout that is
// not zero in every vertex of every target (the zero of a packed direction
// is the packing of (0, 0, 0); real zeros of either sign count). When a
// member was dropped, the layout is made in Arena and every target's
// vertices are converted into it over their old storage. Targets without
// vertex data are skipped. Returns whether anything was dropped; false with
// nothing changed when the layout cannot be allocated.
bool FilterZeroDeltaMembers(torvex_mesh *Mesh, memory_arena *Arena);

#endif
