/*
 * The guard arms a failure countdown or a single failure while it lives and resets with -1; the
 * readers walk allocation headers.
 */
#include "heap_failure.h"

#include "torvex_memory.h"
#include "torvex_system.h"

heap_failure_guard::heap_failure_guard(torvex_int64 Successes, bool Once) {
  if (Once)
    SetSystemHeapSingleFailure(Successes);
  else
    SetSystemHeapFailureCountdown(Successes);
}
heap_failure_guard::~heap_failure_guard() { SetSystemHeapFailureCountdown(-1); }

torvex_uint64 GetTrackedBytesSince(void *Start) {
  // The ring of live blocks closes at its head, which is numbered 0.
  torvex_uint64 Bytes = 0;
  // The walk begins after Start, so Start's own bytes are not counted.
  for (allocation_header const *Block = GetAllocationHeader(Start)->Next; Block->AllocationNumber != 0;
       Block = Block->Next)
    Bytes += Block->Size;
  return Bytes;
}

torvex_uint64 NextAllocationNumber() {
  void *Probe = TorvexAllocate(1, 1);
  // A failed probe counts as 0, making the result 1.
  torvex_uint64 const Number = Probe ? GetAllocationHeader(Probe)->AllocationNumber : 0;
  TorvexDeallocate(Probe);
  return Number + 1;
}
