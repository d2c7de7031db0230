// Morph targets, bone-binding clean-up and extended data of the mesh phase,
// over generated and shared FBX scenes: ExportMesh, the targets in the
// frame's order and FinishMesh, as the frame runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbx_torvex_tool_interface.h"
#include "loaded_tree.h"
#include "mesh_export_check.h"
#include "test_support.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_data_model.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_morph_phase.h"
#include "torvex_mesh_morph_targets.h"
#include "torvex_mesh_phase.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_vertex_data.h"

namespace {

// Setting ids the fixture's helpers look up in the mesh's settings by number.
enum : torvex_uint32 {
  BonesPerVertexId = 8,
  IncludeTopologyId = 77,
  PositionCurveTypeId = 189,
  PreserveBonesId = 247,
};

// Row-major identity; element 12 is the x translation, which FourBoneStripFile sets per bone.
std::vector<double> const Identity16 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// 10 * TicksPerFrame is frame 10, the end of every generated span.
torvex_int64 const TicksPerFrame = 1539538600;  // 30 frames per second

// One Model object; a Properties70 block is written only when Properties is not empty.
std::string ModelNode(int Id, char const *Name, char const *Kind, std::string const &Properties = "") {
  return "\tModel: " + std::to_string(Id) + ", \"Model::" + Name + "\", \"" + Kind + "\" {\n" +
         (Properties.empty() ? "" : "\t\tProperties70:  {\n" + Properties + "\t\t}\n") + "\t}\n";
}

// With a property the connection is object-to-property ("OP"), naming the property the child
// drives; without one it is object-to-object ("OO"). Child comes before parent, and parent 0 is
// the scene root.
std::string Connect(int Child, int Parent, std::string const &Property = "") {
  if (!Property.empty())
    return "\tC: \"OP\"," + std::to_string(Child) + "," + std::to_string(Parent) + ", \"" + Property + "\"\n";
  return "\tC: \"OO\"," + std::to_string(Child) + "," + std::to_string(Parent) + "\n";
}

// Curve 60, going linearly from 0 at frame 0 to Value at frame 10.
std::string LinearCurveToFrame10(double Value) {
  return "\tAnimationCurve: 60, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n" +
         AsciiFbxArray("KeyTime", {0, 10.0 * TicksPerFrame}) + AsciiFbxArray("KeyValueFloat", {0, Value}) +
         AsciiFbxArray("KeyAttrFlags", {4}) + AsciiFbxArray("KeyAttrDataFloat", {0, 0, 0, 0}) +
         AsciiFbxArray("KeyAttrRefCount", {2}) + "\t}\n";
}

// A quad of two triangles in the z = 0 plane whose node moves along x from
// 0 at frame 0 to 10 at frame 10, linearly.
std::string MovingQuadFile() {
  std::string const Curve = LinearCurveToFrame10(10);
  // PolygonVertexIndex ends each polygon with the bitwise complement of its last index: -3 is 2
  // and -4 is 3, giving triangles (0, 1, 2) and (0, 2, 3).
  std::string const Objects =
      "\tGeometry: 10, \"Geometry::Quad\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 0, 2, -4}) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct",
                           AsciiFbxArray("Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})) +
      "\t}\n" +
      ModelNode(20, "Mover", "Mesh", "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0\n") +
      "\tAnimationStack: 40, \"AnimStack::Take\", \"\" {\n\t}\n"
      "\tAnimationLayer: 41, \"AnimLayer::Base\", \"\" {\n\t}\n"
      "\tAnimationCurveNode: 50, \"AnimCurveNode::T\", \"\" {\n\t}\n" +
      Curve;
  // Model under root, geometry under model, layer under stack and curve node under layer; the
  // curve node drives the model's Lcl Translation and curve 60 its X channel.
  return AsciiFbxFile(Objects, Connect(20, 0) + Connect(10, 20) + Connect(41, 40) + Connect(50, 41) +
                                   Connect(50, 20, "Lcl Translation") + Connect(60, 50, "d|X"));
}

// A strip of four control points (i, i % 2, 0) in two triangles, each
// weighted by bones standing at (i, 0, 0); control point 1 gives its second
// bone, "Bone1", the least weight of three, so with two bones per vertex
// nothing is left of it.
std::string FourBoneStripFile() {
  std::vector<double> Points;
  for (int i = 0; i < 4; ++i) Points.insert(Points.end(), {(double)i, (double)(i % 2), 0});
  std::string Objects = "\tGeometry: 10, \"Geometry::Strip\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Points) +
                        AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 1, 3, -3}) + "\t}\n" +
                        ModelNode(20, "Strip", "Mesh") + "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t}\n";
  std::string Connections = Connect(20, 0) + Connect(10, 20) + Connect(30, 10);
  // Cluster i lists control points Indexes[i] with Weights[i]: control point 1 gets 0.6 from
  // Bone0, 0.1 from Bone1 and 0.3 from Bone2, and Bone1 weights no other point.
  std::vector<std::vector<double>> const Indexes = {{0, 1}, {1}, {1, 2}, {3}};
  std::vector<std::vector<double>> const Weights = {{1, 0.6}, {0.1}, {0.3, 1}, {1}};
  for (int i = 0; i < 4; ++i) {
    int const Bone = 1000 + i, Cluster = 5000 + i;
    std::string const Name = "Bone" + std::to_string(i);
    std::vector<double> Transform = Identity16, Link = Identity16;
    // Bone i stands at x = i: its link matrix translates by i and its cluster transform by -i.
    Transform[12] = -i, Link[12] = i;
    Objects += ModelNode(Bone, Name.c_str(), "LimbNode",
                         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," + std::to_string(i) + ",0,0\n");
    Objects += "\tDeformer: " + std::to_string(Cluster) + ", \"SubDeformer::C" + std::to_string(i) +
               "\", \"Cluster\" {\n" + AsciiFbxArray("Indexes", Indexes[i]) + AsciiFbxArray("Weights", Weights[i]) +
               AsciiFbxArray("Transform", Transform) + AsciiFbxArray("TransformLink", Link) + "\t}\n";
    // Each bone sits under the root, each cluster under the skin, and each bone links to its
    // cluster.
    Connections += Connect(Bone, 0) + Connect(Cluster, 30) + Connect(Bone, Cluster);
  }
  return AsciiFbxFile(Objects, Connections);
}

// The quad of MovingQuadFile, still, skinned wholly to one bone at the
// origin that turns about z from 0 degrees at frame 0 to 90 at frame 10,
// linearly.
std::string TurningBoneQuadFile() {
  std::string const Curve = LinearCurveToFrame10(90);
  // Positions start at x = 1, off the bone's origin, so every vertex moves as the bone turns;
  // cluster 31 binds all four control points at weight 1 with identity transform and link.
  std::string const Objects =
      "\tGeometry: 10, \"Geometry::Quad\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 0, 2, -4}) + "\t}\n" + ModelNode(20, "Quad", "Mesh") +
      ModelNode(21, "Turner", "LimbNode", "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,0\n") +
      "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t}\n"
      "\tDeformer: 31, \"SubDeformer::Turner\", \"Cluster\" {\n" +
      AsciiFbxArray("Indexes", {0, 1, 2, 3}) + AsciiFbxArray("Weights", {1, 1, 1, 1}) +
      AsciiFbxArray("Transform", Identity16) + AsciiFbxArray("TransformLink", Identity16) +
      "\t}\n"
      "\tAnimationStack: 40, \"AnimStack::Take\", \"\" {\n\t}\n"
      "\tAnimationLayer: 41, \"AnimLayer::Base\", \"\" {\n\t}\n"
      "\tAnimationCurveNode: 50, \"AnimCurveNode::R\", \"\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n"
      "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n" +
      Curve;
  // The curve node drives the bone's Lcl Rotation and curve 60 its Z channel, so the turn is about
  // z.
  return AsciiFbxFile(Objects, Connect(20, 0) + Connect(21, 0) + Connect(10, 20) + Connect(30, 10) +
                                   Connect(31, 30) + Connect(21, 31) + Connect(41, 40) + Connect(50, 41) +
                                   Connect(50, 21, "Lcl Rotation") + Connect(60, 50, "d|Z"));
}

