// A sweep from the top of the plane down splits a polygon into pieces
// monotone along the sweep by adding diagonals at the corners where the
// outline turns back against it (split corners: reflex, both sides running
// down from them; merge corners: reflex, both sides running up). The pieces are then walked as faces of the outline and its
// diagonals, and each piece is split along its two sides from the top.
//
// Corners are ordered by y downwards, then by x, then by number: a sweep
// along a direction tilted infinitely little, so corners at one height,
// horizontal sides and collinear runs need no case of their own. Every
// geometric decision is an orientation sign, computed exactly, so the
// decisions agree with each other; an outline that crosses itself can still
// make them contradict the sweep's picture, and then the sweep gives up.
#include "fbx_polygon_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace {
typedef fbx_plane_point point;

// Exact arithmetic on sums of doubles (expansions: components that do not
// overlap, smallest first), for the orientations too close to zero for the
// plain product's rounding.
void TwoSum(double a, double b, double &Sum, double &Error) {
  Sum = a + b;
  double const bPart = Sum - a, aPart = Sum - bPart;
  Error = (a - aPart) + (b - bPart);
}

void SplitHalves(double a, double &High, double &Low) {
  double const c = 134217729.0 * a;  // 2^27 + 1
  High = c - (c - a);
  Low = a - High;
}

void TwoProduct(double a, double b, double &Product, double &Error) {
  Product = a * b;
  double aHigh, aLow, bHigh, bLow;
  SplitHalves(a, aHigh, aLow);
  SplitHalves(b, bHigh, bLow);
  Error = aLow * bLow - (((Product - aHigh * bHigh) - aLow * bHigh) - aHigh * bLow);
}

// Adds b to the expansion E[0..n-1]; E then has n + 1 components.
int GrowExpansion(double *E, int n, double b) {
  double Carry = b;
  for (int i = 0; i < n; ++i) {
    double Sum, Error;
    TwoSum(Carry, E[i], Sum, Error);
    E[i] = Error;
    Carry = Sum;
  }
  E[n] = Carry;
  return n + 1;
}

// The rounding error of a - b (zero when the difference is exact, as it is
// for coordinates within a factor of two of each other).
double DifferenceError(double a, double b, double Difference) {
  double const bPart = a - Difference, aPart = Difference + bPart;
  return (a - aPart) + (bPart - b);
}

// The sign of an expansion: that of its largest (last nonzero) component.
double ExpansionSign(double const *E, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (E[i] != 0) return E[i];
  return 0;
}

// ax by - ax cy - cx by - ay bx + ay cx + cy bx, summed exactly; when the
// differences of the plain formula are exact, its two products suffice.
double ExactOrientation(point a, point b, point c) {
  double const acx = a.x - c.x, bcx = b.x - c.x, acy = a.y - c.y, bcy = b.y - c.y;
  if (DifferenceError(a.x, c.x, acx) == 0 && DifferenceError(b.x, c.x, bcx) == 0 &&
      DifferenceError(a.y, c.y, acy) == 0 && DifferenceError(b.y, c.y, bcy) == 0) {
    double E[4], Product, Error;
    int n = 0;
    TwoProduct(acx, bcy, Product, Error);
    n = GrowExpansion(E, n, Error);
    n = GrowExpansion(E, n, Product);
    TwoProduct(acy, bcx, Product, Error);
    n = GrowExpansion(E, n, -Error);
    n = GrowExpansion(E, n, -Product);
    return ExpansionSign(E, n);
  }
  double E[12];
  int n = 0;
  auto Add = [&E, &n](double x, double y, double Sign) {
    double Product, Error;
    TwoProduct(x, y, Product, Error);
    n = GrowExpansion(E, n, Sign * Error);
    n = GrowExpansion(E, n, Sign * Product);
  };
  Add(a.x, b.y, 1);
  Add(a.x, c.y, -1);
  Add(c.x, b.y, -1);
  Add(a.y, b.x, -1);
  Add(a.y, c.x, 1);
  Add(c.y, b.x, 1);
  return ExpansionSign(E, n);
}
}  // namespace

double FbxPlaneOrientation(point a, point b, point c) {
  double const Left = (a.x - c.x) * (b.y - c.y), Right = (a.y - c.y) * (b.x - c.x), Turn = Left - Right;
  // The plain result's sign is right unless it is within this of zero
  // (the error bound of the computation above).
  double const Bound = 3.3306690738754732e-16 * (std::fabs(Left) + std::fabs(Right));
  if (Turn > Bound || -Turn > Bound) return Turn;
  return ExactOrientation(a, b, c);
}

