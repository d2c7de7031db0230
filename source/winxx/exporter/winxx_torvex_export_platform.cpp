/*
 * Binds the exporter's platform hooks to Windows. File reading and writing go to the file I/O and
 * file builder helpers, the memory size comes from GlobalMemoryStatusEx, settings come from the
 * settings file loader, and an exported file is opened through the shell.
 */
#include "torvex_export_platform.h"

#include <windows.h>
#include <shellapi.h>

#include "torvex_file_builder.h"
#include "torvex_log.h"
#include "winxx_file_io.h"
#include "winxx_torvex_settings_file.h"

file_reader *OpenExportFileReader(char const *Path) { return CreateFileReader(Path); }

torvex_uint64 GetPhysicalMemoryBytes() {
  MEMORYSTATUSEX Status = {};
  Status.dwLength = sizeof(Status);
  // dwLength must be set before the call; a failed query reports 0 bytes.
  return GlobalMemoryStatusEx(&Status) ? (torvex_uint64)Status.ullTotalPhys : 0;
}

bool WriteExportFile(file_builder *Builder, char const *Path) { return EndFile(Builder, Path); }

bool WriteWholeExportFile(char const *Path, void const *Data, torvex_uint32 Size) {
  // Beside Path first, as EndFile writes: a write that fails (a full disk)
  // leaves an older output as it was.
  file_writer *Writer = CreateReplacingFileWriter(Path);
  if (!Writer) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to open %s for atomic writing\n", Path);
    return false;
  }
  bool Written = WriteBytes(Writer, Size, Data);
  // The replacement is finished even after a failed write, and Written tells it the outcome; true
  // needs both steps to succeed.
  return FinishReplacingFileWriter(Writer, Written) && Written;
}

bool LoadExportSettingsFile(settings_node *Root, char const *Path) { return LoadSettingsFile(Root, Path); }

void OpenExportedFile(char const *Path) { ShellExecuteA(nullptr, "open", Path, nullptr, "", SW_RESTORE); }
