/*
 * Decodes Vesk1 streams for tests. Images of at most 256 pixels are raw bytes. Larger ones are
 * padded to multiples of 16, and each plane has a record of two u32 lengths, a range-coded part
 * and a raw part of LSB-first bits in 32-bit little-endian words. Each plane fills one W x H array
 * with a low band and twelve detail bands at the places LocateBand gives, then reads row flags,
 * and CheckPartsConsumed demands that both parts end exactly. After all planes, InverseLevel
 * undoes four levels from coarsest to finest, and the pixels are built from the planes either as
 * luma/chroma or as direct colours.
 */
#include "vesk_test_decoder.h"

#include <cmath>
#include <cstring>
#include <map>

#include "torvex_range_coder.h"

namespace {

// Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
std::uint32_t ReadU32(std::uint8_t const *At) {
  return std::uint32_t(At[0]) | std::uint32_t(At[1]) << 8 | std::uint32_t(At[2]) << 16 | std::uint32_t(At[3]) << 24;
}

// Bits come out least significant first, a 32-bit word at a time; asking past WordCount sets
// Overrun and returns the bits gathered so far.
struct bit_reader {
  std::uint8_t const *Words;
  std::uint32_t WordCount;
  std::uint32_t NextWord = 0;
  std::uint32_t Accumulator = 0;
  std::uint32_t BitsLeft = 0;
  bool Overrun = false;

