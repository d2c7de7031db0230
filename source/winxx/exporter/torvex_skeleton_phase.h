#ifndef TORVEX_SKELETON_PHASE_H
#define TORVEX_SKELETON_PHASE_H
// The skeleton and model phases of the scene parse. BuildSkeleton and
// BuildModel, the two entry points the frame calls for every included tool
// node, are declared with the frame in torvex_scene_parser.h; this header
// holds the pieces other phases share with them.
#include "torvex_transform.h"
#include "torvex_types.h"

class FbxNode;
struct tool_bone;
struct tool_context;

// The bone Tool's node map holds for Node; null for a null Node, a node the
// map does not hold and a removed bone (a null entry).
tool_bone *FindMappedToolBone(tool_context const *Tool, FbxNode *Node);

// Bone's global transform at Tool's evaluation time (DecomposeNodeTransform),
// flags recomputed. Bone must have a scene node.
void GetToolBoneGlobalTransform(tool_context const *Tool, tool_bone const *Bone, torvex_transform *Global);

// Whether Bone goes into its node's skeleton. A bone without settings node
// does not. Otherwise the first settings node up from its own that has a
// requester decides: when that requester has "Include reference in export"
// (75), both it and "Include data in export" (2) must be on; without 75,
// setting 2 alone decides.
bool IsToolBoneIncluded(tool_bone const *Bone);

// A model's initial placement from a root position (3 floats) and
// orientation (a quaternion x, y, z, w): the position, the quaternion
// normalised and the identity scale/shear, flags recomputed. A quaternion
// shorter than 0.0001, or not a number, gives the identity rotation.
void ExtractInitialPlacement(torvex_real32 const *Position, torvex_real32 const *Orientation,
                             torvex_transform *Placement);

#endif
