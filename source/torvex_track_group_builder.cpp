// The track group builder: three name-ordered trees of nodes, curves copied
// into an arena, one aggregate layout for the finished group.
#include "torvex_track_group_builder.h"

#include <cstddef>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_string.h"

// Each entry is a DaIdentity header whose dimension equals its index, so an identity curve of
// dimension d can point at entry d instead of being copied, and IsSharedIdentity can recognise
// such a curve by address alone.
#define TORVEX_SHARED_IDENTITY(d) {{DaIdentityFormat, 0}, d}
torvex_curve_data_DaIdentity const SharedIdentityCurveData[SharedIdentityCurveCount] = {
    TORVEX_SHARED_IDENTITY(0),  TORVEX_SHARED_IDENTITY(1),  TORVEX_SHARED_IDENTITY(2),
    TORVEX_SHARED_IDENTITY(3),  TORVEX_SHARED_IDENTITY(4),  TORVEX_SHARED_IDENTITY(5),
    TORVEX_SHARED_IDENTITY(6),  TORVEX_SHARED_IDENTITY(7),  TORVEX_SHARED_IDENTITY(8),
    TORVEX_SHARED_IDENTITY(9),  TORVEX_SHARED_IDENTITY(10), TORVEX_SHARED_IDENTITY(11),
    TORVEX_SHARED_IDENTITY(12), TORVEX_SHARED_IDENTITY(13), TORVEX_SHARED_IDENTITY(14),
    TORVEX_SHARED_IDENTITY(15), TORVEX_SHARED_IDENTITY(16)};
#undef TORVEX_SHARED_IDENTITY

