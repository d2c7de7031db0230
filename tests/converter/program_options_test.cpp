// The converter's command-line options, stored window style and placement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fbx_torvex_program.h"
#include "torvex_log.h"

namespace {
// Builds the raw command line by adding each argument and a space, so {"exe", "-i"} becomes "exe
// -i ". Both forms go to ReadProgramOptions with a zeroed state, so every option a case does not
// set reads back empty.
program_state Read(std::vector<std::string> const &Arguments) {
  program_state State{};
  std::string Line;
  for (std::string const &Argument : Arguments) Line += Argument + " ";
  ReadProgramOptions(Line.c_str(), Arguments, &State);
  return State;
}

// In each case an option takes the argument that follows it. An option given as the last argument
// is dropped, and a repeated option keeps its later value. Only -textkey also matches as the end
// of a longer argument. Values are scanned as options too: in "-i -o x.kmf" the input becomes "-o"
// and "-o" still takes "x.kmf". Argument 0 is scanned like any other.
TEST(ProgramOptions, OptionsTakeTheNextArgumentAndALastOptionIsIgnored) {
  struct option_case {
    char const *Name;
    std::vector<std::string> Arguments;
    char const *Input, *Output, *Settings, *Take, *TextKey;
  } const Cases[] = {
      {"all five", {"exe", "-i", "a.fbx", "-o", "b.kmf", "-s", "s.tvs", "-t", "Rig|Wave", "-textkey", "k.txt"},
       "a.fbx", "b.kmf", "s.tvs", "Rig|Wave", "k.txt"},
      {"-i last is ignored", {"exe", "-o", "b.kmf", "-i"}, "", "b.kmf", "", "", ""},
      {"a later match replaces", {"exe", "-i", "a.fbx", "-i", "c.fbx"}, "c.fbx", "", "", "", ""},
      {"textkey inside a longer word", {"exe", "--textkey", "k.txt"}, "", "", "", "", "k.txt"},
      {"textkey as a suffix", {"exe", "use-textkey", "k.txt"}, "", "", "", "", "k.txt"},
      {"options match whole arguments only", {"exe", "-in", "a.fbx", "-I", "b.fbx", "x-o", "c"}, "", "", "", "", ""},
      {"values are tested too", {"exe", "-i", "-o", "x.kmf"}, "-o", "x.kmf", "", "", ""},
      {"program name alone", {"exe"}, "", "", "", "", ""},
      {"the program name is an argument", {"-t", "take"}, "", "", "", "take", ""},
  };
  for (option_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    program_state const State = Read(Case.Arguments);
    EXPECT_EQ(Case.Input, State.InputOption);
    EXPECT_EQ(Case.Output, State.OutputOption);
    EXPECT_EQ(Case.Settings, State.SettingsOption);
    EXPECT_EQ(Case.Take, State.TakeOption);
    EXPECT_EQ(Case.TextKey, State.TextKeyOption);
  }
}

// Unattended and Console are found as substrings of the whole line, so a quoted "x--unattended"
// still counts. A null line with no arguments leaves both flags false.
TEST(ProgramOptions, UnattendedAndConsoleCountAnywhereInTheLine) {
  program_state State{};
  ReadProgramOptions("exe.exe \"x--unattended\"", {"exe.exe", "x--unattended"}, &State);
  EXPECT_TRUE(State.Unattended);
  EXPECT_FALSE(State.Console);
  ReadProgramOptions("exe.exe --console", {"exe.exe", "--console"}, &State);
  EXPECT_TRUE(State.Console);
  program_state Empty{};
  ReadProgramOptions(nullptr, {}, &Empty);
  EXPECT_FALSE(Empty.Unattended);
  EXPECT_FALSE(Empty.Console);
}

// The global ProgramState starts with the export dialog on and overwrite and view-result off. The
// title, version and two registry key strings are compared exactly, so any change to them must be
// made here as well.
TEST(ProgramOptions, ShowExportDialogStartsOnAndTheNamesAreTheProgramsOwn) {
  EXPECT_TRUE(ProgramState.ShowExportDialog);
  EXPECT_FALSE(ProgramState.Overwrite);
  EXPECT_FALSE(ProgramState.ViewResult);
  EXPECT_STREQ("Quillmoor", ConverterTitle);
  EXPECT_STREQ("2.12.0.0", ConverterVersion);
  EXPECT_STREQ("Software\\Quendry\\Quillmoor", ProgramRegistryKey);
  EXPECT_STREQ("Software\\Quendry", MakerRegistryKey);
}

// Every case expects one of two values, 0xCA0000 or 0x1CA0000, whatever bits were stored. Zero and
// unrelated high bits fall back to 0xCA0000, while an all-ones value keeps the larger style.
TEST(WindowPlacement, DamagedStoredStyleIsMaskedToTheTwoWindowStyles) {
  struct style_case {
    torvex_uint32 Stored, Expected;
  } const Cases[] = {
      {0xCA0000, 0xCA0000},     {0x1CA0000, 0x1CA0000}, {0, 0xCA0000},
      {0x40000000, 0xCA0000},   // a child window would never show
      {0xFFFFFFFF, 0x1CA0000},  {0x1000000, 0x1CA0000}, {0x10CA0000, 0xCA0000},
  };
  for (style_case const &Case : Cases) EXPECT_EQ(Case.Expected, MaskWindowStyle(Case.Stored)) << Case.Stored;
}

}  // namespace

namespace {
// Information lines are the bare message plus a newline. Warnings and errors get a "file(line):"
// prefix and three spaces. A 2000-character message in a 16-byte buffer is cut to 15 characters
// plus the terminator, and 15 is returned, which is the count written rather than the length
// needed.
TEST(ProgramOptions, LogLinesAreTheBareMessageForInformationAndFileLineOtherwise) {
  char Buffer[1024];
  FormatConverterLogLine(InfoLog, "a.cpp", 12, "Hello", Buffer, sizeof(Buffer));
  EXPECT_STREQ("Hello\n", Buffer);
  FormatConverterLogLine(WarningLog, "a.cpp", 12, "Careful", Buffer, sizeof(Buffer));
  EXPECT_STREQ("a.cpp(12):   Careful\n", Buffer);
  FormatConverterLogLine(ErrorLog, "b.cpp", 7, "Broken", Buffer, sizeof(Buffer));
  EXPECT_STREQ("b.cpp(7):   Broken\n", Buffer);
  std::string const Long(2000, 'x');
  char Small[16];
  EXPECT_EQ(15, FormatConverterLogLine(InfoLog, "a.cpp", 1, Long.c_str(), Small, sizeof(Small)));
  EXPECT_EQ(15u, std::strlen(Small));
}
}  // namespace
