// Curve compression of 60 Hz tracks with the animation phase's default
// parameters (degree 2; tolerances 0.01 for positions and vector values,
// 0.1 degree for orientations, 0.001 for scale/shear; constant/identity
// reduction, quantised formats with 16-bit orientations and the
// size-for-error trade on; fit flags 0x30, 0x01 for orientations: jumps,
// creases and knot removal are off by default), beside GSL's least-squares
// cubic b-spline on uniform knots (gsl_bspline + gsl_multifit_linear) with
// the fewest knots that reach the same largest error at the samples.
//
// Tracks: every node of ../shared/fixtures/fbx/rig_two_takes.fbx in both
// takes (local position, orientation, scale/shear through
// DecomposeFbxNodeTransform), the blend-shape weights of blend_shapes.fbx,
// and synthetic walks, noise, steps and ten-minute tracks. Every source is
// also sampled half-way between samples for the error between samples.
//
// Per component: bytes per track-second of the curves in the 32-bit layout,
// ratio to raw floats, largest error at and between samples, the formats
// chosen and fits (tracks) per second; then GSL's bytes (its coefficients
// as real32) and fitting time (its whole search) as ratios to ours. Each
// side runs in a child process of its own so its peak memory is its own.
//
// Usage: bench_curve_compression [fixtures folder]
//        bench_curve_compression --strict [--before EXE]   (below)
#include <gsl/gsl_bspline.h>
#include <gsl/gsl_multifit.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "curve_samples.h"
#include "fbx_torvex_node_transform.h"
#include "fbxsdk.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_formats.h"
#include "torvex_data_type.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

float const SampleRate = 60.0f;
float const KnotScale = 1.0f / SampleRate;
enum component { Position, Orientation, ScaleShear, Weight, ComponentCount };
char const *const ComponentNames[ComponentCount] = {"position", "orientation", "scale/shear", "vector"};
int const Dimensions[ComponentCount] = {3, 4, 9, 1};

struct track {
  std::string Name;
  component Component;
  int Dimension;
  std::vector<float> Samples;  // 60 Hz
  std::vector<float> Between;  // the source half-way between samples (one fewer)
};

float Tolerance(component Component) {
  if (Component == Orientation) return 1.0f - (float)std::cos((double)(0.1f * 3.1415927f / 180.0f * 0.5f));
  return Component == ScaleShear ? 0.001f : 0.01f;
}

// ---- Sources ----

void KeepContinuous(std::vector<float> &Samples) {
  for (size_t i = 4; i < Samples.size(); i += 4) {
    float Dot = 0;
    for (int c = 0; c < 4; ++c) Dot += Samples[i + c] * Samples[i - 4 + c];
    if (Dot < 0)
      for (int c = 0; c < 4; ++c) Samples[i + c] = -Samples[i + c];
  }
}

void AddNodeTracks(FbxNode *Node, FbxTimeSpan Span, std::string const &Take, std::vector<track> &Tracks) {
  double Start = Span.GetStart().GetSecondDouble(), Stop = Span.GetStop().GetSecondDouble();
  int Count = std::max(2, (int)std::floor((Stop - Start) * SampleRate + 0.5) + 1);
  track Parts[3];
  for (int p = 0; p < 3; ++p) {
    Parts[p].Name = Take + "/" + Node->GetName();
    Parts[p].Component = (component)p;
    Parts[p].Dimension = Dimensions[p];
  }
  for (int Half = 0; Half < 2 * Count - 1; ++Half) {
    FbxTime Time;
    Time.SetSecondDouble(Start + Half * 0.5 / SampleRate);
    float P[3], Q[4], S[9], GP[3], GQ[4], GS[9];
    DecomposeFbxNodeTransform(Node, Time.Get(), P, Q, S, GP, GQ, GS);
    float const *Values[3] = {P, Q, S};
    for (int p = 0; p < 3; ++p) {
      std::vector<float> &To = Half % 2 ? Parts[p].Between : Parts[p].Samples;
      To.insert(To.end(), Values[p], Values[p] + Dimensions[p]);
    }
  }
  KeepContinuous(Parts[Orientation].Samples);
  for (track &Part : Parts) Tracks.push_back(std::move(Part));
}

