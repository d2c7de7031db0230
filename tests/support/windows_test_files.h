#ifndef TORVEX_WINDOWS_TEST_FILES_H
#define TORVEX_WINDOWS_TEST_FILES_H
// File helpers for the Windows-only tests (empty in the native build).
#ifdef _WIN32
#include <cstdio>
#include <string>
#include <vector>

// TestTempPath(Name) as an existing folder with no files in it.
std::string FreshTestFolder(std::string const &Name);
// The names of the files (not folders) in Folder.
std::vector<std::string> FilesInFolder(std::string const &Folder);
// Replaces the file at Path with Text.
void WriteWholeFile(std::string const &Path, std::string const &Text);
// The whole file at Path, or "<missing>" when it cannot be opened.
std::string ReadWholeFile(std::string const &Path);

// What the process prints to its standard output (the progress window's
// console copy) from construction until End or destruction, kept in the
// test's file Name.
struct stdout_capture {
  std::string Path;
  int Saved = -1;
  std::FILE *File = nullptr;
  explicit stdout_capture(std::string const &Name);
  // Gives standard output back and returns what was printed.
  std::string End();
  ~stdout_capture() { End(); }
};
#endif

#endif
