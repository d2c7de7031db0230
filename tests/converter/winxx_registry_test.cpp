// The main window's registry cache, on a key of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "converter_test_support.h"
#include "fbx_torvex_program.h"
#include "winxx_fbx_torvex_registry.h"

namespace {
// Both keys sit under HKEY_CURRENT_USER, and the program key is below the maker key, so deleting
// the maker tree also removes every value a test wrote.
char const TestMakerKey[] = "Software\\QuendryRegistryTest";
char const TestProgramKey[] = "Software\\QuendryRegistryTest\\Quillmoor";

// Each test starts with no test key at all. The constructor deletes any tree left over from an
// earlier run before pointing the cache at the test keys. The destructor deletes the tree again
// and points the cache back at MakerRegistryKey and ProgramRegistryKey.
struct RegistryCache : ::testing::Test {
  RegistryCache() {
    RegDeleteTreeA(HKEY_CURRENT_USER, TestMakerKey);
    SetRegistryKeys(TestMakerKey, TestProgramKey);
  }
  ~RegistryCache() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, TestMakerKey);
    SetRegistryKeys(MakerRegistryKey, ProgramRegistryKey);
  }
  // The stored value as the registry has it: its type and bytes, or false.
  static bool Stored(char const *Name, DWORD *Type, std::string *Bytes) {
    // A value longer than 512 bytes fails the query and reads as false. Size comes back as the
    // stored byte count, which includes any terminating zero that was written.
    char Buffer[512];
    DWORD Size = sizeof(Buffer);
    HKEY Key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, TestProgramKey, 0, KEY_READ, &Key) != ERROR_SUCCESS) return false;
    LONG Result = RegQueryValueExA(Key, Name, nullptr, Type, (BYTE *)Buffer, &Size);
    RegCloseKey(Key);
    if (Result != ERROR_SUCCESS) return false;
    Bytes->assign(Buffer, Size);
    return true;
  }
  // Number keeps its starting value unless exactly four bytes were stored, so a stored value of
  // the wrong size fails the caller's comparison instead of reading as a plausible number.
  static DWORD StoredNumber(char const *Name) {
    DWORD Type = 0;
    std::string Bytes;
    EXPECT_TRUE(Stored(Name, &Type, &Bytes)) << Name;
    EXPECT_EQ((DWORD)REG_DWORD, Type) << Name;
    DWORD Number = 0xDEADBEEF;
    if (Bytes.size() == 4) memcpy(&Number, Bytes.data(), 4);
    return Number;
  }
  // Writes straight to the registry, bypassing the cache, so a test can plant values of any type
  // and length. The result of RegSetValueExA is not checked.
  static void Put(char const *Name, DWORD Type, void const *Bytes, DWORD Size) {
    HKEY Key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, TestProgramKey, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &Key, nullptr));
    RegSetValueExA(Key, Name, 0, Type, (BYTE const *)Bytes, Size);
    RegCloseKey(Key);
  }
  static void PutNumber(char const *Name, DWORD Number) { Put(Name, REG_DWORD, &Number, 4); }
};

// On an empty key, LoadWindowSettings stores every entry of RegistryNumberDefaults at once. It
// also loads the flags from those defaults, which is why ShowExportDialog, set true here first,
// reads back false.
TEST_F(RegistryCache, FirstRunWritesEveryNumericDefaultAtOnce) {
  RECT Rectangle;
  torvex_uint32 Style = 0;
  ProgramState.ShowExportDialog = true;
  ASSERT_TRUE(LoadWindowSettings(&Rectangle, &Style));
  for (registry_number const &Default : RegistryNumberDefaults) {
    EXPECT_EQ(Default.Value, StoredNumber(Default.Name)) << Default.Name;
  }
  EXPECT_EQ(0xCA0000u, Style);
  EXPECT_EQ(0, Rectangle.left);
  EXPECT_EQ(0, Rectangle.top);
  EXPECT_FALSE(ProgramState.ShowExportDialog);
  EXPECT_FALSE(ProgramState.Overwrite);
}

// Worked example: the stored rectangle spans 2000 to 3440, and the work area spans 0 to 1920. It
// overhangs on the right by 3440 − 1920 = 1520, which is smaller than the 2000 between its left
// edge and the work area's left. So it moves left by 1520 to 480..1920, and its width of 1440 is
// kept.
TEST_F(RegistryCache, RectanglePastTheWorkAreaIsMovedLeftByTheSmallerOverhang) {
  PutNumber("WindowL", 2000);
  PutNumber("WindowR", 3440);
  PutNumber("WindowT", 10);
  PutNumber("WindowB", 170);
  PutNumber("WindowStyle", 0x50000000);  // a child window: it would never show
  RECT Stored = {2000, 10, 3440, 170};
  MONITORINFO Monitor = {};
  Monitor.cbSize = sizeof(Monitor);
  // The expected numbers only hold on a display whose nearest work area spans 0 to 1920; the test
  // stops on any other display.
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromRect(&Stored, MONITOR_DEFAULTTONEAREST), &Monitor));
  ASSERT_EQ(0, Monitor.rcWork.left);
  ASSERT_EQ(1920, Monitor.rcWork.right);
  RECT Rectangle;
  torvex_uint32 Style = 0;
  LoadWindowSettings(&Rectangle, &Style);
  EXPECT_EQ(480, Rectangle.left);  // moved left by 1520
  EXPECT_EQ(1920, Rectangle.right);
  EXPECT_EQ(10, Rectangle.top);
  EXPECT_EQ(0xCA0000u, Style);
}

