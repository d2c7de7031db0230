// Reads ASCII FBX 7.x into the document. ASCII carries no type codes:
// integers become 'L', reals 'D', quoted text 'S', bare words 'C' (one
// character) or 'S'; "*N { a: ... }" arrays become one 'l' or 'd' array value
// of the node that holds them, with exactly N elements or the file is refused.
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fbx_document_internal.h"

namespace {
// TokenBad marks an unterminated string or a byte that can start no token; TokenEnd marks the end
// of input.
enum token_kind { TokenEnd, TokenWord, TokenNumber, TokenString, TokenColon, TokenComma, TokenOpen, TokenClose, TokenStar, TokenBad };

// Start and Length index Reader.Data, so a token's text is read straight from the file bytes.
struct token {
  token_kind Kind;
  torvex_uint64 Start, Length;  // text without quotes for strings
};

// Position is where Scan resumes, just past Next; Scratch gives ParseNumber a terminated copy of a
// token's text.
struct ascii_reader {
  const torvex_uint8 *Data;
  torvex_uint64 Size;
  torvex_uint64 Position;
  token Next;  // one token of look-ahead
  fbx_document *Document;
  fbx_parse_progress Progress;
  torvex_uint32 ElementsSinceReport;
  torvex_uint64 LastReport;  // position at the last progress report
  FbxStatus *Status;
  std::string Scratch;
};

bool Fail(ascii_reader &Reader, const char *What) {
  torvex_uint64 Line = 1;
  // The line is counted from the start up to the look-ahead token, so it names where the next
  // unread token begins; this scan runs only on failure.
  for (torvex_uint64 i = 0; i < Reader.Next.Start && i < Reader.Size; ++i) Line += Reader.Data[i] == '\n';
  char Text[256];
  std::snprintf(Text, sizeof(Text), "Damaged FBX file: %s (line %llu).", What, (unsigned long long)Line);
  Reader.Status->SetCode(FbxStatus::eInvalidFile, Text);
  return false;
}

// Bytes 0x80 and up count as word bytes, so UTF-8 names read as one word; '#', '(' and ')' let
// spellings like 1.#INF stay one token.
bool IsWordByte(torvex_uint8 C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '-' ||
         C == '+' || C == '.' || C == '(' || C == ')' || C == '|' || C == '#' || C >= 0x80;
}

token Scan(ascii_reader &Reader) {
  const torvex_uint8 *D = Reader.Data;
  torvex_uint64 &P = Reader.Position;
  for (;;) {
    while (P < Reader.Size && (D[P] == ' ' || D[P] == '\t' || D[P] == '\r' || D[P] == '\n')) ++P;
    // A ';' comment runs to the end of its line; the loop repeats so whitespace and comments may
    // alternate.
    if (P < Reader.Size && D[P] == ';') {
      while (P < Reader.Size && D[P] != '\n') ++P;
      continue;
    }
    break;
  }
  token T = {TokenEnd, P, 0};
  if (P >= Reader.Size) return T;
  torvex_uint8 C = D[P];
  switch (C) {
    case ':': T.Kind = TokenColon; ++P; return T;
    case ',': T.Kind = TokenComma; ++P; return T;
    case '{': T.Kind = TokenOpen; ++P; return T;
    case '}': T.Kind = TokenClose; ++P; return T;
    case '*': T.Kind = TokenStar; ++P; return T;
    // Text runs to the next '"' with no escape handling; a missing closing quote gives TokenBad.
    case '"': {
      torvex_uint64 Start = ++P;
      while (P < Reader.Size && D[P] != '"') ++P;
      if (P >= Reader.Size) { T.Kind = TokenBad; return T; }
      T = {TokenString, Start, P - Start};
      ++P;
      return T;
    }
    default: break;
  }
  if (!IsWordByte(C)) { T.Kind = TokenBad; return T; }
  torvex_uint64 Start = P;
  while (P < Reader.Size && IsWordByte(D[P])) ++P;
  // The first byte alone decides the kind: "-x" becomes a number token and then fails to parse,
  // while "nan" stays a word.
  bool Numeric = (C >= '0' && C <= '9') || C == '-' || C == '+' || C == '.';
  T = {Numeric ? TokenNumber : TokenWord, Start, P - Start};
  return T;
}

token Peek(ascii_reader &Reader) { return Reader.Next; }
// Next always holds the token after the one Advance returns, so Next must be primed with Scan
// before the first Peek.
token Advance(ascii_reader &Reader) {
  token Current = Reader.Next;
  Reader.Next = Scan(Reader);
  return Current;
}

// The view points into the file's bytes and stays valid only as long as they do.
std::string_view TokenText(ascii_reader const &Reader, token const &T) {
  return std::string_view((const char *)Reader.Data + T.Start, (size_t)T.Length);
}

// Parses a number token: an integer when it has only sign and digits and fits
// in 64 bits, else a real (with the "1.#INF" style spellings some writers use).
bool ParseNumber(ascii_reader &Reader, token const &T, bool &IsInteger, torvex_int64 &Integer, double &Real) {
  std::string_view Text = TokenText(Reader, T);
  // strtoll and strtod need a terminated string, which the file bytes do not provide, so the token
  // is copied into Scratch first.
  Reader.Scratch.assign(Text.data(), Text.size());
  const char *Begin = Reader.Scratch.c_str();
  size_t Digits = 0, Signs = 0;
  for (char C : Text) Digits += C >= '0' && C <= '9', Signs += C == '-' || C == '+';
  // An integer needs at least one digit and nothing but digits apart from one leading sign: "-12"
  // qualifies, "1e3" and "1.0" do not.
  IsInteger = Digits && Digits + (Text[0] == '-' || Text[0] == '+') == Text.size() && Signs <= 1;
  if (IsInteger) {
    errno = 0;
    char *End = nullptr;
    long long Value = std::strtoll(Begin, &End, 10);
    // On overflow strtoll sets ERANGE, so "99999999999999999999" drops to the real path and reads
    // as 1e20.
    if (errno == 0 && End == Begin + Text.size()) {
      Integer = Value;
      Real = (double)Value;
      return true;
    }
    IsInteger = false;
  }
  char *End = nullptr;
  Real = std::strtod(Begin, &End);
  // Rest is whatever strtod left unread: "1.#INF" parses "1." and leaves "#INF", giving infinity
  // with the token's sign, while "-1.#IND" gives NaN.
  std::string_view Rest(End, (size_t)(Begin + Text.size() - End));
  if (!Rest.empty()) {
    bool Negative = Text[0] == '-';
    if (Rest.find("#INF") != std::string_view::npos) Real = Negative ? -INFINITY : INFINITY;
    else if (Rest.find("#IND") != std::string_view::npos || Rest.find("#QNAN") != std::string_view::npos ||
             Rest.find("#NAN") != std::string_view::npos) Real = NAN;
    else return false;
  }
  // A real result still fills Integer, through SaturateFbxReal.
  Integer = SaturateFbxReal(Real);
  return true;
}

// The bare words writers put for values that are not finite (the C
// library prints "nan" or "inf", and "-nan" or "-inf" as numbers, by the
// sign bit).
bool ParseNumberWord(std::string_view Text, double &Real) {
  // Only these exact words are accepted; "-nan" and "-inf" start with a sign, scan as number
  // tokens and go to strtod instead.
  if (Text == "nan" || Text == "NaN") Real = NAN;
  else if (Text == "inf" || Text == "Inf") Real = INFINITY;
  else return false;
  return true;
}

// A number token, or one of the words for a value that is not finite (a
// real): scalars and array elements read the same spellings.
bool ParseNumberOrWord(ascii_reader &Reader, token const &T, bool &IsInteger, torvex_int64 &Integer, double &Real) {
  if (T.Kind == TokenNumber) return ParseNumber(Reader, T, IsInteger, Integer, Real);
  // Any other word fails here, so an array element such as "abc" is rejected.
  if (T.Kind != TokenWord || !ParseNumberWord(TokenText(Reader, T), Real)) return false;
  IsInteger = false;
  Integer = SaturateFbxReal(Real);
  return true;
}

bool ReportProgress(ascii_reader &Reader) {
  // Report every 4096 elements or every hundredth of the input; a stop
  // asked by another thread is seen at every element.
  if (IsFbxImportStopped(*Reader.Document)) {
    Reader.Status->SetCode(FbxStatus::eFailure, "Import cancelled.");
    return false;
  }
  // The +1 keeps the byte threshold above zero for inputs under 100 bytes; a 1,000,000-byte file
  // reports at least every 10,001 bytes.
  bool Due = ++Reader.ElementsSinceReport >= 4096 || Reader.Position - Reader.LastReport >= Reader.Size / 100 + 1;
  if (!Due || !Reader.Progress.Report) return true;
  Reader.ElementsSinceReport = 0;
  Reader.LastReport = Reader.Position;
  // The callback gets the fraction read so far; returning false cancels the import.
  if (Reader.Progress.Report(Reader.Progress.UserData, (double)Reader.Position / (double)Reader.Size)) return true;
  Reader.Status->SetCode(FbxStatus::eFailure, "Import cancelled.");
  return false;
}

// "*N { a: v, v, ... }" after the star: one array value of Element.
bool ParseArray(ascii_reader &Reader, torvex_int32 Element) {
  token CountToken = Advance(Reader);
  bool IsInteger;
  torvex_int64 Declared;
  double Ignored;
  // The count must be a plain non-negative integer, so "*-1" and "*2.5" both fail.
  if (CountToken.Kind != TokenNumber || !ParseNumber(Reader, CountToken, IsInteger, Declared, Ignored) ||
      !IsInteger || Declared < 0)
    return Fail(Reader, "array without a valid element count");
  if (Advance(Reader).Kind != TokenOpen) return Fail(Reader, "array without '{'");
  std::vector<torvex_int64> Integers;
  std::vector<double> Reals;
  bool AllIntegers = true;
  // Each element takes at least two bytes ("1,"): what the rest can hold.
  torvex_uint64 Room = (Reader.Size - Reader.Position) / 2 + 1;
  // With 1,000 bytes left, a declared count of 10^12 reserves only 501 elements, and the
  // reservation never exceeds the declared count.
  Integers.reserve((size_t)((torvex_uint64)Declared < Room ? (torvex_uint64)Declared : Room));
  Reals.reserve(Integers.capacity());
  // An empty body "*0 {}" has no name word and skips the loop, so it passes only when N is 0; the
  // word before ':' is never checked.
  if (Peek(Reader).Kind == TokenWord) {
    Advance(Reader);
    if (Advance(Reader).Kind != TokenColon) return Fail(Reader, "array contents without ':'");
    for (;;) {
      token T = Peek(Reader);
      if (T.Kind == TokenClose) break;
      // Commas are skipped wherever they appear, so "1,,2" reads as two elements.
      if (T.Kind == TokenComma) { Advance(Reader); continue; }
      if (T.Kind != TokenNumber && T.Kind != TokenWord) return Fail(Reader, "array element is not a number");
      Advance(Reader);
      torvex_int64 I;
      double R;
      if (!ParseNumberOrWord(Reader, T, IsInteger, I, R)) return Fail(Reader, "array element is not a number");
      // The count is checked before the push, so element N+1 is refused as soon as it is read;
      // after it, once per 65536 elements, a stop is looked for.
      if ((torvex_uint64)Reals.size() >= (torvex_uint64)Declared) return Fail(Reader, "array has more elements than declared");
      // One array can hold a large mesh: a stop is looked at within it.
      if ((Reals.size() & 65535) == 65535 && IsFbxImportStopped(*Reader.Document)) {
        Reader.Status->SetCode(FbxStatus::eFailure, "Import cancelled.");
        return false;
      }
      // One real element makes the whole array 'd'; Reals holds every element as a double, so
      // integers in a mixed array keep their values.
      AllIntegers = AllIntegers && IsInteger;
      Integers.push_back(I);
      Reals.push_back(R);
    }
  }
  if (Advance(Reader).Kind != TokenClose) return Fail(Reader, "array without '}'");
  if ((torvex_uint64)Reals.size() != (torvex_uint64)Declared) return Fail(Reader, "array has fewer elements than declared");
  fbx_document &Document = *Reader.Document;
  torvex_uint8 *Out = AddFbxBlock(Document, Reals.size() * 8);
  // Integer is left 0 and the data points at the new block, not at the file text.
  fbx_value Value = {AllIntegers ? FbxArrayInt64 : FbxArrayReal64, Reals.size(), Out, 0, 0.0};
  for (size_t i = 0; i < Reals.size(); ++i) {
    torvex_uint64 Bits;
    if (AllIntegers) Bits = (torvex_uint64)Integers[i];
    else std::memcpy(&Bits, &Reals[i], 8);
    // Bytes are written least significant first whatever the host's byte order, the same
    // little-endian layout the binary reader's arrays use.
    for (int b = 0; b < 8; ++b) Out[i * 8 + (size_t)b] = (torvex_uint8)(Bits >> (8 * b));
  }
  AddFbxValue(Document, Element, Value);
  return true;
}

bool ParseValue(ascii_reader &Reader, torvex_int32 Element) {
  token T = Advance(Reader);
  fbx_document &Document = *Reader.Document;
  switch (T.Kind) {
    case TokenString: {
      // String values point at the file's bytes without the quotes; nothing is copied.
      fbx_value Value = {FbxValueString, T.Length, Reader.Data + T.Start, 0, 0.0};
      AddFbxValue(Document, Element, Value);
      return true;
    }
    case TokenNumber: {
      bool IsInteger;
      torvex_int64 I;
      double R;
      if (!ParseNumber(Reader, T, IsInteger, I, R)) return Fail(Reader, "malformed number");
      AddFbxValue(Document, Element, IsInteger ? MakeFbxInteger(FbxValueInt64, I) : MakeFbxReal(FbxValueReal64, R));
      return true;
    }
    case TokenWord: {
      std::string_view Text = TokenText(Reader, T);
      double Real;
      if (ParseNumberWord(Text, Real)) {
        AddFbxValue(Document, Element, MakeFbxReal(FbxValueReal64, Real));
      } else if (Text.size() == 1) {
        // A one-letter word becomes a 'C' value holding its character code; longer words are kept
        // as strings.
        AddFbxValue(Document, Element, MakeFbxInteger(FbxValueChar, (torvex_uint8)Text[0]));
      } else {
        fbx_value Value = {FbxValueString, T.Length, Reader.Data + T.Start, 0, 0.0};
        AddFbxValue(Document, Element, Value);
      }
      return true;
    }
    case TokenStar:
      return ParseArray(Reader, Element);
    default:
      return Fail(Reader, "expected a value");
  }
}

// True when the look-ahead starts a node ("Name:" or "\"Name\":").
bool StartsNode(ascii_reader &Reader) {
  token T = Peek(Reader);
  if (T.Kind != TokenWord && T.Kind != TokenString) return false;
  // Position is saved and restored around one extra Scan, which gives a second token of look-ahead
  // without touching Next.
  torvex_uint64 Saved = Reader.Position;
  token Following = Scan(Reader);
  Reader.Position = Saved;
  return Following.Kind == TokenColon;
}

bool ParseNodes(ascii_reader &Reader, torvex_int32 Parent, torvex_uint32 Depth);

bool ParseNode(ascii_reader &Reader, torvex_int32 Parent, torvex_uint32 Depth) {
  token Name = Advance(Reader);
  Advance(Reader);  // the colon StartsNode saw
  torvex_int32 Element = AddFbxElement(*Reader.Document, Parent, TokenText(Reader, Name));
  // A comma straight after the colon is allowed before the first value.
  if (Peek(Reader).Kind == TokenComma) Advance(Reader);
  token T = Peek(Reader);
  // A word followed by ':' is the next node's name, not a value: "A: B: 1" gives A no values and
  // makes B its sibling.
  bool HasValues = T.Kind == TokenNumber || T.Kind == TokenStar || T.Kind == TokenString ||
                   (T.Kind == TokenWord && !StartsNode(Reader));
  // The same holds for a quoted name: a string followed by ':' starts a node rather than being a
  // value.
  if (T.Kind == TokenString && StartsNode(Reader)) HasValues = false;
  if (HasValues) {
    if (!ParseValue(Reader, Element)) return false;
    while (Peek(Reader).Kind == TokenComma) {
      Advance(Reader);
      // A trailing comma at the end of a list is allowed.
      token After = Peek(Reader);
      // Values stop at '{', '}', the end of input or a following node name.
      if (After.Kind == TokenOpen || After.Kind == TokenClose || After.Kind == TokenEnd || StartsNode(Reader)) break;
      if (!ParseValue(Reader, Element)) return false;
    }
  }
  if (Peek(Reader).Kind == TokenOpen) {
    // Depth + 1 is checked before descending, so nesting stays below FbxMaxElementDepth.
    if (Depth + 1 >= FbxMaxElementDepth) return Fail(Reader, "nodes nested too deeply");
    Advance(Reader);
    if (!ParseNodes(Reader, Element, Depth + 1)) return false;
    // ParseNodes returns at '}' without taking it; the brace is consumed here.
    if (Advance(Reader).Kind != TokenClose) return Fail(Reader, "missing '}'");
  }
  return ReportProgress(Reader);
}

bool ParseNodes(ascii_reader &Reader, torvex_int32 Parent, torvex_uint32 Depth) {
  for (;;) {
    token T = Peek(Reader);
    // At top level only the end of input closes the list, and inside braces only '}' does; meeting
    // the other one is an error.
    if (T.Kind == TokenEnd || T.Kind == TokenClose) return Depth == 0 ? T.Kind == TokenEnd || Fail(Reader, "unexpected '}'")
                                                                      : T.Kind == TokenClose || Fail(Reader, "missing '}'");
    // A bad token is reported as an unexpected character; anything else not followed by ':' is
    // reported as a missing node name.
    if (!StartsNode(Reader)) return Fail(Reader, T.Kind == TokenBad ? "unexpected character" : "expected a node name");
    if (!ParseNode(Reader, Parent, Depth)) return false;
  }
}
}  // namespace

