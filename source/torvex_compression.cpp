// The section compression front end over the Pelko and Tressle codecs.
#include "torvex_compression.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pelko0.h"
#include "torvex_pelko1.h"
#include "torvex_tressle.h"

struct file_compressor {
  torvex_uint32 Type;
  file_writer *Writer;
  torvex_uint32 ByteReversed;
  torvex_uint32 Written;         // type 0: bytes passed through
  torvex_uint32 PartCount;
  torvex_uint32 PartsDone;
  torvex_uint32 OK;              // 0 once any part failed
  torvex_uint8 const *Stop;      // non-zero: give up at the next block; may be null
  torvex_uint64 OutputUsed;      // types 3 and 4: the streams so far
  torvex_uint64 OutputCapacity;
  torvex_uint8 *Output;           // type 2: the part records, then the coded bytes
  void *WorkArea;                // TressleCompressWorkAreaSize or Pelko1CompressWorkAreaSize bytes
  // Type 2: the parts as fed, stored instead when the stream is not smaller.
  torvex_uint8 *Expanded;
  torvex_uint32 ExpandedSize;
  torvex_uint32 ExpandedUsed;
  pelko1_stream Pelko1;
};

struct file_decompressor {
  torvex_uint32 Type;
  torvex_uint8 *Dest;            // type 0
  expansion_output Fixed;        // type 4: the caller's Dest, unless it expands into an Output of its own
  torvex_uint32 Capacity;        // the expanded size
  torvex_uint32 Owned;           // allocated, not placed in the caller's buffer
  torvex_uint32 Written;         // type 0
  torvex_uint8 Overflow;         // type 0: more bytes came than fit
  tressle_decompression *Tressle;  // type 4
};

namespace {

char const *TypeName(torvex_uint32 Type) { return Type == TressleCompression ? "Tressle" : "Tressle2"; }

bool IsCodecType(torvex_uint32 Type) { return Type >= Pelko1Compression && Type <= Tressle2Compression; }

// The coded bytes of a Pelko1 stream must leave the whole stream smaller
// than the parts it holds, or the section is stored as it is.
torvex_uint32 Pelko1CodedRoom(torvex_uint32 ExpandedSize, torvex_uint32 PartCount) {
  torvex_uint64 Records = (torvex_uint64)Pelko1RecordSize * PartCount;
  return ExpandedSize > Records ? (torvex_uint32)(ExpandedSize - Records - 1) : 0;
}

bool CompressPelko1Part(file_compressor *Compressor, torvex_uint32 Size, void const *Data) {
  if (!Compressor->OK) return false;
  if (Compressor->PartsDone >= Compressor->PartCount || Size > Compressor->ExpandedSize - Compressor->ExpandedUsed) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Pelko1 compression was given more than its %u parts of %u bytes",
              Compressor->PartCount, Compressor->ExpandedSize);
    Compressor->OK = 0;
    return false;
  }
  if (Size > 0) std::memcpy(Compressor->Expanded + Compressor->ExpandedUsed, Data, Size);
  Compressor->ExpandedUsed += Size;
  Compressor->PartsDone++;
  // Once the stream has outgrown its room the rest is only kept for storing.
  if (!Compressor->Pelko1.Encoder.Overflow) Pelko1Compress(&Compressor->Pelko1, Size, Data);
  return true;
}

