#ifndef FBX_ANIM_H
#define FBX_ANIM_H
// Animation: stacks (takes), layers, curve nodes (one per animated
// property and layer, one channel per component) and curves (keys with
// constant, linear or cubic segments).
//
// A key's interpolation is its constant, linear or cubic bit, in that order
// when several are set; a key with none of them (KeyAttrFlags & 0xE == 0, as
// assimp's writer stores every key) is read as linear, as the other readers
// of the format read it.
#include <string>
#include <vector>

#include "fbx_object.h"

struct FbxAnimCurveDef {
  enum EInterpolationType {
    eInterpolationConstant = 0x00000002,
    eInterpolationLinear = 0x00000004,
    eInterpolationCubic = 0x00000008
  };
  enum ETangentMode {
    eTangentAuto = 0x00000100,
    eTangentTCB = 0x00000200,
    eTangentUser = 0x00000400,
    eTangentGenericBreak = 0x00000800,
    eTangentBreak = eTangentGenericBreak | eTangentUser,
    eTangentAutoBreak = eTangentGenericBreak | eTangentAuto,
    eTangentGenericClamp = 0x00001000,
    eTangentGenericTimeIndependent = 0x00002000,
    eTangentGenericClampProgressive = 0x00004000 | eTangentGenericTimeIndependent
  };
  enum EConstantMode { eConstantStandard = 0x00000000, eConstantNext = 0x00000100 };
  enum EWeightedMode {
    eWeightedNone = 0x00000000,
    eWeightedRight = 0x01000000,
    eWeightedNextLeft = 0x02000000,
    eWeightedAll = eWeightedRight | eWeightedNextLeft
  };
  enum EDataIndex { eRightSlope = 0, eNextLeftSlope = 1, eWeights = 2, eVelocity = 3, eTCBTension = 0, eTCBContinuity = 1, eTCBBias = 2 };
  static constexpr float sDEFAULT_WEIGHT = 1.0f / 3.0f;
  static constexpr float sMIN_WEIGHT = 0.0001f;
  static constexpr float sMAX_WEIGHT = 0.99f;
};

// One key: its time, value, attribute flags (interpolation, tangent mode,
// weights) and the four attribute data floats of the segment it starts.
class FbxAnimCurveKey {
 public:
  FbxTime mTime;
  float mValue = 0.0f;
  torvex_uint32 mFlags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentAuto;
  float mData[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  FbxTime GetTime() const { return mTime; }
  float GetValue() const { return mValue; }
  FbxAnimCurveDef::EInterpolationType GetInterpolation() const;
  FbxAnimCurveDef::ETangentMode GetTangentMode(bool pIncludeOverrides = false) const;
  FbxAnimCurveDef::EConstantMode GetConstantMode() const;
  FbxAnimCurveDef::EWeightedMode GetTangentWeightMode() const;
  float GetDataFloat(FbxAnimCurveDef::EDataIndex pIndex) const { return mData[pIndex & 3]; }
};

class FbxAnimCurve : public FbxObject {
  FBX_LAYER_CLASS(FbxAnimCurve)
 public:
  // Extrapolation before the first / after the last key.
  enum EExtrapolation { eConstant = 'C', eRepetition = 'R', eMirrorRepetition = 'M', eKeepSlope = 'K', eRelativeRepetition = 'A' };

  int KeyGetCount() const { return (int)mKeys.size(); }
  // Key accessors; an index outside the keys reads a default key.
  FbxAnimCurveKey KeyGet(int pIndex) const;
  FbxTime KeyGetTime(int pIndex) const { return KeyGet(pIndex).mTime; }
  float KeyGetValue(int pIndex) const { return KeyGet(pIndex).mValue; }
  FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int pIndex) const { return KeyGet(pIndex).GetInterpolation(); }
  FbxAnimCurveDef::ETangentMode KeyGetTangentMode(int pIndex, bool pIncludeOverrides = false) const {
    return KeyGet(pIndex).GetTangentMode(pIncludeOverrides);
  }
  // Slopes (value per second) on the left and right of a key, as Evaluate uses them.
  float KeyGetLeftDerivative(int pIndex) const;
  float KeyGetRightDerivative(int pIndex) const;
  // The curve's value at a time: the key value at key times, the segments
  // between keys, the extrapolation outside them, Default without keys.
  // pLast (may be null) is accepted for the SDK's shape.
  float Evaluate(FbxTime pTime, int *pLast = nullptr) const;
  // First and last key time; false (span unchanged) without keys.
  bool GetTimeInterval(FbxTimeSpan &pSpan) const;
  float GetDefaultValue() const { return mDefault; }
  void SetDefaultValue(float pValue) { mDefault = pValue; }
  EExtrapolation GetPreExtrapolation() const { return mPre; }
  EExtrapolation GetPostExtrapolation() const { return mPost; }
  void SetPreExtrapolation(EExtrapolation pMode, int pCount = -1) { mPre = pMode; mPreCount = pCount; }
  void SetPostExtrapolation(EExtrapolation pMode, int pCount = -1) { mPost = pMode; mPostCount = pCount; }

