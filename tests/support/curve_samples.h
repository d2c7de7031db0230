#ifndef TORVEX_CURVE_SAMPLES_H
#define TORVEX_CURVE_SAMPLES_H
// Sample tracks for the curve-compression tests and benchmark: turns given
// as Euler angles and values through linear keys.
#include <vector>

// The unit quaternion of Euler angles in degrees (X, then Y, then Z).
std::vector<double> EulerQuaternion(double X, double Y, double Z);
// Samples of Euler angles (X, Y, Z in degrees, one triple a sample) as
// quaternions kept on one side, as the animation phase keeps them: four
// floats a sample.
std::vector<float> OrientationSamples(std::vector<std::vector<double>> const &Angles);
// The value at sample i of a piecewise linear track through Keys, one key
// every Step samples (Keys holds at least two).
double LinearKeys(std::vector<double> const &Keys, int Step, int i);

#endif
