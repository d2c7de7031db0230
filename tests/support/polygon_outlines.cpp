/*
 * Builds test polygons as plain point lists, each closed implicitly from its last corner back to
 * its first. The grid and random shapes draw from a small linear-congruential generator seeded per
 * call, so one seed always yields one shape. The maze shapes join grid squares into a spanning
 * tree with union-find and walk its border. The transforms rotate, reverse, map or lift an outline
 * into space, and MeasureCover and the two backwards counters check a triangle list against an
 * outline, taking the sign of its shoelace area so that clockwise input is judged the same way.
 */
#include "polygon_outlines.h"

#include "fbx_polygon_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace {
double const Pi = 3.14159265358979323846;

// A small fixed random sequence, the same on every platform.
struct outline_random {
  unsigned State;
  // Multiplies and adds modulo 2^32 through unsigned wraparound; every call advances State, so the
  // order of the draws decides the shape.
  unsigned Next() { return State = State * 1664525u + 1013904223u; }
  // Keeps the top 24 of the 32 bits and divides by 2^24, so the largest result is 1 - 2^-24.
  double Unit() { return (Next() >> 8) / 16777216.0; }  // in [0, 1)
};

void Append(std::vector<outline_point> &Out, double x, double y) { Out.push_back({x, y}); }

// One side of the L from A to B (an axis-aligned side of whole units), its
// notches dented one unit inwards (to the left of the way round).
void AppendNotchedSide(std::vector<outline_point> &Out, outline_point A, outline_point B) {
  // Length is the side's length because one difference is zero; (dx, dy) is its unit direction and
  // (nx, ny) that direction turned a quarter counter-clockwise, which points inwards on a
  // counter-clockwise outline.
  double const Length = std::fabs(B.x - A.x) + std::fabs(B.y - A.y);
  double const dx = (B.x - A.x) / Length, dy = (B.y - A.y) / Length, nx = -dy, ny = dx;
  // Only A is appended: B is the next side's A, so each corner appears once.
  Append(Out, A.x, A.y);
  // Notch k runs from unit 4k + 1 to 4k + 2, and the bound keeps at least two plain units before
  // B. A side of 10 gets notches at 1-2 and 5-6, and k = 2 stops because 10 > 8. A side shorter
  // than 4 gets none.
  for (int k = 0; 4 * k + 2 <= Length - 2; ++k) {
    double const From = 4 * k + 1, To = 4 * k + 2;
    Append(Out, A.x + dx * From, A.y + dy * From);
    Append(Out, A.x + dx * From + nx, A.y + dy * From + ny);
    Append(Out, A.x + dx * To + nx, A.y + dy * To + ny);
    Append(Out, A.x + dx * To, A.y + dy * To);
  }
}

// Path halving: each step repoints i to its grandparent and moves there, which shortens chains for
// later finds.
int FindRoot(std::vector<int> &Parent, int i) {
  while (Parent[(size_t)i] != i) i = Parent[(size_t)i] = Parent[(size_t)Parent[(size_t)i]];
  return i;
}

