#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "settings_tree_test_support.h"
#include "test_support.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// Little-endian words, as the file stores them.
struct word_writer {
  bytes Bytes;
  word_writer &U32(torvex_uint32 Value) {
    for (int i = 0; i < 4; ++i) Bytes.push_back((torvex_uint8)(Value >> (8 * i)));
    return *this;
  }
  word_writer &F32(torvex_real32 Value) {
    torvex_uint32 Bits;
    std::memcpy(&Bits, &Value, 4);
    return U32(Bits);
  }
  word_writer &Append(bytes const &More) {
    Bytes.insert(Bytes.end(), More.begin(), More.end());
    return *this;
  }
};

std::vector<torvex_uint32> Words(bytes const &Data) {
  std::vector<torvex_uint32> Result;
  for (size_t i = 0; i + 4 <= Data.size(); i += 4)
    Result.push_back((torvex_uint32)Data[i] | (torvex_uint32)Data[i + 1] << 8 |
                     (torvex_uint32)Data[i + 2] << 16 | (torvex_uint32)Data[i + 3] << 24);
  return Result;
}

struct settings_file_fixture : settings_tree_fixture {
  requester *NewRequester(torvex_uint32 Id, requester *Parent = nullptr) {
    return CreateRequester(nullptr, &Requesters, &Settings, Id, "group", Parent, nullptr);
  }
  requester_setting *NewSetting(requester *Owner, torvex_uint32 Id, setting_type Type) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, "setting", nullptr);
    Setting->Type = Type;
    return Setting;
  }

  // The root, its six categories, and two texture items.
  settings_node *BuildCatalogueTree() {
    settings_node *Root = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
    settings_node *Textures = Root->FirstChild->NextSibling;
    AddItem("first.png", Textures);
    AddItem("second.png", Textures);
    return Root;
  }

  requester *Category(settings_node *Root, int Index) {
    settings_node *Node = Root->FirstChild;
    while (Index-- > 0) Node = Node->NextSibling;
    return Node->Requester;
  }

  static bytes Serialize(settings_node const *Root) {
    bytes Data((size_t)GetSettingsTreeDataSize(Root, 1));
    torvex_uint8 *End = SerializeSettingsTree(Root, 1, Data.data());
    EXPECT_EQ(Data.size(), (size_t)(End - Data.data()));
    return Data;
  }
  // The root, the categories and their items: every value a load may change.
  static bytes SerializeWithItems(settings_node const *Root) {
    bytes Data((size_t)GetSettingsTreeDataSize(Root, 2));
    SerializeSettingsTree(Root, 2, Data.data());
    return Data;
  }
  static bytes Write(requester const *Requester) {
    bytes Data((size_t)GetRequesterDataSize(Requester));
    torvex_uint8 *End = WriteRequester(Requester, Data.data());
    EXPECT_EQ(Data.size(), (size_t)(End - Data.data()));
    return Data;
  }
  // Reads from a heap block of exactly the data's size, so a read past
  // its end is caught by the address sanitizer.
  static bool Apply(settings_node *Root, bytes const &Data) {
    std::unique_ptr<torvex_uint8[]> Exact(new torvex_uint8[Data.size() ? Data.size() : 1]);
    if (!Data.empty()) std::memcpy(Exact.get(), Data.data(), Data.size());
    return ApplySettingsData(Root, Data.size(), Data.empty() ? nullptr : Exact.get());
  }
  static torvex_uint8 const *Read(requester *Requester, bytes const &Data) {
    return ReadRequester(Requester, Data.data(), Data.data() + Data.size());
  }

  // A tree block for a root holding only a requester block.
  static bytes TreeOf(bytes const &RequesterBlock) {
    return word_writer().U32(SettingsTreeMagic).Append(RequesterBlock).U32(0).Bytes;
  }
};
using SettingsFile = settings_file_fixture;

