#include "torvex_side_by_side.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace {
enum : torvex_int32 { MaxSideBySideThreads = 64 };

struct side_by_side {
  std::atomic<torvex_int32> Next{0};
  torvex_int32 Count;
  void (*Work)(void *User, torvex_int32 Index);
  void *User;
};

void TakeIndices(side_by_side *Run) {
  for (;;) {
    torvex_int32 const Index = Run->Next.fetch_add(1);
    if (Index >= Run->Count) return;
    Run->Work(Run->User, Index);
  }
}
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
  std::thread Threads[MaxSideBySideThreads];
  torvex_int32 Started = 0;
  for (; Started < Helpers; ++Started) {
    try {
      Threads[Started] = std::thread(TakeIndices, &Run);
    } catch (std::system_error const &) {
      break;
    }
  }
  TakeIndices(&Run);
  for (torvex_int32 i = 0; i < Started; ++i) Threads[i].join();
}
