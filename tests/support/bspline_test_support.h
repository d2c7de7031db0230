#ifndef TORVEX_BSPLINE_TEST_SUPPORT_H
#define TORVEX_BSPLINE_TEST_SUPPORT_H
// A double-precision b-spline evaluator written from the textbook (de Boor's
// algorithm), independent of the runtime's kernels, for checking them.
#include <vector>

// Evaluates at t the curve of the given degree with Knots (K values) and
// Controls (K x Dimension) under the runtime's conventions: t lies in the
// interval that ends at the first knot greater than t (the last knot when
// none is), the interval [K[i-1], K[i]) uses the controls P[i-d] .. P[i], and
// knots and controls before the first and after the last repeat the end
// values. With Normalize the result is scaled to unit length.
std::vector<double> EvaluateReferenceBSpline(int Degree, int Dimension, std::vector<double> const &Knots,
                                             std::vector<double> const &Controls, double t,
                                             bool Normalize = false);

#endif
