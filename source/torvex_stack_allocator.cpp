/*
 * Implements the stack allocator. Each block is a single heap allocation holding a head and
 * UnitsPerBlock × UnitSize bytes of units, and blocks are chained from newest to oldest through
 * Previous. NewStackUnit and NewStackUnits fill the newest block and make a new one when it is
 * full. PopStackUnits frees blocks from the end as they empty. A directory stack also records each
 * block in BlockDirectory in creation order, which caps the number of blocks and lets GetStackUnit
 * find a block by division instead of walking the chain.
 */
#include "torvex_stack_allocator.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// All ones in MaxActiveBlocks marks a stack set up by StackInitialize, which has no cap on blocks.
torvex_uint32 const NoDirectory = 0xFFFFFFFFu;

bool HasDirectory(stack_allocator const *Stack) { return Stack->MaxActiveBlocks != NoDirectory; }

stack_block *NewStackBlock(stack_allocator *Stack) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  stack_block *Block;
  // The address of the units area is written into the new head's Units field, so head and units
  // come from one allocation and TorvexDeallocate(Block) frees both.
  torvex_uint64 HeadOffset = AggrAllocPtr(&Plan, Block);
  AggrAllocOffsetPtr(&Plan, HeadOffset + offsetof(stack_block, Units),
                     (torvex_uint64)Stack->UnitsPerBlock * Stack->UnitSize);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  Block->UsedUnitCount = 0;
  // Units are only ever taken from the newest block, so this block's first unit gets the
  // stack-wide count at the moment the block is made.
  Block->FirstIndex = Stack->TotalUsedUnitCount;
  Block->Previous = Stack->LastBlock;
  return Block;
}

}  // namespace

void StackInitialize(stack_allocator *Stack, torvex_uint32 UnitSize, torvex_uint32 UnitsPerBlock) {
  Stack->UnitSize = UnitSize;
  Stack->UnitsPerBlock = UnitsPerBlock;
  Stack->TotalUsedUnitCount = 0;
  Stack->LastBlock = nullptr;
  Stack->MaxUnits = NoDirectory;
  Stack->ActiveBlocks = NoDirectory;
  Stack->MaxActiveBlocks = NoDirectory;
  Stack->BlockDirectory = nullptr;
}

bool StackInitializeWithDirectory(stack_allocator *Stack, torvex_int32 UnitSize, torvex_int32 MaxUnits) {
  return StackInitializeWithDirectoryBlocks(Stack, UnitSize, MaxUnits, StackDirectoryUnitsPerBlock);
}

bool StackInitializeWithDirectoryBlocks(stack_allocator *Stack, torvex_int32 UnitSize, torvex_int32 MaxUnits,
                                        torvex_uint32 UnitsPerBlock) {
  std::memset(Stack, 0, sizeof(*Stack));  // zeroed: MaxActiveBlocks 0 takes no units
  CheckParameter(UnitSize > 0 && MaxUnits >= 0 && UnitsPerBlock >= 1 && UnitsPerBlock <= StackDirectoryUnitsPerBlock,
                 StackAllocatorLogOrigin, false);
  Stack->UnitSize = (torvex_uint32)UnitSize;
  Stack->UnitsPerBlock = UnitsPerBlock;
  Stack->MaxUnits = (torvex_uint32)MaxUnits;
  // Rounds up to whole blocks: MaxUnits 20000 with 8192 per block gives (20000 + 8191) / 8192 = 3
  // slots; MaxUnits 0 gives 0 slots.
  torvex_uint32 Slots = ((torvex_uint32)MaxUnits + UnitsPerBlock - 1) / UnitsPerBlock;
  Stack->BlockDirectory =
      (stack_block **)AllocateCheckedMemory(__FILE__, __LINE__, 4, (torvex_uint64)Slots * sizeof(stack_block *));
  if (!Stack->BlockDirectory) return false;
  ZeroPointerArray(Slots, (void **)Stack->BlockDirectory);
  Stack->MaxActiveBlocks = Slots;
  return true;
}

