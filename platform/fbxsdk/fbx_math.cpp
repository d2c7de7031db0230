// Vector, quaternion and matrix arithmetic of the FBX layer.
#include <cmath>

#include "fbx_math.h"
#include "torvex_reproducible_math.h"

namespace {
// Converts the radians from asin and atan2 in GetR back to the degrees the Euler API uses.
const double RadiansToDegrees = 180.0 / 3.14159265358979323846;

typedef double raw4[4][4];

// Plain product of storage matrices: Out = A x B.
void MultiplyRaw(const FbxVector4 *A, const FbxVector4 *B, FbxVector4 *Out) {
  // The product is built in a temporary before it is copied out, so Out may be the same array as A
  // or B. ComposeFbxRotation relies on this when it passes Result.mData as both A and Out.
  FbxVector4 Result[4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double Sum = 0.0;
      for (int k = 0; k < 4; ++k) Sum += A[r][k] * B[k][c];
      Result[r][c] = Sum;
    }
  for (int r = 0; r < 4; ++r) Out[r] = Result[r];
}

void IdentityRaw(FbxVector4 *M) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) M[r][c] = r == c ? 1.0 : 0.0;
}

// Cofactor expansion of the 3x3 matrix [a b c; d e f; g h i] along its first row.
double Determinant3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

double DeterminantRaw(const FbxVector4 *M) {
  double Sum = 0.0;
  for (int c = 0; c < 4; ++c) {
    // Laplace expansion along row 0. C holds the three columns other than c, the minor comes from
    // rows 1..3, and the signs alternate +, -, +, - with c. For the identity only c = 0
    // contributes: 1 * 1 = 1.
    int C[3], n = 0;
    for (int k = 0; k < 4; ++k)
      if (k != c) C[n++] = k;
    double Minor = Determinant3(M[1][C[0]], M[1][C[1]], M[1][C[2]], M[2][C[0]], M[2][C[1]], M[2][C[2]],
                                M[3][C[0]], M[3][C[1]], M[3][C[2]]);
    Sum += (c & 1 ? -1.0 : 1.0) * M[0][c] * Minor;
  }
  return Sum;
}

