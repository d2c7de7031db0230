#ifndef TORVEX_FUZZ_QUIET_LOG_H
#define TORVEX_FUZZ_QUIET_LOG_H
// Fuzz targets run without a log receiver: damaged input logs on nearly
// every run, and printing it would drown the fuzzer's own report.
#include "torvex_log.h"

inline void SilenceLogOnce() {
  static bool const Silenced = [] {
    SetLogCallback(log_callback{nullptr, nullptr});
    return true;
  }();
  (void)Silenced;
}

#endif
