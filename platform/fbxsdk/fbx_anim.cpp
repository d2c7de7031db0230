// Animation objects: curve evaluation, curve-node channels, the animated
// value of a property in a stack.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fbx_anim.h"
#include "fbx_scene.h"

FBX_LAYER_CLASS_IMPLEMENT(FbxAnimCurve, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxAnimCurveNode, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxAnimLayer, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxAnimStack, FbxObject)

namespace {
// Tick counts are divided by this to get seconds, the unit in which every slope in this file is
// measured.
const double TicksPerSecond = (double)FbxTime::TicksPerSecond;
// Covers the constant, linear and cubic bits (0x2, 0x4, 0x8). KeySetInterpolation clears them, and
// Evaluate uses them to spot a key with no interpolation type.
const torvex_uint32 InterpolationMask = 0x0000000E;
// Holds the base tangent modes (0xF00) plus the clamp, time-independent and progressive bits
// (0x1000 to 0x4000).
const torvex_uint32 TangentMask = 0x00007F00;

// Right (low 16 bits) or next-left (high 16 bits) weight packed in data[2].
double UnpackWeight(float Packed, bool High) {
  // memcpy reads the float's bit pattern as an integer without breaking strict aliasing.
  torvex_uint32 Bits;
  std::memcpy(&Bits, &Packed, 4);
  // Each 16-bit half stores weight × 10000, so 3333 reads as 0.3333. The result is then clamped to
  // [sMIN_WEIGHT, sMAX_WEIGHT].
  double Weight = (double)(High ? Bits >> 16 : Bits & 0xFFFF) / 10000.0;
  return Weight < FbxAnimCurveDef::sMIN_WEIGHT ? FbxAnimCurveDef::sMIN_WEIGHT
                                               : Weight > FbxAnimCurveDef::sMAX_WEIGHT ? FbxAnimCurveDef::sMAX_WEIGHT : Weight;
}

float PackWeights(double Right, double NextLeft) {
  auto Clamp = [](double W) {
    W = W < FbxAnimCurveDef::sMIN_WEIGHT ? FbxAnimCurveDef::sMIN_WEIGHT : W > FbxAnimCurveDef::sMAX_WEIGHT ? FbxAnimCurveDef::sMAX_WEIGHT : W;
    // The clamped weight is at most 9900 after scaling, so it always fits in 16 bits. For example,
    // 1/3 becomes 3333.
    return (torvex_uint32)std::lround(W * 10000.0);
  };
  // For example, Right 0.5 and NextLeft 0.25 pack to 5000 | (2500 << 16).
  torvex_uint32 Bits = Clamp(Right) | (Clamp(NextLeft) << 16);
  float Packed;
  std::memcpy(&Packed, &Bits, 4);
  return Packed;
}

// Returns 0 for zero, so the clamp-progressive limit keeps a flat slope flat.
double Sign(double X) { return X > 0.0 ? 1.0 : X < 0.0 ? -1.0 : 0.0; }
}  // namespace

// ---- Keys ----
// A key without any interpolation bit is linear: writers that set no type
// (assimp's writes 0 on every key) mean straight segments, and the other
// readers of the format take them so.
FbxAnimCurveDef::EInterpolationType FbxAnimCurveKey::GetInterpolation() const {
  // The checks run in order, so constant wins over linear and linear wins over cubic when several
  // bits are set.
  if (mFlags & FbxAnimCurveDef::eInterpolationConstant) return FbxAnimCurveDef::eInterpolationConstant;
  if (mFlags & FbxAnimCurveDef::eInterpolationLinear) return FbxAnimCurveDef::eInterpolationLinear;
  if (mFlags & FbxAnimCurveDef::eInterpolationCubic) return FbxAnimCurveDef::eInterpolationCubic;
  return FbxAnimCurveDef::eInterpolationLinear;
}
FbxAnimCurveDef::ETangentMode FbxAnimCurveKey::GetTangentMode(bool pIncludeOverrides) const {
  // Without overrides only the base mode bits are returned: auto, TCB, user and break.
  torvex_uint32 Mask = pIncludeOverrides ? TangentMask : 0x00000F00;
  return (FbxAnimCurveDef::ETangentMode)(mFlags & Mask);
}
FbxAnimCurveDef::EConstantMode FbxAnimCurveKey::GetConstantMode() const {
  // eConstantNext shares bit 0x100 with eTangentAuto, so the bit counts only on constant keys. Any
  // other key reports eConstantStandard.
  return (FbxAnimCurveDef::EConstantMode)(GetInterpolation() == FbxAnimCurveDef::eInterpolationConstant
                                              ? mFlags & FbxAnimCurveDef::eConstantNext : 0);
}
FbxAnimCurveDef::EWeightedMode FbxAnimCurveKey::GetTangentWeightMode() const {
  // The weighted flags are bits 0x01000000 (right) and 0x02000000 (next-left).
  return (FbxAnimCurveDef::EWeightedMode)(mFlags & FbxAnimCurveDef::eWeightedAll);
}

