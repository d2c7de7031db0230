#ifndef TORVEX_BSPLINE_SOLVER_H
#define TORVEX_BSPLINE_SOLVER_H
// Least-squares b-spline fitting of regularly spaced samples. The fit places
// sample j at parameter t = j (knots are counted in samples: the first knot
// is 0, the last SampleCount - 1), solves the controls for a knot vector
// through banded normal equations, and refines the knots until every sample
// is within tolerance.
//
// Knot conventions. Knots are non-decreasing real32 values and may repeat;
// there is one control per knot, Dimension values each. A sample lies in the
// half-open knot interval k with knot[k - 1] <= t < knot[k] (the interval is
// named by the knot that ends it), the last sample in the last interval, the
// same interval a curve's FindKnot gives. For the solve the knot vector is
// extended by -1, -2, .. -Degree before the first knot and by Degree copies
// of the last knot after it; controls before control 0 do not exist, their
// basis functions count towards control 0.
//
// A bspline_solver is the working memory of one fitter: allocate one per
// thread and never share it. Everything else here is a pure function of its
// arguments.
#include "torvex_data_model.h"
#include "torvex_types.h"

// Fit flags: bits of an int32 passed from the animation phase through curve
// compression to the solver.
enum : torvex_int32 {
  FitQuaternionMetric = 0x01,     // errors 1 - dot instead of distances; jumps and creases by dots
  FitJumpKnots = 0x02,            // Degree + 1 equal knots where the track jumps
  FitCreaseKnots = 0x04,          // Degree equal knots where the track creases
  FitCreaseWhereMissed = 0x08,    // creases at the sharpest turns where samples miss, then knots where they still do
  FitExtraStartKnots = 0x10,      // Degree - 1 knots at 0.125, 0.25, .. after the first knot
  FitPinEndControls = 0x20,       // first and last controls := first and last samples
  FitRemoveKnotsWithin = 0x40,    // after meeting the tolerance, remove knots while it holds
  FitRemoveKnotsWhenMissed = 0x80, // after missing it, remove knots within own error + tolerance
  FitStartAtKeptCreases = 0x100    // with FitCreaseWhereMissed: start from the creases the solver kept
};

// Highest degree the solver serves; its arrays are sized for it.
enum : torvex_int32 { BSplineSolverMaxDegree = 3 };

struct bspline_solver {
  torvex_int32 MaxKnotCount;     // 4 x MaxSampleCount; the fit inserts no knot beyond it
  torvex_int32 *SampleRanges;    // per knot interval its first sample; 4 slots before index 0
  torvex_real32 *KnotsA;         // current knot vector; 4 slots before index 0 for the extension
  torvex_real32 *KnotsB;         // next knot vector; A and B swap after every refinement
  torvex_real32 *Controls;       // KnotCapacity x MaxDimension: controls and right-hand sides
  torvex_real32 *BasisRows;      // 4 values per sample; 16 reserved before, 16 zeros after
  torvex_real32 *BandMatrix;     // 4 values per knot row; 16 zeros before and after
  torvex_uint8 *KeptCreases;     // per sample: 1 where the last fit with creases at turns creased
  torvex_real32 *DecodedKnots;   // MaxKnotCount: a fitted curve's knots, decoded once per pass
  torvex_real32 *DecodedControls;  // MaxKnotCount x MaxDimension: its controls
  torvex_int32 MaxSampleCount;   // the largest SampleCount a fit may have
  torvex_int32 MaxDimension;     // the largest Dimension a fit may have
  // Null from AllocateBSplineSolver; when set, another thread making *Stop
  // non-zero (a Cancel press) makes a fit on this solver give up at its
  // next refinement pass or knot removal: it returns null, as for a fit
  // stopped short.
  torvex_uint8 const *Stop;
};

// How far a curve lies from its samples (MeasureCurveError).
struct curve_fit_error {
  torvex_int32 KnotIndex;         // knot interval of the worst sample, -1 when none
  torvex_int32 SampleIndex;       // the worst sample, -1 when none
  torvex_real32 MaxSquaredError;  // +infinity when a sample evaluates to a non-finite value
  torvex_real32 SumSquaredError;
};

// 1 - cos of the angle between A and B (Dimension values each) taken as
// directions: 1 - dot(A, B) of the two scaled to unit length, formed in
// double from the real32 values. Near 1 a real32 dot resolves steps of
// about 6e-8, coarse against the 3.8e-7 of a 0.1-degree orientation
// tolerance and the sample's own rounding off unit length; in double an
// angle is an angle down to far finer tolerances. A zero-length vector gives
// a non-finite result. Every orientation error of the fit and of curve
// compression is this distance.
torvex_real64 MeasureQuaternionDistance(torvex_int32 Dimension, torvex_real32 const *A, torvex_real32 const *B);

