#include "torvex_bspline_solver.h"

#include <cmath>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_bspline_basis.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// Slots reserved before index 0 of the knot and range arrays, and rows of
// zeros around the basis rows and the band matrix.
torvex_int32 const LeadSlots = 4;
torvex_int32 const BandStride = 4;
torvex_int32 const BandPadding = 16;
// A pivot not above this leaves its row unfactored: no sample reaches it.
torvex_real32 const SmallPivot = 1e-5f;

torvex_real32 SquaredDistance(torvex_int32 Dimension, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    torvex_real32 d = A[c] - B[c];
    Sum += d * d;
  }
  return Sum;
}

torvex_real32 DotN(torvex_int32 Dimension, torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 c = 0; c < Dimension; ++c) Sum += A[c] * B[c];
  return Sum;
}

torvex_real32 MeasureJumpError(bool Quaternion, torvex_int32 Dimension, torvex_real32 const *Previous,
                               torvex_real32 const *Sample, torvex_real32 const *Next) {
  torvex_real32 Before, After;
  if (Quaternion) {
    Before = 1.0f - DotN(Dimension, Previous, Sample);
    After = 1.0f - DotN(Dimension, Sample, Next);
    Before *= Before;
    After *= After;
  } else {
    Before = SquaredDistance(Dimension, Sample, Previous);
    After = SquaredDistance(Dimension, Next, Sample);
  }
  return Before > After ? Before : After;
}

torvex_real32 MeasureCreaseError(bool Quaternion, torvex_int32 Dimension, torvex_real32 const *Previous,
                                 torvex_real32 const *Sample, torvex_real32 const *Next) {
  if (Quaternion) {
    torvex_real32 d = DotN(Dimension, Sample, Next) - DotN(Dimension, Sample, Previous);
    return d * d;
  }
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 c = 0; c < Dimension; ++c) {
    torvex_real32 d = 2.0f * Sample[c] - Previous[c] - Next[c];
    Sum += d * d;
  }
  return Sum;
}

// Upper bound over non-negative real32 knots by their bit patterns: the
// index of the first knot greater than Value, or the last knot when none is.
torvex_int32 FindInsertPosition(torvex_int32 KnotCount, torvex_real32 const *Knots, torvex_real32 Value) {
  torvex_uint32 Probe;
  std::memcpy(&Probe, &Value, sizeof(Probe));
  Probe &= 0x7FFFFFFFu;
  torvex_int32 Base = 0, n = KnotCount;
  while (n > 0) {
    torvex_int32 h = n / 2;
    torvex_uint32 Knot;
    std::memcpy(&Knot, &Knots[Base + h], sizeof(Knot));
    if (!(Probe < Knot)) {
      Base += h + 1;
      n -= h + 1;
    } else {
      n = h;
    }
  }
  return Base == KnotCount ? Base - 1 : Base;
}

void InsertKnots(torvex_real32 *Knots, torvex_int32 *KnotCount, torvex_int32 Position,
                 torvex_int32 Count, torvex_real32 Value) {
  std::memmove(Knots + Position + Count, Knots + Position,
               sizeof(torvex_real32) * (size_t)(*KnotCount - Position));
  for (torvex_int32 i = 0; i < Count; ++i) Knots[Position + i] = Value;
  *KnotCount += Count;
}

void ExtendKnots(torvex_int32 Degree, torvex_int32 KnotCount, torvex_real32 *Knots) {
  for (torvex_int32 i = 0; i < Degree; ++i) {
    Knots[KnotCount + i] = Knots[KnotCount - 1];
    Knots[-1 - i] = -(torvex_real32)(i + 1);
  }
}

// Puts every sample into its half-open knot interval and writes its basis
// row. SampleRanges[k] is the first sample of interval k;
// SampleRanges[KnotCount] is SampleCount.
void AssignSamplesToIntervals(bspline_solver *Solver, torvex_int32 Degree, torvex_int32 KnotCount,
                              torvex_real32 const *Knots, torvex_int32 SampleCount) {
  torvex_int32 j = 0;
  for (torvex_int32 k = 0; k < KnotCount; ++k) {
    Solver->SampleRanges[k] = j;
    bool Last = k == KnotCount - 1;
    for (; j < SampleCount && (Last || (torvex_real32)j < Knots[k]); ++j) {
      ComputeBSplineBasis(Degree, Knots + k, (torvex_real32)j, Solver->BasisRows + j * BandStride);
    }
  }
  Solver->SampleRanges[KnotCount] = j;
}

// In the first Degree + 1 intervals the basis functions of the controls
// before control 0 count towards control 0.
void FoldVirtualControls(bspline_solver *Solver, torvex_int32 Degree, torvex_int32 KnotCount) {
  for (torvex_int32 m = 0; m <= Degree && m < KnotCount; ++m) {
    torvex_int32 Control0 = Degree - m;
    for (torvex_int32 j = Solver->SampleRanges[m]; j < Solver->SampleRanges[m + 1]; ++j) {
      torvex_real32 *Row = Solver->BasisRows + j * BandStride;
      for (torvex_int32 x = 1; x <= Control0; ++x) Row[x] += Row[x - 1];
    }
  }
}

