// fbxtotorvex.exe itself, run unattended with its standard output in a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "converter_test_support.h"
#include "fbx_test_support.h"
#include "loaded_tree.h"
#include "torvex_data_model.h"
#include "fbx_torvex_resources.h"
#include "test_support.h"
#include "windows_test_files.h"
#include "windows_test_windows.h"
#include "winxx_file_io.h"

namespace {
std::wstring Utf8ToWide(std::string const &Text) {
  std::wstring Wide;
  EXPECT_TRUE(MultiByteToWide(CP_UTF8, Text, &Wide)) << Text;
  return Wide;
}

struct run_result {
  DWORD ExitCode;
  std::string Log;
};

// The log of a run. Read with every sharing allowed: a process the converter
// made Wine start (its desktop) may hold the log it inherited.
std::string ReadLog(std::string const &Path) {
  HANDLE File = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return "<missing>";
  std::string Text;
  char Buffer[4096];
  DWORD Read = 0;
  while (ReadFile(File, Buffer, sizeof(Buffer), &Read, nullptr) && Read > 0) Text.append(Buffer, Read);
  CloseHandle(File);
  return Text;
}

// A started converter: its process and the file its output goes to.
struct started_converter {
  HANDLE Process;
  DWORD ProcessId;
  std::string LogPath;
};

// Starts the converter with Arguments (wide, so any name reaches it as
// typed), its standard output and error in a file of its own. Process is
// null when it cannot be started.
started_converter StartConverterWide(std::wstring const &Arguments) {
  // A log of its own for every run, as an earlier one may still be held.
  static int Runs = 0;
  std::string const LogPath = WindowsPath(TestTempPath("converter_exe_" + std::to_string(Runs++) + ".log"));
  SECURITY_ATTRIBUTES Inherit = {sizeof(Inherit), nullptr, TRUE};
  HANDLE Log = CreateFileA(LogPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, Log) << GetLastError() << " " << LogPath;
  STARTUPINFOW Startup = {};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  Startup.hStdOutput = Log;
  Startup.hStdError = Log;
  std::string const Exe = WindowsPath(TestTempPath("../../fbxtotorvex.exe"));
  std::wstring const WideExe = Utf8ToWide(Exe);
  std::wstring Line = L"\"" + WideExe + L"\" " + Arguments;
  PROCESS_INFORMATION Process = {};
  bool const Started =
      CreateProcessW(WideExe.c_str(), &Line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process);
  CloseHandle(Log);
  if (!Started) {
    ADD_FAILURE() << "cannot start " << Exe;
    return {nullptr, 0, LogPath};
  }
  CloseHandle(Process.hThread);
  return {Process.hProcess, Process.dwProcessId, LogPath};
}

// Waits for a started converter to end; its exit code and log. The
// process handle is closed (Process null).
run_result FinishConverter(started_converter &Converter) {
  run_result Result = {0xFFFFFFFF, std::string()};
  if (!Converter.Process) return Result;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Converter.Process, 300000));
  GetExitCodeProcess(Converter.Process, &Result.ExitCode);
  CloseHandle(Converter.Process);
  Converter.Process = nullptr;
  Result.Log = ReadLog(Converter.LogPath);
  return Result;
}

// Runs the converter with Arguments to its end.
run_result RunConverterWide(std::wstring const &Arguments) {
  started_converter Converter = StartConverterWide(Arguments);
  return FinishConverter(Converter);
}

run_result RunConverter(std::string const &Arguments) { return RunConverterWide(Utf8ToWide(Arguments)); }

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