void AddFbxTracks(std::string const &Path, std::vector<track> &Tracks) {
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "Scene");
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  if (!Importer->Initialize(Path.c_str()) || !Importer->Import(Scene)) {
    std::printf("  (skipped %s: %s)\n", Path.c_str(), Importer->GetStatus().GetErrorString());
    Manager->Destroy();
    return;
  }
  int const ChannelCount = Scene->GetSrcObjectCount<FbxBlendShapeChannel>();
  for (int s = 0; s < Scene->GetSrcObjectCount<FbxAnimStack>(); ++s) {
    FbxAnimStack *Stack = Scene->GetSrcObject<FbxAnimStack>(s);
    Scene->SetCurrentAnimationStack(Stack);
    FbxTimeSpan Span = Stack->GetLocalTimeSpan();
    std::string Take = Stack->GetName();
    if (ChannelCount == 0) {
      for (int n = 0; n < Scene->GetNodeCount(); ++n) AddNodeTracks(Scene->GetNode(n), Span, Take, Tracks);
      continue;
    }
    double Start = Span.GetStart().GetSecondDouble(), Stop = Span.GetStop().GetSecondDouble();
    int Count = std::max(2, (int)std::floor((Stop - Start) * SampleRate + 0.5) + 1);
    for (int c = 0; c < ChannelCount; ++c) {
      FbxBlendShapeChannel *Channel = Scene->GetSrcObject<FbxBlendShapeChannel>(c);
      track Track = {Take + "/" + Channel->GetName(), Weight, 1, {}, {}};
      for (int Half = 0; Half < 2 * Count - 1; ++Half) {
        FbxTime Time;
        Time.SetSecondDouble(Start + Half * 0.5 / SampleRate);
        double Value = 0;
        EvaluateFbxAnimatedProperty(Channel->DeformPercent, Stack, Time, &Value, 1);
        (Half % 2 ? Track.Between : Track.Samples).push_back((float)(Value / 100.0));
      }
      Tracks.push_back(std::move(Track));
    }
  }
  Manager->Destroy();
}

// A synthetic source: Value(t, out) at any time t in samples.
template <class F>
track MakeTrack(std::string Name, component Component, int Count, F Value) {
  track Track = {std::move(Name), Component, Dimensions[Component], {}, {}};
  float V[9];
  for (int Half = 0; Half < 2 * Count - 1; ++Half) {
    Value(Half * 0.5, V);
    if (Component == Orientation) {
      float r = 1.0f / std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2] + V[3] * V[3]);
      for (int c = 0; c < 4; ++c) V[c] *= r;
    }
    std::vector<float> &To = Half % 2 ? Track.Between : Track.Samples;
    To.insert(To.end(), V, V + Track.Dimension);
  }
  return Track;
}

void AddSyntheticTracks(std::vector<track> &Tracks) {
  std::mt19937 Random(5);
  std::normal_distribution<double> Normal(0.0, 1.0);
  for (int w = 0; w < 4; ++w) {
    // A walk: a random, smoothly varying velocity (cubic interpolation of
    // random velocity keys every 20 samples), integrated.
    std::vector<double> Keys(64 * 3);
    for (double &k : Keys) k = Normal(Random) * 0.05;
    auto Walk = [Keys](double t, float *V) {
      for (int c = 0; c < 3; ++c) {
        double Sum = 0;
        for (int k = 0; k < 63; ++k) {
          double u = std::min(std::max((t - k * 20.0) / 20.0, 0.0), 1.0);
          Sum += 20.0 * (Keys[k * 3 + c] * (u - u * u * u + u * u * u * u / 2.0) + Keys[(k + 1) * 3 + c] * (u * u * u - u * u * u * u / 2.0));
        }
        V[c] = (float)Sum;
      }
    };
    Tracks.push_back(MakeTrack("walk " + std::to_string(w), Position, 1200, Walk));
    Tracks.push_back(MakeTrack("turn " + std::to_string(w), Orientation, 1200, [Walk](double t, float *V) {
      float p[3];
      Walk(t, p);
      double a = 0.3 * p[0], b = 0.2 * p[1];
      V[0] = (float)(std::sin(a) * std::cos(b));
      V[1] = (float)std::sin(b);
      V[2] = 0.1f;
      V[3] = (float)(std::cos(a) * std::cos(b));
    }));
    Tracks.push_back(MakeTrack("breathe " + std::to_string(w), ScaleShear, 1200, [w](double t, float *V) {
      float s = 1.0f + 0.05f * (float)std::sin(t * 0.05 * (w + 1));
      float const M[9] = {s, 0, 0, 0, s * 1.01f, 0, 0, 0, s};
      std::memcpy(V, M, sizeof(M));
    }));
  }
  std::vector<float> Noise(4 * 1201 * 2);
  for (float &n : Noise) n = (float)Normal(Random);
  Tracks.push_back(MakeTrack("noise", Position, 1200, [Noise](double t, float *V) {
    int i = (int)(t * 2.0);
    for (int c = 0; c < 3; ++c) V[c] = 0.1f * Noise[(size_t)i * 3 + c];
  }));
  Tracks.push_back(MakeTrack("steps", Position, 1200, [](double t, float *V) {
    V[0] = (float)((int)(t / 90.0) % 3);
    V[1] = (float)(t * 0.01);
    V[2] = (int)(t / 45.0) % 2 ? 1.0f : 0.0f;
  }));
  Tracks.push_back(MakeTrack("weight steps", Weight, 1200, [](double t, float *V) { V[0] = (int)(t / 100.0) % 2 ? 1.0f : 0.0f; }));
  int const TenMinutes = 600 * 60 + 1;
  Tracks.push_back(MakeTrack("ten minutes position", Position, TenMinutes, [](double t, float *V) {
    V[0] = (float)(std::sin(t * 0.02) + 0.3 * std::sin(t * 0.13));
    V[1] = (float)(0.001 * t);
    V[2] = (float)std::cos(t * 0.011);
  }));
  Tracks.push_back(MakeTrack("ten minutes orientation", Orientation, TenMinutes, [](double t, float *V) {
    double a = 0.5 * std::sin(t * 0.01), b = 0.25 * std::sin(t * 0.037);
    V[0] = (float)std::sin(a);
    V[1] = (float)std::sin(b);
    V[2] = 0;
    V[3] = (float)(std::cos(a) + std::cos(b));
  }));
}

