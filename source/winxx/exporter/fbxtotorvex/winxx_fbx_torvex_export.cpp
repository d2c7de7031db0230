#include "winxx_fbx_torvex_export.h"

#include <shlobj.h>

#include <new>
#include <string>

#include "fbx_torvex_converter_ui.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "winxx_file_io.h"

namespace {

std::string TextOrEmpty(char const *Text) { return Text ? Text : ""; }

bool IsExistingFile(std::string const &Path) {
  DWORD Attributes = GetFileAttributesA(Path.c_str());
  return !Path.empty() && Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFolder(std::string const &Path) {
  DWORD Attributes = GetFileAttributesA(Path.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A message as an error line when unattended, else in a task-modal box.
torvex_int32 Tell(export_request const *Request, char const *Caption, torvex_uint32 Buttons, char const *Format,
                  char const *Argument) {
  char Text[1024];
  FormatString(sizeof(Text), Text, Format, Argument);
  return ShowConverterMessage(Request->Unattended != 0, Text, Caption, Buttons);
}

// The output's folder, created with its parents when missing; the export
// goes on when that fails.
void PrepareOutputFolder(export_request const *Request, std::string const &Output) {
  char Folder[MAX_PATH];
  lstrcpynA(Folder, Output.c_str(), MAX_PATH);
  char *Name = Folder;
  for (char *c = Folder; *c; ++c)
    if (*c == '\\' || *c == '/') Name = c + 1;
  *Name = 0;
  if (!*Folder || IsExistingFolder(Folder)) return;
  // The shell makes folders from full paths only; -o may be relative.
  char Full[MAX_PATH];
  DWORD Length = GetFullPathNameA(Folder, MAX_PATH, Full, nullptr);
  if (Length > 0 && Length < MAX_PATH) {
    for (char *c = Full; *c; ++c)
      if (*c == '/') *c = '\\';
    SHCreateDirectoryExA(nullptr, Full, nullptr);
  }
  if (!IsExistingFolder(Folder))
    Tell(Request, "Cannot Create Output Path", ConverterMessageOk, "Cannot create output path '%s'", Folder);
}

}  // namespace

HANDLE StartExport(export_request const *Request) {
  CheckParameter(Request, ConverterLogOrigin, nullptr);
  std::string const Input = TextOrEmpty(Request->InputPath);
  std::string const Output = TextOrEmpty(Request->OutputPath);
  if (!IsExistingFile(Input)) {
    Tell(Request, "File Not Found", ConverterMessageOk, "Input file '%s' not found.", Input.c_str());
    if (Request->Unattended) {
      RecordExportFailure();
      DestroyWindow(Request->MainWindow);
    }
    return nullptr;
  }
  if (Request->PathsAccepted) Request->PathsAccepted(Request->UserData);
  PrepareOutputFolder(Request, Output);
  if (!Request->Overwrite && !Request->Unattended && IsExistingFile(Output) &&
      Tell(Request, "Overwrite warning", ConverterMessageYesNoCancel, "Output file '%s' exists. Overwrite it?",
           Output.c_str()) != ConverterAnswerYes)
    return nullptr;

  void *Block = TorvexAllocate(alignof(export_job), sizeof(export_job));
  if (!Block) return nullptr;
  export_job *Job = new (Block) export_job();
  Job->Owner = Request->MainWindow;
  Job->InputPath = Input;
  Job->OutputPath = Output;
  std::string const Settings = TextOrEmpty(Request->SettingsPath);
  if (IsExistingFile(Settings))
    Job->SettingsPath = Settings;
  else if (!Settings.empty())
    TorvexLog(WarningLog, ConverterLogOrigin, "Settings file '%s' not found; the default settings are used",
              Settings.c_str());
  Job->TakeName = TextOrEmpty(Request->TakeName);
  Job->TextKeyPath = TextOrEmpty(Request->TextKeyPath);
  Job->Unattended = Request->Unattended;
  Job->OpenResult = Request->OpenResult;
  Job->ShowExportDialog = Request->ShowExportDialog;
  HANDLE Thread = CreateThread(nullptr, 0, ExportThreadProc, Job, 0, nullptr);
  if (!Thread) {
    ReportWin32Error(1, __FILE__, __LINE__, "CreateThread");
    Job->~export_job();
    TorvexDeallocate(Job);
    if (Request->Unattended) {  // nothing else would end the run
      RecordExportFailure();
      DestroyWindow(Request->MainWindow);
    }
  }
  return Thread;
}

DWORD WINAPI ExportThreadProc(void *Parameter) {
  export_job *Job = (export_job *)Parameter;
  torvex_int32 ExitCode = RunExportJob(*Job);
  if (Job->Unattended) PostMessageA(Job->Owner, WM_QUIT, (WPARAM)GetExportExitCode(), 0);
  Job->~export_job();
  TorvexDeallocate(Job);
  return (DWORD)ExitCode;
}
