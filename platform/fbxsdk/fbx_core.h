#ifndef FBX_CORE_H
#define FBX_CORE_H
// Basic value types of our FBX layer, shaped like the FBX SDK's so converter
// code reads as it would against the SDK: strings, growable arrays, the
// double tuples properties hold, data types, class ids and the status record.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "torvex_types.h"

class FbxManager;
class FbxObject;

typedef bool FbxBool;
typedef signed char FbxChar;
typedef unsigned char FbxUChar;
typedef short FbxShort;
typedef unsigned short FbxUShort;
typedef unsigned int FbxUInt;
typedef int FbxInt;
typedef float FbxFloat;
typedef double FbxDouble;
typedef torvex_int64 FbxLongLong;
typedef torvex_uint64 FbxULongLong;
typedef torvex_int64 FbxInt64;
typedef torvex_uint64 FbxUInt64;

// Layer internal: the bytes of a file read whole. Growing it leaves the new
// bytes uninitialised, since the file's bytes are read over them at once.
template <class T>
struct fbx_uninitialised_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    typedef fbx_uninitialised_allocator<U> other;
  };
  fbx_uninitialised_allocator() = default;
  template <class U>
  fbx_uninitialised_allocator(fbx_uninitialised_allocator<U> const &) {}
  template <class U>
  void construct(U *At) {
    ::new ((void *)At) U;
  }
  template <class U, class... A>
  void construct(U *At, A &&...Arguments) {
    ::new ((void *)At) U(std::forward<A>(Arguments)...);
  }
};
typedef std::vector<torvex_uint8, fbx_uninitialised_allocator<torvex_uint8>> fbx_byte_buffer;

// A half-precision float as properties of that type hand it out.
struct FbxHalfFloat {
  torvex_uint16 mBits = 0;
  // The value as a float (denormals, infinities and NaN included).
  float value() const;
};

// A text owned by its holder. Converts to const char* like the SDK's.
class FbxString {
 public:
  FbxString() = default;
  FbxString(const char *pText) : mText(pText ? pText : "") {}
  FbxString(const char *pText, size_t pLength) : mText(pText ? pText : "", pText ? pLength : 0) {}
  FbxString(std::string pText) : mText(std::move(pText)) {}
  const char *Buffer() const { return mText.c_str(); }
  operator const char *() const { return mText.c_str(); }
  size_t Size() const { return mText.size(); }
  size_t GetLen() const { return mText.size(); }
  bool IsEmpty() const { return mText.empty(); }
  bool operator==(const FbxString &pOther) const { return mText == pOther.mText; }
  bool operator!=(const FbxString &pOther) const { return mText != pOther.mText; }
  bool operator==(const char *pOther) const { return mText == (pOther ? pOther : ""); }
  bool operator!=(const char *pOther) const { return !(*this == pOther); }
  FbxString operator+(const FbxString &pOther) const { return FbxString(mText + pOther.mText); }
  FbxString &operator+=(const FbxString &pOther) { mText += pOther.mText; return *this; }
  // Index of the first occurrence of pText at or after pStart, or -1.
  int Find(const char *pText, size_t pStart = 0) const;
  // pCount characters from pStart (clipped to the text).
  FbxString Mid(size_t pStart, size_t pCount) const;
  FbxString Left(size_t pCount) const { return Mid(0, pCount); }
  FbxString Right(size_t pCount) const;
  std::string const &Std() const { return mText; }

 private:
  std::string mText;
};

// A growable array with the SDK's call names. Indices outside the array
// read a value-initialised element and write nothing.
template <class T>
class FbxArray {
 public:
  int GetCount() const { return (int)mItems.size(); }
  int Size() const { return GetCount(); }
  T &operator[](int pIndex) { return mItems[(size_t)pIndex]; }
  T const &operator[](int pIndex) const { return mItems[(size_t)pIndex]; }
  T GetAt(int pIndex) const { return pIndex >= 0 && pIndex < GetCount() ? mItems[(size_t)pIndex] : T(); }
  void SetAt(int pIndex, T const &pValue) {
    if (pIndex >= 0 && pIndex < GetCount()) mItems[(size_t)pIndex] = pValue;
  }
  int Add(T const &pValue) { mItems.push_back(pValue); return GetCount() - 1; }
  void Clear() { mItems.clear(); }
  void Resize(int pCount) { mItems.resize(pCount > 0 ? (size_t)pCount : 0); }
  T *GetArray() { return mItems.data(); }
  T const *GetArray() const { return mItems.data(); }

