// The table of object kinds: which class each file object becomes. This is
// data; kinds for geometry, deformers, materials, textures and poses are
// added here by their own files' creators.
#include "fbx_geometry_internal.h"
#include "fbx_material.h"
#include "fbx_mesh.h"
#include "fbx_pose.h"
#include "fbx_texture.h"

namespace {
template <class T>
FbxObject *Make(FbxScene *Scene, const char *Name, std::string_view) {
  return T::Create(Scene, Name);
}

FbxObject *MakeSkeleton(FbxScene *Scene, const char *Name, std::string_view SubClass) {
  FbxSkeleton *Skeleton = FbxSkeleton::Create(Scene, Name);
  Skeleton->SetSkeletonType(SubClass == "Root" ? FbxSkeleton::eRoot
                            : SubClass == "Limb" ? FbxSkeleton::eLimb
                            : SubClass == "Effector" ? FbxSkeleton::eEffector
                                                     : FbxSkeleton::eLimbNode);
  return Skeleton;
}

// Geometry not read by a geometry class yet: an attribute of the right type.
FbxObject *MakeGeometry(FbxScene *Scene, const char *Name, std::string_view SubClass) {
  FbxNodeAttribute *Attribute = FbxNodeAttribute::Create(Scene, Name);
  Attribute->SetAttributeType(SubClass == "Mesh" ? FbxNodeAttribute::eMesh
                              : SubClass == "Shape" ? FbxNodeAttribute::eShape
                              : SubClass == "NurbsCurve" ? FbxNodeAttribute::eNurbsCurve
                              : SubClass == "Line" ? FbxNodeAttribute::eLine
                                                   : FbxNodeAttribute::eUnknown);
  return Attribute;
}

FbxObject *MakeAttribute(FbxScene *Scene, const char *Name, std::string_view) {
  return FbxNodeAttribute::Create(Scene, Name);
}

const fbx_object_kind Kinds[] = {
    {"Model", nullptr, "FbxNode", Make<FbxNode>, nullptr, nullptr, false},
    {"NodeAttribute", "Null", "FbxNull", Make<FbxNull>, nullptr, nullptr, false},
    {"NodeAttribute", "LimbNode", "FbxSkeleton", MakeSkeleton, nullptr, nullptr, false},
    {"NodeAttribute", "Limb", "FbxSkeleton", MakeSkeleton, nullptr, nullptr, false},
    {"NodeAttribute", "Root", "FbxSkeleton", MakeSkeleton, nullptr, nullptr, false},
    {"NodeAttribute", "Effector", "FbxSkeleton", MakeSkeleton, nullptr, nullptr, false},
    {"NodeAttribute", "Camera", "FbxCamera", Make<FbxCamera>, nullptr, nullptr, false},
    {"NodeAttribute", "Light", "FbxLight", Make<FbxLight>, nullptr, nullptr, false},
    {"NodeAttribute", nullptr, nullptr, MakeAttribute, nullptr, nullptr, false},
    {"Geometry", "Mesh", nullptr, Make<FbxMesh>, ReadFbxMesh, FinishFbxMesh, false},
    {"Geometry", "Shape", nullptr, Make<FbxShape>, ReadFbxShape, FinishFbxShape, false},
    {"Geometry", nullptr, nullptr, MakeGeometry, nullptr, nullptr, false},
    {"Deformer", "Skin", nullptr, Make<FbxSkin>, ReadFbxSkin, nullptr, false},
    {"Deformer", "Cluster", nullptr, Make<FbxCluster>, ReadFbxCluster, nullptr, false},
    {"Deformer", "BlendShape", nullptr, Make<FbxBlendShape>, nullptr, nullptr, false},
    {"Deformer", "BlendShapeChannel", nullptr, Make<FbxBlendShapeChannel>, ReadFbxBlendShapeChannel, nullptr, false},
    {"Material", nullptr, nullptr, Make<FbxSurfaceMaterial>, ReadFbxMaterial, nullptr, false},
    {"Texture", nullptr, "FbxFileTexture", Make<FbxFileTexture>, ReadFbxTexture, nullptr, false},
    {"LayeredTexture", nullptr, "FbxLayeredTexture", Make<FbxLayeredTexture>, nullptr, nullptr, false},
    {"Video", nullptr, "FbxVideo", Make<FbxVideo>, ReadFbxVideo, nullptr, false},
    {"Pose", nullptr, nullptr, MakeFbxPose, nullptr, FinishFbxPose, false},
    {"AnimationStack", nullptr, "FbxAnimStack", Make<FbxAnimStack>, nullptr, nullptr, false},
    {"AnimationLayer", nullptr, "FbxAnimLayer", Make<FbxAnimLayer>, nullptr, nullptr, false},
    {"AnimationCurveNode", nullptr, "FbxAnimCurveNode", Make<FbxAnimCurveNode>, nullptr, nullptr, false},
    {"AnimationCurve", nullptr, nullptr, Make<FbxAnimCurve>, ReadFbxAnimCurve, nullptr, true},
};
}  // namespace

fbx_object_kind const *FindFbxObjectKind(std::string_view Type, std::string_view SubClass) {
  for (fbx_object_kind const &Kind : Kinds)
    if (Type == Kind.FbxType && (!Kind.SubClass || SubClass == Kind.SubClass)) return &Kind;
  return nullptr;
}
