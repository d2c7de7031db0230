/*
 * Tests the Pelko0 decoder by building streams with a test-side range coder that mirrors its
 * adaptive models, then comparing what Pelko0Decompress produces against a direct expansion of the
 * same tokens. Encode codes three parts' token lists after their nine header words, Expand
 * computes the expected bytes and cumulative part ends, and Decode runs the decoder on exact-size
 * copies and checks the input bytes are left unchanged. Further tests call the model functions
 * directly (escape counts, buckets, rescaling), probe the header capacities the work area can
 * hold, and feed damaged and randomly corrupted streams.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "container_bytes.h"
#include "test_support.h"
#include "torvex_compression.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"
#include "torvex_pelko0_internal.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// A test-only Pelko0 encoder: the decoder's mirror, coding a given token
// list (no match search), so the tests can make streams of this read-only
// format.
struct token {
  torvex_uint32 Symbol;    // 0: literal, 1 to 64: match
  torvex_uint32 Value;     // the literal byte, or the match distance
};

// One part's three header words, as Encode reads them: h0 holds the literal range in its low 9
// bits and the largest match distance above; h1 the literal model's capacity and, above bit 9, the
// far model's; h2 one capacity byte per group of token models.
struct header {
  torvex_uint32 h0, h1, h2;
};

// Capacities that fit every model: literal range 256, distances up to 65535,
// 256 literals, 4096 far values, 65 symbols per token model.
header const RoomyHeader = {256 | (65535u << 9), 256 | (4096u << 9), 0x41414141};

// Holds one model together with the zeroed words it is initialised over, so the model and its
// storage live and go together.
struct model_store {
  pelko0_model Model;
  std::vector<torvex_uint64> Memory;
  void Init(torvex_uint32 Capacity) {
    // Rounds the model's byte size up to whole 64-bit words, plus one: 100 bytes gives 13 words,
    // 104 bytes.
    Memory.assign(Pelko0ModelSize(Capacity) / 8 + 1, 0);
    InitPelko0Model(&Model, Capacity, Memory.data());
  }
};

// A 31-bit binary arithmetic coder: Low and High bound the interval, settled top bits are emitted
// at once, and bits lost to a straddle of the midpoint wait in Pending until the next settled bit
// decides them.
class test_encoder {
 public:
  // Shrinks [Low, High] to the share Start to Start + Size of Total, in 64 bits so Range times
  // Total cannot overflow. From the full interval with Start 0, Size 1, Total 2, High becomes
  // 0x3FFFFFFF; bit 30 then matches, so a 0 is emitted and High grows back to 0x7FFFFFFF.
  void Narrow(torvex_uint32 Start, torvex_uint32 Size, torvex_uint32 Total) {
    torvex_uint64 Range = (torvex_uint64)High - Low + 1;
    High = (torvex_uint32)(Low - 1 + (Start + Size) * Range / Total);
    Low = (torvex_uint32)(Low + Start * Range / Total);
    // While bit 30 of both bounds agrees it can no longer change: emit it, with any pending bits,
    // and double the interval, shifting a 1 into High.
    while (((Low ^ High) & 0x40000000) == 0) {
      PutResolvedBit(High >> 30);
      Low = (Low << 1) & 0x7FFFFFFF;
      High = ((High << 1) | 1) & 0x7FFFFFFF;
    }
    // Low in the second quarter and High in the third straddle the midpoint: drop a quarter,
    // double, and count one more pending bit.
    while ((Low & 0x20000000) && !(High & 0x20000000)) {
      Pending++;
      Low = ((Low - 0x20000000) << 1) & 0x7FFFFFFF;
      High = (((High - 0x20000000) << 1) | 1) & 0x7FFFFFFF;
    }
  }
  // Rescales before coding, since a rescale changes the frequencies Narrow is given. Slot 0 is the
  // escape: a value not among slots 1 to Count codes the escape, is added as a symbol, and is then
  // coded plainly as one of Alphabet values.
  void Symbol(pelko0_model *Model, torvex_uint32 Value, torvex_uint32 Alphabet) {
    if (Pelko0Total(Model) >= Pelko0RescaleTotal) RescalePelko0Model(Model);
    torvex_uint32 Slot = 0;
    for (torvex_uint32 s = 1; s <= Model->Count && Slot == 0; ++s) {
      if (Model->Symbol[s] == (torvex_uint16)Value) Slot = s;
    }
    Narrow(Pelko0SlotStart(Model, Slot), Model->Frequency[Slot], Pelko0Total(Model));
    CountPelko0Slot(Model, Slot);
    if (Slot != 0) return;
    Model->Symbol[AddPelko0Symbol(Model)] = (torvex_uint16)Value;
    Narrow(Value, 1, Alphabet);
  }
  // Low's 31 bits, the pending bits after the first: the decoder's Code ends
  // on Low and it reads no bit past them.
  std::vector<torvex_uint32> Finish() {
    PutResolvedBit(Low >> 30);
    for (int b = 29; b >= 0; --b) PutBit((Low >> b) & 1);
    return Words;
  }

 private:
  // Packs bits from the least significant end, starting a new word every 32 bits.
  void PutBit(torvex_uint32 Bit) {
    if (Bits % 32 == 0) Words.push_back(0);
    Words.back() |= (Bit & 1) << (Bits % 32);
    ++Bits;
  }
  // Each pending bit is the opposite of the bit that resolved it; the loop leaves Pending at 0.
  void PutResolvedBit(torvex_uint32 Bit) {
    PutBit(Bit);
    for (; Pending > 0; --Pending) PutBit(!(Bit & 1));
  }
  torvex_uint32 Low = 0, High = 0x7FFFFFFF, Pending = 0, Bits = 0;
  std::vector<torvex_uint32> Words;
};

// Symbols 1 to 60 copy 2 to 61 bytes; 61 to 64 copy 128, 192, 256 or 512. Symbol 9 gives 10,
// symbol 61 gives 128.
torvex_uint32 MatchLength(torvex_uint32 Symbol) {
  static torvex_uint32 const Long[4] = {128, 192, 256, 512};
  return Symbol <= 60 ? Symbol + 1 : Long[Symbol - 61];
}

// The stored bytes of three parts, each with its header and tokens.
bytes Encode(header const (&Headers)[3], std::vector<token> const (&Parts)[3], bool ByteReversed = false) {
  // One coder serves all three parts, so their coded bits run on in one sequence after the
  // headers.
  test_encoder Encoder;
  for (int p = 0; p < 3; ++p) {
    header const &H = Headers[p];
    torvex_uint32 LiteralRange = H.h0 & 0x1FF, MaxDistance = H.h0 >> 9;
    // The near model codes the two low bits of distance minus one, so it never needs more than 4
    // values.
    torvex_uint32 LowRange = MaxDistance < 4 ? MaxDistance : 4;
    // Fresh models for each part: 0 literals, 1 to 65 token models chosen by the previous symbol,
    // 66 near, 67 far.
    std::vector<model_store> Models(68);
    Models[0].Init(H.h1 & 0x1FF);
    // Token models for previous symbols 0 to 15 take h2's top byte, 16 to 31 the next, and 48 to
    // 64 the lowest; for model 64 the shift is 0 as well.
    for (torvex_uint32 t = 0; t < 65; ++t) Models[1 + t].Init((H.h2 >> (t < 64 ? 24 - 8 * (t / 16) : 0)) & 0xFF);
    Models[66].Init(LowRange);
    Models[67].Init(H.h1 >> 9);
    // The first token of a part uses the token model for previous symbol 0.
    torvex_uint32 Previous = 0, Produced = 0;
    for (token const &T : Parts[p]) {
      Encoder.Symbol(&Models[1 + Previous].Model, T.Symbol, 65);
      Previous = T.Symbol;
      if (T.Symbol == 0) {
        Encoder.Symbol(&Models[0].Model, T.Value, LiteralRange);
        Produced += 1;
        continue;
      }
      // The far value is coded over Reach / 4 + 1 values with Reach = min(MaxDistance, Produced);
      // distance 10 gives near value 1 and far value 2.
      torvex_uint32 Reach = MaxDistance < Produced ? MaxDistance : Produced;
      Encoder.Symbol(&Models[66].Model, (T.Value - 1) & 3, LowRange);
      Encoder.Symbol(&Models[67].Model, (T.Value - 1) >> 2, Reach / 4 + 1);
      Produced += MatchLength(T.Symbol);
    }
  }
  // The nine header words, 36 bytes, come before all coded words.
  std::vector<torvex_uint32> Words = {Headers[0].h0, Headers[0].h1, Headers[0].h2, Headers[1].h0, Headers[1].h1,
                                      Headers[1].h2, Headers[2].h0, Headers[2].h1, Headers[2].h2};
  std::vector<torvex_uint32> Coded = Encoder.Finish();
  Words.insert(Words.end(), Coded.begin(), Coded.end());
  bytes Stream;
  for (torvex_uint32 Word : Words) {
    // Byte-reversed streams store each word, header and coded alike, most significant byte first.
    for (int i = 0; i < 4; ++i) Stream.push_back((torvex_uint8)(Word >> (ByteReversed ? 24 - 8 * i : 8 * i)));
  }
  return Stream;
}

// What the tokens expand to.
bytes Expand(std::vector<token> const (&Parts)[3], torvex_uint32 *Ends) {
  bytes Out;
  for (int p = 0; p < 3; ++p) {
    for (token const &T : Parts[p]) {
      if (T.Symbol == 0) {
        Out.push_back((torvex_uint8)T.Value);
      } else {
        // Copies one byte at a time, so a distance shorter than the length repeats bytes: distance
        // 1 repeats the last byte.
        for (torvex_uint32 i = 0; i < MatchLength(T.Symbol); ++i) Out.push_back(Out[Out.size() - T.Value]);
      }
    }
    // Ends are cumulative: each is the expanded size through that part.
    Ends[p] = (torvex_uint32)Out.size();
  }
  return Out;
}

// Decodes from a block of exactly the stream's size into one of exactly Ends[2] bytes.
bool Decode(bytes const &Stream, torvex_uint32 const *Ends, bytes *Result, bool ByteReversed = false) {
  std::unique_ptr<torvex_uint8[]> In(new torvex_uint8[Stream.size()]);
  std::memcpy(In.get(), Stream.data(), Stream.size());
  std::unique_ptr<torvex_uint8[]> Out(new torvex_uint8[Ends[2] + 1]);
  bool OK = Pelko0Decompress(ByteReversed, (torvex_uint32)Stream.size(), In.get(), Ends[0], Ends[1], Ends[2],
                             Out.get());
  if (OK) Result->assign(Out.get(), Out.get() + Ends[2]);
  // The decoder must not write into its input block.
  EXPECT_EQ(0, std::memcmp(In.get(), Stream.data(), Stream.size())) << "the stored bytes stay as they are";
  return OK;
}

// Literals from a skewed alphabet with matches among them, long enough that
// the models rescale.
std::vector<token> SkewedTokens(size_t Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::vector<token> Tokens;
  torvex_uint32 Produced = 0;
  while (Tokens.size() < Count) {
    // Matches start only after 8 bytes, and their distance is at most the bytes produced, so none
    // reaches before the part's start.
    if (Produced > 8 && Random() % 4 == 0) {
      torvex_uint32 Symbol = 1 + Random() % 64, Distance = 1 + Random() % (Produced < 5000 ? Produced : 5000);
      Tokens.push_back({Symbol, Distance});
      Produced += MatchLength(Symbol);
    } else {
      torvex_uint32 a = Random() % 256, b = Random() % 256;
      // The product of two uniform bytes over 255 stays within 0 to 255 and favours small values.
      Tokens.push_back({0, a * b / 255});
      Produced += 1;
    }
  }
  return Tokens;
}

TEST(Pelko0, TokenStreamsRoundTrip) {
  // Literal range 256, distances up to 64, literal capacity 40, far capacity 20, and 5 per token
  // model.
  header const Small = {256 | (64u << 9), 40 | (20u << 9), 0x05050505};
  // 'x', then 10 and 128 copies at distance 1: 139 bytes of 'x', as checked at the end.
  std::vector<token> Run = {{0, 'x'}, {9, 1}, {61, 1}};
  struct round_trip_case {
    char const *Name;
    header Headers[3];
    std::vector<token> Parts[3];
  } const Cases[] = {
      {"distance 1 repeats one byte", {RoomyHeader, RoomyHeader, RoomyHeader}, {Run, {}, {}}},
      {"empty parts between", {RoomyHeader, Small, RoomyHeader}, {{}, {}, Run}},
      {"three parts", {RoomyHeader, Small, RoomyHeader}, {SkewedTokens(300, 1), {{0, 7}, {1, 1}}, SkewedTokens(50, 2)}},
      {"rescales", {RoomyHeader, RoomyHeader, RoomyHeader}, {SkewedTokens(40000, 3), {}, SkewedTokens(20000, 4)}},
  };
  for (auto const &Case : Cases) {
    torvex_uint32 Ends[3];
    bytes Expected = Expand(Case.Parts, Ends);
    // Each case decodes in both byte orders.
    for (bool Reversed : {false, true}) {
      bytes Result;
      ASSERT_TRUE(Decode(Encode(Case.Headers, Case.Parts, Reversed), Ends, &Result, Reversed)) << Case.Name;
      EXPECT_TRUE(Result == Expected) << Case.Name << (Reversed ? ", byte-reversed" : "");
    }
  }
  torvex_uint32 Ends[3];
  std::vector<token> const Parts[3] = {Run, {}, {}};
  EXPECT_EQ(bytes(139, 'x'), Expand(Parts, Ends));
}

// The same stream through the section front end, byte-reversed, with the Pelko0 type.
TEST(Pelko0, SectionFrontEndDecodesType1) {
  std::vector<token> const Parts[3] = {SkewedTokens(200, 5), SkewedTokens(100, 6), SkewedTokens(30, 7)};
  torvex_uint32 Ends[3];
  bytes Expected = Expand(Parts, Ends);
  bytes Stream = Encode({RoomyHeader, RoomyHeader, RoomyHeader}, Parts, true);
  bytes Out(Ends[2]);
  ASSERT_TRUE(DecompressData(Pelko0Compression, true, (torvex_uint32)Stream.size(), Stream.data(), Ends[0], Ends[1],
                             Ends[2], Out.data()));
  EXPECT_TRUE(Out == Expected);
}

// Capacity 10 starts with total 3; counting the escape and adding the first symbol leaves escape
// 4, new symbol 2, total 6.
TEST(Pelko0Model, FirstEscapeFullModelAndBuckets) {
  model_store Fresh;
  Fresh.Init(10);
  EXPECT_EQ(3u, Pelko0Total(&Fresh.Model));
  CountPelko0Slot(&Fresh.Model, 0);
  EXPECT_EQ(1u, AddPelko0Symbol(&Fresh.Model));
  EXPECT_EQ(4u, Fresh.Model.Frequency[0]);
  EXPECT_EQ(2u, Fresh.Model.Frequency[1]);
  EXPECT_EQ(6u, Pelko0Total(&Fresh.Model));

  model_store Full;
  Full.Init(1);
  CountPelko0Slot(&Full.Model, 0);
  AddPelko0Symbol(&Full.Model);
  EXPECT_EQ(0u, Full.Model.Frequency[0]) << "a full model no longer offers the escape";
  EXPECT_EQ(2u, Pelko0Total(&Full.Model));
  // Slot and Start start at 9 so the test sees whether the lookup writes them.
  torvex_uint32 Slot = 9, Start = 9;
  ASSERT_TRUE(FindPelko0Slot(&Full.Model, 0, &Slot, &Start));
  EXPECT_EQ(1u, Slot);

  // Fewer than 6 slots all lie in bucket 15; more are spread over buckets.
  EXPECT_EQ(15u, Pelko0Bucket(&Full.Model, 0));
  model_store Wide;
  Wide.Init(255);
  // Capacity 255 gives shift 4, putting slot 0 in bucket 0 and slot 255 in bucket 15.
  EXPECT_EQ(4u, Wide.Model.Shift) << "16 buckets of 16 slots for 256";
  EXPECT_EQ(0u, Pelko0Bucket(&Wide.Model, 0));
  EXPECT_EQ(15u, Pelko0Bucket(&Wide.Model, 255));
}

TEST(Pelko0Model, RescaleDropsCountsBelowTwoAndHalvesTheRest) {
  model_store Store;
  Store.Init(10);
  pelko0_model *Model = &Store.Model;
  // Escape 5; slots 1-4: symbols 50-53 with frequencies 9, 1, 6, 0.
  torvex_uint16 const Frequencies[] = {5, 9, 1, 6, 0};
  for (torvex_uint32 s = 0; s < 5; ++s) {
    Model->Frequency[s] = Frequencies[s];
    Model->Symbol[s] = (torvex_uint16)(s ? 49 + s : 0);
  }
  Model->Count = 4;
  RescalePelko0Model(Model);
  ASSERT_EQ(2u, Model->Count);
  EXPECT_EQ(2u, Model->Frequency[0]);
  // 51 and 53 are dropped, 52 moved into slot 2; the largest (50, now 4)
  // goes to the first slot of the bucket holding the last slot: all five
  // slots of three lie in bucket 15, whose first slot counts as 1.
  EXPECT_EQ(50u, Model->Symbol[1]);
  EXPECT_EQ(4u, Model->Frequency[1]);
  EXPECT_EQ(52u, Model->Symbol[2]);
  EXPECT_EQ(3u, Model->Frequency[2]);
  // The new total is 2 + 4 + 3.
  EXPECT_EQ(9u, Pelko0Total(Model));
}

// The work area (285,832 bytes) is laid out as 292 bytes of state, then per
// model a 64-byte header and 4 x ((capacity + 5) rounded down to a multiple
// of 4) bytes of arrays. With literal capacity 256 and 65 per token model
// (and the near model's 4) the far model has 262,436 bytes for its arrays:
// capacity 65,606 fits exactly, 65,607 does not. With 511 literals and 255
// per token model it has 211,492: 52,870 fits, 52,871 does not.
TEST(Pelko0, AcceptsEveryHeaderWhoseModelsFitTheWorkArea) {
  struct capacity_case {
    torvex_uint32 Literal, Token, Far;
    bool Fits;
  } const Cases[] = {
      {256, 65, 4096, true},    {256, 65, 64451, true},   {256, 65, 64456, true},
      {256, 65, 65536, true},   {256, 65, 65600, true},   {256, 65, 65606, true},
      {256, 65, 65607, false},  {256, 65, 70000, false},  {511, 255, 52870, true},
      {511, 255, 52871, false}, {511, 255, 65536, false},
  };
  std::vector<token> const Parts[3] = {SkewedTokens(3000, 20), {{0, 7}, {1, 1}}, SkewedTokens(500, 21)};
  torvex_uint32 Ends[3];
  bytes Expected = Expand(Parts, Ends);
  for (capacity_case const &Case : Cases) {
    // The same capacity for every token model, one copy per byte of h2.
    torvex_uint32 const Tokens = Case.Token * 0x01010101u;
    header const Header = {256 | (65535u << 9), Case.Literal | (Case.Far << 9), Tokens};
    log_capture Capture;
    bytes Result;
    bool Decoded = Decode(Encode({Header, Header, Header}, Parts), Ends, &Result);
    EXPECT_EQ(Case.Fits, Decoded) << Case.Literal << " literals, " << Case.Token << " per token model, far "
                                  << Case.Far;
    if (Case.Fits) {
      EXPECT_TRUE(Result == Expected) << "far " << Case.Far;
    } else {
      EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Pelko0 section")) << Case.Far;
    }
  }
}

// Writes Value little-endian into the Word-th 32-bit word, at byte 4 * Word.
void StoreWord(bytes *Stream, size_t Word, torvex_uint32 Value) {
  for (int i = 0; i < 4; ++i) (*Stream)[4 * Word + i] = (torvex_uint8)(Value >> (8 * i));
}

TEST(Pelko0, DecoderRejectsDamage) {
  std::vector<token> const Literal[3] = {{{0, 0}, {0, 0}}, {}, {}};
  std::vector<token> const Near[3] = {{{0, 'a'}, {1, 1}}, {}, {}};
  torvex_uint32 const Ends[3] = {2, 2, 2}, NearEnds[3] = {3, 3, 3};
  // Literal range 1 and capacity 1: the part can hold only literal 0, which is all Literal codes.
  header const OneLiteral = {1 | (64u << 9), 1 | (4u << 9), 0x05050505};
  struct damage_case {
    char const *Name;
    bytes Stream;
    torvex_uint32 const *Ends;
  };
  bytes LiteralStream = Encode({OneLiteral, RoomyHeader, RoomyHeader}, Literal);
  bytes NearStream = Encode({RoomyHeader, RoomyHeader, RoomyHeader}, Near);
  std::vector<damage_case> Cases;
  bytes Damaged = LiteralStream;
  // Word 0 is the first part's h0; the stream itself is left as coded.
  StoreWord(&Damaged, 0, 0 | (64u << 9));
  Cases.push_back({"literal range 0", Damaged, Ends});
  Damaged = LiteralStream;
  StoreWord(&Damaged, 1, 0 | (4u << 9));
  Cases.push_back({"literal model of capacity 0", Damaged, Ends});
  Damaged = NearStream;
  // Distance 0 makes the near range 0 while the part holds a match.
  StoreWord(&Damaged, 0, 256 | (0u << 9));
  Cases.push_back({"near range 0", Damaged, NearEnds});
  Damaged = LiteralStream;
  // Word 7 is the third part's h1; that part has no tokens, yet its far capacity is still checked.
  StoreWord(&Damaged, 7, 256 | (70000u << 9));
  Cases.push_back({"far capacity beyond the work area, even for an empty part", Damaged, Ends});
  // 40 bytes keep the headers and only the first coded word.
  Cases.push_back({"stream cut short", bytes(LiteralStream.begin(), LiteralStream.begin() + 40), Ends});
  // A 3-byte match at distance 3 as the first token, with no byte before it.
  Cases.push_back({"match before the start",
                   Encode({RoomyHeader, RoomyHeader, RoomyHeader}, {{{2, 3}}, {}, {}}), NearEnds});
  torvex_uint32 const Short[3] = {2, 2, 2};
  // The stream expands to 3 bytes but the expected size is 2.
  Cases.push_back({"match past the expanded size", NearStream, Short});
  for (auto const &Case : Cases) {
    log_capture Capture;
    bytes Result;
    EXPECT_FALSE(Decode(Case.Stream, Case.Ends, &Result)) << Case.Name;
    EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Pelko0 section")) << Case.Name;
  }
  bytes Result;
  ASSERT_TRUE(Decode(LiteralStream, Ends, &Result)) << "the undamaged streams decode";
  ASSERT_TRUE(Decode(NearStream, NearEnds, &Result));
}

// Results are not checked: each call need only return, with exact-size buffers letting a memory
// checker catch any stray access.
TEST(Pelko0, CorruptedStreamsNeverReachOutsideTheirBuffers) {
  std::vector<token> const Parts[3] = {SkewedTokens(500, 8), SkewedTokens(100, 9), SkewedTokens(100, 10)};
  torvex_uint32 Ends[3];
  Expand(Parts, Ends);
  bytes Good = Encode({RoomyHeader, RoomyHeader, RoomyHeader}, Parts);
  std::mt19937 Random(12);
  log_capture Capture;
  for (int Trial = 0; Trial < 300; ++Trial) {
    bytes Damaged = Good;
    for (int f = 0; f < 3; ++f) Damaged[Random() % Damaged.size()] ^= (torvex_uint8)(1 + Random() % 255);
    bytes Result;
    Decode(Damaged, Ends, &Result);
  }
}

}  // namespace
