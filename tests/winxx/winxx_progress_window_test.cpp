// The progress window as a real window (run under Wine with a display).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "torvex_progress_window.h"
#include "windows_test_windows.h"

namespace {

HWND Handle(progress_window_handle Window) { return reinterpret_cast<HWND>(Window); }

std::string ControlText(progress_window_handle Control) {
  HWND Window = Handle(Control);
  std::string Text(static_cast<size_t>(GetWindowTextLengthA(Window)) + 1, '\0');
  Text.resize(static_cast<size_t>(GetWindowTextA(Window, &Text[0], static_cast<int>(Text.size()))));
  return Text;
}

// The log box's text once the text waiting for it is in.
std::string LogText(progress_window *Window) {
  ShowPendingProgressText(Window);
  return ControlText(Window->LogBox);
}

size_t CountOf(std::string const &Text, std::string const &Fragment) {
  size_t Count = 0;
  for (size_t At = Text.find(Fragment); At != std::string::npos; At = Text.find(Fragment, At + 1)) ++Count;
  return Count;
}

// Clicks a button the way the user would: its command reaches the window's
// procedure when the window's thread next handles messages.
void PostClick(progress_window const *Window, progress_window_handle Button) {
  PostMessageA(Handle(Window->Window), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
               reinterpret_cast<LPARAM>(Handle(Button)));
}

struct open_window {
  open_window(torvex_uint8 CloseWhenComplete = 0, HWND Owner = nullptr)
      : Window(CreateProgressWindow(reinterpret_cast<progress_window_handle>(Owner), CloseWhenComplete, 0)) {}
  ~open_window() { DestroyProgressWindow(Window); }
  progress_window *Window;
};

TEST(ProgressWindow, IgnoresTheCloseRequestAndHasNoSystemMenu) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  HWND Window = Handle(Open.Window->Window);
  SendMessageA(Window, WM_CLOSE, 0, 0);
  SendMessageA(Window, WM_SYSCOMMAND, SC_CLOSE, 0);
  UpdateProgress(Open.Window);
  EXPECT_TRUE(IsWindow(Window));
  EXPECT_EQ(0, GetWindowLongA(Window, GWL_STYLE) & WS_SYSMENU);
}

TEST(ProgressWindow, CannotBeMadeSmallerThanItsMinimumSize) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  HWND Window = Handle(Open.Window->Window);
  MINMAXINFO Limits = {};
  SendMessageA(Window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Limits));
  EXPECT_EQ(500, Limits.ptMinTrackSize.x);
  EXPECT_EQ(300, Limits.ptMinTrackSize.y);
  SetWindowPos(Window, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER);
  UpdateProgress(Open.Window);
  RECT Outer;
  GetWindowRect(Window, &Outer);
  EXPECT_GE(Outer.right - Outer.left, 500);
  EXPECT_GE(Outer.bottom - Outer.top, 300);
}

TEST(ProgressWindow, ControlsNeitherOverlapNorLeaveTheClientAtDefaultAndMinimumSize) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  HWND Window = Handle(Open.Window->Window);
  for (SIZE Size : {SIZE{600, 400}, SIZE{500, 300}}) {
    SetWindowPos(Window, nullptr, 0, 0, Size.cx, Size.cy, SWP_NOMOVE | SWP_NOZORDER);
    UpdateProgress(Open.Window);
    RECT Client;
    GetClientRect(Window, &Client);
    SCOPED_TRACE(testing::Message() << Size.cx << " x " << Size.cy);
    progress_window_handle const Row[] = {Open.Window->CloseWhenComplete, Open.Window->ViewResult,
                                          Open.Window->Minimise, Open.Window->Cancel};
    RECT Log;
    GetWindowRect(Handle(Open.Window->LogBox), &Log);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT *>(&Log), 2);
    RECT Places[4];
    for (int I = 0; I < 4; ++I) {
      GetWindowRect(Handle(Row[I]), &Places[I]);
      MapWindowPoints(nullptr, Window, reinterpret_cast<POINT *>(&Places[I]), 2);
      RECT const &A = Places[I];
      EXPECT_TRUE(A.left >= 0 && A.top >= 0 && A.right <= Client.right && A.bottom <= Client.bottom &&
                  A.left < A.right && A.top < A.bottom)
          << "control " << I;
      EXPECT_LE(Log.bottom, A.top) << "control " << I;
      for (int J = 0; J < I; ++J) {
        RECT const &B = Places[J];
        EXPECT_FALSE(A.left < B.right && B.left < A.right && A.top < B.bottom && B.top < A.bottom)
            << "controls " << J << " and " << I;
      }
    }
  }
}