// ---- Our side ----

struct track_result {
  double Seconds;     // compression (ours) or the knot search (GSL)
  double Bytes;       // 32-bit layout (ours) or real32 coefficients (GSL)
  double AtSamples;   // largest error at the samples
  double Between;     // largest error half-way between samples
  int Format;         // ours: the format chosen; GSL: coefficients per dimension, 0 when it gave up
  int Achieved;
};

double SampleError(component Component, int Dimension, float const *Value, float const *Sample) {
  double Sum = 0;
  for (int c = 0; c < Dimension; ++c)
    Sum += Component == Orientation ? (double)Value[c] * Sample[c] : ((double)Value[c] - Sample[c]) * ((double)Value[c] - Sample[c]);
  return Component == Orientation ? std::fabs(1.0 - Sum) : std::sqrt(Sum);
}

double CurveBytes32(torvex_curve2 const *Curve) {
  torvex_int64 Pointers = GetObjectSizeOnPlatform(torvex_curve2_type, true) - GetObjectSizeOnPlatform(torvex_curve2_type, false) +
                          GetObjectSizeOnPlatform(Curve->CurveData.Type, true) -
                          GetObjectSizeOnPlatform(Curve->CurveData.Type, false);
  return (double)(GetCurveSize(Curve) - Pointers);
}

// What each component's track is compared with and may be stored as: its
// identity, its format list (and the list's length) and its constant format.
float const ComponentIdentity[4][9] = {{0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0}};
torvex_data_type_definition const *const *const ComponentFormats[ComponentCount] = {
    PositionCurveFormats, OrientationCurveFormats, ScaleShearCurveFormats, GeneralCurveFormats};
int const ComponentFormatCounts[ComponentCount] = {6, 3, 7, 3};
torvex_data_type_definition const *const ComponentConstants[ComponentCount] = {
    torvex_curve_data_D3Constant32f_type, torvex_curve_data_D4Constant32f_type, torvex_curve_data_DaConstant32f_type,
    torvex_curve_data_DaConstant32f_type};

void RunOurs(std::vector<track> const &Tracks, track_result *Results) {
  int MaxCount = 2;
  for (track const &Track : Tracks) MaxCount = std::max(MaxCount, (int)(Track.Samples.size() / Track.Dimension));
  bspline_solver *Solver = AllocateBSplineSolver(MaxCount, 9);
  for (size_t t = 0; t < Tracks.size(); ++t) {
    track const &Track = Tracks[t];
    component C = Track.Component;
    compress_curve_parameters P = {2, 1, 1, Tolerance(C), 0.1f, 0.1f, ComponentFormats[C], ComponentFormatCounts[C],
                                   ComponentConstants[C], torvex_curve_data_DaIdentity_type, ComponentIdentity[C]};
    int Flags = FitExtraStartKnots | FitPinEndControls | (C == Orientation ? FitQuaternionMetric : 0);
    int Count = (int)(Track.Samples.size() / Track.Dimension);
    bool Achieved = false;
    auto Begin = std::chrono::steady_clock::now();
    torvex_curve2 *Curve =
        CompressCurve(Solver, Flags, &P, Track.Samples.data(), Track.Dimension, Count, KnotScale, &Achieved);
    double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    track_result &R = Results[t];
    R = {Seconds, 0, 0, 0, -1, Achieved};
    if (!Curve) continue;
    R.Bytes = CurveBytes32(Curve);
    R.Format = ((torvex_curve_data_header const *)Curve->CurveData.Object)->Format;
    float Value[16];
    for (int i = 0; i < 2 * Count - 1; ++i) {
      curve_sample_context Context = {(float)(i * 0.5) * KnotScale, 0, 0, 0, 0};
      EvaluateCurveAtTime(&Context, Track.Dimension, Curve, Value, ComponentIdentity[C], C == Orientation);
      float const *Sample = (i % 2 ? Track.Between : Track.Samples).data() + (size_t)(i / 2) * Track.Dimension;
      double &Worst = i % 2 ? R.Between : R.AtSamples;
      Worst = std::max(Worst, SampleError(C, Track.Dimension, Value, Sample));
    }
    TorvexDeallocate(Curve);
  }
  TorvexDeallocate(Solver);
}

