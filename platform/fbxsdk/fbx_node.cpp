// Nodes, node attributes and transform evaluation.
#include <cmath>
#include <string>
#include <vector>

#include "fbx_node.h"
#include "fbx_scene.h"

// Nodes form a hierarchy through source connections plus an mParent pointer that AddChild and
// RemoveChild keep in step, and a node's attribute is attached as another source object. Transform
// evaluation runs from Sample, which reads a vector property through the scene's current animation
// stack, to SampleLimited, which clamps it by the node's limit properties. ComputeLocal builds the
// local matrix from those channels and the pivot and offset properties, and ComposeGlobal combines
// it with the parent's global matrix according to the inherit type. The Evaluate* methods store
// their results in member fields and return references to them, so each call overwrites the
// previous result.
FBX_LAYER_CLASS_IMPLEMENT(FbxNodeAttribute, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxNull, FbxNodeAttribute)
FBX_LAYER_CLASS_IMPLEMENT(FbxSkeleton, FbxNodeAttribute)
FBX_LAYER_CLASS_IMPLEMENT(FbxCamera, FbxNodeAttribute)
FBX_LAYER_CLASS_IMPLEMENT(FbxLight, FbxNodeAttribute)
FBX_LAYER_CLASS_IMPLEMENT(FbxNode, FbxObject)

namespace {
// Defaults for vector properties: scaling properties start at one, every other vector property at
// zero.
const FbxDouble3 Zero(0, 0, 0), One(1, 1, 1);

FbxAMatrix Translation(FbxVector4 const &v) {
  FbxAMatrix M;
  M.SetT(v);
  return M;
}

FbxAMatrix Scaling(FbxVector4 const &v) {
  FbxAMatrix M;
  M.SetS(v);
  return M;
}

// Rotation and scale/shear part (translation removed).
FbxAMatrix Linear(FbxAMatrix M) {
  M.SetT(FbxVector4(0, 0, 0));
  return M;
}
}  // namespace

// Each property is registered with its owner, name, data type, type name and default.
// RotationActive starts false, so ComputeLocal ignores pre/post rotation and the rotation order
// until it is set.
FbxNode::FbxNode()
    : LclTranslation(this, "Lcl Translation", eFbxDouble3, "Lcl Translation", Zero),
      LclRotation(this, "Lcl Rotation", eFbxDouble3, "Lcl Rotation", Zero),
      LclScaling(this, "Lcl Scaling", eFbxDouble3, "Lcl Scaling", One),
      RotationOffset(this, "RotationOffset", eFbxDouble3, "Vector3D", Zero),
      RotationPivot(this, "RotationPivot", eFbxDouble3, "Vector3D", Zero),
      ScalingOffset(this, "ScalingOffset", eFbxDouble3, "Vector3D", Zero),
      ScalingPivot(this, "ScalingPivot", eFbxDouble3, "Vector3D", Zero),
      PreRotation(this, "PreRotation", eFbxDouble3, "Vector3D", Zero),
      PostRotation(this, "PostRotation", eFbxDouble3, "Vector3D", Zero),
      GeometricTranslation(this, "GeometricTranslation", eFbxDouble3, "Vector3D", Zero),
      GeometricRotation(this, "GeometricRotation", eFbxDouble3, "Vector3D", Zero),
      GeometricScaling(this, "GeometricScaling", eFbxDouble3, "Vector3D", One),
      RotationOrder(this, "RotationOrder", eFbxEnum, "enum", eEulerXYZ),
      RotationActive(this, "RotationActive", eFbxBool, "bool", false),
      InheritType(this, "InheritType", eFbxEnum, "enum", FbxTransform::eInheritRrSs),
      Visibility(this, "Visibility", eFbxDouble, "Visibility", 1.0) {}

// ---- Hierarchy ----
// Walks below a node keep their own list of nodes to visit, so a file's
// hierarchy depth never decides the depth of the call stack.
int FbxNode::GetChildCount(bool pRecursive) const {
  // Without pRecursive only direct children are counted.
  int Count = GetSrcObjectCount<FbxNode>();
  if (!pRecursive) return Count;
  // The stack starts with this node, but only descendants are counted: a node with two children,
  // one of which has three children, gives 5.
  std::vector<FbxNode const *> Pending(1, this);
  Count = 0;
  while (!Pending.empty()) {
    FbxNode const *Node = Pending.back();
    Pending.pop_back();
    int Children = Node->GetSrcObjectCount<FbxNode>();
    Count += Children;
    for (int i = 0; i < Children; ++i) Pending.push_back(Node->GetChild(i));
  }
  return Count;
}

