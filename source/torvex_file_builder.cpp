#include "torvex_file_builder.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_compression.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_platform_conversion.h"

namespace {

enum : torvex_uint32 {
  PartWriterInitialSize = 4096,
  BuilderRecordsPerBlock = 256,
  PointerSlotSize = 8,  // the builder holds native 64-bit images
};

torvex_uint8 const ZeroBytes[4] = {0, 0, 0, 0};

bool IsSectionIndex(file_builder const *Builder, torvex_int64 Section) {
  return Section >= 0 && Section < Builder->SectionCount;
}

bool IsLocation(file_builder const *Builder, file_location const *Location) {
  return Location && IsSectionIndex(Builder, Location->Section) && Location->Part < FileBuilderPartCount;
}

torvex_uint32 SelectPart(torvex_uint32 MarshallingMask) {
  if (MarshallingMask == 0 || MarshallingMask == 4) return FileBuilderPart32;
  if (MarshallingMask == 2) return FileBuilderPart16;
  return FileBuilderPart8;
}

// Closes the part writers that exist, keeping their buffers.
void TakePartBuffers(file_builder_section *Section) {
  for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
    file_writer *Writer = Section->PartWriters[Part];
    if (!Writer) continue;
    torvex_uint32 Size = 0;
    StealMemoryWriterBuffer(Writer, &Section->PartBuffers[Part], &Size);
    CloseFileWriter(Writer);
    Section->PartWriters[Part] = nullptr;
  }
}

void FreeSectionBuffers(file_builder_section *Section) {
  for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
    TorvexDeallocate(Section->PartBuffers[Part]);
    Section->PartBuffers[Part] = nullptr;
  }
  TorvexDeallocate(Section->StoredData);
  TorvexDeallocate(Section->FixupArray);
  TorvexDeallocate(Section->MarshallingArray);
  Section->StoredData = Section->FixupArray = Section->MarshallingArray = nullptr;
}

void FreeBuilder(file_builder *Builder) {
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    TakePartBuffers(&Builder->Sections[i]);
    FreeSectionBuffers(&Builder->Sections[i]);
  }
  StackCleanUp(&Builder->FixupRecords);
  StackCleanUp(&Builder->MarshallingRecords);
  TorvexDeallocate(Builder);
}

// Fixes the part boundaries: the 8-bit part is padded so the expanded size
// is a multiple of the file alignment; then the part writers give up their
// buffers.
void PrepareFileSections(file_builder *Builder) {
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    file_builder_section *Section = &Builder->Sections[i];
    torvex_uint32 *Size = Section->PartSize;
    while ((Size[0] + Size[1] + Size[2]) % Builder->FileAlignment != 0) {
      WriteSectionPart(Builder, Section, FileBuilderPart8, 1, ZeroBytes);
    }
    Section->Entry.Start16 = Size[0];
    Section->Entry.Start8 = Size[0] + Size[1];
    Section->Entry.ExpandedSize = Size[0] + Size[1] + Size[2];
    TakePartBuffers(Section);
  }
}

torvex_uint32 PartStart(file_builder_section const *Section, torvex_uint32 Part) {
  torvex_uint32 Start = 0;
  for (torvex_uint32 p = 0; p < Part; ++p) Start += Section->PartSize[p];
  return Start;
}

// The file reference of a builder location, or false when the location
// lies outside its section's data.
bool ToSectionReference(file_builder const *Builder, file_location const &Location,
                        torvex_section_reference *Reference) {
  if (!IsLocation(Builder, &Location)) return false;
  file_builder_section const *Section = &Builder->Sections[Location.Section];
  if (Location.Offset > Section->PartSize[Location.Part]) return false;
  Reference->Section = Location.Section;
  Reference->Offset = PartStart(Section, Location.Part) + Location.Offset;
  return true;
}

bool IsWritableCompression(torvex_uint32 Type) {
  return Type == NoCompression || Type == Pelko1Compression || Type == TressleCompression ||
         Type == Tressle2Compression;
}

bool RefuseUnavailableFormats(file_builder const *Builder) {
  bool Refused = false;
  if (!GetMagicValueProperties(Builder->Magic.Magic, nullptr, nullptr)) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the file: its magic value names no platform");
    Refused = true;
  }
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    torvex_uint32 Type = Builder->Sections[i].Entry.CompressionType;
    if (!IsWritableCompression(Type)) {
      TorvexLog(ErrorLog, FileWritingLogOrigin,
                "Unable to write the file: section %d asks for compression type %d, which is not available",
                i, Type);
      Refused = true;
    }
  }
  return Refused;
}

