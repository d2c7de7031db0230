#ifndef TORVEX_TEXTURE_PHASE_H
#define TORVEX_TEXTURE_PHASE_H
// The sizing rules of the texture phase (ExportTexture and ExportMaterial
// are declared with the scene parser).
#include "torvex_types.h"

// A texture side after its settings: the nearer power of two when asked
// (ties go up: 3 -> 4, 6 -> 8, 5 -> 4), then at least 1 and at most Maximum.
torvex_int32 GetTextureTargetSide(torvex_int32 Side, bool PowerOfTwo, torvex_int32 Maximum);

// MIP levels made by halving both sides together: until either side
// reaches 0, or with a full series until both have (256 x 64: 7, or 9).
torvex_int32 CountTextureMIPLevels(torvex_int32 Width, torvex_int32 Height, bool FullSeries);

// The rows from First (Stride bytes apart, negative for bottom-up images)
// copied into a new top-down block of 4 x Width x Height bytes (freed with
// TorvexDeallocate) and flipped as asked; null when memory runs out.
torvex_uint8 *FlipTextureRows(torvex_uint8 const *First, torvex_int64 Stride, torvex_int32 Width,
                              torvex_int32 Height, bool Horizontal, bool Vertical);

#endif
