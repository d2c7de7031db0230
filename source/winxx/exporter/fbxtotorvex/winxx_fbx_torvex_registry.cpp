/*
 * Keeps the converter's named numbers and texts in a process-wide vector that stands in front of
 * two keys under HKEY_CURRENT_USER. Reads look in the vector first, matching names without regard
 * to case. On a miss they query the program key and cache whatever they settle on, writing a
 * default back when the registry has no usable value. The Set functions touch only the vector, and
 * FlushRegistryCache sends every entry out through the Write functions. SetRegistryKeys and
 * ClearRegistryCache drop the vector, so values that were set but not flushed are lost.
 */
#include "winxx_fbx_torvex_registry.h"

#include <cstring>
#include <vector>

#include "fbx_torvex_program.h"
#include "torvex_string.h"
#include "winxx_torvex_window_layout.h"

namespace {
// Both keys start from the built-in names and are swapped only by SetRegistryKeys. Cache holds
// entries in order of first use and is searched linearly.
std::string MakerKey = MakerRegistryKey;
std::string ProgramKey = ProgramRegistryKey;
std::vector<registry_value> Cache;

// Returns the first match. AnyKind lets a number claim an entry that holds a text. The pointer
// goes stale at the next push_back into Cache, so callers use it at once.
registry_value *FindCached(char const *Name, torvex_uint32 Kind, bool AnyKind) {
  for (registry_value &Entry : Cache) {
    if ((AnyKind || Entry.Kind == Kind) && StringsAreEqualLowercase(Entry.Name.c_str(), Name)) return &Entry;
  }
  return nullptr;
}

// Queries Name under the program key into Buffer; the returned type and
// byte count, or false when the key or the value cannot be read.
bool QueryProgramValue(char const *Name, void *Buffer, DWORD *Size, DWORD *Type) {
  HKEY Key;
  // Opens for reading only, so nothing is created here; a missing key reads as not found.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey.c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) return false;
  // On entry Size is the buffer's capacity; on success it is the number of bytes stored.
  LONG Result = RegQueryValueExA(Key, Name, nullptr, Type, (BYTE *)Buffer, Size);
  RegCloseKey(Key);
  return Result == ERROR_SUCCESS;
}

// ReadRegistryDword's result is ignored: the names passed here are never null, so Value always
// ends up as the stored number or Default.
torvex_uint32 ReadNumberOption(char const *Name, torvex_uint32 Default) {
  torvex_uint32 Value = Default;
  ReadRegistryDword(Name, Default, &Value);
  return Value;
}
}  // namespace

void SetRegistryKeys(char const *Maker, char const *Program) {
  MakerKey = Maker;
  ProgramKey = Program;
  Cache.clear();
}

void ClearRegistryCache() { Cache.clear(); }

bool ReadRegistryDword(char const *Name, torvex_uint32 Default, torvex_uint32 *Value) {
  if (!Name) return false;
  if (registry_value *Entry = FindCached(Name, RegistryNumber, false)) {
    *Value = Entry->Number;
    return true;
  }
  DWORD Number = 0, Size = sizeof(Number), Type = 0;
  // A value of another type or size, for example a REG_SZ under a number's name, counts as missing
  // and is overwritten with Default.
  bool Found = QueryProgramValue(Name, &Number, &Size, &Type) && Type == REG_DWORD && Size == 4;
  if (!Found) {
    Number = Default;
    WriteRegistryDword(Name, Default);
  }
  // The value is cached even when writing the default failed, so later reads this session return
  // it without touching the registry.
  Cache.push_back({Name, RegistryNumber, (torvex_uint32)Number, std::string()});
  *Value = Number;
  return true;
}

