#ifndef TORVEX_MESH_FIXTURE_H
#define TORVEX_MESH_FIXTURE_H
// Meshes described in a test and run through the mesh builder: positions,
// then triangles whose corners carry a normal, texture coordinates and a
// polygon-corner index.
#include <cstdint>
#include <vector>

#include "torvex_data_type.h"
#include "torvex_mesh_builder.h"

struct torvex_vertex_data;
struct torvex_tri_topology;

struct fixture_corner {
  torvex_int32 Position;
  torvex_real32 Normal[3];
  torvex_real32 UV[2];
  torvex_int32 PolygonCorner;
};

struct fixture_triangle {
  fixture_corner Corners[3];
  torvex_int32 Material;
  bool EndsPolygon;
};

struct fixture_mesh {
  std::vector<torvex_real32> Positions;  // 3 per position vertex
  std::vector<fixture_triangle> Triangles;
  torvex_int32 MaterialCount = 1;
};

// Position, Normal, Tangent, Binormal, TangentBinormalCross (Real32 x 3
// each) and TextureCoordinates0 (Real32 x 2).
extern torvex_data_type_definition const FixtureLayout[];
struct fixture_vertex {
  torvex_real32 Position[3], Normal[3], Tangent[3], Binormal[3], TangentBinormalCross[3], UV[2];
};

struct built_mesh {
  mesh_builder *Builder = nullptr;
  std::vector<std::uint32_t> VertexBlock, TopologyBlock;
  torvex_vertex_data *Data = nullptr;
  torvex_tri_topology *Topology = nullptr;
  built_mesh() = default;
  built_mesh(built_mesh const &) = delete;
  built_mesh &operator=(built_mesh const &) = delete;
  ~built_mesh() { FreeMeshBuilder(Builder); }
};

struct fixture_options {
  torvex_data_type_definition const *Layout = FixtureLayout;
  bool DisableWelding = false;
  bool Tangents = false;
  torvex_int32 TriangleCapacity = -1;  // announced triangles; -1: as many as given
  bool CallerQuantizes = false;        // corners stored with QuantizeCornerRecord, CornersQuantized set
  // Above 0: the triangles go to AddTriangleBlock in blocks of this many
  // (corners quantised by the caller, each triangle its own polygon with
  // polygon corners 0, 1, 2); a block it refuses goes one triangle at a
  // time, as the mesh phase does.
  torvex_int32 BlockTriangles = 0;
  torvex_int32 ThreadCount = 1;
};

// Builds Mesh up to EndMeshInPlace (positions, triangles, polygons and the
// tangent frames when asked); null when BeginMesh refuses it.
mesh_builder *BeginFixtureMesh(fixture_mesh const &Mesh, fixture_options const &Options);
// Builds Mesh and writes its blocks; Out.Builder stays for the test to read.
void BuildFixtureMesh(fixture_mesh const &Mesh, fixture_options const &Options, built_mesh *Out);

// Unit cube of 8 control points and 6 quads (12 triangles). Flat: each
// face's normal and the unit square as UVs; smooth: normals along the
// positions and no UVs.
fixture_mesh MakeCube(bool Flat);
// UV sphere of Segments x Rings: 2 poles and (Rings - 1) x Segments ring
// points; normals equal positions; u = j / Segments with a seam, the pole
// corner of each pole triangle its own u; v = i / Rings. MirrorColumns
// mirrors u in every other column, so every vertex's triangles disagree in
// handedness.
fixture_mesh MakeSphere(torvex_int32 Segments, torvex_int32 Rings, bool MirrorColumns);

// Checks that every side's neighbour entry names a side whose entry names
// it back.
bool SidesAreMutual(torvex_tri_topology const *Topology);

#endif
