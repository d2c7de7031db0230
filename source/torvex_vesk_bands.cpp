// Vesk1 band coding: raw bits, working memory, entropy estimates, and the
// low and detail band coders.
#include <cmath>
#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_reproducible_math.h"
#include "torvex_vesk_internal.h"

// The room is cut down to whole 32-bit words, so End is only ever reached one word at a time; 10
// bytes of room give two words.
void StartVeskBitWriter(vesk_bit_writer *Writer, void *Room, torvex_uint64 RoomBytes) {
  Writer->Accumulator = 0;
  Writer->Next = (torvex_uint8 *)Room;
  Writer->End = (torvex_uint8 *)Room + (RoomBytes & ~torvex_uint64(3));
  Writer->BitCount = 0;
  Writer->Overflow = false;
}

// Bytes go out low byte first whatever the host order. Once the room is full, this word and every
// later one are dropped and Overflow is set, so callers must check Overflow after flushing.
static void StoreVeskWord(vesk_bit_writer *Writer, torvex_uint32 Word) {
  if (Writer->Next >= Writer->End) {
    Writer->Overflow = true;
    return;
  }
  for (int Byte = 0; Byte < 4; ++Byte) Writer->Next[Byte] = (torvex_uint8)(Word >> (8 * Byte));
  Writer->Next += 4;
}

void WriteVeskBits(vesk_bit_writer *Writer, torvex_uint32 Value, torvex_uint32 Count) {
  // Masking keeps stray high bits of Value out of the fields written after it; a Count of 32 needs
  // no mask, and its shift would be out of range.
  if (Count < 32) Value &= (torvex_uint32(1) << Count) - 1;
  Writer->Accumulator |= Value << Writer->BitCount;
  torvex_uint32 const Total = Writer->BitCount + Count;
  if (Total < 32) {
    Writer->BitCount = Total;
    return;
  }
  // With BitCount 30 and Count 4, Value's low two bits fill bits 30 and 31 of the stored word, and
  // its upper two bits start the next accumulator with BitCount 2.
  StoreVeskWord(Writer, Writer->Accumulator);
  torvex_uint32 const Used = 32 - Writer->BitCount;  // bits of Value that went into the stored word
  // Used is 32 only when BitCount was 0 and Count 32. Shifting by 32 is undefined, and in that
  // case no bit of Value is left over.
  Writer->Accumulator = Used < 32 ? Value >> Used : 0;
  Writer->BitCount = Total - 32;
}

// The bits above BitCount are already 0, because every store leaves only the carried-over bits of
// Value in Accumulator.
void FlushVeskBits(vesk_bit_writer *Writer) {
  if (Writer->BitCount == 0) return;
  StoreVeskWord(Writer, Writer->Accumulator);
  Writer->Accumulator = 0;
  Writer->BitCount = 0;
}

void *AllocateVeskWork(torvex_uint64 Size) {
  // A request beyond 32 bits is refused before the heap is asked, giving the same null as a failed
  // allocation.
  if (Size > 0xFFFFFFFFu) return nullptr;
  void *Block = AllocateMemory(__FILE__, __LINE__, 32, Size);
  CheckAllocationAlignment(Block, 32);
  return Block;
}

torvex_uint32 VeskBitLength(torvex_uint32 Value) {
  torvex_uint32 Length = 0;
  for (; Value != 0; Value >>= 1) ++Length;
  return Length;
}

// Working memory: from the free piece when it fits, else a block of its own.
void *TakeVeskScratch(vesk_scratch *Scratch, torvex_uint64 Bytes) {
  // Every piece starts on a 32-byte boundary, so Used 40 gives Start 64. Testing Start against
  // Size first keeps Size - Start from wrapping.
  torvex_uint64 const Start = (Scratch->Used + 31) & ~torvex_uint64(31);
  if (Start <= Scratch->Size && Bytes <= Scratch->Size - Start) {
    Scratch->Used = Start + Bytes;
    return Scratch->Base + Start;
  }
  // At most 64 blocks of their own can be held; a further request is treated like a failed
  // allocation.
  void *Block = Scratch->OwnedCount < (torvex_int32)TORVEX_ARRAY_COUNT(Scratch->Owned) ? AllocateVeskWork(Bytes) : nullptr;
  if (!Block) {
    TorvexLog(ErrorLog, TextureLogOrigin, "Out of memory in the Vesk1 encoder (%I64d bytes of working memory)",
              (torvex_int64)Bytes);
    // Failed stays set even after the scratch is released back to a mark, because
    // ReleaseVeskScratch does not touch it.
    Scratch->Failed = true;
    return nullptr;
  }
  Scratch->Owned[Scratch->OwnedCount++] = Block;
  return Block;
}

