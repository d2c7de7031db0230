// Building the tool node graph closes the import progress window it was
// given (run under Wine with a display).
#include <gtest/gtest.h>
#include <windows.h>

#include "fbx_test_support.h"
#include "fbx_torvex_tool_interface.h"
#include "torvex_progress_window.h"
#include "torvex_tool_node_graph.h"

namespace {
TEST(SceneGraphProgress, BuildingTheGraphClosesTheImportWindowAndRestoresTheLog) {
  fbx_test_scene S;
  FbxNode *Arm = FbxNode::Create(S.Scene, "Arm");
  S.Scene->GetRootNode()->AddChild(Arm);
  Arm->AddChild(FbxNode::Create(S.Scene, "Hand"));
  HWND Owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, Owner);
  log_callback Before = GetLogCallback();
  // Closes itself when complete, so waiting for it returns at once.
  progress_window *Window = CreateProgressWindow(reinterpret_cast<progress_window_handle>(Owner), 1, 0);
  ASSERT_NE(nullptr, Window);
  HWND Handle = reinterpret_cast<HWND>(Window->Window);
  EXPECT_FALSE(IsWindowEnabled(Owner));
  tool_context *Context = CreateToolContext(S.Scene, "in.fbx", nullptr, Window);
  tool_node_graph *Graph = BuildFbxNodeGraph(Context);
  ASSERT_NE(nullptr, Graph);
  EXPECT_EQ(2u, Graph->BoneCount);
  EXPECT_EQ(nullptr, Context->ProgressWindow);
  EXPECT_FALSE(IsWindow(Handle));
  EXPECT_TRUE(IsWindowEnabled(Owner));
  EXPECT_EQ(Before.Function, GetLogCallback().Function);
  EXPECT_EQ(Before.UserData, GetLogCallback().UserData);
  DestroyToolNodeGraph(Graph);
  FreeToolContext(Context);
  DestroyWindow(Owner);
}
}  // namespace
