#ifndef TORVEX_TRESSLE_INTERNAL_H
#define TORVEX_TRESSLE_INTERNAL_H
// What the Tressle encoder and decoder share: the adaptive models, the token
// state carried across blocks, and the packing of a coded block's header.
// Only torvex_tressle_*.cpp and their tests include this.
#include "torvex_types.h"

enum : torvex_uint32 {
  TressleBlockSpan = 65536,        // blocks end at multiples of this
  TressleRansLow = 0x10000,        // every rANS state starts and ends a block here
  TressleProbabilityBits = 15,     // Cum[n] = 32768
  TressleLiteralSymbols = 300,     // 256 literals, 32 short lengths, 12 long-length classes
  TressleOffsetSymbols = 40,       // 8 recent offsets, 32 low-bit classes of new offsets
  TressleHighBitsSymbols = 21,     // bit counts 0 to 20 of new offsets
  TressleFirstShortLength = 256,   // symbol 256 is a match of length 2
  TressleFirstLongLength = 288,    // symbols 288-299: 1-12 raw bits follow
  TressleRecentOffsets = 8,
  TressleModelPeriod = 1024,       // updates between two rebuilds
  TressleMaxMatch = 8216,          // the encoder's longest match (a multiple of 8)
  TressleLongestMatch = 8223,      // the longest a stream can code: (1 << 12) + 32 + 4095
  TressleMaxHeaderWords = 5,
};

// An adaptive frequency model of N symbols.
template <int N>
struct tressle_model {
  torvex_uint16 Cum[N + 1];  // Cum[0] = 0, Cum[N] = 32768; symbol s spans [Cum[s], Cum[s + 1])
  torvex_uint16 Count[N];    // updates since the last rebuild (starting at 1)
  torvex_uint16 Countdown;   // updates left before the next rebuild
};

typedef tressle_model<TressleLiteralSymbols> tressle_literal_model;
typedef tressle_model<TressleOffsetSymbols> tressle_offset_model;
typedef tressle_model<TressleHighBitsSymbols> tressle_high_bits_model;

// Everything a stored block leaves untouched and a coded block carries on.
struct tressle_token_state {
  torvex_uint32 LastOffset;                         // literals are coded against Out[p - LastOffset]
  torvex_uint32 Recent[TressleRecentOffsets];       // most recently used first
  tressle_literal_model Literal[4];                 // by output position mod 4
  tressle_offset_model Offset[4];                   // by match start mod 4
  tressle_high_bits_model HighBits;
};

template <int N>
inline void ResetTressleModel(tressle_model<N> *Model) {
  for (int i = 0; i <= N; ++i) Model->Cum[i] = (torvex_uint16)((32768u * (torvex_uint32)i) / N);
  for (int i = 0; i < N; ++i) Model->Count[i] = 1;
  Model->Countdown = TressleModelPeriod;
}

// Counts one use of Symbol; returns true when the model was rebuilt (the
// caller then refreshes its search or cost tables).
template <int N>
inline bool UpdateTressleModel(tressle_model<N> *Model, torvex_uint32 Symbol) {
  Model->Count[Symbol] = (torvex_uint16)(Model->Count[Symbol] + 31);
  if (--Model->Countdown != 0) return false;
  // The bonus makes the counts sum to 32769, so halving the distance keeps Cum[N] at 32768
  // and every symbol at least 1 wide.
  Model->Count[Symbol] = (torvex_uint16)(Model->Count[Symbol] + (1025 - N));
  torvex_int32 Sum = 0;
  for (int i = 0; i < N; ++i) {
    Sum += Model->Count[i];
    torvex_int32 Cum = Model->Cum[i + 1];
    Model->Cum[i + 1] = (torvex_uint16)(Cum + ((Sum - Cum) >> 1));
    Model->Count[i] = 1;
  }
  Model->Countdown = TressleModelPeriod;
  return true;
}

void ResetTressleTokenState(tressle_token_state *State);
// Recent entry Index becomes the front entry; returns its offset.
torvex_uint32 UseRecentTressleOffset(tressle_token_state *State, torvex_uint32 Index);
// A new offset takes position 6; the old position-6 entry moves to 7.
void PushNewTressleOffset(tressle_token_state *State, torvex_uint32 Offset);

// Packs the final states A and B (each at least 0x10000) of a coded block
// into its header words and returns their count (3 to 5). The first word is
// never 0, which is what tells a coded block from a stored one.
torvex_uint32 PackTressleHeader(torvex_uint32 A, torvex_uint32 B, torvex_uint16 *Words);

#endif
