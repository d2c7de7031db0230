#ifndef FBX_TORVEX_SKIN_WEIGHTS_H
#define FBX_TORVEX_SKIN_WEIGHTS_H
// The skin weights of one mesh, gathered per control point for the mesh
// phase. Everything in the record comes from AllocateMemory.
#include "fbx_torvex_tool_context.h"
#include "torvex_types.h"

struct pointer_hash;
struct tool_bone;
struct tool_mesh;

struct skin_influence {
  torvex_uint32 BoneIndex;
  torvex_real32 Weight;
  skin_influence *Next;
};

// A block of ControlPointCount influences; blocks are chained newest first.
struct skin_influence_block {
  skin_influence_block *Next;
  torvex_int32 Used;
  skin_influence *Entries;
};

// A record that holds one bone until the bone array is built.
struct skin_bone_record {
  torvex_uint32 BoneIndex;
  tool_bone *Bone;
  skin_bone_record *Next;
};

struct skin_weights {
  torvex_int32 ControlPointCount;
  torvex_int32 MaxInfluences;           // the largest influence count of any control point
  torvex_int32 *InfluenceCounts;        // per control point
  skin_influence **InfluenceLists;      // per control point, newest first
  skin_influence_block *Blocks;
  torvex_uint32 BoneCount;              // bone indices run in order of first appearance
  pointer_hash *BoneMap;                // tool_bone -> bone index
  skin_bone_record *BoneRecords;        // until BoneArray is built
  tool_bone **BoneArray;                // BoneCount entries
  torvex_int32 CurrentVertex;           // -1 after building; for the mesh phase
  torvex_uint64 *WeightScratch;         // MaxInfluences entries; for the mesh phase
};

// The weights of every linked cluster of every skin of Mesh's node, one
// influence per (control point, weight) entry whose link node the
// context's node map holds a bone for (zero weights too). Null when the
// node has no mesh or skin, or the record cannot be made. A weight that is
// not a finite number (also as a float) is ignored, with one warning for the
// mesh: "Mesh %s: %d skin weights that are not finite numbers were
// ignored". A failed bone
// array logs "Unable to allocate bone array", a failed scratch "Unable to
// allocate weight array"; the record is returned then. Free with
// FreeSkinWeights.
skin_weights *BuildSkinWeights(tool_context *Context, tool_mesh *Mesh);
// Adds an influence of Bone with Weight to control point Index. An index
// outside [0, n) (negative too) logs "Skinning vertex index %d is out of
// range [0, %d)" and adds nothing. A new bone takes the next bone index.
void AddSkinWeight(skin_weights *Weights, torvex_int32 Index, torvex_real32 Weight, tool_bone *Bone);
// Frees the blocks, lists, bone array, scratch, bone map and the record;
// null is accepted.
void FreeSkinWeights(skin_weights *Weights);

#endif
