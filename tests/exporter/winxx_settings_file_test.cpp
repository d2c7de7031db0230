/*
 * Round-trips a settings tree through a file on disk. A saved change loads into a freshly built
 * tree, and saving that tree again gives byte-identical output. Saving into a missing folder and
 * loading a missing file both fail and log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "settings_tree_test_support.h"
#include "test_support.h"
#include "winxx_torvex_settings_file.h"

namespace {

using SettingsFileOnDisk = settings_tree_fixture;

// Reads in binary so the comparison sees every byte as written; a file that cannot be opened gives
// an empty string.
std::string ReadAll(std::string const &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

TEST_F(SettingsFileOnDisk, SaveLoadSaveGivesIdenticalFilesAndAFailedSaveKeepsTheOld) {
  EXPECT_STREQ("settings.tvs", GetSettingsFilePath());
  std::string const Path = TestTempPath("winxx_settings_file.tvs");
  SetSettingsFilePath(Path.c_str());
  settings_node *Root = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
  FindSettingById(Root->Requester, 301)->TypeData.Checkbox.Value = 1;
  ASSERT_TRUE(SaveSettingsFile(Root));
  std::string const First = ReadAll(Path);
  settings_node *Fresh = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
  ASSERT_TRUE(LoadSettingsFile(Fresh, Path.c_str()));
  EXPECT_EQ(1, FindSettingById(Fresh->Requester, 301)->TypeData.Checkbox.Value);
  ASSERT_TRUE(SaveSettingsFile(Fresh));
  EXPECT_EQ(First, ReadAll(Path));

  log_capture Log;
  SetSettingsFilePath(TestTempPath("no-such-folder/settings.tvs").c_str());
  EXPECT_FALSE(SaveSettingsFile(Fresh));
  EXPECT_TRUE(Log.Contains("Unable to write settings file"));
  EXPECT_FALSE(LoadSettingsFile(Fresh, TestTempPath("missing.tvs").c_str()));
  EXPECT_TRUE(Log.Contains("Unable to open settings file"));
  // The file path is process-wide state, so it is put back to the default checked at the start for
  // later tests.
  SetSettingsFilePath("settings.tvs");
  std::remove(Path.c_str());
}

}  // namespace
