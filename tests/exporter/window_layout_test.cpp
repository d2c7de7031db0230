/*
 * Checks the pure layout arithmetic behind the settings window against hand-worked pixel values.
 * Each test feeds fixed inputs to one function and compares exact results. The functions cover
 * grouping a panel's items into rows, placing a row's controls and lock button, row and window
 * widths, ID paths, slider pages, scroll targets, where the panel's view ends, the bottom checkbox
 * and button rows, and fitting a window onto a work area. A changed spacing or rounding rule shows
 * up here as a numeric mismatch.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "torvex_window_layout.h"

namespace {

// The expected numbers assume this scheme's 3-pixel spacing and margin and its 8-pixel indentation
// step.
layout_scheme const Scheme = MakeSettingsLayoutScheme(nullptr);
// The three values are equal but the objects are distinct, so items are told apart only by these
// addresses, and a row ends where the owning address changes.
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
  // From index 0, A's pair ends at 2 and B's three items at 5. Each of the two adjacent separators
  // stands alone, ending at 6 and 7. B's sub-panel stands alone at 8 although B owned the row
  // before the separators, and C's items end at 11.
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
  // The lock comes first among the items yet is placed at the row's right edge. The returned
  // height is the tallest item's, 30, and the other items are centred in it, so a 20-high one sits
  // at 10 + (30 - 20) / 2 = 15.
  torvex_int32 Height = PlaceLayoutRow(Scheme, Row, 4, 3, 10, 400, Out);
  EXPECT_EQ(30, Height);
  // Free: 400 - 3 - 40 - 3 - (53 + 103 + 83) = 115, 57 each.
  struct expected_place {
    torvex_int32 Left, Top, Width, Height;
  } const Expected[] = {{357, 15, 40, 20}, {3, 15, 50, 20}, {56, 13, 157, 24}, {216, 10, 137, 30}};
  // The share gives lefts of 3, 56 and 56 + 157 + 3 = 216, growing widths of 100 + 57 and 80 + 57,
  // and the lock at 400 - 3 - 40 = 357. The pixel left over from 115 / 2 goes unused.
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
  // The third argument is the depth of the enclosing sub-panel, taken off the row's depth. Depth 3
  // inside a depth-2 sub-panel indents one step, while depth 1 there stays at the margin instead
  // of going left of it.
  EXPECT_EQ(3 + 8, GetLayoutRowLeft(Scheme, 3, 2));  // inside a sub-panel of depth 2
  EXPECT_EQ(3, GetLayoutRowLeft(Scheme, 1, 2));
}

TEST(WindowLayout, NarrowPanelGivesGrowingControlsNoNegativeShare) {
  layout_item const Row[] = {{&A, LayoutLockItem, 40, 20, 0}, {&A, LayoutControlItem, 100, 24, 1}};
  layout_rectangle Out[2] = {};
  // The free width here is 60 - 3 - 40 - 3 - 103 = -89. The growing control keeps its own 100
  // pixels instead of shrinking, and the lock still goes to 60 - 3 - 40 = 17.
  PlaceLayoutRow(Scheme, Row, 2, 3, 0, 60, Out);
  EXPECT_EQ(100, Out[1].Width);
  EXPECT_EQ(17, Out[0].Left);
}

// A panel as wide as GetLayoutRowWidth says holds the row with its lock
// button clear of the last control, at every indentation; one pixel less
// would not.
TEST(WindowLayout, RowWidthHoldsEveryControlClearOfTheLockButton) {
  struct width_case {
    char const *Name;
    std::vector<layout_item> Row;
    torvex_int32 Left;
    torvex_int32 Width;
  } const Cases[] = {
      {"label, edit box and lock",
       {{&A, LayoutLockItem, 40, 20, 0}, {&A, LayoutControlItem, 150, 20, 0}, {&A, LayoutControlItem, 100, 24, 1}},
       3, 3 + 153 + 103 + 40 + 3},
      {"indented checkbox and lock", {{&A, LayoutLockItem, 40, 20, 0}, {&A, LayoutControlItem, 90, 20, 0}}, 19,
       19 + 93 + 40 + 3},
      {"separator", {{nullptr, LayoutSeparatorItem, 30, 20, 0}}, 3, 3 + 33 + 3},
  };
  for (width_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    torvex_uint32 const Count = (torvex_uint32)Case.Row.size();
    // The width is the left edge plus each control's width and spacing, then the lock and a
    // closing 3-pixel margin: 3 + 153 + 103 + 40 + 3 = 302. A separator row has no lock, so it
    // gives 3 + 33 + 3 = 39.
    torvex_int32 const Width = GetLayoutRowWidth(Scheme, Case.Row.data(), Count, Case.Left);
    EXPECT_EQ(Case.Width, Width);
    std::vector<layout_rectangle> Out(Count);
    PlaceLayoutRow(Scheme, Case.Row.data(), Count, Case.Left, 0, Width, Out.data());
    torvex_int32 Right = 0, LockLeft = Width;
    for (torvex_uint32 Index = 0; Index < Count; ++Index) {
      EXPECT_EQ(Case.Row[Index].Width, Out[Index].Width) << "nothing grows in the narrowest panel";
      if (Case.Row[Index].Kind == LayoutLockItem)
        LockLeft = Out[Index].Left;
      else
        Right = Out[Index].Left + Out[Index].Width;
    }
    EXPECT_LE(Right + Scheme.HorizontalSpacing, LockLeft);
  }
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
  // A 33rd ID is more than the path holds, so TooLong is set and Count stays at 32.
  PrependIdPathId(&Path, 33);
  EXPECT_EQ(1, Path.TooLong);
  EXPECT_EQ(32u, Path.Count);
}

TEST(WindowLayout, IntSliderPageAndTicksAreATenthOfTheRangeAtLeastOne) {
  struct page_case {
    torvex_int32 Minimum, Maximum, Page;
  } const Cases[] = {{1, 8, 1}, {0, 64, 6}, {0, 10, 1}, {5, 5, 1}, {0, 100, 10}, {-50, 50, 10},
                     {INT_MIN, INT_MAX, 429496729}, {9, 0, 1}};
  // The page is a tenth of Maximum - Minimum, rounded down and raised to at least 1. So 0..64
  // gives 6, while 1..8 and the reversed 9..0 both give 1. The full int range spans 4294967295, so
  // the difference must be taken without signed 32-bit overflow to give 429496729.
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
  // Targets are clamped to 0..Content - Page. A line is 10 pixels, and a page down from 350 would
  // reach 450 but stops at 400. Thumb requests take Thumb, clamped the same way. When Page is at
  // least Content every request gives 0, and an unknown request (99) keeps the position.
  for (scroll_case const &Case : Cases)
    EXPECT_EQ(Case.Target, GetScrollTarget(Case.Request, Case.Position, Case.Page, Case.Content, Case.Thumb))
        << "request " << Case.Request << " from " << Case.Position;
}

// The focused control is brought into view with the least movement.
TEST(WindowLayout, ScrollingToShowASpanMovesTheLeastAndStaysInRange) {
  struct show_case {
    torvex_int32 Position, Page, Content, Low, High, Target;
  } const Cases[] = {
      {0, 100, 500, 20, 40, 0},      // in view: no move
      {0, 100, 500, 639, 659, 400},  // beyond the content: held to its end
      {0, 100, 500, 150, 170, 70},   // below: its bottom at the page's bottom
      {200, 100, 500, 150, 170, 150},  // above: its top at the page's top
      {0, 100, 500, 90, 130, 30},    // partly below
      {100, 100, 500, 90, 130, 90},  // partly above
      {0, 100, 500, 250, 400, 250},  // longer than the page: its start
      {300, 100, 500, -5, 10, 0},    // before the content: never below 0
      {0, 600, 500, 450, 470, 0},    // the content fits the page
  };
  // A span below the view puts High at the page's bottom (170 - 100 = 70), and a span above puts
  // Low at the top. A span longer than the page shows its start. The result is then clamped, so
  // 659 - 100 = 559 becomes 400.
  for (show_case const &Case : Cases)
    EXPECT_EQ(Case.Target, GetScrollPositionShowing(Case.Position, Case.Page, Case.Content, Case.Low, Case.High))
        << Case.Low << ".." << Case.High << " from " << Case.Position;
}

// The panel's view ends where it cuts no row, so no control shows cut in
// half at its bottom.
TEST(WindowLayout, WholeRowsHeightEndsTheViewBetweenRows) {
  layout_span const Rows[] = {{3, 26}, {29, 52}, {55, 82}, {85, 108}};
  // A row of a sub-panel and its neighbour of another height, side by side
  // in the list as a sub-panel's rows follow its combo box's.
  layout_span const Uneven[] = {{3, 26}, {29, 60}, {40, 50}, {63, 86}};
  layout_span const Scrolled[] = {{-20, 3}, {6, 29}, {32, 55}};
  struct whole_case {
    char const *Name;
    layout_span const *Rows;
    torvex_uint32 Count;
    torvex_int32 Height, Shown;
  } const Cases[] = {
      {"between two rows", Rows, 4, 54, 54},
      {"on a row's bottom", Rows, 4, 52, 52},
      {"inside a row", Rows, 4, 70, 55},
      {"below every row", Rows, 4, 300, 300},
      {"inside the tallest of rows side by side", Uneven, 4, 45, 29},
      {"inside the first row: nothing would show", Rows, 4, 20, 20},
      {"scrolled: a row above the view does not count", Scrolled, 3, 40, 32},
      {"scrolled: only a row cut at the top", Scrolled, 3, 5, 5},
      {"no rows", Rows, 0, 40, 40},
  };
  // The result is the smallest top among rows crossing the bottom edge: height 70 cuts 55..82 and
  // gives 55, and with the uneven rows 45 cuts both 29..60 and 40..50 and gives 29. Rows starting
  // above 0 are skipped. The height stays as given when nothing is cut, or when the cut would
  // leave no whole row, as at 20.
  for (whole_case const &Case : Cases)
    EXPECT_EQ(Case.Shown, GetWholeRowsHeight(Case.Rows, Case.Count, Case.Height)) << Case.Name;
}

// The settings window is widened until its panel reaches a given width.
TEST(WindowLayout, ClientWidthForAPanelIsTheNarrowestThatHoldsIt) {
  torvex_int32 const M = 5, K = 8;
  for (torvex_int32 Panel : {100, 303, 304, 420, 567, 1000}) {
    // The result is the narrowest client width, never below the given 624, whose panel reaches
    // Panel. Whenever the width grew, one pixel less must fall short.
    torvex_int32 const Width = GetSettingsClientWidthFor(Panel, M, K, 0.5f, 624);
    EXPECT_GE(GetSettingsPanelWidth(Width, M, K, 0.5f), Panel) << Panel;
    if (Width > 624) {
      EXPECT_LT(GetSettingsPanelWidth(Width - 1, M, K, 0.5f), Panel) << Panel;
    }
  }
  EXPECT_EQ(624, GetSettingsClientWidthFor(100, M, K, 0.5f, 624));  // never narrower than given
  EXPECT_EQ(624, GetSettingsClientWidthFor(100000, M, K, 0.5f, 624));  // nothing holds it: left as it is
  // The divider of a 624-pixel client area at the middle: the panel as the window lays it out.
  EXPECT_EQ(308, GetSettingsDividerX(0, 624, K, 0.5f));
  // The divider sits at half of 624 - 8, which leaves a 303-pixel panel. Panels of 100 and 303
  // therefore fit at 624, and one of 304 needs a wider window.
  EXPECT_EQ(624 - M - (308 + K), GetSettingsPanelWidth(624, M, K, 0.5f));
}

TEST(BottomRows, CheckboxesShareTheButtonsRowOnlyWhereTheyEndAGapBeforeTheButtons) {
  torvex_int32 const Checks[3] = {130, 90, 160};
  torvex_int32 const Buttons[2] = {80, 76};
  struct row_case {
    torvex_int32 Right, ChecksTop, RowsTop;
  } const Cases[] = {
      {640, 450, 450},  // 5 + 380 + 8 <= 640 - 8 - 76 - 8 - 80: one row
      {565, 450, 450},  // exactly the gap left
      {564, 422, 422},  // one pixel short: the checkboxes go up a row and the gap
  };
  for (row_case const &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "right edge " << Case.Right);
    layout_rectangle Out[5];
    // The return is the top of the highest row used. That is 470 - 20 = 450 when the checkboxes
    // fit beside the buttons, and 450 - 20 - 8 = 422 when they move up a row.
    EXPECT_EQ(Case.RowsTop, PlaceBottomRows(5, Case.Right - 8, 470, 20, 8, Checks, 3, Buttons, 2, Out));
    // Checkboxes pack from 5 with no gap between them (5, 135, 225). The buttons end at the passed
    // right edge, Right - 8, with 8 pixels between them.
    torvex_int32 const Lefts[5] = {5, 135, 225, Case.Right - 8 - 76 - 8 - 80, Case.Right - 8 - 76};
    for (int I = 0; I < 5; ++I) {
      EXPECT_EQ(Lefts[I], Out[I].Left) << I;
      EXPECT_EQ(I < 3 ? Case.ChecksTop : 450, Out[I].Top) << I;
      EXPECT_EQ(20, Out[I].Height) << I;
      EXPECT_EQ(I < 3 ? Checks[I] : Buttons[I - 3], Out[I].Width) << I;
    }
  }
}

TEST(WindowPlacement, RectangleIsMovedIntoTheWorkArea) {
  struct fit_case {
    char const *Name;
    screen_rectangle Window, WorkArea, Expected;
  } const Cases[] = {
      {"inside stays", {10, 20, 810, 180}, {0, 0, 1920, 1040}, {10, 20, 810, 180}},
      {"right overhang moves left by the smaller", {2000, 0, 3440, 800}, {0, 0, 1920, 1040}, {480, 0, 1920, 800}},
      {"left of the area moves right", {-300, -50, 500, 110}, {0, 0, 1920, 1040}, {0, 0, 800, 160}},
      {"wider than the area is cut", {100, 0, 2500, 160}, {0, 0, 1920, 1040}, {0, 0, 1920, 160}},
      {"bottom overhang moves up", {0, 1000, 800, 1160}, {0, 0, 1920, 1040}, {0, 880, 800, 1040}},
      {"taller than the area is cut", {0, 100, 800, 1300}, {0, 40, 1920, 1040}, {0, 40, 800, 1040}},
      {"second monitor's area", {1000, 0, 1800, 160}, {1920, 0, 3840, 1040}, {1920, 0, 2720, 160}},
  };
  for (fit_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A window that fits moves just far enough to lie inside the area on each axis, so 2000..3440
    // shifts by 1520 to 480..1920. A side longer than the area is cut to the area's size and
    // placed at its start.
    screen_rectangle const Fit = FitRectangleIntoWorkArea(Case.Window, Case.WorkArea);
    EXPECT_EQ(Case.Expected.Left, Fit.Left);
    EXPECT_EQ(Case.Expected.Top, Fit.Top);
    EXPECT_EQ(Case.Expected.Right, Fit.Right);
    EXPECT_EQ(Case.Expected.Bottom, Fit.Bottom);
  }
}

TEST(WindowPlacement, CentredWindowIsMovedOntoTheWorkArea) {
  struct place_case {
    char const *Name;
    screen_rectangle Around, WorkArea, Expected;
  } const Cases[] = {
      {"main window at the top left", {0, 0, 800, 160}, {0, 0, 1280, 1024}, {100, 0, 700, 400}},
      {"main window half off the right edge", {1000, 300, 1800, 460}, {0, 0, 1280, 1024}, {680, 180, 1280, 580}},
      {"main window near the bottom", {200, 950, 1000, 1110}, {0, 0, 1280, 1024}, {300, 624, 900, 1024}},
      {"main window in the middle keeps the centre", {240, 432, 1040, 592}, {0, 0, 1280, 1024}, {340, 312, 940, 712}},
      {"work area below a top task bar", {0, 0, 800, 160}, {0, 40, 1280, 1024}, {100, 40, 700, 440}},
  };
  for (place_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The 600 x 400 window is centred on Around and then fitted. Around 0,0-800,160 the centre
    // 400,80 gives a top of -120, which moves down to the area's top, 0 or 40.
    screen_rectangle const Place = PlaceCentredWindow(Case.Around, 600, 400, Case.WorkArea);
    EXPECT_EQ(Case.Expected.Left, Place.Left);
    EXPECT_EQ(Case.Expected.Top, Place.Top);
    EXPECT_EQ(Case.Expected.Right, Place.Right);
    EXPECT_EQ(Case.Expected.Bottom, Place.Bottom);
  }
}

}  // namespace
