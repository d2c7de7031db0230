#ifndef FBX_DOCUMENT_INTERNAL_H
#define FBX_DOCUMENT_INTERNAL_H
// The parsed FBX document: the node tree of a binary or ASCII FBX 7.x file,
// with every value typed and every array decoded, before any object is
// built. Internal to the FBX layer: the scene builder and the object readers
// (nodes, animation, geometry, deformers, materials) read it; converter code
// never does.
//
// Elements ("nodes" of the file) live in one flat array; element 0 is a
// synthetic root whose children are the file's top-level nodes. Values live in
// one flat array. Names, strings, raw bytes and arrays are read in place
// from the file's bytes, which the document holds: compressed arrays keep
// their zlib stream there and are inflated each time an accessor reads them,
// straight into what the caller fills (no inflated copy is kept). The parse
// checks every stream whole, or leaves that to the reads (the importer, so
// each stream is inflated once): the accessors then check each stream as
// they inflate it. ASCII arrays each live in a block of their own.
// Arrays are little-endian bytes of their element type and are read out
// through the accessors below, which convert between element types.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fbx_core.h"
#include "fbx_fill_later_array.h"

// Value types: the binary type codes. ASCII values use 'L' for integers, 'D'
// for reals, 'S' for strings, 'C' for bare words (the character) and 'l'/'d'
// for arrays (integer / real elements).
enum : char {
  FbxValueInt16 = 'Y', FbxValueChar = 'C', FbxValueInt32 = 'I', FbxValueReal32 = 'F',
  FbxValueReal64 = 'D', FbxValueInt64 = 'L', FbxValueString = 'S', FbxValueRaw = 'R',
  FbxArrayReal32 = 'f', FbxArrayReal64 = 'd', FbxArrayInt64 = 'l', FbxArrayInt32 = 'i',
  FbxArrayBool = 'b', FbxArrayByte = 'c'
};

struct fbx_value {
  char Type;
  torvex_uint64 Count;         // array elements, or bytes of a string / raw value
  const torvex_uint8 *Bytes;  // string, raw and array data (in the file or a block)
  // Scalars: the value as an integer (reals truncated, saturated). Arrays:
  // the length of the zlib stream at Bytes when stored compressed, else 0.
  torvex_int64 Integer;
  torvex_real64 Real;    // scalars: the value as a real
};

struct fbx_element {
  const char *Name;  // in the file
  torvex_uint32 NameLength;
  torvex_uint32 ValueCount;
  torvex_uint64 FirstValue;  // index into Values
  torvex_int32 Parent;       // -1 for the root
  torvex_int32 FirstChild;   // -1 when none
  torvex_int32 LastChild;
  torvex_int32 NextSibling;  // -1 at the end
};

struct fbx_block_free {
  void operator()(torvex_uint8 *Block) const { std::free(Block); }
};
typedef std::unique_ptr<torvex_uint8, fbx_block_free> fbx_block;
typedef std::shared_ptr<const fbx_byte_buffer> fbx_file_bytes;

// A compressed array found by the binary reader.
struct fbx_packed_array {
  const torvex_uint8 *Input;
  torvex_uint64 InputSize;
  torvex_uint64 OutputSize;  // declared element count times element size
};

struct fbx_job_queue;
// Work that may run beside other work: it touches only what it was made
// for (one object, one array) and reads the document only through the
// array readers, never the one-array cache. Weight: about the bytes it
// inflates or converts.
struct fbx_job {
  std::function<bool(FbxStatus &Status)> Run;
  torvex_uint64 Weight;
};

struct fbx_document {
  bool Binary = false;
  torvex_uint32 Version = 0;  // 7100 ... 7700
  fbx_file_bytes File;        // every name, string and raw array points into it
  std::vector<fbx_element> Elements;
  std::vector<fbx_value> Values;
  std::vector<fbx_block> Blocks;  // ASCII arrays, one block each
  // Binary files: the compressed arrays in file order, and whether the
  // parse checked them (else the reads check them, and ReadFlags says which
  // were read).
  std::vector<fbx_packed_array> Packed;
  mutable bool StreamsChecked = true;  // set by the scene builder once all are
  mutable std::unique_ptr<std::atomic<bool>[]> ReadFlags;
  // Where the object readers put reads off to (ReadFbxArrayLater) while
  // the scene builder makes the objects; null at other times.
  mutable fbx_job_queue *LaterReads = nullptr;
  // The compressed array last read one element at a time, inflated (a
  // cache of the accessors, used only by the thread that builds the scene).
  mutable fbx_value const *UnpackedOf = nullptr;
  mutable fbx_value UnpackedValue = {};
  mutable std::vector<torvex_uint8> Unpacked;
  // Set by the importer while it imports (null at other times): once
  // another thread makes *Stop non-zero, the parse fails with "Import
  // cancelled." and the work of the scene's build throws fbx_import_stopped
  // at its next object, job or inflated piece of an array.
  mutable torvex_uint8 const *Stop = nullptr;
};

