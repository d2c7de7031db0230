// Objects, connections, property access, the manager and the IO settings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "fbx_node.h"
#include "fbx_object.h"
#include "fbx_scene.h"

#ifdef _WIN32
#include <windows.h>
#endif

// ---- FbxString ----
int FbxString::Find(const char *pText, size_t pStart) const {
  // A null pattern is searched as the empty string, which find matches at pStart whenever pStart
  // is within the text. A miss gives -1 rather than npos, so callers test for a negative result.
  size_t At = mText.find(pText ? pText : "", pStart);
  return At == std::string::npos ? -1 : (int)At;
}

// A start at or past the end gives an empty string. substr clamps the count, so Mid(2, 100) on
// "abcd" gives "cd".
FbxString FbxString::Mid(size_t pStart, size_t pCount) const {
  if (pStart >= mText.size()) return FbxString();
  return FbxString(mText.substr(pStart, pCount));
}

// Asking for at least the whole length returns the string unchanged; otherwise the last pCount
// characters, so Right(2) on "abcd" gives "cd".
FbxString FbxString::Right(size_t pCount) const {
  return pCount >= mText.size() ? *this : FbxString(mText.substr(mText.size() - pCount));
}

// ---- Registration ----
const FbxClassId FbxObject::ClassId = {"FbxObject", nullptr};

// The new object is registered with the manager only, so it belongs to no scene.
FbxObject *FbxObject::Create(FbxManager *pManager, const char *pName) {
  return RegisterFbxObject(new FbxObject, pManager, nullptr, pName);
}
// The manager and scene both come from the container.
FbxObject *FbxObject::Create(FbxObject *pContainer, const char *pName) {
  return RegisterFbxObject(new FbxObject, nullptr, pContainer, pName);
}

// An explicit manager wins over the container's manager. The scene is the container's, unless the
// object is itself a scene, in which case it is its own scene and is not added to its own member
// list.
void RegisterFbxObjectBase(FbxObject *pObject, FbxManager *pManager, FbxObject *pContainer, const char *pName) {
  FbxScene *Scene = pContainer ? pContainer->GetScene() : nullptr;
  FbxManager *Manager = pManager ? pManager : pContainer ? pContainer->GetFbxManager() : nullptr;
  if (FbxScene *AsScene = FbxCast<FbxScene>(pObject)) Scene = AsScene;
  pObject->AttachTo(Manager, Scene);
  // Memory running out before the manager holds the object leaves it to
  // nobody: it goes here, and the caller sees what was thrown.
  try {
    pObject->SetName(pName);
    if (Manager) Manager->AddObject(pObject);
  } catch (...) {
    delete pObject;
    throw;
  }
  // Scene membership is added only after the manager holds the object. If this step throws, the
  // object is still in the manager's list and goes with the manager.
  if (Scene && Scene != pObject) Scene->AddSceneObject(pObject);
}

FbxObject::~FbxObject() = default;

// With a manager, ReleaseObject unlinks the object from its scene and deletes it. Without one, the
// object unlinks itself and deletes itself. Either way `this` must not be used after the call; the
// bool argument is ignored.
void FbxObject::Destroy(bool) {
  if (mManager) mManager->ReleaseObject(this);
  else {
    DisconnectAll();
    delete this;
  }
}

