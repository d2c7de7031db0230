// Skins, clusters, bind poses and blend shapes: a synthetic two-bone strip
// with hand-computed matrices, and the DCC-made rig and blend-shape files.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_document_internal.h"
#include "fbx_test_support.h"
#include "test_support.h"

namespace {
// Compares all sixteen entries of M against Rows read row by row (entry r,c is Rows[4*r+c]), so
// Rows must hold at least 16 values; each failure names the row and column that differ.
void ExpectMatrix(FbxAMatrix const &M, std::vector<double> const &Rows, double Tolerance = 1e-12) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(M[r][c], Rows[(size_t)(4 * r + c)], Tolerance) << r << "," << c;
}

// The mesh's bind global is a translation by (0, 0, 5). Bone A's bind global
// is a translation by (1, 0, 0); bone B's is a 90 degree turn about Z, then a
// translation by (2, 0, 0). Files store Transform = TransformLink^-1 * mesh
// bind global, worked out by hand below (rows are the SDK's storage rows).
const std::vector<double> MeshBind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
// Identity rotation, with the translation (1, 0, 0) in the fourth storage row.
const std::vector<double> LinkA = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
// LinkA inverted is a translation by (-1, 0, 0); composed with the mesh's (0, 0, 5), it gives the
// translation (-1, 0, 5) held in the last row.
const std::vector<double> StoredA = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 5, 1};
// Rotation rows (0, 1, 0) and (-1, 0, 0) are the 90 degree turn about Z; the last row is the
// translation (2, 0, 0).
const std::vector<double> LinkB = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
// Inverting LinkB transposes the rotation to rows (0, -1, 0), (1, 0, 0) and maps the translation
// to -(2, 0, 0) times that transpose, (0, 2, 0); adding the mesh's (0, 0, 5) gives (0, 2, 5).
const std::vector<double> StoredB = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 2, 5, 1};

// Six control points in a 3 by 2 grid, with two quads (0, 1, 4, 3) and (1, 2, 5, 4); a negative
// index -n closes a polygon at n - 1. Cluster B lists the out-of-range point 9 and has one weight
// more than it has indices. The bind pose declares two nodes but lists three, the third an id no
// object has, and BoneA is left out of it.
std::string SkinnedStrip() {
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Strip\", \"Mesh\" {\n" +
      AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, 4, -4, 1, 2, 5, -5}) +
      "\t}\n"
      "\tModel: 20, \"Model::Strip\", \"Mesh\" {\n\t}\n"
      "\tModel: 21, \"Model::BoneA\", \"LimbNode\" {\n\t}\n"
      "\tModel: 22, \"Model::BoneB\", \"LimbNode\" {\n\t}\n"
      "\tDeformer: 30, \"Deformer::Skin\", \"Skin\" {\n\t\tLink_DeformAcuracy: 50\n\t\tSkinningType: \"Blend\"\n" +
      AsciiFbxArray("Indexes", {0, 5}) + AsciiFbxArray("BlendWeights", {0.25, 0.75}) +
      "\t}\n"
      "\tDeformer: 31, \"SubDeformer::A\", \"Cluster\" {\n" +
      AsciiFbxArray("Indexes", {0, 1, 3, 4}) + AsciiFbxArray("Weights", {1, 0.5, 1, 0.5}) +
      AsciiFbxArray("Transform", StoredA) + AsciiFbxArray("TransformLink", LinkA) +
      "\t}\n"
      "\tDeformer: 32, \"SubDeformer::B\", \"Cluster\" {\n" +
      AsciiFbxArray("Indexes", {1, 2, 4, 5, 9}) + AsciiFbxArray("Weights", {0.5, 1, 0.5, 1, 1, 7}) +
      AsciiFbxArray("Transform", StoredB) + AsciiFbxArray("TransformLink", LinkB) +
      "\t}\n"
      "\tPose: 40, \"Pose::BIND_POSES\", \"BindPose\" {\n\t\tType: \"BindPose\"\n\t\tNbPoseNodes: 2\n"
      "\t\tPoseNode:  {\n\t\t\tNode: 20\n" + AsciiFbxArray("Matrix", MeshBind) + "\t\t}\n"
      "\t\tPoseNode:  {\n\t\t\tNode: 22\n" + AsciiFbxArray("Matrix", LinkB) + "\t\t}\n"
      "\t\tPoseNode:  {\n\t\t\tNode: 999\n" + AsciiFbxArray("Matrix", LinkB) + "\t\t}\n"
      "\t}\n";
  // Each "OO" link names the child id first and the parent second: the models hang under the root
  // (0) or BoneA, the mesh owns geometry 10, the skin hangs on that geometry, both clusters on the
  // skin, and each bone is the link of its cluster.
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",21,0\n\tC: \"OO\",22,21\n\tC: \"OO\",10,20\n"
      "\tC: \"OO\",30,10\n\tC: \"OO\",31,30\n\tC: \"OO\",32,30\n\tC: \"OO\",21,31\n\tC: \"OO\",22,32\n";
  return AsciiFbxFile(Objects, Connections);
}

