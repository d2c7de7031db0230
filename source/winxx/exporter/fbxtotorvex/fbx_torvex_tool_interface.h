#ifndef FBX_TORVEX_TOOL_INTERFACE_H
#define FBX_TORVEX_TOOL_INTERFACE_H
// The FBX tool interface: the only place where the exporter framework meets
// the FBX scene. Every call takes the export's tool_context (or a record of
// the graph it built) and runs on the export thread.
#include <vector>

#include "fbx_torvex_tool_context.h"
#include "torvex_types.h"

class FbxNode;
class FbxAnimStack;
class FbxScene;
struct memory_arena;
struct pointer_hash;
struct string_table;
struct tool_bone;
struct tool_mesh;
struct tool_node_graph;
struct tool_vector_track;
struct torvex_mesh;

// Builds the tool node graph of Context's scene (the caller frees it with
// DestroyToolNodeGraph): a bone for every node under the scene's root except
// "|groundPlane_transform" subtrees, a mesh for every node with a geometry,
// a material entry for every surface material and every texture object its
// channels reach (a node without materials gets a new one named "Material"
// and, for a mesh, a by-polygon material layer of zeros), one texture per
// file name (compared ignoring A-Z case and "\" against "/"). Renames every
// bone's node without name-space and class prefixes, chooses the scene root
// bone (a name containing "TorvexRootBone", any case; two log "Found two
// SRBs in the scene. ..." and the one added first wins), merges each
// hierarchy into one node, attaches meshes to their owners or, when
// skinned, to their clusters' bones (never removing the scene root bone),
// adds the take (logging "Processing FBX Take %s") and the blend shapes,
// and closes the import progress window. Fills Context's four maps and sets
// its scene root bone. Null when the graph itself cannot be allocated.
tool_node_graph *BuildFbxNodeGraph(tool_context *Context);

// Destroys Context's FBX scene (with every object of it) and sets
// Context->Scene to null: for an export whose tree is in its file builder,
// so the packaging that follows has the scene's memory. Nothing may read the
// scene, its graph or its maps afterwards. Null and a released scene are
// accepted.
void ReleaseToolScene(tool_context *Context);

// The name of the file the scene was authored in: the document-info property
// "Original|ApplicationNativeFile", interned in Strings; when the scene or
// the property is missing or empty (as Blender writes it), the context's input path (not interned, valid
// while the context lives).
char const *GetSourceFileName(tool_context const *Context, string_table *Strings);

// Bone's scene node's local and global transform at Context's evaluation
// time, each as a position (3 floats), a unit quaternion (4 floats, x y z w)
// and a 3x3 scale/shear (9 floats, row-major, for column vectors). Finite
// for a finite transform (a zero scale gives the identity rotation, with the
// warning "Unable to accurately decompose Maya transform Q"). Every output
// is required; a bone without scene node logs the parameter check and
// leaves the outputs untouched.
void DecomposeNodeTransform(tool_context const *Context, tool_bone const *Bone, torvex_real32 *LocalPosition,
                            torvex_real32 *LocalOrientation, torvex_real32 *LocalScaleShear,
                            torvex_real32 *GlobalPosition, torvex_real32 *GlobalOrientation,
                            torvex_real32 *GlobalScaleShear);

// The key stored with Track: the CRC-32 (as zlib's crc32) of the names of
// the track's bone's scene node and its mapped ancestors, up to and
// including the scene root bone's node, followed by the track's name. 0
// when the node map holds no bone for the bone's scene node.
torvex_uint32 ComputeNodePathCRC(tool_context const *Context, tool_vector_track const *Track);

// Whole frames in the scene's timeline default span at the scene's time
// mode (exact, partial frames dropped); 0 without a scene.
torvex_int32 GetTimelineFrameCount(tool_context const *Context);

// Sets Built's ExtendedData to Mesh's scene node's user properties and
// "FbxConverterVersion" = 1 (type and object in Arena, texts in Strings).
// An unmapped property type logs "FBX type does not map to torvex type!"
// and is skipped.
void BuildUserPropertyData(tool_mesh const *Mesh, torvex_mesh *Built, memory_arena *Arena, string_table *Strings);

// Adds to Graph a vector track for every animated numeric or vector user
// property of Node in every animation stack of Scene (its node merged into
// Bone's), and to Bone an animated enumeration per curve of an animated
// enumeration property. A track that cannot be allocated is dropped.
void CollectAnimationCurves(tool_node_graph *Graph, FbxNode *Node, tool_bone *Bone, FbxScene *Scene);
// The same over the scene's stacks listed once (ListLayeredAnimStacks), as
// the walk over every node of the scene uses it.
void CollectAnimationCurves(tool_node_graph *Graph, FbxNode *Node, tool_bone *Bone,
                            std::vector<FbxAnimStack *> const &Stacks);

// Sets Context's node map entry for Node to Bone (null marks a removed
// bone), adding the key when absent; logs "Out of space in pointer hash
// table" (PointerHashLogOrigin) when it cannot be added.
void SetNodeMapping(tool_context *Context, FbxNode *Node, tool_bone *Bone);

// Sets Map's entry for Key to Value, adding the key when absent; logs "Out
// of space in pointer hash table" (PointerHashLogOrigin) when it cannot be
// added. A null Map logs the parameter check.
void SetPointerMapping(pointer_hash *Map, void const *Key, void *Value);

#endif
