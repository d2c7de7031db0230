// Tressle decoding, one-shot and piece by piece. Every step is checked
// against both ends: a damaged stream fails, it never reads outside its input
// nor writes outside its output.
#include <cstring>

#include "torvex_expansion_output.h"
#include "torvex_tressle.h"
#include "torvex_tressle_internal.h"

namespace {

enum : torvex_uint32 { ExpectMagic, BlockStart, StoredBlock, CodedBlock, StreamComplete, StreamFailed };

enum : torvex_uint32 {
  // No step other than copying stored bytes reads more than 12 bytes (a coded
  // header 10, a token 12), so piece by piece a step starts only with this much
  // input at hand and never has to be undone.
  StepInput = 16,
  CarryCapacity = 48,
  LiteralBucketShift = 6,
  SmallBucketShift = 9,
};

struct word_reader {
  torvex_uint8 const *In;
  torvex_uint32 Size;
  torvex_uint32 Position;
  bool Overrun;  // a read wanted bytes past Size; it got zeros
};

}  // namespace

struct tressle_decompression {
  // The stream's output is Output's bytes from Base on (Out, reloaded
  // whenever Output grows). Output grows block by block, as far as the
  // stream has decoded: a stream whose claimed size is far beyond what it
  // produces costs only what it produced before it ended or failed.
  expansion_output *Output;
  expansion_output Fixed;  // the caller's block, for the Begin and one-shot calls
  torvex_uint64 Base;
  torvex_uint8 *Out;
  torvex_uint32 OutSize;
  torvex_uint32 Position;    // bytes produced
  torvex_uint32 Phase;
  torvex_uint32 BlockEnd;    // nominal end of the current block
  torvex_uint32 StoredLeft;  // stored bytes still to copy
  torvex_uint32 StoredPad;   // 1: a pad byte follows them
  torvex_uint32 Current;     // rANS state the next operation uses
  torvex_uint32 Other;
  torvex_uint32 CarryCount;  // input bytes kept back for the next piece
  torvex_uint32 LeftOver;    // bytes that arrived after the stream's end
  tressle_token_state Tokens;
  // First symbol reaching each bucket of slots, to speed up the symbol search.
  torvex_uint16 LiteralBuckets[4][32768 >> LiteralBucketShift];
  torvex_uint8 OffsetBuckets[4][32768 >> SmallBucketShift];
  torvex_uint8 HighBitsBuckets[32768 >> SmallBucketShift];
  torvex_uint8 Carry[CarryCapacity];
};
static_assert(sizeof(tressle_decompression) + 63 <= TressleDecompressWorkAreaSize,
              "the decoder fits its work area");

