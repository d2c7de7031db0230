/*
 * Pure arithmetic for laying out the settings window, with no window calls: a default spacing
 * scheme, splitting item lists into rows and placing each row's rectangles, scroll positions, the
 * divider and panel widths and their inverse, the bottom row of checkboxes and buttons, and
 * fitting a window into a work area. A row is usually built in three steps: FindLayoutRowEnd picks
 * its items, GetLayoutRowLeft gives its indented left edge, and PlaceLayoutRow returns their
 * rectangles and the row height by which the caller moves Top down.
 */
#include "torvex_window_layout.h"

layout_scheme MakeSettingsLayoutScheme(void *Font) {
  // Fields not set below stay zero; button, label and edit text all share Font.
  layout_scheme Scheme = {};
  Scheme.LeftMargin = 3;
  Scheme.TopMargin = 3;
  Scheme.HorizontalSpacing = 3;
  Scheme.VerticalSpacing = 3;
  Scheme.ButtonTextMarginX = 4;
  Scheme.ButtonTextMarginY = 2;
  Scheme.CheckboxBoxWidth = 10;
  Scheme.ButtonFont = Font;
  Scheme.LabelFont = Font;
  Scheme.EditWidth = 100;
  Scheme.TrackbarWidth = 100;
  Scheme.TrackbarHeight = 30;
  Scheme.EditFont = Font;
  Scheme.SeparatorWidth = 30;
  Scheme.SeparatorHeight = 20;
  Scheme.Indent = 8;
  Scheme.ComboWidth = 100;
  return Scheme;
}

namespace {
// Separators and sub-panels always take a row of their own.
bool StandsAlone(layout_item const &Item) {
  return Item.Kind == LayoutSeparatorItem || Item.Kind == LayoutSubPanelItem;
}
}  // namespace

// Null Items or First at or past Count gives Count, so a loop that sets First to each returned End
// stops. Example: owners 1, 1, 2 with First 0 gives End 2.
torvex_uint32 FindLayoutRowEnd(layout_item const *Items, torvex_uint32 Count, torvex_uint32 First) {
  if (!Items || First >= Count) return Count;
  torvex_uint32 End = First + 1;
  if (StandsAlone(Items[First])) return End;
  while (End < Count && !StandsAlone(Items[End]) && Items[End].Owner == Items[First].Owner) ++End;
  return End;
}

torvex_int32 PlaceLayoutRow(layout_scheme const &Scheme, layout_item const *Items, torvex_uint32 Count,
                            torvex_int32 Left, torvex_int32 Top, torvex_int32 PanelWidth,
                            layout_rectangle *Out) {
  if (!Items || !Out) return 0;
  // Sums are 64-bit, so many 32-bit widths cannot overflow them.
  torvex_int64 LockWidth = 0, Taken = 0, RowHeight = 0;
  torvex_uint32 Growing = 0;
  for (torvex_uint32 Index = 0; Index < Count; ++Index) {
    if (Items[Index].Kind == LayoutLockItem) {
      LockWidth += Items[Index].Width;
    } else {
      Taken += (torvex_int64)Items[Index].Width + Scheme.HorizontalSpacing;
      if (Items[Index].Grow) ++Growing;
    }
    if (Items[Index].Height > RowHeight) RowHeight = Items[Index].Height;
  }
  // Measured from the row's own left edge, so an indented row's growing
  // controls stop short of the lock button.
  torvex_int64 Free = (torvex_int64)PanelWidth - Scheme.LeftMargin - LockWidth - Left - Taken;
  // Taken includes a spacing after the last item, and the remainder of the division is left
  // unused: Free 100 with 3 growing items widens each by 33, leaving 1.
  torvex_int64 Share = (Growing && Free > 0) ? Free / Growing : 0;
  torvex_int64 X = Left;
  for (torvex_uint32 Index = 0; Index < Count; ++Index) {
    layout_item const &Item = Items[Index];
    layout_rectangle &Place = Out[Index];
    // Lock items never grow.
    Place.Width = Item.Width + (Item.Kind != LayoutLockItem && Item.Grow ? (torvex_int32)Share : 0);
    Place.Height = Item.Height;
    // Each item is centred on the tallest one; an odd difference rounds the item upwards.
    Place.Top = Top + (torvex_int32)((RowHeight - Item.Height) / 2);
    if (Item.Kind == LayoutLockItem) {
      // Lock items are pinned to the panel's right margin and do not move X.
      Place.Left = PanelWidth - Scheme.LeftMargin - Item.Width;
    } else {
      Place.Left = (torvex_int32)X;
      X += (torvex_int64)Place.Width + Scheme.HorizontalSpacing;
    }
  }
  return (torvex_int32)RowHeight;
}