TEST_F(SettingsFile, RequesterBlockMatchesTheDocumentedExample) {
  requester *Requester = NewRequester(1);
  requester_setting *AutoOpen = NewSetting(Requester, 301, CheckboxSetting);
  AutoOpen->TypeData.Checkbox.Default = 1;  // defaults are not stored
  std::vector<torvex_uint32> const Golden = {0xCA5EEEEE, 1, 301, 8, 0, 0, 0};
  EXPECT_EQ(28u, GetRequesterDataSize(Requester));
  EXPECT_EQ(Golden, Words(Write(Requester)));
}

TEST_F(SettingsFile, EveryPayloadKindIsWrittenAsDocumented) {
  requester *Requester = NewRequester(1);
  requester_setting *Float = NewSetting(Requester, 10, FloatSliderSetting);
  Float->Locked = 1;
  Float->TypeData.FloatSlider = {100.0f, 0.0f, 1.0f, 2.5f};
  requester_setting *Int = NewSetting(Requester, 11, IntSliderSetting);
  Int->TypeData.IntSlider = {12, 0, 1, 3, PowerOfTwoFilter};
  NewSetting(Requester, 12, SeparatorSetting);
  requester_setting *Combo = NewSetting(Requester, 13, ComboBoxSetting);
  requester *Options = NewRequester(13 + 0x8000);
  NewRequester(20, Options);
  requester *Carrier = NewRequester(21, Options);
  NewSetting(Carrier, 22, CheckboxSetting)->TypeData.Checkbox.Value = 1;
  Combo->TypeData.ComboBox.Options = Options;
  Combo->TypeData.ComboBox.Selected = Carrier;
  NewSetting(Requester, 14, ComboBoxSetting)->Locked = 1;
  requester *Child = NewRequester(30, Requester);
  NewSetting(Child, 31, CheckboxSetting)->TypeData.Checkbox.Value = 1;

  std::vector<torvex_uint32> const Golden = {
      0xCA5EEEEE, 4,                                    //
      10, 8, 0x3F800000, 0x40200000,                    // lock as the float 1.0, value 2.5
      11, 8, 0, 3,                                      // the position, not 8
      13, 76, 0, 21,                                    // unlocked, option 21 selected
      0xCA5EEEEE, 0, 2,                                 // the options requester
      20, 12, 0xCA5EEEEE, 0, 0,                         //
      21, 28, 0xCA5EEEEE, 1, 22, 8, 0, 1, 0,            //
      14, 4, 1,                                         // no options: the lock alone
      1,                                                //
      30, 28, 0xCA5EEEEE, 1, 31, 8, 0, 1, 0,            //
  };
  EXPECT_EQ(Golden, Words(Write(Requester)));
}

TEST_F(SettingsFile, TreeBlockHoldsTheRootAndOneBlockPerCategory) {
  settings_node *Root = BuildCatalogueTree();
  bytes const Data = Serialize(Root);
  std::vector<torvex_uint32> const Head = Words(Data);
  EXPECT_EQ(SettingsTreeMagic, Head[0]);
  EXPECT_EQ(SettingsRequesterMagic, Head[1]);
  // Walk the six category records after the root's requester block.
  size_t At = 4 + (size_t)GetRequesterDataSize(Root->Requester);
  ASSERT_EQ(6u, Words(bytes(Data.begin() + At, Data.begin() + At + 4))[0]);
  At += 4;
  torvex_uint32 const Ids[] = {69, 10, 9, 6, 17, 4};
  settings_node const *Category = Root->FirstChild;
  for (torvex_uint32 Id : Ids) {
    std::vector<torvex_uint32> Record = Words(bytes(Data.begin() + At, Data.begin() + At + 12));
    EXPECT_EQ(Id, Record[0]);
    EXPECT_EQ(GetSettingsTreeDataSize(Category, 0), Record[1]);
    EXPECT_EQ(SettingsTreeMagic, Record[2]);
    At += 8 + Record[1];
    // Items are never stored: each category block ends with a child count of 0.
    EXPECT_EQ(0u, Words(bytes(Data.begin() + At - 4, Data.begin() + At))[0]);
    Category = Category->NextSibling;
  }
  EXPECT_EQ(Data.size(), At);
  EXPECT_LT(Data.size(), (size_t)MaximumSettingsDataSize / 16);
}