bool FbxNode::AddChild(FbxNode *pNode) {
  // Null, this node itself and any ancestor of this node are refused, so the mParent chain can
  // never form a cycle.
  if (!pNode || pNode == this) return false;
  for (FbxNode *Up = mParent; Up; Up = Up->mParent)
    if (Up == pNode) return false;
  // A node that already has a parent is detached from it first, so a node is under at most one
  // parent.
  if (pNode->mParent) pNode->mParent->RemoveChild(pNode);
  if (!ConnectSrcObject(pNode)) return false;
  pNode->mParent = this;
  return true;
}

FbxNode *FbxNode::RemoveChild(FbxNode *pNode) {
  // Only a direct child of this node is removed; for any other node nothing changes and nullptr is
  // returned.
  if (!pNode || pNode->mParent != this) return nullptr;
  DisconnectSrcObject(pNode);
  pNode->mParent = nullptr;
  return pNode;
}

FbxNode *FbxNode::FindChild(const char *pName, bool pRecursive, bool) const {
  if (!pName) return nullptr;
  // Depth first in child order: children are stacked last to first.
  std::vector<FbxNode *> Pending;
  for (int i = GetChildCount(); i-- > 0;) Pending.push_back(GetChild(i));
  while (!Pending.empty()) {
    FbxNode *Child = Pending.back();
    Pending.pop_back();
    // The comparison is exact and case-sensitive; the first match in depth-first, child-ordered
    // traversal wins, and without pRecursive only direct children are searched.
    if (std::string(Child->GetName()) == pName) return Child;
    if (pRecursive)
      for (int i = Child->GetChildCount(); i-- > 0;) Pending.push_back(Child->GetChild(i));
  }
  return nullptr;
}

// Returns the replaced attribute, or nullptr when the same attribute was given again or there was
// none; passing null just removes the current one.
FbxNodeAttribute *FbxNode::SetNodeAttribute(FbxNodeAttribute *pAttribute) {
  FbxNodeAttribute *Old = GetNodeAttribute();
  if (Old == pAttribute) return nullptr;
  if (Old) DisconnectSrcObject(Old);
  if (pAttribute) ConnectSrcObject(pAttribute);
  return Old;
}

// ---- Transform inputs ----
FbxVector4 FbxNode::GetRotationOffset(EPivotSet) const { return RotationOffset.Get(); }
// The pivot-set argument is ignored by each of these getters and setters: both pivot sets read and
// write the same properties.
FbxVector4 FbxNode::GetRotationPivot(EPivotSet) const { return RotationPivot.Get(); }
FbxVector4 FbxNode::GetPreRotation(EPivotSet) const { return PreRotation.Get(); }
FbxVector4 FbxNode::GetPostRotation(EPivotSet) const { return PostRotation.Get(); }
FbxVector4 FbxNode::GetScalingOffset(EPivotSet) const { return ScalingOffset.Get(); }
FbxVector4 FbxNode::GetScalingPivot(EPivotSet) const { return ScalingPivot.Get(); }
FbxVector4 FbxNode::GetGeometricTranslation(EPivotSet) const { return GeometricTranslation.Get(); }
FbxVector4 FbxNode::GetGeometricRotation(EPivotSet) const { return GeometricRotation.Get(); }
FbxVector4 FbxNode::GetGeometricScaling(EPivotSet) const { return GeometricScaling.Get(); }
void FbxNode::GetRotationOrder(EPivotSet, EFbxRotationOrder &pOrder) const {
  // Stored values outside 0 to 6 fall back to eEulerXYZ, so a stored 9 reads as XYZ.
  int Order = (int)RotationOrder.Get();
  pOrder = Order >= 0 && Order <= 6 ? (EFbxRotationOrder)Order : eEulerXYZ;
}
void FbxNode::SetRotationOffset(EPivotSet, FbxVector4 v) { RotationOffset.Set(v); }
void FbxNode::SetRotationPivot(EPivotSet, FbxVector4 v) { RotationPivot.Set(v); }
void FbxNode::SetPreRotation(EPivotSet, FbxVector4 v) { PreRotation.Set(v); }
void FbxNode::SetPostRotation(EPivotSet, FbxVector4 v) { PostRotation.Set(v); }
void FbxNode::SetScalingOffset(EPivotSet, FbxVector4 v) { ScalingOffset.Set(v); }
void FbxNode::SetScalingPivot(EPivotSet, FbxVector4 v) { ScalingPivot.Set(v); }
void FbxNode::SetGeometricTranslation(EPivotSet, FbxVector4 v) { GeometricTranslation.Set(v); }
void FbxNode::SetGeometricRotation(EPivotSet, FbxVector4 v) { GeometricRotation.Set(v); }
void FbxNode::SetGeometricScaling(EPivotSet, FbxVector4 v) { GeometricScaling.Set(v); }
void FbxNode::SetRotationOrder(EPivotSet, EFbxRotationOrder pOrder) { RotationOrder.Set(pOrder); }
void FbxNode::GetTransformationInheritType(FbxTransform::EInheritType &pType) const {
  // A stored 1 maps to eInheritRSrs, 2 to eInheritRrs, and any other value, 0 included, to
  // eInheritRrSs.
  int Type = (int)InheritType.Get();
  pType = Type == 1 ? FbxTransform::eInheritRSrs : Type == 2 ? FbxTransform::eInheritRrs : FbxTransform::eInheritRrSs;
}

