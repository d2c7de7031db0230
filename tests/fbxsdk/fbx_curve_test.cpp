// Animation curves: segment kinds, tangents, weights, extrapolation, and
// the decoding of the run-length coded key attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fbx_scene_internal.h"
#include "fbx_test_support.h"

namespace {
const double Second = (double)FbxTime::TicksPerSecond;

FbxTime Seconds(double s) {
  FbxTime T;
  T.SetSecondDouble(s);
  return T;
}

struct curve_fixture {
  fbx_test_scene S;
  FbxAnimCurve *Curve = FbxAnimCurve::Create(S.Scene, "");
  void Key(double Time, float Value, FbxAnimCurveDef::EInterpolationType Interpolation,
           FbxAnimCurveDef::ETangentMode Mode = FbxAnimCurveDef::eTangentUser, float Right = 0, float NextLeft = 0,
           FbxAnimCurveDef::EWeightedMode Weighted = FbxAnimCurveDef::eWeightedNone, float WRight = 1.0f / 3,
           float WLeft = 1.0f / 3) {
    int k = Curve->KeyAdd(Seconds(Time));
    Curve->KeySet(k, Seconds(Time), Value, Interpolation, Mode, Right, NextLeft, Weighted, WRight, WLeft);
  }
  double At(double Time) { return Curve->Evaluate(Seconds(Time)); }
};

TEST(FbxCurve, ConstantAndLinearSegments) {
  curve_fixture F;
  F.Key(0, 1, FbxAnimCurveDef::eInterpolationConstant);
  F.Key(1, 3, FbxAnimCurveDef::eInterpolationLinear);
  F.Key(3, 7, FbxAnimCurveDef::eInterpolationLinear);
  EXPECT_EQ(F.At(0), 1.0);
  EXPECT_EQ(F.At(0.5), 1.0);
  EXPECT_EQ(F.At(1), 3.0);
  EXPECT_EQ(F.At(2), 5.0);
  EXPECT_EQ(F.At(3), 7.0);
  // Constant-next holds the next key's value inside the segment.
  F.Curve->KeySet(0, Seconds(0), 1, FbxAnimCurveDef::eInterpolationConstant,
                  (FbxAnimCurveDef::ETangentMode)FbxAnimCurveDef::eConstantNext);
  EXPECT_EQ(F.At(0), 1.0);
  EXPECT_EQ(F.At(0.5), 3.0);
}

// One small curve keyed with each kind of key as files store them: the
// values between the keys against the shape of that kind. A key with no
// interpolation bit (tangent bits or not) is linear.
TEST(FbxCurve, EachInterpolationKindShapesTheSegmentsBetweenKeys) {
  const double Times[4] = {0, 1, 2, 3};
  const float Values[4] = {0, 4, 1, 3};
  const float RightSlope = 1.5f, NextLeftSlope = -2.0f;  // the data of every key
  enum shape { Hold, HoldNext, Line, Hermite };
  struct {
    torvex_uint32 Flags;
    shape Shape;
    FbxAnimCurveDef::EInterpolationType Kind;
  } const Cases[] = {
      {0x00000000, Line, FbxAnimCurveDef::eInterpolationLinear},
      {0x00002100, Line, FbxAnimCurveDef::eInterpolationLinear},  // auto, time-independent, no type
      {0x00000002, Hold, FbxAnimCurveDef::eInterpolationConstant},
      {0x00000102, HoldNext, FbxAnimCurveDef::eInterpolationConstant},
      {0x00000004, Line, FbxAnimCurveDef::eInterpolationLinear},
      {0x00000408, Hermite, FbxAnimCurveDef::eInterpolationCubic},  // user slopes
  };
  for (auto const &Case : Cases) {
    curve_fixture F;
    for (int k = 0; k < 4; ++k) {
      FbxAnimCurveKey Key;
      Key.mTime = Seconds(Times[k]);
      Key.mValue = Values[k];
      Key.mFlags = Case.Flags;
      Key.mData[0] = RightSlope;
      Key.mData[1] = NextLeftSlope;
      F.Curve->AppendKey(Key);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(F.Curve->KeyGetInterpolation(k), Case.Kind) << std::hex << Case.Flags;
      EXPECT_EQ(F.At(Times[k]), Values[k]) << std::hex << Case.Flags << " key " << k;
      for (double s : {0.25, 0.5, 0.75}) {
        double v0 = Values[k], v1 = Values[k + 1], Expected = 0;
        switch (Case.Shape) {
          case Hold: Expected = v0; break;
          case HoldNext: Expected = v1; break;
          case Line: Expected = v0 + s * (v1 - v0); break;
          case Hermite:  // dt = 1 second
            Expected = (2 * s * s * s - 3 * s * s + 1) * v0 + (s * s * s - 2 * s * s + s) * RightSlope +
                       (-2 * s * s * s + 3 * s * s) * v1 + (s * s * s - s * s) * NextLeftSlope;
            break;
        }
        EXPECT_NEAR(F.At(Times[k] + s), Expected, 1e-6) << std::hex << Case.Flags << std::dec << " at " << Times[k] + s;
      }
    }
  }
}

TEST(FbxCurve, CubicUserTangentsAreHermite) {
  curve_fixture F;
  F.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentUser, 2.0f, -1.0f);
  F.Key(2, 1, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentUser, 0.0f, 0.0f);
  // v(s) = h10 * dt * m0 + h01 * v1 + h11 * dt * m1 with dt = 2 seconds.
  for (double s : {0.25, 0.5, 0.75}) {
    double h10 = s * s * s - 2 * s * s + s, h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    EXPECT_NEAR(F.At(2 * s), h10 * 2 * 2.0 + h01 * 1.0 + h11 * 2 * -1.0, 1e-6) << s;
  }
  EXPECT_FLOAT_EQ(F.Curve->KeyGetRightDerivative(0), 2.0f);
  EXPECT_FLOAT_EQ(F.Curve->KeyGetLeftDerivative(1), -1.0f);
}

