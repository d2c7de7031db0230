// Not part of the suite (its cases are disabled): a measurement of what the
// export's progress window costs, run by hand under Wine with a display:
//   scripts/with-display wine build/windows/winxx_window_export_speed_test.exe \
//     --gtest_also_run_disabled_tests
// Each scene is exported unattended and in the progress window in rounds
// (TORVEX_WINDOW_SPEED_ROUNDS, 3 unless given), the order of the two turned
// round each round, as a machine's load comes and goes: each round's times
// are printed side by side with the lines the console took, then the
// median of the rounds' ratios. A last export with "Show export dialog" on
// (the import window, the settings window, whose Export is pressed as soon
// as it shows, and the progress window, read once it waits for Close)
// counts the lines the log box took.
// Scenes: 200 textures on 200 meshes (written here), perf_rig.fbx, and the
// files named in TORVEX_WINDOW_SPEED_INPUTS (separated by ';';
// bench_fbx_generate makes large rigs). A second case prints when each
// stage of the 200-texture export begins, unattended and in the window; a
// third what each of the window's per-item operations costs a call.
// Times are printed, never asserted. On an Xvfb display with no window
// manager, Wine waits 2 s for an answer that never comes whenever a window
// with a frame goes away, which the window runs then pay for each window
// they close; a small window manager on the display removes that wait, as
// a desktop has none.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_torvex_export.h"
#include "test_support.h"
#include "torvex_progress_window.h"
#include "windows_test_files.h"

namespace {

using clock_type = std::chrono::steady_clock;
char const ProgressCaption[] = "Quillmoor Exporter (v2.12.0.0) is exporting a kmf File";

// A 24-bit BMP of Side x Side pixels in a pattern of its own per Seed.
std::vector<unsigned char> PatternBmp(int Side, int Seed) {
  int const Row = (Side * 3 + 3) & ~3;
  int const Size = 54 + Row * Side;
  std::vector<unsigned char> Bytes(static_cast<size_t>(Size), 0);
  auto Put32 = [&](int At, int Value) {
    for (int I = 0; I < 4; ++I) Bytes[static_cast<size_t>(At + I)] = static_cast<unsigned char>(Value >> (8 * I));
  };
  Bytes[0] = 'B', Bytes[1] = 'M';
  Put32(2, Size), Put32(10, 54), Put32(14, 40), Put32(18, Side), Put32(22, Side);
  Bytes[26] = 1, Bytes[28] = 24;
  Put32(34, Row * Side);
  for (int Y = 0; Y < Side; ++Y)
    for (int X = 0; X < Side; ++X) {
      unsigned char *Pixel = &Bytes[static_cast<size_t>(54 + Y * Row + X * 3)];
      Pixel[0] = static_cast<unsigned char>(X * 7 + Seed * 13);
      Pixel[1] = static_cast<unsigned char>(Y * 5 + Seed * 29);
      Pixel[2] = static_cast<unsigned char>((X ^ Y) + Seed);
    }
  return Bytes;
}

// Count meshes, each with a material of its own whose diffuse texture is a
// file of its own.
std::string WriteTexturedScene(int Count) {
  std::string Objects, Links;
  for (int I = 0; I < Count; ++I) {
    std::string const N = std::to_string(I);
    std::string const Image = "speed_texture_" + N + ".bmp";
    std::vector<unsigned char> const Bmp = PatternBmp(128, I);
    std::ofstream(TestTempPath(Image), std::ios::binary).write((char const *)Bmp.data(), (std::streamsize)Bmp.size());
    int const Geometry = 10000 + I, Model = 20000 + I, Material = 30000 + I, Texture = 40000 + I;
    double const X = I * 2.0;
    Objects += "\tGeometry: " + std::to_string(Geometry) + ", \"Geometry::Quad" + N + "\", \"Mesh\" {\n" +
               AsciiFbxArray("Vertices", {X, 0, 0, X + 1, 0, 0, X + 1, 1, 0, X, 1, 0}) +
               AsciiFbxArray("PolygonVertexIndex", {0, 1, 2, -4}) +
               AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "Direct",
                                    AsciiFbxArray("UV", {0, 0, 1, 0, 1, 1, 0, 1})) +
               "\t}\n\tModel: " + std::to_string(Model) + ", \"Model::Quad" + N + "\", \"Mesh\" {\n\t}\n" +
               "\tMaterial: " + std::to_string(Material) + ", \"Material::Paint" + N + "\", \"\" {\n\t}\n" +
               "\tTexture: " + std::to_string(Texture) + ", \"Texture::Paint" + N + "\", \"\" {\n\t\tFileName: \"" +
               TestTempPath(Image) + "\"\n\t}\n";
    Links += "\tC: \"OO\"," + std::to_string(Model) + ",0\n\tC: \"OO\"," + std::to_string(Geometry) + "," +
             std::to_string(Model) + "\n\tC: \"OO\"," + std::to_string(Material) + "," + std::to_string(Model) +
             "\n\tC: \"OP\"," + std::to_string(Texture) + "," + std::to_string(Material) + ", \"DiffuseColor\"\n";
  }
  std::string const Path = TestTempPath("speed_textures.fbx");
  std::string const Text = AsciiFbxFile(Objects, Links);
  std::ofstream(Path, std::ios::binary) << Text;
  return Path;
}

