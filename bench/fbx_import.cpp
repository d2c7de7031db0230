// Import time and peak memory of our FBX layer beside Debian's assimp
// (Assimp::Importer::ReadFile without post-processing) on the same files.
//
// Usage: bench_fbx_import [--warm N] [--cold N] [file or folder ...]
// Without arguments it measures ../shared/fixtures/perf/perf_rig.fbx (looked
// for beside the working folder and above it) and every FBX file of
// /usr/share/assimp/models/FBX.
//
// Both sides do the same work, reading the file and building their scene;
// tearing it down is not timed. Every measurement runs in a fresh process of
// this program (re-executed), one side at a time, so each peak resident
// memory (VmHWM) is that side's own:
//   cold: one import in a fresh process, the median of --cold processes;
//   warm: one process imports once to warm up, then --warm times; the mean.
// MB/s is of input bytes (1 MB = 10^6 bytes).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fbxsdk.h"

namespace {
namespace fs = std::filesystem;

void Collect(fs::path const &Path, std::vector<fs::path> &Files) {
  std::error_code Error;
  if (fs::is_regular_file(Path, Error)) {
    Files.push_back(Path);
    return;
  }
  if (!fs::is_directory(Path, Error)) return;
  std::vector<fs::path> Found;
  for (auto const &Entry : fs::recursive_directory_iterator(Path, Error)) {
    std::string Extension = Entry.path().extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(), ::tolower);
    if (Entry.is_regular_file(Error) && Extension == ".fbx") Found.push_back(Entry.path());
  }
  std::sort(Found.begin(), Found.end());
  Files.insert(Files.end(), Found.begin(), Found.end());
}

// ---- The child: imports a file and prints seconds per import and peak KiB ----

bool ImportWithLayer(const char *Path) {
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "Scene");
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  auto Start = std::chrono::steady_clock::now();
  bool Ok = Importer->Initialize(Path) && Importer->Import(Scene);
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Manager->Destroy();
  // A refusal is timed too: damaged files must be refused quickly.
  std::printf("%s%.9f\n", Ok ? "" : "refused ", Seconds);
  return true;
}

bool ImportWithAssimp(const char *Path) {
  Assimp::Importer Importer;
  auto Start = std::chrono::steady_clock::now();
  bool Ok = Importer.ReadFile(Path, 0) != nullptr;
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  if (Ok) std::printf("%.9f\n", Seconds);
  return Ok;
}

long PeakResidentKiB() {
  std::FILE *Status = std::fopen("/proc/self/status", "r");
  if (!Status) return 0;
  char Line[256];
  long Peak = 0;
  while (std::fgets(Line, sizeof(Line), Status))
    if (std::strncmp(Line, "VmHWM:", 6) == 0) Peak = std::atol(Line + 6);
  std::fclose(Status);
  return Peak;
}

// Prints one line per import ("seconds"), then "peak KiB".
int RunChild(const char *Side, int Imports, const char *Path) {
  bool Ours = std::strcmp(Side, "ours") == 0;
  for (int i = 0; i < Imports; ++i)
    if (!(Ours ? ImportWithLayer(Path) : ImportWithAssimp(Path))) return 1;
  std::printf("peak %ld\n", PeakResidentKiB());
  return 0;
}

// ---- The parent: runs children and prints the table ----

struct run {
  bool Ok = false, Refused = false;
  std::vector<double> Seconds;
  long PeakKiB = 0;
};