TEST(ProgressWindow, OpensWithItsCaptionOnTheScreenOverAMainWindowAtTheTopLeft) {
  HWND Owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 800, 160, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, Owner);
  RECT Outer = {};
  {
    open_window Open(0, Owner);
    ASSERT_NE(nullptr, Open.Window);
    GetWindowRect(Handle(Open.Window->Window), &Outer);
  }
  DestroyWindow(Owner);
  EXPECT_EQ(0, Outer.top) << "centred on the main window it would start at -120";
  EXPECT_EQ(100, Outer.left);
  EXPECT_EQ(600, Outer.right - Outer.left);
  EXPECT_EQ(400, Outer.bottom - Outer.top);
}

TEST(ProgressWindow, CloseWhenCompleteSkipsTheWait) {
  open_window Open(1);
  ASSERT_NE(nullptr, Open.Window);
  WaitForProgressClose(Open.Window); // returns at once: nothing would press Close
  EXPECT_EQ("Cancel", ControlText(Open.Window->Cancel));
  EXPECT_EQ(0, Open.Window->Cancelled);
}

TEST(ProgressWindow, WaitLastsUntilCloseIsPressedAndKeepsTheOwnerDisabled) {
  HWND Owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, Owner);
  {
    open_window Open(0, Owner);
    ASSERT_NE(nullptr, Open.Window);
    EXPECT_FALSE(IsWindowEnabled(Owner));
    EXPECT_TRUE(KeepGoing(Open.Window));
    PostClick(Open.Window, Open.Window->Cancel);
    WaitForProgressClose(Open.Window);
    EXPECT_EQ("Close", ControlText(Open.Window->Cancel));
    EXPECT_EQ(1, Open.Window->Cancelled);
    EXPECT_FALSE(KeepGoing(Open.Window));
    EXPECT_FALSE(IsWindowEnabled(Owner)) << "brought back but inert";
  }
  EXPECT_TRUE(IsWindowEnabled(Owner));
  DestroyWindow(Owner);
}

// A check looks at the window's messages at most every 10 ms, so the press
// is seen by one of the checks that follow it within moments.
TEST(ProgressWindow, CancelStopsTheExportAtTheChecksThatFollow) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  SetProgressTotal(Open.Window, 2);
  NextItem(Open.Window, "chair");
  EXPECT_TRUE(KeepGoing(Open.Window));
  PostClick(Open.Window, Open.Window->Cancel);
  bool Going = true;
  for (ULONGLONG const Start = GetTickCount64(); Going && GetTickCount64() - Start < 10000;)
    Going = KeepGoing(Open.Window);
  EXPECT_FALSE(Going) << "no check saw the press";
  EXPECT_FALSE(KeepGoing(Open.Window)) << "once seen, every check stops";
  EXPECT_FALSE(IsWindowEnabled(Handle(Open.Window->Cancel)));
  EXPECT_FALSE(IsWindowEnabled(Handle(Open.Window->ViewResult)));
  WaitForProgressClose(Open.Window); // already cancelled: no wait
}

