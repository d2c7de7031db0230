#ifndef TORVEX_SIDE_BY_SIDE_H
#define TORVEX_SIDE_BY_SIDE_H
// Independent pieces of work run side by side on a few threads. Used where
// the pieces write only their own results, so what is made does not depend
// on how many threads made it. The threads are kept for the next run, which
// wakes them instead of starting new ones; a run that finds them busy with
// another (from another thread, or from inside a piece of work) starts
// threads of its own.
#include "torvex_types.h"

// Calls Work(User, Index) once for every Index in [0, Count), on up to
// ThreadCount threads of which the calling thread is one, and returns when
// every call has returned. Indices are handed out in increasing order, one
// at a time, to whichever thread is free. A thread that cannot be started is
// simply not there: the others (at worst the caller alone) do its share.
// ThreadCount below 1 is taken as 1; Count below 1 does nothing. Work must
// be safe to call from several threads at once for different indices.
// When a call throws (no memory, say), no index is handed out after it,
// the run waits for every call already begun to return, and the first
// exception thrown is thrown again on the calling thread.
void RunSideBySide(torvex_int32 Count, torvex_int32 ThreadCount, void (*Work)(void *User, torvex_int32 Index),
                   void *User);

// The one thread count every step of the process that works side by side
// follows: the machine's hardware threads, or, for tests and benchmarks
// that compare thread counts, the override. Count 0 or more sets it (0
// reads as 1 below); a negative Count restores the machine's. Any thread.
void SetSideBySideThreadOverride(torvex_int32 Count);
// The override, or -1 when none is set.
torvex_int32 GetSideBySideThreadOverride();
// The threads a step allowing at most Limit should use: the override when
// set, else the hardware threads; at most Limit, at least 1.
torvex_int32 GetSideBySideThreadCount(torvex_int32 Limit);

// The same with any callable taking the index.
template <class work>
void RunSideBySide(torvex_int32 Count, torvex_int32 ThreadCount, work &&Each) {
  RunSideBySide(
      Count, ThreadCount, [](void *User, torvex_int32 Index) { (*static_cast<work *>(User))(Index); },
      static_cast<void *>(&Each));
}

// How many ranges RunRangesSideBySide cuts [0, Count) into: a few per
// thread, so ranges of unequal cost even out, when there is more than one
// thread and Count is at least MinimumCount; else one.
inline torvex_int32 CountSideBySideRanges(torvex_int64 Count, torvex_int64 MinimumCount, torvex_int32 ThreadCount) {
  return ThreadCount > 1 && Count >= MinimumCount ? 4 * ThreadCount : 1;
}

// Cuts [0, Count) into CountSideBySideRanges ranges and calls
// Each(Range, Begin, End) for every range side by side (one range: on the
// calling thread). Range numbers the ranges from 0, for work areas kept per
// range.
template <class work>
void RunNumberedRangesSideBySide(torvex_int64 Count, torvex_int64 MinimumCount, torvex_int32 ThreadCount,
                                 work &&Each) {
  torvex_int32 const Ranges = CountSideBySideRanges(Count, MinimumCount, ThreadCount);
  RunSideBySide(Ranges, ThreadCount, [&](torvex_int32 Range) {
    Each(Range, Count * Range / Ranges, Count * (Range + 1) / Ranges);
  });
}

// The same, calling Each(Begin, End).
template <class work>
void RunRangesSideBySide(torvex_int64 Count, torvex_int64 MinimumCount, torvex_int32 ThreadCount, work &&Each) {
  RunNumberedRangesSideBySide(Count, MinimumCount, ThreadCount,
                              [&](torvex_int32, torvex_int64 Begin, torvex_int64 End) { Each(Begin, End); });
}

#endif
