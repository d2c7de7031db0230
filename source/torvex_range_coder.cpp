// The range coder and adaptive frequency models.
#include "torvex_range_coder.h"

#include <cstring>

namespace {

// Range stays above BottomValue and at most TopValue between operations, and ShiftBits picks the
// top output byte out of Low. Cum entries are stored with CumBase added, and the last live entry
// is always set to CumEnd.
enum : torvex_uint32 {
  TopValue = 0x80000000u,
  BottomValue = 0x800000u,  // Range is kept above this between operations
  ShiftBits = 23,
  CumBase = 32768,
  CumEnd = 49152,
  ScaledTotal = 1u << ModelScaleBits,
};

// Bytes past Capacity are dropped and Overflow is set; coding goes on, so callers test Overflow
// once at the end.
void PutByte(range_encoder *Encoder, torvex_uint32 Byte) {
  if (Encoder->Written < Encoder->Capacity) {
    Encoder->Stream[Encoder->Written++] = (torvex_uint8)Byte;
  } else {
    Encoder->Overflow = 1;
  }
}

// Adds a carry to the last byte written. A stream's first byte never takes
// one (Low + Range starts at 2^31), so there is always a byte to add it to.
void AddCarry(range_encoder *Encoder) {
  if (Encoder->Written > 0 && !Encoder->Overflow) Encoder->Stream[Encoder->Written - 1]++;
}

// Writes the run of held-back bytes counted by Pending: 0xFF when no carry reached them, 0x00 once
// a carry has been added to the byte before them.
void PutPending(range_encoder *Encoder, torvex_uint32 Byte) {
  for (; Encoder->Pending > 0; --Encoder->Pending) PutByte(Encoder, Byte);
}

// Reading past End yields zeros and sets Overrun, so a truncated stream decodes to wrong values
// that the caller must catch through Overrun.
torvex_uint32 GetByte(range_decoder *Decoder) {
  if (Decoder->In < Decoder->End) return *Decoder->In++;
  Decoder->Overrun = 1;
  return 0;
}

// Narrows the encoder to [Start, Start + Size) of Count equal parts of r.
void EncodeInterval(range_encoder *Encoder, torvex_uint32 r, torvex_uint32 Start, torvex_uint32 Size,
                    torvex_uint32 Count) {
  Encoder->Low += r * Start;
  // The last part takes all that is left of Range, so the rounding loss of r = Range / Count goes
  // to the final interval. Example: Range 1000, Count 3, r 333; slot 2 gets 1000 - 666 = 334
  // instead of 333.
  Encoder->Range = Start + Size < Count ? r * Size : Encoder->Range - r * Start;
}

void DecodeInterval(range_decoder *Decoder, torvex_uint32 r, torvex_uint32 Start, torvex_uint32 Size,
                    torvex_uint32 Count) {
  Decoder->Code -= r * Start;
  Decoder->Range = Start + Size < Count ? r * Size : Decoder->Range - r * Start;
}

void EncodeSlot(adaptive_model const *Model, range_encoder *Encoder, torvex_uint32 Slot) {
  RangeEncoderNormalize(Encoder);
  // Subtracting CumBase gives the slot's start on the 0..ScaledTotal scale that EncodeInterval
  // expects.
  torvex_uint32 Start = Model->Cum[Slot] - CumBase;
  torvex_uint32 Size = Model->Cum[Slot + 1] - Model->Cum[Slot];
  EncodeInterval(Encoder, Encoder->Range >> ModelScaleBits, Start, Size, ScaledTotal);
}

// The slot s with Cum[s] <= Target + 32768 < Cum[s + 1], among the table's.
torvex_uint32 FindSlot(adaptive_model const *Model, torvex_uint32 Target) {
  torvex_uint32 Value = Target + CumBase;
  torvex_uint32 Low = 0, High = Model->TableSlots + 1;  // Cum[Low] <= Value < Cum[High]
  while (High - Low > 1) {
    torvex_uint32 Middle = (Low + High) / 2;
    if (Model->Cum[Middle] <= Value) {
      Low = Middle;
    } else {
      High = Middle;
    }
  }
  return Low;
}

torvex_uint32 DecodeSlot(adaptive_model const *Model, range_decoder *Decoder) {
  RangeDecoderNormalize(Decoder);
  torvex_uint32 r = Decoder->Range >> ModelScaleBits;
  torvex_uint32 Target = Decoder->Code / r;
  // Code / r can pass the last index because the last interval absorbs the rounding remainder;
  // clamping sends those values to the top part.
  if (Target > ScaledTotal - 1) Target = ScaledTotal - 1;
  torvex_uint32 Slot = FindSlot(Model, Target);
  DecodeInterval(Decoder, r, Model->Cum[Slot] - CumBase, Model->Cum[Slot + 1] - Model->Cum[Slot], ScaledTotal);
  return Slot;
}

void RebuildIfDue(adaptive_model *Model, bool Decoding) {
  // Counts grow between rebuilds while both sides keep coding with the same old Cum table, so
  // encoder and decoder stay in step.
  if (Model->Total < Model->RebuildAt) return;
  // Once RebuildAt has reached RescaleLimit, every rebuild halves the counts first, so Total stops
  // growing without bound.
  if (Model->RebuildAt >= Model->RescaleLimit) {
    if (Decoding) {
      RescaleDecodingModel(Model);
    } else {
      RescaleAdaptiveModel(Model);
    }
  }
  BuildModelCumulative(Model, Decoding);
}

// A new symbol takes the next slot; a model that is now full drops its escape.
torvex_uint32 AddSlot(adaptive_model *Model) {
  // Slot 0 is the escape, so real symbols live in slots 1..UsedSlots.
  torvex_uint32 Slot = ++Model->UsedSlots;
  if (Model->UsedSlots == Model->MaxSlots) {
    // A full model can take no new symbol, so the escape's count is removed and its interval
    // vanishes at the next rebuild.
    Model->Total -= Model->SlotCount[0];
    Model->SlotCount[0] = 0;
  }
  return Slot;
}

void CountNewSlot(adaptive_model *Model, torvex_uint32 Slot) {
  // On top of the 1 the escape already got, the slot reached through the escape gains 2, so newly
  // seen or untabled symbols gain weight quickly.
  Model->SlotCount[Slot] += 2;
  Model->Total += 2;
}

void InitModelFields(adaptive_model *Model, torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots) {
  Model->Total = 4;
  Model->RebuildAt = 8;
  Model->Interval = 4;
  Model->UsedSlots = 0;
  Model->TableSlots = 0;
  Model->MaxSlots = MaxSlots;
  Model->MaxSymbol = MaxSymbol;
  Model->MaxUsedSlots = 0;
  torvex_uint32 Scaled = 32 * MaxSymbol;
  // RescaleLimit is 32 per symbol, clamped to 256..15160, and MaxInterval is twice MaxSymbol, at
  // least 128 and at most half the limit less 32. Example: MaxSymbol 255 gives limit 8160, ceiling
  // 4048, MaxInterval 510.
  Model->RescaleLimit = Scaled < 256 ? 256 : (Scaled < 15160 ? Scaled : 15160);
  torvex_uint32 Doubled = 2 * MaxSymbol, Ceiling = Model->RescaleLimit / 2 - 32;
  Model->MaxInterval = Doubled < 128 ? 128 : (Doubled < Ceiling ? Doubled : Ceiling);
  std::memset(Model->SlotCount, 0, (MaxSlots + 1) * sizeof(torvex_uint16));
  // At first only the escape has a count and every Cum entry after the first sits at CumEnd, so
  // the escape owns the whole scale until the first rebuild.
  Model->SlotCount[0] = 4;
  Model->Cum[0] = CumBase;
  for (torvex_uint32 i = 1; i < MaxSlots + 2; ++i) Model->Cum[i] = CumEnd;
}

// Lays the counts and cumulative table out in Memory, then a zeroed symbol
// map of MapEntries, which it returns.
torvex_uint16 *PlaceModelArrays(adaptive_model *Model, torvex_uint32 MaxSlots, void *Memory, torvex_uint32 MapEntries) {
  // Memory must hold MaxSlots+1 counts, then MaxSlots+2 cumulative entries, then MapEntries map
  // entries, all 16-bit.
  torvex_uint16 *Words = (torvex_uint16 *)Memory;
  Model->SlotCount = Words;
  Model->Cum = Words + (MaxSlots + 1);
  torvex_uint16 *Map = Model->Cum + (MaxSlots + 2);
  std::memset(Map, 0, MapEntries * sizeof(torvex_uint16));
  return Map;
}

// A model's symbol per slot, as the rescale sees it.
struct slot_symbols {
  adaptive_model *Model;
  torvex_uint16 *Symbols;  // symbol per slot
  bool Decoding;
};

void ForgetSymbolOf(slot_symbols const &Map, torvex_uint32 Slot) {
  // Only the encoder keeps a symbol-to-slot map; the decoder's Symbols is its own SlotSymbol, so
  // there is nothing more to clear.
  if (!Map.Decoding) Map.Model->SymbolSlot[Map.Symbols[Slot]] = 0;
}

void MoveSlot(slot_symbols const &Map, torvex_uint32 From, torvex_uint32 To) {
  adaptive_model *Model = Map.Model;
  Model->SlotCount[To] = Model->SlotCount[From];
  Map.Symbols[To] = Map.Symbols[From];
  if (!Map.Decoding) Model->SymbolSlot[Map.Symbols[To]] = (torvex_uint16)To;
}

void SwapSlots(slot_symbols const &Map, torvex_uint32 A, torvex_uint32 B) {
  adaptive_model *Model = Map.Model;
  torvex_uint16 Count = Model->SlotCount[A], Symbol = Map.Symbols[A];
  Model->SlotCount[A] = Model->SlotCount[B];
  Map.Symbols[A] = Map.Symbols[B];
  Model->SlotCount[B] = Count;
  Map.Symbols[B] = Symbol;
  if (!Map.Decoding) {
    Model->SymbolSlot[Map.Symbols[A]] = (torvex_uint16)A;
    Model->SymbolSlot[Map.Symbols[B]] = (torvex_uint16)B;
  }
}

// Halves every count, forgets the symbols whose count would halve to 0 and
// gives the most frequent symbol the last slot (it takes the table's
// rounding remainder).
void RescaleSlots(slot_symbols const &Map) {
  adaptive_model *Model = Map.Model;
  Model->SlotCount[0] >>= 1;
  Model->Total = Model->SlotCount[0];
  torvex_uint32 Largest = 0, LargestSlot = 0;
  for (torvex_uint32 s = 1; s <= Model->UsedSlots; ++s) {
    bool Stop = false;
    // A slot whose count would halve to 0 is refilled from the last used slot and checked again,
    // so several slots may be pulled down before s holds a survivor; when s is itself the last
    // slot, the scan ends.
    while (Model->SlotCount[s] < 2) {
      torvex_uint32 Last = Model->UsedSlots;
      ForgetSymbolOf(Map, s);
      if (s == Last) {
        Model->SlotCount[s] = 0;
        Model->UsedSlots--;
        Stop = true;
        break;
      }
      MoveSlot(Map, Last, s);
      Model->SlotCount[Last] = 0;
      Model->UsedSlots--;
    }
    if (Stop) break;
    Model->SlotCount[s] >>= 1;
    Model->Total += Model->SlotCount[s];
    if (Model->SlotCount[s] > Largest) {
      Largest = Model->SlotCount[s];
      LargestSlot = s;
    }
  }
  // The last slot takes the table's rounding remainder in EncodeInterval, so moving the largest
  // count there gives that gain to the most frequent symbol.
  if (Largest != 0 && LargestSlot != Model->UsedSlots) SwapSlots(Map, LargestSlot, Model->UsedSlots);
  // While new symbols can still arrive, the escape must keep a non-zero count, or they could not
  // be coded at all.
  if (Model->UsedSlots != Model->MaxSlots && Model->SlotCount[0] == 0) {
    Model->SlotCount[0] = 1;
    Model->Total += 1;
  }
}

}  // namespace

