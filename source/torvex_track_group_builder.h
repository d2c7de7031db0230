#ifndef TORVEX_TRACK_GROUP_BUILDER_H
#define TORVEX_TRACK_GROUP_BUILDER_H
// The track group builder collects the vector, transform and text tracks of
// one torvex_track_group in any order, keeps each kind sorted by name (equal
// names in the order they were added), owns copies of the curves handed to
// it, counts its own tracks and entries, and lays the finished group out in
// one block: memory the caller sized with GetResultingTrackGroupSize, or one
// push on a memory arena.
//
//   track_group_builder *Builder = BeginTrackGroup("Hero");
//   PushVectorTrack(Builder, "Blink", Key, &WeightCurve);
//   track_group_transform_node *Node = AddTransformTrackNode(Builder, "Spine");
//   Node->Flags = 0;
//   Node->PositionCurve = StoreTrackGroupCurve(Builder, &Position);  (and the other two)
//   BeginTextTrack(Builder, "Notes");
//   PushTextTrackEntry(Builder, 0.5f, "step");
//   EndTextTrack(Builder);
//   torvex_track_group *Group = EndTrackGroup(Builder, Arena);  // frees Builder
//
// Identity curves are never copied: a stored identity of dimension 0 .. 16
// points at one of the shared constant headers in SharedIdentityCurveData.
// Messages are ErrorLog with TrackGroupLogOrigin. A builder belongs to one
// thread.
#include "torvex_balanced_tree.h"
#include "torvex_data_model.h"
#include "torvex_types.h"

struct memory_arena;

enum : torvex_int32 { SharedIdentityCurveCount = 17, TrackGroupNodeBlockCount = 32 };
// DATA: the DaIdentity headers {Format 2, Degree 0, Dimension d}, d = 0 .. 16.
extern torvex_curve_data_DaIdentity const SharedIdentityCurveData[SharedIdentityCurveCount];

struct track_group_vector_node {
  char const *Name;
  torvex_uint32 TrackKey;
  torvex_int32 Dimension;
  torvex_curve2 ValueCurve;
  track_group_vector_node *Next;  // tree order
  balanced_tree_node Links;
};

// The caller fills Flags and the three curves (through StoreTrackGroupCurve);
// a curve slot left alone stays the empty curve.
struct track_group_transform_node {
  char const *Name;
  torvex_uint32 Flags;
  torvex_curve2 OrientationCurve;
  torvex_curve2 PositionCurve;
  torvex_curve2 ScaleShearCurve;
  track_group_transform_node *Next;
  balanced_tree_node Links;
};

struct track_group_text_entry {
  torvex_real32 TimeStamp;
  char const *Text;
  track_group_text_entry *Next;
};

struct track_group_text_node {
  char const *Name;
  torvex_int32 EntryCount;
  track_group_text_entry *FirstEntry;
  track_group_text_entry *LastEntry;
  track_group_text_node *Next;
  balanced_tree_node Links;
};

struct track_group_builder {
  memory_arena *Arena;  // stored curve copies and text entries
  char const *Name;     // not copied
  torvex_int32 VectorTrackCount;
  balanced_tree VectorTracks;
  torvex_int32 TransformTrackCount;
  balanced_tree TransformTracks;
  torvex_int32 TextTrackCount;  // text tracks holding at least one entry
  balanced_tree TextTracks;
  torvex_int32 TextEntryCount;
  torvex_int64 CurveBytes;          // data of every curve stored in Arena
  torvex_int32 IncludeLODErrors;    // one LOD error per transform track when set; cleared here
  track_group_transform_node *CurrentTransformTrack;
  track_group_text_node *CurrentTextTrack;
};

// A builder for a group called Name (not copied), or null when an allocation
// fails (the allocator logs).
track_group_builder *BeginTrackGroup(char const *Name);

// The builder's own copy of Curve, or the shared identity header for an
// identity curve (DaIdentity, or DaK32fC32f without knots and controls, whose
// dimension is 0) of dimension 0 .. 16; an identity of any other dimension
// is copied like any curve. A null or empty Curve, or a copy that fails,
// gives the empty curve {null, null}.
torvex_curve2 StoreTrackGroupCurve(track_group_builder *Builder, torvex_curve2 const *Curve);

// Adds a vector track whose Dimension is the curve's (0 when it has no
// knots) and whose curve is stored. When no node can be had the track is
// dropped.
void PushVectorTrack(track_group_builder *Builder, char const *Name, torvex_uint32 TrackKey,
                     torvex_curve2 const *Curve);
// Adds and counts a transform track called Name with Flags 0 and three empty
// curves, makes it CurrentTransformTrack and returns it for the caller to
// fill; null (nothing counted) when no node can be had.
track_group_transform_node *AddTransformTrackNode(track_group_builder *Builder, char const *Name);

// Adds a text track without entries and makes it CurrentTextTrack (null when
// no node can be had).
void BeginTextTrack(track_group_builder *Builder, char const *Name);
// Appends {TimeStamp, Text} (Text not copied) to CurrentTextTrack and counts
// it. Returns false, adding nothing, without a current track or when the
// entry cannot be allocated.
bool PushTextTrackEntry(track_group_builder *Builder, torvex_real32 TimeStamp, char const *Text);
// Clears CurrentTextTrack. A track that received no entry is not written.
void EndTextTrack(track_group_builder *Builder);

// Bytes EndTrackGroupInPlace needs (a multiple of 4). 0 for a null builder;
// 0 with the parameter-check message when the group reaches 2^31 bytes.
torvex_int32 GetResultingTrackGroupSize(track_group_builder const *Builder);
// Lays the group out in Memory (GetResultingTrackGroupSize bytes, 4-byte
// aligned, not cleared): tracks of each kind in name order, text tracks
// without entries left out, transform curves' data in the order position,
// orientation, scale/shear, every LOD error 0x7f0fffff, AccumulationFlags 2,
// no periodic loop, no extended data. InitialPlacement and LoopTranslation
// are the caller's. Null for a null builder or Memory, or when the size is
// refused. Frees the builder in every case.
torvex_track_group *EndTrackGroupInPlace(track_group_builder *Builder, void *Memory);
// As EndTrackGroupInPlace into one cleared block pushed on Arena
// (InitialPlacement and LoopTranslation stay zero). Null when the push
// fails. Frees the builder in every case.
torvex_track_group *EndTrackGroup(track_group_builder *Builder, memory_arena *Arena);

#endif
