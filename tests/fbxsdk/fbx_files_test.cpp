// Real files: every assimp test model but the damaged one and every shared
// fixture imports, and facts read from the files hold in the scene.
#include <gtest/gtest.h>

#include <string>

#include "fbx_scene_internal.h"
#include "fbx_test_support.h"
#include "test_support.h"

namespace {
// One row of expected facts per test file, checked against the imported scene.
struct file_facts {
  const char *Name;
  bool Shared;        // in the shared fixtures, else in assimp's models
  int Nodes;          // below the root
  const char *Stacks; // stack names, each followed by ';'
  // Number of animation curve objects in the scene.
  int Curves;
  // Largest key count over those curves, 0 when there are none.
  int MostKeys;
};

// Counts and names read from the files (see the FBX reference's list of
// the assimp models; the fixtures were read with a dump of their nodes).
const file_facts Facts[] = {
    {"animation_with_skeleton.fbx", false, 20, "Armature|ArmatureAction;", 136, 14},
    {"box.fbx", false, 1, "", 0, 0},
    {"boxWithCompressedCTypeArray.FBX", false, 1, "", 0, 0},
    {"boxWithUncompressedCTypeArray.FBX", false, 1, "", 0, 0},
    {"box_orphant_embedded_texture.fbx", false, 1, "Take 001;", 0, 0},
    {"close_to_identity_transforms.fbx", false, 4, "Take 001;", 0, 0},
    {"cubes_nonames.fbx", false, 4, "Take 001;", 0, 0},
    {"cubes_with_mirroring_and_pivot.fbx", false, 4, "Take 001;", 0, 0},
    {"cubes_with_names.fbx", false, 4, "Take 001;", 0, 0},
    {"cubes_with_outofrange_float.fbx", false, 4, "Take 001;", 0, 0},
    {"embedded_ascii/box.FBX", false, 1, "Take 001;", 0, 0},
    {"embedded_ascii/box_embedded_texture_fragmented.fbx", false, 1, "Take 001;", 0, 0},
    {"global_settings.fbx", false, 6, "", 0, 0},
    {"huesitos.fbx", false, 15, "Armature|Action;", 90, 40},
    {"maxPbrMaterial_metalRough.fbx", false, 1, "", 0, 0},
    {"maxPbrMaterial_specGloss.fbx", false, 1, "", 0, 0},
    {"phong_cube.fbx", false, 1, "", 0, 0},
    {"spider.fbx", false, 21, "", 0, 0},
    {"blend_shapes.fbx", true, 1, "Scene;", 6, 31},
    {"rig_two_takes.fbx", true, 7, "Rig|Walk;Rig|Wave;", 108, 61},
    {"rotation_orders.fbx", true, 7, "Scene;", 16, 21},
    {"two_materials.fbx", true, 1, "", 0, 0},
};

TEST(FbxFiles, EveryFileImportsWithItsFacts) {
  // Each file gets a fresh scene, so no state carries over from one import to the next.
  for (file_facts const &F : Facts) {
    fbx_test_scene S;
    ASSERT_TRUE(S.Import(F.Shared ? SharedFixturePath(F.Name) : AssimpFbxPath(F.Name)))
        << F.Name << ": " << S.Status.GetErrorString();
    // Passing true counts all descendants of the root, not only its direct children.
    EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(true), F.Nodes) << F.Name;
    FbxArray<FbxString *> Names;
    S.Scene->FillAnimStackNameArray(Names);
    std::string Stacks;
    // Joining the names with a ';' after each makes a file without stacks give the empty string.
    for (int i = 0; i < Names.GetCount(); ++i) Stacks += std::string(Names[i]->Buffer()) + ";";
    // Frees the strings the scene allocated into Names.
    FbxArrayDelete(Names);
    EXPECT_EQ(Stacks, F.Stacks) << F.Name;
    int Curves = S.Scene->GetSrcObjectCount<FbxAnimCurve>(), MostKeys = 0;
    // MostKeys stays 0 when the scene has no curves.
    for (int i = 0; i < Curves; ++i)
      MostKeys = std::max(MostKeys, S.Scene->GetSrcObject<FbxAnimCurve>(i)->KeyGetCount());
    EXPECT_EQ(Curves, F.Curves) << F.Name;
    EXPECT_EQ(MostKeys, F.MostKeys) << F.Name;
  }
}

TEST(FbxFiles, DumpOfHuesitosMatchesItsHierarchy) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(AssimpFbxPath("huesitos.fbx")));
  std::string Dump = DumpFbxScene(S.Scene);
  // Keeps the dump up to the first "stack", that is the node tree alone; if "stack" never appears,
  // find gives npos and the whole dump is kept.
  std::string Tree = Dump.substr(0, Dump.find("stack"));
  EXPECT_EQ(Tree,
            "RootNode [none]\n"
            "  Armature [null]\n"
            "    Bone [skeleton]\n"
            "      Bone.001 [skeleton]\n"
            "        Bone.002 [skeleton]\n"
            "          Bone.004 [skeleton]\n"
            "            Bone.005 [skeleton]\n"
            "              Bone.006 [skeleton]\n"
            "                Bone.006_end [skeleton]\n"
            "        Bone.003 [skeleton]\n"
            "          Bone.007 [skeleton]\n"
            "            Bone.008 [skeleton]\n"
            "              Bone.008_end [skeleton]\n"
            "  Cylinder [mesh]\n"
            "  Lamp [light]\n"
            "  Camera [camera]\n");
}

