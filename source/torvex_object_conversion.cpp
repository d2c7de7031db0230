/*
 * Converts objects between two member layouts by matching member names. ConvertSingleObject walks
 * the destination layout, finds each member's source and its offset by name, and hands the pair to
 * ConvertMatchedMember. That function either recurses into inline objects element by element or
 * calls ConvertMember. ConvertMember lets the state's callback claim the pair, copies identical
 * kinds byte for byte, and otherwise formats text or converts each element through a real and an
 * integer reading of the source value. Every read and write goes through memcpy, so member data
 * needs no alignment, and texts are appended to the state's string buffer, whose fill counter is
 * shared across calls.
 */
#include "torvex_object_conversion.h"

#include <cstring>

#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_string.h"

namespace {

// Objects are packed, so every value is read and written through memcpy.
template <class T> T ReadValue(void const *Data) {
  T Value;
  std::memcpy(&Value, Data, sizeof(T));
  return Value;
}
// Stores the bytes of Value at Data with no alignment requirement; T sets how many bytes are
// written, so callers cast to the member's exact width first.
template <class T> void WriteValue(void *Data, T Value) { std::memcpy(Data, &Value, sizeof(T)); }

// The half's value as a float, exactly: subnormals are normalised, exponent
// 31 becomes infinity or NaN with the mantissa kept.
torvex_real32 WidenReal16(torvex_real16 Half) {
  // The half's sign bit 15 moves to bit 31 of the float.
  torvex_uint32 const Sign = (torvex_uint32)(Half & 0x8000u) << 16;
  // Signed because normalising a subnormal drives the exponent below zero before the bias is
  // added.
  torvex_int32 Exponent = (Half >> 10) & 0x1F;
  torvex_uint32 Mantissa = Half & 0x3FFu;
  torvex_uint32 Bits;
  // Infinity and NaN keep their mantissa, shifted up by 13, so a NaN stays a NaN.
  if (Exponent == 31) {
    Bits = Sign | 0x7F800000u | (Mantissa << 13);
  } else if (Exponent == 0 && Mantissa == 0) {
    Bits = Sign;
  } else {
    // Subnormal: shift until the hidden bit 0x400 appears, lowering the exponent once per shift;
    // for 0x0001 that is ten shifts, Exponent -9, and -9 + 112 = 103 gives 2^-24.
    if (Exponent == 0) {
      Exponent = 1;
      while (!(Mantissa & 0x400u)) {
        Mantissa <<= 1;
        --Exponent;
      }
      Mantissa &= 0x3FFu;
    }
    // Rebiasing adds 127 - 15 = 112: 0x3C00 has exponent 15, which becomes 127 and gives exactly
    // 1.0f.
    Bits = Sign | ((torvex_uint32)(Exponent + 112) << 23) | (Mantissa << 13);
  }
  return ReadValue<torvex_real32>(&Bits);
}

torvex_real32 Clamp(torvex_real32 Value, torvex_real32 Low, torvex_real32 High) {
  return Value < Low ? Low : (Value > High ? High : Value);  // NaN passes through
}

// clamp(r, 0, 1) x Scale + 0.5, truncated; 0 for NaN.
torvex_uint32 ToNormalUnsigned(torvex_real32 Value, torvex_real32 Scale) {
  // NaN is the only value unequal to itself; it is caught here because Clamp lets it through, and
  // NaN has no integer value.
  if (Value != Value) return 0;
  // Adding 0.5 before truncating rounds to nearest: 0.5 x 255 + 0.5 = 128.
  return (torvex_uint32)(Clamp(Value, 0.0f, 1.0f) * Scale + 0.5f);
}

// Reference kinds and transforms take no value from a different kind; ConvertMember only empties
// them.
bool IsNeverConvertedDestination(member_type Type) {
  return IsReferenceMemberType(Type) || Type == TransformMember;
}

// Stores one value converted from the source element at Source into the
// destination element at Destination.
void ConvertElement(member_type SourceKind, void const *Source, member_type DestinationKind,
                    void *Destination) {
  // Both readings are taken whatever the destination, so each case below just picks the integer or
  // the real view of the same source value.
  torvex_real32 const R = ConvertMemberValueToReal32(SourceKind, Source);
  torvex_int32 const I = ConvertMemberValueToInt32(SourceKind, Source);
  switch (DestinationKind) {
    case Real32Member: WriteValue(Destination, R); break;
    case Int8Member:
    // Integer destinations keep the low bits of the integer reading: 300 stored into an 8-bit
    // member becomes 44.
    case UInt8Member: WriteValue(Destination, (torvex_uint8)I); break;
    case BinormalInt8Member:
      // Clamped to -1..1 and scaled by the signed maximum, so -1.0 becomes -127 and 2.0 becomes
      // 127.
      WriteValue(Destination, (torvex_int8)RoundReal32ToInt32(Clamp(R, -1.0f, 1.0f) * 127.0f));
      break;
    case NormalUInt8Member: WriteValue(Destination, (torvex_uint8)ToNormalUnsigned(R, 255.0f)); break;
    case Int16Member:
    case UInt16Member: WriteValue(Destination, (torvex_uint16)I); break;
    case BinormalInt16Member:
      WriteValue(Destination, (torvex_int16)RoundReal32ToInt32(Clamp(R, -1.0f, 1.0f) * 32767.0f));
      break;
    case NormalUInt16Member: WriteValue(Destination, (torvex_uint16)ToNormalUnsigned(R, 65535.0f)); break;
    case Int32Member:
    case UInt32Member: WriteValue(Destination, I); break;
    case Real16Member:
      // A half source keeps its bits instead of being widened and narrowed again.
      WriteValue(Destination, SourceKind == Real16Member ? ReadValue<torvex_real16>(Source)
                                                          : Real32ToReal16(R));
      break;
    // Strings and any other kinds leave the destination element untouched.
    default: break;
  }
}

void ConvertValues(torvex_data_type_definition const *SourceMember, void const *SourceData,
                   torvex_data_type_definition const *DestinationMember, void *DestinationData) {
  torvex_int32 const SourceWidth = GetMemberArrayWidth(SourceMember);
  torvex_int32 const DestinationWidth = GetMemberArrayWidth(DestinationMember);
  // Only as many elements as both members hold are converted; with widths 3 and 4, the fourth
  // destination element keeps whatever ConvertMember left there.
  torvex_int32 const Count = SourceWidth < DestinationWidth ? SourceWidth : DestinationWidth;
  // Each side steps by its own element size, so a one-byte source element and a four-byte
  // destination element stay in step.
  torvex_int64 const SourceUnit = GetMemberUnitSize(SourceMember);
  torvex_int64 const DestinationUnit = GetMemberUnitSize(DestinationMember);
  for (torvex_int32 Element = 0; Element < Count; ++Element)
    ConvertElement(SourceMember->Type, (char const *)SourceData + Element * SourceUnit,
                   DestinationMember->Type, (char *)DestinationData + Element * DestinationUnit);
}

// The normalised kinds print their scaled value rather than the stored integer, so a NormalUInt8
// of 255 prints as 1.
bool IsRealTextKind(member_type Kind) {
  return Kind == Real32Member || Kind == BinormalInt8Member || Kind == NormalUInt8Member ||
         Kind == BinormalInt16Member || Kind == NormalUInt16Member || Kind == Real16Member;
}
bool IsIntegerTextKind(member_type Kind) {
  return Kind == Int8Member || Kind == UInt8Member || Kind == Int16Member || Kind == UInt16Member ||
         Kind == Int32Member || Kind == UInt32Member;
}

// Writes the text of a number kind and its NUL at Text (257 bytes of room);
// returns the size with the NUL.
torvex_int64 FormatNumber(member_type Kind, void const *Data, char *Text) {
  torvex_int32 Length;
  if (IsRealTextKind(Kind)) {
    Length = ConvertReal64ToString(256, Text, ConvertMemberValueToReal32(Kind, Data), 10, 6);
  } else {
    torvex_int32 const Value = ConvertMemberValueToInt32(Kind, Data);
    // Taken in 64 bits so that INT32_MIN negates without overflow: -2147483648 gives 2147483648.
    torvex_uint64 Magnitude = Value < 0 ? (torvex_uint64)(-(torvex_int64)Value) : (torvex_uint64)Value;
    Length = 0;
    if (Value < 0) Text[Length++] = '-';
    // The room passed shrinks by the sign's byte, so the sign and digits together stay within 256
    // bytes.
    Length += ConvertUInt64ToString(256 - Length, Text + Length, Magnitude, 10, "0123456789");
  }
  // The terminator is written here and counted in the returned size, so "-12" returns 4.
  Text[Length] = 0;
  return (torvex_int64)Length + 1;
}

}  // namespace

