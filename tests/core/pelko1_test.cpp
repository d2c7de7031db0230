/*
 * Tests the Pelko1 coder and decoder. Compress drives BeginPelko1Stream, Pelko1Compress per part
 * and EndPelko1Stream into one buffer of records then coded bytes, and Decompress runs
 * Pelko1Decompress on exact-size copies. The tests cover exact output for empty parts, round trips
 * and size limits, reporting when coded bytes outgrow their room, the section front end's fallback
 * to storing and its byte-swapped records, and rejection of damaged records, hand-coded
 * out-of-range matches, failed allocations and random corruption.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_compression.h"
#include "torvex_memory.h"
#include "torvex_pelko0.h"
#include "torvex_pelko1.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// Codes Parts as one Pelko1 stream (records, then coded bytes) with room for
// Room coded bytes; empty when they did not fit.
bytes Compress(std::vector<bytes> const &Parts, torvex_uint32 Room = 1u << 22) {
  // One static work area, rounded up to 64-bit words, is reused by every call.
  static std::vector<torvex_uint64> Work((Pelko1CompressWorkAreaSize() + 7) / 8);
  bytes Stream(Pelko1RecordSize * Parts.size() + Room);
  pelko1_stream State;
  BeginPelko1Stream(&State, Stream.data(), (torvex_uint32)Parts.size(), Stream.data() + Pelko1RecordSize * Parts.size(),
                    Room, Work.data());
  bool Fitted = true;
  // The call comes before && Fitted so every part is still coded after one fails.
  for (auto const &Part : Parts) Fitted = Pelko1Compress(&State, (torvex_uint32)Part.size(), Part.data()) && Fitted;
  torvex_uint32 Coded = EndPelko1Stream(&State);
  // Any part that did not fit, or no coded bytes at all, gives an empty result.
  if (!Fitted || Coded == 0) return bytes();
  // Trims the unused room, leaving records plus the coded bytes written.
  Stream.resize(Pelko1RecordSize * Parts.size() + Coded);
  return Stream;
}

// Decodes from a block of exactly the stream's size into a block of exactly
// the expanded size, so the sanitizer sees any access outside either.
bool Decompress(bytes const &Stream, std::vector<torvex_uint32> const &Sizes, bytes *Result, bool ByteSwap = false) {
  std::unique_ptr<torvex_uint8[]> In(new torvex_uint8[Stream.size()]);
  std::memcpy(In.get(), Stream.data(), Stream.size());
  // Ends are cumulative part sizes, as the decoder takes them.
  torvex_uint32 Ends[3] = {Sizes[0], Sizes[0] + Sizes[1], Sizes[0] + Sizes[1] + Sizes[2]};
  // A zero total still gets a one-byte block.
  std::unique_ptr<torvex_uint8[]> Out(new torvex_uint8[Ends[2] ? Ends[2] : 1]);
  bool OK = Pelko1Decompress(ByteSwap, (torvex_uint32)Stream.size(), In.get(), Ends[0], Ends[1], Ends[2], Out.get());
  if (OK) Result->assign(Out.get(), Out.get() + Ends[2]);
  return OK;
}

bytes Joined(std::vector<bytes> const &Parts) {
  bytes All;
  for (auto const &Part : Parts) All.insert(All.end(), Part.begin(), Part.end());
  return All;
}

std::vector<torvex_uint32> SizesOf(std::vector<bytes> const &Parts) {
  return {(torvex_uint32)Parts[0].size(), (torvex_uint32)Parts[1].size(), (torvex_uint32)Parts[2].size()};
}

bytes RandomBytes(size_t Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  bytes Result(Count);
  for (auto &Byte : Result) Byte = (torvex_uint8)Random();
  return Result;
}

bytes TextBytes(size_t Count) {
  static char const *Words[] = {"bone ", "mesh ", "curve ", "the ", "track ", "vertex ", "group ", "\n"};
  std::mt19937 Random(7);
  std::string Text;
  while (Text.size() < Count) Text += Words[Random() % 8];
  return bytes(Text.begin(), Text.begin() + Count);
}

bytes FloatBytes(size_t Count) {
  bytes Result(Count * 4);
  for (size_t i = 0; i < Count; ++i) {
    // Values repeat every 97 floats, giving repeating 4-byte patterns.
    float Value = (float)(i % 97) * 0.25f - 3.0f;
    std::memcpy(&Result[i * 4], &Value, 4);
  }
  return Result;
}

// 1024 bytes, each new to its lane's model (every lane a permutation of the
// 256 values), with no byte pair repeated: the coder's worst case, about
// 10.4 bits a byte.
bytes NewToEveryLane() {
  std::mt19937 Random(5);
  bytes Result;
  std::vector<bool> PairUsed(65536);
  std::vector<std::vector<torvex_uint8>> Unused(4);
  for (auto &Lane : Unused)
    for (int v = 0; v < 256; ++v) Lane.push_back((torvex_uint8)v);
  for (size_t i = 0; i < 1024; ++i) {
    auto &Lane = Unused[i % 4];
    size_t Pick = Random() % Lane.size();
    // Steps forward to a value whose pair with the previous byte is unused; after a full lap it
    // keeps the last pick even if the pair repeats.
    for (size_t Tries = 0; i > 0 && Tries < Lane.size() && PairUsed[Result.back() * 256 + Lane[Pick]]; ++Tries)
      Pick = (Pick + 1) % Lane.size();
    if (i > 0) PairUsed[Result.back() * 256 + Lane[Pick]] = true;
    Result.push_back(Lane[Pick]);
    // Removing the value makes each lane of four a permutation of all 256 bytes.
    Lane.erase(Lane.begin() + Pick);
  }
  return Result;
}

TEST(Pelko1, ThreeEmptyPartsGiveTheirRecordsAndTheFlush) {
  bytes Stream = Compress({bytes(), bytes(), bytes()});
  bytes Expected;
  // Three identical 12-byte records, then four zero bytes as the coded part.
  for (int i = 0; i < 3; ++i) Expected.insert(Expected.end(), {0x00, 0xFF, 0xFF, 0x07, 0x01, 0x00, 0x08, 0x00, 1, 1, 1, 1});
  Expected.insert(Expected.end(), {0, 0, 0, 0});
  EXPECT_EQ(Expected, Stream);
  bytes Result;
  EXPECT_TRUE(Decompress(Stream, {0, 0, 0}, &Result)) << "every part's models are set up and left";
}

TEST(Pelko1, PartsRoundTrip) {
  bytes Repeat128 = RandomBytes(128, 3);
  bytes Repeated = Repeat128;
  Repeated.insert(Repeated.end(), Repeat128.begin(), Repeat128.end());
  // Text is broken every 4096 bytes so the 300 KB case is not plain repetition.
  bytes Large = TextBytes(300000);  // past the window
  for (size_t i = 0; i < Large.size(); i += 4096) Large[i] = (torvex_uint8)i;
  struct round_trip_case {
    char const *Name;
    std::vector<bytes> Parts;
    size_t SmallerThan;  // the stream must be below this size (0: no check)
  } const Cases[] = {
      {"one byte", {bytes{42}, bytes(), bytes()}, 0},
      {"run of one byte", {bytes(5000, 0xAB), bytes(), bytes()}, 100},
      {"128-byte repeat", {Repeated, bytes(), bytes()}, 250},
      {"floats", {FloatBytes(4000), bytes(), bytes()}, 4000},
      {"text", {TextBytes(20000), bytes(), bytes()}, 8000},
      {"300 KB", {Large, bytes(), bytes()}, 150000},
      {"unequal parts", {FloatBytes(1001), TextBytes(3), RandomBytes(77, 9)}, 0},
      {"three parts", {TextBytes(999), FloatBytes(50), TextBytes(2001)}, 0},
  };
  for (auto const &Case : Cases) {
    bytes Stream = Compress(Case.Parts);
    ASSERT_FALSE(Stream.empty()) << Case.Name;
    if (Case.SmallerThan) {
      EXPECT_LT(Stream.size(), Case.SmallerThan) << Case.Name;
    }
    bytes Result;
    ASSERT_TRUE(Decompress(Stream, SizesOf(Case.Parts), &Result)) << Case.Name;
    EXPECT_TRUE(Result == Joined(Case.Parts)) << Case.Name;
  }
}

TEST(Pelko1, StreamThatOutgrowsItsRoomIsReported) {
  bytes Part = NewToEveryLane();
  bytes Unbounded = Compress({Part, bytes(), bytes()});
  ASSERT_FALSE(Unbounded.empty());
  // The bound here is 36 + 1152 + 36 = 1224 bytes, and the stream is larger.
  EXPECT_GT(Unbounded.size(), 12 * 3 + (9 * 1024 + 7) / 8 + 36) << "the old output bound is no bound";
  bytes Result;
  ASSERT_TRUE(Decompress(Unbounded, {1024, 0, 0}, &Result));
  EXPECT_TRUE(Result == Part);
  // With room for 1000 coded bytes the stream does not fit and Compress returns empty.
  EXPECT_TRUE(Compress({Part, bytes(), bytes()}, 1000).empty()) << "room of 1000 coded bytes";
}

// Compresses through the section front end; StoredType receives the type written.
bytes CompressSection(std::vector<bytes> const &Parts, bool ByteReversed, torvex_uint32 *StoredType) {
  // Writes to memory so the stored bytes can be taken back and compared.
  file_writer *Writer = CreateMemoryWriter(64);
  file_compressor *Compressor =
      BeginFileCompression((torvex_uint32)Joined(Parts).size(), 3, Pelko1Compression, ByteReversed, Writer);
  EXPECT_NE(nullptr, Compressor);
  for (auto const &Part : Parts) EXPECT_TRUE(CompressData(Compressor, (torvex_uint32)Part.size(), Part.data()));
  torvex_uint32 Size = 0;
  EXPECT_TRUE(EndFileCompression(Compressor, &Size, StoredType));
  void *Buffer = nullptr;
  torvex_uint32 Length = 0;
  EXPECT_TRUE(StealMemoryWriterBuffer(Writer, &Buffer, &Length));
  CloseFileWriter(Writer);
  bytes Stored((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Length);
  TorvexDeallocate(Buffer);
  // The size EndFileCompression reports is the number of bytes written.
  EXPECT_EQ(Size, Stored.size());
  return Stored;
}

TEST(Pelko1Section, StreamNotSmallerThanItsPartsIsStoredAsItIs) {
  std::vector<bytes> Parts = {NewToEveryLane(), bytes(), bytes()};
  torvex_uint32 Type = 99;
  bytes Stored = CompressSection(Parts, false, &Type);
  // 1024 bytes that code no smaller are stored as they are, with the type changed to
  // NoCompression.
  EXPECT_EQ((torvex_uint32)NoCompression, Type);
  EXPECT_TRUE(Stored == Parts[0]);

  log_capture Capture;
  file_writer *Writer = CreateMemoryWriter(64);
  file_compressor *Compressor = BeginFileCompression(1024, 3, Pelko1Compression, false, Writer);
  for (auto const &Part : Parts) CompressData(Compressor, (torvex_uint32)Part.size(), Part.data());
  torvex_uint32 Size = 1;
  // Without StoredType the fallback is unavailable, so ending fails, reports size 0 and logs why.
  EXPECT_FALSE(EndFileCompression(Compressor, &Size)) << "a caller that cannot change the type";
  EXPECT_EQ(0u, Size);
  EXPECT_TRUE(Capture.Contains("Pelko1 compression of 1024 bytes does not make them smaller"));
  CloseFileWriter(Writer);
}

TEST(Pelko1Section, BigEndianOutputSwapsOnlyTheRecordWords) {
  std::vector<bytes> Parts = {FloatBytes(600), TextBytes(500), bytes(300, 7)};
  torvex_uint32 LittleType = 0, BigType = 0;
  bytes Little = CompressSection(Parts, false, &LittleType), Big = CompressSection(Parts, true, &BigType);
  ASSERT_EQ((torvex_uint32)Pelko1Compression, LittleType);
  ASSERT_EQ((torvex_uint32)Pelko1Compression, BigType);
  ASSERT_EQ(Little.size(), Big.size());
  // The first 36 bytes, three 12-byte records, differ only in byte order within each word: index 1
  // matches index 2 of the big-endian copy.
  for (size_t i = 0; i < 36; ++i) EXPECT_EQ(Little[i], Big[(i & ~3u) + 3 - (i & 3)]) << i;
  // The coded bytes after the records are identical in both orders.
  EXPECT_TRUE(std::equal(Little.begin() + 36, Little.end(), Big.begin() + 36));
  bytes Result;
  ASSERT_TRUE(Decompress(Big, SizesOf(Parts), &Result, true));
  EXPECT_TRUE(Result == Joined(Parts));
  ASSERT_TRUE(Decompress(Little, SizesOf(Parts), &Result, false));
  EXPECT_FALSE(Decompress(Big, SizesOf(Parts), &Result, false)) << "swapped records read unswapped are damage";

  bytes Out(3200);
  // Ends 2400, 2900 and 3200 are 600 floats, then 500 text bytes, then 300 sevens.
  EXPECT_TRUE(DecompressData(Pelko1Compression, true, (torvex_uint32)Big.size(), Big.data(), 2400, 2900, 3200,
                             Out.data()));
  EXPECT_TRUE(Out == Joined(Parts));
}

// Writes Word little-endian at byte offset At, unlike the word index used in the Pelko0 tests.
void StoreWord(bytes *Stream, size_t At, torvex_uint32 Word) {
  for (int i = 0; i < 4; ++i) (*Stream)[At + i] = (torvex_uint8)(Word >> (8 * i));
}

TEST(Pelko1, DecoderRejectsDamage) {
  std::vector<bytes> Parts = {TextBytes(3000), FloatBytes(200), bytes(500, 1)};
  bytes Good = Compress(Parts);
  ASSERT_FALSE(Good.empty());
  std::vector<torvex_uint32> Sizes = SizesOf(Parts);
  struct damage_case {
    char const *Name;
    size_t At;            // word to replace, or the size to cut the stream to
    torvex_uint32 Word;
    bool Cut;
  } const Cases[] = {
      {"literal alphabet 0", 0, 0x07FFFE00, false},
      {"literal alphabet 257", 0, 0x07FFFE00 | 257, false},
      {"window past 262143", 0, 0x08000000 | 256, false},
      {"literal capacity 257", 4, 0x00080000 | 257, false},
      {"high capacity 257", 4, (256u << 19) | 1, false},
      {"length capacity 66", 8, 0x42010101, false},
      {"no coded bytes", 36, 0, true},
      {"stream cut short", 0, 0, true},
  };
  for (auto const &Case : Cases) {
    bytes Damaged = Good;
    if (Case.Cut) {
      // At 36 keeps only the records; At 0 cuts the stream to half its size.
      Damaged.resize(Case.At ? Case.At : Good.size() / 2);
    } else {
      StoreWord(&Damaged, Case.At, Case.Word);
    }
    log_capture Capture;
    bytes Result;
    EXPECT_FALSE(Decompress(Damaged, Sizes, &Result)) << Case.Name;
    EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Pelko1 section")) << Case.Name;
  }
}

// A first part of the given tokens, each symbol new to its model (S 0 with
// a byte, or a match symbol with its offset), then two empty parts; the
// records allow every model its full size. No model sees more than two
// symbols, so none is rebuilt: a second new symbol costs the escape's bit 0.
bytes CraftStream(std::vector<std::pair<torvex_uint32, torvex_uint32>> const &Tokens) {
  // 36 record bytes, then room for 64 coded bytes.
  bytes Stream(36 + 64);
  for (int p = 0; p < 3; ++p) {
    StoreWord(&Stream, 12 * p, 256 | (262143u << 9));
    StoreWord(&Stream, 12 * p + 4, 256 | (262143u << 9));
    StoreWord(&Stream, 12 * p + 8, 0x41414141);
  }
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Stream.data() + 36, 64);
  torvex_uint32 P = 0, Previous = 0;
  // Uses per token model and per literal lane, to know when a model has seen a symbol before.
  std::vector<int> LengthUses(65), LiteralUses(4);
  for (auto const &Token : Tokens) {
    if (LengthUses[Previous]++) EncodeHalfBit(&Encoder, 0);  // the escape itself codes nothing yet
    EncodeUniform(&Encoder, Token.first, 65);
    Previous = Token.first;
    if (Token.first == 0) {
      // The literal model is chosen by position modulo 4.
      if (LiteralUses[P & 3]++) EncodeHalfBit(&Encoder, 0);
      EncodeUniform(&Encoder, Token.second, 256);
      P += 1;
      continue;
    }
    // Offsets split into two low bits, the bits from 10 up, and the 8 bits between; below 1024 of
    // reach the middle value is coded over (Reach >> 2) + 1 values.
    torvex_uint32 Reach = P < 262143 ? P : 262143;
    EncodeUniform(&Encoder, Token.second & 3, 4);
    EncodeUniform(&Encoder, Token.second >> 10, (Reach >> 10) + 1);
    EncodeUniform(&Encoder, (Token.second >> 2) & 255, Reach < 1024 ? (Reach >> 2) + 1 : 256);
    // Symbol n copies n + 1 bytes: symbol 1 with offset 0 after 'a' gives 'a', 'a', 'a'.
    P += Token.first + 1;
  }
  FinishRangeStream(&Encoder);
  // Keeps the records plus exactly the coded bytes the encoder wrote.
  Stream.resize(36 + Encoder.Written);
  return Stream;
}

TEST(Pelko1, DecoderRejectsMatchesOutsideTheOutput) {
  bytes Result;
  ASSERT_TRUE(Decompress(CraftStream({{0, 'a'}, {1, 0}}), {3, 0, 0}, &Result));
  EXPECT_EQ(bytes({'a', 'a', 'a'}), Result) << "the crafted stream is sound";
  struct outside_case {
    char const *Name;
    std::vector<std::pair<torvex_uint32, torvex_uint32>> Tokens;
    torvex_uint32 Size;
  } const Cases[] = {
      {"match before the part's start", {{1, 0}}, 2},
      {"match farther back than the part", {{0, 'a'}, {1, 1}}, 3},
      {"match past the expanded size", {{0, 'a'}, {1, 0}}, 2},
  };
  for (auto const &Case : Cases) {
    log_capture Capture;
    EXPECT_FALSE(Decompress(CraftStream(Case.Tokens), {Case.Size, 0, 0}, &Result)) << Case.Name;
    EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Pelko1 section")) << Case.Name;
  }
}

TEST(PelkoDecoders, WorkAreaThatCannotBeHadFailsWithAMessage) {
  bytes Stream = Compress({TextBytes(100), bytes(), bytes()});
  bytes Out(100);
  log_capture Capture;
  {
    // Every allocation fails inside this scope, so both decoders must give up before decoding.
    heap_failure_guard Failing(0);
    EXPECT_FALSE(Pelko1Decompress(false, (torvex_uint32)Stream.size(), Stream.data(), 100, 100, 100, Out.data()));
    EXPECT_FALSE(Pelko0Decompress(false, (torvex_uint32)Stream.size(), Stream.data(), 100, 100, 100, Out.data()));
  }
  EXPECT_TRUE(Capture.Contains("Pelko1Decompress unable to alloc 470384 bytes")) << Capture.All();
  EXPECT_TRUE(Capture.Contains("Pelko0Decompress unable to alloc 285832 bytes")) << Capture.All();
}

TEST(Pelko1, CorruptedStreamsNeverReachOutsideTheirBuffers) {
  std::vector<bytes> Parts = {TextBytes(2000), FloatBytes(300), RandomBytes(100, 4)};
  bytes Good = Compress(Parts);
  std::mt19937 Random(11);
  log_capture Capture;
  int Failed = 0;
  for (int Trial = 0; Trial < 300; ++Trial) {
    bytes Damaged = Good;
    int Flips = 1 + Random() % 4;
    // Flips land only past the 36 record bytes, so the damage is to coded bytes; at least one of
    // 300 trials must be rejected.
    for (int f = 0; f < Flips; ++f) Damaged[36 + Random() % (Damaged.size() - 36)] ^= (torvex_uint8)(1 + Random() % 255);
    bytes Result;
    if (!Decompress(Damaged, SizesOf(Parts), &Result)) ++Failed;
  }
  EXPECT_GT(Failed, 0);
}

}  // namespace