// One parse's graph, settings and phase context over a scene, with room
// for the meshes and vertex datas of the tests.
struct morph_phase_fixture {
  // Generated files are imported from bytes; shared fixtures are imported from their path and keep
  // the time mode and span they carry.
  explicit morph_phase_fixture(std::vector<unsigned char> const &Bytes, std::string const &Path = "") {
    bool const Imported = Path.empty() ? S.ImportBytes(Bytes, "morph_phase_fixture.fbx") : S.Import(Path);
    EXPECT_TRUE(Imported) << S.Status.GetErrorString();
    // The default span of the generated files: frames 0 to 10 at 30 per second.
    if (Path.empty()) {
      S.Scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
      S.Scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(
          FbxTimeSpan(FbxTime(0), FbxTime(10 * TicksPerFrame)));
    }
    Tool = CreateToolContext(S.Scene, "morph_phase_fixture.fbx", nullptr, nullptr);
    Parser = BeginSceneParse(Tool);
    EXPECT_NE(Parser, nullptr);
    StartPhaseTestContext(&Context, Parser, Tool);
    // After a failed parse the context is started but the root arrays stay unset, and Mesh()
    // returns null for the tests' first assertion.
    if (!Parser) return;
    // A high limit, so only the clamping test, which lowers it, sees targets cut.
    Context.MaxMorphTargets = 65536;
    // Built meshes, vertex datas and topologies go into the fixture's own arrays, whose sizes of
    // 8, 64 and 8 the capacities below must not exceed.
    Context.Root.Meshes = (torvex_mesh **)Meshes;
    Context.Root.VertexDatas = (torvex_vertex_data **)VertexDatas;
    Context.Root.TriTopologies = (torvex_tri_topology **)Topologies;
    Context.RootCapacity[RootMeshes] = Context.RootCapacity[RootTriTopologies] = 8;
    Context.RootCapacity[RootVertexDatas] = 64;
  }
  // The parse is ended before the tool context it was begun from is freed.
  ~morph_phase_fixture() {
    EndSceneParse(Parser);
    FreeToolContext(Tool);
  }
  tool_mesh *Mesh() const { return Parser ? Parser->Graph->Meshes : nullptr; }
  // Dereferences Mesh(), so tests check Mesh() against null before any settings call.
  settings_node *Settings() const { return Mesh()->Settings; }
  void Check(torvex_uint32 Id, bool On) { SetSettingsCheckbox(Settings(), Id, On); }
  void SetValue(torvex_uint32 Id, torvex_real32 Value) {
    SetSettingValueFloat(FindSettingById(Settings()->Requester, Id), Value);
  }
  void Select(torvex_uint32 Id, torvex_uint32 Option) { SelectSettingsOption(Settings(), Id, Option); }
  // The whole phase for the first mesh, as the frame runs it.
  torvex_mesh *Export() {
    mesh_build_record *Record = ExportMesh(&Context, Mesh());
    EXPECT_NE(Record, nullptr);
    if (!Record) return nullptr;
    // Targets are built one index at a time, after ExportMesh and before FinishMesh, which comes
    // last; BuiltMesh then holds the result.
    for (torvex_int32 Target = 0, Count = GetMeshMorphCount(Record); Target < Count; ++Target)
      BuildMorphTargets(&Context, GetMeshMorphOption(Record), Target, Record);
    FinishMesh(&Context, Record);
    return Mesh()->BuiltMesh;
  }

  // The imported scene, which the tool context is created over.
  fbx_test_scene S;
  tool_context *Tool = nullptr;
  scene_parser *Parser = nullptr;
  phase_context Context;
  void *Meshes[8] = {}, *VertexDatas[64] = {}, *Topologies[8] = {};
};

// Copies a field so the assertion macros, which take their arguments by reference, compare a plain
// value and not the field itself, including fields of packed records read back from an exported
// file.
template <class T>
T Value(T Field) {
  return Field;
}

