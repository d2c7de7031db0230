// Sampled animation buffers: every array a separate cleared allocation.
#include "torvex_sampled_animation.h"

#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// The three per-track arrays of one track, in the order they are made.
void FreeTrackArrays(sampled_animation *Animation, torvex_int32 Track) {
  // Each pointer array is tested before it is indexed, so a record whose pointer array is null
  // frees nothing from it.
  if (Animation->Positions) TorvexDeallocate(Animation->Positions[Track]);
  if (Animation->Orientations) TorvexDeallocate(Animation->Orientations[Track]);
  if (Animation->ScaleShears) TorvexDeallocate(Animation->ScaleShears[Track]);
}

// The three pointer arrays go before the record, because they are read from it; the per-track
// arrays they hold must already be freed, as FreeSampledAnimation does first.
void FreeArraysAndRecord(sampled_animation *Animation) {
  TorvexDeallocate(Animation->Positions);
  TorvexDeallocate(Animation->Orientations);
  TorvexDeallocate(Animation->ScaleShears);
  TorvexDeallocate(Animation);
}

// Count is formed in 64 bits, so 300,000,000 samples x 9 is 2,700,000,000 values and does not wrap
// as a 32-bit product would. With Count 0 the memset is skipped and the allocator's result is
// returned as it is; a null result fails the track in AllocateTrackArrays.
torvex_real32 *AllocateClearedReals(torvex_int32 SampleCount, torvex_int32 Width) {
  torvex_uint64 Count = (torvex_uint64)SampleCount * (torvex_uint64)Width;
  torvex_real32 *Array = TorvexAllocateArray(torvex_real32, Count);
  if (Array && Count) std::memset(Array, 0, Count * sizeof(torvex_real32));
  return Array;
}

// Shared by the three accessors: Arrays is the record's pointer array for one channel. A null
// record, a track out of range, a null pointer array or a missing track array each log and give
// null.
torvex_real32 *GetTrackArray(sampled_animation *Animation, torvex_real32 **Arrays,
                             torvex_int32 Track) {
  if (!Animation || Track < 0 || Track >= Animation->TrackCount || !Arrays || !Arrays[Track]) {
    LogParameterCheck(TrackGroupLogOrigin);
    return nullptr;
  }
  return Arrays[Track];
}

// False when any of the three fails; what was made is freed with the buffer.
bool AllocateTrackArrays(sampled_animation *Animation, torvex_int32 Track) {
  Animation->Positions[Track] = AllocateClearedReals(Animation->SampleCount, 3);
  Animation->Orientations[Track] = AllocateClearedReals(Animation->SampleCount, 4);
  Animation->ScaleShears[Track] = AllocateClearedReals(Animation->SampleCount, 9);
  return Animation->Positions[Track] && Animation->Orientations[Track] && Animation->ScaleShears[Track];
}

