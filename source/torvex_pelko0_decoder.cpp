// The Pelko0 decoder. Every header, symbol and match is checked, so a damaged
// stream fails instead of reaching outside its input, output or work area.
#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pelko0_internal.h"

namespace {

// Registers are 31 bits wide: Bit30 is their top bit, compared between Low and High to shift out
// settled bits, and Bit29 the next one, used to detect an interval straddling the middle.
enum : torvex_uint32 {
  Mask31 = 0x7FFFFFFF,
  Bit30 = 0x40000000,
  Bit29 = 0x20000000,
};

// Bucket sizes for Slots slots: the shift that makes the last bucket smallest.
void LayOutBuckets(pelko0_model *Model, torvex_uint32 Slots) {
  // With fewer than six slots, shift 15 and Bucket15Start 0 put every slot in bucket 15, so
  // lookups scan the slots one by one.
  if (Slots < 6) {
    Model->Shift = 15;
    Model->Bucket15Start = 0;
    return;
  }
  torvex_uint32 Smallest = 0xFFFFFFFF;
  // Tries bucket sizes 1, 2, 4 and so on, with at most 16 buckets and the last taking the rest.
  // For 100 slots, size 4 leaves 40 in the last bucket, while size 8 leaves 4, counted as 8, so
  // Shift becomes 3.
  for (torvex_uint32 s = 0;; ++s) {
    torvex_uint32 Size = 1u << s;
    torvex_uint32 Buckets = (Slots + Size - 1) / Size;
    if (Buckets > 16) Buckets = 16;
    torvex_uint32 Last = Slots - (Buckets - 1) * Size;
    if (Last < Size) Last = Size;
    // The strict comparison keeps the smallest shift among equal results.
    if (Last < Smallest) {
      Smallest = Last;
      Model->Shift = s;
    }
    if (Size > Slots || s == 15) break;
  }
  // For 100 slots with shift 3 this is 120, past the last slot, so bucket 15 stays empty.
  Model->Bucket15Start = 15u << Model->Shift;
}

torvex_uint32 BucketFirstSlot(pelko0_model const *Model, torvex_uint32 Bucket) {
  return Bucket == 15 ? Model->Bucket15Start : Bucket << Model->Shift;
}

void AddToCounters(pelko0_model *Model, torvex_uint32 Bucket, torvex_int32 Amount) {
  // Cum[b] is the running total of buckets 0..b, so a change in bucket b moves that entry and
  // every later one.
  for (torvex_uint32 b = Bucket; b < 16; ++b) Model->Cum[b] = (torvex_uint16)(Model->Cum[b] + Amount);
}

void RecountBuckets(pelko0_model *Model) {
  torvex_uint32 Sums[16] = {};
  // Rebuilds the running totals after the bucket layout or the slot order changed; the escape in
  // slot 0 is included.
  for (torvex_uint32 s = 0; s <= Model->Count; ++s) Sums[Pelko0Bucket(Model, s)] += Model->Frequency[s];
  torvex_uint32 Running = 0;
  for (torvex_uint32 b = 0; b < 16; ++b) {
    Running += Sums[b];
    Model->Cum[b] = (torvex_uint16)Running;
  }
}

void SwapSlots(pelko0_model *Model, torvex_uint32 A, torvex_uint32 B) {
  torvex_uint16 Frequency = Model->Frequency[A], Symbol = Model->Symbol[A];
  Model->Frequency[A] = Model->Frequency[B];
  Model->Symbol[A] = Model->Symbol[B];
  Model->Frequency[B] = Frequency;
  Model->Symbol[B] = Symbol;
}

struct arithmetic_decoder {
  torvex_uint32 High, Low, Code;
  torvex_uint32 BitBuffer, BitCount;
  torvex_uint8 const *Words;
  torvex_uint32 Size;      // bytes at Words
  torvex_uint32 NextWord;  // index of the next word to load
  bool ByteReversed;
  bool Overrun;            // a word past the input was needed
};

torvex_uint32 LoadWord(arithmetic_decoder *Decoder, torvex_uint32 Index) {
  torvex_uint64 At = (torvex_uint64)Index * 4;
  // A word wholly past the input reads as zero and sets Overrun; decoding goes on, and callers
  // check the flag afterwards.
  if (At >= Decoder->Size) {
    Decoder->Overrun = true;
    return 0;
  }
  torvex_uint32 Word = 0;
  for (torvex_uint32 i = 0; i < 4; ++i) {
    torvex_uint32 Byte = At + i < Decoder->Size ? Decoder->Words[At + i] : 0;
    // In plain order the first byte lands in bits 0-7; with ByteReversed it lands in bits 24-31.
    Word |= Byte << (Decoder->ByteReversed ? 24 - 8 * i : 8 * i);
  }
  return Word;
}

torvex_uint32 ReadBit(arithmetic_decoder *Decoder) {
  if (Decoder->BitCount == 0) {
    Decoder->BitBuffer = LoadWord(Decoder, Decoder->NextWord++);
    Decoder->BitCount = 32;
  }
  torvex_uint32 Bit = Decoder->BitBuffer & 1;
  Decoder->BitBuffer >>= 1;
  Decoder->BitCount--;
  return Bit;
}

void StartDecoder(arithmetic_decoder *Decoder) {
  // Code takes bit 0 of the first coded word as its bit 30, down to bit 30 as its bit 0, so stream
  // bits enter most significant first; bit 31 stays in BitBuffer as the one bit still to read.
  torvex_uint32 First = LoadWord(Decoder, 9);
  Decoder->BitBuffer = First >> 31;
  Decoder->BitCount = 1;
  Decoder->High = Mask31;
  Decoder->Low = 0;
  Decoder->Code = 0;
  for (torvex_uint32 i = 0; i < 31; ++i) Decoder->Code |= ((First >> i) & 1) << (30 - i);
  Decoder->NextWord = 10;
}

void Narrow(arithmetic_decoder *Decoder, torvex_uint32 Start, torvex_uint32 Size, torvex_uint32 Total) {
  // Range is at most 2^31, so (Start + Size) x Range fits in 64 bits.
  torvex_uint64 Range = (torvex_uint64)Decoder->High - Decoder->Low + 1;
  // High is computed first because both bounds use the old Low: the new interval is Low + [Start,
  // Start + Size) x Range / Total.
  Decoder->High = (torvex_uint32)(Decoder->Low - 1 + (Start + Size) * Range / Total);
  Decoder->Low = (torvex_uint32)(Decoder->Low + Start * Range / Total);
  // While Low and High agree in their top bit, that bit is settled; shift it out and pull a new
  // stream bit into Code.
  while (((Decoder->Low ^ Decoder->High) & Bit30) == 0) {
    Decoder->Low = (Decoder->Low << 1) & Mask31;
    Decoder->High = ((Decoder->High << 1) | 1) & Mask31;
    Decoder->Code = ((Decoder->Code << 1) | ReadBit(Decoder)) & Mask31;
  }
  // Low in 01... and High in 10... straddle the middle; removing the second bit keeps the interval
  // from shrinking without limit.
  while ((Decoder->Low & Bit29) && !(Decoder->High & Bit29)) {
    Decoder->Low = ((Decoder->Low - Bit29) << 1) & Mask31;
    Decoder->High = (((Decoder->High - Bit29) << 1) | 1) & Mask31;
    Decoder->Code = (((Decoder->Code - Bit29) << 1) | ReadBit(Decoder)) & Mask31;
  }
}

// Where Code falls among Total equal parts; false when it lies outside the
// interval (only a damaged stream gets there).
bool Scale(arithmetic_decoder const *Decoder, torvex_uint32 Total, torvex_uint32 *Target) {
  if (Decoder->Code < Decoder->Low || Decoder->Code > Decoder->High || Total == 0) return false;
  torvex_uint64 Range = (torvex_uint64)Decoder->High - Decoder->Low + 1;
  // Maps Code's place in the interval onto 0..Total-1: Low 0, High 99, Total 4 and Code 30 give
  // (31 x 4 - 1) / 100 = 1.
  torvex_uint64 Value = (((torvex_uint64)Decoder->Code - Decoder->Low + 1) * Total - 1) / Range;
  *Target = (torvex_uint32)Value;
  return Value < Total;
}

bool DecodeUniformValue(arithmetic_decoder *Decoder, torvex_uint32 Count, torvex_uint32 *Value) {
  if (!Scale(Decoder, Count, Value)) return false;
  Narrow(Decoder, *Value, 1, Count);
  return true;
}

// A symbol of Model; a new one is read uniformly among Alphabet values.
bool DecodeModelSymbol(arithmetic_decoder *Decoder, pelko0_model *Model, torvex_uint32 Alphabet,
                       torvex_uint32 *Symbol) {
  // Models are rescaled once their total reaches Pelko0RescaleTotal, before the symbol is read, so
  // the totals passed to Scale and Narrow stay below it.
  if (Pelko0Total(Model) >= Pelko0RescaleTotal) RescalePelko0Model(Model);
  torvex_uint32 Total = Pelko0Total(Model), Target, Slot, Start;
  if (!Scale(Decoder, Total, &Target) || !FindPelko0Slot(Model, Target, &Slot, &Start)) return false;
  Narrow(Decoder, Start, Model->Frequency[Slot], Total);
  CountPelko0Slot(Model, Slot);
  // Slot 0 is the escape: a symbol new to the model follows, read uniformly among Alphabet values,
  // and it gets a new slot.
  if (Slot != 0) {
    *Symbol = Model->Symbol[Slot];
    return true;
  }
  // Only a damaged stream escapes from a full model.
  if (Model->Count >= Model->Capacity) return false;
  Slot = AddPelko0Symbol(Model);
  if (!DecodeUniformValue(Decoder, Alphabet, Symbol)) return false;
  Model->Symbol[Slot] = (torvex_uint16)*Symbol;
  return true;
}

struct part_header {
  torvex_uint32 LiteralRange, MaxDistance, LowRange;
  torvex_uint32 LiteralCapacity, FarCapacity, TokenCapacity[Pelko0TokenSymbols];
};

struct pelko0_state {
  pelko0_model *Literal;
  pelko0_model *Token[Pelko0TokenSymbols];
  pelko0_model *Near;
  pelko0_model *Far;
  pelko0_model Models[Pelko0ModelCount];
};

part_header ReadHeader(arithmetic_decoder *Decoder, torvex_uint32 Part) {
  // Part p's header is words 3p to 3p + 2; through LoadWord a short stream reads zeros and sets
  // Overrun.
  torvex_uint32 h0 = LoadWord(Decoder, 3 * Part), h1 = LoadWord(Decoder, 3 * Part + 1),
                h2 = LoadWord(Decoder, 3 * Part + 2);
  part_header Header;
  Header.LiteralRange = h0 & 0x1FF;
  Header.MaxDistance = h0 >> 9;
  // Near codes the distance's low part among at most four values, and Far codes the rest in steps
  // of 4.
  Header.LowRange = Header.MaxDistance < 4 ? Header.MaxDistance : 4;
  Header.LiteralCapacity = h1 & 0x1FF;
  Header.FarCapacity = h1 >> 9;
  for (torvex_uint32 t = 0; t < Pelko0TokenSymbols; ++t) {
    // Tokens 0-15 take h2's bits 24-31, 16-31 bits 16-23, 32-47 bits 8-15, and 48-63 and token 64
    // bits 0-7.
    torvex_uint32 Shift = t < 64 ? 24 - 8 * (t / 16) : 0;
    Header.TokenCapacity[t] = (h2 >> Shift) & 0xFF;
  }
  return Header;
}

// Whether the part's models fit the work area as the format lays it out:
// the state's fields, then per model its header and its two arrays.
bool ModelsFitWorkArea(torvex_uint32 const *Capacities) {
  torvex_uint64 Size = Pelko0WorkAreaStateSize;
  // Summed in 64 bits over the format's full layout, including the per-model headers kept in State
  // here, so accepted capacities cannot place arrays past the work area.
  for (torvex_uint32 m = 0; m < Pelko0ModelCount; ++m) Size += Pelko0ModelSize(Capacities[m]);
  return Size <= Pelko0DecompressWorkAreaSize;
}

// Lays the part's model arrays out in the work area; false when the models
// do not fit it.
bool SetUpModels(pelko0_state *State, part_header const &Header, torvex_uint8 *WorkArea) {
  torvex_uint32 Capacities[Pelko0ModelCount];
  Capacities[0] = Header.LiteralCapacity;
  for (torvex_uint32 t = 0; t < Pelko0TokenSymbols; ++t) Capacities[1 + t] = Header.TokenCapacity[t];
  // Models 66 and 67 are Near and Far; Near's capacity is LowRange, at most 4.
  Capacities[66] = Header.LowRange;
  Capacities[67] = Header.FarCapacity;
  if (!ModelsFitWorkArea(Capacities)) return false;
  // The records live in State, so the arrays alone take less than the layout.
  torvex_uint8 *Next = WorkArea;
  for (torvex_uint32 m = 0; m < Pelko0ModelCount; ++m) {
    InitPelko0Model(&State->Models[m], Capacities[m], Next);
    Next += Pelko0ModelArraysSize(Capacities[m]);
  }
  State->Literal = &State->Models[0];
  for (torvex_uint32 t = 0; t < Pelko0TokenSymbols; ++t) State->Token[t] = &State->Models[1 + t];
  State->Near = &State->Models[66];
  State->Far = &State->Models[67];
  return true;
}

// Where the tokens go: the output, its length so far and the section's size.
struct output {
  expansion_output *Block;
  torvex_uint32 Position;
  torvex_uint32 Size;
};

bool DecodeToken(arithmetic_decoder *Decoder, pelko0_state *State, part_header const &Header,
                 torvex_uint32 *PreviousToken, torvex_uint32 *Produced, output *Out) {
  torvex_uint32 Token;
  // The token model is picked by this part's previous token, one context per token value.
  if (!DecodeModelSymbol(Decoder, State->Token[*PreviousToken], Pelko0TokenSymbols, &Token) ||
      Token >= Pelko0TokenSymbols) {
    return false;
  }
  *PreviousToken = Token;
  if (Token == 0) {
    torvex_uint32 Byte;
    // Room is asked for one more byte before it is written, so a growing output grows only as far
    // as decoded data reaches.
    if (!DecodeModelSymbol(Decoder, State->Literal, Header.LiteralRange, &Byte) || Byte > 0xFF ||
        !HasExpansionRoom(Out->Block, Out->Position + 1)) {
      return false;
    }
    Out->Block->Bytes[Out->Position++] = (torvex_uint8)Byte;
    *Produced += 1;
    return true;
  }
  static torvex_uint32 const Long[4] = {128, 192, 256, 512};
  // Tokens 1-60 are lengths 2-61, and tokens 61-64 the long lengths 128, 192, 256 and 512.
  torvex_uint32 Length = Token <= 60 ? Token + 1 : Long[Token - 61];
  torvex_uint32 Near, Far;
  // The Far alphabet covers Reach / 4 + 1 values, where Reach is the part's largest distance
  // limited by what the part has produced.
  torvex_uint32 Reach = Header.MaxDistance < *Produced ? Header.MaxDistance : *Produced;
  if (!DecodeModelSymbol(Decoder, State->Near, Header.LowRange, &Near) ||
      !DecodeModelSymbol(Decoder, State->Far, Reach / 4 + 1, &Far)) {
    return false;
  }
  // Far 2 and Near 1 give 4 x 2 + 1 + 1 = 10; the sum is 64-bit, so it cannot wrap before the
  // check.
  torvex_uint64 Distance = 4 * (torvex_uint64)Far + Near + 1;
  if (Distance > Out->Position || Length > Out->Size - Out->Position ||
      !HasExpansionRoom(Out->Block, (torvex_uint64)Out->Position + Length)) {
    return false;
  }
  *Produced += Length;
  torvex_uint8 *To = Out->Block->Bytes + Out->Position;
  // Copying byte by byte lets a match overlap its own output: distance 1 and length 5 repeat the
  // previous byte five times.
  for (torvex_uint32 i = 0; i < Length; ++i) To[i] = To[(torvex_int64)i - (torvex_int64)Distance];
  Out->Position += Length;
  return true;
}

bool DecodeParts(arithmetic_decoder *Decoder, torvex_uint32 const *Ends, output *Out, torvex_uint8 *WorkArea) {
  pelko0_state State;
  // Each part rereads its header and rebuilds every model in the same work area; PreviousToken and
  // Produced restart, while Position carries on.
  for (torvex_uint32 p = 0; p < 3; ++p) {
    part_header Header = ReadHeader(Decoder, p);
    if (!SetUpModels(&State, Header, WorkArea)) return false;
    torvex_uint32 PreviousToken = 0, Produced = 0;
    while (Out->Position < Ends[p]) {
      // Overrun is checked after every token because LoadWord supplies zeros instead of failing.
      if (!DecodeToken(Decoder, &State, Header, &PreviousToken, &Produced, Out) || Decoder->Overrun) return false;
    }
  }
  return !Decoder->Overrun;
}

}  // namespace

