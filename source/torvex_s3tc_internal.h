#ifndef TORVEX_S3TC_INTERNAL_H
#define TORVEX_S3TC_INTERNAL_H
// Tables and per-block steps shared by the S3TC encoder and decoder; other
// components use torvex_s3tc.h.
#include "torvex_types.h"

// Tables, built at compile time.
struct s3tc_tables {
  torvex_uint8 Expand4[16];               // i x 17
  torvex_uint8 Expand5[32];               // (i << 3) | (i >> 2)
  torvex_uint8 Expand6[64];               // (i << 2) | (i >> 4)
  torvex_uint8 DivideBy3[256];            // floor(x / 3)
  torvex_uint8 AbsoluteDifference[512];   // |d| for d in -255..255, indexed by d & 511
};

constexpr s3tc_tables MakeS3TCTables() {
  s3tc_tables Tables{};
  for (int i = 0; i < 16; ++i) Tables.Expand4[i] = (torvex_uint8)(i * 17);
  for (int i = 0; i < 32; ++i) Tables.Expand5[i] = (torvex_uint8)((i << 3) | (i >> 2));
  for (int i = 0; i < 64; ++i) Tables.Expand6[i] = (torvex_uint8)((i << 2) | (i >> 4));
  for (int i = 0; i < 256; ++i) Tables.DivideBy3[i] = (torvex_uint8)(i / 3);
  for (int d = -255; d <= 255; ++d) Tables.AbsoluteDifference[d & 511] = (torvex_uint8)(d < 0 ? -d : d);
  return Tables;
}
inline constexpr s3tc_tables S3TCTables = MakeS3TCTables();

// Quantised colour key: (R >> 3) << 16 | (G >> 2) << 8 | (B >> 3). Keys
// compare as numbers in the order of their 5:6:5 words.
inline torvex_uint32 MakeColorKey(torvex_int32 Red, torvex_int32 Green, torvex_int32 Blue) {
  return (torvex_uint32)Red << 16 | (torvex_uint32)Green << 8 | (torvex_uint32)Blue;
}
inline torvex_uint32 QuantiseColorKey(torvex_uint8 const *Pixel) {
  return MakeColorKey(Pixel[0] >> 3, Pixel[1] >> 2, Pixel[2] >> 3);
}
inline torvex_int32 KeyChannel(torvex_uint32 Key, int Channel) { return (torvex_int32)(Key >> (16 - 8 * Channel)) & 0xFF; }
inline torvex_uint16 ColorKeyToWord(torvex_uint32 Key) {
  return (torvex_uint16)(KeyChannel(Key, 0) << 11 | KeyChannel(Key, 1) << 5 | KeyChannel(Key, 2));
}
inline torvex_uint32 ColorWordToKey(torvex_uint16 Word) { return MakeColorKey(Word >> 11, (Word >> 5) & 63, Word & 31); }

// The largest quantised value of each channel: red, green, blue.
inline constexpr torvex_int32 ColorChannelMaximum[3] = {31, 63, 31};

// The error value standing for "reached the limit".
enum : torvex_uint32 { ColorErrorTooLarge = 0xFFFFFFFFu };

// The eight alpha levels of an interpolated alpha block in index order:
// alpha0, alpha1, then with alpha0 > alpha1 ((8 - i) a0 + (i - 1) a1) / 7 for
// i 2 to 7, else ((6 - i) a0 + (i - 1) a1) / 5 for i 2 to 5, 0 and 255.
inline void ComputeAlphaLevels(torvex_int32 Alpha0, torvex_int32 Alpha1, torvex_int32 Levels[8]) {
  Levels[0] = Alpha0;
  Levels[1] = Alpha1;
  if (Alpha0 > Alpha1) {
    for (int i = 2; i < 8; ++i) Levels[i] = ((8 - i) * Alpha0 + (i - 1) * Alpha1) / 7;
  } else {
    for (int i = 2; i < 6; ++i) Levels[i] = ((6 - i) * Alpha0 + (i - 1) * Alpha1) / 5;
    Levels[6] = 0;
    Levels[7] = 255;
  }
}

// Sum over the Count (at most 16) distinct Keys of Counts[i] x the distance (sum of the
// channels' absolute differences) to the nearest of color0, color1,
// (2 c0 + c1 + 1) / 3 and (c0 + 2 c1 + 1) / 3. Returns ColorErrorTooLarge as
// soon as the sum reaches Limit.
torvex_uint32 ColorBlockError(torvex_uint32 const *Keys, torvex_int32 const *Counts, torvex_int32 Count,
                              torvex_uint32 Color0, torvex_uint32 Color1, torvex_uint32 Limit);

// Narrows one channel's value range Range = {min, max} (both in 0..Maximum,
// at most 63) of Count (at most 16) values whose Counts sum to at most 16
// to the endpoint pair among min, min + 1, max - 1 and max (a range of
// exactly 2 widened to four values first; a range below 2 stays) whose
// four-level palette codes Values (weighted by Counts) best; the first pair
// with the smallest error wins.
void RefineEndpointChannel(torvex_int32 const *Values, torvex_int32 const *Counts, torvex_int32 Count,
                           torvex_int32 Range[2], torvex_int32 Maximum);

// The endpoint e beyond B with (2A + e + 1) / 3 = T and (A + 2e + 1) / 3 = B,
// tried at e0 = (3B - A - 1) / 2, e0 - 1 and e0 + 1 (when not above
// Maximum); when none fits, max(e0, 0), which may lie outside 0..Maximum.
torvex_int32 ExtrapolateEndpointAfter(torvex_int32 A, torvex_int32 T, torvex_int32 B, torvex_int32 Maximum);
// The endpoint e before A with (B + 2e + 1) / 3 = A and (2B + e + 1) / 3 = T,
// from e0 = (3A - B - 1) / 2 in the same way.
torvex_int32 ExtrapolateEndpointBefore(torvex_int32 A, torvex_int32 T, torvex_int32 B, torvex_int32 Maximum);

#endif