// Frame morphs with an explicit frame count; the count is a real32 setting.
void UseFrameMorphs(morph_phase_fixture &F, torvex_real32 Frames) {
  F.Select(MorphTargetsSettingId, FrameMorphsOptionId);
  F.Check(SetFrameCountSettingId, true);
  F.SetValue(FrameCountSettingId, Frames);
}

TEST(MorphPhase, FrameSnapshotsFollowTheMovingNode) {
  morph_phase_fixture F(AsciiFbxBytes(MovingQuadFile()));
  ASSERT_NE(F.Mesh(), nullptr);
  UseFrameMorphs(F, 11);
  log_capture Log;
  torvex_mesh *Mesh = F.Export();
  ASSERT_NE(Mesh, nullptr);
  ASSERT_EQ(Value(Mesh->MorphTargetCount), 11) << Log.All();
  torvex_vertex_data const *Base = Mesh->PrimaryVertexData;
  ASSERT_NE(Base, nullptr);
  std::vector<float> const BasePositions = ReadVertexFloats(Base, "Position", 3);
  // Eleven frames over the 0 to 10 span give one target a frame, so target t sits at frame t,
  // where the node's x is t and every vertex's delta is (t, 0, 0).
  for (int Target = 0; Target < 11; ++Target) {
    SCOPED_TRACE(Target);
    torvex_morph_target const &Morph = Mesh->MorphTargets[Target];
    EXPECT_EQ(Value(Morph.DataIsDeltas), 1);
    EXPECT_EQ(Value(Morph.ScalarName), nullptr);
    torvex_vertex_data const *Data = Morph.VertexData;
    ASSERT_NE(Data, nullptr);
    ASSERT_EQ(Value(Data->Vertices.Count), Value(Base->Vertices.Count));
    std::vector<float> const Deltas = ReadVertexFloats(Data, "Position", 3);
    for (int Vertex = 0; Vertex < Base->Vertices.Count; ++Vertex) {
      EXPECT_NEAR(Deltas[3 * Vertex], (float)Target, 1e-4f) << Vertex;
      EXPECT_EQ(Deltas[3 * Vertex + 1], 0.0f);
      EXPECT_EQ(Deltas[3 * Vertex + 2], 0.0f);
    }
  }
  EXPECT_EQ(BasePositions[0], 0.0f);  // the base mesh is taken at the span's start
  // Without the morph curve setting no curve sets are fitted.
  EXPECT_EQ(F.Mesh()->MorphCurveSetCount, 0);
  // The targets are taken from the same quad, so none is reported as split into triangles
  // differently from the base.
  EXPECT_FALSE(Log.Contains("differently triangulated")) << Log.All();
}

// Snapshots used to be skinned at time 0 in the scene's first pose, so the
// targets of a skinned mesh never moved with its bones. Each snapshot is
// skinned at its own time: frames 0, 5 and 10 turn the quad by 0, 45 and
// 90 degrees; relative to the bone, whose turn the targets undo, nothing
// moves.
TEST(MorphPhase, FrameSnapshotsOfASkinnedMeshFollowTheTurningBone) {
  struct {
    bool RelativeToBone;
    double Degrees[3];  // the turn each target shows
  } const Cases[] = {{false, {0, 45, 90}}, {true, {0, 0, 0}}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.RelativeToBone ? "relative to the bone" : "in the scene");
    morph_phase_fixture F(AsciiFbxBytes(TurningBoneQuadFile()));
    ASSERT_NE(F.Mesh(), nullptr);
    // Three frames over the 0 to 10 span land on frames 0, 5 and 10.
    UseFrameMorphs(F, 3);
    F.Check(AlwaysSkinnedSettingId, true);  // bone slots for one bone, so targets can be taken relative to it
    F.Check(RelativeToBoneSettingId, Case.RelativeToBone);
    log_capture Log;
    torvex_mesh *Mesh = F.Export();
    ASSERT_NE(Mesh, nullptr);
    ASSERT_EQ(Value(Mesh->MorphTargetCount), 3) << Log.All();
    std::vector<float> const Base = ReadVertexFloats(Mesh->PrimaryVertexData, "Position", 3);
    for (int Target = 0; Target < 3; ++Target) {
      SCOPED_TRACE(Target);
      torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData;
      ASSERT_NE(Data, nullptr);
      std::vector<float> const Deltas = ReadVertexFloats(Data, "Position", 3);
      ASSERT_EQ(Deltas.size(), Base.size());
      // The expected delta is the base position turned by Angle about z, minus the base: (1, 0) at
      // 90 degrees goes to (0, 1), a delta of (-1, 1).
      double const Angle = Case.Degrees[Target] * 3.14159265358979323846 / 180.0;
      for (size_t Vertex = 0; 3 * Vertex < Base.size(); ++Vertex) {
        double const x = Base[3 * Vertex], y = Base[3 * Vertex + 1];
        EXPECT_NEAR(Deltas[3 * Vertex], x * std::cos(Angle) - y * std::sin(Angle) - x, 1e-4) << Vertex;
        EXPECT_NEAR(Deltas[3 * Vertex + 1], x * std::sin(Angle) + y * std::cos(Angle) - y, 1e-4) << Vertex;
        EXPECT_NEAR(Deltas[3 * Vertex + 2], 0.0, 1e-5) << Vertex;
      }
    }
    // Neither mode may log an error.
    EXPECT_EQ(Log.CountOfType(ErrorLog), 0) << Log.All();
  }
}