size_t CountLines(std::string const &Text) {
  size_t Count = 0;
  for (size_t At = Text.find("\r\n"); At != std::string::npos; At = Text.find("\r\n", At + 2)) ++Count;
  return Count;
}

HWND FindOwnWindow(char const *Class) {
  HWND Found = nullptr;
  while ((Found = FindWindowExA(nullptr, Found, Class, nullptr))) {
    DWORD Process = 0;
    GetWindowThreadProcessId(Found, &Process);
    if (Process == GetCurrentProcessId()) return Found;
  }
  return nullptr;
}

// The export's progress window once it waits for Close, or null.
progress_window *FindEndedExportWindow() {
  HWND Found = nullptr;
  while ((Found = FindWindowExA(nullptr, Found, "TorvexProgressWindowClass", nullptr))) {
    DWORD Process = 0;
    GetWindowThreadProcessId(Found, &Process);
    if (Process != GetCurrentProcessId()) continue;
    progress_window *Window = reinterpret_cast<progress_window *>(GetWindowLongPtrA(Found, GWLP_USERDATA));
    if (Window && Window->Ended) return Window;
  }
  return nullptr;
}

struct window_run {
  double Seconds = 0;      // start to the final wait (the log complete in the box)
  double SettingsShown = 0; // start to the settings window showing
  double SettingsGone = 0;  // start to the settings window closing
  double ProgressShown = 0; // start to the export's progress window showing
  size_t BoxLines = 0;
  size_t ConsoleLines = 0;
  int ExitCode = -1;
};

