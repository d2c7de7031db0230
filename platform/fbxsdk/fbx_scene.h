#ifndef FBX_SCENE_H
#define FBX_SCENE_H
// The scene: root node, global settings, document information, takes and
// every object read from a file.
#include <deque>
#include <memory>
#include <vector>

#include "fbx_anim.h"
#include "fbx_node.h"
#include "fbx_object.h"

struct fbx_document;
class FbxPose;

class FbxAxisSystem {
 public:
  enum EUpVector { eXAxis = 1, eYAxis = 2, eZAxis = 3 };
  enum EFrontVector { eParityEven = 1, eParityOdd = 2 };
  enum ECoordSystem { eRightHanded = 0, eLeftHanded = 1 };
  FbxAxisSystem() : FbxAxisSystem(eYAxis, eParityOdd, eRightHanded) {}
  // From the SDK's description; negative up or front values mean negative signs.
  FbxAxisSystem(EUpVector pUp, EFrontVector pFront, ECoordSystem pCoord);
  // From the file's axis indices (0 X, 1 Y, 2 Z) and signs (+1 / -1).
  static FbxAxisSystem FromFileAxes(int pUp, int pUpSign, int pFront, int pFrontSign, int pCoord, int pCoordSign);
  EUpVector GetUpVector(int &pSign) const;
  EFrontVector GetFrontVector(int &pSign) const;
  ECoordSystem GetCoorSystem() const;
  bool operator==(const FbxAxisSystem &pOther) const;
  bool operator!=(const FbxAxisSystem &pOther) const { return !(*this == pOther); }
  static const FbxAxisSystem MayaYUp, MayaZUp, Max, MotionBuilder, OpenGL, DirectX, Lightwave;

 private:
  // Axis index and sign of up, front and coord ("right").
  int mUp = 1, mUpSign = 1, mFront = 2, mFrontSign = 1, mCoord = 0, mCoordSign = 1;
};

class FbxSystemUnit {
 public:
  explicit FbxSystemUnit(double pScaleFactor = 1.0, double pMultiplier = 1.0)
      : mScaleFactor(pScaleFactor), mMultiplier(pMultiplier) {}
  // Centimetres per unit.
  double GetScaleFactor() const { return mScaleFactor; }
  double GetMultiplier() const { return mMultiplier; }
  bool operator==(const FbxSystemUnit &pOther) const {
    return mScaleFactor == pOther.mScaleFactor && mMultiplier == pOther.mMultiplier;
  }
  static const FbxSystemUnit mm, cm, dm, m, km, Inch, Foot, Mile, Yard;

 private:
  double mScaleFactor, mMultiplier;
};

// The file's GlobalSettings properties, with the SDK's defaults where the
// file has none (Y up, centimetres, default time mode).
class FbxGlobalSettings : public FbxObject {
  FBX_LAYER_CLASS(FbxGlobalSettings)
 public:
  FbxAxisSystem GetAxisSystem() const;
  FbxAxisSystem GetOriginalAxisSystem() const;
  FbxSystemUnit GetSystemUnit() const;
  FbxSystemUnit GetOriginalSystemUnit() const;
  FbxTime::EMode GetTimeMode() const;
  double GetCustomFrameRate() const;
  void GetTimelineDefaultTimeSpan(FbxTimeSpan &pSpan) const;
  void SetTimelineDefaultTimeSpan(const FbxTimeSpan &pSpan);
  void SetTimeMode(FbxTime::EMode pMode);
  void SetCustomFrameRate(double pRate);
  FbxString GetDefaultCamera() const;

 private:
  int Integer(const char *pName, int pDefault) const;
  double Real(const char *pName, double pDefault) const;
};

// Document information: the header's SceneInfo properties
// ("Original|ApplicationNativeFile" and the like).
class FbxDocumentInfo : public FbxObject {
  FBX_LAYER_CLASS(FbxDocumentInfo)
};

class FbxScene : public FbxObject {
  FBX_LAYER_CLASS(FbxScene)
 public:
  FbxScene() = default;
  ~FbxScene() override;
  // The root node (made with the scene, named "RootNode", never null).
  FbxNode *GetRootNode() const;
  FbxGlobalSettings &GetGlobalSettings() const;
  FbxDocumentInfo *GetDocumentInfo() const;
  FbxDocumentInfo *GetSceneInfo() const { return GetDocumentInfo(); }
  // Every node of the scene (the root first, then in creation order).
  int GetNodeCount() const { return GetSrcObjectCount<FbxNode>(); }
  FbxNode *GetNode(int pIndex) const { return GetSrcObject<FbxNode>(pIndex); }
  // Adds one new string per animation stack (object order); the caller
  // frees them (FbxArrayDelete), also when this throws (out of memory):
  // the array then holds the strings added so far.
  void FillAnimStackNameArray(FbxArray<FbxString *> &pNames);
  // The take of that name from the file's Takes section; when the file has
  // no such take but has a stack of that name, the stack's local and
  // reference spans. Null when neither exists. Owned by the scene.
  FbxTakeInfo *GetTakeInfo(const FbxString &pTakeName) const;
  bool SetCurrentAnimationStack(FbxAnimStack *pStack);
  FbxAnimStack *GetCurrentAnimationStack() const { return mCurrentStack; }
  // Bind and rest poses in file order (defined with the poses).
  int GetPoseCount() const;
  FbxPose *GetPose(int pIndex) const;
  // The take that was current when the file was saved ("" when none).
  FbxString GetCurrentTakeName() const { return FbxString(mCurrentTake); }

  // ---- Layer internals ----
  void AddSceneObject(FbxObject *pObject);
  void RemoveSceneObject(FbxObject *pObject);
  // Empties the scene's object list and returns it (the scene is going away).
  std::vector<FbxObject *> TakeSceneObjects();
  void AddTake(FbxTakeInfo const &pTake) { mTakes.push_back(pTake); }
  void SetCurrentTakeName(std::string pName) { mCurrentTake = std::move(pName); }
  // The parsed document the scene was read from (null for a made scene); kept
  // for readers that take data from it after the import.
  std::shared_ptr<fbx_document const> GetDocument() const { return mDocument; }
  void SetDocument(std::shared_ptr<fbx_document const> pDocument) { mDocument = std::move(pDocument); }
  // Makes the root node, settings and document info (done by Create).
  void MakeStandardObjects();

 private:
  FbxNode *mRoot = nullptr;
  FbxGlobalSettings *mSettings = nullptr;
  FbxDocumentInfo *mInfo = nullptr;
  FbxAnimStack *mCurrentStack = nullptr;
  std::string mCurrentTake;
  std::vector<FbxTakeInfo> mTakes;
  mutable std::deque<FbxTakeInfo> mStackTakes;
  std::shared_ptr<fbx_document const> mDocument;
};

#endif