// A quad whose blend shape has two channels: "Up" raises control point 0
// by 1, "Broken" moves it along x by Offset, a number as the file writes it.
std::string TwoChannelQuadFile(std::string const &Offset) {
  // Offset is pasted into the text as given, so spellings such as -nan and -inf reach the parser
  // unformatted, while the other arrays go through AsciiFbxArray.
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Quad\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 0, 2, -4}) + "\t}\n" + ModelNode(20, "Quad", "Mesh") +
      "\tDeformer: 30, \"Deformer::Blend\", \"BlendShape\" {\n\t}\n"
      "\tDeformer: 31, \"SubDeformer::Up\", \"BlendShapeChannel\" {\n" +
      AsciiFbxArray("FullWeights", {100}) + "\t}\n\tDeformer: 32, \"SubDeformer::Broken\", \"BlendShapeChannel\" {\n" +
      AsciiFbxArray("FullWeights", {100}) + "\t}\n\tGeometry: 40, \"Geometry::UpShape\", \"Shape\" {\n" +
      AsciiFbxArray("Indexes", {0}) + AsciiFbxArray("Vertices", {0, 0, 1}) +
      "\t}\n\tGeometry: 41, \"Geometry::BrokenShape\", \"Shape\" {\n" + AsciiFbxArray("Indexes", {0}) +
            "Vertices: *3 {\n\ta: " + Offset + ",0,0\n}\n\t}\n";
  // Both channels hang off the blend shape deformer on the geometry, each with its own shape
  // geometry.
  return AsciiFbxFile(Objects, Connect(20, 0) + Connect(10, 20) + Connect(30, 10) + Connect(31, 30) +
                                   Connect(32, 30) + Connect(40, 31) + Connect(41, 32));
}

// A target with a value that is not a finite number is left out (no
// vertex data), with one warning; the mesh and its other targets stay.
TEST(MorphPhase, TargetsThatAreNotFiniteNumbersAreLeftOut) {
  // Either spelling makes target 1 unusable while target 0 stays whole.
  for (char const *Offset : {"-nan", "-inf"}) {
    SCOPED_TRACE(Offset);
    morph_phase_fixture F(AsciiFbxBytes(TwoChannelQuadFile(Offset)));
    ASSERT_NE(F.Mesh(), nullptr);
    F.Select(MorphTargetsSettingId, BlendShapeMorphsOptionId);
    log_capture Log;
    torvex_mesh *Mesh = F.Export();
    ASSERT_NE(Mesh, nullptr);
    ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
    ASSERT_EQ(Value(Mesh->MorphTargetCount), 2) << Log.All();
    EXPECT_TRUE(Log.Contains("Mesh Quad: morph target 1 is left out: 3 of its values are not finite numbers"))
        << Log.All();
    EXPECT_EQ(Log.CountOfType(WarningLog), 1) << Log.All();
    // A left-out target keeps its slot, so the count stays 2, but it has no vertex data.
    EXPECT_EQ(Value(Mesh->MorphTargets[1].VertexData), nullptr);
    torvex_vertex_data const *Up = Mesh->MorphTargets[0].VertexData;
    ASSERT_NE(Up, nullptr);
    // Index 2 is the first vertex's z, raised by 1 by Up.
    EXPECT_NEAR(ReadVertexFloats(Up, "Position", 3)[2], 1.0f, 1e-5f);
  }
}

// A quad with normals (0, 0, 1) by polygon vertex whose blend shape has one
// channel, "Up", raising control point 0 by 1.
std::string NormalQuadFile() {
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Quad\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3, 0, 2, -4}) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct",
                           AsciiFbxArray("Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})) +
      "\t}\n" + ModelNode(20, "Quad", "Mesh") +
      "\tDeformer: 30, \"Deformer::Blend\", \"BlendShape\" {\n\t}\n"
      "\tDeformer: 31, \"SubDeformer::Up\", \"BlendShapeChannel\" {\n" +
      AsciiFbxArray("FullWeights", {100}) + "\t}\n\tGeometry: 40, \"Geometry::UpShape\", \"Shape\" {\n" +
      AsciiFbxArray("Indexes", {0}) + AsciiFbxArray("Vertices", {0, 0, 1}) + "\t}\n";
  return AsciiFbxFile(Objects, Connect(20, 0) + Connect(10, 20) + Connect(30, 10) + Connect(31, 30) + Connect(40, 31));
}

// A target's normals are its snapshot's, turned as the base mesh's are. One
// that is not a finite number used to become a zero normal in that turn,
// before the target's count of such values saw it, and the target was kept.
// The base mesh refuses such a normal in the file, so the snapshot is given
// one only after the base is built: corner 1's normal becomes (0, x, 1).
TEST(MorphPhase, TargetsWithNormalsThatAreNotFiniteNumbersAreLeftOut) {
  // 0.5 is finite: the target is kept and nothing is warned about.
  for (double Bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 0.5}) {
    SCOPED_TRACE(Bad);
    morph_phase_fixture F(AsciiFbxBytes(NormalQuadFile()));
    ASSERT_NE(F.Mesh(), nullptr);
    F.Select(MorphTargetsSettingId, BlendShapeMorphsOptionId);
    log_capture Log;
    // Only ExportMesh runs before the normal is changed, so the base mesh is built from the file's
    // (0, 0, 1).
    mesh_build_record *Record = ExportMesh(&F.Context, F.Mesh());
    ASSERT_NE(Record, nullptr);
    ASSERT_EQ(GetMeshMorphCount(Record), 1);
    FbxMesh *Fbx = F.Mesh()->SceneNode->GetMesh();
    ASSERT_NE(Fbx->GetElementNormal(), nullptr);
    // The normal layer maps by polygon vertex directly, so entry 1 of its direct array is corner
    // 1's normal.
    Fbx->GetElementNormal()->GetDirectArray().SetAt(1, FbxVector4(0, Bad, 1, 0));
    BuildMorphTargets(&F.Context, GetMeshMorphOption(Record), 0, Record);
    FinishMesh(&F.Context, Record);
    torvex_mesh const *Mesh = F.Mesh()->BuiltMesh;
    ASSERT_NE(Mesh, nullptr);
    ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
    ASSERT_EQ(Value(Mesh->MorphTargetCount), 1) << Log.All();
    bool const Finite = std::isfinite(Bad);
    EXPECT_EQ(Log.Contains("Mesh Quad: morph target 0 is left out: 1 of its values are not finite numbers"), !Finite)
        << Log.All();
    EXPECT_EQ(Log.CountOfType(WarningLog), Finite ? 0 : 1) << Log.All();
    EXPECT_EQ(Value(Mesh->MorphTargets[0].VertexData) != nullptr, Finite);
  }
}

