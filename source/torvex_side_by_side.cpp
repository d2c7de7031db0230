#include "torvex_side_by_side.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {
enum : torvex_int32 { MaxSideBySideThreads = 64 };

struct side_by_side {
  std::atomic<torvex_int32> Next{0};
  torvex_int32 Count;
  void (*Work)(void *User, torvex_int32 Index);
  void *User;
  // The first exception a piece threw; the run stops handing out indices
  // and the caller throws it again once every thread has left the run.
  std::mutex ThrownLock;
  std::exception_ptr Thrown;
};

// Never throws: a piece's exception is kept for the caller, so a helper
// thread never ends the process with it and the caller never leaves the
// run while helpers still use it.
void TakeIndices(side_by_side *Run) noexcept {
  try {
    for (;;) {
      torvex_int32 const Index = Run->Next.fetch_add(1);
      if (Index >= Run->Count) return;
      Run->Work(Run->User, Index);
    }
  } catch (...) {
    Run->Next.store(Run->Count);
    std::lock_guard<std::mutex> Hold(Run->ThrownLock);
    if (!Run->Thrown) Run->Thrown = std::current_exception();
  }
}

// Helper threads kept for the whole process, so that a run costs a wake-up
// instead of thread starts: starting a thread is dear, under Wine above all
// (milliseconds each), and a phase may make hundreds of runs. One run uses
// them at a time.
struct helper_pool {
  std::mutex Lock;
  std::condition_variable WorkReady;  // a run was posted
  std::condition_variable WorkDone;   // the last helper inside the run left it
  side_by_side *Run = nullptr;        // the posted run, while its caller is in it
  torvex_uint64 Generation = 0;       // runs posted so far
  torvex_int32 Wanted = 0;            // helpers the run takes in
  torvex_int32 Joined = 0;            // helpers it took in
  torvex_int32 Busy = 0;              // helpers inside it
  torvex_int32 Started = 0;           // helper threads alive; changed only by the pool's taker
  std::atomic<bool> Taken{false};     // a run owns the pool
};

// Null when the pool cannot be made (runs then start threads of their own).
helper_pool *GetHelperPool() {
  // Never destroyed: its threads wait on it until the process ends.
  static helper_pool *const Pool = new (std::nothrow) helper_pool;
  return Pool;
}

void ServeRuns(helper_pool *Pool) {
  std::unique_lock<std::mutex> Hold(Pool->Lock);
  torvex_uint64 Served = 0;
  for (;;) {
    Pool->WorkReady.wait(Hold, [&] { return Pool->Run && Pool->Generation != Served && Pool->Joined < Pool->Wanted; });
    Served = Pool->Generation;
    ++Pool->Joined;
    ++Pool->Busy;
    side_by_side *Run = Pool->Run;
    Hold.unlock();
    TakeIndices(Run);
    Hold.lock();
    if (--Pool->Busy == 0) Pool->WorkDone.notify_all();
  }
}

// Runs Run on the calling thread and up to HelperCount kept helpers; false,
// with nothing run, when another run has the pool (a run on another thread,
// or one started from inside a piece of work).
bool RunWithKeptHelpers(side_by_side *Run, torvex_int32 HelperCount) {
  helper_pool *Pool = GetHelperPool();
  if (!Pool || Pool->Taken.exchange(true)) return false;
  // A thread that cannot be started (no thread, or no memory for one) is
  // simply not there.
  while (Pool->Started < HelperCount) {
    try {
      std::thread(ServeRuns, Pool).detach();
    } catch (std::exception const &) {
      break;
    }
    ++Pool->Started;
  }
  {
    std::lock_guard<std::mutex> Hold(Pool->Lock);
    Pool->Run = Run;
    Pool->Wanted = HelperCount < Pool->Started ? HelperCount : Pool->Started;
    Pool->Joined = 0;
    ++Pool->Generation;
  }
  Pool->WorkReady.notify_all();
  TakeIndices(Run);
  {
    // Helpers not in by now stay out: every index is taken.
    std::unique_lock<std::mutex> Hold(Pool->Lock);
    Pool->Wanted = Pool->Joined;
    Pool->WorkDone.wait(Hold, [&] { return Pool->Busy == 0; });
    Pool->Run = nullptr;
  }
  Pool->Taken.store(false);
  return true;
}

// Runs Run on the calling thread and up to HelperCount threads started for it.
void RunWithOwnThreads(side_by_side *Run, torvex_int32 HelperCount) {
  std::thread Threads[MaxSideBySideThreads];
  torvex_int32 Started = 0;
  for (; Started < HelperCount; ++Started) {
    try {
      Threads[Started] = std::thread(TakeIndices, Run);
    } catch (std::exception const &) {
      break;
    }
  }
  TakeIndices(Run);
  for (torvex_int32 i = 0; i < Started; ++i) Threads[i].join();
}

std::atomic<torvex_int32> ThreadCountOverride{-1};
}  // namespace

void RunSideBySide(torvex_int32 Count, torvex_int32 ThreadCount, void (*Work)(void *User, torvex_int32 Index),
                   void *User) {
  if (Count < 1 || !Work) return;
  side_by_side Run;
  Run.Count = Count;
  Run.Work = Work;
  Run.User = User;
  torvex_int32 Helpers = ThreadCount - 1;
  if (Helpers > Count - 1) Helpers = Count - 1;
  if (Helpers > MaxSideBySideThreads) Helpers = MaxSideBySideThreads;
  if (Helpers < 1)
    TakeIndices(&Run);
  else if (!RunWithKeptHelpers(&Run, Helpers))
    RunWithOwnThreads(&Run, Helpers);
  // Every thread has left the run: its frame may go.
  if (Run.Thrown) std::rethrow_exception(Run.Thrown);
}

void SetSideBySideThreadOverride(torvex_int32 Count) { ThreadCountOverride.store(Count < 0 ? -1 : Count); }

torvex_int32 GetSideBySideThreadOverride() { return ThreadCountOverride.load(); }

torvex_int32 GetSideBySideThreadCount(torvex_int32 Limit) {
  torvex_int32 Count = ThreadCountOverride.load();
  if (Count < 0) {
    // Asked once: the library reads the system's files for it on every
    // call, and a scene of many small meshes asks a few times per mesh.
    static unsigned const Hardware = std::thread::hardware_concurrency();
    Count = Hardware > (unsigned)MaxSideBySideThreads ? MaxSideBySideThreads : (torvex_int32)Hardware;
  }
  if (Count > Limit) Count = Limit;
  return Count > 1 ? Count : 1;
}
