/*
 * Tests the helpers behind the settings window's item list: the inclusion column's text and score,
 * counts of locked settings and direct children, the row comparators, and the path built from node
 * names. settings_window_list makes requesters with or without the reference checkbox, so both
 * inclusion rules can be checked, and Set writes a value into a node's requester by setting id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings_tree_test_support.h"
#include "torvex_settings_catalogue.h"
#include "torvex_settings_window.h"

namespace {

struct settings_window_list : settings_tree_fixture {
  // With a reference the settings come from AddInclusionSettings; without one the requester holds
  // only the data checkbox.
  requester *Group(bool WithReference) {
    requester *Requester = CreateRequester(nullptr, &Requesters, &Settings, 17, "group", nullptr, nullptr);
    if (WithReference) {
      AddInclusionSettings(Requester);
    } else {
      requester_setting *Data = CreateSetting(Requester, IncludeDataSettingId, 0, "data", nullptr);
      Data->Type = CheckboxSetting;
    }
    return Requester;
  }
  void Set(settings_node *Node, torvex_uint32 Id, torvex_int32 Value) {
    SetSettingValue(FindSettingById(Node->Requester, Id), Value);
  }
};
using SettingsWindowList = settings_window_list;

// With a reference checkbox, both on reads "yes" (2), reference alone "name only" (1), and
// reference off gives "" (0) whatever the data; without one, data alone decides.
TEST_F(SettingsWindowList, IncludedColumnFollowsReferenceThenData) {
  struct inclusion_case {
    bool WithReference;
    torvex_int32 Reference, Data;
    char const *Text;
    torvex_int32 Score;
  } const Cases[] = {
      {true, 1, 1, "yes", 2}, {true, 1, 0, "name only", 1}, {true, 0, 1, "", 0}, {true, 0, 0, "", 0},
      {false, 0, 1, "yes", 2}, {false, 0, 0, "", 0},
  };
  for (inclusion_case const &Case : Cases) {
    settings_node *Node = AddNode("item", nullptr, Group(Case.WithReference));
    if (Case.WithReference) Set(Node, IncludeReferenceSettingId, Case.Reference);
    Set(Node, IncludeDataSettingId, Case.Data);
    EXPECT_STREQ(Case.Text, GetInclusionText(Node)) << Case.WithReference << Case.Reference << Case.Data;
    EXPECT_EQ(Case.Score, GetInclusionScore(Node));
  }
  // A node without a requester and a null node both give empty text.
  EXPECT_STREQ("", GetInclusionText(AddNode("bare", nullptr, nullptr)));
  EXPECT_STREQ("", GetInclusionText(nullptr));
}

// Locked counts see only the node's own settings; sub-item counts take direct children only, so
// bone and bone1 count but Bone2 under bone1 does not.
TEST_F(SettingsWindowList, CountsSeeOwnLockedSettingsAndDirectChildren) {
  settings_node *Node = AddNode("model", nullptr, Group(true));
  AddNode("bone", Node, nullptr);
  AddNode("Bone2", AddNode("bone1", Node, nullptr), nullptr);
  FindSettingById(Node->Requester, IncludeDataSettingId)->Locked = 1;
  FindSettingById(Node->Requester, IncludeReferenceSettingId)->Locked = 1;
  EXPECT_EQ(2, CountLockedSettings(Node));
  EXPECT_EQ(2, CountSubItems(Node));
  EXPECT_EQ(0, CountLockedSettings(nullptr));
  EXPECT_EQ(0, CountSubItems(nullptr));
}

TEST_F(SettingsWindowList, NameSortIgnoresCaseAndCountSortsPutLargerFirst) {
  settings_node *Root = AddNode("Settings", nullptr, nullptr);
  settings_node *Chair = AddNode("chair", Root, Group(true));
  settings_node *Bone2 = AddNode("Bone2", Root, Group(true));
  settings_node *Bone = AddNode("bone", Root, Group(true));
  AddNode("leg", Chair, nullptr);
  AddNode("leg", Chair, nullptr);
  AddNode("tip", Bone2, nullptr);
  std::vector<settings_node *> Rows = {Chair, Bone2, Bone};

  auto Names = [&]() {
    std::string Text;
    for (settings_node *Row : Rows) Text += std::string(Row->Name) + " ";
    return Text;
  };
  // Names compare without case: bone comes before Bone2, which is longer and shares its prefix,
  // and Bone2 before chair.
  std::stable_sort(Rows.begin(), Rows.end(),
                   [](settings_node *X, settings_node *Y) { return CompareItemNames(X, Y) < 0; });
  EXPECT_EQ("bone Bone2 chair ", Names());
  // Child counts 2, 1 and 0 put chair first; a second stable sort must leave that order as it is.
  for (int Pass = 0; Pass < 2; ++Pass) {
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](settings_node *X, settings_node *Y) { return CompareSubItemCounts(X, Y) < 0; });
    EXPECT_EQ("chair Bone2 bone ", Names()) << "pass " << Pass;
  }
  EXPECT_EQ(0, CompareItemNames(Bone, Bone));
  // A null node sorts before any node.
  EXPECT_LT(CompareItemNames(nullptr, Bone), 0);

  // With its data off, bone is no longer included and sorts after chair; chair and Bone2 are both
  // included and compare equal.
  Set(Bone, IncludeDataSettingId, 0);
  EXPECT_LT(CompareItemInclusion(Chair, Bone), 0);
  EXPECT_GT(CompareItemInclusion(Bone, Chair), 0);
  EXPECT_EQ(0, CompareItemInclusion(Chair, Bone2));
  // One locked setting puts bone before chair, which has none.
  FindSettingById(Bone->Requester, IncludeDataSettingId)->Locked = 1;
  EXPECT_LT(CompareLockedCounts(Bone, Chair), 0);
}

// Names are joined from the root with backslashes and the length written is returned: 8 + 1 + 6 +
// 1 + 5 = 21 for the leaf.
TEST_F(SettingsWindowList, NodePathJoinsNamesFromTheRootAndIsCutToTheBuffer) {
  settings_node *Root = AddNode("Settings", nullptr, nullptr);
  settings_node *Leaf = AddNode("chair", AddNode("Models", Root, nullptr), nullptr);
  char Buffer[64];
  EXPECT_EQ(21u, BuildNodePath(Leaf, Buffer, sizeof(Buffer)));
  EXPECT_STREQ("Settings\\Models\\chair", Buffer);
  EXPECT_EQ(8u, BuildNodePath(Root, Buffer, sizeof(Buffer)));
  EXPECT_STREQ("Settings", Buffer);
  // A buffer of 11 keeps 10 characters and the terminator; a null node writes an empty string and
  // returns 0.
  EXPECT_EQ(10u, BuildNodePath(Leaf, Buffer, 11));
  EXPECT_STREQ("Settings\\M", Buffer);
  EXPECT_EQ(0u, BuildNodePath(nullptr, Buffer, sizeof(Buffer)));
  EXPECT_STREQ("", Buffer);
}

}  // namespace
