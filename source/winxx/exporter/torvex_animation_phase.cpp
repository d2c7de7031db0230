#include "torvex_animation_phase.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fbx_torvex_text_keys.h"
#include "fbx_torvex_tool_context.h"
#include "fbx_torvex_tool_interface.h"
#include "fbxsdk.h"
#include "torvex_animation_fit_jobs.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_export_platform.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_progress_window.h"
#include "torvex_reproducible_math.h"
#include "torvex_root_motion.h"
#include "torvex_sampled_animation.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_side_by_side.h"
#include "torvex_skeleton_phase.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_track_group_builder.h"
#include "torvex_transform.h"

void (*SampleTakenHook)(progress_window *Window) = nullptr;

namespace {

enum : torvex_uint32 {
  DefaultLoopCountSettingId = 284,       // "Default Loop Count"
  ClampedLoopingSettingId = 294,         // "Clamped looping by default"
  SyntheticOversamplingSettingId = 260,  // "Use synthetic oversampling"
  IncludeVectorTracksSettingId = 261,    // "Include vector tracks"
  ProtectConstantTracksSettingId = 252,  // "Protect constant tracks"
  MoveToOriginSettingId = 97,            // "Move to Origin"
  RootMotionTypeSettingId = 185,         // "Root Motion Type"
  ConstantMotionOptionId = 177,          // "Constant Motion Extraction (CME)"
  VariableDeltaOptionId = 178,           // "Variable Delta Accumulation (VDA)"
  FirstPositionToleranceSettingId = 158, // X, Y, Z: 158 .. 160
  FirstRotationToleranceSettingId = 161, // X, Y, Z: 161 .. 163
  AccumulatorNeighborhoodSettingId = 229 // "Use Accumulator Neighborhood"
};

enum : torvex_int32 {
  ConstantMotionAccumulation = 0x1,
  VariableDeltaAccumulation = 0x4,
  MaxVectorTrackDimension = 16,
  MaxSampleCount = 0x7FFFFFFF
};

// One graph node's working state for the take.
struct vector_track_state {
  tool_vector_track *Track;
  torvex_real32 *Samples;  // Dimension x VectorSampleCount, or null: not sampled
  torvex_int64 Job;        // -1: none
  bool LeftOut;            // its samples are not finite: not fitted, already reported
};

struct node_state {
  tool_node *Node;
  bool Included;
  sampled_animation *Samples;      // null: nothing sampled for the node
  torvex_int32 BoneCount;          // included bones; the b-th is track b
  tool_bone **Bones;
  torvex_int64 *BoneJobs;          // 3 per included bone: position, orientation, scale/shear
  torvex_real32 LoopTranslation[3];
  torvex_periodic_loop PeriodicLoop;
  bool HasPeriodicLoop;
  torvex_transform InitialPlacement;
  torvex_int32 VectorTrackCount;
  vector_track_state *VectorTracks;
};

struct take_export {
  tool_context *Tool;
  take_range *Take;
  char const *TakeName;
  phase_context *Context;
  progress_window *Window;
  animation_timing Timing;
  torvex_int32 NodeCount;
  node_state *Nodes;
  bool AnyBone;
  curve_fit_jobs *Jobs;  // one per track, once the take is sampled
};

bool IsBoneIncluded(tool_bone const *Bone) { return Bone && IsItemIncluded(Bone->TrackGroupSettings); }

char const *InternBoneName(phase_context *Context, tool_bone const *Bone) {
  return Bone->SceneNode ? MapString(Context->Strings, Bone->SceneNode->GetName()) : nullptr;
}

void ClearNodeState(node_state *State, tool_node *Node) {
  *State = node_state{};
  State->Node = Node;
  MakeIdentityTransform(&State->InitialPlacement);
}

void FreeNodeState(node_state *State) {
  FreeSampledAnimation(State->Samples);
  for (torvex_int32 i = 0; i < State->VectorTrackCount; ++i) TorvexDeallocate(State->VectorTracks[i].Samples);
  TorvexDeallocate(State->VectorTracks);
  TorvexDeallocate(State->BoneJobs);
  TorvexDeallocate(State->Bones);
  *State = node_state{};
}

void FreeTakeExport(take_export *Export) {
  DestroyCurveFitJobs(Export->Jobs);
  Export->Jobs = nullptr;
  for (torvex_int32 i = 0; Export->Nodes && i < Export->NodeCount; ++i) FreeNodeState(&Export->Nodes[i]);
  TorvexDeallocate(Export->Nodes);
  Export->Nodes = nullptr;
}

// A cleared array of Count reals (64-bit size), or null.
torvex_real32 *AllocateClearedReals(torvex_int64 Count) {
  torvex_real32 *Values = TorvexAllocateArray(torvex_real32, (torvex_uint64)Count);
  if (Values) std::memset(Values, 0, (size_t)Count * sizeof(torvex_real32));
  return Values;
}

// The included bones of an included node; their samples come later
// (AllocateNodeSamples), once the take is known to fit in memory.
bool SetUpNodeBones(take_export *Export, node_state *State) {
  tool_node *Node = State->Node;
  State->Bones = TorvexAllocateArray(tool_bone *, (torvex_uint64)Node->BoneCount + 1);
  State->BoneJobs = TorvexAllocateArray(torvex_int64, 3 * ((torvex_uint64)Node->BoneCount + 1));
  if (!State->Bones || !State->BoneJobs) return false;
  for (tool_bone *Bone = Node->Bones; Bone && State->BoneCount < (torvex_int32)Node->BoneCount;
       Bone = Bone->NextInNode) {
    if (!IsBoneIncluded(Bone)) continue;
    State->BoneJobs[3 * State->BoneCount] = State->BoneJobs[3 * State->BoneCount + 1] =
        State->BoneJobs[3 * State->BoneCount + 2] = -1;
    State->Bones[State->BoneCount++] = Bone;
  }
  if (State->BoneCount > 0) Export->AnyBone = true;
  return true;
}

bool IsSampledVectorTrack(tool_vector_track const *Track) {
  return Track->ComponentCount >= 1 && Track->ComponentCount <= MaxVectorTrackDimension;
}

// The node's vector tracks; those of dimension 1 to 16 get a buffer later.
bool SetUpNodeVectorTracks(node_state *State) {
  tool_node *Node = State->Node;
  if (Node->VectorTrackCount == 0) return true;
  State->VectorTracks = TorvexAllocateArray(vector_track_state, Node->VectorTrackCount);
  if (!State->VectorTracks) return false;
  for (tool_vector_track *Track = Node->VectorTracks;
       Track && State->VectorTrackCount < (torvex_int32)Node->VectorTrackCount; Track = Track->NextInNode) {
    State->VectorTracks[State->VectorTrackCount++] = vector_track_state{Track, nullptr, -1, false};
  }
  return true;
}

// The flag a Cancel press sets, for the runtime's long steps to stop at;
// null without a window.
torvex_uint8 const *GetCancelFlag(progress_window const *Window) { return Window ? &Window->Cancelled : nullptr; }

// The sample buffers of an included node: its bones' and a cleared one for
// every vector track of dimension 1 to 16. False when one cannot be had or
// a Cancel press stops the allocation before its next track (what was made
// is freed with the node).
bool AllocateNodeSamples(take_export *Export, node_state *State) {
  State->Samples = BeginSampledAnimation(State->BoneCount, (torvex_int32)Export->Timing.SampleCount,
                                         GetCancelFlag(Export->Window));
  if (!State->Samples) return false;
  for (torvex_int32 i = 0; i < State->VectorTrackCount; ++i) {
    vector_track_state &Entry = State->VectorTracks[i];
    if (!IsSampledVectorTrack(Entry.Track)) continue;
    if (IsProgressCancelled(Export->Window)) return false;
    Entry.Samples =
        AllocateClearedReals((torvex_int64)Entry.Track->ComponentCount * Export->Timing.VectorSampleCount);
    if (!Entry.Samples) return false;
  }
  return true;
}

// Every included node's buffers; false as for one node's, a Cancel press
// also stopping it between nodes.
bool AllocateSamples(take_export *Export) {
  for (torvex_int32 n = 0; n < Export->NodeCount; ++n) {
    if (!Export->Nodes[n].Included) continue;
    if (IsProgressCancelled(Export->Window) || !AllocateNodeSamples(Export, &Export->Nodes[n])) return false;
  }
  return true;
}

// What sampling and fitting the take will ask for, from the set-up nodes.
torvex_int64 EstimateTakeExportBytes(take_export const *Export) {
  torvex_int64 Bones = 0, VectorValues = 0;
  for (torvex_int32 n = 0; n < Export->NodeCount; ++n) {
    node_state const &State = Export->Nodes[n];
    if (!State.Included) continue;
    Bones += State.BoneCount;
    for (torvex_int32 i = 0; i < State.VectorTrackCount; ++i)
      if (IsSampledVectorTrack(State.VectorTracks[i].Track)) VectorValues += State.VectorTracks[i].Track->ComponentCount;
  }
  animation_timing const &Timing = Export->Timing;
  return EstimateTakeBytes(Timing.SampleCount, Bones, Timing.VectorSampleCount, VectorValues,
                           GetDefaultCurveFitWorkerCount());
}

bool SetUpNodes(take_export *Export) {
  tool_node_graph *Graph = Export->Context->Graph;
  Export->Nodes = TorvexAllocateArray(node_state, (torvex_uint64)Graph->NodeCount + 1);
  if (!Export->Nodes) return false;
  bool Whole = true;
  ForEachToolNode(Graph, [&](tool_node *Node) {
    if (Export->NodeCount >= (torvex_int32)Graph->NodeCount) return;
    node_state *State = &Export->Nodes[Export->NodeCount++];
    ClearNodeState(State, Node);
    State->Included = IsItemIncluded(Node->TrackGroupSettings);
    if (!State->Included || !Whole) return;
    Whole = SetUpNodeBones(Export, State);
    if (Whole && GetSettingInt(Node->TrackGroupSettings, IncludeVectorTracksSettingId))
      Whole = SetUpNodeVectorTracks(State);
  });
  return Whole;
}

// Sample Index of a vector track: each curve evaluated at Time.
void SampleVectorTrack(vector_track_state const &Entry, torvex_int64 Index, FbxTime Time) {
  torvex_int64 const Dimension = Entry.Track->ComponentCount;
  for (torvex_int64 c = 0; c < Dimension && c < (torvex_int64)Entry.Track->Curves.size(); ++c) {
    FbxAnimCurve *Curve = Entry.Track->Curves[(size_t)c];
    Entry.Samples[Dimension * Index + c] = Curve ? Curve->Evaluate(Time) : 0.0f;
  }
}

void SampleNode(take_export *Export, tool_context *Tool, node_state *State, torvex_int64 s, bool Transforms) {
  torvex_int64 const k = Export->Timing.Oversampling;
  if (Transforms)
    for (torvex_int32 b = 0; b < State->BoneCount; ++b) {
      torvex_real32 Local[16], Global[16];
      DecomposeNodeTransform(Tool, State->Bones[b], Local, Local + 3, Local + 7, Global, Global + 3, Global + 7);
      SetSampledTransform(State->Samples, b, (torvex_int32)s, Local, Local + 3, Local + 7);
    }
  bool const Oversampled = Export->Timing.VectorSampleCount == Export->Timing.SampleCount;
  if (!Oversampled && s % k != 0) return;
  torvex_int64 const Index = Oversampled ? s : s / k;
  for (torvex_int32 i = 0; i < State->VectorTrackCount; ++i)
    if (State->VectorTracks[i].Samples) SampleVectorTrack(State->VectorTracks[i], Index, FbxTime(Tool->EvaluationTime));
}

// Samples [First, End) of every node with Tool's evaluation time and
// globals; stops at the next sample time once Cancel is pressed.
void SampleRange(take_export *Export, tool_context *Tool, torvex_int64 First, torvex_int64 End) {
  animation_timing const &Timing = Export->Timing;
  bool const Synthetic = GetSettingInt(Export->Take->Settings, SyntheticOversamplingSettingId) != 0;
  for (torvex_int64 s = First; s < End && !IsProgressCancelled(Export->Window); ++s) {
    Tool->EvaluationTime = GetAnimationSampleTime(&Timing, Export->Take->StartTime, s);
    bool const Transforms = s % Timing.Oversampling == 0 || !Synthetic;
    for (torvex_int32 n = 0; n < Export->NodeCount; ++n)
      if (Export->Nodes[n].Samples) SampleNode(Export, Tool, &Export->Nodes[n], s, Transforms);
    if (SampleTakenHook) SampleTakenHook(Export->Window);
  }
}

// Every sample time is evaluated on its own and writes only its own
// samples, so runs of samples go side by side on the pool's threads, each
// with a context of its own; one that cannot have one runs on the export
// thread's context afterwards. The bytes never depend on the thread count.
void SampleTakeSideBySide(take_export *Export) {
  torvex_int64 const Count = Export->Timing.SampleCount;
  torvex_int32 const Threads = GetCurveFitWorkerCount();
  torvex_int32 const Runs = Threads > 1 && Count >= 64 ? 4 * Threads : 1;
  if (Runs == 1) {
    SampleRange(Export, Export->Tool, 0, Count);
    return;
  }
  std::vector<torvex_uint8> Done((size_t)Runs, 0);
  RunSideBySide(Runs, Threads, [&](torvex_int32 Run) {
    tool_context *Tool = CreateEvaluationContext(Export->Tool);
    if (!Tool) return;
    try {
      SampleRange(Export, Tool, Count * Run / Runs, Count * (Run + 1) / Runs);
    } catch (...) {
      // Memory ran out while sampling: the run's context goes too, and
      // the caller sees what was thrown.
      FreeEvaluationContext(Tool);
      throw;
    }
    FreeEvaluationContext(Tool);
    Done[(size_t)Run] = 1;
  });
  for (torvex_int32 Run = 0; Run < Runs; ++Run)
    if (!Done[(size_t)Run]) SampleRange(Export, Export->Tool, Count * Run / Runs, Count * (Run + 1) / Runs);
  Export->Tool->EvaluationTime = GetAnimationSampleTime(&Export->Timing, Export->Take->StartTime, Count - 1);
}

void GetSampleTransform(sampled_animation *Samples, torvex_int32 Track, torvex_int64 s, torvex_transform *T) {
  torvex_real32 ScaleShear[9];
  GetSampledTransform(Samples, Track, (torvex_int32)s, T->Position, T->Orientation, ScaleShear);
  std::memcpy(T->ScaleShear, ScaleShear, sizeof(ScaleShear));
  T->Flags = HasPosition | HasOrientation | HasScaleShear;
  RecomputeTransformFlags(T);
}

// Fills the samples between frames by blending the frames on either side.
void OversampleSynthetically(take_export *Export) {
  animation_timing const &Timing = Export->Timing;
  torvex_int64 const k = Timing.Oversampling;
  if (k <= 1 || !GetSettingInt(Export->Take->Settings, SyntheticOversamplingSettingId)) return;
  bool const Vectors = Timing.VectorSampleCount == Timing.SampleCount;
  for (torvex_int64 s = 0; s < Timing.SampleCount && !IsProgressCancelled(Export->Window); ++s) {
    if (s % k == 0) continue;
    torvex_int64 const Low = s / k * k, High = Low + k;
    torvex_real32 const u = (torvex_real32)(s % k) / (torvex_real32)k;
    for (torvex_int32 n = 0; n < Export->NodeCount; ++n) {
      node_state *State = &Export->Nodes[n];
      if (!State->Samples) continue;
      for (torvex_int32 b = 0; b < State->BoneCount; ++b) {
        torvex_transform A, B, Blend;
        GetSampleTransform(State->Samples, b, Low, &A);
        GetSampleTransform(State->Samples, b, High, &B);
        if (A.Orientation[0] * B.Orientation[0] + A.Orientation[1] * B.Orientation[1] +
                A.Orientation[2] * B.Orientation[2] + A.Orientation[3] * B.Orientation[3] < 0.0f)
          for (torvex_real32 &c : B.Orientation) c = -c;
        LinearBlendTransform(&Blend, &A, u, &B);
        SetSampledTransform(State->Samples, b, (torvex_int32)s, Blend.Position, Blend.Orientation,
                            Blend.ScaleShear[0]);
      }
      for (torvex_int32 i = 0; Vectors && i < State->VectorTrackCount; ++i) {
        vector_track_state const &Entry = State->VectorTracks[i];
        if (!Entry.Samples) continue;
        torvex_int64 const D = Entry.Track->ComponentCount;
        for (torvex_int64 c = 0; c < D; ++c)
          Entry.Samples[D * s + c] = (1.0f - u) * Entry.Samples[D * Low + c] + u * Entry.Samples[D * High + c];
      }
    }
  }
}

// The root-motion settings of a model's track group.
struct root_motion_settings {
  torvex_real32 PositionTolerances[3];
  torvex_real32 RotationTolerances[3];
  torvex_uint32 Option;  // the selected "Root Motion Type", or 0
  bool MoveToOrigin;
  tool_bone *RootBone;
};

root_motion_settings ReadRootMotionSettings(take_export const *Export, tool_node const *Node) {
  settings_node const *Settings = Node->TrackGroupSettings;
  root_motion_settings Root;
  for (torvex_uint32 Axis = 0; Axis < 3; ++Axis) {
    Root.PositionTolerances[Axis] = GetSettingFloat(Settings, FirstPositionToleranceSettingId + Axis);
    Root.RotationTolerances[Axis] =
        ConvertRotationTolerance(GetSettingFloat(Settings, FirstRotationToleranceSettingId + Axis));
  }
  Root.Option = GetSettingOptionId(Settings, RootMotionTypeSettingId);
  Root.MoveToOrigin = GetSettingInt(Settings, MoveToOriginSettingId) != 0;
  Root.RootBone = FindModelRootBone(Export->Tool, Node);
  return Root;
}

// Takes the first sample's placement off every sample of the root bone.
void MoveTrackToOrigin(torvex_int64 Count, torvex_real32 *Positions, torvex_real32 *Orientations,
                       torvex_transform *Placement) {
  ExtractInitialPlacement(Positions, Orientations, Placement);
  torvex_real32 const Inverse[4] = {-Placement->Orientation[0], -Placement->Orientation[1],
                                    -Placement->Orientation[2], Placement->Orientation[3]};
  for (torvex_int64 s = 0; s < Count; ++s) {
    torvex_real32 *Position = Positions + 3 * s;
    torvex_real32 *Orientation = Orientations + 4 * s;
    Subtract3(Position, Position, Placement->Position);
    RotateVectorByQuaternion(Position, Inverse);
    torvex_real32 Turned[4];
    MultiplyQuaternions(Turned, Inverse, Orientation);
    Copy4(Orientation, Turned);
  }
}

settings_node const *GetVectorTrackSettings(tool_vector_track const *Track) {
  return Track->Bone ? Track->Bone->TrackGroupSettings : Track->Node->TrackGroupSettings;
}

char const *GetGroupName(take_export const *Export, tool_node const *Node) {
  char const *Name = GetToolNodeItemName(Export->Tool, Node);
  return Name ? MapString(Export->Context->Strings, Name) : nullptr;
}

char const *const TransformComponentNames[3] = {"position", "orientation", "scale/shear"};

// Whether a transform component's samples may be fitted; a component with a
// value that is not finite is reported and keeps the identity.
bool IsComponentFinite(torvex_real32 const *Samples, torvex_int32 Component, torvex_int32 N, char const *TrackName,
                       char const *GroupName) {
  static torvex_int32 const Dimensions[3] = {3, 4, 9};
  torvex_int64 const Bad = FindNonFiniteSample(Samples, Dimensions[Component], N);
  if (Bad < 0) return true;
  TorvexLog(WarningLog, ExporterLogOrigin, "The %s of track %s of %s is not finite at sample %I64d; it holds the identity",
            TransformComponentNames[Component], TrackName ? TrackName : "", GetShownTrackName(GroupName),
            (long long)Bad);
  return false;
}

// Root motion of the node's root bone, which must be finite: the placement,
// loop translation and periodic loop it makes are written as they are.
void ApplyRootMotion(take_export *Export, node_state *State, root_motion_settings const &Root,
                     torvex_real32 *Positions, torvex_real32 *Orientations) {
  torvex_int32 const N = (torvex_int32)Export->Timing.SampleCount;
  if (Root.MoveToOrigin) MoveTrackToOrigin(N, Positions, Orientations, &State->InitialPlacement);
  EnsureQuaternionContinuity(N, Orientations);
  if (Root.Option == ConstantMotionOptionId)
    State->HasPeriodicLoop =
        ExtractConstantMotion(Export->Timing.Duration, N, Positions, Orientations, Root.PositionTolerances,
                              Root.RotationTolerances, State->LoopTranslation, &State->PeriodicLoop);
  bool const Finite = FindNonFiniteSample(State->InitialPlacement.Position, 3, 1) < 0 &&
                      FindNonFiniteSample(State->InitialPlacement.Orientation, 4, 1) < 0 &&
                      FindNonFiniteSample(State->LoopTranslation, 3, 1) < 0 &&
                      FindNonFiniteSample((torvex_real32 const *)&State->PeriodicLoop,
                                          sizeof(torvex_periodic_loop) / sizeof(torvex_real32), 1) < 0;
  if (Finite) return;
  // Values near the largest real32 can overflow on the way; the group then
  // keeps no root motion rather than an infinity.
  char const *GroupName = GetGroupName(Export, State->Node);
  TorvexLog(WarningLog, ExporterLogOrigin, "The root motion of %s is not finite and is left out",
            GetShownTrackName(GroupName));
  MakeIdentityTransform(&State->InitialPlacement);
  State->LoopTranslation[0] = State->LoopTranslation[1] = State->LoopTranslation[2] = 0.0f;
  State->PeriodicLoop = torvex_periodic_loop{};
  State->HasPeriodicLoop = false;
}

void AddNodeJobs(take_export *Export, node_state *State, curve_fit_jobs *Jobs) {
  animation_timing const &Timing = Export->Timing;
  root_motion_settings const Root = ReadRootMotionSettings(Export, State->Node);
  char const *GroupName = GetGroupName(Export, State->Node);
  torvex_int32 const N = (torvex_int32)Timing.SampleCount;
  for (torvex_int32 b = 0; b < State->BoneCount; ++b) {
    tool_bone *Bone = State->Bones[b];
    char const *Name = InternBoneName(Export->Context, Bone);
    torvex_real32 *Samples[3] = {GetSampledPositions(State->Samples, b), GetSampledOrientations(State->Samples, b),
                                 GetSampledScaleShears(State->Samples, b)};
    bool Finite[3];
    for (torvex_int32 Component = 0; Component < 3; ++Component)
      Finite[Component] = IsComponentFinite(Samples[Component], Component, N, Name, GroupName);
    if (Bone == Root.RootBone && Finite[0] && Finite[1]) {
      ApplyRootMotion(Export, State, Root, Samples[0], Samples[1]);
      for (torvex_int32 Component = 0; Component < 2; ++Component)
        Finite[Component] = IsComponentFinite(Samples[Component], Component, N, Name, GroupName);
    } else {
      EnsureQuaternionContinuity(N, Samples[1]);
    }
    settings_node const *Settings = Bone->TrackGroupSettings;
    for (torvex_int32 Component = 0; Component < 3; ++Component)
      if (Finite[Component])
        State->BoneJobs[3 * b + Component] =
            AddTransformFitJob(Jobs, Settings, Component, Samples[Component], N, Timing.TimeStep, Name);
  }
  for (torvex_int32 i = 0; i < State->VectorTrackCount; ++i) {
    vector_track_state &Entry = State->VectorTracks[i];
    if (!Entry.Samples) continue;
    tool_vector_track const *Track = Entry.Track;
    torvex_int64 const Bad = FindNonFiniteSample(Entry.Samples, (torvex_int32)Track->ComponentCount,
                                                 Timing.VectorSampleCount);
    if (Bad >= 0) {
      TorvexLog(WarningLog, ExporterLogOrigin, "Track %s of %s is not finite at sample %I64d and is left out",
                Track->Name.Buffer(), GetShownTrackName(GroupName), (long long)Bad);
      Entry.LeftOut = true;
      continue;
    }
    settings_node const *Settings = GetVectorTrackSettings(Track);
    Entry.Job = AddVectorFitJob(Jobs, Settings, Entry.Samples, (torvex_int32)Track->ComponentCount,
                                (torvex_int32)Timing.VectorSampleCount, Timing.VectorTimeStep);
  }
}

torvex_int64 CountJobs(take_export const *Export) {
  torvex_int64 Count = 0;
  for (torvex_int32 n = 0; n < Export->NodeCount; ++n) {
    node_state const &State = Export->Nodes[n];
    if (!State.Samples) continue;
    Count += 3 * (torvex_int64)State.BoneCount;
    for (torvex_int32 i = 0; i < State.VectorTrackCount; ++i) Count += State.VectorTracks[i].Samples ? 1 : 0;
  }
  return Count;
}

// The text tracks of a bone's animated enumerations; true when any of them
// has keys.
bool AddBoneTextTracks(take_export const *Export, tool_bone *Bone, track_group_builder *Builder) {
  string_table *Strings = Export->Context->Strings;
  take_range const *Take = Export->Take;
  bool Any = false;
  for (tool_animated_enumeration &Entry : Bone->AnimatedEnumerations) {
    FbxAnimCurve *Curve = Entry.Curve;
    if (!Curve || Curve->KeyGetCount() < 1) continue;
    Any = true;
    std::string Name = Bone->SceneNode ? Bone->SceneNode->GetName() : "";
    Name += "|";
    Name += Entry.Name.Buffer();
    BeginTextTrack(Builder, MapString(Strings, Name.c_str()));
    torvex_int32 const Count = Entry.Property.GetEnumCount();
    for (int Key = 0; Key < Curve->KeyGetCount(); ++Key) {
      torvex_real32 TimeStamp;
      torvex_int32 Index;
      if (!GetTextKeyTimeStamp(Curve->KeyGetTime(Key).Get(), Take->StartTime, Take->StopTime, &TimeStamp) ||
          !GetEnumerationKeyIndex(Curve->KeyGetValue(Key), Count, &Index))
        continue;
      char const *Text = Entry.Property.GetEnumValue(Index);
      if (Text) PushTextTrackEntry(Builder, TimeStamp, MapString(Strings, Text));
    }
    EndTextTrack(Builder);
  }
  return Any;
}

torvex_curve2 const *GetJobResult(curve_fit_jobs const *Jobs, torvex_int64 Job) {
  if (!Jobs || Job < 0 || Job >= Jobs->JobCount) return nullptr;
  return Jobs->Results[Job];
}

// The curve job Job gave for the track, or null when there is none to write:
// no curve (reported as a fit that failed) or one that is not finite. *Review
// tells whether it is outside its tolerance.
torvex_curve2 const *TakeFittedCurve(curve_fit_jobs const *Jobs, torvex_int64 Job, settings_node const *Settings,
                                     torvex_int32 Component, char const *TrackName, char const *GroupName,
                                     fit_review *Review) {
  *Review = ReviewFitJob(Jobs, Job, Settings);
  if (Review->Verdict == FitNotFinite) {
    TorvexLog(WarningLog, ExporterLogOrigin, "The %s curve of track %s of %s is not finite and is left out",
              Component < 3 ? TransformComponentNames[Component] : "value", TrackName ? TrackName : "",
              GetShownTrackName(GroupName));
    return nullptr;
  }
  return Review->Verdict == FitWithout ? nullptr : Jobs->Results[Job];
}

void AddBoneTransformTrack(take_export const *Export, curve_fit_jobs const *Jobs, node_state const *State,
                           torvex_int32 b, bool HasTextTrack, char const *GroupName, track_group_builder *Builder) {
  tool_bone const *Bone = State->Bones[b];
  char const *Name = InternBoneName(Export->Context, Bone);
  torvex_curve2 const *Curves[3];
  bool AnyCurve = false;
  for (int Component = 0; Component < 3; ++Component) {
    torvex_int64 const Job = State->BoneJobs[3 * b + Component];
    fit_review Review;
    Curves[Component] = TakeFittedCurve(Jobs, Job, Bone->TrackGroupSettings, Component, Name, GroupName, &Review);
    AnyCurve |= Curves[Component] != nullptr;
    // Each curve outside its tolerance is named: position, orientation and
    // scale/shear are tracks of their own, each with its own tolerance.
    if (Review.Verdict == FitMissed) WarnOfMissedTolerance(Name, GroupName, Component, Review);
    if (Job >= 0 && !GetJobResult(Jobs, Job))
      TorvexLog(WarningLog, ExporterLogOrigin, "No %s curve could be fitted for bone %s; it holds the identity",
                TransformComponentNames[Component], Name ? Name : "");
  }
  if (!AnyCurve && !HasTextTrack) return;
  track_group_transform_node *Track = AddTransformTrackNode(Builder, Name);
  if (!Track) return;
  Track->Flags = GetSettingInt(Bone->TrackGroupSettings, AccumulatorNeighborhoodSettingId) ? 1 : 0;
  torvex_curve2 *Slots[3] = {&Track->PositionCurve, &Track->OrientationCurve, &Track->ScaleShearCurve};
  static torvex_int32 const Dimensions[3] = {3, 4, 9};
  for (int Component = 0; Component < 3; ++Component) {
    if (Curves[Component]) {
      *Slots[Component] = StoreTrackGroupCurve(Builder, Curves[Component]);
      continue;
    }
    torvex_curve2 Identity;
    Identity.CurveData.Type = torvex_curve_data_DaIdentity_type;
    Identity.CurveData.Object = (void *)&SharedIdentityCurveData[Dimensions[Component]];
    *Slots[Component] = StoreTrackGroupCurve(Builder, &Identity);
  }
}

void AddNodeVectorTracks(take_export const *Export, curve_fit_jobs const *Jobs, node_state const *State,
                         char const *GroupName, track_group_builder *Builder) {
  bool const Protect = GetSettingInt(State->Node->TrackGroupSettings, ProtectConstantTracksSettingId) != 0;
  for (torvex_int32 i = 0; i < State->VectorTrackCount; ++i) {
    vector_track_state const &Entry = State->VectorTracks[i];
    if (!Entry.Samples || Entry.LeftOut) continue;
    char const *Name = MapString(Export->Context->Strings, Entry.Track->Name.Buffer());
    fit_review Review;
    torvex_curve2 const *Curve = TakeFittedCurve(Jobs, Entry.Job, GetVectorTrackSettings(Entry.Track),
                                                 VectorCurveComponent, Name, GroupName, &Review);
    if (!GetJobResult(Jobs, Entry.Job))
      TorvexLog(WarningLog, ExporterLogOrigin, "Vector track %s could not be fitted and is left out",
                Name ? Name : "");
    if (!Curve || !(Protect || GetKnotCount(Curve) >= 2)) continue;
    if (Review.Verdict == FitMissed) WarnOfMissedTolerance(Name, GroupName, VectorCurveComponent, Review);
    PushVectorTrack(Builder, Name, ComputeNodePathCRC(Export->Tool, Entry.Track), Curve);
  }
}

// The node's tracks into Builder (may be null: the items are still
// shown); false when a Cancel press leaves the group unbuilt, as nothing
// will be written.
bool FillNodeTrackGroup(take_export *Export, curve_fit_jobs const *Jobs, node_state *State, char const *GroupName,
                        track_group_builder *Builder) {
  torvex_int32 b = 0;
  for (tool_bone *Bone = State->Node->Bones; Bone; Bone = Bone->NextInNode) {
    if (!IsBoneIncluded(Bone)) continue;
    // The item keeps the window answering.
    NextItem(Export->Window, InternBoneName(Export->Context, Bone));
    if (IsProgressCancelled(Export->Window)) return false;
    if (!Builder) continue;
    bool const HasTextTrack = AddBoneTextTracks(Export, Bone, Builder);
    if (State->Samples && b < State->BoneCount && State->Bones[b] == Bone)
      AddBoneTransformTrack(Export, Jobs, State, b++, HasTextTrack, GroupName, Builder);
  }
  if (Builder && State->Samples) AddNodeVectorTracks(Export, Jobs, State, GroupName, Builder);
  return true;
}

// The node's track group, appended to the root and the animation when the
// node's reference is included and the group has tracks.
void BuildNodeTrackGroup(take_export *Export, curve_fit_jobs const *Jobs, node_state *State,
                         torvex_animation *Animation) {
  phase_context *Context = Export->Context;
  tool_node *Node = State->Node;
  char const *GroupName = GetGroupName(Export, Node);
  track_group_builder *Builder = BeginTrackGroup(GroupName);
  try {
    if (!FillNodeTrackGroup(Export, Jobs, State, GroupName, Builder)) {
      EndTrackGroupInPlace(Builder, nullptr);  // frees the builder
      return;
    }
  } catch (...) {
    // Memory ran out on the standard heap: the builder goes, and the take
    // sees what was thrown.
    EndTrackGroupInPlace(Builder, nullptr);
    throw;
  }
  if (!Builder) return;
  if (!GetSettingInt(Node->TrackGroupSettings, IncludeReferenceSettingId)) {
    EndTrackGroupInPlace(Builder, nullptr);  // frees the builder
    return;
  }
  torvex_track_group *Group = LayOutTrackGroup(Builder, Context->Arena);
  if (!Group) return;
  Copy3(Group->LoopTranslation, State->LoopTranslation);
  Group->InitialPlacement = State->InitialPlacement;
  torvex_uint32 const Option = GetSettingOptionId(Node->TrackGroupSettings, RootMotionTypeSettingId);
  if (Option == ConstantMotionOptionId) Group->AccumulationFlags |= ConstantMotionAccumulation;
  if (Option == VariableDeltaOptionId)
    Group->AccumulationFlags |=
        VariableDeltaAccumulation | (torvex_int32)((torvex_uint32)GetRootMotionAxisFlags(Node->TrackGroupSettings) << 16);
  if (State->HasPeriodicLoop) {
    Group->PeriodicLoop = (torvex_periodic_loop *)MemoryArenaPush(Context->Arena, sizeof(torvex_periodic_loop));
    if (Group->PeriodicLoop) *Group->PeriodicLoop = State->PeriodicLoop;
  }
  if (Group->VectorTrackCount + Group->TransformTrackCount + Group->TextTrackCount == 0) return;
  if (AppendRootReference(Context, RootTrackGroups, Group) && Animation->TrackGroups &&
      Animation->TrackGroupCount < (torvex_int32)Context->Graph->NodeCount)
    Animation->TrackGroups[Animation->TrackGroupCount++] = Group;
}

torvex_animation *BeginAnimationRecord(take_export *Export, char const *TextKeyPath) {
  phase_context *Context = Export->Context;
  settings_node const *Settings = Export->Take->Settings;
  torvex_animation *Animation = (torvex_animation *)MemoryArenaPush(Context->Arena, sizeof(torvex_animation));
  if (!Animation) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the animation record");
    return nullptr;
  }
  MakeEmptyDataTypeObject(torvex_animation_type, Animation);
  if (!AppendRootReference(Context, RootAnimations, Animation)) return nullptr;
  Animation->Name = GetSourceFileName(Context->Tool, Context->Strings);
  torvex_int64 const NodeCount = Context->Graph->NodeCount;
  Animation->TrackGroups = NodeCount ? (torvex_track_group **)MemoryArenaPush(
                                           Context->Arena, NodeCount * (torvex_int64)sizeof(torvex_track_group *))
                                     : nullptr;
  Animation->TrackGroupCount = 0;
  animation_timing const &Timing = Export->Timing;
  Animation->TimeStep = Timing.TimeStep;
  Animation->Oversampling = (torvex_real32)Timing.Oversampling;
  Animation->Duration = Timing.Duration;
  Animation->DefaultLoopCount = GetSettingInt(Settings, DefaultLoopCountSettingId);
  Animation->Flags = GetSettingInt(Settings, ClampedLoopingSettingId) ? 3 : 1;
  AddTextKeys(Animation, Context->Arena, Context->Strings, TextKeyPath);
  return Animation;
}