torvex_uint64 Pelko0ModelArraysSize(torvex_uint64 Capacity) {
  // Capacity 10 gives 15 & ~3 = 12 slots per array, 4 x 12 = 48 bytes.
  return 4 * ((Capacity + 5) & ~(torvex_uint64)3);  // two u16 arrays of at least Capacity + 2 slots
}

torvex_uint64 Pelko0ModelSize(torvex_uint64 Capacity) {
  return Pelko0ModelHeaderSize + Pelko0ModelArraysSize(Capacity);
}

void InitPelko0Model(pelko0_model *Model, torvex_uint32 Capacity, void *Memory) {
  // Symbol follows Frequency directly, Words u16 slots each, and both arrays are zeroed by one
  // memset.
  torvex_uint32 Words = (Capacity + 5) & ~3u;
  Model->Frequency = (torvex_uint16 *)Memory;
  Model->Symbol = Model->Frequency + Words;
  std::memset(Memory, 0, 4 * (size_t)Words);
  std::memset(Model->Cum, 0, sizeof Model->Cum);
  Model->Count = 0;
  Model->Capacity = Capacity;
  LayOutBuckets(Model, Capacity + 1);
  // The escape starts with frequency 3 and is the only slot with any, so a part's first symbol
  // from each model is always new.
  Model->Frequency[0] = 3;
  AddToCounters(Model, Pelko0Bucket(Model, 0), 3);
}