// The export thread's stack is the converter's own: a 5,000-bone chain
// still exports unattended, the last bone at 5,000 units along x.
TEST(ConverterExe, DeepBoneChainExportsUnattended) {
  std::string const Folder = FreshTestFolder("converter_exe_chain");
  std::string const Input = WriteTestFile("converter_exe_chain/chain.fbx", FbxBoneChainBytes(5000, true));
  std::string const Output = Folder + "/chain.tvx";
  run_result const Run =
      RunConverter("--unattended -i \"" + WindowsPath(Input) + "\" -o \"" + WindowsPath(Output) + "\"");
  ASSERT_EQ(0u, Run.ExitCode) << Run.Log;
  loaded_tree Tree;
  std::string Error;
  ASSERT_TRUE(LoadTreeFromBytes(ReadTestFile(Output), &Tree, &Error)) << Error;
  torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
  ASSERT_TRUE(Root && Root->SkeletonCount >= 1);
  torvex_skeleton const *Skeleton;  // loaded arrays need not be pointer-aligned
  std::memcpy(&Skeleton, Root->Skeletons, sizeof(Skeleton));
  ASSERT_EQ(5000, Skeleton->BoneCount);
  EXPECT_STREQ("Bone5000", Skeleton->Bones[4999].Name);
  EXPECT_EQ(-5000.0f, Skeleton->Bones[4999].InverseWorldTransform[12]);
  FreeLoadedTree(&Tree);
}

TEST(ConverterExe, IconAndTakeDialogAreBuiltIntoTheExe) {
  std::string const Exe = WindowsPath(TestTempPath("../../fbxtotorvex.exe"));
  HMODULE Module = LoadLibraryExA(Exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, Module) << Exe;
  EXPECT_NE(nullptr, FindResourceA(Module, MAKEINTRESOURCEA(ConverterIconResource), (LPCSTR)RT_GROUP_ICON));
  EXPECT_NE(nullptr, FindResourceA(Module, MAKEINTRESOURCEA(TakeDialogResource), (LPCSTR)RT_DIALOG));
  FreeLibrary(Module);
}

// An output folder that cannot be made (a file stands where it would go)
// used to be reported and then cost a whole import and export, which failed
// at the write with four more errors. Now it is one error before anything
// is read, and exit code 2.
TEST(ConverterExe, OutputFolderThatCannotBeMadeIsOneErrorBeforeTheImport) {
  std::string const Folder = WindowsPath(FreshTestFolder("converter_exe_blocked"));
  WriteWholeFile(Folder + "\\blocker", "a file where the output's folder would go");
  run_result const Run = RunConverter("--unattended -i \"" + WindowsPath(AssimpFbxPath("box.fbx")) + "\" -o \"" +
                                      Folder + "\\blocker\\deeper\\box.kmf\"");
  EXPECT_EQ(2u, Run.ExitCode) << Run.Log;
  EXPECT_NE(std::string::npos,
            Run.Log.find("Cannot create output path '" + Folder + "\\blocker\\deeper\\'; nothing was exported."))
      << Run.Log;
  EXPECT_EQ(std::string::npos, Run.Log.find("Input: ")) << "the import started:\n" << Run.Log;
  size_t ErrorLines = 0;
  for (size_t At = Run.Log.find("):   "); At != std::string::npos; At = Run.Log.find("):   ", At + 1)) ++ErrorLines;
  EXPECT_EQ(1u, ErrorLines) << Run.Log;
}

// A read-only output used to be replaced under Wine run as root, losing its
// read-only mark. Now the run is refused before the import with one error
// naming the file and exit code 2, the file kept with its bytes and mark.
TEST(ConverterExe, ReadOnlyOutputIsRefusedAndKept) {
  std::string const Folder = WindowsPath(FreshTestFolder("converter_exe_read_only"));
  std::string const Output = Folder + "\\kept.kmf";
  WriteWholeFile(Output, "an older output");
  ASSERT_TRUE(SetFileAttributesA(Output.c_str(), FILE_ATTRIBUTE_READONLY));
  run_result const Run =
      RunConverter("--unattended -i \"" + WindowsPath(AssimpFbxPath("box.fbx")) + "\" -o \"" + Output + "\"");
  DWORD const Attributes = GetFileAttributesA(Output.c_str());
  std::string const Kept = ReadWholeFile(Output);
  SetFileAttributesA(Output.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(2u, Run.ExitCode) << Run.Log;
  EXPECT_NE(std::string::npos, Run.Log.find("Output file '" + Output + "' is read-only; nothing was exported."))
      << Run.Log;
  EXPECT_EQ(std::string::npos, Run.Log.find("Input: ")) << "the import started:\n" << Run.Log;
  EXPECT_TRUE(Kept == "an older output") << "the output was replaced";
  EXPECT_TRUE(Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY))
      << "the output lost its read-only mark";
}

