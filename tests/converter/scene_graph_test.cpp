// The tool node graph built from imported scenes: the walk, materials and
// textures, the scene root bone, merges, mesh attachment, the take and
// blend shapes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbx_torvex_tool_interface.h"
#include "heap_failure.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_pointer_hash.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {
// The imported scene, its context and the graph built from it.
struct built_graph {
  // Owns the imported scene. It must outlive Context and Graph, which point into it.
  fbx_test_scene S;
  // Stays null when the import fails.
  tool_context *Context = nullptr;
  // Stays null when the import fails, and also when BuildFbxNodeGraph returns null.
  tool_node_graph *Graph = nullptr;
  // Tests check this before they touch Context or Graph.
  bool Imported = false;

  // Imports from memory under the given file name. Take names the animation stack to use, and null
  // picks the default.
  built_graph(std::vector<unsigned char> const &Bytes, std::string const &Name, char const *Take = nullptr) {
    Imported = S.ImportBytes(Bytes, Name);
    if (Imported) Build(Take);
  }
  // Imports from a file on disk. Otherwise it works like the byte constructor.
  explicit built_graph(std::string const &Path, char const *Take = nullptr) {
    Imported = S.Import(Path);
    if (Imported) Build(Take);
  }
  // The graph is destroyed before the context it was built from. This runs even when the import
  // failed.
  ~built_graph() {
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Context);
  }
  // The context is created from the imported scene with a fixed file name. The graph is then built
  // from that context.
  void Build(char const *Take) {
    Context = CreateToolContext(S.Scene, "in.fbx", Take, nullptr);
    Graph = BuildFbxNodeGraph(Context);
  }
  // Returns the value stored for Key, or null. Present tells a key stored with a null value apart
  // from a missing key, which the removed-bone check relies on.
  void *Mapped(pointer_hash const *Map, void const *Key, bool *Present = nullptr) const {
    void *Value = nullptr;
    bool Found = FindPointerInHash(Map, PointerHashKey(Key), &Value);
    if (Present) *Present = Found;
    return Value;
  }
};

// Gives "(null)" for a missing object, so dumps of records without a scene object still print.
std::string NameOf(FbxObject const *Object) { return Object ? Object->GetName() : "(null)"; }

// Every node (newest first) with its records in list order, then the
// graph-wide lists that have no node, the scene root bone and the counts.
std::string DumpGraph(built_graph const &B) {
  // The golden strings compare this text exactly, so the order of lines and the spacing here are
  // part of each test.
  std::ostringstream Out;
  tool_node_graph *Graph = B.Graph;
  // Each node prints on one line, listing its meshes, then bones, then materials, then vector
  // tracks.
  ForEachToolNode(Graph, [&Out](tool_node *Node) {
    Out << "node";
    for (tool_mesh *Mesh = Node->Meshes; Mesh; Mesh = Mesh->NextInNode) Out << " mesh:" << NameOf(Mesh->SceneNode);
    for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode) Out << " bone:" << NameOf(Bone->SceneNode);
    // A material record holds either a material or a texture. It prints as texture only when
    // Material is null.
    for (tool_material *M = Node->Materials; M; M = M->NextInNode)
      Out << (M->Material ? " material:" : " texture:") << NameOf(M->Material ? M->Material : M->Texture);
    for (tool_vector_track *T = Node->VectorTracks; T; T = T->NextInNode) Out << " track:" << T->Name.Buffer();
    Out << "\n";
  });
  // The graph-wide texture records are printed with the file name as stored. NormalMap is printed
  // as an integer.
  for (tool_texture *T = Graph->Textures; T; T = T->NextInGraph)
    Out << "texture \"" << T->FileName << "\" of " << NameOf(T->Texture) << " normal " << (int)T->NormalMap << "\n";
  for (take_range *T = Graph->Takes; T; T = T->NextInGraph)
    Out << "take " << T->StartTime << " " << T->StopTime << " frames " << T->FrameCount << "\n";
  for (tool_blend_shape *Shape = Graph->BlendShapes; Shape; Shape = Shape->NextInGraph) {
    Out << "blend shape " << NameOf(Shape->MeshNode) << " " << NameOf(Shape->BlendShape);
    // An entry is "mapped" only when the context's BlendShapeMap leads from the scene blend shape
    // back to this same record.
    Out << (B.Mapped(B.Context->BlendShapeMap, Shape->BlendShape) == Shape ? " mapped" : " unmapped") << "\n";
  }
  // Prints the scene node of the context's chosen root bone, or "none" when no bone was chosen.
  Out << "root bone " << (B.Context->SceneRootBone ? NameOf(B.Context->SceneRootBone->SceneNode) : "none") << "\n";
  Out << "counts nodes " << Graph->NodeCount << " meshes " << Graph->MeshCount << " bones " << Graph->BoneCount
      << " materials " << Graph->MaterialCount << " textures " << Graph->TextureCount << "\n";
  return Out.str();
}