// Clears the pointer slot of every fix-up in the part buffers.
bool ClearPointerSlots(file_builder *Builder) {
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    file_builder_section *Section = &Builder->Sections[i];
    for (file_builder_fixup *Fixup = Section->FixupHead; Fixup; Fixup = Fixup->Next) {
      torvex_uint32 Part = Fixup->From.Part;
      if ((torvex_uint64)Fixup->From.Offset + PointerSlotSize > Section->PartSize[Part]) {
        TorvexLog(ErrorLog, FileWritingLogOrigin, "Pointer fix-up at %d in section %d lies outside its data",
                  Fixup->From.Offset, i);
        return false;
      }
      std::memset((torvex_uint8 *)Section->PartBuffers[Part] + Fixup->From.Offset, 0, PointerSlotSize);
    }
  }
  return true;
}

// The first size of a memory writer for Size bytes of data to compress:
// about 9/16 of it (the writer grows when that is not enough).
torvex_int32 StoredWriterCapacity(torvex_uint64 Size) {
  torvex_uint64 Capacity = Size + Size / 16 - Size / 2;
  if (Capacity < 1024) Capacity = 1024;
  if (Capacity > 0x7FFFFFFF) Capacity = 0x7FFFFFFF;
  return (torvex_int32)Capacity;
}

// The three parts one after another, for the codec that takes the section
// as one stream. Null (with a message) when the buffer cannot be had.
void *JoinSectionParts(file_builder_section const *Section) {
  torvex_uint8 *Joined = (torvex_uint8 *)TorvexAllocate(8, Section->Entry.ExpandedSize);
  if (!Joined) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Failed to allocate uncompressed data buffer");
    return nullptr;
  }
  torvex_uint32 At = 0;
  for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
    if (Section->PartSize[Part]) std::memcpy(Joined + At, Section->PartBuffers[Part], Section->PartSize[Part]);
    At += Section->PartSize[Part];
  }
  return Joined;
}

// Feeds the section to the compressor of its type, writing into Stored:
// Tressle2 takes the parts joined as one stream, the other types take the
// three parts in order. *Size receives what the compressor wrote; a Pelko1
// stream that would not be smaller leaves the section stored as it is, and
// its entry then says so.
bool CompressSectionParts(file_builder_section *Section, file_writer *Stored, torvex_uint32 *Size,
                          torvex_uint8 const *Stop) {
  torvex_uint32 Type = Section->Entry.CompressionType;
  bool OneStream = Type == Tressle2Compression;
  torvex_uint32 PartCount = OneStream ? 1 : (torvex_uint32)FileBuilderPartCount;
  file_compressor *Compressor = BeginFileCompression(Section->Entry.ExpandedSize, PartCount, Type, false, Stored);
  if (!Compressor) return false;
  SetFileCompressionStop(Compressor, Stop);
  bool OK = true;
  if (OneStream) {
    void *Joined = JoinSectionParts(Section);
    OK = Joined && CompressData(Compressor, Section->Entry.ExpandedSize, Joined);
    TorvexDeallocate(Joined);
  } else {
    for (torvex_uint32 Part = 0; OK && Part < FileBuilderPartCount; ++Part) {
      OK = CompressData(Compressor, Section->PartSize[Part], Section->PartBuffers[Part]);
    }
  }
  bool Ended = EndFileCompression(Compressor, Size, &Section->Entry.CompressionType);
  return OK && Ended;
}

