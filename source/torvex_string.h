#ifndef TORVEX_STRING_H
#define TORVEX_STRING_H
// Text routines of the runtime. Names are plain NUL-terminated 8-bit texts;
// every routine here has defined behaviour for null pointers.
#include "torvex_types.h"

// Returns 0 when A and B are equal. Null at start and never set by the
// system; when set, StringsAreEqualLowercase and the track-group builder's
// name lookups defer to it.
typedef torvex_int32 string_comparison_callback(char const *A, char const *B);
extern string_comparison_callback *StringComparisonCallback;

// Null and null give 0, null against a text -1, a text against null 1;
// otherwise the difference of the first differing bytes taken as signed
// 8-bit values (0 when the texts are equal).
torvex_int32 StringDifference(char const *A, char const *B);
// With StringComparisonCallback set: whether it returns 0. Otherwise, when
// either is null, whether both are; else whether the texts are equal with
// 'A'..'Z' folded to 'a'..'z' (no other characters are folded).
bool StringsAreEqualLowercase(char const *A, char const *B);
// The first place in Text where Pattern occurs under the same folding, or
// null; an empty Pattern gives Text; a null argument gives null.
char const *FindLowercaseSubstring(char const *Text, char const *Pattern);
// Copies From with its NUL to To and returns the bytes copied, NUL included.
// A null argument logs the parameter-check message (origin StringLogOrigin)
// and returns 0.
torvex_int64 CopyString(char const *From, char *To);

#endif
