// Starting an unattended export from the main window: what happens on the
// UI thread before the export thread runs, and how the run's end reaches
// the message loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "export_test_support.h"
#include "fbx_torvex_export.h"
#include "fbx_torvex_resources.h"
#include "loaded_tree.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_progress_window.h"
#include "windows_test_files.h"
#include "windows_test_windows.h"
#include "winxx_fbx_torvex_export.h"

namespace {

// The request keeps the texts' addresses: Input and Output must outlive it.

// A hidden top-level window standing in for the main window.
HWND CreateStandInWindow() {
  return CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

export_request UnattendedRequest(HWND Window, std::string const &Input, std::string const &Output) {
  export_request Request = {};
  Request.MainWindow = Window;
  Request.Unattended = 1;
  Request.ShowExportDialog = 1;
  Request.InputPath = Input.c_str();
  Request.OutputPath = Output.c_str();
  return Request;
}

// The wParam of the WM_QUIT the export thread posted before it ended, or
// -1. Called once the thread has ended, so the message is queued already.
int TakeQuitCode() {
  MSG Message;
  while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE))
    if (Message.message == WM_QUIT) return (int)Message.wParam;
  return -1;
}

TEST(ExportStart, MissingInputIsReportedAndEndsTheUnattendedRun) {
  HWND Window = CreateStandInWindow();
  ASSERT_TRUE(Window);
  std::string Input = TestTempPath("start_missing.fbx");
  std::string Output = TestTempPath("start_missing.tvx");
  log_capture Log;
  export_request Request = UnattendedRequest(Window, Input, Output);
  EXPECT_EQ(StartExport(&Request), nullptr);
  EXPECT_TRUE(Log.Contains("Input file '" + Input + "' not found.\n")) << Log.All();
  EXPECT_FALSE(IsWindow(Window));
  EXPECT_EQ(GetExportExitCode(), ExportExitFailure);
}

TEST(ExportStart, OutputFolderIsMadeAndTheRunEndsWithItsExitCode) {
  HWND Window = CreateStandInWindow();
  ASSERT_TRUE(Window);
  std::string Folder = FreshTestFolder("start_output");
  std::string Output = Folder + "/made/deeper/box.tvx";
  bool Accepted = false;
  log_capture Log;
  std::string Input = AssimpFbxPath("box.fbx");
  export_request Request = UnattendedRequest(Window, Input, Output);
  std::string Settings = WriteExportSettingsFile("start_native.tvs", NativePlatformOptionId, NoCompressionOptionId);
  Request.SettingsPath = Settings.c_str();
  Request.PathsAccepted = [](void *UserData) { *(bool *)UserData = true; };
  Request.UserData = &Accepted;
  HANDLE Thread = StartExport(&Request);
  ASSERT_TRUE(Thread);
  EXPECT_TRUE(Accepted);
  ASSERT_EQ(WaitForSingleObject(Thread, 60000), WAIT_OBJECT_0);
  DWORD ExitCode = 99;
  GetExitCodeThread(Thread, &ExitCode);
  CloseHandle(Thread);
  EXPECT_EQ(ExitCode, (DWORD)ExportExitSuccess);
  EXPECT_EQ(TakeQuitCode(), (int)GetExportExitCode());
  EXPECT_TRUE(std::ifstream(Output, std::ios::binary).good()) << Log.All();
  DestroyWindow(Window);
}

// A bone and two takes, "Walk" (1 s) and "Run" (2 s), each with a layer.
std::string WriteTwoTakeFile(std::string const &Name) {
  auto Stack = [](int Id, char const *Take, int Seconds) {
    return "AnimationStack: " + std::to_string(Id) + ", \"AnimStack::" + Take + "\", \"\" {\n Properties70: {\n" +
           "  P: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n" + "  P: \"LocalStop\", \"KTime\", \"Time\", \"\"," +
           std::to_string(46186158000LL * Seconds) + "\n }\n}\nAnimationLayer: " + std::to_string(Id + 1) +
           ", \"AnimLayer::Base\", \"\" {\n}\n";
  };
  std::string Text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
      "GlobalSettings: {\n Properties70: {\n  P: \"TimeMode\", \"enum\", \"\", \"\",6\n }\n}\n"
      "Objects: {\nModel: 1, \"Model::Hip\", \"LimbNode\" {\n}\n" +
      Stack(900, "Walk", 1) + Stack(910, "Run", 2) +
      "}\nConnections: {\nC: \"OO\", 1, 0\nC: \"OO\", 901, 900\nC: \"OO\", 911, 910\n}\n";
  std::string Path = TestTempPath(Name);
  std::ofstream(Path, std::ios::binary) << Text;
  return Path;
}

