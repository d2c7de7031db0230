#include "torvex_file_reading.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_compression.h"
#include "torvex_file_io.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_tressle.h"

namespace {

// The smallest header that still holds SectionTableOffset and SectionCount,
// and the largest table offset and header size any revision writes.
enum : torvex_uint32 {
  MinimumSectionTableOffset = 20,
  MinimumHeaderSize = TorvexMagicBlockSize + MinimumSectionTableOffset,
  MaximumHeaderSize = TorvexSectionTableFileOffset + TorvexFileSectionSize * TorvexStandardSectionCount,
};

void SwapWordsInPlace(torvex_uint8 *Bytes, torvex_uint64 WordCount) {
  for (torvex_uint64 i = 0; i < WordCount; ++i, Bytes += 4) {
    torvex_uint8 b0 = Bytes[0], b1 = Bytes[1];
    Bytes[0] = Bytes[3];
    Bytes[1] = Bytes[2];
    Bytes[2] = b1;
    Bytes[3] = b0;
  }
}

void SwapHalfWordsInPlace(torvex_uint8 *Bytes, torvex_uint64 HalfWordCount) {
  for (torvex_uint64 i = 0; i < HalfWordCount; ++i, Bytes += 2) {
    torvex_uint8 b0 = Bytes[0];
    Bytes[0] = Bytes[1];
    Bytes[1] = b0;
  }
}

// The first table entry with the same pointer size and byte order: entries
// 0-3 cover all four platforms, so every file reads back with one of them.
torvex_magic_value const &GetCanonicalMagicValue(torvex_uint32 PointerBits, bool LittleEndian) {
  for (torvex_known_magic_value const &Known : KnownMagicValues)
    if (Known.PointerBits == PointerBits && (Known.LittleEndian != 0) == LittleEndian) return Known.Magic;
  return KnownMagicValues[0].Magic;
}

// Whether [Offset, Offset + Size) lies inside a file of FileSize bytes.
bool RangeInFile(torvex_uint32 Offset, torvex_uint64 Size, torvex_uint32 FileSize) {
  return (torvex_uint64)Offset + Size <= FileSize;
}

// Whether a compressed section of StoredSize bytes can expand to
// ExpandedSize: what its streams can produce bounds it, so a claimed size
// the data cannot fill is refused before anything is allocated. The bound
// of a Tressle stream is still about 10,900 times what it stores, and a
// Pelko stream can code a long match in a tiny fraction of a bit, so nothing
// bounds it here: every compressed section grows with what it decodes
// instead (ExpandSection).
bool CanExpandTo(torvex_uint32 CompressionType, torvex_uint64 StoredSize, torvex_uint64 ExpandedSize) {
  if (CompressionType == NoCompression) return StoredSize >= ExpandedSize;
  if (CompressionType == TressleCompression || CompressionType == Tressle2Compression)
    return ExpandedSize <= TressleExpansionBound(StoredSize);
  return true;
}

bool CheckArrayEntry(torvex_uint32 CompressionType, torvex_uint32 Offset, torvex_uint32 Count,
                     torvex_uint32 RecordSize, torvex_uint32 FileSize) {
  if (Count == 0) return true;
  torvex_uint64 Size = (torvex_uint64)Count * RecordSize;
  if (CompressionType == Tressle2Compression)
    return Size <= MaximumExpandedSectionSize && RangeInFile(Offset, 4, FileSize) &&
           CanExpandTo(Tressle2Compression, FileSize - (torvex_uint64)Offset - 4, Size);
  return RangeInFile(Offset, Size, FileSize);
}

// Whether Reader holds Size bytes at Offset.
bool ReaderHolds(file_reader *Reader, torvex_uint32 Offset, torvex_uint64 Size) {
  torvex_uint32 ReaderSize = 0;
  return GetReaderSize(Reader, &ReaderSize) && RangeInFile(Offset, Size, ReaderSize);
}

// Reads a section's stored bytes whole, with four spare bytes beyond them
// (the Pelko decoders read none of them); null after "Unable to read %u bytes
// of section data at %u" or a failed allocation.
torvex_uint8 *ReadStoredSectionBytes(file_reader *Reader, torvex_file_section const *Entry) {
  torvex_uint8 *Buffer = (torvex_uint8 *)TorvexAllocate(4, (torvex_uint64)Entry->StoredSize + 4);
  if (Buffer && ReadAtMost(Reader, Entry->DataOffset, Entry->StoredSize, Buffer) != Entry->StoredSize) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read %u bytes of section data at %u", Entry->StoredSize,
              Entry->DataOffset);
    TorvexDeallocate(Buffer);
    return nullptr;
  }
  return Buffer;
}

