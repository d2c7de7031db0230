/*
 * Implements the file_reader and file_writer records: shared CRC helpers, a growable memory
 * writer, a reader over borrowed bytes, a reader that joins sub-readers end to end, and two
 * generic routines built only on the record operations. Each implementation puts the head record
 * first, so the head pointer its operations receive is cast back to the full struct. A writer
 * folds bytes into its CRC only between BeginCRC and EndCRC. The joining reader maps a position in
 * the joined stream to a sub-reader through a table of start offsets.
 */
#include "torvex_file_io.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_file_format.h"
#include "torvex_log.h"
#include "torvex_memory.h"

void InitializeFileWriter(file_writer *Writer, file_writer_close *Close, file_writer_seek *Seek,
                          file_writer_write *Write) {
  Writer->Close = Close;
  Writer->Seek = Seek;
  Writer->Write = Write;
  Writer->CRCEnabled = 0;
  Writer->CRC = 0;
  Writer->Failed = 0;
}

// Starts the register at 0xFFFFFFFF because Crc32Update neither starts nor finishes; EndCRC
// supplies the final complement.
void BeginCRC(file_writer *Writer) {
  Writer->CRCEnabled = 1;
  Writer->CRC = 0xFFFFFFFFu;
}

// The finished value is stored back into CRC, so a second EndCRC complements it again. Called
// without BeginCRC after InitializeFileWriter, it returns ~0 = 0xFFFFFFFF.
torvex_uint32 EndCRC(file_writer *Writer) {
  Writer->CRCEnabled = 0;
  Writer->CRC = ~Writer->CRC;
  return Writer->CRC;
}

void UpdateWriterCRC(file_writer *Writer, torvex_uint32 Count, void const *Data) {
  if (Writer->CRCEnabled) Crc32Update(&Writer->CRC, Count, Data);
}

// ---------------------------------------------------------------------------
// Memory writer

namespace {

// Head must stay the first field, since CreateMemoryWriter hands out &Head and every operation
// casts it back. Position never exceeds Size, and Size never exceeds Capacity.
struct memory_writer {
  file_writer Head;
  torvex_uint32 Stolen;       // 1 once the buffer was handed out
  torvex_uint8 *Buffer;
  torvex_uint32 Capacity;
  torvex_int32 GrowthRounding;  // -1: none
  torvex_int32 InitialSize;
  torvex_uint32 Position;
  torvex_uint32 Size;         // the largest end written or sought to
};

// Makes room for Needed bytes (copying what was written) and raises Size to
// it, zeroing bytes that were never written. Logs and fails when the room
// cannot be had; the writer is then unchanged.
bool GrowMemoryWriter(memory_writer *Writer, torvex_uint64 Needed) {
  if (Needed > Writer->Capacity) {
    // Doubles from the current capacity, or starts at InitialSize when empty, and takes Needed
    // when that is still short. With InitialSize 100: Needed 30 gives 100; then Needed 150 gives
    // 200; Needed 500 gives 500. A positive GrowthRounding instead rounds Needed up, so 150 with
    // 64 gives 192.
    torvex_uint64 Capacity = Writer->Capacity ? 2 * (torvex_uint64)Writer->Capacity : (torvex_uint64)Writer->InitialSize;
    if (Writer->GrowthRounding > 0) {
      Capacity = (Needed + Writer->GrowthRounding - 1) / Writer->GrowthRounding * Writer->GrowthRounding;
    } else if (Capacity < Needed) {
      Capacity = Needed;
    }
    if (Capacity > 0xFFFFFFFFu) Capacity = 0xFFFFFFFFu;
    // A Needed past 4 GB is refused here instead of being allocated at the clamped capacity, and
    // it reaches the logged failure below.
    torvex_uint8 *Buffer = Needed <= 0xFFFFFFFFu ? (torvex_uint8 *)TorvexAllocate(4, Capacity) : nullptr;
    if (!Buffer) {
      TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to grow memory stream to requested size [r: %d curr: %d]",
                (torvex_int32)Needed, (torvex_int32)Writer->Capacity);
      return false;
    }
    // Only the first Size bytes hold data; the rest of the old buffer is not copied.
    if (Writer->Size) std::memcpy(Buffer, Writer->Buffer, Writer->Size);
    TorvexDeallocate(Writer->Buffer);
    Writer->Buffer = Buffer;
    Writer->Capacity = (torvex_uint32)Capacity;
  }
  // Zeroes the gap between the old end and Needed. Bytes skipped over by a seek therefore read as
  // zero, and a write overwrites its part right afterwards.
  if (Needed > Writer->Size) {
    std::memset(Writer->Buffer + Writer->Size, 0, (size_t)(Needed - Writer->Size));
    Writer->Size = (torvex_uint32)Needed;
  }
  return true;
}

