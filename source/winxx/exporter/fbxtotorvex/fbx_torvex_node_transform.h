#ifndef FBX_TORVEX_NODE_TRANSFORM_H
#define FBX_TORVEX_NODE_TRANSFORM_H
// A scene node's transform as the exporter stores it, the node names the
// exporter works with, and the key of a node path. These are the FBX-side
// halves of the tool interface's DecomposeNodeTransform and
// ComputeNodePathCRC, which add the tool context's records around them.
#include "torvex_types.h"

class FbxNode;
struct pointer_hash;

// The global matrices of a scene's nodes at one evaluation time, each node
// evaluated once: a node's global is composed from its parent's, which is
// kept. Asking at another time forgets what was kept. The scene's transform
// properties must not change while it is in use.
struct fbx_global_transforms;
// Null when it cannot be allocated (the allocator logged).
fbx_global_transforms *NewFbxGlobalTransforms();
// Null is accepted.
void FreeFbxGlobalTransforms(fbx_global_transforms *Globals);

// Evaluates Node's local and global transform at Time (FBX ticks; source
// pivot set, no target, no forced evaluation) and splits each into a
// position (3 floats), a unit quaternion (x, y, z, w) and a 3x3 scale/shear
// (row-major, applied to column vectors). The 3x3 part is the transpose of
// the FBX matrix's upper 3x3 (FBX matrices apply to row vectors); the
// position is its last row. When the polar decomposition does not converge
// (a zero scale makes the matrix singular) it logs the warning "Unable to
// accurately decompose Maya transform Q" and keeps what it produced: the
// rotation is then the identity and the scale/shear the whole 3x3 part, so
// the outputs are finite for a finite transform. Every output is required.
// Globals (may be null) keeps the globals of Node and its ancestors, so the
// nodes of a hierarchy cost one evaluation each however deep it is.
void DecomposeFbxNodeTransform(FbxNode *Node, torvex_int64 Time, torvex_real32 *LocalPosition,
                               torvex_real32 *LocalOrientation, torvex_real32 *LocalScaleShear,
                               torvex_real32 *GlobalPosition, torvex_real32 *GlobalOrientation,
                               torvex_real32 *GlobalScaleShear, fbx_global_transforms *Globals = nullptr);

// Renames Node in the scene to its name without name-space prefix and with
// the class prefix ("Model::") stripped: "ns:Model::Hip" becomes "Hip".
// Every later lookup of the node's name sees the new name.
void StripFbxNodeName(FbxNode *Node);

// The standard CRC-32 (as zlib's crc32) of the node names from Node up its
// parents, each renamed with StripFbxNodeName first, followed by TrackName,
// with no separators. The walk stops after the node whose bone in NodeMap
// is SceneRootBone, or before a parent that NodeMap maps to no bone (absent
// or null). 0 when NodeMap holds no bone for Node itself. NodeMap maps FBX
// nodes to tool bones; SceneRootBone may be null.
torvex_uint32 ComputeFbxNodePathCRC(pointer_hash const *NodeMap, void const *SceneRootBone, FbxNode *Node,
                                    char const *TrackName);

#endif