// Gauss-Jordan with partial pivoting; a singular matrix gives identity.
void InverseRaw(const FbxVector4 *M, FbxVector4 *Out) {
  // Each row is the matrix followed by the identity. Once the left half has been reduced to the
  // identity, the right half holds the inverse.
  double A[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      A[r][c] = M[r][c];
      A[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int Pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[Pivot][c])) Pivot = r;
    // The pivot is the largest magnitude from row c down, so a zero pivot means the whole column
    // below the diagonal is zero. The matrix is then singular.
    if (A[Pivot][c] == 0.0) {
      IdentityRaw(Out);
      return;
    }
    if (Pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(A[c][k], A[Pivot][k]);
    double Scale = 1.0 / A[c][c];
    for (int k = 0; k < 8; ++k) A[c][k] *= Scale;
    // Rows above the pivot are cleared as well as those below, so no back-substitution pass is
    // needed.
    for (int r = 0; r < 4; ++r)
      if (r != c && A[r][c] != 0.0) {
        double Factor = A[r][c];
        for (int k = 0; k < 8; ++k) A[r][k] -= Factor * A[c][k];
      }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Out[r][c] = A[r][c + 4];
}

// Storage matrix of a rotation about one axis (row-vector form). Its sine
// and cosine are the runtime's own, so every build stores the same bits.
void AxisRotationRaw(int Axis, double Degrees, FbxVector4 *M) {
  IdentityRaw(M);
  double c, s;
  SineCosineDegrees(Degrees, &s, &c);
  // i and j are the two other axes in cyclic order: X gives i = 1, j = 2; Z gives i = 0, j = 1.
  // For Z at 90 degrees, the row vector (1, 0, 0) times M is row 0, which is (0, 1, 0).
  int i = (Axis + 1) % 3, j = (Axis + 2) % 3;
  M[i][i] = c;
  M[i][j] = s;
  M[j][i] = -s;
  M[j][j] = c;
}

// Rows 0..2 scaled to unit length: the rotation part of an affine matrix.
void RotationPartRaw(const FbxVector4 *M, double Out[3][3]) {
  for (int r = 0; r < 3; ++r) {
    double Length = std::sqrt(M[r][0] * M[r][0] + M[r][1] * M[r][1] + M[r][2] * M[r][2]);
    // A zero-length row would divide by zero, so it becomes the matching identity row instead. A
    // row (2, 0, 0) becomes (1, 0, 0). Shear is not removed.
    for (int c = 0; c < 3; ++c) Out[r][c] = Length > 0.0 ? M[r][c] / Length : (r == c ? 1.0 : 0.0);
  }
}

FbxQuaternion QuaternionFromRaw(double R[3][3]) {
  // R is in storage form: R[r][c] = column-math element (c, r).
  double m00 = R[0][0], m11 = R[1][1], m22 = R[2][2];
  double m01 = R[1][0], m10 = R[0][1], m02 = R[2][0], m20 = R[0][2], m12 = R[2][1], m21 = R[1][2];
  double Trace = m00 + m11 + m22;
  FbxQuaternion Q;
  // The trace case is used when the trace is positive, otherwise the case of the largest diagonal
  // element. This keeps S away from zero. For the identity the trace is 3, S = 4, and the result
  // is (0, 0, 0, 1).
  if (Trace > 0.0) {
    double S = std::sqrt(Trace + 1.0) * 2.0;
    Q.Set((m21 - m12) / S, (m02 - m20) / S, (m10 - m01) / S, 0.25 * S);
  } else if (m00 > m11 && m00 > m22) {
    double S = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
    Q.Set(0.25 * S, (m01 + m10) / S, (m02 + m20) / S, (m21 - m12) / S);
  } else if (m11 > m22) {
    double S = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
    Q.Set((m01 + m10) / S, 0.25 * S, (m12 + m21) / S, (m02 - m20) / S);
  } else {
    double S = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
    Q.Set((m02 + m20) / S, (m12 + m21) / S, 0.25 * S, (m10 - m01) / S);
  }
  // Normalizing absorbs rounding and rows that are not quite orthogonal.
  Q.Normalize();
  return Q;
}
}  // namespace

// ---- FbxVector4 ----
FbxVector4 FbxVector4::operator+(const FbxVector4 &o) const { return FbxVector4(mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]); }
FbxVector4 FbxVector4::operator-(const FbxVector4 &o) const { return FbxVector4(mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]); }
FbxVector4 FbxVector4::operator*(const FbxVector4 &o) const { return FbxVector4(mData[0] * o[0], mData[1] * o[1], mData[2] * o[2], mData[3] * o[3]); }
FbxVector4 FbxVector4::operator*(double f) const { return FbxVector4(mData[0] * f, mData[1] * f, mData[2] * f, mData[3] * f); }
FbxVector4 FbxVector4::operator/(double d) const { return FbxVector4(mData[0] / d, mData[1] / d, mData[2] / d, mData[3] / d); }
FbxVector4 FbxVector4::operator-() const { return FbxVector4(-mData[0], -mData[1], -mData[2], -mData[3]); }
FbxVector4 &FbxVector4::operator+=(const FbxVector4 &o) { return *this = *this + o; }
FbxVector4 &FbxVector4::operator-=(const FbxVector4 &o) { return *this = *this - o; }
FbxVector4 &FbxVector4::operator*=(double f) { return *this = *this * f; }
bool FbxVector4::operator==(const FbxVector4 &o) const {
  return mData[0] == o[0] && mData[1] == o[1] && mData[2] == o[2] && mData[3] == o[3];
}
double FbxVector4::DotProduct(const FbxVector4 &o) const { return mData[0] * o[0] + mData[1] * o[1] + mData[2] * o[2]; }
FbxVector4 FbxVector4::CrossProduct(const FbxVector4 &o) const {
  return FbxVector4(mData[1] * o[2] - mData[2] * o[1], mData[2] * o[0] - mData[0] * o[2], mData[0] * o[1] - mData[1] * o[0]);
}
double FbxVector4::SquareLength() const { return DotProduct(*this); }
double FbxVector4::Length() const { return std::sqrt(SquareLength()); }
double FbxVector4::Normalize() {
  double L = Length();
  if (L > 0.0)
    for (int i = 0; i < 3; ++i) mData[i] /= L;
  return L;
}

