#ifndef TORVEX_MESH_BONE_BINDINGS_H
#define TORVEX_MESH_BONE_BINDINGS_H
// The clean-up of a finished mesh's bone bindings: bindings that weight no
// vertex are dropped, and everything that names a binding by its index (the
// vertices' bone indices, the topology's triangle-bone lists) follows the
// ones kept.
//
// A vertex's bone slots are the first w elements of "BoneIndices" (w its
// array width, 1 when that is 0), each with the same element of
// "BoneWeights"; weights are read as reals and indices as u32, by name
// (ASCII case ignored). A layout without "BoneIndices" has no slots; one
// without "BoneWeights" reads every weight as 0.
//
// Messages go out with ExporterLogOrigin.
#include "torvex_types.h"

struct torvex_mesh;
struct torvex_tri_topology;
struct torvex_vertex_data;

// Sets Used[b] to 1 for every binding b (0..BindingCount-1) that a slot of
// some vertex of VertexData names with a weight other than 0 (a NaN weight
// counts). Indices outside the bindings mark nothing. A null Used or
// VertexData, or vertex data without a layout, logs the parameter check and
// changes nothing.
void MarkUsedBoneBindings(torvex_vertex_data const *VertexData, torvex_int32 BindingCount, torvex_uint8 *Used);

// Rewrites every slot of every vertex of VertexData through NewIndex
// (BindingCount entries: a binding's new index, -1 for one dropped): a slot
// whose weight is 0 takes the new index of slot 0's binding; an index
// outside the bindings, or naming a dropped one, is left unchanged. The
// index is stored in the member's own kind. Parameter checks as above.
void RemapVertexBoneIndices(torvex_vertex_data *VertexData, torvex_int32 BindingCount,
                            torvex_int32 const *NewIndex);

// Rewrites the topology's TriangleToBoneIndices through NewIndex, as the
// vertices' indices; entries outside the bindings or naming a dropped one
// (which a triangle whose vertices weight it cannot have) are left as they
// are. Null Topology does nothing.
void RemapTriangleBoneIndices(torvex_tri_topology *Topology, torvex_int32 BindingCount,
                              torvex_int32 const *NewIndex);

// For a mesh with at least two bindings: when some but not all bindings are
// used by its primary vertex data or the vertex data of any target, the used
// ones keep their order and close the gaps, the count becomes the used
// count, and the vertices of the primary and target vertex data and the
// primary topology's TriangleToBoneIndices are renumbered. When none or all
// are used nothing changes. Targets without vertex data are skipped.
void RemoveUnusedBoneBindings(torvex_mesh *Mesh);

#endif
