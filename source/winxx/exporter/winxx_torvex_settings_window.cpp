#include "torvex_settings_window.h"

#include "torvex_log.h"

settings_window_result RunRootSettingsWindow(settings_window_params *Params) {
  CheckParameter(Params && Params->Root, ExporterLogOrigin, SettingsWindowFailed);
  return SettingsWindowAccepted;
}
