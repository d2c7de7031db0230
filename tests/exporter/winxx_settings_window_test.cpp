#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings_tree_test_support.h"
#include "test_support.h"
#include "torvex_settings_catalogue.h"
#include "torvex_settings_file.h"
#include "windows_test_windows.h"
#include "winxx_torvex_layout_properties.h"
#include "winxx_torvex_settings_file.h"
#include "winxx_torvex_settings_window_internal.h"

namespace {

// What the test does once the window is shown; it ends the window itself.
std::function<void(root_settings_window *)> WhenShown;
void RunWhenShown(root_settings_window *Record) {
  if (WhenShown) WhenShown(Record);
}

struct settings_window : settings_tree_fixture {
  void SetUp() override {
    settings_tree_fixture::SetUp();
    SettingsWindowShownHook = RunWhenShown;
    Root = AddNode("Settings", nullptr, Catalogue(RootCatalogueRequester));
  }
  void TearDown() override {
    SettingsWindowShownHook = nullptr;
    WhenShown = nullptr;
    settings_tree_fixture::TearDown();
  }

  requester *Catalogue(catalogue_requester Which) {
    return BuildCatalogueRequester(nullptr, &Requesters, &Settings, Which);
  }
  settings_window_result Run(std::function<void(root_settings_window *)> Steps) {
    WhenShown = std::move(Steps);
    settings_window_params Params = {};
    Params.Root = Root;
    Params.Strings = Strings;
    Params.ExportLabel = 1;
    Result = Params;
    settings_window_result Outcome = RunRootSettingsWindow(&Params);
    Result = Params;
    return Outcome;
  }

