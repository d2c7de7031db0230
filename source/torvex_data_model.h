#ifndef TORVEX_DATA_MODEL_H
#define TORVEX_DATA_MODEL_H
// The runtime data model: every structure that goes into a file, as a packed
// struct the system fills directly and as the member table (type) that
// describes it in the file. Both come from one list, torvex_data_model.def;
// torvex_data_model.cpp checks at compile time that every struct's size and
// member offsets equal its table's, and that both sizes equal the figures the
// list gives for 64-bit and 32-bit pointers.
//
// Conventions: texts are NUL-terminated and, in a parse, interned in its
// string table. A counted array is {Count; pointer}; readers go by the count,
// and the pointer of an empty array may be null. An "ExtendedData" member is
// a torvex_variant built with the variant builder, both fields null when a
// structure has none. MakeEmptyDataTypeObject(Name##_type, Object) gives any
// structure its empty value: zeros, nulls, identity transforms.
#include "torvex_data_type.h"
#include "torvex_transform.h"

#pragma pack(push, 4)
// VariantReferenceMember: a type built at run time and one object of it.
struct torvex_variant {
  torvex_data_type_definition const *Type;
  void *Object;
};
// ReferenceToVariantArrayMember: a type built at run time and Count objects
// of it back to back.
struct torvex_variant_array {
  torvex_data_type_definition const *Type;
  torvex_int32 Count;
  void *Items;
};
#pragma pack(pop)

// The C type of one value of a numeric, string or transform member kind.
template <member_type Kind> struct member_value;
template <> struct member_value<StringMember> { typedef char const *type; };
template <> struct member_value<TransformMember> { typedef torvex_transform type; };
template <> struct member_value<Real32Member> { typedef torvex_real32 type; };
template <> struct member_value<Int8Member> { typedef torvex_int8 type; };
template <> struct member_value<UInt8Member> { typedef torvex_uint8 type; };
template <> struct member_value<BinormalInt8Member> { typedef torvex_int8 type; };
template <> struct member_value<NormalUInt8Member> { typedef torvex_uint8 type; };
template <> struct member_value<Int16Member> { typedef torvex_int16 type; };
template <> struct member_value<UInt16Member> { typedef torvex_uint16 type; };
template <> struct member_value<BinormalInt16Member> { typedef torvex_int16 type; };
template <> struct member_value<NormalUInt16Member> { typedef torvex_uint16 type; };
template <> struct member_value<Int32Member> { typedef torvex_int32 type; };
template <> struct member_value<UInt32Member> { typedef torvex_uint32 type; };
template <> struct member_value<Real16Member> { typedef torvex_real16 type; };

// Declarations of every struct and of its table, Name##_type.
#define TORVEX_STRUCT(Name, Size64, Size32) \
  struct Name;                              \
  extern torvex_data_type_definition const Name##_type[];
#define TORVEX_END(Name)
#define TORVEX_VALUE(Kind, Text, Field)
#define TORVEX_VALUES(Kind, Text, Field, Width)
#define TORVEX_INLINE(Text, Field, Type)
#define TORVEX_REFERENCE(Text, Field, Type)
#define TORVEX_ARRAY(Text, CountField, Field, Type)
#define TORVEX_REFERENCES(Text, CountField, Field, Type)
#define TORVEX_VARIANT(Text, Field)
#define TORVEX_VARIANT_ARRAY(Text, Field)
#include "torvex_data_model.def"

// The structs, packed as the files lay them out.
#pragma pack(push, 4)
#define TORVEX_STRUCT(Name, Size64, Size32) struct Name {
#define TORVEX_END(Name) };
#define TORVEX_VALUE(Kind, Text, Field) member_value<Kind>::type Field;
#define TORVEX_VALUES(Kind, Text, Field, Width) member_value<Kind>::type Field[Width];
#define TORVEX_INLINE(Text, Field, Type) Type Field;
#define TORVEX_REFERENCE(Text, Field, Type) Type *Field;
#define TORVEX_ARRAY(Text, CountField, Field, Type) \
  torvex_int32 CountField;                          \
  Type *Field;
#define TORVEX_REFERENCES(Text, CountField, Field, Type) \
  torvex_int32 CountField;                               \
  Type **Field;
#define TORVEX_VARIANT(Text, Field) torvex_variant Field;
#define TORVEX_VARIANT_ARRAY(Text, Field) torvex_variant_array Field;
#include "torvex_data_model.def"
#pragma pack(pop)

// torvex_vauntry_file_info, the type the file is written with for its root,
// has the members of torvex_file_info in the same order and layout, each
// name prefixed "The Vauntry Engine" (the second is "The Vauntry
// EngineExportInfo"); the writer writes a torvex_file_info under it.

// One entry of the type registry: a file-visible type with the id of the
// setting that chooses its section and the label of that setting.
struct type_registry_entry {
  torvex_int32 SettingId;
  char const *Name;
  torvex_data_type_definition const *Type;
};
enum : torvex_int32 { TypeRegistryCount = 30 };
// The registry in its fixed order (the settings catalogue and the parse walk
// it front to back).
extern type_registry_entry const TypeRegistry[TypeRegistryCount];

#endif
