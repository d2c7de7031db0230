/*
 * Tests the shared dialog font helpers. GetDialogFont should return one cached handle that
 * measures 16 units high, has normal weight and uses the named face. SetChildFonts should give
 * that font only to windows directly under the parent and leave deeper descendants alone.
 */
#include <gtest/gtest.h>

#include "winxx_torvex_window_layout.h"

namespace {

TEST(WindowFonts, DialogFontIsMadeOnceAndMeasuresSixteen) {
  HFONT Font = GetDialogFont();
  ASSERT_NE(nullptr, Font);
  // A second call returning the identical handle shows the font is made once and kept, not rebuilt
  // per call.
  EXPECT_EQ(Font, GetDialogFont());
  LOGFONTA Description = {};
  ASSERT_NE(0, GetObjectA(Font, sizeof(Description), &Description));
  EXPECT_EQ(16, Description.lfHeight);
  EXPECT_EQ(FW_NORMAL, Description.lfWeight);
  EXPECT_STREQ("MS Sans Serif", Description.lfFaceName);
}

TEST(WindowFonts, ChildFontsReachDirectChildrenOnly) {
  HWND Parent = CreateWindowExA(0, "STATIC", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, Parent);
  HWND Child = CreateWindowExA(0, "STATIC", "child", WS_CHILD, 0, 0, 100, 100, Parent, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  HWND Grandchild = CreateWindowExA(0, "STATIC", "grandchild", WS_CHILD, 0, 0, 50, 50, Child, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(Child && Grandchild);
  SetChildFonts(Parent, GetDialogFont());
  EXPECT_EQ((LRESULT)GetDialogFont(), SendMessageA(Child, WM_GETFONT, 0, 0));
  // The grandchild belongs to Child, not Parent, so SetChildFonts must not reach it.
  EXPECT_NE((LRESULT)GetDialogFont(), SendMessageA(Grandchild, WM_GETFONT, 0, 0));
  EXPECT_GT(GetFontTextHeight(Parent), 0);
  DestroyWindow(Parent);
}

}  // namespace