// Fills the squares of a random spanning tree of Cells x Cells cells: cell
// (i, j) is square (2i, 2j); the corridor between two joined cells is the
// square between them.
std::vector<char> RandomTreeSquares(int Cells, int Side, outline_random &Random) {
  // Side is 2 Cells - 1, so the last cell's square is 2 (Cells - 1) = Side - 1, with no margin
  // round the grid.
  std::vector<char> Filled((size_t)Side * Side, 0);
  std::vector<int> Parent((size_t)Cells * Cells);
  std::iota(Parent.begin(), Parent.end(), 0);
  std::vector<int> Joins;  // 2 * cell + (0: to the right, 1: upwards)
  for (int j = 0; j < Cells; ++j)
    for (int i = 0; i < Cells; ++i) {
      Filled[(size_t)(2 * j * Side + 2 * i)] = 1;
      if (i + 1 < Cells) Joins.push_back(2 * (j * Cells + i));
      if (j + 1 < Cells) Joins.push_back(2 * (j * Cells + i) + 1);
    }
  // Shuffles the joins with the seeded generator, so the join order, and with it the tree, depends
  // only on the seed.
  for (size_t k = Joins.size(); k > 1; --k) std::swap(Joins[k - 1], Joins[Random.Next() % k]);
  // A join is kept only when it links two different components, so the filled squares form a tree
  // with Cells^2 - 1 corridors.
  for (int Join : Joins) {
    int const Cell = Join / 2, Other = Cell + (Join % 2 ? Cells : 1);
    int const a = FindRoot(Parent, Cell), b = FindRoot(Parent, Other);
    if (a == b) continue;
    Parent[(size_t)a] = b;
    // With Cells = 3, join 7 is cell 3 at (0, 1) going up to cell 6, which fills square (0, 3).
    int const x = 2 * (Cell % Cells) + (Join % 2 ? 0 : 1), y = 2 * (Cell / Cells) + (Join % 2 ? 1 : 0);
    Filled[(size_t)(y * Side + x)] = 1;
  }
  return Filled;
}
}  // namespace

std::vector<outline_point> StarOutline(int Count, double Inner) {
  std::vector<outline_point> Out;
  for (int k = 0; k < Count; ++k) {
    // Corner 0 is at (1, 0). Even corners lie at radius 1 and odd ones at Inner, so an odd Count
    // puts two radius-1 corners side by side at the seam.
    double const Angle = 2 * Pi * k / Count, Radius = k % 2 ? Inner : 1.0;
    Append(Out, Radius * std::cos(Angle), Radius * std::sin(Angle));
  }
  return Out;
}

std::vector<outline_point> CollinearStarOutline(int Count, double Inner) {
  std::vector<outline_point> Star = StarOutline(Count / 4, Inner), Out;
  // Rounding to multiples of 4 makes each side's difference divisible by 4, so the quarter points
  // below come out as whole numbers with no rounding.
  for (outline_point &P : Star) P = {4 * std::round(25000 * P.x), 4 * std::round(25000 * P.y)};
  for (size_t k = 0; k < Star.size(); ++k) {
    outline_point const A = Star[k], B = Star[(k + 1) % Star.size()];
    // q = 0 is the star's own corner and q = 1..3 the three points on its side; B is left to the
    // next side.
    for (int q = 0; q < 4; ++q) Append(Out, A.x + (B.x - A.x) * q / 4, A.y + (B.y - A.y) * q / 4);
  }
  return Out;
}

std::vector<outline_point> CombOutline(int Teeth, double Height, double Angle) {
  std::vector<outline_point> Out;
  // The base runs along y = -1, then the walk goes right to left, up each tooth's right edge and
  // down its left edge into the gap at y = 0. With Teeth = 2: (0,-1), (3,-1), (3,H), (2,H), (2,0),
  // (1,0), (1,H), (0,H).
  Append(Out, 0, -1);
  Append(Out, 2 * Teeth - 1, -1);
  for (int t = Teeth - 1; t >= 0; --t) {
    Append(Out, 2 * t + 1, Height);
    Append(Out, 2 * t, Height);
    if (t > 0) {
      Append(Out, 2 * t, 0);
      Append(Out, 2 * t - 1, 0);
    }
  }
  if (Angle != 0) {
    double const c = std::cos(Angle), s = std::sin(Angle);
    // Turns the comb counter-clockwise about the origin, not about its middle.
    for (outline_point &P : Out) P = {c * P.x - s * P.y, s * P.x + c * P.y};
  }
  return Out;
}

std::vector<outline_point> NotchedLOutline(int Length, int Width) {
  double const L = Length, W = Width;
  // The corners run counter-clockwise with the inner corner at (W, W), so every notch dents into
  // the L, the two inner sides included.
  outline_point const Corners[6] = {{0, 0}, {L, 0}, {L, W}, {W, W}, {W, L}, {0, L}};
  std::vector<outline_point> Out;
  for (int k = 0; k < 6; ++k) AppendNotchedSide(Out, Corners[k], Corners[(k + 1) % 6]);
  return Out;
}