torvex_uint32 Pelko0Bucket(pelko0_model const *Model, torvex_uint32 Slot) {
  if (Slot >= Model->Bucket15Start) return 15;
  return Slot >> Model->Shift;
}

torvex_uint32 Pelko0SlotStart(pelko0_model const *Model, torvex_uint32 Slot) {
  torvex_uint32 Bucket = Pelko0Bucket(Model, Slot);
  // A slot's start is the total of the earlier buckets plus the earlier slots of its own bucket.
  torvex_uint32 Start = Bucket == 0 ? 0 : Model->Cum[Bucket - 1];
  for (torvex_uint32 s = BucketFirstSlot(Model, Bucket); s < Slot; ++s) Start += Model->Frequency[s];
  return Start;
}

bool FindPelko0Slot(pelko0_model const *Model, torvex_uint32 Target, torvex_uint32 *Slot, torvex_uint32 *Start) {
  torvex_uint32 Bucket = 0;
  while (Bucket < 16 && Target >= Model->Cum[Bucket]) ++Bucket;
  if (Bucket == 16) return false;
  torvex_uint32 Sum = Bucket == 0 ? 0 : Model->Cum[Bucket - 1];
  torvex_uint32 Last = Bucket == 15 ? Model->Count : BucketFirstSlot(Model, Bucket + 1) - 1;
  // The scan stops at the last used slot even when the bucket's range reaches further.
  if (Last > Model->Count) Last = Model->Count;
  for (torvex_uint32 s = BucketFirstSlot(Model, Bucket); s <= Last; ++s) {
    if (Target < Sum + Model->Frequency[s]) {
      *Slot = s;
      *Start = Sum;
      return true;
    }
    Sum += Model->Frequency[s];
  }
  return false;
}

