// Mesh-phase time and peak memory on real and generated FBX files, with the
// share of each step, so the phase can be seen to grow with the mesh and no
// faster.
//
// Usage: bench_mesh_phase [--before OTHER] [--rounds N] [file.fbx ...]
// Without files it measures ../shared/fixtures/perf/perf_rig.fbx (looked
// for beside the working folder and above it). Larger files come from
// bench_fbx_generate (e.g. --rings 6250 --seconds 1 for about 1 million
// triangles, --rings 31250 --seconds 1 for about 5 million).
//
// With --before, OTHER is this bench built from an earlier revision: every
// file is measured N times (3 by default) by each of the two in turn, and
// the table sets the earlier and today's phase side by side (the least and
// the median of the rounds, so a busy machine's slow rounds show as such),
// with their ratio and each one's peak.
//
// Every file is measured in a fresh process of this program (re-executed),
// so each peak is that file's own. In the child the file is imported, the
// scene parse begun as the export begins it, and then, timed:
//   phase:  ExportMesh and FinishMesh for every mesh, as the "Meshes" phase
//           calls them (the first call triangulates the scene's meshes);
// then, on the now triangulated scene, each step of the phase on its own:
//   skin:      BuildSkinWeights;
//   prepare:   PrepareMeshData (skinning matrices, polygon materials);
//   positions: GetMeshVertexPosition for every control point;
//   corners:   the normal (file normal moved by the point's transform) and
//              every UV set of every corner;
//   weld:      BeginMesh, PushVertex and AddTriangle with those values;
//   end:       sizing and EndMeshInPlace (groups, maps, side map).
// Shares are of the phase's time. Peak memory is the resident peak (VmHWM)
// during the phase, reset after the import; "scene" is the resident size
// before the phase. Time per triangle compares files of different sizes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fbx_torvex_mesh_data.h"
#include "fbx_torvex_skin_weights.h"
#include "fbx_torvex_tool_context.h"
#include "fbxsdk.h"
#include "torvex_data_model.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_builder.h"
#include "torvex_mesh_phase.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_tool_node_graph.h"

