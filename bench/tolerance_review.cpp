// Whether the export's tolerance warnings name exactly the curves outside
// their tolerance: every take of the real FBX files we test on, and tracks of
// our own, at four tolerance sets (the defaults, strict ones, 1e-4 / 0.001
// degree / 1e-5 / 1e-5 for position, orientation, scale/shear and vector
// tracks and morph weights, and 1e-5 / 1e-4 degree / 1e-6 / 1e-6).
//
// Usage: bench_tolerance_review [--no-own] [--long] [--sampling] [--keep DIR] [file ...]
// --long adds to our tracks a bone flickering at every frame over 100,000
// frames at 47.952 fps (200,001 samples; a minute or more a tolerance set).
// Without files it takes ../shared/fixtures/fbx/*.fbx, ../shared/fixtures/perf/perf_rig.fbx
// (looked for beside the working folder and above it) and the FBX files of
// Debian's assimp-testmodels.
//
// Each fit of an export is measured here on its own: the stored curve
// evaluated at every sample's time (where the fit's measure takes it) against
// the sample, in double (the angle between the two rotations for
// orientations). A curve is outside when that error is above the tolerance
// the fit was given. The export's log is read for its warnings "Track %s of
// %s misses its %s tolerance: %s against %s..."; a warning that matches no
// curve outside is a false name. The table gives, per tolerance set: the
// curves stored, those outside, the warnings, and the warnings of curves
// inside.
//
// --sampling adds how far the exporter's real32 samples of a few scale-100
// nodes lie from the scene's own values (the FBX matrix decomposed in double)
// and how much of that the rounding of the matrix to real32 accounts for.
#include <algorithm>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "fbx_torvex_export.h"
#include "fbx_torvex_node_transform.h"
#include "fbxsdk.h"
#include "torvex_animation_fit_jobs.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_bspline_solver.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_log.h"
#include "torvex_math_decompose.h"
#include "torvex_memory_arena.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

