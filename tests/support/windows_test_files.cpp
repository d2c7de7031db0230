/*
 * Windows-only file helpers for tests: listing a folder's files, emptying a scratch folder,
 * writing and reading whole files, and capturing standard output. stdout_capture keeps a duplicate
 * of stdout's descriptor, points stdout at its own file, and End flushes, restores and closes the
 * duplicate, then reads the file back. End resets Saved and File, so the destructor's second call
 * only reads the file again.
 */
#include "windows_test_files.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "test_support.h"
#include "winxx_file_io.h"

std::vector<std::string> FilesInFolder(std::string const &Folder) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAA Found;
  HANDLE Search = FindFirstFileA((Folder + "/*").c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE) return Names;
  do {
    // Folders, including the "." and ".." entries, are left out.
    if (!(Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Names.push_back(Found.cFileName);
  } while (FindNextFileA(Search, &Found));
  FindClose(Search);
  return Names;
}

std::string FreshTestFolder(std::string const &Name) {
  std::string Folder = TestTempPath(Name);
  // An existing folder makes this fail, which is fine here; subfolders are not cleared.
  CreateDirectoryA(Folder.c_str(), nullptr);
  for (std::string const &File : FilesInFolder(Folder)) DeleteFileA((Folder + "/" + File).c_str());
  return Folder;
}

void WriteWholeFile(std::string const &Path, std::string const &Text) {
  // CREATE_ALWAYS truncates an existing file; failures to open or write are ignored.
  HANDLE File = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return;
  DWORD Written = 0;
  WriteFile(File, Text.data(), (DWORD)Text.size(), &Written, nullptr);
  CloseHandle(File);
}

std::string ReadWholeFile(std::string const &Path) {
  file_reader *Reader = CreateFileReader(Path.c_str());
  if (!Reader) return "<missing>";
  torvex_uint32 Size = 0;
  GetReaderSize(Reader, &Size);
  std::string Text(Size, '\0');
  // Shrinks to the bytes actually read, in case fewer arrive than the size reported.
  Text.resize(ReadAtMost(Reader, 0, Size, &Text[0]));
  CloseFileReader(Reader);
  return Text;
}
stdout_capture::stdout_capture(std::string const &Name) : Path(TestTempPath(Name)) {
  // Flushing first keeps output buffered before the capture out of the file.
  std::fflush(stdout);
  Saved = _dup(_fileno(stdout));
  File = std::fopen(Path.c_str(), "wb");
  if (File) _dup2(_fileno(File), _fileno(stdout));
}

std::string stdout_capture::End() {
  std::fflush(stdout);
  // Flushing before the restore puts buffered captured text into the file rather than onto the
  // real output.
  if (Saved >= 0) _dup2(Saved, _fileno(stdout));
  if (Saved >= 0) _close(Saved);
  Saved = -1;
  if (File) std::fclose(File);
  File = nullptr;
  return ReadWholeFile(Path);
}
#endif
