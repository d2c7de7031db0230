#include "fbx_torvex_export.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <new>

#include "fbx_torvex_converter_ui.h"
#include "fbx_torvex_tool_context.h"
#include "fbxsdk.h"
#include "torvex_export_operations.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_progress_window.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

namespace {

std::atomic<torvex_int32> ExportExitCode{ExportExitSuccess};

// The FBX manager with its IO settings and the scene; the process ends when
// either cannot be made, as nothing can be exported then.
FbxScene *CreateFbxScene(FbxManager **Manager) {
  *Manager = FbxManager::Create();
  if (!*Manager) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Error: Unable to create FBX Manager!\n");
    EndConverterProcess(ExportExitNoFbxManager);
  }
  (*Manager)->SetIOSettings(FbxIOSettings::Create(*Manager, IOSROOT));
  (*Manager)->LoadPluginsDirectory(FbxGetApplicationDirectory().Buffer());
  FbxScene *Scene = FbxScene::Create(*Manager, "Scene");
  if (!Scene) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to create FBX scene!");
    EndConverterProcess(ExportExitNoFbxManager);
  }
  return Scene;
}

// Whether the settings data reads whole into a tree of the catalogue's
// root and categories, as the export and the settings window will read it:
// only a tree with every setting knows the type each record must fit. The
// tree is thrown away; damage is logged by the settings reader.
bool SettingsDataIsWhole(std::vector<char> const &Data) {
  stack_allocator Nodes, Requesters, Settings;
  StackInitialize(&Nodes, sizeof(settings_node), 64);
  StackInitialize(&Requesters, sizeof(requester), 256);
  StackInitialize(&Settings, sizeof(requester_setting), 256);
  string_table *Strings = NewStringTable();
  settings_node *Root =
      Strings ? BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings) : nullptr;
  bool const Whole = Root && DeserializeSettingsTree(Root, Data.size(), Data.data());
  if (Strings) FreeStringTable(Strings);
  StackCleanUp(&Nodes);
  StackCleanUp(&Requesters);
  StackCleanUp(&Settings);
  return Whole;
}

// Whether the settings file at Path can be read and read whole.
bool SettingsFileIsWhole(std::string const &Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  std::vector<char> Data;
  char Piece[4096];
  while (Data.size() <= MaximumSettingsDataSize && File.read(Piece, sizeof(Piece)).gcount() > 0)
    Data.insert(Data.end(), Piece, Piece + File.gcount());
  if (Data.size() > MaximumSettingsDataSize) return false;
  return SettingsDataIsWhole(Data);
}

// Tells the window's user that the export failed, and why: the error
// lines logged during it, in order.
void ShowExportFailure(export_job const &Job, log_error_note const &Errors) {
  std::string const Text = "The export of '" + Job.InputPath + "' failed; nothing was written to '" +
                           Job.OutputPath + "'.\n\n" + Errors.Text + (Errors.Cut ? "...\n" : "");
  ShowConverterMessage(false, Text.c_str(), "Export Failed", ConverterMessageOk | ConverterMessageWarning);
}

// Reports a line of the import as the next item (the log output alone when
// there is no window).
void ReportImportLine(progress_window *Window, char const *Format, char const *Path) {
  char Line[1024];
  FormatString(sizeof(Line), Line, Format, Path);
  NextItem(Window, Line);
}

