// The root settings window: creation, the modal loop, layout, the divider,
// commands, the "Files" menu and help.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <initializer_list>
#include <new>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_requester.h"
#include "torvex_settings_tree.h"
#include "winxx_file_io.h"
#include "winxx_torvex_layout_properties.h"
#include "winxx_torvex_settings_file.h"
#include "winxx_torvex_settings_window_internal.h"

// Called once with the window's record after the window is first shown and painted, and before the
// modal loop starts; while it is null nothing is called.
void (*SettingsWindowShownHook)(root_settings_window *Record) = nullptr;

namespace {

// Help texts of the window's own parts.
char const BackHelp[] =
    "Clicking on this button moves back up the settings hierarchy to the previous settings category listed to the "
    "right of the button.  Once you are at the top level of settings, this button is grayed out since you can go no "
    "further back.  The opposite of clicking on the back button is double-clicking on an item listed in the list "
    "window, which will go down that branch of the settings hierarchy where you can control the settings of its "
    "sub-items.";
char const LocationHelp[] =
    "This string describes your current location in the settings hierarchy.  It is controlled by the Back button "
    "and the list window.";
char const CancelHelp[] =
    "Clicking on this button will cancel the settings changes you have made, and the export process, and return "
    "you to the art tool as it was before you began exporting.";
char const AcceptHelp[] =
    "Clicking on this button will save the settings changes you have made, and begin exporting the scene.  You will "
    "be presented with a progress window which will describe the state of the export process, and allow you to "
    "cancel mid-export at any time.";
char const CloseWhenCompleteHelp[] =
    "If this checkbox is checked, the export progress window will automatically close itself when the export is "
    "complete.";
char const ViewResultHelp[] =
    "If this checkbox is checked, the export progress window will automatically open the tvx after it finishes.";
char const DetailedInterfaceHelp[] =
    "If this checkbox is checked, the export dialog will display all available export options, rather than the most "
    "commonly used subset.";
char const DividerHelp[] =
    "This divider separates the contents list window from the settings window.  By clicking and dragging this bar, "
    "you can change the relative sizes of the contents list and the settings list to suit your tastes.";
char const ItemColumnHelp[] =
    "This column shows the items at this level of the settings hierarchy.  To edit the settings of an item, select "
    "it.  To edit multiple items, select them all.  To edit sub-items of an item, double-click on the item.";
char const IncludedColumnHelp[] =
    "This column shows at-a-glance the included status of each contents item.  If it reads \"yes\", then the item "
    "will be included in the export.  If it reads \"name only\", the item will be included by reference, but its "
    "data will not be embedded in the file.  If it is blank, the item will not be in the file (or it is not an item "
    "that can be included).  To change the inclusion state, select the item, and click on the various include "
    "option checkboxes in the settings window.";
char const LockedColumnHelp[] =
    "This column shows at-a-glance how many properties of a particular item have their \"Lock\" buttons depressed.";
char const SubItemsColumnHelp[] =
    "This column shows how many sub-items this item has.  If this number is not zero, then you can double-click on "
    "the item to modify settings for it's sub-items directly.";
char const ContentsListHelp[] =
    "This window lists all the items at the current hierarchy level that have settings.  You can move down the "
    "hierarchy by double-clicking on one of the items in this list, or move up the hierarchy by clicking on the "
    "Back button above the list.  The contents location string next to the Back button always shows your current "
    "location in the hierarchy.";

// The label is both the menu text and the file dialog's title (see AskForSettingsFile). The help
// shows when F1 is pressed on the menu item. RunMenuCommand calls the handler with the window's
// record.
menu_command const LoadCommand = {
    "Load top-level settings from file",
    "Selecting this command allows you to load an exporter settings file (*.tvs) into the current scene, which will "
    "replace all your current settings with the settings from the file.",
    LoadTopLevelSettings};
menu_command const SaveCommand = {
    "Save top-level settings to file",
    "Selecting this command allows you to save the current top-level exporter settings to an export settings file "
    "(*.tvs).",
    SaveTopLevelSettings};

// Heading and help text for one list column. ColumnHelp is indexed by column number, so its order
// must match the Columns table in AddListColumns.
struct column_help {
  char const *Heading, *Text;
};
column_help const ColumnHelp[4] = {{"Item", ItemColumnHelp},
                                   {"Included", IncludedColumnHelp},
                                   {"Locked Properties", LockedColumnHelp},
                                   {"Sub-items", SubItemsColumnHelp}};

// Stores the pointers themselves as window properties, not copies, so the strings must outlive the
// control; every caller passes a literal or a static array. ShowHelp reads them back. A null
// control is skipped, so a control that failed to be created is ignored here.
void SetHelp(HWND Control, char const *Heading, char const *Text) {
  if (!Control) return;
  SetPropA(Control, ButtonNameAtom, (HANDLE)Heading);
  SetPropA(Control, ButtonDescriptionAtom, (HANDLE)Text);
}

// Made at zero size; LayoutRootSettingsWindow sizes and places it. On failure the error is
// reported and null is returned, which CreateRootControls checks.
HWND CreateCheckbox(char const *Text, HWND Parent) {
  HWND Box = CreateWindowExA(0, "BUTTON", Text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 0, 0,
                             Parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!Box) ReportWin32Error(1, __FILE__, __LINE__, "CreateWindowEx");
  return Box;
}

// Room a list heading takes beside its text (its padding and divider).
torvex_int32 const HeadingMargin = 16;

// Each column is as wide as its table width or its measured heading plus HeadingMargin, whichever
// is larger. For example, a heading measuring 90 pixels against a width of 50 gives 106. The
// list's font must already be set, or the heading is measured in the wrong font.
void AddListColumns(HWND List) {
  struct column {
    char const *Heading;
    int Width, Format;
  } const Columns[4] = {{"Item", 125, LVCFMT_LEFT},
                        {"Included", 50, LVCFMT_CENTER},
                        {"Locked Properties", 50, LVCFMT_CENTER},
                        {"Sub-items", 50, LVCFMT_CENTER}};
  for (int Index = 0; Index < 4; ++Index) {
    LVCOLUMNA Column = {};
    Column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    Column.fmt = Columns[Index].Format;
    // Never narrower than the heading, so every heading reads in full.
    torvex_int32 Heading = (torvex_int32)SendMessageA(List, LVM_GETSTRINGWIDTHA, 0, (LPARAM)Columns[Index].Heading);
    Column.cx = Columns[Index].Width > Heading + HeadingMargin ? Columns[Index].Width : Heading + HeadingMargin;
    Column.pszText = (LPSTR)Columns[Index].Heading;
    // The sub-item index equals the column index, which ShowListHelp relies on when it indexes
    // ColumnHelp.
    Column.iSubItem = Index;
    SendMessageA(List, LVM_INSERTCOLUMNA, (WPARAM)Index, (LPARAM)&Column);
  }
}

// Creates every child at zero size; the first WM_SIZE lays them out. If the list fails, it returns
// false at once without creating the rest. Otherwise it returns false if any later control is
// missing, so WM_CREATE fails the window.
bool CreateRootControls(root_settings_window *Record, settings_window_params const *Params) {
  HWND Window = Record->Window;
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  Record->List = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                                     LVS_SORTASCENDING,
                                 0, 0, 0, 0, Window, nullptr, Instance, nullptr);
  if (!Record->List) {
    ReportWin32Error(1, __FILE__, __LINE__, "CreateWindowEx");
    return false;
  }
  // Lets the user reorder the columns by dragging their headings.
  SendMessageA(Record->List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
  SendMessageA(Record->List, WM_SETFONT, (WPARAM)GetDialogFont(), FALSE);  // the headings are measured in it
  AddListColumns(Record->List);
  Record->Back = CreatePushButton("Back", Window);
  Record->Location = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_PATHELLIPSIS, 0, 0,
                                     0, 0, Window, nullptr, Instance, nullptr);
  Record->Cancel = CreatePushButton("Cancel", Window);
  // With no params, or params asking for the export label, the button reads "Export". CreateRecord
  // gives ExportLabel the same default, so the help heading set below matches.
  Record->Accept = CreatePushButton((Params && !Params->ExportLabel) ? "Accept" : "Export", Window);
  Record->CloseWhenComplete = CreateCheckbox("Close when complete", Window);
  Record->ViewResult = CreateCheckbox("View result", Window);
  Record->DetailedInterface = CreateCheckbox("Show Detailed Interface", Window);
  SetHelp(Record->Back, "Back", BackHelp);
  SetHelp(Record->Location, "Settings location", LocationHelp);
  SetHelp(Record->Cancel, "Cancel", CancelHelp);
  SetHelp(Record->Accept, Record->ExportLabel ? "Export" : "Accept", AcceptHelp);
  SetHelp(Record->CloseWhenComplete, "Close when complete", CloseWhenCompleteHelp);
  SetHelp(Record->ViewResult, "View result", ViewResultHelp);
  SetHelp(Record->DetailedInterface, "Show Detailed Interface", DetailedInterfaceHelp);
  // Runs after all children exist so that each one gets the dialog font.
  SetChildFonts(Window, GetDialogFont());
  return Record->Back && Record->Location && Record->Cancel && Record->Accept && Record->CloseWhenComplete &&
         Record->ViewResult && Record->DetailedInterface;
}

