/*
 * Tests for loading container files: reading the magic block, header and section table from a
 * reader; loading each section; reading its fix-up and marshalling arrays; swapping byte order;
 * upgrading an older header; and refusing damaged or oversized fields. Each test builds its bytes
 * with ComposeContainerBytes from a container_description, usually OneSectionFile, and sometimes
 * overwrites single words afterwards. The calls run in a fixed order: ReadPartialFileFromReader
 * yields the file and its header, then ReadFileSection and the array readers work from that
 * header's section table and the same reader, and FreeFile releases everything. Allocation checks
 * and heap failure guards confirm that failed loads release what they took.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container_bytes.h"
#include "heap_failure.h"
#include "test_support.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// A reader over a byte vector that lives as long as the test needs it.
struct byte_reader {
  // The reader is built over Data's storage, so the caller keeps Data alive and unchanged for as
  // long as this object lives.
  explicit byte_reader(bytes const &Data) : Reader(CreateMemoryReader((torvex_int32)Data.size(), Data.data())) {}
  ~byte_reader() { CloseFileReader(Reader); }
  file_reader *Reader;
};

// A composed file and its partial read, freed together.
struct opened_file {
  // Members initialise in declaration order, so Bytes exists before Source reads from it, and File
  // is read last; on destruction FreeFile runs before ~byte_reader closes the reader, and Bytes is
  // destroyed last.
  explicit opened_file(container_description const &Description)
      : Bytes(ComposeContainerBytes(Description)), Source(Bytes), File(ReadPartialFileFromReader(Source.Reader)) {}
  ~opened_file() { FreeFile(File); }
  bytes Bytes;
  byte_reader Source;
  torvex_file *File;
};

// One section of 16 bytes: a 32-bit part of 8, a 16-bit part of 4 and an
// 8-bit part of 4, with one fix-up and one marshalling record.
container_description OneSectionFile(torvex_int32 MagicIndex = NativeMagicValueIndex) {
  // The section's data is 16 bytes: words from offset 0, halves from 8, bytes from 12. The fix-up
  // points offset 0 at offset 12 of section 0. The marshalling record has count 1, covers offset
  // 12 and has its type at section 0 offset 4. The second section is empty, so its load gives null
  // with success.
  container_description File;
  File.MagicIndex = MagicIndex;
  container_section Section;
  Section.Data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Section.Start16 = 8;
  Section.Start8 = 12;
  Section.Fixups = {{0, {0, 12}}};
  Section.Marshalling = {{1, 12, {0, 4}}};
  File.Sections = {Section, container_section()};
  File.RootObject = {0, 12};
  return File;
}

// Copies Size bytes from a section that has already been loaded; Size must not exceed the
// section's expanded size, since nothing here checks it.
std::vector<torvex_uint8> SectionBytes(torvex_file const *File, torvex_int32 Section, size_t Size) {
  torvex_uint8 const *Data = (torvex_uint8 const *)File->SectionData[Section];
  return std::vector<torvex_uint8>(Data, Data + Size);
}

TEST(ReadFile, ReadsNativeHeaderSectionsAndArrays) {
  bytes Bytes = ComposeContainerBytes(OneSectionFile());
  byte_reader Source(Bytes);
  torvex_file *File = ReadPartialFileFromReader(Source.Reader);
  ASSERT_NE(nullptr, File);
  EXPECT_EQ(0u, File->ByteReversed);
  EXPECT_EQ(2, File->SectionCount);
  // Entry 6 reads back with entry 2's magic (the first 64-bit little-endian one).
  EXPECT_EQ(0, std::memcmp(&KnownMagicValues[2].Magic, &File->Magic->Magic, 16));
  // HeaderSize covers the table's offset plus two entries, so the header ends exactly where the
  // two-entry table ends.
  EXPECT_EQ(TorvexSectionTableFileOffset + 2 * TorvexFileSectionSize, File->Magic->HeaderSize);
  EXPECT_EQ(12u, File->Header->RootObject.Offset);
  EXPECT_EQ(nullptr, File->SectionData[0]);

  ASSERT_TRUE(ReadFileSection(Source.Reader, File, 0));
  EXPECT_EQ(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), SectionBytes(File, 0, 16));
  // A native file's loaded section is marked as already in host order; the big-endian test below
  // expects 0 for a swapped one.
  EXPECT_EQ(1, File->SectionInHostOrder[0]);
  // An empty section loads as null and counts as success.
  EXPECT_TRUE(ReadFileSection(Source.Reader, File, 1));
  EXPECT_EQ(nullptr, File->SectionData[1]);

  torvex_file_section const *Table = GetFileSectionTable(File->Header);
  torvex_pointer_fixup *Fixups = nullptr;
  torvex_mixed_marshalling_entry *Marshalling = nullptr;
  ASSERT_TRUE(ReadPointerFixupArray(Source.Reader, &Table[0], false, &Fixups));
  ASSERT_TRUE(ReadMarshallingArray(Source.Reader, &Table[0], false, &Marshalling));
  EXPECT_EQ(0u, Fixups[0].FromOffset);
  EXPECT_EQ(12u, Fixups[0].To.Offset);
  EXPECT_EQ(1u, Marshalling[0].Count);
  EXPECT_EQ(4u, Marshalling[0].Type.Offset);
  TorvexDeallocate(Fixups);
  TorvexDeallocate(Marshalling);
  // A section without records gives null and true.
  Fixups = (torvex_pointer_fixup *)&Bytes;
  EXPECT_TRUE(ReadPointerFixupArray(Source.Reader, &Table[1], false, &Fixups));
  EXPECT_EQ(nullptr, Fixups);
  FreeFile(File);
}

TEST(ReadFile, SwapsABigEndianFileIntoHostOrder) {
  container_description Description = OneSectionFile(5);  // 32-bit, big-endian
  // 32-bit part: two words; 16-bit part of 6 bytes: three halves; 8-bit part untouched.
  Description.Sections[0].Data = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xA2, 0xA3, 0xA4, 0x01, 0x02,
                                  0x03, 0x04, 0x05, 0x06, 0xF1, 0xF2, 0xF3, 0xF4, 0, 0};
  Description.Sections[0].Start16 = 8;
  Description.Sections[0].Start8 = 14;
  bytes Bytes = ComposeContainerBytes(Description);
  EXPECT_EQ(0xB5, Bytes[0]);
  byte_reader Source(Bytes);
  torvex_file *File = ReadPartialFileFromReader(Source.Reader);
  ASSERT_NE(nullptr, File);
  EXPECT_EQ(1u, File->ByteReversed);
  EXPECT_EQ(0, std::memcmp(&KnownMagicValues[1].Magic, &File->Magic->Magic, 16));
  EXPECT_EQ(TorvexFileVersion, File->Header->Version);
  EXPECT_EQ(2u, File->Header->SectionCount);
  ASSERT_TRUE(ReadFileSection(Source.Reader, File, 0));
  EXPECT_EQ(bytes({0x44, 0x33, 0x22, 0x11, 0xA4, 0xA3, 0xA2, 0xA1, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xF1,
                   0xF2, 0xF3, 0xF4, 0, 0}),
            SectionBytes(File, 0, 20));
  EXPECT_EQ(0, File->SectionInHostOrder[0]);
  torvex_pointer_fixup *Fixups = nullptr;
  // The fix-up array is read with byte reversal on, and it must give back the same target offset
  // 12 as the native file does.
  ASSERT_TRUE(ReadPointerFixupArray(Source.Reader, &GetFileSectionTable(File->Header)[0], true, &Fixups));
  EXPECT_EQ(12u, Fixups[0].To.Offset);
  TorvexDeallocate(Fixups);
  FreeFile(File);
}

TEST(ReadFile, WarnsAboutAnotherRevisionAndReadsOn) {
  container_description Description = OneSectionFile();
  // Revision 6 is older than the current 7: the read logs the difference but still returns a file.
  Description.Version = 6;
  log_capture Log;
  opened_file Opened(Description);
  ASSERT_NE(nullptr, Opened.File);
  EXPECT_TRUE(Log.Contains("File is file format revision 6 (current version is 7)"));
}

// An older header: the table at SectionTableOffset 40, HeaderSize 32 + 40 + 44 x 8.
bytes OldHeaderFile(torvex_uint32 TableBytes) {
  // The 32-byte magic block is followed by a 40-byte header and then the table, so the first entry
  // sits at file offset 72; every entry points its data and arrays at the file's end, so they are
  // empty.
  bytes File(32 + 40 + TableBytes, 0);
  torvex_file_magic_block Magic = {KnownMagicValues[NativeMagicValueIndex].Magic, (torvex_uint32)File.size(), 0, {0, 0}};
  StoreMagicBlock(Magic, false, File.data());
  // The words are version 7, the total size, a zero, table offset 40 and an entry count equal to
  // TableBytes / 44.
  torvex_uint32 Header[5] = {7, (torvex_uint32)File.size(), 0, 40, TableBytes / 44};
  StoreFileWords(5, Header, false, File.data() + 32);
  // Header words 5-9 hold a marker that must not survive the move.
  torvex_uint32 Marker[5] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
  StoreFileWords(5, Marker, false, File.data() + 52);
  for (torvex_uint32 i = 0; i < TableBytes / 44; ++i) {
    torvex_file_section Entry = {};
    Entry.Alignment = 4 + i;
    Entry.DataOffset = (torvex_uint32)File.size();
    Entry.FixupOffset = Entry.MarshallingOffset = (torvex_uint32)File.size();
    StoreFileSection(Entry, false, File.data() + 72 + 44 * i);
  }
  return File;
}

TEST(ReadFile, MovesAnOlderShortTableUpTo72) {
  bytes Bytes = OldHeaderFile(44 * 8);
  byte_reader Source(Bytes);
  torvex_file *File = ReadPartialFileFromReader(Source.Reader);
  ASSERT_NE(nullptr, File);
  // After the load the table sits at header offset 72, bytes 40–71 read as zero, and the
  // alignments 4 + i show that every entry kept its place and content.
  EXPECT_EQ(72u, File->Header->SectionTableOffset);
  EXPECT_EQ(8, File->SectionCount);
  torvex_uint8 const *Header = (torvex_uint8 const *)File->Header;
  for (int i = 40; i < 72; ++i) EXPECT_EQ(0, Header[i]) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(4u + i, GetFileSectionTable(File->Header)[i].Alignment);
  FreeFile(File);
}

TEST(ReadFile, RejectsAnOlderTableWithAPartialEntry) {
  // 44 × 7 + 20 bytes hold seven whole entries plus 20 bytes of an eighth, which is not a whole
  // number of entries, so the header read fails.
  bytes Bytes = OldHeaderFile(44 * 7 + 20);
  byte_reader Source(Bytes);
  log_capture Log;
  EXPECT_EQ(nullptr, ReadPartialFileFromReader(Source.Reader));
  EXPECT_TRUE(Log.Contains("Parameter check failed"));
  EXPECT_TRUE(Log.Contains("Unable to read file header"));
}

TEST(ReadFileSection, KeepsTheFirstDataWhenReadTwice) {
  opened_file Opened(OneSectionFile());
  torvex_file *File = Opened.File;
  file_reader *Reader = Opened.Source.Reader;
  ASSERT_TRUE(ReadFileSection(Reader, File, 0));
  void *First = File->SectionData[0];
  log_capture Log;
  // A second read of a loaded section logs exactly one warning, returns true and keeps the first
  // buffer. Index 2 equals SectionCount, and -1 is negative, so both are refused.
  EXPECT_TRUE(ReadFileSection(Reader, File, 0));
  EXPECT_EQ(First, File->SectionData[0]);
  EXPECT_EQ(1, Log.CountOfType(WarningLog));
  EXPECT_TRUE(Log.Contains("Ignored request to read already populated file section 0"));
  EXPECT_FALSE(ReadFileSection(Reader, File, 2));
  EXPECT_FALSE(ReadFileSection(Reader, File, -1));
}

TEST(ReadFileSection, PlacesDataAtTheSectionAlignment) {
  struct alignment_case {
    torvex_uint32 Alignment, Expected;
    bool Message;
  } const Cases[] = {{0, 4, true}, {4, 4, false}, {3, 3, false}, {4096, 4096, false}};
  for (alignment_case const &Case : Cases) {
    container_description Description = OneSectionFile();
    Description.Sections[0].Alignment = Case.Alignment;
    opened_file Opened(Description);
    ASSERT_NE(nullptr, Opened.File);
    log_capture Log;
    ASSERT_TRUE(ReadFileSection(Opened.Source.Reader, Opened.File, 0)) << Case.Alignment;
    EXPECT_EQ(Case.Message, Log.Contains("Parameter check failed")) << Case.Alignment;
    EXPECT_EQ(0u, (torvex_uintaddr)Opened.File->SectionData[0] % Case.Expected) << Case.Alignment;
  }
}

// Compressed data that is no valid stream, or of a type this build cannot
// expand, fails to load with a message and leaves the file usable.
TEST(ReadFileSection, FailsACompressedSectionWithAMessage) {
  struct compression_case {
    torvex_uint32 Type;
    char const *Message;
  } const Cases[] = {{Pelko0Compression, "Unable to decompress a damaged Pelko0 section"},
                     {Pelko1Compression, "Unable to decompress a damaged Pelko1 section"},
                     {TressleCompression, "Unable to decompress a damaged Tressle section"},
                     {Tressle2Compression, "Unable to decompress a damaged Tressle2 section"},
                     {9, "Unrecognized compression type 9"}};
  for (compression_case const &Case : Cases) {
    container_description Description = OneSectionFile();
    Description.Sections[0].CompressionType = Case.Type;
    // Section 1 holds a plain copy of section 0, so after section 0 fails, the test can check that
    // another section still loads from the same file.
    Description.Sections[1] = OneSectionFile().Sections[0];
    opened_file Opened(Description);
    ASSERT_NE(nullptr, Opened.File);
    file_reader *Reader = Opened.Source.Reader;
    log_capture Log;
    EXPECT_FALSE(ReadFileSection(Reader, Opened.File, 0));
    EXPECT_EQ(nullptr, Opened.File->SectionData[0]);
    EXPECT_TRUE(Log.Contains(Case.Message)) << Log.All();
    // A Tressle2 section's arrays go through their CompressedSize prefix;
    // other sections store them plain.
    torvex_pointer_fixup *Fixups = nullptr;
    // The plain fix-up bytes of these sections do not form a valid size prefix and stream, so only
    // the Tressle2 case fails to read its array.
    bool Plain = Case.Type != Tressle2Compression;
    EXPECT_EQ(Plain, ReadPointerFixupArray(Reader, &GetFileSectionTable(Opened.File->Header)[0], false, &Fixups));
    EXPECT_EQ(Plain, Fixups != nullptr);
    TorvexDeallocate(Fixups);
    EXPECT_TRUE(ReadFileSection(Reader, Opened.File, 1));
  }
}

// Every size in the file is checked once, after the header, before use.
struct damaged_field_case {
  char const *Name;
  size_t Offset;        // byte offset of the u32 in a OneSectionFile
  torvex_uint32 Value;  // stored little-endian
  char const *Message;
};

TEST(ReadFile, RejectsFieldsThatDoNotFitTheFile) {
  // Word k after Section0 is the entry's k-th field, which the case names follow: 1 data offset, 2
  // stored size, 3 expanded size, 4 alignment, 5 Start16, 6 Start8, 7 fix-up offset, 8 fix-up
  // count and 10 marshalling count.
  size_t const Section0 = ContainerSectionFieldOffset(0, 0);
  // In FixupsPastEnd, 0x15555556 records of 12 bytes come to 0x100000008 bytes, which is 8 once
  // truncated to 32 bits; the array must still be refused.
  damaged_field_case const Cases[] = {
      {"HeaderFormat", 20, 1, "File has an unrecognized header format (1)"},
      {"HeaderSizeSmall", 16, 40, "File header size 40 is out of range"},
      {"HeaderSizePastEnd", 16, 0x7FFFFFFF, "File header size 2147483647 is out of range"},
      {"TableOffsetSmall", ContainerHeaderFieldOffset(3), 8, "does not fit header size"},
      {"TableOffsetLarge", ContainerHeaderFieldOffset(3), 76, "does not fit header size"},
      {"SectionCountAboveTable", ContainerHeaderFieldOffset(4), 3, "File section count 3 exceeds the 2 table entries"},
      {"SectionPastEnd", Section0 + 4 * 1, 0xFFFFFFF0u, "File section 0 has an invalid data range"},
      {"StoredSizePastEnd", Section0 + 4 * 2, 0x7FFFFFFF, "File section 0 has an invalid data range"},
      {"StoredBelowExpanded", Section0 + 4 * 3, 20, "File section 0 has an invalid stored size"},
      {"Start16AfterStart8", Section0 + 4 * 5, 16, "File section 0 has an invalid part offsets"},
      {"Start8PastExpanded", Section0 + 4 * 6, 17, "File section 0 has an invalid part offsets"},
      {"AlignmentHuge", Section0 + 4 * 4, 0x7FFFFFFF, "File section 0 has an invalid alignment"},
      {"FixupsPastEnd", Section0 + 4 * 8, 0x15555556, "File section 0 has an invalid fix-up array"},
      {"FixupOffsetPastEnd", Section0 + 4 * 7, 0xFFFFFFFFu, "File section 0 has an invalid fix-up array"},
      {"MarshallingPastEnd", Section0 + 4 * 10, 0x10000001, "File section 0 has an invalid marshalling array"},
  };
  bytes const Good = ComposeContainerBytes(OneSectionFile());
  for (damaged_field_case const &Case : Cases) {
    bytes Bytes = Good;
    // Each case overwrites exactly one little-endian word of a good native file, so the expected
    // message can come only from that field.
    StoreFileWords(1, &Case.Value, false, Bytes.data() + Case.Offset);
    byte_reader Source(Bytes);
    log_capture Log;
    EXPECT_EQ(nullptr, ReadPartialFileFromReader(Source.Reader)) << Case.Name;
    EXPECT_TRUE(Log.Contains(Case.Message)) << Case.Name << ": " << Log.All();
  }
}

TEST(ReadFile, RejectsACompressedSectionBeyondTheCap) {
  container_description Description = OneSectionFile();
  Description.Sections[0].CompressionType = Tressle2Compression;
  // This claim is 4 bytes over the cap, so the header check refuses it before any section load is
  // tried.
  Description.Sections[0].ExpandedSize = MaximumExpandedSectionSize + 4;
  bytes Bytes = ComposeContainerBytes(Description);
  byte_reader Source(Bytes);
  log_capture Log;
  EXPECT_EQ(nullptr, ReadPartialFileFromReader(Source.Reader));
  EXPECT_TRUE(Log.Contains("File section 0 has an invalid expanded size"));
}

// A size the stored data cannot fill is refused before anything is
// allocated (the heap refuses every allocation here): a compressed section
// or array claiming 1 GiB from a few stored bytes, a plain array past the
// reader's end.
TEST(ReadFile, RefusesClaimedSizesTheStoredDataCannotFill) {
  container_description Description = OneSectionFile();
  Description.Sections[0].CompressionType = Tressle2Compression;
  Description.Sections[0].ExpandedSize = MaximumExpandedSectionSize;
  // Setting both part starts to 0 gives the section no 32-bit or 16-bit part, so only the expanded
  // size is unreasonable.
  Description.Sections[0].Start16 = Description.Sections[0].Start8 = 0;
  bytes Bytes = ComposeContainerBytes(Description);
  ASSERT_LT(Bytes.size(), 512u);
  byte_reader Source(Bytes);
  {
    log_capture Log;
    EXPECT_EQ(nullptr, ReadPartialFileFromReader(Source.Reader));
    EXPECT_TRUE(Log.Contains("File section 0 has an invalid expanded size")) << Log.All();
  }
  opened_file Opened(OneSectionFile());
  ASSERT_NE(nullptr, Opened.File);
  torvex_file_section Entry = GetFileSectionTable(Opened.File->Header)[0];
  struct claim {
    char const *Name;
    torvex_uint32 Type, ExpandedSize, FixupCount;
    char const *Message;
  } const Cases[] = {
      {"Tressle2 section", Tressle2Compression, MaximumExpandedSectionSize, 1, "Unable to load a section of"},
      {"Tressle section", TressleCompression, MaximumExpandedSectionSize, 1, "Unable to load a section of"},
      {"Tressle2 array", Tressle2Compression, 16, MaximumExpandedSectionSize / 12, "Unable to read an array of"},
      {"plain array", NoCompression, 16, 0x100000, "Unable to read an array of"},
  };
  for (claim const &Case : Cases) {
    torvex_file_section Claimed = Entry;
    Claimed.CompressionType = Case.Type;
    Claimed.ExpandedSize = Case.ExpandedSize;
    Claimed.FixupCount = Case.FixupCount;
    Claimed.Start16 = Claimed.Start8 = 0;
    log_capture Log;
    // A guard of 0 refuses every allocation, so any case that tried to allocate before refusing
    // its claim would fail differently or leave a different message.
    heap_failure_guard NothingAllocated(0);
    // Cases with FixupCount 1 test LoadSectionData's section claim; the others claim a huge fix-up
    // count and go through ReadPointerFixupArray.
    if (Case.FixupCount == 1) {
      EXPECT_EQ(nullptr, LoadSectionData(Opened.Source.Reader, &Claimed, false)) << Case.Name;
    } else {
      torvex_pointer_fixup *Fixups = nullptr;
      EXPECT_FALSE(ReadPointerFixupArray(Opened.Source.Reader, &Claimed, false, &Fixups)) << Case.Name;
      EXPECT_EQ(nullptr, Fixups);
    }
    EXPECT_TRUE(Log.Contains(Case.Message)) << Case.Name << ": " << Log.All();
  }
}

TEST(ReadFile, RejectsWhatIsNotATorvexFile) {
  log_capture Log;
  // 31 bytes is one short of the 32-byte magic block, so even the magic value cannot be read.
  bytes Short(31, 0);
  byte_reader ShortSource(Short);
  EXPECT_EQ(nullptr, ReadPartialFileFromReader(ShortSource.Reader));
  EXPECT_TRUE(Log.Contains("Unable to read magic value"));
  bytes Zeros(600, 0);
  byte_reader ZeroSource(Zeros);
  EXPECT_EQ(nullptr, ReadPartialFileFromReader(ZeroSource.Reader));
  EXPECT_TRUE(Log.Contains("File is not a Torvex file"));
  // A null reader gives null without needing a log message.
  EXPECT_EQ(nullptr, ReadPartialFileFromReader(nullptr));
}

// Loads everything a file offers, as a caller that trusts the reader would.
void LoadEverything(file_reader *Reader) {
  // Results of the section and array reads are ignored on purpose, so that every path runs
  // regardless of earlier failures; only what was returned is freed.
  torvex_file *File = ReadPartialFileFromReader(Reader);
  if (!File) return;
  torvex_file_section const *Table = GetFileSectionTable(File->Header);
  for (torvex_int32 i = 0; i < File->SectionCount; ++i) {
    ReadFileSection(Reader, File, i);
    torvex_pointer_fixup *Fixups = nullptr;
    torvex_mixed_marshalling_entry *Marshalling = nullptr;
    if (ReadPointerFixupArray(Reader, &Table[i], File->ByteReversed != 0, &Fixups)) TorvexDeallocate(Fixups);
    if (ReadMarshallingArray(Reader, &Table[i], File->ByteReversed != 0, &Marshalling)) TorvexDeallocate(Marshalling);
  }
  FreeFile(File);
}

TEST(ReadFile, SurvivesEveryTruncationAndExtremeField) {
  void *Check = BeginAllocationCheck();
  log_capture Log;  // keeps the expected messages out of the output
  // Both the native layout and magic 5, which is big-endian, are run, so that every damaged word
  // is tried in each byte order.
  for (torvex_int32 MagicIndex : {(torvex_int32)NativeMagicValueIndex, 5}) {
    bytes const Good = ComposeContainerBytes(OneSectionFile(MagicIndex));
    bool BigEndian = !KnownMagicValues[MagicIndex].LittleEndian;
    // Every prefix length from 0 to the whole file is tried, including cuts inside the magic
    // block, the header, the table and the data.
    for (size_t Length = 0; Length <= Good.size(); ++Length) {
      bytes Bytes(Good.begin(), Good.begin() + Length);
      byte_reader Source(Bytes);
      LoadEverything(Source.Reader);
    }
    torvex_uint32 const Values[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFFu};
    size_t const TableEnd = TorvexSectionTableFileOffset + 2 * TorvexFileSectionSize;
    for (size_t Offset = 16; Offset < TableEnd; Offset += 4) {
      for (torvex_uint32 Value : Values) {
        bytes Bytes = Good;
        // Each extreme value is stored in the file's own byte order, so the loader reads exactly
        // 0, 1, 0x7FFFFFFF or 0xFFFFFFFF in that field.
        StoreFileWords(1, &Value, BigEndian, Bytes.data() + Offset);
        byte_reader Source(Bytes);
        LoadEverything(Source.Reader);
      }
    }
  }
  // The check spans every load above, so any block left unfreed by a failed or partial load fails
  // here.
  EXPECT_TRUE(EndAllocationCheck(Check));
}

TEST(ReadFile, FailsCleanlyWhenMemoryRunsOut) {
  bytes Bytes = ComposeContainerBytes(OneSectionFile());
  byte_reader Source(Bytes);
  log_capture Log;
  // Allowances of 0, 1 and 2 fail the heap at successive points. Whenever the partial read still
  // succeeds, the section load is expected to fail, and each pass's allocation check must come out
  // balanced.
  for (torvex_int64 Successes = 0; Successes < 3; ++Successes) {
    void *Check = BeginAllocationCheck();
    {
      heap_failure_guard Guard(Successes);
      torvex_file *File = ReadPartialFileFromReader(Source.Reader);
      if (File) {
        EXPECT_FALSE(ReadFileSection(Source.Reader, File, 0)) << Successes;
        FreeFile(File);
      }
    }
    EXPECT_TRUE(EndAllocationCheck(Check)) << Successes;
  }
}

}  // namespace