// Thrown where the import polls Document.Stop; the importer catches it.
struct fbx_import_stopped {};
// Whether the import was asked to stop (never without Document.Stop).
bool IsFbxImportStopped(fbx_document const &Document);
// Throws fbx_import_stopped once the import was asked to stop.
void CheckFbxImportGoesOn(fbx_document const &Document);

// Progress of a parse: called with the fraction 0..1 of the input consumed;
// returns false to cancel. May be null.
struct fbx_parse_progress {
  bool (*Report)(void *UserData, double Fraction);
  void *UserData;
};

// Limits that keep hostile files from exhausting the stack or the heap.
enum : torvex_uint32 {
  FbxMaxElementDepth = 64,
  FbxMaxInflateRatio = 1100,  // zlib cannot expand more than about 1032:1
  FbxMaxInflateThreads = 8
};

// When a parse checks the compressed streams of a binary file: at once
// (the parse fails on a damaged one), or as they are read (a read of a
// damaged one throws fbx_damaged_stream; CheckFbxStreams finds them all).
enum fbx_stream_check { FbxCheckStreamsNow, FbxCheckStreamsWhenRead };
struct fbx_damaged_stream {
  const torvex_uint8 *Stream;
};

// Parses a whole file held in memory. Binary files start with the 21-byte
// magic; everything else is read as ASCII (a file that is not text either,
// such as a binary file with a damaged header, fails as "neither a valid
// binary nor a valid ASCII FBX file", not with the ASCII reader's line).
// On failure returns false with a status code (eInvalidFile for damaged
// data, eInvalidFileVersion for 6.x and unknown versions,
// eInsufficientMemory) and a message in Status; Document is then incomplete
// and must be discarded. The document keeps File and
// reads its names, strings and raw arrays in place; the first form copies
// Data into a File of its own.
bool ParseFbxDocument(const torvex_uint8 *Data, torvex_uint64 Size, fbx_document &Document,
                      fbx_parse_progress Progress, FbxStatus &Status);
bool ParseFbxDocument(fbx_file_bytes File, fbx_document &Document, fbx_parse_progress Progress, FbxStatus &Status,
                      fbx_stream_check Check = FbxCheckStreamsNow);
// The two readers: parse Document.File, set by ParseFbxDocument.
bool ParseFbxBinary(fbx_document &Document, fbx_parse_progress Progress, FbxStatus &Status,
                    fbx_stream_check Check = FbxCheckStreamsNow);
// Checks every compressed stream of the document (CheckFbxArrayStreams);
// false with the parse's message for the first damaged one in file order.
bool CheckFbxStreams(fbx_document const &Document, FbxStatus &Status);
// The jobs that check the streams no read has checked yet (none when the
// parse checked them).
std::vector<fbx_job> MakeFbxUnreadStreamChecks(fbx_document const &Document);
bool ParseFbxAscii(fbx_document &Document, fbx_parse_progress Progress, FbxStatus &Status);
// True when Data starts with the binary magic ("Kaydara FBX Binary  \0").
bool IsFbxBinaryMagic(const torvex_uint8 *Data, torvex_uint64 Size);
// The version a file announces in its first bytes without parsing it: the
// binary header's, or the "; FBX 7.4.0 project file" comment's (0 when
// neither is there).
torvex_uint32 PeekFbxVersion(const torvex_uint8 *Data, torvex_uint64 Size);

// The Adler-32 checksum of Length more bytes after Adler (1 to start).
torvex_uint32 ComputeFbxAdler32(torvex_uint32 Adler, const torvex_uint8 *Data, size_t Length);
// Inflates a zlib stream into exactly OutputSize bytes; false when the stream
// is damaged or inflates to any other size.
bool InflateFbxArray(const torvex_uint8 *Input, torvex_uint64 InputSize, torvex_uint8 *Output,
                     torvex_uint64 OutputSize);