TEST_F(SettingsFile, SaveLoadSaveGivesIdenticalBytes) {
  settings_node *Edited = BuildCatalogueTree();
  requester *File = Category(Edited, 0);
  requester_setting *AutoOpen = FindSettingById(Edited->Requester, 301);
  AutoOpen->TypeData.Checkbox.Value = 1;
  AutoOpen->Locked = 1;
  FindSettingById(File, 145)->TypeData.FloatSlider.Value = 2.5f;
  FindSettingById(File, 145)->Locked = 1;
  FindSettingById(File, 74)->TypeData.IntSlider.Value = 5;
  requester_setting *Platform = FindSettingById(File, 212);
  Platform->TypeData.ComboBox.Selected = FindChildRequesterById(Platform->TypeData.ComboBox.Options, 218);
  FindSettingById(Category(Edited, 1), 24)->TypeData.IntSlider.Value = 40;  // under a Vesk1 option
  bytes const Saved = Serialize(Edited);

  settings_node *Fresh = BuildCatalogueTree();
  EXPECT_NE(Saved, Serialize(Fresh));
  ASSERT_TRUE(Apply(Fresh, Saved));
  EXPECT_EQ(Saved, Serialize(Fresh));
  EXPECT_EQ(218u, GetSelectedOptionId(FindSettingById(Category(Fresh, 0), 212)));
  EXPECT_EQ(1, FindSettingById(Fresh->Requester, 301)->Locked);
}

TEST_F(SettingsFile, FloatLockIsReadFromItsBits) {
  struct lock_case {
    torvex_uint32 Bits;
    torvex_uint8 Locked;
  };
  lock_case const Cases[] = {{0x3F800000, 1}, {1, 1} /* the integer 1: a denormal */, {0x00000000, 0},
                             {0x80000000, 0} /* -0.0 */, {0x7FC00000, 1} /* NaN */};
  for (lock_case const &Case : Cases) {
    requester *Requester = NewRequester(1);
    requester_setting *Slider = NewSetting(Requester, 10, FloatSliderSetting);
    Slider->Locked = 1 - Case.Locked;
    Slider->TypeData.FloatSlider = {10.0f, 0.0f, 1.0f, 1.0f};
    bytes const Block = word_writer().U32(SettingsRequesterMagic).U32(1).U32(10).U32(8).U32(Case.Bits).F32(3.0f).U32(0).Bytes;
    EXPECT_EQ(Block.data() + Block.size(), Read(Requester, Block));
    EXPECT_EQ(Case.Locked, Slider->Locked) << std::hex << Case.Bits;
    EXPECT_EQ(3.0f, Slider->TypeData.FloatSlider.Value);
  }
}

TEST_F(SettingsFile, UnknownIdsAndChangedTypesAreSkippedBySize) {
  requester *Requester = NewRequester(1);
  requester_setting *Checkbox = NewSetting(Requester, 301, CheckboxSetting);
  requester_setting *Slider = NewSetting(Requester, 11, IntSliderSetting);
  Slider->TypeData.IntSlider = {8, 1, 1, 1, IdentityFilter};
  bytes const Block = word_writer()
                          .U32(SettingsRequesterMagic).U32(3)
                          .U32(999).U32(12).U32(1).U32(2).U32(3)  // an id the requester lacks
                          // 301 was a combo box with options when written: read as a checkbox
                          .U32(301).U32(8 + 12).U32(1).U32(7).U32(SettingsRequesterMagic).U32(0).U32(0)
                          .U32(11).U32(8).U32(0).U32(6)
                          .U32(0)
                          .Bytes;
  log_capture Log;
  EXPECT_EQ(Block.data() + Block.size(), Read(Requester, Block));
  EXPECT_EQ(0, Log.CountOfType(ErrorLog));
  EXPECT_EQ(1, Checkbox->Locked);
  EXPECT_EQ(1, Checkbox->TypeData.Checkbox.Value);
  EXPECT_EQ(6, Slider->TypeData.IntSlider.Value);
}