std::string ControlText(HWND Control) {
  char Text[1024] = "";
  SendMessageA(Control, WM_GETTEXT, sizeof(Text), (LPARAM)Text);
  return Text;
}

// The main window's status line: the static control that is no label.
std::string MainStatusText(HWND Main) {
  for (HWND Control = FindWindowExA(Main, nullptr, "Static", nullptr); Control;
       Control = FindWindowExA(Main, Control, "Static", nullptr)) {
    std::string const Text = ControlText(Control);
    if (Text != "Input fbx: " && Text != "Output kmf:") return Text;
  }
  return "<none>";
}

bool Running(HANDLE Process) { return WaitForSingleObject(Process, 0) == WAIT_TIMEOUT; }

// A window session that had seen a failed or cancelled export used to end
// with exit code 2 when its window was closed, even after a later export
// succeeded, and its status line went back to "Ready to export" as if
// nothing had happened. Now closing the window ends the session with 0, and
// each export's result stays on the status line until the next one.
TEST(ConverterExe, WindowSessionKeepsEachExportsResultAndClosesWithZero) {
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quendry");  // the defaults: no settings window, no overwrite
  std::string const Folder = WindowsPath(FreshTestFolder("converter_exe_session"));
  std::string const Damaged = Folder + "\\damaged.fbx";
  std::string const Scene = Folder + "\\scene.fbx";
  WriteWholeFile(Damaged, "not an FBX file");
  ASSERT_TRUE(CopyFileA(WindowsPath(AssimpFbxPath("box.fbx")).c_str(), Scene.c_str(), FALSE));
  started_converter Converter =
      StartConverterWide(Utf8ToWide("-i \"" + Damaged + "\" -o \"" + Folder + "\\out.kmf\""));
  ASSERT_NE(nullptr, Converter.Process);
  // A session left open by a failed check would keep the test program's
  // output open.
  struct ender {
    started_converter *Converter;
    ~ender() {
      if (Converter->Process && Running(Converter->Process)) TerminateProcess(Converter->Process, 99);
      if (Converter->Process) CloseHandle(Converter->Process);
    }
  } const EndLeftSession = {&Converter};
  // The window is found as it is made; it is whole once shown.
  HWND Main = nullptr;
  while (Running(Converter.Process) &&
         !((Main = FindProcessTopWindow(Converter.ProcessId, "TorvexFBXExporter", nullptr)) && IsWindowVisible(Main)))
    Sleep(20);
  ASSERT_NE(nullptr, Main) << ReadLog(Converter.LogPath);
  HWND const Export = FindWindowExA(Main, nullptr, "Button", "Export");
  HWND const Close = FindWindowExA(Main, nullptr, "Button", "Close");
  HWND const Input = FindWindowExA(Main, nullptr, "ComboBox", nullptr);
  ASSERT_TRUE(Export && Close && Input);

  // Starts an export as the Export button does (the start has happened when
  // the call returns) and waits for the window to show its end, pressing OK
  // in the boxes it shows on the way (their texts go to Boxes). A box is
  // found as soon as it exists, and read once it has set its text.
  std::vector<std::string> Boxes;
  auto ExportToItsEnd = [&]() {
    SendMessageA(Main, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Export);
    while (Running(Converter.Process) &&
           !(IsWindowEnabled(Export) && MainStatusText(Main).rfind("Exporting ", 0) != 0)) {
      if (HWND Box = FindMessageBox(Converter.ProcessId, nullptr)) {
        Boxes.push_back(MessageBoxText(Box));
        SendMessageA(Box, WM_COMMAND, IDOK, 0);
        while (Running(Converter.Process) && IsWindow(Box)) Sleep(20);
      }
      Sleep(20);
    }
    return MainStatusText(Main);
  };
  std::string const Failed = ExportToItsEnd();
  EXPECT_EQ(0u, Failed.find("Last export ended without writing out.kmf. Ready to export ")) << Failed;
  // The failure's reason is shown where the user looks, not in the log alone.
  ASSERT_EQ(1u, Boxes.size());
  EXPECT_NE(std::string::npos, Boxes[0].find("Unable to import FBX Document " + Damaged)) << Boxes[0];
  Boxes.clear();
  SendMessageW(Input, WM_SETTEXT, 0, (LPARAM)Utf8ToWide(Scene).c_str());
  std::string const Written = ExportToItsEnd();
  EXPECT_EQ(0u, Written.find("Last export wrote out.kmf. Ready to export ")) << Written;
  EXPECT_NE("<missing>", ReadWholeFile(Folder + "\\out.kmf"));
  EXPECT_TRUE(Boxes.empty()) << Boxes[0];

  PostMessageA(Main, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Close);
  run_result const Run = FinishConverter(Converter);
  EXPECT_EQ(0u, Run.ExitCode) << Run.Log;
  EXPECT_NE(std::string::npos, Run.Log.find("Input: " + Damaged)) << Run.Log;
}

