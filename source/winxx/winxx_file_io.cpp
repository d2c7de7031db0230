/*
 * Implements the Windows file layer: a handle-based reader, a buffered writer, and a replacing
 * writer that writes a temporary file beside its target and moves it over the target only after
 * the whole write succeeded. Each Windows reader or writer struct starts with its generic head
 * (file_reader or file_writer), so the function pointers installed at creation cast the head back
 * to the full struct. Writes pass through a 1024-byte buffer; any failed write sets the head's
 * sticky Failed flag, and a full disk records the size that was needed, which
 * FinishReplacingFileWriter reports by path once the unfinished file is deleted. Error texts,
 * code-page conversion, the temp directory, file sizes and a message-box routine complete the
 * file.
 */
#include "winxx_file_io.h"

#include <windows.h>

#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"

// Reports at warning level (IsError 0), naming the caller's file and line.
#define ReportLastError(FunctionName) ReportWin32Error(0, __FILE__, __LINE__, (FunctionName))

std::string GetWin32ErrorText(unsigned long Error) {
  char *Text = nullptr;
  DWORD Length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, Error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&Text, 0,
                                nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates Text, so it must go back through
  // LocalFree; a zero length gives the fallback text.
  std::string Result = (Length && Text) ? std::string(Text, Length) : std::string("unknown windows error");
  if (Text) LocalFree(Text);
  // The system ends its texts with a line break, which split every message
  // that quoted one over two lines.
  while (!Result.empty() && (Result.back() == '\r' || Result.back() == '\n' || Result.back() == ' '))
    Result.pop_back();
  return Result;
}

void ReportWin32Error(torvex_uint32 IsError, char const *SourceFile, torvex_int32 Line,
                      char const *FunctionName) {
  DWORD Error = GetLastError();
  // A last error of 0 means nothing to report, so nothing is logged.
  if (Error == 0) return;
  // A nonzero IsError logs one level above WarningLog.
  Log(WarningLog + (IsError ? 1 : 0), PlatformLogOrigin, __FILE__, __LINE__, "%s failed with error \"%s\" at %s(%d)",
      FunctionName, GetWin32ErrorText(Error).c_str(), SourceFile, Line);
}

bool IsDiskFullError(unsigned long Error) { return Error == ERROR_DISK_FULL || Error == ERROR_HANDLE_DISK_FULL; }

// ---------------------------------------------------------------------------
// Windows file reader

namespace {

struct windows_file_reader {
  file_reader Head;
  HANDLE File;
};

// Seeks to the absolute Position, then reads at most Count bytes; returns the bytes read, which is
// 0 when the seek did not land on Position, and a read failure is logged but its partial count
// still returned.
torvex_uint32 ReadFromFile(file_reader *Head, torvex_uint32 Position, torvex_uint32 Count, void *Buffer) {
  CheckParameter(Head && (Buffer || Count == 0), FileReadingLogOrigin, 0);
  windows_file_reader *Reader = (windows_file_reader *)Head;
  LARGE_INTEGER Target, Arrived;
  Target.QuadPart = Position;
  // Preset to -1 so a failed seek can never look as if it arrived at Target.
  Arrived.QuadPart = -1;
  if (!SetFilePointerEx(Reader->File, Target, &Arrived, FILE_BEGIN)) ReportLastError("SetFilePointer");
  if (Arrived.QuadPart != Target.QuadPart) return 0;
  DWORD Read = 0;
  if (!ReadFile(Reader->File, Buffer, Count, &Read, nullptr)) ReportLastError("ReadFile");
  return Read;
}

bool GetFileReaderSize(file_reader *Head, torvex_uint32 *Size) {
  CheckParameter(Head && Size, FileReadingLogOrigin, false);
  LARGE_INTEGER FileSize;
  if (!GetFileSizeEx(((windows_file_reader *)Head)->File, &FileSize)) return false;
  // Files of 2 GB or more are refused, so the size always fits the 32-bit interface with its top
  // bit clear.
  CheckParameter(FileSize.QuadPart < 0x80000000LL, FileReadingLogOrigin, false);
  *Size = (torvex_uint32)FileSize.QuadPart;
  return true;
}

void CloseFileReaderHandle(file_reader *Head) {
  if (!Head) return;
  if (!CloseHandle(((windows_file_reader *)Head)->File)) ReportLastError("CloseHandle");
  // The head is the first member of the allocation, so freeing it frees the whole reader.
  TorvexDeallocate(Head);
}

}  // namespace

