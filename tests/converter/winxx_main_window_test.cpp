// The converter's main window, created hidden on a registry key of the
// test's own.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "converter_test_support.h"
#include "fbx_torvex_chooser_paths.h"
#include "fbx_torvex_program.h"
#include "torvex_progress_window.h"
#include "test_support.h"
#include "windows_test_files.h"
#include "winxx_fbx_torvex_main_window.h"
#include "winxx_fbx_torvex_registry.h"

namespace {
char const TestMakerKey[] = "Software\\QuendryMainWindowTest";
char const TestProgramKey[] = "Software\\QuendryMainWindowTest\\Quillmoor";

struct MainWindow : ::testing::Test {
  HWND Window = nullptr;
  std::string Folder;

  MainWindow() {
    RegDeleteTreeA(HKEY_CURRENT_USER, TestMakerKey);
    SetRegistryKeys(TestMakerKey, TestProgramKey);
    ProgramState.Unattended = false;
    Folder = WindowsPath(FreshTestFolder("main_window"));
  }
  ~MainWindow() override {
    if (Window && IsWindow(Window)) DestroyWindow(Window);
    Pump();
    RegDeleteTreeA(HKEY_CURRENT_USER, TestMakerKey);
    SetRegistryKeys(MakerRegistryKey, ProgramRegistryKey);
  }
  void Create() {
    HINSTANCE Instance = GetModuleHandleA(nullptr);
    ASSERT_TRUE(RegisterMainWindowClass(Instance));
    RECT Rectangle;
    torvex_uint32 Style;
    LoadWindowSettings(&Rectangle, &Style);
    Window = CreateMainWindow(Instance, Rectangle, Style);
    ASSERT_NE(nullptr, Window);
    EXPECT_FALSE(IsWindowVisible(Window));
    // A window's first size message comes when it is first shown; this one
    // stays hidden, so it gets that message here.
    RECT Client;
    GetClientRect(Window, &Client);
    SendMessageA(Window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Client.right, Client.bottom));
    Pump();
  }
  // Handles what is queued as the program's loop does, the update after
  // every message included.
  void Pump() {
    MSG Message;
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
      if (Message.message == WM_QUIT) continue;
      TranslateMessage(&Message);
      DispatchMessageA(&Message);
      if (Window && IsWindow(Window)) UpdateMainWindow(Window);
    }
    if (Window && IsWindow(Window)) UpdateMainWindow(Window);
  }
  std::string MakeFile(std::string const &Name) {
    std::string const Path = Folder + "\\" + Name;
    WriteWholeFile(Path, "x");
    return Path;
  }
  static std::string StoredText(char const *Name) { return StoredRegistryText(TestProgramKey, Name); }
  static torvex_uint32 StoredNumber(char const *Name) { return StoredRegistryNumber(TestProgramKey, Name); }
};

HGLOBAL MakeDrop(std::vector<std::string> const &Files) {
  size_t Size = sizeof(DROPFILES) + 1;
  for (std::string const &File : Files) Size += File.size() + 1;
  HGLOBAL Memory = GlobalAlloc(GHND, Size);
  auto *Drop = (DROPFILES *)GlobalLock(Memory);
  Drop->pFiles = sizeof(DROPFILES);
  Drop->fWide = FALSE;
  char *Names = (char *)(Drop + 1);
  for (std::string const &File : Files) {
    std::memcpy(Names, File.c_str(), File.size() + 1);
    Names += File.size() + 1;
  }
  GlobalUnlock(Memory);
  return Memory;
}

