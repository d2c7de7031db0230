// The curve-fitting pool on one long generated take: every bone's position,
// orientation and scale/shear track as the animation phase describes them
// with its default settings (degree 2; tolerances 0.01, 0.1 degree, 0.001;
// constant/identity reduction, quantised formats with 16-bit orientations,
// the size-for-error trade; fit flags 0x30, 0x31 for orientations), fitted
// by RunCurveFitJobs with 1, 2, 4 and 8 workers in turn. Reports the time of
// each run, its speed-up over one worker, whether every run gave the same
// curves, the machine's hardware threads and the process's peak memory.
// Nothing is asserted.
//
// Usage: bench_curve_fit_pool [bones (60)] [minutes (10)]
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_stack_allocator.h"

namespace {

float const SampleRate = 60.0f;
float const ZeroVector[3] = {0, 0, 0};
float const IdentityQuaternion[4] = {0, 0, 0, 1};
float const UnitMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct bone_tracks {
  std::vector<float> Positions, Orientations, ScaleShears;
};

// A walk cycle of its own period and phase per bone, with a slow drift, so
// tracks differ and need knots all along.
bone_tracks GenerateBone(int Bone, int Samples) {
  bone_tracks Tracks;
  double const Period = 0.8 + 0.05 * (Bone % 7), Phase = 0.37 * Bone;
  for (int s = 0; s < Samples; ++s) {
    double const t = s / (double)SampleRate, w = 2 * 3.14159265358979 * t / Period + Phase;
    Tracks.Positions.insert(Tracks.Positions.end(),
                            {(float)(3 * std::sin(w) + 0.01 * t), (float)(1 + 0.5 * std::sin(2 * w)), (float)(0.2 * std::cos(w))});
    double const Angle = 0.6 * std::sin(w + 0.3 * std::sin(0.1 * t)), Half = 0.5 * Angle;
    double Axis[3] = {std::sin(0.2 * Bone + 0.05 * t), std::cos(0.3 * Bone), 0.4};
    double const Length = std::sqrt(Axis[0] * Axis[0] + Axis[1] * Axis[1] + Axis[2] * Axis[2]);
    Tracks.Orientations.insert(Tracks.Orientations.end(),
                               {(float)(std::sin(Half) * Axis[0] / Length), (float)(std::sin(Half) * Axis[1] / Length),
                                (float)(std::sin(Half) * Axis[2] / Length), (float)std::cos(Half)});
    float const Scale = (float)(1 + 0.05 * std::sin(3 * w));
    Tracks.ScaleShears.insert(Tracks.ScaleShears.end(), {Scale, 0, 0, 0, Scale, 0, 0, 0, Scale});
  }
  return Tracks;
}

void AddJob(curve_fit_jobs *Jobs, float *Samples, int Count, int Component) {
  static int const Dimensions[3] = {3, 4, 9};
  torvex_int32 Index;
  curve_fit_job *Job = (curve_fit_job *)NewStackUnit(&Jobs->JobStack, &Index);
  if (!Job) return;
  *Job = curve_fit_job{};
  Job->Samples = Samples;
  Job->SampleCount = Count;
  Job->Dimension = Dimensions[Component];
  Job->TimeStep = 1.0f / SampleRate;
  Job->Compress = true;
  Job->Flags = Component == OrientationCurveComponent ? 0x31u : 0x30u;
  Job->Component = Component;
  compress_curve_parameters &P = Job->Parameters;
  P.Degree = 2;
  P.TryConstantIdentity = 1;
  P.TradeSizeForError = 1;
  P.JumpTolerance = P.CreaseTolerance = 10;
  P.IdentityFormat = torvex_curve_data_DaIdentity_type;
  if (Component == PositionCurveComponent) {
    P.ErrorTolerance = 0.01f;
    P.Formats = PositionCurveFormats, P.FormatCount = 6;
    P.ConstantFormat = torvex_curve_data_D3Constant32f_type, P.IdentityVector = ZeroVector;
  } else if (Component == OrientationCurveComponent) {
    P.ErrorTolerance = 1.0f - (float)std::cos((double)(0.1f * 3.1415927f / 180.0f * 0.5f));
    P.Formats = OrientationCurveFormats, P.FormatCount = 3;
    P.ConstantFormat = torvex_curve_data_D4Constant32f_type, P.IdentityVector = IdentityQuaternion;
  } else {
    P.ErrorTolerance = 0.001f;
    P.Formats = ScaleShearCurveFormats, P.FormatCount = 7;
    P.ConstantFormat = torvex_curve_data_DaConstant32f_type, P.IdentityVector = UnitMatrix;
  }
  Job->ResultIndex = Index;
  Job->Next = Jobs->Pending;
  Jobs->Pending = Job;
}

// The bytes of every result, to compare runs.
std::vector<unsigned char> ResultBytes(curve_fit_jobs const *Jobs) {
  std::vector<unsigned char> Bytes;
  for (torvex_int64 i = 0; i < Jobs->JobCount; ++i) {
    torvex_curve2 const *Curve = Jobs->Results[i];
    Bytes.push_back(Jobs->Achieved[i]);
    if (!Curve) continue;
    torvex_int32 const Knots = GetKnotCount(Curve), Dimension = GetDimension(Curve);
    std::vector<float> Values((size_t)Knots * (Dimension + 1) + 1);
    ExtractKnotValues(Curve, 0, Knots, Values.data(), Values.data() + Knots, nullptr);
    unsigned char const *Raw = (unsigned char const *)Values.data();
    Bytes.insert(Bytes.end(), Raw, Raw + Values.size() * sizeof(float));
  }
  return Bytes;
}

}  // namespace

