// The scene parser frame's own decisions: morph-target limits, snapshot
// order keys, scene units, section choices, checked appends to the root and
// the coordinate steps.
#include <gtest/gtest.h>

#include <cmath>

#include "settings_tree_test_support.h"
#include "test_support.h"
#include "torvex_export_operations.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_catalogue.h"

namespace {

// Every case in the table fits floor(262144 / Meshes) - 1, clamped to at least 1 and at most
// 65536. For example, 5 meshes give 52428 - 1 = 52427 and 87381 give 3 - 1 = 2, while 87382,
// 131073 and beyond already drop to 1.
TEST(SceneParser, MaxMorphTargetsStaysWithinTheVertexDataBudget) {
  struct {
    torvex_uint64 Meshes;
    torvex_int32 Most;
  } const Cases[] = {
      {1, 65536}, {3, 65536}, {4, 65535}, {5, 52427}, {87381, 2}, {87382, 1}, {131073, 1},
      // Far beyond any 32-bit product: computed in 64 bits, still at least 1.
      {torvex_uint64(1) << 40, 1},
  };
  for (auto const &C : Cases) EXPECT_EQ(ComputeMaxMorphTargets(C.Meshes), C.Most) << C.Meshes;
}

// Index 1 of 3 lands at 0.5 and index 2 at 1.0. With a count of 0 or 1, index 0 must still give 0,
// not the NaN that a 0/0 division would produce.
TEST(SceneParser, SingleSnapshotFrameGetsKeyZeroNotNaN) {
  EXPECT_EQ(GetMorphSnapshotKey(0, 1), 0.0);
  EXPECT_EQ(GetMorphSnapshotKey(0, 0), 0.0);
  EXPECT_EQ(GetMorphSnapshotKey(0, 3), 0.0);
  EXPECT_EQ(GetMorphSnapshotKey(1, 3), 0.5);
  EXPECT_EQ(GetMorphSnapshotKey(2, 3), 1.0);
}

// The table expects 100 divided by the centimetres-per-unit factor, so 2.54 gives about 39.37 and
// 0.1 gives 1000. Zero, negative, NaN, infinite and the denormal 1e-320 (whose quotient would not
// be finite) all fall back to 100 with exactly one warning naming the factor.
TEST(SceneParser, UnitsPerMeterHoldsForEveryUnit) {
  struct {
    double ScaleFactor;  // centimetres per unit
    torvex_real32 UnitsPerMeter;
    char const *Named;  // the factor as the warning names it; null: no warning
  } const Cases[] = {
      {1.0, 100.0f, nullptr},      {100.0, 1.0f, nullptr},   {0.1, 1000.0f, nullptr}, {2.54, 39.3700787f, nullptr},
      {500.0, 0.2f, nullptr},      {0.0, 100.0f, "0"},       {-1.0, 100.0f, "-1"},    {NAN, 100.0f, "nan"},
      {INFINITY, 100.0f, "inf"},   {1e-320, 100.0f, "9.99989e-321"},
  };
  for (auto const &C : Cases) {
    // A fresh capture per case keeps warning counts from adding up across iterations.
    log_capture Log;
    EXPECT_FLOAT_EQ(GetSceneUnitsPerMeter(C.ScaleFactor), C.UnitsPerMeter) << C.ScaleFactor;
    EXPECT_EQ(Log.CountOfType(WarningLog), C.Named ? 1 : 0) << C.ScaleFactor;
    if (C.Named) {
      // The denormal is named by its stored value printed to six significant digits, which is why
      // it differs from the literal.
      EXPECT_TRUE(Log.Contains("Scene unit scale factor " + std::string(C.Named) + " is not usable; assuming centimetres"))
          << Log.All();
    }
  }
}

// Builds a bare Settings root with the File category under it, so lookups can start from either
// node. The file requester is built from the fixture's Requesters and Settings.
struct file_settings_fixture : settings_tree_fixture {
  void SetUp() override {
    settings_tree_fixture::SetUp();
    Root = AddNode("Settings", nullptr, nullptr);
    File = AddNode("File", Root, BuildFileSettings(nullptr, &Requesters, &Settings));
  }
  // Selects OptionId in combo box Id; 0 clears the selection, as a settings
  // file naming an option the catalogue lacks leaves it.
  void Select(torvex_uint32 Id, torvex_uint32 OptionId) {
    requester_setting *Combo = FindSettingById(File->Requester, Id);
    ASSERT_TRUE(Combo);
    Combo->TypeData.ComboBox.Selected =
        OptionId ? FindChildRequesterById(Combo->TypeData.ComboBox.Options, OptionId) : nullptr;
    // ASSERT inside this void helper ends only the helper, not the calling test; the read-back
    // checks that the chosen option id is what the combo now reports.
    ASSERT_EQ(GetSettingOptionId(File, Id), OptionId);
  }
  settings_node *Root = nullptr;
  settings_node *File = nullptr;
};

// 125 and 126 are the Types default and Objects default combos. With default placement or no
// selection, types go to section 6 and objects to section 0. A section option yields its offset
// from FirstFileSectionOptionId, so +3 gives 3.
TEST_F(file_settings_fixture, SectionComboWithoutSelectionGivesDefaultPlacement) {
  struct {
    torvex_uint32 Types, Objects;  // options of 125 and 126
    torvex_uint32 TypeSection, ObjectSection;
  } const Cases[] = {
      {DefaultPlacementOptionId, DefaultPlacementOptionId, 6, 0},
      {0, 0, 6, 0},
      {FirstFileSectionOptionId + 3, FirstFileSectionOptionId + 7, 3, 7},
      {FirstFileSectionOptionId + 0, 0, 0, 0},
  };
  for (auto const &C : Cases) {
    Select(125, C.Types);
    Select(126, C.Objects);
    // Both outputs start at 99, so an output left unwritten fails instead of passing on a leftover
    // value.
    torvex_uint32 TypeSection = 99, ObjectSection = 99;
    GetDefaultSections(File, &TypeSection, &ObjectSection);
    EXPECT_EQ(TypeSection, C.TypeSection) << C.Types;
    EXPECT_EQ(ObjectSection, C.ObjectSection) << C.Objects;
  }
  torvex_uint32 TypeSection = 99, ObjectSection = 99;
  // A null file node must still fill in the 6 and 0 defaults.
  GetDefaultSections(nullptr, &TypeSection, &ObjectSection);
  EXPECT_EQ(TypeSection, 6u);
  EXPECT_EQ(ObjectSection, 0u);
}

TEST_F(file_settings_fixture, FileCategoryIsFoundByItsRequesterId) {
  EXPECT_EQ(FindFileSettingsNode(Root), File);
  EXPECT_EQ(FindFileSettingsNode(nullptr), nullptr);
}

// Only the skeleton array exists, with room for two; every other root array keeps the zero
// capacity of the value-initialised context.
TEST(SceneParser, AppendPastTheRootCapacityIsRefused) {
  phase_context Context = {};
  torvex_skeleton *Entries[2] = {};
  int Records[3];
  Context.Root.Skeletons = Entries;
  Context.RootCapacity[RootSkeletons] = 2;
  log_capture Log;
  EXPECT_TRUE(AppendRootReference(&Context, RootSkeletons, &Records[0]));
  EXPECT_TRUE(AppendRootReference(&Context, RootSkeletons, &Records[1]));
  // The third append fails and logs, leaving the count at 2, while the second slot still holds
  // Records[1].
  EXPECT_FALSE(AppendRootReference(&Context, RootSkeletons, &Records[2]));
  EXPECT_EQ(Context.Root.SkeletonCount, 2);
  EXPECT_EQ((void *)Entries[1], (void *)&Records[1]);
  EXPECT_TRUE(Log.Contains("Too many skeletons for the file"));
  // An array that could not be allocated has no room at all.
  EXPECT_FALSE(AppendRootReference(&Context, RootMeshes, &Records[0]));
  EXPECT_EQ(Context.Root.MeshCount, 0);
}

// Only indices 0 to 2 of each list are read, so every list must hold at least three values.
void ExpectAxes(torvex_art_tool_info const &Art, std::initializer_list<float> Right, std::initializer_list<float> Up,
                std::initializer_list<float> Back) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Art.RightVector[i], Right.begin()[i]) << i;
    EXPECT_EQ(Art.UpVector[i], Up.begin()[i]) << i;
    EXPECT_EQ(Art.BackVector[i], Back.begin()[i]) << i;
  }
}