// One step of the take's work and what it gave.
struct take_step {
  take_export *Export;
  bool (*Work)(take_export *Export);
  bool Done;
};

void RunTakeStepWork(void *Data) {
  take_step *Step = (take_step *)Data;
  Step->Done = Step->Work(Step->Export);
}

// Runs Work while the window keeps answering, as every long step of an
// export runs: a Cancel press shows at once, and Work sees it between its
// pieces. False when Work failed (it logged why) or no thread could be had
// for it (logged; Work then ran on this thread): the take's tracks cannot
// be trusted.
bool RunTakeStep(take_export *Export, bool (*Work)(take_export *Export)) {
  take_step Step = {Export, Work, false};
  return RunWhileResponsive(Export->Window, RunTakeStepWork, &Step) && Step.Done;
}

// Lists the take's nodes, checks its whole need against the machine's
// memory and allocates its samples; false, after logging why, when the take
// cannot be had. A long take's buffers take long to clear, so a Cancel
// press stops the set-up between its steps and its allocation between its
// tracks: a stop is no failure, as nothing will be written.
bool SetUpTake(take_export *Export) {
  bool const Listed = SetUpNodes(Export);
  if (IsProgressCancelled(Export->Window)) return true;
  if (Listed && !IsTakeMemoryAvailable(Export->TakeName, EstimateTakeExportBytes(Export), GetPhysicalMemoryBytes()))
    return false;
  if (IsProgressCancelled(Export->Window)) return true;
  bool const Allocated = Listed && AllocateSamples(Export);
  if (IsProgressCancelled(Export->Window)) return true;
  if (!Allocated) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the samples of take %s (%I64d samples)",
              Export->TakeName, (long long)Export->Timing.SampleCount);
    return false;
  }
  return true;
}

