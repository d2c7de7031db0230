// Turning the messages of a settings panel's controls into setting changes,
// and scrolling a panel.
#include <windows.h>

#include <commctrl.h>

#include "torvex_log.h"
#include "torvex_requester.h"
#include "winxx_torvex_layout_properties.h"
#include "winxx_torvex_window_layout.h"

namespace {

// Shown by HandleHelp in place of the setting's own help when help is asked for on a lock button.
char const LockHelpText[] =
    "When depressed, the lock buton makes sure this setting on this item can only be changed when directly "
    "modifying it.  If it is not depressed, the setting can be changed by changing the global properties for "
    "that item's type.  So, it is generally used for setting a special setting on a sub-item that you don't "
    "want to accidentally change when modifying the global properties for that item's type.";

// The edit box whose text the program is writing: its change notice is not
// the user's.
HWND EditBeingWritten = nullptr;

// A null window gives null without calling GetPropA. Otherwise the result is the setting pointer
// stored on the control under LayoutItemAtom, or null when the control has none.
requester_setting *GetItemSetting(HWND Window) {
  return Window ? (requester_setting *)GetPropA(Window, LayoutItemAtom) : nullptr;
}

// Walks from Window up through its parents and returns the first scheme found, so a control inside
// nested sub-panels gets the nearest one. The result is null when no ancestor carries a scheme.
layout_scheme const *FindScheme(HWND Window) {
  for (; Window; Window = GetParent(Window))
    if (layout_scheme const *Scheme = (layout_scheme const *)GetPropA(Window, SchemeAtom)) return Scheme;
  return nullptr;
}

// Compares case-insensitively. A failed GetClassNameA gives false.
bool IsClass(HWND Window, char const *Class) {
  char Name[64];
  return GetClassNameA(Window, Name, sizeof(Name)) > 0 && lstrcmpiA(Name, Class) == 0;
}

// The tooltip finds its trackbar through a property, and only int-slider settings are answered.
// The text is the trackbar's current position passed through the setting's filter, or through
// IdentityFilter when there is none. A false return leaves the notification unhandled.
bool HandleToolTipText(NMHDR const *Header) {
  HWND Trackbar = (HWND)GetPropA(Header->hwndFrom, LayoutToolTipAssociationAtom);
  requester_setting const *Setting = GetItemSetting(Trackbar);
  if (!Setting || Setting->Type != IntSliderSetting) return false;
  torvex_int32 Position = (torvex_int32)SendMessageA(Trackbar, TBM_GETPOS, 0, 0);
  setting_value_filter *Filter = Setting->TypeData.IntSlider.Filter ? Setting->TypeData.IntSlider.Filter
                                                                    : IdentityFilter;
  if (Header->code == TTN_GETDISPINFOW) {
    NMTTDISPINFOW *Info = (NMTTDISPINFOW *)Header;
    char Text[32];
    torvex_int32 Length = FormatString(sizeof(Text), Text, "%d", Filter(Position));
    // Widens each formatted byte to a WCHAR; the digits and the minus sign map one to one.
    for (torvex_int32 Index = 0; Index <= Length; ++Index) Info->szText[Index] = (WCHAR)Text[Index];
    Info->lpszText = Info->szText;
  } else {
    NMTTDISPINFOA *Info = (NMTTDISPINFOA *)Header;
    FormatString(sizeof(Info->szText), Info->szText, "%d", Filter(Position));
    Info->lpszText = Info->szText;
  }
  return true;
}

// Shows help just below the control. A lock button gets LockHelpText. A mirroring combo box with a
// selected option gets that option's name and help. Anything else gets the setting's own name and
// help. A window with no setting returns false, leaving the message unhandled.
bool HandleHelp(HWND Panel, HELPINFO const *Info) {
  HWND Control = (HWND)Info->hItemHandle;
  requester_setting const *Setting = GetItemSetting(Control);
  if (!Setting) return false;
  char const *Heading = Setting->Name;
  char const *Text = Setting->Help;
  // Tested first because a lock button carries the setting's LayoutItemAtom too, so GetItemSetting
  // alone cannot tell it apart.
  if (GetPropA(Control, LayoutLockAtom)) {
    Heading = "Lock";
    Text = LockHelpText;
  } else if (Setting->Type == ComboBoxSetting && Setting->TypeData.ComboBox.Selected &&
             GetPropA(Control, LayoutUpdateItemAtom)) {
    Heading = Setting->TypeData.ComboBox.Selected->Name;
    Text = Setting->TypeData.ComboBox.Selected->Help;
  }
  RECT Place;
  GetWindowRect(Control, &Place);
  // The scheme is looked up starting from Panel, not from the control.
  ShowPopupHelp(Place.left, Place.bottom, Heading ? Heading : "", Text ? Text : "", FindScheme(Panel));
  return true;
}

// EditBeingWritten is set only around SetWindowTextA, so the EN_CHANGE that the call raises is
// skipped by ApplyCommand rather than parsed back into the setting.
void RewriteEditText(HWND Edit, requester_setting const *Setting) {
  char Text[64];
  FormatString(sizeof(Text), Text, "%f", (torvex_real64)Setting->TypeData.FloatSlider.Value);
  EditBeingWritten = Edit;
  SetWindowTextA(Edit, Text);
  EditBeingWritten = nullptr;
}

// Applies a control's command to the panel's copy of its setting. Returns
// whether the setting changed; *Lock tells a lock button.
bool ApplyCommand(HWND Control, torvex_uint32 Code, requester_setting *Setting, torvex_uint8 *Lock) {
  // The lock check comes before the type switch because a lock button shares its setting's type.
  // Setting *Lock to 1 marks a change of the lock flag only.
  if (GetPropA(Control, LayoutLockAtom)) {
    if (Code != BN_CLICKED) return false;
    Setting->Locked = SendMessageA(Control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    *Lock = 1;
    return true;
  }
  switch (Setting->Type) {
    case CheckboxSetting:
      if (Code != BN_CLICKED) return false;
      // BST_CHECKED maps to 1; both unchecked and indeterminate map to 0.
      SetSettingValue(Setting, SendMessageA(Control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
      return true;
    case ComboBoxSetting: {
      if (Code != CBN_SELCHANGE) return false;
      LRESULT Index = SendMessageA(Control, CB_GETCURSEL, 0, 0);
      // CB_ERR here means no item is selected, so nothing changes.
      if (Index == CB_ERR) return false;
      requester *Option = (requester *)SendMessageA(Control, CB_GETITEMDATA, (WPARAM)Index, 0);
      // The item data is the option's requester. Null, CB_ERR or the option that is already
      // selected counts as no change.
      if (!Option || Option == (requester *)CB_ERR || Option == Setting->TypeData.ComboBox.Selected) return false;
      Setting->TypeData.ComboBox.Selected = Option;
      return true;
    }
    case FloatSliderSetting: {
      // Only the edit box among the float slider's controls is handled here.
      if (!IsClass(Control, "Edit")) return false;
      // Leaving the box rewrites its text from the stored value in %f form, so 2 shows as
      // 2.000000. This returns false because the setting itself is not changed.
      if (Code == EN_KILLFOCUS) {
        RewriteEditText(Control, Setting);
        return false;
      }
      // Skips the change notice raised by RewriteEditText's own write.
      if (Code != EN_CHANGE || Control == EditBeingWritten) return false;
      char Text[256];
      GetWindowTextA(Control, Text, sizeof(Text));
      // Every edit of the text is applied at once, not only when focus leaves the box.
      SetSettingValueFloat(Setting, (torvex_real32)ConvertToReal64(Text, true));
      return true;
    }
    default: return false;
  }
}

// The change goes out only with a usable path; otherwise the setting gets
// back its state from Before and the controls show it again.
bool ReportChange(HWND Panel, HWND Control, requester_setting *Setting, requester_setting const &Before,
                  torvex_uint8 Lock, layout_change *Change) {
  // When no path can be built, the edit is undone: the lock flag and type data come back from
  // Before and UpdateControls shows them again. Change->Setting stays null, so the caller gets a
  // handled message with no change.
  if (!GetControlIdPath(Control, &Change->Path)) {
    Setting->Locked = Before.Locked;
    Setting->TypeData = Before.TypeData;
    UpdateControls(Panel);
    return true;
  }
  // Points at the panel's own setting, which ApplyCommand has already changed.
  Change->Setting = Setting;
  Change->Lock = Lock;
  return true;
}

}  // namespace

// Walks from Control up through its parents, prepending ids, so the path reads outermost first.
// The walk stops at the window that carries LayoutRequesterAtom, and that window adds no id. For
// example, a checkbox inside option 7 of combo box 3 yields 3, 7, then the checkbox's id.
bool GetControlIdPath(HWND Control, id_path *Path) {
  if (!Path) return false;
  BeginIdPath(Path);
  for (HWND Window = Control; Window && !GetPropA(Window, LayoutRequesterAtom); Window = GetParent(Window)) {
    if (requester_setting const *Setting = GetItemSetting(Window)) PrependIdPathId(Path, Setting->Id);
    requester_setting const *Combo = (requester_setting const *)GetPropA(Window, LayoutComboBoxAtom);
    requester const *Option = (requester const *)GetPropA(Window, LayoutComboBoxSubGroupAtom);
    if (Combo && Option) {
      PrependIdPathId(Path, Option->Id);
      PrependIdPathId(Path, Combo->Id);
    }
  }
  // An overlong path is logged and reported as a failure. ReportChange then rolls the edit back.
  if (!Path->TooLong) return true;
  TorvexLog(ErrorLog, ExporterLogOrigin, "Setting path longer than %d ids; change dropped",
            (torvex_int32)MaximumIdPathLength);
  return false;
}

// Returns true when a panel control's message was dealt with. Change is cleared before the switch,
// so every return leaves it empty unless a change with a built path was recorded.
bool HandleLayoutMessage(HWND Panel, UINT Message, WPARAM WParameter, LPARAM LParameter, layout_change *Change) {
  layout_change Ignored;
  // With no Change from the caller, the results are written to a local and discarded.
  if (!Change) Change = &Ignored;
  Change->Setting = nullptr;
  Change->Lock = 0;
  BeginIdPath(&Change->Path);
  switch (Message) {
    case WM_NOTIFY: {
      NMHDR const *Header = (NMHDR const *)LParameter;
      // Only tooltip text requests are handled; other notifications return false.
      if (!Header || (Header->code != TTN_GETDISPINFOA && Header->code != TTN_GETDISPINFOW)) return false;
      return HandleToolTipText(Header);
    }
    case WM_HELP: {
      HELPINFO const *Info = (HELPINFO const *)LParameter;
      if (!Info || Info->iContextType != HELPINFO_WINDOW) return false;
      return HandleHelp(Panel, Info);
    }
    case WM_COMMAND: {
      HWND Control = (HWND)LParameter;
      requester_setting *Setting = GetItemSetting(Control);
      if (!Setting) return false;
      torvex_uint8 Lock = 0;
      // The snapshot is taken before ApplyCommand alters the setting, so ReportChange can restore
      // it.
      requester_setting const Before = *Setting;
      // Commands that change nothing still count as handled.
      if (!ApplyCommand(Control, HIWORD(WParameter), Setting, &Lock)) return true;
      return ReportChange(Panel, Control, Setting, Before, Lock, Change);
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND Control = (HWND)LParameter;
      requester_setting *Setting = GetItemSetting(Control);
      if (!Setting || Setting->Type != IntSliderSetting) return false;
      // Only TB_ENDTRACK commits the position. Thumb messages during a drag are swallowed, so one
      // slider move yields one change.
      if (LOWORD(WParameter) != TB_ENDTRACK) return true;
      torvex_int32 Position = (torvex_int32)SendMessageA(Control, TBM_GETPOS, 0, 0);
      // Ending a move at the starting position reports no change.
      if (Position == Setting->TypeData.IntSlider.Value) return true;
      requester_setting const Before = *Setting;
      Setting->TypeData.IntSlider.Value = Position;
      return ReportChange(Panel, Control, Setting, Before, 0, Change);
    }
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Scrolling

void UpdateScrollBars(panel_scroll_state *State) {
  // Sets range, page and position for both bars, one direction per pass. SIF_DISABLENOSCROLL keeps
  // a bar visible but disabled when it cannot scroll. For example, Content 500 and Page 200 give a
  // thumb spanning 200 of the range 0 to 500.
  if (!State || !State->Panel) return;
  int const Bars[2] = {SB_HORZ, SB_VERT};
  for (int Direction = 0; Direction < 2; ++Direction) {
    SCROLLINFO Info = {};
    Info.cbSize = sizeof(Info);
    Info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    Info.nMin = 0;
    Info.nMax = State->Content[Direction];
    // A negative page is clamped to 0 before the cast to UINT.
    Info.nPage = (UINT)(State->Page[Direction] > 0 ? State->Page[Direction] : 0);
    Info.nPos = State->Position[Direction];
    SetScrollInfo(State->Panel, Bars[Direction], &Info, TRUE);
  }
}

namespace {

// Moves the panel to After in Direction (0 horizontal, 1 vertical),
// shifting every child of the panel by the difference.
void MovePanelTo(panel_scroll_state *State, int Direction, torvex_int32 After) {
  torvex_int32 const Before = State->Position[Direction];
  if (After == Before) return;
  State->Position[Direction] = After;
  // Scrolling down from 0 to 30 gives Shift -30, which moves each child up by 30 pixels.
  torvex_int32 const Shift = Before - After;
  // Moved unpainted, then painted once: a repaint per moved child made
  // each step of a panel of many drop-downs take a good part of a second.
  for (HWND Child = GetWindow(State->Panel, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
    RECT Place;
    GetWindowRect(Child, &Place);
    // Converts the child's screen rectangle to panel client coordinates; the two points are its
    // corners.
    MapWindowPoints(nullptr, State->Panel, (POINT *)&Place, 2);
    SetWindowPos(Child, nullptr, Place.left + (Direction ? 0 : Shift), Place.top + (Direction ? Shift : 0), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  // RDW_ALLCHILDREN repaints the moved children as well as the panel.
  RedrawWindow(State->Panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Control's box in Panel's client coordinates; a combo box's window
// includes its drop-down list, and only the closed box counts.
RECT GetControlBox(HWND Panel, HWND Control) {
  RECT Box;
  GetWindowRect(Control, &Box);
  MapWindowPoints(nullptr, Panel, (POINT *)&Box, 2);
  COMBOBOXINFO Info = {};
  Info.cbSize = sizeof(Info);
  // The check on rcButton.bottom skips an empty button rectangle.
  if (IsClass(Control, "ComboBox") && GetComboBoxInfo(Control, &Info) && Info.rcButton.bottom > 0) {
    // The button sits inside the frame, as far from the top as from the bottom.
    LONG const Closed = Info.rcButton.bottom + Info.rcButton.top;
    // A button with top 3 and bottom 18 gives a closed height of 21. The window is cut only when
    // it is taller than that.
    if (Box.top + Closed < Box.bottom) Box.bottom = Box.top + Closed;
  }
  return Box;
}

}  // namespace

// Uses the thumb's track position, which GetScrollTarget may need while a drag is in progress, and
// lets GetScrollTarget pick the new position from the scroll code.
void ScrollPanel(panel_scroll_state *State, UINT Message, torvex_uint32 Code) {
  if (!State || !State->Panel || (Message != WM_HSCROLL && Message != WM_VSCROLL)) return;
  int const Direction = Message == WM_HSCROLL ? 0 : 1;
  SCROLLINFO Info = {};
  Info.cbSize = sizeof(Info);
  Info.fMask = SIF_TRACKPOS;
  GetScrollInfo(State->Panel, Direction ? SB_VERT : SB_HORZ, &Info);
  MovePanelTo(State, Direction,
              GetScrollTarget(Code, State->Position[Direction], State->Page[Direction], State->Content[Direction],
                              Info.nTrackPos));
  UpdateScrollBars(State);
}

void ScrollControlIntoView(panel_scroll_state *State, HWND Control) {
  // IsChild also accepts deeper descendants, such as controls on option panels.
  if (!State || !State->Panel || !Control || !IsChild(State->Panel, Control)) return;
  RECT const Box = GetControlBox(State->Panel, Control);
  torvex_int32 const Low[2] = {Box.left, Box.top}, High[2] = {Box.right, Box.bottom};
  bool Moved = false;
  for (int Direction = 0; Direction < 2; ++Direction) {
    torvex_int32 const Position = State->Position[Direction];
    // The box in content coordinates: where it stands plus how far the panel is scrolled.
    torvex_int32 const After = GetScrollPositionShowing(Position, State->Page[Direction], State->Content[Direction],
                                                        Low[Direction] + Position, High[Direction] + Position);
    // Compared before MovePanelTo updates State->Position.
    Moved = Moved || After != Position;
    MovePanelTo(State, Direction, After);
  }
  if (Moved) UpdateScrollBars(State);
}