bool WriteToMemory(file_writer *Head, torvex_uint32 Count, void const *Data) {
  CheckParameter(Head && (Data || Count == 0), FileWritingLogOrigin, false);
  memory_writer *Writer = (memory_writer *)Head;
  // The CRC is folded first, as the header asks of every Write. This happens before growth can
  // fail.
  UpdateWriterCRC(Head, Count, Data);
  // Computed in 64 bits so that Position + Count beyond 4 GB reaches GrowMemoryWriter and is
  // refused instead of wrapping.
  torvex_uint64 End = (torvex_uint64)Writer->Position + Count;
  if (End > Writer->Size && !GrowMemoryWriter(Writer, End)) {
    Head->Failed = 1;
    return false;
  }
  if (Count) std::memcpy(Writer->Buffer + Writer->Position, Data, Count);
  Writer->Position = (torvex_uint32)End;
  return true;
}

torvex_uint32 SeekInMemory(file_writer *Head, torvex_int32 Offset, torvex_int32 Origin) {
  CheckParameter(Head, FileWritingLogOrigin, 0);
  memory_writer *Writer = (memory_writer *)Head;
  torvex_int64 Target;
  switch (Origin) {
    case FileSeekFromStart: Target = Offset; break;
    // Counts back from the end: with Size 100 and Offset 10, the target is 90. Target is 64-bit so
    // that a result below zero can be detected.
    case FileSeekFromEnd: Target = (torvex_int64)Writer->Size - Offset; break;
    case FileSeekFromCurrent: Target = (torvex_int64)Writer->Position + Offset; break;
    // An unknown Origin returns 0 without moving and without setting Failed.
    default: return 0;
  }
  if (Target < 0) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Attempting to seek before beginning of a memory stream [r: %d]",
              (torvex_int32)Target);
    Head->Failed = 1;
    return 0;
  }
  // Seeking past the end grows the buffer. With Size 10, a seek to 16 raises Size to 16 and zeroes
  // bytes 10 to 15.
  if ((torvex_uint64)Target > Writer->Size && !GrowMemoryWriter(Writer, (torvex_uint64)Target)) {
    Head->Failed = 1;
    return 0;
  }
  Writer->Position = (torvex_uint32)Target;
  return Writer->Position;
}

void CloseMemoryWriter(file_writer *Head) {
  if (!Head) return;
  memory_writer *Writer = (memory_writer *)Head;
  // A buffer grown after a steal is the writer's own again.
  TorvexDeallocate(Writer->Buffer);
  TorvexDeallocate(Writer);
}

}  // namespace

