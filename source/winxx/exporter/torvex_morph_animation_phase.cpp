// The blend-shape half of the animation phase: one track group per included
// blend-shape deformer, one vector track per channel holding its weight
// (in percent) over the take.
#include <cstring>

#include "fbx_torvex_tool_context.h"
#include "fbxsdk.h"
#include "torvex_animation_fit_jobs.h"
#include "torvex_animation_phase.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_export_platform.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_progress_window.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_track_group_builder.h"

namespace {

enum : torvex_int32 { MorphAccumulationFlags = 8 };

// The deformer's index among its geometry's blend-shape deformers; -1 when
// the geometry does not hold it.
int FindBlendShapeIndex(FbxGeometry const *Geometry, FbxObject const *Deformer) {
  int const Count = Geometry ? Geometry->GetDeformerCount(FbxDeformer::eBlendShape) : 0;
  for (int i = 0; i < Count; ++i)
    if (Geometry->GetDeformer(i, FbxDeformer::eBlendShape) == Deformer) return i;
  return -1;
}

// The first layer of the scene's current animation stack, or null.
FbxAnimLayer *GetCurrentFirstLayer(FbxScene *Scene) {
  FbxAnimStack *Stack = Scene ? Scene->GetCurrentAnimationStack() : nullptr;
  return Stack && Stack->GetMemberCount<FbxAnimLayer>() > 0 ? Stack->GetMember<FbxAnimLayer>(0) : nullptr;
}

// What one deformer's export works on: its channels' weight samples, one
// buffer of SampleCount reals per channel.
struct morph_export {
  tool_context *Tool;
  take_range const *Take;
  phase_context *Context;
  animation_timing const *Timing;
  FbxBlendShape *Deformer;
  char const *GroupName;  // the mesh node's name, interned
  FbxGeometry *Geometry;
  int BlendShapeIndex;
  torvex_int32 ChannelCount;
  torvex_real32 *Weights;      // ChannelCount x SampleCount
  torvex_int64 *ChannelJobs;   // ChannelCount job indices, -1 for a channel left out
  progress_window *Window;
};

enum : torvex_int64 { SamplesBetweenCancelChecks = 64 };

// Samples every channel's weight; stops early once Cancel is pressed (the
// window is kept answering every few sample times, as the FBX scene is
// evaluated on this thread only).
void SampleChannelWeights(morph_export *Morph) {
  torvex_int64 const N = Morph->Timing->SampleCount;
  for (torvex_int64 s = 0; s < N; ++s) {
    if (s % SamplesBetweenCancelChecks == 0 && !KeepGoing(Morph->Window)) return;
    Morph->Tool->EvaluationTime = GetAnimationSampleTime(Morph->Timing, Morph->Take->StartTime, s);
    FbxTime const Time(Morph->Tool->EvaluationTime);
    FbxAnimLayer *Layer = GetCurrentFirstLayer(Morph->Tool->Scene);
    for (torvex_int32 c = 0; c < Morph->ChannelCount; ++c) {
      FbxBlendShapeChannel *Channel = Morph->Deformer->GetBlendShapeChannel(c);
      if (!Channel) continue;
      FbxAnimCurve *Curve = Morph->BlendShapeIndex >= 0 && Layer
                                ? Morph->Geometry->GetShapeChannel(Morph->BlendShapeIndex, c, Layer)
                                : nullptr;
      // A channel without a weight curve keeps its static weight.
      Morph->Weights[c * N + s] = Curve ? Curve->Evaluate(Time) : (torvex_real32)Channel->DeformPercent.Get();
    }
  }
}

char const *GetChannelName(morph_export const *Morph, torvex_int32 c) {
  FbxBlendShapeChannel *Channel = Morph->Deformer->GetBlendShapeChannel(c);
  return Channel ? MapString(Morph->Context->Strings, Channel->GetName()) : nullptr;
}

// A job for every channel whose weights are finite; a channel with a weight
// that is not finite is reported and left out (job -1).
void AddChannelJobs(morph_export *Morph, curve_fit_jobs *Jobs, settings_node const *Settings) {
  torvex_int64 *ChannelJobs = Morph->ChannelJobs;
  torvex_int64 const N = Morph->Timing->SampleCount;
  for (torvex_int32 c = 0; c < Morph->ChannelCount; ++c) {
    torvex_real32 *Weights = Morph->Weights + c * N;
    torvex_int64 const Bad = FindNonFiniteSample(Weights, 1, N);
    ChannelJobs[c] = -1;
    if (Bad < 0) {
      ChannelJobs[c] = AddVectorFitJob(Jobs, Settings, Weights, 1, (torvex_int32)N, Morph->Timing->TimeStep);
      continue;
    }
    char const *Name = GetChannelName(Morph, c);
    TorvexLog(WarningLog, ExporterLogOrigin, "Track %s of %s is not finite at sample %I64d and is left out",
              Name ? Name : "", GetShownTrackName(Morph->GroupName), (long long)Bad);
  }
}

// The group of one deformer's fitted channels; null when no group was made.
torvex_track_group *BuildMorphTrackGroup(morph_export *Morph, curve_fit_jobs const *Jobs,
                                         settings_node const *Settings) {
  torvex_int64 const *ChannelJobs = Morph->ChannelJobs;
  phase_context *Context = Morph->Context;
  track_group_builder *Builder = BeginTrackGroup(Morph->GroupName);
  if (!Builder) return nullptr;
  for (torvex_int32 c = 0; c < Morph->ChannelCount; ++c) {
    char const *Name = GetChannelName(Morph, c);
    torvex_int64 const Job = ChannelJobs[c];
    fit_review const Review = ReviewFitJob(Jobs, Job, Settings);
    if (Review.Verdict == FitWithout && Job >= 0)
      TorvexLog(WarningLog, ExporterLogOrigin, "Morph channel %s could not be fitted and is left out", Name ? Name : "");
    if (Review.Verdict == FitNotFinite)
      TorvexLog(WarningLog, ExporterLogOrigin, "The value curve of track %s of %s is not finite and is left out",
                Name ? Name : "", GetShownTrackName(Morph->GroupName));
    if (Review.Verdict == FitMissed) WarnOfMissedTolerance(Name, Morph->GroupName, VectorCurveComponent, Review);
    if (Review.Verdict == FitWithin || Review.Verdict == FitMissed) PushVectorTrack(Builder, Name, 0, Jobs->Results[Job]);
  }
  torvex_track_group *Group = LayOutTrackGroup(Builder, Context->Arena);
  if (!Group) return nullptr;
  Group->AccumulationFlags = MorphAccumulationFlags;
  MakeIdentityTransform(&Group->InitialPlacement);
  Group->LoopTranslation[0] = Group->LoopTranslation[1] = Group->LoopTranslation[2] = 0.0f;
  return Group;
}

// Deformers whose weights are fitted in one run of the pool: a run starts
// and joins its threads, which costs far more than fitting the channel or
// two of a typical deformer, so one run takes many deformers, their weight
// samples together within this many values (a larger deformer runs alone).
enum : torvex_int64 { MorphBatchSampleValues = (torvex_int64)1 << 22 };

// Samples, fits and groups the channels of Count deformers with one run of
// the pool, and appends each group made to the root's track groups and to
// Added. Sets *Refused when the weights cannot be had or the run failed.
void ExportBlendShapeBatch(morph_export *Morphs, tool_blend_shape *const *Shapes, torvex_int32 Count,
                           progress_window *Window, bool *Refused, torvex_track_group **Added,
                           torvex_int32 *AddedCount, torvex_int32 AddedLimit) {
  torvex_int64 const N = Morphs[0].Timing->SampleCount;
  torvex_int64 Channels = 0;
  for (torvex_int32 m = 0; m < Count; ++m) Channels += Morphs[m].ChannelCount;
  torvex_int64 const Values = Channels * N;
  torvex_int64 const Bytes = EstimateTakeBytes(N, 0, N, Channels, GetDefaultCurveFitWorkerCount());
  if (!IsTakeMemoryAvailable(GetExportedTakeName(Morphs[0].Tool), Bytes, GetPhysicalMemoryBytes())) {
    *Refused = true;
    return;
  }
  torvex_real32 *Weights = TorvexAllocateArray(torvex_real32, (torvex_uint64)Values + 1);
  torvex_int64 *ChannelJobs = TorvexAllocateArray(torvex_int64, (torvex_uint64)Channels + 1);
  curve_fit_jobs *Jobs = Weights && ChannelJobs ? CreateCurveFitJobs(Window, N, Channels) : nullptr;
  if (!Jobs) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the weight samples of blend shape %s",
              Morphs[0].Deformer->GetName());
    *Refused = true;
  } else {
    std::memset(Weights, 0, (size_t)Values * sizeof(torvex_real32));
    torvex_int64 Channel = 0;
    for (torvex_int32 m = 0; m < Count; ++m) {
      Morphs[m].Weights = Weights + Channel * N;
      Morphs[m].ChannelJobs = ChannelJobs + Channel;
      Channel += Morphs[m].ChannelCount;
    }
    for (torvex_int32 m = 0; m < Count && !IsProgressCancelled(Window); ++m) SampleChannelWeights(&Morphs[m]);
    if (!IsProgressCancelled(Window)) {
      for (torvex_int32 m = 0; m < Count; ++m) AddChannelJobs(&Morphs[m], Jobs, Shapes[m]->Settings);
      RunCurveFitJobs(Jobs);
    }
    // A cancelled export writes nothing, and a failed run's tracks cannot be
    // trusted.
    if (Jobs->Failed) *Refused = true;
    for (torvex_int32 m = 0; m < Count && !Jobs->Failed && !IsProgressCancelled(Window); ++m) {
      torvex_track_group *Group = BuildMorphTrackGroup(&Morphs[m], Jobs, Shapes[m]->Settings);
      if (Group && AppendRootReference(Morphs[m].Context, RootTrackGroups, Group) && *AddedCount < AddedLimit)
        Added[(*AddedCount)++] = Group;
    }
  }
  DestroyCurveFitJobs(Jobs);
  TorvexDeallocate(ChannelJobs);
  TorvexDeallocate(Weights);
  for (torvex_int32 m = 0; m < Count; ++m) Morphs[m].Weights = nullptr, Morphs[m].ChannelJobs = nullptr;
}

