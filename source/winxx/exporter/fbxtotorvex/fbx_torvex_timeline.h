#ifndef FBX_TORVEX_TIMELINE_H
#define FBX_TORVEX_TIMELINE_H
// The length of a scene's default timeline in frames.
#include "torvex_types.h"

class FbxScene;

// The number of whole frames in the global settings' timeline default time
// span at the rate of the global settings' time mode: (stop - start) x rate,
// truncated toward zero and clamped to the int32 range. Computed exactly
// from the ticks and the mode's rate as a fraction (the NTSC modes are
// 30000/1001, 24000/1001, 60000/1001 and 120000/1001 frames per second; a
// custom rate is taken as the decimal fraction of at most nine places that
// reads back as it), so a span of exactly n frames gives n. Where a frame
// is not a whole number of ticks, a span within a thousandth of a frame
// short of a whole frame counts as that frame (files store whole ticks:
// 60 frames at 30000/1001 may be stored one tick short). The default mode
// stands for the global time mode. 0 for a null scene; 0 and the warning
// "The scene's frame rate of %s frames per second cannot count frames (a
// rate must be a finite number from 5e-10 to 1e9); its timeline counts as 0
// frames." (ConverterLogOrigin) for a custom rate that is not finite, not
// positive, above 1e9 or so small (below 5e-10) that it rounds to no frames.
torvex_int32 CountTimelineFrames(FbxScene *Scene);

#endif