// No buffer exists until the first write or seek past 0. That first growth uses InitialSize.
file_writer *CreateMemoryWriter(torvex_int32 InitialSize) {
  CheckParameter(InitialSize >= 1, FileWritingLogOrigin, nullptr);
  memory_writer *Writer = (memory_writer *)TorvexAllocate(alignof(memory_writer), sizeof(memory_writer));
  if (!Writer) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to allocate a memory writer...");
    return nullptr;
  }
  InitializeFileWriter(&Writer->Head, CloseMemoryWriter, SeekInMemory, WriteToMemory);
  Writer->Stolen = 0;
  Writer->Buffer = nullptr;
  Writer->Capacity = 0;
  Writer->GrowthRounding = -1;
  Writer->InitialSize = InitialSize;
  Writer->Position = 0;
  Writer->Size = 0;
  return &Writer->Head;
}

// The outputs are cleared before the Stolen test, so a refused second steal still yields null and
// 0. Capacity is reset to 0, so the next growth starts again from InitialSize.
bool StealMemoryWriterBuffer(file_writer *Head, void **Buffer, torvex_uint32 *Size) {
  CheckParameter(Head && Buffer && Size, FileWritingLogOrigin, false);
  memory_writer *Writer = (memory_writer *)Head;
  *Buffer = nullptr;
  *Size = 0;
  if (Writer->Stolen) return false;
  *Buffer = Writer->Buffer;
  *Size = Writer->Size;
  Writer->Stolen = 1;
  Writer->Buffer = nullptr;
  Writer->Capacity = 0;
  Writer->Position = 0;
  Writer->Size = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Memory reader

namespace {

struct memory_reader {
  file_reader Head;
  torvex_int32 Size;
  torvex_uint8 const *Data;  // not owned
};

// Position equal to Size is allowed and reads 0 bytes. With Size 10, Position 8 and Count 5, it
// copies 2 bytes and returns 2.
torvex_uint32 ReadFromMemory(file_reader *Head, torvex_uint32 Position, torvex_uint32 Count, void *Buffer) {
  memory_reader *Reader = (memory_reader *)Head;
  CheckParameter(Reader && Position <= (torvex_uint32)Reader->Size, FileReadingLogOrigin, 0);
  torvex_uint32 Left = (torvex_uint32)Reader->Size - Position;
  if (Count > Left) Count = Left;
  CheckParameter(Buffer || Count == 0, FileReadingLogOrigin, 0);
  if (Count) std::memcpy(Buffer, Reader->Data + Position, Count);
  return Count;
}

bool GetMemoryReaderSize(file_reader *Head, torvex_uint32 *Size) {
  CheckParameter(Head && Size, FileReadingLogOrigin, false);
  *Size = (torvex_uint32)((memory_reader *)Head)->Size;
  return true;
}

void CloseMemoryReader(file_reader *Head) { TorvexDeallocate(Head); }

}  // namespace

file_reader *CreateMemoryReader(torvex_int32 Size, void const *Data) {
  CheckParameter(Size >= 0 && (Data || Size == 0), FileReadingLogOrigin, nullptr);
  memory_reader *Reader = (memory_reader *)TorvexAllocate(alignof(memory_reader), sizeof(memory_reader));
  if (!Reader) return nullptr;
  Reader->Head.Close = CloseMemoryReader;
  Reader->Head.ReadAtMost = ReadFromMemory;
  Reader->Head.GetSize = GetMemoryReaderSize;
  Reader->Size = Size;
  Reader->Data = (torvex_uint8 const *)Data;
  return &Reader->Head;
}

// ---------------------------------------------------------------------------
// Catenating reader

namespace {

// The tag lets GetCatenatingReader refuse a head that was not built by CreateCatenatingReader
// before any of its fields are used.
enum : torvex_uint32 { CatenatingReaderTag = 0x2BADC73Au };

struct catenating_reader {
  file_reader Head;
  torvex_uint32 Tag;  // CatenatingReaderTag
  torvex_uint32 TotalSize;
  torvex_int32 ReaderCount;
  file_reader **Readers;   // the caller's
  torvex_uint32 *Sizes;
  torvex_uint32 *Offsets;  // start of each sub-reader in the joined stream
  torvex_uint8 *Zero;      // one zero byte
};

catenating_reader *GetCatenatingReader(file_reader *Head) {
  catenating_reader *Reader = (catenating_reader *)Head;
  return Reader && Reader->Tag == CatenatingReaderTag ? Reader : nullptr;
}

// Walks the sub-readers in order, skips those ending at or before the current position, and reads
// each overlap in turn. With sizes 10 and 20 (offsets 0 and 10), Position 8 and Count 5, it reads
// 2 bytes at 8 from reader 0, then 3 bytes at 0 from reader 1, and returns 5.
torvex_uint32 ReadCatenated(file_reader *Head, torvex_uint32 Position, torvex_uint32 Count, void *Buffer) {
  // Position and Count are unsigned here; values that would be negative as
  // signed numbers are refused like negative ones.
  CheckParameter(Buffer && Position < 0x80000000u && Count < 0x80000000u, FileReadingLogOrigin, 0);
  catenating_reader *Reader = GetCatenatingReader(Head);
  CheckParameter(Reader, FileReadingLogOrigin, 0);
  if (Position >= Reader->TotalSize || Count == 0) return 0;
  // Cuts the request at the joined end, so the loop can always satisfy it from the sub-readers.
  if (Count > Reader->TotalSize - Position) Count = Reader->TotalSize - Position;
  torvex_uint32 Done = 0;
  for (torvex_int32 i = 0; i < Reader->ReaderCount && Done < Count; ++i) {
    torvex_uint32 Start = Reader->Offsets[i], End = Start + Reader->Sizes[i];
    torvex_uint32 At = Position + Done;
    if (At >= End) continue;
    torvex_uint32 Want = End - At < Count - Done ? End - At : Count - Done;
    // A short sub-read discards the bytes already copied and returns 0 for the whole request.
    if (ReadAtMost(Reader->Readers[i], At - Start, Want, (torvex_uint8 *)Buffer + Done) != Want) {
      TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read expected number of bytes from a sub-Reader");
      return 0;
    }
    Done += Want;
  }
  return Done;
}

bool GetCatenatedSize(file_reader *Head, torvex_uint32 *Size) {
  catenating_reader *Reader = GetCatenatingReader(Head);
  CheckParameter(Reader && Size, FileReadingLogOrigin, false);
  *Size = Reader->TotalSize;
  return true;
}

// Frees only the single aggregate block. The sub-readers are not closed.
void CloseCatenatingReader(file_reader *Head) {
  catenating_reader *Reader = GetCatenatingReader(Head);
  CheckParameter(Reader, FileReadingLogOrigin, );
  TorvexDeallocate(Reader);
}

}  // namespace

// One aggregate allocation holds the record, the three arrays and the zero byte. Freeing Reader
// alone therefore releases everything on the failure paths below.
file_reader *CreateCatenatingReader(torvex_int32 ReaderCount, file_reader *const *Readers) {
  CheckParameter(ReaderCount >= 0 && (Readers || ReaderCount == 0), FileReadingLogOrigin, nullptr);
  for (torvex_int32 i = 0; i < ReaderCount; ++i) CheckParameter(Readers[i], FileReadingLogOrigin, nullptr);
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  catenating_reader *Reader;
  AggrAllocPtr(&Plan, Reader);
  file_reader **SubReaders;
  torvex_uint32 *Sizes, *Offsets;
  torvex_uint8 *Zero;
  AggrAllocArrayPtr(&Plan, (torvex_uint64)ReaderCount, SubReaders);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)ReaderCount, Sizes);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)ReaderCount, Offsets);
  AggrAllocArrayPtr(&Plan, 1, Zero);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  // A 64-bit running sum. Offsets[i] is the total of all earlier sizes, and exceeding 4 GB is
  // caught after the loop.
  torvex_uint64 Total = 0;
  for (torvex_int32 i = 0; i < ReaderCount; ++i) {
    SubReaders[i] = Readers[i];
    Offsets[i] = (torvex_uint32)Total;
    if (!GetReaderSize(Readers[i], &Sizes[i])) {
      TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to obtain reader size in CatenatingReader");
      TorvexDeallocate(Reader);
      return nullptr;
    }
    Total += Sizes[i];
  }
  if (Total > 0xFFFFFFFFu) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Catenated readers are too large (> 4 gigs)");
    TorvexDeallocate(Reader);
    return nullptr;
  }
  Reader->Head.Close = CloseCatenatingReader;
  Reader->Head.ReadAtMost = ReadCatenated;
  Reader->Head.GetSize = GetCatenatedSize;
  Reader->Tag = CatenatingReaderTag;
  Reader->TotalSize = (torvex_uint32)Total;
  Reader->ReaderCount = ReaderCount;
  Reader->Readers = SubReaders;
  Reader->Sizes = Sizes;
  Reader->Offsets = Offsets;
  Reader->Zero = Zero;
  Zero[0] = 0;
  return &Reader->Head;
}

