// User-defined properties: their mapping to extended-data members, the
// mesh's extended data, and the curves of animated user properties.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fbx_test_support.h"
#include "fbx_torvex_animated_properties.h"
#include "fbx_torvex_tool_interface.h"
#include "fbx_torvex_user_properties.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_memory_arena.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"
#include "torvex_variant_builder.h"

namespace {
// Each test gets a fresh arena and string table for BuildFbxUserPropertyData to allocate in, and
// both are freed when the test ends.
struct extended_data_fixture : ::testing::Test {
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  ~extended_data_fixture() override {
    FreeMemoryArena(Arena);
    FreeStringTable(Strings);
  }
};

// One member of a built variant: its record and the bytes of its value.
struct member_value_bytes {
  member_type Type;
  char const *Name;
  // Points into the variant's object at this member's offset.
  unsigned char const *Value;
};

// Walks the variant's member records until EndMember or a null type. Each value is placed at the
// running sum of the sizes before it, so offsets follow GetMemberTypeSizeOnPlatform with no
// padding between members.
std::vector<member_value_bytes> Members(torvex_variant const &Variant) {
  std::vector<member_value_bytes> Result;
  unsigned char const *Value = (unsigned char const *)Variant.Object;
  for (torvex_data_type_definition const *M = Variant.Type; M && M->Type != EndMember; ++M) {
    Result.push_back({M->Type, M->Name, Value});
    Value += GetMemberTypeSizeOnPlatform(*M, true);
  }
  return Result;
}

// memcpy reads the four bytes without assuming they are aligned.
torvex_int32 Int32At(unsigned char const *Bytes) {
  torvex_int32 Value;
  std::memcpy(&Value, Bytes, 4);
  return Value;
}
float Real32At(unsigned char const *Bytes) {
  float Value;
  std::memcpy(&Value, Bytes, 4);
  return Value;
}
// A string member holds a pointer, so the function reads a pointer's width of bytes and returns
// that pointer.
char const *StringAt(unsigned char const *Bytes) {
  char const *Value;
  std::memcpy(&Value, Bytes, sizeof(Value));
  return Value;
}

// Adds the property and sets eUserDefined on it; BuildFbxUserPropertyData takes only flagged
// properties, as "NotUser" below shows.
FbxProperty AddUserProperty(FbxNode *Node, char const *Name, EFbxType Type, char const *TypeName) {
  FbxProperty Property = Node->AddProperty(Name, Type, TypeName);
  Property.GetWritableData()->Flags |= FbxPropertyFlags::eUserDefined;
  return Property;
}

typedef extended_data_fixture UserProperties;

// Each FBX type either maps to Int32, Real32 or String or is skipped with an error. The members
// keep the properties' order, and FbxConverterVersion is appended last.
TEST_F(UserProperties, MapsEachTypeOfTheTableAndSkipsTheOthers) {
  fbx_test_scene S;
  FbxNode *Node = FbxNode::Create(S.Scene, "Mesh");
  AddUserProperty(Node, "Short", eFbxShort, "short").Set<FbxShort>(-2);
  AddUserProperty(Node, "UShort", eFbxUShort, "ushort").Set<FbxUShort>(65535);
  AddUserProperty(Node, "UInt", eFbxUInt, "uint").Set<FbxUInt>(0xFFFFFFFEu);
  fbx_property_data *Half = AddUserProperty(Node, "Half", eFbxHalfFloat, "half").GetWritableData();
  Half->Integer = 0xC100;  // -2.5
  Half->NumberCount = 1;
  AddUserProperty(Node, "Mode", eFbxEnum, "enum").Set<int>(2);
  AddUserProperty(Node, "Flag", eFbxBool, "bool").Set<bool>(true);
  AddUserProperty(Node, "Count", eFbxInt, "int").Set<int>(-7);
  AddUserProperty(Node, "Tint", eFbxDouble3, "ColorRGB").Set<FbxDouble3>(FbxDouble3(1, 2, 3));
  AddUserProperty(Node, "Ratio", eFbxFloat, "float").Set<float>(0.75f);
  AddUserProperty(Node, "Weight", eFbxDouble, "double").Set<double>(0.1);
  AddUserProperty(Node, "Big", eFbxLongLong, "LongLong").Set<FbxLongLong>(1LL << 40);
  AddUserProperty(Node, "Note", eFbxString, "KString").Set<FbxString>(FbxString("hello"));
  // This property lacks the user-defined flag, so it is left out without adding to the error
  // count.
  Node->AddProperty("NotUser", eFbxInt, "int").Set<int>(5);

  log_capture Log;
  torvex_mesh Mesh{};
  BuildFbxUserPropertyData(Node, &Mesh, Arena, Strings);
  EXPECT_EQ(Log.CountOfType(ErrorLog), 3) << Log.All();  // enum, colour, 64-bit
  EXPECT_TRUE(Log.Contains("FBX type does not map to torvex type!"));
  std::vector<member_value_bytes> M = Members(Mesh.ExtendedData);
  struct {
    char const *Name;
    member_type Type;
    double Value;
  } const Expected[] = {
      {"Short", Int32Member, -2},   {"UShort", Int32Member, 65535}, {"UInt", Int32Member, -2},
      {"Half", Real32Member, -2.5}, {"Flag", Int32Member, 1},       {"Count", Int32Member, -7},
      {"Ratio", Real32Member, 0.75}, {"Weight", Real32Member, (double)0.1f},
      {"Note", StringMember, 0},    {"FbxConverterVersion", Int32Member, 1},
  };
  // Twelve user properties, less the three that cannot be mapped, plus the version member, give
  // ten.
  ASSERT_EQ(M.size(), sizeof(Expected) / sizeof(Expected[0]));
  for (size_t i = 0; i < M.size(); ++i) {
    EXPECT_STREQ(M[i].Name, Expected[i].Name);
    // Member names are the string table's interned pointers, equal to MapString of the same text.
    EXPECT_EQ(M[i].Name, MapString(Strings, Expected[i].Name)) << "interned";
    ASSERT_EQ(M[i].Type, Expected[i].Type) << Expected[i].Name;
    if (Expected[i].Type == Int32Member) {
      // UInt 0xFFFFFFFE lands in an Int32 as -2, and true lands as 1.
      EXPECT_EQ(Int32At(M[i].Value), (torvex_int32)Expected[i].Value) << Expected[i].Name;
    } else if (Expected[i].Type == Real32Member) {
      // Double 0.1 is narrowed, so it matches (float)0.1 exactly rather than 0.1.
      EXPECT_EQ(Real32At(M[i].Value), (float)Expected[i].Value) << Expected[i].Name;
    }
  }
  // Index 8 is Note; the loop above skips strings, so only the text it points to is checked here.
  EXPECT_STREQ(StringAt(M[8].Value), "hello");
}

// With nothing flagged, the variant still holds a single FbxConverterVersion member of value 1.
TEST_F(UserProperties, NodeWithoutUserPropertiesGetsTheConverterVersion) {
  fbx_test_scene S;
  torvex_mesh Mesh{};
  BuildFbxUserPropertyData(FbxNode::Create(S.Scene, "Plain"), &Mesh, Arena, Strings);
  std::vector<member_value_bytes> M = Members(Mesh.ExtendedData);
  ASSERT_EQ(M.size(), 1u);
  EXPECT_STREQ(M[0].Name, "FbxConverterVersion");
  EXPECT_EQ(Int32At(M[0].Value), 1);
}

TEST_F(UserProperties, RigMeshUserPropertyBecomesExtendedData) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(SharedFixturePath("rig_two_takes.fbx"))) << S.Status.GetErrorString();
  FbxNode *MeshNode = nullptr;
  // Picks the first node that carries a Team property in the shared rig file.
  for (int i = 0; i < S.Scene->GetNodeCount() && !MeshNode; ++i)
    if (S.Scene->GetNode(i)->FindProperty("Team").IsValid()) MeshNode = S.Scene->GetNode(i);
  ASSERT_NE(MeshNode, nullptr);
  torvex_mesh Mesh{};
  BuildFbxUserPropertyData(MeshNode, &Mesh, Arena, Strings);
  std::vector<member_value_bytes> M = Members(Mesh.ExtendedData);
  ASSERT_GE(M.size(), 2u);
  bool Team = false;
  // Team must be present and map to Int32; the file's other members are not checked.
  for (auto const &Member : M) Team |= std::strcmp(Member.Name, "Team") == 0 && Member.Type == Int32Member;
  EXPECT_TRUE(Team);
  // The version member stays last after the file's own properties.
  EXPECT_STREQ(M.back().Name, "FbxConverterVersion");
  EXPECT_EQ(Int32At(M.back().Value), 1);
}

