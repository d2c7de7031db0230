// Writes a binary FBX 7.4 file of the kind DCC tools export for a game rig,
// at any size, for the import bench: a skinned tube mesh (control points,
// polygons, normals per polygon vertex, indexed UVs), a chain of bones each
// driving a ring band, and rotation keys at 30 frames a second on every bone.
// Arrays are zlib-compressed as exporters write them. Unlike most exporters
// it writes no Definitions section: property templates only give defaults,
// so the bones' animated rotations (which their models do not store) move
// the same without them, and leaving them out keeps the files, and the
// import figures measured on them, as they were.
//
// Usage: bench_fbx_generate OUTPUT.fbx [--rings N] [--segments N] [--bones N] [--seconds S]
//        bench_fbx_generate OUTPUT.fbx --cubes N [--kind KIND]
//        bench_fbx_generate OUTPUT.fbx --garbage MB   (or --zeros MB)
// The defaults (600 rings of 80 segments, 101 bones, 45 s) give about the
// triangle count, bone count and take length of perf_rig.fbx; rings and
// seconds scale the file (e.g. --rings 6000 --seconds 450 for about 70 MB).
// --cubes writes a scene of N small meshes instead: N cube models on a
// grid, each with its own geometry of 8 control points and 6 quads with
// normals and UVs per polygon vertex, no skin and no take (about 1.2 KB a
// cube, as DCC exports of kit-bashed scenes have them). --kind gives every
// cube something more: "material" its own phong material with its own
// texture object (all naming one PNG, written beside the scene as
// bench_cube.png), "blendshape" one blend shape channel with one target,
// "skin" a skin of two clusters on four bones all cubes share, "instanced"
// one geometry shared by every cube's model, "templates" nothing, but the
// file has a Definitions section with the property templates DCC exporters
// write for models and meshes (at the class defaults); "plain" is the
// default.
// --garbage writes MB of random "compressed" array claiming 1100 times its
// size, --zeros MB of valid stream that inflates about 1000:1.
// Nothing generated is kept in the repository.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct writer {
  std::vector<uint8_t> Bytes;
  struct open_record {
    size_t Header, PropertiesStart;
    uint32_t Properties;
  };
  std::vector<open_record> Open;
};

void Put(writer &W, const void *Data, size_t Size) {
  const uint8_t *B = (const uint8_t *)Data;
  W.Bytes.insert(W.Bytes.end(), B, B + Size);
}
template <class T>
void PutValue(writer &W, T Value) {
  Put(W, &Value, sizeof(Value));
}
void Patch32(writer &W, size_t At, uint32_t Value) { std::memcpy(W.Bytes.data() + At, &Value, 4); }

// A record: header now, property count and length when the first child or
// the end comes, end offset at the end.
void Begin(writer &W, const char *Name) {
  size_t Header = W.Bytes.size();
  uint32_t Zero = 0;
  PutValue(W, Zero), PutValue(W, Zero), PutValue(W, Zero);
  PutValue(W, (uint8_t)std::strlen(Name));
  Put(W, Name, std::strlen(Name));
  W.Open.push_back({Header, W.Bytes.size(), 0});
}
void CloseProperties(writer &W) {
  writer::open_record &R = W.Open.back();
  if (R.PropertiesStart == (size_t)-1) return;
  Patch32(W, R.Header + 4, R.Properties);
  Patch32(W, R.Header + 8, (uint32_t)(W.Bytes.size() - R.PropertiesStart));
  R.PropertiesStart = (size_t)-1;
}
void NullRecord(writer &W) { W.Bytes.insert(W.Bytes.end(), 13, 0); }
void End(writer &W, bool Children) {
  CloseProperties(W);
  if (Children) NullRecord(W);
  Patch32(W, W.Open.back().Header, (uint32_t)W.Bytes.size());
  W.Open.pop_back();
}
void Child(writer &W) { CloseProperties(W); }

void I(writer &W, int32_t V) { PutValue(W, 'I'), PutValue(W, V), W.Open.back().Properties++; }
void L(writer &W, int64_t V) { PutValue(W, 'L'), PutValue(W, V), W.Open.back().Properties++; }
void D(writer &W, double V) { PutValue(W, 'D'), PutValue(W, V), W.Open.back().Properties++; }
void S(writer &W, std::string const &V) {
  PutValue(W, 'S'), PutValue(W, (uint32_t)V.size()), Put(W, V.data(), V.size());
  W.Open.back().Properties++;
}
// An array, deflated when it has more than a few elements.
template <class T>
void Array(writer &W, char Type, std::vector<T> const &Items) {
  PutValue(W, Type);
  PutValue(W, (uint32_t)Items.size());
  uLong Raw = (uLong)(Items.size() * sizeof(T));
  if (Items.size() < 4) {
    PutValue(W, (uint32_t)0), PutValue(W, (uint32_t)Raw);
    Put(W, Items.data(), Raw);
  } else {
    std::vector<uint8_t> Packed(compressBound(Raw));
    uLongf Length = (uLongf)Packed.size();
    compress2(Packed.data(), &Length, (const Bytef *)Items.data(), Raw, Z_DEFAULT_COMPRESSION);
    PutValue(W, (uint32_t)1), PutValue(W, (uint32_t)Length);
    Put(W, Packed.data(), Length);
  }
  W.Open.back().Properties++;
}

