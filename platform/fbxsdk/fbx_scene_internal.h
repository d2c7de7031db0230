#ifndef FBX_SCENE_INTERNAL_H
#define FBX_SCENE_INTERNAL_H
// How the scene is built from a parsed document. Internal to the FBX layer.
//
// Every element under "Objects" becomes one object. Its class comes from the
// kind table (fbx_object_factory.cpp), keyed by the file's type ("Model",
// "Geometry", ...) and sub-class ("Mesh", "LimbNode", ...); a kind may read
// extra data from its element (Read, right after the object is made, before
// connections exist; it may put reads off to run beside, ReadFbxLater) and
// finish once every connection is made (Finish).
// Types without a kind become plain FbxObjects that still carry their
// properties, their connections and their document element, so later
// readers can find everything in the document.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fbx_document_internal.h"
#include "fbx_scene.h"

class FbxImporter;

typedef bool fbx_object_reader(fbx_document const &Document, torvex_int32 Element, FbxObject *Object,
                               FbxStatus &Status);

struct fbx_object_kind {
  const char *FbxType;        // element name under Objects
  const char *SubClass;       // the object's sub-class, null for any
  const char *TemplateClass;  // PropertyTemplate class to apply, null: by sub-class
  FbxObject *(*Create)(FbxScene *Scene, const char *Name, std::string_view SubClass);
  fbx_object_reader *Read;    // may be null
  fbx_object_reader *Finish;  // may be null
};

// The kind of an object, or null (plain FbxObject).
fbx_object_kind const *FindFbxObjectKind(std::string_view Type, std::string_view SubClass);

// Reads the P records of a Properties70 element (Element -1 gives none).
void ReadFbxProperties70(fbx_document const &Document, torvex_int32 Element, std::vector<fbx_property_data> &Out);
// Properties of From replace those of the same name in Into; the others are appended.
void MergeFbxProperties(std::vector<fbx_property_data> &Into, std::vector<fbx_property_data> const &From);
// The SDK data type of a file type name ("Lcl Translation" -> eFbxDouble3).
EFbxType MapFbxPropertyTypeName(std::string_view TypeName, std::string_view Label);

// Builds the objects, connections, settings and takes of Document into
// Scene. False with Status set when the document is inconsistent (a parent
// cycle, a damaged curve). Progress (may be null) is called with 0..1.
// Throws fbx_import_stopped once the document's Stop flag is set.
bool BuildFbxScene(std::shared_ptr<fbx_document const> const &Document, FbxScene *Scene, FbxStatus &Status,
                   fbx_parse_progress Progress);

// Reads an AnimationCurve element's keys.
bool ReadFbxAnimCurve(fbx_document const &Document, torvex_int32 Element, FbxObject *Object, FbxStatus &Status);

#endif