TEST(MorphPhase, VertexMorphCurvesReplaceTargetVertexData) {
  morph_phase_fixture F(AsciiFbxBytes(MovingQuadFile()));
  ASSERT_NE(F.Mesh(), nullptr);
  UseFrameMorphs(F, 11);
  // With morph curves on, targets keep their slots but lose their vertex data, and the curves on
  // the base's annotation set carry the motion.
  F.Check(MorphCurvesSettingId, true);
  // Degree 1: the solver's degree-2 fit of a line over 11 samples stops short
  // of the tolerance.
  F.SetValue(PositionCurveTypeId, 1);
  torvex_mesh *Mesh = F.Export();
  ASSERT_NE(Mesh, nullptr);
  ASSERT_EQ(Value(Mesh->MorphTargetCount), 11);
  for (int Target = 0; Target < 11; ++Target) {
    torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData;
    EXPECT_EQ(Data, nullptr);
  }
  torvex_vertex_data const *Base = Mesh->PrimaryVertexData;
  ASSERT_NE(Base, nullptr);
  ASSERT_GE(Value(Base->VertexAnnotationSetCount), 1);
  torvex_vertex_annotation_set const &Set = Base->VertexAnnotationSets[0];
  EXPECT_STREQ(Value(Set.Name), "VertexMorphCurvePosition");
  ASSERT_EQ(Value(Set.VertexAnnotations.Count), Value(Base->Vertices.Count));
  std::vector<float> const BasePositions = ReadVertexFloats(Base, "Position", 3);
  torvex_curve2 const *Curves = (torvex_curve2 const *)Set.VertexAnnotations.Items;
  // Each curve must stay within the tolerance the mesh's settings hold.
  torvex_real32 const Tolerance = GetSettingFloat(F.Settings(), 190);
  for (int Vertex = 0; Vertex < Base->Vertices.Count; ++Vertex)
    for (int Frame = 0; Frame <= 10; ++Frame) {
      // Curves are timed in seconds from the span's start, at 30 frames a second.
      curve_sample_context Time = {Frame / 30.0f, 0.0f, 0, 0, 0};
      torvex_real32 Position[3];
      EvaluateCurveAtTime(&Time, 3, &Curves[Vertex], Position, nullptr, false);
      EXPECT_NEAR(Position[0], BasePositions[3 * Vertex] + Frame, Tolerance) << Vertex << " " << Frame;
      EXPECT_NEAR(Position[1], BasePositions[3 * Vertex + 1], Tolerance);
    }
}

TEST(MorphPhase, TargetCountsAreClampedAndAFailedBuildAsksForNone) {
  struct clamp_case {
    char const *Name;
    torvex_real32 Frames;
    torvex_int32 Limit;
    torvex_int32 Expected;
    char const *Message;
  };
  clamp_case const Cases[] = {
      {"one frame lifts to two", 1, 65536, 2, "Morph target count of 1 is clamped to 2."},
      {"a limit below the frames", 11, 4, 4, "Morph target count of 11 exceeds limit of 4"},
      {"a limit with no room for two frames", 11, 1, 0, "no frame targets are extracted"},
  };
  // One frame is raised to two; a limit below the frame count cuts the targets to the limit; a
  // limit of 1 leaves no room for two frames, so no frame target is built.
  for (clamp_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    morph_phase_fixture F(AsciiFbxBytes(MovingQuadFile()));
    ASSERT_NE(F.Mesh(), nullptr);
    UseFrameMorphs(F, Case.Frames);
    // Lowered after the fixture's high limit, before the export reads it.
    F.Context.MaxMorphTargets = Case.Limit;
    log_capture Log;
    torvex_mesh *Mesh = F.Export();
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Value(Mesh->MorphTargetCount), Case.Expected);
    EXPECT_TRUE(Log.Contains(Case.Message)) << Log.All();
    for (int Target = 0; Target < Case.Expected; ++Target) {
      torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData;
      EXPECT_NE(Data, nullptr);
    }
  }
  // A mesh whose build failed keeps its target count but asks for none.
  morph_phase_fixture F(AsciiFbxBytes(MovingQuadFile()));
  ASSERT_NE(F.Mesh(), nullptr);
  UseFrameMorphs(F, 3);
  mesh_build_record *Record = ExportMesh(&F.Context, F.Mesh());
  ASSERT_NE(Record, nullptr);
  // BuildMeshData with a null third argument, then a cleared State, leaves the record with nothing
  // to build targets from.
  BuildMeshData(&F.Context, Record->State, nullptr);
  Record->State = nullptr;
  EXPECT_EQ(GetMeshMorphOption(Record), (torvex_uint32)FrameMorphsOptionId);
  // The option is still reported, but the count is zero, so the frame asks for no targets.
  EXPECT_EQ(GetMeshMorphCount(Record), 0);
  BuildMorphTargets(&F.Context, FrameMorphsOptionId, 0, Record);  // nothing to build from: no crash
  FinishMesh(&F.Context, Record);
  // Target 0 still exists in the built mesh, but with no vertex data.
  torvex_vertex_data const *Data = F.Mesh()->BuiltMesh->MorphTargets[0].VertexData;
  EXPECT_EQ(Data, nullptr);
}

