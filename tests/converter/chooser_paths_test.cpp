// The path pickers' rules: path parts, the derived output path, histories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fbx_torvex_chooser_paths.h"

namespace {
// The cases show "/" splitting like "\\", a trailing separator leaving an empty file name, a bare
// drive root keeping its separator ("C:\\") while "C:\\a\\" loses it, and the extension coming
// only from the file name, so "D:\\x.y\\z" has none.
TEST(ChooserPaths, PathPartsFollowWindowsSeparators) {
  struct part_case {
    char const *Path, *FileName, *Directory, *Extension;
  } const Cases[] = {
      {"C:\\a\\b.fbx", "b.fbx", "C:\\a", ".fbx"},
      {"C:\\b.FBX", "b.FBX", "C:\\", ".FBX"},
      {"C:b.fbx", "b.fbx", "C:", ".fbx"},
      {"\\b", "b", "\\", ""},
      {"a/b/c", "c", "a/b", ""},
      {"D:\\x.y\\z", "z", "D:\\x.y", ""},
      {"name", "name", "", ""},
      {"a.b.c", "a.b.c", "", ".c"},
      {"C:\\a\\", "", "C:\\a", ""},
      {"", "", "", ""},
  };
  for (part_case const &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    EXPECT_EQ(Case.FileName, GetPathFileName(Case.Path));
    EXPECT_EQ(Case.Directory, GetPathDirectory(Case.Path));
    EXPECT_EQ(Case.Extension, GetPathExtension(Case.Path));
  }
  // With no extension the new one is appended ("z" becomes "z.kmf"); PathHasExtension ignores case
  // and matches only the whole last extension of the file name.
  EXPECT_EQ("C:\\x.y\\z.kmf", ReplacePathExtension("C:\\x.y\\z", ".kmf"));
  EXPECT_EQ("C:\\a\\b.kmf", ReplacePathExtension("C:\\a\\b.fbx", ".kmf"));
  EXPECT_TRUE(PathHasExtension("C:\\A\\B.FBX", ".fbx"));
  EXPECT_FALSE(PathHasExtension("C:\\a.fbx\\b", ".fbx"));
  EXPECT_FALSE(PathHasExtension("C:\\a\\b.fbxx", ".fbx"));
  EXPECT_STREQ(".kmf", GetOutputExtension());
}

// Blank text puts the input's name beside it with .kmf. Text with an extension is used as typed. A
// bare name like "out" goes into the input's folder. Text with a folder part but no extension
// ("D:\\x") is taken as a folder for the input's name.
TEST(ChooserPaths, OutputPathIsDerivedFromTheInputWithTheOutputExtension) {
  struct derive_case {
    char const *Text, *Input, *Expected;
  } const Cases[] = {
      {"", "C:\\a\\b.fbx", "C:\\a\\b.kmf"},
      {"  \t ", "C:\\a\\b.fbx", "C:\\a\\b.kmf"},
      {"D:\\x\\y.tvx", "C:\\a\\b.fbx", "D:\\x\\y.tvx"},
      {"out", "C:\\a\\b.fbx", "C:\\a\\out.kmf"},
      {"out", "b.fbx", "out.kmf"},
      {"D:\\x", "C:\\a\\b.fbx", "D:\\x\\b.kmf"},
      {"D:\\x\\", "C:\\a\\b.fbx", "D:\\x\\b.kmf"},
      {"D:\\x.y\\z", "C:\\a\\b.fbx", "D:\\x.y\\z\\b.kmf"},
  };
  for (derive_case const &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Text) + " | " + Case.Input);
    // Seeding "stale" shows the result replaces Path's contents.
    std::string Path = "stale";
    EXPECT_TRUE(DeriveOutputPath(Case.Text, Case.Input, GetOutputExtension(), &Path));
    EXPECT_EQ(Case.Expected, Path);
  }
}

