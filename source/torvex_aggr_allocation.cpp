/*
 * Implements the plan-then-allocate scheme. AddAggrAllocEntry gives each piece the next aligned
 * offset, grows TotalSize and records where the piece's address goes. A refusal sets Refused,
 * which stays set, so every End path then yields null. The three End functions differ only in
 * where the block comes from (heap, caller buffer, arena). All of them finish in FillBlock, which
 * either nulls every WriteBack variable or optionally clears the block and then writes addresses
 * and counts in the order the entries were added.
 */
#include "torvex_aggr_allocation.h"

#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"

namespace {

// Rounds Value up to a multiple of Alignment (any non-zero value); false when
// the result does not fit in 64 bits.
bool RoundUpToAlignment(torvex_uint64 Value, torvex_uint64 Alignment, torvex_uint64 *Result) {
  // Uses % rather than a mask, so any non-zero alignment works: Value 10, Alignment 12 gives
  // remainder 10, padding 2, result 12.
  torvex_uint64 Remainder = Value % Alignment;
  if (Remainder == 0) {
    *Result = Value;
    return true;
  }
  torvex_uint64 Padding = Alignment - Remainder;
  // Value + Padding would wrap past 2^64 exactly when Value exceeds the maximum minus Padding.
  if (Value > ~(torvex_uint64)0 - Padding) return false;
  *Result = Value + Padding;
  return true;
}

// Slots inside the block may sit at any byte offset (packed heads), so they
// are written bytewise.
void StoreAddress(void *Where, torvex_uintaddr Value) { std::memcpy(Where, &Value, sizeof(Value)); }
void StoreCount(void *Where, torvex_uint32 Value) { std::memcpy(Where, &Value, sizeof(Value)); }

void NullWriteBacks(aggr_allocation const *Plan) {
  for (torvex_int32 i = 0; i < Plan->EntryCount; ++i)
    if (Plan->Entries[i].WriteBack) StoreAddress(Plan->Entries[i].WriteBack, 0);
}

void StoreEntries(aggr_allocation const *Plan, char *Block) {
  for (torvex_int32 i = 0; i < Plan->EntryCount; ++i) {
    aggr_allocation_entry const &Entry = Plan->Entries[i];
    // An OffsetOnly entry stores the plain offset, so the value does not depend on where the block
    // lands.
    torvex_uintaddr Value = Entry.OffsetOnly ? (torvex_uintaddr)Entry.Offset
                                             : (torvex_uintaddr)(Block + Entry.Offset);
    if (Entry.WriteBack) {
      StoreAddress(Entry.WriteBack, Value);
      continue;
    }
    if (Entry.Count != AggrAllocNoCount) {
      StoreCount(Block + Entry.CountSlot, Entry.Count);
      // Only block-slot entries reach this; WriteBack entries skip it through the continue above,
      // so AggrAllocArrayPtr with Count 0 still gets a real address.
      if (Entry.Count == 0) Value = 0;  // an empty array has a null pointer
    }
    StoreAddress(Block + Entry.PointerSlot, Value);
  }
}

void *FillBlock(aggr_allocation const *Plan, void *Block, torvex_uint64 ClearSize) {
  if (!Block || Plan->Refused) {
    NullWriteBacks(Plan);
    return nullptr;
  }
  // The clear must come before StoreEntries, or it would erase the pointers and counts just
  // stored.
  if (Plan->ZeroFill) std::memset(Block, 0, (size_t)ClearSize);
  StoreEntries(Plan, (char *)Block);
  return Block;
}

}  // namespace

void BeginAggrAlloc(aggr_allocation *Plan) {
  Plan->Alignment = 4;
  Plan->TotalSize = 0;
  Plan->EntryCount = 0;
  Plan->ZeroFill = 0;
  Plan->Refused = 0;
}

void SetAggrAllocAlignment(aggr_allocation *Plan, torvex_uint64 Alignment) {
  CheckParameter(Alignment != 0, MemoryLogOrigin, );
  Plan->Alignment = Alignment;
}

void SetAggrAllocZeroFill(aggr_allocation *Plan, bool ZeroFill) { Plan->ZeroFill = ZeroFill ? 1 : 0; }

