// Node transforms as the exporter stores them, node path keys and the
// timeline's frame count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <zlib.h>

#include "fbx_test_support.h"
#include "fbx_torvex_node_transform.h"
#include "fbx_torvex_timeline.h"
#include "test_support.h"
#include "torvex_pointer_hash.h"

namespace {
struct decomposition {
  float Position[3], Orientation[4], ScaleShear[9];
  float GlobalPosition[3], GlobalOrientation[4], GlobalScaleShear[9];
};

decomposition Decompose(FbxNode *Node) {
  decomposition D;
  DecomposeFbxNodeTransform(Node, 0, D.Position, D.Orientation, D.ScaleShear, D.GlobalPosition,
                            D.GlobalOrientation, D.GlobalScaleShear);
  return D;
}

FbxNode *AddNode(FbxScene *Scene, FbxNode *Parent, char const *Name) {
  FbxNode *Node = FbxNode::Create(Scene, Name);
  Parent->AddChild(Node);
  return Node;
}

void ExpectIdentityRotation(float const *Q) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Q[i], 0.0f, 1e-7) << i;
  EXPECT_NEAR(Q[3], 1.0f, 1e-7);
}

TEST(ToolTransform, IdentityNodeGivesIdentityLocallyAndGlobally) {
  fbx_test_scene S;
  decomposition D = Decompose(AddNode(S.Scene, S.Scene->GetRootNode(), "Identity"));
  float const Unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(D.Position[i], 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(D.GlobalPosition[i], 0.0f);
  ExpectIdentityRotation(D.Orientation);
  ExpectIdentityRotation(D.GlobalOrientation);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(D.ScaleShear[i], Unit[i], 1e-6) << i;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(D.GlobalScaleShear[i], Unit[i], 1e-6) << i;
}

TEST(ToolTransform, SplitsTranslationRotationAndScaleOfParentAndChild) {
  fbx_test_scene S;
  FbxNode *Parent = AddNode(S.Scene, S.Scene->GetRootNode(), "Parent");
  Parent->LclTranslation.Set(FbxDouble3(1, 2, 3));
  Parent->LclRotation.Set(FbxDouble3(0, 0, 90));
  FbxNode *Child = AddNode(S.Scene, Parent, "Child");
  Child->LclTranslation.Set(FbxDouble3(4, 0, 0));
  Child->LclScaling.Set(FbxDouble3(2, 3, 4));
  decomposition P = Decompose(Parent), C = Decompose(Child);
  float const Half = std::sqrt(0.5f);
  // 90 degrees about Z.
  EXPECT_NEAR(P.Orientation[2], Half, 1e-6);
  EXPECT_NEAR(P.Orientation[3], Half, 1e-6);
  EXPECT_NEAR(P.Position[1], 2.0f, 1e-6);
  // The child: local scale on the diagonal, global position rotated by the parent.
  EXPECT_NEAR(C.ScaleShear[0], 2.0f, 1e-5);
  EXPECT_NEAR(C.ScaleShear[4], 3.0f, 1e-5);
  EXPECT_NEAR(C.ScaleShear[8], 4.0f, 1e-5);
  ExpectIdentityRotation(C.Orientation);
  EXPECT_NEAR(C.GlobalPosition[0], 1.0f, 1e-5);
  EXPECT_NEAR(C.GlobalPosition[1], 6.0f, 1e-5);
  EXPECT_NEAR(C.GlobalPosition[2], 3.0f, 1e-5);
  EXPECT_NEAR(C.GlobalOrientation[2], Half, 1e-6);
}

TEST(ToolTransform, ZeroScaleGivesFiniteValuesAndTheIdentityRotation) {
  fbx_test_scene S;
  FbxNode *Node = AddNode(S.Scene, S.Scene->GetRootNode(), "Flat");
  Node->LclRotation.Set(FbxDouble3(30, 40, 50));
  Node->LclScaling.Set(FbxDouble3(0, 0, 0));
  log_capture Log;
  decomposition D = Decompose(Node);
  float const *Values = D.Position;
  for (size_t i = 0; i < sizeof(D) / sizeof(float); ++i) EXPECT_TRUE(std::isfinite(Values[i])) << i;
  ExpectIdentityRotation(D.Orientation);
  ExpectIdentityRotation(D.GlobalOrientation);
  EXPECT_EQ(Log.CountOfType(WarningLog), 2);
  EXPECT_TRUE(Log.Contains("Unable to accurately decompose Maya transform Q"));
}

// A rotation that is not a number leaves its scale/shear not finite, which
// the phase using it reports once by name; the decomposition itself is silent,
// so a take sampling it does not repeat a warning at every sample.
TEST(ToolTransform, NonFiniteRotationKeepsNonFiniteScaleShearWithoutAWarning) {
  fbx_test_scene S;
  FbxNode *Node = AddNode(S.Scene, S.Scene->GetRootNode(), "Broken");
  Node->LclRotation.Set(FbxDouble3(std::nan(""), 0, 0));
  log_capture Log;
  decomposition D = Decompose(Node);
  bool AnyNonFinite = false;
  for (float Value : D.ScaleShear) AnyNonFinite |= !std::isfinite(Value);
  EXPECT_TRUE(AnyNonFinite);
  ExpectIdentityRotation(D.Orientation);
  EXPECT_EQ(Log.CountOfType(WarningLog), 0);
}

// Maps nodes to stand-in bones.
struct node_map {
  pointer_hash *Hash = NewPointerHash();
  ~node_map() { FreePointerHash(Hash); }
  void Map(FbxNode *Node, void *Bone) { AddPointerToHash(Hash, PointerHashKey(Node), Bone); }
};

torvex_uint32 ZlibCrc(std::string const &Text) {
  return (torvex_uint32)crc32(0, (Bytef const *)Text.data(), (uInt)Text.size());
}

TEST(ToolTransform, NodePathCrcIsZlibCrcOfTheRenamedNamesAndTheTrack) {
  fbx_test_scene S;
  FbxNode *Hips = AddNode(S.Scene, S.Scene->GetRootNode(), "rig:Hips");
  FbxNode *Spine = AddNode(S.Scene, Hips, "rig:Model::Spine");
  FbxNode *Head = AddNode(S.Scene, Spine, "Head");
  int Bones[3];
  node_map Map;
  Map.Map(Hips, &Bones[0]);
  Map.Map(Spine, &Bones[1]);
  Map.Map(Head, &Bones[2]);
  EXPECT_EQ(ComputeFbxNodePathCRC(Map.Hash, nullptr, Head, "Aim"), ZlibCrc("HeadSpineHipsAim"));
  EXPECT_STREQ(Spine->GetName(), "Spine");  // renamed in the scene
  EXPECT_STREQ(Hips->GetName(), "Hips");
  // The walk stops after the scene root bone ...
  EXPECT_EQ(ComputeFbxNodePathCRC(Map.Hash, &Bones[1], Head, "Aim"), ZlibCrc("HeadSpineAim"));
  EXPECT_EQ(ComputeFbxNodePathCRC(Map.Hash, &Bones[2], Head, "Aim"), ZlibCrc("HeadAim"));
  // ... and before a parent whose bone was removed.
  node_map Removed;
  Removed.Map(Head, &Bones[2]);
  Removed.Map(Spine, nullptr);
  Removed.Map(Hips, &Bones[0]);
  EXPECT_EQ(ComputeFbxNodePathCRC(Removed.Hash, nullptr, Head, "Aim"), ZlibCrc("HeadAim"));
}

TEST(ToolTransform, NodePathCrcOfAnUnmappedNodeIsZero) {
  fbx_test_scene S;
  FbxNode *Node = AddNode(S.Scene, S.Scene->GetRootNode(), "Loose");
  node_map Map;
  EXPECT_EQ(ComputeFbxNodePathCRC(Map.Hash, nullptr, Node, "Aim"), 0u);
  Map.Map(Node, nullptr);
  EXPECT_EQ(ComputeFbxNodePathCRC(Map.Hash, nullptr, Node, "Aim"), 0u);
}

TEST(ToolTimeline, FrameCountIsExactForWholeSpans) {
  const torvex_int64 Second = FbxTime::TicksPerSecond;
  struct {
    FbxTime::EMode Mode;
    double Custom;
    torvex_int64 Start, Stop;
    torvex_int32 Frames;
  } Cases[] = {
      {FbxTime::eFrames30, 0, 0, Second, 30},
      {FbxTime::ePAL, 0, 0, 29 * Second / 25, 29},               // the product of doubles is 28.999999999999996
      {FbxTime::eFrames30, 0, Second / 30, 32 * Second / 30, 31},  // frames 1 to 32
      {FbxTime::eFrames30, 0, 0, Second - 1, 29},                  // a partial frame is dropped
      {FbxTime::eNTSCFullFrame, 0, 0, 1001 * Second, 30000},
      // Files store whole ticks: a span a tick short of whole frames at a
      // rate whose frame is not whole ticks is those frames, one two
      // thousandths of a frame short is a frame less.
      {FbxTime::eNTSCDropFrame, 0, 0, 1001 * Second - 1, 30000},
      {FbxTime::eNTSCFullFrame, 0, 0, 2 * 1001 * Second / 1000 - 1, 60},
      {FbxTime::eNTSCFullFrame, 0, 0, 2 * 1001 * Second / 1000 - 3082157, 59},
      {FbxTime::eFilmFullFrame, 0, 0, 25 * 1001 * Second / 10000 - 1, 60},
      {FbxTime::eFrames59dot94, 0, 0, 1001 * Second / 1000 - 1, 60},
      {FbxTime::eFrames59dot94, 0, 1001 * Second / 1000 + 1, 0, -60},
      {FbxTime::eFrames96, 0, 0, 3 * Second - 1, 288},
      {FbxTime::eCustom, 14.3, 0, 10 * Second - 1, 143},
      {FbxTime::eFrames30, 0, 0, 2 * Second - 1, 59},  // whole ticks a frame: nothing is stored short
      {FbxTime::eFilmFullFrame, 0, 0, 1001 * Second, 24000},
      {FbxTime::eFrames59dot94, 0, 0, 1001 * Second, 60000},
      {FbxTime::eFrames96, 0, 0, 3 * Second, 288},
      {FbxTime::eCustom, 12.5, 0, 2 * Second, 25},
      {FbxTime::eCustom, 29.97, 0, 100 * Second, 2997},
      {FbxTime::eFrames30, 0, Second, 0, -30},  // truncated toward zero
      {FbxTime::eCustom, -1.0, 0, Second, 0},
  };
  for (auto const &C : Cases) {
    fbx_test_scene S;
    FbxGlobalSettings &Settings = S.Scene->GetGlobalSettings();
    Settings.SetTimeMode(C.Mode);
    Settings.SetCustomFrameRate(C.Custom);
    Settings.SetTimelineDefaultTimeSpan(FbxTimeSpan(FbxTime(C.Start), FbxTime(C.Stop)));
    EXPECT_EQ(CountTimelineFrames(S.Scene), C.Frames) << C.Mode << " " << C.Start << ".." << C.Stop;
  }
}

// A custom rate comes from the file unchecked: one that cannot count frames
// in ticks (below 5e-10 it rounds to none, and the frame count divided by
// it) is named in one warning and counts no frames; rates just inside the
// range count without a word.
TEST(ToolTimeline, RateThatCannotCountFramesIsNamedAndCountsNone) {
  const torvex_int64 Second = FbxTime::TicksPerSecond;
  double const Nan = std::numeric_limits<double>::quiet_NaN(), Infinity = std::numeric_limits<double>::infinity();
  struct {
    double Custom;
    torvex_int64 Stop;
    torvex_int32 Frames;
    char const *Named;  // null: no warning
  } Cases[] = {
      {4.9e-10, Second, 0, "4.9e-10"},
      {1e-300, Second, 0, "1e-300"},
      {4.9406564584124654e-324, Second, 0, "4.94065646e-324"},
      {0.0, Second, 0, " 0 frames"},
      {-0.0, Second, 0, "-0 frames"},
      {-30.0, Second, 0, "-30"},
      {Nan, Second, 0, "nan"},
      {Infinity, Second, 0, " inf"},
      {-Infinity, Second, 0, "-inf"},
      {2e9, Second, 0, "2e+09"},
      {6e-10, 100000000 * Second, 0, nullptr},  // one frame in 1e9 seconds: none in the longest span
      {1e-3, 100000 * Second, 100, nullptr},
      {1e9, Second, 1000000000, nullptr},
  };
  for (auto const &C : Cases) {
    fbx_test_scene S;
    FbxGlobalSettings &Settings = S.Scene->GetGlobalSettings();
    Settings.SetTimeMode(FbxTime::eCustom);
    Settings.SetCustomFrameRate(C.Custom);
    Settings.SetTimelineDefaultTimeSpan(FbxTimeSpan(FbxTime(0), FbxTime(C.Stop)));
    log_capture Log;
    EXPECT_EQ(CountTimelineFrames(S.Scene), C.Frames) << C.Custom;
    if (!C.Named) {
      EXPECT_EQ(Log.CountOfType(WarningLog), 0) << C.Custom << Log.All();
      continue;
    }
    ASSERT_EQ(Log.Messages.size(), 1u) << C.Custom << Log.All();
    EXPECT_EQ(Log.Messages[0].Type, WarningLog);
    EXPECT_TRUE(Log.Contains("The scene's frame rate of ")) << Log.All();
    EXPECT_TRUE(Log.Contains(C.Named)) << C.Custom << ": " << Log.All();
    EXPECT_TRUE(Log.Contains("cannot count frames (a rate must be a finite number from 5e-10 to 1e9); its timeline "
                             "counts as 0 frames."))
        << Log.All();
  }
}
}  // namespace
