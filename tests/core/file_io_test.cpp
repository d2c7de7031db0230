/*
 * Covers the byte streams under file building. These are a growable memory writer with seeking,
 * buffer stealing, CRC accumulation and alignment, plus a memory reader and a catenating reader
 * over sub-readers. Copying a reader into a writer is tested as well. Custom readers, built from a
 * file_reader head followed by extra fields, model sources that report a larger size than they
 * deliver. Failures are checked through captured log messages, the writer's sticky failed state
 * and a heap failure countdown.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"
#include "torvex_system.h"
#include "writer_bytes.h"

namespace {

// A stolen buffer's block size (seen through the allocator) is the
// writer's capacity.
torvex_uint64 BlockSize(void *Block) {
  torvex_uint64 Size = GetAllocationHeader(Block)->Size;
  return Size;
}

TEST(MemoryWriter, GrowsToInitialSizeThenDoublesOrToWhatIsNeeded) {
  file_writer *Writer = CreateMemoryWriter(4096);
  ASSERT_NE(nullptr, Writer);
  std::vector<torvex_uint8> Data(10000, 0x5A);
  // Ten bytes in a 4096-byte writer allocate exactly 4096.
  ASSERT_TRUE(WriteBytes(Writer, 10, Data.data()));
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  ASSERT_TRUE(StealMemoryWriterBuffer(Writer, &Buffer, &Size));
  EXPECT_EQ(10u, Size);
  EXPECT_EQ(4096u, BlockSize(Buffer));
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);

  Writer = CreateMemoryWriter(4096);
  ASSERT_TRUE(WriteBytes(Writer, 10, Data.data()));
  // Reaching 10000 bytes needs more than 2 × 4096 = 8192, so the writer grows straight to 10000.
  ASSERT_TRUE(WriteBytes(Writer, 9990, Data.data()));
  ASSERT_TRUE(StealMemoryWriterBuffer(Writer, &Buffer, &Size));
  EXPECT_EQ(10000u, Size);
  EXPECT_EQ(10000u, BlockSize(Buffer)) << "twice 4096 is smaller than needed";
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
}

TEST(MemoryWriter, SeekPastEndGrowsAndSizeIsTheLargestEnd) {
  file_writer *Writer = CreateMemoryWriter(16);
  std::vector<torvex_uint8> Data(104, 0x11);
  // Seeking past the end is allowed and returns the new position.
  EXPECT_EQ(104u, SeekWriter(Writer, 104, FileSeekFromStart));
  ASSERT_TRUE(WriteBytes(Writer, 8, Data.data()));
  EXPECT_EQ(0u, SeekWriter(Writer, 0, FileSeekFromStart));
  // Rewriting the first 104 bytes leaves the position at 104, while the size stays at the furthest
  // byte written, 104 + 8 = 112.
  ASSERT_TRUE(WriteBytes(Writer, 104, Data.data()));
  EXPECT_EQ(104u, GetWriterPosition(Writer));
  EXPECT_EQ(112u, StealMemoryWriterBytes(Writer).size());
  CloseFileWriter(Writer);

  Writer = CreateMemoryWriter(16);
  ASSERT_TRUE(WriteBytes(Writer, 10, Data.data()));
  EXPECT_EQ(6u, SeekWriter(Writer, 4, FileSeekFromEnd)) << "a positive offset counts back from the end";
  EXPECT_EQ(8u, SeekWriter(Writer, 2, FileSeekFromCurrent));
  // An unknown origin returns 0.
  EXPECT_EQ(0u, SeekWriter(Writer, 0, 7));
  // Bytes skipped by a seek read as zero, never as stale heap.
  EXPECT_EQ(20u, SeekWriter(Writer, 20, FileSeekFromStart));
  std::vector<torvex_uint8> Bytes = StealMemoryWriterBytes(Writer);
  ASSERT_EQ(20u, Bytes.size());
  for (size_t i = 10; i < 20; ++i) EXPECT_EQ(0, Bytes[i]);
  CloseFileWriter(Writer);
}

TEST(MemoryWriter, SeekBeforeStartFailsWithItsMessage) {
  log_capture Capture;
  file_writer *Writer = CreateMemoryWriter(16);
  torvex_uint8 Data[4] = {1, 2, 3, 4};
  ASSERT_TRUE(WriteBytes(Writer, 4, Data));
  // From a 4-byte end, going 5 back would reach -1; the seek returns 0, logs that position and
  // sets the writer's failed flag.
  EXPECT_EQ(0u, SeekWriter(Writer, 5, FileSeekFromEnd));
  EXPECT_TRUE(Capture.Contains("Attempting to seek before beginning of a memory stream [r: -1]"));
  EXPECT_TRUE(WriterFailed(Writer));
  CloseFileWriter(Writer);
}

TEST(MemoryWriter, RejectsBadArgumentsAndReportsGrowthFailure) {
  log_capture Capture;
  // A zero initial size is refused.
  EXPECT_EQ(nullptr, CreateMemoryWriter(0));
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
  file_writer *Writer = CreateMemoryWriter(16);
  void *Buffer = nullptr;
  // Stealing needs both out-parameters.
  EXPECT_FALSE(StealMemoryWriterBuffer(Writer, &Buffer, nullptr));

  torvex_uint8 Data[32] = {};
  // With the countdown at 0 the growth allocation fails, the write returns false, and the writer
  // then reports failure.
  SetSystemHeapFailureCountdown(0);
  EXPECT_FALSE(WriteBytes(Writer, 32, Data));
  SetSystemHeapFailureCountdown(-1);
  EXPECT_TRUE(Capture.Contains("Unable to grow memory stream to requested size [r: 32 curr: 0]"));
  EXPECT_TRUE(WriterFailed(Writer));
  CloseFileWriter(Writer);

  SetSystemHeapFailureCountdown(0);
  // Here the writer's own allocation fails, so creation returns null.
  EXPECT_EQ(nullptr, CreateMemoryWriter(16));
  SetSystemHeapFailureCountdown(-1);
  EXPECT_TRUE(Capture.Contains("Unable to allocate a memory writer..."));
}

TEST(MemoryWriter, SecondStealFailsAndCloseFreesABufferGrownAfterASteal) {
  void *Start = BeginAllocationCheck();
  file_writer *Writer = CreateMemoryWriter(8);
  torvex_uint8 Data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Twelve bytes overflow the initial 8, so the buffer grows before it is stolen.
  ASSERT_TRUE(WriteBytes(Writer, 12, Data));
  std::vector<torvex_uint8> First = StealMemoryWriterBytes(Writer);
  EXPECT_EQ(std::vector<torvex_uint8>(Data, Data + 12), First);
  // The writer carries on after the steal with a buffer of its own.
  ASSERT_TRUE(WriteBytes(Writer, 5, Data));
  // The steal restarts the writer at position 0, so five more bytes put it at 5.
  EXPECT_EQ(5u, GetWriterPosition(Writer));
  // Buffer and Size start with other values to show that a failed steal resets both.
  void *Buffer = (void *)1;
  torvex_uint32 Size = 7;
  // A second steal fails even though data was written after the first.
  EXPECT_FALSE(StealMemoryWriterBuffer(Writer, &Buffer, &Size));
  EXPECT_EQ(nullptr, Buffer);
  EXPECT_EQ(0u, Size);
  CloseFileWriter(Writer);
  EXPECT_TRUE(EndAllocationCheck(Start)) << "the buffer grown after the steal is freed";
}

TEST(FileWriterCRC, CoversExactlyTheBytesWrittenWhileOn) {
  file_writer *Writer = CreateMemoryWriter(4);
  std::string Before = "not counted", Counted = "123456789", After = "also not";
  WriteBytes(Writer, (torvex_uint32)Before.size(), Before.data());
  // Only bytes written between BeginCRC and EndCRC count; the 4 + 5 split gives the check value of
  // the nine digits.
  BeginCRC(Writer);
  WriteBytes(Writer, 4, Counted.data());
  WriteBytes(Writer, 5, Counted.data() + 4);
  EXPECT_EQ(0xCBF43926u, EndCRC(Writer));
  WriteBytes(Writer, (torvex_uint32)After.size(), After.data());
  // After EndCRC, later writes leave Writer->CRC unchanged.
  EXPECT_EQ(0xCBF43926u, Writer->CRC);
  CloseFileWriter(Writer);
}

TEST(MemoryReader, ReadsCutsShortAndChecksItsArguments) {
  log_capture Capture;
  char const Text[] = "0123456789";
  file_reader *Reader = CreateMemoryReader(10, Text);
  ASSERT_NE(nullptr, Reader);
  char Buffer[16] = {};
  // ReadAtMost takes a position and a count and returns the bytes read: 4 from position 3, only 2
  // of 10 from position 8, and 0 at the end without an error.
  EXPECT_EQ(4u, ReadAtMost(Reader, 3, 4, Buffer));
  EXPECT_EQ("3456", std::string(Buffer, 4));
  EXPECT_EQ(2u, ReadAtMost(Reader, 8, 10, Buffer));
  EXPECT_EQ(0u, ReadAtMost(Reader, 10, 10, Buffer));
  EXPECT_TRUE(Capture.Messages.empty());
  // A position past the end, 11 of 10, is a parameter error rather than a short read.
  EXPECT_EQ(0u, ReadAtMost(Reader, 11, 1, Buffer));
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
  torvex_uint32 Size = 0;
  EXPECT_TRUE(GetReaderSize(Reader, &Size));
  EXPECT_EQ(10u, Size);
  CloseFileReader(Reader);

  Capture.Clear();
  // A negative size and a null buffer with a non-zero size are refused with one message each; a
  // zero-size reader over null is valid.
  EXPECT_EQ(nullptr, CreateMemoryReader(-1, Text));
  EXPECT_EQ(nullptr, CreateMemoryReader(1, nullptr));
  EXPECT_EQ(2, (int)Capture.Messages.size());
  Reader = CreateMemoryReader(0, nullptr);
  ASSERT_NE(nullptr, Reader);
  CloseFileReader(Reader);
}

// A reader that claims a size but delivers only the first Available bytes.
struct short_reader {
  file_reader Head;
  torvex_uint32 Claimed, Available;
};
// Delivers at most Available - Position bytes of 0x77, and none at or past Available, whatever
// size is claimed.
torvex_uint32 ReadShort(file_reader *Head, torvex_uint32 Position, torvex_uint32 Count, void *Buffer) {
  short_reader *Reader = (short_reader *)Head;
  if (Position >= Reader->Available) return 0;
  torvex_uint32 Got = Reader->Available - Position < Count ? Reader->Available - Position : Count;
  std::memset(Buffer, 0x77, Got);
  return Got;
}
bool GetShortSize(file_reader *Head, torvex_uint32 *Size) {
  *Size = ((short_reader *)Head)->Claimed;
  return true;
}
void CloseShort(file_reader *) {}

bool FailSize(file_reader *, torvex_uint32 *) { return false; }

TEST(CatenatingReader, ReadsAcrossSubReadersAndClosesOnlyItself) {
  char const First[] = "abcde", Second[] = "FGHIJKL";
  file_reader *Parts[2] = {CreateMemoryReader(5, First), CreateMemoryReader(7, Second)};
  // The size is the sum of the parts, 5 + 7 = 12, and a read at 3 takes "de" from the first part
  // and "FG" from the second.
  file_reader *Reader = CreateCatenatingReader(2, Parts);
  ASSERT_NE(nullptr, Reader);
  torvex_uint32 Size = 0;
  EXPECT_TRUE(GetReaderSize(Reader, &Size));
  EXPECT_EQ(12u, Size);
  char Buffer[16] = {};
  EXPECT_EQ(4u, ReadAtMost(Reader, 3, 4, Buffer));
  EXPECT_EQ("deFG", std::string(Buffer, 4));
  EXPECT_EQ(12u, ReadAtMost(Reader, 0, 16, Buffer));
  EXPECT_EQ("abcdeFGHIJKL", std::string(Buffer, 12));
  EXPECT_EQ(0u, ReadAtMost(Reader, 12, 1, Buffer));
  EXPECT_EQ(0u, ReadAtMost(Reader, 2, 0, Buffer));
  CloseFileReader(Reader);
  // The sub-readers are still the caller's to use and close.
  EXPECT_EQ(2u, ReadAtMost(Parts[1], 5, 2, Buffer));
  CloseFileReader(Parts[0]);
  CloseFileReader(Parts[1]);
}

TEST(CatenatingReader, BadReadsGiveZeroBytesNotAllOnes) {
  log_capture Capture;
  char const Text[] = "0123456789";
  file_reader *Part = CreateMemoryReader(10, Text);
  file_reader *Reader = CreateCatenatingReader(1, &Part);
  char Buffer[4];
  // A null buffer, and a position or count above the signed 32-bit range, each fail with an error
  // and return 0.
  EXPECT_EQ(0u, ReadAtMost(Reader, 0, 4, nullptr));
  EXPECT_EQ(0u, ReadAtMost(Reader, 0xFFFFFFFFu, 4, Buffer)) << "a negative position";
  EXPECT_EQ(0u, ReadAtMost(Reader, 0, 0x80000000u, Buffer)) << "a negative count";
  EXPECT_EQ(3, Capture.CountOfType(ErrorLog));
  CloseFileReader(Reader);

  // A sub-reader that delivers less than its size fails the read.
  short_reader Short = {{CloseShort, ReadShort, GetShortSize}, 8, 4};
  file_reader *Parts[2] = {Part, &Short.Head};
  Reader = CreateCatenatingReader(2, Parts);
  EXPECT_EQ(4u, ReadAtMost(Reader, 8, 4, Buffer));
  EXPECT_EQ(0u, ReadAtMost(Reader, 12, 4, Buffer));
  EXPECT_TRUE(Capture.Contains("Unable to read expected number of bytes from a sub-Reader"));
  CloseFileReader(Reader);

  short_reader NoSize = {{CloseShort, ReadShort, FailSize}, 0, 0};
  Parts[1] = &NoSize.Head;
  // A part whose size cannot be read, or a null part, makes creation return null.
  EXPECT_EQ(nullptr, CreateCatenatingReader(2, Parts));
  EXPECT_TRUE(Capture.Contains("Unable to obtain reader size in CatenatingReader"));
  Parts[1] = nullptr;
  EXPECT_EQ(nullptr, CreateCatenatingReader(2, Parts));
  CloseFileReader(Part);
}

TEST(CopyReaderToWriter, CopiesEverythingAcrossBlocks) {
  std::vector<torvex_uint8> Data(200000);
  for (size_t i = 0; i < Data.size(); ++i) Data[i] = (torvex_uint8)(i * 13);
  // 200000 bytes go far past the writer's first 1024, so the writer grows many times during the
  // copy.
  file_reader *Reader = CreateMemoryReader((torvex_int32)Data.size(), Data.data());
  file_writer *Writer = CreateMemoryWriter(1024);
  torvex_uint32 Copied = 0;
  EXPECT_TRUE(CopyReaderToWriter(Writer, Reader, &Copied));
  EXPECT_EQ(200000u, Copied);
  EXPECT_EQ(Data, StealMemoryWriterBytes(Writer));
  CloseFileWriter(Writer);
  CloseFileReader(Reader);
}

TEST(CopyReaderToWriter, FailsWhenTheReaderEndsBeforeItsSize) {
  log_capture Capture;
  short_reader Reader = {{CloseShort, ReadShort, GetShortSize}, 100000, 70000};
  file_writer *Writer = CreateMemoryWriter(1024);
  torvex_uint32 Copied = 0;
  // The copy stops after the 70000 bytes delivered, reports them in Copied and logs the 30000
  // missing.
  EXPECT_FALSE(CopyReaderToWriter(Writer, &Reader.Head, &Copied));
  EXPECT_EQ(70000u, Copied);
  EXPECT_TRUE(Capture.Contains("Unable to read 30000 of 100000 bytes to copy"));
  CloseFileWriter(Writer);
  // A null writer fails the parameter check; Copied may be null.
  EXPECT_FALSE(CopyReaderToWriter(nullptr, &Reader.Head, nullptr));
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
}

TEST(AlignWriter, PadsWithZerosToTheAlignment) {
  log_capture Capture;
  file_writer *Writer = CreateMemoryWriter(64);
  torvex_uint8 Data[13];
  std::memset(Data, 0xEE, sizeof(Data));
  WriteBytes(Writer, 13, Data);
  // 13 bytes need 3 zeros to reach 16; an already aligned position adds none.
  EXPECT_EQ(3u, AlignWriter(Writer, 8));
  EXPECT_EQ(0u, AlignWriter(Writer, 8));
  // Alignment 0 adds nothing and logs nothing, whereas 6 is refused with a parameter error.
  EXPECT_EQ(0u, AlignWriter(Writer, 0));
  EXPECT_TRUE(Capture.Messages.empty());
  EXPECT_EQ(0u, AlignWriter(Writer, 6));
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
  std::vector<torvex_uint8> Bytes = StealMemoryWriterBytes(Writer);
  ASSERT_EQ(16u, Bytes.size());
  EXPECT_EQ(0, Bytes[13] | Bytes[14] | Bytes[15]);
  CloseFileWriter(Writer);
}

}  // namespace
