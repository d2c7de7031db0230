#ifndef TORVEX_SETTINGS_WINDOW_H
#define TORVEX_SETTINGS_WINDOW_H
// The root settings window: a modal window that lists one level of the
// settings tree and shows the settings of the selected items for editing.
// The window itself is Windows code (winxx_torvex_settings_window.cpp); the
// native build's side only accepts (native_torvex_settings_window.cpp). The
// list's texts and orders are computed here so both builds test them.
#include "torvex_types.h"

struct settings_node;
struct string_table;
struct tool_node_graph;
struct tool_context;
struct memory_arena;

// What the export operation hands the window.
struct settings_window_params {
  settings_node *Root;
  string_table *Strings;
  tool_node_graph *Graph;
  tool_context *Context;
  memory_arena *Arena;
  void *Owner;              // the owner window (an HWND), or null
  torvex_uint8 AutoClose;   // out: "Close when complete"
  torvex_uint8 AutoOpen;    // out: "View result"
  torvex_uint8 Detailed;    // out: "Show Detailed Interface"
  torvex_uint8 ExportLabel; // 1: the accept button reads "Export", 0: "Accept"
};

// Root setting ids the window reads and writes.
enum : torvex_uint32 {
  AutoCloseSettingId = 67,          // "Auto close on exit"
  MainWindowWidthSettingId = 147,   // "Main window width" (the window's outer width)
  MainWindowHeightSettingId = 148,  // "Main window height"
  DetailedSettingsSettingId = 228,  // "Detailed Settings"
  AutoOpenSettingId = 301,          // "Auto open on exit"
};

typedef torvex_int32 settings_window_result;
enum : settings_window_result {
  SettingsWindowFailed = 0,     // the window could not be made (logged); nothing was asked
  SettingsWindowAccepted = 1,
  SettingsWindowCancelled = 2,  // cancel or the close box
};

// Shows the window over Params->Owner (disabled meanwhile) and runs its
// message loop until the user accepts or cancels. Reads and afterwards
// stores the root settings 67, 301, 228 (also into Params' three flags)
// and the window's outer size into 147 and 148. Edits made in the window
// stay in the settings tree whatever the result. Returns
// SettingsWindowFailed, after logging, when Params or its root is null or
// the window cannot be made. The native build shows nothing, changes
// nothing and returns SettingsWindowAccepted.
settings_window_result RunRootSettingsWindow(settings_window_params *Params);

// ---------------------------------------------------------------------------
// The list's texts and orders

// "yes", "name only" or "" for the "Included" column: with "Include
// reference in export" (75) off, "" unless the requester has no setting 75,
// when "yes" follows "Include data in export" (2); with 75 on, "yes" when
// the item is included, else "name only". "" for a node without requester.
char const *GetInclusionText(settings_node const *Node);
// 2 for "yes", 1 for "name only", 0 otherwise (also without setting 75).
torvex_int32 GetInclusionScore(settings_node const *Node);
// The number of the node's requester's own settings whose lock is set.
torvex_int32 CountLockedSettings(settings_node const *Node);
// The node's number of children.
torvex_int32 CountSubItems(settings_node const *Node);

// The comparators of the four columns, as the list calls them: negative,
// 0 or positive. Names compare with A-Z folded to a-z (A before Z); the
// other three put the larger value first. Null nodes compare as empty.
torvex_int32 CompareItemNames(settings_node const *A, settings_node const *B);
torvex_int32 CompareItemInclusion(settings_node const *A, settings_node const *B);
torvex_int32 CompareLockedCounts(settings_node const *A, settings_node const *B);
torvex_int32 CompareSubItemCounts(settings_node const *A, settings_node const *B);

// Writes the names from the root down to Node joined by "\" into Buffer
// (Size bytes, always NUL-terminated when Size > 0; a path that does not
// fit is cut). Returns the characters written.
torvex_uint32 BuildNodePath(settings_node const *Node, char *Buffer, torvex_uint32 Size);

#endif
