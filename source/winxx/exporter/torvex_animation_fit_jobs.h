#ifndef TORVEX_ANIMATION_FIT_JOBS_H
#define TORVEX_ANIMATION_FIT_JOBS_H
// The curve-fitting jobs of the animation phase: how a sampled track and the
// settings of its item become one job of a curve_fit_jobs context (its
// degree, tolerances, fit flags and allowed formats).
#include "torvex_types.h"

struct curve_fit_jobs;
struct curve_fit_job;
struct settings_node;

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

#endif