// Every link that points at this object is removed from the other side first, while this object's
// own lists are still intact to walk. Only then are its own lists emptied, so afterwards no object
// or property record keeps a pointer to it.
void FbxObject::DisconnectAll() {
  // Nodes keep a direct parent link besides the connection lists.
  if (FbxNode *Node = FbxCast<FbxNode>(this)) Node->SetParentLink(nullptr);
  // Only children whose parent link points here are reset; a source node that has another parent
  // keeps it.
  for (FbxObject *Source : mSrcObjects)
    if (FbxNode *Child = FbxCast<FbxNode>(Source))
      if (Child->GetParent() == this) Child->SetParentLink(nullptr);
  for (FbxObject *Source : mSrcObjects) {
    auto &List = Source->mDstObjects;
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
  }
  for (FbxObject *Destination : mDstObjects) {
    auto &List = Destination->mSrcObjects;
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
  }
  // mDstProperties names the records of other objects that list this one as a source.
  // GetWritableData gives that object a private copy if the record was a shared template record.
  for (FbxProperty &Property : mDstProperties)
    if (fbx_property_data *Data = Property.GetWritableData()) {
      auto &List = Data->Sources;
      List.erase(std::remove(List.begin(), List.end(), this), List.end());
    }
  // Only the object's own records have sources: connecting one makes it.
  for (std::vector<fbx_property_data> *Own : {&mCopies, &mProperties})
    for (fbx_property_data &Data : *Own)
      for (FbxObject *Source : Data.Sources) {
        // From each source of this object's own records, every destination entry that points at
        // this object is dropped, whichever property it names.
        auto &List = Source->mDstProperties;
        List.erase(std::remove_if(List.begin(), List.end(),
                                  [this](FbxProperty const &P) { return P.GetFbxObject() == this; }),
                   List.end());
      }
  // Cleared last, after every mirror entry on the other side has been removed.
  mSrcObjects.clear();
  mDstObjects.clear();
  mDstProperties.clear();
  for (std::vector<fbx_property_data> *Own : {&mCopies, &mProperties})
    for (fbx_property_data &Data : *Own) Data.Sources.clear();
}

// ---- Names ----
FbxString FbxObject::GetNameWithoutNameSpacePrefix() const {
  // The prefix ends at the last ':', so "a:b:Name" gives "Name" here and "a:b" from
  // GetNameSpacePrefix.
  size_t At = mName.rfind(':');
  return At == std::string::npos ? FbxString(mName) : FbxString(mName.substr(At + 1));
}

FbxString FbxObject::GetNameSpacePrefix() const {
  size_t At = mName.rfind(':');
  return At == std::string::npos ? FbxString() : FbxString(mName.substr(0, At));
}

// Cuts at the first "::", so "Model::Arm" gives "Arm". A null name gives an empty string.
FbxString FbxObject::StripPrefix(const char *pName) {
  std::string Name = pName ? pName : "";
  size_t At = Name.find("::");
  return At == std::string::npos ? FbxString(Name) : FbxString(Name.substr(At + 2));
}

// ---- Connections ----
FbxObject *FbxObject::GetSrcObject(int pIndex) const {
  // An out-of-range index gives null instead of failing.
  return pIndex >= 0 && pIndex < (int)mSrcObjects.size() ? mSrcObjects[(size_t)pIndex] : nullptr;
}

FbxObject *FbxObject::GetDstObject(int pIndex) const {
  return pIndex >= 0 && pIndex < (int)mDstObjects.size() ? mDstObjects[(size_t)pIndex] : nullptr;
}

// Null, this object and an existing connection are refused. The append itself does no duplicate
// test, so this check is what keeps each pair connected at most once.
bool FbxObject::ConnectSrcObject(FbxObject *pObject) {
  if (!pObject || pObject == this) return false;
  // The two lists mirror each other: the shorter one says whether they are
  // connected already (a pose or a root holds thousands of sources).
  bool Connected = pObject->mDstObjects.size() < mSrcObjects.size()
                       ? std::find(pObject->mDstObjects.begin(), pObject->mDstObjects.end(), this) != pObject->mDstObjects.end()
                       : std::find(mSrcObjects.begin(), mSrcObjects.end(), pObject) != mSrcObjects.end();
  if (Connected) return false;
  AppendSrcObjectUnchecked(pObject);
  return true;
}

// Only the first matching source entry is erased, but every mirror entry in the other object's
// destination list is removed. It gives false when the two are not connected.
bool FbxObject::DisconnectSrcObject(FbxObject *pObject) {
  auto At = std::find(mSrcObjects.begin(), mSrcObjects.end(), pObject);
  if (!pObject || At == mSrcObjects.end()) return false;
  mSrcObjects.erase(At);
  auto &List = pObject->mDstObjects;
  List.erase(std::remove(List.begin(), List.end(), this), List.end());
  return true;
}