// The section as it will stand in the file: its data stored plain or
// compressed, padded to the file alignment. A compressed section's part
// buffers are freed. A plain one is its parts one after another (their
// sizes add up to a multiple of the file alignment): they stay and are
// written from where they are, which spares a copy of the whole section.
bool CompressFileSection(file_builder *Builder, file_builder_section *Section) {
  torvex_uint32 Expanded = Section->Entry.ExpandedSize;
  Section->Entry.StoredSize = 0;
  if (Expanded == 0) return true;
  if (Section->Entry.CompressionType == NoCompression) {
    Section->Entry.StoredSize = Expanded;
    return true;
  }
  torvex_uint64 Room = (torvex_uint64)Expanded + 3 * Builder->FileAlignment;
  file_writer *Stored = CreateMemoryWriter(StoredWriterCapacity(Room));
  if (!Stored) return false;
  torvex_uint32 StoredSize = 0;
  bool OK = CompressSectionParts(Section, Stored, &StoredSize, Builder->Stop);
  while (OK && StoredSize % Builder->FileAlignment != 0) {
    OK = WriteBytes(Stored, 1, ZeroBytes);
    ++StoredSize;
  }
  for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
    TorvexDeallocate(Section->PartBuffers[Part]);
    Section->PartBuffers[Part] = nullptr;
  }
  if (OK && !StealMemoryWriterBuffer(Stored, &Section->StoredData, &Section->StoredDataSize)) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Failed to steal memorywriter buffer");
    OK = false;
  }
  CloseFileWriter(Stored);
  Section->Entry.StoredSize = OK ? StoredSize : 0;
  return OK;
}

// A Tressle2 section's array as the file stores it: the stream's size as a
// little-endian u32, then one stream of Size plain bytes. On success *Array
// (the plain array) is freed and replaced by the stored one.
bool CompressBlockToMemory(void **Array, torvex_uint32 *ArraySize) {
  void *Stored = nullptr;
  torvex_uint32 StoredSize = 0;
  if (!CompressArrayToMemory(*Array, *ArraySize, false, &Stored, &StoredSize)) return false;
  TorvexDeallocate(*Array);
  *Array = Stored;
  *ArraySize = StoredSize;
  return true;
}

// The section's fix-up array sorted by slot, and its marshalling array in
// the order the entries were added, as the bytes a file stores (each
// compressed in a Tressle2 section).
bool BuildSectionFixupArrays(file_builder *Builder, file_builder_section *Section) {
  bool Compressed = Section->Entry.CompressionType == Tressle2Compression;
  torvex_uint32 Count = Section->Entry.FixupCount;
  if (Count) {
    torvex_pointer_fixup *Records = TorvexAllocateArray(torvex_pointer_fixup, Count);
    Section->FixupArray = TorvexAllocate(4, (torvex_uint64)Count * TorvexPointerFixupSize);
    if (!Records || !Section->FixupArray) {
      TorvexDeallocate(Records);
      TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write compressed fixup data");
      return false;
    }
    torvex_uint32 i = 0;
    for (file_builder_fixup *Fixup = Section->FixupHead; Fixup; Fixup = Fixup->Next, ++i) {
      Records[i].FromOffset = PartStart(Section, Fixup->From.Part) + Fixup->From.Offset;
      if (!ToSectionReference(Builder, Fixup->To, &Records[i].To)) {
        TorvexLog(ErrorLog, FileWritingLogOrigin, "Pointer fix-up target lies outside section %d", Fixup->To.Section);
        TorvexDeallocate(Records);
        return false;
      }
    }
    SortPointerFixups(Records, Count);
    for (i = 0; i < Count; ++i) {
      StorePointerFixup(Records[i], false, (torvex_uint8 *)Section->FixupArray + i * TorvexPointerFixupSize);
    }
    Section->FixupArraySize = Count * TorvexPointerFixupSize;
    TorvexDeallocate(Records);
    if (Compressed && !CompressBlockToMemory(&Section->FixupArray, &Section->FixupArraySize)) {
      TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write compressed fixup data");
      return false;
    }
  }
  Count = Section->Entry.MarshallingCount;
  if (Count) {
    Section->MarshallingArray = TorvexAllocate(4, (torvex_uint64)Count * TorvexMixedMarshallingEntrySize);
    if (!Section->MarshallingArray) {
      TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write compressed mixed marshalling data");
      return false;
    }
    torvex_uint32 i = 0;
    for (file_builder_marshalling *Entry = Section->MarshallingHead; Entry; Entry = Entry->Next, ++i) {
      torvex_mixed_marshalling_entry Record;
      torvex_section_reference Object;
      if (!ToSectionReference(Builder, Entry->Object, &Object) || !ToSectionReference(Builder, Entry->Type, &Record.Type)) {
        TorvexLog(ErrorLog, FileWritingLogOrigin, "Mixed-marshalling entry lies outside its section");
        return false;
      }
      Record.Count = Entry->Count;
      Record.Offset = Object.Offset;
      StoreMixedMarshallingEntry(Record, false,
                                 (torvex_uint8 *)Section->MarshallingArray + i * TorvexMixedMarshallingEntrySize);
    }
    Section->MarshallingArraySize = Count * TorvexMixedMarshallingEntrySize;
    if (Compressed && !CompressBlockToMemory(&Section->MarshallingArray, &Section->MarshallingArraySize)) {
      TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write compressed mixed marshalling data");
      return false;
    }
  }
  return true;
}