torvex_int32 GetLayoutRowWidth(layout_scheme const &Scheme, layout_item const *Items, torvex_uint32 Count,
                               torvex_int32 Left) {
  // This is the smallest panel width that fits the row: indent, margin, every width, and a spacing
  // after each item that is not a lock item. It is capped at the int32 maximum.
  torvex_int64 Width = (torvex_int64)Left + Scheme.LeftMargin;
  for (torvex_uint32 Index = 0; Items && Index < Count; ++Index)
    Width += (torvex_int64)Items[Index].Width + (Items[Index].Kind == LayoutLockItem ? 0 : Scheme.HorizontalSpacing);
  return Width > 0x7FFFFFFF ? 0x7FFFFFFF : (torvex_int32)Width;
}

torvex_int32 GetLayoutRowLeft(layout_scheme const &Scheme, torvex_uint32 Depth, torvex_uint32 BaseDepth) {
  // Example: Indent 8, Depth 3, BaseDepth 1 and LeftMargin 3 give 19.
  if (Depth <= BaseDepth) return Scheme.LeftMargin;
  return Scheme.LeftMargin + Scheme.Indent * (torvex_int32)(Depth - BaseDepth);
}

void BeginIdPath(id_path *Path) {
  if (!Path) return;
  Path->Count = 0;
  Path->TooLong = 0;
}

void PrependIdPathId(id_path *Path, torvex_uint32 Id) {
  if (!Path) return;
  // When the path is full, TooLong is set and Id is dropped, but the ids already there stay.
  if (Path->Count >= MaximumIdPathLength) {
    Path->TooLong = 1;
    return;
  }
  // Ids shift up by one so the new one becomes the first, which makes the path read from the id
  // prepended last.
  for (torvex_uint32 Index = Path->Count; Index > 0; --Index) Path->Ids[Index] = Path->Ids[Index - 1];
  Path->Ids[0] = Id;
  ++Path->Count;
}

torvex_int32 GetIntSliderPageSize(torvex_int32 Minimum, torvex_int32 Maximum) {
  // Example: range 0..100 gives 10; range 0..5 gives 0, which is raised to 1.
  torvex_int64 Page = ((torvex_int64)Maximum - Minimum) / 10;
  if (Page < 1) return 1;
  if (Page > 0x7FFFFFFF) return 0x7FFFFFFF;
  return (torvex_int32)Page;
}

torvex_int32 GetScrollTarget(scroll_request Request, torvex_int32 Position, torvex_int32 Page,
                             torvex_int32 Content, torvex_int32 Thumb) {
  // Last is the highest position that still fills a page; every request, including unknown ones,
  // ends clamped to 0..Last. Example: Content 500, Page 200, Position 250 and a page down give
  // 450, clamped to 300.
  torvex_int64 Last = (torvex_int64)Content - Page;
  if (Last < 0) Last = 0;
  torvex_int64 Target = Position;
  switch (Request) {
    case ScrollLineUp: Target -= ScrollLineStep; break;
    case ScrollLineDown: Target += ScrollLineStep; break;
    case ScrollPageUp: Target -= Page; break;
    case ScrollPageDown: Target += Page; break;
    case ScrollThumbPosition:
    case ScrollThumbTrack: Target = Thumb; break;
    case ScrollTop: Target = 0; break;
    case ScrollBottom: Target = Last; break;
    default: break;
  }
  if (Target > Last) Target = Last;
  if (Target < 0) Target = 0;
  return (torvex_int32)Target;
}

