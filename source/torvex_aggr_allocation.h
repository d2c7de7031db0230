#ifndef TORVEX_AGGR_ALLOCATION_H
#define TORVEX_AGGR_ALLOCATION_H
// Aggregate allocation: a result made of several pieces (a header and its
// arrays) is laid out first by adding the pieces to a plan, then allocated as
// one block, and every piece's address is written where the caller asked.
// Builders use it twice: a sizing pass (add the pieces, read TotalSize) and an
// End step that allocates (EndAggrAlloc), fills a buffer the caller sized
// (EndAggrAllocInPlace) or pushes on an arena (EndAggrAllocToArena).
//
//   aggr_allocation Plan;
//   BeginAggrAlloc(&Plan);
//   mesh *Mesh;
//   torvex_uint64 MeshOffset = AggrAllocPtr(&Plan, Mesh);
//   AggrAllocOffsetArrayPtr(&Plan, MeshOffset, offsetof(mesh, VertexCount),
//                           offsetof(mesh, Vertices), Count, sizeof(vertex));
//   void *Block = EndAggrAlloc(&Plan, __FILE__, __LINE__);   // Mesh set too
//
// A plan lives in the caller's local storage for one sizing and End sequence
// and needs no clean-up. It is not locked.
#include "torvex_types.h"

struct memory_arena;

enum : torvex_int32 { AggrAllocMaxEntries = 64 };
// Count value of an entry that has no count field.
enum : torvex_uint32 { AggrAllocNoCount = 0xFFFFFFFFu };

struct aggr_allocation_entry {
  torvex_uint32 OffsetOnly;  // non-zero: store the piece's offset, not its address
  void *WriteBack;           // the caller's pointer variable, or null
  torvex_uint64 PointerSlot; // WriteBack null: offset in the block of the pointer field to set
  torvex_uint64 Offset;      // the piece's offset in the block
  torvex_uint32 Count;       // element count to store at CountSlot, or AggrAllocNoCount
  torvex_uint64 CountSlot;   // offset in the block of the u32 count field
};

struct aggr_allocation {
  torvex_uint64 Alignment;   // of the block and of every piece; 4 unless set
  torvex_uint64 TotalSize;   // running size of the layout in bytes
  torvex_int32 EntryCount;
  aggr_allocation_entry Entries[AggrAllocMaxEntries];
  torvex_int32 ZeroFill;     // non-zero: clear the block before the addresses are stored
  torvex_int32 Refused;      // non-zero once a piece was refused; every End then gives null
};

// Empties Plan: alignment 4, size 0, no entries, no zero fill.
void BeginAggrAlloc(aggr_allocation *Plan);
// Sets the alignment of the block and of every piece added from now on.
// 0 logs the parameter-check message (origin MemoryLogOrigin) and keeps the
// alignment the plan had. Any other value works (need not be a power of two).
void SetAggrAllocAlignment(aggr_allocation *Plan, torvex_uint64 Alignment);
// Clears the block (TotalSize bytes) before the addresses are stored.
void SetAggrAllocZeroFill(aggr_allocation *Plan, bool ZeroFill);

// Adds a piece of Size bytes at the next multiple of the alignment and
// returns its offset in the block. Where the piece's address goes:
//  - WriteBack non-null: the caller's pointer variable (a T *, void * or,
//    with OffsetOnly, a pointer-sized integer that receives the offset).
//  - WriteBack null: the pointer field at PointerSlot inside the block (an
//    earlier piece's member); when Count is not AggrAllocNoCount, Count is
//    stored as a u32 at CountSlot too, and Count 0 stores a null pointer.
// The plan holds AggrAllocMaxEntries pieces; one more, or a layout whose size
// no longer fits in 64 bits, logs the parameter-check message (origin
// MemoryLogOrigin), nulls WriteBack, returns 0 and marks the plan refused:
// every End call then returns null and nulls every WriteBack variable.
torvex_uint64 AddAggrAllocEntry(aggr_allocation *Plan, torvex_uint64 Size, bool OffsetOnly,
                                void *WriteBack, torvex_uint64 PointerSlot, torvex_uint32 Count,
                                torvex_uint64 CountSlot);

// Typed forms of AddAggrAllocEntry. Each returns the piece's offset.
// One T whose address goes to Pointer.
template <class T>
torvex_uint64 AggrAllocPtr(aggr_allocation *Plan, T *&Pointer) {
  return AddAggrAllocEntry(Plan, sizeof(T), false, &Pointer, 0, AggrAllocNoCount, 0);
}
// Count elements of T whose address goes to Pointer (not null for Count 0).
template <class T>
torvex_uint64 AggrAllocArrayPtr(aggr_allocation *Plan, torvex_uint64 Count, T *&Pointer) {
  torvex_uint64 Size = Count * sizeof(T);
  if (Count != 0 && Size / Count != sizeof(T)) Size = ~(torvex_uint64)0;  // refused as too large
  return AddAggrAllocEntry(Plan, Size, false, &Pointer, 0, AggrAllocNoCount, 0);
}
// Size bytes whose address goes to Pointer.
template <class T>
torvex_uint64 AggrAllocSizePtr(aggr_allocation *Plan, torvex_uint64 Size, T *&Pointer) {
  return AddAggrAllocEntry(Plan, Size, false, &Pointer, 0, AggrAllocNoCount, 0);
}
// Size bytes whose address goes to the pointer field at PointerSlot (an
// offset inside the block: the owning piece's offset plus the field's).
inline torvex_uint64 AggrAllocOffsetPtr(aggr_allocation *Plan, torvex_uint64 PointerSlot,
                                        torvex_uint64 Size) {
  return AddAggrAllocEntry(Plan, Size, false, nullptr, PointerSlot, AggrAllocNoCount, 0);
}
// An array of Count elements of ElementSize bytes inside the block, owned by
// the piece at OwnerOffset: its u32 count field lies CountMember bytes and its
// pointer field PointerMember bytes into the owner. Count 0 leaves the
// pointer null and the count 0.
torvex_uint64 AggrAllocOffsetArrayPtr(aggr_allocation *Plan, torvex_uint64 OwnerOffset,
                                      torvex_uint64 CountMember, torvex_uint64 PointerMember,
                                      torvex_uint32 Count, torvex_uint64 ElementSize);

// Allocates TotalSize (rounded up to the alignment, stored back) bytes with
// AllocateMemory(File, Line, ...), clears them when asked, stores every
// piece's address and returns the block. On failure (the heap, or a refused
// plan) it stores null in every WriteBack variable, touches nothing else and
// returns null, so a builder may test any one of its variables.
void *EndAggrAlloc(aggr_allocation *Plan, char const *File, torvex_int32 Line);
// As EndAggrAlloc into Buffer, which the caller sized from TotalSize and
// aligned to the plan's alignment (ZeroFill clears TotalSize bytes, not
// rounded). A null Buffer or a refused plan nulls every WriteBack variable
// and returns null.
void *EndAggrAllocInPlace(aggr_allocation *Plan, void *Buffer);
// Pushes the block on Arena (MemoryArenaPush) and fills it as in place. When
// the plan's alignment is at most the arena's, the arena's must be a multiple
// of it (else the parameter check, origin MemoryLogOrigin, and null); a larger
// plan alignment is used for this one push. Null on failure, with every
// WriteBack variable nulled. A plan of 0 bytes gives null (arenas push no
// empty blocks).
void *EndAggrAllocToArena(aggr_allocation *Plan, memory_arena *Arena);

#endif
