/*
 * Polar decomposition, double-precision normalisation and tangent-basis orthonormalisation, and
 * the screw motion between two placements. PolarDecompose iterates on a local copy and falls back
 * to the unit rotation when it cannot go on. OrthonormalizeTangentBasis loads floats into doubles,
 * normalises them with NormalizeDouble3 and stores floats only once it has a result.
 * ComputeScrewMotion derives the relative rotation and start-frame displacement, picks the axis
 * through ChooseScrewAxis, fills the loop fields and divides the two rates by Duration last.
 */
#include "torvex_math_decompose.h"

#include <cmath>

#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_reproducible_math.h"

torvex_int32 PolarDecompose(torvex_real32 const *M, torvex_real32 Tolerance, torvex_real32 *Q, torvex_real32 *S) {
  torvex_real32 Current[9];
  for (int Index = 0; Index < 9; ++Index) Current[Index] = M[Index];
  // The negated test also sends a NaN determinant here. Negating the third column makes the
  // starting determinant non-negative, so the iteration heads for a rotation and a reflection
  // stays in S.
  if (!(MatrixDeterminant3x3(M) >= 0.0f)) {
    Current[2] = -Current[2];
    Current[5] = -Current[5];
    Current[8] = -Current[8];
  }
  torvex_int32 Converged = 0;
  for (int Iteration = 0; Iteration < 1000; ++Iteration) {
    torvex_real32 Inverse[9];
    bool const Inverted = InvertMatrix3x3(Inverse, Current);
    torvex_real32 Change = 0.0f;
    if (Inverted) {
      for (int Row = 0; Row < 3; ++Row) {
        for (int Column = 0; Column < 3; ++Column) {
          // Inverse[Column * 3 + Row] is element (Row, Column) of the inverse transpose. For M =
          // 2I the first step gives (2 + 0.5) / 2 = 1.25 on the diagonal and Change 3 x 0.75 =
          // 2.25.
          torvex_real32 const Next = (Current[Row * 3 + Column] + Inverse[Column * 3 + Row]) * 0.5f;
          Change += std::fabs(Next - Current[Row * 3 + Column]);
          Current[Row * 3 + Column] = Next;
        }
      }
    }
    // A zero scale makes Q singular, a near-zero one can overflow it; either
    // way there is no rotation to find, and NaN must not reach the output.
    if (!Inverted || !std::isfinite(Change)) {
      MakeIdentity3x3(Q);
      for (int Index = 0; Index < 9; ++Index) S[Index] = M[Index];
      return 0;
    }
    if (Change < Tolerance) {
      Converged = 1;
      break;
    }
  }
  // Also reached after 1000 iterations without convergence: Q is then the last iterate and 0 is
  // returned; S uses the original M.
  for (int Index = 0; Index < 9; ++Index) Q[Index] = Current[Index];
  MultiplyTransposedMatrix3x3(S, Q, M);
  return Converged;
}

namespace {

torvex_real64 Dot3Double(torvex_real64 const *A, torvex_real64 const *B) {
  return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}

torvex_real64 LengthDouble3(torvex_real64 const *V) {
  torvex_real64 const Squared = Dot3Double(V, V);
  return (Squared < 0.0) ? 0.0 : std::sqrt(Squared);
}

void DivideDouble3(torvex_real64 *V, torvex_real64 Divisor) {
  V[0] /= Divisor;
  V[1] /= Divisor;
  V[2] /= Divisor;
}

// Out = V - Scale Along.
void SubtractScaledDouble3(torvex_real64 *Out, torvex_real64 const *V, torvex_real64 Scale,
                           torvex_real64 const *Along) {
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = V[Axis] - Along[Axis] * Scale;
}

void LoadDouble3(torvex_real64 *Out, torvex_real32 const *V) {
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = V[Axis];
}

void StoreReal32x3(torvex_real32 *Out, torvex_real64 const *V) {
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = (torvex_real32)V[Axis];
}

}  // namespace

void NormalizeDouble3(torvex_real64 *Out, torvex_real64 const *V) {
  torvex_real64 Vector[3] = {V[0], V[1], V[2]};
  torvex_real64 Length = LengthDouble3(Vector);
  // A zero vector has no direction: keep it rather than divide by zero.
  if (Length != 1.0 && Length > 0.0) {
    DivideDouble3(Vector, Length);
    // A single division can leave the length off 1 by rounding; each refinement divides by the new
    // length.
    for (int Refinement = 0; Refinement < 4; ++Refinement) {
      Length = LengthDouble3(Vector);
      if (Length == 1.0 || std::fabs(Length - 1.0) <= 1e-10) break;
      DivideDouble3(Vector, Length);
    }
  }
  Out[0] = Vector[0];
  Out[1] = Vector[1];
  Out[2] = Vector[2];
}

