#ifndef FBX_TORVEX_USER_PROPERTIES_H
#define FBX_TORVEX_USER_PROPERTIES_H
// A scene node's user-defined properties as the extended data of what the
// exporter builds from the node.
class FbxNode;
class FbxProperty;
struct memory_arena;
struct string_table;
struct torvex_mesh;
struct variant_builder;

// Adds one member for Property to Builder, named by the property's name
// (interned; files carry no labels). The member by FBX type:
// short (sign-extended), unsigned short (zero-extended), unsigned int (the
// 32 bits as they are), bool (0 or 1) and int become Int32Member; half
// float, float and double (rounded to float) Real32Member; string a
// StringMember with the interned text. Any other type (enumeration, colour,
// vectors, 64-bit integers, time, ...) logs the error "FBX type does not map
// to torvex type!", adds nothing and returns false; the caller goes on.
bool MapFbxPropertyType(variant_builder *Builder, FbxProperty const &Property);

// Sets Mesh's ExtendedData to the user-defined properties of Node (walked
// depth first, each through MapFbxPropertyType), followed by the member
// "FbxConverterVersion", an Int32Member of value 1; type and object in
// Arena, texts in Strings. A failed allocation logs an error and leaves
// ExtendedData unchanged.
void BuildFbxUserPropertyData(FbxNode *Node, torvex_mesh *Mesh, memory_arena *Arena, string_table *Strings);

#endif
