// The parsed document's storage, accessors and array decoding.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fbx_document_internal.h"
#include "torvex_side_by_side.h"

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

namespace {
const torvex_uint32 AdlerBase = 65521;

torvex_uint32 AddAdlerBytes(torvex_uint32 Adler, const torvex_uint8 *Data, size_t Length) {
  torvex_uint64 A = Adler & 0xFFFF, B = Adler >> 16;
  for (size_t i = 0; i < Length; ++i) A += Data[i], B += A;
  return (torvex_uint32)(B % AdlerBase) << 16 | (torvex_uint32)(A % AdlerBase);
}
}  // namespace

torvex_uint32 ComputeFbxAdler32(torvex_uint32 Adler, const torvex_uint8 *Data, size_t Length) {
#if defined(__SSE2__)
  // Blocks of 16 bytes: the byte sums by _mm_sad_epu8, the sums weighted
  // 16 .. 1 by _mm_madd_epi16; 64-bit totals per run of blocks, so a run
  // can be long before the remainders are taken.
  const size_t RunBlocks = 4096;
  const __m128i Zero = _mm_setzero_si128();
  const __m128i FirstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i LastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  torvex_uint64 A = Adler & 0xFFFF, B = Adler >> 16;
  while (Length >= 16) {
    size_t Blocks = std::min(Length / 16, RunBlocks);
    __m128i Sums = Zero, Before = Zero, Weighted = Zero;
    for (size_t i = 0; i < Blocks; ++i) {
      __m128i Bytes = _mm_loadu_si128((const __m128i *)(const void *)(Data + 16 * i));
      Before = _mm_add_epi64(Before, Sums);
      Sums = _mm_add_epi64(Sums, _mm_sad_epu8(Bytes, Zero));
      Weighted = _mm_add_epi32(Weighted, _mm_madd_epi16(_mm_unpacklo_epi8(Bytes, Zero), FirstWeights));
      Weighted = _mm_add_epi32(Weighted, _mm_madd_epi16(_mm_unpackhi_epi8(Bytes, Zero), LastWeights));
    }
    alignas(16) torvex_uint64 S[2], P[2];
    alignas(16) torvex_uint32 W[4];
    _mm_store_si128((__m128i *)(void *)S, Sums);
    _mm_store_si128((__m128i *)(void *)P, Before);
    _mm_store_si128((__m128i *)(void *)W, Weighted);
    torvex_uint64 Run = 16 * (torvex_uint64)Blocks;
    B += Run * A + 16 * (P[0] + P[1]) + W[0] + W[1] + W[2] + W[3];
    A += S[0] + S[1];
    A %= AdlerBase, B %= AdlerBase;
    Data += Run, Length -= (size_t)Run;
  }
  Adler = (torvex_uint32)B << 16 | (torvex_uint32)A;
#endif
  // What is left, a run at a time so the sums stay far from overflowing.
  while (Length) {
    size_t Run = std::min<size_t>(Length, 1 << 20);
    Adler = AddAdlerBytes(Adler, Data, Run);
    Data += Run, Length -= Run;
  }
  return Adler;
}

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
  fbx_file_bytes File = std::make_shared<const fbx_byte_buffer>(Data, Data + (Data ? Size : 0));
  return ParseFbxDocument(std::move(File), Document, Progress, Status);
}

namespace {
// Bytes no ASCII FBX file holds: the start of the binary header ("Kaydara",
// whatever damage follows it) or a zero byte anywhere.
bool HoldsBinaryBytes(const torvex_uint8 *Data, torvex_uint64 Size) {
  if (!Data) return false;
  if (Size >= 7 && std::memcmp(Data, BinaryMagic, 7) == 0) return true;
  return std::memchr(Data, 0, (size_t)Size) != nullptr;
}
}  // namespace

bool ParseFbxDocument(fbx_file_bytes File, fbx_document &Document, fbx_parse_progress Progress, FbxStatus &Status,
                      fbx_stream_check Check) {
  if (!File) File = std::make_shared<const fbx_byte_buffer>();
  Document.File = std::move(File);
  const torvex_uint8 *Data = Document.File->data();
  torvex_uint64 Size = Document.File->size();
  if (IsFbxBinaryMagic(Data, Size)) return ParseFbxBinary(Document, Progress, Status, Check);
  if (ParseFbxAscii(Document, Progress, Status)) return true;
  // A file without the binary header is read as ASCII; when it is not text
  // either (a binary file whose header is damaged), the ASCII reader's
  // complaint about its first line would only mislead.
  if (Status.GetCode() == FbxStatus::eInvalidFile && HoldsBinaryBytes(Data, Size))
    Status.SetCode(FbxStatus::eInvalidFile, "Damaged FBX file: it is neither a valid binary nor a valid ASCII FBX file.");
  return false;
}

