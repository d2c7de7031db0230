#ifndef TORVEX_CONVERTER_TEST_SUPPORT_H
#define TORVEX_CONVERTER_TEST_SUPPORT_H
// Helpers of the converter program's Windows-only tests (empty in the
// native build).
#ifdef _WIN32
#include <string>

#include "torvex_types.h"

struct registry_number {
  char const *Name;
  torvex_uint32 Value;
};
// Every number the main window keeps, with the default a first run writes.
extern registry_number const RegistryNumberDefaults[8];

// Path with '/' turned into '\\'; a path from the root gets drive Z: (the
// Linux root under Wine).
std::string WindowsPath(std::string const &Path);
// The REG_DWORD Name under HKEY_CURRENT_USER\Key, or 0xDEADBEEF when it is
// missing or no 4-byte number.
torvex_uint32 StoredRegistryNumber(char const *Key, char const *Name);
// The REG_SZ Name under HKEY_CURRENT_USER\Key (up to its first zero), or
// "<missing>".
std::string StoredRegistryText(char const *Key, char const *Name);
#endif

#endif
