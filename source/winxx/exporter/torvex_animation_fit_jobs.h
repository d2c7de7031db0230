#ifndef TORVEX_ANIMATION_FIT_JOBS_H
#define TORVEX_ANIMATION_FIT_JOBS_H
// The curve-fitting jobs of the animation phase: how a sampled track and the
// settings of its item become one job of a curve_fit_jobs context (its
// degree, tolerances, fit flags and allowed formats).
#include "torvex_types.h"

struct curve_fit_jobs;
struct curve_fit_job;
struct settings_node;
struct torvex_curve2;

// Fills Job (its samples, count, dimension, time step, name, component and
// everything its settings give) for a transform component (0 position, 1
// orientation, 2 scale/shear) or a vector track (component 3, Dimension 1
// and up) whose settings are read from Settings. The curve type, tolerance,
// jump and crease settings of the component are read as the phase reads
// them; orientation tolerances are converted from degrees. ResultIndex and
// Next are left alone.
void DescribeFitJob(curve_fit_job *Job, settings_node const *Settings, torvex_int32 Component,
                    torvex_real32 *Samples, torvex_int32 Dimension, torvex_int32 SampleCount,
                    torvex_real32 TimeStep, char const *Name);

// Adds a described job to Jobs and returns its result index; -1 (with the
// stack allocator's report) when no job can be had.
torvex_int64 AddTransformFitJob(curve_fit_jobs *Jobs, settings_node const *Settings, torvex_int32 Component,
                                torvex_real32 *Samples, torvex_int32 SampleCount, torvex_real32 TimeStep,
                                char const *Name);
torvex_int64 AddVectorFitJob(curve_fit_jobs *Jobs, settings_node const *Settings, torvex_real32 *Samples,
                             torvex_int32 Dimension, torvex_int32 SampleCount, torvex_real32 TimeStep);

// The first of Count samples (Dimension values each) that holds a value
// that is not finite (infinite or not a number), or -1 when every one is
// finite. The fit must never see such a sample: it would spread it over the
// whole curve.
torvex_int64 FindNonFiniteSample(torvex_real32 const *Samples, torvex_int32 Dimension, torvex_int64 Count);

// What a job's fit gave, read after the run.
enum fit_verdict : torvex_int32 {
  FitWithout = 0,    // no such job, or no curve
  FitWithin = 1,     // the curve meets its tolerance
  FitMissed = 2,     // the curve is finite at every sample but misses its tolerance
  FitNotFinite = 3,  // the curve is not finite at some sample: it must not be written
};

struct fit_review {
  fit_verdict Verdict;
  double WorstError;    // FitMissed: the curve's measured worst error at its samples, in the tolerance's units
  double Tolerance;     // FitMissed: the tolerance as the settings give it
  double Spacing;       // FitMissed at a distance tolerance below half the real32 spacing at LargestValue:
                        // that spacing; else 0
  double LargestValue;  // with Spacing: the largest magnitude among the samples' values
};

// Looks at the result of job Job of Jobs after RunCurveFitJobs, Settings
// being those the job was described from. The pool's measure of the stored
// curve at the job's samples (WorstErrors) decides, whatever the fit
// reported of itself: the curve is FitMissed exactly when that error is
// above the job's ErrorTolerance, else FitWithin (samples stored as they
// are are exact). A missed curve's WorstError is that measure in the
// setting's units: a distance in the units of the samples, or for
// orientations the angle in degrees between the curve's and the sample's
// rotation (from 1 - cos of half of it); Tolerance is read from Settings
// (degrees for orientations). A curve that evaluates to a value that is not
// finite at a sample's time is FitNotFinite.
//
// Curve compression falls back on a keyed form of the samples, so a curve
// misses only where no stored form of the samples is within the tolerance.
// Where half the real32 spacing at a missed track's largest value exceeds
// its distance tolerance (a value near 10^6 at 0.001) the reason is that
// evaluating any stored form rounds by as much: Spacing and LargestValue
// are set.
fit_review ReviewFitJob(curve_fit_jobs const *Jobs, torvex_int64 Job, settings_node const *Settings);

// The review of any stored curve fitted as Fit describes (its samples,
// dimension, time step, flags and tolerance), Worst being the curve's
// largest error at those samples (MeasureJobCurveError): ReviewFitJob's
// verdict, error and real32 reason, with Tolerance left 0 for the caller,
// who knows the setting it came from. FitWithout for a null Fit or Curve.
// Vertex morph curves, fitted outside the pool, are reviewed so.
fit_review ReviewFittedCurve(curve_fit_job const *Fit, torvex_curve2 const *Curve, torvex_real32 Worst);

// The name the settings give the tolerance of a component: "Position
// curve", "Orientation curve", "Scale/shear curve" or (vector tracks and
// morph weights) "VectorTrack Curve".
char const *GetFitToleranceName(torvex_int32 Component);

// How the phase's messages name a track or a track group: its name, or
// "(unnamed)" when it has none (null or empty), as the progress log names
// an item without a name.
char const *GetShownTrackName(char const *Name);

// Logs the warning "Track %s of %s misses its %s tolerance: %s against %s;
// no stored form of its samples is within it" (ExporterLogOrigin) with the
// track's and its group's names (as GetShownTrackName gives them), the
// tolerance's name and Review's worst error and tolerance as %g prints
// them; with Review.Spacing set instead "Track %s of %s misses its %s
// tolerance: up to %s against %s; its values reach %s, where real32 values
// lie %s apart, so no stored form can be within it". The phases log it
// once for each curve ReviewFitJob finds FitMissed: a bone's position,
// orientation and scale/shear each on a line of their own.
void WarnOfMissedTolerance(char const *TrackName, char const *GroupName, torvex_int32 Component,
                           fit_review const &Review);
// The same warning with the tolerance named as ToleranceName (the label of
// its setting without " tolerance", e.g. "Normal curve").
void WarnOfMissedCurveTolerance(char const *TrackName, char const *GroupName, char const *ToleranceName,
                                fit_review const &Review);

#endif