TEST(FbxFiles, DamagedTransparentTestIsRefused) {
  fbx_test_scene S;
  EXPECT_FALSE(S.Import(AssimpFbxPath("transparentTest.fbx")));
  // The failure is reported as an invalid file, with a fixed message.
  EXPECT_EQ(S.Status.GetCode(), FbxStatus::eInvalidFile);
  // Its zero bytes are spaces, the binary header's too.
  EXPECT_STREQ(S.Status.GetErrorString(), "Damaged FBX file: it is neither a valid binary nor a valid ASCII FBX file.");
  // A refused import leaves the root with no children.
  EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(), 0);
}

TEST(FbxFiles, GlobalSettingsAndTimeModes) {
  struct {
    const char *Name;
    double Unit;
    FbxTime::EMode Mode;
    FbxAxisSystem::EUpVector Up;
  } Cases[] = {
      {"global_settings.fbx", 500.0, FbxTime::eFrames24, FbxAxisSystem::eYAxis},
      {"huesitos.fbx", 1.0, FbxTime::ePAL, FbxAxisSystem::eYAxis},
      {"box_orphant_embedded_texture.fbx", 100.0, FbxTime::eFrames30, FbxAxisSystem::eYAxis},
      {"embedded_ascii/box.FBX", 100.0, FbxTime::eDefaultMode, FbxAxisSystem::eZAxis},
  };
  for (auto const &C : Cases) {
    fbx_test_scene S;
    ASSERT_TRUE(S.Import(AssimpFbxPath(C.Name))) << C.Name;
    FbxGlobalSettings &G = S.Scene->GetGlobalSettings();
    // The scale factor is the unit's size in centimetres: 100 for metres, 1 for centimetres.
    EXPECT_EQ(G.GetSystemUnit().GetScaleFactor(), C.Unit) << C.Name;
    // The embedded ASCII box is not checked for a time mode; every other case is.
    if (C.Mode != FbxTime::eDefaultMode) {
      EXPECT_EQ(G.GetTimeMode(), C.Mode) << C.Name;
    }
    int Sign = 0;
    EXPECT_EQ(G.GetAxisSystem().GetUpVector(Sign), C.Up) << C.Name;
    // A sign of 1 means the up axis points the positive way.
    EXPECT_EQ(Sign, 1);
  }
  // A second import of the same file succeeds too, in a scene of its own; the next scene then
  // compares its axis system with the Max preset.
  EXPECT_TRUE(fbx_test_scene().Import(AssimpFbxPath("embedded_ascii/box.FBX")));
  fbx_test_scene Max;
  ASSERT_TRUE(Max.Import(AssimpFbxPath("embedded_ascii/box.FBX")));
  EXPECT_TRUE(Max.Scene->GetGlobalSettings().GetAxisSystem() == FbxAxisSystem::Max);
}

TEST(FbxFiles, TakesUseTheScenesFrames) {
  // huesitos: 25 frames per second, its take runs 39 frames.
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(AssimpFbxPath("huesitos.fbx")));
  FbxTakeInfo *Take = S.Scene->GetTakeInfo("Armature|Action");
  ASSERT_NE(Take, nullptr);
  // FBX time counts 46186158000 ticks per second: 39 frames at 25 per second is 1.56 s, which is
  // 72050406480 ticks.
  EXPECT_EQ(Take->mLocalTimeSpan.GetStop().Get(), 72050406480LL);
  // Importing huesitos sets the global time mode to PAL, 25 frames per second, so frame counts are
  // taken at that rate.
  EXPECT_EQ(FbxTime::GetGlobalTimeMode(), FbxTime::ePAL);
  EXPECT_EQ(Take->mLocalTimeSpan.GetStop().GetFrameCount(), 39);
  EXPECT_EQ(S.Scene->GetTakeInfo("no such take"), nullptr);
  // phong_cube: timeline from frame 1 to 200 at 24 frames per second.
  fbx_test_scene P;
  ASSERT_TRUE(P.Import(AssimpFbxPath("phong_cube.fbx")));
  FbxTimeSpan Span;
  P.Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
  // One frame at 24 per second is 46186158000 / 24 = 1924423250 ticks.
  EXPECT_EQ(Span.GetStart().Get(), 1924423250LL);
  EXPECT_EQ(Span.GetStart().GetFrameCount(), 1);
  EXPECT_EQ(Span.GetStop().GetFrameCount(), 200);
  // rig_two_takes: both takes are found, the first is current.
  fbx_test_scene R;
  ASSERT_TRUE(R.Import(SharedFixturePath("rig_two_takes.fbx")));
  EXPECT_NE(R.Scene->GetTakeInfo("Rig|Walk"), nullptr);
  EXPECT_NE(R.Scene->GetTakeInfo("Rig|Wave"), nullptr);
  // Of the two takes, one must be made the current stack after import.
  ASSERT_NE(R.Scene->GetCurrentAnimationStack(), nullptr);
}