TEST(MorphPhase, BlendShapeChannelsBecomeNamedDeltaTargets) {
  morph_phase_fixture F({}, SharedFixturePath("blend_shapes.fbx"));
  ASSERT_NE(F.Mesh(), nullptr);
  tool_mesh *Shaped = nullptr;
  // Keeps the last mesh in the graph whose geometry has a blend shape deformer.
  for (tool_mesh *Mesh = F.Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph)
    if (Mesh->SceneNode->GetGeometry() && Mesh->SceneNode->GetGeometry()->GetDeformerCount(FbxDeformer::eBlendShape))
      Shaped = Mesh;
  ASSERT_NE(Shaped, nullptr);
  SelectSettingsOption(Shaped->Settings, MorphTargetsSettingId, BlendShapeMorphsOptionId);
  // The scene's own record of the shapes, read before the export.
  FbxNode *Node = Shaped->SceneNode;
  FbxMesh *Base = Node->GetMesh();
  FbxBlendShape *Shape = (FbxBlendShape *)Base->GetDeformer(0, FbxDeformer::eBlendShape);
  int const Channels = Shape->GetBlendShapeChannelCount();
  ASSERT_EQ(Channels, 3);
  int const Points = Base->GetControlPointsCount();
  // The file's sparse offsets: listed control points and their offsets.
  std::vector<std::vector<FbxVector4>> Offsets((size_t)Channels, std::vector<FbxVector4>((size_t)Points));
  std::vector<std::vector<bool>> Listed((size_t)Channels, std::vector<bool>((size_t)Points, false));
  for (int Channel = 0; Channel < Channels; ++Channel) {
    FbxShape *Target = Shape->GetBlendShapeChannel(Channel)->GetTargetShape(0);
    std::vector<int> const &Indices = Target->StoredIndices();
    std::vector<double> const &Stored = Target->StoredOffsets();
    // Three offset values per stored index.
    ASSERT_EQ(Stored.size(), 3 * Indices.size());
    for (size_t i = 0; i < Indices.size(); ++i) {
      ASSERT_LT(Indices[i], Points);
      Listed[(size_t)Channel][(size_t)Indices[i]] = true;
      Offsets[(size_t)Channel][(size_t)Indices[i]] = FbxVector4(Stored[3 * i], Stored[3 * i + 1], Stored[3 * i + 2], 0);
    }
  }
  // The offsets are carried into world space by the node's transform at the tool's evaluation
  // time.
  FbxAMatrix const World = Node->EvaluateGlobalTransform(FbxTime(F.Tool->EvaluationTime));

  mesh_build_record *Record = ExportMesh(&F.Context, Shaped);
  ASSERT_NE(Record, nullptr);
  // Same order as the frame runs them: each target, then FinishMesh.
  for (torvex_int32 Target = 0, Count = GetMeshMorphCount(Record); Target < Count; ++Target)
    BuildMorphTargets(&F.Context, GetMeshMorphOption(Record), Target, Record);
  FinishMesh(&F.Context, Record);
  torvex_mesh const *Mesh = Shaped->BuiltMesh;
  ASSERT_EQ(Value(Mesh->MorphTargetCount), 3);
  char const *const Names[] = {"Smile", "Blink", "Puff"};
  for (int Channel = 0; Channel < Channels; ++Channel) {
    SCOPED_TRACE(Names[Channel]);
    torvex_morph_target const &Morph = Mesh->MorphTargets[Channel];
    EXPECT_STREQ(Value(Morph.ScalarName), Names[Channel]);
    EXPECT_EQ(Value(Morph.DataIsDeltas), 1);
    torvex_vertex_data const *Data = Morph.VertexData;
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Value(Data->Vertices.Count), Value(Mesh->PrimaryVertexData->Vertices.Count));
    std::vector<float> const Deltas = ReadVertexFloats(Data, "Position", 3);
    // The first control-point-count vertices are the control points in order.
    for (int Point = 0; Point < Points; ++Point) {
      FbxVector4 const &Offset = Offsets[(size_t)Channel][(size_t)Point];
      FbxVector4 const Moved = World.MultR(FbxVector4(Offset[0], Offset[1], Offset[2], 0));
      // The tolerance grows with the offset's length: 1e-5 * (1 + length).
      double const Size = std::sqrt(Offset[0] * Offset[0] + Offset[1] * Offset[1] + Offset[2] * Offset[2]);
      for (int Axis = 0; Axis < 3; ++Axis) {
        // Control points no shape lists must have a delta of exactly zero.
        if (!Listed[(size_t)Channel][(size_t)Point])
          EXPECT_EQ(Deltas[3 * Point + Axis], 0.0f) << Point;
        else
          EXPECT_NEAR(Deltas[3 * Point + Axis], Moved[Axis], 1e-5 * (1 + Size)) << Point;
      }
    }
  }
}

// Bindings of Mesh's topology: every TriangleToBoneIndices entry of each
// triangle names a binding that weights one of its vertices.
void ExpectTriangleBonesWeightTheirTriangles(torvex_mesh const *Mesh) {
  // Reads each vertex's two weights as floats and its two bone indices through a one-member uint32
  // layout, then checks every triangle's bone list against the bindings its three corners weight.
  torvex_tri_topology const *Topology = Mesh->PrimaryTopology;
  ASSERT_NE(Topology, nullptr);
  torvex_vertex_data const *Data = Mesh->PrimaryVertexData;
  std::vector<float> const Weights = ReadVertexFloats(Data, "BoneWeights", 2);
  torvex_data_type_definition Layout[2] = {};
  // Converting into a one-member layout gives the indices as uint32 whatever width the export
  // stored them in.
  Layout[0].Type = UInt32Member, Layout[0].Name = "BoneIndices", Layout[0].ArrayWidth = 2;
  Layout[1].Type = EndMember;
  std::vector<torvex_uint32> Bones((size_t)Data->Vertices.Count * 2);
  ConvertVertexLayouts(Data->Vertices.Count, Data->Vertices.Type, Data->Vertices.Items, Layout, Bones.data());
  torvex_int32 const Triangles = Topology->IndexCount / 3;
  // BonesForTriangle holds a start per triangle and one final end, so triangles + 1 entries.
  ASSERT_EQ(Value(Topology->BonesForTriangleCount), Triangles + 1);
  for (torvex_int32 Triangle = 0; Triangle < Triangles; ++Triangle) {
    std::set<torvex_uint32> Weighting;
    for (int Corner = 0; Corner < 3; ++Corner) {
      torvex_int32 const Vertex = Topology->Indices[3 * Triangle + Corner].Int32;
      for (int Slot = 0; Slot < 2; ++Slot)
        if (Weights[2 * (size_t)Vertex + Slot] > 0) Weighting.insert(Bones[2 * (size_t)Vertex + Slot]);
    }
    for (torvex_int32 Entry = Topology->BonesForTriangle[Triangle].Int32;
         Entry < Topology->BonesForTriangle[Triangle + 1].Int32; ++Entry) {
      torvex_int32 const Binding = Topology->TriangleToBoneIndices[Entry].Int32;
      // Each entry must be a valid binding index and one of the bindings that weight the triangle.
      EXPECT_GE(Binding, 0);
      EXPECT_LT(Binding, Value(Mesh->BoneBindingCount));
      EXPECT_TRUE(Weighting.count((torvex_uint32)Binding)) << Triangle << " " << Binding;
    }
  }
}

