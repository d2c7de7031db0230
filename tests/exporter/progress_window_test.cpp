// The progress window's arithmetic and its behaviour without a window, the
// same in both builds.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "torvex_progress_window.h"
#include "torvex_progress_window_internal.h"
#include "test_support.h"

namespace {

TEST(ProgressBar, PercentAndFillClampDoneAboveTotalAndShowNothingForTotalZero) {
  struct bar_case {
    torvex_int32 Done, Total, Percent, Fill; // Fill of an inner width of 200
  } const Cases[] = {
      {0, 10, 0, 0},      {5, 10, 50, 100},   {1, 8, 13, 25},      // 12.5 % rounds up
      {1, 400, 0, 1},     {10, 10, 100, 200}, {12, 10, 100, 200},  // past total stays full
      {0, 0, 0, 0},       {3, 0, 0, 0},       {-2, 10, 0, 0},      {5, -1, 0, 0},
      {1, 3, 33, 67},     {2, 3, 67, 133},
  };
  for (bar_case const &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Done << " of " << Case.Total);
    EXPECT_EQ(Case.Percent, GetProgressPercent(Case.Done, Case.Total));
    EXPECT_EQ(Case.Fill, GetProgressFillWidth(200, Case.Done, Case.Total));
  }
  EXPECT_EQ(0, GetProgressFillWidth(-4, 5, 10)) << "a bar narrower than its edge";
}