namespace {

// The largest real32 the runtime uses as a bound.
torvex_uint32 const UnboundedLODErrorBits = 0x7f0fffffu;

// This is the failure result throughout the builder: no type and no data object. The sampler's
// CurveIsIdentityOrEmpty treats a null object as empty, so a track that carries it samples as
// identity.
torvex_curve2 const EmptyCurve = {{nullptr, nullptr}};

// Takes a node from Tree (a new block of 32 when none is free), names it,
// clears the rest and inserts it after every node of an equal name, so equal
// names keep their order of addition. Null when no node can be had.
template <class node>
node *InsertNamedNode(balanced_tree *Tree, char const *Name) {
  // Each node keeps its own fields before Links and the tree's bookkeeping from Links on. Clearing
  // exactly LinksOffset bytes therefore resets Name, the data and Next, and leaves the links the
  // pool has just set up.
  size_t const LinksOffset = offsetof(node, Links);
  balanced_tree_node *Links =
      TakeBalancedTreeNode(Tree, sizeof(node), LinksOffset, TrackGroupNodeBlockCount, __FILE__, __LINE__);
  if (!Links) return nullptr;
  node *Node = GetBalancedTreeOwner<node>(Links, LinksOffset);
  std::memset((void *)Node, 0, LinksOffset);
  Node->Name = Name;
  // The predicate is true when the new Name sorts at or after Other, so the new node lands to the
  // right of every equal name. For example, two tracks added as "Spine" keep the order in which
  // they were added.
  balanced_tree_neighbours Around = InsertBalancedTreeNode(Tree, Links, [&](balanced_tree_node *Other) {
    return StringDifference(Name, GetBalancedTreeOwner<node>(Other, LinksOffset)->Name) >= 0;
  });
  // Next forms a singly linked list in tree order. The in-order predecessor now points to the new
  // node and the new node points to its successor, so WriteTrackGroup can walk each kind without
  // the tree.
  if (Around.Previous) GetBalancedTreeOwner<node>(Around.Previous, LinksOffset)->Next = Node;
  if (Around.Next) Node->Next = GetBalancedTreeOwner<node>(Around.Next, LinksOffset);
  return Node;
}

// The leftmost tree node has the smallest name and starts the Next chain. The result is null for
// an empty tree.
template <class node>
node *FirstNode(balanced_tree const *Tree) {
  return Tree->Leftmost ? GetBalancedTreeOwner<node>(Tree->Leftmost, offsetof(node, Links)) : nullptr;
}

// Reserves one block of TrackGroupNodeBlockCount nodes up front, so a builder returned by
// BeginTrackGroup already has nodes for each kind.
template <class node>
bool GrowFirstBlock(balanced_tree *Tree) {
  return GrowBalancedTreeNodePool(Tree, sizeof(node), offsetof(node, Links), TrackGroupNodeBlockCount,
                                  __FILE__, __LINE__);
}

// Curves returned by StoreTrackGroupCurve point into Arena, so they become invalid here. The names
// and texts belong to the caller and are not freed.
void FreeTrackGroupBuilder(track_group_builder *Builder) {
  FreeMemoryArena(Builder->Arena);
  FreeBalancedTreeNodes(&Builder->VectorTracks);
  FreeBalancedTreeNodes(&Builder->TransformTracks);
  FreeBalancedTreeNodes(&Builder->TextTracks);
  TorvexDeallocate(Builder);
}

// True only for data lying inside the 17-entry table. Such curves are passed on by reference and
// take no bytes in CurveData.
bool IsSharedIdentity(torvex_curve2 const *Curve) {
  void const *Data = Curve->CurveData.Object;
  return Data >= (void const *)SharedIdentityCurveData &&
         Data < (void const *)(SharedIdentityCurveData + SharedIdentityCurveCount);
}

// The dimension a copy of Curve is built with: an identity keeps its own, any
// other curve has the dimension of its controls (0 without knots).
torvex_int32 GetCopyDimension(torvex_curve2 const *Curve) {
  // A DaIdentity header carries its own dimension. Any other identity format, such as DaK32fC32f
  // without knots, fails the knot test and gets dimension 0.
  if (CurveIsIdentity(Curve) && Curve->CurveData.Object &&
      ((torvex_curve_data_header const *)Curve->CurveData.Object)->Format == DaIdentityFormat)
    return GetDimension(Curve);
  return GetKnotCount(Curve) != 0 ? GetDimension(Curve) : 0;
}

// A builder that copies Source in its own format.
void InitializeCopyBuilder(curve_builder *Builder, torvex_curve2 const *Source) {
  torvex_curve_data_header const *Header = (torvex_curve_data_header const *)Source->CurveData.Object;
  // The copy keeps the source's format type and degree. Its dimension comes from GetCopyDimension
  // and its knot count from the source.
  InitializeCurveBuilder(Builder, Source->CurveData.Type, Header->Degree, GetCopyDimension(Source),
                         GetKnotCount(Source));
  Builder->SourceCurve = Source;
}

// A result of 0 means there is nothing to copy: either the curve has no format descriptor or it is
// a shared identity. Otherwise the result is the builder's exact byte count. This is the same
// value StoreTrackGroupCurve adds to CurveBytes, which is what sizes the CurveData region.
torvex_int32 GetCopyDataSize(torvex_curve2 const *Curve) {
  if (!GetCurveFormatDescriptor(Curve) || IsSharedIdentity(Curve)) return 0;
  curve_builder Builder;
  InitializeCopyBuilder(&Builder, Curve);
  return GetResultingCurveDataSize(&Builder);
}

// Copies a stored curve into the result: a shared identity or the empty curve
// as the reference itself, any other curve rebuilt at *Cursor, which advances
// by its data size.
torvex_curve2 CopyStoredCurve(torvex_curve2 const *Stored, char **Cursor) {
  torvex_int32 Size = GetCopyDataSize(Stored);
  // A zero-size curve that has a descriptor, such as a shared identity, is returned as it stands.
  // A curve without one becomes EmptyCurve.
  if (Size == 0) return GetCurveFormatDescriptor(Stored) ? *Stored : EmptyCurve;
  curve_builder Builder;
  InitializeCopyBuilder(&Builder, Stored);
  torvex_curve2 Copy = EmptyCurve;
  // Even when the copy fails, the cursor still advances by Size, so every later curve lands at the
  // offset the plan reserved for it.
  if (!EndCurveDataInPlace(&Builder, &Copy, *Cursor, false)) Copy = EmptyCurve;
  *Cursor += Size;
  return Copy;
}

// Pointers into the single block, filled by the aggregate allocation in the order PlanTrackGroup
// registers them.
struct track_group_layout {
  torvex_track_group *Group;
  torvex_vector_track *VectorTracks;
  torvex_real32_element *LODErrors;
  torvex_transform_track *TransformTracks;
  torvex_text_track *TextTracks;
  torvex_text_track_entry *Entries;
  char *CurveData;
};

torvex_uint32 LODErrorCount(track_group_builder const *Builder) {
  return Builder->IncludeLODErrors ? (torvex_uint32)Builder->TransformTrackCount : 0;
}

// Both GetResultingTrackGroupSize and EndTrackGroupInPlace run this plan, so the builder must not
// change between the two calls. CurveData is sized from CurveBytes, so every stored curve reserves
// its bytes here, even one never attached to a track.
void PlanTrackGroup(aggr_allocation *Plan, track_group_builder const *Builder, track_group_layout *Layout) {
  BeginAggrAlloc(Plan);
  AggrAllocPtr(Plan, Layout->Group);
  AggrAllocArrayPtr(Plan, (torvex_uint64)Builder->VectorTrackCount, Layout->VectorTracks);
  AggrAllocArrayPtr(Plan, LODErrorCount(Builder), Layout->LODErrors);
  AggrAllocArrayPtr(Plan, (torvex_uint64)Builder->TransformTrackCount, Layout->TransformTracks);
  AggrAllocArrayPtr(Plan, (torvex_uint64)Builder->TextTrackCount, Layout->TextTracks);
  AggrAllocArrayPtr(Plan, (torvex_uint64)Builder->TextEntryCount, Layout->Entries);
  AggrAllocArrayPtr(Plan, (torvex_uint64)Builder->CurveBytes, Layout->CurveData);
}

// Cursor walks through CurveData in this order: vector value curves first, then, for each
// transform track, position, orientation and scale/shear. Each non-shared curve uses as many bytes
// as it used when it was stored.
void WriteTrackGroup(track_group_builder const *Builder, track_group_layout const *Layout) {
  torvex_track_group *Group = Layout->Group;
  char *Cursor = Layout->CurveData;
  Group->Name = Builder->Name;

  Group->VectorTrackCount = Builder->VectorTrackCount;
  // A count of zero gives a null array rather than a pointer into the block.
  Group->VectorTracks = Builder->VectorTrackCount ? Layout->VectorTracks : nullptr;
  torvex_vector_track *Vector = Layout->VectorTracks;
  for (track_group_vector_node *Node = FirstNode<track_group_vector_node>(&Builder->VectorTracks); Node;
       Node = Node->Next, ++Vector) {
    Vector->Name = Node->Name;
    Vector->TrackKey = Node->TrackKey;
    Vector->Dimension = Node->Dimension;
    Vector->ValueCurve = CopyStoredCurve(&Node->ValueCurve, &Cursor);
  }

  Group->TransformTrackCount = Builder->TransformTrackCount;
  Group->TransformTracks = Builder->TransformTrackCount ? Layout->TransformTracks : nullptr;
  torvex_transform_track *Transform = Layout->TransformTracks;
  for (track_group_transform_node *Node = FirstNode<track_group_transform_node>(&Builder->TransformTracks);
       Node; Node = Node->Next, ++Transform) {
    Transform->Name = Node->Name;
    Transform->Flags = (torvex_int32)Node->Flags;
    Transform->PositionCurve = CopyStoredCurve(&Node->PositionCurve, &Cursor);
    Transform->OrientationCurve = CopyStoredCurve(&Node->OrientationCurve, &Cursor);
    Transform->ScaleShearCurve = CopyStoredCurve(&Node->ScaleShearCurve, &Cursor);
  }

  Group->TextTrackCount = Builder->TextTrackCount;
  Group->TextTracks = Builder->TextTrackCount ? Layout->TextTracks : nullptr;
  torvex_text_track *Text = Layout->TextTracks;
  torvex_text_track_entry *Entry = Layout->Entries;
  for (track_group_text_node *Node = FirstNode<track_group_text_node>(&Builder->TextTracks); Node;
       Node = Node->Next) {
    // A text track without entries is skipped and Text does not advance. This matches
    // TextTrackCount, which counts a track only when its first entry is pushed. All tracks share
    // the Entries array, and each track points at its own first entry.
    if (Node->EntryCount <= 0) continue;
    Text->Name = Node->Name;
    Text->EntryCount = Node->EntryCount;
    Text->Entries = Entry;
    for (track_group_text_entry const *From = Node->FirstEntry; From; From = From->Next, ++Entry) {
      Entry->TimeStamp = From->TimeStamp;
      Entry->Text = From->Text;
    }
    ++Text;
  }

  torvex_uint32 LODCount = LODErrorCount(Builder);
  Group->TransformLODErrorCount = (torvex_int32)LODCount;
  Group->TransformLODErrors = LODCount ? Layout->LODErrors : nullptr;
  // The constant's bit pattern is copied straight into the real32 field.
  for (torvex_uint32 i = 0; i < LODCount; ++i)
    std::memcpy(&Layout->LODErrors[i].Real32, &UnboundedLODErrorBits, sizeof(torvex_real32));
  Group->AccumulationFlags = 2;
  Group->PeriodicLoop = nullptr;
  Group->ExtendedData.Type = nullptr;
  Group->ExtendedData.Object = nullptr;
}

}  // namespace

