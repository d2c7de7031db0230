// Starting an unattended export from the main window: what happens on the
// UI thread before the export thread runs, and how the run's end reaches
// the message loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "export_test_support.h"
#include "test_support.h"
#include "windows_test_files.h"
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

// The wParam of the WM_QUIT the export thread posted, or -1.
int TakeQuitCode() {
  MSG Message;
  for (int Tries = 0; Tries < 500; ++Tries) {
    if (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
      if (Message.message == WM_QUIT) return (int)Message.wParam;
      continue;
    }
    Sleep(10);
  }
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

}  // namespace
