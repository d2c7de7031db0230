// Scenes of many small meshes that each carry something (a blend shape, a
// material): what the export allocates for them must grow with their count,
// by no more for each further mesh than that mesh's own data needs. The
// allocations are counted through the tracked allocator, never timed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "heap_failure.h"
#include "phase_scene.h"
#include "fbx_torvex_tool_context.h"
#include "fbx_torvex_tool_interface.h"
#include "torvex_animation_phase.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {

// Cube c: a model with its own geometry (8 points, 6 quads) and, with
// BlendShape, one blend-shape channel whose one target lifts the top face.
std::string CubeObjects(int c, bool BlendShape) {
  std::string Id = std::to_string(1000 + 10 * c), Name = "Cube" + std::to_string(c);
  std::string Text =
      "Geometry: " + Id + "1, \"Geometry::" + Name + "\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}) +
      AsciiFbxArray("PolygonVertexIndex",
                    {0, 1, 3, -3, 4, 6, 7, -6, 0, 4, 5, -2, 2, 3, 7, -7, 0, 2, 6, -5, 1, 5, 7, -4}) +
      "}\n"
      "Model: " + Id + "0, \"Model::" + Name + "\", \"Mesh\" {\n"
      "Properties70:  {\n\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," + std::to_string(3 * c) +
      ",0,0\n}\n}\n";
  if (BlendShape)
    Text += "Deformer: " + Id + "4, \"Deformer::" + Name + "\", \"BlendShape\" {\n}\n"
            "Deformer: " + Id + "5, \"SubDeformer::Lift\", \"BlendShapeChannel\" {\n\tDeformPercent: 0\n" +
            AsciiFbxArray("FullWeights", {100}) + "}\n"
            "Geometry: " + Id + "6, \"Geometry::Lift\", \"Shape\" {\n" + AsciiFbxArray("Indexes", {4, 5, 6, 7}) +
            AsciiFbxArray("Vertices", {0, 0, 0.5, 0, 0, 0.5, 0, 0, 0.5, 0, 0, 0.5}) + "}\n";
  return Text;
}

std::string CubeConnections(int c, bool BlendShape) {
  std::string Id = std::to_string(1000 + 10 * c);
  std::string Text = "C: \"OO\"," + Id + "0,0\nC: \"OO\"," + Id + "1," + Id + "0\n";
  if (BlendShape)
    Text += "C: \"OO\"," + Id + "4," + Id + "1\nC: \"OO\"," + Id + "5," + Id + "4\nC: \"OO\"," + Id + "6," + Id +
            "5\n";
  return Text;
}

std::vector<unsigned char> CubeScene(int Count, bool BlendShape) {
  std::string Objects, Connections;
  for (int c = 0; c < Count; ++c) {
    Objects += CubeObjects(c, BlendShape);
    Connections += CubeConnections(c, BlendShape);
  }
  return AsciiFbxBytes(AsciiFbxFile(Objects, Connections));
}

// A scene of Count cubes read into a node graph with its settings tree, as
// the scene parser has them when its phases start.
struct cube_scene : phase_scene {
  cube_scene(int Count, bool BlendShape) {
    if (S.ImportBytes(CubeScene(Count, BlendShape), "cubes.fbx"))
      PreparePhaseScene(this, "cubes.fbx", 2 * Count + 8, nullptr);
  }
};

// Blocks the blend-shape half of the animation phase allocates for a scene
// of Count cubes with one blend shape each; every deformer must have made
// its track group.
torvex_uint64 CountMorphAnimationAllocations(int Count) {
  cube_scene Scene(Count, true);
  EXPECT_NE(Scene.Graph, nullptr);
  if (!Scene.Graph) return 0;
  EXPECT_EQ(Scene.Graph->BlendShapeCount, Count);
  torvex_animation *Animation = ExportAnimation(Scene.Tool, Scene.Graph->Takes, &Scene.Context, nullptr, nullptr);
  EXPECT_NE(Animation, nullptr);
  torvex_int32 const GroupsBefore = Animation ? Animation->TrackGroupCount : 0;
  torvex_uint64 const Before = NextAllocationNumber();
  ExportMorphAnimations(Scene.Tool, Scene.Graph->Takes, Animation, &Scene.Context, nullptr);
  torvex_uint64 const After = NextAllocationNumber();
  EXPECT_FALSE(Scene.Context.Refused);
  EXPECT_EQ(Animation ? Animation->TrackGroupCount - GroupsBefore : 0, Count);
  return After - Before - 1;  // the first probe's own block
}

// The fitting pool starts its threads, and each sizes its solver, once for
// all deformers rather than once for each: a further deformer costs only
// the blocks its own track group and fitted curve are built from (nine),
// not a job context, sample buffers and a solver for every thread.
TEST(ManyMeshes, BlendShapesShareOneRunOfTheFittingPool) {
  SetCurveFitWorkerCountOverride(8);
  torvex_uint64 const Few = CountMorphAnimationAllocations(8);
  torvex_uint64 const Many = CountMorphAnimationAllocations(40);
  SetCurveFitWorkerCountOverride(-1);
  ASSERT_GT(Many, Few);
  torvex_uint64 const PerDeformer = (Many - Few) / 32;
  EXPECT_LE(PerDeformer, 9u) << "blocks for 8 deformers: " << Few << ", for 40: " << Many;
}

}  // namespace