// One record with its values and no children.
void Leaf(writer &W, const char *Name, int32_t V) { Begin(W, Name), I(W, V), End(W, false); }
void Leaf(writer &W, const char *Name, std::string const &V) { Begin(W, Name), S(W, V), End(W, false); }
void Leaf(writer &W, const char *Name, double V) { Begin(W, Name), D(W, V), End(W, false); }

std::string ObjectName(std::string const &Name, const char *Class) { return Name + std::string("\0\1", 2) + Class; }

// Properties70 "P" entries.
void PropertyInt(writer &W, const char *Name, int32_t V) {
  Begin(W, "P"), S(W, Name), S(W, "int"), S(W, "Integer"), S(W, ""), I(W, V), End(W, false);
}
void PropertyDouble(writer &W, const char *Name, double V) {
  Begin(W, "P"), S(W, Name), S(W, "double"), S(W, "Number"), S(W, ""), D(W, V), End(W, false);
}
void PropertyTime(writer &W, const char *Name, int64_t V) {
  Begin(W, "P"), S(W, Name), S(W, "KTime"), S(W, "Time"), S(W, ""), L(W, V), End(W, false);
}
void PropertyVector(writer &W, const char *Name, double X, double Y, double Z) {
  Begin(W, "P"), S(W, Name), S(W, Name), S(W, ""), S(W, "A"), D(W, X), D(W, Y), D(W, Z), End(W, false);
}
void PropertyAnimated(writer &W, const char *Name, double V) {
  Begin(W, "P"), S(W, Name), S(W, "Number"), S(W, ""), S(W, "A"), D(W, V), End(W, false);
}

void Connect(writer &W, const char *Kind, int64_t Child, int64_t Parent, const char *Property = nullptr) {
  Begin(W, "C"), S(W, Kind), L(W, Child), L(W, Parent);
  if (Property) S(W, Property);
  End(W, false);
}

struct rig {
  int Rings = 600, Segments = 80, Bones = 101;
  double Seconds = 45.0;
};

const int64_t TicksPerSecond = 46186158000LL;
const double Pi = 3.14159265358979323846;

void WriteHeader(writer &W) {
  const char Magic[] = "Kaydara FBX Binary  ";
  Put(W, Magic, sizeof(Magic));  // with its terminating zero
  PutValue(W, (uint8_t)0x1A), PutValue(W, (uint8_t)0);
  PutValue(W, (uint32_t)7400);
  Begin(W, "FBXHeaderExtension"), Child(W);
  Leaf(W, "FBXHeaderVersion", 1003);
  Leaf(W, "FBXVersion", 7400);
  Leaf(W, "Creator", std::string("bench_fbx_generate"));
  End(W, true);
  Begin(W, "GlobalSettings"), Child(W);
  Leaf(W, "Version", 1000);
  Begin(W, "Properties70"), Child(W);
  PropertyInt(W, "UpAxis", 1);
  PropertyInt(W, "FrontAxis", 2);
  PropertyInt(W, "CoordAxis", 0);
  PropertyDouble(W, "UnitScaleFactor", 1.0);
  Begin(W, "P"), S(W, "TimeMode"), S(W, "enum"), S(W, ""), S(W, ""), I(W, 6), End(W, false);  // 30 frames/s
  End(W, true);
  End(W, true);
}

// A mesh geometry: control points, polygons (the last corner of each
// complemented), normals by polygon vertex (direct) and UVs by polygon
// vertex, indexed when UVIndex is given, else direct.
void WriteGeometry(writer &W, int64_t Id, std::string const &Name, std::vector<double> const &Points,
                   std::vector<int32_t> const &Polygons, std::vector<double> const &Normals,
                   std::vector<double> const &UVs, std::vector<int32_t> const &UVIndex) {
  Begin(W, "Geometry"), L(W, Id), S(W, ObjectName(Name, "Geometry")), S(W, "Mesh"), Child(W);
  Begin(W, "Properties70"), End(W, true);
  Leaf(W, "GeometryVersion", 124);
  Begin(W, "Vertices"), Array(W, 'd', Points), End(W, false);
  Begin(W, "PolygonVertexIndex"), Array(W, 'i', Polygons), End(W, false);
  Begin(W, "LayerElementNormal"), I(W, 0), Child(W);
  Leaf(W, "Version", 102);
  Leaf(W, "Name", std::string(""));
  Leaf(W, "MappingInformationType", std::string("ByPolygonVertex"));
  Leaf(W, "ReferenceInformationType", std::string("Direct"));
  Begin(W, "Normals"), Array(W, 'd', Normals), End(W, false);
  End(W, true);
  Begin(W, "LayerElementUV"), I(W, 0), Child(W);
  Leaf(W, "Version", 101);
  Leaf(W, "Name", std::string("UVMap"));
  Leaf(W, "MappingInformationType", std::string("ByPolygonVertex"));
  Leaf(W, "ReferenceInformationType", std::string(UVIndex.empty() ? "Direct" : "IndexToDirect"));
  Begin(W, "UV"), Array(W, 'd', UVs), End(W, false);
  if (!UVIndex.empty()) Begin(W, "UVIndex"), Array(W, 'i', UVIndex), End(W, false);
  End(W, true);
  Begin(W, "Layer"), I(W, 0), Child(W);
  Leaf(W, "Version", 100);
  for (const char *Type : {"LayerElementNormal", "LayerElementUV"}) {
    Begin(W, "LayerElement"), Child(W);
    Leaf(W, "Type", std::string(Type));
    Leaf(W, "TypedIndex", 0);
    End(W, true);
  }
  End(W, true);
  End(W, true);
}