// ---- Evaluation ----
FbxVector4 FbxNode::Sample(FbxPropertyT<FbxDouble3> const &pProperty, FbxTime pTime) const {
  FbxDouble3 Static = pProperty.Get();
  FbxProperty P = pProperty.GetProperty();
  FbxScene *Scene = GetScene();
  // An invalid property or a node outside any scene gives the static value, unanimated.
  if (!P.IsValid() || !Scene) return FbxVector4(Static);
  // Components the property does not store (a file without property
  // templates may give an animated property no values at all) start from
  // the class's default; its curve node's channels then apply as usual.
  FbxDouble3 Default = pProperty.GetDefault();
  double Values[3];
  // Evaluated against the scene's current animation stack at pTime, with the class default filling
  // components the property lacks.
  EvaluateFbxAnimatedProperty(P, Scene->GetCurrentAnimationStack(), pTime, Values, 3, Default.mData);
  return FbxVector4(Values[0], Values[1], Values[2]);
}

namespace {
// The length is computed at compile time, so each hinted property lookup needs no string length
// scan.
struct property_name {
  const char *Text;
  size_t Length;
  constexpr property_name(const char *pText) : Text(pText), Length(std::char_traits<char>::length(pText)) {}
};
// Property names of one limit channel: the channel's switch, its min and max vectors, and per-axis
// min and max switches.
struct limit_names {
  property_name Active, Min, Max, MinAxis[3], MaxAxis[3];
};
// Indexed by FbxNode::ELimitChannel. Data.
constexpr limit_names LimitNames[3] = {
    {"TranslationActive", "TranslationMin", "TranslationMax",
     {"TranslationMinX", "TranslationMinY", "TranslationMinZ"},
     {"TranslationMaxX", "TranslationMaxY", "TranslationMaxZ"}},
    {"RotationActive", "RotationMin", "RotationMax",
     {"RotationMinX", "RotationMinY", "RotationMinZ"},
     {"RotationMaxX", "RotationMaxY", "RotationMaxZ"}},
    {"ScalingActive", "ScalingMin", "ScalingMax",
     {"ScalingMinX", "ScalingMinY", "ScalingMinZ"},
     {"ScalingMaxX", "ScalingMaxY", "ScalingMaxZ"}},
};
}  // namespace

FbxVector4 FbxNode::SampleLimited(FbxPropertyT<FbxDouble3> const &pProperty, ELimitChannel pChannel,
                                  FbxTime pTime) const {
  FbxVector4 Value = Sample(pProperty, pTime);
  limit_names const &Names = LimitNames[pChannel];
  // Hints are kept per channel in mLimitHints, so repeated samples can find the limit properties
  // faster.
  LimitHints const &Hints = mLimitHints[pChannel];
  auto Find = [this](property_name const &Name, fbx_property_hint const &Hint) {
    return FindPropertyHinted(Name.Text, Name.Length, Hint);
  };
  // With the channel's limits inactive the sample is returned unclamped.
  if (!Find(Names.Active, Hints.Active).Get<bool>()) return Value;
  FbxDouble3 Min = Find(Names.Min, Hints.Min).Get<FbxDouble3>();
  FbxDouble3 Max = Find(Names.Max, Hints.Max).Get<FbxDouble3>();
  // Each bound applies only when its own axis switch is set: value 5 with max 3 and MaxX set
  // becomes 3, while an unset MinX leaves the lower end open.
  for (int i = 0; i < 3; ++i) {
    if (Find(Names.MinAxis[i], Hints.MinAxis[i]).Get<bool>() && Value[i] < Min[i]) Value[i] = Min[i];
    if (Find(Names.MaxAxis[i], Hints.MaxAxis[i]).Get<bool>() && Value[i] > Max[i]) Value[i] = Max[i];
  }
  return Value;
}

