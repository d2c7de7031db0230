// Takes of files as other writers make them, exported headless and decoded
// against a reference reading of the same motion: a file without property
// templates against the same file with them, and keys that carry no
// interpolation type against the same keys marked linear.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "fbx_animated_rig.h"
#include "fbx_test_support.h"
#include "fbx_torvex_node_transform.h"
#include "loaded_tree.h"
#include "test_support.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_data_model.h"
#include "torvex_transform.h"

namespace {
double const TicksPerSecond = 46186158000.0;
torvex_real32 const IdentityQuaternion[4] = {0, 0, 0, 1};
torvex_real32 const UnitMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

template <class T>
T *Entry(T *const *Array, torvex_int32 i) {
  T *Out;
  std::memcpy(&Out, (char const *)Array + i * sizeof(T *), sizeof(T *));
  return Out;
}

void Evaluate(torvex_curve2 const &Curve, torvex_int32 Dimension, torvex_real32 Time, torvex_real32 *Out,
              torvex_real32 const *Identity = nullptr, bool Normalize = false) {
  curve_sample_context Context = {Time, 0.0f, 0, 0, 0};
  EvaluateCurveAtTime(&Context, Dimension, &Curve, Out, Identity, Normalize);
}

struct follow_result {
  int Tracks = 0;
  double Worst[3] = {0, 0, 0};  // position, orientation (degrees), scale/shear
  double Turn = 0;              // the largest angle of any local orientation from the identity
};

// Exports Input with native settings and checks every transform track at
// every sample against the scene of Reference: each local transform within
// the default tolerances (0.01, 0.1 degree, 0.001; the root bone after its
// initial placement).
follow_result ExpectTracksFollow(std::vector<unsigned char> const &Input, std::string const &Name,
                                 std::vector<unsigned char> const &Reference) {
  follow_result Result;
  std::string Settings = WriteExportSettingsFile("fbx_files_native.tvs", NativePlatformOptionId, NoCompressionOptionId);
  export_outcome Outcome = RunHeadlessExport(WriteTestFile(Name + ".fbx", Input), TestTempPath(Name + ".tvx"), Settings);
  loaded_tree Tree;
  EXPECT_TRUE(LoadCleanExport(Outcome, &Tree));
  torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
  if (!Root || Root->AnimationCount != 1) {
    ADD_FAILURE() << "no animation written\n" << Outcome.Log;
    FreeLoadedTree(&Tree);
    return Result;
  }
  torvex_animation const *Animation = Entry(Root->Animations, 0);
  torvex_track_group const *Group = Entry(Animation->TrackGroups, 0);
  fbx_test_scene S;
  EXPECT_TRUE(S.ImportBytes(Reference, Name + "_reference.fbx")) << S.Status.GetErrorString();
  FbxNode *SceneRoot = S.Scene->GetRootNode();
  torvex_int32 const PerFrame = (torvex_int32)Animation->Oversampling;
  for (torvex_int32 t = 0; t < Group->TransformTrackCount; ++t) {
    torvex_transform_track const &Track = Group->TransformTracks[t];
    FbxNode *Node = SceneRoot->FindChild(std::string(Track.Name).c_str());
    if (!Node) continue;
    ++Result.Tracks;
    for (torvex_int32 f = 0; f <= 60 * PerFrame; ++f) {
      torvex_int64 const Ticks = (torvex_int64)std::llround(f / (30.0 * PerFrame) * TicksPerSecond);
      torvex_real32 const Time = (torvex_real32)f * Animation->TimeStep;
      torvex_real32 P[3], Q[4], M[9], LP[3], LQ[4], LM[9], GP[3], GQ[4], GM[9];
      Evaluate(Track.PositionCurve, 3, Time, P);
      Evaluate(Track.OrientationCurve, 4, Time, Q, IdentityQuaternion, true);
      Evaluate(Track.ScaleShearCurve, 9, Time, M, UnitMatrix);
      DecomposeFbxNodeTransform(Node, Ticks, LP, LQ, LM, GP, GQ, GM);
      torvex_transform Local;
      Local.Flags = HasPosition | HasOrientation | HasScaleShear;
      std::memcpy(Local.Position, P, 12);
      std::memcpy(Local.Orientation, Q, 16);
      std::memcpy(Local.ScaleShear, M, 36);
      RecomputeTransformFlags(&Local);
      if (Node->GetParent() == SceneRoot) ComposeTransforms(&Local, &Group->InitialPlacement, &Local);
      double const Errors[3] = {Distance(Local.Position, LP, 3), AngleDegrees(Local.Orientation, LQ),
                                Distance(Local.ScaleShear[0], LM, 9)};
      for (int i = 0; i < 3; ++i) Result.Worst[i] = std::fmax(Result.Worst[i], Errors[i]);
      Result.Turn = std::fmax(Result.Turn, AngleDegrees(Local.Orientation, IdentityQuaternion));
      EXPECT_LE(Errors[0], 0.01 * 1.001) << std::string(Track.Name) << " sample " << f;
      EXPECT_LE(Errors[1], 0.1 * 1.001) << std::string(Track.Name) << " sample " << f;
      EXPECT_LE(Errors[2], 0.001 * 1.001) << std::string(Track.Name) << " sample " << f;
    }
  }
  // The export's log says which tracks missed their tolerance.
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "%s", Outcome.Log.c_str());
  FreeLoadedTree(&Tree);
  return Result;
}

void RecordWorst(follow_result const &Result) {
  ::testing::Test::RecordProperty("WorstLocalErrors", std::to_string(Result.Worst[0]) + " " +
                                                          std::to_string(Result.Worst[1]) + " " +
                                                          std::to_string(Result.Worst[2]));
}

// A file without Definitions animates its bones as the same file with them.
TEST(FbxAnimationFiles, FileWithoutDefinitionsExportsTheMotionOfTheFileWithThem) {
  fbx_animated_rig_options Options;
  std::vector<unsigned char> With = FbxAnimatedRigBytes(Options);
  Options.Definitions = false;
  follow_result Result = ExpectTracksFollow(FbxAnimatedRigBytes(Options), "rig_no_definitions", With);
  RecordWorst(Result);
  EXPECT_EQ(Result.Tracks, 2);
  EXPECT_GT(Result.Turn, 45.0);  // the hip turns 49 degrees about Z at 1.5 s
}

// Keys with no interpolation bit (assimp's writer writes 0 on every key)
// are linear: the export follows the same keys marked linear.
TEST(FbxAnimationFiles, KeysWithoutInterpolationTypeExportAsLinear) {
  fbx_animated_rig_options Options;
  std::vector<unsigned char> Linear = FbxAnimatedRigBytes(Options);
  Options.KeyFlags = 0;
  follow_result Result = ExpectTracksFollow(FbxAnimatedRigBytes(Options), "rig_flags_zero", Linear);
  RecordWorst(Result);
  EXPECT_EQ(Result.Tracks, 2);
}
}  // namespace
