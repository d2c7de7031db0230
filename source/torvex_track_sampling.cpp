// Transform-track sampling: the general sampler, the specialised samplers and
// the matrix compositions they finish with.
#include "torvex_track_sampling.h"

#include <cstring>

#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_math_affine.h"

// These are the identity values each sample starts from: zero translation, the quaternion (x, y,
// z, w) with w = 1 last, and the row-major unit 3x3 matrix. A missing curve, or one that fails its
// check, therefore yields identity.
torvex_real32 const ZeroVector3[3] = {0.0f, 0.0f, 0.0f};
torvex_real32 const IdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
torvex_real32 const IdentityMatrix3x3[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

namespace {

// Copies Count reals. Source and Destination must not overlap.
void CopyReals(torvex_real32 const *Source, torvex_int32 Count, torvex_real32 *Destination) {
  std::memcpy(Destination, Source, sizeof(torvex_real32) * (size_t)Count);
}

torvex_curve_data_header const *CurveHeader(torvex_curve2 const *Curve) {
  return (torvex_curve_data_header const *)Curve->CurveData.Object;
}

// Keyframe data in either form: DaKeyframes32f, or DaK32fC32f without knots.
bool HoldsKeyframes(torvex_curve2 const *Curve) {
  // Reads the header through Object, so Curve must have data. Both callers test
  // CurveIsIdentityOrEmpty before calling this.
  torvex_int32 const Format = CurveHeader(Curve)->Format;
  return Format == DaKeyframes32fFormat || (Format == DaK32fC32fFormat && GetKnotCount(Curve) == 0);
}

// Keyframe KeyframeIndex of Curve: of keyframe data through the curve
// evaluation (which checks the index), of a constant its control, of a
// b-spline the control at that knot.
void SampleKeyframePart(curve_sample_context const *Context, torvex_int32 Dimension, torvex_curve2 const *Curve,
                        torvex_real32 const *Identity, torvex_real32 *Result) {
  // Result is seeded with the identity first, so an identity or empty curve, or a failed check
  // below, leaves the identity value.
  CopyReals(Identity, Dimension, Result);
  if (CurveIsIdentityOrEmpty(Curve)) return;
  if (HoldsKeyframes(Curve) || CurveIsConstant(Curve)) {
    EvaluateCurveAtTime(Context, Dimension, Curve, Result, Identity, false);
    return;
  }
  // For a b-spline, the index must be a valid knot index and the dimension must match. For
  // example, with 10 knots, indices 0 to 9 pass. On failure the function returns with Result still
  // holding the identity.
  CheckParameter(GetDimension(Curve) == Dimension && Context->KeyframeIndex >= 0 &&
                     Context->KeyframeIndex < GetKnotCount(Curve),
                 TrackGroupLogOrigin, );
  torvex_real32 Knot;
  // Writes that knot's control into Result and discards the knot's time value.
  ExtractKnotValues(Curve, Context->KeyframeIndex, 1, &Knot, Result, Identity);
}

// Curve at the context's time by the full evaluation.
void SampleCurvePart(curve_sample_context const *Context, torvex_int32 Dimension, torvex_curve2 const *Curve,
                     torvex_real32 const *Identity, bool Normalize, torvex_real32 *Result) {
  CopyReals(Identity, Dimension, Result);
  // Normalize is passed as true only for orientation quaternions.
  if (!CurveIsIdentityOrEmpty(Curve)) EvaluateCurveAtTime(Context, Dimension, Curve, Result, Identity, Normalize);
}

// One part of SampleTransformTrack by its kind; true when the part is not
// identity.
bool SamplePart(curve_sample_context const *Context, torvex_int32 Kind, torvex_int32 Dimension,
                torvex_curve2 const *Curve, torvex_real32 const *Static, torvex_real32 const *Identity,
                bool Normalize, torvex_real32 *Result) {
  // Static, keyframed and curve parts all return true, even when their curve turns out to be
  // identity or empty. Any other kind writes the identity and returns false, so no Has flag is set
  // for it.
  switch (Kind) {
    case TrackPartStatic:
      CopyReals(Static, Dimension, Result);
      return true;
    case TrackPartKeyframed:
      SampleKeyframePart(Context, Dimension, Curve, Identity, Result);
      return true;
    case TrackPartCurve:
      SampleCurvePart(Context, Dimension, Curve, Identity, Normalize, Result);
      return true;
    default:
      CopyReals(Identity, Dimension, Result);
      return false;
  }
}

// A curve part of a specialised sampler: the b-spline alone. Curves that
// cannot be read that way give the identity value.
void SampleBSplinePart(curve_sample_context const *Context, torvex_int32 Dimension, torvex_curve2 const *Curve,
                       torvex_real32 const *Identity, bool Normalize, torvex_real32 *Result) {
  // A specialised sampler reads a plain b-spline only. That means a degree up to BSplineMaxDegree,
  // at least one knot, a matching dimension and no keyframe data. Anything else logs and leaves
  // the identity value.
  CopyReals(Identity, Dimension, Result);
  if (CurveIsIdentityOrEmpty(Curve)) return;
  CheckParameter(CurveHeader(Curve)->Degree <= BSplineMaxDegree && GetKnotCount(Curve) > 0 &&
                     GetDimension(Curve) == Dimension && !HoldsKeyframes(Curve),
                 TrackGroupLogOrigin, );
  EvaluateBSplineAtTime(Context, Dimension, Curve, Result, Identity, Normalize);
}

void SamplePositionCurve(curve_sample_context const *Context, torvex_transform_track const *Track,
                         torvex_real32 *Position) {
  // Position is not normalised; orientation, below, is normalised as a quaternion.
  SampleBSplinePart(Context, 3, &Track->PositionCurve, ZeroVector3, false, Position);
}

void SampleOrientationCurve(curve_sample_context const *Context, torvex_transform_track const *Track,
                            torvex_real32 *Orientation) {
  SampleBSplinePart(Context, 4, &Track->OrientationCurve, IdentityQuaternion, true, Orientation);
}

}  // namespace

bool CurveIsIdentityOrEmpty(torvex_curve2 const *Curve) {
  // A null data object counts as empty before CurveIsIdentity is asked, so CurveIsIdentity is
  // never given a curve without data.
  return !Curve->CurveData.Object || CurveIsIdentity(Curve);
}

// Each part's kind is the 2-bit field of SampleKinds at that part's shift. Flags are only ever
// ORed in, never cleared, so the caller must initialise Transform->Flags first. All three outputs
// are written, including parts whose kind is identity.
void SampleTransformTrack(curve_sample_context const *Context, torvex_transform_track const *Track,
                          transform_track_sampler const *Sampler, torvex_transform *Transform) {
  CheckParameter(Context && Track && Sampler && Transform, TrackGroupLogOrigin, );
  torvex_int32 const Kinds = Sampler->SampleKinds;
  torvex_transform const &Static = Sampler->StaticTransform;
  if (SamplePart(Context, (Kinds >> PositionKindShift) & 3, 3, &Track->PositionCurve, Static.Position,
                 ZeroVector3, false, Transform->Position))
    Transform->Flags |= HasPosition;
  if (SamplePart(Context, (Kinds >> OrientationKindShift) & 3, 4, &Track->OrientationCurve, Static.Orientation,
                 IdentityQuaternion, true, Transform->Orientation))
    Transform->Flags |= HasOrientation;
  // ScaleShear[0] is read and written as 9 contiguous reals in row-major order.
  if (SamplePart(Context, (Kinds >> ScaleShearKindShift) & 3, 9, &Track->ScaleShearCurve, Static.ScaleShear[0],
                 IdentityMatrix3x3, false, Transform->ScaleShear[0]))
    Transform->Flags |= HasScaleShear;
}

void SampleTrackToMatrix(curve_sample_context const *Context, torvex_transform_track const *Track,
                         transform_track_sampler const *Sampler, void const *, torvex_real32 const *Parent,
                         torvex_real32 *Result) {
  CheckParameter(Context && Track && Sampler && Parent && Result, TrackGroupLogOrigin, );
  torvex_transform Transform;
  Transform.Flags = 0;
  SampleTransformTrack(Context, Track, Sampler, &Transform);
  // Picks the cheapest composition that covers the parts present. Scale/shear requires the full
  // composite build. Orientation alone composes position and orientation, using the zero position
  // when no position part is present. Position alone only translates. With no part present, Parent
  // is copied unchanged.
  if (Transform.Flags & HasScaleShear) {
    ComposeTransformWithParent(&Transform, Parent, Result);
  } else if (Transform.Flags & HasOrientation) {
    ComposePositionOrientation(Transform.Position, Transform.Orientation, Parent, Result);
  } else if (Transform.Flags & HasPosition) {
    TranslateParentMatrix(Transform.Position, Parent, Result);
  } else {
    Copy4x4(Result, Parent);
  }
}

void SampleTrackIdentity(curve_sample_context const *, torvex_transform_track const *,
                         transform_track_sampler const *, void const *, torvex_real32 const *Parent,
                         torvex_real32 *Result) {
  // Used at table index 0, where all three parts are identity. The result is Parent itself.
  Copy16(Parent, Result);
}

void SampleTrackStaticPosition(curve_sample_context const *, torvex_transform_track const *,
                               transform_track_sampler const *Sampler, void const *, torvex_real32 const *Parent,
                               torvex_real32 *Result) {
  // Used at index 9 (position static, orientation and scale/shear identity). StaticTransform is
  // read on every call.
  TranslateParentMatrix(Sampler->StaticTransform.Position, Parent, Result);
}

void SampleTrackStaticPositionOrientation(curve_sample_context const *, torvex_transform_track const *,
                                          transform_track_sampler const *Sampler, void const *,
                                          torvex_real32 const *Parent, torvex_real32 *Result) {
  // Used at index 12 (position and orientation static, no scale/shear).
  ComposePositionOrientation(Sampler->StaticTransform.Position, Sampler->StaticTransform.Orientation, Parent,
                             Result);
}

void SampleTrackStaticPositionCurveOrientation(curve_sample_context const *Context,
                                               torvex_transform_track const *Track,
                                               transform_track_sampler const *Sampler, void const *,
                                               torvex_real32 const *Parent, torvex_real32 *Result) {
  torvex_real32 Orientation[4];
  // Used at index 15 (static position, orientation from its b-spline).
  SampleOrientationCurve(Context, Track, Orientation);
  ComposePositionOrientation(Sampler->StaticTransform.Position, Orientation, Parent, Result);
}

void SampleTrackCurvePosition(curve_sample_context const *Context, torvex_transform_track const *Track,
                              transform_track_sampler const *, void const *, torvex_real32 const *Parent,
                              torvex_real32 *Result) {
  torvex_real32 Position[3];
  // Used at index 18 (position from its b-spline, the other parts identity).
  SamplePositionCurve(Context, Track, Position);
  TranslateParentMatrix(Position, Parent, Result);
}

void SampleTrackCurvePositionStaticOrientation(curve_sample_context const *Context,
                                               torvex_transform_track const *Track,
                                               transform_track_sampler const *Sampler, void const *,
                                               torvex_real32 const *Parent, torvex_real32 *Result) {
  torvex_real32 Position[3];
  // Used at index 21 (position from its b-spline, static orientation).
  SamplePositionCurve(Context, Track, Position);
  ComposePositionOrientation(Position, Sampler->StaticTransform.Orientation, Parent, Result);
}

void SampleTrackCurvePositionOrientation(curve_sample_context const *Context, torvex_transform_track const *Track,
                                         transform_track_sampler const *, void const *,
                                         torvex_real32 const *Parent, torvex_real32 *Result) {
  torvex_real32 Position[3], Orientation[4];
  // Used at index 24 (position and orientation from their b-splines, scale/shear identity).
  SamplePositionCurve(Context, Track, Position);
  SampleOrientationCurve(Context, Track, Orientation);
  ComposePositionOrientation(Position, Orientation, Parent, Result);
}

// DATA: indexed by 9 x position + 3 x orientation + scale/shear kind
// (0 identity, 1 static, 2 curve).
transform_track_sampler_function *const TransformTrackSamplers[TransformTrackSamplerCount] = {
    // position identity
    SampleTrackIdentity, SampleTrackToMatrix, SampleTrackToMatrix,  // orientation identity
    SampleTrackToMatrix, SampleTrackToMatrix, SampleTrackToMatrix,  // orientation static
    SampleTrackToMatrix, SampleTrackToMatrix, SampleTrackToMatrix,  // orientation curve
    // position static
    SampleTrackStaticPosition, SampleTrackToMatrix, SampleTrackToMatrix,
    SampleTrackStaticPositionOrientation, SampleTrackToMatrix, SampleTrackToMatrix,
    SampleTrackStaticPositionCurveOrientation, SampleTrackToMatrix, SampleTrackToMatrix,
    // position curve
    SampleTrackCurvePosition, SampleTrackToMatrix, SampleTrackToMatrix,
    SampleTrackCurvePositionStaticOrientation, SampleTrackToMatrix, SampleTrackToMatrix,
    SampleTrackCurvePositionOrientation, SampleTrackToMatrix, SampleTrackToMatrix,
};

// Rows 0 to 2 of Parent are kept, and row 3 becomes p0 x row 0 + p1 x row 1 + p2 x row 2 + row 3.
// For example, with an identity Parent and p = (1, 2, 3), row 3 becomes (1, 2, 3, 1). The row is
// computed into a temporary and the copy uses memmove, so Result may be the same array as Parent.
void TranslateParentMatrix(torvex_real32 const *Position, torvex_real32 const *Parent, torvex_real32 *Result) {
  torvex_real32 const p0 = Position[0], p1 = Position[1], p2 = Position[2];
  torvex_real32 const Row[4] = {
      p0 * Parent[0] + p1 * Parent[4] + p2 * Parent[8] + Parent[12],
      p0 * Parent[1] + p1 * Parent[5] + p2 * Parent[9] + Parent[13],
      p0 * Parent[2] + p1 * Parent[6] + p2 * Parent[10] + Parent[14],
      Parent[15],
  };
  std::memmove(Result, Parent, 12 * sizeof(torvex_real32));
  CopyReals(Row, 4, Result + 12);
}

void ComposePositionOrientation(torvex_real32 const *Position, torvex_real32 const *Orientation,
                                torvex_real32 const *Parent, torvex_real32 *Result) {
  torvex_transform Local;
  // Scale/shear stays at the identity from MakeIdentityTransform, and only position and
  // orientation are flagged for the composite build.
  MakeIdentityTransform(&Local);
  Local.Flags = HasPosition | HasOrientation;
  Copy3(Local.Position, Position);
  Copy4(Local.Orientation, Orientation);
  ComposeTransformWithParent(&Local, Parent, Result);
}

void ComposeTransformWithParent(torvex_transform const *Transform, torvex_real32 const *Parent,
                                torvex_real32 *Result) {
  torvex_real32 Local[16];
  // The local 4x4 matrix is built from the transform's flagged parts and then multiplied with
  // Parent, with Local as the first operand.
  BuildCompositeTransform4x4(Transform, Local);
  MultiplyAffine4x4Into(Local, Parent, Result);
}

void MultiplyAffine4x4Into(torvex_real32 const *A, torvex_real32 const *B, torvex_real32 *Result) {
  // Reorders the arguments from (A, B, Result) to MultiplyAffine4x4's destination-first order.
  MultiplyAffine4x4(Result, A, B);
}

// Source-first wrapper over the destination-first Copy4x4.
void Copy16(torvex_real32 const *Source, torvex_real32 *Destination) { Copy4x4(Destination, Source); }
