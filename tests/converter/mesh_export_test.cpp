// Meshes through a whole headless export into a mirrored, rescaled basis:
// the written meshes must be the scene's meshes moved by the conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "loaded_tree.h"
#include "mesh_export_check.h"
#include "test_support.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_data_model.h"
#include "torvex_requester.h"
#include "torvex_settings_tree.h"

namespace {

enum : torvex_uint32 {
  CoordinateSystemSettingId = 136,
  LeftHandedYUpOptionId = 140,
  RescaleSceneSettingId = 144,
  UnitsPerMeterSettingId = 145,
};

float const TargetUnitsPerMeter = 2.5f;

void ChooseMirroredRescaledBasis(settings_node *Root) {
  settings_node *File = FindCategoryWithSetting(Root, CoordinateSystemSettingId);
  ASSERT_NE(File, nullptr);
  SelectSettingsOption(File, CoordinateSystemSettingId, LeftHandedYUpOptionId);
  SetSettingsCheckbox(File, RescaleSceneSettingId, true);
  SetSettingValueFloat(FindSettingById(File->Requester, UnitsPerMeterSettingId), TargetUnitsPerMeter);
}

// The conversion from the scene's axes (right, up, back as the exporter
// reads them from the up axis) and units into a left-handed Y-up basis of
// TargetUnitsPerMeter.
void MirroredBasisOf(std::string const &Path, float L[9]) {
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(Path));
  FbxGlobalSettings &Settings = Scene.Scene->GetGlobalSettings();
  int Sign = 1;
  int const Up = Settings.GetAxisSystem().GetUpVector(Sign);
  float const s = Sign < 0 ? -1.0f : 1.0f;
  float Source[3][3] = {{1, 0, 0}, {0, s, 0}, {0, 0, 1}};  // rows: right, up, back
  if (Up == FbxAxisSystem::eXAxis) {
    float const X[3][3] = {{0, 0, 1}, {s, 0, 0}, {0, -1, 0}};
    std::copy(&X[0][0], &X[0][0] + 9, &Source[0][0]);
  } else if (Up == FbxAxisSystem::eZAxis) {
    float const Z[3][3] = {{1, 0, 0}, {0, 0, s}, {0, -1, 0}};
    std::copy(&Z[0][0], &Z[0][0] + 9, &Source[0][0]);
  }
  float const Target[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};  // columns: right, up, back
  float const Scale = TargetUnitsPerMeter / (float)(100.0 / Settings.GetSystemUnit().GetScaleFactor());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float Sum = 0;
      for (int k = 0; k < 3; ++k) Sum += Target[r][k] * Source[k][c];
      L[3 * r + c] = Sum * Scale;
    }
}

TEST(MeshExport, MirroredRescaledBasisMovesEveryMeshWithTheFile) {
  std::string const Settings = WriteExportSettingsFileWith("mirrored_basis.tvs", NativePlatformOptionId,
                                                           NoCompressionOptionId, ChooseMirroredRescaledBasis);
  std::string const Files[] = {AssimpFbxPath("maxPbrMaterial_metalRough.fbx"),
                               AssimpFbxPath("cubes_with_mirroring_and_pivot.fbx"),
                               SharedFixturePath("rig_two_takes.fbx"), SharedFixturePath("two_materials.fbx"),
                               SharedFixturePath("blend_shapes.fbx")};
  int Index = 0;
  for (std::string const &Path : Files) {
    SCOPED_TRACE(Path);
    export_outcome const Outcome =
        RunHeadlessExport(Path, TestTempPath("mirrored_" + std::to_string(Index++) + ".tvx"), Settings);
    loaded_tree Tree;
    ASSERT_TRUE(LoadCleanExport(Outcome, &Tree));
    torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
    EXPECT_GT(Root->MeshCount, 0);
    float L[9];
    MirroredBasisOf(Path, L);
    float const Offset[3] = {0, 0, 0};
    EXPECT_GT(ExpectMeshesOfScene(Root, Path, L, Offset), 0);
    FreeLoadedTree(&Tree);
  }
}

}  // namespace

namespace {

// Rigid meshes go to the rigid vertex and index sections (1 and 2), skinned
// ones to the deformable sections (3 and 4).
TEST(MeshExport, VertexAndIndexArraysGoToTheSectionsOfTheirKind) {
  std::string const Settings = WriteExportSettingsFile("mesh_sections.tvs", NativePlatformOptionId, NoCompressionOptionId);
  struct section_case {
    std::string Path;
    bool Rigid, Deformable;
  } const Cases[] = {{SharedFixturePath("two_materials.fbx"), true, false},
                     {SharedFixturePath("rig_two_takes.fbx"), false, true}};
  int Index = 0;
  for (section_case const &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    export_outcome const Outcome =
        RunHeadlessExport(Case.Path, TestTempPath("sections_" + std::to_string(Index++) + ".tvx"), Settings);
    ASSERT_EQ(Outcome.ExitCode, 0) << Outcome.Log;
    for (int Section = 1; Section <= 4; ++Section) {
      bool const Expected = Section <= 2 ? Case.Rigid : Case.Deformable;
      EXPECT_EQ(GetFileSection(Outcome.Bytes, Section).ExpandedSize > 0, Expected) << Section;
    }
  }
}

}  // namespace