namespace {
namespace fs = std::filesystem;

struct tolerance_set {
  char const *Name;
  float Values[4];  // position, orientation (degrees), scale/shear, vector and morph
};
// The last asks for 1e-6 where the settings go no lower than 1e-5: the
// export reads 1e-5 there, as its warnings say.
int const SetCount = 4;
tolerance_set const Sets[SetCount] = {
    {"default 0.01/0.1deg/0.001/0.001", {0.01f, 0.1f, 0.001f, 0.001f}},
    {"strict 0.001/0.01deg/1e-4/1e-4", {0.001f, 0.01f, 0.0001f, 0.0001f}},
    {"fine 1e-4/0.001deg/1e-5/1e-5", {0.0001f, 0.001f, 0.00001f, 0.00001f}},
    {"1e-5/1e-4deg/1e-6/1e-6", {0.00001f, 0.0001f, 0.000001f, 0.000001f}},
};
torvex_uint32 const ToleranceIds[4] = {149, 150, 151, 222};
char const *const ComponentNames[4] = {"Position curve", "Orientation curve", "Scale/shear curve",
                                       "VectorTrack Curve"};

// ---- Measuring every fit as the pool leaves it ----

struct measured_curve {
  std::string Name;  // the job's name; empty for vector and morph tracks
  int Component = 0;
  double Error = 0;      // in the setting's units (degrees for orientations)
  double Tolerance = 0;  // the same
  bool Outside = false;
  bool Named = false;
};

std::vector<measured_curve> Measured;

double AngleDegrees(double OneMinusCos) {
  double const C = 1.0 - OneMinusCos;
  return 2.0 * std::acos(C < -1 ? -1 : C > 1 ? 1 : C) * 180.0 / 3.14159265358979323846;
}

void MeasureJob(curve_fit_job const *Job, torvex_curve2 const *Curve) {
  bool const Quaternion = (Job->Flags & FitQuaternionMetric) != 0;
  int const N = Job->SampleCount, D = Job->Dimension;
  // Where the fit's measure looks for sample i.
  float const Duration = (float)(N - 1) * Job->TimeStep;
  float const Step = N > 1 ? Duration / (float)(N - 1) : 0.0f;
  double Worst = 0;
  for (int i = 0; i < N; ++i) {
    curve_sample_context Context = {(float)i * Step, 0.0f, 0, 0, i};
    float Value[16];
    EvaluateCurveAtTime(&Context, D, Curve, Value, Job->Parameters.IdentityVector, false);
    float const *Sample = Job->Samples + (size_t)i * D;
    double Error;
    if (Quaternion) {
      double Dot = 0, A = 0, B = 0;
      for (int c = 0; c < D; ++c) {
        Dot += (double)Value[c] * Sample[c];
        A += (double)Value[c] * Value[c];
        B += (double)Sample[c] * Sample[c];
      }
      Error = std::fabs(1.0 - Dot / std::sqrt(A * B));
    } else {
      double Sum = 0;
      for (int c = 0; c < D; ++c) Sum += ((double)Value[c] - Sample[c]) * ((double)Value[c] - Sample[c]);
      Error = std::sqrt(Sum);
    }
    if (!(Error <= Worst)) Worst = Error;
  }
  measured_curve M;
  M.Name = Job->Name ? Job->Name : "";
  M.Component = Job->Component;
  M.Outside = !(Worst <= (double)Job->Parameters.ErrorTolerance);
  M.Error = Quaternion ? AngleDegrees(Worst) : Worst;
  M.Tolerance = Quaternion ? AngleDegrees(Job->Parameters.ErrorTolerance) : Job->Parameters.ErrorTolerance;
  Measured.push_back(M);
}

void MeasureAllJobs(curve_fit_jobs const *Jobs) {
  for (torvex_uint32 u = 0; u < Jobs->JobStack.TotalUsedUnitCount; ++u) {
    curve_fit_job const *Job = (curve_fit_job const *)GetStackUnit(&Jobs->JobStack, (torvex_int32)u);
    if (!Job || Job->ResultIndex < 0 || Job->ResultIndex >= Jobs->JobCount) continue;
    torvex_curve2 const *Curve = Jobs->Results[Job->ResultIndex];
    if (Curve && Job->SampleCount > 0 && Job->Dimension <= 16) MeasureJob(Job, Curve);
  }
}

// ---- Reading the warnings ----

std::mutex WarningsLock;
std::vector<std::string> Warnings;
std::string FirstError;

void CaptureWarning(log_message_type Type, log_origin, char const *, torvex_int32, char const *Message, void *) {
  if (Type == ErrorLog) {
    std::lock_guard<std::mutex> Guard(WarningsLock);
    if (FirstError.empty()) FirstError = Message;
  }
  if (Type != WarningLog || !std::strstr(Message, " tolerance: ") || !std::strstr(Message, " misses its ")) return;
  std::lock_guard<std::mutex> Guard(WarningsLock);
  Warnings.push_back(Message);
}

// Marks the measured curve each warning names; returns the warnings that
// name none outside.
int MatchWarnings(std::vector<measured_curve> &Curves, std::vector<std::string> const &Lines) {
  int False = 0;
  for (std::string const &Line : Lines) {
    int Component = -1;
    for (int c = 0; c < 4; ++c)
      if (Line.find(std::string(" misses its ") + ComponentNames[c] + " tolerance: ") != std::string::npos) Component = c;
    size_t const At = Line.find(" tolerance: ") + 12;
    double const Error = std::atof(Line.c_str() + At + (Line.compare(At, 6, "up to ") == 0 ? 6 : 0));
    measured_curve *Match = nullptr;
    for (measured_curve &C : Curves) {
      if (C.Named || C.Component != Component || !C.Outside) continue;
      bool const SameName = !C.Name.empty() && Line.compare(0, 6 + C.Name.size() + 4, "Track " + C.Name + " of ") == 0;
      bool const SameError = std::fabs(C.Error - Error) <= 1e-5 * C.Error + 1e-12;
      if ((C.Name.empty() || SameName) && SameError) {
        Match = &C;
        break;
      }
    }
    if (Match) Match->Named = true;
    else ++False;
  }
  return False;
}

struct tally {
  long Curves = 0, Outside = 0, Named = 0, NamedInside = 0, Exports = 0, Failed = 0;
  void Add(std::vector<measured_curve> const &Curves_, size_t Lines, int False) {
    Curves += (long)Curves_.size();
    for (measured_curve const &C : Curves_) Outside += C.Outside;
    Named += (long)Lines;
    NamedInside += False;
  }
};

void ListUnnamed(char const *Where, std::vector<measured_curve> const &Curves) {
  for (measured_curve const &C : Curves)
    if (C.Outside && !C.Named)
      std::printf("  silent: %s %s %s %g against %g\n", Where, C.Name.c_str(), ComponentNames[C.Component], C.Error,
                  C.Tolerance);
}

// ---- Settings ----

struct settings_holder {
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  stack_allocator Nodes, Requesters, Settings;
  settings_node *Root = nullptr;
  settings_holder() {
    StackInitialize(&Nodes, sizeof(settings_node), SettingsNodeUnitsPerBlock);
    StackInitialize(&Requesters, sizeof(requester), RequesterUnitsPerBlock);
    StackInitialize(&Settings, sizeof(requester_setting), SettingUnitsPerBlock);
    Root = BuildRootSettings(Strings, nullptr, nullptr, Arena, &Nodes, &Requesters, &Settings);
  }
  ~settings_holder() {
    StackCleanUp(&Nodes);
    StackCleanUp(&Requesters);
    StackCleanUp(&Settings);
    FreeStringTable(Strings);
    FreeMemoryArena(Arena);
  }
  void SetTolerances(tolerance_set const &Set) {
    for (settings_node *Child = Root->FirstChild; Child; Child = Child->NextSibling)
      for (int c = 0; c < 4; ++c)
        if (Child->Requester) SetSettingValueFloat(FindSettingById(Child->Requester, ToleranceIds[c]), Set.Values[c]);
  }
  settings_node *CategoryWith(torvex_uint32 Id) {
    for (settings_node *Child = Root->FirstChild; Child; Child = Child->NextSibling)
      if (Child->Requester && FindSettingById(Child->Requester, Id)) return Child;
    return nullptr;
  }
};

std::string WriteSettingsFile(tolerance_set const &Set, std::string const &Path) {
  settings_holder Holder;
  Holder.SetTolerances(Set);
  std::vector<torvex_uint8> Data(GetSettingsTreeDataSize(Holder.Root, 1));
  SerializeSettingsTree(Holder.Root, 1, Data.data());
  std::ofstream(Path, std::ios::binary).write((char const *)Data.data(), (std::streamsize)Data.size());
  return Path;
}

// ---- The corpus ----

std::vector<std::string> TakeNames(std::string const &Path) {
  std::vector<std::string> Names;
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "");
  FbxImporter *Importer = FbxImporter::Create(Manager, "");
  if (Importer->Initialize(Path.c_str(), -1, nullptr) && Importer->Import(Scene))
    for (int i = 0; i < Scene->GetSrcObjectCount<FbxAnimStack>(); ++i)
      Names.push_back(Scene->GetSrcObject<FbxAnimStack>(i)->GetName());
  Importer->Destroy();
  Manager->Destroy();
  return Names;
}