// Knot capacity of a solver: 4 x MaxSampleCount + 9 (four slots before the
// first knot, the knots, the extension after the last).
torvex_int64 GetBSplineSolverKnotCapacity(torvex_int64 MaxSampleCount);

// Allocates a solver for fits of up to MaxSampleCount samples (at least 2)
// of up to MaxDimension values (at least 1) as one block; free it with
// DeallocateMemory. Sizes are computed in 64 bits: counts outside those
// bounds, or a MaxSampleCount whose knot count does not fit an int32, log the
// parameter-check message (BSplineLogOrigin) and give null; a failed
// allocation gives null with the allocator's report.
bspline_solver *AllocateBSplineSolver(torvex_int32 MaxSampleCount, torvex_int32 MaxDimension);

// Fits a b-spline of Degree (0 to 3) to SampleCount samples of Dimension
// values (Samples, read only, sample after sample) and returns it as a new
// curve in Format (a curve format's data type; null means DaK32fC32f), one
// block from EndCurve that the caller frees with DeallocateMemory; its knots
// are in time units, the fit's sample units times KnotScale (the time
// between two samples).
//
// The fit starts from uniform knots plus the start, jump and crease knots
// the flags ask for, solves the controls, and splits at its middle every
// knot interval whose worst sample misses ErrorTolerance (intervals shorter
// than 3 samples, or 6 in the first interval and next to a repeated knot,
// are not split), measuring the encoded curve of Format, until no sample
// misses, no interval may be split, the curve grows past SizeLimit bytes
// (when SizeLimit > 0) or the knots reach the solver's MaxKnotCount. Then it
// removes knots as FitRemoveKnotsWithin / FitRemoveKnotsWhenMissed ask, and
// rebuilds the curve with its knots scaled to time.
//
// A track (without FitQuaternionMetric) whose middle lies further from the
// origin than four times its largest half range is solved less that middle,
// which is added back to the controls: the same motion fits alike at any
// distance from the origin.
//
// With FitCreaseWhereMissed a fit that misses goes on: in every run of
// samples that miss, the samples with the sharpest turns (the next sample
// furthest from where the last step would have gone on to, at least half
// the sharpest of the run's and beyond the tolerance) get creases (Degree
// equal knots at their times), and the fit starts again from its start knots
// with every crease so far, up to 8 rounds; intervals next to a crease and
// the first one split at 3 samples as any other. Where samples still miss,
// the turn among each such sample and its two neighbours gets one more knot
// at its time a pass (up to a crease), or once all three hold creases, the
// sample's interval is split at its middle when a sample long or more
// (at degree 0: a knot half-way to the sample before or after). Such a fit
// refines to 0.9 of ErrorTolerance, so the curve rebuilt in time units stays
// within it. In float formats it always ends within the tolerance. Such a
// fit leaves its creases in Solver->KeptCreases, unless it has
// FitStartAtKeptCreases: then it starts from the creases kept there (a fit
// of the same samples in another format or degree finds its turns where the
// float fit found them) and goes on with its rounds from them, leaving the
// kept creases as they were. With a SizeLimit (the caller has a smaller
// answer of last resort) such a fit gives up, not achieved, where it does
// not converge: after two rounds in a row that each leave more than a
// quarter of the samples, and more than 95 percent of those that missed
// before, still missing; or after four passes in a row of knots at missed
// turns that leave no fewer samples missing than the best pass before.
//
// In a format that quantises knots, a midpoint may be stored onto a knot
// that is already there; such a fit can no longer improve and ends at once
// with a null result (below), as the size limit would have ended it.
//
// *AchievedTolerance (optional) tells whether the returned curve is within
// ErrorTolerance at every sample i at time i x KnotScale, first and last
// included, measured on the returned curve itself (a non-finite value
// counts as a miss). *ResultSize (optional) is the returned curve's size in
// bytes when the tolerance was achieved or the missed-tolerance removal ran,
// else -1. A curve stopped by SizeLimit or MaxKnotCount is still returned,
// not achieved.
//
// Null results, with AchievedTolerance false and ResultSize -1: a fit
// stopped because a knot it inserted was stored onto another, or by the
// solver's Stop flag; a null
// Solver or Samples, SampleCount outside 2 .. Solver->MaxSampleCount,
// Dimension outside 1 .. Solver->MaxDimension (and BSplineMaxDimension),
// Degree outside 0 .. 3, or a format of fixed dimension (3, 4 or 9) other
// than Dimension: the parameter-check message (BSplineLogOrigin). An unknown
// Format: "Invalid format specified for a torvex_curve2 - creating this
// curve will fail" and the builder's messages. No memory for the working
// copy of the samples or a curve: the allocator's report.
//
// Uses only the solver's memory, the working copy and the curves it builds:
// fits on different solvers may run on any number of threads at once.
torvex_curve2 *FitBSplineToSamples(bspline_solver *Solver, torvex_int32 Flags, torvex_int32 Degree,
                                   torvex_real32 ErrorTolerance, torvex_real32 JumpTolerance,
                                   torvex_real32 CreaseTolerance, torvex_real32 const *Samples,
                                   torvex_int32 Dimension, torvex_int32 SampleCount,
                                   torvex_real32 KnotScale, torvex_data_type_definition const *Format,
                                   torvex_int32 SizeLimit, bool *AchievedTolerance,
                                   torvex_int32 *ResultSize);

