/*
 * Tests the data-type layout helpers: the member kind table, member and object sizes, marshalling
 * flags, pointer detection, building empty objects, and structural comparison of types. Each type
 * is an array of torvex_data_type_definition entries closed by an EndMember entry, built with
 * Member and End, and every function under test walks such an array up to that entry. The tests
 * capture log output to check that bad widths, inline members with no type, and removed members
 * are reported, while the functions return zero or skip the member instead of failing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_support.h"
#include "torvex_data_type.h"

namespace {

// Fills the definition fields in order: kind, name, referenced type, array width, then three zero
// words and a final zero. A width of 0 counts as one element: the Int16 Tag in the Holder test
// adds 2 bytes.
torvex_data_type_definition Member(member_type Type, char const *Name,
                                   torvex_data_type_definition const *Reference = nullptr,
                                   torvex_int32 Width = 0) {
  return {Type, Name, Reference, Width, {0, 0, 0}, 0};
}
// The terminator every definition array needs, because the size, pointer and compare functions
// stop only when they reach it.
torvex_data_type_definition End() { return Member(EndMember, nullptr); }

TEST(MemberTypeTable, HoldsEveryKindsSizesAndMarshalling) {
  struct kind_case {
    member_type Type;
    char const *Name;
    torvex_uint32 Size32, Size64, Marshalling;
    char const *ValueTypeName;
  };
  // Listed in enum order: the loop asserts Index equals Case.Type, so a reordered or inserted kind
  // fails. RemovedMember is the one entry whose table name differs from its enumerator.
  kind_case const Cases[] = {
      {EndMember, "EndMember", 0, 0, 0, nullptr},
      {InlineMember, "InlineMember", 0, 0, 0, nullptr},
      {ReferenceMember, "ReferenceMember", 4, 8, 0, "void *"},
      {ReferenceToArrayMember, "ReferenceToArrayMember", 8, 12, 4, "void *"},
      {ArrayOfReferencesMember, "ArrayOfReferencesMember", 8, 12, 4, "void **"},
      {VariantReferenceMember, "VariantReferenceMember", 8, 16, 0, "void *"},
      {RemovedMember, "__REMOVED", 0, 0, 0, "unsupported"},
      {ReferenceToVariantArrayMember, "ReferenceToVariantArrayMember", 12, 20, 4, "void *"},
      {StringMember, "StringMember", 4, 8, 4, "char *"},
      {TransformMember, "TransformMember", 68, 68, 4, "torvex_transform"},
      {Real32Member, "Real32Member", 4, 4, 4, "torvex_real32"},
      {Int8Member, "Int8Member", 1, 1, 1, "torvex_int8"},
      {UInt8Member, "UInt8Member", 1, 1, 1, "torvex_uint8"},
      {BinormalInt8Member, "BinormalInt8Member", 1, 1, 1, "torvex_int8"},
      {NormalUInt8Member, "NormalUInt8Member", 1, 1, 1, "torvex_uint8"},
      {Int16Member, "Int16Member", 2, 2, 2, "torvex_int16"},
      {UInt16Member, "UInt16Member", 2, 2, 2, "torvex_uint16"},
      {BinormalInt16Member, "BinormalInt16Member", 2, 2, 2, "torvex_int16"},
      {NormalUInt16Member, "NormalUInt16Member", 2, 2, 2, "torvex_uint16"},
      {Int32Member, "Int32Member", 4, 4, 4, "torvex_int32"},
      {UInt32Member, "UInt32Member", 4, 4, 4, "torvex_uint32"},
      {Real16Member, "Real16Member", 2, 2, 2, "torvex_real16"},
      {EmptyReferenceMember, "EmptyReferenceMember", 4, 8, 0, "void *"},
  };
  // Pinning the count at 23 makes adding a kind without adding a case fail here.
  ASSERT_EQ(23u, TORVEX_ARRAY_COUNT(Cases));
  for (torvex_uint32 Index = 0; Index < TORVEX_ARRAY_COUNT(Cases); ++Index) {
    kind_case const &Case = Cases[Index];
    member_type_descriptor const &Descriptor = MemberTypeTable[Case.Type];
    EXPECT_EQ(Index, Case.Type);
    EXPECT_STREQ(Case.Name, Descriptor.Name);
    EXPECT_EQ(Case.Size32, Descriptor.Size32) << Case.Name;
    EXPECT_EQ(Case.Size64, Descriptor.Size64) << Case.Name;
    EXPECT_EQ(Case.Marshalling, Descriptor.Marshalling) << Case.Name;
    // A null expected name means the descriptor must be null too, which holds for EndMember and
    // InlineMember.
    if (Case.ValueTypeName)
      EXPECT_STREQ(Case.ValueTypeName, Descriptor.ValueTypeName) << Case.Name;
    else
      EXPECT_EQ(nullptr, Descriptor.ValueTypeName) << Case.Name;
  }
}

// Members are packed with no alignment padding. Vertex is 3 × 4 + 4 × 1 = 16, and Holder is 2 × 16
// + 2 = 34 even though 34 is not a multiple of 4. The inline member's marshalling is 4 | 1 = 5,
// combining the Real32 and UInt8 flags.
TEST(GetTotalObjectSize, PacksMembersWithoutGapsAndOrsTheirMarshalling) {
  torvex_data_type_definition const Vertex[] = {Member(Real32Member, "Position", nullptr, 3),
                                                Member(UInt8Member, "BoneIndices", nullptr, 4), End()};
  EXPECT_EQ(16, GetTotalObjectSize(Vertex));
  torvex_data_type_definition const Holder[] = {Member(InlineMember, "Vertex", Vertex, 2),
                                                Member(Int16Member, "Tag"), End()};
  EXPECT_EQ(34, GetTotalObjectSize(Holder));
  EXPECT_EQ(5u, GetMemberMarshalling(&Holder[0]));
  EXPECT_EQ(2u, GetMemberMarshalling(&Holder[1]));
  // A null type has size zero rather than faulting.
  EXPECT_EQ(0, GetTotalObjectSize(nullptr));
}

// GetMemberTypeSize is expected to give the 64-bit layout, and GetMemberTypeSizeOnPlatform with
// false gives the 32-bit one. Note that the case fields put the 64-bit size first.
TEST(GetTotalObjectSize, ReferenceKindsHaveTheirLayoutSizes) {
  torvex_data_type_definition const Target[] = {Member(Int32Member, "Value"), End()};
  struct size_case {
    torvex_data_type_definition Member;
    torvex_int32 Size64;
    torvex_int64 Size32;
  };
  size_case const Cases[] = {
      {Member(ReferenceMember, "R", Target), 8, 4},
      {Member(ReferenceToArrayMember, "A", Target), 12, 8},  // Count, then the pointer
      {Member(ArrayOfReferencesMember, "P", Target), 12, 8},
      {Member(VariantReferenceMember, "V"), 16, 8},
      {Member(ReferenceToVariantArrayMember, "VA"), 20, 12},  // type, Count, pointer
      {Member(EmptyReferenceMember, "E"), 8, 4},
      {Member(StringMember, "S"), 8, 4},
      {Member(TransformMember, "T"), 68, 68},
      {Member(Real16Member, "H", nullptr, 3), 6, 6},
  };
  for (size_case const &Case : Cases) {
    EXPECT_EQ(Case.Size64, GetMemberTypeSize(&Case.Member)) << Case.Member.Name;
    EXPECT_EQ(Case.Size32, GetMemberTypeSizeOnPlatform(Case.Member, false)) << Case.Member.Name;
  }
}

// A plain reference cannot be an array, so width 2 is ignored: the member still takes one 8-byte
// pointer, its array width reads as 1, and the check is logged.
TEST(GetMemberTypeSize, ReferenceWithArrayWidthCountsOnePointerAndLogs) {
  log_capture Capture;
  torvex_data_type_definition const Bad = Member(ReferenceMember, "Two", nullptr, 2);
  EXPECT_EQ(8, GetMemberTypeSize(&Bad));
  EXPECT_EQ(1, GetMemberArrayWidth(&Bad));
  ASSERT_EQ(2u, Capture.Messages.size());
  EXPECT_EQ(DataTypeLogOrigin, Capture.Messages[0].Origin);
  EXPECT_EQ("Parameter check failed. (Verbose logging disabled)", Capture.Messages[0].Text);
  // Passing true selects the 64-bit layout, matching the 8 returned by GetMemberTypeSize.
  EXPECT_EQ(8, GetMemberTypeSizeOnPlatform(Bad, true));
}

// An inline member with no referenced type has unit size zero whatever its width. The object size
// then counts only the Int8 (1 byte), and the two size calls each log one error.
TEST(GetMemberUnitSize, InlineWithoutTypeSizesAsZeroAndLogs) {
  log_capture Capture;
  torvex_data_type_definition const Type[] = {Member(InlineMember, "Nothing", nullptr, 3),
                                              Member(Int8Member, "Byte"), End()};
  EXPECT_EQ(0, GetMemberUnitSize(&Type[0]));
  EXPECT_EQ(1, GetTotalObjectSize(Type));
  EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
  // With a null destination nothing is written, and the return value 0 is the byte count.
  EXPECT_EQ(0, MakeEmptyDataTypeMember(&Type[0], nullptr));
}

// Overflowing products and sums give size zero and log one error each. 0x40000000 × 4 bytes is
// 2^32, which does not fit in an int32, and a negative width is rejected outright. Each UInt8 half
// is 2^30 bytes and fits on its own, but the two together reach 2^31 and overflow the total.
TEST(GetMemberTypeSize, RejectsWidthsThatOverflowTheSize) {
  log_capture Capture;
  torvex_data_type_definition const Huge = Member(Int32Member, "Huge", nullptr, 0x40000000);
  torvex_data_type_definition const Negative = Member(Real32Member, "Negative", nullptr, -2);
  EXPECT_EQ(0, GetMemberTypeSize(&Huge));
  EXPECT_EQ(0, GetMemberTypeSize(&Negative));
  torvex_data_type_definition const Half = Member(UInt8Member, "Half", nullptr, 0x40000000);
  torvex_data_type_definition const Sum[] = {Half, Half, End()};
  EXPECT_EQ(0, GetTotalObjectSize(Sum));
  EXPECT_EQ(3, Capture.CountOfType(ErrorLog));
}

// A kind past the end of the table, as can arrive from a file, has no size or marshalling on
// either layout.
TEST(GetMemberUnitSize, UnknownKindsHaveNoSize) {
  torvex_data_type_definition const Unknown = Member(99, "FromAFile", nullptr, 4);
  EXPECT_EQ(0, GetMemberTypeSize(&Unknown));
  EXPECT_EQ(0u, GetMemberMarshalling(&Unknown));
  EXPECT_EQ(0, GetMemberTypeSizeOnPlatform(Unknown, false));
}

// Only members that can lead to pointer data count. A plain or array reference with no target does
// not count. Variant references and strings count without a target. An inline member counts only
// if its own type has pointers, found by recursing into it.
TEST(DataTypeHasPointers, CountsOnlyReferencesThatLeadSomewhere) {
  torvex_data_type_definition const Target[] = {Member(Int32Member, "Value"), End()};
  torvex_data_type_definition const WithString[] = {Member(StringMember, "Name"), End()};
  struct pointer_case {
    torvex_data_type_definition Member;
    bool HasPointers;
  };
  pointer_case const Cases[] = {
      {Member(Real32Member, "Plain", nullptr, 4), false},
      {Member(EmptyReferenceMember, "Empty"), false},
      {Member(ReferenceMember, "Untyped"), false},
      {Member(ReferenceMember, "Typed", Target), true},
      {Member(ReferenceToArrayMember, "Untyped"), false},
      {Member(ReferenceToArrayMember, "Typed", Target), true},
      {Member(ArrayOfReferencesMember, "Typed", Target), true},
      {Member(VariantReferenceMember, "Variant"), true},
      {Member(ReferenceToVariantArrayMember, "VariantArray"), true},
      {Member(StringMember, "Text"), true},
      {Member(InlineMember, "PlainInline", Target), false},
      {Member(InlineMember, "InlineWithText", WithString), true},
  };
  for (pointer_case const &Case : Cases) {
    // Each case is wrapped in its own one-member type so the results do not mix.
    torvex_data_type_definition const Type[] = {Case.Member, End()};
    EXPECT_EQ(Case.HasPointers, DataTypeHasPointers(Type)) << Case.Member.Name;
  }
  EXPECT_FALSE(DataTypeHasPointers(nullptr));
}

// The layout is Count (4), then two Placed items of Tag 2 + Transform 68 = 70 bytes each, then an
// 8-byte string pointer, for 152 bytes. The buffer is filled with 0xCD so that any byte left
// unwritten, or written past 152, shows up.
TEST(MakeEmptyDataTypeObject, WritesIdentityTransformsAndZeroesTheRest) {
  torvex_data_type_definition const Placed[] = {Member(Int16Member, "Tag"),
                                                Member(TransformMember, "Placement"), End()};
  torvex_data_type_definition const Type[] = {Member(Int32Member, "Count"),
                                              Member(InlineMember, "Items", Placed, 2),
                                              Member(StringMember, "Name"), End()};
  ASSERT_EQ(4 + 2 * 70 + 8, GetTotalObjectSize(Type));
  std::vector<unsigned char> Object(200, 0xCD);
  EXPECT_EQ(152, MakeEmptyDataTypeObject(Type, Object.data()));
  // These 16 floats (64 bytes) follow the first 4 bytes of each 68-byte transform. They are copied
  // after Count and Tag in the first item and 70 bytes later in the second, and every other byte
  // is expected to be zero.
  float const Identity[16] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<unsigned char> Expected(152, 0);
  std::memcpy(&Expected[4 + 2 + 4], Identity, sizeof(Identity));
  std::memcpy(&Expected[4 + 70 + 2 + 4], Identity, sizeof(Identity));
  EXPECT_EQ(Expected, std::vector<unsigned char>(Object.begin(), Object.begin() + 152));
  EXPECT_EQ(0xCD, Object[152]);
  EXPECT_EQ(0, MakeEmptyDataTypeObject(nullptr, Object.data()));
}

// Comparison is exact on name case, width and member count, in both directions. A null name does
// not match a real one, and two null types compare equal.
TEST(CompareDataTypes, NamesAreComparedExactly) {
  torvex_data_type_definition const A[] = {Member(Real32Member, "Position", nullptr, 3), End()};
  torvex_data_type_definition const SameAsA[] = {Member(Real32Member, "Position", nullptr, 3), End()};
  torvex_data_type_definition const Lower[] = {Member(Real32Member, "position", nullptr, 3), End()};
  torvex_data_type_definition const Wider[] = {Member(Real32Member, "Position", nullptr, 4), End()};
  torvex_data_type_definition const Longer[] = {Member(Real32Member, "Position", nullptr, 3),
                                                Member(Int8Member, "More"), End()};
  torvex_data_type_definition const Unnamed[] = {Member(Real32Member, nullptr, nullptr, 3), End()};
  EXPECT_TRUE(CompareDataTypes(A, SameAsA));
  EXPECT_FALSE(CompareDataTypes(A, Lower));
  EXPECT_FALSE(CompareDataTypes(A, Wider));
  EXPECT_FALSE(CompareDataTypes(A, Longer));
  EXPECT_FALSE(CompareDataTypes(Longer, A));
  EXPECT_FALSE(CompareDataTypes(A, Unnamed));
  EXPECT_FALSE(CompareDataTypes(A, nullptr));
  EXPECT_TRUE(CompareDataTypes(nullptr, nullptr));
}

// Each type reaches itself through the other, so the comparison has to stop recursing on a pair it
// is already comparing. Because the copies live at other addresses, equality here comes from their
// shape, not their pointers.
TEST(CompareDataTypes, MutuallyReferencingTypesEndTheRecursion) {
  // A refers to B and B to A; the copies have the same shape at other addresses.
  torvex_data_type_definition A[2], B[2], CopyA[2], CopyB[2];
  A[0] = Member(ReferenceMember, "Other", B);
  B[0] = Member(ReferenceMember, "Other", A);
  CopyA[0] = Member(ReferenceMember, "Other", CopyB);
  CopyB[0] = Member(ReferenceMember, "Other", CopyA);
  A[1] = B[1] = CopyA[1] = CopyB[1] = End();
  EXPECT_TRUE(CompareDataTypes(A, CopyA));
  torvex_data_type_definition Leaf[] = {Member(Int32Member, "Other"), End()};
  // Changing only CopyB changes what CopyA reaches one level down, so the mismatch is found
  // through the cycle.
  CopyB[0] = Member(ReferenceMember, "Other", Leaf);
  EXPECT_FALSE(CompareDataTypes(A, CopyA));
}

// Removed members compare equal even though they refer to different types (Int8 against Int16),
// and the pair yields exactly one warning.
TEST(CompareDataTypes, RemovedMembersWarnAndSkipTheirTypes) {
  log_capture Capture;
  torvex_data_type_definition const X[] = {Member(Int8Member, "X"), End()};
  torvex_data_type_definition const Y[] = {Member(Int16Member, "Y"), End()};
  torvex_data_type_definition const A[] = {Member(RemovedMember, "Switch", X), End()};
  torvex_data_type_definition const B[] = {Member(RemovedMember, "Switch", Y), End()};
  EXPECT_TRUE(CompareDataTypes(A, B));
  ASSERT_EQ(1u, Capture.Messages.size());
  EXPECT_EQ(WarningLog, Capture.Messages[0].Type);
  EXPECT_EQ(UnspecifiedLogOrigin, Capture.Messages[0].Origin);
  EXPECT_EQ("Switchable types no longer supported in Torvex 2.7+", Capture.Messages[0].Text);
}

}  // namespace
