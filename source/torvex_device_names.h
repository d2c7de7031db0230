#ifndef TORVEX_DEVICE_NAMES_H
#define TORVEX_DEVICE_NAMES_H
// Names that Windows opens as devices rather than files. A name read from a
// file is never opened when it names one: a serial port or a console can
// block a read for good, and a device is never the image or media the
// name stands for.
#include <string>

// Whether Windows opens a device for a file named Name (one path
// component), whatever folder it is in: the part before the first dot,
// without trailing blanks, is a device name in any letter case ("nul.png",
// "CON", "AUX .png", "com1.tar.gz", "LPT\xc2\xb9").
bool IsWindowsDeviceName(std::string const &Name);

// Whether opening Path would reach a device: its last component (after the
// last "/", "\" or ":") is a device name, or Path is in the device
// namespace ("\\.\COM1", "\\?\GLOBALROOT\...", either separator).
bool PathNamesWindowsDevice(std::string const &Path);

#endif
