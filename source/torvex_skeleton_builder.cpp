#include "torvex_skeleton_builder.h"

#include <algorithm>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_memory.h"

namespace {

torvex_int64 RoundUpTo4(torvex_int64 Size) { return (Size + 3) & ~(torvex_int64)3; }

torvex_int64 SkeletonRecordSize() { return RoundUpTo4(sizeof(torvex_skeleton)); }

torvex_int32 ParentOf(skeleton_builder const *Builder, torvex_int32 Bone) {
  return Builder->Bones[Bone].ParentIndex;
}

// A parent may name an allotted bone that was never added: such a bone
// becomes a root before anything follows the parent links.
void RootBonesWithUnaddedParents(skeleton_builder *Builder) {
  for (torvex_int32 Bone = 0; Bone < Builder->UsedBoneCount; ++Bone) {
    torvex_int32 &Parent = Builder->Bones[Bone].ParentIndex;
    if (Parent == -1 || (Parent >= 0 && Parent < Builder->UsedBoneCount)) continue;
    TorvexLog(ErrorLog, SkeletonLogOrigin, "Bone %d has parent %d, which was never added", Bone, Parent);
    Parent = -1;
  }
}

// Walks every parent chain once, marking the chain being walked in State; a
// parent already on the chain closes a circle, and that link is cut so the
// bone that named it becomes a root. Every chain ends at a root afterwards.
void CutParentCycles(skeleton_builder *Builder, torvex_int32 *State) {
  enum : torvex_int32 { Unvisited = 0, OnChain = 1, Done = 2 };
  torvex_int32 const Count = Builder->UsedBoneCount;
  for (torvex_int32 Bone = 0; Bone < Count; ++Bone) State[Bone] = Unvisited;
  for (torvex_int32 Start = 0; Start < Count; ++Start) {
    for (torvex_int32 Bone = Start; Bone != -1 && State[Bone] == Unvisited; Bone = ParentOf(Builder, Bone)) {
      State[Bone] = OnChain;
      torvex_int32 const Parent = ParentOf(Builder, Bone);
      if (Parent != -1 && State[Parent] == OnChain) {
        TorvexLog(ErrorLog, SkeletonLogOrigin, "Circular parenting chain located at bone %d", Parent);
        Builder->Bones[Bone].ParentIndex = -1;
      }
    }
    for (torvex_int32 Bone = Start; Bone != -1 && State[Bone] == OnChain; Bone = ParentOf(Builder, Bone))
      State[Bone] = Done;
  }
}

// Every ancestor A of a bone receives the length of the bone's offset from
// its parent as seen in A's frame, when that is larger than what A holds.
void SpreadOffsetLengthsToAncestors(skeleton_builder *Builder) {
  for (torvex_int32 Bone = 0; Bone < Builder->UsedBoneCount; ++Bone) {
    torvex_real32 Offset[3];
    Copy3(Offset, Builder->Bones[Bone].LocalTransform.Position);
    for (torvex_int32 Parent = ParentOf(Builder, Bone); Parent != -1; Parent = ParentOf(Builder, Parent)) {
      skeleton_builder_bone &Ancestor = Builder->Bones[Parent];
      torvex_real32 const Length = VectorLength3(Offset);
      if (Length > Ancestor.LODError) Ancestor.LODError = Length;
      VectorTransform3x3InPlace(Offset, Ancestor.LocalTransform.ScaleShear[0]);
      RotateVectorByQuaternion(Offset, Ancestor.LocalTransform.Orientation);
    }
  }
}

// Bones without children take half their parent's error; then errors are
// carried up so that no bone ends with a larger error than its parent.
void SettleLODErrors(skeleton_builder *Builder) {
  for (torvex_int32 Bone = 0; Bone < Builder->UsedBoneCount; ++Bone) {
    skeleton_builder_bone &Current = Builder->Bones[Bone];
    if (Current.LODError < 0.0f) {
      if (Current.ParentIndex == -1)
        Builder->LODType = 0;
      else
        Current.LODError = 0.5f * Builder->Bones[Current.ParentIndex].LODError;
    }
    for (torvex_int32 Child = Bone, Parent = Current.ParentIndex; Parent != -1;
         Child = Parent, Parent = ParentOf(Builder, Parent)) {
      torvex_real32 const ChildError = Builder->Bones[Child].LODError;
      if (ChildError > Builder->Bones[Parent].LODError) Builder->Bones[Parent].LODError = ChildError;
    }
  }
}

// Appends Bone, after its ancestors not yet placed, to Order and records
// each one's place in the builder's placement table. Chain is working room
// for UsedBoneCount indices.
void PlaceBoneAfterAncestors(skeleton_builder *Builder, torvex_int32 Bone, torvex_int32 *Order,
                             torvex_int32 &PlacedCount, torvex_int32 *Chain) {
  torvex_int32 ChainLength = 0;
  for (torvex_int32 Current = Bone; Current != -1 && Builder->Placement[Current] == -1;
       Current = ParentOf(Builder, Current))
    Chain[ChainLength++] = Current;
  while (ChainLength > 0) {
    torvex_int32 const Current = Chain[--ChainLength];
    Builder->Placement[Current] = PlacedCount;
    Order[PlacedCount++] = Current;
  }
}

// Order receives the added bones with every parent before its children: the
// roots in the order added, then every other bone in that order, each after
// those of its ancestors not yet placed.
void PlaceBones(skeleton_builder *Builder, torvex_int32 *Order, torvex_int32 *Chain) {
  torvex_int32 PlacedCount = 0;
  for (int Pass = 0; Pass < 2; ++Pass)
    for (torvex_int32 Bone = 0; Bone < Builder->UsedBoneCount; ++Bone)
      if ((Pass == 1 || ParentOf(Builder, Bone) == -1) && Builder->Placement[Bone] == -1)
        PlaceBoneAfterAncestors(Builder, Bone, Order, PlacedCount, Chain);
}

// Final[bone] = the bone's output index once the placed order is sorted by
// decreasing LOD error; the sort is stable, so equal errors keep parents
// before children. Sorted is working room for UsedBoneCount indices.
void SortPlacedBonesByLODError(skeleton_builder const *Builder, torvex_int32 const *Order,
                               torvex_int32 *Sorted, torvex_int32 *Final) {
  torvex_int32 const Count = Builder->UsedBoneCount;
  for (torvex_int32 Place = 0; Place < Count; ++Place) Sorted[Place] = Order[Place];
  std::stable_sort(Sorted, Sorted + Count, [Builder](torvex_int32 A, torvex_int32 B) {
    return Builder->Bones[A].LODError > Builder->Bones[B].LODError;
  });
  for (torvex_int32 Place = 0; Place < Count; ++Place) Final[Sorted[Place]] = Place;
}

void WriteBone(skeleton_builder_bone const *Source, torvex_int32 ParentIndex, char const *Name,
               torvex_bone *Out) {
  MakeEmptyDataTypeObject(torvex_bone_type, Out);
  Out->Name = Name;
  Out->ParentIndex = ParentIndex;
  Out->Transform = Source->LocalTransform;
  std::memcpy(Out->InverseWorldTransform, Source->InverseWorld4x4, sizeof(Out->InverseWorldTransform));
  Out->LODError = Source->LODError;
}

// Writes every bone at its final index; names go to the name area in the
// placed order.
void WriteBones(skeleton_builder const *Builder, torvex_int32 const *Order, torvex_int32 const *Final,
                torvex_bone *Bones, char *NameArea) {
  for (torvex_int32 Place = 0; Place < Builder->UsedBoneCount; ++Place) {
    skeleton_builder_bone const *Source = &Builder->Bones[Order[Place]];
    char const *Name = nullptr;
    if (Source->Name) {
      size_t const Size = std::strlen(Source->Name) + 1;
      std::memcpy(NameArea, Source->Name, Size);
      Name = NameArea;
      NameArea += Size;
    }
    torvex_int32 const Parent = Source->ParentIndex;
    WriteBone(Source, Parent == -1 ? -1 : Final[Parent], Name, &Bones[Final[Order[Place]]]);
  }
}

torvex_int32 ChooseLODType(skeleton_builder const *Builder, torvex_skeleton const *Skeleton) {
  if (Skeleton->BoneCount == 0) return 0;
  if (Skeleton->Bones[0].LODError == 0.0f) return 0;
  return Builder->LODType;
}

}  // namespace