int CountFbxBackwardTriangles(point const *P, std::vector<int> const &Triangles, size_t Begin) {
  int Backwards = 0;
  for (size_t t = Begin; t + 2 < Triangles.size(); t += 3)
    Backwards += FbxPlaneOrientation(P[Triangles[t]], P[Triangles[t + 1]], P[Triangles[t + 2]]) < 0;
  return Backwards;
}

namespace {
// What a corner is to the sweep. Left and right are the sides of the
// outline a regular corner lies on (the inside is to its right on the left
// side, where the outline goes down).
enum sweep_corner : unsigned char { StartCorner, EndCorner, SplitCorner, MergeCorner, LeftCorner, RightCorner };

// The outline without repeated corners: Q[i] is corner Kept[i] of the input.
struct sweep_outline {
  std::vector<point> Q;
  std::vector<int> Kept;
  std::vector<int> Rank;  // place of each corner in the sweep, 0 the first
  int n = 0;
  bool Touches = false;  // whether two corners lie at one position
  int Next(int i) const { return i + 1 == n ? 0 : i + 1; }
  int Prev(int i) const { return i == 0 ? n - 1 : i - 1; }
};

// The sweep's order of the sides it crosses, west to east. A side is
// numbered by its upper corner i (side i runs from i down to i + 1); a
// corner v is looked up as -1 - v. Of two sides, the one met later has its
// upper corner beside the other, which decides; when that corner lies on
// the other's line (the outline touches itself there), the way the later
// side runs from it decides. A corner looked up on a side's line lies on
// the side its own sides run to.
struct side_order {
  sweep_outline const *S;
  // Positive when corner v lies east of side s (left of it, as it runs
  // down), negative west; on the line, the same for corner Along.
  double Beside(int s, int v, int Along) const {
    std::vector<point> const &Q = S->Q;
    double const Turn = FbxPlaneOrientation(Q[(size_t)s], Q[(size_t)S->Next(s)], Q[(size_t)v]);
    return Turn != 0 ? Turn : FbxPlaneOrientation(Q[(size_t)s], Q[(size_t)S->Next(s)], Q[(size_t)Along]);
  }
  double CornerBeside(int s, int v) const {
    double const Turn = Beside(s, v, S->Prev(v));
    return Turn != 0 ? Turn : Beside(s, v, S->Next(v));
  }
  bool operator()(int a, int b) const {
    if (a < 0) return CornerBeside(b, -1 - a) < 0;
    if (b < 0) return CornerBeside(a, -1 - b) > 0;
    if (S->Rank[(size_t)a] < S->Rank[(size_t)b]) return Beside(a, b, S->Next(b)) > 0;
    return Beside(b, a, S->Next(a)) < 0;
  }
};

// The sweep's state: the sides it crosses, each side's helper (the lowest
// corner seen so far between it and the next side east, the corner a
// diagonal from below may reach), and the diagonals made.
struct sweep_state {
  sweep_outline const &S;
  std::vector<sweep_corner> Kind;
  std::multiset<int, side_order> Sides;
  std::vector<std::multiset<int, side_order>::iterator> Where;
  std::vector<char> Crossed;
  std::vector<int> Helper;
  std::vector<int> Diagonals;  // corner pairs

  explicit sweep_state(sweep_outline const &Outline)
      : S(Outline), Sides(side_order{&Outline}), Where((size_t)Outline.n), Crossed((size_t)Outline.n, 0),
        Helper((size_t)Outline.n, -1) {}