  static int RowCount(root_settings_window *Record) {
    return (int)SendMessageA(Record->List, LVM_GETITEMCOUNT, 0, 0);
  }
  static std::string RowNames(root_settings_window *Record) {
    std::string Names;
    for (int Row = 0; Row < RowCount(Record); ++Row) Names += std::string(GetListItemNode(Record, Row)->Name) + " ";
    return Names;
  }
  static void Select(root_settings_window *Record, std::vector<char const *> const &Names) {
    for (int Row = 0; Row < RowCount(Record); ++Row) {
      bool On = false;
      for (char const *Name : Names) On = On || std::string(GetListItemNode(Record, Row)->Name) == Name;
      LVITEMA Item = {};
      Item.stateMask = LVIS_SELECTED;
      Item.state = On ? LVIS_SELECTED : 0;
      SendMessageA(Record->List, LVM_SETITEMSTATE, Row, (LPARAM)&Item);
    }
  }
  static std::string RowText(root_settings_window *Record, int Row, int Column) {
    char Text[64] = {};
    LVITEMA Item = {};
    Item.iSubItem = Column;
    Item.pszText = Text;
    Item.cchTextMax = sizeof(Text);
    SendMessageA(Record->List, LVM_GETITEMTEXTA, Row, (LPARAM)&Item);
    return Text;
  }
  // The panel's control of setting Id: its lock button or its value control.
  static HWND FindControl(HWND Window, torvex_uint32 Id, bool Lock) {
    for (HWND Child = GetWindow(Window, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
      requester_setting *Setting = (requester_setting *)GetPropA(Child, LayoutItemAtom);
      if (Setting && Setting->Id == Id && GetPropA(Child, LayoutUpdateItemAtom) &&
          (GetPropA(Child, LayoutLockAtom) != nullptr) == Lock)
        return Child;
      if (HWND Inner = FindControl(Child, Id, Lock)) return Inner;
    }
    return nullptr;
  }
  static void Press(root_settings_window *Record, torvex_uint32 Id, bool Lock) {
    HWND Control = FindControl(Record->PanelScroll.Panel, Id, Lock);
    ASSERT_NE(nullptr, Control) << "setting " << Id;
    bool On = SendMessageA(Control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageA(Control, BM_SETCHECK, On ? BST_UNCHECKED : BST_CHECKED, 0);
    SendMessageA(GetParent(Control), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Control);
  }
  static void Close(root_settings_window *Record) { PostMessageA(Record->Window, WM_SYSCOMMAND, SC_CLOSE, 0); }

  requester_setting *Include(settings_node *Node) { return FindSettingById(Node->Requester, IncludeDataSettingId); }

  settings_node *Root = nullptr;
  settings_window_params Result = {};
};
using SettingsWindow = settings_window;

TEST_F(SettingsWindow, ChangeReachesEverySelectedItemAndTheirUnlockedBones) {
  settings_node *Chair = AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  settings_node *Table = AddNode("table", Root, Catalogue(MeshCatalogueRequester));
  settings_node *Bone = AddNode("bone", Chair, Catalogue(BoneCatalogueRequester));
  settings_node *Locked = AddNode("Bone2", Chair, Catalogue(BoneCatalogueRequester));
  settings_node *Other = AddNode("other", Root, Catalogue(ModelCatalogueRequester));
  Include(Locked)->Locked = 1;
  ASSERT_EQ(1, GetSettingValue(Include(Chair)));

  EXPECT_EQ(SettingsWindowAccepted, Run([&](root_settings_window *Record) {
    EXPECT_EQ(3, RowCount(Record));
    Select(Record, {"chair", "table"});
    ASSERT_NE(nullptr, Record->PanelRequester);
    Press(Record, IncludeDataSettingId, false);
    EXPECT_EQ(0, GetSettingValue(Include(Chair)));
    EXPECT_EQ(0, GetSettingValue(Include(Table)));
    EXPECT_EQ(0, GetSettingValue(Include(Bone)));
    EXPECT_EQ(1, GetSettingValue(Include(Locked)));  // its lock keeps it
    EXPECT_EQ(1, GetSettingValue(Include(Other)));   // not selected

    Press(Record, IncludeDataSettingId, true);  // the lock reaches everything below
    for (settings_node *Node : {Chair, Table, Bone, Locked}) {
      EXPECT_EQ(1, Include(Node)->Locked) << Node->Name;
      EXPECT_EQ(0, GetSettingValue(Include(Node))) << Node->Name;
    }
    EXPECT_EQ(0, Include(Other)->Locked);
    SendMessageA(Record->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Record->Accept);
  }));
}

TEST_F(SettingsWindow, SelectionWithoutRequesterIsSkipped) {
  settings_node *Chair = AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  AddNode("wreck", Root, nullptr);  // listed after "chair": it must neither prune nor take the change
  EXPECT_EQ(SettingsWindowCancelled, Run([&](root_settings_window *Record) {
    Select(Record, {"chair", "wreck"});
    ASSERT_NE(nullptr, Record->PanelRequester);
    EXPECT_NE(nullptr, FindSettingById(Record->PanelRequester, IncludeDataSettingId));
    Press(Record, IncludeDataSettingId, false);
    EXPECT_EQ(0, GetSettingValue(Include(Chair)));
    Close(Record);
  }));
}

TEST_F(SettingsWindow, ListShowsOneLevelSortsByNameIgnoringCaseAndGoesBack) {
  settings_node *Chair = AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  AddNode("Bone2", Root, Catalogue(BoneCatalogueRequester));
  AddNode("bone", Root, Catalogue(BoneCatalogueRequester));
  settings_node *Leg = AddNode("leg", Chair, Catalogue(BoneCatalogueRequester));
  Chair->ListHeading = "Bones";
  Include(Leg)->Locked = 1;
  Run([&](root_settings_window *Record) {
    char Location[256];
    GetWindowTextA(Record->Location, Location, sizeof(Location));
    EXPECT_STREQ("Settings", Location);
    EXPECT_FALSE(IsWindowEnabled(Record->Back));
    NMLISTVIEW Click = {};
    Click.hdr.hwndFrom = Record->List;
    Click.hdr.code = LVN_COLUMNCLICK;
    Click.iItem = -1;
    Click.iSubItem = 3;
    SendMessageA(Record->Window, WM_NOTIFY, 0, (LPARAM)&Click);
    EXPECT_EQ("chair", RowNames(Record).substr(0, 5));  // the most sub-items first
    Click.iSubItem = 0;
    SendMessageA(Record->Window, WM_NOTIFY, 0, (LPARAM)&Click);
    EXPECT_EQ("bone Bone2 chair ", RowNames(Record));
    EXPECT_EQ("yes", RowText(Record, 2, 1));
    EXPECT_EQ("1", RowText(Record, 2, 3));

    NMITEMACTIVATE Open = {};
    Open.hdr.hwndFrom = Record->List;
    Open.hdr.code = NM_DBLCLK;
    Open.iItem = 0;  // "bone" has no sub-items: nothing happens
    SendMessageA(Record->Window, WM_NOTIFY, 0, (LPARAM)&Open);
    EXPECT_EQ(Root, Record->Current);
    Open.iItem = 2;
    SendMessageA(Record->Window, WM_NOTIFY, 0, (LPARAM)&Open);
    EXPECT_EQ(Chair, Record->Current);
    EXPECT_EQ("leg ", RowNames(Record));
    EXPECT_EQ("1", RowText(Record, 0, 2));
    GetWindowTextA(Record->Location, Location, sizeof(Location));
    EXPECT_STREQ("Settings\\chair", Location);
    EXPECT_TRUE(IsWindowEnabled(Record->Back));
    SendMessageA(Record->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Record->Back);
    EXPECT_EQ(Root, Record->Current);
    Close(Record);
  });
}

TEST_F(SettingsWindow, CloseBoxCancelsAndTheOuterSizeComesBackUnshrunk) {
  SetSettingValue(FindSettingById(Root->Requester, MainWindowWidthSettingId), 700);
  SetSettingValue(FindSettingById(Root->Requester, MainWindowHeightSettingId), 500);
  SetSettingValue(FindSettingById(Root->Requester, AutoCloseSettingId), 1);
  for (int Pass = 0; Pass < 2; ++Pass) {
    RECT Outer = {};
    EXPECT_EQ(SettingsWindowCancelled, Run([&](root_settings_window *Record) {
      GetWindowRect(Record->Window, &Outer);
      EXPECT_EQ(BST_CHECKED, SendMessageA(Record->CloseWhenComplete, BM_GETCHECK, 0, 0));
      SendMessageA(Record->ViewResult, BM_SETCHECK, BST_CHECKED, 0);
      Close(Record);
    }));
    EXPECT_EQ(700, Outer.right - Outer.left) << "pass " << Pass;
    EXPECT_EQ(500, Outer.bottom - Outer.top) << "pass " << Pass;
    EXPECT_EQ(700, GetSettingValue(FindSettingById(Root->Requester, MainWindowWidthSettingId)));
    EXPECT_EQ(500, GetSettingValue(FindSettingById(Root->Requester, MainWindowHeightSettingId)));
  }
  EXPECT_EQ(1, Result.AutoClose);
  EXPECT_EQ(1, Result.AutoOpen);
  EXPECT_EQ(1, GetSettingValue(FindSettingById(Root->Requester, AutoOpenSettingId)));
}

TEST_F(SettingsWindow, WindowKeepsItsMinimumSizeAndTheDividerItsFraction) {
  Run([&](root_settings_window *Record) {
    SetWindowPos(Record->Window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT Outer;
    GetWindowRect(Record->Window, &Outer);
    EXPECT_GE(Outer.right - Outer.left, 600);
    EXPECT_GE(Outer.bottom - Outer.top, 300);
    for (int Width : {800, 1000}) {
      SetWindowPos(Record->Window, nullptr, 0, 0, Width, 500, SWP_NOMOVE | SWP_NOZORDER);
      RECT Client;
      GetClientRect(Record->Window, &Client);
      int Middle = (Record->Divider.left + Record->Divider.right) / 2;
      EXPECT_NEAR(Client.right / 2, Middle, 3) << Width;
    }
    Close(Record);
  });
}

TEST_F(SettingsWindow, HelpFollowsTheDividerTheListColumnsAndTheButtons) {
  AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  Run([&](root_settings_window *Record) {
    auto HelpAt = [&](HWND Control, POINT Screen) {
      HELPINFO Info = {};
      Info.cbSize = sizeof(Info);
      Info.iContextType = HELPINFO_WINDOW;
      Info.hItemHandle = Control;
      Info.MousePos = Screen;
      SendMessageA(Record->Window, WM_HELP, 0, (LPARAM)&Info);
      HWND Popup = FindOwnTopWindow("TorvexPopupHelpClass", nullptr);
      std::string Heading = Popup ? (char const *)GetPropA(Popup, PopupNameAtom) : "(none)";
      if (Popup) DestroyWindow(Popup);
      return Heading;
    };
    POINT Divider = {(Record->Divider.left + Record->Divider.right) / 2, (Record->Divider.top + Record->Divider.bottom) / 2};
    ClientToScreen(Record->Window, &Divider);
    EXPECT_EQ("Contents / Settings divider bar", HelpAt(Record->Window, Divider));
    RECT Cell;
    Cell.top = 1;  // the "Included" cell of row 0
    Cell.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageA(Record->List, LVM_GETSUBITEMRECT, 0, (LPARAM)&Cell));
    POINT Included = {(Cell.left + Cell.right) / 2, (Cell.top + Cell.bottom) / 2};
    ClientToScreen(Record->List, &Included);
    EXPECT_EQ("Included", HelpAt(Record->List, Included));
    POINT Name = {5, (Cell.top + Cell.bottom) / 2};
    ClientToScreen(Record->List, &Name);
    EXPECT_EQ("Model settings", HelpAt(Record->List, Name));
    RECT ListPlace;
    GetClientRect(Record->List, &ListPlace);
    POINT Empty = {5, ListPlace.bottom - 5};
    ClientToScreen(Record->List, &Empty);
    EXPECT_EQ("Contents List", HelpAt(Record->List, Empty));
    POINT Corner = {0, 0};
    EXPECT_EQ("Cancel", HelpAt(Record->Cancel, Corner));
    Close(Record);
  });
}

TEST_F(SettingsWindow, DetailedInterfaceCheckboxShowsOrHidesTheDetailedSettings) {
  AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  SetSettingValue(FindSettingById(Root->Requester, DetailedSettingsSettingId), 0);
  Run([&](root_settings_window *Record) {
    Select(Record, {"chair"});
    // "Include reference in export" (75) is in the simple interface, "Include data in export" (2) only in the
    // detailed one.
    EXPECT_NE(nullptr, FindControl(Record->PanelScroll.Panel, IncludeReferenceSettingId, false));
    EXPECT_EQ(nullptr, FindControl(Record->PanelScroll.Panel, IncludeDataSettingId, false));
    SendMessageA(Record->DetailedInterface, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(Record->Window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)Record->DetailedInterface);
    EXPECT_NE(nullptr, FindControl(Record->PanelScroll.Panel, IncludeDataSettingId, false));
    Close(Record);
  });
  EXPECT_EQ(1, Result.Detailed);
  EXPECT_EQ(1, GetSettingValue(FindSettingById(Root->Requester, DetailedSettingsSettingId)));
}

// Control's window rectangle in Window's client coordinates.
RECT PlaceIn(HWND Window, HWND Control) {
  RECT Place = {};
  GetWindowRect(Control, &Place);
  MapWindowPoints(nullptr, Window, (POINT *)&Place, 2);
  return Place;
}

// The bottom row's controls lie inside the client area, none on another,
// and the list and the panel end above every one of them.
void ExpectBottomRowClear(root_settings_window *Record) {
  RECT Client;
  GetClientRect(Record->Window, &Client);
  SCOPED_TRACE(testing::Message() << "client " << Client.right << " x " << Client.bottom);
  HWND const Row[] = {Record->CloseWhenComplete, Record->ViewResult, Record->DetailedInterface, Record->Accept,
                      Record->Cancel};
  RECT const List = PlaceIn(Record->Window, Record->List);
  RECT const Panel = PlaceIn(Record->Window, Record->PanelScroll.Panel);
  for (size_t I = 0; I < 5; ++I) {
    RECT const A = PlaceIn(Record->Window, Row[I]);
    EXPECT_TRUE(A.left >= Client.left && A.right <= Client.right && A.top >= Client.top && A.bottom <= Client.bottom &&
                A.left < A.right && A.top < A.bottom)
        << "control " << I;
    EXPECT_LE(List.bottom, A.top) << "control " << I;
    EXPECT_LE(Panel.bottom, A.top) << "control " << I;
    for (size_t J = I + 1; J < 5; ++J) {
      RECT const B = PlaceIn(Record->Window, Row[J]);
      EXPECT_FALSE(A.left < B.right && B.left < A.right && A.top < B.bottom && B.top < A.bottom)
          << "controls " << I << " and " << J;
    }
  }
}

TEST_F(SettingsWindow, BottomRowIsClearOfItselfAndTheBandAtDefaultAndMinimumSize) {
  AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  Run([&](root_settings_window *Record) {
    RECT Outer;
    GetWindowRect(Record->Window, &Outer);
    EXPECT_EQ(640, Outer.right - Outer.left);
    EXPECT_EQ(480, Outer.bottom - Outer.top);
    ExpectBottomRowClear(Record);
    Select(Record, {"chair"});
    ExpectBottomRowClear(Record);
    SetWindowPos(Record->Window, nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
    ExpectBottomRowClear(Record);
    Close(Record);
  });
}

// The panel's controls, with the sub-panels that hold some of them.
struct panel_controls {
  std::vector<HWND> Controls;  // every visible control, sub-panels' included
  std::vector<HWND> Locks;     // the visible lock buttons among them
};

void CollectShownControls(HWND Window, panel_controls *Found) {
  for (HWND Child = GetWindow(Window, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(Child)) continue;
    if (GetPropA(Child, LayoutGroupAtom) || GetPropA(Child, LayoutComboBoxAtom)) {
      CollectShownControls(Child, Found);
      continue;
    }
    Found->Controls.push_back(Child);
    if (GetPropA(Child, LayoutLockAtom)) Found->Locks.push_back(Child);
  }
}

// A control's box in its row: a combo box's window includes its dropped list.
RECT RowBox(HWND Panel, HWND Control) {
  RECT Place = PlaceIn(Panel, Control);
  requester_setting const *Setting = (requester_setting const *)GetPropA(Control, LayoutUpdateItemAtom);
  if (Setting && Setting->Type == ComboBoxSetting && !GetPropA(Control, LayoutLockAtom)) {
    COMBOBOXINFO Info = {};
    Info.cbSize = sizeof(Info);
    if (GetComboBoxInfo(Control, &Info)) Place.bottom = Place.top + Info.rcButton.bottom + 2;
  }
  return Place;
}

std::string ControlName(HWND Control) {
  char Text[128] = {};
  GetWindowTextA(Control, Text, sizeof(Text));
  requester_setting const *Setting = (requester_setting const *)GetPropA(Control, LayoutItemAtom);
  return std::string("\"") + Text + "\" of setting " + (Setting ? std::to_string(Setting->Id) : "?");
}

// No two visible controls of the panel overlap, each lies within the
// panel's scrollable content, and every lock button (sub-panels' included)
// stands in one column.
void ExpectPanelLaidOutClear(root_settings_window *Record) {
  HWND const Panel = Record->PanelScroll.Panel;
  panel_scroll_state const &Scroll = Record->PanelScroll;
  panel_controls Found;
  CollectShownControls(Panel, &Found);
  ASSERT_FALSE(Found.Controls.empty());
  for (size_t I = 0; I < Found.Controls.size(); ++I) {
    RECT const A = RowBox(Panel, Found.Controls[I]);
    // In content coordinates: the scroll bars reach all of it.
    EXPECT_TRUE(A.left + Scroll.Position[0] >= 0 && A.right + Scroll.Position[0] <= Scroll.Content[0] &&
                A.top + Scroll.Position[1] >= 0 && A.bottom + Scroll.Position[1] <= Scroll.Content[1])
        << ControlName(Found.Controls[I]) << " at " << A.left << "," << A.top << "-" << A.right << "," << A.bottom
        << " outside the content " << Scroll.Content[0] << " x " << Scroll.Content[1];
    for (size_t J = I + 1; J < Found.Controls.size(); ++J) {
      RECT const B = RowBox(Panel, Found.Controls[J]);
      EXPECT_FALSE(A.left < B.right && B.left < A.right && A.top < B.bottom && B.top < A.bottom)
          << ControlName(Found.Controls[I]) << " overlaps " << ControlName(Found.Controls[J]);
    }
  }
  for (HWND Lock : Found.Locks)
    EXPECT_EQ(PlaceIn(Panel, Found.Locks.front()).right, PlaceIn(Panel, Lock).right)
        << ControlName(Lock) << " is out of the lock column";
}

// Every category requester of the catalogue, in the detailed interface
// with the option sub-panels that hold most rows shown.
struct category {
  char const *Name;
  catalogue_requester Which;
  torvex_uint32 Combo, Option;  // an option to select first (0: none)
};
category const Categories[] = {
    {"File", FileCatalogueRequester, 0, 0},
    {"Texture Vesk1", TextureCatalogueRequester, 19, 134},
    {"Material", MaterialCatalogueRequester, 0, 0},
    {"Mesh", MeshCatalogueRequester, 0, 0},
    {"Model", ModelCatalogueRequester, 0, 0},
    {"Bone", BoneCatalogueRequester, 0, 0},
    {"Animation CME", AnimationCatalogueRequester, 185, 177},
    {"TrackGroup", TrackGroupCatalogueRequester, 0, 0},
    {"BoneAnimation", BoneAnimationCatalogueRequester, 0, 0},
    {"MorphTrack", MorphTrackCatalogueRequester, 0, 0},
};

// One item per category under the root, in the detailed interface.
void AddEveryCategory(settings_window *Test) {
  for (category const &Category : Categories) {
    requester *Requester = Test->Catalogue(Category.Which);
    ASSERT_NE(nullptr, Requester) << Category.Name;
    if (Category.Combo) {
      requester_setting *Combo = FindSettingById(Requester, Category.Combo);
      ASSERT_NE(nullptr, Combo) << Category.Name;
      Combo->TypeData.ComboBox.Selected = FindChildRequesterById(Combo->TypeData.ComboBox.Options, Category.Option);
      ASSERT_NE(nullptr, Combo->TypeData.ComboBox.Selected) << Category.Name;
    }
    Test->AddNode(Category.Name, Test->Root, Requester);
  }
  SetSettingValue(FindSettingById(Test->Root->Requester, DetailedSettingsSettingId), 1);
}

// At the default size the panel ran narrower than its rows: controls lay
// under the lock buttons (the CME tolerances read "10.0(" under "Lock"),
// and the sub-panels' lock buttons stood apart from the panel's. Every
// category panel, at the default size and at the smallest the window allows.
TEST_F(SettingsWindow, EveryCategoryPanelIsClearAndHasOneLockColumnAtDefaultAndMinimumSize) {
  AddEveryCategory(this);
  Run([&](root_settings_window *Record) {
    for (SIZE Size : {SIZE{640, 480}, SIZE{600, 300}}) {
      SetWindowPos(Record->Window, nullptr, 0, 0, Size.cx, Size.cy, SWP_NOMOVE | SWP_NOZORDER);
      for (category const &Category : Categories) {
        SCOPED_TRACE(testing::Message() << Category.Name << " at " << Size.cx << " x " << Size.cy);
        Select(Record, {Category.Name});
        ASSERT_NE(nullptr, Record->PanelRequester);
        ExpectPanelLaidOutClear(Record);
        // Scrolled to its right end, the panel still shows the lock column.
        SendMessageA(Record->PanelScroll.Panel, WM_HSCROLL, SB_BOTTOM, 0);
        ExpectPanelLaidOutClear(Record);
        RECT Client;
        GetClientRect(Record->PanelScroll.Panel, &Client);
        panel_controls Found;
        CollectShownControls(Record->PanelScroll.Panel, &Found);
        if (!Found.Locks.empty()) {
          EXPECT_LE(PlaceIn(Record->PanelScroll.Panel, Found.Locks.front()).right, Client.right);
        }
      }
    }
    Close(Record);
  });
}

// The list's headings read "Incl…", "Loc…", "Su…" at every size: each
// column is now at least as wide as its heading.
TEST_F(SettingsWindow, ListHeadingsAreNeverCutShort) {
  Run([&](root_settings_window *Record) {
    HWND Header = (HWND)SendMessageA(Record->List, LVM_GETHEADER, 0, 0);
    ASSERT_NE(nullptr, Header);
    for (int Column = 1; Column < 4; ++Column) {
      char Text[64] = {};
      HDITEMA Item = {};
      Item.mask = HDI_TEXT;
      Item.pszText = Text;
      Item.cchTextMax = sizeof(Text);
      SendMessageA(Header, HDM_GETITEMA, Column, (LPARAM)&Item);
      int const Needed = (int)SendMessageA(Record->List, LVM_GETSTRINGWIDTHA, 0, (LPARAM)Text);
      EXPECT_GE((int)SendMessageA(Record->List, LVM_GETCOLUMNWIDTH, Column, 0), Needed + 12) << Text;
    }
    Close(Record);
  });
}

// The width of Combo's longest entry in the combo box's own font.
int MeasureWidestEntry(HWND Combo) {
  HDC Context = GetDC(Combo);
  HGDIOBJ Previous = SelectObject(Context, (HFONT)SendMessageA(Combo, WM_GETFONT, 0, 0));
  int Widest = 0;
  for (int Index = 0; Index < (int)SendMessageA(Combo, CB_GETCOUNT, 0, 0); ++Index) {
    char Text[128] = {};
    SendMessageA(Combo, CB_GETLBTEXT, Index, (LPARAM)Text);
    SIZE Extent = {};
    GetTextExtentPoint32A(Context, Text, lstrlenA(Text), &Extent);
    if (Extent.cx > Widest) Widest = Extent.cx;
  }
  SelectObject(Context, Previous);
  ReleaseDC(Combo, Context);
  return Widest;
}

// The "Root Motion Types" drop-down was only as wide as its box
// ("Constant Motio"); it is as wide as its longest option.
TEST_F(SettingsWindow, ComboDropDownIsAsWideAsItsLongestOption) {
  AddNode("Take 001", Root, Catalogue(AnimationCatalogueRequester));
  SetSettingValue(FindSettingById(Root->Requester, DetailedSettingsSettingId), 1);
  Run([&](root_settings_window *Record) {
    Select(Record, {"Take 001"});
    HWND Combo = FindControl(Record->PanelScroll.Panel, 185, false);
    ASSERT_NE(nullptr, Combo);
    int const Widest = MeasureWidestEntry(Combo);
    EXPECT_GT(Widest, 0);
    EXPECT_GE((int)SendMessageA(Combo, CB_GETDROPPEDWIDTH, 0, 0), Widest + GetSystemMetrics(SM_CXVSCROLL));
    Close(Record);
  });
}

// Closed boxes cut their values: "Constant Motion Extractio", "Vesk1
// still-" for both Vesk1 formats, "(allow default placeme...". Every shown
// drop-down of every category panel, at the default size and at the
// smallest, has a text area that holds its longest option.
TEST_F(SettingsWindow, ClosedDropDownsShowTheirLongestOptionWhole) {
  AddEveryCategory(this);
  Run([&](root_settings_window *Record) {
    for (SIZE Size : {SIZE{0, 0}, SIZE{600, 300}}) {
      if (Size.cx) SetWindowPos(Record->Window, nullptr, 0, 0, Size.cx, Size.cy, SWP_NOMOVE | SWP_NOZORDER);
      for (category const &Category : Categories) {
        SCOPED_TRACE(testing::Message() << Category.Name << " at " << (Size.cx ? "600 x 300" : "the default size"));
        Select(Record, {Category.Name});
        ASSERT_NE(nullptr, Record->PanelRequester);
        panel_controls Found;
        CollectShownControls(Record->PanelScroll.Panel, &Found);
        int Boxes = 0;
        for (HWND Control : Found.Controls) {
          char Class[32] = {};
          GetClassNameA(Control, Class, sizeof(Class));
          if (lstrcmpiA(Class, "ComboBox") != 0) continue;
          ++Boxes;
          COMBOBOXINFO Info = {};
          Info.cbSize = sizeof(Info);
          ASSERT_TRUE(GetComboBoxInfo(Control, &Info));
          int const Widest = MeasureWidestEntry(Control);
          EXPECT_GT(Widest, 0);
          EXPECT_GE(Info.rcItem.right - Info.rcItem.left, Widest) << ControlName(Control);
        }
        if (std::string(Category.Name) == "File") {
          EXPECT_GE(Boxes, 40);  // every section box of the type registry
        }
      }
    }
    Close(Record);
  });
}

// On Meshes the lock column started 382 px into a 307 px panel, beside
// cut words ("...ectors"). While the stored size is the default, the window
// opens wide enough for its widest panel, as far as the screen allows, and
// the default stays stored when the user leaves the size alone.
TEST_F(SettingsWindow, DefaultSizeWindowShowsEverySettingBesideItsLock) {
  AddEveryCategory(this);
  Run([&](root_settings_window *Record) {
    RECT Outer;
    GetWindowRect(Record->Window, &Outer);
    EXPECT_GE(Outer.right - Outer.left, 640);
    EXPECT_EQ(480, Outer.bottom - Outer.top);
    MONITORINFO Monitor = {};
    Monitor.cbSize = sizeof(Monitor);
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(Record->Window, MONITOR_DEFAULTTONEAREST), &Monitor));
    ASSERT_LT(Outer.right - Outer.left, Monitor.rcWork.right - Monitor.rcWork.left)
        << "the screen is too narrow for this test";
    for (category const &Category : Categories) {
      SCOPED_TRACE(Category.Name);
      Select(Record, {Category.Name});
      ASSERT_NE(nullptr, Record->PanelRequester);
      panel_scroll_state const &Scroll = Record->PanelScroll;
      EXPECT_LE(Scroll.Content[0], Scroll.Page[0]) << "the panel scrolls sideways";
      RECT Client;
      GetClientRect(Scroll.Panel, &Client);
      panel_controls Found;
      CollectShownControls(Scroll.Panel, &Found);
      for (HWND Control : Found.Controls) {
        RECT const Box = PlaceIn(Scroll.Panel, Control);
        EXPECT_TRUE(Box.left >= 0 && Box.right <= Client.right) << ControlName(Control) << " out of view";
      }
    }
    Close(Record);
  });
  EXPECT_EQ(640, GetSettingValue(FindSettingById(Root->Requester, MainWindowWidthSettingId)));
  EXPECT_EQ(480, GetSettingValue(FindSettingById(Root->Requester, MainWindowHeightSettingId)));
}

// At the default size (about 1330 x 450 on a 1920 x 1080 screen) the
// Meshes panel's bottom edge, with its horizontal scroll bar under it, cut
// "Allow vertex weighting" in half. The panel now ends below its last
// whole row: every control it shows is whole, at the default size and at
// other heights, for every category.
TEST_F(SettingsWindow, PanelShowsNoControlCutByItsBottomEdge) {
  AddEveryCategory(this);
  Run([&](root_settings_window *Record) {
    RECT Opened;
    GetWindowRect(Record->Window, &Opened);
    int const Width = Opened.right - Opened.left;
    for (int Height : {480, 600, 300, 455, 517}) {
      SetWindowPos(Record->Window, nullptr, 0, 0, Width, Height, SWP_NOMOVE | SWP_NOZORDER);
      for (category const &Category : Categories) {
        SCOPED_TRACE(testing::Message() << Category.Name << " at " << Width << " x " << Height);
        Select(Record, {Category.Name});
        ASSERT_NE(nullptr, Record->PanelRequester);
        HWND const Panel = Record->PanelScroll.Panel;
        RECT Client;
        GetClientRect(Panel, &Client);
        panel_controls Found;
        CollectShownControls(Panel, &Found);
        for (HWND Control : Found.Controls) {
          RECT const Box = RowBox(Panel, Control);
          EXPECT_FALSE(Box.top < Client.bottom && Box.bottom > Client.bottom)
              << ControlName(Control) << " from " << Box.top << " to " << Box.bottom << " is cut at "
              << Client.bottom;
        }
        RECT const List = PlaceIn(Record->Window, Record->List);
        RECT const Shown = PlaceIn(Record->Window, Panel);
        EXPECT_LE(Shown.bottom, List.bottom) << "the panel keeps within the band";
      }
    }
    Close(Record);
  });
}

// Walks the focus through the settings panel with Tab and back with
// Shift+Tab, through the window's own message loop as key presses come,
// and records each control of the panel the focus reaches and each of
// those the panel did not show whole.
struct tab_walk {
  root_settings_window *Record = nullptr;
  HWND Stepper = nullptr;  // this thread's message-only window: its message comes after the key press
  HWND From = nullptr;     // focused before the press
  bool Backwards = false;
  int Retakes = 0;
  std::vector<HWND> Reached;
  std::vector<std::string> OutOfView;
  std::function<void()> Then;  // once the focus has left the panel
} *Walk = nullptr;

UINT const LookAtFocusMessage = WM_APP + 1;

// Ends the walk; what comes next may start another.
void EndTabWalk() {
  std::function<void()> Then = std::move(Walk->Then);
  Then();
}

void PressTab() {
  // Other test programs' windows share the display: the keyboard may have
  // gone to one of them, and is taken back before each press.
  if (GetFocus() != Walk->From) {
    SetForegroundWindow(Walk->Record->Window);
    SetFocus(Walk->From);
  }
  BYTE Keys[256] = {};
  GetKeyboardState(Keys);
  Keys[VK_SHIFT] = Walk->Backwards ? 0x80 : 0;
  SetKeyboardState(Keys);
  PostMessageA(Walk->From, WM_KEYDOWN, VK_TAB, 0);
  PostMessageA(Walk->Stepper, LookAtFocusMessage, 0, 0);
}

void LookWhereTheFocusWent() {
  HWND const Panel = Walk->Record->PanelScroll.Panel;
  HWND const Focus = GetFocus();
  if (!Focus || Focus == Walk->From) {  // the press found no keyboard: it goes again
    if (++Walk->Retakes > 1000) {
      ADD_FAILURE() << "the window never kept the keyboard";
      EndTabWalk();
      return;
    }
    PressTab();
    return;
  }
  Walk->From = Focus;
  if (!IsChild(Panel, Focus)) {
    EndTabWalk();
    return;
  }
  Walk->Reached.push_back(Focus);
  RECT Client;
  GetClientRect(Panel, &Client);
  RECT const Box = RowBox(Panel, Focus);
  bool const Across = Box.left >= 0 && (Box.right <= Client.right || Box.left == 0);
  bool const Down = Box.top >= 0 && Box.bottom <= Client.bottom;
  if (!Across || !Down)
    Walk->OutOfView.push_back(ControlName(Focus) + " at " + std::to_string(Box.left) + "," +
                              std::to_string(Box.top) + "-" + std::to_string(Box.right) + "," +
                              std::to_string(Box.bottom) + " in " + std::to_string(Client.right) + " x " +
                              std::to_string(Client.bottom));
  PressTab();
}

LRESULT CALLBACK StepperProc(HWND Window, UINT Message, WPARAM WParameter, LPARAM LParameter) {
  if (Message == LookAtFocusMessage && Walk) {
    LookWhereTheFocusWent();
    return 0;
  }
  return DefWindowProcA(Window, Message, WParameter, LParameter);
}

HWND CreateStepper() {
  WNDCLASSA Class = {};
  Class.lpfnWndProc = StepperProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = "TabWalkStepper";
  RegisterClassA(&Class);
  return CreateWindowExA(0, "TabWalkStepper", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

// A walk for one test: the stepper window, and the Shift key let go at the end.
struct tab_walk_scope {
  tab_walk State;
  tab_walk_scope() {
    Walk = &State;
    State.Stepper = CreateStepper();
  }
  ~tab_walk_scope() {
    BYTE Keys[256] = {};
    GetKeyboardState(Keys);
    Keys[VK_SHIFT] = 0;
    SetKeyboardState(Keys);
    if (State.Stepper) DestroyWindow(State.Stepper);
    Walk = nullptr;
  }
};

void StartTabWalk(HWND From, bool Backwards, std::function<void()> Then) {
  Walk->From = From;
  Walk->Backwards = Backwards;
  Walk->Retakes = 0;
  Walk->Reached.clear();
  Walk->Then = std::move(Then);
  PressTab();
}

// After 40 presses of Tab the focus was on "Allow 16-bit orientation
// formats" at y = 639 in a panel that showed down to y = 415: Space would
// have changed a setting out of sight. Through whole panels at the default
// size and at the smallest (where the lock column lies beyond the right
// edge), forwards and back, the panel scrolls the focused control into view.
TEST_F(SettingsWindow, TabKeepsTheFocusedControlInView) {
  AddEveryCategory(this);
  tab_walk_scope Scope;
  tab_walk &State = Scope.State;
  ASSERT_NE(nullptr, State.Stepper);
  struct tab_case {
    SIZE Size;  // 0 x 0: as the window opens
    char const *Category;
  };
  // The tallest panels (one scrolling sideways too at the smallest size),
  // each with rows of every kind of control.
  tab_case const Cases[] = {{SIZE{0, 0}, "Mesh"},
                            {SIZE{600, 300}, "Mesh"},
                            {SIZE{600, 300}, "Animation CME"},
                            {SIZE{600, 300}, "Texture Vesk1"},
                            {SIZE{600, 300}, "MorphTrack"}};
  size_t Next = 0;
  int Walked = 0;
  std::function<void()> WalkNextCase = [&] {
    root_settings_window *Record = State.Record;
    if (Next == sizeof(Cases) / sizeof(Cases[0])) {
      Close(Record);
      return;
    }
    tab_case const Case = Cases[Next++];
    if (Case.Size.cx)
      SetWindowPos(Record->Window, nullptr, 0, 0, Case.Size.cx, Case.Size.cy, SWP_NOMOVE | SWP_NOZORDER);
    Select(Record, {Case.Category});
    std::string const Where = std::string(Case.Category) + (Case.Size.cx ? " at 600 x 300" : " at the default size");
    // From the last control before the panel into it, through it to the list.
    StartTabWalk(Record->DetailedInterface, false, [&, Where] {
      std::vector<HWND> Forwards = State.Reached;
      EXPECT_EQ(State.Record->List, State.From) << Where << ": Tab left the panel elsewhere";
      StartTabWalk(State.From, true, [&, Where, Forwards] {
        EXPECT_GT(Forwards.size(), 2u) << Where;
        EXPECT_EQ(Forwards.size(), State.Reached.size()) << Where << ": Shift+Tab reached other controls";
        Walked += (int)Forwards.size();
        for (std::string const &Control : State.OutOfView) ADD_FAILURE() << Where << ": " << Control;
        State.OutOfView.clear();
        WalkNextCase();
      });
    });
  };
  Run([&](root_settings_window *Record) {
    State.Record = Record;
    WalkNextCase();
  });
  EXPECT_GT(Walked, 200);
}

// Tab did not move the focus between the settings panel's controls.
TEST_F(SettingsWindow, TabMovesTheFocusBetweenThePanelsControls) {
  AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  SetSettingValue(FindSettingById(Root->Requester, DetailedSettingsSettingId), 1);
  tab_walk_scope Scope;
  ASSERT_NE(nullptr, Scope.State.Stepper);
  HWND First = nullptr;
  Run([&](root_settings_window *Record) {
    Select(Record, {"chair"});
    Scope.State.Record = Record;
    First = FindControl(Record->PanelScroll.Panel, IncludeDataSettingId, false);
    ASSERT_NE(nullptr, First);
    StartTabWalk(First, false, [Record] { Close(Record); });
  });
  ASSERT_FALSE(Scope.State.Reached.empty()) << "the focus left the panel";
  EXPECT_NE(First, Scope.State.Reached.front());
}

// After a pop-up help was dismissed, F1 did nothing until a control was
// clicked: the pop-up had taken the keyboard. The focus now goes back.
TEST_F(SettingsWindow, DismissedPopUpHelpGivesTheFocusBack) {
  AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
  Run([&](root_settings_window *Record) {
    Select(Record, {"chair"});
    HWND Control = FindControl(Record->PanelScroll.Panel, IncludeReferenceSettingId, false);
    ASSERT_NE(nullptr, Control);
    SetFocus(Control);
    HWND Popup = ShowPopupHelp(10, 10, "heading", "text", &Record->Scheme);
    ASSERT_NE(nullptr, Popup);
    SendMessageA(Popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(IsWindow(Popup));
    EXPECT_EQ(Control, GetFocus());
    Close(Record);
  });
}

// Handles whatever messages are waiting, painting included.
void HandleWaitingMessages() {
  for (int Round = 0; Round < 5; ++Round) {
    MSG Message;
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&Message);
      DispatchMessageA(&Message);
    }
    Sleep(20);
  }
}

// Window's client area as it is on the screen: 0xRRGGBB values row by row.
struct client_picture {
  int Width = 0, Height = 0;
  std::vector<DWORD> Pixels;
};
client_picture CaptureClientArea(HWND Window) {
  client_picture Picture;
  RECT Client;
  GetClientRect(Window, &Client);
  Picture.Width = Client.right;
  Picture.Height = Client.bottom;
  HDC Screen = GetDC(Window);
  HDC Memory = CreateCompatibleDC(Screen);
  BITMAPINFO Info = {};
  Info.bmiHeader = {sizeof(BITMAPINFOHEADER), Picture.Width, -Picture.Height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *Bits = nullptr;
  HBITMAP Bitmap = CreateDIBSection(Screen, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  if (Bitmap && Bits) {
    HGDIOBJ Previous = SelectObject(Memory, Bitmap);
    BitBlt(Memory, 0, 0, Picture.Width, Picture.Height, Screen, 0, 0, SRCCOPY);
    GdiFlush();
    DWORD const *Pixels = (DWORD const *)Bits;
    for (int I = 0; I < Picture.Width * Picture.Height; ++I) Picture.Pixels.push_back(Pixels[I] & 0xFFFFFF);
    SelectObject(Memory, Previous);
  }
  if (Bitmap) DeleteObject(Bitmap);
  DeleteDC(Memory);
  ReleaseDC(Window, Screen);
  return Picture;
}

// Whether Area of the picture holds more than one colour: a control painted
// over it, or an unpainted block.
bool ShowsMoreThanOneColour(client_picture const &Picture, RECT const &Area) {
  DWORD First = 0;
  bool Any = false;
  for (LONG Y = Area.top < 0 ? 0 : Area.top; Y < Area.bottom && Y < Picture.Height; ++Y)
    for (LONG X = Area.left < 0 ? 0 : Area.left; X < Area.right && X < Picture.Width; ++X) {
      DWORD Pixel = Picture.Pixels[Y * Picture.Width + X];
      if (Any && Pixel != First) return true;
      First = Pixel;
      Any = true;
    }
  return false;
}

// Calls Visit with each visible control inside Parent (a window without
// children of its own) and its place in Parent, until Visit returns false.
void ForEachShownControl(HWND Parent, std::function<bool(HWND, RECT const &)> const &Visit) {
  struct walk {
    HWND Parent;
    std::function<bool(HWND, RECT const &)> const *Visit;
  } Walk = {Parent, &Visit};
  EnumChildWindows(
      Parent,
      [](HWND Child, LPARAM Parameter) -> BOOL {
        walk const *Walk = (walk const *)Parameter;
        if (!IsWindowVisible(Child) || GetWindow(Child, GW_CHILD)) return TRUE;
        return (*Walk->Visit)(Child, PlaceIn(Walk->Parent, Child)) ? TRUE : FALSE;
      },
      (LPARAM)&Walk);
}

// The visible control nearest the top of the panel (its first row), of
// those the panel shows without scrolling sideways.
HWND FindFirstRowControl(HWND Panel) {
  HWND Found = nullptr;
  LONG Top = LONG_MAX;
  RECT Client;
  GetClientRect(Panel, &Client);
  ForEachShownControl(Panel, [&](HWND Control, RECT const &Place) {
    if (Place.top >= 0 && Place.top < Top && Place.left >= 0 && Place.right <= Client.right &&
        Place.right > Place.left) {
      Top = Place.top;
      Found = Control;
    }
    return true;
  });
  return Found;
}

// The visible controls of Window that hold a differing pixel of the two
// pictures, by their class and text, or "" when the pictures agree.
std::string FindDifferingControls(HWND Window, client_picture const &Shown, client_picture const &Fresh) {
  if (Shown.Width != Fresh.Width || Shown.Height != Fresh.Height) return "(the client area changed size)";
  std::vector<POINT> Differing;
  for (int Y = 0; Y < Shown.Height; ++Y)
    for (int X = 0; X < Shown.Width; ++X)
      if (Shown.Pixels[Y * Shown.Width + X] != Fresh.Pixels[Y * Shown.Width + X]) Differing.push_back({X, Y});
  if (Differing.empty()) return "";
  std::string Names = std::to_string(Differing.size()) + " pixels, under:";
  int Count = 0;
  ForEachShownControl(Window, [&](HWND Control, RECT const &Place) {
    for (POINT Point : Differing)
      if (PtInRect(&Place, Point)) {
        char Text[64] = {}, Class[32] = {};
        GetWindowTextA(Control, Text, sizeof(Text));
        GetClassNameA(Control, Class, sizeof(Class));
        Names += std::string(" ") + Class + " \"" + Text + "\"";
        return ++Count < 8;  // enough to see where
      }
    return true;
  });
  return Names;
}

// Resizes Window from From to To in steps, as a drag of its corner does.
void DragWindowSize(HWND Window, SIZE From, SIZE To) {
  int const Steps = 3;
  for (int Step = 1; Step <= Steps; ++Step) {
    RECT Outer;
    GetWindowRect(Window, &Outer);
    Outer.right = Outer.left + From.cx + (To.cx - From.cx) * Step / Steps;
    Outer.bottom = Outer.top + From.cy + (To.cy - From.cy) * Step / Steps;
    SendMessageA(Window, WM_SIZING, WMSZ_BOTTOMRIGHT, (LPARAM)&Outer);
    SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(Window);
  }
}

TEST_F(SettingsWindow, EveryControlIsPaintedAfterAResizeWithAPanelShown) {
  // The animation settings with "Constant Motion Extraction (CME)": many rows, an option panel among them.
  requester *Animation = Catalogue(AnimationCatalogueRequester);
  requester_setting *Motion = FindSettingById(Animation, 185);
  ASSERT_NE(nullptr, Motion);
  Motion->TypeData.ComboBox.Selected = FindChildRequesterById(Motion->TypeData.ComboBox.Options, 177);
  ASSERT_NE(nullptr, Motion->TypeData.ComboBox.Selected);
  AddNode("Take 001", Root, Animation);
  SetSettingValue(FindSettingById(Root->Requester, DetailedSettingsSettingId), 1);
  Run([&](root_settings_window *Record) {
    SetWindowPos(Record->Window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // all of it on the screen
    Select(Record, {"Take 001"});
    HandleWaitingMessages();
    SIZE From = {640, 480};
    for (SIZE To : {SIZE{600, 300}, SIZE{1000, 720}, SIZE{640, 480}}) {
      SCOPED_TRACE(testing::Message() << From.cx << " x " << From.cy << " to " << To.cx << " x " << To.cy);
      DragWindowSize(Record->Window, From, To);
      From = To;
      HandleWaitingMessages();
      client_picture const Shown = CaptureClientArea(Record->Window);
      RedrawWindow(Record->Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      HandleWaitingMessages();
      client_picture const Fresh = CaptureClientArea(Record->Window);
      ASSERT_FALSE(Shown.Pixels.empty());
      EXPECT_EQ("", FindDifferingControls(Record->Window, Shown, Fresh)) << "the window differs from a fresh paint";
      EXPECT_TRUE(ShowsMoreThanOneColour(Shown, PlaceIn(Record->Window, Record->Accept))) << "the Export button";
      HWND First = FindFirstRowControl(Record->PanelScroll.Panel);
      ASSERT_NE(nullptr, First);
      EXPECT_TRUE(ShowsMoreThanOneColour(Shown, PlaceIn(Record->Window, First))) << "the panel's first row";
    }
    Close(Record);
  });
}

TEST_F(SettingsWindow, WindowOpensWithItsCaptionOnTheScreen) {
  HWND Owner = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 160, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, Owner);
  RECT Outer = {};
  WhenShown = [&](root_settings_window *Record) {
    GetWindowRect(Record->Window, &Outer);
    Close(Record);
  };
  settings_window_params Params = {};
  Params.Root = Root;
  Params.Strings = Strings;
  Params.Owner = Owner;
  RunRootSettingsWindow(&Params);
  DestroyWindow(Owner);
  EXPECT_EQ(0, Outer.top) << "centred on the owner it would start at -160";
  EXPECT_EQ(80, Outer.left);
}

TEST_F(SettingsWindow, MissingTreeIsReportedAsFailure) {
  log_capture Log;
  EXPECT_EQ(SettingsWindowFailed, RunRootSettingsWindow(nullptr));
  settings_window_params Params = {};
  EXPECT_EQ(SettingsWindowFailed, RunRootSettingsWindow(&Params));
  EXPECT_EQ(2, Log.CountOfType(ErrorLog));
}

// Answers the "Files" menu's load dialog with the file name it proposes
// and records the text of every fatal-error box (pressing its OK), from a
// thread of its own, until Stop. Each wait ends when the window it waits
// for is there; the deadline only keeps a broken build from hanging.
struct load_dialog_answerer {
  load_dialog_answerer() : Thread([this] { Answer(); }) {}
  ~load_dialog_answerer() { Stop(); }
  void Stop() {
    Done = true;
    if (Thread.joinable()) Thread.join();
  }
  void Answer() {
    DWORD const Deadline = GetTickCount() + 120000;
    while (!Done && (int)(GetTickCount() - Deadline) < 0) {
      if (HWND Dialog = FindOwnTopWindow("#32770", "Load top-level settings from file")) {
        PostMessageA(Dialog, WM_COMMAND, IDOK, 0);
        ++DialogsAnswered;
        while (!Done && IsWindow(Dialog)) Sleep(10);
      }
      if (HWND Box = FindOwnTopWindow("#32770", "Torvex Fatal Error")) {
        char Text[512] = "";
        GetDlgItemTextA(Box, 0xFFFF, Text, sizeof(Text));  // a message box's text control
        BoxTexts.push_back(Text);
        PostMessageA(Box, WM_COMMAND, IDOK, 0);
        while (!Done && IsWindow(Box)) Sleep(10);
      }
      Sleep(20);
    }
  }
  std::atomic<bool> Done{false};
  std::atomic<int> DialogsAnswered{0};
  std::vector<std::string> BoxTexts;  // read after Stop
  std::thread Thread;
};

// The settings file's path as the Windows file dialog takes it.
std::string WindowsPath(std::string const &Path) {
  char Full[MAX_PATH] = "";
  GetFullPathNameA(Path.c_str(), sizeof(Full), Full, nullptr);
  return Full;
}

std::vector<torvex_uint8> SaveTree(settings_node const *Root, torvex_uint32 Depth) {
  std::vector<torvex_uint8> Data((size_t)GetSettingsTreeDataSize(Root, Depth));
  SerializeSettingsTree(Root, Depth, Data.data());
  return Data;
}

// "Files" > "Load top-level settings from file" with a file whose last four
// bytes were inverted showed "Unable to read settings file", yet the part
// before the damage was applied: the "File" panel went from "32-bit, little
// endian" and "Tressle2 Compression" to the file's "Native" and "Pelko-1
// Compression". A damaged file now changes nothing; a whole one loads.
TEST_F(SettingsWindow, LoadOfADamagedFileAppliesNothing) {
  enum : torvex_uint32 { PlatformSettingId = 212, CompressionSettingId = 70 };
  enum : torvex_uint32 { NativeOptionId = 214, LittleEndian32OptionId = 215 };
  enum : torvex_uint32 { Pelko1OptionId = 133, Tressle2OptionId = 300 };
  auto SelectOption = [](settings_node *Tree, torvex_uint32 Id, torvex_uint32 Option) {
    requester_setting *Combo = FindSettingById(Tree->FirstChild->Requester, Id);
    Combo->TypeData.ComboBox.Selected = FindChildRequesterById(Combo->TypeData.ComboBox.Options, Option);
  };
  auto Selected = [](settings_node *Tree, torvex_uint32 Id) {
    return GetSelectedOptionId(FindSettingById(Tree->FirstChild->Requester, Id));
  };
  settings_node *Saved = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
  SelectOption(Saved, PlatformSettingId, NativeOptionId);
  SelectOption(Saved, CompressionSettingId, Pelko1OptionId);
  std::vector<torvex_uint8> const Whole = SaveTree(Saved, 1);
  std::vector<torvex_uint8> Damaged = Whole;
  for (size_t i = Damaged.size() - 4; i < Damaged.size(); ++i) Damaged[i] = (torvex_uint8)~Damaged[i];
  std::string const WholePath = WindowsPath(TestTempPath("window_whole.tvs"));
  std::string const DamagedPath = WindowsPath(TestTempPath("window_damaged.tvs"));
  std::ofstream(WholePath, std::ios::binary).write((char const *)Whole.data(), (std::streamsize)Whole.size());
  std::ofstream(DamagedPath, std::ios::binary).write((char const *)Damaged.data(), (std::streamsize)Damaged.size());

  Root = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
  for (settings_node *Category = Root->FirstChild; Category; Category = Category->NextSibling) AddItem("item", Category);
  SelectOption(Root, PlatformSettingId, LittleEndian32OptionId);
  SelectOption(Root, CompressionSettingId, Tressle2OptionId);
  PushRequesterValuesToSubtree(Root->FirstChild->Requester, Root->FirstChild->FirstChild);
  std::vector<torvex_uint8> const Before = SaveTree(Root, 2);

  auto Load = [](root_settings_window *Record, std::string const &Path, load_dialog_answerer *Answerer) {
    SetSettingsFilePath(Path.c_str());  // the name the dialog proposes
    SendMessageA(Record->Window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(Record->FilesMenu, 0), 0), 0);
    Answerer->Stop();
  };
  log_capture Log;
  Run([&](root_settings_window *Record) {
    load_dialog_answerer DamagedLoad;
    Load(Record, DamagedPath, &DamagedLoad);
    EXPECT_EQ(1, DamagedLoad.DialogsAnswered.load());
    EXPECT_EQ(std::vector<std::string>{"Unable to read settings file"}, DamagedLoad.BoxTexts);
    EXPECT_EQ(LittleEndian32OptionId, Selected(Root, PlatformSettingId));
    EXPECT_EQ(Tressle2OptionId, Selected(Root, CompressionSettingId));
    EXPECT_TRUE(Before == SaveTree(Root, 2)) << "the damaged file changed the settings";

    load_dialog_answerer WholeLoad;
    Load(Record, WholePath, &WholeLoad);
    EXPECT_EQ(1, WholeLoad.DialogsAnswered.load());
    EXPECT_TRUE(WholeLoad.BoxTexts.empty());
    EXPECT_EQ(NativeOptionId, Selected(Root, PlatformSettingId));
    EXPECT_EQ(Pelko1OptionId, Selected(Root, CompressionSettingId));
    EXPECT_EQ(Pelko1OptionId, GetSelectedOptionId(FindSettingById(Root->FirstChild->FirstChild->Requester,
                                                                  CompressionSettingId)));
    Close(Record);
  });
  EXPECT_TRUE(Log.Contains("Corrupted settings data encountered"));
  SetSettingsFilePath("settings.tvs");
  std::remove(WholePath.c_str());
  std::remove(DamagedPath.c_str());
}

// Not a CI test: scripts/settings-window-screenshot runs it and takes the
// picture while the window is up.
TEST_F(SettingsWindow, DISABLED_StaysOpenForAScreenshot) {
  // One category's panel (an item of every category is listed), or the
  // animation settings with the take's track group below it.
  char const *Category = std::getenv("TORVEX_SCREENSHOT_CATEGORY");
  if (Category) {
    AddEveryCategory(this);
  } else {
    requester *Animation = Catalogue(AnimationCatalogueRequester);
    // "Constant Motion Extraction (CME)": its option panel shows the six tolerances.
    requester_setting *Motion = FindSettingById(Animation, 185);
    if (Motion) Motion->TypeData.ComboBox.Selected = FindChildRequesterById(Motion->TypeData.ComboBox.Options, 177);
    settings_node *Take = AddNode("Take 001", Root, Animation);
    AddNode("chair", Root, Catalogue(ModelCatalogueRequester));
    AddNode("hips", Take, Catalogue(TrackGroupCatalogueRequester));
  }
  // The window's default size: it opens as wide as its widest panel needs.
  SetSettingValue(FindSettingById(Root->Requester, MainWindowWidthSettingId), 640);
  SetSettingValue(FindSettingById(Root->Requester, MainWindowHeightSettingId), 480);
  SetSettingValue(FindSettingById(Root->Requester, DetailedSettingsSettingId), 1);
  char const *Seconds = std::getenv("TORVEX_SCREENSHOT_SECONDS");
  UINT Milliseconds = (UINT)(1000 * (Seconds ? std::atoi(Seconds) : 6));
  bool const Resize = std::getenv("TORVEX_SCREENSHOT_RESIZE") != nullptr;
  bool const ScrollRight = std::getenv("TORVEX_SCREENSHOT_SCROLL_RIGHT") != nullptr;
  bool const ScrollDown = std::getenv("TORVEX_SCREENSHOT_SCROLL_DOWN") != nullptr;
  SIZE Size = {0, 0};  // TORVEX_SCREENSHOT_SIZE=WxH: the size a user chose
  if (char const *Chosen = std::getenv("TORVEX_SCREENSHOT_SIZE")) {
    Size.cx = std::atoi(Chosen);
    if (char const *By = std::strchr(Chosen, 'x')) Size.cy = std::atoi(By + 1);
  }
  Run([&](root_settings_window *Record) {
    Select(Record, {Category ? Category : "Take 001"});
    SetWindowPos(Record->Window, HWND_TOP, 10, 10, Size.cx, Size.cy, Size.cx && Size.cy ? 0 : SWP_NOSIZE);
    if (Resize) {  // dragged smaller, larger, then to the default size, with nothing repainted after
      DragWindowSize(Record->Window, SIZE{640, 480}, SIZE{600, 300});
      DragWindowSize(Record->Window, SIZE{600, 300}, SIZE{1000, 720});
      DragWindowSize(Record->Window, SIZE{1000, 720}, SIZE{640, 480});
    }
    if (ScrollRight) SendMessageA(Record->PanelScroll.Panel, WM_HSCROLL, SB_BOTTOM, 0);
    if (ScrollDown) SendMessageA(Record->PanelScroll.Panel, WM_VSCROLL, SB_BOTTOM, 0);
    SetTimer(Record->Window, 1, Milliseconds, [](HWND Window, UINT, UINT_PTR, DWORD) {
      PostMessageA(Window, WM_CLOSE, 0, 0);
    });
  });
}

}  // namespace
