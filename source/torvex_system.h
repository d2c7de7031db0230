#ifndef TORVEX_SYSTEM_H
#define TORVEX_SYSTEM_H
// The one seam between the portable runtime and the operating system's heap
// and scheduler: the process heap and SwitchToThread on Windows, malloc/free
// and sched_yield elsewhere.
#include "torvex_types.h"

// Returns Size bytes from the process heap, or null.
void *SystemHeapAllocate(torvex_uint64 Size);
// Returns a block of SystemHeapAllocate to the heap; null is ignored.
void SystemHeapFree(void *Block);
// Test seam for out-of-memory paths: after Count more successful
// SystemHeapAllocate calls every further call fails, until the countdown is
// set again. A negative Count, the start state, never fails.
void SetSystemHeapFailureCountdown(torvex_int64 Count);
// The same, but only the one call after the Count successful ones fails;
// the calls after it succeed again.
void SetSystemHeapSingleFailure(torvex_int64 Count);
// Gives up the rest of the thread's time slice.
void YieldThreadTimeSlice();

#endif