// Any index other than 0, 1 or 2, negative ones included, selects alpha; index 7 reads mAlpha.
double &FbxColor::operator[](int i) { return i == 0 ? mRed : i == 1 ? mGreen : i == 2 ? mBlue : mAlpha; }
double FbxColor::operator[](int i) const { return i == 0 ? mRed : i == 1 ? mGreen : i == 2 ? mBlue : mAlpha; }

// ---- FbxQuaternion ----
FbxQuaternion FbxQuaternion::operator*(const FbxQuaternion &b) const {
  const double *a = mData;
  // Hamilton product with the real part stored last: the vector part is a.w*b.v + b.w*a.v + a.v x
  // b.v, and the real part is a.w*b.w - a.v.b.v.
  return FbxQuaternion(a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                       a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                       a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                       a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]);
}
FbxQuaternion FbxQuaternion::operator*(double f) const { return FbxQuaternion(mData[0] * f, mData[1] * f, mData[2] * f, mData[3] * f); }
FbxQuaternion FbxQuaternion::operator+(const FbxQuaternion &o) const { return FbxQuaternion(mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]); }
FbxQuaternion FbxQuaternion::operator-(const FbxQuaternion &o) const { return FbxQuaternion(mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]); }
FbxQuaternion FbxQuaternion::operator-() const { return FbxQuaternion(-mData[0], -mData[1], -mData[2], -mData[3]); }
FbxQuaternion &FbxQuaternion::operator+=(const FbxQuaternion &o) { return *this = *this + o; }
FbxQuaternion &FbxQuaternion::operator-=(const FbxQuaternion &o) { return *this = *this - o; }
FbxQuaternion &FbxQuaternion::operator*=(double f) { return *this = *this * f; }
bool FbxQuaternion::operator==(const FbxQuaternion &o) const {
  return mData[0] == o[0] && mData[1] == o[1] && mData[2] == o[2] && mData[3] == o[3];
}
double FbxQuaternion::DotProduct(const FbxQuaternion &o) const {
  return mData[0] * o[0] + mData[1] * o[1] + mData[2] * o[2] + mData[3] * o[3];
}
double FbxQuaternion::SquareLength() const { return DotProduct(*this); }
double FbxQuaternion::Length() const { return std::sqrt(SquareLength()); }
void FbxQuaternion::Normalize() {
  double L = Length();
  // A zero quaternion is left as zero.
  if (L > 0.0) *this = *this * (1.0 / L);
}
void FbxQuaternion::Conjugate() { mData[0] = -mData[0], mData[1] = -mData[1], mData[2] = -mData[2]; }
void FbxQuaternion::Inverse() {
  double S = SquareLength();
  Conjugate();
  // The conjugate divided by the squared length. For a unit quaternion this is just the conjugate,
  // and a zero quaternion stays zero.
  if (S > 0.0) *this = *this * (1.0 / S);
}
void FbxQuaternion::ComposeSphericalXYZ(const FbxVector4 &pEuler) {
  FbxAMatrix M;
  // The conversion goes through a rotation matrix, so it shares SetR's axis order and GetQ's case
  // choice.
  M.SetR(pEuler);
  *this = M.GetQ();
}
FbxVector4 FbxQuaternion::DecomposeSphericalXYZ() const {
  FbxAMatrix M;
  M.SetQ(*this);
  return M.GetR();
}
// Computes q p q* with p as a pure quaternion. A non-unit q scales the result by its squared
// length. The input w is passed through unchanged.
FbxVector4 FbxQuaternion::Rotate(const FbxVector4 &p) const {
  FbxQuaternion P(p[0], p[1], p[2], 0.0), C = *this;
  C.Conjugate();
  FbxQuaternion R = *this * P * C;
  return FbxVector4(R[0], R[1], R[2], p[3]);
}

// ---- FbxAMatrix ----
void FbxAMatrix::SetIdentity() { IdentityRaw(mData); }
FbxVector4 FbxAMatrix::GetColumn(int c) const { return FbxVector4(mData[0][c], mData[1][c], mData[2][c], mData[3][c]); }

