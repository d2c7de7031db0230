#ifndef WINXX_TORVEX_WINDOW_LAYOUT_H
#define WINXX_TORVEX_WINDOW_LAYOUT_H
// The exporter windows' shared pieces (Windows build only): the dialog font,
// the fatal-error box, and the layout engine that shows a requester as a
// panel of native controls, keeps them in step with the settings and turns
// user input into setting changes. Everything runs on the thread that owns
// the windows.
#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "torvex_types.h"
#include "torvex_window_layout.h"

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

// ---------------------------------------------------------------------------
// Placement on the screen

// The rectangle (screen pixels) of a Width x Height window centred on
// Around's window rectangle (on the primary screen when Around is null) and
// moved into the work area of the monitor nearest Around, so a main window
// at the screen's edge never puts the caption of its pop-up off the screen.
RECT PlaceWindowOnScreen(HWND Around, torvex_int32 Width, torvex_int32 Height);
// Window moved (and cut where larger) into the work area of the monitor
// nearest to it; unchanged when the monitor cannot be asked.
RECT FitWindowOntoScreen(RECT Window);

// ---------------------------------------------------------------------------
// Panels
//
// A panel is a window whose children are the controls of one requester:
// LayoutRequester builds them, LayoutControls places them, UpdateControls
// brings them in line with the settings, and the panel's window procedure
// hands every message to HandleLayoutMessage first. Controls carry window
// properties that tie them to their settings ("LayoutItemAtom" and the
// others); the panel carries "LayoutRequesterAtom" and "SchemeAtom". The
// scheme must outlive the panel.

// Builds the controls of Requester in Panel: first a container panel per
// child requester (each with its own rows), then one row per setting of
// detail level <= Level (0: the simple interface, 1: the detailed one), an
// option panel after each combo box for each of its options. Shown is the
// panel's top requester; it becomes the panel's "LayoutRequesterAtom" when
// Panel is the top panel. Controls take the scheme's fonts.
void LayoutRequester(HWND Panel, requester *Shown, requester *Requester, layout_scheme const *Scheme,
                     torvex_uint32 Level);

// Places the controls LayoutRequester built in a panel Width pixels wide
// (or as wide as MeasurePanelWidth when that is more),
// rows from YOffset down, rows indented by their settings' enabling parents
// beyond BaseDepth; hides option panels whose option is not selected. With
// Deferred, the panel's own children are moved through it (DeferWindowPos;
// it is replaced by what that returns); nested panels are moved at once.
// Returns the height used (0 without controls), measured from YOffset, in
// *Height as well when Height is not null.
torvex_int32 LayoutControls(HWND Panel, layout_scheme const *Scheme, torvex_int32 YOffset, torvex_int32 Width,
                            torvex_int32 *Height, HDWP *Deferred, torvex_uint32 BaseDepth);

// The narrowest width Panel can be laid out in with nothing overlapping:
// its widest row (controls at their own widths, spacings, lock button and
// margins), shown sub-panels included. LayoutControls never lays a panel
// out narrower than this.
torvex_int32 MeasurePanelWidth(HWND Panel, layout_scheme const *Scheme, torvex_uint32 BaseDepth);
// MeasurePanelWidth of a top panel with every option of every combo box
// selected at once: the widest the panel can need whichever option is
// chosen.
torvex_int32 MeasureWidestPanelWidth(HWND Panel, layout_scheme const *Scheme);
// LayoutControls for a panel scrolled sideways: every control moved by
// XOffset (the negative horizontal scroll position). With Rows, each row's
// top and bottom in Panel's client area (sub-panels' rows included, not
// the sub-panels themselves) is added to it, in order from the top.
torvex_int32 LayoutScrolledControls(HWND Panel, layout_scheme const *Scheme, torvex_int32 XOffset,
                                    torvex_int32 YOffset, torvex_int32 Width, torvex_int32 *Height, HDWP *Deferred,
                                    torvex_uint32 BaseDepth, std::vector<layout_span> *Rows = nullptr);

// Brings every control below Panel in line with its setting (lock buttons,
// checkboxes, trackbars, combo boxes with their options; an edit box keeps
// its text) and enables exactly the controls whose setting is enabled.
void UpdateControls(HWND Panel);