// Exports Scene with the take chosen; true when the file was written or the
// user stopped the export.
bool ExportScene(export_job const &Job, FbxScene *Scene, std::string const &Take, progress_window *ImportWindow) {
  bool Interactive = !Job.Unattended;
  export_options Options = {};
  Options.EmbedFilePath = nullptr;
  Options.ShowSettingsWindow = Interactive && Job.ShowExportDialog;
  Options.ShowProgressWindow = Interactive;
  Options.AutoClose = 1;
  Options.AutoOpen = Job.OpenResult;
  Options.WriteThroughMemory = 0;
  Options.SettingsFilePath = Job.SettingsPath.empty() ? nullptr : Job.SettingsPath.c_str();
  Options.TextKeyFilePath = Job.TextKeyPath.empty() ? nullptr : Job.TextKeyPath.c_str();
  Options.ReleaseToolScene = 1;  // nothing reads the scene after the export

  void *Check = BeginAllocationCheck();
  bool Exported = false;
  tool_context *Context = nullptr;
  try {
    Context = CreateToolContext(Scene, Job.InputPath.c_str(), Take.c_str(), ImportWindow);
    if (!Context) {
      TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to create the tool context");
    } else {
      Exported = ExportFile(Context, Job.Owner, Job.OutputPath.c_str(), &Options);
    }
  } catch (std::bad_alloc const &) {
    LogMemoryRanOut();
    Exported = false;
  }
  // The graph closes the import window once the scene is read; a parse
  // that never got that far leaves it to us.
  DestroyProgressWindow(Context ? Context->ProgressWindow : ImportWindow);
  FreeToolContext(Context);
  EndAllocationCheck(Check);
  return Exported;
}

}  // namespace

torvex_int32 GetExportExitCode() { return ExportExitCode.load(); }

void RecordExportFailure() { ExportExitCode.store(ExportExitFailure); }

bool ImportProgressCallback(void *Window, float Percentage, char const *) {
  progress_window *Progress = (progress_window *)Window;
  if (!Progress) return true;
  torvex_int32 const Done = std::isfinite(Percentage) && Percentage > 0 ? (Percentage < 100 ? (torvex_int32)Percentage : 100) : 0;
  // Called on the importing thread while the window's own thread paints
  // the bar from the count.
  __atomic_store_n(&Progress->Done, Done, __ATOMIC_RELAXED);
  return !IsProgressCancelled(Progress);
}

namespace {
// One import, run while the import window keeps answering.
struct fbx_import {
  FbxImporter *Importer;
  FbxScene *Scene;
  char const *Path;
  FbxIOSettings *Settings;
  bool Initialized, Imported;
};

void InitializeImport(void *Data) {
  fbx_import *Import = (fbx_import *)Data;
  Import->Initialized = Import->Importer->Initialize(Import->Path, -1, Import->Settings);
}

void RunImport(void *Data) {
  fbx_import *Import = (fbx_import *)Data;
  Import->Imported = Import->Importer->Import(Import->Scene);
}
}  // namespace

bool ImportFbxFile(FbxManager *Manager, FbxScene *Scene, char const *Path, progress_window *Window,
                   bool Unattended) {
  int SdkMajor = 0, SdkMinor = 0, SdkRevision = 0;
  FbxManager::GetFileFormatVersion(SdkMajor, SdkMinor, SdkRevision);
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  if (!Importer) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to load FBX Document: %s", "out of memory");
    return false;
  }
  fbx_import Import = {Importer, Scene, Path, Manager->GetIOSettings(), false, false};
  // The window answers while the file is read, so a Cancel press shows at
  // once and stops the import at its next piece of work.
  Importer->SetCancelFlag(Window ? &Window->Cancelled : nullptr);
  // A thread that cannot start was logged as an error: the export stops.
  bool Answered = IsProgressCancelled(Window) || RunWhileResponsive(Window, InitializeImport, &Import);
  int FileMajor = 0, FileMinor = 0, FileRevision = 0;
  Importer->GetFileVersion(FileMajor, FileMinor, FileRevision);
  if (!Import.Initialized || !Answered) {
    if (!Import.Initialized && !IsProgressCancelled(Window))
      TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to load FBX Document: %s", Importer->GetStatus().GetErrorString());
    Importer->Destroy();
    return false;
  }
  TorvexLog(InfoLog, ConverterLogOrigin, "FBX file format version for this FBX SDK is %d.%d.%d\n", SdkMajor, SdkMinor,
            SdkRevision);
  if (Importer->IsFBX())
    TorvexLog(InfoLog, ConverterLogOrigin, "FBX file format version for file '%s' is %d.%d.%d\n\n", Path, FileMajor,
              FileMinor, FileRevision);
  if (Window) {
    SetProgressTotal(Window, 100);
    Window->Done = 0;
    UpdateProgress(Window);
  }
  Importer->SetProgressCallback(ImportProgressCallback, Window);
  if (!IsProgressCancelled(Window)) Answered = RunWhileResponsive(Window, RunImport, &Import);
  UpdateProgress(Window);
  bool Imported = Import.Imported && Answered;
  if (IsProgressCancelled(Window)) {
    // Stopped by the user (or finished just as Cancel came): no error.
    Imported = false;
  } else if (!Import.Imported) {
    FbxStatus const &Status = Importer->GetStatus();
    if (Status.GetCode() == FbxStatus::ePasswordError) {
      char Text[1024];
      FormatString(sizeof(Text), Text, "File %s is password protected.", Path);
      ShowConverterMessage(Unattended, Text, "Password Warning", ConverterMessageOk);
    } else {
      // A partly read scene is not exported.
      TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to import FBX Document %s: %s", Path, Status.GetErrorString());
    }
  }
  Importer->Destroy();
  return Imported;
}

