// Building, placing and updating the controls of a settings panel.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "torvex_log.h"
#include "torvex_requester.h"
#include "winxx_torvex_layout_properties.h"
#include "winxx_torvex_window_layout.h"

namespace {

// ---------------------------------------------------------------------------
// Measuring

struct text_size {
  torvex_int32 Width, Height;
};

// Measures Text in Font on Window's device context. The result falls back to 0 wide and 20 tall
// when no context is available. The height is the font's cell height, and the width stays 0 for a
// null Text, which is how edit heights are measured. The previous font is put back before the
// context is released.
text_size MeasureText(HWND Window, void *Font, char const *Text) {
  text_size Size = {0, 20};
  HDC Context = GetDC(Window);
  if (!Context) return Size;
  HGDIOBJ Previous = Font ? SelectObject(Context, (HFONT)Font) : nullptr;
  TEXTMETRICA Metrics;
  if (GetTextMetricsA(Context, &Metrics)) Size.Height = Metrics.tmHeight;
  SIZE Extent;
  if (Text && GetTextExtentPoint32A(Context, Text, lstrlenA(Text), &Extent)) Size.Width = Extent.cx;
  if (Previous) SelectObject(Context, Previous);
  ReleaseDC(Window, Context);
  return Size;
}

// A control's size as the layout sees it, kept in its user data: width and
// height of its row box, and the height it is given when placed (a combo
// box's height includes its drop-down list).
void SetLayoutSize(HWND Control, torvex_int32 Width, torvex_int32 Height, torvex_int32 PlacedHeight) {
  // Each value is cut to 16 unsigned bits, so only 0 to 65535 come back unchanged. For example,
  // width 120, height 23 and placed height 192 pack to 0xC0_0017_0078.
  torvex_uint64 Packed = ((torvex_uint64)(torvex_uint16)Width) | ((torvex_uint64)(torvex_uint16)Height << 16) |
                         ((torvex_uint64)(torvex_uint16)PlacedHeight << 32);
  SetWindowLongPtrA(Control, GWLP_USERDATA, (LONG_PTR)Packed);
}

// A control whose user data was never set reads as 0, 0, 0.
void GetLayoutSize(HWND Control, torvex_int32 *Width, torvex_int32 *Height, torvex_int32 *PlacedHeight) {
  torvex_uint64 Packed = (torvex_uint64)GetWindowLongPtrA(Control, GWLP_USERDATA);
  *Width = (torvex_int32)(Packed & 0xFFFF);
  *Height = (torvex_int32)((Packed >> 16) & 0xFFFF);
  *PlacedHeight = (torvex_int32)((Packed >> 32) & 0xFFFF);
}

HWND CreateControl(HWND Panel, DWORD ExtendedStyle, char const *Class, char const *Text, DWORD Style,
                   torvex_int32 Width, torvex_int32 Height) {
  // Every control starts at 0,0; LayoutRows gives it its real place later.
  HWND Control = CreateWindowExA(ExtendedStyle, Class, Text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | Style, 0, 0,
                                 Width, Height, Panel, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!Control) TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to create a \"%s\" control", Class);
  return Control;
}

// A control of Setting that sits in its row; Font may be null.
HWND CreateSettingControl(HWND Panel, requester_setting *Setting, DWORD ExtendedStyle, char const *Class,
                          char const *Text, DWORD Style, torvex_int32 Width, torvex_int32 Height, void *Font,
                          bool MirrorsSetting, bool Grow) {
  // LayoutItemAtom ties the control to its setting, and CollectPanelWindows uses it both to take
  // the window into a row and as the row's owner. LayoutUpdateItemAtom marks the controls whose
  // value UpdateControl rewrites. The creation size is also the first row size.
  HWND Control = CreateControl(Panel, ExtendedStyle, Class, Text, Style, Width, Height);
  if (!Control) return nullptr;
  if (Font) SendMessageA(Control, WM_SETFONT, (WPARAM)Font, FALSE);
  SetPropA(Control, LayoutItemAtom, Setting);
  if (MirrorsSetting) SetPropA(Control, LayoutUpdateItemAtom, Setting);
  if (Grow) SetPropA(Control, LayoutHorizontalGrowAtom, (HANDLE)1);
  SetLayoutSize(Control, Width, Height, Height);
  return Control;
}

