#ifndef FBX_NODE_H
#define FBX_NODE_H
// Scene nodes, their attributes and their transforms.
#include <string>
#include <type_traits>

#include "fbx_anim.h"
#include "fbx_math.h"
#include "fbx_object.h"

class FbxGeometry;
class FbxMesh;
class FbxSurfaceMaterial;

// A named property of an object with a built-in default: reads the object's
// property of that name when it has one, else the default; Set adds the
// property when it is missing. It remembers where it found its property, so
// a read costs one name comparison.
template <class T>
class FbxPropertyT {
 public:
  FbxPropertyT(FbxObject *pOwner, const char *pName, EFbxType pType, const char *pTypeName, T pDefault)
      : mOwner(pOwner), mName(pName), mLength(std::char_traits<char>::length(pName)), mType(pType),
        mTypeName(pTypeName), mDefault(pDefault) {}
  FbxProperty GetProperty() const { return mOwner->FindPropertyHinted(mName, mLength, mHint); }
  operator FbxProperty() const { return GetProperty(); }
  bool IsValid() const { return GetProperty().IsValid(); }
  T Get() const {
    FbxProperty P = GetProperty();
    if (!P.IsValid() || P.GetData()->NumberCount + (int)P.GetData()->Text.size() == 0) return mDefault;
    if constexpr (std::is_enum<T>::value) return (T)P.Get<int>();
    else return P.Get<T>();
  }
  bool Set(const T &pValue) {
    FbxProperty P = mOwner->AddProperty(mName, mType, mTypeName);
    if constexpr (std::is_enum<T>::value) return P.Set<int>((int)pValue);
    else return P.Set<T>(pValue);
  }
  const char *GetName() const { return mName; }
  T GetDefault() const { return mDefault; }

 private:
  FbxObject *mOwner;
  const char *mName;
  size_t mLength;
  fbx_property_hint mHint;
  EFbxType mType;
  const char *mTypeName;
  T mDefault;
};

class FbxNode;

// What a node carries (mesh, skeleton, camera, ...).
class FbxNodeAttribute : public FbxObject {
  FBX_LAYER_CLASS(FbxNodeAttribute)
 public:
  enum EType {
    eUnknown, eNull, eMarker, eSkeleton, eMesh, eNurbs, ePatch, eCamera, eCameraStereo, eCameraSwitcher, eLight,
    eOpticalReference, eOpticalMarker, eNurbsCurve, eTrimNurbsSurface, eBoundary, eNurbsSurface, eShape, eLODGroup,
    eSubDiv, eCachedEffect, eLine
  };
  virtual EType GetAttributeType() const { return mAttributeType; }
  void SetAttributeType(EType pType) { mAttributeType = pType; }
  // The nodes that carry this attribute (a geometry may be shared).
  int GetNodeCount() const { return GetDstObjectCount<FbxNode>(); }
  FbxNode *GetNode(int pIndex = 0) const { return GetDstObject<FbxNode>(pIndex); }

 private:
  EType mAttributeType = eUnknown;
};

class FbxNull : public FbxNodeAttribute {
  FBX_LAYER_CLASS(FbxNull)
 public:
  EType GetAttributeType() const override { return eNull; }
};

class FbxSkeleton : public FbxNodeAttribute {
  FBX_LAYER_CLASS(FbxSkeleton)
 public:
  enum EType { eRoot, eLimb, eLimbNode, eEffector };
  FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }
  EType GetSkeletonType() const { return mSkeletonType; }
  void SetSkeletonType(EType pType) { mSkeletonType = pType; }

 private:
  EType mSkeletonType = eLimbNode;
};

class FbxCamera : public FbxNodeAttribute {
  FBX_LAYER_CLASS(FbxCamera)
 public:
  EType GetAttributeType() const override { return eCamera; }
};

class FbxLight : public FbxNodeAttribute {
  FBX_LAYER_CLASS(FbxLight)
 public:
  EType GetAttributeType() const override { return eLight; }
};

struct FbxTransform {
  enum EInheritType { eInheritRrSs, eInheritRSrs, eInheritRrs };
};

class FbxNode : public FbxObject {
  FBX_LAYER_CLASS(FbxNode)
 public:
  enum EPivotSet { eSourcePivot, eDestinationPivot };
  FbxNode();