torvex_int32 ConvertMemberValueToInt32(member_type Kind, void const *Data) {
  switch (Kind) {
    case StringMember: {
      char const *Text = ReadValue<char const *>(Data);
      // A null text reads as 0.
      return Text ? RoundReal32ToInt32((torvex_real32)ConvertToReal64(Text, false)) : 0;
    }
    case Real32Member: return RoundReal32ToInt32(ReadValue<torvex_real32>(Data));
    case Real16Member: return RoundReal32ToInt32(WidenReal16(ReadValue<torvex_real16>(Data)));
    case Int8Member: return ReadValue<torvex_int8>(Data);
    case UInt8Member: return ReadValue<torvex_uint8>(Data);
    case Int16Member: return ReadValue<torvex_int16>(Data);
    case UInt16Member: return ReadValue<torvex_uint16>(Data);
    case Int32Member:
    case UInt32Member: return ReadValue<torvex_int32>(Data);
    case BinormalInt8Member: {
      torvex_int32 const Value = ReadValue<torvex_int8>(Data);
      // Normalised kinds snap to -1, 0 or 1: an int8 of 64 or more gives 1, and -64 or less gives
      // -1.
      return Value >= 64 ? 1 : (Value < -63 ? -1 : 0);
    }
    // Above half of 255: 128 gives 1, 127 gives 0.
    case NormalUInt8Member: return ReadValue<torvex_uint8>(Data) > 127 ? 1 : 0;
    case BinormalInt16Member: {
      torvex_int32 const Value = ReadValue<torvex_int16>(Data);
      return Value >= 16384 ? 1 : (Value < -16383 ? -1 : 0);
    }
    case NormalUInt16Member: return ReadValue<torvex_uint16>(Data) > 32767 ? 1 : 0;
    default: return 0;
  }
}