  // The Bit-th bit taken becomes bit Bit of the result: from the word 0b1101, Read(2) gives 1 and
  // the next Read(2) gives 3. Callers ask for at most 16 bits.
  std::uint32_t Read(std::uint32_t Count) {
    std::uint32_t Value = 0;
    for (std::uint32_t Bit = 0; Bit < Count; ++Bit) {
      if (BitsLeft == 0) {
        if (NextWord >= WordCount) {
          Overrun = true;
          return Value;
        }
        Accumulator = ReadU32(Words + 4 * NextWord++);
        BitsLeft = 32;
      }
      Value |= (Accumulator & 1) << Bit;
      Accumulator >>= 1;
      --BitsLeft;
    }
    return Value;
  }
  // The 16 bits are taken as two's complement, so 0xFFFF gives -1.
  std::int32_t ReadSigned16() { return (std::int16_t)(std::uint16_t)Read(16); }
};

// Keeps each model's decoding storage alive for the band being decoded. Growing Blocks moves the
// inner vectors, which keep their buffers, so pointers handed to earlier models stay valid.
struct model_store {
  std::vector<std::vector<std::uint8_t>> Blocks;
  bool Make(adaptive_model *Model, std::uint32_t MaxSymbol, std::uint32_t MaxSlots) {
    Blocks.emplace_back(AdaptiveModelDecodingSize(MaxSlots) + 16);
    InitDecodingModel(Model, MaxSymbol, MaxSlots, Blocks.back().data());
    return true;
  }
};

// Decodes a symbol whose new-symbol escape is a uniform value of Alphabet.
bool DecodeUniformEscaped(adaptive_model *Model, range_decoder *Decoder, std::uint32_t Alphabet,
                          std::uint32_t *Symbol) {
  std::uint16_t *Entry = nullptr;
  // The model returns ModelDamaged, NewSymbol for an escape, or a known symbol; on an escape it
  // also hands back Entry, the slot where the new value is stored.
  std::uint32_t Value = AdaptiveModelDecode(Model, Decoder, &Entry);
  if (Value == ModelDamaged) return false;
  if (Value == NewSymbol) {
    // The escaped value comes from the range coder as one of Alphabet equally likely values.
    Value = DecodeUniform(Decoder, Alphabet);
    *Entry = (std::uint16_t)Value;
  }
  *Symbol = Value;
  return true;
}

// Same as DecodeUniformEscaped, except that an escaped value is RawBits bits taken from the raw
// part instead of the range coder.
bool DecodeRawEscaped(adaptive_model *Model, range_decoder *Decoder, bit_reader *Bits, std::uint32_t RawBits,
                      std::uint32_t *Symbol) {
  std::uint16_t *Entry = nullptr;
  std::uint32_t Value = AdaptiveModelDecode(Model, Decoder, &Entry);
  if (Value == ModelDamaged) return false;
  if (Value == NewSymbol) {
    Value = Bits->Read(RawBits);
    *Entry = (std::uint16_t)Value;
  }
  *Symbol = Value;
  return true;
}

// The number of significant bits: 0 gives 0, 1 gives 1, 5 gives 3 and 8 gives 4.
std::uint32_t BitLength(std::uint32_t Value) {
  std::uint32_t Length = 0;
  for (; Value; Value >>= 1) ++Length;
  return Length;
}

// A band's first cell in the plane, the step between its rows, and its size.
struct band_place {
  std::uint64_t Offset;
  std::uint32_t Pitch, Width, Height;
};

// Index 0 is the low band; indices 1-3 are level 4, 4-6 level 3, 7-9 level 2 and 10-12 level 1.
// Kind bit 1 moves the band into the right half of its level's columns, and Kind bit 2 moves it
// down half a level row. Worked for W = H = 64 and Index 5: Level 3, Scale 8, Kind 2, an 8 x 8
// band starting at row 4, column 0, with rows 512 cells apart.
band_place LocateBand(int Index, std::uint32_t W, std::uint32_t H) {
  int const Level = Index < 4 ? 4 : 4 - (Index - 1) / 3;
  std::uint32_t const Scale = 1u << Level;
  int const Kind = Index < 4 ? Index : (Index - 4) % 3 + 1;
  band_place Place;
  Place.Width = W / Scale;
  Place.Height = H / Scale;
  Place.Pitch = W * Scale;
  Place.Offset = (Kind & 1 ? Place.Width : 0) + (Kind & 2 ? (std::uint64_t)W * (Scale / 2) : 0);
  return Place;
}

// One raw flag bit marks a constant band, given as a signed 16-bit value. Otherwise M, the largest
// magnitude, is read, then the first value raw, and every later value is a prediction plus a
// signed difference: the magnitude comes from one adaptive model and, when non-zero, a sign bit
// comes from the raw part.
bool DecodeLowBand(range_decoder *Decoder, bit_reader *Bits, band_place const &Place, std::vector<double> *Plane) {
  auto Put = [&](std::uint32_t X, std::uint32_t Y, std::int32_t V) {
    (*Plane)[Place.Offset + (std::uint64_t)Y * Place.Pitch + X] = V;
  };
  // The band's own row-major copy, needed for prediction before the values are spread into the
  // plane.
  std::vector<std::int32_t> V((std::size_t)Place.Width * Place.Height);
  if (Bits->Read(1)) {
    std::int32_t const Value = Bits->ReadSigned16();
    for (std::uint32_t Y = 0; Y < Place.Height; ++Y)
      for (std::uint32_t X = 0; X < Place.Width; ++X) Put(X, Y, Value);
    return true;
  }
  std::uint32_t const M = Bits->Read(16);
  model_store Store;
  adaptive_model Model;
  Store.Make(&Model, M, M + 1);
  V[0] = Bits->ReadSigned16();
  for (std::uint32_t Y = 0; Y < Place.Height; ++Y) {
    for (std::uint32_t X = (Y == 0 ? 1 : 0); X < Place.Width; ++X) {
      std::uint32_t Magnitude;
      if (!DecodeUniformEscaped(&Model, Decoder, M + 1, &Magnitude)) return false;
      std::int32_t D = (std::int32_t)Magnitude;
      if (D != 0 && Bits->Read(1)) D = -D;
      std::int32_t Predicted;
      // The top row predicts from the left, the first column from above, and every other cell from
      // the truncated average of the cells above and to its left: above 10, left 3 and D = -2 give
      // 13 / 2 = 6, then 4.
      if (Y == 0) Predicted = V[X - 1];
      else if (X == 0) Predicted = V[(Y - 1) * Place.Width];
      else Predicted = (V[(Y - 1) * Place.Width + X] + V[Y * Place.Width + X - 1]) / 2;
      // The sum wraps to 16 bits, so 32767 + 1 becomes -32768.
      V[Y * Place.Width + X] = (std::int16_t)(std::uint16_t)(Predicted + D);
    }
  }
  for (std::uint32_t Y = 0; Y < Place.Height; ++Y)
    for (std::uint32_t X = 0; X < Place.Width; ++X) Put(X, Y, V[Y * Place.Width + X]);
  return true;
}

// Symbols below 60 are the literal count itself; 60 to 63 stand for 128, 256, 512 and 1024.
std::uint64_t ChunkOf(std::uint32_t Symbol) {
  static const std::uint64_t Big[] = {128, 256, 512, 1024};
  return Symbol < 60 ? Symbol : Big[Symbol - 60];
}

// Symbol 0 is no run of zeros, 1 to 251 give Symbol + 2 zeros (1 gives 3), and 252 to 255 take the
// table.
std::uint64_t ZerosOf(std::uint32_t Symbol) {
  if (Symbol == 0) return 0;
  if (Symbol <= 251) return Symbol + 2;
  static const std::uint64_t Big[] = {514, 1026, 2050, 3074};
  return Big[Symbol - 252];
}

// Decodes one detail band's quantiser and values c (still divided by q);
// Symbols, when given, receives every (literal-count, run) symbol pair.
bool DecodeDetailValues(range_decoder *Decoder, bit_reader *Bits, std::uint32_t W, std::uint32_t Height,
                        std::uint32_t *Quantizer, std::vector<std::int32_t> *Values,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>> *Symbols) {
  // The quantiser comes before the constant flag, so even a constant band carries one.
  std::uint32_t const Q = Bits->Read(16);
  *Quantizer = Q;
  std::uint64_t const Count = (std::uint64_t)W * Height;
  std::vector<std::int32_t> &C = *Values;
  C.assign(Count, 0);
  if (Bits->Read(1)) {
    std::int32_t const Value = Bits->ReadSigned16();
    for (auto &Entry : C) Entry = Value;
    return true;
  }
  std::uint32_t const M = Bits->Read(16);
  // One magnitude model for each possible context: M = 5 and Q = 4 give M * Q = 20, five bits, so
  // K = 6.
  std::uint32_t const K = BitLength(M * Q) + 1;
  model_store Store;
  std::vector<adaptive_model> Magnitudes(K);
  adaptive_model Literals, Runs;
  Store.Make(&Literals, 63, 64);
  Store.Make(&Runs, 255, 256);
  // These fields are set after Make, so they replace whatever InitDecodingModel put there.
  Literals.MaxInterval = 128, Literals.RescaleLimit = 2016;
  Runs.MaxInterval = 510, Runs.RescaleLimit = 8160;
  for (auto &Model : Magnitudes) Store.Make(&Model, M, M + 1);
  // Every context reads only the left neighbours and the row above, which are decoded before the
  // current cell.
  auto Abs = [&](std::uint32_t X, std::uint32_t Y) { return std::abs(C[(std::uint64_t)Y * W + X]); };
  // A weighted sum of four neighbouring magnitudes (weights adding to 4), scaled by Q / 4, then
  // its bit length. An inner cell with neighbours 1, 2, 0 and 1 and Q = 8 gives 4 * 8 >> 2 = 8, so
  // context 4. On the top row, columns left of 0 read column 0.
  auto Context = [&](std::uint64_t P) {
    std::uint32_t const X = (std::uint32_t)(P % W), Y = (std::uint32_t)(P / W);
    std::int64_t Sum;
    if (Y == 0) {
      auto E = [&](std::int64_t Col) { return Abs(Col < 0 ? 0 : (std::uint32_t)Col, 0); };
      Sum = 2 * E((std::int64_t)X - 1) + E((std::int64_t)X - 2) + E((std::int64_t)X - 3);
    } else if (W == 1) Sum = 4 * Abs(0, Y - 1);
    else if (X == 0) Sum = Abs(1, Y - 1) + 3 * Abs(0, Y - 1);
    else if (X == W - 1) Sum = 2 * Abs(X - 1, Y) + Abs(X - 1, Y - 1) + Abs(X, Y - 1);
    else Sum = Abs(X + 1, Y - 1) + Abs(X - 1, Y) + Abs(X - 1, Y - 1) + Abs(X, Y - 1);
    return BitLength((std::uint32_t)(((std::uint64_t)Sum * Q) >> 2));
  };
  // The first value has no context: it is a uniform range-coded magnitude with a raw sign bit.
  std::int32_t First = (std::int32_t)DecodeUniform(Decoder, M + 1);
  if (First != 0 && Bits->Read(1)) First = -First;
  C[0] = First;
  std::uint64_t P = 1;
  // Each step reads a literal-count symbol and a run symbol, each escaped to 6 or 8 raw bits on
  // its first appearance, then decodes Chunk values and skips Zeros cells, which the assign left
  // at zero. The symbols (3, 1) give three values and three zeros, moving P on by 6.
  while (P < Count) {
    std::uint32_t ChunkSymbol, RunSymbol;
    if (!DecodeRawEscaped(&Literals, Decoder, Bits, 6, &ChunkSymbol)) return false;
    if (!DecodeRawEscaped(&Runs, Decoder, Bits, 8, &RunSymbol)) return false;
    if (Symbols) Symbols->emplace_back(ChunkSymbol, RunSymbol);
    std::uint64_t const Chunk = ChunkOf(ChunkSymbol), Zeros = ZerosOf(RunSymbol);
    // A step may not pass the band's end, so the steps must land on Count exactly.
    if (P + Chunk + Zeros > Count) return false;
    for (std::uint64_t End = P + Chunk; P < End; ++P) {
      std::uint32_t const Ctx = Context(P);
      // A context with no model is treated as damage.
      if (Ctx >= K) return false;
      std::uint32_t Magnitude;
      if (!DecodeUniformEscaped(&Magnitudes[Ctx], Decoder, M + 1, &Magnitude)) return false;
      std::int32_t Value = (std::int32_t)Magnitude;
      if (Value != 0 && Bits->Read(1)) Value = -Value;
      C[P] = Value;
    }
    P += Zeros;
  }
  return true;
}

bool DecodeDetailBand(range_decoder *Decoder, bit_reader *Bits, band_place const &Place, std::vector<double> *Plane) {
  std::uint32_t Q;
  std::vector<std::int32_t> C;
  if (!DecodeDetailValues(Decoder, Bits, Place.Width, Place.Height, &Q, &C, nullptr)) return false;
  for (std::uint32_t Y = 0; Y < Place.Height; ++Y)
    for (std::uint32_t X = 0; X < Place.Width; ++X) {
      // With Q = 4, a coded -3 becomes -(12 + 1.5) = -13.5; Q of 0 or 1 keeps the value as it is.
      std::int32_t const V = C[(std::uint64_t)Y * Place.Width + X];
      // Mid-point of the quantiser's bucket (values were truncated toward zero).
      double const Value = Q >= 2 && V != 0 ? (V > 0 ? 1 : -1) * (std::abs(V) * (double)Q + (Q - 1) / 2.0) : V;
      (*Plane)[Place.Offset + (std::uint64_t)Y * Place.Pitch + X] = Value;
    }
  return true;
}

// Both parts read exactly to their ends.
bool CheckPartsConsumed(range_decoder *Decoder, std::uint8_t const *RangePart, std::uint32_t RangeBytes,
                        bit_reader const &Bits, std::uint32_t RawBytes, std::string *Error) {
  RangeDecoderNormalize(Decoder);  // the encoder's flush normalises once more
  // Parts are multiples of 4 bytes, so at most 3 bytes may follow what the decoder took, and each
  // of them must be zero.
  std::uint32_t const Consumed = (std::uint32_t)(Decoder->In - RangePart);
  if (Decoder->Overrun || Consumed > RangeBytes || RangeBytes - Consumed > 3)
    return *Error = "range part not read to its end", false;
  for (std::uint32_t I = Consumed; I < RangeBytes; ++I)
    if (RangePart[I] != 0) return *Error = "filler byte not zero", false;
  // Every raw word must have been loaded, and the unread bits left in the last word must be zero.
  if (Bits.Overrun || Bits.NextWord != RawBytes / 4 || Bits.Accumulator != 0)
    return *Error = "raw part not read to its end", false;
  return true;
}

// Reads a count of H + 1 possible values, then narrows the range by hand once for each of H rows,
// keeping none of the flags; it only moves the decoder through them so the consumption check that
// follows sees the part's end. With Zeros equal to 0 or H nothing is narrowed.
void DecodeRowFlags(range_decoder *Decoder, std::uint32_t H) {
  std::uint32_t const Zeros = DecodeUniform(Decoder, H + 1);
  for (std::uint32_t Y = 0; Y < H; ++Y) {
    RangeDecoderNormalize(Decoder);
    std::uint32_t const r = Decoder->Range / H;
    if (Zeros == H) continue;
    if (Decoder->Code < r * Zeros) {
      Decoder->Range = r * Zeros;
    } else {
      Decoder->Code -= r * Zeros;
      Decoder->Range -= r * Zeros;
    }
  }
}

// The 9/7 analysis of a line of N values as an N x N matrix (no rounding),
// inverted once per length.
std::vector<double> const &Inverse97(int N) {
  // Static cache keyed by N; map nodes do not move when later lengths are added, so a returned
  // reference stays valid.
  static std::map<int, std::vector<double>> Cache;
  auto Found = Cache.find(N);
  if (Found != Cache.end()) return Found->second;
  std::vector<double> A((std::size_t)N * N, 0.0), Inv((std::size_t)N * N, 0.0);
  // Edges mirror without repeating the edge value: for N = 8, -2 reads 2, 8 reads 6 and 9 reads 5.
  auto Mirror = [&](int I) { return I < 0 ? -I : (I > N - 1 ? 2 * (N - 1) - I : I); };
  // Weights are in units of 1/65536, and weights that mirror onto the same sample add up.
  auto Add = [&](int Row, int Index, double Weight) { A[(std::size_t)Row * N + Mirror(Index)] += Weight / 65536.0; };
  // Rows 0 to N/2 - 1 are low outputs centred on even samples; rows N/2 onward are high outputs
  // centred on the odd sample after them.
  for (int I = 0; I < N / 2; ++I) {
    int const E = 2 * I;
    Add(I, E, 55883);
    for (int S : {-1, 1}) Add(I, E + S, 24733);
    for (int S : {-2, 2}) Add(I, E + S, -7250);
    for (int S : {-3, 3}) Add(I, E + S, -1563);
    for (int S : {-4, 4}) Add(I, E + S, 2479);
    int const H = N / 2 + I;
    Add(H, E + 1, -51674);
    Add(H, E, 27400), Add(H, E + 2, 27400);
    Add(H, E - 1, 2667), Add(H, E + 3, 2667);
    Add(H, E - 2, -4230), Add(H, E + 4, -4230);
  }
  for (int I = 0; I < N; ++I) Inv[(std::size_t)I * N + I] = 1.0;
  for (int Col = 0; Col < N; ++Col) {  // Gauss-Jordan with partial pivoting
    int Pivot = Col;
    for (int R = Col + 1; R < N; ++R)
      if (std::fabs(A[(std::size_t)R * N + Col]) > std::fabs(A[(std::size_t)Pivot * N + Col])) Pivot = R;
    for (int K = 0; K < N; ++K) {
      std::swap(A[(std::size_t)Col * N + K], A[(std::size_t)Pivot * N + K]);
      std::swap(Inv[(std::size_t)Col * N + K], Inv[(std::size_t)Pivot * N + K]);
    }
    double const D = A[(std::size_t)Col * N + Col];
    for (int K = 0; K < N; ++K) A[(std::size_t)Col * N + K] /= D, Inv[(std::size_t)Col * N + K] /= D;
    for (int R = 0; R < N; ++R) {
      if (R == Col) continue;
      double const F = A[(std::size_t)R * N + Col];
      if (F == 0) continue;
      for (int K = 0; K < N; ++K) {
        A[(std::size_t)R * N + K] -= F * A[(std::size_t)Col * N + K];
        Inv[(std::size_t)R * N + K] -= F * Inv[(std::size_t)Col * N + K];
      }
    }
  }
  // The inverse is cached only after it has been fully formed.
  return Cache.emplace(N, std::move(Inv)).first->second;
}

// Rebuilds a line of N values from N/2 low then N/2 high outputs.
void SynthesiseLine(std::vector<double> const &Coefficients, bool Haar, std::vector<double> *Line) {
  int const N = (int)Coefficients.size();
  Line->assign(N, 0.0);
  // Haar pairs: Low 10 and High 4 give 12 and 8.
  if (Haar) {
    for (int I = 0; I < N / 2; ++I) {
      double const Low = Coefficients[I], High = Coefficients[N / 2 + I];
      (*Line)[2 * I] = Low + High / 2;
      (*Line)[2 * I + 1] = Low - High / 2;
    }
    return;
  }
  std::vector<double> const &Inv = Inverse97(N);
  for (int R = 0; R < N; ++R) {
    double Sum = 0;
    for (int K = 0; K < N; ++K) Sum += Inv[(std::size_t)R * N + K] * Coefficients[K];
    (*Line)[R] = Sum;
  }
}

// Undoes one level inside the plane: Pitch skips the finer rows between this level's rows, and W x
// H is this level's grid, whose left and right halves and even and odd rows are the low and high
// halves.
void InverseLevel(std::vector<double> *Plane, std::uint64_t Pitch, std::uint32_t W, std::uint32_t H) {
  std::vector<double> Coefficients, Line;
  for (std::uint32_t Y = 0; Y < H; ++Y) {  // horizontal: left half low, right half high
    Coefficients.assign(Plane->begin() + Y * Pitch, Plane->begin() + Y * Pitch + W);
    // Lines narrower than 12 use Haar; the vertical pass below switches at heights under 10.
    SynthesiseLine(Coefficients, W < 12, &Line);
    std::copy(Line.begin(), Line.end(), Plane->begin() + Y * Pitch);
  }
  for (std::uint32_t X = 0; X < W; ++X) {  // vertical: even rows low, odd rows high
    Coefficients.resize(H);
    for (std::uint32_t I = 0; I < H / 2; ++I) {
      Coefficients[I] = (*Plane)[(2 * I) * Pitch + X];
      Coefficients[H / 2 + I] = (*Plane)[(2 * I + 1) * Pitch + X];
    }
    SynthesiseLine(Coefficients, H < 10, &Line);
    for (std::uint32_t Y = 0; Y < H; ++Y) (*Plane)[Y * Pitch + X] = Line[Y];
  }
}

// Rounds half away from zero, then clamps: -0.6 gives 0 and 300 gives 255.
std::uint8_t ClampByte(double Value) {
  long const Rounded = std::lround(Value);
  return (std::uint8_t)(Rounded < 0 ? 0 : Rounded > 255 ? 255 : Rounded);
}

} // namespace

