#include "heap_failure.h"

#include "torvex_system.h"

heap_failure_guard::heap_failure_guard(torvex_int64 Successes, bool Once) {
  if (Once)
    SetSystemHeapSingleFailure(Successes);
  else
    SetSystemHeapFailureCountdown(Successes);
}
heap_failure_guard::~heap_failure_guard() { SetSystemHeapFailureCountdown(-1); }
