#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "mesh_fixture.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_mesh_builder.h"

namespace {

// A sphere whose tangent frames split vertices, over three materials of
// four (one unused, so a group is skipped), with polygons of two
// triangles, and with every seventh triangle added again reversed, so that
// some pairs of ends carry three or four sides. Large enough that the
// builder cuts its work into ranges.
fixture_mesh MakeBusyMesh() {
  fixture_mesh Mesh = MakeSphere(128, 72, true);
  Mesh.MaterialCount = 4;
  size_t const Base = Mesh.Triangles.size();
  for (size_t Index = 0; Index < Base; Index += 7) {
    fixture_triangle Reversed = Mesh.Triangles[Index];
    std::swap(Reversed.Corners[1], Reversed.Corners[2]);
    Mesh.Triangles.push_back(Reversed);
  }
  for (size_t Index = 0; Index < Mesh.Triangles.size(); ++Index) {
    fixture_triangle &Triangle = Mesh.Triangles[Index];
    Triangle.Material = (torvex_int32)(Index % 3 == 2 ? 3 : Index % 3);
    Triangle.EndsPolygon = Index % 2 == 1;
    for (torvex_int32 k = 0; k < 3; ++k) Triangle.Corners[k].PolygonCorner = (torvex_int32)(Index % 2) + k;
  }
  return Mesh;
}

torvex_int32 PositionVertex(mesh_builder const *Builder, torvex_int32 Vertex) {
  while (Vertex >= Builder->PositionCount) Vertex = GetNextInRing(Builder, Vertex);
  return Vertex;
}

// Every side's neighbour found the plain way: the next side, in side order
// and round to the first, over the same pair of position vertices.
std::vector<torvex_int32> NeighboursByPairs(mesh_builder const *Builder, torvex_tri_topology const *Topology) {
  std::map<std::pair<torvex_int32, torvex_int32>, std::vector<torvex_int32>> SidesOfPair;
  std::vector<std::pair<torvex_int32, torvex_int32>> PairOfEntry;
  for (torvex_int32 Entry = 0; Entry < Topology->IndexCount; ++Entry) {
    torvex_int32 const Triangle = Entry / 3, k = Entry % 3;
    torvex_int32 const A = PositionVertex(Builder, Topology->Indices[Entry].Int32);
    torvex_int32 const B = PositionVertex(Builder, Topology->Indices[3 * Triangle + (k + 1) % 3].Int32);
    PairOfEntry.push_back(A < B ? std::make_pair(A, B) : std::make_pair(B, A));
    SidesOfPair[PairOfEntry.back()].push_back(4 * Triangle + k);
  }
  std::vector<torvex_int32> Neighbours;
  for (torvex_int32 Entry = 0; Entry < Topology->IndexCount; ++Entry) {
    std::vector<torvex_int32> const &Sides = SidesOfPair[PairOfEntry[(size_t)Entry]];
    torvex_int32 const Side = 4 * (Entry / 3) + Entry % 3;
    size_t Place = 0;
    while (Sides[Place] != Side) ++Place;
    Neighbours.push_back(Sides[(Place + 1) % Sides.size()]);
  }
  return Neighbours;
}

// What the builder holds after EndMeshInPlace and is read later: the side
// hash's records and bucket heads and every triangle's output place.
struct builder_state {
  std::vector<char> Edges;
  std::vector<torvex_int32> Heads, OutputIndices;
};

builder_state ReadBuilderState(mesh_builder const *Builder) {
  builder_state State;
  for (torvex_int32 Index = 0; Index < (torvex_int32)Builder->Edges.TotalUsedUnitCount; ++Index) {
    char const *Record = (char const *)GetStackUnit(&Builder->Edges, Index);
    State.Edges.insert(State.Edges.end(), Record, Record + sizeof(mesh_builder_edge));
  }
  State.Heads.assign(Builder->EdgeBuckets, Builder->EdgeBuckets + ((size_t)1 << Builder->EdgeBucketBits));
  for (torvex_int32 Triangle = 0; Triangle < Builder->TriangleCount; ++Triangle)
    State.OutputIndices.push_back(GetTriangleOutputIndex(Builder, Triangle));
  return State;
}

// Blocks at one address, so that the pointers inside them compare too.
struct shared_blocks {
  std::vector<std::uint64_t> VertexWords, TopologyWords;
  torvex_int32 VertexSize, TopologySize;
  explicit shared_blocks(mesh_builder const *Builder)
      : VertexWords((size_t)GetResultingVertexDataSize(Builder) / 8 + 1),
        TopologyWords((size_t)GetResultingTopologySize(Builder) / 8 + 1),
        VertexSize(GetResultingVertexDataSize(Builder)),
        TopologySize(GetResultingTopologySize(Builder)) {}
  std::vector<char> End(mesh_builder *Builder, torvex_tri_topology **Topology) {
    std::memset(VertexWords.data(), 0, VertexWords.size() * 8);
    std::memset(TopologyWords.data(), 0, TopologyWords.size() * 8);
    torvex_vertex_data *Data = nullptr;
    EndMeshInPlace(Builder, VertexWords.data(), &Data, TopologyWords.data(), Topology);
    std::vector<char> Bytes((char const *)VertexWords.data(), (char const *)VertexWords.data() + VertexSize);
    Bytes.insert(Bytes.end(), (char const *)TopologyWords.data(), (char const *)TopologyWords.data() + TopologySize);
    return Data ? Bytes : std::vector<char>();
  }
};

// Ending a mesh of two million triangles (its side map above all) took
// over half a second after Cancel was pressed: with the builder's Stop flag
// raised the end gives up, quietly, on one thread or eight.
TEST(MeshBuilderOutput, EndingGivesUpOnceTheBuilderIsStopped) {
  fixture_mesh const Mesh = MakeBusyMesh();
  for (torvex_int32 Threads : {1, 8}) {
    SCOPED_TRACE(Threads);
    fixture_options Options;
    Options.ThreadCount = Threads;
    built_mesh Built;
    mesh_builder *Builder = Built.Builder = BeginFixtureMesh(Mesh, Options);
    ASSERT_NE(nullptr, Builder);
    torvex_uint8 Stop = 1;
    Builder->Stop = &Stop;
    shared_blocks Blocks(Builder);
    log_capture Log;
    torvex_tri_topology *Topology = nullptr;
    EXPECT_TRUE(Blocks.End(Builder, &Topology).empty()) << "no vertex data";
    EXPECT_EQ(nullptr, Topology);
    EXPECT_EQ("", Log.All());
  }
}

// The work of EndMeshInPlace cut into ranges on several threads (the side
// hash filled bucket range by bucket range) must leave the blocks and the
// builder exactly as one thread does: a first end, a second that adds every
// side again beside the first records, and a third whose sides no longer
// fit and are found through the earlier records.
TEST(MeshBuilderOutput, EndingOnEightThreadsWritesWhatOneThreadWrites) {
  fixture_mesh const Mesh = MakeBusyMesh();
  ASSERT_GE(Mesh.Triangles.size(), 16384u) << "smaller meshes stay on one thread";
  struct {
    char const *What;
    bool DisableWelding, Tangents;
    torvex_int32 BucketBits;  // 0: the builder's own; else few buckets, so chains hold many pairs
  } const Cases[] = {
      {"welded, tangent frames", false, true, 0},
      {"welding off", true, false, 0},
      {"256 buckets", false, false, 8},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.What);
    fixture_options Options;
    Options.DisableWelding = Case.DisableWelding;
    Options.Tangents = Case.Tangents;
    built_mesh OneMesh, EightMesh;  // free the builders
    Options.ThreadCount = 1;
    mesh_builder *One = OneMesh.Builder = BeginFixtureMesh(Mesh, Options);
    Options.ThreadCount = 8;
    mesh_builder *Eight = EightMesh.Builder = BeginFixtureMesh(Mesh, Options);
    ASSERT_TRUE(One && Eight);
    if (Case.BucketBits) One->EdgeBucketBits = Eight->EdgeBucketBits = Case.BucketBits;
    shared_blocks Blocks(One);
    ASSERT_EQ(Blocks.VertexSize, GetResultingVertexDataSize(Eight));
    ASSERT_EQ(Blocks.TopologySize, GetResultingTopologySize(Eight));
    for (char const *Round : {"first end", "second end", "third end, sides left out"}) {
      log_capture Log;
      torvex_tri_topology *Topology = nullptr;
      std::vector<char> const OneBytes = Blocks.End(One, &Topology);
      ASSERT_FALSE(OneBytes.empty()) << Round;
      EXPECT_EQ(NeighboursByPairs(One, Topology), std::vector<torvex_int32>((torvex_int32 const *)Topology->SideToNeighborMap,
                                                                       (torvex_int32 const *)Topology->SideToNeighborMap +
                                                                           Topology->SideToNeighborCount))
          << Round;
      std::vector<char> const EightBytes = Blocks.End(Eight, &Topology);
      EXPECT_TRUE(OneBytes == EightBytes) << Round;
      builder_state const OneState = ReadBuilderState(One), EightState = ReadBuilderState(Eight);
      EXPECT_TRUE(OneState.Edges == EightState.Edges) << Round;
      EXPECT_EQ(OneState.Heads, EightState.Heads) << Round;
      EXPECT_EQ(OneState.OutputIndices, EightState.OutputIndices) << Round;
      EXPECT_EQ(Round[0] == 't', Log.Contains("side hash is full")) << Round;
    }
  }
}

}  // namespace
