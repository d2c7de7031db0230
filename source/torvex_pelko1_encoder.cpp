// The Pelko1 encoder: a match finder over three hash chains and a parse
// priced from the live model counts.
#include <cmath>
#include <cstring>

#include "torvex_pelko1_internal.h"
#include "torvex_reproducible_math.h"

namespace {

enum : torvex_uint32 {
  Head2Size = 16376,
  Head3Size = 32738,
  Head4Size = 65494,
  RingSize = 1u << 18,  // positions kept on the chains; distances stay below it
  // Chain steps walked per search: enough for the ratio, bounded for speed
  // on data with many equal prefixes.
  Chain4Steps = 48,
  Chain3Steps = 16,
  Chain2Steps = 8,
  // Encoding model arrays, in u16.
  LiteralModelWords = AdaptiveModelEncodingSize(Pelko1LiteralAlphabet - 1, Pelko1LiteralAlphabet) / 2,
  LengthModelWords = AdaptiveModelEncodingSize(Pelko1LengthSymbols - 1, Pelko1LengthSymbols) / 2,
  LowModelWords = AdaptiveModelEncodingSize(Pelko1LowValues - 1, Pelko1LowValues) / 2,
  OffsetModelWords = AdaptiveModelEncodingSize(Pelko1MiddleValues - 1, Pelko1MiddleValues) / 2,
};

struct pelko1_models {
  adaptive_model Literal[4];
  adaptive_model Length[Pelko1LengthSymbols];
  adaptive_model Low;
  adaptive_model High;
  adaptive_model Middle[Pelko1HighValues];
  torvex_uint16 Scratch[257];
  torvex_uint16 LiteralMemory[4][LiteralModelWords];
  torvex_uint16 LengthMemory[Pelko1LengthSymbols][LengthModelWords];
  torvex_uint16 LowMemory[LowModelWords];
  torvex_uint16 HighMemory[OffsetModelWords];
  torvex_uint16 MiddleMemory[Pelko1HighValues][OffsetModelWords];
};

// Chains hold positions + 1 (0 ends a chain), most recent first.
struct pelko1_finder {
  torvex_uint32 Head2[Head2Size];
  torvex_uint32 Head3[Head3Size];
  torvex_uint32 Head4[Head4Size];
  torvex_uint32 Next2[RingSize];
  torvex_uint32 Next3[RingSize];
  torvex_uint32 Next4[RingSize];
};

}  // namespace

struct pelko1_work {
  pelko1_models Models;
  pelko1_finder Finder;
};