torvex_int32 GetScrollPositionShowing(torvex_int32 Position, torvex_int32 Page, torvex_int32 Content,
                                      torvex_int32 Low, torvex_int32 High) {
  torvex_int64 Target = Position;
  // A span at least a page tall, or starting above the view, is aligned to Low. A span ending
  // below the view is aligned to High. Otherwise Position stays. Example: Position 100, Page 50,
  // Low 130, High 170 gives 120.
  if ((torvex_int64)High - Low >= Page || Low < Position)
    Target = Low;
  else if ((torvex_int64)High > (torvex_int64)Position + Page)
    Target = (torvex_int64)High - Page;
  torvex_int64 Last = (torvex_int64)Content - Page;
  if (Target > Last) Target = Last;
  if (Target < 0) Target = 0;
  return (torvex_int32)Target;
}

torvex_int32 GetWholeRowsHeight(layout_span const *Rows, torvex_uint32 Count, torvex_int32 Height) {
  if (!Rows) return Height;
  torvex_int32 Cut = Height;
  // Each step moves the edge up to the top of a row it cut, which may cut
  // another (a taller row beside it).
  for (bool Moved = true; Moved;) {
    Moved = false;
    for (torvex_uint32 Index = 0; Index < Count; ++Index) {
      if (Rows[Index].Top < Cut && Rows[Index].Bottom > Cut) {
        Cut = Rows[Index].Top;
        Moved = true;
      }
    }
  }
  // The cut counts only if a whole row with a positive bottom still fits above it; otherwise the
  // full Height is kept. Example: rows 0..20 and 20..40 with Height 30 give 20.
  for (torvex_uint32 Index = 0; Index < Count; ++Index)
    if (Rows[Index].Bottom > 0 && Rows[Index].Bottom <= Cut) return Cut;
  return Height;
}

torvex_int32 GetSettingsDividerX(torvex_int32 Left, torvex_int32 Right, torvex_int32 K, torvex_real32 Fraction) {
  torvex_int32 const Minimum = Left + 200, Maximum = Right - 200;
  // The divider lies Fraction of the way between 200 from each side, minus half its width K.
  // Example: Left 0, Right 1000, K 4, Fraction 0.5 gives 300 - 2 + 200 = 498.
  return (torvex_int32)((torvex_real32)(Maximum - Minimum) * Fraction) - K / 2 + Minimum;
}

torvex_int32 GetSettingsPanelWidth(torvex_int32 Width, torvex_int32 M, torvex_int32 K, torvex_real32 Fraction) {
  // The panel is what lies right of the divider's far edge, less M. With the numbers above and M
  // 10 it is 1000 - 10 - 502 = 488.
  return Width - M - (GetSettingsDividerX(0, Width, K, Fraction) + K);
}

torvex_int32 GetSettingsClientWidthFor(torvex_int32 PanelWidth, torvex_int32 M, torvex_int32 K,
                                       torvex_real32 Fraction, torvex_int32 Minimum) {
  // The panel grows by (1 - Fraction) of every pixel the window gains (up to
  // rounding), so the search narrows the range by halves.
  torvex_int32 Low = Minimum, High = 65536;
  // When Minimum already suffices, or even 65536 does not, Minimum is returned. Through the loop,
  // Low stays too narrow and High wide enough, so High is the least width that fits.
  if (GetSettingsPanelWidth(Low, M, K, Fraction) >= PanelWidth) return Minimum;
  if (GetSettingsPanelWidth(High, M, K, Fraction) < PanelWidth) return Minimum;
  while (High - Low > 1) {
    torvex_int32 const Middle = Low + (High - Low) / 2;
    if (GetSettingsPanelWidth(Middle, M, K, Fraction) >= PanelWidth)
      High = Middle;
    else
      Low = Middle;
  }
  return High;
}