// How to answer the message boxes of one caption, and what they were.
struct box_answer {
  char const *Caption;
  int Button;  // IDOK, IDCANCEL, ...
  int Count;
  std::string Text;   // the last one's
  bool OffersCancel;  // the last one's
};

// Answers the boxes an interactive export shows, from a thread of its own:
// each box of a caption in Answers with its button, and in the take dialog
// the entry Pick, then OK. Read what it saw after Stop.
struct box_answerer {
  std::atomic<bool> Done{false};
  std::vector<box_answer> Answers;
  int TakeDialogs = 0;
  int Pick;
  std::thread Thread;

  box_answerer(int Pick, std::vector<box_answer> Answers)
      : Answers(std::move(Answers)), Pick(Pick), Thread([this] { Run(); }) {}
  ~box_answerer() { Stop(); }
  void Stop() {
    Done = true;
    if (Thread.joinable()) Thread.join();
  }
  box_answer const &Seen(char const *Caption) const {
    for (box_answer const &Answer : Answers)
      if (std::strcmp(Answer.Caption, Caption) == 0) return Answer;
    static box_answer const None = {"", 0, 0, "", false};
    return None;
  }
  // An answered box takes a moment to go; it is not a second box.
  void WaitUntilGone(HWND Window) {
    while (!Done && IsWindow(Window)) Sleep(10);
  }
  void Answer(box_answer &Answer, HWND Box) {
    ++Answer.Count;
    Answer.Text = MessageBoxText(Box);
    Answer.OffersCancel = GetDlgItem(Box, IDCANCEL) != nullptr;
    // A box without the button asked for can only be answered with OK.
    SendMessageA(Box, WM_COMMAND, GetDlgItem(Box, Answer.Button) ? (WPARAM)Answer.Button : IDOK, 0);
    WaitUntilGone(Box);
  }
  void Run() {
    while (!Done) {
      for (box_answer &Box : Answers)
        if (HWND Found = FindMessageBox(GetCurrentProcessId(), Box.Caption)) Answer(Box, Found);
      if (HWND Dialog = FindOwnTopWindow("#32770", "FBX Take To Process")) {
        ++TakeDialogs;
        // The dialog may be found before it has filled its list and chosen
        // its first entry; it is shown once it has.
        while (!Done && !(IsWindowVisible(Dialog) &&
                          SendDlgItemMessageA(Dialog, TakeComboBoxControl, CB_GETCOUNT, 0, 0) > Pick &&
                          SendDlgItemMessageA(Dialog, TakeComboBoxControl, CB_SETCURSEL, (WPARAM)Pick, 0) == Pick))
          Sleep(10);
        SendMessageA(Dialog, WM_COMMAND, IDOK, 0);
        WaitUntilGone(Dialog);
      }
      Sleep(20);
    }
  }
};

template <class T>
T *Entry(T *const *Array, torvex_int32 Index) {
  T *Out;
  std::memcpy(&Out, (char const *)Array + Index * sizeof(T *), sizeof(T *));
  return Out;
}

// An interactive export asked for a take the file lacks used to export that
// missing take (an empty animation) after the warning. Now the box is shown
// and the take is chosen as when none is named: in the take dialog.
TEST(ExportStart, InteractiveMissingTakeWarnsAndExportsATakeOfTheFile) {
  export_job Job;
  Job.InputPath = WriteTwoTakeFile("two_takes.fbx");
  Job.OutputPath = TestTempPath("two_takes.tvx");
  std::remove(Job.OutputPath.c_str());
  Job.SettingsPath = WriteExportSettingsFile("two_takes.tvs", NativePlatformOptionId, NoCompressionOptionId);
  Job.TakeName = "Bogus";
  Job.Unattended = 0;
  Job.ShowExportDialog = 0;
  log_capture Log;
  box_answerer Answerer(1, {{"Take Not Found", IDOK, 0, "", false}});
  torvex_int32 const ExitCode = RunExportJob(Job);
  Answerer.Stop();
  EXPECT_EQ(ExportExitSuccess, ExitCode) << Log.All();
  box_answer const &Box = Answerer.Seen("Take Not Found");
  EXPECT_EQ(1, Box.Count);
  EXPECT_NE(std::string::npos, Box.Text.find("Choose the take to export in the next window")) << Box.Text;
  EXPECT_EQ(1, Answerer.TakeDialogs);
  loaded_tree Tree;
  std::string Error;
  std::ifstream File(Job.OutputPath, std::ios::binary);
  std::vector<torvex_uint8> const Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree, &Error)) << Error << Log.All();
  torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
  ASSERT_EQ(1, Root->AnimationCount);
  torvex_animation const *Animation = Entry(Root->Animations, 0);
  EXPECT_EQ(2.0f, Animation->Duration) << "not the take picked, \"Run\"";
  FreeLoadedTree(&Tree);
}