// ---- Curve ----
FbxAnimCurveKey FbxAnimCurve::KeyGet(int pIndex) const {
  // An out-of-range index yields a default key: value 0, cubic interpolation, auto tangent.
  return pIndex >= 0 && pIndex < (int)mKeys.size() ? mKeys[(size_t)pIndex] : FbxAnimCurveKey();
}

int FbxAnimCurve::KeyAdd(FbxTime pTime, int *pLast) {
  // lower_bound keeps the keys sorted by time. A key already at pTime is reused unchanged, so
  // KeyAdd never creates two keys with the same time.
  auto At = std::lower_bound(mKeys.begin(), mKeys.end(), pTime,
                             [](FbxAnimCurveKey const &K, FbxTime T) { return K.mTime < T; });
  int Index = (int)(At - mKeys.begin());
  if (At == mKeys.end() || At->mTime != pTime) {
    FbxAnimCurveKey Key;
    Key.mTime = pTime;
    mKeys.insert(At, Key);
  }
  // pLast receives the same index as the return value, whether the key was found or inserted.
  if (pLast) *pLast = Index;
  return Index;
}

void FbxAnimCurve::KeySetValue(int pIndex, float pValue) {
  if (pIndex >= 0 && pIndex < (int)mKeys.size()) mKeys[(size_t)pIndex].mValue = pValue;
}

void FbxAnimCurve::KeySetInterpolation(int pIndex, FbxAnimCurveDef::EInterpolationType pInterpolation) {
  if (pIndex < 0 || pIndex >= (int)mKeys.size()) return;
  torvex_uint32 &Flags = mKeys[(size_t)pIndex].mFlags;
  // Only the interpolation bits are replaced. Tangent, weight and constant-next bits survive.
  Flags = (Flags & ~InterpolationMask) | (torvex_uint32)pInterpolation;
}

void FbxAnimCurve::KeySet(int pIndex, FbxTime pTime, float pValue, FbxAnimCurveDef::EInterpolationType pInterpolation,
                          FbxAnimCurveDef::ETangentMode pTangentMode, float pData0, float pData1,
                          FbxAnimCurveDef::EWeightedMode pWeightMode, float pWeight0, float pWeight1) {
  if (pIndex < 0 || pIndex >= (int)mKeys.size()) return;
  FbxAnimCurveKey &Key = mKeys[(size_t)pIndex];
  Key.mTime = pTime;
  Key.mValue = pValue;
  // All previous flags are dropped, including eConstantNext.
  Key.mFlags = (torvex_uint32)pInterpolation | (torvex_uint32)pTangentMode | (torvex_uint32)pWeightMode;
  // pData0 and pData1 fill the right-slope and next-left-slope slots. The third slot always
  // receives the packed weights and the velocity slot is zeroed.
  Key.mData[0] = pData0;
  Key.mData[1] = pData1;
  Key.mData[2] = PackWeights(pWeight0, pWeight1);
  Key.mData[3] = 0.0f;
}

bool FbxAnimCurve::GetTimeInterval(FbxTimeSpan &pSpan) const {
  if (mKeys.empty()) return false;
  // Keys are sorted by time, so the front and back keys bound the span.
  pSpan.Set(mKeys.front().mTime, mKeys.back().mTime);
  return true;
}

