/*
 * Tests sampling of transform tracks. SampleTransformTrack fills a torvex_transform from a track,
 * choosing one of four kinds per part (position, orientation, scale/shear) from the sampler: 0
 * identity, 1 the sampler's static value, 2 a keyframe by index, 3 the curve at the context's
 * time. SampleTrackToMatrix composes that local transform with a parent matrix, and the
 * specialised entries of TransformTrackSamplers must match it bit for bit. Curves are owned by
 * curve_pointer values while the tracks hold copies of their torvex_curve2 headers, so a track
 * must not outlive its curves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "curve_test_support.h"
#include "math_test_support.h"
#include "test_support.h"
#include "torvex_math.h"
#include "torvex_math_affine.h"
#include "torvex_memory.h"
#include "torvex_track_sampling.h"

namespace {

struct curve_deleter {
  // Curves made by BuildTestCurve are released with TorvexDeallocate.
  void operator()(torvex_curve2 *Curve) const { TorvexDeallocate(Curve); }
};
typedef std::unique_ptr<torvex_curve2, curve_deleter> curve_pointer;

curve_pointer MakeCurve(torvex_int32 Format, int Degree, int Dimension, std::vector<float> const &Knots,
                        std::vector<float> const &Controls) {
  // With knots there is one control per knot. Without knots the count is the number of keys: for
  // example, 9 position values / dimension 3 = 3 keys, and an identity curve with no controls gets
  // 0.
  torvex_int32 Count = Knots.empty() ? (torvex_int32)(Controls.size() / (size_t)Dimension) : (torvex_int32)Knots.size();
  return curve_pointer(BuildTestCurve(Format, Degree, Dimension, Knots, Controls, Count));
}

// h is √½: (0, 0, h, h) is a quarter turn about z and (h, 0, 0, h) a quarter turn about x.
float const h = 0.70710678f;
// Row-major with row vectors: rows 0 to 2 hold the scaled, rotated axes, and elements 12 to 14
// hold the translation.
float const Parent[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};  // 2 x a quarter turn, then (5, 6, 7)

// Linear curves over [0, 1]: position (0, 0, 0) -> (2, 4, 6), orientation
// identity -> a quarter turn about z, scale/shear I -> 3 I. At t = 0.5 they
// give (1, 2, 3), an eighth turn about z and 2 I.
struct linear_track {
  curve_pointer Position = MakeCurve(DaK32fC32fFormat, 1, 3, {0, 1}, {0, 0, 0, 2, 4, 6});
  curve_pointer Orientation = MakeCurve(DaK32fC32fFormat, 1, 4, {0, 1}, {0, 0, 0, 1, 0, 0, h, h});
  curve_pointer ScaleShear =
      MakeCurve(DaK32fC32fFormat, 1, 9, {0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0, 0, 3, 0, 0, 0, 3});
  // Track copies each curve's torvex_curve2, so its curve data stays owned by the curve_pointers
  // above and lives exactly as long as this struct.
  torvex_transform_track Track = {};
  linear_track() {
    Track.PositionCurve = *Position;
    Track.OrientationCurve = *Orientation;
    Track.ScaleShearCurve = *ScaleShear;
  }
};

// Three keys of each dimension: key k holds k + 1 in its first element
// (orientations the quaternion (0, 0, sin, cos) of a turn by k quarter turns
// about z, scale/shear (k + 1) I).
struct keyframe_track {
  curve_pointer Position = MakeCurve(DaKeyframes32fFormat, 0, 3, {}, {1, 0, 0, 2, 0, 0, 3, 0, 0});
  curve_pointer Orientation = MakeCurve(DaKeyframes32fFormat, 0, 4, {}, {0, 0, 0, 1, 0, 0, h, h, 0, 0, 1, 0});
  curve_pointer ScaleShear = MakeCurve(DaKeyframes32fFormat, 0, 9, {},
                                       {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 0, 0, 0, 2, 3, 0, 0, 0, 3, 0, 0, 0, 3});
  torvex_transform_track Track = {};
  keyframe_track() {
    Track.PositionCurve = *Position;
    Track.OrientationCurve = *Orientation;
    Track.ScaleShearCurve = *ScaleShear;
  }
};

// Packs the three kinds into SampleKinds. The static transform gets values no curve here produces:
// position (-1, -2, -3), a quarter turn about x, and the identity with ScaleShear[0][1] = 0.5. Its
// Flags are set to 0xdead, so any case that reads static values, or copies those flags, shows it.
transform_track_sampler MakeSampler(int PositionKind, int OrientationKind, int ScaleShearKind) {
  transform_track_sampler Sampler;
  Sampler.SampleKinds = (torvex_uint8)(PositionKind << PositionKindShift | OrientationKind << OrientationKindShift |
                                       ScaleShearKind << ScaleShearKindShift);
  torvex_transform &Static = Sampler.StaticTransform;
  Static.Flags = 0xdead;
  float const P[3] = {-1, -2, -3}, Q[4] = {h, 0, 0, h};
  Copy3(Static.Position, P);
  Copy4(Static.Orientation, Q);
  MakeIdentity3x3(Static.ScaleShear[0]);
  Static.ScaleShear[0][1] = 0.5f;
  return Sampler;
}

std::vector<float> Values(float const *V, int Count) { return std::vector<float>(V, V + Count); }

// Each case sets a kind per part and a keyframe index, then expects exact flags and near values
// with nothing logged. Flags are 1 for position, 2 for orientation and 4 for scale/shear, one per
// part whose kind is not 0. For example, static orientation alone gives 2, and keyframe position
// and scale/shear with identity orientation give 5.
TEST(SampleTransformTrack, EachKindOfEachPart) {
  linear_track Linear;
  keyframe_track Keys;
  transform_track_sampler Reference = MakeSampler(0, 0, 0);
  std::vector<float> const StaticP = Values(Reference.StaticTransform.Position, 3);
  std::vector<float> const StaticQ = Values(Reference.StaticTransform.Orientation, 4);
  std::vector<float> const StaticS = Values(Reference.StaticTransform.ScaleShear[0], 9);
  // Sine and cosine of half the eighth turn, as its quaternion needs.
  float const s = 0.38268343f, c = 0.92387953f;  // an eighth turn
  struct case_ {
    char const *Name;
    torvex_transform_track const *Track;
    int Kinds[3];
    int KeyframeIndex;
    torvex_uint32 Flags;
    std::vector<float> P, Q, S;
  } const Cases[] = {
      {"all identity", &Linear.Track, {0, 0, 0}, 0, 0, {0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"all static", &Linear.Track, {1, 1, 1}, 0, 7, StaticP, StaticQ, StaticS},
      {"static orientation only", &Linear.Track, {0, 1, 0}, 0, 2, {0, 0, 0}, StaticQ, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"curves at 0.5", &Linear.Track, {3, 3, 3}, 1, 7, {1, 2, 3}, {0, 0, s, c}, {2, 0, 0, 0, 2, 0, 0, 0, 2}},
      {"keyframe 2 whatever the time", &Keys.Track, {2, 2, 2}, 2, 7, {3, 0, 0}, {0, 0, 1, 0},
       {3, 0, 0, 0, 3, 0, 0, 0, 3}},
      {"keyframe 1 of b-spline curves is the control at knot 1", &Linear.Track, {2, 0, 2}, 1, 5, {2, 4, 6},
       {0, 0, 0, 1}, {3, 0, 0, 0, 3, 0, 0, 0, 3}},
      {"empty curves are the identity, flagged", nullptr, {3, 2, 3}, 1, 7, {0, 0, 0}, {0, 0, 0, 1},
       {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  // A case with a null Track samples this all-empty track. The last case shows that empty curves
  // leave the identity but still set their part's flag.
  torvex_transform_track const Empty = {};
  for (case_ const &Case : Cases) {
    // Time 0.5 lies halfway between the linear curves' knots, so kind 3 gives the midpoint.
    // Keyframe kinds ignore the time and use the index.
    curve_sample_context const Context = {0.5f, 0.0f, 0, 0, Case.KeyframeIndex};
    transform_track_sampler const Sampler = MakeSampler(Case.Kinds[0], Case.Kinds[1], Case.Kinds[2]);
    torvex_transform Result;
    Result.Flags = 0;
    log_capture Log;
    SampleTransformTrack(&Context, Case.Track ? Case.Track : &Empty, &Sampler, &Result);
    EXPECT_EQ(0u, Log.Messages.size()) << Case.Name << ": " << Log.All();
    EXPECT_EQ(Case.Flags, Result.Flags) << Case.Name;
    ExpectNear3(Case.P.data(), Result.Position, 1e-6f, Case.Name);
    ExpectNear4(Case.Q.data(), Result.Orientation, 2e-6f, Case.Name);
    ExpectNear9(Case.S.data(), Result.ScaleShear[0], 1e-6f, Case.Name);
  }
}

TEST(SampleTransformTrack, KeyframesWithoutKnotsInTheFloatFormat) {
  // DaK32fC32f holding keys: controls and no knots (made by hand; the curve
  // builder gives every float curve a knot).
  torvex_real32_element Controls[6] = {{1}, {2}, {3}, {4}, {5}, {6}};
  // Controls of single floats and no knots. Read as a position of dimension 3, the six values form
  // two keys.
  torvex_curve_data_DaK32fC32f Data = {};
  Data.CurveDataHeader.Format = DaK32fC32fFormat;
  Data.ControlCount = 6;
  Data.Controls = Controls;
  torvex_transform_track Track = {};
  Track.PositionCurve.CurveData.Type = torvex_curve_data_DaK32fC32f_type;
  Track.PositionCurve.CurveData.Object = &Data;
  transform_track_sampler const Sampler = MakeSampler(2, 0, 0);
  // Time 9 lies outside every range, but keyframe sampling uses only index 1, which selects values
  // 3 to 5: (4, 5, 6), matched exactly.
  curve_sample_context const Context = {9.0f, 0.0f, 0, 0, 1};
  torvex_transform Result;
  Result.Flags = 0;
  SampleTransformTrack(&Context, &Track, &Sampler, &Result);
  float const Expected[3] = {4, 5, 6};
  ExpectNear3(Expected, Result.Position, 0.0f);
  // Only the position flag is set because orientation and scale/shear have kind 0.
  EXPECT_EQ((torvex_uint32)HasPosition, Result.Flags);
}

// Each refused curve or index logs a parameter check and leaves the position at zero, yet the
// position flag is still set.
TEST(SampleTransformTrack, RefusedCurvesAndArgumentsLeaveTheIdentity) {
  linear_track Linear;
  keyframe_track Keys;
  // Swapped's position is the 4-element orientation curve.
  torvex_transform_track Swapped = Linear.Track;  // an orientation curve where the position belongs
  Swapped.PositionCurve = *Linear.Orientation;
  struct case_ {
    char const *Name;
    torvex_transform_track const *Track;
    int PositionKind, KeyframeIndex;
  } const Cases[] = {
      {"curve of dimension 4 as position", &Swapped, 3, 0},
      {"keyframe of dimension 4 as position", &Swapped, 2, 0},
      {"keyframe past the last key", &Keys.Track, 2, 3},
      {"negative keyframe index", &Keys.Track, 2, -1},
      {"knot past the last knot", &Linear.Track, 2, 2},
  };
  // Keys has three keys (0 to 2) and the linear curve two knots, so indices 3, -1 and 2 each fall
  // outside.
  for (case_ const &Case : Cases) {
    transform_track_sampler const Sampler = MakeSampler(Case.PositionKind, 0, 0);
    curve_sample_context const Context = {0.5f, 0.0f, 0, 0, Case.KeyframeIndex};
    torvex_transform Result;
    Result.Flags = 0;
    log_capture Log;
    SampleTransformTrack(&Context, Case.Track, &Sampler, &Result);
    EXPECT_TRUE(Log.Contains(TORVEX_PARAMETER_CHECK_MESSAGE)) << Case.Name;
    ExpectNear3(ZeroVector3, Result.Position, 0.0f, Case.Name);
    EXPECT_EQ((torvex_uint32)HasPosition, Result.Flags) << Case.Name;
  }
  // Each null argument is refused with one message and writes nothing: Result.Flags keeps 77
  // through the three calls that pass it.
  log_capture Log;
  transform_track_sampler const Sampler = MakeSampler(0, 0, 0);
  curve_sample_context const Context = {};
  torvex_transform Result;
  Result.Flags = 77;
  SampleTransformTrack(nullptr, &Linear.Track, &Sampler, &Result);
  SampleTransformTrack(&Context, nullptr, &Sampler, &Result);
  SampleTransformTrack(&Context, &Linear.Track, nullptr, &Result);
  SampleTransformTrack(&Context, &Linear.Track, &Sampler, nullptr);
  EXPECT_EQ(4u, Log.Messages.size());
  EXPECT_EQ(77u, Result.Flags);
  float Matrix[16] = {};
  // A null fourth argument is accepted in the other tests, so the extra message here comes from
  // the null parent.
  SampleTrackToMatrix(&Context, &Linear.Track, &Sampler, nullptr, nullptr, Matrix);
  EXPECT_EQ(5u, Log.Messages.size());
}

// v x M for a row vector (x, y, z, 1).
std::vector<float> ApplyRow(float const *v, float const *M) {
  std::vector<float> Out(3);
  // Row i of M starts at element 4i, and the implicit w of 1 adds the translation in elements 12
  // to 14. For example, (1, 0, 0) through Parent gives (0 + 5, 2 + 6, 0 + 7) = (5, 8, 7).
  for (int j = 0; j < 3; ++j) Out[j] = v[0] * M[j] + v[1] * M[4 + j] + v[2] * M[8 + j] + M[12 + j];
  return Out;
}

TEST(SampleTrackToMatrix, ComposesTheLocalTransformWithTheParent) {
  linear_track Linear;
  curve_sample_context const Context = {0.5f, 0.0f, 0, 0, 0};
  float Result[16];
  // Nothing animated: the parent as it is.
  transform_track_sampler Sampler = MakeSampler(0, 0, 0);
  // With every kind 0 the local transform is the identity, so the parent comes back exactly.
  SampleTrackToMatrix(&Context, &Linear.Track, &Sampler, nullptr, Parent, Result);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Parent[i], Result[i]) << i;
  // A static orientation with no position: rotation x Parent, the parent's
  // translation row unchanged.
  Sampler = MakeSampler(0, 1, 0);
  SampleTrackToMatrix(&Context, &Linear.Track, &Sampler, nullptr, Parent, Result);
  // A static orientation alone leaves the local translation zero, so the parent's translation row
  // is untouched.
  for (int i = 12; i < 16; ++i) EXPECT_EQ(Parent[i], Result[i]) << i;
  // Every kind: a point through Result is the point through the local
  // transform R S v + p, then through the parent.
  float const Point[3] = {0.25f, -1.5f, 2.0f};
  // Kinds holds two bits per part: position in bits 0–1, orientation in 2–3, scale/shear in 4–5.
  // For example, 0x31 is static position with curve scale/shear, 0x34 static orientation with
  // curve scale/shear, and 0x3f all curves.
  for (int Kinds : {0x01, 0x04, 0x05, 0x10, 0x15, 0x3f, 0x31, 0x34}) {
    Sampler = MakeSampler(Kinds & 3, (Kinds >> 2) & 3, (Kinds >> 4) & 3);
    torvex_transform Local;
    Local.Flags = 0;
    SampleTransformTrack(&Context, &Linear.Track, &Sampler, &Local);
    float Local3[3] = {Point[0], Point[1], Point[2]};
    // The expected point is built from SampleTransformTrack's output, so both functions must agree
    // on each part and on the order scale/shear, rotation, translation.
    VectorTransform3x3InPlace(Local3, Local.ScaleShear[0]);
    RotateVectorByQuaternion(Local3, Local.Orientation);
    ScaleAdd3(Local3, 1.0f, Local.Position);
    std::vector<float> Expected = ApplyRow(Local3, Parent);
    SampleTrackToMatrix(&Context, &Linear.Track, &Sampler, nullptr, Parent, Result);
    std::vector<float> Actual = ApplyRow(Point, Result);
    ExpectNear3(Expected.data(), Actual.data(), 2e-5f, std::to_string(Kinds).c_str());
    // The result stays affine: element 3 is 0 and element 15 is 1.
    EXPECT_EQ(0.0f, Result[3]);
    EXPECT_EQ(1.0f, Result[15]);
  }
  // Result may be the parent itself.
  float InOut[16];
  Copy16(Parent, InOut);
  SampleTrackToMatrix(&Context, &Linear.Track, &Sampler, nullptr, InOut, InOut);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Result[i], InOut[i]) << i;
}

TEST(TranslateParentMatrix, TranslatesBeforeTheParent) {
  float const p[3] = {1, 2, 3};
  float Result[16];
  // Only the translation changes: p goes through the parent's 3x3 and is added to the parent's
  // translation. For p = (1, 2, 3): x = 2·-2 + 5 = 1, y = 1·2 + 6 = 8, z = 3·2 + 7 = 13.
  TranslateParentMatrix(p, Parent, Result);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Parent[i], Result[i]);
  float const Expected[4] = {5 - 4, 6 + 2, 7 + 6, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Expected[i], Result[12 + i]);
  float A[16], B[16], Product[16];
  for (int i = 0; i < 16; ++i) A[i] = (float)(i % 5) - 1.5f, B[i] = (float)(i % 3) + 0.5f;
  // MultiplyAffine4x4Into takes the result last and MultiplyAffine4x4 takes it first. The same
  // operands must give identical products.
  MultiplyAffine4x4Into(A, B, Result);
  MultiplyAffine4x4(Product, A, B);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Product[i], Result[i]);
}

// Seeded tracks in quantised and float formats for the specialised samplers.
struct seeded_track {
  curve_pointer Position, Orientation;
  torvex_transform_track Track = {};
  // Seven knots at 0, 0.5, …, 3, with random positions in [-3, 3] and random unit quaternions.
  // Scale/shear stays empty.
  seeded_track(int PositionFormat, int OrientationFormat, int Degree, test_random *Random) {
    std::vector<float> Knots, P, Q;
    float Previous[4] = {0, 0, 0, 1};
    for (int k = 0; k < 7; ++k) {
      Knots.push_back(0.5f * (float)k);
      for (int i = 0; i < 3; ++i) P.push_back(Random->Real(-3, 3));
      float q[4];
      Random->UnitQuaternion(q);
      // Negates a quaternion whose dot product with the previous one is negative. Neighbouring
      // controls then lie in one hemisphere, so interpolation takes the short way.
      if (q[0] * Previous[0] + q[1] * Previous[1] + q[2] * Previous[2] + q[3] * Previous[3] < 0)
        for (float &v : q) v = -v;
      Copy4(Previous, q);
      Q.insert(Q.end(), q, q + 4);
    }
    Position = MakeCurve(PositionFormat, Degree, 3, Knots, P);
    Orientation = MakeCurve(OrientationFormat, Degree, 4, Knots, Q);
    Track.PositionCurve = *Position;
    Track.OrientationCurve = *Orientation;
  }
};

TEST(TransformTrackSamplers, SpecialisedSamplersAgreeWithTheGeneralOne) {
  // Table indices are base-3 digits: position is Index / 9, orientation (Index / 3) % 3 and
  // scale/shear Index % 3, each digit 0 identity, 1 static, 2 curve. Every entry listed here has a
  // nonzero scale/shear digit and must be the general SampleTrackToMatrix.
  int const General[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20, 22, 23, 25, 26};
  for (int Index : General) EXPECT_EQ(&SampleTrackToMatrix, TransformTrackSamplers[Index]) << Index;
  test_random Random(5);
  struct formats {
    int Position, Orientation, Degree;
  } const Formats[] = {{DaK32fC32fFormat, DaK32fC32fFormat, 3},
                       {D3K16uC16uFormat, D4nK16uC15uFormat, 2},
                       {D3I1K8uC8uFormat, D4nK8uC7uFormat, 1},
                       {DaK16uC16uFormat, DaK8uC8uFormat, 0}};
  // Specialised samplers are compared on float and quantised curves of degrees 3 down to 0.
  for (formats const &Format : Formats) {
    seeded_track Seeded(Format.Position, Format.Orientation, Format.Degree, &Random);
    for (int Index : {0, 9, 12, 15, 18, 21, 24}) {
      int const PositionKind = Index / 9, OrientationKind = (Index / 3) % 3;
      transform_track_sampler const Sampler =
          MakeSampler(PositionKind == 2 ? 3 : PositionKind, OrientationKind == 2 ? 3 : OrientationKind, 0);
      // The times include both ends of the knot range, 0 and 3, and 3.2 past it.
      for (float Time : {0.0f, 0.3f, 1.0f, 1.7f, 2.9f, 3.0f, 3.2f}) {
        for (int Loop = 0; Loop < 4; ++Loop) {
          // The period is 3.0, the knots' span, and Loop runs through all four settings of the two
          // flag fields.
          curve_sample_context const Context = {Time, 3.0f, Loop & 1, Loop >> 1, 0};
          float Specialised[16], GeneralResult[16];
          TransformTrackSamplers[Index](&Context, &Seeded.Track, &Sampler, nullptr, Parent, Specialised);
          SampleTrackToMatrix(&Context, &Seeded.Track, &Sampler, nullptr, Parent, GeneralResult);
          // ASSERT_EQ demands bit-identical matrices and stops at the first mismatch.
          for (int i = 0; i < 16; ++i)
            ASSERT_EQ(GeneralResult[i], Specialised[i]) << "index " << Index << " degree " << Format.Degree
                                                          << " time " << Time << " loop " << Loop << " element " << i;
        }
      }
    }
  }
}

TEST(TransformTrackSamplers, LoopingOrientationBlendsIntoTheFirstKnotsShiftedByThePeriod) {
  // Knots 0 .. 4 (period 4); the last control is not the first, and the
  // first is the negation of a control close to the one before the end, so
  // looping must take the first knots' controls, shifted, sign-continuous.
  std::vector<float> Knots = {0, 1, 2, 3, 4};
  float const a = 0.6f, b = 0.8f;
  // Control 0 is the negation of control 3, controls 1 and 2 are quarter turns about y and x, and
  // control 4, a half turn about x, differs from control 0.
  std::vector<float> Q = {0, 0, -a, -b, 0, h, 0, h, h, 0, 0, h, 0, 0, a, b, 1, 0, 0, 0};
  curve_pointer Orientation = MakeCurve(DaK32fC32fFormat, 3, 4, Knots, Q);
  // The same motion as one curve over two periods, without looping.
  std::vector<float> ExtendedKnots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<float> ExtendedQ(Q.begin(), Q.begin() + 16);
  for (int Repeat = 0; Repeat < 2; ++Repeat) ExtendedQ.insert(ExtendedQ.end(), Q.begin(), Q.begin() + 16);
  // Controls 0 to 3 three times over, cut to 11 to match knots 0 to 10: the first period's motion
  // repeated, without control 4.
  ExtendedQ.resize(11 * 4);
  // Flips signs so the repeated control 0 follows control 3 without a jump, the continuity that
  // looping must supply.
  EnsureQuaternionContinuity(11, ExtendedQ.data());
  curve_pointer Extended = MakeCurve(DaK32fC32fFormat, 3, 4, ExtendedKnots, ExtendedQ);
  torvex_transform_track Track = {}, ExtendedTrack = {};
  Track.OrientationCurve = *Orientation;
  ExtendedTrack.OrientationCurve = *Extended;
  transform_track_sampler const Sampler = MakeSampler(0, 3, 0);
  float const Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (float Time : {3.1f, 3.5f, 3.9f}) {
    // Looped sets period 4 and the fourth field to 1; Plain leaves both at 0.
    curve_sample_context const Looped = {Time, 4.0f, 0, 1, 0}, Plain = {Time, 0.0f, 0, 0, 0};
    float Result[16], Expected[16];
    SampleTrackStaticPositionCurveOrientation(&Looped, &Track, &Sampler, nullptr, Identity, Result);
    SampleTrackStaticPositionCurveOrientation(&Plain, &ExtendedTrack, &Sampler, nullptr, Identity, Expected);
    // Only the first three rows are compared, since they carry the rotation.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(Expected[i], Result[i], 1e-5f) << Time << " " << i;
    // The divergence check runs only from 3.5 on, where the summed difference must exceed 0.05.
    if (Time < 3.5f) continue;
    // Without looping the end repeats the last control instead.
    SampleTrackStaticPositionCurveOrientation(&Plain, &Track, &Sampler, nullptr, Identity, Result);
    float Difference = 0;
    for (int i = 0; i < 12; ++i) Difference += std::fabs(Expected[i] - Result[i]);
    EXPECT_GT(Difference, 0.05f) << Time;
  }
}

TEST(TransformTrackSamplers, EmptyIdentityAndUnusableCurvesGiveTheIdentity) {
  torvex_transform_track Empty = {};
  curve_pointer Identity3 = MakeCurve(DaIdentityFormat, 0, 3, {}, {});
  curve_pointer Keys = MakeCurve(DaKeyframes32fFormat, 0, 4, {}, {0, 0, 1, 0, 0, 1, 0, 0});
  // A 5-dimensional curve cannot serve as a position, and a keyframe curve is sampled here under
  // curve kind 3.
  curve_pointer Wide = MakeCurve(DaK32fC32fFormat, 1, 5, {0, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  torvex_transform_track IdentityTrack = {}, Unusable = {};
  IdentityTrack.PositionCurve = *Identity3;
  IdentityTrack.OrientationCurve = *Identity3;
  Unusable.PositionCurve = *Wide;
  Unusable.OrientationCurve = *Keys;
  transform_track_sampler const Sampler = MakeSampler(3, 3, 0);
  curve_sample_context const Context = {0.5f, 1.0f, 1, 1, 0};
  float const *Static = Sampler.StaticTransform.Position;
  // Sampling curve position and orientation gives the parent exactly. The static-position variant
  // gives the parent translated by the sampler's static position, as TranslateParentMatrix
  // computes it.
  for (torvex_transform_track const *Track : {&Empty, &IdentityTrack, &Unusable}) {
    log_capture Log;
    float Result[16];
    SampleTrackCurvePositionOrientation(&Context, Track, &Sampler, nullptr, Parent, Result);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Parent[i], Result[i]) << i;
    SampleTrackStaticPositionCurveOrientation(&Context, Track, &Sampler, nullptr, Parent, Result);
    float Translated[16];
    TranslateParentMatrix(Static, Parent, Translated);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Translated[i], Result[i]) << i;
    // Only the unusable curves log errors, three in all across the two calls; empty and identity
    // curves log none.
    EXPECT_EQ(Track == &Unusable ? 3 : 0, Log.CountOfType(ErrorLog)) << Log.All();
  }
}

}  // namespace