// An out-of-range index gives an invalid property.
FbxProperty FbxObject::GetDstProperty(int pIndex) const {
  return pIndex >= 0 && pIndex < (int)mDstProperties.size() ? mDstProperties[(size_t)pIndex] : FbxProperty();
}

// ---- Properties of an object ----
std::vector<fbx_property_data> &FbxObject::PropertyData() {
  if (!mTemplate) return mProperties;
  std::vector<fbx_property_data> All;
  All.reserve(TemplateSize() + mProperties.size());
  for (int i = 0; i < (int)TemplateSize(); ++i) All.push_back(*GetPropertyData(i));
  All.insert(All.end(), mProperties.begin(), mProperties.end());
  mProperties.swap(All);
  mTemplate.reset();
  mCopyOf.clear();
  mCopies.clear();
  return mProperties;
}

// A null or empty template means no sharing, and Own becomes the whole list. Otherwise each record
// of Own whose name is in the template becomes a private copy at that template index, and the rest
// follow after the template's indices. For example, template {A, B} and Own {B', C} give 0 = A
// shared, 1 = B', 2 = C.
void FbxObject::SetTemplatedProperties(std::shared_ptr<std::vector<fbx_property_data> const> Template,
                                       std::vector<fbx_property_data> Own) {
  mTemplate = Template && !Template->empty() ? std::move(Template) : nullptr;
  mCopyOf.clear();
  mCopies.clear();
  mProperties.clear();
  if (!mTemplate) {
    mProperties = std::move(Own);
    return;
  }
  std::unordered_map<std::string_view, size_t> Index;
  Index.reserve(mTemplate->size());
  // emplace keeps the first index of a duplicated template name, matching the entry
  // FindPropertyIndex finds first.
  for (size_t i = 0; i < mTemplate->size(); ++i) Index.emplace((*mTemplate)[i].Name, i);  // the first of a name
  for (fbx_property_data &Data : Own) {
    auto Found = Index.find(Data.Name);
    if (Found == Index.end()) {
      mProperties.push_back(std::move(Data));
      continue;
    }
    // The copy map is allocated only when the first copy is needed.
    if (mCopyOf.empty()) mCopyOf.assign(mTemplate->size(), -1);
    torvex_int32 &Copy = mCopyOf[Found->second];
    if (Copy < 0) {
      Copy = (torvex_int32)mCopies.size();
      mCopies.push_back(std::move(Data));
    } else {
      mCopies[(size_t)Copy] = std::move(Data);  // the last of a name in Own wins
    }
  }
}

// Indices below TemplateSize are template indices, resolved to the private copy if one exists,
// else to the shared record. Higher indices address own records, offset by TemplateSize. A
// negative or past-the-end index gives null.
fbx_property_data const *FbxObject::GetPropertyData(int pIndex) const {
  if (pIndex < 0) return nullptr;
  size_t const Index = (size_t)pIndex, Shared = TemplateSize();
  if (Index >= Shared) return Index - Shared < mProperties.size() ? &mProperties[Index - Shared] : nullptr;
  torvex_int32 const Copy = mCopyOf.empty() ? -1 : mCopyOf[Index];
  return Copy >= 0 ? &mCopies[(size_t)Copy] : &(*mTemplate)[Index];
}

// A write to a template index first copies the shared record into mCopies, so the change stays on
// this object and the shared template is left untouched. Asking for write access allocates the
// copy even if nothing is then written.
fbx_property_data *FbxObject::GetWritablePropertyData(int pIndex) {
  if (pIndex < 0) return nullptr;
  size_t const Index = (size_t)pIndex, Shared = TemplateSize();
  if (Index >= Shared) return Index - Shared < mProperties.size() ? &mProperties[Index - Shared] : nullptr;
  if (mCopyOf.empty()) mCopyOf.assign(Shared, -1);
  if (mCopyOf[Index] < 0) {
    mCopies.push_back((*mTemplate)[Index]);
    mCopyOf[Index] = (torvex_int32)mCopies.size() - 1;
  }
  return &mCopies[(size_t)mCopyOf[Index]];
}