TEST(FbxDeformer, SkinnedStripGivesHandComputedClusterMatrices) {
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(SkinnedStrip()), "skinned_strip.fbx")) << S.Status.GetErrorString();
  FbxNode *MeshNode = S.Scene->GetRootNode()->FindChild("Strip");
  ASSERT_NE(MeshNode, nullptr);
  FbxMesh *Mesh = MeshNode->GetMesh();
  ASSERT_NE(Mesh, nullptr);
  // Only the skin is connected to the geometry, so one deformer in all and none of the blend-shape
  // kind.
  ASSERT_EQ(Mesh->GetDeformerCount(), 1);
  EXPECT_EQ(Mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
  EXPECT_EQ(Mesh->GetDeformerCount(FbxDeformer::eBlendShape), 0);
  FbxSkin *Skin = FbxCast<FbxSkin>(Mesh->GetDeformer(0, FbxDeformer::eSkin));
  ASSERT_NE(Skin, nullptr);
  EXPECT_EQ(Skin->GetDeformerType(), FbxDeformer::eSkin);
  EXPECT_EQ(Skin->GetGeometry(), Mesh);
  EXPECT_EQ(Skin->GetSkinningType(), FbxSkin::eBlend);
  ASSERT_EQ(Skin->GetControlPointIndicesCount(), 2);
  // The skin's Indexes and BlendWeights pair up by position: point 5 takes the second weight,
  // 0.75.
  EXPECT_EQ(Skin->GetControlPointBlendWeight(5), 0.75);
  // Point 2 has no entry in the skin, so its blend weight reads as zero.
  EXPECT_EQ(Skin->GetControlPointBlendWeight(2), 0.0);
  ASSERT_EQ(Skin->GetClusterCount(), 2);

  FbxCluster *A = Skin->GetCluster(0), *B = Skin->GetCluster(1);
  EXPECT_STREQ(A->GetLink()->GetName(), "BoneA");
  EXPECT_STREQ(B->GetLink()->GetName(), "BoneB");
  // The file gives the cluster no link mode, so it reads back as eNormalize.
  EXPECT_EQ(A->GetLinkMode(), FbxCluster::eNormalize);
  EXPECT_EQ(A->GetAssociateModel(), nullptr);
  FbxAMatrix M;
  // The getter gives back the mesh bind global, not the stored matrix: StoredA composed with LinkA
  // puts (-1, 0, 5) + (1, 0, 0) = (0, 0, 5) in the translation row, which is MeshBind.
  ExpectMatrix(A->GetTransformMatrix(M), MeshBind);
  ExpectMatrix(B->GetTransformMatrix(M), MeshBind);
  ExpectMatrix(A->GetTransformLinkMatrix(M), LinkA);
  ExpectMatrix(B->GetTransformLinkMatrix(M), LinkB);
  // With no associate model stored, this matrix reads back as the identity.
  ExpectMatrix(A->GetTransformAssociateModelMatrix(M), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

  // Indices come back as stored, the out-of-range 9 included; the weight
  // without an index is dropped.
  ASSERT_EQ(B->GetControlPointIndicesCount(), 5);
  EXPECT_EQ(B->GetControlPointIndices()[4], 9);
  // Weights stay aligned with their indices: the fourth index of B is point 5, whose weight is 1.
  EXPECT_EQ(B->GetControlPointWeights()[3], 1.0);
  EXPECT_EQ(A->GetControlPointWeights()[1], 0.5);

  ASSERT_EQ(S.Scene->GetPoseCount(), 1);
  FbxPose *Pose = S.Scene->GetPose(0);
  EXPECT_TRUE(Pose->IsBindPose());
  EXPECT_EQ(Pose->GetCount(), 2);  // the node of id 999 does not exist
  EXPECT_EQ(Pose->Find(MeshNode), 0);
  // BoneA was left out of the bind pose, so it has no entry there.
  EXPECT_EQ(Pose->Find(A->GetLink()), -1);
  int At = Pose->Find(B->GetLink());
  ASSERT_EQ(At, 1);
  // The pose node carries no local flag, so its matrix counts as global.
  EXPECT_FALSE(Pose->IsLocalMatrix(At));
  FbxMatrix PoseMatrix = Pose->GetMatrix(At);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(PoseMatrix.Get(r, c), LinkB[(size_t)(4 * r + c)]);
  // Index 7 is past both entries, which yields null rather than a node.
  EXPECT_EQ(Pose->GetNode(7), nullptr);

  // The skin follows its mesh through triangulation.
  FbxGeometryConverter Converter(S.Manager);
  // Passing true replaces the mesh on its node; the checks after it show the skin moved from the
  // old mesh to the new one.
  FbxMesh *Triangles = FbxCast<FbxMesh>(Converter.Triangulate(Mesh, true));
  ASSERT_NE(Triangles, nullptr);
  ASSERT_EQ(Triangles->GetDeformerCount(), 1);
  EXPECT_EQ(Triangles->GetDeformer(0), Skin);
  EXPECT_EQ(Skin->GetGeometry(), Triangles);
}

// A matrix given to SetTransformMatrix must come back unchanged from GetTransformMatrix, even
// though, as in the strip file, the stored form relative to the link may differ.
TEST(FbxDeformer, ClusterSettersKeepTheSdkMeaning) {
  fbx_test_scene S;
  FbxCluster *Cluster = FbxCluster::Create(S.Scene, "C");
  FbxAMatrix Link(FbxVector4(1, 2, 3), FbxVector4(10, 20, 30), FbxVector4(1, 1, 1));
  FbxAMatrix Mesh(FbxVector4(0, 0, 5), FbxVector4(0, 45, 0), FbxVector4(2, 2, 2));
  // The link matrix goes in first; the mesh matrix set after it is the one the round trip below
  // checks.
  Cluster->SetTransformLinkMatrix(Link);
  Cluster->SetTransformMatrix(Mesh);
  FbxAMatrix Out;
  Cluster->GetTransformMatrix(Out);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(Out[r][c], Mesh[r][c], 1e-12);
  FbxNode *Node = FbxNode::Create(S.Scene, "Associate");
  Cluster->SetAssociateModel(Node);
  EXPECT_EQ(Cluster->GetAssociateModel(), Node);
  // Destroying the associate node clears the cluster's reference to it, so the getter then gives
  // null.
  Node->Destroy();
  EXPECT_EQ(Cluster->GetAssociateModel(), nullptr);
}

// Sum of the weights of each control point over all clusters.
std::map<int, double> WeightSums(FbxSkin *Skin) {
  // Keyed by control-point index; an index that no cluster lists has no key, and an out-of-range
  // index gets a key of its own.
  std::map<int, double> Sums;
  for (int c = 0; c < Skin->GetClusterCount(); ++c) {
    FbxCluster *Cluster = Skin->GetCluster(c);
    for (int i = 0; i < Cluster->GetControlPointIndicesCount(); ++i)
      Sums[Cluster->GetControlPointIndices()[i]] += Cluster->GetControlPointWeights()[i];
  }
  return Sums;
}

TEST(FbxDeformer, RigFixtureClustersWeightsAndBindPose) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(SharedFixturePath("rig_two_takes.fbx"))) << S.Status.GetErrorString();
  // The first mesh among the scene's source objects; the fixture is expected to hold the skinned
  // one first.
  FbxMesh *Mesh = S.Scene->GetSrcObject<FbxMesh>(0);
  ASSERT_NE(Mesh, nullptr);
  FbxSkin *Skin = FbxCast<FbxSkin>(Mesh->GetDeformer(0, FbxDeformer::eSkin));
  ASSERT_NE(Skin, nullptr);
  ASSERT_EQ(Skin->GetClusterCount(), 5);
  // Every control point is weighted, and the clusters hold what the file
  // stores.
  std::map<int, double> Sums = WeightSums(Skin);
  // One key per control point means each point appears in at least one cluster.
  EXPECT_EQ((int)Sums.size(), Mesh->GetControlPointsCount());
  fbx_document const &D = *S.Scene->GetDocument();
  for (int c = 0; c < Skin->GetClusterCount(); ++c) {
    FbxCluster *Cluster = Skin->GetCluster(c);
    std::vector<torvex_int32> Indices;
    std::vector<torvex_real64> Weights;
    // The raw Indexes and Weights arrays are read from the cluster's own document element, so the
    // test checks the cluster against the parsed file and not against itself.
    CopyFbxArrayInt32(D, GetFbxChildArray(D, Cluster->GetDocumentElement(), "Indexes"), Indices);
    CopyFbxArrayReal64(D, GetFbxChildArray(D, Cluster->GetDocumentElement(), "Weights"), Weights);
    ASSERT_EQ(Cluster->GetControlPointIndicesCount(), (int)Indices.size());
    for (size_t i = 0; i < Indices.size(); ++i) {
      EXPECT_EQ(Cluster->GetControlPointIndices()[i], Indices[i]);
      EXPECT_EQ(Cluster->GetControlPointWeights()[i], Weights[i]);
    }
  }
  ASSERT_GE(S.Scene->GetPoseCount(), 1);
  FbxPose *Pose = S.Scene->GetPose(0);
  ASSERT_TRUE(Pose->IsBindPose());
  // The first node that instances the mesh; its bind-pose entry is what each cluster's Transform
  // must match.
  FbxNode *MeshNode = Mesh->GetNode(0);
  int MeshEntry = Pose->Find(MeshNode);
  ASSERT_GE(MeshEntry, 0);
  for (int c = 0; c < Skin->GetClusterCount(); ++c) {
    FbxCluster *Cluster = Skin->GetCluster(c);
    ASSERT_NE(Cluster->GetLink(), nullptr);
    int At = Pose->Find(Cluster->GetLink());
    ASSERT_GE(At, 0) << Cluster->GetName();
    // Bind matrices agree with the bind pose: the link's, and the mesh's
    // as GetTransformMatrix gives it back.
    FbxAMatrix Link, Transform;
    Cluster->GetTransformLinkMatrix(Link);
    Cluster->GetTransformMatrix(Transform);
    // Both pose entries are read once per cluster; the mesh entry is the same for every cluster.
    FbxMatrix LinkPose = Pose->GetMatrix(At), MeshPose = Pose->GetMatrix(MeshEntry);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(Link[r][k], LinkPose.Get(r, k), 1e-4) << Cluster->GetName();
        // GetTransformMatrix gives back the mesh bind global, so it is checked against the mesh's
        // pose entry, not against the link's.
        EXPECT_NEAR(Transform[r][k], MeshPose.Get(r, k), 1e-4) << Cluster->GetName();
      }
  }
}