std::vector<outline_point> SpiralOutline(int Count, double Turns) {
  // An odd Count drops its last corner (Count = 7 gives 6). Half - 1 divides the angle, so Count
  // must be at least 4.
  int const Half = Count / 2;
  std::vector<outline_point> Out;
  for (int Side = 0; Side < 2; ++Side)
    for (int k = 0; k < Half; ++k) {
      // The first half walks the outer edge outwards from angle 0 to 2π Turns. The second walks
      // back through the same angles half a unit further in, so both ends of the band are radial
      // sides.
      double const Angle = 2 * Pi * Turns * (Side ? Half - 1 - k : k) / (Half - 1);
      // The radius grows by 1 per turn while the band is 0.5 wide, which leaves a 0.5 gap between
      // turns.
      double const Radius = 1 + Angle / (2 * Pi) - (Side ? 0.5 : 0);
      Append(Out, Radius * std::cos(Angle), Radius * std::sin(Angle));
    }
  return Out;
}

namespace {
// The boundary points of a random tree of corridors, in order round it
// (numbered y * (2 Cells) + x).
std::vector<int> MazeWalk(int Cells, outline_random &Random) {
  // Side counts squares per row, and Points counts grid points per row, one more.
  int const Side = 2 * Cells - 1, Points = Side + 1;
  std::vector<char> const Filled = RandomTreeSquares(Cells, Side, Random);
  auto IsFilled = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < Side && y < Side && Filled[(size_t)(y * Side + x)];
  };
  // Every boundary point has one outgoing unit side (the tree's squares
  // never touch at a point only), the filled square on its left.
  std::vector<int> Next((size_t)Points * Points, -1);
  auto Id = [Points](int x, int y) { return y * Points + x; };
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x) {
      // Each side of a filled square that borders an empty square or the grid's edge becomes a
      // directed step with the square on its left, so the steps run counter-clockwise round the
      // tree.
      if (!IsFilled(x, y)) continue;
      if (!IsFilled(x, y - 1)) Next[(size_t)Id(x, y)] = Id(x + 1, y);
      if (!IsFilled(x + 1, y)) Next[(size_t)Id(x + 1, y)] = Id(x + 1, y + 1);
      if (!IsFilled(x, y + 1)) Next[(size_t)Id(x + 1, y + 1)] = Id(x, y + 1);
      if (!IsFilled(x - 1, y)) Next[(size_t)Id(x, y + 1)] = Id(x, y);
    }
  std::vector<int> Walk;
  // Square (0, 0) is always a cell, and its bottom and left lie on the grid's edge, so point (0,
  // 0) has a Next. The walk ends when it returns there.
  int At = Id(0, 0);
  do {
    Walk.push_back(At);
    At = Next[(size_t)At];
  } while (At != Id(0, 0));
  return Walk;
}
}  // namespace

std::vector<outline_point> MazeOutline(int Cells, double Jitter, unsigned Seed) {
  outline_random Random = {Seed};
  int const Points = 2 * Cells;
  std::vector<int> const Walk = MazeWalk(Cells, Random);
  // Corners only where the way turns.
  std::vector<outline_point> Out;
  size_t const n = Walk.size();
  for (size_t k = 0; k < n; ++k) {
    int const a = Walk[(k + n - 1) % n], b = Walk[k], c = Walk[(k + 1) % n];
    // Equal steps into and out of b, both ±1 or both ±Points, mean a straight run, so b is dropped
    // and only turning points become corners.
    if (b - a == c - b) continue;
    // Each coordinate moves by a draw in [-Jitter, Jitter). The tree is built first from the same
    // seed, so MazeOutlineEveryUnit with that seed walks the same tree.
    Append(Out, b % Points + Jitter * (2 * Random.Unit() - 1), b / Points + Jitter * (2 * Random.Unit() - 1));
  }
  return Out;
}

