#ifndef FBX_OBJECT_H
#define FBX_OBJECT_H
// Objects, properties, the manager and the IO settings of our FBX layer.
//
// Every object belongs to one FbxManager, which frees all objects it still
// owns when it is destroyed; objects made inside a scene also belong to the
// scene, which lists them as its source objects in creation (= file) order.
// Objects link to each other through connections, as in the SDK: a source
// (child / provider) is connected to a destination (parent / consumer), and
// an object can also be connected to one property of another object. Source
// lists keep connection order.
//
// The layer allocates with the C++ heap, not the runtime's tracked
// allocator: the scene outlives the converter's allocation checks, and
// objects the converter adds to it (a default material) are freed with the
// manager, after those checks end.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fbx_core.h"
#include "fbx_time.h"

class FbxAnimCurve;
class FbxAnimCurveNode;
class FbxAnimLayer;
class FbxAnimStack;
class FbxManager;
class FbxObject;
class FbxScene;

// Property flags (the SDK's names).
struct FbxPropertyFlags {
  enum EFlags {
    eNone = 0,
    eStatic = 1 << 0,
    eAnimatable = 1 << 1,
    eAnimated = 1 << 2,
    eImported = 1 << 3,
    eUserDefined = 1 << 4,
    eHidden = 1 << 5,
    eNotSavable = 1 << 6
  };
};

// One property of one object, as read from the file (or a class template).
struct fbx_property_data {
  std::string Name;       // full name; compound children are "Parent|Child"
  std::string TypeName;   // as the file wrote it ("Lcl Translation", "KString")
  std::string Label;      // the file's label / sub-type field (may be empty)
  EFbxType Type = eFbxUndefined;
  torvex_uint32 Flags = FbxPropertyFlags::eNone;
  torvex_int32 NumberCount = 0;        // numeric values present (up to 4)
  double Numbers[4] = {0, 0, 0, 0};    // numeric values as reals
  torvex_int64 Integer = 0;            // the first value as an exact integer
  std::string Text;                    // string, date or blob value
  std::vector<std::string> EnumValues; // user enumerations ("A~B~C")
  std::vector<FbxObject *> Sources;    // objects connected to this property, in order
};

// Handle to one property of one object. Handles stay valid while the object
// lives; a default handle is invalid and reads defaults.
class FbxProperty {
 public:
  FbxProperty() = default;
  FbxProperty(FbxObject *pObject, int pIndex) : mObject(pObject), mIndex(pIndex) {}
  bool IsValid() const;
  // The property's own name (the last part of a compound name).
  FbxString GetName() const;
  const char *GetNameAsCStr() const;
  // The full name with "|" between compound levels.
  FbxString GetHierarchicalName() const;
  FbxString GetLabel(bool pReturnNameIfEmpty = false) const;
  FbxDataType GetPropertyDataType() const;
  bool GetFlag(FbxPropertyFlags::EFlags pFlag) const;
  FbxObject *GetFbxObject() const { return mObject; }
  // The value converted to T: numbers between numeric types, FbxDouble2/3/4
  // from the first 2/3/4 values, FbxString from text, FbxTime from ticks.
  // Specialised for the types listed in fbx_object.cpp.
  template <class T>
  T Get() const;
  template <class T>
  bool Set(const T &pValue);
  // Enumeration entries of a user enumeration ("A~B~C" in the file).
  int GetEnumCount() const;
  const char *GetEnumValue(int pIndex) const;
  // Objects connected to this property, in connection order.
  int GetSrcObjectCount() const;
  FbxObject *GetSrcObject(int pIndex = 0) const;
  template <class T>
  int GetSrcObjectCount() const;
  template <class T>
  T *GetSrcObject(int pIndex = 0) const;
  bool ConnectSrcObject(FbxObject *pObject);
  bool DisconnectSrcObject(FbxObject *pObject);
  // The curve node animating this property on the layer (or the stack's
  // first layer); null when there is none. Creating is not supported:
  // pCreate is ignored.
  FbxAnimCurveNode *GetCurveNode(FbxAnimLayer *pLayer, bool pCreate = false) const;
  FbxAnimCurveNode *GetCurveNode(FbxAnimStack *pStack, bool pCreate = false) const;
  FbxAnimCurveNode *GetCurveNode(bool pCreate = false) const;
  // The first curve of the curve node's channel (the first channel when
  // pChannel is null) on the layer; null when there is none.
  FbxAnimCurve *GetCurve(FbxAnimLayer *pLayer, bool pCreate = false) const;
  FbxAnimCurve *GetCurve(FbxAnimLayer *pLayer, const char *pChannel, bool pCreate = false) const;
  bool operator==(const FbxProperty &pOther) const { return mObject == pOther.mObject && mIndex == pOther.mIndex; }
  bool operator!=(const FbxProperty &pOther) const { return !(*this == pOther); }
  // The stored record (null for an invalid handle), to read: a property the
  // object shares with its class template is the template's record.
  fbx_property_data const *GetData() const;
  // The record to change: the object's own, made now from the template's
  // when the object shared it (null for an invalid handle).
  fbx_property_data *GetWritableData() const;
  int GetIndex() const { return mIndex; }

