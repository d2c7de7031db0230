/*
 * Decides whether a name or path would reach a Windows device. It lowercases the name's stem as
 * ASCII and compares it with the reserved names, and with COM or LPT followed by one digit or a
 * UTF-8 superscript one, two or three.
 */
#include "torvex_device_names.h"

namespace {
std::string AsciiLowerCase(std::string Text) {
  for (char &C : Text)
    if (C >= 'A' && C <= 'Z') C = (char)(C - 'A' + 'a');
  return Text;
}

bool IsSeparator(char C) { return C == '\\' || C == '/'; }
}  // namespace

bool IsWindowsDeviceName(std::string const &Name) {
  // For example, "Com1 .txt" becomes "com1".
  std::string Stem = AsciiLowerCase(Name.substr(0, Name.find('.')));
  while (!Stem.empty() && Stem.back() == ' ') Stem.pop_back();
  static char const *const Devices[] = {"nul", "con", "aux", "prn", "conin$", "conout$"};
  for (char const *Device : Devices)
    if (Stem == Device) return true;
  if (Stem.compare(0, 3, "com") != 0 && Stem.compare(0, 3, "lpt") != 0) return false;
  std::string const Number = Stem.substr(3);
  // A digit, or superscript one, two or three (UTF-8).
  static char const *const Numbers[] = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};
  if (Number.size() == 1 && Number[0] >= '0' && Number[0] <= '9') return true;
  for (char const *Superscript : Numbers)
    if (Number == Superscript) return true;
  return false;
}

bool PathNamesWindowsDevice(std::string const &Path) {
  bool DeviceNamespace = Path.size() >= 4 && IsSeparator(Path[0]) && IsSeparator(Path[1]) &&
                         (Path[2] == '.' || Path[2] == '?') && IsSeparator(Path[3]);
  if (DeviceNamespace) return true;
  // Only the text after the last slash, backslash or drive colon is checked, so "C:nul" counts as
  // a device.
  size_t At = Path.find_last_of("/\\:");
  return IsWindowsDeviceName(At == std::string::npos ? Path : Path.substr(At + 1));
}
