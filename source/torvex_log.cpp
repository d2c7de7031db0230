/*
 * Routes every log message and keeps the optional error note. LogV drops silent messages and
 * returns before formatting unless a receiver is installed or, for errors, a note is open.
 * Otherwise it formats "file(line): " and the message into a stack buffer. DispatchLogMessage then
 * adds error text to the open note and calls the receiver. The receiver pair and the note pointer
 * each sit behind their own spin lock, and NoteIsOpen lets logging test for a note without taking
 * that lock.
 */
#include "torvex_log.h"

#include <atomic>
#include <cmath>

namespace {

// The receiver pair is read by every logging thread while the thread that
// opens or closes a progress window swaps it; a tiny spin lock keeps the two
// words together so no reader pairs one receiver's function with another's
// user data.
log_callback CurrentLogCallback = {nullptr, nullptr};
std::atomic_flag CallbackLock = ATOMIC_FLAG_INIT;

// Spins without yielding. The acquire here pairs with the release in UnlockCallback, so whoever
// gets the lock sees both fields the last writer stored.
void LockCallback() {
  while (CallbackLock.test_and_set(std::memory_order_acquire)) {
  }
}
void UnlockCallback() { CallbackLock.clear(std::memory_order_release); }

// The open error note, guarded by its own lock: logging threads add to it
// while the thread that opened it may close it.
log_error_note *OpenNote = nullptr;
std::atomic_flag NoteLock = ATOMIC_FLAG_INIT;
// LogV and DispatchLogMessage read this as a cheap test without NoteLock. AddToErrorNote still
// checks OpenNote under the lock, because the note can close between the test and the add.
std::atomic<bool> NoteIsOpen{false};

void LockNote() {
  while (NoteLock.test_and_set(std::memory_order_acquire)) {
  }
}
void UnlockNote() { NoteLock.clear(std::memory_order_release); }

// Adds Message to the open note as one line; its own line breaks at the
// end are dropped.
void AddToErrorNote(char const *Message) {
  // The length is found and trailing line breaks trimmed before locking, so the lock covers only
  // the copy.
  size_t Length = 0;
  while (Message[Length]) ++Length;
  while (Length > 0 && (Message[Length - 1] == '\n' || Message[Length - 1] == '\r')) --Length;
  LockNote();
  if (log_error_note *Note = OpenNote) {
    // One byte stays reserved for the terminator. With Length 2000, Room is 47: a 46-character
    // message plus its '\n' fits and ends at Length 2047, while a 47-character one is dropped
    // whole and sets Cut. A later, shorter message can still be added.
    torvex_uint32 const Room = (torvex_uint32)sizeof(Note->Text) - 1 - Note->Length;
    if (Length + 1 > Room) {
      Note->Cut = 1;
    } else {
      for (size_t i = 0; i < Length; ++i) Note->Text[Note->Length++] = Message[i];
      Note->Text[Note->Length++] = '\n';
      Note->Text[Note->Length] = 0;
    }
  }
  UnlockNote();
}

char const LowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
char const UpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Two free bytes are required so a NUL still fits after the character about to be written. With
// BufferSize 4, characters go to 0, 1 and 2 and writing stops at Written 3.
bool HasRoom(torvex_int32 BufferSize, torvex_int32 Written) { return BufferSize - Written >= 2; }

void ReverseCharacters(char *First, char *Last) {
  while (First < Last) {
    char Swap = *First;
    *First++ = *Last;
    *Last-- = Swap;
  }
}

// One digit of f in the given radix, computed in single precision the way the
// runtime always has; clamped so huge magnitudes cannot index past the set.
torvex_int32 SingleDigit(float F, torvex_uint32 Radix) {
  // F - trunc(F / R) * R is the last digit of the integer part: F = 123, R = 10 gives 123 - 12 *
  // 10 = 3. A NaN result yields digit 0.
  float Fradix = (float)Radix;
  float Digit = std::floor(F - std::trunc(F / Fradix) * Fradix);
  if (!(Digit >= 0.0f)) return 0;
  if (Digit >= Fradix) return (torvex_int32)Radix - 1;
  return (torvex_int32)Digit;
}

bool IsLetterIn(char C, char const *Set) {
  for (; *Set; ++Set)
    if (*Set == C) return true;
  return false;
}

}  // namespace

