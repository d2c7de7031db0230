#ifndef FBX_TORVEX_CONVERTER_UI_H
#define FBX_TORVEX_CONVERTER_UI_H
// What the converter's export road needs of the user interface: message
// boxes, the take dialog and ending the process. The Windows build shows
// them (winxx_fbx_torvex_converter_ui.cpp); the native build has no windows
// and logs instead (native_fbx_torvex_converter_ui.cpp).
#include <string>
#include <vector>

#include "torvex_types.h"
#include "torvex_window_handle.h"

// Buttons of a box, and the answers (the Windows values). The warning icon
// may be added to the buttons.
enum : torvex_uint32 {
  ConverterMessageOk = 0,
  ConverterMessageOkCancel = 1,
  ConverterMessageYesNoCancel = 3,
  ConverterMessageWarning = 0x30,
};
enum : torvex_int32 {
  ConverterAnswerOk = 1,
  ConverterAnswerCancel = 2,
  ConverterAnswerNone = 3,  // no box could be shown
  ConverterAnswerYes = 6,
  ConverterAnswerNo = 7,
};

// Unattended (and always in the native build): logs Text as an error line
// ("%s\n", ConverterLogOrigin) and returns ConverterAnswerNone. Otherwise
// shows a task-modal box with Caption and Buttons on a short-lived thread,
// waits for it and returns the pressed button (ConverterAnswerNone when the
// thread cannot be started).
torvex_int32 ShowConverterMessage(bool Unattended, char const *Text, char const *Caption, torvex_uint32 Buttons);

// The take dialog over Owner: lists Names in order with the first selected.
// True with *Selected set when the user pressed OK; false on Cancel, on
// close, or when the dialog cannot be shown (the native build never shows
// it and returns false).
bool RunTakeDialog(HWND Owner, std::vector<std::string> const &Names, torvex_int32 *Selected);

// Ends the whole process at once with ExitCode.
[[noreturn]] void EndConverterProcess(torvex_int32 ExitCode);

#endif
