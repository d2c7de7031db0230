/*
 * Builds and manages trees of requesters, each holding a singly linked list of settings and a list
 * of child requesters, with combo-box settings owning a requester of options whose children are
 * the choices. CreateRequester and CreateSetting take fixed-size units from the stack allocators
 * and append them in order, keeping First/Last pointers so appends are constant time. Lookups
 * match by Id, and copies rebuild the structure, then values flow between trees by Id.
 * DuplicateRequester writes DuplicateLink on each source setting as it goes, and later copies read
 * it to rebind EnablingParent. Name and Help strings are kept as pointers, never copied.
 */
#include "torvex_requester.h"

#include <cstring>

#include "torvex_math.h"
#include "torvex_stack_allocator.h"

torvex_int32 IdentityFilter(torvex_int32 Position) { return Position; }

// Maps a slider position to 2^position, taking only the low five bits of Position: 3 gives 8, 33
// gives 2, and 31 yields the int32 with only the top bit set (negative).
torvex_int32 PowerOfTwoFilter(torvex_int32 Position) {
  // Shift in unsigned arithmetic: 1 << 31 does not fit an int32.
  torvex_uint32 Value = 1u << ((torvex_uint32)Position & 31u);
  torvex_int32 Result;
  std::memcpy(&Result, &Value, sizeof(Result));
  return Result;
}

// Returns null, changing nothing, when RequesterAllocator has no unit left. The unit is zeroed, so
// lists start empty and Id, Name and Help are the only set fields besides the allocators.
requester *CreateRequester(memory_arena *Arena, stack_allocator *RequesterAllocator,
                           stack_allocator *SettingAllocator, torvex_uint32 Id, char const *Name,
                           requester *Parent, char const *Help) {
  requester *Result = (requester *)NewStackUnit(RequesterAllocator, nullptr);
  if (!Result) return nullptr;
  std::memset((void *)Result, 0, sizeof(*Result));
  Result->Arena = Arena;
  Result->RequesterAllocator = RequesterAllocator;
  Result->SettingAllocator = SettingAllocator;
  Result->Name = Name;
  Result->Help = Help;
  Result->Id = Id;
  // Appended after the parent's last child, so children keep creation order.
  if (Parent) {
    if (Parent->LastChild)
      Parent->LastChild->NextSibling = Result;
    else
      Parent->FirstChild = Result;
    Parent->LastChild = Result;
  }
  return Result;
}

// DetailLevel is stored in one byte, so anything from 255 up is saved as 255.
requester_setting *CreateSetting(requester *Requester, torvex_uint32 Id, torvex_uint32 DetailLevel,
                                 char const *Name, char const *Help) {
  if (!Requester) return nullptr;
  requester_setting *Result = (requester_setting *)NewStackUnit(Requester->SettingAllocator, nullptr);
  if (!Result) return nullptr;
  std::memset((void *)Result, 0, sizeof(*Result));
  Result->Name = Name;
  Result->Help = Help;
  Result->Id = Id;
  Result->DetailLevel = (torvex_uint8)(DetailLevel < 0xFF ? DetailLevel : 0xFF);
  if (Requester->LastSetting)
    Requester->LastSetting->Next = Result;
  else
    Requester->FirstSetting = Result;
  Requester->LastSetting = Result;
  return Result;
}

// Searches only direct children and returns the first with the Id; grandchildren are not reached.
requester *FindChildRequesterById(requester const *Parent, torvex_uint32 Id) {
  if (!Parent) return nullptr;
  for (requester *Child = Parent->FirstChild; Child; Child = Child->NextSibling)
    if (Child->Id == Id) return Child;
  return nullptr;
}

