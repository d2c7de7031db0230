// Cancel pressed in the export's progress window while a phase is under
// way: the export stops soon after, writes nothing and keeps an older
// output as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "export_test_support.h"
#include "fbx_torvex_export.h"
#include "test_support.h"
#include "torvex_progress_window.h"
#include "windows_test_files.h"
#include "windows_test_windows.h"
#include "winxx_torvex_settings_window_internal.h"

namespace {

char const ExportWindowCaption[] = "Quillmoor Exporter (v2.12.0.0) is exporting a kmf File";

// The progress window with Caption (by default the export's own; the
// import's reads "Input: " and the input path) in this process (test
// programs share the display), or null while there is none.
progress_window *FindExportWindow(char const *Caption = ExportWindowCaption) {
  HWND Found = nullptr;
  while ((Found = FindWindowExA(nullptr, Found, "TorvexProgressWindowClass", Caption))) {
    DWORD Process = 0;
    GetWindowThreadProcessId(Found, &Process);
    if (Process == GetCurrentProcessId())
      return reinterpret_cast<progress_window *>(GetWindowLongPtrA(Found, GWLP_USERDATA));
  }
  return nullptr;
}

bool Shows(char const *Line, char const *Text) { return Line && Text && std::strcmp(Line, Text) == 0; }

// Watches the export's window from a thread of its own, as a user watches
// the screen: once the stage (and the item, when given) reads as planned it
// waits DelayMs, presses Cancel, and notes the time until the window has
// taken the press (its thread answered) and until the stage reads "Export
// Aborted". The window's lines are read without the window's
// thread, which is good enough for a measurement.
struct cancel_watch {
  char const *Stage;
  char const *Item;  // null: any
  int DelayMs;
  std::string Caption = ExportWindowCaption;  // the window to watch
  bool Gone = false;  // the watched window closed before it showed "Export Aborted"
  std::atomic<bool> Stop{false};
  bool Pressed = false;
  bool Aborted = false;
  double AnsweredSeconds = -1;
  double Seconds = -1;