// A bone turning about Z over the take "Walk" (2 s, a key every frame), so
// the animation phase has curves to fit.
std::string WriteAnimatedBoneFile(std::string const &Name) {
  auto Curve = [](int Id, int Keys) {
    std::string Times, Values;
    for (int Frame = 0; Frame < Keys; ++Frame) {
      Times += (Frame ? "," : "") + std::to_string(46186158000LL * Frame / 30);
      Values += (Frame ? "," : "") + std::to_string(Keys > 1 ? (Frame * 37) % 90 : 0);
    }
    std::string const Count = std::to_string(Keys);
    return "AnimationCurve: " + std::to_string(Id) + ", \"AnimCurve::\", \"\" {\n Default: 0\n KeyVer: 4009\n" +
           " KeyTime: *" + Count + " {\n  a: " + Times + "\n }\n KeyValueFloat: *" + Count + " {\n  a: " + Values +
           "\n }\n KeyAttrFlags: *1 {\n  a: 8452\n }\n KeyAttrDataFloat: *4 {\n  a: 0,0,0,0\n }\n" +
           " KeyAttrRefCount: *1 {\n  a: " + Count + "\n }\n}\n";
  };
  // X and Y hold one key; Z turns at every frame.
  std::string const Curves = Curve(3000, 1) + Curve(3001, 1) + Curve(3002, 61);
  std::string const Links = "C: \"OP\", 3000, 2000, \"d|X\"\nC: \"OP\", 3001, 2000, \"d|Y\"\n"
                            "C: \"OP\", 3002, 2000, \"d|Z\"\n";
  std::string Text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
      "GlobalSettings: {\n Properties70: {\n  P: \"TimeMode\", \"enum\", \"\", \"\",6\n }\n}\n"
      "Objects: {\nModel: 1, \"Model::Hip\", \"LimbNode\" {\n}\n"
      "AnimationStack: 900, \"AnimStack::Walk\", \"\" {\n Properties70: {\n"
      "  P: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n"
      "  P: \"LocalStop\", \"KTime\", \"Time\", \"\",92372316000\n }\n}\n"
      "AnimationLayer: 901, \"AnimLayer::Base\", \"\" {\n}\n"
      "AnimationCurveNode: 2000, \"AnimCurveNode::R\", \"\" {\n Properties70: {\n"
      "  P: \"d|X\", \"Number\", \"\", \"A\", 0\n  P: \"d|Y\", \"Number\", \"\", \"A\", 0\n"
      "  P: \"d|Z\", \"Number\", \"\", \"A\", 0\n }\n}\n" +
      Curves + "}\nConnections: {\nC: \"OO\", 1, 0\nC: \"OO\", 901, 900\nC: \"OO\", 2000, 901\n" +
      "C: \"OP\", 2000, 1, \"Lcl Rotation\"\n" + Links + "}\n";
  std::string Path = TestTempPath(Name);
  std::ofstream(Path, std::ios::binary) << Text;
  return Path;
}

