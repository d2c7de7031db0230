#include <gtest/gtest.h>

#include <climits>

#include "torvex_window_layout.h"

namespace {

layout_scheme const Scheme = MakeSettingsLayoutScheme(nullptr);
int const A = 0, B = 0, C = 0;  // three settings, told apart by address

TEST(WindowLayout, RowsEndAtANewSettingAndSeparatorsAndSubPanelsStandAlone) {
  layout_item const Items[] = {
      {&A, LayoutLockItem, 40, 20, 0},      {&A, LayoutControlItem, 80, 20, 0},  // checkbox row
      {&B, LayoutLockItem, 40, 20, 0},      {&B, LayoutControlItem, 50, 20, 0},
      {&B, LayoutControlItem, 100, 24, 1},  // float slider row
      {nullptr, LayoutSeparatorItem, 30, 20, 0}, {nullptr, LayoutSeparatorItem, 30, 20, 0},
      {&B, LayoutSubPanelItem, 200, 200, 0},   // an option panel of the slider's owner still stands alone
      {&C, LayoutLockItem, 40, 20, 0},      {&C, LayoutControlItem, 50, 20, 0},
      {&C, LayoutControlItem, 100, 30, 1},
  };
  torvex_uint32 const Count = sizeof(Items) / sizeof(Items[0]);
  torvex_uint32 const ExpectedEnds[] = {2, 5, 6, 7, 8, 11};
  torvex_uint32 Start = 0;
  for (torvex_uint32 Expected : ExpectedEnds) {
    torvex_uint32 End = FindLayoutRowEnd(Items, Count, Start);
    EXPECT_EQ(Expected, End) << "row starting at " << Start;
    Start = End;
  }
  EXPECT_EQ(Count, Start);
  EXPECT_EQ(Count, FindLayoutRowEnd(Items, Count, Count));
}

TEST(WindowLayout, GrowingControlsShareTheFreeWidthAndTheRowIsCentred) {
  layout_item const Row[] = {
      {&A, LayoutLockItem, 40, 20, 0},
      {&A, LayoutControlItem, 50, 20, 0},
      {&A, LayoutControlItem, 100, 24, 1},
      {&A, LayoutControlItem, 80, 30, 1},
  };
  layout_rectangle Out[4] = {};
  torvex_int32 Height = PlaceLayoutRow(Scheme, Row, 4, 3, 10, 400, Out);
  EXPECT_EQ(30, Height);
  // Free: 400 - 3 - 40 - 3 - (53 + 103 + 83) = 115, 57 each.
  struct expected_place {
    torvex_int32 Left, Top, Width, Height;
  } const Expected[] = {{357, 15, 40, 20}, {3, 15, 50, 20}, {56, 13, 157, 24}, {216, 10, 137, 30}};
  for (int Index = 0; Index < 4; ++Index) {
    EXPECT_EQ(Expected[Index].Left, Out[Index].Left) << Index;
    EXPECT_EQ(Expected[Index].Top, Out[Index].Top) << Index;
    EXPECT_EQ(Expected[Index].Width, Out[Index].Width) << Index;
    EXPECT_EQ(Expected[Index].Height, Out[Index].Height) << Index;
  }
}

TEST(WindowLayout, IndentedRowStopsShortOfTheLockButton) {
  layout_item const Row[] = {
      {&A, LayoutLockItem, 40, 20, 0}, {&A, LayoutControlItem, 50, 20, 0}, {&A, LayoutControlItem, 100, 24, 1}};
  for (torvex_uint32 Depth = 0; Depth < 4; ++Depth) {
    layout_rectangle Out[3] = {};
    torvex_int32 Left = GetLayoutRowLeft(Scheme, Depth, 0);
    EXPECT_EQ(3 + 8 * (torvex_int32)Depth, Left);
    PlaceLayoutRow(Scheme, Row, 3, Left, 0, 300, Out);
    EXPECT_EQ(Left, Out[1].Left);
    EXPECT_LE(Out[2].Left + Out[2].Width + Scheme.HorizontalSpacing, Out[0].Left) << "depth " << Depth;
  }
  EXPECT_EQ(3 + 8, GetLayoutRowLeft(Scheme, 3, 2));  // inside a sub-panel of depth 2
  EXPECT_EQ(3, GetLayoutRowLeft(Scheme, 1, 2));
}

TEST(WindowLayout, NarrowPanelGivesGrowingControlsNoNegativeShare) {
  layout_item const Row[] = {{&A, LayoutLockItem, 40, 20, 0}, {&A, LayoutControlItem, 100, 24, 1}};
  layout_rectangle Out[2] = {};
  PlaceLayoutRow(Scheme, Row, 2, 3, 0, 60, Out);
  EXPECT_EQ(100, Out[1].Width);
  EXPECT_EQ(17, Out[0].Left);
}

TEST(WindowLayout, IdPathListsOutermostFirstAndRefusesMoreThan32Ids) {
  id_path Path;
  BeginIdPath(&Path);
  // A walk from a control in an option panel outwards: the setting, then the
  // option and its combo box.
  PrependIdPathId(&Path, 24);
  PrependIdPathId(&Path, 0x20003);
  PrependIdPathId(&Path, 8);
  ASSERT_EQ(3u, Path.Count);
  EXPECT_EQ(8u, Path.Ids[0]);
  EXPECT_EQ(0x20003u, Path.Ids[1]);
  EXPECT_EQ(24u, Path.Ids[2]);
  EXPECT_EQ(0, Path.TooLong);

  BeginIdPath(&Path);
  for (torvex_uint32 Id = 1; Id <= 32; ++Id) PrependIdPathId(&Path, Id);
  EXPECT_EQ(32u, Path.Count);
  EXPECT_EQ(0, Path.TooLong);
  EXPECT_EQ(32u, Path.Ids[0]);
  PrependIdPathId(&Path, 33);
  EXPECT_EQ(1, Path.TooLong);
  EXPECT_EQ(32u, Path.Count);
}

TEST(WindowLayout, IntSliderPageAndTicksAreATenthOfTheRangeAtLeastOne) {
  struct page_case {
    torvex_int32 Minimum, Maximum, Page;
  } const Cases[] = {{1, 8, 1}, {0, 64, 6}, {0, 10, 1}, {5, 5, 1}, {0, 100, 10}, {-50, 50, 10},
                     {INT_MIN, INT_MAX, 429496729}, {9, 0, 1}};
  for (page_case const &Case : Cases)
    EXPECT_EQ(Case.Page, GetIntSliderPageSize(Case.Minimum, Case.Maximum)) << Case.Minimum << ".." << Case.Maximum;
}

TEST(WindowLayout, ScrollRequestsStayBetweenZeroAndContentLessPage) {
  struct scroll_case {
    scroll_request Request;
    torvex_int32 Position, Page, Content, Thumb, Target;
  } const Cases[] = {
      {ScrollLineDown, 0, 100, 500, 0, 10},   {ScrollLineUp, 5, 100, 500, 0, 0},
      {ScrollPageDown, 10, 100, 500, 0, 110}, {ScrollPageDown, 350, 100, 500, 0, 400},
      {ScrollPageUp, 50, 100, 500, 0, 0},     {ScrollThumbTrack, 0, 100, 500, 250, 250},
      {ScrollThumbPosition, 0, 100, 500, 900, 400}, {ScrollTop, 300, 100, 500, 0, 0},
      {ScrollBottom, 0, 100, 500, 0, 400},    {ScrollBottom, 0, 600, 500, 0, 0},
      {ScrollLineDown, 0, 600, 500, 0, 0},    {99, 42, 100, 500, 0, 42},
  };
  for (scroll_case const &Case : Cases)
    EXPECT_EQ(Case.Target, GetScrollTarget(Case.Request, Case.Position, Case.Page, Case.Content, Case.Thumb))
        << "request " << Case.Request << " from " << Case.Position;
}

}  // namespace