// Streams this system writes expand a few times over; a first block of 16
// times the stored bytes holds nearly all of them at once, and is a small
// factor of the data even when the stream is damaged.
torvex_uint64 FirstExpansionBlock(torvex_uint64 StoredSize) { return 16 * StoredSize; }

// Expands a compressed section into a block of RoundedSize bytes at
// Alignment that grows with what the stream produces: a stream's claimed
// size may be far beyond what its bytes hold, and it is refused as soon as it
// ends short, runs long or is damaged, having cost about what it decoded. A
// Tressle2 stream is expanded straight from the reader in pieces, the other
// types from their stored bytes read whole. Null on failure.
torvex_uint8 *ExpandSection(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed,
                            torvex_uint64 RoundedSize, torvex_uint64 Alignment) {
  expansion_output Output;
  BeginGrowingExpansion(&Output, RoundedSize, Alignment, FirstExpansionBlock(Entry->StoredSize));
  bool Expanded;
  if (Entry->CompressionType == Tressle2Compression) {
    Expanded = DecompressFromReaderTo(Entry->DataOffset, Reader, Tressle2Compression, Entry->StoredSize,
                                      Entry->ExpandedSize, &Output);
  } else {
    torvex_uint8 *Buffer = ReadStoredSectionBytes(Reader, Entry);
    Expanded = Buffer && DecompressDataTo(Entry->CompressionType, ByteReversed, Entry->StoredSize, Buffer,
                                          Entry->Start16, Entry->Start8, Entry->ExpandedSize, &Output);
    TorvexDeallocate(Buffer);
  }
  if (!Expanded || !ReserveExpansion(&Output, RoundedSize)) {
    FreeExpansion(&Output);
    return nullptr;
  }
  return Output.Bytes;
}

// Expands a Tressle2 array of Size bytes whose stream (CompressedSize bytes)
// follows its size word at Offset into Output, in host byte order.
bool ExpandArrayBlock(torvex_uint32 Offset, file_reader *Reader, bool ByteReversed, torvex_uint32 CompressedSize,
                      torvex_uint32 Size, expansion_output *Output) {
  if (!DecompressFromReaderTo(Offset + 4, Reader, Tressle2Compression, CompressedSize, Size, Output)) return false;
  if (ByteReversed) SwapWordsInPlace(Output->Bytes, ((torvex_uint64)Size + 3) / 4);
  return true;
}