void StartRangeEncoder(range_encoder *Encoder, void *Stream, torvex_uint32 Capacity) {
  Encoder->Low = 0;
  Encoder->Range = TopValue;
  Encoder->Pending = 0;
  Encoder->Stream = (torvex_uint8 *)Stream;
  Encoder->Capacity = Capacity;
  Encoder->Written = 0;
  Encoder->Overflow = 0;
}

void RangeEncoderNormalize(range_encoder *Encoder) {
  while (Encoder->Range <= BottomValue) {
    // Below 0xFF<<23 no carry can reach the held bytes, so they go out as 0xFF and the top byte is
    // final. With bit 31 set, a carry is added to the last written byte and the held bytes become
    // 0x00. Otherwise the top byte is 0xFF and is held back.
    if (Encoder->Low < (0xFFu << ShiftBits)) {
      PutPending(Encoder, 0xFF);
      PutByte(Encoder, (Encoder->Low >> ShiftBits) & 0xFF);
    } else if (Encoder->Low & TopValue) {
      AddCarry(Encoder);
      PutPending(Encoder, 0x00);
      PutByte(Encoder, (Encoder->Low >> ShiftBits) & 0xFF);
    } else {
      Encoder->Pending++;  // the byte would be 0xFF and may still take a carry
    }
    Encoder->Range <<= 8;
    // Keeps Low's lower 23 bits and shifts them up by a byte, which drops the byte just handled
    // and the carry bit.
    Encoder->Low = (Encoder->Low & (BottomValue - 1)) << 8;
  }
}