// The tube: ring r at height r, Segments points around; quads split into
// two triangles, normals per polygon vertex, UVs indexed per polygon vertex.
void WriteMesh(writer &W, rig const &R, int64_t Id) {
  int Rings = R.Rings, Segments = R.Segments;
  std::vector<double> Points, Normals, UVs;
  std::vector<int32_t> Polygons, UVIndex;
  Points.reserve((size_t)Rings * Segments * 3);
  for (int r = 0; r < Rings; ++r)
    for (int s = 0; s < Segments; ++s) {
      double Angle = 2.0 * Pi * s / Segments, Radius = 1.0 + 0.1 * std::sin(r * 0.37 + s * 0.11);
      Points.insert(Points.end(), {Radius * std::cos(Angle), (double)r * 0.05, Radius * std::sin(Angle)});
    }
  for (int r = 0; r <= Rings - 1; ++r)
    for (int s = 0; s <= Segments; ++s) UVs.insert(UVs.end(), {(double)s / Segments, (double)r / (Rings - 1)});
  auto Point = [&](int r, int s) { return r * Segments + s % Segments; };
  auto UV = [&](int r, int s) { return r * (Segments + 1) + s; };
  for (int r = 0; r + 1 < Rings; ++r)
    for (int s = 0; s < Segments; ++s) {
      int Corner[2][3][2] = {{{r, s}, {r, s + 1}, {r + 1, s + 1}}, {{r, s}, {r + 1, s + 1}, {r + 1, s}}};
      for (auto &Triangle : Corner)
        for (int c = 0; c < 3; ++c) {
          int Index = Point(Triangle[c][0], Triangle[c][1]);
          Polygons.push_back(c == 2 ? ~Index : Index);
          UVIndex.push_back(UV(Triangle[c][0], Triangle[c][1]));
          double Angle = 2.0 * Pi * Triangle[c][1] / Segments;
          Normals.insert(Normals.end(), {std::cos(Angle), 0.0, std::sin(Angle)});
        }
    }
  WriteGeometry(W, Id, "Body", Points, Polygons, Normals, UVs, UVIndex);
}

void WriteModel(writer &W, int64_t Id, std::string const &Name, const char *Kind, double Y) {
  Begin(W, "Model"), L(W, Id), S(W, ObjectName(Name, "Model")), S(W, Kind), Child(W);
  Leaf(W, "Version", 232);
  Begin(W, "Properties70"), Child(W);
  PropertyVector(W, "Lcl Translation", 0.0, Y, 0.0);
  End(W, true);
  Leaf(W, "Shading", std::string("Y"));
  Leaf(W, "Culling", std::string("CullingOff"));
  End(W, true);
}

// Cluster b binds the rings of band b with full weight.
void WriteCluster(writer &W, rig const &R, int64_t Id, int Bone) {
  int First = (int)((long long)R.Rings * Bone / R.Bones), Last = (int)((long long)R.Rings * (Bone + 1) / R.Bones);
  std::vector<int32_t> Indexes;
  std::vector<double> Weights;
  for (int r = First; r < Last; ++r)
    for (int s = 0; s < R.Segments; ++s) Indexes.push_back(r * R.Segments + s), Weights.push_back(1.0);
  std::vector<double> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<double> Link = Identity;
  Link[13] = R.Rings * 0.05 * Bone / R.Bones;
  Begin(W, "Deformer"), L(W, Id), S(W, ObjectName("Cluster" + std::to_string(Bone), "SubDeformer")), S(W, "Cluster");
  Child(W);
  Leaf(W, "Version", 100);
  Begin(W, "UserData"), S(W, ""), S(W, ""), End(W, false);
  Begin(W, "Indexes"), Array(W, 'i', Indexes), End(W, false);
  Begin(W, "Weights"), Array(W, 'd', Weights), End(W, false);
  Begin(W, "Transform"), Array(W, 'd', Identity), End(W, false);
  Begin(W, "TransformLink"), Array(W, 'd', Link), End(W, false);
  End(W, true);
}

void WriteCurve(writer &W, rig const &R, int64_t Id, int Bone, int Axis) {
  int Keys = (int)(R.Seconds * 30.0) + 1;
  std::vector<int64_t> Times((size_t)Keys);
  std::vector<float> Values((size_t)Keys);
  for (int k = 0; k < Keys; ++k) {
    Times[(size_t)k] = TicksPerSecond * k / 30;
    Values[(size_t)k] = (float)(20.0 * std::sin(k * 0.05 + Bone * 0.3 + Axis));
  }
  Begin(W, "AnimationCurve"), L(W, Id), S(W, ObjectName("", "AnimCurve")), S(W, ""), Child(W);
  Leaf(W, "Default", 0.0);
  Leaf(W, "KeyVer", 4009);
  Begin(W, "KeyTime"), Array(W, 'l', Times), End(W, false);
  Begin(W, "KeyValueFloat"), Array(W, 'f', Values), End(W, false);
  Begin(W, "KeyAttrFlags"), Array(W, 'i', std::vector<int32_t>{0x2108}), End(W, false);  // cubic, auto tangents
  Begin(W, "KeyAttrDataFloat"), Array(W, 'f', std::vector<float>{0, 0, 0, 0}), End(W, false);
  Begin(W, "KeyAttrRefCount"), Array(W, 'i', std::vector<int32_t>{Keys}), End(W, false);
  End(W, true);
}

