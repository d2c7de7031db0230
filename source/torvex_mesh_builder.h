#ifndef TORVEX_MESH_BUILDER_H
#define TORVEX_MESH_BUILDER_H
// The mesh builder turns position vertices and triangle corners into welded
// vertices of one vertex layout, triangles grouped by material, polygons, and
// the adjacency of the output topology.
//
//   mesh_builder *Builder = BeginMesh(V, T, Materials, Bones, Layout);
//   for each of the V position vertices:
//     Copy3(Builder->CurrentPosition, P);  Builder->BoneWeightAccumulator[b] += w;
//     PushVertex(Builder);
//   for each polygon, for each of its triangles:
//     Builder->CurrentMaterial = m;
//     for k in 0..2: Builder->CornerPositionVertex[k] = p;
//                    Builder->CornerPolygonCorner[k] = corner within the polygon;
//                    write Normal, Tangent, Binormal, TangentBinormalCross and
//                    the channels into Builder->CornerRecord[k] (a record of
//                    Builder->WorkingCornerLayout, e.g. with
//                    SetVertexTextureCoordinates);
//     AddTriangle(Builder);
//   EndPolygon(Builder);
//   GenerateTangentSpace(Builder);            // when tangents are wanted
//   VertexBlock = allocate GetResultingVertexDataSize(Builder) bytes, 4-aligned;
//   TopologyBlock = allocate GetResultingTopologySize(Builder) bytes;
//   EndMeshInPlace(Builder, VertexBlock, &VertexData, TopologyBlock, &Topology);
//   ... read the builder (below) ...
//   FreeMeshBuilder(Builder);
//
// Corners of one position vertex share an output vertex when their normal,
// tangent frame and every channel agree within the tolerances (after being
// stored in the layout's own precision; a direction the layout packs
// 10:10:10 is compared as the float it was given, and the vertex stores the
// packed value of the corner that made it). Position vertices keep indices
// 0..V-1 in push order; vertices made by welding and tangent splits follow in
// the order they were made. Spatial members (IsSpatialVertexMember) are kept
// per position vertex, all others per corner.
//
// After EndMeshInPlace the builder stays readable until FreeMeshBuilder:
// GetMeshBuilderVertexCount, GetMeshBuilderVertex, GetTriangleOutputIndex,
// GetVertexTriangle, GetNextInRing, GetVertexOriginCorner and
// GetVertexCopiedFrom tell the mesh phase where every output vertex came from
// (a morph target finds its source corners through them).
//
// Messages go out with VertexDataLogOrigin unless a function says otherwise.
#include "torvex_stack_allocator.h"
#include "torvex_types.h"
#include "torvex_vertex_data.h"

struct torvex_vertex_data;
struct torvex_tri_topology;

enum : torvex_int32 {
  MeshBuilderMaxBoneSlots = 256,     // bones a vertex layout may hold
  MeshBuilderMaxChannels = 256,      // ChannelTolerances
  MeshBuilderMaxPolygonCorners = 128,
  MeshBuilderMinEdgeBucketBits = 4,  // the side hash has at least 2^4 buckets
};

// One record of the side hash: the sides of the output triangles keyed by
// their two position-vertex ends. The records of one pair of ends form a
// cycle in the order they were added (the newest leads back to the oldest),
// so the side a record leads to is its neighbour; a bucket chains the
// newest record of each of its pairs.
struct mesh_builder_edge {
  torvex_uint32 Min;          // smaller position-vertex index of the ends
  torvex_uint32 Max;          // larger one
  torvex_uint32 Side;         // output triangle x 4 + side (0, 1, 2)
  torvex_int32 NextInBucket;  // the newest record of the bucket's next pair; -1 at the end and in older records
  torvex_int32 NextSameEdge;  // the next record of the pair's cycle (itself when alone)
};

// T, V below are the triangle and vertex counts given to BeginMesh. Fields
// are read and written directly where the comments say so; the rest belongs
// to the builder.
struct mesh_builder {
  // Settings, written by the caller between BeginMesh and the first
  // AddTriangle (tolerances are Euclidean distances; 0.001 each initially).
  torvex_real32 NormalTolerance;
  torvex_real32 TangentTolerance;
  torvex_real32 BinormalTolerance;
  torvex_real32 TangentBinormalCrossTolerance;
  torvex_real32 TangentMergingCosine;  // 0.25: cosine under which tangent frames split
  torvex_real32 ChannelTolerances[MeshBuilderMaxChannels];  // per channel, in channel order
  torvex_uint32 DisableWelding;        // non-zero: every corner after a vertex's first makes a new one
  torvex_uint32 CornersQuantized;      // non-zero: the caller stores every corner record already in the
                                       // layout's precision (QuantizeCornerRecord); AddTriangle does not again
  torvex_int32 ThreadCount;            // threads the builder may run side by side on large meshes (the
                                       // calling one among them); 0 or 1: the calling thread alone. The
                                       // result is the same for any count.
  torvex_uint8 const *Stop;            // null from BeginMesh; when set, another thread making *Stop non-zero
                                       // makes EndMeshInPlace give up between its steps and ranges

