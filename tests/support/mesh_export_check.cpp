/*
 * Checks the meshes written for an FBX scene against that scene, imported again with the FBX SDK.
 * ExpectMeshesOfScene matches each mesh node to a written mesh by name, then checks vertex
 * positions and normals against the scene mapped through the caller's basis L and Offset, the
 * vertex count against a re-run of corner welding, triangle groups per material, skin bindings and
 * bone-space bounding boxes. Vertex members are read through ReadVertexFloats and ReadVertexSlots,
 * and the loaded file's reference arrays through LoadedEntry. A gtest ASSERT inside a helper
 * returns from that helper only, so the later helpers still run.
 */
#include "mesh_export_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "fbx_test_support.h"
#include "torvex_data_model.h"
#include "torvex_vertex_data.h"

std::vector<float> ReadVertexFloats(torvex_vertex_data const *Data, char const *Name, int Width) {
  // A one-member Real32 layout of Width values; converting into it reads the named member of any
  // stored format as floats.
  torvex_data_type_definition Layout[2] = {};
  Layout[0].Type = Real32Member, Layout[0].Name = Name, Layout[0].ArrayWidth = Width;
  Layout[1].Type = EndMember;
  std::vector<float> Values((size_t)Data->Vertices.Count * (size_t)Width);
  ConvertVertexLayouts(Data->Vertices.Count, Data->Vertices.Type, Data->Vertices.Items, Layout, Values.data());
  return Values;
}

std::vector<int> ReadVertexSlots(torvex_vertex_data const *Data, char const *Name, int Vertex) {
  torvex_int32 Offset = 0;
  torvex_data_type_definition const *Found = FindVertexMember(Data->Vertices.Type, Name, &Offset);
  std::vector<int> Out;
  // Empty when the vertex type has no member of that name.
  if (!Found) return Out;
  torvex_uint8 const *Bytes = (torvex_uint8 const *)Data->Vertices.Items +
                              (size_t)Vertex * (size_t)GetTotalObjectSize(Data->Vertices.Type) + (size_t)Offset;
  // An ArrayWidth of 0 reads as one slot.
  int const Slots = Found->ArrayWidth > 0 ? Found->ArrayWidth : 1;
  for (int Slot = 0; Slot < Slots; ++Slot) {
    // 16-bit kinds are read as two-byte values; every other kind is read as one byte per slot.
    if (Found->Type == UInt16Member || Found->Type == NormalUInt16Member) {
      torvex_uint16 Value;
      std::memcpy(&Value, Bytes + 2 * Slot, sizeof(Value));
      Out.push_back(Value);
    } else {
      Out.push_back(Bytes[Slot]);
    }
  }
  return Out;
}

namespace {

// Entry I of a loaded reference array (the file packs it at 4 bytes).
template <class T>
T const *LoadedEntry(T *const *Array, int I) {
  T const *Item;
  std::memcpy(&Item, (char const *)Array + I * sizeof(Item), sizeof(Item));
  return Item;
}

struct matrix3 {
  double m[3][3];
};

matrix3 Multiply(matrix3 const &A, matrix3 const &B) {
  matrix3 C = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) C.m[r][c] += A.m[r][k] * B.m[k][c];
  return C;
}

// The inverse transpose, up to a positive factor: the cofactors times the
// sign of the determinant.
matrix3 NormalMatrix(matrix3 const &A) {
  matrix3 C;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      // The cyclic indices give each cofactor its correct sign without a sign table.
      C.m[r][c] = A.m[r1][c1] * A.m[r2][c2] - A.m[r1][c2] * A.m[r2][c1];
    }
  // Expanding along row 0 by its cofactors gives the determinant.
  double const Det = A.m[0][0] * C.m[0][0] + A.m[0][1] * C.m[0][1] + A.m[0][2] * C.m[0][2];
  // The cofactors equal det times the inverse transpose; flipping by the sign of det makes the
  // factor |det|, so normals keep their side once normalised.
  if (Det < 0)
    for (auto &Row : C.m)
      for (double &Value : Row) Value = -Value;
  return C;
}