namespace {

template <int N, int Shift, typename Bucket>
void RebuildBuckets(tressle_model<N> const *Model, Bucket *Buckets) {
  torvex_uint32 Symbol = 0;
  for (torvex_uint32 i = 0; i < (32768u >> Shift); ++i) {
    while (Model->Cum[Symbol + 1] <= (i << Shift)) ++Symbol;
    Buckets[i] = (Bucket)Symbol;
  }
}

// Output is the caller's, or null for the decoder's own Fixed block (set
// up beforehand).
void InitDecoder(tressle_decompression *D, expansion_output *Output, torvex_uint64 Base, torvex_uint32 OutSize) {
  D->Output = Output ? Output : &D->Fixed;
  D->Base = Base;
  D->Out = D->Output->Bytes ? D->Output->Bytes + Base : nullptr;
  D->OutSize = OutSize;
  D->Position = 0;
  D->Phase = ExpectMagic;
  D->BlockEnd = 0;
  D->StoredLeft = 0;
  D->StoredPad = 0;
  D->Current = TressleRansLow;
  D->Other = TressleRansLow;
  D->CarryCount = 0;
  D->LeftOver = 0;
  ResetTressleTokenState(&D->Tokens);
  for (int i = 0; i < 4; ++i) {
    RebuildBuckets<TressleLiteralSymbols, LiteralBucketShift>(&D->Tokens.Literal[i], D->LiteralBuckets[i]);
    RebuildBuckets<TressleOffsetSymbols, SmallBucketShift>(&D->Tokens.Offset[i], D->OffsetBuckets[i]);
  }
  RebuildBuckets<TressleHighBitsSymbols, SmallBucketShift>(&D->Tokens.HighBits, D->HighBitsBuckets);
}

inline torvex_uint32 ReadWord(word_reader *R) {
  if (R->Size - R->Position < 2) {
    R->Overrun = true;
    return 0;
  }
  torvex_uint32 Word = R->In[R->Position] | (torvex_uint32)R->In[R->Position + 1] << 8;
  R->Position += 2;
  return Word;
}

// Finishes an operation on the current state: renormalise, then swap.
inline void SettleState(tressle_decompression *D, torvex_uint32 X, word_reader *R) {
  if (X < TressleRansLow) X = X << 16 | ReadWord(R);
  D->Current = D->Other;
  D->Other = X;
}

template <int N, int Shift, typename Bucket>
inline torvex_uint32 DecodeSymbol(tressle_decompression *D, tressle_model<N> *Model, Bucket *Buckets,
                                  word_reader *R) {
  torvex_uint32 X = D->Current;
  torvex_uint32 Slot = X & 0x7FFF;
  torvex_uint32 Symbol = Buckets[Slot >> Shift];
  while (Model->Cum[Symbol + 1] <= Slot) ++Symbol;  // Cum[N] = 32768 ends the search
  torvex_uint32 Low = Model->Cum[Symbol];
  SettleState(D, (Model->Cum[Symbol + 1] - Low) * (X >> 15) + Slot - Low, R);
  if (UpdateTressleModel(Model, Symbol)) RebuildBuckets<N, Shift>(Model, Buckets);
  return Symbol;
}

inline torvex_uint32 DecodeRawBits(tressle_decompression *D, torvex_uint32 Count, word_reader *R) {
  torvex_uint32 X = D->Current;
  torvex_uint32 Value = X & ((1u << Count) - 1);
  SettleState(D, X >> Count, R);
  return Value;
}

torvex_uint32 DecodeNewOffset(tressle_decompression *D, torvex_uint32 OffsetSymbol, word_reader *R) {
  torvex_uint32 Bits = DecodeSymbol<TressleHighBitsSymbols, SmallBucketShift>(D, &D->Tokens.HighBits,
                                                                              D->HighBitsBuckets, R);
  torvex_uint32 Value;
  if (Bits < 16) {
    Value = DecodeRawBits(D, Bits, R);
  } else {
    Value = DecodeRawBits(D, Bits - 16, R) << 16;
    Value |= ReadWord(R);
  }
  return ((Value + (1u << Bits)) << 5) + (OffsetSymbol - 8) - 31;
}

void CopyMatch(torvex_uint8 *To, torvex_uint32 Offset, torvex_uint32 Length) {
  torvex_uint8 const *From = To - Offset;
  if (Offset >= Length) {
    std::memcpy(To, From, Length);
  } else {
    for (torvex_uint32 i = 0; i < Length; ++i) To[i] = From[i];  // overlapping: repeats the pattern
  }
}

// Decodes one literal or match; false when it cannot be valid.
bool DecodeToken(tressle_decompression *D, word_reader *R) {
  torvex_uint32 P = D->Position;
  torvex_uint8 *Out = D->Out;
  tressle_token_state *Tokens = &D->Tokens;
  if (P == 0) {
    Out[0] = (torvex_uint8)DecodeRawBits(D, 8, R);
    D->Position = 1;
    return true;
  }
  torvex_uint32 Symbol = DecodeSymbol<TressleLiteralSymbols, LiteralBucketShift>(
      D, &Tokens->Literal[P & 3], D->LiteralBuckets[P & 3], R);
  if (Symbol < TressleFirstShortLength) {
    if (Tokens->LastOffset > P) return false;
    Out[P] = (torvex_uint8)(Symbol + Out[P - Tokens->LastOffset]);
    D->Position = P + 1;
    return true;
  }
  torvex_uint32 Length;
  if (Symbol < TressleFirstLongLength) {
    Length = Symbol - 254;
  } else {
    torvex_uint32 Bits = Symbol - 287;
    Length = (1u << Bits) + 32 + DecodeRawBits(D, Bits, R);
  }
  torvex_uint32 OffsetSymbol = DecodeSymbol<TressleOffsetSymbols, SmallBucketShift>(
      D, &Tokens->Offset[P & 3], D->OffsetBuckets[P & 3], R);
  torvex_uint32 Offset;
  if (OffsetSymbol < TressleRecentOffsets) {
    Offset = UseRecentTressleOffset(Tokens, OffsetSymbol);
  } else {
    Offset = DecodeNewOffset(D, OffsetSymbol, R);
    PushNewTressleOffset(Tokens, Offset);
  }
  // The writer leaves room for the length rounded up to 8 after every match.
  if (Offset > P || (torvex_uint64)P + ((Length + 7) & ~7u) > D->OutSize) return false;
  CopyMatch(Out + P, Offset, Length);
  Tokens->LastOffset = Offset;
  D->Position = P + Length;
  return true;
}

// Makes the output hold the whole of the current block, with the longest
// match its last token may start; false when it cannot grow that far.
bool MakeRoomForBlock(tressle_decompression *D) {
  torvex_uint64 End = (torvex_uint64)D->BlockEnd + TressleLongestMatch;
  if (End > D->OutSize) End = D->OutSize;
  if (!HasExpansionRoom(D->Output, D->Base + End)) return false;
  D->Out = D->Output->Bytes + D->Base;
  return true;
}

void StartNextBlock(tressle_decompression *D) {
  if (D->Position == D->OutSize) {
    D->Phase = StreamComplete;
    return;
  }
  torvex_uint64 End = ((torvex_uint64)D->Position | 0xFFFF) + 1;
  D->BlockEnd = End < D->OutSize ? (torvex_uint32)End : D->OutSize;
  D->Phase = MakeRoomForBlock(D) ? BlockStart : StreamFailed;
}

void ReadBlockStart(tressle_decompression *D, word_reader *R) {
  torvex_uint32 W0 = ReadWord(R);
  if (W0 == 0) {
    D->StoredLeft = D->BlockEnd - D->Position;
    D->StoredPad = D->StoredLeft & 1;
    D->Phase = StoredBlock;
    return;
  }
  torvex_uint32 V = W0 << 16 | ReadWord(R);
  torvex_uint32 K = V & 15;
  torvex_uint32 T = V >> 4;
  if (T < 0x10000) T = T << 16 | ReadWord(R);
  torvex_uint32 B = T >> K;
  if (B < 0x10000) B = B << 16 | ReadWord(R);
  torvex_uint32 A = (1u << (K + 16)) | (T & ((1u << K) - 1)) << 16;
  A |= ReadWord(R);
  D->Current = B;
  D->Other = A;
  D->Phase = CodedBlock;
}

// Copies stored bytes; false when it must wait for more input.
bool CopyStored(tressle_decompression *D, word_reader *R) {
  torvex_uint32 Available = R->Size - R->Position;
  if (D->StoredLeft > 0) {
    torvex_uint32 Count = Available < D->StoredLeft ? Available : D->StoredLeft;
    if (Count == 0) return false;
    std::memcpy(D->Out + D->Position, R->In + R->Position, Count);
    R->Position += Count;
    D->Position += Count;
    D->StoredLeft -= Count;
    return true;
  }
  if (D->StoredPad) {
    if (Available == 0) return false;
    R->Position += 1;
    D->StoredPad = 0;
  }
  StartNextBlock(D);
  return true;
}

// Decodes tokens until the block ends; false when it must wait for input.
bool DecodeCodedBlock(tressle_decompression *D, word_reader *R, bool Final) {
  while (D->Position < D->BlockEnd) {
    if (!Final && R->Size - R->Position < StepInput) return false;
    if (!DecodeToken(D, R) || R->Overrun) {
      D->Phase = StreamFailed;
      return true;
    }
  }
  if (D->Current != TressleRansLow || D->Other != TressleRansLow) {
    D->Phase = StreamFailed;
    return true;
  }
  StartNextBlock(D);
  return true;
}

// Runs the decoder over In[0, Size) and returns the bytes consumed. Unless
// Final, it stops before a step that might need bytes beyond Size; Final
// treats the end of In as the end of the stream.
torvex_uint32 RunDecoder(tressle_decompression *D, torvex_uint8 const *In, torvex_uint32 Size, bool Final) {
  word_reader R = {In, Size, 0, false};
  while (D->Phase != StreamComplete && D->Phase != StreamFailed && !R.Overrun) {
    if (D->Phase == StoredBlock) {
      if (CopyStored(D, &R)) continue;
      if (Final) D->Phase = StreamFailed;
      break;
    }
    if (!Final && Size - R.Position < StepInput) break;
    if (D->Phase == ExpectMagic) {
      if (ReadWord(&R) != TressleMagic) {
        D->Phase = StreamFailed;
        break;
      }
      StartNextBlock(D);
    } else if (D->Phase == BlockStart) {
      ReadBlockStart(D, &R);
    } else if (!DecodeCodedBlock(D, &R, Final)) {
      break;
    }
  }
  if (R.Overrun) D->Phase = StreamFailed;
  return R.Position;
}

void CountLeftOver(tressle_decompression *D, torvex_uint32 Count) {
  D->LeftOver += Count;
  if (D->LeftOver > 16) D->Phase = StreamFailed;
}

}  // namespace

