// The scene, its global settings and axis system.
#include <algorithm>
#include <memory>

#include "fbx_document_internal.h"
#include "fbx_scene.h"

FBX_LAYER_CLASS_IMPLEMENT(FbxGlobalSettings, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxDocumentInfo, FbxObject)

const FbxClassId FbxScene::ClassId = {"FbxScene", &FbxObject::ClassId};

// The scene is registered with the manager and no container before MakeStandardObjects runs, since
// the root, settings and document info are created inside this scene.
FbxScene *FbxScene::Create(FbxManager *pManager, const char *pName) {
  FbxScene *Scene = RegisterFbxObject(new FbxScene, pManager, nullptr, pName);
  Scene->MakeStandardObjects();
  return Scene;
}

// The container only supplies the manager: a null container gives a null manager, and the scene is
// not placed in the container.
FbxScene *FbxScene::Create(FbxObject *pContainer, const char *pName) {
  return Create(pContainer ? pContainer->GetFbxManager() : nullptr, pName);
}

FbxScene::~FbxScene() = default;

void FbxScene::MakeStandardObjects() {
  // The root is created first, so it comes before every other node in the scene's node list.
  mRoot = FbxNode::Create(this, "RootNode");
  mSettings = FbxGlobalSettings::Create(this, "GlobalSettings");
  mInfo = FbxDocumentInfo::Create(this, "SceneInfo");
}

FbxNode *FbxScene::GetRootNode() const { return mRoot; }
FbxGlobalSettings &FbxScene::GetGlobalSettings() const { return *mSettings; }
FbxDocumentInfo *FbxScene::GetDocumentInfo() const { return mInfo; }

void FbxScene::AddSceneObject(FbxObject *pObject) {
  // Null and the scene itself are ignored, so the scene never lists itself as a member.
  if (pObject && pObject != this) AppendSrcObjectUnchecked(pObject);
}

void FbxScene::RemoveSceneObject(FbxObject *pObject) {
  // Each cached pointer that names the removed object is cleared, so none keeps an object the
  // scene no longer holds.
  DisconnectSrcObject(pObject);
  if (pObject == mCurrentStack) mCurrentStack = nullptr;
  if (pObject == mRoot) mRoot = nullptr;
  if (pObject == mSettings) mSettings = nullptr;
  if (pObject == mInfo) mInfo = nullptr;
}

std::vector<FbxObject *> FbxScene::TakeSceneObjects() {
  std::vector<FbxObject *> Members = ReleaseSrcObjects();
  // Each member keeps its manager but loses the scene as container. The cached pointers are
  // cleared below because those objects are handed to the caller.
  for (FbxObject *Member : Members) Member->AttachTo(Member->GetFbxManager(), nullptr);
  mRoot = nullptr;
  mSettings = nullptr;
  mInfo = nullptr;
  mCurrentStack = nullptr;
  return Members;
}

void FbxScene::FillAnimStackNameArray(FbxArray<FbxString *> &pNames) {
  for (int i = 0; i < GetSrcObjectCount<FbxAnimStack>(); ++i) {
    // A string the array could not take (its growth threw) is freed here:
    // the caller frees only what the array holds.
    std::unique_ptr<FbxString> Name(new FbxString(GetSrcObject<FbxAnimStack>(i)->GetName()));
    pNames.Add(Name.get());
    Name.release();
  }
}

FbxTakeInfo *FbxScene::GetTakeInfo(const FbxString &pTakeName) const {
  // Takes read from the file win over a stack of the same name.
  for (FbxTakeInfo const &Take : mTakes)
    if (Take.mName == pTakeName) return const_cast<FbxTakeInfo *>(&Take);
  // A take made earlier from a stack is reused, and its spans are copied again from the first
  // stack of that name. If no stack has the name any more, the old spans stay.
  for (FbxTakeInfo &Take : mStackTakes)
    if (Take.mName == pTakeName) {
      // Refresh: the stack's spans may have changed since.
      for (int i = 0; i < GetSrcObjectCount<FbxAnimStack>(); ++i) {
        FbxAnimStack *Stack = GetSrcObject<FbxAnimStack>(i);
        if (pTakeName == Stack->GetName()) {
          Take.mLocalTimeSpan = Stack->GetLocalTimeSpan();
          Take.mReferenceTimeSpan = Stack->GetReferenceTimeSpan();
          break;
        }
      }
      return &Take;
    }
  // Otherwise a new take is made from the first stack of that name and kept in mStackTakes. Being
  // a deque, it keeps pointers returned earlier valid when later takes are pushed.
  for (int i = 0; i < GetSrcObjectCount<FbxAnimStack>(); ++i) {
    FbxAnimStack *Stack = GetSrcObject<FbxAnimStack>(i);
    if (pTakeName == Stack->GetName()) {
      FbxTakeInfo Take;
      Take.mName = Stack->GetName();
      Take.mImportName = Take.mName;
      Take.mLocalTimeSpan = Stack->GetLocalTimeSpan();
      Take.mReferenceTimeSpan = Stack->GetReferenceTimeSpan();
      mStackTakes.push_back(Take);
      return &mStackTakes.back();
    }
  }
  return nullptr;
}