TEST(FbxFiles, DocumentInfoGivesTheNativeFile) {
  struct {
    const char *Name;
    const char *Native;
  } Cases[] = {{"maxPbrMaterial_metalRough.fbx", "C;\\3ds Max 2021\\MaxPbrMaterial.max"},
               {"maxPbrMaterial_specGloss.fbx", "C:\\3ds Max 2021\\MaxPbrMaterial2.max"},
               {"huesitos.fbx", nullptr}};
  for (auto const &C : Cases) {
    fbx_test_scene S;
    ASSERT_TRUE(S.Import(AssimpFbxPath(C.Name)));
    // The native file path sits under the Original compound of the document info; huesitos stores
    // none, so the property is invalid there.
    FbxProperty P = S.Scene->GetDocumentInfo()->FindPropertyHierarchical("Original|ApplicationNativeFile");
    EXPECT_EQ(P.IsValid(), C.Native != nullptr) << C.Name;
    if (C.Native) {
      EXPECT_STREQ(P.Get<FbxString>().Buffer(), C.Native);
    }
  }
}

TEST(FbxFiles, NamesKeepUtf8AndDuplicates) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(AssimpFbxPath("cubes_with_names.fbx")));
  FbxNode *Root = S.Scene->GetRootNode();
  ASSERT_EQ(Root->GetChildCount(), 2);
  // Both cubes' children carry the same UTF-8 bytes: names are neither transcoded nor made unique.
  EXPECT_STREQ(Root->GetChild(0)->GetChild(0)->GetName(), "\xD0\x9A\xD1\x83\xD0\xB1" "1");
  EXPECT_STREQ(Root->GetChild(1)->GetChild(0)->GetName(), "\xD0\x9A\xD1\x83\xD0\xB1" "1");
}

TEST(FbxFiles, UserPropertiesAndCurveNodesWithoutCurves) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(AssimpFbxPath("box_orphant_embedded_texture.fbx")));
  FbxNode *Box = S.Scene->GetRootNode()->GetChild(0);
  int User = 0, Animated = 0;
  // Curve nodes are looked up on the first animation stack of the scene.
  FbxAnimStack *Stack = S.Scene->GetSrcObject<FbxAnimStack>(0);
  for (FbxProperty P = Box->GetFirstProperty(); P.IsValid(); P = Box->GetNextProperty(P)) {
    if (!P.GetFlag(FbxPropertyFlags::eUserDefined)) continue;
    ++User;
    if (FbxAnimCurveNode *Node = P.GetCurveNode(Stack)) {
      ++Animated;
      // The curve node exists but holds no curve on its first channel.
      EXPECT_EQ(Node->GetCurveCount(0), 0);
    }
  }
  EXPECT_GE(User, 4);
  EXPECT_GE(Animated, 1);
  // MaxHandle is one of the user properties: hidden, and of int type.
  FbxProperty Handle = Box->FindProperty("MaxHandle");
  ASSERT_TRUE(Handle.IsValid());
  EXPECT_TRUE(Handle.GetFlag(FbxPropertyFlags::eUserDefined));
  EXPECT_TRUE(Handle.GetFlag(FbxPropertyFlags::eHidden));
  EXPECT_EQ(Handle.GetPropertyDataType().GetType(), eFbxInt);
}

// Every prefix of a binary and an ASCII file is parsed (and built when it
// parses) without a crash or a hang.
TEST(FbxFiles, EveryTruncationOfTwoFilesIsHandled) {
  for (const char *Name : {"box.fbx", "maxPbrMaterial_metalRough.fbx"}) {
    std::vector<unsigned char> Bytes = ReadTestFile(AssimpFbxPath(Name));
    ASSERT_FALSE(Bytes.empty()) << Name;
    int Accepted = 0;
    // Every length from 0 up to one byte short of the whole file is tried.
    for (size_t Length = 0; Length < Bytes.size(); Length += 1) {
      auto Document = std::make_shared<fbx_document>();
      FbxStatus Status;
      // A prefix that fails to parse is skipped; only parsed ones go on to be built.
      if (!ParseFbxDocument(Bytes.data(), Length, *Document, {nullptr, nullptr}, Status)) continue;
      // A fresh manager for each accepted prefix, destroyed after the build, so no scene outlives
      // its try.
      FbxManager *Manager = FbxManager::Create();
      FbxScene *Scene = FbxScene::Create(Manager, "Scene");
      // Adds 1 for each prefix that both parses and builds.
      Accepted += BuildFbxScene(Document, Scene, Status, {nullptr, nullptr});
      Manager->Destroy();
    }
    // A binary file is complete only with its end record; only cuts in the
    // footer after it (at most its 174 bytes) may be accepted.
    if (std::string(Name) == "box.fbx") {
      EXPECT_LE(Accepted, 174);
    }
  }
}
}  // namespace
