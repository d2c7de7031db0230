// The standard heap of every test program that uses standard_heap_failure_guard:
// operator new is replaced by one whose throwing forms can be made to fail
// (throwing std::bad_alloc, as new does when memory runs out); every form
// takes its blocks from malloc, as the library's own does. Not a part of test
// programs that do not use the guard.
#include <atomic>
#include <cstdlib>
#include <new>

#include "heap_failure.h"

namespace {
std::atomic<torvex_int64> StandardHeapCountdown{-1};
std::atomic<torvex_uint64> StandardHeapAllocations{0};

// Whether the next allocation of this thread may go through: one fails
// once the countdown, armed, runs out; the countdown then ends.
bool TakeStandardHeapAllowance() {
  StandardHeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (StandardHeapFailureExempt > 0) return true;
  torvex_int64 Left = StandardHeapCountdown.load(std::memory_order_relaxed);
  while (Left > 0 && !StandardHeapCountdown.compare_exchange_weak(Left, Left - 1)) {
  }
  if (Left != 0) return true;
  return !StandardHeapCountdown.compare_exchange_strong(Left, -1);
}

void *AllocateStandard(std::size_t Size) {
  if (!TakeStandardHeapAllowance()) throw std::bad_alloc();
  void *Block = std::malloc(Size ? Size : 1);
  if (!Block) throw std::bad_alloc();
  return Block;
}
}  // namespace

void FailStandardHeapAfter(torvex_int64 Successes) { StandardHeapCountdown.store(Successes); }

torvex_uint64 GetStandardHeapAllocationCount() { return StandardHeapAllocations.load(); }

void *operator new(std::size_t Size) { return AllocateStandard(Size); }
void *operator new[](std::size_t Size) { return AllocateStandard(Size); }
// A caller of the nothrow forms chose its own answer to a failure (the
// converter ends the process when its FBX manager cannot be made): only
// the throwing forms fail and are counted.
void *operator new(std::size_t Size, std::nothrow_t const &) noexcept { return std::malloc(Size ? Size : 1); }
void *operator new[](std::size_t Size, std::nothrow_t const &) noexcept { return std::malloc(Size ? Size : 1); }
void operator delete(void *Block) noexcept { std::free(Block); }
void operator delete[](void *Block) noexcept { std::free(Block); }
void operator delete(void *Block, std::size_t) noexcept { std::free(Block); }
void operator delete[](void *Block, std::size_t) noexcept { std::free(Block); }
void operator delete(void *Block, std::nothrow_t const &) noexcept { std::free(Block); }
void operator delete[](void *Block, std::nothrow_t const &) noexcept { std::free(Block); }
