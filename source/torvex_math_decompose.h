#ifndef TORVEX_MATH_DECOMPOSE_H
#define TORVEX_MATH_DECOMPOSE_H
// Decompositions: polar decomposition of a 3x3 matrix, tangent-basis
// orthonormalisation in double precision, and the screw motion between two
// placements. Conventions in torvex_math.h.
#include "torvex_types.h"

// The helical root motion of a looping animation, a file-visible structure
// of the data model (torvex_data_model.h): Radius, dAngle, dZ, BasisX[3],
// BasisY[3], Axis[3]. The displacement after time t is dZ t Axis + Radius
// (cos(dAngle t) - 1) BasisX + Radius sin(dAngle t) BasisY.
struct torvex_periodic_loop;

// Splits M into Q S with Q a rotation and S the scale/shear (a reflection in
// M ends up in S): Q starts as M (third column negated when det(M) < 0) and
// is averaged with its inverse transpose until the summed absolute change of
// an iteration is below Tolerance; S = transpose(Q) M. Returns 1 when it
// converged, 0 after 1000 iterations. A matrix whose iteration cannot go on
// (a singular or non-finite Q, as from a zero scale) returns 0 with Q the
// unit matrix and S = M, so the results are always finite for finite M.
// Q and S are 3x3 outputs and may not alias M.
torvex_int32 PolarDecompose(torvex_real32 const *M, torvex_real32 Tolerance, torvex_real32 *Q, torvex_real32 *S);

// Out = V / |V| in double precision, refined by up to four more divisions
// until the length is exactly 1 or within 1e-10 of it. A vector of length 0
// (or NaN) is copied unchanged. Out may alias V.
void NormalizeDouble3(torvex_real64 *Out, torvex_real64 const *V);

// Replaces the tangent A and bitangent B with an orthonormal pair
// perpendicular to the normal N (read only), computed in double precision
// and stored as floats. Pairs that are already orthonormal within 1e-5 are
// only normalised; degenerate inputs keep their normalised directions.
void OrthonormalizeTangentBasis(torvex_real32 *A, torvex_real32 *B, torvex_real32 const *N);

// The screw motion that carries the placement (StartPosition,
// StartOrientation) to (EndPosition, EndOrientation), in the start frame:
// Radius is the start point's distance from the screw axis, BasisX the unit
// vector from the centre of rotation to the start point and BasisY = Axis x
// BasisX (both zero when Radius is at most 0.0001), dAngle the turn about the
// unit Axis in radians and dZ the travel along it.
// When Duration > 0, dAngle and dZ become rates per unit of time. Outputs
// are finite for finite inputs, also at a half turn. When the orientations
// are equal the motion is a translation: Axis is its direction (or
// (0, 0, 1) without one) and Radius 0.
void ComputeScrewMotion(torvex_real32 const *StartPosition, torvex_real32 const *StartOrientation,
                        torvex_real32 const *EndPosition, torvex_real32 const *EndOrientation,
                        torvex_real32 Duration, torvex_periodic_loop *Loop);

#endif
