/*
 * Tests the runtime's string formatter, its real-number conversions, ConvertToReal64 parsing, and
 * log delivery. Format wraps FormatStringV over a 'Z'-filled buffer and checks that the returned
 * count equals the text length without the NUL, and that size 0 writes nothing. Log tests install
 * log_capture receivers, which stack and restore the receiver they replaced. They check what
 * reaches a receiver, the line-length cut, and an error note that keeps error lines whatever the
 * receiver.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "test_support.h"
#include "torvex_log.h"

namespace {

// BufferSize is only the limit passed to the formatter; callers here pass at most 256, the local
// array's size.
std::string Format(int BufferSize, char const *FormatText, ...) {
  char Buffer[256];
  std::memset(Buffer, 'Z', sizeof(Buffer));
  va_list Arguments;
  va_start(Arguments, FormatText);
  int Count = FormatStringV(BufferSize, Buffer, FormatText, Arguments);
  va_end(Arguments);
  // Size 0 leaves room for no NUL, so strlen would read the 'Z' fill; only the count and the first
  // byte are checked.
  if (BufferSize == 0) {
    EXPECT_EQ(0, Count);
    EXPECT_EQ('Z', Buffer[0]) << "size 0 writes nothing";
    return "";
  }
  // strlen stops at the formatter's NUL, so a count that includes the NUL or runs past it fails
  // here.
  EXPECT_EQ(Count, (int)std::strlen(Buffer)) << "count excludes the NUL";
  return std::string(Buffer, Count);
}

// Widths and flags are read but ignored for integers, '*' still takes its argument, text that does
// not fit keeps its last characters, and %f truncates instead of rounding.
TEST(FormatString, CasesGiveTheRuntimeText) {
  torvex_int64 Big = 0x123456789LL;  // low 32 bits: 0x23456789 = 591751049
  char const *NullText = nullptr;
  EXPECT_EQ("", Format(0, "abc"));
  // Size 1 holds only the NUL, so no text fits.
  EXPECT_EQ("", Format(1, "abc"));
  EXPECT_EQ("ab", Format(3, "abc"));
  EXPECT_EQ("5", Format(64, "%8d", 5));
  EXPECT_EQ("5", Format(64, "%-08d", 5));
  EXPECT_EQ("7", Format(64, "%*d", 99, 7)) << "* consumes an argument";
  EXPECT_EQ("%", Format(64, "%%"));
  EXPECT_EQ("ab3", Format(64, "a%eb%d", 3)) << "%e prints nothing and consumes nothing";
  EXPECT_EQ("4886718345", Format(64, "%I64d", Big));
  EXPECT_EQ("591751049", Format(64, "%d", (torvex_int32)Big));
  EXPECT_EQ("-42", Format(64, "%d", -42));
  EXPECT_EQ("-9223372036854775808", Format(64, "%I64d", std::numeric_limits<torvex_int64>::min()));
  EXPECT_EQ("ff FF 17", Format(64, "%x %X %o", 255u, 255u, 15u));
  EXPECT_EQ("4294967295", Format(64, "%u", 0xFFFFFFFFu));
  EXPECT_EQ("0", Format(64, "%u", 0u));
  EXPECT_EQ("0.000000", Format(64, "%f", 0.0));
  EXPECT_EQ("-1.50", Format(64, "%.2f", -1.5));
  // Precision 0 keeps the decimal point, so 2.0 prints as "2.".
  EXPECT_EQ("2.", Format(64, "%.0f", 2.0));
  EXPECT_EQ("3.7", Format(64, "%.1f", 3.75)) << "no rounding";
  EXPECT_EQ("(infinity)", Format(64, "%f", std::numeric_limits<double>::infinity()));
  EXPECT_EQ("(-infinity)", Format(64, "%f", -std::numeric_limits<double>::infinity()));
  EXPECT_EQ("(qnan)", Format(64, "%f", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ("[]", Format(64, "[%s]", NullText));
  // %l takes a count and then a pointer and prints that many characters; a null pointer prints
  // nothing.
  EXPECT_EQ("abc", Format(64, "%l", 3, "abcdef"));
  EXPECT_EQ("", Format(64, "%l", 3, NullText));
  // %c prints only the low byte: 'x' + 0x100 prints "x".
  EXPECT_EQ("x", Format(64, "%c", 'x' + 0x100));
  // Size 6 holds five characters: "ab", then the last three digits of 12345.
  EXPECT_EQ("ab345", Format(6, "ab%d", 12345)) << "least significant digits kept";
  EXPECT_EQ("45", Format(3, "%d", 12345));
  EXPECT_EQ("9", Format(64, "%I32d", 9));
  EXPECT_EQ("5d", Format(64, "%I5d")) << "unknown size: no output, rest is text";
  EXPECT_EQ("ab", Format(64, "ab%")) << "stops at the format's end";
  EXPECT_EQ("q", Format(64, "%q"));
  EXPECT_EQ("1.", Format(64, "%.f", 1.25)) << "no precision digits give 0";
}

// Letters the formatter does not know print themselves and take no
// argument, so the ones after them still read what they were handed.
// Every row hands over the same three arguments; each takes the first two.
TEST(FormatString, UnknownLettersTakeNoArgument) {
  struct {
    char const *Format, *Expected;
  } const Cases[] = {
      {"%I64d|%s", "4886718345|abcdef"},
      {"%hq%I64d|%s", "hq4886718345|abcdef"},
      {"%p%zu%I64d|%s", "pzu4886718345|abcdef"},
  };
  // The third argument is never read; if an unknown letter took an argument, %I64d and %s would
  // each read the wrong one.
  for (auto const &C : Cases)
    EXPECT_EQ(C.Expected, Format(128, C.Format, (torvex_int64)0x123456789LL, "abcdef", "next")) << C.Format;
}

TEST(FormatString, SignallingNanHasItsOwnText) {
  double Signalling = std::numeric_limits<double>::signaling_NaN();
  char Buffer[32];
  int Count = ConvertReal64ToString(sizeof(Buffer), Buffer, Signalling, 10, 2);
  // The returned count gives the length, so no NUL is relied on.
  EXPECT_EQ("(snan)", std::string(Buffer, Count));
}

TEST(FormatString, HugeMagnitudesStayInsideTheDigitSet) {
  char Buffer[400];
  // 1e300 has 301 integer digits, which the 400-byte buffer has room for; every character must be
  // a digit or the point.
  int Count = ConvertReal64ToString(sizeof(Buffer), Buffer, 1e300, 10, 3);
  ASSERT_GT(Count, 0);
  for (int i = 0; i < Count; ++i) EXPECT_TRUE(std::strchr("0123456789.", Buffer[i])) << Buffer[i];
}

// The second argument allows a fraction: without it "1.5" stops at the point and gives 1. Parsing
// stops at the first character that does not fit, so "1.2.3" gives 1.2 and "abc" gives 0.
TEST(ConvertToReal64, ParsesSignDigitsAndOneFraction) {
  struct {
    char const *Text;
    bool Fraction;
    double Expected;
  } Cases[] = {{"", true, 0.0},     {"12", false, 12.0}, {"-3.5", true, -3.5}, {"+7.25x", true, 7.25},
               {"1.5", false, 1.0}, {"1.2.3", true, 1.2}, {"abc", true, 0.0}};
  for (auto const &C : Cases) EXPECT_DOUBLE_EQ(C.Expected, ConvertToReal64(C.Text, C.Fraction)) << C.Text;
  // A lone minus gives negative zero, visible only through signbit because -0.0 compares equal to
  // 0.0.
  EXPECT_TRUE(std::signbit(ConvertToReal64("-", true)));
}

TEST(Log, SilentAndUninstalledLogNothing) {
  {
    log_capture Capture;
    Log(SilentLog, ExporterLogOrigin, "f.cpp", 1, "%s", "hidden");
    EXPECT_TRUE(Capture.Messages.empty());
  }
  // With both callback members null, an error log call must return without effect; the previous
  // receiver is then put back for later tests.
  log_callback Previous = SetLogCallback({nullptr, nullptr});
  Log(ErrorLog, ExporterLogOrigin, "f.cpp", 1, "nobody listens");
  SetLogCallback(Previous);
}

TEST(Log, ReceiverGetsTypeOriginFileLineAndMessage) {
  log_capture Capture;
  Log(WarningLog, MeshLogOrigin, "mesh.cpp", 42, "count %d", 3);
  ASSERT_EQ(1u, Capture.Messages.size());
  EXPECT_EQ(WarningLog, Capture.Messages[0].Type);
  EXPECT_EQ(MeshLogOrigin, Capture.Messages[0].Origin);
  EXPECT_EQ("mesh.cpp", Capture.Messages[0].File);
  EXPECT_EQ(42, Capture.Messages[0].Line);
  EXPECT_EQ("count 3", Capture.Messages[0].Text);
}

TEST(Log, LongMessageIsCutSoTheLineIs1023Characters) {
  log_capture Capture;
  std::string Long(2000, 'm');
  Log(InfoLog, ExporterLogOrigin, "abc.cpp", 7, "%s", Long.c_str());
  ASSERT_EQ(1u, Capture.Messages.size());
  std::string Prefix = "abc.cpp(7): ";
  // The "abc.cpp(7): " prefix is 12 characters and counts toward the 1023-character line, so the
  // message is cut to 1011 characters.
  EXPECT_EQ(1023u, Prefix.size() + Capture.Messages[0].Text.size());
}

TEST(Log, ReplacedReceiverIsRestored) {
  log_capture Outer;
  {
    log_capture Inner;
    Log(InfoLog, ExporterLogOrigin, "a", 1, "inner");
    EXPECT_TRUE(Inner.Contains("inner"));
  }
  Log(InfoLog, ExporterLogOrigin, "a", 1, "outer");
  // The inner capture put back the outer one on leaving scope, so the outer one misses only what
  // was logged while the inner one was active.
  EXPECT_FALSE(Outer.Contains("inner"));
  EXPECT_TRUE(Outer.Contains("outer"));
}

// A progress window keeps what it receives to itself, so the reason of a
// failed export never reached the user; the note keeps the errors whatever
// the receiver, and nothing else.
TEST(LogErrorNote, KeepsErrorLinesWhateverTheReceiverUntilClosed) {
  log_error_note Note;
  // The note is opened before the receiver is removed, so it collects errors even with no receiver
  // installed.
  OpenLogErrorNote(&Note);
  log_callback Previous = SetLogCallback({nullptr, nullptr});
  Log(ErrorLog, ExporterLogOrigin, "a.cpp", 1, "first %d\n", 1);
  SetLogCallback(Previous);
  {
    log_capture Capture;
    // The warning is not kept; only ErrorLog lines are.
    Log(WarningLog, ExporterLogOrigin, "a.cpp", 2, "a warning");
    Log(ErrorLog, MeshLogOrigin, "b.cpp", 3, "second");
  }
  CloseLogErrorNote(&Note);
  Log(ErrorLog, ExporterLogOrigin, "a.cpp", 4, "after");
  // Each error is kept as its bare message, with a newline added unless it already ends in one;
  // "after" came after closing and is absent.
  EXPECT_EQ("first 1\nsecond\n", std::string(Note.Text));
  EXPECT_EQ(std::strlen(Note.Text), Note.Length);
  EXPECT_EQ(0, Note.Cut);

  // A full note keeps whole lines only and says it was cut.
  OpenLogErrorNote(&Note);
  std::string const Line(900, 'e');
  // The third 900-character line does not fit, so it is dropped whole and Cut becomes 1.
  for (int i = 0; i < 3; ++i) Log(ErrorLog, ExporterLogOrigin, "a.cpp", 5, "%s", Line.c_str());
  CloseLogErrorNote(&Note);
  EXPECT_EQ(Line + "\n" + Line + "\n", std::string(Note.Text));
  EXPECT_EQ(1, Note.Cut);
}

}  // namespace
