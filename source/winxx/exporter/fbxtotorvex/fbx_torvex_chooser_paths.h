#ifndef FBX_TORVEX_CHOOSER_PATHS_H
#define FBX_TORVEX_CHOOSER_PATHS_H
// The path rules of the main window's path pickers, without any window:
// the output extension, the file-name, folder and extension parts of a
// path, the output path derived from the input, and the pickers' histories.
// Paths are Windows paths: '\\', '/' and the ':' of a drive end a folder
// part. Portable, so both builds test them.
#include <string>
#include <vector>

#include "torvex_types.h"

// The longest path the converter accepts, in characters. Longer paths are
// refused rather than cut, since a cut path names another file or folder.
enum : size_t { MaximumPathLength = 259 };

// The extension of the files the converter writes: ".kmf".
char const *GetOutputExtension();

// Whether Path is no longer than MaximumPathLength.
bool PathLengthFits(std::string const &Path);

// The file-name part of Path (after the last '\\', '/' or ':'); all of
// Path when it has no folder part.
std::string GetPathFileName(std::string const &Path);
// Path without its file-name part and the separator before it; a root
// keeps its separator ("C:\\b.fbx" gives "C:\\", "\\b" gives "\\"). Empty
// when Path has no folder part.
std::string GetPathDirectory(std::string const &Path);
// The extension of Path's file name with its dot (after the last dot of the
// file-name part), or empty when the file name has no dot.
std::string GetPathExtension(std::string const &Path);
// Whether Path's extension is Extension (with its dot), letter case aside.
bool PathHasExtension(std::string const &Path, char const *Extension);
// Path with its extension replaced by Extension (with its dot); Extension
// is appended when Path has none.
std::string ReplacePathExtension(std::string const &Path, char const *Extension);
// Folder and Name joined with one '\\' (none when Folder is empty or ends
// with a separator).
std::string CombinePath(std::string const &Folder, std::string const &Name);

// The effective path of an output picker whose text is Text, for the input
// picker's text Input (Extension with its dot):
// - Text blank (nothing but spaces and tabs): Input with Extension;
// - Text with an extension: Text as typed;
// - Text a bare name (no folder part, no extension): Text with Extension in
//   Input's folder;
// - Text a folder (folder part, no extension): Input's file name with
//   Extension in that folder.
// False, with Path left empty, when the result is longer than
// MaximumPathLength. Nothing is logged: the main window asks this after
// every message.
bool DeriveOutputPath(std::string const &Text, std::string const &Input, char const *Extension,
                      std::string *Path);

// Path with "." steps dropped and each ".." step removing the folder before
// it (never past a root such as "C:\\"; kept at the start of a relative
// path); separators become '\\'. Used to compare history entries.
std::string CanonicalizePath(std::string const &Path);

// A picker's history: its entries oldest first, stored as one text with
// the entries joined by ';'. Splitting drops empty entries.
std::vector<std::string> SplitChooserHistory(std::string const &Text);
std::string JoinChooserHistory(std::vector<std::string> const &Entries);
// Records Text as the newest entry: an empty Text changes nothing;
// otherwise the first entry whose canonical form equals Text's, letter case
// aside, is removed, Text (as typed) is appended and only the newest
// HistorySize entries are kept.
void AddHistoryEntry(std::vector<std::string> *Entries, std::string const &Text, size_t HistorySize);

#endif
