/*
 * Tests the string helpers: signed byte comparison, ASCII-only case-folded equality with an
 * optional override callback, case-folded substring search, and copying with NUL. Null arguments
 * are handled, and CopyString logs them under StringLogOrigin.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "torvex_string.h"

namespace {

// Null sorts before any string, including "", and two nulls are equal. Otherwise the result is the
// difference of the first unequal bytes as signed chars, so "ab" against "abc" gives 0 - 'c', and
// "\x80" counts as -128.
TEST(StringDifference, NullsAndSignedBytes) {
  struct {
    char const *A, *B;
    int Expected;
  } const Cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "", -1},  {"", nullptr, 1},     {"abc", "abc", 0},
      {"abc", "abd", -1},    {"abd", "abc", 1},  {"ab", "abc", -'c'},  {"abc", "ab", 'c'},
      {"a", "A", 'a' - 'A'}, {"\x80", "a", -128 - 'a'},  // bytes compare as signed values
  };
  for (auto const &Case : Cases)
    EXPECT_EQ(Case.Expected, StringDifference(Case.A, Case.B)) << (Case.A ? Case.A : "null");
}

// Null equals only null, and only A to Z are folded, so '[' and '{' stay unequal.
TEST(StringsAreEqualLowercase, FoldsOnlyAsciiLettersAndTreatsNulls) {
  struct {
    char const *A, *B;
    bool Expected;
  } const Cases[] = {
      {"Hello World", "hello world", true}, {"HELLO", "hello", true}, {nullptr, "", false},
      {nullptr, nullptr, true},             {"", "", true},           {"abc", "abcd", false},
      {"[", "{", false},                    {"\xC4", "\xE4", false},  // no folding outside A..Z
  };
  for (auto const &Case : Cases) EXPECT_EQ(Case.Expected, StringsAreEqualLowercase(Case.A, Case.B));
}

// When StringComparisonCallback is set, its result decides equality, with zero meaning equal. It
// is reset to null so later tests use the built-in comparison.
TEST(StringsAreEqualLowercase, DefersToTheInstalledCallback) {
  StringComparisonCallback = [](char const *, char const *) -> torvex_int32 { return 0; };
  EXPECT_TRUE(StringsAreEqualLowercase("abc", "xyz"));
  StringComparisonCallback = [](char const *, char const *) -> torvex_int32 { return 1; };
  EXPECT_FALSE(StringsAreEqualLowercase("abc", "abc"));
  StringComparisonCallback = nullptr;
}

TEST(FindLowercaseSubstring, FindsTheFirstFoldedMatch) {
  char const *Text = "LeftUpperArm_Twist";
  EXPECT_EQ(Text + 4, FindLowercaseSubstring(Text, "upper"));
  EXPECT_EQ(Text + 13, FindLowercaseSubstring(Text, "TWIST"));
  // An empty needle matches at the start of the text.
  EXPECT_EQ(Text, FindLowercaseSubstring(Text, ""));
  EXPECT_EQ(nullptr, FindLowercaseSubstring(Text, "twists"));
  EXPECT_EQ(nullptr, FindLowercaseSubstring(nullptr, "a"));
  EXPECT_EQ(nullptr, FindLowercaseSubstring(Text, nullptr));
  char const *Repeated = "aaab";
  // The partial match starting at 0 fails at the third character, so the search must restart and
  // find the match at 1.
  EXPECT_EQ(Repeated + 1, FindLowercaseSubstring(Repeated, "AAB"));
}

// CopyString returns the bytes written including the NUL and writes nothing beyond them. Null
// arguments return 0 and log one error each.
TEST(CopyString, CopiesTheNulAndRejectsNulls) {
  char Buffer[8];
  std::memset(Buffer, 'x', sizeof(Buffer));
  EXPECT_EQ(1, CopyString("", Buffer));
  EXPECT_EQ('\0', Buffer[0]);
  EXPECT_EQ('x', Buffer[1]);
  EXPECT_EQ(4, CopyString("abc", Buffer));
  EXPECT_STREQ("abc", Buffer);
  log_capture Capture;
  EXPECT_EQ(0, CopyString(nullptr, Buffer));
  EXPECT_EQ(0, CopyString("a", nullptr));
  ASSERT_EQ(2u, Capture.Messages.size());
  EXPECT_EQ(StringLogOrigin, Capture.Messages[0].Origin);
}

}  // namespace
