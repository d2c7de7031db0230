/*
 * Evaluates a b-spline at one parameter with de Boor's algorithm in double precision, one output
 * dimension at a time.
 */
#include "bspline_test_support.h"

#include <cmath>

std::vector<double> EvaluateReferenceBSpline(int Degree, int Dimension, std::vector<double> const &Knots,
                                             std::vector<double> const &Controls, double t,
                                             bool Normalize) {
  int const K = (int)Knots.size();
  int i = 0;
  while (i < K && !(Knots[i] > t)) ++i;
  if (i == K) i = K - 1;
  auto Knot = [&](int j) { return Knots[j < 0 ? 0 : (j >= K ? K - 1 : j)]; };
  auto Control = [&](int j, int c) { return Controls[(size_t)(j < 0 ? 0 : j) * Dimension + c]; };
  std::vector<double> Result(Dimension);
  for (int c = 0; c < Dimension; ++c) {
    std::vector<double> d(Degree + 1);
    for (int j = 0; j <= Degree; ++j) d[j] = Control(i - Degree + j, c);
    for (int r = 1; r <= Degree; ++r) {
      // j runs downward, so d[j - 1] still holds the previous level when d[j] is blended.
      for (int j = Degree; j >= r; --j) {
        int Index = i - Degree + j;  // the control this entry belongs to
        double Low = Knot(Index - 1), High = Knot(Index + Degree - r);
        double Alpha = (t - Low) / (High - Low);
        d[j] = (1.0 - Alpha) * d[j - 1] + Alpha * d[j];
      }
    }
    Result[c] = d[Degree];
  }
  if (Normalize) {
    double Sum = 0;
    for (double v : Result) Sum += v * v;
    double Length = std::sqrt(Sum);
    for (double &v : Result) v /= Length;
  }
  return Result;
}