// Samples every bone and vector track and fills the samples between frames;
// stops at the next sample time once Cancel is pressed.
bool SampleTake(take_export *Export) {
  if (!Export->AnyBone) return true;
  SampleTakeSideBySide(Export);
  OversampleSynthetically(Export);
  return true;
}

// One fit job per sampled track (none when no bone is included); stops
// before the next node once Cancel is pressed.
bool AddTakeJobs(take_export *Export) {
  torvex_int64 const JobCount = Export->AnyBone ? CountJobs(Export) : 0;
  Export->Jobs = CreateCurveFitJobs(Export->Window, Export->Timing.SampleCount, JobCount);
  if (!Export->Jobs || !Export->AnyBone) return true;
  for (torvex_int32 n = 0; n < Export->NodeCount && !IsProgressCancelled(Export->Window); ++n)
    if (Export->Nodes[n].Samples) AddNodeJobs(Export, &Export->Nodes[n], Export->Jobs);
  return true;
}

// Sets up, samples, fits and groups the take; false, after logging why,
// when it cannot be had. Its whole need is known from the graph before a
// sample is allocated. Each step runs while the window answers, and a
// Cancel press stops the take before its next step (and within a step at
// its next piece): nothing more is built, as nothing will be written.
bool ExportTakeTracks(take_export *Export, torvex_animation *Animation) {
  progress_window *Window = Export->Window;
  if (!IsSampleCountExportable(Export->Timing.SampleCount, Export->TakeName)) return false;
  if (IsProgressCancelled(Window)) return true;
  if (!RunTakeStep(Export, SetUpTake)) return false;
  if (IsProgressCancelled(Window)) return true;
  NextItem(Window, "Sampling bones");
  if (!RunTakeStep(Export, SampleTake)) return false;
  if (IsProgressCancelled(Window)) return true;
  NextItem(Window, "Compressing bones");
  if (!RunTakeStep(Export, AddTakeJobs)) return false;
  if (IsProgressCancelled(Window)) return true;
  RunCurveFitJobs(Export->Jobs);
  if (Export->Jobs && Export->Jobs->Failed) return false;
  for (torvex_int32 n = 0; n < Export->NodeCount && !IsProgressCancelled(Window); ++n) {
    BuildNodeTrackGroup(Export, Export->Jobs, &Export->Nodes[n], Animation);
    FreeNodeState(&Export->Nodes[n]);
  }
  return true;
}

}  // namespace

