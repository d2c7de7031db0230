// The parsed document's storage, accessors and array decoding.
#include <cmath>
#include <cstring>
#include <zlib.h>

#include "fbx_document_internal.h"

namespace {
const char BinaryMagic[21] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ', 'B',
                              'i', 'n', 'a', 'r', 'y', ' ', ' ', '\0'};

torvex_uint64 ReadLittle(const torvex_uint8 *Bytes, int Size) {
  torvex_uint64 Value = 0;
  for (int i = Size - 1; i >= 0; --i) Value = (Value << 8) | Bytes[i];
  return Value;
}

int ArrayElementSize(char Type) {
  switch (Type) {
    case FbxArrayReal64: case FbxArrayInt64: return 8;
    case FbxArrayReal32: case FbxArrayInt32: return 4;
    case FbxArrayBool: case FbxArrayByte: return 1;
    default: return 0;
  }
}
}  // namespace

bool IsFbxBinaryMagic(const torvex_uint8 *Data, torvex_uint64 Size) {
  return Data && Size >= sizeof(BinaryMagic) && std::memcmp(Data, BinaryMagic, sizeof(BinaryMagic)) == 0;
}

torvex_uint32 PeekFbxVersion(const torvex_uint8 *Data, torvex_uint64 Size) {
  if (IsFbxBinaryMagic(Data, Size)) return Size >= 27 ? (torvex_uint32)ReadLittle(Data + 23, 4) : 0;
  // "; FBX 7.4.0 project file" on the first line of SDK-written ASCII files.
  torvex_uint64 End = 0;
  while (End < Size && End < 256 && Data[End] != '\n') ++End;
  std::string_view Line((const char *)Data, (size_t)End);
  size_t At = Line.find("FBX ");
  if (Line.empty() || Line[0] != ';' || At == std::string_view::npos) return 0;
  At += 4;
  torvex_uint32 Parts[3] = {0, 0, 0};
  for (int Part = 0; Part < 3 && At < Line.size(); ++Part) {
    while (At < Line.size() && Line[At] >= '0' && Line[At] <= '9' && Parts[Part] < 100)
      Parts[Part] = Parts[Part] * 10 + (torvex_uint32)(Line[At++] - '0');
    if (At < Line.size() && Line[At] == '.') ++At; else break;
  }
  return Parts[0] * 1000 + Parts[1] * 100 + Parts[2] * 10;
}

bool ParseFbxDocument(const torvex_uint8 *Data, torvex_uint64 Size, fbx_document &Document,
                      fbx_parse_progress Progress, FbxStatus &Status) {
  if (IsFbxBinaryMagic(Data, Size)) return ParseFbxBinary(Data, Size, Document, Progress, Status);
  return ParseFbxAscii(Data, Size, Document, Progress, Status);
}

bool InflateFbxArray(const torvex_uint8 *Input, torvex_uint64 InputSize, torvex_uint8 *Output,
                     torvex_uint64 OutputSize) {
  z_stream Stream;
  std::memset(&Stream, 0, sizeof(Stream));
  if (inflateInit(&Stream) != Z_OK) return false;
  bool Done = false, Failed = false;
  torvex_uint64 InputLeft = InputSize, OutputLeft = OutputSize;
  Stream.next_in = const_cast<torvex_uint8 *>(Input);
  Stream.next_out = Output;
  // zlib counts in 32 bits: feed both sides in chunks.
  while (!Done && !Failed) {
    if (Stream.avail_in == 0 && InputLeft > 0) {
      Stream.avail_in = (uInt)(InputLeft > 0x40000000u ? 0x40000000u : InputLeft);
      InputLeft -= Stream.avail_in;
    }
    if (Stream.avail_out == 0 && OutputLeft > 0) {
      Stream.avail_out = (uInt)(OutputLeft > 0x40000000u ? 0x40000000u : OutputLeft);
      OutputLeft -= Stream.avail_out;
    }
    // A spare byte of output lets us notice streams that inflate to more.
    torvex_uint8 Spare;
    bool UsingSpare = false;
    if (Stream.avail_out == 0) {
      Stream.next_out = &Spare;
      Stream.avail_out = 1;
      UsingSpare = true;
    }
    int Result = inflate(&Stream, Z_NO_FLUSH);
    if (Result == Z_STREAM_END) {
      Done = true;
      if (UsingSpare && Stream.avail_out == 0) Failed = true;
    } else if (Result != Z_OK) {
      Failed = true;
    } else if (UsingSpare && Stream.avail_out == 0) {
      Failed = true;  // more bytes than declared
    } else if (Stream.avail_in == 0 && InputLeft == 0) {
      Failed = true;  // stream ended early
    }
  }
  bool Exact = Done && !Failed && Stream.total_out == OutputSize;
  inflateEnd(&Stream);
  return Exact;
}

