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

// The output's folder as Output names it (at most 259 characters, with its
// final separator); empty when Output names none.
std::string GetOutputFolder(std::string const &Output) {
  char Folder[MAX_PATH];
  lstrcpynA(Folder, Output.c_str(), MAX_PATH);
  char *Name = Folder;
  for (char *c = Folder; *c; ++c)
    if (*c == '\\' || *c == '/') Name = c + 1;
  *Name = 0;
  return Folder;
}

// The output's folder, created with its parents when missing. False when it
// cannot be made: the export would read the whole scene only to fail at its
// write.
bool PrepareOutputFolder(std::string const &Output, std::string *Missing) {
  std::string const Folder = GetOutputFolder(Output);
  if (Folder.empty() || IsExistingFolder(Folder)) return true;
  // The shell makes folders from full paths only; -o may be relative.
  char Full[MAX_PATH];
  DWORD Length = GetFullPathNameA(Folder.c_str(), MAX_PATH, Full, nullptr);
  if (Length > 0 && Length < MAX_PATH) {
    for (char *c = Full; *c; ++c)
      if (*c == '/') *c = '\\';
    SHCreateDirectoryExA(nullptr, Full, nullptr);
  }
  *Missing = Folder;
  return IsExistingFolder(Folder);
}

// Whether Folder ("" for the current one) takes a new file, as the writer
// will make one there beside the output: a read-only folder or a full disk
// would otherwise be found only at the write, after the whole import and
// export. Makes a file as the writer does, writes a byte into it (a full
// disk refuses even that) and deletes it. False, with the system's error
// code, when that fails.
bool FolderTakesNewFile(std::string const &Folder, DWORD *Error) {
  std::string const Where = Folder.empty() ? "." : Folder;
  char Name[MAX_PATH];
  HANDLE File = INVALID_HANDLE_VALUE;
  // Names are tried one by one (GetTempFileName's own search hides why a
  // creation failed); a name in use only moves on to the next.
  UINT Unique = (UINT)(GetCurrentProcessId() * 7919u + GetTickCount()) & 0xFFFFu;
  for (int Tries = 0; Tries < 64 && File == INVALID_HANDLE_VALUE; ++Tries) {
    Unique = (Unique & 0xFFFFu) ? Unique : 1;
    if (!GetTempFileNameA(Where.c_str(), "tvx", Unique++, Name)) {
      *Error = GetLastError();
      return false;
    }
    File = CreateFileA(Name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    *Error = GetLastError();
    if (File == INVALID_HANDLE_VALUE && *Error != ERROR_FILE_EXISTS && *Error != ERROR_ALREADY_EXISTS) return false;
  }
  if (File == INVALID_HANDLE_VALUE) return false;
  DWORD Written = 0;
  bool Taken = WriteFile(File, "x", 1, &Written, nullptr) && Written == 1;
  *Error = Taken ? 0 : GetLastError();
  Taken = CloseHandle(File) && Taken;
  DeleteFileA(Name);
  return Taken;
}

// What the user reads when the output's folder takes no new file: what
// happened and what to do, in one line.
std::string DescribeRefusingFolder(std::string const &Folder, DWORD Error) {
  std::string const Shown = Folder.empty() ? "." : Folder;
  if (IsDiskFullError(Error))
    return "The disk of output folder '" + Shown + "' is full; nothing was exported. Free some space on that disk "
           "or choose an output folder on another disk.";
  std::string Reason = GetWin32ErrorText(Error);
  while (!Reason.empty() && Reason.back() == '.') Reason.pop_back();
  return "Cannot write into output folder '" + Shown + "' (" + Reason + "); nothing was exported. Make the folder "
         "writable or choose another output folder.";
}

// Whether Path names an existing file marked read-only. Windows refuses to
// replace it only when the finished output is moved over it, after the whole
// import and export; where the writer may replace it all the same (Wine run
// as root) it would be lost with its mark.
bool IsReadOnlyFile(std::string const &Path) {
  std::wstring Wide;
  if (!MultiByteToWide(0, Path, &Wide) || Wide.empty()) return false;
  DWORD const Attributes = GetFileAttributesW(Wide.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (Attributes & FILE_ATTRIBUTE_READONLY);
}

std::wstring FullWidePath(std::string const &Path) {
  std::wstring Wide;
  if (!MultiByteToWide(0, Path, &Wide) || Wide.empty()) return std::wstring();
  DWORD const Size = GetFullPathNameW(Wide.c_str(), 0, nullptr, nullptr);
  if (!Size) return std::wstring();
  std::wstring Full(Size, L'\0');
  DWORD const Length = GetFullPathNameW(Wide.c_str(), Size, &Full[0], nullptr);
  if (!Length || Length >= Size) return std::wstring();
  Full.resize(Length);
  return Full;
}

bool GetFileIdentity(std::string const &Path, BY_HANDLE_FILE_INFORMATION *Identity) {
  HANDLE File = CreateFileA(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (File == INVALID_HANDLE_VALUE) return false;
  bool const Known = GetFileInformationByHandle(File, Identity) != FALSE;
  CloseHandle(File);
  return Known;
}

// Whether Output names the file Input names: the same full path, letter case
// aside, or (when both exist) the same file reached by another name.
bool NamesSameFile(std::string const &Input, std::string const &Output) {
  std::wstring const FullInput = FullWidePath(Input), FullOutput = FullWidePath(Output);
  if (!FullInput.empty() && CompareStringOrdinal(FullInput.c_str(), (int)FullInput.size(), FullOutput.c_str(),
                                                 (int)FullOutput.size(), TRUE) == CSTR_EQUAL)
    return true;
  BY_HANDLE_FILE_INFORMATION In, Out;
  return GetFileIdentity(Input, &In) && GetFileIdentity(Output, &Out) &&
         In.dwVolumeSerialNumber == Out.dwVolumeSerialNumber && In.nFileIndexHigh == Out.nFileIndexHigh &&
         In.nFileIndexLow == Out.nFileIndexLow;
}

// A request that cannot be honoured as given: unattended, an error line, a
// recorded failure, and the run ends; interactive, a box.
void RefuseRequest(export_request const *Request, char const *Caption, torvex_uint32 Buttons, char const *Format,
                   char const *Path) {
  Tell(Request, Caption, Buttons, Format, Path);
  if (!Request->Unattended) return;
  RecordExportFailure();
  DestroyWindow(Request->MainWindow);
}

// An optional file the request names (-s, -textkey) that does not exist:
// unattended this ends the run (a build script would get another file than
// it asked for); interactive, a warning box and the export goes on without
// it. False when the export must not start; *Kept is the path to use.
bool CheckOptionalFile(export_request const *Request, char const *Path, char const *Caption, char const *Format,
                       std::string *Kept) {
  *Kept = TextOrEmpty(Path);
  if (Kept->empty() || IsExistingFile(*Kept)) return true;
  RefuseRequest(Request, Caption, ConverterMessageOk | ConverterMessageWarning, Format, Kept->c_str());
  Kept->clear();
  return !Request->Unattended;
}

}  // namespace

HANDLE StartExport(export_request const *Request) {
  CheckParameter(Request, ConverterLogOrigin, nullptr);
  std::string const Input = TextOrEmpty(Request->InputPath);
  std::string const Output = TextOrEmpty(Request->OutputPath);
  if (!IsExistingFile(Input)) {
    RefuseRequest(Request, "File Not Found", ConverterMessageOk, "Input file '%s' not found.", Input.c_str());
    return nullptr;
  }
  if (NamesSameFile(Input, Output)) {
    RefuseRequest(Request, "Output Is Input", ConverterMessageOk, "Output file '%s' is the input file: refused.",
                  Output.c_str());
    return nullptr;
  }
  std::string Settings, TextKeys;
  if (!CheckOptionalFile(Request, Request->SettingsPath, "Settings File Not Found",
                         "Settings file '%s' not found.", &Settings) ||
      !CheckOptionalFile(Request, Request->TextKeyPath, "Text Key File Not Found",
                         "Text key file '%s' not found.", &TextKeys))
    return nullptr;
  if (Request->PathsAccepted) Request->PathsAccepted(Request->UserData);
  std::string Folder;
  if (!PrepareOutputFolder(Output, &Folder)) {
    RefuseRequest(Request, "Cannot Create Output Path", ConverterMessageOk,
                  "Cannot create output path '%s'; nothing was exported.", Folder.c_str());
    return nullptr;
  }
  if (IsReadOnlyFile(Output)) {
    RefuseRequest(Request, "Output Is Read-Only", ConverterMessageOk,
                  "Output file '%s' is read-only; nothing was exported.", Output.c_str());
    return nullptr;
  }
  DWORD FolderError = 0;
  if (!FolderTakesNewFile(GetOutputFolder(Output), &FolderError)) {
    bool const Full = IsDiskFullError(FolderError);
    RefuseRequest(Request, Full ? "Disk Full" : "Output Folder Not Writable", ConverterMessageOk, "%s",
                  DescribeRefusingFolder(GetOutputFolder(Output), FolderError).c_str());
    return nullptr;
  }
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
  Job->SettingsPath = Settings;
  Job->TakeName = TextOrEmpty(Request->TakeName);
  Job->TextKeyPath = TextKeys;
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