// Frees what was taken after Mark (a copy of the scratch taken earlier).
void ReleaseVeskScratch(vesk_scratch *Scratch, vesk_scratch const &Mark) {
  while (Scratch->OwnedCount > Mark.OwnedCount) TorvexDeallocate(Scratch->Owned[--Scratch->OwnedCount]);
  // Blocks taken after Mark are freed newest first. Resetting Used hands the free piece's bytes
  // back for reuse, so marks are released in the reverse order of taking.
  Scratch->Used = Mark.Used;
}

// Magnitudes are grouped into buckets of Quantizer consecutive values. A bucket holding c of the
// Count values costs c x log2(Count / c) bits, plus one sign bit per value outside bucket 0. Error
// adds each value's distance from its bucket's start. With Quantizer 4 and MaxMagnitude 9 the
// buckets are 0..3, 4..7 and 8..9, and three values of 6 add 6 to Error.
torvex_real64 VeskEstimateBits(torvex_uint32 const *Histogram, torvex_int32 MaxMagnitude, torvex_uint32 Count,
                               torvex_uint32 Quantizer, torvex_uint64 *Error) {
  torvex_real64 Bits = 0;
  torvex_uint64 Sum = 0;
  for (torvex_int64 Start = 0, Bucket = 0; Start <= MaxMagnitude; Start += Quantizer, ++Bucket) {
    torvex_int64 End = Start + Quantizer;
    // The last bucket is cut at MaxMagnitude so that Histogram is never read past its end.
    if (End > (torvex_int64)MaxMagnitude + 1) End = (torvex_int64)MaxMagnitude + 1;
    torvex_uint64 BucketCount = 0;
    for (torvex_int64 Value = Start; Value < End; ++Value) {
      BucketCount += Histogram[Value];
      Sum += (torvex_uint64)(Value - Start) * Histogram[Value];
    }
    // An empty bucket costs nothing, and skipping it avoids dividing by zero.
    if (BucketCount == 0) continue;
    torvex_real32 const Ratio = (torvex_real32)((torvex_real64)Count / (torvex_real64)BucketCount);
    Bits += (torvex_real64)BucketCount * Log2((torvex_real64)Ratio);  // the same in every build
    if (Bucket >= 1) Bits += (torvex_real64)BucketCount;
  }
  *Error = Sum;
  return Bits;
}

// Tries larger quantizers one at a time. One that is no worse in both bits and error becomes
// Quantizer at once. The search stops at the first step that saves bits but costs error, leaving
// it in NextQuantizer, NextBits and NextError. It also stops once the quantizer passes
// MaxMagnitude.
void VeskFindNextStep(vesk_band *Band) {
  // Above MaxMagnitude every value already falls in bucket 0, so the Next fields are left as they
  // were.
  if ((torvex_int64)Band->Quantizer > Band->MaxMagnitude) return;
  torvex_uint32 const Count = Band->Width * Band->Height;
  torvex_uint32 Quantizer = Band->Quantizer;
  for (;;) {
    ++Quantizer;
    Band->NextBits = VeskEstimateBits(Band->Histogram, Band->MaxMagnitude, Count, Quantizer, &Band->NextError);
    if (Band->NextBits <= Band->EstimatedBits && Band->NextError <= Band->Error) {
      Band->Quantizer = Quantizer;
      Band->EstimatedBits = Band->NextBits;
      Band->Error = Band->NextError;
    }
    // After a step is taken NextBits equals EstimatedBits, so only a step that saves bits at a
    // higher error ends the loop here.
    if (Band->NextBits < Band->EstimatedBits || (torvex_int64)Quantizer > Band->MaxMagnitude) break;
  }
  Band->NextQuantizer = Quantizer;
}