TEST(FbxCurve, AutoTangentsFollowTheNeighbours) {
  curve_fixture F;
  auto Mode = (FbxAnimCurveDef::ETangentMode)(FbxAnimCurveDef::eTangentAuto | FbxAnimCurveDef::eTangentGenericTimeIndependent);
  F.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, Mode);
  F.Key(1, 1, FbxAnimCurveDef::eInterpolationCubic, Mode);
  F.Key(3, 5, FbxAnimCurveDef::eInterpolationCubic, Mode);
  // Interior key: slope of the chord between its neighbours, (5 - 0) / 3.
  EXPECT_NEAR(F.Curve->KeyGetLeftDerivative(1), 5.0 / 3.0, 1e-6);
  // End keys: slope toward their one neighbour.
  EXPECT_NEAR(F.Curve->KeyGetRightDerivative(0), 1.0, 1e-6);
  EXPECT_NEAR(F.Curve->KeyGetLeftDerivative(2), 2.0, 1e-6);
  // Clamp progressive (Maya's default) flattens a local extremum and the ends.
  auto Maya = (FbxAnimCurveDef::ETangentMode)(FbxAnimCurveDef::eTangentAuto | FbxAnimCurveDef::eTangentGenericClampProgressive);
  curve_fixture G;
  G.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, Maya);
  G.Key(1, 4, FbxAnimCurveDef::eInterpolationCubic, Maya);
  G.Key(2, 0, FbxAnimCurveDef::eInterpolationCubic, Maya);
  EXPECT_EQ(G.Curve->KeyGetLeftDerivative(1), 0.0f);
  EXPECT_EQ(G.Curve->KeyGetRightDerivative(0), 0.0f);
  EXPECT_NEAR(G.At(0.5), 2.0, 1e-6);  // symmetric ease in and out
}

