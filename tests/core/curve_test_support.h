#ifndef TORVEX_CURVE_TEST_SUPPORT_H
#define TORVEX_CURVE_TEST_SUPPORT_H
// Test-side helpers for curves: building one from values, decoding it whole,
// and typed access to a format's data.
#include <vector>

#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

// EndCurve of a heap builder for the format at Index with these values
// (Knots empty: no knot array; Controls empty: no control array). The caller
// frees the result with DeallocateMemory.
inline torvex_curve2 *BuildTestCurve(torvex_int32 Index, torvex_int32 Degree, torvex_int32 Dimension,
                                     std::vector<torvex_real32> const &Knots,
                                     std::vector<torvex_real32> const &Controls, torvex_int32 KnotCount) {
  curve_builder *Builder = BeginCurve(CurveFormatTable[Index].TypeDefinition, Degree, Dimension, KnotCount);
  if (!Builder) return nullptr;
  Builder->Knots = Knots.empty() ? nullptr : Knots.data();
  Builder->Controls = Controls.empty() ? nullptr : Controls.data();
  return EndCurve(Builder);
}

// Every knot and control of Curve, decoded.
struct decoded_curve {
  std::vector<torvex_real32> Knots, Controls;
};
inline decoded_curve DecodeTestCurve(torvex_curve2 const *Curve, torvex_real32 const *Identity = nullptr) {
  decoded_curve Result;
  torvex_int32 K = GetKnotCount(Curve), D = K ? GetDimension(Curve) : 0;
  Result.Knots.assign(K, -1.0f);
  Result.Controls.assign((size_t)K * D, -1.0f);
  ExtractKnotValues(Curve, 0, K, Result.Knots.data(), Result.Controls.data(), Identity);
  return Result;
}

template <class S> S *TestCurveData(torvex_curve2 *Curve) { return (S *)Curve->CurveData.Object; }

#endif
