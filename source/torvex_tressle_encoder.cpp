// Tressle encoding: a hash-based match finder, a parse that prices a few
// positions ahead with the models' own costs, and blocks that are rANS-coded
// backwards or stored when coding does not pay.
#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_tressle.h"
#include "torvex_tressle_internal.h"

namespace {

enum : torvex_uint32 {
  MaxRecords = 98304,
  RawRecord = 0x80000000u,   // else a symbol: (frequency - 1) << 15 | Cum
  StreamWordBits = 16,       // a raw record of 16 bits goes to the stream, not a state
  MinHashEntries = 4096,
  BucketEntries = 8,
  PositionBits = 26,
  PositionMask = (1u << PositionBits) - 1,
  NearHeads = 2048,
  NearWindow = 1024,
  NearDepth = 32,
  NoPosition = 0xFFFFFFFFu,
  MaxCandidates = 8,
  CostOne = 1u << 14,        // one bit
  LengthMemoEntries = 256,
};

// 2^14 log2(1 + i / 32), rounded: generated data.
torvex_uint32 const Log2Table[33] = {
    0,     727,   1433,  2118,  2784,  3432,  4062,  4676,  5274,  5858,  6428,
    6984,  7527,  8059,  8578,  9086,  9584,  10071, 10549, 11017, 11476, 11926,
    12368, 12802, 13228, 13646, 14057, 14461, 14858, 15249, 15634, 16012, 16384};

// A match length measured earlier: from Position back Distance bytes,
// Length equal bytes, which is the whole match when Whole is set and only
// as far as the comparison was allowed to look otherwise. The bytes never
// change, so a later position with the same distance can often be answered
// from it: the match there is the rest of this one.
struct measured_length {
  torvex_uint32 Distance;  // 0: empty
  torvex_uint32 Position;
  torvex_uint32 Length;
  torvex_uint32 Whole;
};

struct match_choice {
  bool Valid;
  torvex_int64 Cost;  // literals before it plus the match, in 2^-14 bits
  torvex_uint32 Start;
  torvex_uint32 Length;
  torvex_uint32 Offset;
  torvex_uint32 Recent;  // index in the recent list, or TressleRecentOffsets for a new offset
};

struct tressle_encoder {
  torvex_uint8 const *In;
  torvex_uint32 InSize;
  torvex_uint8 *Out;
  torvex_uint32 OutSize;
  torvex_uint32 OutUsed;
  bool Failed;
  torvex_uint32 Position;  // next input byte to code
  torvex_uint32 BlockStart;
  torvex_uint32 BlockEnd;  // nominal end: the next 64 KB boundary or the input's end
  torvex_uint32 InsertedTo;  // positions below this are in the finder
  tressle_token_state Tokens;
  tressle_token_state Snapshot;  // as of the current block's start
  torvex_uint32 LiteralCost[4][TressleLiteralSymbols];
  torvex_uint32 OffsetCost[4][TressleOffsetSymbols];
  torvex_uint32 HighBitsCost[TressleHighBitsSymbols];
  torvex_uint32 *Records;
  torvex_uint32 RecordCount;
  torvex_uint32 StateOps;  // records that act on a rANS state
  bool Overflow;
  torvex_uint32 *HashTable;
  torvex_uint32 BucketShift;
  torvex_uint32 *NearHead;
  torvex_uint32 *NearChain;
  bool SecondHash;
  bool NearHash;
  torvex_uint32 Lookahead;
  torvex_int64 PriceAverage;  // 256 times the moving cost per byte
  tressle_block_callback const *Callback;
  measured_length Measured[LengthMemoEntries];  // by distance
};

torvex_uint32 FloorLog2(torvex_uint32 Value) {
  torvex_uint32 Result = 0;
  while (Value >> (Result + 1)) ++Result;
  return Result;
}

// 2^14 (15 - log2 Frequency), the log interpolated in Log2Table.
torvex_uint32 SymbolCost(torvex_uint32 Frequency) {
  torvex_uint32 Exponent = FloorLog2(Frequency);
  torvex_uint32 Fraction = ((Frequency << 16) >> Exponent) - 65536;
  torvex_uint32 Index = Fraction >> 11, Rest = Fraction & 2047;
  torvex_uint32 Log = (Exponent << 14) + Log2Table[Index] +
                      (((Log2Table[Index + 1] - Log2Table[Index]) * Rest) >> 11);
  return 15 * CostOne - Log;
}

template <int N>
void RefreshCosts(tressle_model<N> const *Model, torvex_uint32 *Costs) {
  for (int i = 0; i < N; ++i) Costs[i] = SymbolCost((torvex_uint32)(Model->Cum[i + 1] - Model->Cum[i]));
}

void RefreshAllCosts(tressle_encoder *E) {
  for (int i = 0; i < 4; ++i) {
    RefreshCosts(&E->Tokens.Literal[i], E->LiteralCost[i]);
    RefreshCosts(&E->Tokens.Offset[i], E->OffsetCost[i]);
  }
  RefreshCosts(&E->Tokens.HighBits, E->HighBitsCost);
}

inline torvex_uint32 Load32(torvex_uint8 const *P) {
  return P[0] | (torvex_uint32)P[1] << 8 | (torvex_uint32)P[2] << 16 | (torvex_uint32)P[3] << 24;
}

inline torvex_uint32 RotateLeft(torvex_uint32 Value, int Count) {
  return (Value << Count) | (Value >> (32 - Count));
}

// ---- Records ----

inline void PushRecord(tressle_encoder *E, torvex_uint32 Record) {
  if (E->RecordCount < MaxRecords) {
    E->Records[E->RecordCount++] = Record;
  } else {
    E->Overflow = true;
  }
}

template <int N>
void EmitSymbol(tressle_encoder *E, tressle_model<N> *Model, torvex_uint32 *Costs, torvex_uint32 Symbol) {
  torvex_uint32 Low = Model->Cum[Symbol];
  torvex_uint32 Frequency = Model->Cum[Symbol + 1] - Low;
  PushRecord(E, (Frequency - 1) << 15 | Low);
  E->StateOps++;
  if (UpdateTressleModel(Model, Symbol)) RefreshCosts(Model, Costs);
}

void EmitRawBits(tressle_encoder *E, torvex_uint32 Count, torvex_uint32 Value) {
  PushRecord(E, RawRecord | Count << 16 | Value);
  E->StateOps++;
}

void EmitLiteral(tressle_encoder *E) {
  torvex_uint32 P = E->Position;
  if (P == 0) {
    EmitRawBits(E, 8, E->In[0]);
  } else {
    torvex_uint32 Symbol = (torvex_uint32)(E->In[P] - E->In[P - E->Tokens.LastOffset]) & 255;
    EmitSymbol(E, &E->Tokens.Literal[P & 3], E->LiteralCost[P & 3], Symbol);
  }
  E->Position = P + 1;
}

void EmitMatch(tressle_encoder *E, match_choice const &Match) {
  torvex_uint32 Context = E->Position & 3;
  tressle_token_state *Tokens = &E->Tokens;
  if (Match.Length <= 33) {
    EmitSymbol(E, &Tokens->Literal[Context], E->LiteralCost[Context], Match.Length + 254);
  } else {
    torvex_uint32 Excess = Match.Length - 32, Bits = FloorLog2(Excess);
    EmitSymbol(E, &Tokens->Literal[Context], E->LiteralCost[Context], 287 + Bits);
    EmitRawBits(E, Bits, Excess - (1u << Bits));
  }
  if (Match.Recent < TressleRecentOffsets) {
    EmitSymbol(E, &Tokens->Offset[Context], E->OffsetCost[Context], Match.Recent);
    UseRecentTressleOffset(Tokens, Match.Recent);
  } else {
    torvex_uint32 Q = ((Match.Offset - 1) >> 5) + 1, Bits = FloorLog2(Q);
    torvex_uint32 Value = Q - (1u << Bits);
    EmitSymbol(E, &Tokens->Offset[Context], E->OffsetCost[Context], 8 + ((Match.Offset - 1) & 31));
    EmitSymbol(E, &Tokens->HighBits, E->HighBitsCost, Bits);
    if (Bits < 16) {
      EmitRawBits(E, Bits, Value);
    } else {
      EmitRawBits(E, Bits - 16, Value >> 16);
      PushRecord(E, RawRecord | StreamWordBits << 16 | (Value & 0xFFFF));
    }
    PushNewTressleOffset(Tokens, Match.Offset);
  }
  Tokens->LastOffset = Match.Offset;
  E->Position += Match.Length;
}

// ---- Match finder ----

inline torvex_uint32 PrimaryHash(torvex_uint8 const *P) {
  torvex_uint32 M = Load32(P) * 0x9E3779B1u;
  return M ^ RotateLeft(M, 19);
}

inline torvex_uint32 SecondaryHash(torvex_uint32 Primary, torvex_uint8 const *P) {
  torvex_uint32 Next = P[4] | (torvex_uint32)P[5] << 8;
  torvex_uint32 G = Primary * 982451653u - Next * 617768103u;
  return G ^ RotateLeft(G, 19);
}

inline torvex_uint32 NearIndex(torvex_uint8 const *P) {
  torvex_uint32 N = Load32(P) * 0x84AB6983u;
  return ((N >> 13) ^ N) & (NearHeads - 1);
}

inline torvex_uint32 *Bucket(tressle_encoder *E, torvex_uint32 Hash) {
  return E->HashTable + (torvex_uint64)(Hash >> E->BucketShift) * BucketEntries;
}

// The shift goes through a copy: a fixed-size memcpy is inlined everywhere,
// where some compilers call the library for the overlapping memmove, twice
// per input byte.
void InsertIntoBucket(torvex_uint32 *Slots, torvex_uint32 Hash, torvex_uint32 Position) {
  torvex_uint32 Kept[BucketEntries - 1];
  std::memcpy(Kept, Slots, sizeof Kept);
  std::memcpy(Slots + 1, Kept, sizeof Kept);
  Slots[0] = (Hash & 63) << PositionBits | (Position & PositionMask);
}

// The buckets of a position PrefetchDistance ahead are asked for before
// they are needed: the table is far larger than the caches, and every
// position's buckets are scanned and then written in turn. The prefetch
// stays in the loop itself: GCC counts a helper that only prefetches as a
// function without effects and drops the calls to it.
enum : torvex_uint32 { PrefetchDistance = 16 };

// Positions from InsertedTo up to Limit enter the finder; only positions
// where a match can start (8 bytes left) are hashed.
void InsertUpTo(tressle_encoder *E, torvex_uint32 Limit) {
  for (; E->InsertedTo < Limit; ++E->InsertedTo) {
    torvex_uint32 P = E->InsertedTo;
#if defined(__GNUC__)
    if (E->InSize - P >= PrefetchDistance + 8) {
      torvex_uint8 const *Ahead = E->In + P + PrefetchDistance;
      torvex_uint32 AheadHash = PrimaryHash(Ahead);
      __builtin_prefetch(Bucket(E, AheadHash));
      if (E->SecondHash) __builtin_prefetch(Bucket(E, SecondaryHash(AheadHash, Ahead)));
    }
#endif
    if (E->InSize - P < 8) continue;
    torvex_uint8 const *Bytes = E->In + P;
    torvex_uint32 Hash = PrimaryHash(Bytes);
    InsertIntoBucket(Bucket(E, Hash), Hash, P);
    if (E->SecondHash) {
      torvex_uint32 Second = SecondaryHash(Hash, Bytes);
      InsertIntoBucket(Bucket(E, Second), Second, P);
    }
    if (E->NearHash) {
      torvex_uint32 Index = NearIndex(Bytes);
      E->NearChain[P & (NearWindow - 1)] = E->NearHead[Index];
      E->NearHead[Index] = P;
    }
  }
}

// Equal bytes at A and B, compared 8 at a time up to Max (a multiple of 8).
torvex_uint32 MatchLength(torvex_uint8 const *A, torvex_uint8 const *B, torvex_uint32 Max) {
  torvex_uint32 Length = 0;
  while (Length < Max) {
    torvex_uint64 X, Y;
    std::memcpy(&X, A + Length, 8);
    std::memcpy(&Y, B + Length, 8);
    if (X != Y) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // The lowest differing bit lies in the first differing byte.
      return Length + (torvex_uint32)(__builtin_ctzll(X ^ Y) >> 3);
#else
      while (A[Length] == B[Length]) ++Length;
      return Length;
#endif
    }
    Length += 8;
  }
  return Max;
}

