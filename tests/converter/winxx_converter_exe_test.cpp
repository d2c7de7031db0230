// fbxtotorvex.exe itself, run unattended with its standard output in a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "converter_test_support.h"
#include "fbx_torvex_resources.h"
#include "test_support.h"
#include "windows_test_files.h"

namespace {
struct run_result {
  DWORD ExitCode;
  std::string Log;
};

// Runs the converter with Arguments, its standard output and error in a file.
run_result RunConverter(std::string const &Arguments) {
  std::string const LogPath = WindowsPath(TestTempPath("converter_exe.log"));
  SECURITY_ATTRIBUTES Inherit = {sizeof(Inherit), nullptr, TRUE};
  HANDLE Log = CreateFileA(LogPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, Log);
  STARTUPINFOA Startup = {};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  Startup.hStdOutput = Log;
  Startup.hStdError = Log;
  std::string const Exe = WindowsPath(TestTempPath("../fbxtotorvex.exe"));
  std::string Line = "\"" + Exe + "\" " + Arguments;
  PROCESS_INFORMATION Process = {};
  run_result Result = {0xFFFFFFFF, std::string()};
  if (!CreateProcessA(Exe.c_str(), &Line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process)) {
    ADD_FAILURE() << "cannot start " << Exe;
    CloseHandle(Log);
    return Result;
  }
  CloseHandle(Log);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Process.hProcess, 300000));
  GetExitCodeProcess(Process.hProcess, &Result.ExitCode);
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
  Result.Log = ReadWholeFile(LogPath);
  return Result;
}

TEST(ConverterExe, FirstRunLogsTheTitleAndStoresEveryNumericDefault) {
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quendry");
  // A file that is no FBX: the export thread ends the run, so the window is
  // never closed and nothing but the defaults reaches the registry.
  std::string const Folder = WindowsPath(FreshTestFolder("converter_exe_first"));
  WriteWholeFile(Folder + "\\damaged.fbx", "not an FBX file");
  run_result const Run = RunConverter("--unattended -i \"" + Folder + "\\damaged.fbx\"");
  EXPECT_EQ(2u, Run.ExitCode) << Run.Log;
  EXPECT_EQ(0u, Run.Log.find("Quillmoor 2.12.0.0")) << Run.Log;
  for (registry_number const &Default : RegistryNumberDefaults) {
    EXPECT_EQ(Default.Value, StoredRegistryNumber("Software\\Quendry\\Quillmoor", Default.Name)) << Default.Name;
  }
}

TEST(ConverterExe, FailedUnattendedRunsEndWithCodeTwo) {
  std::string const Folder = WindowsPath(FreshTestFolder("converter_exe_failed"));
  struct failure_case {
    char const *Name;
    std::string Arguments;
    char const *Message;
  } const Cases[] = {
      {"missing input", "--unattended -i \"" + Folder + "\\missing.fbx\" -o \"" + Folder + "\\a.kmf\"",
       "not found"},
      {"-i as the last argument is ignored", "--unattended -o \"" + Folder + "\\b.kmf\" -i", "Input file '' not found."},
      {"output path over the limit",
       "--unattended -i \"" + WindowsPath(AssimpFbxPath("box.fbx")) + "\" -o \"" + Folder + "\\" +
           std::string(300, 'o') + ".kmf\"",
       "characters refused"},
  };
  for (failure_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    run_result const Run = RunConverter(Case.Arguments);
    EXPECT_EQ(2u, Run.ExitCode) << Run.Log;
    EXPECT_NE(std::string::npos, Run.Log.find(Case.Message)) << Run.Log;
  }
}

TEST(ConverterExe, UnattendedRunWritesTheOutputGivenOrDerivedFromTheInput) {
  std::string const Folder = WindowsPath(FreshTestFolder("converter_exe_written"));
  std::string const Input = Folder + "\\scene.fbx";
  ASSERT_TRUE(CopyFileA(WindowsPath(AssimpFbxPath("box.fbx")).c_str(), Input.c_str(), FALSE));
  struct written_case {
    char const *Name;
    std::string Arguments;
    std::string Output;
  } const Cases[] = {
      {"-o given", "--unattended -i \"" + Input + "\" -o \"" + Folder + "\\out.kmf\"", Folder + "\\out.kmf"},
      {"no -o: beside the input", "--unattended -i \"" + Input + "\"", Folder + "\\scene.kmf"},
      {"-o a bare name: in the input's folder", "--unattended -o named -i \"" + Input + "\"", Folder + "\\named.kmf"},
  };
  for (written_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    run_result const Run = RunConverter(Case.Arguments);
    EXPECT_EQ(0u, Run.ExitCode) << Run.Log;
    EXPECT_EQ(0u, Run.Log.find("Quillmoor 2.12.0.0")) << Run.Log;
    EXPECT_NE("<missing>", ReadWholeFile(Case.Output)) << Run.Log;
  }
}

TEST(ConverterExe, IconAndTakeDialogAreBuiltIntoTheExe) {
  std::string const Exe = WindowsPath(TestTempPath("../fbxtotorvex.exe"));
  HMODULE Module = LoadLibraryExA(Exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, Module) << Exe;
  EXPECT_NE(nullptr, FindResourceA(Module, MAKEINTRESOURCEA(ConverterIconResource), (LPCSTR)RT_GROUP_ICON));
  EXPECT_NE(nullptr, FindResourceA(Module, MAKEINTRESOURCEA(TakeDialogResource), (LPCSTR)RT_DIALOG));
  FreeLibrary(Module);
}

}  // namespace
