// The pop-up help window, push buttons, menu commands and the settings-file
// dialogs' common set-up.
#include <windows.h>

#include <commdlg.h>

#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "winxx_file_io.h"
#include "winxx_torvex_layout_properties.h"
#include "winxx_torvex_settings_file.h"
#include "winxx_torvex_window_layout.h"

namespace {

char const PopupHelpClass[] = "TorvexPopupHelpClass";

// Mouse capture taken on creation routes clicks outside the pop-up to it as well, so any key or
// mouse press closes it.
LRESULT CALLBACK PopupHelpProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter) {
  switch (Message) {
    case WM_CREATE: SetCapture(Window); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: DestroyWindow(Window); return 0;
    case WM_PAINT: {
      PAINTSTRUCT Paint;
      HDC Context = BeginPaint(Window, &Paint);
      RECT Client;
      GetClientRect(Window, &Client);
      // Null texts from missing properties are drawn as empty strings by DrawPopupHelp.
      DrawPopupHelp(Context, (char const *)GetPropA(Window, PopupNameAtom),
                    (char const *)GetPropA(Window, PopupDescriptionAtom),
                    (layout_scheme const *)GetPropA(Window, SchemeAtom), &Client, false);
      EndPaint(Window, &Paint);
      return 0;
    }
    case WM_DESTROY: {
      // Releases the capture only if this window still holds it.
      if (GetCapture() == Window) ReleaseCapture();
      // The pop-up took the keyboard; it goes back where it was, so F1 and
      // the other keys work again without a click.
      HWND Focus = (HWND)GetPropA(Window, PopupReturnFocusAtom);
      RemovePropA(Window, PopupReturnFocusAtom);
      if (Focus && IsWindow(Focus)) {
        // The root window is brought to the front before focus is set on the control inside it.
        SetForegroundWindow(GetAncestor(Focus, GA_ROOT));
        SetFocus(Focus);
      }
      return 0;
    }
    case WM_NCDESTROY: {
      // The heading and the text share one block that begins with the heading.
      void *Texts = GetPropA(Window, PopupNameAtom);
      RemovePropA(Window, PopupNameAtom);
      RemovePropA(Window, PopupDescriptionAtom);
      RemovePropA(Window, SchemeAtom);
      if (Texts) TorvexDeallocate(Texts);
      // Breaks rather than returning so that DefWindowProcA still sees WM_NCDESTROY.
      break;
    }
    default: break;
  }
  return DefWindowProcA(Window, Message, WParameter, LParameter);
}

bool RegisterPopupHelpClass() {
  // The static is initialised once, so registration runs once per process and a failure is not
  // retried.
  static bool const Registered =
      RegisterExporterWindowClass(PopupHelpClass, PopupHelpProc, (HBRUSH)(COLOR_INFOBK + 1), nullptr);
  return Registered;
}

}  // namespace

// In measure mode nothing is framed or drawn: only the text is measured, and Rectangle->bottom
// becomes its bottom plus a 10-pixel margin. The heading always gets a fixed 20-pixel band at top
// plus 10, and the text starts at top plus 40.
void DrawPopupHelp(HDC Context, char const *Heading, char const *Text, layout_scheme const *Scheme,
                   RECT *Rectangle, bool Measure) {
  if (!Context || !Rectangle) return;
  // The font is swapped in only when the scheme has one, and restored at the end.
  HGDIOBJ Previous = (Scheme && Scheme->LabelFont) ? SelectObject(Context, (HFONT)Scheme->LabelFont) : nullptr;
  if (!Measure) {
    HBRUSH Frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
    FrameRect(Context, Rectangle, Frame);
    DeleteObject(Frame);
  }
  SetBkColor(Context, GetSysColor(COLOR_INFOBK));
  SetTextColor(Context, GetSysColor(COLOR_INFOTEXT));
  RECT HeadingPlace = {Rectangle->left + 10, Rectangle->top + 10, Rectangle->right - 10, Rectangle->top + 30};
  RECT TextPlace = {Rectangle->left + 10, Rectangle->top + 40, Rectangle->right - 10, Rectangle->bottom - 10};
  if (Measure) {
    DrawTextA(Context, Text ? Text : "", -1, &TextPlace, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    // A text whose measured bottom is 95 gives a rectangle bottom of 105.
    Rectangle->bottom = TextPlace.bottom + 10;
  } else {
    DrawTextA(Context, Heading ? Heading : "", -1, &HeadingPlace, DT_WORDBREAK | DT_NOPREFIX);
    DrawTextA(Context, Text ? Text : "", -1, &TextPlace, DT_WORDBREAK | DT_NOPREFIX);
  }
  if (Previous) SelectObject(Context, Previous);
}

HWND ShowPopupHelp(torvex_int32 X, torvex_int32 Y, char const *Heading, char const *Text,
                   layout_scheme const *Scheme) {
  if (!RegisterPopupHelpClass()) return nullptr;
  if (!Heading) Heading = "";
  if (!Text) Text = "";
  size_t HeadingSize = strlen(Heading) + 1, TextSize = strlen(Text) + 1;
  // Heading and text share one block that the window owns; it is freed in WM_NCDESTROY.
  char *Texts = (char *)TorvexAllocate(1, HeadingSize + TextSize);
  if (!Texts) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate pop-up help text");
    return nullptr;
  }
  memcpy(Texts, Heading, HeadingSize);
  memcpy(Texts + HeadingSize, Text, TextSize);
  // Read before creation, so the focus recorded is the one to restore when the pop-up closes.
  HWND const Focus = GetFocus();
  HWND Window = CreateWindowExA(0, PopupHelpClass, "Torvex Exporter Pop-up Help", WS_POPUP, X, Y, 320, 200,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!Window) {
    ReportWin32Error(1, __FILE__, __LINE__, "CreateWindowEx");
    TorvexDeallocate(Texts);
    return nullptr;
  }
  SetPropA(Window, PopupNameAtom, Texts);
  SetPropA(Window, PopupDescriptionAtom, Texts + HeadingSize);
  SetPropA(Window, SchemeAtom, (HANDLE)Scheme);
  if (Focus) SetPropA(Window, PopupReturnFocusAtom, Focus);
  RECT Place = {0, 0, 320, 200};
  if (HDC Context = GetDC(Window)) {
    DrawPopupHelp(Context, Texts, Texts + HeadingSize, Scheme, &Place, true);
    ReleaseDC(Window, Context);
  }
  // The window is first created 320 by 200, then resized to the measured height without being
  // activated.
  SetWindowPos(Window, HWND_TOP, X, Y, 320, Place.bottom, SWP_NOACTIVATE);
  ShowWindow(Window, SW_SHOW);
  return Window;
}

