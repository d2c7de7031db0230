/*
 * Tests the engine that turns a requester's settings into child controls of a panel and places
 * them. The fixture registers a panel class whose procedure passes messages to HandleLayoutMessage
 * and records each reported change in two globals. Settings are built with small helpers, and
 * Build then runs LayoutRequester, UpdateControls and LayoutControls in that order. Controls are
 * found afterwards through the window properties the engine attaches. LayoutItemAtom holds the
 * setting, LayoutUpdateItemAtom marks value controls and LayoutLockAtom marks lock buttons. The
 * tests check overlap, ranges, change paths, edit and trackbar handling, help pop-ups and
 * scrolling.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_test_support.h"
#include "test_support.h"
#include "windows_test_windows.h"
#include "winxx_torvex_layout_properties.h"
#include "winxx_torvex_window_layout.h"

namespace {

// A bare panel whose procedure records what the layout engine reports.
layout_change LastChange;
// These globals outlive each test, so SetUp clears them; ChangeCount counts only changes that name
// a setting.
int ChangeCount = 0;

// Messages the engine claims are answered with 0. When a change names a setting, it is recorded
// and UpdateControls reruns so dependent controls match the new value, which the checkbox test's
// enabling check relies on.
LRESULT CALLBACK TestPanelProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter) {
  layout_change Change;
  if (HandleLayoutMessage(Window, Message, WParameter, LParameter, &Change)) {
    // A claimed message with no setting is still swallowed but neither recorded nor counted.
    if (Change.Setting) {
      LastChange = Change;
      ++ChangeCount;
      UpdateControls(Window);
    }
    return 0;
  }
  return DefWindowProcA(Window, Message, WParameter, LParameter);
}

// The base fixture supplies the Requesters and Settings stores that every CreateRequester and
// CreateSetting call here draws on.
struct window_layout : settings_allocators_fixture {
  void SetUp() override {
    settings_allocators_fixture::SetUp();
    // Trackbars and their tooltips come from the bar classes, so the common controls must be
    // initialised before Build creates any.
    INITCOMMONCONTROLSEX Controls = {sizeof(Controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&Controls);
    WNDCLASSA Class = {};
    Class.lpfnWndProc = TestPanelProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.lpszClassName = "TestLayoutPanel";
    RegisterClassA(&Class);
    // Scheme carries the margins and indent that the placement checks compare against.
    Scheme = MakeSettingsLayoutScheme(GetDialogFont());
    Panel = CreateWindowExA(0, "TestLayoutPanel", "", WS_OVERLAPPEDWINDOW, 0, 0, 500, 600, nullptr,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, Panel);
    // Top is the root requester with no parent; settings created on it become the panel's rows.
    Top = CreateRequester(nullptr, &Requesters, &Settings, 1, "top", nullptr, nullptr);
    ChangeCount = 0;
    LastChange = layout_change{};
  }
  void TearDown() override {
    if (Panel) DestroyWindow(Panel);
    settings_allocators_fixture::TearDown();
  }

  // Detail is handed to CreateSetting; Build(0) leaves out a setting created with Detail 1.
  requester_setting *Checkbox(requester *Owner, torvex_uint32 Id, char const *Name, torvex_uint32 Detail = 0) {
    requester_setting *Setting = CreateSetting(Owner, Id, Detail, Name, "help");
    Setting->Type = CheckboxSetting;
    return Setting;
  }
  requester_setting *FloatSlider(requester *Owner, torvex_uint32 Id, char const *Name) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, Name, "help");
    Setting->Type = FloatSliderSetting;
    // The edit test expects these to give a starting value of 4 and a minimum of 2.
    Setting->TypeData.FloatSlider = {10.0f, 2.0f, 4.0f, 4.0f};
    return Setting;
  }
  requester_setting *IntSlider(requester *Owner, torvex_uint32 Id, torvex_int32 Minimum, torvex_int32 Maximum) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, "slider", "help");
    Setting->Type = IntSliderSetting;
    Setting->TypeData.IntSlider = {Maximum, Minimum, Minimum, Minimum, IdentityFilter};
    return Setting;
  }
  // A separator has neither name nor help text.
  void Separator(requester *Owner, torvex_uint32 Id) { CreateSetting(Owner, Id, 0, nullptr, nullptr)->Type = SeparatorSetting; }
  // A combo box with options 1001, 1002, ... each holding one checkbox.
  requester_setting *Combo(requester *Owner, torvex_uint32 Id, int Options) {
    requester_setting *Setting = CreateSetting(Owner, Id, 0, "combo", "help");
    Setting->Type = ComboBoxSetting;
    // The option list is its own root requester; offsetting its id by 0x8000 keeps it apart from
    // the small setting ids the tests use.
    requester *List = CreateRequester(nullptr, &Requesters, &Settings, Id + 0x8000, "options", nullptr, nullptr);
    Setting->TypeData.ComboBox.Options = List;
    for (int Index = 0; Index < Options; ++Index) {
      static char const *const Names[] = {"first", "second", "third"};
      // Options get ids 1001, 1002, ... and their checkboxes 2001, 2002, ..., and names cycle
      // every three options.
      requester *Option = CreateRequester(nullptr, &Requesters, &Settings, 1001 + Index, Names[Index % 3], List,
                                          "option help");
      Checkbox(Option, 2001 + Index, Names[Index % 3]);
    }
    // The first option starts selected, so its panel is the one shown after Build.
    Setting->TypeData.ComboBox.Selected = List->FirstChild;
    return Setting;
  }

  // Order matters: controls must exist before UpdateControls loads their values, and Layout then
  // places them. Level 0 is the simple level that drops detail settings.
  void Build(torvex_uint32 Level = 1) {
    LayoutRequester(Panel, Top, Top, &Scheme, Level);
    UpdateControls(Panel);
    Layout();
  }
  // Width is the panel's client width; the returned value serves the scroll test as the content
  // height.
  torvex_int32 Layout() {
    RECT Client;
    GetClientRect(Panel, &Client);
    return LayoutControls(Panel, &Scheme, 0, Client.right, nullptr, nullptr, 0);
  }

  // Every window below Window (depth first) whose setting has Id.
  static void FindControls(HWND Window, torvex_uint32 Id, std::vector<HWND> &Found) {
    for (HWND Child = GetWindow(Window, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
      requester_setting *Setting = (requester_setting *)GetPropA(Child, LayoutItemAtom);
      if (Setting && Setting->Id == Id) Found.push_back(Child);
      FindControls(Child, Id, Found);
    }
  }
  // The value control is the one marked for updating that isn't a lock button; nullptr means the
  // setting got no such control.
  HWND ValueControl(torvex_uint32 Id) {
    std::vector<HWND> Found;
    FindControls(Panel, Id, Found);
    for (HWND Control : Found)
      if (GetPropA(Control, LayoutUpdateItemAtom) && !GetPropA(Control, LayoutLockAtom)) return Control;
    return nullptr;
  }
  HWND LockButton(torvex_uint32 Id) {
    std::vector<HWND> Found;
    FindControls(Panel, Id, Found);
    for (HWND Control : Found)
      if (GetPropA(Control, LayoutLockAtom)) return Control;
    return nullptr;
  }
  // Shown within its parent (the test panel itself stays hidden).
  static bool Shown(HWND Window) { return (GetWindowLongA(Window, GWL_STYLE) & WS_VISIBLE) != 0; }
  // Both corners are mapped from screen coordinates to Relative's client coordinates.
  static RECT PlaceIn(HWND Window, HWND Relative) {
    RECT Place;
    GetWindowRect(Window, &Place);
    MapWindowPoints(nullptr, Relative, (POINT *)&Place, 2);
    return Place;
  }
  // Sends the parent the WM_COMMAND a control would send itself: control id and notification code
  // in wParam, handle in lParam.
  void Click(HWND Control, WORD Code = BN_CLICKED) {
    SendMessageA(GetParent(Control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Control), Code), (LPARAM)Control);
  }

  layout_scheme Scheme;
  HWND Panel = nullptr;
  requester *Top = nullptr;
};
using WindowLayout = window_layout;

TEST_F(WindowLayout, VisibleControlsOfAPanelNeverOverlap) {
  Checkbox(Top, 10, "A checkbox with a long label");
  FloatSlider(Top, 11, "Float");
  Separator(Top, 12);
  IntSlider(Top, 13, 0, 64);
  Combo(Top, 14, 2);
  requester_setting *Indented = Checkbox(Top, 15, "indented");
  Indented->EnablingParent = FindSettingById(Top, 10);
  Build();
  std::vector<HWND> Visible;
  for (HWND Child = GetWindow(Panel, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
    if (Shown(Child)) Visible.push_back(Child);
  // Six settings with labels, value controls and lock buttons should give at least twelve shown
  // windows for the pairwise check.
  ASSERT_GE(Visible.size(), 12u);
  for (size_t I = 0; I < Visible.size(); ++I)
    for (size_t J = I + 1; J < Visible.size(); ++J) {
      // Every pair of shown windows is compared once, each in panel client coordinates.
      RECT A = PlaceIn(Visible[I], Panel), B = PlaceIn(Visible[J], Panel), Both;
      // A combo box's window includes its drop-down list; its row box is what counts.
      if (GetPropA(Visible[I], LayoutUpdateItemAtom) && !GetPropA(Visible[I], LayoutLockAtom) &&
          ((requester_setting *)GetPropA(Visible[I], LayoutItemAtom))->Type == ComboBoxSetting)
        A.bottom = A.top + 24;
      EXPECT_FALSE(IntersectRect(&Both, &A, &B))
          << "windows " << I << " and " << J << ": " << A.left << "," << A.top << "-" << A.right << "," << A.bottom
          << " and " << B.left << "," << B.top << "-" << B.right << "," << B.bottom;
    }
  // Setting 15 is enabled by checkbox 10, so its control must sit exactly one Scheme.Indent to the
  // right of 10's.
  RECT Check = PlaceIn(ValueControl(10), Panel), Inner = PlaceIn(ValueControl(15), Panel);
  EXPECT_EQ(Check.left + Scheme.Indent, Inner.left);
  RECT Lock = PlaceIn(LockButton(10), Panel), Client;
  GetClientRect(Panel, &Client);
  // Lock buttons are right-aligned, with their right edge LeftMargin in from the client edge.
  EXPECT_EQ(Client.right - Scheme.LeftMargin, Lock.right);
}

TEST_F(WindowLayout, IntSliderPageAndTicksFollowItsRange) {
  IntSlider(Top, 20, 1, 8);
  IntSlider(Top, 21, 0, 64);
  Build();
  EXPECT_EQ(1, SendMessageA(ValueControl(20), TBM_GETPAGESIZE, 0, 0));
  EXPECT_EQ(6, SendMessageA(ValueControl(21), TBM_GETPAGESIZE, 0, 0));
  EXPECT_EQ(64, SendMessageA(ValueControl(21), TBM_GETRANGEMAX, 0, 0));
}

TEST_F(WindowLayout, AdjacentSeparatorsShowAsOneAndSimpleLevelLeavesDetailOut) {
  Checkbox(Top, 30, "simple");
  Separator(Top, 31);
  Separator(Top, 32);
  Checkbox(Top, 33, "detailed", 1);
  // At level 0, detail setting 33 gets no control, and of the adjacent separators 31 and 32 only
  // one shows, so 32 has no window.
  Build(0);
  std::vector<HWND> Found;
  FindControls(Panel, 32, Found);
  EXPECT_TRUE(Found.empty());
  Found.clear();
  FindControls(Panel, 33, Found);
  EXPECT_TRUE(Found.empty());
  // The simple checkbox 30 keeps its lock button at this level.
  EXPECT_NE(nullptr, LockButton(30));
}

TEST_F(WindowLayout, ChoosingAnotherOptionShowsItsPanelAndMovesTheRowsBelow) {
  requester_setting *Choice = Combo(Top, 40, 2);
  // The second option carries two settings, so its panel is taller.
  Checkbox(Choice->TypeData.ComboBox.Options->FirstChild->NextSibling, 2100, "more");
  Checkbox(Top, 41, "below");
  Build();
  // Each option's settings live on a panel of their own, the parent of the option's checkbox; only
  // the selected option's panel is shown.
  HWND First = GetParent(ValueControl(2001)), Second = GetParent(ValueControl(2002));
  EXPECT_TRUE(Shown(First));
  EXPECT_FALSE(Shown(Second));
  RECT BelowBefore = PlaceIn(ValueControl(41), Panel);

  HWND Box = ValueControl(40);
  LRESULT Count = SendMessageA(Box, CB_GETCOUNT, 0, 0);
  ASSERT_EQ(2, Count);
  // Item data holds each option's requester, so this selects the index that isn't the current
  // option, here the second.
  for (LRESULT Index = 0; Index < Count; ++Index)
    if ((requester *)SendMessageA(Box, CB_GETITEMDATA, Index, 0) != Choice->TypeData.ComboBox.Selected)
      SendMessageA(Box, CB_SETCURSEL, Index, 0);
  // CB_SETCURSEL sends no notification itself, so CBN_SELCHANGE is delivered by hand.
  Click(Box, CBN_SELCHANGE);
  ASSERT_EQ(1, ChangeCount);
  EXPECT_EQ(Choice, LastChange.Setting);
  EXPECT_EQ(1002u, GetSelectedOptionId(Choice));
  // A setting on the top requester has a path of just its own id.
  ASSERT_EQ(1u, LastChange.Path.Count);
  EXPECT_EQ(40u, LastChange.Path.Ids[0]);
  // The panel procedure only updates controls, so a fresh layout pass is needed before visibility
  // and row positions are checked.
  Layout();
  EXPECT_FALSE(Shown(First));
  EXPECT_TRUE(Shown(Second));
  RECT BelowAfter = PlaceIn(ValueControl(41), Panel);
  // The second option's panel holds two checkboxes, so row 41 must move down.
  EXPECT_GT(BelowAfter.top, BelowBefore.top);

  // A setting inside the option is reached through the combo box and the option.
  HWND Inner = ValueControl(2100);
  // A hand-sent BN_CLICKED doesn't toggle the box, so the check state is set first for the engine
  // to read.
  SendMessageA(Inner, BM_SETCHECK, BST_CHECKED, 0);
  Click(Inner);
  // The path runs combo box 40, option 1002, then setting 2100.
  ASSERT_EQ(3u, LastChange.Path.Count);
  EXPECT_EQ(40u, LastChange.Path.Ids[0]);
  EXPECT_EQ(1002u, LastChange.Path.Ids[1]);
  EXPECT_EQ(2100u, LastChange.Path.Ids[2]);
}

TEST_F(WindowLayout, LockButtonAndCheckboxReportTheirSettings) {
  requester_setting *Box = Checkbox(Top, 50, "box");
  requester_setting *Dependent = Checkbox(Top, 51, "dependent");
  Dependent->EnablingParent = Box;
  Build();
  EXPECT_FALSE(IsWindowEnabled(ValueControl(51)));
  SendMessageA(LockButton(50), BM_SETCHECK, BST_CHECKED, 0);
  Click(LockButton(50));
  EXPECT_EQ(Box, LastChange.Setting);
  // Lock is 1 for the lock button's change and 0 for the checkbox's own value change below.
  EXPECT_EQ(1, LastChange.Lock);
  EXPECT_EQ(1, Box->Locked);
  SendMessageA(ValueControl(50), BM_SETCHECK, BST_CHECKED, 0);
  Click(ValueControl(50));
  EXPECT_EQ(0, LastChange.Lock);
  EXPECT_EQ(1, GetSettingValue(Box));
  EXPECT_TRUE(IsWindowEnabled(ValueControl(51)));  // brought in line after the change
}

TEST_F(WindowLayout, EditTextThatIsNoNumberStoresWhatReadsAndLeavingShowsTheValue) {
  requester_setting *Slider = FloatSlider(Top, 60, "float");
  Build();
  HWND Edit = ValueControl(60);
  char Text[64];
  GetWindowTextA(Edit, Text, sizeof(Text));
  EXPECT_STREQ("4.000000", Text);
  SetWindowTextA(Edit, "7.5abc");  // the edit box reports EN_CHANGE to its parent itself
  // Only the leading number of "7.5abc" is taken.
  EXPECT_FLOAT_EQ(7.5f, Slider->TypeData.FloatSlider.Value);
  SetWindowTextA(Edit, "abc");
  EXPECT_FLOAT_EQ(2.0f, Slider->TypeData.FloatSlider.Value);  // 0 clamped to the minimum
  int Changes = ChangeCount;
  // On leaving, the edit text is rewritten from the stored 2.0 without reporting a change.
  Click(Edit, EN_KILLFOCUS);
  EXPECT_EQ(Changes, ChangeCount);  // rewriting the text is no change
  GetWindowTextA(Edit, Text, sizeof(Text));
  EXPECT_STREQ("2.000000", Text);
}

TEST_F(WindowLayout, TrackbarReportsOnlyAtTheEndAndItsTipShowsTheFilteredValue) {
  requester_setting *Slider = IntSlider(Top, 70, 0, 15);
  Slider->TypeData.IntSlider.Filter = PowerOfTwoFilter;
  Build();
  HWND Trackbar = ValueControl(70);
  SendMessageA(Trackbar, TBM_SETPOS, TRUE, 10);
  // While the thumb is dragged nothing is reported; only TB_ENDTRACK does.
  SendMessageA(Panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 10), (LPARAM)Trackbar);
  EXPECT_EQ(0, ChangeCount);
  SendMessageA(Panel, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), (LPARAM)Trackbar);
  EXPECT_EQ(1, ChangeCount);
  // Position 10 through PowerOfTwoFilter gives 2 to the 10th, 1024.
  EXPECT_EQ(1024, GetSettingValue(Slider));

  HWND Tip = (HWND)SendMessageA(Trackbar, TBM_GETTOOLTIPS, 0, 0);
  ASSERT_NE(nullptr, Tip);
  NMTTDISPINFOA Info = {};
  Info.hdr.hwndFrom = Tip;
  Info.hdr.code = TTN_GETDISPINFOA;
  // The panel answers the tooltip's request with the filtered value, not the raw position 10.
  SendMessageA(Panel, WM_NOTIFY, 0, (LPARAM)&Info);
  EXPECT_STREQ("1024", Info.lpszText);
}

TEST_F(WindowLayout, PathOfMoreThan32IdsDropsTheChangeWithAnError) {
  // Each level is a combo box whose option holds the next: two ids a level.
  requester *Level = Top;
  // Sixteen levels give 32 ids, and the checkbox makes 33, one over the limit.
  for (int Depth = 0; Depth < 16; ++Depth) {
    requester_setting *Setting = CreateSetting(Level, 100 + Depth, 0, "nested", nullptr);
    Setting->Type = ComboBoxSetting;
    requester *List = CreateRequester(nullptr, &Requesters, &Settings, 500 + Depth, "options", nullptr, nullptr);
    requester *Option = CreateRequester(nullptr, &Requesters, &Settings, 700 + Depth, "option", List, nullptr);
    Setting->TypeData.ComboBox = {List, Option, 0};
    Level = Option;
  }
  requester_setting *Deep = Checkbox(Level, 999, "deep");
  Build();
  HWND Box = ValueControl(999);
  ASSERT_NE(nullptr, Box);
  log_capture Log;
  SendMessageA(Box, BM_SETCHECK, BST_CHECKED, 0);
  Click(Box);
  // The change is dropped whole: nothing counted, value left at 0 and the box reset.
  EXPECT_EQ(0, ChangeCount);
  EXPECT_TRUE(Log.Contains("Setting path longer than 32 ids; change dropped"));
  EXPECT_EQ(0, GetSettingValue(Deep));
  EXPECT_NE(BST_CHECKED, SendMessageA(Box, BM_GETCHECK, 0, 0));  // the box shows the setting again

  id_path Path;
  // Combo 115 sits under 15 levels of two ids each, 30, plus its own id makes 31, within the
  // limit.
  EXPECT_TRUE(GetControlIdPath(ValueControl(115), &Path));  // 31 ids
  EXPECT_EQ(31u, Path.Count);
}

TEST_F(WindowLayout, HelpOnAControlOpensThePopUpUntilAKeyIsPressed) {
  Checkbox(Top, 80, "helpful");
  Build();
  HWND Control = ValueControl(80);
  HELPINFO Info = {};
  Info.cbSize = sizeof(Info);
  Info.iContextType = HELPINFO_WINDOW;
  Info.hItemHandle = Control;
  SendMessageA(Panel, WM_HELP, 0, (LPARAM)&Info);
  HWND Popup = FindOwnTopWindow("TorvexPopupHelpClass", "Torvex Exporter Pop-up Help");
  ASSERT_NE(nullptr, Popup);
  EXPECT_STREQ("helpful", (char const *)GetPropA(Popup, PopupNameAtom));
  RECT Place, Below;
  GetWindowRect(Popup, &Place);
  GetWindowRect(Control, &Below);
  // The pop-up opens right below the control, aligned with its left edge and 320 wide.
  EXPECT_EQ(Below.left, Place.left);
  EXPECT_EQ(Below.bottom, Place.top);
  EXPECT_EQ(320, Place.right - Place.left);
  // Any key closes the pop-up, and a mouse press does the same below.
  SendMessageA(Popup, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_FALSE(IsWindow(Popup));

  Info.hItemHandle = LockButton(80);
  SendMessageA(Panel, WM_HELP, 0, (LPARAM)&Info);
  Popup = FindOwnTopWindow("TorvexPopupHelpClass", nullptr);
  ASSERT_NE(nullptr, Popup);
  // Help on a lock button names "Lock" instead of the setting.
  EXPECT_STREQ("Lock", (char const *)GetPropA(Popup, PopupNameAtom));
  SendMessageA(Popup, WM_LBUTTONDOWN, 0, 0);
  EXPECT_FALSE(IsWindow(Popup));
}

TEST_F(WindowLayout, ScrollingShiftsEveryChildAndStopsAtTheEnd) {
  for (torvex_uint32 Id = 0; Id < 30; ++Id) Checkbox(Top, 200 + Id, "row");
  Build();
  RECT Client;
  GetClientRect(Panel, &Client);
  // The window is followed by the scroll position, the page size from the client area, and the
  // content size, whose height is what Layout returns for thirty rows.
  panel_scroll_state State = {Panel, {0, 0}, {Client.right, Client.bottom}, {Client.right - 1, Layout()}};
  UpdateScrollBars(&State);
  RECT Before = PlaceIn(ValueControl(200), Panel);
  ScrollPanel(&State, WM_VSCROLL, SB_LINEDOWN);
  // One line down moves 10, and every child shifts up by the same amount.
  EXPECT_EQ(10, State.Position[1]);
  RECT After = PlaceIn(ValueControl(200), Panel);
  EXPECT_EQ(Before.top - 10, After.top);
  ScrollPanel(&State, WM_VSCROLL, SB_BOTTOM);
  // Scrolling to the bottom stops at content minus page, and a further page down stays there.
  EXPECT_EQ(State.Content[1] - State.Page[1], State.Position[1]);
  ScrollPanel(&State, WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(State.Content[1] - State.Page[1], State.Position[1]);
  ScrollPanel(&State, WM_VSCROLL, SB_TOP);
  EXPECT_EQ(0, State.Position[1]);
  // Back at the top, the children return to their first places.
  EXPECT_EQ(Before.top, PlaceIn(ValueControl(200), Panel).top);
}

}  // namespace