// ---- GSL side ----

// GSL's fit is dense (an SVD of the Count x Coefficients design matrix):
// the search gives up beyond these.
int const GslMaxCoefficients = 400;
double const GslMaxMatrixBytes = 64e6;

// A cubic b-spline with Coefficients coefficients per dimension on uniform
// knots over the track, fitted by linear least squares; its largest errors
// at and between samples. False when the fit would be too large.
bool FitWithGsl(track const &Track, int Coefficients, double *AtSamples, double *Between) {
  int const Count = (int)(Track.Samples.size() / Track.Dimension);
  if ((double)Count * Coefficients * 8.0 > GslMaxMatrixBytes || Coefficients > GslMaxCoefficients ||
      Coefficients > Count)
    return false;
  int const Breaks = Coefficients - 2;
  gsl_bspline_workspace *Work = gsl_bspline_alloc(4, Breaks);
  gsl_bspline_knots_uniform(0.0, Count - 1, Work);
  gsl_vector *B = gsl_vector_alloc(Coefficients);
  gsl_matrix *X = gsl_matrix_alloc(Count, Coefficients);
  for (int i = 0; i < Count; ++i) {
    gsl_bspline_eval(i, B, Work);
    for (int j = 0; j < Coefficients; ++j) gsl_matrix_set(X, i, j, gsl_vector_get(B, j));
  }
  gsl_multifit_linear_workspace *Fit = gsl_multifit_linear_alloc(Count, Coefficients);
  gsl_multifit_linear_svd(X, Fit);
  gsl_vector *y = gsl_vector_alloc(Count);
  gsl_vector *c = gsl_vector_alloc(Coefficients);
  std::vector<double> Coeff((size_t)Coefficients * Track.Dimension);
  for (int d = 0; d < Track.Dimension; ++d) {
    for (int i = 0; i < Count; ++i) gsl_vector_set(y, i, Track.Samples[(size_t)i * Track.Dimension + d]);
    double RNorm, SNorm;
    gsl_multifit_linear_solve(0.0, X, y, c, &RNorm, &SNorm, Fit);
    for (int j = 0; j < Coefficients; ++j) Coeff[(size_t)j * Track.Dimension + d] = gsl_vector_get(c, j);
  }
  *AtSamples = *Between = 0;
  float Value[16];
  for (int i = 0; i < 2 * Count - 1; ++i) {
    gsl_bspline_eval(i * 0.5, B, Work);
    for (int d = 0; d < Track.Dimension; ++d) {
      double Sum = 0;
      for (int j = 0; j < Coefficients; ++j) Sum += gsl_vector_get(B, j) * Coeff[(size_t)j * Track.Dimension + d];
      Value[d] = (float)Sum;
    }
    if (Track.Component == Orientation) {
      float r = 1.0f / std::sqrt(Value[0] * Value[0] + Value[1] * Value[1] + Value[2] * Value[2] + Value[3] * Value[3]);
      for (int d = 0; d < 4; ++d) Value[d] *= r;
    }
    float const *Sample = (i % 2 ? Track.Between : Track.Samples).data() + (size_t)(i / 2) * Track.Dimension;
    double &Worst = i % 2 ? *Between : *AtSamples;
    Worst = std::max(Worst, SampleError(Track.Component, Track.Dimension, Value, Sample));
  }
  gsl_vector_free(c);
  gsl_vector_free(y);
  gsl_multifit_linear_free(Fit);
  gsl_matrix_free(X);
  gsl_vector_free(B);
  gsl_bspline_free(Work);
  return true;
}

// The fewest coefficients (4 or more) that reach Target at the samples:
// doubling, then bisection.
void RunGsl(std::vector<track> const &Tracks, track_result const *Ours, track_result *Results) {
  for (size_t t = 0; t < Tracks.size(); ++t) {
    track const &Track = Tracks[t];
    int const Count = (int)(Track.Samples.size() / Track.Dimension);
    double const Target = std::max(Ours[t].AtSamples, 1e-7);
    Results[t] = {0, 0, 0, 0, 0, 0};
    if (!Ours[t].Achieved) continue;  // like with like: only the error ours met
    auto Begin = std::chrono::steady_clock::now();
    double At = 0, Between = 0;
    int Low = 3, High = 4;
    bool Found = false;
    while (High <= Count) {
      if (!FitWithGsl(Track, High, &At, &Between)) break;
      if (At <= Target) {
        Found = true;
        break;
      }
      Low = High;
      High = std::min(Count, High * 2);
      if (Low == Count) break;
    }
    while (Found && High - Low > 1) {
      int Middle = (Low + High) / 2;
      double a, b;
      FitWithGsl(Track, Middle, &a, &b);
      (a <= Target ? High : Low) = Middle;
    }
    if (Found) FitWithGsl(Track, High, &At, &Between);
    double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    Results[t] = {Seconds, Found ? 8.0 + 4.0 * High * Track.Dimension : 0.0, At, Between, Found ? High : 0, Found};
  }
}