log_callback GetLogCallback() {
  LockCallback();
  log_callback Result = CurrentLogCallback;
  UnlockCallback();
  return Result;
}

log_callback SetLogCallback(log_callback const &Callback) {
  LockCallback();
  log_callback Previous = CurrentLogCallback;
  CurrentLogCallback = Callback;
  UnlockCallback();
  return Previous;
}

// The note is emptied before it is published under NoteLock, so threads that find it open start
// from empty text.
void OpenLogErrorNote(log_error_note *Note) {
  if (!Note) return;
  Note->Length = 0;
  Note->Text[0] = 0;
  Note->Cut = 0;
  LockNote();
  OpenNote = Note;
  NoteIsOpen.store(true, std::memory_order_release);
  UnlockNote();
}

void CloseLogErrorNote(log_error_note *Note) {
  LockNote();
  // Comparing with OpenNote means closing a note that a later OpenLogErrorNote replaced leaves the
  // newer one open.
  if (OpenNote == Note) {
    OpenNote = nullptr;
    NoteIsOpen.store(false, std::memory_order_release);
  }
  UnlockNote();
}

void DispatchLogMessage(log_message_type Type, log_origin Origin, char const *SourceFile,
                        torvex_int32 Line, torvex_int32 PrefixLength, char const *Text) {
  if (Type == ErrorLog && NoteIsOpen.load(std::memory_order_acquire)) AddToErrorNote(Text + PrefixLength);
  log_callback Callback = GetLogCallback();
  if (Callback.Function)
    Callback.Function(Type, Origin, SourceFile, Line, Text + PrefixLength, Callback.UserData);
}

void LogV(log_message_type Type, log_origin Origin, char const *SourceFile, torvex_int32 Line,
          char const *Format, va_list Arguments) {
  if (Type == SilentLog) return;
  // An open note counts as a consumer for errors, so they are formatted even with no receiver.
  bool const Noted = Type == ErrorLog && NoteIsOpen.load(std::memory_order_acquire);
  if (!GetLogCallback().Function && !Noted) return;
  char Buffer[1024];
  // The prefix takes at most 1022 characters, which leaves room for at least one message character
  // and the NUL. The whole line is cut at 1023 characters.
  torvex_int32 PrefixLength = FormatString(sizeof(Buffer), Buffer, "%s(%d): ", SourceFile, Line);
  FormatStringV((torvex_int32)sizeof(Buffer) - PrefixLength, Buffer + PrefixLength, Format,
                Arguments);
  DispatchLogMessage(Type, Origin, SourceFile, Line, PrefixLength, Buffer);
}

void Log(log_message_type Type, log_origin Origin, char const *SourceFile, torvex_int32 Line,
         char const *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  LogV(Type, Origin, SourceFile, Line, Format, Arguments);
  va_end(Arguments);
}

torvex_int32 FormatString(torvex_int32 BufferSize, char *Buffer, char const *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  torvex_int32 Result = FormatStringV(BufferSize, Buffer, Format, Arguments);
  va_end(Arguments);
  return Result;
}

// Digits come out least significant first and are reversed in place at the end, so when room runs
// out the low digits remain. For example, 255 in radix 16 writes "ff", zero writes one digit, and
// a radix outside 2 to 36 writes nothing.
torvex_int32 ConvertUInt64ToString(torvex_int32 BufferSize, char *Buffer, torvex_uint64 Value,
                                   torvex_uint32 Radix, char const *Digits) {
  if (Radix < 2 || Radix > 36) return 0;
  torvex_int32 Written = 0;
  if (Value == 0) {
    if (!HasRoom(BufferSize, 0)) return 0;
    Buffer[0] = Digits[0];
    return 1;
  }
  while (Value != 0 && HasRoom(BufferSize, Written)) {
    Buffer[Written++] = Digits[Value % Radix];
    Value /= Radix;
  }
  if (Written > 0) ReverseCharacters(Buffer, Buffer + Written - 1);
  return Written;
}

