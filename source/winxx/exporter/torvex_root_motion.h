#ifndef TORVEX_ROOT_MOTION_H
#define TORVEX_ROOT_MOTION_H
// Root motion of an exported take: constant motion extraction (CME) takes a
// model's travel out of its root bone's samples and stores it as a loop
// translation or a periodic screw motion on the track group; variable delta
// accumulation (VDA) leaves the samples alone and marks the axes the runtime
// accumulates.
#include "torvex_data_model.h"
#include "torvex_types.h"

struct settings_node;

// Constant motion extraction on a root bone's Count samples (Positions 3 and
// Orientations 4 reals each, changed in place). Fewer than 2 samples: nothing
// is written, false. Without a turn beyond RotationTolerances (per axis,
// already converted to 1 - cos(half the angle)): LoopTranslation = end -
// start, where an axis that moved less than its PositionTolerance gives 0
// and its positions are left alone, the loop's share (s / (Count - 1) of it)
// is taken off sample s, *PeriodicLoop is cleared, false. With a turn:
// LoopTranslation = 0, *PeriodicLoop the screw motion from the first to the
// last sample over Duration, every sample moved back into the loop's frame
// at its time, true.
bool ExtractConstantMotion(torvex_real32 Duration, torvex_int32 Count, torvex_real32 *Positions,
                           torvex_real32 *Orientations, torvex_real32 const *PositionTolerances,
                           torvex_real32 const *RotationTolerances, torvex_real32 *LoopTranslation,
                           torvex_periodic_loop *PeriodicLoop);

// The VDA axis bits (0x1 .. 0x20 for the settings 179 .. 184, in the group of
// the option "Root Motion Type" (185) selects, in Settings' first group with
// a requester). The catalogue builds none of these settings, so its trees
// give 0.
torvex_int32 GetRootMotionAxisFlags(settings_node const *Settings);

#endif
