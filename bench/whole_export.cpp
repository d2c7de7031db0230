// A whole conversion (import, phases, packaging, writing) of large rigs
// beside Debian's assimp exporting the same files to glTF binary and to its
// own binary format.
//
// Usage: bench_whole_export [--repeat N] [--keep DIR] [--before EXE] [--no-peers] [--cubes | --kinds] [file ...]
// Without files it converts ../shared/fixtures/perf/perf_rig.fbx (looked for
// beside the working folder and above it) and two rigs of about 15 and 60 MB
// that bench_fbx_generate (beside this program) writes into a scratch folder
// and that are removed afterwards. --cubes converts scenes of 500, 2,000,
// 10,000 and 20,000 small meshes (bench_fbx_generate --cubes) instead;
// --kinds scenes of 2,000 and 10,000 cubes of each kind that carries
// something (bench_fbx_generate --kind: own material and texture, one blend
// shape, a skin on shared bones, one geometry for all, property templates),
// whose 10,000 should cost about five times the 2,000. --before names this bench built from an
// older tree: its export runs in the same run, row "before", for a
// before-and-after table of like with like. --no-peers leaves assimp's rows
// out (a before-and-after table of our own exports alone).
//
// Every run is cold: a fresh process (this program re-executed with
// --export, or `assimp export FILE OUT.glb` / `OUT.assbin`) per conversion,
// the same input file, one after another in the same run. Each row gives the
// median wall time of --repeat runs (default 3), the largest peak resident
// memory (ru_maxrss of the process) and the output's size, and ratios to
// assimp's glb export. Our export prints its stages and items on standard
// output as the unattended converter does; the parent stamps each line as it
// arrives and reports the share of the wall time spent in each phase:
// import (until the first stage), meshes, the other scene phases,
// "Sampling bones", "Compressing bones" (the fit on the pool and the track
// groups) and packaging ("Writing file": platform conversion, compression,
// writing).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fbx_torvex_export.h"

