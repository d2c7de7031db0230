// Morph-target rules that need no scene: target counts and their clamps,
// snapshot times, array sizes, deltas from the base mesh and the dropping of
// members no target changes.
#include "torvex_mesh_morph_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mesh_fixture.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_vertex_data.h"

namespace {

// Fills one layout entry from its kind, name and width and zeroes every other field; END_OF_LAYOUT
// closes a layout with an EndMember entry, which is where the code under test stops reading.
#define MEMBER(Kind, Name, Width) {Kind, Name, nullptr, Width, {0, 0, 0}, 0}
#define END_OF_LAYOUT {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}

// One row of the clamp table: the morph option, the requested count, the limit, the count expected
// back, and the warning text expected.
struct count_case {
  char const *Name;
  torvex_uint32 Option;
  torvex_int64 Count;
  torvex_int32 Limit;
  torvex_int32 Expected;
  char const *Message;  // a fragment of the one warning expected, or null for none
};

// In the rows, the frame option lifts counts below 2 up to 2 and caps counts above the limit, and
// a limit of 1 yields 0 frames. Blend-shape channels are only capped, so 1 and 0 pass through. The
// no-morph option and option 0 always yield 0 with no warning.
TEST(MorphTargetCount, ClampsFollowOptionAndLimit) {
  count_case const Cases[] = {
      {"frame count 1 lifts to 2", FrameMorphsOptionId, 1, 65536, 2, "Morph target count of 1 is clamped to 2."},
      {"frame count 0 lifts to 2", FrameMorphsOptionId, 0, 65536, 2, "is clamped to 2."},
      {"frames within the limit", FrameMorphsOptionId, 11, 65536, 11, nullptr},
      {"frames above the limit", FrameMorphsOptionId, 11, 4, 4,
       "Morph target count of 11 exceeds limit of 4 - count has been clamped."},
      {"limit 2 keeps two frames", FrameMorphsOptionId, 1, 2, 2, "is clamped to 2."},
      {"limit 1 leaves no frames", FrameMorphsOptionId, 11, 1, 0, "no frame targets are extracted"},
      {"limit 1 with one frame", FrameMorphsOptionId, 1, 1, 0, "no frame targets are extracted"},
      {"channels above the limit clamp like frames", BlendShapeMorphsOptionId, 3, 2, 2,
       "Morph target count of 3 exceeds limit of 2 - count has been clamped."},
      {"one channel stays one", BlendShapeMorphsOptionId, 1, 65536, 1, nullptr},
      {"no channels", BlendShapeMorphsOptionId, 0, 65536, 0, nullptr},
      {"channels with limit 1", BlendShapeMorphsOptionId, 3, 1, 1, "exceeds limit of 1"},
      {"no morphs", NoMorphsOptionId, 5, 65536, 0, nullptr},
      {"no selection", 0, 5, 65536, 0, nullptr},
  };
  // The capture is created inside the loop, so the check for exactly one message counts only this
  // row's warnings; SCOPED_TRACE tags any failure with the row name.
  for (count_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    log_capture Log;
    EXPECT_EQ(ClampMorphTargetCount(Case.Option, Case.Count, Case.Limit, "Face"), Case.Expected);
    if (Case.Message) {
      // ASSERT stops this row before Messages[0] is read when the count is not exactly one.
      ASSERT_EQ(Log.Messages.size(), 1u) << Log.All();
      EXPECT_EQ(Log.Messages[0].Type, WarningLog);
      EXPECT_EQ(Log.Messages[0].Origin, ExporterLogOrigin);
      EXPECT_TRUE(Log.Contains(Case.Message)) << Log.All();
    } else {
      EXPECT_TRUE(Log.Messages.empty()) << Log.All();
    }
  }
}

// The last argument is the mesh name, and the message about no frame targets must include it.
TEST(MorphTargetCount, NoFrameTargetsMessageNamesTheMesh) {
  log_capture Log;
  EXPECT_EQ(ClampMorphTargetCount(FrameMorphsOptionId, 11, 1, "Face"), 0);
  EXPECT_TRUE(Log.Contains("Face")) << Log.All();
}

// Snapshots are spread evenly from start to end: index k of n lands at start +
// k*(end-start)/(n-1). For 0 to 10 frames with 11 samples, sample k lands on frame k.
TEST(MorphSnapshotTime, FramesSpreadOverTheDefaultSpanInTicks) {
  torvex_int64 const TicksPerFrame = 1539538600;  // 30 frames per second
  for (torvex_int32 Frame = 0; Frame < 11; ++Frame)
    EXPECT_EQ(ComputeMorphSnapshotTime(0, 10 * TicksPerFrame, Frame, 11), Frame * TicksPerFrame);
  // From -5 to +5 frames with 3 samples, index 2 is the end, 5 frames.
  EXPECT_EQ(ComputeMorphSnapshotTime(-5 * TicksPerFrame, 5 * TicksPerFrame, 2, 3), 5 * TicksPerFrame);
  // With 100 to 103 and 3 samples, index 1 is 100 + 3/2 = 101.5, which is expected to round to
  // 102.
  EXPECT_EQ(ComputeMorphSnapshotTime(100, 103, 1, 3), 102);  // 101.5 rounds up
  // With a single sample there is no step, so the start time is returned.
  EXPECT_EQ(ComputeMorphSnapshotTime(7, 99, 0, 1), 7);
  // Spans near the int64 range stay exact.
  torvex_int64 const Big = (torvex_int64)1 << 62;
  // The span from -2^62 to 2^62 is 2^63, one more than int64 can hold, yet index 1 of 2 must land
  // exactly on 2^62.
  EXPECT_EQ(ComputeMorphSnapshotTime(-Big, Big, 1, 2), Big);
  // The step is span/(count-1): 10/30 s over 11 frames gives 1/30 s. A blend-shape option or a
  // zero count gives -1.
  EXPECT_FLOAT_EQ(ComputeMorphFrameStep(FrameMorphsOptionId, 10.0 / 30.0, 11), 1.0f / 30.0f);
  EXPECT_EQ(ComputeMorphFrameStep(BlendShapeMorphsOptionId, 1.0, 11), -1.0f);
  EXPECT_EQ(ComputeMorphFrameStep(FrameMorphsOptionId, 1.0, 0), -1.0f);
}

// The arguments are vertex count, sample count and bytes per sample. 1000*11*16 = 176000.
TEST(MorphArraySizes, ProductsAreComputedIn64BitsAndCapped) {
  torvex_uint64 Bytes = 7;
  EXPECT_TRUE(ComputeMorphArrayBytes(1000, 11, 16, &Bytes));
  EXPECT_EQ(Bytes, 176000u);
  // 65536 x 65536 x 16 is 2^36: in 32 bits it would wrap to 0.
  Bytes = 7;
  // On failure the output is left untouched, which is why the sentinel 7 survives.
  EXPECT_FALSE(ComputeMorphArrayBytes(65536, 65536, 16, &Bytes));
  EXPECT_EQ(Bytes, 7u);
  // 2^20*2^20*2^12 = 2^52 fits in 64 bits but is still refused, so a cap applies beyond overflow.
  EXPECT_FALSE(ComputeMorphArrayBytes(0x100000, 0x100000, 4096, &Bytes));
  // A negative count is refused.
  EXPECT_FALSE(ComputeMorphArrayBytes(-1, 4, 16, &Bytes));
  // 2^27*16 = 2^31 is refused while one vertex fewer passes, which puts the cap just below 2^31
  // bytes.
  EXPECT_FALSE(ComputeMorphArrayBytes(1 << 27, 1, 16, &Bytes));  // exactly 2^31
  EXPECT_TRUE(ComputeMorphArrayBytes((1 << 27) - 1, 1, 16, &Bytes));
  // Zero vertices give 0 bytes and succeed, whatever the frame count.
  EXPECT_TRUE(ComputeMorphArrayBytes(0, 0x7FFFFFFF, 16, &Bytes));
  EXPECT_EQ(Bytes, 0u);
}

// The allocation check brackets the call; EndAllocationCheck must find nothing left allocated
// after the refused request.
TEST(MorphSampleArrays, TooLargeSwitchesOffWithoutAllocating) {
  log_capture Log;
  void *Start = BeginAllocationCheck();
  morph_sample_arrays Arrays;
  // 70000 vertices x 65536 frames x 16 bytes passes 2^32 (and wraps in 32 bits).
  EXPECT_FALSE(AllocateMorphSampleArrays(&Arrays, 70000, 65536, 1, 2, "Cloth"));
  // A refused request leaves all four pointers null, so a later free or lookup sees no arrays.
  EXPECT_EQ(Arrays.Positions, nullptr);
  EXPECT_EQ(Arrays.Normals, nullptr);
  EXPECT_EQ(Arrays.Colors, nullptr);
  EXPECT_EQ(Arrays.UVs, nullptr);
  EXPECT_TRUE(EndAllocationCheck(Start));
  // Exactly one error is logged, and it names the mesh and says the curves are switched off.
  ASSERT_EQ(Log.CountOfType(ErrorLog), 1) << Log.All();
  EXPECT_TRUE(Log.Contains("Vertex morph curves of mesh Cloth need")) << Log.All();
  EXPECT_TRUE(Log.Contains("switched off")) << Log.All();
  // Many sets of a size that fits alone still switch off.
  EXPECT_FALSE(AllocateMorphSampleArrays(&Arrays, 1 << 20, 64, 40, 0, "Cloth"));
}

// With 3 vertices, 4 frames and the same last arguments, set -2 addresses positions, -1 normals, 0
// colours, and 1 and 2 the two UV sets. Each set holds 12 samples stored vertex-major, at index
// vertex*4 + frame.
TEST(MorphSampleArrays, SamplesAreVertexMajorPerSet) {
  morph_sample_arrays Arrays;
  ASSERT_TRUE(AllocateMorphSampleArrays(&Arrays, 3, 4, 1, 2, "Strip"));
  EXPECT_EQ(GetMorphSample(&Arrays, -2, 0, 0), Arrays.Positions);
  // Vertex 1, frame 2 is sample 1*4+2 = 6, so the offset is 3 floats * 6 = 18.
  EXPECT_EQ(GetMorphSample(&Arrays, -2, 1, 2), Arrays.Positions + 3 * (1 * 4 + 2));
  // Vertex 2, frame 3 is sample 11; normals also use 3 floats per sample.
  EXPECT_EQ(GetMorphSample(&Arrays, -1, 2, 3), Arrays.Normals + 3 * 11);
  // Colours take 4 floats per sample: vertex 2, frame 1 is sample 9, which is 36 floats in.
  EXPECT_EQ(GetMorphSample(&Arrays, 0, 2, 1), Arrays.Colors + 4 * 9);
  EXPECT_EQ(GetMorphSample(&Arrays, 1, 0, 1), Arrays.UVs + 4 * 1);
  // The second UV set starts one full set of 12 samples after the first, so vertex 0, frame 1 of
  // it is 4*(12+1).
  EXPECT_EQ(GetMorphSample(&Arrays, 2, 0, 1), Arrays.UVs + 4 * (12 + 1));
  // Set 3, vertex 3 and frame 4 are each one past the end and return null rather than an
  // out-of-range pointer.
  EXPECT_EQ(GetMorphSample(&Arrays, 3, 0, 0), nullptr);
  EXPECT_EQ(GetMorphSample(&Arrays, -2, 3, 0), nullptr);
  EXPECT_EQ(GetMorphSample(&Arrays, -2, 0, 4), nullptr);
  // The fourth float of the second UV set's first sample reads zero straight after allocation.
  EXPECT_EQ(Arrays.UVs[4 * 12 + 3], 0.0f);
  // Freeing resets the pointers to null, as the next check expects.
  FreeMorphSampleArrays(&Arrays);
  EXPECT_EQ(Arrays.Positions, nullptr);
}

// The base layout of the delta tests: a packed normal under its usual
// capitalised name, half-float UVs and 8-bit colours.
torvex_data_type_definition const PackedLayout[] = {
    MEMBER(Real32Member, "Position", 3), MEMBER(UInt32Member, "Normal", 0),
    MEMBER(Real16Member, "TextureCoordinates0", 2), MEMBER(NormalUInt8Member, "DiffuseColor0", 4), END_OF_LAYOUT};

// Mirrors PackedLayout field by field: 12 bytes of position, 4 of packed normal, 4 of half UVs and
// 4 of colour. The static_assert catches any padding that would break the raw copies below.
struct packed_vertex {
  torvex_real32 Position[3];
  torvex_uint32 Normal;
  torvex_real16 UV[2];
  torvex_uint8 Color[4];
};
static_assert(sizeof(packed_vertex) == 24, "PackedLayout is 24 bytes");

// Corner k uses position k (origin, +x, +y), a +z normal and UV (0.25k, 0.5), so corner 1 starts
// at U = 0.25.
fixture_mesh OneTriangle() {
  fixture_mesh Mesh;
  Mesh.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  fixture_triangle Triangle = {};
  for (int k = 0; k < 3; ++k) Triangle.Corners[k] = {k, {0, 0, 1}, {0.25f * k, 0.5f}, k};
  Triangle.EndsPolygon = true;
  Mesh.Triangles.push_back(Triangle);
  return Mesh;
}

// Data.Vertices points into Vertices' buffer, so resizing Vertices after CopyBuilderVertices would
// leave Data pointing at freed memory.
struct morph_copy {
  std::vector<packed_vertex> Vertices;
  torvex_vertex_data Data = {};
};

// Copies each builder vertex byte for byte as a packed_vertex, which assumes the builder was built
// with PackedLayout, then points Data at the copy under that layout.
void CopyBuilderVertices(mesh_builder const *Builder, morph_copy *Copy) {
  torvex_int32 const Count = GetMeshBuilderVertexCount(Builder);
  Copy->Vertices.resize((size_t)Count);
  for (torvex_int32 Vertex = 0; Vertex < Count; ++Vertex)
    std::memcpy(&Copy->Vertices[(size_t)Vertex], GetMeshBuilderVertex(Builder, Vertex), sizeof(packed_vertex));
  Copy->Data.Vertices = {PackedLayout, Count, Copy->Vertices.data()};
}

TEST(MakeMorphDeltas, SubtractsRealsHalvesAndPackedNormalsAndKeepsColours) {
  built_mesh Built;
  fixture_options Options;
  Options.Layout = PackedLayout;
  BuildFixtureMesh(OneTriangle(), Options, &Built);
  ASSERT_NE(Built.Data, nullptr);
  ASSERT_EQ(GetMeshBuilderVertexCount(Built.Builder), 3);
  morph_copy Morph;
  CopyBuilderVertices(Built.Builder, &Morph);
  // Vertex 1 becomes the moved morph vertex; vertices 0 and 2 stay equal to the base.
  packed_vertex &Moved = Morph.Vertices[1];
  Moved.Position[0] += 2.0f;
  Moved.Position[1] += 5e-7f;  // below 1e-6: becomes exactly 0
  torvex_real32 const Turned[3] = {0.0f, 1.0f, 0.0f};
  Moved.Normal = PackNormal101010(Turned);
  Moved.UV[0] = Real32ToReal16(0.75f);
  Moved.Color[0] = 200;
  // Before and Base are saved because MakeMorphDeltas overwrites the morph vertices in place with
  // differences from the builder's vertices.
  packed_vertex const Before = Morph.Vertices[1];
  packed_vertex const Base = *(packed_vertex const *)GetMeshBuilderVertex(Built.Builder, 1);

  MakeMorphDeltas(Built.Builder, &Morph.Data);

  EXPECT_FLOAT_EQ(Morph.Vertices[1].Position[0], 2.0f);
  // The 5e-7 shift falls below the threshold, so it must come out as exactly 0 rather than a tiny
  // float.
  EXPECT_EQ(Morph.Vertices[1].Position[1], 0.0f);
  EXPECT_EQ(Morph.Vertices[1].Position[2], 0.0f);
  // The packed normal is unpacked on both sides, not subtracted as integers.
  torvex_real32 BaseNormal[3], MorphNormal[3], Delta[3];
  UnpackNormal101010(Base.Normal, BaseNormal);
  UnpackNormal101010(Before.Normal, MorphNormal);
  for (int Axis = 0; Axis < 3; ++Axis) Delta[Axis] = MorphNormal[Axis] - BaseNormal[Axis];
  // The expected normal is the float difference, repacked.
  EXPECT_EQ(Morph.Vertices[1].Normal, PackNormal101010(Delta));
  // Subtracting the packed integers directly would give different bits.
  EXPECT_NE(Morph.Vertices[1].Normal, Before.Normal - Base.Normal);
  torvex_real32 UVDelta[1];
  UVDelta[0] = 0.75f - 0.25f;
  // Half UVs are widened, subtracted and narrowed again: 0.75 - 0.25 = 0.5.
  EXPECT_EQ(Morph.Vertices[1].UV[0], Real32ToReal16(UVDelta[0]));
  EXPECT_EQ(Morph.Vertices[1].UV[1], Real32ToReal16(0.0f));
  EXPECT_EQ(Morph.Vertices[1].Color[0], 200);  // 8-bit colours stay absolute
  // An unmoved vertex becomes all zero deltas, its normal the packing of 0.
  torvex_real32 const Zero[3] = {0, 0, 0};
  EXPECT_EQ(Morph.Vertices[0].Normal, PackNormal101010(Zero));
  EXPECT_EQ(Morph.Vertices[0].Position[0], 0.0f);
}

// The morph layout differs from the builder's only in name case. The normal turning into the
// packing of zero shows that "NORMAL" was still paired with "Normal".
TEST(MakeMorphDeltas, MatchesMembersIgnoringCase) {
  torvex_data_type_definition const LowerLayout[] = {
      MEMBER(Real32Member, "position", 3), MEMBER(UInt32Member, "NORMAL", 0),
      MEMBER(Real16Member, "texturecoordinates0", 2), MEMBER(NormalUInt8Member, "diffusecolor0", 4), END_OF_LAYOUT};
  built_mesh Built;
  fixture_options Options;
  Options.Layout = PackedLayout;
  BuildFixtureMesh(OneTriangle(), Options, &Built);
  ASSERT_NE(Built.Data, nullptr);
  morph_copy Morph;
  CopyBuilderVertices(Built.Builder, &Morph);
  Morph.Data.Vertices.Type = LowerLayout;
  Morph.Vertices[2].Position[2] = 3.0f;
  MakeMorphDeltas(Built.Builder, &Morph.Data);
  // The base Z of corner 2 is 0, so the delta stays 3.
  EXPECT_FLOAT_EQ(Morph.Vertices[2].Position[2], 3.0f);
  torvex_real32 const Zero[3] = {0, 0, 0};
  EXPECT_EQ(Morph.Vertices[2].Normal, PackNormal101010(Zero));
}

// A mesh whose targets hold deltas in the delta layout below.
torvex_data_type_definition const DeltaLayout[] = {
    MEMBER(Real32Member, "Position", 3), MEMBER(UInt32Member, "Normal", 0),
    MEMBER(Real32Member, "Tangent", 3), MEMBER(Real32Member, "TextureCoordinates0", 2), END_OF_LAYOUT};
// Mirrors DeltaLayout: 12 + 4 + 12 + 8 bytes.
struct delta_vertex {
  torvex_real32 Position[3];
  torvex_uint32 Normal;
  torvex_real32 Tangent[3];
  torvex_real32 UV[2];
};

// Vertices[0] backs target 0 and Vertices[1] backs target 2. Target 1 keeps null vertex data, and
// the filter must skip it.
struct delta_mesh {
  std::vector<delta_vertex> Vertices[2];
  torvex_vertex_data Datas[2] = {};
  torvex_morph_target Targets[3] = {};
  torvex_mesh Mesh = {};
  explicit delta_mesh(torvex_int32 VertexCount) {
    torvex_real32 const Zero[3] = {0, 0, 0};
    for (int Target = 0; Target < 2; ++Target) {
      Vertices[Target].resize((size_t)VertexCount);
      for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
        delta_vertex &V = Vertices[Target][(size_t)Vertex];
        V = delta_vertex{};
        // Position X is Target + Vertex, which is nonzero in most vertices, so Position always
        // survives filtering.
        V.Position[0] = (torvex_real32)(Target + Vertex);
        V.Normal = PackNormal101010(Zero);
        // Negative zero must count as zero, since Tangent is expected to be dropped.
        V.Tangent[1] = -0.0f;
      }
      Datas[Target].Vertices = {DeltaLayout, VertexCount, Vertices[Target].data()};
    }
    // The middle target failed its snapshot and has no vertex data.
    Targets[0].VertexData = &Datas[0];
    Targets[2].VertexData = &Datas[1];
    Mesh.MorphTargetCount = 3;
    Mesh.MorphTargets = Targets;
  }
};

