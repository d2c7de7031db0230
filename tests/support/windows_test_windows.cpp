#include "windows_test_windows.h"

#ifdef _WIN32
#include <cstring>

namespace {
struct window_search {
  char const *ClassName;
  char const *Title;
  HWND Found;
};

BOOL CALLBACK CheckWindow(HWND Window, LPARAM Parameter) {
  window_search *Search = (window_search *)Parameter;
  DWORD Process = 0;
  GetWindowThreadProcessId(Window, &Process);
  if (Process != GetCurrentProcessId()) return TRUE;
  char Text[256];
  if (!GetClassNameA(Window, Text, sizeof(Text)) || std::strcmp(Text, Search->ClassName) != 0) return TRUE;
  if (Search->Title) {
    GetWindowTextA(Window, Text, sizeof(Text));
    if (std::strcmp(Text, Search->Title) != 0) return TRUE;
  }
  Search->Found = Window;
  return FALSE;
}
}  // namespace

HWND FindOwnTopWindow(char const *ClassName, char const *Title) {
  window_search Search = {ClassName, Title, nullptr};
  EnumWindows(CheckWindow, (LPARAM)&Search);
  return Search.Found;
}

namespace {
DWORD WINAPI PressBoxes(void *Parameter) {
  box_presser *Presser = (box_presser *)Parameter;
  while (!Presser->Done) {
    if (HWND Box = FindOwnTopWindow("#32770", Presser->Caption)) {
      char Text[2048] = "";
      GetDlgItemTextA(Box, 0xFFFF, Text, sizeof(Text));  // a message box's text control
      Presser->Texts.push_back(Text);
      SendMessageA(Box, WM_COMMAND, IDOK, 0);
      while (!Presser->Done && IsWindow(Box)) Sleep(10);  // an answered box takes a moment to go
    }
    Sleep(20);
  }
  return 0;
}
}  // namespace

box_presser::box_presser(char const *Caption) : Caption(Caption), Done(0), Thread(nullptr) {
  Thread = CreateThread(nullptr, 0, PressBoxes, this, 0, nullptr);
}

box_presser::~box_presser() { Stop(); }

void box_presser::Stop() {
  Done = 1;
  if (!Thread) return;
  WaitForSingleObject(Thread, INFINITE);
  CloseHandle(Thread);
  Thread = nullptr;
}

bool SendFromAnotherThread(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter, DWORD Bound) {
  DWORD_PTR Result = 0;
  return SendMessageTimeoutA(Window, Message, WParameter, LParameter, SMTO_NORMAL, Bound, &Result) != 0;
}
#endif