file_reader *CreateFileReader(char const *FileName) {
  CheckParameter(FileName, FileReadingLogOrigin, nullptr);
  // FILE_SHARE_READ lets other handles read the file while this one is open, but not write it.
  HANDLE File = CreateFileA(FileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return nullptr;
  windows_file_reader *Reader =
      (windows_file_reader *)TorvexAllocate(alignof(windows_file_reader), sizeof(windows_file_reader));
  if (!Reader) {
    // The handle is closed here because no reader will own it.
    CloseHandle(File);
    return nullptr;
  }
  Reader->Head.Close = CloseFileReaderHandle;
  Reader->Head.ReadAtMost = ReadFromFile;
  Reader->Head.GetSize = GetFileReaderSize;
  Reader->File = File;
  return &Reader->Head;
}

// ---------------------------------------------------------------------------
// Windows file writer

namespace {

enum : torvex_uint32 { FileWriterBufferSize = 1024 };

struct windows_file_writer {
  file_writer Head;
  HANDLE File;
  torvex_uint32 Buffered;  // bytes waiting in Buffer
  torvex_uint8 Buffer[FileWriterBufferSize];
  // Set by a write the full disk refused: the file's size had it been
  // written, at least (the position of that write plus its bytes).
  torvex_uint64 NeededOnFullDisk;
};

// A writer that writes beside its target until it is finished.
struct replacing_file_writer {
  windows_file_writer Base;
  char NewPath[MAX_PATH];
  char TargetPath[MAX_PATH];
};

// One WriteFile of everything asked; a failure or short write is reported
// and sticks.
bool WriteThrough(windows_file_writer *Writer, torvex_uint32 Count, void const *Data) {
  // WriteFile may take fewer bytes than asked, so the loop continues as long as each call makes
  // progress; for example, Count 3000 with 2048 taken and then 0 taken without an error ends with
  // Done 2048 and ERROR_DISK_FULL.
  torvex_uint32 Done = 0;
  DWORD Error = 0;
  while (Done < Count) {
    DWORD Written = 0;
    SetLastError(0);
    bool const Wrote = WriteFile(Writer->File, (torvex_uint8 const *)Data + Done, Count - Done, &Written, nullptr);
    Done += Written;
    if (Wrote && Written > 0) continue;
    // A file takes fewer bytes than it was given, without an error, only
    // when its disk has no room for more (Wine's way with a full disk).
    Error = Wrote ? ERROR_DISK_FULL : GetLastError();
    break;
  }
  if (Done == Count) return true;
  LARGE_INTEGER Zero, At;
  Zero.QuadPart = 0;
  // A full disk is told plainly, with the size, by whoever knows the file's name.
  if (IsDiskFullError(Error) && SetFilePointerEx(Writer->File, Zero, &At, FILE_CURRENT)) {
    // At is the position after the Done bytes landed, so At - Done + Count is where the write
    // began plus its full length; for example, a write starting at 10000 with Count 3000 and Done
    // 2048 gives At 12048 and Needed 13000.
    Writer->NeededOnFullDisk = (torvex_uint64)At.QuadPart - Done + Count;
  } else {
    // The last error is restored before reporting because ReportWin32Error reads it through
    // GetLastError.
    SetLastError(Error);
    ReportLastError("WriteFile");
  }
  // Once set, Failed makes CloseWriterHandle, and so FinishReplacingFileWriter, report failure.
  Writer->Head.Failed = 1;
  return false;
}

// The buffer counts as empty afterwards, whether or not it reached the file.
bool FlushFileWriter(windows_file_writer *Writer) {
  if (Writer->Buffered == 0) return true;
  torvex_uint32 Count = Writer->Buffered;
  // Buffered is cleared before writing, so a failed flush is never retried with the same bytes.
  Writer->Buffered = 0;
  return WriteThrough(Writer, Count, Writer->Buffer);
}

bool WriteToFile(file_writer *Head, torvex_uint32 Count, void const *Data) {
  CheckParameter(Head && (Data || Count == 0), PlatformLogOrigin, false);
  windows_file_writer *Writer = (windows_file_writer *)Head;
  // The CRC covers every byte handed in, before buffering and whether or not the bytes reach the
  // disk.
  UpdateWriterCRC(Head, Count, Data);
  // A block of 1024 bytes or more bypasses the buffer, and the buffer is flushed first so the file
  // keeps the bytes in order.
  if (Count >= FileWriterBufferSize) return FlushFileWriter(Writer) && WriteThrough(Writer, Count, Data);
  torvex_uint32 Room = FileWriterBufferSize - Writer->Buffered;
  if (Count <= Room) {
    std::memcpy(Writer->Buffer + Writer->Buffered, Data, Count);
    Writer->Buffered += Count;
    return true;
  }
  // The buffer is topped up and flushed, then the rest starts a new buffer; for example, Buffered
  // 1000 and Count 100 give Room 24, a flush of 1024 bytes, and 76 bytes left waiting. Count is
  // below 1024 here, so the rest always fits.
  std::memcpy(Writer->Buffer + Writer->Buffered, Data, Room);
  Writer->Buffered = FileWriterBufferSize;
  bool Flushed = FlushFileWriter(Writer);
  std::memcpy(Writer->Buffer, (torvex_uint8 const *)Data + Room, Count - Room);
  Writer->Buffered = Count - Room;
  // The rest stays buffered even when the flush failed; only the flush's result is returned.
  return Flushed;
}

torvex_uint32 SeekInFile(file_writer *Head, torvex_int32 Offset, torvex_int32 Origin) {
  CheckParameter(Head, PlatformLogOrigin, 0);
  windows_file_writer *Writer = (windows_file_writer *)Head;
  DWORD Method;
  switch (Origin) {
    case FileSeekFromStart: Method = FILE_BEGIN; break;
    case FileSeekFromEnd: Method = FILE_END; break;
    case FileSeekFromCurrent: Method = FILE_CURRENT; break;
    // An unknown Origin returns 0 without flushing or setting Failed.
    default: return 0;
  }
  // Buffered bytes are written first so they land at the position they were meant for, before the
  // pointer moves.
  FlushFileWriter(Writer);
  LARGE_INTEGER Distance, Arrived;
  Distance.QuadPart = Offset;
  Arrived.QuadPart = 0;
  if (!SetFilePointerEx(Writer->File, Distance, &Arrived, Method)) {
    ReportLastError("SetFilePointer");
    Head->Failed = 1;
    return 0;
  }
  // The new position is returned cut to 32 bits.
  return (torvex_uint32)Arrived.QuadPart;
}

// Flushes and closes the handle; false when either failed (which sticks).
bool CloseWriterHandle(windows_file_writer *Writer) {
  // A failed flush has already set Failed through WriteThrough, which the return value below
  // reflects.
  FlushFileWriter(Writer);
  if (!CloseHandle(Writer->File)) {
    ReportLastError("CloseHandle");
    Writer->Head.Failed = 1;
  }
  // The handle is marked closed so it is never used again.
  Writer->File = INVALID_HANDLE_VALUE;
  return !Writer->Head.Failed;
}

void CloseFileWriterHandle(file_writer *Head) {
  if (!Head) return;
  CloseWriterHandle((windows_file_writer *)Head);
  TorvexDeallocate(Head);
}

// This is the replacing writer's Close, which abandons the file: it closes the writer and deletes
// the temporary file, and the target is left untouched.
void AbandonReplacingFileWriter(file_writer *Head) {
  if (!Head) return;
  replacing_file_writer *Writer = (replacing_file_writer *)Head;
  CloseWriterHandle(&Writer->Base);
  if (!DeleteFileA(Writer->NewPath)) ReportLastError("DeleteFile");
  TorvexDeallocate(Writer);
}

// Close decides what closing does: the plain writer frees itself, and the replacing writer
// abandons its temporary file.
void InitializeWindowsFileWriter(windows_file_writer *Writer, HANDLE File, file_writer_close *Close) {
  InitializeFileWriter(&Writer->Head, Close, SeekInFile, WriteToFile);
  Writer->File = File;
  Writer->Buffered = 0;
  Writer->NeededOnFullDisk = 0;
}

// The folder part of Path ("." when it names none), for a file beside it.
bool GetFolderOfPath(char const *Path, char *Folder, size_t FolderSize) {
  // Scans back to the last '/', '\\' or ':' and keeps that character: "C:\\out\\a.tvs" gives
  // "C:\\out\\", "c:a" gives "c:", and "a.tvs" gives ".".
  size_t Length = std::strlen(Path);
  size_t End = Length;
  while (End > 0 && Path[End - 1] != '/' && Path[End - 1] != '\\' && Path[End - 1] != ':') --End;
  if (End == 0) {
    Folder[0] = '.';
    Folder[1] = 0;
    return true;
  }
  // The folder must leave room for its terminator, or the call fails.
  if (End >= FolderSize) return false;
  std::memcpy(Folder, Path, End);
  Folder[End] = 0;
  return true;
}

// Says that the disk holding Path is full, how large the file would have
// been at least and what the disk has free (measured once the unfinished
// file is gone), and what to do.
void ReportFullDisk(char const *Path, torvex_uint64 Needed) {
  char Folder[MAX_PATH];
  ULARGE_INTEGER Free;
  char FreeText[64] = "";
  // When the folder or its free space cannot be found, the free-space clause is left out of the
  // message.
  if (GetFolderOfPath(Path, Folder, sizeof(Folder)) && GetDiskFreeSpaceExA(Folder, &Free, nullptr, nullptr))
    FormatString(sizeof(FreeText), FreeText, ", and %I64d bytes are free there", (torvex_int64)Free.QuadPart);
  TorvexLog(ErrorLog, FileWritingLogOrigin,
            "The disk is full: %s needs at least %I64d bytes%s. Free some space on that disk or choose an output "
            "folder on another disk.",
            Path, (torvex_int64)Needed, FreeText);
}

}  // namespace

namespace {
// Exact: with UTF-8 an unpaired surrogate fails the conversion; with any
// other code page a character without a code of its own fails instead of
// taking a best-fit look-alike. Not exact: such characters become the
// default character.
bool ConvertWideToAnsi(wchar_t const *Wide, bool Exact, std::string *Ansi) {
  Ansi->clear();
  if (!Wide) return false;
  UINT const CodePage = GetACP();
  bool const Utf8 = CodePage == CP_UTF8;
  DWORD const Flags = Utf8 ? (Exact ? WC_ERR_INVALID_CHARS : 0) : WC_NO_BEST_FIT_CHARS;
  BOOL UsedDefault = FALSE;
  // WideCharToMultiByte refuses a used-default pointer for CP_UTF8, so only other code pages can
  // report a default character.
  BOOL *UsedDefaultOut = Utf8 ? nullptr : &UsedDefault;
  // A length of -1 converts through the terminator, so Size counts it; this first call only
  // measures.
  int const Size = WideCharToMultiByte(CodePage, Flags, Wide, -1, nullptr, 0, nullptr, UsedDefaultOut);
  if (Size <= 0) return false;
  std::string Text((size_t)Size, '\0');
  if (WideCharToMultiByte(CodePage, Flags, Wide, -1, &Text[0], Size, nullptr, UsedDefaultOut) <= 0) return false;
  if (Exact && UsedDefault) return false;
  // Size counts the terminator, because the input length was -1.
  Text.resize((size_t)Size - 1);  // the terminator
  *Ansi = Text;
  return true;
}
}  // namespace

bool WideToExactAnsi(wchar_t const *Wide, std::string *Ansi) { return ConvertWideToAnsi(Wide, true, Ansi); }

std::string WideToShownAnsi(wchar_t const *Wide) {
  std::string Shown;
  ConvertWideToAnsi(Wide, false, &Shown);
  return Shown;
}

bool MultiByteToWide(torvex_uint32 CodePage, std::string const &Text, std::wstring *Wide) {
  Wide->clear();
  if (Text.empty()) return true;
  // The conversion API takes an int length.
  if (Text.size() > 0x7FFFFFFF) return false;
  int const Length = (int)Text.size();
  // MB_ERR_INVALID_CHARS makes an invalid sequence fail the conversion instead of being replaced;
  // empty Text has already returned true with an empty result.
  int const Size = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Text.data(), Length, nullptr, 0);
  if (Size <= 0) return false;
  Wide->assign((size_t)Size, L'\0');
  if (MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Text.data(), Length, &(*Wide)[0], Size) != Size) {
    Wide->clear();
    return false;
  }
  return true;
}