// The files below Folder, by their paths relative to it ('/' between
// folders, names as UTF-8), with their bytes.
std::map<std::string, std::string> FilesBelow(std::string const &Folder) {
  std::map<std::string, std::string> Files;
  std::filesystem::path const Root = std::filesystem::u8path(Folder);
  for (auto const &Entry : std::filesystem::recursive_directory_iterator(Root)) {
    if (!Entry.is_regular_file()) continue;
    std::string const Name = Entry.path().lexically_relative(Root).generic_u8string();
    std::ifstream File(Entry.path(), std::ios::binary);
    Files[Name] = std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  }
  return Files;
}

void PutFile(std::string const &Folder, std::string const &Name, std::string const &Bytes) {
  std::filesystem::path const Path = std::filesystem::u8path(Folder + "/" + Name);
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string Replace(std::string Text, std::string const &Mark, std::string const &With) {
  for (size_t At; (At = Text.find(Mark)) != std::string::npos;) Text.replace(At, Mark.size(), With);
  return Text;
}

// Unattended runs with names the ANSI code pages of old hold no code for,
// and requests that cannot be honoured: each either writes the named output
// from the named input, or ends with exit code 2 and a message naming what
// was asked, leaving every file as it was. "{F}" stands for the case's own
// folder; "{box}" for the bytes of an FBX file, "*" in the files after the
// run for any bytes.
TEST(ConverterExe, NamesAreKeptExactlyAndUnhonouredRequestsFail) {
  std::string const Box = ReadWholeFile(WindowsPath(AssimpFbxPath("box.fbx")));
  ASSERT_NE("<missing>", Box);
  struct name_case {
    char const *Name;
    std::map<std::string, std::string> Before;
    std::string Arguments;
    DWORD ExitCode;
    std::string Message;
    std::map<std::string, std::string> After;
  } const Cases[] = {
      {"Latin accents, output beside the input",
       {{"caf\u00e9 \u00fc/mod\u00e8le.fbx", "{box}"}},
       "-i \"{F}\\caf\u00e9 \u00fc\\mod\u00e8le.fbx\"", 0, "Quillmoor",
       {{"caf\u00e9 \u00fc/mod\u00e8le.fbx", "{box}"}, {"caf\u00e9 \u00fc/mod\u00e8le.kmf", "*"}}},
      {"Japanese input and output folders",
       {{"\u65e5\u672c\u8a9e/\u30e2\u30c7\u30eb.fbx", "{box}"}},
       "-i \"{F}\\\u65e5\u672c\u8a9e\\\u30e2\u30c7\u30eb.fbx\" -o \"{F}\\\u51fa\u529b\\\u7d50\u679c.kmf\"", 0,
       "Quillmoor",
       {{"\u65e5\u672c\u8a9e/\u30e2\u30c7\u30eb.fbx", "{box}"}, {"\u51fa\u529b/\u7d50\u679c.kmf", "*"}}},
      {"full-width names of missing files are not their ASCII look-alikes",
       {{"good.fbx", "{box}"}, {"OUT.kmf", "old"}},
       "-i \"{F}\\\uff47\uff4f\uff4f\uff44.fbx\" -o \"{F}\\\uff4f\uff55\uff54.kmf\"", 2,
       "Input file '{F}\\\uff47\uff4f\uff4f\uff44.fbx' not found.",
       {{"good.fbx", "{box}"}, {"OUT.kmf", "old"}}},
      {"full-width dots and backslash are one file name",
       {{"\uff47\uff4f\uff4f\uff44.fbx", "{box}"}},
       "-i \"{F}\\\uff47\uff4f\uff4f\uff44.fbx\" -o \"{F}\\t\\\uff0e\uff0e\uff3cx.kmf\"", 0, "Quillmoor",
       {{"\uff47\uff4f\uff4f\uff44.fbx", "{box}"}, {"t/\uff0e\uff0e\uff3cx.kmf", "*"}}},
      {"output is the input",
       {{"model.fbx", "{box}"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\model.fbx\"", 2, "Output file '{F}\\model.fbx' is the input file",
       {{"model.fbx", "{box}"}}},
      {"output is the input in other letter case",
       {{"model.fbx", "{box}"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\MODEL.FBX\"", 2, "Output file '{F}\\MODEL.FBX' is the input file",
       {{"model.fbx", "{box}"}}},
      {"output is the input through a parent step",
       {{"model.fbx", "{box}"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\sub\\..\\Model.fbx\"", 2, "is the input file",
       {{"model.fbx", "{box}"}}},
      {"take the file does not have",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\out.kmf\" -t NoSuchTake", 2,
       "Take 'NoSuchTake' not found in '{F}\\model.fbx'. The file's takes: ",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}}},
      {"missing settings file",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\out.kmf\" -s \"{F}\\missing.tvs\"", 2,
       "Settings file '{F}\\missing.tvs' not found.",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}}},
      {"damaged settings file",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}, {"damaged.tvs", "not a settings file"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\out.kmf\" -s \"{F}\\damaged.tvs\"", 2,
       "Unable to read settings file '{F}\\damaged.tvs': it is damaged. To mend it, save the settings again from "
       "the settings window (\"Files\" > \"Save top-level settings to file\") to write a good file.",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}, {"damaged.tvs", "not a settings file"}}},
      {"missing text-key file",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}},
       "-i \"{F}\\model.fbx\" -o \"{F}\\out.kmf\" -textkey \"{F}\\keys.txt\"", 2,
       "Text key file '{F}\\keys.txt' not found.",
       {{"model.fbx", "{box}"}, {"out.kmf", "old"}}},
  };
  std::string const Base = WindowsPath(FreshTestFolder("converter_exe_names"));
  int Index = 0;
  for (name_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string const Folder = Base + "\\case" + std::to_string(Index++);
    auto Fill = [&](std::string const &Text) {
      return Replace(Replace(Text, "{F}", Folder), "{box}", Box);
    };
    std::filesystem::remove_all(std::filesystem::u8path(Folder));
    for (auto const &File : Case.Before) PutFile(Folder, File.first, Fill(File.second));
    run_result const Run = RunConverter("--unattended " + Fill(Case.Arguments));
    EXPECT_EQ(Case.ExitCode, Run.ExitCode) << Run.Log;
    EXPECT_NE(std::string::npos, Run.Log.find(Fill(Case.Message))) << Run.Log;
    std::map<std::string, std::string> Files = FilesBelow(Folder);
    std::map<std::string, std::string> Expected;
    for (auto const &File : Case.After) Expected[File.first] = File.second == "*" ? Files[File.first] : Fill(File.second);
    EXPECT_EQ(Expected.size(), Files.size()) << Run.Log;
    for (auto const &File : Expected) {
      auto const Found = Files.find(File.first);
      ASSERT_NE(Found, Files.end()) << File.first << "\n" << Run.Log;
      EXPECT_FALSE(Found->second.empty()) << File.first;
      EXPECT_TRUE(Found->second == File.second) << File.first;
    }
    for (auto const &File : Files) EXPECT_TRUE(Expected.count(File.first)) << "unexpected " << File.first;
  }
}

}  // namespace
