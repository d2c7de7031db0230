#ifndef TORVEX_WINDOWS_TEST_FILES_H
#define TORVEX_WINDOWS_TEST_FILES_H
// File helpers for the Windows-only tests (empty in the native build).
#ifdef _WIN32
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
#endif

#endif