TEST_F(SettingsFile, ComboBoxSelectsTheStoredOptionOrNone) {
  struct selection_case {
    torvex_uint32 StoredId;
    torvex_uint32 SelectedId;
  };
  selection_case const Cases[] = {{21, 21}, {0, 20} /* 0 keeps the selection */, {99, 0} /* gone: none */};
  for (selection_case const &Case : Cases) {
    requester *Requester = NewRequester(1);
    requester_setting *Combo = NewSetting(Requester, 13, ComboBoxSetting);
    requester *Options = NewRequester(13 + 0x8000);
    Combo->TypeData.ComboBox.Options = Options;
    Combo->TypeData.ComboBox.Selected = NewRequester(20, Options);
    NewRequester(21, Options);
    bytes const Block = word_writer()
                            .U32(SettingsRequesterMagic).U32(1)
                            .U32(13).U32(8 + 12).U32(1).U32(Case.StoredId).U32(SettingsRequesterMagic).U32(0).U32(0)
                            .U32(0)
                            .Bytes;
    Read(Requester, Block);
    EXPECT_EQ(Case.SelectedId, GetSelectedOptionId(Combo)) << Case.StoredId;
    EXPECT_EQ(1, Combo->Locked);
  }
}

TEST_F(SettingsFile, LoadedValuesAreClampedToTheirSettings) {
  struct clamp_case {
    int Category;
    torvex_uint32 Id;
    torvex_uint32 StoredBits;
    torvex_real32 Expected;  // GetSettingFloat of the category
  };
  torvex_uint32 const NaN = 0x7FC00000, Infinity = 0x7F800000, Zero = 0, Big = 2000;
  clamp_case const Cases[] = {
      {0, 74, 31, 4096.0f},             // "Object alignment" position 31: the top position 12
      {0, 74, 0xFFFFFFFF, 1.0f},        // position -1: position 0
      {1, 13, 30, 4096.0f},             // "Maximum width"
      {0, 145, Zero, 0.0001f},          // "Units per Meter" never reaches 0
      {0, 145, Infinity, 1000.0f},
      {0, 145, NaN, 1.0f},              // NaN is not applied: the default stays
      {0, 147, Big, 0.0f},              // no such setting in "File": nothing changes
  };
  for (clamp_case const &Case : Cases) {
    settings_node *Root = BuildCatalogueTree();
    settings_node *Node = Root->FirstChild;
    for (int i = 0; i < Case.Category; ++i) Node = Node->NextSibling;
    bytes const Block = word_writer().U32(SettingsRequesterMagic).U32(1).U32(Case.Id).U32(8).U32(0).U32(Case.StoredBits).U32(0).Bytes;
    EXPECT_NE(nullptr, Read(Node->Requester, Block));
    torvex_real32 Value = GetSettingFloat(Node, Case.Id);
    EXPECT_FALSE(std::isnan(Value));
    EXPECT_FLOAT_EQ(Case.Expected, Value) << Case.Id << " " << std::hex << Case.StoredBits;
  }
}

