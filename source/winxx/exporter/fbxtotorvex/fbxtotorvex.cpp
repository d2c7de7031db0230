// The converter's entry: options, console, log, main window, message loop.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "fbx_torvex_program.h"
#include "torvex_log.h"
#include "winxx_fbx_torvex_entry.h"
#include "winxx_fbx_torvex_export.h"
#include "winxx_fbx_torvex_main_window.h"
#include "winxx_fbx_torvex_registry.h"

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int ShowCommand) {
  SetRegistryKeys(MakerRegistryKey, ProgramRegistryKey);
  wchar_t const *CommandLine = GetCommandLineW();
  if (wcsstr(CommandLine, L"--unattended")) ProgramState.Unattended = true;
  if (ProgramState.Unattended || wcsstr(CommandLine, L"--console")) AttachConsoleWhenNeeded();
  SetLogCallback({DebugLogCallback, nullptr});
  if (!ReadCommandLine(CommandLine)) return ConverterExitBadCommandLine;
  TorvexLog(InfoLog, ConverterLogOrigin, "%s %s\n\n", ConverterTitle, ConverterVersion);

  if (!RegisterMainWindowClass(Instance)) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to register the main window class\n");
    return ConverterExitNoWindow;
  }
  RECT Rectangle;
  torvex_uint32 Style;
  LoadWindowSettings(&Rectangle, &Style);
  HWND Window = CreateMainWindow(Instance, Rectangle, Style);
  if (!Window) {
    // An unattended run whose input is missing destroys the window while it
    // is being made: that failure is the export's.
    if (GetExportExitCode()) return GetExportExitCode();
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to create the main window\n");
    return ConverterExitNoWindow;
  }
  if (!ProgramState.InputOption.empty()) SetChooserPath(&InputChooser, ProgramState.InputOption.c_str());
  if (!ProgramState.OutputOption.empty()) SetChooserPath(&OutputChooser, ProgramState.OutputOption.c_str());
  if (!ProgramState.Unattended) {
    ShowWindow(Window, ShowCommand);
    if (Style == MaximisedMainWindowStyle) ShowWindow(Window, SW_MAXIMIZE);
  } else {
    ShowWindow(Window, SW_HIDE);
  }
  DragAcceptFiles(Window, TRUE);
  int const Code = RunMainMessageLoop(Window);
  // A window session ends when the user closes the window, having seen how
  // each export ended (and its result stays on the status line until the
  // next): closing is a success. Only an unattended run's export decides.
  if (!ProgramState.Unattended) return Code;
  // The export thread posts the quit before it frees its job and ends: a
  // process that ended then would kill it halfway through freeing memory
  // and through its own end (under Wine that can fault on the way out, the
  // file written). It has nothing left to wait for, so it ends at once.
  if (HANDLE Thread = GetRunningExport()) WaitForSingleObject(Thread, INFINITE);
  return GetExportExitCode() ? GetExportExitCode() : Code;
}