// ---------------------------------------------------------------------------
// Generic routines

bool CopyReaderToWriter(file_writer *Writer, file_reader *Reader, torvex_uint32 *BytesCopied) {
  // Cleared before the parameter check, so a caller sees 0 on every early return.
  if (BytesCopied) *BytesCopied = 0;
  CheckParameter(Writer && Reader, FileOperationsLogOrigin, false);
  torvex_uint32 Size = 0;
  if (!GetReaderSize(Reader, &Size)) {
    TorvexLog(ErrorLog, FileOperationsLogOrigin, "Unable to obtain the size of the reader to copy");
    return false;
  }
  enum : torvex_uint32 { CopyBlockSize = 65536 };
  torvex_uint8 *Block = (torvex_uint8 *)TorvexAllocate(4, CopyBlockSize);
  if (!Block) return false;
  torvex_uint32 Position = 0;
  bool Written = true;
  while (Written && Position < Size) {
    // Reads at most 64 KB each round, with the last round taking what remains: a 150000-byte
    // reader takes 65536, 65536 and then 18928.
    torvex_uint32 Want = Size - Position < CopyBlockSize ? Size - Position : (torvex_uint32)CopyBlockSize;
    torvex_uint32 Got = ReadAtMost(Reader, Position, Want, Block);
    // A zero-byte read, or a count larger than asked, ends the loop with Written still true.
    // Position then stays below Size, which the log after the loop reports. A failed write also
    // ends the loop, but without that log.
    if (Got == 0 || Got > Want) break;
    Written = WriteBytes(Writer, Got, Block);
    if (Written) Position += Got;
  }
  TorvexDeallocate(Block);
  // Counts only bytes that were written, not a final block that was read but failed to write.
  if (BytesCopied) *BytesCopied = Position;
  if (Written && Position < Size) {
    TorvexLog(ErrorLog, FileOperationsLogOrigin, "Unable to read %u of %u bytes to copy", Size - Position, Size);
  }
  return Written && Position == Size;
}

torvex_uint32 AlignWriter(file_writer *Writer, torvex_uint32 Alignment) {
  // The power-of-two test also lets 0 through, since 0 & (0 - 1) is 0. The next line turns that
  // case into a no-op.
  CheckParameter(Writer && (Alignment & (Alignment - 1)) == 0, FileWritingLogOrigin, 0);
  if (Alignment <= 1) return 0;
  torvex_uint32 Position = GetWriterPosition(Writer);
  // At position 13 with Alignment 4, AlignFileOffset gives 16, so 3 zero bytes are written. Each
  // goes through Write and, while it is on, the CRC.
  torvex_uint32 Count = (torvex_uint32)(AlignFileOffset(Position, Alignment) - Position);
  static torvex_uint8 const Zero = 0;
  for (torvex_uint32 i = 0; i < Count; ++i) {
    if (!WriteBytes(Writer, 1, &Zero)) return i;
  }
  return Count;
}
