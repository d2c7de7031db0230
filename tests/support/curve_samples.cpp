/*
 * Generates test tracks: quaternions from Euler angles, and values interpolated between keys.
 */
#include "curve_samples.h"

#include <algorithm>
#include <cmath>

std::vector<double> EulerQuaternion(double X, double Y, double Z) {
  // h turns degrees into half-angle radians, so X = 180 gives cx = 0, sx = 1 and the quaternion
  // (1, 0, 0, 0), with w last.
  double const h = 3.14159265358979 / 360.0;
  double const cx = std::cos(X * h), sx = std::sin(X * h), cy = std::cos(Y * h), sy = std::sin(Y * h);
  double const cz = std::cos(Z * h), sz = std::sin(Z * h);
  return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
          cx * cy * cz + sx * sy * sz};
}

std::vector<float> OrientationSamples(std::vector<std::vector<double>> const &Angles) {
  std::vector<float> Samples;
  for (auto const &A : Angles) {
    std::vector<double> q = EulerQuaternion(A[0], A[1], A[2]);
    if (!Samples.empty()) {
      double Dot = 0;
      for (int c = 0; c < 4; ++c) Dot += q[c] * Samples[Samples.size() - 4 + c];
      // A negative dot with the previous sample flips q, so neighbouring samples never lie on
      // opposite sides.
      if (Dot < 0)
        for (double &v : q) v = -v;
    }
    for (double v : q) Samples.push_back((float)v);
  }
  return Samples;
}

double LinearKeys(std::vector<double> const &Keys, int Step, int i) {
  // Clamping k to the last segment lets the final sample land at u = 1: with Keys {0, 10}, Step 4
  // and i = 4, k = 0 and u = 1, which gives 10.
  int const k = std::min(i / Step, (int)Keys.size() - 2);
  double const u = (double)(i - k * Step) / Step;
  return Keys[(size_t)k] * (1 - u) + Keys[(size_t)k + 1] * u;
}