// A small ASCII FBX file: one node "Prop" with user properties, two stacks
// and the curve nodes and curves the test gives.
struct ascii_scene {
  // Objects and Connections collect the two sections as they are written, and Text joins them.
  std::ostringstream Objects, Connections;
  // Ids start at 1000, so generated stacks, layers, curve nodes and curves never take 0, the scene
  // root, or 1, the model.
  long long NextId = 1000;
  long long Node = 1;

  ascii_scene() {
    // The model has four properties flagged "A+U" and one, Fixed, flagged only "A", which the
    // tests treat as not a user property; Mode is an enum.
    Objects << "Model: 1, \"Model::Prop\", \"Null\" {\n Properties70: {\n"
               "  P: \"Aim\", \"Vector3D\", \"Vector\", \"A+U\", 0,0,0\n"
               "  P: \"Tilt\", \"Vector3D\", \"Vector\", \"A+U\", 0,0,0\n"
               "  P: \"Glow\", \"double\", \"Number\", \"A+U\", 0\n"
               "  P: \"Mode\", \"enum\", \"\", \"A+U\", 0, \"A~B\"\n"
               "  P: \"Fixed\", \"double\", \"Number\", \"A\", 0\n"
               " }\n}\n";
    // Connects the model, id 1, to the scene root, id 0.
    Connections << "C: \"OO\", 1, 0\n";
  }
  // Writes a stack and one layer, links the layer to the stack, and returns the layer id that
  // Animate takes.
  long long Stack(char const *Name) {
    long long Id = NextId++, Layer = NextId++;
    Objects << "AnimationStack: " << Id << ", \"AnimStack::" << Name << "\", \"\" {\n}\n"
            << "AnimationLayer: " << Layer << ", \"AnimLayer::Base\", \"\" {\n}\n";
    Connections << "C: \"OO\", " << Layer << ", " << Id << "\n";
    return Layer;
  }
  // A curve node on Property in Layer with the channels given; a channel
  // gets as many curves as Curves says.
  void Animate(long long Layer, char const *Property, std::vector<char const *> Channels, std::vector<int> Curves) {
    // The curve node joins Layer, and an OP link naming Property joins it to the model's property.
    long long CurveNode = NextId++;
    Objects << "AnimationCurveNode: " << CurveNode << ", \"AnimCurveNode::" << Property << "\", \"\" {\n"
            << " Properties70: {\n";
    // Each channel becomes a d|Channel property on the curve node, for example d|X.
    for (char const *Channel : Channels) Objects << "  P: \"d|" << Channel << "\", \"Number\", \"\", \"A\", 0\n";
    Objects << " }\n}\n";
    Connections << "C: \"OO\", " << CurveNode << ", " << Layer << "\n"
                << "C: \"OP\", " << CurveNode << ", " << Node << ", \"" << Property << "\"\n";
    for (size_t c = 0; c < Channels.size(); ++c)
      for (int k = 0; k < Curves[c]; ++k) {
        long long Curve = NextId++;
        Objects << "AnimationCurve: " << Curve << ", \"AnimCurve::\", \"\" {\n Default: 0\n KeyVer: 4009\n"
                << " KeyTime: *1 {\n  a: 0\n }\n KeyValueFloat: *1 {\n  a: " << c << "\n }\n"
                << " KeyAttrFlags: *1 {\n  a: 8452\n }\n KeyAttrDataFloat: *4 {\n  a: 0,0,0,0\n }\n"
                << " KeyAttrRefCount: *1 {\n  a: 1\n }\n}\n";
        Connections << "C: \"OP\", " << Curve << ", " << CurveNode << ", \"d|" << Channels[c] << "\"\n";
      }
  }
  // Wraps both sections after a 7.4 ASCII header, ready to import.
  std::string Text() const {
    return "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\nObjects: {\n" + Objects.str() +
           "}\nConnections: {\n" + Connections.str() + "}\n";
  }
};