bool CloseCancelledImport(progress_window *Window) {
  UpdateProgress(Window);
  if (!IsProgressCancelled(Window)) return false;
  TorvexLog(InfoLog, ConverterLogOrigin, "Export cancelled during the import: nothing was written");
  BeginStage(Window, ProgressAbortedStage);
  NextItem(Window, "");
  DestroyProgressWindow(Window);
  return true;
}

namespace {
// The strings FillAnimStackNameArray makes belong to its caller, also when
// memory runs out while they are filled in or copied.
struct owned_stack_names {
  FbxArray<FbxString *> Names;
  owned_stack_names() = default;
  owned_stack_names(owned_stack_names const &) = delete;
  owned_stack_names &operator=(owned_stack_names const &) = delete;
  ~owned_stack_names() { FbxArrayDelete(Names); }
};
}  // namespace

std::vector<std::string> GetTakeNames(FbxScene *Scene) {
  owned_stack_names Stacks;
  Scene->FillAnimStackNameArray(Stacks.Names);
  std::vector<std::string> Takes;
  for (int i = 0; i < Stacks.Names.GetCount(); ++i) Takes.push_back(Stacks.Names[i] ? Stacks.Names[i]->Buffer() : "");
  return Takes;
}

namespace {
std::string ListTakes(std::vector<std::string> const &Names) {
  if (Names.empty()) return "none";
  std::string List;
  for (std::string const &Name : Names) List += (List.empty() ? "'" : ", '") + Name + "'";
  return List;
}

// What an interactive export does after a take the file lacks, said in
// the warning itself; unattended runs are refused and need no words.
std::string MissingTakeOutlook(export_job const &Job, std::vector<std::string> const &Names) {
  if (Job.Unattended) return "";
  if (Names.size() >= 2) return " Choose the take to export in the next window, or Cancel there to export nothing.";
  if (Names.empty()) return " OK exports the file without animation; Cancel exports nothing.";
  return " OK exports the take '" + Names[0] + "' instead; Cancel exports nothing.";
}
}  // namespace

take_choice ChooseTake(export_job const &Job, FbxScene *Scene, std::string *Take) {
  *Take = Job.TakeName;
  std::vector<std::string> Names = GetTakeNames(Scene);
  if (!Take->empty()) {
    for (std::string const &Name : Names)
      if (Name == *Take) return TakeChosen;
    std::string const Text = "Take '" + *Take + "' not found in '" + Job.InputPath + "'. The file's takes: " +
                             ListTakes(Names) + "." + MissingTakeOutlook(Job, Names);
    // With two or more takes the take dialog that follows can still stop
    // the export; otherwise this box is the user's last word.
    bool const DialogFollows = !Job.Unattended && Names.size() >= 2;
    torvex_uint32 const Buttons = DialogFollows ? ConverterMessageOk : ConverterMessageOkCancel;
    torvex_int32 const Answer =
        ShowConverterMessage(Job.Unattended != 0, Text.c_str(), "Take Not Found", Buttons | ConverterMessageWarning);
    if (Job.Unattended) return TakeRefused;
    if (Answer == ConverterAnswerCancel) return TakeCancelled;
    // Once the user has seen the file's takes, the export goes on as if no
    // take had been named: a take the file lacks would export nothing.
    Take->clear();
  }
  if (Job.Unattended || Names.size() < 2) return TakeChosen;  // the graph takes the first stack
  torvex_int32 Selected = 0;
  if (!RunTakeDialog(Job.Owner, Names, &Selected)) return TakeCancelled;
  if (Selected >= 0 && (size_t)Selected < Names.size()) *Take = Names[(size_t)Selected];
  return TakeChosen;
}