// Normal equations in band form: BandMatrix row k, column m is entry
// (k, k + m); the right-hand sides go to Controls. Each entry sums its
// samples in order.
void AssembleNormalEquations(bspline_solver *Solver, torvex_int32 Dimension, torvex_int32 Degree,
                             torvex_int32 KnotCount, torvex_real32 const *Samples) {
  std::memset(Solver->BandMatrix, 0, sizeof(torvex_real32) * (size_t)KnotCount * BandStride);
  std::memset(Solver->Controls, 0, sizeof(torvex_real32) * (size_t)KnotCount * (size_t)Dimension);
  for (torvex_int32 q = 0; q < KnotCount; ++q) {
    for (torvex_int32 j = Solver->SampleRanges[q]; j < Solver->SampleRanges[q + 1]; ++j) {
      torvex_real32 const *Row = Solver->BasisRows + j * BandStride;
      torvex_real32 const *Sample = Samples + (size_t)j * (size_t)Dimension;
      for (torvex_int32 a = 0; a <= Degree; ++a) {
        torvex_int32 Control = q - Degree + a;
        if (Control < 0) continue;
        torvex_real32 *Band = Solver->BandMatrix + Control * BandStride;
        for (torvex_int32 b = a; b <= Degree; ++b) Band[b - a] += Row[a] * Row[b];
        torvex_real32 *Rhs = Solver->Controls + (size_t)Control * (size_t)Dimension;
        for (torvex_int32 c = 0; c < Dimension; ++c) Rhs[c] += Row[a] * Sample[c];
      }
    }
  }
}

// In-place band Cholesky: row k ends holding 1 / U(k, k) and U(k, k + x).
// Rows whose pivot is not above SmallPivot stay as they are. A factored
// row's reciprocal is above SmallPivot for every pivot below 1e10, so the
// solve tells the two apart by the stored value.
void FactorBandCholesky(torvex_real32 *Band, torvex_int32 RowCount, torvex_int32 Width) {
  for (torvex_int32 k = 0; k < RowCount; ++k) {
    torvex_real32 *Row = Band + k * BandStride;
    for (torvex_int32 m = 1; m < Width; ++m) {
      torvex_real32 const *Above = Band + (k - m) * BandStride;
      for (torvex_int32 x = 0; x <= Width - 1 - m; ++x) Row[x] -= Above[m] * Above[m + x];
    }
    torvex_real32 Pivot = Row[0];
    if (Pivot > SmallPivot) {
      torvex_real32 r = 1.0f / (torvex_real32)std::sqrt((torvex_real64)Pivot);
      Row[0] = r;
      for (torvex_int32 x = 1; x < Width; ++x) Row[x] *= r;
    }
  }
}

void SolveBandCholesky(torvex_real32 const *Band, torvex_int32 RowCount, torvex_int32 Width,
                       torvex_int32 Dimension, torvex_real32 *X) {
  for (torvex_int32 k = 0; k < RowCount; ++k) {
    torvex_real32 const *Row = Band + k * BandStride;
    if (!(Row[0] > SmallPivot)) continue;
    torvex_real32 *Xk = X + (size_t)k * (size_t)Dimension;
    torvex_int32 Reach = (Width < k + 1 ? Width : k + 1);
    for (torvex_int32 m = 1; m < Reach; ++m) {
      torvex_real32 U = Band[(k - m) * BandStride + m];
      torvex_real32 const *Xm = X + (size_t)(k - m) * (size_t)Dimension;
      for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] -= U * Xm[c];
    }
    for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] *= Row[0];
  }
  for (torvex_int32 k = RowCount - 1; k >= 0; --k) {
    torvex_real32 const *Row = Band + k * BandStride;
    torvex_real32 *Xk = X + (size_t)k * (size_t)Dimension;
    if (!(Row[0] > SmallPivot)) {
      if (k + 1 < RowCount) std::memcpy(Xk, Xk + Dimension, sizeof(torvex_real32) * (size_t)Dimension);
      continue;
    }
    torvex_int32 Reach = (Width < RowCount - k ? Width : RowCount - k);
    for (torvex_int32 m = 1; m < Reach; ++m) {
      torvex_real32 const *Xm = X + (size_t)(k + m) * (size_t)Dimension;
      for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] -= Row[m] * Xm[c];
    }
    for (torvex_int32 c = 0; c < Dimension; ++c) Xk[c] *= Row[0];
  }
}

}  // namespace

torvex_int64 GetBSplineSolverKnotCapacity(torvex_int64 MaxSampleCount) {
  return 4 * MaxSampleCount + 9;
}