// "C:\\" (3) plus 250 characters plus "\\b.kmf" (6) is 259 and fits; "\\bb.kmf" makes 260, which
// is refused and leaves Path empty rather than cut short.
TEST(ChooserPaths, DerivedPathLongerThanTheLimitIsRefusedNotCut) {
  std::string const Folder = "C:\\" + std::string(250, 'f');
  std::string Path = "stale";
  EXPECT_TRUE(DeriveOutputPath("", Folder + "\\b.fbx", ".kmf", &Path));  // 259 characters
  EXPECT_EQ(259u, Path.size());
  EXPECT_FALSE(DeriveOutputPath("", Folder + "\\bb.fbx", ".kmf", &Path));
  EXPECT_TRUE(Path.empty());
  EXPECT_FALSE(DeriveOutputPath(Folder, "C:\\a\\long-name.fbx", ".kmf", &Path));
  // The limit is inclusive: 259 fits, 260 does not.
  EXPECT_TRUE(PathLengthFits(std::string(259, 'x')));
  EXPECT_FALSE(PathLengthFits(std::string(260, 'x')));
}

// Forward slashes become backslashes, ".." above a drive root is dropped, and ".." steps rising
// above a relative start are kept, as is a leading "\\\\server" prefix.
TEST(ChooserPaths, CanonicalFormDropsDotStepsAndParentSteps) {
  struct canonical_case {
    char const *Path, *Expected;
  } const Cases[] = {
      {"C:\\a\\..\\b.fbx", "C:\\b.fbx"},   {"C:/a/./b.fbx", "C:\\a\\b.fbx"},
      {"C:\\..\\b.fbx", "C:\\b.fbx"},      {"a\\b\\..\\..\\c", "c"}, {"..\\a\\..\\..\\b", "..\\..\\b"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
  };
  for (canonical_case const &Case : Cases) EXPECT_EQ(Case.Expected, CanonicalizePath(Case.Path)) << Case.Path;
}

// An older entry naming the same file regardless of case or ".." steps is removed, and the new
// text is appended as typed. Only the first match goes, so "a;A;b" plus "a" gives "A;b;a". Past
// ten entries the oldest, first one is dropped.
TEST(ChooserPaths, HistoryReplacesCaseAndStepVariantsAndKeepsTheNewestTen) {
  struct history_case {
    char const *Name;
    char const *Stored;
    char const *Added;
    char const *Expected;
  } const Cases[] = {
      {"appended newest last", "C:\\a.fbx", "C:\\b.fbx", "C:\\a.fbx;C:\\b.fbx"},
      {"case variant replaces", "C:\\a.fbx;C:\\b.fbx", "c:\\A.FBX", "C:\\b.fbx;c:\\A.FBX"},
      {"parent step variant replaces", "C:\\x\\a.fbx;C:\\b.fbx", "C:\\x\\y\\..\\a.fbx",
       "C:\\b.fbx;C:\\x\\y\\..\\a.fbx"},
      {"empty text changes nothing", "C:\\a.fbx", "", "C:\\a.fbx"},
      {"empty entries dropped", ";C:\\a.fbx;;", "C:\\b.fbx", "C:\\a.fbx;C:\\b.fbx"},
      {"oldest dropped past ten", "0;1;2;3;4;5;6;7;8;9", "10", "1;2;3;4;5;6;7;8;9;10"},
      {"only the first duplicate goes", "a;A;b", "a", "A;b;a"},
  };
  for (history_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<std::string> Entries = SplitChooserHistory(Case.Stored);
    AddHistoryEntry(&Entries, Case.Added, 10);
    EXPECT_LE(Entries.size(), 10u);
    EXPECT_EQ(Case.Expected, JoinChooserHistory(Entries));
  }
  // An empty history splits to no entries, not to one empty entry.
  EXPECT_TRUE(SplitChooserHistory("").empty());
  EXPECT_EQ("", JoinChooserHistory({}));
}

}  // namespace