void OrthonormalizeTangentBasis(torvex_real32 *A, torvex_real32 *B, torvex_real32 const *N) {
  torvex_real64 Tangent[3], Bitangent[3], Normal[3];
  LoadDouble3(Tangent, A);
  LoadDouble3(Bitangent, B);
  LoadDouble3(Normal, N);
  NormalizeDouble3(Tangent, Tangent);
  NormalizeDouble3(Bitangent, Bitangent);
  NormalizeDouble3(Normal, Normal);
  torvex_real64 NormalDotTangent = Dot3Double(Normal, Tangent);
  torvex_real64 NormalDotBitangent = Dot3Double(Normal, Bitangent);
  if (std::fabs(Dot3Double(Tangent, Bitangent)) <= 1e-5 && std::fabs(NormalDotTangent) <= 1e-5 &&
      std::fabs(NormalDotBitangent) <= 1e-5) {
    StoreReal32x3(A, Tangent);
    StoreReal32x3(B, Bitangent);
    return;
  }
  if (std::fabs(NormalDotTangent) > 0.5 || std::fabs(NormalDotBitangent) > 0.5) {
    // A quarter turn about x moves a tangent that lies along the normal away
    // from it, unless that makes both worse.
    torvex_real64 const TurnedTangent[3] = {Tangent[0], -Tangent[2], Tangent[1]};
    torvex_real64 const TurnedBitangent[3] = {Bitangent[0], -Bitangent[2], Bitangent[1]};
    torvex_real64 const TurnedNormalDotTangent = Dot3Double(Normal, TurnedTangent);
    torvex_real64 const TurnedNormalDotBitangent = Dot3Double(Normal, TurnedBitangent);
    // The turned pair is kept unless both dot products grow in magnitude; the two vectors always
    // turn together, keeping their mutual angle.
    if (!(std::fabs(TurnedNormalDotTangent) > std::fabs(NormalDotTangent) &&
          std::fabs(TurnedNormalDotBitangent) > std::fabs(NormalDotBitangent))) {
      for (int Axis = 0; Axis < 3; ++Axis) {
        Tangent[Axis] = TurnedTangent[Axis];
        Bitangent[Axis] = TurnedBitangent[Axis];
      }
      NormalDotTangent = TurnedNormalDotTangent;
      NormalDotBitangent = TurnedNormalDotBitangent;
    }
  }
  torvex_real64 Tangent2[3];
  // Gram-Schmidt: the tangent minus its projection on the normal; a zero result means it lay along
  // the normal, and the normalised (possibly turned) inputs are returned.
  SubtractScaledDouble3(Tangent2, Tangent, NormalDotTangent, Normal);
  if (LengthDouble3(Tangent2) == 0.0) {
    StoreReal32x3(A, Tangent);
    StoreReal32x3(B, Bitangent);
    return;
  }
  torvex_real64 Tangent3[3], Bitangent2[3], Bitangent3[3];
  NormalizeDouble3(Tangent3, Tangent2);
  SubtractScaledDouble3(Bitangent2, Bitangent, NormalDotBitangent, Normal);
  // The bitangent loses its normal part, then its part along the new tangent; a zero remainder
  // means it was parallel to the tangent.
  SubtractScaledDouble3(Bitangent3, Bitangent2, Dot3Double(Bitangent2, Tangent3), Tangent3);
  if (LengthDouble3(Bitangent3) == 0.0) {
    StoreReal32x3(A, Tangent);
    StoreReal32x3(B, Bitangent);
    return;
  }
  NormalizeDouble3(Bitangent3, Bitangent3);
  StoreReal32x3(A, Tangent3);
  StoreReal32x3(B, Bitangent3);
}

namespace {

// The screw axis: the direction of the relative rotation's vector part, or
// for equal orientations the direction of travel (or z when there is none).
void ChooseScrewAxis(torvex_real32 *Axis, torvex_real32 const *RotationVector, torvex_real32 const *Displacement) {
  torvex_real32 const *Direction = (VectorLength3(RotationVector) > 0.0f) ? RotationVector : Displacement;
  Copy3(Axis, Direction);
  if (VectorLength3(Axis) > 0.0f) {
    Normalize3(Axis);
  } else {
    Axis[0] = Axis[1] = 0.0f;
    Axis[2] = 1.0f;
  }
}

}  // namespace

