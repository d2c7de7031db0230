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
#include "torvex_types.h"

// Fit flags: bits of an int32 passed from the animation phase through curve
// compression to the solver.
enum : torvex_int32 {
  FitQuaternionMetric = 0x01,     // errors 1 - dot instead of distances; jumps and creases by dots
  FitJumpKnots = 0x02,            // Degree + 1 equal knots where the track jumps
  FitCreaseKnots = 0x04,          // Degree equal knots where the track creases
  FitExtraStartKnots = 0x10,      // Degree - 1 knots at 0.125, 0.25, .. after the first knot
  FitPinEndControls = 0x20,       // first and last controls := first and last samples
  FitRemoveKnotsWithin = 0x40,    // after meeting the tolerance, remove knots while it holds
  FitRemoveKnotsWhenMissed = 0x80 // after missing it, remove knots within own error + tolerance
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
  torvex_int32 MaxSampleCount;   // the largest SampleCount a fit may have
  torvex_int32 MaxDimension;     // the largest Dimension a fit may have
};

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
