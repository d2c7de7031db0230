// FBX time and the frame rates of the time modes.
#include <cmath>

#include "fbx_time.h"

namespace {
FbxTime::EMode GlobalMode = FbxTime::eFrames30;
double GlobalCustomRate = 30.0;

// Frames per second of each mode; 0 for eDefaultMode and eCustom (looked up).
const double ModeRates[FbxTime::eModesCount] = {
    0.0, 120.0, 100.0, 60.0, 50.0, 48.0, 30.0, 30.0, 29.97002617, 29.97002617, 25.0, 24.0, 1000.0,
    23.976, 0.0, 96.0, 72.0, 59.94, 119.88};

FbxTime::EMode Resolve(FbxTime::EMode Mode) {
  return Mode == FbxTime::eDefaultMode || Mode < 0 || Mode >= FbxTime::eModesCount ? GlobalMode : Mode;
}

// Frames per second as files count them: the NTSC and film modes run at
// exactly 1000/1001 of a whole rate, which their documented decimal rates
// only approach (23.976 and 59.94 are a millionth slow: a thousandth of a
// frame lost by the thousandth frame).
double FileFrameRate(FbxTime::EMode Mode) {
  switch (Resolve(Mode)) {
    case FbxTime::eNTSCDropFrame:
    case FbxTime::eNTSCFullFrame: return 30000.0 / 1001.0;
    case FbxTime::eFilmFullFrame: return 24000.0 / 1001.0;
    case FbxTime::eFrames59dot94: return 60000.0 / 1001.0;
    case FbxTime::eFrames119dot88: return 120000.0 / 1001.0;
    default: return FbxTime::GetFrameRate(Mode);
  }
}

// Ticks per frame when a frame is a whole number of ticks, else 0.
FbxLongLong WholeTicksPerFrame(double Rate) {
  if (!(Rate > 0.0)) return 0;
  double Ticks = (double)FbxTime::TicksPerSecond / Rate;
  FbxLongLong Whole = (FbxLongLong)std::llround(Ticks);
  return Whole > 0 && (double)Whole * Rate == (double)FbxTime::TicksPerSecond ? Whole : 0;
}
}  // namespace

void FbxTime::SetSecondDouble(double pSeconds) {
  double Ticks = pSeconds * (double)TicksPerSecond;
  mTicks = Ticks >= 9.2e18 ? 0x7fffffffffffffffLL : Ticks <= -9.2e18 ? -0x7fffffffffffffffLL
                                                                  : (FbxLongLong)std::llround(Ticks);
}

double FbxTime::GetFrameRate(EMode pMode) {
  EMode Mode = Resolve(pMode);
  return Mode == eCustom ? GlobalCustomRate : ModeRates[Mode];
}

FbxTime FbxTime::GetOneFrameValue(EMode pMode) {
  double Rate = GetFrameRate(pMode);
  return FbxTime(Rate > 0.0 ? (FbxLongLong)std::llround((double)TicksPerSecond / Rate) : 0);
}

void FbxTime::SetFrame(FbxLongLong pFrames, EMode pMode) {
  double Rate = GetFrameRate(pMode);
  FbxLongLong Whole = WholeTicksPerFrame(Rate);
  if (Whole) mTicks = pFrames * Whole;
  else if (Rate > 0.0) SetSecondDouble((double)pFrames / Rate);
  else mTicks = 0;
}

FbxLongLong FbxTime::GetFrameCount(EMode pMode) const {
  FbxLongLong Whole = WholeTicksPerFrame(FileFrameRate(pMode));
  if (Whole) return mTicks / Whole;
  double Frames = std::fabs(GetFrameCountPrecise(pMode));
  if (!(Frames < 9.2e18)) return 0;
  // Files store whole ticks, so a frame that is not a whole number of ticks
  // is stored a hair before or after it: a time within a thousandth of a
  // frame short of a whole frame is that frame.
  FbxLongLong Count = (FbxLongLong)(Frames + 0.001);
  return mTicks < 0 ? -Count : Count;
}

double FbxTime::GetFrameCountPrecise(EMode pMode) const {
  return (double)mTicks * FileFrameRate(pMode) / (double)TicksPerSecond;
}

void FbxTime::SetGlobalTimeMode(EMode pMode, double pFrameRate) {
  if (pMode <= eDefaultMode || pMode >= eModesCount) return;
  if (pMode == eCustom) {
    if (!(pFrameRate > 0.0) || pFrameRate > 1e6) return;
    GlobalCustomRate = pFrameRate;
  }
  GlobalMode = pMode;
}

FbxTime::EMode FbxTime::GetGlobalTimeMode() { return GlobalMode; }

FbxTime::EMode FbxTime::ConvertFrameRateToTimeMode(double pFrameRate, double pPrecision) {
  for (int Mode = 1; Mode < eModesCount; ++Mode)
    if (ModeRates[Mode] > 0.0 && std::fabs(ModeRates[Mode] - pFrameRate) <= pPrecision) return (EMode)Mode;
  return eCustom;
}