// Writes a Pelko1 stream, or the parts as they are when the stream is not
// smaller (*StoredType then becomes NoCompression).
bool EndPelko1Compression(file_compressor *Compressor, torvex_uint32 *CompressedSize, torvex_uint32 *StoredType) {
  *CompressedSize = 0;
  if (!Compressor->OK) return false;
  if (Compressor->PartsDone != Compressor->PartCount) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Pelko1 compression was given %u of its %u parts",
              Compressor->PartsDone, Compressor->PartCount);
    return false;
  }
  torvex_uint32 Coded = EndPelko1Stream(&Compressor->Pelko1);
  if (Coded == 0) {
    if (!StoredType) {
      TorvexLog(ErrorLog, CompressorLogOrigin, "Pelko1 compression of %u bytes does not make them smaller",
                Compressor->ExpandedSize);
      return false;
    }
    *StoredType = NoCompression;
    *CompressedSize = Compressor->ExpandedUsed;
    return Compressor->ExpandedUsed == 0 ||
           WriteBytes(Compressor->Writer, Compressor->ExpandedUsed, Compressor->Expanded);
  }
  torvex_uint32 RecordBytes = Pelko1RecordSize * Compressor->PartCount;
  if (Compressor->ByteReversed) {
    for (torvex_uint32 i = 0; i < RecordBytes; i += 4) {
      torvex_uint8 *Word = Compressor->Output + i;
      torvex_uint8 Swapped[4] = {Word[3], Word[2], Word[1], Word[0]};
      std::memcpy(Word, Swapped, 4);
    }
  }
  *CompressedSize = RecordBytes + Coded;
  return WriteBytes(Compressor->Writer, *CompressedSize, Compressor->Output);
}

void LogUnrecognizedType(torvex_uint32 Type) {
  TorvexLog(ErrorLog, CompressorLogOrigin, "Unrecognized compression type %d", Type);
}

bool IsTressleType(torvex_uint32 Type) { return Type == TressleCompression || Type == Tressle2Compression; }

// The Tressle encoder reads and writes its hash table (up to 32 MB; about
// four bytes per input byte) at random, two places per input byte: with
// small pages nearly every access misses the TLB, and every page costs a
// fault when first touched. Where the system offers large pages on request
// they are asked for the whole large pages inside the work area, for streams
// whose table spans several of them (a stream of fewer bytes would only
// touch more memory); elsewhere this does nothing.
enum : torvex_uint32 { LargePageStreamSize = 1u << 20 };

void AskForLargePages(void *Block, torvex_uint64 Size, torvex_uint64 LargestStream) {
  if (LargestStream < LargePageStreamSize) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  torvex_uintaddr const Large = (torvex_uintaddr)1 << 21;
  torvex_uintaddr Start = ((torvex_uintaddr)Block + Large - 1) & ~(Large - 1);
  torvex_uintaddr End = ((torvex_uintaddr)Block + Size) & ~(Large - 1);
  if (End > Start) madvise((void *)Start, End - Start, MADV_HUGEPAGE);  // a hint: failure changes nothing
#else
  (void)Block;
  (void)Size;
#endif
}

bool IsCompressionStopped(file_compressor const *Compressor) {
  return Compressor->Stop && __atomic_load_n(Compressor->Stop, __ATOMIC_ACQUIRE) != 0;
}

bool GoOnAfterBlock(void *User, torvex_uint32, torvex_uint32) {
  return !IsCompressionStopped((file_compressor const *)User);
}

bool CompressTresslePart(file_compressor *Compressor, torvex_uint32 Size, void const *Data) {
  if (!Compressor->OK) return false;
  torvex_uint64 Room = Compressor->OutputCapacity - Compressor->OutputUsed;
  if (Room > 0xFFFFFFFFu) Room = 0xFFFFFFFFu;
  tressle_block_callback const Stop = {GoOnAfterBlock, Compressor};
  torvex_uint32 Written = TressleCompress(Compressor->Output + Compressor->OutputUsed, (torvex_uint32)Room, Data,
                                          Size, &TressleParameters, Compressor->WorkArea,
                                          Compressor->Stop ? &Stop : nullptr);
  if (Written == 0 && IsCompressionStopped(Compressor)) {
    Compressor->OK = 0;
    return false;
  }
  if (Written == 0) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to compress %u bytes with %s compression", Size,
              TypeName(Compressor->Type));
    Compressor->OK = 0;
    return false;
  }
  Compressor->OutputUsed += Written;
  Compressor->PartsDone++;
  return true;
}

// Reads Size bytes from Reader at 0, asking again after a short answer.
bool ReadWhole(file_reader *Reader, torvex_uint32 Size, torvex_uint8 *Buffer) {
  torvex_uint32 Done = 0;
  while (Done < Size) {
    torvex_uint32 Read = ReadAtMost(Reader, Done, Size - Done, Buffer + Done);
    if (Read == 0 || Read > Size - Done) break;
    Done += Read;
  }
  if (Done == Size) return true;
  TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to read %u bytes to compress, got %u", Size, Done);
  return false;
}