// Keys at (0, 0), (1, 2), (3, 3): chord slopes 2 and 0.5, d = 1/3, so the
// time-dependent slope of the middle key is 0.5 * 1 + 0.5 * (2 * 2/3 + 0.5 /
// 3) = 1.25; an auto parameter a moves it by |a| / 100 toward the right
// chord (a > 0) or the left one (a < 0). The right side takes the key's own
// parameter, the left side the previous key's next-left one.
TEST(FbxCurve, AutoParametersLeanTheSlopeTowardAChord) {
  struct lean {
    float Left, Right;
    double LeftSlope, RightSlope;
  } const Cases[] = {
      {0, 0, 1.25, 1.25},
      {50, 50, 1.25 + 0.5 * (0.5 - 1.25), 1.25 + 0.5 * (0.5 - 1.25)},
      {-50, -50, 1.25 + 0.5 * (2 - 1.25), 1.25 + 0.5 * (2 - 1.25)},
      {-50, 50, 1.625, 0.875},
      {100, -100, 0.5, 2.0},
  };
  for (lean const &Case : Cases) {
    curve_fixture F;
    F.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentAuto, 0, Case.Left);
    F.Key(1, 2, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentAuto, Case.Right, 0);
    F.Key(3, 3, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentAuto);
    EXPECT_NEAR(F.Curve->KeyGetLeftDerivative(1), Case.LeftSlope, 1e-6) << Case.Left;
    EXPECT_NEAR(F.Curve->KeyGetRightDerivative(1), Case.RightSlope, 1e-6) << Case.Right;
  }
}

// Clamp progressive keeps each weighted handle from passing its neighbour's
// value: |m| <= (v - vp) / (wL (t - tp)) and <= (vn - v) / (wR (tn - t)),
// with the key's right weight and the previous key's next-left weight.
// Time-independent slope of the middle key: (vn - vp) / (tn - tp) = 1.
TEST(FbxCurve, ClampProgressiveLimitsUseTheKeysOwnWeights) {
  auto Maya = (FbxAnimCurveDef::ETangentMode)(FbxAnimCurveDef::eTangentAuto | FbxAnimCurveDef::eTangentGenericTimeIndependent |
                                              FbxAnimCurveDef::eTangentGenericClampProgressive);
  struct limit {
    float Middle;  // the middle key's value; neighbours (0, 0) and (3, 3)
    FbxAnimCurveDef::EWeightedMode FirstWeights, MiddleWeights;
    double Slope;
  } const Cases[] = {
      {2, FbxAnimCurveDef::eWeightedNone, FbxAnimCurveDef::eWeightedNone, 1.0},  // limits 6 and 1.5
      {2, FbxAnimCurveDef::eWeightedNone, FbxAnimCurveDef::eWeightedRight, 1.0 / (0.9 * 2)},
      {0.5, FbxAnimCurveDef::eWeightedNextLeft, FbxAnimCurveDef::eWeightedNone, 0.5 / (0.9 * 1)},
      {0.5, FbxAnimCurveDef::eWeightedNone, FbxAnimCurveDef::eWeightedNone, 1.0},  // limits 1.5 and 3.75
  };
  for (limit const &Case : Cases) {
    curve_fixture F;
    F.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, Maya, 0, 0, Case.FirstWeights, 0.9f, 0.9f);
    F.Key(1, Case.Middle, FbxAnimCurveDef::eInterpolationCubic, Maya, 0, 0, Case.MiddleWeights, 0.9f, 0.9f);
    F.Key(3, 3, FbxAnimCurveDef::eInterpolationCubic, Maya);
    EXPECT_NEAR(F.Curve->KeyGetLeftDerivative(1), Case.Slope, 1e-6) << Case.Middle << " " << Case.MiddleWeights;
    EXPECT_NEAR(F.Curve->KeyGetRightDerivative(1), Case.Slope, 1e-6) << Case.Middle << " " << Case.MiddleWeights;
  }
}