void ComputeAnimationTiming(torvex_int64 Start, torvex_int64 Stop, torvex_int32 FrameCount,
                            torvex_int32 Oversampling, bool DontOversampleVectors, animation_timing *Timing) {
  if (FrameCount < 0) {
    TorvexLog(WarningLog, ExporterLogOrigin, "Take stops before it starts (%d frames); its pose at the start is exported",
              FrameCount);
    FrameCount = 0;
  }
  torvex_int32 const k = Oversampling < 1 ? 1 : Oversampling;
  Timing->FrameCount = FrameCount;
  Timing->Oversampling = k;
  Timing->SampleCount = (torvex_int64)FrameCount * k + 1;
  Timing->Seconds = ((double)Stop - (double)Start) / (double)FbxTime::TicksPerSecond;
  Timing->StopTime = Stop;
  Timing->FrameTime = FrameCount > 0 ? (torvex_real32)(Timing->Seconds / FrameCount) : 0.0f;
  Timing->TimeStep = Timing->FrameTime / (torvex_real32)k;
  Timing->Duration = (torvex_real32)((torvex_int64)FrameCount * k) * Timing->TimeStep;
  Timing->VectorSampleCount = DontOversampleVectors ? (torvex_int64)FrameCount + 1 : Timing->SampleCount;
  Timing->VectorTimeStep = DontOversampleVectors ? Timing->FrameTime : Timing->TimeStep;
}