void *NewStackUnit(stack_allocator *Stack, torvex_int32 *Index) {
  if (Index) *Index = -1;
  stack_block *Block = Stack->LastBlock;
  if (!Block || Block->UsedUnitCount >= Stack->UnitsPerBlock) {
    // A directory stack refuses a new block when its directory is null or every slot is taken; a
    // plain stack stops only when the heap fails.
    if (HasDirectory(Stack) && (!Stack->BlockDirectory || Stack->ActiveBlocks >= Stack->MaxActiveBlocks))
      return nullptr;
    Block = NewStackBlock(Stack);
    if (!Block) return nullptr;
    Stack->LastBlock = Block;
    if (HasDirectory(Stack)) Stack->BlockDirectory[Stack->ActiveBlocks++] = Block;
  }
  void *Unit = (char *)Block->Units + (torvex_uint64)Stack->UnitSize * Block->UsedUnitCount;
  ++Block->UsedUnitCount;
  // The index is the count before the increment, so indices run 0, 1, 2, … across block
  // boundaries.
  if (Index) *Index = (torvex_int32)Stack->TotalUsedUnitCount;
  ++Stack->TotalUsedUnitCount;
  return Unit;
}

bool NewStackUnits(stack_allocator *Stack, torvex_uint32 Count) {
  torvex_uint32 Taken = 0;
  while (Taken < Count) {
    stack_block *Block = Stack->LastBlock;
    if (!Block || Block->UsedUnitCount >= Stack->UnitsPerBlock) {
      // The first unit of a new block: NewStackUnit makes the block.
      if (!NewStackUnit(Stack, nullptr)) {
        // Undoes only what this call took, freeing any blocks made for it.
        PopStackUnits(Stack, Taken);
        return false;
      }
      ++Taken;
      continue;
    }
    torvex_uint32 const Free = Stack->UnitsPerBlock - Block->UsedUnitCount;
    // For example, with 10 units still wanted and 3 free, 3 are taken here and the next pass
    // starts a new block.
    torvex_uint32 const Now = Free < Count - Taken ? Free : Count - Taken;
    Block->UsedUnitCount += Now;
    Stack->TotalUsedUnitCount += Now;
    Taken += Now;
  }
  return true;
}

void *GetStackUnit(stack_allocator const *Stack, torvex_int32 Index) {
  CheckParameter(Index >= 0 && (torvex_uint32)Index < Stack->TotalUsedUnitCount, StackAllocatorLogOrigin,
                 nullptr);
  torvex_uint32 Wanted = (torvex_uint32)Index;
  stack_block const *Block;
  if (Stack->BlockDirectory) {
    // Every block except the newest is full, and slots follow creation order. So index 20000 with
    // 8192 per block is slot 2, at offset 20000 − 16384 = 3616.
    Block = Stack->BlockDirectory[Wanted / Stack->UnitsPerBlock];
  } else {
    Block = Stack->LastBlock;
    while (Block->FirstIndex > Wanted) Block = Block->Previous;
  }
  return (char *)Block->Units + (torvex_uint64)(Wanted - Block->FirstIndex) * Stack->UnitSize;
}

void PopStackUnits(stack_allocator *Stack, torvex_uint32 Count) {
  // The <= also frees a block that is emptied exactly. If Count exceeds the total, every block is
  // freed and the remainder is ignored once LastBlock is null.
  while (Stack->LastBlock && Stack->LastBlock->UsedUnitCount <= Count) {
    stack_block *Block = Stack->LastBlock;
    Stack->TotalUsedUnitCount -= Block->UsedUnitCount;
    Count -= Block->UsedUnitCount;
    Stack->LastBlock = Block->Previous;
    TorvexDeallocate(Block);
    // Clearing the slot lets the next new block take it.
    if (Stack->BlockDirectory && Stack->ActiveBlocks > 0)
      Stack->BlockDirectory[--Stack->ActiveBlocks] = nullptr;
  }
  if (Stack->LastBlock) {
    Stack->LastBlock->UsedUnitCount -= Count;
    Stack->TotalUsedUnitCount -= Count;
  }
}

void StackCleanUp(stack_allocator *Stack) {
  PopStackUnits(Stack, Stack->TotalUsedUnitCount);
  // MaxActiveBlocks is left as it is, so a directory stack keeps its directory check but has a
  // null directory, and NewStackUnit then returns null.
  TorvexDeallocate(Stack->BlockDirectory);
  Stack->BlockDirectory = nullptr;
}
