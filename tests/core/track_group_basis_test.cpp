/*
 * Checks how a change of basis L, given with its inverse and a tolerance, is applied to animation
 * data. IsGeneralBasis decides whether L is a scaled signed permutation. basis_group builds one
 * track per curve format and part from seeded controls and samples it before and after
 * TransformTrackGroup; Expected and Compared map the old samples through L so they can be matched
 * within StepTolerance, which is one quantisation step plus float rounding. Other tests call
 * TransformCurve3, TransformCurve4 and TransformCurve3x3 on single curves to pin down which
 * formats keep their stored values and which are decoded and requantised. They also pin down what
 * is logged for curves that cannot be converted and what survives a failed allocation. The last
 * tests convert a periodic root-motion loop and check that the rebuilt motion follows L.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "curve_test_support.h"
#include "heap_failure.h"
#include "math_test_support.h"
#include "test_support.h"
#include "torvex_math.h"
#include "torvex_math_decompose.h"
#include "torvex_memory.h"
#include "torvex_track_group_basis.h"
#include "torvex_track_group_builder.h"
#include "torvex_track_sampling.h"
#include "torvex_transform.h"

namespace {

// Curves from BuildTestCurve are freed with TorvexDeallocate, and curve_pointer ties that to
// scope. Tracks hold copies of the torvex_curve2 value that point at data these pointers own, so
// the tracks must not outlive them.
struct curve_deleter {
  void operator()(torvex_curve2 *Curve) const { TorvexDeallocate(Curve); }
};
typedef std::unique_ptr<torvex_curve2, curve_deleter> curve_pointer;

float const Pi = 3.14159265358979f;

// One test basis. L and LInverse are row-major 3 x 3, Tolerance is what is passed to
// IsGeneralBasis and the transform calls, and the three flags tell each test which checks apply.
struct basis {
  char const *Name;
  float L[9];
  float LInverse[9];
  float Tolerance;
  bool Similarity;     // L is a rotation or mirror times a scale: orientations follow
  bool KeepsDiagonal;  // L S LInverse is diagonal for every diagonal S
  bool Permutation;    // a scaled signed permutation: the permutation path applies
};

// L, its inverse (computed here in double precision) and the scene parser's
// tolerance of 0.001 x |row 0| unless one is given.
basis MakeBasis(char const *Name, std::vector<double> const &M, bool Similarity, bool KeepsDiagonal,
                bool Permutation, float Tolerance = -1.0f) {
  // Det is the cofactor expansion along row 0, and Adj is the adjugate (the transposed cofactors)
  // in row-major order, so LInverse = Adj / Det. For 2 Rz(90) = {0,-2,0, 2,0,0, 0,0,2}, Det = 8
  // and LInverse = {0,0.5,0, -0.5,0,0, 0,0,0.5}.
  basis B = {Name, {}, {}, Tolerance, Similarity, KeepsDiagonal, Permutation};
  double const Det = M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6]) +
                     M[2] * (M[3] * M[7] - M[4] * M[6]);
  double const Adj[9] = {M[4] * M[8] - M[5] * M[7], M[2] * M[7] - M[1] * M[8], M[1] * M[5] - M[2] * M[4],
                         M[5] * M[6] - M[3] * M[8], M[0] * M[8] - M[2] * M[6], M[2] * M[3] - M[0] * M[5],
                         M[3] * M[7] - M[4] * M[6], M[1] * M[6] - M[0] * M[7], M[0] * M[4] - M[1] * M[3]};
  for (int i = 0; i < 9; ++i) B.L[i] = (float)M[i], B.LInverse[i] = (float)(Adj[i] / Det);
  // A negative Tolerance means none was given, and it becomes 0.001 times the length of row 0; for
  // 2 Rz(90), whose row 0 is (0, -2, 0), that is 0.002.
  if (Tolerance < 0) B.Tolerance = 0.001f * std::sqrt(B.L[0] * B.L[0] + B.L[1] * B.L[1] + B.L[2] * B.L[2]);
  return B;
}

// 2 x a turn by 30 degrees about (1, 1, 0) / sqrt 2.
std::vector<double> TurnAboutDiagonal() {
  // The axis-angle rotation matrix with t = 1 - cos, written row-major for the axis (sqrt 0.5,
  // sqrt 0.5, 0) and the angle pi/6. With z = 0 the terms in z drop out, and every entry is
  // doubled.
  double const c = std::cos(Pi / 6), s = std::sin(Pi / 6), a = std::sqrt(0.5);
  double const x = a, y = a, z = 0, t = 1 - c;
  return {2 * (t * x * x + c),     2 * (t * x * y - s * z), 2 * (t * x * z + s * y),
          2 * (t * x * y + s * z), 2 * (t * y * y + c),     2 * (t * y * z - s * x),
          2 * (t * x * z - s * y), 2 * (t * y * z + s * x), 2 * (t * z * z + c)};
}

// Tests pick bases by index (1 mirror x, 2 the scaled turn, 3 the 1000 scale, 4 the diagonal turn,
// 5 shear), so this order is relied on.
std::vector<basis> Bases() {
  return {
      MakeBasis("identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, true, true, true),
      MakeBasis("mirror x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, true, true, true),
      MakeBasis("2 Rz(90)", {0, -2, 0, 2, 0, 0, 0, 0, 2}, true, true, true),
      MakeBasis("1000 I", {1000, 0, 0, 0, 1000, 0, 0, 0, 1000}, true, true, true, 1.0f),
      MakeBasis("2 x 30 degrees about (1, 1, 0)", TurnAboutDiagonal(), true, false, false),
      MakeBasis("shear", {1, 0.5, 0, 0, 1, 0, 0, 0, 1}, false, false, false),
  };
}

TEST(IsGeneralBasis, PermutationsTimesOneScaleAreNot) {
  std::vector<basis> const All = Bases();
  // A signed permutation scaled by 3 whose rows pick y, -z and x. Its tolerance of 0.003 below
  // matches the default rule for a row of length 3.
  basis const Swapped = MakeBasis("", {0, 3, 0, 0, 0, -3, 3, 0, 0}, true, false, true);
  float const Wrong[9] = {1, 0, 0, 0, 1, 0, 0, 0, 2};
  float const Near[9] = {2, 0.001f, 0, 0, 2, 0, 0, 0, 2.001f};
  // Rows 0 and 1 both have their largest entry on x.
  float const Repeated[9] = {1, 0, 0, 1, 0.5f, 0, 0, 0, 1};
  // The axes stay put, but the scales are 1, 2 and 1.
  float const Stretched[9] = {1, 0, 0, 0, 2, 0, 0, 0, 1};
  struct case_ {
    char const *Name;
    float const *L, *LInverse;
    float Tolerance;
    bool General;
  } const Cases[] = {
      {"identity", All[0].L, All[0].LInverse, 0.001f, false},
      {"mirror", All[1].L, All[1].LInverse, 0.001f, false},
      {"scaled turn", All[2].L, All[2].LInverse, 0.002f, false},
      {"signed permutation", Swapped.L, Swapped.LInverse, 0.003f, false},
      {"1000 I with tolerance 1", All[3].L, All[3].LInverse, 1.0f, false},
      {"within the tolerance", Near, nullptr, 0.002f, false},
      {"without the inverse", All[5].L, nullptr, 0.001f, true},
      {"wrong inverse", All[0].L, Wrong, 0.001f, true},
      {"turn about a diagonal", All[4].L, All[4].LInverse, 0.002f, true},
      {"shear", All[5].L, All[5].LInverse, 0.001f, true},
      {"two rows on one axis", Repeated, nullptr, 0.001f, true},
      {"scales differ", Stretched, nullptr, 0.001f, true},
  };
  // A null LInverse is accepted. The wrong-inverse case expects a given inverse to count: the
  // identity L paired with a matrix that is not its inverse is general.
  for (case_ const &Case : Cases) EXPECT_EQ(Case.General, IsGeneralBasis(Case.L, Case.LInverse, Case.Tolerance)) << Case.Name;
}

// The curves of one part, in every format that can hold it.
enum part { PositionPart, OrientationPart, ScaleShearPart };
// Floats per sample: 3 for a position, 4 for a quaternion and 9 for a 3 x 3 scale/shear.
int const PartDimension[3] = {3, 4, 9};

struct format_case {
  int Format;
  part Part;
};

// Da formats serve all three parts, while the D3, D4 and D9 formats serve only the part of their
// dimension: 18 + 6 + 3 + 4 = 31 cases.
std::vector<format_case> FormatCases() {
  std::vector<format_case> Cases;
  for (int Format : {DaKeyframes32fFormat, DaK32fC32fFormat, DaIdentityFormat, DaConstant32fFormat, DaK16uC16uFormat,
                     DaK8uC8uFormat})
    for (part Part : {PositionPart, OrientationPart, ScaleShearPart}) Cases.push_back({Format, Part});
  for (int Format : {D3Constant32fFormat, D3K16uC16uFormat, D3K8uC8uFormat, D3I1K32fC32fFormat, D3I1K16uC16uFormat,
                     D3I1K8uC8uFormat})
    Cases.push_back({Format, PositionPart});
  for (int Format : {D4Constant32fFormat, D4nK16uC15uFormat, D4nK8uC7uFormat}) Cases.push_back({Format, OrientationPart});
  for (int Format : {D9I1K16uC16uFormat, D9I3K16uC16uFormat, D9I1K8uC8uFormat, D9I3K8uC8uFormat})
    Cases.push_back({Format, ScaleShearPart});
  return Cases;
}

// These formats are built with a single control and no knots.
bool IsConstantFormat(int Format) {
  return Format == DaConstant32fFormat || Format == D3Constant32fFormat || Format == D4Constant32fFormat;
}

// Quantisation levels of a format's controls (0: stored as real32).
float Levels(int Format) {
  switch (Format) {
    case DaK16uC16uFormat: case D3K16uC16uFormat: case D9I1K16uC16uFormat: case D9I3K16uC16uFormat:
    case D3I1K16uC16uFormat: return 65535.0f;
    case D4nK16uC15uFormat: return 32767.0f;
    case DaK8uC8uFormat: case D3K8uC8uFormat: case D9I1K8uC8uFormat: case D9I3K8uC8uFormat:
    case D3I1K8uC8uFormat: return 255.0f;
    case D4nK8uC7uFormat: return 127.0f;
    default: return 0.0f;
  }
}

int const KnotCount = 6;

// Seeded controls for a part: positions in a box (on a line for the D3I1
// formats), sign-continuous unit quaternions, scale/shear near the unit
// matrix (diagonal for D9I3, uniform for D9I1).
std::vector<float> SeedControls(format_case const &Case, int Count, test_random *Random) {
  std::vector<float> Controls;
  float Previous[4] = {0, 0, 0, 1};
  // Start and Direction are drawn on every call, whatever the part. The random stream, and with it
  // the whole group, therefore depends only on the seed and the case list, so two groups built
  // alike match exactly.
  float const Start[3] = {Random->Real(-3, 3), Random->Real(-3, 3), Random->Real(-3, 3)};
  float const Direction[3] = {Random->Real(-2, 2), Random->Real(-2, 2), Random->Real(-2, 2)};
  for (int k = 0; k < Count; ++k) {
    if (Case.Part == PositionPart) {
      // Relies on the enumeration order. Position formats numbered from D3I1K32fC32fFormat upward
      // get points Start + u x Direction on one line; all others get points anywhere in [-3, 3] on
      // each axis.
      bool const OnALine = Case.Format >= D3I1K32fC32fFormat;
      float const u = Random->Real(0, 1);
      for (int i = 0; i < 3; ++i) Controls.push_back(OnALine ? Start[i] + u * Direction[i] : Random->Real(-3, 3));
    } else if (Case.Part == OrientationPart) {
      float q[4];
      Random->UnitQuaternion(q);
      // A negative dot product with the previous quaternion flips the sign, so neighbouring
      // controls lie in one hemisphere. Previous starts at the identity, so the first control gets
      // w >= 0.
      if (q[0] * Previous[0] + q[1] * Previous[1] + q[2] * Previous[2] + q[3] * Previous[3] < 0)
        for (float &v : q) v = -v;
      Copy4(Previous, q);
      Controls.insert(Controls.end(), q, q + 4);
    } else {
      float S[9];
      float const Uniform = Random->Real(0.5f, 2.0f);
      for (int i = 0; i < 9; ++i) {
        // i % 4 == 0 picks entries 0, 4 and 8, the diagonal of a row-major 3 x 3.
        bool const Diagonal = i % 4 == 0;
        if (Case.Format == D9I1K16uC16uFormat || Case.Format == D9I1K8uC8uFormat) S[i] = Diagonal ? Uniform : 0.0f;
        else if (Case.Format == D9I3K16uC16uFormat || Case.Format == D9I3K8uC8uFormat)
          S[i] = Diagonal ? Random->Real(0.5f, 2.0f) : 0.0f;
        else S[i] = Diagonal ? Random->Real(0.5f, 2.0f) : Random->Real(-0.5f, 0.5f);
      }
      Controls.insert(Controls.end(), S, S + 9);
    }
  }
  return Controls;
}

// One track per format case, the other two curves empty.
struct basis_group {
  // Cases, Curves, Tracks and Ranges run in parallel, one entry per kept case.
  // Group.TransformTracks points into Tracks, so Tracks must not grow after construction.
  std::vector<format_case> Cases;
  std::vector<curve_pointer> Curves;
  std::vector<torvex_transform_track> Tracks;
  std::vector<float> Ranges;  // the largest extent of any control component, per track
  torvex_track_group Group = {};

  basis_group(std::vector<format_case> const &FormatCases, bool WithDiagonalFormats, torvex_uint64 Seed) {
    test_random Random(Seed);
    std::vector<float> Knots;
    // Knots at 0, 0.5, ..., 2.5.
    for (int k = 0; k < KnotCount; ++k) Knots.push_back(0.5f * (float)k);
    for (format_case const &Case : FormatCases) {
      // Callers pass the basis's KeepsDiagonal here; when it is false, the D9I3 cases, which are
      // seeded with diagonal matrices, are left out.
      if (!WithDiagonalFormats && (Case.Format == D9I3K16uC16uFormat || Case.Format == D9I3K8uC8uFormat)) continue;
      int const D = PartDimension[Case.Part];
      bool const Constant = IsConstantFormat(Case.Format), Identity = Case.Format == DaIdentityFormat;
      // Identity curves get no controls, constant ones one, and the rest one control per knot.
      int const Count = Identity ? 0 : (Constant ? 1 : KnotCount);
      std::vector<float> Controls = SeedControls(Case, Count, &Random);
      // Keyframe, constant and identity curves are built with degree 0 and no knots; the others
      // are cubic over the six knots.
      bool const WithKnots = !Constant && !Identity && Case.Format != DaKeyframes32fFormat;
      int const Degree = WithKnots ? 3 : 0;
      Curves.emplace_back(BuildTestCurve(Case.Format, Degree, D, WithKnots ? Knots : std::vector<float>(), Controls, Count));
      EXPECT_NE(nullptr, Curves.back()) << CurveFormatTable[Case.Format].Name;
      torvex_transform_track Track = {};
      torvex_curve2 &Slot = Case.Part == PositionPart      ? Track.PositionCurve
                            : Case.Part == OrientationPart ? Track.OrientationCurve
                                                           : Track.ScaleShearCurve;
      // The track takes a copy of the curve value; the data behind it stays owned by Curves.
      Slot = *Curves.back();
      Tracks.push_back(Track);
      Cases.push_back(Case);
      float Range = 0;
      // Range is the widest max - min of any component across the controls: x over -1..2 and y
      // over 0..0.5 give 3. One control or none leaves 0.
      for (int i = 0; i < D && Count > 0; ++i) {
        float Low = Controls[i], High = Controls[i];
        for (int k = 1; k < Count; ++k) Low = std::min(Low, Controls[k * D + i]), High = std::max(High, Controls[k * D + i]);
        Range = std::max(Range, High - Low);
      }
      Ranges.push_back(Range);
    }
    Group.TransformTrackCount = (int)Tracks.size();
    Group.TransformTracks = Tracks.data();
    MakeIdentityTransform(&Group.InitialPlacement);
  }

  // The samples of every track at and between its knots (its keys, for
  // keyframes): 3, 4 or 9 values each. Quantised knots wrap past the last
  // knot, so no sample lies beyond it.
  std::vector<std::vector<float>> Sample() const {
    std::vector<std::vector<float>> Samples;
    for (size_t t = 0; t < Tracks.size(); ++t) {
      bool const Keys = Cases[t].Format == DaKeyframes32fFormat;
      int const Kind = Keys ? TrackPartKeyframed : TrackPartCurve;
      transform_track_sampler Sampler = {};
      // Only the tested part's kind is set, shifted into that part's field.
      Sampler.SampleKinds = (torvex_uint8)(Kind << (Cases[t].Part == PositionPart      ? PositionKindShift
                                                    : Cases[t].Part == OrientationPart ? OrientationKindShift
                                                                                       : ScaleShearKindShift));
      std::vector<float> Values;
      // Curves are sampled at t = 0, 0.25, ..., 2.5, eleven steps that land on every knot and
      // halfway between knots. Keyframe tracks take one step per key.
      for (int Step = 0; Step < (Keys ? KnotCount : 2 * KnotCount - 1); ++Step) {
        curve_sample_context const Context = {0.25f * (float)Step, 0.0f, 0, 0, Step};
        torvex_transform T;
        T.Flags = 0;
        SampleTransformTrack(&Context, &Tracks[t], &Sampler, &T);
        // ScaleShear[0] starts the nine floats of the 3 x 3 matrix.
        float const *Part = Cases[t].Part == PositionPart ? T.Position
                            : Cases[t].Part == OrientationPart ? T.Orientation : T.ScaleShear[0];
        Values.insert(Values.end(), Part, Part + PartDimension[Cases[t].Part]);
      }
      Samples.push_back(Values);
    }
    return Samples;
  }
};

// Largest absolute row sum of a row-major 3 x 3: 2 for 2 Rz(90) and 1.5 for the shear.
float InfinityNorm(float const *M) {
  float Norm = 0;
  for (int Row = 0; Row < 3; ++Row)
    Norm = std::max(Norm, std::fabs(M[Row * 3]) + std::fabs(M[Row * 3 + 1]) + std::fabs(M[Row * 3 + 2]));
  return Norm;
}

// The expected value of a sample after the change of basis.
std::vector<float> Expected(part Part, basis const &B, float const *Before) {
  // Positions are multiplied by L and scale/shear goes through ConvertScaleShearBasis. An
  // orientation is first turned into its rotation matrix and converted the same way, so
  // orientations are compared as matrices.
  std::vector<float> Out(Before, Before + PartDimension[Part]);
  if (Part == PositionPart) VectorTransform3x3InPlace(Out.data(), B.L);
  if (Part == ScaleShearPart) ConvertScaleShearBasis(B.L, B.LInverse, Out.data());
  if (Part == OrientationPart) {
    float R[9];
    QuaternionToMatrix3x3(R, Before);
    ConvertScaleShearBasis(B.L, B.LInverse, R);
    Out.assign(R, R + 9);
  }
  return Out;
}

// What is compared: the value itself, or the rotation matrix of a quaternion.
std::vector<float> Compared(part Part, float const *After) {
  // q and -q give the same rotation matrix, so matching matrices ignores which sign the converted
  // curve stores.
  if (Part != OrientationPart) return std::vector<float>(After, After + PartDimension[Part]);
  float R[9];
  QuaternionToMatrix3x3(R, After);
  return std::vector<float>(R, R + 9);
}

// One quantisation step of the format in the converted values, plus float
// rounding.
float StepTolerance(format_case const &Case, basis const &B, float Range) {
  // Growth bounds how far an error in the stored values can spread through the conversion: the
  // infinity norm of L for positions, norm(L) x norm(LInverse) for a conjugated matrix, and 4 for
  // matrix entries built from unit quaternions. Quaternion controls span [-1, 1], a range of 2.
  // Example: a 16-bit position with Range 5 under 2 Rz(90) gives 2 x 5/65535, about 1.5e-4, plus
  // 2e-5 x 2 x 4 = 1.6e-4, about 3.1e-4 in all.
  float const Growth = Case.Part == PositionPart ? InfinityNorm(B.L)
                       : Case.Part == ScaleShearPart ? InfinityNorm(B.L) * InfinityNorm(B.LInverse)
                                                     : 4.0f;  // rotation matrix entries from unit quaternions
  float const Count = Levels(Case.Format);
  float const QuantisedRange = Case.Part == OrientationPart ? 2.0f : Range;
  float const Step = Count > 0 ? Growth * QuantisedRange / Count : 0.0f;
  return Step + 2e-5f * Growth * (Case.Part == OrientationPart ? 1.0f : 4.0f);
}

// For each basis, a seeded group is sampled, converted with no offset and sampled again. The
// conversion must log nothing, and every new sample must match the old one mapped through L.
TEST(TransformTrackGroup, SamplesFollowTheBasisInEveryFormat) {
  for (basis const &B : Bases()) {
    basis_group Group(FormatCases(), B.KeepsDiagonal, 33);
    std::vector<std::vector<float>> const Before = Group.Sample();
    log_capture Log;
    TransformTrackGroup(&Group.Group, nullptr, B.L, B.LInverse, B.Tolerance);
    EXPECT_EQ(0u, Log.Messages.size()) << B.Name << ": " << Log.All();
    std::vector<std::vector<float>> const After = Group.Sample();
    for (size_t t = 0; t < Group.Cases.size(); ++t) {
      format_case const &Case = Group.Cases[t];
      int const D = PartDimension[Case.Part];
      std::string const What = std::string(B.Name) + ", " + CurveFormatTable[Case.Format].Name + ", part " +
                               std::to_string((int)Case.Part);
      // Only the identity basis is a permutation with L[0] = L[4] = 1, and it must leave every
      // sample bit for bit.
      if (B.Permutation && B.L[0] == 1 && B.L[4] == 1) {  // the identity changes no value
        EXPECT_EQ(Before[t], After[t]) << What;
        continue;
      }
      // Orientations are checked only under similarity bases, the ones flagged as carrying
      // orientations along.
      if (Case.Part == OrientationPart && !B.Similarity) continue;
      float const Tolerance = StepTolerance(Case, B, Group.Ranges[t]);
      // s counts samples of D floats each.
      for (size_t s = 0; s * (size_t)D < Before[t].size(); ++s) {
        std::vector<float> const Want = Expected(Case.Part, B, &Before[t][s * (size_t)D]);
        std::vector<float> const Got = Compared(Case.Part, &After[t][s * (size_t)D]);
        for (size_t i = 0; i < Want.size(); ++i)
          ASSERT_NEAR(Want[i], Got[i], Tolerance) << What << ", sample " << s << ", element " << i;
      }
    }
  }
}

TEST(TransformTrackGroup, PermutationAndGeneralPathsAgree) {
  for (basis const &B : Bases()) {
    if (!B.Permutation) continue;
    // Both groups come from seed 34 and start identical. One is converted with B itself, the other
    // with an L nudged off the permutation form so that it takes the general path. The two results
    // must agree within one step.
    basis_group ByPermutation(FormatCases(), true, 34), ByDecoding(FormatCases(), true, 34);
    // The same L with one off-axis entry too small to matter, and no
    // tolerance, goes the general way.
    basis General = B;
    int Zero = 0;
    while (B.L[Zero] != 0.0f) ++Zero;
    General.L[Zero] = 1e-7f * InfinityNorm(B.L);
    General.Tolerance = 0.0f;
    ASSERT_TRUE(IsGeneralBasis(General.L, General.LInverse, 0.0f));
    TransformTrackGroup(&ByPermutation.Group, nullptr, B.L, B.LInverse, B.Tolerance);
    TransformTrackGroup(&ByDecoding.Group, nullptr, General.L, General.LInverse, 0.0f);
    std::vector<std::vector<float>> const A = ByPermutation.Sample(), G = ByDecoding.Sample();
    for (size_t t = 0; t < A.size(); ++t) {
      format_case const &Case = ByPermutation.Cases[t];
      float const Tolerance = StepTolerance(Case, B, ByPermutation.Ranges[t]);
      int const D = PartDimension[Case.Part];
      for (size_t s = 0; s * (size_t)D < A[t].size(); ++s) {
        std::vector<float> const P = Compared(Case.Part, &A[t][s * (size_t)D]);
        std::vector<float> const Q = Compared(Case.Part, &G[t][s * (size_t)D]);
        for (size_t i = 0; i < P.size(); ++i)
          ASSERT_NEAR(P[i], Q[i], Tolerance) << B.Name << ", " << CurveFormatTable[Case.Format].Name << ", sample " << s;
      }
    }
  }
}

curve_pointer MakeCurve(int Format, int Degree, int Dimension, std::vector<float> const &Knots,
                        std::vector<float> const &Controls) {
  // The control count is the number of whole Dimension-sized groups in Controls.
  return curve_pointer(BuildTestCurve(Format, Degree, Dimension, Knots, Controls,
                                      (int)(Controls.size() / (size_t)Dimension)));
}

TEST(TransformCurve, MirrorSwizzlesWithoutDecoding) {
  basis const Mirror = Bases()[1];
  // A quantised position curve keeps its stored values; its x scale and
  // offset change sign.
  curve_pointer Position = MakeCurve(D3K16uC16uFormat, 1, 3, {0, 1, 2}, {1, 2, 3, -4, 5, 6, 7, -8, 9});
  auto *Data = TestCurveData<torvex_curve_data_D3K16uC16u>(Position.get());
  std::vector<torvex_uint16> const Stored(&Data->KnotsControls[0].UInt16, &Data->KnotsControls[0].UInt16 + 12);
  float const Scales[3] = {Data->ControlScales[0], Data->ControlScales[1], Data->ControlScales[2]};
  float const Offsets[3] = {Data->ControlOffsets[0], Data->ControlOffsets[1], Data->ControlOffsets[2]};
  float const Offset[3] = {10, 20, 30};
  // With the offset (10, 20, 30), x becomes 10 - x, y becomes 20 + y and z becomes 30 + z. So (1,
  // 2, 3) becomes (9, 22, 33), (-4, 5, 6) becomes (14, 25, 36) and (7, -8, 9) becomes (3, 12, 39),
  // while only the scales and offsets change.
  TransformCurve3(Offset, Mirror.L, Mirror.Tolerance, Position.get());
  EXPECT_EQ(Stored, std::vector<torvex_uint16>(&Data->KnotsControls[0].UInt16, &Data->KnotsControls[0].UInt16 + 12));
  EXPECT_EQ(-Scales[0], Data->ControlScales[0]);
  EXPECT_EQ(Scales[1], Data->ControlScales[1]);
  EXPECT_EQ(10 - Offsets[0], Data->ControlOffsets[0]);
  EXPECT_EQ(20 + Offsets[1], Data->ControlOffsets[1]);
  std::vector<float> const Decoded = DecodeTestCurve(Position.get()).Controls;
  float const Want[9] = {9, 22, 33, 14, 25, 36, 3, 12, 39};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(Want[i], Decoded[i], 1e-3f) << i;
  // A mirror in x flips the y and z components of a rotation.
  curve_pointer Orientation = MakeCurve(DaK32fC32fFormat, 1, 4, {0, 1}, {0.1f, 0.2f, 0.3f, 0.927362f, 0.5f, 0.5f, 0.5f, 0.5f});
  TransformCurve4(Mirror.L, Mirror.LInverse, Mirror.Tolerance, Orientation.get());
  std::vector<float> const Q = DecodeTestCurve(Orientation.get()).Controls;
  float const WantQ[8] = {0.1f, -0.2f, -0.3f, 0.927362f, 0.5f, -0.5f, -0.5f, 0.5f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(WantQ[i], Q[i]) << i;
}

TEST(TransformCurve, ShearDecodesMapsAndQuantisesInTheSameFormat) {
  basis const Shear = Bases()[5];
  std::vector<float> const Controls = {1, 2, 3, -4, 5, 6, 7, -8, 9, 0, 0, 0};
  curve_pointer Position = MakeCurve(DaK8uC8uFormat, 3, 3, {0, 1, 2, 3}, Controls);
  std::vector<float> const Before = DecodeTestCurve(Position.get()).Controls;
  // Shear is not a permutation, so the curve is decoded, mapped and stored again. Its format must
  // not change, and the new controls must come within 20/255 (about 0.078) of L times the old
  // decoded ones, the latitude allowed for 8-bit requantisation.
  TransformCurve3(nullptr, Shear.L, Shear.Tolerance, Position.get());
  EXPECT_EQ(DaK8uC8uFormat, TestCurveData<torvex_curve_data_header>(Position.get())->Format);
  std::vector<float> const After = DecodeTestCurve(Position.get()).Controls;
  for (int k = 0; k < 4; ++k) {
    float Want[3] = {Before[k * 3], Before[k * 3 + 1], Before[k * 3 + 2]};
    VectorTransform3x3InPlace(Want, Shear.L);
    ExpectNear3(Want, &After[k * 3], 20.0f / 255.0f, "sheared control");
  }
}

TEST(TransformCurve, ScaleShearPermutationIsFoundWhateverTheUnits) {
  // At 1000 units per metre the tolerance is 1.0 and every entry of
  // L E LInverse is +-1: the permutation must still be found.
  basis const Metres = MakeBasis("1000 Rz(90)", {0, -1000, 0, 1000, 0, 0, 0, 0, 1000}, true, true, true, 1.0f);
  curve_pointer Diagonal = MakeCurve(D9I3K16uC16uFormat, 1, 9, {0, 1}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6});
  curve_pointer Full = MakeCurve(DaK32fC32fFormat, 0, 9, {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto const *Stored = TestCurveData<torvex_curve_data_D9I3K16uC16u>(Diagonal.get());
  std::vector<torvex_uint16> const Values(&Stored->KnotsControls[0].UInt16, &Stored->KnotsControls[0].UInt16 + 8);
  TransformCurve3x3(Metres.L, Metres.LInverse, Metres.Tolerance, Diagonal.get());
  TransformCurve3x3(Metres.L, Metres.LInverse, Metres.Tolerance, Full.get());
  std::vector<torvex_uint16> Swapped = Values;  // x and y exchange: stored u16 values move, not re-quantised
  std::swap(Swapped[2], Swapped[3]), std::swap(Swapped[5], Swapped[6]);
  EXPECT_EQ(Swapped, std::vector<torvex_uint16>(&Stored->KnotsControls[0].UInt16, &Stored->KnotsControls[0].UInt16 + 8));
  std::vector<float> const D = DecodeTestCurve(Diagonal.get()).Controls;
  // Conjugating by Rz(90) swaps the x and y diagonal entries, so diag(1, 2, 3) becomes diag(2, 1,
  // 3).
  float const WantDiagonal[9] = {2, 0, 0, 0, 1, 0, 0, 0, 3};
  ExpectNear9(WantDiagonal, D.data(), 1e-4f, "diagonal");
  float WantFull[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ConvertScaleShearBasis(Metres.L, Metres.LInverse, WantFull);
  ExpectNear9(WantFull, DecodeTestCurve(Full.get()).Controls.data(), 1e-4f, "full");
  // An L that passes as a permutation only under a loose tolerance leaves
  // entries of the swizzle unset: the general path converts such a curve.
  basis const Flat = MakeBasis("flat z", {1, 0, 0, 0, 1, 0, 0, 0, 0.001}, false, true, false, 10.0f);
  ASSERT_FALSE(IsGeneralBasis(Flat.L, Flat.LInverse, Flat.Tolerance));
  curve_pointer Loose = MakeCurve(DaK32fC32fFormat, 0, 9, {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  TransformCurve3x3(Flat.L, Flat.LInverse, Flat.Tolerance, Loose.get());
  float WantLoose[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ConvertScaleShearBasis(Flat.L, Flat.LInverse, WantLoose);
  ExpectNear9(WantLoose, DecodeTestCurve(Loose.get()).Controls.data(), 1e-3f, "loose");
}

TEST(TransformCurve, IdentityEmptyAndMismatchedCurvesStayAndSayWhy) {
  basis const Turn = Bases()[2];
  curve_pointer Identity = MakeCurve(DaIdentityFormat, 0, 3, {}, {});
  curve_pointer Orientation = MakeCurve(DaK32fC32fFormat, 1, 4, {0, 1}, {0, 0, 0, 1, 0, 0, 1, 0});
  std::vector<float> const Before = DecodeTestCurve(Orientation.get()).Controls;
  // An all-zero curve, which the transforms report as the identity value.
  torvex_curve2 Empty = {};
  struct case_ {
    char const *Name;
    int Transform;
    torvex_curve2 *Curve;
    char const *Message;
  } const Cases[] = {
      {"identity position", 3, Identity.get(), "Curve is the identity value - can't transform it"},
      {"empty orientation", 4, &Empty, "Curve is the identity value - can't transform it"},
      {"empty scale/shear", 9, &Empty, "Curve is the identity value - can't transform it"},
      {"orientation as position", 3, Orientation.get(), "Curve does not have dimension=3"},
      {"orientation as scale/shear", 9, Orientation.get(), "Curve does not have dimension=9"},
      {"identity of dimension 3 as orientation", 4, Identity.get(), "Curve is the identity value - can't transform it"},
  };
  // Each call must log exactly one message, with the expected text and the track group origin. The
  // dimension-3 identity curve passed to TransformCurve4 reports the identity rather than the
  // wrong dimension.
  for (case_ const &Case : Cases) {
    log_capture Log;
    if (Case.Transform == 3) TransformCurve3(nullptr, Turn.L, Turn.Tolerance, Case.Curve);
    if (Case.Transform == 4) TransformCurve4(Turn.L, Turn.LInverse, Turn.Tolerance, Case.Curve);
    if (Case.Transform == 9) TransformCurve3x3(Turn.L, Turn.LInverse, Turn.Tolerance, Case.Curve);
    ASSERT_EQ(1u, Log.Messages.size()) << Case.Name;
    EXPECT_EQ(Case.Message, Log.Messages[0].Text) << Case.Name;
    EXPECT_EQ(TrackGroupLogOrigin, Log.Messages[0].Origin) << Case.Name;
  }
  // The refused calls leave the orientation curve's controls and the empty curve's null data as
  // they were.
  EXPECT_EQ(Before, DecodeTestCurve(Orientation.get()).Controls);
  EXPECT_EQ(nullptr, Empty.CurveData.Object);
  log_capture Log;
  // A null L, a null curve and a null group: the three calls log three errors between them.
  TransformCurve3(nullptr, nullptr, 0.001f, Orientation.get());
  TransformCurve4(Turn.L, Turn.LInverse, 0.001f, nullptr);
  TransformTrackGroup(nullptr, nullptr, Turn.L, Turn.LInverse, 0.001f);
  EXPECT_EQ(3, Log.CountOfType(ErrorLog));
}

TEST(TransformCurve, GeneralPathLeavesTheCurveWhenMemoryRunsOut) {
  basis const Shear = Bases()[5];
  curve_pointer Position = MakeCurve(DaK32fC32fFormat, 1, 3, {0, 1}, {1, 2, 3, 4, 5, 6});
  void *Start = BeginAllocationCheck();
  // Two rounds, with the guard built from Successes = 0 and then 1, all inside one allocation
  // check. Afterwards the curve must still decode to its original controls.
  for (int Successes = 0; Successes < 2; ++Successes) {
    heap_failure_guard Guard(Successes);
    log_capture Log;
    TransformCurve3(nullptr, Shear.L, Shear.Tolerance, Position.get());
  }
  EXPECT_TRUE(EndAllocationCheck(Start));
  std::vector<float> const Want = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Want, DecodeTestCurve(Position.get()).Controls);
}

TEST(TransformTrackGroup, ChangesTracksLoopAndPlacementOnly) {
  // L = diag(2, 2, -2) doubles every length and mirrors z.
  basis const Mirror = MakeBasis("mirror z", {2, 0, 0, 0, 2, 0, 0, 0, -2}, true, true, true);
  curve_pointer Position = MakeCurve(DaK32fC32fFormat, 1, 3, {0, 1}, {1, 2, 3, 4, 5, 6});
  curve_pointer Vector = MakeCurve(DaK32fC32fFormat, 1, 3, {0, 1}, {1, 2, 3, 4, 5, 6});
  torvex_transform_track Track = {};
  Track.PositionCurve = *Position;
  // Shared identity headers live in read-only memory: skipping them is the
  // only thing that can happen to them.
  Track.OrientationCurve.CurveData.Object = (void *)&SharedIdentityCurveData[4];
  torvex_vector_track VectorTrack = {};
  VectorTrack.ValueCurve = *Vector;
  // Radius 2, dAngle 0.5, dZ 3, with BasisX, BasisY and Axis along x, y and z.
  torvex_periodic_loop Loop = {2.0f, 0.5f, 3.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  torvex_track_group Group = {};
  Group.TransformTrackCount = 1;
  Group.TransformTracks = &Track;
  Group.VectorTrackCount = 1;
  Group.VectorTracks = &VectorTrack;
  // AccumulationFlags and the vector track must come out unchanged.
  Group.AccumulationFlags = 3;
  Group.LoopTranslation[0] = 1, Group.LoopTranslation[2] = 1;
  Group.PeriodicLoop = &Loop;
  MakeIdentityTransform(&Group.InitialPlacement);
  Group.InitialPlacement.Flags = HasScaleShear;  // stale: recomputed
  float const Offset[3] = {5, 0, 0};
  log_capture Log;
  TransformTrackGroup(&Group, Offset, Mirror.L, Mirror.LInverse, Mirror.Tolerance);
  EXPECT_EQ(0u, Log.Messages.size()) << Log.All();
  // The controls (1, 2, 3) and (4, 5, 6) map to (2, 4, -6) and (8, 10, -12). The offset (5, 0, 0)
  // lands only on the initial placement.
  std::vector<float> const Moved = {2, 4, -6, 8, 10, -12}, Kept = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Moved, DecodeTestCurve(&Track.PositionCurve).Controls) << "local positions get no offset";
  EXPECT_EQ(Kept, DecodeTestCurve(&VectorTrack.ValueCurve).Controls);
  EXPECT_EQ(3, Group.AccumulationFlags);
  // LoopTranslation (1, 0, 1) maps to (2, 0, -2).
  float const Translation[3] = {2, 0, -2};
  ExpectNear3(Translation, Group.LoopTranslation, 0.0f);
  float const Placement[3] = {5, 0, 0};
  ExpectNear3(Placement, Group.InitialPlacement.Position, 0.0f);
  // The stale HasScaleShear is gone; only the offset's position remains flagged.
  EXPECT_EQ((torvex_uint32)HasPosition, Group.InitialPlacement.Flags);
  // The loop: twice as large, mirrored in z, its turn keeping its sense.
  EXPECT_EQ(4.0f, Loop.Radius);
  EXPECT_EQ(0.5f, Loop.dAngle);
  // The axis keeps its direction, so the rise along it changes sign: 3 doubled and mirrored gives
  // -6.
  EXPECT_EQ(-6.0f, Loop.dZ);
  float const X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  ExpectNear3(X, Loop.BasisX, 0.0f);
  ExpectNear3(Y, Loop.BasisY, 0.0f);
  ExpectNear3(Z, Loop.Axis, 0.0f);
}

TEST(ComputePeriodicLoopVector, StartsAtZeroAndTurnsAboutTheAxis) {
  // Radius 2, a quarter turn per unit of time, no rise, in the xy plane.
  torvex_periodic_loop const Loop = {2.0f, Pi / 2, 0.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float Out[3] = {9, 9, 9};
  ComputePeriodicLoopVector(&Loop, 0.0f, Out);
  ExpectNear3(ZeroVector3, Out, 0.0f);
  ComputePeriodicLoopVector(&Loop, 1.0f, Out);
  float const Want[3] = {-2, 2, 0};  // 2 (BasisY - BasisX)
  ExpectNear3(Want, Out, 1e-6f);
  // Radius 0 removes the circle and leaves only the rise, 1.5 x 2 = 3 along the axis (0, 1, 0).
  torvex_periodic_loop const Rising = {0.0f, 0.0f, 1.5f, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}};
  ComputePeriodicLoopVector(&Rising, 2.0f, Out);
  float const Up[3] = {0, 3, 0};
  ExpectNear3(Up, Out, 0.0f);
}

// A root moving along a screw: world placement at time t.
struct placement {
  float Position[3];
  float Orientation[4];
};

// Turning 90 degrees per second about the z axis on radius 2 and rising 1
// per second, or walking straight.
placement RootAt(bool Turning, float t, float const *StartOrientation) {
  placement P;
  // a is the angle turned so far, pi/2 per second, and the same turn about z is applied to
  // StartOrientation.
  float const a = Turning ? t * Pi / 2 : 0.0f;
  float const Turn[4] = {0, 0, std::sin(a / 2), std::cos(a / 2)};
  MultiplyQuaternions(P.Orientation, Turn, StartOrientation);
  if (Turning) {
    // At t = 1 the root is at (0, 2, 1), a quarter turn on from (2, 0, 0).
    P.Position[0] = 2 * std::cos(a), P.Position[1] = 2 * std::sin(a), P.Position[2] = t;
  } else {
    // A straight walk from (1, 0, 0) at velocity (0.5, -0.25, 0.75).
    P.Position[0] = 1 + 0.5f * t, P.Position[1] = -0.25f * t, P.Position[2] = 0.75f * t;
  }
  return P;
}

// The motion rebuilt from the start placement and the loop: the frame
// turned about Axis by dAngle t, moved by the loop's displacement in the
// start frame.
placement Rebuild(placement const &Start, torvex_periodic_loop const &Loop, float t) {
  placement P;
  float d[3];
  ComputePeriodicLoopVector(&Loop, t, d);
  RotateVectorByQuaternion(d, Start.Orientation);
  for (int i = 0; i < 3; ++i) P.Position[i] = Start.Position[i] + d[i];
  // h is half of dAngle x t, so Turn is the quaternion (sin h x Axis, cos h), applied after the
  // start orientation.
  float const h = 0.5f * Loop.dAngle * t;
  float const Turn[4] = {std::sin(h) * Loop.Axis[0], std::sin(h) * Loop.Axis[1], std::sin(h) * Loop.Axis[2],
                         std::cos(h)};
  MultiplyQuaternions(P.Orientation, Start.Orientation, Turn);
  return P;
}

void ExpectSamePlacement(float const *WantPosition, float const *WantRotation, placement const &Got,
                         std::string const &What) {
  ExpectNear3(WantPosition, Got.Position, 2e-4f, What.c_str());
  float R[9];
  // The orientation is compared as a matrix, so q and -q count as equal.
  QuaternionToMatrix3x3(R, Got.Orientation);
  ExpectNear9(WantRotation, R, 2e-4f, What.c_str());
}

TEST(TransformTrackGroup, RootMotionLoopFollowsMirrors) {
  // Close to unit length: 0.04 + 0.01 + 0.09 + 0.86 is about 1.
  float const Tilt[4] = {0.2f, -0.1f, 0.3f, 0.92736185f};  // a start orientation off the axes
  for (bool Turning : {true, false}) {
    placement const Start = RootAt(Turning, 0.0f, Tilt), End = RootAt(Turning, 1.0f, Tilt);
    torvex_periodic_loop Loop;
    // Fits the loop to the placements at t = 0 and t = 1 over a duration of 1. In the turning case
    // it must recover the radius 2 and the quarter turn of RootAt.
    ComputeScrewMotion(Start.Position, Start.Orientation, End.Position, End.Orientation, 1.0f, &Loop);
    if (Turning) {
      EXPECT_NEAR(2.0f, Loop.Radius, 1e-4f);
      EXPECT_NEAR(Pi / 2, Loop.dAngle, 1e-4f);
    }
    // The loop must reproduce the motion between the two ends as well as at them.
    for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
      placement const Original = RootAt(Turning, t, Tilt);
      float R[9];
      QuaternionToMatrix3x3(R, Original.Orientation);
      ExpectSamePlacement(Original.Position, R, Rebuild(Start, Loop, t), "rebuilt");
    }
    for (basis const &B : {MakeBasis("mirror z", {1, 0, 0, 0, 1, 0, 0, 0, -1}, true, true, true),
                           MakeBasis("mirror x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, true, true, true)}) {
      // A bare group whose only data is the loop and an identity placement.
      torvex_track_group Group = {};
      MakeIdentityTransform(&Group.InitialPlacement);
      torvex_periodic_loop Converted = Loop;
      Group.PeriodicLoop = &Converted;
      TransformTrackGroup(&Group, nullptr, B.L, B.LInverse, B.Tolerance);
      placement ConvertedStart = Start;
      float Unused[9];
      // An identity scale/shear that the conversion call needs; the result is not checked.
      MakeIdentity3x3(Unused);
      // The start placement is converted separately, because the group holds none of it.
      ConvertTransformComponentsBasis(nullptr, B.L, B.LInverse, ConvertedStart.Position, ConvertedStart.Orientation,
                                      Unused);
      for (float t : {0.25f, 0.6f, 1.0f}) {
        placement const Original = RootAt(Turning, t, Tilt);
        float Position[3], R[9];
        Copy3(Position, Original.Position);
        // Expected values: the position times L and the orientation matrix converted through
        // ConvertScaleShearBasis, at times after the start.
        VectorTransform3x3InPlace(Position, B.L);
        QuaternionToMatrix3x3(R, Original.Orientation);
        ConvertScaleShearBasis(B.L, B.LInverse, R);
        ExpectSamePlacement(Position, R, Rebuild(ConvertedStart, Converted, t),
                            std::string(B.Name) + (Turning ? " turning" : " walking") + " t=" + std::to_string(t));
      }
    }
  }
}

}  // namespace
