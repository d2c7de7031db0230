/*
 * Tests the memory arena: creating and freeing it, how pushes treat zero and negative sizes,
 * alignment and placement after the block's link header, clearing, and behaviour when the heap
 * runs out. BeginAllocationCheck and EndAllocationCheck bracket a test to confirm that every heap
 * allocation is returned. log_capture collects logged messages, and heap_failure_guard makes heap
 * allocation fail while it is alive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"

namespace {

TEST(MemoryArena, ZeroSizeGivesNullSilentlyAndNegativeSizeIsAParameterCheck) {
  memory_arena *Arena = NewMemoryArena();
  ASSERT_NE(nullptr, Arena);
  // A new arena aligns pushes to 4 bytes.
  EXPECT_EQ(4, Arena->Alignment);
  log_capture Capture;
  EXPECT_EQ(nullptr, MemoryArenaPush(Arena, 0));
  EXPECT_TRUE(Capture.Messages.empty());
  // A negative size logs a parameter check and a zero size logs nothing. Blocks stays null, so
  // neither push allocated.
  EXPECT_EQ(nullptr, MemoryArenaPush(Arena, -1));
  ASSERT_EQ(1u, Capture.Messages.size());
  EXPECT_EQ(ArenaLogOrigin, Capture.Messages[0].Origin);
  EXPECT_EQ(nullptr, Arena->Blocks);
  FreeMemoryArena(Arena);
  FreeMemoryArena(nullptr);
}

TEST(MemoryArena, PushesAreAlignedBehindTheSixteenByteLinkHeader) {
  void *Start = BeginAllocationCheck();
  memory_arena *Arena = NewMemoryArena();
  for (torvex_int64 Alignment : {0, 4, 16, 32}) {
    Arena->Alignment = Alignment;
    for (torvex_int64 Size : {1, 7, 100, 4096}) {
      char *Data = (char *)MemoryArenaPush(Arena, Size);
      ASSERT_NE(nullptr, Data);
      std::memset(Data, 0x5A, (size_t)Size);
      // An alignment of 0 falls back to 4.
      torvex_int64 Expected = Alignment == 0 ? 4 : Alignment;
      EXPECT_EQ(0u, (torvex_uintaddr)Data % Expected);
      char *HeapBlock = (char *)Arena->Blocks;  // the newest block starts with its link header
      // Data starts 16 bytes into the newest block when the alignment is 16 or less, and at the
      // alignment otherwise. The memset above confirms that the whole range is writable.
      EXPECT_EQ(Alignment <= 16 ? 16 : Alignment, Data - HeapBlock);
      torvex_uint64 BlockSize = GetAllocationHeader(HeapBlock)->Size;
      // The heap block must hold the header offset plus the pushed bytes.
      EXPECT_GE(BlockSize, (torvex_uint64)(Data - HeapBlock + Size));
    }
  }
  FreeMemoryArena(Arena);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(MemoryArena, ClearFreesEveryBlockAndTheArenaTakesPushesAgain) {
  void *Start = BeginAllocationCheck();
  memory_arena *Arena = NewMemoryArena();
  // The inner check wraps only the pushes, so it measures the blocks alone.
  void *Outer = BeginAllocationCheck();
  for (int i = 0; i < 10; ++i) ASSERT_NE(nullptr, MemoryArenaPush(Arena, 24));
  ClearMemoryArena(Arena);
  EXPECT_EQ(nullptr, Arena->Blocks);
  EXPECT_TRUE(EndAllocationCheck(Outer)) << "clear frees every block";
  // After a clear, the arena takes new pushes.
  int *Value = (int *)MemoryArenaPush(Arena, sizeof(int));
  ASSERT_NE(nullptr, Value);
  *Value = 7;
  log_capture Capture;
  ClearMemoryArena(nullptr);
  EXPECT_TRUE(Capture.Contains("Parameter check failed."));
  FreeMemoryArena(Arena);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(MemoryArena, OutOfMemoryGivesNullAndKeepsTheBlocks) {
  void *Start = BeginAllocationCheck();
  {
    heap_failure_guard NoHeap(0);
    // Under this guard, creating an arena returns null.
    EXPECT_EQ(nullptr, NewMemoryArena());
  }
  memory_arena *Arena = NewMemoryArena();
  void *First = MemoryArenaPush(Arena, 8);
  void *Blocks = Arena->Blocks;
  {
    log_capture Capture;
    heap_failure_guard NoHeap(0);
    EXPECT_EQ(nullptr, MemoryArenaPush(Arena, 8));
    EXPECT_TRUE(Capture.Contains("Unable to allocate"));
  }
  // A failed push logs, returns null and leaves the block list and earlier pushes in place.
  EXPECT_EQ(Blocks, Arena->Blocks);
  EXPECT_NE(nullptr, First);
  FreeMemoryArena(Arena);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

}  // namespace