// False when the match at A and B is certainly shorter than Needed bytes
// (1 <= Needed <= the bytes left at A and B): its last byte differs. A
// cheap test before MatchLength for candidates that must beat a length.
inline bool MayReach(torvex_uint8 const *A, torvex_uint8 const *B, torvex_uint32 Needed) {
  return A[Needed - 1] == B[Needed - 1] && A[0] == B[0];
}

// MatchLength at Q with Distance (Max a multiple of 8, at most the bytes
// left at Q): MatchLength gives min(the whole match, Max), so a match
// measured at an earlier position with the same distance answers for Q
// when it reaches past Q: its rest is Q's match.
torvex_uint32 MeasureMatch(tressle_encoder *E, torvex_uint32 Q, torvex_uint32 Distance, torvex_uint32 Max) {
  measured_length &Entry = E->Measured[(Distance * 0x9E3779B1u) >> 24];
  if (Entry.Distance == Distance && Entry.Position <= Q && Q - Entry.Position <= Entry.Length) {
    torvex_uint32 const Rest = Entry.Length - (Q - Entry.Position);
    if (Entry.Whole) return Rest < Max ? Rest : Max;
    if (Rest >= Max) return Max;
  }
  torvex_uint32 const Length = MatchLength(E->In + Q, E->In + Q - Distance, Max);
  Entry = {Distance, Q, Length, Length < Max ? 1u : 0u};
  return Length;
}