std::vector<outline_point> MazeOutlineEveryUnit(int Cells, unsigned Seed) {
  outline_random Random = {Seed};
  int const Points = 2 * Cells;
  std::vector<outline_point> Out;
  // Keeps every unit point of the walk, decoded as x = b mod Points and y = b / Points.
  for (int b : MazeWalk(Cells, Random)) Append(Out, b % Points, b / Points);
  return Out;
}

std::vector<outline_point> KeyholeOutline(int Count) {
  std::vector<outline_point> Out;
  for (int Circle = 0; Circle < 2; ++Circle)
    for (int k = 0; k <= Count; ++k) {
      // The outer circle runs counter-clockwise and the hole clockwise, both from angle 0.1, and k
      // = Count brings each back to its start. Both bridge sides thus lie on the ray at angle 0.1,
      // giving 2 (Count + 1) corners.
      double const Angle = (Circle ? -2 : 2) * Pi * k / Count + 0.1, Radius = Circle ? 1 : 2;
      Append(Out, Radius * std::cos(Angle), Radius * std::sin(Angle));
    }
  return Out;
}

std::vector<outline_point> SquareRoundsOutline(int Rounds) {
  std::vector<outline_point> Out;
  for (int r = 0; r < Rounds; ++r) {
    Append(Out, 0, 0);
    Append(Out, 1, 0);
    Append(Out, 1, 1);
    Append(Out, 0, 1);
  }
  return Out;
}

std::vector<outline_point> LimaconOutline(int Count) {
  std::vector<outline_point> Out;
  for (int k = 0; k < Count; ++k) {
    // r is negative where cos t < -0.5, which draws the inner loop. The 0.3 offset keeps t off
    // 2π/3 and 4π/3, where r = 0, because reaching them would need 3k + 0.9 to be a whole number.
    double const t = 2 * Pi * (k + 0.3) / Count, r = 0.5 + std::cos(t);
    Append(Out, r * std::cos(t), r * std::sin(t));
  }
  return Out;
}