// An interactive export asked for a take a one-take file lacks used to warn
// in a box with OK only and then export the file's take anyway, without
// saying so. Now the box says what OK does and offers Cancel, which stops
// the export (the user's choice: no failure, nothing written).
TEST(ExportStart, InteractiveMissingTakeOfAOneTakeFileAsksBeforeExportingItsTake) {
  struct answer_case {
    char const *Name;
    int Button;
    bool Written;
  } const Cases[] = {
      {"Cancel stops the export", IDCANCEL, false},
      {"OK exports the file's take", IDOK, true},
  };
  std::string const Input = WriteAnimatedBoneFile("one_take.fbx");
  std::string const Settings = WriteExportSettingsFile("one_take.tvs", NativePlatformOptionId, NoCompressionOptionId);
  for (answer_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    export_job Job;
    Job.InputPath = Input;
    Job.OutputPath = TestTempPath("one_take.tvx");
    std::remove(Job.OutputPath.c_str());
    Job.SettingsPath = Settings;
    Job.TakeName = "Bogus";
    Job.Unattended = 0;
    Job.ShowExportDialog = 0;
    log_capture Log;
    box_answerer Answerer(0, {{"Take Not Found", Case.Button, 0, "", false}});
    torvex_int32 const ExitCode = RunExportJob(Job);
    Answerer.Stop();
    EXPECT_EQ(ExportExitSuccess, ExitCode) << Log.All();
    box_answer const &Box = Answerer.Seen("Take Not Found");
    EXPECT_EQ(1, Box.Count);
    EXPECT_TRUE(Box.OffersCancel);
    EXPECT_NE(std::string::npos, Box.Text.find("The file's takes: 'Walk'. OK exports the take 'Walk' instead; "
                                               "Cancel exports nothing."))
        << Box.Text;
    EXPECT_EQ(0, Answerer.TakeDialogs);
    std::ifstream File(Job.OutputPath, std::ios::binary);
    EXPECT_EQ(Case.Written, File.good()) << Log.All();
    if (!Case.Written || !File) continue;
    std::vector<torvex_uint8> const Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    loaded_tree Tree;
    std::string Error;
    ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree, &Error)) << Error;
    torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
    ASSERT_EQ(1, Root->AnimationCount);
    EXPECT_EQ(2.0f, Entry(Root->Animations, 0)->Duration) << "not the file's take, \"Walk\"";
    FreeLoadedTree(&Tree);
  }
}

// A request refused at the start: unattended it logs Says as one error line
// and the run ends with exit code 2; interactive it shows Says in one box
// and the window stays for another try. Either way nothing was imported.
void ExpectRefusedAtStart(bool Unattended, log_capture const &Log, box_answer const &Box, HWND Window,
                          std::string const &Says) {
  if (Unattended) {
    EXPECT_TRUE(Log.Contains(Says + "\n")) << Log.All();
    EXPECT_EQ(0, Box.Count);
    EXPECT_FALSE(IsWindow(Window));
    EXPECT_EQ(ExportExitFailure, GetExportExitCode());
  } else {
    EXPECT_EQ(1, Box.Count);
    EXPECT_EQ(Says, Box.Text);
    EXPECT_TRUE(IsWindow(Window));
  }
  EXPECT_FALSE(Log.Contains("Input: ")) << Log.All();
}

// Starts an export of box.fbx to Output, unattended or not, answering the
// boxes of Answers (the first is the refusal's), and checks that it was
// refused at its start saying Says. Returns what each box answer saw.
std::vector<box_answer> ExpectStartRefused(std::string const &Output, bool Unattended, bool Overwrite,
                                           std::vector<box_answer> const &Answers, std::string const &Says) {
  SCOPED_TRACE(Unattended ? "unattended" : "interactive");
  HWND Window = CreateStandInWindow();
  EXPECT_TRUE(Window);
  log_capture Log;
  box_answerer Answerer(0, Answers);
  std::string const Input = AssimpFbxPath("box.fbx");
  export_request Request = UnattendedRequest(Window, Input, Output);
  Request.Unattended = Unattended ? 1 : 0;
  Request.ShowExportDialog = 0;
  Request.Overwrite = Overwrite ? 1 : 0;
  HANDLE Thread = StartExport(&Request);
  if (Thread) {
    WaitForSingleObject(Thread, 60000);
    CloseHandle(Thread);
  }
  Answerer.Stop();
  // A started export would go on to fail at its write.
  EXPECT_EQ(nullptr, Thread) << "the export started";
  ExpectRefusedAtStart(Unattended, Log, Answerer.Seen(Answers[0].Caption), Window, Says);
  TakeQuitCode();
  if (IsWindow(Window)) DestroyWindow(Window);
  return Answerer.Answers;
}

