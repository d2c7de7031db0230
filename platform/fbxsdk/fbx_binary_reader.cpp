// Reads binary FBX 7.x into the document. Every length, count and offset is
// checked against the bytes that are really there before it is used.
#include <cstdio>
#include <cstring>

#include "fbx_document_internal.h"

namespace {
// Position is an absolute file offset, and Data and Size cover the whole file.
struct binary_reader {
  const torvex_uint8 *Data;
  torvex_uint64 Size;
  torvex_uint64 Position;
  bool Wide;  // 7500 and later: 64-bit record header fields
  fbx_document *Document;
  fbx_parse_progress Progress;
  torvex_uint32 ElementsSinceReport;
  torvex_uint64 LastReport;  // position at the last progress report
  FbxStatus *Status;
};

// The message gives the offset reading had reached; the code defaults to eInvalidFile.
bool Fail(binary_reader &Reader, const char *What, FbxStatus::EStatusCode Code = FbxStatus::eInvalidFile) {
  char Text[256];
  std::snprintf(Text, sizeof(Text), "Damaged FBX file: %s (at byte %llu).", What,
                (unsigned long long)Reader.Position);
  Reader.Status->SetCode(Code, Text);
  return false;
}

// Bytes[0] is least significant: {0x34, 0x12} with Size 2 gives 0x1234.
torvex_uint64 Little(const torvex_uint8 *Bytes, int Size) {
  torvex_uint64 Value = 0;
  for (int i = Size - 1; i >= 0; --i) Value = (Value << 8) | Bytes[i];
  return Value;
}

// Reads Size bytes as an unsigned little-endian number when they lie before Limit.
bool Take(binary_reader &Reader, torvex_uint64 Limit, int Size, torvex_uint64 &Value) {
  // Limit is checked against Size before any subtraction, and the room is measured as Limit -
  // Position, so nothing wraps. On failure Position is left unchanged.
  if (Limit > Reader.Size || Reader.Position > Limit || Limit - Reader.Position < (torvex_uint64)Size)
    return false;
  Value = Little(Reader.Data + Reader.Position, Size);
  Reader.Position += (torvex_uint64)Size;
  return true;
}

// Any other type gives zero; ReadArray is only reached for the six types listed here.
int ArrayElementBytes(char Type) {
  switch (Type) {
    case 'd': case 'l': return 8;
    case 'f': case 'i': return 4;
    case 'b': case 'c': return 1;
    default: return 0;
  }
}

bool ReadArray(binary_reader &Reader, torvex_int32 Element, char Type, torvex_uint64 Limit) {
  torvex_uint64 Count, Encoding, Length;
  // The three array header fields are 4 bytes each, even in Wide files.
  if (!Take(Reader, Limit, 4, Count) || !Take(Reader, Limit, 4, Encoding) || !Take(Reader, Limit, 4, Length))
    return Fail(Reader, "array header past the end of its property list");
  // The Length payload bytes must lie before Limit whether they are raw or compressed.
  if (Limit - Reader.Position < Length) return Fail(Reader, "array data past the end of its property list");
  torvex_uint64 Bytes = Count * (torvex_uint64)ArrayElementBytes(Type);  // Count < 2^32: no overflow
  const torvex_uint8 *Source = Reader.Data + Reader.Position;
  // Data points into the file for both encodings; nothing is copied or inflated here.
  fbx_value Value = {Type, Count, Source, 0, 0.0};
  if (Encoding == 0) {
    // A raw payload must be exactly Count elements: 3 'd' elements need 24 bytes.
    if (Length != Bytes) return Fail(Reader, "raw array length does not match its element count");
  } else if (Encoding == 1) {
    // The declared output may not exceed Length times FbxMaxInflateRatio plus 64, so a short
    // stream cannot claim a huge array. Packed keeps the source, its length and the expected size
    // for the later check.
    if (Bytes > Length * (torvex_uint64)FbxMaxInflateRatio + 64)
      return Fail(Reader, "compressed array claims more data than it can hold");
    Value.Integer = (torvex_int64)Length;  // read in place, inflated when read
    Reader.Document->Packed.push_back({Source, Length, Bytes});
  } else {
    return Fail(Reader, "unknown array encoding");
  }
  Reader.Position += Length;
  AddFbxValue(*Reader.Document, Element, Value);
  return true;
}

bool ReadValue(binary_reader &Reader, torvex_int32 Element, torvex_uint64 Limit) {
  torvex_uint64 Code, Bits;
  if (!Take(Reader, Limit, 1, Code)) return Fail(Reader, "property type past the end of its list");
  char Type = (char)Code;
  fbx_document &Document = *Reader.Document;
  switch (Type) {
    case 'Y':
      if (!Take(Reader, Limit, 2, Bits)) break;
      // The casts sign-extend, so bytes FF FF give -1; 'C' below stays unsigned, from 0 to 255.
      AddFbxValue(Document, Element, MakeFbxInteger(Type, (torvex_int16)(torvex_uint16)Bits));
      return true;
    case 'C':
      if (!Take(Reader, Limit, 1, Bits)) break;
      AddFbxValue(Document, Element, MakeFbxInteger(Type, (torvex_int64)Bits));
      return true;
    case 'I':
      if (!Take(Reader, Limit, 4, Bits)) break;
      AddFbxValue(Document, Element, MakeFbxInteger(Type, (torvex_int32)(torvex_uint32)Bits));
      return true;
    case 'L':
      if (!Take(Reader, Limit, 8, Bits)) break;
      AddFbxValue(Document, Element, MakeFbxInteger(Type, (torvex_int64)Bits));
      return true;
    case 'F': {
      if (!Take(Reader, Limit, 4, Bits)) break;
      torvex_uint32 Bits32 = (torvex_uint32)Bits;
      float F;
      std::memcpy(&F, &Bits32, 4);
      AddFbxValue(Document, Element, MakeFbxReal(Type, F));
      return true;
    }
    case 'D': {
      if (!Take(Reader, Limit, 8, Bits)) break;
      double D;
      std::memcpy(&D, &Bits, 8);
      AddFbxValue(Document, Element, MakeFbxReal(Type, D));
      return true;
    }
    case 'S': case 'R': {
      torvex_uint64 Length;
      // The length is 4 bytes and the text must lie before Limit; the value points into the file.
      if (!Take(Reader, Limit, 4, Length) || Limit - Reader.Position < Length) break;
      fbx_value Value = {Type, Length, Reader.Data + Reader.Position, 0, 0.0};
      Reader.Position += Length;
      AddFbxValue(Document, Element, Value);
      return true;
    }
    case 'f': case 'd': case 'l': case 'i': case 'b': case 'c':
      return ReadArray(Reader, Element, Type, Limit);
    default:
      return Fail(Reader, "unknown property type");
  }
  // Every break above lands here: a scalar that did not fit before Limit.
  return Fail(Reader, "property value past the end of its list");
}

bool ReportProgress(binary_reader &Reader) {
  // Report every 4096 elements or every hundredth of the input; a stop
  // asked by another thread is seen at every element.
  if (IsFbxImportStopped(*Reader.Document)) {
    Reader.Status->SetCode(FbxStatus::eFailure, "Import cancelled.");
    return false;
  }
  bool Due = ++Reader.ElementsSinceReport >= 4096 || Reader.Position - Reader.LastReport >= Reader.Size / 100 + 1;
  if (!Due || !Reader.Progress.Report) return true;
  Reader.ElementsSinceReport = 0;
  Reader.LastReport = Reader.Position;
  if (Reader.Progress.Report(Reader.Progress.UserData, (double)Reader.Position / (double)Reader.Size))
    return true;
  Reader.Status->SetCode(FbxStatus::eFailure, "Import cancelled.");
  return false;
}

// Reads one record, or the null record that ends a list (IsEnd). Limit is
// the end of the enclosing record (or of the file).
bool ReadRecord(binary_reader &Reader, torvex_int32 Parent, torvex_uint64 Limit, torvex_uint32 Depth, bool &IsEnd) {
  // Three header fields take Field bytes each, 4 or 8 by Wide; the name length is always 1 byte.
  int Field = Reader.Wide ? 8 : 4;
  torvex_uint64 Start = Reader.Position, EndOffset, ValueCount, ListLength, NameLength;
  if (!Take(Reader, Limit, Field, EndOffset) || !Take(Reader, Limit, Field, ValueCount) ||
      !Take(Reader, Limit, Field, ListLength) || !Take(Reader, Limit, 1, NameLength))
    return Fail(Reader, "node record header past the end of its parent");
  // A header of all zeros is the null record that closes a child list, 13 bytes long, or 25 when
  // Wide.
  IsEnd = EndOffset == 0 && ValueCount == 0 && ListLength == 0 && NameLength == 0;
  if (IsEnd) return true;
  // The depth limit is tested after the null-record check, so a list can still end at the deepest
  // level.
  if (Depth >= FbxMaxElementDepth) return Fail(Reader, "nodes nested too deeply");
  // EndOffset is an absolute offset: it must lie within the parent and not before the end of this
  // header.
  if (EndOffset > Limit || EndOffset < Reader.Position)
    return Fail(Reader, "node record ends outside its parent");
  // The test uses two subtractions so that NameLength plus ListLength cannot wrap; once it passes,
  // both the name and the list fit before EndOffset.
  if (EndOffset - Reader.Position < NameLength || EndOffset - Reader.Position - NameLength < ListLength)
    return Fail(Reader, "node name and properties run past the record's end");
  // Each value takes at least its one type byte, so more values than list bytes is refused.
  if (ValueCount > ListLength) return Fail(Reader, "more property values than property bytes");
  std::string_view Name((const char *)Reader.Data + Reader.Position, (size_t)NameLength);
  Reader.Position += NameLength;
  torvex_int32 Element = AddFbxElement(*Reader.Document, Parent, Name);
  torvex_uint64 ListEnd = Reader.Position + ListLength;
  for (torvex_uint64 i = 0; i < ValueCount; ++i)
    if (!ReadValue(Reader, Element, ListEnd)) return false;
  // The values must use exactly ListLength bytes; any extra or missing bytes fail.
  if (Reader.Position != ListEnd) return Fail(Reader, "property list length does not match its values");
  // Children run until EndOffset or a null record; a record without children ends right after its
  // list, so the loop does not run.
  while (Reader.Position < EndOffset) {
    bool ChildEnd = false;
    if (!ReadRecord(Reader, Element, EndOffset, Depth + 1, ChildEnd)) return false;
    if (ChildEnd) break;
  }
  // After a null record the position must be exactly EndOffset, so trailing bytes inside a record
  // are refused.
  if (Reader.Position != EndOffset) return Fail(Reader, "node children do not end at the record's end");
  (void)Start;
  return ReportProgress(Reader);
}
}  // namespace

