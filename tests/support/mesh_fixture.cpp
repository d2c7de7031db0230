/*
 * Feeds test meshes into the mesh builder and makes the shapes the tests use. BeginFixtureMesh
 * announces the counts and pushes every position. It then sends the triangles one at a time, with
 * their own polygon corners and polygon ends, or in quantised blocks with a per-triangle fallback
 * when BlockTriangles is set. Tangent frames are generated only after all triangles are in.
 * BuildFixtureMesh sizes and aligns the output blocks, ends the mesh in place and keeps the
 * builder in the result for the test to read.
 */
#include "mesh_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "torvex_data_model.h"
#include "torvex_tangent_frames.h"
#include "torvex_vertex_data.h"

namespace {
// Each member is a Real32 of Width components; the remaining fields stay zero or null.
#define FIXTURE_MEMBER(Name, Width) {Real32Member, Name, nullptr, Width, {0, 0, 0}, 0}
}  // namespace

// The EndMember entry marks where the member list stops.
torvex_data_type_definition const FixtureLayout[] = {
    FIXTURE_MEMBER("Position", 3), FIXTURE_MEMBER("Normal", 3),
    FIXTURE_MEMBER("Tangent", 3),  FIXTURE_MEMBER("Binormal", 3),
    FIXTURE_MEMBER("TangentBinormalCross", 3), FIXTURE_MEMBER("TextureCoordinates0", 2),
    {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}};

namespace {

// The corner's normal and texture coordinates in a record of the working
// corner layout, quantised to the layout when asked.
void WriteFixtureCorner(mesh_builder const *Builder, fixture_corner const &Corner, bool Quantize, void *Record,
                        void *Scratch) {
  // The 12 bytes are three Real32 normal components written at offset 0, which relies on the
  // working corner layout putting Normal first.
  std::memcpy(Record, Corner.Normal, 12);  // "Normal" comes first
  // The third texture coordinate is 0, so only u and v carry data.
  torvex_real32 const UVW[3] = {Corner.UV[0], Corner.UV[1], 0.0f};
  SetVertexTextureCoordinates(Builder->WorkingCornerLayout, Record, 0, UVW);
  // Scratch must hold Builder->VertexSize bytes; both callers allocate it at that size.
  if (Quantize) QuantizeCornerRecord(Builder, Record, Scratch);
}

void AddFixtureTriangleBlocks(fixture_mesh const &Mesh, torvex_int32 BlockTriangles, mesh_builder *Builder) {
  // Set because every corner below is quantised before its block is handed over, whatever
  // Options.CallerQuantizes says.
  Builder->CornersQuantized = 1;
  std::vector<char> Scratch((size_t)Builder->VertexSize);
  size_t const RecordSize = (size_t)Builder->CornerRecordSize;
  // With 12 triangles and blocks of 5, the blocks hold 5, 5 and 2 triangles.
  for (size_t First = 0; First < Mesh.Triangles.size(); First += (size_t)BlockTriangles) {
    size_t const Count = std::min(Mesh.Triangles.size() - First, (size_t)BlockTriangles);
    std::vector<char> Records(3 * Count * RecordSize, 0);
    // Positions gets 3 entries per triangle and Materials one, in the same order as the records.
    std::vector<torvex_int32> Positions, Materials;
    for (size_t Index = 0; Index < Count; ++Index) {
      fixture_triangle const &Triangle = Mesh.Triangles[First + Index];
      Materials.push_back(Triangle.Material);
      for (int k = 0; k < 3; ++k) {
        Positions.push_back(Triangle.Corners[k].Position);
        WriteFixtureCorner(Builder, Triangle.Corners[k], true, &Records[(3 * Index + (size_t)k) * RecordSize],
                           Scratch.data());
      }
    }
    // The block points into vectors local to this iteration, so its pointers last only until the
    // next block.
    mesh_triangle_block const Block = {(torvex_int32)Count, Records.data(), Positions.data(), Materials.data()};
    // A nonzero result means the block was taken; otherwise the same triangles are replayed one by
    // one below.
    if (AddTriangleBlock(Builder, &Block)) continue;
    for (size_t Index = 0; Index < Count; ++Index) {
      // Ending the polygon before each triangle makes every fallback triangle its own polygon with
      // corners 0, 1 and 2; the fixture's PolygonCorner and EndsPolygon are not used on this path.
      EndPolygon(Builder);
      Builder->CurrentMaterial = Materials[Index];
      for (int k = 0; k < 3; ++k) {
        Builder->CornerPositionVertex[k] = Positions[3 * Index + (size_t)k];
        Builder->CornerPolygonCorner[k] = k;
        std::memcpy(Builder->CornerRecord[k], &Records[(3 * Index + (size_t)k) * RecordSize], RecordSize);
      }
      AddTriangle(Builder);
    }
  }
  // Closes the polygon of the last triangle added one at a time.
  EndPolygon(Builder);
}

}  // namespace

