// Independent pieces of work run side by side: every index once, whatever
// the thread count, and a piece's result lands where it was asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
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

namespace {

// A piece that throws (out of memory, say) ends the run with its exception
// on the calling thread, wherever it was thrown: on the calling thread, on
// a kept helper, or on a thread started for a run inside a piece. By then
// no thread is inside the run any more (no piece begins after it returned),
// and the helpers serve the next run whole.
TEST(SideBySide, AThrowAnywhereEndsTheRunOnTheCallingThreadAfterEveryThread) {
  enum thrower { CallingThread, HelperThread, InnerRunHelper };
  for (thrower Where : {CallingThread, HelperThread, InnerRunHelper}) {
    SCOPED_TRACE(Where);
    std::atomic<bool> Returned{false};
    std::atomic<int> Late{0};
    // Runs Count pieces; the first piece on the thrower's side (the run's
    // calling thread, or any other) throws once both sides are in the run.
    auto RunThrowing = [&](torvex_int32 Count, bool OnCaller) {
      std::thread::id const Caller = std::this_thread::get_id();
      std::atomic<bool> In[2] = {{false}, {false}}, Thrown{false};
      RunSideBySide(Count, 8, [&](torvex_int32) {
        Late += Returned.load();
        bool const Thrower = (std::this_thread::get_id() == Caller) == OnCaller;
        In[Thrower] = true;
        while (!In[!Thrower] && !Thrown) std::this_thread::yield();
        if (Thrower && !Thrown.exchange(true)) throw std::bad_alloc();
      });
    };
    bool Caught = false;
    try {
      if (Where == InnerRunHelper)
        RunSideBySide(40, 8, [&](torvex_int32 Index) {
          if (Index == 1) RunThrowing(64, false);
        });
      else
        RunThrowing(4000, Where == CallingThread);
    } catch (std::bad_alloc const &) {
      Caught = true;
    }
    Returned = true;
    EXPECT_TRUE(Caught);
    // The next runs are whole, and no piece of the thrown run begins.
    for (int Round = 0; Round < 3; ++Round) {
      std::vector<std::atomic<int>> Calls(500);
      RunSideBySide(500, 8, [&](torvex_int32 Index) { Calls[(size_t)Index].fetch_add(1); });
      for (size_t i = 0; i < Calls.size(); ++i) EXPECT_EQ(Calls[i].load(), 1) << i;
    }
    EXPECT_EQ(Late.load(), 0) << "pieces of a run that had returned went on";
  }
}

// One override sets the threads of every step that works side by side.
TEST(SideBySide, OneOverrideSetsEveryStepsThreadCount) {
  struct count_case {
    torvex_int32 Override, Limit, Expected;
  };
  count_case const Cases[] = {{1, 8, 1}, {8, 8, 8}, {8, 4, 4}, {0, 8, 1}, {3, 8, 3}};
  for (count_case const &Case : Cases) {
    SetSideBySideThreadOverride(Case.Override);
    EXPECT_EQ(GetSideBySideThreadCount(Case.Limit), Case.Expected) << Case.Override << " " << Case.Limit;
    EXPECT_EQ(GetSideBySideThreadOverride(), Case.Override);
  }
  SetSideBySideThreadOverride(-1);
  EXPECT_EQ(GetSideBySideThreadOverride(), -1);
  unsigned const Hardware = std::thread::hardware_concurrency();
  EXPECT_EQ(GetSideBySideThreadCount(4), Hardware < 1 ? 1 : Hardware > 4 ? 4 : (torvex_int32)Hardware);
}

}  // namespace
