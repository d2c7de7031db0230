// Node transform evaluation against matrices composed by hand in column-vector
// math: pivots, offsets, pre/post rotation, the six rotation orders, the three
// inherit types, static and animated.
#include <gtest/gtest.h>

#include <cmath>

#include "fbx_animated_rig.h"
#include "fbx_test_support.h"
#include "test_support.h"

namespace {
// Column-vector 4x4 matrix, E[row][column].
struct mat {
  // Stored row by row for column vectors: a point is multiplied on the right, so E[r][3] holds the
  // translation and a product A * B applies B first.
  double E[4][4];
};

// Zero-initialised by the empty braces, then given ones on the diagonal, so every other element
// stays 0.
mat Identity() {
  mat M = {};
  for (int i = 0; i < 4; ++i) M.E[i][i] = 1.0;
  return M;
}
// The plain triple loop gives the standard product. For example, Translate(...) * Rotate(...)
// rotates a point first and then moves it, which is how every expected matrix below is read, from
// right to left.
mat operator*(mat const &A, mat const &B) {
  mat M = {};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) M.E[r][c] += A.E[r][k] * B.E[k][c];
  return M;
}
// With column vectors the offset goes in the last column, so multiplying (x, y, z, 1) adds it.
mat Translate(double x, double y, double z) {
  mat M = Identity();
  M.E[0][3] = x, M.E[1][3] = y, M.E[2][3] = z;
  return M;
}
mat Scale(double x, double y, double z) {
  mat M = Identity();
  M.E[0][0] = x, M.E[1][1] = y, M.E[2][2] = z;
  return M;
}
// Axis 0, 1 and 2 stand for X, Y and Z. The other two axes are taken in cyclic order (for Z, i = 0
// and j = 1), which gives the right-handed rotation x' = c x - s y, y' = s x + c y. Angles are in
// degrees and are converted to radians.
mat Rotate(int Axis, double Degrees) {
  double a = Degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
  mat M = Identity();
  int i = (Axis + 1) % 3, j = (Axis + 2) % 3;
  M.E[i][i] = c, M.E[i][j] = -s, M.E[j][i] = s, M.E[j][j] = c;
  return M;
}
// Euler rotation whose letters give the order the axes apply (first letter first).
mat Euler(double x, double y, double z, const char *Order) {
  // The angles are indexed by axis, not by position in Order, so each letter picks up its own
  // axis's angle.
  double Angles[3] = {x, y, z};
  mat M = Identity();
  for (int i = 0; i < 3; ++i) {
    // Order must hold exactly three capital letters X, Y and Z, which map to axes 0 to 2.
    int Axis = Order[i] - 'X';
    // Left-multiplying puts each later letter after the earlier ones. "ZXY" becomes Ry * Rx * Rz,
    // so Z turns the point first.
    M = Rotate(Axis, Angles[Axis]) * M;
  }
  return M;
}
// Copies the matrix transposed into an FbxMatrix, lets the SDK invert it, and transposes the
// result back. Because the inverse of a transpose is the transpose of the inverse, the round trip
// returns this file's layout.
mat Inverse(mat const &M) {
  FbxMatrix F;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) F.mData[c][r] = M.E[r][c];
  FbxMatrix I = F.Inverse();
  mat Out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Out.E[r][c] = I.mData[c][r];
  return Out;
}

// The SDK matrix is read as mData[column][row], matching the copies in Inverse. Each of the 16
// elements must lie within Tolerance, and a failure is labelled with What and the row and column.
void ExpectSame(FbxAMatrix const &Actual, mat const &Expected, const char *What, double Tolerance = 1e-9) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(Actual.mData[c][r], Expected.E[r][c], Tolerance) << What << " element " << r << "," << c;
}

struct scene_fixture {
  fbx_test_scene S;
  // A null Parent hangs the new node directly under the scene's root.
  FbxNode *Add(FbxNode *Parent, const char *Name) {
    FbxNode *Node = FbxNode::Create(S.Scene, Name);
    (Parent ? Parent : S.Scene->GetRootNode())->AddChild(Node);
    return Node;
  }
};

