#include "torvex_curve_fit_pool.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "torvex_aggr_allocation.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_progress_window.h"
#include "torvex_side_by_side.h"

namespace {

// The solver size every thread of one run allocates.
struct solver_size {
  torvex_int32 SampleCount;
  torvex_int32 Dimension;
};

// The largest job of the context, within the bounds a solver accepts; a
// size beyond them stays beyond so the allocation refuses it.
solver_size MeasurePendingJobs(curve_fit_jobs const *Jobs) {
  torvex_int64 SampleCount = Jobs->MaxSampleCount;
  torvex_int32 Dimension = 1;
  for (curve_fit_job const *Job = Jobs->Pending; Job; Job = Job->Next) {
    if (Job->SampleCount > SampleCount) SampleCount = Job->SampleCount;
    if (Job->Dimension > Dimension) Dimension = Job->Dimension;
  }
  if (SampleCount < 2) SampleCount = 2;
  if (SampleCount > INT32_MAX) SampleCount = INT32_MAX;
  if (Dimension > BSplineMaxDimension) Dimension = BSplineMaxDimension;
  return {(torvex_int32)SampleCount, Dimension};
}

curve_fit_job *TakePendingJob(curve_fit_jobs *Jobs) {
  std::lock_guard<std::mutex> Guard(Jobs->Lock);
  curve_fit_job *Job = Jobs->Pending;
  if (Job) {
    Jobs->Pending = Job->Next;
    Job->Next = nullptr;
  }
  return Job;
}

// Whether workers must take no more jobs: the user cancelled the export or
// the run failed.
bool IsRunStopped(curve_fit_jobs const *Jobs) {
  return Jobs->Failed.load() || IsProgressCancelled(Jobs->ProgressWindow);
}

// Fits jobs until none is pending or the run stops; Solver may be null (see
// FitJobCurve).
void RunJobsWithSolver(curve_fit_jobs *Jobs, bspline_solver *Solver) {
  while (!IsRunStopped(Jobs)) {
    curve_fit_job *Job = TakePendingJob(Jobs);
    if (!Job) return;
    if (Job->ResultIndex < 0 || Job->ResultIndex >= Jobs->JobCount) {
      LogParameterCheck(ExporterLogOrigin);
      continue;
    }
    bool Achieved = false;
    Jobs->Results[Job->ResultIndex] = FitJobCurve(Solver, Job, &Achieved);
    Jobs->Achieved[Job->ResultIndex] = Achieved ? 1 : 0;
    Jobs->WorstErrors[Job->ResultIndex] = MeasureJobCurveError(Job, Jobs->Results[Job->ResultIndex]);
  }
}

// A fit that runs out of memory throws; it stops the whole run instead of
// ending the program, and the export with it.
void RunJobsCatchingFailure(curve_fit_jobs *Jobs, bspline_solver *Solver, bool OnWorker) {
  try {
    if (OnWorker && (Jobs->SimulatedFaults & CurveFitWorkersRunOutOfMemory)) throw std::bad_alloc();
    RunJobsWithSolver(Jobs, Solver);
  } catch (std::exception const &) {
    if (!Jobs->Failed.exchange(true))
      TorvexLog(ErrorLog, ExporterLogOrigin, "Curve fitting ran out of memory; the export stops");
  }
}

// A solver for the run's jobs whose fits give up at a Cancel press (a fit
// of a long track can take a good part of a second on a loaded machine);
// null when it cannot be allocated.
bspline_solver *AllocateJobSolver(curve_fit_jobs const *Jobs, solver_size Size) {
  bspline_solver *Solver = AllocateBSplineSolver(Size.SampleCount, Size.Dimension);
  if (Solver && Jobs->ProgressWindow) Solver->Stop = &Jobs->ProgressWindow->Cancelled;
  return Solver;
}

// A worker without a solver takes no jobs: what it leaves, others (or the
// export thread) run.
void RunWorker(curve_fit_jobs *Jobs, solver_size Size) {
  if (Jobs->SimulatedFaults & CurveFitRefuseWorkerSolvers) return;
  bspline_solver *Solver = AllocateJobSolver(Jobs, Size);
  if (!Solver) return;
  RunJobsCatchingFailure(Jobs, Solver, true);
  TorvexDeallocate(Solver);
}

// Starts up to Count workers and returns how many started.
torvex_int32 StartWorkers(curve_fit_jobs *Jobs, solver_size Size, torvex_int32 Count, std::thread *Threads) {
  if (Jobs->SimulatedFaults & CurveFitRefuseThreads) Count = 0;
  torvex_int32 Started = 0;
  for (; Started < Count; ++Started) {
    try {
      Threads[Started] = std::thread(RunWorker, Jobs, Size);
    } catch (std::exception const &) {
      TorvexLog(WarningLog, ExporterLogOrigin,
                "Could not start curve-fitting thread %d of %d; the curves are fitted on fewer threads.",
                Started + 1, Count);
      break;
    }
  }
  return Started;
}

// The export thread's share: every job no worker took.
void RunLeftoverJobs(curve_fit_jobs *Jobs, solver_size Size) {
  if (!Jobs->Pending || IsRunStopped(Jobs)) return;
  bspline_solver *Solver = AllocateJobSolver(Jobs, Size);
  if (!Solver) {
    TorvexLog(ErrorLog, ExporterLogOrigin,
              "No curve-fitting solver for %d samples of %d values could be allocated; "
              "tracks that need fitting get no curve.",
              Size.SampleCount, Size.Dimension);
  }
  RunJobsCatchingFailure(Jobs, Solver, false);
  TorvexDeallocate(Solver);
}

// Jobs a stopped run did not take keep their null results.
void DropPendingJobs(curve_fit_jobs *Jobs) {
  std::lock_guard<std::mutex> Guard(Jobs->Lock);
  Jobs->Pending = nullptr;
}

struct started_workers {
  std::thread *Threads;
  torvex_int32 Count;
};

void JoinWorkers(void *Data) {
  started_workers *All = (started_workers *)Data;
  for (torvex_int32 i = 0; i < All->Count; ++i) All->Threads[i].join();
}

torvex_int64 CountPendingJobs(curve_fit_jobs const *Jobs) {
  torvex_int64 Count = 0;
  for (curve_fit_job const *Job = Jobs->Pending; Job; Job = Job->Next) ++Count;
  return Count;
}

bool AllSamplesAreIdentity(curve_fit_job const *Job) {
  compress_curve_parameters const &Parameters = Job->Parameters;
  return Parameters.IdentityFormat && Parameters.IdentityVector &&
         std::memcmp(Job->Samples, Parameters.IdentityVector, sizeof(torvex_real32) * (size_t)Job->Dimension) == 0;
}

void ClearNegativeZeros(torvex_int64 Count, torvex_real32 *Values) {
  for (torvex_int64 i = 0; i < Count; ++i) {
    torvex_uint32 Bits;
    std::memcpy(&Bits, &Values[i], sizeof Bits);
    if (Bits == 0x80000000u) Values[i] = 0.0f;
  }
}

// The samples as they are: identity, constant, or one key per sample.
torvex_curve2 *StoreJobSamples(curve_fit_job *Job) {
  torvex_int32 const Dimension = Job->Dimension;
  torvex_int32 const SampleCount = Job->SampleCount;
  if (Job->Parameters.TryConstantIdentity && SampleCount >= 1) {
    ClearNegativeZeros((torvex_int64)SampleCount * Dimension, Job->Samples);
    if (SamplesAllEqualFirst(Dimension, SampleCount, Job->Samples)) {
      bool const Identity = AllSamplesAreIdentity(Job);
      torvex_data_type_definition const *Format =
          Identity ? Job->Parameters.IdentityFormat : Job->Parameters.ConstantFormat;
      if (Format) return BuildReducedCurve(Format, 0, Dimension, Identity ? 0 : 1, Job->Samples, SampleCount);
    }
  }
  curve_builder *Builder = BeginCurve(torvex_curve_data_DaKeyframes32f_type, 0, Dimension, SampleCount);
  if (!Builder) return nullptr;
  Builder->Controls = Job->Samples;
  return EndCurve(Builder);
}

}  // namespace