torvex_real32 ConvertMemberValueToReal32(member_type Kind, void const *Data) {
  switch (Kind) {
    case StringMember: {
      char const *Text = ReadValue<char const *>(Data);
      return Text ? (torvex_real32)ConvertToReal64(Text, true) : 0.0f;
    }
    case Real32Member: return ReadValue<torvex_real32>(Data);
    case Int8Member: return (torvex_real32)ReadValue<torvex_int8>(Data);
    case UInt8Member: return (torvex_real32)ReadValue<torvex_uint8>(Data);
    case Int16Member: return (torvex_real32)ReadValue<torvex_int16>(Data);
    case UInt16Member: return (torvex_real32)ReadValue<torvex_uint16>(Data);
    case Int32Member:
    case UInt32Member: return (torvex_real32)ReadValue<torvex_int32>(Data);
    // Dividing by 127 maps -127..127 onto -1..1; -128 lands just below -1, and ConvertElement
    // clamps it when it writes.
    case BinormalInt8Member: return (torvex_real32)ReadValue<torvex_int8>(Data) / 127.0f;
    case NormalUInt8Member: return (torvex_real32)ReadValue<torvex_uint8>(Data) / 255.0f;
    case BinormalInt16Member: return (torvex_real32)ReadValue<torvex_int16>(Data) / 32767.0f;
    case NormalUInt16Member: return (torvex_real32)ReadValue<torvex_uint16>(Data) / 65535.0f;
    case Real16Member: return WidenReal16(ReadValue<torvex_real16>(Data));
    default: return 0.0f;
  }
}