TEST(FbxTransform, PointIsScaledRotatedThenTranslated) {
  scene_fixture F;
  FbxNode *N = F.Add(nullptr, "N");
  N->LclTranslation.Set(FbxDouble3(1, 2, 3));
  N->LclRotation.Set(FbxDouble3(0, 0, 90));
  N->LclScaling.Set(FbxDouble3(2, 2, 2));
  // Scale 2 takes (1,0,0) to (2,0,0), the 90-degree Z turn takes that to (0,2,0), and the
  // translation adds (1,2,3), giving (1,4,3).
  FbxVector4 P = N->EvaluateGlobalTransform().MultT(FbxVector4(1, 0, 0));
  EXPECT_NEAR(P[0], 1.0, 1e-12);
  EXPECT_NEAR(P[1], 4.0, 1e-12);
  EXPECT_NEAR(P[2], 3.0, 1e-12);
}

TEST(FbxTransform, EachRotationOrderComposesItsAxes) {
  // The index is cast to EFbxRotationOrder at the next use, so this list must follow the enum's
  // order.
  const char *Orders[] = {"XYZ", "XZY", "YZX", "YXZ", "ZXY", "ZYX"};
  for (int Order = 0; Order < 6; ++Order) {
    scene_fixture F;
    FbxNode *N = F.Add(nullptr, "N");
    N->SetRotationActive(true);
    N->SetRotationOrder(FbxNode::eSourcePivot, (EFbxRotationOrder)Order);
    N->LclRotation.Set(FbxDouble3(30, 45, 60));
    ExpectSame(N->EvaluateLocalTransform(), Euler(30, 45, 60, Orders[Order]), Orders[Order]);
    // Without RotationActive the order (and pre/post rotation) is ignored.
    N->SetRotationActive(false);
    // The pre-rotation is set while the node is inactive, and the expected matrix still holds only
    // the plain XYZ Euler rotation.
    N->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(10, 0, 0));
    ExpectSame(N->EvaluateLocalTransform(), Euler(30, 45, 60, "XYZ"), "inactive");
  }
  // Exact quarter turns: (90, 90, 0) sends +Y to +X in XYZ order, to +Z in YXZ.
  scene_fixture F;
  FbxNode *N = F.Add(nullptr, "N");
  N->LclRotation.Set(FbxDouble3(90, 90, 0));
  // Under XYZ, 90 degrees about X takes +Y to +Z, and 90 degrees about Y then takes +Z to +X.
  FbxVector4 P = N->EvaluateLocalTransform().MultT(FbxVector4(0, 1, 0));
  EXPECT_NEAR(P[0], 1.0, 1e-12);
  N->SetRotationActive(true);
  N->SetRotationOrder(FbxNode::eSourcePivot, eEulerYXZ);
  // Under YXZ, Y turns first and leaves +Y alone, then X takes it to +Z.
  P = N->EvaluateLocalTransform().MultT(FbxVector4(0, 1, 0));
  EXPECT_NEAR(P[2], 1.0, 1e-12);
}

TEST(FbxTransform, PivotsOffsetsAndPrePostRotation) {
  scene_fixture F;
  FbxNode *N = F.Add(nullptr, "N");
  N->SetRotationActive(true);
  N->SetRotationOrder(FbxNode::eSourcePivot, eEulerZXY);
  N->LclTranslation.Set(FbxDouble3(5, -2, 1));
  N->LclRotation.Set(FbxDouble3(10, 20, 30));
  N->LclScaling.Set(FbxDouble3(2, 3, 0.5));
  N->SetRotationOffset(FbxNode::eSourcePivot, FbxVector4(0.5, 0.25, -1));
  N->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(1, 2, 3));
  N->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(-90, 0, 15));
  N->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, 45, 5));
  N->SetScalingOffset(FbxNode::eSourcePivot, FbxVector4(-3, 0, 2));
  N->SetScalingPivot(FbxNode::eSourcePivot, FbxVector4(4, -1, 0.5));
  // The geometric transform is not part of the node's transform.
  N->SetGeometricTranslation(FbxNode::eSourcePivot, FbxVector4(7, 7, 7));
  mat Rp = Translate(1, 2, 3), Sp = Translate(4, -1, 0.5);
  // Read from right to left: scaling pivot, scale, scaling offset, rotation pivot, inverse
  // post-rotation, the ZXY local rotation, pre-rotation, rotation offset, translation. Only the
  // local rotation follows the node's order; the pre- and post-rotations are composed in XYZ.
  mat Expected = Translate(5, -2, 1) * Translate(0.5, 0.25, -1) * Rp * Euler(-90, 0, 15, "XYZ") *
                 Euler(10, 20, 30, "ZXY") * Inverse(Euler(0, 45, 5, "XYZ")) * Inverse(Rp) * Translate(-3, 0, 2) * Sp *
                 Scale(2, 3, 0.5) * Inverse(Sp);
  ExpectSame(N->EvaluateLocalTransform(), Expected, "local");
  ExpectSame(N->EvaluateGlobalTransform(), Expected, "global under the root");
  // The geometric translation is still stored and read back unchanged, although the evaluated
  // transforms leave it out.
  FbxVector4 G = N->GetGeometricTranslation(FbxNode::eSourcePivot);
  EXPECT_EQ(G[0], 7.0);
}