void BeginFbxDocument(fbx_document &Document) {
  Document.Elements.clear();
  Document.Values.clear();
  Document.Pool.clear();
  fbx_element Root = {0, 0, 0, 0, -1, -1, -1, -1};
  Document.Elements.push_back(Root);
}

torvex_uint64 AddFbxPoolBytes(fbx_document &Document, const void *Bytes, torvex_uint64 Size) {
  torvex_uint64 Offset = Document.Pool.size();
  if (Size) {
    Document.Pool.resize((size_t)(Offset + Size));
    if (Bytes) std::memcpy(Document.Pool.data() + Offset, Bytes, (size_t)Size);
  }
  return Offset;
}

torvex_int32 AddFbxElement(fbx_document &Document, torvex_int32 Parent, std::string_view Name) {
  fbx_element Element;
  Element.NameOffset = AddFbxPoolBytes(Document, Name.data(), Name.size());
  Element.NameLength = (torvex_uint32)Name.size();
  Element.ValueCount = 0;
  Element.FirstValue = Document.Values.size();
  Element.Parent = Parent;
  Element.FirstChild = Element.LastChild = Element.NextSibling = -1;
  torvex_int32 Index = (torvex_int32)Document.Elements.size();
  Document.Elements.push_back(Element);
  fbx_element &Owner = Document.Elements[(size_t)Parent];
  if (Owner.LastChild >= 0) Document.Elements[(size_t)Owner.LastChild].NextSibling = Index;
  else Owner.FirstChild = Index;
  Owner.LastChild = Index;
  return Index;
}

void AddFbxValue(fbx_document &Document, torvex_int32 Element, fbx_value const &Value) {
  Document.Values.push_back(Value);
  Document.Elements[(size_t)Element].ValueCount++;
}

torvex_int64 SaturateFbxReal(torvex_real64 Value) {
  if (!(Value == Value)) return 0;
  if (Value >= 9.2233720368547758e18) return INT64_MAX;
  if (Value <= -9.2233720368547758e18) return INT64_MIN;
  return (torvex_int64)Value;
}

fbx_value MakeFbxInteger(char Type, torvex_int64 Value) {
  return fbx_value{Type, 0, 0, Value, (torvex_real64)Value};
}

fbx_value MakeFbxReal(char Type, torvex_real64 Value) {
  return fbx_value{Type, 0, 0, SaturateFbxReal(Value), Value};
}

std::string_view GetFbxElementName(fbx_document const &Document, torvex_int32 Element) {
  if (Element < 0 || (size_t)Element >= Document.Elements.size()) return {};
  fbx_element const &E = Document.Elements[(size_t)Element];
  if (!E.NameLength) return {};
  return std::string_view((const char *)Document.Pool.data() + E.NameOffset, E.NameLength);
}

torvex_int32 GetFbxFirstChild(fbx_document const &Document, torvex_int32 Element) {
  if (Element < 0 || (size_t)Element >= Document.Elements.size()) return -1;
  return Document.Elements[(size_t)Element].FirstChild;
}

torvex_int32 GetFbxNextSibling(fbx_document const &Document, torvex_int32 Element) {
  if (Element < 0 || (size_t)Element >= Document.Elements.size()) return -1;
  return Document.Elements[(size_t)Element].NextSibling;
}

torvex_int32 FindFbxChild(fbx_document const &Document, torvex_int32 Element, std::string_view Name) {
  for (torvex_int32 Child = GetFbxFirstChild(Document, Element); Child >= 0;
       Child = Document.Elements[(size_t)Child].NextSibling)
    if (GetFbxElementName(Document, Child) == Name) return Child;
  return -1;
}

torvex_int32 FindFbxPath(fbx_document const &Document, torvex_int32 Element, std::string_view Path) {
  while (Element >= 0 && !Path.empty()) {
    size_t Slash = Path.find('/');
    Element = FindFbxChild(Document, Element, Path.substr(0, Slash));
    Path = Slash == std::string_view::npos ? std::string_view() : Path.substr(Slash + 1);
  }
  return Element;
}

torvex_uint32 GetFbxValueCount(fbx_document const &Document, torvex_int32 Element) {
  if (Element < 0 || (size_t)Element >= Document.Elements.size()) return 0;
  return Document.Elements[(size_t)Element].ValueCount;
}

fbx_value const *GetFbxValue(fbx_document const &Document, torvex_int32 Element, torvex_uint32 Index) {
  if (Index >= GetFbxValueCount(Document, Element)) return nullptr;
  return &Document.Values[(size_t)(Document.Elements[(size_t)Element].FirstValue + Index)];
}