// The four bytes are "500" with its terminator, stored as REG_SZ. A value of the wrong type reads
// as missing, yields the default 0 and is stored back as a REG_DWORD. A null name returns false.
TEST_F(RegistryCache, NumberStoredAsTextReadsAsMissingAndIsRewrittenAsANumber) {
  Put("WindowL", REG_SZ, "500", 4);
  torvex_uint32 Value = 77;
  ASSERT_TRUE(ReadRegistryDword("WindowL", 0, &Value));
  EXPECT_EQ(0u, Value);
  EXPECT_EQ(0u, StoredNumber("WindowL"));
  EXPECT_FALSE(ReadRegistryDword(nullptr, 5, &Value));
}

// The cached text ends at the byte count the registry returns, or at the first zero if that comes
// sooner. Size 8 cuts the text off before GARBAGE, size 9 includes the terminator, and size 0
// gives an empty string.
TEST_F(RegistryCache, StoredTextEndsAtTheReturnedByteCount) {
  struct text_case {
    char const *Name;
    char const *Bytes;
    DWORD Size;
    char const *Expected;
  } const Cases[] = {
      {"Unterminated", "C:\\a.fbxGARBAGE", 8, "C:\\a.fbx"},
      {"Terminated", "C:\\b.fbx", 9, "C:\\b.fbx"},
      {"InnerZero", "abc\0def", 7, "abc"},
      {"Empty", "", 0, ""},
  };
  for (text_case const &Case : Cases) Put(Case.Name, REG_SZ, Case.Bytes, Case.Size);
  for (text_case const &Case : Cases) {
    std::string Text = "stale";
    ASSERT_TRUE(ReadRegistryString(Case.Name, &Text));
    EXPECT_EQ(Case.Expected, Text) << Case.Name;
  }
  std::string Text = "stale";
  EXPECT_TRUE(ReadRegistryString(nullptr, &Text));
  EXPECT_EQ("", Text);
}

// A missing text is stored at once as a single zero byte. Changes made with Set only reach the
// registry on FlushRegistryCache. Names match regardless of case, and a null name or null text is
// refused.
TEST_F(RegistryCache, ChangesStayInTheCacheUntilFlushedAndNamesIgnoreCase) {
  torvex_uint32 Value = 0;
  ReadRegistryDword("OverwriteFiles", 0, &Value);
  std::string Text;
  ReadRegistryString("InputFile", &Text);
  DWORD Type = 0;
  std::string Bytes;
  ASSERT_TRUE(Stored("InputFile", &Type, &Bytes));  // the missing text was written at once
  EXPECT_EQ((DWORD)REG_SZ, Type);
  EXPECT_EQ(std::string(1, '\0'), Bytes);

  EXPECT_TRUE(SetRegistryDword("overwritefiles", 1));
  EXPECT_TRUE(SetRegistryString("INPUTFILE", "C:\\x.fbx"));
  EXPECT_FALSE(SetRegistryString("InputFile", nullptr));
  EXPECT_FALSE(SetRegistryDword(nullptr, 1));
  EXPECT_EQ(0u, StoredNumber("OverwriteFiles"));
  ReadRegistryDword("OverwriteFiles", 0, &Value);
  EXPECT_EQ(1u, Value);
  ReadRegistryString("inputfile", &Text);
  EXPECT_EQ("C:\\x.fbx", Text);

  FlushRegistryCache();
  EXPECT_EQ(1u, StoredNumber("OverwriteFiles"));
  ASSERT_TRUE(Stored("InputFile", &Type, &Bytes));
  EXPECT_EQ(std::string("C:\\x.fbx", 9), Bytes);

  // A number set over a cached text entry turns it into a number.
  EXPECT_TRUE(SetRegistryDword("InputFile", 3));
  FlushRegistryCache();
  EXPECT_EQ(3u, StoredNumber("InputFile"));
}

// The fixture leaves no program key. WriteRegistryString fails without one, but WriteRegistryDword
// succeeds and leaves the key in place, after which the text write works. Both calls write without
// waiting for a flush.
TEST_F(RegistryCache, TextWriteNeedsTheProgramKey) {
  EXPECT_FALSE(WriteRegistryString("InputFile", "x"));
  EXPECT_TRUE(WriteRegistryDword("WindowL", 5));
  EXPECT_TRUE(WriteRegistryString("InputFile", "x"));
  EXPECT_EQ(5u, StoredNumber("WindowL"));
}

}  // namespace
