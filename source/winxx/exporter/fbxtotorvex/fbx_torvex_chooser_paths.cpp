/*
 * Pure string rules for the path pickers, on Windows-style paths. FileNameStart and ExtensionStart
 * find where the file name and extension begin, and the split, replace and derive functions build
 * on them. CanonicalizePath normalizes paths only so AddHistoryEntry can spot one path written two
 * ways. The history is kept as one ';'-joined text between Split and Join.
 */
#include "fbx_torvex_chooser_paths.h"

#include "torvex_string.h"

namespace {
bool IsSeparator(char C) { return C == '\\' || C == '/'; }
bool EndsFolder(char C) { return IsSeparator(C) || C == ':'; }

// Where the file-name part of Path starts.
size_t FileNameStart(std::string const &Path) {
  size_t At = Path.size();
  while (At > 0 && !EndsFolder(Path[At - 1])) --At;
  return At;
}

// Where the extension of Path's file name starts, or Path.size().
size_t ExtensionStart(std::string const &Path) {
  size_t Dot = Path.rfind('.');
  // A dot inside a folder part is no extension: for "a.b\\c" the dot at 1 lies before the file
  // name at 4, so the size is returned.
  if (Dot == std::string::npos || Dot < FileNameStart(Path)) return Path.size();
  return Dot;
}

bool IsBlank(std::string const &Text) { return Text.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

char const *GetOutputExtension() { return ".kmf"; }

bool PathLengthFits(std::string const &Path) { return Path.size() <= MaximumPathLength; }

std::string GetPathFileName(std::string const &Path) { return Path.substr(FileNameStart(Path)); }

std::string GetPathDirectory(std::string const &Path) {
  size_t Start = FileNameStart(Path);
  if (Start == 0) return std::string();
  size_t End = Start;
  // "C:\\b.fbx": Start is 3 and Path[2] is '\\', so End drops to 2 and then, as Path[1] is ':',
  // returns to 3, giving "C:\\". For "C:b" no separator precedes the name, so "C:" is returned.
  if (IsSeparator(Path[End - 1])) {
    --End;
    // A root keeps its separator: "\\b", "C:\\b".
    if (End == 0 || (End == 2 && Path[1] == ':')) ++End;
  }
  return Path.substr(0, End);
}

std::string GetPathExtension(std::string const &Path) { return Path.substr(ExtensionStart(Path)); }

bool PathHasExtension(std::string const &Path, char const *Extension) {
  return StringsAreEqualLowercase(GetPathExtension(Path).c_str(), Extension);
}

std::string ReplacePathExtension(std::string const &Path, char const *Extension) {
  return Path.substr(0, ExtensionStart(Path)) + Extension;
}

std::string CombinePath(std::string const &Folder, std::string const &Name) {
  if (Folder.empty() || EndsFolder(Folder.back())) return Folder + Name;
  return Folder + "\\" + Name;
}

bool DeriveOutputPath(std::string const &Text, std::string const &Input, char const *Extension,
                      std::string *Path) {
  std::string Result;
  // The checks run in order, so text with an extension is taken as typed even with a folder part.
  // With Input "C:\\in\\a.fbx", "out" gives "C:\\in\\out.kmf" and "D:\\out" gives
  // "D:\\out\\a.kmf".
  if (IsBlank(Text)) {
    Result = ReplacePathExtension(Input, Extension);
  } else if (!GetPathExtension(Text).empty()) {
    Result = Text;
  } else if (FileNameStart(Text) == 0) {
    Result = CombinePath(GetPathDirectory(Input), Text + Extension);
  } else {
    Result = CombinePath(Text, ReplacePathExtension(GetPathFileName(Input), Extension));
  }
  // Cleared before the length check, so a refused path leaves *Path empty.
  Path->clear();
  if (!PathLengthFits(Result)) return false;
  *Path = Result;
  return true;
}

std::string CanonicalizePath(std::string const &Path) {
  std::vector<std::string> Steps;
  size_t Root = 0;  // 1 when the first step is a root ("C:", or "" before a leading separator)
  size_t Start = 0;
  for (size_t At = 0; At <= Path.size(); ++At) {
    if (At < Path.size() && !IsSeparator(Path[At])) continue;
    std::string Step = Path.substr(Start, At - Start);
    Start = At + 1;
    // A root is only a first step followed by a separator. In "C:\\a\\..\\..\\b" the first ".."
    // removes "a", the second is dropped at the root, giving "C:\\b". In "..\\a" there is no root,
    // so ".." is kept.
    if (Steps.empty() && At < Path.size() && (Step.empty() || Step.back() == ':')) Root = 1;
    if (Step == ".") continue;
    if (Step == "..") {
      if (Steps.size() > Root && Steps.back() != "..") {
        Steps.pop_back();
        continue;
      }
      if (Root) continue;  // never past the root
    }
    Steps.push_back(Step);
  }
  std::string Result;
  for (size_t Index = 0; Index < Steps.size(); ++Index) {
    if (Index > 0) Result += '\\';
    Result += Steps[Index];
  }
  return Result;
}

std::vector<std::string> SplitChooserHistory(std::string const &Text) {
  std::vector<std::string> Entries;
  size_t Start = 0;
  while (Start <= Text.size()) {
    size_t End = Text.find(';', Start);
    if (End == std::string::npos) End = Text.size();
    // Consecutive ';' give empty pieces that are skipped: "a;;b" gives two entries.
    if (End > Start) Entries.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Entries;
}

std::string JoinChooserHistory(std::vector<std::string> const &Entries) {
  std::string Text;
  for (size_t Index = 0; Index < Entries.size(); ++Index) {
    if (Index > 0) Text += ';';
    Text += Entries[Index];
  }
  return Text;
}

void AddHistoryEntry(std::vector<std::string> *Entries, std::string const &Text, size_t HistorySize) {
  if (Text.empty()) return;
  std::string const Canonical = CanonicalizePath(Text);
  for (auto Entry = Entries->begin(); Entry != Entries->end(); ++Entry) {
    // Canonical, case-blind matching lets "C:/x/../A.fbx" replace "c:\\a.fbx". Only the first
    // match is removed.
    if (StringsAreEqualLowercase(CanonicalizePath(*Entry).c_str(), Canonical.c_str())) {
      Entries->erase(Entry);
      break;
    }
  }
  Entries->push_back(Text);
  // Oldest entries go first: with five entries and HistorySize 4, the first is erased.
  if (Entries->size() > HistorySize) Entries->erase(Entries->begin(), Entries->end() - HistorySize);
}