std::string FindShared(std::string const &Rest) {
  for (std::string Up : {"", "../", "../../", "../../../"})
    if (fs::exists(Up + "../shared/" + Rest)) return Up + "../shared/" + Rest;
  return "";
}

std::vector<std::string> DefaultFiles() {
  std::vector<std::string> Files;
  std::string const Fixtures = FindShared("fixtures/fbx");
  if (!Fixtures.empty())
    for (auto const &Entry : fs::directory_iterator(Fixtures))
      if (Entry.path().extension() == ".fbx") Files.push_back(Entry.path().string());
  std::string const Perf = FindShared("fixtures/perf/perf_rig.fbx");
  if (!Perf.empty()) Files.push_back(Perf);
  for (auto const &Entry : fs::recursive_directory_iterator("/usr/share/assimp/models/FBX")) {
    std::string Extension = Entry.path().extension().string();
    if (Extension == ".fbx" || Extension == ".FBX") Files.push_back(Entry.path().string());
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

// With --keep, every output is kept there as FILE.TAKE.SET.tvx, for a
// comparison of two builds' bytes.
std::string KeepFolder;

void RunCorpus(std::vector<std::string> const &Files, tally *Tallies) {
  std::string const Folder =
      (fs::temp_directory_path() / ("tolerance_review_" + std::to_string((long)getpid()))).string();
  fs::create_directories(Folder);
  for (std::string const &File : Files) {
    std::vector<std::string> Takes = TakeNames(File);
    if (Takes.empty()) Takes.push_back("");
    for (std::string const &Take : Takes) {
      for (int s = 0; s < SetCount; ++s) {
        Measured.clear();
        Warnings.clear();
        FirstError.clear();
        export_job Job;
        Job.InputPath = File;
        Job.OutputPath = Folder + "/out.tvx";
        Job.SettingsPath = WriteSettingsFile(Sets[s], Folder + "/set.tvs");
        Job.TakeName = Take;
        Job.Unattended = 1;
        log_callback Previous = SetLogCallback({CaptureWarning, nullptr});
        int const Exit = RunExportJob(Job);
        SetLogCallback(Previous);
        int const False = MatchWarnings(Measured, Warnings);
        Tallies[s].Add(Measured, Warnings.size(), False);
        Tallies[s].Exports += 1;
        Tallies[s].Failed += Exit != 0;
        std::string const Where = fs::path(File).filename().string() + (Take.empty() ? "" : " [" + Take + "]");
        if (!KeepFolder.empty() && fs::exists(Job.OutputPath)) {
          std::string Kept = fs::path(File).filename().string() + "." + Take + "." + std::to_string(s) + ".tvx";
          for (char &C : Kept) C = C == '|' || C == '/' || C == ' ' ? '_' : C;
          fs::copy_file(Job.OutputPath, KeepFolder + "/" + Kept, fs::copy_options::overwrite_existing);
        }
        fs::remove(Job.OutputPath);
        ListUnnamed((Where + " " + Sets[s].Name).c_str(), Measured);
        if (False) std::printf("  %d false names: %s %s\n", False, Where.c_str(), Sets[s].Name);
        if (Exit)
          std::printf("  export failed (%d): %s %s: %s\n", Exit, Where.c_str(), Sets[s].Name, FirstError.c_str());
      }
    }
    std::fprintf(stderr, "%s done\n", File.c_str());
  }
}

// ---- Tracks of our own ----

struct own_track {
  std::string Name;
  int Component, Dimension;
  std::vector<float> Samples;
  float TimeStep = 1.0f / 30.0f;
};

// A rotation of Degrees about a tilted axis, scaled by Scale, split as the
// exporter splits an FBX matrix: the matrix in real32, polar decomposition
// in real32. Gives the real32 noise sampling adds to a scale/shear track.
void SampleScaledRotation(double Degrees, double Scale, float *Orientation, float *ScaleShear) {
  double const H = Degrees * 3.14159265358979323846 / 360, Axis[3] = {0.48, 0.6, 0.64};
  double const X = Axis[0] * std::sin(H), Y = Axis[1] * std::sin(H), Z = Axis[2] * std::sin(H), W = std::cos(H);
  double const R[9] = {1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W),     2 * (X * Z + Y * W),
                       2 * (X * Y + Z * W),     1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W),
                       2 * (X * Z - Y * W),     2 * (Y * Z + X * W),     1 - 2 * (X * X + Y * Y)};
  float M[9], Q[9];
  for (int i = 0; i < 9; ++i) M[i] = (float)(R[i] * Scale);
  PolarDecompose(M, 1e-5f, Q, ScaleShear);
  float const Quat[4] = {(float)X, (float)Y, (float)Z, (float)W};
  std::memcpy(Orientation, Quat, sizeof Quat);
}