bool ReadRecordArray(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed,
                     torvex_uint32 Offset, torvex_uint32 Count, torvex_uint32 RecordSize, void **Records) {
  CheckParameter(Reader && Entry && Records, FileReadingLogOrigin, false);
  if (Count == 0) {
    *Records = nullptr;
    return true;
  }
  torvex_uint64 Size = (torvex_uint64)Count * RecordSize;
  if (Size > MaximumExpandedSectionSize) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read an array of %u records", Count);
    *Records = nullptr;
    return false;
  }
  torvex_uint32 Type = Entry->CompressionType == Tressle2Compression ? Tressle2Compression : NoCompression;
  // Only what the stored data can fill is allocated: a plain array's bytes
  // must all be in the file, a compressed one's stream must be able to
  // expand to it.
  torvex_uint32 CompressedSize = 0;
  bool Fillable = Type == NoCompression
                      ? ReaderHolds(Reader, Offset, Size)
                      : ReadBlockSwapped(Offset, Reader, ByteReversed, 4, &CompressedSize) &&
                            ReaderHolds(Reader, Offset, 4 + (torvex_uint64)CompressedSize) &&
                            CanExpandTo(Type, CompressedSize, Size);
  if (!Fillable) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read an array of %u records", Count);
    *Records = nullptr;
    return false;
  }
  void *Buffer = *Records;
  if (!Buffer && Type == Tressle2Compression) {
    // Grown with what the stream decodes, as a section is.
    expansion_output Output;
    BeginGrowingExpansion(&Output, Size, 4, FirstExpansionBlock(CompressedSize));
    if (!ExpandArrayBlock(Offset, Reader, ByteReversed, CompressedSize, (torvex_uint32)Size, &Output)) {
      FreeExpansion(&Output);
      *Records = nullptr;
      return false;
    }
    *Records = Output.Bytes;
    return true;
  }
  bool Owned = Buffer == nullptr;
  if (Owned) Buffer = TorvexAllocate(4, Size);
  if (!Buffer) return false;
  if (!ReadArrayBlock(Offset, Reader, ByteReversed, Type, (torvex_uint32)Size, Buffer)) {
    if (Owned) TorvexDeallocate(Buffer);
    *Records = nullptr;
    return false;
  }
  *Records = Buffer;
  return true;
}

}  // namespace

bool ReadBlockSwapped(torvex_uint32 Position, file_reader *Reader, bool ByteReversed, torvex_uint32 Count,
                      void *Destination) {
  CheckParameter(Reader && (Destination || Count == 0), FileReadingLogOrigin, false);
  if (Count == 0) return true;
  if (ReadAtMost(Reader, Position, Count, Destination) != Count) return false;
  if (ByteReversed) SwapWordsInPlace((torvex_uint8 *)Destination, ((torvex_uint64)Count + 3) / 4);
  return true;
}

bool ReadFileHeader(file_reader *Reader, bool ByteReversed, torvex_uint32 HeaderSize,
                    torvex_file_header *Header) {
  CheckParameter(Reader && Header && HeaderSize >= MinimumHeaderSize, FileReadingLogOrigin, false);
  if (!ReadBlockSwapped(TorvexMagicBlockSize, Reader, ByteReversed, HeaderSize - TorvexMagicBlockSize, Header)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read file header");
    return false;
  }
  torvex_uint32 TableOffset = Header->SectionTableOffset;
  if (TableOffset < MinimumSectionTableOffset || TableOffset > LoadedSectionTableOffset ||
      TableOffset > HeaderSize - TorvexMagicBlockSize) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File section table offset %u does not fit header size %u",
              TableOffset, HeaderSize);
    return false;
  }
  torvex_uint32 TableSize = HeaderSize - TorvexMagicBlockSize - TableOffset;
  if (TableOffset < LoadedSectionTableOffset) {
    // An older, shorter header: the fields it lacks read as zero.
    CheckParameter(TableSize % TorvexFileSectionSize == 0, FileReadingLogOrigin, false);
    torvex_uint8 *Bytes = (torvex_uint8 *)Header;
    MoveMemoryBytes(TableSize, Bytes + TableOffset, Bytes + LoadedSectionTableOffset);
    memset(Bytes + TableOffset, 0, LoadedSectionTableOffset - TableOffset);
    Header->SectionTableOffset = LoadedSectionTableOffset;
  }
  torvex_uint32 EntriesRead = TableSize / TorvexFileSectionSize;
  if (Header->SectionCount > EntriesRead) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File section count %u exceeds the %u table entries",
              Header->SectionCount, EntriesRead);
    return false;
  }
  return true;
}