torvex_uint64 AddAggrAllocEntry(aggr_allocation *Plan, torvex_uint64 Size, bool OffsetOnly,
                                void *WriteBack, torvex_uint64 PointerSlot, torvex_uint32 Count,
                                torvex_uint64 CountSlot) {
  torvex_uint64 Offset = 0;
  // Rounding uses the plan's current alignment, so SetAggrAllocAlignment affects only pieces added
  // after it.
  bool Fits = Plan->EntryCount < AggrAllocMaxEntries &&
              RoundUpToAlignment(Plan->TotalSize, Plan->Alignment, &Offset) &&
              Size <= ~(torvex_uint64)0 - Offset;
  // Adds after a refusal still null their own WriteBack, but the message is logged only for the
  // first refusal.
  if (!Fits || Plan->Refused) {
    if (WriteBack) StoreAddress(WriteBack, 0);
    if (!Plan->Refused) LogParameterCheck(MemoryLogOrigin);
    Plan->Refused = 1;
    return 0;
  }
  aggr_allocation_entry &Entry = Plan->Entries[Plan->EntryCount++];
  Entry.OffsetOnly = OffsetOnly ? 1 : 0;
  Entry.WriteBack = WriteBack;
  Entry.PointerSlot = PointerSlot;
  Entry.Offset = Offset;
  Entry.Count = Count;
  Entry.CountSlot = CountSlot;
  // TotalSize has no trailing padding yet; the End functions round it.
  Plan->TotalSize = Offset + Size;
  return Offset;
}

torvex_uint64 AggrAllocOffsetArrayPtr(aggr_allocation *Plan, torvex_uint64 OwnerOffset,
                                      torvex_uint64 CountMember, torvex_uint64 PointerMember,
                                      torvex_uint32 Count, torvex_uint64 ElementSize) {
  torvex_uint64 Size = (torvex_uint64)Count * ElementSize;
  // When Count * ElementSize wraps, the all-ones size cannot pass the fit check, so the add is
  // refused instead of laying out a short array.
  if (Count != 0 && Size / Count != ElementSize) Size = ~(torvex_uint64)0;  // refused as too large
  return AddAggrAllocEntry(Plan, Size, false, nullptr, OwnerOffset + PointerMember, Count,
                           OwnerOffset + CountMember);
}

void *EndAggrAlloc(aggr_allocation *Plan, char const *File, torvex_int32 Line) {
  // The rounded size is stored back into TotalSize, and that rounded size is what gets allocated.
  if (Plan->Refused || !RoundUpToAlignment(Plan->TotalSize, Plan->Alignment, &Plan->TotalSize)) {
    Plan->Refused = 1;
    return FillBlock(Plan, nullptr, 0);
  }
  void *Block = AllocateCheckedMemory(File, Line, Plan->Alignment, Plan->TotalSize);
  return FillBlock(Plan, Block, Plan->TotalSize);
}

void *EndAggrAllocInPlace(aggr_allocation *Plan, void *Buffer) {
  // TotalSize is used as it stands, unrounded; only FillBlock's null and Refused checks apply
  // here.
  return FillBlock(Plan, Buffer, Plan->TotalSize);
}

void *EndAggrAllocToArena(aggr_allocation *Plan, memory_arena *Arena) {
  if (Plan->Refused || !RoundUpToAlignment(Plan->TotalSize, Plan->Alignment, &Plan->TotalSize)) {
    Plan->Refused = 1;
    return FillBlock(Plan, nullptr, 0);
  }
  if (!Arena) {
    LogParameterCheck(ArenaLogOrigin);
    return FillBlock(Plan, nullptr, 0);
  }
  torvex_int64 PlanAlignment = (torvex_int64)Plan->Alignment;
  // An arena alignment of 0 counts as 4, matching the plan's default.
  torvex_int64 ArenaAlignment = Arena->Alignment == 0 ? 4 : Arena->Alignment;
  if (PlanAlignment < 0 || ArenaAlignment < 0) {
    LogParameterCheck(ArenaLogOrigin);
    return FillBlock(Plan, nullptr, 0);
  }
  // MemoryArenaPush takes a signed size, so a size with the top bit set cannot be pushed.
  if ((torvex_int64)Plan->TotalSize < 0) {  // larger than any push
    LogParameterCheck(ArenaLogOrigin);
    return FillBlock(Plan, nullptr, 0);
  }
  void *Block = nullptr;
  if (PlanAlignment <= ArenaAlignment) {
    // Arena 16 with plan 8 passes; arena 12 with plan 8 fails, since 12 % 8 is 4.
    if (ArenaAlignment % PlanAlignment != 0) {
      LogParameterCheck(MemoryLogOrigin);
      return FillBlock(Plan, nullptr, 0);
    }
    Block = MemoryArenaPush(Arena, (torvex_int64)Plan->TotalSize);
  } else {
    // The plan's larger alignment applies to this one push only; restoring it leaves later pushes
    // on the arena unchanged.
    torvex_int64 Kept = Arena->Alignment;
    Arena->Alignment = PlanAlignment;
    Block = MemoryArenaPush(Arena, (torvex_int64)Plan->TotalSize);
    Arena->Alignment = Kept;
  }
  return FillBlock(Plan, Block, Plan->TotalSize);
}