void ComputeScrewMotion(torvex_real32 const *StartPosition, torvex_real32 const *StartOrientation,
                        torvex_real32 const *EndPosition, torvex_real32 const *EndOrientation,
                        torvex_real32 Duration, torvex_periodic_loop *Loop) {
  torvex_real32 const StartInverse[4] = {-StartOrientation[0], -StartOrientation[1], -StartOrientation[2],
                                         StartOrientation[3]};
  torvex_real32 Relative[4];
  // Relative = conjugate(Start) End, the turn from the start to the end orientation in the start
  // frame.
  MultiplyQuaternions(Relative, StartInverse, EndOrientation);

  torvex_real32 Displacement[3];
  Subtract3(Displacement, EndPosition, StartPosition);
  RotateVectorByQuaternion(Displacement, StartInverse);
  ChooseScrewAxis(Loop->Axis, Relative, Displacement);

  // Splits the displacement into AlongAxis, the travel along the screw axis, and Across, the chord
  // of the circle in the plane perpendicular to it.
  torvex_real32 const AlongAxis = Dot3(Displacement, Loop->Axis);
  torvex_real32 Across[3];
  Copy3(Across, Displacement);
  ScaleAdd3(Across, -AlongAxis, Loop->Axis);
  torvex_real32 const AcrossSquared = VectorLengthSquared3(Across);

  // A chord spans 2 Radius sin(Angle / 2) and 2 (1 - cos Angle) = 4 sin^2(Angle / 2), so Radius =
  // |chord| / sqrt(Denominator); Angle pi/2 with |Across| = sqrt 2 gives Denominator 2, Radius 1.
  // Equal orientations give Denominator 0 and Radius 0.
  torvex_real32 const Angle = 2.0f * (torvex_real32)ArcTangent2(VectorLength3(Relative), Relative[3]);
  torvex_real32 const Denominator = 2.0f * (1.0f - Cosine(Angle));
  torvex_real32 const Radius = (Denominator > 0.0f) ? SquareRoot(AcrossSquared / Denominator) : 0.0f;
  Loop->Radius = Radius;
  Loop->dAngle = Angle;
  Loop->dZ = AlongAxis;

  Loop->BasisX[0] = Loop->BasisX[1] = Loop->BasisX[2] = 0.0f;
  Loop->BasisY[0] = Loop->BasisY[1] = Loop->BasisY[2] = 0.0f;
  if (Radius > 0.0001f) {
    // The centre lies on the chord's perpendicular bisector, |chord| / 2
    // cot(Angle / 2) from its midpoint: towards -BasisX below a half turn,
    // towards +BasisX above it. (The distance written as
    // sqrt(Radius^2 - |chord|^2 / 4) takes the root of rounding noise near a
    // half turn: inaccurate there, and NaN when the noise is negative.)
    torvex_real32 Centre[3];
    Copy3(Centre, Across);
    VectorScale3(Centre, 0.5f);
    Copy3(Loop->BasisY, Across);
    Normalize3(Loop->BasisY);
    // BasisY first holds the chord direction and BasisX the in-plane perpendicular BasisY x Axis,
    // along which the centre is moved from the chord midpoint.
    Cross3(Loop->BasisX, Loop->BasisY, Loop->Axis);
    Normalize3(Loop->BasisX);
    torvex_real32 const HalfChord = 0.5f * SquareRoot(AcrossSquared);
    torvex_real64 HalfSine, HalfCosine;
    SineCosine(0.5f * Angle, &HalfSine, &HalfCosine);
    // Dividing by tan(Angle / 2) applies the cotangent offset; near a half turn the tangent is
    // huge and the centre stays at the midpoint.
    ScaleAdd3(Centre, -HalfChord / (torvex_real32)(HalfSine / HalfCosine), Loop->BasisX);
    // The start point is the frame's origin, so the unit vector from the centre to it is -Centre;
    // BasisY is then rebuilt to match.
    Copy3(Loop->BasisX, Centre);
    Negate3(Loop->BasisX);
    Normalize3(Loop->BasisX);
    Cross3(Loop->BasisY, Loop->Axis, Loop->BasisX);
    Normalize3(Loop->BasisY);
  }
  // A Duration of 0 or less leaves the totals for the whole motion.
  if (Duration > 0.0f) {
    Loop->dAngle /= Duration;
    Loop->dZ /= Duration;
  }
}