TEST(FbxTransform, ActiveLimitsClampTheirAxes) {
  scene_fixture F;
  FbxNode *N = F.Add(nullptr, "N");
  N->LclTranslation.Set(FbxDouble3(-5, 5, 5));
  N->AddProperty("TranslationMin", eFbxDouble3, "Vector3D").Set(FbxDouble3(-1, -1, -1));
  N->AddProperty("TranslationMax", eFbxDouble3, "Vector3D").Set(FbxDouble3(1, 1, 1));
  N->AddProperty("TranslationMinX", eFbxBool, "bool").Set(true);
  N->AddProperty("TranslationMaxY", eFbxBool, "bool").Set(true);
  // Until TranslationActive exists and is true, the min and max flags have no effect.
  ExpectSame(N->EvaluateLocalTransform(), Translate(-5, 5, 5), "limits inactive");
  N->AddProperty("TranslationActive", eFbxBool, "bool").Set(true);
  // Only MinX and MaxY are enabled, so x is clamped from -5 to -1 and y from 5 to 1, while z keeps
  // 5 because there is no MaxZ flag.
  ExpectSame(N->EvaluateLocalTransform(), Translate(-1, 1, 5), "limits active");
}

TEST(FbxTransform, InheritTypesApplyParentScaleDifferently) {
  // Parent: non-uniform scale (2, 1, 1) and a turn about Z; child: turned
  // 90 degrees about Z, translated, scaled (1, 3, 1).
  for (int Type = 0; Type < 3; ++Type) {
    scene_fixture F;
    FbxNode *P = F.Add(nullptr, "P"), *C = F.Add(P, "C");
    P->LclTranslation.Set(FbxDouble3(1, 0, 0));
    P->LclRotation.Set(FbxDouble3(0, 0, 30));
    P->LclScaling.Set(FbxDouble3(2, 1, 1));
    C->LclTranslation.Set(FbxDouble3(0, 1, 0));
    C->LclRotation.Set(FbxDouble3(0, 0, 90));
    C->LclScaling.Set(FbxDouble3(1, 3, 1));
    // The loop index is cast straight to EInheritType, so the types are tried in the enum's order.
    C->SetTransformationInheritType((FbxTransform::EInheritType)Type);
    mat PR = Rotate(2, 30), PS = Scale(2, 1, 1), PT = Translate(1, 0, 0);
    mat Parent = PT * PR * PS, LR = Rotate(2, 90), LS = Scale(1, 3, 1);
    mat Expected;
    if (Type == FbxTransform::eInheritRSrs) {
      // The parent's full matrix times the child's full local matrix, with no regrouping.
      Expected = Parent * Translate(0, 1, 0) * LR * LS;
    } else {
      // For RrSs the rotations and the scales are grouped: PR * LR * PS * LS.
      mat RS = Type == FbxTransform::eInheritRrSs ? PR * LR * PS * LS : PR * LR * LS;  // Rrs drops the parent's own scale
      // Translation: the parent applied to the child's local translation.
      mat T = Parent * Translate(0, 1, 0);
      // Only the column of T is kept. For example, the child's (0,1,0) is left alone by the
      // parent's scale, the 30-degree turn takes it to (-0.5, 0.866, 0), and the parent's
      // translation makes it (0.5, 0.866, 0).
      Expected = Translate(T.E[0][3], T.E[1][3], T.E[2][3]) * RS;
    }
    ExpectSame(C->EvaluateGlobalTransform(), Expected, "global");
    // The parent sits under the root, so its global matrix is Parent, and the child's local must
    // reproduce the global once the parent is taken off.
    ExpectSame(C->EvaluateLocalTransform(), Inverse(Parent) * Expected, "local", 1e-9);
  }
}

