#ifndef TORVEX_MEMORY_H
#define TORVEX_MEMORY_H
// Tracked allocation. Every block has a 64-byte allocation_header in front of
// it that records the caller's file and line and links the block into one
// process-wide ring of live blocks, so an allocation check can report every
// block allocated after a start block and never freed.
#include "torvex_types.h"

#pragma pack(push, 1)
// Layout is fixed (4-byte packing, 64 bytes); declared with 1-byte packing so
// headers in front of blocks of odd alignment are still valid objects.
struct allocation_header {
  torvex_uint32 Magic;            // AllocationMagic in every header
  torvex_uint64 Size;             // the size asked for; all ones once freed
  void *Raw;                      // what the heap returned
  torvex_uint64 TotalSize;        // Size + Alignment + 63
  char const *File;               // the allocating caller's file (not copied)
  torvex_int32 Line;              // the allocating caller's line
  allocation_header *Previous;    // towards older blocks
  allocation_header *Next;        // towards newer blocks
  torvex_uint64 AllocationNumber; // from 1 upwards
};
#pragma pack(pop)
static_assert(sizeof(void *) != 8 || sizeof(allocation_header) == 64, "allocation_header is 64 bytes");

enum : torvex_uint32 { AllocationMagic = 0xCA5ECA5Eu };

// Returns Size bytes (Size may be 0) at a multiple of Alignment (at least 1,
// any value), or null with "Unable to allocate ..." logged when the heap
// fails or Size + Alignment + 63 does not fit in 64 bits. Alignment 0 logs
// the parameter-check message and returns null.
void *AllocateMemory(char const *File, torvex_int32 Line, torvex_uint64 Alignment, torvex_uint64 Size);
// How many AllocateMemory calls of the process have failed so far: work
// that must not go on after any failure anywhere (on any of its threads)
// compares the count before and after.
torvex_uint64 GetFailedAllocationCount();
// Frees a block of AllocateMemory; null is ignored. A block that is not live
// (foreign, or freed already) is reported with "Attempted to free ..." and
// left alone.
void DeallocateMemory(char const *File, torvex_int32 Line, void *Block);

// Returns a start block for EndAllocationCheck (null only when the heap fails).
void *BeginAllocationCheck();
// Logs one "Unfreed block" warning per block allocated after Start and still
// live, newest first, frees Start, and returns true when there was none.
// When Start is no longer live the walk stops at the ring's head, reporting
// every live block, and Start is not touched.
bool EndAllocationCheck(void *Start);

// Returns the header of a block handed out by AllocateMemory.
allocation_header *GetAllocationHeader(void *Block);

// After an allocation: logs "ALIGNMENT ERROR: Expected memory aligned to %d
// bytes, got pointer %x\n" when Block (non-null) is not a multiple of
// Alignment. With AllocateMemory it never fires.
void CheckAllocationAlignment(void const *Block, torvex_uint64 Alignment);
// AllocateMemory followed by CheckAllocationAlignment.
void *AllocateCheckedMemory(char const *File, torvex_int32 Line, torvex_uint64 Alignment,
                            torvex_uint64 Size);

// Memory operations; a null array logs the parameter-check message.
void ZeroInt32Array(torvex_int64 Count, torvex_int32 *Array);
void ZeroPointerArray(torvex_int64 Count, void **Array);
// Copies Count bytes, correct when the ranges overlap; returns To.
void *MoveMemoryBytes(torvex_int64 Count, void const *From, void *To);

// Allocation at the caller's file and line.
#define TorvexAllocate(Alignment, Size) AllocateMemory(__FILE__, __LINE__, (Alignment), (Size))
#define TorvexDeallocate(Block) DeallocateMemory(__FILE__, __LINE__, (Block))
// Allocates Count items of Type with Type's alignment; null when Count * size
// overflows or the heap fails.
#define TorvexAllocateArray(Type, Count) \
  ((Type *)AllocateArrayBytes(__FILE__, __LINE__, alignof(Type), sizeof(Type), (Count)))
void *AllocateArrayBytes(char const *File, torvex_int32 Line, torvex_uint64 Alignment,
                         torvex_uint64 ItemSize, torvex_uint64 Count);

#endif
