// The progress window itself: a USER32 window painted with GDI32, owned by
// the thread that creates it (the export thread).
#include <windows.h>

#include <cstring>

#include "torvex_memory.h"
#include "torvex_progress_window.h"
#include "torvex_progress_window_internal.h"
#include "torvex_system.h"
#include "winxx_torvex_window_layout.h"

// Text waiting to be shown in the log box, from every thread in the order
// it came. Each append to the edit control costs it about 15 ms under Wine
// however short the text (and 0.1 ms a line on top), and far more on a
// loaded machine, where repainting the box's scroll bars alone takes tens
// of milliseconds: so the text goes in together, at most every
// LogShowingPeriodMs and never sooner than LogShowingCostShare times what
// the last append took, not a piece at a time. The buffer comes from the
// system heap, not AllocateMemory: the allocation check logs while it
// holds the allocator's lock.
struct progress_log_queue {
  progress_window *Window;
  progress_log_queue *NextLive; // the live windows, guarded by QueueLock
  char *Text;                   // NUL-terminated; null when empty
  size_t Used;                  // characters in Text without the NUL
  size_t Capacity;              // bytes of Text
  bool Posted;                  // a ProgressLogMessage is on its way
  bool TimerSet;                // LogShowingTimer runs; the window's thread alone touches it
  UINT LastShowingMs;           // what the last append to the box took; the window's thread alone
};

namespace {

char const ProgressWindowClassName[] = "TorvexProgressWindowClass";
UINT const ProgressLogMessage = WM_APP + 1;
UINT_PTR const LogShowingTimer = 1;
UINT const LogShowingPeriodMs = 200;
UINT const LogShowingCostShare = 20; // the box takes at most a twentieth of the time
UINT_PTR const PaintTimer = 2;
UINT const PaintPeriodMs = 30;
UINT const MessagePeriodMs = 10;

// Guards every queue and the list of live windows, so a thread that logs
// just as a window goes away never touches a released record.
SRWLOCK QueueLock = SRWLOCK_INIT;
progress_log_queue *LiveQueues = nullptr;

torvex_uint64 GetMicroseconds() {
  static torvex_uint64 const Frequency = [] {
    LARGE_INTEGER Ticks;
    QueryPerformanceFrequency(&Ticks);
    return static_cast<torvex_uint64>(Ticks.QuadPart);
  }();
  LARGE_INTEGER Now;
  QueryPerformanceCounter(&Now);
  torvex_uint64 const Ticks = static_cast<torvex_uint64>(Now.QuadPart);
  return Ticks / Frequency * 1000000u + Ticks % Frequency * 1000000u / Frequency;
}

HWND ToHandle(progress_window_handle Handle) { return reinterpret_cast<HWND>(Handle); }
progress_window_handle FromHandle(HWND Handle) { return reinterpret_cast<progress_window_handle>(Handle); }

progress_window *GetRecord(HWND Window) {
  return reinterpret_cast<progress_window *>(GetWindowLongPtrA(Window, GWLP_USERDATA));
}

// Moves the selection to the end of the box and replaces it with Text.
void AppendToLogBox(progress_window *Window, char const *Text) {
  HWND Box = ToHandle(Window->LogBox);
  if (!Box || !Text) return;
  LRESULT Length = SendMessageA(Box, WM_GETTEXTLENGTH, 0, 0);
  SendMessageA(Box, EM_SETSEL, static_cast<WPARAM>(Length), static_cast<LPARAM>(Length));
  SendMessageA(Box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Text));
}

// Called with QueueLock held. False when the buffer cannot grow (the text
// was still printed to the console).
bool EnqueueLogText(progress_log_queue *Queue, char const *Text, size_t Length) {
  size_t Needed = Queue->Used + Length + 1;
  if (Needed > Queue->Capacity) {
    size_t Capacity = Queue->Capacity ? Queue->Capacity : 4096;
    while (Capacity < Needed) Capacity *= 2;
    char *Grown = static_cast<char *>(SystemHeapAllocate(Capacity));
    if (!Grown) return false;
    if (Queue->Used) std::memcpy(Grown, Queue->Text, Queue->Used);
    SystemHeapFree(Queue->Text);
    Queue->Text = Grown;
    Queue->Capacity = Capacity;
  }
  std::memcpy(Queue->Text + Queue->Used, Text, Length);
  Queue->Used += Length;
  Queue->Text[Queue->Used] = 0;
  return true;
}

