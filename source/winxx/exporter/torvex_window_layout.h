#ifndef TORVEX_WINDOW_LAYOUT_H
#define TORVEX_WINDOW_LAYOUT_H
// The arithmetic of the settings panels, kept apart from the Windows code
// (winxx_torvex_window_layout.h) so both builds test it: how a panel's
// windows form rows, where a row's controls go and how its growing controls
// share the free width, the id path of a control, an int slider's page size,
// and where a scroll request moves a panel.
#include "torvex_types.h"

// The measures of one settings window's panels. The fonts are HFONTs; they
// are null in the native build.
struct layout_scheme {
  torvex_int32 LeftMargin, TopMargin;
  torvex_int32 HorizontalSpacing, VerticalSpacing;
  torvex_int32 ButtonTextMarginX, ButtonTextMarginY;  // added on each side of button text
  torvex_int32 CheckboxBoxWidth;
  void *ButtonFont;
  void *LabelFont;
  torvex_int32 EditWidth;
  torvex_int32 TrackbarWidth, TrackbarHeight;
  void *EditFont;
  torvex_int32 SeparatorWidth, SeparatorHeight;
  torvex_int32 Indent;  // per enabling parent of a row's setting
  torvex_int32 ComboWidth;
};

// The settings windows' scheme: margins and spacings 3, text margins 4 and
// 2, checkbox box 10, edit and combo width 100, trackbar 100 x 30,
// separator 30 x 20, indent 8, every font Font.
layout_scheme MakeSettingsLayoutScheme(void *Font);

// ---------------------------------------------------------------------------
// Rows

typedef torvex_uint32 layout_item_kind;
enum : layout_item_kind {
  LayoutControlItem = 0,    // a label or value control of a setting
  LayoutLockItem = 1,       // a setting's lock button: right-aligned
  LayoutSeparatorItem = 2,  // a row by itself
  LayoutSubPanelItem = 3,   // a child requester's or an option's panel: stands by itself
};

// One window of a panel, in creation order.
struct layout_item {
  void const *Owner;      // the setting the window belongs to; a row ends where it changes
  layout_item_kind Kind;
  torvex_int32 Width, Height;  // the window's own size
  torvex_uint8 Grow;      // takes a share of the row's free width
};

struct layout_rectangle {
  torvex_int32 Left, Top, Width, Height;
};

// The index after the row that starts at First (First < Count): a separator
// or a sub-panel is a row by itself; otherwise the row runs while the next
// window is a control or lock button of the same owner.
torvex_uint32 FindLayoutRowEnd(layout_item const *Items, torvex_uint32 Count, torvex_uint32 First);

// Places the Count windows of one row (Out gets one rectangle each) and
// returns the row's height (its tallest window). Controls go left to right
// from Left, each followed by the horizontal spacing; the lock button's
// right side is at PanelWidth - left margin; the growing controls share
// equally (integer division) what is left between the row's left edge and
// the lock button's column, never less than nothing. Every window is centred
// vertically in the row, whose top is Top.
torvex_int32 PlaceLayoutRow(layout_scheme const &Scheme, layout_item const *Items, torvex_uint32 Count,
                            torvex_int32 Left, torvex_int32 Top, torvex_int32 PanelWidth,
                            layout_rectangle *Out);

// The narrowest panel that holds the row starting at Left with nothing
// overlapping: its controls at their own widths, each followed by the
// horizontal spacing, then the lock button and the left margin.
torvex_int32 GetLayoutRowWidth(layout_scheme const &Scheme, layout_item const *Items, torvex_uint32 Count,
                               torvex_int32 Left);

// The row's left edge: left margin + indent x (Depth - BaseDepth), never
// left of the margin.
torvex_int32 GetLayoutRowLeft(layout_scheme const &Scheme, torvex_uint32 Depth, torvex_uint32 BaseDepth);

// ---------------------------------------------------------------------------
// Id paths

// The ids that lead SetSettingByPath from a panel's requester to one
// control's setting, outermost first.
enum : torvex_uint32 { MaximumIdPathLength = 32 };
struct id_path {
  torvex_uint32 Count;
  torvex_uint32 Ids[MaximumIdPathLength];
  torvex_uint8 TooLong;  // more than MaximumIdPathLength ids were given; the path is unusable
};

// An empty path.
void BeginIdPath(id_path *Path);
// Puts Id in front of the path (a walk from a control outwards meets the
// innermost id first). Past MaximumIdPathLength ids only TooLong is set.
void PrependIdPathId(id_path *Path, torvex_uint32 Id);

// ---------------------------------------------------------------------------
// Int sliders and scrolling

// An int slider's page size and tick frequency: (Maximum - Minimum) / 10,
// at least 1.
torvex_int32 GetIntSliderPageSize(torvex_int32 Minimum, torvex_int32 Maximum);