mesh_builder *BeginFixtureMesh(fixture_mesh const &Mesh, fixture_options const &Options) {
  torvex_int32 const PositionCount = (torvex_int32)(Mesh.Positions.size() / 3);
  // A negative capacity announces exactly as many triangles as the mesh has; any other value is
  // passed through even if it differs from the count added.
  torvex_int32 const Triangles =
      Options.TriangleCapacity >= 0 ? Options.TriangleCapacity : (torvex_int32)Mesh.Triangles.size();
  mesh_builder *Builder = BeginMesh(PositionCount, Triangles, Mesh.MaterialCount, 0, Options.Layout);
  if (!Builder) return nullptr;
  Builder->DisableWelding = Options.DisableWelding ? 1 : 0;
  Builder->CornersQuantized = Options.CallerQuantizes ? 1 : 0;
  Builder->ThreadCount = Options.ThreadCount;
  std::vector<char> Scratch((size_t)Builder->VertexSize);
  // Positions are pushed in order, so a corner's Position index names its place in Mesh.Positions.
  for (torvex_int32 Position = 0; Position < PositionCount; ++Position) {
    std::memcpy(Builder->CurrentPosition, &Mesh.Positions[3 * (size_t)Position], 12);
    PushVertex(Builder);
  }
  if (Options.BlockTriangles > 0)
    AddFixtureTriangleBlocks(Mesh, Options.BlockTriangles, Builder);
  else
    for (fixture_triangle const &Triangle : Mesh.Triangles) {
      Builder->CurrentMaterial = Triangle.Material;
      for (int k = 0; k < 3; ++k) {
        fixture_corner const &Corner = Triangle.Corners[k];
        Builder->CornerPositionVertex[k] = Corner.Position;
        Builder->CornerPolygonCorner[k] = Corner.PolygonCorner;
        WriteFixtureCorner(Builder, Corner, Options.CallerQuantizes, Builder->CornerRecord[k], Scratch.data());
      }
      AddTriangle(Builder);
      // Only triangles flagged EndsPolygon close a polygon, so consecutive triangles until then
      // share one polygon.
      if (Triangle.EndsPolygon) EndPolygon(Builder);
    }
  // Runs once every triangle and polygon has been added.
  if (Options.Tangents) GenerateTangentSpace(Builder);
  return Builder;
}

void BuildFixtureMesh(fixture_mesh const &Mesh, fixture_options const &Options, built_mesh *Out) {
  mesh_builder *Builder = BeginFixtureMesh(Mesh, Options);
  // Stored before the null check, so the built_mesh destructor sees whatever BeginFixtureMesh
  // returned.
  Out->Builder = Builder;
  if (!Builder) return;
  torvex_int32 const VertexSize = GetResultingVertexDataSize(Builder);
  torvex_int32 const TopologySize = GetResultingTopologySize(Builder);
  // The sizes are in bytes and the blocks in 32-bit words. size / 4 + 2 words covers the bytes
  // lost by rounding down plus up to 4 bytes skipped for 8-byte alignment. For example, 103 bytes
  // gets 27 words, or 108 bytes, and at least 104 remain after alignment.
  Out->VertexBlock.assign((size_t)VertexSize / 4 + 2, 0);
  Out->TopologyBlock.assign((size_t)TopologySize / 4 + 2, 0);
  // 8-byte alignment for the pointers inside.
  void *VertexBlock = (void *)(((std::uintptr_t)Out->VertexBlock.data() + 7) & ~(std::uintptr_t)7);
  void *TopologyBlock = (void *)(((std::uintptr_t)Out->TopologyBlock.data() + 7) & ~(std::uintptr_t)7);
  EndMeshInPlace(Builder, VertexBlock, &Out->Data, TopologyBlock, &Out->Topology);
}