// Decodes consecutive streams into Output, stream i ending at Ends[i]; a
// growing Output grows with what they decode.
bool DecodeTressleStreams(torvex_uint32 Type, torvex_uint8 const *Compressed, torvex_uint32 CompressedSize,
                          expansion_output *Output, torvex_uint32 const *Ends, torvex_uint32 StreamCount) {
  torvex_uint32 Consumed = 0, Start = 0;
  for (torvex_uint32 i = 0; i < StreamCount; ++i) {
    torvex_uint32 Used = 0;
    if (TressleDecompressTo(Output, Start, Ends[i] - Start, Compressed + Consumed, CompressedSize - Consumed,
                            &Used) != 0) {
      TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to decompress a damaged %s section", TypeName(Type));
      return false;
    }
    Consumed += Used;
    Start = Ends[i];
  }
  return true;
}

// Lays the state out in Buffer (from its start rounded up to the plan's
// alignment; null when it does not fit) or, without a buffer, allocates it.
file_decompressor *PlaceDecompressionState(torvex_uint32 Type, void *Buffer) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  file_decompressor *State;
  void *WorkArea = nullptr;
  AggrAllocPtr(&Plan, State);
  if (Type == Tressle2Compression) AggrAllocSizePtr(&Plan, TressleDecompressWorkAreaSize, WorkArea);
  if (!Buffer) {
    if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
    State->Owned = 1;
  } else {
    torvex_uintaddr Start = ((torvex_uintaddr)Buffer + 7) & ~(torvex_uintaddr)7;
    if (Start - (torvex_uintaddr)Buffer + Plan.TotalSize > DecompressionStateBufferSize) return nullptr;
    if (!EndAggrAllocInPlace(&Plan, (void *)Start)) return nullptr;
    State->Owned = 0;
  }
  State->Tressle = (tressle_decompression *)WorkArea;  // started by the caller
  return State;
}

bool FeedFileDecompression(file_decompressor *State, torvex_uint32 Size, void const *Data) {
  if (State->Type == NoCompression) {
    if (State->Overflow) return false;
    if (Size > State->Capacity - State->Written) {
      State->Overflow = 1;
      return false;
    }
    std::memcpy(State->Dest + State->Written, Data, Size);
    State->Written += Size;
    return true;
  }
  return TressleDecompressIncremental(State->Tressle, Data, Size);
}

}  // namespace

void *AllocateTressleWorkArea(torvex_uint64 LargestStream) {
  void *WorkArea = TorvexAllocate(64, TressleCompressWorkAreaSize);
  if (WorkArea) AskForLargePages(WorkArea, TressleCompressWorkAreaSize, LargestStream);
  return WorkArea;
}

torvex_uint64 TressleSectionBound(torvex_uint64 ExpandedSize, torvex_uint32 PartCount) {
  torvex_uint64 Bound = TressleCompressBound(ExpandedSize);
  return 16 * (torvex_uint64)PartCount + (Bound > ExpandedSize ? Bound : ExpandedSize);
}