  // Editing, in the SDK's shape. KeyAdd inserts (or finds) a key at the time
  // and returns its index.
  void KeyModifyBegin() {}
  void KeyModifyEnd() {}
  int KeyAdd(FbxTime pTime, int *pLast = nullptr);
  void KeyClear() { mKeys.clear(); }
  void KeySetValue(int pIndex, float pValue);
  void KeySetInterpolation(int pIndex, FbxAnimCurveDef::EInterpolationType pInterpolation);
  void KeySet(int pIndex, FbxTime pTime, float pValue,
              FbxAnimCurveDef::EInterpolationType pInterpolation = FbxAnimCurveDef::eInterpolationCubic,
              FbxAnimCurveDef::ETangentMode pTangentMode = FbxAnimCurveDef::eTangentAuto, float pData0 = 0.0f,
              float pData1 = 0.0f, FbxAnimCurveDef::EWeightedMode pWeightMode = FbxAnimCurveDef::eWeightedNone,
              float pWeight0 = FbxAnimCurveDef::sDEFAULT_WEIGHT, float pWeight1 = FbxAnimCurveDef::sDEFAULT_WEIGHT);
  // Layer internal: appends a key as stored in files (times must increase).
  void AppendKey(FbxAnimCurveKey const &pKey) { mKeys.push_back(pKey); }
  void ReserveKeys(size_t pCount) { mKeys.reserve(mKeys.size() + pCount); }

 private:
  float EvaluateInside(double pTicks) const;
  double Slope(int pIndex, bool pRight) const;
  double AutoSlope(int pIndex, bool pRight) const;
  std::vector<FbxAnimCurveKey> mKeys;
  float mDefault = 0.0f;
  EExtrapolation mPre = eConstant, mPost = eConstant;
  int mPreCount = -1, mPostCount = -1;
};

// The curves of one animated property on one layer. Its channels are its
// "d|X" style properties; curves connect to those properties.
class FbxAnimCurveNode : public FbxObject {
  FBX_LAYER_CLASS(FbxAnimCurveNode)
 public:
  unsigned int GetChannelsCount() const;
  FbxString GetChannelName(int pChannel) const;
  // The channel's index, or -1.
  int GetChannelIndex(const char *pChannelName) const;
  int GetCurveCount(unsigned int pChannel) const;
  FbxAnimCurve *GetCurve(unsigned int pChannel, unsigned int pIndex = 0) const;
  // The channel's own value (used where the channel has no curve).
  template <class T>
  T GetChannelValue(unsigned int pChannel, T pDefault) const;
  // True when some channel has a curve.
  bool IsAnimated(bool pRecursive = false) const;

 private:
  FbxProperty ChannelProperty(unsigned int pChannel) const;
};

class FbxAnimLayer : public FbxObject {
  FBX_LAYER_CLASS(FbxAnimLayer)
 public:
  enum EBlendMode { eBlendAdditive, eBlendOverride, eBlendOverridePassthrough };
  enum ERotationAccumulationMode { eRotationByLayer, eRotationByChannel };
  enum EScaleAccumulationMode { eScaleMultiply, eScaleAdditive };
  // Weight in percent (100 when not given), mute and blend mode.
  double GetWeight() const;
  bool GetMute() const;
  EBlendMode GetBlendMode() const;
  EScaleAccumulationMode GetScaleAccumulationMode() const;
  int GetMemberCount() const { return GetSrcObjectCount<FbxAnimCurveNode>(); }
  FbxAnimCurveNode *GetMember(int pIndex = 0) const { return GetSrcObject<FbxAnimCurveNode>(pIndex); }

 private:
  // Read at every evaluation of every animated property.
  fbx_property_hint mWeightHint, mMuteHint, mBlendModeHint, mScaleModeHint;
};

class FbxAnimStack : public FbxObject {
  FBX_LAYER_CLASS(FbxAnimStack)
 public:
  // Layers are the stack's members.
  template <class T>
  int GetMemberCount() const { return GetSrcObjectCount<T>(); }
  template <class T>
  T *GetMember(int pIndex = 0) const { return GetSrcObject<T>(pIndex); }
  int GetMemberCount() const { return GetSrcObjectCount<FbxAnimLayer>(); }
  FbxTimeSpan GetLocalTimeSpan() const;
  FbxTimeSpan GetReferenceTimeSpan() const;
  void SetLocalTimeSpan(FbxTimeSpan const &pSpan);
  void SetReferenceTimeSpan(FbxTimeSpan const &pSpan);
};

// The value of a property at a time in a stack, components in Out (Count
// of them, at most 4): every layer's curve node blended as layers blend
// (the first contributing layer sets the value, later additive layers add
// weight x value (scaling multiplies by value^weight in multiply mode),
// override layers blend toward their value by weight; muted layers are
// skipped); a channel without a curve takes the curve node's channel value;
// without any curve node, or with a null stack or an infinite time, the
// property's own value. A component the property does not store (a file
// without property templates need not store a class property its curve
// node animates) starts from Defaults (null: 0), the class's default.
// Returns true when some curve node contributed.
bool EvaluateFbxAnimatedProperty(FbxProperty const &pProperty, FbxAnimStack *pStack, FbxTime pTime, double *pOut,
                                 int pCount, double const *pDefaults = nullptr);

#endif
