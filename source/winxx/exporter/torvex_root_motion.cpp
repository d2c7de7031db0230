/*
 * Takes the root bone's travel out of its samples and reads the root motion axis settings.
 * ExtractConstantMotion compares the first and last samples and tests the turn between them
 * against per-axis tolerances. Without a turn it removes a straight translation in even shares.
 * With one it computes a screw motion, and RemovePeriodicMotion walks the samples in time order,
 * advancing one step of that motion per sample. GetRootMotionAxisFlags reads the settings tree and
 * touches none of the sample data.
 */
#include "torvex_root_motion.h"

#include <cmath>

#include "torvex_math.h"
#include "torvex_math_decompose.h"
#include "torvex_reproducible_math.h"
#include "torvex_requester.h"
#include "torvex_settings_tree.h"
#include "torvex_track_group_basis.h"

namespace {

// Axis settings are 179 + Axis for Axis 0..5, so they run from 179 to 184; 185 is the combo box
// whose selected option holds them.
enum : torvex_uint32 {
  RootMotionTypeSettingId = 185,  // "Root Motion Type"
  FirstRootMotionAxisSettingId = 179,
  RootMotionAxisCount = 6,
};

// Quaternions are stored x, y, z, w with w at index 3; for a unit quaternion the conjugate is its
// inverse.
void ConjugateQuaternion(torvex_real32 *Out, torvex_real32 const *Q) {
  Out[0] = -Q[0];
  Out[1] = -Q[1];
  Out[2] = -Q[2];
  Out[3] = Q[3];
}

// Q / |Q|, or all zeros when |Q| is not above 1e-5.
void NormalizeQuaternionOrZero(torvex_real32 *Q) {
  // The 1e-5 cut keeps a near-zero quaternion from being blown up by dividing by a tiny length.
  torvex_real32 const Length = std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
  for (int i = 0; i < 4; ++i) Q[i] = Length > 1e-5f ? Q[i] / Length : 0.0f;
}

// Whether the turn d has a twist about axis Axis beyond Tolerance.
bool TwistExceeds(torvex_real32 const *d, int Axis, torvex_real32 Tolerance) {
  // Keeps only d's component on Axis and its w, which is the twist of d about that axis; the other
  // axes' parts are dropped.
  torvex_real32 Twist[4] = {0.0f, 0.0f, 0.0f, d[3]};
  Twist[Axis] = d[Axis];
  NormalizeQuaternionOrZero(Twist);
  double Sine, Cosine;
  // 2 * atan2(component, w) is the full twist angle; a pure 90° turn about Y gives (0, sin 45°, 0,
  // cos 45°), angle 90°, and 1 - cos = 1.
  SineCosine(2.0 * ArcTangent2(Twist[Axis], Twist[3]), &Sine, &Cosine);
  return (torvex_real32)(1.0 - Cosine) > Tolerance;
}

// Moves every sample into the frame that follows the periodic loop: the
// frame starts at (0, Start) and after each step of StepTime turns about the
// loop's axis and moves by the loop's displacement over the step.
void RemovePeriodicMotion(torvex_periodic_loop const *Loop, torvex_real32 StepTime, torvex_real32 const *Start,
                          torvex_int32 Count, torvex_real32 *Positions, torvex_real32 *Orientations) {
  torvex_real32 Offset[3] = {0.0f, 0.0f, 0.0f};
  torvex_real32 Frame[4];
  Copy4(Frame, Start);
  // A rotation by θ is (sin(θ/2)·axis, cos(θ/2)), so Step turns by dAngle over one StepTime about
  // Loop->Axis.
  double const HalfStepAngle = (double)(StepTime * Loop->dAngle * 0.5f);
  double HalfSine, HalfCosine;
  SineCosine(HalfStepAngle, &HalfSine, &HalfCosine);
  torvex_real32 const Sine = (torvex_real32)HalfSine;
  torvex_real32 const Step[4] = {Sine * Loop->Axis[0], Sine * Loop->Axis[1], Sine * Loop->Axis[2],
                                 (torvex_real32)HalfCosine};
  // Sample s is undone with the frame and offset at time s·StepTime; they advance only after the
  // sample, so sample 0 uses Start and a zero offset.
  for (torvex_int32 s = 0; s < Count; ++s) {
    torvex_real32 Inverse[4];
    ConjugateQuaternion(Inverse, Frame);
    torvex_real32 *Position = Positions + 3 * (torvex_int64)s;
    torvex_real32 *Orientation = Orientations + 4 * (torvex_int64)s;
    Subtract3(Position, Position, Offset);
    RotateVectorByQuaternion(Position, Inverse);
    torvex_real32 Turned[4];
    MultiplyQuaternions(Turned, Inverse, Orientation);
    Copy4(Orientation, Turned);
    torvex_real32 Displacement[3];
    // The loop's displacement over one step is given in the frame's own axes; rotating it by the
    // current frame turns it into scene space before it is added.
    ComputePeriodicLoopVector(Loop, StepTime, Displacement);
    RotateVectorByQuaternion(Displacement, Frame);
    ScaleAdd3(Offset, 1.0f, Displacement);
    torvex_real32 Next[4];
    MultiplyQuaternions(Next, Frame, Step);
    Copy4(Frame, Next);
  }
}

}  // namespace

