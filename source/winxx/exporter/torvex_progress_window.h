#ifndef TORVEX_PROGRESS_WINDOW_H
#define TORVEX_PROGRESS_WINDOW_H
// The export progress window: the export's title, the current stage and
// item, a bar with a percentage, a log box that collects every stage, item
// and logged message while it is open, "Close when complete", "View result",
// "Minimize until complete" and "Cancel".
//
// The thread that creates the window owns it, pumps its messages inside the
// calls below and destroys it. Every operation accepts a null window, which
// is what an unattended run and the native build have: BeginStage and
// NextItem then print to the console alone, KeepGoing returns true and the
// others do nothing. Every text shown is also printed to the console
// verbatim (never used as a format).
//
// The export thread calls, in order: CreateProgressWindow; SetProgressTitle
// and SetProgressTotal; per phase BeginStage, per item NextItem and
// KeepGoing (stop when it returns false); BeginStage("Export Complete") or
// BeginStage("Export Aborted"); WaitForProgressClose; GetProgressViewResult;
// DestroyProgressWindow.
#include "torvex_log.h"
#include "torvex_types.h"

// A window handle: HWND in the Windows build, never dereferenced here.
struct HWND__;
typedef HWND__ *progress_window_handle;

struct progress_rectangle {
  torvex_int32 Left, Top, Right, Bottom;
};

struct progress_log_queue; // log text from other threads; the Windows side's own
struct progress_worker;    // the thread RunWhileResponsive hands work to

// One open window, allocated with AllocateMemory when the window is created
// and released when it is destroyed. Texts are not copied: the caller keeps
// them alive while the window may paint them; all three start as "".
struct progress_window {
  progress_window_handle Owner;  // disabled while this window is open; may be null
  torvex_int32 OwnerShowState;   // SW_SHOW (5), or SW_MAXIMIZE (3) / SW_RESTORE (9) once minimised
  progress_window_handle Window; // this window
  char const *Title;             // line 1
  char const *Stage;             // line 2: the last stage heading
  char const *Item;              // line 3: the last item name
  torvex_int32 Done;             // items reported by NextItem (clamped to Total when painted)
  torvex_int32 Total;            // set by the caller
  torvex_int32 TextLeft, TextTop, TextRight, TextHeight; // the three lines, client pixels
  progress_rectangle Bar;
  progress_rectangle RightMargin;  // repainted with the button face
  progress_rectangle BottomMargin; // repainted with the button face
  progress_window_handle LogBox;   // read-only multi-line edit control
  progress_window_handle CloseWhenComplete; // checkbox
  progress_window_handle ViewResult;        // checkbox
  progress_window_handle Minimise;          // push button
  progress_window_handle Cancel;            // push button; reads "Close" while waiting
  torvex_uint8 Cancelled;        // set by Cancel (later Close); other threads read it with IsProgressCancelled
  log_callback SavedLogCallback; // installed again by DestroyProgressWindow
  progress_log_queue *LogQueue;  // text logged by other threads, appended on this thread
  torvex_uint8 Finishing;        // the export can no longer stop: the file is being finished
  torvex_uint8 Ended;            // WaitForProgressClose began: the button reads "Close"
  torvex_uint8 Aborted;          // the stage ProgressAbortedStage began: the bar stays where it stopped
  progress_worker *Worker;       // started by the first RunWhileResponsive; ended with the window
  torvex_uint64 PaintedAt;       // when the texts and the bar were last painted (ms, the system's tick count)
  torvex_uint8 PaintTimerSet;    // a paint waits for its turn
  torvex_uint64 MessagesHandledAt; // when UpdateProgress last handled the pending messages (ms, tick count)
};

// The stage heading that ends an export that wrote nothing. From it on the
// bar no longer counts items and says it was aborted, so it never claims a
// completion that did not happen.
extern char const ProgressAbortedStage[];

// The item line a Cancel press shows at once, while the export can still
// stop, and once it can no longer stop.
extern char const ProgressCancelStoppingText[];
extern char const ProgressCancelFinishingText[];

// Opens the window 600 x 400, centred on Owner's window rectangle (Owner
// disabled) or on the screen when Owner is null, with the two checkboxes
// set from the arguments, and installs ProgressLogCallback in place of the
// current log callback. Returns null when the window cannot be created (and
// always in the native build); nothing is changed then.
progress_window *CreateProgressWindow(progress_window_handle Owner, torvex_uint8 CloseWhenComplete,
                                      torvex_uint8 ViewResult);
// Installs the saved log callback again, enables the owner and destroys the
// window, which ends its worker and releases the record. Null is accepted.
void DestroyProgressWindow(progress_window *Window);

// Sets line 1 and the window caption to Title (kept, not copied). Null
// window: nothing.
void SetProgressTitle(progress_window *Window, char const *Title);
// Sets the number of items the bar counts to. Null window: nothing.
void SetProgressTotal(progress_window *Window, torvex_int32 Total);