namespace {

// log2 of 0 to 65535, for pricing symbols from their counts.
float const *Log2Table() {
  static float *Table = [] {
    static float Values[65536];
    Values[0] = 0;
    for (torvex_uint32 i = 1; i < 65536; ++i) Values[i] = (float)Log2((double)i);
    return Values;
  }();
  return Table;
}

// A match candidate and what it would cost.
struct match {
  torvex_uint32 Length;  // codable length; 0 or 1: none
  torvex_uint32 Offset;  // distance - 1
  float Bits;
};

struct part_coder {
  pelko1_models *Models;
  pelko1_finder *Finder;
  range_encoder *Encoder;
  float const *Log2;
  torvex_uint8 const *Data;
  torvex_uint32 Size;
  torvex_uint32 Inserted;  // positions below this are on the chains
  torvex_uint32 PreviousSymbol;
};

// Bits the model would spend on Symbol now; a symbol without a slot costs the
// escape and its uniform value over Alphabet.
float SymbolBits(part_coder const *Coder, adaptive_model const *Model, torvex_uint32 Symbol, torvex_uint32 Alphabet) {
  float const *Log2 = Coder->Log2;
  torvex_uint32 Slot = Model->SymbolSlot[Symbol];
  if (Slot != 0 && Model->SlotCount[Slot] != 0) return Log2[Model->Total] - Log2[Model->SlotCount[Slot]];
  if (Model->SlotCount[0] == 0) return 64.0f;
  return Log2[Model->Total] - Log2[Model->SlotCount[0]] + (float)::Log2((double)Alphabet);
}

float LiteralBits(part_coder const *Coder, torvex_uint32 Position, torvex_uint32 Context) {
  pelko1_models const *Models = Coder->Models;
  return SymbolBits(Coder, &Models->Length[Context], 0, Pelko1LengthSymbols) +
         SymbolBits(Coder, &Models->Literal[Position & 3], Coder->Data[Position], Pelko1LiteralAlphabet);
}

torvex_uint32 LengthSymbol(torvex_uint32 Length) {
  if (Length <= 61) return Length - 1;
  return Length == 128 ? 61 : Length == 192 ? 62 : Length == 256 ? 63 : 64;
}

// The longest length a match of Length bytes can be coded as.
torvex_uint32 CodableLength(torvex_uint32 Length) {
  if (Length <= 61) return Length;
  if (Length <= 128) return 61;
  if (Length < 192) return 128;
  if (Length < 256) return 192;
  if (Length < 512) return 256;
  return 512;
}

float MatchBits(part_coder const *Coder, torvex_uint32 Position, torvex_uint32 Context, torvex_uint32 Length,
                torvex_uint32 Offset) {
  pelko1_models const *Models = Coder->Models;
  torvex_uint32 High = Offset >> 10;
  return SymbolBits(Coder, &Models->Length[Context], LengthSymbol(Length), Pelko1LengthSymbols) +
         SymbolBits(Coder, &Models->Low, Offset & 3, Pelko1LowAlphabet(Pelko1Window)) +
         SymbolBits(Coder, &Models->High, High, Pelko1HighAlphabet(Position, Pelko1Window)) +
         SymbolBits(Coder, &Models->Middle[High], (Offset >> 2) & 255, Pelko1MiddleAlphabet(Position, Pelko1Window));
}

// v = v / size + v mod size until it is below size.
torvex_uint32 ReduceHash(torvex_uint32 Value, torvex_uint32 Size) {
  while (Value >= Size) Value = Value / Size + Value % Size;
  return Value;
}

// The first Count bytes at Position as one value; bytes past the part read as 0.
torvex_uint32 PrefixValue(part_coder const *Coder, torvex_uint32 Position, torvex_uint32 Count) {
  torvex_uint32 Value = 0;
  for (torvex_uint32 i = 0; i < Count; ++i) {
    torvex_uint32 At = Position + i;
    Value = (Value << 8) | (At < Coder->Size ? Coder->Data[At] : 0);
  }
  return Value;
}

// Puts every position below Position with more than 2 bytes left on the chains.
void InsertUpTo(part_coder *Coder, torvex_uint32 Position) {
  pelko1_finder *Finder = Coder->Finder;
  for (; Coder->Inserted < Position; ++Coder->Inserted) {
    torvex_uint32 At = Coder->Inserted;
    if (Coder->Size - At <= 2) continue;
    torvex_uint32 Node = At & (RingSize - 1);
    torvex_uint32 H2 = ReduceHash(PrefixValue(Coder, At, 2), Head2Size);
    torvex_uint32 H3 = ReduceHash(PrefixValue(Coder, At, 3), Head3Size);
    torvex_uint32 H4 = ReduceHash(PrefixValue(Coder, At, 4), Head4Size);
    Finder->Next2[Node] = Finder->Head2[H2];
    Finder->Next3[Node] = Finder->Head3[H3];
    Finder->Next4[Node] = Finder->Head4[H4];
    Finder->Head2[H2] = Finder->Head3[H3] = Finder->Head4[H4] = At + 1;
  }
}

torvex_uint32 CommonLength(part_coder const *Coder, torvex_uint32 From, torvex_uint32 Position, torvex_uint32 Limit) {
  torvex_uint8 const *A = Coder->Data + From, *B = Coder->Data + Position;
  torvex_uint32 Length = 0;
  while (Length < Limit && A[Length] == B[Length]) ++Length;
  return Length;
}

// Walks one chain for matches of up to Limit bytes, keeping in *Best the
// lowest bits per byte (the earlier, more recent candidate on a tie).
void WalkChain(part_coder const *Coder, torvex_uint32 const *Next, torvex_uint32 Head, torvex_uint32 Steps,
               torvex_uint32 Position, torvex_uint32 Context, torvex_uint32 Limit, float *BestRate, match *Best) {
  for (torvex_uint32 Entry = Head; Entry != 0 && Steps > 0; --Steps) {
    torvex_uint32 From = Entry - 1;
    if (From >= Position || Position - From >= RingSize) break;
    Entry = Next[From & (RingSize - 1)];
    torvex_uint32 Length = CodableLength(CommonLength(Coder, From, Position, Limit));
    if (Length < 2 || Length < Best->Length) continue;
    torvex_uint32 Offset = Position - From - 1;
    float Bits = MatchBits(Coder, Position, Context, Length, Offset);
    if (Bits / (float)Length < *BestRate) {
      *BestRate = Bits / (float)Length;
      *Best = match{Length, Offset, Bits};
      if (Length == CodableLength(Limit)) break;
    }
  }
}

// The best match at Position for a token that follows length symbol Context:
// a match is only taken when it costs fewer bits per byte than a literal.
match FindMatch(part_coder *Coder, torvex_uint32 Position, torvex_uint32 Context) {
  InsertUpTo(Coder, Position);
  match Best{0, 0, 0};
  torvex_uint32 Left = Coder->Size - Position;
  if (Left < 2) return Best;
  float Rate = LiteralBits(Coder, Position, Context);
  pelko1_finder const *Finder = Coder->Finder;
  if (Left >= 3) {
    torvex_uint32 Limit = Left < Pelko1MaxMatch ? Left : Pelko1MaxMatch;
    torvex_uint32 Head = Finder->Head4[ReduceHash(PrefixValue(Coder, Position, 4), Head4Size)];
    WalkChain(Coder, Finder->Next4, Head, Chain4Steps, Position, Context, Limit, &Rate, &Best);
    if (Best.Length <= 3) {
      Head = Finder->Head3[ReduceHash(PrefixValue(Coder, Position, 3), Head3Size)];
      WalkChain(Coder, Finder->Next3, Head, Chain3Steps, Position, Context, 3, &Rate, &Best);
    }
  }
  if (Best.Length <= 2) {
    torvex_uint32 Head = Finder->Head2[ReduceHash(PrefixValue(Coder, Position, 2), Head2Size)];
    WalkChain(Coder, Finder->Next2, Head, Chain2Steps, Position, Context, 2, &Rate, &Best);
  }
  return Best;
}

// Bits of Count literals from Position, with the literal models counting
// each as coding it would; the counts are restored afterwards.
float LiteralRunBits(part_coder *Coder, torvex_uint32 Position, torvex_uint32 Count) {
  struct saved_count {
    adaptive_model *Model;
    torvex_uint32 Slot, Count, Total;
  } Saved[8];
  float Bits = 0;
  for (torvex_uint32 i = 0; i < Count; ++i) {
    Bits += LiteralBits(Coder, Position + i, i == 0 ? Coder->PreviousSymbol : 0);
    adaptive_model *Model = &Coder->Models->Literal[(Position + i) & 3];
    torvex_uint32 Slot = Model->SymbolSlot[Coder->Data[Position + i]];
    Saved[i] = saved_count{Model, Slot, Model->SlotCount[Slot], Model->Total};
    Model->SlotCount[Slot]++;
    Model->Total++;
  }
  while (Count-- > 0) {
    Saved[Count].Model->SlotCount[Saved[Count].Slot] = (torvex_uint16)Saved[Count].Count;
    Saved[Count].Model->Total = Saved[Count].Total;
  }
  return Bits;
}

void EncodeSymbol(adaptive_model *Model, range_encoder *Encoder, torvex_uint32 Symbol, torvex_uint32 Alphabet) {
  if (AdaptiveModelEncode(Model, Encoder, Symbol) == NewSymbol) EncodeUniform(Encoder, Symbol, Alphabet);
}

void CodeLiteral(part_coder *Coder, torvex_uint32 Position) {
  pelko1_models *Models = Coder->Models;
  EncodeSymbol(&Models->Length[Coder->PreviousSymbol], Coder->Encoder, 0, Pelko1LengthSymbols);
  EncodeSymbol(&Models->Literal[Position & 3], Coder->Encoder, Coder->Data[Position], Pelko1LiteralAlphabet);
  Coder->PreviousSymbol = 0;
}

void CodeMatch(part_coder *Coder, torvex_uint32 Position, match const &Match) {
  pelko1_models *Models = Coder->Models;
  range_encoder *Encoder = Coder->Encoder;
  torvex_uint32 Symbol = LengthSymbol(Match.Length), High = Match.Offset >> 10;
  EncodeSymbol(&Models->Length[Coder->PreviousSymbol], Encoder, Symbol, Pelko1LengthSymbols);
  EncodeSymbol(&Models->Low, Encoder, Match.Offset & 3, Pelko1LowAlphabet(Pelko1Window));
  EncodeSymbol(&Models->High, Encoder, High, Pelko1HighAlphabet(Position, Pelko1Window));
  EncodeSymbol(&Models->Middle[High], Encoder, (Match.Offset >> 2) & 255,
               Pelko1MiddleAlphabet(Position, Pelko1Window));
  Coder->PreviousSymbol = Symbol;
}

void InitEncodingModels(pelko1_models *Models) {
  for (torvex_uint32 i = 0; i < 4; ++i) {
    InitAdaptiveModel(&Models->Literal[i], Models->Scratch, Pelko1LiteralAlphabet - 1, Pelko1LiteralAlphabet,
                      Models->LiteralMemory[i]);
  }
  for (torvex_uint32 i = 0; i < Pelko1LengthSymbols; ++i) {
    adaptive_model *Model = &Models->Length[i];
    InitAdaptiveModel(Model, Models->Scratch, Pelko1LengthSymbols - 1, Pelko1LengthSymbols, Models->LengthMemory[i]);
    Model->RescaleLimit = 2048;
    Model->MaxInterval = 128;
  }
  InitAdaptiveModel(&Models->Low, Models->Scratch, Pelko1LowValues - 1, Pelko1LowValues, Models->LowMemory);
  InitAdaptiveModel(&Models->High, Models->Scratch, Pelko1Window >> 10, Pelko1HighValues, Models->HighMemory);
  for (torvex_uint32 i = 0; i < Pelko1HighValues; ++i) {
    InitAdaptiveModel(&Models->Middle[i], Models->Scratch, Pelko1MiddleValues - 1, Pelko1MiddleValues,
                      Models->MiddleMemory[i]);
  }
}

torvex_uint32 MostSlotsUsed(adaptive_model const *Model) {
  return Model->MaxUsedSlots > Model->UsedSlots ? Model->MaxUsedSlots : Model->UsedSlots;
}

torvex_uint32 Smaller(torvex_uint32 A, torvex_uint32 B) { return A < B ? A : B; }

void StoreWord(torvex_uint8 *At, torvex_uint32 Word) {
  for (int i = 0; i < 4; ++i) At[i] = (torvex_uint8)(Word >> (8 * i));
}

// The part's record: the alphabet and window, and the capacities the
// decoder's models need (one more than the encoder's models ever held).
void WriteRecord(pelko1_models const *Models, torvex_uint8 *Record) {
  torvex_uint32 Literals = 0;
  for (auto const &Model : Models->Literal) Literals = Literals > MostSlotsUsed(&Model) ? Literals : MostSlotsUsed(&Model);
  torvex_uint32 HighField = Smaller((MostSlotsUsed(&Models->High) + 1) * 1024, Pelko1Window);
  torvex_uint32 Lengths = 0;
  for (torvex_uint32 Context = 0; Context < Pelko1LengthSymbols; ++Context) {
    torvex_uint32 Shift = Pelko1LengthGroupShift(Context);
    torvex_uint32 Byte = Smaller(MostSlotsUsed(&Models->Length[Context]) + 1, Pelko1LengthSymbols);
    if (Byte > ((Lengths >> Shift) & 0xFF)) Lengths = (Lengths & ~(0xFFu << Shift)) | (Byte << Shift);
  }
  StoreWord(Record, Pelko1LiteralAlphabet | (Pelko1Window << 9));
  StoreWord(Record + 4, Smaller(Literals + 1, Pelko1LiteralAlphabet) | (HighField << 9));
  StoreWord(Record + 8, Lengths);
}

// A match shorter than 6 bytes is coded only when its bytes as literals,
// and a literal followed by the next position's match, both cost more.
bool PreferLiteral(part_coder *Coder, torvex_uint32 Position, match const &Match, match *Next) {
  if (LiteralRunBits(Coder, Position, Match.Length) <= Match.Bits) return true;
  if (Position + 1 >= Coder->Size) return false;
  *Next = FindMatch(Coder, Position + 1, 0);
  if (Next->Length < 2) return false;
  float Bits = LiteralBits(Coder, Position, Coder->PreviousSymbol) + Next->Bits;
  return (float)(Next->Length + 1) / Bits > (float)Match.Length / Match.Bits;
}

void CodePart(part_coder *Coder) {
  match Carried{0, 0, 0};
  for (torvex_uint32 Position = 0; Position < Coder->Size && !Coder->Encoder->Overflow;) {
    match Match = Carried.Length >= 2 ? Carried : FindMatch(Coder, Position, Coder->PreviousSymbol);
    bool Lazy = Carried.Length >= 2;
    Carried = match{0, 0, 0};
    match Next{0, 0, 0};
    if (Match.Length < 2 || (!Lazy && Match.Length < 6 && PreferLiteral(Coder, Position, Match, &Next))) {
      CodeLiteral(Coder, Position);
      Position += 1;
      if (Next.Length >= 2) Carried = Next;
      continue;
    }
    CodeMatch(Coder, Position, Match);
    Position += Match.Length;
  }
}

}  // namespace

