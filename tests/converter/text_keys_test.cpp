// The text-key file read into an animation's "TextKeys" extended data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fbx_torvex_text_keys.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_string_table.h"

namespace {
// Each test gets its own arena and string table, and the destructor frees both. A test that frees
// them early must set both pointers to null first, as the leak test does.
struct text_key_fixture : ::testing::Test {
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  torvex_animation Animation{};
  ~text_key_fixture() override {
    FreeMemoryArena(Arena);
    FreeStringTable(Strings);
  }
  // Writes Text byte for byte in binary mode and returns the path. Line endings such as "\r\n"
  // therefore reach the reader unchanged.
  std::string Write(std::string const &Name, std::string const &Text) {
    std::string Path = TestTempPath(Name);
    FILE *File = std::fopen(Path.c_str(), "wb");
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);
    return Path;
  }
  // The keys of the animation's extended data, checked to be the one
  // "TextKeys" member.
  std::vector<torvex_text_key> Keys() {
    std::vector<torvex_text_key> Result;
    // With no type, the list is returned empty rather than reading through a null pointer; the
    // EXPECT has already marked the test as failed.
    torvex_data_type_definition const *Type = Animation.ExtendedData.Type;
    EXPECT_NE(Type, nullptr);
    if (!Type) return Result;
    // Member records are packed: read their fields by value.
    member_type const Kind = Type[0].Type, End = Type[1].Type;
    char const *Name = Type[0].Name;
    torvex_data_type_definition const *Reference = Type[0].ReferenceType;
    EXPECT_EQ(Kind, ReferenceToArrayMember);
    EXPECT_STREQ(Name, "TextKeys");
    EXPECT_EQ(Reference, torvex_text_key_type);
    EXPECT_EQ(End, EndMember);
    // The object holds a 4-byte count followed at once by the array pointer, with no padding. On a
    // 64-bit build, a count of 2 sits in bytes 0 to 3 and the pointer in bytes 4 to 11. memcpy
    // reads both without relying on alignment.
    unsigned char const *Object = (unsigned char const *)Animation.ExtendedData.Object;
    torvex_int32 Count;
    torvex_text_key const *Entries;
    std::memcpy(&Count, Object, 4);
    std::memcpy(&Entries, Object + 4, sizeof(Entries));
    // Copies Count entries out; a count of zero gives an empty list.
    Result.assign(Entries, Entries + Count);
    return Result;
  }
};
typedef text_key_fixture TextKeys;