torvex_int64 GetAnimationSampleTime(animation_timing const *Timing, torvex_int64 Start, torvex_int64 Sample) {
  if (Timing->FrameCount <= 0) return Start;
  // A real32 ratio strays from the frames of a long take (by half a frame at
  // 2^24 samples), and double seconds lose ticks near the ends of FBX time.
  __int128 const Samples = (__int128)Timing->FrameCount * Timing->Oversampling;
  __int128 const Scaled = ((__int128)Timing->StopTime - Start) * Sample;
  __int128 const Offset = (Scaled >= 0 ? Scaled + Samples / 2 : Scaled - Samples / 2) / Samples;
  __int128 const Time = (__int128)Start + Offset;
  return Time > INT64_MAX ? INT64_MAX : Time < INT64_MIN ? INT64_MIN : (torvex_int64)Time;
}

bool IsSampleCountExportable(torvex_int64 SampleCount, char const *TakeName) {
  if (SampleCount >= 1 && SampleCount <= MaxSampleCount) return true;
  TorvexLog(ErrorLog, ExporterLogOrigin, "Take %s is too long to export: %I64d samples", TakeName ? TakeName : "",
            (long long)SampleCount);
  return false;
}

torvex_real32 ConvertRotationTolerance(torvex_real32 Degrees) {
  torvex_real32 const Largest = 1.9140881e38f;  // bit pattern 0x7F0FFFFF
  if (!(Degrees >= 0.0f && Degrees <= Largest)) {
    LogParameterCheck(CurveLogOrigin);
    return 0.0f;
  }
  torvex_real32 const HalfAngle = Degrees * 3.1415927f / 180.0f * 0.5f;
  // The tolerance steers the fit, so both builds must see the same bits.
  torvex_real64 Sine = 0.0, Cosine = 1.0;
  SineCosine((torvex_real64)HalfAngle, &Sine, &Cosine);
  return (torvex_real32)(1.0 - Cosine);
}