  // Layout.
  torvex_data_type_definition const *VertexType;  // the caller's, not copied
  torvex_int32 VertexSize;
  torvex_int32 VertexMemberCount;
  torvex_int32 ChannelCount;     // members that are not spatial
  torvex_int32 PositionCount;    // V
  torvex_int32 BoneCount;        // entries of BoneWeightAccumulator
  torvex_int32 VertexBoneCount;  // GetVertexBoneCount of the layout
  torvex_int32 MaterialCount;
  // "Normal", "Tangent", "Binormal", "TangentBinormalCross" (Real32 x 3), then
  // one Real32 x 4 member per channel under the channel's name.
  torvex_data_type_definition *WorkingCornerLayout;
  torvex_int32 CornerRecordSize;
  char const **ComponentNames;   // one per layout member (the caller's texts), or null

  // Vertex input: written by the caller, cleared by PushVertex.
  torvex_real32 CurrentPosition[3];
  torvex_real32 *BoneWeightAccumulator;  // BoneCount weights, added by bone index
  torvex_real32 SortedWeights[MeshBuilderMaxBoneSlots];
  torvex_uint32 SortedBones[MeshBuilderMaxBoneSlots];

  // Triangle input: written by the caller, reset by AddTriangle.
  torvex_int32 CurrentMaterial;          // 0..MaterialCount-1
  torvex_int32 CornerPositionVertex[3];  // 0..V-1; -1 after a reset
  torvex_int32 CornerPolygonCorner[3];   // 0..127 are recorded; not reset per triangle
  void *CornerRecord[3];                 // records of WorkingCornerLayout, zero after a reset
  void *ScratchCorner;
  void *ScratchVertex;

  // Vertices, capacity (3T + V) x 4 each. Every stack's blocks hold what a
  // mesh of T triangles and V position vertices usually takes (8192 units
  // at most), so a small mesh holds small blocks.
  stack_allocator Vertices;          // VertexSize bytes each
  stack_allocator NextInRing;        // i32: next vertex of the same position vertex; -1: unused
  stack_allocator VertexTriangle;    // i32: triangle (AddTriangle order) using it; -1: unused
  stack_allocator VertexOrigin;      // i32: corner (3 x triangle + k) that made it; -1: unused
  stack_allocator VertexCopiedFrom;  // i32: for a tangent split, the vertex it copies; else -1
  torvex_int32 *RingLast;            // per position vertex: the last vertex of its ring
  torvex_int32 VertexCapacity;

  // Triangles.
  torvex_int32 TriangleCount;
  torvex_int32 TriangleCapacity;     // 2T
  stack_allocator TriangleCorners;   // i32, 3 per triangle
  stack_allocator NextInMaterial;    // i32 per triangle: the older triangle of its material, or -1
  torvex_int32 *MaterialFirstTriangle;  // per material: its newest triangle, or -1
  torvex_int32 UsedMaterialCount;
  torvex_int32 *TriangleOutputIndex;    // 2T entries: output index per triangle, -1 until written

  // Polygons.
  torvex_int32 PolygonCorners[MeshBuilderMaxPolygonCorners];  // vertex per polygon corner, or -1
  torvex_int32 MaxPolygonCorner;     // highest corner used in the current polygon, or -1
  torvex_int32 PolygonCount;
  stack_allocator PolygonIndexStarts;  // i32, capacity 8T
  stack_allocator PolygonIndices;      // i32, capacity 8T

  // Side hash of EndMeshInPlace.
  torvex_int32 *EdgeBuckets;         // 2^EdgeBucketBits heads, -1: empty
  torvex_int32 EdgeBucketBits;       // buckets grow with T: about 1.5T of them, 16 at least
  stack_allocator Edges;             // mesh_builder_edge, capacity 6T

  // Tangent frames (torvex_tangent_frames.h), empty until built.
  stack_allocator TriangleFrames;    // capacity 2T
  stack_allocator VertexFrames;      // capacity (3T + V) x 4