torvex_int32 PlaceBottomRows(torvex_int32 Left, torvex_int32 Right, torvex_int32 Bottom, torvex_int32 RowHeight,
                             torvex_int32 Gap, torvex_int32 const *CheckWidths, torvex_uint32 CheckCount,
                             torvex_int32 const *ButtonWidths, torvex_uint32 ButtonCount, layout_rectangle *Out) {
  // Buttons are laid right to left from Right with Gap between them, and checkboxes left to right
  // with no gap. Out holds the checkboxes first, then the buttons, so it needs CheckCount +
  // ButtonCount entries.
  torvex_int32 const RowTop = Bottom - RowHeight;
  torvex_int32 ButtonsLeft = Right;
  for (torvex_uint32 Index = ButtonCount; Index-- > 0;) {
    if (Index + 1 < ButtonCount) ButtonsLeft -= Gap;
    ButtonsLeft -= ButtonWidths[Index];
    Out[CheckCount + Index] = {ButtonsLeft, RowTop, ButtonWidths[Index], RowHeight};
  }
  torvex_int32 ChecksRight = Left;
  for (torvex_uint32 Index = 0; Index < CheckCount; ++Index) ChecksRight += CheckWidths[Index];
  // Too narrow for one row: the checkboxes move up rather than run under
  // the buttons.
  bool const OwnRow = CheckCount && ButtonCount && ChecksRight + Gap > ButtonsLeft;
  torvex_int32 const CheckTop = OwnRow ? RowTop - Gap - RowHeight : RowTop;
  torvex_int32 X = Left;
  for (torvex_uint32 Index = 0; Index < CheckCount; ++Index) {
    Out[Index] = {X, CheckTop, CheckWidths[Index], RowHeight};
    X += CheckWidths[Index];
  }
  // The checkbox top is the top of the whole block, one row or two.
  return CheckTop;
}

screen_rectangle FitRectangleIntoWorkArea(screen_rectangle Window, screen_rectangle const &WorkArea) {
  // 64-bit differences: stored edges come from the registry and may be anything.
  auto Shift = [](torvex_int32 &Low, torvex_int32 &High, torvex_int64 By) {
    Low = (torvex_int32)(Low + By);
    High = (torvex_int32)(High + By);
  };
  // Left and top edges are moved in first, so they win when the window is larger than the work
  // area.
  if (Window.Left < WorkArea.Left) Shift(Window.Left, Window.Right, (torvex_int64)WorkArea.Left - Window.Left);
  if (Window.Top < WorkArea.Top) Shift(Window.Top, Window.Bottom, (torvex_int64)WorkArea.Top - Window.Top);
  if (Window.Right > WorkArea.Right) {
    torvex_int64 Room = (torvex_int64)Window.Left - WorkArea.Left;
    torvex_int64 Over = (torvex_int64)Window.Right - WorkArea.Right;
    // The shift left is limited by the room left of the window, and what still sticks out is
    // clipped. Example: work area 0..1000 and window 900..1300 shift by 300 to 600..1000.
    Shift(Window.Left, Window.Right, -(Room < Over ? Room : Over));
    if (Window.Right > WorkArea.Right) Window.Right = WorkArea.Right;
  }
  if (Window.Bottom > WorkArea.Bottom) {
    torvex_int64 Room = (torvex_int64)Window.Top - WorkArea.Top;
    torvex_int64 Over = (torvex_int64)Window.Bottom - WorkArea.Bottom;
    Shift(Window.Top, Window.Bottom, -(Room < Over ? Room : Over));
    if (Window.Bottom > WorkArea.Bottom) Window.Bottom = WorkArea.Bottom;
  }
  return Window;
}

screen_rectangle PlaceCentredWindow(screen_rectangle const &Around, torvex_int32 Width, torvex_int32 Height,
                                    screen_rectangle const &WorkArea) {
  // The window is centred on Around, and odd halves are rounded toward zero before it is fitted
  // into the work area.
  torvex_int64 const Left = (torvex_int64)Around.Left + ((torvex_int64)Around.Right - Around.Left) / 2 - Width / 2;
  torvex_int64 const Top = (torvex_int64)Around.Top + ((torvex_int64)Around.Bottom - Around.Top) / 2 - Height / 2;
  screen_rectangle Window = {(torvex_int32)Left, (torvex_int32)Top, (torvex_int32)(Left + Width),
                             (torvex_int32)(Top + Height)};
  return FitRectangleIntoWorkArea(Window, WorkArea);
}