FbxNode::ChannelSample FbxNode::SampleChannels(FbxTime pTime) const {
  // Each channel is clamped by its own limit properties.
  return {SampleLimited(LclTranslation, eTranslationLimits, pTime), SampleLimited(LclRotation, eRotationLimits, pTime),
          SampleLimited(LclScaling, eScalingLimits, pTime)};
}

FbxAMatrix FbxNode::ComputeLocal(ChannelSample const &pSample) const {
  // With RotationActive false the rotation order is forced to XYZ and the pre- and post-rotations
  // stay identity.
  bool Active = RotationActive.Get();
  EFbxRotationOrder Order = eEulerXYZ;
  if (Active) GetRotationOrder(eSourcePivot, Order);
  FbxAMatrix T = Translation(pSample.Translation);
  FbxAMatrix R = ComposeFbxRotation(pSample.Rotation, Order);
  FbxAMatrix S = Scaling(pSample.Scaling);
  FbxAMatrix Roff = Translation(RotationOffset.Get()), Rp = Translation(RotationPivot.Get());
  FbxAMatrix Soff = Translation(ScalingOffset.Get()), Sp = Translation(ScalingPivot.Get());
  FbxAMatrix Rpre, RpostInverse;
  if (Active) {
    Rpre = ComposeFbxRotation(PreRotation.Get(), eEulerXYZ);
    // For a pure rotation matrix the transpose is its inverse.
    RpostInverse = ComposeFbxRotation(PostRotation.Get(), eEulerXYZ).Transpose();
  }
  // Applied to a point right to left: scale about the scaling pivot, add the scaling offset, move
  // to the rotation pivot, undo post-rotation, rotate, pre-rotate, move back from the pivot, add
  // the rotation offset, then translate; the geometric transforms are not part of this matrix.
  return T * Roff * Rp * Rpre * R * RpostInverse * Rp.Inverse() * Soff * Sp * S * Sp.Inverse();
}

FbxNode *FbxNode::GetTransformParent() const {
  FbxScene *Scene = GetScene();
  // The scene's root node is not a transform parent, so its children evaluate as top-level nodes.
  return mParent && !(Scene && mParent == Scene->GetRootNode()) ? mParent : nullptr;
}

FbxAMatrix FbxNode::EvaluateGlobalFromParent(FbxAMatrix const &pParentGlobal, FbxTime pTime) const {
  ChannelSample const Channels = SampleChannels(pTime);
  return ComposeGlobal(pParentGlobal, Channels, ComputeLocal(Channels), pTime);
}

FbxAMatrix FbxNode::ComposeGlobal(FbxAMatrix const &pParentGlobal, ChannelSample const &Channels,
                                  FbxAMatrix const &Local, FbxTime pTime) const {
  // Without a transform parent the local matrix is the global one and pParentGlobal is ignored.
  if (!GetTransformParent()) return Local;
  FbxAMatrix const &Parent = pParentGlobal;
  FbxTransform::EInheritType Inherit;
  GetTransformationInheritType(Inherit);
  // For eInheritRSrs the global is the plain product of parent and local.
  if (Inherit == FbxTransform::eInheritRSrs) return Parent * Local;
  // Split the parent into rotation and scale/shear; rebuild the child's
  // rotation/scale with the parent's scale applied along the child's axes.
  FbxAMatrix ParentRotation;
  ParentRotation.SetQ(Parent.GetQ());
  // Removing the parent's rotation from its linear part leaves its scale and shear.
  FbxAMatrix ParentScaleShear = ParentRotation.Inverse() * Linear(Parent);
  bool Active = RotationActive.Get();
  EFbxRotationOrder Order = eEulerXYZ;
  if (Active) GetRotationOrder(eSourcePivot, Order);
  FbxAMatrix LocalRotation = ComposeFbxRotation(Channels.Rotation, Order);
  if (Active)
    LocalRotation = ComposeFbxRotation(PreRotation.Get(), eEulerXYZ) * LocalRotation *
                    ComposeFbxRotation(PostRotation.Get(), eEulerXYZ).Transpose();
  FbxAMatrix LocalScale = Scaling(Channels.Scaling);
  FbxAMatrix RotationScale;
  // For eInheritRrs the parent's own local scaling, sampled with its limits, is divided out, so
  // the child keeps the rest of the parent's scale but not that part.
  if (Inherit == FbxTransform::eInheritRrs) {
    FbxAMatrix ParentLocalScale = Scaling(mParent->SampleLimited(mParent->LclScaling, eScalingLimits, pTime));
    RotationScale = ParentRotation * LocalRotation * ParentScaleShear * ParentLocalScale.Inverse() * LocalScale;
  } else {
    // For eInheritRrSs the parent's whole scale and shear are applied after the child's rotation.
    RotationScale = ParentRotation * LocalRotation * ParentScaleShear * LocalScale;
  }
  FbxAMatrix Global = RotationScale;
  // The translation is the child's local translation carried through the full parent matrix,
  // independent of the rotation and scale rebuilt above.
  Global.SetT(Parent.MultT(Local.GetT()));
  return Global;
}

