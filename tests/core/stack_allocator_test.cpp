/*
 * Tests a stack allocator that hands out fixed-size units from blocks linked newest-first through
 * LastBlock and Previous, with each unit numbered from zero in push order. StackInitialize lets
 * the chain grow without limit. StackInitializeWithDirectory and
 * StackInitializeWithDirectoryBlocks instead keep a BlockDirectory with a cap of MaxActiveBlocks.
 * Most tests sit between BeginAllocationCheck and EndAllocationCheck, so everything a stack
 * allocates must be freed by StackCleanUp. Errors are counted through log_capture, and
 * heap_failure_guard makes heap allocations fail while it is in scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_stack_allocator.h"

namespace {

// Each unit is 24 bytes. Words[0] is stamped with the unit's index, so a later lookup can show it
// returned that exact unit.
struct record {
  torvex_uint32 Words[6];
};

// Walks from the newest block back to the oldest, so it returns 0 for a fresh or cleaned-up stack.
int CountBlocks(stack_allocator const &Stack) {
  int Count = 0;
  for (stack_block const *Block = Stack.LastBlock; Block; Block = Block->Previous) ++Count;
  return Count;
}

TEST(StackAllocator, UnitPastTheFirstBlockIsFoundByWalkingBackAndUnitsNeverMove) {
  void *Start = BeginAllocationCheck();
  stack_allocator Stack;
  // With 65536 units per block, 65536*2+10 pushes fill two blocks and put 10 units in a third:
  // indices 0-65535, 65536-131071 and 131072-131081.
  StackInitialize(&Stack, sizeof(record), 65536);
  EXPECT_EQ(nullptr, Stack.LastBlock) << "initialising allocates nothing";
  std::vector<record *> Units;
  for (torvex_int32 i = 0; i < 65536 * 2 + 10; ++i) {
    // Index starts at -5 so that a call which failed to write the index would fail the next
    // assertion.
    torvex_int32 Index = -5;
    record *Unit = (record *)NewStackUnit(&Stack, &Index);
    ASSERT_NE(nullptr, Unit);
    ASSERT_EQ(i, Index);
    Unit->Words[0] = (torvex_uint32)i;
    // The pointers are kept so the lookups below can show that adding blocks never relocated
    // earlier units.
    Units.push_back(Unit);
  }
  EXPECT_EQ(3, CountBlocks(Stack));
  EXPECT_EQ(65536u, Stack.LastBlock->Previous->FirstIndex);
  // These indices are the first and last unit of each full block and the final unit, which covers
  // every block boundary.
  for (torvex_int32 Index : {0, 65535, 65536, 131071, 131072, 131081}) {
    record *Unit = (record *)GetStackUnit(&Stack, Index);
    EXPECT_EQ(Units[Index], Unit) << Index;
    EXPECT_EQ((torvex_uint32)Index, Unit->Words[0]);
  }
  StackCleanUp(&Stack);
  EXPECT_EQ(0u, Stack.TotalUsedUnitCount);
  EXPECT_EQ(nullptr, Stack.LastBlock);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(StackAllocator, PopFreesExactlyTheEmptiedBlocks) {
  void *Start = BeginAllocationCheck();
  stack_allocator Stack;
  // Blocks hold 256 units of 4 bytes, so 276 pushes leave one full block and 20 units in a second.
  StackInitialize(&Stack, 4, 256);
  for (int i = 0; i < 256 + 20; ++i) ASSERT_NE(nullptr, NewStackUnit(&Stack, nullptr));
  stack_block *First = Stack.LastBlock->Previous;
  // Popping zero units changes nothing.
  PopStackUnits(&Stack, 0);
  EXPECT_EQ(276u, Stack.TotalUsedUnitCount);
  EXPECT_EQ(2, CountBlocks(Stack));
  PopStackUnits(&Stack, 20);  // exactly the units of the last block
  // Emptying the newest block frees it, so the older block becomes LastBlock again.
  EXPECT_EQ(First, Stack.LastBlock);
  EXPECT_EQ(256u, Stack.TotalUsedUnitCount);
  // Popping 6 of the 256 units in a block leaves 250 in it and frees no block.
  PopStackUnits(&Stack, 6);
  EXPECT_EQ(250u, Stack.LastBlock->UsedUnitCount);
  torvex_int32 Index;
  ASSERT_NE(nullptr, NewStackUnit(&Stack, &Index));
  EXPECT_EQ(250, Index) << "pushing after a pop reuses the block";
  PopStackUnits(&Stack, 100000);  // more than exist empties the stack
  EXPECT_EQ(0u, Stack.TotalUsedUnitCount);
  EXPECT_EQ(nullptr, Stack.LastBlock);
  // Once the stack is empty, numbering restarts at 0.
  ASSERT_NE(nullptr, NewStackUnit(&Stack, &Index));
  EXPECT_EQ(0, Index);
  StackCleanUp(&Stack);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(StackAllocator, GetStackUnitRejectsAnIndexNeverHandedOut) {
  stack_allocator Stack;
  StackInitialize(&Stack, 8, 16);
  log_capture Capture;
  // This lookup and the ones for 20, -1 and 15 each log one error, which gives the count of 4
  // checked below; index 14 is still live after popping 5 of 20.
  EXPECT_EQ(nullptr, GetStackUnit(&Stack, 0)) << "empty stack";
  for (int i = 0; i < 20; ++i) NewStackUnit(&Stack, nullptr);
  EXPECT_EQ(nullptr, GetStackUnit(&Stack, 20));
  EXPECT_EQ(nullptr, GetStackUnit(&Stack, -1));
  PopStackUnits(&Stack, 5);
  EXPECT_EQ(nullptr, GetStackUnit(&Stack, 15)) << "popped";
  EXPECT_NE(nullptr, GetStackUnit(&Stack, 14));
  EXPECT_EQ(4, Capture.CountOfType(ErrorLog));
  EXPECT_EQ(StackAllocatorLogOrigin, Capture.Messages[0].Origin);
  StackCleanUp(&Stack);
}

TEST(StackAllocator, DirectoryStackHandsOutItsMaximumThenNull) {
  void *Start = BeginAllocationCheck();
  stack_allocator Stack;
  // A limit of 8192 units fits in a single block of 8192, so MaxActiveBlocks is 1.
  ASSERT_TRUE(StackInitializeWithDirectory(&Stack, 12, 8192));
  EXPECT_EQ(8192u, Stack.UnitsPerBlock);
  EXPECT_EQ(1u, Stack.MaxActiveBlocks);
  torvex_int32 Index = 0;
  for (torvex_int32 i = 0; i < 8192; ++i) ASSERT_NE(nullptr, NewStackUnit(&Stack, &Index));
  EXPECT_EQ(8191, Index);
  // The 8193rd push exceeds the cap, so it returns null and writes -1 to the index.
  EXPECT_EQ(nullptr, NewStackUnit(&Stack, &Index));
  EXPECT_EQ(-1, Index);
  EXPECT_EQ(Stack.BlockDirectory[0], Stack.LastBlock);
  StackCleanUp(&Stack);
  EXPECT_EQ(nullptr, Stack.BlockDirectory);
  EXPECT_EQ(nullptr, NewStackUnit(&Stack, &Index)) << "a cleaned-up directory stack takes no units";

  // The limit of 20000 rounds up to 3 blocks of 8192, which gives room for 24576 units.
  ASSERT_TRUE(StackInitializeWithDirectory(&Stack, 4, 20000));  // three blocks
  for (torvex_int32 i = 0; i < 3 * 8192; ++i) {
    torvex_int32 *Unit = (torvex_int32 *)NewStackUnit(&Stack, nullptr);
    ASSERT_NE(nullptr, Unit) << "the limit rounds up to whole blocks: " << i;
    *Unit = i;
  }
  EXPECT_EQ(nullptr, NewStackUnit(&Stack, nullptr));
  for (torvex_int32 i : {0, 8191, 8192, 16384, 24575}) EXPECT_EQ(i, *(torvex_int32 *)GetStackUnit(&Stack, i));
  // Popping 8193 units empties block 2 and takes one unit from block 1, so index 16382 becomes the
  // top unit and directory slot 2 is cleared.
  PopStackUnits(&Stack, 8192 + 1);
  EXPECT_EQ(2u, Stack.ActiveBlocks);
  EXPECT_EQ(nullptr, Stack.BlockDirectory[2]);
  EXPECT_EQ(16382, *(torvex_int32 *)GetStackUnit(&Stack, 16382));
  StackCleanUp(&Stack);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

// A stack that will hold few units takes blocks of its own size; the limit
// rounds up to whole blocks of that size, and sizes outside 1 to 8192 are
// refused.
TEST(StackAllocator, DirectoryStackTakesBlocksOfTheSizeAsked) {
  void *Start = BeginAllocationCheck();
  stack_allocator Stack;
  // A limit of 40 units in blocks of 16 rounds up to 3 blocks, which hold 48 units.
  ASSERT_TRUE(StackInitializeWithDirectoryBlocks(&Stack, 4, 40, 16));
  EXPECT_EQ(16u, Stack.UnitsPerBlock);
  EXPECT_EQ(3u, Stack.MaxActiveBlocks);
  for (torvex_int32 i = 0; i < 48; ++i) {
    torvex_int32 *Unit = (torvex_int32 *)NewStackUnit(&Stack, nullptr);
    ASSERT_NE(nullptr, Unit) << i;
    *Unit = i;
  }
  EXPECT_EQ(nullptr, NewStackUnit(&Stack, nullptr));
  for (torvex_int32 i : {0, 15, 16, 31, 32, 47}) EXPECT_EQ(i, *(torvex_int32 *)GetStackUnit(&Stack, i));
  // Units 16 and 17 share a block and lie exactly one 4-byte unit apart.
  EXPECT_EQ((char *)GetStackUnit(&Stack, 17) - (char *)GetStackUnit(&Stack, 16), 4);
  StackCleanUp(&Stack);
  for (torvex_uint32 Units : {0u, 8193u}) {
    log_capture Log;
    EXPECT_FALSE(StackInitializeWithDirectoryBlocks(&Stack, 4, 40, Units)) << Units;
    EXPECT_TRUE(Log.Contains("Parameter check failed")) << Log.All();
    StackCleanUp(&Stack);
  }
  EXPECT_TRUE(EndAllocationCheck(Start));
}

// Units taken at once must be the units NewStackUnit would hand out one by
// one: the same indices and addresses, blocks filled before new ones, and
// nothing taken when not all fit.
TEST(StackAllocator, UnitsTakenAtOnceAreThoseTakenOneByOne) {
  void *Start = BeginAllocationCheck();
  // In each case, Before units are pushed one by one, Count units are then taken at once, and Fits
  // says whether that bulk call should succeed; 8191 + (3*8192 - 8191) is exactly the capacity of
  // 24576.
  struct {
    char const *What;
    torvex_uint32 Before, Count;
    bool Fits;
  } const Cases[] = {
      {"within the first block", 0, 100, true},
      {"the rest of a started block, then new blocks", 5000, 12000, true},
      {"exactly to the last unit", 8191, 3 * 8192 - 8191, true},
      {"one more than fits", 8191, 3 * 8192 - 8191 + 1, false},
      {"nothing", 10, 0, true},
  };
  for (auto const &Case : Cases) {
    stack_allocator Bulk, Single;
    ASSERT_TRUE(StackInitializeWithDirectory(&Bulk, 12, 3 * 8192));
    ASSERT_TRUE(StackInitializeWithDirectory(&Single, 12, 3 * 8192));
    for (torvex_uint32 i = 0; i < Case.Before; ++i) {
      NewStackUnit(&Bulk, nullptr);
      NewStackUnit(&Single, nullptr);
    }
    EXPECT_EQ(Case.Fits, NewStackUnits(&Bulk, Case.Count)) << Case.What;
    torvex_uint32 const Expected = Case.Before + (Case.Fits ? Case.Count : 0);
    // Single pushes the same units one at a time, but only when the bulk call was expected to take
    // them.
    for (torvex_uint32 i = Case.Before; i < Expected; ++i) NewStackUnit(&Single, nullptr);
    EXPECT_EQ(Expected, Bulk.TotalUsedUnitCount) << Case.What;
    EXPECT_EQ(Single.ActiveBlocks, Bulk.ActiveBlocks) << Case.What;
    EXPECT_EQ(CountBlocks(Single), CountBlocks(Bulk)) << Case.What;
    // Every 997th unit is sampled; i / 8192 is its block, because each block holds 8192 units, and
    // the unit's offset within that block must match in both stacks.
    for (torvex_uint32 i = 0; i < Expected; i += 997)
      EXPECT_EQ((char *)GetStackUnit(&Single, (torvex_int32)i) - (char *)Single.BlockDirectory[i / 8192],
                (char *)GetStackUnit(&Bulk, (torvex_int32)i) - (char *)Bulk.BlockDirectory[i / 8192])
          << Case.What << ", unit " << i;
    torvex_int32 NextBulk, NextSingle;
    // In the full case both pushes fail and write -1; otherwise both succeed with the same next
    // index.
    EXPECT_EQ(NewStackUnit(&Single, &NextSingle) != nullptr, NewStackUnit(&Bulk, &NextBulk) != nullptr) << Case.What;
    EXPECT_EQ(NextSingle, NextBulk) << Case.What;
    StackCleanUp(&Bulk);
    StackCleanUp(&Single);
  }
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(StackAllocator, DirectoryStackRefusesBadSizesAndStaysZeroed) {
  log_capture Capture;
  stack_allocator Stack;
  for (auto Sizes : {std::pair<int, int>{0, 10}, {-4, 10}, {4, -1}}) {
    // The struct is filled with a non-zero pattern, so a zero UnitSize and null directory
    // afterwards prove that a failed initialisation clears the struct.
    std::memset(&Stack, 0xCC, sizeof(Stack));
    EXPECT_FALSE(StackInitializeWithDirectory(&Stack, Sizes.first, Sizes.second));
    EXPECT_EQ(0u, Stack.UnitSize);
    EXPECT_EQ(nullptr, Stack.BlockDirectory);
    EXPECT_EQ(nullptr, NewStackUnit(&Stack, nullptr));
    StackCleanUp(&Stack);
  }
  // Each of the three refused size pairs logs exactly one error.
  EXPECT_EQ(3, Capture.CountOfType(ErrorLog));
  EXPECT_EQ(StackAllocatorLogOrigin, Capture.Messages[0].Origin);
}

TEST(StackAllocator, OutOfMemoryGivesNullAndIndexMinusOne) {
  void *Start = BeginAllocationCheck();
  log_capture Capture;
  stack_allocator Stack;
  {
    heap_failure_guard NoHeap(0);
    // With the guard at 0 the directory cannot be allocated, and the stack that results refuses
    // every push.
    EXPECT_FALSE(StackInitializeWithDirectory(&Stack, 4, 100));
  }
  torvex_int32 Index = 0;
  EXPECT_EQ(nullptr, NewStackUnit(&Stack, &Index)) << "no directory: unusable";
  EXPECT_EQ(-1, Index);
  StackCleanUp(&Stack);

  // Blocks of 2 units: the two pushes fill the first block, so the next push needs a new block.
  StackInitialize(&Stack, 4, 2);
  NewStackUnit(&Stack, nullptr);
  NewStackUnit(&Stack, nullptr);
  {
    heap_failure_guard NoHeap(0);
    EXPECT_EQ(nullptr, NewStackUnit(&Stack, &Index));
    EXPECT_EQ(-1, Index);
  }
  EXPECT_EQ(2u, Stack.TotalUsedUnitCount);
  {
    heap_failure_guard OneBlock(1);
    // Five more units need three new blocks (2 + 2 + 1). The first allocation succeeds and the
    // second fails, so the call undoes every block and unit it took.
    EXPECT_FALSE(NewStackUnits(&Stack, 5)) << "the second new block fails";
  }
  EXPECT_EQ(2u, Stack.TotalUsedUnitCount) << "units taken at once are all given back";
  EXPECT_EQ(1, CountBlocks(Stack));
  EXPECT_NE(nullptr, NewStackUnit(&Stack, &Index));
  // Numbering continues from the two units that survived the failed bulk push.
  EXPECT_EQ(2, Index);
  StackCleanUp(&Stack);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

}  // namespace