bool GetEnumerationKeyIndex(torvex_real32 Value, torvex_int32 EnumerationCount, torvex_int32 *Index) {
  if (!std::isfinite(Value) || Value < 0.0f) return false;
  // Truncation to 16 bits without leaving the range of any integer type.
  double const Whole = std::fmod(std::trunc((double)Value + 0.5), 65536.0);
  torvex_int32 const Found = (torvex_int32)Whole;
  if (Found >= EnumerationCount) return false;
  *Index = Found;
  return true;
}

bool GetTextKeyTimeStamp(torvex_int64 KeyTime, torvex_int64 Start, torvex_int64 Stop, torvex_real32 *TimeStamp) {
  if (KeyTime < Start || KeyTime > Stop) return false;
  *TimeStamp = (torvex_real32)(((double)KeyTime - (double)Start) / (double)FbxTime::TicksPerSecond);
  return true;
}

torvex_int64 EstimateTakeBytes(torvex_int64 SampleCount, torvex_int64 BoneTracks, torvex_int64 VectorSampleCount,
                               torvex_int64 VectorValues, torvex_int32 FittingThreads) {
  auto Positive = [](torvex_int64 Value) { return Value > 0 ? Value : (torvex_int64)0; };
  torvex_int64 const Terms[3][3] = {
      {Positive(SampleCount), Positive(BoneTracks), 16 * (torvex_int64)sizeof(torvex_real32)},
      {Positive(VectorSampleCount), Positive(VectorValues), (torvex_int64)sizeof(torvex_real32)},
      {Positive(SampleCount), Positive(FittingThreads), TakeFitBytesPerSample},
  };
  torvex_int64 Total = 0;
  for (auto const &Term : Terms) {
    torvex_int64 Product = Term[0];
    if (__builtin_mul_overflow(Product, Term[1], &Product) || __builtin_mul_overflow(Product, Term[2], &Product) ||
        __builtin_add_overflow(Total, Product, &Total))
      return INT64_MAX;
  }
  return Total;
}

