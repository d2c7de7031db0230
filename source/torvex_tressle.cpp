// What the Tressle encoder and decoder share.
#include "torvex_tressle.h"

#include "torvex_tressle_internal.h"

tressle_parameters const TressleParameters = {4, 0x800000, 1, 1};

torvex_uint64 TressleCompressBound(torvex_uint64 Size) {
  return Size + 19 + 2 * ((Size + TressleBlockSpan - 1) / TressleBlockSpan);
}

torvex_uint64 TressleExpansionBound(torvex_uint64 Size) { return TressleBlockSpan * (Size / 6) + Size; }

static void ResetLiteralModel(tressle_literal_model *Model) {
  // Literals and short lengths share 32,732 evenly; the long-length classes start rare.
  for (torvex_uint32 i = 0; i <= 264; ++i) Model->Cum[i] = (torvex_uint16)((32732u * i) / 264);
  for (torvex_uint32 i = 265; i <= TressleLiteralSymbols; ++i) Model->Cum[i] = (torvex_uint16)(32732 + (i - 264));
  for (torvex_uint32 i = 0; i < TressleLiteralSymbols; ++i) Model->Count[i] = 1;
  Model->Countdown = TressleModelPeriod;
}

void ResetTressleTokenState(tressle_token_state *State) {
  State->LastOffset = 1;
  for (torvex_uint32 i = 0; i < TressleRecentOffsets; ++i) State->Recent[i] = 1;
  for (int i = 0; i < 4; ++i) {
    ResetLiteralModel(&State->Literal[i]);
    ResetTressleModel(&State->Offset[i]);
  }
  ResetTressleModel(&State->HighBits);
}

torvex_uint32 UseRecentTressleOffset(tressle_token_state *State, torvex_uint32 Index) {
  torvex_uint32 Offset = State->Recent[Index];
  for (torvex_uint32 i = Index; i > 0; --i) State->Recent[i] = State->Recent[i - 1];
  State->Recent[0] = Offset;
  return Offset;
}

void PushNewTressleOffset(tressle_token_state *State, torvex_uint32 Offset) {
  State->Recent[7] = State->Recent[6];
  State->Recent[6] = Offset;
}

// The decoder reads the header as: v = w0 << 16 | w1, k = v & 15, t = v >> 4
// (t = t << 16 | w2 when t < 0x10000); B = t >> k (B = B << 16 | next word
// when B < 0x10000); A = 1 << (k + 16) | (t & (2^k - 1)) << 16 | next word.
// So k is A's bit length less 17, and t carries B (or its high word when the
// whole of B does not fit beside A's middle bits) above those k middle bits.
// t always ends up in [2^16, 2^32) (B >= 2^16; B's high word is shifted by k
// only when B >= 2^(32 - k)): below 2^28 it takes two words, above three with
// a first word of 1 to 15; either way the first word is non-zero.
torvex_uint32 PackTressleHeader(torvex_uint32 A, torvex_uint32 B, torvex_uint16 *Words) {
  torvex_uint32 K = 0;
  while (K < 15 && (A >> (K + 17)) != 0) ++K;
  torvex_uint64 Middle = (A >> 16) & ((1u << K) - 1);
  bool WholeB = ((torvex_uint64)B << K) < ((torvex_uint64)1 << 32);
  torvex_uint64 T = ((torvex_uint64)(WholeB ? B : B >> 16) << K) | Middle;
  torvex_uint32 Count = 0;
  if (T < ((torvex_uint64)1 << 28)) {
    torvex_uint32 V = (torvex_uint32)(T << 4) | K;
    Words[Count++] = (torvex_uint16)(V >> 16);
    Words[Count++] = (torvex_uint16)V;
  } else {
    torvex_uint32 V = (torvex_uint32)((T >> 16) << 4) | K;
    Words[Count++] = (torvex_uint16)(V >> 16);
    Words[Count++] = (torvex_uint16)V;
    Words[Count++] = (torvex_uint16)T;
  }
  if (!WholeB) Words[Count++] = (torvex_uint16)B;
  Words[Count++] = (torvex_uint16)A;
  return Count;
}