bool ReadRegistryString(char const *Name, std::string *Text) {
  Text->clear();
  if (!Name) return true;
  if (registry_value *Entry = FindCached(Name, RegistryText, false)) {
    *Text = Entry->Text;
    return true;
  }
  // A value larger than 64 KiB makes the query fail with ERROR_MORE_DATA. It is then treated as
  // missing and overwritten with an empty text.
  std::vector<char> Buffer(65536);
  DWORD Size = (DWORD)Buffer.size(), Type = 0;
  if (QueryProgramValue(Name, Buffer.data(), &Size, &Type) && Type == REG_SZ) {
    // The text ends at the returned byte count, or at a zero before it.
    std::string Stored(Buffer.data(), Size);
    *Text = Stored.substr(0, Stored.find('\0'));
  } else {
    WriteRegistryString(Name, "");
  }
  Cache.push_back({Name, RegistryText, 0, *Text});
  return true;
}

bool SetRegistryDword(char const *Name, torvex_uint32 Value) {
  if (!Name) return false;
  if (registry_value *Entry = FindCached(Name, RegistryNumber, true)) {
    Entry->Kind = RegistryNumber;
    Entry->Number = Value;
  } else {
    Cache.push_back({Name, RegistryNumber, Value, std::string()});
  }
  return true;
}

bool SetRegistryString(char const *Name, char const *Text) {
  if (!Name || !Text) return false;
  if (registry_value *Entry = FindCached(Name, RegistryText, false)) {
    Entry->Text = Text;
  } else {
    Cache.push_back({Name, RegistryText, 0, Text});
  }
  return true;
}

bool WriteRegistryDword(char const *Name, torvex_uint32 Value) {
  HKEY Maker, Program;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, MakerKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &Maker,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  if (RegCreateKeyExA(HKEY_CURRENT_USER, ProgramKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &Program,
                      nullptr) != ERROR_SUCCESS) {
    RegCloseKey(Maker);
    return false;
  }
  DWORD Number = Value;
  // The result of the set is not checked, so true only means both keys opened.
  RegSetValueExA(Program, Name, 0, REG_DWORD, (BYTE const *)&Number, sizeof(Number));
  RegCloseKey(Program);
  RegCloseKey(Maker);
  return true;
}

bool WriteRegistryString(char const *Name, char const *Text) {
  HKEY Program;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey.c_str(), 0, KEY_WRITE, &Program) != ERROR_SUCCESS) return false;
  // The byte count includes the terminating zero, as REG_SZ values carry it.
  RegSetValueExA(Program, Name, 0, REG_SZ, (BYTE const *)Text, (DWORD)(std::strlen(Text) + 1));
  RegCloseKey(Program);
  return true;
}

void FlushRegistryCache() {
  // Every entry is written, including those only read, so defaults and unchanged values are
  // written again.
  for (registry_value const &Entry : Cache) {
    if (Entry.Kind == RegistryNumber) {
      WriteRegistryDword(Entry.Name.c_str(), Entry.Number);
    } else {
      WriteRegistryString(Entry.Name.c_str(), Entry.Text.c_str());
    }
  }
}

bool LoadWindowSettings(RECT *Rectangle, torvex_uint32 *Style) {
  RECT Stored;
  // The defaults describe a 1440 by 800 window at the origin before FitWindowOntoScreen adjusts
  // it.
  Stored.left = (LONG)ReadNumberOption("WindowL", 0);
  Stored.right = (LONG)ReadNumberOption("WindowR", 1440);
  Stored.top = (LONG)ReadNumberOption("WindowT", 0);
  Stored.bottom = (LONG)ReadNumberOption("WindowB", 800);
  *Style = MaskWindowStyle(ReadNumberOption("WindowStyle", MainWindowStyle));
  *Rectangle = FitWindowOntoScreen(Stored);
  // Any non-zero stored number turns the switch on.
  ProgramState.Overwrite = ReadNumberOption("OverwriteFiles", 0) != 0;
  ProgramState.ViewResult = ReadNumberOption("AutoOpenOutput", 0) != 0;
  ProgramState.ShowExportDialog = ReadNumberOption("ShowExportDialog", 0) != 0;
  return true;
}
