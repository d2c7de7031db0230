#ifndef FBX_GEOMETRY_INTERNAL_H
#define FBX_GEOMETRY_INTERNAL_H
// Readers of geometry, deformer, material, texture, video and pose objects,
// used by the object kind table. Internal to the FBX layer.
//
// Read runs right after an object is made (it reads the object's own
// element); Finish runs once every connection exists (it checks indices
// against connected objects and expands data that depends on them).
#include <string>
#include <vector>

#include "fbx_scene_internal.h"

fbx_object_reader ReadFbxMesh, FinishFbxMesh;
fbx_object_reader ReadFbxShape, FinishFbxShape;
fbx_object_reader ReadFbxSkin, ReadFbxCluster, ReadFbxBlendShapeChannel;
fbx_object_reader ReadFbxMaterial, ReadFbxTexture, ReadFbxVideo;
fbx_object_reader FinishFbxPose;

// The 16 reals of the child Name (a matrix in the SDK's storage order) into
// Out; false (Out untouched) when the child has fewer.
bool ReadFbxMatrix(fbx_document const &Document, torvex_int32 Element, const char *Name, double *Out);

// Poses for the kind table: "BindPose" makes a bind pose, others rest poses.
FbxObject *MakeFbxPose(FbxScene *Scene, const char *Name, std::string_view SubClass);

// Appends the bytes of one Content value: raw bytes as they are, text
// (ASCII files) decoded from base64. Text that is not base64 adds nothing.
void AppendFbxMediaContent(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_uint8> &Out);

// Resolves the file names of every file texture of a freshly imported
// scene and extracts embedded media into the folder "<file name>.fbm"
// beside the FBX file. FbxPath is the imported file's path.
void ResolveFbxSceneMedia(FbxScene *Scene, std::string const &FbxPath);

#endif
