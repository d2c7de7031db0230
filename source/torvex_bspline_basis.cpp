/*
 * Evaluates the Degree+1 nonzero B-spline basis weights at parameter t. Degrees 0 to 3 use closed
 * forms, and higher degrees use a recursive spread of weight. K points at the knot that ends the
 * span holding t, so the span is [K[-1], K[0]] and lower knots lie at negative offsets.
 */
#include "torvex_bspline_basis.h"

void CubicBSplineBasis(torvex_real32 u0, torvex_real32 u1, torvex_real32 u2, torvex_real32 u3,
                       torvex_real32 u4, torvex_real32 u5, torvex_real32 t, torvex_real32 *W0,
                       torvex_real32 *W1, torvex_real32 *W2, torvex_real32 *W3) {
  // A is t's fraction across span [u2, u3]. E0 to E2 are the quadratic weights, and D1 to D3 raise
  // them to cubic. On knots 0 to 5 with t = 2.5 the result is 1/48, 23/48, 23/48, 1/48.
  torvex_real32 A = (t - u2) / (u3 - u2);
  torvex_real32 B1 = (t - u1) / (u3 - u1);
  torvex_real32 B2 = (t - u2) / (u4 - u2);
  torvex_real32 E0 = (1.0f - B1) * (1.0f - A);
  torvex_real32 E1 = B1 * (1.0f - A) + (1.0f - B2) * A;
  torvex_real32 E2 = B2 * A;
  torvex_real32 D1 = (t - u0) / (u3 - u0);
  torvex_real32 D2 = (t - u1) / (u4 - u1);
  torvex_real32 D3 = (t - u2) / (u5 - u2);
  *W0 = (1.0f - D1) * E0;
  *W1 = D1 * E0 + (1.0f - D2) * E1;
  *W2 = D2 * E1 + (1.0f - D3) * E2;
  *W3 = D3 * E2;
}

void AccumulateBSplineBasis(torvex_int32 Degree, torvex_int32 Level, torvex_real32 const *Knots,
                            torvex_real32 t, torvex_real32 *Out, torvex_real32 Weight) {
  if (Level > 0) {
    for (torvex_int32 j = 0; j < Level; ++j) {
      // a is t's fraction across the knot interval that this step splits.
      torvex_real32 a = (t - Knots[-1]) / (Knots[Degree - Level + j] - Knots[-1]);
      // The share 1-a goes one weight to the left, Out-1, with knots shifted to match, while a
      // stays on the current weight.
      AccumulateBSplineBasis(Degree, Level - 1 - j, Knots - 1, t, Out - 1, Weight * (1.0f - a));
      Weight *= a;
    }
  }
  // Whatever weight is left lands here. Out starts at Weights+Degree, so the recursion writes
  // Weights[0] to Weights[Degree].
  Out[0] += Weight;
}

void ComputeBSplineBasis(torvex_int32 Degree, torvex_real32 const *K, torvex_real32 t,
                         torvex_real32 *Weights) {
  switch (Degree) {
    case 0:
      Weights[0] = 1.0f;
      return;
    case 1: {
      torvex_real32 a = (t - K[-1]) / (K[0] - K[-1]);
      Weights[0] = 1.0f - a;
      Weights[1] = a;
      return;
    }
    case 2: {
      torvex_real32 a = (t - K[-1]) / (K[0] - K[-1]);
      torvex_real32 b = (t - K[-2]) / (K[0] - K[-2]);
      torvex_real32 c = (t - K[-1]) / (K[1] - K[-1]);
      // B equals 1-(1-a)(1-b). On knots 0, 1, 2, 3 with t = 1.5: a = 0.5, b = 0.75 and c = 0.25,
      // giving weights 0.125, 0.75 and 0.125.
      torvex_real32 B = b + a - a * b;
      torvex_real32 ca = c * a;
      Weights[0] = 1.0f - B;
      Weights[1] = B - ca;
      Weights[2] = ca;
      return;
    }
    case 3:
      CubicBSplineBasis(K[-3], K[-2], K[-1], K[0], K[1], K[2], t, &Weights[0], &Weights[1],
                        &Weights[2], &Weights[3]);
      return;
    default:
      // Cleared first because AccumulateBSplineBasis only adds to the weights.
      for (torvex_int32 i = 0; i <= Degree; ++i) Weights[i] = 0.0f;
      AccumulateBSplineBasis(Degree, Degree, K, t, Weights + Degree, 1.0f);
      return;
  }
}