// Turns captured messages into "type: text" lines in capture order.
std::string LogLines(log_capture const &Log) {
  char const *Types[] = {"silent", "info", "warning", "error"};
  std::string Lines;
  // Masking the type with 3 keeps the index inside the four names.
  for (captured_log_message const &M : Log.Messages) Lines += std::string(Types[M.Type & 3]) + ": " + M.Text + "\n";
  return Lines;
}

// A one-triangle mesh. The last corner is stored as -1 - index, so -3 ends the polygon at control
// point 2.
std::string Triangle(int Id, char const *Name) {
  return "\tGeometry: " + std::to_string(Id) + ", \"Geometry::" + Name + "\", \"Mesh\" {\n" +
         AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) + AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
         "\t}\n";
}

// Weights all three control points of a Triangle fully to the cluster's bone.
std::string Cluster(int Id, char const *Name) {
  return "\tDeformer: " + std::to_string(Id) + ", \"SubDeformer::" + Name + "\", \"Cluster\" {\n" +
         AsciiFbxArray("Indexes", {0, 1, 2}) + AsciiFbxArray("Weights", {1, 1, 1}) + "\t}\n";
}

// Root children in index order: a skinned mesh without materials named
// "ns:TorvexRootBone"; an armature Hips > Spine > "ns:torvexROOTbone" with
// an unskinned mesh without materials under Hips; a skinned mesh "Body"
// with a blend shape and a material whose channels reach one file twice
// (case and slash differ) and a normal map; a ground-plane subtree.
std::string RootBoneFixture() {
  // Geometry ids are 10 to 14, models 20 to 28, deformers 30 to 35, the material 40, textures 50
  // to 52, and the stack and its layer 60 and 61. Texture 52 alone carries the TextureTypeUse
  // property.
  std::string Objects =
      Triangle(10, "Rig") + Triangle(11, "Body") + Triangle(13, "Grid") + Triangle(14, "Crate") +
      "\tModel: 20, \"Model::ns:TorvexRootBone\", \"Mesh\" {\n\t}\n"
      "\tModel: 21, \"Model::Armature\", \"Null\" {\n\t}\n"
      "\tModel: 22, \"Model::Hips\", \"LimbNode\" {\n\t}\n"
      "\tModel: 23, \"Model::Spine\", \"LimbNode\" {\n\t}\n"
      "\tModel: 24, \"Model::ns:torvexROOTbone\", \"Null\" {\n\t}\n"
      "\tModel: 25, \"Model::Body\", \"Mesh\" {\n\t}\n"
      "\tModel: 26, \"Model::|groundPlane_transform\", \"Null\" {\n\t}\n"
      "\tModel: 27, \"Model::Grid\", \"Mesh\" {\n\t}\n"
      "\tModel: 28, \"Model::Crate\", \"Mesh\" {\n\t}\n"
      "\tDeformer: 30, \"Deformer::RigSkin\", \"Skin\" {\n\t}\n" + Cluster(31, "RigHips") +
      "\tDeformer: 32, \"Deformer::BodySkin\", \"Skin\" {\n\t}\n" + Cluster(33, "BodySpine") +
      "\tDeformer: 34, \"Deformer::Smile\", \"BlendShape\" {\n\t}\n"
      "\tDeformer: 35, \"SubDeformer::SmileChannel\", \"BlendShapeChannel\" {\n\t\tDeformPercent: 0\n" +
      AsciiFbxArray("FullWeights", {100}) + "\t}\n"
      "\tGeometry: 12, \"Geometry::SmileShape\", \"Shape\" {\n" + AsciiFbxArray("Indexes", {0}) +
      AsciiFbxArray("Vertices", {0, 0, 1}) + "\t}\n"
      "\tMaterial: 40, \"Material::Skin\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n"
      "\tTexture: 50, \"Texture::SkinColour\", \"\" {\n\t\tFileName: \"C:\\Art\\Skin.png\"\n\t}\n"
      "\tTexture: 51, \"Texture::SkinGloss\", \"\" {\n\t\tFileName: \"c:/art/skin.PNG\"\n\t}\n"
      "\tTexture: 52, \"Texture::SkinNormal\", \"\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"TextureTypeUse\", \"enum\", \"\", \"\",5\n\t\t}\n\t\tFileName: \"C:/Art/normal.png\"\n\t}\n"
      "\tAnimationStack: 60, \"AnimStack::Take 001\", \"\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
      "\tAnimationLayer: 61, \"AnimLayer::Base\", \"\" {\n\t}\n";
  // "OO",child,parent links objects, with 0 as the scene root. The root's children come in the
  // order 20, 21, 25, 26, and the tests use these indexes: 0 is Rig, 1 is Armature, 2 is Body.
  // Hips gets Spine before Crate. "OP" links a texture to a named material property.
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",21,0\n\tC: \"OO\",25,0\n\tC: \"OO\",26,0\n"
      "\tC: \"OO\",22,21\n\tC: \"OO\",23,22\n\tC: \"OO\",24,23\n\tC: \"OO\",28,22\n\tC: \"OO\",27,26\n"
      "\tC: \"OO\",10,20\n\tC: \"OO\",11,25\n\tC: \"OO\",13,27\n\tC: \"OO\",14,28\n"
      "\tC: \"OO\",30,10\n\tC: \"OO\",31,30\n\tC: \"OO\",22,31\n"
      "\tC: \"OO\",32,11\n\tC: \"OO\",33,32\n\tC: \"OO\",23,33\n"
      "\tC: \"OO\",34,11\n\tC: \"OO\",35,34\n\tC: \"OO\",12,35\n"
      "\tC: \"OO\",40,25\n\tC: \"OP\",50,40, \"DiffuseColor\"\n\tC: \"OP\",51,40, \"SpecularColor\"\n"
      "\tC: \"OP\",52,40, \"NormalMap\"\n"
      "\tC: \"OO\",61,60\n";
  // 25 frames per second, so the take's frame count does not hang on the
  // time mode an earlier import left behind.
  std::string File = AsciiFbxFile(Objects, Connections);
  // The generated text must contain an Objects: header. The settings block is placed just before
  // it so that it sits at the top level of the file.
  File.insert(File.find("Objects:"),
              "GlobalSettings:  {\n\tProperties70:  {\n\t\tP: \"TimeMode\", \"enum\", \"\", \"\",10\n\t}\n}\n");
  return File;
}

