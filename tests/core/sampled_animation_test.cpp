#include <gtest/gtest.h>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_sampled_animation.h"

namespace {

int CountLiveBlocksAfter(void *Start) {
  // The live blocks form a ring; walk it once from the start block.
  allocation_header *StartHeader = GetAllocationHeader(Start);
  int Count = 0;
  for (allocation_header *Header = StartHeader->Next; Header && Header != StartHeader; Header = Header->Next)
    if (Header->AllocationNumber > StartHeader->AllocationNumber) ++Count;
  return Count;
}

TEST(SampledAnimation, FreshBufferIsZeroAndOneSampleRoundTrips) {
  void *Start = BeginAllocationCheck();
  sampled_animation *Animation = BeginSampledAnimation(3, 5);
  ASSERT_NE(nullptr, Animation);
  EXPECT_EQ(0u, Animation->InOneBlock);
  EXPECT_EQ(3, Animation->TrackCount);
  EXPECT_EQ(5, Animation->SampleCount);
  for (torvex_int32 Track = 0; Track < 3; ++Track) {
    for (torvex_int32 i = 0; i < 5 * 3; ++i) EXPECT_EQ(0.0f, GetSampledPositions(Animation, Track)[i]);
    for (torvex_int32 i = 0; i < 5 * 4; ++i) EXPECT_EQ(0.0f, GetSampledOrientations(Animation, Track)[i]);
    for (torvex_int32 i = 0; i < 5 * 9; ++i) EXPECT_EQ(0.0f, GetSampledScaleShears(Animation, Track)[i]);
  }
  torvex_real32 In[16], Out[16] = {};
  for (int i = 0; i < 16; ++i) In[i] = 1.5f + (torvex_real32)i;
  SetSampledTransform(Animation, 2, 4, In, In + 3, In + 7);
  GetSampledTransform(Animation, 2, 4, Out, Out + 3, Out + 7);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(In[i], Out[i]) << i;
  EXPECT_EQ(In[0], GetSampledPositions(Animation, 2)[12]) << "sample s of a track starts at 3s";
  EXPECT_EQ(In[3], GetSampledOrientations(Animation, 2)[16]);
  EXPECT_EQ(In[7], GetSampledScaleShears(Animation, 2)[36]);
  EXPECT_EQ(0.0f, GetSampledPositions(Animation, 1)[12]) << "other tracks untouched";
  FreeSampledAnimation(Animation);
  FreeSampledAnimation(nullptr);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(SampledAnimation, NoTracksMakesFourBlocks) {
  void *Start = BeginAllocationCheck();
  sampled_animation *Animation = BeginSampledAnimation(0, 7);
  ASSERT_NE(nullptr, Animation);
  EXPECT_EQ(0, Animation->TrackCount);
  EXPECT_EQ(4, CountLiveBlocksAfter(Start));
  FreeSampledAnimation(Animation);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(SampledAnimation, BadTrackIndexLogsForEachArrayAndCopiesNothing) {
  sampled_animation *Animation = BeginSampledAnimation(2, 3);
  ASSERT_NE(nullptr, Animation);
  torvex_real32 In[16], Out[16];
  for (int i = 0; i < 16; ++i) In[i] = 7.0f, Out[i] = -1.0f;
  for (torvex_int32 Track : {-1, 2}) {
    log_capture Capture;
    SetSampledTransform(Animation, Track, 0, In, In + 3, In + 7);
    EXPECT_EQ(3, Capture.CountOfType(ErrorLog));
    EXPECT_TRUE(Capture.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
    EXPECT_EQ(TrackGroupLogOrigin, Capture.Messages[0].Origin);
    Capture.Clear();
    GetSampledTransform(Animation, Track, 0, Out, Out + 3, Out + 7);
    EXPECT_EQ(3, Capture.CountOfType(ErrorLog));
    EXPECT_EQ(nullptr, GetSampledPositions(Animation, Track));
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(-1.0f, Out[i]);
  for (torvex_int32 Track = 0; Track < 2; ++Track)
    for (torvex_int32 i = 0; i < 9; ++i) EXPECT_EQ(0.0f, GetSampledPositions(Animation, Track)[i]);
  FreeSampledAnimation(Animation);
}

TEST(SampledAnimation, NegativeCountsAndEveryFailedAllocationLeaveNothing) {
  {
    log_capture Capture;
    EXPECT_EQ(nullptr, BeginSampledAnimation(-1, 4));
    EXPECT_EQ(nullptr, BeginSampledAnimation(4, -1));
    EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
  }
  // 4 blocks for the record and pointer arrays, 3 per track.
  for (torvex_int64 Successes = 0; Successes < 4 + 3 * 3; ++Successes) {
    void *Start = BeginAllocationCheck();
    {
      log_capture Quiet;
      heap_failure_guard Guard(Successes);
      EXPECT_EQ(nullptr, BeginSampledAnimation(3, 2)) << Successes;
    }
    EXPECT_TRUE(EndAllocationCheck(Start)) << Successes;
  }
}

// Sets the stop flag once StopAfter tracks are allocated, as a Cancel press
// on another thread may at any moment, and counts the tracks allocated.
torvex_uint8 StopFlag = 0;
torvex_int32 StopAfter = 0;
torvex_int32 TracksAllocated = 0;
void SetStopAfterSomeTracks(torvex_int32) {
  if (++TracksAllocated == StopAfter) __atomic_store_n(&StopFlag, 1, __ATOMIC_RELEASE);
}

// The stop flag used to be unknown: a long take's every array was still
// allocated and cleared after a Cancel press. Set after any track (or
// before the first), the allocation now gives up before the next track,
// frees what it made and returns null without a message.
TEST(SampledAnimation, StopFlagSetAfterSomeTracksLeavesNothing) {
  struct stop_case {
    torvex_int32 StopAfter;     // tracks allocated when the flag is set; 0: set before the call
    torvex_int32 TracksMade;    // tracks the allocation makes
  } const Cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}};
  for (stop_case const &Case : Cases) {
    SCOPED_TRACE(Case.StopAfter);
    StopFlag = Case.StopAfter == 0 ? 1 : 0;
    StopAfter = Case.StopAfter;
    TracksAllocated = 0;
    void *Start = BeginAllocationCheck();
    log_capture Log;
    SampledTrackAllocatedHook = SetStopAfterSomeTracks;
    sampled_animation *Animation = BeginSampledAnimation(5, 1000, &StopFlag);
    SampledTrackAllocatedHook = nullptr;
    EXPECT_EQ(nullptr, Animation);
    FreeSampledAnimation(Animation);
    EXPECT_EQ(Case.TracksMade, TracksAllocated) << "of 5 tracks";
    EXPECT_EQ(0u, Log.Messages.size()) << Log.All();
    EXPECT_TRUE(EndAllocationCheck(Start));
  }
  // Never set, or not given, the flag stops nothing.
  StopFlag = 0;
  for (torvex_uint8 const *Stop : {(torvex_uint8 const *)&StopFlag, (torvex_uint8 const *)nullptr}) {
    sampled_animation *Animation = BeginSampledAnimation(5, 10, Stop);
    ASSERT_NE(nullptr, Animation);
    for (torvex_int32 Track = 0; Track < 5; ++Track) EXPECT_NE(nullptr, GetSampledScaleShears(Animation, Track));
    FreeSampledAnimation(Animation);
  }
}

}  // namespace