// The end of the top-level records and the footer exporters write.
void WriteFooter(writer &W) {
  NullRecord(W);
  // The footer exporters write: an id, padding to 16 bytes, the version, zeros, a magic.
  const uint8_t FooterId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
  Put(W, FooterId, 16);
  W.Bytes.insert(W.Bytes.end(), (16 - W.Bytes.size() % 16) % 16 + 4, 0);
  PutValue(W, (uint32_t)7400);
  W.Bytes.insert(W.Bytes.end(), 120, 0);
  const uint8_t FooterMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                   0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
  Put(W, FooterMagic, 16);
}

// Cube c: its own geometry (8 control points, 6 quads, normals and UVs by
// polygon vertex, direct) under its own model, on a grid of unit spacing 3.
void WriteCube(writer &W, int64_t GeometryId, int Cube) {
  static const int Quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  static const double Faces[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  static const double Corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<double> Points, Normals, UVs;
  std::vector<int32_t> Polygons;
  for (int p = 0; p < 8; ++p) Points.insert(Points.end(), {(double)(p & 1), (double)((p >> 1) & 1), (double)(p >> 2)});
  for (int q = 0; q < 6; ++q)
    for (int c = 0; c < 4; ++c) {
      Polygons.push_back(c == 3 ? ~Quads[q][c] : Quads[q][c]);
      Normals.insert(Normals.end(), {Faces[q][0], Faces[q][1], Faces[q][2]});
      UVs.insert(UVs.end(), {Corners[c][0], Corners[c][1]});
    }
  WriteGeometry(W, GeometryId, "Cube" + std::to_string(Cube), Points, Polygons, Normals, UVs, {});
}

// What each cube of a --cubes scene carries besides its mesh.
enum cube_kind { PlainCubes, MaterialCubes, BlendShapeCubes, SkinCubes, InstancedCubes, TemplateCubes };
struct cube_kind_name {
  const char *Name;
  cube_kind Kind;
};
const cube_kind_name CubeKinds[] = {{"plain", PlainCubes},         {"material", MaterialCubes},
                                    {"blendshape", BlendShapeCubes}, {"skin", SkinCubes},
                                    {"instanced", InstancedCubes},   {"templates", TemplateCubes}};
const int SharedBones = 4;

// A PNG of 4x4 grey-blue pixels (8-bit RGB), the one image every material's
// texture names.
std::vector<uint8_t> WritePng() {
  std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto Chunk = [&](const char *Type, std::vector<uint8_t> const &Data) {
    uint8_t Length[4] = {(uint8_t)(Data.size() >> 24), (uint8_t)(Data.size() >> 16), (uint8_t)(Data.size() >> 8),
                         (uint8_t)Data.size()};
    Png.insert(Png.end(), Length, Length + 4);
    size_t Start = Png.size();
    Png.insert(Png.end(), Type, Type + 4);
    Png.insert(Png.end(), Data.begin(), Data.end());
    uLong Crc = crc32(0, Png.data() + Start, (uInt)(Png.size() - Start));
    uint8_t CrcBytes[4] = {(uint8_t)(Crc >> 24), (uint8_t)(Crc >> 16), (uint8_t)(Crc >> 8), (uint8_t)Crc};
    Png.insert(Png.end(), CrcBytes, CrcBytes + 4);
  };
  Chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0});
  std::vector<uint8_t> Raw;
  for (int y = 0; y < 4; ++y) {
    Raw.push_back(0);
    for (int x = 0; x < 4; ++x) Raw.insert(Raw.end(), {(uint8_t)(60 * x), (uint8_t)(60 * y), 200});
  }
  std::vector<uint8_t> Packed(compressBound((uLong)Raw.size()));
  uLongf Length = (uLongf)Packed.size();
  compress2(Packed.data(), &Length, Raw.data(), (uLong)Raw.size(), Z_DEFAULT_COMPRESSION);
  Packed.resize(Length);
  Chunk("IDAT", Packed);
  Chunk("IEND", {});
  return Png;
}

