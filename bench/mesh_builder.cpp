// Mesh builder speed beside Debian's meshoptimizer, both warm in one process
// on one input: a UV sphere of 400 segments x 251 rings (100,002 control
// points, 200,000 triangles, normals along the positions, a u seam, one u
// per pole triangle), which welds into 101,050 vertices.
//
// - weld: our BeginMesh, PushVertex and AddTriangle over the corners, beside
//   meshopt_generateVertexRemap over the same corners as an unindexed
//   stream of position, normal and uv (32 bytes each); unique counts must
//   agree. Goal: within 5x.
// - end: sizing and EndMeshInPlace (groups, maps, side-to-neighbour map).
// - tangents: GenerateTangentSpace on the welded sphere, and on a copy whose
//   u is mirrored in every other column (every ring vertex splits); each as a
//   ratio to the weld of the same mesh. Goals 3x and 10x.
// Peak memory is the process's resident peak (ru_maxrss) after all runs.
// Run: bench_mesh_builder [repeats]
#include <meshoptimizer.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh_fixture.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_mesh_builder.h"
#include "torvex_tangent_frames.h"

namespace {

typedef std::chrono::steady_clock bench_clock;

double SecondsSince(bench_clock::time_point Start) {
  return std::chrono::duration<double>(bench_clock::now() - Start).count();
}

mesh_builder *Weld(fixture_mesh const &Mesh) {
  torvex_int32 const Positions = (torvex_int32)(Mesh.Positions.size() / 3);
  mesh_builder *Builder = BeginMesh(Positions, (torvex_int32)Mesh.Triangles.size(), 1, 0, FixtureLayout);
  if (!Builder) return nullptr;
  for (torvex_int32 Position = 0; Position < Positions; ++Position) {
    std::memcpy(Builder->CurrentPosition, &Mesh.Positions[3 * (size_t)Position], 12);
    PushVertex(Builder);
  }
  for (fixture_triangle const &Triangle : Mesh.Triangles) {
    for (int k = 0; k < 3; ++k) {
      fixture_corner const &Corner = Triangle.Corners[k];
      Builder->CornerPositionVertex[k] = Corner.Position;
      // The corner layout: Normal, Tangent, Binormal, TangentBinormalCross
      // (3 floats each), then the layout's one channel, TextureCoordinates0
      // (4 floats), written in place as the exporter's hot loop would.
      std::memcpy(Builder->CornerRecord[k], Corner.Normal, 12);
      std::memcpy((char *)Builder->CornerRecord[k] + 48, Corner.UV, 8);
    }
    AddTriangle(Builder);
  }
  return Builder;
}

// Sizes and writes the blocks; returns the vertex count written.
torvex_int32 End(mesh_builder *Builder) {
  std::vector<std::uint64_t> VertexBlock((size_t)GetResultingVertexDataSize(Builder) / 8 + 1);
  std::vector<std::uint64_t> TopologyBlock((size_t)GetResultingTopologySize(Builder) / 8 + 1);
  torvex_vertex_data *Data;
  torvex_tri_topology *Topology;
  EndMeshInPlace(Builder, VertexBlock.data(), &Data, TopologyBlock.data(), &Topology);
  return Data && Topology ? Data->Vertices.Count : -1;
}

std::vector<float> CornerStream(fixture_mesh const &Mesh) {
  std::vector<float> Stream;
  Stream.reserve(Mesh.Triangles.size() * 24);
  for (fixture_triangle const &Triangle : Mesh.Triangles)
    for (fixture_corner const &Corner : Triangle.Corners) {
      Stream.insert(Stream.end(), &Mesh.Positions[3 * (size_t)Corner.Position],
                    &Mesh.Positions[3 * (size_t)Corner.Position] + 3);
      Stream.insert(Stream.end(), Corner.Normal, Corner.Normal + 3);
      Stream.insert(Stream.end(), Corner.UV, Corner.UV + 2);
    }
  return Stream;
}

struct timings {
  double Weld = 1e30, End = 1e30, Tangents = 1e30;
  torvex_int32 Vertices = 0, VerticesWithTangents = 0;
};

void TimeOurs(fixture_mesh const &Mesh, timings *Best) {
  auto Start = bench_clock::now();
  mesh_builder *Builder = Weld(Mesh);
  Best->Weld = std::min(Best->Weld, SecondsSince(Start));
  Start = bench_clock::now();
  Best->Vertices = End(Builder);
  Best->End = std::min(Best->End, SecondsSince(Start));
  FreeMeshBuilder(Builder);

  Builder = Weld(Mesh);
  Start = bench_clock::now();
  GenerateTangentSpace(Builder);
  Best->Tangents = std::min(Best->Tangents, SecondsSince(Start));
  Best->VerticesWithTangents = GetMeshBuilderVertexCount(Builder);
  FreeMeshBuilder(Builder);
}

}  // namespace

int main(int ArgumentCount, char **Arguments) {
  int const Repeats = ArgumentCount > 1 ? std::max(1, std::atoi(Arguments[1])) : 5;
  fixture_mesh const Sphere = MakeSphere(400, 251, false);
  fixture_mesh const Mirrored = MakeSphere(400, 251, true);
  std::printf("sphere: %zu control points, %zu triangles; %d repeats, best time of each\n",
              Sphere.Positions.size() / 3, Sphere.Triangles.size(), Repeats);

  std::vector<float> const Stream = CornerStream(Sphere);
  size_t const Corners = Stream.size() / 8;
  std::vector<unsigned int> Remap(Corners);
  double Peer = 1e30;
  size_t PeerUnique = 0;
  timings Ours, OursMirrored;
  for (int Repeat = 0; Repeat < Repeats; ++Repeat) {
    auto Start = bench_clock::now();
    PeerUnique = meshopt_generateVertexRemap(Remap.data(), nullptr, Corners, Stream.data(), Corners, 32);
    Peer = std::min(Peer, SecondsSince(Start));
    TimeOurs(Sphere, &Ours);
    TimeOurs(Mirrored, &OursMirrored);
  }
  bool const CountsAgree = Ours.Vertices == 101050 && PeerUnique == 101050;
  std::printf("weld          ours %8.2f ms  meshoptimizer %8.2f ms  ratio %5.2fx (goal 5x)  vertices %d / %zu%s\n",
              Ours.Weld * 1e3, Peer * 1e3, Ours.Weld / Peer, Ours.Vertices, PeerUnique,
              CountsAgree ? "" : "  MISMATCH (expected 101050)");
  std::printf("end           ours %8.2f ms  (sizing, blocks, side map)\n", Ours.End * 1e3);
  std::printf("tangents      ours %8.2f ms  ratio to weld %5.2fx (goal 3x)   vertices %d%s\n", Ours.Tangents * 1e3,
              Ours.Tangents / Ours.Weld, Ours.VerticesWithTangents,
              Ours.VerticesWithTangents == Ours.Vertices ? "" : "  (splits on a consistent sphere)");
  std::printf("mirrored      weld %8.2f ms  tangents %8.2f ms  ratio %5.2fx (goal 10x)  vertices %d -> %d\n",
              OursMirrored.Weld * 1e3, OursMirrored.Tangents * 1e3, OursMirrored.Tangents / OursMirrored.Weld,
              OursMirrored.Vertices, OursMirrored.VerticesWithTangents);
  struct rusage Usage = {};
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("peak resident memory of the process: %ld KiB\n", (long)Usage.ru_maxrss);
  return CountsAgree ? 0 : 1;
}
