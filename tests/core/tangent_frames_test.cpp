/*
 * Builds fixture meshes with tangent generation turned on and checks the per-vertex frames:
 * Tangent, Binormal and TangentBinormalCross. For meshes with consistent texture coordinates,
 * frames must be unit length and mutually perpendicular without adding vertices. Mirrored or
 * degenerate coordinates make the builder split vertices, and the copies are traced through
 * GetVertexCopiedFrom, GetNextInRing and GetVertexTriangle. When generation fails, the fixed frame
 * (+x, +y, +z) is written instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math_test_support.h"
#include "mesh_fixture.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_mesh_builder.h"
#include "torvex_tangent_frames.h"

namespace {

// Reads the built vertex buffer as an array of fixture_vertex.
fixture_vertex const &VertexOf(built_mesh const &Mesh, torvex_int32 Index) {
  return ((fixture_vertex const *)Mesh.Data->Vertices.Items)[Index];
}

// Every corner gets the normal +z, which matches the flat z = 0 geometry used here.
fixture_corner Corner(torvex_int32 Position, torvex_real32 U, torvex_real32 V) {
  fixture_corner C = {Position, {0, 0, 1}, {U, V}, -1};
  return C;
}

// A flat strip in z = 0 of two unit quads, points 0 1 2 along y = 0 and
// 3 4 5 along y = 1; u = x on the left quad, mirrored (u = 2 - x) on the
// right one when Mirror is set.
fixture_mesh Strip(bool Mirror) {
  fixture_mesh Mesh;
  Mesh.Positions = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
  auto U = [&](torvex_int32 Point) {
    torvex_real32 const X = (torvex_real32)(Point % 3);
    // With Mirror set only x = 2 changes, to 0; x = 1 keeps u = 1, which agrees with u = 2 - x.
    return (Mirror && X > 1.0f) ? 0.0f : X;
  };
  auto Add = [&](torvex_int32 A, torvex_int32 B, torvex_int32 C) {
    fixture_triangle T = {{Corner(A, U(A), (torvex_real32)(A / 3)), Corner(B, U(B), (torvex_real32)(B / 3)),
                           Corner(C, U(C), (torvex_real32)(C / 3))}, 0, false};
    Mesh.Triangles.push_back(T);
  };
  // Triangles 0 and 1 form the left quad; triangles 2 and 3 form the right quad, which shares
  // points 1 and 4.
  Add(0, 1, 4);
  Add(0, 4, 3);
  Add(1, 2, 5);
  Add(1, 5, 4);
  return Mesh;
}

void ExpectOrthonormalFrames(built_mesh const &Mesh, char const *What) {
  // Every output vertex must have three unit vectors, each pair perpendicular within 1e-5.
  for (torvex_int32 Index = 0; Index < Mesh.Data->Vertices.Count; ++Index) {
    fixture_vertex const &V = VertexOf(Mesh, Index);
    EXPECT_NEAR(1.0f, VectorLength3(V.Tangent), 1e-5f) << What << " vertex " << Index;
    EXPECT_NEAR(1.0f, VectorLength3(V.Binormal), 1e-5f) << What << " vertex " << Index;
    EXPECT_NEAR(1.0f, VectorLength3(V.TangentBinormalCross), 1e-5f) << What << " vertex " << Index;
    EXPECT_NEAR(0.0f, Dot3(V.Tangent, V.Binormal), 1e-5f) << What << " vertex " << Index;
    EXPECT_NEAR(0.0f, Dot3(V.Tangent, V.TangentBinormalCross), 1e-5f) << What << " vertex " << Index;
    EXPECT_NEAR(0.0f, Dot3(V.Binormal, V.TangentBinormalCross), 1e-5f) << What << " vertex " << Index;
  }
}

TEST(TangentFrames, ConsistentMeshesKeepTheirVerticesAndGetOrthonormalFrames) {
  struct {
    char const *What;
    fixture_mesh Mesh;
    torvex_int32 Vertices;
  } const Cases[] = {{"cube", MakeCube(true), 24}, {"sphere", MakeSphere(32, 16, false), 559}, {"strip", Strip(false), 6}};
  for (auto const &Case : Cases) {
    built_mesh Mesh;
    fixture_options Options;
    Options.Tangents = true;
    log_capture Log;
    BuildFixtureMesh(Case.Mesh, Options, &Mesh);
    ASSERT_TRUE(Mesh.Topology) << Case.What;
    EXPECT_EQ(Case.Vertices, Mesh.Data->Vertices.Count) << Case.What;
    EXPECT_TRUE(Log.Messages.empty()) << Log.All();
    ExpectOrthonormalFrames(Mesh, Case.What);
  }
}

TEST(TangentFrames, FlatQuadWithUAlongXHasTheMirroredStandardFrame) {
  built_mesh Mesh;
  fixture_options Options;
  Options.Tangents = true;
  fixture_mesh Quad = Strip(false);
  // Only triangles 0 and 1 are kept, which leaves the left quad on points 0, 1, 3 and 4.
  Quad.Triangles.resize(2);
  BuildFixtureMesh(Quad, Options, &Mesh);
  ASSERT_TRUE(Mesh.Topology);
  // With u along +x and v along +y, the expected frame is tangent -x, binormal -y and normal +z.
  torvex_real32 const T[3] = {-1, 0, 0}, B[3] = {0, -1, 0}, N[3] = {0, 0, 1};
  for (torvex_int32 Index : {0, 1, 3, 4}) {
    ExpectNear3(T, VertexOf(Mesh, Index).Tangent, 1e-6f);
    ExpectNear3(B, VertexOf(Mesh, Index).Binormal, 1e-6f);
    ExpectNear3(N, VertexOf(Mesh, Index).TangentBinormalCross, 1e-6f);
  }
}

TEST(TangentFrames, MirroredCoordinatesSplitTheSharedVertices) {
  built_mesh Mesh;
  fixture_options Options;
  Options.Tangents = true;
  BuildFixtureMesh(Strip(true), Options, &Mesh);
  ASSERT_TRUE(Mesh.Topology);
  // 6 points plus 2 copies, because the right quad's u runs the opposite way at points 1 and 4.
  ASSERT_EQ(8, Mesh.Data->Vertices.Count) << "points 1 and 4 split";
  // The right quad's corners on points 1 and 4 moved to the copies.
  EXPECT_EQ(1, GetVertexCopiedFrom(Mesh.Builder, 6));
  EXPECT_EQ(7, GetNextInRing(Mesh.Builder, 4));
  EXPECT_EQ(4, GetVertexCopiedFrom(Mesh.Builder, 7));
  EXPECT_EQ(6, GetVertexOriginCorner(Mesh.Builder, 6));
  EXPECT_EQ(3, GetVertexTriangle(Mesh.Builder, 6)) << "the last triangle that moved a corner to it";
  EXPECT_EQ(3, GetVertexTriangle(Mesh.Builder, 7));
  EXPECT_EQ(0, GetVertexTriangle(Mesh.Builder, 4)) << "the left quad still has it";
  EXPECT_EQ(6, GetNextInRing(Mesh.Builder, 1));
  EXPECT_EQ(1, GetNextInRing(Mesh.Builder, 6));
  // The tangents of point 1 and its copy point nearly opposite ways, because u increases in
  // opposite directions on the two quads.
  EXPECT_TRUE(Dot3(VertexOf(Mesh, 1).Tangent, VertexOf(Mesh, 6).Tangent) < -0.99f);
  ExpectOrthonormalFrames(Mesh, "mirrored strip");
  // Output triangles are newest first: (1, 5, 4) is output 0.
  EXPECT_EQ(6, Mesh.Topology->Indices[0].Int32);
  EXPECT_EQ(7, Mesh.Topology->Indices[2].Int32);
}

TEST(TangentFrames, DegenerateCoordinatesSplitAVertexThatHasAFrame) {
  fixture_mesh Quad = Strip(false);
  Quad.Triangles.resize(2);
  // All three corners of triangle 1 get the same UV, so the UV-area determinant is 0.
  for (fixture_corner &C : Quad.Triangles[1].Corners) C.UV[0] = C.UV[1] = 0.0f;  // d = 0
  built_mesh Before;
  // A build without tangents gives the baseline vertex count; with tangents, exactly one copy of
  // vertex 0 is added.
  BuildFixtureMesh(Quad, fixture_options(), &Before);
  fixture_options Options;
  Options.Tangents = true;
  built_mesh Mesh;
  BuildFixtureMesh(Quad, Options, &Mesh);
  ASSERT_TRUE(Mesh.Topology);
  EXPECT_EQ(Before.Data->Vertices.Count + 1, Mesh.Data->Vertices.Count);
  EXPECT_EQ(0, GetVertexCopiedFrom(Mesh.Builder, Mesh.Data->Vertices.Count - 1));
}

TEST(TangentFrames, FailuresWriteTheFixedFrame) {
  fixture_mesh NoTriangles;
  // Two points and no triangles: the frame allocation fails and is logged, yet vertex 1 still gets
  // the fixed frame exactly, with tolerance 0.
  NoTriangles.Positions = {0, 0, 0, 1, 0, 0};
  built_mesh Empty;
  fixture_options Options;
  Options.Tangents = true;
  log_capture Log;
  BuildFixtureMesh(NoTriangles, Options, &Empty);
  ASSERT_TRUE(Empty.Data);
  EXPECT_TRUE(Log.Contains("Unable to allocate the appropriate number of tangent frames"));
  EXPECT_TRUE(Log.Contains("Failed to create the tangent space"));
  EXPECT_EQ(ExporterLogOrigin, Log.Messages.at(0).Origin);
  torvex_real32 const T[3] = {1, 0, 0}, B[3] = {0, 1, 0}, N[3] = {0, 0, 1};
  ExpectNear3(T, VertexOf(Empty, 1).Tangent, 0);
  ExpectNear3(B, VertexOf(Empty, 1).Binormal, 0);
  ExpectNear3(N, VertexOf(Empty, 1).TangentBinormalCross, 0);

  Log.Clear();
  built_mesh Twice;
  BuildFixtureMesh(Strip(false), Options, &Twice);
  EXPECT_TRUE(Log.Messages.empty());
  // Running tangent generation again on a finished builder fails its parameter check and writes
  // the fixed tangent, which is read at float offset 6 of the raw vertex.
  GenerateTangentSpace(Twice.Builder);
  EXPECT_TRUE(Log.Contains("Parameter check failed."));
  EXPECT_TRUE(Log.Contains("Failed to create the tangent space"));
  ExpectNear3(T, (torvex_real32 const *)GetMeshBuilderVertex(Twice.Builder, 0) + 6, 0);
}

// Random small meshes whose corners move between ring members and split
// copies: afterwards every vertex's triangle still uses it, and every corner
// stays on a vertex of its own position vertex.
TEST(TangentFrames, MovedCornersKeepVertexTrianglesTrue) {
  // The seed is fixed, so the 24 random meshes are the same on every run.
  test_random Random(104);
  int Splits = 0;
  for (int Round = 0; Round < 24; ++Round) {
    fixture_mesh Mesh;
    for (int Point = 0; Point < 6; ++Point)
      for (int Axis = 0; Axis < 3; ++Axis) Mesh.Positions.push_back(Random.Real(-1, 1));
    // 4 to 15 triangles over 6 points. u is the point's parity and v is a random 0 or 1, so
    // corners at a shared point often disagree and force splits.
    int const Triangles = 4 + (int)(Random.Next() % 12);
    for (int t = 0; t < Triangles; ++t) {
      fixture_triangle T = {};
      for (int k = 0; k < 3; ++k) {
        torvex_int32 const Point = (torvex_int32)(Random.Next() % 6);
        T.Corners[k] = Corner(Point, (torvex_real32)(Point % 2), (torvex_real32)(Random.Next() % 2));
      }
      Mesh.Triangles.push_back(T);
    }
    fixture_options Options;
    Options.Tangents = true;
    // Welding is turned off in odd rounds, so both paths are covered.
    Options.DisableWelding = Round % 2 == 1;
    built_mesh Built;
    BuildFixtureMesh(Mesh, Options, &Built);
    ASSERT_TRUE(Built.Topology);
    mesh_builder const *B = Built.Builder;
    std::vector<torvex_int32> Corners((size_t)(3 * Triangles));
    // GetTriangleOutputIndex maps each input triangle to its output slot, because the output order
    // differs from the input order.
    for (torvex_int32 t = 0; t < Triangles; ++t)
      for (torvex_int32 k = 0; k < 3; ++k)
        Corners[(size_t)(3 * t + k)] = Built.Topology->Indices[3 * GetTriangleOutputIndex(B, t) + k].Int32;
    for (torvex_int32 Vertex = 0; Vertex < GetMeshBuilderVertexCount(B); ++Vertex) {
      Splits += GetVertexCopiedFrom(B, Vertex) >= 0;
      torvex_int32 const Triangle = GetVertexTriangle(B, Vertex);
      // A negative triangle marks an unused vertex, which has nothing to check.
      if (Triangle < 0) continue;
      bool Uses = false;
      for (torvex_int32 k = 0; k < 3; ++k) Uses = Uses || Corners[(size_t)(3 * Triangle + k)] == Vertex;
      EXPECT_TRUE(Uses) << "round " << Round << " vertex " << Vertex << " triangle " << Triangle;
    }
    for (torvex_int32 Corner = 0; Corner < 3 * Triangles; ++Corner) {
      torvex_int32 Vertex = Corners[(size_t)Corner];
      // Indices 6 and up are copies; following the ring must lead back to the corner's own
      // position vertex. The cap of 1000 steps turns a broken ring into a failure instead of an
      // endless loop.
      for (int Steps = 0; Vertex >= 6 && Steps < 1000; ++Steps) Vertex = GetNextInRing(B, Vertex);
      EXPECT_EQ(Mesh.Triangles[(size_t)(Corner / 3)].Corners[Corner % 3].Position, Vertex) << "round " << Round;
    }
  }
  // More than 24 copies over all rounds shows that the random coordinates really exercised
  // splitting.
  EXPECT_GT(Splits, 24) << "the meshes split vertices";
}

}  // namespace
