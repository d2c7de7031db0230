#ifndef FBX_TIME_H
#define FBX_TIME_H
// FBX time: a signed count of 46186158000 ticks per second, with the SDK's
// time modes (frame rates).
//
// The default time mode (eDefaultMode) stands for the process-wide global
// time mode, which starts as 30 frames per second. Importing a scene makes
// the scene's own time mode (and custom rate) the global one, so frame counts
// taken in the default mode are in the scene's own frames. This is a choice
// of this layer: it is what converter code that counts frames in the default
// mode expects.
#include "fbx_core.h"

class FbxTime {
 public:
  enum EMode {
    eDefaultMode, eFrames120, eFrames100, eFrames60, eFrames50, eFrames48, eFrames30, eFrames30Drop,
    eNTSCDropFrame, eNTSCFullFrame, ePAL, eFrames24, eFrames1000, eFilmFullFrame, eCustom, eFrames96,
    eFrames72, eFrames59dot94, eFrames119dot88, eModesCount
  };
  static const FbxLongLong TicksPerSecond = 46186158000LL;

  FbxTime(FbxLongLong pTicks = 0) : mTicks(pTicks) {}
  void Set(FbxLongLong pTicks) { mTicks = pTicks; }
  FbxLongLong Get() const { return mTicks; }
  void SetSecondDouble(double pSeconds);
  double GetSecondDouble() const { return (double)mTicks / (double)TicksPerSecond; }
  void SetMilliSeconds(FbxLongLong pMilliseconds) { mTicks = pMilliseconds * (TicksPerSecond / 1000); }
  FbxLongLong GetMilliSeconds() const { return mTicks / (TicksPerSecond / 1000); }
  // Frame pFrames of the mode (eDefaultMode: the global mode).
  void SetFrame(FbxLongLong pFrames, EMode pMode = eDefaultMode);
  // Whole frames in the mode, truncated toward zero. Where a frame is not a
  // whole number of ticks (the NTSC and film modes, 96 and 72 frames a
  // second, most custom rates), a time within a thousandth of a frame short
  // of a whole frame counts as that frame, as files store whole ticks.
  // The NTSC and film modes count frames of exactly 1001/30000 (drop and
  // full frame), 1001/24000, 1001/60000 and 1001/120000 seconds.
  FbxLongLong GetFrameCount(EMode pMode = eDefaultMode) const;
  // Frames in the mode, as counted by GetFrameCount, with their fraction.
  double GetFrameCountPrecise(EMode pMode = eDefaultMode) const;
  // Frames per second of a mode; eDefaultMode gives the global mode's rate,
  // eCustom the global custom rate.
  static double GetFrameRate(EMode pMode);
  // The length of one frame of the mode.
  static FbxTime GetOneFrameValue(EMode pMode = eDefaultMode);
  // Sets the global mode; pFrameRate is the custom rate (used with eCustom).
  // eDefaultMode and unknown modes are ignored.
  static void SetGlobalTimeMode(EMode pMode, double pFrameRate = 0.0);
  static EMode GetGlobalTimeMode();
  // The mode whose rate equals pFrameRate within pPrecision, else eCustom.
  static EMode ConvertFrameRateToTimeMode(double pFrameRate, double pPrecision = 1e-8);

  FbxTime operator+(const FbxTime &pOther) const { return FbxTime(mTicks + pOther.mTicks); }
  FbxTime operator-(const FbxTime &pOther) const { return FbxTime(mTicks - pOther.mTicks); }
  FbxTime operator*(int pFactor) const { return FbxTime(mTicks * pFactor); }
  FbxTime operator/(const FbxTime &pOther) const { return FbxTime(pOther.mTicks ? mTicks / pOther.mTicks : 0); }
  FbxTime &operator+=(const FbxTime &pOther) { mTicks += pOther.mTicks; return *this; }
  FbxTime &operator-=(const FbxTime &pOther) { mTicks -= pOther.mTicks; return *this; }
  bool operator==(const FbxTime &pOther) const { return mTicks == pOther.mTicks; }
  bool operator!=(const FbxTime &pOther) const { return mTicks != pOther.mTicks; }
  bool operator<(const FbxTime &pOther) const { return mTicks < pOther.mTicks; }
  bool operator<=(const FbxTime &pOther) const { return mTicks <= pOther.mTicks; }
  bool operator>(const FbxTime &pOther) const { return mTicks > pOther.mTicks; }
  bool operator>=(const FbxTime &pOther) const { return mTicks >= pOther.mTicks; }

 private:
  FbxLongLong mTicks;
};

#define FBXSDK_TIME_INFINITE FbxTime(0x7fffffffffffffffLL)
#define FBXSDK_TIME_MINUS_INFINITE FbxTime(-0x7fffffffffffffffLL)
#define FBXSDK_TIME_ZERO FbxTime(0)
#define FBXSDK_TIME_ONE_SECOND FbxTime(46186158000LL)

class FbxTimeSpan {
 public:
  FbxTimeSpan() = default;
  FbxTimeSpan(FbxTime pStart, FbxTime pStop) : mStart(pStart), mStop(pStop) {}
  void Set(FbxTime pStart, FbxTime pStop) { mStart = pStart; mStop = pStop; }
  void SetStart(FbxTime pStart) { mStart = pStart; }
  void SetStop(FbxTime pStop) { mStop = pStop; }
  FbxTime GetStart() const { return mStart; }
  FbxTime GetStop() const { return mStop; }
  // Stop - start, never negative.
  FbxTime GetDuration() const { return mStop > mStart ? mStop - mStart : mStart - mStop; }
  FbxTime GetSignedDuration() const { return mStop - mStart; }
  bool IsInside(FbxTime pTime) const {
    return mStart <= mStop ? pTime >= mStart && pTime <= mStop : pTime >= mStop && pTime <= mStart;
  }

 private:
  FbxTime mStart, mStop;
};

// What GetTakeInfo reports for one take (animation stack).
class FbxTakeInfo {
 public:
  FbxString mName;
  FbxString mImportName;
  FbxString mDescription;
  bool mSelect = true;
  FbxTimeSpan mLocalTimeSpan;
  FbxTimeSpan mReferenceTimeSpan;
};

#endif