TEST(ProgressWindow, ShowsStagesItemsAndLogLinesAndPutsTheLogReceiverBack) {
  log_capture Capture;
  log_callback Before = GetLogCallback();
  {
    open_window Open;
    ASSERT_NE(nullptr, Open.Window);
    EXPECT_EQ(&ProgressLogCallback, GetLogCallback().Function);
    EXPECT_EQ(Open.Window, GetLogCallback().UserData);
    SetProgressTotal(Open.Window, 1);
    BeginStage(Open.Window, "Building meshes");
    NextItem(Open.Window, nullptr);
    NextItem(Open.Window, "past the total");
    Log(WarningLog, ExporterLogOrigin, "mesh.cpp", 42, "Mesh %s has no faces", "chair");
    EXPECT_EQ(1, Open.Window->Done) << "clamped to the total when painted";
    EXPECT_STREQ("past the total", Open.Window->Item);
    EXPECT_EQ("Building meshes\r\n    (unnamed)\r\n    past the total\r\nmesh.cpp (42) Mesh chair has no faces\r\n",
              LogText(Open.Window));
    EXPECT_TRUE(Capture.Messages.empty()) << "the window took the messages";
  }
  EXPECT_EQ(Before.Function, GetLogCallback().Function);
  EXPECT_EQ(Before.UserData, GetLogCallback().UserData);
}

TEST(ProgressWindow, LogBoxKeepsTextPastTheEditControlsDefaultLimit) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  std::string Lines;
  for (int I = 0; I < 400; ++I) Lines += std::string(98, 'x') + "\r\n"; // 40000 characters
  AppendProgressText(Open.Window, Lines.c_str());
  AppendProgressText(Open.Window, "last");
  std::string Text = LogText(Open.Window);
  EXPECT_EQ(40004u, Text.size());
  EXPECT_EQ("last", Text.substr(Text.size() - 4));
}

// What the log box was asked to do with text: each append or replacement
// of its text costs the box a repaint, whatever the text's length.
struct log_box_work {
  WNDPROC Original = nullptr;
  size_t TextChanges = 0;    // EM_REPLACESEL and WM_SETTEXT
  size_t CharactersGiven = 0;
  DWORD AppendDelayMs = 0;   // what each change costs the box on top of its own work
};
log_box_work *BoxWork = nullptr;

LRESULT CALLBACK CountLogBoxWork(HWND Box, UINT Message, WPARAM WParam, LPARAM LParam) {
  if ((Message == EM_REPLACESEL || Message == WM_SETTEXT) && LParam) {
    ++BoxWork->TextChanges;
    BoxWork->CharactersGiven += std::strlen(reinterpret_cast<char const *>(LParam));
    if (BoxWork->AppendDelayMs) Sleep(BoxWork->AppendDelayMs);
  }
  return CallWindowProcA(BoxWork->Original, Box, Message, WParam, LParam);
}

// An export with many items used to append to the box three times per
// item line (indent, name, line end), each append repainting the box: in
// the window, 200 textures took ten times as long as unattended. The box
// now takes the lines that came since it last took text in one append, a
// few times a second, and every line still reaches it, in order.
TEST(ProgressWindow, LogBoxTakesManyLinesInFewAppendsAndKeepsEveryLine) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  HWND Box = Handle(Open.Window->LogBox);
  log_box_work Work;
  BoxWork = &Work;
  Work.Original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(Box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountLogBoxWork)));
  int const Items = 2000;
  SetProgressTotal(Open.Window, Items);
  BeginStage(Open.Window, "Textures");
  std::string Expected = "Textures\r\n";
  for (int I = 0; I < Items; ++I) {
    std::string const Name = "texture_" + std::to_string(I) + "_diffuse.png";
    NextItem(Open.Window, Name.c_str());
    EXPECT_TRUE(KeepGoing(Open.Window));
    Expected += "    " + Name + "\r\n";
  }
  std::string const Text = LogText(Open.Window);
  SetWindowLongPtrA(Box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Work.Original));
  BoxWork = nullptr;
  EXPECT_EQ(Expected, Text) << "every line, in order";
  EXPECT_EQ(Expected.size(), Work.CharactersGiven) << "each character handed to the box once";
  // The appends follow the clock (at most five a second), not the lines: a
  // loaded machine that takes ten times as long still gives far fewer
  // appends than lines.
  EXPECT_LE(Work.TextChanges * 4, static_cast<size_t>(Items))
      << Work.TextChanges << " appends for " << Items + 1 << " lines";
}

