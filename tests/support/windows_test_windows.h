#ifndef TORVEX_WINDOWS_TEST_WINDOWS_H
#define TORVEX_WINDOWS_TEST_WINDOWS_H
// Window helpers for the Windows-only tests (empty in the native build).
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

// The first top-level window of this process with class ClassName and, when
// Title is not null, that title; null when there is none. Test programs run
// side by side on one display, so a search of the whole desktop (FindWindow)
// can find another program's window.
HWND FindOwnTopWindow(char const *ClassName, char const *Title);

// The same search among the windows of the process with id Process.
HWND FindProcessTopWindow(DWORD Process, char const *ClassName, char const *Title);

// The first message box of the process with id Process: a dialog-class
// window with a text control (id 0xFFFF) and Caption, any caption when
// Caption is null; null when there is none.
HWND FindMessageBox(DWORD Process, char const *Caption);

// What the message box Box says (its text control's text). A box is found
// as soon as it exists, before it has set its text: this waits until the
// text is there, and gives "" when Box has gone or the text has not come
// after Bound milliseconds, a bound far beyond any machine's load that only
// keeps a broken build from hanging the run.
std::string MessageBoxText(HWND Box, DWORD Bound = 120000);

// Sends Message to Window from a thread other than Window's, and returns
// once Window's thread has handled it: it does so when it next handles its
// messages, as it would a click the system posts. True then; false when it
// has not after Bound milliseconds, a bound far beyond any machine's load
// that only keeps a broken build from hanging the run (the wait ends with
// the event, never with the bound). Tests use it to press a button while
// that thread is busy and see what the press did, with no polling.
bool SendFromAnotherThread(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter,
                           DWORD Bound = 120000);

// Presses OK in every message box of this process with Caption, from a
// thread of its own, while it lives; Texts holds what each box said (read it
// after Stop). For tests of exports in the window that end with a box.
struct box_presser {
  explicit box_presser(char const *Caption);
  ~box_presser();
  void Stop();
  char const *Caption;
  std::vector<std::string> Texts;
  volatile LONG Done;
  HANDLE Thread;
};
#endif

#endif