namespace {
const torvex_uint64 InflateChunk = 0x40000000u;  // zlib counts in 32 bits
// Arrays are inflated and converted a piece at a time: whole entries of up
// to four elements of any type (a multiple of 12 elements, 96 bytes).
const size_t PieceBytes = 96 * 128;
const size_t CheckWindowBytes = 1 << 15;
// Storage for an inflated array grows a step at a time as its stream gives
// bytes; its first room is what such a stream plausibly gives (real arrays
// seldom deflate below a 32nd of their size), so usual arrays take no
// second allocation while a hostile count costs nothing until the bytes
// are there.
const torvex_uint64 GrowBytes = 1 << 20;
const torvex_uint64 FirstRoomRatio = 32;
const torvex_uint64 FirstRoomFloor = 1 << 16;

// Where an inflate writes. Room gives where the bytes after the first
// Produced go and how many fit there (never 0 before Size bytes are out);
// Took hands over the Written bytes just put there.
struct fixed_sink {
  torvex_uint8 *Data;
  torvex_uint64 Size;
  torvex_uint8 *Room(torvex_uint64 Produced, torvex_uint64 &Room) {
    Room = Size - Produced;
    return Data + Produced;
  }
  void Took(torvex_uint64, torvex_uint64) {}
};

// Bytes inflated into a vector that grows with what the stream gives, never
// ahead of it by more than a step: a stream that stops short or turns out
// damaged costs no more memory than it delivered. The vector must start
// empty; it ends holding Size bytes when the stream gives them all.
template <class array>
struct growing_sink {
  typedef typename array::value_type T;
  array &Out;
  torvex_uint64 Size;
  torvex_uint8 *Room(torvex_uint64 Produced, torvex_uint64 &Room) {
    torvex_uint64 Held = Out.size() * (torvex_uint64)sizeof(T);
    if (Produced == Held) {
      torvex_uint64 Step = Size - Held < GrowBytes ? Size - Held : GrowBytes;
      Out.resize((size_t)((Held + Step) / sizeof(T)));
      Held += Step;
    }
    Room = Held - Produced;
    return (torvex_uint8 *)Out.data() + Produced;
  }
  void Took(torvex_uint64, torvex_uint64) {}
};

// A window handed to Use(Bytes, Length) each time it fills, and at the end.
template <class F>
struct window_sink {
  torvex_uint8 *Window;
  torvex_uint64 Capacity, Size, Filled;
  F &Use;
  torvex_uint8 *Room(torvex_uint64 Produced, torvex_uint64 &Room) {
    Room = Capacity - Filled < Size - Produced ? Capacity - Filled : Size - Produced;
    return Window + Filled;
  }
  void Took(torvex_uint64 Written, torvex_uint64 Produced) {
    Filled += Written;
    if (Filled < Capacity && Produced < Size) return;
    if (Filled) Use((const torvex_uint8 *)Window, Filled);
    Filled = 0;
  }
};

// The window bits a zlib header asks for, or 0 when it is not one zlib
// inflates without a preset dictionary.
int ZlibWindowBits(const torvex_uint8 *Header) {
  int Method = Header[0] & 0x0F, Info = Header[0] >> 4;
  bool Checked = ((Header[0] << 8) | Header[1]) % 31 == 0, Dictionary = (Header[1] & 0x20) != 0;
  return Method == 8 && Info <= 7 && Checked && !Dictionary ? Info + 8 : 0;
}

// Inflates a zlib stream that must give exactly Size bytes into Out. Stops
// at the first sign of a stream of another size: a byte past Size, input
// used up before the stream's end, or damage. The header and the Adler-32
// checksum are checked here (zlib's own checksum is the slower one); a
// Trusted stream (checked whole once already) skips them.
template <class Sink>
bool InflateExactly(const torvex_uint8 *Input, torvex_uint64 InputSize, torvex_uint64 Size, bool Trusted, Sink &Out) {
  z_stream Stream;
  std::memset(&Stream, 0, sizeof(Stream));
  if (InputSize < 2) return false;
  int WindowBits = Trusted ? MAX_WBITS : ZlibWindowBits(Input);
  if (!WindowBits) return false;
  Input += 2, InputSize -= 2;
  if (inflateInit2(&Stream, -WindowBits) != Z_OK) return false;
  torvex_uint32 Adler = 1;
  torvex_uint64 InputLeft = InputSize, Produced = 0;
  Stream.next_in = const_cast<torvex_uint8 *>(Input);
  bool Ended = false, Failed = false;
  while (!Ended && !Failed) {
    if (Stream.avail_in == 0 && InputLeft > 0) {
      Stream.avail_in = (uInt)(InputLeft > InflateChunk ? InflateChunk : InputLeft);
      InputLeft -= Stream.avail_in;
    }
    // Once Size bytes are out, a spare byte catches a stream that gives more.
    torvex_uint8 Spare;
    torvex_uint64 Room = 0;
    torvex_uint8 *At = Produced < Size ? Out.Room(Produced, Room) : &Spare;
    bool UsingSpare = Produced == Size;
    Stream.next_out = At;
    Stream.avail_out = UsingSpare ? 1u : (uInt)(Room > InflateChunk ? InflateChunk : Room);
    uInt Offered = Stream.avail_out;
    int Result = inflate(&Stream, Z_NO_FLUSH);
    torvex_uint64 Written = Offered - Stream.avail_out;
    if (UsingSpare) {
      Failed = Written != 0;  // more bytes than declared
    } else {
      if (!Trusted) Adler = ComputeFbxAdler32(Adler, At, (size_t)Written);
      Produced += Written;
      try {
        Out.Took(Written, Produced);
      } catch (...) {
        inflateEnd(&Stream);
        throw;
      }
    }
    if (Result == Z_STREAM_END) Ended = true;
    else if (Result != Z_OK) Failed = true;
    else if (Stream.avail_in == 0 && InputLeft == 0 && Stream.avail_out != 0) Failed = true;  // stream cut short
  }
  // The checksum follows the deflate data, big-endian.
  if (Ended && !Failed && !Trusted) {
    const torvex_uint8 *Check = Stream.next_in;
    Failed = Stream.avail_in + InputLeft < 4 ||
             ((torvex_uint32)Check[0] << 24 | (torvex_uint32)Check[1] << 16 | (torvex_uint32)Check[2] << 8 | Check[3]) != Adler;
  }
  inflateEnd(&Stream);
  return Ended && !Failed && Produced == Size;
}

// The compressed array whose stream starts at Stream, by its place in the
// file; Packed.size() when there is none.
size_t FindPackedArray(fbx_document const &Document, const torvex_uint8 *Stream) {
  auto At = std::lower_bound(Document.Packed.begin(), Document.Packed.end(), Stream,
                             [](fbx_packed_array const &A, const torvex_uint8 *S) { return A.Input < S; });
  return At != Document.Packed.end() && At->Input == Stream ? (size_t)(At - Document.Packed.begin())
                                                            : Document.Packed.size();
}

void MarkRead(fbx_document const &Document, fbx_value const *Value) {
  size_t At = FindPackedArray(Document, Value->Bytes);
  if (At < Document.Packed.size() && Document.ReadFlags) Document.ReadFlags[At].store(true, std::memory_order_relaxed);
}

// A sink that looks at the import's stop flag each time zlib hands it
// bytes, so a large array gives up within a piece.
template <class Sink>
struct stoppable_sink {
  fbx_document const &Document;
  Sink &Out;
  torvex_uint8 *Room(torvex_uint64 Produced, torvex_uint64 &Room) { return Out.Room(Produced, Room); }
  void Took(torvex_uint64 Written, torvex_uint64 Produced) {
    CheckFbxImportGoesOn(Document);
    Out.Took(Written, Produced);
  }
};

// Inflates a packed array into Out. A stream the parse checked fails only
// when zlib cannot get its state, which is running out of memory; one it
// did not is checked whole here, and a damaged one is thrown.
template <class Sink>
void InflateChecked(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Size, Sink &Out) {
  stoppable_sink<Sink> Stoppable = {Document, Out};
  if (Document.StreamsChecked) {
    if (!InflateExactly(Value->Bytes, (torvex_uint64)Value->Integer, Size, true, Stoppable)) throw std::bad_alloc();
    return;
  }
  MarkRead(Document, Value);
  if (!InflateExactly(Value->Bytes, (torvex_uint64)Value->Integer, Size, false, Stoppable))
    throw fbx_damaged_stream{Value->Bytes};
}
}  // namespace