// ---- Pricing ----

torvex_uint32 LengthCost(tressle_encoder const *E, torvex_uint32 Context, torvex_uint32 Length) {
  if (Length <= 33) return E->LiteralCost[Context][Length + 254];
  torvex_uint32 Bits = FloorLog2(Length - 32);
  return E->LiteralCost[Context][287 + Bits] + Bits * CostOne;
}

torvex_uint32 NewOffsetCost(tressle_encoder const *E, torvex_uint32 Context, torvex_uint32 Offset) {
  torvex_uint32 Bits = FloorLog2(((Offset - 1) >> 5) + 1);
  return E->OffsetCost[Context][8 + ((Offset - 1) & 31)] + E->HighBitsCost[Bits] + Bits * CostOne;
}

torvex_uint32 LiteralCostAt(tressle_encoder const *E, torvex_uint32 P) {
  torvex_uint32 Symbol = (torvex_uint32)(E->In[P] - E->In[P - E->Tokens.LastOffset]) & 255;
  return E->LiteralCost[P & 3][Symbol];
}

// A longer match may cost more by the current price of the bytes it adds.
void Consider(match_choice *Best, torvex_int64 Price, torvex_int64 Cost, torvex_uint32 Start,
              torvex_uint32 Length, torvex_uint32 Offset, torvex_uint32 Recent) {
  torvex_int64 End = (torvex_int64)Start + Length;
  if (Best->Valid && Cost >= Best->Cost + (End - ((torvex_int64)Best->Start + Best->Length)) * Price) return;
  *Best = {true, Cost, Start, Length, Offset, Recent};
}