namespace {
typedef std::chrono::steady_clock bench_clock;

double SecondsSince(bench_clock::time_point Start) {
  return std::chrono::duration<double>(bench_clock::now() - Start).count();
}

long ReadStatusKiB(char const *Field) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  size_t const Length = std::strlen(Field);
  while (std::getline(Status, Line))
    if (Line.compare(0, Length, Field) == 0) return std::atol(Line.c_str() + Length + 1);
  return -1;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct step_times {
  double Skin = 0, Prepare = 0, Positions = 0, Corners = 0, Weld = 0, End = 0;
};

struct corner_values {
  std::vector<torvex_real32> Normals;  // 3 per corner
  std::vector<torvex_real32> UVs;      // 2 per corner and set
};

corner_values ReadCorners(mesh_data const *Data, torvex_int32 UVSets) {
  corner_values Values;
  FbxMesh const *Mesh = Data->Mesh;
  torvex_int32 const Polygons = Mesh->GetPolygonCount();
  Values.Normals.resize((size_t)Polygons * 9);
  Values.UVs.resize((size_t)Polygons * 6 * (size_t)UVSets);
  int const *Corners = Mesh->GetPolygonVertices();
  for (torvex_int32 Polygon = 0; Polygon < Polygons; ++Polygon) {
    polygon_cursor Cursor = {const_cast<mesh_data *>(Data), Polygon};
    for (torvex_int32 k = 0; k < 3; ++k) {
      size_t const Corner = 3 * (size_t)Polygon + (size_t)k;
      FbxVector4 Normal(0, 0, 0, 0);
      Mesh->GetPolygonVertexNormal(Polygon, k, Normal);
      double const In[3] = {Normal[0], Normal[1], Normal[2]};
      TransformMeshVertexNormal(Data, Corners[Corner], In, &Values.Normals[3 * Corner]);
      for (torvex_int32 Set = 0; Set < UVSets; ++Set)
        GetTriangleCornerUV(&Cursor, k, Set, &Values.UVs[(Corner * (size_t)UVSets + (size_t)Set) * 2]);
    }
  }
  return Values;
}

// Position, Normal and one TextureCoordinates0: the default layout of an
// unskinned mesh with one UV set.
#define BENCH_MEMBER(Kind, Name, Width) {Kind, Name, nullptr, Width, {0, 0, 0}, 0}
torvex_data_type_definition const WeldLayout[] = {BENCH_MEMBER(Real32Member, "Position", 3),
                                                  BENCH_MEMBER(Real32Member, "Normal", 3),
                                                  BENCH_MEMBER(Real32Member, "TextureCoordinates0", 2),
                                                  BENCH_MEMBER(EndMember, nullptr, 0)};
#undef BENCH_MEMBER

void TimeSteps(phase_context *Context, tool_mesh *Mesh, step_times *Times) {
  auto Start = bench_clock::now();
  skin_weights *Weights = BuildSkinWeights(Context->Tool, Mesh);
  Times->Skin += SecondsSince(Start);
  FreeSkinWeights(Weights);
  Start = bench_clock::now();
  mesh_data *Data = PrepareMeshData(Context->Tool, Mesh);
  Times->Prepare += SecondsSince(Start);
  if (!Data) return;
  torvex_int32 const Points = Data->Mesh->GetControlPointsCount();
  torvex_int32 const Polygons = Data->Mesh->GetPolygonCount();
  std::vector<torvex_real32> Positions((size_t)Points * 3);
  Start = bench_clock::now();
  for (torvex_int32 Point = 0; Point < Points; ++Point) GetMeshVertexPosition(Data, Point, &Positions[3 * (size_t)Point]);
  Times->Positions += SecondsSince(Start);
  torvex_int32 const UVSets = Data->Mesh->GetElementUVCount() > 0 ? 1 : 0;
  Start = bench_clock::now();
  corner_values const Values = ReadCorners(Data, UVSets);
  Times->Corners += SecondsSince(Start);
  Start = bench_clock::now();
  mesh_builder *Builder = BeginMesh(Points, Polygons, 1, 0, WeldLayout);
  if (Builder) {
    for (torvex_int32 Point = 0; Point < Points; ++Point) {
      std::memcpy(Builder->CurrentPosition, &Positions[3 * (size_t)Point], 12);
      PushVertex(Builder);
    }
    int const *Corners = Data->Mesh->GetPolygonVertices();
    for (torvex_int32 Polygon = 0; Polygon < Polygons; ++Polygon) {
      for (torvex_int32 k = 0; k < 3; ++k) {
        size_t const Corner = 3 * (size_t)Polygon + (size_t)k;
        Builder->CornerPositionVertex[k] = Corners[Corner];
        Builder->CornerPolygonCorner[k] = k;
        // Corner layout: Normal, Tangent, Binormal, TangentBinormalCross, then the channel.
        std::memcpy(Builder->CornerRecord[k], &Values.Normals[3 * Corner], 12);
        if (UVSets) std::memcpy((char *)Builder->CornerRecord[k] + 48, &Values.UVs[2 * Corner], 8);
      }
      AddTriangle(Builder);
      EndPolygon(Builder);
    }
  }
  Times->Weld += SecondsSince(Start);
  Start = bench_clock::now();
  if (Builder) {
    std::vector<char> VertexBlock((size_t)GetResultingVertexDataSize(Builder) + 8);
    std::vector<char> TopologyBlock((size_t)GetResultingTopologySize(Builder) + 8);
    torvex_vertex_data *VertexData;
    torvex_tri_topology *Topology;
    EndMeshInPlace(Builder, VertexBlock.data(), &VertexData, TopologyBlock.data(), &Topology);
    Times->End += SecondsSince(Start);
    FreeMeshBuilder(Builder);
  }
  FreeMeshData(Data);
}

// Lets the root take every mesh, vertex data and topology of the parse.
void MakeRoomInRoot(phase_context *Context, torvex_int32 Meshes, std::vector<void *> *Lists) {
  Lists->assign(3 * (size_t)(Meshes + 1), nullptr);
  Context->Root.Meshes = (torvex_mesh **)&(*Lists)[0];
  Context->Root.VertexDatas = (torvex_vertex_data **)&(*Lists)[(size_t)Meshes + 1];
  Context->Root.TriTopologies = (torvex_tri_topology **)&(*Lists)[2 * ((size_t)Meshes + 1)];
  Context->RootCapacity[RootMeshes] = Context->RootCapacity[RootVertexDatas] =
      Context->RootCapacity[RootTriTopologies] = Meshes + 1;
}

int MeasureFile(char const *Path) {
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "Scene");
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  bool const Imported = Importer->Initialize(Path) && Importer->Import(Scene);
  Importer->Destroy();
  if (!Imported) {
    std::fprintf(stderr, "cannot import %s\n", Path);
    return 1;
  }
  tool_context *Tool = CreateToolContext(Scene, Path, nullptr, nullptr);
  scene_parser *Parser = Tool ? BeginSceneParse(Tool) : nullptr;
  if (!Parser) return 1;
  phase_context Context;
  std::memset((void *)&Context, 0, sizeof(Context));
  Context.Arena = Parser->Arena;
  Context.Strings = Parser->Strings;
  Context.Tool = Tool;
  Context.Graph = Parser->Graph;
  Context.FileSettings = FindFileSettingsNode(Parser->RootSettings);
  Context.MaxMorphTargets = 1;
  MakeEmptyDataTypeObject(torvex_file_info_type, &Context.Root);
  torvex_int32 Meshes = 0;
  for (tool_mesh *Mesh = Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) ++Meshes;
  std::vector<void *> Lists;
  MakeRoomInRoot(&Context, Meshes, &Lists);