namespace {
// The tips' side of the notched rectangles: the bottom, with a corner at
// every tip when OnCorners.
std::vector<outline_point> NotchedRectangle(int Notches, double Scale, bool OnCorners) {
  std::vector<outline_point> Out;
  // The bottom runs left to right and the top right to left, each notch dropping from 2k + 0.5 to
  // its tip at (2k, 0) and rising at 2k - 0.5. With one notch on corners, Scale 1: (0,0), (2,0),
  // (4,0), (4,2), (2.5,2), (2,0), (1.5,2), (0,2).
  double const Width = 2.0 * (Notches + 1);
  for (int k = 0; k <= Notches + 1; ++k)
    if (OnCorners || k == 0 || k == Notches + 1) Append(Out, Scale * 2 * k, 0);
  Append(Out, Scale * Width, Scale * 2);
  for (int k = Notches; k >= 1; --k) {
    Append(Out, Scale * (2 * k + 0.5), Scale * 2);
    Append(Out, Scale * 2 * k, 0);
    Append(Out, Scale * (2 * k - 0.5), Scale * 2);
  }
  Append(Out, 0, Scale * 2);
  return Out;
}

double TwiceOutlineArea(std::vector<outline_point> const &Outline) {
  double Sum = 0;
  for (size_t k = 0, n = Outline.size(); k < n; ++k)
    Sum += Outline[k].x * Outline[(k + 1) % n].y - Outline[(k + 1) % n].x * Outline[k].y;
  return Sum;
}

double Turn(outline_point a, outline_point b, outline_point c) {
  // The cross product of b - a and c - a: twice the signed area of triangle a, b, c, positive when
  // it turns counter-clockwise.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether sides a-b and c-d cross (corners in general position).
bool SidesCross(outline_point a, outline_point b, outline_point c, outline_point d) {
  // A zero turn is grouped with the negative side.
  return (Turn(a, b, c) > 0) != (Turn(a, b, d) > 0) && (Turn(c, d, a) > 0) != (Turn(c, d, b) > 0);
}
}  // namespace

std::vector<outline_point> NotchesOnCornersOutline(int Notches, double Scale) {
  return NotchedRectangle(Notches, Scale, true);
}

std::vector<outline_point> NotchesOnSideOutline(int Notches, double Scale) {
  return NotchedRectangle(Notches, Scale, false);
}

std::vector<outline_point> TouchingSquaresOutline(int Count) {
  std::vector<outline_point> Out;
  Append(Out, 0, 0);
  for (int i = 0; i < Count; ++i) {
    Append(Out, 2 * i + 1, -1);
    Append(Out, 2 * i + 2, 0);
  }
  for (int i = Count - 1; i >= 1; --i) {
    Append(Out, 2 * i + 1, 1);
    Append(Out, 2 * i, 0);
  }
  Append(Out, 1, 1);
  return Out;
}

std::vector<outline_point> DiamondRingOutline(int Count) {
  // The touching corners are computed once and used twice, so they agree
  // to the last bit.
  std::vector<outline_point> Touching, Out;
  for (int i = 0; i < Count; ++i)
    Touching.push_back({10 * std::cos(2 * Pi * i / Count), 10 * std::sin(2 * Pi * i / Count)});
  // Middle is the distance from the centre to the midpoint of the chord between neighbouring
  // touching corners. Each diamond's tips sit HalfWidth beyond and within it, on the ray halfway
  // between the two corners.
  double const Middle = 10 * std::cos(Pi / Count), HalfWidth = 6 * std::sin(Pi / Count);
  auto Tip = [&](int i, double Radius) {
    double const Angle = 2 * Pi * (i + 0.5) / Count;
    return outline_point{Radius * std::cos(Angle), Radius * std::sin(Angle)};
  };
  for (int i = 0; i < Count; ++i) {
    Out.push_back(Touching[(size_t)i]);
    Out.push_back(Tip(i, Middle + HalfWidth));
  }
  // Touching[0] closes the outer pass at the last diamond's far corner. The inner pass then runs
  // back, and the closing side returns to corner 0, the same point.
  Out.push_back(Touching[0]);
  for (int i = Count - 1; i >= 0; --i) {
    Out.push_back(Tip(i, Middle - HalfWidth));
    if (i > 0) Out.push_back(Touching[(size_t)i]);
  }
  return Out;
}

std::vector<outline_point> HoleTouchingAtStartOutline(int HoleCorners) {
  // The square is walked counter-clockwise from (2, 0) back to (2, 0), and then the hole of radius
  // 1 centred at (2, 1).
  std::vector<outline_point> Out = {{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 0}};
  // Clockwise round the hole from its lowest point, (2, 0).
  for (int k = 1; k < HoleCorners; ++k) {
    // k starts at 1 because k = 0 is (2, 0) again; the closing side back to corner 0 completes the
    // hole.
    double const Angle = -Pi / 2 - 2 * Pi * k / HoleCorners;
    Append(Out, 2 + std::cos(Angle), 1 + std::sin(Angle));
  }
  return Out;
}

std::vector<outline_point> FlowerOutline(int Count) {
  std::vector<outline_point> Out;
  for (int k = 0; k < Count; ++k) {
    // Each petal spans 4 / Count radians, and petals are 2π / Count apart, so neighbours leave a
    // gap: for Count = 8, a 0.5-radian petal every 0.785.
    double const Angle = 2 * Pi * k / Count, Half = 2.0 / Count;
    Append(Out, 0, 0);
    Append(Out, std::cos(Angle - Half), std::sin(Angle - Half));
    Append(Out, std::cos(Angle + Half), std::sin(Angle + Half));
  }
  return Out;
}

std::vector<outline_point> GridKeyholeOutline() {
  // Counter-clockwise round the square to (0, 3), across the bridge to (2, 3), clockwise round the
  // hole, back over the bridge, and then the closing side down to (0, 0).
  return {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 3}, {2, 3}, {2, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 3}, {0, 3}};
}