void (*CurveFitJobsRunHook)(curve_fit_jobs const *Jobs) = nullptr;

// The override is the side-by-side helper's one count, so that every step
// working side by side (triangulation, FBX reads, the mesh builder) follows it.
void SetCurveFitWorkerCountOverride(torvex_int32 Count) {
  SetSideBySideThreadOverride(Count < 0 ? -1 : Count > CurveFitMaxWorkers ? CurveFitMaxWorkers : Count);
}

torvex_int32 GetDefaultCurveFitWorkerCount() {
  unsigned const Hardware = std::thread::hardware_concurrency();
  if (Hardware == 0) return 1;
  return Hardware < (unsigned)CurveFitMaxWorkers ? (torvex_int32)Hardware : CurveFitMaxWorkers;
}

torvex_int32 GetCurveFitWorkerCount() {
  torvex_int32 const Override = GetSideBySideThreadOverride();
  return Override >= 0 ? Override : GetDefaultCurveFitWorkerCount();
}

curve_fit_jobs *CreateCurveFitJobs(progress_window *ProgressWindow, torvex_int64 MaxSampleCount,
                                   torvex_int64 JobCount) {
  CheckParameter(MaxSampleCount >= 0 && JobCount >= 0, ExporterLogOrigin, nullptr);
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, alignof(curve_fit_jobs));
  SetAggrAllocZeroFill(&Plan, true);
  curve_fit_jobs *Block;
  torvex_curve2 **Results;
  torvex_uint8 *Achieved;
  torvex_real32 *WorstErrors;
  AggrAllocPtr(&Plan, Block);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)JobCount, Results);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)JobCount, Achieved);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)JobCount, WorstErrors);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;

  curve_fit_jobs *Jobs = new (Block) curve_fit_jobs();
  Jobs->MaxSampleCount = MaxSampleCount;
  Jobs->JobCount = JobCount;
  Jobs->Results = Results;
  Jobs->Achieved = Achieved;
  Jobs->WorstErrors = WorstErrors;
  StackInitialize(&Jobs->JobStack, sizeof(curve_fit_job), CurveFitJobsPerBlock);
  Jobs->ProgressWindow = ProgressWindow;
  Jobs->WorkerCount = GetCurveFitWorkerCount();
  return Jobs;
}