// Properties are walked in index order: template indices first, then own records.
FbxProperty FbxObject::GetFirstProperty() const {
  return GetPropertyCount() == 0 ? FbxProperty() : FbxProperty(const_cast<FbxObject *>(this), 0);
}

// A property of another object, or the last one, gives an invalid property. An index of -1 yields
// Next = 0, which the Next > 0 test also turns away.
FbxProperty FbxObject::GetNextProperty(const FbxProperty &pProperty) const {
  if (pProperty.GetFbxObject() != this) return FbxProperty();
  int Next = pProperty.GetIndex() + 1;
  return Next > 0 && Next < GetPropertyCount() ? FbxProperty(const_cast<FbxObject *>(this), Next) : FbxProperty();
}

namespace {
// Names are compared by length first: most names of a template differ there.
bool SameName(std::string const &A, const char *B, size_t Length, bool CaseSensitive) {
  // Case folding covers ASCII letters only. Exactly Length bytes of B are read, so B need not end
  // there.
  if (A.size() != Length) return false;
  if (CaseSensitive) return std::memcmp(A.data(), B, Length) == 0;
  for (size_t i = 0; i < Length; ++i) {
    char X = A[i], Y = B[i];
    if (X >= 'A' && X <= 'Z') X = (char)(X - 'A' + 'a');
    if (Y >= 'A' && Y <= 'Z') Y = (char)(Y - 'A' + 'a');
    if (X != Y) return false;
  }
  return true;
}

// A copy of a template property keeps its name, so the names are read
// where they are shared.
int FindPropertyIndex(FbxObject const &Object, const char *Name, size_t Length, bool CaseSensitive) {
  // The scan is linear and the first match wins, so a template property is found before an own
  // record of the same name.
  for (int i = 0; i < Object.GetPropertyCount(); ++i)
    if (SameName(Object.GetPropertyData(i)->Name, Name, Length, CaseSensitive)) return i;
  return -1;
}
}  // namespace

// A null name gives an invalid property.
FbxProperty FbxObject::FindProperty(const char *pName, bool pCaseSensitive) const {
  if (!pName) return FbxProperty();
  int Index = FindPropertyIndex(*this, pName, std::strlen(pName), pCaseSensitive);
  return Index < 0 ? FbxProperty() : FbxProperty(const_cast<FbxObject *>(this), Index);
}

// The cached index is checked against the name case-sensitively before use. On a mismatch a full
// search runs, and the hint is stored only if that search finds the name. Every use re-verifies
// the hint, so relaxed loads and stores are enough even when readers race.
FbxProperty FbxObject::FindPropertyHinted(const char *pName, size_t pLength, fbx_property_hint const &pHint) const {
  int Index = pHint.Index.load(std::memory_order_relaxed);
  // The hint only ever holds what a whole search found first.
  bool Known = Index >= 0 && Index < GetPropertyCount() && SameName(GetPropertyData(Index)->Name, pName, pLength, true);
  if (!Known) {
    Index = FindPropertyIndex(*this, pName, pLength, true);
    if (Index >= 0) pHint.Index.store(Index, std::memory_order_relaxed);
  }
  return Index < 0 ? FbxProperty() : FbxProperty(const_cast<FbxObject *>(this), Index);
}

// The search is flat, so a hierarchical name matches only a record stored under that whole name.
FbxProperty FbxObject::FindPropertyHierarchical(const char *pName, bool pCaseSensitive) const {
  return FindProperty(pName, pCaseSensitive);
}

