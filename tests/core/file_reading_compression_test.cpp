#include <gtest/gtest.h>

#include <cstring>
#include <random>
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

// A Pelko section is expanded into memory that grows with what its stream
// decodes: valid sections of any size load (the large one grows past the
// first block twice), at their alignment; a stream that claims more than it
// holds, runs past its claim or is damaged is refused with the codec's
// message and leaves nothing allocated.
TEST(ReadFileSection, PelkoSectionsGrowWithWhatTheirStreamsDecode) {
  torvex_uint32 const Start16 = 40000, Start8 = 52000, Size = 90000;
  bytes Plain = SectionBytes(Start16, Start8, Size);
  bytes Stream = Compress(Pelko1Compression, {bytes(Plain.begin(), Plain.begin() + Start16),
                                              bytes(Plain.begin() + Start16, Plain.begin() + Start8),
                                              bytes(Plain.begin() + Start8, Plain.end())});
  torvex_uint32 const LargeSize = 2 * ExpansionFirstBlockSize + 12345;
  bytes Large(LargeSize);
  for (torvex_uint32 i = 0; i < LargeSize; ++i) Large[i] = (torvex_uint8)(i % 4 == 3 ? i >> 16 : i % 7);
  bytes LargeStream = Compress(Pelko1Compression, {Large, {}, {}});
  std::mt19937 Random(5);
  bytes Garbage = Stream;
  for (size_t i = 36; i < Garbage.size(); ++i) Garbage[i] = (torvex_uint8)Random();
  struct pelko_case {
    char const *Name;
    bytes const *Stored;
    bytes const *Expected;  // null: refused
    torvex_uint32 ExpandedSize, Start16, Start8, Alignment;
  } const Cases[] = {
      {"valid", &Stream, &Plain, Size, Start16, Start8, 16},
      {"valid and larger than the first block", &LargeStream, &Large, LargeSize, LargeSize, LargeSize, 64},
      {"claims 1 GiB", &Stream, nullptr, MaximumExpandedSectionSize, Start16, Start8, 4},
      {"a match runs past its claim", &Stream, nullptr, Size - 1, Start16, Start8, 4},
      {"damaged, claims 1 GiB", &Garbage, nullptr, MaximumExpandedSectionSize, Start16, Start8, 4},
  };
  for (pelko_case const &Case : Cases) {
    container_description Description;
    container_section Section;
    Section.CompressionType = Pelko1Compression;
    Section.Data = *Case.Stored;
    Section.ExpandedSize = Case.ExpandedSize;
    Section.Start16 = Case.Start16;
    Section.Start8 = Case.Start8;
    Section.Alignment = Case.Alignment;
    Description.Sections = {Section};
    bytes Bytes = ComposeContainerBytes(Description);
    file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
    torvex_file *File = ReadPartialFileFromReader(Reader);
    ASSERT_NE(nullptr, File) << Case.Name;
    log_capture Log;
    EXPECT_EQ(Case.Expected != nullptr, ReadFileSection(Reader, File, 0)) << Case.Name;
    if (Case.Expected) {
      ASSERT_NE(nullptr, File->SectionData[0]) << Case.Name;
      EXPECT_EQ(0u, (uintptr_t)File->SectionData[0] % Case.Alignment) << Case.Name;
      EXPECT_EQ(0, std::memcmp(File->SectionData[0], Case.Expected->data(), Case.ExpandedSize)) << Case.Name;
    } else {
      EXPECT_EQ(nullptr, File->SectionData[0]) << Case.Name;
      EXPECT_TRUE(Log.Contains("Unable to decompress a damaged Pelko1 section")) << Case.Name << ": " << Log.All();
    }
    FreeFile(File);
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
