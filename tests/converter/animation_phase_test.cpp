// The animation phase, end to end: real and generated FBX takes exported
// headless, the written animation read back and its curves decoded against
// the scene they were sampled from; every export byte-identical with one
// and with eight fitting workers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "fbx_test_support.h"
#include "fbx_torvex_node_transform.h"
#include "fbx_torvex_timeline.h"
#include "fbx_torvex_tool_interface.h"
#include "loaded_tree.h"
#include "phase_scene.h"
#include "test_support.h"
#include "torvex_animation_fit_jobs.h"
#include "torvex_animation_phase.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_data_model.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_progress_window.h"
#include "torvex_sampled_animation.h"
#include "torvex_scene_parser.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_settings_tree.h"
#include "torvex_transform.h"

namespace {

double const TicksPerSecond = 46186158000.0;
torvex_real32 const IdentityQuaternion[4] = {0, 0, 0, 1};
torvex_real32 const UnitMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

torvex_uint32 Bits(torvex_real32 Value) {
  torvex_uint32 Out;
  std::memcpy(&Out, &Value, 4);
  return Out;
}

// Entry i of a written array of references, which the file only aligns to 4.
template <class T>
T *Entry(T *const *Array, torvex_int32 i) {
  T *Out;
  std::memcpy(&Out, (char const *)Array + i * sizeof(T *), sizeof(T *));
  return Out;
}

// One headless export, read back. Exports run twice, with one fitting worker
// and with eight, and must write the same bytes.
struct exported {
  export_outcome Outcome;
  loaded_tree Tree;
  torvex_file_info const *Root = nullptr;
  std::string Error;

  exported(std::string const &Input, std::string const &Name, std::string const &Settings,
           std::string const &Take = "") {
    SetCurveFitWorkerCountOverride(1);
    export_outcome One = RunHeadlessExport(Input, TestTempPath(Name + "_1.tvx"), Settings, Take);
    SetCurveFitWorkerCountOverride(8);
    Outcome = RunHeadlessExport(Input, TestTempPath(Name + "_8.tvx"), Settings, Take);
    SetCurveFitWorkerCountOverride(-1);
    if (One.Bytes != Outcome.Bytes) Error = "one and eight workers wrote different files";
    if (!One.Clean || !Outcome.Clean) Error += " blocks left allocated";
    if (Outcome.Bytes.empty()) Error += " nothing written: " + Outcome.Log;
    if (Error.empty() && LoadTreeFromBytes(Outcome.Bytes, &Tree, &Error))
      Root = (torvex_file_info const *)Tree.RootObject;
  }
  ~exported() { FreeLoadedTree(&Tree); }
  torvex_animation const *Animation() const {
    return Root && Root->AnimationCount == 1 ? Entry(Root->Animations, 0) : nullptr;
  }
};

std::string NativeSettings() {
  return WriteExportSettingsFile("animation_native.tvs", NativePlatformOptionId, NoCompressionOptionId);
}

void Evaluate(torvex_curve2 const &Curve, torvex_int32 Dimension, torvex_real32 Time, torvex_real32 *Out,
              torvex_real32 const *Identity = nullptr, bool Normalize = false) {
  curve_sample_context Context = {Time, 0.0f, 0, 0, 0};
  EvaluateCurveAtTime(&Context, Dimension, &Curve, Out, Identity, Normalize);
}

// Node's descendants, every parent before its children.
std::vector<FbxNode *> ParentFirst(FbxNode *Node) {
  std::vector<FbxNode *> Order;
  for (int i = 0; i < Node->GetChildCount(); ++i) {
    Order.push_back(Node->GetChild(i));
    for (FbxNode *Below : ParentFirst(Node->GetChild(i))) Order.push_back(Below);
  }
  return Order;
}

FbxNode *FindNode(FbxNode *Node, char const *Name) {
  if (!Node) return nullptr;
  if (std::strcmp(Node->GetName(), Name) == 0) return Node;
  for (int i = 0; i < Node->GetChildCount(); ++i)
    if (FbxNode *Found = FindNode(Node->GetChild(i), Name)) return Found;
  return nullptr;
}

torvex_transform MakeTransform(torvex_real32 const *P, torvex_real32 const *Q, torvex_real32 const *S) {
  torvex_transform T;
  T.Flags = HasPosition | HasOrientation | HasScaleShear;
  std::memcpy(T.Position, P, 12);
  std::memcpy(T.Orientation, Q, 16);
  std::memcpy(T.ScaleShear, S, 36);
  RecomputeTransformFlags(&T);
  return T;
}

// The track group's transform tracks decoded at every frame against the
// scene: each local transform within the default tolerances (0.01, 0.1
// degree, 0.001; the root bone after its initial placement), and the
// transforms composed down the skeleton within what those tolerances allow
// along the chain of the scene's global transforms. A track that misses a
// tolerance (by more than the 1% the two evaluations of the scene may differ
// by) must be named in Log by the export's warning. The scene is taken at
// its own frames, FramesPerSecond.
void ExpectTracksFollowScene(torvex_track_group const *Group, torvex_animation const *Animation, char const *Take,
                             torvex_int32 Frames, double OrientationBound, std::string const &Log,
                             std::string const &Path = SharedFixturePath("rig_two_takes.fbx"),
                             double FramesPerSecond = 30.0) {
  std::vector<std::string> Missed;
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(Path));
  FbxAnimStack *Stack = nullptr;
  for (int i = 0; i < S.Scene->GetSrcObjectCount<FbxAnimStack>(); ++i)
    if (std::strcmp(S.Scene->GetSrcObject<FbxAnimStack>(i)->GetName(), Take) == 0)
      Stack = S.Scene->GetSrcObject<FbxAnimStack>(i);
  ASSERT_NE(Stack, nullptr);
  S.Scene->SetCurrentAnimationStack(Stack);
  torvex_int64 const Start = Stack->GetLocalTimeSpan().GetStart().Get();
  // Every sample the fit saw, between the frames too.
  torvex_int32 const PerFrame = (torvex_int32)Animation->Oversampling;
  double Worst[3] = {0, 0, 0};
  for (torvex_int32 f = 0; f <= Frames * PerFrame; ++f) {
    torvex_int64 const Ticks = Start + (torvex_int64)std::llround(f / (FramesPerSecond * PerFrame) * TicksPerSecond);
    std::vector<std::pair<FbxNode *, torvex_transform>> Composed;
    for (FbxNode *Node : ParentFirst(S.Scene->GetRootNode())) {
      torvex_transform_track const *Found = nullptr;
      for (torvex_int32 t = 0; t < Group->TransformTrackCount; ++t)
        if (std::strcmp(Group->TransformTracks[t].Name, Node->GetName()) == 0) Found = &Group->TransformTracks[t];
      if (!Found) continue;
      torvex_transform_track const &Track = *Found;
      torvex_real32 P[3], Q[4], M[9], LP[3], LQ[4], LM[9], GP[3], GQ[4], GM[9];
      Evaluate(Track.PositionCurve, 3, (torvex_real32)f * Animation->TimeStep, P);
      Evaluate(Track.OrientationCurve, 4, (torvex_real32)f * Animation->TimeStep, Q, IdentityQuaternion, true);
      Evaluate(Track.ScaleShearCurve, 9, (torvex_real32)f * Animation->TimeStep, M, UnitMatrix);
      DecomposeFbxNodeTransform(Node, Ticks, LP, LQ, LM, GP, GQ, GM);
      torvex_transform Local = MakeTransform(P, Q, M);
      torvex_transform const *Parent = nullptr;
      for (auto const &Entry : Composed)
        if (Entry.first == Node->GetParent()) Parent = &Entry.second;
      torvex_transform Global;
      if (Parent) {
        ComposeTransforms(&Global, Parent, &Local);
      } else {
        ComposeTransforms(&Local, &Group->InitialPlacement, &Local);
        Global = Local;
      }
      Composed.push_back({Node, Global});
      double const Errors[3] = {Distance(Local.Position, LP, 3), AngleDegrees(Local.Orientation, LQ),
                                Distance(Local.ScaleShear[0], LM, 9)};
      for (int i = 0; i < 3; ++i) Worst[i] = std::fmax(Worst[i], Errors[i]);
      double const Tolerances[3] = {0.01, 0.1, 0.001};
      for (int i = 0; i < 3; ++i)
        if (Errors[i] > Tolerances[i] * 1.01) Missed.push_back(Track.Name);
      EXPECT_LE(Errors[0], 0.01 * 1.001) << std::string(Track.Name) << " sample " << f;
      EXPECT_LE(Errors[1], OrientationBound) << std::string(Track.Name) << " sample " << f;
      EXPECT_LE(Errors[2], 0.001 * 1.001) << std::string(Track.Name) << " sample " << f;
      // Each bone on the chain adds its position error scaled by its
      // parent's scale, and turns (and scales) everything below it by at
      // most its angle (and scale error).
      double Bound = 1e-4;
      torvex_real32 const *Here = Global.Position;
      for (FbxNode *Up = Node; Up && Up != S.Scene->GetRootNode(); Up = Up->GetParent()) {
        torvex_real32 UP[3], UQ[4], UM[9], UGP[3], UGQ[4], UGM[9], PP[3], PQ[4], PM[9], PGP[3], PGQ[4], PGM[9];
        DecomposeFbxNodeTransform(Up, Ticks, UP, UQ, UM, UGP, UGQ, UGM);
        double ParentScale = 1;
        if (Up->GetParent() != S.Scene->GetRootNode()) {
          DecomposeFbxNodeTransform(Up->GetParent(), Ticks, PP, PQ, PM, PGP, PGQ, PGM);
          torvex_real32 const Zero[9] = {};
          ParentScale = Distance(PGM, Zero, 9);
        }
        Bound += 0.01 * ParentScale + (OrientationBound * 3.14159265 / 180 + 0.001) * Distance(UGP, GP, 3);
      }
      EXPECT_LE(Distance(Here, GP, 3), Bound) << std::string(Track.Name) << " sample " << f;
    }
  }
  ::testing::Test::RecordProperty("WorstLocalErrors", std::to_string(Worst[0]) + " " + std::to_string(Worst[1]) + " " +
                                         std::to_string(Worst[2]));
  for (std::string const &Name : Missed)
    EXPECT_NE(Log.find("Track " + Name + " of " + Group->Name + " misses its "), std::string::npos)
        << Name << " misses a tolerance and is not named:\n" << Log;
}