bspline_solver *AllocateBSplineSolver(torvex_int32 MaxSampleCount, torvex_int32 MaxDimension) {
  torvex_int64 const MaxKnotCount = 4 * (torvex_int64)MaxSampleCount;
  torvex_int64 const KnotCapacity = GetBSplineSolverKnotCapacity(MaxSampleCount);
  CheckParameter(MaxSampleCount >= 2 && MaxDimension >= 1 && KnotCapacity <= INT32_MAX,
                 BSplineLogOrigin, nullptr);

  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  bspline_solver *Solver;
  AggrAllocPtr(&Plan, Solver);
  torvex_int32 *SampleRanges;
  torvex_real32 *KnotsA, *KnotsB, *Controls, *BasisRows, *BandMatrix;
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity, SampleRanges);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity, KnotsA);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity, KnotsB);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)KnotCapacity * (torvex_uint64)MaxDimension, Controls);
  AggrAllocArrayPtr(&Plan, 2 * BandPadding + BandStride * (torvex_uint64)MaxSampleCount, BasisRows);
  AggrAllocArrayPtr(&Plan, 2 * BandPadding + BandStride * (torvex_uint64)MaxKnotCount, BandMatrix);
  SetAggrAllocZeroFill(&Plan, true);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  CheckAllocationAlignment(Solver, Plan.Alignment);

  Solver->MaxKnotCount = (torvex_int32)MaxKnotCount;
  Solver->SampleRanges = SampleRanges + LeadSlots;
  Solver->KnotsA = KnotsA + LeadSlots;
  Solver->KnotsB = KnotsB + LeadSlots;
  Solver->Controls = Controls;
  Solver->BasisRows = BasisRows + BandPadding;
  Solver->BandMatrix = BandMatrix + BandPadding;
  Solver->MaxSampleCount = MaxSampleCount;
  Solver->MaxDimension = MaxDimension;
  return Solver;
}

void SetUniformKnots(torvex_int32 KnotCount, torvex_int32 SampleCount, torvex_real32 *Knots) {
  torvex_real32 Step = (torvex_real32)(SampleCount - 1) / (torvex_real32)(KnotCount - 1);
  for (torvex_int32 i = 0; i < KnotCount; ++i) Knots[i] = (torvex_real32)i * Step;
}

void InsertJumpAndCreaseKnots(torvex_int32 Flags, torvex_int32 Degree,
                              torvex_real32 JumpTolerance, torvex_real32 CreaseTolerance,
                              torvex_int32 Dimension, torvex_int32 SampleCount,
                              torvex_real32 const *Samples, torvex_real32 *Knots,
                              torvex_int32 *KnotCount) {
  if ((Flags & FitExtraStartKnots) && Degree >= 2) {
    for (torvex_int32 v = Degree - 1; v >= 1; --v) InsertKnots(Knots, KnotCount, 1, 1, (torvex_real32)v * 0.125f);
  }
  bool const Quaternion = (Flags & FitQuaternionMetric) != 0;
  torvex_real32 const JumpLimit = JumpTolerance * JumpTolerance;
  torvex_real32 const CreaseLimit = CreaseTolerance * CreaseTolerance;
  for (torvex_int32 i = 1; i + 1 < SampleCount; ++i) {
    torvex_real32 const *Sample = Samples + (size_t)i * (size_t)Dimension;
    torvex_real32 const *Previous = Sample - Dimension;
    torvex_real32 const *Next = Sample + Dimension;
    torvex_int32 Count = 0;
    if ((Flags & FitCreaseKnots) && MeasureCreaseError(Quaternion, Dimension, Previous, Sample, Next) > CreaseLimit) {
      Count = Degree;
    }
    if ((Flags & FitJumpKnots) && MeasureJumpError(Quaternion, Dimension, Previous, Sample, Next) > JumpLimit) {
      Count = Degree + 1;
    }
    if (Count == 0) continue;
    torvex_real32 Value = (torvex_real32)i;
    InsertKnots(Knots, KnotCount, FindInsertPosition(*KnotCount, Knots, Value), Count, Value);
  }
}

void SolveControlsForKnots(bspline_solver *Solver, torvex_int32 Dimension, torvex_int32 Degree,
                           torvex_int32 KnotCount, torvex_real32 *Knots,
                           torvex_int32 SampleCount, torvex_real32 const *Samples) {
  torvex_int32 const Width = Degree + 1;
  ExtendKnots(Degree, KnotCount, Knots);
  AssignSamplesToIntervals(Solver, Degree, KnotCount, Knots, SampleCount);
  FoldVirtualControls(Solver, Degree, KnotCount);
  AssembleNormalEquations(Solver, Dimension, Degree, KnotCount, Samples);
  FactorBandCholesky(Solver->BandMatrix, KnotCount, Width);
  SolveBandCholesky(Solver->BandMatrix, KnotCount, Width, Dimension, Solver->Controls);
}
