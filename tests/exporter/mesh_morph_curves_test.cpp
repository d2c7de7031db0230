// Vertex morph curves: per-vertex samples fitted into the tool_mesh's table
// and written as vertex annotation sets.
#include "torvex_mesh_morph_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh_fixture.h"
#include "test_support.h"
#include "torvex_bspline_evaluation.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_compression.h"
#include "torvex_curve_formats.h"
#include "torvex_data_model.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_morph_targets.h"
#include "torvex_scene_parser.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {

// The second argument moves where texture coordinate names begin: with 3, sets 2 to 4 are colours
// and set 5 is TextureCoordinates0; with 0, set 2 already is TextureCoordinates0.
TEST(VertexMorphCurveSetNames, FollowTheSetOrder) {
  struct name_case {
    torvex_int32 Set;
    char const *Name;
  };
  name_case const Cases[] = {{0, "VertexMorphCurvePosition"},          {1, "VertexMorphCurveNormal"},
                             {2, "VertexMorphCurveDiffuseColor"},      {3, "VertexMorphCurveSpecularColor"},
                             {4, "VertexMorphCurveColor2"},            {5, "VertexMorphCurveTextureCoordinates0"},
                             {6, "VertexMorphCurveTextureCoordinates1"}};
  for (name_case const &Case : Cases) {
    char Name[64];
    FormatVertexMorphCurveSetName(Case.Set, 3, Name, sizeof(Name));
    EXPECT_STREQ(Name, Case.Name);
  }
  char Name[64];
  FormatVertexMorphCurveSetName(2, 0, Name, sizeof(Name));
  EXPECT_STREQ(Name, "VertexMorphCurveTextureCoordinates0");
}

// Sets[0] configures the position fit; its 0.01 is the tolerance that the warnings below quote as
// "against 0.01".
morph_curve_settings DefaultCurveSettings() {
  morph_curve_settings Settings = {};
  // Degree 1: the solver's degree-2 fits of a straight line over 11 samples
  // stop at five knots, 0.014 off.
  Settings.Sets[0] = {1, 0.01f, 10.0f, 10.0f};
  Settings.Sets[1] = {1, 0.01f, 0.2f, 0.2f};
  Settings.Sets[2] = {1, 0.01f, 0.2f, 0.2f};
  Settings.Sets[3] = {1, 0.0009765625f, 0.1f, 0.1f};
  Settings.Quantized = true;
  Settings.TradeSizeForError = true;
  return Settings;
}

// A quad of two triangles with opposite normals, so positions 0 and 2 each
// get a second vertex: 6 vertices over 4 position vertices.
fixture_mesh FoldedQuad() {
  fixture_mesh Mesh;
  Mesh.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  fixture_triangle Up = {}, Down = {};
  for (int k = 0; k < 3; ++k) {
    Up.Corners[k] = {k, {0, 0, 1}, {0, 0}, k};
    // Down's corners map k to positions 0, 2 and 3, so it shares positions 0 and 2 with Up but has
    // the opposite normal.
    Down.Corners[k] = {k == 0 ? 0 : k + 1, {0, 0, -1}, {0, 0}, k};
  }
  Up.EndsPolygon = Down.EndsPolygon = true;
  Mesh.Triangles = {Up, Down};
  return Mesh;
}

// Each test gets a fresh arena and string table, the folded quad's 6 built vertices and 11 frames
// of samples; Fit writes the curves into Mesh, which the annotation tests then read.
struct morph_curve_fixture : ::testing::Test {
  memory_arena *Arena = nullptr;
  phase_context Context = {};
  tool_mesh Mesh = {};
  built_mesh Built;
  morph_sample_arrays Samples = {};
  torvex_int32 VertexCount = 0;
  // 11 samples 1/30 s apart cover 10 frames, a third of a second.
  static constexpr torvex_int32 Frames = 11;
  static constexpr torvex_real32 FrameStep = 1.0f / 30.0f;

