// Meshes through a whole headless export into a mirrored, rescaled basis:
// the written meshes must be the scene's meshes moved by the conversion.
#include <gtest/gtest.h>

#include <string>

#include "export_test_support.h"
#include "fbx_test_support.h"
#include "loaded_tree.h"
#include "mesh_export_check.h"
#include "test_support.h"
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
