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

bool SendFromAnotherThread(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter, DWORD Bound) {
  DWORD_PTR Result = 0;
  return SendMessageTimeoutA(Window, Message, WParameter, LParameter, SMTO_NORMAL, Bound, &Result) != 0;
}
#endif