// A bone that turns by Degrees and back at every frame for Frames frames
// at Rate, two samples a frame (half way between at the samples between),
// at the time step the animation phase forms.
own_track Flicker(int Frames, double Rate, double Degrees) {
  own_track T{"flicker of " + std::to_string(Frames) + " frames at " + std::to_string(Rate).substr(0, 6), 1, 4, {}};
  T.TimeStep = (float)((Frames / Rate) / Frames) / 2.0f;
  for (int s = 0; s <= 2 * Frames; ++s) {
    double const Angle = s % 2 ? Degrees / 2 : (s / 2) % 2 ? Degrees : 0.0;
    double const H = Angle * 3.14159265358979323846 / 360;
    T.Samples.insert(T.Samples.end(), {(float)std::sin(H), 0.0f, 0.0f, (float)std::cos(H)});
  }
  return T;
}

std::vector<own_track> OwnTracks(bool Long) {
  std::vector<own_track> Tracks;
  int const N = 121;
  std::mt19937 Random(64);
  std::uniform_real_distribution<double> Unit(-1.0, 1.0);
  for (double Big : {1e2, 1e3, 1e4, 1e5, 1e6}) {
    std::string const At = " at " + std::to_string((int)Big);
    for (int Kind = 0; Kind < 4; ++Kind) {
      static char const *const Kinds[4] = {"constant", "ramp", "noise", "steps"};
      for (int Dimension : {3, 1, 4}) {
        own_track T{std::string(Kinds[Kind]) + At + " d" + std::to_string(Dimension), Dimension == 3 ? 0 : 3,
                    Dimension, {}};
        for (int i = 0; i < N; ++i)
          for (int c = 0; c < Dimension; ++c) {
            double v = Big * (c + 1) / Dimension;
            if (Kind == 1) v += Big * 1e-3 * i / (N - 1);
            if (Kind == 2) v += Big * 1e-6 * Unit(Random);
            if (Kind == 3) v += (i / 30) * Big * 1e-4;
            T.Samples.push_back((float)v);
          }
        Tracks.push_back(T);
      }
    }
    // A drift of 0.001 about Big: real32 holds it from 1e4 down only.
    own_track Drift{"drift" + At, 0, 3, {}};
    for (int i = 0; i < N; ++i)
      for (int c = 0; c < 3; ++c) Drift.Samples.push_back((float)(Big + 0.001 * std::sin(0.1 * i + c)));
    Tracks.push_back(Drift);
  }
  // Scale 100 under a turn, sampled as the exporter samples it, and its
  // orientation; a morph weight with noise; a bone flickering at every frame.
  own_track Scale{"scale 100 turning", 2, 9, {}}, Turn{"turn of scale 100", 1, 4, {}};
  own_track Morph{"morph weight", 3, 1, {}}, Flicker{"flicker", 1, 4, {}};
  for (int i = 0; i < N; ++i) {
    float Q[4], S[9];
    SampleScaledRotation(i * 1.5, 100.0, Q, S);
    Scale.Samples.insert(Scale.Samples.end(), S, S + 9);
    Turn.Samples.insert(Turn.Samples.end(), Q, Q + 4);
    Morph.Samples.push_back((float)(0.5 + 0.5 * std::sin(i * 0.2) + 1e-3 * Unit(Random)));
    double const H = (i % 2 ? 10.0 : 0.0) * 3.14159265358979323846 / 360;
    float const F[4] = {(float)std::sin(H), 0, 0, (float)std::cos(H)};
    Flicker.Samples.insert(Flicker.Samples.end(), F, F + 4);
  }
  Tracks.push_back(Scale);
  Tracks.push_back(Turn);
  Tracks.push_back(Morph);
  Tracks.push_back(Flicker);
  if (Long) Tracks.push_back(::Flicker(100000, 47.952, 30.0));
  return Tracks;
}