// The property templates a DCC tool's exporter writes into Definitions for
// models and meshes, at the class defaults, so a scene with them converts to
// the same file as one without.
void WriteTemplates(writer &W, int Count) {
  auto Vector = [&](const char *Name, const char *Type, double X, double Y, double Z, const char *Flags = "") {
    Begin(W, "P"), S(W, Name), S(W, Type), S(W, ""), S(W, Flags), D(W, X), D(W, Y), D(W, Z), End(W, false);
  };
  auto Scalar = [&](const char *Name, const char *Type, const char *Label, int32_t V) {
    Begin(W, "P"), S(W, Name), S(W, Type), S(W, Label), S(W, ""), I(W, V), End(W, false);
  };
  auto Real = [&](const char *Name, const char *Type, const char *Label, double V, const char *Flags = "") {
    Begin(W, "P"), S(W, Name), S(W, Type), S(W, Label), S(W, Flags), D(W, V), End(W, false);
  };
  auto Object = [&](const char *Name) { Begin(W, "P"), S(W, Name), S(W, "object"), S(W, ""), S(W, ""), End(W, false); };
  Begin(W, "Definitions"), Child(W);
  Leaf(W, "Version", 100);
  Leaf(W, "Count", 2 * Count + 1);
  Begin(W, "ObjectType"), S(W, "GlobalSettings"), Child(W);
  Leaf(W, "Count", 1);
  End(W, true);
  Begin(W, "ObjectType"), S(W, "Model"), Child(W);
  Leaf(W, "Count", Count);
  Begin(W, "PropertyTemplate"), S(W, "FbxNode"), Child(W);
  Begin(W, "Properties70"), Child(W);
  Scalar("QuaternionInterpolate", "enum", "", 0);
  for (const char *Name : {"RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot"})
    Vector(Name, "Vector3D", 0, 0, 0);
  Scalar("TranslationActive", "bool", "", 0);
  Vector("TranslationMin", "Vector3D", 0, 0, 0), Vector("TranslationMax", "Vector3D", 0, 0, 0);
  for (const char *Name : {"TranslationMinX", "TranslationMinY", "TranslationMinZ", "TranslationMaxX",
                           "TranslationMaxY", "TranslationMaxZ"})
    Scalar(Name, "bool", "", 0);
  Scalar("RotationOrder", "enum", "", 0);
  Scalar("RotationSpaceForLimitOnly", "bool", "", 0);
  for (const char *Name : {"RotationStiffnessX", "RotationStiffnessY", "RotationStiffnessZ"})
    Real(Name, "double", "Number", 0);
  Real("AxisLen", "double", "Number", 10);
  Vector("PreRotation", "Vector3D", 0, 0, 0), Vector("PostRotation", "Vector3D", 0, 0, 0);
  Scalar("RotationActive", "bool", "", 0);
  Vector("RotationMin", "Vector3D", 0, 0, 0), Vector("RotationMax", "Vector3D", 0, 0, 0);
  for (const char *Name : {"RotationMinX", "RotationMinY", "RotationMinZ", "RotationMaxX", "RotationMaxY",
                           "RotationMaxZ"})
    Scalar(Name, "bool", "", 0);
  Scalar("InheritType", "enum", "", 0);
  Scalar("ScalingActive", "bool", "", 0);
  Vector("ScalingMin", "Vector3D", 0, 0, 0), Vector("ScalingMax", "Vector3D", 1, 1, 1);
  for (const char *Name : {"ScalingMinX", "ScalingMinY", "ScalingMinZ", "ScalingMaxX", "ScalingMaxY", "ScalingMaxZ"})
    Scalar(Name, "bool", "", 0);
  Vector("GeometricTranslation", "Vector3D", 0, 0, 0), Vector("GeometricRotation", "Vector3D", 0, 0, 0);
  Vector("GeometricScaling", "Vector3D", 1, 1, 1);
  for (const char *Name : {"MinDampRangeX", "MinDampRangeY", "MinDampRangeZ", "MaxDampRangeX", "MaxDampRangeY",
                           "MaxDampRangeZ", "MinDampStrengthX", "MinDampStrengthY", "MinDampStrengthZ",
                           "MaxDampStrengthX", "MaxDampStrengthY", "MaxDampStrengthZ", "PreferedAngleX",
                           "PreferedAngleY", "PreferedAngleZ"})
    Real(Name, "double", "Number", 0);
  Object("LookAtProperty"), Object("UpVectorProperty");
  Scalar("Show", "bool", "", 1);
  Scalar("NegativePercentShapeSupport", "bool", "", 1);
  Scalar("DefaultAttributeIndex", "int", "Integer", -1);
  Scalar("Freeze", "bool", "", 0);
  Scalar("LODBox", "bool", "", 0);
  Vector("Lcl Translation", "Lcl Translation", 0, 0, 0, "A"), Vector("Lcl Rotation", "Lcl Rotation", 0, 0, 0, "A");
  Vector("Lcl Scaling", "Lcl Scaling", 1, 1, 1, "A");
  Real("Visibility", "Visibility", "", 1, "A");
  Scalar("Visibility Inheritance", "Visibility Inheritance", "", 1);
  End(W, true);
  End(W, true);
  End(W, true);
  Begin(W, "ObjectType"), S(W, "Geometry"), Child(W);
  Leaf(W, "Count", Count);
  Begin(W, "PropertyTemplate"), S(W, "FbxMesh"), Child(W);
  Begin(W, "Properties70"), Child(W);
  Vector("Color", "ColorRGB", 0.8, 0.8, 0.8);
  Vector("BBoxMin", "Vector3D", 0, 0, 0), Vector("BBoxMax", "Vector3D", 0, 0, 0);
  Scalar("Primary Visibility", "bool", "", 1);
  Scalar("Casts Shadows", "bool", "", 1);
  Scalar("Receive Shadows", "bool", "", 1);
  End(W, true);
  End(W, true);
  End(W, true);
  End(W, true);
}

// Cube c's own material (a phong) and its texture naming Image.
void WriteMaterial(writer &W, int64_t MaterialId, int64_t TextureId, int Cube, std::string const &Image) {
  Begin(W, "Material"), L(W, MaterialId), S(W, ObjectName("Material" + std::to_string(Cube), "Material")), S(W, "");
  Child(W);
  Leaf(W, "Version", 102);
  Leaf(W, "ShadingModel", std::string("phong"));
  Begin(W, "Properties70"), Child(W);
  Begin(W, "P"), S(W, "DiffuseColor"), S(W, "Color"), S(W, ""), S(W, "A");
  D(W, 0.2 + 0.6 * (Cube % 7) / 6.0), D(W, 0.5), D(W, 0.8), End(W, false);
  End(W, true);
  End(W, true);
  Begin(W, "Texture"), L(W, TextureId), S(W, ObjectName("Texture" + std::to_string(Cube), "Texture")), S(W, "");
  Child(W);
  Leaf(W, "Type", std::string("TextureVideoClip"));
  Leaf(W, "Version", 202);
  Leaf(W, "FileName", Image);
  Leaf(W, "RelativeFilename", Image);
  End(W, true);
}

