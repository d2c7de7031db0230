/*
 * Groups heap allocations so they can be released together. Each MemoryArenaPush makes one heap
 * block holding a link header followed by the caller's data, and pushes that block onto the
 * arena's singly linked list. Clearing or freeing the arena walks the list from the newest block.
 */
#include "torvex_memory_arena.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

struct arena_link_header {
  void *Unused;
  void *Next;  // the previously pushed block
};
static_assert(sizeof(void *) != 8 || sizeof(arena_link_header) == MemoryArenaLinkHeaderSize,
              "arena link header is 16 bytes");

// Next is read before the block is freed, because the link is stored inside the block being freed.
void FreeArenaBlocks(memory_arena *Arena) {
  void *Block = Arena->Blocks;
  while (Block) {
    void *Next = ((arena_link_header *)Block)->Next;
    TorvexDeallocate(Block);
    Block = Next;
  }
  Arena->Blocks = nullptr;
}

}  // namespace

memory_arena *NewMemoryArena() {
  memory_arena *Arena = (memory_arena *)AllocateCheckedMemory(__FILE__, __LINE__, 4, sizeof(memory_arena));
  if (!Arena) return nullptr;
  Arena->Alignment = 4;
  Arena->Blocks = nullptr;
  return Arena;
}

void *MemoryArenaPush(memory_arena *Arena, torvex_int64 Size) {
  CheckParameter(Arena && Size >= 0, ArenaLogOrigin, nullptr);
  if (Size == 0) return nullptr;
  torvex_int64 Alignment = Arena->Alignment;
  if (Alignment < 0) {
    LogParameterCheck(MemoryLogOrigin);
    Alignment = 4;
  }
  if (Alignment == 0) Alignment = 4;

  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, (torvex_uint64)Alignment);
  arena_link_header *Header;
  void *Data;
  // FreeArenaBlocks passes the header's address to TorvexDeallocate, so the header must remain the
  // first piece of the plan.
  AggrAllocSizePtr(&Plan, MemoryArenaLinkHeaderSize, Header);
  AggrAllocSizePtr(&Plan, (torvex_uint64)Size, Data);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  Header->Unused = nullptr;
  // The block is pushed at the front: Blocks names the newest block, and each header names the
  // block pushed before it.
  Header->Next = Arena->Blocks;
  Arena->Blocks = Header;
  return Data;
}

void ClearMemoryArena(memory_arena *Arena) {
  CheckParameter(Arena, ArenaLogOrigin, );
  FreeArenaBlocks(Arena);
}

void FreeMemoryArena(memory_arena *Arena) {
  if (!Arena) return;
  // The blocks are freed first, because their list is read from the arena record.
  FreeArenaBlocks(Arena);
  TorvexDeallocate(Arena);
}