  void Insert(int Side) {
    Where[(size_t)Side] = Sides.insert(Side);
    Crossed[(size_t)Side] = 1;
    Helper[(size_t)Side] = Side;
  }
  void Remove(int Side) {
    Sides.erase(Where[(size_t)Side]);
    Crossed[(size_t)Side] = 0;
  }
  // The side just west of corner v; -1 when there is none.
  int SideWestOf(int v) const {
    auto At = Sides.lower_bound(-1 - v);
    return At == Sides.begin() ? -1 : *std::prev(At);
  }
  // A merge corner left as a side's helper is joined to corner v below it.
  void JoinMergeHelper(int v, int Side) {
    int const h = Helper[(size_t)Side];
    if (Kind[(size_t)h] == MergeCorner) Diagonals.insert(Diagonals.end(), {v, h});
  }
};

sweep_corner ClassifyCorner(sweep_outline const &S, int v) {
  int const p = S.Prev(v), q = S.Next(v);
  bool const PrevBelow = S.Rank[(size_t)p] > S.Rank[(size_t)v], NextBelow = S.Rank[(size_t)q] > S.Rank[(size_t)v];
  double const Turn = FbxPlaneOrientation(S.Q[(size_t)p], S.Q[(size_t)v], S.Q[(size_t)q]);
  if (PrevBelow && NextBelow) return Turn < 0 ? SplitCorner : StartCorner;
  if (!PrevBelow && !NextBelow) return Turn < 0 ? MergeCorner : EndCorner;
  return PrevBelow ? RightCorner : LeftCorner;
}

// One corner met by the sweep; false when what the sweep knows contradicts
// it (a side that should be crossed is not: the outline crosses itself).
bool SweepCorner(sweep_state &W, int v) {
  int const p = W.S.Prev(v);
  switch (W.Kind[(size_t)v]) {
    case StartCorner:
      W.Insert(v);
      return true;
    case EndCorner:
      if (!W.Crossed[(size_t)p]) return false;
      W.JoinMergeHelper(v, p);
      W.Remove(p);
      return true;
    case LeftCorner:
      if (!W.Crossed[(size_t)p]) return false;
      W.JoinMergeHelper(v, p);
      W.Remove(p);
      W.Insert(v);
      return true;
    case SplitCorner: {
      int const West = W.SideWestOf(v);
      if (West < 0) return false;
      W.Diagonals.insert(W.Diagonals.end(), {v, W.Helper[(size_t)West]});
      W.Helper[(size_t)West] = v;
      W.Insert(v);
      return true;
    }
    case MergeCorner:
      if (!W.Crossed[(size_t)p]) return false;
      W.JoinMergeHelper(v, p);
      W.Remove(p);
      // The side west of v now has v as its helper, as at a right corner.
      [[fallthrough]];
    case RightCorner: {
      int const West = W.SideWestOf(v);
      if (West < 0) return false;
      W.JoinMergeHelper(v, West);
      W.Helper[(size_t)West] = v;
      return true;
    }
  }
  return false;
}

// The diagonals that split the outline into monotone pieces.
bool FindDiagonals(sweep_outline const &S, std::vector<int> &Diagonals) {
  std::vector<int> Order((size_t)S.n);
  for (int i = 0; i < S.n; ++i) Order[(size_t)S.Rank[(size_t)i]] = i;
  sweep_state W(S);
  W.Kind.resize((size_t)S.n);
  for (int v = 0; v < S.n; ++v) W.Kind[(size_t)v] = ClassifyCorner(S, v);
  for (int v : Order)
    if (!SweepCorner(W, v)) return false;
  if (!W.Sides.empty()) return false;
  Diagonals.swap(W.Diagonals);
  return true;
}

// The outline and its diagonals as half-sides: half-side 2k runs along
// side or diagonal k one way, 2k + 1 back. Around each corner its
// half-sides are sorted counter-clockwise from the outline's next side.
struct piece_graph {
  std::vector<int> To;      // per half-side, the corner it runs to
  std::vector<int> First;   // per corner, its first place in Around
  std::vector<int> Around;  // half-sides leaving each corner, in turn
  std::vector<int> Place;   // per half-side, its place in Around
};

int From(piece_graph const &G, int h) { return G.To[(size_t)(h ^ 1)]; }

void BuildPieceGraph(sweep_outline const &S, std::vector<int> const &Diagonals, piece_graph &G) {
  int const n = S.n, Halves = 2 * n + (int)Diagonals.size();
  G.To.resize((size_t)Halves);
  for (int i = 0; i < n; ++i) G.To[(size_t)(2 * i)] = S.Next(i), G.To[(size_t)(2 * i + 1)] = i;
  for (size_t d = 0; d < Diagonals.size(); d += 2)
    G.To[(size_t)(2 * n) + d] = Diagonals[d + 1], G.To[(size_t)(2 * n) + d + 1] = Diagonals[d];
  G.First.assign((size_t)n + 1, 0);
  for (int h = 0; h < Halves; ++h) ++G.First[(size_t)From(G, h) + 1];
  for (int v = 0; v < n; ++v) G.First[(size_t)v + 1] += G.First[(size_t)v];
  G.Around.resize((size_t)Halves);
  std::vector<int> Fill(G.First.begin(), G.First.end() - 1);
  for (int h = 0; h < Halves; ++h) G.Around[(size_t)Fill[(size_t)From(G, h)]++] = h;
  for (int v = 0; v < n; ++v) {
    int const Begin = G.First[(size_t)v], End = G.First[(size_t)v + 1];
    if (End - Begin <= 2) continue;  // the outline's own two sides; their order does not matter
    point const O = S.Q[(size_t)v], R = S.Q[(size_t)S.Next(v)];
    // Which half-turn from the next side a direction lies in, then turns.
    auto HalfTurn = [&](int h) {
      point const D = S.Q[(size_t)G.To[(size_t)h]];
      double const Turn = FbxPlaneOrientation(O, R, D);
      return Turn > 0 || (Turn == 0 && (R.x - O.x) * (D.x - O.x) + (R.y - O.y) * (D.y - O.y) > 0) ? 0 : 1;
    };
    // Of half-sides leaving in one direction (a diagonal to a corner that
    // touches a side from inside runs along it), the diagonal lies on the
    // side's inner part: left of a side run forwards, right of one run back.
    auto AlongOneRay = [n](int h) { return h >= 2 * n ? 1 : h % 2 == 0 ? 0 : 2; };
    std::sort(G.Around.begin() + Begin, G.Around.begin() + End, [&](int a, int b) {
      int const Ha = HalfTurn(a), Hb = HalfTurn(b);
      if (Ha != Hb) return Ha < Hb;
      double const Turn = FbxPlaneOrientation(O, S.Q[(size_t)G.To[(size_t)a]], S.Q[(size_t)G.To[(size_t)b]]);
      return Turn != 0 ? Turn > 0 : AlongOneRay(a) < AlongOneRay(b);
    });
  }
  G.Place.resize((size_t)Halves);
  for (int k = 0; k < Halves; ++k) G.Place[(size_t)G.Around[(size_t)k]] = k;
}

// The half-side that follows h round the piece on its left: at h's end,
// the one just clockwise of the way back.
int NextInPiece(piece_graph const &G, int h) {
  int const Back = h ^ 1, v = From(G, Back), k = G.Place[(size_t)Back];
  return G.Around[(size_t)(k == G.First[(size_t)v] ? G.First[(size_t)v + 1] - 1 : k - 1)];
}

// Splits one monotone piece (Piece: its corners counter-clockwise) into
// triangles of input corners, walking down its two sides at once.
struct piece_splitter {
  sweep_outline const &S;
  std::vector<int> &Out;
  std::vector<int> Sorted;  // the piece's corners in sweep order
  std::vector<char> OnLeft; // whether each of them is on the piece's left side
  std::vector<int> Stack;