namespace {

std::string Id(int Value) { return std::to_string(Value); }

// A grid of Columns x Rows quads in the XY plane, skinned to three bones
// along X with overlapping weights. Each corner's normal leans with its
// quad and the UVs jump at every fifth column, so corners of one control
// point split into several vertices; colours are per control point.
std::string SkinnedGridFile(int Columns, int Rows) {
  std::vector<double> Points, Corners, Normals, UVs, Colors;
  for (int y = 0; y <= Rows; ++y)
    for (int x = 0; x <= Columns; ++x) {
      Points.insert(Points.end(), {(double)x, (double)y, std::sin(0.3 * x) * std::cos(0.2 * y)});
      Colors.insert(Colors.end(), {x / (double)Columns, y / (double)Rows, 0.5, 1});
    }
  int const Stride = Columns + 1;
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x) {
      int const Quad[4] = {y * Stride + x, y * Stride + x + 1, (y + 1) * Stride + x + 1, (y + 1) * Stride + x};
      for (int k = 0; k < 4; ++k) {
        Corners.push_back(k == 3 ? -1 - Quad[k] : Quad[k]);
        double const Lean = 0.1 * ((x * 7 + y * 3) % 5);
        double const Length = std::sqrt(1 + Lean * Lean);
        Normals.insert(Normals.end(), {Lean / Length, 0, 1 / Length});
        int const u = x + (k == 1 || k == 2), v = y + (k >= 2);
        UVs.insert(UVs.end(), {(u + (x % 5 == 0 ? 0.5 : 0.0)) / Columns, v / (double)Rows});
      }
    }
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Grid\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Points) +
      AsciiFbxArray("PolygonVertexIndex", Corners) +
      AsciiFbxLayerElement("LayerElementNormal", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("Normals", Normals)) +
      AsciiFbxLayerElement("LayerElementColor", 0, "ByControlPoint", "Direct", AsciiFbxArray("Colors", Colors)) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("UV", UVs), "map") +
      "\t}\n\tModel: 20, \"Model::Grid\", \"Mesh\" {\n\t}\n\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t}\n";
  std::string Connections = "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,10\n";
  std::vector<double> const Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int Bone = 0; Bone < 3; ++Bone) {
    std::vector<double> Indexes, Weights;
    for (int Point = 0; Point < (Rows + 1) * Stride; ++Point) {
      double const Distance = std::fabs(Point % Stride - Bone * Columns / 2.0) / (Columns / 2.0);
      if (Distance < 1) Indexes.push_back(Point), Weights.push_back(1 - Distance);
    }
    Objects += "\tModel: " + Id(100 + Bone) + ", \"Model::Bone" + Id(Bone) + "\", \"LimbNode\" {\n\t}\n";
    Objects += "\tDeformer: " + Id(200 + Bone) + ", \"SubDeformer::C" + Id(Bone) + "\", \"Cluster\" {\n" +
               AsciiFbxArray("Indexes", Indexes) + AsciiFbxArray("Weights", Weights) +
               AsciiFbxArray("Transform", Identity) + AsciiFbxArray("TransformLink", Identity) + "\t}\n";
    Connections += "\tC: \"OO\"," + Id(100 + Bone) + ",0\n\tC: \"OO\"," + Id(200 + Bone) + ",30\n\tC: \"OO\"," +
                   Id(100 + Bone) + "," + Id(200 + Bone) + "\n";
  }
  return AsciiFbxFile(Objects, Connections);
}

// The mesh phase converts corners side by side; what it writes must not
// depend on how many threads did it. The grid has more triangles than one
// block of corners, so blocks and ranges both have edges inside the mesh;
// it has quads enough to be triangulated in ranges side by side, and its
// file is large enough to be read in pieces side by side.
TEST(MeshExport, SameFileWithOneOrEightThreads) {
  std::string const Settings = WriteExportSettingsFile("mesh_threads.tvs", NativePlatformOptionId, NoCompressionOptionId);
  std::string const Grid = WriteTestFile("skinned_grid.fbx", AsciiFbxBytes(SkinnedGridFile(150, 120)));
  std::string const Files[] = {Grid, SharedFixturePath("rig_two_takes.fbx"), AssimpFbxPath("box.fbx")};
  int Index = 0;
  for (std::string const &Path : Files) {
    SCOPED_TRACE(Path);
    std::string const Name = "mesh_threads_" + std::to_string(Index++);
    SetCurveFitWorkerCountOverride(1);
    export_outcome const One = RunHeadlessExport(Path, TestTempPath(Name + "_1.tvx"), Settings);
    SetCurveFitWorkerCountOverride(8);
    export_outcome const Eight = RunHeadlessExport(Path, TestTempPath(Name + "_8.tvx"), Settings);
    SetCurveFitWorkerCountOverride(-1);
    loaded_tree Tree;
    ASSERT_TRUE(LoadCleanExport(Eight, &Tree));
    EXPECT_TRUE(One.Clean);
    EXPECT_TRUE(One.Bytes == Eight.Bytes) << "one and eight threads wrote different files";
    torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
    EXPECT_GT(Root->MeshCount, 0);
    if (Path == Grid && Root->MeshCount == 1) {
      torvex_mesh const *Mesh;
      std::memcpy(&Mesh, (char const *)Root->Meshes, sizeof(Mesh));
      torvex_tri_topology const *Topology = Mesh->PrimaryTopology;
      EXPECT_EQ(Topology->IndexCount, 3 * 2 * 150 * 120);
      // Split corners: more vertices than control points.
      EXPECT_GT(Mesh->PrimaryVertexData->Vertices.Count, 121 * 81);
    }
    FreeLoadedTree(&Tree);
  }
}

}  // namespace