// ---------------------------------------------------------------------------
// Sub-panels

LRESULT CALLBACK SubPanelProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter) {
  // Notifications, scroll and colour messages from controls inside a sub-panel are passed up to
  // its parent. Nested sub-panels therefore hand them on until a panel whose procedure handles
  // them receives them.
  switch (Message) {
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_HELP:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HWND Parent = GetParent(Window);
      if (Parent) return SendMessageA(Parent, Message, WParameter, LParameter);
      break;
    }
    default: break;
  }
  // Every other message goes to the STATIC class procedure saved when the sub-panel was created,
  // or to the default procedure if none was saved.
  WNDPROC ClassProc = (WNDPROC)GetPropA(Window, LayoutClassProcAtom);
  return ClassProc ? CallWindowProcA(ClassProc, Window, Message, WParameter, LParameter)
                   : DefWindowProcA(Window, Message, WParameter, LParameter);
}

HWND CreateSubPanel(HWND Panel, bool Visible) {
  // A control parent: Tab walks into its controls as into the panel's own.
  HWND SubPanel = CreateWindowExA(WS_EX_CONTROLPARENT, "STATIC", "",
                                  WS_CHILD | WS_CLIPSIBLINGS | (Visible ? WS_VISIBLE : 0), 0, 0,
                                  200, 200, Panel, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!SubPanel) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to create a settings sub-panel");
    return nullptr;
  }
  // The original procedure has to be saved before it is replaced, since SubPanelProc calls on to
  // it.
  SetPropA(SubPanel, LayoutClassProcAtom, (HANDLE)GetWindowLongPtrA(SubPanel, GWLP_WNDPROC));
  SetWindowLongPtrA(SubPanel, GWLP_WNDPROC, (LONG_PTR)SubPanelProc);
  return SubPanel;
}

// The width of the longest option's label in the combo box's font.
torvex_int32 MeasureWidestOption(HWND Combo, requester const *Options, layout_scheme const *Scheme) {
  // Each label is measured in LabelFont, the font the combo box is given. A null name counts as
  // empty, and a setting without options yields 0.
  torvex_int32 Widest = 0;
  for (requester const *Option = Options ? Options->FirstChild : nullptr; Option; Option = Option->NextSibling) {
    torvex_int32 Width = MeasureText(Combo, Scheme->LabelFont, Option->Name ? Option->Name : "").Width;
    if (Width > Widest) Widest = Width;
  }
  return Widest;
}

// The drop-down list as wide as its longest option (never narrower than
// the box), so no option is cut short.
void SetDropDownWidth(HWND Combo, torvex_int32 Widest, layout_scheme const *Scheme) {
  // For example, a widest label of 150, a text margin of 4 and a scroll bar width of 17 give 150 +
  // 8 + 17 + 4 = 179. That exceeds a combo width of 100, so the list is set 179 wide; otherwise it
  // is left as the system made it.
  torvex_int32 const Needed = Widest + 2 * Scheme->ButtonTextMarginX + GetSystemMetrics(SM_CXVSCROLL) + 4;
  if (Needed > Scheme->ComboWidth) SendMessageA(Combo, CB_SETDROPPEDWIDTH, (WPARAM)Needed, 0);
}

// The closed box's width: at least the scheme's, and wide enough that its
// text area holds the longest option with the text margins beside it, so
// a value never reads cut short ("Vesk1 still-" for both Vesk1 formats).
// The panel scrolls sideways where its rows grow wider than the window.
torvex_int32 GetClosedComboWidth(HWND Combo, torvex_int32 Widest, layout_scheme const *Scheme) {
  // What the box's frame and button take beside its text area, as the
  // system draws it.
  torvex_int32 Frame = GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE);
  COMBOBOXINFO Info = {};
  Info.cbSize = sizeof(Info);
  RECT Place;
  // The frame is read from the real box (its window width less its item area) when the system
  // reports one; otherwise the system-metric estimate above stays.
  if (GetComboBoxInfo(Combo, &Info) && GetWindowRect(Combo, &Place) && Info.rcItem.right > Info.rcItem.left)
    Frame = (Place.right - Place.left) - (Info.rcItem.right - Info.rcItem.left);
  // For example, a widest label of 150, margins of 4 and a frame of 21 give 179, which is returned
  // because it is more than the scheme's 100.
  torvex_int32 const Needed = Widest + 2 * Scheme->ButtonTextMarginX + Frame;
  return Needed > Scheme->ComboWidth ? Needed : Scheme->ComboWidth;
}

