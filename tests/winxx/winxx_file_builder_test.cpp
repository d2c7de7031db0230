/*
 * Tests EndFile, which ends a file builder and writes the result to a path. The bytes on disk are
 * compared with the same builder's output to a memory writer. A heap failure at each allocation in
 * turn, or a target held open, must leave either the old file or the whole new one, with no stray
 * file beside it. A folder that cannot be written must fail, log why and still free the builder.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "windows_test_files.h"
#include "torvex_file_builder.h"
#include "torvex_memory.h"
#include "torvex_system.h"
#include "winxx_file_io.h"

namespace {

// Six chunks, 8 to 28 bytes in steps of four, each get a pointer fixup at offset 0 that refers to
// the first chunk; the marshalling entry links that chunk to the last one appended.
file_builder *BuildSmallFile() {
  torvex_file_magic_block Block = {};
  Block.Magic = KnownMagicValues[NativeMagicValueIndex].Magic;
  file_builder *Builder = BeginFile(&Block);
  torvex_uint8 Data[64];
  for (int i = 0; i < 64; ++i) Data[i] = (torvex_uint8)(i + 1);
  file_location Where, Type;
  AppendSectionChunk(Builder, 6, 4, 16, Data, &Type);
  for (int i = 0; i < 6; ++i) {
    AppendSectionChunk(Builder, i % 2, 0, 8 + 4 * i, Data, &Where);
    AddPointerFixup(Builder, &Where, 0, &Type);
  }
  AddMixedMarshalling(Builder, &Type, &Where, 1);
  return Builder;
}

// Builds a fresh copy of the small file and ends it into a memory writer, giving the bytes EndFile
// should put on disk.
std::string SmallFileBytes() {
  file_writer *Writer = CreateMemoryWriter(4096);
  EXPECT_TRUE(EndFileToWriter(BuildSmallFile(), Writer));
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  StealMemoryWriterBuffer(Writer, &Buffer, &Size);
  std::string Bytes((char const *)Buffer, Size);
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
  return Bytes;
}

TEST(EndFile, WritesTheFileToItsPath) {
  std::string Folder = FreshTestFolder("winxx_end_file");
  std::string Path = Folder + "/small.tvx";
  EXPECT_TRUE(EndFile(BuildSmallFile(), Path.c_str()));
  EXPECT_EQ(SmallFileBytes(), ReadWholeFile(Path));
  EXPECT_EQ(1, (int)FilesInFolder(Folder).size());

  torvex_file_magic_block Block = {};
  Block.Magic = KnownMagicValues[NativeMagicValueIndex].Magic;
  std::string Empty = Folder + "/empty.tvx";
  // Even a builder with nothing appended writes a non-empty file of this size.
  EXPECT_TRUE(EndFile(BeginFile(&Block), Empty.c_str()));
  EXPECT_EQ(456u, GetFileSizeByName(Empty.c_str()));
}

void WriteOldFile(std::string const &Path) { WriteWholeFile(Path, "old file"); }

TEST(EndFile, AFailedWriteLeavesTheOldFileIntact) {
  std::string Folder = FreshTestFolder("winxx_end_file_fails");
  std::string Path = Folder + "/kept.tvx";
  std::string const Good = SmallFileBytes();
  log_capture Capture;
  int Failures = 0;
  // Memory runs out at every point in turn: the file at Path is either the
  // old one or the whole new one, and nothing is left beside it.
  for (torvex_int64 Allowed = 0; Allowed < 30; ++Allowed) {
    // Rewritten on each pass, because a pass whose EndFile succeeds replaces it.
    WriteOldFile(Path);
    file_builder *Builder = BuildSmallFile();
    // Set just around EndFile, so only EndFile runs under the countdown and the checks that follow
    // do not.
    SetSystemHeapFailureCountdown(Allowed);
    bool Ended = EndFile(Builder, Path.c_str());
    SetSystemHeapFailureCountdown(-1);
    EXPECT_EQ(Ended ? Good : std::string("old file"), ReadWholeFile(Path)) << Allowed;
    EXPECT_EQ(1, (int)FilesInFolder(Folder).size()) << Allowed;
    Failures += !Ended;
  }
  // More than three failures show that the countdown reached several different allocations, not
  // only the first.
  EXPECT_GT(Failures, 3);

  // The target held open by someone else cannot be replaced.
  WriteOldFile(Path);
  // Share mode 0 refuses every other open of the file while Held is open.
  HANDLE Held = CreateFileA(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, Held) << GetLastError();
  EXPECT_FALSE(EndFile(BuildSmallFile(), Path.c_str()));
  CloseHandle(Held);
  EXPECT_EQ("old file", ReadWholeFile(Path));
  EXPECT_EQ(1, (int)FilesInFolder(Folder).size());
}

TEST(EndFile, AFolderThatCannotBeWrittenFailsWithAMessage) {
  log_capture Capture;
  // Nothing, not even an administrator, can make files in /proc; its files
  // stay as they were.
  std::string Path = "Z:/proc/version";
  // Read first, so it can be shown afterwards that the failed call changed nothing.
  std::string Before = ReadWholeFile(Path);
  void *Start = BeginAllocationCheck();
  EXPECT_FALSE(EndFile(BuildSmallFile(), Path.c_str()));
  // Checked after a failure, so the builder must be freed on the failing path too.
  EXPECT_TRUE(EndAllocationCheck(Start)) << "the builder is freed";
  EXPECT_TRUE(Capture.Contains("CreateFile failed with error \""));
  EXPECT_TRUE(Capture.Contains("Unable to create a file to write Z:/proc/version"));
  EXPECT_EQ(Before, ReadWholeFile(Path));

  EXPECT_FALSE(EndFile(BuildSmallFile(), "Z:/no/such/folder/out.tvx"));
}

}  // namespace
