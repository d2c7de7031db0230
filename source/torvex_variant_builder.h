#ifndef TORVEX_VARIANT_BUILDER_H
#define TORVEX_VARIANT_BUILDER_H
// Builds a type and one object of it together at run time: the extended data
// of the runtime structures (text keys, user properties, the converter
// version, the source file). Used as Begin, add members, size the results
// from the builder, then End into two buffers the caller allocated:
//
//   variant_builder *Builder = BeginVariant(Strings);
//   AddStringMember(Builder, "Filename", Path);
//   ... TypeBuffer of 44 x Builder->MemberCount bytes,
//   ... ObjectBuffer of Builder->TotalObjectSize bytes (at least 4)
//   if (!EndVariant(Builder, TypeBuffer, &Type, ObjectBuffer, &Object)) ... log an error
#include "torvex_data_type.h"

struct string_table;

// One added member: this head and its value bytes in one block.
struct variant_builder_entry {
  torvex_data_type_definition Member;
  void *Value;
  variant_builder_entry *Next;
};

struct variant_builder {
  string_table *Strings;          // names and texts are interned here
  torvex_int32 MemberCount;       // members added plus one for the terminator
  torvex_int32 TotalObjectSize;   // bytes of the added members' values
  variant_builder_entry *First;   // in order of addition
  variant_builder_entry *Last;
  // Non-zero once a member could not be added; EndVariant then fails, so
  // no extended data is lost silently.
  torvex_uint32 Failed;
};

// Returns an empty builder (MemberCount 1, no members) that interns into
// Strings, or null when it cannot be allocated (the allocator logged).
variant_builder *BeginVariant(string_table *Strings);
// Appends a copy of Member and of its value, GetMemberTypeSize(Member) bytes
// from Data. When the entry cannot be allocated, or the object would exceed
// the 32-bit size range, it logs an error, adds nothing and marks the
// builder failed. A null Builder or Member, or a null Data for a value of
// non-zero size, logs the parameter check (origin DataTypeLogOrigin) and
// marks the builder failed when there is one.
void AddVariantMember(variant_builder *Builder, torvex_data_type_definition const *Member,
                      void const *Data);
// Adds a StringMember named Name whose value is Value, both interned in the
// builder's string table (MapString stores a null Value as an empty text).
// A text that cannot be interned fails the builder as above.
void AddStringMember(variant_builder *Builder, char const *Name, char const *Value);
// Writes the type (the member records in order of addition, then a record
// whose Type is EndMember; its other fields keep what TypeBuffer held) and
// the object (the values back to back) into the buffers, and sets Type and
// Object to them. Frees every entry and the builder in every case (a null
// Builder is accepted). Returns true when both were written; false, with
// Type and Object null, when a buffer is missing or the builder failed.
bool EndVariant(variant_builder *Builder, torvex_data_type_definition *TypeBuffer,
                torvex_data_type_definition const **Type, void *ObjectBuffer, void **Object);

#endif