// Only row 3 changes; w is forced to 1, so rotation and scale stay as they were.
void FbxAMatrix::SetT(const FbxVector4 &t) { mData[3].Set(t[0], t[1], t[2], 1.0); }
FbxVector4 FbxAMatrix::GetT() const { return FbxVector4(mData[3][0], mData[3][1], mData[3][2], 1.0); }

void FbxAMatrix::SetR(const FbxVector4 &r) {
  // ComposeFbxRotation rebuilds the whole matrix, so the translation row is saved first and
  // restored afterwards. Any scale or shear in rows 0..2 is replaced.
  FbxVector4 T = mData[3];
  *this = ComposeFbxRotation(r, eEulerXYZ);
  mData[3] = T;
}

void FbxAMatrix::SetQ(const FbxQuaternion &pQ) {
  FbxQuaternion q = pQ;
  // A zero quaternion stays zero after normalizing and yields the identity rotation, because every
  // term of R becomes 0 except the 1s on the diagonal.
  q.Normalize();
  double x = q[0], y = q[1], z = q[2], w = q[3];
  // Column-math rotation, stored transposed.
  double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                    {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                    {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  // Only rows 0..2 are written, so the translation row is kept.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) mData[r][c] = R[c][r];
    mData[r][3] = 0.0;
  }
}

void FbxAMatrix::SetS(const FbxVector4 &s) {
  // Rows 0..2 become a pure diagonal scale, which drops any rotation. The translation row is
  // restored.
  FbxVector4 T = mData[3];
  SetIdentity();
  for (int i = 0; i < 3; ++i) mData[i][i] = s[i];
  mData[3] = T;
}

void FbxAMatrix::SetTRS(const FbxVector4 &t, const FbxVector4 &r, const FbxVector4 &s) {
  FbxAMatrix R = ComposeFbxRotation(r, eEulerXYZ), S;
  S.SetS(s);
  *this = R * S;
  SetT(t);
}

void FbxAMatrix::SetTQS(const FbxVector4 &t, const FbxQuaternion &q, const FbxVector4 &s) {
  FbxAMatrix R, S;
  R.SetQ(q);
  S.SetS(s);
  *this = R * S;
  SetT(t);
}

FbxVector4 FbxAMatrix::GetS() const {
  // A negative determinant means a mirror, and since the mirrored axis cannot be singled out, all
  // three lengths take the sign. Rows scaled by (-2, 3, 4) give (-2, -3, -4).
  double Sign = Determinant() < 0.0 ? -1.0 : 1.0;
  FbxVector4 S;
  for (int r = 0; r < 3; ++r)
    S[r] = Sign * std::sqrt(mData[r][0] * mData[r][0] + mData[r][1] * mData[r][1] + mData[r][2] * mData[r][2]);
  S[3] = 1.0;
  return S;
}

FbxVector4 FbxAMatrix::GetR() const {
  double R[3][3];
  RotationPartRaw(mData, R);
  // Negating a 3x3 matrix flips the sign of its determinant, which turns a mirrored basis back
  // into a proper rotation. GetQ does the same.
  if (Determinant() < 0.0)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) R[r][c] = -R[r][c];
  // Column-math element (i, j) is R[j][i]; R = Rz * Ry * Rx.
  double SinY = -R[0][2];
  // The clamp keeps asin defined when rounding pushes the value just past 1 or -1.
  SinY = SinY > 1.0 ? 1.0 : SinY < -1.0 ? -1.0 : SinY;
  double X, Y = std::asin(SinY), Z;
  if (std::fabs(SinY) < 0.9999999999) {
    X = std::atan2(R[1][2], R[2][2]);
    Z = std::atan2(R[0][1], R[0][0]);
  } else {
    X = std::atan2(-R[2][1], R[1][1]);
    Z = 0.0;
  }
  return FbxVector4(X * RadiansToDegrees, Y * RadiansToDegrees, Z * RadiansToDegrees, 0.0);
}

FbxQuaternion FbxAMatrix::GetQ() const {
  double R[3][3];
  RotationPartRaw(mData, R);
  if (Determinant() < 0.0)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) R[r][c] = -R[r][c];
  return QuaternionFromRaw(R);
}

