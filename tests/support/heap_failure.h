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

#endif
