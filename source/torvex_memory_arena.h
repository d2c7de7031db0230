#ifndef TORVEX_MEMORY_ARENA_H
#define TORVEX_MEMORY_ARENA_H
// Memory arena: many allocations freed together. Every push is one heap block
// with a 16-byte link header in front of the caller's data; clearing or
// freeing the arena walks the links and frees them all. Not locked: an arena
// belongs to one thread at a time (the scene parse owns one for everything it
// builds).
#include "torvex_types.h"

struct memory_arena {
  torvex_int64 Alignment;  // of every push; 4 when made, 0 means 4
  void *Blocks;            // the newest pushed block (its link header), or null
};

// Bytes in front of the data of every pushed block; the second 8-byte word
// points to the previously pushed block.
enum : torvex_int32 { MemoryArenaLinkHeaderSize = 16 };

// Returns an empty arena with alignment 4, or null (the allocator logged).
memory_arena *NewMemoryArena();
// Returns Size bytes, not cleared, at a multiple of the arena's alignment and
// at least 16 bytes into their heap block; null when the heap fails. Size 0
// returns null and logs nothing; a negative Size or a null arena logs the
// parameter-check message (origin ArenaLogOrigin).
// A negative alignment logs the parameter check (origin MemoryLogOrigin) and
// pushes with alignment 4.
void *MemoryArenaPush(memory_arena *Arena, torvex_int64 Size);
// Frees every block, newest first, and keeps the arena, empty, for reuse.
// Null logs the parameter-check message (origin ArenaLogOrigin).
void ClearMemoryArena(memory_arena *Arena);
// Frees every block and the arena itself; null is accepted.
void FreeMemoryArena(memory_arena *Arena);

#endif
