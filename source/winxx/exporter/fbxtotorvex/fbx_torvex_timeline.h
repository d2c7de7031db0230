#ifndef FBX_TORVEX_TIMELINE_H
#define FBX_TORVEX_TIMELINE_H
// Frames of a scene's timeline and of its take, at the rate of the scene's
// time mode. Both count with one rule and refuse the same rates.
#include "torvex_types.h"

class FbxScene;

// Frames are counted exactly from the ticks and the mode's rate as a
// fraction (the NTSC modes are 30000/1001, 24000/1001, 60000/1001 and
// 120000/1001 frames per second; a custom rate is taken as the shortest
// decimal fraction that reads back as it, at most eighteen places), so a
// span of exactly n frames gives n. Where a frame is not a whole number of
// ticks, a span within a thousandth of a frame or one tick short of a
// whole frame counts as that frame (files store whole ticks: 60 frames at
// 30000/1001 may be stored one tick short, and at 1e9 frames a second a
// frame is 46.19 ticks). The default mode stands for the global
// time mode, which the import takes from the scene.
//
// A rate must be a finite number from 5e-10 to 1e9 frames a second: a
// custom rate outside that (not finite, not positive, above 1e9 or below
// 5e-10) counts no frames and logs the warning "The scene's frame rate of
// %s frames per second cannot count frames (a rate must be a finite number
// from 5e-10 to 1e9); its timeline counts as 0 frames." (ConverterLogOrigin)
// on each call. Counts are clamped to the int32 range; a null scene
// counts 0.

// The whole frames in the global settings' timeline default time span:
// (stop - start) x rate, truncated toward zero.
torvex_int32 CountTimelineFrames(FbxScene *Scene);

// The frames of a take from Start to Stop (FBX ticks): the frame number of
// Stop less the frame number of Start, each truncated toward zero.
torvex_int32 CountTakeFrames(FbxScene *Scene, torvex_int64 Start, torvex_int64 Stop);

#endif