TEST(AnimationExport, RigDefaultTakeFollowsItsBonesWithinTolerance) {
  exported E(SharedFixturePath("rig_two_takes.fbx"), "anim_rig_walk", NativeSettings());
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_animation const *A = E.Animation();
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(Bits(A->TimeStep), 0x3C888889u);
  EXPECT_EQ(Bits(A->TimeStep * 2.0f), 0x3D088889u);
  EXPECT_EQ(A->Oversampling, 2.0f);
  EXPECT_EQ(A->Duration, 2.0f);
  EXPECT_EQ(A->DefaultLoopCount, 1);
  EXPECT_EQ(A->Flags, 1);
  ASSERT_EQ(A->TrackGroupCount, 1);
  ASSERT_EQ(E.Root->TrackGroupCount, 1);
  torvex_track_group const *Group = Entry(A->TrackGroups, 0);
  EXPECT_EQ(Entry(E.Root->TrackGroups, 0), Group);
  EXPECT_STREQ(Group->Name, "Rig");
  EXPECT_EQ(Group->AccumulationFlags, 6);
  EXPECT_EQ(Group->VectorTrackCount, 0);  // Stamina and Team have no curves
  EXPECT_EQ(Group->TextTrackCount, 0);
  ASSERT_EQ(Group->TransformTrackCount, 6);
  char const *Names[] = {"Bone00", "Bone01", "Bone02", "Bone03", "Branch", "Rig"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(Group->TransformTracks[i].Name, Names[i]);
  // Move to Origin is on: the placement holds the root's first pose, which
  // the root's track no longer has.
  EXPECT_NE(Group->InitialPlacement.Flags, 0u);
  torvex_real32 P[3], Q[4];
  Evaluate(Group->TransformTracks[5].PositionCurve, 3, 0.0f, P);
  Evaluate(Group->TransformTracks[5].OrientationCurve, 4, 0.0f, Q, IdentityQuaternion, true);
  torvex_real32 const Zero[3] = {};
  EXPECT_LE(Distance(P, Zero, 3), 0.01);
  EXPECT_LE(AngleDegrees(Q, IdentityQuaternion), 0.1);
  ExpectTracksFollowScene(Group, A, "Rig|Walk", 60, 0.1 * 1.001, E.Outcome.Log);
}

// The default settings write a 32-bit file whose sections are compressed
// side by side on the pool's threads: with one thread and with eight the
// file must be the same (exported compares the bytes), and it holds the
// animation the native export holds.
TEST(AnimationExport, DefaultSettingsPackTheSameFileOnOneAndEightThreads) {
  exported Packed(SharedFixturePath("rig_two_takes.fbx"), "anim_rig_packed", "");
  ASSERT_TRUE(Packed.Error.empty()) << Packed.Error;
  ASSERT_EQ(GetMagicEntry(Packed.Outcome.Bytes), 4);
  int Compressed = 0;
  for (int Section = 0; Section < (int)TorvexStandardSectionCount; ++Section) {
    torvex_file_section Entry = GetFileSection(Packed.Outcome.Bytes, Section);
    Compressed += Entry.CompressionType == Tressle2Compression && Entry.StoredSize > 0;
  }
  EXPECT_GE(Compressed, 2);  // at least two sections to share out
  exported Native(SharedFixturePath("rig_two_takes.fbx"), "anim_rig_unpacked", NativeSettings());
  ASSERT_TRUE(Native.Error.empty()) << Native.Error;
  torvex_animation const *A = Packed.Animation(), *B = Native.Animation();
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(PrintDataTree(Native.Tree.RootType, Native.Tree.RootObject),
            PrintDataTree(Packed.Tree.RootType, Packed.Tree.RootObject));
}

TEST(AnimationExport, RigSecondTakeByName) {
  exported E(SharedFixturePath("rig_two_takes.fbx"), "anim_rig_wave", NativeSettings(), "Rig|Wave");
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_animation const *A = E.Animation();
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(Bits(A->TimeStep), 0x3C888889u);
  EXPECT_EQ(A->Duration, 1.0f);
  ASSERT_EQ(A->TrackGroupCount, 1);
  EXPECT_EQ(Entry(A->TrackGroups, 0)->TransformTrackCount, 6);
  // This take turns its bones at every frame with linear keys: a fit that
  // splits no interval shorter than three samples missed 0.1 degree on
  // those orientations, by up to 0.46 degree.
  ExpectTracksFollowScene(Entry(A->TrackGroups, 0), A, "Rig|Wave", 30, 0.1 * 1.001, E.Outcome.Log);
}

void KeepFloatFitsOnMissedTolerance(settings_node *Root) {
  SetSettingsCheckbox(FindCategoryWithSetting(Root, 220), 220, false);
}

TEST(AnimationExport, BlendShapeChannelsBecomeMorphTracks) {
  // With the defaults, and with "Quant. on missed tolerance" off.
  struct settings_case {
    char const *Name;
    std::string Settings;
    int Trade;
  } const Cases[] = {
      {"anim_blend_shapes", NativeSettings(), 1},
      {"anim_blend_shapes_no_trade",
       WriteExportSettingsFileWith("animation_no_trade.tvs", NativePlatformOptionId, NoCompressionOptionId,
                                   KeepFloatFitsOnMissedTolerance),
       0},
  };
  for (settings_case const &Case : Cases) {
  SCOPED_TRACE(Case.Name);
  exported E(SharedFixturePath("blend_shapes.fbx"), Case.Name, Case.Settings);
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_animation const *A = E.Animation();
  ASSERT_NE(A, nullptr);
  torvex_track_group const *Morphs = nullptr;
  for (torvex_int32 i = 0; i < A->TrackGroupCount; ++i)
    if (Entry(A->TrackGroups, i)->AccumulationFlags == 8) Morphs = Entry(A->TrackGroups, i);
  ASSERT_NE(Morphs, nullptr);
  EXPECT_EQ(Entry(A->TrackGroups, A->TrackGroupCount - 1), Morphs);
  EXPECT_STREQ(Morphs->Name, "Face");
  EXPECT_EQ(Morphs->TransformTrackCount, 0);
  ASSERT_EQ(Morphs->VectorTrackCount, 3);
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(SharedFixturePath("blend_shapes.fbx")));
  FbxGeometry *Geometry = FindNode(S.Scene->GetRootNode(), "Face")->GetGeometry();
  FbxBlendShape *Deformer = FbxCast<FbxBlendShape>(Geometry->GetDeformer(0, FbxDeformer::eBlendShape));
  FbxAnimLayer *Layer = S.Scene->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0);
  animation_timing Timing;
  FbxTimeSpan const Span = S.Scene->GetCurrentAnimationStack()->GetLocalTimeSpan();
  ComputeAnimationTiming(Span.GetStart().Get(), Span.GetStop().Get(), 30, 2, false, &Timing);
  bspline_solver *Solver = AllocateBSplineSolver((torvex_int32)Timing.SampleCount, 1);
  char const *Names[] = {"Blink", "Puff", "Smile"};
  for (int t = 0; t < 3; ++t) {
    torvex_vector_track const &Track = Morphs->VectorTracks[t];
    EXPECT_STREQ(Track.Name, Names[t]);
    EXPECT_EQ(Track.TrackKey, 0u);
    EXPECT_EQ(Track.Dimension, 1);
    FbxAnimCurve *Curve = nullptr;
    for (int c = 0; c < Deformer->GetBlendShapeChannelCount(); ++c)
      if (std::strcmp(Deformer->GetBlendShapeChannel(c)->GetName(), Names[t]) == 0)
        Curve = Geometry->GetShapeChannel(0, c, Layer);
    ASSERT_NE(Curve, nullptr) << Names[t];
    // The curve is the fit of the channel's weights at the take's sample
    // times with the morph track's settings (degree 2, tolerance 0.001).
    std::vector<torvex_real32> Weights;
    for (torvex_int64 s = 0; s < Timing.SampleCount; ++s)
      Weights.push_back(Curve->Evaluate(FbxTime(GetAnimationSampleTime(&Timing, Span.GetStart().Get(), s))));
    compress_curve_parameters Parameters = {2,          1,     Case.Trade, 0.001f, 10.0f, 10.0f, GeneralCurveFormats,
                                            3,          torvex_curve_data_DaConstant32f_type, nullptr, nullptr};
    torvex_curve2 *Fitted = CompressCurve(Solver, 0x30, &Parameters, Weights.data(), 1,
                                          (torvex_int32)Timing.SampleCount, Timing.TimeStep, nullptr);
    ASSERT_NE(Fitted, nullptr);
    double Worst = 0;
    for (torvex_int64 s = 0; s < Timing.SampleCount; ++s) {
      torvex_real32 Written, Expected;
      Evaluate(Track.ValueCurve, 1, (torvex_real32)s * A->TimeStep, &Written);
      Evaluate(*Fitted, 1, (torvex_real32)s * A->TimeStep, &Expected);
      EXPECT_EQ(Bits(Written), Bits(Expected)) << Names[t] << " sample " << s;
      // Where a weight starts to move within a frame a fit that splits no
      // interval shorter than three samples missed by up to 0.5.
      EXPECT_NEAR(Written, Weights[(size_t)s], 0.001 * 1.001) << Names[t] << " sample " << s;
      Worst = std::fmax(Worst, std::fabs((double)Written - Weights[(size_t)s]));
    }
    // A miss is named.
    if (Worst > 0.001 * 1.01) {
      EXPECT_NE(E.Outcome.Log.find(std::string("Track ") + Names[t] + " of Face misses its VectorTrack Curve tolerance: "),
                std::string::npos)
          << Worst << "\n" << E.Outcome.Log;
    }
    TorvexDeallocate(Fitted);
  }
  TorvexDeallocate(Solver);
  }
}