// Section data, then per section its fix-up and marshalling arrays: the
// offsets each region gets, counted from the file's start. False when the
// file would not fit in 32-bit offsets.
bool LayOutFile(file_builder *Builder) {
  torvex_uint32 Alignment = Builder->FileAlignment;
  torvex_uint64 At = AlignFileOffset(TorvexSectionTableFileOffset +
                                         (torvex_uint64)TorvexFileSectionSize * Builder->SectionCount, Alignment);
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    Builder->Sections[i].Entry.DataOffset = (torvex_uint32)At;
    At = AlignFileOffset(At + Builder->Sections[i].Entry.StoredSize, Alignment);
    if (At > 0xFFFFFFFFu) return false;
  }
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    file_builder_section *Section = &Builder->Sections[i];
    Section->Entry.FixupOffset = (torvex_uint32)At;
    At = AlignFileOffset(At + Section->FixupArraySize, Alignment);
    Section->Entry.MarshallingOffset = (torvex_uint32)At;
    At = AlignFileOffset(At + Section->MarshallingArraySize, Alignment);
    if (At > 0xFFFFFFFFu) return false;
  }
  return true;
}

// Zero bytes until the writer is on a multiple of the alignment counted from
// where the file began.
bool PadFromBase(file_writer *Writer, torvex_uint32 Base, torvex_uint32 Alignment) {
  torvex_uint32 Used = GetWriterPosition(Writer) - Base;
  torvex_uint32 Pad = (torvex_uint32)(AlignFileOffset(Used, Alignment) - Used);
  return Pad == 0 || WriteBytes(Writer, Pad, ZeroBytes);
}

// The section's stored bytes: its compressed data, or a plain section's parts.
bool WriteStoredSection(file_builder_section const *Section, file_writer *Writer) {
  if (Section->Entry.StoredSize == 0) return true;
  if (Section->StoredData) return WriteBytes(Writer, Section->Entry.StoredSize, Section->StoredData);
  bool OK = true;
  for (torvex_uint32 Part = 0; OK && Part < FileBuilderPartCount; ++Part)
    OK = Section->PartSize[Part] == 0 || WriteBytes(Writer, Section->PartSize[Part], Section->PartBuffers[Part]);
  return OK;
}

bool WriteSectionTableAndData(file_builder *Builder, file_writer *Writer, torvex_uint32 Base) {
  bool OK = true;
  for (torvex_int32 i = 0; OK && i < Builder->SectionCount; ++i) {
    torvex_uint8 Bytes[TorvexFileSectionSize];
    StoreFileSection(Builder->Sections[i].Entry, false, Bytes);
    OK = WriteBytes(Writer, TorvexFileSectionSize, Bytes);
  }
  for (torvex_int32 i = 0; OK && i < Builder->SectionCount; ++i)
    OK = PadFromBase(Writer, Base, Builder->FileAlignment) && WriteStoredSection(&Builder->Sections[i], Writer);
  for (torvex_int32 i = 0; OK && i < Builder->SectionCount; ++i) {
    file_builder_section const *Section = &Builder->Sections[i];
    OK = PadFromBase(Writer, Base, Builder->FileAlignment) &&
         (Section->FixupArraySize == 0 || WriteBytes(Writer, Section->FixupArraySize, Section->FixupArray)) &&
         PadFromBase(Writer, Base, Builder->FileAlignment) &&
         (Section->MarshallingArraySize == 0 ||
          WriteBytes(Writer, Section->MarshallingArraySize, Section->MarshallingArray));
  }
  return OK;
}