namespace {

requester *ComboBoxOptions(requester_setting const *Setting) {
  return Setting && Setting->Type == ComboBoxSetting ? Setting->TypeData.ComboBox.Options : nullptr;
}

// Computed in 64 bits so the square of differences up to 2^32 - 1 cannot overflow.
torvex_uint64 SquaredDistance(torvex_int32 A, torvex_int32 B) {
  torvex_int64 Difference = (torvex_int64)A - (torvex_int64)B;
  torvex_uint64 Magnitude = (torvex_uint64)(Difference < 0 ? -Difference : Difference);
  return Magnitude * Magnitude;  // below 2^64: |Difference| < 2^32
}

// The position whose filtered value is nearest Value, clamped to the range.
// The squares are 64-bit: differences above 46340 overflow 32-bit ones.
void SnapIntSlider(int_slider_setting_data *Slider, torvex_int32 Value) {
  setting_value_filter *Filter = Slider->Filter ? Slider->Filter : IdentityFilter;
  torvex_int32 Candidate = Value;
  for (torvex_int32 Position = Slider->Minimum; Position < Slider->Maximum; ++Position) {
    torvex_int32 Filtered = Filter(Position);
    if (SquaredDistance(Candidate, Filtered) < SquaredDistance(Position, Filtered)) Candidate = Position;
  }
  // Whatever the loop chose, the stored position is clamped to [Minimum, Maximum].
  if (Candidate < Slider->Minimum) Candidate = Slider->Minimum;
  if (Candidate > Slider->Maximum) Candidate = Slider->Maximum;
  Slider->Value = Candidate;
}

}  // namespace

// Depth-first and first match wins: each setting is checked, then the options under it when it is
// a combo box, then the next setting, and only after all settings the child requesters in order.
requester_setting *FindSettingById(requester const *Requester, torvex_uint32 Id) {
  if (!Requester) return nullptr;
  for (requester_setting *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next) {
    if (Setting->Id == Id) return Setting;
    if (requester_setting *Found = FindSettingById(ComboBoxOptions(Setting), Id)) return Found;
  }
  for (requester *Child = Requester->FirstChild; Child; Child = Child->NextSibling)
    if (requester_setting *Found = FindSettingById(Child, Id)) return Found;
  return nullptr;
}

// A combo box or any other type reads as 0, and a float slider is rounded; an integer slider
// reports its filtered value, e.g. position 5 under PowerOfTwoFilter reads 32.
torvex_int32 GetSettingValue(requester_setting const *Setting) {
  if (!Setting) return 0;
  switch (Setting->Type) {
    case CheckboxSetting:
      return Setting->TypeData.Checkbox.Value;
    case FloatSliderSetting:
      return RoundReal32ToInt32(Setting->TypeData.FloatSlider.Value);
    case IntSliderSetting: {
      int_slider_setting_data const &Slider = Setting->TypeData.IntSlider;
      return Slider.Filter ? Slider.Filter(Slider.Value) : Slider.Value;
    }
    default:
      return 0;
  }
}

void SetSettingValue(requester_setting *Setting, torvex_int32 Value) {
  if (!Setting) return;
  switch (Setting->Type) {
    case CheckboxSetting:
      // Any nonzero value stores as 1.
      Setting->TypeData.Checkbox.Value = Value != 0;
      break;
    case FloatSliderSetting:
      // Goes through the float path so the value is clamped to the slider's range.
      SetSettingValueFloat(Setting, (torvex_real32)Value);
      break;
    case IntSliderSetting:
      SnapIntSlider(&Setting->TypeData.IntSlider, Value);
      break;
    default:
      break;
  }
}

// The value is raised to Minimum first and then lowered to Maximum, so with Minimum above Maximum
// the result is Maximum. Checkboxes and integer sliders get the value rounded to an integer.
void SetSettingValueFloat(requester_setting *Setting, torvex_real32 Value) {
  if (!Setting) return;
  if (Setting->Type == FloatSliderSetting) {
    float_slider_setting_data &Slider = Setting->TypeData.FloatSlider;
    torvex_real32 Raised = Slider.Minimum > Value ? Slider.Minimum : Value;
    Slider.Value = Slider.Maximum < Raised ? Slider.Maximum : Raised;
  } else if (Setting->Type == CheckboxSetting || Setting->Type == IntSliderSetting) {
    SetSettingValue(Setting, RoundReal32ToInt32(Value));
  }
}

// 0 stands for no selection as well as for a setting that is not a combo box.
torvex_uint32 GetSelectedOptionId(requester_setting const *Setting) {
  if (!Setting || Setting->Type != ComboBoxSetting || !Setting->TypeData.ComboBox.Selected) return 0;
  return Setting->TypeData.ComboBox.Selected->Id;
}

