/*
 * Tests the variant builder. BeginVariant opens a builder on a string table. AddVariantMember and
 * AddStringMember append a member record and copy its value bytes. EndVariant writes the type
 * records and the object into caller buffers, which are sized from MemberCount and
 * TotalObjectSize, and then frees the builder. The tests cover an empty build, layout order and
 * interning, a missing object buffer, failure of each allocation in turn, and null arguments.
 * Allocation checks bracket the builder's whole lifetime.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_string_table.h"
#include "torvex_variant_builder.h"

namespace {

// Builds one definition record from the given kind, name, width and reference, with every
// remaining field zero.
torvex_data_type_definition Member(member_type Type, char const *Name, torvex_int32 Width = 0,
                                   torvex_data_type_definition const *Reference = nullptr) {
  return {Type, Name, Reference, Width, {0, 0, 0}, 0};
}

// Buffers sized from the builder the way callers size them (the object at
// least 4 bytes).
struct variant_buffers {
  std::vector<torvex_data_type_definition> Type;
  std::vector<unsigned char> Object;
  // The 4-byte minimum keeps Object.data() non-null when TotalObjectSize is 0. The missing-buffer
  // test below shows EndVariant refusing a null object buffer.
  explicit variant_buffers(variant_builder const *Builder)
      : Type(Builder->MemberCount), Object(Builder->TotalObjectSize < 4 ? 4 : Builder->TotalObjectSize) {}
};

// Each test gets a fresh string table, freed when the test ends. The builder interns member names
// and string values into it.
struct string_table_fixture : ::testing::Test {
  string_table *Strings = NewStringTable();
  ~string_table_fixture() override { FreeStringTable(Strings); }
};

// Lets the TEST_F cases below carry the VariantBuilder prefix while sharing the string-table
// fixture.
typedef string_table_fixture VariantBuilder;

TEST_F(VariantBuilder, NoMembersGiveOneTerminatorAndNoBytes) {
  variant_builder *Builder = BeginVariant(Strings);
  ASSERT_NE(nullptr, Builder);
  // The one member counted here is the end record, which every type gets even with nothing added.
  EXPECT_EQ(1, Builder->MemberCount);
  EXPECT_EQ(0, Builder->TotalObjectSize);
  variant_buffers Buffers(Builder);
  torvex_data_type_definition const *Type = nullptr;
  void *Object = nullptr;
  EXPECT_TRUE(EndVariant(Builder, Buffers.Type.data(), &Type, Buffers.Object.data(), &Object));
  // On success both outputs point into the caller's buffers rather than at new storage.
  EXPECT_EQ(Buffers.Type.data(), Type);
  EXPECT_EQ(Buffers.Object.data(), Object);
  EXPECT_EQ(EndMember, Type[0].Type);
  EXPECT_EQ(0, GetTotalObjectSize(Type));
}

TEST_F(VariantBuilder, BuildsTheTypeAndTheObjectInOrderOfAddition) {
  // Mapping a text before BeginAllocationCheck makes the table allocate its text storage outside
  // the check. The strings interned below then add no allocation that would still be live at
  // EndAllocationCheck.
  MapString(Strings, "first text block");  // later texts fit in it
  void *Check = BeginAllocationCheck();
  variant_builder *Builder = BeginVariant(Strings);
  ASSERT_NE(nullptr, Builder);
  char Version[] = "Quillmoor 1.0";
  AddStringMember(Builder, "Converter", Version);
  float const Scale[3] = {1.0f, 2.0f, 3.0f};
  torvex_data_type_definition const ScaleMember = Member(Real32Member, "Scale", 3);
  AddVariantMember(Builder, &ScaleMember, Scale);
  // Array is the 12-byte value of a reference-to-array member: a 4-byte count followed by an
  // 8-byte pointer, here count 2 pointing at Bytes.
  unsigned char Bytes[2] = {7, 9};
  unsigned char Array[12];
  torvex_int32 const Count = 2;
  void *Pointer = Bytes;
  std::memcpy(Array, &Count, 4);
  std::memcpy(Array + 4, &Pointer, 8);
  torvex_data_type_definition const ByteType[] = {Member(UInt8Member, "UInt8"), Member(EndMember, nullptr)};
  torvex_data_type_definition const ArrayMember = Member(ReferenceToArrayMember, "FileContents", 0, ByteType);
  AddVariantMember(Builder, &ArrayMember, Array);
  ASSERT_EQ(4, Builder->MemberCount);
  // 8 bytes for the string pointer, plus 12 for three floats, plus 12 for the count and pointer of
  // the array reference.
  ASSERT_EQ(8 + 12 + 12, Builder->TotalObjectSize);

  variant_buffers Buffers(Builder);
  torvex_data_type_definition const *Type;
  void *Object;
  ASSERT_TRUE(EndVariant(Builder, Buffers.Type.data(), &Type, Buffers.Object.data(), &Object));
  // The check ends only after EndVariant, because the builder's entries are freed there and not
  // before.
  EXPECT_TRUE(EndAllocationCheck(Check)) << "entries and builder freed; only texts stay in the table";

  torvex_data_type_definition const Expected[] = {Member(StringMember, "Converter"), ScaleMember, ArrayMember,
                                                  Member(EndMember, nullptr)};
  // ScaleMember and ArrayMember are compared whole, so their width and reference must come through
  // unchanged.
  EXPECT_TRUE(CompareDataTypes(Expected, Type));
  char const *const ConverterName = Type[0].Name;
  EXPECT_EQ(MapString(Strings, "Converter"), ConverterName) << "names are interned";
  char const *Text;
  // The object follows the order of addition. The string pointer is at offset 0, the three floats
  // at 8, and the array reference at 8 + 12 = 20.
  std::memcpy(&Text, Object, sizeof(Text));
  EXPECT_EQ(MapString(Strings, Version), Text);
  // The stored text is the table's interned copy, not the caller's array.
  EXPECT_NE(Version, Text);
  EXPECT_EQ(0, std::memcmp((char *)Object + 8, Scale, 12));
  EXPECT_EQ(0, std::memcmp((char *)Object + 20, Array, 12));
}

TEST_F(VariantBuilder, MissingBufferFailsAndStillFreesTheBuilder) {
  void *Check = BeginAllocationCheck();
  variant_builder *Builder = BeginVariant(Strings);
  ASSERT_NE(nullptr, Builder);
  torvex_int32 const Value = 3;
  torvex_data_type_definition const ValueMember = Member(Int32Member, "Value");
  AddVariantMember(Builder, &ValueMember, &Value);
  torvex_data_type_definition TypeBuffer[2];
  // Both outputs start non-null, so the checks below prove that EndVariant clears them on failure.
  torvex_data_type_definition const *Type = TypeBuffer;
  void *Object = &Type;
  EXPECT_FALSE(EndVariant(Builder, TypeBuffer, &Type, nullptr, &Object));
  EXPECT_EQ(nullptr, Type);
  EXPECT_EQ(nullptr, Object);
  EXPECT_TRUE(EndAllocationCheck(Check));
}

// Every allocation of a build made to fail in turn: the build either
// completes or EndVariant reports the loss, and nothing leaks.
TEST_F(VariantBuilder, AllocationFailureFailsTheBuildWithoutLeaks) {
  torvex_data_type_definition const Values = Member(Real32Member, "Values", 2);
  float const Numbers[2] = {1.0f, 2.0f};
  bool Completed = false;
  int FailedBuilds = 0;  // begun, then refused at the end
  // Successes is the number of allocations the guard lets through before one fails. Each pass
  // raises it by one until a build completes, with 20 as the cap.
  for (torvex_int64 Successes = 0; !Completed && Successes < 20; ++Successes) {
    // A capture per attempt, so Contains sees only this attempt's messages.
    log_capture Capture;
    // The table is made outside the guard, so it is never the failing allocation. It is freed
    // before EndAllocationCheck, so the texts it interned do not count as leaks.
    string_table *Table = NewStringTable();
    ASSERT_NE(nullptr, Table);
    void *Check = BeginAllocationCheck();
    bool Ended = false;
    {
      heap_failure_guard Guard(Successes);
      variant_builder *Builder = BeginVariant(Table);
      // BeginVariant itself can be the allocation that fails. Then nothing is added and Ended
      // stays false.
      if (Builder) {
        AddVariantMember(Builder, &Values, Numbers);
        AddStringMember(Builder, "Source", "crate.fbx");
        AddVariantMember(Builder, &Values, Numbers);
        // Room for the three members plus the end record, and for 8 + 8 + 8 object bytes.
        std::vector<torvex_data_type_definition> TypeBuffer(4);
        std::vector<unsigned char> ObjectBuffer(24);
        torvex_data_type_definition const *Type;
        void *Object;
        Ended = EndVariant(Builder, TypeBuffer.data(), &Type, ObjectBuffer.data(), &Object);
        // A failed EndVariant leaves Type null, as in the missing-buffer test.
        EXPECT_EQ(Ended, Type != nullptr);
        if (!Ended) {
          EXPECT_TRUE(Capture.Contains("Variant member dropped")) << Successes;
          ++FailedBuilds;
        }
      }
    }
    FreeStringTable(Table);
    EXPECT_TRUE(EndAllocationCheck(Check)) << Successes;
    // The loop stops at the first attempt whose build completes.
    Completed = Ended;
  }
  EXPECT_TRUE(Completed) << "enough allocations let the build through";
  EXPECT_GE(FailedBuilds, 3) << "each added member failed once";
}

TEST_F(VariantBuilder, NullArgumentsAreRefused) {
  log_capture Capture;
  // Calls on a null builder must return without touching anything.
  AddVariantMember(nullptr, nullptr, nullptr);
  AddStringMember(nullptr, "A", "B");
  variant_builder *Builder = BeginVariant(Strings);
  ASSERT_NE(nullptr, Builder);
  torvex_data_type_definition const Value = Member(Int32Member, "Value");
  // A null value is refused, so no record is added and MemberCount stays at the end record alone.
  AddVariantMember(Builder, &Value, nullptr);
  EXPECT_EQ(1, Builder->MemberCount);
  variant_buffers Buffers(Builder);
  torvex_data_type_definition const *Type;
  void *Object;
  // The build fails because a member was refused earlier.
  EXPECT_FALSE(EndVariant(Builder, Buffers.Type.data(), &Type, Buffers.Object.data(), &Object));
  EXPECT_EQ(3, Capture.CountOfType(ErrorLog));
  // A null builder at EndVariant also fails. It runs after the error count, so its log is not part
  // of the 3.
  EXPECT_FALSE(EndVariant(nullptr, nullptr, &Type, nullptr, &Object));
}

}  // namespace