TEST(FbxCurve, WeightedTangentsBendTheSegment) {
  // Weights of one third behave as no weights.
  curve_fixture A, B;
  A.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentUser, 3, 3);
  A.Key(1, 1, FbxAnimCurveDef::eInterpolationCubic);
  B.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentUser, 3, 3, FbxAnimCurveDef::eWeightedAll,
        1.0f / 3, 1.0f / 3);
  B.Key(1, 1, FbxAnimCurveDef::eInterpolationCubic);
  for (double t : {0.1, 0.4, 0.8}) EXPECT_NEAR(A.At(t), B.At(t), 1e-4) << t;
  // Flat tangents with equal weights stay symmetric about the middle; longer
  // handles hold the ends longer.
  curve_fixture C, D;
  C.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentUser, 0, 0, FbxAnimCurveDef::eWeightedAll, 0.6f, 0.6f);
  C.Key(1, 1, FbxAnimCurveDef::eInterpolationCubic);
  D.Key(0, 0, FbxAnimCurveDef::eInterpolationCubic, FbxAnimCurveDef::eTangentUser, 0, 0);
  D.Key(1, 1, FbxAnimCurveDef::eInterpolationCubic);
  EXPECT_NEAR(C.At(0.5), 0.5, 1e-6);
  EXPECT_LT(C.At(0.2), D.At(0.2));
  EXPECT_GT(C.At(0.8), D.At(0.8));
}

TEST(FbxCurve, BeforeAndAfterTheKeys) {
  curve_fixture F;
  F.Curve->SetDefaultValue(9);
  EXPECT_EQ(F.At(5), 9.0);  // no keys: the default value
  F.Key(1, 2, FbxAnimCurveDef::eInterpolationLinear);
  EXPECT_EQ(F.At(0), 2.0);  // one key: constant
  EXPECT_EQ(F.At(7), 2.0);
  F.Key(2, 4, FbxAnimCurveDef::eInterpolationLinear);
  struct {
    FbxAnimCurve::EExtrapolation Mode;
    double Time, Expected;
  } Cases[] = {
      {FbxAnimCurve::eConstant, 3.5, 4}, {FbxAnimCurve::eConstant, -1, 2},
      {FbxAnimCurve::eRepetition, 2.5, 3}, {FbxAnimCurve::eRepetition, 0.5, 3},
      {FbxAnimCurve::eRelativeRepetition, 2.5, 5}, {FbxAnimCurve::eRelativeRepetition, 0.5, 1},
      {FbxAnimCurve::eMirrorRepetition, 2.25, 3.5}, {FbxAnimCurve::eMirrorRepetition, 3.25, 2.5},
      {FbxAnimCurve::eKeepSlope, 3, 6}, {FbxAnimCurve::eKeepSlope, 0, 0},
  };
  for (auto const &C : Cases) {
    F.Curve->SetPreExtrapolation(C.Mode);
    F.Curve->SetPostExtrapolation(C.Mode);
    EXPECT_NEAR(F.At(C.Time), C.Expected, 1e-6) << (char)C.Mode << " " << C.Time;
  }
  // A bounded repetition holds the end of its last copy.
  F.Curve->SetPostExtrapolation(FbxAnimCurve::eRelativeRepetition, 1);
  EXPECT_NEAR(F.At(10), 6.0, 1e-6);
  FbxTimeSpan Span;
  ASSERT_TRUE(F.Curve->GetTimeInterval(Span));
  EXPECT_EQ(Span.GetStart(), Seconds(1));
  EXPECT_EQ(Span.GetStop(), Seconds(2));
}

// Key attributes as files store them: flags and data per run of keys.
fbx_binary_writer CurveFile(std::vector<int> RefCounts, std::vector<float> Data) {
  fbx_binary_writer W(7400);
  W.Open("C");
  W.Open("Default");
  W.Real64(0);
  W.Close();
  W.Open("KeyTime");
  W.Int64Array({0, 46186158000LL, 2 * 46186158000LL});
  W.Close();
  W.Open("KeyValueFloat");
  W.Real32Array({0, 10, 20});
  W.Close();
  W.Open("KeyAttrFlags");
  std::vector<int> Flags(RefCounts.size(), FbxAnimCurveDef::eInterpolationLinear);
  Flags[0] = FbxAnimCurveDef::eInterpolationConstant;
  W.Int32Array(Flags);
  W.Close();
  W.Open("KeyAttrDataFloat");
  W.Real32Array(Data);
  W.Close();
  W.Open("KeyAttrRefCount");
  W.Int32Array(RefCounts);
  W.Close();
  W.Close();
  return W;
}