void CountPelko0Slot(pelko0_model *Model, torvex_uint32 Slot) {
  Model->Frequency[Slot] += 1;
  AddToCounters(Model, Pelko0Bucket(Model, Slot), 1);
}

torvex_uint32 AddPelko0Symbol(pelko0_model *Model) {
  torvex_uint32 Slot = ++Model->Count;
  Model->Frequency[Slot] = 2;
  AddToCounters(Model, Pelko0Bucket(Model, Slot), 2);
  // Once the model is full, the escape's frequency leaves the counts, so it can no longer be
  // decoded.
  if (Model->Count == Model->Capacity) {
    AddToCounters(Model, Pelko0Bucket(Model, 0), -(torvex_int32)Model->Frequency[0]);
    Model->Frequency[0] = 0;
  }
  return Slot;
}

void RescalePelko0Model(pelko0_model *Model) {
  // Buckets are laid out for the current count, which the loop below may still shrink.
  LayOutBuckets(Model, Model->Count + 1);
  Model->Frequency[0] >>= 1;
  torvex_uint32 Largest = 0, LargestSlot = 0;
  for (torvex_uint32 i = 1; i <= Model->Count; ++i) {
    bool Stop = false;
    // A slot below 2 would halve to nothing: the last slot moves into its place and is tested in
    // turn, shrinking Count and changing symbol order.
    while (Model->Frequency[i] < 2) {
      torvex_uint32 Last = Model->Count;
      if (i == Last) {
        Model->Frequency[i] = 0;
        Model->Count--;
        Stop = true;
        break;
      }
      Model->Frequency[i] = Model->Frequency[Last];
      Model->Symbol[i] = Model->Symbol[Last];
      Model->Frequency[Last] = 0;
      Model->Count--;
    }
    if (Stop) break;
    Model->Frequency[i] >>= 1;
    if (Model->Frequency[i] > Largest) {
      Largest = Model->Frequency[i];
      LargestSlot = i;
    }
  }
  // The most frequent symbol is swapped to the first slot of the bucket that holds the last slot,
  // never slot 0.
  if (Largest > 0) {
    torvex_uint32 Bucket = Pelko0Bucket(Model, Model->Count);
    torvex_uint32 First = BucketFirstSlot(Model, Bucket);
    if (First < 1) First = 1;
    if (First <= Model->Count) SwapSlots(Model, LargestSlot, First);
  }
  // A model that lost symbols gets an escape back with frequency 2.
  if (Model->Count < Model->Capacity && Model->Frequency[0] == 0) Model->Frequency[0] = 2;
  RecountBuckets(Model);
}

