#ifndef FBX_TORVEX_ANIMATED_PROPERTIES_H
#define FBX_TORVEX_ANIMATED_PROPERTIES_H
// The animation curves of a scene node's animated user-defined properties,
// in every take of the scene: what the tool interface turns into vector
// tracks and into a bone's animated enumerations.
#include <vector>

#include "fbxsdk.h"

// One animated numeric or vector property in one take: its first curve per
// channel, in channel order.
struct fbx_property_curves {
  FbxProperty Property;
  EFbxType Type;                      // bool, int, float, double, double3 or double4
  std::vector<FbxAnimCurve *> Curves; // 1, 3 or 4
};

// One curve of an animated enumeration property.
struct fbx_enumeration_curve {
  FbxString CurveNodeName;
  FbxAnimCurve *Curve;
  FbxProperty Property;
};

// The animation stacks of Scene that have at least one layer, in index
// order: listed once per scene, so the walk over its nodes does not go
// through every scene object again for each node.
std::vector<FbxAnimStack *> ListLayeredAnimStacks(FbxScene *Scene);

// For every stack of Stacks (ListLayeredAnimStacks), in order, and every
// user-defined property of Node in walk order that has a
// curve node in the stack's first layer: bool, int, float and double
// properties read channel 0, double3 channels 0 to 2, double4 channels 0 to
// 3, and give one Tracks entry when every channel has a curve (none
// otherwise); an enumeration gives one Enumerations entry per curve of
// channel 0; other types give nothing. A channel with more than one curve
// logs the warning "Curve node %s has more than one curves. Ignoring all but
// the first one." and uses curve 0. A property animated in two stacks gives
// two entries.
void FindAnimatedUserProperties(FbxNode *Node, std::vector<FbxAnimStack *> const &Stacks,
                                std::vector<fbx_property_curves> &Tracks,
                                std::vector<fbx_enumeration_curve> &Enumerations);

#endif