bool ReadCurve(std::vector<unsigned char> const &Bytes, FbxAnimCurve *Curve, FbxStatus &Status) {
  fbx_document D;
  if (!ParseFbxDocument(Bytes.data(), Bytes.size(), D, {nullptr, nullptr}, Status)) return false;
  return ReadFbxAnimCurve(D, FindFbxChild(D, 0, "C"), Curve, Status);
}

TEST(FbxCurve, ReadsRunLengthCodedAttributes) {
  fbx_test_scene S;
  FbxAnimCurve *Curve = FbxAnimCurve::Create(S.Scene, "");
  FbxStatus Status;
  ASSERT_TRUE(ReadCurve(CurveFile({1, 2}, std::vector<float>(8, 0.0f)).Finish(), Curve, Status)) << Status.GetErrorString();
  ASSERT_EQ(Curve->KeyGetCount(), 3);
  EXPECT_EQ(Curve->KeyGetInterpolation(0), FbxAnimCurveDef::eInterpolationConstant);
  EXPECT_EQ(Curve->KeyGetInterpolation(1), FbxAnimCurveDef::eInterpolationLinear);
  EXPECT_EQ(Curve->KeyGetInterpolation(2), FbxAnimCurveDef::eInterpolationLinear);
  EXPECT_EQ(Curve->Evaluate(Seconds(0.5)), 0.0f);
  EXPECT_EQ(Curve->Evaluate(Seconds(1.5)), 15.0f);
}

TEST(FbxCurve, RejectsAttributesThatDoNotCoverTheKeys) {
  struct {
    std::vector<int> RefCounts;
    size_t DataCount;
  } Cases[] = {{{1, 1}, 8}, {{2, 2}, 8}, {{-1, 4}, 8}, {{1, 2}, 7}, {{3}, 8}};
  for (auto const &C : Cases) {
    fbx_test_scene S;
    FbxAnimCurve *Curve = FbxAnimCurve::Create(S.Scene, "");
    FbxStatus Status;
    EXPECT_FALSE(ReadCurve(CurveFile(C.RefCounts, std::vector<float>(C.DataCount, 0.0f)).Finish(), Curve, Status))
        << C.RefCounts.size() << " " << C.DataCount;
    EXPECT_EQ(Status.GetCode(), FbxStatus::eInvalidFile);
  }
}

TEST(FbxCurve, AsciiAttributeDataIsFloatBits) {
  // -1061158912 is the bit pattern of -6.0f; 218434821 packs weights 0.3333.
  const char *Text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
      "C: 1, \"AnimCurve::\", \"\" {\n Default: 0\n KeyVer: 4009\n"
      " KeyTime: *2 {\n  a: 0,46186158000\n }\n KeyValueFloat: *2 {\n  a: 0,1\n }\n"
      " KeyAttrFlags: *1 {\n  a: 50332680\n }\n"
      " KeyAttrDataFloat: *4 {\n  a: -1061158912,0,218434821,0\n }\n"
      " KeyAttrRefCount: *1 {\n  a: 2\n }\n}\n";
  fbx_document D;
  FbxStatus Status;
  ASSERT_TRUE(ParseFbxDocument((const torvex_uint8 *)Text, std::strlen(Text), D, {nullptr, nullptr}, Status))
      << Status.GetErrorString();
  fbx_test_scene S;
  FbxAnimCurve *Curve = FbxAnimCurve::Create(S.Scene, "");
  ASSERT_TRUE(ReadFbxAnimCurve(D, FindFbxChild(D, 0, "C"), Curve, Status));
  EXPECT_EQ(Curve->KeyGet(0).GetDataFloat(FbxAnimCurveDef::eRightSlope), -6.0f);
  EXPECT_EQ(Curve->KeyGet(0).GetTangentWeightMode(), FbxAnimCurveDef::eWeightedAll);
  EXPECT_EQ(Curve->KeyGetRightDerivative(0), -6.0f);
}
}  // namespace
