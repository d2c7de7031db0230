// The native build has no windows: creation fails, so every other operation
// only ever sees a null window and the portable side prints to the console.
#include "torvex_progress_window.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "torvex_progress_window_internal.h"

// Always null, so callers take the console path.
progress_window *CreateProgressWindow(progress_window_handle, torvex_uint8, torvex_uint8) {
  return nullptr;
}

// Passes the window on to EndResponsiveWorker even when it is null.
void DestroyProgressWindow(progress_window *Window) { EndResponsiveWorker(Window); }
void SetProgressTitle(progress_window *Window, char const *Title) {
  if (Window) Window->Title = Title ? Title : "";
}
void UpdateProgress(progress_window *) {}
void AppendProgressText(progress_window *, char const *) {}
void ShowPendingProgressText(progress_window *) {}
void CancelProgress(progress_window *Window) {
  // An atomic store lets another thread read the flag without taking a lock.
  if (Window) __atomic_store_n(&Window->Cancelled, 1, __ATOMIC_RELEASE);
}
void WaitForProgressClose(progress_window *) {}
bool GetProgressViewResult(progress_window const *) { return false; }
void ProgressLogCallback(log_message_type, log_origin, char const *, torvex_int32, char const *, void *) {}

struct worker_sync {
  std::mutex Lock;
  std::condition_variable Changed;
};

worker_sync *CreateWorkerSync() { return new (std::nothrow) worker_sync; }
void DestroyWorkerSync(worker_sync *Sync) { delete Sync; }
void LockWorkerSync(worker_sync *Sync) { Sync->Lock.lock(); }
void UnlockWorkerSync(worker_sync *Sync) { Sync->Lock.unlock(); }

void WaitWorkerSync(worker_sync *Sync, torvex_int32 Milliseconds) {
  // adopt_lock requires the caller to already hold Sync->Lock. The wait unlocks it while blocked
  // and relocks it before returning. Wakeups can be spurious, so callers recheck their condition.
  std::unique_lock<std::mutex> Hold(Sync->Lock, std::adopt_lock);
  if (Milliseconds < 0)
    Sync->Changed.wait(Hold);
  else
    Sync->Changed.wait_for(Hold, std::chrono::milliseconds(Milliseconds));
  Hold.release(); // the caller still holds it
}

// Wakes every waiter, not just one.
void WakeWorkerSync(worker_sync *Sync) { Sync->Changed.notify_all(); }
