#ifndef FBX_TORVEX_MESH_DATA_H
#define FBX_TORVEX_MESH_DATA_H
// What the mesh phase reads of one FBX mesh: the triangulated mesh, each
// control point in scene space with skinning applied (and the matching
// transform of its normal, tangent and binormal), each polygon's material,
// the UVs and colours of the corners, the node's materials and one
// blend-shape channel at full weight. Work is in double through the FBX
// layer's matrices and dual quaternions; values handed out are floats.
#include <vector>

#include "fbxsdk.h"
#include "fbx_torvex_tool_context.h"
#include "torvex_types.h"

struct tool_mesh;

struct mesh_data {
  FbxMesh *Mesh;                       // the node's mesh (after triangulation)
  FbxNode *Node;                       // the node carrying it
  torvex_int64 EvaluationTime;         // the context's when the record was made
  FbxAMatrix Global;                   // the node's global transform at EvaluationTime
  FbxAMatrix Geometric;                // the node's geometric transform (source pivot)
  fbx_fill_later_array<torvex_int32> PolygonMaterials;  // per polygon; -1: none found
  FbxSkin *Skin;                       // skin 0 of the mesh, or null
  torvex_int32 LinkMode;               // of cluster 0 of skin 0 (0 normalize, 1 additive, 2 total one)
  fbx_fill_later_array<FbxAMatrix> LinearDeformations;  // per control point; empty without skin
  fbx_fill_later_array<double> LinearWeights;
  std::vector<FbxDualQuaternion> DualQuaternionDeformations;  // per control point for dual-quaternion and blend skins
  std::vector<double> DualQuaternionWeights;
  std::vector<FbxVector4> MorphPositions;      // filled by ComputeShapeDeformation only
};

// The mesh phase's walk over a prepared mesh.
struct polygon_cursor {
  mesh_data *Data;
  torvex_int32 Polygon;
};

// Triangulates Mesh's node's mesh in the scene when it is not all triangles
// (re-pointing the blend-shape records and the context's blend-shape map at
// the new geometry's deformers) and returns its record: skinning at time 0
// with the scene's pose 0, polygon materials (an index at or past the
// node's material count reads as 0, with one warning per mesh). Null when
// the node has no mesh, or triangulation fails ("Failed to triangulate mesh
// %s"). Free with FreeMeshData.
mesh_data *PrepareMeshData(tool_context *Context, tool_mesh *Mesh);
// The mesh as it stands at the context's evaluation time (a frame
// snapshot): as PrepareMeshData, but skinned at that time with the bones
// where their animation puts them (no pose), so the snapshot follows them.
mesh_data *PrepareMeshSnapshot(tool_context *Context, tool_mesh *Mesh);
// Releases the record; null is accepted.
void FreeMeshData(mesh_data *Data);

// Whether Mesh's geometry has a blend-shape deformer and the first one has
// at least one channel. More than one deformer logs "Warning:
// More than one blend shape deformer on mesh %s! Only extracting data for
// the first one.".
bool MeshHasBlendShapes(tool_context *Context, tool_mesh *Mesh);
// A record as PrepareMeshData makes (no triangulation) whose MorphPositions
// hold channel Channel of each blend-shape deformer evaluated at 100 (a later
// deformer overwrites an earlier one): with one target, or the first target
// at or above 100, base + (s0 - base) * 100 / f0; else the pair with
// f[i] < 100 <= f[i+1] interpolated; all below 100: the last two targets
// extrapolated. Full weights not positive and increasing warn and give the
// last target. Null as PrepareMeshData.
mesh_data *ComputeShapeDeformation(tool_context *Context, tool_mesh *Mesh, torvex_int32 Channel);

// Control point Index deformed by the skin (rigid or linear: the weighted
// matrices; dual quaternion; blend: Q * b + L * (1 - b) with b the skin's
// blend weight of the point), then by the node's global transform at the
// record's time; without a skin the node's geometric transform comes first.
// An index outside the control points gives (0, 0, 0).
void GetMeshVertexPosition(mesh_data const *Data, torvex_int32 Index, torvex_real32 Out[3]);
// Morph position Index (of ComputeShapeDeformation) moved exactly as
// GetMeshVertexPosition moves control point Index; (0, 0, 0) for an index
// outside the control points or the morph positions.
void GetMeshMorphVertexPosition(mesh_data const *Data, torvex_int32 Index, torvex_real32 Out[3]);
// Normal In of a corner on control point Index, mapped by the inverse
// transpose of the linear part of the transform GetMeshVertexPosition
// applies to that point, renormalised (a zero result stays zero). Returns
// how many of In's values are not finite numbers: Out is then zero or
// meaningless, and the caller refuses it as it refuses such a position.
torvex_int32 TransformMeshVertexNormal(mesh_data const *Data, torvex_int32 Index, double const In[3],
                                       torvex_real32 Out[3]);
// A tangent or binormal In mapped by that linear part itself, renormalised;
// returns how many of In's values are not finite numbers, as above.
torvex_int32 TransformMeshVertexTangent(mesh_data const *Data, torvex_int32 Index, double const In[3],
                                        torvex_real32 Out[3]);

// The cursor exists, has a record and its polygon is below the polygon count.
bool PolygonCursorValid(polygon_cursor const *Cursor);
// 0 when the record holds no polygon materials; otherwise the polygon's
// entry with -1 read as 0.
torvex_int32 GetPolygonMaterialIndex(polygon_cursor const *Cursor);
// The value of a polygon corner in a layer element, in whatever mapping
// (by control point, polygon vertex, polygon or all same) and reference mode
// the element has, as the FBX layer resolves it; false (Out untouched) when
// the element is null or has no value for the corner.
template <class Element, class Value>
bool GetCornerElementValue(FbxMesh const *Mesh, Element const *Source, torvex_int32 Polygon, torvex_int32 Corner,
                           Value &Out) {
  if (!Mesh || !Source) return false;
  int const Entry = Mesh->EntryOfCorner(Source->GetMappingMode(), Polygon, Corner);
  return Entry >= 0 && Source->GetEntryValue(Entry, Out);
}

// The UV of the cursor polygon's corner (0..2) from the diffuse UV set of
// index Set (each set by its own index, whatever its name), V flipped
// (1 - v). (0, 1) when the set, or its value for the corner, is missing.
void GetTriangleCornerUV(polygon_cursor const *Cursor, torvex_int32 Corner, torvex_int32 Set,
                         torvex_real32 Out[2]);
// (u, 1 - v, 0, 0) of a corner from UV element Set (any type), read as
// GetTriangleCornerUV reads it; (0, 1, 0, 0) for a missing set or value.
void GetPolygonVertexUV(mesh_data const *Data, torvex_int32 Polygon, torvex_int32 Corner, torvex_int32 Set,
                        torvex_real32 Out[4]);
// RGBA of a corner from colour element Set, in any mapping and reference
// mode; white for a missing set or value.
void GetPolygonVertexColor(FbxMesh const *Mesh, torvex_int32 Polygon, torvex_int32 Corner, torvex_int32 Set,
                           torvex_real32 Out[4]);
// The node's materials, one entry per node material, when its mesh has a
// material layer element; empty otherwise.
std::vector<FbxSurfaceMaterial *> GetMeshMaterials(tool_mesh const *Mesh);

#endif
