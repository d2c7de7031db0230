#ifndef FBXSDK_H
#define FBXSDK_H
// Our FBX layer: the one header converter code includes. It offers, under
// the FBX SDK's class and call names, the operations the converter uses,
// with the SDK's meaning, on top of our own reader of binary and ASCII FBX
// 7.x files.
#include "fbx_anim.h"
#include "fbx_core.h"
#include "fbx_deformer.h"
#include "fbx_geometry_converter.h"
#include "fbx_importer.h"
#include "fbx_layer_element.h"
#include "fbx_material.h"
#include "fbx_math.h"
#include "fbx_mesh.h"
#include "fbx_node.h"
#include "fbx_object.h"
#include "fbx_pose.h"
#include "fbx_scene.h"
#include "fbx_texture.h"
#include "fbx_time.h"

#endif
