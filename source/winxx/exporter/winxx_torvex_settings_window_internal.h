#ifndef WINXX_TORVEX_SETTINGS_WINDOW_INTERNAL_H
#define WINXX_TORVEX_SETTINGS_WINDOW_INTERNAL_H
// The root settings window's record and the pieces its two files share
// (winxx_torvex_settings_window.cpp: the window, its layout, menu and help;
// winxx_torvex_settings_panel.cpp: the list and the settings panel). Tests
// reach the window through these too.
#include "torvex_settings_window.h"
#include "winxx_torvex_window_layout.h"

struct memory_arena;
struct requester;
struct settings_node;

char const RootSettingsWindowClass[] = "TorvexRootSettingsWindowClass";
char const RequesterWindowClass[] = "TorvexRequesterWindowClass";

struct root_settings_window {
  HWND Window;
  settings_window_result Result;  // 0 while open
  memory_arena *PanelArena;       // cleared whenever the panel is rebuilt
  requester *PanelRequester;      // the copy the panel shows, or null
  torvex_uint8 Dragging;          // the divider is being dragged
  RECT Divider;
  torvex_int32 DividerMinimum, DividerMaximum;
  torvex_real32 DividerFraction;  // the divider's place between its minimum and maximum
  HWND List;
  HWND Cancel, Accept, CloseWhenComplete, ViewResult, DetailedInterface, Back, Location;
  layout_scheme Scheme;
  settings_node *Root;
  settings_node *Current;          // the node whose children the list shows
  panel_scroll_state PanelScroll;  // PanelScroll.Panel: the requester panel or the hint text
  torvex_int32 PanelHeight;        // the panel's outer height in the window's layout; it shows whole rows within it
  torvex_uint32 Detailed;          // the panel's level
  torvex_uint8 ExportLabel;
  torvex_uint8 Filling;            // the list is being refilled: selection changes wait
  HMENU FilesMenu;
};

// Registers the two window classes once per process; false (logged) when
// the system refuses.
bool RegisterSettingsWindowClasses();
// The record of a root settings window, or null.
root_settings_window *GetRootSettingsWindow(HWND Window);

void ShowNodeChildren(root_settings_window *Record);
void ShowSelectionProperties(root_settings_window *Record);
void UpdateListRow(root_settings_window *Record, torvex_int32 Row);
settings_node *GetListItemNode(root_settings_window *Record, torvex_int32 Row);
void LayoutRootSettingsWindow(root_settings_window *Record, RECT const *Client);
void LayoutPanel(root_settings_window *Record);
// The outer width of the widest settings panel any item below the root can
// show (in the detailed interface, whichever options are chosen), so the
// panel need not scroll sideways; 0 when no item has settings.
torvex_int32 MeasureWidestSettingsPanel(root_settings_window *Record);
// Sorts the list's rows by Column (0 to 3) with that column's comparator.
void SortListRows(root_settings_window *Record, torvex_int32 Column);

LRESULT CALLBACK RootSettingsWindowProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter);
LRESULT CALLBACK RequesterWindowProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter);

// The menu handlers: the file dialogs, then loading or saving the settings
// file; a failure shows the fatal-error box.
void LoadTopLevelSettings(void *WindowRecord);
void SaveTopLevelSettings(void *WindowRecord);

// Called with each root settings window once it is shown, before its
// message loop; tests use it to drive the window. Null by default.
extern void (*SettingsWindowShownHook)(root_settings_window *Record);

#endif
