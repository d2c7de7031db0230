// The root settings window's list of items and its settings panel.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "torvex_log.h"
#include "torvex_memory_arena.h"
#include "torvex_requester.h"
#include "torvex_settings_tree.h"
#include "winxx_file_io.h"
#include "winxx_torvex_settings_window_internal.h"

namespace {

char const NoSelectionText[] =
    "Select an item from the contents window on the left and its properties will appear here.  If you select "
    "multiple items, only their common properties will be shown.\r\n\r\nDouble-clicking on an item in the contents "
    "window will bring up a list of its sub-items if it has any.  Use the 'Back' button to move up from a sub-item "
    "list.";

// Returns the next selected row after After, or a negative value when none remain. Passing -1
// starts from the top, which is how every walk over the selection here begins.
torvex_int32 NextSelectedRow(root_settings_window const *Record, torvex_int32 After) {
  return (torvex_int32)SendMessageA(Record->List, LVM_GETNEXTITEM, (WPARAM)After, LVNI_SELECTED);
}

// Only iSubItem and pszText are filled; LVM_SETITEMTEXT takes the row from wParam.
void SetRowText(HWND List, torvex_int32 Row, torvex_int32 Column, char const *Text) {
  LVITEMA Item = {};
  Item.iSubItem = Column;
  Item.pszText = (LPSTR)Text;
  SendMessageA(List, LVM_SETITEMTEXTA, (WPARAM)Row, (LPARAM)&Item);
}

// Drops whatever the panel area held (a requester panel or the help text) and resets the scroll
// state. It also clears the arena that held the panel's requester copy, which is why
// PanelRequester is nulled.
void ResetPanel(root_settings_window *Record) {
  if (Record->PanelScroll.Panel) DestroyWindow(Record->PanelScroll.Panel);
  Record->PanelScroll = panel_scroll_state{};
  ClearMemoryArena(Record->PanelArena);
  Record->PanelRequester = nullptr;
}

void LayoutWindow(root_settings_window *Record) {
  RECT Client;
  GetClientRect(Record->Window, &Client);
  LayoutRootSettingsWindow(Record, &Client);
}

// The help text takes the panel's slot, so the next ResetPanel destroys it. PanelRequester stays
// null, which keeps LayoutPanel and RequesterWindowProc from treating it as settings.
void ShowNoSelectionText(root_settings_window *Record) {
  HWND Text = CreateWindowExA(0, "STATIC", NoSelectionText, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Record->Window,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  if (Text) SendMessageA(Text, WM_SETFONT, (WPARAM)GetDialogFont(), FALSE);
  Record->PanelScroll.Panel = Text;
  LayoutWindow(Record);
}

// The copy of the first selected item's requester, pruned to what every
// other selected item has too.
requester *CopyCommonRequester(root_settings_window *Record, torvex_int32 FirstRow) {
  // Climbs from the row's node through its parents until one has a requester, so an item without
  // its own requester shows its nearest ancestor's.
  settings_node *Node = GetListItemNode(Record, FirstRow);
  while (Node && !Node->Requester) Node = Node->Parent;
  if (!Node) return nullptr;
  requester *Source = Node->Requester;
  // The copy lives in PanelArena and is freed in bulk by ResetPanel's ClearMemoryArena.
  requester *Copy = DuplicateRequester(Record->PanelArena, Source->RequesterAllocator, Source->SettingAllocator,
                                       Source, nullptr);
  if (!Copy) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to duplicate a requestor for the settings panel");
    return nullptr;
  }
  // Starts after FirstRow, so the first item is not pruned against itself. Unlike the climb above,
  // another selected item without its own requester prunes nothing.
  for (torvex_int32 Row = NextSelectedRow(Record, FirstRow); Row >= 0; Row = NextSelectedRow(Record, Row)) {
    settings_node const *Other = GetListItemNode(Record, Row);
    if (Other && Other->Requester) PruneRequester(Other->Requester, Copy);
  }
  return Copy;
}

// The settings panel's window styles: a control parent, so Tab moves
// between its controls, with both scroll bars.
DWORD const PanelStyle = WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN;
DWORD const PanelExtendedStyle = WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT;

// A requester's shape as far as its panel's width goes: every item of a
// category holds a copy of the category's requester, with its id, name and
// settings.
struct requester_shape {
  torvex_uint32 Id;
  char const *Name;
  torvex_uint32 SettingCount;
};

// Counts the settings by walking the linked list. Two requesters count as one shape only when the
// Id, the Name pointer and this count all agree.
requester_shape GetRequesterShape(requester const *Requester) {
  requester_shape Shape = {Requester->Id, Requester->Name, 0};
  for (requester_setting const *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    ++Shape.SettingCount;
  return Shape;
}

// The widest panel Requester can need (the detailed interface, whichever
// options are chosen), measured on a hidden panel of its controls.
torvex_int32 MeasureRequesterPanel(root_settings_window *Record, requester *Requester) {
  // A child without WS_VISIBLE serves as a throwaway parent, so the measurement never appears on
  // screen. If it cannot be made, the width counts as 0.
  HWND Probe = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 0, 0, Record->Window, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  if (!Probe) return 0;
  // The final 1 asks for the detailed layout whatever Record->Detailed holds, so the widest case
  // is measured.
  LayoutRequester(Probe, Requester, Requester, &Record->Scheme, 1);
  torvex_int32 const Width = MeasureWidestPanelWidth(Probe, &Record->Scheme);
  DestroyWindow(Probe);
  return Width;
}

// Walks the whole tree depth first, measuring each new requester shape once and keeping the
// largest width in *Widest. Children are visited even under a node whose shape was already known.
void MeasureNodePanels(root_settings_window *Record, settings_node const *Node,
                       std::vector<requester_shape> &Measured, torvex_int32 *Widest) {
  for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling) {
    if (Child->Requester) {
      requester_shape const Shape = GetRequesterShape(Child->Requester);
      bool Known = false;
      // Names are compared as pointers, so equal names held in different strings count as
      // different shapes and are each measured.
      for (requester_shape const &Other : Measured)
        Known = Known || (Other.Id == Shape.Id && Other.Name == Shape.Name && Other.SettingCount == Shape.SettingCount);
      if (!Known) {
        Measured.push_back(Shape);
        torvex_int32 const Width = MeasureRequesterPanel(Record, Child->Requester);
        if (Width > *Widest) *Widest = Width;
      }
    }
    MeasureNodePanels(Record, Child, Measured, Widest);
  }
}

// Each row carries its settings_node in lParam, which LVM_SORTITEMS passes here as A and B. Column
// 0 and any other unlisted column sort by name.
int CALLBACK CompareRows(LPARAM A, LPARAM B, LPARAM Column) {
  settings_node const *First = (settings_node const *)A, *Second = (settings_node const *)B;
  switch (Column) {
    case 1: return CompareItemInclusion(First, Second);
    case 2: return CompareLockedCounts(First, Second);
    case 3: return CompareSubItemCounts(First, Second);
    default: return CompareItemNames(First, Second);
  }
}

}  // namespace

