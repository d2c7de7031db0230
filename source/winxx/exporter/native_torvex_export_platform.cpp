// The native build's files for the export: the C library's, so tests run
// the whole export headless. There is no shell to open a result with.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "torvex_export_platform.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_settings_file.h"

namespace {

// Head comes first so the file_reader pointer handed out can be cast back to the whole struct in
// the callbacks below.
struct stdio_file_reader {
  file_reader Head;
  std::FILE *File;
};

// Frees the block allocated by OpenExportFileReader; Reader must not be used afterwards.
void CloseStdioReader(file_reader *Reader) {
  stdio_file_reader *Self = (stdio_file_reader *)Reader;
  std::fclose(Self->File);
  TorvexDeallocate(Self);
}

// Seeks on every call, so reads can come in any order. Near the end of the file it returns fewer
// than Count bytes, and 0 when the seek fails.
torvex_uint32 ReadStdioAtMost(file_reader *Reader, torvex_uint32 Position, torvex_uint32 Count, void *Buffer) {
  stdio_file_reader *Self = (stdio_file_reader *)Reader;
  if (std::fseek(Self->File, (long)Position, SEEK_SET) != 0) return 0;
  return (torvex_uint32)std::fread(Buffer, 1, Count, Self->File);
}

bool GetStdioSize(file_reader *Reader, torvex_uint32 *Size) {
  stdio_file_reader *Self = (stdio_file_reader *)Reader;
  // Leaves the position at the end; this does no harm because each read seeks first.
  if (std::fseek(Self->File, 0, SEEK_END) != 0) return false;
  long End = std::ftell(Self->File);
  // An ftell failure or a size above 2^31 - 1 bytes gives false.
  if (End < 0 || (unsigned long)End > 0x7FFFFFFFul) return false;
  *Size = (torvex_uint32)End;
  return true;
}

// Writes Size bytes to a new file at Path; false when any step fails.
bool WriteStdioFile(char const *Path, void const *Data, torvex_uint32 Size, bool *Opened) {
  // Opened reports fopen alone, so WriteWholeExportFile can tell a file that would not open from a
  // write that failed.
  std::FILE *File = std::fopen(Path, "wb");
  *Opened = File != nullptr;
  if (!File) return false;
  // A zero Size skips fwrite, so Data may be null then.
  bool Written = Size == 0 || std::fwrite(Data, 1, Size, File) == Size;
  // fclose is checked because buffered bytes may only fail to reach the disk when the file is
  // closed.
  return (std::fclose(File) == 0) && Written;
}

}  // namespace

file_reader *OpenExportFileReader(char const *Path) {
  std::FILE *File = Path ? std::fopen(Path, "rb") : nullptr;
  if (!File) return nullptr;
  // On allocation failure the file is closed again so nothing leaks.
  stdio_file_reader *Reader = (stdio_file_reader *)TorvexAllocate(alignof(stdio_file_reader), sizeof(stdio_file_reader));
  if (!Reader) {
    std::fclose(File);
    return nullptr;
  }
  Reader->Head = {CloseStdioReader, ReadStdioAtMost, GetStdioSize};
  Reader->File = File;
  return &Reader->Head;
}

namespace {
// The old file stays until the new one is complete beside it.
bool WriteBesideAndReplace(char const *Path, void const *Data, torvex_uint32 Size, bool *Opened) {
  // For example, "out.tvx" is first written as "out.tvx.partial".
  std::string const Beside = std::string(Path) + ".partial";
  // The rename happens only after a complete write; on POSIX it replaces an existing Path in one
  // step.
  bool const Written = WriteStdioFile(Beside.c_str(), Data, Size, Opened) && std::rename(Beside.c_str(), Path) == 0;
  // Removes any leftover partial file after an open, write, close or rename failure.
  if (!Written) std::remove(Beside.c_str());
  return Written;
}
}  // namespace

bool WriteExportFile(file_builder *Builder, char const *Path) {
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  // On success Buffer holds the packaged file, and this function owns it from here on.
  bool Written = EndFileToMemory(Builder, &Buffer, &Size);
  try {
    if (Written) {
      bool Opened = false;
      Written = WriteBesideAndReplace(Path, Buffer, Size, &Opened);
      if (!Written) TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write %s", Path);
    }
  } catch (...) {
    // Memory ran out naming the file beside the output: the packaged file
    // is this function's to free on every way out.
    TorvexDeallocate(Buffer);
    throw;
  }
  if (Buffer) TorvexDeallocate(Buffer);
  return Written;
}

bool WriteWholeExportFile(char const *Path, void const *Data, torvex_uint32 Size) {
  bool Opened = false;
  bool const Written = WriteBesideAndReplace(Path, Data, Size, &Opened);
  // Only an open failure is logged here; a failed write or rename just returns false.
  if (!Opened) TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to open %s for atomic writing\n", Path);
  return Written;
}

bool LoadExportSettingsFile(settings_node *Root, char const *Path) {
  std::FILE *File = std::fopen(Path, "rb");
  if (!File) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to open settings file");
    return false;
  }
  std::vector<unsigned char> Data;
  unsigned char Piece[4096];
  // Reading stops once Data passes the limit, at most one piece beyond it, and the oversized data
  // is then refused.
  for (size_t Read; (Read = std::fread(Piece, 1, sizeof(Piece), File)) > 0 && Data.size() <= MaximumSettingsDataSize;)
    Data.insert(Data.end(), Piece, Piece + Read);
  std::fclose(File);
  if (Data.size() > MaximumSettingsDataSize) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to read settings from file");
    return false;
  }
  return ApplySettingsData(Root, Data.size(), Data.data());
}

torvex_uint64 GetPhysicalMemoryBytes() {
  // Gives 0 when either sysconf query fails.
  long const Pages = sysconf(_SC_PHYS_PAGES), PageSize = sysconf(_SC_PAGESIZE);
  return Pages > 0 && PageSize > 0 ? (torvex_uint64)Pages * (torvex_uint64)PageSize : 0;
}

// Does nothing: the native build has no shell to open a result with.
void OpenExportedFile(char const *) {}