namespace {

void RaiseTo(torvex_uint32 *Value, torvex_uint64 Figure) {
  // A figure beyond 32 bits is held at 0xFFFFFFFF instead of wrapping.
  if (Figure > 0xFFFFFFFFu) Figure = 0xFFFFFFFFu;
  if (Figure > *Value) *Value = (torvex_uint32)Figure;
}

torvex_uint64 ModelFigure(torvex_int32 MaxMagnitude) {
  // MaxMagnitude + 6 is rounded down to a multiple of 4 and multiplied by 6, so MaxMagnitude 10
  // gives 16 x 6 = 96.
  return (((torvex_uint64)MaxMagnitude + 6) & ~torvex_uint64(3)) * 6;
}

bool IsConstantBand(torvex_int16 const *Values, torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height) {
  for (torvex_uint32 Y = 0; Y < Height; ++Y)
    for (torvex_uint32 X = 0; X < Width; ++X)
      if (Values[(torvex_uint64)Y * Pitch + X] != Values[0]) return false;
  return true;
}

// An adaptive model with its arrays taken from the scratch.
bool MakeModel(adaptive_model *Model, torvex_uint16 *Shared, torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots,
               vesk_scratch *Scratch) {
  // On failure TakeVeskScratch has already logged the error and set Failed.
  void *Memory = TakeVeskScratch(Scratch, AdaptiveModelEncodingSize(MaxSymbol, MaxSlots));
  if (!Memory) return false;
  InitAdaptiveModel(Model, Shared, MaxSymbol, MaxSlots, Memory);
  return true;
}

// Codes Symbol with Model; a symbol new to the model follows as a uniform
// value of Alphabet.
void EncodeWithUniformEscape(adaptive_model *Model, range_encoder *Encoder, torvex_uint32 Symbol,
                             torvex_uint32 Alphabet) {
  // With Alphabet set to M + 1, every magnitude up to the band's maximum M fits the uniform code.
  if (AdaptiveModelEncode(Model, Encoder, Symbol) == NewSymbol) EncodeUniform(Encoder, Symbol, Alphabet);
}

// Codes Symbol with Model; a symbol new to the model follows as RawBits raw bits.
void EncodeWithRawEscape(adaptive_model *Model, range_encoder *Encoder, vesk_bit_writer *Bits,
                         torvex_uint32 Symbol, torvex_uint32 RawBits) {
  // The literal-count and run alphabets have 64 and 256 symbols, so 6 and 8 raw bits hold any of
  // them.
  if (AdaptiveModelEncode(Model, Encoder, Symbol) == NewSymbol) WriteVeskBits(Bits, Symbol, RawBits);
}

torvex_int32 Magnitude(torvex_int32 Value) { return Value < 0 ? -Value : Value; }

} // namespace