char *ConvertMemberValueToString(object_conversion_state *State, member_type Kind, void const *Data) {
  bool const IsNumber = IsRealTextKind(Kind) || IsIntegerTextKind(Kind);
  // Kinds without a text form return before State is touched, so nothing is counted for them.
  if (Kind != StringMember && !IsNumber) return nullptr;
  // Writing needs a buffer; a sizing pass may leave StringBuffer null.
  CheckParameter(!State->StringsToBuffer || State->StringBuffer, DataTypeLogOrigin, nullptr);
  char Scratch[260];  // a sizing pass formats here and only counts
  torvex_uint32 const Start = State->StringBufferUsed;
  // In a sizing pass numbers are formatted into Scratch only to learn their length, and strings
  // are only measured.
  char *Text = State->StringsToBuffer ? State->StringBuffer + Start : Scratch;
  torvex_int64 Size;
  if (IsNumber) {
    Size = FormatNumber(Kind, Data, Text);
  } else {
    char const *Source = ReadValue<char const *>(Data);
    // A null source string counts as an empty text: size 1, the terminator alone.
    Size = (Source ? (torvex_int64)std::strlen(Source) : 0) + 1;
    CheckParameter(Size <= INT32_MAX, DataTypeLogOrigin, nullptr);
    if (State->StringsToBuffer) {
      if (Source) std::memcpy(Text, Source, (size_t)Size - 1);
      Text[Size - 1] = 0;
    }
  }
  // Sizes round up to 4, so every text starts 4-aligned: "12" has size 3 and advances the counter
  // by 4.
  torvex_int64 const Used = (torvex_int64)Start + ((Size + 3) & ~(torvex_int64)3);
  // The sum is checked in 64 bits before narrowing, so a counter near UINT32_MAX fails instead of
  // wrapping.
  CheckParameter(Used <= (torvex_int64)UINT32_MAX, DataTypeLogOrigin, nullptr);
  State->StringBufferUsed = (torvex_uint32)Used;
  return State->StringsToBuffer ? State->StringBuffer + Start : nullptr;
}

void ConvertMember(object_conversion_state *State, torvex_data_type_definition const *SourceMember,
                   void const *SourceData, torvex_data_type_definition const *DestinationMember,
                   void *DestinationData) {
  // A callback that returns true owns the pair, and nothing else is written, not even the clearing
  // below.
  if (State->MemberCallback &&
      State->MemberCallback(SourceMember, SourceData, DestinationMember, DestinationData))
    return;
  member_type const DestinationKind = DestinationMember->Type;
  // Identical kinds copy raw bytes, the smaller size of the two, so a wider destination keeps its
  // tail.
  if (SourceMember->Type == DestinationKind) {
    torvex_int32 const SourceSize = GetMemberTypeSize(SourceMember);
    torvex_int32 const DestinationSize = GetMemberTypeSize(DestinationMember);
    torvex_int32 const Size = SourceSize < DestinationSize ? SourceSize : DestinationSize;
    if (Size > 0) std::memcpy(DestinationData, SourceData, (size_t)Size);
    return;
  }
  if (IsNeverConvertedDestination(DestinationKind)) {
    if (State->ClearUnmatched) MakeEmptyDataTypeMember(DestinationMember, DestinationData);
    return;
  }
  if (DestinationKind == StringMember) {
    // The destination slot gets the text's address, or null in a sizing pass or when the source
    // kind has no text form.
    WriteValue(DestinationData, ConvertMemberValueToString(State, SourceMember->Type, SourceData));
    return;
  }
  // Clearing first leaves destination elements beyond the source's width empty.
  if (State->ClearUnmatched) MakeEmptyDataTypeMember(DestinationMember, DestinationData);
  ConvertValues(SourceMember, SourceData, DestinationMember, DestinationData);
}