// An output folder that could not be made used to be reported and then cost
// a whole import and export, which failed at the write with more errors;
// one that takes no new file (read-only) was found only at the write, with
// the system's error split over two lines and no word of what to do. Now
// either request is refused before anything is read, in one line that
// says what to do: unattended one error line and the run ends with exit
// code 2; interactive one box, and the window stays for another try. The
// kernel's own folder /sys, which takes no new file even from root, stands
// for a read-only folder.
TEST(ExportStart, OutputFolderThatCannotTakeTheFileIsRefusedBeforeTheImport) {
  std::string const Blocker = FreshTestFolder("start_blocked") + "/blocker";
  std::ofstream(Blocker, std::ios::binary) << "a file where the output's folder would go";
  std::string const ReadOnly = "Z:\\sys\\";
  DWORD const Attributes = GetFileAttributesA(ReadOnly.c_str());
  struct folder_case {
    char const *Name;
    bool Present;  // the folder stands where the test can find it
    std::string Output;
    char const *Caption;
    std::string Says;
  } const Cases[] = {
      {"a folder that cannot be made", true, Blocker + "/deeper/box.tvx", "Cannot Create Output Path",
       "Cannot create output path '" + Blocker + "/deeper/'; nothing was exported."},
      {"a read-only folder", Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY),
       ReadOnly + "box.tvx", "Output Folder Not Writable",
       "Cannot write into output folder '" + ReadOnly +
           "' (Access denied); nothing was exported. Make the folder writable or choose another output folder."},
  };
  for (folder_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (!Case.Present) continue;  // not a Linux host
    for (bool Unattended : {true, false})
      ExpectStartRefused(Case.Output, Unattended, true, {{Case.Caption, IDOK, 0, "", false}}, Case.Says);
  }
}

// A read-only output used to be replaced at the end of the export where the
// file system let the writer (Wine run as root), losing its read-only mark;
// Windows would refuse only the final move, after the whole export. Now the
// request is refused before anything is read, the file kept with its bytes
// and its mark: unattended one error line and exit code 2; interactive one
// box, and the window stays.
TEST(ExportStart, ReadOnlyOutputIsRefusedBeforeTheImportAndKept) {
  std::string const Output = FreshTestFolder("start_read_only") + "/kept.tvx";
  std::string const Old = "an older output";
  std::string const Says = "Output file '" + Output + "' is read-only; nothing was exported.";
  for (bool Unattended : {true, false}) {
    SetFileAttributesA(Output.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(Output, std::ios::binary) << Old;
    ASSERT_TRUE(SetFileAttributesA(Output.c_str(), FILE_ATTRIBUTE_READONLY));
    std::vector<box_answer> const Seen = ExpectStartRefused(
        Output, Unattended, false,
        {{"Output Is Read-Only", IDOK, 0, "", false}, {"Overwrite warning", IDYES, 0, "", false}}, Says);
    EXPECT_EQ(0, Seen[1].Count) << "asked to overwrite a file it cannot";
    std::ifstream File(Output, std::ios::binary);
    EXPECT_TRUE(Old == std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()))
        << "the output was replaced";
    DWORD const Attributes = GetFileAttributesA(Output.c_str());
    EXPECT_TRUE(Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY))
        << "the output lost its read-only mark";
  }
  SetFileAttributesA(Output.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An export in the window that failed used to end with the progress
// windows gone and the reason in the log alone: an unreadable FBX file
// left only the status line's "Last export ended without writing ...", a
// damaged settings file went on (damage inside a block) or ended the same
// way. Now one box says that it failed and why, with the import window
// shown or not, and the older output stays as it was; a damaged settings
// file is refused before the import.
TEST(ExportStart, FailedWindowExportSaysWhyInABox) {
  std::string const Unreadable = TestTempPath("window_unreadable.fbx");
  std::ofstream(Unreadable, std::ios::binary) << "not an FBX file";
  std::string const Damaged = WriteExportSettingsFile("window_damaged.tvs", NativePlatformOptionId,
                                                      NoCompressionOptionId);
  std::ofstream(Damaged, std::ios::binary | std::ios::app) << "junk";
  std::string const Output = TestTempPath("window_failed.tvx");
  struct failure_case {
    char const *Name;
    std::string Input, Settings;
    torvex_uint8 ShowDialog;
    char const *Caption;
    std::string Says;  // the box's text starts so
    bool BeforeImport;  // refused before the FBX file is read
  } const Cases[] = {
      {"an unreadable FBX file", Unreadable, "", 0, "Export Failed",
       "The export of '" + Unreadable + "' failed; nothing was written to '" + Output +
           "'.\n\nUnable to import FBX Document " + Unreadable + ": ",
       false},
      {"an unreadable FBX file, the import window shown", Unreadable, "", 1, "Export Failed",
       "The export of '" + Unreadable + "' failed; nothing was written to '" + Output +
           "'.\n\nUnable to import FBX Document " + Unreadable + ": ",
       false},
      {"a damaged settings file", AssimpFbxPath("box.fbx"), Damaged, 0, "Settings File Damaged",
       "Unable to read settings file '" + Damaged + "': it is damaged. To mend it, save", true},
  };
  for (failure_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    export_job Job;
    Job.InputPath = Case.Input;
    Job.OutputPath = Output;
    Job.SettingsPath = Case.Settings;
    Job.Unattended = 0;
    Job.ShowExportDialog = Case.ShowDialog;
    std::string const Old = "an older output";
    std::ofstream(Job.OutputPath, std::ios::binary) << Old;
    log_capture Log;
    box_answerer Answerer(0, {{Case.Caption, IDOK, 0, "", false}});
    torvex_int32 const ExitCode = RunExportJob(Job);
    Answerer.Stop();
    EXPECT_EQ(ExportExitFailure, ExitCode);
    box_answer const &Box = Answerer.Seen(Case.Caption);
    EXPECT_EQ(1, Box.Count);
    EXPECT_EQ(0u, Box.Text.find(Case.Says)) << Box.Text;
    if (Case.BeforeImport) {
      EXPECT_FALSE(Log.Contains("FBX file format version")) << Log.All();
    }
    std::ifstream File(Job.OutputPath, std::ios::binary);
    EXPECT_EQ(Old, std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()));
  }
}

