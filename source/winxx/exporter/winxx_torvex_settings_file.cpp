/*
 * Keeps one process-wide settings path and moves a settings tree between that path and disk.
 * SaveSettingsFile sizes the tree, serializes it into one buffer and hands that buffer to a
 * replacing file writer. LoadSettingsFile reads the whole file into a buffer before
 * ApplySettingsData sees any of it. Both free their buffer on every path, and each logs the
 * failures it detects itself.
 */
#include "winxx_torvex_settings_file.h"

#include <string>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_settings_file.h"
#include "winxx_file_io.h"

namespace {
std::string &SettingsFilePath() {
  // A function-local static, so the default path exists before any caller reads it. Pointers from
  // GetSettingsFilePath may be invalidated by the next SetSettingsFilePath.
  static std::string Path = "settings.tvs";
  return Path;
}
}  // namespace

char const *GetSettingsFilePath() { return SettingsFilePath().c_str(); }
// A null Path stores an empty string rather than keeping the old path.
void SetSettingsFilePath(char const *Path) { SettingsFilePath() = Path ? Path : ""; }

bool SaveSettingsFile(settings_node const *Root) {
  CheckParameter(Root, ExporterLogOrigin, false);
  torvex_uint64 Size = GetSettingsTreeDataSize(Root, 1);
  // A size over MaximumSettingsDataSize is refused the same way as a failed allocation and gets
  // the same log line.
  torvex_uint8 *Buffer = Size <= MaximumSettingsDataSize ? (torvex_uint8 *)TorvexAllocate(1, Size) : nullptr;
  if (!Buffer) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate settings buffer");
    return false;
  }
  SerializeSettingsTree(Root, 1, Buffer);
  file_writer *Writer = CreateReplacingFileWriter(GetSettingsFilePath());
  // The finish call runs whenever a writer exists and is told whether the write worked. Its result
  // is what the save returns.
  bool Written = Writer && WriteBytes(Writer, (torvex_uint32)Size, Buffer);
  if (Writer) Written = FinishReplacingFileWriter(Writer, Written);
  TorvexDeallocate(Buffer);
  if (!Written) TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to write settings file");
  return Written;
}

bool LoadSettingsFile(settings_node *Root, char const *Path) {
  CheckParameter(Root && Path, ExporterLogOrigin, false);
  file_reader *Reader = CreateFileReader(Path);
  if (!Reader) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to open settings file");
    return false;
  }
  torvex_uint32 Size = 0;
  // A reader whose size cannot be taken, or whose size is over MaximumSettingsDataSize, leaves
  // Buffer null and reports the allocation message below.
  bool Sized = GetReaderSize(Reader, &Size) && Size <= MaximumSettingsDataSize;
  void *Buffer = Sized ? TorvexAllocate(1, Size) : nullptr;
  if (!Buffer) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate file reading buffer");
    CloseFileReader(Reader);
    return false;
  }
  // Anything short of the full Size counts as a failed read, so partial data never reaches
  // ApplySettingsData.
  bool Loaded = ReadAtMost(Reader, 0, Size, Buffer) == Size;
  if (!Loaded)
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to read settings from file");
  else
    Loaded = ApplySettingsData(Root, Size, Buffer);
  TorvexDeallocate(Buffer);
  CloseFileReader(Reader);
  return Loaded;
}