void RunOwnTracks(tally *Tallies, bool Long) {
  std::vector<own_track> Tracks = OwnTracks(Long);
  for (int s = 0; s < SetCount; ++s) {
    settings_holder Holder;
    Holder.SetTolerances(Sets[s]);
    settings_node *Bones = Holder.CategoryWith(149), *Vectors = Holder.CategoryWith(222);
    curve_fit_jobs *Jobs = CreateCurveFitJobs(nullptr, 0, (torvex_int64)Tracks.size());
    std::vector<torvex_int64> Index;
    for (own_track &T : Tracks) {
      Index.push_back(T.Component < 3
                          ? AddTransformFitJob(Jobs, Bones, T.Component, T.Samples.data(),
                                               (int)T.Samples.size() / T.Dimension, T.TimeStep, T.Name.c_str())
                          : AddVectorFitJob(Jobs, Vectors, T.Samples.data(), T.Dimension,
                                            (int)T.Samples.size() / T.Dimension, T.TimeStep));
    }
    // Vector jobs carry no name; the review below names them as ours.
    for (torvex_uint32 u = 0; u < Jobs->JobStack.TotalUsedUnitCount; ++u)
      ((curve_fit_job *)GetStackUnit(&Jobs->JobStack, (torvex_int32)u))->Name = Tracks[u].Name.c_str();
    Measured.clear();
    Warnings.clear();
    log_callback Previous = SetLogCallback({CaptureWarning, nullptr});
    RunCurveFitJobs(Jobs);
    for (size_t t = 0; t < Tracks.size(); ++t) {
      fit_review const Review = ReviewFitJob(Jobs, Index[t], Tracks[t].Component < 3 ? Bones : Vectors);
      if (Review.Verdict == FitMissed)
        WarnOfMissedTolerance(Tracks[t].Name.c_str(), "Own", Tracks[t].Component, Review);
    }
    SetLogCallback(Previous);
    DestroyCurveFitJobs(Jobs);
    int const False = MatchWarnings(Measured, Warnings);
    Tallies[s].Add(Measured, Warnings.size(), False);
    Tallies[s].Exports += 1;
    ListUnnamed((std::string("own ") + Sets[s].Name).c_str(), Measured);
    for (std::string const &Line : Warnings) std::printf("  named: %s\n", Line.c_str());
  }
}