// Starts a stage: prints Heading and "\r\n" to the console; with a window
// also appends them to the log box, makes Heading the stage line and calls
// UpdateProgress.
void BeginStage(progress_window *Window, char const *Heading);
// Reports the next item: prints "    ", Name (or "(unnamed)" when null) and
// "\r\n" to the console; with a window also appends them to the log box,
// counts one more done item (none once aborted), makes the name the item
// line and calls UpdateProgress.
void NextItem(progress_window *Window, char const *Name);
// Repaints and handles pending messages as UpdateProgress does; false once
// the user cancelled. True for a null window.
bool KeepGoing(progress_window *Window);
// Whether Cancel was pressed, from any thread (work running while the
// window's thread waits looks at it between pieces); handles no messages.
// False for a null window.
bool IsProgressCancelled(progress_window const *Window);
// Repaints the texts and the bar and handles pending messages, which also
// shows the log text that waits for its turn. The texts and the bar are
// painted at once when they were last painted at least 30 ms ago, else when
// the window's thread next handles its messages once that time is up: an
// export reports thousands of items a second, more than anyone can read,
// and each paint costs about a millisecond under Wine. The pending messages
// are handled when they were last handled at least 10 ms ago, so a press
// of Cancel is seen within a hundredth of a second of work: under Wine
// each look at the queue is a trip to its server (50 us and more on a
// loaded machine), and an export that looked twice an item spent more time
// there than on the items of a scene of many small meshes. Null window:
// nothing.
void UpdateProgress(progress_window *Window);
// Prints Text to the console at once and appends it at the end of the log
// box (the box scrolls to it) when the window's thread next handles its
// messages at least 200 ms, and at least twenty times what the last append
// took, after the box last took text: the box takes every line, in order,
// in a few appends a second however fast lines come (one append costs the
// box a repaint, up to a tenth of a second and more on a loaded machine),
// and never more than a twentieth of the export's time. Call only on the
// window's thread. Null window: nothing.
void AppendProgressText(progress_window *Window, char const *Text);
// Appends at once all the text that waits for the log box, whichever
// thread logged it; WaitForProgressClose does so before it waits. Call only
// on the window's thread. Null window: nothing.
void ShowPendingProgressText(progress_window *Window);
// What the Cancel button does: marks the window cancelled and disables
// "Cancel", "Close when complete" and "View result". Pressed during the
// export, it also says so at once: the item line (and a log line) becomes
// ProgressCancelStoppingText, or ProgressCancelFinishingText once
// SetProgressFinishing was called. Null window: nothing.
void CancelProgress(progress_window *Window);
// Marks the rest of the export as past stopping (the file is being
// written); a later Cancel says the file is being finished. Null: nothing.
void SetProgressFinishing(progress_window *Window);
// Runs Work(Data) on the window's worker thread while this thread (the
// window's) keeps the window answering: repainted, and a Cancel press shown
// at once (Work sees it through IsProgressCancelled). Returns when Work has
// returned. The worker is started by the first call and serves every later
// one until the window is destroyed. With a null window Work runs on this
// thread. Work must not touch the window. An exception Work throws
// (std::bad_alloc above all) is thrown again on this thread once Work has
// returned. When no worker can be had, Work runs on this thread, without the
// window answering, after the error "Unable to start a thread to keep the
// progress window answering" (ExporterLogOrigin), and the result is false;
// true otherwise.
bool RunWhileResponsive(progress_window *Window, void (*Work)(void *Data), void *Data);
// Ends and joins the window's worker, if it has one; the window's own
// destruction does so. Call only on the window's thread, never while a
// RunWhileResponsive of the window is under way. Null: nothing.
void EndResponsiveWorker(progress_window *Window);
// For tests: while set, RunWhileResponsive acts as if its thread could not
// be started. False by default.
extern bool RefuseResponsiveThreads;
// For tests: the worker threads RunWhileResponsive has started so far.
extern torvex_int32 ResponsiveThreadsStarted;
// Called with the window on Work's thread just before each Work of
// RunWhileResponsive with a window; tests use it to press Cancel while
// work is under way. Null by default.
extern void (*ResponsiveWorkHook)(progress_window *Window);
// The end of an export. Returns at once for a null window or with "Close
// when complete" checked; otherwise relabels "Cancel" as "Close", brings the
// owner back (still disabled) and handles messages until Close is pressed
// (at once when already cancelled).
void WaitForProgressClose(progress_window *Window);
// The state of the "View result" checkbox; false for a null window.
bool GetProgressViewResult(progress_window const *Window);

// The log callback installed while a window is open (UserData: the
// progress_window). Prints "%s (%d) " (source file, line), the message and
// "\r\n" to the console and shows them in the log box as
// AppendProgressText does; from any other thread than the window's the
// text is queued for the window's thread, which the logging thread never
// waits for. Type and origin are not shown.
void ProgressLogCallback(log_message_type Type, log_origin Origin, char const *SourceFile,
                         torvex_int32 Line, char const *Message, void *UserData);

// The bar's pure arithmetic, the same in every build. Done is clamped to
// [0, Total]; Total 0 (or less) counts as nothing done.
// Fraction done in [0, 1].
torvex_real64 GetProgressFraction(torvex_int32 Done, torvex_int32 Total);
// Fraction x 100, rounded to the nearest integer, halves away from zero.
torvex_int32 GetProgressPercent(torvex_int32 Done, torvex_int32 Total);
// Pixels of InnerWidth filled: InnerWidth x fraction, rounded the same way.
torvex_int32 GetProgressFillWidth(torvex_int32 InnerWidth, torvex_int32 Done, torvex_int32 Total);

#endif