std::vector<outline_point> UntangledRandomOutline(int Count, int Size, unsigned Seed) {
  outline_random Random = {Seed};
  std::vector<outline_point> Out;
  // A draw is kept only if it differs from every kept corner and makes a nonzero turn with every
  // pair of them.
  while ((int)Out.size() < Count) {
    double const x = std::floor(Random.Unit() * Size);
    outline_point const Q = {x, std::floor(Random.Unit() * Size)};
    bool Fits = true;
    for (size_t i = 0; i < Out.size() && Fits; ++i) {
      Fits = Out[i].x != Q.x || Out[i].y != Q.y;
      for (size_t j = i + 1; j < Out.size() && Fits; ++j) Fits = Turn(Out[i], Out[j], Q) != 0;
    }
    if (Fits) Out.push_back(Q);
  }
  // Undoing a crossing shortens the outline, so this ends.
  for (bool Crossed = true; Crossed;) {
    Crossed = false;
    for (int i = 0; i < Count && !Crossed; ++i)
      for (int j = i + 2; j < Count && !Crossed; ++j) {
        // These two sides share corner 0.
        if (i == 0 && j == Count - 1) continue;
        if (!SidesCross(Out[(size_t)i], Out[(size_t)i + 1], Out[(size_t)j], Out[(size_t)(j + 1) % Count])) continue;
        // Reversing corners i + 1 to j replaces the crossing sides with i to j and i + 1 to j + 1,
        // and the scan then starts over.
        std::reverse(Out.begin() + i + 1, Out.begin() + j + 1);
        Crossed = true;
      }
  }
  // The untangling can end either way round, so a clockwise result is reversed.
  return TwiceOutlineArea(Out) < 0 ? ReversedOutline(Out) : Out;
}

std::vector<outline_point> FigureEightOutline(int Count) {
  std::vector<outline_point> Out;
  for (int k = 0; k < Count; ++k) {
    double const t = 2 * Pi * (k + 0.3) / Count;
    // The 0.3 offset keeps t off π/2 and 3π/2, where the loops meet at the origin; the factor 1 +
    // 0.5 cos t makes the loop at positive x larger.
    Append(Out, std::cos(t), 0.5 * std::sin(2 * t) * (1 + 0.5 * std::cos(t)));
  }
  return Out;
}

std::vector<outline_point> StarPolygonOutline(int Count, int Step) {
  std::vector<outline_point> Out;
  for (int k = 0; k < Count; ++k) {
    // When Step and Count share a factor, corners repeat: Count 6 and Step 2 walk corners 0, 2, 4
    // twice.
    double const Angle = 2 * Pi * ((k * Step) % Count) / Count;
    Append(Out, std::cos(Angle), std::sin(Angle));
  }
  return Out;
}

std::vector<outline_point> MappedOutline(std::vector<outline_point> const &Outline, int a, int b, int c, int d) {
  std::vector<outline_point> Out;
  for (outline_point const &P : Outline) Append(Out, a * P.x + b * P.y, c * P.x + d * P.y);
  // A negative determinant mirrors the outline and flips its sense, so reversing restores it; a
  // zero determinant is left as is.
  return a * d - b * c < 0 ? ReversedOutline(Out) : Out;
}

std::vector<outline_point> RotatedOutline(std::vector<outline_point> const &Outline, size_t Start) {
  // Start must be at most the size; 0 or the size gives back the same order.
  std::vector<outline_point> Out(Outline.begin() + (std::ptrdiff_t)Start, Outline.end());
  Out.insert(Out.end(), Outline.begin(), Outline.begin() + (std::ptrdiff_t)Start);
  return Out;
}

std::vector<outline_point> ReversedOutline(std::vector<outline_point> const &Outline) {
  return std::vector<outline_point>(Outline.rbegin(), Outline.rend());
}

std::vector<FbxVector4> FlatOutline(std::vector<outline_point> const &Outline) {
  std::vector<FbxVector4> Points;
  Points.reserve(Outline.size());
  for (outline_point const &P : Outline) Points.push_back(FbxVector4(P.x, P.y, 0));
  return Points;
}