// ---- Sampling against the scene's own values ----

// Polar decomposition in double: M = Q S.
void PolarDecomposeDouble(double const *M, double *Q, double *S) {
  double C[9];
  std::memcpy(C, M, sizeof C);
  for (int Iteration = 0; Iteration < 100; ++Iteration) {
    double const Det = C[0] * (C[4] * C[8] - C[5] * C[7]) - C[1] * (C[3] * C[8] - C[5] * C[6]) +
                       C[2] * (C[3] * C[7] - C[4] * C[6]);
    // Inverse transpose = cofactor matrix / det.
    double const Cof[9] = {C[4] * C[8] - C[5] * C[7], C[5] * C[6] - C[3] * C[8], C[3] * C[7] - C[4] * C[6],
                           C[2] * C[7] - C[1] * C[8], C[0] * C[8] - C[2] * C[6], C[1] * C[6] - C[0] * C[7],
                           C[1] * C[5] - C[2] * C[4], C[2] * C[3] - C[0] * C[5], C[0] * C[4] - C[1] * C[3]};
    double Change = 0;
    for (int i = 0; i < 9; ++i) {
      double const Next = 0.5 * (C[i] + Cof[i] / Det);
      Change += std::fabs(Next - C[i]);
      C[i] = Next;
    }
    if (Change < 1e-15) break;
  }
  std::memcpy(Q, C, sizeof C);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) S[r * 3 + c] = Q[r] * M[c] + Q[3 + r] * M[3 + c] + Q[6 + r] * M[6 + c];
}

// The scene's first node named Name, or null.
FbxNode *FindSceneNode(FbxScene *Scene, char const *Name) {
  for (int i = 0; i < Scene->GetNodeCount(); ++i)
    if (std::strcmp(Scene->GetNode(i)->GetName(), Name) == 0) return Scene->GetNode(i);
  return nullptr;
}