// The log capture is created before the graph, so it records the messages from both the import and
// the build.
TEST(SceneGraph, RootBoneFixtureGivesTheGoldenGraphAndLog) {
  log_capture Log;
  built_graph B(AsciiFbxBytes(RootBoneFixture()), "root_bone.fbx");
  ASSERT_TRUE(B.Imported) << B.S.Status.GetErrorString();
  ASSERT_NE(B.Graph, nullptr);
  // Bones were added Rig, torvexROOTbone (under Spine), Crate, Spine, Hips,
  // Armature, Body. The scene root bone is the one added first (the Rig
  // mesh); it keeps a node of its own, and being skinned the mesh joined its
  // cluster's bone. Body's own bone was removed; Body joined Spine's node.
  // The two textures of one file share a record but have an entry each.
  char const *Golden =
      "node texture:SkinNormal\n"
      "node texture:SkinGloss\n"
      "node texture:SkinColour\n"
      "node material:Skin\n"
      "node mesh:TorvexRootBone mesh:Crate mesh:Body bone:torvexROOTbone bone:Spine bone:Crate bone:Armature "
      "bone:Hips\n"
      "node material:Material\n"
      "node bone:TorvexRootBone\n"
      "node material:Material\n"
      "texture \"C:/Art/normal.png\" of SkinNormal normal 1\n"
      "texture \"C:\\Art\\Skin.png\" of SkinColour normal 0\n"
      "take 0 46186158000 frames 25\n"
      "blend shape Body Smile mapped\n"
      "root bone TorvexRootBone\n"
      "counts nodes 8 meshes 3 bones 6 materials 6 textures 2\n";
  // There are 8 nodes: three texture nodes, Skin, the shared node, two added "Material" nodes, and
  // the root bone node. Materials total 6: four Skin entries plus the two added ones. The texture
  // count is 2 because Skin.png and skin.PNG are one file.
  EXPECT_EQ(DumpGraph(B), Golden);
  // The two root bone names differ only in case, yet both are counted, so recognizing them does
  // not depend on case. The take line comes after the error.
  EXPECT_EQ(LogLines(Log),
            "error: Found two SRBs in the scene. Using a random one, which is probably not what you wanted.\n"
            "info: Processing FBX Take Take 001\n");
}

