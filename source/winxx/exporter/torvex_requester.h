#ifndef TORVEX_REQUESTER_H
#define TORVEX_REQUESTER_H
// The export settings model. A requester is a named group of typed settings
// with child requesters below it, addressed by numeric id. A combo box owns a
// second requester whose children are its options; an option is itself a
// requester and may carry settings of its own.
//
// Records are units of two stack allocators (one requester or one setting per
// unit) and are never released one by one: everything goes when the owner of
// the allocators cleans them up. Names and help texts are static or interned
// text and are never copied. Lists are singly linked with head and tail;
// removal only unlinks.
//
// Nothing here logs: creation returns null when the allocator fails and
// lookups return null; callers report.
#include "torvex_types.h"

struct memory_arena;
struct stack_allocator;
struct requester;
struct requester_setting;

// Units per block of the two allocators the records come from.
enum : torvex_uint32 { RequesterUnitsPerBlock = 1024, SettingUnitsPerBlock = 4096 };

// Setting types (3 and 5 are not used). Only checkboxes, sliders and combo
// boxes have a value.
typedef torvex_uint32 setting_type;
enum : setting_type {
  CheckboxSetting = 1,
  FloatSliderSetting = 2,
  IntSliderSetting = 4,
  SeparatorSetting = 6,
  ComboBoxSetting = 7,
};

// Maps an int slider's position to the value the rest of the system sees.
typedef torvex_int32 setting_value_filter(torvex_int32 Position);
// Returns Position.
torvex_int32 IdentityFilter(torvex_int32 Position);
// Returns 1 << (Position & 31); position 31 gives INT32_MIN (the bit pattern
// 0x80000000), never undefined behaviour. Position 10 means 1024.
torvex_int32 PowerOfTwoFilter(torvex_int32 Position);

struct checkbox_setting_data {
  torvex_uint8 Default;  // 0 or 1
  torvex_uint8 Value;    // 0 or 1
};
struct float_slider_setting_data {
  torvex_real32 Maximum;
  torvex_real32 Minimum;
  torvex_real32 Default;
  torvex_real32 Value;
};
struct int_slider_setting_data {
  torvex_int32 Maximum;
  torvex_int32 Minimum;
  torvex_int32 Default;
  torvex_int32 Value;  // the slider position; Filter(Value) is the setting's value
  setting_value_filter *Filter;
};
struct combo_box_setting_data {
  requester *Options;   // its children are the options; null after pruning removed them
  requester *Selected;  // one of Options' children, or null
  torvex_uint32 Sorted; // 1: the drop-down sorts its entries by label
};
// Per-type data: as large as its largest type, as every scene item holds
// copies of its category's settings (a scene of many meshes holds hundreds
// of thousands); a copy of the union copies any type's data.
union setting_type_data {
  checkbox_setting_data Checkbox;
  float_slider_setting_data FloatSlider;
  int_slider_setting_data IntSlider;
  combo_box_setting_data ComboBox;
};
static_assert(sizeof(setting_type_data) == 24, "setting type data is 24 bytes");

struct requester {
  memory_arena *Arena;                 // the arena given at creation or copy
  stack_allocator *RequesterAllocator; // where this requester came from
  stack_allocator *SettingAllocator;   // where its settings are taken
  char const *Name;                    // label (not owned)
  char const *Help;                    // pop-up help; may be null
  torvex_uint32 Id;                    // for an option: the option id
  requester *FirstChild;
  requester *LastChild;
  requester_setting *FirstSetting;     // creation order = display order
  requester_setting *LastSetting;
  requester *NextSibling;
};

// Every scene item holds a copy of its category's settings, so a setting
// is kept small: its small fields share one word.
struct requester_setting {
  char const *Name;                    // null for a separator
  char const *Help;                    // null for a separator
  torvex_uint32 Id;                    // stored in the settings file
  torvex_uint8 Locked;                 // 1: ignores values pushed from elsewhere unless forced
  torvex_uint8 DetailLevel;            // 0: simple and detailed interface; 1: detailed only
  torvex_uint8 Type;                   // a setting_type
  requester_setting *EnablingParent;   // null: always enabled
  requester_setting *DuplicateLink;    // this setting's copy made by the newest DuplicateRequester
  setting_type_data TypeData;
  requester_setting *Next;
};