// The builder is zeroed first, so every count starts at 0, the trees are empty and CurveBytes is
// 0. Any failure during setup frees whatever had been created and returns null.
track_group_builder *BeginTrackGroup(char const *Name) {
  track_group_builder *Builder = TorvexAllocateArray(track_group_builder, 1);
  if (!Builder) return nullptr;
  std::memset(Builder, 0, sizeof(*Builder));
  Builder->Name = Name;
  Builder->Arena = NewMemoryArena();
  if (!Builder->Arena || !GrowFirstBlock<track_group_vector_node>(&Builder->VectorTracks) ||
      !GrowFirstBlock<track_group_transform_node>(&Builder->TransformTracks) ||
      !GrowFirstBlock<track_group_text_node>(&Builder->TextTracks)) {
    FreeTrackGroupBuilder(Builder);
    return nullptr;
  }
  return Builder;
}

torvex_curve2 StoreTrackGroupCurve(track_group_builder *Builder, torvex_curve2 const *Curve) {
  if (!Builder || !Curve || !GetCurveFormatDescriptor(Curve)) return EmptyCurve;
  // For example, a DaIdentity curve of dimension 4 becomes a reference to
  // SharedIdentityCurveData[4] and costs no arena space. An identity of dimension 20 falls through
  // and is copied like any other curve.
  if (CurveIsIdentity(Curve)) {
    torvex_int32 Dimension = GetCopyDimension(Curve);
    if (Dimension >= 0 && Dimension < SharedIdentityCurveCount) {
      torvex_curve2 Shared;
      Shared.CurveData.Type = torvex_curve_data_DaIdentity_type;
      Shared.CurveData.Object = (void *)&SharedIdentityCurveData[Dimension];
      return Shared;
    }
  }
  torvex_int32 Size = GetCopyDataSize(Curve);
  // A copy size of 0, or a failed push, gives the empty curve and adds nothing to CurveBytes.
  void *Memory = Size > 0 ? MemoryArenaPush(Builder->Arena, Size) : nullptr;
  if (!Memory) return EmptyCurve;
  curve_builder CopyBuilder;
  InitializeCopyBuilder(&CopyBuilder, Curve);
  torvex_curve2 Copy = EmptyCurve;
  // If the build fails, the pushed arena bytes stay allocated but are not counted in CurveBytes.
  if (!EndCurveDataInPlace(&CopyBuilder, &Copy, Memory, false)) return EmptyCurve;
  Builder->CurveBytes += Size;
  return Copy;
}