TEST(MorphPhase, UnweightedBoneLeavesTheBindingsAndTheTopologyRenumbered) {
  struct keep_case {
    bool Preserve;
    torvex_int32 Bindings;
  };
  // Without preserve, Bone1, left without weight once only two bones per vertex are kept, is
  // dropped, leaving 3; with preserve all 4 stay.
  for (keep_case Case : {keep_case{false, 3}, keep_case{true, 4}}) {
    SCOPED_TRACE(Case.Preserve);
    morph_phase_fixture F(AsciiFbxBytes(FourBoneStripFile()));
    ASSERT_NE(F.Mesh(), nullptr);
    F.SetValue(BonesPerVertexId, 2);
    F.Check(IncludeTopologyId, true);
    F.Check(PreserveBonesId, Case.Preserve);
    torvex_mesh *Mesh = F.Export();
    ASSERT_NE(Mesh, nullptr);
    ASSERT_EQ(Value(Mesh->BoneBindingCount), Case.Bindings);
    std::vector<std::string> Names;
    for (int Binding = 0; Binding < Mesh->BoneBindingCount; ++Binding)
      Names.push_back(Value(Mesh->BoneBindings[Binding].BoneName));
    if (!Case.Preserve) {
      // Bone1's record is gone and the later ones close up in order.
      EXPECT_EQ(Names, (std::vector<std::string>{"Bone0", "Bone2", "Bone3"}));
    }
    // Either way, the topology must name bindings by their final indices.
    ExpectTriangleBonesWeightTheirTriangles(Mesh);
  }
}

TEST(MorphPhase, RelativeToBoneTargetsOfAStillRigHaveNoDeltas) {
  // Bones that never move: every bone matrix is its bind transform times the
  // global it was bound at, so targets relative to the bones equal the base.
  morph_phase_fixture F(AsciiFbxBytes(FourBoneStripFile()));
  ASSERT_NE(F.Mesh(), nullptr);
  F.SetValue(BonesPerVertexId, 2);
  UseFrameMorphs(F, 3);
  F.Check(RelativeToBoneSettingId, true);
  log_capture Log;
  torvex_mesh *Mesh = F.Export();
  ASSERT_NE(Mesh, nullptr);
  ASSERT_EQ(Value(Mesh->MorphTargetCount), 3) << Log.All();
  for (int Target = 0; Target < 3; ++Target) {
    torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData;
    ASSERT_NE(Data, nullptr);
    torvex_int32 Offset;
    // Targets relative to the bones carry no BoneWeights member.
    EXPECT_EQ(FindVertexMember(Data->Vertices.Type, "BoneWeights", &Offset), nullptr);
    for (float Delta : ReadVertexFloats(Data, "Position", 3)) EXPECT_NEAR(Delta, 0.0f, 1e-5f);
  }
  EXPECT_EQ(Log.CountOfType(ErrorLog), 0) << Log.All();
}

// The moving quad with its default span (frames 0 to 10 at 30 per second)
// and axes (right-handed, Y up, centimetres) in the file itself.
std::string MovingQuadFileWithSpan() {
  std::string Text = MovingQuadFile();
  // The span stop, 10 * TicksPerFrame, is frame 10, the same span the fixture sets on generated
  // files.
  std::string const Settings =
      "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
      "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
      "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
      "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t\tP: \"TimeMode\", \"enum\", \"\", \"\",6\n"
      "\t\tP: \"TimeSpanStart\", \"KTime\", \"Time\", \"\",0\n"
      "\t\tP: \"TimeSpanStop\", \"KTime\", \"Time\", \"\"," + std::to_string(10 * TicksPerFrame) + "\n\t}\n}\n";
  // find must locate "Objects:", or insert at npos throws std::out_of_range; the string insert
  // returns is copied into the return value.
  return Text.insert(Text.find("Objects:"), Settings);
}

// More ids looked up by number, these in the file category found through CoordinateSystemId.
enum : torvex_uint32 {
  CoordinateSystemId = 136,
  LeftHandedYUpId = 140,
  RescaleSceneId = 144,
  UnitsPerMeterId = 145,
};

// A mirrored basis of 2.5 units per metre: from centimetres, Y up, right-handed,
// L = diag(0.025, 0.025, -0.025); frame snapshots of 11 frames, with or
// without vertex morph curves.
void ChooseMirroredFrameMorphs(settings_node *Root, bool Curves) {
  // Each category is found by a setting it holds: the coordinate system for the file, morph
  // targets for meshes.
  settings_node *File = FindCategoryWithSetting(Root, CoordinateSystemId);
  settings_node *Meshes = FindCategoryWithSetting(Root, MorphTargetsSettingId);
  ASSERT_NE(File, nullptr);
  ASSERT_NE(Meshes, nullptr);
  SelectSettingsOption(File, CoordinateSystemId, LeftHandedYUpId);
  SetSettingsCheckbox(File, RescaleSceneId, true);
  // Rescaling to 2.5 units per metre turns each centimetre into 0.01 * 2.5 = 0.025 units, the
  // scale in L.
  SetSettingValueFloat(FindSettingById(File->Requester, UnitsPerMeterId), 2.5f);
  SelectSettingsOption(Meshes, MorphTargetsSettingId, FrameMorphsOptionId);
  SetSettingsCheckbox(Meshes, SetFrameCountSettingId, true);
  SetSettingValueFloat(FindSettingById(Meshes->Requester, FrameCountSettingId), 11);
  SetSettingsCheckbox(Meshes, MorphCurvesSettingId, Curves);
  // Degree-1 position curves, set through the integer setter.
  SetSettingValue(FindSettingById(Meshes->Requester, PositionCurveTypeId), 1);
}