bool InflateFbxArray(const torvex_uint8 *Input, torvex_uint64 InputSize, torvex_uint8 *Output,
                     torvex_uint64 OutputSize) {
  fixed_sink Out = {Output, OutputSize};
  return InflateExactly(Input, InputSize, OutputSize, false, Out);
}

bool CheckFbxArrayStream(const torvex_uint8 *Input, torvex_uint64 InputSize, torvex_uint64 OutputSize) {
  torvex_uint8 Window[CheckWindowBytes];
  auto Ignore = [](const torvex_uint8 *, torvex_uint64) {};
  window_sink<decltype(Ignore)> Out = {Window, CheckWindowBytes, OutputSize, 0, Ignore};
  return InflateExactly(Input, InputSize, OutputSize, false, Out);
}

// A job with its outcome. The queue keeps them where they were put, so a
// thread can run one while others are added.
struct fbx_job_entry {
  fbx_job Job;
  bool Done = false;
  FbxStatus Status;
  std::exception_ptr Thrown;
};

struct fbx_job_queue {
  std::mutex Lock;
  std::condition_variable Added, Ended;
  std::deque<fbx_job_entry> Entries;
  size_t Next = 0;   // the first job no thread has taken
  size_t Ends = 0;   // jobs that have ended
  torvex_uint64 Weight = 0, Untaken = 0;  // of all jobs, of those not taken
  unsigned Waiting = 0;                    // threads waiting for jobs
  bool Closed = false, Abandoned = false;
  torvex_uint8 const *Stop = nullptr;      // non-zero: jobs not yet started throw fbx_import_stopped
  std::thread Workers[FbxMaxInflateThreads];
  unsigned Started = 0;
};

