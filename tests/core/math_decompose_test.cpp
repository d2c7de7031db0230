/*
 * Tests polar decomposition, double-precision normalisation, tangent-basis orthonormalisation and
 * screw-motion fitting, mostly as case tables that stream a What label into every failure.
 * ExpectRotation checks that a matrix is a proper rotation, with Q^T Q equal to the identity and
 * determinant 1. The screw tests build an end placement from a known axis, angle, centre and
 * travel with EndPlacement and pass it to ComputeScrewMotion. The fitted loop is then checked
 * field by field, and also by evaluating its displacement over the whole duration with
 * ExpectLoopReaches.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "math_test_support.h"
#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_math_decompose.h"

namespace {

torvex_real32 const Pi = 3.14159265358979f;

// MultiplyTransposedMatrix3x3 forms Q^T Q, the form checked in math_test.cpp, so the identity
// check shows the columns are orthonormal and the determinant check rules out a reflection.
void ExpectRotation(torvex_real32 const *Q, char const *What) {
  torvex_real32 Product[9], Identity[9];
  MultiplyTransposedMatrix3x3(Product, Q, Q);
  MakeIdentity3x3(Identity);
  ExpectNear9(Identity, Product, 1e-5f, What);
  EXPECT_NEAR(1.0f, MatrixDeterminant3x3(Q), 1e-5f) << What;
}

TEST(PolarDecompose, CasesTable) {
  torvex_real32 const H = std::sqrt(0.5f);
  // Quaternions are stored (x, y, z, w) with w last.
  torvex_real32 const Turn[4] = {0, 0, H, H};  // a quarter turn about z
  torvex_real32 TurnMatrix[9];
  QuaternionToMatrix3x3(TurnMatrix, Turn);
  struct polar_case {
    torvex_real32 ScaleShear[9];  // M = TurnMatrix ScaleShear
    torvex_int32 Converged;
    bool QIsTheTurn;  // else Q is the turn times a half turn, or the unit matrix when not converged
    char const *What;
  } const Cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, true, "a rotation"},
      {{1, 0, 0, 0, 1, 0, 0, 0, -1}, 1, true, "a reflection"},
      {{2, 0, 0, 0, 3, 0, 0, 0, -0.5f}, 1, true, "a scaled reflection of z"},
      {{-2, 0, 0, 0, 3, 0, 0, 0, 0.5f}, 1, false, "a scaled reflection of x"},
      {{2, 0.3f, 0.1f, 0.3f, 1, -0.2f, 0.1f, -0.2f, 3}, 1, true, "a symmetric shear"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false, "a zero scale"},
      {{1, 0, 0, 0, 1, 0, 0, 0, 0}, 0, false, "a flattening scale"},
      {{1e-30f, 0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f}, 0, false, "a scale whose determinant underflows"},
  };
  for (polar_case const &Case : Cases) {
    torvex_real32 M[9], Q[9], S[9], Product[9];
    // Each M is the turn times the scale-shear, so in the reflection cases M has a negative
    // determinant that Q, being a rotation, cannot carry.
    MultiplyMatrix3x3(M, TurnMatrix, Case.ScaleShear);
    EXPECT_EQ(Case.Converged, PolarDecompose(M, 1e-5f, Q, S)) << Case.What;
    ExpectAllFinite(9, Q, Case.What);
    ExpectAllFinite(9, S, Case.What);
    // Even when the decomposition does not converge, Q must be a rotation and Q S must rebuild M.
    ExpectRotation(Q, Case.What);
    MultiplyMatrix3x3(Product, Q, S);
    ExpectNear9(M, Product, 1e-5f, Case.What);
    torvex_real32 const Determinant = MatrixDeterminant3x3(M);
    // With a negative determinant, the reflection has to end up in S.
    if (Determinant < 0.0f) {
      EXPECT_LT(MatrixDeterminant3x3(S), 0.0f) << Case.What << ": the reflection is in S";
    }
    if (Case.QIsTheTurn) {
      ExpectNear9(TurnMatrix, Q, 1e-5f, Case.What);
    } else if (!Case.Converged) {
      torvex_real32 Identity[9];
      MakeIdentity3x3(Identity);
      ExpectNear9(Identity, Q, 0.0f, Case.What);
    }
  }
}

TEST(NormalizeDouble3, CasesTable) {
  struct normalize_case {
    torvex_real64 V[3];
    torvex_real64 Expected[3];
    char const *What;
  } const Cases[] = {
      {{3, 4, 0}, {0.6, 0.8, 0}, "3-4-5"},
      {{0, 0, -7}, {0, 0, -1}, "an axis"},
      {{1, 0, 0}, {1, 0, 0}, "unit length is returned unchanged"},
      {{0, 0, 0}, {0, 0, 0}, "zero stays zero instead of dividing by zero"},
      {{1e-300, 0, 0}, {1e-300, 0, 0}, "a length that underflows is kept"},
  };
  for (normalize_case const &Case : Cases) {
    torvex_real64 Out[3];
    NormalizeDouble3(Out, Case.V);
    // The tolerance is an absolute 1e-15, so the underflow case must come back as its own value.
    for (int Axis = 0; Axis < 3; ++Axis) EXPECT_NEAR(Case.Expected[Axis], Out[Axis], 1e-15) << Case.What;
  }
  test_random Random(21);
  for (int Trial = 0; Trial < 100; ++Trial) {
    torvex_real64 V[3] = {Random.Real(-5, 5), Random.Real(-5, 5), Random.Real(-5, 5)};
    // Out aliases V, so normalisation must work in place.
    NormalizeDouble3(V, V);
    EXPECT_NEAR(1.0, std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]), 1e-10);
  }
}

TEST(OrthonormalizeTangentBasis, CasesTable) {
  struct tangent_case {
    torvex_real32 A[3], B[3], N[3];
    bool Orthonormal;  // the result is an orthonormal pair perpendicular to N
    char const *What;
  } const Cases[] = {
      {{2, 0, 0}, {0, 3, 0}, {0, 0, 1}, true, "orthogonal: only normalised"},
      {{1, 0.3f, 0.2f}, {0.2f, 1, 0.1f}, {0, 0, 1}, true, "skewed"},
      {{0.1f, 0.2f, 1}, {1, 0.1f, 0.3f}, {0, 0, 1}, true, "tangent near the normal"},
      {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, false, "tangent along the normal"},
      {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, false, "tangent equals bitangent"},
  };
  for (tangent_case const &Case : Cases) {
    torvex_real32 A[3], B[3];
    Copy3(A, Case.A);
    Copy3(B, Case.B);
    OrthonormalizeTangentBasis(A, B, Case.N);
    ExpectAllFinite(3, A, Case.What);
    ExpectAllFinite(3, B, Case.What);
    EXPECT_NEAR(1.0f, VectorLength3(A), 1e-6f) << Case.What;
    EXPECT_NEAR(1.0f, VectorLength3(B), 1e-6f) << Case.What;
    // The degenerate cases only need finite vectors of unit length, because no orthogonal pair
    // exists for them.
    if (!Case.Orthonormal) continue;
    EXPECT_NEAR(0.0f, Dot3(A, B), 1e-6f) << Case.What;
    EXPECT_NEAR(0.0f, Dot3(A, Case.N), 1e-6f) << Case.What;
    EXPECT_NEAR(0.0f, Dot3(B, Case.N), 1e-6f) << Case.What;
  }
  torvex_real32 A[3] = {1, 0.3f, 0.2f}, B[3] = {0.2f, 1, 0.1f};
  torvex_real32 const N[3] = {0, 0, 1};
  OrthonormalizeTangentBasis(A, B, N);
  // The tangent's component along N is removed and the rest rescaled, so A becomes (1, 0.3, 0)
  // normalised.
  torvex_real32 Expected[3] = {1, 0.3f, 0};
  Normalize3(Expected);
  ExpectNear3(Expected, A, 1e-6f, "the tangent keeps its direction in the plane");
}

// Start at the origin with no rotation; end after turning by Angle about
// Axis through Centre and moving Travel along it.
void ExpectFiniteLoop(torvex_periodic_loop const &Loop, char const *What) {
  torvex_real32 Values[12];
  // The assert ties the byte copy to the struct size, so a field added to torvex_periodic_loop
  // would break the build instead of escaping the finiteness check.
  static_assert(sizeof(Values) == sizeof(Loop), "twelve floats");
  std::memcpy(Values, &Loop, sizeof(Values));
  ExpectAllFinite(12, Values, What);
}

// A Duration of 0 is measured as one unit of time, both by the callers' Rate and by
// ExpectLoopReaches.
struct screw_case {
  torvex_real32 Axis[3];
  torvex_real32 Angle;
  torvex_real32 Centre[3];
  torvex_real32 Travel;
  torvex_real32 Duration;
  char const *What;
};

// The end placement of Case, starting at the origin without rotation.
void EndPlacement(screw_case const &Case, torvex_real32 *End, torvex_real32 *EndOrientation) {
  // The rotation quaternion is (Axis sin(Angle/2), cos(Angle/2)), with Axis taken to be a unit
  // vector.
  torvex_real32 const Half = 0.5f * Case.Angle;
  for (int Axis = 0; Axis < 3; ++Axis) EndOrientation[Axis] = Case.Axis[Axis] * std::sin(Half);
  EndOrientation[3] = std::cos(Half);
  torvex_real32 const Origin[3] = {0, 0, 0};
  // The origin is rotated about the line through Centre, then moved Travel along Axis. In the
  // first case, (-2, 0, 0) turns a quarter about z to (0, -2, 0), so End is (2, -2, 0).
  Subtract3(End, Origin, Case.Centre);
  RotateVectorByQuaternion(End, EndOrientation);
  ScaleAdd3(End, 1.0f, Case.Centre);
  ScaleAdd3(End, Case.Travel, Case.Axis);
}

// The loop's displacement after the whole duration reaches End.
void ExpectLoopReaches(torvex_periodic_loop const &Loop, torvex_real32 Duration, torvex_real32 const *End,
                       char const *What) {
  // Zero duration is evaluated at t = 1, matching the rates that ComputeScrewMotion is expected to
  // give in that case.
  torvex_real32 const t = (Duration > 0) ? Duration : 1.0f;
  torvex_real32 Reached[3] = {0, 0, 0};
  // The modelled path is dZ t along Axis plus a circle of Radius in the BasisX/BasisY plane. Its
  // cos - 1 term makes the displacement zero at t = 0.
  ScaleAdd3(Reached, Loop.dZ * t, Loop.Axis);
  ScaleAdd3(Reached, Loop.Radius * (std::cos(Loop.dAngle * t) - 1.0f), Loop.BasisX);
  ScaleAdd3(Reached, Loop.Radius * std::sin(Loop.dAngle * t), Loop.BasisY);
  ExpectNear3(End, Reached, 1e-4f, What);
}

TEST(ComputeScrewMotion, CasesTable) {
  // Angles of 179.99 and 180.01 degrees lie on either side of the half turn, where finding the
  // centre is ill conditioned.
  screw_case const Cases[] = {
      {{0, 0, 1}, Pi / 2, {2, 0, 0}, 0, 0, "quarter turn about a vertical axis at distance 2"},
      {{0, 0, 1}, Pi / 2, {2, 0, 0}, 0, 4, "the same over a duration of 4"},
      {{0, 1, 0}, Pi / 3, {0, 0, -1.5f}, 0.7f, 2, "a screw about y"},
      {{0, 0, 1}, Pi, {1, 0, 0}, 0, 0, "a half turn"},
      {{0, 0, 1}, Pi * (179.99f / 180.0f), {2.59f, 0.77f, 0}, 0, 0, "179.99 degrees"},
      {{0, 0, 1}, Pi * (180.01f / 180.0f), {2.59f, 0.77f, 0}, 0, 0, "180.01 degrees"},
      {{0, 0, 1}, Pi * 1.5f, {0, 3, 0}, 1, 0, "three quarter turns"},
      {{0.6f, 0, 0.8f}, Pi - 2e-4f, {0, 5, 0}, -2, 1, "just short of a half turn, tilted"},
  };
  for (screw_case const &Case : Cases) {
    torvex_real32 const Start[3] = {0, 0, 0}, StartOrientation[4] = {0, 0, 0, 1};
    torvex_real32 End[3], EndOrientation[4];
    EndPlacement(Case, End, EndOrientation);
    torvex_periodic_loop Loop;
    ComputeScrewMotion(Start, StartOrientation, End, EndOrientation, Case.Duration, &Loop);
    ExpectFiniteLoop(Loop, Case.What);
    // Rate turns totals into rates: a quarter turn over a duration of 4 expects dAngle = Pi/8.
    torvex_real32 const Rate = (Case.Duration > 0) ? 1.0f / Case.Duration : 1.0f;
    torvex_real32 const Centre[3] = {Case.Centre[0], Case.Centre[1], Case.Centre[2]};
    // In every case Centre is perpendicular to Axis and the start is the origin, so the loop
    // radius equals the length of Centre.
    EXPECT_NEAR(VectorLength3(Centre), Loop.Radius, 1e-3f) << Case.What;
    // The expected dAngle is Angle times Rate even past a half turn, so 1.5 Pi must not be folded
    // into a smaller turn about the reversed axis.
    EXPECT_NEAR(Case.Angle * Rate, Loop.dAngle, 1e-4f) << Case.What;
    EXPECT_NEAR(Case.Travel * Rate, Loop.dZ, 1e-5f) << Case.What;
    ExpectNear3(Case.Axis, Loop.Axis, 1e-5f, Case.What);
    ExpectLoopReaches(Loop, Case.Duration, End, Case.What);
  }
}

// Within about 4e-4 rad of a half turn the centre's radicand is rounding
// noise and can come out negative.
TEST(ComputeScrewMotion, NearHalfTurnsStayFinite) {
  // Covers half turns within 4e-4 rad in steps of 1e-5, at centre distances scaled 1 to 20.
  for (int Step = -40; Step <= 40; ++Step) {
    for (int Distance = 1; Distance <= 20; ++Distance) {
      screw_case const Case = {{0, 0, 1}, Pi + Step * 1e-5f, {0.37f * Distance, 0.11f * Distance, 0}, 0, 0, "near a half turn"};
      torvex_real32 const Start[3] = {0, 0, 0}, StartOrientation[4] = {0, 0, 0, 1};
      torvex_real32 End[3], EndOrientation[4];
      EndPlacement(Case, End, EndOrientation);
      torvex_periodic_loop Loop;
      ComputeScrewMotion(Start, StartOrientation, End, EndOrientation, 0.0f, &Loop);
      SCOPED_TRACE(testing::Message() << "step " << Step << ", distance " << Distance);
      ExpectFiniteLoop(Loop, Case.What);
      ExpectLoopReaches(Loop, 0.0f, End, Case.What);
    }
  }
}

TEST(ComputeScrewMotion, EqualOrientationsGiveATranslationAlongTheAxis) {
  torvex_real32 const Orientation[4] = {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
  torvex_real32 const Start[3] = {1, 1, 1}, End[3] = {1, 4, 5};
  torvex_periodic_loop Loop;
  ComputeScrewMotion(Start, Orientation, End, Orientation, 0.0f, &Loop);
  ExpectFiniteLoop(Loop, "translation");
  EXPECT_EQ(0.0f, Loop.Radius);
  EXPECT_EQ(0.0f, Loop.dAngle);
  EXPECT_NEAR(5.0f, Loop.dZ, 1e-5f);
  // End - Start = (0, 3, 4), of length 5. The axis is that direction expressed in the start frame:
  // rotated by the conjugate quaternion, then scaled by 1/5.
  torvex_real32 Travel[3] = {0, 3, 4};  // in the start frame
  RotateVectorByQuaternion(Travel, std::array<torvex_real32, 4>{-Orientation[0], -Orientation[1], -Orientation[2],
                                                                  Orientation[3]}.data());
  VectorScale3(Travel, 0.2f);
  ExpectNear3(Travel, Loop.Axis, 1e-6f);

  // With no motion at all, dZ is zero but Axis must still have unit length.
  ComputeScrewMotion(Start, Orientation, Start, Orientation, 0.0f, &Loop);
  ExpectFiniteLoop(Loop, "no motion");
  EXPECT_EQ(0.0f, Loop.dZ);
  EXPECT_EQ(1.0f, VectorLength3(Loop.Axis));
}

}  // namespace