double FbxAMatrix::Determinant() const { return DeterminantRaw(mData); }

FbxAMatrix FbxAMatrix::Inverse() const {
  FbxAMatrix Result;
  InverseRaw(mData, Result.mData);
  return Result;
}

FbxAMatrix FbxAMatrix::Transpose() const {
  FbxAMatrix Result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Result.mData[r][c] = mData[c][r];
  return Result;
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix &pOther) const {
  FbxAMatrix Result;
  // The arguments are swapped because storage is the transpose: stored (A * B) = B_s times A_s. A
  // row vector therefore meets pOther first.
  MultiplyRaw(pOther.mData, mData, Result.mData);
  return Result;
}

FbxAMatrix &FbxAMatrix::operator*=(const FbxAMatrix &pOther) { return *this = *this * pOther; }

bool FbxAMatrix::operator==(const FbxAMatrix &o) const {
  // Equality is exact, with no tolerance.
  for (int r = 0; r < 4; ++r)
    if (mData[r] != o.mData[r]) return false;
  return true;
}

FbxVector4 FbxAMatrix::MultT(const FbxVector4 &v) const {
  FbxVector4 Out;
  // The translation row is always added, whatever v[3] is; v[3] is only copied into Out[3].
  for (int c = 0; c < 3; ++c) Out[c] = v[0] * mData[0][c] + v[1] * mData[1][c] + v[2] * mData[2][c] + mData[3][c];
  Out[3] = v[3];
  return Out;
}

FbxVector4 FbxAMatrix::MultR(const FbxVector4 &v) const {
  FbxVector4 Out;
  // Row 3 is skipped, so translation does not apply.
  for (int c = 0; c < 3; ++c) Out[c] = v[0] * mData[0][c] + v[1] * mData[1][c] + v[2] * mData[2][c];
  Out[3] = v[3];
  return Out;
}

FbxAMatrix ComposeFbxRotation(const FbxVector4 &e, EFbxRotationOrder pOrder) {
  static const int Orders[7][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};
  // Row 6 (eSphericXYZ) repeats XYZ, and an order outside 0..6 falls back to XYZ as well.
  // eEulerZYX uses {2, 1, 0}, so Z applies first.
  int Order = pOrder >= 0 && pOrder <= 6 ? (int)pOrder : 0;
  FbxAMatrix Result;
  // Row-vector composition: the first axis of the order applies first.
  for (int i = 0; i < 3; ++i) {
    int Axis = Orders[Order][i];
    FbxVector4 Step[4];
    AxisRotationRaw(Axis, e[Axis], Step);
    // Each step is multiplied on the right in storage form, so the axis taken earlier acts on a
    // row vector before the later ones.
    MultiplyRaw(Result.mData, Step, Result.mData);
  }
  return Result;
}

