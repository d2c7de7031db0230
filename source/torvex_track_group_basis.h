#ifndef TORVEX_TRACK_GROUP_BASIS_H
#define TORVEX_TRACK_GROUP_BASIS_H
// Coordinate-basis changes of animation curves and track groups, and the
// evaluation of a periodic loop.
//
// A change of basis is the linear map L (3x3, row-major, v maps to L v) with
// its inverse LInverse, an Offset for positions where one applies, and a
// Tolerance under which L counts as an axis permutation (the file
// conversion passes 0.001 x the length of L's first row). A b-spline is
// affine-invariant, so a curve changes basis by changing its controls and
// encoding them again in its own format (the general path). When L is a
// uniformly scaled signed permutation of the axes, the format's
// ScaleOffsetSwizzle does it without decoding (the permutation path).
//
// Messages are ErrorLog with TrackGroupLogOrigin; a curve that cannot be
// transformed is left as it was and the caller carries on.
#include "torvex_data_model.h"
#include "torvex_types.h"

// False when L is, within Tolerance, a signed permutation of the axes times
// one uniform scale (and, when LInverse is given, L x LInverse is the unit
// matrix within Tolerance); true otherwise. LInverse may be null.
bool IsGeneralBasis(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance);

// Curve transforms for dimension 3 (positions: c = L c + Offset, Offset may
// be null for none), 4 (orientation quaternions: the rotation R becomes
// L R LInverse, the length kept) and 9 (scale/shear: S = L S LInverse).
// Identity and empty curves log "Curve is the identity value - can't
// transform it"; a curve of another dimension logs "Curve does not have
// dimension=3" (=4, =9); both leave the curve unchanged. On the general path
// quantised formats quantise again, a keyframe curve keeps its keys, and
// consecutive quaternion controls keep the relative signs they had (so the
// curve does not blend through zero); when the decoding arrays cannot be
// allocated the curve stays unchanged. A null Curve, L or LInverse logs the
// parameter-check message.
void TransformCurve3(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 Tolerance,
                     torvex_curve2 *Curve);
void TransformCurve4(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance,
                     torvex_curve2 *Curve);
void TransformCurve3x3(torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance,
                       torvex_curve2 *Curve);

// Changes the basis of a whole track group in place: every transform
// track's position curve (no offset: track positions are local),
// orientation and scale/shear curve (identity and empty curves are skipped
// without a message); LoopTranslation by L; the periodic loop, when there is
// one, so that its displacement and its turn follow L (under a mirror, det L
// < 0, its Axis and dZ change sign so that the turn about Axis keeps its
// sense); and InitialPlacement with Offset, its flags recomputed. Vector
// tracks, text tracks, AccumulationFlags and extended data are not changed.
// Offset may be null. A null Group, L or LInverse logs the parameter-check
// message.
void TransformTrackGroup(torvex_track_group *Group, torvex_real32 const *Offset, torvex_real32 const *L,
                         torvex_real32 const *LInverse, torvex_real32 Tolerance);

// Out (3 reals) = the displacement of Loop after t seconds:
// dZ t Axis + Radius (cos(dAngle t) - 1) BasisX + Radius sin(dAngle t) BasisY,
// cos and sin taken in double precision.
void ComputePeriodicLoopVector(torvex_periodic_loop const *Loop, torvex_real32 t, torvex_real32 *Out);

#endif
