#include <emmintrin.h>

#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_s3tc.h"
#include "torvex_s3tc_internal.h"

namespace {

// The distinct quantised colours of one block in texel order, with counts
// and their channels split out for the error sums; and the texels' own 8-bit
// channels (weight 0 for a texel left out), against which the endpoint
// search and the index choice measure the decoded palette, with each
// channel's smallest and largest quantised value over the texels counted.
// A block's distinct colours are only told apart up to five: from five on
// the block is searched, which needs the texels, not the distinct colours.
struct color_set {
  torvex_int32 Count;
  torvex_uint32 Keys[16];
  torvex_int32 Counts[16];
  torvex_int32 Channels[3][16];
  torvex_int16 Texels[3][16];
  torvex_int16 TexelWeights[16];
  torvex_int32 Ranges[3][2];
};
enum { SearchedColorCount = 5 };

// Sixteen 16-bit lanes, one per texel of a block, in two SSE2 registers.
struct lanes {
  __m128i Half[2];
};

inline lanes LoadLanes(torvex_int16 const Values[16]) {
  return {{_mm_loadu_si128((__m128i const *)Values), _mm_loadu_si128((__m128i const *)(Values + 8))}};
}
inline void StoreLanes(torvex_int16 Values[16], lanes A) {
  _mm_storeu_si128((__m128i *)Values, A.Half[0]);
  _mm_storeu_si128((__m128i *)(Values + 8), A.Half[1]);
}
inline lanes SplatLanes(torvex_int32 Value) {
  __m128i const Half = _mm_set1_epi16((short)Value);
  return {{Half, Half}};
}
inline lanes AddLanes(lanes A, lanes B) {
  return {{_mm_add_epi16(A.Half[0], B.Half[0]), _mm_add_epi16(A.Half[1], B.Half[1])}};
}
inline lanes MinLanes(lanes A, lanes B) {
  return {{_mm_min_epi16(A.Half[0], B.Half[0]), _mm_min_epi16(A.Half[1], B.Half[1])}};
}
inline lanes AndLanes(lanes A, lanes B) {
  return {{_mm_and_si128(A.Half[0], B.Half[0]), _mm_and_si128(A.Half[1], B.Half[1])}};
}
inline lanes MultiplyLanes(lanes A, lanes B) {
  return {{_mm_mullo_epi16(A.Half[0], B.Half[0]), _mm_mullo_epi16(A.Half[1], B.Half[1])}};
}
// All bits set in the lanes where A < B.
inline lanes LessLanes(lanes A, lanes B) {
  return {{_mm_cmplt_epi16(A.Half[0], B.Half[0]), _mm_cmplt_epi16(A.Half[1], B.Half[1])}};
}
inline lanes SelectLanes(lanes Mask, lanes A, lanes B) {
  return {{_mm_or_si128(_mm_and_si128(Mask.Half[0], A.Half[0]), _mm_andnot_si128(Mask.Half[0], B.Half[0])),
           _mm_or_si128(_mm_and_si128(Mask.Half[1], A.Half[1]), _mm_andnot_si128(Mask.Half[1], B.Half[1]))}};
}
// |A - B| of values whose difference fits 16 bits.
inline lanes DistanceLanes(lanes A, lanes B) {
  return {{_mm_max_epi16(_mm_sub_epi16(A.Half[0], B.Half[0]), _mm_sub_epi16(B.Half[0], A.Half[0])),
           _mm_max_epi16(_mm_sub_epi16(A.Half[1], B.Half[1]), _mm_sub_epi16(B.Half[1], A.Half[1]))}};
}
// The sum of the lanes, whose pairs of lanes 8 apart each fit 16 bits.
inline torvex_int32 SumLanes(lanes A) {
  __m128i Sum = _mm_madd_epi16(_mm_add_epi16(A.Half[0], A.Half[1]), _mm_set1_epi16(1));
  Sum = _mm_add_epi32(Sum, _mm_shuffle_epi32(Sum, 0x4E));
  Sum = _mm_add_epi32(Sum, _mm_shuffle_epi32(Sum, 0xB1));
  return _mm_cvtsi128_si32(Sum);
}

void AddColorKey(color_set *Set, torvex_uint32 Key, torvex_int32 Weight) {
  for (torvex_int32 i = 0; i < Set->Count; ++i)
    if (Set->Keys[i] == Key) {
      Set->Counts[i] += Weight;
      return;
    }
  Set->Keys[Set->Count] = Key;
  Set->Counts[Set->Count] = Weight;
  for (int c = 0; c < 3; ++c) Set->Channels[c][Set->Count] = KeyChannel(Key, c);
  ++Set->Count;
}

inline torvex_int32 AbsoluteDifference(torvex_int32 A, torvex_int32 B) {
  return S3TCTables.AbsoluteDifference[(A - B) & 511];
}

inline torvex_int32 ColorDistance(torvex_uint32 A, torvex_uint32 B) {
  return AbsoluteDifference(KeyChannel(A, 0), KeyChannel(B, 0)) +
         AbsoluteDifference(KeyChannel(A, 1), KeyChannel(B, 1)) +
         AbsoluteDifference(KeyChannel(A, 2), KeyChannel(B, 2));
}

// (2a + b + 1) / 3 per channel: the palette entry a third of the way from A to B.
inline torvex_uint32 ColorOneThird(torvex_uint32 A, torvex_uint32 B) {
  torvex_int32 Channels[3];
  for (int c = 0; c < 3; ++c)
    Channels[c] = S3TCTables.DivideBy3[2 * KeyChannel(A, c) + KeyChannel(B, c) + 1];
  return MakeColorKey(Channels[0], Channels[1], Channels[2]);
}

inline torvex_uint32 ColorAverage(torvex_uint32 A, torvex_uint32 B) {
  return MakeColorKey((KeyChannel(A, 0) + KeyChannel(B, 0)) >> 1, (KeyChannel(A, 1) + KeyChannel(B, 1)) >> 1,
                      (KeyChannel(A, 2) + KeyChannel(B, 2)) >> 1);
}

// The levels of a channel whose endpoints have the codes Low and High, as
// graphics hardware and DecodeDXT3 and DecodeDXT5 decode them: both codes
// widened to 8 bits (L and H), then the entries a third and two thirds of
// the way, (2 L + H) / 3 and (L + 2 H) / 3 (four-colour blocks), or their
// average twice (three-colour), truncated.
inline void DecodedLevels(torvex_int32 Low, torvex_int32 High, torvex_uint8 const *Expand, bool ThreeColor,
                          torvex_int32 Levels[4]) {
  torvex_int32 const L = Expand[Low], H = Expand[High];
  Levels[0] = L;
  Levels[1] = H;
  Levels[2] = ThreeColor ? (L + H) >> 1 : (2 * L + H) / 3;
  Levels[3] = ThreeColor ? (L + H) >> 1 : (L + 2 * H) / 3;
}
// A channel's widening table: 5 or 6 bits to 8, as decoders widen them.
inline torvex_uint8 const *ChannelExpansion(int Channel) {
  return Channel == 1 ? S3TCTables.Expand6 : S3TCTables.Expand5;
}

// Palettes in index order.
struct color_palette {
  torvex_int32 Count;
  torvex_uint32 Entries[4];
};

color_palette FourColorPalette(torvex_uint32 Color0, torvex_uint32 Color1) {
  return {4, {Color0, Color1, ColorOneThird(Color0, Color1), ColorOneThird(Color1, Color0)}};
}

color_palette ThreeColorPalette(torvex_uint32 Color0, torvex_uint32 Color1) {
  return {3, {Color0, Color1, ColorAverage(Color0, Color1), 0}};
}

inline torvex_int32 Absolute(torvex_int32 Value) { return Value < 0 ? -Value : Value; }

// The four-colour error of the set; it stops as soon as the sum reaches Limit.
torvex_uint32 PaletteError(color_set const &Set, color_palette const &Palette, torvex_uint32 Limit) {
  torvex_int32 Sum = 0;
  for (torvex_int32 i = 0; i < Set.Count; ++i) {
    torvex_int32 Nearest = 0x7FFFFFFF;
    for (int e = 0; e < Palette.Count; ++e) {
      torvex_int32 Distance = 0;
      for (int c = 0; c < 3; ++c) Distance += Absolute(Set.Channels[c][i] - KeyChannel(Palette.Entries[e], c));
      Nearest = Distance < Nearest ? Distance : Nearest;
    }
    Sum += Set.Counts[i] * Nearest;
    if ((torvex_uint32)Sum >= Limit) return ColorErrorTooLarge;
  }
  return (torvex_uint32)Sum;
}

// The nearest palette entry; ties go to the lower index.
torvex_uint32 NearestPaletteIndex(torvex_uint32 Key, torvex_int32 const Entries[3][4], int EntryCount) {
  torvex_int32 const Red = KeyChannel(Key, 0), Green = KeyChannel(Key, 1), Blue = KeyChannel(Key, 2);
  torvex_uint32 Best = 0;
  torvex_int32 BestDistance = 0x7FFFFFFF;
  for (int e = 0; e < EntryCount; ++e) {
    torvex_int32 const Distance =
        Absolute(Red - Entries[0][e]) + Absolute(Green - Entries[1][e]) + Absolute(Blue - Entries[2][e]);
    if (Distance < BestDistance) {
      BestDistance = Distance;
      Best = (torvex_uint32)e;
    }
  }
  return Best;
}

void WriteU16(torvex_uint8 *Dest, torvex_uint32 Value) {
  Dest[0] = (torvex_uint8)Value;
  Dest[1] = (torvex_uint8)(Value >> 8);
}

void WriteColorBlock(void *Dest, torvex_uint32 Word0, torvex_uint32 Word1, torvex_uint32 Indices) {
  torvex_uint8 *Out = (torvex_uint8 *)Dest;
  WriteU16(Out, Word0);
  WriteU16(Out + 2, Word1);
  WriteU16(Out + 4, Indices);
  WriteU16(Out + 6, Indices >> 16);
}

// Quantises the texels of a block (opaque ones only when OpaqueOnly) into
// TexelKeys and their distinct set; returns a mask of the texels left out.
torvex_uint32 GatherColorKeys(torvex_uint8 const *Pixels, torvex_int32 PitchInPixels, bool OpaqueOnly,
                              torvex_uint32 TexelKeys[16], color_set *Set) {
  torvex_uint32 Transparent = 0;
  Set->Count = 0;
  // The ranges are kept apart from the set, where stores to it cannot touch them.
  torvex_int32 Low[3] = {ColorChannelMaximum[0], ColorChannelMaximum[1], ColorChannelMaximum[2]},
               High[3] = {0, 0, 0};
  for (int t = 0; t < 16; ++t) {
    torvex_uint8 const *Pixel = Pixels + 4 * ((torvex_int64)(t >> 2) * PitchInPixels + (t & 3));
    torvex_int32 const Codes[3] = {S3TCQuantise5.Code[Pixel[0]], S3TCQuantise6.Code[Pixel[1]],
                                   S3TCQuantise5.Code[Pixel[2]]};
    TexelKeys[t] = MakeColorKey(Codes[0], Codes[1], Codes[2]);
    for (int c = 0; c < 3; ++c) Set->Texels[c][t] = Pixel[c];
    bool const Left = OpaqueOnly && Pixel[3] < 128;
    Set->TexelWeights[t] = Left ? 0 : 1;
    if (Left) {
      Transparent |= 1u << t;
      continue;
    }
    if (Set->Count < SearchedColorCount) AddColorKey(Set, TexelKeys[t], 1);
    for (int c = 0; c < 3; ++c) {
      Low[c] = Codes[c] < Low[c] ? Codes[c] : Low[c];
      High[c] = Codes[c] > High[c] ? Codes[c] : High[c];
    }
  }
  for (int c = 0; c < 3; ++c) {
    Set->Ranges[c][0] = Low[c];
    Set->Ranges[c][1] = High[c];
  }
  return Transparent;
}

bool IsExactBlock(color_set const &Set, torvex_uint32 Color0, torvex_uint32 Color1) {
  return PaletteError(Set, FourColorPalette(Color0, Color1), 1) == 0;
}

// Builds the key of an extrapolated endpoint; false when a channel leaves its range.
bool MakeEndpointKey(torvex_int32 const Channels[3], torvex_uint32 *Key) {
  for (int c = 0; c < 3; ++c)
    if (Channels[c] < 0 || Channels[c] > ColorChannelMaximum[c]) return false;
  *Key = MakeColorKey(Channels[0], Channels[1], Channels[2]);
  return true;
}

// Three distinct colours: two of them as endpoints, or one of them and an
// endpoint extrapolated beyond the other two, whichever is exact first.
bool FindExactThreeColorBlock(color_set const &Set, torvex_uint32 *Color0, torvex_uint32 *Color1) {
  for (int i = 0; i < 9; ++i) {
    int const p = i / 3, q = i % 3;
    int r = 2;
    while (r == p || r == q) --r;
    torvex_uint32 const P = Set.Keys[p], Q = Set.Keys[q], R = Set.Keys[r];
    if (P <= Q && IsExactBlock(Set, Q, P)) {
      *Color0 = Q;
      *Color1 = P;
      return true;
    }
    torvex_int32 After[3], Before[3];
    for (int c = 0; c < 3; ++c) {
      After[c] = ExtrapolateEndpointAfter(KeyChannel(P, c), KeyChannel(R, c), KeyChannel(Q, c), ColorChannelMaximum[c]);
      Before[c] =
          ExtrapolateEndpointBefore(KeyChannel(P, c), KeyChannel(R, c), KeyChannel(Q, c), ColorChannelMaximum[c]);
    }
    torvex_uint32 E;
    if (MakeEndpointKey(After, &E) && P <= E && IsExactBlock(Set, E, P)) {
      *Color0 = E;
      *Color1 = P;
      return true;
    }
    if (MakeEndpointKey(Before, &E) && E <= Q && IsExactBlock(Set, Q, E)) {
      *Color0 = Q;
      *Color1 = E;
      return true;
    }
  }
  return false;
}

bool FindExactFourColorBlock(color_set const &Set, torvex_uint32 *Color0, torvex_uint32 *Color1) {
  for (int i = 0; i < 16; ++i) {
    torvex_uint32 const A = Set.Keys[i >> 2], B = Set.Keys[i & 3];
    if (A <= B && IsExactBlock(Set, B, A)) {
      *Color0 = B;
      *Color1 = A;
      return true;
    }
  }
  return false;
}

// RefineEndpointChannel's narrowing on 16 lanes (unused lanes weigh 0),
// summed whole (a full sum picks the same pair as one stopped at the best).
// With Expand, the lanes hold 8-bit values and the levels are decoded as
// DecodedLevels decodes them; without, lanes and levels are both quantised.
void RefineEndpointLanes(torvex_int16 const Lanes[16], torvex_int16 const Weights[16], torvex_uint8 const *Expand,
                         torvex_int32 Range[2], torvex_int32 Maximum) {
  torvex_int32 Low = Range[0], High = Range[1];
  if (High - Low < 2) return;
  if (High - Low == 2) {
    if (Low >= Maximum - 3) {
      Low = Maximum - 3;
      High = Maximum;
    } else {
      High = Low + 3;
    }
  }
  lanes const Values = LoadLanes(Lanes), Weight = LoadLanes(Weights);
  torvex_int32 const Candidates[4] = {Low, Low + 1, High - 1, High};
  static int const Pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  torvex_int32 Best = 0x7FFFFFFF;
  for (auto const &Pair : Pairs) {
    torvex_int32 const A = Candidates[Pair[0]], B = Candidates[Pair[1]];
    torvex_int32 Levels[4] = {A, (2 * A + B + 1) / 3, (A + 2 * B + 1) / 3, B};
    if (Expand) DecodedLevels(A, B, Expand, false, Levels);
    lanes Nearest = SplatLanes(0x7FFF);
    for (int l = 0; l < 4; ++l) Nearest = MinLanes(Nearest, DistanceLanes(Values, SplatLanes(Levels[l])));
    torvex_int32 const Error = SumLanes(MultiplyLanes(Nearest, Weight));
    if (Error < Best) {
      Best = Error;
      Range[0] = A;
      Range[1] = B;
      if (Best == 0) break;
    }
  }
}

// Each texel's distance from its own colour to each entry of the palette of
// Color0 and Color1 as decoded (0 for the texels left out). Entry 3 of a
// three-colour palette is transparent and not measured.
void EntryDistances(color_set const &Set, bool ThreeColor, torvex_uint32 Color0, torvex_uint32 Color1,
                    lanes Distances[4]) {
  lanes const Counted = LessLanes(SplatLanes(0), LoadLanes(Set.TexelWeights));
  for (int e = 0; e < 4; ++e) Distances[e] = SplatLanes(0);
  for (int c = 0; c < 3; ++c) {
    torvex_int32 Entries[4];
    DecodedLevels(KeyChannel(Color0, c), KeyChannel(Color1, c), ChannelExpansion(c),
                  ThreeColor, Entries);
    lanes const Texels = LoadLanes(Set.Texels[c]);
    for (int e = 0; e < 4; ++e) Distances[e] = AddLanes(Distances[e], DistanceLanes(Texels, SplatLanes(Entries[e])));
  }
  for (int e = 0; e < 4; ++e) Distances[e] = AndLanes(Distances[e], Counted);
}

// The error and indices of the endpoints Color0 and Color1 as they stand
// (four-colour blocks need Color0 >= Color1, three-colour blocks Color0 <=
// Color1): each texel the entry of the decoded palette nearest its own
// colour, the lower index at a tie, the texels in Transparent 3.
torvex_int32 FitIndicesToEndpoints(color_set const &Set, bool ThreeColor, torvex_uint32 Transparent,
                                   torvex_uint32 Color0, torvex_uint32 Color1, torvex_uint32 *Indices) {
  lanes Distances[4];
  EntryDistances(Set, ThreeColor, Color0, Color1, Distances);
  lanes Nearest = SplatLanes(0x7FFF), Index = SplatLanes(0);
  for (int e = 0; e < (ThreeColor ? 3 : 4); ++e) {
    Index = SelectLanes(LessLanes(Distances[e], Nearest), SplatLanes(e), Index);
    Nearest = MinLanes(Nearest, Distances[e]);
  }
  torvex_int16 Taken[16];
  StoreLanes(Taken, Index);
  *Indices = 0;
  for (int t = 0; t < 16; ++t) *Indices |= ((Transparent >> t) & 1 ? 3u : (torvex_uint32)Taken[t]) << (2 * t);
  return SumLanes(Nearest);
}

// N / D rounded to the nearest integer (halves away from zero), D > 0.
inline torvex_int32 RoundedQuotient(torvex_int32 N, torvex_int32 D) {
  return N >= 0 ? (2 * N + D) / (2 * D) : -((2 * -N + D) / (2 * D));
}

// The endpoints that fit the texels best, in the least-squares sense, when
// each keeps the palette entry its index picks: per channel the 8-bit a
// (color0) and b (color1) minimising the sum of (alpha a + beta b - x)^2,
// alpha and beta the entry's shares of color0 and color1, then each rounded
// to its nearest code. False when the indices leave the fit open (every
// counted texel on the same entry).
bool RefitEndpoints(color_set const &Set, bool ThreeColor, torvex_uint32 Indices, torvex_uint32 *Color0,
                    torvex_uint32 *Color1) {
  // Color0's share of each entry, in sixths.
  static torvex_int32 const FourColorShares[4] = {6, 0, 4, 2}, ThreeColorShares[4] = {6, 0, 3, 0};
  torvex_int32 const *Shares = ThreeColor ? ThreeColorShares : FourColorShares;
  torvex_int32 AlphaAlpha = 0, BetaBeta = 0, AlphaBeta = 0, AlphaX[3] = {0, 0, 0}, BetaX[3] = {0, 0, 0};
  for (int t = 0; t < 16; ++t) {
    if (!Set.TexelWeights[t]) continue;
    torvex_int32 const Alpha = Shares[(Indices >> (2 * t)) & 3], Beta = 6 - Alpha;
    AlphaAlpha += Alpha * Alpha;
    BetaBeta += Beta * Beta;
    AlphaBeta += Alpha * Beta;
    for (int c = 0; c < 3; ++c) {
      AlphaX[c] += Alpha * 6 * Set.Texels[c][t];
      BetaX[c] += Beta * 6 * Set.Texels[c][t];
    }
  }
  torvex_int32 const Determinant = AlphaAlpha * BetaBeta - AlphaBeta * AlphaBeta;
  if (Determinant == 0) return false;
  torvex_int32 Codes[2][3];
  for (int c = 0; c < 3; ++c) {
    torvex_int32 const Values[2] = {RoundedQuotient(AlphaX[c] * BetaBeta - BetaX[c] * AlphaBeta, Determinant),
                                    RoundedQuotient(BetaX[c] * AlphaAlpha - AlphaX[c] * AlphaBeta, Determinant)};
    for (int i = 0; i < 2; ++i) {
      torvex_int32 const Value = Values[i] < 0 ? 0 : Values[i] > 255 ? 255 : Values[i];
      Codes[i][c] = c == 1 ? S3TCQuantise6.Code[Value] : S3TCQuantise5.Code[Value];
    }
  }
  *Color0 = MakeColorKey(Codes[0][0], Codes[0][1], Codes[0][2]);
  *Color1 = MakeColorKey(Codes[1][0], Codes[1][1], Codes[1][2]);
  return true;
}

// Sixteen 32-bit lanes, one per texel of a block, in four SSE2 registers:
// squared distances, which outgrow 16 bits.
struct wide_lanes {
  __m128i Quarter[4];
};

// Each texel's squared distance (summed over the channels) from its own
// colour to each entry of the palette of Color0 and Color1 as decoded (0 for
// the texels left out). Entry 3 of a three-colour palette is transparent
// and not measured.
void EntrySquaredDistances(color_set const &Set, bool ThreeColor, torvex_uint32 Color0, torvex_uint32 Color1,
                           wide_lanes Distances[4]) {
  torvex_int32 Entries[3][4];
  for (int c = 0; c < 3; ++c)
    DecodedLevels(KeyChannel(Color0, c), KeyChannel(Color1, c), ChannelExpansion(c), ThreeColor, Entries[c]);
  lanes const Counted = LessLanes(SplatLanes(0), LoadLanes(Set.TexelWeights));
  lanes const Red = LoadLanes(Set.Texels[0]), Green = LoadLanes(Set.Texels[1]), Blue = LoadLanes(Set.Texels[2]);
  __m128i const Zero = _mm_setzero_si128();
  __m128i const Keep[4] = {_mm_unpacklo_epi16(Counted.Half[0], Counted.Half[0]),
                           _mm_unpackhi_epi16(Counted.Half[0], Counted.Half[0]),
                           _mm_unpacklo_epi16(Counted.Half[1], Counted.Half[1]),
                           _mm_unpackhi_epi16(Counted.Half[1], Counted.Half[1])};
  for (int e = 0; e < 4; ++e)
    for (int h = 0; h < 2; ++h) {
      __m128i const R = _mm_sub_epi16(Red.Half[h], _mm_set1_epi16((short)Entries[0][e]));
      __m128i const G = _mm_sub_epi16(Green.Half[h], _mm_set1_epi16((short)Entries[1][e]));
      __m128i const B = _mm_sub_epi16(Blue.Half[h], _mm_set1_epi16((short)Entries[2][e]));
      // Red and green of a texel side by side, then blue beside 0: each
      // multiply-add gives a texel's sum of squares in 32 bits.
      __m128i const RedGreen[2] = {_mm_unpacklo_epi16(R, G), _mm_unpackhi_epi16(R, G)};
      __m128i const BlueZero[2] = {_mm_unpacklo_epi16(B, Zero), _mm_unpackhi_epi16(B, Zero)};
      for (int q = 0; q < 2; ++q)
        Distances[e].Quarter[2 * h + q] =
            _mm_and_si128(Keep[2 * h + q], _mm_add_epi32(_mm_madd_epi16(RedGreen[q], RedGreen[q]),
                                                         _mm_madd_epi16(BlueZero[q], BlueZero[q])));
    }
}

inline torvex_int32 SumWideLanes(wide_lanes A) {
  __m128i Sum = _mm_add_epi32(_mm_add_epi32(A.Quarter[0], A.Quarter[1]), _mm_add_epi32(A.Quarter[2], A.Quarter[3]));
  Sum = _mm_add_epi32(Sum, _mm_shuffle_epi32(Sum, 0x4E));
  Sum = _mm_add_epi32(Sum, _mm_shuffle_epi32(Sum, 0xB1));
  return _mm_cvtsi128_si32(Sum);
}

// The squared error of Indices against the entries' Distances.
torvex_int32 SquaredErrorOfIndices(wide_lanes const Distances[4], torvex_uint32 Indices) {
  alignas(16) torvex_int32 Taken[16];
  for (int t = 0; t < 16; ++t) Taken[t] = (torvex_int32)((Indices >> (2 * t)) & 3);
  wide_lanes Error;
  for (int q = 0; q < 4; ++q) {
    __m128i const Index = _mm_load_si128((__m128i const *)(Taken + 4 * q));
    Error.Quarter[q] = _mm_setzero_si128();
    for (int e = 0; e < 4; ++e)
      Error.Quarter[q] = _mm_add_epi32(
          Error.Quarter[q], _mm_and_si128(_mm_cmpeq_epi32(Index, _mm_set1_epi32(e)), Distances[e].Quarter[q]));
  }
  return SumWideLanes(Error);
}

// The squared error and indices of the entries' Distances: each texel the
// entry nearest its own colour by squared distance, the lower index at a
// tie, the texels in Transparent 3.
torvex_int32 NearestSquaredIndices(wide_lanes const Distances[4], bool ThreeColor, torvex_uint32 Transparent,
                                   torvex_uint32 *Indices) {
  wide_lanes Nearest = Distances[0], Index;
  for (int q = 0; q < 4; ++q) Index.Quarter[q] = _mm_setzero_si128();
  for (int e = 1; e < (ThreeColor ? 3 : 4); ++e)
    for (int q = 0; q < 4; ++q) {
      __m128i const Less = _mm_cmplt_epi32(Distances[e].Quarter[q], Nearest.Quarter[q]);
      Index.Quarter[q] = _mm_or_si128(_mm_and_si128(Less, _mm_set1_epi32(e)), _mm_andnot_si128(Less, Index.Quarter[q]));
      Nearest.Quarter[q] = _mm_or_si128(_mm_and_si128(Less, Distances[e].Quarter[q]),
                                        _mm_andnot_si128(Less, Nearest.Quarter[q]));
    }
  torvex_int16 Taken[16];
  _mm_storeu_si128((__m128i *)Taken, _mm_packs_epi32(Index.Quarter[0], Index.Quarter[1]));
  _mm_storeu_si128((__m128i *)(Taken + 8), _mm_packs_epi32(Index.Quarter[2], Index.Quarter[3]));
  *Indices = 0;
  for (int t = 0; t < 16; ++t) *Indices |= ((Transparent >> t) & 1 ? 3u : (torvex_uint32)Taken[t]) << (2 * t);
  return SumWideLanes(Nearest);
}

// A chosen block: its endpoints, indices and squared error.
struct color_fit {
  torvex_uint32 Color0, Color1, Indices;
  torvex_int32 Error;
};

// Fit takes the endpoints Color0 and Color1 (put in the mode's order;
// swapping them keeps the palette) with each texel on its nearest entry,
// when that is strictly better.
void TryEndpoints(color_set const &Set, bool ThreeColor, torvex_uint32 Transparent, torvex_uint32 Color0,
                  torvex_uint32 Color1, color_fit *Fit) {
  if (ThreeColor ? Color0 > Color1 : Color0 < Color1) {
    torvex_uint32 const Swap = Color0;
    Color0 = Color1;
    Color1 = Swap;
  }
  wide_lanes Distances[4];
  EntrySquaredDistances(Set, ThreeColor, Color0, Color1, Distances);
  torvex_uint32 Indices;
  torvex_int32 const Error = NearestSquaredIndices(Distances, ThreeColor, Transparent, &Indices);
  if (Error < Fit->Error) *Fit = {Color0, Color1, Indices, Error};
}

// True when Color0 and Color1, in either order, are Fit's endpoints: Fit's
// indices are already the nearest entries of that palette, so it cannot be
// strictly better.
bool HasEndpoints(color_fit const &Fit, torvex_uint32 Color0, torvex_uint32 Color1) {
  return (Color0 == Fit.Color0 && Color1 == Fit.Color1) || (Color0 == Fit.Color1 && Color1 == Fit.Color0);
}

// Fit refitted to its own indices, as long as each refit is strictly better.
void RefitWhileBetter(color_set const &Set, bool ThreeColor, torvex_uint32 Transparent, color_fit *Fit) {
  for (int Round = 0; Round < 2 && Fit->Error > 0; ++Round) {
    torvex_int32 const Before = Fit->Error;
    torvex_uint32 Refit0, Refit1;
    if (!RefitEndpoints(Set, ThreeColor, Fit->Indices, &Refit0, &Refit1) || HasEndpoints(*Fit, Refit0, Refit1)) return;
    TryEndpoints(Set, ThreeColor, Transparent, Refit0, Refit1, Fit);
    if (Fit->Error == Before) return;
  }
}

// The other places two colours can take in a palette, as the entries (in
// index order) the one on color0 and the one on color1 move to: in
// four-colour blocks a third or two thirds apart, or the middle entries;
// in three-colour blocks one end and the average. Endpoints fitted to such
// indices lie beyond the two colours, so the entries between them can fall
// nearer the texels than the colours' own codes.
struct two_colour_layout {
  torvex_uint8 OnColor0, OnColor1;
};
constexpr two_colour_layout FourColourLayouts[5] = {{0, 2}, {0, 3}, {2, 3}, {2, 1}, {3, 1}};
constexpr two_colour_layout ThreeColourLayouts[2] = {{0, 2}, {2, 1}};

// After a block of two or more colours has been chosen (its endpoints and
// indices, as the search's measure gave them): further candidates, each
// taken only when its squared error, the texels' own colours against the
// palette as decoded, is strictly smaller, so the choice stands otherwise.
// PSNR counts squared error; where it and the search's measure disagree
// (high-contrast, noisy blocks) this step decides. First the same endpoints
// with each texel on the entry nearest by squared distance, then endpoints
// refitted to the choice's indices, then to the indices of the best so far
// while that is better. A block of two colours (its texels on indices 0 and
// 1) also tries the endpoints fitted to each other layout.
void ImproveEndpoints(color_set const &Set, bool ThreeColor, bool TwoColours, torvex_uint32 Transparent,
                      color_fit *Fit) {
  torvex_uint32 const TwoColourIndices = Fit->Indices;
  // The choice's own squared error, and its endpoints with the nearest
  // entries by squared distance (never farther, so taken when nearer).
  wide_lanes Distances[4];
  EntrySquaredDistances(Set, ThreeColor, Fit->Color0, Fit->Color1, Distances);
  Fit->Error = SquaredErrorOfIndices(Distances, Fit->Indices);
  torvex_uint32 NearestIndices;
  torvex_int32 const Error = NearestSquaredIndices(Distances, ThreeColor, Transparent, &NearestIndices);
  torvex_uint32 const ChosenIndices = Fit->Indices;
  if (Error < Fit->Error) *Fit = {Fit->Color0, Fit->Color1, NearestIndices, Error};
  // The refit to the choice's own indices as well: refits from the nearer
  // indices alone can settle on a worse block.
  torvex_uint32 Refit0, Refit1;
  if (ChosenIndices != Fit->Indices && RefitEndpoints(Set, ThreeColor, ChosenIndices, &Refit0, &Refit1) &&
      !HasEndpoints(*Fit, Refit0, Refit1))
    TryEndpoints(Set, ThreeColor, Transparent, Refit0, Refit1, Fit);
  RefitWhileBetter(Set, ThreeColor, Transparent, Fit);
  if (!TwoColours) return;
  two_colour_layout const *Layouts = ThreeColor ? ThreeColourLayouts : FourColourLayouts;
  int const LayoutCount = ThreeColor ? 2 : 5;
  for (int l = 0; l < LayoutCount && Fit->Error > 0; ++l) {
    torvex_uint32 Indices = 0;
    for (int t = 0; t < 16; ++t) {
      torvex_uint32 const Index = (TwoColourIndices >> (2 * t)) & 3;
      Indices |= (Index == 0 ? Layouts[l].OnColor0 : Index == 1 ? Layouts[l].OnColor1 : 3u) << (2 * t);
    }
    color_fit Layout = {0, 0, 0, 0x7FFFFFFF};
    torvex_uint32 Color0, Color1;
    if (!RefitEndpoints(Set, ThreeColor, Indices, &Color0, &Color1)) continue;
    TryEndpoints(Set, ThreeColor, Transparent, Color0, Color1, &Layout);
    if (Layout.Error < Fit->Error) *Fit = Layout;
  }
}

// The level of each palette entry of one channel for the four ways its
// endpoints take its low (0) or high (1) value, indexed by 2 x color0's
// choice + color1's: level 0 is the low value, 1 the high one, 2 the entry
// a third of the way from low to high and 3 the one two thirds of the way
// (both the average in three-colour blocks), so (high, low) is (low, high)
// with its entries swapped in pairs.
constexpr int EntryLevels[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {1, 0, 3, 2}, {1, 1, 1, 1}};

// Combination k's choice for one channel: bits 1 and 0 of k pick red's
// color0 and color1, bits 3 and 2 green's, 5 and 4 blue's.
inline int ChannelChoice(int k, int Channel) { return (k >> (2 * Channel)) & 3; }

// The per-texel distances to the nearest entry of combination k's palette.
inline lanes NearestEntryDistances(lanes const Distances[3][4], int k, int EntryCount) {
  int const *Red = EntryLevels[ChannelChoice(k, 0)], *Green = EntryLevels[ChannelChoice(k, 1)],
            *Blue = EntryLevels[ChannelChoice(k, 2)];
  lanes Nearest = AddLanes(AddLanes(Distances[0][Red[0]], Distances[1][Green[0]]), Distances[2][Blue[0]]);
  for (int e = 1; e < EntryCount; ++e)
    Nearest = MinLanes(Nearest,
                       AddLanes(AddLanes(Distances[0][Red[e]], Distances[1][Green[e]]), Distances[2][Blue[e]]));
  return Nearest;
}

// The order the search weighs the 64 combinations in, for each mode
// (four-colour, three-colour) and each set of channels whose refined pair
// spans a range (bit c for channel c): the likeliest first, those where
// every such channel takes (low, high) or (high, low), each group in the
// order of k. Left out: the combinations whose endpoints come out in the
// wrong order for the mode (with low < high this depends on the bits alone),
// and those that give a channel without a range anything but its low value
// (they repeat one that is kept).
struct combination_order {
  torvex_uint8 Count;
  torvex_uint8 K[64];
};

constexpr bool IsInMode(int k, int Ranged, bool ThreeColor) {
  for (int c = 0; c < 3; ++c) {
    int const Color1Bit = (k >> (2 * c)) & 1, Color0Bit = (k >> (2 * c + 1)) & 1;
    if ((Ranged >> c & 1) && Color0Bit != Color1Bit) return ThreeColor ? Color0Bit < Color1Bit : Color0Bit > Color1Bit;
  }
  return true;  // equal endpoints
}

constexpr combination_order MakeCombinationOrder(int Ranged, bool ThreeColor) {
  combination_order Order{};
  for (int Pass = 0; Pass < 2; ++Pass)
    for (int k = 0; k < 64; ++k) {
      bool Kept = IsInMode(k, Ranged, ThreeColor), Likely = true;
      for (int c = 0; c < 3; ++c) {
        int const Choice = (k >> (2 * c)) & 3;
        if (!(Ranged >> c & 1) && Choice != 0) Kept = false;
        if ((Ranged >> c & 1) && (Choice == 0 || Choice == 3)) Likely = false;
      }
      if (Kept && Likely == (Pass == 0)) Order.K[Order.Count++] = (torvex_uint8)k;
    }
  return Order;
}

struct combination_orders {
  combination_order Order[2][8];  // [three-colour][ranged channels]
};

constexpr combination_orders MakeCombinationOrders() {
  combination_orders Orders{};
  for (int Mode = 0; Mode < 2; ++Mode)
    for (int Ranged = 0; Ranged < 8; ++Ranged) Orders.Order[Mode][Ranged] = MakeCombinationOrder(Ranged, Mode == 1);
  return Orders;
}
constexpr combination_orders CombinationOrders = MakeCombinationOrders();

// The general search: per channel a refined endpoint pair, then the 64 ways
// of taking each channel's low or high value for each endpoint. Four-colour
// blocks need color0 >= color1, three-colour blocks color0 <= color1. The
// candidates come from the quantised colours; their errors are measured
// from the texels' own colours to the palette as DecodedLevels gives it. The
// first combination (in the order of k) with the smallest error wins.
//
// Which one that is does not depend on the order they are weighed in, so the
// likeliest ones (every channel that has a range spanning it) go first, and
// a combination is passed over when a lower bound of its error shows it
// cannot win: each texel's distance to its nearest entry is at least the
// sum of its per-channel distances to each channel's nearest level.
//
// Writes the endpoints and the indices (each texel the nearest entry, the
// lower index at a tie; the texels in Transparent 3) and returns the error.
torvex_int32 SearchColorEndpoints(color_set const &Set, bool ThreeColor, torvex_uint32 Transparent,
                                  torvex_uint32 *Color0, torvex_uint32 *Color1, torvex_uint32 *Indices) {
  torvex_int32 Ranges[3][2];
  std::memcpy(Ranges, Set.Ranges, sizeof Ranges);
  // The pairs are weighed on the texels' own colours against the decoded levels.
  for (int c = 0; c < 3; ++c)
    RefineEndpointLanes(Set.Texels[c], Set.TexelWeights, ChannelExpansion(c), Ranges[c],
                        ColorChannelMaximum[c]);
  int Ranged = 0;
  for (int c = 0; c < 3; ++c)
    if (Ranges[c][0] != Ranges[c][1]) Ranged |= 1 << c;
  // Each channel's distances from the texels' own colours to its four
  // decoded levels (0 for the texels left out), and from them the least
  // distance each choice of the channel can give.
  int const EntryCount = ThreeColor ? 3 : 4;
  lanes const Counted = LessLanes(SplatLanes(0), LoadLanes(Set.TexelWeights));
  lanes Distances[3][4];
  torvex_int32 Bounds[3][4];
  for (int c = 0; c < 3; ++c) {
    torvex_int32 Levels[4];
    DecodedLevels(Ranges[c][0], Ranges[c][1], ChannelExpansion(c), ThreeColor, Levels);
    lanes const Texels = LoadLanes(Set.Texels[c]);
    for (int l = 0; l < 4; ++l) Distances[c][l] = AndLanes(DistanceLanes(Texels, SplatLanes(Levels[l])), Counted);
    Bounds[c][0] = SumLanes(Distances[c][0]);
    Bounds[c][3] = SumLanes(Distances[c][1]);
    Bounds[c][1] = Bounds[c][2] = SumLanes(MinLanes(MinLanes(Distances[c][0], Distances[c][1]),
                                                    MinLanes(Distances[c][2], Distances[c][3])));
  }
  torvex_int32 Best = 0x7FFFFFFF;
  int BestK = 64;
  combination_order const &Order = CombinationOrders.Order[ThreeColor ? 1 : 0][Ranged];
  for (int i = 0; i < Order.Count; ++i) {
    int const k = Order.K[i];
    torvex_int32 const Bound =
        Bounds[0][ChannelChoice(k, 0)] + Bounds[1][ChannelChoice(k, 1)] + Bounds[2][ChannelChoice(k, 2)];
    if (Bound > Best || (Bound == Best && k > BestK)) continue;
    torvex_int32 const Error = SumLanes(NearestEntryDistances(Distances, k, EntryCount));
    if (Error < Best || (Error == Best && k < BestK)) {
      Best = Error;
      BestK = k;
    }
  }
  *Color1 = MakeColorKey(Ranges[0][BestK & 1], Ranges[1][(BestK >> 2) & 1], Ranges[2][(BestK >> 4) & 1]);
  *Color0 = MakeColorKey(Ranges[0][(BestK >> 1) & 1], Ranges[1][(BestK >> 3) & 1], Ranges[2][(BestK >> 5) & 1]);
  FitIndicesToEndpoints(Set, ThreeColor, Transparent, *Color0, *Color1, Indices);
  return Best;
}

torvex_uint32 IndicesForPalette(torvex_uint32 const TexelKeys[16], color_palette const &Palette,
                                torvex_uint32 Transparent) {
  torvex_int32 Entries[3][4];
  for (int e = 0; e < Palette.Count; ++e)
    for (int c = 0; c < 3; ++c) Entries[c][e] = KeyChannel(Palette.Entries[e], c);
  torvex_uint32 Indices = 0;
  for (int t = 0; t < 16; ++t) {
    torvex_uint32 const Index =
        (Transparent >> t) & 1 ? 3 : NearestPaletteIndex(TexelKeys[t], Entries, Palette.Count);
    Indices |= Index << (2 * t);
  }
  return Indices;
}

// The error a searched block reports, like every block, on the quantised
// colours: each texel's key against the entry its index picks.
torvex_uint32 IndexedKeyError(torvex_uint32 const TexelKeys[16], color_palette const &Palette, torvex_uint32 Indices,
                              torvex_uint32 Transparent) {
  torvex_uint32 Error = 0;
  for (int t = 0; t < 16; ++t)
    if (!((Transparent >> t) & 1))
      Error += (torvex_uint32)ColorDistance(TexelKeys[t], Palette.Entries[(Indices >> (2 * t)) & 3]);
  return Error;
}

// The block's colour when its texels (those outside Transparent) share one
// key: their per-channel mean, rounded, which a block of one colour gives exactly.
void MeanColor(torvex_uint8 const *Pixels, torvex_int32 PitchInPixels, torvex_uint32 Transparent,
               torvex_int32 Color[3]) {
  torvex_int32 Sums[3] = {0, 0, 0}, Count = 0;
  for (int t = 0; t < 16; ++t) {
    if ((Transparent >> t) & 1) continue;
    torvex_uint8 const *Pixel = Pixels + 4 * ((torvex_int64)(t >> 2) * PitchInPixels + (t & 3));
    for (int c = 0; c < 3; ++c) Sums[c] += Pixel[c];
    ++Count;
  }
  for (int c = 0; c < 3; ++c) Color[c] = Count ? (Sums[c] + Count / 2) / Count : 0;
}

// Per channel the endpoint pair of Table whose palette entry decodes
// nearest to Color; true when every channel's pair is one code twice (the
// colour is exactly a 5:6:5 colour, whose key *Exact receives).
bool OneColorEndpoints(s3tc_one_color_table const Table[2], torvex_int32 const Color[3], torvex_uint32 *Word0,
                       torvex_uint32 *Word1, torvex_uint32 *Exact) {
  s3tc_endpoint_pair const Red = Table[0].Pair[Color[0]], Green = Table[1].Pair[Color[1]],
                           Blue = Table[0].Pair[Color[2]];
  *Word0 = ColorKeyToWord(MakeColorKey(Red.Q0, Green.Q0, Blue.Q0));
  *Word1 = ColorKeyToWord(MakeColorKey(Red.Q1, Green.Q1, Blue.Q1));
  *Exact = MakeColorKey(Red.Q0, Green.Q0, Blue.Q0);
  return *Word0 == *Word1;
}

// A four-colour block of one colour: a 5:6:5 colour as itself (color0, with
// color1 0 and indices 0; black as 0xFFFF, 0 and indices 1); any other
// colour as the endpoints whose third-of-the-way entry decodes nearest to
// it, every texel on that entry (index 2, or 3 once the endpoints are put
// in four-colour order). Returns the block's error on the quantised
// colours: Count texels of Key against the entry they take.
torvex_uint32 WriteOneColorBlock(void *Dest, torvex_int32 const Color[3], torvex_uint32 Key, torvex_int32 Count) {
  torvex_uint32 Word0, Word1, Exact;
  if (OneColorEndpoints(S3TCOneColorFour, Color, &Word0, &Word1, &Exact)) {
    if (Exact == 0)
      WriteColorBlock(Dest, 0xFFFF, 0, 0x55555555u);
    else
      WriteColorBlock(Dest, ColorKeyToWord(Exact), 0, 0);
    return (torvex_uint32)(Count * ColorDistance(Key, Exact));
  }
  if (Word0 > Word1)
    WriteColorBlock(Dest, Word0, Word1, 0xAAAAAAAAu);
  else
    WriteColorBlock(Dest, Word1, Word0, 0xFFFFFFFFu);
  torvex_uint32 const Entry = ColorOneThird(ColorWordToKey((torvex_uint16)Word0), ColorWordToKey((torvex_uint16)Word1));
  return (torvex_uint32)(Count * ColorDistance(Key, Entry));
}

torvex_int32 FitFourColorKeys(void *Dest, torvex_uint8 const *Pixels, torvex_int32 PitchInPixels,
                              torvex_uint32 const TexelKeys[16], color_set const &Set) {
  if (Set.Count == 1) {
    torvex_int32 Color[3];
    MeanColor(Pixels, PitchInPixels, 0, Color);
    return (torvex_int32)WriteOneColorBlock(Dest, Color, Set.Keys[0], Set.Counts[0]);
  }
  torvex_uint32 Color0 = 0, Color1 = 0, Indices = 0;
  if (Set.Count == 2) {
    Color0 = Set.Keys[0] > Set.Keys[1] ? Set.Keys[0] : Set.Keys[1];
    Color1 = Set.Keys[0] > Set.Keys[1] ? Set.Keys[1] : Set.Keys[0];
    for (int t = 0; t < 16; ++t)
      if (ColorDistance(TexelKeys[t], Color1) < ColorDistance(TexelKeys[t], Color0)) Indices |= 1u << (2 * t);
  } else if ((Set.Count == 3 && FindExactThreeColorBlock(Set, &Color0, &Color1)) ||
             (Set.Count == 4 && FindExactFourColorBlock(Set, &Color0, &Color1))) {
    Indices = IndicesForPalette(TexelKeys, FourColorPalette(Color0, Color1), 0);
  } else {
    SearchColorEndpoints(Set, false, 0, &Color0, &Color1, &Indices);
  }
  color_fit Fit = {Color0, Color1, Indices, 0};
  ImproveEndpoints(Set, false, Set.Count == 2, 0, &Fit);
  WriteColorBlock(Dest, ColorKeyToWord(Fit.Color0), ColorKeyToWord(Fit.Color1), Fit.Indices);
  return (torvex_int32)IndexedKeyError(TexelKeys, FourColorPalette(Fit.Color0, Fit.Color1), Fit.Indices, 0);
}

// ---------------------------------------------------------------------------
// Alpha blocks

void WriteExplicitAlphaBlock(torvex_uint8 *Dest, torvex_uint8 const *Pixels, torvex_int64 Stride,
                             torvex_int64 *Error) {
  for (int y = 0; y < 4; ++y) {
    torvex_uint32 Row = 0;
    for (int x = 0; x < 4; ++x) {
      torvex_int32 const Alpha = Pixels[y * Stride + 4 * x + 3];
      torvex_int32 const Level = (Alpha + 8) / 17;  // the nearest of the 16 levels i x 17
      Row |= (torvex_uint32)Level << (4 * x);
      *Error += AbsoluteDifference(Alpha, S3TCTables.Expand4[Level]);
    }
    WriteU16(Dest + 2 * y, Row);
  }
}

// The distinct alphas of a block in 16 lanes of 16 bits, weight 1 each and
// 0 in the unused lanes, so the error sums vectorise.
struct alpha_lanes {
  torvex_int16 Values[16];
  torvex_int16 Weights[16];
};

// The sum over the distinct alphas of their distance to the nearest level
// (at most 16 x 255). Summed whole: it picks the same endpoints as a sum
// stopped at the best so far.
torvex_uint32 AlphaLevelError(alpha_lanes const &Lanes, torvex_int32 const Levels[8]) {
  torvex_int16 Level[8];
  for (int l = 0; l < 8; ++l) Level[l] = (torvex_int16)Levels[l];
  torvex_int16 Sum = 0;
  for (int i = 0; i < 16; ++i) {
    torvex_int16 Nearest = 0x7FFF;
    for (int l = 0; l < 8; ++l) {
      torvex_int16 const Difference = (torvex_int16)(Lanes.Values[i] - Level[l]);
      torvex_int16 const Distance = Difference < 0 ? (torvex_int16)-Difference : Difference;
      Nearest = Distance < Nearest ? Distance : Nearest;
    }
    Sum = (torvex_int16)(Sum + Lanes.Weights[i] * Nearest);
  }
  return (torvex_uint32)Sum;
}

struct alpha_fit {
  torvex_uint32 Error;
  torvex_int32 Alpha0, Alpha1;
};

void TryAlphaEndpoints(alpha_lanes const &Lanes, torvex_int32 Alpha0, torvex_int32 Alpha1,
                       alpha_fit *Best) {
  torvex_int32 Levels[8];
  ComputeAlphaLevels(Alpha0, Alpha1, Levels);
  torvex_uint32 const Error = AlphaLevelError(Lanes, Levels);
  if (Error < Best->Error) *Best = {Error, Alpha0, Alpha1};
}

// Eight levels: alpha1 just around the minimum, alpha0 in steps of 4 above
// it. The first step is always tried (clamped to 255), later ones while
// alpha0 does not pass the maximum.
void SearchEightLevelAlpha(alpha_lanes const &Lanes, torvex_int32 Minimum,
                           torvex_int32 Maximum, alpha_fit *Best) {
  torvex_int32 const First = Minimum > 0 ? Minimum - 1 : 0, Last = Minimum < 255 ? Minimum + 1 : 255;
  for (torvex_int32 Alpha1 = First; Alpha1 <= Last; ++Alpha1)
    for (torvex_int32 k = 1;; ++k) {
      torvex_int32 Alpha0 = Alpha1 + 4 * k;
      if (Alpha0 > 255) {
        if (k > 1) break;
        Alpha0 = 255;
      } else if (k > 1 && Alpha0 > Maximum) {
        break;
      }
      TryAlphaEndpoints(Lanes, Alpha0, Alpha1, Best);
      if (Best->Error == 0) return;
    }
}

// Six levels plus 0 and 255, between the smallest alpha above 1 and the
// largest below 254.
void SearchSixLevelAlpha(alpha_lanes const &Lanes, torvex_int32 Minimum2,
                         torvex_int32 Maximum2, alpha_fit *Best) {
  for (torvex_int32 Alpha0 = Minimum2 - 1; Alpha0 <= Minimum2 + 1; ++Alpha0)
    for (torvex_int32 Alpha1 = Alpha0 + 4; Alpha1 < 256 && Alpha1 <= Maximum2; Alpha1 += 4) {
      TryAlphaEndpoints(Lanes, Alpha0, Alpha1, Best);
      if (Best->Error == 0) return;
    }
}

// The nearest level; between two, the lower level; among equal levels, the lower index.
torvex_uint32 NearestAlphaIndex(torvex_int32 Alpha, torvex_int32 const Levels[8]) {
  torvex_uint32 Best = 0;
  for (torvex_uint32 l = 1; l < 8; ++l) {
    torvex_int32 const Distance = AbsoluteDifference(Alpha, Levels[l]);
    torvex_int32 const BestDistance = AbsoluteDifference(Alpha, Levels[Best]);
    if (Distance < BestDistance || (Distance == BestDistance && Levels[l] < Levels[Best])) Best = l;
  }
  return Best;
}

// ---------------------------------------------------------------------------
// Image drivers

enum block_format { ColorOnlyBlocks, OneBitAlphaBlocks, ExplicitAlphaBlocks, InterpolatedAlphaBlocks };

struct encode_errors {
  torvex_int64 Color;
  torvex_int64 Alpha;
};

// Calls Visit(block number, 16 RGBA pixels with a pitch of 4) for every
// whole block, row of blocks by row of blocks.
template <typename visit>
void ForEachWholeBlock(torvex_uint8 const *Pixels, torvex_int64 Stride, torvex_int32 Width, torvex_int32 Height,
                       visit const &Visit) {
  torvex_int64 const Across = Width / 4, Down = Height / 4;
  torvex_uint8 Block[64];
  for (torvex_int64 by = 0; by < Down; ++by)
    for (torvex_int64 bx = 0; bx < Across; ++bx) {
      for (int y = 0; y < 4; ++y) std::memcpy(Block + 16 * y, Pixels + (4 * by + y) * Stride + 16 * bx, 16);
      Visit(by * Across + bx, Block);
    }
}

void EncodeBlocks(block_format Format, torvex_uint8 *Dest, torvex_uint8 const *Pixels, torvex_int64 Stride,
                  torvex_int32 Width, torvex_int32 Height, encode_errors *Errors) {
  ForEachWholeBlock(Pixels, Stride, Width, Height, [&](torvex_int64 Index, torvex_uint8 const *Block) {
    switch (Format) {
      case ColorOnlyBlocks:
        Errors->Color += FitColorBlock(Dest + 8 * Index, Block, 4);
        break;
      case OneBitAlphaBlocks:
        Errors->Color += FitColorBlockOneBitAlpha(Dest + 8 * Index, Block, 4);
        break;
      case ExplicitAlphaBlocks:
        WriteExplicitAlphaBlock(Dest + 16 * Index, Block, 16, &Errors->Alpha);
        Errors->Color += FitColorBlock(Dest + 16 * Index + 8, Block, 4);
        break;
      case InterpolatedAlphaBlocks:
        Errors->Alpha += FitInterpolatedAlphaBlock(Dest + 16 * Index, Block + 3, 16);
        Errors->Color += FitColorBlock(Dest + 16 * Index + 8, Block, 4);
        break;
    }
  });
}

s3tc_format EncodeAutoAlphaBlocks(torvex_uint8 *Dest, torvex_uint8 const *Pixels, torvex_int64 Stride,
                                  torvex_int32 Width, torvex_int32 Height, encode_errors *Errors) {
  EncodeBlocks(ExplicitAlphaBlocks, Dest, Pixels, Stride, Width, Height, Errors);
  if (Errors->Alpha == 0) return S3TCExplicitAlpha;
  torvex_int64 InterpolatedError = 0;
  ForEachWholeBlock(Pixels, Stride, Width, Height, [&](torvex_int64 Index, torvex_uint8 const *Block) {
    InterpolatedError += FitInterpolatedAlphaBlock(Dest + 16 * Index, Block + 3, 16);
  });
  if (InterpolatedError > Errors->Alpha) {
    torvex_int64 Unused = 0;
    ForEachWholeBlock(Pixels, Stride, Width, Height, [&](torvex_int64 Index, torvex_uint8 const *Block) {
      WriteExplicitAlphaBlock(Dest + 16 * Index, Block, 16, &Unused);
    });
    return S3TCExplicitAlpha;
  }
  Errors->Alpha = InterpolatedError;
  return S3TCInterpolatedAlpha;
}

// The image repeated into a copy of at least 4 x 4 pixels with top-down rows.
torvex_uint8 *MakeTiledCopy(torvex_uint8 const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                            torvex_int32 Height, torvex_int32 CopyWidth, torvex_int32 CopyHeight) {
  torvex_uint8 *Copy = (torvex_uint8 *)AllocateCheckedMemory(__FILE__, __LINE__, 16,
                                                              (torvex_uint64)CopyWidth * CopyHeight * 4);
  if (!Copy) return nullptr;
  for (torvex_int64 y = 0; y < CopyHeight; ++y) {
    torvex_uint8 const *Row = Pixels + (y % Height) * Stride;
    torvex_uint8 *Out = Copy + y * CopyWidth * 4;
    for (torvex_int64 x = 0; x < CopyWidth; x += Width) {
      torvex_int64 const Run = CopyWidth - x < Width ? CopyWidth - x : Width;
      std::memcpy(Out + 4 * x, Row, (size_t)(4 * Run));
    }
  }
  return Copy;
}

torvex_int32 EncodeS3TCImage(block_format Format, bool AutoAlpha, void *Dest, void const *Pixels,
                             torvex_int32 Stride, torvex_int32 Width, torvex_int32 Height, s3tc_format *Choice) {
  CheckParameter(Dest && Pixels && Width >= 1 && Height >= 1, TextureLogOrigin, 0);
  torvex_uint8 const *Source = (torvex_uint8 const *)Pixels;
  torvex_int64 SourceStride = Stride;
  torvex_uint8 *Copy = nullptr;
  if (Width < 4 || Height < 4 || Stride < 0) {
    torvex_int32 const CopyWidth = Width < 4 ? 4 : Width, CopyHeight = Height < 4 ? 4 : Height;
    Copy = MakeTiledCopy(Source, Stride, Width, Height, CopyWidth, CopyHeight);
    if (!Copy) return 0;
    Source = Copy;
    SourceStride = 4 * (torvex_int64)CopyWidth;
    Width = CopyWidth;
    Height = CopyHeight;
  }
  encode_errors Errors = {0, 0};
  torvex_uint8 *Out = (torvex_uint8 *)Dest;
  if (AutoAlpha) {
    s3tc_format const Kept = EncodeAutoAlphaBlocks(Out, Source, SourceStride, Width, Height, &Errors);
    if (Choice) *Choice = Kept;
  } else {
    EncodeBlocks(Format, Out, Source, SourceStride, Width, Height, &Errors);
  }
  TorvexDeallocate(Copy);
  torvex_int64 const Total = Errors.Color + Errors.Alpha;
  return Total > INT32_MAX ? INT32_MAX : (torvex_int32)Total;
}

}  // namespace

