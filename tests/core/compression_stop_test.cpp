// A section compression given up on from another thread (the export was
// cancelled while its file was packaged): it fails at its next block, with
// no message, and leaves nothing allocated.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "torvex_compression.h"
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
