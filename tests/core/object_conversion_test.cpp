/*
 * Tests the object conversion routines: ConvertSingleObject, which matches members by name
 * ignoring case and converts between member kinds; ConvertMemberValueToInt32 and
 * ConvertMemberValueToReal32, which read single values; and ConvertMemberValueToString, which
 * counts and writes texts. Pack, Repeat and Join build raw byte images, and Member and End build
 * type definitions, so each check compares a whole destination image byte for byte. Destinations
 * start as 0xAA bytes, so any byte the conversion leaves untouched shows up.
 * object_conversion_state selects whether unmatched members are cleared, sets a per-member
 * callback, and sets where strings go; the string tests count first and then write into a buffer
 * of the counted size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"
#include "torvex_object_conversion.h"
#include "torvex_string.h"
#include "torvex_transform.h"

namespace {

// A raw object image; comparing two of them with EXPECT_EQ prints both whole images when they
// differ.
typedef std::vector<unsigned char> bytes;

// The bytes of the given values laid back to back, as in a packed object.
template <class... T> bytes Pack(T... Values) {
  bytes Result;
  // Copies each value's object bytes in host order with no padding between values, so
  // Pack((short)1, 0.25f) is 6 bytes; the expected images therefore assume the packed layouts have
  // no alignment gaps.
  auto Append = [&Result](auto Value) {
    unsigned char const *At = (unsigned char const *)&Value;
    Result.insert(Result.end(), At, At + sizeof(Value));
  };
  (Append(Values), ...);
  return Result;
}
bytes Repeat(size_t Count, unsigned char Byte) { return bytes(Count, Byte); }
// A is taken by value, so the caller's vector is unchanged and the result is A's bytes followed by
// B's.
bytes Join(bytes A, bytes const &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}
// Serves two roles: as a source kind that yields no number, and as the image a cleared
// TransformMember slot should hold.
bytes IdentityTransformBytes() {
  torvex_transform Identity;
  MakeIdentityTransform(&Identity);
  return Pack(Identity);
}

// Width 0 gives a single element, and so does width 1, as the size asserts below bear out (Int16
// with width 1 is 2 bytes, Real32 with width 0 is 4).
torvex_data_type_definition Member(member_type Type, char const *Name, torvex_int32 Width = 0,
                                   torvex_data_type_definition const *Reference = nullptr) {
  // The trailing fields are zeroed; Reference is only set for inline and reference members.
  return {Type, Name, Reference, Width, {0, 0, 0}, 0};
}
// Every definition array in these tests ends with this member, which has a null name.
torvex_data_type_definition End() { return Member(EndMember, nullptr); }

// Used to show that NaN becomes 0 in integer and normalized destinations, and a fixed NaN pattern
// in a half.
float const NaN = std::numeric_limits<float>::quiet_NaN();

// One member named "Value" converted into one named "VALUE" (names match
// ignoring case); the destination starts as 0xAA bytes.
struct conversion_case {
  char const *What;
  member_type SourceKind;
  torvex_int32 SourceWidth;
  // Must be exactly as long as the source type's total size, which the loop asserts.
  bytes Source;
  member_type DestinationKind;
  torvex_int32 DestinationWidth;
  // Copied into the state; when set, destination parts that get no source value are zeroed instead
  // of staying 0xAA.
  bool ClearUnmatched;
  // Also fixes the destination size, so it must match the destination type's total size.
  bytes Expected;
};

TEST(ConvertSingleObject, ConvertsEveryKindPairAsTabled) {
  // Worked roundings: 0.5 to normal u8 is 127.5, which gives 128; 0.5 to binormal i8 is 63.5,
  // which gives 64, and -2 clamps to -127; -0.5 to binormal i16 is -16383.5, which gives -16384;
  // u8 200/255 is about 0.78, which gives int 1, while 127 gives 0; 70000 keeps its low 16 bits,
  // 70000-65536=4464; half 0x4100 is 2.5, which gives 3. The sizes show that a reference takes 8
  // bytes, a variant reference 16 and a transform 68.
  conversion_case const Cases[] = {
      {"same kind copies", Real32Member, 2, Pack(1.5f, -2.0f), Real32Member, 2, false, Pack(1.5f, -2.0f)},
      {"narrower source leaves the rest", Int16Member, 1, Pack((short)7), Int16Member, 2, false,
       Join(Pack((short)7), Repeat(2, 0xAA))},
      {"normal u8 clamps above", Real32Member, 0, Pack(1.5f), NormalUInt8Member, 0, false, Pack((unsigned char)255)},
      {"normal u8 clamps below", Real32Member, 0, Pack(-0.2f), NormalUInt8Member, 0, false, Pack((unsigned char)0)},
      {"normal u8 of NaN", Real32Member, 0, Pack(NaN), NormalUInt8Member, 0, false, Pack((unsigned char)0)},
      {"normal u8 rounds", Real32Member, 0, Pack(0.5f), NormalUInt8Member, 0, false, Pack((unsigned char)128)},
      {"binormal i8, fourth byte kept", Real32Member, 3, Pack(0.5f, -2.0f, NaN), BinormalInt8Member, 4, false,
       Pack((signed char)64, (signed char)-127, (signed char)0, (unsigned char)0xAA)},
      {"binormal i8, fourth byte cleared", Real32Member, 3, Pack(0.5f, -2.0f, NaN), BinormalInt8Member, 4, true,
       Pack((signed char)64, (signed char)-127, (signed char)0, (signed char)0)},
      {"normal u16", Real32Member, 0, Pack(0.5f), NormalUInt16Member, 0, false, Pack((unsigned short)32768)},
      {"normal u16 of NaN", Real32Member, 0, Pack(NaN), NormalUInt16Member, 0, false, Pack((unsigned short)0)},
      {"binormal i16 rounds away from zero", Real32Member, 0, Pack(-0.5f), BinormalInt16Member, 0, false,
       Pack((short)-16384)},
      {"binormal i16 to real", BinormalInt16Member, 0, Pack((short)-32767), Real32Member, 0, false, Pack(-1.0f)},
      {"normal u8 to real", NormalUInt8Member, 0, Pack((unsigned char)255), Real32Member, 0, false, Pack(1.0f)},
      {"normal u8 to int", NormalUInt8Member, 2, Pack((unsigned char)200, (unsigned char)127), Int32Member, 2,
       false, Pack(1, 0)},
      {"binormal i8 to int", BinormalInt8Member, 3, Pack((signed char)64, (signed char)-64, (signed char)63),
       Int8Member, 3, false, Pack((signed char)1, (signed char)-1, (signed char)0)},
      {"binormal i16 to int", BinormalInt16Member, 2, Pack((short)16384, (short)-16384), Int32Member, 2, false,
       Pack(1, -1)},
      {"normal u16 to int", NormalUInt16Member, 2, Pack((unsigned short)32768, (unsigned short)32767),
       Int32Member, 2, false, Pack(1, 0)},
      {"half of one", Real32Member, 0, Pack(1.0f), Real16Member, 0, false, Pack((unsigned short)0x3C00)},
      {"half overflows to infinity", Real32Member, 0, Pack(65520.0f), Real16Member, 0, false,
       Pack((unsigned short)0x7C00)},
      {"half keeps its bits", Real16Member, 0, Pack((unsigned short)0x7E01), Real16Member, 0, false,
       Pack((unsigned short)0x7E01)},
      {"half widened exactly", Real16Member, 4,
       Pack((unsigned short)0x0001, (unsigned short)0x3555, (unsigned short)0xFC00, (unsigned short)0x8000),
       Real32Member, 4, false, Pack(5.9604645e-8f, 0.333251953125f, -INFINITY, -0.0f)},
      {"half NaN to int", Real16Member, 0, Pack((unsigned short)0x7E01), UInt32Member, 0,
       false, Pack(0)},
      {"half rounded to int", Real16Member, 0, Pack((unsigned short)0x4100), Int32Member, 0, false, Pack(3)},
      {"int8 to real", Int8Member, 0, Pack((signed char)-1), Real32Member, 0, false, Pack(-1.0f)},
      {"int8 to uint8", Int8Member, 0, Pack((signed char)-1), UInt8Member, 0, false, Pack((unsigned char)255)},
      {"uint32 read as signed", UInt32Member, 0, Pack(0xFFFFFFFFu), Real32Member, 0, false, Pack(-1.0f)},
      {"int32 to int16 keeps the low bits", Int32Member, 0, Pack(70000), Int16Member, 0, false,
       Pack((short)4464)},
      {"uint16 to int32", UInt16Member, 0, Pack((unsigned short)65535), Int32Member, 0, false, Pack(65535)},
      {"real rounds half away from zero", Real32Member, 2, Pack(2.5f, -2.5f), Int32Member, 2, false, Pack(3, -3)},
      {"real NaN to int", Real32Member, 0, Pack(NaN), Int32Member, 0, false, Pack(0)},
      {"real to half of NaN keeps a payload", Real32Member, 0, Pack(NaN), Real16Member, 0, false,
       Pack((unsigned short)0x7E00)},
      {"transform gives no number", TransformMember, 0, IdentityTransformBytes(), Real32Member, 0, false,
       Pack(0.0f)},
      {"reference kept without clearing", Real32Member, 0, Pack(1.0f), ReferenceMember, 0, false, Repeat(8, 0xAA)},
      {"reference emptied with clearing", Real32Member, 0, Pack(1.0f), ReferenceMember, 0, true, Repeat(8, 0)},
      {"variant never converted", Int32Member, 0, Pack(5), VariantReferenceMember, 0, true, Repeat(16, 0)},
      {"transform emptied to identity", Real32Member, 0, Pack(1.0f), TransformMember, 0, true,
       IdentityTransformBytes()},
      {"transform kept without clearing", Real32Member, 0, Pack(1.0f), TransformMember, 0, false,
       Repeat(68, 0xAA)},
  };
  for (conversion_case const &Case : Cases) {
    // The names differ only in case, so every case also checks case-insensitive matching.
    torvex_data_type_definition const SourceType[] = {Member(Case.SourceKind, "Value", Case.SourceWidth), End()};
    torvex_data_type_definition const DestinationType[] = {
        Member(Case.DestinationKind, "VALUE", Case.DestinationWidth), End()};
    // Checking sizes first makes a wrong width or image in a table row fail loudly, instead of
    // reading past Source or comparing images of different lengths.
    ASSERT_EQ((size_t)GetTotalObjectSize(SourceType), Case.Source.size()) << Case.What;
    ASSERT_EQ((size_t)GetTotalObjectSize(DestinationType), Case.Expected.size()) << Case.What;
    bytes Destination(Case.Expected.size(), 0xAA);
    // Zero-initialized: no callback, no string buffer, and ClearUnmatched false until set.
    object_conversion_state State = {};
    State.ClearUnmatched = Case.ClearUnmatched;
    ConvertSingleObject(&State, SourceType, Case.Source.data(), DestinationType, Destination.data());
    EXPECT_EQ(Case.Expected, Destination) << Case.What;
  }
}

TEST(ConvertSingleObject, MatchesNamesIgnoringCaseAndClearsUnmatchedMembers) {
  // The destination is 12+4+4=20 bytes: "position" matches "Position" ignoring case, and the
  // Normal member changes from three floats to four binormal bytes, leaving a fourth byte and
  // "Extra" with no source.
  torvex_data_type_definition const Working[] = {Member(Real32Member, "Position", 3),
                                                 Member(Real32Member, "Normal", 3), End()};
  torvex_data_type_definition const Output[] = {Member(Real32Member, "position", 3),
                                                Member(BinormalInt8Member, "Normal", 4),
                                                Member(Int32Member, "Extra"), End()};
  bytes const Source = Pack(1.0f, 2.0f, 3.0f, 0.0f, 0.6f, -1.0f);
  // The normal traces as 0 to 0, 0.6*127=76.2 to 76, and -1 to -127.
  bytes const Matched = Pack(1.0f, 2.0f, 3.0f, (signed char)0, (signed char)76, (signed char)-127);
  for (bool Clear : {false, true}) {
    bytes Destination(20, 0xAA);
    object_conversion_state State = {};
    State.ClearUnmatched = Clear;
    ConvertSingleObject(&State, Working, Source.data(), Output, Destination.data());
    // Matched covers 15 bytes; the remaining 5 are the fourth normal byte and Extra, zeroed only
    // when clearing.
    bytes const Expected = Clear ? Join(Matched, Repeat(5, 0)) : Join(Matched, Repeat(5, 0xAA));
    EXPECT_EQ(Expected, Destination) << "ClearUnmatched " << Clear;
  }
}

TEST(ConvertSingleObject, InlineSourceIsNotWrittenOverAReferenceSlot) {
  // A 24-byte inline object and a same-named reference of 8 bytes: the
  // object must not run over the reference into "Guard".
  torvex_data_type_definition const Curve[] = {Member(Real32Member, "Values", 6), End()};
  torvex_data_type_definition const Source[] = {Member(InlineMember, "Curve", 0, Curve), End()};
  torvex_data_type_definition const Destination[] = {Member(ReferenceMember, "curve", 0, Curve),
                                                     Member(Int32Member, "Guard"), End()};
  bytes const Object = Pack(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
  for (bool Clear : {false, true}) {
    // The image holds the 8-byte reference slot followed by the 4-byte Guard.
    bytes Result(12, 0xAA);
    object_conversion_state State = {};
    State.ClearUnmatched = Clear;
    ConvertSingleObject(&State, Source, Object.data(), Destination, Result.data());
    // Nothing from the inline object lands here: with clearing, both the reference and Guard end
    // up zero; without it, every byte stays 0xAA.
    bytes const Expected = Clear ? Repeat(12, 0) : Repeat(12, 0xAA);
    EXPECT_EQ(Expected, Result) << "ClearUnmatched " << Clear;
  }
}

// Each source element is Tag+W at 6 packed bytes, 18 in all; the destination holds two 4-byte
// elements plus After, 9 bytes in all.
TEST(ConvertSingleObject, ConvertsInlineElementsBetweenTheirOwnTypes) {
  torvex_data_type_definition const Wide[] = {Member(Int16Member, "Tag"), Member(Real32Member, "W"), End()};
  torvex_data_type_definition const Narrow[] = {Member(Real32Member, "w"), End()};
  torvex_data_type_definition const Source[] = {Member(InlineMember, "Items", 3, Wide), End()};
  torvex_data_type_definition const Destination[] = {Member(InlineMember, "Items", 2, Narrow),
                                                     Member(Int8Member, "After"), End()};
  bytes const Object = Pack((short)1, 0.25f, (short)2, 0.5f, (short)3, 0.75f);
  bytes Result(9, 0xAA);
  object_conversion_state State = {};
  ConvertSingleObject(&State, Source, Object.data(), Destination, Result.data());
  // Element by element, W goes to "w" ignoring case and Tag has no match; the third source element
  // has no slot, and After keeps 0xAA because clearing is off.
  EXPECT_EQ(Join(Pack(0.25f, 0.5f), Repeat(1, 0xAA)), Result);
}

// Packs a three-float normal into a u32 (10 bits per axis) the way a vertex
// layout's packed normals are made; anything else is left to the conversion.
bool PackNormalCallback(torvex_data_type_definition const *SourceMember, void const *SourceData,
                        torvex_data_type_definition const *DestinationMember, void *DestinationData) {
  // Returning false hands the member back to the ordinary conversion, as happens for "Position" in
  // the test below.
  if (SourceMember->Type != Real32Member || SourceMember->ArrayWidth != 3 ||
      DestinationMember->Type != UInt32Member || DestinationMember->ArrayWidth != 0 ||
      !FindLowercaseSubstring(SourceMember->Name, "normal"))
    return false;
  float Normal[3];
  std::memcpy(Normal, SourceData, sizeof(Normal));
  torvex_uint32 Packed = 0;
  for (int Axis = 0; Axis < 3; ++Axis)
    Packed |= (torvex_uint32)((Normal[Axis] * 0.5f + 0.5f) * 1023.0f + 0.5f) << (10 * Axis);
  std::memcpy(DestinationData, &Packed, sizeof(Packed));
  return true;
}

TEST(ConvertSingleObject, MemberCallbackConvertsWhatItClaims) {
  torvex_data_type_definition const Source[] = {Member(Real32Member, "Normal", 3),
                                                Member(Real32Member, "Position", 3), End()};
  torvex_data_type_definition const Destination[] = {Member(UInt32Member, "Normal"),
                                                     Member(UInt32Member, "Position"), End()};
  // The normal is (1,-1,0) and the position's first component is 7.4.
  bytes const Object = Pack(1.0f, -1.0f, 0.0f, 7.4f, 0.0f, 0.0f);
  bytes Result(8, 0xAA);
  object_conversion_state State = {};
  State.MemberCallback = PackNormalCallback;
  ConvertSingleObject(&State, Source, Object.data(), Destination, Result.data());
  // The callback packs Normal; Position is declined and converted normally, so its first
  // component, 7.4, becomes 7.
  EXPECT_EQ(Pack(1023u | (0u << 10) | (512u << 20), 7u), Result);
}

TEST(ConvertSingleObject, NullDestinationTypeDoesNothing) {
  torvex_data_type_definition const Source[] = {Member(Int32Member, "X"), End()};
  bytes const Object = Pack(5);
  object_conversion_state State = {};
  // Clearing is on, so the second call below can show that a missing source counts as every member
  // unmatched.
  State.ClearUnmatched = 1;
  // With no destination type and no destination memory, the call must return without touching
  // anything.
  ConvertSingleObject(&State, Source, Object.data(), nullptr, nullptr);
  torvex_data_type_definition const Destination[] = {Member(Int32Member, "X"), End()};
  bytes Result(4, 0xAA);
  ConvertSingleObject(&State, nullptr, nullptr, Destination, Result.data());
  EXPECT_EQ(Repeat(4, 0), Result) << "no source: every member unmatched";
}

TEST(ConvertMemberValue, TextsReadNumbersWithAndWithoutFractions) {
  // String members are passed as a pointer to the char pointer, not as the characters.
  char const *Text = "12.7";
  char const *Negative = "-3.5";
  char const *Null = nullptr;
  // The int reading drops the fraction toward zero ("12.7" gives 12, "-3.5" gives -3), unlike the
  // round-half-away conversion of 2.5 to 3 above; a null text reads as 0.
  EXPECT_EQ(12, ConvertMemberValueToInt32(StringMember, &Text));
  EXPECT_FLOAT_EQ(12.7f, ConvertMemberValueToReal32(StringMember, &Text));
  EXPECT_EQ(-3, ConvertMemberValueToInt32(StringMember, &Negative));
  EXPECT_EQ(0, ConvertMemberValueToInt32(StringMember, &Null));
  EXPECT_EQ(0.0f, ConvertMemberValueToReal32(StringMember, &Null));
  torvex_uint32 Bits;
  // Half 0xFE01 has the sign set, an exponent of 31 and mantissa 0x201; the mantissa shifted left
  // 13 is 0x402000, which ORed with 0xFF800000 gives 0xFFC02000.
  float const Widened = ConvertMemberValueToReal32(Real16Member, Pack((unsigned short)0xFE01).data());
  std::memcpy(&Bits, &Widened, sizeof(Bits));
  EXPECT_EQ(0xFFC02000u, Bits) << "exponent 31 keeps the mantissa";
  // A transform has no single number, so it reads as 0.
  EXPECT_EQ(0, ConvertMemberValueToInt32(TransformMember, IdentityTransformBytes().data()));
}

// Values turned into texts, first counted, then written into a buffer of
// the counted size.
TEST(ConvertMemberValueToString, CountsThenWritesIntoTheStringBuffer) {
  struct text_case {
    member_type Kind;
    bytes Value;
    char const *Text;
  };
  char const *Word = "Quill";
  char const *Null = nullptr;
  // Reals print with six decimals, a normalized u8 prints as a real, and a null string prints as
  // empty text.
  text_case const Cases[] = {
      {Int32Member, Pack(-42), "-42"},
      {Int32Member, Pack((torvex_int32)INT32_MIN), "-2147483648"},
      {UInt32Member, Pack(7u), "7"},
      {UInt8Member, Pack((unsigned char)200), "200"},
      {Real32Member, Pack(1.5f), "1.500000"},
      {NormalUInt8Member, Pack((unsigned char)0), "0.000000"},
      {Real16Member, Pack((unsigned short)0xC000), "-2.000000"},
      {StringMember, Pack(Word), "Quill"},
      {StringMember, Pack(Null), ""},
  };
  // StringsToBuffer is 0, so this pass only advances StringBufferUsed.
  object_conversion_state Counting = {};
  torvex_uint32 ExpectedSize = 0;
  for (text_case const &Case : Cases) {
    EXPECT_EQ(nullptr, ConvertMemberValueToString(&Counting, Case.Kind, Case.Value.data()))
        << "a counting pass hands out no text";
    // Each text takes its length plus a terminator, rounded up to a multiple of 4: "-42" takes 4,
    // "-2147483648" takes 12, "1.500000" takes 9, rounded to 12, and the empty text still takes 4.
    ExpectedSize += (torvex_uint32)(std::strlen(Case.Text) + 1 + 3) / 4 * 4;
    EXPECT_EQ(ExpectedSize, Counting.StringBufferUsed) << Case.Text;
  }

  // A buffer of exactly the counted size must hold every text written in the second pass.
  std::vector<char> Buffer(Counting.StringBufferUsed);
  object_conversion_state Writing = {};
  Writing.StringsToBuffer = 1;
  Writing.StringBuffer = Buffer.data();
  for (text_case const &Case : Cases) {
    torvex_uint32 const Before = Writing.StringBufferUsed;
    char *Text = ConvertMemberValueToString(&Writing, Case.Kind, Case.Value.data());
    // Texts are laid out back to back, each starting at the offset used before the call.
    EXPECT_EQ(Buffer.data() + Before, Text);
    EXPECT_STREQ(Case.Text, Text);
  }
  // Both passes must agree on the space used, so counting can size the buffer.
  EXPECT_EQ(Counting.StringBufferUsed, Writing.StringBufferUsed);
}

TEST(ConvertMember, StringDestinationTakesTheTextOrTheSamePointer) {
  char Buffer[8];
  object_conversion_state State = {};
  State.StringsToBuffer = 1;
  State.StringBuffer = Buffer;
  // A two-element number converted into a single string slot yields only the first element's text.
  torvex_data_type_definition const Number = Member(Int16Member, "N", 2);
  torvex_data_type_definition const Text = Member(StringMember, "N");
  char *Slot = nullptr;
  ConvertMember(&State, &Number, Pack((short)-5, (short)9).data(), &Text, &Slot);
  // "-5" plus its terminator is 3 bytes, rounded to 4, written at the buffer's start.
  EXPECT_EQ(Buffer, Slot);
  EXPECT_STREQ("-5", Slot);
  char const *Word = "Quill";
  ConvertMember(&State, &Text, &Word, &Text, &Slot);
  EXPECT_EQ(Word, Slot) << "same kinds copy the pointer";
  // The pointer copy for same-kind strings uses no buffer space, so only the 4 bytes for "-5" are
  // counted.
  EXPECT_EQ(4u, State.StringBufferUsed);
}

TEST(ConvertMember, KindsWithoutTextGiveNullAndCountNothing) {
  object_conversion_state State = {};
  char Buffer[8];
  State.StringsToBuffer = 1;
  State.StringBuffer = Buffer;
  torvex_data_type_definition const Source = Member(TransformMember, "T");
  torvex_data_type_definition const Destination = Member(StringMember, "T");
  // Slot starts non-null, so the test shows the conversion overwrites it with null.
  char *Slot = Buffer;
  ConvertMember(&State, &Source, IdentityTransformBytes().data(), &Destination, &Slot);
  EXPECT_EQ(nullptr, Slot);
  // Kinds with no text reserve no buffer space.
  EXPECT_EQ(0u, State.StringBufferUsed);
}

TEST(ConvertMemberValueToString, RefusesAMissingBuffer) {
  log_capture Capture;
  object_conversion_state State = {};
  // Writing is asked for but StringBuffer stays null, so the call must refuse.
  State.StringsToBuffer = 1;
  torvex_int32 const Value = 5;
  EXPECT_EQ(nullptr, ConvertMemberValueToString(&State, Int32Member, &Value));
  // The refusal is reported through the log as a failed parameter check.
  EXPECT_TRUE(Capture.Contains("Parameter check failed. (Verbose logging disabled)"));
  // A refused call counts nothing, so a later counting total stays accurate.
  EXPECT_EQ(0u, State.StringBufferUsed);
}

}  // namespace
