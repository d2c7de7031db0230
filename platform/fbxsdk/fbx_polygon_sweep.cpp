// A sweep from the top of the plane down splits a polygon into pieces
// monotone along the sweep by adding diagonals at the corners where the
// outline turns back against it (split corners: reflex, both sides running
// down from them; merge corners: reflex, both sides running up). The
// pieces are then walked as faces of the outline and its diagonals, and
// each piece is split along its two sides from the top.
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
// Its corners follow each other in order, or, once it is cut into loops
// where it touches itself, as NextOf and PrevOf say.
struct sweep_outline {
  std::vector<point> Q;
  std::vector<int> Kept;
  std::vector<int> Rank;  // place of each corner in the sweep, 0 the first
  std::vector<int> NextOf, PrevOf;  // empty: in order
  int n = 0;
  bool Touches = false;  // whether two corners lie at one position
  int Next(int i) const {
    int const *Links = NextOf.data();
    return Links ? Links[i] : i + 1 == n ? 0 : i + 1;
  }
  int Prev(int i) const {
    int const *Links = PrevOf.data();
    return Links ? Links[i] : i == 0 ? n - 1 : i - 1;
  }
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
  // down), negative west; on the line, the same for the corner after v
  // (before it when not AlongNext).
  double Beside(int s, int v, bool AlongNext) const {
    std::vector<point> const &Q = S->Q;
    point const From = Q[(size_t)s], To = Q[(size_t)S->Next(s)];
    double const Turn = FbxPlaneOrientation(From, To, Q[(size_t)v]);
    return Turn != 0 ? Turn : FbxPlaneOrientation(From, To, Q[(size_t)(AlongNext ? S->Next(v) : S->Prev(v))]);
  }
  double CornerBeside(int s, int v) const {
    double const Turn = Beside(s, v, false);
    return Turn != 0 ? Turn : Beside(s, v, true);
  }
  bool operator()(int a, int b) const {
    if (a < 0) return CornerBeside(b, -1 - a) < 0;
    if (b < 0) return CornerBeside(a, -1 - b) > 0;
    if (S->Rank[(size_t)a] < S->Rank[(size_t)b]) return Beside(a, b, true) > 0;
    return Beside(b, a, true) < 0;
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


// Sweeps the outline, all its loops at once (a hole in the loop around
// it), appending Triangles triangles; false when the sweep cannot go
// through or splits it into another count.
bool SweepMadeOutline(sweep_outline const &S, std::int64_t Triangles, std::vector<int> &Out) {
  size_t const Start = Out.size();
  std::vector<int> Diagonals;
  return Triangles > 0 && FindDiagonals(S, Diagonals) && SplitPieces(S, Diagonals, Out) &&
         (std::int64_t)(Out.size() - Start) == 3 * Triangles;
}

// Where the outline comes back to a position it has been at (squares
// touching at a corner, a hole meeting the outline, petals meeting at one
// point), the sweep's order of sides has no answer for the visits whose
// insides overlap there. So the sides at such a position are paired anew
// by angle: a side coming in goes on along the side leaving nearest
// clockwise of it, and the inside between them is a wedge no other visit
// enters. The outline then falls into loops that touch without overlap,
// whichever corner it starts at and whichever of its loops closes first,
// and the sweep takes them all at once, holes in the loops around them.
// Of sides along one line, the one coming in is taken first: a bridge of
// no width between a hole and the outline stays a bridge, and a spike of
// no width falls off as a loop of its own.
struct touching_side {
  int Corner;    // the visit at the position
  bool Leaving;  // the side to the visit's next corner, else from its previous one
};

// The corners at each position of more than one corner (one run per
// position, in sweep order), and per corner its run or -1.
struct touching_places {
  std::vector<int> Corners;
  std::vector<int> Begin;  // per run its first place in Corners, and the end
  std::vector<int> RunOf;
};

bool SamePlace(sweep_outline const &S, int a, int b) {
  return S.Q[(size_t)a].x == S.Q[(size_t)b].x && S.Q[(size_t)a].y == S.Q[(size_t)b].y;
}

void FindTouchingPlaces(sweep_outline const &S, std::vector<int> const &Order, touching_places &T) {
  T.RunOf.assign((size_t)S.n, -1);
  for (int r = 0; r < S.n;) {
    int End = r + 1;
    while (End < S.n && SamePlace(S, Order[(size_t)r], Order[(size_t)End])) ++End;
    if (End - r > 1) {
      for (int k = r; k < End; ++k) {
        T.RunOf[(size_t)Order[(size_t)k]] = (int)T.Begin.size();
        T.Corners.push_back(Order[(size_t)k]);
      }
      T.Begin.push_back((int)T.Corners.size() - (End - r));
    }
    r = End;
  }
  T.Begin.push_back((int)T.Corners.size());
}

// The sides at position O counter-clockwise from east; along one line,
// coming in before leaving.
void SortSidesAround(sweep_outline const &S, point O, std::vector<touching_side> &Sides) {
  auto Far = [&S](touching_side a) { return S.Q[(size_t)(a.Leaving ? S.Next(a.Corner) : S.Prev(a.Corner))]; };
  auto Half = [O](point D) { return D.y > O.y || (D.y == O.y && D.x > O.x) ? 0 : 1; };
  std::sort(Sides.begin(), Sides.end(), [&](touching_side a, touching_side b) {
    point const A = Far(a), B = Far(b);
    int const HalfA = Half(A), HalfB = Half(B);
    if (HalfA != HalfB) return HalfA < HalfB;
    double const Turn = FbxPlaneOrientation(O, A, B);
    if (Turn != 0) return Turn > 0;
    if (a.Leaving != b.Leaving) return !a.Leaving;
    return a.Corner < b.Corner;
  });
}

// Pairs the sorted sides as brackets, leaving ones opening, from where
// every bracket closes after it opens: each side coming in with the
// nearest leaving one clockwise not yet taken. NextOf[corner of the side
// coming in] becomes the corner the leaving side runs to.
void PairSides(sweep_outline const &S, std::vector<touching_side> const &Sides, std::vector<int> &Open,
               std::vector<int> &NextOf) {
  size_t const m = Sides.size();
  size_t Begin = 0;
  for (int Depth = 0, Lowest = 0, k = 0; k < (int)m; ++k) {
    Depth += Sides[(size_t)k].Leaving ? 1 : -1;
    if (Depth < Lowest) Lowest = Depth, Begin = (size_t)k + 1;
  }
  Open.clear();
  for (size_t j = 0; j < m; ++j) {
    touching_side const &Side = Sides[(Begin + j) % m];
    if (Side.Leaving) {
      Open.push_back(Side.Corner);
      continue;
    }
    NextOf[(size_t)Side.Corner] = S.Next(Open.back());
    Open.pop_back();
  }
}

// Pairs the sides at every touching position; S's corners then follow
// each other as NextOf and PrevOf say.
void PairSidesByAngle(sweep_outline &S, touching_places const &T) {
  std::vector<int> NextOf((size_t)S.n);
  for (int i = 0; i < S.n; ++i) NextOf[(size_t)i] = S.Next(i);
  std::vector<touching_side> Sides;
  std::vector<int> Open;
  for (size_t Run = 0; Run + 1 < T.Begin.size(); ++Run) {
    Sides.clear();
    for (int k = T.Begin[Run]; k < T.Begin[Run + 1]; ++k)
      Sides.insert(Sides.end(), {{T.Corners[(size_t)k], true}, {T.Corners[(size_t)k], false}});
    SortSidesAround(S, S.Q[(size_t)T.Corners[(size_t)T.Begin[Run]]], Sides);
    PairSides(S, Sides, Open, NextOf);
  }
  S.PrevOf.resize((size_t)S.n);
  for (int i = 0; i < S.n; ++i) S.PrevOf[(size_t)NextOf[(size_t)i]] = i;
  S.NextOf.swap(NextOf);
}

// Cuts off the tips of spikes and cracks of no width (a corner whose two
// sides run back to one position, the sweep's order of sides has no
// answer there), again where a cut leaves a new tip: the tip and the
// corner after it leave the outline as two flat triangles. Removed says
// which corners left.
void CutOffTips(sweep_outline &S, std::vector<char> &Removed, std::vector<int> &Out) {
  Removed.assign((size_t)S.n, 0);
  std::vector<int> Waiting;
  for (int i = 0; i < S.n; ++i) Waiting.push_back(i);
  while (!Waiting.empty()) {
    int const Tip = Waiting.back();
    Waiting.pop_back();
    int const Before = S.Prev(Tip), After = S.Next(Tip), Beyond = S.Next(After);
    // A loop of the tip and two corners at one position lies on a line.
    if (Removed[(size_t)Tip] || Before == After || !SamePlace(S, Before, After) || Beyond == Before) continue;
    Out.insert(Out.end(), {S.Kept[(size_t)Before], S.Kept[(size_t)Tip], S.Kept[(size_t)After],
                           S.Kept[(size_t)Before], S.Kept[(size_t)After], S.Kept[(size_t)Beyond]});
    Removed[(size_t)Tip] = Removed[(size_t)After] = 1;
    S.NextOf[(size_t)Before] = Beyond;
    S.PrevOf[(size_t)Beyond] = Before;
    Waiting.push_back(Before);
  }
}

// Whether the corners Loop[0..Size-1] lie on one line.
bool LiesOnALine(sweep_outline const &S, int const *Loop, int Size) {
  point const O = S.Q[(size_t)Loop[0]];
  int Far = 0;
  for (int k = 1; k < Size && Far == 0; ++k)
    if (S.Q[(size_t)Loop[k]].x != O.x || S.Q[(size_t)Loop[k]].y != O.y) Far = k;
  for (int k = 1; k < Size; ++k)
    if (FbxPlaneOrientation(O, S.Q[(size_t)Loop[Far]], S.Q[(size_t)Loop[k]]) != 0) return false;
  return true;
}

// Twice the area the loop winds round counter-clockwise.
double TwiceLoopArea(sweep_outline const &S, int const *Loop, int Size) {
  point const O = S.Q[(size_t)Loop[0]];
  double Twice = 0;
  for (int k = 1; k + 1 < Size; ++k) {
    point const a = S.Q[(size_t)Loop[k]], b = S.Q[(size_t)Loop[k + 1]];
    Twice += (a.x - O.x) * (b.y - O.y) - (a.y - O.y) * (b.x - O.x);
  }
  return Twice;
}

// The outline's loops, one after the other.
struct outline_loops {
  std::vector<int> Corners;
  std::vector<int> Begin;  // per loop its first place in Corners, and the end
  std::vector<char> Flat;  // per loop whether it lies on one line
  std::vector<char> Swept; // per corner whether its loop is swept
  int SweptCorners = 0;
  std::int64_t Triangles = 0;  // what the sweep of the loops that are not flat makes
};

// Walks the loops of the corners not Removed; false when one that does
// not lie on a line encloses no area (the outline crosses itself there).
bool FindLoops(sweep_outline const &S, std::vector<char> const &Removed, outline_loops &L) {
  L.Swept.assign((size_t)S.n, 0);
  std::vector<char> Seen(Removed);
  std::int64_t Winding = 0;  // loops winding counter-clockwise less those winding clockwise
  for (int i = 0; i < S.n; ++i) {
    if (Seen[(size_t)i]) continue;
    int const Begin = (int)L.Corners.size();
    for (int At = i; !Seen[(size_t)At]; At = S.Next(At)) {
      Seen[(size_t)At] = 1;
      L.Corners.push_back(At);
    }
    int const Size = (int)L.Corners.size() - Begin;
    L.Begin.push_back(Begin);
    bool const Flat = Size < 3 || LiesOnALine(S, &L.Corners[(size_t)Begin], Size);
    L.Flat.push_back(Flat);
    if (Flat) continue;
    for (int k = Begin; k < Begin + Size; ++k) L.Swept[(size_t)L.Corners[(size_t)k]] = 1;
    L.SweptCorners += Size;
    double const Twice = TwiceLoopArea(S, &L.Corners[(size_t)Begin], Size);
    if (Twice == 0) return false;
    Winding += Twice > 0 ? 1 : -1;
  }
  L.Begin.push_back((int)L.Corners.size());
  // A sweep of c loops round their insides and h round holes in them
  // makes n + 2 h - 2 c triangles.
  L.Triangles = L.SweptCorners - 2 * Winding;
  return true;
}

// The outline of the corners of loops that do not lie on a line, ranked
// as in S.
void KeepSweptLoops(sweep_outline const &S, std::vector<int> const &Order, std::vector<char> const &Swept,
                    sweep_outline &Kept) {
  std::vector<int> Number((size_t)S.n, -1);
  for (int i = 0; i < S.n; ++i)
    if (Swept[(size_t)i]) {
      Number[(size_t)i] = Kept.n++;
      Kept.Q.push_back(S.Q[(size_t)i]);
      Kept.Kept.push_back(S.Kept[(size_t)i]);
    }
  Kept.Rank.resize((size_t)Kept.n);
  Kept.NextOf.resize((size_t)Kept.n);
  Kept.PrevOf.resize((size_t)Kept.n);
  int Rank = 0;
  for (int Corner : Order)
    if (Swept[(size_t)Corner]) Kept.Rank[(size_t)Number[(size_t)Corner]] = Rank++;
  for (int i = 0; i < S.n; ++i)
    if (Swept[(size_t)i]) {
      Kept.NextOf[(size_t)Number[(size_t)i]] = Number[(size_t)S.Next(i)];
      Kept.PrevOf[(size_t)Number[(size_t)i]] = Number[(size_t)S.Prev(i)];
    }
}

// Flat triangles of two corners at one position and a third, Wanted of
// them, first one for each loop of two corners (which has no triangle of
// its own), so every corner is in a triangle; false when there are too
// few such triangles.
bool AppendTouchingFlats(sweep_outline const &S, touching_places const &T, outline_loops const &L,
                         std::int64_t Wanted, std::vector<int> &Out) {
  auto Emit = [&](int a, int b, int c) {
    Out.insert(Out.end(), {S.Kept[(size_t)a], S.Kept[(size_t)b], S.Kept[(size_t)c]});
    --Wanted;
  };
  for (size_t Loop = 0; Loop + 1 < L.Begin.size(); ++Loop) {
    if (L.Begin[Loop + 1] - L.Begin[Loop] != 2) continue;
    int const a = L.Corners[(size_t)L.Begin[Loop]], b = L.Corners[(size_t)L.Begin[Loop] + 1];
    int const At = T.RunOf[(size_t)a] >= 0 ? a : b, Run = T.RunOf[(size_t)At];
    if (Run < 0 || Wanted <= 0) return false;
    int const Other = T.Corners[(size_t)T.Begin[(size_t)Run]] != At ? T.Corners[(size_t)T.Begin[(size_t)Run]]
                                                                     : T.Corners[(size_t)T.Begin[(size_t)Run] + 1];
    Emit(Other, a, b);
  }
  for (int Round = 0; Round < 2; ++Round)
    for (size_t Run = 0; Run + 1 < T.Begin.size(); ++Run) {
      int const First = T.Corners[(size_t)T.Begin[Run]];
      for (int k = T.Begin[Run] + 1; k < T.Begin[Run + 1] && Wanted > 0; ++k) {
        int const Corner = T.Corners[(size_t)k];
        int const After = S.Next(Corner), Before = S.Prev(Corner);
        int const Near = Round == 0 ? After : Before, Far = Round == 0 ? Before : After;
        int const Third = Near != First ? Near : Far;
        if (Third != First) Emit(First, Corner, Third);
      }
    }
  return Wanted == 0;
}

// Sweeps an outline that touches itself: its sides paired by angle where
// it does, its loops that lie on a line fanned flat, the rest swept at
// once, and flat triangles at the touching positions for the count.
bool SweepTouchingOutline(sweep_outline &S, std::vector<int> &Out) {
  std::vector<int> Order((size_t)S.n);
  for (int i = 0; i < S.n; ++i) Order[(size_t)S.Rank[(size_t)i]] = i;
  touching_places T;
  FindTouchingPlaces(S, Order, T);
  PairSidesByAngle(S, T);
  size_t const Start = Out.size();
  std::vector<char> Removed;
  CutOffTips(S, Removed, Out);
  outline_loops L;
  if (!FindLoops(S, Removed, L)) return false;
  std::int64_t Made = (std::int64_t)(Out.size() - Start) / 3;
  if (L.SweptCorners > 0) {
    bool const AllSwept = L.SweptCorners == S.n;
    sweep_outline Kept;
    if (!AllSwept) KeepSweptLoops(S, Order, L.Swept, Kept);
    if (!SweepMadeOutline(AllSwept ? S : Kept, L.Triangles, Out)) return false;
    Made += L.Triangles;
  }
  for (size_t Loop = 0; Loop + 1 < L.Begin.size(); ++Loop) {
    if (!L.Flat[Loop]) continue;
    int const *Corners = &L.Corners[(size_t)L.Begin[Loop]];
    int const Size = L.Begin[Loop + 1] - L.Begin[Loop];
    for (int k = 1; k + 1 < Size; ++k, ++Made)
      Out.insert(Out.end(), {S.Kept[(size_t)Corners[0]], S.Kept[(size_t)Corners[k]], S.Kept[(size_t)Corners[k + 1]]});
  }
  return AppendTouchingFlats(S, T, L, S.n - 2 - Made, Out);
}
}  // namespace

bool SweepFbxPolygon(point const *P, int Count, std::vector<int> &Out) {
  size_t const Start = Out.size();
  sweep_outline S;
  if (Count < 3 || !MakeSweepOutline(P, Count, S)) return false;
  Out.reserve(Start + 3 * (size_t)(Count - 2));
  bool const Swept = S.Touches ? SweepTouchingOutline(S, Out) : SweepMadeOutline(S, S.n - 2, Out);
  if (Swept) AppendRepeatedCorners(S, Count, Out);
  if (!Swept || Out.size() - Start != 3 * (size_t)(Count - 2)) {
    Out.resize(Start);
    return false;
  }
  return true;
}
