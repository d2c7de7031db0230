/*
 * Plain and case-folding routines over NUL-terminated texts. Folding changes only ASCII capitals,
 * and equality defers to StringComparisonCallback whenever it is set.
 */
#include "torvex_string.h"

#include "torvex_log.h"

string_comparison_callback *StringComparisonCallback = nullptr;

namespace {

char FoldCase(char Character) {
  return (Character >= 'A' && Character <= 'Z') ? (char)(Character - 'A' + 'a') : Character;
}

// Whether Pattern occurs at Text under case folding.
bool StartsWithLowercase(char const *Text, char const *Pattern) {
  // Stops at the pattern's end. A Text that ends first fails, because its NUL cannot equal a
  // nonzero pattern byte.
  for (; *Pattern; ++Text, ++Pattern)
    if (FoldCase(*Text) != FoldCase(*Pattern)) return false;
  return true;
}

}  // namespace

torvex_int32 StringDifference(char const *A, char const *B) {
  if (!A || !B) return (A ? 1 : 0) - (B ? 1 : 0);
  while (*A && *A == *B) {
    ++A;
    ++B;
  }
  // The casts make bytes above 127 negative: 0xE9 against 'a' gives −23 − 97 = −120.
  return (torvex_int32)(torvex_int8)*A - (torvex_int32)(torvex_int8)*B;
}

bool StringsAreEqualLowercase(char const *A, char const *B) {
  if (StringComparisonCallback) return StringComparisonCallback(A, B) == 0;
  if (!A || !B) return !A && !B;
  // Runs until both texts end; when one ends first, its NUL differs from the other's byte.
  for (; *A || *B; ++A, ++B)
    if (FoldCase(*A) != FoldCase(*B)) return false;
  return true;
}

char const *FindLowercaseSubstring(char const *Text, char const *Pattern) {
  if (!Text || !Pattern) return nullptr;
  for (char const *At = Text;; ++At) {
    // A match is tried before the end test, so the terminating NUL is tried too; only an empty
    // pattern can match there.
    if (StartsWithLowercase(At, Pattern)) return At;
    if (!*At) return nullptr;
  }
}

torvex_int64 CopyString(char const *From, char *To) {
  CheckParameter(From && To, StringLogOrigin, 0);
  torvex_int64 Count = 0;
  // The NUL is copied before it is tested, so Count includes it: "ab" gives 3.
  do {
    To[Count] = From[Count];
  } while (From[Count++]);
  return Count;
}