struct candidate_scan {
  torvex_uint32 Taken;
  torvex_uint32 LastLength;
};

void ScanBucket(tressle_encoder *E, torvex_uint32 Hash, torvex_uint32 Q, torvex_uint32 MaxLength,
                torvex_int64 Before, torvex_int64 Price, candidate_scan *Scan, match_choice *Best) {
  torvex_uint32 const *Slots = Bucket(E, Hash);
  for (torvex_uint32 i = 0; i < BucketEntries && Scan->Taken < MaxCandidates; ++i) {
    torvex_uint32 Entry = Slots[i];
    if ((Entry >> PositionBits) != (Hash & 63)) continue;
    // Entries keep 26 bits of their position: the distance is taken modulo
    // 2^26 from here, and one that cannot be a real offset is dropped.
    torvex_uint32 Distance = (Q - Entry) & PositionMask;
    if (Distance == 0 || Distance > Q || Distance > TressleMaxOffset) continue;
    torvex_uint32 Length = MeasureMatch(E, Q, Distance, MaxLength);
    if (Length < 2) continue;
    Scan->Taken++;
    Scan->LastLength = Length;
    Consider(Best, Price, Before + LengthCost(E, Q & 3, Length) + NewOffsetCost(E, Q & 3, Distance), Q,
             Length, Distance, TressleRecentOffsets);
  }
}