// A negative row or a failed LVM_GETITEM gives null, so callers can pass NextSelectedRow's result
// straight in.
settings_node *GetListItemNode(root_settings_window *Record, torvex_int32 Row) {
  if (!Record || Row < 0) return nullptr;
  LVITEMA Item = {};
  Item.mask = LVIF_PARAM;
  Item.iItem = Row;
  if (!SendMessageA(Record->List, LVM_GETITEMA, 0, (LPARAM)&Item)) return nullptr;
  return (settings_node *)Item.lParam;
}

// Rewrites columns 1 to 3 from the node's current state. Column 0, the name, stays as it was
// inserted.
void UpdateListRow(root_settings_window *Record, torvex_int32 Row) {
  settings_node const *Node = GetListItemNode(Record, Row);
  if (!Node) return;
  char Text[32];
  SetRowText(Record->List, Row, 1, GetInclusionText(Node));
  FormatString(sizeof(Text), Text, "%d", CountLockedSettings(Node));
  SetRowText(Record->List, Row, 2, Text);
  FormatString(sizeof(Text), Text, "%d", CountSubItems(Node));
  SetRowText(Record->List, Row, 3, Text);
}

// Column travels as the sort's lParam and reaches CompareRows as its third argument.
void SortListRows(root_settings_window *Record, torvex_int32 Column) {
  if (Record) SendMessageA(Record->List, LVM_SORTITEMS, (WPARAM)Column, (LPARAM)CompareRows);
}