torvex_uint32 Pelko1CompressWorkAreaSize() { return (torvex_uint32)sizeof(pelko1_work); }

void BeginPelko1Stream(pelko1_stream *Stream, void *Records, torvex_uint32 PartCount, void *Coded,
                       torvex_uint32 CodedCapacity, void *Work) {
  StartRangeEncoder(&Stream->Encoder, Coded, CodedCapacity);
  Stream->Records = (torvex_uint8 *)Records;
  Stream->PartCount = PartCount;
  Stream->PartsDone = 0;
  Stream->Work = (pelko1_work *)Work;
  std::memset(Records, 0, (size_t)Pelko1RecordSize * PartCount);
}

bool Pelko1Compress(pelko1_stream *Stream, torvex_uint32 PartSize, void const *PartBytes) {
  if (Stream->PartsDone >= Stream->PartCount || Stream->Encoder.Overflow) return false;
  pelko1_work *Work = Stream->Work;
  InitEncodingModels(&Work->Models);
  std::memset(Work->Finder.Head2, 0, sizeof Work->Finder.Head2);
  std::memset(Work->Finder.Head3, 0, sizeof Work->Finder.Head3);
  std::memset(Work->Finder.Head4, 0, sizeof Work->Finder.Head4);
  part_coder Coder{&Work->Models, &Work->Finder, &Stream->Encoder, Log2Table(),
                   (torvex_uint8 const *)PartBytes, PartSize, 0, 0};
  CodePart(&Coder);
  WriteRecord(&Work->Models, Stream->Records + Pelko1RecordSize * Stream->PartsDone);
  Stream->PartsDone++;
  return !Stream->Encoder.Overflow;
}

torvex_uint32 EndPelko1Stream(pelko1_stream *Stream) {
  Pelko1FinishStream(&Stream->Encoder);
  return Stream->Encoder.Overflow ? 0 : Stream->Encoder.Written;
}