// The record is built with placement new in memory from TorvexAllocate, so FreeRecord must call
// the destructor itself before TorvexDeallocate. Storing the pointer in GWLP_USERDATA lets
// GetRootSettingsWindow find it for every later message. The divider starts halfway across. A null
// arena is not checked here; WM_CREATE checks it.
root_settings_window *CreateRecord(HWND Window, settings_window_params const *Params) {
  void *Memory = TorvexAllocate(8, sizeof(root_settings_window));
  if (!Memory) return nullptr;
  root_settings_window *Record = new (Memory) root_settings_window();
  Record->Window = Window;
  Record->PanelArena = NewMemoryArena();
  Record->DividerFraction = 0.5f;
  Record->ExportLabel = Params ? Params->ExportLabel : 1;
  Record->Scheme = MakeSettingsLayoutScheme(GetDialogFont());
  SetWindowLongPtrA(Window, GWLP_USERDATA, (LONG_PTR)Record);
  return Record;
}

// The user data is cleared before the memory goes, so any message arriving afterwards sees a null
// record; every handler in the window procedure checks for that.
void FreeRecord(HWND Window) {
  root_settings_window *Record = GetRootSettingsWindow(Window);
  if (!Record) return;
  SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
  FreeMemoryArena(Record->PanelArena);
  Record->~root_settings_window();
  TorvexDeallocate(Record);
}