  // Hierarchy: children in connection order.
  FbxNode *GetParent() const { return mParent; }
  int GetChildCount(bool pRecursive = false) const;
  FbxNode *GetChild(int pIndex) const { return GetSrcObject<FbxNode>(pIndex); }
  // Makes pNode a child (taking it from its old parent). False for null,
  // this node, or an ancestor of this node (a cycle); the check walks up
  // to the root.
  bool AddChild(FbxNode *pNode);
  FbxNode *RemoveChild(FbxNode *pNode);
  // The first descendant (depth first) with that name, or null.
  FbxNode *FindChild(const char *pName, bool pRecursive = true, bool pInitial = false) const;

  // Attributes: the first is the node's attribute.
  FbxNodeAttribute *GetNodeAttribute() const { return GetSrcObject<FbxNodeAttribute>(0); }
  int GetNodeAttributeCount() const { return GetSrcObjectCount<FbxNodeAttribute>(); }
  FbxNodeAttribute *GetNodeAttributeByIndex(int pIndex) const { return GetSrcObject<FbxNodeAttribute>(pIndex); }
  // Replaces the first attribute (null removes it); returns the old one.
  FbxNodeAttribute *SetNodeAttribute(FbxNodeAttribute *pAttribute);
  FbxSkeleton *GetSkeleton() const { return FbxCast<FbxSkeleton>(GetNodeAttribute()); }
  FbxNull *GetNull() const { return FbxCast<FbxNull>(GetNodeAttribute()); }
  FbxCamera *GetCamera() const { return FbxCast<FbxCamera>(GetNodeAttribute()); }
  FbxLight *GetLight() const { return FbxCast<FbxLight>(GetNodeAttribute()); }
  // Geometry, mesh and materials are defined with the geometry classes.
  FbxGeometry *GetGeometry() const;
  FbxMesh *GetMesh() const;
  int GetMaterialCount() const;
  FbxSurfaceMaterial *GetMaterial(int pIndex) const;
  int AddMaterial(FbxSurfaceMaterial *pMaterial);