bool ExtractConstantMotion(torvex_real32 Duration, torvex_int32 Count, torvex_real32 *Positions,
                           torvex_real32 *Orientations, torvex_real32 const *PositionTolerances,
                           torvex_real32 const *RotationTolerances, torvex_real32 *LoopTranslation,
                           torvex_periodic_loop *PeriodicLoop) {
  // With one sample Last would be 0 and StepTime a division by zero.
  if (Count < 2) return false;
  torvex_int64 const Last = Count - 1;
  // Duration 1 with 31 samples gives StepTime 1/30.
  torvex_real32 const StepTime = Duration / (torvex_real32)Last;
  torvex_real32 p0[3], pN[3], q0[4], qN[4], Inverse[4], d[4];
  Copy3(p0, Positions);
  Copy3(pN, Positions + 3 * Last);
  Copy4(q0, Orientations);
  Copy4(qN, Orientations + 4 * Last);
  ConjugateQuaternion(Inverse, q0);
  // d = q0⁻¹·qN is the turn from the first to the last sample, in the first sample's frame.
  MultiplyQuaternions(d, Inverse, qN);
  bool Turns = false;
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (TwistExceeds(d, Axis, RotationTolerances[Axis])) {
      Turns = true;
    } else {
      // An axis without enough twist loses its component in both end orientations; the
      // renormalising at 297 leaves rotations only about axes that turned.
      q0[Axis] = 0.0f;
      qN[Axis] = 0.0f;
    }
  }
  NormalizeQuaternionOrZero(q0);
  NormalizeQuaternionOrZero(qN);
  for (int Axis = 0; Axis < 3; ++Axis)
    if (std::fabs(p0[Axis] - pN[Axis]) < PositionTolerances[Axis]) pN[Axis] = p0[Axis];

  if (!Turns) {
    Subtract3(LoopTranslation, pN, p0);
    *PeriodicLoop = torvex_periodic_loop{};
    for (torvex_int64 s = 0; s < Count; ++s)
      ScaleAdd3(Positions + 3 * s, -((torvex_real32)s / (torvex_real32)Last), LoopTranslation);
    return false;
  }
  LoopTranslation[0] = LoopTranslation[1] = LoopTranslation[2] = 0.0f;
  ComputeScrewMotion(p0, q0, pN, qN, Duration, PeriodicLoop);
  // q0, with its still axes zeroed, is the frame the samples start in.
  RemovePeriodicMotion(PeriodicLoop, StepTime, q0, Count, Positions, Orientations);
  return true;
}

// Climbs from Settings to the nearest node, itself included, that carries a requester.
torvex_int32 GetRootMotionAxisFlags(settings_node const *Settings) {
  while (Settings && !Settings->Requester) Settings = Settings->Parent;
  if (!Settings) return 0;
  requester_setting const *Combo = FindSettingById(Settings->Requester, RootMotionTypeSettingId);
  if (!Combo || Combo->Type != ComboBoxSetting || !Combo->TypeData.ComboBox.Selected) return 0;
  torvex_int32 Flags = 0;
  for (torvex_uint32 Axis = 0; Axis < RootMotionAxisCount; ++Axis) {
    // The selected option is itself a requester, so its own settings are searched.
    requester_setting const *Setting =
        FindSettingById(Combo->TypeData.ComboBox.Selected, FirstRootMotionAxisSettingId + Axis);
    // Setting 179 + Axis sets bit Axis: setting 181 on gives 0x4.
    if (Setting && GetSettingValue(Setting) != 0) Flags |= 1 << Axis;
  }
  return Flags;
}