// ---- Generated takes

// An ASCII FBX scene at 30 frames per second: a bone "Hip" with animated user
// properties, one animation stack from Start to Stop seconds.
struct generated_scene {
  std::ostringstream Objects, Connections;
  long long NextId = 1000;
  long long Layer = 0;
  // The global settings' properties: 30 frames a second.
  std::string GlobalProperties = "  P: \"TimeMode\", \"enum\", \"\", \"\",6\n";

  generated_scene(double Start, double Stop) : generated_scene(Ticks(Start), Ticks(Stop), 0) {}
  // A take from StartTicks to StopTicks, FBX time as it stands.
  generated_scene(long long StartTicks, long long StopTicks, int) {
    Objects << "Model: 1, \"Model::Hip\", \"LimbNode\" {\n Properties70: {\n"
               "  P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\", 0,0,0\n"
               "  P: \"Glow\", \"double\", \"Number\", \"A+U\", 0\n"
               "  P: \"Count\", \"int\", \"Integer\", \"A+U\", 0\n"
               "  P: \"Aim\", \"Vector3D\", \"Vector\", \"A+U\", 0,0,0\n"
               "  P: \"Still\", \"double\", \"Number\", \"A+U\", 0\n"
               "  P: \"Mood\", \"enum\", \"\", \"A+U\", 0, \"Calm~Glad~Cross\"\n"
               " }\n}\n"
               "AnimationStack: 900, \"AnimStack::Take\", \"\" {\n Properties70: {\n"
            << "  P: \"LocalStart\", \"KTime\", \"Time\", \"\"," << StartTicks << "\n"
            << "  P: \"LocalStop\", \"KTime\", \"Time\", \"\"," << StopTicks << "\n }\n}\n"
            << "AnimationLayer: 901, \"AnimLayer::Base\", \"\" {\n}\n";
    Connections << "C: \"OO\", 1, 0\nC: \"OO\", 901, 900\n";
    Layer = 901;
  }
  static long long Ticks(double Seconds) { return (long long)std::llround(Seconds * TicksPerSecond); }
  // A key value as a file writes it; not-a-number in the spelling some
  // writers use.
  static std::string KeyText(double Value) {
    if (std::isnan(Value)) return "1.#QNAN";
    std::ostringstream Text;
    Text << Value;
    return Text.str();
  }
  // Bones Name... each a child of the one before, the first under Parent
  // (Hip unless given; 0 is the scene's root); the id of the last.
  long long AddBoneChain(std::vector<char const *> const &Names, long long Parent = 1) {
    for (char const *Name : Names) {
      long long Id = NextId++;
      Objects << "Model: " << Id << ", \"Model::" << Name << "\", \"LimbNode\" {\n Properties70: {\n"
              << "  P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\", 1,0,0\n"
              << "  P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\", 0,0,0\n }\n}\n";
      Connections << "C: \"OO\", " << Id << ", " << Parent << "\n";
      Parent = Id;
    }
    return Parent;
  }
  // A curve node on Property of model Model (Hip unless given) with one
  // curve per channel, each keyed linearly at the (seconds, value) pairs
  // given.
  void Animate(char const *Property, std::vector<char const *> const &Channels,
               std::vector<std::vector<std::pair<double, double>>> const &Keys, long long Model = 1) {
    long long CurveNode = NextId++;
    Objects << "AnimationCurveNode: " << CurveNode << ", \"AnimCurveNode::" << Property << "\", \"\" {\n"
            << " Properties70: {\n";
    for (char const *Channel : Channels) Objects << "  P: \"d|" << Channel << "\", \"Number\", \"\", \"A\", 0\n";
    Objects << " }\n}\n";
    Connections << "C: \"OO\", " << CurveNode << ", " << Layer << "\n"
                << "C: \"OP\", " << CurveNode << ", " << Model << ", \"" << Property << "\"\n";
    for (size_t c = 0; c < Channels.size(); ++c) {
      long long Curve = NextId++;
      std::ostringstream Times, Values;
      for (size_t k = 0; k < Keys[c].size(); ++k) {
        Times << (k ? "," : "") << Ticks(Keys[c][k].first);
        Values << (k ? "," : "") << KeyText(Keys[c][k].second);
      }
      Objects << "AnimationCurve: " << Curve << ", \"AnimCurve::\", \"\" {\n Default: 0\n KeyVer: 4009\n"
              << " KeyTime: *" << Keys[c].size() << " {\n  a: " << Times.str() << "\n }\n"
              << " KeyValueFloat: *" << Keys[c].size() << " {\n  a: " << Values.str() << "\n }\n"
              << " KeyAttrFlags: *1 {\n  a: 8452\n }\n KeyAttrDataFloat: *4 {\n  a: 0,0,0,0\n }\n"
              << " KeyAttrRefCount: *1 {\n  a: " << Keys[c].size() << "\n }\n}\n";
      Connections << "C: \"OP\", " << Curve << ", " << CurveNode << ", \"d|" << Channels[c] << "\"\n";
    }
  }
  std::string Write(std::string const &Name) const {
    std::string Text =
        "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
        "GlobalSettings: {\n Properties70: {\n" + GlobalProperties + " }\n}\n"
        "Objects: {\n" + Objects.str() + "}\nConnections: {\n" + Connections.str() + "}\n";
    std::string Path = TestTempPath(Name);
    std::ofstream(Path, std::ios::binary) << Text;
    return Path;
  }
};

// Glow, Count and Aim moving linearly, Still keyed to one value, Mood keyed 0, 1,
// 5 and -1 inside the take and once before it.
generated_scene PropertyScene(double Start, double Stop) {
  generated_scene Scene(Start, Stop);
  Scene.Animate("Glow", {"Glow"}, {{{1, 0}, {3, 4}}});
  Scene.Animate("Count", {"Count"}, {{{1, 2}, {3, 8}}});
  Scene.Animate("Aim", {"X", "Y", "Z"}, {{{1, 0}, {3, 1}}, {{1, 1}, {3, -1}}, {{1, 0.5}, {3, 0.5}}});
  Scene.Animate("Still", {"Still"}, {{{1, 3}, {3, 3}}});
  Scene.Animate("Mood", {"Mood"}, {{{0.5, 0}, {1, 0}, {1.5, 1}, {2, 5}, {2.5, -1}}});
  return Scene;
}

torvex_uint32 PathKey(char const *Text) { return (torvex_uint32)crc32(0, (Bytef const *)Text, std::strlen(Text)); }

torvex_track_group const *GroupNamed(torvex_animation const *A, char const *Name) {
  for (torvex_int32 i = 0; A && i < A->TrackGroupCount; ++i)
    if (std::strcmp(Entry(A->TrackGroups, i)->Name, Name) == 0) return Entry(A->TrackGroups, i);
  return nullptr;
}

void ProtectConstantTracks(settings_node *Root) {
  SetSettingsCheckbox(FindCategoryWithSetting(Root, 252), 252, true);
}

