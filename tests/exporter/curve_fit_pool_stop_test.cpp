// Runs of the curve-fitting pool that stop before every job is fitted: a
// Cancel pressed in the progress window, a fit that runs out of memory on a
// worker, a thread to keep the window answering that cannot be started.
// Each ends with every thread joined, nothing pending and nothing leaked.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"
#include "torvex_progress_window.h"

namespace {

enum : int { JobCount = 64, SampleCount = 90 };

// JobCount bumpy three-value tracks, each to be fitted.
struct stop_jobs {
  explicit stop_jobs(progress_window *Window) {
    Jobs = CreateCurveFitJobs(Window, SampleCount, JobCount);
    Samples.resize(JobCount);
    for (int t = 0; Jobs && t < JobCount; ++t) {
      Samples[t].resize(3 * SampleCount);
      for (int i = 0; i < 3 * SampleCount; ++i) Samples[t][i] = (float)std::sin(i * 0.05 + t) + 0.2f * (float)(i % 7);
      torvex_int32 Index = -1;
      curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, &Index);
      *Job = {};
      Job->Samples = Samples[t].data();
      Job->SampleCount = SampleCount;
      Job->Dimension = 3;
      Job->TimeStep = 1.0f / 30.0f;
      Job->Compress = true;
      Job->Flags = FitRemoveKnotsWithin;
      Job->Parameters.Degree = 3;
      Job->Parameters.ErrorTolerance = 0.001f;
      Job->Parameters.Formats = PositionCurveFormats;
      Job->Parameters.FormatCount = 1;
      Job->Component = PositionCurveComponent;
      Job->ResultIndex = Index;
      Job->Next = Jobs->Pending;
      Jobs->Pending = Job;
    }
    if (Jobs) Jobs->WorkerCount = 4;
  }
  ~stop_jobs() { DestroyCurveFitJobs(Jobs); }

  int CountResults() const {
    int Count = 0;
    for (int t = 0; t < JobCount; ++t) Count += Jobs->Results[t] != nullptr;
    return Count;
  }

  std::vector<std::vector<float>> Samples;
  curve_fit_jobs *Jobs = nullptr;
};

// Presses Cancel in the window given as user data when a worker logs: a
// job without a result slot, taken first, makes the first worker log, so
// the press comes while the workers run.
void PressCancelOnLog(log_message_type, log_origin, char const *, torvex_int32, char const *, void *Window) {
  CancelProgress((progress_window *)Window);
}

// Cancel used to be looked at once per take: the pool fitted every job of
// a cancelled export. Its workers now look between jobs, whether the press
// came before the run or while it runs (then each worker finishes at most
// the job it holds).
TEST(CurveFitPoolStop, CancelledRunFitsNoMoreJobs) {
  struct cancel_case {
    char const *Name;
    bool DuringTheRun;
  } const Cases[] = {{"pressed before the run", false}, {"pressed while the workers run", true}};
  for (cancel_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    void *Check = BeginAllocationCheck();
    {
      progress_window Window = {};
      stop_jobs Run(&Window);
      ASSERT_NE(nullptr, Run.Jobs);
      log_callback Previous = GetLogCallback();
      if (Case.DuringTheRun) {
        curve_fit_job *Presser = (curve_fit_job *)NewStackUnit(&Run.Jobs->JobStack, nullptr);
        ASSERT_NE(nullptr, Presser);
        *Presser = *Run.Jobs->Pending;
        Presser->ResultIndex = -1;
        Presser->Next = Run.Jobs->Pending;
        Run.Jobs->Pending = Presser;
        SetLogCallback({PressCancelOnLog, &Window});
      } else {
        CancelProgress(&Window);
      }
      RunCurveFitJobs(Run.Jobs);
      SetLogCallback(Previous);
      EXPECT_TRUE(IsProgressCancelled(&Window));
      EXPECT_EQ(nullptr, Run.Jobs->Pending);
      int const Held = Case.DuringTheRun ? Run.Jobs->WorkerCount - 1 : 0;
      EXPECT_LE(Run.CountResults(), Held) << "of " << JobCount << " jobs";
      EXPECT_FALSE(Run.Jobs->Failed) << "a cancel is the user's choice, not a failure";
    }
    EXPECT_TRUE(EndAllocationCheck(Check));
  }
}

TEST(CurveFitPoolStop, RunNotCancelledFitsEveryJob) {
  progress_window Window = {};
  stop_jobs Run(&Window);
  ASSERT_NE(nullptr, Run.Jobs);
  RunCurveFitJobs(Run.Jobs);
  EXPECT_EQ(JobCount, Run.CountResults());
  EXPECT_FALSE(Run.Jobs->Failed);
}

// A worker's bad_alloc used to end the program (std::terminate); the
// thread that keeps the window answering was started unguarded, and its
// failure destroyed the running workers (std::terminate again). Both now
// stop the run with every worker joined, and say so.
TEST(CurveFitPoolStop, FailuresStopTheRunWithEveryThreadJoined) {
  struct failure_case {
    char const *Name;
    torvex_uint32 Faults;
    bool RefuseWindowThread;
    char const *Says;
    bool EveryJobFitted;  // the workers had no reason to stop
  } const Cases[] = {
      {"a worker runs out of memory", CurveFitWorkersRunOutOfMemory, false,
       "Curve fitting ran out of memory; the export stops", false},
      {"no thread to keep the window answering", 0, true,
       "Unable to start a thread to keep the progress window answering", true},
  };
  for (failure_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    void *Check = BeginAllocationCheck();
    {
      log_capture Log;
      progress_window Window = {};
      stop_jobs Run(&Window);
      ASSERT_NE(nullptr, Run.Jobs);
      Run.Jobs->SimulatedFaults = Case.Faults;
      RefuseResponsiveThreads = Case.RefuseWindowThread;
      RunCurveFitJobs(Run.Jobs);
      RefuseResponsiveThreads = false;
      EXPECT_TRUE(Run.Jobs->Failed);
      EXPECT_EQ(nullptr, Run.Jobs->Pending);
      EXPECT_EQ(1, Log.CountOfType(ErrorLog)) << Log.All();
      EXPECT_TRUE(Log.Contains(Case.Says)) << Log.All();
      if (Case.EveryJobFitted)
        EXPECT_EQ(JobCount, Run.CountResults());
      else
        EXPECT_EQ(0, Run.CountResults()) << "the export thread fitted what the failed workers left";
    }
    EXPECT_TRUE(EndAllocationCheck(Check));
  }
}

}  // namespace