// An existing property of that name is returned unchanged, whatever its type. A new record goes
// after all others, at index GetPropertyCount() - 1.
FbxProperty FbxObject::AddProperty(const char *pName, EFbxType pType, const char *pTypeName) {
  FbxProperty Existing = FindProperty(pName);
  if (Existing.IsValid()) return Existing;
  fbx_property_data Data;
  Data.Name = pName ? pName : "";
  Data.Type = pType;
  Data.TypeName = pTypeName ? pTypeName : "";
  mProperties.push_back(std::move(Data));
  return FbxProperty(this, GetPropertyCount() - 1);
}

// ---- FbxProperty ----
fbx_property_data const *FbxProperty::GetData() const {
  // Validity means the object and index resolve to a record, so an index past the end is invalid.
  return mObject ? mObject->GetPropertyData(mIndex) : nullptr;
}

fbx_property_data *FbxProperty::GetWritableData() const {
  return mObject ? mObject->GetWritablePropertyData(mIndex) : nullptr;
}

bool FbxProperty::IsValid() const { return GetData() != nullptr; }

// Gives the short name after the last '|', so "Compound|Child" gives "Child".
FbxString FbxProperty::GetName() const {
  fbx_property_data const *Data = GetData();
  if (!Data) return FbxString();
  size_t At = Data->Name.rfind('|');
  return At == std::string::npos ? FbxString(Data->Name) : FbxString(Data->Name.substr(At + 1));
}

// Points into the record's stored name rather than a copy. An invalid property gives an empty
// literal.
const char *FbxProperty::GetNameAsCStr() const {
  fbx_property_data const *Data = GetData();
  if (!Data) return "";
  size_t At = Data->Name.rfind('|');
  return Data->Name.c_str() + (At == std::string::npos ? 0 : At + 1);
}

FbxString FbxProperty::GetHierarchicalName() const {
  fbx_property_data const *Data = GetData();
  return Data ? FbxString(Data->Name) : FbxString();
}

// An empty label falls back to the short name only when pReturnNameIfEmpty is set.
FbxString FbxProperty::GetLabel(bool pReturnNameIfEmpty) const {
  fbx_property_data const *Data = GetData();
  if (!Data) return FbxString();
  if (Data->Label.empty() && pReturnNameIfEmpty) return GetName();
  return FbxString(Data->Label);
}

FbxDataType FbxProperty::GetPropertyDataType() const {
  fbx_property_data const *Data = GetData();
  return Data ? FbxDataType(Data->Type, Data->TypeName.c_str()) : FbxDataType();
}

// An invalid property reports every flag as clear.
bool FbxProperty::GetFlag(FbxPropertyFlags::EFlags pFlag) const {
  fbx_property_data const *Data = GetData();
  return Data && (Data->Flags & (torvex_uint32)pFlag) != 0;
}

int FbxProperty::GetEnumCount() const {
  fbx_property_data const *Data = GetData();
  return Data ? (int)Data->EnumValues.size() : 0;
}

const char *FbxProperty::GetEnumValue(int pIndex) const {
  fbx_property_data const *Data = GetData();
  if (!Data || pIndex < 0 || pIndex >= (int)Data->EnumValues.size()) return nullptr;
  return Data->EnumValues[(size_t)pIndex].c_str();
}

int FbxProperty::GetSrcObjectCount() const {
  fbx_property_data const *Data = GetData();
  return Data ? (int)Data->Sources.size() : 0;
}

FbxObject *FbxProperty::GetSrcObject(int pIndex) const {
  fbx_property_data const *Data = GetData();
  if (!Data || pIndex < 0 || pIndex >= (int)Data->Sources.size()) return nullptr;
  return Data->Sources[(size_t)pIndex];
}

// The record is written through GetWritableData, so connecting to a template property first gives
// this object its own copy. A source already connected is refused.
bool FbxProperty::ConnectSrcObject(FbxObject *pObject) {
  fbx_property_data *Data = GetWritableData();
  if (!Data || !pObject) return false;
  if (std::find(Data->Sources.begin(), Data->Sources.end(), pObject) != Data->Sources.end()) return false;
  Data->Sources.push_back(pObject);
  try {
    pObject->AddDstProperty(mObject, mIndex);
  } catch (...) {
    // Memory ran out: a connection is made on both sides or not at all.
    Data->Sources.pop_back();
    throw;
  }
  return true;
}

