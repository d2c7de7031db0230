// The take an export uses: a named take must be one of the file's; an
// unattended run that names another fails before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "fbx_test_support.h"
#include "fbx_torvex_export.h"
#include "fbxsdk.h"
#include "test_support.h"

namespace {
TEST(ExportTake, NamedTakeMustBeOneOfTheFilesTakes) {
  fbx_test_scene S;
  FbxAnimStack::Create(S.Scene, "Walk");
  FbxAnimStack::Create(S.Scene, "Run");
  struct take_case {
    char const *Name;
    char const *Given;
    bool Unattended;
    take_choice Choice;
    char const *Take;
    char const *Message;  // "" for none
  } const Cases[] = {
      {"a take of the file", "Run", true, TakeChosen, "Run", ""},
      {"no take given, unattended: the first stack", "", true, TakeChosen, "", ""},
      {"a take the file does not have, unattended", "Jump", true, TakeRefused, "Jump",
       "Take 'Jump' not found in 'in.fbx'. The file's takes: 'Walk', 'Run'."},
      {"letter case counts", "run", true, TakeRefused, "run", "Take 'run' not found"},
#ifndef _WIN32
      // Interactive runs keep the name after the warning (a box on Windows,
      // so only the native build, whose boxes are log lines, runs it).
      {"a take the file does not have, interactive", "Jump", false, TakeChosen, "Jump",
       "Take 'Jump' not found in 'in.fbx'. The file's takes: 'Walk', 'Run'."},
#endif
  };
  for (take_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    export_job Job;
    Job.InputPath = "in.fbx";
    Job.TakeName = Case.Given;
    Job.Unattended = Case.Unattended;
    log_capture Log;
    std::string Take = "left over";
    EXPECT_EQ(Case.Choice, ChooseTake(Job, S.Scene, &Take));
    EXPECT_EQ(Case.Take, Take);
    if (*Case.Message) {
      EXPECT_TRUE(Log.Contains(Case.Message)) << Log.All();
    } else {
      EXPECT_EQ(0, Log.CountOfType(ErrorLog)) << Log.All();
    }
  }
}

TEST(ExportTake, FileWithoutTakesSaysSo) {
  fbx_test_scene S;
  export_job Job;
  Job.InputPath = "in.fbx";
  Job.TakeName = "Walk";
  Job.Unattended = 1;
  log_capture Log;
  std::string Take;
  EXPECT_EQ(TakeRefused, ChooseTake(Job, S.Scene, &Take));
  EXPECT_TRUE(Log.Contains("The file's takes: none.")) << Log.All();
}
}  // namespace