file_compressor *BeginFileCompression(torvex_uint32 ExpandedSize, torvex_uint32 PartCount, torvex_uint32 Type,
                                      bool ByteReversed, file_writer *Writer, void *TressleWorkArea) {
  if (Type == Pelko0Compression) return nullptr;  // read only: writers never ask for it
  if (Type > Tressle2Compression) {
    LogUnrecognizedType(Type);
    return nullptr;
  }
  CheckParameter(Writer, CompressorLogOrigin, nullptr);
  CheckParameter(Type != Tressle2Compression || PartCount == 1, CompressorLogOrigin, nullptr);
  CheckParameter(Type != TressleCompression || PartCount > 0, CompressorLogOrigin, nullptr);
  CheckParameter(Type != Pelko1Compression || (PartCount > 0 && PartCount <= 0xFFFF), CompressorLogOrigin, nullptr);
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 64);
  file_compressor *Compressor;
  torvex_uint8 *Output = nullptr;
  void *WorkArea = nullptr;
  torvex_uint8 *Expanded = nullptr;
  torvex_uint64 Capacity = 0;
  AggrAllocPtr(&Plan, Compressor);
  if (IsTressleType(Type)) {
    Capacity = TressleSectionBound(ExpandedSize, PartCount);
    AggrAllocSizePtr(&Plan, Capacity, Output);
    if (!TressleWorkArea) AggrAllocSizePtr(&Plan, TressleCompressWorkAreaSize, WorkArea);
  } else if (Type == Pelko1Compression) {
    Capacity = (torvex_uint64)Pelko1RecordSize * PartCount + Pelko1CodedRoom(ExpandedSize, PartCount);
    AggrAllocSizePtr(&Plan, Capacity, Output);
    AggrAllocSizePtr(&Plan, Pelko1CompressWorkAreaSize(), WorkArea);
    AggrAllocSizePtr(&Plan, ExpandedSize, Expanded);
  }
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  if (IsTressleType(Type) && TressleWorkArea) WorkArea = TressleWorkArea;
  else if (IsTressleType(Type)) AskForLargePages(WorkArea, TressleCompressWorkAreaSize, ExpandedSize);
  Compressor->Expanded = Expanded;
  Compressor->ExpandedSize = ExpandedSize;
  Compressor->ExpandedUsed = 0;
  if (Type == Pelko1Compression) {
    BeginPelko1Stream(&Compressor->Pelko1, Output, PartCount, Output + Pelko1RecordSize * PartCount,
                      Pelko1CodedRoom(ExpandedSize, PartCount), WorkArea);
  }
  Compressor->Type = Type;
  Compressor->Writer = Writer;
  Compressor->ByteReversed = ByteReversed ? 1 : 0;
  Compressor->Written = 0;
  Compressor->PartCount = PartCount;
  Compressor->PartsDone = 0;
  Compressor->OK = 1;
  Compressor->OutputUsed = 0;
  Compressor->OutputCapacity = Capacity;
  Compressor->Output = Output;
  Compressor->WorkArea = WorkArea;
  Compressor->Stop = nullptr;
  return Compressor;
}

void SetFileCompressionStop(file_compressor *Compressor, torvex_uint8 const *Stop) {
  if (Compressor) Compressor->Stop = Stop;
}

bool CompressData(file_compressor *Compressor, torvex_uint32 Size, void const *Data) {
  CheckParameter(Compressor && (Data || Size == 0), CompressorLogOrigin, false);
  // Tressle streams look at the stop after each block.
  if (!IsTressleType(Compressor->Type) && IsCompressionStopped(Compressor)) {
    Compressor->OK = 0;
    return false;
  }
  if (Compressor->Type == NoCompression) {
    if (Size > 0 && !WriteBytes(Compressor->Writer, Size, Data)) {
      Compressor->OK = 0;
      return false;
    }
    Compressor->Written += Size;
    return true;
  }
  if (IsTressleType(Compressor->Type)) return CompressTresslePart(Compressor, Size, Data);
  if (Compressor->Type == Pelko1Compression) return CompressPelko1Part(Compressor, Size, Data);
  LogUnrecognizedType(Compressor->Type);
  return false;
}

bool CompressFromReader(file_compressor *Compressor, torvex_uint32 Size, file_reader *Reader) {
  CheckParameter(Compressor && Reader, CompressorLogOrigin, false);
  if (Compressor->Type == NoCompression) {
    torvex_uint32 Copied = 0;
    bool Copy = CopyReaderToWriter(Compressor->Writer, Reader, &Copied);
    Compressor->Written += Copied;
    if (!Copy) Compressor->OK = 0;
    return Copy;
  }
  if (!IsCodecType(Compressor->Type)) {
    LogUnrecognizedType(Compressor->Type);
    return false;
  }
  torvex_uint8 *Buffer = (torvex_uint8 *)TorvexAllocate(8, Size ? Size : 1);
  bool Result = Buffer && ReadWhole(Reader, Size, Buffer) && CompressData(Compressor, Size, Buffer);
  if (!Result) Compressor->OK = 0;
  TorvexDeallocate(Buffer);
  return Result;
}