namespace {
// The weights of key i's handles: its right handle's from its own data, its
// left handle's from the previous key's next-left weight; 1/3 unless the
// weighted flag of that side is set.
void GetHandleWeights(std::vector<FbxAnimCurveKey> const &Keys, int i, double &Left, double &Right) {
  FbxAnimCurveKey const &Key = Keys[(size_t)i];
  Right = (Key.mFlags & FbxAnimCurveDef::eWeightedRight) ? UnpackWeight(Key.mData[FbxAnimCurveDef::eWeights], false)
                                                         : FbxAnimCurveDef::sDEFAULT_WEIGHT;
  // The first key has no segment on its left, so its left weight stays at the default.
  FbxAnimCurveKey const *Previous = i > 0 ? &Keys[(size_t)i - 1] : nullptr;
  Left = Previous && (Previous->mFlags & FbxAnimCurveDef::eWeightedNextLeft)
             ? UnpackWeight(Previous->mData[FbxAnimCurveDef::eWeights], true)
             : FbxAnimCurveDef::sDEFAULT_WEIGHT;
}
}  // namespace

// Slope of the automatic tangent on one side of key i (value per second).
// The side's auto parameter (the key's right one, or the previous key's
// next-left one) leans a time-dependent slope toward the chord on that side;
// clamp-progressive limits use the key's own handle weights.
double FbxAnimCurve::AutoSlope(int i, bool pRight) const {
  int n = (int)mKeys.size();
  // With fewer than two keys there is no chord, so the slope is flat.
  if (n < 2) return 0.0;
  torvex_uint32 Flags = mKeys[(size_t)i].mFlags;
  // Bit 0x4000 alone is the progressive part of eTangentGenericClampProgressive.
  bool Progressive = (Flags & 0x4000) != 0;
  auto T = [this](int k) { return (double)mKeys[(size_t)k].mTime.Get() / TicksPerSecond; };
  auto V = [this](int k) { return (double)mKeys[(size_t)k].mValue; };
  // An end key takes the chord of its only segment. For example, keys (0s, 0) and (1s, 2) give 2
  // per second. A zero-length segment gives 0.
  if (i == 0 || i == n - 1) {
    if (Progressive) return 0.0;
    int a = i == 0 ? 0 : n - 2, b = a + 1;
    double dt = T(b) - T(a);
    return dt > 0.0 ? (V(b) - V(a)) / dt : 0.0;
  }
  double tp = T(i - 1), t = T(i), tn = T(i + 1), vp = V(i - 1), v = V(i), vn = V(i + 1);
  // If both neighbours share one time there is no span to measure a slope over.
  if (!(tn > tp)) return 0.0;
  // These are the chord slopes of the left and right segments. A zero-length segment contributes
  // 0.
  double sl = t > tp ? (v - vp) / (t - tp) : 0.0, sr = tn > t ? (vn - v) / (tn - t) : 0.0;
  double m;
  if (Flags & FbxAnimCurveDef::eTangentGenericTimeIndependent) {
    // With keys (0,0), (1,1), (3,5) the time-independent slope is 5/3.
    m = (vn - vp) / (tn - tp);
  } else {
    double d = (t - tp) / (tn - tp);
    // With those same keys, d = 1/3, sl = 1 and sr = 2. The inner term is 1·(2/3) + 2·(1/3) = 4/3,
    // so m = 0.5·5/3 + 0.5·4/3 = 1.5.
    m = 0.5 * (vn - vp) / (tn - tp) + 0.5 * (sl * (1.0 - d) + sr * d);
    // For the left side, the auto parameter comes from the previous key's next-left slot.
    double Auto = pRight ? mKeys[(size_t)i].mData[FbxAnimCurveDef::eRightSlope]
                         : mKeys[(size_t)i - 1].mData[FbxAnimCurveDef::eNextLeftSlope];
    if (std::isfinite(Auto)) {
      // |Auto| is read as a percentage capped at 100. For example, Auto = 50 with m = 1.5 and sr =
      // 2 gives 1.75. A positive value leans toward the right chord, a negative one toward the
      // left. Non-finite values are ignored.
      double Fraction = std::min(std::fabs(Auto) / 100.0, 1.0);
      m += Fraction * ((Auto > 0.0 ? sr : sl) - m);
    }
  }
  const double Flat = 1e-9;
  // Clamping flattens the key when either neighbour's value equals the key's value to within 1e-9.
  if ((Flags & FbxAnimCurveDef::eTangentGenericClamp) && (std::fabs(v - vp) <= Flat || std::fabs(vn - v) <= Flat))
    return 0.0;
  if (Progressive) {
    if ((v - vp) * (vn - v) <= 0.0) return 0.0;  // a local extremum stays flat
    double LeftWeight, RightWeight;
    GetHandleWeights(mKeys, i, LeftWeight, RightWeight);
    // Neither handle may pass its neighbour's value.
    double Limit = std::min(std::fabs(v - vp) / (LeftWeight * (t - tp)), std::fabs(vn - v) / (RightWeight * (tn - t)));
    if (std::fabs(m) > Limit) m = Sign(m) * Limit;
  }
  return m;
}