void Apply(matrix3 const &A, double const *In, double *Out) {
  for (int r = 0; r < 3; ++r) Out[r] = A.m[r][0] * In[0] + A.m[r][1] * In[1] + A.m[r][2] * In[2];
}

void Normalise(double *V) {
  double const Length = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
  // A zero vector stays zero instead of dividing by zero.
  for (int i = 0; i < 3; ++i) V[i] = Length > 0 ? V[i] / Length : 0;
}

FbxAMatrix GeometricOf(FbxNode *Node) {
  return FbxAMatrix(Node->GetGeometricTranslation(FbxNode::eSourcePivot),
                    Node->GetGeometricRotation(FbxNode::eSourcePivot), Node->GetGeometricScaling(FbxNode::eSourcePivot));
}

FbxSkin *SkinOf(FbxMesh *Mesh) {
  // Only the first skin deformer is used.
  return Mesh->GetDeformerCount(FbxDeformer::eSkin) > 0 ? (FbxSkin *)Mesh->GetDeformer(0, FbxDeformer::eSkin) : nullptr;
}

// The matrix that places the control points: the skin's mesh bind matrix
// (bones at bind pose) or the node's global at the timeline start, times
// the geometric transform.
FbxAMatrix PlacementOf(FbxScene *Scene, FbxNode *Node, FbxMesh *Mesh, bool Skinned) {
  FbxAMatrix Global;
  if (Skinned) {
    // Callers pass Skinned only when the skin has at least one cluster.
    SkinOf(Mesh)->GetCluster(0)->GetTransformMatrix(Global);
  } else {
    FbxTimeSpan Span;
    Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
    Global = Node->EvaluateGlobalTransform(Span.GetStart());
  }
  return Global * GeometricOf(Node);
}

matrix3 LinearOf(FbxAMatrix const &M) {
  matrix3 A;
  // Builds the linear part column by column: the image of each unit axis minus the image of the
  // origin, so the translation drops out.
  FbxVector4 const Origin = M.MultT(FbxVector4(0, 0, 0, 1));
  for (int c = 0; c < 3; ++c) {
    FbxVector4 const Image = M.MultT(FbxVector4(c == 0, c == 1, c == 2, 1));
    for (int r = 0; r < 3; ++r) A.m[r][c] = Image[r] - Origin[r];
  }
  return A;
}

