#ifndef TORVEX_EXPORT_OPERATIONS_H
#define TORVEX_EXPORT_OPERATIONS_H
// The export operation: the one call through which the converter exports a
// scene. It begins the scene parse, applies the caller's options and the
// settings file, lets the user review the settings, opens the progress
// window, creates the file builder for the platform, compression and
// alignments the settings choose, runs the parse, writes the file and
// reports the end. Runs on the export thread.
#include "torvex_file_format.h"
#include "torvex_types.h"
#include "torvex_window_handle.h"

struct tool_context;

struct export_options {
  char const *EmbedFilePath;       // a file embedded into the root record; null from the converter
  torvex_uint8 ShowSettingsWindow; // open the root settings window before exporting
  torvex_uint8 ShowProgressWindow; // open the export progress window (interactive runs)
  torvex_uint8 AutoClose;          // value for "Auto close on exit" (67); the converter passes 1
  torvex_uint8 AutoOpen;           // value for "Auto open on exit" (301)
  torvex_uint8 Unused0;            // 0, read by nothing
  torvex_uint8 WriteThroughMemory; // build the whole file in memory, create the output after
  torvex_uint8 Unused1;            // no effect
  char const *SettingsFilePath;    // a settings file to load, or null
  char const *TextKeyFilePath;     // handed to the animation phase, or null
  torvex_uint8 ReleaseToolScene;   // 1: once the tree is in the file builder, the tool's scene is released
                                   // (ReleaseToolScene) before packaging; the caller reads it no more
};

// Exports Context's scene to OutputPath. Owner (may be null) owns the
// windows. True when the file was written, and when the user cancelled the
// settings window (nothing written); false when the parse cannot begin, the
// settings file cannot be loaded ("Unable to read settings file" after the
// load's own message; nothing written), the export was aborted (builder not created, parse failed, cancelled in the
// progress window; an existing output is left as it was) or writing failed.
// The output is opened with the shell only after a successful write, when
// the open flag is set and there is a progress window.
bool ExportFile(tool_context *Context, HWND Owner, char const *OutputPath, export_options const *Options);

// The magic block (platform magic, then 16 zero bytes) for the "File
// platform" (212) option id: 215 -> entry 4, 216 -> 5, 217 -> 6, 218 -> 7;
// "Native" (214), no selection and anything else -> entry 6.
torvex_file_magic_block GetPlatformMagicBlock(torvex_uint32 PlatformOptionId);
// The compression type for the "File compression" (70) option id: 72 -> 0,
// 73 and 133 -> 2 (Pelko1), 299 -> 3 (Tressle), 300 -> 4 (Tressle2),
// anything else -> 0.
torvex_uint32 GetCompressionTypeForOption(torvex_uint32 CompressionOptionId);

#endif