  // Transform inputs of the source pivot set (the file's properties).
  FbxVector4 GetRotationOffset(EPivotSet pPivotSet) const;
  FbxVector4 GetRotationPivot(EPivotSet pPivotSet) const;
  FbxVector4 GetPreRotation(EPivotSet pPivotSet) const;
  FbxVector4 GetPostRotation(EPivotSet pPivotSet) const;
  FbxVector4 GetScalingOffset(EPivotSet pPivotSet) const;
  FbxVector4 GetScalingPivot(EPivotSet pPivotSet) const;
  FbxVector4 GetGeometricTranslation(EPivotSet pPivotSet) const;
  FbxVector4 GetGeometricRotation(EPivotSet pPivotSet) const;
  FbxVector4 GetGeometricScaling(EPivotSet pPivotSet) const;
  void GetRotationOrder(EPivotSet pPivotSet, EFbxRotationOrder &pOrder) const;
  void SetRotationOffset(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetRotationPivot(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetPreRotation(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetPostRotation(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetScalingOffset(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetScalingPivot(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetGeometricTranslation(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetGeometricRotation(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetGeometricScaling(EPivotSet pPivotSet, FbxVector4 pValue);
  void SetRotationOrder(EPivotSet pPivotSet, EFbxRotationOrder pOrder);
  bool GetRotationActive() const { return RotationActive.Get(); }
  void SetRotationActive(bool pActive) { RotationActive.Set(pActive); }
  void GetTransformationInheritType(FbxTransform::EInheritType &pType) const;
  void SetTransformationInheritType(FbxTransform::EInheritType pType) { InheritType.Set(pType); }

  // The node's global (world) matrix at a time: the local transform built from
  // translation, rotation offset and pivot, pre-rotation, rotation in its
  // order, post-rotation, scaling offset and pivot and scaling, combined with
  // the parent's global by the inherit type. Animated values come from the
  // scene's current animation stack (all its layers); FBXSDK_TIME_INFINITE
  // (the default) uses the static values. The geometric transform is not
  // included. Only the source pivot set exists: both sets give the same.
  // The returned reference stays valid until the next call on this node.
  FbxAMatrix &EvaluateGlobalTransform(FbxTime pTime = FBXSDK_TIME_INFINITE, EPivotSet pPivotSet = eSourcePivot,
                                      bool pApplyTarget = false, bool pForceEval = false);
  // The node whose global this node's global is composed with: its parent,
  // or null when it has none or it is the scene's root node.
  FbxNode *GetTransformParent() const;
  // The node's global matrix at a time from its transform parent's global
  // matrix at that time (ignored without a transform parent): what
  // EvaluateGlobalTransform gives, for callers that walk down a hierarchy
  // and evaluate each node once.
  FbxAMatrix EvaluateGlobalFromParent(FbxAMatrix const &pParentGlobal, FbxTime pTime) const;
  // The node's local matrix (as EvaluateLocalTransform) from its transform
  // parent's global and its own global at a time.
  FbxAMatrix EvaluateLocalFromParent(FbxAMatrix const &pParentGlobal, FbxAMatrix const &pGlobal, FbxTime pTime) const;
  // Both of the above at once, each animated channel evaluated once: the
  // same matrices, bit for bit.
  void EvaluateFromParent(FbxAMatrix const &pParentGlobal, FbxTime pTime, FbxAMatrix &pGlobal,
                          FbxAMatrix &pLocal) const;
  // ParentGlobal^-1 * Global at a time (the local transform for the default
  // inherit type).
  FbxAMatrix &EvaluateLocalTransform(FbxTime pTime = FBXSDK_TIME_INFINITE, EPivotSet pPivotSet = eSourcePivot,
                                     bool pApplyTarget = false, bool pForceEval = false);
  FbxVector4 &EvaluateLocalTranslation(FbxTime pTime = FBXSDK_TIME_INFINITE, EPivotSet pPivotSet = eSourcePivot,
                                       bool pApplyTarget = false, bool pForceEval = false);
  FbxVector4 &EvaluateLocalRotation(FbxTime pTime = FBXSDK_TIME_INFINITE, EPivotSet pPivotSet = eSourcePivot,
                                    bool pApplyTarget = false, bool pForceEval = false);
  FbxVector4 &EvaluateLocalScaling(FbxTime pTime = FBXSDK_TIME_INFINITE, EPivotSet pPivotSet = eSourcePivot,
                                   bool pApplyTarget = false, bool pForceEval = false);

  // The node's transform properties (the SDK's names and defaults).
  FbxPropertyT<FbxDouble3> LclTranslation, LclRotation, LclScaling;
  FbxPropertyT<FbxDouble3> RotationOffset, RotationPivot, ScalingOffset, ScalingPivot;
  FbxPropertyT<FbxDouble3> PreRotation, PostRotation;
  FbxPropertyT<FbxDouble3> GeometricTranslation, GeometricRotation, GeometricScaling;
  FbxPropertyT<EFbxRotationOrder> RotationOrder;
  FbxPropertyT<bool> RotationActive;
  FbxPropertyT<FbxTransform::EInheritType> InheritType;
  FbxPropertyT<double> Visibility;

  // Layer internal: set by the hierarchy calls.
  void SetParentLink(FbxNode *pParent) { mParent = pParent; }

 private:
  // The channels that carry limits, and where their limit properties
  // ("TranslationActive", "TranslationMin", "TranslationMinX", ...) were found.
  enum ELimitChannel { eTranslationLimits, eRotationLimits, eScalingLimits, eLimitChannelCount };
  struct LimitHints {
    fbx_property_hint Active, Min, Max, MinAxis[3], MaxAxis[3];
  };
  // The animated (or static) value of a vector property at a time.
  FbxVector4 Sample(FbxPropertyT<FbxDouble3> const &pProperty, FbxTime pTime) const;
  // Sample clamped to the node's limits for that channel when the
  // channel's limits are active.
  FbxVector4 SampleLimited(FbxPropertyT<FbxDouble3> const &pProperty, ELimitChannel pChannel, FbxTime pTime) const;
  // The limited translation, rotation and scaling of the node at a time:
  // each animated channel is evaluated once for everything built from it.
  struct ChannelSample {
    FbxVector4 Translation, Rotation, Scaling;
  };
  ChannelSample SampleChannels(FbxTime pTime) const;
  FbxAMatrix ComputeLocal(ChannelSample const &pSample) const;
  FbxAMatrix ComputeLocal(FbxTime pTime) const { return ComputeLocal(SampleChannels(pTime)); }
  // The global from the transform parent's global and this node's local
  // built from Channels at pTime.
  FbxAMatrix ComposeGlobal(FbxAMatrix const &pParentGlobal, ChannelSample const &pChannels, FbxAMatrix const &pLocal,
                           FbxTime pTime) const;
  // Whether the local matrix is the node's own (no transform parent, or
  // the parent's rotation and scale apply to the whole local matrix).
  bool IsLocalOwnMatrix() const;
  FbxAMatrix ComputeGlobal(FbxTime pTime) const;
  FbxNode *mParent = nullptr;
  LimitHints mLimitHints[eLimitChannelCount];
  FbxAMatrix mGlobalResult, mLocalResult;
  FbxVector4 mVectorResult;
};

#endif
