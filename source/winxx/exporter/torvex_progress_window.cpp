// The progress operations that are the same with and without a window, and
// the bar's arithmetic.
#include "torvex_progress_window.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "torvex_progress_window_internal.h"
#include "torvex_window_layout.h"

void PrintProgressConsoleText(char const *Text) {
  if (!Text) return;
  std::fputs(Text, stdout);
  std::fflush(stdout);
}

size_t GetShownLineLength(char const *Text) {
  if (!Text) return 0;
  size_t Length = std::strlen(Text);
  while (Length && (Text[Length - 1] == '\n' || Text[Length - 1] == '\r')) --Length;
  return Length;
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
  if (Heading && std::strcmp(Heading, ProgressAbortedStage) == 0) Window->Aborted = 1;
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
  if (!Window->Aborted) ++Window->Done;
  Window->Item = Text;
  UpdateProgress(Window);
}

char const ProgressAbortedStage[] = "Export Aborted";
char const ProgressCancelStoppingText[] = "Cancel pressed: the export stops after this step and writes nothing";
char const ProgressCancelFinishingText[] =
    "Cancel pressed, but the file is being finished: it will be written";

void (*ResponsiveWorkHook)(progress_window *Window) = nullptr;
bool RefuseResponsiveThreads = false;
torvex_int32 ResponsiveThreadsStarted = 0;

void SetProgressFinishing(progress_window *Window) {
  if (Window) Window->Finishing = 1;
}

namespace {
// One run of RunWhileResponsive: what the worker does, and what it hands
// back to the window's thread.
struct responsive_work {
  progress_window *Window;
  void (*Work)(void *Data);
  void *Data;
  std::exception_ptr Thrown; // what Work threw; read once the run is finished
};
} // namespace

// The thread that runs a window's work, kept from its first run to the
// window's end: an export hands it hundreds of short steps (a texture, a
// mesh), and a thread started and joined for each costs milliseconds under
// Wine, many times the step itself.
struct progress_worker {
  worker_sync *Sync;
  responsive_work *Run = nullptr; // under Sync: handed over and not yet returned
  bool End = false;               // under Sync
  std::thread Thread;
};

namespace {
// Never throws: what Work throws (no memory, above all) is kept for the
// window's thread, as an exception that leaves a thread's body ends the
// process.
void RunResponsiveWork(responsive_work *Run) noexcept {
  try {
    if (ResponsiveWorkHook) ResponsiveWorkHook(Run->Window);
    Run->Work(Run->Data);
  } catch (...) {
    Run->Thrown = std::current_exception();
  }
}

// The worker's body: runs what it is handed, one run at a time, until it
// is told to end.
void ServeResponsiveWork(progress_worker *Worker) noexcept {
  LockWorkerSync(Worker->Sync);
  for (;;) {
    while (!Worker->Run && !Worker->End) WaitWorkerSync(Worker->Sync, -1);
    if (!Worker->Run) break;
    UnlockWorkerSync(Worker->Sync);
    RunResponsiveWork(Worker->Run);
    LockWorkerSync(Worker->Sync);
    Worker->Run = nullptr;
    WakeWorkerSync(Worker->Sync);
  }
  UnlockWorkerSync(Worker->Sync);
}

void DeleteResponsiveWorker(progress_worker *Worker) {
  DestroyWorkerSync(Worker->Sync);
  delete Worker;
}

// Window's worker, started on its first use; null (nothing started) when no
// thread can be had.
progress_worker *GetResponsiveWorker(progress_window *Window) {
  if (RefuseResponsiveThreads) return nullptr;
  if (Window->Worker) return Window->Worker;
  progress_worker *Worker = new (std::nothrow) progress_worker;
  if (!Worker) return nullptr;
  Worker->Sync = CreateWorkerSync();
  if (!Worker->Sync) {
    delete Worker;
    return nullptr;
  }
  try {
    Worker->Thread = std::thread(ServeResponsiveWork, Worker);
  } catch (std::exception const &) {
    DeleteResponsiveWorker(Worker);
    return nullptr;
  }
  __atomic_fetch_add(&ResponsiveThreadsStarted, 1, __ATOMIC_RELAXED);
  Window->Worker = Worker;
  return Worker;
}

// How often the window's thread answers while its worker works: as often
// as UpdateProgress handles the window's messages.
torvex_int32 const AnsweringPeriodMs = 10;

// Hands Run to Worker and keeps the window answering until Run's work has
// returned. The window's thread answers first thing after the hand-over and
// then every AnsweringPeriodMs, while the worker works: what is due then (a
// repaint, the log box taking its text, which costs tens of milliseconds
// under Wine) is done beside the work rather than after it, where the
// worker would wait for it before its next piece.
void AnswerUntilDone(progress_worker *Worker, responsive_work *Run) {
  LockWorkerSync(Worker->Sync);
  Worker->Run = Run;
  WakeWorkerSync(Worker->Sync);
  while (Worker->Run) {
    UnlockWorkerSync(Worker->Sync);
    UpdateProgress(Run->Window);
    LockWorkerSync(Worker->Sync);
    if (Worker->Run) WaitWorkerSync(Worker->Sync, AnsweringPeriodMs);
  }
  UnlockWorkerSync(Worker->Sync);
}
} // namespace