// The slope on one side of key i as the segment there uses it.
double FbxAnimCurve::Slope(int i, bool pRight) const {
  int n = (int)mKeys.size();
  FbxAnimCurveKey const &Key = mKeys[(size_t)i];
  // Only the base mode bits choose the branch here. The override bits are handled in AutoSlope.
  torvex_uint32 Mode = Key.mFlags & 0x00000F00;
  if (Mode & FbxAnimCurveDef::eTangentTCB) {
    auto T = [this](int k) { return (double)mKeys[(size_t)k].mTime.Get() / TicksPerSecond; };
    auto V = [this](int k) { return (double)mKeys[(size_t)k].mValue; };
    if (n < 2) return 0.0;
    // a and b are the neighbouring keys, or key i itself at either end of the curve.
    int a = i > 0 ? i - 1 : i, b = i < n - 1 ? i + 1 : i;
    double sl = i > 0 && T(i) > T(a) ? (V(i) - V(a)) / (T(i) - T(a)) : 0.0;
    double sr = i < n - 1 && T(b) > T(i) ? (V(b) - V(i)) / (T(b) - T(i)) : 0.0;
    // An end key has one chord, which it copies to its missing side.
    if (i == 0) sl = sr;
    if (i == n - 1) sr = sl;
    double Tension = Key.mData[0], Continuity = Key.mData[1], Bias = Key.mData[2];
    // These are the tension-continuity-bias tangent formulas. With all three parameters zero, both
    // sides give (sl + sr) / 2; for example, sl = 1 and sr = 3 give 2. Tension 1 gives 0.
    if (pRight)
      return (1 - Tension) * (1 + Continuity) * (1 + Bias) / 2 * sl + (1 - Tension) * (1 - Continuity) * (1 - Bias) / 2 * sr;
    return (1 - Tension) * (1 - Continuity) * (1 + Bias) / 2 * sl + (1 - Tension) * (1 + Continuity) * (1 - Bias) / 2 * sr;
  }
  // This branch also matches eTangentBreak, which combines both bits.
  if (Mode & (FbxAnimCurveDef::eTangentUser | FbxAnimCurveDef::eTangentGenericBreak)) {
    if (pRight) return Key.mData[FbxAnimCurveDef::eRightSlope];
    // The left slope is stored on the previous key. The first key reuses its own right slope.
    return i > 0 ? mKeys[(size_t)i - 1].mData[FbxAnimCurveDef::eNextLeftSlope] : Key.mData[FbxAnimCurveDef::eRightSlope];
  }
  // Auto mode, and any key without TCB, user or break bits, computes its slope.
  return AutoSlope(i, pRight);
}

float FbxAnimCurve::KeyGetLeftDerivative(int pIndex) const {
  // An out-of-range index gives a derivative of 0.
  return pIndex >= 0 && pIndex < (int)mKeys.size() ? (float)Slope(pIndex, false) : 0.0f;
}
float FbxAnimCurve::KeyGetRightDerivative(int pIndex) const {
  return pIndex >= 0 && pIndex < (int)mKeys.size() ? (float)Slope(pIndex, true) : 0.0f;
}

