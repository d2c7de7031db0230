// Import time and peak memory of our FBX layer beside Debian's assimp
// ("assimp info") on the same file, in one run.
//
// Usage: bench_fbx_import [file or folder ...]
// Without arguments it looks in /usr/share/assimp/models/FBX and in
// ../shared/fixtures/fbx beside the working folder, and measures the largest
// FBX file found. Each side runs in a child process of its own so that its
// peak resident memory (ru_maxrss) is its own.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  for (auto const &Entry : fs::recursive_directory_iterator(Path, Error)) {
    std::string Extension = Entry.path().extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(), ::tolower);
    if (Entry.is_regular_file(Error) && Extension == ".fbx" && Entry.path().filename() != "transparentTest.fbx")
      Files.push_back(Entry.path());
  }
}

// Our import of the file, Repeats times, in this (child) process.
int ImportWithLayer(const char *Path, int Repeats) {
  for (int i = 0; i < Repeats; ++i) {
    FbxManager *Manager = FbxManager::Create();
    FbxScene *Scene = FbxScene::Create(Manager, "Scene");
    FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
    bool Ok = Importer->Initialize(Path) && Importer->Import(Scene);
    if (!Ok) {
      std::fprintf(stderr, "import failed: %s\n", Importer->GetStatus().GetErrorString());
      return 1;
    }
    Manager->Destroy();
  }
  return 0;
}

struct measure {
  double Seconds;  // wall time per run
  long PeakKiB;
  int Status;
};

// Runs Child in a new process Repeats times and reports its time and peak memory.
template <class F>
measure Measure(F Child, int Repeats) {
  auto Start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  pid_t Pid = fork();
  if (Pid == 0) std::_Exit(Child());
  int Status = 0;
  struct rusage Usage = {};
  wait4(Pid, &Status, 0, &Usage);
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return {Seconds / Repeats, Usage.ru_maxrss, Status};
}
}  // namespace

int main(int argc, char **argv) {
  std::vector<fs::path> Files;
  for (int i = 1; i < argc; ++i) Collect(argv[i], Files);
  if (argc < 2) {
    Collect("/usr/share/assimp/models/FBX", Files);
    Collect("../shared/fixtures/fbx", Files);
    Collect("../../../shared/fixtures/fbx", Files);
  }
  if (Files.empty()) {
    std::fprintf(stderr, "no FBX files found\n");
    return 1;
  }
  fs::path Largest = *std::max_element(Files.begin(), Files.end(), [](fs::path const &A, fs::path const &B) {
    return fs::file_size(A) < fs::file_size(B);
  });
  std::string Path = Largest.string();
  const int Repeats = 20;
  std::printf("file: %s (%llu bytes)\n", Path.c_str(), (unsigned long long)fs::file_size(Largest));
  measure Ours = Measure([&] { return ImportWithLayer(Path.c_str(), Repeats); }, Repeats);
  std::printf("fbxsdk layer : %8.3f ms per import, peak %7ld KiB%s\n", Ours.Seconds * 1000.0, Ours.PeakKiB,
              Ours.Status ? " (FAILED)" : "");
  // The peer: one "assimp info" process per run, each waited for with its own usage.
  double PeerSeconds = 0.0;
  long PeerPeak = 0;
  bool PeerOk = true;
  for (int i = 0; i < Repeats && PeerOk; ++i) {
    auto Start = std::chrono::steady_clock::now();
    std::fflush(nullptr);
    pid_t Pid = fork();
    if (Pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) std::_Exit(127);
      execlp("assimp", "assimp", "info", Path.c_str(), (char *)nullptr);
      std::_Exit(127);
    }
    int Status = 0;
    struct rusage Usage = {};
    wait4(Pid, &Status, 0, &Usage);
    PeerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    PeerPeak = std::max(PeerPeak, (long)Usage.ru_maxrss);
    PeerOk = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  }
  std::printf("assimp info  : %8.3f ms per run (process start included), peak %7ld KiB%s\n",
              PeerSeconds * 1000.0 / Repeats, PeerPeak, PeerOk ? "" : " (FAILED or missing)");
  return 0;
}
