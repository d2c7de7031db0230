// What an export is asked for must be what it uses: a named take must be
// one of the file's, a named settings file must read whole; an unattended
// run asked for anything else fails before anything is written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fbx_test_support.h"
#include "export_test_support.h"
#include "fbx_torvex_export.h"
#include "fbxsdk.h"
#include "test_support.h"
#include "torvex_settings_catalogue.h"

namespace {
TEST(ExportRequests, NamedTakeMustBeOneOfTheFilesTakes) {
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
      // Interactive runs warn and then choose as when no take was named: the
      // take dialog, which the native build never shows (its boxes are log
      // lines), so the first stack. Never the missing name.
      {"a take the file does not have, interactive", "Jump", false, TakeCancelled, "",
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

TEST(ExportRequests, FileWithoutTakesSaysSo) {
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

// A settings file damaged inside a category's block, or with bytes after
// its end, used to be taken: the export logged the damage, went on with
// settings other than the file's, replaced the older output and ended with
// 0. Every settings file that does not read whole now ends the run with 2
// before the import, and the older output stays as it was.
TEST(ExportRequests, UnattendedSettingsFileMustReadWhole) {
  std::string const Whole = WriteExportSettingsFile("whole.tvs", NativePlatformOptionId, NoCompressionOptionId);
  std::ifstream In(Whole, std::ios::binary);
  std::string const Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string LastBytesJunk = Bytes;
  LastBytesJunk.replace(LastBytesJunk.size() - 16, 16, "junk junk junk j");
  std::string CategoryMagic = Bytes;  // the first category's requester block, after its tree magic
  size_t const Category = CategoryMagic.find("\xBA\xBA\x5E\xCA", 4);
  ASSERT_NE(std::string::npos, Category);
  CategoryMagic[Category + 4] ^= 1;
  struct settings_case {
    char const *Name;
    std::string Content;  // empty: the whole file as written
    torvex_int32 ExitCode;
  } const Cases[] = {
      {"a whole settings file", "", 0},
      {"not a settings file", "not a settings file", 2},
      {"a settings file cut short", Bytes.substr(0, Bytes.size() / 2), 2},
      {"its last bytes junk", LastBytesJunk, 2},
      {"a category's requester magic damaged", CategoryMagic, 2},
      {"junk appended", Bytes + "junk", 2},
      {"written twice", Bytes + Bytes, 2},
  };
  std::string const Output = TestTempPath("requests_box.tvx");
  std::string const Old = "an older output";
  for (settings_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Settings = Whole;
    if (!Case.Content.empty()) {
      Settings = TestTempPath("damaged.tvs");
      std::ofstream(Settings, std::ios::binary) << Case.Content;
    }
    std::ofstream(Output, std::ios::binary) << Old;
    export_job Job;
    Job.InputPath = AssimpFbxPath("box.fbx");
    Job.OutputPath = Output;
    Job.SettingsPath = Settings;
    Job.Unattended = 1;
    log_capture Log;
    EXPECT_EQ(Case.ExitCode, RunExportJob(Job)) << Log.All();
    std::ifstream File(Output, std::ios::binary);
    std::string const Now((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Case.ExitCode == 0, Now != Old) << "older output " << (Now == Old ? "kept" : "replaced");
    if (Case.ExitCode) {
      EXPECT_TRUE(Log.Contains("Unable to read settings file '" + Settings + "': it is damaged.")) << Log.All();
      EXPECT_TRUE(Log.Contains("Nothing was exported.")) << Log.All();
      EXPECT_FALSE(Log.Contains("Input: ")) << "the file was imported: " << Log.All();
    }
  }
}
}  // namespace
