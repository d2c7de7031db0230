// The Vesk1 wavelet: CDF 9/7 analysis in 16.16 fixed point, Haar on small
// lines. Sums are taken in 64 bits (a 9/7 sum reaches 127,933 times its
// input); results are kept as 16 bits.
#include "torvex_vesk_internal.h"

namespace {

// Round a 16.16 sum to the nearest integer, exact halves toward minus
// infinity (division truncating toward zero on each side).
torvex_int64 RoundFixed(torvex_int64 Value) {
  return Value >= 0 ? (Value + 32767) / 65536 : (Value - 32768) / 65536;
}

torvex_int16 Keep16(torvex_int64 Value) { return (torvex_int16)(torvex_uint16)(torvex_uint64)Value; }

// Sample at Index, mirrored at both ends without repeating the end sample.
torvex_int64 Mirrored(torvex_int16 const *Line, torvex_int32 Step, torvex_int32 Count, torvex_int32 Index) {
  if (Index < 0) Index = -Index;
  if (Index > Count - 1) Index = 2 * (Count - 1) - Index;
  return Line[(torvex_int64)Index * Step];
}

} // namespace

void VeskAnalyse97(torvex_int16 const *Line, torvex_int32 Step, torvex_int32 Count, torvex_int16 *Low,
                   torvex_int16 *High, torvex_int32 OutStep) {
  auto X = [&](torvex_int32 Index) { return Mirrored(Line, Step, Count, Index); };
  for (torvex_int32 I = 0; I < Count / 2; ++I) {
    torvex_int32 const E = 2 * I;
    torvex_int64 const LowSum = 55883 * X(E) + 24733 * (X(E - 1) + X(E + 1)) - 7250 * (X(E - 2) + X(E + 2)) -
                                1563 * (X(E - 3) + X(E + 3)) + 2479 * (X(E - 4) + X(E + 4));
    torvex_int64 const HighSum = -51674 * X(E + 1) + 27400 * (X(E) + X(E + 2)) + 2667 * (X(E - 1) + X(E + 3)) -
                                 4230 * (X(E - 2) + X(E + 4));
    Low[(torvex_int64)I * OutStep] = Keep16(RoundFixed(LowSum));
    High[(torvex_int64)I * OutStep] = Keep16(RoundFixed(HighSum));
  }
}

void VeskAnalyseHaar(torvex_int16 const *Line, torvex_int32 Step, torvex_int32 Count, torvex_int16 *Low,
                     torvex_int16 *High, torvex_int32 OutStep) {
  for (torvex_int32 I = 0; I < Count / 2; ++I) {
    torvex_int32 const A = Line[(torvex_int64)(2 * I) * Step];
    torvex_int32 const B = Line[(torvex_int64)(2 * I + 1) * Step];
    Low[(torvex_int64)I * OutStep] = Keep16((A + B) / 2);
    High[(torvex_int64)I * OutStep] = Keep16(A - B);
  }
}

void VeskWaveletLevel(torvex_int16 *Region, torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height,
                      torvex_int16 *Work) {
  // Vertical pass, region -> work: row 2i takes low output i, row 2i + 1 high output i.
  bool const VerticalHaar = Height < 10;
  for (torvex_uint32 Column = 0; Column < Width; ++Column) {
    torvex_int16 const *Line = Region + Column;
    torvex_int16 *Low = Work + Column;
    torvex_int16 *High = Work + Pitch + Column;
    if (VerticalHaar)
      VeskAnalyseHaar(Line, (torvex_int32)Pitch, (torvex_int32)Height, Low, High, (torvex_int32)(2 * Pitch));
    else
      VeskAnalyse97(Line, (torvex_int32)Pitch, (torvex_int32)Height, Low, High, (torvex_int32)(2 * Pitch));
  }
  // Horizontal pass, work -> region: left half low, right half high.
  bool const HorizontalHaar = Width < 12;
  for (torvex_uint32 Row = 0; Row < Height; ++Row) {
    torvex_int16 const *Line = Work + (torvex_uint64)Row * Pitch;
    torvex_int16 *Low = Region + (torvex_uint64)Row * Pitch;
    torvex_int16 *High = Low + Width / 2;
    if (HorizontalHaar)
      VeskAnalyseHaar(Line, 1, (torvex_int32)Width, Low, High, 1);
    else
      VeskAnalyse97(Line, 1, (torvex_int32)Width, Low, High, 1);
  }
}
