#ifndef TORVEX_BSPLINE_BASIS_H
#define TORVEX_BSPLINE_BASIS_H
// B-spline basis values. A curve of degree n evaluated at t uses the knot
// interval [K[-1], K[0]) where K points at the knot that ends the interval
// (the first knot greater than t); the n + 1 controls P[-n] .. P[0] carry the
// non-zero basis values, which read the knots K[-n] .. K[n - 1]. The curve
// evaluators and the fitting solver both take their weights from here, so a
// fitted curve evaluates exactly as it was fitted.
//
// Nothing here checks its knots: for t in [K[-1], K[0]) with K[0] > K[-1]
// every denominator is positive; equal knots around t give non-finite values.
#include "torvex_types.h"

// The four cubic basis values at t in [u2, u3) from the six knots u0 .. u5,
// for the controls in order (W0 the oldest). The Cox-de Boor weights in
// closed form.
void CubicBSplineBasis(torvex_real32 u0, torvex_real32 u1, torvex_real32 u2, torvex_real32 u3,
                       torvex_real32 u4, torvex_real32 u5, torvex_real32 t, torvex_real32 *W0,
                       torvex_real32 *W1, torvex_real32 *W2, torvex_real32 *W3);

// The Cox-de Boor recursion for any degree d. The caller clears
// Out[-d] .. Out[0] and calls it with Level = d, Knots at the knot that ends
// t's interval and Weight 1; Out[-d] .. Out[0] then hold the d + 1 basis
// values. Recursion depth is Level (the caller's degree).
void AccumulateBSplineBasis(torvex_int32 Degree, torvex_int32 Level, torvex_real32 const *Knots,
                            torvex_real32 t, torvex_real32 *Out, torvex_real32 Weight);

// Writes the Degree + 1 basis values at t to Weights[0] .. Weights[Degree]
// (Weights[0] belongs to P[-Degree]); Knots points at the knot that ends t's
// interval. Degrees 0 to 3 use the closed forms (degree 3 through
// CubicBSplineBasis), higher degrees AccumulateBSplineBasis. Degree must not
// be negative.
void ComputeBSplineBasis(torvex_int32 Degree, torvex_real32 const *Knots, torvex_real32 t,
                         torvex_real32 *Weights);

#endif
