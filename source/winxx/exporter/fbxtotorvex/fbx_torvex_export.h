#ifndef FBX_TORVEX_EXPORT_H
#define FBX_TORVEX_EXPORT_H
// One export of the converter, as the export thread runs it: create the FBX
// manager and scene, import the file with progress, choose the take, fill
// the export options and the tool context, run the export operation inside
// an allocation check, clean up. Portable: the native build runs the whole
// road headless; windows, dialogs and message boxes go through
// fbx_torvex_converter_ui.h. Starting the thread is the Windows side's
// (winxx_fbx_torvex_export.h).
#include <string>
#include <vector>

#include "torvex_types.h"
#include "torvex_window_handle.h"

class FbxManager;
class FbxScene;
struct progress_window;

// Exit codes of the converter that an export decides.
enum : torvex_int32 {
  ExportExitSuccess = 0,       // every export ended well (or the user stopped it)
  ExportExitNoFbxManager = 1,  // the FBX manager or scene could not be created
  ExportExitFailure = 2,       // missing input, import failure, write failure, aborted export
};

// What one export needs; the thread owns its copy.
struct export_job {
  HWND Owner = nullptr;                 // the main window; null when there is none
  std::string InputPath;                // the FBX file
  std::string OutputPath;               // the file to write
  std::string SettingsPath;             // a settings file to load; empty: none
  std::string TakeName;                 // the -t take, matched exactly; empty: none given
  std::string TextKeyPath;              // the -textkey file; empty: none
  torvex_uint8 Unattended = 0;          // no window, dialog or message box opens
  torvex_uint8 OpenResult = 0;          // "View result": open the output afterwards
  torvex_uint8 ShowExportDialog = 0;    // "Show export dialog"; ignored when unattended
};

// Runs one export (the export thread's work) and returns its exit code:
// ExportExitSuccess when the file was written, the user cancelled (take
// dialog, settings window) or nothing failed; ExportExitFailure, as for
// every Cancel in a progress window, when Cancel was pressed in the import
// window (the import stops, no further window opens and nothing is
// written); ExportExitFailure when the
// import failed, an unattended run named a take the file does not have, a
// settings file was named that cannot be read whole (checked before the
// import: "Unable to read settings file '%s': it is damaged. To mend it, ",
// SettingsFileRepairAdvice and ". Nothing was exported.", an error line
// when unattended, else a box "Settings File Damaged"; nothing is written
// in either case) or the export operation failed. When the FBX manager or
// scene cannot be created it logs the error and ends the process with
// ExportExitNoFbxManager. Unattended runs never open a window: the settings
// window and the progress windows stay closed whatever ShowExportDialog
// says. The import window is closed on every path. An interactive export
// that failed with errors logged (not one the user stopped) ends with a box
// "Export Failed": "The export of '<input>' failed; nothing was written to
// '<output>'." and the error lines logged during it.
torvex_int32 RunExportJob(export_job const &Job);

// Imports Path into Scene. False, with the reason logged, when the file
// cannot be opened ("Unable to load FBX Document: %s"), is password
// protected ("File %s is password protected.", a message box when
// interactive) or cannot be imported ("Unable to import FBX Document %s:
// %s", with the importer's status text). Window (may be null) shows the
// progress of the import and keeps answering while the file is read on a
// thread of its own (RunWhileResponsive); a Cancel press there stops the
// import at its next piece of work and gives false with nothing logged
// (the caller sees the press through the window).
bool ImportFbxFile(FbxManager *Manager, FbxScene *Scene, char const *Path, progress_window *Window,
                   bool Unattended);

// The import's progress callback, called on the importing thread: Window's
// done count = Percentage (as an integer), which the window's own thread
// paints; false (the import stops) once Cancel was pressed in Window.
// True for a null Window.
bool ImportProgressCallback(void *Window, float Percentage, char const *Status);

// When Cancel was pressed in the import window Window (a press still
// waiting in its queue is taken first): logs "Export cancelled during the
// import: nothing was written", ends the window's log with "Export
// Aborted", destroys the window and returns true. Otherwise (and for a null
// Window) false, and nothing changes.
bool CloseCancelledImport(progress_window *Window);

// The scene's animation stack names in the scene's order.
std::vector<std::string> GetTakeNames(FbxScene *Scene);

// What ChooseTake decided.
enum take_choice {
  TakeChosen,     // *Take is the take to export (empty: the scene's first stack)
  TakeCancelled,  // the user cancelled the take dialog: no export, no failure
  TakeRefused,    // an unattended run named a take the file does not have: a failure
};

// The take to export: the given name when there is one; else, interactive
// with two or more stacks, the user's choice in the take dialog; else
// empty, which means the first stack. A given name that no stack of the
// scene has gives "Take '%s' not found in '%s'. The file's takes: '%s',
// ..." ("none" without stacks): unattended an error line and TakeRefused.
// Interactive, a warning box ("Take Not Found") that also says what comes
// next, after which the take is chosen as when none was named: with two or
// more stacks the box has OK and the take dialog follows (its Cancel stops
// the export); otherwise the box has OK, which exports the first stack (or
// the file without animation), and Cancel, which gives TakeCancelled.
take_choice ChooseTake(export_job const &Job, FbxScene *Scene, std::string *Take);

// The process exit code the exports so far call for: ExportExitFailure once
// any export failed or could not start for a missing input, else
// ExportExitSuccess. Safe from any thread.
torvex_int32 GetExportExitCode();
// Records a failed export for GetExportExitCode.
void RecordExportFailure();

#endif
