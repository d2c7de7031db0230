// Basis changes of curves and track groups: the permutation path through the
// formats' ScaleOffsetSwizzle, the general path through decoded controls.
#include "torvex_track_group_basis.h"

#include <cmath>

#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_memory.h"
#include "torvex_reproducible_math.h"
#include "torvex_track_sampling.h"
#include "torvex_transform.h"

namespace {

// Above this an entry of L E LInverse (or a component of a turned test
// quaternion) names the element a permutation sends E to. Those entries are
// +-1 (or 0.8) whatever the scale of L, so the threshold is scale-free.
torvex_real32 const PermutationEntryThreshold = 0.5f;
torvex_real32 const PermutationQuaternionThreshold = 0.75f;
torvex_int32 const Unset = -1;

// The largest element of each row of L (ties keep the earlier column).
struct row_axes {
  torvex_int32 Column[3];
  torvex_real32 Value[3];
};

row_axes FindRowAxes(torvex_real32 const *L) {
  row_axes Axes;
  for (torvex_int32 Row = 0; Row < 3; ++Row) {
    torvex_int32 Best = 0;
    for (torvex_int32 Column = 1; Column < 3; ++Column)
      if (std::fabs(L[Row * 3 + Column]) > std::fabs(L[Row * 3 + Best])) Best = Column;
    Axes.Column[Row] = Best;
    Axes.Value[Row] = L[Row * 3 + Best];
  }
  return Axes;
}

torvex_real32 SignOf(torvex_real32 Value) { return Value < 0.0f ? -1.0f : 1.0f; }

torvex_real32 Dot4(torvex_real32 const *A, torvex_real32 const *B) {
  return A[0] * B[0] + A[1] * B[1] + A[2] * B[2] + A[3] * B[3];
}

// The change of basis handed to the per-control conversions.
struct curve_basis {
  torvex_real32 const *Offset;  // null: none
  torvex_real32 const *L;
  torvex_real32 const *LInverse;
};

// A curve the transforms may rewrite: neither identity nor empty, and of
// the transform's dimension. Logs why not.
bool CanTransformCurve(torvex_curve2 const *Curve, torvex_int32 Dimension) {
  if (CurveIsIdentityOrEmpty(Curve)) {
    TorvexLog(ErrorLog, TrackGroupLogOrigin, "Curve is the identity value - can't transform it");
    return false;
  }
  if (GetDimension(Curve) != Dimension) {
    TorvexLog(ErrorLog, TrackGroupLogOrigin, "Curve does not have dimension=%d", (int)Dimension);
    return false;
  }
  return true;
}

void ConvertPositionControl(curve_basis const &Basis, torvex_real32 *Control) {
  VectorTransform3x3InPlace(Control, Basis.L);
  if (Basis.Offset) ScaleAdd3(Control, 1.0f, Basis.Offset);
}

void ConvertOrientationControl(curve_basis const &Basis, torvex_real32 *Control) {
  ConvertOrientationBasis(Basis.L, Basis.LInverse, Control);
}

void ConvertScaleShearControl(curve_basis const &Basis, torvex_real32 *Control) {
  ConvertScaleShearBasis(Basis.L, Basis.LInverse, Control);
}

typedef void convert_control(curve_basis const &Basis, torvex_real32 *Control);

// Converted quaternions come back with the sign the matrix conversion
// chooses; each is turned so that its sign relative to the one before is
// the sign the originals had, else the curve would blend through zero.
void KeepRelativeSign(torvex_real32 const *PreviousOriginal, torvex_real32 const *Original,
                      torvex_real32 const *PreviousConverted, torvex_real32 *Converted) {
  if (Dot4(PreviousOriginal, Original) * Dot4(PreviousConverted, Converted) < 0.0f)
    for (torvex_int32 i = 0; i < 4; ++i) Converted[i] = -Converted[i];
}

// The general path: decode every knot and control, convert the controls,
// encode them again in the curve's own format.
void TransformCurveControls(torvex_curve2 *Curve, torvex_int32 Dimension, torvex_real32 const *Identity,
                            curve_basis const &Basis, convert_control *Convert) {
  torvex_int32 const KnotCount = GetKnotCount(Curve);
  if (KnotCount <= 0) return;
  bool const HasKnots = ((torvex_curve_data_header const *)Curve->CurveData.Object)->Format != DaKeyframes32fFormat;
  torvex_real32 *Knots = HasKnots ? TorvexAllocateArray(torvex_real32, (torvex_uint64)KnotCount) : nullptr;
  torvex_real32 *Controls = TorvexAllocateArray(torvex_real32, (torvex_uint64)KnotCount * (torvex_uint64)Dimension);
  if (Controls && (Knots || !HasKnots)) {
    ExtractKnotValues(Curve, 0, KnotCount, Knots, Controls, Identity);
    torvex_real32 PreviousOriginal[4];
    for (torvex_int32 k = 0; k < KnotCount; ++k) {
      torvex_real32 *Control = Controls + (size_t)k * (size_t)Dimension;
      torvex_real32 Original[4];
      if (Dimension == 4) Copy4(Original, Control);
      Convert(Basis, Control);
      if (Dimension == 4) {
        if (k > 0) KeepRelativeSign(PreviousOriginal, Original, Control - 4, Control);
        Copy4(PreviousOriginal, Original);
      }
    }
    CurveSetAllKnotValues(Curve, KnotCount, Dimension, Knots, Controls);
  }
  TorvexDeallocate(Knots);
  TorvexDeallocate(Controls);
}

// The permutation of a dimension-3 curve: component i takes source
// component k(i) times s(i), plus the offset.
void PositionPermutation(torvex_real32 const *L, torvex_real32 const *Offset, torvex_int32 *Swizzle,
                         torvex_real32 *Scales, torvex_real32 *Offsets) {
  row_axes const Axes = FindRowAxes(L);
  for (torvex_int32 i = 0; i < 3; ++i) {
    Swizzle[i] = Axes.Column[i];
    Scales[i] = Axes.Value[i];
    Offsets[i] = Offset ? Offset[i] : 0.0f;
  }
}

// The permutation of a quaternion curve, found by turning a test rotation
// about each axis. False when some component was not found.
bool OrientationPermutation(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_int32 *Swizzle,
                            torvex_real32 *Scales) {
  for (torvex_int32 j = 0; j < 3; ++j) Swizzle[j] = Unset, Scales[j] = 1.0f;
  Swizzle[3] = 3;
  Scales[3] = 1.0f;
  for (torvex_int32 Axis = 0; Axis < 3; ++Axis) {
    torvex_real32 Test[4] = {0.0f, 0.0f, 0.0f, 0.6f};
    Test[Axis] = 0.8f;
    torvex_real32 Turned[4];
    Copy4(Turned, Test);
    ConvertOrientationBasis(L, LInverse, Turned);
    torvex_real32 const Sign = Turned[3] < 0.0f ? -1.0f : 1.0f;
    for (torvex_int32 j = 0; j < 3; ++j) {
      if (std::fabs(Turned[j]) > PermutationQuaternionThreshold) {
        Swizzle[j] = Axis;
        Scales[j] = SignOf(Sign * Turned[j]);
      }
    }
  }
  return Swizzle[0] != Unset && Swizzle[1] != Unset && Swizzle[2] != Unset;
}

// The permutation of a scale/shear curve: where L E LInverse sends each unit
// matrix E. False when some element was not found.
bool ScaleShearPermutation(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_int32 *Swizzle,
                           torvex_real32 *Scales) {
  for (torvex_int32 j = 0; j < 9; ++j) Swizzle[j] = Unset, Scales[j] = 1.0f;
  for (torvex_int32 Element = 0; Element < 9; ++Element) {
    torvex_real32 E[9] = {};
    E[Element] = 1.0f;
    ConvertScaleShearBasis(L, LInverse, E);
    for (torvex_int32 j = 0; j < 9; ++j) {
      if (std::fabs(E[j]) > PermutationEntryThreshold) {
        Swizzle[j] = Element;
        Scales[j] = SignOf(E[j]);
      }
    }
  }
  for (torvex_int32 j = 0; j < 9; ++j)
    if (Swizzle[j] == Unset) return false;
  return true;
}

void TransformPeriodicLoop(torvex_real32 const *L, torvex_periodic_loop *Loop) {
  VectorTransform3x3InPlace(Loop->BasisX, L);
  VectorTransform3x3InPlace(Loop->BasisY, L);
  VectorTransform3x3InPlace(Loop->Axis, L);
  Loop->dZ *= NormalizeOrZero3(Loop->Axis);
  Loop->Radius *= NormalizeOrZero3(Loop->BasisX);
  NormalizeOrZero3(Loop->BasisY);
  // A mirror turns L R LInverse about -L Axis. BasisY = Axis x BasisX keeps
  // holding, and the displacement dZ Axis stays the same.
  if (MatrixDeterminant3x3(L) < 0.0f) {
    Negate3(Loop->Axis);
    Loop->dZ = -Loop->dZ;
  }
}

}  // namespace