// What one corner stores: its normal turned as the mesh is, the first
// three channels of each colour set (by polygon vertex, else white) and
// each UV set.
std::vector<float> CornerValues(FbxMesh *Mesh, int Polygon, int k, FbxStringList const &UVSets,
                                matrix3 const &Normal) {
  std::vector<float> Values;
  FbxVector4 File(0, 0, 0, 0);
  Mesh->GetPolygonVertexNormal(Polygon, k, File);
  double const In[3] = {File[0], File[1], File[2]};
  double Out[3];
  Apply(Normal, In, Out);
  Normalise(Out);
  Values.insert(Values.end(), {(float)Out[0], (float)Out[1], (float)Out[2]});
  for (int Set = 0; Set < Mesh->GetElementVertexColorCount(); ++Set) {
    FbxGeometryElementVertexColor const *Colors = Mesh->GetElementVertexColor(Set);
    FbxColor Color(1, 1, 1, 1);
    // Only colours mapped by polygon vertex are read, indexed by the polygon's start in the
    // polygon-vertex array plus k; any other mapping keeps white.
    if (Colors->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
      Colors->GetEntryValue(Mesh->GetPolygonVertexIndex(Polygon) + k, Color);
    Values.insert(Values.end(), {(float)Color[0], (float)Color[1], (float)Color[2]});
  }
  for (int Set = 0; Set < UVSets.GetCount(); ++Set) {
    FbxVector2 UV(0, 0);
    bool Unmapped = false;
    Mesh->GetPolygonVertexUV(Polygon, k, UVSets.GetStringAt(Set), UV, Unmapped);
    Values.insert(Values.end(), {(float)UV[0], (float)UV[1]});
  }
  return Values;
}

// Whether two corners' values agree within the welding tolerance, member by
// member (normal, then sets of 3 colour and 2 UV values).
bool WithinWelding(std::vector<float> const &A, std::vector<float> const &B, int Colors) {
  size_t Start = 0;
  while (Start < A.size()) {
    // Slices are 3 wide over the normal and the colour sets, then 2 wide: with one colour set they
    // are 0-3, 3-6, then 6-8 and onwards.
    size_t const Width = Start == 0 || Start < 3 + 3 * (size_t)Colors ? 3 : 2;
    double Sum = 0;
    for (size_t i = Start; i < Start + Width; ++i) Sum += (double)(A[i] - B[i]) * (A[i] - B[i]);
    // A squared distance above 1e-6, with a relative margin of 1e-4, meaning roughly 0.001 apart,
    // keeps the corners apart.
    if (Sum > 1e-6 * (1 + 1e-4)) return false;
    Start += Width;
  }
  return true;
}

// Polygon Polygon's material: its entry of material element 0, 0 when that
// is missing or not one of the node's materials.
int PolygonMaterial(FbxNode *Node, FbxMesh *Mesh, int Polygon) {
  FbxGeometryElementMaterial const *Element = Mesh->GetElementMaterial(0);
  if (!Element) return 0;
  int Index = 0;
  // Mapping modes other than all-same and by-polygon keep index 0.
  if (Element->GetMappingMode() == FbxLayerElement::eAllSame)
    Index = Element->GetIndexArray().GetAt(0);
  else if (Element->GetMappingMode() == FbxLayerElement::eByPolygon)
    Index = Element->GetIndexArray().GetAt(Polygon);
  return Index >= 0 && Index < Node->GetMaterialCount() ? Index : 0;
}

void ExpectTopologyOfPolygons(torvex_mesh const *Built, FbxNode *Node, FbxMesh *Mesh) {
  std::map<int, int> Triangles;
  int Total = 0;
  for (int Polygon = 0; Polygon < Mesh->GetPolygonCount(); ++Polygon) {
    // A polygon of n vertices counts as n - 2 triangles; polygons with fewer than three vertices
    // add none.
    int const Count = Mesh->GetPolygonSize(Polygon) - 2;
    if (Count <= 0) continue;
    Triangles[PolygonMaterial(Node, Mesh, Polygon)] += Count;
    Total += Count;
  }
  torvex_tri_topology const *Topology = Built->PrimaryTopology;
  // The two index counts are added together before dividing by three.
  EXPECT_EQ((Topology->IndexCount + Topology->Index16Count) / 3, Total);
  // Groups are expected in ascending material index, the map's order, and each group's
  // MaterialIndex must equal its position.
  ASSERT_EQ(Topology->GroupCount, (int)Triangles.size());
  bool const Bound = Built->MaterialBindingCount > 0;
  if (Bound) {
    ASSERT_EQ(Built->MaterialBindingCount, Topology->GroupCount);
  }
  int Group = 0;
  for (auto const &Used : Triangles) {
    EXPECT_EQ(Topology->Groups[Group].TriCount, Used.second) << "material " << Used.first;
    EXPECT_EQ(Topology->Groups[Group].MaterialIndex, Group);
    // Names are compared only when the mesh has bindings and the node has that material.
    if (Bound && Node->GetMaterial(Used.first)) {
      torvex_material const *Material = Built->MaterialBindings[Group].Material;
      ASSERT_NE(Material, nullptr) << "material " << Used.first;
      EXPECT_STREQ(Material->Name, Node->GetMaterial(Used.first)->GetName());
    }
    ++Group;
  }
}

// Declared here because it is defined after its first use.
int CountWeldedCorners(FbxMesh *Mesh, matrix3 const &Normal);

void ExpectPositionsAndNormals(torvex_mesh const *Built, FbxMesh *Mesh, FbxAMatrix const &Placement,
                               float const *L, float const *Offset) {
  torvex_vertex_data const *Data = Built->PrimaryVertexData;
  std::vector<float> const Positions = ReadVertexFloats(Data, "Position", 3);
  std::vector<float> const Normals = ReadVertexFloats(Data, "Normal", 3);
  int const Points = Mesh->GetControlPointsCount();
  // The first Points vertices are expected to be the control points, in order.
  ASSERT_GE(Data->Vertices.Count, Points);
  matrix3 Basis;
  for (int i = 0; i < 9; ++i) Basis.m[i / 3][i % 3] = L[i];
  // Normals go through the normal matrix of the whole linear map, L applied after the placement.
  matrix3 const Normal = NormalMatrix(Multiply(Basis, LinearOf(Placement)));
  // Control points by their written position, for vertices past them.
  std::map<std::tuple<float, float, float>, std::vector<int>> PointsAt;
  for (int i = 0; i < Points; ++i) {
    FbxVector4 const w = Placement.MultT(Mesh->GetControlPointAt(i));
    double Expected[3];
    double Length = 0;
    for (int r = 0; r < 3; ++r) {
      // L is row-major: Expected = L * w + Offset.
      Expected[r] = L[3 * r] * w[0] + L[3 * r + 1] * w[1] + L[3 * r + 2] * w[2] + Offset[r];
      Length += w[r] * w[r];
    }
    // The tolerance grows with the placed point's distance from the origin.
    for (int r = 0; r < 3; ++r)
      EXPECT_NEAR(Positions[3 * i + r], Expected[r], 1e-5 * (1 + std::sqrt(Length))) << "control point " << i;
    // Positions are keyed exactly, so every later vertex must repeat some control point's written
    // position bit for bit.
    PointsAt[{Positions[3 * i], Positions[3 * i + 1], Positions[3 * i + 2]}].push_back(i);
  }
  std::map<int, std::vector<std::vector<double>>> CornerNormals;
  for (int Polygon = 0; Polygon < Mesh->GetPolygonCount(); ++Polygon)
    for (int k = 0; k < Mesh->GetPolygonSize(Polygon); ++k) {
      FbxVector4 File(0, 0, 0, 0);
      Mesh->GetPolygonVertexNormal(Polygon, k, File);
      double const In[3] = {File[0], File[1], File[2]};
      std::vector<double> Out(3);
      Apply(Normal, In, Out.data());
      Normalise(Out.data());
      // Corner normals are collected per control point.
      CornerNormals[Mesh->GetPolygonVertex(Polygon, k)].push_back(Out);
    }
  for (int v = 0; v < Data->Vertices.Count; ++v) {
    auto const Found = PointsAt.find({Positions[3 * v], Positions[3 * v + 1], Positions[3 * v + 2]});
    ASSERT_NE(Found, PointsAt.end()) << "vertex " << v;
    double Nearest = 1e30;
    bool AnyCorner = false;
    // A vertex's normal must lie within 2e-3 of some corner normal at any control point sharing
    // its position.
    for (int Point : Found->second)
      for (std::vector<double> const &Candidate : CornerNormals[Point]) {
        AnyCorner = true;
        double Distance = 0;
        for (int r = 0; r < 3; ++r) Distance += (Normals[3 * v + r] - Candidate[r]) * (Normals[3 * v + r] - Candidate[r]);
        Nearest = std::min(Nearest, std::sqrt(Distance));
      }
    if (AnyCorner) {
      EXPECT_LT(Nearest, 2e-3) << "vertex " << v;
    }
  }
  // The vertex count must match the welding re-run.
  EXPECT_EQ(Data->Vertices.Count, CountWeldedCorners(Mesh, Normal));
}

// Vertices the corners make when each corner joins the first earlier
// corner of its control point that agrees within the welding tolerance (an
// unused control point still makes its own vertex).
int CountWeldedCorners(FbxMesh *Mesh, matrix3 const &Normal) {
  FbxStringList UVSets;
  Mesh->GetUVSetNames(UVSets);
  std::vector<std::vector<std::vector<float>>> Kept((size_t)Mesh->GetControlPointsCount());
  for (int Polygon = 0; Polygon < Mesh->GetPolygonCount(); ++Polygon) {
    // Polygons under three vertices are skipped, as in ExpectTopologyOfPolygons.
    if (Mesh->GetPolygonSize(Polygon) < 3) continue;
    for (int k = 0; k < Mesh->GetPolygonSize(Polygon); ++k) {
      std::vector<float> const Values = CornerValues(Mesh, Polygon, k, UVSets, Normal);
      std::vector<std::vector<float>> &Same = Kept[(size_t)Mesh->GetPolygonVertex(Polygon, k)];
      bool Joined = false;
      // Compared with the kept corners of the same control point until one agrees.
      for (std::vector<float> const &Earlier : Same) Joined = Joined || WithinWelding(Earlier, Values, Mesh->GetElementVertexColorCount());
      if (!Joined) Same.push_back(Values);
    }
  }
  int Count = 0;
  // A control point used by no corner still counts as one vertex.
  for (auto const &Same : Kept) Count += Same.empty() ? 1 : (int)Same.size();
  return Count;
}

torvex_bone const *FindSkeletonBone(torvex_file_info const *Root, char const *Name) {
  // A null Name finds nothing; the first bone of that name in any skeleton wins.
  for (int s = 0; Name && s < Root->SkeletonCount; ++s) {
    torvex_skeleton const *Skeleton = LoadedEntry(Root->Skeletons, s);
    for (int b = 0; Skeleton && b < Skeleton->BoneCount; ++b)
      if (Skeleton->Bones[b].Name && std::strcmp(Skeleton->Bones[b].Name, Name) == 0) return &Skeleton->Bones[b];
  }
  return nullptr;
}

// Weights sum to full scale, and every vertex lies in the box of each
// binding that weights it, in that binding's bone space.
void ExpectBindingBoxes(torvex_file_info const *Root, torvex_mesh const *Built) {
  torvex_vertex_data const *Data = Built->PrimaryVertexData;
  std::vector<float> const Positions = ReadVertexFloats(Data, "Position", 3);
  int const Slots = GetVertexBoneCount(Data->Vertices.Type);
  std::vector<float> Weights = ReadVertexFloats(Data, "BoneWeights", Slots > 0 ? Slots : 1);
  torvex_int32 Offset;
  torvex_data_type_definition const *WeightMember = FindVertexMember(Data->Vertices.Type, "BoneWeights", &Offset);
  for (int v = 0; v < Data->Vertices.Count; ++v) {
    std::vector<int> Bones = ReadVertexSlots(Data, "BoneIndices", v);
    // Byte weights must total exactly 255.
    if (WeightMember && WeightMember->Type == NormalUInt8Member) {
      std::vector<int> const Stored = ReadVertexSlots(Data, "BoneWeights", v);
      int Sum = 0;
      for (int Value : Stored) Sum += Value;
      EXPECT_EQ(Sum, 255) << "vertex " << v;
    }
    // With no bone indices, every vertex belongs to binding 0.
    if (Bones.empty()) Bones.assign(1, 0);
    for (size_t Slot = 0; Slot < Bones.size(); ++Slot) {
      // With several slots, zero-weight slots are skipped; a lone slot is always checked.
      if (Slots > 1 && !(Weights[v * Slots + Slot] > 0)) continue;
      ASSERT_LT(Bones[Slot], Built->BoneBindingCount) << "vertex " << v;
      torvex_bone_binding const &Binding = Built->BoneBindings[Bones[Slot]];
      torvex_bone const *Bone = FindSkeletonBone(Root, Binding.BoneName);
      // A binding whose bone is in no skeleton gets no box check.
      if (!Bone) continue;
      float const *M = Bone->InverseWorldTransform;
      float const *P = &Positions[3 * v];
      for (int Axis = 0; Axis < 3; ++Axis) {
        // Row-vector product: P times the upper 3x3 of M plus its translation row at 12 to 14.
        float const q = P[0] * M[Axis] + P[1] * M[4 + Axis] + P[2] * M[8 + Axis] + M[12 + Axis];
        // The slack of 1e-4 grows with the coordinate's size.
        double const Slack = 1e-4 * (1 + std::fabs(q));
        EXPECT_GE(q, Binding.OBBMin[Axis] - Slack) << Binding.BoneName << " vertex " << v << " axis " << Axis;
        EXPECT_LE(q, Binding.OBBMax[Axis] + Slack) << Binding.BoneName << " vertex " << v << " axis " << Axis;
      }
    }
  }
}

void ExpectSkinBindings(torvex_mesh const *Built, FbxMesh *Mesh) {
  std::set<std::string> Linked;
  FbxSkin *Skin = SkinOf(Mesh);
  // Cluster links are named without name-space prefixes, as the export writes them.
  for (int c = 0; c < Skin->GetClusterCount(); ++c)
    if (Skin->GetCluster(c)->GetLink()) Linked.insert(Skin->GetCluster(c)->GetLink()->GetNameWithoutNameSpacePrefix().Buffer());
  // Checked one way only: every binding needs a linked cluster, not every cluster a binding.
  for (int b = 0; b < Built->BoneBindingCount; ++b)
    EXPECT_TRUE(Linked.count(Built->BoneBindings[b].BoneName)) << Built->BoneBindings[b].BoneName;
}

}  // namespace