TEST(AnimationExport, UserPropertiesBecomeVectorTracksAndEnumerationsTextTracks) {
  std::string const Input = PropertyScene(1, 3).Write("anim_properties.fbx");
  exported E(Input, "anim_properties", NativeSettings());
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_animation const *A = E.Animation();
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->Duration, 2.0f);
  torvex_track_group const *Group = GroupNamed(A, "Hip");
  ASSERT_NE(Group, nullptr);
  // Name order; Still is constant and left out.
  ASSERT_EQ(Group->VectorTrackCount, 3);
  struct expected_track {
    char const *Name;
    torvex_int32 Dimension;
  } const Tracks[] = {{"Aim", 3}, {"Count", 1}, {"Glow", 1}};
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(Input));
  FbxNode *Hip = FindNode(S.Scene->GetRootNode(), "Hip");
  FbxAnimLayer *Layer = S.Scene->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0);
  for (int t = 0; t < 3; ++t) {
    torvex_vector_track const &Track = Group->VectorTracks[t];
    EXPECT_STREQ(Track.Name, Tracks[t].Name);
    EXPECT_EQ(Track.Dimension, Tracks[t].Dimension);
    EXPECT_EQ(Track.TrackKey, PathKey((std::string("Hip") + Tracks[t].Name).c_str()));
    FbxAnimCurveNode *Node = Hip->FindProperty(Tracks[t].Name).GetCurveNode(Layer);
    ASSERT_NE(Node, nullptr);
    for (int f = 0; f <= 60; ++f) {
      torvex_real32 Value[3];
      Evaluate(Track.ValueCurve, Track.Dimension, (torvex_real32)f * A->TimeStep * A->Oversampling, Value);
      FbxTime const Time(generated_scene::Ticks(1 + f / 30.0));
      torvex_real32 Expected[3];
      for (int c = 0; c < Track.Dimension; ++c) Expected[c] = Node->GetCurve(c)->Evaluate(Time);
      EXPECT_LE(Distance(Value, Expected, Track.Dimension), 0.001 * 1.001) << std::string(Track.Name) << " " << f;
    }
  }
  // Keys 0 and 1 at 1 s and 1.5 s, timed from the take's start; 5 is past
  // the three texts, -1 negative, the key at 0.5 s before the take.
  ASSERT_EQ(Group->TextTrackCount, 1);
  torvex_text_track const &Text = Group->TextTracks[0];
  EXPECT_STREQ(Text.Name, "Hip|Mood");
  ASSERT_EQ(Text.EntryCount, 2);
  EXPECT_EQ(Text.Entries[0].TimeStamp, 0.0f);
  EXPECT_STREQ(Text.Entries[0].Text, "Calm");
  EXPECT_EQ(Text.Entries[1].TimeStamp, 0.5f);
  EXPECT_STREQ(Text.Entries[1].Text, "Glad");

  std::string const Protecting = WriteExportSettingsFileWith("animation_protect.tvs", NativePlatformOptionId,
                                                            NoCompressionOptionId, ProtectConstantTracks);
  exported P(Input, "anim_properties_protected", Protecting);
  ASSERT_TRUE(P.Error.empty()) << P.Error;
  torvex_track_group const *Protected = GroupNamed(P.Animation(), "Hip");
  ASSERT_NE(Protected, nullptr);
  ASSERT_EQ(Protected->VectorTrackCount, 4);
  EXPECT_STREQ(Protected->VectorTracks[3].Name, "Still");
  torvex_real32 Value = 0;
  Evaluate(Protected->VectorTracks[3].ValueCurve, 1, 0.5f, &Value);
  EXPECT_EQ(Value, 3.0f);
}

void ExtractConstantMotionOfRoots(settings_node *Root) {
  SelectSettingsOption(FindCategoryWithSetting(Root, 185), 185, 177);
}

// A root walking in a straight line at constant speed with "Constant Motion
// Extraction": the walk becomes the loop translation and the root stays put.
TEST(AnimationExport, ConstantMotionExtractionTakesAStraightWalkOffTheRoot) {
  generated_scene Scene = PropertyScene(1, 3);
  Scene.Animate("Lcl Translation", {"X", "Y", "Z"}, {{{1, 0}, {3, 40}}, {{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}});
  std::string const Settings = WriteExportSettingsFileWith("animation_cme.tvs", NativePlatformOptionId,
                                                           NoCompressionOptionId, ExtractConstantMotionOfRoots);
  exported E(Scene.Write("anim_cme.fbx"), "anim_cme", Settings);
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_track_group const *Group = GroupNamed(E.Animation(), "Hip");
  ASSERT_NE(Group, nullptr);
  EXPECT_EQ(Group->AccumulationFlags, 3);
  EXPECT_NEAR(Group->LoopTranslation[0], 40.0f, 1e-4f);
  EXPECT_EQ(Group->LoopTranslation[1], 0.0f);
  torvex_periodic_loop const *Periodic = Group->PeriodicLoop;
  EXPECT_EQ(Periodic, nullptr);
  ASSERT_EQ(Group->TransformTrackCount, 1);
  for (torvex_real32 Time : {0.0f, 0.7f, 2.0f}) {
    torvex_real32 P[3];
    Evaluate(Group->TransformTracks[0].PositionCurve, 3, Time, P);
    EXPECT_NEAR(P[0], 0.0f, 1e-4f) << Time;
  }
}

// Takes of no frames and takes that stop before they start sample the pose
// at the start once: one sample, TimeStep and Duration 0, every track a
// constant; a backwards take warns.
// Linear keys every 5 frames turn sharply at every key; every one of the
// fitted transform tracks stays within its tolerance at every sample.
TEST(AnimationExport, LinearKeysEveryFiveFramesStayWithinTolerance) {
  generated_scene Scene(0, 4);
  std::vector<std::vector<std::pair<double, double>>> Translation(3), Rotation(3), Scaling(3);
  for (int k = 0; k <= 24; ++k) {
    double const Time = k * 5 / 30.0, Zig = (k % 2 ? 1.0 : -1.0) * (1 + k % 3);
    for (int c = 0; c < 3; ++c) {
      Translation[c].push_back({Time, Zig * (0.3 + 0.1 * c)});
      Rotation[c].push_back({Time, Zig * (7.0 + 5.0 * c) + 3.0 * k});
      Scaling[c].push_back({Time, 1.0 + Zig * 0.02 * (c + 1)});
    }
  }
  Scene.Animate("Lcl Translation", {"X", "Y", "Z"}, Translation);
  Scene.Animate("Lcl Rotation", {"X", "Y", "Z"}, Rotation);
  Scene.Animate("Lcl Scaling", {"X", "Y", "Z"}, Scaling);
  std::string const Path = Scene.Write("anim_linear_keys.fbx");
  exported E(Path, "anim_linear_keys", NativeSettings());
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_animation const *A = E.Animation();
  ASSERT_NE(A, nullptr);
  torvex_track_group const *Group = GroupNamed(A, "Hip");
  ASSERT_NE(Group, nullptr);
  ASSERT_EQ(Group->TransformTrackCount, 1);
  ExpectTracksFollowScene(Group, A, "Take", 120, 0.1 * 1.001, E.Outcome.Log, Path);
}

// A take of 60 frames at 30000/1001 frames a second as Blender writes it
// (TimeMode 9, every time rounded to a tick, as a frame is not a whole
// number of ticks) with a bone that flickers 20 degrees every frame: the
// take is 60 frames, its every frame is sampled at the file's frame (within
// a thousandth of a frame) and the bone follows the scene there within
// 0.1 degree. Taken for 59 frames, the samples drifted off the file's
// frames and the bone missed by up to 10 degrees.
TEST(AnimationExport, NtscTakeIsSampledAtTheFilesOwnFrames) {
  double const Rate = 30000.0 / 1001.0;
  long long const Stop = generated_scene::Ticks(60 / Rate);
  generated_scene Scene(0, Stop, 0);
  Scene.GlobalProperties = "  P: \"TimeMode\", \"enum\", \"\", \"\",9\n";
  long long const Shin = Scene.AddBoneChain({"Shin"});
  std::vector<std::pair<double, double>> Flicker, Still;
  for (int f = 0; f <= 60; ++f) {
    Flicker.push_back({f / Rate, f % 2 ? 10.0 : -10.0});
    Still.push_back({f / Rate, 0.0});
  }
  Scene.Animate("Lcl Rotation", {"X", "Y", "Z"}, {Flicker, Still, Still}, Shin);
  std::string const Path = Scene.Write("anim_ntsc_flicker.fbx");
  exported E(Path, "anim_ntsc_flicker", NativeSettings());
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  torvex_animation const *A = E.Animation();
  ASSERT_NE(A, nullptr);
  torvex_int32 const PerFrame = (torvex_int32)A->Oversampling;
  ASSERT_GE(PerFrame, 1);
  torvex_int32 const Frames = (torvex_int32)std::lround(A->Duration / A->TimeStep) / PerFrame;
  EXPECT_EQ(Frames, 60);
  animation_timing Timing;
  ComputeAnimationTiming(0, Stop, Frames, PerFrame, false, &Timing);
  for (torvex_int32 f = 0; f <= 60; ++f) {
    double const Sampled = (double)GetAnimationSampleTime(&Timing, 0, (torvex_int64)f * PerFrame) / TicksPerSecond;
    EXPECT_NEAR(Sampled * Rate, f, 0.001) << "frame " << f;
  }
  torvex_track_group const *Group = GroupNamed(A, "Hip");
  ASSERT_NE(Group, nullptr);
  ASSERT_EQ(Group->TransformTrackCount, 2);
  ExpectTracksFollowScene(Group, A, "Take", 60, 0.1 * 1.001, E.Outcome.Log, Path, Rate);
}

TEST(AnimationExport, EmptyAndBackwardTakesSampleTheStartOnce) {
  struct take_case {
    char const *Name;
    double Start, Stop;
    bool Warns;
  } const Cases[] = {
      {"anim_zero_frames", 1, 1, false},
      {"anim_backwards", 2, 1, true},
  };
  for (take_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    exported E(PropertyScene(Case.Start, Case.Stop).Write(std::string(Case.Name) + ".fbx"), Case.Name,
               NativeSettings());
    ASSERT_TRUE(E.Error.empty()) << E.Error;
    torvex_animation const *A = E.Animation();
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->TimeStep, 0.0f);
    EXPECT_EQ(A->Duration, 0.0f);
    EXPECT_EQ(E.Outcome.Log.find("Take stops before it starts") != std::string::npos, Case.Warns) << E.Outcome.Log;
    torvex_track_group const *Group = GroupNamed(A, "Hip");
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(Group->TransformTrackCount, 1);
    EXPECT_EQ(Group->VectorTrackCount, 0);  // one sample: every vector track is constant
  }
}