TEST_F(SettingsFile, CategoryValuesReachEveryItemWithoutForce) {
  settings_node *Root = BuildCatalogueTree();
  settings_node *Textures = Root->FirstChild->NextSibling;
  settings_node *LockedItem = Textures->FirstChild;
  settings_node *FreeItem = LockedItem->NextSibling;
  requester_setting *Kept = FindSettingById(LockedItem->Requester, 13);
  Kept->Locked = 1;
  Kept->TypeData.IntSlider.Value = 4;

  settings_node *Saved = BuildCatalogueTree();
  requester_setting *Width = FindSettingById(Saved->FirstChild->NextSibling->Requester, 13);
  Width->Locked = 1;
  Width->TypeData.IntSlider.Value = 7;
  ASSERT_TRUE(Apply(Root, Serialize(Saved)));

  EXPECT_EQ(4, Kept->TypeData.IntSlider.Value);
  EXPECT_EQ(1, Kept->Locked);
  requester_setting *Pushed = FindSettingById(FreeItem->Requester, 13);
  EXPECT_EQ(7, Pushed->TypeData.IntSlider.Value);
  EXPECT_EQ(1, Pushed->Locked);
}

TEST_F(SettingsFile, BadMagicFailsTheLoadAndPushesNothing) {
  settings_node *Root = BuildCatalogueTree();
  settings_node *Item = Root->FirstChild->NextSibling->FirstChild;
  FindSettingById(Root->FirstChild->NextSibling->Requester, 13)->TypeData.IntSlider.Value = 3;
  bytes Data = Serialize(BuildCatalogueTree());
  Data[0] ^= 1;
  log_capture Log;
  EXPECT_FALSE(Apply(Root, Data));
  EXPECT_TRUE(Log.Contains("Corrupted settings data encountered"));
  EXPECT_EQ(10, FindSettingById(Item->Requester, 13)->TypeData.IntSlider.Value);
  EXPECT_EQ(3, FindSettingById(Root->FirstChild->NextSibling->Requester, 13)->TypeData.IntSlider.Value);
}

// A damaged block inside the file (the "File" category's requester block
// or its tree block) or its last four bytes inverted. The load failed, yet
// what was read before the damage, or after it, stayed applied and was
// pushed to the items: the settings window said the file could not be read
// and showed its platform and compression. Now the load fails having changed
// nothing, items included.
TEST_F(SettingsFile, DamagedFileAppliesNothing) {
  settings_node *Saved = BuildCatalogueTree();
  FindSettingById(Saved->Requester, 301)->TypeData.Checkbox.Value = 1;
  FindSettingById(Saved->FirstChild->NextSibling->Requester, 13)->TypeData.IntSlider.Value = 7;
  requester_setting *Platform = FindSettingById(Saved->FirstChild->Requester, 212);
  Platform->TypeData.ComboBox.Selected = FindChildRequesterById(Platform->TypeData.ComboBox.Options, 214);
  bytes const Whole = Serialize(Saved);
  std::vector<torvex_uint32> const W = Words(Whole);
  // The root's block is the first tree block; "File" is the next.
  size_t FileTreeWord = 1;
  while (W[FileTreeWord] != SettingsTreeMagic) ++FileTreeWord;
  struct damage {
    char const *Name;
    size_t Word;
    torvex_uint32 Mask;
  } const Cases[] = {{"requester magic", FileTreeWord + 1, 1},
                     {"tree magic", FileTreeWord, 1},
                     {"last four bytes inverted", W.size() - 1, 0xFFFFFFFF}};
  for (damage const &Case : Cases) {
    settings_node *Root = BuildCatalogueTree();
    bytes const Before = SerializeWithItems(Root);
    bytes Damaged = Whole;
    for (int i = 0; i < 4; ++i) Damaged[Case.Word * 4 + (size_t)i] ^= (torvex_uint8)(Case.Mask >> (8 * i));
    log_capture Log;
    EXPECT_FALSE(Apply(Root, Damaged)) << Case.Name;
    EXPECT_TRUE(Log.Contains("Corrupted settings data encountered")) << Case.Name;
    EXPECT_TRUE(Before == SerializeWithItems(Root)) << Case.Name;
  }
}