bool IsTakeMemoryAvailable(char const *TakeName, torvex_int64 Bytes, torvex_uint64 AvailableBytes) {
  if (AvailableBytes == 0 || Bytes < 0 || (torvex_uint64)Bytes <= AvailableBytes) return true;
  TorvexLog(ErrorLog, ExporterLogOrigin,
            "Take %s needs %I64d bytes to sample and fit, more than the %I64u bytes of memory of this machine",
            TakeName ? TakeName : "", (long long)Bytes, (unsigned long long)AvailableBytes);
  return false;
}

void WarnWhenTakeHoldsNoFrame(animation_timing const *Timing, char const *TakeName) {
  if (Timing->FrameCount != 0 || !(Timing->Seconds > 0.0)) return;
  char Seconds[32];
  std::snprintf(Seconds, sizeof(Seconds), "%g", Timing->Seconds);
  TorvexLog(WarningLog, ExporterLogOrigin,
            "Take %s lasts %s seconds but holds no whole frame; only its pose at the start is exported",
            TakeName ? TakeName : "", Seconds);
}

char const *GetExportedTakeName(tool_context const *Tool) {
  if (!Tool) return "";
  if (!Tool->TakeName.empty()) return Tool->TakeName.c_str();
  FbxAnimStack const *Stack = Tool->Scene ? Tool->Scene->GetCurrentAnimationStack() : nullptr;
  return Stack ? Stack->GetName() : "";
}