TEST(MorphExport, FrameTargetsAndMorphCurvesFollowTheFilesBasis) {
  std::string const Input = TestTempPath("moving_quad.fbx");
  {
    std::string const Text = MovingQuadFileWithSpan();
    FILE *File = std::fopen(Input.c_str(), "wb");
    ASSERT_NE(File, nullptr);
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);
  }
  // L's x scale turns the node's one unit a frame into 0.025 a frame; the mirrored z does not
  // show, as the node moves only along x.
  float const L[3] = {0.025f, 0.025f, -0.025f};
  for (bool Curves : {false, true}) {
    SCOPED_TRACE(Curves ? "morph curves" : "targets");
    // Each mode writes its own settings file, differing only in the morph curve choice.
    std::string const Settings = WriteExportSettingsFileWith(
        Curves ? "moving_curves.tvs" : "moving_targets.tvs", NativePlatformOptionId, NoCompressionOptionId,
        Curves ? [](settings_node *Root) { ChooseMirroredFrameMorphs(Root, true); }
               : [](settings_node *Root) { ChooseMirroredFrameMorphs(Root, false); });
    export_outcome const Outcome = RunHeadlessExport(Input, TestTempPath("moving_quad.tvx"), Settings);
    loaded_tree Tree;
    ASSERT_TRUE(LoadCleanExport(Outcome, &Tree));
    torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
    ASSERT_EQ(Value(Root->MeshCount), 1);
    torvex_mesh const *Mesh;
    std::memcpy(&Mesh, (void const *)Value(Root->Meshes), sizeof(Mesh));  // the file packs pointers by 4
    ASSERT_EQ(Value(Mesh->MorphTargetCount), 11) << Outcome.Log;
    torvex_vertex_data const *Base = Mesh->PrimaryVertexData;
    std::vector<float> const BasePositions = ReadVertexFloats(Base, "Position", 3);
    if (!Curves) {
      for (int Target = 0; Target < 11; ++Target) {
        torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData;
        ASSERT_NE(Data, nullptr);
        std::vector<float> const Deltas = ReadVertexFloats(Data, "Position", 3);
        for (int Vertex = 0; Vertex < Base->Vertices.Count; ++Vertex) {
          // Target t sits at frame t, moved 0.025 * t along x.
          EXPECT_NEAR(Deltas[3 * Vertex], L[0] * Target, 1e-5f) << Target << " " << Vertex;
          EXPECT_NEAR(Deltas[3 * Vertex + 1], 0.0f, 1e-6f);
          EXPECT_NEAR(Deltas[3 * Vertex + 2], 0.0f, 1e-6f);
        }
      }
    } else {
      // With curves, target 0 has no vertex data, and the motion lives in the base's position
      // curve set.
      torvex_vertex_data const *Data = Mesh->MorphTargets[0].VertexData;
      EXPECT_EQ(Data, nullptr);
      ASSERT_GE(Value(Base->VertexAnnotationSetCount), 1);
      torvex_vertex_annotation_set const &Set = Base->VertexAnnotationSets[0];
      EXPECT_STREQ(Value(Set.Name), "VertexMorphCurvePosition");
      ASSERT_EQ(Value(Set.VertexAnnotations.Count), Value(Base->Vertices.Count));
      torvex_curve2 const *Curves2 = (torvex_curve2 const *)Set.VertexAnnotations.Items;
      for (int Vertex = 0; Vertex < Base->Vertices.Count; ++Vertex)
        for (int Frame = 0; Frame <= 10; ++Frame) {
          curve_sample_context Time = {Frame / 30.0f, 0.0f, 0, 0, 0};
          torvex_real32 Position[3];
          EvaluateCurveAtTime(&Time, 3, &Curves2[Vertex], Position, nullptr, false);
          for (int Axis = 0; Axis < 3; ++Axis)
            EXPECT_NEAR(Position[Axis], BasePositions[3 * Vertex + Axis] + (Axis == 0 ? L[0] * Frame : 0.0f), 0.01f)
                << Vertex << " " << Frame;
        }
    }
    // Frees the tree this mode loaded before the next mode runs.
    FreeLoadedTree(&Tree);
  }
}

// The extended data member Name of Mesh, or null.
void const *FindExtendedMember(torvex_mesh const *Mesh, char const *Name, member_type *Kind) {
  // Walks the layout, adding each member's size to reach the next one's offset, and returns a
  // pointer into ExtendedData.Object at the first member whose name matches exactly; Kind is
  // written only on a match, and a null Type returns null at once.
  torvex_data_type_definition const *Type = Mesh->ExtendedData.Type;
  torvex_int32 Offset = 0;
  for (; Type && Type->Type != EndMember; Offset += GetMemberTypeSize(Type), ++Type)
    if (std::strcmp(Type->Name, Name) == 0) {
      *Kind = Type->Type;
      return (char const *)Mesh->ExtendedData.Object + Offset;
    }
  return nullptr;
}

TEST(MorphPhase, RigMeshKeepsItsUserPropertiesAsExtendedData) {
  morph_phase_fixture F({}, SharedFixturePath("rig_two_takes.fbx"));
  ASSERT_NE(F.Mesh(), nullptr);
  std::vector<mesh_build_record *> Records;
  for (tool_mesh *Mesh = F.Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph)
    if (mesh_build_record *Record = ExportMesh(&F.Context, Mesh)) Records.push_back(Record);
  for (mesh_build_record *Record : Records) FinishMesh(&F.Context, Record);
  int WithTeam = 0;
  for (tool_mesh *Mesh = F.Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    torvex_mesh const *Built = Mesh->BuiltMesh;
    ASSERT_NE(Built, nullptr);
    member_type Kind = EndMember;
    void const *Version = FindExtendedMember(Built, "FbxConverterVersion", &Kind);
    ASSERT_NE(Version, nullptr) << Value(Built->Name);
    EXPECT_EQ(Kind, (member_type)Int32Member);
    torvex_int32 Stored;
    // Copied out, since the member's place in the extended data may not suit a direct int32 read.
    std::memcpy(&Stored, Version, 4);
    EXPECT_EQ(Stored, 1);
    WithTeam += FindExtendedMember(Built, "Team", &Kind) != nullptr;
  }
  // Not every mesh needs a Team property, but at least one must carry it.
  EXPECT_GE(WithTeam, 1);
}

}  // namespace