// Value at a time between the first and the last key (inclusive).
float FbxAnimCurve::EvaluateInside(double pTicks) const {
  int n = (int)mKeys.size();
  // The caller guarantees pTicks ≥ the first key time, so Lo = 0 is always a valid candidate.
  int Lo = 0, Hi = n - 1;  // find the last key at or before the time
  while (Lo < Hi) {
    // Rounding Mid up makes the search progress when Lo = Hi − 1. Among keys with equal times, the
    // last one is chosen.
    int Mid = (Lo + Hi + 1) / 2;
    if ((double)mKeys[(size_t)Mid].mTime.Get() <= pTicks) Lo = Mid;
    else Hi = Mid - 1;
  }
  int k = Lo;
  FbxAnimCurveKey const &A = mKeys[(size_t)k];
  // On a key time, or at the last key, the curve returns that key's value without interpolating.
  if (k >= n - 1 || (double)A.mTime.Get() == pTicks) return A.mValue;
  FbxAnimCurveKey const &B = mKeys[(size_t)k + 1];
  double t0 = (double)A.mTime.Get(), t1 = (double)B.mTime.Get();
  if (!(t1 > t0)) return B.mValue;
  double s = (pTicks - t0) / (t1 - t0), v0 = A.mValue, v1 = B.mValue;
  // A segment's interpolation belongs to the key that starts it.
  FbxAnimCurveDef::EInterpolationType Interpolation = A.GetInterpolation();
  if (Interpolation == FbxAnimCurveDef::eInterpolationConstant)
    return (A.mFlags & FbxAnimCurveDef::eConstantNext) ? B.mValue : A.mValue;
  if (Interpolation == FbxAnimCurveDef::eInterpolationLinear) return (float)(v0 + s * (v1 - v0));
  // Slopes are per second, so the Hermite tangents are scaled by the segment length in seconds.
  double dt = (t1 - t0) / TicksPerSecond;
  double mR = Slope(k, true), mL = Slope(k + 1, false);
  bool WeightRight = (A.mFlags & FbxAnimCurveDef::eWeightedRight) != 0;
  bool WeightLeft = (A.mFlags & FbxAnimCurveDef::eWeightedNextLeft) != 0;
  if (!WeightRight && !WeightLeft) {
    double s2 = s * s, s3 = s2 * s;
    // This is the Hermite basis. At s = 0.5 it gives (v0 + v1)/2 + dt·(mR − mL)/8.
    return (float)((2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * dt * mR + (-2 * s3 + 3 * s2) * v1 +
                   (s3 - s2) * dt * mL);
  }
  // Both weights of the segment come from A's data: right in the low half, next-left in the high
  // half.
  double wR = WeightRight ? UnpackWeight(A.mData[FbxAnimCurveDef::eWeights], false) : FbxAnimCurveDef::sDEFAULT_WEIGHT;
  double wL = WeightLeft ? UnpackWeight(A.mData[FbxAnimCurveDef::eWeights], true) : FbxAnimCurveDef::sDEFAULT_WEIGHT;
  // Bezier in (time, value): find the parameter u whose time is s.
  auto X = [wR, wL](double u) {
    double r = 1.0 - u;
    // The Bezier control times are wR and 1 − wL. With both weights at 1/3, X(u) = u, so u = s.
    return 3 * wR * u * r * r + 3 * (1 - wL) * u * u * r + u * u * u;
  };
  double Low = 0.0, High = 1.0;
  // 64 halvings narrow u to within 2⁻⁶⁴ of the bracket.
  for (int Step = 0; Step < 64; ++Step) {
    double Mid = 0.5 * (Low + High);
    if (X(Mid) < s) Low = Mid;
    else High = Mid;
  }
  double u = 0.5 * (Low + High), r = 1.0 - u;
  // Each handle extends its weight × dt in time along its slope. For example, v0 = 0, mR = 3, wR =
  // 1/3 and dt = 1 give p1 = 1.
  double p1 = v0 + mR * wR * dt, p2 = v1 - mL * wL * dt;
  return (float)(v0 * r * r * r + 3 * p1 * u * r * r + 3 * p2 * u * u * r + v1 * u * u * u);
}

float FbxAnimCurve::Evaluate(FbxTime pTime, int *) const {
  int n = (int)mKeys.size();
  if (n == 0) return mDefault;
  double T = (double)pTime.Get(), First = (double)mKeys.front().mTime.Get(), Last = (double)mKeys.back().mTime.Get();
  // Both end key times count as inside the curve.
  if (T >= First && T <= Last) return EvaluateInside(T);
  bool After = T > Last;
  EExtrapolation Mode = After ? mPost : mPre;
  int Count = After ? mPostCount : mPreCount;
  double Period = Last - First;
  float Edge = After ? mKeys.back().mValue : mKeys.front().mValue;
  // A single key or a zero-length key range has nothing to repeat or slope along, so the end value
  // is held.
  if (Mode == eConstant || n < 2 || !(Period > 0.0)) return Edge;
  if (Mode == eKeepSlope) {
    // The default is the outward tangent of the end key.
    double Slope = After ? this->Slope(n - 1, false) : this->Slope(0, true);
    // The segment beside the end decides: flat after a constant one, its
    // chord after a linear one (or one of no interpolation type).
    FbxAnimCurveKey const &Segment = mKeys[After ? (size_t)n - 2 : 0];
    if (Segment.mFlags & FbxAnimCurveDef::eInterpolationConstant) Slope = 0.0;
    if ((Segment.mFlags & FbxAnimCurveDef::eInterpolationLinear) || !(Segment.mFlags & InterpolationMask)) {
      FbxAnimCurveKey const &Next = mKeys[After ? (size_t)n - 1 : 1];
      // For example, a linear last segment from (1s, 2) to (2s, 4) gives slope 2, so at 3s the
      // value is 6.
      Slope = (Next.mValue - Segment.mValue) / ((double)(Next.mTime.Get() - Segment.mTime.Get()) / TicksPerSecond);
    }
    double Seconds = (T - (After ? Last : First)) / TicksPerSecond;
    return (float)(Edge + Slope * Seconds);
  }
  // Repetitions: cycle number c (1 = the first copy beside the keys).
  double Distance = After ? T - Last : First - T;
  // For example, with First 0, Last 10 and T 25, Distance is 15, Cycle is 2 and Local is 25 − 20 =
  // 5. At T = 20, Cycle is 1 and Local is 10.
  double Cycle = std::ceil(Distance / Period), Local;
  // A negative count means unlimited repetition. A count of 0 holds the end key's value.
  if (Count >= 0 && Cycle > (double)Count) {
    if (Count == 0) return Edge;
    Cycle = (double)Count;  // hold the far end of the last repetition
    Local = After ? Last : First;
  } else {
    Local = After ? T - Cycle * Period : T + Cycle * Period;
  }
  // Clamping keeps rounding errors from pushing Local just outside the keys.
  Local = Local < First ? First : Local > Last ? Last : Local;
  // Odd cycles run backwards. For example, with keys from 0 to 10, Local 3 becomes 7.
  if (Mode == eMirrorRepetition && std::fmod(Cycle, 2.0) != 0.0) Local = First + Last - Local;
  double Value = EvaluateInside(Local);
  if (Mode == eRelativeRepetition) {
    // Each cycle shifts by last minus first key value. For example, keys 0 → 2 give +4 two cycles
    // after the end and −4 two cycles before the start.
    double Step = (double)mKeys.back().mValue - (double)mKeys.front().mValue;
    Value += (After ? Cycle : -Cycle) * Step;
  }
  return (float)Value;
}

// ---- Curve node ----
FbxProperty FbxAnimCurveNode::ChannelProperty(unsigned int pChannel) const {
  unsigned int Seen = 0;
  // Channels are the properties whose names start with "d|", counted in property order. The result
  // is the nth such property.
  for (FbxProperty P = GetFirstProperty(); P.IsValid(); P = GetNextProperty(P))
    if (P.GetData()->Name.compare(0, 2, "d|") == 0 && Seen++ == pChannel) return P;
  return FbxProperty();
}

unsigned int FbxAnimCurveNode::GetChannelsCount() const {
  unsigned int Count = 0;
  for (int i = 0; i < GetPropertyCount(); ++i) Count += GetPropertyData(i)->Name.compare(0, 2, "d|") == 0;
  return Count;
}

FbxString FbxAnimCurveNode::GetChannelName(int pChannel) const {
  FbxProperty P = pChannel >= 0 ? ChannelProperty((unsigned int)pChannel) : FbxProperty();
  // The "d|" prefix is stripped, so "d|X" gives "X".
  return P.IsValid() ? FbxString(P.GetData()->Name.substr(2)) : FbxString();
}

int FbxAnimCurveNode::GetChannelIndex(const char *pChannelName) const {
  if (!pChannelName) return -1;
  int Index = 0;
  for (int i = 0; i < GetPropertyCount(); ++i) {
    fbx_property_data const &Data = *GetPropertyData(i);
    if (Data.Name.compare(0, 2, "d|") == 0) {
      // The name after the prefix must equal pChannelName exactly.
      if (Data.Name.compare(2, std::string::npos, pChannelName) == 0) return Index;
      ++Index;
    }
  }
  return -1;
}

int FbxAnimCurveNode::GetCurveCount(unsigned int pChannel) const {
  // Curves are the channel property's FbxAnimCurve source connections.
  return ChannelProperty(pChannel).GetSrcObjectCount<FbxAnimCurve>();
}

FbxAnimCurve *FbxAnimCurveNode::GetCurve(unsigned int pChannel, unsigned int pIndex) const {
  return ChannelProperty(pChannel).GetSrcObject<FbxAnimCurve>((int)pIndex);
}

template <>
double FbxAnimCurveNode::GetChannelValue<double>(unsigned int pChannel, double pDefault) const {
  FbxProperty P = ChannelProperty(pChannel);
  // A channel property with no stored numbers falls back to pDefault.
  return P.IsValid() && P.GetData()->NumberCount > 0 ? P.Get<double>() : pDefault;
}
template <>
float FbxAnimCurveNode::GetChannelValue<float>(unsigned int pChannel, float pDefault) const {
  return (float)GetChannelValue<double>(pChannel, pDefault);
}

bool FbxAnimCurveNode::IsAnimated(bool) const {
  // Returns true as soon as any channel has at least one curve.
  for (unsigned int c = 0; c < GetChannelsCount(); ++c)
    if (GetCurveCount(c) > 0) return true;
  return false;
}

// ---- Layer and stack ----
double FbxAnimLayer::GetWeight() const {
  FbxProperty P = FindPropertyHinted("Weight", mWeightHint);
  // A missing weight, or one with no numbers, counts as 100 percent.
  return P.IsValid() && P.GetData()->NumberCount ? P.Get<double>() : 100.0;
}
bool FbxAnimLayer::GetMute() const { return FindPropertyHinted("Mute", mMuteHint).Get<bool>(); }
FbxAnimLayer::EBlendMode FbxAnimLayer::GetBlendMode() const {
  int Mode = FindPropertyHinted("BlendMode", mBlendModeHint).Get<int>();
  // Stored 1 means override and 2 means passthrough. Any other value, including 0, means additive.
  return Mode == 1 ? eBlendOverride : Mode == 2 ? eBlendOverridePassthrough : eBlendAdditive;
}
FbxAnimLayer::EScaleAccumulationMode FbxAnimLayer::GetScaleAccumulationMode() const {
  // Only a stored 1 selects additive accumulation.
  return FindPropertyHinted("ScaleAccumulationMode", mScaleModeHint).Get<int>() == 1 ? eScaleAdditive
                                                                                          : eScaleMultiply;
}

FbxTimeSpan FbxAnimStack::GetLocalTimeSpan() const {
  return FbxTimeSpan(FindProperty("LocalStart").Get<FbxTime>(), FindProperty("LocalStop").Get<FbxTime>());
}
FbxTimeSpan FbxAnimStack::GetReferenceTimeSpan() const {
  return FbxTimeSpan(FindProperty("ReferenceStart").Get<FbxTime>(), FindProperty("ReferenceStop").Get<FbxTime>());
}
void FbxAnimStack::SetLocalTimeSpan(FbxTimeSpan const &pSpan) {
  AddProperty("LocalStart", eFbxTime, "KTime").Set<FbxTime>(pSpan.GetStart());
  AddProperty("LocalStop", eFbxTime, "KTime").Set<FbxTime>(pSpan.GetStop());
}
void FbxAnimStack::SetReferenceTimeSpan(FbxTimeSpan const &pSpan) {
  AddProperty("ReferenceStart", eFbxTime, "KTime").Set<FbxTime>(pSpan.GetStart());
  AddProperty("ReferenceStop", eFbxTime, "KTime").Set<FbxTime>(pSpan.GetStop());
}

// ---- Property animation ----
FbxAnimCurveNode *FbxProperty::GetCurveNode(FbxAnimLayer *pLayer, bool) const {
  fbx_property_data const *Data = GetData();
  if (!Data || !pLayer) return nullptr;
  // The first FbxAnimCurveNode source connected to pLayer wins. Nothing is created; pCreate is
  // ignored.
  for (FbxObject *Source : Data->Sources) {
    FbxAnimCurveNode *Node = FbxCast<FbxAnimCurveNode>(Source);
    if (!Node) continue;
    for (int i = 0; i < Node->GetDstObjectCount<FbxAnimLayer>(); ++i)
      if (Node->GetDstObject<FbxAnimLayer>(i) == pLayer) return Node;
  }
  return nullptr;
}

FbxAnimCurveNode *FbxProperty::GetCurveNode(FbxAnimStack *pStack, bool pCreate) const {
  // Only the stack's first layer is searched.
  return pStack ? GetCurveNode(pStack->GetMember<FbxAnimLayer>(0), pCreate) : nullptr;
}

FbxAnimCurveNode *FbxProperty::GetCurveNode(bool pCreate) const {
  // Uses the current stack of the scene that owns this property's object.
  FbxScene *Scene = mObject ? mObject->GetScene() : nullptr;
  return Scene ? GetCurveNode(Scene->GetCurrentAnimationStack(), pCreate) : nullptr;
}

FbxAnimCurve *FbxProperty::GetCurve(FbxAnimLayer *pLayer, bool pCreate) const {
  return GetCurve(pLayer, nullptr, pCreate);
}

FbxAnimCurve *FbxProperty::GetCurve(FbxAnimLayer *pLayer, const char *pChannel, bool) const {
  FbxAnimCurveNode *Node = GetCurveNode(pLayer);
  if (!Node) return nullptr;
  // A null channel name means the first channel. An unknown name returns null.
  int Channel = pChannel ? Node->GetChannelIndex(pChannel) : 0;
  return Channel >= 0 ? Node->GetCurve((unsigned int)Channel) : nullptr;
}

bool EvaluateFbxAnimatedProperty(FbxProperty const &pProperty, FbxAnimStack *pStack, FbxTime pTime, double *pOut,
                                 int pCount, double const *pDefaults) {
  fbx_property_data const *Data = pProperty.GetData();
  // Value has room for four components, so the count is clamped to 0..4.
  pCount = pCount < 0 ? 0 : pCount > 4 ? 4 : pCount;
  for (int c = 0; c < pCount; ++c)
    pOut[c] = Data && c < Data->NumberCount ? Data->Numbers[c] : pDefaults ? pDefaults[c] : 0.0;
  // Even when returning false, pOut holds the base values.
  if (!Data || !pStack || pTime == FBXSDK_TIME_INFINITE) return false;
  // Scale accumulation modes apply only to the "Lcl Scaling" property.
  bool Scaling = Data->Name == "Lcl Scaling";
  bool Any = false;
  for (int l = 0; l < pStack->GetMemberCount<FbxAnimLayer>(); ++l) {
    FbxAnimLayer *Layer = pStack->GetMember<FbxAnimLayer>(l);
    if (Layer->GetMute()) continue;
    FbxAnimCurveNode *Node = pProperty.GetCurveNode(Layer);
    if (!Node) continue;
    double Value[4];
    for (int c = 0; c < pCount; ++c) {
      FbxAnimCurve *Curve = (unsigned int)c < Node->GetChannelsCount() ? Node->GetCurve((unsigned int)c) : nullptr;
      // A channel index beyond the node's channels, or a channel without a curve, takes the node's
      // channel value. If that value is missing, the channel keeps the current result.
      Value[c] = Curve ? Curve->Evaluate(pTime) : Node->GetChannelValue<double>((unsigned int)c, pOut[c]);
    }
    // Layer weight is stored in percent and used here as a fraction.
    double Weight = Layer->GetWeight() / 100.0;
    // The first contributing layer is never additive, so it blends from the base value. For
    // example, base 0, value 5 and weight 50 give 2.5.
    bool Additive = Any && Layer->GetBlendMode() == FbxAnimLayer::eBlendAdditive;
    bool Multiply = Additive && Scaling && Layer->GetScaleAccumulationMode() == FbxAnimLayer::eScaleMultiply;
    for (int c = 0; c < pCount; ++c) {
      // The factor moves linearly from 1 toward the value. For example, weight 0.5 and value 3
      // give a factor of 2.
      if (Multiply) pOut[c] *= 1.0 + Weight * (Value[c] - 1.0);
      else if (Additive) pOut[c] += Weight * Value[c];
      else pOut[c] += Weight * (Value[c] - pOut[c]);
    }
    // Later layers may now add to the value, since a base value has been set.
    Any = true;
  }
  return Any;
}