namespace {
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// ---- The child: one headless export ----
int ExportChild(const char *Input, const char *Output) {
  export_job Job;
  Job.InputPath = Input;
  Job.OutputPath = Output;
  Job.Unattended = 1;
  return RunExportJob(Job);
}

// ---- Running a process and watching it ----
struct run_result {
  bool Ok = false;
  double Seconds = 0;
  long PeakKiB = 0;
  std::vector<std::pair<double, std::string>> Lines;  // seconds since start, text
};

run_result RunProcess(std::vector<std::string> const &Arguments, bool KeepLines) {
  run_result Result;
  int Pipe[2];
  if (pipe(Pipe) != 0) return Result;
  auto Start = clock_type::now();
  pid_t Child = fork();
  if (Child == 0) {
    dup2(Pipe[1], 1);
    if (!KeepLines) dup2(Pipe[1], 2);
    close(Pipe[0]);
    close(Pipe[1]);
    std::vector<char *> Argv;
    for (std::string const &A : Arguments) Argv.push_back(const_cast<char *>(A.c_str()));
    Argv.push_back(nullptr);
    execvp(Argv[0], Argv.data());
    _exit(127);
  }
  close(Pipe[1]);
  FILE *From = fdopen(Pipe[0], "r");
  char Line[4096];
  while (From && std::fgets(Line, sizeof Line, From)) {
    double At = std::chrono::duration<double>(clock_type::now() - Start).count();
    if (!KeepLines) continue;
    std::string Text(Line);
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
    Result.Lines.push_back({At, Text});
  }
  if (From) std::fclose(From);
  int Status = 0;
  rusage Usage = {};
  wait4(Child, &Status, 0, &Usage);
  Result.Seconds = std::chrono::duration<double>(clock_type::now() - Start).count();
  Result.PeakKiB = Usage.ru_maxrss;
  Result.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  return Result;
}

// ---- Phases of our export from its stamped console lines ----
enum phase { ImportPhase, MeshPhase, OtherPhase, SamplingPhase, FittingPhase, PackagingPhase, PhaseCount };
const char *const PhaseNames[PhaseCount] = {"import", "meshes", "other", "sampling", "fitting", "packaging"};

// Stage headings stand at the start of a line, items are indented by four
// spaces. The import ends at the first heading; "Meshes" runs until the
// next heading; the three named items start phases of their own.
void AddPhaseTimes(run_result const &Run, double Shares[PhaseCount]) {
  phase Current = ImportPhase;
  double Since = 0;
  auto Switch = [&](phase Next, double At) {
    Shares[Current] += At - Since;
    Current = Next;
    Since = At;
  };
  for (auto const &[At, Text] : Run.Lines) {
    if (Text.empty() || Current == PhaseCount) continue;
    bool Item = Text.compare(0, 4, "    ") == 0;
    std::string Name = Item ? Text.substr(4) : Text;
    if (!Item && Name == "Meshes") Switch(MeshPhase, At);
    else if (!Item && (Name == "Export Complete" || Name == "Export Aborted")) Switch(PhaseCount, At);
    else if (!Item && (Current == ImportPhase || Current == MeshPhase)) Switch(OtherPhase, At);
    else if (Item && Name == "Sampling bones") Switch(SamplingPhase, At);
    else if (Item && Name == "Compressing bones") Switch(FittingPhase, At);
    else if (Item && Name == "Writing file") Switch(PackagingPhase, At);
  }
  if (Current != PhaseCount) Switch(PhaseCount, Run.Seconds);
}

long FileBytes(std::string const &Path) {
  std::error_code Error;
  auto Size = fs::file_size(Path, Error);
  return Error ? -1 : (long)Size;
}

bool SameBytes(std::string const &A, std::string const &B) {
  std::ifstream X(A, std::ios::binary), Y(B, std::ios::binary);
  std::string TextA((std::istreambuf_iterator<char>(X)), std::istreambuf_iterator<char>());
  std::string TextB((std::istreambuf_iterator<char>(Y)), std::istreambuf_iterator<char>());
  return X.good() == Y.good() && !TextA.empty() && TextA == TextB;
}

struct row {
  std::string Tool;
  std::vector<double> Seconds;
  long PeakKiB = 0;
  long OutputBytes = -1;
  bool Ok = true;
  double Phases[PhaseCount] = {};
};

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

void PrintPhases(row const &R) {
  double Total = 0;
  for (double Share : R.Phases) Total += Share;
  std::printf("  %s phases (share of wall time):", R.Tool.c_str());
  for (int p = 0; p < PhaseCount; ++p)
    std::printf(" %s %.1f%%", PhaseNames[p], Total > 0 ? 100.0 * R.Phases[p] / Total : 0.0);
  std::printf("\n  %s phase seconds (mean):", R.Tool.c_str());
  for (int p = 0; p < PhaseCount; ++p)
    std::printf(" %s %.2f", PhaseNames[p], R.Seconds.empty() ? 0.0 : R.Phases[p] / (double)R.Seconds.size());
  std::printf("\n");
}

// Rows: our export, the older export when given, assimp's glb, assimp's assbin.
void PrintFile(std::string const &Input, std::vector<row> const &Rows, size_t Glb) {
  std::printf("\n%s (%.1f MB)\n", Input.c_str(), (double)FileBytes(Input) / 1e6);
  std::printf("  %-22s %9s %9s %10s %12s %9s\n", "tool", "wall s", "x glb", "peak MB", "output MB", "x glb mem");
  bool const Peers = Glb < Rows.size();
  double GlbSeconds = Peers ? Median(Rows[Glb].Seconds) : 0.0, GlbPeak = Peers ? (double)Rows[Glb].PeakKiB : 0.0;
  for (row const &R : Rows) {
    double Seconds = Median(R.Seconds);
    std::printf("  %-22s %9.2f %9.2f %10.1f %12.3f %9.2f%s\n", R.Tool.c_str(), Seconds,
                GlbSeconds > 0 ? Seconds / GlbSeconds : 0.0, (double)R.PeakKiB / 1024.0,
                (double)R.OutputBytes / 1e6, GlbPeak > 0 ? (double)R.PeakKiB / GlbPeak : 0.0,
                R.Ok ? "" : "  (FAILED)");
  }
  for (size_t t = 0; t < Glb; ++t) PrintPhases(Rows[t]);
  if (Glb == 2)
    std::printf("  before / now: wall %.2f, sampling %.2f, packaging %.2f\n",
                Median(Rows[1].Seconds) / std::max(Median(Rows[0].Seconds), 1e-9),
                Rows[1].Phases[SamplingPhase] / std::max(Rows[0].Phases[SamplingPhase], 1e-9),
                Rows[1].Phases[PackagingPhase] / std::max(Rows[0].Phases[PackagingPhase], 1e-9));
  std::fflush(stdout);
}

void MeasureFile(std::string const &Self, std::string const &Before, std::string const &Input,
                 std::string const &Scratch, int Repeat, bool Peers) {
  std::vector<row> Rows;
  std::vector<std::vector<std::string>> Commands;
  std::vector<std::string> Outputs;
  auto Add = [&](const char *Tool, std::vector<std::string> Command, std::string Output) {
    Rows.push_back(row());
    Rows.back().Tool = Tool;
    Command.push_back(Output);
    Commands.push_back(Command);
    Outputs.push_back(Output);
  };
  Add("fbxtotorvex (.tvx)", {Self, "--export", Input}, Scratch + "/out.tvx");
  if (!Before.empty()) Add("before (.tvx)", {Before, "--export", Input}, Scratch + "/before.tvx");
  size_t const Glb = Rows.size();
  if (Peers) {
    Add("assimp export .glb", {"assimp", "export", Input}, Scratch + "/out.glb");
    Add("assimp export .assbin", {"assimp", "export", Input}, Scratch + "/out.assbin");
  }
  for (int r = 0; r < Repeat; ++r)
    for (size_t t = 0; t < Rows.size(); ++t) {
      fs::remove(Outputs[t]);
      run_result Run = RunProcess(Commands[t], t < Glb);
      Rows[t].Seconds.push_back(Run.Seconds);
      Rows[t].PeakKiB = std::max(Rows[t].PeakKiB, Run.PeakKiB);
      Rows[t].OutputBytes = FileBytes(Outputs[t]);
      Rows[t].Ok = Rows[t].Ok && Run.Ok;
      if (t < Glb) AddPhaseTimes(Run, Rows[t].Phases);
    }
  PrintFile(Input, Rows, Glb);
  if (Glb == 2)
    std::printf("  before and now wrote %s\n", SameBytes(Outputs[0], Outputs[1]) ? "the same bytes" : "DIFFERENT bytes");
}

std::string FindPerfRig() {
  for (const char *Candidate : {"../shared/fixtures/perf/perf_rig.fbx", "../../shared/fixtures/perf/perf_rig.fbx",
                                "../../../shared/fixtures/perf/perf_rig.fbx", "/work/shared/fixtures/perf/perf_rig.fbx"})
    if (fs::exists(Candidate)) return fs::absolute(Candidate).string();
  return "";
}

// A file bench_fbx_generate writes with Options.
bool Generate(std::string const &Self, std::string const &Output, std::vector<std::string> const &Options) {
  std::vector<std::string> Command = {(fs::path(Self).parent_path() / "bench_fbx_generate").string(), Output};
  Command.insert(Command.end(), Options.begin(), Options.end());
  return RunProcess(Command, false).Ok;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--export") == 0) return ExportChild(argv[2], argv[3]);
  std::string Self = fs::canonical("/proc/self/exe").string();
  int Repeat = 3;
  std::string Keep, Before;
  bool Peers = true, Cubes = false, Kinds = false;
  std::vector<std::string> Files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) Repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) Keep = argv[++i];
    else if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) Before = fs::absolute(argv[++i]).string();
    else if (std::strcmp(argv[i], "--no-peers") == 0) Peers = false;
    else if (std::strcmp(argv[i], "--cubes") == 0) Cubes = true;
    else if (std::strcmp(argv[i], "--kinds") == 0) Kinds = true;
    else Files.push_back(argv[i]);
  }
  std::string Scratch = Keep.empty() ? (fs::temp_directory_path() / ("whole_export." + std::to_string(getpid()))).string()
                                     : Keep;
  fs::create_directories(Scratch);
  std::vector<std::string> Generated;
  // Generated scenes: rigs of perf_rig's kind (more rings and a longer take
  // scale it), or many small meshes.
  struct generated {
    std::string Name;
    std::vector<std::string> Options;
  };
  std::vector<generated> Scenes;
  if (Cubes) {
    for (const char *Count : {"500", "2000", "10000", "20000"})
      Scenes.push_back({std::string("cubes") + Count + ".fbx", {"--cubes", Count}});
  } else if (Kinds) {
    for (const char *Kind : {"material", "blendshape", "skin", "instanced", "templates"})
      for (const char *Count : {"2000", "10000"})
        Scenes.push_back({std::string(Kind) + Count + ".fbx", {"--cubes", Count, "--kind", Kind}});
  } else if (Files.empty()) {
    std::string Rig = FindPerfRig();
    if (!Rig.empty()) Files.push_back(Rig);
    Scenes.push_back({"rig15.fbx", {"--rings", "2150", "--seconds", "115"}});
    Scenes.push_back({"rig60.fbx", {"--rings", "16000", "--seconds", "200"}});
  }
  for (generated const &Scene : Scenes) {
    std::string Path = Scratch + "/" + Scene.Name;
    if (fs::exists(Path) || Generate(Self, Path, Scene.Options)) Files.push_back(Path);
    else std::fprintf(stderr, "could not generate %s\n", Path.c_str());
    Generated.push_back(Path);
  }
  std::printf("whole export, cold (fresh process per run), median of %d runs; x glb = ratio to assimp's glb export\n",
              Repeat);
  for (std::string const &File : Files) MeasureFile(Self, Before, File, Scratch, Repeat, Peers);
  for (const char *Name : {"out.tvx", "before.tvx", "out.glb", "out.assbin"}) fs::remove(Scratch + "/" + Name);
  if (Keep.empty()) {
    for (std::string const &Path : Generated) fs::remove(Path);
    fs::remove(Scratch + "/bench_cube.png");
    fs::remove(Scratch);
  }
  return 0;
}