// The items at which the window's thread handled the messages posted to
// the window: each handling is one look at the thread's queue.
struct queue_looks {
  WNDPROC Original = nullptr;
  int Item = 0;          // the item being reported
  int Handled = 0;       // posted probes handled
  int LastLookItem = -1; // the item of the last look that handled a probe
  int ItemsThatLooked = 0;
};
queue_looks *Looks = nullptr;
UINT const ProbeMessage = WM_APP + 77;

LRESULT CALLBACK NoteQueueLooks(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == ProbeMessage) {
    ++Looks->Handled;
    if (Looks->LastLookItem != Looks->Item) ++Looks->ItemsThatLooked;
    Looks->LastLookItem = Looks->Item;
    return 0;
  }
  return CallWindowProcA(Looks->Original, Window, Message, WParam, LParam);
}

// Each item of an export used to look at the window's messages twice (the
// check for Cancel and the showing of the item), and under Wine each look
// is a trip to its server: 2,000 meshes took twice as long in the window
// as unattended. The looks now follow the clock, not the items, and every
// message is still handled. A message waits before each item here, as if
// the user never stopped moving the mouse.
TEST(ProgressWindow, ManyItemsLookAtTheWindowsMessagesByTheClockNotPerItem) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  HWND Window = Handle(Open.Window->Window);
  queue_looks Noted;
  Looks = &Noted;
  Noted.Original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NoteQueueLooks)));
  int const Items = 2000;
  SetProgressTotal(Open.Window, Items);
  BeginStage(Open.Window, "Meshes");
  for (int I = 0; I < Items; ++I) {
    Noted.Item = I;
    PostMessageA(Window, ProbeMessage, 0, 0);
    EXPECT_TRUE(KeepGoing(Open.Window));
    NextItem(Open.Window, "mesh");
  }
  Noted.Item = Items;
  for (ULONGLONG const Start = GetTickCount64(); Noted.Handled < Items && GetTickCount64() - Start < 10000;)
    UpdateProgress(Open.Window);
  SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Noted.Original));
  Looks = nullptr;
  EXPECT_EQ(Items, Noted.Handled) << "every message handled";
  EXPECT_LE(Noted.ItemsThatLooked * 4, Items) << Noted.ItemsThatLooked << " of " << Items << " items looked";
}

// Under a loaded machine's Wine one append to the box took 100 ms and more
// (the box repaints its scroll bars), and five of them a second took half
// an export's time. The box now waits for its next text twenty times as
// long as its last append took, and still takes every line.
TEST(ProgressWindow, ALogBoxSlowToTakeTextTakesItLessOften) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  HWND Box = Handle(Open.Window->LogBox);
  log_box_work Work;
  Work.AppendDelayMs = 100;
  BoxWork = &Work;
  Work.Original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(Box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountLogBoxWork)));
  std::string Expected;
  for (ULONGLONG const Start = GetTickCount64(); GetTickCount64() - Start < 2000; Sleep(2)) {
    std::string const Line = "    mesh_" + std::to_string(Expected.size()) + "\r\n";
    AppendProgressText(Open.Window, Line.c_str());
    UpdateProgress(Open.Window);
    Expected += Line;
  }
  std::string const Text = LogText(Open.Window);
  SetWindowLongPtrA(Box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Work.Original));
  BoxWork = nullptr;
  EXPECT_EQ(Expected, Text) << "every line, in order";
  // At five a second the two seconds would have taken about seven appends.
  EXPECT_LE(Work.TextChanges, 3u) << "appends of 100 ms each in two seconds, the last one at the end";
}