void ScanNear(tressle_encoder *E, torvex_uint32 Q, torvex_uint32 MaxLength, torvex_int64 Before,
              torvex_int64 Price, candidate_scan *Scan, match_choice *Best) {
  torvex_uint32 Candidate = E->NearHead[NearIndex(E->In + Q)];
  for (torvex_uint32 Depth = 0; Depth < NearDepth; ++Depth) {
    if (Candidate == NoPosition || Candidate >= Q || Q - Candidate >= NearWindow) return;
    torvex_uint32 Distance = Q - Candidate;
    torvex_uint32 Needed = Scan->LastLength > 2 ? Scan->LastLength : 2;
    torvex_uint32 Length = MayReach(E->In + Q, E->In + Candidate, Needed)
                               ? MeasureMatch(E, Q, Distance, MaxLength)
                               : 0;
    if (Length >= Needed) {
      Scan->LastLength = Length;
      Consider(Best, Price, Before + LengthCost(E, Q & 3, Length) + NewOffsetCost(E, Q & 3, Distance), Q,
               Length, Distance, TressleRecentOffsets);
    }
    Candidate = E->NearChain[Candidate & (NearWindow - 1)];
  }
}

// Prices every match starting at Q; Before is the cost of the literals from
// the step's start up to Q.
void PriceMatchesAt(tressle_encoder *E, torvex_uint32 Q, torvex_int64 Before, torvex_int64 Price,
                    match_choice *Best) {
  torvex_uint32 MaxLength = (E->InSize - Q) & ~7u;
  if (MaxLength > TressleMaxMatch) MaxLength = TressleMaxMatch;
  torvex_uint32 Context = Q & 3;
  torvex_uint32 LongestRecent = 1;
  for (torvex_uint32 i = 0; i < TressleRecentOffsets; ++i) {
    torvex_uint32 Offset = E->Tokens.Recent[i];
    if (Offset > Q) continue;
    if (LongestRecent >= MaxLength) break;
    if (!MayReach(E->In + Q, E->In + Q - Offset, LongestRecent + 1)) continue;
    torvex_uint32 Length = MeasureMatch(E, Q, Offset, MaxLength);
    if (Length <= LongestRecent) continue;
    LongestRecent = Length;
    Consider(Best, Price, Before + LengthCost(E, Context, Length) + E->OffsetCost[Context][i], Q, Length,
             Offset, i);
  }
  candidate_scan Scan = {0, 0};
  torvex_uint32 Hash = PrimaryHash(E->In + Q);
  ScanBucket(E, Hash, Q, MaxLength, Before, Price, &Scan, Best);
  if (E->SecondHash) ScanBucket(E, SecondaryHash(Hash, E->In + Q), Q, MaxLength, Before, Price, &Scan, Best);
  if (E->NearHash) ScanNear(E, Q, MaxLength, Before, Price, &Scan, Best);
}

// One parse step: prices the next few positions (never past the block's
// nominal end) and emits either literals and the best match or literals only.
void ParseStep(tressle_encoder *E) {
  torvex_uint32 P = E->Position;
  torvex_uint32 Window = E->BlockEnd - P;
  if (Window > E->Lookahead) Window = E->Lookahead;
  torvex_int64 Price = (E->PriceAverage + 128) >> 8;
  match_choice Best = {false, 0, 0, 0, 0, 0};
  torvex_int64 Literals = 0;
  for (torvex_uint32 i = 0; i < Window; ++i) {
    torvex_uint32 Q = P + i;
    if (E->InSize - Q >= 8) PriceMatchesAt(E, Q, Literals, Price, &Best);
    InsertUpTo(E, Q + 1);
    Literals += LiteralCostAt(E, Q);
  }
  torvex_int64 WindowEnd = (torvex_int64)P + Window;
  bool TakeMatch = Best.Valid && !(Literals < Best.Cost + (WindowEnd - Best.Start - Best.Length) * Price);
  torvex_int64 StepCost = TakeMatch ? Best.Cost : Literals;
  torvex_uint32 StepEnd = TakeMatch ? Best.Start : P + Window;
  while (E->Position < StepEnd) EmitLiteral(E);
  if (TakeMatch) {
    EmitMatch(E, Best);
    InsertUpTo(E, E->Position);
  }
  torvex_int64 PerByte = StepCost * 256 / (E->Position - P);
  E->PriceAverage += (PerByte + 1 - E->PriceAverage + 4) >> 3;
}

// ---- Blocks ----

inline bool PutWordBackwards(torvex_uint8 const *Base, torvex_uint8 **Cursor, torvex_uint32 Word) {
  if (*Cursor - Base < 2) return false;
  *Cursor -= 2;
  (*Cursor)[0] = (torvex_uint8)Word;
  (*Cursor)[1] = (torvex_uint8)(Word >> 8);
  return true;
}

