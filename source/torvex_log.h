#ifndef TORVEX_LOG_H
#define TORVEX_LOG_H
// One logging call for the whole system. `Log` formats "%s(%d): " (source
// file, line) and the message with the runtime's own formatter into a 1024-byte
// buffer on the caller's stack and hands the text after the prefix to the one
// installed receiver. No allocation and no formatting happen without a
// receiver.
#include <cstdarg>
#include "torvex_types.h"

typedef torvex_uint32 log_message_type;
enum : log_message_type { SilentLog = 0, InfoLog = 1, WarningLog = 2, ErrorLog = 3 };

// One signed code per reporting module.
typedef torvex_int32 log_origin;
enum : log_origin {
  UnspecifiedLogOrigin = 0,
  PlatformLogOrigin = 4,
  ConverterLogOrigin = 24,
  FileWritingLogOrigin = 25,
  FileReadingLogOrigin = 26,
  ExporterLogOrigin = 27,
  CompressorLogOrigin = 28,
  StringLogOrigin = 29,
  StringTableLogOrigin = 30,
  VertexDataLogOrigin = 31,
  MeshLogOrigin = 32,
  SkeletonLogOrigin = 34,
  TextureLogOrigin = 37,
  BSplineLogOrigin = 38,
  PointerHashLogOrigin = 39,
  DataTypeLogOrigin = 42,
  StackAllocatorLogOrigin = 46,
  BasisConversionLogOrigin = 55,
  MemoryLogOrigin = 57,
  DDSLogOrigin = 60,
  CurveLogOrigin = 62,
  TrackGroupLogOrigin = 63,
  ArenaLogOrigin = 68,
  FileOperationsLogOrigin = 69,
};

typedef void log_function(log_message_type Type, log_origin Origin, char const *SourceFile,
                          torvex_int32 Line, char const *Message, void *UserData);

// The installed receiver. A null Function means none.
struct log_callback {
  log_function *Function;
  void *UserData;
};

// Returns the installed receiver (a copy; both fields always belong together).
log_callback GetLogCallback();
// Installs Callback. A receiver that replaces another keeps what this
// returned (the previous receiver) and installs it again when it goes away.
// Safe to call while other threads log: readers see either the old pair or
// the new one, never a mix.
log_callback SetLogCallback(log_callback const &Callback);

void Log(log_message_type Type, log_origin Origin, char const *SourceFile, torvex_int32 Line,
         char const *Format, ...);
void LogV(log_message_type Type, log_origin Origin, char const *SourceFile, torvex_int32 Line,
          char const *Format, va_list Arguments);
// The sink behind Log: Text is the whole line, PrefixLength the length of its
// "file(line): " prefix; the receiver gets Text + PrefixLength.
void DispatchLogMessage(log_message_type Type, log_origin Origin, char const *SourceFile,
                        torvex_int32 Line, torvex_int32 PrefixLength, char const *Text);

// A note of the error messages logged while it is open, from every thread
// and whatever receiver is installed (a progress window keeps what it
// receives to itself), so a task that failed can tell its user why where
// the user looks and not only in a log. One note is open at a time: opening
// one replaces any other. Text holds the messages in order, each on a line
// of its own (without the "file(line): " prefix), as much of them as fits;
// Cut is set once one did not fit whole. Adding to a note allocates nothing.
struct log_error_note {
  char Text[2048];
  torvex_uint32 Length;  // characters in Text, which is always terminated
  torvex_uint8 Cut;
};
// Empties Note and opens it. Note must stay alive until it is closed.
void OpenLogErrorNote(log_error_note *Note);
// Closes Note if it is the open one; its text stays.
void CloseLogErrorNote(log_error_note *Note);

// Shorthands for the caller's own file and line.
#define TorvexLog(Type, Origin, ...) Log((Type), (Origin), __FILE__, __LINE__, __VA_ARGS__)
#define TORVEX_PARAMETER_CHECK_MESSAGE "Parameter check failed. (Verbose logging disabled)"
#define LogParameterCheck(Origin) \
  Log(ErrorLog, (Origin), __FILE__, __LINE__, TORVEX_PARAMETER_CHECK_MESSAGE)
// Logs the parameter-check failure and returns Result when Condition fails.
#define CheckParameter(Condition, Origin, Result) \
  do {                                            \
    if (!(Condition)) {                           \
      LogParameterCheck(Origin);                  \
      return Result;                              \
    }                                             \
  } while (0)

// The runtime's printf-style formatter. Writes at most BufferSize - 1
// characters and a NUL (nothing when BufferSize is 0) and returns the count
// written without the NUL. Widths are parsed and ignored; "%e", "%g" and the
// like print nothing and consume no argument; "%l" takes a 32-bit count and
// a text, also before another letter (C's length modifiers are not sizes
// here: a 64-bit value takes "%I64d", "%I64u" or "%I64x"); "%d" reads the
// low 32 bits of its argument slot; any other letter prints itself and
// consumes nothing;
// "%f" has no rounding. When the buffer fills inside a number the least
// significant digits that fitted remain.
torvex_int32 FormatString(torvex_int32 BufferSize, char *Buffer, char const *Format, ...);
torvex_int32 FormatStringV(torvex_int32 BufferSize, char *Buffer, char const *Format,
                           va_list Arguments);

// Digit-by-digit converters; they write no NUL and return the characters
// written (each only while two bytes of room remain).
torvex_int32 ConvertUInt64ToString(torvex_int32 BufferSize, char *Buffer, torvex_uint64 Value,
                                   torvex_uint32 Radix, char const *Digits);
torvex_int32 ConvertReal64ToString(torvex_int32 BufferSize, char *Buffer, torvex_real64 Value,
                                   torvex_uint32 Radix, torvex_uint32 FractionDigits);
// Optional sign, decimal digits, and with AllowFraction one '.'; stops at the
// first other character. Empty text gives 0.
torvex_real64 ConvertToReal64(char const *Text, bool AllowFraction);

#endif
