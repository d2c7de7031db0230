/*
 * Windows-only test helpers: a path converter, and readers of values stored under
 * HKEY_CURRENT_USER that open the key for a single query and close it again.
 */
#include "converter_test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>

registry_number const RegistryNumberDefaults[8] = {
    {"WindowL", 0},        {"WindowR", 1440},         {"WindowT", 0},
    {"WindowB", 800},      {"WindowStyle", 0xCA0000}, {"OverwriteFiles", 0},
    {"AutoOpenOutput", 0}, {"ShowExportDialog", 0},
};

std::string WindowsPath(std::string const &Path) {
  std::string Result = Path;
  for (char &C : Result)
    if (C == '/') C = '\\';
  // A single leading backslash gets drive Z:, so /tmp/a becomes Z:\tmp\a, while a leading double
  // backslash is left as it is.
  if (!Result.empty() && Result[0] == '\\' && (Result.size() < 2 || Result[1] != '\\')) Result = "Z:" + Result;
  return Result;
}

namespace {
bool QueryValue(char const *Key, char const *Name, DWORD *Type, char *Buffer, DWORD *Size) {
  HKEY Opened;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, Key, 0, KEY_READ, &Opened) != ERROR_SUCCESS) return false;
  LONG Result = RegQueryValueExA(Opened, Name, nullptr, Type, (BYTE *)Buffer, Size);
  RegCloseKey(Opened);
  return Result == ERROR_SUCCESS;
}
}  // namespace

torvex_uint32 StoredRegistryNumber(char const *Key, char const *Name) {
  // A stored value longer than 8 bytes fails the query, so it returns the same sentinel as a
  // missing value.
  char Buffer[8];
  DWORD Type = 0, Size = sizeof(Buffer);
  if (!QueryValue(Key, Name, &Type, Buffer, &Size) || Type != REG_DWORD || Size != 4) return 0xDEADBEEF;
  torvex_uint32 Number;
  std::memcpy(&Number, Buffer, 4);
  return Number;
}

std::string StoredRegistryText(char const *Key, char const *Name) {
  char Buffer[4096];
  DWORD Type = 0, Size = sizeof(Buffer);
  if (!QueryValue(Key, Name, &Type, Buffer, &Size) || Type != REG_SZ) return "<missing>";
  std::string const Stored(Buffer, Size);
  // Size may count a terminating zero. Cutting at the first zero drops it, and a value with no
  // zero is kept whole.
  return Stored.substr(0, Stored.find('\0'));
}
#endif
