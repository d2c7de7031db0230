// The native build has no windows: messages become error lines and the take
// dialog is never shown.
#include <cstdlib>

#include "fbx_torvex_converter_ui.h"
#include "torvex_log.h"

torvex_int32 ShowConverterMessage(bool, char const *Text, char const *, torvex_uint32) {
  TorvexLog(ErrorLog, ConverterLogOrigin, "%s\n", Text);
  return ConverterAnswerNone;
}

bool RunTakeDialog(HWND, std::vector<std::string> const &, torvex_int32 *) { return false; }

void EndConverterProcess(torvex_int32 ExitCode) { std::_Exit(ExitCode); }