torvex_uint32 ColorBlockError(torvex_uint32 const *Keys, torvex_int32 const *Counts, torvex_int32 Count,
                              torvex_uint32 Color0, torvex_uint32 Color1, torvex_uint32 Limit) {
  color_set Set;
  Set.Count = 0;
  for (torvex_int32 i = 0; i < Count && i < 16; ++i) AddColorKey(&Set, Keys[i], Counts[i]);
  return PaletteError(Set, FourColorPalette(Color0, Color1), Limit);
}

void RefineEndpointChannel(torvex_int32 const *Values, torvex_int32 const *Counts, torvex_int32 Count,
                           torvex_int32 Range[2], torvex_int32 Maximum) {
  torvex_int16 Lanes[16] = {}, Weights[16] = {};
  for (torvex_int32 i = 0; i < Count && i < 16; ++i) {
    Lanes[i] = (torvex_int16)Values[i];
    Weights[i] = (torvex_int16)Counts[i];
  }
  RefineEndpointLanes(Lanes, Weights, nullptr, Range, Maximum);
}

torvex_int32 ExtrapolateEndpointAfter(torvex_int32 A, torvex_int32 T, torvex_int32 B, torvex_int32 Maximum) {
  torvex_int32 const E0 = (3 * B - A - 1) / 2;
  torvex_int32 const Tries[3] = {E0, E0 - 1, E0 + 1};
  for (int i = 0; i < 3; ++i) {
    torvex_int32 const E = Tries[i];
    if (i == 2 && E > Maximum) break;
    if ((2 * A + E + 1) / 3 == T && (A + 2 * E + 1) / 3 == B) return E;
  }
  return E0 > 0 ? E0 : 0;
}