bool WriteMagicBlockAndHeader(file_builder *Builder, file_writer *Writer, torvex_uint32 TotalSize,
                              torvex_uint32 CRC) {
  torvex_file_magic_block Block = {};
  Block.Magic = KnownMagicValues[NativeMagicValueIndex].Magic;
  Block.HeaderSize = TorvexSectionTableFileOffset + TorvexFileSectionSize * (torvex_uint32)Builder->SectionCount;
  torvex_file_header Header = {};
  Header.Version = TorvexFileVersion;
  Header.TotalSize = TotalSize;
  Header.CRC = CRC;
  Header.SectionTableOffset = TorvexSectionTableOffset;
  Header.SectionCount = (torvex_uint32)Builder->SectionCount;
  ToSectionReference(Builder, Builder->RootObjectType, &Header.RootObjectType);
  ToSectionReference(Builder, Builder->RootObject, &Header.RootObject);
  Header.TypeTag = Builder->TypeTag;
  for (int i = 0; i < 4; ++i) Header.ExtraTags[i] = Builder->ExtraTags[i];
  Header.Reserved[0] = Builder->Reserved;
  torvex_uint8 Bytes[TorvexMagicBlockSize + TorvexFileHeaderSize];
  StoreMagicBlock(Block, false, Bytes);
  StoreFileHeader(Header, false, Bytes + TorvexMagicBlockSize);
  return WriteBytes(Writer, sizeof(Bytes), Bytes);
}

// Whether another thread gave the file up (file_builder::Stop).
bool IsFileGivenUp(file_builder const *Builder) {
  return Builder->Stop && __atomic_load_n(Builder->Stop, __ATOMIC_ACQUIRE);
}

// Everything that can go wrong before the first byte reaches the writer.
bool PrepareFileContents(file_builder *Builder) {
  if (!Builder->OK) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the file: building its data failed");
    return false;
  }
  torvex_section_reference Root;
  if (!ToSectionReference(Builder, Builder->RootObject, &Root) ||
      !ToSectionReference(Builder, Builder->RootObjectType, &Root)) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the file: a root location lies outside its section");
    return false;
  }
  if (!ClearPointerSlots(Builder)) return false;
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    if (IsFileGivenUp(Builder)) return false;
    if (!CompressFileSection(Builder, &Builder->Sections[i])) {
      // A file given up on is not a failure to report.
      if (!IsFileGivenUp(Builder))
        TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the file: section %d could not be stored", i);
      return false;
    }
    if (!BuildSectionFixupArrays(Builder, &Builder->Sections[i])) return false;
  }
  if (!LayOutFile(Builder)) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the file: it would be larger than 4 GB");
    return false;
  }
  return true;
}

// The native file: the section table and everything after it first, under
// the CRC, then the magic block and header over the 104 bytes left free.
bool WriteNativeFileFromBuilder(file_builder *Builder, file_writer *Writer) {
  if (!PrepareFileContents(Builder) || IsFileGivenUp(Builder)) return false;
  torvex_uint32 Base = GetWriterPosition(Writer);
  if (SeekWriter(Writer, TorvexSectionTableFileOffset, FileSeekFromCurrent) != Base + TorvexSectionTableFileOffset) {
    return false;
  }
  BeginCRC(Writer);
  bool OK = WriteSectionTableAndData(Builder, Writer, Base);
  torvex_uint32 CRC = EndCRC(Writer);
  torvex_uint32 TotalSize = GetWriterPosition(Writer) - Base;
  OK = OK && SeekWriter(Writer, (torvex_int32)Base, FileSeekFromStart) == Base &&
       WriteMagicBlockAndHeader(Builder, Writer, TotalSize, CRC);
  return OK && !WriterFailed(Writer);
}

// A file for another platform: the native file, uncompressed, into memory;
// then the platform conversion rewrites it for the target and compresses its
// sections as they ask.
// About the size of the native file: its table, every section's parts and
// records, and room for alignment. The writer grows past it if need be; it
// only spares the image its copies while it grows.
torvex_uint64 EstimateNativeFileSize(file_builder const *Builder) {
  torvex_uint64 Size = TorvexSectionTableFileOffset + (torvex_uint64)TorvexFileSectionSize * Builder->SectionCount;
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    file_builder_section const &Section = Builder->Sections[i];
    for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) Size += Section.PartSize[Part] + 64;
    for (file_builder_fixup const *Fixup = Section.FixupHead; Fixup; Fixup = Fixup->Next) Size += TorvexPointerFixupSize;
    for (file_builder_marshalling const *Entry = Section.MarshallingHead; Entry; Entry = Entry->Next)
      Size += TorvexMixedMarshallingEntrySize;
    Size += 64;
  }
  return Size;
}

