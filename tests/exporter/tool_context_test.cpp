/*
 * Checks that a new tool context keeps the path, take name and progress window it was given,
 * starts with no scene root bone and time zero, and owns four empty pointer maps; freeing releases
 * them even when filled, and null texts become empty strings.
 */
#include <gtest/gtest.h>

#include "fbx_torvex_tool_context.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"

namespace {

TEST(ToolContext, StartsEmptyAndFreesEverythingItOwns) {
  void *Check = BeginAllocationCheck();
  // Marker only supplies a distinct address, used as the progress window and as a map key and
  // value.
  int Marker = 0;
  tool_context *Context = CreateToolContext(nullptr, "C:/scenes/walk.fbx", "Take 001",
                                            (progress_window *)&Marker);
  ASSERT_NE(nullptr, Context);
  EXPECT_EQ(nullptr, Context->SceneRootBone);
  EXPECT_EQ("Take 001", Context->TakeName);
  EXPECT_EQ("C:/scenes/walk.fbx", Context->InputPath);
  EXPECT_EQ((progress_window *)&Marker, Context->ProgressWindow);
  EXPECT_EQ(0, Context->EvaluationTime);
  pointer_hash *Maps[] = {Context->NodeMap, Context->TextureMap, Context->MaterialMap, Context->BlendShapeMap};
  for (pointer_hash *Map : Maps) {
    ASSERT_NE(nullptr, Map);
    EXPECT_FALSE(FindPointerInHash(Map, PointerHashKey(&Marker), nullptr));
    // Each map gets an entry, so the allocation check also covers freeing maps that are not empty.
    AddPointerToHash(Map, PointerHashKey(&Marker), &Marker);
  }
  FreeToolContext(Context);
  // Freeing null must be accepted and leave nothing behind.
  FreeToolContext(nullptr);
  EXPECT_TRUE(EndAllocationCheck(Check));
}

TEST(ToolContext, NullTextsAreEmpty) {
  tool_context *Context = CreateToolContext(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, Context);
  EXPECT_TRUE(Context->TakeName.empty());
  EXPECT_TRUE(Context->InputPath.empty());
  FreeToolContext(Context);
}

}  // namespace