  void Run() {
    using clock = std::chrono::steady_clock;
    progress_window *Window = nullptr;
    while (!Stop && !Pressed) {
      Window = FindExportWindow(Caption.c_str());
      if (Window && Shows(Window->Stage, Stage) && (!Item || Shows(Window->Item, Item))) {
        Sleep((DWORD)DelayMs);
        // The window may have closed meanwhile (its record with it), or be
        // closing (hidden: no user can press it then).
        Window = FindExportWindow(Caption.c_str());
        if (!Window || !IsWindowVisible((HWND)Window->Window)) return;
        Pressed = true;
      } else {
        Sleep(1);
      }
    }
    if (!Pressed) return;
    clock::time_point const Press = clock::now();
    PostMessageA((HWND)Window->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Window->Cancel);
    while (!Stop) {
      Window = FindExportWindow(Caption.c_str());
      if (Window && AnsweredSeconds < 0 && IsProgressCancelled(Window))
        AnsweredSeconds = std::chrono::duration<double>(clock::now() - Press).count();
      if (Window && Shows(Window->Stage, "Export Aborted")) {
        Aborted = true;
        break;
      }
      if (!Window) {
        Gone = true;
        break;
      }
      Sleep(1);
    }
    Seconds = std::chrono::duration<double>(clock::now() - Press).count();
  }
};

enum : int { RigBoneCount = 12 };

// A chain of RigBoneCount bones, each turning about Z over the take "Walk"
// (a key every frame for 2 s; the take lasts Seconds), so that sampling and
// fitting have work in many pieces.
std::string WriteTurningChainFile(std::string const &Name, int Seconds = 2) {
  auto Curve = [](int Id, int Keys, int Seed) {
    std::string Times, Values;
    for (int Frame = 0; Frame < Keys; ++Frame) {
      Times += (Frame ? "," : "") + std::to_string(46186158000LL * Frame / 30);
      Values += (Frame ? "," : "") + std::to_string(Keys > 1 ? (Frame * (37 + Seed)) % 90 : 0);
    }
    std::string const Count = std::to_string(Keys);
    return "AnimationCurve: " + std::to_string(Id) + ", \"AnimCurve::\", \"\" {\n Default: 0\n KeyVer: 4009\n" +
           " KeyTime: *" + Count + " {\n  a: " + Times + "\n }\n KeyValueFloat: *" + Count + " {\n  a: " + Values +
           "\n }\n KeyAttrFlags: *1 {\n  a: 8452\n }\n KeyAttrDataFloat: *4 {\n  a: 0,0,0,0\n }\n" +
           " KeyAttrRefCount: *1 {\n  a: " + Count + "\n }\n}\n";
  };
  std::string Objects, Links;
  for (int b = 0; b < RigBoneCount; ++b) {
    std::string const Model = std::to_string(1 + b), Node = std::to_string(2000 + b);
    Objects += "Model: " + Model + ", \"Model::Bone" + std::to_string(b) + "\", \"LimbNode\" {\n}\n";
    Objects += "AnimationCurveNode: " + Node + ", \"AnimCurveNode::R\", \"\" {\n Properties70: {\n"
               "  P: \"d|X\", \"Number\", \"\", \"A\", 0\n  P: \"d|Y\", \"Number\", \"\", \"A\", 0\n"
               "  P: \"d|Z\", \"Number\", \"\", \"A\", 0\n }\n}\n";
    Links += "C: \"OO\", " + Model + ", " + (b ? std::to_string(b) : std::string("0")) + "\n";
    Links += "C: \"OO\", " + Node + ", 901\nC: \"OP\", " + Node + ", " + Model + ", \"Lcl Rotation\"\n";
    char const *Axes[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
      int const Id = 3000 + 3 * b + a;
      Objects += Curve(Id, a == 2 ? 61 : 1, b);
      Links += "C: \"OP\", " + std::to_string(Id) + ", " + Node + ", \"d|" + Axes[a] + "\"\n";
    }
  }
  std::string const Text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
      "GlobalSettings: {\n Properties70: {\n  P: \"TimeMode\", \"enum\", \"\", \"\",6\n }\n}\n"
      "Objects: {\n" + Objects +
      "AnimationStack: 900, \"AnimStack::Walk\", \"\" {\n Properties70: {\n"
      "  P: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n"
      "  P: \"LocalStop\", \"KTime\", \"Time\", \"\"," + std::to_string(46186158000LL * Seconds) + "\n }\n}\n"
      "AnimationLayer: 901, \"AnimLayer::Base\", \"\" {\n}\n}\n"
      "Connections: {\nC: \"OO\", 901, 900\n" + Links + "}\n";
  std::string const Path = TestTempPath(Name);
  std::ofstream(Path, std::ios::binary) << Text;
  return Path;
}

// Presses Cancel once, from the work's own thread just before the work
// starts, when the window shows the planned stage and item, and waits
// until the window has taken the press.
struct cancel_plan {
  char const *Stage;
  char const *Item;  // null: any
  bool Pressed = false;
  std::chrono::steady_clock::time_point PressedAt;
};
cancel_plan *Plan = nullptr;

void PressCancelAtPlannedStep(progress_window *Window) {
  if (!Plan || Plan->Pressed || !Shows(Window->Stage, Plan->Stage) || (Plan->Item && !Shows(Window->Item, Plan->Item)))
    return;
  Plan->Pressed = true;
  Plan->PressedAt = std::chrono::steady_clock::now();
  HWND Cancel = (HWND)Window->Cancel;
  PostMessageA((HWND)Window->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Cancel);
  // The wait ends when the window's thread has handled the press; no fixed
  // budget, as a loaded machine may take its time.
  while (!IsProgressCancelled(Window)) Sleep(5);
}

// The console text after the first line that reads Line, or "" without one.
std::string After(std::string const &Printed, std::string const &Line) {
  size_t const At = Printed.find(Line);
  return At == std::string::npos ? std::string() : Printed.substr(At + Line.size());
}

// Runs Job with Hook called before each piece of work that runs while a
// window answers (ResponsiveWorkHook), the console captured into
// *Printed; returns the exit code.
torvex_int32 RunExportWithHook(export_job const &Job, void (*Hook)(progress_window *), char const *ConsoleName,
                               std::string *Printed) {
  ResponsiveWorkHook = Hook;
  stdout_capture Console(ConsoleName);
  torvex_int32 const Exit = RunExportJob(Job);
  *Printed = Console.End();
  ResponsiveWorkHook = nullptr;
  return Exit;
}

// The stage headings printed after Rest's start, as " A B" (none: "").
std::string HeadingsIn(std::string const &Rest) {
  std::string Found;
  for (char const *Heading : {"Textures", "Materials", "Skeletons", "Meshes", "Models", "Animations", "I/O",
                              "Packaging file"})
    if (Rest.find(std::string("\n") + Heading + "\r\n") != std::string::npos) Found += std::string(" ") + Heading;
  return Found;
}

}  // namespace

