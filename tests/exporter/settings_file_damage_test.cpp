// Damaged copies of a good settings file, each kind of damage at every place
// it can take: the reader must refuse each copy and leave the tree as it was,
// or read it exactly as the good file. The table of what happened, by kind,
// is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "torvex_requester.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// The catalogue's root and categories with one item under each category,
// with allocators of its own so trees can come and go.
struct catalogue_tree {
  catalogue_tree() {
    StackInitialize(&Nodes, sizeof(settings_node), SettingsNodeUnitsPerBlock);
    StackInitialize(&Requesters, sizeof(requester), RequesterUnitsPerBlock);
    StackInitialize(&Settings, sizeof(requester_setting), SettingUnitsPerBlock);
    Strings = NewStringTable();
    Root = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
    for (settings_node *Category = Root->FirstChild; Category; Category = Category->NextSibling)
      AddSettingsTreeNode(Strings, &Nodes, "item", Category,
                          DuplicateRequester(nullptr, &Requesters, &Settings, Category->Requester, nullptr));
  }
  ~catalogue_tree() {
    FreeStringTable(Strings);
    StackCleanUp(&Nodes);
    StackCleanUp(&Requesters);
    StackCleanUp(&Settings);
  }
  catalogue_tree(catalogue_tree const &) = delete;
  catalogue_tree &operator=(catalogue_tree const &) = delete;

  stack_allocator Nodes, Requesters, Settings;
  string_table *Strings = nullptr;
  settings_node *Root = nullptr;
};

// Every value and lock of the root, the categories and their items, into
// Data (kept from call to call: the sweep takes thousands).
void TakeSnapshot(settings_node const *Root, bytes *Data) {
  Data->resize((size_t)GetSettingsTreeDataSize(Root, 2));
  SerializeSettingsTree(Root, 2, Data->data());
}
bytes Snapshot(settings_node const *Root) {
  bytes Data;
  TakeSnapshot(Root, &Data);
  return Data;
}

// Moves every stored setting of Requester, its options' and its children's
// away from the catalogue's default, and locks every third.
void EditEverySetting(requester *Requester, int *Turn) {
  if (!Requester) return;
  for (requester_setting *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next) {
    setting_type_data &Data = Setting->TypeData;
    switch (Setting->Type) {
      case CheckboxSetting: Data.Checkbox.Value = Data.Checkbox.Value ? 0 : 1; break;
      case FloatSliderSetting:
        Data.FloatSlider.Value = Data.FloatSlider.Minimum + (Data.FloatSlider.Maximum - Data.FloatSlider.Minimum) / 3;
        break;
      case IntSliderSetting:
        Data.IntSlider.Value = Data.IntSlider.Value != Data.IntSlider.Minimum ? Data.IntSlider.Minimum
                                                                              : Data.IntSlider.Maximum;
        break;
      case ComboBoxSetting:
        if (Data.ComboBox.Options) Data.ComboBox.Selected = Data.ComboBox.Options->LastChild;
        EditEverySetting(Data.ComboBox.Options, Turn);
        break;
      default: continue;
    }
    Setting->Locked = (*Turn)++ % 3 == 0 ? 1 : 0;
  }
  for (requester *Child = Requester->FirstChild; Child; Child = Child->NextSibling) EditEverySetting(Child, Turn);
}

// A settings file as the settings window saves it, with every setting
// changed from its default.
bytes GoodFile() {
  catalogue_tree Tree;
  int Turn = 0;
  EditEverySetting(Tree.Root->Requester, &Turn);
  for (settings_node *Category = Tree.Root->FirstChild; Category; Category = Category->NextSibling)
    EditEverySetting(Category->Requester, &Turn);
  bytes Data((size_t)GetSettingsTreeDataSize(Tree.Root, 1));
  SerializeSettingsTree(Tree.Root, 1, Data.data());
  return Data;
}

torvex_uint32 WordAt(bytes const &Data, size_t At) {
  return (torvex_uint32)Data[At] | (torvex_uint32)Data[At + 1] << 8 | (torvex_uint32)Data[At + 2] << 16 |
         (torvex_uint32)Data[At + 3] << 24;
}
void PutWord(bytes &Data, size_t At, torvex_uint32 Value) {
  for (int i = 0; i < 4; ++i) Data[At + (size_t)i] = (torvex_uint8)(Value >> (8 * i));
}