  long const SceneKiB = ReadStatusKiB("VmRSS:");
  ResetPeak();
  auto Start = bench_clock::now();
  std::vector<mesh_build_record *> Records;
  // The default settings include every mesh.
  for (tool_mesh *Mesh = Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph)
    if (mesh_build_record *Record = ExportMesh(&Context, Mesh)) Records.push_back(Record);
  double const Build = SecondsSince(Start);
  auto FinishStart = bench_clock::now();
  for (mesh_build_record *Record : Records) FinishMesh(&Context, Record);
  double const Finish = SecondsSince(FinishStart);
  double const Phase = SecondsSince(Start);
  long const PeakKiB = ReadStatusKiB("VmHWM:");

  long long Triangles = 0, Vertices = 0;
  for (tool_mesh *Mesh = Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) {
    torvex_mesh const *Built = Mesh->BuiltMesh;
    if (!Built || !Built->PrimaryTopology || !Built->PrimaryVertexData) continue;
    Triangles += (Built->PrimaryTopology->IndexCount + Built->PrimaryTopology->Index16Count) / 3;
    Vertices += Built->PrimaryVertexData->Vertices.Count;
  }
  step_times Times;
  for (tool_mesh *Mesh = Parser->Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph) TimeSteps(&Context, Mesh, &Times);

  double const PerTriangle = Triangles > 0 ? Phase / (double)Triangles * 1e6 : 0.0;
  std::printf("%s\n  %lld triangles, %lld vertices written; phase %.3f s (ExportMesh %.3f s, FinishMesh %.3f s), "
              "%.3f us per triangle\n",
              std::filesystem::path(Path).filename().c_str(), Triangles, Vertices, Phase, Build, Finish, PerTriangle);
  std::printf("  resident before the phase %.1f MB, peak during it %.1f MB\n", SceneKiB / 1024.0, PeakKiB / 1024.0);
  struct {
    char const *Name;
    double Seconds;
  } const Steps[] = {{"skin", Times.Skin},       {"prepare", Times.Prepare}, {"positions", Times.Positions},
                     {"corners", Times.Corners}, {"weld", Times.Weld},       {"end", Times.End}};
  std::printf("  steps on their own:");
  for (auto const &Step : Steps)
    std::printf(" %s %.3f s (%.0f%%)", Step.Name, Step.Seconds, Phase > 0 ? 100.0 * Step.Seconds / Phase : 0.0);
  std::printf("\n");
  std::printf("RESULT %s %lld %.4f %.4f %ld\n", std::filesystem::path(Path).filename().c_str(), Triangles, Phase,
              PerTriangle, PeakKiB);
  EndSceneParse(Parser);
  FreeToolContext(Tool);
  Manager->Destroy();
  return 0;
}

std::string DefaultFile() {
  for (char const *Candidate : {"../shared/fixtures/perf/perf_rig.fbx", "../../shared/fixtures/perf/perf_rig.fbx",
                                "../../../shared/fixtures/perf/perf_rig.fbx", "/work/shared/fixtures/perf/perf_rig.fbx"})
    if (std::filesystem::exists(Candidate)) return Candidate;
  return "";
}

struct file_result {
  std::string Name;
  long long Triangles = 0;
  double Phase = 0, PerTriangle = 0;
  long PeakKiB = 0;
};

// Runs MeasureFile in a fresh process of Program (this program, or the
// earlier build of it), passing its lines on unless Quiet; false when it
// failed. Result takes its RESULT line.
bool MeasureInChild(std::string const &Program, std::string const &Path, file_result *Result, bool Quiet = false) {
  std::string const Command = "'" + Program + "' --child '" + Path + "'";
  std::fflush(stdout);
  FILE *Child = popen(Command.c_str(), "r");
  if (!Child) return false;
  char Line[4096];
  while (std::fgets(Line, sizeof(Line), Child)) {
    char Name[1024];
    if (std::sscanf(Line, "RESULT %1023s %lld %lf %lf %ld", Name, &Result->Triangles, &Result->Phase,
                    &Result->PerTriangle, &Result->PeakKiB) == 5) {
      Result->Name = Name;
      continue;
    }
    if (!Quiet) std::fputs(Line, stdout);
  }
  return pclose(Child) == 0;
}