constexpr int WorkerCount = 8;
constexpr int LinesPerWorker = 150;

void LogLines(int Worker) {
  for (int I = 0; I < LinesPerWorker; ++I)
    Log(InfoLog, ExporterLogOrigin, "fit.cpp", Worker, "worker %d line %d", Worker, I);
}

// The export thread waits for curve-fitting workers without handling
// messages; a worker's log line must not wait for it.
TEST(ProgressWindow, WorkersLoggingWhileTheWindowThreadWaitsWithoutPumpingNeverHang) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  std::vector<HANDLE> Workers;
  for (int W = 0; W < WorkerCount; ++W)
    Workers.push_back(CreateThread(nullptr, 0, [](void *Worker) -> DWORD {
      LogLines(static_cast<int>(reinterpret_cast<INT_PTR>(Worker)));
      return 0;
    }, reinterpret_cast<void *>(static_cast<INT_PTR>(W)), 0, nullptr));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(WorkerCount, Workers.data(), TRUE, INFINITE));
  for (HANDLE Worker : Workers) CloseHandle(Worker);
  UpdateProgress(Open.Window);
  std::string Text = LogText(Open.Window);
  EXPECT_EQ(static_cast<size_t>(WorkerCount * LinesPerWorker), CountOf(Text, "\r\n"));
  EXPECT_EQ(1u, CountOf(Text, "fit.cpp (7) worker 7 line 149\r\n"));
}

TEST(ProgressWindow, WorkersLoggingDuringTheFinalWaitNeverHang) {
  open_window Open;
  ASSERT_NE(nullptr, Open.Window);
  progress_window *Window = Open.Window;
  std::thread Closer([Window] {
    std::vector<std::thread> Workers;
    for (int W = 0; W < WorkerCount; ++W) Workers.emplace_back(LogLines, W);
    for (std::thread &Worker : Workers) Worker.join();
    PostClick(Window, Window->Cancel);
  });
  WaitForProgressClose(Window);
  Closer.join();
  UpdateProgress(Window);
  EXPECT_EQ(static_cast<size_t>(WorkerCount * LinesPerWorker), CountOf(LogText(Window), "\r\n"));
}

// A Cancel pressed while long work runs used to go unseen until the work
// ended (nothing handled the window's messages). Work run through
// RunWhileResponsive keeps the window answering: the press disables the
// button and changes the item line while the work is still under way, and
// says whether the export still stops or the file is being finished.
struct cancel_during_work {
  std::atomic<bool> ShownDuringWork{false};
  std::atomic<bool> WorkRan{false};
};
cancel_during_work *CancelCase = nullptr;

void PressCancelAndWaitUntilShown(progress_window *Window) {
  // Returns once the window's thread has handled the press, however long a
  // loaded machine takes (a fixed budget of polls could run out first).
  EXPECT_TRUE(SendFromAnotherThread(Handle(Window->Window), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(Handle(Window->Cancel))))
      << "the window's thread never handled the press";
  CancelCase->ShownDuringWork = !IsWindowEnabled(Handle(Window->Cancel));
}

TEST(ProgressWindow, CancelDuringResponsiveWorkIsShownAtOnce) {
  struct cancel_case {
    char const *Name;
    bool Finishing;
    char const *ItemLine;
  } const Cases[] = {
      {"while the export can still stop", false, ProgressCancelStoppingText},
      {"while the file is being finished", true, ProgressCancelFinishingText},
  };
  for (cancel_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    open_window Open;
    ASSERT_NE(nullptr, Open.Window);
    if (Case.Finishing) SetProgressFinishing(Open.Window);
    cancel_during_work State;
    CancelCase = &State;
    ResponsiveWorkHook = PressCancelAndWaitUntilShown;
    RunWhileResponsive(Open.Window, [](void *) { CancelCase->WorkRan = true; }, nullptr);
    ResponsiveWorkHook = nullptr;
    CancelCase = nullptr;
    EXPECT_TRUE(State.ShownDuringWork) << "the Cancel button stayed enabled while the work ran";
    EXPECT_TRUE(State.WorkRan);
    EXPECT_TRUE(Open.Window->Cancelled);
    EXPECT_STREQ(Case.ItemLine, Open.Window->Item);
    EXPECT_EQ(1u, CountOf(LogText(Open.Window), Case.ItemLine));
    EXPECT_FALSE(KeepGoing(Open.Window));
  }
}