// Codes each value as a residual against neighbours already coded. The first row uses the left
// value, the first column the upper one, and elsewhere the mean of upper and left truncated toward
// zero (upper 10, left 5, value 9 gives 9 - 7 = 2). A constant band is a 1 bit and its value.
// Otherwise it is a 0 bit, the largest magnitude M, the first value, then each magnitude through
// one model and a sign bit when nonzero.
bool VeskEncodeLowBand(range_encoder *Encoder, vesk_bit_writer *Bits, torvex_int16 const *Values,
                       torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height, vesk_scratch *Scratch,
                       torvex_uint32 *DecodeWorkBytes) {
  auto V = [&](torvex_uint32 X, torvex_uint32 Y) -> torvex_int32 { return Values[(torvex_uint64)Y * Pitch + X]; };
  auto Residual = [&](torvex_uint32 X, torvex_uint32 Y) -> torvex_int32 {
    if (Y == 0) return V(X, 0) - V(X - 1, 0);
    if (X == 0) return V(0, Y) - V(0, Y - 1);
    return V(X, Y) - (V(X, Y - 1) + V(X - 1, Y)) / 2;
  };
  if (IsConstantBand(Values, Pitch, Width, Height)) {
    WriteVeskBits(Bits, 1, 1);
    WriteVeskBits(Bits, (torvex_uint16)V(0, 0), 16);
    return true;
  }
  torvex_int32 MaxResidual = 0;
  for (torvex_uint32 Y = 0; Y < Height; ++Y)
    for (torvex_uint32 X = (Y == 0 ? 1 : 0); X < Width; ++X)
      if (Magnitude(Residual(X, Y)) > MaxResidual) MaxResidual = Magnitude(Residual(X, Y));
  // For M 10 the figure is 96 + 104 = 200.
  RaiseTo(DecodeWorkBytes, ModelFigure(MaxResidual) + 104);
  // The copy lets every exit hand back all scratch taken below, including blocks of their own.
  vesk_scratch const Mark = *Scratch;
  torvex_uint32 const M = (torvex_uint32)MaxResidual;
  // The shared array has one slot more than the model's M + 1 symbols.
  torvex_uint16 *Shared = (torvex_uint16 *)TakeVeskScratch(Scratch, (torvex_uint64)(M + 2) * sizeof(torvex_uint16));
  adaptive_model Model;
  if (!Shared || !MakeModel(&Model, Shared, M, M + 1, Scratch)) {
    ReleaseVeskScratch(Scratch, Mark);
    return false;
  }
  WriteVeskBits(Bits, 0, 1);
  WriteVeskBits(Bits, M, 16);
  WriteVeskBits(Bits, (torvex_uint16)V(0, 0), 16);
  for (torvex_uint32 Y = 0; Y < Height; ++Y) {
    for (torvex_uint32 X = (Y == 0 ? 1 : 0); X < Width; ++X) {
      torvex_int32 const D = Residual(X, Y);
      EncodeWithUniformEscape(&Model, Encoder, (torvex_uint32)Magnitude(D), M + 1);
      if (D != 0) WriteVeskBits(Bits, D < 0 ? 1 : 0, 1);
    }
  }
  ReleaseVeskScratch(Scratch, Mark);
  return true;
}

namespace {

// Walks a detail band's values in raster order with their magnitude contexts.
struct detail_band {
  torvex_int16 const *Values;
  torvex_uint32 Pitch, Width, Height, Quantizer;
  torvex_uint64 Count;