// Every curve of the animation evaluated at every sample time and between
// them: false at the first value that is not finite.
::testing::AssertionResult EveryCurveEvaluatesFinite(torvex_animation const *A) {
  for (torvex_int32 g = 0; A && g < A->TrackGroupCount; ++g) {
    torvex_track_group const *Group = Entry(A->TrackGroups, g);
    std::vector<std::pair<torvex_curve2 const *, torvex_int32>> Curves;
    for (torvex_int32 t = 0; t < Group->TransformTrackCount; ++t) {
      Curves.push_back({&Group->TransformTracks[t].PositionCurve, 3});
      Curves.push_back({&Group->TransformTracks[t].OrientationCurve, 4});
      Curves.push_back({&Group->TransformTracks[t].ScaleShearCurve, 9});
    }
    for (torvex_int32 t = 0; t < Group->VectorTrackCount; ++t)
      Curves.push_back({&Group->VectorTracks[t].ValueCurve, Group->VectorTracks[t].Dimension});
    for (size_t c = 0; c < Curves.size(); ++c)
      for (torvex_int32 Half = 0; Half <= 2 * (torvex_int32)std::lround(A->Duration / A->TimeStep); ++Half) {
        torvex_real32 Value[16];
        Evaluate(*Curves[c].first, Curves[c].second, 0.5f * (torvex_real32)Half * A->TimeStep, Value);
        for (torvex_int32 i = 0; i < Curves[c].second; ++i)
          if (!std::isfinite(Value[i]))
            return ::testing::AssertionFailure() << Group->Name << " curve " << c << " at half step " << Half;
      }
  }
  return ::testing::AssertionSuccess();
}

// A curve without knots that evaluates to Identity (Dimension values).
bool HoldsIdentity(torvex_curve2 const &Curve, torvex_int32 Dimension, torvex_real32 const *Identity) {
  torvex_real32 Value[16];
  Evaluate(Curve, Dimension, 0.5f, Value, Identity);
  return GetKnotCount(&Curve) == 0 && std::memcmp(Value, Identity, sizeof(torvex_real32) * Dimension) == 0;
}