// Settings data that does not read whole used to be accepted when the
// damage lay in a requester block (a category's values half read) or after
// the root block (junk appended, or the end of a file written over), so an
// export went on with settings other than the file's. Every such file now
// fails the load, with the corruption message.
TEST_F(SettingsFile, DataThatDoesNotReadWholeFailsTheLoad) {
  bytes const Whole = Serialize(BuildCatalogueTree());
  std::vector<torvex_uint32> const W = Words(Whole);
  std::vector<size_t> TreeWords;  // the six category blocks' magic words
  for (size_t i = 1; i < W.size(); ++i)
    if (W[i] == SettingsTreeMagic) TreeWords.push_back(i);
  ASSERT_EQ(6u, TreeWords.size());
  auto SetWord = [](bytes Data, size_t Word, torvex_uint32 Value) {
    for (int i = 0; i < 4; ++i) Data[Word * 4 + i] = (torvex_uint8)(Value >> (8 * i));
    return Data;
  };
  auto Appended = [&Whole](bytes const &More) { return word_writer().Append(Whole).Append(More).Bytes; };
  struct damage {
    std::string Name;
    bytes Data;
  };
  std::vector<damage> Cases = {
      {"root tree magic", SetWord(Whole, 0, 0)},
      {"root requester magic", SetWord(Whole, 1, 0x12345678)},
      // The first setting record of the "File" block: its size reaches past its requester block.
      {"setting record past its block", SetWord(Whole, TreeWords[0] + 4, 0x10000)},
      // The "Animations" record's size reaches past the root block.
      {"category record past the root block", SetWord(Whole, TreeWords[5] - 1, W[TreeWords[5] - 1] + 4)},
      {"last bytes junk", SetWord(Whole, W.size() - 1, 0x5A5A5A5A)},
      {"one byte appended", Appended({0})},
      {"a zero word appended", Appended({0, 0, 0, 0})},
      {"the file twice", Appended(Whole)},
  };
  for (size_t k = 0; k < TreeWords.size(); ++k) {
    std::string const Category = "category " + std::to_string(k) + " ";
    Cases.push_back({Category + "tree magic", SetWord(Whole, TreeWords[k], SettingsRequesterMagic)});
    Cases.push_back({Category + "requester magic", SetWord(Whole, TreeWords[k] + 1, SettingsTreeMagic)});
  }
  ASSERT_TRUE(Apply(BuildCatalogueTree(), Whole));
  for (damage const &Case : Cases) {
    log_capture Log;
    EXPECT_FALSE(Apply(BuildCatalogueTree(), Case.Data)) << Case.Name;
    EXPECT_TRUE(Log.Contains("Corrupted settings data encountered")) << Case.Name;
  }
}