bool Pelko0DecompressTo(bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed,
                        torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 ExpandedSize,
                        expansion_output *Output) {
  torvex_uint32 const Ends[3] = {Start16, Start8, ExpandedSize};
  // 40 bytes is the nine header words plus the first coded word; the part ends must be ordered and
  // fit the output's Limit.
  bool OK = CompressedSize >= 40 && Compressed && Output && Start16 <= Start8 && Start8 <= ExpandedSize &&
            ExpandedSize <= Output->Limit;
  if (OK) {
    torvex_uint8 *WorkArea = (torvex_uint8 *)TorvexAllocate(8, Pelko0DecompressWorkAreaSize);
    if (!WorkArea) {
      TorvexLog(ErrorLog, CompressorLogOrigin, "Pelko0Decompress unable to alloc %d bytes",
                (torvex_int32)Pelko0DecompressWorkAreaSize);
      return false;
    }
    arithmetic_decoder Decoder{};
    Decoder.Words = (torvex_uint8 const *)Compressed;
    Decoder.Size = CompressedSize;
    Decoder.ByteReversed = ByteReversed;
    StartDecoder(&Decoder);
    output Out{Output, 0, ExpandedSize};
    OK = DecodeParts(&Decoder, Ends, &Out, WorkArea);
    // The work area is freed before the result is logged, on success and failure alike.
    TorvexDeallocate(WorkArea);
  }
  // Any failure but the allocation, bad arguments included, is reported as a damaged section.
  if (!OK) TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to decompress a damaged %s section", "Pelko0");
  return OK;
}

bool Pelko0Decompress(bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed, torvex_uint32 Start16,
                      torvex_uint32 Start8, torvex_uint32 ExpandedSize, void *Dest) {
  expansion_output Output;
  // The fixed destination goes through the same decoder as a growing output.
  BeginFixedExpansion(&Output, Dest, ExpandedSize);
  return Pelko0DecompressTo(ByteReversed, CompressedSize, Compressed, Start16, Start8, ExpandedSize, &Output);
}