bool EndFileCompression(file_compressor *Compressor, torvex_uint32 *CompressedSize, torvex_uint32 *StoredType) {
  CheckParameter(Compressor, CompressorLogOrigin, false);
  bool Result = false;
  if (StoredType) *StoredType = Compressor->Type;
  if (!CompressedSize) {
    LogParameterCheck(CompressorLogOrigin);
  } else if (Compressor->Type == Pelko1Compression) {
    Result = EndPelko1Compression(Compressor, CompressedSize, StoredType);
  } else if (Compressor->Type == NoCompression) {
    *CompressedSize = Compressor->Written;
    Result = Compressor->OK != 0;
  } else if (Compressor->OutputUsed > 0xFFFFFFFFu) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Compressed section data exceeds 4 GB");
    *CompressedSize = 0;
  } else {
    // A failed compressor writes nothing: its size 0 must not pass for a section.
    *CompressedSize = Compressor->OK ? (torvex_uint32)Compressor->OutputUsed : 0;
    Result = Compressor->OK &&
             (Compressor->OutputUsed == 0 ||
              WriteBytes(Compressor->Writer, (torvex_uint32)Compressor->OutputUsed, Compressor->Output));
  }
  TorvexDeallocate(Compressor);
  return Result;
}

bool DecompressDataTo(torvex_uint32 Type, bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed,
                      torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 ExpandedSize,
                      expansion_output *Output) {
  if (Type > Tressle2Compression) {
    LogUnrecognizedType(Type);
    return false;
  }
  CheckParameter((Compressed || CompressedSize == 0) && Output && ExpandedSize <= Output->Limit, CompressorLogOrigin,
                 false);
  torvex_uint8 const *In = (torvex_uint8 const *)Compressed;
  if ((Type != NoCompression && Type != Tressle2Compression) && (Start16 > Start8 || Start8 > ExpandedSize)) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Section parts at %u and %u do not fit in %u bytes", Start16, Start8,
              ExpandedSize);
    return false;
  }
  // Only the part records of the Pelko types are words of the container.
  // Every codec's output grows with what it decodes; plain data is as long
  // as it is stored and is reserved whole.
  if (Type == Pelko0Compression)
    return Pelko0DecompressTo(ByteReversed, CompressedSize, In, Start16, Start8, ExpandedSize, Output);
  if (Type == Pelko1Compression)
    return Pelko1DecompressTo(ByteReversed, CompressedSize, In, Start16, Start8, ExpandedSize, Output);
  if (Type == Tressle2Compression) return DecodeTressleStreams(Type, In, CompressedSize, Output, &ExpandedSize, 1);
  if (Type == TressleCompression) {
    torvex_uint32 const Ends[3] = {Start16, Start8, ExpandedSize};
    return DecodeTressleStreams(Type, In, CompressedSize, Output, Ends, 3);
  }
  if (CompressedSize < ExpandedSize) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Section data of %u bytes is shorter than its expanded size of %u bytes",
              CompressedSize, ExpandedSize);
    return false;
  }
  if (!ReserveExpansion(Output, ExpandedSize)) return false;
  if (ExpandedSize > 0) std::memcpy(Output->Bytes, In, ExpandedSize);
  return true;
}

bool DecompressData(torvex_uint32 Type, bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed,
                    torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 ExpandedSize, void *Dest) {
  if (Type > Tressle2Compression) {
    LogUnrecognizedType(Type);
    return false;
  }
  CheckParameter(Dest || ExpandedSize == 0, CompressorLogOrigin, false);
  expansion_output Output;
  BeginFixedExpansion(&Output, Dest, ExpandedSize);
  return DecompressDataTo(Type, ByteReversed, CompressedSize, Compressed, Start16, Start8, ExpandedSize, &Output);
}