// Sources are only ever added through GetWritableData, so a record with sources is already a
// private one. Testing for non-empty first avoids copying a shared record just to find nothing to
// remove.
bool FbxProperty::DisconnectSrcObject(FbxObject *pObject) {
  // A record the object shares has no sources: only one it owns is changed.
  fbx_property_data *Data = GetData() && !GetData()->Sources.empty() ? GetWritableData() : nullptr;
  if (!Data || !pObject) return false;
  auto At = std::find(Data->Sources.begin(), Data->Sources.end(), pObject);
  if (At == Data->Sources.end()) return false;
  Data->Sources.erase(At);
  return true;
}

// ---- Typed values ----
namespace {
// Components past NumberCount read as 0, so a record holding one number read as FbxDouble3 gives
// (x, 0, 0).
double RealOf(fbx_property_data const *Data, int Index) {
  if (!Data || Index >= Data->NumberCount) return 0.0;
  return Data->Numbers[Index];
}

// For real-typed records the first real is truncated, NaN gives 0, and magnitudes of at least
// 9.2e18 saturate to the int64 limits. Other types give the stored integer. An empty record gives
// 0.
torvex_int64 IntegerOf(fbx_property_data const *Data) {
  if (!Data || Data->NumberCount == 0) return 0;
  switch (Data->Type) {
    case eFbxFloat: case eFbxDouble: case eFbxDouble2: case eFbxDouble3: case eFbxDouble4: case eFbxDistance: {
      double V = Data->Numbers[0];
      if (!(V == V)) return 0;
      return V >= 9.2e18 ? INT64_MAX : V <= -9.2e18 ? INT64_MIN : (torvex_int64)V;
    }
    default:
      return Data->Integer;
  }
}

// Reads as many doubles as T's mData holds, filling the missing ones with 0.
template <class T>
T Tuple(fbx_property_data const *Data) {
  T Value;
  for (int i = 0; i < (int)(sizeof(Value.mData) / sizeof(double)); ++i) Value.mData[i] = RealOf(Data, i);
  return Value;
}

// Writes every component, sets the count to the tuple size and clears the integer form.
template <class T>
bool SetTuple(fbx_property_data *Data, T const &Value) {
  if (!Data) return false;
  int Count = (int)(sizeof(Value.mData) / sizeof(double));
  for (int i = 0; i < Count; ++i) Data->Numbers[i] = Value.mData[i];
  Data->NumberCount = Count;
  Data->Integer = 0;
  return true;
}

// Only the first component changes. A record that held a longer tuple keeps its other components
// and its count.
bool SetNumber(fbx_property_data *Data, double Real, torvex_int64 Integer) {
  if (!Data) return false;
  Data->Numbers[0] = Real;
  Data->NumberCount = Data->NumberCount > 1 ? Data->NumberCount : 1;
  Data->Integer = Integer;
  return true;
}
}  // namespace

// Real-typed records give their first real cast to the target type. Any other type gives the
// integer form, cast the same way. Set stores the value as both a real and an integer.
#define FBX_NUMERIC_GET(ValueType)                                                   \
  template <>                                                                   \
  ValueType FbxProperty::Get<ValueType>() const {                                         \
    fbx_property_data const *Data = GetData();                                  \
    if (Data && (Data->Type == eFbxFloat || Data->Type == eFbxDouble ||         \
                 Data->Type == eFbxDouble2 || Data->Type == eFbxDouble3 ||      \
                 Data->Type == eFbxDouble4 || Data->Type == eFbxDistance))      \
      return (ValueType)RealOf(Data, 0);                                             \
    return (ValueType)IntegerOf(Data);                                               \
  }                                                                             \
  template <>                                                                   \
  bool FbxProperty::Set<ValueType>(const ValueType &pValue) {                             \
    return SetNumber(GetWritableData(), (double)pValue, (torvex_int64)pValue);          \
  }

