/*
 * Tests the track group builder. Groups are filled through a builder with transform nodes, vector
 * tracks, text tracks and stored curves, sized with GetResultingTrackGroupSize, and then ended
 * either into caller memory or onto a memory arena; both endings consume the builder. The tests
 * check byte sizes, name ordering, sharing of identity curves, LOD errors, refused arguments,
 * behaviour under injected allocation failures, and that a finished group survives being written
 * to a file and loaded back. Allocation checks bracket most tests, so a builder or curve left
 * unfreed makes them fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "curve_test_support.h"
#include "heap_failure.h"
#include "loaded_tree.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_data_tree_writer.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_track_group_builder.h"
#include "torvex_track_sampling.h"
#include "torvex_transform.h"
#include "writer_bytes.h"

namespace {

// A DaK32fC32f curve of dimension 3 with two knots; freed by the caller.
torvex_curve2 *MakePositionCurve(torvex_real32 Offset) {
  // Degree 1 with knots 0 and 1 and two 3-element controls. Offset goes into the first element of
  // the first control, and Offset + 3 into the second, so tests can tell curves apart by decoding
  // Controls[0].
  return BuildTestCurve(DaK32fC32fFormat, 1, 3, {0.0f, 1.0f},
                        {Offset, 1.0f, 2.0f, Offset + 3.0f, 4.0f, 5.0f}, 2);
}

torvex_curve2 *MakeIdentityCurve(torvex_int32 Dimension) {
  // An identity curve carries only a dimension, with no knots or controls. The builder maps
  // dimensions inside the SharedIdentityCurveData table onto shared entries instead of copying
  // them.
  return BuildTestCurve(DaIdentityFormat, 0, Dimension, {}, {}, 0);
}

// Copies the float's bytes into an integer so a test can compare an exact bit pattern. memcpy
// avoids reading the float through an integer pointer.
torvex_uint32 Bits(torvex_real32 Value) {
  torvex_uint32 Result;
  std::memcpy(&Result, &Value, 4);
  return Result;
}

// Builds the same group twice, ends one in place and one on an arena.
struct two_groups {
  // Zero-filled storage for the in-place group plus four guard bytes. The group returned by
  // EndTrackGroupInPlace points into this storage, so it must stay alive and must not be resized
  // while InPlace is used.
  std::vector<char> Memory;
  // Owns the arena-ended group. The destructor frees the arena, so OnArena dangles once the struct
  // is gone.
  memory_arena *Arena = NewMemoryArena();
  torvex_track_group *InPlace = nullptr, *OnArena = nullptr;
  ~two_groups() { FreeMemoryArena(Arena); }
};

// Runs Fill on two fresh builders because ending a group consumes its builder. The first is sized
// and ended into Memory, the second is ended onto the arena, so each test checks both endings on
// identical contents.
template <class fill>
void BuildBoth(two_groups *Both, fill Fill) {
  track_group_builder *First = BeginTrackGroup("Group");
  ASSERT_NE(nullptr, First);
  Fill(First);
  torvex_int32 Size = GetResultingTrackGroupSize(First);
  ASSERT_GT(Size, 0);
  // Every group size asked for must be a multiple of four.
  EXPECT_EQ(0, Size % 4);
  Both->Memory.assign((size_t)Size, 0);  // InitialPlacement and LoopTranslation are the caller's
  // Appends four 0x5a guard bytes past Size. The check after ending fails if the in-place write
  // went beyond the size it reported.
  Both->Memory.resize((size_t)Size + 4, '\x5a');
  Both->InPlace = EndTrackGroupInPlace(First, Both->Memory.data());
  track_group_builder *Second = BeginTrackGroup("Group");
  ASSERT_NE(nullptr, Second);
  Fill(Second);
  Both->OnArena = EndTrackGroup(Second, Both->Arena);
  ASSERT_NE(nullptr, Both->InPlace);
  ASSERT_NE(nullptr, Both->OnArena);
  EXPECT_EQ('\x5a', Both->Memory[(size_t)Size]) << "nothing written past the size asked";
}

// An empty group needs 164 bytes, the base that the later size formulas start from.
// AccumulationFlags comes out as 2, and every count and optional pointer is empty.
TEST(TrackGroupBuilder, EmptyGroupIs164BytesWithAccumulationFlags2) {
  void *Start = BeginAllocationCheck();
  {
    two_groups Both;
    BuildBoth(&Both, [](track_group_builder *) {});
    // The four guard bytes are not part of the group.
    EXPECT_EQ(164u, Both.Memory.size() - 4);
    for (torvex_track_group *Group : {Both.InPlace, Both.OnArena}) {
      EXPECT_STREQ("Group", Group->Name);
      EXPECT_EQ(2, Group->AccumulationFlags);
      EXPECT_EQ(0, Group->VectorTrackCount);
      EXPECT_EQ(0, Group->TransformTrackCount);
      EXPECT_EQ(0, Group->TransformLODErrorCount);
      EXPECT_EQ(0, Group->TextTrackCount);
      EXPECT_EQ(nullptr, +Group->PeriodicLoop);
      EXPECT_EQ(nullptr, +Group->ExtendedData.Type);
    }
  }
  EXPECT_TRUE(EndAllocationCheck(Start));
}

// Adds tracks out of order to check the order the builder writes: sorted by name, with tracks that
// share a name kept in the order they were pushed.
TEST(TrackGroupBuilder, TracksComeOutInNameOrderAndEqualNamesInOrderOfAddition) {
  void *Start = BeginAllocationCheck();
  {
    std::vector<torvex_curve2 *> Curves;
    for (int i = 0; i < 40; ++i) Curves.push_back(MakePositionCurve((torvex_real32)i));
    torvex_curve2 *Identity9 = MakeIdentityCurve(9);
    two_groups Both;
    BuildBoth(&Both, [&](track_group_builder *Builder) {
      for (char const *Name : {"b", "a", "c"}) {
        track_group_transform_node *Node = AddTransformTrackNode(Builder, Name);
        ASSERT_NE(nullptr, Node);
        // Flags holds the name's character and the position curve is Curves[Name - 'a']. After
        // sorting, track i must therefore carry 'a' + i and a first control of i; "b", added
        // first, gets Curves[1].
        Node->Flags = (torvex_uint32)Name[0];
        Node->PositionCurve = StoreTrackGroupCurve(Builder, Curves[(size_t)(Name[0] - 'a')]);
        // Identity9 is stored twice per node, but each store should point at
        // SharedIdentityCurveData[9] and add no curve bytes.
        Node->OrientationCurve = StoreTrackGroupCurve(Builder, Identity9);
        Node->ScaleShearCurve = StoreTrackGroupCurve(Builder, Identity9);
      }
      // 40 tracks of one name, spread over two node blocks, between others.
      PushVectorTrack(Builder, "z", 100, Curves[0]);
      // Each "same" track gets key i and Curves[i], so after sorting the keys prove the order of
      // addition survived.
      for (int i = 0; i < 40; ++i) PushVectorTrack(Builder, "same", (torvex_uint32)i, Curves[(size_t)i]);
      PushVectorTrack(Builder, "a", 200, Identity9);
      BeginTextTrack(Builder, "y");
      PushTextTrackEntry(Builder, 0.5f, "first");
      PushTextTrackEntry(Builder, 0.25f, "second");
      EndTextTrack(Builder);
      // A text track closed without entries is dropped: the builder counts two text tracks, not
      // three.
      BeginTextTrack(Builder, "never");
      EndTextTrack(Builder);
      BeginTextTrack(Builder, "x");
      PushTextTrackEntry(Builder, 1.0f, "only");
      EndTextTrack(Builder);
      // Once EndTextTrack has closed the current track, pushing an entry is refused and returns
      // false.
      EXPECT_FALSE(PushTextTrackEntry(Builder, 2.0f, "no current track"));
      EXPECT_EQ(3, Builder->TransformTrackCount);
      EXPECT_EQ(42, Builder->VectorTrackCount);
      EXPECT_EQ(2, Builder->TextTrackCount);
      EXPECT_EQ(3, Builder->TextEntryCount);
    });
    // Both ways of ending must produce the same printed tree.
    EXPECT_EQ(PrintDataTree(torvex_track_group_type, Both.InPlace),
              PrintDataTree(torvex_track_group_type, Both.OnArena));
    for (torvex_track_group *Group : {Both.InPlace, Both.OnArena}) {
      ASSERT_EQ(3, Group->TransformTrackCount);
      for (int i = 0; i < 3; ++i) {
        torvex_transform_track const &Track = Group->TransformTracks[i];
        EXPECT_EQ(std::string(1, (char)('a' + i)), +Track.Name);
        EXPECT_EQ('a' + i, Track.Flags);
        EXPECT_EQ((torvex_real32)i, DecodeTestCurve(&Track.PositionCurve).Controls[0]);
        EXPECT_EQ((void const *)&SharedIdentityCurveData[9], +Track.OrientationCurve.CurveData.Object);
        EXPECT_EQ((void const *)&SharedIdentityCurveData[9], +Track.ScaleShearCurve.CurveData.Object);
      }
      ASSERT_EQ(42, Group->VectorTrackCount);
      EXPECT_STREQ("a", Group->VectorTracks[0].Name);
      EXPECT_EQ(0, Group->VectorTracks[0].Dimension) << "an identity curve gives dimension 0";
      for (int i = 0; i < 40; ++i) {
        torvex_vector_track const &Track = Group->VectorTracks[1 + i];
        EXPECT_STREQ("same", Track.Name);
        EXPECT_EQ((torvex_uint32)i, Track.TrackKey);
        EXPECT_EQ(3, Track.Dimension);
        EXPECT_EQ((torvex_real32)i, DecodeTestCurve(&Track.ValueCurve).Controls[0]);
      }
      EXPECT_STREQ("z", Group->VectorTracks[41].Name);
      ASSERT_EQ(2, Group->TextTrackCount);
      EXPECT_STREQ("x", Group->TextTracks[0].Name);
      EXPECT_STREQ("y", Group->TextTracks[1].Name);
      // Entries keep the order they were pushed, not time order: "first" at 0.5 stays ahead of the
      // 0.25 entry.
      ASSERT_EQ(2, Group->TextTracks[1].EntryCount);
      EXPECT_STREQ("first", Group->TextTracks[1].Entries[0].Text);
      EXPECT_EQ(0.25f, Group->TextTracks[1].Entries[1].TimeStamp);
    }
    // Transform curve data lies in the order position, orientation, scale/shear
    // after the vector tracks' curves; the shared identities add no bytes.
    torvex_int32 DataSize = GetCurveSize(Curves[0]) - (torvex_int32)sizeof(torvex_curve2);
    // The group takes 164 bytes, plus 32 per vector track, 60 per transform track, 20 per text
    // track and 12 per text entry. On top come 44 copies of curve data: 40 "same", "z" and three
    // transform positions. Curves[0] is stored three times and counted three times, so equal
    // source curves are not merged; "a" and the orientations are identities and add nothing.
    torvex_int32 Expected = 164 + 42 * 32 + 3 * 60 + 2 * 20 + 3 * 12 + 44 * DataSize;
    EXPECT_EQ((size_t)Expected, Both.Memory.size() - 4);
    for (torvex_curve2 *Curve : Curves) TorvexDeallocate(Curve);
    TorvexDeallocate(Identity9);
  }
  EXPECT_TRUE(EndAllocationCheck(Start));
}

// Checks StoreTrackGroupCurve on curves with nothing ordinary to copy: identities inside and
// outside the shared table, a negative dimension, a curve with null type and object, and transform
// slots never filled.
TEST(TrackGroupBuilder, IdentitiesOfAnyDimensionAndEmptyCurvesAreStoredSafely) {
  track_group_builder *Builder = BeginTrackGroup("G");
  ASSERT_NE(nullptr, Builder);
  // A DaK32fC32f curve without knots or controls is an identity of dimension 0.
  torvex_curve2 *Bare = BuildTestCurve(DaK32fC32fFormat, 0, 0, {}, {}, 0);
  torvex_curve2 Stored = StoreTrackGroupCurve(Builder, Bare);
  // The bare curve maps to shared identity 0 rather than to a copy.
  EXPECT_EQ((void const *)&SharedIdentityCurveData[0], +Stored.CurveData.Object);
  EXPECT_EQ(0, GetDimension(&Stored));
  // An identity whose dimension lies outside the table is its own copy.
  torvex_curve2 *Wide = MakeIdentityCurve(40);
  Stored = StoreTrackGroupCurve(Builder, Wide);
  EXPECT_NE(nullptr, +Stored.CurveData.Object);
  EXPECT_NE(+Wide->CurveData.Object, +Stored.CurveData.Object);
  EXPECT_EQ(40, GetDimension(&Stored));
  // Bare added nothing, so all four bytes counted so far are the copy of the 40-wide identity's
  // data.
  EXPECT_EQ(4, Builder->CurveBytes);
  torvex_curve2 *Negative = MakeIdentityCurve(0);
  ((torvex_curve_data_DaIdentity *)Negative->CurveData.Object)->Dimension = -3;
  Stored = StoreTrackGroupCurve(Builder, Negative);
  EXPECT_EQ(-3, GetDimension(&Stored));
  torvex_curve2 const Empty = {{nullptr, nullptr}};
  // A curve with null type and object is stored as it is, still empty.
  Stored = StoreTrackGroupCurve(Builder, &Empty);
  EXPECT_EQ(nullptr, +Stored.CurveData.Type);
  EXPECT_EQ(nullptr, +Stored.CurveData.Object);
  // A transform track whose slots stay empty is written with empty curves.
  AddTransformTrackNode(Builder, "Unfilled");
  memory_arena *Arena = NewMemoryArena();
  torvex_track_group *Group = EndTrackGroup(Builder, Arena);
  ASSERT_NE(nullptr, Group);
  ASSERT_EQ(1, Group->TransformTrackCount);
  EXPECT_EQ(nullptr, +Group->TransformTracks[0].PositionCurve.CurveData.Object);
  EXPECT_EQ(nullptr, +Group->TransformTracks[0].OrientationCurve.CurveData.Type);
  FreeMemoryArena(Arena);
  for (torvex_curve2 *Curve : {Bare, Wide, Negative}) TorvexDeallocate(Curve);
}

// Tests LOD error output and the builder's refusals. A refused ending must still free the builder.
TEST(TrackGroupBuilder, LODErrorsAndRefusals) {
  track_group_builder *Builder = BeginTrackGroup("G");
  ASSERT_NE(nullptr, Builder);
  AddTransformTrackNode(Builder, "One");
  AddTransformTrackNode(Builder, "Two");
  // Set after the nodes are added. It adds one 4-byte LOD error per transform track to the size.
  Builder->IncludeLODErrors = 1;
  std::vector<char> Memory((size_t)GetResultingTrackGroupSize(Builder));
  EXPECT_EQ(164u + 2 * 4 + 2 * 60, Memory.size());
  torvex_track_group *Group = EndTrackGroupInPlace(Builder, Memory.data());
  ASSERT_NE(nullptr, Group);
  ASSERT_EQ(2, Group->TransformLODErrorCount);
  // The second track's LOD error is compared by bit pattern, so even a nearby float fails.
  EXPECT_EQ(0x7f0fffffu, Bits(Group->TransformLODErrors[1].Real32));

  // A null builder gives null.
  EXPECT_EQ(nullptr, EndTrackGroupInPlace(nullptr, Memory.data()));
  void *Start = BeginAllocationCheck();
  Builder = BeginTrackGroup("G");
  EXPECT_EQ(nullptr, EndTrackGroupInPlace(Builder, nullptr)) << "the builder is still freed";
  Builder = BeginTrackGroup("G");
  // A curve byte count of 2^31 makes the size refused: 0 is returned and a parameter-check message
  // is logged from TrackGroupLogOrigin.
  Builder->CurveBytes = (torvex_int64)1 << 31;
  {
    log_capture Capture;
    EXPECT_EQ(0, GetResultingTrackGroupSize(Builder));
    EXPECT_TRUE(Capture.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
    EXPECT_EQ(TrackGroupLogOrigin, Capture.Messages[0].Origin);
  }
  // Reset so the builder can be freed by an ending with null memory. That ending returns null but
  // still frees the builder, as the allocation check confirms.
  Builder->CurveBytes = 0;
  EndTrackGroupInPlace(Builder, nullptr);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

// heap_failure_guard takes each count from 0 to 11, so allocation failures land at successive
// points in building and ending. Whatever fails, the result must be either null or a group with no
// more than the 40 nodes added, and nothing may leak.
TEST(TrackGroupBuilder, FailedAllocationsDropTracksOrLeaveEmptyCurvesAndLeakNothing) {
  torvex_curve2 *Curve = MakePositionCurve(1.0f);
  for (torvex_int64 Successes = 0; Successes < 12; ++Successes) {
    void *Start = BeginAllocationCheck();
    {
      log_capture Quiet;
      heap_failure_guard Guard(Successes);
      track_group_builder *Builder = BeginTrackGroup("G");
      if (Builder) {
        PushVectorTrack(Builder, "v", 1, Curve);
        BeginTextTrack(Builder, "t");
        PushTextTrackEntry(Builder, 0.0f, "e");
        for (int i = 0; i < 40; ++i) AddTransformTrackNode(Builder, "n");
        // A stack arena. ClearMemoryArena releases whatever EndTrackGroup put on it, whether or
        // not a group came back.
        memory_arena Arena = {4, nullptr};
        torvex_track_group *Group = EndTrackGroup(Builder, &Arena);
        if (Group) {
          EXPECT_LE(Group->TransformTrackCount, 40);
        }
        ClearMemoryArena(&Arena);
      }
    }
    EXPECT_TRUE(EndAllocationCheck(Start)) << Successes;
  }
  TorvexDeallocate(Curve);
}

// A group of every kind of track, with a periodic loop, written into a file
// under an animation and loaded back: the tree prints the same and its
// tracks sample the same.
TEST(TrackGroupBuilder, GroupSurvivesTheDataTreeWriterAndLoader) {
  // h is √½, so (0, 0, h, h) is a quarter turn about z.
  float const h = 0.70710678f;
  torvex_curve2 *Position = MakePositionCurve(2.0f);
  torvex_curve2 *Orientation = BuildTestCurve(D4nK16uC15uFormat, 1, 4, {0, 1}, {0, 0, 0, 1, 0, 0, h, h}, 2);
  torvex_curve2 *Scale = BuildTestCurve(D9I1K8uC8uFormat, 1, 9, {0, 1},
                                        {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 0, 0, 0, 2}, 2);
  torvex_curve2 *Identity4 = MakeIdentityCurve(4);
  memory_arena *Arena = NewMemoryArena();
  track_group_builder *Builder = BeginTrackGroup("Hero");
  ASSERT_NE(nullptr, Builder);
  PushVectorTrack(Builder, "Blink", 7, Position);
  track_group_transform_node *Node = AddTransformTrackNode(Builder, "Spine");
  Node->PositionCurve = StoreTrackGroupCurve(Builder, Position);
  Node->OrientationCurve = StoreTrackGroupCurve(Builder, Orientation);
  Node->ScaleShearCurve = StoreTrackGroupCurve(Builder, Scale);
  Node = AddTransformTrackNode(Builder, "Hips");
  Node->OrientationCurve = StoreTrackGroupCurve(Builder, Identity4);
  BeginTextTrack(Builder, "Notes");
  PushTextTrackEntry(Builder, 0.5f, "step");
  EndTextTrack(Builder);
  torvex_track_group *Group = EndTrackGroup(Builder, Arena);
  ASSERT_NE(nullptr, Group);
  // The builder leaves InitialPlacement and LoopTranslation to the caller, so they are set on the
  // finished group before writing.
  MakeIdentityTransform(&Group->InitialPlacement);
  Group->LoopTranslation[1] = 3.0f;
  torvex_periodic_loop Loop = {2.0f, 0.5f, 1.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Loop is a local, so the group's pointer to it is only valid inside this test, where the writer
  // reads it.
  Group->PeriodicLoop = &Loop;

  torvex_animation Animation;
  MakeEmptyDataTypeObject(torvex_animation_type, &Animation);
  Animation.Name = "Walk";
  Animation.Duration = 1.0f;
  Animation.TrackGroupCount = 1;
  // A pointer to the one group serves as a one-element array. The root lists the same group a
  // second time.
  Animation.TrackGroups = &Group;
  torvex_animation *Animations[1] = {&Animation};
  torvex_file_info Root;
  MakeEmptyDataTypeObject(torvex_file_info_type, &Root);
  Root.AnimationCount = 1;
  Root.Animations = Animations;
  Root.TrackGroupCount = 1;
  Root.TrackGroups = &Group;

  torvex_file_magic_block Magic = {KnownMagicValues[NativeMagicValueIndex].Magic, 0, 0, {0, 0}};
  file_builder *File = BeginFile(&Magic);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(&Root, 6, 0);
  ASSERT_NE(nullptr, Writer);
  EXPECT_TRUE(WriteDataTreeToFileBuilder(Writer, File));
  EndFileDataTreeWriting(Writer);
  file_writer *Memory = CreateMemoryWriter(4096);
  EXPECT_TRUE(EndFileToWriter(File, Memory));
  std::vector<torvex_uint8> const Bytes = TakeMemoryWriterBytes(Memory);
  loaded_tree Tree;
  std::string Error;
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree, &Error)) << Error;
  EXPECT_EQ(PrintDataTree(torvex_vauntry_file_info_type, &Root), PrintDataTree(Tree.RootType, Tree.RootObject));
  torvex_file_info const *Loaded = (torvex_file_info const *)Tree.RootObject;
  torvex_animation *LoadedAnimation;
  // The loaded arrays hold pointers; memcpy reads the first one without assuming its alignment.
  std::memcpy(&LoadedAnimation, Loaded->Animations, sizeof(LoadedAnimation));
  torvex_track_group *LoadedGroup;
  std::memcpy(&LoadedGroup, LoadedAnimation->TrackGroups, sizeof(LoadedGroup));
  ASSERT_EQ(2, LoadedGroup->TransformTrackCount);
  transform_track_sampler Sampler = {};
  // Every kind bit is set, so each part of each transform is sampled.
  Sampler.SampleKinds = 0x3f;
  for (float Time : {0.0f, 0.3f, 1.0f}) {
    curve_sample_context const Context = {Time, 0.0f, 0, 0, 0};
    for (int Track = 0; Track < 2; ++Track) {
      torvex_transform Written, Read;
      // Only Flags is cleared by hand. memcmp then demands bit-identical transforms from the
      // written and the loaded tracks at each time.
      Written.Flags = Read.Flags = 0;
      SampleTransformTrack(&Context, &Group->TransformTracks[Track], &Sampler, &Written);
      SampleTransformTrack(&Context, &LoadedGroup->TransformTracks[Track], &Sampler, &Read);
      EXPECT_EQ(0, std::memcmp(&Written, &Read, sizeof(Written))) << Time << " " << Track;
    }
  }
  FreeLoadedTree(&Tree);
  FreeMemoryArena(Arena);
  for (torvex_curve2 *Curve : {Position, Orientation, Scale, Identity4}) TorvexDeallocate(Curve);
}

}  // namespace