namespace {

// BeginFileDecompression into Dest, or, with an Output, a type-4 stream into
// Output as it grows (Dest is then ignored).
file_decompressor *StartFileDecompression(torvex_uint32 Type, torvex_uint32 ExpandedSize, void *Dest,
                                          expansion_output *Output, void *Buffer) {
  if (Type > Tressle2Compression) {
    LogUnrecognizedType(Type);
    return nullptr;
  }
  if (Type != NoCompression && Type != Tressle2Compression) return nullptr;  // expanded one-shot only
  CheckParameter(Output ? Type == Tressle2Compression && ExpandedSize <= Output->Limit : Dest || ExpandedSize == 0,
                 CompressorLogOrigin, nullptr);
  file_decompressor *State = PlaceDecompressionState(Type, Buffer);
  if (!State) return nullptr;
  State->Type = Type;
  State->Dest = (torvex_uint8 *)Dest;
  BeginFixedExpansion(&State->Fixed, Dest, ExpandedSize);
  State->Capacity = ExpandedSize;
  State->Written = 0;
  State->Overflow = 0;
  if (Type == Tressle2Compression)
    State->Tressle = BeginTressleDecompressionTo(State->Tressle, Output ? Output : &State->Fixed, ExpandedSize);
  return State;
}

}  // namespace

file_decompressor *BeginFileDecompression(torvex_uint32 Type, torvex_uint32 ExpandedSize, void *Dest,
                                          void *Buffer) {
  return StartFileDecompression(Type, ExpandedSize, Dest, nullptr, Buffer);
}

bool EndFileDecompression(file_decompressor *State) {
  if (!State) return false;
  bool Result;
  if (State->Type == NoCompression) {
    Result = !State->Overflow && State->Written == State->Capacity;
    if (!Result) {
      TorvexLog(ErrorLog, CompressorLogOrigin, "Section data does not match its expanded size of %u bytes",
                State->Capacity);
    }
  } else {
    Result = EndTressleDecompression(State->Tressle) == 0;
    if (!Result) TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to decompress a damaged %s section", TypeName(State->Type));
  }
  if (State->Owned) TorvexDeallocate(State);
  return Result;
}

namespace {

bool ExpandFromReader(torvex_uint32 Offset, file_reader *Reader, torvex_uint32 Type, torvex_uint32 CompressedSize,
                      torvex_uint32 ExpandedSize, void *Dest, expansion_output *Output) {
  CheckParameter(Reader, CompressorLogOrigin, false);
  alignas(16) torvex_uint8 StateBuffer[DecompressionStateBufferSize];
  file_decompressor *State = StartFileDecompression(Type, ExpandedSize, Dest, Output, StateBuffer);
  if (!State) return false;
  bool Fed = true;
  if ((torvex_uint64)Offset + CompressedSize > 0xFFFFFFFFu) {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Compressed data at %u of %u bytes passes 4 GB", Offset, CompressedSize);
    Fed = false;
  }
  alignas(16) torvex_uint8 Piece[DecompressionPieceSize];
  for (torvex_uint32 At = 0; Fed && At < CompressedSize;) {
    torvex_uint32 Count = CompressedSize - At < DecompressionPieceSize ? CompressedSize - At : DecompressionPieceSize;
    if (ReadAtMost(Reader, Offset + At, Count, Piece) != Count) {
      TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to read %u compressed bytes at %u", Count, Offset + At);
      Fed = false;
    } else {
      Fed = FeedFileDecompression(State, Count, Piece);
      At += Count;
    }
  }
  bool Ended = EndFileDecompression(State);
  return Fed && Ended;
}

}  // namespace

bool DecompressFromReader(torvex_uint32 Offset, file_reader *Reader, torvex_uint32 Type, torvex_uint32 CompressedSize,
                          torvex_uint32 ExpandedSize, void *Dest) {
  return ExpandFromReader(Offset, Reader, Type, CompressedSize, ExpandedSize, Dest, nullptr);
}

bool DecompressFromReaderTo(torvex_uint32 Offset, file_reader *Reader, torvex_uint32 Type,
                            torvex_uint32 CompressedSize, torvex_uint32 ExpandedSize, expansion_output *Output) {
  CheckParameter(Output && ExpandedSize <= Output->Limit, CompressorLogOrigin, false);
  if (Type == Tressle2Compression)
    return ExpandFromReader(Offset, Reader, Type, CompressedSize, ExpandedSize, nullptr, Output);
  // Other types are no longer than they are stored: reserved whole.
  if (Type == NoCompression && !ReserveExpansion(Output, ExpandedSize)) return false;
  return ExpandFromReader(Offset, Reader, Type, CompressedSize, ExpandedSize, Output->Bytes, nullptr);
}