  void SetUp() override {
    Arena = NewMemoryArena();
    Context.Arena = Arena;
    Context.Strings = NewStringTable();
    BuildFixtureMesh(FoldedQuad(), fixture_options{}, &Built);
    ASSERT_NE(Built.Data, nullptr);
    VertexCount = GetMeshBuilderVertexCount(Built.Builder);
    ASSERT_EQ(VertexCount, 6);
    // Samples are addressed by set: -2 holds positions, -1 normals and 0 the first texture
    // coordinate set, as the writes below show.
    ASSERT_TRUE(AllocateMorphSampleArrays(&Samples, VertexCount, Frames, 0, 1, "Quad"));
    // Every vertex of position vertex 0 moves along x by one per frame; the
    // rest stand still. Normals and UVs never change.
    for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
      // Builder vertex i is read as a fixture_vertex to take its position and normal.
      fixture_vertex const *Base = (fixture_vertex const *)GetMeshBuilderVertex(Built.Builder, Vertex);
      // Only position vertex 0, at (0, 0), moves, and both of its vertices, one per triangle,
      // match.
      bool const Moves = Base->Position[0] == 0.0f && Base->Position[1] == 0.0f;
      for (torvex_int32 Frame = 0; Frame < Frames; ++Frame) {
        torvex_real32 *Position = GetMorphSample(&Samples, -2, Vertex, Frame);
        for (int Axis = 0; Axis < 3; ++Axis) Position[Axis] = Base->Position[Axis];
        // x grows by 1 a frame, so at frame 10 a moving vertex is 10 from its first sample.
        if (Moves) Position[0] += (torvex_real32)Frame;
        torvex_real32 *Normal = GetMorphSample(&Samples, -1, Vertex, Frame);
        for (int Axis = 0; Axis < 3; ++Axis) Normal[Axis] = Base->Normal[Axis];
        torvex_real32 *UV = GetMorphSample(&Samples, 0, Vertex, Frame);
        UV[0] = 0.5f, UV[1] = 0.25f, UV[2] = 1.0f, UV[3] = 1.0f;
      }
    }
  }
  // Frees the samples, the string table and the arena in the reverse of their creation.
  void TearDown() override {
    FreeMorphSampleArrays(&Samples);
    FreeStringTable(Context.Strings);
    FreeMemoryArena(Arena);
  }
  bool Moves(torvex_int32 Vertex) const {
    fixture_vertex const *Base = (fixture_vertex const *)GetMeshBuilderVertex(Built.Builder, Vertex);
    return Base->Position[0] == 0.0f && Base->Position[1] == 0.0f;
  }
  // ASSERT_TRUE inside a helper only returns from the helper, so the calling test carries on after
  // a failed build.
  void Fit() {
    morph_curve_settings const Settings = DefaultCurveSettings();
    ASSERT_TRUE(BuildVertexMorphCurves(&Context, &Mesh, &Settings, &Samples, FrameStep, "Quad"));
  }
};

TEST_F(morph_curve_fixture, CurvesReproduceTheSamplesAndNameTheSets) {
  log_capture Log;
  Fit();
  ASSERT_EQ(Mesh.MorphCurveVertexCount, VertexCount);
  ASSERT_EQ(Mesh.MorphCurveSetCount, 3);
  EXPECT_STREQ(Mesh.MorphCurveSetNames[0], "VertexMorphCurvePosition");
  EXPECT_STREQ(Mesh.MorphCurveSetNames[1], "VertexMorphCurveNormal");
  EXPECT_STREQ(Mesh.MorphCurveSetNames[2], "VertexMorphCurveTextureCoordinates0");
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
    // Curves are stored set after set, MorphCurves[Set * VertexCount + Vertex], so here three
    // blocks of 6.
    torvex_curve2 const *Position = &Mesh.MorphCurves[Vertex];
    // A still vertex fits to a constant or identity curve; a moving one must fit to neither.
    EXPECT_EQ(CurveIsConstant(Position) || CurveIsIdentity(Position), !Moves(Vertex)) << Vertex;
    for (torvex_int32 Frame = 0; Frame < Frames; ++Frame) {
      // Curves are sampled at Frame * FrameStep, the same spacing passed to
      // BuildVertexMorphCurves.
      curve_sample_context Time = {Frame * FrameStep, 0.0f, 0, 0, 0};
      torvex_real32 Value[3];
      EvaluateCurveAtTime(&Time, 3, Position, Value, nullptr, false);
      torvex_real32 const *Expected = GetMorphSample(&Samples, -2, Vertex, Frame);
      for (int Axis = 0; Axis < 3; ++Axis) EXPECT_NEAR(Value[Axis], Expected[Axis], 0.01f) << Vertex << " " << Frame;
    }
    // Normal and TextureCoordinates0 samples never change, so their curves are constant.
    EXPECT_TRUE(CurveIsConstant(&Mesh.MorphCurves[VertexCount + Vertex]));
    EXPECT_TRUE(CurveIsConstant(&Mesh.MorphCurves[2 * VertexCount + Vertex]));
  }
  EXPECT_FALSE(Log.Contains("didn't achieve")) << Log.All();
}

