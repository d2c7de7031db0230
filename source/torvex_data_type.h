#ifndef TORVEX_DATA_TYPE_H
#define TORVEX_DATA_TYPE_H
// The member-type system. Every structure that goes into a file is described
// at run time by a type: an array of member records ended by one whose Type
// is EndMember. An object of a type is its members' values in member order,
// back to back with no gaps; its size is the sum of the member sizes. Files
// store these tables next to the data, so readers walk objects without
// compiled-in knowledge.
#include "torvex_types.h"

// The kind of one member. The values are part of the file format.
typedef torvex_uint32 member_type;
enum : member_type {
  EndMember = 0,
  InlineMember = 1,                   // ArrayWidth objects of ReferenceType in place
  ReferenceMember = 2,                // pointer to one ReferenceType object (null allowed)
  ReferenceToArrayMember = 3,         // {i32 Count; pointer to Count objects back to back}
  ArrayOfReferencesMember = 4,        // {i32 Count; pointer to Count object pointers}
  VariantReferenceMember = 5,         // {type pointer; object pointer}
  RemovedMember = 6,                  // retired ("__REMOVED"); no size, used by no table
  ReferenceToVariantArrayMember = 7,  // {type pointer; i32 Count; pointer to Count objects}
  StringMember = 8,                   // pointer to a NUL-terminated text, or null
  TransformMember = 9,                // a 68-byte torvex_transform
  Real32Member = 10,
  Int8Member = 11,
  UInt8Member = 12,
  BinormalInt8Member = 13,   // signed, stands for -1..1 scaled by 127
  NormalUInt8Member = 14,    // unsigned, stands for 0..1 scaled by 255
  Int16Member = 15,
  UInt16Member = 16,
  BinormalInt16Member = 17,  // signed, stands for -1..1 scaled by 32767
  NormalUInt16Member = 18,   // unsigned, stands for 0..1 scaled by 65535
  Int32Member = 19,
  UInt32Member = 20,
  Real16Member = 21,         // IEEE half bits
  EmptyReferenceMember = 22, // a pointer slot that is always null
  MemberTypeCount = 23
};

// What every kind occupies in a file for 32-bit and for 64-bit pointers, and
// its marshalling unit: the width in bytes of the values that are swapped for
// the other byte order (0 where the member holds only pointers or nothing).
// The system runs with 64-bit pointers; the 32-bit column serves the layout
// of files for 32-bit platforms.
struct member_type_descriptor {
  char const *Name;
  torvex_uint32 Size32;
  torvex_uint32 Size64;
  torvex_uint32 Marshalling;
  char const *ValueTypeName;
};

// Data, indexed by member_type; part of the file format.
inline constexpr member_type_descriptor MemberTypeTable[MemberTypeCount] = {
    {"EndMember", 0, 0, 0, nullptr},
    {"InlineMember", 0, 0, 0, nullptr},
    {"ReferenceMember", 4, 8, 0, "void *"},
    {"ReferenceToArrayMember", 8, 12, 4, "void *"},
    {"ArrayOfReferencesMember", 8, 12, 4, "void **"},
    {"VariantReferenceMember", 8, 16, 0, "void *"},
    {"__REMOVED", 0, 0, 0, "unsupported"},
    {"ReferenceToVariantArrayMember", 12, 20, 4, "void *"},
    {"StringMember", 4, 8, 4, "char *"},
    {"TransformMember", 68, 68, 4, "torvex_transform"},
    {"Real32Member", 4, 4, 4, "torvex_real32"},
    {"Int8Member", 1, 1, 1, "torvex_int8"},
    {"UInt8Member", 1, 1, 1, "torvex_uint8"},
    {"BinormalInt8Member", 1, 1, 1, "torvex_int8"},
    {"NormalUInt8Member", 1, 1, 1, "torvex_uint8"},
    {"Int16Member", 2, 2, 2, "torvex_int16"},
    {"UInt16Member", 2, 2, 2, "torvex_uint16"},
    {"BinormalInt16Member", 2, 2, 2, "torvex_int16"},
    {"NormalUInt16Member", 2, 2, 2, "torvex_uint16"},
    {"Int32Member", 4, 4, 4, "torvex_int32"},
    {"UInt32Member", 4, 4, 4, "torvex_uint32"},
    {"Real16Member", 2, 2, 2, "torvex_real16"},
    {"EmptyReferenceMember", 4, 8, 0, "void *"},
};

#pragma pack(push, 4)
// One member record. 44 bytes, 4-byte packing; the same layout is written
// into files, so a type read from a file is used in place.
struct torvex_data_type_definition {
  member_type Type;
  // Compared case-insensitively when converting objects, exactly when
  // comparing types.
  char const *Name;
  // For InlineMember, ReferenceMember, ReferenceToArrayMember and
  // ArrayOfReferencesMember: the type of the referenced objects; else null.
  torvex_data_type_definition const *ReferenceType;
  // Values in a row; 0 means 1. Must be 0 for the reference kinds.
  torvex_int32 ArrayWidth;
  torvex_uint32 Extra[3];  // 0 in every table of the system
  torvex_uint64 Ignored;   // 0 in every table of the system
};
#pragma pack(pop)
static_assert(sizeof(torvex_data_type_definition) == 44, "member records are 44 bytes");