skeleton_builder *BeginSkeleton(torvex_int32 BoneCount) {
  CheckParameter(BoneCount >= 0, SkeletonLogOrigin, nullptr);
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, alignof(skeleton_builder_bone));
  skeleton_builder *Builder;
  skeleton_builder_bone *Bones;
  torvex_int32 *Placement;
  AggrAllocPtr(&Plan, Builder);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)BoneCount, Bones);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)BoneCount, Placement);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  Builder->BoneCount = BoneCount;
  Builder->UsedBoneCount = 0;
  Builder->Bones = Bones;
  Builder->LODType = 1;
  Builder->Placement = Placement;
  for (torvex_int32 Bone = 0; Bone < BoneCount; ++Bone) Placement[Bone] = -1;
  return Builder;
}

void AddBone(skeleton_builder *Builder, char const *Name, torvex_real32 const *Position,
             torvex_real32 const *Orientation, torvex_real32 const *ScaleShear,
             torvex_real32 const *InverseWorld4x4) {
  CheckParameter(Builder && Position && Orientation && ScaleShear && InverseWorld4x4, SkeletonLogOrigin, );
  if (Builder->UsedBoneCount >= Builder->BoneCount) {
    TorvexLog(ErrorLog, SkeletonLogOrigin, "AddBone called after all allotted bones were already used");
    return;
  }
  skeleton_builder_bone &Bone = Builder->Bones[Builder->UsedBoneCount++];
  Bone.ParentIndex = -1;
  Bone.Name = Name;
  Bone.LocalTransform.Flags = HasPosition | HasOrientation | HasScaleShear;
  Copy3(Bone.LocalTransform.Position, Position);
  Copy4(Bone.LocalTransform.Orientation, Orientation);
  std::memcpy(Bone.LocalTransform.ScaleShear, ScaleShear, sizeof(Bone.LocalTransform.ScaleShear));
  RecomputeTransformFlags(&Bone.LocalTransform);
  Copy4x4(Bone.InverseWorld4x4, InverseWorld4x4);
  Bone.LODError = -1.0f;
}

