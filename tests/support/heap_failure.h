#ifndef TORVEX_HEAP_FAILURE_H
#define TORVEX_HEAP_FAILURE_H
// Drives out-of-memory paths: while a guard lives, the heap lets the next
// Successes allocations through and fails every one after them.
#include "torvex_types.h"

struct heap_failure_guard {
  // Only the one allocation after the Successes fails with Once.
  explicit heap_failure_guard(torvex_int64 Successes, bool Once = false);
  ~heap_failure_guard();
  heap_failure_guard(heap_failure_guard const &) = delete;
  heap_failure_guard &operator=(heap_failure_guard const &) = delete;
};

// Drives the standard heap's out-of-memory paths in a test program that
// calls it (operator new is replaced there): the next Successes
// allocations of the throwing operator new go through and the one after
// them throws std::bad_alloc; the ones after that go through again. A
// negative Successes, the start state, never fails. The nothrow forms
// never fail.
void FailStandardHeapAfter(torvex_int64 Successes);
// Allocations of the throwing operator new of the process so far (with the
// replaced operator new only).
torvex_uint64 GetStandardHeapAllocationCount();
// Above 0 while the thread's allocations must not fail: a test's own
// bookkeeping (the log capture) during a run whose standard heap fails.
extern thread_local int StandardHeapFailureExempt;

// The bytes of the tracked blocks (AllocateMemory) allocated after Start
// (a block of BeginAllocationCheck) and still live. Read without the
// allocator's lock: for a test whose other threads do not allocate then.
torvex_uint64 GetTrackedBytesSince(void *Start);

// The number the tracked allocator gives its next block after this call's
// own probe block: the difference of two readings, less one, counts the
// blocks allocated between them.
torvex_uint64 NextAllocationNumber();

#endif