// rANS-codes the block's records backwards into [Base, *Cursor); false when
// they do not fit. States[0] serves the even operations (B), States[1] the odd (A).
bool EncodeRecords(tressle_encoder const *E, torvex_uint8 const *Base, torvex_uint8 **Cursor,
                   torvex_uint32 States[2]) {
  torvex_uint32 Op = E->StateOps;
  for (torvex_uint32 r = E->RecordCount; r-- > 0;) {
    torvex_uint32 Record = E->Records[r];
    if (Record & RawRecord) {
      torvex_uint32 Bits = (Record >> 16) & 31, Value = Record & 0xFFFF;
      if (Bits == StreamWordBits) {
        if (!PutWordBackwards(Base, Cursor, Value)) return false;
        continue;
      }
      torvex_uint32 &X = States[--Op & 1];
      if (X >= ((torvex_uint64)1 << (32 - Bits))) {
        if (!PutWordBackwards(Base, Cursor, X & 0xFFFF)) return false;
        X >>= 16;
      }
      X = X << Bits | Value;
    } else {
      torvex_uint32 Frequency = ((Record >> 15) & 0x7FFF) + 1, Low = Record & 0x7FFF;
      torvex_uint32 &X = States[--Op & 1];
      if (X >= ((torvex_uint64)Frequency << 17)) {
        if (!PutWordBackwards(Base, Cursor, X & 0xFFFF)) return false;
        X >>= 16;
      }
      X = ((X / Frequency) << 15) + X % Frequency + Low;
    }
  }
  return true;
}

// Writes the block coded when that pays; false leaves the output untouched.
bool WriteCodedBlock(tressle_encoder *E, torvex_uint32 InputSize) {
  torvex_uint64 Room = (torvex_uint64)E->OutSize - E->OutUsed;
  if (Room <= 2 * TressleMaxHeaderWords) return false;
  Room -= 2 * TressleMaxHeaderWords;
  if (Room > InputSize) Room = InputSize;
  Room &= ~(torvex_uint64)1;
  torvex_uint8 *Base = E->Out + E->OutUsed + 2 * TressleMaxHeaderWords;
  torvex_uint8 *Cursor = Base + Room;
  torvex_uint32 States[2] = {TressleRansLow, TressleRansLow};
  if (!EncodeRecords(E, Base, &Cursor, States)) return false;
  torvex_uint16 Header[TressleMaxHeaderWords];
  torvex_uint32 HeaderWords = PackTressleHeader(States[1], States[0], Header);
  torvex_uint32 WordBytes = (torvex_uint32)(Base + Room - Cursor);
  torvex_uint32 Coded = 2 * HeaderWords + WordBytes;
  if (Coded + 10 >= InputSize || Coded + Coded / 128 >= InputSize) return false;
  torvex_uint8 *At = E->Out + E->OutUsed;
  for (torvex_uint32 i = 0; i < HeaderWords; ++i) {
    At[2 * i] = (torvex_uint8)Header[i];
    At[2 * i + 1] = (torvex_uint8)(Header[i] >> 8);
  }
  std::memmove(At + 2 * HeaderWords, Cursor, WordBytes);
  E->OutUsed += Coded;
  return true;
}

bool WriteStoredBlock(tressle_encoder *E, torvex_uint32 Start, torvex_uint32 End) {
  torvex_uint32 Length = End - Start;
  torvex_uint64 Needed = 2 + (torvex_uint64)Length + (Length & 1);
  if (Needed > (torvex_uint64)E->OutSize - E->OutUsed) return false;
  torvex_uint8 *At = E->Out + E->OutUsed;
  At[0] = At[1] = 0;
  std::memcpy(At + 2, E->In + Start, Length);
  if (Length & 1) At[2 + Length] = 0;
  E->OutUsed += (torvex_uint32)Needed;
  return true;
}

void StartBlock(tressle_encoder *E) {
  E->BlockStart = E->Position;
  torvex_uint64 End = ((torvex_uint64)E->Position | 0xFFFF) + 1;
  E->BlockEnd = End < E->InSize ? (torvex_uint32)End : E->InSize;
  E->RecordCount = 0;
  E->StateOps = 0;
  E->Overflow = false;
}