void SetBoneParent(skeleton_builder *Builder, torvex_int32 BoneIndex, torvex_int32 ParentIndex) {
  CheckParameter(Builder, SkeletonLogOrigin, );
  if (BoneIndex < 0 || BoneIndex >= Builder->BoneCount) {
    TorvexLog(ErrorLog, SkeletonLogOrigin, "SetBoneParent bone index (%d) is out of specified bone domain (%d)",
              BoneIndex, Builder->BoneCount);
    return;
  }
  if (ParentIndex < -1 || ParentIndex >= Builder->BoneCount) {
    TorvexLog(ErrorLog, SkeletonLogOrigin, "SetBoneParent parent index (%d) is out of specified bone domain (%d)",
              ParentIndex, Builder->BoneCount);
    ParentIndex = -1;
  }
  Builder->Bones[BoneIndex].ParentIndex = ParentIndex;
}

torvex_int32 GetResultingSkeletonSize(skeleton_builder const *Builder) {
  CheckParameter(Builder, SkeletonLogOrigin, 0);
  torvex_int64 Size = SkeletonRecordSize() + RoundUpTo4((torvex_int64)Builder->UsedBoneCount * sizeof(torvex_bone));
  for (torvex_int32 Bone = 0; Bone < Builder->UsedBoneCount; ++Bone)
    if (Builder->Bones[Bone].Name) Size += (torvex_int64)std::strlen(Builder->Bones[Bone].Name) + 1;
  Size = RoundUpTo4(Size);
  CheckParameter(Size < ((torvex_int64)1 << 31), SkeletonLogOrigin, 0);
  return (torvex_int32)Size;
}

torvex_skeleton *EndSkeletonInPlace(skeleton_builder *Builder, void *Block, torvex_int32 *RemapTable) {
  if (!Builder) return nullptr;
  torvex_int32 const Count = Builder->UsedBoneCount;
  torvex_int32 *Working = Block ? TorvexAllocateArray(torvex_int32, 3 * (torvex_uint64)Count + 1) : nullptr;
  if (!Working) {
    TorvexDeallocate(Builder);
    return nullptr;
  }
  torvex_int32 *Order = Working;
  torvex_int32 *Scratch = Working + Count;
  torvex_int32 *Final = Working + 2 * (torvex_int64)Count;

  RootBonesWithUnaddedParents(Builder);
  CutParentCycles(Builder, Scratch);
  SpreadOffsetLengthsToAncestors(Builder);
  SettleLODErrors(Builder);
  PlaceBones(Builder, Order, Scratch);
  SortPlacedBonesByLODError(Builder, Order, Scratch, Final);

  torvex_skeleton *Skeleton = (torvex_skeleton *)Block;
  MakeEmptyDataTypeObject(torvex_skeleton_type, Skeleton);
  torvex_bone *Bones = (torvex_bone *)((char *)Block + SkeletonRecordSize());
  char *NameArea = (char *)Bones + RoundUpTo4((torvex_int64)Count * sizeof(torvex_bone));
  WriteBones(Builder, Order, Final, Bones, NameArea);
  Skeleton->BoneCount = Count;
  Skeleton->Bones = Count ? Bones : nullptr;
  Skeleton->LODType = ChooseLODType(Builder, Skeleton);
  if (RemapTable)
    for (torvex_int32 Bone = 0; Bone < Count; ++Bone) RemapTable[Bone] = Final[Bone];

  TorvexDeallocate(Working);
  TorvexDeallocate(Builder);
  return Skeleton;
}
