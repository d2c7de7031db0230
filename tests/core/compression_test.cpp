/*
 * Tests section compression and decompression against memory writers and readers. A section is fed
 * part by part to a compressor that is begun with the total expanded size and the part count. The
 * compressor is then ended to learn the stored size, and the writer's buffer is taken to compare
 * bytes or to decompress them again. Decompression is checked from a buffer, given where the
 * second and third parts start, and from a reader at an offset. The cases include mismatched
 * sizes, damaged or truncated streams, empty sections, and decompression state placed in a
 * caller's buffer without any heap allocation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "torvex_compression.h"
#include "torvex_memory.h"
#include "torvex_tressle.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// Copies the memory writer's buffer into an owned vector and frees the taken buffer with
// TorvexDeallocate. Several compressions can therefore reuse the pattern without the writer or the
// caller holding onto the raw buffer.
bytes StealBytes(file_writer *Writer) {
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  EXPECT_TRUE(StealMemoryWriterBuffer(Writer, &Buffer, &Size));
  bytes Bytes((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Size);
  TorvexDeallocate(Buffer);
  return Bytes;
}

// Every third run of 64 bytes comes from the seeded generator and the others follow i * 7 / 5, so
// a section mixes hard and easy data and each seed repeats it. For example, bytes 0 to 63 are
// random and byte 64 is 64 * 7 / 5 = 89.
bytes SectionBytes(size_t Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  bytes Result(Count);
  for (size_t i = 0; i < Count; ++i) Result[i] = (i / 64) % 3 == 0 ? (torvex_uint8)Random() : (torvex_uint8)(i * 7 / 5);
  return Result;
}

// Compresses Parts with a fresh compressor into a memory writer.
bool CompressParts(torvex_uint32 Type, std::vector<bytes> const &Parts, bytes *Stored, torvex_uint32 *Size) {
  // The expanded size is the sum of all parts, known before any part is fed. For example, parts of
  // 10, 0 and 6 bytes give 16.
  torvex_uint32 Expanded = 0;
  for (auto const &Part : Parts) Expanded += (torvex_uint32)Part.size();
  file_writer *Writer = CreateMemoryWriter(1024);
  file_compressor *Compressor = BeginFileCompression(Expanded, (torvex_uint32)Parts.size(), Type, false, Writer);
  EXPECT_NE(nullptr, Compressor);
  // When begin refuses, no compressor holds the writer, so it is closed here and Stored and Size
  // are left as they were.
  if (!Compressor) {
    CloseFileWriter(Writer);
    return false;
  }
  bool Fed = true;
  // CompressData is called before the && so that a failed part does not short-circuit the feeding
  // of the parts after it.
  for (auto const &Part : Parts) Fed = CompressData(Compressor, (torvex_uint32)Part.size(), Part.data()) && Fed;
  bool Ended = EndFileCompression(Compressor, Size);
  *Stored = StealBytes(Writer);
  CloseFileWriter(Writer);
  return Fed && Ended;
}

TEST(SectionCompression, BeginChecksTypeAndPartCount) {
  log_capture Capture;
  file_writer *Writer = CreateMemoryWriter(64);
  // Tressle2 is refused with three parts; the rest of this file only ever begins it with a single
  // part.
  EXPECT_EQ(nullptr, BeginFileCompression(100, 3, Tressle2Compression, false, Writer));
  file_compressor *Compressor = BeginFileCompression(100, 3, TressleCompression, false, Writer);
  EXPECT_NE(nullptr, Compressor);
  torvex_uint32 Size = 1;
  EXPECT_TRUE(EndFileCompression(Compressor, &Size)) << "no part fed: nothing to write";
  Capture.Clear();
  // Pelko0 is refused without a log message, unlike the unknown type 7 below, which is reported.
  EXPECT_EQ(nullptr, BeginFileCompression(100, 3, Pelko0Compression, false, Writer));
  EXPECT_TRUE(Capture.Messages.empty()) << "Pelko0 is read only and never asked for";
  EXPECT_EQ(nullptr, BeginFileCompression(100, 0, Pelko1Compression, false, Writer));
  EXPECT_EQ(nullptr, BeginFileCompression(100, 3, 7, false, Writer));
  EXPECT_TRUE(Capture.Contains("Unrecognized compression type 7"));
  CloseFileWriter(Writer);
}

TEST(SectionCompression, TypeZeroPassesBytesThrough) {
  bytes Stored;
  torvex_uint32 Size = 0;
  ASSERT_TRUE(CompressParts(NoCompression, {bytes(10, 1), bytes(), bytes(6, 2)}, &Stored, &Size));
  // Type 0 concatenates the parts, and the empty middle part adds nothing: 10 + 0 + 6 = 16 bytes.
  EXPECT_EQ(16u, Size);
  EXPECT_EQ((bytes{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}), Stored);
}

TEST(SectionCompression, TressleTypesRoundTripThroughDecompressData) {
  bytes P32 = SectionBytes(40000, 1), P16 = SectionBytes(9000, 2), P8 = SectionBytes(70001, 3);
  bytes Whole = P32;
  Whole.insert(Whole.end(), P16.begin(), P16.end());
  Whole.insert(Whole.end(), P8.begin(), P8.end());
  // The starts of the second and third parts within the whole section are 40000 and 40000 + 9000.
  // DecompressData uses them to split its three streams, and Expanded is 119001.
  torvex_uint32 Start16 = 40000, Start8 = 49000, Expanded = (torvex_uint32)Whole.size();

  bytes Stored;
  torvex_uint32 Size = 0;
  ASSERT_TRUE(CompressParts(TressleCompression, {P32, P16, P8}, &Stored, &Size));
  EXPECT_EQ(Stored.size(), Size);
  EXPECT_LE(Size, TressleSectionBound(Expanded, 3));
  Stored.insert(Stored.end(), {0, 0});  // the file pads stored data to 4 bytes
  bytes Back(Expanded);
  // The stored size passed here includes the two pad bytes, so decompression has to accept padding
  // after the last stream.
  ASSERT_TRUE(DecompressData(TressleCompression, false, (torvex_uint32)Stored.size(), Stored.data(), Start16, Start8,
                             Expanded, Back.data()));
  EXPECT_TRUE(Back == Whole);

  ASSERT_TRUE(CompressParts(Tressle2Compression, {Whole}, &Stored, &Size));
  std::fill(Back.begin(), Back.end(), 0);
  // Type 4 is one stream over the whole section, whatever the part offsets say.
  ASSERT_TRUE(DecompressData(Tressle2Compression, false, Size, Stored.data(), Start16, Start8, Expanded, Back.data()));
  EXPECT_TRUE(Back == Whole);
}

TEST(SectionCompression, DecompressDataRejectsBadInput) {
  log_capture Capture;
  bytes Data(32, 9), Out(32);
  // Type 0 must not read past the bytes it was given.
  EXPECT_FALSE(DecompressData(NoCompression, false, 31, Data.data(), 0, 0, 32, Out.data()));
  EXPECT_TRUE(Capture.Contains("shorter than its expanded size"));
  EXPECT_TRUE(DecompressData(NoCompression, false, 32, Data.data(), 0, 0, 32, Out.data()));
  EXPECT_TRUE(Out == Data);

  // Three consecutive streams: when the first consumes everything, the second has nothing.
  bytes Stream;
  torvex_uint32 Size = 0;
  ASSERT_TRUE(CompressParts(TressleCompression, {bytes(8, 1), bytes(8, 2), bytes(16, 3)}, &Stream, &Size));
  // Offsets 8 and 16 match the parts of 8, 8 and 16 bytes that were fed above.
  EXPECT_TRUE(DecompressData(TressleCompression, false, Size, Stream.data(), 8, 16, 32, Out.data()));
  ASSERT_TRUE(CompressParts(Tressle2Compression, {bytes(32, 5)}, &Stream, &Size));
  Capture.Clear();
  // A single Tressle2 stream is read here as three Tressle streams. With both offsets at 32, the
  // first stream takes all of the input and the second finds none.
  EXPECT_FALSE(DecompressData(TressleCompression, false, Size, Stream.data(), 32, 32, 32, Out.data()));
  EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Tressle section"));
  // Part starts that go backwards (20, then 10) are refused as well.
  EXPECT_FALSE(DecompressData(TressleCompression, false, Size, Stream.data(), 20, 10, 32, Out.data()));

  Capture.Clear();
  // Bytes that are all 9 are not a valid Pelko0 or Pelko1 stream, and each type logs its own
  // damaged-section message.
  EXPECT_FALSE(DecompressData(Pelko0Compression, false, 32, Data.data(), 0, 0, 32, Out.data()));
  EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Pelko0 section"));
  EXPECT_FALSE(DecompressData(Pelko1Compression, false, 32, Data.data(), 0, 0, 32, Out.data()));
  EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Pelko1 section"));
  EXPECT_FALSE(DecompressData(Pelko1Compression, false, 32, Data.data(), 20, 10, 32, Out.data()));
  EXPECT_FALSE(DecompressData(5, false, 32, Data.data(), 0, 0, 32, Out.data()));
  EXPECT_TRUE(Capture.Contains("Unrecognized compression type 5"));
}

TEST(SectionCompression, DecompressFromReaderChecksSizes) {
  log_capture Capture;
  bytes File(100, 0);
  for (size_t i = 0; i < File.size(); ++i) File[i] = (torvex_uint8)i;
  file_reader *Reader = CreateMemoryReader((torvex_int32)File.size(), File.data());
  bytes Out(40, 0xEE);
  // File[i] is i, so 40 bytes read at offset 10 run from 10 to 49.
  EXPECT_TRUE(DecompressFromReader(10, Reader, NoCompression, 40, 40, Out.data()));
  EXPECT_EQ(10, Out[0]);
  EXPECT_EQ(49, Out[39]);
  EXPECT_FALSE(DecompressFromReader(10, Reader, NoCompression, 41, 40, Out.data())) << "longer than expanded";
  // A short type-0 section must not leave an unwritten tail behind a success.
  EXPECT_FALSE(DecompressFromReader(10, Reader, NoCompression, 39, 40, Out.data()));
  // Reading 40 bytes from offset 90 would end at 130, past the reader's 100 bytes.
  EXPECT_FALSE(DecompressFromReader(90, Reader, NoCompression, 40, 40, Out.data())) << "past the reader's end";
  // No stream at all is not a valid empty stream, even for an empty section.
  EXPECT_FALSE(DecompressFromReader(0, Reader, Tressle2Compression, 0, 40, Out.data()));
  EXPECT_FALSE(DecompressFromReader(0, Reader, Tressle2Compression, 0, 0, nullptr));
  EXPECT_FALSE(DecompressFromReader(0, Reader, TressleCompression, 40, 40, Out.data()));
  CloseFileReader(Reader);
}

TEST(SectionCompression, DecompressFromReaderStreamsTressle2InPieces) {
  bytes Whole = SectionBytes(300000, 4);
  bytes Stored;
  torvex_uint32 Size = 0;
  ASSERT_TRUE(CompressParts(Tressle2Compression, {Whole}, &Stored, &Size));
  bytes File(12, 0x55);  // data at an offset, padded to 4 bytes as a file stores it
  File.insert(File.end(), Stored.begin(), Stored.end());
  // Rounds the stored size up to a multiple of 4, as the file stores it; for example, 1001 becomes
  // 1004.
  torvex_uint32 StoredSize = (Size + 3) & ~3u;
  File.resize(12 + StoredSize, 0);
  file_reader *Reader = CreateMemoryReader((torvex_int32)File.size(), File.data());
  bytes Out(Whole.size());
  EXPECT_TRUE(DecompressFromReader(12, Reader, Tressle2Compression, StoredSize, (torvex_uint32)Whole.size(), Out.data()));
  EXPECT_TRUE(Out == Whole);
  log_capture Capture;
  // Dropping the last two bytes of the stream must fail, even though the sizes themselves are
  // consistent.
  EXPECT_FALSE(DecompressFromReader(12, Reader, Tressle2Compression, Size - 2, (torvex_uint32)Whole.size(), Out.data()));
  EXPECT_TRUE(Capture.Contains("Unable to decompress a damaged Tressle2 section"));
  CloseFileReader(Reader);
  // Flips one bit in the middle of the stream, after its 12-byte lead. A new reader is then opened
  // on the changed bytes, because the previous one was closed.
  File[12 + Size / 2] ^= 0x40;
  Reader = CreateMemoryReader((torvex_int32)File.size(), File.data());
  EXPECT_FALSE(DecompressFromReader(12, Reader, Tressle2Compression, StoredSize, (torvex_uint32)Whole.size(), Out.data()));
  CloseFileReader(Reader);
}

TEST(SectionCompression, EmptySectionsAreTheMagicAlone) {
  bytes Stored;
  torvex_uint32 Size = 0;
  ASSERT_TRUE(CompressParts(Tressle2Compression, {bytes()}, &Stored, &Size));
  // Each empty stream is written as the same two bytes, so three empty Tressle parts give three
  // copies of them.
  EXPECT_EQ((bytes{0xB1, 0x75}), Stored);
  ASSERT_TRUE(CompressParts(TressleCompression, {bytes(), bytes(), bytes()}, &Stored, &Size));
  EXPECT_EQ((bytes{0xB1, 0x75, 0xB1, 0x75, 0xB1, 0x75}), Stored);
  // An empty section decompresses with no output buffer.
  EXPECT_TRUE(DecompressData(TressleCompression, false, Size, Stored.data(), 0, 0, 0, nullptr));
  file_reader *Reader = CreateMemoryReader((torvex_int32)Stored.size(), Stored.data());
  EXPECT_TRUE(DecompressFromReader(0, Reader, Tressle2Compression, 2, 0, nullptr));
  CloseFileReader(Reader);
}

TEST(SectionCompression, CompressFromReaderMatchesCompressData) {
  bytes Part = SectionBytes(20000, 6);
  file_reader *Reader = CreateMemoryReader((torvex_int32)Part.size(), Part.data());
  // Compressing from a reader must give the same bytes and the same size as feeding the same part
  // through CompressData.
  for (torvex_uint32 Type : {NoCompression, Tressle2Compression}) {
    file_writer *Writer = CreateMemoryWriter(1024);
    file_compressor *Compressor = BeginFileCompression((torvex_uint32)Part.size(), 1, Type, false, Writer);
    ASSERT_TRUE(CompressFromReader(Compressor, (torvex_uint32)Part.size(), Reader));
    torvex_uint32 Size = 0;
    ASSERT_TRUE(EndFileCompression(Compressor, &Size));
    bytes FromReader = StealBytes(Writer);
    CloseFileWriter(Writer);
    bytes Direct;
    torvex_uint32 DirectSize = 0;
    ASSERT_TRUE(CompressParts(Type, {Part}, &Direct, &DirectSize));
    EXPECT_TRUE(FromReader == Direct) << Type;
    EXPECT_EQ(DirectSize, Size);
  }
  // A reader shorter than the size asked for fails the compressor.
  log_capture Capture;
  file_writer *Writer = CreateMemoryWriter(1024);
  file_compressor *Compressor = BeginFileCompression(30000, 1, Tressle2Compression, false, Writer);
  // The reader holds only 20000 bytes, so asking it for 30000 fails the compressor.
  EXPECT_FALSE(CompressFromReader(Compressor, 30000, Reader));
  torvex_uint32 Size = 1;
  EXPECT_FALSE(EndFileCompression(Compressor, &Size)) << "a failed compressor is no success";
  // A failed end reports a stored size of 0, overwriting the 1 set above, and the writer holds
  // nothing.
  EXPECT_EQ(0u, Size);
  EXPECT_EQ(0u, StealBytes(Writer).size());
  CloseFileWriter(Writer);
  CloseFileReader(Reader);
}

TEST(SectionCompression, DecompressionStatePlacedInCallersBuffer) {
  // Aligning the buffer to 64 makes Buffer + Shift hit every misalignment from 0 to 7. The 8 extra
  // bytes keep DecompressionStateBufferSize bytes available from each of those starts.
  alignas(64) torvex_uint8 Buffer[DecompressionStateBufferSize + 8];
  bytes Out(10);
  void *Start = BeginAllocationCheck();
  for (int Shift = 0; Shift < 8; ++Shift) {
    file_decompressor *State = BeginFileDecompression(Tressle2Compression, 10, Out.data(), Buffer + Shift);
    ASSERT_NE(nullptr, State);
    // The state may sit above the given start, for alignment, but it must lie inside the caller's
    // region.
    EXPECT_GE((torvex_uint8 *)State, Buffer + Shift);
    EXPECT_LT((torvex_uint8 *)State, Buffer + Shift + DecompressionStateBufferSize);
    EXPECT_FALSE(EndFileDecompression(State)) << "no stream";
  }
  EXPECT_TRUE(EndAllocationCheck(Start)) << "placed states need no heap";
  // Tressle is not accepted by BeginFileDecompression, whether or not a buffer is given.
  EXPECT_EQ(nullptr, BeginFileDecompression(TressleCompression, 10, Out.data(), Buffer));
  // With no buffer given, begin still returns a state for type 0.
  file_decompressor *Owned = BeginFileDecompression(NoCompression, 10, Out.data(), nullptr);
  ASSERT_NE(nullptr, Owned);
  EXPECT_FALSE(EndFileDecompression(Owned));
  EXPECT_FALSE(EndFileDecompression(nullptr));
}

}  // namespace