run RunInChild(const char *Side, int Imports, std::string const &Path) {
  run Result;
  int Pipe[2];
  if (pipe(Pipe) != 0) return Result;
  std::fflush(nullptr);
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Pipe[1], 1);
    close(Pipe[0]);
    close(Pipe[1]);
    std::string Count = std::to_string(Imports);
    execl("/proc/self/exe", "bench_fbx_import", "--child", Side, Count.c_str(), Path.c_str(), (char *)nullptr);
    std::_Exit(127);
  }
  close(Pipe[1]);
  std::string Output;
  char Buffer[4096];
  ssize_t Read;
  while ((Read = read(Pipe[0], Buffer, sizeof(Buffer))) > 0) Output.append(Buffer, (size_t)Read);
  close(Pipe[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  const char *Line = Output.c_str();
  while (*Line) {
    if (std::strncmp(Line, "peak ", 5) == 0) Result.PeakKiB = std::atol(Line + 5);
    else if (std::strncmp(Line, "refused ", 8) == 0) Result.Refused = true, Result.Seconds.push_back(std::atof(Line + 8));
    else Result.Seconds.push_back(std::atof(Line));
    const char *Next = std::strchr(Line, '\n');
    if (!Next) break;
    Line = Next + 1;
  }
  Result.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && (int)Result.Seconds.size() == Imports;
  return Result;
}

struct side_figures {
  bool Ok = true, Refused = false;
  double ColdSeconds = 0, WarmSeconds = 0;
  long ColdPeakKiB = 0, WarmPeakKiB = 0;
};

side_figures MeasureSide(const char *Side, std::string const &Path, int ColdRuns, int WarmImports) {
  side_figures F;
  std::vector<double> Cold;
  for (int i = 0; i < ColdRuns && F.Ok; ++i) {
    run R = RunInChild(Side, 1, Path);
    F.Ok = R.Ok;
    F.Refused = F.Refused || R.Refused;
    if (R.Ok) Cold.push_back(R.Seconds[0]);
    F.ColdPeakKiB = std::max(F.ColdPeakKiB, R.PeakKiB);
  }
  if (!F.Ok) return F;
  std::sort(Cold.begin(), Cold.end());
  F.ColdSeconds = Cold[Cold.size() / 2];
  run Warm = RunInChild(Side, WarmImports + 1, Path);
  F.Ok = Warm.Ok;
  if (!F.Ok) return F;
  for (int i = 1; i <= WarmImports; ++i) F.WarmSeconds += Warm.Seconds[(size_t)i];
  F.WarmSeconds /= WarmImports;
  F.WarmPeakKiB = Warm.PeakKiB;
  return F;
}

void PrintSide(const char *Name, double Megabytes, double Seconds, long PeakKiB) {
  std::printf(" | %s %9.2f ms %8.1f MB/s %7.1f MiB", Name, Seconds * 1000.0, Megabytes / Seconds, PeakKiB / 1024.0);
}
}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], std::atoi(argv[3]), argv[4]);
  int WarmImports = 5, ColdRuns = 3;
  std::vector<fs::path> Files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--warm") == 0 && i + 1 < argc) WarmImports = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--cold") == 0 && i + 1 < argc) ColdRuns = std::max(1, std::atoi(argv[++i]));
    else Collect(argv[i], Files);
  }
  if (Files.empty()) {
    for (const char *Perf : {"../shared/fixtures/perf/perf_rig.fbx", "../../../shared/fixtures/perf/perf_rig.fbx",
                             "/work/shared/fixtures/perf/perf_rig.fbx"}) {
      std::error_code Error;
      if (fs::is_regular_file(Perf, Error)) {
        Files.push_back(Perf);
        break;
      }
    }
    Collect("/usr/share/assimp/models/FBX", Files);
  }
  if (Files.empty()) {
    std::fprintf(stderr, "no FBX files found\n");
    return 1;
  }
  std::printf("cold: median of %d fresh processes; warm: mean of %d imports after one in one process\n", ColdRuns,
              WarmImports);
  std::printf("time ratio = ours / assimp (goal <= 0.25); memory ratio = our peak / assimp's peak (goal <= 1)\n");
  for (fs::path const &File : Files) {
    std::string Path = File.string();
    double Megabytes = (double)fs::file_size(File) / 1e6;
    side_figures Ours = MeasureSide("ours", Path, ColdRuns, WarmImports);
    side_figures Peer = MeasureSide("assimp", Path, ColdRuns, WarmImports);
    std::printf("%s (%.3f MB)%s\n", File.filename().string().c_str(), Megabytes,
                Ours.Refused ? ": our import refuses it (time and peak of the refusal)" : "");
    if (!Ours.Ok || !Peer.Ok) {
      std::printf("  %s%s\n", Ours.Ok ? "" : "our import failed ", Peer.Ok ? "" : "assimp's import failed");
      if (!Ours.Ok && !Peer.Ok) continue;
    }
    for (int Warm = 0; Warm < 2; ++Warm) {
      std::printf("  %s", Warm ? "warm" : "cold");
      double S1 = Warm ? Ours.WarmSeconds : Ours.ColdSeconds, S2 = Warm ? Peer.WarmSeconds : Peer.ColdSeconds;
      long P1 = Warm ? Ours.WarmPeakKiB : Ours.ColdPeakKiB, P2 = Warm ? Peer.WarmPeakKiB : Peer.ColdPeakKiB;
      if (Ours.Ok) PrintSide("ours", Megabytes, S1, P1);
      if (Peer.Ok) PrintSide("assimp", Megabytes, S2, P2);
      if (Ours.Ok && Peer.Ok) std::printf(" | time %.3f  memory %.2f", S1 / S2, (double)P1 / (double)P2);
      std::printf("\n");
    }
  }
  return 0;
}
