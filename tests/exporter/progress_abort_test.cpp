// The bar of an export that ends "Export Aborted" stays where the export
// stopped.
#include <gtest/gtest.h>

#include "torvex_progress_window.h"

namespace {

// The aborted stage's own item used to count as one more done item, and a
// cancelled phase still counted all of its items: "Export Aborted" showed
// with the bar at 100%.
TEST(ProgressAbort, AbortedExportKeepsTheBarWhereItStopped) {
  progress_window Window = {};
  Window.Title = Window.Stage = Window.Item = "";
  SetProgressTotal(&Window, 10);
  BeginStage(&Window, "Packaging file");
  for (int i = 0; i < 9; ++i) NextItem(&Window, "item");
  BeginStage(&Window, ProgressAbortedStage);
  NextItem(&Window, "");
  NextItem(&Window, "");
  EXPECT_EQ(1, Window.Aborted);
  EXPECT_EQ(9, Window.Done);
  EXPECT_EQ(90, GetProgressPercent(Window.Done, Window.Total));
}

TEST(ProgressAbort, CompletedExportCountsItsLastItem) {
  progress_window Window = {};
  Window.Title = Window.Stage = Window.Item = "";
  SetProgressTotal(&Window, 10);
  for (int i = 0; i < 9; ++i) NextItem(&Window, "item");
  BeginStage(&Window, "Export Complete");
  NextItem(&Window, "");
  EXPECT_EQ(0, Window.Aborted);
  EXPECT_EQ(10, Window.Done);
}

}  // namespace
