// Import time and peak memory of hostile and very large scenes beside the
// same scene made sound or without the hostile part, each imported cold in
// a fresh child process, side by side in one run:
//   packed arrays whose count claims 1100 times their 4 MB stream (junk
//     after a zlib header, or a short sound stream then junk), against the
//     same array with a sound 4 MB stream (incompressible indices);
//   1,000 blend shapes of one index each on a 200,000-point mesh, against
//     the mesh alone;
//   a blend skin of 40,000 points with every point's blend weight asked
//     for, against a linear skin of the same points;
//   a bind pose of 40,000 nodes, against the nodes alone.
// Refused files report their time to refusal.
//
// Usage: bench_fbx_hostile_import
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fbxsdk.h"

namespace {
typedef std::vector<unsigned char> bytes;

// Binary FBX 7400 records: Open a node, add its values, Close it.
struct writer {
  bytes Out;
  struct open_node {
    size_t Header, Values;
    unsigned Count;
    bool Closed;
  };
  std::vector<open_node> Stack;
  writer() {
    char const Magic[] = "Kaydara FBX Binary  ";
    Out.assign(Magic, Magic + 21);
    Out.push_back(0x1A), Out.push_back(0);
    Put(7400, 4);
  }
  void Put(uint64_t Value, int Size) {
    for (int i = 0; i < Size; ++i) Out.push_back((unsigned char)(Value >> (8 * i)));
  }
  void Patch(size_t At, uint64_t Value) {
    for (int i = 0; i < 4; ++i) Out[At + (size_t)i] = (unsigned char)(Value >> (8 * i));
  }
  void Open(std::string const &Name) {
    EndValues();
    Stack.push_back({Out.size(), 0, 0, false});
    Put(0, 12);
    Out.push_back((unsigned char)Name.size());
    Out.insert(Out.end(), Name.begin(), Name.end());
    Stack.back().Values = Out.size();
  }
  void EndValues() {
    if (Stack.empty() || Stack.back().Closed) return;
    Patch(Stack.back().Header + 4, Stack.back().Count);
    Patch(Stack.back().Header + 8, Out.size() - Stack.back().Values);
    Stack.back().Closed = true;
  }
  void Close() {
    EndValues();
    Put(0, 13);
    Patch(Stack.back().Header, Out.size());
    Stack.pop_back();
  }
  void Int64(long long Value) {
    Out.push_back('L');
    Put((uint64_t)Value, 8);
    ++Stack.back().Count;
  }
  void String(std::string const &Text) {
    Out.push_back('S');
    Put(Text.size(), 4);
    Out.insert(Out.end(), Text.begin(), Text.end());
    ++Stack.back().Count;
  }
  // An array of Count elements of Type stored as the zlib Stream given.
  void Packed(char Type, uint64_t Count, bytes const &Stream) {
    Out.push_back((unsigned char)Type);
    Put(Count, 4);
    Put(1, 4);
    Put(Stream.size(), 4);
    Out.insert(Out.end(), Stream.begin(), Stream.end());
    ++Stack.back().Count;
  }
  void Array(char Type, bytes const &Raw, size_t ElementSize) {
    bytes Stream(compressBound((uLong)Raw.size()));
    uLongf Length = (uLongf)Stream.size();
    compress2(Stream.data(), &Length, Raw.data(), (uLong)Raw.size(), 1);
    Stream.resize(Length);
    Packed(Type, Raw.size() / ElementSize, Stream);
  }
  template <class T>
  void Values(char Type, std::vector<T> const &Items) {
    bytes Raw(Items.size() * sizeof(T));
    if (!Raw.empty()) std::memcpy(Raw.data(), Items.data(), Raw.size());
    Array(Type, Raw, sizeof(T));
  }
  void Child(std::string const &Name, std::function<void()> Value) {
    Open(Name);
    Value();
    Close();
  }
  void Object(std::string const &Kind, long long Id, std::string const &Name, std::string const &Class,
              std::string const &SubClass, std::function<void()> Children = nullptr) {
    Open(Kind);
    Int64(Id);
    String(Name + std::string("\0\1", 2) + Class);
    String(SubClass);
    if (Children) Children();
    Close();
  }
  void Connect(long long Source, long long Destination) {
    Open("C");
    String("OO");
    Int64(Source);
    Int64(Destination);
    Close();
  }
  bytes Finish() {
    Put(0, 13);
    return Out;
  }
};

bytes Junk(size_t Size) {
  bytes Data(Size);
  uint32_t State = 12345;
  for (unsigned char &Byte : Data) Byte = (unsigned char)((State = State * 1103515245u + 12345u) >> 24);
  Data[0] = 0x78, Data[1] = 0x9C;
  return Data;
}

bytes ShortThenJunk(size_t Size) {
  bytes Ramp(4000, 3), Stream(compressBound(4000));
  uLongf Length = (uLongf)Stream.size();
  compress2(Stream.data(), &Length, Ramp.data(), 4000, 9);
  Stream.resize(Length);
  bytes Rest = Junk(Size - Length + 2);
  Stream.insert(Stream.end(), Rest.begin() + 2, Rest.end());
  return Stream;
}

// A 3-point triangle mesh; Polygons writes its PolygonVertexIndex.
bytes MeshFile(std::function<void(writer &)> Polygons) {
  writer W;
  W.Open("Objects");
  W.Object("Geometry", 10, "Mesh", "Geometry", "Mesh", [&] {
    W.Child("Vertices", [&] { W.Values<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0}); });
    W.Child("PolygonVertexIndex", [&] { Polygons(W); });
  });
  W.Object("Model", 20, "Mesh", "Model", "Mesh");
  W.Close();
  W.Open("Connections");
  W.Connect(20, 0);
  W.Connect(10, 20);
  W.Close();
  return W.Finish();
}