// Cancel used to be looked at once per take: pressed while the bones were
// sampled or fitted, every bone was still sampled, fitted and reported and
// the bar climbed to 100% before the export stopped. Now sampling stops at
// its next sample time, the fitting pool at its next job, and nothing more
// of the phase is done; the export ends "Export Aborted", writes nothing
// and keeps the older output. The press-to-end time is recorded, not
// asserted (figures for a quiet machine come from the measurement below).
TEST(ExportCancel, CancelDuringSamplingFittingOrPackagingStopsAndKeepsTheOldOutput) {
  struct cancel_case {
    char const *Name;
    char const *Stage;
    char const *Item;
    char const *NeverAfter;  // a line the export must not reach once cancelled
    char const *Says;        // a line the export must print after the press; null: none
  } const Cases[] = {
      {"sampling", "Animations", "Sampling bones", "    Compressing bones", nullptr},
      {"fitting", "Animations", "Compressing bones", "    Bone", nullptr},
      {"writing the data tree", "I/O", "Writing file", "Packaging file",
       "Export cancelled while the data tree was written: nothing was written"},
      {"packaging", "Packaging file", nullptr, "Export Complete", nullptr},
  };
  std::string const Input = WriteTurningChainFile("cancel_chain.fbx");
  std::string const Settings = WriteExportSettingsFile("cancel_chain.tvs", NativePlatformOptionId, NoCompressionOptionId);
  for (cancel_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    export_job Job;
    Job.InputPath = Input;
    Job.OutputPath = TestTempPath("cancel_chain.tvx");
    Job.SettingsPath = Settings;
    Job.TakeName = "Walk";
    std::string const Old = "an older output";
    std::ofstream(Job.OutputPath, std::ios::binary) << Old;
    cancel_plan Planned = {Case.Stage, Case.Item, false, {}};
    Plan = &Planned;
    std::string Printed;
    torvex_int32 const Exit = RunExportWithHook(Job, PressCancelAtPlannedStep, "cancel_chain_console.txt", &Printed);
    double const Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Planned.PressedAt).count();
    Plan = nullptr;
    ASSERT_TRUE(Planned.Pressed) << "the export never reached the step: " << Printed;
    RecordProperty(std::string("seconds_from_press_to_end_") + Case.Name, std::to_string(Seconds));
    EXPECT_EQ(ExportExitFailure, Exit);
    std::string const Rest = After(Printed, ProgressCancelStoppingText);
    EXPECT_NE(std::string::npos, Rest.find(ProgressAbortedStage)) << Printed;
    EXPECT_EQ(std::string::npos, Rest.find(Case.NeverAfter)) << "the export went on after the press: " << Printed;
    if (Case.Says) {
      EXPECT_NE(std::string::npos, Rest.find(Case.Says)) << Printed;
    }
    EXPECT_EQ(Old, ReadWholeFile(Job.OutputPath)) << "a cancelled export changed the output";
  }
}