bool ParseFbxAscii(fbx_document &Document, fbx_parse_progress Progress, FbxStatus &Status) {
  const torvex_uint8 *Data = Document.File->data();
  torvex_uint64 Size = Document.File->size();
  BeginFbxDocument(Document);
  Document.Binary = false;
  // Position starts at 0 and may move past the byte order mark before Next is first scanned, so
  // these steps must stay in this order.
  ascii_reader Reader = {Data, Size, 0, {TokenEnd, 0, 0}, &Document, Progress, 0, 0, &Status, {}};
  // Skip a UTF-8 byte order mark.
  if (Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF) Reader.Position = 3;
  Reader.Next = Scan(Reader);
  // Element 0 is the parent of the top-level nodes.
  if (!ParseNodes(Reader, 0, 0)) return false;
  torvex_int64 Version = GetFbxChildInteger(Document, FindFbxChild(Document, 0, "FBXHeaderExtension"), "FBXVersion", 0);
  if (Version == 0) Version = PeekFbxVersion(Data, Size);
  if (Version == 0) {
    Status.SetCode(FbxStatus::eInvalidFile, "Not an FBX file: no FBX version found.");
    return false;
  }
  if (Version < 7000 || Version > 7999) {
    char Text[128];
    std::snprintf(Text, sizeof(Text), "Unsupported FBX file version %lld (only FBX 7.x files can be read).",
                  (long long)Version);
    Status.SetCode(FbxStatus::eInvalidFileVersion, Text);
    return false;
  }
  Document.Version = (torvex_uint32)Version;
  return true;
}