file_writer *CreateFileWriterOnHandle(void *Handle) {
  // The writer takes ownership of Handle, so the handle is closed even when allocation fails.
  CheckParameter(Handle && Handle != INVALID_HANDLE_VALUE, PlatformLogOrigin, nullptr);
  windows_file_writer *Writer =
      (windows_file_writer *)TorvexAllocate(alignof(windows_file_writer), sizeof(windows_file_writer));
  if (!Writer) {
    CloseHandle((HANDLE)Handle);
    return nullptr;
  }
  InitializeWindowsFileWriter(Writer, (HANDLE)Handle, CloseFileWriterHandle);
  return &Writer->Head;
}

file_writer *CreateReplacingFileWriter(char const *Path) {
  CheckParameter(Path, PlatformLogOrigin, nullptr);
  replacing_file_writer *Writer =
      (replacing_file_writer *)TorvexAllocate(alignof(replacing_file_writer), sizeof(replacing_file_writer));
  if (!Writer) return nullptr;
  char Folder[MAX_PATH];
  size_t PathLength = std::strlen(Path);
  // Path must fit MAX_PATH with its terminator, and the temporary file goes in Path's own folder.
  bool Named = PathLength < MAX_PATH && GetFolderOfPath(Path, Folder, sizeof(Folder));
  if (Named) {
    std::memcpy(Writer->TargetPath, Path, PathLength + 1);
    // Makes a new, uniquely named empty file beside the target.
    Named = GetTempFileNameA(Folder, "tvx", 0, Writer->NewPath) != 0;
    if (!Named) {
      ReportLastError("GetTempFileName");
      TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to make a temporary file in folder %s", Folder);
    }
  }
  HANDLE File = INVALID_HANDLE_VALUE;
  if (Named) {
    File = CreateFileA(Writer->NewPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
      ReportLastError("CreateFile");
      // Deletes the empty file GetTempFileNameA left behind.
      DeleteFileA(Writer->NewPath);
    }
  }
  if (File == INVALID_HANDLE_VALUE) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to create a file to write %s", Path);
    TorvexDeallocate(Writer);
    return nullptr;
  }
  InitializeWindowsFileWriter(&Writer->Base, File, AbandonReplacingFileWriter);
  return &Writer->Base.Head;
}

