#ifndef TORVEX_PROGRESS_WINDOW_INTERNAL_H
#define TORVEX_PROGRESS_WINDOW_INTERNAL_H
// Shared by the two sides of the progress window (Windows and native) and
// their tests; not for other components.
#include <cstddef>

#include "torvex_progress_window.h"

// Writes Text to standard output verbatim and flushes it, so console lines
// keep their order with the converter's own output. Null: nothing.
void PrintProgressConsoleText(char const *Text);

// The length of Text as a text line of the window shows it: without the
// line feeds and carriage returns it ends with (the log keeps them).
size_t GetShownLineLength(char const *Text);

// The controls in the order of progress_layout's rectangles and of the
// text widths handed to ComputeProgressLayout.
enum : torvex_int32 {
  ProgressCloseWhenCompleteControl = 0,
  ProgressViewResultControl = 1,
  ProgressMinimiseControl = 2,
  ProgressCancelControl = 3,
  ProgressLogBoxControl = 4,
  ProgressControlCount = 5
};

struct progress_layout {
  torvex_int32 TextLeft, TextTop, TextRight, TextHeight;
  progress_rectangle Bar;
  progress_rectangle RightMargin;
  progress_rectangle BottomMargin;
  progress_rectangle Controls[ProgressControlCount];
};

// Places everything inside Client for the text height TextHeight and the
// widths of the four button labels (in the dialog font), indexed as above.
// When the checkboxes would reach "Minimize until complete" they take a row
// of their own above the buttons.
void ComputeProgressLayout(progress_rectangle const &Client, torvex_int32 TextHeight,
                           torvex_int32 const ButtonTextWidths[4], progress_layout *Layout);

// The lock and the wake-ups between a window's thread and its worker. Each
// side has its own: std::condition_variable costs a trip through Wine's
// server for every wait and wake (about 0.12 ms a hand-over and back, more
// than many a piece of work), the system's SRW lock and condition variable
// about 5 us.
struct worker_sync;
// Null when it cannot be had.
worker_sync *CreateWorkerSync();
void DestroyWorkerSync(worker_sync *Sync);
void LockWorkerSync(worker_sync *Sync);
void UnlockWorkerSync(worker_sync *Sync);
// Called locked: unlocks, waits until woken or Milliseconds have passed (no
// limit when negative; it may also return early) and locks again.
void WaitWorkerSync(worker_sync *Sync, torvex_int32 Milliseconds);
// Called locked: wakes every thread waiting in WaitWorkerSync.
void WakeWorkerSync(worker_sync *Sync);

#endif