  void Emit(int a, int b, int c) {
    Out.push_back(S.Kept[(size_t)a]);
    Out.push_back(S.Kept[(size_t)b]);
    Out.push_back(S.Kept[(size_t)c]);
  }

  void SortDownBothSides(std::vector<int> const &Piece) {
    int const k = (int)Piece.size();
    int Top = 0, Bottom = 0;
    for (int i = 1; i < k; ++i) {
      if (S.Rank[(size_t)Piece[(size_t)i]] < S.Rank[(size_t)Piece[(size_t)Top]]) Top = i;
      if (S.Rank[(size_t)Piece[(size_t)i]] > S.Rank[(size_t)Piece[(size_t)Bottom]]) Bottom = i;
    }
    Sorted.assign(1, Piece[(size_t)Top]);
    OnLeft.assign(1, 1);
    // Counter-clockwise from the top runs down the left side.
    int i = (Top + 1) % k, j = (Top + k - 1) % k;
    while (i != Bottom || j != Bottom) {
      bool const TakeLeft =
          j == Bottom || (i != Bottom && S.Rank[(size_t)Piece[(size_t)i]] < S.Rank[(size_t)Piece[(size_t)j]]);
      Sorted.push_back(Piece[(size_t)(TakeLeft ? i : j)]);
      OnLeft.push_back(TakeLeft);
      if (TakeLeft) i = (i + 1) % k;
      else j = (j + k - 1) % k;
    }
    Sorted.push_back(Piece[(size_t)Bottom]);
    OnLeft.push_back(1);
  }