// Whether the import window (caption "Input: ...") is the one at hand.
bool IsImportWindow(progress_window const *Window) {
  return Window->Title && std::strncmp(Window->Title, "Input: ", 7) == 0;
}

// Presses Cancel in the import window just before its PressAtWork-th piece
// of work (1: reading the file, 2: importing the scene) and waits until
// the window has taken the press.
int PressAtWork = 0;
int ImportWorksSeen = 0;
void PressCancelInTheImportWindow(progress_window *Window) {
  if (!IsImportWindow(Window) || ++ImportWorksSeen != PressAtWork) return;
  PostMessageA((HWND)Window->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Window->Cancel);
  while (!IsProgressCancelled(Window)) Sleep(5);
}

// A settings window that opens is noted and accepted, as the user who
// reported the fault did: its Export then wrote over the older output.
int SettingsWindowsShown = 0;
void AcceptTheSettingsWindow(root_settings_window *Record) {
  ++SettingsWindowsShown;
  PostMessageA(Record->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Record->Accept);
}

// With "Show export dialog" on, Cancel in the import window said the
// export stops and writes nothing, yet the import went on, the settings
// window opened and its Export replaced the older output. A press there
// now stops the import where it is and ends the export: no settings
// window, "Export Aborted", the older output kept.
TEST(ExportCancel, CancelInTheImportWindowEndsTheExportAndKeepsTheOldOutput) {
  struct import_case {
    char const *Name;
    int PressAtWork;
  } const Cases[] = {{"while the file is read", 1}, {"while the scene is imported", 2}};
  std::string const Input = WriteTurningChainFile("cancel_import.fbx");
  for (import_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    export_job Job;
    Job.InputPath = Input;
    Job.OutputPath = TestTempPath("cancel_import.tvx");
    Job.TakeName = "Walk";
    Job.ShowExportDialog = 1;
    std::string const Old = "an older output";
    std::ofstream(Job.OutputPath, std::ios::binary) << Old;
    PressAtWork = Case.PressAtWork;
    ImportWorksSeen = 0;
    SettingsWindowsShown = 0;
    SettingsWindowShownHook = AcceptTheSettingsWindow;
    std::string Printed;
    torvex_int32 const Exit = RunExportWithHook(Job, PressCancelInTheImportWindow, "cancel_import_console.txt", &Printed);
    SettingsWindowShownHook = nullptr;
    ASSERT_GE(ImportWorksSeen, Case.PressAtWork) << "the import never ran with its window answering: " << Printed;
    EXPECT_EQ(ExportExitFailure, Exit);
    EXPECT_EQ(0, SettingsWindowsShown) << "the settings window opened after the press";
    std::string const Rest = After(Printed, ProgressCancelStoppingText);
    EXPECT_NE(std::string::npos, Rest.find("Export cancelled during the import: nothing was written")) << Printed;
    EXPECT_NE(std::string::npos, Rest.find(ProgressAbortedStage)) << Printed;
    EXPECT_EQ("", HeadingsIn(Rest)) << "a phase began after the press: " << Printed;
    EXPECT_TRUE(Old == ReadWholeFile(Job.OutputPath)) << "a cancelled export changed the output";
  }
}

