// Reading Properties70 records into property data.
#include <unordered_map>

#include "fbx_scene_internal.h"

namespace {
// A file type name and the SDK data type it stands for. MapFbxPropertyTypeName scans the table in
// order and takes the first exact, case-sensitive match, so both spellings of many names are
// listed.
struct type_name_entry {
  const char *Name;
  EFbxType Type;
};

// File type names and the SDK data type each stands for. Data.
const type_name_entry TypeNames[] = {
    {"bool", eFbxBool}, {"Bool", eFbxBool}, {"Visibility Inheritance", eFbxBool},
    {"int", eFbxInt}, {"Integer", eFbxInt},
    {"enum", eFbxEnum}, {"Enum", eFbxEnum},
    {"double", eFbxDouble}, {"Number", eFbxDouble}, {"Visibility", eFbxDouble}, {"Double", eFbxDouble},
    {"float", eFbxFloat}, {"Float", eFbxFloat},
    {"Vector3D", eFbxDouble3}, {"Vector", eFbxDouble3}, {"ColorRGB", eFbxDouble3}, {"Color", eFbxDouble3},
    {"Lcl Translation", eFbxDouble3}, {"Lcl Rotation", eFbxDouble3}, {"Lcl Scaling", eFbxDouble3},
    {"ColorAndAlpha", eFbxDouble4}, {"Vector4D", eFbxDouble4}, {"Vector4", eFbxDouble4},
    {"Vector2D", eFbxDouble2}, {"Vector2", eFbxDouble2},
    {"KString", eFbxString}, {"XRefUrl", eFbxString}, {"Url", eFbxString}, {"String", eFbxString},
    {"KTime", eFbxTime}, {"Time", eFbxTime},
    {"DateTime", eFbxDateTime},
    {"ULongLong", eFbxULongLong}, {"LongLong", eFbxLongLong}, {"KLongLong", eFbxLongLong},
    {"object", eFbxReference}, {"Reference", eFbxReference},
    {"Compound", eFbxUndefined},
    {"Blob", eFbxBlob},
    {"Distance", eFbxDistance},
    {"short", eFbxShort}, {"Short", eFbxShort}, {"ushort", eFbxUShort}, {"UShort", eFbxUShort},
    {"uint", eFbxUInt}, {"UInt", eFbxUInt}, {"char", eFbxChar}, {"Char", eFbxChar},
    {"uchar", eFbxUChar}, {"UChar", eFbxUChar}, {"HalfFloat", eFbxHalfFloat}, {"half", eFbxHalfFloat},
    {"matrix", eFbxDouble4x4}, {"Matrix", eFbxDouble4x4},
};

// Each known letter adds its flag and any other character is skipped. "A+U" gives eAnimatable |
// eAnimated | eUserDefined, a repeated letter changes nothing, and empty text gives eNone.
torvex_uint32 ParseFlags(std::string_view Text) {
  torvex_uint32 Flags = FbxPropertyFlags::eNone;
  for (char C : Text) {
    if (C == 'A') Flags |= FbxPropertyFlags::eAnimatable;
    else if (C == 'U') Flags |= FbxPropertyFlags::eUserDefined;
    else if (C == 'H') Flags |= FbxPropertyFlags::eHidden;
    else if (C == '+') Flags |= FbxPropertyFlags::eAnimated;
  }
  return Flags;
}

// Splits at each '~' in order: "Off~On" gives "Off" and "On", and "a~~b" keeps an empty middle
// value. A trailing '~' adds no empty value, and empty text leaves Out empty.
void SplitEnumValues(std::string_view Text, std::vector<std::string> &Out) {
  Out.clear();
  while (!Text.empty()) {
    size_t At = Text.find('~');
    Out.emplace_back(Text.substr(0, At));
    if (At == std::string_view::npos) break;
    Text = Text.substr(At + 1);
  }
}
}  // namespace

// The label is tried only when the type name is not in the table. When neither matches, the result
// is eFbxUndefined, which ReadFbxProperties70 then replaces with a type inferred from the values.
EFbxType MapFbxPropertyTypeName(std::string_view TypeName, std::string_view Label) {
  for (type_name_entry const &Entry : TypeNames)
    if (TypeName == Entry.Name) return Entry.Type;
  for (type_name_entry const &Entry : TypeNames)
    if (Label == Entry.Name) return Entry.Type;
  return eFbxUndefined;
}