namespace {

fixture_corner Corner(torvex_int32 Position, torvex_real32 const *Normal, torvex_real32 U, torvex_real32 V,
                      torvex_int32 PolygonCorner) {
  fixture_corner Out = {Position, {Normal[0], Normal[1], Normal[2]}, {U, V}, PolygonCorner};
  return Out;
}

// A quad a, b, c, d (counter-clockwise from outside) as two triangles of one
// polygon, UVs the unit square.
void AddQuad(fixture_mesh *Mesh, torvex_int32 const *Quad, torvex_real32 const *const *Normals) {
  // Quad corners 0 to 3 get the UVs (0,0), (1,0), (1,1) and (0,1).
  torvex_real32 const U[4] = {0, 1, 1, 0}, V[4] = {0, 0, 1, 1};
  // Both halves share corners 0 and 2, splitting the quad along that diagonal.
  int const Halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int Half = 0; Half < 2; ++Half) {
    // Zero-initialised, so every quad triangle gets material 0.
    fixture_triangle Triangle = {};
    for (int k = 0; k < 3; ++k) {
      int const Q = Halves[Half][k];
      // The polygon corner is the quad index Q, so the shared corners carry the same index in both
      // triangles.
      Triangle.Corners[k] = Corner(Quad[Q], Normals[Q], U[Q], V[Q], Q);
    }
    // Only the second half ends the polygon, so both triangles form one polygon.
    Triangle.EndsPolygon = Half == 1;
    Mesh->Triangles.push_back(Triangle);
  }
}

}  // namespace

fixture_mesh MakeCube(bool Flat) {
  fixture_mesh Mesh;
  for (int Index = 0; Index < 8; ++Index) {
    // Bit 0 of Index picks x, bit 1 y and bit 2 z; control point 5 is (1, -1, 1).
    Mesh.Positions.push_back(Index & 1 ? 1.0f : -1.0f);
    Mesh.Positions.push_back(Index & 2 ? 1.0f : -1.0f);
    Mesh.Positions.push_back(Index & 4 ? 1.0f : -1.0f);
  }
  struct face { torvex_int32 Quad[4]; torvex_real32 Normal[3]; };
  // Each face lists the four control points on its side. The first face takes the points with z =
  // -1 and has the normal (0, 0, -1).
  face const Faces[6] = {{{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}}, {{0, 1, 5, 4}, {0, -1, 0}},
                         {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}}};
  torvex_real32 Smooth[8][3];
  // Every control point has length √3, so scaling by 1/√3 gives outward unit normals: (1,1,1)
  // becomes about (0.577, 0.577, 0.577).
  torvex_real32 const Root3 = 1.0f / std::sqrt(3.0f);
  for (int Index = 0; Index < 8; ++Index)
    for (int Axis = 0; Axis < 3; ++Axis) Smooth[Index][Axis] = Mesh.Positions[3 * Index + Axis] * Root3;
  for (face const &Face : Faces) {
    torvex_real32 const *Normals[4];
    for (int Q = 0; Q < 4; ++Q) Normals[Q] = Flat ? Face.Normal : Smooth[Face.Quad[Q]];
    size_t const First = Mesh.Triangles.size();
    AddQuad(&Mesh, Face.Quad, Normals);
    // For smooth cubes this overwrites the unit-square UVs that AddQuad wrote with zeros.
    if (!Flat)
      for (size_t Index = First; Index < Mesh.Triangles.size(); ++Index)
        for (fixture_corner &C : Mesh.Triangles[Index].Corners) C.UV[0] = C.UV[1] = 0.0f;
  }
  return Mesh;
}

