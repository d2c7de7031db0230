#ifndef TORVEX_EXPORT_PLATFORM_H
#define TORVEX_EXPORT_PLATFORM_H
// What the export operation and the scene parser need of the platform:
// files by path, the settings file and the shell. The Windows build uses
// its file readers and writers (winxx_torvex_export_platform.cpp); the
// native build, which runs the whole export headless in tests, uses the C
// library's files and has no shell (native_torvex_export_platform.cpp).
#include "torvex_types.h"

struct file_builder;
struct file_reader;
struct settings_node;

// A reader of the file at Path, or null (no message) when it cannot be
// opened.
file_reader *OpenExportFileReader(char const *Path);

// Writes Builder to Path as EndFile does: through a new file beside Path
// that replaces it only once it is complete, so a failure leaves what Path
// held. Frees the builder in every case; false, with a message, on failure.
bool WriteExportFile(file_builder *Builder, char const *Path);

// Writes Builder's whole file into memory and hands the bytes (*Size of
// them, freed with TorvexDeallocate) to the caller. Frees the builder in
// every case; false, with *Buffer null, when the file could not be built.
bool EndFileToMemory(file_builder *Builder, void **Buffer, torvex_uint32 *Size);

// Writes Size bytes of Data to Path, replacing any file there only once
// they are all written (beside Path first, so a failed write keeps what
// Path held). False when the file cannot be created ("Unable to open %s for
// atomic writing\n", ExporterLogOrigin, after the system's error) or the
// write fails.
bool WriteWholeExportFile(char const *Path, void const *Data, torvex_uint32 Size);

// Loads the settings file at Path into the tree under Root (see
// LoadSettingsFile); false, with a message, when it could not be applied.
bool LoadExportSettingsFile(settings_node *Root, char const *Path);

// The machine's physical memory in bytes, the bound of what one export may
// ask for at once; 0 when the system does not say.
torvex_uint64 GetPhysicalMemoryBytes();

// Opens Path with the shell's "open" verb, restored; failures are ignored.
// Nothing in the native build.
void OpenExportedFile(char const *Path);

#endif
