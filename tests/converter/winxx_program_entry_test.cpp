// The program entry's command line as the system splits it.
#include <gtest/gtest.h>

#include <string>

#include "fbx_torvex_program.h"
#include "winxx_fbx_torvex_entry.h"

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
}  // namespace