// A press while a mesh was built used to go unseen until every mesh was
// built, and later phases still began. The mesh phase now runs with the
// window answering and stops at the mesh's next step; no later stage
// heading appears.
TEST(ExportCancel, CancelWhileAMeshIsBuiltStartsNoLaterPhase) {
  export_job Job;
  Job.InputPath = SharedFixturePath("two_materials.fbx");
  Job.OutputPath = TestTempPath("cancel_mesh.tvx");
  std::string const Old = "an older output";
  std::ofstream(Job.OutputPath, std::ios::binary) << Old;
  cancel_plan Planned = {"Meshes", nullptr, false, {}};
  Plan = &Planned;
  std::string Printed;
  torvex_int32 const Exit = RunExportWithHook(Job, PressCancelAtPlannedStep, "cancel_mesh_console.txt", &Printed);
  Plan = nullptr;
  ASSERT_TRUE(Planned.Pressed) << "the mesh phase never ran with the window answering: " << Printed;
  EXPECT_EQ(ExportExitFailure, Exit);
  std::string const Rest = After(Printed, ProgressCancelStoppingText);
  EXPECT_NE(std::string::npos, Rest.find(ProgressAbortedStage)) << Printed;
  for (char const *Heading : {"Models\r\n", "Animations\r\n", "Packaging file"})
    EXPECT_EQ(std::string::npos, Rest.find(Heading)) << Heading << " began after the press: " << Printed;
  EXPECT_EQ(Old, ReadWholeFile(Job.OutputPath));
}

std::string const OlderOutput = "an older output";

// An export of the turning chain's take "Walk" (of Seconds) without
// compression, over an output that holds OlderOutput; Name names the input,
// settings and output.
export_job ChainJobOverAnOlderOutput(std::string const &Name, int Seconds = 2) {
  export_job Job;
  Job.InputPath = WriteTurningChainFile(Name + ".fbx", Seconds);
  Job.OutputPath = TestTempPath(Name + ".tvx");
  Job.SettingsPath = WriteExportSettingsFile(Name + ".tvs", NativePlatformOptionId, NoCompressionOptionId);
  Job.TakeName = "Walk";
  std::ofstream(Job.OutputPath, std::ios::binary) << OlderOutput;
  return Job;
}

// A refused export: exit 2, Says and "Export Aborted" printed, Says in the
// one box that tells the failure, and the older output as it was.
void ExpectRefusedKeepingTheOlderOutput(export_job const &Job, torvex_int32 Exit, std::string const &Printed,
                                        box_presser const &Boxes, char const *Says) {
  EXPECT_EQ(ExportExitFailure, Exit);
  EXPECT_NE(std::string::npos, Printed.find(Says)) << Printed;
  ASSERT_EQ(1u, Boxes.Texts.size());
  EXPECT_NE(std::string::npos, Boxes.Texts[0].find(Says)) << Boxes.Texts[0];
  EXPECT_NE(std::string::npos, Printed.find(ProgressAbortedStage)) << Printed;
  EXPECT_EQ(OlderOutput, ReadWholeFile(Job.OutputPath));
}

// Memory that ran out on the thread that works while the window answers
// used to end the program (std::terminate, exit 134) in every interactive
// export: nothing carried the exception back. The export is now refused as
// for any lack of memory: the message, exit 2, the older output kept.
TEST(ExportCancel, MemoryThatRunsOutWhileTheWindowAnswersRefusesTheExport) {
  export_job const Job = ChainJobOverAnOlderOutput("no_memory_chain");
  ResponsiveWorkHook = [](progress_window *Window) {
    if (Shows(Window->Stage, "Animations") && Shows(Window->Item, "Sampling bones")) throw std::bad_alloc();
  };
  stdout_capture Console("no_memory_console.txt");
  box_presser Boxes("Export Failed");
  torvex_int32 const Exit = RunExportJob(Job);
  Boxes.Stop();
  std::string const Printed = Console.End();
  ResponsiveWorkHook = nullptr;
  ExpectRefusedKeepingTheOlderOutput(Job, Exit, Printed, Boxes, "Memory ran out during the export: nothing is written");
}