bool RegisterExporterWindowClass(char const *Name, WNDPROC Procedure, HBRUSH Background, HICON Icon) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  // Unregistering first replaces any class already registered under this name with the new
  // procedure. A failure when no such class exists is ignored.
  UnregisterClassA(Name, Instance);
  WNDCLASSA Class = {};
  Class.lpfnWndProc = Procedure;
  Class.hInstance = Instance;
  Class.hIcon = Icon;
  Class.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  Class.hbrBackground = Background;
  Class.lpszClassName = Name;
  if (RegisterClassA(&Class)) return true;
  ReportWin32Error(1, __FILE__, __LINE__, "RegisterClass");
  return false;
}

HWND CreatePushButton(char const *Text, HWND Parent) {
  // Created with zero size at 0,0, so the caller has to size and place it.
  HWND Button = CreateWindowExA(0, "BUTTON", Text ? Text : "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                0, 0, 0, 0, Parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!Button) ReportWin32Error(1, __FILE__, __LINE__, "CreateWindowEx");
  return Button;
}

torvex_uint32 AddMenuCommand(HMENU Menu, char const *Label, menu_command const *Command) {
  if (!Menu) return 0;
  int Count = GetMenuItemCount(Menu);
  if (Count < 0) return 0;
  // The id is the count plus one, so the third item gets 3, and the failure value 0 is never an
  // id. The item is appended at position Count, and Command is kept as its item data.
  torvex_uint32 Id = (torvex_uint32)Count + 1;
  MENUITEMINFOA Item = {};
  Item.cbSize = sizeof(Item);
  Item.fMask = MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
  Item.fType = MFT_STRING;
  Item.wID = Id;
  Item.dwTypeData = (LPSTR)(Label ? Label : "");
  Item.dwItemData = (ULONG_PTR)Command;
  if (!InsertMenuItemA(Menu, (UINT)Count, TRUE, &Item)) {
    ReportWin32Error(1, __FILE__, __LINE__, "InsertMenuItem");
    return 0;
  }
  return Id;
}

// PathBuffer must hold SettingsFilePathSize characters; it starts out holding the current settings
// file path.
void InitSettingsFileDialog(OPENFILENAMEA *Dialog, char *PathBuffer, char const *Title, HWND Owner) {
  if (!Dialog || !PathBuffer) return;
  memset(Dialog, 0, sizeof(*Dialog));
  lstrcpynA(PathBuffer, GetSettingsFilePath(), SettingsFilePathSize);
  Dialog->lStructSize = sizeof(*Dialog);
  Dialog->hwndOwner = Owner;
  // Each filter string ends in a null, and the list ends in a double null.
  Dialog->lpstrFilter = "Torvex Exporter Settings Files (*.tvs)\0*.tvs\0All Files (*.*)\0*.*\0";
  Dialog->nFilterIndex = 1;
  Dialog->lpstrFile = PathBuffer;
  Dialog->nMaxFile = SettingsFilePathSize;
  Dialog->lpstrTitle = Title;
  Dialog->lpstrDefExt = "tvs";
  // OFN_NOCHANGEDIR keeps the process's working directory as it was when the dialog returns.
  Dialog->Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
}