void PushVectorTrack(track_group_builder *Builder, char const *Name, torvex_uint32 TrackKey,
                     torvex_curve2 const *Curve) {
  if (!Builder) return;
  track_group_vector_node *Node = InsertNamedNode<track_group_vector_node>(&Builder->VectorTracks, Name);
  if (!Node) return;
  Node->TrackKey = TrackKey;
  // The dimension comes from the caller's curve, not from the stored copy. A null curve gives 0
  // here, and StoreTrackGroupCurve turns it into the empty curve.
  Node->Dimension = Curve && GetKnotCount(Curve) != 0 ? GetDimension(Curve) : 0;
  Node->ValueCurve = StoreTrackGroupCurve(Builder, Curve);
  ++Builder->VectorTrackCount;
}

track_group_transform_node *AddTransformTrackNode(track_group_builder *Builder, char const *Name) {
  if (!Builder) return nullptr;
  track_group_transform_node *Node =
      InsertNamedNode<track_group_transform_node>(&Builder->TransformTracks, Name);
  if (!Node) return nullptr;
  // The track is counted as soon as it is created, so a node the caller never fills is still
  // written, with Flags 0 and three empty curves.
  ++Builder->TransformTrackCount;
  Builder->CurrentTransformTrack = Node;
  return Node;
}