bool FbxScene::SetCurrentAnimationStack(FbxAnimStack *pStack) {
  // A stack of another scene is refused and the current stack is kept; null is accepted and clears
  // it.
  if (pStack && pStack->GetScene() != this) return false;
  mCurrentStack = pStack;
  return true;
}

// ---- Global settings ----
int FbxGlobalSettings::Integer(const char *pName, int pDefault) const {
  FbxProperty P = FindProperty(pName);
  // The default is used when the property is missing or holds no number, for example a property
  // read with only text.
  return P.IsValid() && P.GetData()->NumberCount ? P.Get<int>() : pDefault;
}

double FbxGlobalSettings::Real(const char *pName, double pDefault) const {
  FbxProperty P = FindProperty(pName);
  return P.IsValid() && P.GetData()->NumberCount ? P.Get<double>() : pDefault;
}

FbxAxisSystem FbxGlobalSettings::GetAxisSystem() const {
  // Missing settings give Y up, Z front and X coord, all positive. Axes that are out of range or
  // repeat make FromFileAxes return that same default system.
  return FbxAxisSystem::FromFileAxes(Integer("UpAxis", 1), Integer("UpAxisSign", 1), Integer("FrontAxis", 2),
                                     Integer("FrontAxisSign", 1), Integer("CoordAxis", 0), Integer("CoordAxisSign", 1));
}

FbxAxisSystem FbxGlobalSettings::GetOriginalAxisSystem() const {
  int Up = Integer("OriginalUpAxis", -1);
  // Without OriginalUpAxis the current system is the original. Otherwise only up and its sign come
  // from the Original settings, so OriginalUpAxis 2 with FrontAxis 2 names one axis twice and
  // yields the default Y-up system.
  if (Up < 0) return GetAxisSystem();
  return FbxAxisSystem::FromFileAxes(Up, Integer("OriginalUpAxisSign", 1), Integer("FrontAxis", 2),
                                     Integer("FrontAxisSign", 1), Integer("CoordAxis", 0), Integer("CoordAxisSign", 1));
}

FbxSystemUnit FbxGlobalSettings::GetSystemUnit() const {
  double Scale = Real("UnitScaleFactor", 1.0);
  // A missing, zero, negative or NaN scale falls back to 1.0, one centimetre per unit, since NaN
  // also fails the > test.
  return FbxSystemUnit(Scale > 0.0 ? Scale : 1.0);
}

FbxSystemUnit FbxGlobalSettings::GetOriginalSystemUnit() const {
  double Scale = Real("OriginalUnitScaleFactor", 1.0);
  return FbxSystemUnit(Scale > 0.0 ? Scale : 1.0);
}

FbxTime::EMode FbxGlobalSettings::GetTimeMode() const {
  int Mode = Integer("TimeMode", 0);
  // Values outside the enum fall back to eDefaultMode; a missing TimeMode reads as 0, which is
  // kept as mode 0.
  return Mode >= 0 && Mode < FbxTime::eModesCount ? (FbxTime::EMode)Mode : FbxTime::eDefaultMode;
}

double FbxGlobalSettings::GetCustomFrameRate() const { return Real("CustomFrameRate", -1.0); }

void FbxGlobalSettings::GetTimelineDefaultTimeSpan(FbxTimeSpan &pSpan) const {
  pSpan.Set(FindProperty("TimeSpanStart").Get<FbxTime>(), FindProperty("TimeSpanStop").Get<FbxTime>());
}

void FbxGlobalSettings::SetTimelineDefaultTimeSpan(const FbxTimeSpan &pSpan) {
  AddProperty("TimeSpanStart", eFbxTime, "KTime").Set<FbxTime>(pSpan.GetStart());
  AddProperty("TimeSpanStop", eFbxTime, "KTime").Set<FbxTime>(pSpan.GetStop());
}

void FbxGlobalSettings::SetTimeMode(FbxTime::EMode pMode) { AddProperty("TimeMode", eFbxEnum, "enum").Set<int>(pMode); }
void FbxGlobalSettings::SetCustomFrameRate(double pRate) {
  AddProperty("CustomFrameRate", eFbxDouble, "double").Set<double>(pRate);
}
FbxString FbxGlobalSettings::GetDefaultCamera() const { return FindProperty("DefaultCamera").Get<FbxString>(); }

// ---- Axis systems ----
namespace {
// Any index outside 0..2 becomes -1 so that FromFileAxes rejects it; SignOf counts zero as
// positive.
int ClampAxis(int Axis) { return Axis < 0 || Axis > 2 ? -1 : Axis; }
int SignOf(int Sign) { return Sign < 0 ? -1 : 1; }
}  // namespace