bool CheckFileSection(torvex_file_section const *Entry, torvex_int32 Section, torvex_uint32 FileSize) {
  CheckParameter(Entry, FileReadingLogOrigin, false);
  char const *Invalid = nullptr;
  if (Entry->StoredSize != 0 && !RangeInFile(Entry->DataOffset, Entry->StoredSize, FileSize))
    Invalid = "data range";
  else if (Entry->CompressionType == NoCompression && Entry->StoredSize < Entry->ExpandedSize)
    Invalid = "stored size";
  else if (Entry->ExpandedSize > MaximumExpandedSectionSize ||
           !CanExpandTo(Entry->CompressionType, Entry->StoredSize, Entry->ExpandedSize))
    Invalid = "expanded size";
  else if (Entry->Start16 > Entry->Start8 || Entry->Start8 > Entry->ExpandedSize)
    Invalid = "part offsets";
  else if (Entry->Alignment > MaximumSectionAlignment)
    Invalid = "alignment";
  else if (!CheckArrayEntry(Entry->CompressionType, Entry->FixupOffset, Entry->FixupCount,
                            TorvexPointerFixupSize, FileSize))
    Invalid = "fix-up array";
  else if (!CheckArrayEntry(Entry->CompressionType, Entry->MarshallingOffset, Entry->MarshallingCount,
                            TorvexMixedMarshallingEntrySize, FileSize))
    Invalid = "marshalling array";
  if (!Invalid) return true;
  TorvexLog(ErrorLog, FileReadingLogOrigin, "File section %d has an invalid %s", Section, Invalid);
  return false;
}

bool CheckFileHeader(torvex_file_header const *Header, torvex_uint32 FileSize) {
  CheckParameter(Header, FileReadingLogOrigin, false);
  if (Header->SectionCount > TorvexStandardSectionCount) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File section count %u is out of range", Header->SectionCount);
    return false;
  }
  torvex_file_section const *Table = GetFileSectionTable((torvex_file_header *)Header);
  for (torvex_uint32 i = 0; i < Header->SectionCount; ++i)
    if (!CheckFileSection(&Table[i], (torvex_int32)i, FileSize)) return false;
  return true;
}

torvex_file_header *ReadMagicAndHeader(file_reader *Reader, bool *ByteReversed, bool *Pointers32,
                                       torvex_file_magic_block *MagicBlock) {
  CheckParameter(Reader && MagicBlock, FileReadingLogOrigin, nullptr);
  torvex_uint8 Bytes[TorvexMagicBlockSize];
  if (ReadAtMost(Reader, 0, TorvexMagicBlockSize, Bytes) != TorvexMagicBlockSize) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read magic value");
    return nullptr;
  }
  torvex_file_magic_block Block;
  LoadMagicBlock(Bytes, false, &Block);
  torvex_uint32 PointerBits = 0;
  bool LittleEndian = true;
  if (!GetMagicValueProperties(Block.Magic, &PointerBits, &LittleEndian)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File is not a Torvex file");
    return nullptr;
  }
  bool Reversed = !LittleEndian;
  LoadMagicBlock(Bytes, Reversed, &Block);
  Block.Magic = GetCanonicalMagicValue(PointerBits, LittleEndian);
  *MagicBlock = Block;
  if (ByteReversed) *ByteReversed = Reversed;
  if (Pointers32) *Pointers32 = PointerBits != 64;
  if (Block.HeaderFormat != 0) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File has an unrecognized header format (%d)", Block.HeaderFormat);
    return nullptr;
  }
  torvex_uint32 FileSize = 0;
  if (!GetReaderSize(Reader, &FileSize)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read file header");
    return nullptr;
  }
  torvex_uint32 HeaderSize = Block.HeaderSize;
  if (HeaderSize < MinimumHeaderSize || HeaderSize > MaximumHeaderSize || HeaderSize > FileSize) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File header size %u is out of range", HeaderSize);
    return nullptr;
  }
  // Room for a 72-byte header followed by the table, also when an older
  // table is moved up to 72.
  torvex_uint32 BufferSize =
      (HeaderSize > LoadedSectionTableOffset ? HeaderSize : LoadedSectionTableOffset) + TorvexMagicBlockSize;
  torvex_file_header *Header = (torvex_file_header *)TorvexAllocate(4, BufferSize);
  if (!Header) return nullptr;
  memset(Header, 0, BufferSize);
  if (!ReadFileHeader(Reader, Reversed, HeaderSize, Header)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to read file header");
    TorvexDeallocate(Header);
    return nullptr;
  }
  if (!CheckFileHeader(Header, FileSize)) {
    TorvexDeallocate(Header);
    return nullptr;
  }
  return Header;
}

