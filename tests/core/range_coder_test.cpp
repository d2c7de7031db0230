/*
 * Tests the range coder and its adaptive models. The encoder writes into a buffer of the caller's
 * size, holds back bytes that a later carry may change, and notes overflow instead of writing past
 * its room; FinishRangeStream flushes what remains. An adaptive model codes known symbols by their
 * slot counts and uses slot 0 as an escape for new symbols, which the caller then codes itself.
 * When decoding, the caller stores the new symbol through the entry pointer the model returns.
 * RoundTrip mixes all kinds of decision over several models and checks that decoding an exact-size
 * copy gives them back and leaves both sides' models in the same state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "torvex_range_coder.h"

namespace {

// AdaptiveModelEncodingSize gives bytes, halved here to count 16-bit elements; Scratch is passed
// in, so several models can share one buffer.
struct encoding_model {
  adaptive_model Model;
  std::vector<torvex_uint16> Memory;
  encoding_model(torvex_uint16 *Scratch, torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots)
      : Memory(AdaptiveModelEncodingSize(MaxSymbol, MaxSlots) / 2) {
    InitAdaptiveModel(&Model, Scratch, MaxSymbol, MaxSlots, Memory.data());
  }
};

struct decoding_model {
  adaptive_model Model;
  std::vector<torvex_uint16> Memory;
  decoding_model(torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots) : Memory(AdaptiveModelDecodingSize(MaxSlots) / 2) {
    InitDecodingModel(&Model, MaxSymbol, MaxSlots, Memory.data());
  }
};

// One coded decision: a symbol of model Which, a uniform value of Count, or a bit (Count 2, Which -1).
struct decision {
  int Which;
  torvex_uint32 Value;
  torvex_uint32 Count;
};

struct model_shape {
  torvex_uint32 MaxSymbol, MaxSlots, Alphabet;  // symbols drawn from [0, Alphabet)
  bool Skewed;
};

// Encodes random decisions over several models (new symbols coded uniformly
// over the alphabet) and decodes them from a copy of exactly the stream's size.
void RoundTrip(std::vector<model_shape> const &Shapes, size_t Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  // One scratch buffer shared by all encoding models, sized for the largest alphabet.
  std::vector<torvex_uint16> Scratch(70000);
  std::vector<std::unique_ptr<encoding_model>> Encoding;
  for (auto const &Shape : Shapes) {
    Encoding.emplace_back(new encoding_model(Scratch.data(), Shape.MaxSymbol, Shape.MaxSlots));
  }
  std::vector<decision> Decisions;
  // Four bytes per decision plus slack; Overflow is asserted to be zero after flushing.
  std::vector<torvex_uint8> Stream(Count * 4 + 64);
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Stream.data(), (torvex_uint32)Stream.size());
  for (size_t i = 0; i < Count; ++i) {
    // One draw in eight is a half bit, one in eight a uniform value, and the rest are model
    // symbols.
    torvex_uint32 Kind = Random() % 8;
    if (Kind == 0) {
      decision D{-1, (torvex_uint32)(Random() % 2), 2};
      EncodeHalfBit(&Encoder, D.Value);
      Decisions.push_back(D);
    } else if (Kind == 1) {
      torvex_uint32 N = 1 + Random() % 65536;
      decision D{-2, (torvex_uint32)(Random() % N), N};
      EncodeUniform(&Encoder, D.Value, D.Count);
      Decisions.push_back(D);
    } else {
      int Which = (int)(Random() % Shapes.size());
      model_shape const &Shape = Shapes[Which];
      torvex_uint32 Symbol = Random() % Shape.Alphabet;
      // Skewed draws multiply two uniform values and divide by Alphabet, pushing symbols toward 0
      // so that some stay frequent.
      if (Shape.Skewed) Symbol = (Symbol * (Random() % Shape.Alphabet)) / Shape.Alphabet;
      // Clamped to the model's largest symbol.
      if (Symbol > Shape.MaxSymbol) Symbol = Shape.MaxSymbol;
      decision D{Which, Symbol, Shape.MaxSymbol + 1};
      // NewSymbol means the model coded only its escape; the symbol itself is then coded uniformly
      // over MaxSymbol+1 values, in the same order the decoder reads them.
      if (AdaptiveModelEncode(&Encoding[Which]->Model, &Encoder, Symbol) == NewSymbol) {
        EncodeUniform(&Encoder, Symbol, Shape.MaxSymbol + 1);
      } else {
        ASSERT_LE(Encoding[Which]->Model.UsedSlots, Shape.MaxSlots);
      }
      Decisions.push_back(D);
    }
  }
  FinishRangeStream(&Encoder);
  ASSERT_EQ(0u, Encoder.Overflow);
  // An exact-length copy, so any read beyond the flushed bytes shows up as Overrun.
  std::unique_ptr<torvex_uint8[]> Exact(new torvex_uint8[Encoder.Written]);
  std::memcpy(Exact.get(), Stream.data(), Encoder.Written);

  std::vector<std::unique_ptr<decoding_model>> Decoding;
  for (auto const &Shape : Shapes) Decoding.emplace_back(new decoding_model(Shape.MaxSymbol, Shape.MaxSlots));
  range_decoder Decoder;
  StartRangeDecoder(&Decoder, Exact.get(), Encoder.Written);
  for (size_t i = 0; i < Decisions.size(); ++i) {
    decision const &D = Decisions[i];
    torvex_uint32 Value;
    if (D.Which == -1) {
      Value = DecodeHalfBit(&Decoder);
    } else if (D.Which == -2) {
      Value = DecodeUniform(&Decoder, D.Count);
    } else {
      torvex_uint16 *Entry = nullptr;
      Value = AdaptiveModelDecode(&Decoding[D.Which]->Model, &Decoder, &Entry);
      ASSERT_NE(ModelDamaged, Value);
      // The model reported a new symbol; it is decoded uniformly and written through Entry so that
      // the model knows it for later decisions.
      if (Value == NewSymbol) {
        Value = DecodeUniform(&Decoder, D.Count);
        *Entry = (torvex_uint16)Value;
      }
    }
    ASSERT_EQ(D.Value, Value) << "decision " << i << " of kind " << D.Which;
  }
  EXPECT_EQ(0u, Decoder.Overrun) << "the decoder read past the last flushed byte";
  for (size_t m = 0; m < Shapes.size(); ++m) {
    // Matching slot use and totals show that both models went through the same adds, rebuilds and
    // rescales.
    EXPECT_EQ(Encoding[m]->Model.UsedSlots, Decoding[m]->Model.UsedSlots);
    EXPECT_EQ(Encoding[m]->Model.Total, Decoding[m]->Model.Total);
  }
}

TEST(RangeCoder, RandomDecisionsRoundTripThroughRebuildsAndRescales) {
  // Small alphabets rescale often; full models lose their escape; a large
  // alphabet keeps adding slots between rebuilds; skewed draws keep
  // frequent symbols alive while rescales forget rare ones.
  std::vector<model_shape> Shapes = {
      {3, 4, 4, false},      {64, 65, 65, true},     {255, 256, 256, true},
      {255, 256, 40, false}, {1023, 200, 180, true}, {40000, 40001, 40001, true},
      {0, 1, 1, false},
  };
  for (unsigned Seed : {1u, 2u, 3u}) RoundTrip(Shapes, 200000, Seed);
}

TEST(RangeCoder, CarryTurnsPendingFFBytesToZeroAndIncrementsTheByteBefore) {
  struct carry_case {
    torvex_uint32 Low;
    torvex_uint8 Expected[5];
  } const Cases[] = {
      {0x80000000u | (0x05u << 23), {0x13, 0x00, 0x00, 0x00, 0x05}},  // carry
      {0x05u << 23, {0x12, 0xFF, 0xFF, 0xFF, 0x05}},                  // no carry: the FFs stand
  };
  for (auto const &Case : Cases) {
    // Byte 0x12 is already written and three pending bytes are held back.
    torvex_uint8 Stream[8] = {0x12};
    range_encoder Encoder;
    StartRangeEncoder(&Encoder, Stream, sizeof Stream);
    Encoder.Written = 1;
    Encoder.Pending = 3;
    // Low is 0x82800000: bit 31 is the carry, and bits 23 to 30 give the next byte, 0x105 & 0xFF =
    // 0x05. Range 0x800000 needs one 8-bit shift to reach 0x80000000.
    Encoder.Low = Case.Low;
    Encoder.Range = 0x800000;
    RangeEncoderNormalize(&Encoder);
    // One written byte, three released pending bytes and one new byte make 5.
    ASSERT_EQ(5u, Encoder.Written);
    EXPECT_EQ(0, std::memcmp(Case.Expected, Stream, 5));
    EXPECT_EQ(0u, Encoder.Pending);
    EXPECT_EQ(0x80000000u, Encoder.Range);
  }
}

TEST(RangeCoder, FlushCarriesIntoPendingBytes) {
  torvex_uint8 Stream[8] = {0x40};
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Stream, sizeof Stream);
  Encoder.Written = 1;
  Encoder.Pending = 2;
  // The carry bit is set; the remaining bits, 0x01234567, shifted left by one give 0x02468ACE.
  Encoder.Low = 0x80000000u | 0x01234567u;
  Encoder.Range = 0x1000000;
  FinishRangeStream(&Encoder);
  // The carry turns 0x40 into 0x41, the two pending bytes become 0x00, and the four flushed bytes
  // of Low follow.
  torvex_uint8 const Expected[] = {0x41, 0x00, 0x00, 0x02, 0x46, 0x8A, 0xCE};
  ASSERT_EQ(sizeof Expected, Encoder.Written);
  EXPECT_EQ(0, std::memcmp(Expected, Stream, sizeof Expected));
}

TEST(RangeCoder, EncoderNotesBytesThatDoNotFit) {
  torvex_uint8 Stream[6] = {};
  range_encoder Encoder;
  // Only 3 of the 6 bytes are offered, and eight codes over 60000 values need more than that.
  StartRangeEncoder(&Encoder, Stream, 3);
  for (int i = 0; i < 8; ++i) EncodeUniform(&Encoder, 1234, 60000);
  FinishRangeStream(&Encoder);
  EXPECT_NE(0u, Encoder.Overflow);
  EXPECT_EQ(3u, Encoder.Written);
  EXPECT_EQ(0, Stream[3] | Stream[4] | Stream[5]) << "nothing written past the room";
}

TEST(AdaptiveModel, FirstSymbolOfAFreshModelIsNewAndCodesNothing) {
  std::vector<torvex_uint16> Scratch(257);
  encoding_model Fresh(Scratch.data(), 255, 256);
  torvex_uint8 Stream[16];
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Stream, sizeof Stream);
  // In a fresh model the first symbol can only be new.
  EXPECT_EQ(NewSymbol, AdaptiveModelEncode(&Fresh.Model, &Encoder, 'x'));
  EXPECT_EQ(0u, Encoder.Low);
  EXPECT_EQ(0x80000000u, Encoder.Range) << "the escape owns the whole range and no bit is coded";
  EXPECT_EQ(1u, Fresh.Model.UsedSlots);
  // The new symbol's slot starts at 2, and Total sums all slot counts, escape included, so the
  // escape holds 5.
  EXPECT_EQ(2u, Fresh.Model.SlotCount[1]);
  EXPECT_EQ(7u, Fresh.Model.Total);
}

TEST(AdaptiveModel, LimitsFollowTheAlphabet) {
  struct limits_case {
    torvex_uint32 MaxSymbol, RescaleLimit, MaxInterval;
  } const Cases[] = {{3, 256, 128}, {64, 2048, 128}, {255, 8160, 510}, {1000, 15160, 2000}, {40000, 15160, 7548}};
  std::vector<torvex_uint16> Scratch(40002);
  for (auto const &Case : Cases) {
    encoding_model Model(Scratch.data(), Case.MaxSymbol, Case.MaxSymbol + 1);
    EXPECT_EQ(Case.RescaleLimit, Model.Model.RescaleLimit) << Case.MaxSymbol;
    EXPECT_EQ(Case.MaxInterval, Model.Model.MaxInterval) << Case.MaxSymbol;
  }
}

TEST(AdaptiveModel, SymbolAddedSinceTheRebuildIsEscapedWithABitAndAnIndex) {
  std::vector<torvex_uint16> Scratch(257);
  encoding_model Model(Scratch.data(), 255, 256);
  torvex_uint8 Stream[64];
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Stream, sizeof Stream);
  EXPECT_EQ(NewSymbol, AdaptiveModelEncode(&Model.Model, &Encoder, 'a'));
  // No rebuild has happened yet, so 'a' is not in the table.
  EXPECT_EQ(0u, Model.Model.TableSlots);
  // 'a' was added after the last rebuild, so it is coded through the escape with a bit and an
  // index, yet the call returns the symbol itself.
  EXPECT_EQ((torvex_uint32)'a', AdaptiveModelEncode(&Model.Model, &Encoder, 'a'));
  EXPECT_EQ(6u, Model.Model.SlotCount[0]) << "every escape is counted";
  // Each use adds 2 to the symbol's slot (2 + 2 = 4) and each escape adds 1 (5 + 1 = 6), giving a
  // Total of 10.
  EXPECT_EQ(4u, Model.Model.SlotCount[1]);
  EXPECT_EQ(10u, Model.Model.Total);

  // The decoder sees the escape, bit 1 and index 0 of 1 for the second symbol.
  FinishRangeStream(&Encoder);
  decoding_model Mirror(255, 256);
  range_decoder Decoder;
  StartRangeDecoder(&Decoder, Stream, Encoder.Written);
  torvex_uint16 *Entry = nullptr;
  ASSERT_EQ(NewSymbol, AdaptiveModelDecode(&Mirror.Model, &Decoder, &Entry));
  *Entry = (torvex_uint16)'a';
  // The decoder follows the same path and returns 'a' without asking the caller again.
  EXPECT_EQ((torvex_uint32)'a', AdaptiveModelDecode(&Mirror.Model, &Decoder, &Entry));
  EXPECT_EQ(0u, Decoder.Overrun);
}

TEST(AdaptiveModel, FullModelDropsItsEscape) {
  std::vector<torvex_uint16> Scratch(4);
  encoding_model Model(Scratch.data(), 2, 2);
  torvex_uint8 Stream[64];
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Stream, sizeof Stream);
  // Two distinct symbols fill both slots, after which the escape count drops to 0.
  AdaptiveModelEncode(&Model.Model, &Encoder, 0);
  AdaptiveModelEncode(&Model.Model, &Encoder, 2);
  EXPECT_EQ(0u, Model.Model.SlotCount[0]);
  EXPECT_EQ(4u, Model.Model.Total) << "two slots of 2, the escape's count taken away";
  // Once a rebuild has taken both symbols into the table the escape is never coded again.
  for (int i = 0; i < 4; ++i) AdaptiveModelEncode(&Model.Model, &Encoder, 0);
  // A rebuild during these four codes moved both symbols into the table.
  ASSERT_EQ(2u, Model.Model.TableSlots);
  torvex_uint32 Escape = Model.Model.SlotCount[0];
  // Six hundred codes run through several rescales, and the escape count must not grow.
  for (int i = 0; i < 600; ++i) AdaptiveModelEncode(&Model.Model, &Encoder, i % 3 ? 0 : 2);
  EXPECT_LE(Model.Model.SlotCount[0], Escape);
  EXPECT_EQ(2u, Model.Model.UsedSlots);
}

TEST(AdaptiveModel, DecoderRefusesANewSymbolInAFullModel) {
  // All-zero input decodes the escape, then (slots added since the last
  // rebuild) bit 0: a second new symbol in a model of one slot.
  torvex_uint8 const Zeros[16] = {};
  decoding_model Model(5, 1);
  range_decoder Decoder;
  StartRangeDecoder(&Decoder, Zeros, sizeof Zeros);
  torvex_uint16 *Entry = nullptr;
  ASSERT_EQ(NewSymbol, AdaptiveModelDecode(&Model.Model, &Decoder, &Entry));
  *Entry = 3;
  EXPECT_EQ(ModelDamaged, AdaptiveModelDecode(&Model.Model, &Decoder, &Entry));
  // The refused symbol is not added.
  EXPECT_EQ(1u, Model.Model.UsedSlots);
}

TEST(AdaptiveModel, RescaleForgetsRareSymbolsAndHalvesTheRest) {
  std::vector<torvex_uint16> Scratch(11);
  encoding_model Model(Scratch.data(), 9, 10);
  adaptive_model &M = Model.Model;
  // Slots 1-4 hold symbols 5, 6, 7, 8 with counts 9, 1, 6, 0; escape 5.
  torvex_uint16 const Symbols[] = {5, 6, 7, 8}, Counts[] = {9, 1, 6, 0};
  M.SlotCount[0] = 5;
  M.Total = 5;
  for (int i = 0; i < 4; ++i) {
    M.SymbolSlot[Symbols[i]] = (torvex_uint16)(i + 1);
    M.SlotCount[i + 1] = Counts[i];
    M.Total += Counts[i];
  }
  M.UsedSlots = M.TableSlots = 4;
  // Halving truncates: 9 becomes 4 and 6 becomes 3; 1 becomes 0 and 0 stays 0, so both are
  // forgotten; the escape goes from 5 to 2. Total is then 2 + 3 + 4 = 9.
  RescaleAdaptiveModel(&M);
  // The slot count before the rescale is kept as MaxUsedSlots.
  EXPECT_EQ(4u, M.MaxUsedSlots);
  ASSERT_EQ(2u, M.UsedSlots);
  EXPECT_EQ(2u, M.SlotCount[0]);
  // 6 and 8 are forgotten; 7 (count 3) sits in slot 1, 5 (count 4, the largest) in the last slot.
  EXPECT_EQ(0u, M.SymbolSlot[6]);
  EXPECT_EQ(0u, M.SymbolSlot[8]);
  EXPECT_EQ(1u, M.SymbolSlot[7]);
  EXPECT_EQ(2u, M.SymbolSlot[5]);
  EXPECT_EQ(3u, M.SlotCount[1]);
  EXPECT_EQ(4u, M.SlotCount[2]);
  EXPECT_EQ(0u, M.SlotCount[3] | M.SlotCount[4]);
  EXPECT_EQ(9u, M.Total);
}

}  // namespace