// A setting is enabled only when every setting up its EnablingParent chain reads nonzero; a
// combo-box parent reads 0 and so disables its dependants.
bool IsSettingEnabled(requester_setting const *Setting) {
  if (!Setting || !Setting->EnablingParent) return true;
  return IsSettingEnabled(Setting->EnablingParent) && GetSettingValue(Setting->EnablingParent) != 0;
}

// Counts the EnablingParent links up to the root: a setting with no parent is depth 0, its
// dependant 1.
torvex_uint32 GetSettingDepth(requester_setting const *Setting) {
  torvex_uint32 Depth = 0;
  for (; Setting && Setting->EnablingParent; Setting = Setting->EnablingParent) ++Depth;
  return Depth;
}

namespace {

// Copies one setting into Copy (made by the caller) the way DuplicateRequester does.
void DuplicateSettingInto(memory_arena *Arena, stack_allocator *RequesterAllocator,
                          stack_allocator *SettingAllocator, requester_setting const *Source,
                          requester_setting *Copy) {
  Copy->Type = Source->Type;
  Copy->Locked = Source->Locked;
  // The parent's copy is found through DuplicateLink, which DuplicateRequester set when it copied
  // that parent; a parent not yet copied in this pass yields whatever link an earlier duplication
  // left.
  Copy->EnablingParent = Source->EnablingParent ? Source->EnablingParent->DuplicateLink : nullptr;
  // The whole union is copied first, so sliders and checkboxes keep their values and ranges; the
  // combo-box pointers below are then replaced.
  Copy->TypeData = Source->TypeData;
  if (Source->Type != ComboBoxSetting) return;
  combo_box_setting_data &Combo = Copy->TypeData.ComboBox;
  requester *SourceOptions = Source->TypeData.ComboBox.Options;
  // Never share the source's options: the copy's choices are its own.
  Combo.Options = SourceOptions ? DuplicateRequester(Arena, RequesterAllocator, SettingAllocator,
                                                     SourceOptions, nullptr)
                                : nullptr;
  requester const *Selected = Source->TypeData.ComboBox.Selected;
  // The selection is bound by Id among the copy's own options, never to a source option.
  Combo.Selected = Selected ? FindChildRequesterById(Combo.Options, Selected->Id) : nullptr;
}

}  // namespace

// Settings are copied before child requesters so that DuplicateLink is current for every setting
// of this requester. The copy is returned even if some settings or children could not be
// allocated; those are simply absent.
requester *DuplicateRequester(memory_arena *Arena, stack_allocator *RequesterAllocator,
                              stack_allocator *SettingAllocator, requester const *Source,
                              requester *Parent) {
  if (!Source) return nullptr;
  requester *Copy = CreateRequester(Arena, RequesterAllocator, SettingAllocator, Source->Id,
                                    Source->Name, Parent, Source->Help);
  if (!Copy) return nullptr;
  for (requester_setting *Setting = Source->FirstSetting; Setting; Setting = Setting->Next) {
    requester_setting *SettingCopy =
        CreateSetting(Copy, Setting->Id, Setting->DetailLevel, Setting->Name, Setting->Help);
    // A failed copy clears the link, so dependants do not pick up a copy
    // made by an earlier duplication into another item's requester.
    Setting->DuplicateLink = SettingCopy;
    if (SettingCopy)
      DuplicateSettingInto(Arena, RequesterAllocator, SettingAllocator, Setting, SettingCopy);
  }
  for (requester const *Child = Source->FirstChild; Child; Child = Child->NextSibling)
    DuplicateRequester(Arena, RequesterAllocator, SettingAllocator, Child, Copy);
  return Copy;
}