// What a handled message changed.
struct layout_change {
  requester_setting *Setting;  // the changed setting of the panel's requester; null: nothing changed
  id_path Path;                // the path that leads SetSettingByPath to it
  torvex_uint8 Lock;           // 1: the change came from a lock button
};

// Turns a control's message to Panel into a setting change: tooltip text of
// a trackbar, help requests (pop-up help at the control), commands of lock
// buttons, checkboxes, combo boxes and edit boxes, and the end of a
// trackbar's scrolling. Returns whether the message was handled; *Change
// names the changed setting, if any. A change whose path is too long is
// dropped (logged by GetControlIdPath) and the controls are restored.
bool HandleLayoutMessage(HWND Panel, UINT Message, WPARAM WParameter, LPARAM LParameter,
                         layout_change *Change);

// The id path of Control's setting from the top panel: each window up the
// parents with "LayoutItemAtom" gives its setting's id, each option panel
// its combo box's id and then its option's id. Returns false, logging
// "Setting path longer than 32 ids; change dropped", when there are more.
bool GetControlIdPath(HWND Control, id_path *Path);

// The "Lock" push-like checkbox of Setting in Panel.
HWND CreateLockButton(HWND Panel, layout_scheme const *Scheme, requester_setting *Setting);

// ---------------------------------------------------------------------------
// Scrolling

// A scrolled panel: the position, page size and content size per direction
// (0 horizontal, 1 vertical).
struct panel_scroll_state {
  HWND Panel;
  torvex_int32 Position[2];
  torvex_int32 Page[2];
  torvex_int32 Content[2];
};

// Sets both scroll bars to the range 0 to content, the page and the
// position; they stay visible when not needed.
void UpdateScrollBars(panel_scroll_state *State);
// Moves the panel for a WM_HSCROLL or WM_VSCROLL with its request code and
// shifts every child of the panel by the difference.
void ScrollPanel(panel_scroll_state *State, UINT Message, torvex_uint32 Code);
// Scrolls the panel as little as it takes to show Control (a control
// anywhere below the panel) whole, in both directions; a control wider or
// taller than the page shows its left or top part. Nothing happens for a
// window outside the panel.
void ScrollControlIntoView(panel_scroll_state *State, HWND Control);

// ---------------------------------------------------------------------------
// Pop-up help, buttons, menus, settings-file dialogs

// Opens the pop-up help window ("TorvexPopupHelpClass") at (X, Y) in screen
// coordinates, as tall as the text needs; it goes at the next key press or
// mouse click. Heading and Text are copied. Returns the window or null.
HWND ShowPopupHelp(torvex_int32 X, torvex_int32 Y, char const *Heading, char const *Text,
                   layout_scheme const *Scheme);
// Draws (or with Measure, only measures) the pop-up help into Rectangle;
// measuring sets Rectangle->bottom to the text's bottom + 10.
void DrawPopupHelp(HDC Context, char const *Heading, char const *Text, layout_scheme const *Scheme,
                   RECT *Rectangle, bool Measure);

// Registers a window class of this program (unregistering an earlier one of
// the name first) with the arrow cursor; Background and Icon may be null.
// False, after logging the system's error, when the system refuses.
bool RegisterExporterWindowClass(char const *Name, WNDPROC Procedure, HBRUSH Background, HICON Icon);

// A visible push button child of Parent with Text, no size yet.
HWND CreatePushButton(char const *Text, HWND Parent);

// A menu command: the item's data.
struct menu_command {
  char const *Label;
  char const *Help;
  void (*Handler)(void *WindowRecord);
};
// Appends Command to Menu; returns the new item's id (the item count + 1),
// or 0 when it cannot be added.
torvex_uint32 AddMenuCommand(HMENU Menu, char const *Label, menu_command const *Command);

// Fills Dialog for the settings-file dialogs: filters "*.tvs" and "*.*",
// the process-wide settings-file path as the file name buffer (512
// characters), default extension "tvs", the working directory kept, the
// path must exist.
enum : torvex_uint32 { SettingsFilePathSize = 512 };

void InitSettingsFileDialog(OPENFILENAMEA *Dialog, char *PathBuffer, char const *Title, HWND Owner);

#endif