torvex_int32 TressleDecompressTo(expansion_output *Output, torvex_uint32 Start, torvex_uint32 OutSize, void const *In,
                                 torvex_uint32 InSize, torvex_uint32 *Consumed) {
  if (Consumed) *Consumed = 0;
  if (!Output || (torvex_uint64)Start + OutSize > Output->Limit || (!In && InSize) || !Consumed) return -1;
  tressle_decompression Decoder;
  InitDecoder(&Decoder, Output, Start, OutSize);
  torvex_uint32 Used = RunDecoder(&Decoder, (torvex_uint8 const *)In, InSize, true);
  if (Decoder.Phase != StreamComplete) return -1;
  *Consumed = Used;
  return 0;
}

torvex_int32 TressleDecompress(void *Out, torvex_uint32 OutSize, void const *In, torvex_uint32 InSize,
                               torvex_uint32 *Consumed) {
  if (Consumed) *Consumed = 0;
  if (!Out && OutSize) return -1;
  expansion_output Output;
  BeginFixedExpansion(&Output, Out, OutSize);
  return TressleDecompressTo(&Output, 0, OutSize, In, InSize, Consumed);
}

tressle_decompression *BeginTressleDecompressionTo(void *WorkArea, expansion_output *Output, torvex_uint32 OutSize) {
  if (!WorkArea || !Output || OutSize > Output->Limit) return nullptr;
  torvex_uintaddr Start = ((torvex_uintaddr)WorkArea + 63) & ~(torvex_uintaddr)63;
  tressle_decompression *D = (tressle_decompression *)Start;
  InitDecoder(D, Output, 0, OutSize);
  return D;
}