bool RunWhileResponsive(progress_window *Window, void (*Work)(void *Data), void *Data) {
  if (!Work) return true;
  if (!Window) {
    Work(Data);
    return true;
  }
  progress_worker *Worker = GetResponsiveWorker(Window);
  if (!Worker) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to start a thread to keep the progress window answering");
    Work(Data);
    UpdateProgress(Window);
    return false;
  }
  responsive_work Run;
  Run.Window = Window;
  Run.Work = Work;
  Run.Data = Data;
  AnswerUntilDone(Worker, &Run);
  UpdateProgress(Window);
  if (Run.Thrown) std::rethrow_exception(Run.Thrown);
  return true;
}

void EndResponsiveWorker(progress_window *Window) {
  if (!Window || !Window->Worker) return;
  progress_worker *Worker = Window->Worker;
  Window->Worker = nullptr;
  LockWorkerSync(Worker->Sync);
  Worker->End = true;
  WakeWorkerSync(Worker->Sync);
  UnlockWorkerSync(Worker->Sync);
  Worker->Thread.join();
  DeleteResponsiveWorker(Worker);
}

bool KeepGoing(progress_window *Window) {
  if (!Window) return true;
  UpdateProgress(Window);
  return !IsProgressCancelled(Window);
}

bool IsProgressCancelled(progress_window const *Window) {
  return Window && __atomic_load_n(&Window->Cancelled, __ATOMIC_ACQUIRE) != 0;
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
  torvex_int32 const CheckWidths[2] = {ButtonTextWidths[ProgressCloseWhenCompleteControl] + 30,
                                       ButtonTextWidths[ProgressViewResultControl] + 30};
  torvex_int32 const ButtonWidths[2] = {ButtonTextWidths[ProgressMinimiseControl] + 40,
                                        ButtonTextWidths[ProgressCancelControl] + 40};
  // Checkboxes, then Minimize and Cancel: the order of the control indices.
  layout_rectangle Row[4];
  torvex_int32 const RowsTop = PlaceBottomRows(Layout->TextLeft, Layout->TextRight, Client.Bottom - K, RowHeight, K,
                                               CheckWidths, 2, ButtonWidths, 2, Row);
  progress_rectangle *Controls = Layout->Controls;
  for (int I = 0; I < 4; ++I)
    Controls[I] = MakeRectangle(Row[I].Left, Row[I].Top, Row[I].Left + Row[I].Width, Row[I].Top + Row[I].Height);
  torvex_int32 const LogBottom = RowsTop - K;
  Controls[ProgressLogBoxControl] = MakeRectangle(Layout->TextLeft, 5 * H + K, Layout->TextRight, LogBottom);

  Layout->RightMargin = MakeRectangle(Layout->TextRight, Client.Top, Client.Right, Client.Bottom);
  Layout->BottomMargin = MakeRectangle(0, Client.Bottom - K, Client.Right, Client.Bottom);
}
