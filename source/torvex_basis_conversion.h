#ifndef TORVEX_BASIS_CONVERSION_H
#define TORVEX_BASIS_CONVERSION_H
// Coordinate-basis conversion of a finished data tree. A file is built in the
// art tool's axes and units; just before it is written, the whole tree is
// moved into the basis the settings ask for.
//
// The change of basis is always given as four inputs:
// - Offset: 3 floats added to positions after the linear map;
// - L: a 3x3 matrix (row-major, applied to column vectors): v maps to L v;
// - LInverse: the inverse of L;
// - Tolerance: under it, curve transforms treat L as an axis permutation
//   (the scene parser passes 0.001 x the length of L's first row).
#include "torvex_types.h"

struct torvex_file_info;
struct torvex_mesh;
struct torvex_tri_topology;
struct torvex_vertex_data;

// Converts Root's skeletons, meshes, models and the track groups of its
// animations in place. Every bone's Transform (the roots' and the
// children's alike, so each receives Offset) and its InverseWorldTransform
// change basis; every model's InitialPlacement too. Changed transforms get
// their flags recomputed. Null entries of the root's lists are skipped; the
// root's own TrackGroups list is not walked (track groups are reached
// through their animations).
void TransformFile(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                   torvex_real32 const *LInverse, torvex_real32 Tolerance);

// Converts one mesh in place: the primary vertices (positions by L and
// Offset, directions by the inverse transpose of L, renormalised) and their
// morph curves (TransformVertexMorphCurves); every morph target's vertices
// (deltas are not translated and keep their length under a uniform scale,
// full targets are renormalised); the winding of the primary topology when
// det(L) < 0; and every bone binding's box, which becomes the bounds of its
// transformed corners. Offset may be null (no offset).
void TransformMesh(torvex_mesh *Mesh, torvex_real32 const *Offset, torvex_real32 const *L,
                   torvex_real32 const *LInverse, torvex_real32 Tolerance);

// Converts the morph curves of VertexData in place: every vertex annotation
// set whose name is exactly one of these holds one curve per annotation,
// each of which (identity and empty curves skipped) changes basis as a
// dimension-3 curve with Tolerance:
//   "VertexMorphCurvePosition": by L, plus Offset (may be null);
//   "VertexMorphCurveNormal", "VertexMorphCurveTangentBinormalCross": by the
//     inverse transpose of L with each row normalised, no offset;
//   "VertexMorphCurveTangent", "VertexMorphCurveBinormal": by L with each row
//     normalised, no offset.
// A row not longer than 1e-5 becomes zero. Sets of other names, and sets
// whose annotations are not curves, are left alone. Curves of another
// dimension are left as they are, with the curve transform's message.
void TransformVertexMorphCurves(torvex_vertex_data *VertexData, torvex_real32 const *Offset,
                                torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance);

// Reverses every triangle of Topology in place: its first and third index
// swap (in Indices and in Indices16), and its side-map entries follow, so
// sides 0 and 1 of every triangle exchange (entries and the side numbers they
// hold) while side 2 stays. Arrays of fewer than three entries are left
// alone; groups, vertex maps and polygons keep their order.
void InvertTriTopologyWinding(torvex_tri_topology *Topology);

#endif