const size_t StreamBytes = 4u << 20;

bytes ClaimingFile(bytes const &Stream) {
  return MeshFile([&](writer &W) { W.Packed('i', Stream.size() * 1100 / 4, Stream); });
}

// The same array with a sound stream of the same length: indices that do
// not compress (and name no point, so they are dropped with a warning).
bytes SoundArrayFile() {
  std::vector<int32_t> Indices(StreamBytes / 4);
  uint32_t State = 777;
  for (int32_t &Index : Indices) Index = (int32_t)((State = State * 1664525u + 1013904223u) >> 1);
  return MeshFile([&](writer &W) { W.Values<int32_t>('i', Indices); });
}

// A mesh of Points points in a strip of triangles, with Shapes blend
// shapes of one index each when Shapes > 0.
bytes ShapesFile(int Points, int Shapes) {
  writer W;
  W.Open("Objects");
  std::vector<double> Vertices;
  for (int i = 0; i < Points; ++i) Vertices.insert(Vertices.end(), {(double)(i / 2), (double)(i % 2), 0.0});
  std::vector<int32_t> Polygons;
  for (int i = 0; i + 2 < Points; ++i) Polygons.insert(Polygons.end(), {i, i + 1, ~(i + 2)});
  W.Object("Geometry", 10, "Mesh", "Geometry", "Mesh", [&] {
    W.Child("Vertices", [&] { W.Values('d', Vertices); });
    W.Child("PolygonVertexIndex", [&] { W.Values('i', Polygons); });
  });
  W.Object("Model", 20, "Mesh", "Model", "Mesh");
  if (Shapes > 0) W.Object("Deformer", 30, "Blend", "Deformer", "BlendShape");
  for (int s = 0; s < Shapes; ++s) {
    W.Object("Deformer", 1000 + s, "C" + std::to_string(s), "SubDeformer", "BlendShapeChannel",
             [&] { W.Child("FullWeights", [&] { W.Values<double>('d', {100.0}); }); });
    W.Object("Geometry", 100000 + s, "S" + std::to_string(s), "Geometry", "Shape", [&] {
      W.Child("Indexes", [&] { W.Values<int32_t>('i', {s % Points}); });
      W.Child("Vertices", [&] { W.Values<double>('d', {0.0, 0.0, 1.0}); });
    });
  }
  W.Close();
  W.Open("Connections");
  W.Connect(20, 0);
  W.Connect(10, 20);
  if (Shapes > 0) W.Connect(30, 10);
  for (int s = 0; s < Shapes; ++s) {
    W.Connect(1000 + s, 30);
    W.Connect(100000 + s, 1000 + s);
  }
  W.Close();
  return W.Finish();
}

// A mesh of Points points with a skin of one cluster; a blend skin stores
// a blend weight per point.
bytes SkinFile(int Points, bool Blend) {
  writer W;
  W.Open("Objects");
  std::vector<double> Vertices((size_t)Points * 3, 0.0);
  std::vector<int32_t> Polygons;
  for (int i = 0; i + 2 < Points; i += 3) Polygons.insert(Polygons.end(), {i, i + 1, ~(i + 2)});
  std::vector<int32_t> Indices;
  std::vector<double> Weights;
  for (int i = 0; i < Points; ++i) Indices.push_back(i), Weights.push_back(0.5);
  W.Object("Geometry", 10, "Mesh", "Geometry", "Mesh", [&] {
    W.Child("Vertices", [&] { W.Values('d', Vertices); });
    W.Child("PolygonVertexIndex", [&] { W.Values('i', Polygons); });
  });
  W.Object("Model", 20, "Mesh", "Model", "Mesh");
  W.Object("Model", 21, "Bone", "Model", "LimbNode");
  W.Object("Deformer", 30, "Skin", "Deformer", "Skin", [&] {
    W.Child("SkinningType", [&] { W.String(Blend ? "Blend" : "Linear"); });
    if (!Blend) return;
    W.Child("Indexes", [&] { W.Values('i', Indices); });
    W.Child("BlendWeights", [&] { W.Values('d', Weights); });
  });
  W.Object("Deformer", 31, "Cluster", "SubDeformer", "Cluster", [&] {
    W.Child("Indexes", [&] { W.Values('i', Indices); });
    W.Child("Weights", [&] { W.Values('d', Weights); });
  });
  W.Close();
  W.Open("Connections");
  W.Connect(20, 0);
  W.Connect(21, 0);
  W.Connect(10, 20);
  W.Connect(30, 10);
  W.Connect(31, 30);
  W.Connect(21, 31);
  W.Close();
  return W.Finish();
}