// Inside a Vesk1 texture option, a setting record a byte shorter or longer
// than its payload (8 to 7 or 9), or 8 to 12 by a flipped bit, or a count
// one off, made the reader start the next record inside this one or past
// it: "Compress in YUV space" (106) was skipped, or "Compression" (24) ran
// into it, and the file was taken as whole. Each is now refused, having
// changed nothing.
TEST_F(SettingsFile, RecordsOffByOneByteAndCountsOffByOneAreRefused) {
  settings_node *Saved = BuildCatalogueTree();
  // "No alpha" (19), its Vesk1 option selected as by default.
  requester_setting *Format = FindSettingById(Category(Saved, 1), 19);
  requester *Vesk = FindChildRequesterById(Format->TypeData.ComboBox.Options, 134);
  ASSERT_EQ(Vesk, Format->TypeData.ComboBox.Selected);
  FindSettingById(Vesk, 24)->TypeData.IntSlider.Value = 40;
  FindSettingById(Vesk, 106)->TypeData.Checkbox.Value = 0;
  bytes const Whole = Serialize(Saved);
  std::vector<torvex_uint32> const W = Words(Whole);
  // The combo box's record: id, size, lock, selection, then its options
  // block (magic, no settings, the options). The option's record: id, size,
  // magic, two setting records (24 then 106), no children.
  size_t Combo = 0, Option = 0;
  while (Combo + 6 < W.size() && !(W[Combo] == 19 && W[Combo + 4] == SettingsRequesterMagic && W[Combo + 5] == 0))
    ++Combo;
  while (Option + 4 < W.size() && !(W[Option] == 134 && W[Option + 2] == SettingsRequesterMagic && W[Option + 4] == 24))
    ++Option;
  ASSERT_LT(Combo + 6, W.size());
  ASSERT_LT(Option + 12, W.size());
  ASSERT_EQ(2u, W[Option + 3]);
  ASSERT_EQ(106u, W[Option + 8]);
  ASSERT_EQ(0u, W[Option + 12]);
  struct damage {
    char const *Name;
    size_t Word;
    torvex_uint32 Value;
  } const Cases[] = {
      {"24's size 8 to 7", Option + 5, 7},
      {"24's size 8 to 9", Option + 5, 9},
      {"24's size 8 to 12", Option + 5, 12},
      {"106's size 8 to 7", Option + 9, 7},
      {"106's size 8 to 9", Option + 9, 9},
      {"106's size 8 to 12", Option + 9, 12},
      {"the option's setting count one high", Option + 3, 3},
      {"the option's setting count one low", Option + 3, 1},
      {"the option's child count one high", Option + 12, 1},
      {"the option's size one high", Option + 1, W[Option + 1] + 1},
      {"the option's size one low", Option + 1, W[Option + 1] - 1},
      {"the options count one high", Combo + 6, W[Combo + 6] + 1},
      {"the options count one low", Combo + 6, W[Combo + 6] - 1},
  };
  ASSERT_TRUE(Apply(BuildCatalogueTree(), Whole));
  for (damage const &Case : Cases) {
    settings_node *Root = BuildCatalogueTree();
    bytes const Before = SerializeWithItems(Root);
    bytes Damaged = Whole;
    for (int i = 0; i < 4; ++i) Damaged[Case.Word * 4 + (size_t)i] = (torvex_uint8)(Case.Value >> (8 * i));
    log_capture Log;
    EXPECT_FALSE(Apply(Root, Damaged)) << Case.Name;
    EXPECT_TRUE(Log.Contains("Corrupted settings data encountered")) << Case.Name;
    EXPECT_TRUE(Before == SerializeWithItems(Root)) << Case.Name;
  }
}

// Every payload kind, an option carrying a setting and a child requester,
// in a file small enough to cut at every length.
struct small_settings_file : settings_file_fixture {
  settings_node *BuildSmallTree() {
    requester *Top = NewRequester(1);
    NewSetting(Top, 301, CheckboxSetting);
    settings_node *Root = AddNode("Settings", nullptr, Top);
    requester *Category = NewRequester(69);
    requester_setting *Float = NewSetting(Category, 10, FloatSliderSetting);
    Float->TypeData.FloatSlider = {100.0f, 0.0f, 1.0f, 1.0f};
    requester_setting *Int = NewSetting(Category, 11, IntSliderSetting);
    Int->TypeData.IntSlider = {12, 0, 1, 1, PowerOfTwoFilter};
    requester_setting *Combo = NewSetting(Category, 13, ComboBoxSetting);
    requester *Options = NewRequester(13 + 0x8000);
    NewRequester(20, Options);
    NewSetting(NewRequester(21, Options), 22, CheckboxSetting);
    Combo->TypeData.ComboBox.Options = Options;
    NewSetting(NewRequester(30, Category), 31, CheckboxSetting);
    settings_node *CategoryNode = AddNode("File", Root, Category);
    AddItem("item", CategoryNode);
    return Root;
  }
  bytes EditedFile() {
    settings_node *Root = BuildSmallTree();
    requester *Category = Root->FirstChild->Requester;
    FindSettingById(Root->Requester, 301)->TypeData.Checkbox.Value = 1;
    FindSettingById(Category, 10)->TypeData.FloatSlider.Value = 50.0f;
    FindSettingById(Category, 11)->TypeData.IntSlider.Value = 9;
    requester_setting *Combo = FindSettingById(Category, 13);
    Combo->TypeData.ComboBox.Selected = Combo->TypeData.ComboBox.Options->LastChild;
    FindSettingById(Category, 22)->Locked = 1;
    FindSettingById(Category, 31)->TypeData.Checkbox.Value = 1;
    return Serialize(Root);
  }
};
using SmallSettingsFile = small_settings_file;