// Tilt is skipped because its Z has no curve, and Fixed because it lacks the user flag. Glow keeps
// only its first curve and logs one warning. Mode's two curves go to Enumerations instead of
// Tracks.
TEST(AnimatedUserProperties, TracksPerStackEnumerationCurvesAndIncompleteVectors) {
  ascii_scene A;
  long long Walk = A.Stack("Walk"), Wave = A.Stack("Wave");
  A.Animate(Walk, "Aim", {"X", "Y", "Z"}, {1, 1, 1});
  A.Animate(Wave, "Aim", {"X", "Y", "Z"}, {1, 1, 1});
  A.Animate(Walk, "Tilt", {"X", "Y", "Z"}, {1, 1, 0});  // no curve on Z
  A.Animate(Wave, "Glow", {"Glow"}, {2});               // two curves on one channel
  A.Animate(Walk, "Mode", {"Mode"}, {2});
  A.Animate(Walk, "Fixed", {"Fixed"}, {1});              // not a user property
  std::string Text = A.Text();
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(std::vector<unsigned char>(Text.begin(), Text.end()), "animated_user.fbx"))
      << S.Status.GetErrorString();
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  ASSERT_NE(Node, nullptr);
  log_capture Log;
  std::vector<fbx_property_curves> Tracks;
  std::vector<fbx_enumeration_curve> Enumerations;
  FindAnimatedUserProperties(Node, ListLayeredAnimStacks(S.Scene), Tracks, Enumerations);
  // Walk: Aim; Wave: Aim, Glow (its first curve).
  ASSERT_EQ(Tracks.size(), 3u);
  char const *Names[] = {"Aim", "Aim", "Glow"};
  size_t Channels[] = {3, 3, 1};
  for (size_t i = 0; i < Tracks.size(); ++i) {
    EXPECT_STREQ(Tracks[i].Property.GetNameAsCStr(), Names[i]) << i;
    ASSERT_EQ(Tracks[i].Curves.size(), Channels[i]) << i;
    // A key value of c confirms the curves sit in channel order X, Y, Z.
    for (size_t c = 0; c < Channels[i]; ++c) EXPECT_EQ(Tracks[i].Curves[c]->KeyGetValue(0), (float)c) << i;
  }
  EXPECT_EQ(Tracks[0].Type, eFbxDouble3);
  EXPECT_EQ(Tracks[2].Type, eFbxDouble);
  // Each stack's Aim track has its own curves.
  EXPECT_NE(Tracks[0].Curves[0], Tracks[1].Curves[0]);
  EXPECT_EQ(Log.CountOfType(WarningLog), 1);
  EXPECT_TRUE(Log.Contains("Curve node Glow has more than one curves. Ignoring all but the first one."));
  ASSERT_EQ(Enumerations.size(), 2u);
  EXPECT_STREQ(Enumerations[0].CurveNodeName.Buffer(), "Mode");
  // Each curve on Mode's channel gives one enumeration entry with its own curve.
  EXPECT_NE(Enumerations[0].Curve, Enumerations[1].Curve);
  EXPECT_STREQ(Enumerations[1].Property.GetNameAsCStr(), "Mode");
}
// Collects into a graph: vector tracks go to the graph and to the bone's node, and enumeration
// curves go to the bone.
TEST(AnimatedUserProperties, CollectedTracksJoinTheBonesNodeAndEnumerationsTheBone) {
  ascii_scene A;
  long long Walk = A.Stack("Walk"), Wave = A.Stack("Wave");
  A.Animate(Walk, "Aim", {"X", "Y", "Z"}, {1, 1, 1});
  A.Animate(Wave, "Aim", {"X", "Y", "Z"}, {1, 1, 1});
  A.Animate(Walk, "Tilt", {"X", "Y", "Z"}, {1, 1, 0});
  A.Animate(Walk, "Mode", {"Mode"}, {2});
  std::string Text = A.Text();
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(std::vector<unsigned char>(Text.begin(), Text.end()), "collected.fbx"))
      << S.Status.GetErrorString();
  FbxNode *Node = S.Scene->GetRootNode()->GetChild(0);
  tool_node_graph *Graph = CreateToolNodeGraph();
  tool_bone *Bone = AddToolBone(Graph, Node);
  CollectAnimationCurves(Graph, Node, Bone, S.Scene);
  // Two tracks named Aim (one per stack), both in the bone's node.
  EXPECT_EQ(Graph->VectorTrackCount, 2u);
  // Both tracks share the one node made for the bone; Tilt, missing its Z curve, adds no track.
  EXPECT_EQ(Graph->NodeCount, 1u);
  ASSERT_EQ(Bone->Node->VectorTrackCount, 2u);
  for (tool_vector_track *Track = Graph->VectorTracks; Track; Track = Track->NextInGraph) {
    EXPECT_STREQ(Track->Name.Buffer(), "Aim");
    EXPECT_EQ(Track->Bone, Bone);
    EXPECT_EQ(Track->Node, Bone->Node);
    // Each track has three components and three curves, one for each channel of the Vector3D.
    EXPECT_EQ(Track->ComponentCount, 3u);
    EXPECT_EQ(Track->Curves.size(), 3u);
    // DataType holds the FBX type as a torvex_uint32.
    EXPECT_EQ(Track->DataType, (torvex_uint32)eFbxDouble3);
  }
  // Both curves on Mode's channel become enumerations on the bone.
  ASSERT_EQ(Bone->AnimatedEnumerations.size(), 2u);
  EXPECT_STREQ(Bone->AnimatedEnumerations[0].Name.Buffer(), "Mode");
  // The graph is destroyed here, and the scene is freed with S when the scope ends.
  DestroyToolNodeGraph(Graph);
}
}  // namespace
