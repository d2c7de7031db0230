#include "torvex_settings_file.h"

#include <cmath>
#include <cstring>

#include "torvex_log.h"
#include "torvex_requester.h"
#include "torvex_settings_tree.h"

char const SettingsFileRepairAdvice[] =
    "save the settings again from the settings window (\"Files\" > \"Save top-level settings to file\") to write "
    "a good file";

namespace {

// ---- writing

torvex_uint8 *PutUInt32(torvex_uint8 *Out, torvex_uint32 Value) {
  Out[0] = (torvex_uint8)Value;
  Out[1] = (torvex_uint8)(Value >> 8);
  Out[2] = (torvex_uint8)(Value >> 16);
  Out[3] = (torvex_uint8)(Value >> 24);
  return Out + 4;
}

torvex_uint8 *PutReal32(torvex_uint8 *Out, torvex_real32 Value) {
  torvex_uint32 Bits;
  std::memcpy(&Bits, &Value, sizeof(Bits));
  return PutUInt32(Out, Bits);
}

bool IsStoredSetting(requester_setting const *Setting) {
  return Setting->Type == CheckboxSetting || Setting->Type == FloatSliderSetting ||
         Setting->Type == IntSliderSetting || Setting->Type == ComboBoxSetting;
}

torvex_uint64 GetPayloadSize(requester_setting const *Setting) {
  if (Setting->Type != ComboBoxSetting) return 8;
  requester const *Options = Setting->TypeData.ComboBox.Options;
  return Options ? 8 + GetRequesterDataSize(Options) : 4;
}

torvex_uint8 *WritePayload(requester_setting const *Setting, torvex_uint8 *Out) {
  setting_type_data const &Data = Setting->TypeData;
  switch (Setting->Type) {
    case CheckboxSetting:
      Out = PutUInt32(Out, Setting->Locked ? 1 : 0);
      return PutUInt32(Out, Data.Checkbox.Value ? 1 : 0);
    case FloatSliderSetting:
      // The lock is stored as a float, as it always has been.
      Out = PutReal32(Out, Setting->Locked ? 1.0f : 0.0f);
      return PutReal32(Out, Data.FloatSlider.Value);
    case IntSliderSetting:
      Out = PutUInt32(Out, Setting->Locked ? 1 : 0);
      return PutUInt32(Out, (torvex_uint32)Data.IntSlider.Value);
    default:  // ComboBoxSetting
      Out = PutUInt32(Out, Setting->Locked ? 1 : 0);
      if (!Data.ComboBox.Options) return Out;
      Out = PutUInt32(Out, Data.ComboBox.Selected ? Data.ComboBox.Selected->Id : 0);
      return WriteRequester(Data.ComboBox.Options, Out);
  }
}

torvex_uint32 CountStoredSettings(requester const *Requester) {
  torvex_uint32 Count = 0;
  for (requester_setting const *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    Count += IsStoredSetting(Setting) ? 1 : 0;
  return Count;
}

torvex_uint32 CountChildren(requester const *Requester) {
  torvex_uint32 Count = 0;
  for (requester const *Child = Requester->FirstChild; Child; Child = Child->NextSibling) ++Count;
  return Count;
}

// The children of a tree block: child nodes with a requester, while depth remains.
torvex_uint32 CountStoredChildNodes(settings_node const *Node, torvex_uint32 Depth) {
  torvex_uint32 Count = 0;
  if (Depth == 0) return 0;
  for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    Count += Child->Requester ? 1 : 0;
  return Count;
}

// ---- reading

torvex_uint32 GetUInt32(torvex_uint8 const *In) {
  return (torvex_uint32)In[0] | (torvex_uint32)In[1] << 8 | (torvex_uint32)In[2] << 16 |
         (torvex_uint32)In[3] << 24;
}

torvex_real32 GetReal32(torvex_uint8 const *In) {
  torvex_uint32 Bits = GetUInt32(In);
  torvex_real32 Value;
  std::memcpy(&Value, &Bits, sizeof(Value));
  return Value;
}

// A float lock is set unless it is +0.0 or -0.0; tested on the bits so an
// integer 1 (a denormal) reads as locked even where denormals flush to zero.
bool IsReal32LockSet(torvex_uint8 const *In) { return (GetUInt32(In) & 0x7FFFFFFFu) != 0; }

// Takes the u32 at At when four bytes remain before End.
bool TakeUInt32(torvex_uint8 const *&At, torvex_uint8 const *End, torvex_uint32 *Value) {
  if (End - At < 4) return false;
  *Value = GetUInt32(At);
  At += 4;
  return true;
}

// Takes a record's id and size and the bounds of its body, which must lie
// before End; At moves past the body.
struct settings_record {
  torvex_uint32 Id;
  torvex_uint8 const *Body;
  torvex_uint8 const *BodyEnd;
};
bool TakeRecord(torvex_uint8 const *&At, torvex_uint8 const *End, settings_record *Record) {
  torvex_uint32 Size;
  if (!TakeUInt32(At, End, &Record->Id) || !TakeUInt32(At, End, &Size)) return false;
  if ((torvex_uint64)(End - At) < Size) return false;
  Record->Body = At;
  Record->BodyEnd = At + Size;
  At += Size;
  return true;
}

// One walk over settings data. Data is walked twice: first to check that
// it reads whole, changing nothing, then, only when it does, to apply it;
// so damaged data never reaches the tree in part. The two walks take the
// same steps, as the setting types that decide them do not change.
struct settings_walk {
  bool Apply;                   // false: follow every block without changing the tree
  torvex_uint8 const *Damage;   // where the data first failed to read whole; null while it reads
};

// Notes the damage at At (the first only) and returns null, which every
// reader passes up.
torvex_uint8 const *StopAtDamage(settings_walk *Walk, torvex_uint8 const *At) {
  if (!Walk->Damage) Walk->Damage = At;
  return nullptr;
}

torvex_uint8 const *ReadRequesterBlock(requester *Requester, torvex_uint8 const *At, torvex_uint8 const *End,
                                       settings_walk *Walk);

// Reads the requester block that a record's body holds: it must end where
// the body ends, as the writer gives a block exactly the room it takes.
bool ReadNestedRequesterBlock(requester *Requester, torvex_uint8 const *Body, torvex_uint8 const *BodyEnd,
                              settings_walk *Walk) {
  torvex_uint8 const *After = ReadRequesterBlock(Requester, Body, BodyEnd, Walk);
  if (After && After != BodyEnd) StopAtDamage(Walk, After);
  return After == BodyEnd;
}

torvex_int32 ClampPosition(int_slider_setting_data const &Slider, torvex_int32 Position) {
  torvex_int32 Raised = Position < Slider.Minimum ? Slider.Minimum : Position;
  return Raised > Slider.Maximum ? Slider.Maximum : Raised;
}

// The options of Setting when it is a combo box that has them, else null.
requester *GetComboBoxOptions(requester_setting const *Setting) {
  return Setting && Setting->Type == ComboBoxSetting ? Setting->TypeData.ComboBox.Options : nullptr;
}

// Applies one whole payload by the current type of Setting, which holds a
// value (its options block, if any, is already applied). The payload holds
// 8 bytes or more, or, for a combo box, its lock alone.
void ApplySettingPayload(requester_setting *Setting, torvex_uint8 const *In, torvex_uint8 const *End) {
  bool const Whole = End - In >= 8;
  setting_type_data &Data = Setting->TypeData;
  switch (Setting->Type) {
    case CheckboxSetting:
      Setting->Locked = GetUInt32(In) != 0 ? 1 : 0;
      Data.Checkbox.Value = GetUInt32(In + 4) != 0 ? 1 : 0;
      return;
    case FloatSliderSetting: {
      Setting->Locked = IsReal32LockSet(In) ? 1 : 0;
      torvex_real32 Value = GetReal32(In + 4);
      if (!std::isnan(Value)) SetSettingValueFloat(Setting, Value);
      return;
    }
    case IntSliderSetting:
      Setting->Locked = GetUInt32(In) != 0 ? 1 : 0;
      Data.IntSlider.Value = ClampPosition(Data.IntSlider, (torvex_int32)GetUInt32(In + 4));
      return;
    default: {  // ComboBoxSetting
      Setting->Locked = GetUInt32(In) != 0 ? 1 : 0;
      requester *Options = Data.ComboBox.Options;
      torvex_uint32 const SelectedId = Options && Whole ? GetUInt32(In + 4) : 0;
      if (SelectedId != 0) Data.ComboBox.Selected = FindChildRequesterById(Options, SelectedId);
      return;
    }
  }
}

// Reads one setting record. A setting that holds a value takes its record
// only in a form the writer gives such a setting, whole: 8 bytes (a
// checkbox's or slider's lock and value), 4 (a combo box without options:
// its lock) or a combo box's lock, selection and options block ending with
// the record. The payload is read by the type the setting has now, so a
// setting whose type changed since the file was written still reads; but a
// checkbox or slider reads 8 bytes and takes no 4-byte form. Any other size
// is damage: a size a byte off would start the next record inside this
// one. A record for an id the requester lacks, or for a separator, is
// skipped by its size whatever it holds.
bool ReadSettingRecord(requester_setting *Setting, settings_record const &Record, settings_walk *Walk) {
  if (!Setting || !IsStoredSetting(Setting)) return true;
  torvex_uint64 const Size = (torvex_uint64)(Record.BodyEnd - Record.Body);
  enum : torvex_uint64 { LockAndValueSize = 8, LockSize = 4, EmptyBlockSize = 12 };
  if (Size >= LockAndValueSize + EmptyBlockSize) {
    // Applied to the options before one is selected, so the selection finds
    // the option as the file has it.
    if (!ReadNestedRequesterBlock(GetComboBoxOptions(Setting), Record.Body + LockAndValueSize, Record.BodyEnd, Walk))
      return false;
  } else if (Size != LockAndValueSize && !(Size == LockSize && Setting->Type == ComboBoxSetting)) {
    StopAtDamage(Walk, Record.Body - 8);  // the record's id
    return false;
  }
  if (Walk->Apply) ApplySettingPayload(Setting, Record.Body, Record.BodyEnd);
  return true;
}

torvex_uint8 const *ReadRequesterBlock(requester *Requester, torvex_uint8 const *At, torvex_uint8 const *End,
                                       settings_walk *Walk) {
  torvex_uint8 const *const Start = At;
  torvex_uint32 Magic, Count;
  if (!TakeUInt32(At, End, &Magic) || Magic != SettingsRequesterMagic) return StopAtDamage(Walk, Start);
  if (!TakeUInt32(At, End, &Count)) return StopAtDamage(Walk, At);
  settings_record Record;
  for (torvex_uint32 i = 0; i < Count; ++i) {
    torvex_uint8 const *RecordAt = At;
    if (!TakeRecord(At, End, &Record)) return StopAtDamage(Walk, RecordAt);
    if (!ReadSettingRecord(FindSettingById(Requester, Record.Id), Record, Walk)) return nullptr;
  }
  if (!TakeUInt32(At, End, &Count)) return StopAtDamage(Walk, At);
  for (torvex_uint32 i = 0; i < Count; ++i) {
    torvex_uint8 const *RecordAt = At;
    if (!TakeRecord(At, End, &Record)) return StopAtDamage(Walk, RecordAt);
    // A requester the tree does not have is still followed, only to check it.
    requester *Child = FindChildRequesterById(Requester, Record.Id);
    if (!ReadNestedRequesterBlock(Child, Record.Body, Record.BodyEnd, Walk)) return nullptr;
  }
  return At;
}

// The first child node whose requester has Id.
settings_node *FindChildNodeByRequesterId(settings_node *Node, torvex_uint32 Id) {
  for (settings_node *Child = Node ? Node->FirstChild : nullptr; Child; Child = Child->NextSibling)
    if (Child->Requester && Child->Requester->Id == Id) return Child;
  return nullptr;
}

// Reads one tree block (Node may be null: the block is only followed) and
// returns the position after it, or null when it does not read whole.
torvex_uint8 const *ReadTreeBlock(settings_node *Node, torvex_uint8 const *At, torvex_uint8 const *End,
                                  settings_walk *Walk) {
  torvex_uint8 const *const Start = At;
  torvex_uint32 Magic, ChildCount;
  if (!TakeUInt32(At, End, &Magic) || Magic != SettingsTreeMagic) return StopAtDamage(Walk, Start);
  At = ReadRequesterBlock(Node ? Node->Requester : nullptr, At, End, Walk);
  if (!At) return nullptr;
  if (!TakeUInt32(At, End, &ChildCount)) return StopAtDamage(Walk, At);
  for (torvex_uint32 i = 0; i < ChildCount; ++i) {
    torvex_uint8 const *RecordAt = At;
    settings_record Record;
    if (!TakeRecord(At, End, &Record)) return StopAtDamage(Walk, RecordAt);
    torvex_uint8 const *After =
        ReadTreeBlock(FindChildNodeByRequesterId(Node, Record.Id), Record.Body, Record.BodyEnd, Walk);
    if (!After) return nullptr;
    if (After != Record.BodyEnd) return StopAtDamage(Walk, After);
  }
  return At;
}

void ReportCorruption(torvex_uint8 const *Start, torvex_uint8 const *Damage, torvex_uint8 const *End) {
  // Only the settings window writes settings data, so saving from it again
  // is the way back to a good file.
  TorvexLog(ErrorLog, ExporterLogOrigin,
            "Corrupted settings data encountered at byte %I64d of %I64d: %s", (torvex_int64)(Damage - Start),
            (torvex_int64)(End - Start), SettingsFileRepairAdvice);
}

}  // namespace

torvex_uint64 GetRequesterDataSize(requester const *Requester) {
  torvex_uint64 Size = 12;
  if (!Requester) return Size;
  for (requester_setting const *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    if (IsStoredSetting(Setting)) Size += 8 + GetPayloadSize(Setting);
  for (requester const *Child = Requester->FirstChild; Child; Child = Child->NextSibling)
    Size += 8 + GetRequesterDataSize(Child);
  return Size;
}

torvex_uint8 *WriteRequester(requester const *Requester, torvex_uint8 *Out) {
  Out = PutUInt32(Out, SettingsRequesterMagic);
  if (!Requester) {
    Out = PutUInt32(Out, 0);
    return PutUInt32(Out, 0);
  }
  Out = PutUInt32(Out, CountStoredSettings(Requester));
  for (requester_setting const *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next) {
    if (!IsStoredSetting(Setting)) continue;
    Out = PutUInt32(Out, Setting->Id);
    Out = PutUInt32(Out, (torvex_uint32)GetPayloadSize(Setting));
    Out = WritePayload(Setting, Out);
  }
  Out = PutUInt32(Out, CountChildren(Requester));
  for (requester const *Child = Requester->FirstChild; Child; Child = Child->NextSibling) {
    Out = PutUInt32(Out, Child->Id);
    Out = PutUInt32(Out, (torvex_uint32)GetRequesterDataSize(Child));
    Out = WriteRequester(Child, Out);
  }
  return Out;
}

torvex_uint8 const *ReadRequester(requester *Requester, torvex_uint8 const *In, torvex_uint8 const *End) {
  CheckParameter(In && End && End >= In, ExporterLogOrigin, nullptr);
  settings_walk Check = {false, nullptr};
  torvex_uint8 const *After = ReadRequesterBlock(Requester, In, End, &Check);
  if (!After) {
    ReportCorruption(In, Check.Damage, End);
    return nullptr;
  }
  settings_walk Application = {true, nullptr};
  return ReadRequesterBlock(Requester, In, End, &Application);
}

torvex_uint64 GetSettingsTreeDataSize(settings_node const *Node, torvex_uint32 Depth) {
  if (!Node) return 0;
  torvex_uint64 Size = 8 + GetRequesterDataSize(Node->Requester);
  if (Depth == 0) return Size;
  for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    if (Child->Requester) Size += 8 + GetSettingsTreeDataSize(Child, Depth - 1);
  return Size;
}

torvex_uint8 *SerializeSettingsTree(settings_node const *Node, torvex_uint32 Depth, torvex_uint8 *Out) {
  if (!Node) return Out;
  Out = PutUInt32(Out, SettingsTreeMagic);
  Out = WriteRequester(Node->Requester, Out);
  Out = PutUInt32(Out, CountStoredChildNodes(Node, Depth));
  if (Depth == 0) return Out;
  for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling) {
    if (!Child->Requester) continue;
    Out = PutUInt32(Out, Child->Requester->Id);
    Out = PutUInt32(Out, (torvex_uint32)GetSettingsTreeDataSize(Child, Depth - 1));
    Out = SerializeSettingsTree(Child, Depth - 1, Out);
  }
  return Out;
}

bool DeserializeSettingsTree(settings_node *Node, torvex_uint64 Size, void const *Data) {
  CheckParameter(Data || Size == 0, ExporterLogOrigin, false);
  torvex_uint8 const *Bytes = (torvex_uint8 const *)Data;
  // An empty buffer still has to fail on its (missing) magic.
  static torvex_uint8 const Nothing = 0;
  if (!Bytes) Bytes = &Nothing;
  torvex_uint8 const *const End = Bytes + Size;
  settings_walk Check = {false, nullptr};
  torvex_uint8 const *const After = ReadTreeBlock(Node, Bytes, End, &Check);
  // The settings window writes the root block and nothing after it: bytes
  // past it are damage (a file cut into or written over), not more settings.
  if (After && After != End) StopAtDamage(&Check, After);
  if (Check.Damage) {
    ReportCorruption(Bytes, Check.Damage, End);
    return false;
  }
  settings_walk Application = {true, nullptr};
  ReadTreeBlock(Node, Bytes, End, &Application);
  return true;
}

bool ApplySettingsData(settings_node *Root, torvex_uint64 Size, void const *Data) {
  CheckParameter(Root, ExporterLogOrigin, false);
  if (!DeserializeSettingsTree(Root, Size, Data)) return false;
  // What reached the categories also reaches their items, so the two never
  // disagree.
  for (settings_node *Category = Root->FirstChild; Category; Category = Category->NextSibling)
    for (settings_node *Item = Category->FirstChild; Item; Item = Item->NextSibling)
      PushRequesterValuesToSubtree(Category->Requester, Item);
  return true;
}