  // Triangle of corner u with the older stack corner Upper and the newer
  // Lower, both on the side Left says, counter-clockwise.
  void EmitWithSide(int u, int Upper, int Lower, bool Left) {
    if (Left) Emit(Upper, Lower, u);
    else Emit(u, Lower, Upper);
  }

  void Split(std::vector<int> const &Piece) {
    SortDownBothSides(Piece);
    int const k = (int)Sorted.size();
    Stack.assign({0, 1});
    for (int j = 2; j + 1 < k; ++j) {
      int const u = Sorted[(size_t)j];
      if (OnLeft[(size_t)j] != OnLeft[(size_t)Stack.back()]) {
        // Across the piece: every corner waiting on the other side is
        // seen from u.
        for (size_t s = 0; s + 1 < Stack.size(); ++s)
          EmitWithSide(u, Sorted[(size_t)Stack[s]], Sorted[(size_t)Stack[s + 1]], !OnLeft[(size_t)j]);
        Stack.assign({j - 1, j});
        continue;
      }
      // Down the same side: cut off the corners u sees inside the piece.
      int Last = Stack.back();
      Stack.pop_back();
      bool const Left = OnLeft[(size_t)j];
      while (!Stack.empty()) {
        int const a = Sorted[(size_t)Stack.back()], b = Sorted[(size_t)Last];
        double const Turn = Left ? FbxPlaneOrientation(S.Q[(size_t)a], S.Q[(size_t)b], S.Q[(size_t)u])
                                 : FbxPlaneOrientation(S.Q[(size_t)u], S.Q[(size_t)b], S.Q[(size_t)a]);
        if (!(Turn > 0)) break;
        EmitWithSide(u, a, b, Left);
        Last = Stack.back();
        Stack.pop_back();
      }
      Stack.push_back(Last);
      Stack.push_back(j);
    }
    int const u = Sorted[(size_t)(k - 1)];
    bool const Left = OnLeft[(size_t)Stack.back()];
    for (size_t s = Stack.size() - 1; s > 0; --s)
      EmitWithSide(u, Sorted[(size_t)Stack[s - 1]], Sorted[(size_t)Stack[s]], Left);
  }
};

// Walks every piece of the outline split by Diagonals and splits it.
bool SplitPieces(sweep_outline const &S, std::vector<int> const &Diagonals, std::vector<int> &Out) {
  piece_graph G;
  BuildPieceGraph(S, Diagonals, G);
  int const Halves = (int)G.To.size();
  std::vector<char> Walked((size_t)Halves, 0);
  // The outline's sides backwards have the outside on their left.
  for (int i = 0; i < S.n; ++i) Walked[(size_t)(2 * i + 1)] = 1;
  piece_splitter Splitter = {S, Out, {}, {}, {}};
  std::vector<int> Piece;
  for (int h = 0; h < Halves; ++h) {
    if (Walked[(size_t)h]) continue;
    Piece.clear();
    int At = h;
    do {
      Walked[(size_t)At] = 1;
      Piece.push_back(From(G, At));
      At = NextInPiece(G, At);
      if (At != h && Walked[(size_t)At]) return false;
    } while (At != h);
    if (Piece.size() < 3) return false;
    Splitter.Split(Piece);
  }
  return true;
}

// Drops corners that repeat the corner before them (and the last ones when
// they repeat the first). Ranks the rest in sweep order.
bool MakeSweepOutline(point const *P, int Count, sweep_outline &S) {
  auto Same = [](point a, point b) { return a.x == b.x && a.y == b.y; };
  S.Kept.reserve((size_t)Count);
  for (int i = 0; i < Count; ++i) {
    if (!std::isfinite(P[i].x) || !std::isfinite(P[i].y)) return false;
    if (S.Kept.empty() || !Same(P[i], P[S.Kept.back()])) S.Kept.push_back(i);
  }
  while (S.Kept.size() > 1 && Same(P[S.Kept.back()], P[0])) S.Kept.pop_back();
  S.n = (int)S.Kept.size();
  if (S.n < 3) return false;
  S.Q.resize((size_t)S.n);
  for (int i = 0; i < S.n; ++i) S.Q[(size_t)i] = P[S.Kept[(size_t)i]];
  // Sorted by value, not through the corner numbers: far fewer cache misses.
  struct ranked {
    double y, x;
    int i;
  };
  std::vector<ranked> Order((size_t)S.n);
  for (int i = 0; i < S.n; ++i) Order[(size_t)i] = {S.Q[(size_t)i].y, S.Q[(size_t)i].x, i};
  std::sort(Order.begin(), Order.end(), [](ranked const &a, ranked const &b) {
    if (a.y != b.y) return a.y > b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.i < b.i;
  });
  S.Rank.resize((size_t)S.n);
  for (int r = 0; r < S.n; ++r) {
    ranked const &At = Order[(size_t)r];
    S.Rank[(size_t)At.i] = r;
    S.Touches = S.Touches || (r > 0 && At.x == Order[(size_t)r - 1].x && At.y == Order[(size_t)r - 1].y);
  }
  return true;
}

// The dropped corners as flat triangles: corner i with the corner before
// it (at the same place) and the next kept corner.
void AppendRepeatedCorners(sweep_outline const &S, int Count, std::vector<int> &Out) {
  int NextKept = 0;  // after the last corner comes corner 0, always kept
  size_t k = S.Kept.size();
  for (int i = Count - 1; i > 0; --i) {
    if (k > 0 && S.Kept[k - 1] == i) {
      NextKept = i;
      --k;
      continue;
    }
    Out.insert(Out.end(), {i - 1, i, NextKept});
  }
}

// Sweeps one outline of no repeated positions but its consecutive ones,
// appending Count - 2 triangles; false when the sweep cannot go through.
bool SweepMadeOutline(sweep_outline const &S, int Count, std::vector<int> &Out) {
  size_t const Start = Out.size();
  std::vector<int> Diagonals;
  if (!FindDiagonals(S, Diagonals) || !SplitPieces(S, Diagonals, Out) || Out.size() - Start != 3 * (size_t)(S.n - 2))
    return false;
  AppendRepeatedCorners(S, Count, Out);
  return true;
}

bool SweepOutline(point const *P, int Count, std::vector<int> &Out) {
  sweep_outline S;
  return Count >= 3 && MakeSweepOutline(P, Count, S) && SweepMadeOutline(S, Count, Out);
}

// An outline that comes back to a position it has been at (a notch whose
// tip lies on another corner, squares touching at a corner) touches itself
// there, where the sweep's order of sides has no answer. Such an outline
// is cut into loops at those positions, each loop ending where it begins,
// and each loop is swept alone. A loop that winds clockwise (a hole
// touching the outline) or lies on a line stays in the outline around it.
struct loop_splitter {
  point const *P;
  int Count;
  std::vector<int> Place;      // per corner: its position's number, -1 when no other corner is there
  std::vector<int> Stack;      // corners of the outline still unsplit, in order
  std::vector<int> Earlier;    // per stack entry: the entry of its position below it, or -1
  std::vector<int> LastEntry;  // per position: its highest stack entry, or -1
  std::int64_t Measured = 0;   // corners of loops measured, bounded so the cutting stays linear
  std::vector<point> Q;        // the loop being swept
  std::vector<int> Loop;