torvex_int32 ExtrapolateEndpointBefore(torvex_int32 A, torvex_int32 T, torvex_int32 B, torvex_int32 Maximum) {
  torvex_int32 const E0 = (3 * A - B - 1) / 2;
  torvex_int32 const Tries[3] = {E0, E0 - 1, E0 + 1};
  for (int i = 0; i < 3; ++i) {
    torvex_int32 const E = Tries[i];
    if (i == 2 && E > Maximum) break;
    if ((B + 2 * E + 1) / 3 == A && (2 * B + E + 1) / 3 == T) return E;
  }
  return E0 > 0 ? E0 : 0;
}

torvex_int32 FitColorBlock(void *Dest, void const *Pixels, torvex_int32 PitchInPixels) {
  torvex_uint32 TexelKeys[16];
  color_set Set;
  GatherColorKeys((torvex_uint8 const *)Pixels, PitchInPixels, false, TexelKeys, &Set);
  return FitFourColorKeys(Dest, (torvex_uint8 const *)Pixels, PitchInPixels, TexelKeys, Set);
}

torvex_int32 FitColorBlockOneBitAlpha(void *Dest, void const *Pixels, torvex_int32 PitchInPixels) {
  torvex_uint32 TexelKeys[16];
  color_set Set;
  torvex_uint32 const Transparent =
      GatherColorKeys((torvex_uint8 const *)Pixels, PitchInPixels, true, TexelKeys, &Set);
  if (Transparent == 0)
    return FitFourColorKeys(Dest, (torvex_uint8 const *)Pixels, PitchInPixels, TexelKeys, Set);
  torvex_uint32 Color0, Color1, Indices = 0;
  if (Set.Count <= 1) {
    // One opaque colour: a 5:6:5 colour (or none) as color1 with index 1
    // (black as 0xFFFF with index 0); any other as the endpoints whose
    // average decodes nearest to it, in three-colour order, with index 2.
    torvex_int32 Color[3];
    MeanColor((torvex_uint8 const *)Pixels, PitchInPixels, Transparent, Color);
    torvex_uint32 Word0, Word1, Key;
    torvex_uint32 Opaque;
    if (Set.Count == 0 || OneColorEndpoints(S3TCOneColorThree, Color, &Word0, &Word1, &Key)) {
      bool const Black = Set.Count == 0 || Key == 0;
      Color0 = 0;
      Color1 = Black ? 0xFFFF : ColorKeyToWord(Key);
      Opaque = Black ? 0 : 1;
    } else {
      Color0 = Word0 < Word1 ? Word0 : Word1;
      Color1 = Word0 < Word1 ? Word1 : Word0;
      Key = ColorAverage(ColorWordToKey((torvex_uint16)Color0), ColorWordToKey((torvex_uint16)Color1));
      Opaque = 2;
    }
    for (int t = 0; t < 16; ++t) Indices |= ((Transparent >> t) & 1 ? 3u : Opaque) << (2 * t);
    WriteColorBlock(Dest, Color0, Color1, Indices);
    // The opaque texels against the colour they decode to, on the quantised colours.
    return Set.Count ? Set.Counts[0] * ColorDistance(Set.Keys[0], Key) : 0;
  }
  if (Set.Count == 2) {
    Color0 = Set.Keys[0] < Set.Keys[1] ? Set.Keys[0] : Set.Keys[1];
    Color1 = Set.Keys[0] < Set.Keys[1] ? Set.Keys[1] : Set.Keys[0];
    for (int t = 0; t < 16; ++t) {
      torvex_uint32 Index = 3;
      if (!((Transparent >> t) & 1))
        Index = ColorDistance(TexelKeys[t], Color0) <= ColorDistance(TexelKeys[t], Color1) ? 0 : 1;
      Indices |= Index << (2 * t);
    }
  } else {
    SearchColorEndpoints(Set, true, Transparent, &Color0, &Color1, &Indices);
  }
  color_fit Fit = {Color0, Color1, Indices, 0};
  ImproveEndpoints(Set, true, Set.Count == 2, Transparent, &Fit);
  WriteColorBlock(Dest, ColorKeyToWord(Fit.Color0), ColorKeyToWord(Fit.Color1), Fit.Indices);
  return (torvex_int32)IndexedKeyError(TexelKeys, ThreeColorPalette(Fit.Color0, Fit.Color1), Fit.Indices,
                                       Transparent);
}