bool FbxNode::IsLocalOwnMatrix() const {
  FbxTransform::EInheritType Inherit;
  GetTransformationInheritType(Inherit);
  // Only then does global equal parent times local, so the local matrix can be returned as
  // computed.
  return !GetTransformParent() || Inherit == FbxTransform::eInheritRSrs;
}

FbxAMatrix FbxNode::EvaluateLocalFromParent(FbxAMatrix const &pParentGlobal, FbxAMatrix const &pGlobal,
                                            FbxTime pTime) const {
  if (IsLocalOwnMatrix()) return ComputeLocal(pTime);
  // Otherwise the local matrix is derived from the global one, as the parent's inverse times the
  // global.
  return pParentGlobal.Inverse() * pGlobal;
}

void FbxNode::EvaluateFromParent(FbxAMatrix const &pParentGlobal, FbxTime pTime, FbxAMatrix &pGlobal,
                                 FbxAMatrix &pLocal) const {
  ChannelSample const Channels = SampleChannels(pTime);
  FbxAMatrix const Local = ComputeLocal(Channels);
  pGlobal = ComposeGlobal(pParentGlobal, Channels, Local, pTime);
  // Same rule as EvaluateLocalFromParent, but the channels are sampled only once for both results.
  pLocal = IsLocalOwnMatrix() ? Local : pParentGlobal.Inverse() * pGlobal;
}

// The chain is walked up into a list and composed down from its top, so
// any depth evaluates in a loop, each node once.
FbxAMatrix FbxNode::ComputeGlobal(FbxTime pTime) const {
  std::vector<FbxNode const *> Chain;
  // The chain runs from this node up to the topmost node that has no transform parent, which ends
  // up last.
  for (FbxNode const *Node = this; Node; Node = Node->GetTransformParent()) Chain.push_back(Node);
  // The top node has no transform parent, so its local matrix is already global.
  FbxAMatrix Global = Chain.back()->ComputeLocal(pTime);
  // Composed downward from the second-last entry to index 0: for a chain of three, the top local,
  // then index 1, then this node.
  for (size_t i = Chain.size() - 1; i-- > 0;) Global = Chain[i]->EvaluateGlobalFromParent(Global, pTime);
  return Global;
}

FbxAMatrix &FbxNode::EvaluateGlobalTransform(FbxTime pTime, EPivotSet, bool, bool) {
  // The result lives in a member field returned by reference, so the next call overwrites it; the
  // trailing parameters are ignored.
  mGlobalResult = ComputeGlobal(pTime);
  return mGlobalResult;
}

FbxAMatrix &FbxNode::EvaluateLocalTransform(FbxTime pTime, EPivotSet, bool, bool) {
  FbxNode *Parent = GetTransformParent();
  // The parent's global is computed from scratch; without a transform parent an FbxAMatrix default
  // is passed, which ComposeGlobal ignores anyway.
  FbxAMatrix ParentGlobal = Parent ? Parent->ComputeGlobal(pTime) : FbxAMatrix();
  FbxAMatrix Global;
  EvaluateFromParent(ParentGlobal, pTime, Global, mLocalResult);
  return mLocalResult;
}

FbxVector4 &FbxNode::EvaluateLocalTranslation(FbxTime pTime, EPivotSet, bool, bool) {
  // Unlike the channels behind the matrices, these samples are not clamped by limits; all three
  // share mVectorResult, so each call overwrites the last.
  mVectorResult = Sample(LclTranslation, pTime);
  return mVectorResult;
}
FbxVector4 &FbxNode::EvaluateLocalRotation(FbxTime pTime, EPivotSet, bool, bool) {
  mVectorResult = Sample(LclRotation, pTime);
  return mVectorResult;
}
FbxVector4 &FbxNode::EvaluateLocalScaling(FbxTime pTime, EPivotSet, bool, bool) {
  mVectorResult = Sample(LclScaling, pTime);
  return mVectorResult;
}
