#ifndef TORVEX_WINDOW_HANDLE_H
#define TORVEX_WINDOW_HANDLE_H
// The window handle type for headers that portable code includes. It is the
// same type as the Windows API's strict HWND, so the two declarations agree
// in the Windows build; the native build never has a window and passes null.
struct HWND__;
typedef struct HWND__ *HWND;

#endif
