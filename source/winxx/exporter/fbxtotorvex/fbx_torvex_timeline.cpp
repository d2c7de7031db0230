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

// The shortest decimal fraction (up to nine places) that reads back as Rate.
// A rate that rounds to no frames at nine places (below 5e-10 frames a
// second) counts no frames in any span of ticks, so it is no usable rate,
// as one that is not finite, not positive or above 1e9.
frame_rate DecimalRate(double Rate) {
  if (!(Rate > 0.0) || !std::isfinite(Rate) || Rate > 1e9) return {0, 0, Rate};
  torvex_int64 Scale = 1;
  for (int Places = 0; Places < 9; ++Places, Scale *= 10) {
    double Frames = std::round(Rate * (double)Scale);
    if (Frames / (double)Scale == Rate) return {(torvex_int64)Frames, Scale, Rate};
  }
  torvex_int64 const Frames = (torvex_int64)std::round(Rate * (double)Scale);
  if (Frames == 0) return {0, 0, Rate};
  return {Frames, Scale, Rate};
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
}  // namespace

torvex_int32 CountTimelineFrames(FbxScene *Scene) {
  if (!Scene) return 0;
  FbxGlobalSettings &Settings = Scene->GetGlobalSettings();
  FbxTimeSpan Span;
  Settings.GetTimelineDefaultTimeSpan(Span);
  FbxTime::EMode Mode = Settings.GetTimeMode();
  double Custom = Mode == FbxTime::eCustom ? Settings.GetCustomFrameRate() : FbxTime::GetFrameRate(FbxTime::eCustom);
  frame_rate Rate = ModeRate(Mode, Custom);
  if (Rate.Seconds == 0) {
    WarnUnusableRate(Rate.Read);
    return 0;
  }
  // Ticks below 2^64 times a numerator below 2^60 stay inside 128 bits; C++
  // division truncates toward zero.
  __int128 Ticks = (__int128)Span.GetStop().Get() - (__int128)Span.GetStart().Get();
  __int128 Scaled = Ticks * Rate.Frames;
  __int128 Unit = (__int128)Rate.Seconds * FbxTime::TicksPerSecond;  // one frame, scaled
  __int128 Frames = Scaled / Unit;
  // Files store whole ticks, so where a frame is not a whole number of
  // ticks a span of whole frames may be stored a hair short: within a
  // thousandth of a frame short of a whole frame it is that frame.
  __int128 Short = Unit - (Scaled < 0 ? -Scaled : Scaled) % Unit;
  if (Unit % Rate.Frames != 0 && Short * 1000 <= Unit) Frames += Scaled < 0 ? -1 : 1;
  if (Frames > INT32_MAX) return INT32_MAX;
  if (Frames < INT32_MIN) return INT32_MIN;
  return (torvex_int32)Frames;
}
