#ifndef TORVEX_CURVE_FIT_POOL_H
#define TORVEX_CURVE_FIT_POOL_H
// The curve-fitting worker pool. Fitting curves to sampled tracks is the
// slowest step of an export, so the animation phase describes every track
// to fit as a job, collects the jobs of one take (or one blend-shape
// deformer) in a curve_fit_jobs context and runs them on up to eight worker
// threads while the export thread waits, keeping the progress window
// answering.
//
//   curve_fit_jobs *Jobs = CreateCurveFitJobs(Window, MaxSampleCount, JobCount);
//   torvex_int32 Index;
//   curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, &Index);
//   ... fill every field, Job->ResultIndex = Index ...
//   Job->Next = Jobs->Pending; Jobs->Pending = Job;   // taken newest first
//   RunCurveFitJobs(Jobs);
//   ... copy Jobs->Results[i] (null: no curve), Jobs->Achieved[i] and
//       Jobs->WorstErrors[i] (against the job's Parameters.ErrorTolerance) ...
//   DestroyCurveFitJobs(Jobs);
//
// Each worker owns its own bspline_solver; Lock guards only the Pending
// list; each job writes only its own result slot. Workers never touch the
// progress window: they only log (the window's log receiver queues text
// from other threads) and look at its cancel flag between jobs
// (IsProgressCancelled). The export thread reads the results after the run,
// which orders the workers' writes before its reads.
#include <atomic>
#include <mutex>

#include "torvex_curve_compression.h"
#include "torvex_data_model.h"
#include "torvex_stack_allocator.h"
#include "torvex_types.h"

struct bspline_solver;
struct progress_window;

// Components of a job; informative only.
enum : torvex_int32 {
  PositionCurveComponent = 0,
  OrientationCurveComponent = 1,
  ScaleShearCurveComponent = 2,
  VectorCurveComponent = 3  // vector tracks and morph weights
};

enum : torvex_int32 {
  CurveFitMaxWorkers = 8,
  CurveFitJobsPerBlock = 4096  // jobs per block of JobStack
};

// Faults a test can ask the pool to act out (curve_fit_jobs::SimulatedFaults).
enum : torvex_uint32 {
  CurveFitRefuseThreads = 0x1,        // no worker thread starts
  CurveFitRefuseWorkerSolvers = 0x2,  // every worker finds its solver unavailable
  CurveFitWorkersRunOutOfMemory = 0x4 // every worker thread throws std::bad_alloc as it starts its jobs
};

// One track to fit: a unit of JobStack.
struct curve_fit_job {
  char const *Name;             // the track's name, or null; informative
  torvex_real32 *Samples;       // SampleCount x Dimension values, the caller's; outlive the run
  torvex_int32 SampleCount;
  torvex_int32 Dimension;       // 3 position, 4 orientation, 9 scale/shear, 1..16 vector, 1 morph
  torvex_real32 TimeStep;       // seconds between samples (the knot scale)
  bool Compress;                // fit a curve, or store the samples as they are
  torvex_uint32 Flags;          // fit flags (torvex_bspline_solver.h)
  compress_curve_parameters Parameters;
  torvex_int32 Component;       // a *CurveComponent value; informative
  torvex_int64 ResultIndex;     // the job's index in JobStack: its slot in Results and Achieved
  curve_fit_job *Next;          // link in Pending
};

// The job context: one block holding this record, Results and Achieved.
struct curve_fit_jobs {
  torvex_int64 MaxSampleCount;  // the caller's bound; the run raises it to the largest job's
  torvex_int64 JobCount;        // result slots
  torvex_curve2 **Results;      // JobCount fitted curves by ResultIndex, null until fitted
  torvex_uint8 *Achieved;       // JobCount flags: the curve met its tolerance
  torvex_real32 *WorstErrors;   // JobCount: the curve's largest error at any sample, in its tolerance's
                                // unit (MeasureJobCurveError); 0 for stored samples and missing curves
  curve_fit_job *Pending;       // jobs not yet taken, newest first
  stack_allocator JobStack;     // the jobs, one per unit
  std::mutex Lock;              // guards Pending
  progress_window *ProgressWindow;  // kept answering while the export thread waits; workers only read its
                                    // cancel flag
  torvex_int32 WorkerCount;     // threads to start: the override, else min(hardware threads, 8), at creation;
                                // tests and benchmarks may set 0 .. 8 before the run
  torvex_uint32 SimulatedFaults;  // CurveFit* fault bits, for tests; 0 at creation
  std::atomic<bool> Failed;       // the run could not be carried out (a fit ran out of memory, or the thread
                                  // that keeps the window answering could not start): its results are not
                                  // to be written
};