// The normal-map flag comes from the texture being registered: a record
// whose file a plain texture reached first still gets it from a later normal
// map of that file, and a normal map's flag is not lost to a later plain one.
TEST(SceneGraph, EveryNormalMapOfAFileFlagsItsTextureRecord) {
  // A texture with Normal set carries the same TextureTypeUse property as the normal map in the
  // root bone fixture.
  auto Texture = [](int Id, char const *Name, char const *File, bool Normal) {
    std::string Use = Normal ? "\t\tProperties70:  {\n\t\t\tP: \"TextureTypeUse\", \"enum\", \"\", \"\",5\n\t\t}\n" : "";
    return "\tTexture: " + std::to_string(Id) + ", \"Texture::" + Name + "\", \"\" {\n" + Use + "\t\tFileName: \"" +
           File + "\"\n\t}\n";
  };
  // a.png and A.PNG are one file, b.png and B.png are one file, and c.png stands alone. In each
  // pair, one texture is plain and the other is flagged.
  std::string Objects = Triangle(10, "Box") + "\tModel: 20, \"Model::Box\", \"Mesh\" {\n\t}\n" +
                        "\tMaterial: 40, \"Material::Paint\", \"\" {\n\t}\n" + Texture(50, "Plain", "C:/a.png", false) +
                        Texture(51, "Bumps", "c:\\A.PNG", true) + Texture(52, "Ripples", "C:/b.png", true) +
                        Texture(53, "Flat", "C:/B.png", false) + Texture(54, "Other", "C:/c.png", false);
  // Ripples, which is flagged, reaches the material through EmissiveColor rather than NormalMap.
  // The flag therefore follows the texture, not the property it is attached to.
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",40,20\n\tC: \"OP\",50,40, \"DiffuseColor\"\n"
      "\tC: \"OP\",52,40, \"EmissiveColor\"\n\tC: \"OP\",53,40, \"AmbientColor\"\n"
      "\tC: \"OP\",54,40, \"SpecularColor\"\n\tC: \"OP\",51,40, \"NormalMap\"\n";
  built_graph B(AsciiFbxBytes(AsciiFbxFile(Objects, Connections)), "normal_maps.fbx");
  ASSERT_TRUE(B.Imported) << B.S.Status.GetErrorString();
  ASSERT_NE(B.Graph, nullptr);
  std::string Records;
  for (tool_texture *T = B.Graph->Textures; T; T = T->NextInGraph)
    Records += std::string(T->FileName) + " " + NameOf(T->Texture) + " " + std::to_string(T->NormalMap) + "\n";
  // Records are listed newest first. Each one keeps the name and spelling of the texture that
  // first reached its file. a.png gets its flag from Bumps, which comes later, and b.png keeps the
  // flag from Ripples even after Flat.
  EXPECT_EQ(Records, "C:/c.png Other 0\nC:/b.png Ripples 1\nC:/a.png Plain 1\n");
}

