// The program entry's command line as the system splits it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "fbx_torvex_program.h"
#include "winxx_fbx_torvex_entry.h"
#include "winxx_file_io.h"

namespace {
TEST(ProgramEntry, WideCommandLineIsSplitByTheSystemAndConverted) {
  ProgramState = {};
  ASSERT_TRUE(ReadCommandLine(
      L"\"C:\\Program Files\\fbxtotorvex.exe\" --unattended -i \"C:\\my scenes\\a.fbx\" --textkey k.txt -t \"Rig|Wave\" -o"));
  EXPECT_TRUE(ProgramState.Unattended);
  EXPECT_FALSE(ProgramState.Console);
  EXPECT_EQ("C:\\my scenes\\a.fbx", ProgramState.InputOption);
  EXPECT_EQ("k.txt", ProgramState.TextKeyOption);
  EXPECT_EQ("Rig|Wave", ProgramState.TakeOption);
  EXPECT_EQ("", ProgramState.OutputOption);  // "-o" last is ignored
}

TEST(ProgramEntry, WideTextIsConvertedWithTheAnsiCodePage) {
  EXPECT_EQ("plain", WideToAnsiString(L"plain"));
  EXPECT_EQ("", WideToAnsiString(L""));
  EXPECT_EQ("", WideToAnsiString(nullptr));
}

// The test program runs without the converter's manifest, in a code page
// other than UTF-8: what that code page cannot hold is refused, never
// replaced by a look-alike.
TEST(ProgramEntry, NamesOutsideTheCodePageAreRefusedNotBestFitted) {
  ASSERT_NE(CP_UTF8, GetACP());
  struct name_case {
    char const *Name;
    wchar_t const *Wide;
    bool Exact;
  } const Cases[] = {
      {"full-width letters", L"\uff47\uff4f\uff4f\uff44.fbx", false},
      {"full-width dots and backslash", L"t\\\uff0e\uff0e\uff3cx.kmf", false},
      {"Japanese", L"\u65e5\u672c\u8a9e\\\u30e2\u30c7\u30eb.fbx", false},
      {"unpaired surrogate", L"a\xd800.fbx", false},
      {"ASCII", L"C:\\a\\b.fbx", true},
  };
  for (name_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Ansi = "left over";
    EXPECT_EQ(Case.Exact, WideToExactAnsi(Case.Wide, &Ansi));
    if (!Case.Exact) {
      EXPECT_EQ("", Ansi);
      EXPECT_EQ("", WideToAnsiString(Case.Wide));
      // Shown for messages with the default character, never a look-alike.
      std::string const Shown = WideToShownAnsi(Case.Wide);
      EXPECT_NE(std::string::npos, Shown.find('?')) << Shown;
      EXPECT_EQ(std::string::npos, Shown.find("good")) << Shown;
      EXPECT_EQ(std::string::npos, Shown.find("..")) << Shown;
    }
  }
  // A character the code page holds is kept exactly (1252: e acute).
  if (GetACP() == 1252) {
    EXPECT_EQ("caf\xe9", WideToAnsiString(L"caf\u00e9"));
  }
}

TEST(ProgramEntry, ArgumentOutsideTheCodePageIsRefusedAndNamed) {
  ProgramState = {};
  ASSERT_TRUE(ReadCommandLine(L"exe --unattended -i \uff47\uff4f\uff4f\uff44.fbx -o out.kmf"));
  EXPECT_TRUE(ProgramState.Unattended);
  EXPECT_EQ("", ProgramState.InputOption);
  EXPECT_EQ("out.kmf", ProgramState.OutputOption);
  EXPECT_EQ("????.fbx", ProgramState.RefusedName);
  ProgramState = {};
}
}  // namespace