void BeginTextTrack(track_group_builder *Builder, char const *Name) {
  if (!Builder) return;
  // A previous current track is replaced even without EndTextTrack. A failed insertion leaves this
  // null, so later PushTextTrackEntry calls return false.
  Builder->CurrentTextTrack = InsertNamedNode<track_group_text_node>(&Builder->TextTracks, Name);
}

bool PushTextTrackEntry(track_group_builder *Builder, torvex_real32 TimeStamp, char const *Text) {
  if (!Builder || !Builder->CurrentTextTrack) return false;
  track_group_text_entry *Entry =
      (track_group_text_entry *)MemoryArenaPush(Builder->Arena, sizeof(track_group_text_entry));
  if (!Entry) return false;
  Entry->TimeStamp = TimeStamp;
  Entry->Text = Text;
  Entry->Next = nullptr;
  track_group_text_node *Track = Builder->CurrentTextTrack;
  // Entries are appended at the tail, so they keep the order in which they were pushed. They are
  // not sorted by TimeStamp.
  if (Track->LastEntry)
    Track->LastEntry->Next = Entry;
  else
    Track->FirstEntry = Entry;
  Track->LastEntry = Entry;
  if (Track->EntryCount++ == 0) ++Builder->TextTrackCount;
  ++Builder->TextEntryCount;
  return true;
}

void EndTextTrack(track_group_builder *Builder) {
  if (Builder) Builder->CurrentTextTrack = nullptr;
}

torvex_int32 GetResultingTrackGroupSize(track_group_builder const *Builder) {
  if (!Builder) return 0;
  aggr_allocation Plan;
  track_group_layout Layout;
  PlanTrackGroup(&Plan, Builder, &Layout);
  // The total is rounded up to a multiple of 4; for example, 1001 bytes becomes 1004. A refused
  // plan, or a size of 2^31 or more, fails the check, which returns 0.
  torvex_uint64 Size = (Plan.TotalSize + 3) & ~(torvex_uint64)3;
  CheckParameter(!Plan.Refused && Size < ((torvex_uint64)1 << 31), TrackGroupLogOrigin, 0);
  return (torvex_int32)Size;
}

torvex_track_group *EndTrackGroupInPlace(track_group_builder *Builder, void *Memory) {
  if (!Builder) return nullptr;
  torvex_track_group *Group = nullptr;
  // Sizing first means a refused plan writes nothing to Memory. The plan is then run again because
  // the sizing run's layout stays local to GetResultingTrackGroupSize.
  if (Memory && GetResultingTrackGroupSize(Builder) > 0) {
    aggr_allocation Plan;
    track_group_layout Layout;
    PlanTrackGroup(&Plan, Builder, &Layout);
    // Only after this call do the Layout pointers point into Memory, so WriteTrackGroup must
    // follow it.
    if (EndAggrAllocInPlace(&Plan, Memory)) {
      WriteTrackGroup(Builder, &Layout);
      Group = Layout.Group;
    }
  }
  // The written group never points into the builder's arena: curve data is rebuilt into the block
  // or refers to the shared identities. Freeing the builder therefore leaves the group intact,
  // while names and texts stay the caller's.
  FreeTrackGroupBuilder(Builder);
  return Group;
}

torvex_track_group *EndTrackGroup(track_group_builder *Builder, memory_arena *Arena) {
  if (!Builder) return nullptr;
  torvex_int32 Size = GetResultingTrackGroupSize(Builder);
  void *Memory = Size > 0 ? MemoryArenaPush(Arena, Size) : nullptr;
  if (!Memory) {
    FreeTrackGroupBuilder(Builder);
    return nullptr;
  }
  // This clearing is what leaves InitialPlacement and LoopTranslation zero, since WriteTrackGroup
  // never writes them.
  std::memset(Memory, 0, (size_t)Size);
  return EndTrackGroupInPlace(Builder, Memory);
}