// CheckFbxArrayStreams is taken to return the index of the first failing stream, or the count when
// all pass; the message gives that stream's offset in the file.
bool CheckFbxStreams(fbx_document const &Document, FbxStatus &Status) {
  size_t Damaged = CheckFbxArrayStreams(Document.Packed);
  if (Damaged == Document.Packed.size()) return true;
  char Text[256];
  std::snprintf(Text, sizeof(Text),
                "Damaged FBX file: compressed array does not inflate to its declared size (at byte %llu).",
                (unsigned long long)(Document.Packed[Damaged].Input - Document.File->data()));
  Status.SetCode(FbxStatus::eInvalidFile, Text);
  return false;
}

bool ParseFbxBinary(fbx_document &Document, fbx_parse_progress Progress, FbxStatus &Status, fbx_stream_check Check) {
  const torvex_uint8 *Data = Document.File->data();
  torvex_uint64 Size = Document.File->size();
  BeginFbxDocument(Document);
  // Every record takes at least 13 bytes and most hold a value or two:
  // room for the usual file without reallocating, bounded by the file.
  Document.Elements.reserve((size_t)(Size / 64));
  Document.Values.reserve((size_t)(Size / 48));
  Document.Binary = true;
  // Bytes 21 and 22 are tested and the version is read from bytes 23 to 26, so at least 27 bytes
  // are needed.
  if (!IsFbxBinaryMagic(Data, Size) || Size < 27) {
    Status.SetCode(FbxStatus::eInvalidFile, "Damaged FBX file: the binary header is incomplete.");
    return false;
  }
  Document.Version = (torvex_uint32)Little(Data + 23, 4);
  if (Data[21] != 0x1A || Data[22] != 0) {
    Status.SetCode(FbxStatus::eInvalidFile, "Damaged FBX file: unsupported binary header.");
    return false;
  }
  if (Document.Version < 7000 || Document.Version > 7999) {
    char Text[128];
    std::snprintf(Text, sizeof(Text), "Unsupported FBX file version %u (only FBX 7.x files can be read).",
                  (unsigned)Document.Version);
    Status.SetCode(FbxStatus::eInvalidFileVersion, Text);
    return false;
  }
  // Records start at byte 27, and Wide is set from the version.
  binary_reader Reader = {Data, Size, 27, Document.Version >= 7500, &Document, Progress, 0, 0, &Status};
  for (;;) {
    bool IsEnd = false;
    // Top-level records are bounded by the file size; the list must end with a null record, since
    // running out of bytes first fails the header read.
    if (!ReadRecord(Reader, 0, Size, 0, IsEnd)) return false;
    if (IsEnd) break;
  }
  // The streams are checked once the structure is known to be sound, all
  // at once, so they can be checked side by side; or by the reads.
  if (Check == FbxCheckStreamsNow) return CheckFbxStreams(Document, Status);
  // When checking is deferred, StreamsChecked is false and each packed stream gets its own flag,
  // all cleared, so the reads can check streams themselves.
  Document.StreamsChecked = false;
  Document.ReadFlags.reset(new std::atomic<bool>[Document.Packed.size()]);
  for (size_t i = 0; i < Document.Packed.size(); ++i) Document.ReadFlags[i].store(false, std::memory_order_relaxed);
  return true;
}