namespace {
// Below this much work, starting threads costs more than it saves.
const torvex_uint64 ThreadedJobWeight = 1u << 20;
// A waiting thread is woken once this much work waits for it, so small
// jobs are not each worth a wake-up.
const torvex_uint64 WakeWeight = 1u << 16;

// Takes jobs in order until the queue is closed and empty (or, when the
// caller does not Wait, until it is empty).
void RunJobs(fbx_job_queue *Queue, bool Wait) {
  for (;;) {
    fbx_job_entry *Entry;
    bool Skip;
    {
      std::unique_lock<std::mutex> Hold(Queue->Lock);
      if (Wait && Queue->Next == Queue->Entries.size() && !Queue->Closed) {
        ++Queue->Waiting;
        Queue->Added.wait(Hold, [&] { return Queue->Next < Queue->Entries.size() || Queue->Closed; });
        --Queue->Waiting;
      }
      if (Queue->Next == Queue->Entries.size()) return;
      Entry = &Queue->Entries[Queue->Next++];
      Queue->Untaken -= Entry->Job.Weight;
      Skip = Queue->Abandoned;
    }
    if (!Skip) {
      try {
        if (Queue->Stop && __atomic_load_n(Queue->Stop, __ATOMIC_ACQUIRE)) throw fbx_import_stopped{};
        Entry->Done = Entry->Job.Run(Entry->Status);
      } catch (...) {
        Entry->Thrown = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> Hold(Queue->Lock);
      ++Queue->Ends;
    }
    Queue->Ended.notify_all();
  }
}

void StartWorkers(fbx_job_queue &Queue) {
  unsigned Threads = (unsigned)GetSideBySideThreadCount(FbxMaxInflateThreads);
  for (; Queue.Started + 1 < Threads; ++Queue.Started) {
    try {
      Queue.Workers[Queue.Started] = std::thread(RunJobs, &Queue, true);
    } catch (std::exception const &) {
      break;  // fewer threads; the calling thread takes what they leave
    }
  }
}

void CloseJobs(fbx_job_queue &Queue, bool Abandon) {
  {
    std::lock_guard<std::mutex> Hold(Queue.Lock);
    Queue.Closed = true;
    Queue.Abandoned = Queue.Abandoned || Abandon;
  }
  Queue.Added.notify_all();
  RunJobs(&Queue, false);
  for (unsigned t = 0; t < Queue.Started; ++t) Queue.Workers[t].join();
  Queue.Started = 0;
}
}  // namespace

void fbx_job_queue_free::operator()(fbx_job_queue *Queue) const {
  CloseJobs(*Queue, true);
  delete Queue;
}

fbx_jobs BeginFbxJobs(torvex_uint8 const *Stop) {
  fbx_jobs Queue(new fbx_job_queue);
  Queue->Stop = Stop;
  return Queue;
}

bool IsFbxImportStopped(fbx_document const &Document) {
  return Document.Stop && __atomic_load_n(Document.Stop, __ATOMIC_ACQUIRE) != 0;
}

void CheckFbxImportGoesOn(fbx_document const &Document) {
  if (IsFbxImportStopped(Document)) throw fbx_import_stopped{};
}

void AddFbxJob(fbx_job_queue &Queue, fbx_job Job) {
  bool Start, Wake;
  {
    std::lock_guard<std::mutex> Hold(Queue.Lock);
    Queue.Entries.emplace_back();
    Queue.Entries.back().Job = std::move(Job);
    Queue.Weight += Queue.Entries.back().Job.Weight;
    Queue.Untaken += Queue.Entries.back().Job.Weight;
    Start = Queue.Started == 0 && Queue.Weight >= ThreadedJobWeight;
    Wake = Queue.Waiting > 0 && Queue.Untaken >= WakeWeight;
  }
  if (Start) StartWorkers(Queue);
  else if (Wake) Queue.Added.notify_one();
}

void WaitFbxJobs(fbx_job_queue &Queue) {
  size_t Added;
  {
    std::lock_guard<std::mutex> Hold(Queue.Lock);
    Added = Queue.Entries.size();
  }
  RunJobs(&Queue, false);
  std::unique_lock<std::mutex> Hold(Queue.Lock);
  Queue.Ended.wait(Hold, [&] { return Queue.Ends >= Added; });
}

void WaitForFbxLaterReads(fbx_document const &Document) {
  if (Document.LaterReads) WaitFbxJobs(*Document.LaterReads);
}

bool FinishFbxJobs(fbx_job_queue &Queue, FbxStatus &Status, size_t *FirstFailed) {
  CloseJobs(Queue, false);
  for (size_t i = 0; i < Queue.Entries.size(); ++i) {
    fbx_job_entry const &Entry = Queue.Entries[i];
    if (Entry.Thrown) std::rethrow_exception(Entry.Thrown);
    if (!Entry.Done) {
      Status = Entry.Status;
      if (FirstFailed) *FirstFailed = i;
      return false;
    }
  }
  return true;
}

size_t RunFbxJobs(std::vector<fbx_job> const &Jobs, FbxStatus &Status, torvex_uint8 const *Stop) {
  fbx_jobs Queue = BeginFbxJobs(Stop);
  for (fbx_job const &Job : Jobs) AddFbxJob(*Queue, Job);
  size_t Failed = Jobs.size();
  FinishFbxJobs(*Queue, Status, &Failed);
  return Failed;
}

size_t CheckFbxArrayStreams(std::vector<fbx_packed_array> const &Arrays) {
  std::vector<fbx_job> Checks(Arrays.size());
  for (size_t i = 0; i < Arrays.size(); ++i) {
    fbx_packed_array const &A = Arrays[i];
    Checks[i] = {[&A](FbxStatus &) { return CheckFbxArrayStream(A.Input, A.InputSize, A.OutputSize); }, A.OutputSize};
  }
  FbxStatus Ignored;
  return RunFbxJobs(Checks, Ignored);
}

std::vector<fbx_job> MakeFbxUnreadStreamChecks(fbx_document const &Document) {
  std::vector<fbx_job> Checks;
  if (Document.StreamsChecked) return Checks;
  for (size_t i = 0; i < Document.Packed.size(); ++i) {
    if (Document.ReadFlags[i].load(std::memory_order_relaxed)) continue;
    fbx_packed_array const &A = Document.Packed[i];
    Checks.push_back({[&A](FbxStatus &) {
                        if (!CheckFbxArrayStream(A.Input, A.InputSize, A.OutputSize)) throw fbx_damaged_stream{A.Input};
                        return true;
                      },
                      A.OutputSize});
  }
  return Checks;
}

void ReadFbxArrayLater(fbx_document const &Document, fbx_value const *Value, std::function<void()> Read) {
  if (IsFbxArray(Value) && Value->Integer > 0 && !Document.StreamsChecked) MarkRead(Document, Value);
  torvex_uint64 Weight = Value ? GetFbxArrayCount(Value) * (torvex_uint64)std::max(1, ArrayElementSize(Value->Type)) : 0;
  FbxStatus Unused;
  ReadFbxLater(Document,
               {[Read](FbxStatus &) {
                  Read();
                  return true;
                },
                Weight},
               Unused);
}

bool ReadFbxLater(fbx_document const &Document, fbx_job Read, FbxStatus &Status) {
  if (!Document.LaterReads) return Read.Run(Status);
  AddFbxJob(*Document.LaterReads, std::move(Read));
  return true;
}

void BeginFbxDocument(fbx_document &Document) {
  Document.Elements.clear();
  Document.Values.clear();
  Document.Blocks.clear();
  Document.UnpackedOf = nullptr;
  Document.Unpacked.clear();
  Document.Packed.clear();
  Document.StreamsChecked = true;
  Document.ReadFlags.reset();
  Document.LaterReads = nullptr;
  fbx_element Root = {nullptr, 0, 0, 0, -1, -1, -1, -1};
  Document.Elements.push_back(Root);
}

torvex_uint8 *AddFbxBlock(fbx_document &Document, torvex_uint64 Size) {
  Document.Blocks.emplace_back();
  torvex_uint8 *Block = Size == (size_t)Size ? (torvex_uint8 *)std::malloc(Size ? (size_t)Size : 1) : nullptr;
  if (!Block) {
    Document.Blocks.pop_back();
    throw std::bad_alloc();
  }
  Document.Blocks.back().reset(Block);
  return Block;
}

torvex_int32 AddFbxElement(fbx_document &Document, torvex_int32 Parent, std::string_view Name) {
  fbx_element Element;
  Element.Name = Name.data();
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
  return fbx_value{Type, 0, nullptr, Value, (torvex_real64)Value};
}

fbx_value MakeFbxReal(char Type, torvex_real64 Value) {
  return fbx_value{Type, 0, nullptr, SaturateFbxReal(Value), Value};
}

std::string_view GetFbxElementName(fbx_document const &Document, torvex_int32 Element) {
  if (Element < 0 || (size_t)Element >= Document.Elements.size()) return {};
  fbx_element const &E = Document.Elements[(size_t)Element];
  if (!E.NameLength) return {};
  return std::string_view(E.Name, E.NameLength);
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

std::string_view GetFbxText(fbx_document const &, fbx_value const *Value) {
  if (!IsFbxText(Value) || !Value->Count) return {};
  return std::string_view((const char *)Value->Bytes, (size_t)Value->Count);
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

torvex_uint64 GetFbxArrayFirstRoom(fbx_value const *Value) {
  torvex_uint64 Count = GetFbxArrayCount(Value);
  if (!IsFbxArray(Value) || Value->Integer <= 0) return Count;
  torvex_uint64 Plausible = ((torvex_uint64)Value->Integer * FirstRoomRatio + FirstRoomFloor) /
                            (torvex_uint64)ArrayElementSize(Value->Type);
  return Count < Plausible ? Count : Plausible;
}

namespace {
// Arrays stored compressed keep their zlib stream in the file: Bytes points
// at it and Integer holds its length.
bool IsPacked(fbx_value const *Value) { return IsFbxArray(Value) && Value->Integer > 0; }

// The bits of element Index (in range) of an array, zero-extended.
inline torvex_uint64 ArrayBits(fbx_value const *Value, int Size, torvex_uint64 Index) {
  const torvex_uint8 *At = Value->Bytes + Index * (torvex_uint64)Size;
  switch (Size) {
    case 8: { torvex_uint64 V; std::memcpy(&V, At, 8); return V; }
    case 4: { torvex_uint32 V; std::memcpy(&V, At, 4); return V; }
    default: return At[0];
  }
}

// Element Index of a plain array as an integer; Index must be in range.
inline torvex_int64 ArrayInteger(fbx_value const *Value, torvex_uint64 Index) {
  switch (Value->Type) {
    case FbxArrayReal64: { torvex_real64 R; std::memcpy(&R, Value->Bytes + Index * 8, 8); return SaturateFbxReal(R); }
    case FbxArrayReal32: { float F; std::memcpy(&F, Value->Bytes + Index * 4, 4); return SaturateFbxReal(F); }
    case FbxArrayInt64: return (torvex_int64)ArrayBits(Value, 8, Index);
    case FbxArrayInt32: return (torvex_int32)(torvex_uint32)ArrayBits(Value, 4, Index);
    case FbxArrayBool: return Value->Bytes[Index] != 0;
    case FbxArrayByte: return (torvex_int8)Value->Bytes[Index];
    default: return Value->Integer;
  }
}

// Element Index of a plain array as a real; Index must be in range.
inline torvex_real64 ArrayReal(fbx_value const *Value, torvex_uint64 Index) {
  switch (Value->Type) {
    case FbxArrayReal64: { torvex_real64 R; std::memcpy(&R, Value->Bytes + Index * 8, 8); return R; }
    case FbxArrayReal32: { float F; std::memcpy(&F, Value->Bytes + Index * 4, 4); return F; }
    case FbxArrayInt64: case FbxArrayInt32: case FbxArrayBool: case FbxArrayByte:
      return (torvex_real64)ArrayInteger(Value, Index);
    default: return Value->Real;
  }
}

// Calls Use(Piece, First) for consecutive pieces of a value's elements, each
// a plain array (or scalar) value of its own: the whole value when it is
// plain, pieces of PieceBytes as they inflate when it is packed.
template <class F>
void ForEachPiece(fbx_document const &Document, fbx_value const *Value, F Use) {
  if (!IsPacked(Value)) {
    Use(*Value, 0);
    return;
  }
  // Reals, so pieces of reals can be read in place.
  torvex_real64 WindowReals[PieceBytes / 8];
  torvex_uint8 *Window = (torvex_uint8 *)WindowReals;
  torvex_uint64 ElementSize = (torvex_uint64)ArrayElementSize(Value->Type), First = 0;
  auto Take = [&](const torvex_uint8 *Bytes, torvex_uint64 Length) {
    fbx_value Piece = {Value->Type, Length / ElementSize, Bytes, 0, 0.0};
    Use(Piece, First);
    First += Piece.Count;
  };
  window_sink<decltype(Take)> Out = {Window, PieceBytes, Value->Count * ElementSize, 0, Take};
  InflateChecked(Document, Value, Out.Size, Out);
}

// Replaces Out with the elements as they are stored (T the value's own
// element type): inflated straight there when packed, Out growing with
// the stream.
template <class T, class allocator>
void CopyStored(fbx_document const &Document, fbx_value const *Value, std::vector<T, allocator> &Out) {
  torvex_uint64 Size = Value->Count * (torvex_uint64)ArrayElementSize(Value->Type);
  Out.clear();
  if (!IsPacked(Value)) {
    Out.resize((size_t)(Size / sizeof(T)));
    if (Size) std::memcpy(Out.data(), Value->Bytes, (size_t)Size);
    return;
  }
  Out.reserve((size_t)(GetFbxArrayFirstRoom(Value) * (torvex_uint64)ArrayElementSize(Value->Type) / sizeof(T)));
  growing_sink<std::vector<T, allocator>> Sink = {Out, Size};
  InflateChecked(Document, Value, Size, Sink);
}

// Replaces Out with Convert(Piece, i) of every element, the element type
// chosen once for each piece; Out grows as the pieces arrive.
template <class T, class allocator, class F>
void CopyArray(fbx_document const &Document, fbx_value const *Value, std::vector<T, allocator> &Out, F Convert) {
  Out.clear();
  if (!GetFbxArrayCount(Value)) return;
  Out.reserve((size_t)GetFbxArrayFirstRoom(Value));
  ForEachPiece(Document, Value, [&](fbx_value const &Piece, torvex_uint64 First) {
    torvex_uint64 Elements = GetFbxArrayCount(&Piece);
    Out.resize((size_t)(First + Elements));
    T *Target = Out.data() + First;
    for (torvex_uint64 i = 0; i < Elements; ++i) Target[i] = Convert(&Piece, i);
  });
}

// A packed value as a plain one, inflated into the document's one-array
// cache (for reads of single elements).
fbx_value const *Unpacked(fbx_document const &Document, fbx_value const *Value) {
  if (!IsPacked(Value)) return Value;
  if (Document.UnpackedOf != Value) {
    Document.UnpackedOf = nullptr;
    CopyStored(Document, Value, Document.Unpacked);
    Document.UnpackedValue = {Value->Type, Value->Count, Document.Unpacked.data(), 0, 0.0};
    Document.UnpackedOf = Value;
  }
  return &Document.UnpackedValue;
}
}  // namespace

torvex_real64 GetFbxArrayReal(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index) {
  if (Index >= GetFbxArrayCount(Value)) return 0.0;
  return ArrayReal(Unpacked(Document, Value), Index);
}

torvex_int64 GetFbxArrayInteger(fbx_document const &Document, fbx_value const *Value, torvex_uint64 Index) {
  if (Index >= GetFbxArrayCount(Value)) return 0;
  return ArrayInteger(Unpacked(Document, Value), Index);
}

void ReadFbxArrayReals(fbx_document const &Document, fbx_value const *Value,
                       void (*Use)(void *User, torvex_real64 const *Reals, torvex_uint64 Count), void *User) {
  if (!GetFbxArrayCount(Value)) return;
  const torvex_uint64 Most = PieceBytes / 8;
  torvex_real64 Reals[Most];
  ForEachPiece(Document, Value, [&](fbx_value const &Piece, torvex_uint64) {
    torvex_uint64 Elements = GetFbxArrayCount(&Piece);
    for (torvex_uint64 Done = 0; Done < Elements;) {
      torvex_uint64 Count = Elements - Done < Most ? Elements - Done : Most;
      const torvex_uint8 *Bytes = Piece.Bytes + Done * 8;
      // Reals inflated into the (aligned) window are used where they are.
      if (Piece.Type == FbxArrayReal64 && (uintptr_t)Bytes % alignof(torvex_real64) == 0) {
        Use(User, (torvex_real64 const *)(const void *)Bytes, Count);
        Done += Count;
        continue;
      }
      if (Piece.Type == FbxArrayReal64) std::memcpy(Reals, Bytes, (size_t)Count * 8);
      else
        for (torvex_uint64 i = 0; i < Count; ++i) Reals[i] = ArrayReal(&Piece, Done + i);
      Use(User, Reals, Count);
      Done += Count;
    }
  });
}

void CopyFbxArrayReal64(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_real64> &Out) {
  if (!Value || Value->Type != FbxArrayReal64) return CopyArray(Document, Value, Out, ArrayReal);
  CopyStored(Document, Value, Out);
}

void CopyFbxArrayInt64(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_int64> &Out) {
  if (!Value || Value->Type != FbxArrayInt64) return CopyArray(Document, Value, Out, ArrayInteger);
  CopyStored(Document, Value, Out);
}

namespace {
template <class array>
void CopyInt32(fbx_document const &Document, fbx_value const *Value, array &Out) {
  if (Value && Value->Type == FbxArrayInt32) {
    CopyStored(Document, Value, Out);
    return;
  }
  CopyArray(Document, Value, Out, [](fbx_value const *V, torvex_uint64 i) {
    torvex_int64 Integer = ArrayInteger(V, i);
    return Integer > INT32_MAX ? INT32_MAX : Integer < INT32_MIN ? INT32_MIN : (torvex_int32)Integer;
  });
}
}  // namespace

void CopyFbxArrayInt32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_int32> &Out) {
  CopyInt32(Document, Value, Out);
}

void CopyFbxArrayInt32(fbx_document const &Document, fbx_value const *Value, fbx_fill_later_array<torvex_int32> &Out) {
  CopyInt32(Document, Value, Out);
}

void CopyFbxArrayReal32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_real32> &Out) {
  if (Value && Value->Type == FbxArrayReal32) {
    CopyStored(Document, Value, Out);
    return;
  }
  CopyArray(Document, Value, Out, [](fbx_value const *V, torvex_uint64 i) { return (torvex_real32)ArrayReal(V, i); });
}

void CopyFbxArrayBits32(fbx_document const &Document, fbx_value const *Value, std::vector<torvex_uint32> &Out) {
  bool Real = Value && (Value->Type == FbxArrayReal32 || Value->Type == FbxArrayReal64 ||
                        Value->Type == FbxValueReal32 || Value->Type == FbxValueReal64);
  if (Real) {
    CopyArray(Document, Value, Out, [](fbx_value const *V, torvex_uint64 i) {
      float F = (float)ArrayReal(V, i);
      torvex_uint32 Bits;
      std::memcpy(&Bits, &F, 4);
      return Bits;
    });
  } else {
    CopyArray(Document, Value, Out, [](fbx_value const *V, torvex_uint64 i) { return (torvex_uint32)(torvex_uint64)ArrayInteger(V, i); });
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
enum : signed char { NotBase64 = -1, Base64Space = -2, Base64Padding = -3 };

// What each character is in base64 text: its digit, or one of the above.
signed char const *Base64Table() {
  static signed char Table[256];
  static bool Ready = [] {
    for (int C = 0; C < 256; ++C) Table[C] = NotBase64;
    for (int i = 0; i < 26; ++i) Table['A' + i] = (signed char)i, Table['a' + i] = (signed char)(26 + i);
    for (int i = 0; i < 10; ++i) Table['0' + i] = (signed char)(52 + i);
    Table[(unsigned char)'+'] = 62, Table[(unsigned char)'/'] = 63, Table[(unsigned char)'='] = Base64Padding;
    for (char C : {' ', '\n', '\r', '\t'}) Table[(unsigned char)C] = Base64Space;
    return true;
  }();
  (void)Ready;
  return Table;
}
}  // namespace

bool DecodeFbxBase64(std::string_view Text, std::vector<torvex_uint8> &Out) {
  signed char const *Table = Base64Table();
  // Room for the whole text at once (growing geometrically over the pieces
  // of split content), cut to what was decoded at the end.
  size_t Start = Out.size(), Need = Text.size() / 4 * 3 + 3;
  if (Out.capacity() - Start < Need) Out.reserve(std::max(Start + Need, Out.capacity() * 2));
  Out.resize(Start + Need);
  torvex_uint8 *At = Out.data() + Start;
  torvex_uint32 Bits = 0;
  int Count = 0;
  size_t Padding = 0;
  bool Sound = true;
  for (char C : Text) {
    int Digit = Table[(unsigned char)C];
    if (Digit == Base64Space) continue;
    if (Digit == Base64Padding) {
      ++Padding;
      continue;
    }
    if (Digit < 0 || Padding) {
      Sound = false;
      break;
    }
    Bits = (Bits << 6) | (torvex_uint32)Digit;
    if (++Count == 4) {
      *At++ = (torvex_uint8)(Bits >> 16), *At++ = (torvex_uint8)(Bits >> 8), *At++ = (torvex_uint8)Bits;
      Bits = 0;
      Count = 0;
    }
  }
  Sound = Sound && Count != 1 && Padding <= 2;
  if (Sound && Count == 2) *At++ = (torvex_uint8)(Bits >> 4);
  if (Sound && Count == 3) *At++ = (torvex_uint8)(Bits >> 10), *At++ = (torvex_uint8)(Bits >> 2);
  Out.resize((size_t)(At - Out.data()));
  return Sound;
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
