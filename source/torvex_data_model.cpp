/*
 * Builds each struct's constexpr member table and the type registry by including
 * torvex_data_model.def with macros that emit one record per member, then includes the list again
 * with macros that become static_asserts. Those asserts compare each struct's sizeof and field
 * offsets with figures computed by walking its table, so a struct and its table that drift apart
 * fail the build instead of writing a wrong layout. Only tables and compile-time checks are
 * defined here.
 */
#include "torvex_data_model.h"

#include <cstddef>

// The member tables, generated from the one list. Constant expressions, so
// the checks below read them at compile time.
#define TORVEX_MEMBER_RECORD(Kind, Text, Type, Width) {(Kind), (Text), (Type), (Width), {0, 0, 0}, 0},
// Each struct opens an array named Name##_type; the two sizes go unused in this pass and feed only
// the checks.
#define TORVEX_STRUCT(Name, Size64, Size32) constexpr torvex_data_type_definition Name##_type[] = {
// The EndMember record is what GetMemberOffset64 stops its walk at.
#define TORVEX_END(Name) TORVEX_MEMBER_RECORD(EndMember, nullptr, nullptr, 0)};
#define TORVEX_VALUE(Kind, Text, Field) TORVEX_MEMBER_RECORD(Kind, Text, nullptr, 0)
#define TORVEX_VALUES(Kind, Text, Field, Width) TORVEX_MEMBER_RECORD(Kind, Text, nullptr, Width)
#define TORVEX_INLINE(Text, Field, Type) TORVEX_MEMBER_RECORD(InlineMember, Text, Type##_type, 0)
#define TORVEX_REFERENCE(Text, Field, Type) \
  TORVEX_MEMBER_RECORD(ReferenceMember, Text, Type##_type, 0)
// One record stands for both the count and the pointer field; the checks place the pointer 4 bytes
// past the count.
#define TORVEX_ARRAY(Text, CountField, Field, Type) \
  TORVEX_MEMBER_RECORD(ReferenceToArrayMember, Text, Type##_type, 0)
#define TORVEX_REFERENCES(Text, CountField, Field, Type) \
  TORVEX_MEMBER_RECORD(ArrayOfReferencesMember, Text, Type##_type, 0)
#define TORVEX_VARIANT(Text, Field) TORVEX_MEMBER_RECORD(VariantReferenceMember, Text, nullptr, 0)
#define TORVEX_VARIANT_ARRAY(Text, Field) \
  TORVEX_MEMBER_RECORD(ReferenceToVariantArrayMember, Text, nullptr, 0)

#include "torvex_data_model.def"
#undef TORVEX_MEMBER_RECORD

// The label is the stringised Name, while the table is the torvex_-prefixed one.
#define TORVEX_REGISTRY(SettingId, Name) {(SettingId), #Name, torvex_##Name##_type},
constexpr type_registry_entry TypeRegistry[] = {TORVEX_TYPE_REGISTRY_ENTRIES};
#undef TORVEX_REGISTRY

namespace {

// Compile-time checks that the structs and their tables agree, member by
// member, and that both have the sizes the list states.

constexpr bool TextsAreEqual(char const *A, char const *B) {
  while (*A && *A == *B) ++A, ++B;
  // True only when both texts end together: "Knots" against "KnotsControls" stops at NUL against
  // 'C' and gives false.
  return *A == *B;
}

// The 64-bit offset of the member named Text, or -1 when there is none.
constexpr torvex_int64 GetMemberOffset64(torvex_data_type_definition const *Type, char const *Text) {
  // Offsets are running sums of the members' 64-bit sizes in table order with no padding added, so
  // any padding the compiler puts into the struct makes its offset check fail.
  torvex_int64 Offset = 0;
  for (; Type->Type != EndMember; ++Type) {
    if (TextsAreEqual(Type->Name, Text)) return Offset;
    Offset += GetMemberTypeSizeOnPlatform(*Type, true);
  }
  // A misspelled Text in the list gives -1 and so fails its offset check.
  return -1;
}

// A kind's C type must have the 64-bit size MemberTypeTable gives that kind.
template <member_type Kind> constexpr bool ValueTypeHasKindSize() {
  return sizeof(typename member_value<Kind>::type) == MemberTypeTable[Kind].Size64;
}
static_assert(ValueTypeHasKindSize<StringMember>() && ValueTypeHasKindSize<TransformMember>() &&
                  ValueTypeHasKindSize<Real32Member>() && ValueTypeHasKindSize<Int8Member>() &&
                  ValueTypeHasKindSize<UInt8Member>() && ValueTypeHasKindSize<BinormalInt8Member>() &&
                  ValueTypeHasKindSize<NormalUInt8Member>() && ValueTypeHasKindSize<Int16Member>() &&
                  ValueTypeHasKindSize<UInt16Member>() &&
                  ValueTypeHasKindSize<BinormalInt16Member>() &&
                  ValueTypeHasKindSize<NormalUInt16Member>() && ValueTypeHasKindSize<Int32Member>() &&
                  ValueTypeHasKindSize<UInt32Member>() && ValueTypeHasKindSize<Real16Member>(),
              "every value type has its kind's size");
static_assert(sizeof(torvex_variant) == MemberTypeTable[VariantReferenceMember].Size64, "variant");
static_assert(sizeof(torvex_variant_array) == MemberTypeTable[ReferenceToVariantArrayMember].Size64,
              "variant array");
// The 64-bit sizes checked against sizeof hold only when pointers are 8 bytes.
static_assert(sizeof(void *) == 8, "the system runs with 64-bit pointers");

// Each struct gets its own namespace check_Name so that S and T can be declared afresh for every
// struct.
#define TORVEX_STRUCT(Name, Size64, Size32)                                                  \
  namespace check_##Name {                                                                    \
  typedef Name S;                                                                             \
  constexpr torvex_data_type_definition const *T = Name##_type;                               \
  static_assert(sizeof(S) == (Size64), #Name " struct size");                                 \
  static_assert(GetObjectSizeOnPlatform(T, true) == (Size64), #Name " 64-bit size");          \
  static_assert(GetObjectSizeOnPlatform(T, false) == (Size32), #Name " 32-bit size");
#define TORVEX_END(Name) }
#define TORVEX_AT(Field, Text, Plus) \
  static_assert(offsetof(S, Field) == GetMemberOffset64(T, Text) + (Plus), Text " offset");
#define TORVEX_VALUE(Kind, Text, Field) TORVEX_AT(Field, Text, 0)
#define TORVEX_VALUES(Kind, Text, Field, Width)             \
  TORVEX_AT(Field, Text, 0)                                 \
  static_assert(sizeof(S::Field) == (Width) * sizeof(member_value<Kind>::type), Text " width");
#define TORVEX_INLINE(Text, Field, Type) TORVEX_AT(Field, Text, 0)
#define TORVEX_REFERENCE(Text, Field, Type) TORVEX_AT(Field, Text, 0)
// The count field sits at the member's table offset and the pointer 4 bytes after it.
#define TORVEX_ARRAY(Text, CountField, Field, Type) \
  TORVEX_AT(CountField, Text, 0)                    \
  TORVEX_AT(Field, Text, 4)
#define TORVEX_REFERENCES(Text, CountField, Field, Type) TORVEX_ARRAY(Text, CountField, Field, Type)
#define TORVEX_VARIANT(Text, Field) TORVEX_AT(Field, Text, 0)
#define TORVEX_VARIANT_ARRAY(Text, Field) TORVEX_AT(Field, Text, 0)
#include "torvex_data_model.def"
#undef TORVEX_AT

static_assert(sizeof(torvex_vauntry_file_info) == sizeof(torvex_file_info),
              "the root is written with the layout of torvex_file_info");
// Index 13 holds 0x1000E and index 14 jumps to 0x10011, so the 16 ids 0x10011..0x10020 fill
// indices 14..29, giving 30 entries.
static_assert(TypeRegistry[0].SettingId == 0x10001 && TypeRegistry[13].SettingId == 0x1000E &&
                  TypeRegistry[14].SettingId == 0x10011 &&
                  TypeRegistry[TypeRegistryCount - 1].SettingId == 0x10020,
              "registry ids in order, 0x1000F and 0x10010 unused");

}  // namespace
