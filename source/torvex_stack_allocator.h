#ifndef TORVEX_STACK_ALLOCATOR_H
#define TORVEX_STACK_ALLOCATOR_H
// Stack allocator: a growing array of fixed-size units kept in blocks, so
// units never move; addressed by index and shrunk only from the end. A stack
// is a value inside its owner: StackInitialize (or StackInitializeWithDirectory),
// NewStackUnit, GetStackUnit, PopStackUnits, StackCleanUp. Not locked.
//
// Without a directory GetStackUnit walks back from the newest block; with a
// directory (8192 units per block, a fixed most units) it is one division.
#include "torvex_types.h"

#pragma pack(push, 4)
// The head of every stack block; UnitsPerBlock x UnitSize bytes of units
// follow it directly.
struct stack_block {
  torvex_uint32 UsedUnitCount;
  void *Units;               // the first unit, right after this head
  torvex_uint32 FirstIndex;  // index of the first unit
  stack_block *Previous;     // the older block
};
#pragma pack(pop)
static_assert(sizeof(void *) != 8 || sizeof(stack_block) == 24, "stack block head is 24 bytes");

struct stack_allocator {
  torvex_uint32 UnitSize;            // bytes per unit
  torvex_uint32 UnitsPerBlock;
  torvex_uint32 TotalUsedUnitCount;  // units handed out; the next unit's index
  stack_block *LastBlock;            // the newest block
  torvex_uint32 MaxUnits;            // with a directory, the most units; else all ones
  torvex_uint32 ActiveBlocks;        // with a directory, blocks in it; else all ones
  torvex_uint32 MaxActiveBlocks;     // with a directory, its slots; else all ones
  stack_block **BlockDirectory;      // null, or MaxActiveBlocks blocks in order of creation
};

enum : torvex_uint32 { StackDirectoryUnitsPerBlock = 8192 };

// Sets the sizes and empties the stack; allocates nothing. UnitSize and
// UnitsPerBlock must be at least 1 (65536 units of 24 bytes for object
// records, 256 for the file builder's lists).
void StackInitialize(stack_allocator *Stack, torvex_uint32 UnitSize, torvex_uint32 UnitsPerBlock);
// A stack of at most MaxUnits units (rounded up to whole blocks of 8192) with
// a zeroed block directory. UnitSize 0 or less or MaxUnits below 0: the
// parameter-check message (origin StackAllocatorLogOrigin), false, the stack
// zeroed. When the directory cannot be allocated it returns false and the
// stack stays unusable (every NewStackUnit null). In both cases StackCleanUp
// is still safe.
bool StackInitializeWithDirectory(stack_allocator *Stack, torvex_int32 UnitSize, torvex_int32 MaxUnits);
// As StackInitializeWithDirectory, with blocks of UnitsPerBlock units (1 to
// 8192) in place of 8192, MaxUnits rounded up to whole blocks of that size:
// a stack whose owner knows it will hold few units takes small blocks.
bool StackInitializeWithDirectoryBlocks(stack_allocator *Stack, torvex_int32 UnitSize, torvex_int32 MaxUnits,
                                        torvex_uint32 UnitsPerBlock);
// Returns a new unit (not cleared) and writes its index to *Index when Index
// is given; null and -1 when no block can be had (the heap failed, or a
// directory stack is full).
void *NewStackUnit(stack_allocator *Stack, torvex_int32 *Index);
// Takes Count more units at once (not cleared), block by block rather than
// unit by unit; true when all were had, else false with none taken.
bool NewStackUnits(stack_allocator *Stack, torvex_uint32 Count);
// Returns the unit at Index. An index that was never handed out (negative, or
// not below TotalUsedUnitCount) logs the parameter-check message (origin
// StackAllocatorLogOrigin) and returns null.
void *GetStackUnit(stack_allocator const *Stack, torvex_int32 Index);
// Removes the last Count units (all of them when Count is larger), freeing
// every block that becomes empty. Addresses of the remaining units stay valid.
void PopStackUnits(stack_allocator *Stack, torvex_uint32 Count);
// Removes every unit and frees the directory. A directory stack cannot take
// units afterwards; a plain one can.
void StackCleanUp(stack_allocator *Stack);

#endif
