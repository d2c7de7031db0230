#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "torvex_tressle.h"
#include "torvex_tressle_internal.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

bytes CompressBytes(bytes const &In) {
  static std::vector<torvex_uint8> WorkArea(TressleCompressWorkAreaSize);
  bytes Out((size_t)TressleCompressBound(In.size()));
  torvex_uint32 Size = TressleCompress(Out.data(), (torvex_uint32)Out.size(), In.data(), (torvex_uint32)In.size(),
                                       &TressleParameters, WorkArea.data(), nullptr);
  Out.resize(Size);
  return Out;
}

// Decodes into a heap block of exactly OutSize bytes from a copy of the
// stream in a block of exactly its size, so the sanitizer sees any access
// outside either.
bool DecompressBytes(bytes const &Stream, size_t OutSize, bytes *Result, torvex_uint32 *Consumed = nullptr) {
  std::unique_ptr<torvex_uint8[]> In(new torvex_uint8[Stream.size() + 1]);
  if (!Stream.empty()) std::memcpy(In.get(), Stream.data(), Stream.size());
  std::unique_ptr<torvex_uint8[]> Out(new torvex_uint8[OutSize + 1]);
  torvex_uint32 Used = 12345;
  torvex_int32 Status = TressleDecompress(OutSize ? Out.get() : nullptr, (torvex_uint32)OutSize,
                                          Stream.empty() ? nullptr : In.get(), (torvex_uint32)Stream.size(), &Used);
  if (Consumed) *Consumed = Used;
  if (Status != 0) {
    EXPECT_EQ(0u, Used) << "a failed decode consumes nothing";
    return false;
  }
  Result->assign(Out.get(), Out.get() + OutSize);
  return true;
}

bytes RandomBytes(size_t Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  bytes Result(Count);
  for (auto &Byte : Result) Byte = (torvex_uint8)Random();
  return Result;
}

bytes TextBytes(size_t Count) {
  static char const *Words[] = {"bone ",  "mesh ",    "curve ", "the ",    "track ",  "vertex ",
                                "group ", "texture ", "of ",    "\n",      "weight ", "knot "};
  std::mt19937 Random(7);
  std::string Text;
  while (Text.size() < Count) Text += Words[Random() % 12];
  return bytes(Text.begin(), Text.begin() + Count);
}

bytes FloatBytes(size_t Count) {
  bytes Result;
  for (size_t i = 0; Result.size() < Count; ++i) {
    float Value = (float)std::sin(i * 0.01) * 3.5f + (float)(i % 17);
    torvex_uint8 Raw[4];
    std::memcpy(Raw, &Value, 4);
    Result.insert(Result.end(), Raw, Raw + 4);
  }
  Result.resize(Count);
  return Result;
}

// Random bytes with a copy of Length bytes from Offset back placed at At.
bytes WithRepeat(size_t Count, size_t At, size_t Offset, size_t Length, unsigned Seed) {
  bytes Result = RandomBytes(Count, Seed);
  for (size_t i = 0; i < Length; ++i) Result[At + i] = Result[At + i - Offset];
  return Result;
}

// Long matches: a random block repeated with a byte changed now and then,
// runs of one value longer than the longest match, and short repeats near by.
bytes LongMatchBytes(size_t Count) {
  std::mt19937 Random(11);
  bytes Block(5000);
  for (auto &Byte : Block) Byte = (torvex_uint8)Random();
  bytes Result;
  while (Result.size() < Count) {
    switch (Random() % 4) {
      case 0: Result.insert(Result.end(), 20000, (torvex_uint8)(Random() % 3)); break;
      case 1: {
        size_t At = Result.size();
        Result.insert(Result.end(), Block.begin(), Block.end());
        Result[At + Random() % Block.size()] ^= 0x5A;
        break;
      }
      case 2:
        for (int i = 0; i < 700; ++i) Result.push_back((torvex_uint8)("abcabdabcabe"[i % 12] + (i / 97)));
        break;
      default:
        for (int i = 0; i < 300; ++i) Result.push_back((torvex_uint8)Random());
    }
  }
  Result.resize(Count);
  return Result;
}

