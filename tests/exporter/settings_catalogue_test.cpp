/*
 * Tests the settings catalogue by building each catalogue requester from the fixture's requester
 * and setting allocators, printing it as an indented text listing and comparing that line by line
 * with a golden listing. ListRequester and ListSetting recurse through settings, combo-box options
 * and child requesters to produce the listing. Tokens, TokensMatch and LinesMatch compare the two
 * listings loosely: numbers by value, and a golden "*" accepts any non-empty quoted text. Further
 * tests check id lookups, enabling chains, requester copies and builders running out of allocator
 * space.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "settings_catalogue_golden.h"
#include "settings_test_support.h"
#include "torvex_settings_catalogue.h"
#include "torvex_stack_allocator.h"

namespace {

// ---- The listing of built requesters, in the golden listing's line forms.

std::string Quote(char const *Text) {
  // A null text prints as a bare "-", so it stays distinct from an empty string, which prints as
  // "".
  if (!Text) return "-";
  std::string Result = "\"";
  for (char const *c = Text; *c; ++c) {
    if (*c == '"' || *c == '\\') Result += '\\';
    Result += *c;
  }
  return Result + "\"";
}

std::string Number(double Value) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), "%.9g", Value);
  return Buffer;
}

// Walks the owner's list from its first setting and stops at Setting, so this is true only when
// Parent comes before Setting in the same requester.
bool IsEarlierSetting(requester const *Owner, requester_setting const *Setting, requester_setting const *Parent) {
  for (requester_setting const *s = Owner->FirstSetting; s && s != Setting; s = s->Next)
    if (s == Parent) return true;
  return false;
}

void ListRequester(requester const *Requester, int Depth, std::ostringstream &Out);

void ListSetting(requester const *Owner, requester_setting const *Setting, int Depth, std::ostringstream &Out) {
  std::string Pad(2 * Depth, ' ');
  // Kinds is indexed by setting type; any type of 8 or above prints as "type?".
  static char const *const Kinds[] = {"type0", "checkbox", "float", "type3", "int", "type5", "separator", "combo"};
  Out << Pad << (Setting->Type < 8 ? Kinds[Setting->Type] : "type?") << ' ' << Setting->Id;
  // Every setting except a separator always prints its name token, even when the name is null; a
  // separator prints it only when it has one.
  if (Setting->Type != SeparatorSetting || Setting->Name) Out << ' ' << Quote(Setting->Name);
  Out << " detail " << int(Setting->DetailLevel);
  if (Setting->EnablingParent) {
    Out << " enabledby " << Setting->EnablingParent->Id;
    // Marks a parent that is later in the list or in another requester, such as an enabling
    // checkbox outside a combo option.
    if (!IsEarlierSetting(Owner, Setting, Setting->EnablingParent)) Out << "(elsewhere)";
  }
  setting_type_data const &Data = Setting->TypeData;
  switch (Setting->Type) {
    case CheckboxSetting:
      Out << " default " << (Data.Checkbox.Default ? "on" : "off");
      // Value is printed only when it differs from the default, so a listing of untouched settings
      // shows defaults alone.
      if (Data.Checkbox.Value != Data.Checkbox.Default) Out << " value " << int(Data.Checkbox.Value);
      break;
    case FloatSliderSetting:
      Out << " default " << Number(Data.FloatSlider.Default) << " range " << Number(Data.FloatSlider.Minimum) << ' '
          << Number(Data.FloatSlider.Maximum);
      if (Data.FloatSlider.Value != Data.FloatSlider.Default) Out << " value " << Number(Data.FloatSlider.Value);
      break;
    case IntSliderSetting:
      Out << " default " << Data.IntSlider.Default << " range " << Data.IntSlider.Minimum << ' '
          << Data.IntSlider.Maximum;
      if (Data.IntSlider.Filter == PowerOfTwoFilter)
        Out << " pow2";
      else if (Data.IntSlider.Filter != IdentityFilter)
        Out << " filter?";
      if (Data.IntSlider.Value != Data.IntSlider.Default) Out << " value " << Data.IntSlider.Value;
      break;
    case ComboBoxSetting: {
      Out << " sorted " << Data.ComboBox.Sorted << " selected ";
      // "foreign" means that looking the selected id up among the options does not give back the
      // selected object itself.
      if (!Data.ComboBox.Selected)
        Out << "none";
      else if (FindChildRequesterById(Data.ComboBox.Options, Data.ComboBox.Selected->Id) != Data.ComboBox.Selected)
        Out << "foreign";
      else
        Out << Data.ComboBox.Selected->Id;
      break;
    }
    default:
      break;
  }
  if (Setting->Type != SeparatorSetting || Setting->Help) Out << " help " << Quote(Setting->Help);
  if (Setting->Locked) Out << " locked";
  Out << '\n';
  // Options are listed straight after their combo line, one level deeper, before the next setting
  // of the same requester.
  if (Setting->Type == ComboBoxSetting && Data.ComboBox.Options) ListRequester(Data.ComboBox.Options, Depth + 1, Out);
}

// Indents two spaces per depth and writes the header, then all settings, then all child
// requesters, each one level deeper.
void ListRequester(requester const *Requester, int Depth, std::ostringstream &Out) {
  Out << std::string(2 * Depth, ' ') << "requester " << Requester->Id << ' ' << Quote(Requester->Name) << " help "
      << Quote(Requester->Help) << '\n';
  for (requester_setting const *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    ListSetting(Requester, Setting, Depth + 1, Out);
  for (requester const *Child = Requester->FirstChild; Child; Child = Child->NextSibling)
    ListRequester(Child, Depth + 1, Out);
}

// ---- Comparing a listing with the golden one.

// Splits a line into its indentation and tokens; a quoted text is one token.
std::vector<std::string> Tokens(std::string const &Line, size_t *Indent) {
  // Indent receives the count of leading spaces, which LinesMatch compares separately, so nesting
  // depth must agree exactly.
  std::vector<std::string> Result;
  size_t i = 0;
  while (i < Line.size() && Line[i] == ' ') ++i;
  *Indent = i;
  while (i < Line.size()) {
    if (Line[i] == ' ') {
      ++i;
      continue;
    }
    std::string Token;
    if (Line[i] == '"') {
      Token += Line[i++];
      while (i < Line.size() && Line[i] != '"') {
        // A backslash is kept together with the character after it, so an escaped quote does not
        // end the token; an unclosed quote runs to the end of the line.
        if (Line[i] == '\\' && i + 1 < Line.size()) Token += Line[i++];
        Token += Line[i++];
      }
      if (i < Line.size()) Token += Line[i++];
    } else {
      while (i < Line.size() && Line[i] != ' ') Token += Line[i++];
    }
    Result.push_back(Token);
  }
  return Result;
}

bool ParseNumber(std::string const &Token, float *Value) {
  // Quoted tokens never count as numbers, even when their text looks numeric.
  if (Token.empty() || Token[0] == '"') return false;
  char *End = nullptr;
  *Value = std::strtof(Token.c_str(), &End);
  // Fails when strtof stops early, so "-" or "on" are compared as text rather than as numbers.
  return *End == 0;
}

bool TokensMatch(std::string const &Golden, std::string const &Actual) {
  // Size above 2 demands at least one character inside the quotes: "\"x\"" matches, "\"\"" and "-"
  // do not.
  if (Golden == "*") return !Actual.empty() && Actual[0] == '"' && Actual.size() > 2;
  float G, A;
  // Comparing as floats lets "1" match "1.0" and "0.5" match "5e-1".
  if (ParseNumber(Golden, &G) && ParseNumber(Actual, &A)) return G == A;
  return Golden == Actual;
}

bool LinesMatch(std::string const &Golden, std::string const &Actual) {
  size_t GoldenIndent, ActualIndent;
  std::vector<std::string> G = Tokens(Golden, &GoldenIndent), A = Tokens(Actual, &ActualIndent);
  if (GoldenIndent != ActualIndent || G.size() != A.size()) return false;
  for (size_t i = 0; i < G.size(); ++i)
    if (!TokensMatch(G[i], A[i])) return false;
  return true;
}

std::vector<std::string> Lines(std::string const &Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
  return Result;
}

void ExpectListingsMatch(std::string const &Golden, std::string const &Actual) {
  std::vector<std::string> G = Lines(Golden), A = Lines(Actual);
  int Reported = 0;
  // Compares only as far as the shorter listing and stops reporting after eight bad lines; a
  // length difference is reported separately below.
  for (size_t i = 0; i < G.size() && i < A.size() && Reported < 8; ++i)
    if (!LinesMatch(G[i], A[i])) {
      ADD_FAILURE() << "line " << i + 1 << "\nexpected: " << G[i] << "\nactual:   " << A[i];
      ++Reported;
    }
  EXPECT_EQ(G.size(), A.size()) << "line counts differ";
}

// ---- Tests

struct catalogue_fixture : settings_allocators_fixture {
  requester *Build(catalogue_requester Which) {
    // Every build in this fixture passes null as the first argument and draws from the fixture's
    // shared requester and setting allocators.
    return BuildCatalogueRequester(nullptr, &Requesters, &Settings, Which);
  }
};

using SettingsCatalogue = catalogue_fixture;

TEST_F(SettingsCatalogue, ListingEqualsTheGoldenListing) {
  struct golden_case {
    catalogue_requester Which;
    std::string Listing;
  };
  golden_case const Cases[] = {
      {RootCatalogueRequester, golden::RootSettings()},
      {FileCatalogueRequester, golden::FileSettings()},
      {TextureCatalogueRequester, golden::TextureSettings()},
      {MaterialCatalogueRequester, golden::MaterialSettings()},
      {MeshCatalogueRequester, golden::MeshSettings()},
      {ModelCatalogueRequester, golden::ModelSettings()},
      {BoneCatalogueRequester, golden::BoneSettings()},
      {AnimationCatalogueRequester, golden::AnimationSettings()},
      {TrackGroupCatalogueRequester, golden::TrackGroupSettings()},
      {BoneAnimationCatalogueRequester, golden::BoneAnimationSettings()},
      {MorphTrackCatalogueRequester, golden::MorphTrackSettings()},
  };
  // Fails to compile if a catalogue requester is added without a golden case.
  static_assert(sizeof(Cases) / sizeof(Cases[0]) == CatalogueRequesterCount, "every requester is listed");
  for (golden_case const &Case : Cases) {
    requester *Requester = Build(Case.Which);
    ASSERT_NE(nullptr, Requester) << Case.Which;
    std::ostringstream Listing;
    ListRequester(Requester, 0, Listing);
    // Added after the build so any mismatch below names the requester it came from.
    SCOPED_TRACE("requester " + std::to_string(Requester->Id) + " " + Requester->Name);
    ExpectListingsMatch(Case.Listing, Listing.str());
  }
}

TEST_F(SettingsCatalogue, NamedBuildersMakeTheirRequesters) {
  EXPECT_EQ(69u, BuildFileSettings(nullptr, &Requesters, &Settings)->Id);
  EXPECT_EQ(10u, BuildTextureSettings(nullptr, &Requesters, &Settings)->Id);
  EXPECT_EQ(6u, BuildMeshSettings(nullptr, &Requesters, &Settings)->Id);
  EXPECT_EQ(4u, BuildAnimationSettings(nullptr, &Requesters, &Settings)->Id);
  EXPECT_EQ(283u, BuildTrackGroupSettings(nullptr, &Requesters, &Settings)->Id);
  // A catalogue index one past the last valid one makes the builder return null.
  EXPECT_EQ(nullptr, Build(CatalogueRequesterCount));
}

TEST_F(SettingsCatalogue, LookupsAnswerWithTheFirstCopyInSearchOrder) {
  requester *Textures = Build(TextureCatalogueRequester);
  requester_setting *NoAlpha = FindSettingById(Textures, 19);
  ASSERT_NE(nullptr, NoAlpha);
  requester *Vesk = FindChildRequesterById(NoAlpha->TypeData.ComboBox.Options, 134);
  // Id 24 occurs in more than one place, and the lookup returns the copy that is the first setting
  // of option 134 of setting 19.
  EXPECT_EQ(Vesk->FirstSetting, FindSettingById(Textures, 24)) << "option 134 of \"No alpha\" answers";
  EXPECT_EQ(15, GetSettingValue(FindSettingById(Textures, 24)));
  // Setting 106 is looked up inside the options of 105 and from the requester top; the two lookups
  // give different values, 0 and 1.
  requester_setting *BumpYuv = FindSettingById(FindSettingById(Textures, 105)->TypeData.ComboBox.Options, 106);
  EXPECT_EQ(0, GetSettingValue(BumpYuv)) << "normal maps compress in RGB";
  EXPECT_EQ(1, GetSettingValue(FindSettingById(Textures, 106)));
  EXPECT_EQ(1024, GetSettingValue(FindSettingById(Textures, 13)));

  requester *File = Build(FileCatalogueRequester);
  EXPECT_EQ(4, GetSettingValue(FindSettingById(File, 74)));
  EXPECT_EQ(32, GetSettingValue(FindSettingById(File, 87)));
  EXPECT_EQ(215u, GetSelectedOptionId(FindSettingById(File, 212)));
  EXPECT_EQ(300u, GetSelectedOptionId(FindSettingById(File, 70)));
  EXPECT_EQ((torvex_uint32)DefaultPlacementOptionId, GetSelectedOptionId(FindSettingById(File, 0x10020)));

  // None of these ids may be found in any catalogue requester.
  for (torvex_uint32 Which = 0; Which < CatalogueRequesterCount; ++Which) {
    requester *Requester = Build(Which);
    for (torvex_uint32 Id : {167u, 172u, 179u, 184u, 259u})
      EXPECT_EQ(nullptr, FindSettingById(Requester, Id)) << Id << " in requester " << Requester->Id;
  }
}

TEST_F(SettingsCatalogue, RootMotionTolerancesLiveUnderTheCmeOption) {
  requester *Animation = Build(AnimationCatalogueRequester);
  requester_setting *RootMotion = FindSettingById(Animation, 185);
  EXPECT_EQ(178u, GetSelectedOptionId(RootMotion));
  requester *Cme = FindChildRequesterById(RootMotion->TypeData.ComboBox.Options, 177);
  // The top-level lookup of 161 reaches the copy under option 177, not some other copy.
  EXPECT_EQ(FindSettingById(Cme, 161), FindSettingById(Animation, 161));
  requester_setting *Compress = FindSettingById(Animation, 52);
  requester_setting *Jumps = FindSettingById(Animation, 152);
  EXPECT_EQ(2u, GetSettingDepth(Jumps));
  // Jumps depends on 114 through a chain: it becomes enabled once 114 is set, and turns off again
  // when 52 is cleared.
  EXPECT_FALSE(IsSettingEnabled(Jumps)) << "jumps are off by default";
  SetSettingValue(FindSettingById(Animation, 114), 1);
  EXPECT_TRUE(IsSettingEnabled(Jumps));
  SetSettingValue(Compress, 0);
  EXPECT_FALSE(IsSettingEnabled(Jumps));
}

TEST_F(SettingsCatalogue, CategoryCopiesKeepTheirOwnSettings) {
  requester *Category = Build(MeshCatalogueRequester);
  requester *First = DuplicateRequester(nullptr, &Requesters, &Settings, Category, nullptr);
  requester *Second = DuplicateRequester(nullptr, &Requesters, &Settings, Category, nullptr);
  requester_setting *Bones = FindSettingById(Second, 8);
  // Each duplicate's enabling parents point into that same duplicate, not into the category or
  // into the other copy.
  EXPECT_EQ(FindSettingById(Second, 7), Bones->EnablingParent);
  requester_setting *Count = FindSettingById(Second, 166);
  EXPECT_EQ(FindSettingById(Second, 165), Count->EnablingParent);
  EXPECT_NE(FindSettingById(First, 165), Count->EnablingParent);

  SetSettingValue(FindSettingById(Category, 8), 6);
  // Locking setting 8 in First makes CopyRequesterValues leave it at 4, while Second takes the
  // category's 6.
  FindSettingById(First, 8)->Locked = 1;
  CopyRequesterValues(Category, First, 0);
  CopyRequesterValues(Category, Second, 0);
  EXPECT_EQ(4, GetSettingValue(FindSettingById(First, 8)));
  EXPECT_EQ(6, GetSettingValue(FindSettingById(Second, 8)));
  PruneRequester(Category, Second);
  std::ostringstream Before, After;
  ListRequester(Category, 0, Before);
  ListRequester(First, 0, After);
  // After pruning, the category must still list with as many lines as the unpruned First.
  EXPECT_EQ(Lines(Before.str()).size(), Lines(After.str()).size()) << "a copy lists like its category";
}

TEST_F(SettingsCatalogue, BuildersSkipSettingsTheAllocatorCannotGive) {
  stack_allocator Full;
  ASSERT_TRUE(StackInitializeWithDirectory(&Full, sizeof(requester_setting), 1));
  // Uses up all but twenty units, so the builder can get exactly twenty more settings.
  for (int i = 0; i < 8192 - 20; ++i) ASSERT_NE(nullptr, NewStackUnit(&Full, nullptr));
  requester *Mesh = BuildCatalogueRequester(nullptr, &Requesters, &Full, MeshCatalogueRequester);
  ASSERT_NE(nullptr, Mesh);
  int Count = 0;
  for (requester_setting *Setting = Mesh->FirstSetting; Setting; Setting = Setting->Next) ++Count;
  // The builder keeps the requester and the settings it did get, and drops every later one.
  EXPECT_EQ(20, Count) << "the first twenty settings, the rest skipped";
  StackCleanUp(&Full);

  stack_allocator NoRequesters;
  ASSERT_TRUE(StackInitializeWithDirectory(&NoRequesters, sizeof(requester), 1));
  // Exhausts the requester allocator so the builder cannot even allocate its root, and must return
  // null.
  while (NewStackUnit(&NoRequesters, nullptr)) {
  }
  EXPECT_EQ(nullptr, BuildCatalogueRequester(nullptr, &NoRequesters, &Settings, FileCatalogueRequester));
  StackCleanUp(&NoRequesters);
}

}  // namespace