bool DecodeVeskTestImage(std::uint8_t const *Data, std::uint32_t Size, int Width, int Height, std::uint32_t Flags,
                         std::vector<std::uint8_t> *Pixels, std::string *Error) {
  // Flags bit 0 adds a fourth (alpha) plane, and bit 1 makes the planes hold colours directly
  // instead of luma and chroma.
  int const Bpp = 3 + (Flags & 1);
  bool const NoYUV = (Flags & 2) != 0;
  // Prefilled with 255, so alpha is opaque when there is no fourth plane.
  Pixels->assign((std::size_t)Width * Height * 4, 255);
  // Small images are stored plainly, Bpp bytes a pixel: 16 x 16 RGB is exactly 768 bytes.
  if ((std::int64_t)Width * Height <= 256) {
    if (Size != (std::uint32_t)(Bpp * Width * Height)) return *Error = "plain image of the wrong size", false;
    for (int P = 0; P < Width * Height; ++P)
      for (int C = 0; C < Bpp; ++C) (*Pixels)[4 * P + C] = Data[Bpp * P + C];
    return true;
  }
  // Rounded up to multiples of 16 for the four levels: 100 becomes 112.
  std::uint32_t const W = (Width + 15) & ~15, H = (Height + 15) & ~15;
  // The first 4 bytes are skipped without being read.
  if (Size < 4) return *Error = "no header", false;
  std::uint32_t Offset = 4;
  // Four planes even for RGB, so reading A below always has a plane; it stays zero and is unused
  // then.
  std::vector<std::vector<double>> Planes(4, std::vector<double>((std::size_t)W * H, 0.0));
  for (int Plane = 0; Plane < Bpp; ++Plane) {
    // Offset never passes Size, because the check below bounds each record before Offset moves
    // past it.
    if (Size - Offset < 8) return *Error = "plane record header past the end", false;
    std::uint32_t const RangeBytes = ReadU32(Data + Offset), RawBytes = ReadU32(Data + Offset + 4);
    if (RangeBytes % 4 || RawBytes % 4) return *Error = "part lengths not multiples of 4", false;
    // The sum is taken in 64 bits so two large lengths cannot wrap past the check.
    if ((std::uint64_t)RangeBytes + RawBytes > Size - Offset - 8) return *Error = "plane record past the end", false;
    std::uint8_t const *RangePart = Data + Offset + 8;
    range_decoder Decoder;
    StartRangeDecoder(&Decoder, RangePart, RangeBytes);
    bit_reader Bits{RangePart + RangeBytes, RawBytes / 4};
    if (!DecodeLowBand(&Decoder, &Bits, LocateBand(0, W, H), &Planes[Plane]))
      return *Error = "damaged low band", false;
    for (int Band = 1; Band < 13; ++Band)
      if (!DecodeDetailBand(&Decoder, &Bits, LocateBand(Band, W, H), &Planes[Plane]))
        return *Error = "damaged detail band " + std::to_string(Band), false;
    DecodeRowFlags(&Decoder, H);
    if (!CheckPartsConsumed(&Decoder, RangePart, RangeBytes, Bits, RawBytes, Error)) return false;
    Offset += 8 + RangeBytes + RawBytes;
  }
  // The stream must end exactly where the last plane record ends.
  if (Offset != Size) return *Error = "bytes after the last plane record", false;
  for (int Plane = 0; Plane < Bpp; ++Plane)
    for (std::uint32_t Scale = 8; Scale >= 1; Scale /= 2) InverseLevel(&Planes[Plane], (std::uint64_t)W * Scale, W / Scale, H / Scale);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      // Planes have rows of the padded width W; pixels have rows of Width.
      std::size_t const At = (std::size_t)Y * W + X;
      double R, G, B, A;
      if (NoYUV) {
        // Direct planes hold values times 4.
        R = Planes[0][At] / 4, G = Planes[1][At] / 4, B = Planes[2][At] / 4, A = Planes[3][At] / 4;
      } else {
        double const Luma = Planes[0][At], U = Planes[1][At], V = Planes[2][At];
        // Luma 100, U 20 and V -4 give G = 100 - 4 = 96, R = 116 and B = 92.
        G = Luma - (U + V) / 4;
        R = U + G, B = V + G, A = Planes[3][At];
      }
      std::uint8_t *Out = &(*Pixels)[((std::size_t)Y * Width + X) * 4];
      Out[0] = ClampByte(R), Out[1] = ClampByte(G), Out[2] = ClampByte(B);
      Out[3] = Bpp == 4 ? ClampByte(A) : 255;
    }
  }
  return true;
}