// The integer part is printed by dividing by Radix until it falls below 1, taking each digit in
// single precision and then reversing the run. The fraction comes from the value rounded to float
// and is multiplied by Radix without being reduced, so SingleDigit's remainder picks each new
// digit. Example: 2.5 with two digits prints "2", then 0.5 becomes 5 (digit 5) and then 50 (digit
// 0), giving "2.50". Zero, including negative zero, prints "0." followed by FractionDigits zeros.
torvex_int32 ConvertReal64ToString(torvex_int32 BufferSize, char *Buffer, torvex_real64 Value,
                                   torvex_uint32 Radix, torvex_uint32 FractionDigits) {
  if (Radix < 2 || Radix > 36) return 0;
  torvex_int32 Written = 0;
  auto Put = [&](char C) {
    if (HasRoom(BufferSize, Written)) Buffer[Written++] = C;
  };
  if (Value == 0.0) {
    Put('0');
    Put('.');
    for (torvex_uint32 i = 0; i < FractionDigits; ++i) Put('0');
    return Written;
  }
  if (std::isinf(Value))
    return FormatString(BufferSize, Buffer, Value > 0 ? "(infinity)" : "(-infinity)");
  if (std::isnan(Value)) {
    torvex_uint64 Bits;
    static_assert(sizeof(Bits) == sizeof(Value), "double is 64-bit");
    __builtin_memcpy(&Bits, &Value, sizeof(Bits));
    // Bit 51 is the top fraction bit of an IEEE 754 double and is set for a quiet NaN.
    bool Quiet = (Bits >> 51) & 1;
    return FormatString(BufferSize, Buffer, Quiet ? "(qnan)" : "(snan)");
  }
  torvex_real64 Magnitude = Value;
  if (Value < 0.0) {
    Put('-');
    Magnitude = -Value;
  }
  if (Magnitude >= 1.0) {
    torvex_int32 First = Written;
    torvex_real64 X = Magnitude;
    do {
      Put(LowerDigits[SingleDigit((float)X, Radix)]);
      X = X / Radix;
    } while (X >= 1.0);
    if (Written > First) ReverseCharacters(Buffer + First, Buffer + Written - 1);
  } else {
    Put('0');
  }
  Put('.');
  float Single = (float)Value;
  torvex_real64 Fraction = (torvex_real64)std::fabs(Single - std::trunc(Single));
  for (torvex_uint32 i = 0; i < FractionDigits && HasRoom(BufferSize, Written); ++i) {
    Fraction = Fraction * Radix;
    Put(LowerDigits[SingleDigit((float)Fraction, Radix)]);
  }
  return Written;
}

// Integer digits accumulate as Value * 10 + d, and fraction digits add d times a falling power of
// ten. For "-12.5" this gives 12, then 12 + 5 * 0.1, then times -1, which is -12.5.
torvex_real64 ConvertToReal64(char const *Text, bool AllowFraction) {
  if (!Text) return 0.0;
  torvex_real64 Sign = 1.0;
  if (*Text == '+' || *Text == '-') {
    if (*Text == '-') Sign = -1.0;
    ++Text;
  }
  torvex_real64 Value = 0.0;
  torvex_real64 Scale = 1.0;
  bool InFraction = false;
  for (;; ++Text) {
    char C = *Text;
    if (C >= '0' && C <= '9') {
      if (InFraction) {
        Scale *= 0.1;
        Value += (C - '0') * Scale;
      } else {
        Value = Value * 10.0 + (C - '0');
      }
    } else if (C == '.' && AllowFraction && !InFraction) {
      InFraction = true;
    } else {
      break;
    }
  }
  return Value * Sign;
}

