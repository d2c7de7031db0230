#include <gtest/gtest.h>

#include "settings_tree_test_support.h"
#include "torvex_settings_catalogue.h"
#include "torvex_settings_tree.h"

namespace {

struct settings_tree_values : settings_tree_fixture {
  requester *NewRequester(torvex_uint32 Id) {
    return CreateRequester(nullptr, &Requesters, &Settings, Id, "group", nullptr, nullptr);
  }
  requester_setting *Checkbox(requester *Owner, torvex_uint32 Id, torvex_uint8 On) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, "checkbox", nullptr);
    Setting->Type = CheckboxSetting;
    Setting->TypeData.Checkbox.Default = Setting->TypeData.Checkbox.Value = On;
    return Setting;
  }
};
using SettingsTree = settings_tree_values;

TEST_F(SettingsTree, AddedNodesJoinTheirParentInOrderWithInternedNames) {
  settings_node *Root = AddNode("Settings", nullptr, nullptr);
  settings_node *First = AddNode("Bone", Root, nullptr);
  settings_node *Second = AddNode("Bone", Root, nullptr);
  ASSERT_TRUE(Root && First && Second);
  EXPECT_EQ(nullptr, Root->Parent);
  EXPECT_EQ(First, Root->FirstChild);
  EXPECT_EQ(Second, Root->LastChild);
  EXPECT_EQ(Second, First->NextSibling);
  EXPECT_EQ(Root, Second->Parent);
  EXPECT_EQ(First->Name, Second->Name);  // one interned copy
  EXPECT_EQ(First->Name, First->ListHeading);
}

TEST_F(SettingsTree, ValuesComeFromTheNearestRequesterUpTheChainOnly) {
  requester *RootRequester = NewRequester(1);
  Checkbox(RootRequester, 500, 1);
  requester *ItemRequester = BuildCatalogueRequester(nullptr, &Requesters, &Settings, AnimationCatalogueRequester);
  settings_node *Root = AddNode("Settings", nullptr, RootRequester);
  settings_node *Item = AddNode("item", Root, ItemRequester);
  settings_node *Bare = AddNode("bare", Item, nullptr);

  EXPECT_EQ(2, GetSettingInt(Bare, 173));  // "Oversampling" read from the item above
  EXPECT_FLOAT_EQ(2.0f, GetSettingFloat(Bare, 173));
  EXPECT_EQ(0, GetSettingInt(Bare, 500));  // the root's setting is not reached past the item
  EXPECT_EQ(1, GetSettingInt(Root, 500));
  EXPECT_FLOAT_EQ(1.0f, GetSettingFloat(Root, 500));
  EXPECT_EQ(0, GetSettingInt(Root, 173));
  EXPECT_EQ(0, GetSettingInt(Item, 179));
  EXPECT_EQ(0, GetSettingInt(nullptr, 173));
  EXPECT_FLOAT_EQ(0.0f, GetSettingFloat(nullptr, 173));
  EXPECT_EQ(0, GetSettingInt(AddNode("orphan", nullptr, nullptr), 173));
}

TEST_F(SettingsTree, FloatReadsKeepFractionsAndFilterIntSliders) {
  requester *File = BuildFileSettings(nullptr, &Requesters, &Settings);
  settings_node *Node = AddNode("File", nullptr, File);
  EXPECT_FLOAT_EQ(4.0f, GetSettingFloat(Node, 74));  // "Object alignment": position 2
  requester_setting *Units = FindSettingById(File, 145);  // "Units per Meter"
  ASSERT_NE(nullptr, Units);
  SetSettingValueFloat(Units, 2.5f);
  EXPECT_FLOAT_EQ(2.5f, GetSettingFloat(Node, 145));
  EXPECT_EQ(3, GetSettingInt(Node, 145));  // rounded half away from zero
}

TEST_F(SettingsTree, ItemIsIncludedOnlyWithReferenceAndData) {
  struct inclusion_case {
    torvex_uint8 Reference, Data;
    bool Included;
  };
  inclusion_case const Cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}};
  for (inclusion_case const &Case : Cases) {
    requester *Requester = BuildCatalogueRequester(nullptr, &Requesters, &Settings, MaterialCatalogueRequester);
    SetSettingValue(FindSettingById(Requester, IncludeReferenceSettingId), Case.Reference);
    SetSettingValue(FindSettingById(Requester, IncludeDataSettingId), Case.Data);
    EXPECT_EQ(Case.Included, IsItemIncluded(AddNode("material", nullptr, Requester)))
        << int(Case.Reference) << int(Case.Data);
  }
  EXPECT_FALSE(IsItemIncluded(nullptr));
}

TEST_F(SettingsTree, PushReachesEveryDescendantButLockedSettings) {
  requester *Source = NewRequester(4);
  Checkbox(Source, 500, 1);
  settings_node *Top = AddNode("top", nullptr, NewRequester(4));
  settings_node *Middle = AddNode("middle", Top, NewRequester(4));
  settings_node *Locked = AddNode("locked", Middle, NewRequester(4));
  settings_node *Last = AddNode("last", Top, NewRequester(4));
  requester_setting *Values[] = {Checkbox(Top->Requester, 500, 0), Checkbox(Middle->Requester, 500, 0),
                                 Checkbox(Locked->Requester, 500, 0), Checkbox(Last->Requester, 500, 0)};
  Values[2]->Locked = 1;

  PushRequesterValuesToSubtree(Source, Top);
  EXPECT_EQ(1, Values[0]->TypeData.Checkbox.Value);
  EXPECT_EQ(1, Values[1]->TypeData.Checkbox.Value);
  EXPECT_EQ(0, Values[2]->TypeData.Checkbox.Value);
  EXPECT_EQ(1, Values[2]->Locked);
  EXPECT_EQ(1, Values[3]->TypeData.Checkbox.Value);
}

TEST_F(SettingsTree, ApplyForcesTheNodeAndDescendantsSeparately) {
  requester *Source = NewRequester(4);
  requester_setting *Edited = Checkbox(Source, 500, 1);
  settings_node *Top = AddNode("top", nullptr, NewRequester(4));
  settings_node *Child = AddNode("child", Top, NewRequester(4));
  settings_node *Grandchild = AddNode("grandchild", Child, NewRequester(4));
  requester_setting *Top500 = Checkbox(Top->Requester, 500, 0);
  requester_setting *Child500 = Checkbox(Child->Requester, 500, 0);
  requester_setting *Grandchild500 = Checkbox(Grandchild->Requester, 500, 0);
  Top500->Locked = Child500->Locked = Grandchild500->Locked = 1;
  torvex_uint32 const Path[] = {500};

  ApplySettingToSubtree(Edited, Top, 1, Path, 1, 0);
  EXPECT_EQ(1, Top500->TypeData.Checkbox.Value);
  EXPECT_EQ(0, Top500->Locked);  // a forced copy takes the source's lock
  EXPECT_EQ(0, Child500->TypeData.Checkbox.Value);
  EXPECT_EQ(0, Grandchild500->TypeData.Checkbox.Value);

  ApplySettingToSubtree(Edited, Top, 1, Path, 0, 1);
  EXPECT_EQ(1, Child500->TypeData.Checkbox.Value);
  EXPECT_EQ(1, Grandchild500->TypeData.Checkbox.Value);
}

}  // namespace