// What each word of the good file is, and where its records lie.
enum word_kind { MagicWord, CountWord, IdWord, SizeWord, ValueWord };
struct file_record {
  size_t Start, End;                   // the id word to the end of the body
  size_t CountAt;                      // the count of the list it is in
  bool Setting;                        // a setting record (else a child requester or tree record)
  std::vector<size_t> EnclosingSizes;  // the size words of the records around it
};
struct file_map {
  std::vector<word_kind> Kinds;  // by word
  std::vector<file_record> Records;
};

// Walks the good file (which the writer made, so it is trusted here).
struct file_walker {
  enum body_kind { SettingBody, RequesterBody, TreeBody };
  explicit file_walker(bytes const &Data) : Data(Data) { Map.Kinds.assign(Data.size() / 4, ValueWord); }

  void Mark(size_t At, word_kind Kind) { Map.Kinds[At / 4] = Kind; }
  void Records(size_t &At, std::vector<size_t> const &Enclosing, body_kind Body) {
    size_t const CountAt = At;
    Mark(At, CountWord);
    torvex_uint32 const Count = WordAt(Data, At);
    At += 4;
    for (torvex_uint32 i = 0; i < Count; ++i) {
      size_t const Start = At;
      Mark(Start, IdWord);
      Mark(Start + 4, SizeWord);
      size_t const End = Start + 8 + WordAt(Data, Start + 4);
      std::vector<size_t> Inner = Enclosing;
      Inner.push_back(Start + 4);
      size_t In = Start + 8;
      if (Body == TreeBody) Tree(In, Inner);
      if (Body == RequesterBody) Requester(In, Inner);
      if (Body == SettingBody && End - In >= 8 + 12) {  // a combo box's lock, selection and options
        In += 8;
        Requester(In, Inner);
      }
      At = End;
      Map.Records.push_back({Start, End, CountAt, Body == SettingBody, Enclosing});
    }
  }
  void Requester(size_t &At, std::vector<size_t> const &Enclosing) {
    Mark(At, MagicWord);
    At += 4;
    Records(At, Enclosing, SettingBody);
    Records(At, Enclosing, RequesterBody);
  }
  void Tree(size_t &At, std::vector<size_t> const &Enclosing) {
    Mark(At, MagicWord);
    At += 4;
    Requester(At, Enclosing);
    Records(At, Enclosing, TreeBody);
  }

  bytes const &Data;
  file_map Map;
};

file_map MapFile(bytes const &Data) {
  file_walker Walker(Data);
  size_t At = 0;
  Walker.Tree(At, {});
  EXPECT_EQ(Data.size(), At);
  return Walker.Map;
}

// The good file with Record written twice, its list's count and the sizes
// around it grown to hold the copy.
bytes WithRecordTwice(bytes const &Good, file_record const &Record) {
  bytes Data = Good;
  Data.insert(Data.begin() + (std::ptrdiff_t)Record.End, Good.begin() + (std::ptrdiff_t)Record.Start,
              Good.begin() + (std::ptrdiff_t)Record.End);
  PutWord(Data, Record.CountAt, WordAt(Data, Record.CountAt) + 1);
  for (size_t At : Record.EnclosingSizes) PutWord(Data, At, WordAt(Data, At) + (torvex_uint32)(Record.End - Record.Start));
  return Data;
}

// The good file with two neighbouring records of one list in each other's place.
bytes WithRecordsSwapped(bytes const &Good, file_record const &First, file_record const &Second) {
  bytes Data(Good.begin(), Good.begin() + (std::ptrdiff_t)First.Start);
  Data.insert(Data.end(), Good.begin() + (std::ptrdiff_t)Second.Start, Good.begin() + (std::ptrdiff_t)Second.End);
  Data.insert(Data.end(), Good.begin() + (std::ptrdiff_t)First.Start, Good.begin() + (std::ptrdiff_t)First.End);
  Data.insert(Data.end(), Good.begin() + (std::ptrdiff_t)Second.End, Good.end());
  return Data;
}

// One kind of damage: what makes each of its damaged copies (one at a
// time: together they would take hundreds of megabytes), and what each must
// come to.
enum expected_outcome { MustBeRefused, MustBeRefusedOrReadAsGood, MustReadAsGood, MayReadOtherwise };
typedef std::function<bytes()> copy_maker;
struct damage_kind {
  std::string Name;
  expected_outcome Expected;
  std::vector<copy_maker> Copies;
};