// Cube c's blend shape: one channel whose one target lifts the top face.
void WriteBlendShape(writer &W, int64_t DeformerId, int64_t ChannelId, int64_t ShapeId, int Cube) {
  std::string Name = "Cube" + std::to_string(Cube);
  Begin(W, "Deformer"), L(W, DeformerId), S(W, ObjectName(Name, "Deformer")), S(W, "BlendShape"), Child(W);
  Leaf(W, "Version", 100);
  End(W, true);
  Begin(W, "Deformer"), L(W, ChannelId), S(W, ObjectName("Lift", "SubDeformer")), S(W, "BlendShapeChannel"), Child(W);
  Leaf(W, "Version", 100);
  Leaf(W, "DeformPercent", 0.0);
  Begin(W, "FullWeights"), Array(W, 'd', std::vector<double>{100.0}), End(W, false);
  End(W, true);
  Begin(W, "Geometry"), L(W, ShapeId), S(W, ObjectName("Lift", "Geometry")), S(W, "Shape"), Child(W);
  Leaf(W, "Version", 100);
  Begin(W, "Indexes"), Array(W, 'i', std::vector<int32_t>{4, 5, 6, 7}), End(W, false);
  Begin(W, "Vertices"), Array(W, 'd', std::vector<double>{0, 0, 0.5, 0, 0, 0.5, 0, 0, 0.5, 0, 0, 0.5}), End(W, false);
  End(W, true);
}

// Cube c's skin: two clusters binding its lower and upper corners to two
// of the shared bones.
void WriteSkin(writer &W, int64_t SkinId, int64_t ClusterId, int Cube) {
  Begin(W, "Deformer"), L(W, SkinId), S(W, ObjectName("Skin" + std::to_string(Cube), "Deformer")), S(W, "Skin");
  Child(W);
  Leaf(W, "Version", 101);
  Leaf(W, "Link_DeformAcuracy", 50.0);
  End(W, true);
  for (int Half = 0; Half < 2; ++Half) {
    int Bone = (Cube + Half) % SharedBones;
    std::vector<double> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, Link = Identity;
    Link[13] = 2.0 * Bone;
    Begin(W, "Deformer"), L(W, ClusterId + Half), S(W, ObjectName("Cluster" + std::to_string(Half), "SubDeformer"));
    S(W, "Cluster"), Child(W);
    Leaf(W, "Version", 100);
    Begin(W, "UserData"), S(W, ""), S(W, ""), End(W, false);
    Begin(W, "Indexes"), Array(W, 'i', std::vector<int32_t>{4 * Half, 4 * Half + 1, 4 * Half + 2, 4 * Half + 3});
    End(W, false);
    Begin(W, "Weights"), Array(W, 'd', std::vector<double>{1, 1, 1, 1}), End(W, false);
    Begin(W, "Transform"), Array(W, 'd', Identity), End(W, false);
    Begin(W, "TransformLink"), Array(W, 'd', Link), End(W, false);
    End(W, true);
  }
}

// Ids: cube c owns the block of ten from 1000 + 10c (0 model, 1 geometry,
// 2 material, 3 texture, 4 blend shape, 5 channel, 6 shape, 7 skin, 8 and 9
// clusters); the shared bones are 100 + b, the shared geometry 99.
std::vector<uint8_t> WriteCubes(int Count, cube_kind Kind, std::string const &Image) {
  writer W;
  WriteHeader(W);
  if (Kind == TemplateCubes) WriteTemplates(W, Count);
  auto Id = [](int c, int Slot) { return 1000 + (int64_t)c * 10 + Slot; };
  const int64_t SharedGeometry = 99;
  auto BoneId = [](int b) { return 100 + (int64_t)b; };
  int const Row = (int)std::ceil(std::sqrt((double)Count));
  Begin(W, "Objects"), Child(W);
  if (Kind == InstancedCubes) WriteCube(W, SharedGeometry, 0);
  if (Kind == SkinCubes)
    for (int b = 0; b < SharedBones; ++b)
      WriteModel(W, BoneId(b), "Bone" + std::to_string(b), "LimbNode", b == 0 ? 0.0 : 2.0);
  for (int c = 0; c < Count; ++c) {
    if (Kind != InstancedCubes) WriteCube(W, Id(c, 1), c);
    if (Kind == MaterialCubes) WriteMaterial(W, Id(c, 2), Id(c, 3), c, Image);
    if (Kind == BlendShapeCubes) WriteBlendShape(W, Id(c, 4), Id(c, 5), Id(c, 6), c);
    if (Kind == SkinCubes) WriteSkin(W, Id(c, 7), Id(c, 8), c);
    Begin(W, "Model"), L(W, Id(c, 0)), S(W, ObjectName("Cube" + std::to_string(c), "Model")), S(W, "Mesh"), Child(W);
    Leaf(W, "Version", 232);
    Begin(W, "Properties70"), Child(W);
    PropertyVector(W, "Lcl Translation", 3.0 * (c % Row), 0.0, 3.0 * (c / Row));
    End(W, true);
    Leaf(W, "Shading", std::string("Y"));
    Leaf(W, "Culling", std::string("CullingOff"));
    End(W, true);
  }
  End(W, true);
  Begin(W, "Connections"), Child(W);
  for (int b = 0; Kind == SkinCubes && b < SharedBones; ++b) Connect(W, "OO", BoneId(b), b == 0 ? 0 : BoneId(b - 1));
  for (int c = 0; c < Count; ++c) {
    Connect(W, "OO", Id(c, 0), 0);
    Connect(W, "OO", Kind == InstancedCubes ? SharedGeometry : Id(c, 1), Id(c, 0));
    if (Kind == MaterialCubes) {
      Connect(W, "OO", Id(c, 2), Id(c, 0));
      Connect(W, "OP", Id(c, 3), Id(c, 2), "DiffuseColor");
    }
    if (Kind == BlendShapeCubes) {
      Connect(W, "OO", Id(c, 4), Id(c, 1));
      Connect(W, "OO", Id(c, 5), Id(c, 4));
      Connect(W, "OO", Id(c, 6), Id(c, 5));
    }
    if (Kind == SkinCubes) {
      Connect(W, "OO", Id(c, 7), Id(c, 1));
      for (int Half = 0; Half < 2; ++Half) {
        Connect(W, "OO", Id(c, 8 + Half), Id(c, 7));
        Connect(W, "OO", BoneId((c + Half) % SharedBones), Id(c, 8 + Half));
      }
    }
  }
  End(W, true);
  WriteFooter(W);
  return W.Bytes;
}