// Removes from Target every setting whose Id appears nowhere in Template (searched as
// FindSettingById does) and every child with no direct Template child of that Id. Removed items
// are only unlinked, not released to their allocators.
void PruneRequester(requester const *Template, requester *Target) {
  if (!Template || !Target) return;
  requester_setting *KeptSetting = nullptr;
  for (requester_setting *Setting = Target->FirstSetting; Setting; Setting = Setting->Next) {
    requester_setting const *Match = FindSettingById(Template, Setting->Id);
    if (!Match) {
      if (KeptSetting)
        KeptSetting->Next = Setting->Next;
      else
        Target->FirstSetting = Setting->Next;
      continue;
    }
    KeptSetting = Setting;
    if (Setting->Type == ComboBoxSetting && Match->Type == ComboBoxSetting) {
      requester *&Options = Setting->TypeData.ComboBox.Options;
      // A template combo box without options leaves the target's combo box with none too.
      if (!Match->TypeData.ComboBox.Options)
        Options = nullptr;
      else
        PruneRequester(Match->TypeData.ComboBox.Options, Options);
    }
  }
  // The last kept setting becomes the tail, so later appends follow the pruned list.
  Target->LastSetting = KeptSetting;
  requester *KeptChild = nullptr;
  for (requester *Child = Target->FirstChild; Child; Child = Child->NextSibling) {
    requester const *Match = FindChildRequesterById(Template, Child->Id);
    if (!Match) {
      if (KeptChild)
        KeptChild->NextSibling = Child->NextSibling;
      else
        Target->FirstChild = Child->NextSibling;
      continue;
    }
    KeptChild = Child;
    PruneRequester(Match, Child);
  }
  Target->LastChild = KeptChild;
}

// Without Force, a locked target keeps both its value and its lock; otherwise it takes the
// source's lock state, and its value only when the types match.
void CopySettingValue(requester_setting const *Source, requester_setting *Target, torvex_uint8 Force) {
  if (!Source || !Target) return;
  if (Force || !Target->Locked) {
    Target->Locked = Source->Locked;
    if (Source->Type == Target->Type) {
      setting_type_data const &From = Source->TypeData;
      setting_type_data &To = Target->TypeData;
      switch (Target->Type) {
        case CheckboxSetting:
          To.Checkbox.Value = From.Checkbox.Value;
          break;
        case FloatSliderSetting:
          To.FloatSlider.Value = From.FloatSlider.Value;
          break;
        case IntSliderSetting:
          // Positions copy unclamped: source and target have equal ranges.
          To.IntSlider.Value = From.IntSlider.Value;
          break;
        case ComboBoxSetting:
          // The choice is matched by Id among the target's own options; no match leaves no
          // selection.
          To.ComboBox.Selected = From.ComboBox.Selected
                                     ? FindChildRequesterById(To.ComboBox.Options, From.ComboBox.Selected->Id)
                                     : nullptr;
          break;
        default:
          break;
      }
    }
  }
  // A locked combo box keeps its choice, but its options' settings each
  // answer to their own lock.
  if (Source->Type == ComboBoxSetting && Target->Type == ComboBoxSetting)
    CopyRequesterValues(Source->TypeData.ComboBox.Options, Target->TypeData.ComboBox.Options, Force);
}

// Walks Target's structure: each target setting takes its value from the first source setting with
// the same Id anywhere in Source, and one with no source match is left as it is.
void CopyRequesterValues(requester const *Source, requester *Target, torvex_uint8 Force) {
  if (!Source || !Target) return;
  for (requester_setting *Setting = Target->FirstSetting; Setting; Setting = Setting->Next)
    CopySettingValue(FindSettingById(Source, Setting->Id), Setting, Force);
  for (requester *Child = Target->FirstChild; Child; Child = Child->NextSibling)
    CopyRequesterValues(FindChildRequesterById(Source, Child->Id), Child, Force);
}

// Ids is read as a path: a setting Id, then, when that setting is a combo box with options and an
// Id follows, the Id of an option to descend into. For example {7, 2, 9} finds setting 7, enters
// its option 2 and sets setting 9 there. A null Ids or a Count of 0 changes nothing.
void SetSettingByPath(requester_setting const *Source, requester *Requester, torvex_uint32 Count,
                      torvex_uint32 const *Ids, torvex_uint8 Force) {
  if (!Ids) Count = 0;
  requester *Current = Requester;
  requester_setting *Found = nullptr;
  torvex_uint32 Next = 0;
  while (Current && Next < Count) {
    Found = FindSettingById(Current, Ids[Next++]);
    requester *Options = ComboBoxOptions(Found);
    if (Options && Next < Count) Current = FindChildRequesterById(Options, Ids[Next++]);
  }
  if (Found) CopySettingValue(Source, Found, Force);
}
