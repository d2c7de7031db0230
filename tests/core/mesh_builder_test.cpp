/*
 * Builds meshes through the mesh builder and checks the result: vertex counts after welding
 * corners within a tolerance, triangle order and material groups, each side's neighbour, the rings
 * that link vertices of one position, and polygon indices. It also checks how normals, colours and
 * bone weights are stored in the vertex layout. Most tests go through BuildFixtureMesh with
 * fixture_options, and built_mesh keeps the builder alive so it can be queried afterwards. Others
 * call BeginMesh, PushVertex and AddTriangle directly, setting CornerPositionVertex and
 * CornerRecord before each AddTriangle. Many tests build one mesh two ways and require identical
 * bytes: float against packed normals, caller against builder quantisation, one by one against
 * blocks on threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "heap_failure.h"
#include "mesh_fixture.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_memory.h"
#include "torvex_mesh_builder.h"
#include "torvex_vertex_data.h"

namespace {

// Builds one layout member from a kind, a name and a width, with the other fields zeroed. Width 0
// appears below for the packed UInt32 normal and for single-value bone weights.
torvex_data_type_definition Member(member_type Kind, char const *Name, torvex_int32 Width) {
  return {Kind, Name, nullptr, Width, {0, 0, 0}, 0};
}
// Each layout array below ends with this EndMember entry.
torvex_data_type_definition const End = {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};

// Copies Count int32 elements into a vector, so whole topology arrays can be compared with
// EXPECT_EQ and printed on failure.
std::vector<torvex_int32> Ints(torvex_int32_element const *Elements, torvex_int32 Count) {
  std::vector<torvex_int32> Out;
  for (torvex_int32 Index = 0; Index < Count; ++Index) Out.push_back(Elements[Index].Int32);
  return Out;
}

// Every corner gets normal (0, 0, 1), zero UVs and PolygonCorner -1, which records no polygon
// corner. Corners on the same position therefore weld unless a test changes them.
fixture_triangle Triangle(torvex_int32 A, torvex_int32 B, torvex_int32 C, torvex_int32 Material = 0) {
  fixture_triangle T = {};
  torvex_int32 const Positions[3] = {A, B, C};
  for (int k = 0; k < 3; ++k) {
    T.Corners[k].Position = Positions[k];
    T.Corners[k].Normal[2] = 1.0f;
    T.Corners[k].PolygonCorner = -1;
  }
  T.Material = Material;
  return T;
}

// Point x is the index itself, so no two positions coincide. The mesh has no triangles until a
// test adds them.
fixture_mesh Points(int Count) {
  fixture_mesh Mesh;
  for (int Index = 0; Index < Count; ++Index) {
    Mesh.Positions.push_back((torvex_real32)Index);
    Mesh.Positions.push_back((torvex_real32)(Index * Index % 7));
    Mesh.Positions.push_back((torvex_real32)(Index % 3));
  }
  return Mesh;
}

// Every triangle its own polygon with polygon corners 0, 1, 2, as blocks
// of triangles are added.
fixture_mesh AsSeparatePolygons(fixture_mesh Mesh) {
  // This takes effect only in builds that record polygons, through PolygonCorner and EndsPolygon.
  for (fixture_triangle &Triangle : Mesh.Triangles) {
    for (int k = 0; k < 3; ++k) Triangle.Corners[k].PolygonCorner = k;
    Triangle.EndsPolygon = true;
  }
  return Mesh;
}

// Every builder held a side hash of 2^18 buckets (1 MiB, cleared) and
// stacks of 8192 units each, whatever its mesh: a scene of many small
// meshes took over a megabyte per mesh. Its tables now follow its mesh.
TEST(MeshBuilder, BuilderOfASmallMeshHoldsLittle) {
  for (bool Tangents : {false, true}) {
    SCOPED_TRACE(Tangents ? "with tangent frames" : "without tangent frames");
    // Allocations are tracked from this marker, so the bytes counted cover only this cube's build.
    void *Start = BeginAllocationCheck();
    torvex_uint64 Held = 0;
    {
      built_mesh Mesh;
      fixture_options Options;
      Options.Tangents = Tangents;
      BuildFixtureMesh(MakeCube(true), Options, &Mesh);
      ASSERT_TRUE(Mesh.Topology);
      EXPECT_EQ(Mesh.Data->Vertices.Count, 24);
      // Read inside the scope, while the builder, its tables and its output blocks are all still
      // alive.
      Held = GetTrackedBytesSince(Start);
    }
    // Leaving the scope destroys the built_mesh, which must free everything the build allocated.
    EXPECT_TRUE(EndAllocationCheck(Start));
    // The 32 KiB bound covers the builder's tables and the output blocks together, for a
    // 12-triangle cube.
    EXPECT_LT(Held, 32u * 1024u) << "bytes a built cube's builder holds";
  }
}

TEST(MeshBuilder, CubeWeldsFlatFacesIntoTwentyFourVertices) {
  struct {
    char const *What;
    bool Flat, DisableWelding;
    torvex_int32 Vertices;
  } const Cases[] = {{"flat", true, false, 24}, {"flat, welding off", true, true, 36}, {"smooth, no UVs", false, false, 8}};
  for (auto const &Case : Cases) {
    built_mesh Mesh;
    fixture_options Options;
    Options.DisableWelding = Case.DisableWelding;
    BuildFixtureMesh(MakeCube(Case.Flat), Options, &Mesh);
    ASSERT_TRUE(Mesh.Topology) << Case.What;
    EXPECT_EQ(Case.Vertices, Mesh.Data->Vertices.Count) << Case.What;
    EXPECT_EQ(36, Mesh.Topology->IndexCount) << Case.What;
    EXPECT_TRUE(SidesAreMutual(Mesh.Topology)) << Case.What;
    // Every ring holds each of its vertices once and one position vertex.
    for (torvex_int32 Start = 0; Start < Mesh.Data->Vertices.Count; ++Start) {
      int Steps = 0, Positions = 0;
      torvex_int32 Vertex = Start;
      do {
        // Position vertices are numbered 0 to 7, so each step counts one if it meets a position
        // vertex. The cap of 100 steps stops a ring that never closes.
        Positions += Vertex < 8;
        Vertex = Mesh.Topology->VertexToVertexMap[Vertex].Int32;
      } while (Vertex != Start && ++Steps < 100);
      EXPECT_EQ(1, Positions) << Case.What << " vertex " << Start;
      EXPECT_LT(Steps, 100);
    }
    // The cube's six faces come out as six polygons of four corners: 6 starts and 24 polygon
    // indices.
    EXPECT_EQ(6, Mesh.Topology->PolygonIndexStartCount);
    EXPECT_EQ(24, Mesh.Topology->PolygonIndexCount);
  }
}

TEST(MeshBuilder, SphereSplitsItsSeamAndPoles) {
  built_mesh Mesh;
  fixture_mesh const Sphere = MakeSphere(32, 16, false);
  // The sphere's position and triangle counts are checked first, so the count of 559 vertices
  // measures only splitting: 77 extra vertices on the seam and at the poles.
  ASSERT_EQ(482u * 3, Sphere.Positions.size());
  ASSERT_EQ(960u, Sphere.Triangles.size());
  BuildFixtureMesh(Sphere, fixture_options(), &Mesh);
  ASSERT_TRUE(Mesh.Topology);
  EXPECT_EQ(559, Mesh.Data->Vertices.Count);
  // The seam splits vertices but not sides: triangles on either side of it must still name each
  // other as neighbours.
  EXPECT_TRUE(SidesAreMutual(Mesh.Topology)) << "the seam's sides are still neighbours";
}

// A packed normal read back from a vertex used to pack one code lower than
// the corner it came from, so identical corners stopped welding and meshes
// grew by up to 2.2 times.
TEST(MeshBuilder, PackedNormalsWeldAsFloatNormalsDo) {
  // A UInt32 normal of width 0 is the packed 10-10-10 normal that PackNormal101010 produces below.
  torvex_data_type_definition const Packed[] = {Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                                                Member(Real32Member, "TextureCoordinates0", 2), End};
  for (torvex_int32 Segments : {32, 57}) {
    fixture_mesh const Sphere = MakeSphere(Segments, 19, false);
    built_mesh Floats, Dec3n;
    BuildFixtureMesh(Sphere, fixture_options(), &Floats);
    fixture_options Options;
    Options.Layout = Packed;
    BuildFixtureMesh(Sphere, Options, &Dec3n);
    ASSERT_TRUE(Floats.Data && Dec3n.Data);
    // Packing the stored normal must not change which corners weld, so both builds must give the
    // same count.
    EXPECT_EQ(Floats.Data->Vertices.Count, Dec3n.Data->Vertices.Count) << Segments << " segments";
  }
}

// Corner normals of a smooth sphere with a little noise, as a file's
// normals come: a code step of the packed layout (0.00196) is wider than the
// weld tolerance (0.001), so corners that packed on either side of a code
// boundary split where their float values weld (2,143 vertices with float
// normals, 2,300 and 2,539 packed, before packed normals welded as floats).
TEST(MeshBuilder, NoisyPackedNormalsWeldAsFloatNormalsDo) {
  torvex_data_type_definition const Packed[] = {Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                                                Member(Real32Member, "TextureCoordinates0", 2), End};
  for (torvex_real32 Noise : {3e-6f, 1e-4f}) {
    fixture_mesh Sphere = AsSeparatePolygons(MakeSphere(64, 32, false));
    // A fixed linear congruential generator gives the same noise on every run.
    torvex_uint32 Random = 12345;
    for (fixture_triangle &Triangle : Sphere.Triangles)
      for (fixture_corner &Corner : Triangle.Corners)
        for (torvex_real32 &Axis : Corner.Normal) {
          Random = Random * 1664525u + 1013904223u;
          // Random >> 8 keeps 24 bits; dividing by 2^23 and subtracting 1 maps them into [-1, 1),
          // which is then scaled by Noise.
          Axis += Noise * ((torvex_real32)(Random >> 8) / 8388608.0f - 1.0f);
        }
    struct {
      char const *Name;
      torvex_int32 BlockTriangles, Threads;
    } const Paths[] = {{"one triangle at a time", 0, 1}, {"blocks of 1000 on 4 threads", 1000, 4}};
    for (auto const &Path : Paths) {
      SCOPED_TRACE(testing::Message() << "noise " << Noise << ", " << Path.Name);
      fixture_options Options;
      Options.BlockTriangles = Path.BlockTriangles;
      Options.ThreadCount = Path.Threads;
      built_mesh Floats, Dec3n;
      BuildFixtureMesh(Sphere, Options, &Floats);
      Options.Layout = Packed;
      BuildFixtureMesh(Sphere, Options, &Dec3n);
      ASSERT_TRUE(Floats.Data && Dec3n.Data && Floats.Topology && Dec3n.Topology);
      EXPECT_EQ(Floats.Data->Vertices.Count, Dec3n.Data->Vertices.Count);
      // The indices must match too, not just the counts, so that the same corners weld to the same
      // vertices in both builds.
      EXPECT_EQ(Ints(Floats.Topology->Indices, Floats.Topology->IndexCount),
                Ints(Dec3n.Topology->Indices, Dec3n.Topology->IndexCount));
    }
  }
}

// Two corners of one position vertex whose normals differ in y only. They
// weld exactly when their float values are within the tolerance, wherever
// the code boundaries lie, and the vertex stores the code of the corner that
// made it.
TEST(MeshBuilder, PackedNormalsWeldOnTheirFloatValuesAcrossCodeBoundaries) {
  torvex_data_type_definition const Packed[] = {Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                                                End};
  // y = 0.84262 lies between codes 942 and 943: (942.5 / 1023) x 2 - 1.
  torvex_real32 const Boundary = 942.5f / 1023.0f * 2.0f - 1.0f;
  torvex_real32 const Middle = 942.0f / 1023.0f * 2.0f - 1.0f;  // code 942's own value
  struct {
    char const *Name;
    torvex_real32 First, Second;  // y of the first and the second triangle's corner 0
    torvex_int32 Vertices;
  } const Cases[] = {
      {"2.3e-5 above and below a boundary weld", Boundary + 2.3e-5f, Boundary - 2.3e-5f, 3},
      {"below and above a boundary weld", Boundary - 4e-4f, Boundary + 4e-4f, 3},
      {"one code, 0.0016 apart, split", Middle - 8e-4f, Middle + 8e-4f, 4},
      {"one code, 0.0009 apart, weld", Middle - 4.5e-4f, Middle + 4.5e-4f, 3},
  };
  // The first two cases straddle a code boundary: 4.6e-5 and 8e-4 apart, both within the 0.001
  // tolerance, so they weld though their codes differ. The last two share code 942: 0.0016 apart
  // splits, and 0.0009 apart welds.
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fixture_mesh Mesh = Points(3);
    Mesh.Triangles = {Triangle(0, 1, 2), Triangle(0, 1, 2)};
    for (int t = 0; t < 2; ++t) {
      fixture_corner &Corner = Mesh.Triangles[(size_t)t].Corners[0];
      Corner.Normal[0] = 0.0f;
      // Only corner 0 of each triangle is changed; corners 1 and 2 keep (0, 0, 1) and weld. Three
      // vertices therefore means corner 0 welded, and four means it split.
      Corner.Normal[1] = t == 0 ? Case.First : Case.Second;
      Corner.Normal[2] = 0.5f;
    }
    fixture_options Options;
    Options.Layout = Packed;
    built_mesh Built;
    BuildFixtureMesh(Mesh, Options, &Built);
    ASSERT_TRUE(Built.Data);
    EXPECT_EQ(Case.Vertices, Built.Data->Vertices.Count);
    // The stored codes are read only when the vertex count came out as expected.
    if (Case.Vertices != Built.Data->Vertices.Count) continue;
    torvex_real32 const *Made[] = {&Case.First, &Case.Second};
    // The first triangle's corner 0 made vertex 0. If it split, the second triangle's corner 0
    // made vertex 3, the first vertex after the three position vertices.
    torvex_int32 const Vertices[] = {0, 3};
    for (torvex_int32 Index = 0; Index < Case.Vertices - 2; ++Index) {
      torvex_real32 const Normal[3] = {0.0f, *Made[Index], 0.5f};
      torvex_uint32 Stored;
      // The normal follows the 12-byte float position. Bytes 12 to 15 therefore hold the packed
      // code, which must equal what the corner that made the vertex packs to.
      std::memcpy(&Stored, (char const *)GetMeshBuilderVertex(Built.Builder, Vertices[Index]) + 12, 4);
      EXPECT_EQ(PackNormal101010(Normal), Stored) << "vertex " << Vertices[Index];
    }
  }
}

// Corners the caller stores in the layout's precision beforehand (as the
// mesh phase does side by side) must weld into the very vertices and
// triangles that AddTriangle's own conversion gives, in every precision.
TEST(MeshBuilder, CornersQuantizedByTheCallerWeldAsAddTriangleQuantizes) {
  torvex_data_type_definition const Dec3n[] = {Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                                               Member(Real32Member, "TextureCoordinates0", 2), End};
  torvex_data_type_definition const Half[] = {Member(Real32Member, "Position", 3), Member(Real16Member, "Normal", 3),
                                              Member(Real16Member, "TextureCoordinates0", 2), End};
  torvex_data_type_definition const NoNormal[] = {Member(Real32Member, "Position", 3),
                                                  Member(NormalUInt16Member, "TextureCoordinates0", 2), End};
  torvex_data_type_definition const ByteUVs[] = {Member(Real32Member, "Position", 3),
                                                 Member(NormalUInt8Member, "TextureCoordinates0", 2), End};
  // Two triangles over the same points, u = 0.5 on every corner: eight
  // bits store it as 128 / 255 = 0.50196, farther from 0.5 than the
  // tolerance, so the second triangle welds only to corners compared as
  // stored.
  fixture_mesh Twins = Points(3);
  Twins.Triangles = {Triangle(0, 1, 2), Triangle(0, 1, 2)};
  for (fixture_triangle &Twin : Twins.Triangles)
    for (fixture_corner &Corner : Twin.Corners) Corner.UV[0] = 0.5f;
  // A sphere with tangent frames, whose corners split on more than position, run through four of
  // the five layouts.
  fixture_mesh const Sphere = MakeSphere(41, 23, true);
  struct {
    char const *Name;
    torvex_data_type_definition const *Layout;
    fixture_mesh const *Mesh;
    torvex_int32 Vertices;  // 0: as many as AddTriangle's own conversion makes
  } const Cases[] = {{"floats", FixtureLayout, &Sphere, 0},
                     {"DEC3N normals", Dec3n, &Sphere, 0},
                     {"half floats", Half, &Sphere, 0},
                     {"no normal, 16-bit UVs", NoNormal, &Sphere, 0},
                     {"8-bit UVs weld as stored", ByteUVs, &Twins, 3}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    built_mesh Own, Caller;
    fixture_options Options;
    Options.Layout = Case.Layout;
    BuildFixtureMesh(*Case.Mesh, Options, &Own);
    // With CallerQuantizes the fixture hands corners that are already stored in the layout's
    // precision. The builder must reach the very vertices it reaches from float corners.
    Options.CallerQuantizes = true;
    BuildFixtureMesh(*Case.Mesh, Options, &Caller);
    ASSERT_TRUE(Own.Data && Caller.Data && Own.Topology && Caller.Topology);
    // Only the twins case fixes a count. Both triangles' u = 0.5 store as 128, so as stored the
    // corners are equal and the second triangle welds to the first: 3 vertices.
    if (Case.Vertices) EXPECT_EQ(Case.Vertices, Own.Data->Vertices.Count);
    ASSERT_EQ(Own.Data->Vertices.Count, Caller.Data->Vertices.Count);
    size_t const Bytes = (size_t)Own.Data->Vertices.Count * (size_t)GetTotalObjectSize(Own.Data->Vertices.Type);
    // The vertex bytes are compared whole, so the stored values must match as well as the count.
    EXPECT_EQ(0, std::memcmp(Own.Data->Vertices.Items, Caller.Data->Vertices.Items, Bytes));
    EXPECT_EQ(Ints(Own.Topology->Indices, Own.Topology->IndexCount),
              Ints(Caller.Topology->Indices, Caller.Topology->IndexCount));
  }
}

// The side hash grows past its least size with the mesh; its sides must
// pair exactly as on a small mesh, with welding off so that every corner
// is reduced to its position vertex through a ring.
TEST(MeshBuilderOutput, SidesOfAMeshBeyondTheLeastBucketCountStayMutual) {
  // 400 segments by 251 rings give 200,000 triangles, enough for the side hash to grow beyond its
  // least bucket count.
  fixture_mesh const Sphere = MakeSphere(400, 251, false);
  ASSERT_EQ(200000u, Sphere.Triangles.size());
  for (bool DisableWelding : {false, true}) {
    built_mesh Mesh;
    fixture_options Options;
    Options.DisableWelding = DisableWelding;
    BuildFixtureMesh(Sphere, Options, &Mesh);
    ASSERT_TRUE(Mesh.Topology);
    // More than 18 bucket bits shows the hash really did grow past 2^18 buckets for this mesh.
    EXPECT_GT(Mesh.Builder->EdgeBucketBits, 18);
    EXPECT_TRUE(SidesAreMutual(Mesh.Topology)) << "welding off: " << DisableWelding;
  }
}

TEST(MeshBuilder, WeldsWithinTheToleranceOnly) {
  struct {
    torvex_real32 Difference;
    torvex_int32 Vertices;
  } const Cases[] = {{0.0009f, 3}, {0.0011f, 4}};
  for (auto const &Case : Cases) {
    fixture_mesh Mesh = Points(3);
    // The second triangle is the first one reversed. Its corner 0 is again position 0, so only
    // that corner's normal x differs from an existing vertex.
    Mesh.Triangles = {Triangle(0, 1, 2), Triangle(0, 2, 1)};
    Mesh.Triangles[1].Corners[0].Normal[0] = Case.Difference;
    built_mesh Built;
    BuildFixtureMesh(Mesh, fixture_options(), &Built);
    EXPECT_EQ(Case.Vertices, Built.Data->Vertices.Count) << Case.Difference;
  }
}

TEST(MeshBuilder, ColoursWeldAfterQuantisationToTheLayout) {
  torvex_data_type_definition const Layout[] = {Member(Real32Member, "Position", 3),
                                                Member(NormalUInt8Member, "DiffuseColor0", 4), End};
  // One position vertex, triangle capacity 2, one material, no bones.
  mesh_builder *Builder = BeginMesh(1, 2, 1, 0, Layout);
  ASSERT_TRUE(Builder);
  PushVertex(Builder);
  torvex_real32 const Colours[3][3] = {{0.5f, 0, 0}, {0.5015f, 0, 0}, {0.51f, 0, 0}};  // one step is 0.0039
  // Stored as bytes, 0.5 x 255 = 127.5 rounds to 128 and 0.5015 x 255 = 127.88 rounds to 128, so
  // they weld though 0.0015 apart as floats. 0.51 x 255 = 130.05 stores as 130 and makes a second
  // vertex.
  for (auto const &Colour : Colours) {
    for (int k = 0; k < 3; ++k) {
      // All three corners sit on position vertex 0, so only the colour decides welding.
      Builder->CornerPositionVertex[k] = 0;
      SetVertexDiffuseColor(Builder->WorkingCornerLayout, Builder->CornerRecord[k], 0, Colour);
    }
    AddTriangle(Builder);
  }
  EXPECT_EQ(2, GetMeshBuilderVertexCount(Builder));
  // Byte 12 is the first colour channel, right after the 12-byte position.
  EXPECT_EQ(128, ((torvex_uint8 const *)GetMeshBuilderVertex(Builder, 0))[12]);
  EXPECT_EQ(130, ((torvex_uint8 const *)GetMeshBuilderVertex(Builder, 1))[12]);
  FreeMeshBuilder(Builder);
}

TEST(MeshBuilder, PushVertexKeepsTheStrongestBonesWithAnExactSum) {
  torvex_data_type_definition const Layout[] = {Member(Real32Member, "Position", 3),
                                                Member(NormalUInt8Member, "BoneWeights", 4),
                                                Member(UInt8Member, "BoneIndices", 4), End};
  struct {
    char const *What;
    std::vector<torvex_real32> Weights;
    torvex_uint8 Expected[8];
  } const Cases[] = {
      {"five bones", {0.4f, 0.3f, 0.2f, 0.05f, 0.05f}, {107, 81, 54, 13, 0, 1, 2, 3}},
      {"no weights", {0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0, 0, 0}},
      {"one bone, others repeat it", {0, 0, 0.7f, 0, 0}, {255, 0, 0, 0, 2, 2, 2, 2}},
      {"order by weight then bone", {0.1f, 0.3f, 0.1f, 0.3f, -1.0f}, {96, 96, 32, 31, 1, 3, 0, 2}},
  };
  for (auto const &Case : Cases) {
    // One position vertex, no triangles, one material, five bone slots.
    mesh_builder *Builder = BeginMesh(1, 0, 1, 5, Layout);
    ASSERT_TRUE(Builder);
    // The weights go into the accumulator as a caller does before PushVertex.
    for (int Bone = 0; Bone < 5; ++Bone) Builder->BoneWeightAccumulator[Bone] += Case.Weights[(size_t)Bone];
    Builder->CurrentPosition[1] = 2.0f;
    PushVertex(Builder);
    torvex_uint8 const *Vertex = (torvex_uint8 const *)GetMeshBuilderVertex(Builder, 0);
    // Bytes 12 to 15 hold the four weights and bytes 16 to 19 the four bone indices. For the tie
    // case: bones 1 and 3 (0.3) come before 0 and 2 (0.1), and the negative weight is dropped.
    // Over the sum 0.8 the bytes are 95.6, 95.6, 31.9 and 31.9, which round to 96, 96, 32, 32 for
    // a total of 256. The last weight becomes 31 so the sum is exactly 255.
    EXPECT_EQ(std::vector<torvex_uint8>(Case.Expected, Case.Expected + 8), std::vector<torvex_uint8>(Vertex + 12, Vertex + 20))
        << Case.What;
    torvex_real32 Y;
    std::memcpy(&Y, Vertex + 4, 4);
    EXPECT_EQ(2.0f, Y);
    // PushVertex clears the current position and the weight accumulator for the next vertex.
    EXPECT_EQ(0.0f, Builder->CurrentPosition[1]);
    EXPECT_EQ(0.0f, Builder->BoneWeightAccumulator[3]);
    FreeMeshBuilder(Builder);
  }
}

TEST(MeshBuilder, WidthZeroWeightsAreOneExactValue) {
  torvex_data_type_definition const Layout[] = {Member(Real32Member, "Position", 3),
                                                Member(NormalUInt8Member, "BoneWeights", 0), End};
  // Two bone slots, with the weights member of width 0.
  mesh_builder *Builder = BeginMesh(1, 0, 1, 2, Layout);
  ASSERT_TRUE(Builder);
  Builder->BoneWeightAccumulator[1] = 0.3f;
  PushVertex(Builder);
  // With width 0 the vertex holds a single weight byte, and 0.3 as the only weight stores as the
  // full 255.
  EXPECT_EQ(255, ((torvex_uint8 const *)GetMeshBuilderVertex(Builder, 0))[12]);
  FreeMeshBuilder(Builder);
}

// Each triangle owns four side numbers, 4t to 4t + 2, and a side's entry names the next side over
// the same pair of positions. Sides on an open edge name themselves.
TEST(MeshBuilderOutput, SidesOfSmallMeshesNameTheirNeighbours) {
  struct {
    char const *What;
    std::vector<fixture_triangle> Triangles;
    std::vector<torvex_int32> Sides;
  } const Cases[] = {
      {"single triangle", {Triangle(0, 1, 2)}, {0, 1, 2}},
      // Written newest first: output 0 is (0, 1, 4), 1 is (1, 0, 3), 2 is (0, 1, 2).
      {"three on one edge", {Triangle(0, 1, 2), Triangle(1, 0, 3), Triangle(0, 1, 4)},
       {4, 1, 2, 8, 5, 6, 0, 9, 10}},
      // Output (2, 0, 3), (1, 2, 3), (0, 1, 3), (0, 2, 1).
      {"tetrahedron", {Triangle(0, 2, 1), Triangle(0, 1, 3), Triangle(1, 2, 3), Triangle(2, 0, 3)},
       {12, 10, 5, 13, 2, 9, 14, 6, 1, 0, 4, 8}},
  };
  for (auto const &Case : Cases) {
    // Points(5) is used for every case, so in the single-triangle case positions 3 and 4 stay
    // unused.
    fixture_mesh Mesh = Points(5);
    Mesh.Triangles = Case.Triangles;
    built_mesh Built;
    BuildFixtureMesh(Mesh, fixture_options(), &Built);
    ASSERT_TRUE(Built.Topology);
    // In the three-on-one-edge case the sides on positions 0 and 1 form a cycle, 0 to 4 to 8 and
    // back to 0. The other sides name themselves.
    EXPECT_EQ(Case.Sides, Ints(Built.Topology->SideToNeighborMap, Built.Topology->SideToNeighborCount)) << Case.What;
  }
}

TEST(MeshBuilderOutput, SeamCornersStayNeighboursAndUnusedVerticesStayOut) {
  fixture_mesh Mesh = Points(5);
  Mesh.Triangles = {Triangle(0, 1, 2), Triangle(1, 0, 3)};
  Mesh.Triangles[1].Corners[0].UV[0] = 0.5f;  // a seam along 0-1
  Mesh.Triangles[1].Corners[1].UV[0] = 0.5f;
  built_mesh Built;
  BuildFixtureMesh(Mesh, fixture_options(), &Built);
  ASSERT_TRUE(Built.Topology);
  // Positions 0 and 1 each gain a seam vertex (5 and 6), and position 4 is never used, giving 5 +
  // 2 = 7.
  EXPECT_EQ(7, Built.Data->Vertices.Count);
  // The second triangle comes out first. Its corners on positions 1 and 0 became the seam vertices
  // 5 and 6.
  EXPECT_EQ((std::vector<torvex_int32>{5, 6, 3, 0, 1, 2}), Ints(Built.Topology->Indices, 6));
  EXPECT_EQ(4, Built.Topology->SideToNeighborMap[0].Int32) << "side 0 of (5, 6, 3) meets side 0 of (0, 1, 2)";
  EXPECT_EQ(0, Built.Topology->SideToNeighborMap[3].Int32);
  // The unused position vertex has no ring and no triangle, so both maps hold -1 for it.
  EXPECT_EQ(-1, Built.Topology->VertexToVertexMap[4].Int32);
  EXPECT_EQ(-1, Built.Topology->VertexToTriangleMap[4].Int32);
  EXPECT_EQ(5, Built.Topology->VertexToVertexMap[1].Int32);
  // Vertex 5 names triangle 1 in insertion order, which is output triangle 0.
  EXPECT_EQ(1, Built.Topology->VertexToTriangleMap[5].Int32) << "the insertion order, not the output order";
  // Corner 3 is corner 0 of the second triangle, counting three corners per triangle in insertion
  // order.
  EXPECT_EQ(3, GetVertexOriginCorner(Built.Builder, 5));
  EXPECT_EQ(-1, GetVertexOriginCorner(Built.Builder, 4));
  // Vertex 5 was made from a corner, not copied from another vertex, so it has no source.
  EXPECT_EQ(-1, GetVertexCopiedFrom(Built.Builder, 5));
}

TEST(MeshBuilderOutput, GroupsComeByMaterialWithTrianglesNewestFirst) {
  fixture_mesh Mesh = Points(4);
  Mesh.MaterialCount = 3;
  // Material 1 has no triangles, so only two groups come out. The first triangle (material 2) goes
  // last, and triangles 1 to 3 (material 0) come out newest first.
  Mesh.Triangles = {Triangle(0, 1, 2, 2), Triangle(0, 1, 3, 0), Triangle(1, 2, 3, 0), Triangle(0, 2, 3, 0)};
  built_mesh Built;
  BuildFixtureMesh(Mesh, fixture_options(), &Built);
  ASSERT_TRUE(Built.Topology);
  torvex_tri_topology const &T = *Built.Topology;
  ASSERT_EQ(2, T.GroupCount);
  EXPECT_EQ(0, T.Groups[0].MaterialIndex);
  EXPECT_EQ(0, T.Groups[0].TriFirst);
  EXPECT_EQ(3, T.Groups[0].TriCount);
  EXPECT_EQ(2, T.Groups[1].MaterialIndex);
  EXPECT_EQ(3, T.Groups[1].TriFirst);
  EXPECT_EQ(1, T.Groups[1].TriCount);
  EXPECT_EQ((std::vector<torvex_int32>{0, 2, 3, 1, 2, 3, 0, 1, 3, 0, 1, 2}), Ints(T.Indices, T.IndexCount));
  // Output places run backwards: triangle 0 is output 3, and triangle 3 is output 0.
  EXPECT_EQ((std::vector<torvex_int32>{3, 2, 1, 0}),
            (std::vector<torvex_int32>{GetTriangleOutputIndex(Built.Builder, 0), GetTriangleOutputIndex(Built.Builder, 1),
                                       GetTriangleOutputIndex(Built.Builder, 2), GetTriangleOutputIndex(Built.Builder, 3)}));
  // This mesh produces no 16-bit index copy and no bones for each triangle.
  EXPECT_EQ(0, T.Index16Count);
  EXPECT_EQ(0, T.BonesForTriangleCount);
}

TEST(MeshBuilderOutput, PolygonsAndComponentNames) {
  fixture_mesh Mesh = Points(4);
  Mesh.Triangles = {Triangle(0, 1, 2), Triangle(0, 2, 3)};
  int const PolygonCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) Mesh.Triangles[(size_t)t].Corners[k].PolygonCorner = PolygonCorners[t][k];
  Mesh.Triangles[1].EndsPolygon = true;
  built_mesh Built;
  fixture_options Options;
  BuildFixtureMesh(Mesh, Options, &Built);
  ASSERT_TRUE(Built.Topology);
  // One polygon starting at index 0, whose four corners map to vertices 0 to 3.
  EXPECT_EQ((std::vector<torvex_int32>{0}), Ints(Built.Topology->PolygonIndexStarts, Built.Topology->PolygonIndexStartCount));
  EXPECT_EQ((std::vector<torvex_int32>{0, 1, 2, 3}), Ints(Built.Topology->PolygonIndices, Built.Topology->PolygonIndexCount));
  // FixtureLayout has six members, and every name starts empty.
  ASSERT_EQ(6, Built.Data->VertexComponentNameCount);
  EXPECT_STREQ("", Built.Data->VertexComponentNames[0].String);
  EXPECT_TRUE(CompareDataTypes(FixtureLayout, Built.Data->Vertices.Type));
  // The output block holds its own copy of the layout, equal in content but at another address.
  EXPECT_NE(FixtureLayout, Built.Data->Vertices.Type) << "the layout is copied into the block";

  char const *Names[6] = {"P", nullptr, "T", "B", "TBC", "UV"};
  log_capture Log;
  // Five names for a six-member layout fail the parameter check.
  SetVertexComponentNames(Built.Builder, 5, Names);
  EXPECT_TRUE(Log.Contains("Parameter check failed."));
  // The null entry is stored as an empty name, as the checks below show.
  SetVertexComponentNames(Built.Builder, 6, Names);
  // Two spare words are added, and the same block is reused by the three ends below.
  std::vector<std::uint32_t> Block((size_t)GetResultingVertexDataSize(Built.Builder) / 4 + 2);
  torvex_vertex_data *Data;
  torvex_tri_topology *Topology;
  std::vector<std::uint32_t> TopologyBlock((size_t)GetResultingTopologySize(Built.Builder) / 4 + 2);
  // A second end into the caller's blocks carries the new names. Its neighbours match the first
  // end's, and the side hash still had room.
  EndMeshInPlace(Built.Builder, Block.data(), &Data, TopologyBlock.data(), &Topology);
  ASSERT_TRUE(Data && Topology);
  EXPECT_STREQ("P", Data->VertexComponentNames[0].String);
  EXPECT_STREQ("", Data->VertexComponentNames[1].String);
  EXPECT_STREQ("UV", Data->VertexComponentNames[5].String);
  EXPECT_EQ(Ints(Built.Topology->SideToNeighborMap, 6), Ints(Topology->SideToNeighborMap, 6)) << "a second End";
  EXPECT_FALSE(Log.Contains("side hash is full"));
  // A third end finds the side hash full and leaves its 6 sides out, yet the neighbours come out
  // the same through the earlier records.
  EndMeshInPlace(Built.Builder, Block.data(), &Data, TopologyBlock.data(), &Topology);
  ASSERT_TRUE(Topology);
  EXPECT_EQ(Ints(Built.Topology->SideToNeighborMap, 6), Ints(Topology->SideToNeighborMap, 6)) << "a third End";
  EXPECT_TRUE(Log.Contains("The mesh builder's side hash is full; 6 sides were not added"));
  // Without a vertex block the end fails and leaves both outputs null.
  EndMeshInPlace(Built.Builder, nullptr, &Data, TopologyBlock.data(), &Topology);
  EXPECT_FALSE(Data);
  EXPECT_FALSE(Topology);
}

TEST(MeshBuilder, BadTrianglesAreRefusedWithAnError) {
  struct {
    char const *What;
    torvex_int32 Corners[3];
    torvex_int32 Material;
    char const *Message;
  } const Cases[] = {
      {"corner -1", {-1, 1, 2}, 0, "names position vertex -1 of 4"},
      {"position 7 of 4", {0, 7, 2}, 0, "names position vertex 7 of 4"},
      {"material 3 of 2", {0, 1, 2}, 3, "Triangle material 3 of 2"},
      {"material -1", {0, 1, 2}, -1, "Triangle material -1 of 2"},
  };
  for (auto const &Case : Cases) {
    fixture_mesh Mesh = Points(4);
    Mesh.MaterialCount = 2;
    // The case's bad triangle is refused with an error and the valid one (0, 1, 3) is kept, so 3
    // indices remain.
    Mesh.Triangles = {Triangle(Case.Corners[0], Case.Corners[1], Case.Corners[2], Case.Material), Triangle(0, 1, 3)};
    log_capture Log;
    built_mesh Built;
    BuildFixtureMesh(Mesh, fixture_options(), &Built);
    ASSERT_TRUE(Built.Topology) << Case.What;
    EXPECT_TRUE(Log.Contains(Case.Message)) << Case.What << ": " << Log.All();
    EXPECT_EQ(3, Built.Topology->IndexCount) << Case.What;
  }
}

TEST(MeshBuilder, PolygonCornersOutsideTheTableAreNotRecorded) {
  fixture_mesh Mesh = Points(4);
  Mesh.Triangles = {Triangle(0, 1, 2), Triangle(0, 2, 3)};
  // Slot 128 lies outside the polygon table, so this corner is not recorded.
  Mesh.Triangles[0].Corners[1].PolygonCorner = 128;
  // Corner 2 of the second triangle lies on position 3 and fills slot 1.
  Mesh.Triangles[1].Corners[2].PolygonCorner = 1;
  Mesh.Triangles[1].EndsPolygon = true;
  built_mesh Built;
  BuildFixtureMesh(Mesh, fixture_options(), &Built);
  ASSERT_TRUE(Built.Topology);
  // Corners of index -1 (the default) and 128 are left out: corner 0 was
  // never given.
  EXPECT_EQ((std::vector<torvex_int32>{-1, 3}), Ints(Built.Topology->PolygonIndices, Built.Topology->PolygonIndexCount));
}

TEST(MeshBuilder, CapacitiesAndCountsOutsideTheirRangesAreRefused) {
  torvex_data_type_definition const Many[] = {Member(Real32Member, "Position", 3),
                                              Member(NormalUInt8Member, "BoneWeights", 257), End};
  struct {
    char const *What;
    torvex_int32 Vertices, Triangles, Materials, Bones;
    torvex_data_type_definition const *Layout;
  } const Cases[] = {
      {"(3T + V) x 4 beyond 32 bits", 0, 0x20000000, 1, 0, FixtureLayout},
      {"8T beyond 32 bits", 0, 0x10000000, 1, 0, FixtureLayout},
      {"negative vertices", -1, 1, 1, 0, FixtureLayout},
      {"negative materials", 1, 1, -1, 0, FixtureLayout},
      {"257 bone slots", 1, 1, 1, 0, Many},
      {"no layout", 1, 1, 1, 0, nullptr},
  };
  // Each case makes BeginMesh return null with the parameter-check message. For example,
  // 0x10000000 triangles x 8 is 2^31, past the int32 range.
  for (auto const &Case : Cases) {
    log_capture Log;
    EXPECT_FALSE(BeginMesh(Case.Vertices, Case.Triangles, Case.Materials, Case.Bones, Case.Layout)) << Case.What;
    EXPECT_TRUE(Log.Contains("Parameter check failed.")) << Case.What;
  }
}

TEST(MeshBuilder, FullStacksRefuseTrianglesPolygonsAndExtraVertices) {
  fixture_mesh Mesh = Points(3);
  // Four identical triangles, each a polygon of its own, on a builder that takes only two.
  for (int Index = 0; Index < 4; ++Index) Mesh.Triangles.push_back(Triangle(0, 1, 2));
  for (int Index = 0; Index < 4; ++Index)
    for (fixture_corner &C : Mesh.Triangles[(size_t)Index].Corners) C.PolygonCorner = Index;
  for (fixture_triangle &T : Mesh.Triangles) T.EndsPolygon = true;
  fixture_options Options;
  Options.TriangleCapacity = 1;  // room for 2 triangles and 8 polygon indices
  log_capture Log;
  built_mesh Built;
  BuildFixtureMesh(Mesh, Options, &Built);
  ASSERT_TRUE(Built.Topology);
  // Two triangles, 6 indices: the other two are refused and the refusal is logged.
  EXPECT_EQ(6, Built.Topology->IndexCount);
  EXPECT_TRUE(Log.Contains("The mesh builder is full after 2 triangles; triangle refused"));
  EXPECT_EQ(2, Built.Topology->PolygonIndexStartCount);
  EXPECT_EQ(3, Built.Topology->PolygonIndexCount);
  // The build already pushed all three position vertices, so another push is refused with a
  // message and the count stays 3.
  PushVertex(Built.Builder);
  EXPECT_TRUE(Log.Contains("PushVertex called after all 3 position vertices were pushed"));
  EXPECT_EQ(3, GetMeshBuilderVertexCount(Built.Builder));
}

TEST(MeshBuilder, NaNNormalsMakeTheirOwnVertexAndPackAsZero) {
  torvex_data_type_definition const Layout[] = {Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                                                End};
  // Three position vertices, triangle capacity 2, one material, no bones.
  mesh_builder *Builder = BeginMesh(3, 2, 1, 0, Layout);
  ASSERT_TRUE(Builder);
  for (int Index = 0; Index < 3; ++Index) PushVertex(Builder);
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      Builder->CornerPositionVertex[k] = k;
      torvex_real32 const Normal[3] = {t ? NaN : 0.0f, 0.0f, 1.0f};
      // Each corner record begins with the normal as three floats.
      std::memcpy(Builder->CornerRecord[k], Normal, 12);
    }
    AddTriangle(Builder);
  }
  // Packed normals weld on their float values, and a NaN is within no
  // tolerance of anything.
  ASSERT_EQ(6, GetMeshBuilderVertexCount(Builder));
  torvex_uint32 Packed;
  std::memcpy(&Packed, (char const *)GetMeshBuilderVertex(Builder, 3) + 12, 4);
  // x packs to 512 and y to 512, the middle codes; z = 1 packs to 1023 in the third 10-bit field.
  EXPECT_EQ(512u | 512u << 10 | 1023u << 20, Packed) << "a NaN normal packs to the middle field, 0";
  FreeMeshBuilder(Builder);
}

}  // namespace

namespace {
template <class element>
std::vector<torvex_int32> Entries(element const *Items, torvex_uint32 Count) {
  return Ints(Items, (torvex_int32)Count);
}

// The two builds are the same mesh: vertex bytes, every topology array and
// where each vertex came from.
void ExpectSameMesh(built_mesh const &Expected, built_mesh const &Actual) {
  ASSERT_TRUE(Expected.Data && Actual.Data && Expected.Topology && Actual.Topology);
  ASSERT_EQ(Expected.Data->Vertices.Count, Actual.Data->Vertices.Count);
  size_t const Bytes =
      (size_t)Expected.Data->Vertices.Count * (size_t)GetTotalObjectSize(Expected.Data->Vertices.Type);
  EXPECT_EQ(0, std::memcmp(Expected.Data->Vertices.Items, Actual.Data->Vertices.Items, Bytes));
  torvex_tri_topology const &E = *Expected.Topology, &A = *Actual.Topology;
  EXPECT_EQ(Entries(E.Indices, E.IndexCount), Entries(A.Indices, A.IndexCount));
  EXPECT_EQ(Entries(E.VertexToVertexMap, E.VertexToVertexCount), Entries(A.VertexToVertexMap, A.VertexToVertexCount));
  EXPECT_EQ(Entries(E.VertexToTriangleMap, E.VertexToTriangleCount),
            Entries(A.VertexToTriangleMap, A.VertexToTriangleCount));
  EXPECT_EQ(Entries(E.SideToNeighborMap, E.SideToNeighborCount), Entries(A.SideToNeighborMap, A.SideToNeighborCount));
  EXPECT_EQ(Entries(E.PolygonIndexStarts, E.PolygonIndexStartCount),
            Entries(A.PolygonIndexStarts, A.PolygonIndexStartCount));
  EXPECT_EQ(Entries(E.PolygonIndices, E.PolygonIndexCount), Entries(A.PolygonIndices, A.PolygonIndexCount));
  ASSERT_EQ(E.GroupCount, A.GroupCount);
  for (torvex_uint32 Group = 0; Group < E.GroupCount; ++Group) {
    EXPECT_EQ(E.Groups[Group].MaterialIndex, A.Groups[Group].MaterialIndex);
    EXPECT_EQ(E.Groups[Group].TriFirst, A.Groups[Group].TriFirst);
    EXPECT_EQ(E.Groups[Group].TriCount, A.Groups[Group].TriCount);
  }
  // Origin corners are compared too, so equal vertex bytes made from different corners still fail.
  for (torvex_int32 Vertex = 0; Vertex < Expected.Data->Vertices.Count; ++Vertex)
    ASSERT_EQ(GetVertexOriginCorner(Expected.Builder, Vertex), GetVertexOriginCorner(Actual.Builder, Vertex))
        << "vertex " << Vertex;
}
}  // namespace

// Blocks of triangles welded side by side make exactly the mesh that
// AddTriangle makes one triangle at a time, for any block size and thread
// count: corners that weld to vertices of earlier blocks, rings that grow
// within a block, corners of one triangle on one position vertex, materials,
// packed normals, welding off and quantised UVs.
TEST(MeshBuilder, TriangleBlocksWeldAsTrianglesOneByOne) {
  torvex_data_type_definition const Dec3n[] = {Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                                               Member(Real32Member, "TextureCoordinates0", 2), End};
  torvex_data_type_definition const ByteUVs[] = {Member(Real32Member, "Position", 3),
                                                 Member(NormalUInt8Member, "TextureCoordinates0", 2), End};
  fixture_mesh Sphere = MakeSphere(96, 48, true);
  Sphere.MaterialCount = 2;
  // Every third triangle takes material 1, so each block mixes materials.
  for (size_t Index = 0; Index < Sphere.Triangles.size(); Index += 3) Sphere.Triangles[Index].Material = 1;
  // Two degenerate triangles: two corners, then all three, on one position vertex.
  Sphere.Triangles.push_back(Triangle(5, 5, 6, 1));
  Sphere.Triangles.push_back(Triangle(7, 7, 7));
  Sphere = AsSeparatePolygons(Sphere);
  fixture_mesh Twins = Points(3);
  // The third twin is the first one reversed, so its corners weld to existing vertices in another
  // order.
  Twins.Triangles = {Triangle(0, 1, 2), Triangle(0, 1, 2), Triangle(2, 1, 0)};
  for (fixture_triangle &Twin : Twins.Triangles)
    for (fixture_corner &Corner : Twin.Corners) Corner.UV[0] = 0.5f;
  Twins = AsSeparatePolygons(Twins);
  // The number of triangles in the whole sphere, used for the case that puts every triangle into
  // one block.
  torvex_int32 const Whole = (torvex_int32)Sphere.Triangles.size();
  struct {
    char const *Name;
    fixture_mesh const *Mesh;
    torvex_data_type_definition const *Layout;
    bool DisableWelding;
    torvex_int32 BlockTriangles, Threads;
  } const Cases[] = {
      {"blocks of 4096 on 8 threads", &Sphere, FixtureLayout, false, 4096, 8},
      {"blocks of 7 on one thread", &Sphere, FixtureLayout, false, 7, 1},
      {"one block on 8 threads", &Sphere, FixtureLayout, false, Whole, 8},
      {"DEC3N normals", &Sphere, Dec3n, false, 4096, 8},
      {"welding off", &Sphere, FixtureLayout, true, 4096, 8},
      {"8-bit UVs, one triangle a block", &Twins, ByteUVs, false, 1, 8},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fixture_options Options;
    Options.Layout = Case.Layout;
    Options.DisableWelding = Case.DisableWelding;
    // Both builds quantise in the caller: AddTriangleBlock refuses records that are not quantised,
    // as the next test shows.
    Options.CallerQuantizes = true;
    built_mesh OneByOne, Blocks;
    BuildFixtureMesh(*Case.Mesh, Options, &OneByOne);
    Options.BlockTriangles = Case.BlockTriangles;
    Options.ThreadCount = Case.Threads;
    BuildFixtureMesh(*Case.Mesh, Options, &Blocks);
    // Both builds must match in vertex bytes, every topology array, the groups and each vertex's
    // origin corner.
    ExpectSameMesh(OneByOne, Blocks);
  }
}

// A block that AddTriangle would not take whole is refused untouched, so
// that its triangles can go one by one and each refusal be told.
TEST(MeshBuilder, TriangleBlocksThatWouldBeRefusedAreLeftWhole) {
  fixture_mesh Mesh = Points(4);
  Mesh.MaterialCount = 2;
  built_mesh Built;
  // The mesh has no triangles, so the builder holds only its four position vertices.
  BuildFixtureMesh(Mesh, fixture_options(), &Built);
  mesh_builder *Builder = Built.Builder;
  ASSERT_TRUE(Builder);
  // Six zeroed corner records, enough for two triangles.
  std::vector<char> Records(6 * (size_t)Builder->CornerRecordSize, 0);
  struct {
    char const *What;
    torvex_int32 Positions[6];
    torvex_int32 Materials[2];
    torvex_uint32 Quantized;
  } const Cases[] = {{"position 4 of 4", {0, 1, 2, 0, 4, 2}, {0, 0}, 1},
                     {"position -1", {-1, 1, 2, 0, 1, 2}, {0, 0}, 1},
                     {"material 2 of 2", {0, 1, 2, 0, 1, 3}, {0, 2}, 1},
                     {"records not quantised", {0, 1, 2, 0, 1, 3}, {0, 1}, 0}};
  // In every case the first triangle is valid; the bad value, or the unquantised flag, affects the
  // second or the whole block.
  for (auto const &Case : Cases) {
    // CornersQuantized comes from the case: 0 is refused even with valid positions and materials.
    Builder->CornersQuantized = Case.Quantized;
    mesh_triangle_block const Block = {2, Records.data(), Case.Positions, Case.Materials};
    EXPECT_FALSE(AddTriangleBlock(Builder, &Block)) << Case.What;
    // The valid first triangle was not taken either: no triangle, no new vertex, and vertex 0
    // still has no ring.
    EXPECT_EQ(0, Builder->TriangleCount) << Case.What;
    EXPECT_EQ(4, GetMeshBuilderVertexCount(Builder)) << Case.What;
    EXPECT_EQ(-1, GetNextInRing(Builder, 0)) << Case.What;
  }
}

namespace {
// Weights of test vertex Vertex over 7 bones: some vertices without any,
// ties, negative and repeated entries.
void AddTestWeights(void *, torvex_int32 Vertex, torvex_real32 *Accumulator) {
  // Every eleventh vertex gets no weight at all.
  if (Vertex % 11 == 0) return;
  // Each other vertex gets 1 to 5 entries, each one of -0.05, 0.2, 0.45 or 0.7. For vertex 1: bone
  // 3 gets 0.2, then bone 1 gets 0.45.
  for (torvex_int32 Entry = 0; Entry < 1 + Vertex % 5; ++Entry)
    Accumulator[(Vertex * 3 + Entry * 5) % 7] += (torvex_real32)((Vertex + Entry) % 4) * 0.25f - 0.05f;
}
}  // namespace

// Position vertices pushed as a block side by side are the vertices that
// PushVertex writes one at a time, for layouts with and without bones.
TEST(MeshBuilder, PositionBlocksPushAsVerticesOneByOne) {
  torvex_data_type_definition const Bones4[] = {Member(Real32Member, "Position", 3),
                                                Member(NormalUInt8Member, "BoneWeights", 4),
                                                Member(UInt8Member, "BoneIndices", 4), End};
  torvex_data_type_definition const Bones2Half[] = {Member(Real16Member, "Position", 3),
                                                    Member(Real32Member, "BoneWeights", 2),
                                                    Member(UInt16Member, "BoneIndices", 2), End};
  torvex_int32 const Count = 20000;
  std::vector<torvex_real32> Positions;
  for (torvex_int32 Vertex = 0; Vertex < Count; ++Vertex)
    for (int Axis = 0; Axis < 3; ++Axis) Positions.push_back((torvex_real32)((Vertex * (Axis + 3)) % 1001) * 0.37f);
  struct {
    char const *Name;
    torvex_data_type_definition const *Layout;
    bool Weights;
    torvex_int32 Threads;
  } const Cases[] = {{"four bones on 8 threads", Bones4, true, 8},
                     {"two bones, half positions, one thread", Bones2Half, true, 1},
                     {"no weights given", Bones4, false, 8},
                     {"no bones in the layout", FixtureLayout, true, 8}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Seven bone slots, matching the modulo 7 in AddTestWeights, and no triangles.
    mesh_builder *OneByOne = BeginMesh(Count, 0, 1, 7, Case.Layout);
    mesh_builder *Block = BeginMesh(Count, 0, 1, 7, Case.Layout);
    ASSERT_TRUE(OneByOne && Block);
    for (torvex_int32 Vertex = 0; Vertex < Count; ++Vertex) {
      std::memcpy(OneByOne->CurrentPosition, &Positions[3 * (size_t)Vertex], 12);
      if (Case.Weights) AddTestWeights(nullptr, Vertex, OneByOne->BoneWeightAccumulator);
      PushVertex(OneByOne);
    }
    // Only the block builder is given threads; the one-by-one builder pushes on the calling
    // thread.
    Block->ThreadCount = Case.Threads;
    // The block takes the positions and the weight callback, which fills the accumulator for each
    // vertex as the loop above does by hand.
    mesh_position_block const Vertices = {Count, Positions.data(), Case.Weights ? AddTestWeights : nullptr, nullptr};
    EXPECT_TRUE(PushVertexBlock(Block, &Vertices));
    ASSERT_EQ(Count, GetMeshBuilderVertexCount(Block));
    // The vertices are compared byte for byte, bones and all, against PushVertex's output.
    for (torvex_int32 Vertex = 0; Vertex < Count; ++Vertex)
      ASSERT_EQ(0, std::memcmp(GetMeshBuilderVertex(OneByOne, Vertex), GetMeshBuilderVertex(Block, Vertex),
                               (size_t)Block->VertexSize))
          << "vertex " << Vertex;
    // One vertex more than announced: refused whole.
    mesh_position_block const More = {1, Positions.data(), nullptr, nullptr};
    // Every announced vertex was already pushed, so one more is refused and the count stays 20000.
    EXPECT_FALSE(PushVertexBlock(Block, &More));
    EXPECT_EQ(Count, GetMeshBuilderVertexCount(Block));
    FreeMeshBuilder(OneByOne);
    FreeMeshBuilder(Block);
  }
}

// A block of position vertices is pushed whole or not at all: when memory
// for its vertices runs out partway it says so and pushes none, so the
// caller can push them one by one or give up, and no triangle names a
// vertex that was never pushed.
TEST(MeshBuilder, PositionBlockThatCannotBeHadWholePushesNone) {
  torvex_int32 const Count = 20000;  // more than two blocks of the vertex stack
  std::vector<torvex_real32> Positions(3 * (size_t)Count, 1.0f);
  mesh_position_block const Vertices = {Count, Positions.data(), nullptr, nullptr};
  // For each Successes from 0 to 4, a heap_failure_guard built with that count wraps the push.
  // Whatever the outcome, the vertex count must be all or nothing.
  for (torvex_int64 Successes = 0; Successes <= 4; ++Successes) {
    SCOPED_TRACE(Successes);
    mesh_builder *Builder = BeginMesh(Count, 0, 1, 0, FixtureLayout);
    ASSERT_TRUE(Builder);
    bool Pushed;
    {
      // Collects whatever the push logs while it fails.
      log_capture Quiet;
      heap_failure_guard Failing(Successes);
      Pushed = PushVertexBlock(Builder, &Vertices);
    }
    EXPECT_EQ(GetMeshBuilderVertexCount(Builder), Pushed ? Count : 0);
    FreeMeshBuilder(Builder);
  }
}