// ---- FbxMatrix ----
FbxMatrix::FbxMatrix(const FbxAMatrix &m) {
  for (int r = 0; r < 4; ++r) mData[r] = m.mData[r];
}
FbxMatrix::FbxMatrix(const FbxVector4 &t, const FbxVector4 &r, const FbxVector4 &s) { SetTRS(t, r, s); }
void FbxMatrix::SetIdentity() { IdentityRaw(mData); }
FbxVector4 FbxMatrix::GetColumn(int c) const { return FbxVector4(mData[0][c], mData[1][c], mData[2][c], mData[3][c]); }
// Built through FbxAMatrix's TRS, so the composition is the same as that class's.
void FbxMatrix::SetTRS(const FbxVector4 &t, const FbxVector4 &r, const FbxVector4 &s) { *this = FbxMatrix(FbxAMatrix(t, r, s)); }
double FbxMatrix::Determinant() const { return DeterminantRaw(mData); }
FbxMatrix FbxMatrix::Inverse() const {
  FbxMatrix Result;
  InverseRaw(mData, Result.mData);
  return Result;
}
FbxMatrix FbxMatrix::Transpose() const {
  FbxMatrix Result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Result.mData[r][c] = mData[c][r];
  return Result;
}
FbxMatrix FbxMatrix::operator*(const FbxMatrix &pOther) const {
  FbxMatrix Result;
  MultiplyRaw(pOther.mData, mData, Result.mData);
  return Result;
}
FbxMatrix FbxMatrix::operator+(const FbxMatrix &o) const {
  FbxMatrix Result;
  for (int r = 0; r < 4; ++r) Result.mData[r] = mData[r] + o.mData[r];
  return Result;
}
FbxMatrix FbxMatrix::operator*(double f) const {
  FbxMatrix Result;
  for (int r = 0; r < 4; ++r) Result.mData[r] = mData[r] * f;
  return Result;
}
bool FbxMatrix::operator==(const FbxMatrix &o) const {
  for (int r = 0; r < 4; ++r)
    if (mData[r] != o.mData[r]) return false;
  return true;
}
FbxVector4 FbxMatrix::MultNormalize(const FbxVector4 &v) const {
  FbxVector4 Out;
  for (int c = 0; c < 4; ++c)
    Out[c] = v[0] * mData[0][c] + v[1] * mData[1][c] + v[2] * mData[2][c] + v[3] * mData[3][c];
  // The division happens only when w is neither 0 nor 1. A result with w = 0 is left undivided,
  // and (4, 6, 8, 2) becomes (2, 3, 4, 1).
  if (Out[3] != 0.0 && Out[3] != 1.0) {
    for (int c = 0; c < 3; ++c) Out[c] /= Out[3];
    Out[3] = 1.0;
  }
  return Out;
}

// ---- FbxDualQuaternion ----
FbxDualQuaternion::FbxDualQuaternion(const FbxQuaternion &pRotation, const FbxVector4 &t) : mFirst(pRotation) {
  // The dual part is 0.5 * t * r with t as a pure quaternion, which encodes rotating first and
  // then translating. The rotation is not normalized here.
  mSecond = FbxQuaternion(t[0], t[1], t[2], 0.0) * mFirst * 0.5;
}
// The trailing 0 selects the constructor that stores both parts as they are.
FbxDualQuaternion FbxDualQuaternion::operator+(const FbxDualQuaternion &o) const { return FbxDualQuaternion(mFirst + o.mFirst, mSecond + o.mSecond, 0); }
FbxDualQuaternion FbxDualQuaternion::operator-(const FbxDualQuaternion &o) const { return FbxDualQuaternion(mFirst - o.mFirst, mSecond - o.mSecond, 0); }
FbxDualQuaternion FbxDualQuaternion::operator*(double f) const { return FbxDualQuaternion(mFirst * f, mSecond * f, 0); }
FbxDualQuaternion FbxDualQuaternion::operator*(const FbxDualQuaternion &o) const {
  // Dual-number product: (a + eb)(c + ed) = ac + e(ad + bc), since e squared is 0.
  return FbxDualQuaternion(mFirst * o.mFirst, mFirst * o.mSecond + mSecond * o.mFirst, 0);
}
FbxDualQuaternion &FbxDualQuaternion::operator+=(const FbxDualQuaternion &o) { return *this = *this + o; }
FbxDualQuaternion &FbxDualQuaternion::operator-=(const FbxDualQuaternion &o) { return *this = *this - o; }
void FbxDualQuaternion::Normalize() {
  double L = mFirst.Length();
  // Both parts are scaled, so their ratio, and with it the translation, is kept.
  if (L > 0.0) *this = *this * (1.0 / L);
}
FbxVector4 FbxDualQuaternion::GetTranslation() const {
  FbxQuaternion C = mFirst;
  C.Conjugate();
  // This undoes the construction when the real part is a unit quaternion: 2 * (0.5 t r) r* = t.
  FbxQuaternion T = mSecond * C * 2.0;
  return FbxVector4(T[0], T[1], T[2], 1.0);
}
FbxVector4 FbxDualQuaternion::Deform(const FbxVector4 &p) const {
  // The point is rotated by the real part and then the decoded translation is added.
  FbxVector4 R = mFirst.Rotate(p), T = GetTranslation();
  return FbxVector4(R[0] + T[0], R[1] + T[1], R[2] + T[2], p[3]);
}