// Runs Work in a child process; returns its peak resident memory in KiB.
template <class F>
long InChild(F Work) {
  std::fflush(stdout);
  pid_t Child = fork();
  if (Child == 0) {
    Work();
    std::fflush(stdout);
    _exit(0);
  }
  int Status;
  rusage Usage;
  wait4(Child, &Status, 0, &Usage);
  return Usage.ru_maxrss;
}

void Report(std::vector<track> const &Tracks, track_result const *Ours, track_result const *Gsl, long OurPeak,
            long GslPeak) {
  std::printf("\nmax err and between: largest error of the achieved tracks at and half-way between samples\n"
              "(distance, or |1 - dot| for orientations); fits/s: tracks compressed per second; GSL B x and\n"
              "time x: GSL's coefficient bytes and search time over ours, on the achieved tracks GSL met.\n");
  std::printf("\n%-12s %6s %8s %9s %8s %10s %10s %9s %8s %8s %9s\n", "component", "tracks", "seconds", "B/track-s",
              "vs raw", "max err", "between", "fits/s", "achieved", "GSL B x", "GSL time x");
  for (int C = 0; C < ComponentCount; ++C) {
    int Count = 0, Achieved = 0, GslCount = 0;
    double Seconds = 0, Bytes = 0, Raw = 0, At = 0, Between = 0, Time = 0, GslBytes = 0, OurBytesMatched = 0,
           GslTime = 0, OurTimeMatched = 0;
    std::map<int, int> Formats;
    for (size_t t = 0; t < Tracks.size(); ++t) {
      if (Tracks[t].Component != C) continue;
      ++Count;
      Achieved += Ours[t].Achieved;
      double TrackSeconds = (double)(Tracks[t].Samples.size() / Tracks[t].Dimension - 1) / SampleRate;
      Seconds += TrackSeconds;
      Bytes += Ours[t].Bytes;
      Raw += 4.0 * (double)Tracks[t].Samples.size();
      if (Ours[t].Achieved) {
        At = std::max(At, Ours[t].AtSamples);
        Between = std::max(Between, Ours[t].Between);
      }
      Time += Ours[t].Seconds;
      Formats[Ours[t].Format]++;
      if (Gsl[t].Achieved) {
        ++GslCount;
        GslBytes += Gsl[t].Bytes;
        OurBytesMatched += Ours[t].Bytes;
        GslTime += Gsl[t].Seconds;
        OurTimeMatched += Ours[t].Seconds;
      }
    }
    if (!Count) continue;
    std::printf("%-12s %6d %8.1f %9.1f %7.2f%% %10.3g %10.3g %9.0f %5d/%-3d", ComponentNames[C], Count, Seconds,
                Bytes / Seconds, 100.0 * Bytes / Raw, At, Between, Count / Time, Achieved, Count);
    if (GslCount)
      std::printf(" %8.2f %9.2f (%d tracks)", GslBytes / OurBytesMatched, GslTime / OurTimeMatched, GslCount);
    std::printf("\n             formats:");
    for (auto const &F : Formats)
      std::printf(" %s x%d", F.first >= 0 ? CurveFormatTable[F.first].Name : "none", F.second);
    std::printf("\n");
  }
  std::printf("\nTracks of ten minutes and more, one by one (compression seconds, bytes, format):\n");
  for (size_t t = 0; t < Tracks.size(); ++t) {
    size_t const Count = Tracks[t].Samples.size() / (size_t)Tracks[t].Dimension;
    if (Count < 36001) continue;
    std::printf("  %-26s %7zu samples %9.3f s %9.0f B  %s%s\n", Tracks[t].Name.c_str(), Count, Ours[t].Seconds,
                Ours[t].Bytes, Ours[t].Format >= 0 ? CurveFormatTable[Ours[t].Format].Name : "none",
                Ours[t].Achieved ? "" : "  (missed)");
  }
  std::printf("\nGSL between-sample errors at its matched knot counts, largest per component:");
  for (int C = 0; C < ComponentCount; ++C) {
    double Worst = 0;
    for (size_t t = 0; t < Tracks.size(); ++t)
      if (Tracks[t].Component == C && Gsl[t].Achieved) Worst = std::max(Worst, Gsl[t].Between);
    std::printf(" %s %.3g", ComponentNames[C], Worst);
  }
  std::printf("\n(GSL gives up above %d coefficients or a %.0f MB design matrix; ratios cover the tracks it met.)",
              GslMaxCoefficients, GslMaxMatrixBytes / 1e6);
  std::printf("\nPeak resident memory: ours %ld KiB, GSL %ld KiB (each a child process after loading the tracks)\n",
              OurPeak, GslPeak);
}