TEST(FbxTransform, AnimatedValuesComeFromTheCurrentStack) {
  scene_fixture F;
  FbxNode *N = F.Add(nullptr, "N");
  N->LclRotation.Set(FbxDouble3(5, 0, 0));
  FbxAnimStack *Stack = FbxAnimStack::Create(F.S.Scene, "Take");
  FbxAnimLayer *Layer = FbxAnimLayer::Create(F.S.Scene, "Base");
  Stack->ConnectSrcObject(Layer);
  FbxAnimCurveNode *Node = FbxAnimCurveNode::Create(F.S.Scene, "R");
  // These channel values stand in for any channel that has no curve, which here means X and Y.
  for (const char *Channel : {"d|X", "d|Y", "d|Z"}) Node->AddProperty(Channel, eFbxDouble, "Number").Set<double>(0.0);
  Layer->ConnectSrcObject(Node);
  N->FindProperty("Lcl Rotation").ConnectSrcObject(Node);
  FbxAnimCurve *Curve = FbxAnimCurve::Create(F.S.Scene, "");
  Node->FindProperty("d|Z").ConnectSrcObject(Curve);
  FbxTime One;
  One.SetSecondDouble(1.0);
  // The keys are linear from 0 at 0 s to 90 at 1 s, so Z is 45 at 0.5 s.
  int k0 = Curve->KeyAdd(FbxTime(0)), k1 = Curve->KeyAdd(One);
  Curve->KeySet(k0, FbxTime(0), 0.0f, FbxAnimCurveDef::eInterpolationLinear);
  Curve->KeySet(k1, One, 90.0f, FbxAnimCurveDef::eInterpolationLinear);
  // No current stack: static values.
  ExpectSame(N->EvaluateLocalTransform(One), Euler(5, 0, 0, "XYZ"), "static");
  F.S.Scene->SetCurrentAnimationStack(Stack);
  // X has no curve: the curve node's channel value 0; Z follows the curve.
  ExpectSame(N->EvaluateLocalTransform(One), Euler(0, 0, 90, "XYZ"), "animated");
  FbxTime Half;
  Half.SetSecondDouble(0.5);
  ExpectSame(N->EvaluateLocalTransform(Half), Euler(0, 0, 45, "XYZ"), "halfway");
  // Evaluated at FBXSDK_TIME_INFINITE, the node gives back its static (5,0,0) even though a stack
  // is current.
  ExpectSame(N->EvaluateLocalTransform(FBXSDK_TIME_INFINITE), Euler(5, 0, 0, "XYZ"), "infinite");
  // A second, additive layer at half weight adds half its value.
  FbxAnimLayer *Extra = FbxAnimLayer::Create(F.S.Scene, "Extra");
  Extra->AddProperty("Weight", eFbxDouble, "Number").Set<double>(50.0);
  Stack->ConnectSrcObject(Extra);
  FbxAnimCurveNode *More = FbxAnimCurveNode::Create(F.S.Scene, "R");
  for (const char *Channel : {"d|X", "d|Y", "d|Z"}) More->AddProperty(Channel, eFbxDouble, "Number").Set<double>(20.0);
  Extra->ConnectSrcObject(More);
  N->FindProperty("Lcl Rotation").ConnectSrcObject(More);
  // At weight 50 the extra layer adds half of 20 to each channel: X is 0 + 10 and Y is 0 + 10,
  // while Z is 90 from the curve + 10, giving 100.
  ExpectSame(N->EvaluateLocalTransform(One), Euler(10, 10, 100, "XYZ"), "two layers");
}