// Scroll requests, numbered as the system's scroll-bar codes.
typedef torvex_uint32 scroll_request;
enum : scroll_request {
  ScrollLineUp = 0,
  ScrollLineDown = 1,
  ScrollPageUp = 2,
  ScrollPageDown = 3,
  ScrollThumbPosition = 4,
  ScrollThumbTrack = 5,
  ScrollTop = 6,
  ScrollBottom = 7,
};
enum : torvex_int32 { ScrollLineStep = 10 };

// The position a scroll request moves to: a line is 10 pixels, a page is
// Page; the thumb requests go to Thumb; top and bottom to 0 and Content -
// Page. The result stays within 0 and Content - Page (0 when the content
// fits). Unknown requests keep Position (clamped).
torvex_int32 GetScrollTarget(scroll_request Request, torvex_int32 Position, torvex_int32 Page,
                             torvex_int32 Content, torvex_int32 Thumb);

// The position that shows the span Low to High (content coordinates) in a
// page of Page pixels, moving as little as possible from Position: a span
// above the page comes to its top, one below it to its bottom, and one
// longer than the page shows its start. Kept within 0 and Content - Page.
torvex_int32 GetScrollPositionShowing(torvex_int32 Position, torvex_int32 Page, torvex_int32 Content,
                                      torvex_int32 Low, torvex_int32 High);

// A row's top and bottom in a panel's client area (pixels, scrolled).
struct layout_span {
  torvex_int32 Top, Bottom;
};
// The height of a panel's view that shows only whole rows: the largest
// height up to Height whose bottom edge cuts no row of Rows (a row may end
// on the edge). Height itself when even the first row that reaches it
// cannot be shown whole (no row may vanish for it).
torvex_int32 GetWholeRowsHeight(layout_span const *Rows, torvex_uint32 Count, torvex_int32 Height);

// ---------------------------------------------------------------------------
// The root settings window's divider

// The divider's left edge in a client area from Left to Right: at Fraction
// of the way between Left + 200 and Right - 200, less half its width K / 2.
torvex_int32 GetSettingsDividerX(torvex_int32 Left, torvex_int32 Right, torvex_int32 K, torvex_real32 Fraction);
// The outer width of the settings panel in a client area Width pixels wide:
// from the divider's right edge (divider x + K) to M short of the right side.
torvex_int32 GetSettingsPanelWidth(torvex_int32 Width, torvex_int32 M, torvex_int32 K, torvex_real32 Fraction);
// The narrowest client width whose settings panel is at least PanelWidth
// wide (GetSettingsPanelWidth), never less than Minimum; Minimum when no
// width up to 65536 is enough.
torvex_int32 GetSettingsClientWidthFor(torvex_int32 PanelWidth, torvex_int32 M, torvex_int32 K,
                                       torvex_real32 Fraction, torvex_int32 Minimum);

// ---------------------------------------------------------------------------
// Bottom rows

// The bottom row of the progress and settings windows, all RowHeight tall
// with the lower row's bottom at Bottom: the CheckCount checkboxes side by
// side from Left, the ButtonCount push buttons from Right leftwards Gap
// apart, the last one given rightmost. When the checkboxes would come within
// Gap of the buttons they take a row of their own, Gap above the buttons'.
// Out gets the checkboxes' rectangles and then the buttons', in the order
// given. Returns the top of the highest row: whatever sits above the rows
// ends above it.
torvex_int32 PlaceBottomRows(torvex_int32 Left, torvex_int32 Right, torvex_int32 Bottom, torvex_int32 RowHeight,
                             torvex_int32 Gap, torvex_int32 const *CheckWidths, torvex_uint32 CheckCount,
                             torvex_int32 const *ButtonWidths, torvex_uint32 ButtonCount, layout_rectangle *Out);

// ---------------------------------------------------------------------------
// Window placement

// A window rectangle in screen pixels (edges, right and bottom exclusive).
struct screen_rectangle {
  torvex_int32 Left, Top, Right, Bottom;
};
// Fits Window into WorkArea: moved right or down when it starts before the
// work area; when its right edge lies beyond the work area's it is moved
// left by the smaller of the two overhangs (so it never starts before the
// work area) and its right edge is then cut to the work area's; the same
// for the bottom edge.
screen_rectangle FitRectangleIntoWorkArea(screen_rectangle Window, screen_rectangle const &WorkArea);

// A Width x Height window centred on Around (integer halves), then fitted
// into WorkArea as FitRectangleIntoWorkArea does, so its caption is always
// on the screen.
screen_rectangle PlaceCentredWindow(screen_rectangle const &Around, torvex_int32 Width, torvex_int32 Height,
                                    screen_rectangle const &WorkArea);

#endif