// Measures the control's text, up to 255 characters, in the control's own font. The font is
// selected into a borrowed DC and the previous object is restored before the DC is released.
// Returns 0 when no DC is available.
torvex_int32 TextWidth(HWND Control) {
  char Text[256];
  int Length = GetWindowTextA(Control, Text, sizeof(Text));
  HDC Context = GetDC(Control);
  if (!Context) return 0;
  HGDIOBJ Previous = SelectObject(Context, (HFONT)SendMessageA(Control, WM_GETFONT, 0, 0));
  SIZE Extent = {0, 0};
  GetTextExtentPoint32A(Context, Text, Length, &Extent);
  SelectObject(Context, Previous);
  ReleaseDC(Control, Context);
  return Extent.cx;
}

// Negative sizes, which arise when the client area is smaller than the margins, are clamped to
// zero. Null controls are skipped.
void Place(HWND Control, torvex_int32 Left, torvex_int32 Top, torvex_int32 Width, torvex_int32 Height) {
  if (Control)
    SetWindowPos(Control, nullptr, Left, Top, Width > 0 ? Width : 0, Height > 0 ? Height : 0,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The checkboxes and the accept and cancel buttons along the bottom, M in
// from the sides, rows B tall and K apart; returns the top of the highest row.
torvex_int32 PlaceBottomRow(root_settings_window *Record, RECT const *Client, torvex_int32 M, torvex_int32 K,
                            torvex_int32 B) {
  // The order matters: the three checkboxes form the first group passed to PlaceBottomRows, and
  // Accept and Cancel form the second. Row comes back in this same order.
  HWND const Controls[5] = {Record->CloseWhenComplete, Record->ViewResult, Record->DetailedInterface,
                            Record->Accept, Record->Cancel};
  torvex_int32 Widths[5];
  // Each checkbox gets its text width plus 30 pixels and each button its text width plus 40. For
  // example, text 100 pixels wide gives a 130-pixel checkbox or a 140-pixel button.
  for (int I = 0; I < 5; ++I) Widths[I] = TextWidth(Controls[I]) + (I < 3 ? 30 : 40);
  layout_rectangle Row[5];
  torvex_int32 const Top =
      PlaceBottomRows(Client->left + M, Client->right - M, Client->bottom - K, B, K, Widths, 3, Widths + 3, 2, Row);
  for (int I = 0; I < 5; ++I) Place(Controls[I], Row[I].Left, Row[I].Top, Row[I].Width, Row[I].Height);
  return Top;
}

// Uses strict comparisons, so a point on the divider's edge is not inside it. Divider is in root
// client coordinates and is set by LayoutRootSettingsWindow.
bool PointInDivider(root_settings_window const *Record, POINT Point) {
  RECT const &Divider = Record->Divider;
  return Point.x > Divider.left && Point.x < Divider.right && Point.y > Divider.top && Point.y < Divider.bottom;
}

// The header is checked first because it lies inside the list, where a sub-item hit test would not
// pick it. Otherwise a hit on a row's cell gives that column's help. The Item column of a row
// whose node has a requester shows the requester's own name and help, with an empty string in
// place of a null one. Anywhere else the list's general help is shown.
void ShowListHelp(root_settings_window *Record, POINT Screen) {
  POINT Client = Screen;
  ScreenToClient(Record->List, &Client);
  HWND Header = (HWND)SendMessageA(Record->List, LVM_GETHEADER, 0, 0);
  RECT HeaderPlace = {};
  if (Header) GetWindowRect(Header, &HeaderPlace);
  LVHITTESTINFO Hit = {};
  Hit.pt = Client;
  SendMessageA(Record->List, LVM_SUBITEMHITTEST, 0, (LPARAM)&Hit);
  char const *Heading = "Contents List", *Text = ContentsListHelp;
  if (Header && PtInRect(&HeaderPlace, Screen)) {
    HDHITTESTINFO HeaderHit = {};
    HeaderHit.pt = Screen;
    ScreenToClient(Header, &HeaderHit.pt);
    int Column = (int)SendMessageA(Header, HDM_HITTEST, 0, (LPARAM)&HeaderHit);
    // The header's hit result is used only when it is a valid index into the four-entry
    // ColumnHelp.
    if (Column >= 0 && Column < 4) {
      Heading = ColumnHelp[Column].Heading;
      Text = ColumnHelp[Column].Text;
    }
  } else if (Hit.iItem >= 0 && Hit.iSubItem >= 0 && Hit.iSubItem < 4) {
    Heading = ColumnHelp[Hit.iSubItem].Heading;
    Text = ColumnHelp[Hit.iSubItem].Text;
    settings_node *Node = Hit.iSubItem == 0 ? GetListItemNode(Record, Hit.iItem) : nullptr;
    if (Node && Node->Requester) {
      Heading = Node->Requester->Name ? Node->Requester->Name : "";
      Text = Node->Requester->Help ? Node->Requester->Help : "";
    }
  }
  ShowPopupHelp(Screen.x, Screen.y, Heading, Text, &Record->Scheme);
}

// Help is chosen by where F1 or the context-help click landed. For a menu item, the item's data is
// read back as a menu_command. In the client area the divider is tested first, since it is bare
// window area with no control, then the list and its children such as the header, then any control
// given properties by SetHelp.
void ShowHelp(root_settings_window *Record, HELPINFO const *Info) {
  POINT Screen = Info->MousePos;
  if (Info->iContextType == HELPINFO_MENUITEM) {
    MENUITEMINFOA Item = {};
    Item.cbSize = sizeof(Item);
    Item.fMask = MIIM_DATA;
    if (Record->FilesMenu && GetMenuItemInfoA(Record->FilesMenu, (UINT)Info->iCtrlId, FALSE, &Item) &&
        Item.dwItemData) {
      menu_command const *Command = (menu_command const *)Item.dwItemData;
      ShowPopupHelp(Screen.x, Screen.y, Command->Label, Command->Help, &Record->Scheme);
    }
    return;
  }
  HWND Control = (HWND)Info->hItemHandle;
  POINT Client = Screen;
  ScreenToClient(Record->Window, &Client);
  if (PointInDivider(Record, Client)) {
    ShowPopupHelp(Screen.x, Screen.y, "Contents / Settings divider bar", DividerHelp, &Record->Scheme);
  } else if (Control && (Control == Record->List || GetParent(Control) == Record->List)) {
    ShowListHelp(Record, Screen);
  } else if (Control && GetPropA(Control, ButtonNameAtom)) {
    ShowPopupHelp(Screen.x, Screen.y, (char const *)GetPropA(Control, ButtonNameAtom),
                  (char const *)GetPropA(Control, ButtonDescriptionAtom), &Record->Scheme);
  }
}

// Finds the item by command id (FALSE means by id, not position) and calls its handler. Nothing
// happens if there is no menu, no item or no attached command.
void RunMenuCommand(root_settings_window *Record, UINT Id) {
  MENUITEMINFOA Item = {};
  Item.cbSize = sizeof(Item);
  Item.fMask = MIIM_DATA;
  if (!Record->FilesMenu || !GetMenuItemInfoA(Record->FilesMenu, Id, FALSE, &Item) || !Item.dwItemData) return;
  menu_command const *Command = (menu_command const *)Item.dwItemData;
  if (Command->Handler) Command->Handler(Record);
}

// A null LParameter means a menu or accelerator; only menu commands (notification code 0) are run.
// Setting Result ends the modal loop in RunRootSettingsWindow, which tests it after each
// dispatched message. Back does nothing at the root, which has no Parent.
void HandleCommand(root_settings_window *Record, WPARAM WParameter, LPARAM LParameter) {
  HWND Control = (HWND)LParameter;
  if (!Control) {
    if (HIWORD(WParameter) == 0) RunMenuCommand(Record, LOWORD(WParameter));
    return;
  }
  if (HIWORD(WParameter) != BN_CLICKED) return;
  if (Control == Record->Cancel) {
    Record->Result = SettingsWindowCancelled;
  } else if (Control == Record->Accept) {
    Record->Result = SettingsWindowAccepted;
  } else if (Control == Record->Back) {
    if (Record->Current && Record->Current->Parent) {
      Record->Current = Record->Current->Parent;
      ShowNodeChildren(Record);
    }
  } else if (Control == Record->DetailedInterface) {
    // Re-shows the selected items' properties so the panel switches between the full set and the
    // common subset.
    Record->Detailed = SendMessageA(Control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    ShowSelectionProperties(Record);
  }
}

// Only a node with children opens, so double-clicking or pressing Enter on a leaf never leaves the
// list empty.
void OpenNode(root_settings_window *Record, settings_node *Node) {
  if (!Node || !Node->FirstChild) return;
  Record->Current = Node;
  ShowNodeChildren(Record);
}

// Handles only list notifications and always returns 0. Column clicks sort by that column. Enter
// opens the first selected row, and a double-click opens the clicked row; a click on empty space
// gives -1, which is ignored.
LRESULT HandleListNotification(root_settings_window *Record, NMHDR const *Header) {
  switch (Header->code) {
    case LVN_COLUMNCLICK: SortListRows(Record, ((NMLISTVIEW const *)Header)->iSubItem); break;
    case LVN_ITEMCHANGED: {
      NMLISTVIEW const *Change = (NMLISTVIEW const *)Header;
      // Reacts only to changes in selection state, and not while Filling is set, so the panel is
      // not rebuilt for each row as the list changes.
      if ((Change->uChanged & LVIF_STATE) && ((Change->uOldState ^ Change->uNewState) & LVIS_SELECTED) &&
          !Record->Filling)
        ShowSelectionProperties(Record);
      break;
    }
    case LVN_KEYDOWN:
      if (((NMLVKEYDOWN const *)Header)->wVKey == VK_RETURN) {
        int Row = (int)SendMessageA(Record->List, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
        if (Row >= 0) OpenNode(Record, GetListItemNode(Record, Row));
      }
      break;
    case NM_DBLCLK: {
      int Row = ((NMITEMACTIVATE const *)Header)->iItem;
      if (Row >= 0) OpenNode(Record, GetListItemNode(Record, Row));
      break;
    }
    default: break;
  }
  return 0;
}

void SetCheck(HWND Box, bool On) { SendMessageA(Box, BM_SETCHECK, On ? BST_CHECKED : BST_UNCHECKED, 0); }
bool GetCheck(HWND Box) { return SendMessageA(Box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Failing to build the menu is reported at level 0 and the window works without it. FilesMenu then
// stays null, which RunMenuCommand and ShowHelp check. Once appended, the popup belongs to the
// bar, and after SetMenu the bar goes with the window.
void BuildMenu(root_settings_window *Record) {
  HMENU Bar = CreateMenu();
  HMENU Files = CreatePopupMenu();
  if (!Bar || !Files) {
    ReportWin32Error(0, __FILE__, __LINE__, "CreateMenu");
    if (Bar) DestroyMenu(Bar);
    if (Files) DestroyMenu(Files);
    return;
  }
  AddMenuCommand(Files, LoadCommand.Label, &LoadCommand);
  AddMenuCommand(Files, SaveCommand.Label, &SaveCommand);
  AppendMenuA(Bar, MF_POPUP | MF_STRING, (UINT_PTR)Files, "Files");
  Record->FilesMenu = Files;
  SetMenu(Record->Window, Bar);
}

// Tab (Shift+Tab backwards) moves the focus to the next control that
// takes it, the settings panel's included. Only Tab: the window is no
// dialog, so Enter and Escape keep their meaning for the focused control.
bool MoveFocusByTab(HWND Window) {
  // Only a focused control inside this window is handled; otherwise false lets the message go
  // through the normal dispatch.
  HWND Focus = GetFocus();
  if (!Focus || !IsChild(Window, Focus)) return false;
  // A control that takes Tab itself keeps it.
  if (SendMessageA(Focus, WM_GETDLGCODE, VK_TAB, 0) & DLGC_WANTTAB) return false;
  // A negative key state means Shift is down, so the search runs backwards.
  HWND Next = GetNextDlgTabItem(Window, Focus, GetKeyState(VK_SHIFT) < 0);
  if (!Next || Next == Focus) return false;
  SetFocus(Next);
  // A control the panel does not show would take a Space unseen.
  root_settings_window *Record = GetRootSettingsWindow(Window);
  if (Record && Record->PanelRequester) ScrollControlIntoView(&Record->PanelScroll, Next);
  return true;
}

// Looks the id up among the root node's requester settings; a null root gives null.
requester_setting *FindRootSetting(settings_node *Root, torvex_uint32 Id) {
  return Root ? FindSettingById(Root->Requester, Id) : nullptr;
}

// Only a float slider still at its default counts as unchanged. A missing setting or one of
// another type counts as a chosen size, so no widening happens.
bool HasDefaultValue(requester_setting const *Setting) {
  return Setting && Setting->Type == FloatSliderSetting &&
         Setting->TypeData.FloatSlider.Value == Setting->TypeData.FloatSlider.Default;
}

// While the stored size is the default one (the user never chose another),
// the window opens wide enough that its widest panel shows each setting
// beside its lock, as far as the screen allows; never narrower than it was
// made. Returns whether it was widened (*Opened: its outer rectangle then).
bool WidenForWidestPanel(root_settings_window *Record, HWND Owner, RECT *Opened) {
  torvex_int32 const PanelWidth = MeasureWidestSettingsPanel(Record);
  RECT Outer, Client;
  if (!PanelWidth || !GetWindowRect(Record->Window, &Outer) || !GetClientRect(Record->Window, &Client))
    return false;
  torvex_int32 const H = GetFontTextHeight(Record->Window);
  torvex_int32 const ClientWidth =
      GetSettingsClientWidthFor(PanelWidth, H / 3, H / 2, Record->DividerFraction, Client.right);
  // Adds the frame (outer width minus client width) to the needed client width. For example, an
  // outer width of 640 with a client width of 624 and a needed client width of 800 gives 816,
  // which is wider, so the window grows.
  torvex_int32 const Width = ClientWidth + (Outer.right - Outer.left) - Client.right;
  if (Width <= Outer.right - Outer.left) return false;
  RECT const Place = PlaceWindowOnScreen(Owner, Width, Outer.bottom - Outer.top);
  // PlaceWindowOnScreen can return less than was asked for.
  if (Place.right - Place.left <= Outer.right - Outer.left) return false;  // the screen has no more room
  SetWindowPos(Record->Window, nullptr, Place.left, Place.top, Place.right - Place.left, Place.bottom - Place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return GetWindowRect(Record->Window, Opened) != FALSE;
}

}  // namespace

// Null before CreateRecord runs in WM_CREATE (for WM_NCCREATE or WM_GETMINMAXINFO, for example)
// and after FreeRecord.
root_settings_window *GetRootSettingsWindow(HWND Window) {
  return Window ? (root_settings_window *)GetWindowLongPtrA(Window, GWLP_USERDATA) : nullptr;
}

// The static flag makes registration happen once per process. It is set only after both classes
// register, so a failure is tried again on the next call. An InitCommonControlsEx failure is only
// logged.
bool RegisterSettingsWindowClasses() {
  static bool Registered = false;
  if (Registered) return true;
  INITCOMMONCONTROLSEX Controls = {sizeof(Controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  if (!InitCommonControlsEx(&Controls)) TorvexLog(WarningLog, ExporterLogOrigin, "InitCommonControlsEx failed");
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  if (!RegisterExporterWindowClass(RootSettingsWindowClass, RootSettingsWindowProc, nullptr,
                                   LoadIconA(Instance, MAKEINTRESOURCEA(101))) ||
      !RegisterExporterWindowClass(RequesterWindowClass, RequesterWindowProc, (HBRUSH)(COLOR_BTNFACE + 1),
                                   nullptr))
    return false;
  Registered = true;
  return true;
}

// Sizes come from the font's text height H: margin M = H/3, gap K = H/2, button row height B =
// 5H/4. For example, H = 16 gives M = 5, K = 8, B = 20, so the list band starts 33 pixels below
// the top. The bottom row is placed first because its top fixes the band's bottom.
void LayoutRootSettingsWindow(root_settings_window *Record, RECT const *Client) {
  if (!Record || !Client) return;
  torvex_int32 const H = GetFontTextHeight(Record->Window);
  torvex_int32 const M = H / 3, K = H / 2, B = 5 * H / 4;
  // The drag range keeps 200 pixels on each side; WM_MOUSEMOVE maps the cursor between these
  // bounds to DividerFraction.
  Record->DividerMinimum = Client->left + 200;
  Record->DividerMaximum = Client->right - 200;
  torvex_int32 const DividerX = GetSettingsDividerX(Client->left, Client->right, K, Record->DividerFraction);
  torvex_int32 const BandTop = Client->top + B + K + M;
  torvex_int32 const BandBottom = PlaceBottomRow(Record, Client, M, K, B) - M;
  Place(Record->List, Client->left + M, BandTop, DividerX - (Client->left + M), BandBottom - BandTop);
  // The divider is the K-wide strip between the list and the panel, kept in client coordinates for
  // hit tests.
  Record->Divider = {DividerX, BandTop, DividerX + K, BandBottom};
  if (HWND Panel = Record->PanelScroll.Panel) {
    Record->PanelHeight = BandBottom - BandTop;
    Place(Panel, DividerX + K, BandTop, Client->right - M - (DividerX + K), Record->PanelHeight);
    if (Record->PanelRequester) LayoutPanel(Record);
  }
  // The Back button and the location text fill the strip from K below the top to K above the band,
  // B + M - K tall (17 pixels when H = 16).
  torvex_int32 TopRow = Client->top + K, TopHeight = BandTop - K - TopRow;
  torvex_int32 BackWidth = TextWidth(Record->Back) + 40;
  Place(Record->Back, Client->left + M, TopRow, BackWidth, TopHeight);
  torvex_int32 LocationLeft = Client->left + M + BackWidth + K;
  Place(Record->Location, LocationLeft, TopRow, Client->right - M - LocationLeft, TopHeight);
  // A moved control keeps the pixels copied from its old place, which the
  // window's own invalidation does not reach (it clips its children): every
  // control, the panel's included, repaints at its new place.
  RedrawWindow(Record->Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Record is null for messages that come before WM_CREATE. WM_CLOSE only records a cancel;
// RunRootSettingsWindow destroys the window after its loop ends.
LRESULT CALLBACK RootSettingsWindowProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter) {
  root_settings_window *Record = GetRootSettingsWindow(Window);
  switch (Message) {
    case WM_CREATE: {
      CREATESTRUCTA const *Create = (CREATESTRUCTA const *)LParameter;
      settings_window_params const *Params = (settings_window_params const *)Create->lpCreateParams;
      Record = CreateRecord(Window, Params);
      // Returning -1 fails CreateWindowEx; the window still receives WM_NCDESTROY, where
      // FreeRecord releases any record already made.
      if (!Record || !Record->PanelArena || !CreateRootControls(Record, Params)) {
        TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to create the settings window's controls");
        return -1;
      }
      return 0;
    }
    case WM_NCDESTROY: FreeRecord(Window); break;
    case WM_SIZE:
      if (Record) {
        RECT Client;
        GetClientRect(Window, &Client);
        LayoutRootSettingsWindow(Record, &Client);
      }
      return 0;
    // The background is painted only in WM_PAINT with the button face colour; skipping the erase
    // avoids painting it twice.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT Paint;
      HDC Context = BeginPaint(Window, &Paint);
      FillRect(Context, &Paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
      EndPaint(Window, &Paint);
      return 0;
    }
    case WM_CLOSE:
      if (Record) Record->Result = SettingsWindowCancelled;
      return 0;
    case WM_GETMINMAXINFO: {
      MINMAXINFO *Limits = (MINMAXINFO *)LParameter;
      Limits->ptMinTrackSize.x = 600;
      Limits->ptMinTrackSize.y = 300;
      return 0;
    }
    case WM_SETCURSOR:
      // Applies only to the window's own client area, not its children. During a drag the resize
      // cursor stays even when the pointer leaves the strip.
      if (Record && LOWORD(LParameter) == HTCLIENT && (HWND)WParameter == Window) {
        POINT Point;
        GetCursorPos(&Point);
        ScreenToClient(Window, &Point);
        bool Over = Record->Dragging || PointInDivider(Record, Point);
        SetCursor(LoadCursorA(nullptr, Over ? (LPCSTR)IDC_SIZEWE : (LPCSTR)IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (Record) {
        // The coordinates are read as signed shorts because, with the mouse captured, they can be
        // negative.
        POINT Point = {(short)LOWORD(LParameter), (short)HIWORD(LParameter)};
        if (PointInDivider(Record, Point)) {
          SetCapture(Window);
          Record->Dragging = 1;
        }
      }
      return 0;
    case WM_MOUSEMOVE:
      // For example, with a minimum of 200 and a maximum of 800, x = 500 gives 0.5 and x = 100 is
      // clamped to 0. An empty range is skipped, which also avoids dividing by zero.
      if (Record && Record->Dragging && Record->DividerMaximum > Record->DividerMinimum) {
        torvex_real32 Fraction = (torvex_real32)((short)LOWORD(LParameter) - Record->DividerMinimum) /
                                 (torvex_real32)(Record->DividerMaximum - Record->DividerMinimum);
        Record->DividerFraction = Fraction < 0.0f ? 0.0f : Fraction > 1.0f ? 1.0f : Fraction;
        RECT Client;
        GetClientRect(Window, &Client);
        LayoutRootSettingsWindow(Record, &Client);
      }
      return 0;
    case WM_LBUTTONUP:
      if (Record && Record->Dragging) {
        Record->Dragging = 0;
        ReleaseCapture();
      }
      return 0;
    case WM_COMMAND:
      if (Record) HandleCommand(Record, WParameter, LParameter);
      return 0;
    case WM_NOTIFY:
      // Only the list's notifications are handled; any others go to DefWindowProcA.
      if (Record && LParameter && ((NMHDR const *)LParameter)->hwndFrom == Record->List)
        return HandleListNotification(Record, (NMHDR const *)LParameter);
      break;
    case WM_HELP:
      if (Record && LParameter) ShowHelp(Record, (HELPINFO const *)LParameter);
      return TRUE;
    default: break;
  }
  return DefWindowProcA(Window, Message, WParameter, LParameter);
}

// Runs the window modally. It disables the owner, runs its own message loop until Result is set,
// stores the size and checkbox states back into the root settings, then re-enables the owner
// before destroying the window so activation can return to the owner. Fails at once without a
// settings tree.
settings_window_result RunRootSettingsWindow(settings_window_params *Params) {
  if (!Params || !Params->Root) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "The settings window needs a settings tree");
    return SettingsWindowFailed;
  }
  HWND Owner = (HWND)Params->Owner;
  if (!RegisterSettingsWindowClasses()) return SettingsWindowFailed;
  if (Owner) EnableWindow(Owner, FALSE);
  settings_node *Root = Params->Root;
  Params->AutoClose = GetSettingValue(FindRootSetting(Root, AutoCloseSettingId)) != 0;
  Params->AutoOpen = GetSettingValue(FindRootSetting(Root, AutoOpenSettingId)) != 0;
  Params->Detailed = GetSettingValue(FindRootSetting(Root, DetailedSettingsSettingId)) != 0;
  requester_setting *StoredWidth = FindRootSetting(Root, MainWindowWidthSettingId);
  requester_setting *StoredHeight = FindRootSetting(Root, MainWindowHeightSettingId);
  bool const DefaultSize = HasDefaultValue(StoredWidth) && HasDefaultValue(StoredHeight);
  torvex_int32 Width = GetSettingValue(StoredWidth);
  torvex_int32 Height = GetSettingValue(StoredHeight);
  // A stored size of zero or less falls back to 640 by 480.
  if (Width <= 0) Width = 640;
  if (Height <= 0) Height = 480;
  RECT Place = PlaceWindowOnScreen(Owner, Width, Height);
  // Params goes through as the creation parameter that WM_CREATE reads. WS_POPUP is added only
  // when there is an owner.
  HWND Window = CreateWindowExA(WS_EX_CONTEXTHELP, RootSettingsWindowClass, "Quillmoor Export Settings",
                                WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN | WS_CLIPSIBLINGS |
                                    (Owner ? WS_POPUP : 0),
                                Place.left, Place.top, Place.right - Place.left, Place.bottom - Place.top, Owner,
                                nullptr, GetModuleHandleA(nullptr), Params);
  if (!Window) {
    ReportWin32Error(1, __FILE__, __LINE__, "CreateWindowEx");
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to create the settings window");
    if (Owner) EnableWindow(Owner, TRUE);
    return SettingsWindowFailed;
  }
  // Non-null here, since WM_CREATE fails the creation when no record could be built.
  root_settings_window *Record = GetRootSettingsWindow(Window);
  Record->Detailed = Params->Detailed;
  Record->ExportLabel = Params->ExportLabel;
  // Root and Current must be set before ShowNodeChildren fills the list for the root.
  Record->Root = Record->Current = Root;
  RECT Opened = {};
  // The panels are measured only when the stored size is still the default.
  bool const Widened = DefaultSize && WidenForWidestPanel(Record, Owner, &Opened);
  BuildMenu(Record);
  SetCheck(Record->CloseWhenComplete, Params->AutoClose);
  SetCheck(Record->ViewResult, Params->AutoOpen);
  SetCheck(Record->DetailedInterface, Params->Detailed);
  ShowNodeChildren(Record);
  ShowWindow(Window, SW_SHOW);
  UpdateWindow(Window);
  if (SettingsWindowShownHook) SettingsWindowShownHook(Record);

  MSG Message;
  // The loop ends when a handler sets Result (Cancel, Accept or closing the window) or when
  // GetMessageA returns 0 or -1.
  while (!Record->Result) {
    BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
    if (Got <= 0) {
      // A quit message ends the window like a cancel; pass it on to the outer loop.
      if (Got == 0) PostQuitMessage((int)Message.wParam);
      Record->Result = SettingsWindowCancelled;
      break;
    }
    // Tab is handled before TranslateMessage so it never reaches the focused control as a key.
    if (Message.message == WM_KEYDOWN && Message.wParam == VK_TAB && MoveFocusByTab(Window)) continue;
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
  }
  // Copied out now because the record is freed when DestroyWindow sends WM_NCDESTROY.
  settings_window_result Result = Record->Result;

  // The outer size, so the next window opens as large as this one was. A
  // window widened for its panels and left at that size keeps the default
  // stored: the next one is widened for what it shows, on its own screen.
  RECT Outer;
  if (GetWindowRect(Window, &Outer) &&
      !(Widened && Outer.right - Outer.left == Opened.right - Opened.left &&
        Outer.bottom - Outer.top == Opened.bottom - Opened.top)) {
    SetSettingValue(StoredWidth, Outer.right - Outer.left);
    SetSettingValue(StoredHeight, Outer.bottom - Outer.top);
  }
  // The checkboxes are read back before DestroyWindow takes them away with the window.
  Params->AutoClose = GetCheck(Record->CloseWhenComplete);
  Params->AutoOpen = GetCheck(Record->ViewResult);
  Params->Detailed = GetCheck(Record->DetailedInterface);
  SetSettingValue(FindRootSetting(Root, AutoCloseSettingId), Params->AutoClose);
  SetSettingValue(FindRootSetting(Root, AutoOpenSettingId), Params->AutoOpen);
  SetSettingValue(FindRootSetting(Root, DetailedSettingsSettingId), Params->Detailed);
  if (Owner) EnableWindow(Owner, TRUE);
  DestroyWindow(Window);
  return Result;
}

// ---------------------------------------------------------------------------
// The "Files" menu

namespace {

// Runs the dialog; true with the chosen path in Buffer.
bool AskForSettingsFile(root_settings_window *Record, char *Buffer, bool Saving) {
  OPENFILENAMEA Dialog;
  // Callers pass arrays of SettingsFilePathSize characters as Buffer.
  InitSettingsFileDialog(&Dialog, Buffer, Saving ? SaveCommand.Label : LoadCommand.Label, Record->Window);
  // Saving asks before overwriting; loading accepts only an existing file.
  Dialog.Flags |= Saving ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
  // Cleared first so that what ReportWin32Error reports comes from the dialog call.
  SetLastError(0);
  BOOL Chosen = Saving ? GetSaveFileNameA(&Dialog) : GetOpenFileNameA(&Dialog);
  if (!Chosen) {
    ReportWin32Error(0, __FILE__, __LINE__, Saving ? "GetSaveFileName" : "GetOpenFileName");
    return false;
  }
  // The chosen path is handed to SetSettingsFilePath once the dialog succeeds.
  SetSettingsFilePath(Buffer);
  return true;
}

}  // namespace

// Reached through RunMenuCommand with the record passed as void*. The list is refreshed even when
// reading fails, so it shows the tree as it now stands.
void LoadTopLevelSettings(void *WindowRecord) {
  root_settings_window *Record = (root_settings_window *)WindowRecord;
  char Path[SettingsFilePathSize];
  if (!Record || !AskForSettingsFile(Record, Path, false)) return;
  if (!LoadSettingsFile(Record->Root, Path)) ShowFatalError(Record->Window, "Unable to read settings file");
  ShowNodeChildren(Record);
}

// SaveSettingsFile is given only the root; the chosen path went to SetSettingsFilePath inside
// AskForSettingsFile.
void SaveTopLevelSettings(void *WindowRecord) {
  root_settings_window *Record = (root_settings_window *)WindowRecord;
  char Path[SettingsFilePathSize];
  if (!Record || !AskForSettingsFile(Record, Path, true)) return;
  if (!SaveSettingsFile(Record->Root)) ShowFatalError(Record->Window, "Unable to write settings file");
}