  // Position counts values in raster order over Width, while rows sit Pitch values apart.
  torvex_int32 At(torvex_uint64 Position) const {
    return Values[(Position / Width) * Pitch + Position % Width];
  }
  torvex_int32 AbsAt(torvex_uint32 X, torvex_uint32 Y) const {
    return Magnitude(Values[(torvex_uint64)Y * Pitch + X]);
  }
  // Sums the magnitudes of up to four neighbours coded before Position, with weights adding to 4;
  // in the first row, earlier columns are clamped to 0. So Sum x Quantizer / 4 is their mean times
  // Quantizer, and the context is its bit length. Sum is at most 4M, so the context never exceeds
  // the bit length of M x Quantizer. Neighbours 2, 1, 0, 1 at Quantizer 3 give 12 >> 2 = 3,
  // context 2.
  torvex_uint32 Context(torvex_uint64 Position) const {
    torvex_uint32 const X = (torvex_uint32)(Position % Width), Y = (torvex_uint32)(Position / Width);
    torvex_int64 Sum;
    if (Y == 0) {
      auto Earlier = [&](torvex_int64 Column) { return AbsAt(Column < 0 ? 0 : (torvex_uint32)Column, 0); };
      Sum = 2 * Earlier((torvex_int64)X - 1) + Earlier((torvex_int64)X - 2) + Earlier((torvex_int64)X - 3);
    } else if (Width == 1) {
      Sum = 4 * AbsAt(0, Y - 1);
    } else if (X == 0) {
      Sum = AbsAt(1, Y - 1) + 3 * AbsAt(0, Y - 1);
    } else if (X == Width - 1) {
      Sum = 2 * AbsAt(X - 1, Y) + AbsAt(X - 1, Y - 1) + AbsAt(X, Y - 1);
    } else {
      Sum = AbsAt(X + 1, Y - 1) + AbsAt(X - 1, Y) + AbsAt(X - 1, Y - 1) + AbsAt(X, Y - 1);
    }
    return VeskBitLength((torvex_uint32)(((torvex_uint64)Sum * Quantizer) >> 2));
  }
};

// Chunk of literal values announced by one literal-count symbol.
void ChooseLiteralChunk(torvex_uint64 Left, torvex_uint32 *Symbol, torvex_uint64 *Chunk) {
  // A Left below 128 is announced whole, up to 59 values at a time; larger counts use fixed chunks
  // of 128, 256, 512 or 1024. Left 100 gives symbol 59 and leaves 41, while Left 0 gives symbol 0
  // and an empty chunk.
  if (Left < 128) {
    *Symbol = (torvex_uint32)(Left < 59 ? Left : 59);
    *Chunk = *Symbol;
  } else if (Left < 256) {
    *Symbol = 60, *Chunk = 128;
  } else if (Left < 512) {
    *Symbol = 61, *Chunk = 256;
  } else if (Left < 1024) {
    *Symbol = 62, *Chunk = 512;
  } else {
    *Symbol = 63, *Chunk = 1024;
  }
}

// Run symbol and the zeros it covers for a run of Run zeros (Run >= 3).
void ChooseRun(torvex_uint64 Run, torvex_uint32 *Symbol, torvex_uint64 *Covered) {
  // Symbols 1 to 251 cover 3 to 253 zeros, and 252 to 255 cover fixed runs of 514 to 3074. Symbol
  // 0 is left to mean no run, since a run of 3 or more gives R of at least 1. Run 600 gives symbol
  // 252 covering 514 zeros, leaving 86.
  torvex_uint64 const R = Run - 2;
  if (R < 512) {
    *Symbol = (torvex_uint32)(R < 251 ? R : 251);
    *Covered = *Symbol + 2;
  } else if (R < 1024) {
    *Symbol = 252, *Covered = 514;
  } else if (R < 2048) {
    *Symbol = 253, *Covered = 1026;
  } else if (R < 3072) {
    *Symbol = 254, *Covered = 2050;
  } else {
    *Symbol = 255, *Covered = 3074;
  }
}

// Literal count and zero run of the group starting at Position.
void ScanGroup(detail_band const &Band, torvex_uint64 Position, torvex_uint64 *Literals, torvex_uint64 *Run) {
  // Finds the first stretch of at least four zeros; shorter stretches count as literals. From 5 0
  // 0 7 0 0 0 0 3 it returns 4 literals and a run of 4. A stretch that reaches the end is also a
  // run.
  torvex_uint64 Zeros = 0;
  for (torvex_uint64 P = Position; P < Band.Count; ++P) {
    if (Band.At(P) == 0) {
      ++Zeros;
      continue;
    }
    if (Zeros >= 4) {
      *Literals = P - Zeros - Position;
      *Run = Zeros;
      return;
    }
    Zeros = 0;
  }
  if (Zeros >= 4) {
    *Literals = Band.Count - Zeros - Position;
    *Run = Zeros;
  } else {
    *Literals = Band.Count - Position;
    *Run = 0;
  }
}

void InitCountModel(adaptive_model *Model, torvex_uint32 MaxInterval, torvex_uint32 RescaleLimit) {
  Model->Total = 4;
  Model->RebuildAt = 8;
  Model->Interval = 4;
  Model->MaxInterval = MaxInterval;
  Model->RescaleLimit = RescaleLimit;
}

} // namespace