// On the window's thread: takes the queued text out under the lock and
// appends it without holding the lock.
void DrainLogQueue(progress_window *Window) {
  progress_log_queue *Queue = Window->LogQueue;
  if (!Queue) return;
  if (Queue->TimerSet) {
    KillTimer(ToHandle(Window->Window), LogShowingTimer);
    Queue->TimerSet = false;
  }
  AcquireSRWLockExclusive(&QueueLock);
  char *Text = Queue->Text;
  Queue->Text = nullptr;
  Queue->Used = 0;
  Queue->Capacity = 0;
  Queue->Posted = false;
  ReleaseSRWLockExclusive(&QueueLock);
  if (!Text) return;
  torvex_uint64 const Start = GetMicroseconds();
  AppendToLogBox(Window, Text);
  Queue->LastShowingMs = static_cast<UINT>((GetMicroseconds() - Start + 999) / 1000);
  SystemHeapFree(Text);
}

// On the window's thread: the queued text goes into the box when the timer
// fires (the thread handles it with its other messages), so however fast
// lines come the box takes them in a few appends a second, fewer when an
// append costs more. A timer already running is left as it is: set again,
// it would start its period over.
void ScheduleLogShowing(progress_window *Window) {
  progress_log_queue *Queue = Window->LogQueue;
  if (!Queue || Queue->TimerSet) return;
  UINT Wait = LogShowingPeriodMs;
  if (Queue->LastShowingMs > Wait / LogShowingCostShare) Wait = Queue->LastShowingMs * LogShowingCostShare;
  Queue->TimerSet = SetTimer(ToHandle(Window->Window), LogShowingTimer, Wait, nullptr) != 0;
  if (!Queue->TimerSet) DrainLogQueue(Window); // without a timer, at once
}

// On the window's thread: queues Text behind what other threads queued.
void QueueOwnLogText(progress_window *Window, char const *Text, size_t Length) {
  progress_log_queue *Queue = Window->LogQueue;
  if (!Queue || !Text || !Length) return;
  AcquireSRWLockExclusive(&QueueLock);
  bool const Queued = EnqueueLogText(Queue, Text, Length);
  ReleaseSRWLockExclusive(&QueueLock);
  if (Queued) {
    ScheduleLogShowing(Window);
  } else {
    DrainLogQueue(Window); // no room to wait in: what waits goes first, then this
    AppendToLogBox(Window, Text);
  }
}

void HandlePendingMessages() {
  MSG Message;
  while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
    if (Message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(Message.wParam)); // leave it for the thread's own loop
      return;
    }
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
  }
}

torvex_int32 MeasureTextWidth(HDC Context, HWND Control) {
  char Text[64];
  int Length = GetWindowTextA(Control, Text, sizeof(Text));
  SIZE Size = {0, 0};
  if (Length > 0) GetTextExtentPoint32A(Context, Text, Length, &Size);
  return Size.cx;
}

void LayoutProgressWindow(progress_window *Window) {
  HWND Handle = ToHandle(Window->Window);
  RECT Client;
  GetClientRect(Handle, &Client);
  HWND Buttons[4] = {ToHandle(Window->CloseWhenComplete), ToHandle(Window->ViewResult),
                     ToHandle(Window->Minimise), ToHandle(Window->Cancel)};
  torvex_int32 Widths[4] = {0, 0, 0, 0};
  if (HDC Context = GetDC(Handle)) {
    HFONT Font = GetDialogFont();
    HGDIOBJ Previous = Font ? SelectObject(Context, Font) : nullptr;
    for (int I = 0; I < 4; ++I) Widths[I] = MeasureTextWidth(Context, Buttons[I]);
    if (Previous) SelectObject(Context, Previous);
    ReleaseDC(Handle, Context);
  }
  progress_rectangle ClientArea = {Client.left, Client.top, Client.right, Client.bottom};
  progress_layout Layout;
  ComputeProgressLayout(ClientArea, GetFontTextHeight(Handle), Widths, &Layout);
  Window->TextLeft = Layout.TextLeft;
  Window->TextTop = Layout.TextTop;
  Window->TextRight = Layout.TextRight;
  Window->TextHeight = Layout.TextHeight;
  Window->Bar = Layout.Bar;
  Window->RightMargin = Layout.RightMargin;
  Window->BottomMargin = Layout.BottomMargin;
  HWND Controls[ProgressControlCount] = {Buttons[0], Buttons[1], Buttons[2], Buttons[3],
                                         ToHandle(Window->LogBox)};
  for (int I = 0; I < ProgressControlCount; ++I) {
    progress_rectangle const &R = Layout.Controls[I];
    MoveWindow(Controls[I], R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, TRUE);
  }
}