std::vector<FbxVector4> TiltedOutline(std::vector<outline_point> const &Outline) {
  std::vector<FbxVector4> Points;
  Points.reserve(Outline.size());
  // The x and y axes map to (1, 0, 0.3) and (0, 0.6, 0.8), whose cross product has length √1.0324
  // ≈ 1.016, the factor every area is scaled by.
  for (outline_point const &P : Outline) Points.push_back(FbxVector4(P.x, 0.6 * P.y, 0.8 * P.y + 0.3 * P.x));
  return Points;
}

namespace {
// Twice the area below which a backwards triangle is rounding.
double BackwardsTolerance(std::vector<outline_point> const &Outline) {
  double MinX = INFINITY, MaxX = -INFINITY, MinY = INFINITY, MaxY = -INFINITY;
  for (outline_point const &P : Outline) {
    MinX = std::min(MinX, P.x), MaxX = std::max(MaxX, P.x);
    MinY = std::min(MinY, P.y), MaxY = std::max(MaxY, P.y);
  }
  double const Size = std::max(MaxX - MinX, MaxY - MinY);
  // An outline 2 across, such as the unit stars, gets 4e-9.
  return 1e-9 * Size * Size;
}
}  // namespace

triangle_cover MeasureCover(std::vector<outline_point> const &Outline, std::vector<int> const &Triangles) {
  triangle_cover Cover;
  int const n = (int)Outline.size();
  // Sense puts every triangle's area in the outline's own winding, so a clockwise outline covered
  // by clockwise triangles reads as positive.
  double const Whole = TwiceOutlineArea(Outline), Sense = Whole < 0 ? -1 : 1, Tolerance = BackwardsTolerance(Outline);
  std::vector<char> Used((size_t)n, 0);
  double Sum = 0;
  // One or two leftover numbers at the end are ignored, both here and by the loop bound.
  Cover.Triangles = (int)(Triangles.size() / 3);
  for (size_t t = 0; t + 2 < Triangles.size(); t += 3) {
    bool Bad = false;
    for (size_t k = 0; k < 3; ++k) {
      int const Corner = Triangles[t + k];
      // A triangle with a corner out of range is counted as bad and its area left out, but its
      // in-range corners still count as used.
      if (Corner < 0 || Corner >= n) Bad = true;
      else Used[(size_t)Corner] = 1;
    }
    if (Bad) {
      ++Cover.BadCorners;
      continue;
    }
    double const Area = Sense * Turn(Outline[(size_t)Triangles[t]], Outline[(size_t)Triangles[t + 1]],
                                          Outline[(size_t)Triangles[t + 2]]);
    Cover.Backwards += Area < -Tolerance;
    // An exact cover gives AreaRatio 1; overlaps raise it and gaps lower it.
    Sum += std::fabs(Area);
  }
  for (char u : Used) Cover.UnusedCorners += !u;
  Cover.AreaRatio = Sum / std::fabs(Whole);
  return Cover;
}

int ExactBackwards(std::vector<outline_point> const &Outline, std::vector<int> const &Triangles) {
  std::vector<fbx_plane_point> Points;
  for (outline_point const &P : Outline) Points.push_back({P.x, P.y});
  // Mirrored, exactly, when clockwise, so that it winds counter-clockwise.
  if (TwiceOutlineArea(Outline) < 0)
    for (fbx_plane_point &P : Points) P.y = -P.y;
  // The corner numbers still index Points directly, so Triangles needs no renumbering.
  return CountFbxBackwardTriangles(Points.data(), Triangles, 0);
}

int FirstCornerFanBackwards(std::vector<outline_point> const &Outline) {
  std::vector<int> Fan;
  // Triangles (0, i, i + 1) for i = 1..n - 2: a square gives (0, 1, 2) and (0, 2, 3), neither of
  // them backwards.
  for (int i = 1; i + 1 < (int)Outline.size(); ++i) Fan.insert(Fan.end(), {0, i, i + 1});
  return MeasureCover(Outline, Fan).Backwards;
}