// True when a zlib stream inflates to exactly OutputSize bytes, which it
// inflates through a small window without keeping them.
bool CheckFbxArrayStream(const torvex_uint8 *Input, torvex_uint64 InputSize, torvex_uint64 OutputSize);
// Jobs run side by side as they are added: once their weights add up to a
// megabyte, up to FbxMaxInflateThreads - 1 threads start taking them in
// order; FinishFbxJobs has the calling thread take what is left and waits
// for all of them. A queue freed unfinished skips the jobs not yet started
// and waits for the others. Once *Stop (when given) is non-zero, every job
// not yet started throws fbx_import_stopped in place of running.
struct fbx_job_queue_free {
  void operator()(fbx_job_queue *Queue) const;
};
typedef std::unique_ptr<fbx_job_queue, fbx_job_queue_free> fbx_jobs;
fbx_jobs BeginFbxJobs(torvex_uint8 const *Stop = nullptr);
void AddFbxJob(fbx_job_queue &Queue, fbx_job Job);
// Waits until every job added so far has ended, taking jobs meanwhile.
void WaitFbxJobs(fbx_job_queue &Queue);
// False when a job failed: Status and FirstFailed (when given) are those of
// the first in order. The first exception in order is thrown again.
// Neither depends on the number of threads.
bool FinishFbxJobs(fbx_job_queue &Queue, FbxStatus &Status, size_t *FirstFailed = nullptr);
// Adds every job to a queue of their own (with Stop) and finishes it;
// returns the index of the first that failed, or Jobs.size().
size_t RunFbxJobs(std::vector<fbx_job> const &Jobs, FbxStatus &Status, torvex_uint8 const *Stop = nullptr);
// Checks every array's stream (CheckFbxArrayStream), on up to
// FbxMaxInflateThreads threads when there is enough to share; the result
// does not depend on the number of threads. Returns the index of the first
// array in order whose stream is damaged or of another size, or
// Arrays.size() when all are sound.
size_t CheckFbxArrayStreams(std::vector<fbx_packed_array> const &Arrays);

// ---- Building (the readers) ----
// Starts the document: clears elements, values, blocks and the cache (not
// File) and adds the root element.
void BeginFbxDocument(fbx_document &Document);
// A new block of Size bytes, uninitialised, owned by the document; throws
// std::bad_alloc when memory runs out.
torvex_uint8 *AddFbxBlock(fbx_document &Document, torvex_uint64 Size);
// Adds an element under Parent (named by Name, which must lie in
// Document.File) and returns its index.
torvex_int32 AddFbxElement(fbx_document &Document, torvex_int32 Parent, std::string_view Name);
// Appends a value to the newest element; values of an element must be added
// before any other element is added.
void AddFbxValue(fbx_document &Document, torvex_int32 Element, fbx_value const &Value);
fbx_value MakeFbxInteger(char Type, torvex_int64 Value);
fbx_value MakeFbxReal(char Type, torvex_real64 Value);
// Converts a real to an integer, saturating, NaN giving 0.
torvex_int64 SaturateFbxReal(torvex_real64 Value);

// ---- Reading ----
std::string_view GetFbxElementName(fbx_document const &Document, torvex_int32 Element);
// The first child named Name, or -1. Element -1 gives -1.
torvex_int32 FindFbxChild(fbx_document const &Document, torvex_int32 Element, std::string_view Name);
// Path of child names separated by '/', from Element ("GlobalSettings/Properties70").
torvex_int32 FindFbxPath(fbx_document const &Document, torvex_int32 Element, std::string_view Path);
torvex_int32 GetFbxFirstChild(fbx_document const &Document, torvex_int32 Element);
torvex_int32 GetFbxNextSibling(fbx_document const &Document, torvex_int32 Element);
torvex_uint32 GetFbxValueCount(fbx_document const &Document, torvex_int32 Element);
// Value Index of Element, or null when the element has fewer values.
fbx_value const *GetFbxValue(fbx_document const &Document, torvex_int32 Element, torvex_uint32 Index);
bool IsFbxNumber(fbx_value const *Value);
bool IsFbxArray(fbx_value const *Value);
bool IsFbxText(fbx_value const *Value);
// Scalar readers; null values and values of another kind give Default.
torvex_int64 GetFbxInteger(fbx_value const *Value, torvex_int64 Default = 0);
torvex_real64 GetFbxReal(fbx_value const *Value, torvex_real64 Default = 0.0);
// Strings and raw bytes; other values give an empty text.
std::string_view GetFbxText(fbx_document const &Document, fbx_value const *Value);
// Shortcuts for "the first value of the child named Name".
torvex_int64 GetFbxChildInteger(fbx_document const &Document, torvex_int32 Element, std::string_view Name,
                                torvex_int64 Default);