// Each count equals the length of its list and every record names the node
// whose list holds it.
template <class Record>
torvex_uint32 CountNodeList(Record *Head, tool_node *Node, bool &Whole) {
  // Returns the length of the list. Whole is cleared if any record's Node does not point back to
  // the node that lists it.
  torvex_uint32 Count = 0;
  for (; Head; Head = Head->NextInNode, ++Count) Whole &= Head->Node == Node;
  return Count;
}
template <class Record>
torvex_uint32 CountGraphList(Record *Head) {
  torvex_uint32 Count = 0;
  for (; Head; Head = Head->NextInGraph) ++Count;
  return Count;
}
// Textures, takes and blend shapes have only graph-wide lists. Meshes, bones, materials and tracks
// are checked three ways: per-node counts, graph counts and graph list lengths.
bool GraphIsWhole(tool_node_graph *Graph) {
  bool Whole = true;
  torvex_uint32 Nodes = 0, Meshes = 0, Bones = 0, Materials = 0, Tracks = 0;
  ForEachToolNode(Graph, [&](tool_node *Node) {
    ++Nodes;
    Whole &= CountNodeList(Node->Meshes, Node, Whole) == Node->MeshCount;
    Whole &= CountNodeList(Node->Bones, Node, Whole) == Node->BoneCount;
    Whole &= CountNodeList(Node->Materials, Node, Whole) == Node->MaterialCount;
    Whole &= CountNodeList(Node->VectorTracks, Node, Whole) == Node->VectorTrackCount;
    Meshes += Node->MeshCount;
    Bones += Node->BoneCount;
    Materials += Node->MaterialCount;
    Tracks += Node->VectorTrackCount;
  });
  // The node count is checked against the nodes that were visited. Each other count must equal
  // both its summed node counts and its graph-wide list length.
  return Whole && Nodes == Graph->NodeCount && Meshes == Graph->MeshCount && Meshes == CountGraphList(Graph->Meshes) &&
         Bones == Graph->BoneCount && Bones == CountGraphList(Graph->Bones) && Materials == Graph->MaterialCount &&
         Materials == CountGraphList(Graph->Materials) && Tracks == Graph->VectorTrackCount &&
         Tracks == CountGraphList(Graph->VectorTracks) && Graph->TextureCount == CountGraphList(Graph->Textures) &&
         Graph->TakeCount == CountGraphList(Graph->Takes) && Graph->BlendShapeCount == CountGraphList(Graph->BlendShapes);
}

// Running out of heap at any record drops that record: the graph stays whole,
// the scene root bone (when chosen) is one of its bones, nothing leaks.
TEST(SceneGraph, HeapFailureAtAnyRecordLeavesAWholeGraph) {
  // The fixture text is built once. Each round imports it again, so no round reuses a scene that
  // an earlier round changed.
  std::vector<unsigned char> const Bytes = AsciiFbxBytes(RootBoneFixture());
  // Each round passes a Successes count one larger than the last to the heap failure guard. The
  // failure therefore moves through the build one allocation at a time.
  for (torvex_int64 Successes = 0; Successes < 80; ++Successes) {
    fbx_test_scene S;
    ASSERT_TRUE(S.ImportBytes(Bytes, "root_bone_heap.fbx"));
    tool_context *Context = CreateToolContext(S.Scene, "in.fbx", nullptr, nullptr);
    ASSERT_NE(Context, nullptr);
    log_capture Quiet;
    // The check begins after the import and after the context is created. Both the graph and the
    // context are freed before it ends.
    void *Check = BeginAllocationCheck();
    tool_node_graph *Graph;
    {
      // The guard covers only the build. The checks and frees that follow run with a working heap.
      heap_failure_guard Failing(Successes);
      Graph = BuildFbxNodeGraph(Context);
    }
    // Graph can come back null. Only a graph that was built is checked.
    if (Graph) {
      EXPECT_TRUE(GraphIsWhole(Graph)) << Successes;
      // Starts true when no scene root bone was chosen, so the list check only bites when one was.
      bool Listed = !Context->SceneRootBone;
      for (tool_bone *Bone = Graph->Bones; Bone; Bone = Bone->NextInGraph) Listed |= Bone == Context->SceneRootBone;
      EXPECT_TRUE(Listed) << Successes;
      // The last round has heap enough for every record.
      if (Successes == 79) {
        // 8 nodes, 2 textures and 1 blend shape make 11, matching the golden counts of the full
        // build.
        EXPECT_EQ(Graph->NodeCount + Graph->TextureCount + Graph->BlendShapeCount, 11u);
      }
    }
    DestroyToolNodeGraph(Graph);
    FreeToolContext(Context);
    EXPECT_TRUE(EndAllocationCheck(Check)) << Successes;
  }
}