// Fits that misreport themselves: every curve holds its first sample (off
// by a moving vertex's whole ramp) and claims to be within its tolerance,
// or passes through every sample (keyed) and claims to miss it.
bool StoreFirstSample = true;
// Has the signature of VertexMorphCurveFitter so it can be assigned to it; the solver and the
// second argument are not used.
torvex_curve2 *MisreportingFitter(bspline_solver *, torvex_int32, compress_curve_parameters const *Parameters,
                                  torvex_real32 const *Samples, torvex_int32 Dimension, torvex_int32 SampleCount,
                                  torvex_real32 KnotScale, bool *AchievedTolerance) {
  // Both branches report the opposite of what they store: the held curve claims to be within, the
  // keyed one claims a miss.
  if (AchievedTolerance) *AchievedTolerance = StoreFirstSample;
  if (StoreFirstSample) return BuildReducedCurve(Parameters->ConstantFormat, 0, Dimension, 1, Samples, SampleCount);
  std::vector<torvex_real32> Knots;
  // One knot per sample at s * KnotScale, so the degree-1 curve passes through each sample.
  for (torvex_int32 s = 0; s < SampleCount; ++s) Knots.push_back((torvex_real32)s * KnotScale);
  curve_builder *Builder = BeginCurve(torvex_curve_data_DaK32fC32f_type, 1, Dimension, SampleCount);
  if (!Builder) return nullptr;
  // Builder->Knots points into the local vector, which stays alive until EndCurve has returned.
  Builder->Knots = Knots.data();
  Builder->Controls = Samples;
  return EndCurve(Builder);
}

// Whole-text equality, so the expected suffix after the track name must match the warning exactly.
bool HasMessage(log_capture const &Log, std::string const &Text) {
  for (captured_log_message const &Message : Log.Messages)
    if (Message.Text == Text) return true;
  return false;
}

// Each stored curve is measured at its samples, as the animation phase
// measures its tracks, whatever its fit reported: every one outside its
// tolerance is named with the error measured, and its set ends with the
// summary; curves inside are not named, and their set has no summary. Far
// from the origin the warning says why real32 values cannot be within.
TEST_F(morph_curve_fixture, StoredCurvesAreMeasuredAndEachOneOutsideIsNamed) {
  struct named_case {
    char const *Name;
    bool FirstSample;      // the fit stores the first sample and claims to be within; else keyed, claiming a miss
    torvex_real32 Offset;  // added to every position of the moving vertices
    char const *Named;     // the warning of a moving vertex after its track's name, or null: none
  } const Cases[] = {
      {"held at its first sample, claimed within", true, 0.0f,
       " misses its Position curve tolerance: 10 against 0.01; no stored form of its samples is within it"},
      {"held at its first sample far from the origin", true, 1e6f,
       " misses its Position curve tolerance: up to 10 against 0.01; its values reach 1.00001e+06, where real32 "
       "values lie 0.0625 apart, so no stored form can be within it"},
      {"keyed through every sample, claimed missed", false, 0.0f, nullptr},
  };
  // Near 1e6, adjacent real32 values lie 0.0625 apart, so samples of 1e6 + Frame cannot be stored
  // any closer than that.
  for (named_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Moving vertices' x becomes Frame + Offset; the Moves test in the loop condition skips still
    // vertices entirely.
    for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex)
      for (torvex_int32 Frame = 0; Moves(Vertex) && Frame < Frames; ++Frame)
        GetMorphSample(&Samples, -2, Vertex, Frame)[0] = (torvex_real32)Frame + Case.Offset;
    StoreFirstSample = Case.FirstSample;
    // Set back to CompressCurve right after Fit, so later cases and tests fit with the real fitter
    // again; a failed assertion in Fit only leaves Fit.
    VertexMorphCurveFitter = MisreportingFitter;
    log_capture Log;
    Fit();
    VertexMorphCurveFitter = CompressCurve;
    int Named = 0;
    for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
      // The track name each warning starts with, for vertex Vertex of mesh Quad.
      std::string const Track = "Track VertexMorphCurvePosition vertex " + std::to_string(Vertex) + " of Quad";
      // Only moving vertices can be outside: still vertices held at their first sample are exact,
      // and keyed curves pass through every sample.
      bool const Outside = Case.Named && Moves(Vertex);
      Named += Outside ? 1 : 0;
      // The trailing space requires message text after the name, so one vertex's name cannot match
      // the start of a longer number.
      EXPECT_EQ(Log.Contains(Track + " "), Outside) << Log.All();
      if (Outside) {
        EXPECT_TRUE(HasMessage(Log, Track + Case.Named)) << Log.All();
      }
    }
    // Two vertices sit at position vertex 0, one per triangle.
    EXPECT_EQ(Named, Case.Named ? 2 : 0);
    // One warning per named track plus one summary for the set.
    EXPECT_EQ(Log.CountOfType(WarningLog), Named + (Case.Named ? 1 : 0)) << Log.All();
    // The summary keeps its \r\n line ends and double space, and appears only when some curve is
    // outside.
    EXPECT_EQ(Log.Contains("Warning: Some animated vert parameters didn't achieve the\r\nspecified tolerance.  "
                           "(Mesh: Quad)\r\n"),
              Case.Named != nullptr)
        << Log.All();
  }
}

