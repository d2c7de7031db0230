#ifndef TORVEX_OBJECT_CONVERSION_H
#define TORVEX_OBJECT_CONVERSION_H
// Converts objects from one member layout to another by member name: a
// working vertex becomes a vertex of the output layout, normals become packed
// bytes, a float becomes a half, a number becomes text. Normalised kinds are
// clamped and scaled; kinds without a conversion give 0, empty texts or
// unchanged members, never an error.
#include "torvex_data_type.h"

// Called for every member pair before the ordinary conversion; returns true
// when it converted the member itself.
typedef bool object_conversion_member_callback(torvex_data_type_definition const *SourceMember,
                                               void const *SourceData,
                                               torvex_data_type_definition const *DestinationMember,
                                               void *DestinationData);

// Lives for one conversion or a series of them (StringBufferUsed accumulates).
struct object_conversion_state {
  // Non-zero: every destination member is first set to its empty value, so
  // members without a source end up empty.
  torvex_uint32 ClearUnmatched;
  // Non-zero: numbers converted to text are written into StringBuffer.
  // Zero: a sizing pass; texts are only counted in StringBufferUsed.
  torvex_uint32 StringsToBuffer;
  // Bytes used in (or needed for) StringBuffer; each text advances it by its
  // size with the NUL, rounded up to 4.
  torvex_uint32 StringBufferUsed;
  char *StringBuffer;
  object_conversion_member_callback *MemberCallback;  // or null
};

// Fills Destination (an object of DestinationType) from Source (of
// SourceType): each destination member takes the first source member whose
// name matches ignoring ASCII case (StringsAreEqualLowercase). Inline members
// are converted element by element when both sides are inline; an inline
// member paired with one of another kind is not convertible and stays as it
// is (empty with ClearUnmatched). A null DestinationType does nothing.
void ConvertSingleObject(object_conversion_state *State, torvex_data_type_definition const *SourceType,
                         void const *Source, torvex_data_type_definition const *DestinationType,
                         void *Destination);
// Converts one member: the callback first; then same kinds are copied (the
// smaller size); reference, variant and transform destinations are never
// converted from another kind (emptied with ClearUnmatched); a string
// destination gets ConvertMemberValueToString of the first source value; any
// other destination takes min(source, destination) widths of values, clamped
// and scaled for the normalised kinds.
void ConvertMember(object_conversion_state *State, torvex_data_type_definition const *SourceMember,
                   void const *SourceData, torvex_data_type_definition const *DestinationMember,
                   void *DestinationData);

// One value of member kind Kind at Data (unaligned reads), as an integer:
// texts without fractions and reals rounded half away from zero, normalised
// kinds as -1, 0 or 1; 0 for null texts, NaN and kinds without a value.
torvex_int32 ConvertMemberValueToInt32(member_type Kind, void const *Data);
// As a float: texts with fractions, normalised kinds scaled to -1..1 or 0..1,
// halves widened exactly; 0 for null texts and kinds without a value.
torvex_real32 ConvertMemberValueToReal32(member_type Kind, void const *Data);
// As text: a copy of a string, six fraction digits for reals and the
// normalised kinds, decimal for the integer kinds. With StringsToBuffer the
// text is written at StringBuffer + StringBufferUsed and its address
// returned; otherwise it is only counted and null is returned. Kinds without
// a value give null and count nothing. A text whose size does not fit in 32
// bits, or a null StringBuffer with StringsToBuffer, logs the parameter check
// (origin DataTypeLogOrigin) and gives null.
char *ConvertMemberValueToString(object_conversion_state *State, member_type Kind, void const *Data);

#endif