torvex_track_group *LayOutTrackGroup(track_group_builder *Builder, memory_arena *Arena) {
  torvex_int32 const Size = GetResultingTrackGroupSize(Builder);
  void *Block = Size > 0 ? MemoryArenaPush(Arena, Size) : nullptr;
  if (Block) return EndTrackGroupInPlace(Builder, Block);
  return EndTrackGroup(Builder, Arena);
}

torvex_int32 CountMorphCurves(tool_context *, take_range *, phase_context *Context) {
  if (!Context || !Context->Graph) return 0;
  torvex_int32 Count = 2;
  for (tool_bone *Bone = Context->Graph->Bones; Bone; Bone = Bone->NextInGraph) Count += IsBoneIncluded(Bone) ? 1 : 0;
  return Count + (Context->Graph->BlendShapes ? 1 : 0);
}

torvex_animation *ExportAnimation(tool_context *Tool, take_range *Take, phase_context *Context,
                                  progress_window *Window, char const *TextKeyPath) {
  CheckParameter(Tool && Take && Context && Context->Graph, ExporterLogOrigin, nullptr);
  take_export Export = {};
  Export.Tool = Tool;
  Export.Take = Take;
  Export.TakeName = GetExportedTakeName(Tool);
  Export.Context = Context;
  Export.Window = Window;
  settings_node const *Settings = Take->Settings;
  ComputeAnimationTiming(Take->StartTime, Take->StopTime, Take->FrameCount,
                         GetSettingInt(Settings, OversamplingSettingId),
                         GetSettingInt(Settings, DontOversampleVectorsSettingId) != 0, &Export.Timing);
  WarnWhenTakeHoldsNoFrame(&Export.Timing, Export.TakeName);
  torvex_animation *Animation = BeginAnimationRecord(&Export, TextKeyPath);
  if (!Animation) return nullptr;
  // A take that cannot be had fails the export: a file without its tracks
  // would not be what was asked for.
  try {
    if (!ExportTakeTracks(&Export, Animation)) Context->Refused = true;
  } catch (...) {
    // Memory ran out on the standard heap: the take's node states and
    // samples go, and the parse sees what was thrown.
    FreeTakeExport(&Export);
    throw;
  }
  FreeTakeExport(&Export);
  return Animation;
}
