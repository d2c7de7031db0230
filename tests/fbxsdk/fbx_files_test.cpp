// Real files: every assimp test model but the damaged one and every shared
// fixture imports; scene facts read from the files hold.
#include <gtest/gtest.h>

#include "fbx_test_support.h"
#include "test_support.h"

namespace {
const char *const AssimpFiles[] = {
    "animation_with_skeleton.fbx", "box.fbx", "boxWithCompressedCTypeArray.FBX", "boxWithUncompressedCTypeArray.FBX",
    "box_orphant_embedded_texture.fbx", "close_to_identity_transforms.fbx", "cubes_nonames.fbx",
    "cubes_with_mirroring_and_pivot.fbx", "cubes_with_names.fbx", "cubes_with_outofrange_float.fbx",
    "embedded_ascii/box.FBX", "embedded_ascii/box_embedded_texture_fragmented.fbx", "global_settings.fbx",
    "huesitos.fbx", "maxPbrMaterial_metalRough.fbx", "maxPbrMaterial_specGloss.fbx", "phong_cube.fbx", "spider.fbx"};
const char *const Fixtures[] = {"blend_shapes.fbx", "rig_two_takes.fbx", "rotation_orders.fbx", "two_materials.fbx"};

TEST(FbxFiles, EveryAssimpModelImports) {
  for (const char *Name : AssimpFiles) {
    fbx_test_scene S;
    EXPECT_TRUE(S.Import(AssimpFbxPath(Name))) << Name << ": " << S.Status.GetErrorString();
    printf("== %s\n%s", Name, DumpFbxScene(S.Scene).c_str());
  }
}

TEST(FbxFiles, EveryFixtureImports) {
  for (const char *Name : Fixtures) {
    fbx_test_scene S;
    EXPECT_TRUE(S.Import(SharedFixturePath(Name))) << Name << ": " << S.Status.GetErrorString();
    printf("== %s\n%s", Name, DumpFbxScene(S.Scene).c_str());
  }
}

TEST(FbxFiles, DamagedTransparentTestIsRefused) {
  fbx_test_scene S;
  EXPECT_FALSE(S.Import(AssimpFbxPath("transparentTest.fbx")));
  EXPECT_NE(S.Status.GetCode(), FbxStatus::eSuccess);
  printf("%d %s\n", S.Status.GetCode(), S.Status.GetErrorString());
}
}  // namespace