// Only Position is nonzero, so each target's layout is replaced by a new one holding Position
// alone. The items are repacked at a 12-byte stride with the values kept, and true reports that
// the layout changed.
TEST(FilterZeroDeltaMembers, KeepsPositionAloneWhenOnlyPositionsMove) {
  memory_arena *Arena = NewMemoryArena();
  delta_mesh Mesh(4);
  EXPECT_TRUE(FilterZeroDeltaMembers(&Mesh.Mesh, Arena));
  for (int Target = 0; Target < 2; ++Target) {
    torvex_data_type_definition const *Layout = Mesh.Datas[Target].Vertices.Type;
    ASSERT_NE(Layout, DeltaLayout);
    EXPECT_STREQ(Layout[0].Name, "Position");
    EXPECT_EQ(Layout[1].Type, EndMember);
    torvex_real32 const *Positions = (torvex_real32 const *)Mesh.Datas[Target].Vertices.Items;
    for (int Vertex = 0; Vertex < 4; ++Vertex) {
      EXPECT_EQ(Positions[3 * Vertex], (torvex_real32)(Target + Vertex));
      EXPECT_EQ(Positions[3 * Vertex + 1], 0.0f);
    }
  }
  torvex_vertex_data const *Failed = Mesh.Targets[1].VertexData;
  EXPECT_EQ(Failed, nullptr);
  FreeMemoryArena(Arena);
}

