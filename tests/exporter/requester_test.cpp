/*
 * Exercises the requester settings model: how each setting type snaps, rounds and clamps the
 * values it is given, how settings are found by id and enabled through parent chains, and how
 * values move between trees by copy, duplication, pruning and id paths. The fixture builds each
 * tree by hand. It creates requesters and settings from its Requesters and Settings allocators,
 * then fills each setting's Type and TypeData directly. A combo box's options are themselves
 * requesters, so every walk in the model reaches settings nested inside options as well as those
 * on child requesters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "settings_test_support.h"
#include "torvex_requester.h"
#include "torvex_stack_allocator.h"

namespace {

// Helpers that build small requester trees for one test; each setting helper creates the setting,
// then fills its Type and TypeData, so a test can adjust any field afterwards.
struct settings_fixture : settings_allocators_fixture {
  // Passing a Parent links the new requester as that parent's last child, as the pruning test's
  // append check relies on.
  requester *NewRequester(torvex_uint32 Id, requester *Parent = nullptr) {
    return CreateRequester(nullptr, &Requesters, &Settings, Id, "group", Parent, "help");
  }
  requester_setting *Checkbox(requester *Owner, torvex_uint32 Id, torvex_uint8 On,
                              requester_setting *Parent = nullptr) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, "checkbox", "help");
    Setting->Type = CheckboxSetting;
    // Default and Value start equal, so a box reads as On until a test changes Value.
    Setting->TypeData.Checkbox.Default = Setting->TypeData.Checkbox.Value = On;
    Setting->EnablingParent = Parent;
    return Setting;
  }
  requester_setting *IntSlider(requester *Owner, torvex_uint32 Id, torvex_int32 Minimum, torvex_int32 Maximum,
                               setting_value_filter *Filter) {
    requester_setting *Setting = CreateSetting(Owner, Id, 1, "int", "help");
    Setting->Type = IntSliderSetting;
    // Every slot but the first and the filter takes Minimum, so a new slider starts at its lowest
    // position.
    Setting->TypeData.IntSlider = {Maximum, Minimum, Minimum, Minimum, Filter};
    return Setting;
  }
  requester_setting *FloatSlider(requester *Owner, torvex_uint32 Id, torvex_real32 Minimum,
                                 torvex_real32 Maximum) {
    requester_setting *Setting = CreateSetting(Owner, Id, 1, "float", "help");
    Setting->Type = FloatSliderSetting;
    Setting->TypeData.FloatSlider = {Maximum, Minimum, Minimum, Minimum};
    return Setting;
  }
  // A combo box with one option per id, the first selected.
  requester_setting *ComboBox(requester *Owner, torvex_uint32 Id, std::initializer_list<torvex_uint32> OptionIds) {
    requester_setting *Setting = CreateSetting(Owner, Id, 1, "combo", "help");
    Setting->Type = ComboBoxSetting;
    // The options live in their own requester, id Id + 0x8000 and without a parent; each option is
    // a child requester whose id is what GetSelectedOptionId reports.
    requester *Options = NewRequester(Id + 0x8000);
    for (torvex_uint32 OptionId : OptionIds) NewRequester(OptionId, Options);
    Setting->TypeData.ComboBox.Options = Options;
    Setting->TypeData.ComboBox.Selected = Options->FirstChild;
    return Setting;
  }

};

using RequesterModel = settings_fixture;

// An int slider stores a position, and SetSettingValue picks the position whose filtered value
// lies nearest the given value. With PowerOfTwoFilter, 300 falls between 256 (position 8) and 512
// (position 9), 44 from the lower, so it snaps to 8. 200 lies 72 above 128 but 56 below 256, so it
// snaps to 7. Values outside the filtered range go to the end position.
TEST_F(RequesterModel, IntSliderSnapsToTheNearestFilteredPosition) {
  struct snap_case {
    torvex_int32 Minimum, Maximum;
    setting_value_filter *Filter;
    torvex_int32 Value, Position;
  };
  snap_case const Cases[] = {
      {0, 12, PowerOfTwoFilter, 256, 8},   {0, 12, PowerOfTwoFilter, 300, 8},
      {0, 12, PowerOfTwoFilter, 200, 7},   {0, 12, PowerOfTwoFilter, 3000, 11},
      {0, 12, PowerOfTwoFilter, 4096, 12}, {0, 12, PowerOfTwoFilter, 5000, 12},
      {0, 12, PowerOfTwoFilter, 1, 0},     {0, 12, PowerOfTwoFilter, 0, 0},
      {0, 12, PowerOfTwoFilter, -5, 0},
      // 32-bit squares overflow here and used to snap to position 0.
      {0, 12, PowerOfTwoFilter, 50000, 12},
      {0, 31, PowerOfTwoFilter, std::numeric_limits<torvex_int32>::max(), 31},
      {1, 8, IdentityFilter, 9, 8},        {1, 8, IdentityFilter, -3, 1},
      {1, 8, IdentityFilter, 50000, 8},
      {1, 8, IdentityFilter, std::numeric_limits<torvex_int32>::min(), 1},
  };
  requester *Owner = NewRequester(1);
  for (snap_case const &Case : Cases) {
    // A fresh slider for each case, so no position carries over from the previous case.
    requester_setting *Slider = IntSlider(Owner, 7, Case.Minimum, Case.Maximum, Case.Filter);
    SetSettingValue(Slider, Case.Value);
    EXPECT_EQ(Case.Position, Slider->TypeData.IntSlider.Value)
        << Case.Value << " on " << Case.Minimum << ".." << Case.Maximum;
  }
}

// Position 31 gives the int32 minimum and 32 wraps back to 1. The filter yields a value for every
// shift count instead of leaving one undefined.
TEST_F(RequesterModel, PowerOfTwoFilterIsDefinedAtEveryPosition) {
  EXPECT_EQ(1024, PowerOfTwoFilter(10));
  EXPECT_EQ(std::numeric_limits<torvex_int32>::min(), PowerOfTwoFilter(31));
  EXPECT_EQ(1, PowerOfTwoFilter(32));
  requester_setting *Slider = IntSlider(NewRequester(1), 74, 0, 12, PowerOfTwoFilter);
  // 1 << 30 is far past the last power on the slider, so it snaps to position 12, and
  // GetSettingValue returns the filtered value 2^12 = 4096, not the position.
  SetSettingValue(Slider, 1 << 30);
  EXPECT_EQ(12, Slider->TypeData.IntSlider.Value) << "set values stay in the slider's range";
  EXPECT_EQ(4096, GetSettingValue(Slider));
}

// Float sliders clamp to their limits whether set from an int or a float. GetSettingValue rounds
// them to an integer.
TEST_F(RequesterModel, ValuesRoundAndClampByType) {
  requester *Owner = NewRequester(1);
  requester_setting *Float = FloatSlider(Owner, 145, 0.0001f, 1000);
  SetSettingValueFloat(Float, 2000);
  EXPECT_EQ(1000.0f, Float->TypeData.FloatSlider.Value);
  SetSettingValue(Float, -4);
  EXPECT_EQ(0.0001f, Float->TypeData.FloatSlider.Value);
  SetSettingValueFloat(Float, 2.5f);
  EXPECT_EQ(3, GetSettingValue(Float)) << "halves round away from zero";
  Float->TypeData.FloatSlider.Value = std::nanf("");
  // A NaN stored directly reads back as 0 rather than as an arbitrary integer.
  EXPECT_EQ(0, GetSettingValue(Float));

  requester_setting *Box = Checkbox(Owner, 2, 0);
  // A checkbox rounds a float to 0 or 1, so 0.4 is off and 0.5 is on. Any nonzero integer, even
  // -7, stores as 1.
  SetSettingValueFloat(Box, 0.4f);
  EXPECT_EQ(0, GetSettingValue(Box));
  SetSettingValueFloat(Box, 0.5f);
  EXPECT_EQ(1, GetSettingValue(Box));
  SetSettingValue(Box, -7);
  EXPECT_EQ(1, Box->TypeData.Checkbox.Value);

  requester_setting *Slider = IntSlider(Owner, 8, 1, 16, IdentityFilter);
  SetSettingValueFloat(Slider, 6.5f);
  EXPECT_EQ(7, GetSettingValue(Slider));

  requester_setting *Combo = ComboBox(Owner, 185, {176, 177});
  // Setting a number on a combo box changes neither its value nor its selection, which stays on
  // the first option.
  SetSettingValue(Combo, 5);
  EXPECT_EQ(0, GetSettingValue(Combo)) << "a combo box has no numeric value";
  EXPECT_EQ(176u, GetSelectedOptionId(Combo));
  EXPECT_EQ(0, GetSettingValue(nullptr));
}

// GetSelectedOptionId returns the Id of the selected option requester. It returns 0 for a null
// setting, a setting that is not a combo box, or a combo with nothing selected.
TEST_F(RequesterModel, SelectedOptionIdIsZeroWhenMissingOrUnselected) {
  requester *Owner = NewRequester(1);
  requester_setting *Combo = ComboBox(Owner, 185, {176, 177, 178});
  Combo->TypeData.ComboBox.Selected = Combo->TypeData.ComboBox.Options->LastChild;
  EXPECT_EQ(178u, GetSelectedOptionId(Combo));
  EXPECT_EQ(178u, GetSelectedOptionId(FindSettingById(Owner, 185)));
  EXPECT_EQ(0u, GetSelectedOptionId(FindSettingById(Owner, 999)));
  EXPECT_EQ(0u, GetSelectedOptionId(Checkbox(Owner, 2, 1)));
  Combo->TypeData.ComboBox.Selected = nullptr;
  EXPECT_EQ(0u, GetSelectedOptionId(Combo));
}

// FindSettingById walks a requester's settings in order. On reaching a combo box it searches that
// box's options before moving to later settings. All of the requester's own settings come before
// its child requesters.
TEST_F(RequesterModel, FindSettingByIdSearchesComboOptionsBeforeLaterSettingsAndChildren) {
  requester *Owner = NewRequester(4);
  requester_setting *Combo = ComboBox(Owner, 185, {176, 177});
  requester *Option = Combo->TypeData.ComboBox.Options->LastChild;
  requester_setting *InOption = Checkbox(Option, 158, 1);
  requester_setting *Later = Checkbox(Owner, 158, 1);
  requester *Child = NewRequester(65, Owner);
  requester_setting *InChild = Checkbox(Child, 300, 1);
  Checkbox(Owner, 300, 1);  // a later setting of the requester itself comes first
  // 158 sits in option 177 of the combo, which is reached before the later checkbox with the same
  // id.
  EXPECT_EQ(InOption, FindSettingById(Owner, 158));
  EXPECT_NE(Later, FindSettingById(Owner, 158));
  EXPECT_EQ(Combo, FindSettingById(Owner, 185));
  EXPECT_NE(InChild, FindSettingById(Owner, 300));
  EXPECT_EQ(InChild, FindSettingById(Child, 300));
  EXPECT_EQ(nullptr, FindSettingById(Owner, 179));
  EXPECT_EQ(nullptr, FindSettingById(nullptr, 158));
  // With Options cleared, the search passes over the combo's contents and finds the requester's
  // own checkbox 158.
  Combo->TypeData.ComboBox.Options = nullptr;
  EXPECT_EQ(Later, FindSettingById(Owner, 158)) << "a combo box without options is skipped";
}

// IsSettingEnabled follows EnablingParent upward and needs every ancestor's value to be nonzero.
// GetSettingDepth counts the links: Missed to Quantize to Allow is 2.
TEST_F(RequesterModel, EnablingFollowsTheParentChain) {
  requester *Owner = NewRequester(6);
  requester_setting *Allow = Checkbox(Owner, 52, 1);
  requester_setting *Quantize = Checkbox(Owner, 219, 1, Allow);
  requester_setting *Missed = Checkbox(Owner, 220, 1, Quantize);
  EXPECT_TRUE(IsSettingEnabled(Missed));
  EXPECT_EQ(2u, GetSettingDepth(Missed));
  EXPECT_EQ(0u, GetSettingDepth(Allow));
  EXPECT_EQ(0u, GetSettingDepth(nullptr));
  // Turning Allow off disables both descendants, while Allow itself, with no parent, stays
  // enabled.
  Allow->TypeData.Checkbox.Value = 0;
  EXPECT_FALSE(IsSettingEnabled(Quantize));
  EXPECT_FALSE(IsSettingEnabled(Missed)) << "an enabled parent needs its own parent on";
  EXPECT_TRUE(IsSettingEnabled(Allow));
  EXPECT_TRUE(IsSettingEnabled(nullptr));

  requester_setting *Oversampling = IntSlider(Owner, 173, 1, 8, IdentityFilter);
  // A slider whose lowest position is 1 has a nonzero value at every position, so its children are
  // always enabled.
  EXPECT_TRUE(IsSettingEnabled(Checkbox(Owner, 260, 0, Oversampling))) << "minimum 1 is never off";
  requester_setting *Line = CreateSetting(Owner, 55, 0, nullptr, nullptr);
  Line->Type = SeparatorSetting;
  EXPECT_FALSE(IsSettingEnabled(Checkbox(Owner, 56, 0, Line))) << "a parent without a value is off";
}

// CopyRequesterValues copies each setting from Source into the matching setting of Target. With
// the force flag 0, a locked target setting keeps its own value and lock. Settings inside a locked
// combo's options still copy, each under its own lock. With force 1, locked settings take the
// source value and lock too.
TEST_F(RequesterModel, LockedComboBoxKeepsItsChoiceWhileItsOptionsStillCopy) {
  requester *Source = NewRequester(4);
  requester_setting *SourceCombo = ComboBox(Source, 185, {176, 177, 178});
  SourceCombo->TypeData.ComboBox.Selected = SourceCombo->TypeData.ComboBox.Options->LastChild;
  // Option 177's settings copy even though the source selects 178. All options are walked, not
  // only the selected one.
  requester_setting *SourceTolerance = FloatSlider(FindChildRequesterById(SourceCombo->TypeData.ComboBox.Options, 177), 158, 0, 100);
  SourceTolerance->TypeData.FloatSlider.Value = 42;
  requester_setting *SourceLockedTolerance = FloatSlider(FindChildRequesterById(SourceCombo->TypeData.ComboBox.Options, 177), 159, 0, 100);
  SourceLockedTolerance->TypeData.FloatSlider.Value = 43;

  requester *Target = NewRequester(4);
  requester_setting *TargetCombo = ComboBox(Target, 185, {176, 177, 178});
  requester *TargetOption = FindChildRequesterById(TargetCombo->TypeData.ComboBox.Options, 177);
  requester_setting *TargetTolerance = FloatSlider(TargetOption, 158, 0, 100);
  requester_setting *TargetLockedTolerance = FloatSlider(TargetOption, 159, 0, 100);
  TargetCombo->Locked = 1;
  TargetLockedTolerance->Locked = 1;

  CopyRequesterValues(Source, Target, 0);
  EXPECT_EQ(176u, GetSelectedOptionId(TargetCombo)) << "locked: the choice stays";
  EXPECT_EQ(1, TargetCombo->Locked);
  EXPECT_EQ(42.0f, TargetTolerance->TypeData.FloatSlider.Value) << "the options' settings still copy";
  EXPECT_EQ(0.0f, TargetLockedTolerance->TypeData.FloatSlider.Value) << "each under its own lock";
  EXPECT_EQ(1, TargetLockedTolerance->Locked);

  CopyRequesterValues(Source, Target, 1);
  EXPECT_EQ(178u, GetSelectedOptionId(TargetCombo)) << "forced: choice and lock copy";
  EXPECT_EQ(0, TargetCombo->Locked);
  EXPECT_EQ(43.0f, TargetLockedTolerance->TypeData.FloatSlider.Value);
  EXPECT_EQ(0, TargetLockedTolerance->Locked);
}

// CopySettingValue copies the stored value as it is, without clamping, and always copies the lock.
// Between settings of different types only the lock moves. A combo's selection is matched by
// option id.
TEST_F(RequesterModel, CopyBetweenSettingsCopiesStoredValuesAndMatchesOptionsById) {
  requester *Owner = NewRequester(10);
  requester_setting *From = IntSlider(Owner, 74, 0, 12, PowerOfTwoFilter);
  requester_setting *To = IntSlider(Owner, 74, 0, 12, PowerOfTwoFilter);
  From->TypeData.IntSlider.Value = 20;  // as read from a file: positions copy unclamped
  From->Locked = 1;
  CopySettingValue(From, To, 0);
  EXPECT_EQ(20, To->TypeData.IntSlider.Value);
  EXPECT_EQ(1, To->Locked);

  requester_setting *Float = FloatSlider(Owner, 145, 0, 1);
  // A force flag of 1 still copies nothing but the lock across types; the float keeps its starting
  // 0.
  CopySettingValue(From, Float, 1);
  EXPECT_EQ(0.0f, Float->TypeData.FloatSlider.Value) << "different types: only the lock";
  EXPECT_EQ(1, Float->Locked);

  requester_setting *SourceCombo = ComboBox(Owner, 19, {20, 999});
  SourceCombo->TypeData.ComboBox.Selected = SourceCombo->TypeData.ComboBox.Options->LastChild;
  requester_setting *TargetCombo = ComboBox(Owner, 19, {20, 42});
  // The source selects option 999, which the target lacks, so the target ends with no selection
  // rather than keeping its first option.
  CopySettingValue(SourceCombo, TargetCombo, 0);
  EXPECT_EQ(nullptr, TargetCombo->TypeData.ComboBox.Selected) << "no option 999 in the target";
  // A null source or target leaves everything unchanged and must not fault.
  CopySettingValue(nullptr, TargetCombo, 1);
  CopySettingValue(SourceCombo, nullptr, 1);
}

// DuplicateRequester copies a requester with its settings in order, its combo options and its
// child requesters, and appends the copy as Parent's last child. Each source setting's
// DuplicateLink records its copy. Links from enabling parents and combo selections are remapped
// through these records, so they point into the copy, not back into the source.
TEST_F(RequesterModel, DuplicateRepointsEnablingParentsAndSelections) {
  requester *Source = NewRequester(6);
  requester_setting *Allow = Checkbox(Source, 7, 1);
  requester_setting *Bones = IntSlider(Source, 8, 1, 16, IdentityFilter);
  Bones->EnablingParent = Allow;
  Bones->TypeData.IntSlider.Value = 5;
  Bones->Locked = 1;
  requester_setting *Combo = ComboBox(Source, 237, {239, 240, 241});
  Combo->EnablingParent = Allow;
  requester *FrameOption = Combo->TypeData.ComboBox.Options->LastChild;
  requester_setting *SetCount = Checkbox(FrameOption, 165, 0);
  Checkbox(FrameOption, 166, 0, SetCount);
  Combo->TypeData.ComboBox.Selected = FrameOption;
  requester *Child = NewRequester(65, Source);
  Checkbox(Child, 52, 1);

  requester *Parent = NewRequester(100);
  requester *Copy = DuplicateRequester(nullptr, &Requesters, &Settings, Source, Parent);
  ASSERT_NE(nullptr, Copy);
  EXPECT_EQ(Copy, Parent->LastChild);
  EXPECT_EQ(6u, Copy->Id);
  requester_setting *AllowCopy = Copy->FirstSetting;
  requester_setting *BonesCopy = AllowCopy->Next;
  requester_setting *ComboCopy = BonesCopy->Next;
  EXPECT_EQ(AllowCopy, Allow->DuplicateLink);
  EXPECT_EQ(AllowCopy, BonesCopy->EnablingParent) << "points into the copy";
  EXPECT_EQ(AllowCopy, ComboCopy->EnablingParent);
  EXPECT_EQ(5, BonesCopy->TypeData.IntSlider.Value);
  EXPECT_EQ(1, BonesCopy->Locked);
  requester *OptionsCopy = ComboCopy->TypeData.ComboBox.Options;
  ASSERT_NE(nullptr, OptionsCopy);
  EXPECT_NE(Combo->TypeData.ComboBox.Options, OptionsCopy) << "options are not shared";
  EXPECT_EQ(OptionsCopy->LastChild, ComboCopy->TypeData.ComboBox.Selected) << "selection remapped";
  EXPECT_EQ(241u, GetSelectedOptionId(ComboCopy));
  // Enabling parents inside option requesters are remapped too: 166's parent is the copied 165.
  requester_setting *CountCopy = FindSettingById(OptionsCopy, 166);
  EXPECT_EQ(FindSettingById(OptionsCopy, 165), CountCopy->EnablingParent);
  ASSERT_NE(nullptr, Copy->FirstChild);
  EXPECT_EQ(65u, Copy->FirstChild->Id);
  EXPECT_NE(Child, Copy->FirstChild);
  EXPECT_EQ(nullptr, DuplicateRequester(nullptr, &Requesters, &Settings, nullptr, nullptr));
}

// If the settings allocator cannot supply a unit, the requester is still copied but without
// settings. The source's DuplicateLink is cleared instead of being left pointing at the earlier
// copy.
TEST_F(RequesterModel, DuplicateClearsTheLinkOfASettingItCouldNotCopy) {
  requester *Source = NewRequester(6);
  requester_setting *Allow = Checkbox(Source, 7, 1);
  Checkbox(Source, 8, 1, Allow);
  requester *First = DuplicateRequester(nullptr, &Requesters, &Settings, Source, nullptr);
  ASSERT_NE(nullptr, First);
  ASSERT_EQ(First->FirstSetting, Allow->DuplicateLink);

  stack_allocator Full;
  ASSERT_TRUE(StackInitializeWithDirectory(&Full, sizeof(requester_setting), 1));
  // Takes units until NewStackUnit fails, so the allocator has nothing left for the duplicate.
  while (NewStackUnit(&Full, nullptr)) {
  }
  requester *Second = DuplicateRequester(nullptr, &Requesters, &Full, Source, nullptr);
  ASSERT_NE(nullptr, Second);
  EXPECT_EQ(nullptr, Second->FirstSetting);
  EXPECT_EQ(nullptr, Allow->DuplicateLink) << "no stale link into the first copy";
  StackCleanUp(&Full);
}

// PruneRequester drops from Target every setting, option and child requester whose id the Template
// lacks, whether it sits in the middle or at the tail. It keeps LastSetting and LastChild on what
// remains, so later appends attach after the last survivor.
TEST_F(RequesterModel, PruneRemovesWhatTheTemplateLacks) {
  requester *Template = NewRequester(4);
  Checkbox(Template, 75, 1);
  requester_setting *TemplateCombo = ComboBox(Template, 185, {176, 177});
  ComboBox(Template, 212, {214});
  TemplateCombo->TypeData.ComboBox.Options = nullptr;  // its options were pruned away
  NewRequester(65, Template);

  requester *Target = NewRequester(4);
  requester_setting *Kept = Checkbox(Target, 75, 1);
  Checkbox(Target, 999, 1);
  requester_setting *Combo = ComboBox(Target, 185, {176, 177});
  requester_setting *Platform = ComboBox(Target, 212, {214, 215});
  Checkbox(Target, 998, 1);  // the tail goes
  NewRequester(65, Target);
  NewRequester(66, Target);
  NewRequester(67, Target);
  NewRequester(68, Target);

  PruneRequester(Template, Target);
  EXPECT_EQ(Kept, Target->FirstSetting);
  EXPECT_EQ(Combo, Kept->Next);
  EXPECT_EQ(Platform, Combo->Next);
  EXPECT_EQ(Platform, Target->LastSetting);
  EXPECT_EQ(nullptr, Platform->Next);
  // The template combo has no options, so the target combo's options are removed entirely.
  EXPECT_EQ(nullptr, Combo->TypeData.ComboBox.Options);
  requester *PlatformOptions = Platform->TypeData.ComboBox.Options;
  ASSERT_NE(nullptr, PlatformOptions);
  EXPECT_EQ(PlatformOptions->FirstChild, PlatformOptions->LastChild) << "option 215 is gone";
  EXPECT_EQ(214u, PlatformOptions->FirstChild->Id);
  ASSERT_NE(nullptr, Target->FirstChild);
  EXPECT_EQ(65u, Target->FirstChild->Id);
  EXPECT_EQ(Target->FirstChild, Target->LastChild) << "three consecutive children removed";
  EXPECT_EQ(nullptr, Target->FirstChild->NextSibling);
  requester *Appended = NewRequester(70, Target);
  EXPECT_EQ(Appended, Target->FirstChild->NextSibling) << "the tail stays the append point";
}

// SetSettingByPath walks the ids in order, a combo's id, then one of its options, then a setting
// within that option, and copies Source's value into the setting it reaches. The Target's own
// setting 158 is untouched, because the path leads through option 177.
TEST_F(RequesterModel, SetSettingByPathWalksThroughComboOptions) {
  requester *Target = NewRequester(283);
  requester_setting *Combo = ComboBox(Target, 185, {176, 177});
  requester *Cme = Combo->TypeData.ComboBox.Options->LastChild;
  requester_setting *Tolerance = FloatSlider(Cme, 158, 0, 100);
  requester_setting *Other = FloatSlider(Target, 158, 0, 100);
  requester_setting *Source = FloatSlider(NewRequester(1), 158, 0, 100);
  Source->TypeData.FloatSlider.Value = 12;

  torvex_uint32 const Path[] = {185, 177, 158};
  SetSettingByPath(Source, Target, 3, Path, 0);
  EXPECT_EQ(12.0f, Tolerance->TypeData.FloatSlider.Value);
  EXPECT_EQ(0.0f, Other->TypeData.FloatSlider.Value);

  Source->TypeData.FloatSlider.Value = 13;
  torvex_uint32 const Skipping[] = {5000, 185, 177, 158};
  SetSettingByPath(Source, Target, 4, Skipping, 0);
  EXPECT_EQ(13.0f, Tolerance->TypeData.FloatSlider.Value) << "an unknown id is passed over";

  Source->TypeData.FloatSlider.Value = 14;
  torvex_uint32 const MissingOption[] = {185, 178, 158};
  // Option 178 does not exist, so the walk stops and 158 keeps 13, not 14.
  SetSettingByPath(Source, Target, 3, MissingOption, 0);
  EXPECT_EQ(13.0f, Tolerance->TypeData.FloatSlider.Value) << "a missing option ends the walk";

  Tolerance->Locked = 1;
  // The lock holds with force 0. With force 1 the value copies, and the lock takes Source's
  // unlocked state.
  SetSettingByPath(Source, Target, 3, Path, 0);
  EXPECT_EQ(13.0f, Tolerance->TypeData.FloatSlider.Value);
  SetSettingByPath(Source, Target, 3, Path, 1);
  EXPECT_EQ(14.0f, Tolerance->TypeData.FloatSlider.Value);
  EXPECT_EQ(0, Tolerance->Locked);
}

}  // namespace