int main(int argc, char **argv) {
  int const Bones = argc > 1 ? std::atoi(argv[1]) : 60;
  double const Minutes = argc > 2 ? std::atof(argv[2]) : 10;
  int const Samples = (int)(Minutes * 60 * SampleRate) + 1;
  std::printf("curve-fitting pool: %d bones, %.1f minutes at %.0f Hz (%d samples, %d jobs); %u hardware threads, "
              "default %d workers\n",
              Bones, Minutes, SampleRate, Samples, 3 * Bones, std::thread::hardware_concurrency(),
              GetDefaultCurveFitWorkerCount());
  std::vector<bone_tracks> Tracks;
  for (int b = 0; b < Bones; ++b) Tracks.push_back(GenerateBone(b, Samples));
  double Single = 0;
  std::vector<unsigned char> First;
  std::printf("%8s %10s %9s %s\n", "workers", "seconds", "speed-up", "same curves");
  for (int Workers : {1, 2, 4, 8}) {
    curve_fit_jobs *Jobs = CreateCurveFitJobs(nullptr, Samples, 3 * (torvex_int64)Bones);
    if (!Jobs) return 1;
    Jobs->WorkerCount = Workers;
    for (bone_tracks &Bone : Tracks) {
      AddJob(Jobs, Bone.Positions.data(), Samples, PositionCurveComponent);
      AddJob(Jobs, Bone.Orientations.data(), Samples, OrientationCurveComponent);
      AddJob(Jobs, Bone.ScaleShears.data(), Samples, ScaleShearCurveComponent);
    }
    auto const Start = std::chrono::steady_clock::now();
    RunCurveFitJobs(Jobs);
    double const Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::vector<unsigned char> Bytes = ResultBytes(Jobs);
    if (Workers == 1) Single = Seconds, First = Bytes;
    std::printf("%8d %10.3f %8.2fx %s\n", Workers, Seconds, Single / Seconds, Bytes == First ? "yes" : "NO");
    DestroyCurveFitJobs(Jobs);
  }
  rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("peak memory %.1f MB\n", Usage.ru_maxrss / 1024.0);
  return 0;
}