// Nodes under the root, with a bind pose listing every one when Pose.
bytes PoseFile(int Nodes, bool Pose) {
  writer W;
  W.Open("Objects");
  for (int i = 1; i <= Nodes; ++i) W.Object("Model", i, "N" + std::to_string(i), "Model", "Null");
  std::vector<double> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (Pose)
    W.Object("Pose", Nodes + 1, "Bind", "Pose", "BindPose", [&] {
      for (int i = 1; i <= Nodes; ++i)
        W.Child("PoseNode", [&] {
          W.Child("Node", [&] { W.Int64(i); });
          W.Child("Matrix", [&] { W.Values('d', Identity); });
        });
    });
  W.Close();
  W.Open("Connections");
  for (int i = 1; i <= Nodes; ++i) W.Connect(i, 0);
  W.Close();
  return W.Finish();
}

// Imports Path; with AskBlendWeights asks the first skin for every
// point's blend weight. The child's exit status: 0 imported, 2 refused.
int Import(char const *Path, bool AskBlendWeights) {
  FbxManager *Manager = FbxManager::Create();
  FbxScene *Scene = FbxScene::Create(Manager, "Scene");
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  if (!Importer->Initialize(Path) || !Importer->Import(Scene)) return 2;
  if (AskBlendWeights) {
    FbxSkin *Skin = Scene->GetSrcObject<FbxSkin>(0);
    FbxMesh *Mesh = Scene->GetSrcObject<FbxMesh>(0);
    double Sum = 0.0;
    for (int i = 0; Skin && Mesh && i < Mesh->GetControlPointsCount(); ++i) Sum += Skin->GetControlPointBlendWeight(i);
    if (Sum < 0.0) return 3;
  }
  return 0;
}

struct measure {
  double Ms;
  long PeakKiB;
  int Status;
};

measure Measure(bytes const &File, bool AskBlendWeights = false) {
  std::string Path = "/tmp/bench_fbx_hostile_" + std::to_string(getpid()) + ".fbx";
  std::FILE *Out = std::fopen(Path.c_str(), "wb");
  if (!Out || std::fwrite(File.data(), 1, File.size(), Out) != File.size()) std::exit(1);
  std::fclose(Out);
  auto Start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  pid_t Pid = fork();
  if (Pid == 0) std::_Exit(Import(Path.c_str(), AskBlendWeights));
  int Status = 0;
  struct rusage Usage = {};
  wait4(Pid, &Status, 0, &Usage);
  double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  std::remove(Path.c_str());
  return {Ms, Usage.ru_maxrss, WIFEXITED(Status) ? WEXITSTATUS(Status) : -1};
}

void Row(char const *Name, size_t Bytes, measure const &Case, char const *Baseline, measure const &Base) {
  auto Outcome = [](int Status) { return Status == 0 ? "imported" : Status == 2 ? "refused" : "FAILED"; };
  std::printf("%-46s %6.2f MB: %9.1f ms %7ld KiB %-8s | %-34s %9.1f ms %7ld KiB %-8s | time x%.2f, peak x%.2f\n",
              Name, Bytes / 1e6, Case.Ms, Case.PeakKiB, Outcome(Case.Status), Baseline, Base.Ms, Base.PeakKiB,
              Outcome(Base.Status), Case.Ms / Base.Ms, (double)Case.PeakKiB / (double)Base.PeakKiB);
}
}  // namespace

int main() {
  bytes Sound = SoundArrayFile();
  measure SoundRun = Measure(Sound);
  for (auto const &Case : {std::make_pair("4 MB junk stream claiming 4.6 GB", Junk(StreamBytes)),
                           std::make_pair("short stream + junk claiming 4.6 GB", ShortThenJunk(StreamBytes))}) {
    bytes File = ClaimingFile(Case.second);
    Row(Case.first, File.size(), Measure(File), "same array, sound 4 MB stream", SoundRun);
  }
  bytes Shapes = ShapesFile(200000, 1000), Plain = ShapesFile(200000, 0);
  Row("1,000 one-index shapes, 200,000 points", Shapes.size(), Measure(Shapes), "the mesh alone", Measure(Plain));
  bytes Blend = SkinFile(40000, true), Linear = SkinFile(40000, false);
  Row("blend skin of 40,000 points, weights asked", Blend.size(), Measure(Blend, true), "linear skin, same points",
      Measure(Linear));
  bytes Posed = PoseFile(40000, true), Unposed = PoseFile(40000, false);
  Row("bind pose of 40,000 nodes", Posed.size(), Measure(Posed), "the nodes alone", Measure(Unposed));
  return 0;
}