RECT ToRect(progress_rectangle const &R) {
  RECT Result = {R.Left, R.Top, R.Right, R.Bottom};
  return Result;
}

void DrawTextLine(HDC Context, progress_window const *Window, torvex_int32 Index, char const *Text) {
  RECT Line = {Window->TextLeft, Window->TextTop + Index * Window->TextHeight, Window->TextRight,
               Window->TextTop + (Index + 1) * Window->TextHeight};
  char const *Shown = Text ? Text : "";
  ExtTextOutA(Context, (Window->TextLeft + Window->TextRight) / 2, Line.top, ETO_OPAQUE, &Line,
              Shown, static_cast<UINT>(GetShownLineLength(Shown)), nullptr);
}

// Black or white, whichever stands out more on Background.
COLORREF ContrastingTextColour(COLORREF Background) {
  int const Luma = 299 * GetRValue(Background) + 587 * GetGValue(Background) + 114 * GetBValue(Background);
  return Luma > 128 * 1000 ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

// Text centred on Bar, drawn in Colour only inside Clip.
void DrawBarTextPart(HDC Context, RECT const &Bar, RECT const &Clip, char const *Text, COLORREF Colour) {
  if (Clip.right <= Clip.left || Clip.bottom <= Clip.top) return;
  int const Saved = SaveDC(Context);
  IntersectClipRect(Context, Clip.left, Clip.top, Clip.right, Clip.bottom);
  SetTextColor(Context, Colour);
  RECT Area = Bar;
  DrawTextA(Context, Text, -1, &Area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RestoreDC(Context, Saved);
}

void DrawBar(HDC Context, progress_window const *Window, HBRUSH Face) {
  RECT Bar = ToRect(Window->Bar);
  DrawEdge(Context, &Bar, EDGE_SUNKEN, BF_RECT);
  torvex_int32 Inner = (Bar.right - Bar.left) - 4;
  torvex_int32 Fill = GetProgressFillWidth(Inner, Window->Done, Window->Total);
  RECT Filled = {Bar.left + 2, Bar.top + 2, Bar.left + 2 + Fill, Bar.bottom - 2};
  RECT Rest = {Filled.right, Bar.top + 2, Bar.right - 2, Bar.bottom - 2};
  FillRect(Context, &Filled, GetSysColorBrush(COLOR_ACTIVECAPTION));
  FillRect(Context, &Rest, Face);

  // The text takes the colour that reads on what lies under each part of
  // it: a light text over the empty part of the bar cannot be read.
  char Percent[32];
  torvex_int32 const Shown = GetProgressPercent(Window->Done, Window->Total);
  if (Window->Aborted)
    wsprintfA(Percent, "Aborted at %d%%", Shown);
  else
    wsprintfA(Percent, "%d%%", Shown);
  SetTextAlign(Context, TA_LEFT | TA_TOP);
  SetBkMode(Context, TRANSPARENT);
  DrawBarTextPart(Context, Bar, Filled, Percent, ContrastingTextColour(GetSysColor(COLOR_ACTIVECAPTION)));
  DrawBarTextPart(Context, Bar, Rest, Percent, ContrastingTextColour(GetSysColor(COLOR_BTNFACE)));
}

void PaintProgressWindow(progress_window *Window, HDC Context, RECT const &Update) {
  if (Window->Done > Window->Total) Window->Done = Window->Total;
  HBRUSH Face = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(Context, &Update, Face);
  SetTextColor(Context, RGB(0, 0, 0));
  SetBkColor(Context, GetSysColor(COLOR_BTNFACE));
  SetBkMode(Context, OPAQUE);
  SetTextAlign(Context, TA_CENTER | TA_TOP);
  DrawTextLine(Context, Window, 0, Window->Title);
  DrawTextLine(Context, Window, 1, Window->Stage);
  DrawTextLine(Context, Window, 2, Window->Item);
  DrawBar(Context, Window, Face);
  RECT Right = ToRect(Window->RightMargin);
  RECT Bottom = ToRect(Window->BottomMargin);
  FillRect(Context, &Right, Face);
  FillRect(Context, &Bottom, Face);
}

// Paints the texts and the bar now; a paint waiting for its turn is done.
void PaintProgressNow(progress_window *Window) {
  HWND Handle = ToHandle(Window->Window);
  if (Window->PaintTimerSet) {
    KillTimer(Handle, PaintTimer);
    Window->PaintTimerSet = 0;
  }
  if (HDC Context = GetDC(Handle)) {
    RECT Empty = {0, 0, 0, 0};
    PaintProgressWindow(Window, Context, Empty);
    ReleaseDC(Handle, Context);
  }
  Window->PaintedAt = GetTickCount64();
}

// Paints now when the last paint is PaintPeriodMs old, else once it is
// (the timer fires among the thread's other messages), so the last state
// is always shown and no more often than the eye can follow.
void PaintProgressWhenDue(progress_window *Window) {
  torvex_uint64 const Since = GetTickCount64() - Window->PaintedAt;
  if (Since >= PaintPeriodMs) {
    PaintProgressNow(Window);
    return;
  }
  if (Window->PaintTimerSet) return;
  Window->PaintTimerSet =
      SetTimer(ToHandle(Window->Window), PaintTimer, static_cast<UINT>(PaintPeriodMs - Since), nullptr) != 0;
  if (!Window->PaintTimerSet) PaintProgressNow(Window); // without a timer, at once
}

HWND CreateChild(HWND Parent, char const *Class, char const *Text, DWORD ExtraStyle, DWORD ExStyle) {
  return CreateWindowExA(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | ExtraStyle, 0, 0, 0, 0, Parent,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Allocates and fills the record and makes the controls; false makes the
// creation fail.
bool CreateProgressRecord(HWND Handle, CREATESTRUCTA const *Create) {
  progress_window *Window = static_cast<progress_window *>(TorvexAllocate(alignof(progress_window), sizeof(progress_window)));
  if (!Window) return false;
  std::memset(Window, 0, sizeof(*Window));
  progress_log_queue *Queue =
      static_cast<progress_log_queue *>(TorvexAllocate(alignof(progress_log_queue), sizeof(progress_log_queue)));
  if (!Queue) {
    TorvexDeallocate(Window);
    return false;
  }
  std::memset(Queue, 0, sizeof(*Queue));
  Queue->Window = Window;
  Window->LogQueue = Queue;
  Window->Owner = FromHandle(reinterpret_cast<HWND>(Create->lpCreateParams));
  Window->OwnerShowState = SW_SHOW;
  Window->Window = FromHandle(Handle);
  Window->Title = Window->Stage = Window->Item = "";
  SetWindowLongPtrA(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Window));

  HWND Box = CreateChild(Handle, "EDIT", "",
                         WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY,
                         WS_EX_CLIENTEDGE);
  // The edit control's default limit (about 32 K characters) would drop
  // every later line silently.
  if (Box) SendMessageA(Box, EM_SETLIMITTEXT, 0, 0);
  Window->LogBox = FromHandle(Box);
  Window->CloseWhenComplete = FromHandle(CreateChild(Handle, "BUTTON", "Close when complete", BS_AUTOCHECKBOX, 0));
  Window->ViewResult = FromHandle(CreateChild(Handle, "BUTTON", "View result", BS_AUTOCHECKBOX, 0));
  Window->Minimise = FromHandle(CreatePushButton("Minimize until complete", Handle));
  Window->Cancel = FromHandle(CreatePushButton("Cancel", Handle));
  if (HFONT Font = GetDialogFont()) {
    SendMessageA(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    SetChildFonts(Handle, Font);
  }

  AcquireSRWLockExclusive(&QueueLock);
  Queue->NextLive = LiveQueues;
  LiveQueues = Queue;
  ReleaseSRWLockExclusive(&QueueLock);
  return true;
}

void ReleaseProgressRecord(HWND Handle) {
  progress_window *Window = GetRecord(Handle);
  if (!Window) return;
  SetWindowLongPtrA(Handle, GWLP_USERDATA, 0);
  EndResponsiveWorker(Window);
  progress_log_queue *Queue = Window->LogQueue;
  AcquireSRWLockExclusive(&QueueLock);
  for (progress_log_queue **Link = &LiveQueues; *Link; Link = &(*Link)->NextLive) {
    if (*Link == Queue) {
      *Link = Queue->NextLive;
      break;
    }
  }
  ReleaseSRWLockExclusive(&QueueLock);
  SystemHeapFree(Queue->Text);
  TorvexDeallocate(Queue);
  TorvexDeallocate(Window);
}

void MinimiseUntilComplete(progress_window *Window) {
  HWND Owner = ToHandle(Window->Owner);
  if (!Owner) {
    ShowWindow(ToHandle(Window->Window), SW_MINIMIZE);
    return;
  }
  Window->OwnerShowState = IsZoomed(Owner) ? SW_MAXIMIZE : SW_RESTORE;
  ShowWindow(Owner, SW_MINIMIZE); // takes this owned window with it
}

LRESULT CALLBACK ProgressWindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam) {
  progress_window *Window = GetRecord(Handle);
  switch (Message) {
  case WM_CREATE:
    return CreateProgressRecord(Handle, reinterpret_cast<CREATESTRUCTA const *>(LParam)) ? 0 : -1;
  case WM_NCDESTROY:
    ReleaseProgressRecord(Handle);
    break;
  case WM_SIZE:
    if (Window) LayoutProgressWindow(Window);
    return 0;
  case WM_PAINT:
    if (Window) {
      PAINTSTRUCT Paint;
      HDC Context = BeginPaint(Handle, &Paint);
      PaintProgressWindow(Window, Context, Paint.rcPaint);
      EndPaint(Handle, &Paint);
      return 0;
    }
    break;
  case WM_CLOSE:
    return 0; // only the program closes this window
  case WM_GETMINMAXINFO:
    reinterpret_cast<MINMAXINFO *>(LParam)->ptMinTrackSize.x = 500;
    reinterpret_cast<MINMAXINFO *>(LParam)->ptMinTrackSize.y = 300;
    return 0;
  case WM_COMMAND:
    if (Window && HIWORD(WParam) == BN_CLICKED) {
      HWND From = reinterpret_cast<HWND>(LParam);
      if (From == ToHandle(Window->Cancel)) CancelProgress(Window);
      else if (From == ToHandle(Window->Minimise)) MinimiseUntilComplete(Window);
    }
    return 0;
  case WM_CTLCOLORSTATIC:
    if (Window && reinterpret_cast<HWND>(LParam) == ToHandle(Window->LogBox)) {
      SetBkColor(reinterpret_cast<HDC>(WParam), RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    break;
  case WM_TIMER:
    if (Window && WParam == LogShowingTimer) {
      DrainLogQueue(Window);
      return 0;
    }
    if (Window && WParam == PaintTimer) {
      PaintProgressNow(Window);
      return 0;
    }
    break;
  default:
    if (Message == ProgressLogMessage) {
      if (Window) {
        AcquireSRWLockExclusive(&QueueLock);
        Window->LogQueue->Posted = false;
        ReleaseSRWLockExclusive(&QueueLock);
        ScheduleLogShowing(Window);
      }
      return 0;
    }
    break;
  }
  return DefWindowProcA(Handle, Message, WParam, LParam);
}

bool RegisterProgressWindowClass() {
  // Once per process; the lock keeps two threads from registering at once.
  static SRWLOCK RegisterLock = SRWLOCK_INIT;
  static bool Registered = false;
  AcquireSRWLockExclusive(&RegisterLock);
  if (!Registered) {
    HICON Icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
    Registered = RegisterExporterWindowClass(ProgressWindowClassName, ProgressWindowProc, nullptr, Icon);
  }
  bool Result = Registered;
  ReleaseSRWLockExclusive(&RegisterLock);
  return Result;
}

bool IsOwnThread(progress_window const *Window) {
  return GetWindowThreadProcessId(ToHandle(Window->Window), nullptr) == GetCurrentThreadId();
}

} // namespace

progress_window *CreateProgressWindow(progress_window_handle OwnerHandle, torvex_uint8 CloseWhenComplete,
                                      torvex_uint8 ViewResult) {
  if (!RegisterProgressWindowClass()) return nullptr;
  HWND Owner = ToHandle(OwnerHandle);
  if (Owner) EnableWindow(Owner, FALSE);
  RECT Place = PlaceWindowOnScreen(Owner, 600, 400);
  DWORD Style = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (Owner ? WS_POPUP : 0);
  HWND Handle = CreateWindowExA(0, ProgressWindowClassName, "", Style, Place.left, Place.top,
                                Place.right - Place.left, Place.bottom - Place.top, Owner, nullptr,
                                GetModuleHandleA(nullptr), Owner);
  if (!Handle) {
    if (Owner) EnableWindow(Owner, TRUE);
    return nullptr;
  }
  progress_window *Window = GetRecord(Handle);
  log_callback Callback = {ProgressLogCallback, Window};
  Window->SavedLogCallback = SetLogCallback(Callback);
  SendMessageA(ToHandle(Window->CloseWhenComplete), BM_SETCHECK, CloseWhenComplete ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageA(ToHandle(Window->ViewResult), BM_SETCHECK, ViewResult ? BST_CHECKED : BST_UNCHECKED, 0);
  ShowWindow(Handle, SW_RESTORE);
  HandlePendingMessages();
  return Window;
}

void DestroyProgressWindow(progress_window *Window) {
  if (!Window) return;
  SetLogCallback(Window->SavedLogCallback);
  if (HWND Owner = ToHandle(Window->Owner)) EnableWindow(Owner, TRUE);
  DestroyWindow(ToHandle(Window->Window)); // releases the record
}

void SetProgressTitle(progress_window *Window, char const *Title) {
  if (!Window) return;
  Window->Title = Title ? Title : "";
  SetWindowTextA(ToHandle(Window->Window), Window->Title);
}

void UpdateProgress(progress_window *Window) {
  if (!Window) return;
  if (Window->Done > Window->Total) Window->Done = Window->Total; // as the paint would, however late it comes
  PaintProgressWhenDue(Window);
  if (GetTickCount64() - Window->MessagesHandledAt < MessagePeriodMs) return;
  HandlePendingMessages();
  Window->MessagesHandledAt = GetTickCount64();
}

void AppendProgressText(progress_window *Window, char const *Text) {
  if (!Window || !Text) return;
  PrintProgressConsoleText(Text);
  QueueOwnLogText(Window, Text, std::strlen(Text));
}

void ShowPendingProgressText(progress_window *Window) {
  if (Window) DrainLogQueue(Window);
}

void CancelProgress(progress_window *Window) {
  if (!Window) return;
  bool const DuringExport = !Window->Cancelled && !Window->Ended;
  // Work on other threads looks at the flag between its pieces.
  __atomic_store_n(&Window->Cancelled, 1, __ATOMIC_RELEASE);
  EnableWindow(ToHandle(Window->Cancel), FALSE);
  EnableWindow(ToHandle(Window->CloseWhenComplete), FALSE);
  EnableWindow(ToHandle(Window->ViewResult), FALSE);
  if (!DuringExport) return;
  // Seen at once, though the step under way may take a while to end.
  Window->Item = Window->Finishing ? ProgressCancelFinishingText : ProgressCancelStoppingText;
  AppendProgressText(Window, Window->Item);
  AppendProgressText(Window, "\r\n");
  PaintProgressNow(Window);
}

void WaitForProgressClose(progress_window *Window) {
  if (!Window) return;
  if (SendMessageA(ToHandle(Window->CloseWhenComplete), BM_GETCHECK, 0, 0) == BST_CHECKED) return;
  ShowPendingProgressText(Window); // the whole log, at once, for the user to read
  Window->Ended = 1;
  EnableWindow(ToHandle(Window->CloseWhenComplete), FALSE);
  EnableWindow(ToHandle(Window->Minimise), FALSE);
  SetWindowTextA(ToHandle(Window->Cancel), "Close");
  if (HWND Owner = ToHandle(Window->Owner)) {
    // The main window comes back if it was minimised, but stays inert.
    EnableWindow(Owner, TRUE);
    ShowWindow(Owner, Window->OwnerShowState);
    EnableWindow(Owner, FALSE);
  }
  ShowWindow(ToHandle(Window->Window), SW_RESTORE);
  MSG Message;
  while (!Window->Cancelled) {
    BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
    if (Got <= 0) {
      if (Got == 0) PostQuitMessage(static_cast<int>(Message.wParam)); // leave it for the thread's own loop
      return;
    }
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
  }
}

bool GetProgressViewResult(progress_window const *Window) {
  return Window && SendMessageA(ToHandle(Window->ViewResult), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ProgressLogCallback(log_message_type, log_origin, char const *SourceFile, torvex_int32 Line,
                         char const *Message, void *UserData) {
  // One line, so the console and the box never interleave halves of it.
  char Text[1400];
  torvex_int32 Prefix = FormatString(sizeof(Text), Text, "%s (%d) ", SourceFile ? SourceFile : "", Line);
  size_t Length = static_cast<size_t>(Prefix);
  char const *Body = Message ? Message : "";
  size_t BodyLength = std::strlen(Body);
  if (BodyLength > sizeof(Text) - 3 - Length) BodyLength = sizeof(Text) - 3 - Length;
  std::memcpy(Text + Length, Body, BodyLength);
  Length += BodyLength;
  std::memcpy(Text + Length, "\r\n", 3);
  Length += 2;
  PrintProgressConsoleText(Text);

  // The window's own thread appends at once. Any other thread must not
  // wait for it (it may itself be waiting for that thread): the text is
  // queued and the window told to fetch it.
  progress_window *Window = static_cast<progress_window *>(UserData);
  bool Own = false;
  AcquireSRWLockExclusive(&QueueLock);
  progress_log_queue *Queue = LiveQueues;
  while (Queue && Queue->Window != Window) Queue = Queue->NextLive;
  if (Queue) {
    Own = IsOwnThread(Window);
    if (!Own && EnqueueLogText(Queue, Text, Length) && !Queue->Posted)
      Queue->Posted = PostMessageA(ToHandle(Window->Window), ProgressLogMessage, 0, 0) != 0;
  }
  ReleaseSRWLockExclusive(&QueueLock);
  if (!Own) return;
  QueueOwnLogText(Window, Text, Length);
  UpdateProgress(Window);
}

struct worker_sync {
  SRWLOCK Lock;
  CONDITION_VARIABLE Changed;
};

worker_sync *CreateWorkerSync() {
  worker_sync *Sync = static_cast<worker_sync *>(SystemHeapAllocate(sizeof(worker_sync)));
  if (!Sync) return nullptr;
  InitializeSRWLock(&Sync->Lock);
  InitializeConditionVariable(&Sync->Changed);
  return Sync;
}

void DestroyWorkerSync(worker_sync *Sync) { SystemHeapFree(Sync); }
void LockWorkerSync(worker_sync *Sync) { AcquireSRWLockExclusive(&Sync->Lock); }
void UnlockWorkerSync(worker_sync *Sync) { ReleaseSRWLockExclusive(&Sync->Lock); }

void WaitWorkerSync(worker_sync *Sync, torvex_int32 Milliseconds) {
  SleepConditionVariableSRW(&Sync->Changed, &Sync->Lock, Milliseconds < 0 ? INFINITE : static_cast<DWORD>(Milliseconds), 0);
}

void WakeWorkerSync(worker_sync *Sync) { WakeAllConditionVariable(&Sync->Changed); }
