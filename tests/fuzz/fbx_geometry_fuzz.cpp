// Fuzzes what the FBX layer builds of geometry: parse and build the scene,
// then read every corner of every mesh through every element, triangulate,
// and walk skins, blend shapes, poses and textures, so an index that escaped
// the load-time checks shows.
#include <vector>

#include "fbx_fuzz_scene.h"
#include "fbxsdk.h"

namespace {
// Maps each corner of each polygon to an element entry through EntryOfCorner and reads that entry
// twice: once through GetEntryValue, and once by looking up the index array and then the direct
// array. Both lookup paths then meet every entry a corner can reach. A layer without this element
// passes null and is skipped.
template <class T>
void ReadElement(FbxMesh *Mesh, FbxLayerElementTemplate<T> *Element) {
  if (!Element) return;
  for (int p = 0; p < Mesh->GetPolygonCount(); ++p)
    for (int k = 0; k < Mesh->GetPolygonSize(p); ++k) {
      int Entry = Mesh->EntryOfCorner(Element->GetMappingMode(), p, k);
      T Value;
      Element->GetEntryValue(Entry, Value);
      Element->GetDirectArray().GetAt(Element->GetIndexArray().GetAt(Entry));
    }
}

// Reads every corner's control point, normal, UV and UV index. It then reads every layer's
// elements through ReadElement and resolves the material indices, so corner and layer lookups all
// run on the same mesh.
void ReadMesh(FbxMesh *Mesh) {
  for (int p = 0; p < Mesh->GetPolygonCount(); ++p)
    for (int k = 0; k < Mesh->GetPolygonSize(p); ++k) {
      Mesh->GetControlPointAt(Mesh->GetPolygonVertex(p, k));
      FbxVector4 Normal;
      FbxVector2 UV;
      bool Unmapped;
      Mesh->GetPolygonVertexNormal(p, k, Normal);
      Mesh->GetPolygonVertexUV(p, k, nullptr, UV, Unmapped);
      Mesh->GetTextureUVIndex(p, k);
    }
  for (int e = 0; e < Mesh->GetLayerCount(); ++e) {
    ReadElement(Mesh, Mesh->GetElementNormal(e));
    ReadElement(Mesh, Mesh->GetElementBinormal(e));
    ReadElement(Mesh, Mesh->GetElementTangent(e));
    ReadElement(Mesh, Mesh->GetElementUV(e));
    ReadElement(Mesh, Mesh->GetElementVertexColor(e));
    ReadElement(Mesh, Mesh->GetElementSmoothing(e));
  }
  // Material indices are resolved only through the mesh's first node, and only when that node
  // exists.
  for (int e = 0; e < Mesh->GetElementMaterialCount(); ++e)
    for (int i : Mesh->GetElementMaterial(e)->GetIndexArray().Items())
      if (Mesh->GetNode(0)) Mesh->GetNode(0)->GetMaterial(i);
}

// Reads what deformers store against the geometry's own control points: skin cluster weights and
// indices, and blend shape targets.
void ReadDeformers(FbxGeometry *Geometry) {
  for (int d = 0; d < Geometry->GetDeformerCount(); ++d) {
    if (FbxSkin *Skin = FbxCast<FbxSkin>(Geometry->GetDeformer(d))) {
      for (int c = 0; c < Skin->GetClusterCount(); ++c) {
        FbxCluster *Cluster = Skin->GetCluster(c);
        FbxAMatrix M;
        Cluster->GetTransformMatrix(M);
        // Indices are as stored: only a range-checked read may use them.
        for (int i = 0; i < Cluster->GetControlPointIndicesCount(); ++i)
          if (Cluster->GetControlPointWeights()[i] != 0.0) Geometry->GetControlPointAt(Cluster->GetControlPointIndices()[i]);
      }
    }
    // The deformer is tested as a blend shape on its own, separately from the skin test, and not
    // as an alternative to it.
    if (FbxBlendShape *Blend = FbxCast<FbxBlendShape>(Geometry->GetDeformer(d)))
      for (int c = 0; c < Blend->GetBlendShapeChannelCount(); ++c) {
        FbxBlendShapeChannel *Channel = Blend->GetBlendShapeChannel(c);
        // The full-weight array is indexed by target number, so each target read also touches its
        // weight.
        double *Weights = Channel->GetTargetShapeFullWeights();
        for (int t = 0; t < Channel->GetTargetShapeCount(); ++t) {
          FbxShape *Shape = Channel->GetTargetShape(t);
          (void)Weights[t];
          for (int i = 0; i < Shape->GetControlPointsCount(); ++i) Shape->GetControlPointAt(i);
        }
      }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  WithFuzzedFbxScene(Data, Size, [](FbxManager *Manager, FbxScene *Scene) {
    std::vector<FbxMesh *> Meshes;
    // The meshes are collected before any triangulation, so the set walked is fixed before the
    // converter changes the scene.
    for (int i = 0; i < Scene->GetSrcObjectCount<FbxMesh>(); ++i) Meshes.push_back(Scene->GetSrcObject<FbxMesh>(i));
    FbxGeometryConverter Converter(Manager);
    for (FbxMesh *Mesh : Meshes) {
      ReadMesh(Mesh);
      ReadDeformers(Mesh);
      // A triangulated result that is not a mesh gives null and is skipped; a mesh result gets the
      // same reads as its source.
      if (FbxMesh *Triangles = FbxCast<FbxMesh>(Converter.Triangulate(Mesh, true))) {
        ReadMesh(Triangles);
        ReadDeformers(Triangles);
      }
    }
    // Each pose entry's matrix is read and its node is looked up again, so stored entries and
    // lookups are both exercised.
    for (int i = 0; i < Scene->GetPoseCount(); ++i)
      for (int k = 0; k < Scene->GetPose(i)->GetCount(); ++k) {
        Scene->GetPose(i)->GetMatrix(k);
        Scene->GetPose(i)->Find(Scene->GetPose(i)->GetNode(k));
      }
    for (int i = 0; i < Scene->GetSrcObjectCount<FbxFileTexture>(); ++i)
      Scene->GetSrcObject<FbxFileTexture>(i)->GetTextureUse();
  });
  return 0;
}