// A thread the export needs that cannot be started ends it as a refused
// one: nothing written, the older output kept, exit 2.
TEST(ExportCancel, ThreadThatCannotStartRefusesTheExport) {
  export_job const Job = ChainJobOverAnOlderOutput("no_thread_chain");
  stdout_capture Console("no_thread_console.txt");
  RefuseResponsiveThreads = true;
  box_presser Boxes("Export Failed");
  torvex_int32 const Exit = RunExportJob(Job);
  Boxes.Stop();
  RefuseResponsiveThreads = false;
  std::string const Printed = Console.End();
  ExpectRefusedKeepingTheOlderOutput(Job, Exit, Printed, Boxes,
                                     "Unable to start a thread to keep the progress window answering");
}

// A take's set-up (its samples allocated and cleared: seconds for a long
// take on a loaded machine) ran on the window's thread without a look at
// Cancel: a press went unanswered, the window unpainted, until "Sampling
// bones" showed. It now runs while the window answers, and a press during
// it ends the export before the take is sampled: "Export Aborted",
// nothing written, the older output kept.
TEST(ExportCancel, CancelWhileALongTakeIsSetUpStopsBeforeItsSampling) {
  export_job const Job = ChainJobOverAnOlderOutput("cancel_set_up_chain", 420);
  // The take's item, shown while it is set up, names the input file.
  cancel_plan Planned = {"Animations", Job.InputPath.c_str(), false, {}};
  Plan = &Planned;
  std::string Printed;
  torvex_int32 const Exit = RunExportWithHook(Job, PressCancelAtPlannedStep, "cancel_set_up_console.txt", &Printed);
  Plan = nullptr;
  ASSERT_TRUE(Planned.Pressed) << "the take's set-up never ran with the window answering: " << Printed;
  EXPECT_EQ(ExportExitFailure, Exit);
  std::string const Rest = After(Printed, ProgressCancelStoppingText);
  EXPECT_NE(std::string::npos, Rest.find(ProgressAbortedStage)) << Printed;
  EXPECT_EQ(std::string::npos, Rest.find("    Sampling bones")) << "the take was sampled after the press: " << Printed;
  EXPECT_EQ(OlderOutput, ReadWholeFile(Job.OutputPath));
}

// An environment value, or Default when it is not set.
std::string EnvironmentOr(char const *Name, char const *Default) {
  char Value[MAX_PATH] = "";
  return GetEnvironmentVariableA(Name, Value, sizeof(Value)) ? std::string(Value) : std::string(Default);
}