bool Overlap(progress_rectangle const &A, progress_rectangle const &B) {
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

bool Inside(progress_rectangle const &Inner, progress_rectangle const &Outer) {
  return Inner.Left >= Outer.Left && Inner.Right <= Outer.Right && Inner.Top >= Outer.Top &&
         Inner.Bottom <= Outer.Bottom && Inner.Left < Inner.Right && Inner.Top < Inner.Bottom;
}

TEST(ProgressLayout, ControlsNeitherOverlapNorLeaveTheClientAtDefaultAndMinimumSize) {
  // Label widths of narrow and of wide dialog fonts at height 16.
  torvex_int32 const Widths[2][4] = {{102, 58, 126, 36}, {151, 80, 165, 45}};
  progress_rectangle const Clients[] = {{0, 0, 592, 366}, {0, 0, 492, 266}};
  for (int Case = 0; Case < 4; ++Case) {
    progress_rectangle const &Client = Clients[Case % 2];
    SCOPED_TRACE(testing::Message() << Client.Right << " x " << Client.Bottom << ", case " << Case);
    progress_layout Layout;
    ComputeProgressLayout(Client, 16, Widths[Case / 2], &Layout);
    EXPECT_GE(Layout.Controls[ProgressLogBoxControl].Bottom - Layout.Controls[ProgressLogBoxControl].Top, 100);
    progress_rectangle Lines = {Layout.TextLeft, Layout.TextTop, Layout.TextRight,
                                Layout.TextTop + 3 * Layout.TextHeight};
    progress_rectangle Pieces[ProgressControlCount + 2];
    for (int I = 0; I < ProgressControlCount; ++I) Pieces[I] = Layout.Controls[I];
    Pieces[ProgressControlCount] = Layout.Bar;
    Pieces[ProgressControlCount + 1] = Lines;
    for (int I = 0; I < ProgressControlCount + 2; ++I) {
      EXPECT_TRUE(Inside(Pieces[I], Client)) << "piece " << I;
      for (int J = I + 1; J < ProgressControlCount + 2; ++J)
        EXPECT_FALSE(Overlap(Pieces[I], Pieces[J])) << "pieces " << I << " and " << J;
    }
  }
}

TEST(ProgressLayout, PlacesTheButtonRowAndLogBoxFromTheTextHeight) {
  torvex_int32 const Widths[4] = {100, 50, 120, 30};
  progress_layout Layout;
  ComputeProgressLayout({0, 0, 600, 400}, 20, Widths, &Layout); // m = 6, k = 10
  EXPECT_EQ(6, Layout.TextLeft);
  EXPECT_EQ(594, Layout.TextRight);
  progress_rectangle const Expected[ProgressControlCount] = {
      {6, 365, 136, 390},   // Close when complete: text + 30
      {136, 365, 216, 390}, // View result follows it
      {354, 365, 514, 390}, // Minimize: text + 40, k left of Cancel
      {524, 365, 594, 390}, // Cancel: text + 40, ends at the text right
      {6, 110, 594, 355},   // log box: 5h + k down to k above the row
  };
  for (int I = 0; I < ProgressControlCount; ++I) {
    EXPECT_EQ(Expected[I].Left, Layout.Controls[I].Left) << I;
    EXPECT_EQ(Expected[I].Top, Layout.Controls[I].Top) << I;
    EXPECT_EQ(Expected[I].Right, Layout.Controls[I].Right) << I;
    EXPECT_EQ(Expected[I].Bottom, Layout.Controls[I].Bottom) << I;
  }
  EXPECT_EQ(70, Layout.Bar.Top);
  EXPECT_EQ(100, Layout.Bar.Bottom);
  EXPECT_EQ(390, Layout.BottomMargin.Top);
}

TEST(ProgressLayout, CheckboxesTakeTheirOwnRowRatherThanRunUnderTheButtons) {
  torvex_int32 const WideWidths[4] = {151, 80, 165, 45};
  progress_layout Layout;
  ComputeProgressLayout({0, 0, 492, 266}, 16, WideWidths, &Layout); // k = 8, rows of 20
  EXPECT_EQ(238, Layout.Controls[ProgressCancelControl].Top);
  EXPECT_EQ(238, Layout.Controls[ProgressMinimiseControl].Top);
  for (torvex_int32 I : {ProgressCloseWhenCompleteControl, ProgressViewResultControl}) {
    EXPECT_EQ(210, Layout.Controls[I].Top) << I;
    EXPECT_EQ(230, Layout.Controls[I].Bottom) << I;
  }
  EXPECT_EQ(202, Layout.Controls[ProgressLogBoxControl].Bottom);
}

TEST(ProgressTextLines, ShowTheTextWithoutItsTrailingLineEnds) {
  struct line_case {
    char const *Text;
    size_t Shown;
  } const Cases[] = {
      {"Output: c:\\a.tvx\n", 16}, {"Output: c:\\a.tvx", 16}, {"two\r\n\n", 3},
      {"a\nb", 3}, {"\n", 0}, {"", 0}, {nullptr, 0},
  };
  for (line_case const &Case : Cases)
    EXPECT_EQ(Case.Shown, GetShownLineLength(Case.Text)) << (Case.Text ? Case.Text : "(null)");
}

TEST(ProgressWithoutWindow, StagesAndItemsGoToTheConsoleAloneAndNothingStops) {
  testing::internal::CaptureStdout();
  BeginStage(nullptr, "Building meshes %s");
  NextItem(nullptr, "chair");
  NextItem(nullptr, nullptr);
  UpdateProgress(nullptr);
  AppendProgressText(nullptr, "not shown");
  std::string Printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Building meshes %s\r\n    chair\r\n    (unnamed)\r\n", Printed) << "verbatim, not a format";
  EXPECT_TRUE(KeepGoing(nullptr));
  EXPECT_FALSE(GetProgressViewResult(nullptr));
  SetProgressTitle(nullptr, "title");
  SetProgressTotal(nullptr, 4);
  CancelProgress(nullptr);
  WaitForProgressClose(nullptr); // returns at once
  DestroyProgressWindow(nullptr);
}

// A thread started and joined for every piece of work cost milliseconds a
// piece under Wine, many times a short texture or mesh step, and an export
// runs hundreds of them. A window's pieces share one worker, started by the
// first and ended with the window. (A record alone stands for the window:
// the work never touches it.)
struct pieces_seen {
  std::set<std::thread::id> Threads;
  int Count = 0;
};

void NotePiece(void *Data) {
  pieces_seen *Seen = static_cast<pieces_seen *>(Data);
  Seen->Threads.insert(std::this_thread::get_id());
  ++Seen->Count;
}

TEST(ResponsiveWork, OneWorkerPerWindowRunsEveryPieceUntilTheWindowEnds) {
  int const Pieces = 40;
  torvex_int32 const StartedBefore = ResponsiveThreadsStarted;
  progress_window Window = {};
  pieces_seen Seen;
  for (int I = 0; I < Pieces; ++I) EXPECT_TRUE(RunWhileResponsive(&Window, NotePiece, &Seen));
  EXPECT_EQ(Pieces, Seen.Count);
  EXPECT_EQ(1, ResponsiveThreadsStarted - StartedBefore) << "threads started for " << Pieces << " pieces";
  ASSERT_EQ(1u, Seen.Threads.size());
  EXPECT_NE(std::this_thread::get_id(), *Seen.Threads.begin()) << "the work ran on the window's thread";

  // What a piece throws comes back on the window's thread; the worker
  // lives on and takes the next piece.
  EXPECT_THROW(RunWhileResponsive(&Window, [](void *) { throw std::runtime_error("piece"); }, nullptr),
               std::runtime_error);
  EXPECT_TRUE(RunWhileResponsive(&Window, NotePiece, &Seen));
  EXPECT_EQ(1u, Seen.Threads.size());

  // Refused, the piece runs on the window's thread, and the worker waits.
  {
    log_capture Log;
    RefuseResponsiveThreads = true;
    pieces_seen Alone;
    EXPECT_FALSE(RunWhileResponsive(&Window, NotePiece, &Alone));
    RefuseResponsiveThreads = false;
    EXPECT_EQ(1, Alone.Count);
    EXPECT_EQ(1u, Alone.Threads.count(std::this_thread::get_id()));
    EXPECT_TRUE(Log.Contains("Unable to start a thread to keep the progress window answering")) << Log.All();
  }
  EXPECT_EQ(1, ResponsiveThreadsStarted - StartedBefore);

  EndResponsiveWorker(&Window);
  EXPECT_EQ(nullptr, Window.Worker);
  EXPECT_TRUE(RunWhileResponsive(&Window, NotePiece, &Seen)) << "a window's worker starts again after its end";
  EXPECT_EQ(2, ResponsiveThreadsStarted - StartedBefore);
  EndResponsiveWorker(&Window);
  EndResponsiveWorker(&Window); // nothing left to end
}

} // namespace
