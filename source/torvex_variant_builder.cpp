/*
 * Builds a run-time type and one object of that type at the same time. Each AddVariantMember call
 * copies a member record and its value bytes into one allocated entry, which is appended to a
 * singly linked list. EndVariant walks that list in order, writes the type records and the values
 * into buffers the caller provides, and then frees the list. Any failure only sets Failed, so
 * callers can add members freely and check once, at EndVariant. MemberCount and TotalObjectSize
 * give the buffer sizes the caller must supply before End.
 */
#include "torvex_variant_builder.h"

#include <cstddef>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_string_table.h"

namespace {

// Every add failure goes through here or sets Failed directly, so EndVariant refuses the whole
// variant rather than returning a partial one.
void FailVariant(variant_builder *Builder, char const *Reason) {
  TorvexLog(ErrorLog, DataTypeLogOrigin, "Variant member dropped: %s", Reason);
  Builder->Failed = 1;
}

void FreeVariant(variant_builder *Builder) {
  for (variant_builder_entry *Entry = Builder->First; Entry;) {
    variant_builder_entry *Next = Entry->Next;
    TorvexDeallocate(Entry);
    Entry = Next;
  }
  // Entries are freed first because the builder holds the only pointer to the head of the list.
  TorvexDeallocate(Builder);
}

}  // namespace

variant_builder *BeginVariant(string_table *Strings) {
  variant_builder *Builder =
      (variant_builder *)AllocateCheckedMemory(__FILE__, __LINE__, 4, sizeof(variant_builder));
  if (!Builder) return nullptr;
  Builder->Strings = Strings;
  Builder->MemberCount = 1;
  Builder->TotalObjectSize = 0;
  Builder->First = Builder->Last = nullptr;
  Builder->Failed = 0;
  return Builder;
}

void AddVariantMember(variant_builder *Builder, torvex_data_type_definition const *Member,
                      void const *Data) {
  CheckParameter(Builder, DataTypeLogOrigin, );
  if (!Member) {
    LogParameterCheck(DataTypeLogOrigin);
    Builder->Failed = 1;
    return;
  }
  torvex_int32 const Size = GetMemberTypeSize(Member);
  if (Size > 0 && !Data) {
    LogParameterCheck(DataTypeLogOrigin);
    Builder->Failed = 1;
    return;
  }
  // Checked before allocating, so a rejected member leaves the list and both totals unchanged;
  // comparing against INT32_MAX minus the running total avoids overflowing the sum itself.
  if (Size > INT32_MAX - Builder->TotalObjectSize) return FailVariant(Builder, "object too large");
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  variant_builder_entry *Entry;
  // The head and the value bytes are planned as one allocation, with the value's address stored at
  // the Value field. FreeVariant's single deallocation per entry therefore releases both.
  torvex_uint64 const HeadOffset = AggrAllocPtr(&Plan, Entry);
  AggrAllocOffsetPtr(&Plan, HeadOffset + offsetof(variant_builder_entry, Value), (torvex_uint64)Size);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return FailVariant(Builder, "out of memory");
  Entry->Member = *Member;
  if (Size > 0) std::memcpy(Entry->Value, Data, (size_t)Size);
  Entry->Next = nullptr;
  Builder->TotalObjectSize += Size;
  Builder->MemberCount += 1;
  // Appending at Last keeps the order of addition, which EndVariant reproduces in the type and in
  // the value layout.
  if (Builder->Last)
    Builder->Last->Next = Entry;
  else
    Builder->First = Entry;
  Builder->Last = Entry;
}

void AddStringMember(variant_builder *Builder, char const *Name, char const *Value) {
  CheckParameter(Builder, DataTypeLogOrigin, );
  torvex_data_type_definition Member = {StringMember, MapString(Builder->Strings, Name), nullptr, 0,
                                        {0, 0, 0}, 0};
  char const *Text = MapString(Builder->Strings, Value);
  if (!Member.Name || !Text) return FailVariant(Builder, "text not stored");
  // Data points at Text, so the bytes stored are the interned pointer itself; the object then
  // refers to text held by the string table.
  AddVariantMember(Builder, &Member, &Text);
}

bool EndVariant(variant_builder *Builder, torvex_data_type_definition *TypeBuffer,
                torvex_data_type_definition const **Type, void *ObjectBuffer, void **Object) {
  *Type = nullptr;
  *Object = nullptr;
  // The outputs were nulled above, so this early return already reports failure correctly.
  if (!Builder) return false;
  if (TypeBuffer && ObjectBuffer && !Builder->Failed) {
    torvex_data_type_definition *Record = TypeBuffer;
    char *Value = (char *)ObjectBuffer;
    for (variant_builder_entry const *Entry = Builder->First; Entry; Entry = Entry->Next) {
      *Record++ = Entry->Member;
      torvex_int32 const Size = GetMemberTypeSize(&Entry->Member);
      if (Size > 0) std::memcpy(Value, Entry->Value, (size_t)Size);
      Value += Size;
    }
    Record->Type = EndMember;
    *Type = TypeBuffer;
    *Object = ObjectBuffer;
  }
  // Runs whether or not anything was written, so the builder must not be used after EndVariant.
  FreeVariant(Builder);
  return *Type && *Object;
}