// Not part of the suite: the time from a Cancel press to "Export Aborted"
// in each phase of the perf rig's export (or of TORVEX_CANCEL_INPUT with
// its take TORVEX_CANCEL_TAKE), and then of the long take's rig
// TORVEX_CANCEL_LONG_INPUT when given (made by `bench_fbx_generate LONG.fbx
// --rings 4200 --seconds 420`: a 420 s take "Take" of 101 bones and 672,000
// triangles); TORVEX_CANCEL_REPEATS runs of each, 3 without it. For reading
// by a person, with any stage heading printed after the press.
TEST(ExportCancel, DISABLED_MeasurePressToAbortOnThePerfRig) {
  struct plan {
    char const *Name, *Stage, *Item;
    int DelayMs;
    bool InImportWindow = false;  // pressed in the import window ("Show export dialog" on)
  } const Plans[] = {
      {"import +0 ms", "", nullptr, 0, true},
      {"import +100 ms", "", nullptr, 100, true},
      {"import +200 ms", "", nullptr, 200, true},
      {"import +400 ms", "", nullptr, 400, true},
      {"import +700 ms", "", nullptr, 700, true},
      {"textures", "Textures", nullptr, 0},
      {"materials", "Materials", nullptr, 0},
      {"skeletons", "Skeletons", nullptr, 0},
      {"meshes +0 ms", "Meshes", nullptr, 0},
      {"meshes +150 ms", "Meshes", nullptr, 150},
      {"meshes +300 ms", "Meshes", nullptr, 300},
      {"meshes +600 ms", "Meshes", nullptr, 600},
      {"meshes +1200 ms", "Meshes", nullptr, 1200},
      {"models", "Models", nullptr, 0},
      {"animations: heading +0 ms", "Animations", nullptr, 0},
      {"animations: heading +650 ms", "Animations", nullptr, 650},
      {"animations: sampling +20 ms", "Animations", "Sampling bones", 20},
      {"animations: sampling +500 ms", "Animations", "Sampling bones", 500},
      {"animations: fitting +100 ms", "Animations", "Compressing bones", 100},
      {"animations: fitting +300 ms", "Animations", "Compressing bones", 300},
      {"animations: track groups", "Animations", "C0_B20", 0},
      {"I/O", "I/O", nullptr, 0},
      {"packaging +20 ms", "Packaging file", nullptr, 20},
      {"packaging +500 ms", "Packaging file", nullptr, 500},
      {"packaging +1000 ms", "Packaging file", nullptr, 1000},
  };
  struct rig {
    std::string Input, Take;
  };
  std::vector<rig> Rigs = {
      {EnvironmentOr("TORVEX_CANCEL_INPUT", SourcePath("../shared/fixtures/perf/perf_rig.fbx").c_str()),
       EnvironmentOr("TORVEX_CANCEL_TAKE", "PerfRig|Long")}};
  std::string const Long = EnvironmentOr("TORVEX_CANCEL_LONG_INPUT", "");
  if (!Long.empty()) Rigs.push_back({Long, "Take"});
  std::string const Output = TestTempPath("cancel_perf_rig.tvx");
  int const Repeats = std::atoi(EnvironmentOr("TORVEX_CANCEL_REPEATS", "3").c_str());
  // TORVEX_CANCEL_PLANS "a,b": only the plans whose names hold a or b.
  std::string const Only = "," + EnvironmentOr("TORVEX_CANCEL_PLANS", "") + ",";
  auto Chosen = [&](char const *Name) {
    if (Only == ",,") return true;
    for (size_t At = 0, Next; (Next = Only.find(',', At + 1)) != std::string::npos; At = Next)
      if (Next > At + 1 && std::string(Name).find(Only.substr(At + 1, Next - At - 1)) != std::string::npos) return true;
    return false;
  };
  SettingsWindowShownHook = [](root_settings_window *Record) {
    ++SettingsWindowsShown;
    PostMessageA(Record->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Record->Cancel);
  };
  for (rig const &Rig : Rigs) {
    std::string const &Input = Rig.Input;
    std::fprintf(stderr, "%s, take %s\n%-30s %s\n", Input.c_str(), Rig.Take.c_str(), "phase",
                 "seconds from the press to its answer / to \"Export Aborted\" (each run), aborted, kept, headings"
                 " after the press (+settings: the settings window opened)");
    for (plan const &Plan : Plans) {
      if (!Chosen(Plan.Name)) continue;
      std::fprintf(stderr, "%-30s", Plan.Name);
      for (int Repeat = 0; Repeat < Repeats; ++Repeat) {
        std::ofstream(Output, std::ios::binary) << "an older output";
        export_job Job;
        Job.InputPath = Input;
        Job.OutputPath = Output;
        Job.TakeName = Rig.Take;
        Job.ShowExportDialog = Plan.InImportWindow;
        cancel_watch Watch;
        Watch.Stage = Plan.Stage;
        Watch.Item = Plan.Item;
        Watch.DelayMs = Plan.DelayMs;
        if (Plan.InImportWindow) Watch.Caption = "Input: " + Input;
        SettingsWindowsShown = 0;
        std::thread Watcher([&] { Watch.Run(); });
        stdout_capture Console("cancel_measure_console.txt");
        RunExportJob(Job);
        std::string const Printed = Console.End();
        Watch.Stop = true;
        Watcher.join();
        bool const Kept = ReadWholeFile(Output) == "an older output";
        if (!EnvironmentOr("TORVEX_CANCEL_PRINT", "").empty()) std::fprintf(stderr, "\n%s\n", Printed.c_str());
        std::string const Later = HeadingsIn(After(Printed, ProgressCancelStoppingText));
        if (!Watch.Pressed) {
          std::fprintf(stderr, " (closed before the press)");
          continue;
        }
        std::fprintf(stderr, " %6.3f/%6.3f %s %s [%s%s]", Watch.AnsweredSeconds, Watch.Seconds,
                     Watch.Aborted ? "yes" : Watch.Gone ? "closed" : "no", Kept ? "yes" : "no", Later.c_str(),
                     SettingsWindowsShown ? " +settings" : "");
      }
      std::fprintf(stderr, "\n");
    }
  }
  SettingsWindowShownHook = nullptr;
}