// Rebuilds the list from Record->Current's children in sibling order, then refreshes the location
// text, the panel and the Back button.
void ShowNodeChildren(root_settings_window *Record) {
  if (!Record || !Record->Current) return;
  // Filling stays 1 from the deletion through the last insertion, and drops before the panel is
  // rebuilt.
  Record->Filling = 1;
  SendMessageA(Record->List, LVM_DELETEALLITEMS, 0, 0);
  LVCOLUMNA Column = {};
  Column.mask = LVCF_TEXT;
  Column.pszText = (LPSTR)(Record->Current->ListHeading ? Record->Current->ListHeading : "Item");
  SendMessageA(Record->List, LVM_SETCOLUMNA, 0, (LPARAM)&Column);
  torvex_int32 Count = 0;
  for (settings_node *Child = Record->Current->FirstChild; Child; Child = Child->NextSibling) {
    LVITEMA Item = {};
    Item.mask = LVIF_TEXT | LVIF_PARAM;
    // Rows are requested in child order, but the row index filled in afterwards is the one
    // LVM_INSERTITEM returns, not Count.
    Item.iItem = Count++;
    Item.pszText = (LPSTR)(Child->Name ? Child->Name : "");
    Item.lParam = (LPARAM)Child;
    torvex_int32 Row = (torvex_int32)SendMessageA(Record->List, LVM_INSERTITEMA, 0, (LPARAM)&Item);
    if (Row >= 0) UpdateListRow(Record, Row);
  }
  Record->Filling = 0;
  char Path[1024];
  BuildNodePath(Record->Current, Path, sizeof(Path));
  SetWindowTextA(Record->Location, Path);
  // The old selection went with LVM_DELETEALLITEMS, so this rebuilds the panel from whatever is
  // selected now.
  ShowSelectionProperties(Record);
  // Back is enabled only below the root, where a parent exists to return to.
  EnableWindow(Record->Back, Record->Current->Parent ? TRUE : FALSE);
}

// Each call discards the old panel first. With no selected row, no requester to copy or no panel
// window, the help text is shown instead.
void ShowSelectionProperties(root_settings_window *Record) {
  if (!Record) return;
  ResetPanel(Record);
  torvex_int32 First = NextSelectedRow(Record, -1);
  requester *Copy = First >= 0 ? CopyCommonRequester(Record, First) : nullptr;
  if (!Copy) {
    ShowNoSelectionText(Record);
    return;
  }
  HWND Panel = CreateWindowExA(PanelExtendedStyle, RequesterWindowClass, "", PanelStyle, 0, 0, 0, 0,
                               Record->Window, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!Panel) {
    ReportWin32Error(1, __FILE__, __LINE__, "CreateWindowEx");
    ShowNoSelectionText(Record);
    return;
  }
  // The record is stored before the controls are laid out, so messages they raise already find it
  // in GWLP_USERDATA.
  SetWindowLongPtrA(Panel, GWLP_USERDATA, (LONG_PTR)Record);
  Record->PanelRequester = Copy;
  Record->PanelScroll.Panel = Panel;
  // Unlike MeasureRequesterPanel, which always passes 1, the layout here follows Record->Detailed.
  LayoutRequester(Panel, Copy, Copy, &Record->Scheme, Record->Detailed);
  UpdateControls(Panel);
  LayoutWindow(Record);
}

// Returns the width that fits every requester panel the tree can show, frame and vertical scroll
// bar included. Returns 0 when there is no tree or no requester in it.
torvex_int32 MeasureWidestSettingsPanel(root_settings_window *Record) {
  if (!Record || !Record->Root) return 0;
  std::vector<requester_shape> Measured;
  torvex_int32 Widest = 0;
  MeasureNodePanels(Record, Record->Root, Measured, &Widest);
  if (Widest == 0) return 0;
  // The panel's frame and its vertical scroll bar, always shown, beside the rows.
  RECT Outer = {0, 0, Widest, 100};
  // Scroll bars are taken out of the style so AdjustWindowRectEx adds only the frame. The vertical
  // bar's width is then added by hand; the horizontal bar lies under the rows, not beside them.
  AdjustWindowRectEx(&Outer, PanelStyle & ~(WS_HSCROLL | WS_VSCROLL), FALSE, PanelExtendedStyle);
  return (Outer.right - Outer.left) + GetSystemMetrics(SM_CXVSCROLL);
}