// The animation's groups followed by Added in one new arena array.
void AppendAnimationTrackGroups(phase_context *Context, torvex_animation *Animation, torvex_track_group **Added,
                                torvex_int32 AddedCount) {
  if (AddedCount == 0) return;
  torvex_int64 const Count = (torvex_int64)Animation->TrackGroupCount + AddedCount;
  torvex_track_group **Groups =
      (torvex_track_group **)MemoryArenaPush(Context->Arena, Count * (torvex_int64)sizeof(torvex_track_group *));
  if (!Groups) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the track groups of the animation");
    return;
  }
  for (torvex_int32 i = 0; i < Animation->TrackGroupCount; ++i) Groups[i] = Animation->TrackGroups[i];
  for (torvex_int32 i = 0; i < AddedCount; ++i) Groups[Animation->TrackGroupCount + i] = Added[i];
  Animation->TrackGroups = Groups;
  Animation->TrackGroupCount = (torvex_int32)Count;
}

}  // namespace

void ExportMorphAnimations(tool_context *Tool, take_range *Take, torvex_animation *Animation,
                           phase_context *Context, progress_window *Window) {
  if (!Animation || !Tool || !Take || !Context || !Context->Graph || !Context->Graph->BlendShapes) return;
  if (IsProgressCancelled(Window)) return;
  tool_node_graph *Graph = Context->Graph;
  NextItem(Window, "Compressing morphs");
  animation_timing Timing;
  ComputeAnimationTiming(Take->StartTime, Take->StopTime, Take->FrameCount,
                         GetSettingInt(Take->Settings, OversamplingSettingId), false, &Timing);
  if (!IsSampleCountExportable(Timing.SampleCount, GetExportedTakeName(Tool))) {
    Context->Refused = true;
    return;
  }
  torvex_track_group **Added =
      (torvex_track_group **)MemoryArenaPush(Context->Arena, ((torvex_int64)Graph->BlendShapeCount + 1) * (torvex_int64)sizeof(torvex_track_group *));
  torvex_int64 const BatchLimit = (torvex_int64)Graph->BlendShapeCount + 1;
  morph_export *Morphs = TorvexAllocateArray(morph_export, (torvex_uint64)BatchLimit);
  tool_blend_shape **Shapes = TorvexAllocateArray(tool_blend_shape *, (torvex_uint64)BatchLimit);
  if (Added && (!Morphs || !Shapes)) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the blend shapes of the animation");
    Context->Refused = true;
  }
  torvex_int32 AddedCount = 0;
  tool_blend_shape *Shape = Graph->BlendShapes;
  while (Shape && Added && Morphs && Shapes && !Context->Refused && KeepGoing(Window)) {
    // The next included deformers, as many as the batch's samples allow.
    torvex_int32 Count = 0;
    torvex_int64 Values = 0;
    for (; Shape && Count < BatchLimit; Shape = Shape->NextInGraph) {
      if (!IsItemIncluded(Shape->Settings)) continue;
      FbxBlendShape *Deformer = FbxCast<FbxBlendShape>(Shape->BlendShape);
      if (!Deformer) continue;
      torvex_int64 const ShapeValues = (torvex_int64)Deformer->GetBlendShapeChannelCount() * Timing.SampleCount;
      if (Count > 0 && Values + ShapeValues > MorphBatchSampleValues) break;
      Values += ShapeValues;
      morph_export &Morph = Morphs[Count];
      Morph = morph_export{};
      Morph.Window = Window;
      Morph.Tool = Tool;
      Morph.Take = Take;
      Morph.Context = Context;
      Morph.Timing = &Timing;
      Morph.Deformer = Deformer;
      Morph.GroupName = Shape->MeshNode ? MapString(Context->Strings, Shape->MeshNode->GetName()) : nullptr;
      Morph.Geometry = Shape->MeshNode ? Shape->MeshNode->GetGeometry() : nullptr;
      Morph.BlendShapeIndex = FindBlendShapeIndex(Morph.Geometry, Deformer);
      Morph.ChannelCount = Deformer->GetBlendShapeChannelCount();
      Shapes[Count++] = Shape;
    }
    if (Count > 0)
      ExportBlendShapeBatch(Morphs, Shapes, Count, Window, &Context->Refused, Added, &AddedCount,
                            (torvex_int32)Graph->BlendShapeCount);
  }
  TorvexDeallocate(Shapes);
  TorvexDeallocate(Morphs);
  AppendAnimationTrackGroups(Context, Animation, Added, AddedCount);
}