void ExpectRoundTrip(bytes const &In, char const *Name) {
  bytes Stream = CompressBytes(In);
  ASSERT_GE(Stream.size(), 2u) << Name;
  EXPECT_LE(Stream.size(), TressleCompressBound(In.size())) << Name;
  EXPECT_EQ(0u, Stream.size() % 2) << Name;
  bytes Back;
  torvex_uint32 Consumed = 0;
  ASSERT_TRUE(DecompressBytes(Stream, In.size(), &Back, &Consumed)) << Name;
  EXPECT_EQ(Stream.size(), Consumed) << Name;
  EXPECT_TRUE(Back == In) << Name;
}

TEST(Tressle, EmptyInputIsTheMagicAlone) {
  bytes Stream = CompressBytes({});
  EXPECT_EQ((bytes{0xB1, 0x75}), Stream);
  bytes Back;
  torvex_uint32 Consumed = 0;
  EXPECT_TRUE(DecompressBytes(Stream, 0, &Back, &Consumed));
  EXPECT_EQ(2u, Consumed);
  EXPECT_FALSE(DecompressBytes(Stream, 1, &Back)) << "the magic alone makes no bytes";
}

TEST(Tressle, OneByteIsAPaddedStoredBlock) {
  bytes Stream = CompressBytes({0x5A});
  EXPECT_EQ((bytes{0xB1, 0x75, 0x00, 0x00, 0x5A, 0x00}), Stream);
  ExpectRoundTrip({0x5A}, "one byte");
}

TEST(Tressle, IncompressibleDataGivesStoredBlocksOf64K) {
  bytes In = RandomBytes(200000, 1);
  bytes Stream = CompressBytes(In);
  // Blocks of 65536, 65536, 65536 and 3392 bytes, each with its u16 0.
  EXPECT_EQ(2u + 3 * (2 + 65536) + (2 + 3392), Stream.size());
  EXPECT_EQ(0, std::memcmp(Stream.data() + 4, In.data(), 65536));
  bytes Odd = RandomBytes(65537, 2);
  EXPECT_EQ(2u + (2 + 65536) + (2 + 1 + 1), CompressBytes(Odd).size());
  ExpectRoundTrip(In, "random");
  ExpectRoundTrip(Odd, "random, odd");
}

TEST(Tressle, RoundTripsTypicalData) {
  struct {
    char const *Name;
    bytes In;
    size_t MostBytes;  // the stream must not be longer
  } const Cases[] = {
      {"zeros", bytes(1 << 20, 0), 1200},
      {"text", TextBytes(300000), 120000},
      {"floats", FloatBytes(262144), 240000},
      {"two bytes", {1, 2}, 8},
      {"short run", bytes(13, 7), 24},
      {"block and a byte", bytes(65537, 3), 200},
      {"crossing match", WithRepeat(140000, 60000, 50000, 20000, 3), 140000 - 15000},
  };
  for (auto const &Case : Cases) {
    ExpectRoundTrip(Case.In, Case.Name);
    EXPECT_LE(CompressBytes(Case.In).size(), Case.MostBytes) << Case.Name;
  }
}

// The encoder's output is part of every file it compresses: the same input
// must give the same bytes whatever is done to make the encoder faster.
// Pinned by size and CRC-32 of the stream.
TEST(Tressle, CompressedBytesStayTheSame) {
  struct pinned {
    char const *Name;
    bytes In;
    size_t Size;
    unsigned long Crc;
  };
  pinned const Cases[] = {
      {"text", TextBytes(200000), 40108, 0x1326EEA2u},
      {"floats", FloatBytes(200000), 114162, 0xB8A81624u},
      {"long matches", LongMatchBytes(400000), 11016, 0x823A68F9u},
  };
  for (pinned const &Case : Cases) {
    bytes Stream = CompressBytes(Case.In);
    EXPECT_EQ(Stream.size(), Case.Size) << Case.Name;
    EXPECT_EQ(crc32(0, Stream.data(), (uInt)Stream.size()), Case.Crc) << Case.Name;
    ExpectRoundTrip(Case.In, Case.Name);
  }
}

