/*
 * Collects the animated user-defined properties of an FBX node for the exporter.
 * ListLayeredAnimStacks keeps the scene's animation stacks that hold at least one layer.
 * FindAnimatedUserProperties then checks every user-defined property of the node against each
 * stack. A property with a curve node there becomes enumeration entries, one per curve on channel
 * 0, or a numeric track with one curve per channel for bool, int, float, double, double3 and
 * double4. A property animated in several stacks gets an entry for each stack.
 */
#include "fbx_torvex_animated_properties.h"

#include "torvex_log.h"

namespace {
// Only the channel's first curve is used; extra curves are reported once as a warning and ignored.
FbxAnimCurve *GetFirstCurve(FbxAnimCurveNode *CurveNode, unsigned int Channel) {
  int Count = CurveNode->GetCurveCount(Channel);
  if (Count <= 0) return nullptr;
  if (Count > 1)
    TorvexLog(WarningLog, ConverterLogOrigin, "Curve node %s has more than one curves. Ignoring all but the first one.",
              CurveNode->GetName());
  return CurveNode->GetCurve(Channel, 0);
}

unsigned int ChannelCount(EFbxType Type) {
  switch (Type) {
    case eFbxBool:
    case eFbxInt:
    case eFbxFloat:
    case eFbxDouble: return 1;
    case eFbxDouble3: return 3;
    case eFbxDouble4: return 4;
    default: return 0;
  }
}

void AddProperty(FbxProperty const &Property, FbxAnimCurveNode *CurveNode, std::vector<fbx_property_curves> &Tracks,
                 std::vector<fbx_enumeration_curve> &Enumerations) {
  EFbxType Type = Property.GetPropertyDataType().GetType();
  if (Type == eFbxEnum) {
    // Enumeration properties are not limited to the first curve: each curve on channel 0 becomes
    // its own entry.
    for (int i = 0; i < CurveNode->GetCurveCount(0); ++i)
      Enumerations.push_back({FbxString(CurveNode->GetName()), CurveNode->GetCurve(0, (unsigned int)i), Property});
    return;
  }
  unsigned int Channels = ChannelCount(Type);
  if (Channels == 0) return;
  fbx_property_curves Track{Property, Type, {}};
  for (unsigned int Channel = 0; Channel < Channels; ++Channel) {
    FbxAnimCurve *Curve = GetFirstCurve(CurveNode, Channel);
    // A property with any channel lacking a curve gets no track, and the channels already gathered
    // are dropped.
    if (!Curve) return;
    Track.Curves.push_back(Curve);
  }
  Tracks.push_back(Track);
}
}  // namespace

std::vector<FbxAnimStack *> ListLayeredAnimStacks(FbxScene *Scene) {
  std::vector<FbxAnimStack *> Stacks;
  // A null scene yields an empty list.
  for (int i = 0; Scene && i < Scene->GetSrcObjectCount(); ++i) {
    FbxAnimStack *Stack = FbxCast<FbxAnimStack>(Scene->GetSrcObject(i));
    if (Stack && Stack->GetMemberCount<FbxAnimLayer>() > 0) Stacks.push_back(Stack);
  }
  return Stacks;
}

void FindAnimatedUserProperties(FbxNode *Node, std::vector<FbxAnimStack *> const &Stacks,
                                std::vector<fbx_property_curves> &Tracks,
                                std::vector<fbx_enumeration_curve> &Enumerations) {
  for (FbxAnimStack *Stack : Stacks) {
    for (FbxProperty Property = Node->GetFirstProperty(); Property.IsValid();
         Property = Node->GetNextProperty(Property)) {
      if (!Property.GetFlag(FbxPropertyFlags::eUserDefined)) continue;
      FbxAnimCurveNode *CurveNode = Property.GetCurveNode(Stack, false);
      if (CurveNode) AddProperty(Property, CurveNode, Tracks, Enumerations);
    }
  }
}
