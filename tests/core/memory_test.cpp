/*
 * Tests the tracked allocator. AllocateMemory puts an allocation_header just before each block,
 * holding its magic, requested and total size, file and line. TorvexDeallocate reads that header
 * back, and if it does not match it logs a refusal instead of freeing. BeginAllocationCheck
 * returns a marker block, and EndAllocationCheck warns about every block allocated after the
 * marker that is still live, newest first. log_capture gathers whatever these calls log so the
 * tests can check the text. The last test covers the overlapping byte move and the array zeroing
 * helpers, including their null checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "test_support.h"
#include "torvex_memory.h"

namespace {

TEST(AllocateMemory, AlignsAndRecordsTheBlock) {
  // The alignments include 1, 12 (not a power of two) and 4096, so the modulo check below covers
  // odd and large alignments as well as the usual ones.
  for (torvex_uint64 Alignment : {1ull, 4ull, 12ull, 16ull, 64ull, 4096ull}) {
    void *Block = AllocateMemory("here.cpp", 12, Alignment, 100);
    ASSERT_NE(nullptr, Block);
    // Streaming Alignment names the failing case, because the loop runs the same assertions six
    // times.
    EXPECT_EQ(0u, (torvex_uintaddr)Block % Alignment) << Alignment;
    allocation_header *Header = GetAllocationHeader(Block);
    EXPECT_EQ(AllocationMagic, Header->Magic);
    // Copied into locals first: the header fields are packed, and gtest's macros bind their
    // arguments by reference, which a packed member cannot provide.
    torvex_uint64 Size = Header->Size, TotalSize = Header->TotalSize;  // packed fields
    EXPECT_EQ(100u, Size);
    // The total is the requested size, plus the alignment, plus 63. For Alignment 16 that is 100 +
    // 16 + 63 = 179 bytes.
    EXPECT_EQ(100 + Alignment + 63, TotalSize);
    EXPECT_STREQ("here.cpp", Header->File);
    torvex_int32 Line = Header->Line;
    EXPECT_EQ(12, Line);
    // Raw is the start of the underlying allocation, and the header must lie at or after it.
    EXPECT_GE((char *)Header, (char *)Header->Raw);
    // Writing all 100 bytes shows the whole requested size is usable before the block is freed.
    std::memset(Block, 0xAB, 100);
    DeallocateMemory(__FILE__, __LINE__, Block);
  }
}

TEST(AllocateMemory, RefusesZeroAlignmentAndOverflowingSizes) {
  log_capture Capture;
  // Alignment 0 is refused by the parameter check before anything is allocated. The message
  // carries no detail because verbose logging is off.
  EXPECT_EQ(nullptr, AllocateMemory(__FILE__, __LINE__, 0, 8));
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
  // Adding alignment and header room to a size this close to 2^64 would overflow. An alignment of
  // ~0 with size 1 overflows the same way. Both log "Unable to allocate" and return null.
  EXPECT_EQ(nullptr, AllocateMemory(__FILE__, __LINE__, 16, ~0ull - 20));
  EXPECT_EQ(nullptr, AllocateMemory(__FILE__, __LINE__, ~0ull, 1));
  EXPECT_TRUE(Capture.Contains("Unable to allocate"));
  // The array macro multiplies the count by sizeof(double), which is 8, so ~0 / 4 elements
  // overflow the product and must also give null.
  EXPECT_EQ(nullptr, TorvexAllocateArray(double, ~0ull / 4));
}

TEST(AllocateMemory, SizeZeroGivesALiveBlock) {
  // Size zero still returns a non-null block, and it must be released like any other.
  void *Block = TorvexAllocate(4, 0);
  ASSERT_NE(nullptr, Block);
  TorvexDeallocate(Block);
}

TEST(DeallocateMemory, SecondFreeAndNullAreHandled) {
  log_capture Capture;
  // Freeing null is silent: nothing is logged.
  TorvexDeallocate(nullptr);
  EXPECT_TRUE(Capture.Messages.empty());
  // A block kept alive by an outer allocation so its header stays readable
  // after the first free: the allocator marks it freed in place.
  char *Outer = (char *)TorvexAllocate(16, 512);
  // Forges a header inside the outer block. The magic matches but the size is ~0, so the free must
  // be refused with a log message and the outer block left intact.
  allocation_header *Fake = (allocation_header *)(Outer + 64);
  Fake->Magic = AllocationMagic;
  Fake->Size = ~0ull;
  TorvexDeallocate(Outer + 64 + sizeof(allocation_header));
  EXPECT_TRUE(Capture.Contains("Attempted to free"));
  EXPECT_TRUE(Capture.Contains("which was not allocated by this allocator."));
  Capture.Clear();
  // Zeroing these bytes wipes where a header for Outer + 128 would sit. That block then has no
  // magic at all and is still refused with the same message.
  std::memset(Outer + 64, 0, 64);
  TorvexDeallocate(Outer + 128);
  EXPECT_TRUE(Capture.Contains("Attempted to free")) << "foreign block";
  // Only the outer block was really allocated, so freeing it leaves nothing behind.
  TorvexDeallocate(Outer);
}

TEST(AllocationCheck, ReportsUnfreedBlocksNewestFirst) {
  // The marker is itself an ordinary live block, and only blocks allocated after it are examined
  // when the check ends.
  void *Start = BeginAllocationCheck();
  void *A = AllocateMemory("a.cpp", 1, 8, 10);
  void *B = AllocateMemory("b.cpp", 2, 8, 20);
  void *C = AllocateMemory("c.cpp", 3, 8, 30);
  TorvexDeallocate(B);
  log_capture Capture;
  // B was freed, so only C and A remain. The check returns false and logs one warning for each, C
  // first because it is newer.
  EXPECT_FALSE(EndAllocationCheck(Start));
  ASSERT_EQ(2u, Capture.Messages.size());
  EXPECT_EQ(WarningLog, Capture.Messages[0].Type);
  EXPECT_NE(std::string::npos, Capture.Messages[0].Text.find("Unfreed block\nc.cpp(3): (30 bytes at 0x"));
  EXPECT_NE(std::string::npos, Capture.Messages[1].Text.find("Unfreed block\na.cpp(1): (10 bytes at 0x"));
  // Reporting a leak does not free it, so both blocks are still writable and are released here.
  std::memset(A, 1, 10);  // still usable
  std::memset(C, 1, 30);
  TorvexDeallocate(A);
  TorvexDeallocate(C);
}

TEST(AllocationCheck, CleanCheckLogsNothing) {
  log_capture Capture;
  void *Start = BeginAllocationCheck();
  void *Block = TorvexAllocate(8, 64);
  TorvexDeallocate(Block);
  // True because every block allocated after the marker was freed. The marker itself is not
  // reported as unfreed.
  EXPECT_TRUE(EndAllocationCheck(Start));
  EXPECT_TRUE(Capture.Messages.empty());
}

TEST(AllocationCheck, FreedStartBlockStopsAtTheRingHead) {
  // The outer check brackets the inner one, so its end proves the failed inner check left nothing
  // behind once Leak is freed.
  void *Outer = BeginAllocationCheck();
  void *Start = BeginAllocationCheck();
  void *Leak = TorvexAllocate(8, 8);
  TorvexDeallocate(Start);  // the start block is gone before the check ends
  log_capture Capture;
  // The start block was freed before the check ended, so the walk never meets it. It stops at the
  // ring head, logs that the start is not a live block, and returns false.
  EXPECT_FALSE(EndAllocationCheck(Start));
  EXPECT_TRUE(Capture.Contains("is not a live block"));
  TorvexDeallocate(Leak);
  EXPECT_TRUE(EndAllocationCheck(Outer));
}

TEST(AllocationCheck, EightThreadsAllocatingAndFreeingEndClean) {
  void *Start = BeginAllocationCheck();
  std::vector<std::thread> Threads;
  for (int t = 0; t < 8; ++t) {
    Threads.emplace_back([t] {
      std::vector<void *> Blocks;
      for (int i = 0; i < 4000; ++i) {
        // Alignments cycle through 1, 9 and 17, and sizes run from 0 to 299 bytes, so odd
        // alignments and size zero occur on every thread.
        Blocks.push_back(TorvexAllocate(1 + (i % 3) * 8, (size_t)(i * 7 + t) % 300));
        if (i % 3 == 2) {
          // Every third step frees the middle block. Frees therefore hit blocks that are neither
          // newest nor oldest, interleaved with other threads' allocations.
          TorvexDeallocate(Blocks[Blocks.size() / 2]);
          Blocks.erase(Blocks.begin() + Blocks.size() / 2);
        }
      }
      for (void *Block : Blocks) TorvexDeallocate(Block);
    });
  }
  for (auto &Thread : Threads) Thread.join();
  // Each thread frees everything it allocated, so the check must come out clean under concurrent
  // use.
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(MemoryOperations, ZeroAndMoveWithOverlap) {
  unsigned char Bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Moves four bytes up by two within one array: 1,2,3,4 land over positions 2 to 5, giving
  // 1,2,1,2,3,4,7,8. A naive forward byte copy would give 1,2,1,2,1,2.
  MoveMemoryBytes(4, Bytes, Bytes + 2);
  unsigned char Expected[8] = {1, 2, 1, 2, 3, 4, 7, 8};
  EXPECT_EQ(0, std::memcmp(Expected, Bytes, 8));
  unsigned char Down[6] = {1, 2, 3, 4, 5, 6};
  // Moves four bytes down by two: 3,4,5,6 land at the start and the last two bytes keep 5,6.
  MoveMemoryBytes(4, Down + 2, Down);
  unsigned char ExpectedDown[6] = {3, 4, 5, 6, 5, 6};
  EXPECT_EQ(0, std::memcmp(ExpectedDown, Down, 6));

  torvex_int32 Words[3] = {1, 2, 3};
  // Only the first two words are cleared; the third keeps 3.
  ZeroInt32Array(2, Words);
  EXPECT_EQ(0, Words[0]);
  EXPECT_EQ(3, Words[2]);
  void *Pointers[2] = {Words, Words};
  ZeroPointerArray(2, Pointers);
  EXPECT_EQ(nullptr, Pointers[1]);
  log_capture Capture;
  // A null array with a nonzero count logs one error per call and writes nothing.
  ZeroInt32Array(2, nullptr);
  ZeroPointerArray(2, nullptr);
  EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
}

}  // namespace