 private:
  FbxObject *mObject = nullptr;
  int mIndex = -1;
};

// Declares the class id, Create and the type test of a layer class.
#define FBX_LAYER_CLASS(Class)                                             \
 public:                                                                   \
  static const FbxClassId ClassId;                                         \
  const FbxClassId &GetClassId() const override { return ClassId; }        \
  static Class *Create(FbxManager *pManager, const char *pName);           \
  static Class *Create(FbxObject *pContainer, const char *pName);

// Defines what FBX_LAYER_CLASS declares (in the class's source file).
#define FBX_LAYER_CLASS_IMPLEMENT(Class, Parent)                                       \
  const FbxClassId Class::ClassId = {#Class, &Parent::ClassId};                        \
  Class *Class::Create(FbxManager *pManager, const char *pName) {                      \
    return RegisterFbxObject(new Class, pManager, nullptr, pName);                     \
  }                                                                                    \
  Class *Class::Create(FbxObject *pContainer, const char *pName) {                     \
    return RegisterFbxObject(new Class, nullptr, pContainer, pName);                   \
  }

// Where a name looked up again and again was found last: an index into the
// object's properties, checked against the name before it is trusted, or -1.
// Shared by threads that read the scene, so it is a relaxed atomic; copying
// a hint copies what it knows.
struct fbx_property_hint {
  mutable std::atomic<int> Index{-1};
  fbx_property_hint() = default;
  fbx_property_hint(fbx_property_hint const &pOther) : Index(pOther.Index.load(std::memory_order_relaxed)) {}
  fbx_property_hint &operator=(fbx_property_hint const &pOther) {
    Index.store(pOther.Index.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
};

class FbxObject {
 public:
  static const FbxClassId ClassId;
  virtual const FbxClassId &GetClassId() const { return ClassId; }
  static FbxObject *Create(FbxManager *pManager, const char *pName);
  static FbxObject *Create(FbxObject *pContainer, const char *pName);
  template <class T>
  bool Is() const { return GetClassId().Is(T::ClassId); }
  virtual ~FbxObject();

  // Disconnects the object from everything and frees it (a scene also frees
  // the objects it holds). pRecursive is accepted for the SDK's shape.
  virtual void Destroy(bool pRecursive = false);
  FbxManager *GetFbxManager() const { return mManager; }
  // The scene the object belongs to (the scene itself for a scene).
  FbxScene *GetScene() const { return mScene; }

  // Names. Names as read have no class prefix; "ns:Bone" carries the name
  // space "ns".
  const char *GetName() const { return mName.c_str(); }
  void SetName(const char *pName) { mName = pName ? pName : ""; }
  FbxString GetNameWithNameSpacePrefix() const { return FbxString(mName); }
  // The name after the last ':' of a name-space prefix.
  FbxString GetNameWithoutNameSpacePrefix() const;
  FbxString GetNameOnly() const { return GetNameWithoutNameSpacePrefix(); }
  FbxString GetNameSpacePrefix() const;
  // Removes a class prefix ("Model::Cube" -> "Cube"): the text after the first "::".
  static FbxString StripPrefix(const char *pName);
  static FbxString StripPrefix(const FbxString &pName) { return StripPrefix(pName.Buffer()); }
  // The object's id in the file (0 for objects made by the program).
  FbxUInt64 GetUniqueID() const { return mUniqueId; }

  // Properties: the walk visits them in order (template properties first,
  // then the object's own additions), compound children after their parent.
  FbxProperty GetFirstProperty() const;
  FbxProperty GetNextProperty(const FbxProperty &pProperty) const;
  FbxProperty FindProperty(const char *pName, bool pCaseSensitive = true) const;
  // FindProperty (case-sensitive) of a name of pLength bytes, trying the
  // hint's index first and remembering where the name was found.
  FbxProperty FindPropertyHinted(const char *pName, size_t pLength, fbx_property_hint const &pHint) const;
  template <size_t N>
  FbxProperty FindPropertyHinted(const char (&pName)[N], fbx_property_hint const &pHint) const {
    return FindPropertyHinted(pName, N - 1, pHint);
  }
  // Looks up "Parent|Child" names (the same as FindProperty with the full name).
  FbxProperty FindPropertyHierarchical(const char *pName, bool pCaseSensitive = true) const;

  // Connections between objects.
  int GetSrcObjectCount() const { return (int)mSrcObjects.size(); }
  FbxObject *GetSrcObject(int pIndex = 0) const;
  int GetDstObjectCount() const { return (int)mDstObjects.size(); }
  FbxObject *GetDstObject(int pIndex = 0) const;
  template <class T>
  int GetSrcObjectCount() const;
  template <class T>
  T *GetSrcObject(int pIndex = 0) const;
  template <class T>
  int GetDstObjectCount() const;
  template <class T>
  T *GetDstObject(int pIndex = 0) const;
  // Connects pObject as a source of this object (appended); false when null
  // or already connected.
  bool ConnectSrcObject(FbxObject *pObject);
  bool DisconnectSrcObject(FbxObject *pObject);
  // Properties of other objects this object is connected to.
  int GetDstPropertyCount() const { return (int)mDstProperties.size(); }
  FbxProperty GetDstProperty(int pIndex = 0) const;

  // ---- Layer internals (not SDK calls) ----
  // Every property in walk order as the object's own list: the properties
  // it shares with its class template are copied into it first.
  std::vector<fbx_property_data> &PropertyData();
  // Gives the object the properties of its class template in place of
  // those it has, shared with every object of the class rather than
  // copied, followed by its own (Own, its Properties70): an own property of
  // a template property's name takes that property's place, the others
  // come after the template's.
  // A property the object changes or connects gets its own copy then.
  void SetTemplatedProperties(std::shared_ptr<std::vector<fbx_property_data> const> Template,
                              std::vector<fbx_property_data> Own);
  // The number of properties, and one to read or to change by its walk index
  // (null outside 0 .. count - 1).
  int GetPropertyCount() const { return (int)(TemplateSize() + mProperties.size()); }
  fbx_property_data const *GetPropertyData(int pIndex) const;
  fbx_property_data *GetWritablePropertyData(int pIndex);
  // Adds a property (or returns the existing one of that name).
  FbxProperty AddProperty(const char *pName, EFbxType pType, const char *pTypeName);
  void SetUniqueId(FbxUInt64 pId) { mUniqueId = pId; }
  // Membership, set by RegisterFbxObject.
  void AttachTo(FbxManager *pManager, FbxScene *pScene) { mManager = pManager; mScene = pScene; }
  // The document element the object was read from (-1 when made by the program).
  torvex_int32 GetDocumentElement() const { return mDocumentElement; }
  void SetDocumentElement(torvex_int32 pElement) { mDocumentElement = pElement; }
  // The file's type and sub-class ("Model", "Mesh").
  const std::string &GetFbxType() const { return mFbxType; }
  const std::string &GetFbxSubClass() const { return mFbxSubClass; }
  void SetFbxType(std::string pType, std::string pSubClass) { mFbxType = std::move(pType); mFbxSubClass = std::move(pSubClass); }
  // Removes every connection to and from this object (before freeing it).
  void DisconnectAll();
  void AddDstProperty(FbxObject *pObject, int pIndex) { mDstProperties.push_back(FbxProperty(pObject, pIndex)); }

 protected:
  FbxObject() = default;
  // Appended without the duplicate search (scenes are large). Both lists
  // or neither: when memory runs out on the way (std::bad_alloc) the
  // connection is not made, so no object is left naming one freed later.
  void AppendSrcObjectUnchecked(FbxObject *pObject) {
    mSrcObjects.push_back(pObject);
    try {
      pObject->mDstObjects.push_back(this);
    } catch (...) {
      mSrcObjects.pop_back();
      throw;
    }
  }
  // Forgets every source without touching the sources (they are going away too).
  std::vector<FbxObject *> ReleaseSrcObjects() {
    std::vector<FbxObject *> Sources;
    Sources.swap(mSrcObjects);
    return Sources;
  }

 private:
  friend class FbxManager;
  FbxManager *mManager = nullptr;
  FbxScene *mScene = nullptr;
  std::string mName;
  std::string mFbxType, mFbxSubClass;
  FbxUInt64 mUniqueId = 0;
  torvex_int32 mDocumentElement = -1;
  size_t TemplateSize() const { return mTemplate ? mTemplate->size() : 0; }
  // Walk indices 0 .. TemplateSize() - 1 are the template's properties: the
  // template's record, or the object's copy mCopies[mCopyOf[i]] when
  // mCopyOf[i] >= 0 (mCopyOf is empty until the first copy). The
  // properties after them are mProperties, which without a template are
  // all of them.
  std::shared_ptr<std::vector<fbx_property_data> const> mTemplate;
  std::vector<torvex_int32> mCopyOf;
  std::vector<fbx_property_data> mCopies;
  std::vector<fbx_property_data> mProperties;
  std::vector<FbxObject *> mSrcObjects;
  std::vector<FbxObject *> mDstObjects;
  std::vector<FbxProperty> mDstProperties;
};

// pObject when it is of class T (or a subclass), else null.
template <class T>
T *FbxCast(FbxObject *pObject) {
  return pObject && pObject->GetClassId().Is(T::ClassId) ? static_cast<T *>(pObject) : nullptr;
}
template <class T>
const T *FbxCast(const FbxObject *pObject) {
  return pObject && pObject->GetClassId().Is(T::ClassId) ? static_cast<const T *>(pObject) : nullptr;
}

// Registers a new object with its manager (or the container's manager and
// scene) and names it; returns it. Used by every Create.
template <class T>
T *RegisterFbxObject(T *pObject, FbxManager *pManager, FbxObject *pContainer, const char *pName);
void RegisterFbxObjectBase(FbxObject *pObject, FbxManager *pManager, FbxObject *pContainer, const char *pName);
template <class T>
T *RegisterFbxObject(T *pObject, FbxManager *pManager, FbxObject *pContainer, const char *pName) {
  RegisterFbxObjectBase(pObject, pManager, pContainer, pName);
  return pObject;
}

template <class T>
int FbxObject::GetSrcObjectCount() const {
  int Count = 0;
  for (FbxObject *Object : mSrcObjects) Count += Object->GetClassId().Is(T::ClassId);
  return Count;
}
template <class T>
T *FbxObject::GetSrcObject(int pIndex) const {
  for (FbxObject *Object : mSrcObjects)
    if (Object->GetClassId().Is(T::ClassId) && pIndex-- == 0) return static_cast<T *>(Object);
  return nullptr;
}
template <class T>
int FbxObject::GetDstObjectCount() const {
  int Count = 0;
  for (FbxObject *Object : mDstObjects) Count += Object->GetClassId().Is(T::ClassId);
  return Count;
}
template <class T>
T *FbxObject::GetDstObject(int pIndex) const {
  for (FbxObject *Object : mDstObjects)
    if (Object->GetClassId().Is(T::ClassId) && pIndex-- == 0) return static_cast<T *>(Object);
  return nullptr;
}
template <class T>
int FbxProperty::GetSrcObjectCount() const {
  fbx_property_data const *Data = GetData();
  int Count = 0;
  if (Data)
    for (FbxObject *Object : Data->Sources) Count += Object->GetClassId().Is(T::ClassId);
  return Count;
}
template <class T>
T *FbxProperty::GetSrcObject(int pIndex) const {
  fbx_property_data const *Data = GetData();
  if (Data)
    for (FbxObject *Object : Data->Sources)
      if (Object->GetClassId().Is(T::ClassId) && pIndex-- == 0) return static_cast<T *>(Object);
  return nullptr;
}

// Settings handed to the importer. The layer reads none of them; they are
// kept so that the converter's calls have their SDK shape.
#define IOSROOT "IOSRoot"
class FbxIOSettings : public FbxObject {
  FBX_LAYER_CLASS(FbxIOSettings)
 public:
  bool GetBoolProp(const char *pName, bool pDefault) const;
  void SetBoolProp(const char *pName, bool pValue);

 private:
  std::vector<std::pair<std::string, bool>> mBools;
};

// Owns every object. Create returns null only when the heap fails.
class FbxManager {
 public:
  static FbxManager *Create();
  // Frees the manager and every object it still owns.
  void Destroy();
  // The FBX file format version this layer reads and reports: 7.7.0.
  static void GetFileFormatVersion(int &pMajor, int &pMinor, int &pRevision);
  void SetIOSettings(FbxIOSettings *pSettings) { mIOSettings = pSettings; }
  FbxIOSettings *GetIOSettings() const { return mIOSettings; }
  // Plug-ins do not exist in this layer; always true.
  bool LoadPluginsDirectory(const char *pPath, const char *pExtensions = nullptr);
  // Layer internals: object ownership.
  void AddObject(FbxObject *pObject);
  void ReleaseObject(FbxObject *pObject);

 private:
  FbxManager() = default;
  ~FbxManager();
  std::vector<FbxObject *> mObjects;
  FbxIOSettings *mIOSettings = nullptr;
  bool mDestroying = false;
};

// The folder of the running program (with a trailing separator), or "" when
// it cannot be found.
FbxString FbxGetApplicationDirectory();

#endif