// Keys past real32 (1e39 on a user property) and keys that are not a number
// (on a user property and on the rotation of a second model, Tail, which
// the decomposition turns into the identity rotation and a position and
// scale that are not numbers): each such track or curve is left out with a
// warning naming it, a transform slot holds the identity, and every curve
// written evaluates finite. A translation to 3e38, whose fit overflows, is
// held by a keyed form of its samples, which are finite.
TEST(AnimationExport, KeysNotFiniteLeaveTheirTracksOutWithAWarning) {
  generated_scene Scene(1, 3);
  long long const Tail = Scene.AddBoneChain({"Tail"}, 0);
  Scene.Animate("Glow", {"Glow"}, {{{1, 0}, {2, 1e39}, {3, 4}}});
  Scene.Animate("Count", {"Count"}, {{{1, 2}, {2, std::nan("")}, {3, 8}}});
  Scene.Animate("Aim", {"X", "Y", "Z"}, {{{1, 0}, {3, 1}}, {{1, 1}, {3, -1}}, {{1, 0.5}, {3, 0.5}}});
  Scene.Animate("Lcl Translation", {"X", "Y", "Z"}, {{{1, 0}, {3, 3e38}}, {{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}});
  Scene.Animate("Lcl Rotation", {"X", "Y", "Z"}, {{{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}, {{1, 0}, {2, std::nan("")}, {3, 90}}},
                Tail);
  exported E(Scene.Write("anim_not_finite.fbx"), "anim_not_finite", NativeSettings());
  ASSERT_TRUE(E.Error.empty()) << E.Error;
  EXPECT_EQ(E.Outcome.ExitCode, 0);
  std::string const &Log = E.Outcome.Log;
  for (char const *Warning : {"Track Glow of Hip is not finite at sample ", "Track Count of Hip is not finite at sample ",
                              "The position of track Tail of Tail is not finite at sample 1; it holds the identity",
                              "The scale/shear of track Tail of Tail is not finite at sample 1; it holds the identity"})
    EXPECT_NE(Log.find(Warning), std::string::npos) << Warning << "\n" << Log;
  torvex_track_group const *Group = GroupNamed(E.Animation(), "Hip");
  ASSERT_NE(Group, nullptr);
  ASSERT_EQ(Group->VectorTrackCount, 1);
  EXPECT_STREQ(Group->VectorTracks[0].Name, "Aim");
  torvex_real32 const Zero[3] = {};
  ASSERT_EQ(Group->TransformTrackCount, 1);
  EXPECT_STREQ(Group->TransformTracks[0].Name, "Hip");
  EXPECT_EQ(Log.find("The position curve of track Hip of Hip is not finite"), std::string::npos) << Log;
  EXPECT_GE(GetKnotCount(&Group->TransformTracks[0].PositionCurve), 2);
  torvex_track_group const *Tails = GroupNamed(E.Animation(), "Tail");
  ASSERT_NE(Tails, nullptr);
  ASSERT_EQ(Tails->TransformTrackCount, 1);
  EXPECT_TRUE(HoldsIdentity(Tails->TransformTracks[0].PositionCurve, 3, Zero));
  EXPECT_TRUE(HoldsIdentity(Tails->TransformTracks[0].ScaleShearCurve, 9, UnitMatrix));
  EXPECT_TRUE(EveryCurveEvaluatesFinite(E.Animation()));
}

// Holds the first sample of the bone Hip's position and scale/shear and of
// every vector track over the take, in place of what the pool fitted, with
// the pool's measure of it and the account the pool gives of the fit.
bool PoolClaimsAchieved = false;
void HoldFirstSamples(curve_fit_jobs const *Jobs) {
  for (torvex_uint32 u = 0; u < Jobs->JobStack.TotalUsedUnitCount; ++u) {
    curve_fit_job const *Job = (curve_fit_job const *)GetStackUnit(&Jobs->JobStack, (torvex_int32)u);
    bool const Hip = Job->Name && std::strcmp(Job->Name, "Hip") == 0 && Job->Component != OrientationCurveComponent;
    if (!Hip && Job->Component != VectorCurveComponent) continue;
    // Two keys, at the start and the end, both holding the first sample: a
    // vector track of one key would not be written.
    std::vector<torvex_real32> Controls(Job->Samples, Job->Samples + Job->Dimension);
    Controls.insert(Controls.end(), Job->Samples, Job->Samples + Job->Dimension);
    torvex_real32 const Knots[2] = {0.0f, (torvex_real32)(Job->SampleCount - 1) * Job->TimeStep};
    curve_builder *Builder = BeginCurve(torvex_curve_data_DaK32fC32f_type, 1, Job->Dimension, 2);
    ASSERT_NE(Builder, nullptr);
    Builder->Knots = Knots;
    Builder->Controls = Controls.data();
    torvex_curve2 *Held = EndCurve(Builder);
    ASSERT_NE(Held, nullptr);
    TorvexDeallocate(Jobs->Results[Job->ResultIndex]);
    Jobs->Results[Job->ResultIndex] = Held;
    Jobs->Achieved[Job->ResultIndex] = PoolClaimsAchieved ? 1 : 0;
    Jobs->WorstErrors[Job->ResultIndex] = MeasureJobCurveError(Job, Held);
  }
}

// Every curve outside its tolerance is named on a line of its own, the
// bone's position and its scale/shear both (not only the one that misses by
// more), and the vector track, whatever the pool says of the fit.
TEST(AnimationExport, EveryCurveOutsideItsToleranceIsNamed) {
  generated_scene Scene(1, 3);
  Scene.Animate("Lcl Translation", {"X", "Y", "Z"}, {{{1, 0}, {3, 2}}, {{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}});
  Scene.Animate("Lcl Scaling", {"X", "Y", "Z"}, {{{1, 1}, {3, 1.5}}, {{1, 1}, {3, 1}}, {{1, 1}, {3, 1}}});
  Scene.Animate("Aim", {"X", "Y", "Z"}, {{{1, 0}, {3, 1}}, {{1, 1}, {3, -1}}, {{1, 0.5}, {3, 0.5}}});
  std::string const Input = Scene.Write("anim_held.fbx");
  for (bool Claim : {false, true}) {
    SCOPED_TRACE(Claim ? "the pool claims the curves met their tolerance" : "the pool says they missed");
    PoolClaimsAchieved = Claim;
    CurveFitJobsRunHook = HoldFirstSamples;
    exported E(Input, "anim_held", NativeSettings());
    CurveFitJobsRunHook = nullptr;
    ASSERT_TRUE(E.Error.empty()) << E.Error;
    std::string const &Log = E.Outcome.Log;
    for (char const *Line : {"Track Hip of Hip misses its Position curve tolerance: 2 against 0.01; ",
                             "Track Hip of Hip misses its Scale/shear curve tolerance: 0.5 against 0.001; ",
                             "Track Aim of Hip misses its VectorTrack Curve tolerance: 2.23607 against 0.001; "})
      EXPECT_NE(Log.find(Line), std::string::npos) << Line << "\n" << Log;
    EXPECT_EQ(Log.find("Orientation curve tolerance"), std::string::npos) << Log;
  }
}

// A take the machine cannot hold (10^6 seconds of 3 bones) or too long to
// sample at all (all of FBX time) fails the export before anything is
// sampled: exit 2, an error naming the take and its figure, no file. A
// take of no whole frame (a custom rate of 1e-9 frames a second) exports its
// start and says so.
TEST(AnimationExport, TakesThatCannotBeHadFailTheExportNamingTheTake) {
  struct take_case {
    char const *Name;
    long long Start, Stop;
    char const *Rate;  // global properties; null: 30 frames a second
    torvex_int32 ExitCode;
    char const *Message;
  } const Cases[] = {
      {"anim_million_seconds", 0, generated_scene::Ticks(1e6), nullptr, 2, "Take Take needs "},
      {"anim_all_of_time", INT64_MIN, INT64_MAX, nullptr, 2, "Take Take is too long to export: "},
      {"anim_slow_rate", generated_scene::Ticks(1), generated_scene::Ticks(3),
       "  P: \"TimeMode\", \"enum\", \"\", \"\",14\n  P: \"CustomFrameRate\", \"double\", \"Number\", \"\",1e-09\n", 0,
       "Take Take lasts 2 seconds but holds no whole frame; only its pose at the start is exported"},
  };
  for (take_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    generated_scene Scene(Case.Start, Case.Stop, 0);
    Scene.AddBoneChain({"Knee", "Ankle"});
    Scene.Animate("Lcl Translation", {"X", "Y", "Z"}, {{{1, 0}, {3, 4}}, {{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}});
    if (Case.Rate) Scene.GlobalProperties = Case.Rate;
    export_outcome const Outcome =
        RunHeadlessExport(Scene.Write(std::string(Case.Name) + ".fbx"), TestTempPath(std::string(Case.Name) + ".tvx"),
                          NativeSettings());
    EXPECT_EQ(Outcome.ExitCode, Case.ExitCode) << Outcome.Log;
    EXPECT_NE(Outcome.Log.find(Case.Message), std::string::npos) << Outcome.Log;
    EXPECT_EQ(Outcome.Bytes.empty(), Case.ExitCode != 0);
    EXPECT_TRUE(Outcome.Clean);
  }
}

// The phase called directly on an imported scene, for what no FBX file can
// ask for: tracks wider than curve compression takes, takes too long to
// sample. Edit changes the graph before its settings are made.
struct phase_on_scene : phase_scene {
  phase_on_scene(std::string const &Path, void (*Edit)(tool_node_graph *Graph)) {
    if (S.Import(Path)) PreparePhaseScene(this, Path.c_str(), 8, Edit);
  }
};

// A sixteen-wide track on Hip, every component Glow's curve.
void AddWideTrack(tool_node_graph *Graph) {
  tool_vector_track *Glow = Graph->VectorTracks;
  while (Glow && std::strcmp(Glow->Name.Buffer(), "Glow") != 0) Glow = Glow->NextInGraph;
  tool_vector_track *Wide = AddToolVectorTrack(Graph);
  if (!Glow || !Wide) return;
  Wide->Bone = Glow->Bone;
  Wide->ComponentCount = 16;
  Wide->Curves.assign(16, Glow->Curves[0]);
  Wide->Name = "Wide";
  Wide->DataType = Glow->DataType;
  MergeToolNodes(Graph, Glow->Bone->Node, Wide->Node);
}

// Takes at rates whose frame is not a whole number of ticks, their times
// rounded to ticks as files store them, from frames before and after zero:
// the take's frame count (the stop's frame less the start's, in the file's
// mode) is the file's, and every frame's sample, at one and two samples a
// frame, lies on the file's frame, within a hundredth of a frame at every
// length. Counted a frame short, the samples drifted by up to a frame.
TEST(AnimationPhase, TakesAtRatesOfFramesNotWholeTicksSampleTheFilesFrames) {
  struct {
    FbxTime::EMode Mode;
    double Custom;
    long long Frames, Seconds;  // the file's rate as a fraction
  } const Rates[] = {
      {FbxTime::eNTSCFullFrame, 0, 30000, 1001}, {FbxTime::eFilmFullFrame, 0, 24000, 1001},
      {FbxTime::eFrames59dot94, 0, 60000, 1001}, {FbxTime::eFrames96, 0, 96, 1},
      {FbxTime::eFrames72, 0, 72, 1},            {FbxTime::eCustom, 29.97, 2997, 100},
  };
  struct {
    long long First, Frames;
  } const Takes[] = {{0, 60}, {1, 60}, {-10, 3069}, {7, 100000}};
  for (auto const &R : Rates) {
    FbxTime::SetGlobalTimeMode(R.Mode, R.Custom);
    auto FrameTicks = [&R](long long Frame) {  // rounded to a tick
      __int128 const Scaled = (__int128)2 * Frame * R.Seconds * (torvex_int64)TicksPerSecond;
      return (torvex_int64)((Scaled + (Scaled < 0 ? -R.Frames : R.Frames)) / (2 * R.Frames));
    };
    for (auto const &T : Takes) {
      SCOPED_TRACE(std::to_string(R.Mode) + " " + std::to_string(R.Custom) + " from frame " +
                   std::to_string(T.First) + ", " + std::to_string(T.Frames) + " frames");
      torvex_int64 const Start = FrameTicks(T.First), Stop = FrameTicks(T.First + T.Frames);
      FbxLongLong const F = FbxTime(Stop).GetFrameCount() - FbxTime(Start).GetFrameCount();
      EXPECT_EQ(F, T.Frames);
      for (torvex_int32 k : {1, 2}) {
        animation_timing Timing;
        ComputeAnimationTiming(Start, Stop, (torvex_int32)F, k, false, &Timing);
        double Worst = 0;
        for (long long f = 0; f <= T.Frames; ++f) {
          torvex_int64 const Ticks = GetAnimationSampleTime(&Timing, Start, f * k);
          Worst = std::fmax(Worst, std::fabs((double)(Ticks - FrameTicks(T.First + f)) * R.Frames /
                                             ((double)R.Seconds * TicksPerSecond)));
        }
        EXPECT_LE(Worst, 0.01) << k << " samples a frame";
      }
    }
  }
  FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
}

// Custom rates at the edges of what frames can be counted at, on both
// paths that count them: the take's timeline and the default timeline the
// frame-by-frame morph targets follow. A rate the count refuses (not
// finite, not positive, above 1e9 or below 5e-10 frames a second) is named
// on both and counts no frames; a rate it accepts counts the same frames on
// both, and the take is sampled at its frames: a bone turning 90 degrees
// over the take follows the scene at every one. The take used to count its
// frames at 30 frames a second, without a word, at rates the import did not
// take (0, not a number, -30, infinity, and 9.99e8 and 1e9, where a take of
// 999 frames kept only its first pose), and said only that the take held no
// whole frame at 1e-12, 4.9e-10 and 1.1e9.
TEST(AnimationPhase, TimelineAtEveryEdgeRateOnBothPaths) {
  struct rate_case {
    char const *Rate;    // as the file writes it
    double FramesPerSecond;
    torvex_int32 Frames;  // 0: refused
    char const *Named;   // as the warning names it; null: accepted
  } const Cases[] = {
      {"0", 0.0, 0, "0"},           {"nan", 0.0, 0, "nan"},         {"-30", 0.0, 0, "-30"},
      {"inf", 0.0, 0, "inf"},       {"1e-12", 0.0, 0, "1e-12"},     {"4.9e-10", 0.0, 0, "4.9e-10"},
      {"1.1e9", 0.0, 0, "1.1e+09"}, {"1e9", 1e9, 999, nullptr},     {"9.99e8", 9.99e8, 999, nullptr},
      {"1.0049e-8", 1.0049e-8, 2, nullptr},
  };
  for (rate_case const &Case : Cases) {
    SCOPED_TRACE(Case.Rate);
    // A refused rate's take lasts two seconds, 60 frames at the 30 frames a
    // second it used to be counted at.
    double const Seconds = Case.Named ? 2.0 : Case.Frames / Case.FramesPerSecond;
    long long const Stop = generated_scene::Ticks(Seconds);
    generated_scene Scene(0, Stop, 0);
    Scene.GlobalProperties = std::string("  P: \"TimeMode\", \"enum\", \"\", \"\",14\n") +
                             "  P: \"CustomFrameRate\", \"double\", \"Number\", \"\"," + Case.Rate + "\n" +
                             "  P: \"TimeSpanStart\", \"KTime\", \"Time\", \"\",0\n" +
                             "  P: \"TimeSpanStop\", \"KTime\", \"Time\", \"\"," + std::to_string(Stop) + "\n";
    long long const Shin = Scene.AddBoneChain({"Shin"});
    Scene.Animate("Lcl Rotation", {"X", "Y", "Z"}, {{{0, 0}, {Seconds, 90}}, {{0, 0}}, {{0, 0}}}, Shin);
    std::string const Name = std::string("anim_edge_rate_") + Case.Rate;
    std::string const Path = Scene.Write(Name + ".fbx");
    std::string const Warning = std::string("The scene's frame rate of ") + (Case.Named ? Case.Named : "") +
                                " frames per second cannot count frames";
    {
      SCOPED_TRACE("the frame-by-frame path");
      fbx_test_scene S;
      ASSERT_TRUE(S.Import(Path));
      log_capture Log;
      EXPECT_EQ(CountTimelineFrames(S.Scene), Case.Frames);
      EXPECT_EQ(Log.Contains(Warning), Case.Named != nullptr) << Log.All();
    }
    SCOPED_TRACE("the take");
    exported E(Path, Name, NativeSettings());
    ASSERT_TRUE(E.Error.empty()) << E.Error;
    EXPECT_EQ(E.Outcome.Log.find(Warning) != std::string::npos, Case.Named != nullptr) << E.Outcome.Log;
    torvex_animation const *A = E.Animation();
    ASSERT_NE(A, nullptr);
    torvex_int32 const PerFrame = (torvex_int32)A->Oversampling;
    ASSERT_GE(PerFrame, 1);
    torvex_int32 const Frames = A->TimeStep > 0.0f ? (torvex_int32)std::lround(A->Duration / A->TimeStep) / PerFrame : 0;
    EXPECT_EQ(Frames, Case.Frames);
    if (Case.Named || Frames != Case.Frames) continue;
    torvex_track_group const *Group = GroupNamed(A, "Hip");
    ASSERT_NE(Group, nullptr);
    ExpectTracksFollowScene(Group, A, "Take", Frames, 0.1 * 1.001, E.Outcome.Log, Path, Case.FramesPerSecond);
  }
}

TEST(AnimationPhase, TrackTheFitRefusesIsLeftOutWithAWarning) {
  phase_on_scene Phase(PropertyScene(1, 3).Write("anim_wide.fbx"), AddWideTrack);
  ASSERT_NE(Phase.Graph, nullptr);
  log_capture Log;
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, nullptr, nullptr);
  ASSERT_NE(Animation, nullptr);
  EXPECT_TRUE(Log.Contains("Vector track Wide could not be fitted and is left out")) << Log.All();
  ASSERT_EQ(Animation->TrackGroupCount, 1);
  torvex_track_group const *Group = Animation->TrackGroups[0];
  ASSERT_EQ(Group->VectorTrackCount, 3);
  for (torvex_int32 i = 0; i < Group->VectorTrackCount; ++i) EXPECT_STRNE(Group->VectorTracks[i].Name, "Wide");
  // Without an animation the morph step does nothing.
  ExportMorphAnimations(Phase.Tool, Phase.Graph->Takes, nullptr, &Phase.Context, nullptr);
}

void LeaveGraphAsItIs(tool_node_graph *) {}

// Cancel used to be looked at once per take: every bone was still sampled,
// fitted and reported, the bar climbing to 100%. Pressed before the take,
// the phase now stops before its first item: no sample, no fit, no group.
TEST(AnimationPhase, CancelledExportStopsAtTheSamplingAndBuildsNothing) {
  phase_on_scene Phase(PropertyScene(1, 3).Write("anim_cancel.fbx"), LeaveGraphAsItIs);
  ASSERT_NE(Phase.Graph, nullptr);
  progress_window Window = {};
  Window.Total = 100;
  CancelProgress(&Window);
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, &Window, nullptr);
  ASSERT_NE(Animation, nullptr);
  EXPECT_EQ(Animation->TrackGroupCount, 0);
  EXPECT_EQ(Window.Done, 0) << "an item was reported after the press";
  EXPECT_FALSE(Phase.Context.Refused) << "a cancel is the user's choice, not a refusal";
}

// Presses Cancel once PressAt sample times are taken, as a user may at
// any moment of the sampling, and counts the times taken.
std::atomic<torvex_int64> TimesTaken{0};
torvex_int64 PressAt = 0;
void PressCancelWhileSampling(progress_window *Window) {
  if (++TimesTaken == PressAt) CancelProgress(Window);
}

// The press used to be seen only after the sampling of the whole take:
// every sample time of every bone was still evaluated. Pressed while the
// sampling runs, on one thread or on several, each sampling thread now
// stops at its next sample time, and nothing is fitted or built.
TEST(AnimationPhase, CancelPressedWhileSamplingStopsAtTheNextSampleTime) {
  phase_on_scene Phase(PropertyScene(0, 20).Write("anim_cancel_sampling.fbx"), LeaveGraphAsItIs);
  ASSERT_NE(Phase.Graph, nullptr);
  torvex_int64 const SampleCount = 601;  // 20 s at 30 frames per second
  for (torvex_int32 Workers : {1, 8}) {
    SCOPED_TRACE(Workers);
    SetCurveFitWorkerCountOverride(Workers);
    progress_window Window = {};
    Window.Total = 100;
    TimesTaken = 0;
    PressAt = 40;
    SampleTakenHook = PressCancelWhileSampling;
    torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, &Window, nullptr);
    SampleTakenHook = nullptr;
    SetCurveFitWorkerCountOverride(-1);
    ASSERT_NE(Animation, nullptr);
    EXPECT_TRUE(IsProgressCancelled(&Window));
    // Every other thread finishes the sample time it is taking.
    EXPECT_GE(TimesTaken.load(), PressAt);
    EXPECT_LT(TimesTaken.load(), PressAt + Workers) << "of " << SampleCount << " sample times";
    EXPECT_EQ(Animation->TrackGroupCount, 0);
    EXPECT_EQ(Window.Done, 1) << "only \"Sampling bones\" is reported";
    EXPECT_FALSE(Phase.Context.Refused);
  }
}

// The set-up of a long take (its nodes listed, its memory checked, its
// samples allocated and cleared) ran on the window's thread without a look
// at Cancel: a press went unanswered until "Sampling bones", which then
// showed as if nothing had happened. It now runs while the window answers,
// and a press during it stops the take before its sampling: no item is
// reported, no sample time taken, nothing built.
TEST(AnimationPhase, CancelWhileALongTakeIsSetUpStopsBeforeItsSampling) {
  phase_on_scene Phase(PropertyScene(0, 420).Write("anim_cancel_set_up.fbx"), LeaveGraphAsItIs);
  ASSERT_NE(Phase.Graph, nullptr);
  progress_window Window = {};
  Window.Total = 100;
  TimesTaken = 0;
  PressAt = -1;  // the hook only counts
  SampleTakenHook = PressCancelWhileSampling;
  // Pressed just before the phase's first piece of work off the window's
  // thread, as a user presses while it runs.
  ResponsiveWorkHook = [](progress_window *Pressed) { CancelProgress(Pressed); };
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, &Window, nullptr);
  ResponsiveWorkHook = nullptr;
  SampleTakenHook = nullptr;
  EndResponsiveWorker(&Window);
  ASSERT_NE(Animation, nullptr);
  EXPECT_TRUE(IsProgressCancelled(&Window));
  EXPECT_EQ(Window.Done, 0) << "\"Sampling bones\" was reported after the press";
  EXPECT_EQ(TimesTaken.load(), 0) << "of 12601 sample times";
  EXPECT_EQ(Animation->TrackGroupCount, 0);
  EXPECT_FALSE(Phase.Context.Refused);
}