int ExpectMeshesOfScene(torvex_file_info const *Root, std::string const &Path, float const *L, float const *Offset) {
  fbx_test_scene Scene;
  int Checked = 0;
  // A failed import is recorded and the walk goes on with whatever the scene holds.
  EXPECT_TRUE(Scene.Import(Path));
  // The export names nodes without their name-space prefixes.
  std::map<std::string, int> Named;
  for (int i = 0; i < Scene.Scene->GetNodeCount(); ++i)
    ++Named[Scene.Scene->GetNode(i)->GetNameWithoutNameSpacePrefix().Buffer()];
  for (int i = 0; i < Scene.Scene->GetNodeCount(); ++i) {
    FbxNode *Node = Scene.Scene->GetNode(i);
    FbxMesh *Mesh = Node->GetMesh();
    std::string const Name = Node->GetNameWithoutNameSpacePrefix().Buffer();
    // Nodes whose stripped name repeats are skipped, since their meshes cannot be told apart by
    // name.
    if (!Mesh || Named[Name] > 1) continue;
    torvex_mesh const *Built = nullptr;
    for (int m = 0; m < Root->MeshCount && !Built; ++m) {
      torvex_mesh const *Candidate = LoadedEntry(Root->Meshes, m);
      if (Candidate && Candidate->Name && Name == Candidate->Name) Built = Candidate;
    }
    if (!Built || !Built->PrimaryVertexData || !Built->PrimaryTopology) continue;
    // Adds the mesh name to every failure reported below.
    SCOPED_TRACE(Name);
    ++Checked;
    bool const Skinned = SkinOf(Mesh) && SkinOf(Mesh)->GetClusterCount() > 0;
    ExpectPositionsAndNormals(Built, Mesh, PlacementOf(Scene.Scene, Node, Mesh, Skinned), L, Offset);
    ExpectTopologyOfPolygons(Built, Node, Mesh);
    if (Skinned) ExpectSkinBindings(Built, Mesh);
    ExpectBindingBoxes(Root, Built);
  }
  // The count lets a caller check that at least one mesh was compared.
  return Checked;
}