// Returns a new requester with empty lists, appended to Parent's children
// when Parent is not null; null when the requester allocator fails. The
// allocators must hold units of sizeof(requester) and sizeof(requester_setting).
requester *CreateRequester(memory_arena *Arena, stack_allocator *RequesterAllocator,
                           stack_allocator *SettingAllocator, torvex_uint32 Id, char const *Name,
                           requester *Parent, char const *Help);

// Returns a new setting appended to Requester's settings, with Id, DetailLevel
// (levels above 255 are kept as 255), Name and Help set, unlocked, no enabling parent and type 0 with zeroed type
// data; the caller then sets type, type data and enabling parent. Null when
// Requester is null or its setting allocator fails.
requester_setting *CreateSetting(requester *Requester, torvex_uint32 Id, torvex_uint32 DetailLevel,
                                 char const *Name, char const *Help);

// Returns the first setting with Id in this order: Requester's settings in
// list order, each combo box followed by a search of its options requester;
// then each child requester, searched the same way. Null when none (or when
// Requester is null).
requester_setting *FindSettingById(requester const *Requester, torvex_uint32 Id);

// Returns Parent's first direct child with Id (for an options requester: the
// option with that id); null when none or Parent is null.
requester *FindChildRequesterById(requester const *Parent, torvex_uint32 Id);

// The setting's value: checkbox 0 or 1, float slider rounded to nearest
// (halves away from zero, NaN gives 0), int slider Filter(position); 0 for a
// null setting and every other type.
torvex_int32 GetSettingValue(requester_setting const *Setting);

// Checkbox: Value != 0. Float slider: as SetSettingValueFloat. Int slider:
// the position whose filtered value is nearest Value (see the .cpp), clamped
// to [Minimum, Maximum]. Other types and null: nothing.
void SetSettingValue(requester_setting *Setting, torvex_int32 Value);
// Float slider: Value clamped to [Minimum, Maximum]. Checkbox and int slider:
// SetSettingValue of Value rounded. Other types and null: nothing.
void SetSettingValueFloat(requester_setting *Setting, torvex_real32 Value);

// The id of a combo box's selected option; 0 when Setting is null, is not a
// combo box, or has no selection.
torvex_uint32 GetSelectedOptionId(requester_setting const *Setting);

// True when Setting is null or has no enabling parent; otherwise true only
// when the parent is enabled and its value is not 0. A parent without a
// value counts as off.
bool IsSettingEnabled(requester_setting const *Setting);
// The number of enabling parents above Setting (0 for null).
torvex_uint32 GetSettingDepth(requester_setting const *Setting);

// Returns a deep copy of Source appended to Parent's children (Parent may be
// null); null for a null Source or when the copy's requester cannot be made.
// Every source setting's DuplicateLink is set to its copy, or to null when
// its copy could not be made; a copy's enabling parent is the copy of the
// source's enabling parent. A combo box gets its own copy of the options and
// the copied option of the same id as its selection. Settings or children
// that cannot be copied are left out.
requester *DuplicateRequester(memory_arena *Arena, stack_allocator *RequesterAllocator,
                              stack_allocator *SettingAllocator, requester const *Source,
                              requester *Parent);

// Removes from Target every setting whose id Template no longer has (by
// FindSettingById) and every child without a direct child of the same id in
// Template; prunes kept children and the options of kept combo boxes against
// their counterparts. A combo box whose counterpart has no options loses its
// options. Null arguments do nothing.
void PruneRequester(requester const *Template, requester *Target);

// When Force is set or Target is unlocked: copies the lock, and when both
// have the same type the value (positions unclamped; a combo box selects
// Target's option with the id of Source's selection, or none). In every case
// copies the settings under two combo boxes' options by CopyRequesterValues,
// each subject to its own lock. Null arguments do nothing.
void CopySettingValue(requester_setting const *Source, requester_setting *Target, torvex_uint8 Force);
// Copies into each setting of Target the setting of Source found by
// FindSettingById, then recurses into each child of Target with Source's
// direct child of the same id. Null arguments do nothing.
void CopyRequesterValues(requester const *Source, requester *Target, torvex_uint8 Force);

// Walks the Count ids from Requester: each id names a setting found by
// FindSettingById in the current requester; after a combo box the next id
// names its option, which becomes the current requester (a missing option
// ends the walk). An id that names no setting leaves the current requester as
// it is. When the last lookup found a setting, copies Source into it with
// CopySettingValue.
void SetSettingByPath(requester_setting const *Source, requester *Requester, torvex_uint32 Count,
                      torvex_uint32 const *Ids, torvex_uint8 Force);

#endif
