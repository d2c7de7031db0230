/*
 * Tracks every heap block the program allocates. AllocateMemory takes extra room from the system
 * heap, places an aligned block with its header just in front of it, and links the header as the
 * newest entry of a circular, doubly linked ring anchored at a static head. DeallocateMemory marks
 * the header freed and unlinks it. EndAllocationCheck walks the ring from the newest block back
 * towards the start block of BeginAllocationCheck and reports the blocks it passes. One spin lock
 * guards the ring and the counter, and it is never held across a call to the system heap.
 */
#include "torvex_memory.h"

#include <atomic>
#include <cstring>

#include "torvex_log.h"
#include "torvex_system.h"

namespace {

// The ring of live blocks: Previous is the newest block, Next the oldest.
allocation_header AllocationListHead = {
    AllocationMagic, 0, nullptr, 0, __FILE__, 71, &AllocationListHead, &AllocationListHead, 0};
// The last allocation number handed out; it is read and written only while AllocationLock is held.
torvex_uint64 AllocationCounter = 0;
std::atomic<torvex_uint32> AllocationLock{0};
std::atomic<torvex_uint64> FailedAllocations{0};

// Spins on an exchange and yields the time slice whenever the lock is taken. It is not reentrant,
// so code holding it must not call AllocateMemory or DeallocateMemory.
void TakeAllocationLock() {
  while (AllocationLock.exchange(1, std::memory_order_acquire) != 0) YieldThreadTimeSlice();
}
void ReleaseAllocationLock() { AllocationLock.store(0, std::memory_order_release); }

// Inserts Header just before the head, as the head's Previous, so following Previous links from
// AllocationListHead.Previous visits blocks from newest to oldest.
void LinkAsNewest(allocation_header *Header) {
  Header->Previous = AllocationListHead.Previous;
  Header->Next = &AllocationListHead;
  AllocationListHead.Previous->Next = Header;
  AllocationListHead.Previous = Header;
}

void Unlink(allocation_header *Header) {
  Header->Previous->Next = Header->Next;
  Header->Next->Previous = Header->Previous;
}

// A freed header keeps its magic but has Size set to all ones, so a second free of the same block
// is refused here.
bool IsLiveHeader(allocation_header const *Header) {
  return Header->Magic == AllocationMagic && Header->Size != ~(torvex_uint64)0;
}

}  // namespace

torvex_uint64 GetFailedAllocationCount() { return FailedAllocations.load(); }

allocation_header *GetAllocationHeader(void *Block) {
  return (allocation_header *)((char *)Block - sizeof(allocation_header));
}

void *AllocateMemory(char const *File, torvex_int32 Line, torvex_uint64 Alignment, torvex_uint64 Size) {
  CheckParameter(Alignment != 0, MemoryLogOrigin, nullptr);
  // Extra covers the header plus up to Alignment - 1 bytes of padding. Example on 64-bit with a
  // 64-byte header: Alignment 16 and Size 100 give Extra 79 and TotalSize 179.
  torvex_uint64 const Extra = Alignment + sizeof(allocation_header) - 1;
  torvex_uint64 TotalSize = Size + Extra;
  // Extra < Alignment catches Alignment + header - 1 wrapping past 64 bits, and TotalSize < Size
  // catches the final sum wrapping.
  bool Overflow = Extra < Alignment || TotalSize < Size;
  void *Raw = Overflow ? nullptr : SystemHeapAllocate(TotalSize);
  if (!Raw) {
    FailedAllocations.fetch_add(1);
    Log(ErrorLog, MemoryLogOrigin, __FILE__, __LINE__, "Unable to allocate %d bytes (%d requested by %s:%d).",
        (torvex_int32)(Overflow ? ~(torvex_uint64)0 : TotalSize), (torvex_int32)Size, File, Line);
    return nullptr;
  }
  torvex_uintaddr Start = (torvex_uintaddr)Raw + sizeof(allocation_header);
  torvex_uintaddr Misalignment = Start % Alignment;
  // Example: Raw 0x1008 gives Start 0x1048. 0x1048 % 16 = 8, so Start moves to 0x1050 and the
  // header sits at 0x1010, still at or after Raw, and the block ends before Raw + 179.
  if (Misalignment) Start += Alignment - Misalignment;
  void *Block = (void *)Start;
  allocation_header *Header = GetAllocationHeader(Block);
  Header->Magic = AllocationMagic;
  Header->Size = Size;
  Header->Raw = Raw;
  Header->TotalSize = TotalSize;
  Header->File = File;
  Header->Line = Line;

  TakeAllocationLock();
  // The number is masked to 63 bits, so after 0x7FFFFFFFFFFFFFFF the next number is 0.
  torvex_uint64 Number = (AllocationCounter + 1) & 0x7FFFFFFFFFFFFFFFull;
  Header->AllocationNumber = Number;
  LinkAsNewest(Header);
  AllocationCounter = Number;
  ReleaseAllocationLock();
  return Block;
}

