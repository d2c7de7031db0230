/*
 * Walks member tables that end at an EndMember record in order to size objects, find pointer
 * members, combine marshalling units, fill empty objects and compare two types. Sizes come from
 * the 64-bit column of MemberTypeTable. An inline member is sized by recursing into its referenced
 * table, and filling and marshalling recurse the same way. Comparison walks both tables in step
 * and follows referenced types. It keeps a chain of the pairs still in progress on the callers'
 * stacks.
 */
#include "torvex_data_type.h"

#include <cstring>

#include "torvex_log.h"
#include "torvex_transform.h"

namespace {

// One pair of types being compared further up the recursion.
struct compared_pair {
  torvex_data_type_definition const *A;
  torvex_data_type_definition const *B;
  // Points to the pair whose comparison led here. It is null at the outermost call, so the chain
  // needs no freeing.
  compared_pair const *Outer;
};

// A pair already on the chain counts as equal in either order. This ends cycles: if A references B
// and B references A, the pair (A, B) is met again and the walk stops.
bool IsOnChain(compared_pair const *Chain, torvex_data_type_definition const *A,
               torvex_data_type_definition const *B) {
  for (; Chain; Chain = Chain->Outer)
    if ((Chain->A == A && Chain->B == B) || (Chain->A == B && Chain->B == A)) return true;
  return false;
}

bool NamesAreEqual(char const *A, char const *B) {
  if (!A || !B) return A == B;
  return std::strcmp(A, B) == 0;
}

bool CompareTypesOnChain(torvex_data_type_definition const *A, torvex_data_type_definition const *B,
                         compared_pair const *Chain);

bool CompareMembers(torvex_data_type_definition const *A, torvex_data_type_definition const *B,
                    compared_pair const *Chain) {
  if (A->Type != B->Type || A->ArrayWidth != B->ArrayWidth) return false;
  if (!NamesAreEqual(A->Name, B->Name)) return false;
  if (A->Type == RemovedMember) {
    TorvexLog(WarningLog, UnspecifiedLogOrigin, "Switchable types no longer supported in Torvex 2.7+");
    return true;
  }
  // If only one side has a referenced type, CompareTypesOnChain sees one null and gives false.
  if (!A->ReferenceType && !B->ReferenceType) return true;
  return CompareTypesOnChain(A->ReferenceType, B->ReferenceType, Chain);
}

bool CompareTypesOnChain(torvex_data_type_definition const *A, torvex_data_type_definition const *B,
                         compared_pair const *Chain) {
  // Identical pointers, two nulls included, are equal without a walk.
  if (A == B) return true;
  if (!A || !B) return false;
  if (IsOnChain(Chain, A, B)) return true;
  // The pair lives in this frame and covers only the members compared below it.
  compared_pair const Pair = {A, B, Chain};
  for (;; ++A, ++B) {
    // The two tables must end at the same record. If B ends first, A must end there too; if A ends
    // first, the types differ.
    if (B->Type == EndMember) return A->Type == EndMember;
    if (A->Type == EndMember) return false;
    if (!CompareMembers(A, B, &Pair)) return false;
  }
}

}  // namespace

torvex_int32 GetMemberUnitSize(torvex_data_type_definition const *Member) {
  if (Member->Type == InlineMember) {
    CheckParameter(Member->ReferenceType, DataTypeLogOrigin, 0);
    return GetTotalObjectSize(Member->ReferenceType);
  }
  // Kinds read from a file may lie outside MemberTypeTable, so they size 0 instead of indexing
  // past the table.
  if (Member->Type >= MemberTypeCount) return 0;
  return (torvex_int32)MemberTypeTable[Member->Type].Size64;
}

torvex_int32 GetMemberArrayWidth(torvex_data_type_definition const *Member) {
  if (IsReferenceMemberType(Member->Type)) {
    CheckParameter(Member->ArrayWidth == 0, DataTypeLogOrigin, 1);
    return 1;
  }
  return Member->ArrayWidth == 0 ? 1 : Member->ArrayWidth;
}