bool IsGeneralBasis(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  torvex_real32 const Limit = Tolerance * Tolerance;
  if (LInverse) {
    torvex_real32 P[9];
    MultiplyMatrix3x3(P, L, LInverse);
    for (torvex_int32 i = 0; i < 9; ++i)
      if (Square(P[i] - IdentityMatrix3x3[i]) > Limit) return true;
  }
  row_axes const Axes = FindRowAxes(L);
  if (Axes.Column[0] == Axes.Column[1] || Axes.Column[1] == Axes.Column[2] || Axes.Column[2] == Axes.Column[0])
    return true;
  for (torvex_int32 Row = 0; Row < 3; ++Row)
    for (torvex_int32 Column = 0; Column < 3; ++Column)
      if (Column != Axes.Column[Row] && Square(L[Row * 3 + Column]) > Limit) return true;
  for (torvex_int32 Row = 0; Row < 3; ++Row)
    if (std::fabs(std::fabs(Axes.Value[Row]) - std::fabs(Axes.Value[(Row + 1) % 3])) > Tolerance) return true;
  return false;
}

void TransformCurve3(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 Tolerance,
                     torvex_curve2 *Curve) {
  CheckParameter(L && Curve, TrackGroupLogOrigin, );
  if (!CanTransformCurve(Curve, 3)) return;
  if (!IsGeneralBasis(L, nullptr, Tolerance)) {
    torvex_int32 Swizzle[3];
    torvex_real32 Scales[3], Offsets[3];
    PositionPermutation(L, Offset, Swizzle, Scales, Offsets);
    ScaleOffsetSwizzle(Curve, 3, Scales, Offsets, Swizzle);
    return;
  }
  curve_basis const Basis = {Offset, L, nullptr};
  TransformCurveControls(Curve, 3, ZeroVector3, Basis, ConvertPositionControl);
}

