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
#include "torvex_scene_parser.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"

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

// Whether the settings file at Path can be read and its tree followed to
// its end. The data goes to a bare node, so nothing is applied; damage is
// logged by the settings reader.
bool SettingsFileIsWhole(std::string const &Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  std::vector<char> Data;
  char Piece[4096];
  while (Data.size() <= MaximumSettingsDataSize && File.read(Piece, sizeof(Piece)).gcount() > 0)
    Data.insert(Data.end(), Piece, Piece + File.gcount());
  if (Data.size() > MaximumSettingsDataSize) return false;
  settings_node Root = {};
  return DeserializeSettingsTree(&Root, Data.size(), Data.data());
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
  if (Progress) {
    Progress->Done = std::isfinite(Percentage) && Percentage > 0 ? (Percentage < 100 ? (torvex_int32)Percentage : 100) : 0;
    UpdateProgress(Progress);
  }
  return true;
}

bool ImportFbxFile(FbxManager *Manager, FbxScene *Scene, char const *Path, progress_window *Window,
                   bool Unattended) {
  int SdkMajor = 0, SdkMinor = 0, SdkRevision = 0;
  FbxManager::GetFileFormatVersion(SdkMajor, SdkMinor, SdkRevision);
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  if (!Importer) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to load FBX Document: %s", "out of memory");
    return false;
  }
  bool Imported = Importer->Initialize(Path, -1, Manager->GetIOSettings());
  int FileMajor = 0, FileMinor = 0, FileRevision = 0;
  Importer->GetFileVersion(FileMajor, FileMinor, FileRevision);
  if (!Imported) {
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
  Imported = Importer->Import(Scene);
  if (!Imported) {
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

std::vector<std::string> GetTakeNames(FbxScene *Scene) {
  FbxArray<FbxString *> Names;
  Scene->FillAnimStackNameArray(Names);
  std::vector<std::string> Takes;
  for (int i = 0; i < Names.GetCount(); ++i) Takes.push_back(Names[i] ? Names[i]->Buffer() : "");
  FbxArrayDelete(Names);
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
  // A build script that names a settings file must get that file's settings
  // or no file at all.
  if (Job.Unattended && !Job.SettingsPath.empty() && !SettingsFileIsWhole(Job.SettingsPath)) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to read settings file '%s': it is damaged. To mend it, %s.\n",
              Job.SettingsPath.c_str(), SettingsFileRepairAdvice);
    RecordExportFailure();
    return ExportExitFailure;
  }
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
    if (ImportFbxFile(Manager, Scene, Job.InputPath.c_str(), ImportWindow, Job.Unattended)) {
      take_choice const Choice = ChooseTake(Job, Scene, &Take);
      if (Choice == TakeChosen) {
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
  if (!Succeeded) RecordExportFailure();
  return Succeeded ? ExportExitSuccess : ExportExitFailure;
}