TEST_F(SmallSettingsFile, EveryTruncationFailsCleanly) {
  bytes const Whole = EditedFile();
  log_capture Log;
  for (size_t Length = 0; Length < Whole.size(); ++Length) {
    settings_node *Root = BuildSmallTree();
    EXPECT_FALSE(Apply(Root, bytes(Whole.begin(), Whole.begin() + (std::ptrdiff_t)Length))) << Length;
    // Nothing reaches the item of a file that failed.
    settings_node *Item = Root->FirstChild->FirstChild;
    EXPECT_EQ(1.0f, FindSettingById(Item->Requester, 10)->TypeData.FloatSlider.Value) << Length;
  }
  settings_node *Root = BuildSmallTree();
  EXPECT_TRUE(Apply(Root, Whole));
  EXPECT_EQ(50.0f, FindSettingById(Root->FirstChild->FirstChild->Requester, 10)->TypeData.FloatSlider.Value);
}

TEST_F(SmallSettingsFile, AnyWordSetToAllOnesStaysInBounds) {
  bytes const Whole = EditedFile();
  for (size_t At = 0; At + 4 <= Whole.size(); At += 4) {
    bytes Damaged = Whole;
    std::memset(Damaged.data() + At, 0xFF, 4);
    settings_node *Root = BuildSmallTree();
    Apply(Root, Damaged);
    requester *Category = Root->FirstChild->Requester;
    requester_setting const *Int = FindSettingById(Category, 11);
    EXPECT_LE(Int->TypeData.IntSlider.Value, 12) << At;
    EXPECT_GE(Int->TypeData.IntSlider.Value, 0) << At;
    torvex_real32 Float = FindSettingById(Category, 10)->TypeData.FloatSlider.Value;
    EXPECT_TRUE(Float >= 0.0f && Float <= 100.0f) << At;
  }
}

TEST_F(SmallSettingsFile, RecordPastItsEnclosingBlockIsNotApplied) {
  // A child record whose size reaches past the requester that holds it.
  settings_node *Root = BuildSmallTree();
  requester *Category = Root->FirstChild->Requester;
  bytes const Child = word_writer().U32(SettingsRequesterMagic).U32(1).U32(31).U32(8).U32(1).U32(1).U32(0).Bytes;
  bytes Block = word_writer().U32(SettingsRequesterMagic).U32(0).U32(1).U32(30).U32(28 + 4).Append(Child).Bytes;
  log_capture Log;
  EXPECT_EQ(nullptr, Read(Category, Block));
  EXPECT_EQ(0, FindSettingById(Category, 31)->TypeData.Checkbox.Value);
  EXPECT_TRUE(Log.Contains("Corrupted settings data encountered"));
  Block.resize(Block.size() + 4);  // within the block now, yet four bytes longer than the child's block
  EXPECT_EQ(nullptr, Read(Category, Block));
  EXPECT_EQ(0, FindSettingById(Category, 31)->TypeData.Checkbox.Value);
  bytes const Fitting = word_writer().U32(SettingsRequesterMagic).U32(0).U32(1).U32(30).U32(28).Append(Child).Bytes;
  EXPECT_EQ(Fitting.data() + Fitting.size(), Read(Category, Fitting));
  EXPECT_EQ(1, FindSettingById(Category, 31)->TypeData.Checkbox.Value);
}

}  // namespace
