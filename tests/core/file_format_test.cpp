/*
 * Checks the file-format primitives without building a file. It compares the CRC-32 update routine
 * against zlib and checks the known magic-value table and the byte order of stored words and
 * headers. It also covers matching and classifying magic values in plain and byte-swapped form,
 * the fix-up sort, and the section-name table.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "test_support.h"
#include "torvex_file_format.h"

namespace {

// Crc32Update expects the caller to seed with all ones and to invert the result, which makes its
// output comparable with zlib's crc32(0, ...).
torvex_uint32 FinishedCrc(std::vector<torvex_uint8> const &Bytes, size_t Start = 0) {
  torvex_uint32 Crc = 0xFFFFFFFFu;
  Crc32Update(&Crc, Bytes.size() - Start, Bytes.data() + Start);
  return ~Crc;
}

TEST(Crc32Update, MatchesZlibForEveryLengthAndStart) {
  // The nine ASCII digits give the usual CRC-32 check value, and an empty run inverts back to 0.
  EXPECT_EQ(0xCBF43926u, FinishedCrc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(0u, FinishedCrc({}));
  std::mt19937 Random(7);
  std::vector<torvex_uint8> Bytes(300);
  for (auto &Byte : Bytes) Byte = (torvex_uint8)Random();
  // Unaligned starts and tails of 0-3 bytes exercise both loops.
  for (size_t Start = 0; Start < 4; ++Start) {
    // Lengths step by 7, so across the range they cover every remainder mod 4.
    for (size_t Length = 0; Length + Start <= Bytes.size(); Length += 7) {
      std::vector<torvex_uint8> Slice(Bytes.begin() + Start, Bytes.begin() + Start + Length);
      EXPECT_EQ((torvex_uint32)crc32(0, Slice.data(), (uInt)Slice.size()), FinishedCrc(Slice))
          << Start << " " << Length;
    }
  }
}

TEST(Crc32Update, FoldsInPiecesLikeOneRun) {
  std::vector<torvex_uint8> Bytes(1000);
  for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = (torvex_uint8)(i * 31 + 7);
  // The running value stays un-inverted between calls; splitting 1000 bytes as 3, 500 and 497 must
  // match one call over all of them.
  torvex_uint32 Crc = 0xFFFFFFFFu;
  Crc32Update(&Crc, 3, Bytes.data());
  Crc32Update(&Crc, 500, Bytes.data() + 3);
  Crc32Update(&Crc, 497, Bytes.data() + 503);
  EXPECT_EQ((torvex_uint32)crc32(0, Bytes.data(), 1000), ~Crc);
}

TEST(KnownMagicValues, StoreTheBytesOfALittleEndianFile) {
  // The 16 bytes a little-endian file stores for entries 0, 5 and 6.
  torvex_uint8 const Entry0[16] = {0x29, 0x75, 0x31, 0x82, 0xba, 0x02, 0x11, 0x77,
                                   0x25, 0x3a, 0x60, 0x2f, 0xf6, 0x6a, 0x8c, 0x2e};
  torvex_uint8 const Entry5[16] = {0x0e, 0x11, 0x95, 0xb5, 0x6a, 0xa5, 0xb5, 0x4b,
                                   0xeb, 0x28, 0x28, 0x50, 0x25, 0x78, 0xb3, 0x04};
  torvex_uint8 const Entry6[16] = {0xe5, 0x9b, 0x49, 0x5e, 0x6f, 0x63, 0x1f, 0x14,
                                   0x1e, 0x13, 0xeb, 0xa9, 0x90, 0xbe, 0xed, 0xc4};
  torvex_uint8 Bytes[16];
  // false writes the four words as a little-endian file stores them.
  StoreFileWords(4, KnownMagicValues[0].Magic.Words, false, Bytes);
  EXPECT_EQ(0, std::memcmp(Entry0, Bytes, 16));
  StoreFileWords(4, KnownMagicValues[5].Magic.Words, false, Bytes);
  EXPECT_EQ(0, std::memcmp(Entry5, Bytes, 16));
  StoreFileWords(4, KnownMagicValues[NativeMagicValueIndex].Magic.Words, false, Bytes);
  EXPECT_EQ(0, std::memcmp(Entry6, Bytes, 16));
  // The native entry describes 64-bit pointers and little-endian order.
  EXPECT_EQ(64u, KnownMagicValues[NativeMagicValueIndex].PointerBits);
  EXPECT_EQ(1, KnownMagicValues[NativeMagicValueIndex].LittleEndian);
}

TEST(StoreMagicBlock, BigEndianFileStartsWithTheSwappedWords) {
  // Block holds entry 5's magic with a header size of 456; true stores each field big-endian.
  torvex_file_magic_block Block = {KnownMagicValues[5].Magic, 456, 0, {0, 0}};
  torvex_uint8 Bytes[32];
  StoreMagicBlock(Block, true, Bytes);
  torvex_uint8 const Start[4] = {0xb5, 0x95, 0x11, 0x0e};
  torvex_uint8 const HeaderSize[4] = {0x00, 0x00, 0x01, 0xc8};
  EXPECT_EQ(0, std::memcmp(Start, Bytes, 4));
  // HeaderSize sits at byte 16 of the 32-byte block, after the 16 magic bytes, here with the most
  // significant byte first.
  EXPECT_EQ(0, std::memcmp(HeaderSize, Bytes + 16, 4));
  torvex_file_header Header = {};
  Header.SectionTableOffset = TorvexSectionTableOffset;
  torvex_uint8 HeaderBytes[72];
  // SectionTableOffset is the fourth 32-bit field of the 72-byte header, at byte 12, after
  // Version, TotalSize and CRC.
  StoreFileHeader(Header, true, HeaderBytes);
  torvex_uint8 const TableOffset[4] = {0x00, 0x00, 0x00, 0x48};
  EXPECT_EQ(0, std::memcmp(TableOffset, HeaderBytes + 12, 4));

  // Read back as the first bytes of a file: the words come out swapped and
  // still classify as 32-bit big-endian.
  torvex_file_magic_block Loaded;
  LoadMagicBlock(Bytes, false, &Loaded);
  torvex_uint32 Bits = 0;
  bool Little = true;
  EXPECT_TRUE(GetMagicValueProperties(Loaded.Magic, &Bits, &Little));
  EXPECT_EQ(32u, Bits);
  EXPECT_FALSE(Little);
  // Loading with true undoes the big-endian store and gives back 456.
  LoadMagicBlock(Bytes, true, &Loaded);
  EXPECT_EQ(456u, Loaded.HeaderSize);
}

torvex_magic_value Swapped(torvex_magic_value Value, int WordCount) {
  for (int i = 0; i < WordCount; ++i) Value.Words[i] = ByteSwapUInt32(Value.Words[i]);
  return Value;
}

TEST(MagicValuesMatch, ExactSwappedAndPartlySwappedCases) {
  torvex_magic_value const Native = KnownMagicValues[NativeMagicValueIndex].Magic;
  struct magic_case {
    int SwappedWords;
    bool Matches;
    bool IsSwapped;
  } const Cases[] = {{0, true, false}, {4, true, true}, {3, false, false}, {1, false, false}};
  for (auto const &Case : Cases) {
    // Flag starts opposite to the expected answer, so the check proves MagicValuesMatch writes it.
    bool Flag = !Case.IsSwapped;
    // Swapping all four words still matches and reports a swap; swapping three words or one
    // matches nothing.
    EXPECT_EQ(Case.Matches, MagicValuesMatch(Swapped(Native, Case.SwappedWords), Native, &Flag))
        << Case.SwappedWords;
    if (Case.Matches) {
      EXPECT_EQ(Case.IsSwapped, Flag) << Case.SwappedWords;
    }
  }
  // The swap-flag pointer may be null.
  EXPECT_TRUE(MagicValuesMatch(Native, Native, nullptr));
  EXPECT_FALSE(MagicValuesMatch(Native, KnownMagicValues[2].Magic, nullptr));
}

TEST(GetMagicValueProperties, ClassifiesEveryTableEntryBothWays) {
  for (int i = 0; i < 8; ++i) {
    // Each entry is classified with its words plain and with all four swapped; both forms must
    // give the entry's own pointer width and endianness.
    for (int SwappedWords : {0, 4}) {
      torvex_uint32 Bits = 0;
      bool Little = false;
      ASSERT_TRUE(GetMagicValueProperties(Swapped(KnownMagicValues[i].Magic, SwappedWords), &Bits, &Little));
      EXPECT_EQ(KnownMagicValues[i].PointerBits, Bits) << i;
      EXPECT_EQ(KnownMagicValues[i].LittleEndian != 0, Little) << i << " flag is the entry's";
    }
  }
  torvex_uint32 Bits = 0;
  bool Little = false;
  EXPECT_TRUE(GetMagicValueProperties(KnownMagicValues[2].Magic, &Bits, &Little));
  EXPECT_EQ(64u, Bits);
  EXPECT_TRUE(Little);
  // The legacy magic is recognised outside the table as 32-bit little-endian, yet unlike the table
  // entries its swapped form reports big-endian; a null Bits is accepted.
  EXPECT_TRUE(GetMagicValueProperties(LegacyMagicValue, &Bits, &Little));
  EXPECT_EQ(32u, Bits);
  EXPECT_TRUE(Little);
  EXPECT_TRUE(GetMagicValueProperties(Swapped(LegacyMagicValue, 4), nullptr, &Little));
  EXPECT_FALSE(Little);
}

TEST(GetMagicValueProperties, RejectsPartlySwappedMagicWithAWarning) {
  log_capture Capture;
  torvex_magic_value Bad = Swapped(KnownMagicValues[4].Magic, 3);
  torvex_uint32 Bits = 99;
  // On failure Bits keeps its preset 99, and a null Little is accepted.
  EXPECT_FALSE(GetMagicValueProperties(Bad, &Bits, nullptr));
  EXPECT_EQ(99u, Bits);
  ASSERT_EQ(1u, Capture.Messages.size());
  EXPECT_EQ((log_message_type)WarningLog, Capture.Messages[0].Type);
  EXPECT_EQ((log_origin)FileReadingLogOrigin, Capture.Messages[0].Origin);
  EXPECT_EQ("Magic value (0x29de6cc0, 0xbaa4532b, 0x25f5b7a5, 0xeee266f6) doesn't match any known file format",
            Capture.Messages[0].Text);
}

TEST(SortPointerFixups, OrdersByFromOffset) {
  torvex_pointer_fixup One = {5, {1, 2}};
  // A single record and an empty null array are left as they are.
  SortPointerFixups(&One, 1);
  SortPointerFixups(nullptr, 0);
  EXPECT_EQ(5u, One.FromOffset);

  std::vector<torvex_pointer_fixup> Descending;
  // FromOffsets run from 80 down to 8 while To.Section counts up, so after sorting position i must
  // hold offset 8(i+1) with section 9 - i; for example, 80 came from i = 0 and ends last with
  // section 0.
  for (torvex_uint32 i = 0; i < 10; ++i) Descending.push_back({80 - 8 * i, {i, i * 3}});
  SortPointerFixups(Descending.data(), (torvex_int64)Descending.size());
  for (torvex_uint32 i = 0; i < 10; ++i) {
    EXPECT_EQ(8 * (i + 1), Descending[i].FromOffset);
    EXPECT_EQ(9 - i, Descending[i].To.Section) << "records move whole";
  }

  std::mt19937 Random(3);
  std::vector<torvex_pointer_fixup> Shuffled;
  // To.Offset equals each record's original index, so after sorting it must run from 0 to 4999 in
  // step with FromOffset.
  for (torvex_uint32 i = 0; i < 5000; ++i) Shuffled.push_back({i * 8, {0, i}});
  std::shuffle(Shuffled.begin(), Shuffled.end(), Random);
  SortPointerFixups(Shuffled.data(), (torvex_int64)Shuffled.size());
  for (torvex_uint32 i = 0; i < 5000; ++i) ASSERT_EQ(i, Shuffled[i].To.Offset);
}

// Each name starts with its index.
TEST(StandardSectionNames, LabelTheEightIndices) {
  EXPECT_STREQ("0 - StandardMainSection", StandardSectionNames[0]);
  EXPECT_STREQ("3 - StandardDeformableVertexSection", StandardSectionNames[3]);
  EXPECT_STREQ("7 - StandardUnloadedSection", StandardSectionNames[7]);
}

}  // namespace
