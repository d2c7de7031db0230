// Independent pieces of work run side by side: every index once, whatever
// the thread count, and a piece's result lands where it was asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "torvex_side_by_side.h"

namespace {

TEST(SideBySide, EveryIndexRunsExactlyOnceWhateverTheThreadCount) {
  struct run_case {
    torvex_int32 Count, Threads;
  };
  const run_case Cases[] = {{0, 4}, {-3, 4}, {1, 8}, {5, 1}, {5, 0}, {5, -2}, {7, 3}, {1000, 8}, {3, 100}};
  for (run_case const &Case : Cases) {
    std::vector<std::atomic<int>> Calls(Case.Count > 0 ? (size_t)Case.Count : 0);
    RunSideBySide(Case.Count, Case.Threads, [&](torvex_int32 Index) {
      ASSERT_GE(Index, 0);
      ASSERT_LT(Index, Case.Count);
      Calls[(size_t)Index].fetch_add(1);
    });
    for (size_t i = 0; i < Calls.size(); ++i)
      EXPECT_EQ(Calls[i].load(), 1) << "index " << i << " of " << Case.Count << " on " << Case.Threads << " threads";
  }
}

// What each piece writes is the caller's to read once the run returns.
TEST(SideBySide, ResultsAreTheSameOnOneThreadAndOnEight) {
  auto Make = [](torvex_int32 Threads) {
    std::vector<double> Out(4096);
    RunSideBySide((torvex_int32)Out.size(), Threads, [&](torvex_int32 Index) {
      double Value = Index;
      for (int k = 0; k < 50; ++k) Value = Value * 0.5 + k;
      Out[(size_t)Index] = Value;
    });
    return Out;
  };
  EXPECT_EQ(Make(1), Make(8));
}

// The threads kept between runs serve one run at a time: runs made at once
// from two threads, runs made from inside a piece of work and many runs one
// after another each run every index exactly once and return.
TEST(SideBySide, RunsAtOnceNestedAndInTurnEachRunEveryIndexOnce) {
  constexpr torvex_int32 Outer = 16, Inner = 24, Rounds = 10;
  auto RunNested = [&](std::vector<std::atomic<int>> &Calls) {
    RunSideBySide(Outer, 4, [&](torvex_int32 Index) {
      RunSideBySide(Inner, 3, [&](torvex_int32 Piece) { Calls[(size_t)(Index * Inner + Piece)].fetch_add(1); });
    });
  };
  std::vector<std::atomic<int>> First(Outer * Inner), Second(Outer * Inner);
  std::thread Other([&] {
    for (torvex_int32 Round = 0; Round < Rounds; ++Round) RunNested(Second);
  });
  for (torvex_int32 Round = 0; Round < Rounds; ++Round) RunNested(First);
  Other.join();
  for (size_t i = 0; i < First.size(); ++i) {
    EXPECT_EQ(Rounds, First[i].load()) << "piece " << i;
    EXPECT_EQ(Rounds, Second[i].load()) << "piece " << i;
  }
}

}  // namespace
