/*
 * Shows converter messages and the take dialog on Windows. ShowConverterMessage logs the text as
 * an error line when unattended. Otherwise it runs a task-modal message box on a thread of its own
 * and returns that thread's exit code as the answer. RunTakeDialog runs a modal dialog whose
 * procedure keeps a take_dialog_state in DWLP_USER: the names fill the combo box at WM_INITDIALOG,
 * and OK writes the chosen index back before the dialog ends. EndConverterProcess ends the process
 * at once with the given code.
 */
#include <windows.h>

#include "fbx_torvex_converter_ui.h"
#include "fbx_torvex_resources.h"
#include "torvex_log.h"
#include "winxx_file_io.h"

namespace {

// Lives on RunTakeDialog's stack for the whole modal run; Selected is written only when OK is
// pressed.
struct take_dialog_state {
  std::vector<std::string> const *Names;
  torvex_int32 Selected;
};

INT_PTR CALLBACK TakeDialogProc(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_INITDIALOG: {
      take_dialog_state *State = (take_dialog_state *)LParam;
      // Kept on the dialog, because later messages carry no pointer to the state.
      SetWindowLongPtrA(Dialog, DWLP_USER, (LONG_PTR)State);
      HWND Combo = GetDlgItem(Dialog, TakeComboBoxControl);
      // Each name is inserted at its own index, so combo entry i is Names[i] and the index read at
      // OK maps straight back.
      for (size_t i = 0; i < State->Names->size(); ++i)
        SendMessageA(Combo, CB_INSERTSTRING, (WPARAM)i, (LPARAM)(*State->Names)[i].c_str());
      // Preselects the first name. With no names nothing is selected, and the index read at OK is
      // CB_ERR.
      SendMessageA(Combo, CB_SETCURSEL, 0, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(WParam) == IDOK) {
        take_dialog_state *State = (take_dialog_state *)GetWindowLongPtrA(Dialog, DWLP_USER);
        State->Selected = (torvex_int32)SendMessageA(GetDlgItem(Dialog, TakeComboBoxControl), CB_GETCURSEL, 0, 0);
        // A result of 1 is the only one RunTakeDialog treats as accepted; Cancel and closing end
        // with 0.
        EndDialog(Dialog, 1);
        return TRUE;
      }
      if (LOWORD(WParam) == IDCANCEL) {
        EndDialog(Dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(Dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

torvex_int32 ShowConverterMessage(bool Unattended, char const *Text, char const *Caption, torvex_uint32 Buttons) {
  if (Unattended) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "%s\n", Text);
    return ConverterAnswerNone;
  }
  // Shown from a thread of its own so the caller's windows need not pump.
  MSGBOXPARAMSA Box = {};
  Box.cbSize = sizeof(Box);
  Box.lpszText = Text;
  Box.lpszCaption = Caption;
  Box.dwStyle = MB_TASKMODAL | Buttons;
  // Box is handed to the thread by address. The answer comes back as the thread's exit code.
  HANDLE Thread = CreateThread(nullptr, 0, (LPTHREAD_START_ROUTINE)ShowMessageBox, &Box, 0, nullptr);
  if (!Thread) {
    ReportWin32Error(1, __FILE__, __LINE__, "CreateThread");
    TorvexLog(ErrorLog, ConverterLogOrigin, "%s\n", Text);
    return ConverterAnswerNone;
  }
  // Box lives on this stack, so the wait has to end before this function returns.
  WaitForSingleObject(Thread, INFINITE);
  DWORD Answer = ConverterAnswerNone;
  GetExitCodeThread(Thread, &Answer);
  CloseHandle(Thread);
  return (torvex_int32)Answer;
}

bool RunTakeDialog(HWND Owner, std::vector<std::string> const &Names, torvex_int32 *Selected) {
  take_dialog_state State = {&Names, 0};
  INT_PTR Result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(TakeDialogResource), Owner,
                                   TakeDialogProc, (LPARAM)&State);
  // -1 means the dialog could not be made; it is reported and then, like Cancel, gives false with
  // Selected untouched.
  if (Result == -1) ReportWin32Error(1, __FILE__, __LINE__, "DialogBoxParam");
  if (Result != 1) return false;
  *Selected = State.Selected;
  return true;
}

void EndConverterProcess(torvex_int32 ExitCode) { ExitProcess((UINT)ExitCode); }
