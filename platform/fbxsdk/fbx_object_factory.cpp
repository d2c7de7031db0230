// The table of object kinds: which class each file object becomes. This is
// data; kinds for geometry, deformers, materials, textures and poses are
// added here by their own files' creators.
#include "fbx_geometry_internal.h"
#include "fbx_material.h"
#include "fbx_mesh.h"
#include "fbx_pose.h"
#include "fbx_texture.h"

namespace {
// Ignores the sub-class and creates T with the scene as container, so the new object is registered
// with the scene's manager and scene.
template <class T>
FbxObject *Make(FbxScene *Scene, const char *Name, std::string_view) {
  return T::Create(Scene, Name);
}

// Maps the sub-class to a skeleton type: "Root", "Limb" and "Effector" map to their own types, and
// anything else, including "LimbNode", becomes eLimbNode.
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
  // Sub-classes other than the four named here get eUnknown. Through the table, "Mesh" and "Shape"
  // never reach this function, because their own rows match first.
  Attribute->SetAttributeType(SubClass == "Mesh" ? FbxNodeAttribute::eMesh
                              : SubClass == "Shape" ? FbxNodeAttribute::eShape
                              : SubClass == "NurbsCurve" ? FbxNodeAttribute::eNurbsCurve
                              : SubClass == "Line" ? FbxNodeAttribute::eLine
                                                   : FbxNodeAttribute::eUnknown);
  return Attribute;
}

// Used for NodeAttribute sub-classes without a row of their own; the attribute keeps its default
// type.
FbxObject *MakeAttribute(FbxScene *Scene, const char *Name, std::string_view) {
  return FbxNodeAttribute::Create(Scene, Name);
}

// Row order matters because lookup takes the first match. A row with a null sub-class accepts any
// sub-class, so it must follow every specific row of the same type. Otherwise, for example,
// "Camera" would fall into the plain attribute row.
const fbx_object_kind Kinds[] = {
    {"Model", nullptr, "FbxNode", Make<FbxNode>, nullptr, nullptr},
    {"NodeAttribute", "Null", "FbxNull", Make<FbxNull>, nullptr, nullptr},
    {"NodeAttribute", "LimbNode", "FbxSkeleton", MakeSkeleton, nullptr, nullptr},
    {"NodeAttribute", "Limb", "FbxSkeleton", MakeSkeleton, nullptr, nullptr},
    {"NodeAttribute", "Root", "FbxSkeleton", MakeSkeleton, nullptr, nullptr},
    {"NodeAttribute", "Effector", "FbxSkeleton", MakeSkeleton, nullptr, nullptr},
    {"NodeAttribute", "Camera", "FbxCamera", Make<FbxCamera>, nullptr, nullptr},
    {"NodeAttribute", "Light", "FbxLight", Make<FbxLight>, nullptr, nullptr},
    {"NodeAttribute", nullptr, nullptr, MakeAttribute, nullptr, nullptr},
    {"Geometry", "Mesh", nullptr, Make<FbxMesh>, ReadFbxMesh, FinishFbxMesh},
    {"Geometry", "Shape", nullptr, Make<FbxShape>, ReadFbxShape, FinishFbxShape},
    {"Geometry", nullptr, nullptr, MakeGeometry, nullptr, nullptr},
    {"Deformer", "Skin", nullptr, Make<FbxSkin>, ReadFbxSkin, nullptr},
    {"Deformer", "Cluster", nullptr, Make<FbxCluster>, ReadFbxCluster, nullptr},
    {"Deformer", "BlendShape", nullptr, Make<FbxBlendShape>, nullptr, nullptr},
    {"Deformer", "BlendShapeChannel", nullptr, Make<FbxBlendShapeChannel>, ReadFbxBlendShapeChannel, nullptr},
    {"Material", nullptr, nullptr, Make<FbxSurfaceMaterial>, ReadFbxMaterial, nullptr},
    {"Texture", nullptr, "FbxFileTexture", Make<FbxFileTexture>, ReadFbxTexture, nullptr},
    {"LayeredTexture", nullptr, "FbxLayeredTexture", Make<FbxLayeredTexture>, nullptr, nullptr},
    {"Video", nullptr, "FbxVideo", Make<FbxVideo>, ReadFbxVideo, nullptr},
    {"Pose", nullptr, nullptr, MakeFbxPose, nullptr, FinishFbxPose},
    {"AnimationStack", nullptr, "FbxAnimStack", Make<FbxAnimStack>, nullptr, nullptr},
    {"AnimationLayer", nullptr, "FbxAnimLayer", Make<FbxAnimLayer>, nullptr, nullptr},
    {"AnimationCurveNode", nullptr, "FbxAnimCurveNode", Make<FbxAnimCurveNode>, nullptr, nullptr},
    {"AnimationCurve", nullptr, nullptr, Make<FbxAnimCurve>, ReadFbxAnimCurve, nullptr},
};
}  // namespace

// Scans the rows in order. ("NodeAttribute", "Camera") stops at the camera row, ("NodeAttribute",
// "Marker") falls through to the catch-all attribute row, and ("Foo", "") matches nothing.
fbx_object_kind const *FindFbxObjectKind(std::string_view Type, std::string_view SubClass) {
  for (fbx_object_kind const &Kind : Kinds)
    if (Type == Kind.FbxType && (!Kind.SubClass || SubClass == Kind.SubClass)) return &Kind;
  // A type with no row at all, not even a catch-all, yields null.
  return nullptr;
}
