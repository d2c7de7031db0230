#ifndef TORVEX_TRACK_SAMPLING_H
#define TORVEX_TRACK_SAMPLING_H
// Sampling a transform track of a track group at one time: the track's local
// torvex_transform, and from it and the parent's matrix the track's own
// affine 4x4 matrix. The general sampler handles every kind of part; the
// specialised samplers of TransformTrackSamplers skip the parts a track does
// not animate.
//
// Matrices are affine 4x4 in row-vector form (torvex_math_affine.h): a
// child's matrix is Local x Parent, the translation the fourth row.
//
// An empty curve (null type and data, as a failed store into a track group
// leaves it) counts as the identity curve of its part and is never read.
// Nothing here allocates or keeps state; any number of threads may sample
// curves that no one is rewriting. Messages are parameter checks (ErrorLog,
// TrackGroupLogOrigin, or BSplineLogOrigin from the curve evaluation).
#include "torvex_bspline_evaluation.h"
#include "torvex_data_model.h"
#include "torvex_transform.h"
#include "torvex_types.h"

// DATA: the identity value of each part.
extern torvex_real32 const ZeroVector3[3];
extern torvex_real32 const IdentityQuaternion[4];
extern torvex_real32 const IdentityMatrix3x3[9];

// True for an empty curve (no data) and for an identity curve
// (CurveIsIdentity): both stand for the identity value of their part.
bool CurveIsIdentityOrEmpty(torvex_curve2 const *Curve);

// The kind of one part of a track, as SampleKinds stores it.
enum : torvex_uint8 {
  TrackPartIdentity = 0,
  TrackPartStatic = 1,     // the value stands in StaticTransform
  TrackPartKeyframed = 2,  // the curve holds keyframes; Context->KeyframeIndex picks one
  TrackPartCurve = 3,      // the curve is a b-spline evaluated at Context->Time
};
// Shifts of the three 2-bit fields in SampleKinds.
enum : torvex_int32 { PositionKindShift = 0, OrientationKindShift = 2, ScaleShearKindShift = 4 };

// What a sampler reads besides the track.
struct transform_track_sampler {
  torvex_uint8 SampleKinds;           // position bits 0-1, orientation 2-3, scale/shear 4-5
  torvex_transform StaticTransform;   // the static parts' values; Flags not read
};

// Fills Transform's Position, Orientation and ScaleShear from the track's
// parts by their kinds and ORs its Flags with HasPosition, HasOrientation
// and HasScaleShear for every part whose kind is not identity (the caller
// clears Flags first). Identity parts get the identity value; static parts
// their StaticTransform value; keyframed parts keyframe KeyframeIndex of
// their curve; curve parts the curve at Time (orientations normalised),
// looping as the context asks. An empty curve gives the identity value.
// A curve the evaluation refuses (wrong dimension, degree above 3, a
// keyframe index outside the curve) logs the parameter-check message and
// leaves that part at its identity value. A null argument logs the
// parameter-check message and changes nothing.
void SampleTransformTrack(curve_sample_context const *Context, torvex_transform_track const *Track,
                          transform_track_sampler const *Sampler, torvex_transform *Transform);

// A sampler: Result (16 reals) = the track's local matrix at the context's
// time followed by Parent (16 reals). Reserved is never read. Result may be
// Parent.
typedef void transform_track_sampler_function(curve_sample_context const *Context,
                                              torvex_transform_track const *Track,
                                              transform_track_sampler const *Sampler, void const *Reserved,
                                              torvex_real32 const *Parent, torvex_real32 *Result);

// The general sampler: SampleTransformTrack, then the cheapest composition
// the flags allow (with scale/shear the full local matrix; with orientation
// ComposePositionOrientation; with position only TranslateParentMatrix; else
// Result = Parent). A null argument but Reserved logs the parameter-check
// message and leaves Result untouched.
transform_track_sampler_function SampleTrackToMatrix;

// The specialised samplers. They take static parts from StaticTransform and
// evaluate curve parts directly as b-splines (no identity, constant or
// keyframe tests): positions plain, orientations renormalised, looping as
// the context asks and with sign-continuous controls where the window wraps.
// The caller sends only tracks whose curve parts are b-splines with knots,
// of their part's dimension and degree 0 to 3; an empty or identity curve
// gives the identity value, and any other curve that breaks this logs the
// parameter-check message and gives the identity value. SampleKinds is not
// read: the sampler's name says what each part is.
transform_track_sampler_function SampleTrackIdentity;  // Result = Parent
transform_track_sampler_function SampleTrackStaticPosition;
transform_track_sampler_function SampleTrackStaticPositionOrientation;
transform_track_sampler_function SampleTrackStaticPositionCurveOrientation;
transform_track_sampler_function SampleTrackCurvePosition;
transform_track_sampler_function SampleTrackCurvePositionStaticOrientation;
transform_track_sampler_function SampleTrackCurvePositionOrientation;

// DATA: the sampler for each combination of part kinds, indexed by
// 9 x position + 3 x orientation + scale/shear, each 0 identity, 1 static,
// 2 curve. Combinations without a specialised sampler (every one with
// scale/shear, and identity position with orientation) use
// SampleTrackToMatrix.
enum : torvex_int32 { TransformTrackSamplerCount = 27 };
extern transform_track_sampler_function *const TransformTrackSamplers[TransformTrackSamplerCount];

// Result = the translation by Position followed by Parent: Parent's first
// three rows, and the fourth row Position x Parent's upper 3x3 + Parent's
// translation, its last element Parent[15]. Result may be Parent.
void TranslateParentMatrix(torvex_real32 const *Position, torvex_real32 const *Parent, torvex_real32 *Result);
// Result = the local matrix of a transform with only this Position and
// Orientation (a unit quaternion), followed by Parent. Result may be Parent.
void ComposePositionOrientation(torvex_real32 const *Position, torvex_real32 const *Orientation,
                                torvex_real32 const *Parent, torvex_real32 *Result);
// Result = BuildCompositeTransform4x4(Transform) followed by Parent. Result
// may be Parent.
void ComposeTransformWithParent(torvex_transform const *Transform, torvex_real32 const *Parent,
                                torvex_real32 *Result);
// Result = A B (MultiplyAffine4x4 with the result last). Result may alias A or B.
void MultiplyAffine4x4Into(torvex_real32 const *A, torvex_real32 const *B, torvex_real32 *Result);
// Copies 16 reals, source first.
void Copy16(torvex_real32 const *Source, torvex_real32 *Destination);

#endif