// True when either the integer form or the first real is nonzero.
template <>
bool FbxProperty::Get<bool>() const { return IntegerOf(GetData()) != 0 || RealOf(GetData(), 0) != 0.0; }
template <>
bool FbxProperty::Set<bool>(const bool &pValue) { return SetNumber(GetWritableData(), pValue ? 1.0 : 0.0, pValue ? 1 : 0); }
FBX_NUMERIC_GET(FbxChar)
FBX_NUMERIC_GET(FbxUChar)
FBX_NUMERIC_GET(FbxShort)
FBX_NUMERIC_GET(FbxUShort)
FBX_NUMERIC_GET(FbxInt)
FBX_NUMERIC_GET(FbxUInt)
FBX_NUMERIC_GET(FbxLongLong)
FBX_NUMERIC_GET(FbxULongLong)

// Reals read the stored reals, so large integers are not narrowed twice.
template <>
double FbxProperty::Get<double>() const {
  // Time and 64-bit integer types read the integer form, so large values are not rounded through a
  // double. Other types read the first real. An empty record gives 0.
  fbx_property_data const *Data = GetData();
  if (!Data || Data->NumberCount == 0) return 0.0;
  return Data->Type == eFbxTime || Data->Type == eFbxLongLong || Data->Type == eFbxULongLong ? (double)Data->Integer
                                                                                              : Data->Numbers[0];
}
template <>
bool FbxProperty::Set<double>(const double &pValue) {
  // The integer form truncates toward zero; NaN and magnitudes of at least 9.2e18 store an integer
  // of 0 beside the real.
  torvex_int64 Integer = pValue == pValue && std::fabs(pValue) < 9.2e18 ? (torvex_int64)pValue : 0;
  return SetNumber(GetWritableData(), pValue, Integer);
}
template <>
float FbxProperty::Get<float>() const { return (float)Get<double>(); }
template <>
bool FbxProperty::Set<float>(const float &pValue) { return Set<double>((double)pValue); }
template <>
FbxHalfFloat FbxProperty::Get<FbxHalfFloat>() const {
  // The low 16 bits of the integer form are taken as the raw half-float bits.
  FbxHalfFloat Half;
  Half.mBits = (torvex_uint16)IntegerOf(GetData());
  return Half;
}
template <>
FbxDouble2 FbxProperty::Get<FbxDouble2>() const { return Tuple<FbxDouble2>(GetData()); }
template <>
FbxDouble3 FbxProperty::Get<FbxDouble3>() const { return Tuple<FbxDouble3>(GetData()); }
template <>
FbxDouble4 FbxProperty::Get<FbxDouble4>() const { return Tuple<FbxDouble4>(GetData()); }
template <>
bool FbxProperty::Set<FbxDouble2>(const FbxDouble2 &pValue) { return SetTuple(GetWritableData(), pValue); }
template <>
bool FbxProperty::Set<FbxDouble3>(const FbxDouble3 &pValue) { return SetTuple(GetWritableData(), pValue); }
template <>
bool FbxProperty::Set<FbxDouble4>(const FbxDouble4 &pValue) { return SetTuple(GetWritableData(), pValue); }
template <>
FbxString FbxProperty::Get<FbxString>() const {
  fbx_property_data const *Data = GetData();
  return Data ? FbxString(Data->Text) : FbxString();
}
template <>
bool FbxProperty::Set<FbxString>(const FbxString &pValue) {
  fbx_property_data *Data = GetWritableData();
  if (!Data) return false;
  Data->Text = pValue.Std();
  return true;
}
template <>
FbxTime FbxProperty::Get<FbxTime>() const { return FbxTime(IntegerOf(GetData())); }
template <>
bool FbxProperty::Set<FbxTime>(const FbxTime &pValue) {
  // Stores the tick count both as a real and as an integer.
  return SetNumber(GetWritableData(), (double)pValue.Get(), pValue.Get());
}