// Only the position set moves, so only it becomes an annotation set; unindexed, it carries one
// curve per vertex and no index array.
TEST_F(morph_curve_fixture, AnnotationSetsHoldOnlySetsThatMove) {
  Fit();
  // Works on a copy, so each call starts from the same built vertex data.
  torvex_vertex_data Data = *Built.Data;
  BuildVertexAnnotationSets(&Context, Built.Builder, &Data, false, &Mesh, true);
  ASSERT_EQ(Data.VertexAnnotationSetCount, 1);
  torvex_vertex_annotation_set const &Set = Data.VertexAnnotationSets[0];
  EXPECT_STREQ(Set.Name, "VertexMorphCurvePosition");
  EXPECT_EQ(Set.IndicesMapFromVertexToAnnotation, 0);
  EXPECT_EQ(Set.VertexAnnotationIndexCount, 0);
  torvex_data_type_definition const *Type = Set.VertexAnnotations.Type;
  EXPECT_EQ(Type, torvex_curve2_type);
  ASSERT_EQ(Set.VertexAnnotations.Count, VertexCount);
  torvex_curve2 const *Curves = (torvex_curve2 const *)Set.VertexAnnotations.Items;
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex)
    EXPECT_EQ(GetCurveSize(&Curves[Vertex]), GetCurveSize(&Mesh.MorphCurves[Vertex]));
}

// Indexed: vertices reach curves through VertexAnnotationIndices, both vertices of position vertex
// 0 share annotation 0, and still vertices get -1, so only one curve is stored.
TEST_F(morph_curve_fixture, IndexedAnnotationsShareOnePerPositionVertex) {
  Fit();
  torvex_vertex_data Data = *Built.Data;
  BuildVertexAnnotationSets(&Context, Built.Builder, &Data, true, &Mesh, true);
  ASSERT_EQ(Data.VertexAnnotationSetCount, 1);
  torvex_vertex_annotation_set const &Set = Data.VertexAnnotationSets[0];
  EXPECT_EQ(Set.IndicesMapFromVertexToAnnotation, 1);
  ASSERT_EQ(Set.VertexAnnotationIndexCount, VertexCount);
  EXPECT_EQ(Set.VertexAnnotations.Count, 1);  // both vertices of position 0 share it
  torvex_int32 Moving = 0;
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
    EXPECT_EQ(Set.VertexAnnotationIndices[Vertex].Int32, Moves(Vertex) ? 0 : -1) << Vertex;
    Moving += Moves(Vertex) ? 1 : 0;
  }
  EXPECT_EQ(Moving, 2);
}

// Three ways to get no sets: the last flag false, a vertex count of 5 that does not match the 6
// curves per set, and a tool_mesh with no curves.
TEST_F(morph_curve_fixture, NothingWithoutMorphCurvesOrAMatchingTable) {
  Fit();
  torvex_vertex_data Data = *Built.Data;
  BuildVertexAnnotationSets(&Context, Built.Builder, &Data, false, &Mesh, false);
  EXPECT_EQ(Data.VertexAnnotationSetCount, 0);
  Data.Vertices.Count = VertexCount - 1;
  BuildVertexAnnotationSets(&Context, Built.Builder, &Data, false, &Mesh, true);
  EXPECT_EQ(Data.VertexAnnotationSetCount, 0);
  tool_mesh Empty = {};
  Data.Vertices.Count = VertexCount;
  BuildVertexAnnotationSets(&Context, Built.Builder, &Data, true, &Empty, true);
  EXPECT_EQ(Data.VertexAnnotationSetCount, 0);
}

}  // namespace