// ---- Strict tolerances: the cases that missed, and a motion-capture take ----
//
// With --strict the bench compresses, at the strict tolerances (position
// 0.001, orientation 0.01 degree, scale/shear 0.0001) and the exporter's
// other defaults, a ramp of two keys from 0 to 9999, three bones keyed
// linearly every 5 frames over 60 s, a moving bone 10^4 units out, the same
// 10^5 units out at the default 0.01, and a motion-capture-like take of 40
// bones at 120 Hz (37.5 s, a jitter at every frame and one-frame jumps),
// also at the default tolerances;
// one line per case: largest error at the samples as the runtime evaluates
// the curve (distance, or degrees), tolerance, whether every track is
// inside, bytes and compression seconds on one thread. --before EXE runs
// EXE --strict-child (this bench built against an older library) in the
// same run and sets its figures beside ours.

struct strict_track {
  component Component;
  float Tolerance;  // distance, or degrees for orientations
  std::vector<float> Samples;
};

struct strict_case {
  std::string Name;
  float Rate;  // samples a second
  std::vector<strict_track> Tracks;
};

float const StrictPosition = 0.001f, StrictDegrees = 0.01f, StrictScale = 0.0001f;

std::vector<strict_case> MakeStrictCases() {
  std::vector<strict_case> Cases;
  strict_case Ramp = {"ramp 0..9999, 5 s at 24 Hz", 24.0f, {{Position, StrictPosition, {}}}};
  for (int i = 0; i <= 120; ++i) Ramp.Tracks[0].Samples.insert(Ramp.Tracks[0].Samples.end(), {(float)(9999.0 * i / 120), 0, 0});
  Cases.push_back(Ramp);

  strict_case Keys = {"linear keys every 5 frames, 60 s, 3 bones", 60.0f, {}};
  for (int b = 0; b < 3; ++b) {
    std::vector<double> X, Y, Z;
    for (int k = 0; k <= 360; ++k) {
      double const Sign = k % 2 ? 1.0 : -1.0, Grow = 1 + (k + b) % 3;
      X.push_back(Sign * (7.0 + 5 * b) * Grow + 3.0 * k / (b + 1));
      Y.push_back(-Sign * (12.0 - 3 * b) * Grow - 1.0 * k);
      Z.push_back(Sign * (17.0 + 2 * b) * Grow + 0.5 * k);
    }
    std::vector<std::vector<double>> Angles;
    for (int i = 0; i <= 3600; ++i)
      Angles.push_back({LinearKeys(X, 10, i), LinearKeys(Y, 10, i), LinearKeys(Z, 10, i)});
    Keys.Tracks.push_back({Orientation, StrictDegrees, OrientationSamples(Angles)});
  }
  Cases.push_back(Keys);

  for (double Offset : {1e4, 1e5}) {
    strict_case Far = {Offset < 5e4 ? "positions 10^4 out, strict" : "positions 10^5 out, default 0.01", 60.0f,
                       {{Position, Offset < 5e4 ? StrictPosition : 0.01f, {}}}};
    for (int i = 0; i <= 600; ++i) {
      double const t = i / 60.0;
      Far.Tracks[0].Samples.insert(Far.Tracks[0].Samples.end(),
                                   {(float)(3.0 * std::sin(1.3 * t) + Offset), (float)(1.5 * std::cos(2.1 * t) - 0.5 * t - 0.5 * Offset),
                                    (float)(0.8 * std::sin(3.7 * t + 1) - 0.5 * Offset)});
    }
    Cases.push_back(Far);
  }

  // Motion capture: every bone turns on slow waves with a jitter of up to
  // 0.2 degree at every frame and jumps within one frame every 2 to 5
  // seconds; the root also moves, with a jitter of 2 mm; the other bones
  // keep their offsets and every scale is 1.
  strict_case Capture = {"motion capture, 40 bones, 120 Hz, 37.5 s", 120.0f, {}};
  std::mt19937 Random(58);
  std::uniform_real_distribution<double> Unit(-1.0, 1.0);
  int const Frames = 4500;
  for (int b = 0; b < 40; ++b) {
    std::vector<std::vector<double>> Angles;
    double Jump[3] = {0, 0, 0};
    int NextJump = 240 + (int)(Random() % 360);
    double const Phase = b * 0.7, Size = 10.0 + (b % 7) * 8.0;
    for (int f = 0; f <= Frames; ++f) {
      if (f == NextJump) {
        Jump[Random() % 3] += Unit(Random) * 60.0;
        NextJump += 240 + (int)(Random() % 360);
      }
      double const t = f / 120.0;
      Angles.push_back({Size * std::sin(0.9 * t + Phase) + Jump[0] + 0.2 * Unit(Random),
                        0.6 * Size * std::sin(1.7 * t + 2 * Phase) + Jump[1] + 0.2 * Unit(Random),
                        0.3 * Size * std::cos(0.4 * t + Phase) + Jump[2] + 0.2 * Unit(Random)});
    }
    Capture.Tracks.push_back({Orientation, StrictDegrees, OrientationSamples(Angles)});
    strict_track Move = {Position, StrictPosition, {}}, Scale = {ScaleShear, StrictScale, {}};
    for (int f = 0; f <= Frames; ++f) {
      double const t = f / 120.0;
      if (b == 0)
        Move.Samples.insert(Move.Samples.end(), {(float)(1.2 * t + 0.1 * std::sin(3 * t) + 0.002 * Unit(Random)),
                                                 (float)(95.0 + 2.0 * std::sin(6.0 * t) + 0.002 * Unit(Random)),
                                                 (float)(0.3 * std::sin(0.5 * t) + 0.002 * Unit(Random))});
      else
        Move.Samples.insert(Move.Samples.end(), {0.0f, 10.0f + b, 0.5f * (float)(b % 3)});
      float const One[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      Scale.Samples.insert(Scale.Samples.end(), One, One + 9);
    }
    Capture.Tracks.push_back(Move);
    Capture.Tracks.push_back(Scale);
  }
  Cases.push_back(Capture);
  // The same take at the default tolerances.
  strict_case Defaults = Capture;
  Defaults.Name = "the same at the defaults";
  for (strict_track &Track : Defaults.Tracks)
    Track.Tolerance = Track.Component == Orientation ? 0.1f : Track.Component == Position ? 0.01f : 0.001f;
  Cases.push_back(Defaults);
  return Cases;
}

struct strict_result {
  double Worst = 0;    // largest error over the tracks in the case's unit
  double Factor = 0;   // largest error over tolerance
  int Missed = 0;      // tracks not inside
  double Bytes = 0;    // 32-bit layout
  double Seconds = 0;  // compression on one thread
};

// The largest error of Curve at the samples as the runtime evaluates it.
double StrictError(strict_track const &Track, torvex_curve2 const *Curve, float Step, float const *Identity) {
  int const Dimension = Dimensions[Track.Component], Count = (int)(Track.Samples.size() / Dimension);
  double Worst = 0;
  float Value[16];
  for (int i = 0; i < Count; ++i) {
    curve_sample_context Context = {(float)i * Step, 0, 0, 0, 0};
    EvaluateCurveAtTime(&Context, Dimension, Curve, Value, Identity, Track.Component == Orientation);
    float const *Sample = Track.Samples.data() + (size_t)i * Dimension;
    double Error = 0;
    if (Track.Component == Orientation) {
      double Dot = 0, A = 0, B = 0;
      for (int c = 0; c < 4; ++c)
        Dot += (double)Value[c] * Sample[c], A += (double)Value[c] * Value[c], B += (double)Sample[c] * Sample[c];
      Error = 2.0 * std::acos(std::min(1.0, std::fabs(Dot) / std::sqrt(A * B))) * 180.0 / 3.14159265358979;
    } else {
      for (int c = 0; c < Dimension; ++c) Error += ((double)Value[c] - Sample[c]) * ((double)Value[c] - Sample[c]);
      Error = std::sqrt(Error);
    }
    Worst = std::max(Worst, Error);
  }
  return Worst;
}

strict_result RunStrictCase(strict_case const &Case) {
  strict_result Result;
  int MaxCount = 2;
  for (strict_track const &Track : Case.Tracks)
    MaxCount = std::max(MaxCount, (int)(Track.Samples.size() / Dimensions[Track.Component]));
  bspline_solver *Solver = AllocateBSplineSolver(MaxCount, 9);
  float const Step = 1.0f / Case.Rate;
  for (strict_track const &Track : Case.Tracks) {
    component const C = Track.Component;
    int const Dimension = Dimensions[C], Count = (int)(Track.Samples.size() / Dimension);
    float const Tolerance = C == Orientation
                                ? (float)(1.0 - std::cos((double)(Track.Tolerance * 3.1415927f / 180.0f * 0.5f)))
                                : Track.Tolerance;
    compress_curve_parameters P = {2, 1, 1, Tolerance, 0.1f, 0.1f, ComponentFormats[C], ComponentFormatCounts[C],
                                   ComponentConstants[C], torvex_curve_data_DaIdentity_type, ComponentIdentity[C]};
    int const Flags = FitExtraStartKnots | FitPinEndControls | (C == Orientation ? FitQuaternionMetric : 0);
    bool Achieved = false;
    auto Begin = std::chrono::steady_clock::now();
    torvex_curve2 *Curve = CompressCurve(Solver, Flags, &P, Track.Samples.data(), Dimension, Count, Step, &Achieved);
    Result.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    if (!Curve) {
      ++Result.Missed;
      continue;
    }
    double const Worst = StrictError(Track, Curve, Step, ComponentIdentity[C]);
    Result.Worst = std::max(Result.Worst, Worst);
    Result.Factor = std::max(Result.Factor, Worst / Track.Tolerance);
    // A margin of real32 rounding in the runtime's evaluation.
    Result.Missed += Worst > Track.Tolerance * 1.001;
    Result.Bytes += CurveBytes32(Curve);
    TorvexDeallocate(Curve);
  }
  TorvexDeallocate(Solver);
  return Result;
}

// The child's lines: index, worst, factor, missed, bytes, seconds.
void PrintStrictLines() {
  std::vector<strict_case> const Cases = MakeStrictCases();
  for (size_t c = 0; c < Cases.size(); ++c) {
    strict_result const R = RunStrictCase(Cases[c]);
    std::printf("strict %zu %.9g %.9g %d %.0f %.6f\n", c, R.Worst, R.Factor, R.Missed, R.Bytes, R.Seconds);
  }
}

bool ReadStrictLines(std::string const &Command, std::vector<strict_result> &Results) {
  FILE *Pipe = popen(Command.c_str(), "r");
  if (!Pipe) return false;
  char Line[512];
  while (std::fgets(Line, sizeof(Line), Pipe)) {
    size_t Index;
    strict_result R;
    if (std::sscanf(Line, "strict %zu %lf %lf %d %lf %lf", &Index, &R.Worst, &R.Factor, &R.Missed, &R.Bytes,
                    &R.Seconds) == 6 && Index < Results.size())
      Results[Index] = R;
  }
  return pclose(Pipe) == 0;
}

int RunStrict(char const *Self, char const *Before) {
  std::vector<strict_case> const Cases = MakeStrictCases();
  std::vector<strict_result> Ours(Cases.size()), Old(Cases.size());
  bool const Ran = ReadStrictLines(std::string(Self) + " --strict-child", Ours);
  bool const RanBefore = Before && ReadStrictLines(std::string(Before) + " --strict-child", Old);
  if (!Ran) return 1;
  std::printf("Strict tolerances (position 0.001, orientation 0.01 degree, scale/shear 0.0001; one case at the\n"
              "default 0.01): largest error at the samples (distance or degrees) and its ratio to the tolerance,\n"
              "tracks outside, bytes (32-bit layout), compression seconds on one thread%s.\n\n",
              RanBefore ? "; before: the older library, same run" : "");
  std::printf("%-42s %6s %11s %7s %6s %9s %9s", "case", "tracks", "worst", "x tol", "out", "bytes", "seconds");
  if (RanBefore) std::printf(" | %11s %7s %6s %9s %9s %7s", "worst", "x tol", "out", "bytes", "seconds", "time x");
  std::printf("\n");
  for (size_t c = 0; c < Cases.size(); ++c) {
    strict_result const &R = Ours[c];
    std::printf("%-42s %6zu %11.4g %7.3f %6d %9.0f %9.3f", Cases[c].Name.c_str(), Cases[c].Tracks.size(), R.Worst,
                R.Factor, R.Missed, R.Bytes, R.Seconds);
    if (RanBefore) {
      strict_result const &B = Old[c];
      std::printf(" | %11.4g %7.3f %6d %9.0f %9.3f %7.2f", B.Worst, B.Factor, B.Missed, B.Bytes, B.Seconds,
                  B.Seconds > 0 ? R.Seconds / B.Seconds : 0.0);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--strict-child") == 0) {
    PrintStrictLines();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--strict") == 0)
    return RunStrict(argv[0], argc > 3 && std::strcmp(argv[2], "--before") == 0 ? argv[3] : nullptr);
  namespace fs = std::filesystem;
  std::vector<std::string> Folders;
  if (argc > 1) Folders.push_back(argv[1]);
  Folders.push_back("../shared/fixtures/fbx");
  Folders.push_back("../../shared/fixtures/fbx");
  Folders.push_back("/work/shared/fixtures/fbx");
  std::vector<track> Tracks;
  for (std::string const &Folder : Folders) {
    if (!fs::exists(Folder + "/rig_two_takes.fbx")) continue;
    AddFbxTracks(Folder + "/rig_two_takes.fbx", Tracks);
    AddFbxTracks(Folder + "/blend_shapes.fbx", Tracks);
    std::printf("FBX tracks from %s: %zu\n", Folder.c_str(), Tracks.size());
    break;
  }
  AddSyntheticTracks(Tracks);
  std::printf("tracks: %zu\n", Tracks.size());

  size_t Bytes = sizeof(track_result) * Tracks.size();
  auto *Shared = (track_result *)mmap(nullptr, 2 * Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  track_result *Ours = Shared, *Gsl = Shared + Tracks.size();
  long OurPeak = InChild([&] { RunOurs(Tracks, Ours); });
  long GslPeak = InChild([&] { RunGsl(Tracks, Ours, Gsl); });
  Report(Tracks, Ours, Gsl, OurPeak, GslPeak);
  munmap(Shared, 2 * Bytes);
  return 0;
}
