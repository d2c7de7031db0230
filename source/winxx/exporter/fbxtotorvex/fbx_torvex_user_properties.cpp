/*
 * Turns a scene node's user-defined FBX properties into one variant and stores it as a mesh's
 * extended data. BuildFbxUserPropertyData opens a builder over the string table and walks the
 * node's properties. It hands each user-defined property to MapFbxPropertyType, which picks an
 * Int32, Real32 or string member by the property's data type. It then closes the builder into the
 * arena. Member names go through MapString, so every member points at interned text rather than at
 * the property's own buffer.
 */
#include "fbx_torvex_user_properties.h"

#include "fbx_torvex_extended_data.h"
#include "fbxsdk.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_string_table.h"
#include "torvex_variant_builder.h"

namespace {
// Each scalar member is described by a definition with only its type and name set; every other
// field is zero or null. Value points at the caller's parameter, which lives only for the caller's
// call.
void AddScalar(variant_builder *Builder, member_type Type, char const *Name, void const *Value) {
  torvex_data_type_definition const Member = {Type, Name, nullptr, 0, {0, 0, 0}, 0};
  AddVariantMember(Builder, &Member, Value);
}

void AddInt32(variant_builder *Builder, char const *Name, torvex_int32 Value) {
  AddScalar(Builder, Int32Member, Name, &Value);
}

void AddReal32(variant_builder *Builder, char const *Name, torvex_real32 Value) {
  AddScalar(Builder, Real32Member, Name, &Value);
}
}  // namespace

bool MapFbxPropertyType(variant_builder *Builder, FbxProperty const &Property) {
  // FBX files store no property labels: the text in the label's place is
  // the data sub-type ("Integer", "Number"), which would give every int
  // property the same name. The property's own name is what users gave.
  char const *Name = MapString(Builder->Strings, Property.GetNameAsCStr());
  // Unsigned types are cast straight to int32: an unsigned int of 3000000000 keeps its 32 bits and
  // reads as a negative int32.
  switch (Property.GetPropertyDataType().GetType()) {
    case eFbxShort: AddInt32(Builder, Name, (torvex_int32)Property.Get<FbxShort>()); return true;
    case eFbxUShort: AddInt32(Builder, Name, (torvex_int32)Property.Get<FbxUShort>()); return true;
    case eFbxUInt: AddInt32(Builder, Name, (torvex_int32)Property.Get<FbxUInt>()); return true;
    case eFbxHalfFloat: AddReal32(Builder, Name, Property.Get<FbxHalfFloat>().value()); return true;
    case eFbxBool: AddInt32(Builder, Name, Property.Get<bool>() ? 1 : 0); return true;
    case eFbxInt: AddInt32(Builder, Name, (torvex_int32)Property.Get<FbxInt>()); return true;
    case eFbxFloat: AddReal32(Builder, Name, Property.Get<float>()); return true;
    // A double is narrowed to a 32-bit float, so digits beyond float precision are lost.
    case eFbxDouble: AddReal32(Builder, Name, (torvex_real32)Property.Get<double>()); return true;
    case eFbxString: AddStringMember(Builder, Name, Property.Get<FbxString>().Buffer()); return true;
    // Nothing is added for an unmapped type. BuildFbxUserPropertyData ignores the false and goes
    // on with the next property.
    default:
      TorvexLog(ErrorLog, ConverterLogOrigin, "FBX type does not map to torvex type!");
      return false;
  }
}

void BuildFbxUserPropertyData(FbxNode *Node, torvex_mesh *Mesh, memory_arena *Arena, string_table *Strings) {
  variant_builder *Builder = BeginVariant(Strings);
  // With no builder there is nothing to fill, so the mesh's ExtendedData stays as it was.
  if (!Builder) return;
  // GetNextProperty takes the previous property, and the walk ends at the first invalid property
  // it returns.
  for (FbxProperty Property = Node->GetFirstProperty(); Property.IsValid();
       Property = Node->GetNextProperty(Property))
    if (Property.GetFlag(FbxPropertyFlags::eUserDefined)) MapFbxPropertyType(Builder, Property);
  // Added after every user property, so the version member always comes last in the variant.
  AddInt32(Builder, MapString(Strings, "FbxConverterVersion"), 1);
  EndVariantIntoArena(Builder, Arena, &Mesh->ExtendedData, "user property");
}