TEST(FbxDeformer, BlendShapeFixtureExpandsTargetsToFullPositions) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(SharedFixturePath("blend_shapes.fbx"))) << S.Status.GetErrorString();
  FbxMesh *Mesh = S.Scene->GetSrcObject<FbxMesh>(0);
  ASSERT_NE(Mesh, nullptr);
  ASSERT_EQ(Mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
  FbxBlendShape *Blend = FbxCast<FbxBlendShape>(Mesh->GetDeformer(0, FbxDeformer::eBlendShape));
  ASSERT_NE(Blend, nullptr);
  EXPECT_EQ(Blend->GetGeometry(), Mesh);
  ASSERT_EQ(Blend->GetBlendShapeChannelCount(), 3);
  fbx_document const &D = *S.Scene->GetDocument();
  for (int c = 0; c < 3; ++c) {
    FbxBlendShapeChannel *Channel = Blend->GetBlendShapeChannel(c);
    EXPECT_EQ(Channel->GetBlendShapeDeformer(), Blend);
    ASSERT_EQ(Channel->GetTargetShapeCount(), 1);
    // A full weight of 100 means the target is reached at 100 percent of DeformPercent.
    EXPECT_EQ(Channel->GetTargetShapeFullWeights()[0], 100.0);
    FbxShape *Shape = Channel->GetTargetShape(0);
    EXPECT_EQ(Shape->GetBaseGeometry(), Mesh);
    // The shape answers for every base point, not only for the ones the file lists.
    ASSERT_EQ(Shape->GetControlPointsCount(), Mesh->GetControlPointsCount());
    // Expected: base + the file's sparse offsets, read straight from the
    // document.
    std::vector<torvex_int32> Indices;
    std::vector<torvex_real64> Offsets;
    CopyFbxArrayInt32(D, GetFbxChildArray(D, Shape->GetDocumentElement(), "Indexes"), Indices);
    CopyFbxArrayReal64(D, GetFbxChildArray(D, Shape->GetDocumentElement(), "Vertices"), Offsets);
    ASSERT_FALSE(Indices.empty());
    // Offsets hold three coordinates per listed index.
    ASSERT_EQ(Offsets.size(), 3 * Indices.size());
    // Expected starts as a copy of the base points; each listed offset is then added to its point
    // in file order.
    std::vector<FbxVector4> Expected(Mesh->GetControlPoints(), Mesh->GetControlPoints() + Mesh->GetControlPointsCount());
    for (size_t i = 0; i < Indices.size(); ++i)
      for (int k = 0; k < 3; ++k) Expected[(size_t)Indices[i]][k] += Offsets[3 * i + (size_t)k];
    for (int p = 0; p < Shape->GetControlPointsCount(); ++p)
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(Shape->GetControlPointAt(p)[k], Expected[(size_t)p][k]);
  }
  // The channels' weights are animated: each has a DeformPercent curve on
  // the current stack's first layer.
  FbxAnimStack *Stack = S.Scene->GetCurrentAnimationStack();
  ASSERT_NE(Stack, nullptr);
  FbxAnimLayer *Layer = Stack->GetMember<FbxAnimLayer>(0);
  int Curves = 0;
  // Counts the channels of blend shape 0 that have a curve on this layer.
  for (int c = 0; c < 3; ++c) Curves += Mesh->GetShapeChannel(0, c, Layer) != nullptr;
  EXPECT_GT(Curves, 0);
  // Channel 3 is past the three channels and blend shape 1 is past the only blend shape; both give
  // null.
  EXPECT_EQ(Mesh->GetShapeChannel(0, 3, Layer), nullptr);
  EXPECT_EQ(Mesh->GetShapeChannel(1, 0, Layer), nullptr);
}