// Body is root child 2 and the Rig mesh is root child 0, as set by the fixture's connection order.
TEST(SceneGraph, SkinnedMeshUnderTheRootLosesItsOwnBoneButNeverTheSceneRootBone) {
  built_graph B(AsciiFbxBytes(RootBoneFixture()), "root_bone_map.fbx");
  ASSERT_TRUE(B.Imported);
  FbxNode *Root = B.S.Scene->GetRootNode();
  FbxNode *RigMesh = Root->GetChild(0), *Body = Root->GetChild(2);
  bool Present = false;
  // Body's node entry must be present with a null value. Mapped's Present flag is what
  // distinguishes this from a missing key.
  EXPECT_EQ(B.Mapped(B.Context->NodeMap, Body, &Present), nullptr);
  EXPECT_TRUE(Present) << "a removed bone stays in the map as null";
  tool_bone *RootBone = B.Context->SceneRootBone;
  ASSERT_NE(RootBone, nullptr);
  EXPECT_EQ(RootBone->SceneNode, RigMesh);
  EXPECT_EQ(B.Mapped(B.Context->NodeMap, RigMesh), RootBone);
  // The root bone's node holds that one bone, as shown by the golden "node bone:TorvexRootBone"
  // line.
  EXPECT_EQ(RootBone->Node->BoneCount, 1u);
  bool Listed = false;
  for (tool_bone *Bone = B.Graph->Bones; Bone; Bone = Bone->NextInGraph) Listed |= Bone == RootBone;
  EXPECT_TRUE(Listed);
}

// Crate is reached as root child 1 (Armature), then its child 0 (Hips), then Hips's child 1, since
// Spine was linked to Hips first.
TEST(SceneGraph, MeshWithoutMaterialsGainsMaterialAndAZeroPolygonLayer) {
  built_graph B(AsciiFbxBytes(RootBoneFixture()), "root_bone_material.fbx");
  ASSERT_TRUE(B.Imported);
  FbxNode *Crate = B.S.Scene->GetRootNode()->GetChild(1)->GetChild(0)->GetChild(1);
  ASSERT_STREQ(Crate->GetName(), "Crate");
  ASSERT_EQ(Crate->GetMaterialCount(), 1);
  FbxSurfaceMaterial *Material = Crate->GetMaterial(0);
  EXPECT_STREQ(Material->GetName(), "Material");
  // The added material must be registered in the context's MaterialMap, and its entry must point
  // back to it.
  tool_material *Entry = (tool_material *)B.Mapped(B.Context->MaterialMap, Material);
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Entry->Material, Material);
  FbxMesh *Mesh = Crate->GetMesh();
  ASSERT_EQ(Mesh->GetElementMaterialCount(), 1);
  FbxGeometryElementMaterial *Element = Mesh->GetElementMaterial(0);
  // The added layer maps by polygon with an index per polygon, and the first index refers to
  // material 0.
  EXPECT_EQ(Element->GetMappingMode(), FbxLayerElement::eByPolygon);
  EXPECT_EQ(Element->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
  ASSERT_EQ(Element->GetIndexArray().GetCount(), Mesh->GetPolygonCount());
  EXPECT_EQ(Element->GetIndexArray().GetAt(0), 0);
}