fixture_mesh MakeSphere(torvex_int32 Segments, torvex_int32 Rings, bool MirrorColumns) {
  fixture_mesh Mesh;
  double const Pi = 3.14159265358979323846;
  auto Point = [&](double Theta, double Phi) {
    Mesh.Positions.push_back((torvex_real32)(std::sin(Theta) * std::cos(Phi)));
    Mesh.Positions.push_back((torvex_real32)(std::sin(Theta) * std::sin(Phi)));
    Mesh.Positions.push_back((torvex_real32)std::cos(Theta));
  };
  Point(0, 0);
  for (torvex_int32 i = 1; i < Rings; ++i)
    for (torvex_int32 j = 0; j < Segments; ++j) Point(Pi * i / Rings, 2 * Pi * j / Segments);
  Point(Pi, 0);
  // Index of the south pole. With Segments 8 and Rings 4 it is 25, for 26 points in all.
  torvex_int32 const South = 1 + (Rings - 1) * Segments;
  auto Index = [&](torvex_int32 i, torvex_int32 j) {
    // j wraps modulo Segments, so column Segments reuses the positions of column 0.
    return i == 0 ? 0 : (i == Rings ? South : 1 + (i - 1) * Segments + j % Segments);
  };
  auto U = [&](torvex_int32 Boundary) {
    // Boundary Segments gets u = 1 while boundary 0 gets u = 0 at the same positions, which forms
    // the seam. When mirrored, the boundaries alternate 0, 1, 0, 1.
    return MirrorColumns ? (torvex_real32)(Boundary % 2) : (torvex_real32)Boundary / (torvex_real32)Segments;
  };
  auto MakeCorner = [&](torvex_int32 i, torvex_int32 j, torvex_real32 u) {
    torvex_int32 const P = Index(i, j);
    fixture_corner C = {P, {Mesh.Positions[3 * P], Mesh.Positions[3 * P + 1], Mesh.Positions[3 * P + 2]},
                        {u, (torvex_real32)i / (torvex_real32)Rings}, -1};
    return C;
  };
  auto Add = [&](fixture_corner A, fixture_corner B, fixture_corner C) {
    fixture_triangle T = {{A, B, C}, 0, false};
    Mesh.Triangles.push_back(T);
  };
  for (torvex_int32 j = 0; j < Segments; ++j) {
    // The pole corner takes the middle of its column's u range, for example (2 + 0.5) / 8 for
    // column 2 of 8; mirrored columns all use 0.5.
    torvex_real32 const PoleU = MirrorColumns ? 0.5f : ((torvex_real32)j + 0.5f) / (torvex_real32)Segments;
    Add(MakeCorner(0, j, PoleU), MakeCorner(1, j, U(j)), MakeCorner(1, j + 1, U(j + 1)));
    // Each column gives one north triangle, two per inner band and one south triangle, which is 2
    // × (Rings - 1) in all.
    for (torvex_int32 i = 1; i + 1 < Rings; ++i) {
      fixture_corner const A = MakeCorner(i, j, U(j)), B = MakeCorner(i + 1, j, U(j));
      fixture_corner const C = MakeCorner(i + 1, j + 1, U(j + 1)), D = MakeCorner(i, j + 1, U(j + 1));
      Add(A, B, C);
      Add(A, C, D);
    }
    Add(MakeCorner(Rings - 1, j, U(j)), MakeCorner(Rings, j, PoleU), MakeCorner(Rings - 1, j + 1, U(j + 1)));
  }
  return Mesh;
}

bool SidesAreMutual(torvex_tri_topology const *Topology) {
  for (torvex_int32 Entry = 0; Entry < Topology->SideToNeighborCount; ++Entry) {
    // Entries come three per triangle, while side codes are triangle × 4 + side. Entry 7 (triangle
    // 2, side 1) is side 9.
    torvex_int32 const Side = (Entry / 3) * 4 + Entry % 3;
    torvex_int32 const Neighbour = Topology->SideToNeighborMap[Entry].Int32;
    // A side naming itself fails, as does a code whose low bits are 3, which includes -1.
    if (Neighbour == Side || (Neighbour & 3) == 3) return false;
    // The neighbour code is turned back into its entry: code 22 (triangle 5, side 2) reads entry
    // 17.
    torvex_int32 const Back = Topology->SideToNeighborMap[(Neighbour >> 2) * 3 + (Neighbour & 3)].Int32;
    if (Back != Side) return false;
  }
  return true;
}