// Good and Map must outlive the kinds.
std::deque<damage_kind> DamageKinds(bytes const &Good, file_map const &Map) {
  std::deque<damage_kind> Kinds;  // keeps the copies' lists where Add left them
  auto Add = [&Kinds](std::string const &Name, expected_outcome Expected) -> std::vector<copy_maker> & {
    Kinds.push_back({Name, Expected, {}});
    return Kinds.back().Copies;
  };
  auto Cut = [&Good](size_t Length) { return [&Good, Length] { return bytes(Good.begin(), Good.begin() + (std::ptrdiff_t)Length); }; };
  std::vector<copy_maker> &CutAtWord = Add("cut at a word boundary", MustBeRefused);
  std::vector<copy_maker> &CutInWord = Add("cut inside a word", MustBeRefused);
  for (size_t Word = 0; Word < Map.Kinds.size(); ++Word) {
    CutAtWord.push_back(Cut(Word * 4));
    CutInWord.push_back(Cut(Word * 4 + 1 + Word % 3));
  }

  struct flip_kind {
    word_kind Word;
    char const *Name;
    expected_outcome Expected;
  } const Flips[] = {
      {MagicWord, "a bit flipped in a magic", MustBeRefused},
      // A count or size may come to skip a record of an id the reader does
      // not know (skipped whatever it holds) and end its block where the
      // good one ends.
      {CountWord, "a bit flipped in a count", MustBeRefusedOrReadAsGood},
      {SizeWord, "a bit flipped in a record size", MustBeRefusedOrReadAsGood},
      // An id still names a setting or requester, or one the file may
      // have from another version; a value is any value. Nothing in the
      // file tells them from the good ones.
      {IdWord, "a bit flipped in a record id", MayReadOtherwise},
      {ValueWord, "a bit flipped in a lock, value or selection", MayReadOtherwise},
  };
  // One bit of each word, its place going round the word from word to word.
  for (flip_kind const &Flip : Flips) {
    std::vector<copy_maker> &Copies = Add(Flip.Name, Flip.Expected);
    for (size_t Word = 0; Word < Map.Kinds.size(); ++Word)
      if (Map.Kinds[Word] == Flip.Word)
        Copies.push_back([&Good, Word] {
          bytes Data = Good;
          PutWord(Data, Word * 4, WordAt(Good, Word * 4) ^ 1u << (Word * 13 % 32));
          return Data;
        });
  }

  struct step_kind {
    word_kind Word;
    char const *Name;
    std::vector<torvex_int32> Steps;
  } const Steps[] = {
      {SizeWord, "a record size 1 or 4 bytes off", {-4, -1, 1, 4}},
      {CountWord, "a count one off", {-1, 1}},
  };
  for (step_kind const &Step : Steps) {
    std::vector<copy_maker> &Copies = Add(Step.Name, MustBeRefusedOrReadAsGood);
    for (size_t Word = 0; Word < Map.Kinds.size(); ++Word)
      if (Map.Kinds[Word] == Step.Word)
        for (torvex_int32 By : Step.Steps)
          Copies.push_back([&Good, Word, By] {
            bytes Data = Good;
            PutWord(Data, Word * 4, WordAt(Good, Word * 4) + (torvex_uint32)By);
            return Data;
          });
  }

  // Records are found by id, and a later record of an id is read after an
  // earlier one: a copy of a record, or records in another order, read as
  // the good file.
  std::vector<copy_maker> &SettingTwice = Add("a setting record written twice", MustReadAsGood);
  std::vector<copy_maker> &BlockTwice = Add("a requester or tree record written twice", MustReadAsGood);
  for (file_record const &Record : Map.Records)
    (Record.Setting ? SettingTwice : BlockTwice).push_back([&Good, &Record] { return WithRecordTwice(Good, Record); });
  std::vector<copy_maker> &SettingsSwapped = Add("two setting records swapped", MustReadAsGood);
  std::vector<copy_maker> &BlocksSwapped = Add("two requester or tree records swapped", MustReadAsGood);
  for (size_t i = 0; i + 1 < Map.Records.size(); ++i) {
    file_record const &First = Map.Records[i], &Second = Map.Records[i + 1];
    if (First.CountAt == Second.CountAt && First.End == Second.Start)
      (First.Setting ? SettingsSwapped : BlocksSwapped).push_back([&Good, &First, &Second] {
        return WithRecordsSwapped(Good, First, Second);
      });
  }

  std::vector<copy_maker> &Appended = Add("bytes after the end", MustBeRefused);
  for (bytes const &More : {bytes{0}, bytes{0, 0, 0, 0}, Good})
    Appended.push_back([&Good, More] {
      bytes Data = Good;
      Data.insert(Data.end(), More.begin(), More.end());
      return Data;
    });
  return Kinds;
}

