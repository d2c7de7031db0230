// Reads AnimationCurve elements: keys and their run-length coded attributes.
#include <cstdio>
#include <cstring>

#include "fbx_anim.h"
#include "fbx_scene_internal.h"

namespace {
// Formats the message into a 160-byte buffer, where snprintf cuts off longer text. It then marks
// the status eInvalidFile and returns false, so a caller can end with return Damaged(...).
bool Damaged(FbxStatus &Status, const char *What) {
  char Text[160];
  std::snprintf(Text, sizeof(Text), "Damaged FBX file: animation curve %s.", What);
  Status.SetCode(FbxStatus::eInvalidFile, Text);
  return false;
}

// An Element below zero means the child was absent: the result is eConstant with Count left at -1.
FbxAnimCurve::EExtrapolation ReadExtrapolation(fbx_document const &D, torvex_int32 Element, int &Count) {
  Count = -1;
  if (Element < 0) return FbxAnimCurve::eConstant;
  fbx_value const *Type = GetFbxValue(D, FindFbxChild(D, Element, "Type"), 0);
  torvex_int64 Repetition = GetFbxChildInteger(D, Element, "Repetition", -1);
  // A negative or missing Repetition keeps -1, and larger values are clamped to int range, so
  // 5000000000 becomes 2147483647.
  Count = Repetition < 0 ? -1 : Repetition > 0x7fffffff ? 0x7fffffff : (int)Repetition;
  // Type may be text, whose first character is the code (empty text counts as 'C'), or an integer
  // taken as a character code; any code not listed below gives eConstant.
  char Code = IsFbxText(Type) ? (GetFbxText(D, Type).empty() ? 'C' : GetFbxText(D, Type)[0]) : (char)GetFbxInteger(Type, 'C');
  switch (Code) {
    case 'R': return FbxAnimCurve::eRepetition;
    case 'M': return FbxAnimCurve::eMirrorRepetition;
    case 'K': return FbxAnimCurve::eKeepSlope;
    case 'A': return FbxAnimCurve::eRelativeRepetition;
    default: return FbxAnimCurve::eConstant;
  }
}
}  // namespace

