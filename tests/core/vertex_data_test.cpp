/*
 * Tests vertex-data routines. The first group checks 10-10-10 normal packing and its round trip.
 * ConvertVertexLayouts matches members by name regardless of case, converts their kinds, and packs
 * and unpacks normals. It builds a QTangent from a tangent frame, and its fast path is checked
 * against CopyVertex and PairVertexMembers with ConvertPairedVertex. Further tests cover
 * EnsureExactOneNorm on weights, bone counts, TransformVertices, the channel setters and
 * CopyMeshVertices on morph targets. Layouts are member vectors closed by an end record, and byte
 * offsets follow GetTotalObjectSize.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "math_test_support.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_math.h"
#include "torvex_vertex_data.h"

namespace {

// A member record with no reference. Width 0 counts as one element in the layouts below.
torvex_data_type_definition Member(member_type Kind, char const *Name, torvex_int32 Width) {
  return {Kind, Name, nullptr, Width, {0, 0, 0}, 0};
}
// The end record that closes every layout built here.
torvex_data_type_definition const End = {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};

// A layout held by the test: members, then the end record.
struct layout {
  std::vector<torvex_data_type_definition> Members;
  // Appending End here makes Type() a terminated layout that the library can walk.
  layout(std::initializer_list<torvex_data_type_definition> List) : Members(List) { Members.push_back(End); }
  torvex_data_type_definition const *Type() const { return Members.data(); }
  // Bytes per vertex for this layout.
  torvex_int32 Size() const { return GetTotalObjectSize(Members.data()); }
};

// Reads a value at any byte offset through memcpy, so unaligned members can be read without
// breaking alignment rules.
template <class T> T At(std::vector<torvex_uint8> const &Bytes, size_t Offset) {
  T Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

// Components a rounding error below 0 used to pack as 511 and those at or
// above it as 512, so corners whose normals differed by that much around 0
// stopped welding.
TEST(PackNormal101010, PacksToTheNearestCodeClampsAndTurnsNaNToTheMiddle) {
  // Fields holds the three expected 10-bit codes, x first. Codes map -1 to 0 and 1 to 1023, so
  // code = (v + 1) × 511.5. For example, 0.5 gives 767.25 and packs as 767, and 2 and -7 clamp to
  // 1023 and 0.
  struct {
    torvex_real32 In[3];
    torvex_uint32 Fields[3];
  } const Cases[] = {
      {{1, -1, 0}, {1023, 0, 512}},  // 0 lies halfway: 511.5 rounds up
      {{2, -7, 0.5f}, {1023, 0, 767}},
      {{-0.0009f, 0.0009f, 0.999f}, {511, 512, 1022}},
      {{std::numeric_limits<torvex_real32>::quiet_NaN(), 1, -1}, {512, 1023, 0}},
      // A rounding error either side of 0 packs as 0 does; beyond it the
      // codes are the nearest ones as before.
      {{-1e-8f, -1.9e-7f, -9.9e-7f}, {512, 512, 512}},
      {{1e-8f, 1.9e-7f, 9.9e-7f}, {512, 512, 512}},
      {{-1.1e-6f, -0.00097752f, 1.1e-6f}, {511, 511, 512}},
  };
  for (auto const &Case : Cases) {
    torvex_uint32 const Packed = PackNormal101010(Case.In);
    // x occupies bits 0 to 9, y bits 10 to 19 and z bits 20 to 29.
    EXPECT_EQ(Case.Fields[0] | Case.Fields[1] << 10 | Case.Fields[2] << 20, Packed);
  }
  torvex_real32 Out[3];
  // No code unpacks to exactly 0, because 0 lies between codes 511 and 512. Code 511 comes back as
  // a small negative value, while 1023 and 0 come back as exactly 1 and -1.
  UnpackNormal101010(511u | 1023u << 10, Out);
  EXPECT_NEAR(-0.00097752f, Out[0], 1e-8f);
  EXPECT_NE(0.0f, Out[0]);
  EXPECT_EQ(1.0f, Out[1]);
  EXPECT_EQ(-1.0f, Out[2]);
}

// Packing truncated, so 84 of the 1,024 codes came back one lower after an
// unpack: a packed normal did not survive its own round trip, and corners
// compared after one did not weld.
TEST(PackNormal101010, EveryCodeSurvivesItsOwnRoundTrip) {
  for (torvex_uint32 Code = 0; Code < 1024; ++Code) {
    // Each field gets a different code: Code, its mirror 1023 - Code, and Code XOR 0x155. The XOR
    // stays within 10 bits because 0x155 is below 1024.
    torvex_uint32 const Packed = Code | (1023 - Code) << 10 | (Code ^ 0x155) << 20;
    torvex_real32 Vector[3];
    UnpackNormal101010(Packed, Vector);
    ASSERT_EQ(Packed, PackNormal101010(Vector)) << "code " << Code;
  }
}

TEST(ConvertVertexLayouts, PacksAndUnpacksNormalsOfAnotherKindByName) {
  // The destination names differ in case from the source. Normal and Binormal are real32 triples
  // going to UInt32, so they are packed. Colour makes the same kind change but is not a normal, so
  // its first element converts as an ordinary number. Position lands at offset 12 after the three
  // 4-byte members, with its z at 20.
  layout const Floats{Member(Real32Member, "Position", 3), Member(Real32Member, "Normal", 3),
                      Member(Real32Member, "Binormal", 3), Member(Real32Member, "Colour", 3)};
  layout const Packed{Member(UInt32Member, "normal", 0), Member(UInt32Member, "BINORMAL", 0),
                      Member(UInt32Member, "Colour", 0), Member(Real32Member, "Position", 3)};
  torvex_real32 const Source[12] = {5, 6, 7, 1, -1, 0, 0, 1, 0, 3, 0, 0};
  torvex_uint8 Out[24];
  ConvertVertexLayouts(1, Floats.Type(), Source, Packed.Type(), Out);
  std::vector<torvex_uint8> Bytes(Out, Out + 24);
  // Normal (1, -1, 0) packs to codes 1023, 0 and 512. Binormal (0, 1, 0) packs to 512, 1023 and
  // 512.
  EXPECT_EQ(1023u | 0u << 10 | 512u << 20, At<torvex_uint32>(Bytes, 0));
  EXPECT_EQ(512u | 1023u << 10 | 512u << 20, At<torvex_uint32>(Bytes, 4));
  EXPECT_EQ(3u, At<torvex_uint32>(Bytes, 8)) << "not a normal: the ordinary conversion";
  EXPECT_EQ(7.0f, At<torvex_real32>(Bytes, 20));
  torvex_real32 Back[12];
  // On the way back, code 512 unpacks to about +0.00097752 rather than 0, so the z component is
  // checked with a tolerance.
  ConvertVertexLayouts(1, Packed.Type(), Out, Floats.Type(), Back);
  EXPECT_EQ(1.0f, Back[3]);
  EXPECT_EQ(-1.0f, Back[4]);
  EXPECT_NEAR(0.00097752f, Back[5], 1e-8f);
}

// Layouts drawn from a pool whose names keep one kind each, so every pair
// takes the fast path; CopyVertex is the member-by-member conversion, and
// paired members must give its bytes too.
TEST(ConvertVertexLayouts, FastPathGivesTheBytesOfTheMemberConversion) {
  struct pooled { member_type Kind; char const *Name; };
  // Each name in the pool has a single kind, and every layout draws from this one pool.
  pooled const Pool[] = {{Real32Member, "Position"},       {UInt8Member, "BoneIndices"},
                         {NormalUInt8Member, "BoneWeights"}, {BinormalInt16Member, "QTangent"},
                         {Real16Member, "TextureCoordinates0"}, {Int32Member, "Extra"},
                         {Real32Member, "Normal"},          {NormalUInt16Member, "DiffuseColor0"}};
  test_random Random(29);
  for (int Round = 0; Round < 200; ++Round) {
    layout Layouts[2] = {{}, {}};
    for (layout &L : Layouts) {
      L.Members.clear();
      torvex_uint32 Taken = 0;
      // Between 1 and 8 picks. A repeated pick is skipped, so a name appears at most once in a
      // layout.
      torvex_uint32 const Count = 1 + Random.Next() % 8;
      for (torvex_uint32 Index = 0; Index < Count; ++Index) {
        torvex_uint32 const Pick = Random.Next() % 8;
        if (Taken & (1u << Pick)) continue;
        Taken |= 1u << Pick;
        // Widths 0 to 4, with 0 counting as one element.
        L.Members.push_back(Member(Pool[Pick].Kind, Pool[Pick].Name, (torvex_int32)(Random.Next() % 5)));
      }
      L.Members.push_back(End);
    }
    if (Round % 4 == 0) Layouts[1] = Layouts[0];  // identical layouts: the block copy
    torvex_int32 const Count = 5;
    std::vector<torvex_uint8> Source((size_t)(Count * Layouts[0].Size()));
    for (torvex_uint8 &Byte : Source) Byte = (torvex_uint8)Random.Next();
    // The two outputs start with different fill bytes. A byte that one path writes and the other
    // leaves untouched then makes the vectors differ.
    std::vector<torvex_uint8> Fast((size_t)(Count * Layouts[1].Size()), 0xCD);
    std::vector<torvex_uint8> General(Fast.size(), 0xAB);
    ConvertVertexLayouts(Count, Layouts[0].Type(), Source.data(), Layouts[1].Type(), Fast.data());
    for (torvex_int32 Vertex = 0; Vertex < Count; ++Vertex)
      CopyVertex(Layouts[0].Type(), Source.data(), Vertex, Layouts[1].Type(),
                 General.data() + Vertex * Layouts[1].Size());
    ASSERT_EQ(General, Fast) << "round " << Round;
    // One pair slot per destination record, end record included, which is enough for any
    // PairCount.
    std::vector<vertex_member_pair> Pairs(Layouts[1].Members.size());
    torvex_int32 const PairCount = PairVertexMembers(Layouts[0].Type(), Layouts[1].Type(), Pairs.data());
    std::vector<torvex_uint8> Paired(Fast.size(), 0x77);
    for (torvex_int32 Vertex = 0; Vertex < Count; ++Vertex)
      ConvertPairedVertex(Pairs.data(), PairCount, true, Source.data() + Vertex * Layouts[0].Size(),
                          Paired.data() + Vertex * Layouts[1].Size());
    ASSERT_EQ(General, Paired) << "round " << Round;
  }
}

struct qtangent_case {
  char const *What;
  torvex_real32 Frame[9];  // T, B, N
  member_type Kind;
  torvex_real32 ExpectedW;  // after storage; NaN: only the sign is checked
  bool WNegative;
};

TEST(ConvertVertexLayouts, QTangentCarriesHandednessInTheSignOfW) {
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  qtangent_case const Cases[] = {
      {"right-handed identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, Real32Member, 1.0f, false},
      {"left-handed", {1, 0, 0, 0, 1, 0, 0, 0, -1}, Real32Member, NaN, true},
      {"left-handed, w = 0, 16-bit", {1, 0, 0, 0, -1, 0, 0, 0, 1}, BinormalInt16Member, -1.0f / 32767.0f, true},
      {"right-handed half turn", {1, 0, 0, 0, -1, 0, 0, 0, -1}, Real32Member, 0.0f, false},
      {"degenerate tangent", {0, 0, 0, 0, 1, 0, 0, 0, 1}, Real32Member, 1.0f, false},
      {"skewed right-handed", {1, 0.2f, 0, 0.1f, 1, 0, 0, 0, 2}, BinormalInt8Member, NaN, false},
  };
  layout const Source{Member(Real32Member, "Tangent", 3), Member(Real32Member, "Binormal", 3),
                      Member(Real32Member, "Normal", 3)};
  for (auto const &Case : Cases) {
    layout const Dest{Member(Real32Member, "Position", 3), Member(Case.Kind, "QTangent", 4)};
    std::vector<torvex_uint8> Out((size_t)Dest.Size(), 0xEE);
    ConvertVertexLayouts(1, Source.Type(), Case.Frame, Dest.Type(), Out.data());
    torvex_real32 Q[4];
    // The stored QTangent is converted back to floats, so every storage kind is read the same way.
    layout const Floats{Member(Real32Member, "QTangent", 4)};
    ConvertVertexLayouts(1, Dest.Type(), Out.data(), Floats.Type(), Q);
    EXPECT_EQ(0.0f, At<torvex_real32>(Out, 0)) << Case.What << ": unmatched members cleared";
    // Unit length is checked only for real32, since the integer kinds round each component.
    if (Case.Kind == Real32Member) {
      EXPECT_NEAR(1.0f, std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]), 1e-5f) << Case.What;
    }
    EXPECT_EQ(Case.WNegative, std::signbit(Q[3])) << Case.What;
    if (Case.ExpectedW == Case.ExpectedW) {
      EXPECT_FLOAT_EQ(Case.ExpectedW, Q[3]) << Case.What;
    }
  }
}

TEST(ConvertVertexLayouts, QTangentFromTangentBinormalCrossWhenThereIsNoNormal) {
  layout const Source{Member(Real32Member, "Tangent", 3), Member(Real32Member, "Binormal", 3),
                      Member(Real32Member, "TangentBinormalCross", 3)};
  layout const Dest{Member(Real32Member, "QTangent", 4)};
  // T = (0,1,0), B = (-1,0,0) and their cross product (0,0,1) form a quarter turn about z. That
  // turn is the quaternion (0, 0, sin 45°, cos 45°) in x, y, z, w order.
  torvex_real32 const Frame[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // a quarter turn about z
  torvex_real32 Q[4];
  ConvertVertexLayouts(1, Source.Type(), Frame, Dest.Type(), Q);
  torvex_real32 const Expected[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
  ExpectNear4(Expected, Q, 1e-6f);
}

struct norm_case {
  member_type Kind;
  torvex_int32 Width;
  std::vector<torvex_int32> In, Out;
};

// Narrows the inputs to the member's element type, runs EnsureExactOneNorm in place, and widens
// the result back to int32 for comparison.
template <class T> std::vector<torvex_int32> RunNorm(norm_case const &Case) {
  std::vector<T> Values(Case.In.begin(), Case.In.end());
  torvex_data_type_definition const Weights = Member(Case.Kind, "BoneWeights", Case.Width);
  EnsureExactOneNorm(&Weights, Values.data());
  return std::vector<torvex_int32>(Values.begin(), Values.end());
}

TEST(EnsureExactOneNorm, SpreadsShortfallFromTheFrontAndTakesExcessFromTheBack) {
  norm_case const Cases[] = {
      {NormalUInt8Member, 4, {200, 50, 0, 0}, {202, 51, 1, 1}},
      {NormalUInt8Member, 2, {255, 10}, {250, 5}},
      {NormalUInt8Member, 0, {3}, {255}},  // width 0 is one value
      {BinormalInt8Member, 3, {100, -5, 0}, {111, 6, 10}},
      {BinormalInt16Member, 2, {32767, 1}, {32767, 0}},
      {NormalUInt16Member, 2, {65535, 65535}, {32768, 32767}},
  };
  for (auto const &Case : Cases) {
    std::vector<torvex_int32> Out;
    switch (Case.Kind) {
      case NormalUInt8Member: Out = RunNorm<torvex_uint8>(Case); break;
      case BinormalInt8Member: Out = RunNorm<torvex_int8>(Case); break;
      case BinormalInt16Member: Out = RunNorm<torvex_int16>(Case); break;
      // The default branch covers the one remaining case kind, NormalUInt16Member.
      default: Out = RunNorm<torvex_uint16>(Case); break;
    }
    EXPECT_EQ(Case.Out, Out) << "kind " << Case.Kind << " width " << Case.Width;
  }
}

TEST(EnsureExactOneNorm, LeavesRealsAndRefusesOtherKinds) {
  log_capture Log;
  torvex_real32 Reals[2] = {0.25f, 0.25f};
  torvex_data_type_definition const RealWeights = Member(Real32Member, "BoneWeights", 2);
  // Real weights are left as they are, with nothing logged.
  EnsureExactOneNorm(&RealWeights, Reals);
  EXPECT_EQ(0.25f, Reals[1]);
  EXPECT_TRUE(Log.Messages.empty());
  torvex_int32 Ints[2] = {3, 4};
  torvex_data_type_definition const IntWeights = Member(Int32Member, "BoneWeights", 2);
  // Int32 weights are refused: the values stay unchanged and the call logs an error under the mesh
  // origin.
  EnsureExactOneNorm(&IntWeights, Ints);
  EXPECT_EQ(4, Ints[1]);
  EXPECT_TRUE(Log.Contains("EnsureExactOneNorm called on unsupported type 19"));
  EXPECT_EQ(MeshLogOrigin, Log.Messages.at(0).Origin);
}

TEST(VertexMembers, SpatialNamesMatchExactlyAndBoneCountComesFromWeightsThenIndices) {
  // Spatial names must match exactly, so "position" in lower case is not spatial, and a null name
  // returns false.
  EXPECT_TRUE(IsSpatialVertexMember("TangentBinormalCross"));
  EXPECT_TRUE(IsSpatialVertexMember("BoneIndices"));
  EXPECT_FALSE(IsSpatialVertexMember("position"));
  EXPECT_FALSE(IsSpatialVertexMember("TextureCoordinates0"));
  EXPECT_FALSE(IsSpatialVertexMember(nullptr));
  layout const Both{Member(UInt8Member, "BoneIndices", 2), Member(NormalUInt8Member, "boneweights", 4)};
  layout const Indices{Member(UInt8Member, "BoneIndices", 3)};
  layout const Neither{Member(Real32Member, "Position", 3)};
  layout const OneWide{Member(Real32Member, "BoneWeights", 0)};
  // The weights width wins over the indices width (4 over 2). The weights name is matched
  // regardless of case, and a width of 0 counts as one bone.
  EXPECT_EQ(4, GetVertexBoneCount(Both.Type()));
  EXPECT_EQ(3, GetVertexBoneCount(Indices.Type()));
  EXPECT_EQ(0, GetVertexBoneCount(Neither.Type()));
  EXPECT_EQ(1, GetVertexBoneCount(OneWide.Type()));
}

TEST(TransformVertices, MirrorsPositionsAndDirectionsThroughPackedNormals) {
  // Offsets are Position 0, packed Normal 12, Tangent 16 and Tag 28, for 32 bytes in all.
  layout const Layout{Member(Real32Member, "Position", 3), Member(UInt32Member, "Normal", 0),
                      Member(Real32Member, "Tangent", 3), Member(Int32Member, "Tag", 0)};
  torvex_real32 const L[9] = {2, 0, 0, 0, 2, 0, 0, 0, -2};
  torvex_real32 const LInverse[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, -0.5f};
  torvex_real32 const Offset[3] = {10, 20, 30};
  std::vector<torvex_uint8> Vertex((size_t)Layout.Size());
  torvex_real32 const Position[3] = {1, 2, 3}, Normal[3] = {0, 0, 1}, Tangent[3] = {0, 3, 4};
  torvex_uint32 const Packed = PackNormal101010(Normal);
  torvex_int32 const Tag = 77;
  std::memcpy(&Vertex[0], Position, 12);
  std::memcpy(&Vertex[12], &Packed, 4);
  std::memcpy(&Vertex[16], Tangent, 12);
  std::memcpy(&Vertex[28], &Tag, 4);
  // Position becomes L × (1, 2, 3) + Offset = (2, 4, -6) + (10, 20, 30) = (12, 24, 24). The z
  // mirror flips the normal, and the tangent (0, 3, 4) is scaled, mirrored and renormalized to (0,
  // 0.6, -0.8). The Int32 Tag is not touched.
  TransformVertices(1, Layout.Type(), Vertex.data(), Offset, L, LInverse, 1, 0);
  torvex_real32 Out[3];
  std::memcpy(Out, &Vertex[0], 12);
  torvex_real32 const ExpectedPosition[3] = {12, 24, 24};
  ExpectNear3(ExpectedPosition, Out, 0);
  UnpackNormal101010(At<torvex_uint32>(Vertex, 12), Out);
  torvex_real32 const ExpectedNormal[3] = {0, 0, -1};
  // The wider tolerance allows for the 10-bit codes of the repacked normal.
  ExpectNear3(ExpectedNormal, Out, 2e-3f);
  std::memcpy(Out, &Vertex[16], 12);
  torvex_real32 const ExpectedTangent[3] = {0, 0.6f, -0.8f};
  ExpectNear3(ExpectedTangent, Out, 1e-6f);
  EXPECT_EQ(77, At<torvex_int32>(Vertex, 28));
}

TEST(TransformVertices, DeltasAreNotTranslatedAndKeepLengthUnderUniformScale) {
  layout const Layout{Member(Real32Member, "Position", 3), Member(Real32Member, "Normal", 3)};
  // Row-major: L maps (1, 0, 0) to (0, 0, -3).
  torvex_real32 const L[9] = {0, 0, 3, 0, 3, 0, -3, 0, 0};  // a turn about y, scaled 3
  torvex_real32 LInverse[9];
  ASSERT_TRUE(InvertMatrix3x3(LInverse, L));
  torvex_real32 const Offset[3] = {5, 5, 5};
  torvex_real32 Vertex[6] = {1, 0, 0, 0.5f, 0, 0};
  log_capture Log;
  // The offset is not added, so the delta (1, 0, 0) becomes (0, 0, -3). With renormalizing off,
  // the normal (0.5, 0, 0) keeps length 0.5 under the uniform scale.
  TransformVertices(1, Layout.Type(), Vertex, Offset, L, LInverse, 0, 1);
  torvex_real32 const Expected[6] = {0, 0, -3, 0, 0, -0.5f};
  ExpectNear3(Expected, Vertex, 1e-6f);
  ExpectNear3(Expected + 3, Vertex + 3, 1e-6f);
  EXPECT_TRUE(Log.Messages.empty());

  torvex_real32 const Stretch[9] = {1, 0, 0, 0, 2, 0, 0, 0, 1};
  torvex_real32 const StretchInverse[9] = {1, 0, 0, 0, 0.5f, 0, 0, 0, 1};
  // A non-uniform stretch logs one warning, and renormalizing deltas logs another. The normal
  // still ends up at unit length.
  TransformVertices(1, Layout.Type(), Vertex, Offset, Stretch, StretchInverse, 1, 1);
  EXPECT_TRUE(Log.Contains("It appears that the scale in TransformVertices is non-uniform"));
  EXPECT_TRUE(Log.Contains("Really unlikely that you want to renormalize morph deltas."));
  EXPECT_NEAR(1.0f, VectorLength3(Vertex + 3), 1e-6f) << "still normalised";
}

TEST(SetVertexChannels, WriteOnlyTheNumberedMemberInItsKind) {
  layout const Layout{Member(Real32Member, "Position", 3), Member(Real32Member, "TextureCoordinates1", 2),
                      Member(NormalUInt8Member, "DiffuseColor0", 4)};
  std::vector<torvex_uint8> Vertex((size_t)Layout.Size(), 0x11);
  torvex_real32 const UVW[3] = {0.25f, 0.75f, 9};
  torvex_real32 const Colour[3] = {1, 0, 0.5f};
  // Only two of the three UVW values fit the two-wide member, so the 9 is dropped.
  SetVertexTextureCoordinates(Layout.Type(), Vertex.data(), 1, UVW);
  SetVertexTextureCoordinates(Layout.Type(), Vertex.data(), 0, UVW);  // no such member
  SetVertexDiffuseColor(Layout.Type(), Vertex.data(), 0, Colour);
  EXPECT_EQ(0x11u, Vertex[0]);
  EXPECT_EQ(0.25f, At<torvex_real32>(Vertex, 12));
  EXPECT_EQ(0.75f, At<torvex_real32>(Vertex, 16));
  // Colour converts to normalized bytes: 1 becomes 255, 0 becomes 0, and 0.5 × 255 = 127.5 rounds
  // to 128.
  EXPECT_EQ(255, Vertex[20]);
  EXPECT_EQ(0, Vertex[21]);
  EXPECT_EQ(128, Vertex[22]);
  EXPECT_EQ(0x11u, Vertex[23]) << "the fourth colour element has no source";
}

TEST(CopyMeshVertices, ConvertsATargetAndRefusesMissingOnes) {
  layout const Source{Member(Real32Member, "Position", 3), Member(Real32Member, "Normal", 3)};
  layout const Dest{Member(Real32Member, "Normal", 3)};
  torvex_real32 Vertices[12] = {1, 2, 3, 0, 1, 0, 4, 5, 6, 1, 0, 0};
  torvex_vertex_data Data;
  // Each object starts from its empty form before the fields the call reads are set.
  MakeEmptyDataTypeObject(torvex_vertex_data_type, &Data);
  Data.Vertices = {Source.Type(), 2, Vertices};
  torvex_vertex_data Empty;
  MakeEmptyDataTypeObject(torvex_vertex_data_type, &Empty);
  torvex_morph_target Targets[2] = {{"smile", &Data, 0}, {"frown", &Empty, 0}};
  torvex_mesh Mesh;
  MakeEmptyDataTypeObject(torvex_mesh_type, &Mesh);
  Mesh.Name = "Head";
  Mesh.MorphTargetCount = 2;
  Mesh.MorphTargets = Targets;
  torvex_real32 Out[6] = {};
  log_capture Log;
  CopyMeshVertices(&Mesh, 0, Dest.Type(), Out);
  // Only Normal is copied: the first vertex's (0, 1, 0) gives Out[1] and the second's (1, 0, 0)
  // gives Out[3].
  EXPECT_EQ(1.0f, Out[1]);
  EXPECT_EQ(1.0f, Out[3]);
  EXPECT_TRUE(Log.Messages.empty());
  torvex_real32 Untouched[6] = {7, 7, 7, 7, 7, 7};
  // A target with no vertices adds one message, and index 2, past MorphTargetCount, adds two more.
  // Neither call writes to the buffer.
  CopyMeshVertices(&Mesh, 1, Dest.Type(), Untouched);
  EXPECT_EQ(1u, Log.Messages.size());
  CopyMeshVertices(&Mesh, 2, Dest.Type(), Untouched);
  EXPECT_EQ(3u, Log.Messages.size());
  EXPECT_TRUE(Log.Contains("Parameter check failed."));
  EXPECT_TRUE(Log.Contains("Mesh \"Head\" has no vertices."));
  EXPECT_EQ(7.0f, Untouched[0]);
}

}  // namespace
