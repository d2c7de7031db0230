/*
 * Tests the Windows file layer. A buffered writer on a handle is checked for when bytes reach the
 * disk, for CRCs, for seeks, and for a failure flag that sticks. A replacing writer writes beside
 * its target and swaps it in only when finished and kept. Also covered: reading at offsets, file
 * sizes by name, the temporary folder, and logging of the last Win32 error. Each test works in a
 * fresh folder, and most capture the log so they can check its messages.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "windows_test_files.h"
#include "winxx_file_io.h"

namespace {

// A writer on a new file that others may read while it is open, so a test
// can watch what reached the disk.
file_writer *OpenWatchedWriter(std::string const &Path) {
  // FILE_SHARE_READ lets the size and whole-file reads open the file while the writer still holds
  // it.
  HANDLE File = CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void.
  EXPECT_NE(INVALID_HANDLE_VALUE, File);
  return CreateFileWriterOnHandle(File);
}

TEST(WindowsFileWriter, GathersSmallWritesAndSendsLargeOnesThrough) {
  std::string Folder = FreshTestFolder("winxx_writer_buffer");
  std::string Path = Folder + "/out.bin";
  file_writer *Writer = OpenWatchedWriter(Path);
  std::vector<torvex_uint8> Data(3000);
  // Each byte is i * 7 truncated to eight bits, so a byte written at the wrong place shows up in
  // the final comparison.
  for (size_t i = 0; i < Data.size(); ++i) Data[i] = (torvex_uint8)(i * 7);
  ASSERT_TRUE(WriteBytes(Writer, 1000, Data.data()));
  EXPECT_EQ(0u, GetFileSizeByName(Path.c_str()));
  ASSERT_TRUE(WriteBytes(Writer, 100, Data.data() + 1000));
  // 1000 + 100 bytes overflow the buffer: it fills to 1024, is flushed, and the remaining 76 bytes
  // stay buffered.
  EXPECT_EQ(1024u, GetFileSizeByName(Path.c_str())) << "one full buffer, 76 bytes kept";
  ASSERT_TRUE(WriteBytes(Writer, 1024, Data.data() + 1100));
  // The 76 kept bytes are flushed first (1100), then the 1024 go straight to the file: 2124.
  EXPECT_EQ(2124u, GetFileSizeByName(Path.c_str())) << "flushed, then straight through";
  BeginCRC(Writer);
  ASSERT_TRUE(WriteBytes(Writer, 876, Data.data() + 2124));
  // All 876 bytes are still in the buffer, so the CRC must count bytes that have not reached the
  // disk.
  EXPECT_EQ((torvex_uint32)crc32(0, Data.data() + 2124, 876), EndCRC(Writer)) << "buffered bytes count";
  // Position 3000 counts buffered bytes; an offset from the end adds to 3000, and an unknown
  // origin (9) gives 0.
  EXPECT_EQ(3000u, SeekWriter(Writer, 0, FileSeekFromCurrent));
  EXPECT_EQ(10u, SeekWriter(Writer, 10, FileSeekFromStart));
  EXPECT_EQ(3004u, SeekWriter(Writer, 4, FileSeekFromEnd));
  EXPECT_EQ(0u, SeekWriter(Writer, 0, 9));
  EXPECT_FALSE(WriterFailed(Writer));
  CloseFileWriter(Writer);
  std::string Text = ReadWholeFile(Path);
  // The seeks wrote nothing, so the file is exactly the 3000 bytes written.
  EXPECT_EQ(std::string(Data.begin(), Data.end()), Text);
}

TEST(WindowsFileWriter, AFailedFlushSticksAndIsReported) {
  log_capture Capture;
  std::string Path = FreshTestFolder("winxx_writer_sticky") + "/read_only_handle.bin";
  WriteWholeFile(Path, "old");
  // A handle without write access: WriteFile fails like a full disk would.
  HANDLE File = CreateFileA(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  file_writer *Writer = CreateFileWriterOnHandle(File);
  torvex_uint8 Data[16] = {};
  // The 16 bytes fit the buffer, so the write succeeds although the handle cannot write.
  EXPECT_TRUE(WriteBytes(Writer, 16, Data)) << "buffered, nothing reached the file yet";
  EXPECT_FALSE(WriterFailed(Writer));
  // Seeking flushes the buffer first, and that WriteFile fails on the read-only handle.
  SeekWriter(Writer, 0, FileSeekFromStart);
  EXPECT_TRUE(WriterFailed(Writer)) << "the flush inside Seek failed";
  EXPECT_TRUE(Capture.Contains("WriteFile failed with error \""));
  EXPECT_TRUE(WriteBytes(Writer, 4, Data));
  EXPECT_TRUE(WriterFailed(Writer)) << "later successes do not clear it";
  CloseFileWriter(Writer);
  // Nothing was written through the read-only handle, so the old contents remain.
  EXPECT_EQ("old", ReadWholeFile(Path));
}

TEST(ReplacingFileWriter, ReplacesTheTargetOnlyWhenFinishedWhole) {
  log_capture Capture;
  std::string Folder = FreshTestFolder("winxx_replacing");
  std::string Path = Folder + "/target.tvx";
  WriteWholeFile(Path, "old file");

  // Abandoned (plain Close) or finished without keeping: the old file stays
  // and nothing is left beside it.
  file_writer *Writer = CreateReplacingFileWriter(Path.c_str());
  ASSERT_NE(nullptr, Writer);
  // The new bytes go to a temporary file in the same folder as the target.
  EXPECT_EQ(2u, FilesInFolder(Folder).size()) << "the new file is beside the target";
  ASSERT_TRUE(WriteBytes(Writer, 3, "new"));
  // Closing without finishing deletes the temporary file and keeps the target.
  CloseFileWriter(Writer);
  EXPECT_EQ("old file", ReadWholeFile(Path));
  EXPECT_EQ(1u, FilesInFolder(Folder).size());
  Writer = CreateReplacingFileWriter(Path.c_str());
  ASSERT_TRUE(WriteBytes(Writer, 3, "new"));
  // Finishing without keeping gives false and discards the new bytes.
  EXPECT_FALSE(FinishReplacingFileWriter(Writer, false));
  EXPECT_EQ("old file", ReadWholeFile(Path));
  EXPECT_EQ(1u, FilesInFolder(Folder).size());

  // The target cannot be replaced while someone holds it open.
  HANDLE Held = CreateFileA(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Writer = CreateReplacingFileWriter(Path.c_str());
  ASSERT_TRUE(WriteBytes(Writer, 3, "new"));
  // The held handle refuses the replace; the failure is logged and the temporary file is still
  // removed.
  EXPECT_FALSE(FinishReplacingFileWriter(Writer, true));
  EXPECT_TRUE(Capture.Contains("Unable to replace"));
  CloseHandle(Held);
  EXPECT_EQ("old file", ReadWholeFile(Path));
  EXPECT_EQ(1u, FilesInFolder(Folder).size());

  Writer = CreateReplacingFileWriter(Path.c_str());
  ASSERT_TRUE(WriteBytes(Writer, 3, "new"));
  // Kept and not held: the target takes the new bytes and only the target is left.
  EXPECT_TRUE(FinishReplacingFileWriter(Writer, true));
  EXPECT_EQ("new", ReadWholeFile(Path));
  EXPECT_EQ(std::vector<std::string>{"target.tvx"}, FilesInFolder(Folder));
}

TEST(ReplacingFileWriter, AFolderThatCannotBeWrittenGivesNullAndAMessage) {
  log_capture Capture;
  // The temporary file is made first, so a missing folder fails there, before any CreateFile.
  EXPECT_EQ(nullptr, CreateReplacingFileWriter("Z:/no/such/folder/out.tvx"));
  // The call that failed is the one that makes the temporary file.
  EXPECT_TRUE(Capture.Contains("GetTempFileName failed with error \"")) << Capture.All();
  EXPECT_FALSE(Capture.Contains("CreateFile failed")) << Capture.All();
  EXPECT_TRUE(Capture.Contains("Unable to make a temporary file in folder Z:/no/such/folder/")) << Capture.All();
  EXPECT_TRUE(Capture.Contains("Unable to create a file to write Z:/no/such/folder/out.tvx"));
}

TEST(WindowsFileReader, ReadsAtPositionsAndSizesTheFile) {
  log_capture Capture;
  std::string Path = FreshTestFolder("winxx_reader") + "/in.txt";
  WriteWholeFile(Path, "0123456789");
  file_reader *Reader = CreateFileReader(Path.c_str());
  ASSERT_NE(nullptr, Reader);
  char Buffer[16] = {};
  // Eight bytes asked for at offset 7 of a 10-byte file give the 3 that exist; an offset past the
  // end gives 0.
  EXPECT_EQ(3u, ReadAtMost(Reader, 7, 8, Buffer));
  EXPECT_EQ("789", std::string(Buffer, 3));
  EXPECT_EQ(0u, ReadAtMost(Reader, 20, 8, Buffer));
  torvex_uint32 Size = 0;
  EXPECT_TRUE(GetReaderSize(Reader, &Size));
  EXPECT_EQ(10u, Size);
  CloseFileReader(Reader);
  EXPECT_EQ(nullptr, CreateFileReader((Path + ".missing").c_str()));
  // A missing file is an expected case for the reader, so it logs nothing.
  EXPECT_TRUE(Capture.Messages.empty()) << "a missing file gives null without a message";
}

TEST(GetFileSizeByName, MissingFilesAndPatternsGiveZeroWithAMessage) {
  log_capture Capture;
  std::string Folder = FreshTestFolder("winxx_size");
  WriteWholeFile(Folder + "/seven.txt", "1234567");
  EXPECT_EQ(7u, GetFileSizeByName((Folder + "/seven.txt").c_str()));
  EXPECT_TRUE(Capture.Messages.empty());
  std::string Missing = Folder + "/missing.txt";
  EXPECT_EQ(0u, GetFileSizeByName(Missing.c_str()));
  EXPECT_TRUE(Capture.Contains("Unable to get file size for " + Missing));
  // A wildcard pattern is not treated as the name of a file that matches it.
  EXPECT_EQ(0u, GetFileSizeByName((Folder + "/s*.txt").c_str())) << "a pattern names no file";
}

TEST(GetTempDirectory, UsesForwardSlashes) {
  std::string Folder = GetTempDirectory();
  EXPECT_FALSE(Folder.empty());
  EXPECT_EQ(std::string::npos, Folder.find('\\'));
  // Repeated calls give the same folder.
  EXPECT_EQ(Folder, std::string(GetTempDirectory()));
}

TEST(ReportWin32Error, LogsTheLastErrorAsAWarningOrStaysQuiet) {
  log_capture Capture;
  // With no last error set, the report logs nothing.
  SetLastError(0);
  ReportWin32Error(0, "caller.cpp", 12, "CreateFile");
  EXPECT_TRUE(Capture.Messages.empty());
  SetLastError(ERROR_FILE_NOT_FOUND);
  ReportWin32Error(0, "caller.cpp", 12, "CreateFile");
  ASSERT_EQ(1u, Capture.Messages.size());
  EXPECT_EQ((log_message_type)WarningLog, Capture.Messages[0].Type);
  EXPECT_EQ((log_origin)PlatformLogOrigin, Capture.Messages[0].Origin);
  EXPECT_EQ(0u, Capture.Messages[0].Text.find("CreateFile failed with error \""));
  EXPECT_NE(std::string::npos, Capture.Messages[0].Text.find("\" at caller.cpp(12)"));
  SetLastError(ERROR_ACCESS_DENIED);
  // A nonzero first argument logs at error level instead of warning.
  ReportWin32Error(1, "caller.cpp", 13, "WriteFile");
  EXPECT_EQ((log_message_type)ErrorLog, Capture.Messages[1].Type);
}

TEST(ShowMessageBox, NullRecordShowsNothingAndGivesThree) { EXPECT_EQ(3ul, ShowMessageBox(nullptr)); }

}  // namespace
