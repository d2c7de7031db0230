#ifndef WINXX_FBX_TORVEX_MAIN_WINDOW_H
#define WINXX_FBX_TORVEX_MAIN_WINDOW_H
// The converter's main window (Windows build only): two path pickers (the
// FBX file to read, the file to write) with their histories, the
// "Overwrite", "View result" and "Show export dialog" checkboxes, a status
// line and the Export and Close buttons; dropped files fill the pickers.
// Everything here runs on the UI thread. The pickers' texts, histories and
// the window's placement persist through the registry cache.
#include <windows.h>

#include <string>

#include "torvex_types.h"

// A path picker: a label, a combo box with an edit field and the history
// as its list, a Browse button and an explore button ("->").
struct file_chooser {
  HWND Owner;                   // the main window, once its controls exist
  torvex_uint8 IsOutput;        // 0: open dialog (input), 1: save dialog (output)
  file_chooser *LinkedInput;    // the output picker's input picker, else null
  std::string Label;            // "Input fbx: ", "Output kmf:"
  char const *PathValueName;    // registry text of the current path
  char const *HistoryValueName; // registry text of the history (';'-joined)
  char const *DialogTitle;
  std::string FilterDescription;  // "FBX Files (*.fbx)", "kmf Files (*.kmf)"
  char const *Extension;        // without the dot: "fbx", "kmf"
  char const *BrowseText;       // "Browse"
  HWND LabelControl, ComboBox, BrowseButton, ExploreButton;
  torvex_uint32 HistorySize;    // entries kept: 10
};
extern file_chooser InputChooser;
extern file_chooser OutputChooser;

// The main window's other controls (null until it is created).
struct main_window_controls {
  HWND Overwrite, ViewResult, ShowExportDialog, Status, Export, Close;
};
extern main_window_controls MainControls;

// The main window's class name and procedure.
extern char const MainWindowClassName[];  // "TorvexFBXExporter"
LRESULT CALLBACK MainWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

// ---------------------------------------------------------------------------
// The running export (at most one; Export stays disabled while it runs)

// Records Thread (a handle the main window owns from now on and closes when
// the thread has ended) as the running export, disables Export and
// refreshes the status line. Called by the export start on the UI thread.
void NoteExportStarted(HWND MainWindow, HANDLE Thread);
// The running export's thread handle, or null.
HANDLE GetRunningExport();
// Called by the message loop after every message and when the running
// export's thread ends: the title, the Export button, the explore buttons
// and the status line follow the pickers and the running export. Forgets
// (and closes) the thread handle once the thread has ended.
void UpdateMainWindow(HWND MainWindow);

// ---------------------------------------------------------------------------
// Pickers

// Makes Chooser's label, combo box (its history filled, nothing selected),
// Browse and explore buttons as children of Owner.
void CreateChooserControls(HWND Owner, file_chooser *Chooser);
// Empties the combo box and adds the stored history newest first; selects
// entry 0 unless SelectNone.
void FillChooserHistory(file_chooser *Chooser, bool SelectNone);
// FillChooserHistory (selecting entry 0), then the combo's text becomes
// the stored current path.
void LoadChooserText(file_chooser *Chooser);
// Stores the combo's text as the current path and records it in the
// history (AddHistoryEntry); both go to the registry cache.
void AddChooserHistory(file_chooser *Chooser);
// Sets the combo's text to Path, records it (AddChooserHistory) and shows
// the stored path again (LoadChooserText). True when the text was set.
bool SetChooserPath(file_chooser *Chooser, char const *Path);
// The picker's effective path: the input picker's is its text; the output
// picker's is derived from its text and the input's (DeriveOutputPath)
// with Extension (with its dot). False, Path empty, when it would be longer
// than MaximumPathLength.
bool GetChooserPath(file_chooser const *Chooser, char const *Extension, std::string *Path);
// The output picker's effective path with the output extension ".kmf".
bool GetOutputPath(std::string *Path);
// A control's whole text. Text the code page cannot hold exactly comes
// back with '?' for what it cannot hold (never a look-alike), so it names no
// file; the status line and the export refuse such a picker text.
std::string GetWindowTextString(HWND Control);

// ---------------------------------------------------------------------------
// Window settings and status

// Stores the window's rectangle (unless maximised) and style, the three
// checkboxes (into ProgramState too) and both pickers' paths and histories
// in the registry cache.
void SaveWindowSettings(HWND MainWindow);
// The status line's text: "Exporting <input file name>" while an export
// runs; "Ready to export <output path>" (shortened from its start behind
// "Ready to export ..." to fit the status line) when the input text names
// an existing ".fbx" file; a refusal when a name cannot be passed on
// exactly in the code page (from the command line, a drop, the file dialog
// or a picker's text) or a path is longer than MaximumPathLength; "Input
// file '<path>' not found" (shortened the same way) when the input text
// names nothing that exists; otherwise "Enter an fbx file to export". Once an export has ended, its result comes
// first until the next export starts: "Last export wrote <output file
// name>. " when the output changed, else "Last export ended without
// writing <output file name>. " (cancelled, failed or stopped).
std::string GetStatusText(HWND MainWindow);

// Registers the main window's class (icon resource 101 of Instance).
// False when that fails.
bool RegisterMainWindowClass(HINSTANCE Instance);
// Creates the main window with the stored rectangle's left and top corner
// and Style (800 x 160 pixels); null when that fails. Its creation makes
// the controls and, unattended, starts the export.
HWND CreateMainWindow(HINSTANCE Instance, RECT const &Rectangle, torvex_uint32 Style);
// Runs the message loop until the quit message and returns its code. Wakes
// when a message arrives or the running export's thread ends.
int RunMainMessageLoop(HWND MainWindow);

#endif