// Measures Curve against SampleCount samples of Dimension values: sample i
// (0 .. SampleCount - 1) at t = i x Duration / (SampleCount - 1), Duration
// being the curve parameter of the last sample ((SampleCount - 1) for a
// curve in sample units, times KnotScale for a finished one). A sample's
// error is the squared distance, or with FitQuaternionMetric
// (MeasureQuaternionDistance(curve, sample))^2, formed in double; a non-finite one
// counts as +infinity. Fills *Result with the worst sample and the sum.
// IdentityVector (Dimension values, may be null for zeros) is the value of
// an identity curve. A null Result, Curve or Samples, a SampleCount below 1
// or a Dimension outside 1 .. BSplineMaxDimension logs the parameter-check
// message (CurveLogOrigin); Result, when given, then reads {-1, -1, 0, 0}.
void MeasureCurveError(torvex_int32 Flags, torvex_int32 Dimension, torvex_real32 Duration,
                       torvex_curve2 const *Curve, torvex_int32 SampleCount,
                       torvex_real32 const *Samples, torvex_real32 const *IdentityVector,
                       curve_fit_error *Result);

// Building blocks of a fit. They trust their arguments: Knots has room for
// the knots plus BSplineSolverMaxDegree slots on either side, counts are
// within the solver's sizes, and Degree is 0 to 3.

// KnotCount (at least 2) uniform knots over SampleCount samples:
// knot i = i x ((SampleCount - 1) / (KnotCount - 1)), the step in real32.
void SetUniformKnots(torvex_int32 KnotCount, torvex_int32 SampleCount, torvex_real32 *Knots);

// Inserts the start knots (FitExtraStartKnots, Degree 2 or more: Degree - 1
// knots 0.125, 0.25, .. right after the first knot) and, at every inner
// sample i, Degree + 1 knots of value i where the track jumps by more than
// JumpTolerance (FitJumpKnots), else Degree knots where it creases by more
// than CreaseTolerance (FitCreaseKnots). The knots go before the first knot
// greater than i (before the last knot when none is). A single step between
// two samples therefore gets a knot group at both of its ends. *KnotCount is
// updated; Knots must hold 4 x SampleCount knots.
void InsertJumpAndCreaseKnots(torvex_int32 Flags, torvex_int32 Degree,
                              torvex_real32 JumpTolerance, torvex_real32 CreaseTolerance,
                              torvex_int32 Dimension, torvex_int32 SampleCount,
                              torvex_real32 const *Samples, torvex_real32 *Knots,
                              torvex_int32 *KnotCount);

// Solves the least-squares controls of a degree-Degree b-spline with the
// given knots (KnotsA or KnotsB of Solver; the extension slots are written)
// for SampleCount samples of Dimension values, into Solver->Controls
// (KnotCount x Dimension). Cost is linear in SampleCount and KnotCount. A
// control that no sample influences (its pivot not above 1e-5) takes the
// value of the control after it; the last one keeps what the elimination
// left (0 when nothing reaches it).
void SolveControlsForKnots(bspline_solver *Solver, torvex_int32 Dimension, torvex_int32 Degree,
                           torvex_int32 KnotCount, torvex_real32 *Knots,
                           torvex_int32 SampleCount, torvex_real32 const *Samples);

#endif