torvex_real64 GetFbxChildReal(fbx_document const &Document, torvex_int32 Element, std::string_view Name,
                              torvex_real64 Default);
std::string_view GetFbxChildText(fbx_document const &Document, torvex_int32 Element, std::string_view Name);

// Arrays: element count of an array value (a scalar number counts as an
// array of one; anything else as empty) and readers that convert every
// element to the asked type. Copy* replace Out's contents. Compressed arrays
// are inflated as they are read (a copy of the element type inflates
// straight into Out, which grows with what the stream gives, never sized
// from the declared count up front); the reads throw std::bad_alloc when
// zlib cannot get its working memory.
torvex_uint64 GetFbxArrayCount(fbx_value const *Value);
// How many elements a first allocation for the array may hold: its count
// when plain; when compressed, no more than its stream plausibly gives, so
// a count the stream cannot back costs nothing before its bytes arrive.
// Storage filled from a compressed array grows past it as the bytes come.
torvex_uint64 GetFbxArrayFirstRoom(fbx_value const *Value);
torvex_real64 GetFbxArrayReal(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index);
torvex_int64 GetFbxArrayInteger(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index);
// Calls Use with every element as a real, in order, a piece at a time:
// pieces of at most 1536 reals, each but the last a multiple of 12, so runs
// of 2, 3 or 4 reals never straddle two pieces. Nothing for empty values.
void ReadFbxArrayReals(fbx_document const &Document, fbx_value const *Value,
                       void (*Use)(void *User, torvex_real64 const *Reals, torvex_uint64 Count), void *User);
template <class F>
void ForEachFbxArrayReals(fbx_document const &Document, fbx_value const *Value, F Use) {
  ReadFbxArrayReals(
      Document, Value, [](void *User, torvex_real64 const *Reals, torvex_uint64 Count) { (*(F *)User)(Reals, Count); },
      &Use);
}
// Puts a read off: Read joins Document.LaterReads, or runs now when there
// is no queue (false with Status when it fails).
bool ReadFbxLater(fbx_document const &Document, fbx_job Read, FbxStatus &Status);
// Waits until every read put off so far has ended (nothing without a queue).
void WaitForFbxLaterReads(fbx_document const &Document);
// Puts the read of one array off, weighted by the array's size; the array
// counts as read from now on.
void ReadFbxArrayLater(fbx_document const &Document, fbx_value const *Value, std::function<void()> Read);
void CopyFbxArrayReal64(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_real64> &Out);
void CopyFbxArrayInt64(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_int64> &Out);
void CopyFbxArrayInt32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_int32> &Out);
void CopyFbxArrayInt32(fbx_document const &Document, fbx_value const *Value, fbx_fill_later_array<torvex_int32> &Out);
void CopyFbxArrayReal32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_real32> &Out);
// The raw 32 bits of each element: float bits for real32 arrays, the low 32
// bits for integer arrays (ASCII files write packed float data as integers).
void CopyFbxArrayBits32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_uint32> &Out);
// The array of the first value of the child named Name ("Vertices"), or of
// its "a" child for ASCII layouts folded into it by the reader. Null when absent.
fbx_value const *GetFbxChildArray(fbx_document const &Document, torvex_int32 Element, std::string_view Name);

// Decodes base64 text and appends its bytes to Out. White space is skipped;
// padding ('=', at most two) may only end the text. False at anything else
// (Out then holds what came before it).
bool DecodeFbxBase64(std::string_view Text, std::vector<torvex_uint8> &Out);

// Embedded file bytes of a "Content" element: binary files hold them as raw
// values, ASCII files as base64 text, possibly split over several strings,
// each decoded on its own and appended. Replaces Out; false (Out empty) when
// a string is not valid base64 or a value has another type.
bool ReadFbxContent(fbx_document const &Document, torvex_int32 Element, std::vector<torvex_uint8> &Out);

// Splits an object name into name and class: binary "Name\0\1Class", ASCII
// "Class::Name". Names without a separator are all name.
void SplitFbxObjectName(std::string_view Full, bool Binary, std::string_view &Name, std::string_view &Class);

#endif
