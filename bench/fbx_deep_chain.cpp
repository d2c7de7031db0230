// Import and export time and peak memory of node chains of growing depth:
// each node one unit along x from its parent. Every chain is imported cold
// in a fresh child process (parse, scene, connections, then the tip's
// global), and exported whole, unattended, in another (import, node graph,
// settings, skeleton, model, file), so the rows compare like with like;
// time per node stays flat when both grow linearly with depth.
//
// Usage: bench_fbx_deep_chain [node count ...]   (default 5000 20000 100000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/fbx_chain_text.h"
#include "fbx_torvex_export.h"
#include "fbxsdk.h"

namespace {
// Imports Path and checks the tip's global x; the child's exit status.
int ImportChain(char const *Path, int Length) {
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "Scene");
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  if (!Importer->Initialize(Path) || !Importer->Import(Scene)) {
    std::fprintf(stderr, "import failed: %s\n", Importer->GetStatus().GetErrorString());
    return 1;
  }
  FbxNode *Tip = Scene->GetNode(Scene->GetNodeCount() - 1);
  double X = Tip ? Tip->EvaluateGlobalTransform().GetT()[0] : 0.0;
  Manager->Destroy();
  return X == (double)Length ? 0 : 2;
}

// Exports Path to a .tvx beside it, as the converter does unattended; the
// child's exit status is the export's exit code.
int ExportChain(char const *Path) {
  export_job Job;
  Job.InputPath = Path;
  Job.OutputPath = std::string(Path) + ".tvx";
  Job.Unattended = 1;
  int Code = RunExportJob(Job);
  std::remove(Job.OutputPath.c_str());
  return Code;
}

struct measure {
  double Seconds;
  long PeakKiB;
  int Status;
};

measure MeasureChild(char const *Path, int Length, bool Export) {
  auto Start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  pid_t Pid = fork();
  if (Pid == 0) std::_Exit(Export ? ExportChain(Path) : ImportChain(Path, Length));
  int Status = 0;
  struct rusage Usage = {};
  wait4(Pid, &Status, 0, &Usage);
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return {Seconds, Usage.ru_maxrss, WIFEXITED(Status) ? WEXITSTATUS(Status) : -1};
}
}  // namespace

int main(int argc, char **argv) {
  std::vector<int> Lengths;
  for (int i = 1; i < argc; ++i) Lengths.push_back(std::atoi(argv[i]));
  if (Lengths.empty()) Lengths = {5000, 20000, 100000};
  double FirstPerNode[2] = {0.0, 0.0};
  for (int Length : Lengths) {
    std::string Path = "/tmp/bench_fbx_deep_chain_" + std::to_string(getpid()) + ".fbx";
    std::string Text = FbxBoneChainText(Length);
    std::FILE *File = std::fopen(Path.c_str(), "wb");
    if (!File || std::fwrite(Text.data(), 1, Text.size(), File) != Text.size()) return 1;
    std::fclose(File);
    for (int Export = 0; Export < 2; ++Export) {
      measure M = MeasureChild(Path.c_str(), Length, Export != 0);
      double PerNode = M.Seconds / Length * 1e6;
      if (FirstPerNode[Export] == 0.0) FirstPerNode[Export] = PerNode;
      std::printf("%s %7d nodes (%9zu bytes): %9.1f ms, %7.2f us per node (x%.2f of the first row), peak %7ld KiB%s\n",
                  Export ? "export" : "import", Length, Text.size(), M.Seconds * 1000.0, PerNode,
                  PerNode / FirstPerNode[Export], M.PeakKiB, M.Status ? " (FAILED)" : "");
    }
    std::remove(Path.c_str());
  }
  return 0;
}