std::vector<uint8_t> WriteRig(rig const &R) {
  writer W;
  WriteHeader(W);
  // Object ids: fixed ones below 100, then per bone blocks of ten.
  const int64_t MeshModel = 10, Geometry = 11, Skin = 12, Stack = 13, Layer = 14;
  auto BoneId = [](int b, int Slot) { return 1000 + (int64_t)b * 10 + Slot; };  // 0 model, 1 cluster, 2 node, 3..5 curves
  Begin(W, "Objects"), Child(W);
  WriteMesh(W, R, Geometry);
  WriteModel(W, MeshModel, "Body", "Mesh", 0.0);
  Begin(W, "Deformer"), L(W, Skin), S(W, ObjectName("Skin", "Deformer")), S(W, "Skin"), Child(W);
  Leaf(W, "Version", 101);
  Leaf(W, "Link_DeformAcuracy", 50.0);
  End(W, true);
  double Step = R.Rings * 0.05 / R.Bones;
  for (int b = 0; b < R.Bones; ++b) {
    WriteModel(W, BoneId(b, 0), "Bone" + std::to_string(b), "LimbNode", b == 0 ? 0.0 : Step);
    WriteCluster(W, R, BoneId(b, 1), b);
  }
  Begin(W, "AnimationStack"), L(W, Stack), S(W, ObjectName("Take", "AnimStack")), S(W, ""), Child(W);
  Begin(W, "Properties70"), Child(W);
  PropertyTime(W, "LocalStop", (int64_t)(R.Seconds * TicksPerSecond));
  PropertyTime(W, "ReferenceStop", (int64_t)(R.Seconds * TicksPerSecond));
  End(W, true);
  End(W, true);
  Begin(W, "AnimationLayer"), L(W, Layer), S(W, ObjectName("BaseLayer", "AnimLayer")), S(W, ""), Child(W);
  End(W, true);
  for (int b = 0; b < R.Bones; ++b) {
    Begin(W, "AnimationCurveNode"), L(W, BoneId(b, 2)), S(W, ObjectName("R", "AnimCurveNode")), S(W, ""), Child(W);
    Begin(W, "Properties70"), Child(W);
    PropertyAnimated(W, "d|X", 0.0), PropertyAnimated(W, "d|Y", 0.0), PropertyAnimated(W, "d|Z", 0.0);
    End(W, true);
    End(W, true);
    for (int Axis = 0; Axis < 3; ++Axis) WriteCurve(W, R, BoneId(b, 3 + Axis), b, Axis);
  }
  End(W, true);
  Begin(W, "Connections"), Child(W);
  Connect(W, "OO", MeshModel, 0);
  Connect(W, "OO", Geometry, MeshModel);
  Connect(W, "OO", Skin, Geometry);
  Connect(W, "OO", Layer, Stack);
  const char *Axes[3] = {"d|X", "d|Y", "d|Z"};
  for (int b = 0; b < R.Bones; ++b) {
    Connect(W, "OO", BoneId(b, 0), b == 0 ? 0 : BoneId(b - 1, 0));
    Connect(W, "OO", BoneId(b, 1), Skin);
    Connect(W, "OO", BoneId(b, 0), BoneId(b, 1));
    Connect(W, "OO", BoneId(b, 2), Layer);
    Connect(W, "OP", BoneId(b, 2), BoneId(b, 0), "Lcl Rotation");
    for (int Axis = 0; Axis < 3; ++Axis) Connect(W, "OP", BoneId(b, 3 + Axis), BoneId(b, 2), Axes[Axis]);
  }
  End(W, true);
  WriteFooter(W);
  return W.Bytes;
}