void FinishRangeStream(range_encoder *Encoder) {
  RangeEncoderNormalize(Encoder);
  // A Top of 256 or more means a carry into bytes already written, handled as in normalization.
  // The three bytes after the top byte give the decoder's last reads real data to consume.
  torvex_uint32 Top = Encoder->Low >> ShiftBits;
  if (Top >= 256) {
    AddCarry(Encoder);
    PutPending(Encoder, 0x00);
  } else {
    PutPending(Encoder, 0xFF);
  }
  PutByte(Encoder, Top & 0xFF);
  PutByte(Encoder, (Encoder->Low >> 15) & 0xFF);
  PutByte(Encoder, (Encoder->Low >> 7) & 0xFF);
  PutByte(Encoder, (Encoder->Low << 1) & 0xFF);
}

void StartRangeDecoder(range_decoder *Decoder, void const *Stream, torvex_uint32 Size) {
  Decoder->In = (torvex_uint8 const *)Stream;
  Decoder->End = Decoder->In + Size;
  Decoder->Overrun = 0;
  torvex_uint32 First = GetByte(Decoder);
  // Code runs one bit behind the byte stream: each byte's low bit waits in SavedBit and enters
  // Code at the next read. With Range 128, the first normalize reads three more bytes before Range
  // passes BottomValue.
  Decoder->Code = First >> 1;
  Decoder->SavedBit = First & 1;
  Decoder->Range = 128;
  RangeDecoderNormalize(Decoder);
}