// min(the machine's hardware threads, CurveFitMaxWorkers), at least 1.
torvex_int32 GetDefaultCurveFitWorkerCount();

// For tests and benchmarks that run whole exports: every context created
// afterwards starts with WorkerCount = Count (0 .. CurveFitMaxWorkers) in
// place of the default; a negative Count restores the default. Any thread.
void SetCurveFitWorkerCountOverride(torvex_int32 Count);
// The worker count a context created now starts with: the override when
// one is set, else the default.
torvex_int32 GetCurveFitWorkerCount();

// A context for up to JobCount jobs (0 or more) whose results and flags are
// cleared, or null (with the allocator's report) when it cannot be
// allocated; a negative JobCount or MaxSampleCount logs the parameter-check
// message (ExporterLogOrigin) and gives null.
curve_fit_jobs *CreateCurveFitJobs(progress_window *ProgressWindow, torvex_int64 MaxSampleCount,
                                   torvex_int64 JobCount);

// Runs every pending job, writing its Results, Achieved and WorstErrors
// slots, and returns when all are done or the run stopped; Pending is empty
// afterwards. Solvers are sized for the largest SampleCount and Dimension of
// the pending jobs (the dimension capped at the solver's 16). Starts
// WorkerCount threads, no more than there are pending jobs; a worker whose
// solver cannot be allocated takes no jobs, and whatever no worker took (no thread could start, or none had a
// solver) the export thread runs itself with a solver of its own. When even
// that solver cannot be had, jobs that need no solver still run and the
// others keep a null result, with one ErrorLog. A job whose ResultIndex is
// outside 0 .. JobCount - 1 is skipped with the parameter-check message.
// The run stops early, every thread ended and the jobs not yet taken left
// with null results, when Cancel is pressed in ProgressWindow (looked at
// between jobs) or when it fails: a fit that throws (out of memory) logs
// "Curve fitting ran out of memory; the export stops" (ExporterLogOrigin,
// error), and a run whose window-answering thread cannot start (see
// RunWhileResponsive) waits for its workers without it; both set Failed.
// Null Jobs: nothing.
void RunCurveFitJobs(curve_fit_jobs *Jobs);

// For benchmarks and tests that look at every fit of whole exports: when
// set, called on the export thread at the end of every RunCurveFitJobs, with
// the jobs and their results as the run left them (before any phase reads
// them). Null by default.
extern void (*CurveFitJobsRunHook)(curve_fit_jobs const *Jobs);

// Frees every non-null result, the jobs, the lock and the context. Curves
// the caller keeps must have been copied. Null Jobs: nothing.
void DestroyCurveFitJobs(curve_fit_jobs *Jobs);

// The work of one job; returns its curve (a block of EndCurve, or null when
// none can be made) and writes whether it met its tolerance to *Achieved.
//  - Compress set: CompressCurve with the job's flags, parameters, samples
//    and TimeStep. Solver must serve the job's sizes; it may be null only
//    when SampleCount is below 2 (else the result is null, silently).
//  - Compress clear: the samples as they are. With TryConstantIdentity,
//    negative zeros in Samples become +0 in place; then when every sample
//    equals sample 0 bit for bit the result is an identity curve (when
//    IdentityFormat and IdentityVector are given and sample 0 equals the
//    vector) or else a constant one holding sample 0 (when ConstantFormat is
//    given). In every other case a degree-0 DaKeyframes32f curve holding
//    every sample. Achieved is true.
torvex_curve2 *FitJobCurve(bspline_solver *Solver, curve_fit_job *Job, bool *Achieved);

// The largest error of Curve (the job's result) over the job's samples, in
// the unit of Parameters.ErrorTolerance: a Euclidean distance, or with
// FitQuaternionMetric 1 - cos(half the angle) formed in double
// (MeasureCurveError). 0 for a job whose samples are stored as they are (no
// fit, nothing lost) and for a null Curve; non-finite when the curve is.
torvex_real32 MeasureJobCurveError(curve_fit_job const *Job, torvex_curve2 const *Curve);

#endif