// A drop of one file with a wide name.
HGLOBAL MakeWideDrop(std::wstring const &File) {
  HGLOBAL Memory = GlobalAlloc(GHND, sizeof(DROPFILES) + (File.size() + 2) * sizeof(wchar_t));
  auto *Drop = (DROPFILES *)GlobalLock(Memory);
  Drop->pFiles = sizeof(DROPFILES);
  Drop->fWide = TRUE;
  std::memcpy(Drop + 1, File.c_str(), (File.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(Memory);
  return Memory;
}

TEST_F(MainWindow, ExportIsEnabledOnlyForAnExistingInputFile) {
  Create();
  EXPECT_FALSE(IsWindowEnabled(MainControls.Export));
  EXPECT_EQ("Enter an fbx file to export", GetWindowTextString(MainControls.Status));
  char Title[64];
  GetWindowTextA(Window, Title, sizeof(Title));
  EXPECT_STREQ("Quillmoor", Title);

  // A missing input used to leave "Enter an fbx file to export" beside the
  // greyed Export while the field held a path: now the status names it
  // (its start shortened to fit, as the output is).
  struct input_case {
    char const *Name;
    std::string Input;
    bool Enabled;
    char const *Starts, *Ends;
  } const Cases[] = {
      {"a folder", Folder, false, "Enter an fbx file to export", ""},
      {"a missing file", Folder + "\\missing.fbx", false, "Input file '", "\\missing.fbx' not found"},
      {"a missing folder", Folder + "\\gone\\a.fbx", false, "Input file '", "\\gone\\a.fbx' not found"},
      {"nothing", "", false, "Enter an fbx file to export", ""},
      {"an existing file", MakeFile("scene.fbx"), true, "Ready to export ", "scene.kmf"},
      {"a path over the limit", Folder + "\\" + std::string(300, 'n') + ".fbx", false,
       "A path is longer than 259 characters", ""},
  };
  for (input_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SetChooserPath(&InputChooser, Case.Input.c_str());
    Pump();
    EXPECT_EQ(Case.Enabled, IsWindowEnabled(MainControls.Export) != FALSE);
    std::string const Status = GetWindowTextString(MainControls.Status);
    std::string const Ends = Case.Ends;
    EXPECT_EQ(0u, Status.find(Case.Starts)) << Status;
    EXPECT_TRUE(Status.size() >= Ends.size() && Status.compare(Status.size() - Ends.size(), Ends.size(), Ends) == 0)
        << Status;
  }
  SetChooserPath(&InputChooser, (Folder + "\\scene.fbx").c_str());
  Pump();
  std::string const Status = GetWindowTextString(MainControls.Status);
  EXPECT_EQ(0u, Status.find("Ready to export ")) << Status;
  EXPECT_NE(std::string::npos, Status.find("scene.kmf")) << Status;
  EXPECT_TRUE(IsWindowEnabled(InputChooser.ExploreButton));
  EXPECT_TRUE(IsWindowEnabled(OutputChooser.ExploreButton));  // its folder exists
  std::string Output;
  ASSERT_TRUE(GetOutputPath(&Output));
  EXPECT_EQ(Folder + "\\scene.kmf", Output);
}

TEST_F(MainWindow, LongOutputPathIsShortenedFromItsStartInTheStatusLine) {
  Create();
  SetChooserPath(&InputChooser, MakeFile("scene.fbx").c_str());
  std::string const Long = Folder + "\\" + std::string(150, 'd') + "\\out.kmf";
  SetChooserPath(&OutputChooser, Long.c_str());
  Pump();
  std::string const Status = GetWindowTextString(MainControls.Status);
  ASSERT_EQ(0u, Status.find("Ready to export ...")) << Status;
  std::string const Rest = Status.substr(std::strlen("Ready to export ..."));
  EXPECT_LT(Rest.size(), Long.size());
  EXPECT_EQ(Long.substr(Long.size() - Rest.size()), Rest);

  SetChooserPath(&OutputChooser, (Folder + "\\" + std::string(300, 'o') + ".kmf").c_str());
  Pump();
  EXPECT_EQ("A path is longer than 259 characters", GetWindowTextString(MainControls.Status));
}

TEST_F(MainWindow, DroppedFbxAndKmfFilesSetBothPickersAndOthersAreIgnored) {
  Create();
  std::string const Input = MakeFile("DROPPED.FBX");
  std::string const Output = Folder + "\\dropped.kmf";
  PostMessageA(Window, WM_DROPFILES, (WPARAM)MakeDrop({Input, Output, Folder + "\\notes.txt"}), 0);
  Pump();
  EXPECT_EQ(Input, GetWindowTextString(InputChooser.ComboBox));
  EXPECT_EQ(Output, GetWindowTextString(OutputChooser.ComboBox));
  EXPECT_TRUE(IsWindowEnabled(MainControls.Export));

  PostMessageA(Window, WM_DROPFILES, (WPARAM)MakeDrop({Folder + "\\other.txt"}), 0);
  Pump();
  EXPECT_EQ(Input, GetWindowTextString(InputChooser.ComboBox));
  EXPECT_EQ(Output, GetWindowTextString(OutputChooser.ComboBox));
}

// The test program runs in a code page other than UTF-8 (without the
// converter's manifest): a dropped name it cannot hold is refused on the
// status line, never taken as its look-alike.
TEST_F(MainWindow, DroppedNameOutsideTheCodePageIsRefusedNotBestFitted) {
  ASSERT_NE(CP_UTF8, GetACP());
  Create();
  MakeFile("good.fbx");
  std::wstring const FullWidth = std::wstring(Folder.begin(), Folder.end()) + L"\\\uff47\uff4f\uff4f\uff44.fbx";
  PostMessageA(Window, WM_DROPFILES, (WPARAM)MakeWideDrop(FullWidth), 0);
  Pump();
  EXPECT_EQ("", GetWindowTextString(InputChooser.ComboBox));
  EXPECT_FALSE(IsWindowEnabled(MainControls.Export));
  std::string const Status = GetWindowTextString(MainControls.Status);
  EXPECT_EQ(0u, Status.find("The name '" + Folder + "\\????.fbx' cannot be passed on exactly")) << Status;

  // A name the code page holds is taken and clears the refusal.
  std::string const Good = Folder + "\\good.fbx";
  PostMessageA(Window, WM_DROPFILES, (WPARAM)MakeWideDrop(std::wstring(Good.begin(), Good.end())), 0);
  Pump();
  EXPECT_EQ(Good, GetWindowTextString(InputChooser.ComboBox));
  EXPECT_TRUE(IsWindowEnabled(MainControls.Export));
  EXPECT_EQ(0u, GetWindowTextString(MainControls.Status).find("Ready to export "));
  ProgramState.RefusedName.clear();

  // Typed into a picker: kept whole by the wide picker, and refused.
  SetWindowTextW(OutputChooser.ComboBox, L"\uff0e\uff0e\uff3cx.kmf");
  Pump();
  EXPECT_EQ("???x.kmf", GetWindowTextString(OutputChooser.ComboBox));
  EXPECT_EQ(0u, GetWindowTextString(MainControls.Status).find("The name '???x.kmf' cannot be passed on exactly"));
}

TEST_F(MainWindow, ClosingStoresTheOptionsAndThePickersHistories) {
  Create();
  ASSERT_FALSE(ProgramState.Overwrite);
  SendMessageA(MainControls.Overwrite, BM_CLICK, 0, 0);
  EXPECT_TRUE(ProgramState.Overwrite);
  std::string const First = MakeFile("first.fbx");
  std::string const Second = MakeFile("second.fbx");
  SetChooserPath(&InputChooser, First.c_str());
  SetChooserPath(&InputChooser, Second.c_str());
  SetChooserPath(&OutputChooser, "out");
  EXPECT_EQ(2, (int)SendMessageA(InputChooser.ComboBox, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(0u, StoredNumber("OverwriteFiles"));  // cached until the window closes
  SendMessageA(Window, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(Window));
  EXPECT_EQ(1u, StoredNumber("OverwriteFiles"));
  EXPECT_EQ(First + ";" + Second, StoredText("InputFiles"));
  EXPECT_EQ(Second, StoredText("InputFile"));
  EXPECT_EQ("out", StoredText("OutputFiles"));
  EXPECT_EQ("out", StoredText("OutputFile"));
  EXPECT_EQ(0xCA0000u, StoredNumber("WindowStyle"));

  // The next window shows the stored paths, newest first in the list.
  ClearRegistryCache();
  Create();
  EXPECT_EQ(Second, GetWindowTextString(InputChooser.ComboBox));
  char Entry[MAX_PATH] = "";
  SendMessageA(InputChooser.ComboBox, CB_GETLBTEXT, 0, (LPARAM)Entry);
  EXPECT_EQ(Second, Entry);
  EXPECT_EQ(BST_CHECKED, SendMessageA(MainControls.Overwrite, BM_GETCHECK, 0, 0));
}

struct quit_after_thread {
  HANDLE Thread;
  DWORD LoopThread;
};

// Waits for the export thread to end and for the loop to notice (Export
// enabled again, however long a loaded machine takes), then ends the loop.
DWORD WINAPI QuitAfterThread(void *Parameter) {
  auto *Quit = (quit_after_thread *)Parameter;
  WaitForSingleObject(Quit->Thread, INFINITE);
  while (!IsWindowEnabled(MainControls.Export)) Sleep(10);
  PostThreadMessageA(Quit->LoopThread, WM_QUIT, 0, 0);
  return 0;
}

// Presses Export and runs the program's message loop until the export has
// ended and the loop has noticed. False when no export started.
bool ExportToItsEnd() {
  SendMessageA(MainControls.Export, BM_CLICK, 0, 0);
  HANDLE const Running = GetRunningExport();
  if (!Running) return false;
  quit_after_thread Quit = {nullptr, GetCurrentThreadId()};
  if (!DuplicateHandle(GetCurrentProcess(), Running, GetCurrentProcess(), &Quit.Thread, SYNCHRONIZE, FALSE, 0))
    return false;
  HANDLE Watcher = CreateThread(nullptr, 0, QuitAfterThread, &Quit, 0, nullptr);
  if (!Watcher) return false;
  RunMainMessageLoop(GetParent(MainControls.Export));
  WaitForSingleObject(Watcher, INFINITE);
  CloseHandle(Watcher);
  CloseHandle(Quit.Thread);
  return true;
}

TEST_F(MainWindow, ExportClickWritesTheOutputAndTheLoopWakesWhenTheExportEnds) {
  Create();
  std::string const Input = Folder + "\\box.fbx";
  ASSERT_TRUE(CopyFileA(WindowsPath(AssimpFbxPath("box.fbx")).c_str(), Input.c_str(), FALSE));
  SetChooserPath(&InputChooser, Input.c_str());
  Pump();
  ASSERT_EQ(BST_UNCHECKED, SendMessageA(MainControls.ShowExportDialog, BM_GETCHECK, 0, 0));
  ASSERT_TRUE(IsWindowEnabled(MainControls.Export));

  SendMessageA(MainControls.Export, BM_CLICK, 0, 0);
  HANDLE const Running = GetRunningExport();
  ASSERT_NE(nullptr, Running);
  EXPECT_FALSE(IsWindowEnabled(MainControls.Export));
  EXPECT_EQ("Exporting box.fbx", GetWindowTextString(MainControls.Status));
  quit_after_thread Quit = {nullptr, GetCurrentThreadId()};
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), Running, GetCurrentProcess(), &Quit.Thread, SYNCHRONIZE, FALSE, 0));
  HANDLE Watcher = CreateThread(nullptr, 0, QuitAfterThread, &Quit, 0, nullptr);
  ASSERT_NE(nullptr, Watcher);
  RunMainMessageLoop(Window);
  WaitForSingleObject(Watcher, INFINITE);
  CloseHandle(Watcher);
  CloseHandle(Quit.Thread);

  // The loop noticed the end without any message of its own.
  EXPECT_EQ(nullptr, GetRunningExport());
  EXPECT_TRUE(IsWindowEnabled(MainControls.Export));
  char Title[64];
  GetWindowTextA(Window, Title, sizeof(Title));
  EXPECT_STREQ("Quillmoor", Title);
  EXPECT_EQ(0u, GetWindowTextString(MainControls.Status).find("Last export wrote box.kmf. Ready to export "));
  EXPECT_NE("<missing>", ReadWholeFile(Folder + "\\box.kmf"));
}

// Presses the progress window's Cancel once, from the work's own thread,
// while the file is packaged and can still stop.
bool CancelPressed = false;
void PressCancelOnce(progress_window *Progress) {
  if (CancelPressed || Progress->Finishing) return;
  CancelPressed = true;
  HWND const Cancel = (HWND)Progress->Cancel;
  PostMessageA((HWND)Progress->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Cancel);
  while (IsWindowEnabled(Cancel)) Sleep(10);  // the press is seen before the work goes on
}

// After a cancelled export the status line used to go back to "Ready to
// export" as if nothing had happened. Now the last export's result stays on
// it until the next export.
TEST_F(MainWindow, LastExportsResultStaysOnTheStatusLineUntilTheNext) {
  Create();
  std::string const Input = Folder + "\\box.fbx";
  ASSERT_TRUE(CopyFileA(WindowsPath(AssimpFbxPath("box.fbx")).c_str(), Input.c_str(), FALSE));
  std::string const Output = Folder + "\\box.kmf";
  WriteWholeFile(Output, "an older output");
  SetChooserPath(&InputChooser, Input.c_str());
  // "Overwrite" on for this test only: the option outlives the window in
  // the registry cache.
  struct overwrite_on {
    overwrite_on() { SendMessageA(MainControls.Overwrite, BM_CLICK, 0, 0); }
    ~overwrite_on() {
      if (MainControls.Overwrite && IsChecked()) SendMessageA(MainControls.Overwrite, BM_CLICK, 0, 0);
    }
    static bool IsChecked() { return SendMessageA(MainControls.Overwrite, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  } const Overwrite;
  ASSERT_TRUE(overwrite_on::IsChecked());
  Pump();

  CancelPressed = false;
  ResponsiveWorkHook = PressCancelOnce;
  bool const Ended = ExportToItsEnd();
  ResponsiveWorkHook = nullptr;
  ASSERT_TRUE(Ended);
  EXPECT_TRUE(CancelPressed);
  EXPECT_EQ("an older output", ReadWholeFile(Output));
  std::string const Cancelled = GetWindowTextString(MainControls.Status);
  EXPECT_EQ(0u, Cancelled.find("Last export ended without writing box.kmf. Ready to export ")) << Cancelled;
  // Picker edits keep it; the next export replaces it.
  SetChooserPath(&OutputChooser, "");
  Pump();
  EXPECT_EQ(0u, GetWindowTextString(MainControls.Status).find("Last export ended without writing box.kmf. "));

  ASSERT_TRUE(ExportToItsEnd());
  EXPECT_NE("an older output", ReadWholeFile(Output));
  std::string const Written = GetWindowTextString(MainControls.Status);
  EXPECT_EQ(0u, Written.find("Last export wrote box.kmf. Ready to export ")) << Written;
}

}  // namespace