// ---------------------------------------------------------------------------
// Building

void BuildSettingControls(HWND Panel, requester *Shown, requester_setting *Setting, layout_scheme const *Scheme,
                          torvex_uint32 Level, HWND *LastSeparator);

void BuildRequesterControls(HWND Panel, requester *Shown, requester *Requester, layout_scheme const *Scheme,
                            torvex_uint32 Level) {
  // Every child requester gets its own visible sub-panel, built recursively with the same detail
  // level, before any of this requester's settings get controls.
  for (requester *Child = Requester->FirstChild; Child; Child = Child->NextSibling) {
    HWND SubPanel = CreateSubPanel(Panel, true);
    if (!SubPanel) continue;
    SetPropA(SubPanel, LayoutGroupAtom, Child);
    BuildRequesterControls(SubPanel, Shown, Child, Scheme, Level);
  }
  // This tracks only separators made in this panel, so each sub-panel starts afresh.
  HWND LastSeparator = nullptr;
  // Settings whose detail level is above Level get no controls at all.
  for (requester_setting *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    if (Setting->DetailLevel <= Level) BuildSettingControls(Panel, Shown, Setting, Scheme, Level, &LastSeparator);
}

// The label is as wide as its measured text and as tall as the caller asks, so it can match the
// height of the value control beside it. SS_NOTIFY lets the static control report clicks, and
// LayoutLabelAtom marks it as a label.
HWND BuildLabel(HWND Panel, requester_setting *Setting, layout_scheme const *Scheme, torvex_int32 Height) {
  char const *Label = Setting->Name ? Setting->Name : "";
  text_size Text = MeasureText(Panel, Scheme->LabelFont, Label);
  HWND Control = CreateSettingControl(Panel, Setting, 0, "STATIC", Label, SS_NOTIFY, Text.Width, Height,
                                      Scheme->LabelFont, false, false);
  if (Control) SetPropA(Control, LayoutLabelAtom, Setting);
  return Control;
}

void BuildSettingControls(HWND Panel, requester *Shown, requester_setting *Setting, layout_scheme const *Scheme,
                          torvex_uint32 Level, HWND *LastSeparator) {
  if (Setting->Type == SeparatorSetting) {
    // A separator right after another adds nothing.
    HWND Last = GetWindow(Panel, GW_CHILD) ? GetWindow(GetWindow(Panel, GW_CHILD), GW_HWNDLAST) : nullptr;
    if (Last && Last == *LastSeparator) return;
    *LastSeparator = CreateSettingControl(Panel, Setting, 0, "STATIC", "", 0, Scheme->SeparatorWidth,
                                          Scheme->SeparatorHeight, nullptr, false, false);
    return;
  }
  // Any other setting type gets neither a lock button nor controls.
  if (Setting->Type != CheckboxSetting && Setting->Type != FloatSliderSetting &&
      Setting->Type != IntSliderSetting && Setting->Type != ComboBoxSetting)
    return;
  // The lock button is created first among its setting's windows, but PlaceLayoutRow puts it at
  // the row's right end whatever its position.
  CreateLockButton(Panel, Scheme, Setting);
  // A null name measures 0 wide here.
  text_size Label = MeasureText(Panel, Scheme->LabelFont, Setting->Name);
  text_size Button = MeasureText(Panel, Scheme->ButtonFont, Setting->Name);
  switch (Setting->Type) {
    case CheckboxSetting:
      // For example, a box of 10, text margins of 4 and 2, and text 60 wide and 16 tall give a
      // checkbox 78 x 20.
      CreateSettingControl(Panel, Setting, 0, "BUTTON", Setting->Name ? Setting->Name : "",
                           BS_AUTOCHECKBOX | WS_TABSTOP,
                           Scheme->CheckboxBoxWidth + 2 * Scheme->ButtonTextMarginX + Button.Width,
                           Button.Height + 2 * Scheme->ButtonTextMarginY, Scheme->ButtonFont, true, false);
      break;
    case FloatSliderSetting: {
      text_size Edit = MeasureText(Panel, Scheme->EditFont, nullptr);
      // The label and the edit share this height, so both fill the row box. For example, label 16
      // and edit 16 with a margin of 2 give 20.
      torvex_int32 Height = (Label.Height > Edit.Height ? Label.Height : Edit.Height) + 2 * Scheme->ButtonTextMarginY;
      BuildLabel(Panel, Setting, Scheme, Height);
      char Text[64];
      // "%f" writes six decimals, so 0.5 shows as 0.500000.
      FormatString(sizeof(Text), Text, "%f", (torvex_real64)Setting->TypeData.FloatSlider.Value);
      CreateSettingControl(Panel, Setting, WS_EX_CLIENTEDGE, "EDIT", Text, ES_AUTOHSCROLL | WS_TABSTOP,
                           Scheme->EditWidth, Height, Scheme->EditFont, true, true);
      break;
    }
    case IntSliderSetting: {
      text_size Edit = MeasureText(Panel, Scheme->EditFont, nullptr);
      BuildLabel(Panel, Setting, Scheme, Label.Height > Edit.Height ? Label.Height : Edit.Height);
      HWND Trackbar = CreateSettingControl(Panel, Setting, 0, TRACKBAR_CLASSA, "",
                                           TBS_AUTOTICKS | TBS_BOTH | TBS_TOOLTIPS | WS_TABSTOP,
                                           Scheme->TrackbarWidth, Scheme->TrackbarHeight, nullptr, true, true);
      if (!Trackbar) break;
      int_slider_setting_data const &Slider = Setting->TypeData.IntSlider;
      // With a range of 0 to 100 the page is 10, and the same value sets the tick spacing.
      torvex_int32 Page = GetIntSliderPageSize(Slider.Minimum, Slider.Maximum);
      // The range and page are set without redrawing; the TBM_SETPOS with TRUE redraws once at the
      // end.
      SendMessageA(Trackbar, TBM_SETRANGEMIN, FALSE, Slider.Minimum);
      SendMessageA(Trackbar, TBM_SETRANGEMAX, FALSE, Slider.Maximum);
      SendMessageA(Trackbar, TBM_SETPAGESIZE, 0, Page);
      SendMessageA(Trackbar, TBM_SETTICFREQ, Page, 0);
      SendMessageA(Trackbar, TBM_SETPOS, TRUE, Slider.Value);
      HWND ToolTip = (HWND)SendMessageA(Trackbar, TBM_GETTOOLTIPS, 0, 0);
      // The slider's tooltip gets a property pointing back at its trackbar.
      if (ToolTip) SetPropA(ToolTip, LayoutToolTipAssociationAtom, Trackbar);
      break;
    }
    case ComboBoxSetting: {
      BuildLabel(Panel, Setting, Scheme, Label.Height);
      // With CBS_SORT the list order differs from the option order, which is why FillComboBox
      // locates the selection by item data.
      DWORD Style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | (Setting->TypeData.ComboBox.Sorted ? CBS_SORT : 0);
      // The creation height of 12 label heights covers the drop-down list.
      HWND Combo = CreateSettingControl(Panel, Setting, 0, "COMBOBOX", "", Style, Scheme->ComboWidth,
                                        12 * Label.Height, Scheme->LabelFont, true, true);
      requester *Options = Setting->TypeData.ComboBox.Options;
      if (Combo) {
        RECT Closed;
        GetWindowRect(Combo, &Closed);
        torvex_int32 const Widest = MeasureWidestOption(Combo, Options, Scheme);
        // The creation size is replaced: the row box takes the closed width and the box's actual
        // closed height, while the placed height stays 12 label heights. For example, a label 16
        // tall gives 192.
        SetLayoutSize(Combo, GetClosedComboWidth(Combo, Widest, Scheme), Closed.bottom - Closed.top,
                      12 * Label.Height);
        SetDropDownWidth(Combo, Widest, Scheme);
      }
      for (requester *Option = Options ? Options->FirstChild : nullptr; Option; Option = Option->NextSibling) {
        // Each option gets a sub-panel tagged with its combo box and option; only the selected
        // option's sub-panel starts visible.
        HWND SubPanel = CreateSubPanel(Panel, Option == Setting->TypeData.ComboBox.Selected);
        if (!SubPanel) continue;
        SetPropA(SubPanel, LayoutComboBoxAtom, Setting);
        SetPropA(SubPanel, LayoutComboBoxSubGroupAtom, Option);
        BuildRequesterControls(SubPanel, Shown, Option, Scheme, Level);
      }
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Placing

struct panel_window {
  // One entry per collected window, at the same index as its layout_item.
  HWND Window;
  torvex_int32 PlacedHeight;
  torvex_uint32 Depth;        // enabling parents of its setting
  requester_setting *Combo;   // an option panel's combo box
  requester *Option;          // an option panel's option
};

requester_setting *GetItemSetting(HWND Window) { return (requester_setting *)GetPropA(Window, LayoutItemAtom); }

// Fills Windows and Items in the panel's child order, at matching indexes. Sub-panels become
// sub-panel items with zero size, owned by their combo box (null for a child requester's panel),
// so each stands as a row by itself. The lock check comes before the separator check because a
// lock button carries its setting's pointer as well.
void CollectPanelWindows(HWND Panel, std::vector<panel_window> &Windows, std::vector<layout_item> &Items) {
  for (HWND Child = GetWindow(Panel, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
    panel_window Window = {Child, 0, 0, nullptr, nullptr};
    layout_item Item = {};
    requester_setting *Setting = GetItemSetting(Child);
    Window.Combo = (requester_setting *)GetPropA(Child, LayoutComboBoxAtom);
    Window.Option = (requester *)GetPropA(Child, LayoutComboBoxSubGroupAtom);
    if (Window.Combo || GetPropA(Child, LayoutGroupAtom)) {
      Item.Kind = LayoutSubPanelItem;
      Item.Owner = Window.Combo;
      // A child requester's panel has depth 0.
      Window.Depth = Window.Combo ? GetSettingDepth(Window.Combo) : 0;
    } else if (Setting) {
      Item.Owner = Setting;
      Item.Kind = GetPropA(Child, LayoutLockAtom)       ? LayoutLockItem
                  : Setting->Type == SeparatorSetting ? LayoutSeparatorItem
                                                      : LayoutControlItem;
      Item.Grow = GetPropA(Child, LayoutHorizontalGrowAtom) ? 1 : 0;
      GetLayoutSize(Child, &Item.Width, &Item.Height, &Window.PlacedHeight);
      Window.Depth = GetSettingDepth(Setting);
    } else {
      continue;  // not built by the layout engine
    }
    Windows.push_back(Window);
    Items.push_back(Item);
  }
}

void PlaceWindow(HWND Window, HDWP *Deferred, torvex_int32 Left, torvex_int32 Top, torvex_int32 Width,
                 torvex_int32 Height, UINT Show) {
  // SWP_NOZORDER keeps the child order, which CollectPanelWindows reads as row order.
  UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE | Show;
  // With no batch, either because Deferred is null or because an earlier failure cleared it, the
  // window is placed at once.
  if (Deferred && *Deferred) {
    HDWP Next = DeferWindowPos(*Deferred, Window, nullptr, Left, Top, Width, Height, Flags);
    if (Next) {
      *Deferred = Next;
      return;
    }
    *Deferred = nullptr;  // the system dropped the whole batch; place the rest at once
  }
  SetWindowPos(Window, nullptr, Left, Top, Width, Height, Flags);
}


}  // namespace

// Returns null when any argument is null. The button is a push-like auto checkbox whose check
// UpdateControl sets from Locked, and LayoutLockAtom makes CollectPanelWindows treat it as the
// row's lock item.
HWND CreateLockButton(HWND Panel, layout_scheme const *Scheme, requester_setting *Setting) {
  if (!Panel || !Scheme || !Setting) return nullptr;
  text_size Text = MeasureText(Panel, Scheme->ButtonFont, "Lock");
  HWND Button = CreateSettingControl(Panel, Setting, 0, "BUTTON", "Lock",
                                     BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP,
                                     Text.Width + 2 * Scheme->ButtonTextMarginX,
                                     Text.Height + 2 * Scheme->ButtonTextMarginY, Scheme->ButtonFont, true, false);
  if (Button) SetPropA(Button, LayoutLockAtom, (HANDLE)1);
  return Button;
}

void LayoutRequester(HWND Panel, requester *Shown, requester *Requester, layout_scheme const *Scheme,
                     torvex_uint32 Level) {
  if (!Panel || !Requester || !Scheme) return;
  // The shown requester and the scheme are recorded on a top-level panel or on one that is not a
  // group sub-panel. Only the scheme's pointer is stored.
  if (!GetParent(Panel) || !GetPropA(Panel, LayoutGroupAtom)) {
    SetPropA(Panel, LayoutRequesterAtom, Shown);
    SetPropA(Panel, SchemeAtom, (HANDLE)Scheme);
  }
  BuildRequesterControls(Panel, Shown, Requester, Scheme, Level);
}

namespace {

// A child requester's panel is always shown; an option panel is shown only while its option is the
// combo box's selection.
bool IsSubPanelShown(panel_window const &Window) {
  return !Window.Combo || Window.Combo->TypeData.ComboBox.Selected == Window.Option;
}

// Where a sub-panel starts: an option panel under its combo box's
// indentation, a child requester's panel at the margin.
torvex_int32 GetSubPanelLeft(layout_scheme const *Scheme, panel_window const &Window, torvex_uint32 BaseDepth) {
  return Window.Combo ? GetLayoutRowLeft(*Scheme, Window.Depth, BaseDepth) : Scheme->LeftMargin;
}

torvex_uint32 GetSubPanelBaseDepth(panel_window const &Window, torvex_uint32 BaseDepth) {
  // An option panel's rows are indented relative to its combo box's depth, so its first level sits
  // under the combo box.
  return Window.Combo ? Window.Depth : BaseDepth;
}

}  // namespace

namespace {

// The widest row of Panel; with EveryOption, the option panels of every
// option count, shown or not.
torvex_int32 MeasureRows(HWND Panel, layout_scheme const *Scheme, torvex_uint32 BaseDepth, bool EveryOption) {
  std::vector<panel_window> Windows;
  std::vector<layout_item> Items;
  CollectPanelWindows(Panel, Windows, Items);
  torvex_uint32 const Count = (torvex_uint32)Items.size();
  torvex_int32 Widest = 0;
  for (torvex_uint32 First = 0; First < Count;) {
    torvex_uint32 const End = FindLayoutRowEnd(Items.data(), Count, First);
    panel_window const &Lead = Windows[First];
    torvex_int32 Width = 0;
    if (Items[First].Kind != LayoutSubPanelItem) {
      Width = GetLayoutRowWidth(*Scheme, &Items[First], End - First, GetLayoutRowLeft(*Scheme, Lead.Depth, BaseDepth));
    } else if (EveryOption || IsSubPanelShown(Lead)) {
      Width = GetSubPanelLeft(Scheme, Lead, BaseDepth) +
              MeasureRows(Lead.Window, Scheme, GetSubPanelBaseDepth(Lead, BaseDepth), EveryOption);
    }
    if (Width > Widest) Widest = Width;
    First = End;
  }
  return Widest;
}

}  // namespace

torvex_int32 MeasurePanelWidth(HWND Panel, layout_scheme const *Scheme, torvex_uint32 BaseDepth) {
  if (!Panel || !Scheme) return 0;
  return MeasureRows(Panel, Scheme, BaseDepth, false);
}

torvex_int32 MeasureWidestPanelWidth(HWND Panel, layout_scheme const *Scheme) {
  if (!Panel || !Scheme) return 0;
  return MeasureRows(Panel, Scheme, 0, true);
}

namespace {

// LayoutScrolledControls, noting each row's span in Rows (when given),
// moved down by RowsOffset (where Panel's client area starts in the top
// panel's).
torvex_int32 LayoutRows(HWND Panel, layout_scheme const *Scheme, torvex_int32 XOffset, torvex_int32 YOffset,
                        torvex_int32 Width, HDWP *Deferred, torvex_uint32 BaseDepth, std::vector<layout_span> *Rows,
                        torvex_int32 RowsOffset) {
  std::vector<panel_window> Windows;
  std::vector<layout_item> Items;
  CollectPanelWindows(Panel, Windows, Items);
  torvex_uint32 const Count = (torvex_uint32)Items.size();
  // A panel with no windows from the layout engine takes no height.
  if (Count == 0) return 0;
  // Never narrower than the widest row needs: what the window cannot show
  // is reached with the panel's horizontal scroll bar, nothing overlaps.
  torvex_int32 const Needed = MeasurePanelWidth(Panel, Scheme, BaseDepth);
  if (Width < Needed) Width = Needed;
  std::vector<layout_rectangle> Places(Count);
  torvex_int32 Top = Scheme->TopMargin + YOffset;  // the next row's top
  torvex_int32 Bottom = Top;                       // the last row's bottom
  bool AnyRow = false;
  for (torvex_uint32 First = 0; First < Count;) {
    torvex_uint32 End = FindLayoutRowEnd(Items.data(), Count, First);
    panel_window const &Lead = Windows[First];
    if (Items[First].Kind == LayoutSubPanelItem) {
      if (!IsSubPanelShown(Lead)) {
        PlaceWindow(Lead.Window, Deferred, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
      } else {
        torvex_int32 Left = GetSubPanelLeft(Scheme, Lead, BaseDepth);
        // A sub-panel starts right at the previous row's bottom, without the vertical spacing. The
        // first one starts at Top, which already includes YOffset.
        torvex_int32 PanelTop = AnyRow ? Bottom : Top;
        // The sub-panel reaches the panel's right edge, so its lock buttons
        // stand in the panel's own lock column.
        torvex_int32 PanelWidth = Width - Left;
        // The inner rows use the sub-panel's own client coordinates, hence offsets of 0. They are
        // placed at once, without the batch, while RowsOffset adds PanelTop so the spans stay in
        // the top panel's coordinates.
        torvex_int32 PanelHeight = LayoutRows(Lead.Window, Scheme, 0, 0, PanelWidth, nullptr,
                                              GetSubPanelBaseDepth(Lead, BaseDepth), Rows, RowsOffset + PanelTop);
        // Only the sub-panel itself is shifted by XOffset; its children move with it.
        PlaceWindow(Lead.Window, Deferred, Left + XOffset, PanelTop, PanelWidth, PanelHeight, SWP_SHOWWINDOW);
        Bottom = PanelTop + PanelHeight;
        Top = Bottom + Scheme->VerticalSpacing;
        AnyRow = true;
      }
    } else {
      torvex_int32 Left = GetLayoutRowLeft(*Scheme, Lead.Depth, BaseDepth);
      torvex_int32 RowHeight =
          PlaceLayoutRow(*Scheme, &Items[First], End - First, Left, Top, Width, &Places[First]);
      for (torvex_uint32 Index = First; Index < End; ++Index) {
        layout_rectangle const &Place = Places[Index];
        // A combo box is placed at its list height, for example 192 instead of a row box of 23,
        // while the row still spaces by the row box.
        torvex_int32 PlacedHeight = Windows[Index].PlacedHeight > Place.Height ? Windows[Index].PlacedHeight
                                                                               : Place.Height;
        PlaceWindow(Windows[Index].Window, Deferred, Place.Left + XOffset, Place.Top, Place.Width, PlacedHeight, 0);
      }
      Bottom = Top + RowHeight;
      if (Rows) Rows->push_back({RowsOffset + Top, RowsOffset + Bottom});
      Top = Bottom + Scheme->VerticalSpacing;
      AnyRow = true;
    }
    First = End;
  }
  // Adding the spacing and margin, less YOffset, gives the content height whatever the scroll. For
  // example, margin 3, spacing 3, YOffset -50 and one row 20 tall give Top -47 and Bottom -27, so
  // it returns -27 + 3 + 3 + 50 = 29.
  return AnyRow ? Bottom + Scheme->VerticalSpacing + Scheme->TopMargin - YOffset : 0;
}

}  // namespace

torvex_int32 LayoutScrolledControls(HWND Panel, layout_scheme const *Scheme, torvex_int32 XOffset,
                                    torvex_int32 YOffset, torvex_int32 Width, torvex_int32 *Height, HDWP *Deferred,
                                    torvex_uint32 BaseDepth, std::vector<layout_span> *Rows) {
  // Height is cleared first, so a null panel or scheme reports 0.
  if (Height) *Height = 0;
  if (!Panel || !Scheme) return 0;
  torvex_int32 Used = LayoutRows(Panel, Scheme, XOffset, YOffset, Width, Deferred, BaseDepth, Rows, 0);
  if (Height) *Height = Used;
  return Used;
}

torvex_int32 LayoutControls(HWND Panel, layout_scheme const *Scheme, torvex_int32 YOffset, torvex_int32 Width,
                            torvex_int32 *Height, HDWP *Deferred, torvex_uint32 BaseDepth) {
  // No horizontal offset is applied and no row spans are collected.
  return LayoutScrolledControls(Panel, Scheme, 0, YOffset, Width, Height, Deferred, BaseDepth);
}

// ---------------------------------------------------------------------------
// Updating

namespace {

// The list is rebuilt on every call, with each entry's item data holding its option pointer. A
// failed add, which returns a negative index, gets no data. A null selection leaves nothing
// selected.
void FillComboBox(HWND Combo, requester_setting const *Setting) {
  SendMessageA(Combo, CB_RESETCONTENT, 0, 0);
  combo_box_setting_data const &Data = Setting->TypeData.ComboBox;
  for (requester *Option = Data.Options ? Data.Options->FirstChild : nullptr; Option; Option = Option->NextSibling) {
    LRESULT Index = SendMessageA(Combo, CB_ADDSTRING, 0, (LPARAM)(Option->Name ? Option->Name : ""));
    if (Index >= 0) SendMessageA(Combo, CB_SETITEMDATA, (WPARAM)Index, (LPARAM)Option);
  }
  // Sorted boxes move entries as they come, so the selection is found by its data.
  LRESULT Count = SendMessageA(Combo, CB_GETCOUNT, 0, 0);
  for (LRESULT Index = 0; Index < Count; ++Index)
    if (Data.Selected && (requester *)SendMessageA(Combo, CB_GETITEMDATA, (WPARAM)Index, 0) == Data.Selected)
      SendMessageA(Combo, CB_SETCURSEL, (WPARAM)Index, 0);
}

// Only controls marked as mirroring their setting get a value. Labels, separators and edits change
// only their enabled state. The lock test comes first because a lock button carries its setting
// too, and a checkbox is checked only for the value 1.
void UpdateControl(HWND Control) {
  requester_setting *Setting = GetItemSetting(Control);
  if (!Setting) return;
  if (GetPropA(Control, LayoutUpdateItemAtom)) {
    if (GetPropA(Control, LayoutLockAtom)) {
      SendMessageA(Control, BM_SETCHECK, Setting->Locked ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (Setting->Type == CheckboxSetting) {
      SendMessageA(Control, BM_SETCHECK, Setting->TypeData.Checkbox.Value == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (Setting->Type == IntSliderSetting) {
      SendMessageA(Control, TBM_SETPOS, TRUE, Setting->TypeData.IntSlider.Value);
    } else if (Setting->Type == ComboBoxSetting) {
      FillComboBox(Control, Setting);
    }
  }
  bool Enabled = IsSettingEnabled(Setting);
  // The BOOL result is compared as a bool. The control is redrawn only when its state actually
  // changes.
  if ((IsWindowEnabled(Control) != FALSE) != Enabled) {
    EnableWindow(Control, Enabled ? TRUE : FALSE);
    InvalidateRect(Control, nullptr, TRUE);
  }
}

}  // namespace

void UpdateControls(HWND Panel) {
  if (!Panel) return;
  // Sub-panels are walked recursively, including hidden option panels, so they are current when
  // shown.
  for (HWND Child = GetWindow(Panel, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
    if (GetPropA(Child, LayoutGroupAtom) || GetPropA(Child, LayoutComboBoxAtom))
      UpdateControls(Child);
    else
      UpdateControl(Child);
  }
}