// As a user does: unticks "Close when complete" and presses Export in the
// settings window as soon as it shows, waits for the end of the export, notes the time and the box's
// lines, and presses Close.
void DriveTheWindows(clock_type::time_point Start, window_run *Run, std::atomic<bool> *Stop) {
  bool Pressed = false;
  HWND SettingsWindow = nullptr;
  while (!*Stop) {
    if (SettingsWindow && !Run->SettingsGone && !IsWindow(SettingsWindow))
      Run->SettingsGone = std::chrono::duration<double>(clock_type::now() - Start).count();
    if (!Pressed) {
      HWND Settings = FindOwnWindow("TorvexRootSettingsWindowClass");
      HWND Export = Settings ? FindWindowExA(Settings, nullptr, "BUTTON", "Export") : nullptr;
      if (Export && IsWindowVisible(Settings)) {
        Run->SettingsShown = std::chrono::duration<double>(clock_type::now() - Start).count();
        SettingsWindow = Settings;
        // Left on, the progress window would close before its box is read.
        if (HWND Close = FindWindowExA(Settings, nullptr, "BUTTON", "Close when complete"))
          PostMessageA(Close, BM_SETCHECK, BST_UNCHECKED, 0);
        PostMessageA(Settings, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Export), BN_CLICKED), (LPARAM)Export);
        Pressed = true;
      }
    }
    if (Pressed && !Run->ProgressShown && FindWindowA("TorvexProgressWindowClass", ProgressCaption))
      Run->ProgressShown = std::chrono::duration<double>(clock_type::now() - Start).count();
    progress_window *Window = FindEndedExportWindow();
    if (!Window) {
      Sleep(2);
      continue;
    }
    Run->Seconds = std::chrono::duration<double>(clock_type::now() - Start).count();
    HWND Box = (HWND)Window->LogBox;
    std::string Text(static_cast<size_t>(SendMessageA(Box, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    Text.resize(static_cast<size_t>(SendMessageA(Box, WM_GETTEXT, Text.size(), (LPARAM)&Text[0])));
    Run->BoxLines = CountLines(Text);
    PostMessageA((HWND)Window->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Window->Cancel);
    return;
  }
}

enum run_kind { Unattended, WindowOnly, WindowWithDialogs };

// With the default settings, as a user's first export. WindowOnly: the
// progress window alone, which closes itself at the end (the same work as
// unattended, timed the same way); WindowWithDialogs: "Show export dialog"
// on, as DriveTheWindows drives it, for the lines the box holds.
window_run RunOnce(std::string const &Input, run_kind Kind) {
  export_job Job;
  Job.InputPath = Input;
  Job.OutputPath = TestTempPath("speed_out.tvx");
  Job.Unattended = Kind == Unattended ? 1 : 0;
  Job.ShowExportDialog = Kind == WindowWithDialogs ? 1 : 0;
  window_run Run;
  std::atomic<bool> Stop{false};
  clock_type::time_point const Start = clock_type::now();
  std::thread Watcher;
  if (Kind == WindowWithDialogs) Watcher = std::thread(DriveTheWindows, Start, &Run, &Stop);
  stdout_capture Console("speed_console.txt");
  Run.ExitCode = RunExportJob(Job);
  if (Kind != WindowWithDialogs) Run.Seconds = std::chrono::duration<double>(clock_type::now() - Start).count();
  Run.ConsoleLines = CountLines(Console.End());
  Stop = true;
  if (Watcher.joinable()) Watcher.join();
  return Run;
}

int MeasuringRounds() {
  char const *Given = std::getenv("TORVEX_WINDOW_SPEED_ROUNDS");
  int const Rounds = Given ? std::atoi(Given) : 3;
  return Rounds > 0 ? Rounds : 1;
}

void Measure(std::string const &Name, std::string const &Input) {
  std::vector<double> Ratios;
  for (int Round = 0, Rounds = MeasuringRounds(); Round < Rounds; ++Round) {
    window_run Alone, Shown;
    if (Round % 2 == 0) {
      Alone = RunOnce(Input, Unattended);
      Shown = RunOnce(Input, WindowOnly);
    } else {
      Shown = RunOnce(Input, WindowOnly);
      Alone = RunOnce(Input, Unattended);
    }
    Ratios.push_back(Shown.Seconds / Alone.Seconds);
    std::printf("%-24s unattended %6.2f s  window %6.2f s  ratio %.2f  console lines %zu/%zu  exit %d/%d\n",
                Name.c_str(), Alone.Seconds, Shown.Seconds, Ratios.back(), Alone.ConsoleLines, Shown.ConsoleLines,
                Alone.ExitCode, Shown.ExitCode);
    std::fflush(stdout);
  }
  std::sort(Ratios.begin(), Ratios.end());
  window_run const Dialogs = RunOnce(Input, WindowWithDialogs);
  std::printf("%-24s median ratio %.2f of %zu rounds (from %.2f to %.2f)\n"
              "%-24s with the dialogs: box lines %zu (console %zu), settings window from %.2f s to %.2f s, "
              "progress window from %.2f s to its end at %.2f s\n",
              Name.c_str(), Ratios[Ratios.size() / 2], Ratios.size(), Ratios.front(), Ratios.back(), "",
              Dialogs.BoxLines, Dialogs.ConsoleLines, Dialogs.SettingsShown, Dialogs.SettingsGone,
              Dialogs.ProgressShown, Dialogs.Seconds);
  std::fflush(stdout);
}

// Prints, as the console file at Path grows, the time since Start at which
// each line that is no item (a stage heading) appears.
void WatchConsole(std::string Path, clock_type::time_point Start, std::atomic<bool> *Stop) {
  size_t Seen = 0;
  std::string Pending;
  while (!*Stop) {
    std::ifstream File(Path, std::ios::binary);
    File.seekg((std::streamoff)Seen);
    std::string More((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    Seen += More.size();
    Pending += More;
    size_t End;
    while ((End = Pending.find('\n')) != std::string::npos) {
      std::string Line = Pending.substr(0, End);
      Pending.erase(0, End + 1);
      if (!Line.empty() && Line[0] != ' ')
        std::fprintf(stderr, "%7.3f %s\n", std::chrono::duration<double>(clock_type::now() - Start).count(), Line.c_str());
    }
    Sleep(5);
  }
}
}  // namespace

TEST(WindowExportSpeed, DISABLED_WindowAgainstUnattended) {
  // The converter makes its main window, hidden when unattended, before
  // any export: Wine's window system is started in both runs. Here a first
  // window starts it, so the window run does not pay for that alone.
  if (HWND First = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr))
    DestroyWindow(First);
  Measure("200 textures", WriteTexturedScene(200));
  Measure("perf_rig.fbx", SourcePath("../shared/fixtures/perf/perf_rig.fbx"));
  if (char const *More = std::getenv("TORVEX_WINDOW_SPEED_INPUTS")) {
    std::string List = More;
    for (size_t Start = 0; Start <= List.size();) {
      size_t End = List.find(';', Start);
      if (End == std::string::npos) End = List.size();
      if (End > Start) Measure(List.substr(Start, End - Start), List.substr(Start, End - Start));
      Start = End + 1;
    }
  }
}

// When each stage of the 200-texture export begins, unattended and in the
// progress window, and when the export ends (in the window: after the
// window has closed itself).
TEST(WindowExportSpeed, DISABLED_StageTimeline) {
  std::string const Input = WriteTexturedScene(200);
  for (int Unattended = 1; Unattended >= 0; --Unattended) {
    std::fprintf(stderr, "== %s\n", Unattended ? "unattended" : "window");
    export_job Job;
    Job.InputPath = Input;
    Job.OutputPath = TestTempPath("speed_out.tvx");
    Job.Unattended = (torvex_uint8)Unattended;
    std::atomic<bool> Stop{false};
    clock_type::time_point const Start = clock_type::now();
    stdout_capture Console("speed_timeline.txt");
    std::thread Watcher(WatchConsole, Console.Path, Start, &Stop);
    RunExportJob(Job);
    std::fprintf(stderr, "%7.3f end\n", std::chrono::duration<double>(clock_type::now() - Start).count());
    Console.End();
    Stop = true;
    Watcher.join();
  }
}

// What each of the window's per-item operations costs, in microseconds a
// call, with the window open as an export has it.
TEST(WindowExportSpeed, DISABLED_CostPerCall) {
  progress_window *Window = CreateProgressWindow(nullptr, 1, 0);
  ASSERT_NE(nullptr, Window);
  SetProgressTotal(Window, 1 << 30);
  int const Calls = 1000;
  auto Time = [&](char const *Name, auto &&Call) {
    clock_type::time_point const Start = clock_type::now();
    for (int I = 0; I < Calls; ++I) Call(I);
    std::fprintf(stderr, "%-34s %8.1f us\n", Name,
                 std::chrono::duration<double, std::micro>(clock_type::now() - Start).count() / Calls);
  };
  stdout_capture Console("speed_cost.txt");
  Time("UpdateProgress", [&](int) { UpdateProgress(Window); });
  Time("KeepGoing", [&](int) { KeepGoing(Window); });
  Time("NextItem", [&](int) { NextItem(Window, "texture_item.bmp"); });
  Time("RunWhileResponsive (no work)", [&](int) { RunWhileResponsive(Window, [](void *) {}, nullptr); });
  Time("RunWhileResponsive (one log line)", [&](int) {
    RunWhileResponsive(Window, [](void *) { TorvexLog(WarningLog, ExporterLogOrigin, "a line from the work"); }, nullptr);
  });
  // Work that keeps its thread busy 5 ms, and what the window adds to it.
  auto Busy = [](void *) {
    clock_type::time_point const Until = clock_type::now() + std::chrono::milliseconds(5);
    while (clock_type::now() < Until) {
    }
  };
  Time("5 ms of work on this thread", [&](int) { Busy(nullptr); });
  Time("RunWhileResponsive (5 ms of work)", [&](int) { RunWhileResponsive(Window, Busy, nullptr); });
  Time("a whole repaint of the window", [&](int) {
    InvalidateRect((HWND)Window->Window, nullptr, TRUE);
    UpdateWindow((HWND)Window->Window);
  });
  Time("a paint of the texts and the bar", [&](int) {
    HDC Context = GetDC((HWND)Window->Window);
    RECT Line = {10, 10, 500, 30};
    ExtTextOutA(Context, 10, 10, ETO_OPAQUE, &Line, "texture_item.bmp", 16, nullptr);
    ReleaseDC((HWND)Window->Window, Context);
  });
  Time("PeekMessage", [&](int) {
    MSG Message;
    PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE);
  });
  // The box takes what waits in one append every 100 ms; NextItem above
  // left it some thousand lines.
  Time("log box append of 20 lines", [&](int) {
    for (int L = 0; L < 20; ++L) AppendProgressText(Window, "    texture_item.bmp\r\n");
    ShowPendingProgressText(Window);
  });
  Time("log box append of 200 lines", [&](int I) {
    if (I >= Calls / 10) return;
    for (int L = 0; L < 200; ++L) AppendProgressText(Window, "    texture_item.bmp\r\n");
    ShowPendingProgressText(Window);
  });
  Console.End();
  clock_type::time_point const Destroying = clock_type::now();
  DestroyProgressWindow(Window);
  std::fprintf(stderr, "%-34s %8.1f us\n", "DestroyProgressWindow",
               std::chrono::duration<double, std::micro>(clock_type::now() - Destroying).count());
  {
    std::mutex Lock;
    std::condition_variable Changed;
    int Turn = 0;
    std::thread Other([&] {
      for (int I = 0; I < Calls; ++I) {
        std::unique_lock<std::mutex> Hold(Lock);
        Changed.wait(Hold, [&] { return Turn == 1; });
        Turn = 0;
        Changed.notify_all();
      }
    });
    Time("std::condition_variable round trip", [&](int) {
      std::unique_lock<std::mutex> Hold(Lock);
      Turn = 1;
      Changed.notify_all();
      Changed.wait(Hold, [&] { return Turn == 0; });
    });
    Other.join();
  }
  {
    SRWLOCK Lock = SRWLOCK_INIT;
    CONDITION_VARIABLE Changed = CONDITION_VARIABLE_INIT;
    int Turn = 0;
    std::thread Other([&] {
      for (int I = 0; I < Calls; ++I) {
        AcquireSRWLockExclusive(&Lock);
        while (Turn != 1) SleepConditionVariableSRW(&Changed, &Lock, INFINITE, 0);
        Turn = 0;
        WakeAllConditionVariable(&Changed);
        ReleaseSRWLockExclusive(&Lock);
      }
    });
    Time("SRWLOCK and CONDITION_VARIABLE round trip", [&](int) {
      AcquireSRWLockExclusive(&Lock);
      Turn = 1;
      WakeAllConditionVariable(&Changed);
      while (Turn != 0) SleepConditionVariableSRW(&Changed, &Lock, INFINITE, 0);
      ReleaseSRWLockExclusive(&Lock);
    });
    Other.join();
  }
}
