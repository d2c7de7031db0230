#ifndef WINXX_TORVEX_LAYOUT_PROPERTIES_H
#define WINXX_TORVEX_LAYOUT_PROPERTIES_H
// The names of the window properties that tie the settings windows' controls
// to their settings and schemes.
#define LayoutRequesterAtom "LayoutRequesterAtom"              // panel: the requester shown
#define SchemeAtom "SchemeAtom"                                // panel, pop-up help: the layout_scheme
#define LayoutGroupAtom "LayoutGroupAtom"                      // child requester's panel: that requester
#define LayoutItemAtom "LayoutItemAtom"                        // every control of a setting: the setting
#define LayoutLabelAtom "LayoutLabelAtom"                      // a setting's label: the setting
#define LayoutLockAtom "LayoutLockAtom"                        // a lock button: 1
#define LayoutUpdateItemAtom "LayoutUpdateItemAtom"            // a control mirroring its setting: the setting
#define LayoutHorizontalGrowAtom "LayoutHorizontalGrowAtom"    // a control sharing the free width: 1
#define LayoutComboBoxAtom "LayoutComboBoxAtom"                // an option panel: the combo box setting
#define LayoutComboBoxSubGroupAtom "LayoutComboBoxSubGroupAtom"  // an option panel: the option
#define LayoutToolTipAssociationAtom "LayoutToolTipAssociationAtom"  // a trackbar's tooltip: the trackbar
#define LayoutClassProcAtom "LayoutClassProcAtom"              // a sub-panel: its class's own procedure
#define PopupNameAtom "PopupNameAtom"                          // pop-up help: heading
#define PopupDescriptionAtom "PopupDescriptionAtom"            // pop-up help: text
#define PopupReturnFocusAtom "PopupReturnFocusAtom"            // pop-up help: the window focused before it
#define ButtonNameAtom "ButtonNameAtom"                        // settings window controls: help heading
#define ButtonDescriptionAtom "ButtonDescriptionAtom"          // settings window controls: help text

#endif