// Starts each test from an identity frame (right +X, up +Y, back +Z) at 100 units per meter,
// reachable through Context.Root.ArtToolInfo. The base SetUp runs first so File exists for Select.
struct coordinate_fixture : file_settings_fixture {
  void SetUp() override {
    file_settings_fixture::SetUp();
    MakeEmptyDataTypeObject(torvex_art_tool_info_type, &Art);
    Art.UnitsPerMeter = 100.0f;
    Art.RightVector[0] = 1.0f;
    Art.UpVector[1] = 1.0f;
    Art.BackVector[2] = 1.0f;
    MakeEmptyDataTypeObject(torvex_file_info_type, &Context.Root);
    Context.Root.ArtToolInfo = &Art;
  }
  torvex_art_tool_info Art;
  phase_context Context = {};
};

TEST_F(coordinate_fixture, ToolFrameWithToolCoordinatesKeepsTheToolFrame) {
  Select(281, 275);  // "Up=Z Back=Y Right=X"
  Select(136, 142);  // "Use tool's coordinates"
  // Runs in this order, so the conversion sees the frame that option 275 set, and keeping the
  // tool's coordinates leaves both that frame and the scale untouched.
  ApplyToolCoordinateSystem(&Context, File);
  ConvertFileCoordinateSystem(&Context, File);
  ExpectAxes(Art, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  EXPECT_EQ(Art.UnitsPerMeter, 100.0f);
}

// Art is not reset between cases, so each option must write all three axes outright rather than
// turn the previous case's frame.
TEST_F(coordinate_fixture, EveryToolFrameOptionSetsTheAxesItsLabelNames) {
  struct {
    torvex_uint32 Option;
    float Right[3], Up[3], Back[3];
  } const Cases[] = {
      {265, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {266, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
      {267, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {268, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {269, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {270, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {271, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {272, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {273, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {274, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
      {275, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {276, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
      {277, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {278, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
      {279, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {280, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
  };
  for (auto const &C : Cases) {
    Select(281, C.Option);
    ApplyToolCoordinateSystem(&Context, File);
    ExpectAxes(Art, {C.Right[0], C.Right[1], C.Right[2]}, {C.Up[0], C.Up[1], C.Up[2]},
               {C.Back[0], C.Back[1], C.Back[2]});
  }
}

// Target 139 with rescaling on (144) and 1 unit per meter (145) expects right +X, up +Z, back -Y,
// and the units replaced by 1.
TEST_F(coordinate_fixture, TargetSystemAndRescaleReachTheArtToolRecord) {
  Select(136, 139);  // "Right-handed, Z up"
  SetSettingValue(FindSettingById(File->Requester, 144), 1);
  SetSettingValueFloat(FindSettingById(File->Requester, 145), 1.0f);
  ConvertFileCoordinateSystem(&Context, File);
  ExpectAxes(Art, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  EXPECT_EQ(Art.UnitsPerMeter, 1.0f);
}

// Up starts as -Y and no target is selected; an empty selection must pass the frame through
// unchanged rather than pick a fixed target.
TEST_F(coordinate_fixture, CoordinateSystemWithoutSelectionKeepsToolCoordinates) {
  Art.UpVector[1] = -1.0f;  // a scene with -Y up
  Select(136, 0);
  ConvertFileCoordinateSystem(&Context, File);
  ExpectAxes(Art, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
}

// Options 214 to 218 pick entries 6, 4, 5, 6 and 7 of KnownMagicValues, and 0 and the unknown 999
// also give entry 6. Header size, header format and both reserved words stay zero.
TEST(ExportOperation, PlatformOptionsChooseTheirMagicEntries) {
  struct {
    torvex_uint32 Option;
    int Entry;
  } const Cases[] = {{214, 6}, {215, 4}, {216, 5}, {217, 6}, {218, 7}, {0, 6}, {999, 6}};
  for (auto const &C : Cases) {
    torvex_file_magic_block Block = GetPlatformMagicBlock(C.Option);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Block.Magic.Words[i], KnownMagicValues[C.Entry].Magic.Words[i]) << C.Option;
    EXPECT_EQ(Block.HeaderSize, 0u);
    EXPECT_EQ(Block.HeaderFormat, 0u);
    EXPECT_EQ(Block.Reserved[0] | Block.Reserved[1], 0u);
  }
}

// 73 and 133 both give type 2, and 0 and 1 give 0 like option 72.
TEST(ExportOperation, CompressionOptionsChooseTheirTypes) {
  struct {
    torvex_uint32 Option, Type;
  } const Cases[] = {{72, 0}, {73, 2}, {133, 2}, {299, 3}, {300, 4}, {0, 0}, {1, 0}};
  for (auto const &C : Cases) EXPECT_EQ(GetCompressionTypeForOption(C.Option), C.Type) << C.Option;
}

}  // namespace