void DeallocateMemory(char const *File, torvex_int32 Line, void *Block) {
  if (!Block) return;
  allocation_header *Header = GetAllocationHeader(Block);
  TakeAllocationLock();
  if (IsLiveHeader(Header)) {
    // The header is marked dead before unlinking and while the lock is held, so a concurrent
    // second free of the same block sees a dead header.
    Header->Size = ~(torvex_uint64)0;
    Unlink(Header);
    ReleaseAllocationLock();
    // The heap free happens outside the lock. The header is already out of the ring, so no other
    // path reaches it.
    SystemHeapFree(Header->Raw);
    return;
  }
  ReleaseAllocationLock();
  Log(ErrorLog, MemoryLogOrigin, __FILE__, __LINE__,
      "%s:%d Attempted to free 0x%x, which was not allocated by this allocator.", File, Line,
      (torvex_uint32)(torvex_uintaddr)Block);
}

void *AllocateArrayBytes(char const *File, torvex_int32 Line, torvex_uint64 Alignment,
                         torvex_uint64 ItemSize, torvex_uint64 Count) {
  // Refuses any product that exceeds 64 bits. Example: with ItemSize 16 the limit is 2^60 - 1, so
  // Count 2^60 is refused. ItemSize 0 gives a zero-byte block.
  if (ItemSize != 0 && Count > ~(torvex_uint64)0 / ItemSize) {
    Log(ErrorLog, MemoryLogOrigin, __FILE__, __LINE__, "Unable to allocate %I64u items of %I64u bytes (requested by %s:%d).",
        Count, ItemSize, File, Line);
    return nullptr;
  }
  return AllocateMemory(File, Line, Alignment, ItemSize * Count);
}

// A zero-byte marker block. Every block allocated after it lies between it and the head on the
// newest side of the ring.
void *BeginAllocationCheck() { return AllocateMemory(__FILE__, __LINE__, 4, 0); }

bool EndAllocationCheck(void *Start) {
  if (!Start) return false;
  allocation_header *StartHeader = GetAllocationHeader(Start);
  bool Clean = true;
  bool FoundStart = false;
  TakeAllocationLock();
  // Addresses only: the start block may already be freed, so its header is
  // never read before it is found in the ring.
  for (allocation_header *Block = AllocationListHead.Previous; Block != &AllocationListHead;
       Block = Block->Previous) {
    if (Block == StartHeader) {
      FoundStart = true;
      break;
    }
    // Any block met before the start block is newer than it and still live, so it counts as
    // unfreed.
    Clean = false;
    Log(WarningLog, MemoryLogOrigin, __FILE__, __LINE__,
        "Unfreed block\n%s(%d): (%d bytes at 0x%x, allocnum: %d)", Block->File, Block->Line,
        (torvex_int32)Block->Size, (torvex_uint32)((torvex_uintaddr)Block + sizeof(allocation_header)),
        (torvex_int32)Block->AllocationNumber);
  }
  ReleaseAllocationLock();
  // The start block is freed only after the lock is released, because DeallocateMemory takes the
  // same lock.
  if (FoundStart) {
    DeallocateMemory(__FILE__, __LINE__, Start);
  } else {
    Log(ErrorLog, MemoryLogOrigin, __FILE__, __LINE__,
        "Allocation check start block 0x%x is not a live block.", (torvex_uint32)(torvex_uintaddr)Start);
    Clean = false;
  }
  return Clean;
}

void ZeroInt32Array(torvex_int64 Count, torvex_int32 *Array) {
  CheckParameter(Array, MemoryLogOrigin, );
  for (torvex_int64 i = 0; i < Count; ++i) Array[i] = 0;
}

void ZeroPointerArray(torvex_int64 Count, void **Array) {
  CheckParameter(Array, MemoryLogOrigin, );
  for (torvex_int64 i = 0; i < Count; ++i) Array[i] = nullptr;
}

void *MoveMemoryBytes(torvex_int64 Count, void const *From, void *To) {
  if (Count <= 0) return To;
  unsigned char const *Source = (unsigned char const *)From;
  unsigned char *Destination = (unsigned char *)To;
  // A backward copy is needed when the destination starts inside the source. With From 100, To 104
  // and Count 8, a forward copy would overwrite bytes 104 to 107 before reading them.
  if (Destination > Source && Destination < Source + Count) {
    for (torvex_int64 i = Count; i-- > 0;) Destination[i] = Source[i];
  } else {
    for (torvex_int64 i = 0; i < Count; ++i) Destination[i] = Source[i];
  }
  return To;
}

void CheckAllocationAlignment(void const *Block, torvex_uint64 Alignment) {
  // Null, alignment 0, or a pointer that is already aligned passes without logging.
  if (!Block || Alignment == 0 || (torvex_uintaddr)Block % Alignment == 0) return;
  // Reported at the allocator's own place, as every allocation site does.
  Log(ErrorLog, MemoryLogOrigin, "source/torvex_memory.cpp", 390,
      "ALIGNMENT ERROR: Expected memory aligned to %d bytes, got pointer %x\n", (torvex_int32)Alignment,
      (torvex_uint32)(torvex_uintaddr)Block);
}

void *AllocateCheckedMemory(char const *File, torvex_int32 Line, torvex_uint64 Alignment,
                            torvex_uint64 Size) {
  void *Block = AllocateMemory(File, Line, Alignment, Size);
  CheckAllocationAlignment(Block, Alignment);
  return Block;
}