 private:
  std::vector<T> mItems;
};

// Deletes every pointer of an array of owned pointers and empties it.
template <class T>
void FbxArrayDelete(FbxArray<T> &pArray) {
  for (int i = 0; i < pArray.GetCount(); ++i) delete pArray[i];
  pArray.Clear();
}

// Fixed tuples of doubles (property values).
template <int N>
struct FbxDoubleN {
  double mData[N] = {};
  double &operator[](int pIndex) { return mData[pIndex]; }
  double const &operator[](int pIndex) const { return mData[pIndex]; }
  double *Buffer() { return mData; }
  double const *Buffer() const { return mData; }
};
struct FbxDouble2 : FbxDoubleN<2> {
  FbxDouble2() = default;
  FbxDouble2(double pX, double pY) { mData[0] = pX; mData[1] = pY; }
};
struct FbxDouble3 : FbxDoubleN<3> {
  FbxDouble3() = default;
  FbxDouble3(double pX, double pY, double pZ) { mData[0] = pX; mData[1] = pY; mData[2] = pZ; }
};
struct FbxDouble4 : FbxDoubleN<4> {
  FbxDouble4() = default;
  FbxDouble4(double pX, double pY, double pZ, double pW) {
    mData[0] = pX; mData[1] = pY; mData[2] = pZ; mData[3] = pW;
  }
};

// The SDK's numbering of property data types.
enum EFbxType {
  eFbxUndefined = 0, eFbxChar = 1, eFbxUChar = 2, eFbxShort = 3, eFbxUShort = 4, eFbxUInt = 5,
  eFbxLongLong = 6, eFbxULongLong = 7, eFbxHalfFloat = 8, eFbxBool = 9, eFbxInt = 10,
  eFbxFloat = 11, eFbxDouble = 12, eFbxDouble2 = 13, eFbxDouble3 = 14, eFbxDouble4 = 15,
  eFbxDouble4x4 = 16, eFbxEnum = 17, eFbxString = 18, eFbxTime = 19, eFbxReference = 20,
  eFbxBlob = 21, eFbxDistance = 22, eFbxDateTime = 23, eFbxTypeCount = 24
};

// A property's data type: its EFbxType and the type name the file gave.
class FbxDataType {
 public:
  FbxDataType() = default;
  FbxDataType(EFbxType pType, const char *pName) : mType(pType), mName(pName) {}
  EFbxType GetType() const { return mType; }
  const char *GetName() const { return mName.Buffer(); }
  bool Valid() const { return mType != eFbxUndefined || !mName.IsEmpty(); }
  bool operator==(const FbxDataType &pOther) const { return mType == pOther.mType; }
  bool operator!=(const FbxDataType &pOther) const { return mType != pOther.mType; }

 private:
  EFbxType mType = eFbxUndefined;
  FbxString mName;
};

// Class identity of the layer's objects. Each class has one constant record
// that names its parent class; Is walks up the chain.
struct FbxClassId {
  const char *mName;
  const FbxClassId *mParent;
  const char *GetName() const { return mName; }
  const FbxClassId *GetParent() const { return mParent; }
  bool Is(const FbxClassId &pOther) const {
    for (const FbxClassId *Id = this; Id; Id = Id->mParent)
      if (Id == &pOther) return true;
    return false;
  }
  bool operator==(const FbxClassId &pOther) const { return this == &pOther; }
};

// Outcome of a layer operation: the SDK's codes and an error text.
class FbxStatus {
 public:
  enum EStatusCode {
    eSuccess = 0, eFailure = 1, eInsufficientMemory = 2, eInvalidParameter = 3,
    eIndexOutOfRange = 4, ePasswordError = 5, eInvalidFileVersion = 6, eInvalidFile = 7,
    eSceneCheckFail = 8
  };
  EStatusCode GetCode() const { return mCode; }
  const char *GetErrorString() const { return mCode == eSuccess ? "Success" : mText.Buffer(); }
  bool Error() const { return mCode != eSuccess; }
  void Clear() { mCode = eSuccess; mText = FbxString(); }
  void SetCode(EStatusCode pCode, const char *pText = nullptr) {
    mCode = pCode;
    mText = pText ? pText : "";
  }
  operator bool() const { return mCode == eSuccess; }

 private:
  EStatusCode mCode = eSuccess;
  FbxString mText;
};

#endif
