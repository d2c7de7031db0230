#ifndef TORVEX_SAMPLED_ANIMATION_H
#define TORVEX_SAMPLED_ANIMATION_H
// Sampled local transforms of a set of transform tracks at a fixed number of
// sample times, kept as one position, orientation and scale/shear array per
// track so that each array can be handed to the curve fitter as one run.
#include "torvex_types.h"

struct sampled_animation {
  torvex_uint32 InOneBlock;         // when set, freeing releases only the record; 0 as made here
  torvex_int32 TrackCount;          // transform tracks
  torvex_int32 SampleCount;         // samples per track
  torvex_real32 **Positions;        // per track, SampleCount x 3
  torvex_real32 **Orientations;     // per track, SampleCount x 4 (quaternion as in torvex_transform)
  torvex_real32 **ScaleShears;      // per track, SampleCount x 9 (3x3 as in torvex_transform)
};

// Returns a buffer of TrackCount x SampleCount samples, every array cleared to
// zero, or null when an allocation fails (nothing is left allocated). Sizes
// are computed in 64 bits; a negative count logs the parameter-check message
// (TrackGroupLogOrigin) and returns null. Stop (may be null): once another
// thread makes *Stop non-zero (a Cancel press) the allocation gives up before
// its next track and returns null without a message, nothing left allocated;
// a long take's arrays take long to clear.
sampled_animation *BeginSampledAnimation(torvex_int32 TrackCount, torvex_int32 SampleCount,
                                         torvex_uint8 const *Stop = nullptr);
// Frees the per-track arrays, the three pointer arrays and the record; null
// does nothing.
void FreeSampledAnimation(sampled_animation *Animation);

// The whole array of one track (SampleCount x 3, 4 or 9 values). A track
// outside 0 .. TrackCount - 1, or one whose array is missing, logs the
// parameter-check message (TrackGroupLogOrigin) and returns null.
torvex_real32 *GetSampledPositions(sampled_animation *Animation, torvex_int32 Track);
torvex_real32 *GetSampledOrientations(sampled_animation *Animation, torvex_int32 Track);
torvex_real32 *GetSampledScaleShears(sampled_animation *Animation, torvex_int32 Track);

// Copy the 3 + 4 + 9 values of one sample out of or into the buffer. All three
// accessors above are consulted (a bad track logs three times) and nothing is
// copied when any of them fails. Sample must lie in 0 .. SampleCount - 1.
void GetSampledTransform(sampled_animation *Animation, torvex_int32 Track, torvex_int32 Sample,
                         torvex_real32 *Position, torvex_real32 *Orientation, torvex_real32 *ScaleShear);
void SetSampledTransform(sampled_animation *Animation, torvex_int32 Track, torvex_int32 Sample,
                         torvex_real32 const *Position, torvex_real32 const *Orientation,
                         torvex_real32 const *ScaleShear);

// For tests: called on the allocating thread once the arrays of each track
// are allocated and cleared, with the track's index, to set a stop flag at a
// known point. Null by default.
extern void (*SampledTrackAllocatedHook)(torvex_int32 Track);

#endif