// The scene is built in code without importing a file. The root is given the ground-plane name and
// one child, and the graph comes out with no nodes or bones but still one take.
TEST(SceneGraph, GroundPlaneRootGivesAnEmptyGraphWithOneTake) {
  fbx_test_scene S;
  S.Scene->GetRootNode()->SetName("|groundPlane_transform");
  S.Scene->GetRootNode()->AddChild(FbxNode::Create(S.Scene, "Hidden"));
  tool_context *Context = CreateToolContext(S.Scene, "in.fbx", nullptr, nullptr);
  log_capture Log;
  tool_node_graph *Graph = BuildFbxNodeGraph(Context);
  ASSERT_NE(Graph, nullptr);
  EXPECT_EQ(Graph->NodeCount, 0u);
  EXPECT_EQ(Graph->BoneCount, 0u);
  ASSERT_EQ(Graph->TakeCount, 1u);
  EXPECT_EQ(Graph->Takes->FrameCount, 0);
  // The take name in the log is empty because no take was requested.
  EXPECT_EQ(LogLines(Log), "info: Processing FBX Take \n");
  DestroyToolNodeGraph(Graph);
  FreeToolContext(Context);
}

// A named take selects that animation stack, and null selects the first one. In this fixture both
// takes run at 30 frames per second: 2 seconds give 60 frames and 1 second gives 30.
TEST(SceneGraph, RigFixtureTakesGiveTheirRangesAndFrameCounts) {
  torvex_int64 const Second = FbxTime::TicksPerSecond;
  struct {
    char const *Take;
    torvex_int64 Start, Stop;
    torvex_int32 Frames;
  } const Cases[] = {
      {"Rig|Walk", 0, 2 * Second, 60},
      {"Rig|Wave", 0, Second, 30},
      {nullptr, 0, 2 * Second, 60},  // the first stack
  };
  // A fresh import is made for each case, so the stack chosen in one case cannot carry over to the
  // next.
  for (auto const &Case : Cases) {
    log_capture Log;
    built_graph B(SharedFixturePath("rig_two_takes.fbx"), Case.Take);
    ASSERT_TRUE(B.Imported) << B.S.Status.GetErrorString();
    ASSERT_EQ(B.Graph->TakeCount, 1u);
    take_range const *Take = B.Graph->Takes;
    char const *Name = Case.Take ? Case.Take : "Rig|Walk";
    EXPECT_EQ(Take->StartTime, Case.Start) << Name;
    EXPECT_EQ(Take->StopTime, Case.Stop) << Name;
    EXPECT_EQ(Take->FrameCount, Case.Frames) << Name;
    // Building the graph also makes the chosen stack the scene's current one.
    EXPECT_STREQ(B.S.Scene->GetCurrentAnimationStack()->GetName(), Name);
    EXPECT_TRUE(Log.Contains(std::string("Processing FBX Take ") + Name)) << Log.All();
  }
}

// An unknown take name gives an empty range and zero frames. Only the processing line is logged,
// with no warning.
TEST(SceneGraph, UnknownTakeGivesZeroFrames) {
  log_capture Log;
  built_graph B(SharedFixturePath("rig_two_takes.fbx"), "Rig|Run");
  ASSERT_TRUE(B.Imported);
  take_range const *Take = B.Graph->Takes;
  EXPECT_EQ(Take->StartTime, 0);
  EXPECT_EQ(Take->StopTime, 0);
  EXPECT_EQ(Take->FrameCount, 0);
  EXPECT_EQ(LogLines(Log), "info: Processing FBX Take Rig|Run\n");
}