// Presses Cancel in PressedWindow once PressAt tracks' sample arrays are
// allocated, and counts the tracks allocated.
progress_window *PressedWindow = nullptr;
std::atomic<torvex_int32> TracksAllocated{0};
void PressCancelWhileAllocating(torvex_int32) {
  if (++TracksAllocated == PressAt) CancelProgress(PressedWindow);
}

// A press during the allocation of a long take's samples used to be seen
// only once every track's arrays were allocated and cleared, which on a
// long rig takes seconds. The allocation now stops before its next track:
// no more arrays, no sample time taken, nothing built, and no error, as a
// Cancel is no failure.
TEST(AnimationPhase, CancelWhileALongTakeIsAllocatedStopsBeforeItsNextTrack) {
  generated_scene Scene = PropertyScene(0, 20);
  Scene.AddBoneChain({"Spine", "Chest", "Neck", "Head", "Arm", "Forearm", "Hand", "Finger"});
  phase_on_scene Phase(Scene.Write("anim_cancel_allocating.fbx"), LeaveGraphAsItIs);
  ASSERT_NE(Phase.Graph, nullptr);
  progress_window Window = {};
  Window.Total = 100;
  PressedWindow = &Window;
  TimesTaken = 0;
  TracksAllocated = 0;
  PressAt = 3;
  SampleTakenHook = PressCancelWhileSampling;  // only counts: PressAt is passed first
  SampledTrackAllocatedHook = PressCancelWhileAllocating;
  log_capture Log;
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, &Window, nullptr);
  SampledTrackAllocatedHook = nullptr;
  SampleTakenHook = nullptr;
  EndResponsiveWorker(&Window);
  ASSERT_NE(Animation, nullptr);
  EXPECT_TRUE(IsProgressCancelled(&Window));
  EXPECT_EQ(TracksAllocated.load(), PressAt) << "of 9 tracks";
  EXPECT_EQ(TimesTaken.load(), 0) << "sample times were taken after the press";
  EXPECT_EQ(Window.Done, 0) << "\"Sampling bones\" was reported after the press";
  EXPECT_EQ(Animation->TrackGroupCount, 0);
  EXPECT_EQ(Log.CountOfType(ErrorLog), 0) << Log.All();
  EXPECT_FALSE(Phase.Context.Refused) << "a cancel is the user's choice, not a refusal";
}