  // Member pairings between the layout and the corner layout, and from the
  // position and the sorted bone weights to the layout (PushVertex).
  vertex_member_pair *CornerToVertex;     // VertexMemberCount pairs
  vertex_member_pair *VertexToCorner;     // ChannelCount + 4 pairs
  vertex_member_pair *PositionToVertex;   // VertexMemberCount pairs
  vertex_member_pair *WeightsToVertex;    // VertexMemberCount pairs
  torvex_int32 CornerMemberCount;
  torvex_data_type_definition const *BoneWeightsMember;  // the layout's "BoneWeights", or null
  torvex_int32 BoneWeightsOffset;

  // Directions the layout stores packed 10:10:10 (ConvertPackedNormal). A
  // code step is wider than a weld tolerance, so corners weld on their float
  // values, as with a float layout, and each vertex keeps beside its packed
  // bytes the float values it was made from.
  torvex_int32 PackedDirections[4];      // corner-layout directions: 0 Normal .. 3 TangentBinormalCross
  torvex_int32 PackedDirectionCount;
  stack_allocator PackedDirectionValues;  // per vertex, 3 real32 per packed direction; empty when none

  // AddTriangleBlock's work area, kept for the next block; freed with the
  // builder.
  void *BlockWeldArea;
  torvex_uint64 BlockWeldAreaSize;
};

// Triangles for AddTriangleBlock, each a polygon of its own with polygon
// corners 0, 1 and 2.
struct mesh_triangle_block {
  torvex_int32 Count;
  void const *Records;            // 3 x Count corner records (CornerRecordSize bytes each), in the layout's precision
  torvex_int32 const *Positions;  // 3 x Count position vertices
  torvex_int32 const *Materials;  // Count materials, or null: material 0 for all
};

// A builder for VertexCount position vertices and up to 2 x TriangleCount
// triangles of MaterialCount materials, with BoneCount bone weights per
// position vertex, writing vertices of VertexType (which must outlive the
// builder). Null, with the parameter-check message, when a count is
// negative, VertexType is null or has no bytes, a member's size is invalid,
// the layout has more than 256 bone slots or channels, or a capacity or size
// does not fit in 32 bits; null when an allocation fails (the allocator
// logs). Nothing stays allocated on failure.
mesh_builder *BeginMesh(torvex_int32 VertexCount, torvex_int32 TriangleCount, torvex_int32 MaterialCount,
                        torvex_int32 BoneCount, torvex_data_type_definition const *VertexType);

// Keeps the name pointers (not the texts, which must outlive the builder) of
// the layout's members, in order; EndMeshInPlace writes them as
// VertexComponentNames. A NameCount other than the layout's member count
// logs the parameter check and stores nothing.
void SetVertexComponentNames(mesh_builder *Builder, torvex_int32 NameCount, char const *const *Names);

// Appends the next position vertex from CurrentPosition and the accumulated
// weights: the strongest VertexBoneCount positive weights in decreasing
// order (equal weights by bone index), normalised to sum 1 and stored in the
// layout's kinds with an exact sum (EnsureExactOneNorm); a vertex without
// weights gets full weight on bone 0, and unused slots repeat the first
// bone. All other members are zero. Clears CurrentPosition and the
// accumulator. More than V vertices: an error, nothing appended.
void PushVertex(mesh_builder *Builder);

// Position vertices for PushVertexBlock.
struct mesh_position_block {
  torvex_int32 Count;
  torvex_real32 const *Positions;  // 3 x Count
  // Adds the weights of the block's vertex Vertex to Accumulator by bone
  // index (BoneCount entries, zero on entry), as a caller adds to
  // BoneWeightAccumulator before PushVertex; null: no weights. Called side
  // by side for different vertices.
  void (*AddWeights)(void *User, torvex_int32 Vertex, torvex_real32 *Accumulator);
  void *User;
};

// Appends the block's position vertices as PushVertex would one after
// another, side by side on up to ThreadCount threads, and returns true;
// CurrentPosition and BoneWeightAccumulator are not used. False, with
// nothing changed, when more than V vertices would be pushed or the work
// area cannot be had.
bool PushVertexBlock(mesh_builder *Builder, mesh_position_block const *Block);

// Stores corner record Record (of WorkingCornerLayout) in the layout's
// precision, members the layout lacks zero, directions the layout packs
// kept as given (they weld as floats): what AddTriangle does to each
// corner before it welds, unless CornersQuantized. Scratch holds VertexSize
// bytes. Only reads the builder, so it may run on several threads at once,
// each with its own record and scratch.
void QuantizeCornerRecord(mesh_builder const *Builder, void *Record, void *Scratch);