TEST(Tressle, RoundTripsEveryOffsetForm) {
  // Offsets 1 to 32 take high-bits symbol 0, 33 symbol 1 with a raw bit;
  // beyond 2^21 the offset needs raw bits from the stream.
  for (size_t Offset : {1u, 2u, 7u, 8u, 31u, 32u, 33u, 34u, 65u, 1023u, 1024u, 70000u}) {
    bytes In = WithRepeat(Offset + 6000, Offset + 500, Offset, 5000, (unsigned)Offset);
    bytes Stream = CompressBytes(In);
    EXPECT_LT(Stream.size(), In.size() - 4000) << "offset " << Offset << " was used";
    ExpectRoundTrip(In, ("offset " + std::to_string(Offset)).c_str());
  }
  size_t Far = (1u << 21) + 4321;
  bytes In = WithRepeat(Far + 9000, Far + 100, Far, 8000, 9);
  bytes Stream = CompressBytes(In);
  EXPECT_LT(Stream.size(), In.size() - 7000) << "the far offset was used";
  ExpectRoundTrip(In, "far offset");
}

TEST(Tressle, RoundTripsPastThe26BitPositionRange) {
  // The finder keeps 26-bit positions: beyond 64 MiB they wrap and must be
  // rebuilt relative to the current position.
  size_t Size = (64u << 20) + 300000;
  bytes In(Size);
  std::mt19937 Random(11);
  for (size_t i = 0; i < Size; i += 4096) {
    torvex_uint32 Kind = Random() % 4;
    for (size_t j = i; j < i + 4096 && j < Size; ++j) In[j] = Kind == 0 ? (torvex_uint8)Random() : (torvex_uint8)(j * Kind >> 3);
  }
  ExpectRoundTrip(In, "over 64 MiB");
}