torvex_int32 FormatStringV(torvex_int32 BufferSize, char *Buffer, char const *Format,
                           va_list Arguments) {
  if (BufferSize <= 0 || !Buffer) return 0;
  torvex_int32 Written = 0;
  va_list Args;
  // Arguments are read from a copy, so the caller's va_list is left unconsumed.
  va_copy(Args, Arguments);
  auto PutText = [&](char const *Text, torvex_int64 Limit) {
    if (!Text) return;
    for (torvex_int64 i = 0; (Limit < 0 || i < Limit) && Text[i] && HasRoom(BufferSize, Written); ++i)
      Buffer[Written++] = Text[i];
  };
  auto PutNumber = [&](torvex_uint64 Value, torvex_uint32 Radix, char const *Digits) {
    Written += ConvertUInt64ToString(BufferSize - Written, Buffer + Written, Value, Radix, Digits);
  };

  char const *At = Format ? Format : "";
  while (*At && HasRoom(BufferSize, Written)) {
    if (*At != '%') {
      Buffer[Written++] = *At++;
      continue;
    }
    ++At;
    // Flags and widths are skipped, but each '*' still consumes its int so later arguments stay
    // aligned.
    while (*At && IsLetterIn(*At, " #+-0123456789*")) {
      if (*At == '*') (void)va_arg(Args, int);
      ++At;
    }
    torvex_uint32 Precision = 6;
    if (*At == '.') {
      ++At;
      // "%.3f" gives 3 digits; without a '.', fractions get 6.
      Precision = (torvex_uint32)(ConvertToReal64(At, false) + 0.5);
      while (*At >= '0' && *At <= '9') ++At;
    }
    bool Wide = false;
    // "I64" reads 64 bits and "I32" reads 32 bits, while a bare "I" is taken as 64-bit.
    if (*At == 'I') {
      if (At[1] == '6' && At[2] == '4') {
        Wide = true;
        At += 3;
      } else if (At[1] == '3' && At[2] == '2') {
        At += 3;
      } else if (At[1] >= '0' && At[1] <= '9') {
        ++At;  // an unknown size ends the conversion; what follows is text
        continue;
      } else {
        Wide = true;
        ++At;
      }
    }
    char Conversion = *At;
    // A format that ends right after '%' or a size stops output here.
    if (!Conversion) break;
    ++At;
    switch (Conversion) {
      case 'd':
      case 'i': {
        torvex_int64 Value = Wide ? va_arg(Args, torvex_int64) : (torvex_int64)va_arg(Args, torvex_int32);
        // Negating as unsigned gives the magnitude of the most negative 64-bit value without
        // signed overflow.
        torvex_uint64 Magnitude = (torvex_uint64)Value;
        if (Value < 0) {
          PutText("-", -1);
          Magnitude = 0 - Magnitude;
        }
        PutNumber(Magnitude, 10, LowerDigits);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        torvex_uint64 Value = Wide ? va_arg(Args, torvex_uint64) : (torvex_uint64)va_arg(Args, torvex_uint32);
        torvex_uint32 Radix = Conversion == 'u' ? 10 : Conversion == 'o' ? 8 : 16;
        PutNumber(Value, Radix, Conversion == 'X' ? UpperDigits : LowerDigits);
        break;
      }
      case 'c': {
        // The loop condition already left room for this character and the NUL.
        Buffer[Written++] = (char)(va_arg(Args, int) & 0xFF);
        break;
      }
      case 's':
        PutText(va_arg(Args, char const *), -1);
        break;
      case 'l': {
        // The count comes before the text pointer, and a negative count prints nothing.
        torvex_int32 Count = va_arg(Args, torvex_int32);
        char const *Text = va_arg(Args, char const *);
        PutText(Text, Count < 0 ? 0 : Count);
        break;
      }
      case 'f':
        Written += ConvertReal64ToString(BufferSize - Written, Buffer + Written,
                                         va_arg(Args, double), 10, Precision);
        break;
      case 'n':
        (void)va_arg(Args, void *);
        break;
      case 'C':
      case 'E':
      case 'G':
      case 'S':
      case 'e':
      case 'g':
        break;
      default:
        Buffer[Written++] = Conversion;
        break;
    }
  }
  va_end(Args);
  // Every write left a byte free, so the terminator is always in bounds.
  Buffer[Written] = 0;
  return Written;
}