// Not part of the suite: when each stage and item of the perf rig's export
// shows, for finding the long steps.
TEST(ExportCancel, DISABLED_TimelineOfThePerfRig) {
  std::string const Output = TestTempPath("cancel_perf_rig.tvx");
  export_job Job;
  Job.InputPath = EnvironmentOr("TORVEX_CANCEL_INPUT", SourcePath("../shared/fixtures/perf/perf_rig.fbx").c_str());
  Job.OutputPath = Output;
  Job.TakeName = EnvironmentOr("TORVEX_CANCEL_TAKE", "PerfRig|Long");
  std::atomic<bool> Stop{false};
  std::thread Watcher([&] {
    using clock = std::chrono::steady_clock;
    clock::time_point const Start = clock::now();
    char const *Stage = nullptr, *Item = nullptr;
    while (!Stop) {
      progress_window *Window = FindExportWindow();
      if (Window && (Window->Stage != Stage || Window->Item != Item)) {
        Stage = Window->Stage;
        Item = Window->Item;
        std::fprintf(stderr, "%8.3f %s / %s\n", std::chrono::duration<double>(clock::now() - Start).count(),
                     Stage ? Stage : "", Item ? Item : "");
      }
      Sleep(1);
    }
  });
  std::FILE *Quiet = std::freopen("NUL", "w", stdout);
  RunExportJob(Job);
  std::fflush(stdout);
  if (Quiet) std::freopen("CON", "w", stdout);
  Stop = true;
  Watcher.join();
}

// Not part of the suite: shows the progress window with its bar at 3% (or
// TORVEX_SCREENSHOT_DONE percent), aborted when TORVEX_SCREENSHOT_ABORTED
// is set, until the file TORVEX_SCREENSHOT_DONE_FILE appears, for
// photographing the bar's colours (a ".ready" file beside it says when).
TEST(ExportCancel, DISABLED_ShowTheBarForScreenshot) {
  char Value[MAX_PATH] = "3";
  GetEnvironmentVariableA("TORVEX_SCREENSHOT_DONE", Value, sizeof(Value));
  int const Done = std::atoi(Value);
  char DoneFile[MAX_PATH] = "";
  ASSERT_NE(0u, GetEnvironmentVariableA("TORVEX_SCREENSHOT_DONE_FILE", DoneFile, sizeof(DoneFile)));
  progress_window *Window = CreateProgressWindow(nullptr, 0, 0);
  ASSERT_NE(nullptr, Window);
  SetProgressTitle(Window, "Quillmoor Exporter (v2.12.0.0) is exporting a kmf File");
  SetProgressTotal(Window, 100);
  BeginStage(Window, "Animations");
  for (int i = 0; i < Done; ++i) NextItem(Window, "Sampling bones");
  if (GetEnvironmentVariableA("TORVEX_SCREENSHOT_ABORTED", nullptr, 0)) {
    CancelProgress(Window);
    BeginStage(Window, ProgressAbortedStage);
    NextItem(Window, "");
  }
  UpdateProgress(Window);
  std::string const Ready = std::string(DoneFile) + ".ready";
  std::ofstream(Ready) << "ready";
  while (GetFileAttributesA(DoneFile) == INVALID_FILE_ATTRIBUTES) {
    UpdateProgress(Window);
    Sleep(50);
  }
  DestroyProgressWindow(Window);
}