void MeasureSampling(std::string const &Path, char const *NodeName) {
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "");
  FbxImporter *Importer = FbxImporter::Create(Manager, "");
  bool const Ok = Importer->Initialize(Path.c_str(), -1, nullptr) && Importer->Import(Scene);
  Importer->Destroy();
  FbxNode *Node = Ok ? FindSceneNode(Scene, NodeName) : nullptr;
  if (!Node) {
    std::printf("  %s: no node %s\n", Path.c_str(), NodeName);
    Manager->Destroy();
    return;
  }
  // The scale/shear as the exporter samples it against the scene's own (the
  // FBX matrix decomposed in double), and three steps on the way: the matrix
  // rounded to real32 (as the exporter takes it) and decomposed in double,
  // rounded once at the end; the exporter's real32 rotation with the
  // product transpose(Q) M formed in double and rounded once; and the whole
  // real32 decomposition. Largest Euclidean distance over the nine values,
  // and the largest single value's error.
  double Worst[3] = {0, 0, 0}, WorstValue[3] = {0, 0, 0}, WorstP = 0, Largest = 0;
  for (int t = 0; t < Scene->GetSrcObjectCount<FbxAnimStack>(); ++t) {
    FbxAnimStack *Stack = Scene->GetSrcObject<FbxAnimStack>(t);
    Scene->SetCurrentAnimationStack(Stack);
    FbxTimeSpan const Span = Stack->GetLocalTimeSpan();
    for (int i = 0; i <= 200; ++i) {
      torvex_int64 const Time = Span.GetStart().Get() + (Span.GetStop().Get() - Span.GetStart().Get()) / 200 * i;
      float P[3], Q[4], S[9], GP[3], GQ[4], GS[9];
      DecomposeFbxNodeTransform(Node, Time, P, Q, S, GP, GQ, GS);
      FbxAMatrix const Local = Node->EvaluateLocalTransform(FbxTime(Time), FbxNode::eSourcePivot, false, false);
      double M[9], Rounded[9], DQ[9], DS[9], RQ[9], RS[9];
      float M32[9], Q32[9], S32[9];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          M[r * 3 + c] = Local.Get(c, r);
          M32[r * 3 + c] = (float)Local.Get(c, r);
          Rounded[r * 3 + c] = M32[r * 3 + c];
        }
      PolarDecomposeDouble(M, DQ, DS);
      PolarDecomposeDouble(Rounded, RQ, RS);
      PolarDecompose(M32, 1e-5f, Q32, S32);
      float Steps[3][9];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          Steps[0][r * 3 + c] = (float)RS[r * 3 + c];
          double Product = 0;
          for (int k = 0; k < 3; ++k) Product += (double)Q32[k * 3 + r] * M32[k * 3 + c];
          Steps[1][r * 3 + c] = (float)Product;
          Steps[2][r * 3 + c] = S[r * 3 + c];
        }
      for (int c = 0; c < 3; ++c) WorstP = std::fmax(WorstP, std::fabs(P[c] - Local.Get(3, c)));
      for (int v = 0; v < 3; ++v) {
        double Squared = 0;
        for (int e = 0; e < 9; ++e) {
          double const Error = Steps[v][e] - DS[e];
          Squared += Error * Error;
          WorstValue[v] = std::fmax(WorstValue[v], std::fabs(Error));
          Largest = std::fmax(Largest, std::fabs(DS[e]));
        }
        Worst[v] = std::fmax(Worst[v], std::sqrt(Squared));
      }
    }
  }
  float const L = (float)Largest;
  std::printf("  %-28s %-8s scale/shear up to %-6.4g (real32 spacing %.3g): from the scene's own, matrix in real32 "
              "decomposed in double %.3g (%.3g a value); real32 rotation, product in double %.3g (%.3g); as sampled "
              "%.3g (%.3g); "
              "position %.3g\n",
              fs::path(Path).filename().string().c_str(), NodeName, Largest, (double)(std::nextafter(L, 1e30f) - L),
              Worst[0], WorstValue[0], Worst[1], WorstValue[1], Worst[2], WorstValue[2], WorstP);
  Manager->Destroy();
}

}  // namespace

int main(int argc, char **argv) {
  bool Own = true, Sampling = false, Long = false;
  std::vector<std::string> Files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-own")) Own = false;
    else if (!std::strcmp(argv[i], "--sampling")) Sampling = true;
    else if (!std::strcmp(argv[i], "--long")) Long = true;
    else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      KeepFolder = argv[++i];
      fs::create_directories(KeepFolder);
    }
    else Files.push_back(argv[i]);
  }
  bool const Corpus = Files.empty();
  if (Corpus) Files = DefaultFiles();
  CurveFitJobsRunHook = MeasureAllJobs;
  tally Exports[SetCount], Ours[SetCount];
  RunCorpus(Files, Exports);
  if (Own) RunOwnTracks(Ours, Long);
  CurveFitJobsRunHook = nullptr;
  std::printf("\n| tolerance set | source | exports | curves | outside | named | named but inside |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (int s = 0; s < SetCount; ++s) {
    std::printf("| %s | %s | %ld (%ld failed) | %ld | %ld | %ld | %ld |\n", Sets[s].Name,
                Corpus ? "corpus" : "files", Exports[s].Exports, Exports[s].Failed, Exports[s].Curves,
                Exports[s].Outside, Exports[s].Named, Exports[s].NamedInside);
    if (Own)
      std::printf("| %s | own tracks | - | %ld | %ld | %ld | %ld |\n", Sets[s].Name, Ours[s].Curves, Ours[s].Outside,
                  Ours[s].Named, Ours[s].NamedInside);
  }
  if (Sampling) {
    std::printf("\nSampling against the scene's own values:\n");
    std::string const Orders = FindShared("fixtures/fbx/rotation_orders.fbx");
    MeasureSampling(Orders, "Node_XYZ");
    MeasureSampling("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx", "Camera");
    MeasureSampling("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx", "Light");
    MeasureSampling("/usr/share/assimp/models/FBX/huesitos.fbx", "Camera");
  }
  return 0;
}