TEST_F(TextKeys, ReadsEachLineAfterTheHeaderAsOneKey) {
  struct expected_key {
    char const *Type;
    float Time, Duration;
    char const *Data;
  };
  struct {
    char const *Name, *Text;
    std::vector<expected_key> Keys;
  } Cases[] = {
      {"header_only", "Type\tTime\tDuration\tData\n", {}},
      {"header_without_end", "Type\tTime\tDuration\tData", {}},
      {"four_fields", "h\nFootstep\t0.5\t0\tleft\n", {{"Footstep", 0.5f, 0.0f, "left"}}},
      {"three_fields", "h\nSound\t1.25\t2", {{"Sound", 1.25f, 2.0f, ""}}},
      {"one_field", "h\nMarker\n", {{"Marker", 0.0f, 0.0f, ""}}},
      {"crlf", "h\r\nFootstep\t0.5\t0\tleft\r\nJump\t1\t0.25\tright\r\n",
       {{"Footstep", 0.5f, 0.0f, "left"}, {"Jump", 1.0f, 0.25f, "right"}}},
      // Blank lines are no keys: a file of line feeds must not become
      // millions of empty keys.
      {"empty_line", "h\n\nHit\t2\t0\tx\n", {{"Hit", 2.0f, 0.0f, "x"}}},
      {"blank_lines_only", "h\n\n\r\n \t \n\n\n", {}},
      {"blank_lines_between", "h\n \nA\t1\t0\tx\n\t\n\r\nB\t2\t0\ty\n\n",
       {{"A", 1.0f, 0.0f, "x"}, {"B", 2.0f, 0.0f, "y"}}},
      {"trailing_tab", "h\nHit\t2\t0\tx\t\n", {{"Hit", 2.0f, 0.0f, "x"}}},
      {"empty_fields", "h\n\t\t3\tdata\n", {{"", 0.0f, 3.0f, "data"}}},
      {"extra_fields", "h\nA\t1\t2\tB\tC\n", {{"A", 1.0f, 2.0f, "B"}}},
      {"non_numeric", "h\nA\tsoon\tnan\tB\nC\t 1.5e1s\t-.25\tD\nE\tinf\t0x10\tF\n",
       {{"A", 0.0f, 0.0f, "B"}, {"C", 15.0f, -0.25f, "D"}, {"E", 0.0f, 0.0f, "F"}}},
  };
  for (auto const &C : Cases) {
    // Resetting the animation makes each case's keys come only from that case's own file.
    Animation = torvex_animation{};
    AddTextKeys(&Animation, Arena, Strings, Write(std::string("text_keys_") + C.Name + ".txt", C.Text).c_str());
    std::vector<torvex_text_key> Keys = this->Keys();
    // ASSERT ends the test at a count mismatch, so the loop below never indexes C.Keys past its
    // end.
    ASSERT_EQ(Keys.size(), C.Keys.size()) << C.Name;
    for (size_t i = 0; i < Keys.size(); ++i) {
      char const *Type = Keys[i].Type, *Data = Keys[i].Data;
      float const Time = Keys[i].Time, Duration = Keys[i].Duration;
      EXPECT_STREQ(Type, C.Keys[i].Type) << C.Name << " " << i;
      // An exact comparison fits here because every expected time and duration, such as 1.25 or
      // -0.25, is exactly representable as a float.
      EXPECT_EQ(Time, C.Keys[i].Time) << C.Name << " " << i;
      EXPECT_EQ(Duration, C.Keys[i].Duration) << C.Name << " " << i;
      EXPECT_STREQ(Data, C.Keys[i].Data) << C.Name << " " << i;
      // Mapping the key's type again must return the very same pointer. This shows the type was
      // stored through the string table.
      EXPECT_EQ(Type, MapString(Strings, Type)) << "interned";
    }
  }
}

TEST_F(TextKeys, MissingFileWarnsAndGivesNoKeys) {
  log_capture Log;
  // No file exists at this path, so the missing file must produce exactly one warning and an empty
  // key list.
  AddTextKeys(&Animation, Arena, Strings, TestTempPath("no_such_text_key_file.txt").c_str());
  EXPECT_EQ(Keys().size(), 0u);
  EXPECT_EQ(Log.CountOfType(WarningLog), 1);
  EXPECT_TRUE(Log.Contains("Unable to open text key file"));
}

TEST_F(TextKeys, WithoutPathTheExtendedDataStays) {
  // Any non-null type can serve as a marker here. With a null path, AddTextKeys must leave both
  // Type and Object as they were.
  torvex_data_type_definition const Marker[1] = {};
  Animation.ExtendedData.Type = Marker;
  AddTextKeys(&Animation, Arena, Strings, nullptr);
  EXPECT_EQ(Animation.ExtendedData.Type, Marker);
  EXPECT_EQ(Animation.ExtendedData.Object, nullptr);
}

TEST_F(TextKeys, NothingLeaksOutsideTheArenaAndTable) {
  std::string Path = Write("text_keys_leak.txt", "h\nA\t1\t2\tB\n");
  // The check spans the call and the freeing of the arena and table. It passes only if every
  // allocation made while adding keys belonged to one of them.
  void *Check = BeginAllocationCheck();
  AddTextKeys(&Animation, Arena, Strings, Path.c_str());
  FreeMemoryArena(Arena);
  FreeStringTable(Strings);
  // Set to null so the fixture's destructor does not free them a second time.
  Arena = nullptr;
  Strings = nullptr;
  EXPECT_TRUE(EndAllocationCheck(Check));
}
}  // namespace