bool WriteConvertedFileFromBuilder(file_builder *Builder, file_writer *Writer) {
  torvex_uint64 const Estimate = EstimateNativeFileSize(Builder);
  file_writer *Native = CreateMemoryWriter(Estimate < 0x7FFFFFFF ? (torvex_int32)Estimate : 0x7FFFFFFF);
  CheckParameter(Native, FileWritingLogOrigin, false);
  torvex_uint32 CompressionTypes[TorvexStandardSectionCount];
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    CompressionTypes[i] = Builder->Sections[i].Entry.CompressionType;
    Builder->Sections[i].Entry.CompressionType = NoCompression;
  }
  void *Image = nullptr;
  torvex_uint32 Size = 0;
  bool OK = WriteNativeFileFromBuilder(Builder, Native) && StealMemoryWriterBuffer(Native, &Image, &Size);
  CloseFileWriter(Native);
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    FreeSectionBuffers(&Builder->Sections[i]);
    Builder->Sections[i].Entry.CompressionType = CompressionTypes[i];
  }
  // A file given up on while its native image was made is not converted.
  file_reader *Reader = OK && !IsFileGivenUp(Builder) ? CreateMemoryReader((torvex_int32)Size, Image) : nullptr;
  OK = Reader && PlatformConvertReaderToWriter(Reader, Writer, &Builder->Magic, Builder->ExcludeTypeTree != 0,
                                               Builder->FileAlignment, Builder->SectionCount, CompressionTypes,
                                               Builder->PackingThreads, Builder->Stop);
  if (Reader) CloseFileReader(Reader);
  TorvexDeallocate(Image);
  return OK;
}

bool WriteFileFromBuilder(file_builder *Builder, file_writer *Writer) {
  if (MagicValuesMatch(Builder->Magic.Magic, KnownMagicValues[NativeMagicValueIndex].Magic, nullptr))
    return WriteNativeFileFromBuilder(Builder, Writer);
  return WriteConvertedFileFromBuilder(Builder, Writer);
}

}  // namespace

file_builder *BeginFile(torvex_file_magic_block const *Magic) {
  CheckParameter(Magic, FileWritingLogOrigin, nullptr);
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocZeroFill(&Plan, true);
  file_builder *Builder;
  file_builder_section *Sections;
  AggrAllocPtr(&Plan, Builder);
  AggrAllocArrayPtr(&Plan, TorvexStandardSectionCount, Sections);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  Builder->Magic = *Magic;
  Builder->FileAlignment = TorvexFileAlignment;
  StackInitialize(&Builder->FixupRecords, sizeof(file_builder_fixup), BuilderRecordsPerBlock);
  StackInitialize(&Builder->MarshallingRecords, sizeof(file_builder_marshalling), BuilderRecordsPerBlock);
  Builder->TypeTag = TorvexFileTypeTag;
  Builder->SectionCount = TorvexStandardSectionCount;
  Builder->Sections = Sections;
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) Sections[i].Entry.Alignment = 4;
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) {
    for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
      Sections[i].PartWriters[Part] = CreateMemoryWriter(PartWriterInitialSize);
      if (!Sections[i].PartWriters[Part]) {
        FreeBuilder(Builder);
        return nullptr;
      }
    }
  }
  Builder->OK = 1;
  return Builder;
}

void SetFileSectionFormat(file_builder *Builder, torvex_int32 Section, torvex_uint32 CompressionType,
                          torvex_uint32 Alignment) {
  CheckParameter(Builder && IsSectionIndex(Builder, Section) && Alignment > 0, FileWritingLogOrigin, );
  if (CompressionType == Pelko0Compression) {
    TorvexLog(WarningLog, CompressorLogOrigin, "Substituting Pelko1 compression for obsolete Pelko0 compression\n");
    CompressionType = Pelko1Compression;
  }
  Builder->Sections[Section].Entry.CompressionType = CompressionType;
  Builder->Sections[Section].Entry.Alignment = Alignment;
}