bool VeskEncodeDetailBand(range_encoder *Encoder, vesk_bit_writer *Bits, torvex_int16 const *Values,
                          torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height, torvex_uint32 Quantizer,
                          vesk_scratch *Scratch, torvex_uint32 *DecodeWorkBytes) {
  // Count is taken in 64 bits so that Width x Height cannot wrap.
  detail_band Band = {Values, Pitch, Width, Height, Quantizer, (torvex_uint64)Width * Height};
  // The quantizer is written even for a constant band.
  WriteVeskBits(Bits, Quantizer, 16);
  if (IsConstantBand(Values, Pitch, Width, Height)) {
    WriteVeskBits(Bits, 1, 1);
    WriteVeskBits(Bits, (torvex_uint16)Values[0], 16);
    return true;
  }
  torvex_int32 MaxValue = 0;
  for (torvex_uint32 Y = 0; Y < Height; ++Y)
    for (torvex_uint32 X = 0; X < Width; ++X)
      if (Band.AbsAt(X, Y) > MaxValue) MaxValue = Band.AbsAt(X, Y);
  torvex_uint32 const M = (torvex_uint32)MaxValue;
  // One magnitude model is made per possible context, 0 up to the bit length of M x Quantizer. M
  // 10 at Quantizer 2 gives 20, bit length 5, so six models.
  torvex_uint32 const ContextCount = VeskBitLength((torvex_uint32)((torvex_uint64)M * Quantizer)) + 1;
  // For that band: (96 + 112) x 6 + 2191 = 3439, rounded down to a multiple of 16, is 3424.
  RaiseTo(DecodeWorkBytes, ((ModelFigure(MaxValue) + 112) * ContextCount + 2191) & ~torvex_uint64(15));

  vesk_scratch const Mark = *Scratch;
  // One array is shared by all models, sized for the larger of the magnitude alphabet M + 1 and
  // the run alphabet 256, plus one slot.
  torvex_uint32 const SharedSlots = (M + 1 > 256 ? M + 1 : 256) + 1;
  torvex_uint16 *Shared = (torvex_uint16 *)TakeVeskScratch(Scratch, (torvex_uint64)SharedSlots * sizeof(torvex_uint16));
  adaptive_model Magnitudes[18], LiteralCounts, Runs;
  // The && chain stops at the first failed allocation, and the failure path releases whatever was
  // already taken.
  bool Made = Shared && MakeModel(&LiteralCounts, Shared, 63, 64, Scratch) && MakeModel(&Runs, Shared, 255, 256, Scratch);
  for (torvex_uint32 Context = 0; Made && Context < ContextCount; ++Context)
    Made = MakeModel(&Magnitudes[Context], Shared, M, M + 1, Scratch);
  if (!Made) {
    ReleaseVeskScratch(Scratch, Mark);
    return false;
  }
  // The literal-count and run models get their own interval and rescale limits after being made.
  InitCountModel(&LiteralCounts, 128, 2016);
  InitCountModel(&Runs, 510, 8160);
  WriteVeskBits(Bits, 0, 1);
  WriteVeskBits(Bits, M, 16);

  auto EncodeValue = [&](torvex_uint64 Position, adaptive_model *Model) {
    torvex_int32 const C = Band.At(Position);
    EncodeWithUniformEscape(Model, Encoder, (torvex_uint32)Magnitude(C), M + 1);
    if (C != 0) WriteVeskBits(Bits, C < 0 ? 1 : 0, 1);
  };
  // The first value goes as a plain uniform value.
  torvex_int32 const First = Band.At(0);
  // No earlier value exists to give a context, so the first value is sent as a plain uniform
  // value.
  EncodeUniform(Encoder, (torvex_uint32)Magnitude(First), M + 1);
  if (First != 0) WriteVeskBits(Bits, First < 0 ? 1 : 0, 1);

  torvex_uint64 Position = 1, Literals = 0, Run = 0;
  bool NeedScan = true;
  // Each pass sends a literal-count symbol and a run symbol (0 for none, and always 0 while
  // literals remain). It then sends the chunk's values through their context models and skips the
  // zeros the run covers. A group longer than one chunk or run symbol spreads over several passes
  // without rescanning. A run left after its literals gives a pass with literal symbol 0.
  while (Position < Band.Count) {
    if (NeedScan) ScanGroup(Band, Position, &Literals, &Run);
    torvex_uint32 ChunkSymbol;
    torvex_uint64 Chunk;
    ChooseLiteralChunk(Literals, &ChunkSymbol, &Chunk);
    EncodeWithRawEscape(&LiteralCounts, Encoder, Bits, ChunkSymbol, 6);
    Literals -= Chunk;
    torvex_uint32 RunSymbol = 0;
    torvex_uint64 Covered = 0;
    if (Literals == 0 && Run != 0) ChooseRun(Run, &RunSymbol, &Covered);
    EncodeWithRawEscape(&Runs, Encoder, Bits, RunSymbol, 8);
    Run -= Covered;
    if (Run < 3) Run = 0;  // a rest of 1 or 2 zeros goes into the next group's literals
    for (torvex_uint64 End = Position + Chunk; Position < End; ++Position)
      EncodeValue(Position, &Magnitudes[Band.Context(Position)]);
    Position += Covered;
    NeedScan = Literals == 0 && Run == 0;
  }
  ReleaseVeskScratch(Scratch, Mark);
  return true;
}