// A null Stop never stops the build; otherwise the acquire load picks up a non-zero flag stored by
// another thread.
bool IsAllocationStopped(torvex_uint8 const *Stop) { return Stop && __atomic_load_n(Stop, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

// Called after each track's three arrays are made; left null, nothing is called.
void (*SampledTrackAllocatedHook)(torvex_int32 Track) = nullptr;

sampled_animation *BeginSampledAnimation(torvex_int32 TrackCount, torvex_int32 SampleCount,
                                         torvex_uint8 const *Stop) {
  CheckParameter(TrackCount >= 0 && SampleCount >= 0, TrackGroupLogOrigin, nullptr);
  sampled_animation *Animation = TorvexAllocateArray(sampled_animation, 1);
  torvex_real32 **Positions = TorvexAllocateArray(torvex_real32 *, (torvex_uint64)TrackCount);
  torvex_real32 **Orientations = TorvexAllocateArray(torvex_real32 *, (torvex_uint64)TrackCount);
  torvex_real32 **ScaleShears = TorvexAllocateArray(torvex_real32 *, (torvex_uint64)TrackCount);
  // The record is not set up yet, so the four allocations are freed directly rather than through
  // FreeSampledAnimation.
  if (!Animation || !Positions || !Orientations || !ScaleShears) {
    TorvexDeallocate(Positions);
    TorvexDeallocate(Orientations);
    TorvexDeallocate(ScaleShears);
    TorvexDeallocate(Animation);
    return nullptr;
  }
  // Clearing the record leaves InOneBlock 0, so FreeSampledAnimation takes the per-array path for
  // buffers made here.
  std::memset(Animation, 0, sizeof(*Animation));
  Animation->TrackCount = TrackCount;
  Animation->SampleCount = SampleCount;
  Animation->Positions = Positions;
  Animation->Orientations = Orientations;
  Animation->ScaleShears = ScaleShears;
  // Every entry is set before the first track because a failure at any track frees all TrackCount
  // tracks, including those not yet reached.
  if (TrackCount) {
    ZeroPointerArray(TrackCount, (void **)Positions);
    ZeroPointerArray(TrackCount, (void **)Orientations);
    ZeroPointerArray(TrackCount, (void **)ScaleShears);
  }
  // Stop is read before each track, not during one: a stop set while track 3 is cleared lets track
  // 3 finish and its hook run, then the check before track 4 frees everything.
  for (torvex_int32 Track = 0; Track < TrackCount; ++Track) {
    if (IsAllocationStopped(Stop) || !AllocateTrackArrays(Animation, Track)) {
      FreeSampledAnimation(Animation);
      return nullptr;
    }
    if (SampledTrackAllocatedHook) SampledTrackAllocatedHook(Track);
  }
  return Animation;
}

void FreeSampledAnimation(sampled_animation *Animation) {
  if (!Animation) return;
  // The loop bound is the record's own TrackCount, so every track's arrays are freed before the
  // pointer arrays that hold them.
  if (!Animation->InOneBlock) {
    for (torvex_int32 Track = 0; Track < Animation->TrackCount; ++Track)
      FreeTrackArrays(Animation, Track);
    FreeArraysAndRecord(Animation);
    return;
  }
  TorvexDeallocate(Animation);
}

torvex_real32 *GetSampledPositions(sampled_animation *Animation, torvex_int32 Track) {
  // Animation is tested before Positions is read, so a null record reaches GetTrackArray's check
  // and logs instead of being dereferenced.
  return GetTrackArray(Animation, Animation ? Animation->Positions : nullptr, Track);
}

torvex_real32 *GetSampledOrientations(sampled_animation *Animation, torvex_int32 Track) {
  return GetTrackArray(Animation, Animation ? Animation->Orientations : nullptr, Track);
}

torvex_real32 *GetSampledScaleShears(sampled_animation *Animation, torvex_int32 Track) {
  return GetTrackArray(Animation, Animation ? Animation->ScaleShears : nullptr, Track);
}

// Offsets are scaled in 64 bits: sample 5 starts at value 15, 20 and 45 of the position,
// orientation and scale/shear arrays.
void GetSampledTransform(sampled_animation *Animation, torvex_int32 Track, torvex_int32 Sample,
                         torvex_real32 *Position, torvex_real32 *Orientation, torvex_real32 *ScaleShear) {
  torvex_real32 const *Positions = GetSampledPositions(Animation, Track);
  torvex_real32 const *Orientations = GetSampledOrientations(Animation, Track);
  torvex_real32 const *ScaleShears = GetSampledScaleShears(Animation, Track);
  if (!Positions || !Orientations || !ScaleShears) return;
  std::memcpy(Position, Positions + 3 * (torvex_int64)Sample, 3 * sizeof(torvex_real32));
  std::memcpy(Orientation, Orientations + 4 * (torvex_int64)Sample, 4 * sizeof(torvex_real32));
  std::memcpy(ScaleShear, ScaleShears + 9 * (torvex_int64)Sample, 9 * sizeof(torvex_real32));
}

// All three accessors are checked before the first copy, so a bad track writes none of the three
// arrays rather than some of them.
void SetSampledTransform(sampled_animation *Animation, torvex_int32 Track, torvex_int32 Sample,
                         torvex_real32 const *Position, torvex_real32 const *Orientation,
                         torvex_real32 const *ScaleShear) {
  torvex_real32 *Positions = GetSampledPositions(Animation, Track);
  torvex_real32 *Orientations = GetSampledOrientations(Animation, Track);
  torvex_real32 *ScaleShears = GetSampledScaleShears(Animation, Track);
  if (!Positions || !Orientations || !ScaleShears) return;
  std::memcpy(Positions + 3 * (torvex_int64)Sample, Position, 3 * sizeof(torvex_real32));
  std::memcpy(Orientations + 4 * (torvex_int64)Sample, Orientation, 4 * sizeof(torvex_real32));
  std::memcpy(ScaleShears + 9 * (torvex_int64)Sample, ScaleShear, 9 * sizeof(torvex_real32));
}