  // Numbers the positions of more than one corner (consecutive repeats
  // included); false when there are none.
  bool NumberPlaces() {
    // Sorted by value, not through the corner numbers: far fewer cache misses.
    struct placed {
      double x, y;
      int i;
    };
    std::vector<placed> Order((size_t)Count);
    for (int i = 0; i < Count; ++i) Order[(size_t)i] = {P[i].x, P[i].y, i};
    std::sort(Order.begin(), Order.end(), [](placed const &a, placed const &b) {
      if (a.x != b.x) return a.x < b.x;
      if (a.y != b.y) return a.y < b.y;
      return a.i < b.i;
    });
    Place.assign((size_t)Count, -1);
    int Places = 0;
    for (size_t k = 0; k < Order.size();) {
      size_t End = k + 1;
      while (End < Order.size() && Order[End].x == Order[k].x && Order[End].y == Order[k].y) ++End;
      if (End - k > 1) {
        for (size_t j = k; j < End; ++j) Place[(size_t)Order[j].i] = Places;
        ++Places;
      }
      k = End;
    }
    LastEntry.assign((size_t)Places, -1);
    return Places > 0;
  }

  void Push(int Corner) {
    int const Where = Place[(size_t)Corner];
    Earlier.push_back(Where < 0 ? -1 : LastEntry[(size_t)Where]);
    if (Where >= 0) LastEntry[(size_t)Where] = (int)Stack.size();
    Stack.push_back(Corner);
  }
  void Pop() {
    int const Where = Place[(size_t)Stack.back()];
    if (Where >= 0) LastEntry[(size_t)Where] = Earlier.back();
    Stack.pop_back();
    Earlier.pop_back();
  }

