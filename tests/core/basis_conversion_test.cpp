/*
 * Checks the conversion of a file tree to another basis, given a 3x3 matrix L, its inverse and an
 * optional offset, against values worked by hand. Positions become L p + Offset, and rotations and
 * scale/shear become L X L^-1. Inverse world matrices, model and track-group placements, mesh
 * vertices, morph targets, bounding boxes and morph curves are converted too, and a mirror
 * reverses triangle winding. small_file and cube_mesh build small trees in memory, with a null
 * entry at the head of each list that the walk has to step over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "curve_test_support.h"
#include "math_test_support.h"
#include "mesh_fixture.h"
#include "test_support.h"
#include "torvex_basis_conversion.h"
#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_memory_arena.h"
#include "torvex_track_group_builder.h"
#include "torvex_transform.h"

namespace {

// About 0.7071, the sine and cosine of 45 degrees: the x and w parts of a quaternion for a
// 90-degree turn about X.
torvex_real32 const S = std::sqrt(0.5f);

// A tree of one skeleton (two bones) and one model, with a null entry in
// front of each list.
struct small_file {
  torvex_file_info Root;
  torvex_skeleton Skeleton;
  torvex_bone Bones[2];
  torvex_model Model;
  // Each list starts with a null entry, which every TransformFile call here must step over.
  torvex_skeleton *SkeletonList[2];
  torvex_model *ModelList[2];

  small_file() {
    MakeEmptyDataTypeObject(torvex_file_info_type, &Root);
    MakeEmptyDataTypeObject(torvex_skeleton_type, &Skeleton);
    MakeEmptyDataTypeObject(torvex_model_type, &Model);
    for (torvex_bone &Bone : Bones) MakeEmptyDataTypeObject(torvex_bone_type, &Bone);
    Skeleton.BoneCount = 2;
    Skeleton.Bones = Bones;
    SkeletonList[0] = nullptr;
    SkeletonList[1] = &Skeleton;
    ModelList[0] = nullptr;
    ModelList[1] = &Model;
    Root.SkeletonCount = 2;
    Root.Skeletons = SkeletonList;
    Root.ModelCount = 2;
    Root.Models = ModelList;
    // Bone 0: at (1, 2, 3), turned 90 degrees about X, sheared x by z.
    torvex_transform &T = Bones[0].Transform;
    T.Position[0] = 1, T.Position[1] = 2, T.Position[2] = 3;
    T.Orientation[0] = S, T.Orientation[3] = S;
    // The one off-diagonal entry, a shear that the mirror test expects to change sign under L S
    // L^-1.
    T.ScaleShear[0][2] = 0.5f;
    T.Flags = HasPosition | HasOrientation | HasScaleShear;
    // Its inverse world matrix: the same turn (as an affine row-vector
    // matrix, so the transposed rotation) and a translation row (4, 5, 6).
    torvex_real32 const Inverse[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 4, 5, 6, 1};
    std::memcpy(Bones[0].InverseWorldTransform, Inverse, sizeof(Inverse));
    // Bone 1, a child, at the identity.
    Bones[1].ParentIndex = 0;
    // Index % 5 == 0 selects elements 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
    for (int Index = 0; Index < 16; ++Index) Bones[1].InverseWorldTransform[Index] = (Index % 5 == 0) ? 1.0f : 0.0f;
    Model.InitialPlacement.Position[0] = 1;
    Model.InitialPlacement.Flags = HasPosition;
  }
};

TEST(TransformFile, MirrorWithOffsetConvertsBonesAndModelsByHand) {
  small_file File;
  torvex_real32 const Offset[3] = {10, 20, 30};
  // diag(1, 1, -1) is its own inverse, so it is passed as both L and L^-1.
  torvex_real32 const Mirror[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  TransformFile(&File.Root, Offset, Mirror, Mirror, 0.001f);

  torvex_transform const &T = File.Bones[0].Transform;
  // (1, 2, 3) mirrored in z is (1, 2, -3); adding the offset (10, 20, 30) gives (11, 22, 27).
  torvex_real32 const Position[3] = {11, 22, 27};
  ExpectNear3(Position, T.Position, 1e-6f, "L p + Offset");
  // Mirroring z turns a rotation about X the other way.
  torvex_real32 const Orientation[4] = {-S, 0, 0, S};
  ExpectSameRotation(Orientation, T.Orientation, 1e-6f, "L R L^-1");
  // Conjugating by diag(1, 1, -1) multiplies entry (0, 2) by 1 * -1, so the 0.5 shear becomes
  // -0.5.
  torvex_real32 const ScaleShear[9] = {1, 0, -0.5f, 0, 1, 0, 0, 0, 1};
  ExpectNear9(ScaleShear, T.ScaleShear[0], 1e-6f, "L S L^-1");
  EXPECT_EQ((torvex_uint32)(HasPosition | HasOrientation | HasScaleShear), T.Flags);
  // Under L M L^-1 the rotation rows (0, 0, 1) and (0, -1, 0) become (0, 0, -1) and (0, 1, 0). The
  // translation row is converted like a position: (4, 5, -6) plus the offset gives (14, 25, 24).
  torvex_real32 const Inverse[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 14, 25, 24, 1};
  for (int Index = 0; Index < 16; ++Index)
    EXPECT_NEAR(Inverse[Index], File.Bones[0].InverseWorldTransform[Index], 1e-6f) << Index;

  // The child receives the offset as well, and its flags say so.
  ExpectNear3(Offset, File.Bones[1].Transform.Position, 0.0f, "every bone gets the offset");
  // Only HasPosition, because the child's rotation and scale/shear are still identity after
  // conversion.
  EXPECT_EQ((torvex_uint32)HasPosition, File.Bones[1].Transform.Flags);
  ExpectNear3(Offset, File.Bones[1].InverseWorldTransform + 12, 0.0f, "the inverse world translation too");

  // The placement (1, 0, 0) plus the offset.
  torvex_real32 const ModelPosition[3] = {11, 20, 30};
  ExpectNear3(ModelPosition, File.Model.InitialPlacement.Position, 0.0f, "model placement");
  EXPECT_EQ((torvex_uint32)HasPosition, File.Model.InitialPlacement.Flags);
}

TEST(TransformFile, IdentityChangesNothingButStaleFlags) {
  small_file File;
  // Marks bone 1 as having every part although its values are identity; Before keeps the fixture's
  // own flags.
  File.Bones[1].Transform.Flags = HasPosition | HasOrientation | HasScaleShear;
  small_file const Before;
  torvex_real32 const Zero[3] = {0, 0, 0};
  torvex_real32 Identity[9];
  MakeIdentity3x3(Identity);
  // A zero offset, with the identity as both L and L^-1, should leave every value as it was.
  TransformFile(&File.Root, Zero, Identity, Identity, 0.001f);
  for (int Bone = 0; Bone < 2; ++Bone) {
    torvex_transform const &T = File.Bones[Bone].Transform;
    torvex_transform const &B = Before.Bones[Bone].Transform;
    ExpectNear3(B.Position, T.Position, 0.0f);
    ExpectSameRotation(B.Orientation, T.Orientation, 1e-6f);
    ExpectNear9(B.ScaleShear[0], T.ScaleShear[0], 0.0f);
    for (int Index = 0; Index < 16; ++Index)
      EXPECT_EQ(Before.Bones[Bone].InverseWorldTransform[Index], File.Bones[Bone].InverseWorldTransform[Index]);
  }
  EXPECT_EQ((torvex_uint32)(HasPosition | HasOrientation | HasScaleShear), File.Bones[0].Transform.Flags);
  // The stale flags do not survive; they are rebuilt from the identity values.
  EXPECT_EQ(0u, File.Bones[1].Transform.Flags) << "recomputed from the values";
}

// Centimetres to metres: positions shrink a hundredfold, rotations and
// scale/shear stay as they are.
TEST(TransformFile, UniformRescaleMovesPositionsOnly) {
  small_file File;
  torvex_real32 const ToMetres[9] = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.01f};
  torvex_real32 const ToCentimetres[9] = {100, 0, 0, 0, 100, 0, 0, 0, 100};
  // A null offset adds no translation, so only L and its inverse act.
  TransformFile(&File.Root, nullptr, ToMetres, ToCentimetres, 0.00001f);
  torvex_transform const &T = File.Bones[0].Transform;
  // (1, 2, 3) times 0.01.
  torvex_real32 const Position[3] = {0.01f, 0.02f, 0.03f};
  ExpectNear3(Position, T.Position, 1e-7f);
  // A uniform scale commutes with every matrix, so L R L^-1 = R and L S L^-1 = S.
  torvex_real32 const Orientation[4] = {S, 0, 0, S};
  ExpectSameRotation(Orientation, T.Orientation, 1e-6f);
  torvex_real32 const ScaleShear[9] = {1, 0, 0.5f, 0, 1, 0, 0, 0, 1};
  ExpectNear9(ScaleShear, T.ScaleShear[0], 1e-6f);
  // The inverse world translation (4, 5, 6) is scaled like a position.
  torvex_real32 const Translation[3] = {0.04f, 0.05f, 0.06f};
  ExpectNear3(Translation, File.Bones[0].InverseWorldTransform + 12, 1e-7f);
  EXPECT_NEAR(0.01f, File.Model.InitialPlacement.Position[0], 1e-7f);
  EXPECT_EQ((torvex_uint32)HasPosition, File.Model.InitialPlacement.Flags);
}

// A mesh around a built cube: its vertices and topology, one morph target of
// deltas, one full morph target, a bone binding and a morph-curve set.
struct cube_mesh {
  // The built cube, whose vertex data and topology TransformMesh converts in place.
  built_mesh Built;
  torvex_mesh Mesh;
  // Copies of the cube's vertices: Deltas is overwritten with fixed offsets, and Full keeps the
  // positions.
  std::vector<fixture_vertex> Deltas, Full;
  torvex_vertex_data DeltaData, FullData;
  torvex_morph_target Targets[2];
  torvex_bone_binding Binding;
  torvex_vertex_annotation_set Curves;
  // A curve of two 3-vector controls, (1, 2, 3) and (4, 5, 6), which the mesh's vertex annotation
  // set points to; the destructor frees it.
  torvex_curve2 *MorphCurve = BuildTestCurve(DaK32fC32fFormat, 1, 3, {0, 1}, {1, 2, 3, 4, 5, 6}, 2);
  ~cube_mesh() { DeallocateMemory(__FILE__, __LINE__, MorphCurve); }

  explicit cube_mesh(fixture_mesh const &Cube) {
    BuildFixtureMesh(Cube, fixture_options(), &Built);
    MakeEmptyDataTypeObject(torvex_mesh_type, &Mesh);
    Mesh.PrimaryVertexData = Built.Data;
    Mesh.PrimaryTopology = Built.Topology;
    torvex_int32 const Count = Built.Data->Vertices.Count;
    fixture_vertex const *Vertices = (fixture_vertex const *)Built.Data->Vertices.Items;
    Deltas.assign(Vertices, Vertices + Count);
    Full.assign(Vertices, Vertices + Count);
    // Every delta moves by (1, 0, 0) with a normal delta of length 0.5. A mirror in z leaves these
    // values alone, while an offset would change them.
    for (fixture_vertex &Delta : Deltas) Delta = fixture_vertex{{1, 0, 0}, {0.5f, 0, 0}, {}, {}, {}, {}};
    for (torvex_vertex_data *Data : {&DeltaData, &FullData}) MakeEmptyDataTypeObject(torvex_vertex_data_type, Data);
    DeltaData.Vertices = {FixtureLayout, Count, Deltas.data()};
    FullData.Vertices = {FixtureLayout, Count, Full.data()};
    // The third field is 1 for the delta target and 0 for the full one; the mirror test expects
    // only the full target to take the offset.
    Targets[0] = {"deltas", &DeltaData, 1};
    Targets[1] = {"full", &FullData, 0};
    Mesh.MorphTargetCount = 2;
    Mesh.MorphTargets = Targets;
    MakeEmptyDataTypeObject(torvex_bone_binding_type, &Binding);
    // A box from (-1, -2, -3) to (1, 2, 3), a different size on each axis, so a swapped axis shows
    // in the result.
    Binding.OBBMin[0] = -1, Binding.OBBMin[1] = -2, Binding.OBBMin[2] = -3;
    Binding.OBBMax[0] = 1, Binding.OBBMax[1] = 2, Binding.OBBMax[2] = 3;
    Mesh.BoneBindingCount = 1;
    Mesh.BoneBindings = &Binding;
    MakeEmptyDataTypeObject(torvex_vertex_annotation_set_type, &Curves);
    // This name selects the position rule, L c + Offset, for the set's curves.
    Curves.Name = "VertexMorphCurvePosition";
    Curves.VertexAnnotations = {torvex_curve2_type, 1, MorphCurve};
    // The set hangs on the primary vertex data, so converting the mesh reaches the curve through
    // it.
    Built.Data->VertexAnnotationSetCount = 1;
    Built.Data->VertexAnnotationSets = &Curves;
  }
  // Reads the built vertices as fixture_vertex records, the layout they were built in.
  fixture_vertex const &Vertex(torvex_int32 Index) const {
    return ((fixture_vertex const *)Built.Data->Vertices.Items)[Index];
  }
};

// Swapping corners 0 and 2 of each triangle reverses its winding; the topology built from this
// cube is the reference for a converted mirror.
fixture_mesh ReversedCube() {
  fixture_mesh Cube = MakeCube(true);
  for (fixture_triangle &Triangle : Cube.Triangles) std::swap(Triangle.Corners[0], Triangle.Corners[2]);
  return Cube;
}

TEST(TransformMesh, MirrorConvertsVerticesTargetsBoxesAndWinding) {
  cube_mesh Cube(MakeCube(true));
  ASSERT_TRUE(Cube.Built.Topology);
  // A second cube, built the same way and left unconverted, to compare against.
  cube_mesh const Before(MakeCube(true));
  torvex_real32 const Offset[3] = {10, 20, 30};
  torvex_real32 const Mirror[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  torvex_file_info Root;
  MakeEmptyDataTypeObject(torvex_file_info_type, &Root);
  // The mesh is reached through the file's mesh list, whose first entry is null.
  torvex_mesh *Meshes[2] = {nullptr, &Cube.Mesh};
  Root.MeshCount = 2;
  Root.Meshes = Meshes;
  TransformFile(&Root, Offset, Mirror, Mirror, 0.001f);

  for (torvex_int32 Index = 0; Index < Cube.Built.Data->Vertices.Count; ++Index) {
    fixture_vertex const &Old = Before.Vertex(Index), &New = Cube.Vertex(Index);
    // Mirroring z and then adding (10, 20, 30) maps z to 30 - z.
    torvex_real32 const Position[3] = {Old.Position[0] + 10, Old.Position[1] + 20, 30 - Old.Position[2]};
    ExpectNear3(Position, New.Position, 0.0f, "L p + Offset");
    // Negating one component keeps a unit normal at unit length, so an exact match is expected.
    torvex_real32 const Normal[3] = {Old.Normal[0], Old.Normal[1], -Old.Normal[2]};
    ExpectNear3(Normal, New.Normal, 0.0f, "normals mirrored and still unit");
  }
  torvex_real32 const Delta[3] = {1, 0, 0};
  ExpectNear3(Delta, Cube.Deltas[0].Position, 0.0f, "deltas are not translated");
  EXPECT_EQ(0.5f, Cube.Deltas[0].Normal[0]) << "delta directions keep their length";
  // The full target started as a copy of the primary vertices, so after conversion its z equals
  // the primary vertex's.
  EXPECT_EQ(Cube.Vertex(5).Position[2], Cube.Full[5].Position[2]) << "full targets are translated";
  // The box mirrored in z keeps z in [-3, 3]. With the offset, x lies in [9, 11], y in [18, 22]
  // and z in [27, 33].
  torvex_real32 const Min[3] = {9, 18, 27}, Max[3] = {11, 22, 33};
  ExpectNear3(Min, Cube.Binding.OBBMin, 0.0f);
  ExpectNear3(Max, Cube.Binding.OBBMax, 0.0f);
  // (1, 2, 3) becomes (11, 22, 27) and (4, 5, 6) becomes (14, 25, 24).
  std::vector<float> const Morphed = {11, 22, 27, 14, 25, 24};
  EXPECT_EQ(Morphed, DecodeTestCurve(Cube.MorphCurve).Controls) << "morph curves: L c + Offset";

  torvex_tri_topology const &T = *Cube.Built.Topology, &B = *Before.Built.Topology;
  // Each triple keeps its middle index and swaps its first and third.
  for (torvex_int32 Triangle = 0; Triangle < T.IndexCount / 3; ++Triangle) {
    EXPECT_EQ(B.Indices[3 * Triangle + 2].Int32, T.Indices[3 * Triangle].Int32);
    EXPECT_EQ(B.Indices[3 * Triangle + 1].Int32, T.Indices[3 * Triangle + 1].Int32);
    EXPECT_EQ(B.Indices[3 * Triangle].Int32, T.Indices[3 * Triangle + 2].Int32);
  }
  built_mesh Reversed;
  BuildFixtureMesh(ReversedCube(), fixture_options(), &Reversed);
  ASSERT_TRUE(Reversed.Topology);
  // The converted neighbour map must match the one built directly from the reversed triangles.
  for (torvex_int32 Entry = 0; Entry < T.SideToNeighborCount; ++Entry)
    EXPECT_EQ(Reversed.Topology->SideToNeighborMap[Entry].Int32, T.SideToNeighborMap[Entry].Int32) << Entry;
  EXPECT_EQ(B.GroupCount, T.GroupCount);
  EXPECT_EQ(B.PolygonIndices[0].Int32, T.PolygonIndices[0].Int32) << "polygons keep their order";
}

TEST(TransformMesh, TurnKeepsWindingAndBoxesStayTight) {
  cube_mesh Cube(MakeCube(true));
  ASSERT_TRUE(Cube.Built.Topology);
  torvex_int32 const FirstIndex = Cube.Built.Topology->Indices[0].Int32;
  // Rows of a 90-degree turn about y: x' = z and z' = -x. The determinant is +1, so the winding
  // must not flip.
  torvex_real32 const Turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // 90 degrees about y
  torvex_real32 const TurnBack[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  TransformMesh(&Cube.Mesh, nullptr, Turn, TurnBack, 0.001f);
  EXPECT_EQ(FirstIndex, Cube.Built.Topology->Indices[0].Int32);
  // The expected box is the per-axis minimum and maximum of the turned corners: x' = z lies in
  // [-3, 3] and z' = -x in [-1, 1]. Turning Min alone would give (-3, -2, 1).
  torvex_real32 const Min[3] = {-3, -2, -1}, Max[3] = {3, 2, 1};
  ExpectNear3(Min, Cube.Binding.OBBMin, 0.0f);
  ExpectNear3(Max, Cube.Binding.OBBMax, 0.0f);
}

TEST(InvertTriTopologyWinding, ShortArraysStayAndSixteenBitIndicesSwap) {
  torvex_int32_element Two[2] = {{1}, {2}};
  torvex_int16_element Sixteen[4] = {{1}, {2}, {3}, {4}};
  torvex_int32_element Sides[3] = {{0}, {5}, {10}};
  torvex_tri_topology Topology;
  MakeEmptyDataTypeObject(torvex_tri_topology_type, &Topology);
  // Two 32-bit indices are less than one triangle, so nothing is swapped.
  Topology.IndexCount = 2;
  Topology.Indices = Two;
  // Of four 16-bit indices, the first three form a triangle whose ends swap, giving 3, 2, 1; the
  // fourth is left over.
  Topology.Index16Count = 4;
  Topology.Indices16 = Sixteen;
  Topology.SideToNeighborCount = 3;
  Topology.SideToNeighborMap = Sides;
  InvertTriTopologyWinding(&Topology);
  EXPECT_EQ(1, Two[0].Int32);
  EXPECT_EQ(3, Sixteen[0].Int16);
  EXPECT_EQ(1, Sixteen[2].Int16);
  EXPECT_EQ(4, Sixteen[3].Int16) << "a partial triangle is left";
  // Entries swap places, then their sides 0 and 1 swap numbers.
  EXPECT_EQ(4, Sides[0].Int32);
  EXPECT_EQ(1, Sides[1].Int32);
  EXPECT_EQ(10, Sides[2].Int32);
}

// One curve per named set; every kind of set name, and names that only
// look like one.
TEST(TransformVertexMorphCurves, EachSetNameTakesItsMatrix) {
  // Eight sets: six recognised names, a lowercase copy of the position name that must not match,
  // and a null name.
  char const *const Names[] = {"VertexMorphCurvePosition", "VertexMorphCurveNormal",
                               "VertexMorphCurveTangentBinormalCross", "VertexMorphCurveTangent",
                               "VertexMorphCurveBinormal", "VertexMorphCurveDiffuseColor", "vertexmorphcurveposition",
                               nullptr};
  int const SetCount = (int)(sizeof(Names) / sizeof(Names[0]));
  std::vector<torvex_curve2 *> Curves;
  // Three annotations per set: a real curve, an identity curve and an empty one.
  std::vector<torvex_curve2> Annotations(3 * SetCount);
  std::vector<torvex_vertex_annotation_set> Sets(SetCount);
  torvex_curve2 *Identity = BuildTestCurve(DaIdentityFormat, 0, 3, {}, {}, 0);
  for (int i = 0; i < SetCount; ++i) {
    // Each set's real curve holds one control, (1, 2, 3); the results are read back through
    // Curves[i].
    Curves.push_back(BuildTestCurve(DaK32fC32fFormat, 0, 3, {0}, {1, 2, 3}, 1));
    MakeEmptyDataTypeObject(torvex_vertex_annotation_set_type, &Sets[(size_t)i]);
    Sets[(size_t)i].Name = Names[i];
    Annotations[(size_t)(3 * i)] = *Curves.back();
    Annotations[(size_t)(3 * i + 1)] = *Identity;  // identity and empty curves are skipped
    Annotations[(size_t)(3 * i + 2)] = torvex_curve2{};
    Sets[(size_t)i].VertexAnnotations = {torvex_curve2_type, 3, &Annotations[(size_t)(3 * i)]};
  }
  torvex_vertex_data Data;
  MakeEmptyDataTypeObject(torvex_vertex_data_type, &Data);
  Data.VertexAnnotationSetCount = SetCount;
  Data.VertexAnnotationSets = Sets.data();
  // A shear: the direction matrices differ from L and from each other.
  torvex_real32 const L[9] = {1, 1, 0, 0, 1, 0, 0, 0, 1}, LInverse[9] = {1, -1, 0, 0, 1, 0, 0, 0, 1};
  torvex_real32 const Offset[3] = {10, 20, 30};
  log_capture Log;
  TransformVertexMorphCurves(&Data, Offset, L, LInverse, 0.001f);
  // Identity curves, empty curves and unrecognised names are passed over without logging anything.
  EXPECT_EQ(0u, Log.Messages.size()) << Log.All();
  // r is sqrt(0.5). For normals the rows of LInverse's transpose are scaled to unit length, so the
  // middle row (-1, 1, 0) becomes r(-1, 1, 0) and (1, 2, 3) maps to (1, r, 3). For tangents L's
  // first row (1, 1, 0) becomes r(1, 1, 0), which gives r * 3 for x.
  float const r = std::sqrt(0.5f);
  std::vector<std::vector<float>> const Want = {
      {13, 22, 33},                       // L c + Offset
      {1, r * (-1 + 2), 3},               // rows: columns of LInverse, normalised
      {1, r * (-1 + 2), 3},
      {r * (1 + 2), 2, 3},                // rows of L, normalised
      {r * (1 + 2), 2, 3},
      {1, 2, 3}, {1, 2, 3}, {1, 2, 3},    // other names are left alone
  };
  for (int i = 0; i < SetCount; ++i) {
    std::vector<float> const Got = DecodeTestCurve(Curves[(size_t)i]).Controls;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(Want[(size_t)i][(size_t)j], Got[(size_t)j], 1e-6f) << (Names[i] ? Names[i] : "null") << " " << j;
    // The empty curve is left without curve data.
    EXPECT_EQ(nullptr, Annotations[(size_t)(3 * i + 2)].CurveData.Object);
  }
  // Annotations that are not curves are not read as curves.
  int NotCurves[3] = {7, 8, 9};
  // These annotations are typed with the vertex layout rather than as curves, so the call must
  // leave them untouched.
  Sets[0].VertexAnnotations = {FixtureLayout, 1, NotCurves};
  TransformVertexMorphCurves(&Data, Offset, L, LInverse, 0.001f);
  EXPECT_EQ(7, NotCurves[0]);
  for (torvex_curve2 *Curve : Curves) DeallocateMemory(__FILE__, __LINE__, Curve);
  DeallocateMemory(__FILE__, __LINE__, Identity);
}

// The track groups of the root's animations change basis; the root's own
// list of track groups is not walked.
TEST(TransformFile, ConvertsTheTrackGroupsOfAnimations) {
  // Two groups built the same way, each with one track holding the same position curve. Only one
  // of them is expected to change, so they cannot share curve data.
  memory_arena *Arena = NewMemoryArena();
  torvex_curve2 *Position = BuildTestCurve(DaK32fC32fFormat, 1, 3, {0, 1}, {1, 2, 3, 4, 5, 6}, 2);
  torvex_track_group *Groups[2];
  for (torvex_track_group *&Group : Groups) {
    track_group_builder *Builder = BeginTrackGroup("Root");
    track_group_transform_node *Node = AddTransformTrackNode(Builder, "Hips");
    Node->PositionCurve = StoreTrackGroupCurve(Builder, Position);
    Group = EndTrackGroup(Builder, Arena);
    ASSERT_NE(nullptr, Group);
  }
  // A periodic loop attached to the group that gets converted.
  torvex_periodic_loop Loop = {1.0f, 0.5f, 2.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Groups[0]->PeriodicLoop = &Loop;
  torvex_animation Animation;
  MakeEmptyDataTypeObject(torvex_animation_type, &Animation);
  // Only Groups[0] is reached through the animation; Groups[1] appears only in the root's own
  // track group list.
  torvex_track_group *AnimationGroups[2] = {nullptr, Groups[0]};
  Animation.TrackGroupCount = 2;
  Animation.TrackGroups = AnimationGroups;
  torvex_animation *Animations[2] = {nullptr, &Animation};
  torvex_track_group *RootGroups[1] = {Groups[1]};
  torvex_file_info Root;
  MakeEmptyDataTypeObject(torvex_file_info_type, &Root);
  Root.AnimationCount = 2;
  Root.Animations = Animations;
  Root.TrackGroupCount = 1;
  Root.TrackGroups = RootGroups;
  torvex_real32 const Offset[3] = {10, 20, 30};
  // A mirror in x, which is its own inverse.
  torvex_real32 const Mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  TransformFile(&Root, Offset, Mirror, Mirror, 0.001f);
  // Track position curves are mirrored but, unlike morph curves, take no offset: (1, 2, 3) becomes
  // (-1, 2, 3).
  std::vector<float> const Mirrored = {-1, 2, 3, -4, 5, 6}, Kept = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Mirrored, DecodeTestCurve(&Groups[0]->TransformTracks[0].PositionCurve).Controls);
  EXPECT_EQ(Kept, DecodeTestCurve(&Groups[1]->TransformTracks[0].PositionCurve).Controls);
  torvex_real32 const Placement[3] = {10, 20, 30};
  // The placement starts at zero, so after conversion it equals the offset.
  ExpectNear3(Placement, Groups[0]->InitialPlacement.Position, 0.0f, "the placement takes the offset");
  EXPECT_EQ(0.0f, Groups[1]->InitialPlacement.Position[0]);
  torvex_real32 const MirroredAxis[3] = {0, 0, -1}, MirroredY[3] = {0, 1, 0};
  ExpectNear3(MirroredAxis, Loop.Axis, 0.0f, "a mirror turns the loop's axis");
  ExpectNear3(MirroredY, Loop.BasisY, 0.0f);
  // dZ changes sign as well, from 2 to -2.
  EXPECT_EQ(-2.0f, Loop.dZ);
  DeallocateMemory(__FILE__, __LINE__, Position);
  FreeMemoryArena(Arena);
}

}  // namespace