// Closes the block at the current position: coded, or else stored up to its
// nominal end with the token state as it was at the block's start.
void CloseBlock(tressle_encoder *E) {
  bool Coded = !E->Overflow && WriteCodedBlock(E, E->Position - E->BlockStart);
  if (Coded) {
    E->Snapshot = E->Tokens;
  } else {
    if (!WriteStoredBlock(E, E->BlockStart, E->BlockEnd)) {
      E->Failed = true;
      return;
    }
    E->Tokens = E->Snapshot;
    RefreshAllCosts(E);
    E->Position = E->BlockEnd;
  }
  tressle_block_callback const *Callback = E->Callback;
  if (Callback && Callback->Function && !Callback->Function(Callback->User, E->Position, E->OutUsed)) {
    E->Failed = true;
    return;
  }
  if (E->Position < E->InSize) StartBlock(E);
}

torvex_uint32 HashEntriesFor(torvex_uint32 InSize, torvex_uint32 Largest) {
  if (Largest > 0x800000) Largest = 0x800000;
  torvex_uint32 Entries = MinHashEntries;
  while (Entries < InSize && Entries * 2 <= Largest) Entries *= 2;
  return Entries;
}

void SetUpEncoder(tressle_encoder *E, tressle_parameters const *Parameters, void *WorkArea) {
  torvex_uintaddr Start = ((torvex_uintaddr)WorkArea + 63) & ~(torvex_uintaddr)63;
  E->Records = (torvex_uint32 *)Start;
  E->NearHead = E->Records + MaxRecords;
  E->NearChain = E->NearHead + NearHeads;
  E->HashTable = E->NearChain + NearWindow;
  torvex_uint32 Entries = HashEntriesFor(E->InSize, Parameters->MaxHashEntries);
  E->BucketShift = 32 - FloorLog2(Entries / BucketEntries);
  std::memset(E->HashTable, 0, (size_t)Entries * sizeof(torvex_uint32));
  for (torvex_uint32 i = 0; i < NearHeads; ++i) E->NearHead[i] = NoPosition;
  E->SecondHash = Parameters->SecondHash != 0;
  E->NearHash = Parameters->NearHash != 0;
  E->Lookahead = Parameters->Lookahead < 1 ? 1 : Parameters->Lookahead > 8 ? 8 : Parameters->Lookahead;
  E->PriceAverage = 0x2000000;  // 8 bits per byte
  E->InsertedTo = 0;
  E->Position = 0;
  std::memset(E->Measured, 0, sizeof(E->Measured));
  E->Failed = false;
  ResetTressleTokenState(&E->Tokens);
  E->Snapshot = E->Tokens;
  RefreshAllCosts(E);
  StartBlock(E);
}

static_assert((torvex_uint64)(MaxRecords + NearHeads + NearWindow + 0x800000) * 4 + 63 <=
                  TressleCompressWorkAreaSize,
              "the encoder's tables fit its work area");

}  // namespace

torvex_uint32 TressleCompress(void *Out, torvex_uint32 OutSize, void const *In, torvex_uint32 InSize,
                              tressle_parameters const *Parameters, void *WorkArea,
                              tressle_block_callback const *Callback) {
  CheckParameter(Out && (In || InSize == 0) && Parameters && WorkArea, CompressorLogOrigin, 0);
  if (OutSize < 2) return 0;
  torvex_uint8 *Bytes = (torvex_uint8 *)Out;
  Bytes[0] = (torvex_uint8)TressleMagic;
  Bytes[1] = (torvex_uint8)(TressleMagic >> 8);
  if (InSize == 0) return 2;
  tressle_encoder *E = (tressle_encoder *)TorvexAllocate(alignof(tressle_encoder), sizeof(tressle_encoder));
  if (!E) return 0;
  E->In = (torvex_uint8 const *)In;
  E->InSize = InSize;
  E->Out = Bytes;
  E->OutSize = OutSize;
  E->OutUsed = 2;
  E->Callback = Callback;
  SetUpEncoder(E, Parameters, WorkArea);
  EmitLiteral(E);  // the first byte is 8 raw bits
  if (E->Position >= E->BlockEnd) CloseBlock(E);
  while (!E->Failed && E->Position < InSize) {
    ParseStep(E);
    if (E->Position >= E->BlockEnd || E->Overflow) CloseBlock(E);
  }
  torvex_uint32 Written = E->Failed ? 0 : E->OutUsed;
  TorvexDeallocate(E);
  return Written;
}
