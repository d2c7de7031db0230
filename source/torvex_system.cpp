/*
 * Routes heap requests to the operating system and lets tests force allocation failures. Both
 * setters store the mode flag and then the count, and each SystemHeapAllocate asks
 * TakeHeapAllowance before it allocates.
 */
#include "torvex_system.h"

#include <atomic>

namespace {

std::atomic<torvex_int64> HeapFailureCountdown(-1);
std::atomic<bool> HeapFailsOnce(false);

// Whether the failure countdown lets one more heap allocation through.
bool TakeHeapAllowance() {
  torvex_int64 Left = HeapFailureCountdown.load(std::memory_order_relaxed);
  // Only a positive count is decremented, and a spurious CAS failure reloads Left and retries.
  // After SetSystemHeapFailureCountdown(2), calls one and two succeed and the third finds 0.
  while (Left > 0 && !HeapFailureCountdown.compare_exchange_weak(Left, Left - 1)) {
  }
  if (Left != 0) return true;
  // A single failure: this call fails, the countdown ends.
  if (HeapFailsOnce.load()) HeapFailureCountdown.compare_exchange_strong(Left, -1);
  return false;
}

}  // namespace

void SetSystemHeapFailureCountdown(torvex_int64 Count) {
  HeapFailsOnce.store(false);
  HeapFailureCountdown.store(Count);
}

void SetSystemHeapSingleFailure(torvex_int64 Count) {
  HeapFailsOnce.store(true);
  HeapFailureCountdown.store(Count);
}

#ifdef _WIN32
#include <windows.h>

void *SystemHeapAllocate(torvex_uint64 Size) {
  if (Size > (torvex_uint64)SIZE_MAX || !TakeHeapAllowance()) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, (SIZE_T)Size);
}
void SystemHeapFree(void *Block) {
  if (Block) HeapFree(GetProcessHeap(), 0, Block);
}
void YieldThreadTimeSlice() { SwitchToThread(); }

#else
#include <sched.h>
#include <cstdlib>

void *SystemHeapAllocate(torvex_uint64 Size) {
  if (Size > (torvex_uint64)SIZE_MAX || !TakeHeapAllowance()) return nullptr;
  return std::malloc((size_t)Size);
}
void SystemHeapFree(void *Block) { std::free(Block); }
void YieldThreadTimeSlice() { sched_yield(); }
#endif
