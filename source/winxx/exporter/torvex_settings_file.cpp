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

void ReportCorruption(bool *Damaged) {
  // Only the settings window writes settings data, so saving from it again
  // is the way back to a good file.
  TorvexLog(ErrorLog, ExporterLogOrigin,
            "Corrupted settings data encountered: %s", SettingsFileRepairAdvice);
  *Damaged = true;
}

torvex_int32 ClampPosition(int_slider_setting_data const &Slider, torvex_int32 Position) {
  torvex_int32 Raised = Position < Slider.Minimum ? Slider.Minimum : Position;
  return Raised > Slider.Maximum ? Slider.Maximum : Raised;
}

void ReadComboBoxPayload(requester_setting *Setting, torvex_uint8 const *In, torvex_uint8 const *End,
                         bool *Damaged) {
  Setting->Locked = GetUInt32(In) != 0 ? 1 : 0;
  requester *Options = Setting->TypeData.ComboBox.Options;
  if (!Options || End - In < 8) return;
  torvex_uint32 SelectedId = GetUInt32(In + 4);
  if (End - In > 8) ReadRequester(Options, In + 8, End, Damaged);
  if (SelectedId != 0) Setting->TypeData.ComboBox.Selected = FindChildRequesterById(Options, SelectedId);
}

// Applies one payload by the setting's current type. A payload too short
// for that type (its setting changed type since the file was written) is
// left alone.
void ReadSettingPayload(requester_setting *Setting, torvex_uint8 const *In, torvex_uint8 const *End,
                        bool *Damaged) {
  if (!Setting || End - In < 4) return;
  bool const Whole = End - In >= 8;
  setting_type_data &Data = Setting->TypeData;
  switch (Setting->Type) {
    case CheckboxSetting:
      if (!Whole) return;
      Setting->Locked = GetUInt32(In) != 0 ? 1 : 0;
      Data.Checkbox.Value = GetUInt32(In + 4) != 0 ? 1 : 0;
      return;
    case FloatSliderSetting: {
      if (!Whole) return;
      Setting->Locked = IsReal32LockSet(In) ? 1 : 0;
      torvex_real32 Value = GetReal32(In + 4);
      if (!std::isnan(Value)) SetSettingValueFloat(Setting, Value);
      return;
    }
    case IntSliderSetting:
      if (!Whole) return;
      Setting->Locked = GetUInt32(In) != 0 ? 1 : 0;
      Data.IntSlider.Value = ClampPosition(Data.IntSlider, (torvex_int32)GetUInt32(In + 4));
      return;
    case ComboBoxSetting:
      ReadComboBoxPayload(Setting, In, End, Damaged);
      return;
    default:
      return;
  }
}

// The first child node whose requester has Id.
settings_node *FindChildNodeByRequesterId(settings_node *Node, torvex_uint32 Id) {
  for (settings_node *Child = Node ? Node->FirstChild : nullptr; Child; Child = Child->NextSibling)
    if (Child->Requester && Child->Requester->Id == Id) return Child;
  return nullptr;
}

// Applies one tree block and returns the position after it, or null when
// it could not be followed to its end. Any damage inside it (a wrong magic,
// a record reaching past its block, a requester block not read whole) is
// logged and sets *Failed, and reading goes on with the next record it can
// find: the settings window applies what it can, an export refuses the file.
torvex_uint8 const *ReadTreeBlock(settings_node *Node, torvex_uint8 const *At, torvex_uint8 const *End,
                                  bool *Failed) {
  torvex_uint32 Magic, ChildCount;
  if (!TakeUInt32(At, End, &Magic) || Magic != SettingsTreeMagic) {
    ReportCorruption(Failed);
    return nullptr;
  }
  At = ReadRequester(Node ? Node->Requester : nullptr, At, End, Failed);
  if (!At) return nullptr;
  if (!TakeUInt32(At, End, &ChildCount)) {
    ReportCorruption(Failed);
    return nullptr;
  }
  for (torvex_uint32 i = 0; i < ChildCount; ++i) {
    settings_record Record;
    if (!TakeRecord(At, End, &Record)) {
      ReportCorruption(Failed);
      return nullptr;
    }
    settings_node *Child = FindChildNodeByRequesterId(Node, Record.Id);
    if (Child) ReadTreeBlock(Child, Record.Body, Record.BodyEnd, Failed);
  }
  return At;
}

bool StartsWithTreeMagic(torvex_uint64 Size, void const *Data) {
  return Data && Size >= 4 && GetUInt32((torvex_uint8 const *)Data) == SettingsTreeMagic;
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

torvex_uint8 const *ReadRequester(requester *Requester, torvex_uint8 const *In, torvex_uint8 const *End,
                                  bool *Damaged) {
  bool Ignored = false;
  if (!Damaged) Damaged = &Ignored;
  if (!In || !End || End < In) {
    LogParameterCheck(ExporterLogOrigin);
    *Damaged = true;
    return nullptr;
  }
  torvex_uint8 const *At = In;
  torvex_uint32 Magic, Count;
  if (!TakeUInt32(At, End, &Magic) || Magic != SettingsRequesterMagic || !TakeUInt32(At, End, &Count)) {
    ReportCorruption(Damaged);
    return nullptr;
  }
  settings_record Record;
  for (torvex_uint32 i = 0; i < Count; ++i) {
    if (!TakeRecord(At, End, &Record)) {
      ReportCorruption(Damaged);
      return nullptr;
    }
    ReadSettingPayload(FindSettingById(Requester, Record.Id), Record.Body, Record.BodyEnd, Damaged);
  }
  if (!TakeUInt32(At, End, &Count)) {
    ReportCorruption(Damaged);
    return nullptr;
  }
  for (torvex_uint32 i = 0; i < Count; ++i) {
    if (!TakeRecord(At, End, &Record)) {
      ReportCorruption(Damaged);
      return nullptr;
    }
    requester *Child = FindChildRequesterById(Requester, Record.Id);
    if (Child) ReadRequester(Child, Record.Body, Record.BodyEnd, Damaged);
  }
  return At;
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
  bool Failed = false;
  torvex_uint8 const *const End = Bytes + Size;
  torvex_uint8 const *const After = ReadTreeBlock(Node, Bytes, End, &Failed);
  // The settings window writes the root block and nothing after it: bytes
  // past it are damage (a file cut into or written over), not more settings.
  if (After && After != End) ReportCorruption(&Failed);
  return After && !Failed;
}

bool ApplySettingsData(settings_node *Root, torvex_uint64 Size, void const *Data) {
  CheckParameter(Root, ExporterLogOrigin, false);
  bool const Loaded = DeserializeSettingsTree(Root, Size, Data);
  // Whatever reached the categories also reaches their items, so the two
  // never disagree; a file that is not settings data changed nothing.
  if (!StartsWithTreeMagic(Size, Data)) return false;
  for (settings_node *Category = Root->FirstChild; Category; Category = Category->NextSibling)
    for (settings_node *Item = Category->FirstChild; Item; Item = Item->NextSibling)
      PushRequesterValuesToSubtree(Category->Requester, Item);
  return Loaded;
}