void RangeDecoderNormalize(range_decoder *Decoder) {
  while (Decoder->Range <= BottomValue) {
    Decoder->Range <<= 8;
    torvex_uint32 Byte = GetByte(Decoder);
    Decoder->Code = (Decoder->Code << 8) | (Decoder->SavedBit << 7) | (Byte >> 1);
    Decoder->SavedBit = Byte & 1;
  }
}

void EncodeUniform(range_encoder *Encoder, torvex_uint32 Value, torvex_uint32 Count) {
  RangeEncoderNormalize(Encoder);
  EncodeInterval(Encoder, Encoder->Range / Count, Value, 1, Count);
}

torvex_uint32 DecodeUniform(range_decoder *Decoder, torvex_uint32 Count) {
  RangeDecoderNormalize(Decoder);
  torvex_uint32 r = Decoder->Range / Count;
  torvex_uint32 Value = Decoder->Code / r;
  if (Value > Count - 1) Value = Count - 1;
  DecodeInterval(Decoder, r, Value, 1, Count);
  return Value;
}

void EncodeHalfBit(range_encoder *Encoder, torvex_uint32 Bit) { EncodeUniform(Encoder, Bit ? 1 : 0, 2); }

torvex_uint32 DecodeHalfBit(range_decoder *Decoder) { return DecodeUniform(Decoder, 2); }

void InitAdaptiveModel(adaptive_model *Model, torvex_uint16 *Scratch, torvex_uint32 MaxSymbol,
                       torvex_uint32 MaxSlots, void *Memory) {
  Model->SymbolSlot = PlaceModelArrays(Model, MaxSlots, Memory, MaxSymbol + 1);
  Model->SlotSymbol = nullptr;
  Model->Scratch = Scratch;
  InitModelFields(Model, MaxSymbol, MaxSlots);
}

void InitDecodingModel(adaptive_model *Model, torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots, void *Memory) {
  Model->SlotSymbol = PlaceModelArrays(Model, MaxSlots, Memory, MaxSlots + 1);
  Model->SymbolSlot = nullptr;
  Model->Scratch = nullptr;
  InitModelFields(Model, MaxSymbol, MaxSlots);
}