// Memory that ran out while the sampling ran off the window's thread used
// to end the program (std::terminate): nothing carried the exception. It
// now reaches the caller, which refuses the export as it does for any
// thread's lack of memory.
TEST(AnimationPhase, MemoryThatRunsOutWhileSamplingReachesTheCaller) {
  phase_on_scene Phase(PropertyScene(1, 3).Write("anim_sampling_no_memory.fbx"), LeaveGraphAsItIs);
  ASSERT_NE(Phase.Graph, nullptr);
  progress_window Window = {};
  SetCurveFitWorkerCountOverride(1);
  SampleTakenHook = [](progress_window *) { throw std::bad_alloc(); };
  EXPECT_THROW(ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, &Window, nullptr), std::bad_alloc);
  SampleTakenHook = nullptr;
  SetCurveFitWorkerCountOverride(-1);
}

// A thread the phase needs that cannot be started refuses the export, as
// a failed allocation does: the take's tracks cannot be vouched for.
TEST(AnimationPhase, ThreadThatCannotStartRefusesTheExport) {
  phase_on_scene Phase(PropertyScene(1, 3).Write("anim_no_thread.fbx"), LeaveGraphAsItIs);
  ASSERT_NE(Phase.Graph, nullptr);
  progress_window Window = {};
  log_capture Log;
  RefuseResponsiveThreads = true;
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, &Window, nullptr);
  RefuseResponsiveThreads = false;
  ASSERT_NE(Animation, nullptr);
  EXPECT_TRUE(Phase.Context.Refused);
  EXPECT_TRUE(Log.Contains("Unable to start a thread to keep the progress window answering")) << Log.All();
}

// A track group without a name used to be named by nothing: "Track Bip01
// Schritte of  misses its ...".
TEST(AnimationPhase, MessagesNameAGroupWithoutANameUnnamed) {
  fit_review const Review = {FitMissed, 2.0, 0.01, 0.0, 0.0};
  for (char const *Group : {"", (char const *)nullptr}) {
    log_capture Log;
    WarnOfMissedTolerance("Bip01 Schritte", Group, PositionCurveComponent, Review);
    EXPECT_TRUE(Log.Contains("Track Bip01 Schritte of (unnamed) misses its Position curve tolerance")) << Log.All();
  }
}

void MakeTakeTooLong(tool_node_graph *Graph) { Graph->Takes->FrameCount = 0x7FFFFFFF; }

TEST(AnimationPhase, TakeTooLongToSampleLogsAnErrorAndKeepsTheRecordWithoutTracks) {
  phase_on_scene Phase(PropertyScene(1, 3).Write("anim_long.fbx"), MakeTakeTooLong);
  ASSERT_NE(Phase.Graph, nullptr);
  log_capture Log;
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, nullptr, nullptr);
  ASSERT_NE(Animation, nullptr);
  EXPECT_EQ(Phase.Context.Root.AnimationCount, 1);
  EXPECT_TRUE(Log.Contains("Take Take is too long to export: 4294967295 samples")) << Log.All();
  EXPECT_TRUE(Phase.Context.Refused);  // the export writes nothing
  EXPECT_EQ(Animation->TrackGroupCount, 0);
  EXPECT_EQ(Phase.Context.Root.TrackGroupCount, 0);
}

// Smile's weight curve taken off, its static weight set to 37.5.
void StillSmile(tool_node_graph *Graph) {
  FbxBlendShape *Deformer = Graph->BlendShapes ? FbxCast<FbxBlendShape>(Graph->BlendShapes->BlendShape) : nullptr;
  for (int c = 0; Deformer && c < Deformer->GetBlendShapeChannelCount(); ++c) {
    FbxBlendShapeChannel *Channel = Deformer->GetBlendShapeChannel(c);
    if (std::strcmp(Channel->GetName(), "Smile") != 0) continue;
    FbxProperty Weight = Channel->DeformPercent.GetProperty();
    while (FbxAnimCurveNode *Node = Weight.GetCurveNode()) Weight.DisconnectSrcObject(Node);
    Channel->DeformPercent.Set(37.5);
  }
}

// Smile's weight curve taken off, its static weight not a number.
void SmileNotANumber(tool_node_graph *Graph) {
  StillSmile(Graph);
  FbxBlendShape *Deformer = Graph->BlendShapes ? FbxCast<FbxBlendShape>(Graph->BlendShapes->BlendShape) : nullptr;
  for (int c = 0; Deformer && c < Deformer->GetBlendShapeChannelCount(); ++c)
    if (std::strcmp(Deformer->GetBlendShapeChannel(c)->GetName(), "Smile") == 0)
      Deformer->GetBlendShapeChannel(c)->DeformPercent.Set(std::nan(""));
}

TEST(AnimationPhase, ChannelWhoseWeightIsNotFiniteIsLeftOutWithAWarning) {
  phase_on_scene Phase(SharedFixturePath("blend_shapes.fbx"), SmileNotANumber);
  ASSERT_NE(Phase.Graph, nullptr);
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, nullptr, nullptr);
  ASSERT_NE(Animation, nullptr);
  log_capture Log;
  ExportMorphAnimations(Phase.Tool, Phase.Graph->Takes, Animation, &Phase.Context, nullptr);
  EXPECT_TRUE(Log.Contains("Track Smile of Face is not finite at sample 0 and is left out")) << Log.All();
  EXPECT_FALSE(Phase.Context.Refused);
  ASSERT_GE(Animation->TrackGroupCount, 1);
  torvex_track_group const *Morphs = Animation->TrackGroups[Animation->TrackGroupCount - 1];
  ASSERT_EQ(Morphs->VectorTrackCount, 2);
  EXPECT_STREQ(Morphs->VectorTracks[0].Name, "Blink");
  EXPECT_STREQ(Morphs->VectorTracks[1].Name, "Puff");
}

TEST(AnimationPhase, ChannelWithoutWeightCurveKeepsItsStaticWeight) {
  phase_on_scene Phase(SharedFixturePath("blend_shapes.fbx"), StillSmile);
  ASSERT_NE(Phase.Graph, nullptr);
  torvex_animation *Animation = ExportAnimation(Phase.Tool, Phase.Graph->Takes, &Phase.Context, nullptr, nullptr);
  ASSERT_NE(Animation, nullptr);
  ExportMorphAnimations(Phase.Tool, Phase.Graph->Takes, Animation, &Phase.Context, nullptr);
  ASSERT_GE(Animation->TrackGroupCount, 1);
  torvex_track_group const *Morphs = Animation->TrackGroups[Animation->TrackGroupCount - 1];
  EXPECT_EQ(Morphs->AccumulationFlags, 8);
  ASSERT_EQ(Morphs->VectorTrackCount, 3);
  torvex_vector_track const &Smile = Morphs->VectorTracks[2];
  EXPECT_STREQ(Smile.Name, "Smile");
  EXPECT_EQ(GetKnotCount(&Smile.ValueCurve), 1);
  for (torvex_real32 Time : {0.0f, 0.5f, 1.0f}) {
    torvex_real32 Value = 0;
    Evaluate(Smile.ValueCurve, 1, Time, &Value);
    EXPECT_EQ(Value, 37.5f) << Time;
  }
  EXPECT_GE(GetKnotCount(&Morphs->VectorTracks[0].ValueCurve), 2);  // Blink still moves
}

}  // namespace
