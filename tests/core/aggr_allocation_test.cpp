/*
 * Tests a plan-then-allocate scheme. BeginAggrAlloc starts a plan, and each AggrAlloc call records
 * a piece's size and the variable that will receive it, returning the piece's offset in the block.
 * An End call then makes one block on the heap, in a caller's buffer or in an arena, and stores
 * each piece's address, plus any array count and pointer, into the variables. When a plan is
 * refused or the block cannot be had, every variable is set to null instead. BeginAllocationCheck
 * and EndAllocationCheck bracket some tests to show nothing is left allocated.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_aggr_allocation.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"

namespace {

// The record an offset array fills in: EndAggrAlloc writes the array's length into Count and its
// address into Values, at the offsets passed in.
struct owner {
  torvex_uint32 Count;
  float *Values;
};

// Worked example: the 5-byte piece goes at 0, and the next offset rounds up to 16, so the plan
// totals 16 + 7 = 23. EndAggrAlloc rounds the total to the alignment, giving 32, which is also the
// size in the allocation header.
TEST(AggrAlloc, PiecesOfFiveAndSevenAtAlignment16GiveOffsets0And16AndTotal32) {
  void *Start = BeginAllocationCheck();
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 16);
  char *First, *Second;
  EXPECT_EQ(0u, AggrAllocSizePtr(&Plan, 5, First));
  EXPECT_EQ(16u, AggrAllocSizePtr(&Plan, 7, Second));
  EXPECT_EQ(23u, Plan.TotalSize);
  void *Block = EndAggrAlloc(&Plan, "plan.cpp", 7);
  ASSERT_NE(nullptr, Block);
  EXPECT_EQ(32u, Plan.TotalSize);
  torvex_uint64 Size = GetAllocationHeader(Block)->Size;
  EXPECT_EQ(32u, Size);
  EXPECT_EQ(0u, (torvex_uintaddr)Block % 16);
  EXPECT_EQ((char *)Block, First);
  EXPECT_EQ((char *)Block + 16, Second);
  TorvexDeallocate(Block);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

// With Count 3, the three floats follow the owner and Values points at them; zero fill makes every
// element 0. With Count 0, Count still gets 0 but Values is null.
TEST(AggrAlloc, ArrayInsideTheBlockGetsItsCountAndACountZeroArrayIsNull) {
  for (torvex_uint32 Count : {0u, 3u}) {
    aggr_allocation Plan;
    BeginAggrAlloc(&Plan);
    SetAggrAllocZeroFill(&Plan, true);
    owner *Owner;
    torvex_uint64 OwnerOffset = AggrAllocPtr(&Plan, Owner);
    torvex_uint64 ArrayOffset = AggrAllocOffsetArrayPtr(&Plan, OwnerOffset, offsetof(owner, Count),
                                                        offsetof(owner, Values), Count, sizeof(float));
    void *Block = EndAggrAlloc(&Plan, __FILE__, __LINE__);
    ASSERT_NE(nullptr, Block);
    EXPECT_EQ(Block, (void *)Owner);
    EXPECT_EQ(Count, Owner->Count);
    if (Count == 0) {
      EXPECT_EQ(nullptr, Owner->Values) << "an empty array has a null pointer";
    } else {
      EXPECT_EQ((float *)((char *)Block + ArrayOffset), Owner->Values);
      EXPECT_EQ(0.0f, Owner->Values[2]) << "zero fill";
    }
    TorvexDeallocate(Block);
  }
}

// Fills exactly AggrAllocMaxEntries pieces without a log message; the next one logs one error and
// is not added. The plan stays refused: both EndAggrAlloc and EndAggrAllocInPlace return null and
// null every variable.
TEST(AggrAlloc, SixtyFifthPieceIsRefusedAndEndGivesNullWithEveryVariableNulled) {
  void *Start = BeginAllocationCheck();
  log_capture Capture;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  char *Pieces[AggrAllocMaxEntries + 1];
  for (int i = 0; i < AggrAllocMaxEntries; ++i) AggrAllocSizePtr(&Plan, 8, Pieces[i]);
  EXPECT_TRUE(Capture.Messages.empty());
  // Given a non-null value first, so the test can see the refused piece's variable being nulled as
  // well.
  Pieces[AggrAllocMaxEntries] = (char *)&Plan;
  AggrAllocSizePtr(&Plan, 8, Pieces[AggrAllocMaxEntries]);
  EXPECT_EQ(1, Capture.CountOfType(ErrorLog));
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
  EXPECT_EQ(AggrAllocMaxEntries, Plan.EntryCount) << "no entry past the plan's room";
  EXPECT_EQ(nullptr, EndAggrAlloc(&Plan, __FILE__, __LINE__));
  for (char *Piece : Pieces) EXPECT_EQ(nullptr, Piece);
  char Buffer[1024];
  Pieces[0] = Buffer;
  EXPECT_EQ(nullptr, EndAggrAllocInPlace(&Plan, Buffer));
  EXPECT_EQ(nullptr, Pieces[0]);
  EXPECT_TRUE(EndAllocationCheck(Start)) << "a refused plan allocates nothing";
}

// The variables start non-null, so the test can see them nulled when the guard makes the
// allocation fail.
TEST(AggrAlloc, FailedAllocationNullsTheVariablesAndStoresNothingIntoTheBlock) {
  log_capture Capture;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  owner *Owner = (owner *)&Plan;
  char *Huge = (char *)&Plan;
  torvex_uint64 OwnerOffset = AggrAllocPtr(&Plan, Owner);
  AggrAllocOffsetArrayPtr(&Plan, OwnerOffset, offsetof(owner, Count), offsetof(owner, Values), 4, sizeof(float));
  AggrAllocSizePtr(&Plan, 100, Huge);
  heap_failure_guard NoHeap(0);
  EXPECT_EQ(nullptr, EndAggrAlloc(&Plan, __FILE__, __LINE__));
  EXPECT_TRUE(Capture.Contains("Unable to allocate"));
  EXPECT_EQ(nullptr, Owner);
  EXPECT_EQ(nullptr, Huge);
}

// The two sizes add up without passing 64 bits, so planning logs nothing. The heap then refuses
// the block, and only EndAggrAlloc reports it.
TEST(AggrAlloc, LayoutThatFitsButNotTheHeapFailsCleanly) {
  log_capture Capture;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  char *Small = (char *)&Plan, *Huge = (char *)&Plan;
  AggrAllocSizePtr(&Plan, 8, Small);
  AggrAllocSizePtr(&Plan, ~0ull - 40, Huge);  // the allocator refuses what it cannot add its header to
  EXPECT_TRUE(Capture.Messages.empty());
  EXPECT_EQ(nullptr, EndAggrAlloc(&Plan, __FILE__, __LINE__));
  EXPECT_TRUE(Capture.Contains("Unable to allocate"));
  EXPECT_EQ(nullptr, Small);
  EXPECT_EQ(nullptr, Huge);
}

// The 8-byte piece pushes the total past 64 bits, so planning itself logs the parameter check.
// EndAggrAlloc then returns null and nulls both variables.
TEST(AggrAlloc, LayoutPastSixtyFourBitsIsRefused) {
  log_capture Capture;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  char *A, *B;
  AggrAllocSizePtr(&Plan, ~0ull - 2, A);
  AggrAllocSizePtr(&Plan, 8, B);
  EXPECT_TRUE(Capture.Contains("Parameter check failed."));
  EXPECT_EQ(nullptr, EndAggrAlloc(&Plan, __FILE__, __LINE__));
  EXPECT_EQ(nullptr, A);
  EXPECT_EQ(nullptr, B);
}

// Worked example with 8-byte pointers: the owner takes 0..16, the two floats 16..24 and the 3-byte
// piece 24..27, so the caller's buffer needs exactly 27 bytes. The piece added with true stores
// its offset, 24, rather than an address.
TEST(AggrAlloc, InPlaceFillsTheCallersBufferAndOffsetOnlyStoresOffsets) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  SetAggrAllocZeroFill(&Plan, true);
  owner *Owner;
  torvex_uintaddr SecondOffset = 99;
  torvex_uint64 OwnerOffset = AggrAllocPtr(&Plan, Owner);
  AggrAllocOffsetArrayPtr(&Plan, OwnerOffset, offsetof(owner, Count), offsetof(owner, Values), 2, sizeof(float));
  AddAggrAllocEntry(&Plan, 3, true, &SecondOffset, 0, AggrAllocNoCount, 0);
  ASSERT_EQ(27u, Plan.TotalSize);
  alignas(8) unsigned char Buffer[27];
  std::memset(Buffer, 0xEE, sizeof(Buffer));
  EXPECT_EQ((void *)Buffer, EndAggrAllocInPlace(&Plan, Buffer));
  EXPECT_EQ((owner *)Buffer, Owner);
  EXPECT_EQ(2u, Owner->Count);
  EXPECT_EQ((float *)(Buffer + 16), Owner->Values);
  EXPECT_EQ(0.0f, Owner->Values[1]);
  EXPECT_EQ(24u, SecondOffset);
  EXPECT_EQ(nullptr, EndAggrAllocInPlace(&Plan, nullptr));
  EXPECT_EQ(nullptr, Owner) << "a null buffer nulls the variables";
}

// The arena's alignment of 4 is raised to the plan's 64 for this one block and then put back. An
// arena alignment of 12 with a plan alignment of 8 is refused, with a message from
// MemoryLogOrigin.
TEST(AggrAlloc, ToArenaUsesALargerPlanAlignmentOnceAndRefusesAnIncompatibleOne) {
  void *Start = BeginAllocationCheck();
  memory_arena *Arena = NewMemoryArena();
  ASSERT_NE(nullptr, Arena);
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 64);
  char *Piece;
  AggrAllocSizePtr(&Plan, 10, Piece);
  void *Block = EndAggrAllocToArena(&Plan, Arena);
  ASSERT_NE(nullptr, Block);
  EXPECT_EQ(Block, (void *)Piece);
  EXPECT_EQ(0u, (torvex_uintaddr)Block % 64);
  EXPECT_EQ(4, Arena->Alignment) << "the arena's alignment is put back";

  log_capture Capture;
  Arena->Alignment = 12;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  AggrAllocSizePtr(&Plan, 10, Piece);
  EXPECT_EQ(nullptr, EndAggrAllocToArena(&Plan, Arena));
  EXPECT_EQ(nullptr, Piece);
  EXPECT_EQ(MemoryLogOrigin, Capture.Messages.at(0).Origin);
  FreeMemoryArena(Arena);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

}  // namespace
