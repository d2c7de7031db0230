#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "container_bytes.h"
#include "test_support.h"
#include "torvex_compression.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// Section bytes with a 32-bit, a 16-bit and an 8-bit part.
bytes SectionBytes(torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 Size) {
  std::mt19937 Random(77);
  bytes Data(Size);
  for (torvex_uint32 i = 0; i < Size; ++i) {
    Data[i] = i < Start16 ? (torvex_uint8)(i % 4 == 3 ? 0x3F : Random() % 8)
              : i < Start8 ? (torvex_uint8)(i / 6)
                           : (torvex_uint8)("bone mesh curve "[i % 16]);
  }
  return Data;
}

bytes Compress(torvex_uint32 Type, std::vector<bytes> const &Parts) {
  torvex_uint32 Expanded = 0;
  for (auto const &Part : Parts) Expanded += (torvex_uint32)Part.size();
  file_writer *Writer = CreateMemoryWriter(1024);
  file_compressor *Compressor = BeginFileCompression(Expanded, (torvex_uint32)Parts.size(), Type, false, Writer);
  for (auto const &Part : Parts) EXPECT_TRUE(CompressData(Compressor, (torvex_uint32)Part.size(), Part.data()));
  torvex_uint32 Size = 0;
  EXPECT_TRUE(EndFileCompression(Compressor, &Size));
  void *Buffer = nullptr;
  torvex_uint32 Written = 0;
  EXPECT_TRUE(StealMemoryWriterBuffer(Writer, &Buffer, &Written));
  bytes Result((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Written);
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
  EXPECT_EQ(Size, Written);
  return Result;
}

TEST(ReadFileSection, CompressedSectionsLoadAsTheirPlainForm) {
  torvex_uint32 const Start16 = 40000, Start8 = 52000, Size = 90000;
  bytes Plain = SectionBytes(Start16, Start8, Size);
  bytes P32(Plain.begin(), Plain.begin() + Start16), P16(Plain.begin() + Start16, Plain.begin() + Start8),
      P8(Plain.begin() + Start8, Plain.end());
  container_description Description;
  for (torvex_uint32 Type : {NoCompression, TressleCompression, Tressle2Compression}) {
    container_section Section;
    Section.CompressionType = Type;
    Section.Data = Type == NoCompression      ? Plain
                   : Type == TressleCompression ? Compress(Type, {P32, P16, P8})
                                                : Compress(Type, {Plain});
    Section.ExpandedSize = Size;
    Section.Start16 = Start16;
    Section.Start8 = Start8;
    Description.Sections.push_back(Section);
  }
  EXPECT_LT(Description.Sections[1].Data.size(), Size / 2);
  EXPECT_LT(Description.Sections[2].Data.size(), Size / 2);
  bytes Bytes = ComposeContainerBytes(Description);
  file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
  torvex_file *File = ReadPartialFileFromReader(Reader);
  ASSERT_NE(nullptr, File);
  for (torvex_int32 Section = 0; Section < 3; ++Section) {
    ASSERT_TRUE(ReadFileSection(Reader, File, Section)) << Section;
    EXPECT_EQ(0, std::memcmp(File->SectionData[Section], Plain.data(), Size)) << Section;
  }
  FreeFile(File);
  CloseFileReader(Reader);
}

// Bytes that no codec makes smaller: Tressle stores them, so its stream is
// about as long as they are.
bytes RandomBytes(size_t Size, unsigned Seed) {
  std::mt19937 Random(Seed);
  bytes Data(Size);
  for (torvex_uint8 &Byte : Data) Byte = (torvex_uint8)Random();
  return Data;
}

// The Pelko0 section of the fuzz corpus (this system writes no Pelko0):
// its stored stream and part ends.
struct stored_section {
  bytes Stored;
  torvex_uint32 Start16 = 0, Start8 = 0, ExpandedSize = 0;
};
stored_section CorpusPelko0Section() {
  std::ifstream In(SourcePath("tests/fuzz/corpus/file_reading_fuzz/pelko0_section"), std::ios::binary);
  bytes const File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  stored_section Result;
  file_reader *Reader = CreateMemoryReader((torvex_int32)File.size(), File.data());
  if (torvex_file *Loaded = ReadPartialFileFromReader(Reader)) {
    torvex_file_section const &Entry = GetFileSectionTable(Loaded->Header)[0];
    if (Entry.CompressionType == Pelko0Compression && (size_t)Entry.DataOffset + Entry.StoredSize <= File.size()) {
      Result.Stored.assign(File.begin() + Entry.DataOffset, File.begin() + Entry.DataOffset + Entry.StoredSize);
      Result.Start16 = Entry.Start16;
      Result.Start8 = Entry.Start8;
      Result.ExpandedSize = Entry.ExpandedSize;
    }
    FreeFile(Loaded);
  }
  CloseFileReader(Reader);
  return Result;
}

// A Pelko0 stream as a big-endian file stores it: every word swapped.
bytes SwapWords(bytes Stream) {
  for (size_t i = 0; i + 4 <= Stream.size(); i += 4) std::reverse(Stream.begin() + i, Stream.begin() + i + 4);
  return Stream;
}

// The most tracked memory a load holds while it reads from its reader (a
// Tressle2 stream expands as it is read) and whenever it logs (a refused
// stream is reported while its section's memory is still held), counted
// over the blocks allocated since the probe began. Its reader passes reads
// on to Inner.
struct held_memory_probe {
  explicit held_memory_probe(file_reader *Inner) : Inner(Inner) {
    Reader.Base = {CloseProbingReader, ReadThroughProbe, SizeThroughProbe};
    Reader.Probe = this;
    Start = BeginAllocationCheck();
    Previous = SetLogCallback(log_callback{SampleAtMessage, this});
  }
  ~held_memory_probe() {
    SetLogCallback(Previous);
    EndAllocationCheck(Start);
  }
  held_memory_probe(held_memory_probe const &) = delete;
  held_memory_probe &operator=(held_memory_probe const &) = delete;

  void Sample() {
    torvex_uint64 Held = 0;
    for (allocation_header *Header = GetAllocationHeader(Start)->Next; Header->AllocationNumber != 0;
         Header = Header->Next)
      Held += Header->Size;
    if (Held > Peak) Peak = Held;
  }
  static void SampleAtMessage(log_message_type, log_origin, char const *, torvex_int32, char const *Message,
                              void *User) {
    held_memory_probe *Probe = (held_memory_probe *)User;
    Probe->Sample();
    Probe->Messages += std::string(Message) + "\n";
  }
  static torvex_uint32 ReadThroughProbe(file_reader *Reader, torvex_uint32 Position, torvex_uint32 Count,
                                        void *Buffer) {
    probing_reader *Probing = (probing_reader *)Reader;
    Probing->Probe->Sample();
    return ReadAtMost(Probing->Probe->Inner, Position, Count, Buffer);
  }
  static bool SizeThroughProbe(file_reader *Reader, torvex_uint32 *Size) {
    return GetReaderSize(((probing_reader *)Reader)->Probe->Inner, Size);
  }
  static void CloseProbingReader(file_reader *) {}

  struct probing_reader {
    file_reader Base;  // first: the reader the load is given
    held_memory_probe *Probe;
  };
  file_reader *Inner;
  probing_reader Reader;
  void *Start = nullptr;
  log_callback Previous;
  torvex_uint64 Peak = 0;
  std::string Messages;
};

// A refused load may hold what its stream decoded, the first block its
// section grows from (16 times the stored bytes, at least 1 MB) and the
// stored bytes: a small multiple of what the file holds, never the claim.
torvex_uint64 HeldLimit(size_t StoredSize) {
  return 2 * (torvex_uint64)ExpansionFirstBlockSize + 40 * (torvex_uint64)StoredSize;
}

// Every compressed section is expanded into memory that grows with what its
// stream decodes: valid sections of any size load (the large one grows past
// the first block twice), at their alignment, byte-reversed too; a stream
// that claims more than it holds, runs past its claim or is damaged is
// refused with the codec's message, having held a small multiple of its
// stored bytes. The Pelko sections and Tressle ones (Tressle's claims may be
// about 10,900 times their stored bytes) used to reserve their whole claim
// before decoding, so a 1 GiB claim held 1 GiB.
TEST(ReadFileSection, CompressedSectionsGrowWithWhatTheirStreamsDecode) {
  torvex_uint32 const Start16 = 40000, Start8 = 52000, Size = 90000;
  bytes Plain = SectionBytes(Start16, Start8, Size);
  auto Parts = [](bytes const &Data, torvex_uint32 End16, torvex_uint32 End8) {
    return std::vector<bytes>{bytes(Data.begin(), Data.begin() + End16),
                              bytes(Data.begin() + End16, Data.begin() + End8), bytes(Data.begin() + End8, Data.end())};
  };
  bytes Pelko1 = Compress(Pelko1Compression, Parts(Plain, Start16, Start8));
  torvex_uint32 const LargeSize = 2 * ExpansionFirstBlockSize + 12345;
  bytes Large(LargeSize);
  for (torvex_uint32 i = 0; i < LargeSize; ++i) Large[i] = (torvex_uint8)(i % 4 == 3 ? i >> 16 : i % 7);
  bytes LargePelko1 = Compress(Pelko1Compression, {Large, {}, {}});
  bytes LargeTressle2 = Compress(Tressle2Compression, {Large});
  std::mt19937 Random(5);
  bytes DamagedPelko1 = Pelko1;
  for (size_t i = 36; i < DamagedPelko1.size(); ++i) DamagedPelko1[i] = (torvex_uint8)Random();
  // 100,000 bytes stored as they are: enough for a Tressle stream to pass a
  // claim of 1 GiB.
  torvex_uint32 const NoiseSize = 100000, Noise16 = 40000, Noise8 = 52000;
  bytes Noise = RandomBytes(NoiseSize, 9);
  bytes Tressle = Compress(TressleCompression, Parts(Noise, Noise16, Noise8));
  bytes Tressle2 = Compress(Tressle2Compression, {Noise});
  bytes DamagedTressle = Tressle, DamagedTressle2 = Tressle2;
  for (bytes *Damaged : {&DamagedTressle, &DamagedTressle2})
    for (size_t i = 2; i < Damaged->size(); ++i) (*Damaged)[i] = (torvex_uint8)Random();
  stored_section const Pelko0 = CorpusPelko0Section();
  ASSERT_FALSE(Pelko0.Stored.empty());
  bytes const Pelko0Reversed = SwapWords(Pelko0.Stored);
  torvex_uint32 const GiB = MaximumExpandedSectionSize;
  struct claim_case {
    char const *Name;
    torvex_uint32 Type;
    bytes const *Stored;
    bytes const *Expected;  // null: refused; the stored bytes of a Pelko0 row: loads (the corpus has no plain form)
    torvex_uint32 ExpandedSize, Start16, Start8, Alignment;
    bool Reversed;
  } const Cases[] = {
      {"Pelko0, valid", Pelko0Compression, &Pelko0.Stored, &Pelko0.Stored, Pelko0.ExpandedSize, Pelko0.Start16,
       Pelko0.Start8, 4, false},
      {"Pelko0, valid, byte-reversed", Pelko0Compression, &Pelko0Reversed, &Pelko0.Stored, Pelko0.ExpandedSize,
       Pelko0.Start16, Pelko0.Start8, 4, true},
      {"Pelko0, claims 1 GiB", Pelko0Compression, &Pelko0.Stored, nullptr, GiB, Pelko0.Start16, Pelko0.Start8, 4,
       false},
      {"Pelko0, claims 1 GiB, byte-reversed", Pelko0Compression, &Pelko0Reversed, nullptr, GiB, Pelko0.Start16,
       Pelko0.Start8, 4, true},
      {"Pelko1, valid", Pelko1Compression, &Pelko1, &Plain, Size, Start16, Start8, 16, false},
      {"Pelko1, valid and larger than the first block", Pelko1Compression, &LargePelko1, &Large, LargeSize, LargeSize,
       LargeSize, 64, false},
      {"Pelko1, claims 1 GiB", Pelko1Compression, &Pelko1, nullptr, GiB, Start16, Start8, 4, false},
      {"Pelko1, a match runs past its claim", Pelko1Compression, &Pelko1, nullptr, Size - 1, Start16, Start8, 4, false},
      {"Pelko1, damaged, claims 1 GiB", Pelko1Compression, &DamagedPelko1, nullptr, GiB, Start16, Start8, 4, false},
      {"Tressle, valid", TressleCompression, &Tressle, &Noise, NoiseSize, Noise16, Noise8, 16, false},
      {"Tressle, claims 1 GiB", TressleCompression, &Tressle, nullptr, GiB, Noise16, Noise8, 4, false},
      {"Tressle, damaged, claims 1 GiB", TressleCompression, &DamagedTressle, nullptr, GiB, Noise16, Noise8, 4, false},
      {"Tressle2, valid", Tressle2Compression, &Tressle2, &Noise, NoiseSize, Noise16, Noise8, 16, false},
      {"Tressle2, valid and larger than the first block", Tressle2Compression, &LargeTressle2, &Large, LargeSize,
       LargeSize, LargeSize, 64, false},
      {"Tressle2, claims 1 GiB", Tressle2Compression, &Tressle2, nullptr, GiB, Noise16, Noise8, 4, false},
      {"Tressle2, damaged, claims 1 GiB", Tressle2Compression, &DamagedTressle2, nullptr, GiB, Noise16, Noise8, 4,
       false},
  };
  char const *TypeNames[] = {"", "Pelko0", "Pelko1", "Tressle", "Tressle2"};
  for (claim_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    container_description Description;
    Description.MagicIndex = Case.Reversed ? 5 : NativeMagicValueIndex;
    container_section Section;
    Section.CompressionType = Case.Type;
    Section.Data = *Case.Stored;
    Section.ExpandedSize = Case.ExpandedSize;
    Section.Start16 = Case.Start16;
    Section.Start8 = Case.Start8;
    Section.Alignment = Case.Alignment;
    Description.Sections = {Section};
    bytes Bytes = ComposeContainerBytes(Description);
    file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
    torvex_file *File = ReadPartialFileFromReader(Reader);
    ASSERT_NE(nullptr, File);
    {
      held_memory_probe Probe(Reader);
      EXPECT_EQ(Case.Expected != nullptr, ReadFileSection(&Probe.Reader.Base, File, 0)) << Probe.Messages;
      if (!Case.Expected) {
        EXPECT_EQ(nullptr, File->SectionData[0]);
        std::string const Refusal = std::string("Unable to decompress a damaged ") + TypeNames[Case.Type] + " section";
        EXPECT_NE(std::string::npos, Probe.Messages.find(Refusal)) << Probe.Messages;
        EXPECT_LE(Probe.Peak, HeldLimit(Case.Stored->size())) << "held refusing a claim of " << Case.ExpandedSize;
      }
    }
    if (Case.Expected) {
      ASSERT_NE(nullptr, File->SectionData[0]);
      EXPECT_EQ(0u, (uintptr_t)File->SectionData[0] % Case.Alignment);
      if (Case.Type != Pelko0Compression) {
        EXPECT_EQ(0, std::memcmp(File->SectionData[0], Case.Expected->data(), Case.ExpandedSize));
      }
    }
    FreeFile(File);
    CloseFileReader(Reader);
  }
}

// A Tressle2 fix-up array is grown with what its stream decodes as well: a
// stream of 100,000 stored bytes that passes a claim of 1 GiB of records is
// refused having held a small multiple of them (the whole claim was
// allocated first); the same stream with its true count loads.
TEST(ReadPointerFixupArray, CompressedArraysGrowWithWhatTheirStreamsDecode) {
  bytes const Records = RandomBytes(12 * 8333, 11);
  bytes const Stream = Compress(Tressle2Compression, {Records});
  bytes Stored(8, 0);  // the array sits at offset 8
  torvex_uint32 const StreamSize = (torvex_uint32)Stream.size();
  for (int i = 0; i < 4; ++i) Stored.push_back((torvex_uint8)(StreamSize >> (8 * i)));
  Stored.insert(Stored.end(), Stream.begin(), Stream.end());
  for (torvex_uint32 Count : {8333u, MaximumExpandedSectionSize / 12}) {
    SCOPED_TRACE(Count);
    torvex_file_section Entry = {};
    Entry.CompressionType = Tressle2Compression;
    Entry.FixupOffset = 8;
    Entry.FixupCount = Count;
    file_reader *Reader = CreateMemoryReader((torvex_int32)Stored.size(), Stored.data());
    torvex_pointer_fixup *Fixups = nullptr;
    {
      held_memory_probe Probe(Reader);
      bool const Read = ReadPointerFixupArray(&Probe.Reader.Base, &Entry, false, &Fixups);
      EXPECT_EQ(Count == 8333u, Read) << Probe.Messages;
      if (!Read) {
        EXPECT_LE(Probe.Peak, HeldLimit(Stream.size()));
      }
    }
    if (Fixups) {
      EXPECT_EQ(0, std::memcmp(Fixups, Records.data(), Records.size()));
    }
    TorvexDeallocate(Fixups);
    CloseFileReader(Reader);
  }
}

TEST(ReadArrayBlock, ExpandsACompressedArrayThroughItsSizePrefix) {
  std::vector<torvex_uint8> Records(12 * 500);
  for (size_t i = 0; i < Records.size(); ++i) Records[i] = (torvex_uint8)(i % 12 < 4 ? i / 12 : i % 12);
  bytes Stream = Compress(Tressle2Compression, {Records});
  bytes Stored(6, 0xAA);  // the array sits at offset 6
  torvex_uint32 Size = (torvex_uint32)Stream.size();
  for (int i = 0; i < 4; ++i) Stored.push_back((torvex_uint8)(Size >> (8 * i)));
  Stored.insert(Stored.end(), Stream.begin(), Stream.end());
  file_reader *Reader = CreateMemoryReader((torvex_int32)Stored.size(), Stored.data());
  bytes Out(Records.size());
  EXPECT_TRUE(ReadArrayBlock(6, Reader, false, Tressle2Compression, (torvex_uint32)Out.size(), Out.data()));
  EXPECT_TRUE(Out == Records);
  log_capture Log;
  EXPECT_FALSE(ReadArrayBlock(6, Reader, false, Tressle2Compression, (torvex_uint32)Out.size() - 12, Out.data()))
      << "the stream expands to more than the records";
  EXPECT_TRUE(Log.Contains("Unable to decompress a damaged Tressle2 section"));
  CloseFileReader(Reader);
}

}  // namespace
