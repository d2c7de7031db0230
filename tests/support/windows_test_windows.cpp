/*
 * Finds top-level windows of a process by class name, an optional exact title and, for message
 * boxes, the presence of the text control, by walking EnumWindows. MessageBoxText polls a box's
 * text for a bounded time. box_presser starts a thread in its constructor that answers every box
 * of its own process with the given caption, recording each text first, until Stop sets Done and
 * waits for it. SendFromAnotherThread sends a message that gives up after Bound milliseconds.
 */
#include "windows_test_windows.h"

#ifdef _WIN32
#include <cstring>

namespace {
// The text control of a message box.
int const MessageBoxTextControl = 0xFFFF;

struct window_search {
  DWORD Process;
  char const *ClassName;
  char const *Title;
  bool MessageBox;  // only windows with a message box's text control
  HWND Found;
};

// Returning TRUE keeps the enumeration going; FALSE stops it at the first window that matches.
BOOL CALLBACK CheckWindow(HWND Window, LPARAM Parameter) {
  window_search *Search = (window_search *)Parameter;
  DWORD Process = 0;
  GetWindowThreadProcessId(Window, &Process);
  if (Process != Search->Process) return TRUE;
  char Text[256];
  // Both class name and title must match exactly; a null Title matches any title.
  if (!GetClassNameA(Window, Text, sizeof(Text)) || std::strcmp(Text, Search->ClassName) != 0) return TRUE;
  if (Search->Title) {
    GetWindowTextA(Window, Text, sizeof(Text));
    if (std::strcmp(Text, Search->Title) != 0) return TRUE;
  }
  if (Search->MessageBox && !GetDlgItem(Window, MessageBoxTextControl)) return TRUE;
  Search->Found = Window;
  return FALSE;
}

// Search is a copy whose Found starts null, so a search with no match returns null.
HWND FindTopWindow(window_search Search) {
  EnumWindows(CheckWindow, (LPARAM)&Search);
  return Search.Found;
}
}  // namespace

HWND FindProcessTopWindow(DWORD Process, char const *ClassName, char const *Title) {
  return FindTopWindow({Process, ClassName, Title, false, nullptr});
}

HWND FindOwnTopWindow(char const *ClassName, char const *Title) {
  return FindProcessTopWindow(GetCurrentProcessId(), ClassName, Title);
}

HWND FindMessageBox(DWORD Process, char const *Caption) {
  return FindTopWindow({Process, "#32770", Caption, true, nullptr});
}

std::string MessageBoxText(HWND Box, DWORD Bound) {
  DWORD const Start = GetTickCount();
  // Polls every 10 ms until the text is non-empty, the box is gone or Bound ms pass; unsigned
  // subtraction keeps the elapsed time right when the tick count wraps.
  while (IsWindow(Box) && GetTickCount() - Start < Bound) {
    char Text[2048] = "";
    if (GetDlgItemTextA(Box, MessageBoxTextControl, Text, sizeof(Text)) > 0) return Text;
    Sleep(10);
  }
  return std::string();
}

namespace {
DWORD WINAPI PressBoxes(void *Parameter) {
  box_presser *Presser = (box_presser *)Parameter;
  while (!Presser->Done) {
    if (HWND Box = FindMessageBox(GetCurrentProcessId(), Presser->Caption)) {
      Presser->Texts.push_back(MessageBoxText(Box));
      // WM_COMMAND with IDOK answers the box as pressing OK would.
      SendMessageA(Box, WM_COMMAND, IDOK, 0);
      while (!Presser->Done && IsWindow(Box)) Sleep(10);  // an answered box takes a moment to go
    }
    Sleep(20);
  }
  return 0;
}
}  // namespace

// The thread starts at once and reads Caption throughout, so the string must outlive the presser.
box_presser::box_presser(char const *Caption) : Caption(Caption), Done(0), Thread(nullptr) {
  Thread = CreateThread(nullptr, 0, PressBoxes, this, 0, nullptr);
}

box_presser::~box_presser() { Stop(); }

void box_presser::Stop() {
  // Stop may run more than once: Thread is null after the first call.
  Done = 1;
  if (!Thread) return;
  WaitForSingleObject(Thread, INFINITE);
  CloseHandle(Thread);
  Thread = nullptr;
}

bool SendFromAnotherThread(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter, DWORD Bound) {
  DWORD_PTR Result = 0;
  // SendMessageTimeoutA returns zero when the send fails or times out.
  return SendMessageTimeoutA(Window, Message, WParameter, LParameter, SMTO_NORMAL, Bound, &Result) != 0;
}
#endif
