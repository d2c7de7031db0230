#ifndef TORVEX_WINDOWS_TEST_WINDOWS_H
#define TORVEX_WINDOWS_TEST_WINDOWS_H
// Window helpers for the Windows-only tests (empty in the native build).
#ifdef _WIN32
#include <windows.h>

// The first top-level window of this process with class ClassName and, when
// Title is not null, that title; null when there is none. Test programs run
// side by side on one display, so a search of the whole desktop (FindWindow)
// can find another program's window.
HWND FindOwnTopWindow(char const *ClassName, char const *Title);
#endif

#endif