torvex_file *ReadPartialFileFromReader(file_reader *Reader) {
  CheckParameter(Reader, FileReadingLogOrigin, nullptr);
  torvex_file_magic_block MagicBlock;
  bool Reversed = false;
  torvex_file_header *Header = ReadMagicAndHeader(Reader, &Reversed, nullptr, &MagicBlock);
  if (!Header) return nullptr;
  if (Header->Version != TorvexFileVersion)
    TorvexLog(WarningLog, FileReadingLogOrigin, "File is file format revision %d (current version is %d)",
              Header->Version, TorvexFileVersion);
  torvex_int32 SectionCount = (torvex_int32)Header->SectionCount;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocZeroFill(&Plan, true);
  torvex_file *File;
  torvex_file_magic_block *Magic;
  void **SectionData;
  torvex_uint8 *InHostOrder, *NotOwned;
  AggrAllocPtr(&Plan, File);
  AggrAllocPtr(&Plan, Magic);
  AggrAllocArrayPtr(&Plan, SectionCount, SectionData);
  AggrAllocArrayPtr(&Plan, SectionCount, InHostOrder);
  AggrAllocArrayPtr(&Plan, SectionCount, NotOwned);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) {
    TorvexDeallocate(Header);
    return nullptr;
  }
  *Magic = MagicBlock;
  File->ByteReversed = Reversed ? 1 : 0;
  File->Header = Header;
  File->Magic = Magic;
  File->SectionCount = SectionCount;
  File->SectionData = SectionData;
  File->SectionInHostOrder = InHostOrder;
  File->SectionNotOwned = NotOwned;
  return File;
}

void *LoadSectionData(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed) {
  CheckParameter(Reader && Entry, FileReadingLogOrigin, nullptr);
  torvex_uint32 ExpandedSize = Entry->ExpandedSize;
  if (ExpandedSize == 0) return nullptr;
  if (ExpandedSize > MaximumExpandedSectionSize) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to load a section of %u bytes", ExpandedSize);
    return nullptr;
  }
  torvex_uint32 Type = Entry->CompressionType;
  if (!ReaderHolds(Reader, Entry->DataOffset, Entry->StoredSize) ||
      !CanExpandTo(Type, Entry->StoredSize, ExpandedSize)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to load a section of %u bytes from %u stored bytes",
              ExpandedSize, Entry->StoredSize);
    return nullptr;
  }
  torvex_uint64 RoundedSize = ((torvex_uint64)ExpandedSize + 3) & ~(torvex_uint64)3;
  torvex_uint64 Alignment = Entry->Alignment;
  if (Alignment == 0) {
    LogParameterCheck(MemoryLogOrigin);
    Alignment = 4;
  }
  torvex_uint8 *Data;
  if (Type == NoCompression) {
    // Plain bytes: all of them are in the file (ReaderHolds).
    Data = (torvex_uint8 *)TorvexAllocate(Alignment, RoundedSize);
    if (!Data) return nullptr;
    if (ReadAtMost(Reader, Entry->DataOffset, ExpandedSize, Data) != ExpandedSize) {
      TorvexDeallocate(Data);
      return nullptr;
    }
  } else if (Type <= Tressle2Compression) {
    Data = ExpandSection(Reader, Entry, ByteReversed, RoundedSize, Alignment);
    if (!Data) return nullptr;
  } else {
    TorvexLog(ErrorLog, CompressorLogOrigin, "Unrecognized compression type %d", Type);
    return nullptr;
  }
  // Padding beyond the expanded size reads as zero.
  memset(Data + ExpandedSize, 0, (size_t)(RoundedSize - ExpandedSize));
  return Data;
}