// Mean squared error over the pixels both images have; one channel with errors 0 and 10 gives MSE
// 50 and 10 log10(65025 / 50), about 31.1 dB. Empty input also sums to zero and gives infinity.
double ComputeRGBAPsnr(std::vector<std::uint8_t> const &A, std::vector<std::uint8_t> const &B, int Channels) {
  double Sum = 0;
  std::size_t Count = 0;
  for (std::size_t I = 0; I + 3 < A.size() && I + 3 < B.size(); I += 4)
    for (int C = 0; C < Channels; ++C, ++Count) Sum += (double(A[I + C]) - B[I + C]) * (double(A[I + C]) - B[I + C]);
  if (Sum == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (Sum / Count));
}

// Gives the band its own decoder and bit reader; there are no row flags, so the consumption check
// follows the values at once.
bool DecodeVeskTestDetailBand(std::uint8_t const *RangePart, std::uint32_t RangeBytes, std::uint8_t const *RawPart,
                              std::uint32_t RawBytes, std::uint32_t Width, std::uint32_t Height,
                              std::uint32_t *Quantizer, std::vector<std::int32_t> *Values,
                              std::vector<std::pair<std::uint32_t, std::uint32_t>> *Symbols, std::string *Error) {
  range_decoder Decoder;
  StartRangeDecoder(&Decoder, RangePart, RangeBytes);
  bit_reader Bits{RawPart, RawBytes / 4};
  if (!DecodeDetailValues(&Decoder, &Bits, Width, Height, Quantizer, Values, Symbols))
    return *Error = "damaged detail band", false;
  return CheckPartsConsumed(&Decoder, RangePart, RangeBytes, Bits, RawBytes, Error);
}