// Appends one entry per "P" child whose first value is text, in file order, without clearing Out.
// Values 1 to 3 are the type name, label and flags, and values from 4 on are the data.
void ReadFbxProperties70(fbx_document const &Document, torvex_int32 Element, std::vector<fbx_property_data> &Out) {
  for (torvex_int32 Child = GetFbxFirstChild(Document, Element); Child >= 0; Child = GetFbxNextSibling(Document, Child)) {
    if (GetFbxElementName(Document, Child) != "P") continue;
    fbx_value const *Name = GetFbxValue(Document, Child, 0);
    if (!IsFbxText(Name)) continue;
    fbx_property_data Data;
    Data.Name = std::string(GetFbxText(Document, Name));
    Data.TypeName = std::string(GetFbxText(Document, GetFbxValue(Document, Child, 1)));
    Data.Label = std::string(GetFbxText(Document, GetFbxValue(Document, Child, 2)));
    Data.Flags = ParseFlags(GetFbxText(Document, GetFbxValue(Document, Child, 3)));
    Data.Type = MapFbxPropertyTypeName(Data.TypeName, Data.Label);
    torvex_uint32 Count = GetFbxValueCount(Document, Child);
    bool TextSeen = false;
    for (torvex_uint32 i = 4; i < Count; ++i) {
      fbx_value const *Value = GetFbxValue(Document, Child, i);
      if (IsFbxNumber(Value)) {
        // Integer keeps only the first number, and at most four numbers are kept as reals. A fifth
        // or later number is dropped, and NumberCount stays at 4.
        if (Data.NumberCount == 0) Data.Integer = Value->Integer;
        if (Data.NumberCount < 4) Data.Numbers[Data.NumberCount++] = Value->Real;
      } else if (IsFbxText(Value) && !TextSeen) {
        // Only the first text value counts: for an enum it becomes the list of value names,
        // otherwise it becomes Text.
        TextSeen = true;
        if (Data.Type == eFbxEnum) SplitEnumValues(GetFbxText(Document, Value), Data.EnumValues);
        else Data.Text = std::string(GetFbxText(Document, Value));
      }
    }
    // Unknown type names: infer from what the record holds.
    if (Data.Type == eFbxUndefined && Data.TypeName != "Compound") {
      // Text with no numbers gives a string; otherwise the number count picks the width. Three
      // numbers give eFbxDouble3, text with two numbers gives eFbxDouble2, and a record with
      // neither stays eFbxUndefined.
      if (TextSeen && Data.NumberCount == 0) Data.Type = eFbxString;
      else if (Data.NumberCount == 1) Data.Type = eFbxDouble;
      else if (Data.NumberCount == 2) Data.Type = eFbxDouble2;
      else if (Data.NumberCount == 3) Data.Type = eFbxDouble3;
      else if (Data.NumberCount == 4) Data.Type = eFbxDouble4;
    }
    Out.push_back(std::move(Data));
  }
}

// An empty Into takes a copy of From. Otherwise an entry whose name Into already holds overwrites
// that entry in place, and any other entry is appended, so a new name repeated within From is
// appended each time.
void MergeFbxProperties(std::vector<fbx_property_data> &Into, std::vector<fbx_property_data> const &From) {
  if (Into.empty()) {
    Into = From;
    return;
  }
  std::unordered_map<std::string, size_t> Index;
  Index.reserve(Into.size());
  // emplace keeps the first index of a name, so when Into repeats a name only its first entry is
  // overwritten.
  for (size_t i = 0; i < Into.size(); ++i) Index.emplace(Into[i].Name, i);
  size_t Existing = Into.size();
  for (fbx_property_data const &Data : From) {
    auto Found = Index.find(Data.Name);
    if (Found != Index.end() && Found->second < Existing) {
      fbx_property_data &Target = Into[Found->second];
      // The target's Sources are moved out and back, so connections already made to the property
      // survive the copy of Data.
      std::vector<FbxObject *> Sources = std::move(Target.Sources);
      Target = Data;
      Target.Sources = std::move(Sources);
    } else {
      Into.push_back(Data);
    }
  }
}
