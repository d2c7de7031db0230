#ifndef TORVEX_POLYGON_OUTLINES_H
#define TORVEX_POLYGON_OUTLINES_H
// Polygon outlines for the triangulation tests and benchmark, drawn in a
// plane of their own (x, y) and counter-clockwise unless said otherwise,
// and a check of how a set of triangles covers an outline.
#include <vector>

#include "fbxsdk.h"

struct outline_point {
  double x, y;
};

// A star of Count corners (Count even), alternately at radius 1 and Inner.
std::vector<outline_point> StarOutline(int Count, double Inner);
// The star of Count / 4 corners on a grid of whole numbers (radius 10^5),
// each side cut in four by three corners exactly on it.
std::vector<outline_point> CollinearStarOutline(int Count, double Inner);
// A comb of Teeth teeth one unit wide and Height high with one-unit gaps
// (4 Teeth corners, many on one line), turned by Angle radians.
std::vector<outline_point> CombOutline(int Teeth, double Height, double Angle);
// An L of arms Length long and Width wide whose sides carry one-unit
// notches every four units: about 4 corners per 4 units of side.
std::vector<outline_point> NotchedLOutline(int Length, int Width);
// A spiral band of Turns turns, half a unit wide, with Count corners.
std::vector<outline_point> SpiralOutline(int Count, double Turns);
// A random simple polygon: the outline of a random tree of corridors on a
// Cells x Cells grid, every corner then moved by up to Jitter (below 0.25
// keeps it simple).
std::vector<outline_point> MazeOutline(int Cells, double Jitter, unsigned Seed);
// The same tree's outline on the grid itself with a corner at every unit
// of its sides (most of them on a line with their neighbours).
std::vector<outline_point> MazeOutlineEveryUnit(int Cells, unsigned Seed);
// A ring: a circle of radius 2 round a hole of radius 1, each of Count
// corners, the hole joined to the outside by a bridge of two sides on one
// line (so its corners at the bridge are there twice).
std::vector<outline_point> KeyholeOutline(int Count);
// The unit square walked round Rounds times (4 Rounds corners).
std::vector<outline_point> SquareRoundsOutline(int Rounds);
// A limacon: a loop inside a loop, one outline that crosses itself once
// and winds twice round the inner loop.
std::vector<outline_point> LimaconOutline(int Count);

// A 2 (Notches + 1) x 2 rectangle whose top is cut by Notches V-shaped
// notches, each tip lying exactly on a corner of the bottom side (4 Notches
// + 4 corners, the tips' positions there twice), all times Scale: an
// outline that touches itself but never crosses.
std::vector<outline_point> NotchesOnCornersOutline(int Notches, double Scale);
// The same notches with their tips inside the bottom side, which has no
// corners but its ends (3 Notches + 4 corners).
std::vector<outline_point> NotchesOnSideOutline(int Notches, double Scale);
// Count squares in a row, each touching the next at one corner: the
// outline runs along their bottoms and back along their tops, so every
// touching corner is there twice (4 Count corners).
std::vector<outline_point> TouchingSquaresOutline(int Count);
// A ring of Count diamonds round a circle of radius 10, each touching the
// next at one corner: the outline runs round their outer sides and back
// along their inner sides, starting at a touching corner (4 Count
// corners, every touching position there twice).
std::vector<outline_point> DiamondRingOutline(int Count);
// A 4 x 4 square with a round hole of HoleCorners corners whose rim
// touches the bottom side at (2, 0): the outline starts at that corner and
// runs round the square first (HoleCorners + 5 corners).
std::vector<outline_point> HoleTouchingAtStartOutline(int HoleCorners);
// Count petals (thin triangles) round the origin, every one starting and
// ending there (3 Count corners, the origin there Count times).
std::vector<outline_point> FlowerOutline(int Count);
// A 6 x 6 square with a 2 x 2 square hole on the grid, joined to it by a
// bridge of no width (two sides on one line, their ends there twice).
std::vector<outline_point> GridKeyholeOutline();
// Count corners at random on a Size x Size grid (Size well above Count, as
// no more than 2 Size corners fit), no three on a line,
// joined in an order with no two sides crossing (crossings undone one by
// one): a random simple polygon, counter-clockwise.
std::vector<outline_point> UntangledRandomOutline(int Count, int Size, unsigned Seed);
// A figure eight of Count corners (Count even): one outline crossing itself
// once, its two loops turning opposite ways.
std::vector<outline_point> FigureEightOutline(int Count);
// The regular star polygon {Count / Step}: Count corners on a circle,
// joined Step apart.
std::vector<outline_point> StarPolygonOutline(int Count, int Step);

// The outline mapped by the integer matrix (a b; c d), walked backwards
// when the map turns it over, so it stays counter-clockwise.
std::vector<outline_point> MappedOutline(std::vector<outline_point> const &Outline, int a, int b, int c, int d);
// The same outline started at its corner Start.
std::vector<outline_point> RotatedOutline(std::vector<outline_point> const &Outline, size_t Start);
// The outline walked backwards (clockwise).
std::vector<outline_point> ReversedOutline(std::vector<outline_point> const &Outline);

// The outline in the plane z = 0, whose projection keeps every coordinate
// exact (equal heights, collinear corners and touching corners stay so).
std::vector<FbxVector4> FlatOutline(std::vector<outline_point> const &Outline);
// The outline in a tilted plane of space (an affine map, so area ratios
// and the sense of every triangle stay those of the plane).
std::vector<FbxVector4> TiltedOutline(std::vector<outline_point> const &Outline);

// How triangles (3 corner numbers each) cover an outline, measured in its
// own plane. A triangle counts as backwards when it turns against the
// outline's own sense by more than rounding of the plane's tilt could make
// (1e-9 of the outline's size squared).
struct triangle_cover {
  int Triangles = 0;        // Triangles.size() / 3
  int UnusedCorners = 0;    // corners of no triangle
  int BadCorners = 0;       // corner numbers outside the outline
  int Backwards = 0;
  double AreaRatio = 0;     // sum of absolute triangle areas / the outline's area
};
triangle_cover MeasureCover(std::vector<outline_point> const &Outline, std::vector<int> const &Triangles);

// Triangles turning against the outline by the exact orientation the
// triangulation counts with (slivers included, which MeasureCover leaves
// out as rounding).
int ExactBackwards(std::vector<outline_point> const &Outline, std::vector<int> const &Triangles);

// Backwards triangles of the fan from the first corner.
int FirstCornerFanBackwards(std::vector<outline_point> const &Outline);

#endif
