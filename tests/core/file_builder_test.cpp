/*
 * Exercises the file builder end to end. Each test begins a builder from a magic block, appends
 * chunks into sections, adds pointer fix-ups and mixed-marshalling entries, then ends it into an
 * in-memory writer and reads the bytes back with the format's loaders. The assertions rely on a
 * fixed layout: a 32-byte magic block, a 72-byte header, and a section table of 44-byte entries
 * from byte 104, so eight empty sections end at 104 + 8 × 44 = 456. Several tests bracket the work
 * with the allocation check and a heap failure countdown, which shows that a failed end frees
 * everything and never writes a whole file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "test_support.h"
#include "torvex_file_builder.h"
#include "torvex_memory.h"
#include "torvex_system.h"

namespace {

// Copies only the table entry's magic value and leaves HeaderSize and the other fields zero; the
// empty-file test still finds 456 in the written HeaderSize, so the end fills it in itself.
torvex_file_magic_block MagicBlockFor(int Entry) {
  torvex_file_magic_block Block = {};
  Block.Magic = KnownMagicValues[Entry].Magic;
  return Block;
}

// Uses the native entry so that ending needs no platform conversion, which an empty or rootless
// builder cannot pass (see RefusesUnknownPlatformsWritingNothing).
file_builder *BeginNativeFile() {
  torvex_file_magic_block Block = MagicBlockFor(NativeMagicValueIndex);
  return BeginFile(&Block);
}

// Ends the builder into a memory writer; the file's bytes, empty when the
// end failed (Written tells).
std::vector<torvex_uint8> EndToMemory(file_builder *Builder, bool *Written) {
  // 4096 is only the writer's first capacity; it grows as the end writes.
  file_writer *Writer = CreateMemoryWriter(4096);
  *Written = EndFileToWriter(Builder, Writer);
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  // Taking the buffer out moves its ownership here, which is why it is freed apart from closing
  // the writer.
  StealMemoryWriterBuffer(Writer, &Buffer, &Size);
  std::vector<torvex_uint8> Bytes((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Size);
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
  return Bytes;
}

torvex_file_section SectionEntry(std::vector<torvex_uint8> const &File, int Section) {
  torvex_file_section Entry;
  // Entry Section of the table sits at 104 + 44 × Section; false reads it in the little-endian
  // order the native file was written in.
  LoadFileSection(File.data() + 104 + 44 * Section, false, &Entry);
  return Entry;
}

TEST(EndFileToWriter, EmptyBuilderWritesThe456ByteFile) {
  // Start marks the allocator state; EndAllocationCheck at the end passes only if the builder and
  // writer freed all they allocated.
  void *Start = BeginAllocationCheck();
  bool Written = false;
  std::vector<torvex_uint8> File = EndToMemory(BeginNativeFile(), &Written);
  ASSERT_TRUE(Written);
  // With no chunks the file is only the magic block, header and eight section entries: 32 + 72 +
  // 352 = 456.
  ASSERT_EQ(456u, File.size());
  torvex_uint8 const Head[104] = {
      // magic: entry 6, HeaderSize 456, HeaderFormat 0, reserved
      0xe5, 0x9b, 0x49, 0x5e, 0x6f, 0x63, 0x1f, 0x14, 0x1e, 0x13, 0xeb, 0xa9, 0x90, 0xbe, 0xed, 0xc4,
      0xc8, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      // Version 7, TotalSize 456, CRC, SectionTableOffset 72, SectionCount 8
      0x07, 0x00, 0x00, 0x00, 0xc8, 0x01, 0x00, 0x00, 0xbf, 0xea, 0x68, 0x26, 0x48, 0x00, 0x00, 0x00,
      0x08, 0x00, 0x00, 0x00,
      // RootObjectType, RootObject
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      // TypeTag, ExtraTags, Reserved
      0x39, 0x00, 0x7f, 0xe5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00};
  // Every section empty: no compression, everything at 456, alignment 4.
  torvex_uint8 const EmptySection[44] = {
      0x00, 0x00, 0x00, 0x00, 0xc8, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc8, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc8, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(Head, File.data(), 104));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, std::memcmp(EmptySection, File.data() + 104 + 44 * i, 44)) << i;
  // The header CRC covers byte 104 to the end, here just the section table, and leaves out the
  // magic block and header; zlib's crc32 over that range must equal the value stored in Head.
  EXPECT_EQ((torvex_uint32)crc32(0, File.data() + 104, 456 - 104), 0x2668eabfu);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(AppendSectionChunk, PadsEachAppendToTheSectionAlignment) {
  // Section 0 keeps the default alignment of 4, as seen in the empty-file section entries.
  file_builder *Builder = BeginNativeFile();
  torvex_uint8 Data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  file_location Where = {9, 9, 9};
  // Five bytes with mask 4 go to part 0 at offset 0, and the part grows to 8, the next multiple of
  // 4.
  AppendSectionChunk(Builder, 0, 4, 5, Data, &Where);
  EXPECT_EQ(0u, Where.Offset);
  EXPECT_EQ(8u, Builder->Sections[0].PartSize[0]);
  // Mask 0 also selects part 0, so the three bytes land at 8 after the padding; part 0 then holds
  // 1–5, three zeros and 1–3, and ending pads it to 12.
  AppendSectionChunk(Builder, 0, 0, 3, Data, &Where);
  EXPECT_EQ(8u, Where.Offset);
  EXPECT_EQ(0u, Where.Part);

  // Alignment 1: appends never pad, ending still pads the 8-bit part.
  SetFileSectionFormat(Builder, 1, NoCompression, 1);
  // At alignment 1 the parts take 5, 2 and 2 bytes unpadded: the 16-bit part starts at 5, the
  // 8-bit part at 7, and the 9 bytes end up padded to 12.
  AppendSectionChunk(Builder, 1, 4, 5, Data, &Where);
  AppendSectionChunk(Builder, 1, 2, 2, Data, &Where);
  EXPECT_EQ(1u, Where.Part);
  AppendSectionChunk(Builder, 1, 1, 2, Data, &Where);
  EXPECT_EQ(1u, Where.Section);
  EXPECT_EQ(2u, Where.Part);
  EXPECT_EQ(0u, Where.Offset);
  EXPECT_EQ(5u, Builder->Sections[1].PartSize[0]);

  // Alignment 12: not a power of two, still padded to a multiple.
  SetFileSectionFormat(Builder, 2, NoCompression, 12);
  // One byte in part 1 grows that part to 12, the next multiple of 12.
  AppendSectionChunk(Builder, 2, 2, 1, Data, &Where);
  EXPECT_EQ(12u, Builder->Sections[2].PartSize[1]);

  bool Written = false;
  std::vector<torvex_uint8> File = EndToMemory(Builder, &Written);
  ASSERT_TRUE(Written);
  torvex_file_section Entry = SectionEntry(File, 1);
  EXPECT_EQ(5u, Entry.Start16);
  EXPECT_EQ(7u, Entry.Start8);
  EXPECT_EQ(12u, Entry.ExpandedSize);
  EXPECT_EQ(12u, Entry.StoredSize);
  EXPECT_EQ(1u, Entry.Alignment);
  torvex_uint8 const Data1[12] = {1, 2, 3, 4, 5, 1, 2, 1, 2, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(Data1, File.data() + Entry.DataOffset, 12));
  // Section data follows the table in section order: section 0's 12 bytes start at 456, so section
  // 1 starts at 468.
  torvex_file_section Entry0 = SectionEntry(File, 0);
  EXPECT_EQ(456u, Entry0.DataOffset);
  EXPECT_EQ(456u + 12, Entry.DataOffset);
  torvex_uint8 const Data0[12] = {1, 2, 3, 4, 5, 0, 0, 0, 1, 2, 3, 0};
  EXPECT_EQ(0, std::memcmp(Data0, File.data() + Entry0.DataOffset, 12));
}

TEST(AppendSectionChunk, MarshallingMaskSelectsThePart) {
  // Masks 0 and 4 give part 0, mask 2 gives part 1, and mask 1 or any mask combining bits gives
  // part 2.
  struct mask_case {
    torvex_uint32 Mask, Part;
  } const Cases[] = {{0, 0}, {4, 0}, {2, 1}, {1, 2}, {3, 2}, {5, 2}, {6, 2}, {7, 2}};
  file_builder *Builder = BeginNativeFile();
  torvex_uint8 Data[4] = {};
  for (auto const &Case : Cases) {
    file_location Where;
    AppendSectionChunk(Builder, 3, Case.Mask, 4, Data, &Where);
    EXPECT_EQ(Case.Part, Where.Part) << Case.Mask;
  }
  AbandonFile(Builder);
}

TEST(FileBuilder, RejectsBadSectionsAndReplacesPelko0) {
  // Messages logged from here on are counted by Capture.
  log_capture Capture;
  file_builder *Builder = BeginNativeFile();
  torvex_uint8 Data[4] = {};
  file_location Where = {7, 7, 7};
  // Sections outside 0–7, above and below, are refused with an error and leave Where untouched, so
  // its Offset stays at the preset 7.
  AppendSectionChunk(Builder, 8, 0, 4, Data, &Where);
  AppendSectionChunk(Builder, -1, 0, 4, Data, &Where);
  EXPECT_EQ(7u, Where.Offset);
  // With the two appends above, each of these five calls logs one error: section 8, alignment 0, a
  // fix-up from section 8, a fix-up into part 3, and a marshalling entry whose object is in
  // section 8, seven in all.
  SetFileSectionFormat(Builder, 8, NoCompression, 4);
  SetFileSectionFormat(Builder, 0, NoCompression, 0);
  file_location Bad = {8, 0, 0}, Good = {0, 0, 0}, BadPart = {0, 3, 0};
  AddPointerFixup(Builder, &Bad, 0, &Good);
  AddPointerFixup(Builder, &Good, 0, &BadPart);
  AddMixedMarshalling(Builder, &Good, &Bad, 1);
  EXPECT_EQ(7, Capture.CountOfType(ErrorLog));
  // The rejected calls leave no trace: section 0 has no fix-up and keeps alignment 4.
  EXPECT_EQ(0u, Builder->Sections[0].Entry.FixupCount);
  EXPECT_EQ(4u, Builder->Sections[0].Entry.Alignment);

  // Pelko0 is accepted but stored as Pelko1, with one warning from the compressor origin.
  SetFileSectionFormat(Builder, 2, Pelko0Compression, 16);
  EXPECT_EQ((torvex_uint32)Pelko1Compression, Builder->Sections[2].Entry.CompressionType);
  EXPECT_EQ(1, Capture.CountOfType(WarningLog));
  EXPECT_TRUE(Capture.Contains("Substituting Pelko1 compression for obsolete Pelko0 compression\n"));
  EXPECT_EQ((log_origin)CompressorLogOrigin, Capture.Messages.back().Origin);
  AbandonFile(Builder);
}

TEST(EndFileToWriter, RefusesUnknownPlatformsWritingNothing) {
  log_capture Capture;
  void *Start = BeginAllocationCheck();
  bool Written = true;

  // Entry 5 with one bit flipped in its last word matches no known magic, so the end fails before
  // writing anything and logs the reason.
  torvex_file_magic_block Unknown = MagicBlockFor(5);
  Unknown.Magic.Words[3] ^= 1;
  EXPECT_TRUE(EndToMemory(BeginFile(&Unknown), &Written).empty());
  EXPECT_FALSE(Written);
  EXPECT_TRUE(Capture.Contains("its magic value names no platform"));

  // Another platform goes through the platform conversion, which needs a
  // root type (platform_conversion_test.cpp converts whole trees).
  torvex_file_magic_block BigEndian32 = MagicBlockFor(5);
  // Entry 5 itself is a known platform but not the native one; an empty builder has no root type,
  // so the conversion refuses it.
  EXPECT_TRUE(EndToMemory(BeginFile(&BigEndian32), &Written).empty());
  EXPECT_FALSE(Written);
  EXPECT_TRUE(Capture.Contains("PlatformConversion: Cannot convert Raw File types"));

  // The native magic as a big-endian reader would have stored it is native.
  torvex_file_magic_block Swapped = MagicBlockFor(NativeMagicValueIndex);
  // With all four words swapped the magic still identifies the native entry, so the plain 456-byte
  // file results.
  for (auto &Word : Swapped.Magic.Words) Word = ByteSwapUInt32(Word);
  EXPECT_EQ(456u, EndToMemory(BeginFile(&Swapped), &Written).size());
  EXPECT_TRUE(Written);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(EndFileToWriter, WritesSortedFixupsWithClearedSlotsAndMarshallingInOrder) {
  file_builder *Builder = BeginNativeFile();
  // Section 0: four 8-byte pointer slots filled with host garbage.
  torvex_uint8 Slots[32];
  std::memset(Slots, 0xAB, sizeof(Slots));
  file_location Pointers;
  // Mask 0 puts the 32 slot bytes in part 0 of section 0; the 0xAB fill must not reach the file.
  AppendSectionChunk(Builder, 0, 0, 32, Slots, &Pointers);
  // Section 2: a 40-byte 32-bit part, then a 16-bit part with an object at 16.
  torvex_uint8 Filler[40] = {};
  file_location Wide, Half, Target;
  AppendSectionChunk(Builder, 2, 4, 40, Filler, &Wide);
  AppendSectionChunk(Builder, 2, 2, 16, Filler, &Half);
  // After Half's 16 bytes, Target lands at offset 16 of part 1.
  AppendSectionChunk(Builder, 2, 2, 6, Filler, &Target);
  EXPECT_EQ((torvex_uint32)16, Target.Offset);
  EXPECT_EQ((torvex_uint32)1, Target.Part);
  // Fix-ups added in descending slot order.
  for (torvex_uint32 i = 4; i-- > 0;) AddPointerFixup(Builder, &Pointers, 8 * i, &Target);
  file_location Mixed1, Mixed2, Type;
  // Masks 6 and 5 both select part 2, so Mixed1 is at 0 and Mixed2 at 8 of the 8-bit part.
  AppendSectionChunk(Builder, 0, 6, 8, Filler, &Mixed1);
  AppendSectionChunk(Builder, 0, 5, 8, Filler, &Mixed2);
  AppendSectionChunk(Builder, 6, 4, 12, Filler, &Type);
  // Mixed2 is added first, and the file keeps that order rather than sorting by offset.
  AddMixedMarshalling(Builder, &Type, &Mixed2, 1);
  AddMixedMarshalling(Builder, &Type, &Mixed1, 3);
  // Setting the roots directly puts RootObjectType's section, 6, into the header.
  Builder->RootObject = Pointers;
  Builder->RootObjectType = Type;

  bool Written = false;
  std::vector<torvex_uint8> File = EndToMemory(Builder, &Written);
  ASSERT_TRUE(Written);
  torvex_file_header Header;
  // The header follows the 32-byte magic block.
  LoadFileHeader(File.data() + 32, false, &Header);
  EXPECT_EQ(File.size(), Header.TotalSize);
  EXPECT_EQ((torvex_uint32)crc32(0, File.data() + 104, (uInt)File.size() - 104), Header.CRC);
  EXPECT_EQ(6u, Header.RootObjectType.Section);

  torvex_file_section Main = SectionEntry(File, 0);
  ASSERT_EQ(4u, Main.FixupCount);
  // Pointer slots are zeroed in the file; the target is kept only in the fix-up record.
  for (torvex_uint32 i = 0; i < 32; ++i) EXPECT_EQ(0, File[Main.DataOffset + i]) << "slot byte " << i;
  for (torvex_uint32 i = 0; i < 4; ++i) {
    torvex_pointer_fixup Fixup;
    // Fix-up records are 12 bytes each.
    LoadPointerFixup(File.data() + Main.FixupOffset + 12 * i, false, &Fixup);
    EXPECT_EQ(8 * i, Fixup.FromOffset) << "sorted ascending";
    EXPECT_EQ(2u, Fixup.To.Section);
    EXPECT_EQ(56u, Fixup.To.Offset) << "16 into the 16-bit part after 40 bytes of 32-bit part";
  }
  ASSERT_EQ(2u, Main.MarshallingCount);
  // Four 12-byte fix-ups take 48 bytes, and the marshalling entries follow them directly.
  EXPECT_EQ(Main.FixupOffset + 48, Main.MarshallingOffset);
  torvex_mixed_marshalling_entry First, Second;
  LoadMixedMarshallingEntry(File.data() + Main.MarshallingOffset, false, &First);
  // Marshalling entries are 16 bytes each; these two end the file, as the last check shows.
  LoadMixedMarshallingEntry(File.data() + Main.MarshallingOffset + 16, false, &Second);
  EXPECT_EQ(1u, First.Count) << "in the order added";
  EXPECT_EQ(32u + 8, First.Offset) << "the 8-bit part starts after the 32-byte 32-bit part";
  EXPECT_EQ(3u, Second.Count);
  // Mixed1, at offset 0 of part 2, becomes 32, the size of part 0 before it.
  EXPECT_EQ(32u, Second.Offset);
  EXPECT_EQ(6u, Second.Type.Section);
  EXPECT_EQ(0u, Second.Type.Offset);
  EXPECT_EQ(Main.MarshallingOffset + 32, File.size());
  torvex_file_section Types = SectionEntry(File, 6);
  EXPECT_EQ(12u, Types.ExpandedSize);
}

// Gives each section the same compression at alignment 4, the default seen for empty sections.
void SetEverySectionFormat(file_builder *Builder, torvex_uint32 CompressionType) {
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i) SetFileSectionFormat(Builder, i, CompressionType, 4);
}

// Builds the same file every call, with a chunk in section 6 and forty chunks with fix-ups and
// marshalling entries in sections 0–2. Chunk i goes to section i % 3 with mask 1 << (i % 4) and 8
// + 7i bytes; the last is 281 bytes, within Data's 300.
void FillBuilder(file_builder *Builder) {
  torvex_uint8 Data[300];
  for (int i = 0; i < 300; ++i) Data[i] = (torvex_uint8)i;
  file_location Where, Type;
  AppendSectionChunk(Builder, 6, 4, 24, Data, &Type);
  for (int i = 0; i < 40; ++i) {
    AppendSectionChunk(Builder, i % 3, 1 << (i % 4), 8 + i * 7, Data, &Where);
    AddPointerFixup(Builder, &Where, 0, &Type);
    if (i % 4 == 3) AddMixedMarshalling(Builder, &Type, &Where, 2);
  }
}

// Every allocation of the end failing in turn (for compressed sections also
// the compressors' work areas and output, the joined parts and the array
// writers): the end fails and never leaves a whole file behind, until enough
// succeed for the file to be written.
TEST(EndFileToWriter, AllocationFailureAnywhereFailsCleanly) {
  // Reference is built the same way as each attempt, so a successful end must match its bytes
  // exactly.
  for (torvex_uint32 Type : {(torvex_uint32)NoCompression, (torvex_uint32)TressleCompression,
                             (torvex_uint32)Tressle2Compression}) {
    file_builder *Reference = BeginNativeFile();
    SetEverySectionFormat(Reference, Type);
    FillBuilder(Reference);
    bool Written = false;
    std::vector<torvex_uint8> Good = EndToMemory(Reference, &Written);
    ASSERT_TRUE(Written);
    log_capture Capture;
    int Failures = 0;
    bool Ended = false;
    // Allowed is how many allocations succeed before the countdown fails the next one; it rises
    // from 0 until the end first succeeds, capped at 400 attempts.
    for (torvex_int64 Allowed = 0; Allowed < 400 && !Ended; ++Allowed) {
      void *Start = BeginAllocationCheck();
      file_builder *Builder = BeginNativeFile();
      SetEverySectionFormat(Builder, Type);
      FillBuilder(Builder);
      file_writer *Writer = CreateMemoryWriter(4096);
      // The countdown covers only the end, so building and filling never fail; -1 turns it off
      // again before the buffer is stolen and freed.
      SetSystemHeapFailureCountdown(Allowed);
      Ended = EndFileToWriter(Builder, Writer);
      SetSystemHeapFailureCountdown(-1);
      void *Buffer = nullptr;
      torvex_uint32 Size = 0;
      StealMemoryWriterBuffer(Writer, &Buffer, &Size);
      if (Ended) {
        EXPECT_EQ(Good, std::vector<torvex_uint8>((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Size)) << Type;
      } else {
        ++Failures;
        EXPECT_GT(Good.size(), Size) << "a failed end never looks like a whole file, type " << Type;
      }
      TorvexDeallocate(Buffer);
      CloseFileWriter(Writer);
      // The check must balance on failed attempts too, so a failed end still frees the builder and
      // everything it made.
      EXPECT_TRUE(EndAllocationCheck(Start)) << Type << " " << Allowed;
    }
    EXPECT_TRUE(Ended) << Type;
    // At least one failed attempt shows the countdown reached an allocation inside the end.
    EXPECT_GT(Failures, 0) << Type;
    // A plain section is written from its parts and allocates nothing that could fail.
    if (Type != NoCompression) {
      EXPECT_TRUE(Capture.Contains("could not be stored")) << "a failed compression says which section, type " << Type;
    }
  }
}

TEST(AddPointerFixup, ExhaustedRecordsFailTheFileInsteadOfDroppingTheFixup) {
  struct record_case {
    bool Marshalling;
    char const *Message;
  } const Cases[] = {{false, "Unable to record a pointer fix-up"},
                     {true, "Unable to record a mixed-marshalling entry"}};
  for (auto const &Case : Cases) {
    log_capture Capture;
    file_builder *Builder = BeginNativeFile();
    torvex_uint8 Slot[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    file_location Where;
    AppendSectionChunk(Builder, 0, 0, 8, Slot, &Where);
    // The very next allocation fails, and that is the one recording the fix-up or marshalling
    // entry.
    SetSystemHeapFailureCountdown(0);
    if (Case.Marshalling) {
      AddMixedMarshalling(Builder, &Where, &Where, 1);
    } else {
      AddPointerFixup(Builder, &Where, 0, &Where);
    }
    SetSystemHeapFailureCountdown(-1);
    // A lost record clears the builder's OK flag, and ending such a builder writes nothing.
    EXPECT_EQ(0u, Builder->OK);
    EXPECT_TRUE(Capture.Contains(Case.Message));
    bool Written = true;
    EXPECT_TRUE(EndToMemory(Builder, &Written).empty()) << "nothing reaches the writer";
    EXPECT_FALSE(Written);
  }
}

// A writer whose writes all succeed but whose seek back to the start
// failed on the way (as a lost buffered flush would).
struct failing_seek_writer {
  // Head must be the first member, because the writer functions receive &Head and cast it back to
  // the whole struct.
  file_writer Head;
  file_writer *Inner;
};
bool WriteThrough(file_writer *Head, torvex_uint32 Count, void const *Data) {
  failing_seek_writer *Writer = (failing_seek_writer *)Head;
  // The outer writer's CRC is kept current here, while the bytes themselves go to Inner.
  UpdateWriterCRC(Head, Count, Data);
  return WriteBytes(Writer->Inner, Count, Data);
}
torvex_uint32 SeekAndFail(file_writer *Head, torvex_int32 Offset, torvex_int32 Origin) {
  failing_seek_writer *Writer = (failing_seek_writer *)Head;
  // Any seek from the start marks the outer writer failed, yet the seek still succeeds on Inner,
  // so only the sticky flag can reveal the failure.
  if (Origin == FileSeekFromStart) Head->Failed = 1;
  return SeekWriter(Writer->Inner, Offset, Origin);
}
void CloseNothing(file_writer *) {}

TEST(EndFileToWriter, FailsOnTheWritersStickyError) {
  failing_seek_writer Writer;
  // CloseNothing leaves Inner for the test to close itself.
  InitializeFileWriter(&Writer.Head, CloseNothing, SeekAndFail, WriteThrough);
  Writer.Inner = CreateMemoryWriter(64);
  EXPECT_FALSE(EndFileToWriter(BeginNativeFile(), &Writer.Head));
  CloseFileWriter(Writer.Inner);
  log_capture Capture;
  // A null builder and a null writer each fail with one error, two in all.
  EXPECT_FALSE(EndFileToWriter(nullptr, Writer.Inner));
  EXPECT_FALSE(EndFileToWriter(BeginNativeFile(), nullptr));
  EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
}

TEST(EndFileToWriter, WritesFromTheWritersPositionWithAlignmentFromTheFileStart) {
  file_writer *Writer = CreateMemoryWriter(64);
  // Three bytes come before the file, so the file starts at buffer offset 3.
  WriteBytes(Writer, 3, "abc");
  file_builder *Builder = BeginNativeFile();
  torvex_uint8 Data[4] = {9, 9, 9, 9};
  // A null location is accepted when the caller has no use for where the chunk went.
  AppendSectionChunk(Builder, 0, 0, 4, Data, nullptr);
  ASSERT_TRUE(EndFileToWriter(Builder, Writer));
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  StealMemoryWriterBuffer(Writer, &Buffer, &Size);
  // The file is 456 bytes of header and table plus the 4 data bytes. No padding answers the three
  // leading bytes, because alignment counts from the file's start, so the data sits at file offset
  // 456, which is buffer offset 459.
  ASSERT_EQ(3u + 460, Size);
  torvex_uint8 const *File = (torvex_uint8 const *)Buffer + 3;
  torvex_file_header Header;
  LoadFileHeader(File + 32, false, &Header);
  EXPECT_EQ(460u, Header.TotalSize);
  EXPECT_EQ(9, File[456]);
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
}

}  // namespace