struct side_by_side_result {
  std::string Name;
  long long Triangles = 0;
  std::vector<double> Before, After;  // phase seconds per round
  long BeforePeakKiB = 0, AfterPeakKiB = 0;
};

double Least(std::vector<double> Values) { return Values.empty() ? 0.0 : *std::min_element(Values.begin(), Values.end()); }

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0.0;
  std::sort(Values.begin(), Values.end());
  size_t const Middle = Values.size() / 2;
  return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

// Each round measures the file with the earlier build and then with this
// one, each in a fresh process; false when any run failed.
bool MeasureSideBySide(std::string const &Before, std::string const &Self, std::string const &File, int Rounds,
                       side_by_side_result *Result) {
  for (int Round = 0; Round < Rounds; ++Round) {
    file_result Earlier, Today;
    if (!MeasureInChild(Before, File, &Earlier, true) || Earlier.Name.empty()) return false;
    if (!MeasureInChild(Self, File, &Today, Round + 1 < Rounds) || Today.Name.empty()) return false;
    Result->Name = Today.Name;
    Result->Triangles = Today.Triangles;
    Result->Before.push_back(Earlier.Phase);
    Result->After.push_back(Today.Phase);
    Result->BeforePeakKiB = std::max(Result->BeforePeakKiB, Earlier.PeakKiB);
    Result->AfterPeakKiB = std::max(Result->AfterPeakKiB, Today.PeakKiB);
  }
  return true;
}

void PrintSideBySide(std::vector<side_by_side_result> const &Results, int Rounds) {
  std::printf("\nphase seconds over %d rounds (least / median), earlier build against today's\n", Rounds);
  std::printf("%-24s %10s %17s %17s %15s %19s\n", "file", "triangles", "earlier", "today", "ratio", "peak MB");
  for (side_by_side_result const &R : Results) {
    double const BeforeLeast = Least(R.Before), AfterLeast = Least(R.After);
    double const BeforeMedian = Median(R.Before), AfterMedian = Median(R.After);
    std::printf("%-24s %10lld %8.3f /%7.3f %8.3f /%7.3f %6.2fx /%6.2fx %9.1f /%8.1f\n", R.Name.c_str(), R.Triangles,
                BeforeLeast, BeforeMedian, AfterLeast, AfterMedian, AfterLeast > 0 ? BeforeLeast / AfterLeast : 0.0,
                AfterMedian > 0 ? BeforeMedian / AfterMedian : 0.0, R.BeforePeakKiB / 1024.0, R.AfterPeakKiB / 1024.0);
  }
}
}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return MeasureFile(argv[2]);
  std::string const Self = "/proc/" + std::to_string(getpid()) + "/exe";
  std::string Before;
  int Rounds = 3;
  std::vector<std::string> Files;
  for (int Index = 1; Index < argc; ++Index) {
    if (std::strcmp(argv[Index], "--before") == 0 && Index + 1 < argc)
      Before = argv[++Index];
    else if (std::strcmp(argv[Index], "--rounds") == 0 && Index + 1 < argc)
      Rounds = std::max(1, std::atoi(argv[++Index]));
    else
      Files.push_back(argv[Index]);
  }
  if (Files.empty()) Files.push_back(DefaultFile());
  bool Failed = false;
  if (!Before.empty()) {
    std::vector<side_by_side_result> Results;
    for (std::string const &File : Files) {
      side_by_side_result Result;
      if (MeasureSideBySide(Before, Self, File, Rounds, &Result))
        Results.push_back(Result);
      else
        Failed = true;
    }
    PrintSideBySide(Results, Rounds);
    return Failed ? 1 : 0;
  }
  std::vector<file_result> Results;
  for (std::string const &File : Files) {
    file_result Result;
    if (MeasureInChild(Self, File, &Result) && !Result.Name.empty())
      Results.push_back(Result);
    else
      Failed = true;
  }
  if (Results.size() > 1) {
    std::printf("\n%-28s %12s %10s %12s %10s %10s\n", "file", "triangles", "phase s", "us/triangle", "vs first",
                "peak MB");
    for (file_result const &Result : Results)
      std::printf("%-28s %12lld %10.3f %12.3f %9.2fx %10.1f\n", Result.Name.c_str(), Result.Triangles, Result.Phase,
                  Result.PerTriangle, Results[0].PerTriangle > 0 ? Result.PerTriangle / Results[0].PerTriangle : 0.0,
                  Result.PeakKiB / 1024.0);
  }
  return Failed ? 1 : 0;
}