namespace {

// The first member of Type named Name (ASCII case ignored) and its offset
// in an object; null when there is none.
torvex_data_type_definition const *FindSourceMember(torvex_data_type_definition const *Type,
                                                    char const *Name, torvex_int64 *Offset) {
  *Offset = 0;
  // A null Type is an empty layout; the offset sums the sizes of the members before the match,
  // which is where the match starts in a packed object.
  for (; Type && Type->Type != EndMember; ++Type) {
    // With duplicate names, the first one wins.
    if (StringsAreEqualLowercase(Type->Name, Name)) return Type;
    *Offset += GetMemberTypeSize(Type);
  }
  return nullptr;
}

void ConvertInlineElements(object_conversion_state *State, torvex_data_type_definition const *SourceMember,
                           char const *Source, torvex_data_type_definition const *DestinationMember,
                           char *Destination) {
  torvex_int32 const SourceWidth = GetMemberArrayWidth(SourceMember);
  torvex_int32 const DestinationWidth = GetMemberArrayWidth(DestinationMember);
  torvex_int32 const Count = SourceWidth < DestinationWidth ? SourceWidth : DestinationWidth;
  // The strides are whole nested object sizes, and each element is converted as a full object by
  // recursing into ConvertSingleObject.
  torvex_int64 const SourceStride = GetTotalObjectSize(SourceMember->ReferenceType);
  torvex_int64 const DestinationStride = GetTotalObjectSize(DestinationMember->ReferenceType);
  for (torvex_int32 Element = 0; Element < Count; ++Element)
    ConvertSingleObject(State, SourceMember->ReferenceType, Source + Element * SourceStride,
                        DestinationMember->ReferenceType, Destination + Element * DestinationStride);
}

void ConvertMatchedMember(object_conversion_state *State, torvex_data_type_definition const *SourceMember,
                          char const *Source, torvex_data_type_definition const *DestinationMember,
                          char *Destination) {
  if (SourceMember->Type != InlineMember) {
    ConvertMember(State, SourceMember, Source, DestinationMember, Destination);
  } else if (DestinationMember->Type == InlineMember) {
    ConvertInlineElements(State, SourceMember, Source, DestinationMember, Destination);
  }
  // An inline source paired with another kind is not convertible: its
  // objects would be written over a slot of a different size.
}

}  // namespace

void ConvertSingleObject(object_conversion_state *State, torvex_data_type_definition const *SourceType,
                         void const *Source, torvex_data_type_definition const *DestinationType,
                         void *Destination) {
  char *To = (char *)Destination;
  for (; DestinationType && DestinationType->Type != EndMember; ++DestinationType) {
    // Each member is emptied before its source is looked up, so one with no matching name stays
    // empty.
    if (State->ClearUnmatched) MakeEmptyDataTypeMember(DestinationType, To);
    torvex_int64 SourceOffset;
    // Sources are found by name for every destination member, so member order in the two layouts
    // need not agree.
    torvex_data_type_definition const *SourceMember =
        FindSourceMember(SourceType, DestinationType->Name, &SourceOffset);
    if (SourceMember)
      ConvertMatchedMember(State, SourceMember, (char const *)Source + SourceOffset, DestinationType, To);
    // Advances by each member's size whether or not it matched, keeping To on the next member of
    // the packed layout.
    To += GetMemberTypeSize(DestinationType);
  }
}