torvex_int32 RunExportJob(export_job const &Job) {
  // Whoever names a settings file must get that file's settings or no file
  // at all: a build script an exit code, the window's user a box.
  if (!Job.SettingsPath.empty() && !SettingsFileIsWhole(Job.SettingsPath)) {
    std::string const Text = "Unable to read settings file '" + Job.SettingsPath + "': it is damaged. To mend it, " +
                             SettingsFileRepairAdvice + ". Nothing was exported.";
    ShowConverterMessage(Job.Unattended != 0, Text.c_str(), "Settings File Damaged", ConverterMessageOk);
    RecordExportFailure();
    return ExportExitFailure;
  }
  // The window's user sees the progress windows close, and the log only if
  // a console is open: the errors behind a failure are kept for a box.
  log_error_note Errors;
  if (!Job.Unattended) OpenLogErrorNote(&Errors);
  FbxManager *Manager = nullptr;
  progress_window *ImportWindow = nullptr;
  bool Succeeded = false;
  // Memory may run out anywhere on the way (the import, the take's choice,
  // the export): the export is refused, everything made for it is freed and
  // the process goes on to its next export.
  try {
    FbxScene *Scene = CreateFbxScene(&Manager);
    if (!Job.Unattended && Job.ShowExportDialog) ImportWindow = CreateProgressWindow(Job.Owner, 1, 0);
    std::string Input = "Input: " + Job.InputPath;
    if (ImportWindow) {
      SetProgressTitle(ImportWindow, Input.c_str());
      UpdateProgress(ImportWindow);
    }
    ReportImportLine(ImportWindow, "Input: %s", Job.InputPath.c_str());
    ReportImportLine(ImportWindow, "Output: %s\n", Job.OutputPath.c_str());

    std::string Take;
    bool const Imported = ImportFbxFile(Manager, Scene, Job.InputPath.c_str(), ImportWindow, Job.Unattended);
    if (CloseCancelledImport(ImportWindow)) {
      ImportWindow = nullptr;  // the user stopped the export in the import window, which is closed
    } else if (Imported) {
      take_choice const Choice = ChooseTake(Job, Scene, &Take);
      if (Choice == TakeChosen && CloseCancelledImport(ImportWindow)) {
        ImportWindow = nullptr;  // Cancel was pressed in the import window while the take was chosen
      } else if (Choice == TakeChosen) {
        progress_window *Window = ImportWindow;
        ImportWindow = nullptr;  // the export closes it
        Succeeded = ExportScene(Job, Scene, Take, Window);
      } else {
        Succeeded = Choice == TakeCancelled;  // the user chose not to export
      }
    }
  } catch (std::bad_alloc const &) {
    LogMemoryRanOut();
    Succeeded = false;
  }
  DestroyProgressWindow(ImportWindow);
  if (Manager) Manager->Destroy();
  if (!Job.Unattended) {
    CloseLogErrorNote(&Errors);
    // A failure without an error is the user's own stop (Cancel), which
    // the progress window has already shown.
    if (!Succeeded && Errors.Length > 0) ShowExportFailure(Job, Errors);
  }
  if (!Succeeded) RecordExportFailure();
  return Succeeded ? ExportExitSuccess : ExportExitFailure;
}