// The kinds whose slot holds references that a reader follows: 2, 3, 4, 5,
// 7 and 22.
constexpr bool IsReferenceMemberType(member_type Type) {
  return Type == ReferenceMember || Type == ReferenceToArrayMember ||
         Type == ArrayOfReferencesMember || Type == VariantReferenceMember ||
         Type == ReferenceToVariantArrayMember || Type == EmptyReferenceMember;
}

// Sizes on a chosen platform (Pointers64: 8-byte pointers, else 4-byte),
// silently: reference kinds count one value whatever their ArrayWidth, an
// InlineMember without a type counts 0 and unknown kinds count 0. Usable in
// constant expressions, so static tables are checked at compile time against
// the sizes they must have on both pointer widths.
constexpr torvex_int64 GetObjectSizeOnPlatform(torvex_data_type_definition const *Type,
                                               bool Pointers64);
constexpr torvex_int64 GetMemberTypeSizeOnPlatform(torvex_data_type_definition const &Member,
                                                   bool Pointers64) {
  torvex_int64 Width = (Member.ArrayWidth == 0 || IsReferenceMemberType(Member.Type))
                           ? 1 : Member.ArrayWidth;
  torvex_int64 Unit = 0;
  if (Member.Type == InlineMember)
    Unit = GetObjectSizeOnPlatform(Member.ReferenceType, Pointers64);
  else if (Member.Type < MemberTypeCount)
    Unit = Pointers64 ? MemberTypeTable[Member.Type].Size64 : MemberTypeTable[Member.Type].Size32;
  return Unit * Width;
}
constexpr torvex_int64 GetObjectSizeOnPlatform(torvex_data_type_definition const *Type,
                                               bool Pointers64) {
  torvex_int64 Size = 0;
  for (; Type && Type->Type != EndMember; ++Type) Size += GetMemberTypeSizeOnPlatform(*Type, Pointers64);
  return Size;
}

// The size of one value of Member: for an InlineMember the object size of its
// ReferenceType (a null ReferenceType logs the parameter check, origin
// DataTypeLogOrigin, and gives 0); otherwise the kind's 64-bit size (0 for
// kinds outside the table).
torvex_int32 GetMemberUnitSize(torvex_data_type_definition const *Member);
// ArrayWidth, or 1 when it is 0. Always 1 for the reference kinds; a non-zero
// ArrayWidth there logs the parameter check (origin DataTypeLogOrigin).
torvex_int32 GetMemberArrayWidth(torvex_data_type_definition const *Member);
// GetMemberUnitSize times GetMemberArrayWidth, with the same checks. A
// product outside 0..2^31-1 (a negative or huge width in a type read from a
// file) logs the parameter check and gives 0.
torvex_int32 GetMemberTypeSize(torvex_data_type_definition const *Member);
// The sum of GetMemberTypeSize over the members of Type; null gives 0, and
// so does a sum beyond 2^31-1 (with the parameter check). Inline members are
// sized through their types: a type that holds itself inline, directly or
// through others, must be refused before it is sized.
torvex_int32 GetTotalObjectSize(torvex_data_type_definition const *Type);
// Whether an object of Type holds pointers a writer must fix up: a variant,
// variant array or string member, a ReferenceMember, ReferenceToArrayMember or
// ArrayOfReferencesMember with a ReferenceType, or an InlineMember whose type
// has pointers. EmptyReferenceMember does not count. Null gives false.
bool DataTypeHasPointers(torvex_data_type_definition const *Type);
// For an InlineMember the OR of its members' marshalling (recursively);
// otherwise the kind's marshalling unit (0 for kinds outside the table). The
// OR over an object's members is its marshalling mask.
torvex_uint32 GetMemberMarshalling(torvex_data_type_definition const *Member);
// Writes Member's empty value at Destination and returns the bytes written:
// the identity transform for a TransformMember (68 bytes), the empty object
// of its type for each element of an InlineMember (one unit size apart), and
// GetMemberTypeSize zero bytes for every other kind. Destination must hold
// GetMemberTypeSize bytes.
torvex_int32 MakeEmptyDataTypeMember(torvex_data_type_definition const *Member, void *Destination);
// MakeEmptyDataTypeMember for every member of Type at its running offset;
// returns the total. A null Type writes nothing and gives 0.
torvex_int32 MakeEmptyDataTypeObject(torvex_data_type_definition const *Type, void *Destination);
// Whether A and B are structurally equal: the same kinds, array widths and
// names (byte for byte, both null counting as equal) in the same order, and
// equal referenced types. Types that reference each other in a cycle are
// compared without endless recursion (a pair met again counts as equal).
// Extra and Ignored are not compared. Retired "__REMOVED" members at the same
// place log a warning and their referenced types are not compared.
bool CompareDataTypes(torvex_data_type_definition const *A, torvex_data_type_definition const *B);

#endif
