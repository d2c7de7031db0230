/*
 * Holds the exporter windows' shared helpers: a process-wide dialog font, applying a font to a
 * window's direct children, measuring text height, the fatal-error message box, and placing
 * windows on the screen. Placement turns Win32 RECTs into screen_rectangle values and hands them,
 * with the work area of the nearest monitor, to PlaceCentredWindow or FitRectangleIntoWorkArea,
 * then turns the result back into a RECT.
 */
#include "winxx_torvex_window_layout.h"

#include <cstdarg>
#include <cstdint>

#include "torvex_log.h"
#include "torvex_memory.h"

HFONT GetDialogFont() {
  // Made once; a static local keeps two threads from making two.
  static HFONT const Font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  return Font;
}

namespace {
// EnumChildWindows visits every descendant, not just children, so the parent test limits the font
// to direct children; Parameter points at SetChildFonts' two-pointer array (window, then font),
// and returning TRUE keeps the enumeration going.
BOOL CALLBACK SetFontOfDirectChild(HWND Child, LPARAM Parameter) {
  HWND Parent = (HWND)((void **)Parameter)[0];
  if (GetParent(Child) == Parent) SendMessageA(Child, WM_SETFONT, (WPARAM)((void **)Parameter)[1], FALSE);
  return TRUE;
}
}  // namespace

void SetChildFonts(HWND Window, HFONT Font) {
  if (!Window) return;
  // EnumChildWindows makes all its callbacks before it returns, so this stack array lives as long
  // as it is used.
  void *Parameters[2] = {(void *)Window, (void *)Font};
  EnumChildWindows(Window, SetFontOfDirectChild, (LPARAM)Parameters);
}

torvex_int32 GetFontTextHeight(HWND Window) {
  HDC Context = GetDC(Window);
  // Without a device context the 20-pixel fallback is returned and there is nothing to release.
  if (!Context) return 20;
  TEXTMETRICA Metrics;
  torvex_int32 Height = GetTextMetricsA(Context, &Metrics) ? (torvex_int32)Metrics.tmHeight : 20;
  ReleaseDC(Window, Context);
  return Height;
}

torvex_int32 ShowFatalError(HWND Owner, char const *Format, ...) {
  enum : torvex_int32 { MessageBufferSize = 64 * 1024 };
  // Too large for the stack of every thread that may report.
  char *Text = (char *)TorvexAllocate(1, MessageBufferSize);
  // When the buffer cannot be allocated, the unformatted Format is shown instead, so the box still
  // appears.
  char const *Shown = Text ? Text : (Format ? Format : "");
  if (Text) {
    va_list Arguments;
    va_start(Arguments, Format);
    FormatStringV(MessageBufferSize, Text, Format ? Format : "", Arguments);
    va_end(Arguments);
  }
  torvex_int32 Result =
      MessageBoxA(Owner, Shown, "Torvex Fatal Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
  if (Text) TorvexDeallocate(Text);
  return Result;
}

namespace {
screen_rectangle ToScreenRectangle(RECT const &R) { return {R.left, R.top, R.right, R.bottom}; }
RECT ToRect(screen_rectangle const &R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

// The work area of the monitor nearest Near; false when it cannot be had.
bool GetWorkArea(RECT const &Near, screen_rectangle *WorkArea) {
  MONITORINFO Monitor = {};
  Monitor.cbSize = sizeof(Monitor);
  if (!GetMonitorInfoA(MonitorFromRect(&Near, MONITOR_DEFAULTTONEAREST), &Monitor)) return false;
  *WorkArea = ToScreenRectangle(Monitor.rcWork);
  return true;
}
}  // namespace

RECT PlaceWindowOnScreen(HWND Around, torvex_int32 Width, torvex_int32 Height) {
  RECT Centre;
  if (!Around || !GetWindowRect(Around, &Centre))
    Centre = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  screen_rectangle WorkArea;
  // No work area: the whole of the virtual screen's coordinates is allowed.
  if (!GetWorkArea(Centre, &WorkArea)) WorkArea = {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
  return ToRect(PlaceCentredWindow(ToScreenRectangle(Centre), Width, Height, WorkArea));
}

RECT FitWindowOntoScreen(RECT Window) {
  screen_rectangle WorkArea;
  // When the monitor cannot be asked, the rectangle is returned as it was given.
  if (!GetWorkArea(Window, &WorkArea)) return Window;
  return ToRect(FitRectangleIntoWorkArea(ToScreenRectangle(Window), WorkArea));
}