bool IsFbxNumber(fbx_value const *Value) {
  if (!Value) return false;
  switch (Value->Type) {
    case FbxValueInt16: case FbxValueChar: case FbxValueInt32: case FbxValueReal32:
    case FbxValueReal64: case FbxValueInt64: return true;
    default: return false;
  }
}

bool IsFbxArray(fbx_value const *Value) { return Value && ArrayElementSize(Value->Type) != 0; }
bool IsFbxText(fbx_value const *Value) {
  return Value && (Value->Type == FbxValueString || Value->Type == FbxValueRaw);
}

torvex_int64 GetFbxInteger(fbx_value const *Value, torvex_int64 Default) {
  return IsFbxNumber(Value) ? Value->Integer : Default;
}

torvex_real64 GetFbxReal(fbx_value const *Value, torvex_real64 Default) {
  return IsFbxNumber(Value) ? Value->Real : Default;
}

std::string_view GetFbxText(fbx_document const &Document, fbx_value const *Value) {
  if (!IsFbxText(Value) || !Value->Count) return {};
  return std::string_view((const char *)Document.Pool.data() + Value->Offset, (size_t)Value->Count);
}

torvex_int64 GetFbxChildInteger(fbx_document const &Document, torvex_int32 Element, std::string_view Name,
                                torvex_int64 Default) {
  return GetFbxInteger(GetFbxValue(Document, FindFbxChild(Document, Element, Name), 0), Default);
}

torvex_real64 GetFbxChildReal(fbx_document const &Document, torvex_int32 Element, std::string_view Name,
                              torvex_real64 Default) {
  return GetFbxReal(GetFbxValue(Document, FindFbxChild(Document, Element, Name), 0), Default);
}

std::string_view GetFbxChildText(fbx_document const &Document, torvex_int32 Element, std::string_view Name) {
  return GetFbxText(Document, GetFbxValue(Document, FindFbxChild(Document, Element, Name), 0));
}

torvex_uint64 GetFbxArrayCount(fbx_value const *Value) {
  if (IsFbxArray(Value)) return Value->Count;
  return IsFbxNumber(Value) ? 1 : 0;
}

namespace {
// Element Index of an array as both integer and real; Index must be in range.
void ReadArrayElement(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index,
                      torvex_int64 &Integer, torvex_real64 &Real) {
  if (!IsFbxArray(Value)) {
    Integer = Value->Integer;
    Real = Value->Real;
    return;
  }
  int Size = ArrayElementSize(Value->Type);
  torvex_uint64 Bits = ReadLittle(Document.Pool.data() + Value->Offset + Index * (torvex_uint64)Size, Size);
  switch (Value->Type) {
    case FbxArrayReal64: {
      std::memcpy(&Real, &Bits, 8);
      Integer = SaturateFbxReal(Real);
      return;
    }
    case FbxArrayReal32: {
      torvex_uint32 Bits32 = (torvex_uint32)Bits;
      float F;
      std::memcpy(&F, &Bits32, 4);
      Real = F;
      Integer = SaturateFbxReal(Real);
      return;
    }
    case FbxArrayInt64: Integer = (torvex_int64)Bits; break;
    case FbxArrayInt32: Integer = (torvex_int32)(torvex_uint32)Bits; break;
    case FbxArrayBool: Integer = Bits != 0; break;
    default: Integer = (torvex_int8)(torvex_uint8)Bits; break;
  }
  Real = (torvex_real64)Integer;
}
}  // namespace

torvex_real64 GetFbxArrayReal(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index) {
  if (Index >= GetFbxArrayCount(Value)) return 0.0;
  torvex_int64 I;
  torvex_real64 R;
  ReadArrayElement(Document, Value, Index, I, R);
  return R;
}

torvex_int64 GetFbxArrayInteger(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index) {
  if (Index >= GetFbxArrayCount(Value)) return 0;
  torvex_int64 I;
  torvex_real64 R;
  ReadArrayElement(Document, Value, Index, I, R);
  return I;
}

void CopyFbxArrayReal64(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_real64> &Out) {
  torvex_uint64 Count = GetFbxArrayCount(Value);
  Out.resize((size_t)Count);
  for (torvex_uint64 i = 0; i < Count; ++i) Out[(size_t)i] = GetFbxArrayReal(Document, Value, i);
}

void CopyFbxArrayInt64(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_int64> &Out) {
  torvex_uint64 Count = GetFbxArrayCount(Value);
  Out.resize((size_t)Count);
  for (torvex_uint64 i = 0; i < Count; ++i) Out[(size_t)i] = GetFbxArrayInteger(Document, Value, i);
}

