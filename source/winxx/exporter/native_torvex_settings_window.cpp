// The native build has no windows: the settings stay as they are and the
// export goes on.
#include "torvex_settings_window.h"

settings_window_result RunRootSettingsWindow(settings_window_params *) { return SettingsWindowAccepted; }