void WriteSectionPart(file_builder *Builder, file_builder_section *Section, torvex_uint32 Part,
                      torvex_uint32 Size, void const *Data) {
  CheckParameter(Builder && Section && Part < FileBuilderPartCount, FileWritingLogOrigin, );
  if (Builder->OK) {
    file_writer *Writer = Section->PartWriters[Part];
    Builder->OK = Writer && WriteBytes(Writer, Size, Data);
  }
  Section->PartSize[Part] += Size;
}

void AppendSectionChunk(file_builder *Builder, torvex_int32 Section, torvex_uint32 MarshallingMask,
                        torvex_uint32 Size, void const *Data, file_location *Out) {
  CheckParameter(Builder && IsSectionIndex(Builder, Section), FileWritingLogOrigin, );
  file_builder_section *Target = &Builder->Sections[Section];
  torvex_uint32 Part = SelectPart(MarshallingMask);
  torvex_uint32 Start = Target->PartSize[Part];
  if (Builder->OK) {
    WriteSectionPart(Builder, Target, Part, Size, Data);
    torvex_uint32 Alignment = Target->Entry.Alignment;
    torvex_uint32 Pad = Alignment - Target->PartSize[Part] % Alignment;
    if (Pad == Alignment) Pad = 0;
    for (; Pad > 4 && Builder->OK; Pad -= 4) WriteSectionPart(Builder, Target, Part, 4, ZeroBytes);
    for (; Pad > 0 && Builder->OK; --Pad) WriteSectionPart(Builder, Target, Part, 1, ZeroBytes);
  }
  if (Out) *Out = {(torvex_uint32)Section, Part, Start};
}

void OffsetFileLocation(file_location const *Location, torvex_int32 Delta, file_location *Out) {
  CheckParameter(Location && Out, FileWritingLogOrigin, );
  *Out = *Location;
  Out->Offset += (torvex_uint32)Delta;
}

void AddPointerFixup(file_builder *Builder, file_location const *From, torvex_uint32 Delta,
                     file_location const *To) {
  CheckParameter(Builder && IsLocation(Builder, From) && IsLocation(Builder, To), FileWritingLogOrigin, );
  file_builder_fixup *Fixup = (file_builder_fixup *)NewStackUnit(&Builder->FixupRecords, nullptr);
  if (!Fixup) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to record a pointer fix-up");
    Builder->OK = 0;
    return;
  }
  Fixup->From = *From;
  Fixup->From.Offset += Delta;
  Fixup->To = *To;
  Fixup->Next = nullptr;
  file_builder_section *Section = &Builder->Sections[From->Section];
  if (Section->FixupTail) {
    Section->FixupTail->Next = Fixup;
  } else {
    Section->FixupHead = Fixup;
  }
  Section->FixupTail = Fixup;
  ++Section->Entry.FixupCount;
}

void AddMixedMarshalling(file_builder *Builder, file_location const *Type, file_location const *Object,
                         torvex_uint32 Count) {
  CheckParameter(Builder && IsLocation(Builder, Type) && IsLocation(Builder, Object), FileWritingLogOrigin, );
  file_builder_marshalling *Entry =
      (file_builder_marshalling *)NewStackUnit(&Builder->MarshallingRecords, nullptr);
  if (!Entry) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to record a mixed-marshalling entry");
    Builder->OK = 0;
    return;
  }
  Entry->Count = Count;
  Entry->Type = *Type;
  Entry->Object = *Object;
  Entry->Next = nullptr;
  file_builder_section *Section = &Builder->Sections[Object->Section];
  if (Section->MarshallingTail) {
    Section->MarshallingTail->Next = Entry;
  } else {
    Section->MarshallingHead = Entry;
  }
  Section->MarshallingTail = Entry;
  ++Section->Entry.MarshallingCount;
}

bool EndFileToWriter(file_builder *Builder, file_writer *Writer) {
  if (!Builder || !Writer) {
    LogParameterCheck(FileWritingLogOrigin);
    AbandonFile(Builder);
    return false;
  }
  bool Written;
  try {
    PrepareFileSections(Builder);
    Written = !RefuseUnavailableFormats(Builder) && WriteFileFromBuilder(Builder, Writer);
  } catch (...) {
    // The builder is the caller's no longer, whatever is thrown.
    FreeBuilder(Builder);
    throw;
  }
  FreeBuilder(Builder);
  return Written;
}

void AbandonFile(file_builder *Builder) {
  if (!Builder) return;
  PrepareFileSections(Builder);
  FreeBuilder(Builder);
}
