// A section compression given up on from another thread (the export was
// cancelled while its file was packaged): it fails at its next block, with
// no message, and leaves nothing allocated.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "torvex_compression.h"
#include "sample_data_tree.h"
#include "torvex_data_tree_writer.h"
#include "torvex_file_builder.h"
#include "torvex_file_format.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"

namespace {

// Bytes that compress, over several 64 KB blocks.
std::vector<torvex_uint8> SectionBytes(size_t Count) {
  std::vector<torvex_uint8> Bytes(Count);
  for (size_t i = 0; i < Count; ++i) Bytes[i] = (torvex_uint8)((i / 64) % 3 == 0 ? i * 31 % 251 : i * 7 / 5);
  return Bytes;
}

// Compressing a section used to run to its end whatever happened meanwhile:
// a file no longer wanted still cost its whole compression.
TEST(SectionCompressionStop, StoppedCompressionFailsWithoutAMessage) {
  std::vector<torvex_uint8> const Bytes = SectionBytes(600000);
  torvex_uint32 const Third = (torvex_uint32)Bytes.size() / 3;
  struct stop_case {
    torvex_uint32 Type;
    torvex_uint32 Parts;
    torvex_uint8 Stop;
  } const Cases[] = {
      {Tressle2Compression, 1, 1}, {TressleCompression, 3, 1}, {Pelko1Compression, 3, 1}, {NoCompression, 3, 1},
      {Tressle2Compression, 1, 0}, {TressleCompression, 3, 0}, {Pelko1Compression, 3, 0}, {NoCompression, 3, 0},
  };
  for (stop_case const &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "type " << Case.Type << ", stop " << (int)Case.Stop);
    void *Check = BeginAllocationCheck();
    {
      log_capture Log;
      file_writer *Writer = CreateMemoryWriter(1024);
      file_compressor *Compressor =
          BeginFileCompression((torvex_uint32)Bytes.size(), Case.Parts, Case.Type, false, Writer);
      ASSERT_NE(nullptr, Compressor);
      torvex_uint8 const Stop = Case.Stop;
      SetFileCompressionStop(Compressor, &Stop);
      bool Fed = true;
      for (torvex_uint32 Part = 0; Part < Case.Parts; ++Part) {
        torvex_uint32 const Size = Case.Parts == 1 ? (torvex_uint32)Bytes.size() : Third;
        Fed = CompressData(Compressor, Size, Bytes.data() + Part * Third) && Fed;
      }
      torvex_uint32 Stored = 1;
      bool const Ended = EndFileCompression(Compressor, &Stored, nullptr);
      CloseFileWriter(Writer);
      EXPECT_EQ(!Case.Stop, Fed);
      EXPECT_EQ(!Case.Stop, Ended);
      if (Case.Stop) {
        EXPECT_EQ(0u, Stored);
      }
      EXPECT_TRUE(Log.Messages.empty()) << Log.All();
    }
    EXPECT_TRUE(EndAllocationCheck(Check));
  }
}

}  // namespace

// A file given up on used to stop only inside the compression of a
// section: with uncompressed sections (the default) its whole native image
// and platform conversion were still made, a second and more on a large
// export after Cancel. Given up on before its end, a file is now written
// for no platform, compressed or not.
TEST(SectionCompressionStop, FileGivenUpOnWritesNothingForAnyPlatform) {
  struct stop_case {
    char const *Name;
    torvex_int32 MagicEntry;
    torvex_uint32 Compression;
  } const Cases[] = {
      {"native, uncompressed", NativeMagicValueIndex, NoCompression},
      {"32-bit little-endian, uncompressed", 4, NoCompression},
      {"32-bit little-endian, Pelko1", 4, Pelko1Compression},
  };
  for (stop_case const &Case : Cases) {
    for (torvex_uint8 Stop : {0, 1}) {
      SCOPED_TRACE(testing::Message() << Case.Name << ", stop " << (int)Stop);
      void *Check = BeginAllocationCheck();
      {
        log_capture Log;
        sample_tree Tree;
        torvex_file_magic_block Magic = {};
        Magic.Magic = KnownMagicValues[Case.MagicEntry].Magic;
        file_builder *Builder = BeginFile(&Magic);
        ASSERT_NE(nullptr, Builder);
        for (torvex_int32 Section = 0; Section < Builder->SectionCount; ++Section)
          SetFileSectionFormat(Builder, Section, Case.Compression, 4);
        file_data_tree_writer *TreeWriter = BeginFileDataTreeWriting(&Tree.Root, 6, 0);
        ASSERT_NE(nullptr, TreeWriter);
        EXPECT_TRUE(WriteDataTreeToFileBuilder(TreeWriter, Builder));
        EndFileDataTreeWriting(TreeWriter);
        Builder->Stop = &Stop;
        file_writer *Writer = CreateMemoryWriter(4096);
        EXPECT_EQ(!Stop, EndFileToWriter(Builder, Writer));
        CloseFileWriter(Writer);
        EXPECT_EQ(0, Log.CountOfType(ErrorLog)) << Log.All();
      }
      EXPECT_TRUE(EndAllocationCheck(Check));
    }
  }
}
