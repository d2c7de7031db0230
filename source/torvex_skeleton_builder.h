#ifndef TORVEX_SKELETON_BUILDER_H
#define TORVEX_SKELETON_BUILDER_H
// The skeleton builder turns a list of bones (name, local transform, inverse
// world matrix, parent) into one torvex_skeleton laid out in a block the
// caller supplies. On the way it orders the bones so that every parent comes
// before its children, gives every bone a LOD error from the bone offsets,
// sorts the bones by decreasing LOD error and chooses the skeleton's LODType.
//
//   skeleton_builder *Builder = BeginSkeleton(Count);
//   AddBone(Builder, ...);                 // once per bone; index = order added
//   SetBoneParent(Builder, Bone, Parent);  // once per bone with a parent
//   torvex_int32 Size = GetResultingSkeletonSize(Builder);
//   torvex_skeleton *Skeleton = EndSkeletonInPlace(Builder, Block, Remap);
//
// Every message goes out with SkeletonLogOrigin.
#include "torvex_data_model.h"
#include "torvex_types.h"

struct skeleton_builder_bone {
  torvex_int32 ParentIndex;        // index among the added bones; -1 for a root
  char const *Name;                // the caller's text, copied only by EndSkeletonInPlace; may be null
  torvex_transform LocalTransform; // relative to the parent
  torvex_real32 InverseWorld4x4[16];
  torvex_real32 LODError;          // -1 until EndSkeletonInPlace computes it
};

// One block: this record, then the bone records, then the placement table.
struct skeleton_builder {
  torvex_int32 BoneCount;          // allotted bones; the bound of every index check
  torvex_int32 UsedBoneCount;      // bones added so far
  skeleton_builder_bone *Bones;
  torvex_int32 LODType;            // 1, or 0 once a root without children is met
  torvex_int32 *Placement;         // per allotted bone: -1, or its index in the output
};

// A builder for at most BoneCount bones (0 is allowed). Null when the
// allocation fails (the allocator logs) or BoneCount is negative (the
// parameter-check message).
skeleton_builder *BeginSkeleton(torvex_int32 BoneCount);

// Appends a bone with no parent. Its local transform gets the given parts
// (Position 3 floats, Orientation a quaternion x, y, z, w, ScaleShear 9
// floats, a row-major 3x3) with flags recomputed from the values; the 16 floats of
// InverseWorld4x4 are copied unchanged. Name is kept as a pointer and must
// stay valid until EndSkeletonInPlace; it may be null. Once all allotted
// bones are used it logs "AddBone called after all allotted bones were
// already used" and adds nothing. A null builder logs the parameter check.
void AddBone(skeleton_builder *Builder, char const *Name, torvex_real32 const *Position,
             torvex_real32 const *Orientation, torvex_real32 const *ScaleShear,
             torvex_real32 const *InverseWorld4x4);

// Makes ParentIndex the parent of BoneIndex; -1 makes the bone a root. Both
// are checked against the allotted bone count. A bone index outside
// [0, BoneCount) logs "SetBoneParent bone index (%d) is out of specified bone
// domain (%d)" and changes nothing; a parent index outside [-1, BoneCount)
// logs "SetBoneParent parent index (%d) is out of specified bone domain (%d)"
// and makes the bone a root. A parent that is allotted but never added, and
// parent cycles, are caught by EndSkeletonInPlace. A null builder logs the
// parameter check.
void SetBoneParent(skeleton_builder *Builder, torvex_int32 BoneIndex, torvex_int32 ParentIndex);

// The bytes EndSkeletonInPlace needs: the skeleton record and the bone
// records, each rounded up to 4 bytes, plus every bone name with its
// terminating zero, the total rounded up to 4. A total of 2^31 bytes or
// more logs the parameter-check message and gives 0, as does a null builder.
torvex_int32 GetResultingSkeletonSize(skeleton_builder const *Builder);

// Builds the skeleton into Block (GetResultingSkeletonSize bytes, not cleared
// first) and returns it at the start of Block, with its Name null for the
// caller to set; the bone names are copied into Block. The output holds
// every added bone: each parent before its children, then sorted by
// decreasing LOD error (equal errors keep their order). When RemapTable is
// not null (at least UsedBoneCount entries), entry i becomes the output index
// of the i-th bone added.
//
// Parents are checked before any walk: a parent that was allotted but never
// added logs "Bone %d has parent %d, which was never added" and the bone
// becomes a root; a parent chain that comes back to itself logs "Circular
// parenting chain located at bone %d" (the bone met again) and the link that
// closes the circle is cut, its bone becoming a root. Every output bone's
// ParentIndex is -1 or the index of an earlier bone.
//
// Always frees the builder. Null when Builder or Block is null, or when the
// working memory cannot be allocated.
torvex_skeleton *EndSkeletonInPlace(skeleton_builder *Builder, void *Block, torvex_int32 *RemapTable);

#endif