// BuildUserPropertyData fills ExtendedData with a type list ended by EndMember and a packed value
// block, using the given arena and string table.
TEST(SceneGraph, RigMeshUserPropertyBecomesExtendedDataBesideTheConverterVersion) {
  built_graph B(SharedFixturePath("rig_two_takes.fbx"));
  ASSERT_TRUE(B.Imported);
  ASSERT_EQ(B.Graph->MeshCount, 1u);
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  torvex_mesh Mesh{};
  BuildUserPropertyData(B.Graph->Meshes, &Mesh, Arena, Strings);
  std::vector<std::string> Names;
  torvex_int32 Version = 0;
  unsigned char const *Value = (unsigned char const *)Mesh.ExtendedData.Object;
  // Values are laid out in member order. The walk moves Value forward by each member's size to
  // reach the next member.
  for (torvex_data_type_definition const *M = Mesh.ExtendedData.Type; M && M->Type != EndMember; ++M) {
    Names.push_back(M->Name);
    if (std::strcmp(M->Name, "FbxConverterVersion") == 0) std::memcpy(&Version, Value, 4);
    Value += GetMemberTypeSizeOnPlatform(*M, true);
  }
  EXPECT_NE(std::find(Names.begin(), Names.end(), "Team"), Names.end());
  ASSERT_FALSE(Names.empty());
  // The converter version member comes after all user properties. Its 4-byte value must be 1.
  EXPECT_EQ(Names.back(), "FbxConverterVersion");
  EXPECT_EQ(Version, 1);
  FreeMemoryArena(Arena);
  FreeStringTable(Strings);
}

// Works on a lowercased copy, so ".FBX" and ".Fbx" match as well.
bool HasFbxExtension(std::string Name) {
  for (char &C : Name) C = (char)std::tolower((unsigned char)C);
  // The name must be longer than ".fbx" itself, so a file named just ".fbx" is skipped.
  return Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".fbx") == 0;
}

// The FBX files in Folder and its subfolders.
void FindFbxFiles(std::string const &Folder, std::vector<std::string> &Paths) {
  // A folder that cannot be opened adds nothing and reports no error.
  DIR *Dir = opendir(Folder.c_str());
  if (!Dir) return;
  while (dirent *Entry = readdir(Dir)) {
    std::string Name = Entry->d_name;
    if (Name == "." || Name == "..") continue;
    std::string Path = Folder + (Folder.back() == '/' ? "" : "/") + Name;
    // Any entry that opens as a directory is searched recursively. Everything else is kept only if
    // it has the extension.
    if (DIR *Sub = opendir(Path.c_str())) {
      closedir(Sub);
      FindFbxFiles(Path, Paths);
    } else if (HasFbxExtension(Name)) {
      Paths.push_back(Path);
    }
  }
  closedir(Dir);
}

// Every real file builds a graph whose counts match its lists, and frees
// everything it allocated; only the damaged file (not FBX at its start) is
// refused, at import, with a reason.
TEST(SceneGraph, EveryAvailableFbxFileBuildsAndFreesAGraph) {
  // Both fixture roots are searched, and the paths are sorted so the run order does not depend on
  // readdir.
  std::vector<std::string> Paths;
  FindFbxFiles(AssimpFbxPath(""), Paths);
  FindFbxFiles(SharedFixturePath(""), Paths);
  std::sort(Paths.begin(), Paths.end());
  // With no files installed the test is skipped rather than passed.
  if (Paths.empty()) GTEST_SKIP() << "no FBX files installed";
  for (std::string const &Path : Paths) {
    log_capture Log;
    void *Check = BeginAllocationCheck();
    {
      built_graph B(Path);
      // Only transparentTest.fbx may fail to import, and its failure must come with a non-empty
      // error string.
      if (!B.Imported) {
        EXPECT_NE(Path.find("transparentTest.fbx"), std::string::npos) << Path << " was refused";
        EXPECT_NE(std::string(B.S.Status.GetErrorString()), "") << Path;
      } else {
        ASSERT_NE(B.Graph, nullptr) << Path;
        torvex_uint32 Nodes = 0, Bones = 0;
        ForEachToolNode(B.Graph, [&](tool_node *Node) {
          ++Nodes;
          Bones += Node->BoneCount;
        });
        EXPECT_EQ(Nodes, B.Graph->NodeCount) << Path;
        EXPECT_EQ(Bones, B.Graph->BoneCount) << Path;
        EXPECT_EQ(B.Graph->TakeCount, 1u) << Path;
      }
    }
    // The check spans the whole scope of built_graph, so the scene, context and graph have all
    // been freed when it ends.
    EXPECT_TRUE(EndAllocationCheck(Check)) << Path;
  }
}
}  // namespace