// A file of the header and one compressed array of Megabytes of stream
// declaring FbxMaxInflateRatio (1100) times as many bytes: with Zeros a valid
// stream that really inflates that far, else a zlib header and random bytes
// (damage a reader must refuse without ever holding the declared size).
std::vector<uint8_t> WriteClaim(double Megabytes, bool Zeros) {
  writer W;
  WriteHeader(W);
  size_t Length = (size_t)(Megabytes * 1e6);
  std::vector<uint8_t> Stream;
  uint32_t Count = (uint32_t)(Length * 1100.0 / 8.0);
  if (Zeros) {
    // Deflate zeros in pieces until the stream reaches the length asked for.
    z_stream Z = {};
    deflateInit(&Z, Z_BEST_COMPRESSION);
    std::vector<uint8_t> Piece(1 << 20, 0), Out(1 << 20);
    uint64_t Raw = 0;
    while (Stream.size() < Length && Raw + Piece.size() <= (uint64_t)Count * 8) {
      Z.next_in = Piece.data(), Z.avail_in = (uInt)Piece.size();
      do {
        Z.next_out = Out.data(), Z.avail_out = (uInt)Out.size();
        deflate(&Z, Z_NO_FLUSH);
        Stream.insert(Stream.end(), Out.data(), Out.data() + (Out.size() - Z.avail_out));
      } while (Z.avail_out == 0);
      Raw += Piece.size();
    }
    do {
      Z.next_out = Out.data(), Z.avail_out = (uInt)Out.size();
      deflate(&Z, Z_FINISH);
      Stream.insert(Stream.end(), Out.data(), Out.data() + (Out.size() - Z.avail_out));
    } while (Z.avail_out == 0);
    deflateEnd(&Z);
    Count = (uint32_t)(Raw / 8);
  } else {
    Stream.resize(Length);
    uint32_t Seed = 12345;
    for (uint8_t &B : Stream) B = (uint8_t)((Seed = Seed * 1103515245u + 12345u) >> 24);
    Stream[0] = 0x78, Stream[1] = 0x9C;
  }
  Begin(W, "Payload");
  PutValue(W, 'd'), PutValue(W, Count), PutValue(W, (uint32_t)1), PutValue(W, (uint32_t)Stream.size());
  Put(W, Stream.data(), Stream.size());
  W.Open.back().Properties++;
  End(W, false);
  Begin(W, "Objects"), End(W, true);
  Begin(W, "Connections"), End(W, true);
  NullRecord(W);
  return W.Bytes;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_fbx_generate OUTPUT.fbx [--rings N] [--segments N] [--bones N] [--seconds S]\n"
                         "       bench_fbx_generate OUTPUT.fbx --cubes N [--kind KIND]\n"
                         "       bench_fbx_generate OUTPUT.fbx --garbage MB | --zeros MB\n");
    return 2;
  }
  rig R;
  int Cubes = 0;
  cube_kind Kind = PlainCubes;
  double ClaimMegabytes = 0.0;
  bool Zeros = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string Option = argv[i];
    if (Option == "--garbage" || Option == "--zeros") ClaimMegabytes = std::atof(argv[i + 1]), Zeros = Option == "--zeros";
    else if (Option == "--cubes") Cubes = std::atoi(argv[i + 1]);
    else if (Option == "--kind") {
      const cube_kind_name *Found = nullptr;
      for (cube_kind_name const &K : CubeKinds)
        if (K.Name == std::string(argv[i + 1])) Found = &K;
      if (!Found) {
        std::fprintf(stderr, "unknown kind %s (plain, material, blendshape, skin, instanced, templates)\n", argv[i + 1]);
        return 2;
      }
      Kind = Found->Kind;
    }
    else if (Option == "--rings") R.Rings = std::atoi(argv[i + 1]);
    else if (Option == "--segments") R.Segments = std::atoi(argv[i + 1]);
    else if (Option == "--bones") R.Bones = std::atoi(argv[i + 1]);
    else if (Option == "--seconds") R.Seconds = std::atof(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (R.Rings < 2 || R.Segments < 3 || R.Bones < 1 || R.Bones > R.Rings || !(R.Seconds >= 0.0)) {
    std::fprintf(stderr, "need rings >= 2, segments >= 3, 1 <= bones <= rings, seconds >= 0\n");
    return 2;
  }
  // The material cubes' one image, beside the scene.
  const char *const Image = "bench_cube.png";
  if (Cubes > 0 && Kind == MaterialCubes) {
    std::string Folder = argv[1];
    size_t Slash = Folder.find_last_of('/');
    Folder = Slash == std::string::npos ? "" : Folder.substr(0, Slash + 1);
    std::vector<uint8_t> Png = WritePng();
    std::FILE *File = std::fopen((Folder + Image).c_str(), "wb");
    if (!File || std::fwrite(Png.data(), 1, Png.size(), File) != Png.size() || std::fclose(File) != 0) {
      std::fprintf(stderr, "cannot write %s%s\n", Folder.c_str(), Image);
      return 1;
    }
  }
  std::vector<uint8_t> Bytes = ClaimMegabytes > 0.0 ? WriteClaim(ClaimMegabytes, Zeros)
                               : Cubes > 0          ? WriteCubes(Cubes, Kind, Image)
                                                    : WriteRig(R);
  std::FILE *File = std::fopen(argv[1], "wb");
  if (!File || std::fwrite(Bytes.data(), 1, Bytes.size(), File) != Bytes.size() || std::fclose(File) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  if (ClaimMegabytes > 0.0)
    std::printf("%s: %zu bytes, one %s array\n", argv[1], Bytes.size(), Zeros ? "zero-filled" : "garbage");
  else if (Cubes > 0)
    std::printf("%s: %zu bytes, %d cubes (%s)\n", argv[1], Bytes.size(), Cubes, CubeKinds[Kind].Name);
  else
    std::printf("%s: %zu bytes, %d rings x %d segments, %d bones, %.1f s\n", argv[1], Bytes.size(), R.Rings,
                R.Segments, R.Bones, R.Seconds);
  return 0;
}