// A triangle (0, 0, 0), (1, 0, 0), (1, 1, 0) with one blend-shape channel
// (ChannelBody inside it) whose one target stores Indexes and Offsets.
std::string SparseShapeFile(std::string const &ChannelBody, std::vector<double> const &Indexes,
                            std::vector<double> const &Offsets) {
  // The triangle's indices are 0, 1 and -3, which closes it at point 2. The mesh model hangs under
  // the root, the geometry under the model, the blend shape on the geometry, the channel on the
  // blend shape and the shape under the channel.
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Base\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
      "\t}\n\tModel: 20, \"Model::Base\", \"Mesh\" {\n\t}\n"
      "\tDeformer: 30, \"Deformer::Blend\", \"BlendShape\" {\n\t}\n"
      "\tDeformer: 31, \"SubDeformer::Up\", \"BlendShapeChannel\" {\n" + ChannelBody +
      "\t}\n\tGeometry: 40, \"Geometry::Up\", \"Shape\" {\n" + AsciiFbxArray("Indexes", Indexes) +
      AsciiFbxArray("Vertices", Offsets) + "\t}\n";
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,10\n\tC: \"OO\",31,30\n\tC: \"OO\",40,31\n";
  return AsciiFbxFile(Objects, Connections);
}

TEST(FbxDeformer, SparseShapeOutsideItsBaseIsIgnored) {
  // Indexes 2, 3, -1 and 0 pair with offsets (0, 0, 1), (0, 0, 9), (0, 0, 9) and (0, 0, 2); 3 and
  // -1 fall outside the three base points. The channel lists three full weights for its single
  // target.
  std::string File = SparseShapeFile("\t\tDeformPercent: 25\n" + AsciiFbxArray("FullWeights", {100, 100, 100}),
                                     {2, 3, -1, 0}, {0, 0, 1, 0, 0, 9, 0, 0, 9, 0, 0, 2});
  log_capture Log;
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(File), "sparse_shape.fbx"));
  // The two out-of-range entries are dropped, and the log names the shape and how many were
  // dropped.
  EXPECT_TRUE(Log.Contains("\"Up\": 2 target indices")) << Log.All();
  FbxBlendShapeChannel *Channel = S.Scene->GetSrcObject<FbxBlendShapeChannel>(0);
  ASSERT_NE(Channel, nullptr);
  EXPECT_EQ(Channel->DeformPercent.Get(), 25.0);
  // The three full weights do not add targets: the channel has only the one shape connected to it.
  EXPECT_EQ(Channel->GetTargetShapeCount(), 1);
  FbxShape *Shape = Channel->GetTargetShape(0);
  // Point 0 is (0, 0, 0) plus (0, 0, 2); point 1 has no entry and stays at its base; point 2 is
  // (1, 1, 0) plus (0, 0, 1). Neither dropped offset of 9 shows up anywhere.
  EXPECT_EQ(Shape->GetControlPointAt(0), FbxVector4(0, 0, 2));
  EXPECT_EQ(Shape->GetControlPointAt(1), FbxVector4(1, 0, 0));
  EXPECT_EQ(Shape->GetControlPointAt(2), FbxVector4(1, 1, 1));
}

