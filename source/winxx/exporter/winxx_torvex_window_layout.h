#ifndef WINXX_TORVEX_WINDOW_LAYOUT_H
#define WINXX_TORVEX_WINDOW_LAYOUT_H
// The exporter windows' shared pieces (Windows build only): the dialog font,
// the fatal-error box, and the layout engine that shows a requester as a
// panel of native controls, keeps them in step with the settings and turns
// user input into setting changes. Everything runs on the thread that owns
// the windows.
#include <windows.h>

#include "torvex_types.h"

struct requester;
struct requester_setting;

// ---------------------------------------------------------------------------
// Fonts and the fatal-error box

// "MS Sans Serif", height 16, normal weight, default character set; made at
// the first call and kept for the life of the process. Null when the system
// cannot make it (controls then keep their own font).
HFONT GetDialogFont();
// Sets Font on every direct child of Window (not deeper), without redrawing.
void SetChildFonts(HWND Window, HFONT Font);
// The text height of Window's device context (its selected font), or 20 when
// it cannot be measured.
torvex_int32 GetFontTextHeight(HWND Window);

// Formats the message with FormatString (at most 64 KB) and shows it in a
// task-modal message box titled "Torvex Fatal Error" with the stop icon,
// brought to the foreground. Returns the box's result (0 when no box could
// be shown).
torvex_int32 ShowFatalError(HWND Owner, char const *Format, ...);

#endif