void CopyFbxArrayInt32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_int32> &Out) {
  torvex_uint64 Count = GetFbxArrayCount(Value);
  Out.resize((size_t)Count);
  for (torvex_uint64 i = 0; i < Count; ++i) {
    torvex_int64 V = GetFbxArrayInteger(Document, Value, i);
    Out[(size_t)i] = V > INT32_MAX ? INT32_MAX : V < INT32_MIN ? INT32_MIN : (torvex_int32)V;
  }
}

void CopyFbxArrayReal32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_real32> &Out) {
  torvex_uint64 Count = GetFbxArrayCount(Value);
  Out.resize((size_t)Count);
  for (torvex_uint64 i = 0; i < Count; ++i) Out[(size_t)i] = (torvex_real32)GetFbxArrayReal(Document, Value, i);
}

void CopyFbxArrayBits32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_uint32> &Out) {
  torvex_uint64 Count = GetFbxArrayCount(Value);
  Out.resize((size_t)Count);
  for (torvex_uint64 i = 0; i < Count; ++i) {
    torvex_uint32 Bits;
    if (Value->Type == FbxArrayReal32 || Value->Type == FbxArrayReal64 || Value->Type == FbxValueReal32 ||
        Value->Type == FbxValueReal64) {
      float F = (float)GetFbxArrayReal(Document, Value, i);
      std::memcpy(&Bits, &F, 4);
    } else {
      Bits = (torvex_uint32)(torvex_uint64)GetFbxArrayInteger(Document, Value, i);
    }
    Out[(size_t)i] = Bits;
  }
}

fbx_value const *GetFbxChildArray(fbx_document const &Document, torvex_int32 Element, std::string_view Name) {
  torvex_int32 Child = FindFbxChild(Document, Element, Name);
  if (Child < 0) return nullptr;
  return GetFbxValue(Document, Child, 0);
}

void SplitFbxObjectName(std::string_view Full, bool Binary, std::string_view &Name, std::string_view &Class) {
  if (Binary) {
    size_t At = Full.find(std::string_view("\0\1", 2));
    Name = Full.substr(0, At);
    Class = At == std::string_view::npos ? std::string_view() : Full.substr(At + 2);
  } else {
    size_t At = Full.find("::");
    Class = At == std::string_view::npos ? std::string_view() : Full.substr(0, At);
    Name = At == std::string_view::npos ? Full : Full.substr(At + 2);
  }
}

float FbxHalfFloat::value() const {
  int Sign = (mBits >> 15) & 1, Exponent = (mBits >> 10) & 31, Mantissa = mBits & 1023;
  double V;
  if (Exponent == 0) V = std::ldexp((double)Mantissa, -24);
  else if (Exponent == 31) V = Mantissa ? NAN : INFINITY;
  else V = std::ldexp((double)(Mantissa | 1024), Exponent - 25);
  return (float)(Sign ? -V : V);
}

namespace {
int Base64Digit(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}
}  // namespace

bool DecodeFbxBase64(std::string_view Text, std::vector<torvex_uint8> &Out) {
  torvex_uint32 Bits = 0;
  int Count = 0;
  size_t Padding = 0;
  for (char C : Text) {
    if (C == ' ' || C == '\n' || C == '\r' || C == '\t') continue;
    if (C == '=') {
      ++Padding;
      continue;
    }
    int Digit = Base64Digit(C);
    if (Digit < 0 || Padding) return false;
    Bits = (Bits << 6) | (torvex_uint32)Digit;
    if (++Count == 4) {
      Out.push_back((torvex_uint8)(Bits >> 16));
      Out.push_back((torvex_uint8)(Bits >> 8));
      Out.push_back((torvex_uint8)Bits);
      Bits = 0;
      Count = 0;
    }
  }
  if (Count == 1 || Padding > 2) return false;
  if (Count == 2) Out.push_back((torvex_uint8)(Bits >> 4));
  if (Count == 3) {
    Out.push_back((torvex_uint8)(Bits >> 10));
    Out.push_back((torvex_uint8)(Bits >> 2));
  }
  return true;
}

bool ReadFbxContent(fbx_document const &Document, torvex_int32 Element, std::vector<torvex_uint8> &Out) {
  Out.clear();
  for (torvex_uint32 i = 0; i < GetFbxValueCount(Document, Element); ++i) {
    fbx_value const *Value = GetFbxValue(Document, Element, i);
    std::string_view Bytes = GetFbxText(Document, Value);
    bool Ok = Value->Type == FbxValueRaw ? (Out.insert(Out.end(), Bytes.begin(), Bytes.end()), true)
              : Value->Type == FbxValueString ? DecodeFbxBase64(Bytes, Out)
                                              : false;
    if (!Ok) {
      Out.clear();
      return false;
    }
  }
  return true;
}