// A shape keeps the file's sparse entries: it answers for every base point
// (base plus the offsets listed for it, in file order, repeats added in
// turn) without holding a point per base point until all are asked for at
// once.
TEST(FbxDeformer, ShapesStaySparseAndAnswerFromTheBase) {
  // Point 2 is listed twice, with (0.5, 0, 0) and (0.25, 0, 1); point 0 once, with (0, 0, 2).
  std::string File = SparseShapeFile(AsciiFbxArray("FullWeights", {100}), {2, 0, 2}, {0.5, 0, 0, 0, 0, 2, 0.25, 0, 1});
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(File), "sparse_repeats.fbx"));
  FbxShape *Shape = S.Scene->GetSrcObject<FbxBlendShapeChannel>(0)->GetTargetShape(0);
  ASSERT_NE(Shape, nullptr);
  // Nothing is expanded at import: the per-point array stays empty.
  EXPECT_TRUE(Shape->ControlPoints().empty());
  ASSERT_EQ(Shape->GetControlPointsCount(), 3);
  EXPECT_EQ(Shape->GetControlPointAt(0), FbxVector4(0, 0, 2));
  EXPECT_EQ(Shape->GetControlPointAt(1), FbxVector4(1, 0, 0));
  // Both entries for point 2 are added in file order: (1, 1, 0) + (0.5, 0, 0) + (0.25, 0, 1) =
  // (1.75, 1, 1).
  EXPECT_EQ(Shape->GetControlPointAt(2), FbxVector4((1 + 0.5) + 0.25, 1, 1));
  // Indices past the end or below zero give the zero vector.
  EXPECT_EQ(Shape->GetControlPointAt(3), FbxVector4());
  EXPECT_EQ(Shape->GetControlPointAt(-1), FbxVector4());
  // Single lookups are answered from the base and the sparse entries, leaving the per-point array
  // still empty.
  EXPECT_TRUE(Shape->ControlPoints().empty());
  // Asked for all at once, they are written out, the same points.
  FbxVector4 *All = Shape->GetControlPoints();
  ASSERT_NE(All, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(All[i], Shape->GetControlPointAt(i)) << i;
}