// The fixture's hierarchy rotates by its keys: at every key time each node's
// local rotation is the Euler rotation of its three keyed values.
TEST(FbxTransform, AnimatedHierarchyFixtureFollowsItsKeys) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(SharedFixturePath("rotation_orders.fbx")));
  FbxAnimStack *Stack = S.Scene->GetCurrentAnimationStack();
  ASSERT_NE(Stack, nullptr);
  FbxAnimLayer *Layer = Stack->GetMember<FbxAnimLayer>(0);
  int Checked = 0;
  for (int i = 0; i < S.Scene->GetNodeCount(); ++i) {
    FbxNode *N = S.Scene->GetNode(i);
    FbxAnimCurveNode *Curves = N->FindProperty("Lcl Rotation").GetCurveNode(Layer);
    if (!Curves) continue;
    // A channel without a curve holds the curve node's value.
    FbxAnimCurve *Channel[3] = {Curves->GetCurve(0), Curves->GetCurve(1), Curves->GetCurve(2)};
    FbxAnimCurve *Keys = Channel[0] ? Channel[0] : Channel[1] ? Channel[1] : Channel[2];
    ASSERT_NE(Keys, nullptr);
    FbxDouble3 T = N->LclTranslation.Get(), Sc = N->LclScaling.Get();
    for (int k = 0; k < Keys->KeyGetCount(); ++k) {
      FbxTime Time = Keys->KeyGetTime(k);
      double R[3];
      for (int c = 0; c < 3; ++c) {
        // Starts from the curve node's own value, which is replaced when the channel has a curve.
        R[c] = Curves->GetChannelValue<double>((unsigned)c, 0.0);
        if (Channel[c]) {
          ASSERT_EQ(Channel[c]->KeyGetTime(k), Time);
          R[c] = Channel[c]->KeyGetValue(k);
        }
      }
      // The expected matrix assumes XYZ order and no pivots or offsets; the 1e-6 tolerance allows
      // for float keys.
      mat Expected = Translate(T[0], T[1], T[2]) * Euler(R[0], R[1], R[2], "XYZ") * Scale(Sc[0], Sc[1], Sc[2]);
      ExpectSame(N->EvaluateLocalTransform(Time), Expected, N->GetName(), 1e-6);
      ++Checked;
    }
  }
  // At least 126 node-and-key pairs must have been compared, so a fixture that loses its curves
  // cannot pass by checking nothing.
  EXPECT_GE(Checked, 6 * 21);
}