bool ReadFileSection(file_reader *Reader, torvex_file *File, torvex_int32 Section) {
  CheckParameter(File && File->Header && Section >= 0 && Section < File->SectionCount, FileReadingLogOrigin,
                 false);
  if (File->SectionData[Section]) {
    TorvexLog(WarningLog, FileReadingLogOrigin, "Ignored request to read already populated file section %d",
              Section);
    return true;
  }
  torvex_file_section const *Entry = &GetFileSectionTable(File->Header)[Section];
  torvex_uint8 *Data = (torvex_uint8 *)LoadSectionData(Reader, Entry, File->ByteReversed != 0);
  File->SectionData[Section] = Data;
  File->SectionNotOwned[Section] = 0;
  if (Data && File->ByteReversed) {
    // The table was checked: Start16 <= Start8 <= ExpandedSize.
    SwapWordsInPlace(Data, Entry->Start16 / 4);
    SwapHalfWordsInPlace(Data + Entry->Start16, (Entry->Start8 - Entry->Start16) / 2);
  }
  File->SectionInHostOrder[Section] = File->ByteReversed ? 0 : 1;
  return Data || Entry->ExpandedSize == 0;
}

bool ReadArrayBlock(torvex_uint32 Offset, file_reader *Reader, bool ByteReversed, torvex_uint32 Type,
                    torvex_uint32 Size, void *Destination) {
  CheckParameter(Reader && (Destination || Size == 0), FileReadingLogOrigin, false);
  if (Type == NoCompression) return ReadBlockSwapped(Offset, Reader, ByteReversed, Size, Destination);
  if (Type != Tressle2Compression) return false;
  torvex_uint32 CompressedSize = 0;
  if (!ReadBlockSwapped(Offset, Reader, ByteReversed, 4, &CompressedSize)) return false;
  expansion_output Output;
  BeginFixedExpansion(&Output, Destination, Size);
  return ExpandArrayBlock(Offset, Reader, ByteReversed, CompressedSize, Size, &Output);
}

bool ReadPointerFixupArray(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed,
                           torvex_pointer_fixup **Records) {
  CheckParameter(Entry && Records, FileReadingLogOrigin, false);
  return ReadRecordArray(Reader, Entry, ByteReversed, Entry->FixupOffset, Entry->FixupCount,
                         TorvexPointerFixupSize, (void **)Records);
}

bool ReadMarshallingArray(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed,
                          torvex_mixed_marshalling_entry **Records) {
  CheckParameter(Entry && Records, FileReadingLogOrigin, false);
  return ReadRecordArray(Reader, Entry, ByteReversed, Entry->MarshallingOffset, Entry->MarshallingCount,
                         TorvexMixedMarshallingEntrySize, (void **)Records);
}

void FreeFileSection(torvex_file *File, torvex_int32 Section) {
  CheckParameter(File && Section >= 0 && Section < File->SectionCount, FileReadingLogOrigin, );
  if (!File->SectionData[Section]) return;
  if (!File->SectionNotOwned[Section]) TorvexDeallocate(File->SectionData[Section]);
  File->SectionData[Section] = nullptr;
  File->SectionInHostOrder[Section] = 0;
  File->SectionNotOwned[Section] = 0;
}

void FreeFile(torvex_file *File) {
  if (!File) return;
  for (torvex_int32 i = 0; i < File->SectionCount; ++i) FreeFileSection(File, i);
  TorvexDeallocate(File->Header);
  TorvexDeallocate(File);
}