// A single nonzero UV component in target 2 and one normal in target 0 keep those members in every
// target's layout, while Tangent, zero everywhere, is dropped.
TEST(FilterZeroDeltaMembers, KeepsAMemberThatOneVertexOfOneTargetChanges) {
  memory_arena *Arena = NewMemoryArena();
  delta_mesh Mesh(4);
  Mesh.Vertices[1][3].UV[1] = 0.5f;
  torvex_real32 const Up[3] = {0, 0, 1};
  Mesh.Vertices[0][2].Normal = PackNormal101010(Up);
  EXPECT_TRUE(FilterZeroDeltaMembers(&Mesh.Mesh, Arena));
  torvex_data_type_definition const *Layout = Mesh.Datas[1].Vertices.Type;
  EXPECT_STREQ(Layout[0].Name, "Position");
  EXPECT_STREQ(Layout[1].Name, "Normal");
  EXPECT_STREQ(Layout[2].Name, "TextureCoordinates0");
  EXPECT_EQ(Layout[3].Type, EndMember);
  // The repacked stride without Tangent: 12 + 4 + 8 bytes.
  struct kept_vertex {
    torvex_real32 Position[3];
    torvex_uint32 Normal;
    torvex_real32 UV[2];
  };
  kept_vertex const *Kept = (kept_vertex const *)Mesh.Datas[1].Vertices.Items;
  EXPECT_EQ(Kept[3].UV[1], 0.5f);
  // The target at Datas[1] is target 2, so vertex 3's X is 2 + 3 - 1... rather 1 + 3 = 4, from
  // Datas index 1 plus vertex 3.
  EXPECT_EQ(Kept[3].Position[0], 4.0f);
  kept_vertex const *First = (kept_vertex const *)Mesh.Datas[0].Vertices.Items;
  EXPECT_EQ(First[2].Normal, PackNormal101010(Up));
  FreeMemoryArena(Arena);
}

// When every member is nonzero somewhere, nothing is rebuilt: false comes back and the original
// layout pointer stays.
TEST(FilterZeroDeltaMembers, ChangesNothingWhenEveryMemberMoves) {
  memory_arena *Arena = NewMemoryArena();
  delta_mesh Mesh(2);
  torvex_real32 const Up[3] = {0, 0, 1};
  Mesh.Vertices[0][0].Normal = PackNormal101010(Up);
  Mesh.Vertices[0][0].Tangent[0] = 1.0f;
  Mesh.Vertices[0][0].UV[0] = 1.0f;
  EXPECT_FALSE(FilterZeroDeltaMembers(&Mesh.Mesh, Arena));
  torvex_data_type_definition const *Unchanged = Mesh.Datas[0].Vertices.Type;
  EXPECT_EQ(Unchanged, DeltaLayout);
  // A mesh with no targets also returns false.
  torvex_mesh Empty = {};
  EXPECT_FALSE(FilterZeroDeltaMembers(&Empty, Arena));
  FreeMemoryArena(Arena);
}

}  // namespace