// Property templates only give defaults: a file without Definitions, whose
// models store no rotation or scaling and whose blend-shape channel stores
// no DeformPercent, animates them all as the same file with templates does.
TEST(FbxTransform, FileWithoutDefinitionsAnimatesAsWithThem) {
  // Both scenes come from the same options and differ only in whether Definitions are written.
  fbx_test_scene With, Without;
  fbx_animated_rig_options Options;
  Options.BlendShape = true;
  ASSERT_TRUE(With.ImportBytes(FbxAnimatedRigBytes(Options), "rig_definitions.fbx")) << With.Status.GetErrorString();
  Options.Definitions = false;
  ASSERT_TRUE(Without.ImportBytes(FbxAnimatedRigBytes(Options), "rig_no_definitions.fbx"))
      << Without.Status.GetErrorString();
  struct scene_parts {
    FbxNode *Hip, *Knee;
    FbxAnimStack *Stack;
    FbxAnimCurve *Smile;
  };
  auto Parts = [](fbx_test_scene &S) {
    FbxNode *Hip = S.Scene->GetRootNode()->FindChild("Hip");
    FbxNode *Body = S.Scene->GetRootNode()->FindChild("Body");
    FbxAnimStack *Stack = S.Scene->GetCurrentAnimationStack();
    FbxGeometry *Geometry = Body ? FbxCast<FbxGeometry>(Body->GetNodeAttribute()) : nullptr;
    FbxAnimLayer *Layer = Stack ? Stack->GetMember<FbxAnimLayer>(0) : nullptr;
    return scene_parts{Hip, Hip ? Hip->FindChild("Knee") : nullptr, Stack,
                       Geometry && Layer ? Geometry->GetShapeChannel(0, 0, Layer) : nullptr};
  };
  scene_parts A = Parts(With), B = Parts(Without);
  for (scene_parts const &P : {A, B}) {
    ASSERT_TRUE(P.Hip && P.Knee && P.Stack && P.Smile);
    // At each key the channels hold the key values.
    for (int k = 0; k < 5; ++k) {
      // Key k falls at k half-seconds; one second is 46186158000 ticks.
      FbxTime Time(46186158000LL * k / 2);
      // Channel indices follow their use here: 0 is hip X translation, 1 and 2 are hip X and Z
      // rotation, 3 is hip Y scale, 4 is Stamina, 5 is knee Y rotation and 6 is the blend-shape
      // channel.
      mat Expected = Translate(FbxAnimatedRigKey(0, k), 0, 0) *
                     Euler(FbxAnimatedRigKey(1, k), 0, FbxAnimatedRigKey(2, k), "XYZ") *
                     Scale(1, FbxAnimatedRigKey(3, k), 1);
      ExpectSame(P.Hip->EvaluateLocalTransform(Time), Expected, "hip", 1e-5);
      ExpectSame(P.Knee->EvaluateLocalTransform(Time), Translate(0, 1, 0) * Euler(0, FbxAnimatedRigKey(5, k), 0, "XYZ"),
                 "knee", 1e-5);
      double Stamina = 0;
      EXPECT_TRUE(EvaluateFbxAnimatedProperty(P.Hip->FindProperty("Stamina"), P.Stack, Time, &Stamina, 1));
      EXPECT_NEAR(Stamina, FbxAnimatedRigKey(4, k), 1e-6);
      EXPECT_NEAR(P.Smile->Evaluate(Time), FbxAnimatedRigKey(6, k), 1e-6);
    }
  }
  // Between the keys too, every value is the same with and without templates.
  for (int Frame = 0; Frame <= 60; ++Frame) {
    // Sixty-one samples, 1/30 s apart, cover 0 to 2 s, so they fall between the keys as well as on
    // them.
    FbxTime Time(46186158000LL * Frame / 30);
    ExpectSame(B.Hip->EvaluateLocalTransform(Time), [&] {
      FbxAMatrix M = A.Hip->EvaluateLocalTransform(Time);
      mat E;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) E.E[r][c] = M.mData[c][r];
      return E;
    }(), "hip", 0.0);
    double StaminaA = 0, StaminaB = 0;
    EvaluateFbxAnimatedProperty(A.Hip->FindProperty("Stamina"), A.Stack, Time, &StaminaA, 1);
    EvaluateFbxAnimatedProperty(B.Hip->FindProperty("Stamina"), B.Stack, Time, &StaminaB, 1);
    EXPECT_EQ(StaminaA, StaminaB) << Frame;
    EXPECT_EQ(A.Smile->Evaluate(Time), B.Smile->Evaluate(Time)) << Frame;
  }
  // A channel nothing animates keeps its default; without a current stack
  // the node holds its static values.
  EXPECT_EQ(B.Hip->FindProperty("Lcl Scaling").GetCurveNode(B.Stack)->GetCurve(0), nullptr);
  Without.Scene->SetCurrentAnimationStack(nullptr);
  // With no stack, the hip's static values give the identity, so the file stores no translation,
  // rotation or scaling for it.
  ExpectSame(B.Hip->EvaluateLocalTransform(FbxTime(46186158000LL)), Identity(), "static hip");
}

TEST(FbxTransform, MatrixCallsAgree) {
  // The constructor takes translation, rotation in degrees, and scale.
  FbxAMatrix M(FbxVector4(1, 2, 3), FbxVector4(10, 20, 30), FbxVector4(2, 2, 2));
  FbxVector4 R = M.GetR(), S = M.GetS(), T = M.GetT();
  EXPECT_NEAR(R[0], 10, 1e-9);
  EXPECT_NEAR(R[1], 20, 1e-9);
  EXPECT_NEAR(R[2], 30, 1e-9);
  EXPECT_NEAR(S[1], 2, 1e-12);
  EXPECT_EQ(T[2], 3.0);
  FbxAMatrix I = M * M.Inverse();
  ExpectSame(I, Identity(), "inverse");
  FbxQuaternion Q = M.GetQ();
  FbxAMatrix FromQ;
  // Rebuilding from the translation, the quaternion and the scale must give back the same matrix
  // that was built from Euler angles.
  FromQ.SetTQS(T, Q, S);
  ExpectSame(FromQ, [&] {
    mat E;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) E.E[r][c] = M.mData[c][r];
    return E;
  }(), "TQS");
  FbxDualQuaternion D(Q, FbxVector4(1, 2, 3));
  // The dual quaternion carries no scale, so deforming (1,0,0) must match M applied to (0.5,0,0):
  // M's uniform scale of 2 stretches it back to (1,0,0) before rotating and translating.
  FbxVector4 P = D.Deform(FbxVector4(1, 0, 0)), Expected = M.MultT(FbxVector4(0.5, 0, 0));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(P[i], Expected[i], 1e-9);
}
}  // namespace