namespace {

// Sets the panel's outer height, keeping its place and width.
void SetPanelHeight(HWND Panel, torvex_int32 Height) {
  RECT Outer;
  // Returns early when the height already matches, so no needless resize goes to the panel.
  if (!GetWindowRect(Panel, &Outer) || Outer.bottom - Outer.top == Height) return;
  SetWindowPos(Panel, nullptr, 0, 0, Outer.right - Outer.left, Height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void LayoutPanel(root_settings_window *Record) {
  // Only a requester panel is laid out here; the help text has no PanelRequester and is placed by
  // LayoutWindow alone.
  if (!Record || !Record->PanelScroll.Panel || !Record->PanelRequester) return;
  panel_scroll_state &Scroll = Record->PanelScroll;
  // Laid out in all the height the window gives it, then made as short as
  // its whole rows: a row cut by the bottom edge (and the horizontal
  // scroll bar under it) showed its controls in half.
  if (Record->PanelHeight > 0) SetPanelHeight(Scroll.Panel, Record->PanelHeight);
  RECT Client;
  GetClientRect(Scroll.Panel, &Client);
  std::vector<layout_span> Rows;
  // As wide as the widest row needs; the horizontal scroll bar reaches
  // what the window cannot show.
  torvex_int32 const Needed = MeasurePanelWidth(Scroll.Panel, &Record->Scheme, 0);
  // Content width is the wider of what the rows need and the client. For example, a need of 620 in
  // a 500-wide client gives content 620, page 500 and 120 pixels to scroll.
  torvex_int32 const Width = Needed > Client.right ? Needed : Client.right;
  Scroll.Content[0] = Width;
  Scroll.Page[0] = Client.right;
  // Recomputes the horizontal position for the new content and page before the controls are placed
  // against it.
  Scroll.Position[0] = GetScrollTarget(ScrollThumbPosition, 0, Client.right, Width, Scroll.Position[0]);
  // Runs at most two passes; the second runs only when the laid-out height has shrunk below the
  // vertical position. For example, content 800 in a 300-high client at position 600 gives a last
  // valid place of 500, so the controls are laid out again at -500.
  for (int Pass = 0; Pass < 2; ++Pass) {
    HDWP Deferred = BeginDeferWindowPos(64);
    Rows.clear();
    torvex_int32 Used = LayoutScrolledControls(Scroll.Panel, &Record->Scheme, -Scroll.Position[0],
                                               -Scroll.Position[1], Width, nullptr, &Deferred, 0, &Rows);
    if (Deferred) EndDeferWindowPos(Deferred);
    Scroll.Content[1] = Used;
    Scroll.Page[1] = Client.bottom;
    // Content that shrank below the scrolled position is laid out once more from the last valid place.
    torvex_int32 Last = Used - Client.bottom > 0 ? Used - Client.bottom : 0;
    if (Scroll.Position[1] <= Last) break;
    Scroll.Position[1] = Last;
  }
  // Sums the rows that fit whole in the client. For example, a client 300 high whose last whole
  // row ends at 276 shrinks the panel by 24 and sets the page to 276.
  torvex_int32 const Shown = GetWholeRowsHeight(Rows.data(), (torvex_uint32)Rows.size(), Client.bottom);
  if (Shown < Client.bottom && Record->PanelHeight > 0) {
    SetPanelHeight(Scroll.Panel, Record->PanelHeight - (Client.bottom - Shown));
    Scroll.Page[1] = Shown;
  }
  UpdateScrollBars(&Scroll);
}

LRESULT CALLBACK RequesterWindowProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter) {
  root_settings_window *Record = (root_settings_window *)GetWindowLongPtrA(Window, GWLP_USERDATA);
  layout_change Change;
  // Layout messages go first. Scroll messages are handled here only when HandleLayoutMessage
  // declines them and a requester panel exists.
  if (!HandleLayoutMessage(Window, Message, WParameter, LParameter, &Change)) {
    if ((Message == WM_HSCROLL || Message == WM_VSCROLL) && Record && Record->PanelRequester) {
      ScrollPanel(&Record->PanelScroll, Message, LOWORD(WParameter));
      return 0;
    }
    return DefWindowProcA(Window, Message, WParameter, LParameter);
  }
  // A change that names no setting, or one that arrives while no requester panel is shown, stops
  // here.
  if (!Change.Setting || !Record || !Record->PanelRequester) return 0;
  // The one edit made on the shared copy is pushed by path into every selected item's requester,
  // then into each of its child subtrees with Change.Lock. Each row's counts are refreshed
  // afterwards.
  for (torvex_int32 Row = NextSelectedRow(Record, -1); Row >= 0; Row = NextSelectedRow(Record, Row)) {
    settings_node *Node = GetListItemNode(Record, Row);
    if (!Node) continue;
    // An item whose requester could not be made has nothing to change; the items below it still follow.
    if (Node->Requester) SetSettingByPath(Change.Setting, Node->Requester, Change.Path.Count, Change.Path.Ids, 1);
    for (settings_node *Child = Node->FirstChild; Child; Child = Child->NextSibling)
      ApplySettingToSubtree(Change.Setting, Child, Change.Path.Count, Change.Path.Ids, Change.Lock, Change.Lock);
    UpdateListRow(Record, Row);
  }
  UpdateControls(Window);
  // Only a combo box change rebuilds the panel's layout; other changes just refresh the controls
  // above.
  if (Change.Setting->Type == ComboBoxSetting) LayoutPanel(Record);
  return 0;
}