void TransformCurve4(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance,
                     torvex_curve2 *Curve) {
  CheckParameter(L && LInverse && Curve, TrackGroupLogOrigin, );
  if (!CanTransformCurve(Curve, 4)) return;
  torvex_int32 Swizzle[4];
  torvex_real32 Scales[4];
  if (!IsGeneralBasis(L, LInverse, Tolerance) && OrientationPermutation(L, LInverse, Swizzle, Scales)) {
    torvex_real32 const Offsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ScaleOffsetSwizzle(Curve, 4, Scales, Offsets, Swizzle);
    return;
  }
  curve_basis const Basis = {nullptr, L, LInverse};
  TransformCurveControls(Curve, 4, IdentityQuaternion, Basis, ConvertOrientationControl);
}

void TransformCurve3x3(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance,
                       torvex_curve2 *Curve) {
  CheckParameter(L && LInverse && Curve, TrackGroupLogOrigin, );
  if (!CanTransformCurve(Curve, 9)) return;
  torvex_int32 Swizzle[9];
  torvex_real32 Scales[9];
  if (!IsGeneralBasis(L, LInverse, Tolerance) && ScaleShearPermutation(L, LInverse, Swizzle, Scales)) {
    torvex_real32 const Offsets[9] = {};
    ScaleOffsetSwizzle(Curve, 9, Scales, Offsets, Swizzle);
    return;
  }
  curve_basis const Basis = {nullptr, L, LInverse};
  TransformCurveControls(Curve, 9, IdentityMatrix3x3, Basis, ConvertScaleShearControl);
}

void TransformTrackGroup(torvex_track_group *Group, torvex_real32 const *Offset, torvex_real32 const *L,
                         torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  CheckParameter(Group && L && LInverse, TrackGroupLogOrigin, );
  for (torvex_int32 Index = 0; Index < Group->TransformTrackCount; ++Index) {
    torvex_transform_track &Track = Group->TransformTracks[Index];
    if (!CurveIsIdentityOrEmpty(&Track.PositionCurve)) TransformCurve3(nullptr, L, Tolerance, &Track.PositionCurve);
    if (!CurveIsIdentityOrEmpty(&Track.OrientationCurve))
      TransformCurve4(L, LInverse, Tolerance, &Track.OrientationCurve);
    if (!CurveIsIdentityOrEmpty(&Track.ScaleShearCurve))
      TransformCurve3x3(L, LInverse, Tolerance, &Track.ScaleShearCurve);
  }
  VectorTransform3x3InPlace(Group->LoopTranslation, L);
  if (Group->PeriodicLoop) TransformPeriodicLoop(L, Group->PeriodicLoop);
  torvex_transform &Placement = Group->InitialPlacement;
  ConvertTransformComponentsBasis(Offset, L, LInverse, Placement.Position, Placement.Orientation,
                                  Placement.ScaleShear[0]);
  RecomputeTransformFlags(&Placement);
}

void ComputePeriodicLoopVector(torvex_periodic_loop const *Loop, torvex_real32 t, torvex_real32 *Out) {
  torvex_real32 const a = t * Loop->dAngle;
  torvex_real32 const z = t * Loop->dZ;
  torvex_real64 Sine, Cosine;
  SineCosine(a, &Sine, &Cosine);
  torvex_real32 const c = ((torvex_real32)Cosine - 1.0f) * Loop->Radius;
  torvex_real32 const s = (torvex_real32)Sine * Loop->Radius;
  for (torvex_int32 i = 0; i < 3; ++i) Out[i] = z * Loop->Axis[i] + c * Loop->BasisX[i] + s * Loop->BasisY[i];
}