torvex_int32 FitInterpolatedAlphaBlock(void *Dest, void const *AlphaBytes, torvex_int32 StrideInBytes) {
  torvex_uint8 const *Bytes = (torvex_uint8 const *)AlphaBytes;
  torvex_int32 Alphas[16], Values[16], Count = 0;
  torvex_int32 Minimum = 255, Maximum = 0, Minimum2 = 256, Maximum2 = -1;
  for (int t = 0; t < 16; ++t) {
    torvex_int32 const Alpha = Bytes[(torvex_int64)(t >> 2) * StrideInBytes + 4 * (t & 3)];
    Alphas[t] = Alpha;
    torvex_int32 i = 0;
    while (i < Count && Values[i] != Alpha) ++i;
    if (i == Count) Values[Count++] = Alpha;
    if (Alpha < Minimum) Minimum = Alpha;
    if (Alpha > Maximum) Maximum = Alpha;
    if (Alpha > 1 && Alpha < Minimum2) Minimum2 = Alpha;
    if (Alpha < 254 && Alpha > Maximum2) Maximum2 = Alpha;
  }
  alpha_fit Fit = {0, Values[0], 0};
  if (Count == 2) Fit.Alpha1 = Values[1];
  if (Count > 2) {
    Fit.Error = ColorErrorTooLarge;
    alpha_lanes Lanes = {};
    for (torvex_int32 i = 0; i < Count; ++i) {
      Lanes.Values[i] = (torvex_int16)Values[i];
      Lanes.Weights[i] = 1;
    }
    SearchEightLevelAlpha(Lanes, Minimum, Maximum, &Fit);
    if (Fit.Error != 0 && Minimum2 < Maximum2) SearchSixLevelAlpha(Lanes, Minimum2, Maximum2, &Fit);
  }
  torvex_int32 Levels[8];
  ComputeAlphaLevels(Fit.Alpha0, Fit.Alpha1, Levels);
  torvex_uint64 Indices = 0;
  for (int t = 0; t < 16; ++t) {
    torvex_uint64 Index;
    if (Count == 2)
      Index = AbsoluteDifference(Alphas[t], Fit.Alpha1) < AbsoluteDifference(Alphas[t], Fit.Alpha0) ? 1 : 0;
    else
      Index = Count == 1 ? 0 : NearestAlphaIndex(Alphas[t], Levels);
    Indices |= Index << (3 * t);
  }
  torvex_uint8 *Out = (torvex_uint8 *)Dest;
  Out[0] = (torvex_uint8)Fit.Alpha0;
  Out[1] = (torvex_uint8)Fit.Alpha1;
  for (int i = 0; i < 6; ++i) Out[2 + i] = (torvex_uint8)(Indices >> (8 * i));
  return (torvex_int32)Fit.Error;
}

torvex_int32 EncodeS3TCColorOnly(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                 torvex_int32 Height) {
  return EncodeS3TCImage(ColorOnlyBlocks, false, Dest, Pixels, Stride, Width, Height, nullptr);
}

torvex_int32 EncodeS3TCOneBitAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                   torvex_int32 Height) {
  return EncodeS3TCImage(OneBitAlphaBlocks, false, Dest, Pixels, Stride, Width, Height, nullptr);
}

torvex_int32 EncodeS3TCExplicitAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                     torvex_int32 Height) {
  return EncodeS3TCImage(ExplicitAlphaBlocks, false, Dest, Pixels, Stride, Width, Height, nullptr);
}

torvex_int32 EncodeS3TCInterpolatedAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                         torvex_int32 Height) {
  return EncodeS3TCImage(InterpolatedAlphaBlocks, false, Dest, Pixels, Stride, Width, Height, nullptr);
}

torvex_int32 EncodeS3TCAutoAlpha(void *Dest, void const *Pixels, torvex_int32 Stride, torvex_int32 Width,
                                 torvex_int32 Height, s3tc_format *Choice) {
  return EncodeS3TCImage(ExplicitAlphaBlocks, true, Dest, Pixels, Stride, Width, Height, Choice);
}
