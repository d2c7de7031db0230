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

// The nearest code of a 5- or 6-bit channel to every 8-bit value (ties to
// the lower code), measured against the code's expansion.
struct s3tc_quantise_table {
  torvex_uint8 Code[256];
};

constexpr s3tc_quantise_table MakeQuantiseTable(int Bits) {
  s3tc_quantise_table Table{};
  int const Codes = 1 << Bits;
  int Code = 0;
  for (int v = 0; v < 256; ++v) {
    // Expansions rise with the code, so the nearest one only moves up.
    while (Code + 1 < Codes) {
      int const Next = (Code + 1) << (8 - Bits) | (Code + 1) >> (2 * Bits - 8);
      int const Here = Code << (8 - Bits) | Code >> (2 * Bits - 8);
      if (Next - v >= v - Here) break;
      ++Code;
    }
    Table.Code[v] = (torvex_uint8)Code;
  }
  return Table;
}
inline constexpr s3tc_quantise_table S3TCQuantise5 = MakeQuantiseTable(5);
inline constexpr s3tc_quantise_table S3TCQuantise6 = MakeQuantiseTable(6);

// The endpoint codes (Q0, Q1) of one channel whose decoded palette entry is
// nearest to every 8-bit value: for four-colour blocks the entry a third of
// the way from Q0 to Q1, (2 e0 + e1) / 3 of the expansions e0 and e1; for
// three-colour blocks their average, (e0 + e1) / 2 (both truncated, as
// decoders compute them in 8 bits). Among pairs that decode equally near,
// the one whose expansions lie closest together (the least sensitive to a
// decoder's rounding), then the lowest Q0, then the lowest Q1. A value a
// code expands to exactly gets that code twice.
struct s3tc_endpoint_pair {
  torvex_uint8 Q0, Q1;
};
struct s3tc_one_color_table {
  s3tc_endpoint_pair Pair[256];
};

constexpr s3tc_one_color_table MakeOneColorTable(int Bits, bool ThreeColor) {
  s3tc_one_color_table Table{};
  int Spread[256] = {};
  bool Reached[256] = {};
  int const Codes = 1 << Bits;
  // Every pair once: the values it decodes to exactly.
  for (int q0 = 0; q0 < Codes; ++q0)
    for (int q1 = 0; q1 < Codes; ++q1) {
      int const e0 = q0 << (8 - Bits) | q0 >> (2 * Bits - 8), e1 = q1 << (8 - Bits) | q1 >> (2 * Bits - 8);
      int const Decoded = ThreeColor ? (e0 + e1) / 2 : (2 * e0 + e1) / 3;
      int const Apart = e0 > e1 ? e0 - e1 : e1 - e0;
      if (!Reached[Decoded] || Apart < Spread[Decoded]) {
        Reached[Decoded] = true;
        Spread[Decoded] = Apart;
        Table.Pair[Decoded] = {(torvex_uint8)q0, (torvex_uint8)q1};
      }
    }
  // A value no pair reaches takes the nearest one that is reached, the lower at a tie.
  s3tc_one_color_table Filled = Table;
  for (int v = 0; v < 256; ++v) {
    if (Reached[v]) continue;
    for (int d = 1; d < 256; ++d) {
      if (v - d >= 0 && Reached[v - d]) {
        Filled.Pair[v] = Table.Pair[v - d];
        break;
      }
      if (v + d < 256 && Reached[v + d]) {
        Filled.Pair[v] = Table.Pair[v + d];
        break;
      }
    }
  }
  return Filled;
}
// Indexed [channel is green][8-bit value]: red and blue have 5 bits, green 6.
inline constexpr s3tc_one_color_table S3TCOneColorFour[2] = {MakeOneColorTable(5, false),
                                                             MakeOneColorTable(6, false)};
inline constexpr s3tc_one_color_table S3TCOneColorThree[2] = {MakeOneColorTable(5, true),
                                                              MakeOneColorTable(6, true)};

// Quantised colour key: the nearest 5:6:5 code of each channel, red << 16 |
// green << 8 | blue. Keys compare as numbers in the order of their 5:6:5
// words.
inline torvex_uint32 MakeColorKey(torvex_int32 Red, torvex_int32 Green, torvex_int32 Blue) {
  return (torvex_uint32)Red << 16 | (torvex_uint32)Green << 8 | (torvex_uint32)Blue;
}
inline torvex_uint32 QuantiseColorKey(torvex_uint8 const *Pixel) {
  return MakeColorKey(S3TCQuantise5.Code[Pixel[0]], S3TCQuantise6.Code[Pixel[1]], S3TCQuantise5.Code[Pixel[2]]);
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