  // Whether the loop Stack[Entry..] + Corner turns counter-clockwise or
  // lies on one line (a spike of no width), so it can be split off.
  bool CanSplitOff(size_t Entry, int Corner) {
    size_t const Size = Stack.size() - Entry + 1;
    if ((Measured += (std::int64_t)Size) > 8 * (std::int64_t)Count) return false;
    point const X = P[Corner];
    double Twice = 0;
    bool OnALine = true;
    size_t Far = Entry;  // a corner away from X, if any
    for (size_t k = Entry; k + 1 < Stack.size(); ++k) {
      point const a = P[Stack[k]], b = P[Stack[k + 1]];
      Twice += (a.x - X.x) * (b.y - X.y) - (a.y - X.y) * (b.x - X.x);
      if (Far == Entry && (b.x != X.x || b.y != X.y)) Far = k + 1;
    }
    for (size_t k = Entry; k < Stack.size() && OnALine; ++k)
      OnALine = FbxPlaneOrientation(X, P[Stack[Far]], P[Stack[k]]) == 0;
    return Twice > 0 || OnALine;
  }

  // Triangles of the loop Loop[0..]: swept, or flat from its first corner
  // when it lies on one line.
  bool SplitLoop(std::vector<int> &Out) {
    int const Size = (int)Loop.size();
    if (Size < 3) return true;
    Q.resize((size_t)Size);
    for (int k = 0; k < Size; ++k) Q[(size_t)k] = P[Loop[(size_t)k]];
    size_t const Start = Out.size();
    if (!SweepOutline(Q.data(), Size, Out)) {
      bool OnALine = true;
      int Far = 0;
      for (int k = 1; k < Size && Far == 0; ++k)
        if (Q[(size_t)k].x != Q[0].x || Q[(size_t)k].y != Q[0].y) Far = k;
      for (int k = 0; k < Size && OnALine; ++k) OnALine = FbxPlaneOrientation(Q[0], Q[(size_t)Far], Q[(size_t)k]) == 0;
      if (!OnALine) return false;
      for (int k = 1; k + 1 < Size; ++k) Out.insert(Out.end(), {0, k, k + 1});
    }
    for (size_t t = Start; t < Out.size(); ++t) Out[t] = Loop[(size_t)Out[t]];
    return true;
  }

  // Splits off the loops; false when the outline has none.
  bool FindLoops(std::vector<std::vector<int>> &Loops) {
    if (!NumberPlaces()) return false;
    // Corners closing the outline onto its first position close no loop.
    int Tail = Count;
    while (Tail > 1 && P[Tail - 1].x == P[0].x && P[Tail - 1].y == P[0].y) --Tail;
    for (int k = 0; k < Count; ++k) {
      int const Where = Place[(size_t)k];
      int const Entry = Where < 0 || k >= Tail ? -1 : LastEntry[(size_t)Where];
      if (Entry >= 0 && (size_t)Entry + 1 < Stack.size() && CanSplitOff((size_t)Entry, k)) {
        Loops.emplace_back(Stack.begin() + Entry, Stack.end());
        Loops.back().push_back(k);
        while (Stack.size() > (size_t)Entry + 1) Pop();
      }
      Push(k);
    }
    if (Loops.empty()) return false;
    Loops.push_back(Stack);
    return true;
  }
};
}  // namespace

bool SweepFbxPolygon(point const *P, int Count, std::vector<int> &Out) {
  size_t const Start = Out.size();
  sweep_outline S;
  if (Count < 3 || !MakeSweepOutline(P, Count, S)) return false;
  Out.reserve(Start + 3 * (size_t)(Count - 2));
  loop_splitter Splitter = {P, Count, {}, {}, {}, {}, 0, {}, {}};
  std::vector<std::vector<int>> Loops;
  bool Swept = true;
  if (!S.Touches || !Splitter.FindLoops(Loops)) Swept = SweepMadeOutline(S, Count, Out);
  for (size_t k = 0; k < Loops.size() && Swept; ++k) {
    Splitter.Loop.swap(Loops[k]);
    Swept = Splitter.SplitLoop(Out);
  }
  if (!Swept || Out.size() - Start != 3 * (size_t)(Count - 2)) {
    Out.resize(Start);
    return false;
  }
  return true;
}