tressle_decompression *BeginTressleDecompression(void *WorkArea, void *Out, torvex_uint32 OutSize) {
  if (!WorkArea || (!Out && OutSize)) return nullptr;
  torvex_uintaddr Start = ((torvex_uintaddr)WorkArea + 63) & ~(torvex_uintaddr)63;
  tressle_decompression *D = (tressle_decompression *)Start;
  BeginFixedExpansion(&D->Fixed, Out, OutSize);
  InitDecoder(D, nullptr, 0, OutSize);
  return D;
}

bool TressleDecompressIncremental(tressle_decompression *D, void const *Input, torvex_uint32 InSize) {
  if (!D) return false;
  if (!Input && InSize) D->Phase = StreamFailed;
  torvex_uint8 const *In = (torvex_uint8 const *)Input;
  if (D->Phase == StreamComplete) CountLeftOver(D, InSize);
  if (D->Phase == StreamFailed) return false;
  if (D->Phase == StreamComplete) return true;
  if (D->CarryCount > 0 && InSize > 0) {
    // Bridge the kept-back bytes and the new piece in the carry buffer; a
    // bridge of 48 bytes always lets the decoder pass the kept-back ones.
    torvex_uint32 Take = CarryCapacity - D->CarryCount;
    if (Take > InSize) Take = InSize;
    std::memcpy(D->Carry + D->CarryCount, In, Take);
    torvex_uint32 Total = D->CarryCount + Take;
    torvex_uint32 Used = RunDecoder(D, D->Carry, Total, false);
    if (Used >= D->CarryCount) {
      In += Used - D->CarryCount;
      InSize -= Used - D->CarryCount;
      D->CarryCount = 0;
    } else {
      std::memmove(D->Carry, D->Carry + Used, Total - Used);
      D->CarryCount = Total - Used;
      In += Take;
      InSize -= Take;
    }
    if (D->Phase == StreamComplete) {
      CountLeftOver(D, D->CarryCount + InSize);
      D->CarryCount = 0;
      InSize = 0;
    }
  }
  if (D->Phase != StreamFailed && InSize > 0) {
    torvex_uint32 Used = RunDecoder(D, In, InSize, false);
    torvex_uint32 Rest = InSize - Used;
    if (D->Phase == StreamComplete) {
      CountLeftOver(D, Rest);
    } else if (D->Phase != StreamFailed) {
      // Short of a step's worth: fewer than 16 bytes.
      if (Rest >= StepInput) {
        D->Phase = StreamFailed;
        return false;
      }
      std::memcpy(D->Carry, In + Used, Rest);
      D->CarryCount = Rest;
    }
  }
  return D->Phase != StreamFailed;
}

torvex_int32 EndTressleDecompression(tressle_decompression *D) {
  if (!D || D->Phase == StreamFailed) return -1;
  if (D->Phase != StreamComplete) {
    torvex_uint32 Used = RunDecoder(D, D->Carry, D->CarryCount, true);
    if (D->Phase == StreamComplete) D->LeftOver += D->CarryCount - Used;
    D->CarryCount = 0;
  }
  // Stored streams are followed by padding to the file's alignment, so a few
  // bytes after the end are accepted, as while feeding.
  if (D->Phase != StreamComplete || D->LeftOver > 16) {
    D->Phase = StreamFailed;
    return -1;
  }
  return 0;
}