FbxAxisSystem::FbxAxisSystem(EUpVector pUp, EFrontVector pFront, ECoordSystem pCoord) {
  int Up = (int)pUp, Front = (int)pFront;
  // Enum values 1..3 become axis indices 0..2, and a negative value gives a negative sign. An
  // index outside 0..2 falls back to Y.
  mUpSign = Up < 0 ? -1 : 1;
  mUp = (Up < 0 ? -Up : Up) - 1;
  mUp = mUp < 0 || mUp > 2 ? 1 : mUp;
  mFrontSign = Front < 0 ? -1 : 1;
  Front = Front < 0 ? -Front : Front;
  // First and Second are the two axes other than up, in increasing order. With Y up they are X and
  // Z, so eParityEven picks X and any other front value picks Z.
  int First = mUp == 0 ? 1 : 0, Second = mUp == 2 ? 1 : 2;
  mFront = Front == 1 ? First : Second;
  // Coord is the one axis left, since the three indices sum to 3.
  mCoord = 3 - mUp - mFront;
  // Right-handed when coord x up = front (signed axes).
  int Parity = ((mCoord + 1) % 3 == mUp) ? 1 : -1;  // sign of e_coord x e_up along e_front
  // With Y up, Z front and X coord the parity is 1. A right-handed system with positive up and
  // front therefore gets coord sign +1 and a left-handed one -1, matching OpenGL and DirectX
  // below.
  mCoordSign = Parity * mUpSign * mFrontSign * (pCoord == eRightHanded ? 1 : -1);
}

FbxAxisSystem FbxAxisSystem::FromFileAxes(int pUp, int pUpSign, int pFront, int pFrontSign, int pCoord, int pCoordSign) {
  FbxAxisSystem System;
  pUp = ClampAxis(pUp);
  pFront = ClampAxis(pFront);
  pCoord = ClampAxis(pCoord);
  // An out-of-range or repeated axis returns the default-constructed system whole rather than a
  // partly set one.
  if (pUp < 0 || pFront < 0 || pCoord < 0 || pUp == pFront || pUp == pCoord || pFront == pCoord) return System;
  System.mUp = pUp, System.mUpSign = SignOf(pUpSign);
  System.mFront = pFront, System.mFrontSign = SignOf(pFrontSign);
  System.mCoord = pCoord, System.mCoordSign = SignOf(pCoordSign);
  return System;
}

FbxAxisSystem::EUpVector FbxAxisSystem::GetUpVector(int &pSign) const {
  pSign = mUpSign;
  return (EUpVector)(mUp + 1);
}

FbxAxisSystem::EFrontVector FbxAxisSystem::GetFrontVector(int &pSign) const {
  pSign = mFrontSign;
  // Parity is found with the same First rule as the constructor, so constructing and reading back
  // agree.
  int First = mUp == 0 ? 1 : 0;
  return mFront == First ? eParityEven : eParityOdd;
}

FbxAxisSystem::ECoordSystem FbxAxisSystem::GetCoorSystem() const {
  int Parity = ((mCoord + 1) % 3 == mUp) ? 1 : -1;
  // For DirectX (up Y, front Z, coord X with sign -1) this is 1 * -1 * 1 * 1, so left-handed.
  return Parity * mCoordSign * mUpSign * mFrontSign > 0 ? eRightHanded : eLeftHanded;
}

bool FbxAxisSystem::operator==(const FbxAxisSystem &o) const {
  // All six fields are compared, so two systems of equal handedness but different signs are
  // unequal.
  return mUp == o.mUp && mUpSign == o.mUpSign && mFront == o.mFront && mFrontSign == o.mFrontSign &&
         mCoord == o.mCoord && mCoordSign == o.mCoordSign;
}

const FbxAxisSystem FbxAxisSystem::MayaYUp = FbxAxisSystem::FromFileAxes(1, 1, 2, 1, 0, 1);
// Z up, front -Y, coord X: (0 + 1) % 3 is not 2, so parity is -1, and times the front sign -1 this
// gives right-handed.
const FbxAxisSystem FbxAxisSystem::MayaZUp = FbxAxisSystem::FromFileAxes(2, 1, 1, -1, 0, 1);
const FbxAxisSystem FbxAxisSystem::Max = FbxAxisSystem::FromFileAxes(2, 1, 1, -1, 0, 1);
const FbxAxisSystem FbxAxisSystem::MotionBuilder = FbxAxisSystem::FromFileAxes(1, 1, 2, 1, 0, 1);
const FbxAxisSystem FbxAxisSystem::OpenGL = FbxAxisSystem::FromFileAxes(1, 1, 2, 1, 0, 1);
const FbxAxisSystem FbxAxisSystem::DirectX = FbxAxisSystem::FromFileAxes(1, 1, 2, 1, 0, -1);
const FbxAxisSystem FbxAxisSystem::Lightwave = FbxAxisSystem::FromFileAxes(1, 1, 2, 1, 0, -1);

const FbxSystemUnit FbxSystemUnit::mm(0.1), FbxSystemUnit::cm(1.0), FbxSystemUnit::dm(10.0), FbxSystemUnit::m(100.0),
    FbxSystemUnit::km(100000.0), FbxSystemUnit::Inch(2.54), FbxSystemUnit::Foot(30.48), FbxSystemUnit::Mile(160934.4),
    FbxSystemUnit::Yard(91.44);
