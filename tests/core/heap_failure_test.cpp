/*
 * Checks that a heap failure guard lets its given number of allocations succeed, fails every later
 * one with a logged "Unable to allocate", and allocates normally again once it leaves scope.
 */
#include <gtest/gtest.h>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"

namespace {

TEST(HeapFailure, FailsEveryAllocationAfterTheCountdownUntilReset) {
  log_capture Capture;
  void *Kept = nullptr;
  {
    heap_failure_guard Guard(1);
    Kept = TorvexAllocate(4, 16);
    EXPECT_NE(nullptr, Kept);
    EXPECT_EQ(nullptr, TorvexAllocate(4, 16));
    EXPECT_EQ(nullptr, TorvexAllocate(4, 16));
    EXPECT_TRUE(Capture.Contains("Unable to allocate"));
  }
  void *After = TorvexAllocate(4, 16);
  EXPECT_NE(nullptr, After);
  TorvexDeallocate(After);
  TorvexDeallocate(Kept);
}

}  // namespace