// Reads the keys of a curve whose room is reserved; touches nothing else,
// so it may run beside other reads.
bool ReadKeys(fbx_document const &D, torvex_int32 Element, FbxAnimCurve *Curve, FbxStatus &Status) {
  std::vector<torvex_int64> Times, RefCounts;
  std::vector<torvex_real32> Values;
  std::vector<torvex_uint32> Flags, Data;
  CopyFbxArrayInt64(D, GetFbxChildArray(D, Element, "KeyTime"), Times);
  CopyFbxArrayReal32(D, GetFbxChildArray(D, Element, "KeyValueFloat"), Values);
  CopyFbxArrayInt64(D, GetFbxChildArray(D, Element, "KeyAttrRefCount"), RefCounts);
  CopyFbxArrayBits32(D, GetFbxChildArray(D, Element, "KeyAttrFlags"), Flags);
  // Packed attribute data: floats in binary files; ASCII files of 7.2 and
  // later write the floats' bit patterns as integers.
  fbx_value const *DataValue = GetFbxChildArray(D, Element, "KeyAttrDataFloat");
  // A binary file's float array takes the else branch, where each float's 32 bits are copied
  // unchanged, so both branches leave bit patterns in Data.
  bool Bits = DataValue && (DataValue->Type == FbxArrayInt64 || DataValue->Type == FbxArrayInt32) && !(D.Version < 7200);
  if (Bits) {
    CopyFbxArrayBits32(D, DataValue, Data);
  } else {
    std::vector<torvex_real32> Floats;
    CopyFbxArrayReal32(D, DataValue, Floats);
    Data.resize(Floats.size());
    for (size_t i = 0; i < Floats.size(); ++i) std::memcpy(&Data[i], &Floats[i], 4);
  }
  if (Times.size() != Values.size()) return Damaged(Status, "key times and values differ in count");
  // Attributes are optional as a group: when all three arrays are empty, every key gets linear
  // interpolation below.
  bool HasAttributes = !RefCounts.empty() || !Flags.empty() || !Data.empty();
  if (HasAttributes) {
    // Each attribute has one flags word and four data words, so 3 attributes need 3 flags and 12
    // data entries.
    if (Flags.size() != RefCounts.size() || Data.size() != RefCounts.size() * 4)
      return Damaged(Status, "attribute arrays differ in length");
    torvex_uint64 Sum = 0;
    for (torvex_int64 Count : RefCounts) {
      if (Count < 0 || (torvex_uint64)Count > Times.size()) return Damaged(Status, "attribute use count out of range");
      Sum += (torvex_uint64)Count;
    }
    // Every key must use exactly one attribute: counts {2, 0, 3} over five keys sum to 5 and pass,
    // while {2, 2} would leave a key without one.
    if (Sum != Times.size()) return Damaged(Status, "attribute use counts do not cover the keys");
  }
  size_t Attribute = 0;
  // UsesLeft is how many more keys the current attribute still covers.
  torvex_int64 UsesLeft = HasAttributes && !RefCounts.empty() ? RefCounts[0] : 0;
  for (size_t k = 0; k < Times.size(); ++k) {
    // Equal neighbouring times pass; only a decrease is refused.
    if (k > 0 && Times[k] < Times[k - 1]) return Damaged(Status, "key times go backwards");
    FbxAnimCurveKey Key;
    Key.mTime = FbxTime(Times[k]);
    Key.mValue = Values[k];
    // The while loop skips attributes with zero uses. Because the counts sum to the key count, it
    // always finds an attribute with uses left before RefCounts runs out: with {2, 0, 3}, keys 0
    // and 1 take attribute 0 and keys 2 to 4 take attribute 2.
    if (HasAttributes) {
      while (UsesLeft == 0) UsesLeft = RefCounts[++Attribute];
      --UsesLeft;
      Key.mFlags = Flags[Attribute];
      // The four words are copied bytewise into the four mData entries, so values stored as
      // integer bit patterns arrive unchanged.
      for (int i = 0; i < 4; ++i) std::memcpy(&Key.mData[i], &Data[Attribute * 4 + (size_t)i], 4);
    } else {
      Key.mFlags = FbxAnimCurveDef::eInterpolationLinear;
    }
    Curve->AppendKey(Key);
  }
  return true;
}

bool ReadFbxAnimCurve(fbx_document const &D, torvex_int32 Element, FbxObject *Object, FbxStatus &Status) {
  FbxAnimCurve *Curve = FbxCast<FbxAnimCurve>(Object);
  // Objects that are not animation curves are left alone, and that counts as success.
  if (!Curve) return true;
  Curve->SetDefaultValue((float)GetFbxChildReal(D, Element, "Default", 0.0));
  int PreCount, PostCount;
  FbxAnimCurve::EExtrapolation Pre = ReadExtrapolation(D, FindFbxChild(D, Element, "Pre-Extrapolation"), PreCount);
  FbxAnimCurve::EExtrapolation Post = ReadExtrapolation(D, FindFbxChild(D, Element, "Post-Extrapolation"), PostCount);
  Curve->SetPreExtrapolation(Pre, PreCount);
  Curve->SetPostExtrapolation(Post, PostCount);
  // The keys' room comes from this thread's heap, where the scene's memory
  // is given back and found again.
  fbx_value const *Times = GetFbxChildArray(D, Element, "KeyTime");
  torvex_uint64 Keys = GetFbxArrayCount(Times);
  // Room is reserved now, before the deferred key read, so that ReadKeys finds it ready.
  Curve->ReserveKeys((size_t)GetFbxArrayFirstRoom(Times));
  // The lambda holds D by reference, so the document must outlive the deferred read; Element and
  // Curve are captured by value.
  return ReadFbxLater(D, {[&D, Element, Curve](FbxStatus &KeyStatus) { return ReadKeys(D, Element, Curve, KeyStatus); },
                          Keys * 12},
                      Status);
}