bool FinishReplacingFileWriter(file_writer *Head, bool Keep) {
  // Only writers made by CreateReplacingFileWriter are accepted; they are recognised by their
  // Close function.
  CheckParameter(Head && Head->Close == AbandonReplacingFileWriter, PlatformLogOrigin, false);
  replacing_file_writer *Writer = (replacing_file_writer *)Head;
  // A false Keep, or any earlier write or close failure, discards the new file and leaves the
  // target as it was.
  bool Complete = CloseWriterHandle(&Writer->Base) && Keep;
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to the disk.
  bool Replaced = Complete && MoveFileExA(Writer->NewPath, Writer->TargetPath,
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (Complete && !Replaced) {
    ReportLastError("MoveFileEx");
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to replace %s", Writer->TargetPath);
  }
  // The unfinished file is deleted before the full-disk report, so the free space measured
  // includes its room.
  if (!Replaced && !DeleteFileA(Writer->NewPath)) ReportLastError("DeleteFile");
  if (Writer->Base.NeededOnFullDisk) ReportFullDisk(Writer->TargetPath, Writer->Base.NeededOnFullDisk);
  TorvexDeallocate(Writer);
  return Replaced;
}

// ---------------------------------------------------------------------------
// Windows services

char const *GetTempDirectory() {
  // The path is filled at the first call; if that fails it stays empty and is tried again at the
  // next call.
  static char TempDirectory[MAX_PATH];
  if (TempDirectory[0] == 0) {
    // A Length of MAX_PATH - 1 or more means the path did not fit, so it is discarded.
    DWORD Length = GetTempPathA(MAX_PATH - 1, TempDirectory);
    if (Length == 0 || Length >= MAX_PATH - 1) TempDirectory[0] = 0;
    // Backslashes become forward slashes.
    for (char *At = TempDirectory; *At; ++At) {
      if (*At == '\\') *At = '/';
    }
  }
  return TempDirectory;
}

torvex_uint32 GetFileSizeByName(char const *FileName) {
  CheckParameter(FileName, FileReadingLogOrigin, 0);
  // Attributes by exact name: a search pattern would let '*' or '?' in a
  // name report some other file's size.
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!GetFileAttributesExA(FileName, GetFileExInfoStandard, &Data)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "Unable to get file size for %s", FileName);
    return 0;
  }
  // A file over 4 GB is logged and reported as size 0, the same as a file that is really empty.
  if (Data.nFileSizeHigh != 0) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "File %s is too long (> 4 gigs)", FileName);
    return 0;
  }
  return Data.nFileSizeLow;
}

// Record is read as MSGBOXPARAMSA, and only its owner, text, caption and style are used; a null
// Record returns 3 without showing a box.
unsigned long TORVEX_WINAPI ShowMessageBox(void *Record) {
  if (!Record) return 3;
  MSGBOXPARAMSA const *Box = (MSGBOXPARAMSA const *)Record;
  return (unsigned long)MessageBoxA(Box->hwndOwner, Box->lpszText, Box->lpszCaption, Box->dwStyle);
}