// Presses Cancel once, from the work's own thread, when the export reaches
// Stage (with the file past stopping or not), and notes whether the window
// showed the press while the work was still under way.
struct cancel_plan {
  char const *Stage;
  bool Finishing;
  bool Pressed = false;
  bool ShownAtOnce = false;
};
cancel_plan *Plan = nullptr;

void PressCancelAtPlannedStage(progress_window *Window) {
  if (!Plan || Plan->Pressed || std::strcmp(Window->Stage, Plan->Stage) != 0 ||
      (Window->Finishing != 0) != Plan->Finishing)
    return;
  Plan->Pressed = true;
  HWND Cancel = (HWND)Window->Cancel;
  PostMessageA((HWND)Window->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Cancel);
  // The work waits here, so only the window's own thread can show the
  // press: wait for it to, however long a loaded machine takes.
  while (IsWindowEnabled(Cancel)) Sleep(10);
  Plan->ShownAtOnce = true;
}

// Cancel used to look alike whether it was honoured or not: pressed while
// the file was packaged it did nothing and the whole file was written;
// pressed during the curve fit it went unseen for as long as the fit ran.
// Now the window shows the press at once; where the export can still stop
// it writes nothing (an older output stays as it was), and where it can no
// longer stop the file is finished and the log says so.
TEST(ExportStart, CancelIsShownAtOnceAndHonouredWhereTheExportCanStop) {
  struct cancel_case {
    char const *Name;
    char const *Stage;
    bool Finishing;
    bool Written;
    char const *Says;
  } const Cases[] = {
      {"during the animation phase", "Animations", false, false, ProgressCancelStoppingText},
      {"while the file is packaged", "Packaging file", false, false, "was not written"},
      {"while the file is being written", "Packaging file", true, true, "was written in spite of the cancel"},
  };
  std::string const Input = WriteAnimatedBoneFile("cancel_bone.fbx");
  std::string const Settings = WriteExportSettingsFile("cancel.tvs", NativePlatformOptionId, NoCompressionOptionId);
  for (cancel_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    export_job Job;
    Job.InputPath = Input;
    Job.OutputPath = TestTempPath("cancel_bone.tvx");
    Job.SettingsPath = Settings;
    Job.TakeName = "Walk";
    Job.Unattended = 0;
    Job.ShowExportDialog = 0;
    std::string const Old = "an older output";
    std::ofstream(Job.OutputPath, std::ios::binary) << Old;
    cancel_plan Planned = {Case.Stage, Case.Finishing};
    Plan = &Planned;
    ResponsiveWorkHook = PressCancelAtPlannedStage;
    stdout_capture Console("cancel_console.txt");
    RunExportJob(Job);
    std::string const Printed = Console.End();
    ResponsiveWorkHook = nullptr;
    Plan = nullptr;
    EXPECT_TRUE(Planned.Pressed) << Printed;
    EXPECT_TRUE(Planned.ShownAtOnce) << "the Cancel button stayed enabled while the work ran";
    EXPECT_NE(std::string::npos, Printed.find(Case.Says)) << Printed;
    EXPECT_NE(std::string::npos, Printed.find(Case.Written ? "Export Complete" : "Export Aborted")) << Printed;
    std::ifstream File(Job.OutputPath, std::ios::binary);
    std::string const Now((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    if (Case.Written)
      EXPECT_NE(Old, Now);
    else
      EXPECT_EQ(Old, Now) << "a cancelled export changed the output";
  }
}

}  // namespace
