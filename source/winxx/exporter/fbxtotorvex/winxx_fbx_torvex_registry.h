#ifndef WINXX_FBX_TORVEX_REGISTRY_H
#define WINXX_FBX_TORVEX_REGISTRY_H
// The main window's persisted values (Windows build only): an in-memory
// cache of named numbers and texts under the current user's program key.
// Reads go through the cache; a value missing from the registry when first
// read is written with its default at once; changes reach the registry when
// the cache is flushed (the main window's close). Registry failures are
// silent: a key that cannot be opened reads as "not found", a failed write
// changes nothing. UI thread only.
//
// Values: "WindowL" 0, "WindowR" 1440, "WindowT" 0, "WindowB" 800,
// "WindowStyle" 0xCA0000, "OverwriteFiles" 0, "AutoOpenOutput" 0,
// "ShowExportDialog" 0 (numbers); "InputFile", "OutputFile" (the pickers'
// paths), "InputFiles", "OutputFiles" (their histories) (texts).
#include <windows.h>

#include <string>

#include "torvex_types.h"

enum : torvex_uint32 { RegistryNumber = 0, RegistryText = 1 };

// One cache entry.
struct registry_value {
  std::string Name;     // compared without regard to letter case
  torvex_uint32 Kind;   // RegistryNumber or RegistryText
  torvex_uint32 Number;
  std::string Text;
};

// The keys below HKEY_CURRENT_USER: the maker's key and the program's key
// inside it (the program entry sets the converter's own; tests use others).
// Empties the cache.
void SetRegistryKeys(char const *MakerKey, char const *ProgramKey);
// Empties the cache without writing anything.
void ClearRegistryCache();

// The cached number Name, else the registry's (a 4-byte REG_DWORD), else
// Default, which is then written at once; the result is cached. False only
// for a null Name.
bool ReadRegistryDword(char const *Name, torvex_uint32 Default, torvex_uint32 *Value);
// The cached text Name, else the registry's REG_SZ value (its returned
// bytes, up to the first zero among them: a stored text need not end with
// one), else empty, which is then written at once; the result is cached. A
// null Name gives an empty Text.
bool ReadRegistryString(char const *Name, std::string *Text);
// Change the cache only. A number replaces the first entry of that name of
// either kind; a text replaces the first text entry of that name. False for
// a null Name or Text.
bool SetRegistryDword(char const *Name, torvex_uint32 Value);
bool SetRegistryString(char const *Name, char const *Text);
// Write one value to the registry at once. The number creates the maker's
// and the program's keys when missing; the text needs the program's key to
// exist. False when the key cannot be opened (a failed set still gives
// true).
bool WriteRegistryDword(char const *Name, torvex_uint32 Value);
bool WriteRegistryString(char const *Name, char const *Text);
// Writes every cached value, in order of first use; the cache stays.
void FlushRegistryCache();

// Reads "WindowL", "WindowR", "WindowT", "WindowB" and "WindowStyle", fits
// the rectangle into the work area of the monitor nearest to it, masks the
// style to the main window's two styles (MaskWindowStyle), and reads
// "OverwriteFiles", "AutoOpenOutput" and "ShowExportDialog" into
// ProgramState (non-zero is on). Returns true.
bool LoadWindowSettings(RECT *Rectangle, torvex_uint32 *Style);

#endif