TEST(Tressle, HeaderPackingMatchesHandComputedWords) {
  struct {
    torvex_uint32 A, B;
    std::vector<torvex_uint16> Words;
  } const Cases[] = {
      // k = 0, t = B: two words, then A's low word.
      {0x10000, 0x10000, {0x0010, 0x0000, 0x0000}},
      {0x12345, 0x10000, {0x0010, 0x0000, 0x2345}},
      // t = 2^28 needs the three-word form; its first word is 1, not 0.
      {0x10000, 0x10000000, {0x0001, 0x0000, 0x0000, 0x0000}},
      // k = 2 (A in [2^18, 2^19)), A's middle bits 1; B too wide beside them:
      // its high word goes into t and its low word follows.
      {0x54321, 0x89ABCDEF, {0x0022, 0x6AD2, 0xCDEF, 0x4321}},
      // k = 15 with all bits set: three words for t, then B's and A's low words.
      {0xFFFFFFFF, 0xFFFFFFFF, {0x0007, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
  };
  for (auto const &Case : Cases) {
    torvex_uint16 Words[5] = {};
    torvex_uint32 Count = PackTressleHeader(Case.A, Case.B, Words);
    EXPECT_EQ(Case.Words, std::vector<torvex_uint16>(Words, Words + Count)) << std::hex << Case.A << " " << Case.B;
  }
}

TEST(Tressle, HeaderFirstWordIsNeverZero) {
  std::mt19937 Random(5);
  for (int i = 0; i < 200000; ++i) {
    torvex_uint32 A = 0x10000 + Random() % 0xFFFF0000u, B = 0x10000 + Random() % 0xFFFF0000u;
    if (i % 3 == 0) A = 0x10000 + Random() % 0x100;
    if (i % 5 == 0) B = 0x10000 + Random() % 0x100;
    torvex_uint16 Words[5];
    PackTressleHeader(A, B, Words);
    ASSERT_NE(0, Words[0]) << std::hex << A << " " << B;
  }
}

TEST(Tressle, IncrementalDecodingMatchesOneShot) {
  bytes In = TextBytes(150000);
  bytes Random = RandomBytes(70000, 4);
  In.insert(In.end(), Random.begin(), Random.end());
  bytes Stream = CompressBytes(In);
  std::vector<torvex_uint8> WorkArea(TressleDecompressWorkAreaSize);
  std::mt19937 Sizes(3);
  for (int PieceSize : {1, 7, 16, 8192, 0}) {
    bytes Out(In.size());
    tressle_decompression *State = BeginTressleDecompression(WorkArea.data() + 3, Out.data(), (torvex_uint32)Out.size());
    ASSERT_NE(nullptr, State);
    for (size_t At = 0; At < Stream.size();) {
      size_t Piece = PieceSize ? PieceSize : 1 + Sizes() % 3000;
      if (Piece > Stream.size() - At) Piece = Stream.size() - At;
      ASSERT_TRUE(TressleDecompressIncremental(State, Stream.data() + At, (torvex_uint32)Piece)) << PieceSize;
      At += Piece;
    }
    EXPECT_EQ(0, EndTressleDecompression(State)) << PieceSize;
    EXPECT_TRUE(Out == In) << PieceSize;
  }
}

TEST(Tressle, IncrementalDecodingRejectsShortAndLongStreams) {
  bytes In = TextBytes(5000);
  bytes Stream = CompressBytes(In);
  std::vector<torvex_uint8> WorkArea(TressleDecompressWorkAreaSize);
  bytes Out(In.size());
  tressle_decompression *State = BeginTressleDecompression(WorkArea.data(), Out.data(), (torvex_uint32)Out.size());
  EXPECT_TRUE(TressleDecompressIncremental(State, Stream.data(), (torvex_uint32)Stream.size() - 2));
  EXPECT_EQ(-1, EndTressleDecompression(State)) << "ends early";

  State = BeginTressleDecompression(WorkArea.data(), Out.data(), (torvex_uint32)Out.size());
  bytes Longer = Stream;
  Longer.insert(Longer.end(), 4, 0);
  EXPECT_TRUE(TressleDecompressIncremental(State, Longer.data(), (torvex_uint32)Longer.size()));
  EXPECT_EQ(0, EndTressleDecompression(State)) << "padding after the stream";
  EXPECT_TRUE(Out == In);

  State = BeginTressleDecompression(WorkArea.data(), Out.data(), (torvex_uint32)Out.size());
  Longer.insert(Longer.end(), 20, 0);
  EXPECT_FALSE(TressleDecompressIncremental(State, Longer.data(), (torvex_uint32)Longer.size()))
      << "more than 16 bytes after the end";

  bytes None;
  State = BeginTressleDecompression(WorkArea.data(), nullptr, 0);
  EXPECT_EQ(-1, EndTressleDecompression(State)) << "no magic";
  State = BeginTressleDecompression(WorkArea.data(), nullptr, 0);
  EXPECT_TRUE(TressleDecompressIncremental(State, CompressBytes({}).data(), 2));
  EXPECT_EQ(0, EndTressleDecompression(State)) << "magic alone for an empty output";
}

TEST(Tressle, ConsecutiveStreamsReportWhatEachConsumed) {
  bytes First = TextBytes(3000), Second = RandomBytes(100, 8);
  bytes Joined = CompressBytes(First);
  size_t FirstSize = Joined.size();
  bytes Next = CompressBytes(Second);
  Joined.insert(Joined.end(), Next.begin(), Next.end());
  bytes Back;
  torvex_uint32 Consumed = 0;
  ASSERT_TRUE(DecompressBytes(Joined, First.size(), &Back, &Consumed));
  EXPECT_EQ(FirstSize, Consumed);
  bytes Rest(Joined.begin() + Consumed, Joined.end());
  ASSERT_TRUE(DecompressBytes(Rest, Second.size(), &Back, &Consumed));
  EXPECT_TRUE(Back == Second);
}

TEST(Tressle, DecodeRejectsWrongSizesAndTruncation) {
  bytes In = TextBytes(20000);
  bytes Stream = CompressBytes(In);
  bytes Back;
  EXPECT_FALSE(DecompressBytes(Stream, In.size() - 1, &Back));
  EXPECT_FALSE(DecompressBytes(Stream, In.size() + 1, &Back));
  bytes WrongMagic = Stream;
  WrongMagic[0] ^= 1;
  EXPECT_FALSE(DecompressBytes(WrongMagic, In.size(), &Back));
  for (size_t Cut = 0; Cut < Stream.size(); Cut += 1 + Cut / 8) {
    bytes Short(Stream.begin(), Stream.begin() + Cut);
    EXPECT_FALSE(DecompressBytes(Short, In.size(), &Back)) << Cut;
  }
}

TEST(Tressle, DecodeSurvivesCorruptedStreams) {
  // Every damaged stream either fails or yields exactly the output size; the
  // sanitizer checks that no access leaves the exact-size buffers. Damage
  // early in a coded block can go unnoticed (the rANS states fall back into
  // step after a few symbols), so only most streams are expected to fail.
  bytes In = TextBytes(3000);
  bytes Floats = FloatBytes(2000);
  In.insert(In.end(), Floats.begin(), Floats.end());
  bytes Stream = CompressBytes(In);
  std::mt19937 Random(12);
  int Failed = 0;
  for (int Trial = 0; Trial < 3000; ++Trial) {
    bytes Damaged = Stream;
    int Flips = 1 + Trial % 3;
    for (int i = 0; i < Flips; ++i) Damaged[2 + Random() % (Damaged.size() - 2)] ^= (torvex_uint8)(1 + Random() % 255);
    bytes Back;
    if (!DecompressBytes(Damaged, In.size(), &Back)) ++Failed;
  }
  EXPECT_GT(Failed, 2000);
}

// A hand-made coded block: byte 0 'A' (8 raw bits from state B), then at
// position 1 a length-2 match (literal model, state A) whose offset symbol
// (state B) is a new offset 8 + OffsetLow with high-bits symbol 0 (state A).
bytes CraftedMatchStream(torvex_uint32 OffsetSymbol) {
  torvex_uint32 B = ((0x10000u + (OffsetSymbol * 32768 / 40) + 100) << 8) | 'A';
  torvex_uint32 A = 0x10000 + 31740 + 10;  // slot in [Cum[256], Cum[257]) of the starting literal model
  torvex_uint16 Header[5];
  torvex_uint32 Count = PackTressleHeader(A, B, Header);
  bytes Stream = {0xB1, 0x75};
  for (torvex_uint32 i = 0; i < Count; ++i) {
    Stream.push_back((torvex_uint8)Header[i]);
    Stream.push_back((torvex_uint8)(Header[i] >> 8));
  }
  Stream.resize(Stream.size() + 16, 0);
  return Stream;
}

TEST(Tressle, TressleDecodeRejectsOffsetBeforeStart) {
  bytes Back;
  // Offset symbol 9 is a new offset of 2 at position 1: before the output's start.
  EXPECT_FALSE(DecompressBytes(CraftedMatchStream(9), 65536, &Back));
  // Recent offset 1 there is fine until the (made-up) block fails its end check.
  EXPECT_FALSE(DecompressBytes(CraftedMatchStream(0), 65536, &Back));
}

TEST(Tressle, TressleDecodeRejectsMatchPastEnd) {
  bytes Back;
  // A length-2 match at position 1 needs 8 bytes of room after its start.
  EXPECT_FALSE(DecompressBytes(CraftedMatchStream(0), 8, &Back));
  EXPECT_FALSE(DecompressBytes(CraftedMatchStream(0), 3, &Back));
}

TEST(Tressle, RefusingCallbackAndShortOutputGiveZero) {
  static std::vector<torvex_uint8> WorkArea(TressleCompressWorkAreaSize);
  bytes In = TextBytes(200000);
  bytes Out((size_t)TressleCompressBound(In.size()));
  int Calls = 0;
  tressle_block_callback Refuse = {[](void *User, torvex_uint32, torvex_uint32) {
                                     return ++*(int *)User < 2;
                                   },
                                   &Calls};
  EXPECT_EQ(0u, TressleCompress(Out.data(), (torvex_uint32)Out.size(), In.data(), (torvex_uint32)In.size(),
                                &TressleParameters, WorkArea.data(), &Refuse));
  EXPECT_EQ(2, Calls);
  EXPECT_EQ(0u, TressleCompress(Out.data(), 1000, In.data(), (torvex_uint32)In.size(), &TressleParameters,
                                WorkArea.data(), nullptr));
}

}  // namespace