// A blend skin's weight of a point is the last stored for it; a pose finds
// each node's entry, a replaced entry in place, a node gone from the pose
// in none.
TEST(FbxDeformer, BlendWeightsAndPoseEntriesAreFoundThroughTheirIndex) {
  fbx_test_scene S;
  FbxSkin *Skin = FbxSkin::Create(S.Scene, "Skin");
  Skin->AddControlPointIndex(0, 0.1);
  Skin->AddControlPointIndex(2, 0.5);
  Skin->AddControlPointIndex(0, 0.3);
  // Point 0 was stored twice; the later weight, 0.3, replaces 0.1.
  EXPECT_EQ(Skin->GetControlPointBlendWeight(0), 0.3);
  EXPECT_EQ(Skin->GetControlPointBlendWeight(2), 0.5);
  // A point never stored, or a negative index, reads as weight zero.
  EXPECT_EQ(Skin->GetControlPointBlendWeight(1), 0.0);
  EXPECT_EQ(Skin->GetControlPointBlendWeight(-1), 0.0);
  FbxPose *Pose = FbxPose::Create(S.Scene, "Pose");
  std::vector<FbxNode *> Nodes;
  for (int i = 0; i < 4; ++i) Nodes.push_back(FbxNode::Create(S.Scene, ("N" + std::to_string(i)).c_str()));
  FbxMatrix Two;
  Two.Set(0, 0, 2.0);
  // Each new node is appended and gets the next free index, starting at 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Pose->Add(Nodes[(size_t)i], FbxMatrix()), i);
  // Adding a node already in the pose replaces its matrix and local flag at the same index, so the
  // count stays 4.
  EXPECT_EQ(Pose->Add(Nodes[2], Two, true), 2);
  EXPECT_EQ(Pose->GetCount(), 4);
  EXPECT_EQ(Pose->GetMatrix(2).Get(0, 0), 2.0);
  EXPECT_TRUE(Pose->IsLocalMatrix(2));
  // Removing the node's connection takes it out of the pose; the other entries keep their indices
  // instead of shifting down.
  Pose->DisconnectSrcObject(Nodes[1]);
  EXPECT_EQ(Pose->Find(Nodes[1]), -1);
  EXPECT_EQ(Pose->GetNode(1), nullptr);
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(Pose->Find(Nodes[(size_t)i]), i);
    EXPECT_EQ(Pose->GetNode(i), Nodes[(size_t)i]);
  }
  // A node added again after removal is appended at 4 rather than taking back slot 1.
  EXPECT_EQ(Pose->Add(Nodes[1], Two), 4);
  EXPECT_EQ(Pose->Find(Nodes[1]), 4);
  EXPECT_EQ(Pose->Find(nullptr), -1);
}
}  // namespace
