#ifndef TORVEX_ANIMATION_PHASE_H
#define TORVEX_ANIMATION_PHASE_H
// The animation phase of the scene parse: one take becomes one
// torvex_animation. ExportAnimation samples the local transform of every
// included bone of every included model and the values of its animated user
// properties at a fixed rate, optionally moves the model's root to the origin
// or extracts its constant motion, fits a curve to every track on the
// curve-fitting pool and builds one track group per model;
// ExportMorphAnimations adds one track group per blend-shape deformer from
// its channel weights. Both, and CountMorphCurves, are declared with the
// frame in torvex_scene_parser.h; this header holds the rules they are built
// from, for the phase's own tests.
//
// The export thread keeps the progress window answering throughout: the
// take's set-up (its samples allocated), sampling and fit jobs run on the
// window's worker (RunWhileResponsive), the fits on the pool's workers, and
// a Cancel press stops the take before its next step and within a step at
// its next piece (a sample time, a node, a job, a bone).
#include "torvex_data_model.h"
#include "torvex_types.h"

struct memory_arena;
struct progress_window;
struct tool_context;
struct track_group_builder;

// Settings of the take that both halves of the phase read.
enum : torvex_uint32 {
  OversamplingSettingId = 173,           // "Oversampling"
  DontOversampleVectorsSettingId = 245,  // "Don't oversample vector tracks"
};

// The timing of one take. Sample s of N lies at start + (stop - start) x
// s / (F k); vector tracks use VectorSampleCount samples VectorTimeStep apart.
struct animation_timing {
  torvex_int32 FrameCount;         // F as sampled: the take's, 0 when it was negative
  torvex_int32 Oversampling;       // k, at least 1
  torvex_int64 SampleCount;        // N = F k + 1
  torvex_int64 VectorSampleCount;  // F + 1 when vector tracks are not oversampled, else N
  torvex_real32 FrameTime;         // seconds per frame: (stop - start) / F, 0 when F = 0
  torvex_real32 TimeStep;          // FrameTime / k
  torvex_real32 VectorTimeStep;    // FrameTime or TimeStep, as VectorSampleCount
  torvex_real32 Duration;          // (F k) x TimeStep
  double Seconds;                  // stop - start in seconds
  torvex_int64 StopTime;           // the take's stop (FBX ticks)
};

// The timing of a take from Start to Stop (FBX ticks) of FrameCount frames
// at Oversampling samples per frame (below 1 counts as 1). A negative
// FrameCount logs the warning "Take stops before it starts (%d frames); its
// pose at the start is exported" (ExporterLogOrigin) and counts as 0; F = 0
// samples once at Start with FrameTime, TimeStep and Duration 0. Sizes are
// 64-bit; whether they can be had is the caller's check
// (IsSampleCountExportable).
void ComputeAnimationTiming(torvex_int64 Start, torvex_int64 Stop, torvex_int32 FrameCount,
                            torvex_int32 Oversampling, bool DontOversampleVectors, animation_timing *Timing);

// The FBX time of sample Sample (0 .. SampleCount - 1): Start plus (stop -
// start) x Sample / (F k), exact in ticks and rounded to the nearest tick
// (halves away from zero), so that every frame's sample lies on the file's
// frame at any length of take and any rate. Start itself when F = 0.
torvex_int64 GetAnimationSampleTime(animation_timing const *Timing, torvex_int64 Start, torvex_int64 Sample);

// True when SampleCount samples can be fitted as one track (1 .. 2^31 - 1).
// Otherwise logs the error "Take %s is too long to export: %I64d samples"
// (ExporterLogOrigin; TakeName may be null) and returns false. The phase
// then refuses the export (phase_context::Refused).
bool IsSampleCountExportable(torvex_int64 SampleCount, char const *TakeName);

// The bytes sampling and fitting one take needs at most, in 64 bits
// (saturating at INT64_MAX): SampleCount samples of 16 real32 (position,
// orientation, scale/shear) for each of BoneTracks bones, VectorValues
// real32 per vector sample for VectorSampleCount samples, and for each of
// FittingThreads threads a solver, working copy and curves for SampleCount
// samples (TakeFitBytesPerSample each). Negative counts count as 0.
enum : torvex_int64 { TakeFitBytesPerSample = 512 };
torvex_int64 EstimateTakeBytes(torvex_int64 SampleCount, torvex_int64 BoneTracks, torvex_int64 VectorSampleCount,
                               torvex_int64 VectorValues, torvex_int32 FittingThreads);

// True when a take needing Bytes fits in AvailableBytes (0: unknown, every
// take fits). Otherwise logs the error "Take %s needs %I64d bytes to sample
// and fit, more than the %I64u bytes of memory of this machine"
// (ExporterLogOrigin; TakeName may be null) and returns false.
bool IsTakeMemoryAvailable(char const *TakeName, torvex_int64 Bytes, torvex_uint64 AvailableBytes);

// The warning "Take %s lasts %s seconds but holds no whole frame; only its
// pose at the start is exported" (ExporterLogOrigin) when Timing spans time
// but no frame (a frame rate so low that the take is shorter than one
// frame). Nothing otherwise.
void WarnWhenTakeHoldsNoFrame(animation_timing const *Timing, char const *TakeName);

// The name of the take being exported: the one asked for, else the scene's
// current animation stack's (the first, chosen when the graph was built);
// "" when there is none.
char const *GetExportedTakeName(tool_context const *Tool);

// A rotation tolerance of Degrees turned into the quaternion metric's
// 1 - cos(half the angle) (the product in real32, the cosine in double).
// A value below 0, above 1.9140881e38 or not a number logs "Parameter check
// failed. (Verbose logging disabled)" (CurveLogOrigin, error) and gives 0.
torvex_real32 ConvertRotationTolerance(torvex_real32 Degrees);

// The enumeration index a key of an animated enumeration selects: Value +
// 0.5 truncated to an integer and then to 16 bits (unsigned). False for a
// value that is not finite or is negative, and for an index not below
// EnumerationCount.
bool GetEnumerationKeyIndex(torvex_real32 Value, torvex_int32 EnumerationCount, torvex_int32 *Index);

// The track-group text time of a key at KeyTime (FBX ticks) in a take from
// Start to Stop: false for a key outside [Start, Stop], else true with
// *TimeStamp = (KeyTime - Start) in seconds, as real32.
bool GetTextKeyTimeStamp(torvex_int64 KeyTime, torvex_int64 Start, torvex_int64 Stop, torvex_real32 *TimeStamp);

// Lays the group out in one push on Arena (EndTrackGroupInPlace), or, when
// that push fails, through EndTrackGroup. Null when neither can; the
// builder is freed in every case.
torvex_track_group *LayOutTrackGroup(track_group_builder *Builder, memory_arena *Arena);

// For tests: called with the take's progress window after each sample time
// is taken, on the thread that took it (several sample at once), to press
// Cancel while the sampling runs and count the times taken. Null by default.
extern void (*SampleTakenHook)(progress_window *Window);

#endif