// ---- IO settings ----
FBX_LAYER_CLASS_IMPLEMENT(FbxIOSettings, FbxObject)

bool FbxIOSettings::GetBoolProp(const char *pName, bool pDefault) const {
  // The list is searched linearly and the first match wins. A null name or a missing entry gives
  // pDefault.
  for (auto const &Entry : mBools)
    if (pName && Entry.first == pName) return Entry.second;
  return pDefault;
}

// Updates an existing entry in place or appends a new one, so each name appears once. A null name
// is ignored.
void FbxIOSettings::SetBoolProp(const char *pName, bool pValue) {
  if (!pName) return;
  for (auto &Entry : mBools)
    if (Entry.first == pName) {
      Entry.second = pValue;
      return;
    }
  mBools.push_back({pName, pValue});
}

// ---- Manager ----
FbxManager *FbxManager::Create() { return new (std::nothrow) FbxManager; }

void FbxManager::Destroy() { delete this; }

// mDestroying makes any ReleaseObject call during teardown return at once. Objects are deleted
// without undoing their connections.
FbxManager::~FbxManager() {
  mDestroying = true;
  // Everything goes at once: no object needs its connections undone.
  for (FbxObject *Object : mObjects) delete Object;
  mObjects.clear();
}

// Reports fixed numbers, whatever file is involved.
void FbxManager::GetFileFormatVersion(int &pMajor, int &pMinor, int &pRevision) {
  pMajor = 7;
  pMinor = 7;
  pRevision = 0;
}

// Loads nothing and reports success for any directory.
bool FbxManager::LoadPluginsDirectory(const char *, const char *) { return true; }

void FbxManager::AddObject(FbxObject *pObject) { mObjects.push_back(pObject); }

// Ignored during manager teardown and for null.
void FbxManager::ReleaseObject(FbxObject *pObject) {
  if (mDestroying || !pObject) return;
  // A scene takes its objects with it.
  if (FbxScene *Scene = FbxCast<FbxScene>(pObject)) {
    std::vector<FbxObject *> Members = Scene->TakeSceneObjects();
    // All members are disconnected before any is deleted, so no member is freed while another
    // still points to it.
    for (FbxObject *Member : Members) Member->DisconnectAll();
    // The members leave the manager's list in one pass (a scene may hold
    // tens of thousands), without allocating.
    std::sort(Members.begin(), Members.end());
    mObjects.erase(std::remove_if(mObjects.begin(), mObjects.end(),
                                  [&](FbxObject *Object) {
                                    return std::binary_search(Members.begin(), Members.end(), Object);
                                  }),
                   mObjects.end());
    for (FbxObject *Member : Members) delete Member;
  } else if (FbxScene *Owner = pObject->GetScene()) {
    Owner->RemoveSceneObject(pObject);
  }
  // The manager stops referring to its IO settings once that object is released.
  if (pObject == mIOSettings) mIOSettings = nullptr;
  pObject->DisconnectAll();
  mObjects.erase(std::remove(mObjects.begin(), mObjects.end(), pObject), mObjects.end());
  delete pObject;
}

// On Windows this gives the running program's folder with its trailing separator. A failed lookup,
// or a path that fills the buffer and may be cut short, gives an empty string. Other platforms
// always get an empty string.
FbxString FbxGetApplicationDirectory() {
#ifdef _WIN32
  char Path[MAX_PATH + 1];
  DWORD Length = GetModuleFileNameA(nullptr, Path, MAX_PATH);
  if (Length == 0 || Length >= MAX_PATH) return FbxString();
  std::string Folder(Path, Length);
  size_t At = Folder.find_last_of("\\/");
  return At == std::string::npos ? FbxString() : FbxString(Folder.substr(0, At + 1));
#else
  return FbxString();
#endif
}
