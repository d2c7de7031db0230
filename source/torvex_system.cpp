#include "torvex_system.h"

#ifdef _WIN32
#include <windows.h>

void *SystemHeapAllocate(torvex_uint64 Size) {
  if (Size > (torvex_uint64)SIZE_MAX) return nullptr;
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
  if (Size > (torvex_uint64)SIZE_MAX) return nullptr;
  return std::malloc((size_t)Size);
}
void SystemHeapFree(void *Block) { std::free(Block); }
void YieldThreadTimeSlice() { sched_yield(); }
#endif