void RunCurveFitJobs(curve_fit_jobs *Jobs) {
  if (!Jobs) return;
  solver_size const Size = MeasurePendingJobs(Jobs);
  torvex_int32 Count = Jobs->WorkerCount;
  if (Count < 0) Count = 0;
  if (Count > CurveFitMaxWorkers) Count = CurveFitMaxWorkers;
  // A thread with no job to take would only start, size a solver and end.
  torvex_int64 const Pending = CountPendingJobs(Jobs);
  if (Count > Pending) Count = (torvex_int32)Pending;
  std::thread Threads[CurveFitMaxWorkers];
  torvex_int32 const Started = StartWorkers(Jobs, Size, Count, Threads);
  // The wait keeps the progress window answering, so a Cancel pressed
  // during a long fit is shown at once, and the workers stop at their next
  // job. Without a thread to keep it answering the workers are still
  // joined here, and the run counts as failed.
  started_workers Workers = {Threads, Started};
  if (!RunWhileResponsive(Jobs->ProgressWindow, JoinWorkers, &Workers)) Jobs->Failed = true;
  RunLeftoverJobs(Jobs, Size);
  DropPendingJobs(Jobs);
  if (CurveFitJobsRunHook) CurveFitJobsRunHook(Jobs);
}

void DestroyCurveFitJobs(curve_fit_jobs *Jobs) {
  if (!Jobs) return;
  for (torvex_int64 i = 0; i < Jobs->JobCount; ++i) TorvexDeallocate(Jobs->Results[i]);
  StackCleanUp(&Jobs->JobStack);
  Jobs->~curve_fit_jobs();
  TorvexDeallocate(Jobs);
}

torvex_curve2 *FitJobCurve(bspline_solver *Solver, curve_fit_job *Job, bool *Achieved) {
  *Achieved = false;
  if (!Job->Compress) {
    torvex_curve2 *Curve = StoreJobSamples(Job);
    *Achieved = Curve != nullptr;
    return Curve;
  }
  if (!Solver && Job->SampleCount >= 2) return nullptr;
  bool Met = true;  // fewer than two samples reduce exactly and leave it unwritten
  torvex_curve2 *Curve = CompressCurve(Solver, (torvex_int32)Job->Flags, &Job->Parameters, Job->Samples,
                                       Job->Dimension, Job->SampleCount, Job->TimeStep, &Met);
  *Achieved = Curve && Met;
  return Curve;
}

torvex_real32 MeasureJobCurveError(curve_fit_job const *Job, torvex_curve2 const *Curve) {
  if (!Curve || !Job->Compress || Job->SampleCount < 1 || !Job->Samples) return 0.0f;
  curve_fit_error Error;
  MeasureCurveError((torvex_int32)Job->Flags, Job->Dimension, (torvex_real32)(Job->SampleCount - 1) * Job->TimeStep,
                    Curve, Job->SampleCount, Job->Samples, Job->Parameters.IdentityVector, &Error);
  return (torvex_real32)std::sqrt((torvex_real64)Error.MaxSquaredError);
}
