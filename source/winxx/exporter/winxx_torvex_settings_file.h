#ifndef WINXX_TORVEX_SETTINGS_FILE_H
#define WINXX_TORVEX_SETTINGS_FILE_H
// Saving and loading the settings data (torvex_settings_file.h) as .tvs files.
#include "torvex_types.h"

struct settings_node;

// The one process-wide settings-file path, initially "settings.tvs" (relative
// to the working directory); the settings window's file dialogs replace it.
char const *GetSettingsFilePath();
void SetSettingsFilePath(char const *Path);

// Writes the root and category requesters to the current path, beside the
// old file first so a failed save keeps it. Returns true when the file was
// written; otherwise logs ("Unable to allocate settings buffer", "Unable to
// write settings file") and returns false.
bool SaveSettingsFile(settings_node const *Root);

// Reads Path and applies it with ApplySettingsData. Returns true when the
// file was read and applied whole; otherwise logs ("Unable to open settings
// file", "Unable to allocate file reading buffer", "Unable to read settings
// from file", or the data's own message) and returns false, having changed
// no setting: a file that does not read whole is refused before any of it
// is applied, as the export refuses it.
bool LoadSettingsFile(settings_node *Root, char const *Path);

#endif