// Reads from a heap block of exactly the data's size, so a read past its
// end is caught by the address sanitizer.
bool Apply(settings_node *Root, bytes const &Data) {
  std::unique_ptr<torvex_uint8[]> Exact(new torvex_uint8[Data.size() ? Data.size() : 1]);
  if (!Data.empty()) std::memcpy(Exact.get(), Data.data(), Data.size());
  return ApplySettingsData(Root, Data.size(), Data.empty() ? nullptr : Exact.get());
}

// Brings Tree back to Untouched, its whole settings: by reading them into
// it, or by building it anew where that does not (a selection the damaged
// copy made that Untouched has none for).
void Restore(std::unique_ptr<catalogue_tree> &Tree, bytes const &Untouched) {
  if (DeserializeSettingsTree(Tree->Root, Untouched.size(), Untouched.data()) && Snapshot(Tree->Root) == Untouched)
    return;
  Tree.reset(new catalogue_tree);
}

struct damage_count {
  size_t Tried = 0, Refused = 0, ReadAsGood = 0, ReadOtherwise = 0, RefusedAfterChanges = 0;
};

TEST(SettingsFileDamage, EachDamagedCopyIsRefusedOrReadAsTheGoodFile) {
  bytes const Good = GoodFile();
  file_map const Map = MapFile(Good);
  bytes Untouched, ReadGood;
  {
    catalogue_tree Tree;
    Untouched = Snapshot(Tree.Root);
    ASSERT_TRUE(Apply(Tree.Root, Good));
    ReadGood = Snapshot(Tree.Root);
    ASSERT_NE(Untouched, ReadGood);
  }

  log_capture Quiet;
  std::unique_ptr<catalogue_tree> Tree(new catalogue_tree);
  // "other": refused after changing settings, or read as neither.
  std::string Table = "damage                                         tried  refused  read as good  other (refused yet changed, read otherwise)\n";
  bytes After;
  for (damage_kind const &Kind : DamageKinds(Good, Map)) {
    damage_count Count;
    for (copy_maker const &Make : Kind.Copies) {
      bool const Read = Apply(Tree->Root, Make());
      TakeSnapshot(Tree->Root, &After);
      ++Count.Tried;
      if (!Read) {
        ++(After == Untouched ? Count.Refused : Count.RefusedAfterChanges);
      } else {
        ++(After == ReadGood ? Count.ReadAsGood : Count.ReadOtherwise);
      }
      if (After != Untouched) Restore(Tree, Untouched);
    }
    char Line[200];
    std::snprintf(Line, sizeof(Line), "%-46s %6zu %8zu %13zu %6zu (%zu, %zu)\n", Kind.Name.c_str(), Count.Tried,
                  Count.Refused, Count.ReadAsGood, Count.RefusedAfterChanges + Count.ReadOtherwise,
                  Count.RefusedAfterChanges, Count.ReadOtherwise);
    Table += Line;
    // A refused file changes nothing, whatever its damage.
    EXPECT_EQ(0u, Count.RefusedAfterChanges) << Kind.Name;
    if (Kind.Expected == MustBeRefused) {
      EXPECT_EQ(Count.Tried, Count.Refused) << Kind.Name;
    } else if (Kind.Expected == MustBeRefusedOrReadAsGood) {
      EXPECT_EQ(Count.Tried, Count.Refused + Count.ReadAsGood) << Kind.Name;
    } else if (Kind.Expected == MustReadAsGood) {
      EXPECT_EQ(Count.Tried, Count.ReadAsGood) << Kind.Name;
    }
    EXPECT_LT(0u, Count.Tried) << Kind.Name;
  }
  std::printf("%zu-byte settings file:\n%s", Good.size(), Table.c_str());
}

}  // namespace