torvex_int32 GetMemberTypeSize(torvex_data_type_definition const *Member) {
  // Types read from files may carry any width; the product is checked, not
  // overflowed.
  torvex_int64 const Size = (torvex_int64)GetMemberUnitSize(Member) * GetMemberArrayWidth(Member);
  // For example, a unit of 68 bytes with a width of 40,000,000 gives 2,720,000,000, which is above
  // INT32_MAX and fails this check.
  CheckParameter(Size >= 0 && Size <= INT32_MAX, DataTypeLogOrigin, 0);
  return (torvex_int32)Size;
}

torvex_int32 GetTotalObjectSize(torvex_data_type_definition const *Type) {
  torvex_int64 Size = 0;
  for (; Type && Type->Type != EndMember; ++Type) {
    Size += GetMemberTypeSize(Type);
    // The running sum is 64-bit and checked after each member, so many large members fail the
    // check instead of wrapping.
    CheckParameter(Size <= INT32_MAX, DataTypeLogOrigin, 0);
  }
  return (torvex_int32)Size;
}

bool DataTypeHasPointers(torvex_data_type_definition const *Type) {
  for (; Type && Type->Type != EndMember; ++Type) {
    switch (Type->Type) {
      case VariantReferenceMember:
      case ReferenceToVariantArrayMember:
      case StringMember:
        return true;
      case ReferenceMember:
      case ReferenceToArrayMember:
      case ArrayOfReferencesMember:
        // These kinds count only when they name a ReferenceType.
        if (Type->ReferenceType) return true;
        break;
      case InlineMember:
        if (DataTypeHasPointers(Type->ReferenceType)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

torvex_uint32 GetMemberMarshalling(torvex_data_type_definition const *Member) {
  if (Member->Type == InlineMember) {
    torvex_uint32 Mask = 0;
    // For example, an inline type holding an Int16Member and a Real32Member gives 2 | 4 = 6.
    // ArrayWidth plays no part.
    for (torvex_data_type_definition const *Inner = Member->ReferenceType;
         Inner && Inner->Type != EndMember; ++Inner)
      Mask |= GetMemberMarshalling(Inner);
    return Mask;
  }
  if (Member->Type >= MemberTypeCount) return 0;
  return MemberTypeTable[Member->Type].Marshalling;
}

torvex_int32 MakeEmptyDataTypeMember(torvex_data_type_definition const *Member, void *Destination) {
  char *At = (char *)Destination;
  if (Member->Type == TransformMember) {
    torvex_transform Identity;  // the slot may be unaligned
    MakeIdentityTransform(&Identity);
    std::memcpy(At, &Identity, sizeof(Identity));
    return (torvex_int32)sizeof(Identity);
  }
  if (Member->Type == InlineMember) {
    torvex_int32 UnitSize = GetMemberUnitSize(Member);
    torvex_int32 Width = GetMemberArrayWidth(Member);
    torvex_int32 Written = 0;
    for (torvex_int32 Element = 0; Element < Width; ++Element)
      Written += MakeEmptyDataTypeObject(Member->ReferenceType, At + (torvex_int64)Element * UnitSize);
    return Written;
  }
  torvex_int32 Size = GetMemberTypeSize(Member);
  // A size of 0, including one from a failed size check, writes nothing.
  if (Size > 0) std::memset(At, 0, (size_t)Size);
  return Size;
}

torvex_int32 MakeEmptyDataTypeObject(torvex_data_type_definition const *Type, void *Destination) {
  char *At = (char *)Destination;
  torvex_int32 Written = 0;
  // Members are packed without gaps, so each member starts where the bytes of the previous one
  // end.
  for (; Type && Type->Type != EndMember; ++Type) Written += MakeEmptyDataTypeMember(Type, At + Written);
  return Written;
}

bool CompareDataTypes(torvex_data_type_definition const *A, torvex_data_type_definition const *B) {
  return CompareTypesOnChain(A, B, nullptr);
}
