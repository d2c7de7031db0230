// The progress operations that are the same with and without a window, and
// the bar's arithmetic.
#include "torvex_progress_window.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>

#include "torvex_progress_window_internal.h"

void PrintProgressConsoleText(char const *Text) {
  if (!Text) return;
  std::fputs(Text, stdout);
  std::fflush(stdout);
}

void SetProgressTotal(progress_window *Window, torvex_int32 Total) {
  if (Window) Window->Total = Total;
}

void BeginStage(progress_window *Window, char const *Heading) {
  if (!Window) {
    PrintProgressConsoleText(Heading);
    PrintProgressConsoleText("\r\n");
    return;
  }
  AppendProgressText(Window, Heading);
  AppendProgressText(Window, "\r\n");
  Window->Stage = Heading ? Heading : "";
  UpdateProgress(Window);
}

void NextItem(progress_window *Window, char const *Name) {
  char const *Text = Name ? Name : "(unnamed)";
  if (!Window) {
    PrintProgressConsoleText("    ");
    PrintProgressConsoleText(Text);
    PrintProgressConsoleText("\r\n");
    return;
  }
  AppendProgressText(Window, "    ");
  AppendProgressText(Window, Text);
  AppendProgressText(Window, "\r\n");
  ++Window->Done;
  Window->Item = Text;
  UpdateProgress(Window);
}

bool KeepGoing(progress_window *Window) {
  if (!Window) return true;
  UpdateProgress(Window);
  return !Window->Cancelled;
}

torvex_real64 GetProgressFraction(torvex_int32 Done, torvex_int32 Total) {
  if (Total <= 0 || Done <= 0) return 0.0;
  if (Done >= Total) return 1.0;
  return static_cast<torvex_real64>(Done) / static_cast<torvex_real64>(Total);
}

namespace {
// Halves away from zero; the values here are never negative.
torvex_int32 RoundHalfAway(torvex_real64 Value) {
  return static_cast<torvex_int32>(Value < 0.0 ? -std::floor(-Value + 0.5) : std::floor(Value + 0.5));
}
} // namespace

torvex_int32 GetProgressPercent(torvex_int32 Done, torvex_int32 Total) {
  return RoundHalfAway(GetProgressFraction(Done, Total) * 100.0);
}

torvex_int32 GetProgressFillWidth(torvex_int32 InnerWidth, torvex_int32 Done, torvex_int32 Total) {
  if (InnerWidth <= 0) return 0;
  return RoundHalfAway(static_cast<torvex_real64>(InnerWidth) * GetProgressFraction(Done, Total));
}

namespace {
progress_rectangle MakeRectangle(torvex_int32 Left, torvex_int32 Top, torvex_int32 Right,
                                 torvex_int32 Bottom) {
  progress_rectangle Result = {Left, Top, Right, Bottom};
  return Result;
}
} // namespace

void ComputeProgressLayout(progress_rectangle const &Client, torvex_int32 TextHeight,
                           torvex_int32 const ButtonTextWidths[4], progress_layout *Layout) {
  torvex_int32 const H = TextHeight;
  torvex_int32 const M = H / 3;
  torvex_int32 const K = H / 2;
  Layout->TextLeft = Client.Left + M;
  Layout->TextTop = Client.Top + M;
  Layout->TextRight = Client.Right - M;
  Layout->TextHeight = H;
  Layout->Bar = MakeRectangle(Layout->TextLeft, 3 * H + K, Layout->TextRight, 5 * H);

  torvex_int32 const RowHeight = 5 * H / 4;
  torvex_int32 const RowTop = Client.Bottom - RowHeight - K;
  torvex_int32 const RowBottom = RowTop + RowHeight;
  progress_rectangle *Controls = Layout->Controls;
  torvex_int32 const CancelLeft = Layout->TextRight - (ButtonTextWidths[ProgressCancelControl] + 40);
  Controls[ProgressCancelControl] = MakeRectangle(CancelLeft, RowTop, Layout->TextRight, RowBottom);
  torvex_int32 const MinimiseRight = CancelLeft - K;
  Controls[ProgressMinimiseControl] = MakeRectangle(
      MinimiseRight - (ButtonTextWidths[ProgressMinimiseControl] + 40), RowTop, MinimiseRight, RowBottom);
  torvex_int32 const CloseRight =
      Layout->TextLeft + ButtonTextWidths[ProgressCloseWhenCompleteControl] + 30;
  Controls[ProgressCloseWhenCompleteControl] =
      MakeRectangle(Layout->TextLeft, RowTop, CloseRight, RowBottom);
  Controls[ProgressViewResultControl] = MakeRectangle(
      CloseRight, RowTop, CloseRight + ButtonTextWidths[ProgressViewResultControl] + 30, RowBottom);
  torvex_int32 LogBottom = RowTop - K;
  if (Controls[ProgressViewResultControl].Right + K > Controls[ProgressMinimiseControl].Left) {
    // Too narrow for one row (wide labels, or the window at its minimum
    // size): the checkboxes move up into a row of their own rather than
    // run under the buttons.
    torvex_int32 const CheckTop = RowTop - K - RowHeight;
    for (progress_rectangle *Check : {&Controls[ProgressCloseWhenCompleteControl], &Controls[ProgressViewResultControl]}) {
      Check->Top = CheckTop;
      Check->Bottom = CheckTop + RowHeight;
    }
    LogBottom = CheckTop - K;
  }
  Controls[ProgressLogBoxControl] = MakeRectangle(Layout->TextLeft, 5 * H + K, Layout->TextRight, LogBottom);

  Layout->RightMargin = MakeRectangle(Layout->TextRight, Client.Top, Client.Right, Client.Bottom);
  Layout->BottomMargin = MakeRectangle(0, Client.Bottom - K, Client.Right, Client.Bottom);
}