// A window's pieces of work share one worker thread, which ends with the
// window: nothing of it is left running after the export.
TEST(ProgressWindow, ResponsiveWorkSharesOneWorkerThatEndsWithTheWindow) {
  torvex_int32 const StartedBefore = ResponsiveThreadsStarted;
  DWORD Worker = 0;
  {
    open_window Open;
    ASSERT_NE(nullptr, Open.Window);
    for (int I = 0; I < 20; ++I) {
      DWORD Thread = 0;
      EXPECT_TRUE(RunWhileResponsive(Open.Window, [](void *Data) { *(DWORD *)Data = GetCurrentThreadId(); }, &Thread));
      if (!Worker) Worker = Thread;
      EXPECT_EQ(Worker, Thread) << "piece " << I;
    }
    EXPECT_NE(GetCurrentThreadId(), Worker);
    EXPECT_EQ(1, ResponsiveThreadsStarted - StartedBefore);
  }
  HANDLE Thread = OpenThread(SYNCHRONIZE, FALSE, Worker);
  if (Thread) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Thread, 0)) << "the worker outlived its window";
    CloseHandle(Thread);
  }
}

TEST(ProgressWindow, ResponsiveWorkWithoutAWindowRunsOnTheCallersThread) {
  DWORD Thread = 0;
  RunWhileResponsive(nullptr, [](void *Data) { *(DWORD *)Data = GetCurrentThreadId(); }, &Thread);
  EXPECT_EQ(GetCurrentThreadId(), Thread);
}

} // namespace

// Not part of the suite: scripts/progress-window-screenshot runs it to show
// the window in mid-export while it photographs the display.
TEST(ProgressWindow, DISABLED_ShowForScreenshot) {
  std::string Ready = TestTempPath("progress-screenshot.ready");
  std::string Done = TestTempPath("progress-screenshot.done");
  DeleteFileA(Ready.c_str());
  open_window Open(0);
  ASSERT_NE(nullptr, Open.Window);
  SetProgressTitle(Open.Window, "Exporting chair.fbx -> chair.tvx");
  SetProgressTotal(Open.Window, 8);
  BeginStage(Open.Window, "Building textures");
  NextItem(Open.Window, "wood_diffuse.png");
  NextItem(Open.Window, "wood_normal.png");
  BeginStage(Open.Window, "Building meshes");
  NextItem(Open.Window, "chair");
  Log(WarningLog, ExporterLogOrigin, "mesh.cpp", 42, "Mesh %s has %d degenerate triangles", "chair", 3);
  NextItem(Open.Window, nullptr);
  BeginStage(Open.Window, "Building animations");
  NextItem(Open.Window, "Take 001");
  std::thread Worker(LogLines, 3);
  Worker.join();
  if (GetEnvironmentVariableA("TORVEX_SCREENSHOT_SMALLEST", nullptr, 0))
    SetWindowPos(Handle(Open.Window->Window), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  UpdateProgress(Open.Window);
  HANDLE Marker = CreateFileA(Ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(Marker);
  for (int I = 0; I < 600 && GetFileAttributesA(Done.c_str()) == INVALID_FILE_ATTRIBUTES; ++I) {
    UpdateProgress(Open.Window);
    Sleep(50);
  }
  DeleteFileA(Done.c_str());
  DeleteFileA(Ready.c_str());
}