torvex_uint32 AdaptiveModelEncode(adaptive_model *Model, range_encoder *Encoder, torvex_uint32 Symbol) {
  RebuildIfDue(Model, false);
  torvex_uint32 Slot = Model->SymbolSlot[Symbol];
  // A slot added since the last rebuild has no Cum entry yet, so it is sent as escape, a half-bit
  // 1, then its place among the untabled slots; a brand-new symbol is escape plus a half-bit 0.
  torvex_uint32 Coded = Slot > Model->TableSlots ? 0 : Slot;
  EncodeSlot(Model, Encoder, Coded);
  Model->SlotCount[Coded] += 1;
  Model->Total += 1;
  if (Coded != 0) return Symbol;
  torvex_uint32 Result = Symbol;
  if (Slot != 0) {
    EncodeHalfBit(Encoder, 1);
    EncodeUniform(Encoder, Slot - Model->TableSlots - 1, Model->UsedSlots - Model->TableSlots);
  } else {
    // With no untabled slots the half-bit is left out; the decoder makes the same test before
    // reading one.
    if (Model->UsedSlots != Model->TableSlots) EncodeHalfBit(Encoder, 0);
    Slot = AddSlot(Model);
    Model->SymbolSlot[Symbol] = (torvex_uint16)Slot;
    Result = NewSymbol;
  }
  CountNewSlot(Model, Slot);
  return Result;
}

torvex_uint32 AdaptiveModelDecode(adaptive_model *Model, range_decoder *Decoder, torvex_uint16 **NewEntry) {
  RebuildIfDue(Model, true);
  torvex_uint32 Slot = DecodeSlot(Model, Decoder);
  Model->SlotCount[Slot] += 1;
  Model->Total += 1;
  if (Slot != 0) return Model->SlotSymbol[Slot];
  if (Model->UsedSlots != Model->TableSlots && DecodeHalfBit(Decoder)) {
    Slot = Model->TableSlots + 1 + DecodeUniform(Decoder, Model->UsedSlots - Model->TableSlots);
    CountNewSlot(Model, Slot);
    return Model->SlotSymbol[Slot];
  }
  // A new symbol in a full model cannot come from a valid stream, so damage is reported instead of
  // adding a slot past MaxSlots.
  if (Model->UsedSlots >= Model->MaxSlots) return ModelDamaged;
  Slot = AddSlot(Model);
  CountNewSlot(Model, Slot);
  *NewEntry = &Model->SlotSymbol[Slot];
  return NewSymbol;
}

void BuildModelCumulative(adaptive_model *Model, bool Decoding) {
  (void)Decoding;  // both sides search the same table
  // Scale is 2^17 / Total and each count adds count*Scale/8, so all counts together span about
  // 16384 above CumBase. Example: Total 100 gives Scale 1310, and a count of 10 spans 1637.
  torvex_uint32 Scale = 0x20000u / Model->Total;
  torvex_uint32 Cum = CumBase;
  Model->Cum[0] = (torvex_uint16)Cum;
  for (torvex_uint32 s = 0; s <= Model->UsedSlots; ++s) {
    Cum += (Model->SlotCount[s] * Scale) >> 3;
    Model->Cum[s + 1] = (torvex_uint16)Cum;
  }
  // The last used slot ends exactly at CumEnd, taking whatever rounding lost.
  Model->Cum[Model->UsedSlots + 1] = CumEnd;
  Model->TableSlots = Model->UsedSlots;
  torvex_uint32 Step;
  // The gap between rebuilds doubles from 4 (8, 16, 32, ...) until doubling would pass
  // MaxInterval, then stays at MaxInterval.
  if (2 * Model->Interval <= Model->MaxInterval) {
    Model->Interval *= 2;
    Step = Model->Interval;
  } else {
    Step = Model->MaxInterval;
  }
  Model->RebuildAt = Model->Total + Step;
}

void RescaleAdaptiveModel(adaptive_model *Model) {
  // Records the most slots ever used before the rescale can drop some.
  if (Model->UsedSlots > Model->MaxUsedSlots) Model->MaxUsedSlots = Model->UsedSlots;
  for (torvex_uint32 Symbol = 0; Symbol <= Model->MaxSymbol; ++Symbol) {
    // The encoder keeps only symbol-to-slot, so Scratch is filled with the reverse to let
    // RescaleSlots move slots and keep both maps in step.
    if (Model->SymbolSlot[Symbol] != 0) Model->Scratch[Model->SymbolSlot[Symbol]] = (torvex_uint16)Symbol;
  }
  RescaleSlots(slot_symbols{Model, Model->Scratch, false});
}

void RescaleDecodingModel(adaptive_model *Model) {
  if (Model->UsedSlots > Model->MaxUsedSlots) Model->MaxUsedSlots = Model->UsedSlots;
  RescaleSlots(slot_symbols{Model, Model->SlotSymbol, true});
}