// Adds the triangle described by the triangle input and resets that input.
// Each corner finds or makes its vertex in its position vertex's ring (see
// the top). Refused with an error, nothing changed but the reset, when fewer
// than V position vertices were pushed, a CornerPositionVertex is outside
// 0..V-1, CurrentMaterial is outside 0..MaterialCount-1, 2T triangles were
// added already, or fewer than three vertex slots remain.
void AddTriangle(mesh_builder *Builder);

// Adds the block's triangles as AddTriangle would one after another, each
// after an EndPolygon and with CornerPolygonCorner 0, 1, 2 (its polygon
// stays open at the end, as after AddTriangle), and returns true. The
// corners of different position vertices are welded side by side on up to
// ThreadCount threads; the builder ends as it would one triangle at a time.
// False, with nothing changed, when the block cannot be taken whole: the
// records are not in the layout's precision (CornersQuantized is zero), a
// triangle would be refused, the block does not fit, or the work area
// cannot be had. Adding the triangles one by one then says why.
bool AddTriangleBlock(mesh_builder *Builder, mesh_triangle_block const *Block);

// Closes the current polygon: its vertices by polygon-corner index (-1 for
// a corner never given) become one polygon of PolygonIndices. Nothing
// happens when the polygon has no recorded corner. When the polygon stacks
// are full: an error, and the polygon is dropped.
void EndPolygon(mesh_builder *Builder);

// Bytes of the blocks EndMeshInPlace writes, each a multiple of 4: the
// vertex data (record, a copy of the layout, the vertices, the component
// names and their texts) and the topology (record, material groups,
// indices, the vertex maps, the side map and the polygon arrays). A size of
// 2^31 or more, or a null builder, logs the parameter check and gives 0.
torvex_int32 GetResultingVertexDataSize(mesh_builder const *Builder);
torvex_int32 GetResultingTopologySize(mesh_builder const *Builder);

// Writes the vertex data into VertexBlock and the topology into
// TopologyBlock (each at least its size above, 4-aligned) and returns them
// through VertexData and Topology, which stay null when a block is null or
// the builder is. The topology holds, per material in increasing order with
// at least one triangle, a group whose triangles come newest first; the
// side map names for every side the next side over the same pair of
// position vertices (a border side names itself); VertexToVertexMap is
// NextInRing and VertexToTriangleMap VertexTriangle. The builder is not
// freed and TriangleOutputIndex is filled. Once *Builder->Stop is non-zero
// (a Cancel press; the side map of a large mesh takes a good part of a
// second) it gives up at its next step or range, quietly: VertexData or
// Topology, or both, stay null, and the builder is only fit to be freed.
void EndMeshInPlace(mesh_builder *Builder, void *VertexBlock, torvex_vertex_data **VertexData,
                    void *TopologyBlock, torvex_tri_topology **Topology);

// Releases the builder and everything it holds; null is ignored.
void FreeMeshBuilder(mesh_builder *Builder);

// Reading the builder (valid indices only; others log the parameter check
// and give -1 or null).
torvex_int32 GetMeshBuilderVertexCount(mesh_builder const *Builder);
// The bytes of vertex Vertex (VertexSize of them).
void *GetMeshBuilderVertex(mesh_builder const *Builder, torvex_int32 Vertex);
// The output position of triangle Triangle (AddTriangle order); -1 before
// EndMeshInPlace.
torvex_int32 GetTriangleOutputIndex(mesh_builder const *Builder, torvex_int32 Triangle);
// The triangle (AddTriangle order) that first used the vertex (tangent
// splits may move it to another triangle that uses it); -1 for a position
// vertex no corner uses.
torvex_int32 GetVertexTriangle(mesh_builder const *Builder, torvex_int32 Vertex);
// The next vertex made from the same position vertex (a ring that returns to
// the start); -1 for a position vertex no corner uses.
torvex_int32 GetNextInRing(mesh_builder const *Builder, torvex_int32 Vertex);
// The corner (3 x triangle + k, AddTriangle order) whose values made the
// vertex: the first corner that used it, or for a tangent split the corner
// that moved to it; -1 for a position vertex no corner uses.
torvex_int32 GetVertexOriginCorner(mesh_builder const *Builder, torvex_int32 Vertex);
// For a vertex made by a tangent split, the vertex it was copied from;
// otherwise -1.
torvex_int32 GetVertexCopiedFrom(mesh_builder const *Builder, torvex_int32 Vertex);

// Appends a byte copy of vertex Source to the builder, linked into its ring
// directly after Source, used by Triangle and made by Corner. Returns its
// index, or -1 with an error when the vertex stacks are full. (The tangent
// frames split vertices with it.)
torvex_int32 SplitMeshBuilderVertex(mesh_builder *Builder, torvex_int32 Source, torvex_int32 Triangle,
                                    torvex_int32 Corner);

#endif
