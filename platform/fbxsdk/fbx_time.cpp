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
  double Rate = GetFrameRate(pMode);
  FbxLongLong Whole = WholeTicksPerFrame(Rate);
  if (Whole) return mTicks / Whole;
  double Frames = GetFrameCountPrecise(pMode);
  // A hair of slack so that a time made from frame n reads back as n.
  Frames += Frames >= 0 ? 1e-6 : -1e-6;
  if (!(Frames == Frames) || std::fabs(Frames) >= 9.2e18) return 0;
  return (FbxLongLong)Frames;
}

double FbxTime::GetFrameCountPrecise(EMode pMode) const {
  return (double)mTicks * GetFrameRate(pMode) / (double)TicksPerSecond;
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
