/*
 * Tests how a file builder writes sections under each compression type, by ending the builder into
 * a memory writer and reloading the bytes. A sample tree with 3000 repeating vertices must reload
 * to the same printed tree and the same fix-up and marshalling records as the uncompressed file,
 * while taking less space. Small hand-built sections pin the exact stored bytes: Tressle writes
 * one stream per part, Pelko1 falls back to plain data when it cannot shrink a section, and
 * Tressle2 also compresses the fix-up and marshalling arrays behind a u32 size. Further cases
 * check the size of an empty compressed file, and check that an unknown type is refused without
 * output or leaked allocations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loaded_tree.h"
#include "sample_data_tree.h"
#include "test_support.h"
#include "torvex_data_tree_writer.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// The section indices the data tree writer receives for types and for objects.
enum : torvex_uint32 { ObjectSection = 0, TypeSection = 6 };

file_builder *BeginNativeFile() {
  torvex_file_magic_block Magic = {KnownMagicValues[NativeMagicValueIndex].Magic, 0, 0, {0, 0}};
  return BeginFile(&Magic);
}

// Gives every section of the builder the same compression type.
void SetEverySection(file_builder *Builder, torvex_uint32 Type) {
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) SetFileSectionFormat(Builder, i, Type, 4);
}

// Ends Builder into a memory writer: the bytes written (empty when the end
// failed; *Written tells).
bytes EndToBytes(file_builder *Builder, bool *Written) {
  file_writer *Writer = CreateMemoryWriter(4096);
  *Written = EndFileToWriter(Builder, Writer);
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  // Takes the buffer out of the writer and copies it, so it is freed here before the writer is
  // closed.
  StealMemoryWriterBuffer(Writer, &Buffer, &Size);
  bytes Bytes((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Size);
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
  return Bytes;
}

// Reads a section table entry in place: the table starts at byte 104 and each entry is 44 bytes,
// so section 3 sits at 104 + 132 = 236.
torvex_file_section SectionEntry(bytes const &File, int Section) {
  torvex_file_section Entry;
  LoadFileSection(File.data() + 104 + 44 * Section, false, &Entry);
  return Entry;
}

// The sample tree with a long vertex array (so compression has something
// to find), written into a native builder whose sections all use Type.
struct compressed_tree {
  // The values cycle with i % 17, i % 5 and i % 4, which gives the compressors long repeats to
  // find. Vertices is declared before Sample, so the vector exists when Sample is pointed at it.
  explicit compressed_tree(torvex_uint32 Type) : Vertices(3000) {
    for (size_t i = 0; i < Vertices.size(); ++i) {
      Vertices[i] = {{(torvex_real32)(i % 17), 0.5f, -(torvex_real32)(i % 5)}, {(torvex_uint8)(i % 4), 1, 2, 3}};
    }
    Sample.Data1.Vertices.Count = (torvex_int32)Vertices.size();
    Sample.Data1.Vertices.Items = Vertices.data();
    Builder = BeginNativeFile();
    SetEverySection(Builder, Type);
    // Types go to TypeSection and objects to ObjectSection. The builder stays open until a test
    // ends it.
    file_data_tree_writer *Writer = BeginFileDataTreeWriting(&Sample.Root, TypeSection, ObjectSection);
    EXPECT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
    EndFileDataTreeWriting(Writer);
  }
  std::vector<test_vertex> Vertices;
  sample_tree Sample;
  file_builder *Builder;
};

// Everything a reader sees of a loaded file: the tree as text and every
// section's fix-up and marshalling records.
struct loaded_view {
  std::string Tree;
  bytes Records;
};

loaded_view LoadView(bytes const &File) {
  loaded_tree Tree;
  std::string Error;
  loaded_view View;
  EXPECT_TRUE(LoadTreeFromBytes(File, &Tree, &Error)) << Error;
  // If loading fails, an empty view is returned so the comparisons that follow fail rather than
  // read a missing tree.
  if (!Tree.File) return View;
  View.Tree = PrintDataTree(Tree.RootType, Tree.RootObject);
  for (int i = 0; i < (int)TorvexStandardSectionCount; ++i) {
    torvex_file_section Entry = SectionEntry(File, i);
    auto const *Fixups = (torvex_uint8 const *)Tree.Fixups[i];
    auto const *Marshalling = (torvex_uint8 const *)Tree.Marshalling[i];
    // Records are 12 bytes per fix-up and 16 per marshalling entry, appended in section order, so
    // any change in content or order shows up.
    if (Entry.FixupCount) View.Records.insert(View.Records.end(), Fixups, Fixups + 12 * Entry.FixupCount);
    if (Entry.MarshallingCount) {
      View.Records.insert(View.Records.end(), Marshalling, Marshalling + 16 * Entry.MarshallingCount);
    }
  }
  FreeLoadedTree(&Tree);
  return View;
}

TEST(EndFileToWriter, CompressedSectionsLoadToTheSameTreeAsPlainOnes) {
  bool Written = false;
  compressed_tree Plain(NoCompression);
  bytes PlainFile = EndToBytes(Plain.Builder, &Written);
  ASSERT_TRUE(Written);
  loaded_view Expected = LoadView(PlainFile);
  ASSERT_NE("", Expected.Tree);
  // A plain file with no records would make the record comparison below meaningless.
  ASSERT_NE(0u, SectionEntry(PlainFile, ObjectSection).FixupCount);
  ASSERT_NE(0u, SectionEntry(PlainFile, ObjectSection).MarshallingCount);

  for (torvex_uint32 Type :
       {(torvex_uint32)Pelko1Compression, (torvex_uint32)TressleCompression, (torvex_uint32)Tressle2Compression}) {
    compressed_tree Compressed(Type);
    // The check covers only the end, which must free its own buffers and the builder.
    void *Start = BeginAllocationCheck();  // the end frees all it makes and the builder
    bytes File = EndToBytes(Compressed.Builder, &Written);
    ASSERT_TRUE(Written) << Type;
    EXPECT_TRUE(EndAllocationCheck(Start)) << Type;
    loaded_view View = LoadView(File);
    EXPECT_EQ(Expected.Tree, View.Tree) << Type;
    EXPECT_EQ(Expected.Records, View.Records) << "fix-up and marshalling records, type " << Type;
    for (int i = 0; i < (int)TorvexStandardSectionCount; ++i) {
      torvex_file_section Entry = SectionEntry(File, i), PlainEntry = SectionEntry(PlainFile, i);
      // A Pelko1 stream that would not be smaller leaves its section plain.
      bool StoredPlain = Type == Pelko1Compression && Entry.CompressionType == NoCompression &&
                         Entry.StoredSize >= Entry.ExpandedSize;
      if (!StoredPlain) {
        EXPECT_EQ(Type, Entry.CompressionType) << i;
      }
      EXPECT_EQ(PlainEntry.ExpandedSize, Entry.ExpandedSize) << i;
      // Stored data is padded to a multiple of 4 bytes, and an empty section stores nothing at
      // all.
      EXPECT_EQ(0u, Entry.StoredSize % 4) << i;
      if (Entry.ExpandedSize == 0) {
        EXPECT_EQ(0u, Entry.StoredSize) << "empty section " << i << " stores nothing";
      }
    }
    torvex_file_section Objects = SectionEntry(File, ObjectSection);
    // The object section is large and repetitive enough that even Pelko1 keeps it compressed, and
    // to under a quarter of its expanded size.
    EXPECT_EQ(Type, Objects.CompressionType);
    EXPECT_LT(Objects.StoredSize, Objects.ExpandedSize / 4) << "the repeated vertices compress, type " << Type;
    EXPECT_LT(File.size(), PlainFile.size());
  }
}

// A section of the given type holding an 8-byte pointer slot in its 32-bit
// part and a 4-byte object in its 8-bit part, with one fix-up (slot to
// object) and one marshalling entry; the other sections stay empty.
file_builder *BuildSmallSection(torvex_uint32 Type) {
  file_builder *Builder = BeginNativeFile();
  SetEverySection(Builder, Type);
  torvex_uint8 const Slot[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  torvex_uint8 const Mixed[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  file_location Pointer, Object;
  // The 0xEE bytes never reach the file: the tests expect this 8-byte slot to be stored as zeros
  // because the fix-up fills it in on load.
  AppendSectionChunk(Builder, 0, 0, 8, Slot, &Pointer);
  AppendSectionChunk(Builder, 0, 5, 4, Mixed, &Object);
  AddPointerFixup(Builder, &Pointer, 0, &Object);
  AddMixedMarshalling(Builder, &Pointer, &Object, 1);
  Builder->RootObject = Object;
  Builder->RootObjectType = Pointer;
  return Builder;
}

bytes WriteSmallSection(torvex_uint32 Type) {
  bool Written = false;
  bytes File = EndToBytes(BuildSmallSection(Type), &Written);
  EXPECT_TRUE(Written);
  return File;
}

// The 64-bit sum stops a large offset from wrapping. Any range past the end gives an empty result,
// so the comparison fails instead of reading outside the file.
bytes Slice(bytes const &File, torvex_uint32 Offset, torvex_uint32 Size) {
  if ((torvex_uint64)Offset + Size > File.size()) return {};
  return bytes(File.begin() + Offset, File.begin() + Offset + Size);
}

TEST(EndFileToWriter, TressleSectionStoresOneStreamPerPart) {
  bytes File = WriteSmallSection(TressleCompression);
  torvex_file_section Entry = SectionEntry(File, 0);
  // The 32-bit part holds 8 bytes and the 16-bit part none, so the 16-bit and 8-bit parts both
  // start at 8, and the 4-byte object brings the expanded size to 12.
  EXPECT_EQ(8u, Entry.Start16);
  EXPECT_EQ(8u, Entry.Start8);
  EXPECT_EQ(12u, Entry.ExpandedSize);
  // The 32-bit part (the cleared slot) and the 8-bit part as stored blocks,
  // the empty 16-bit part as the magic alone.
  bytes const Stored = {0xB1, 0x75, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0xB1, 0x75,
                        0xB1, 0x75, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
  // The three streams are 12, 2 and 8 bytes long, 22 in all, and two zero bytes pad that to 24.
  ASSERT_EQ(24u, Entry.StoredSize) << "22 bytes padded to 24";
  EXPECT_EQ(Stored, Slice(File, Entry.DataOffset, 22));
  EXPECT_EQ((bytes{0, 0}), Slice(File, Entry.DataOffset + 22, 2));
  // Only Tressle2 compresses the arrays.
  EXPECT_EQ(Entry.DataOffset + 24, Entry.FixupOffset);
  // The final little-endian 8 matches the object's position at the start of the 8-bit part.
  EXPECT_EQ((bytes{0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0}), Slice(File, Entry.FixupOffset, 12));
  EXPECT_EQ(Entry.FixupOffset + 12, Entry.MarshallingOffset);
  // The 16-byte marshalling record is the last thing in the file.
  EXPECT_EQ(Entry.MarshallingOffset + 16, File.size());
}

TEST(EndFileToWriter, Pelko1SectionNotMadeSmallerIsStoredPlain) {
  bytes File = WriteSmallSection(Pelko1Compression);
  torvex_file_section Entry = SectionEntry(File, 0);
  EXPECT_EQ((torvex_uint32)NoCompression, Entry.CompressionType) << "36 bytes of records alone exceed 12";
  EXPECT_EQ(12u, Entry.ExpandedSize);
  // Stored plain, the part data appears as it expands: eight zero bytes for the cleared slot, then
  // the object.
  EXPECT_EQ((bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF}), Slice(File, Entry.DataOffset, 12));
  EXPECT_EQ(Entry.DataOffset + 12, Entry.FixupOffset) << "arrays plain, as in any section but Tressle2";
}

TEST(EndFileToWriter, Tressle2CompressesTheSectionAndBothArraysBehindTheirSize) {
  bytes File = WriteSmallSection(Tressle2Compression);
  torvex_file_section Entry = SectionEntry(File, 0);
  EXPECT_EQ(12u, Entry.ExpandedSize);
  // A single 16-byte stream covers the whole 12-byte section. This differs from Tressle, which
  // writes a separate stream for each part.
  bytes const Stored = {0xB1, 0x75, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(Stored, Slice(File, Entry.DataOffset, Entry.StoredSize));
  // Each array: its stream's size (u32), then the stream of its records.
  bytes const Fixups = {16, 0, 0, 0, 0xB1, 0x75, 0x00, 0x00,
                        0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
  bytes const Marshalling = {20, 0, 0, 0, 0xB1, 0x75, 0x00, 0x00,
                             1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Entry.DataOffset + 16, Entry.FixupOffset);
  EXPECT_EQ(Fixups, Slice(File, Entry.FixupOffset, (torvex_uint32)Fixups.size()));
  EXPECT_EQ(Entry.FixupOffset + 20, Entry.MarshallingOffset);
  EXPECT_EQ(Marshalling, Slice(File, Entry.MarshallingOffset, (torvex_uint32)Marshalling.size()));
  EXPECT_EQ(Entry.MarshallingOffset + 24, File.size());
  // The empty section has nothing stored and no arrays, compressed or not.
  torvex_file_section Empty = SectionEntry(File, 1);
  EXPECT_EQ(0u, Empty.StoredSize);
  EXPECT_EQ(Empty.FixupOffset, Empty.MarshallingOffset);
}

// With no data, every section's data, fix-up and marshalling offsets all point at the end of the
// file. 456 equals 104 + 8 × 44, the header plus a table of eight entries.
TEST(EndFileToWriter, EmptyCompressedBuilderWritesThe456ByteFile) {
  for (torvex_uint32 Type : {(torvex_uint32)TressleCompression, (torvex_uint32)Tressle2Compression}) {
    file_builder *Builder = BeginNativeFile();
    SetEverySection(Builder, Type);
    bool Written = false;
    bytes File = EndToBytes(Builder, &Written);
    ASSERT_TRUE(Written);
    ASSERT_EQ(456u, File.size()) << Type;
    for (int i = 0; i < (int)TorvexStandardSectionCount; ++i) {
      torvex_file_section Entry = SectionEntry(File, i);
      EXPECT_EQ(Type, Entry.CompressionType);
      EXPECT_EQ(456u, Entry.DataOffset);
      EXPECT_EQ(0u, Entry.StoredSize);
      EXPECT_EQ(456u, Entry.FixupOffset);
      EXPECT_EQ(456u, Entry.MarshallingOffset);
    }
  }
}

// Written starts as true so that false can only come from the end call. The allocation check shows
// that the builder is freed even when the end is refused.
TEST(EndFileToWriter, UnknownTypesAreRefusedWritingNothing) {
  struct refusal_case {
    torvex_uint32 Type;
    char const *Message;
  } const Cases[] = {
      {7, "section 3 asks for compression type 7, which is not available"},
  };
  for (refusal_case const &Case : Cases) {
    log_capture Capture;
    void *Start = BeginAllocationCheck();
    file_builder *Builder = BeginNativeFile();
    // Only section 3 gets the unknown type, so the message must name that section.
    SetFileSectionFormat(Builder, 3, Case.Type, 4);
    bool Written = true;
    EXPECT_TRUE(EndToBytes(Builder, &Written).empty()) << Case.Type;
    EXPECT_FALSE(Written);
    EXPECT_TRUE(Capture.Contains(Case.Message)) << Case.Type;
    EXPECT_TRUE(EndAllocationCheck(Start));
  }
}

}  // namespace
