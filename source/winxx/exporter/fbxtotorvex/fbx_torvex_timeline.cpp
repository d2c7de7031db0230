#include "fbx_torvex_timeline.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fbxsdk.h"
#include "torvex_log.h"

namespace {
struct frame_rate {
  torvex_int64 Frames;   // per Seconds seconds
  torvex_int64 Seconds;  // 0: no usable rate
  double Read = 0;       // the rate as the file gives it (decimal rates)
};

double const SlowestRate = 5e-10, FastestRate = 1e9;

// The shortest decimal fraction that reads back as Rate, or the nearest one
// of eighteen places when none does. The frame count per 10^k seconds stays
// below 2^62, so that any span of ticks times it fits in 128 bits. A rate
// that is not finite, not positive or outside [5e-10, 1e9] is no usable
// rate: below 5e-10 frames a second no span of FBX time holds a frame, and
// above 1e9 a frame is within a few ticks.
frame_rate DecimalRate(double Rate) {
  if (!(Rate >= SlowestRate && Rate <= FastestRate)) return {0, 0, Rate};
  torvex_int64 Scale = 1;
  for (int Places = 0;; ++Places, Scale *= 10) {
    double const Frames = std::round(Rate * (double)Scale);
    bool const Last = Places == 18 || Rate * (double)Scale * 10.0 >= 0x1p62;
    if (Frames / (double)Scale == Rate || Last) return {(torvex_int64)Frames, Scale, Rate};
  }
}

void WarnUnusableRate(double Rate) {
  char Text[32];  // the log's own formatter has no %g
  std::snprintf(Text, sizeof(Text), "%.9g", Rate);
  TorvexLog(WarningLog, ConverterLogOrigin,
            "The scene's frame rate of %s frames per second cannot count frames (a rate must be a finite number "
            "from 5e-10 to 1e9); its timeline counts as 0 frames.",
            Text);
}

frame_rate ModeRate(FbxTime::EMode Mode, double CustomRate) {
  if (Mode == FbxTime::eDefaultMode) Mode = FbxTime::GetGlobalTimeMode();
  switch (Mode) {
    case FbxTime::eFrames120: return {120, 1};
    case FbxTime::eFrames100: return {100, 1};
    case FbxTime::eFrames60: return {60, 1};
    case FbxTime::eFrames50: return {50, 1};
    case FbxTime::eFrames48: return {48, 1};
    case FbxTime::eFrames30:
    case FbxTime::eFrames30Drop: return {30, 1};
    case FbxTime::eNTSCDropFrame:
    case FbxTime::eNTSCFullFrame: return {30000, 1001};
    case FbxTime::ePAL: return {25, 1};
    case FbxTime::eFrames24: return {24, 1};
    case FbxTime::eFrames1000: return {1000, 1};
    case FbxTime::eFilmFullFrame: return {24000, 1001};
    case FbxTime::eFrames96: return {96, 1};
    case FbxTime::eFrames72: return {72, 1};
    case FbxTime::eFrames59dot94: return {60000, 1001};
    case FbxTime::eFrames119dot88: return {120000, 1001};
    case FbxTime::eCustom: return DecimalRate(CustomRate);
    default: return DecimalRate(FbxTime::GetFrameRate(Mode));
  }
}

// The rate of the scene's time mode; a rate that cannot count frames is
// named in the warning and has Seconds 0.
frame_rate GetSceneFrameRate(FbxScene *Scene) {
  FbxGlobalSettings &Settings = Scene->GetGlobalSettings();
  FbxTime::EMode const Mode = Settings.GetTimeMode();
  double const Custom =
      Mode == FbxTime::eCustom ? Settings.GetCustomFrameRate() : FbxTime::GetFrameRate(FbxTime::eCustom);
  frame_rate const Rate = ModeRate(Mode, Custom);
  if (Rate.Seconds == 0) WarnUnusableRate(Rate.Read);
  return Rate;
}

// Whole frames in Ticks (|Ticks| < 2^65), truncated toward zero. Ticks
// times a count below 2^62 stays inside 128 bits; C++ division truncates
// toward zero.
__int128 CountWholeFrames(__int128 Ticks, frame_rate const &Rate) {
  __int128 const Scaled = Ticks * Rate.Frames;
  __int128 const Unit = (__int128)Rate.Seconds * FbxTime::TicksPerSecond;  // one frame, scaled
  __int128 Frames = Scaled / Unit;
  // Files store whole ticks, so where a frame is not a whole number of
  // ticks a span of whole frames may be stored a hair short: within a
  // thousandth of a frame, or a tick (a fiftieth of a frame at 1e9 frames
  // a second), short of a whole frame it is that frame.
  __int128 const Short = Unit - (Scaled < 0 ? -Scaled : Scaled) % Unit;  // scaled: a tick is Rate.Frames
  if (Unit % Rate.Frames != 0 && (Short * 1000 <= Unit || Short <= Rate.Frames)) Frames += Scaled < 0 ? -1 : 1;
  return Frames;
}

torvex_int32 ClampFrames(__int128 Frames) {
  if (Frames > INT32_MAX) return INT32_MAX;
  if (Frames < INT32_MIN) return INT32_MIN;
  return (torvex_int32)Frames;
}
}  // namespace

torvex_int32 CountTimelineFrames(FbxScene *Scene) {
  if (!Scene) return 0;
  FbxTimeSpan Span;
  Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
  frame_rate const Rate = GetSceneFrameRate(Scene);
  if (Rate.Seconds == 0) return 0;
  return ClampFrames(CountWholeFrames((__int128)Span.GetStop().Get() - Span.GetStart().Get(), Rate));
}

torvex_int32 CountTakeFrames(FbxScene *Scene, torvex_int64 Start, torvex_int64 Stop) {
  if (!Scene) return 0;
  frame_rate const Rate = GetSceneFrameRate(Scene);
  if (Rate.Seconds == 0) return 0;
  return ClampFrames(CountWholeFrames(Stop, Rate) - CountWholeFrames(Start, Rate));
}
