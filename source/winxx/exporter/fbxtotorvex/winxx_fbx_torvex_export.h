#ifndef WINXX_FBX_TORVEX_EXPORT_H
#define WINXX_FBX_TORVEX_EXPORT_H
// Starting an export from the main window (Windows build only): the paths
// are checked and prepared on the UI thread, then the export runs on a
// thread of its own (fbx_torvex_export.h).
//
// The program's side: fill an export_request from its options and pickers
// and call StartExport; keep the returned handle as the running export and
// poll it; once it has ended, close the handle. An unattended run ends by
// the message loop: the export thread posts WM_QUIT to the main window with
// the exit code in wParam, and when the input is missing StartExport
// destroys the main window instead. WinMain then returns GetExportExitCode()
// (0, or 2 when the export failed or was refused) so scripts see failures.
// A window session ends with 0 when its window is closed, whatever its
// exports did: the user has seen each one's end.
#include <windows.h>

#include "fbx_torvex_export.h"

struct export_request {
  HWND MainWindow;              // the main window; owner of the boxes and dialogs
  torvex_uint8 Unattended;      // --unattended
  torvex_uint8 Overwrite;       // "Overwrite" option
  torvex_uint8 OpenResult;      // "View result" option
  torvex_uint8 ShowExportDialog; // "Show export dialog" option
  char const *InputPath;        // -i when unattended, else the input picker's text
  char const *OutputPath;       // -o when unattended, else the output picker's effective path
  char const *SettingsPath;     // -s; null or empty: none
  char const *TakeName;         // -t; null or empty: none
  char const *TextKeyPath;      // -textkey; null or empty: none
  // Called (when set) once the input file was found, before the output
  // folder is prepared: the program adds both paths to its pickers'
  // histories there.
  void (*PathsAccepted)(void *UserData);
  void *UserData;
};

// Steps on the UI thread. Refusals are, unattended, an error line, a
// recorded failure and the main window destroyed; interactive, a box:
// the input must name an existing file ("Input file '%s' not found.", "File
// Not Found"); the output must not name the input file, by its full path
// letter case aside or as the same file ("Output file '%s' is the input
// file: refused.", "Output Is Input"); a settings or text-key file that was
// given must exist ("Settings file '%s' not found.", "Text key file '%s' not
// found."; interactive, a warning box and the export goes on without it).
// Then the output folder is created with its parents when missing; when that
// fails the request is refused the same way before anything is read
// ("Cannot create output path '%s'; nothing was exported."). An existing
// output marked read-only is refused the same way, and kept as it is
// ("Output file '%s' is read-only; nothing was exported.", "Output Is
// Read-Only"). So is an output folder that takes no new file, tried by
// making one there as the writer will ("Cannot write into output folder
// '%s' (<the system's reason>); nothing was exported. Make the folder
// writable or choose another output folder.", "Output Folder Not Writable";
// on a full disk "The disk of output folder '%s' is full; nothing was
// exported. Free some space on that disk or choose an output folder on
// another disk.", "Disk Full"). Interactive runs without "Overwrite" ask
// before replacing an existing output ("Output file '%s' exists. Overwrite
// it?", only Yes goes on); unattended runs replace it. Then the export
// thread starts.
// Returns its handle, or null when no export started.
HANDLE StartExport(export_request const *Request);

// The export thread's entry: runs Job (an export_job from new, which the
// thread deletes) and, when unattended, posts WM_QUIT to the owner with the
// exit code. Returns the exit code of RunExportJob.
DWORD WINAPI ExportThreadProc(void *Job);

#endif
