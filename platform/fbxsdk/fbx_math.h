#ifndef FBX_MATH_H
#define FBX_MATH_H
// Vectors, colours, quaternions and matrices of the FBX layer, all double.
//
// Matrix convention: the SDK's. An FbxAMatrix / FbxMatrix holds mData[row]
// with the translation in row 3; a point transforms as the row vector
// [x y z 1] times the matrix. In the math of the docs (column vectors) the
// matrix is the transpose, so `A * B` means "apply B, then A", and
// Global = ParentGlobal * Local. Angles are in degrees; Euler angles are
// applied X, then Y, then Z unless an order is given.
#include "fbx_core.h"

class FbxVector4 {
 public:
  double mData[4] = {0.0, 0.0, 0.0, 1.0};
  FbxVector4() = default;
  FbxVector4(double pX, double pY, double pZ, double pW = 1.0) { Set(pX, pY, pZ, pW); }
  FbxVector4(const FbxDouble3 &pValue) { Set(pValue[0], pValue[1], pValue[2], 1.0); }
  FbxVector4(const FbxDouble4 &pValue) { Set(pValue[0], pValue[1], pValue[2], pValue[3]); }
  void Set(double pX, double pY, double pZ, double pW = 1.0) {
    mData[0] = pX; mData[1] = pY; mData[2] = pZ; mData[3] = pW;
  }
  double &operator[](int pIndex) { return mData[pIndex]; }
  double const &operator[](int pIndex) const { return mData[pIndex]; }
  double *Buffer() { return mData; }
  double const *Buffer() const { return mData; }
  operator FbxDouble3() const { return FbxDouble3(mData[0], mData[1], mData[2]); }
  // Component-wise arithmetic on all four components.
  FbxVector4 operator+(const FbxVector4 &pOther) const;
  FbxVector4 operator-(const FbxVector4 &pOther) const;
  FbxVector4 operator*(const FbxVector4 &pOther) const;
  FbxVector4 operator*(double pFactor) const;
  FbxVector4 operator/(double pDivisor) const;
  FbxVector4 operator-() const;
  FbxVector4 &operator+=(const FbxVector4 &pOther);
  FbxVector4 &operator-=(const FbxVector4 &pOther);
  FbxVector4 &operator*=(double pFactor);
  bool operator==(const FbxVector4 &pOther) const;
  bool operator!=(const FbxVector4 &pOther) const { return !(*this == pOther); }
  // Of x, y, z only.
  double DotProduct(const FbxVector4 &pOther) const;
  FbxVector4 CrossProduct(const FbxVector4 &pOther) const;  // w = 1
  double Length() const;
  double SquareLength() const;
  // Scales x, y, z to length 1 (unchanged when the length is 0); returns the old length.
  double Normalize();
};

class FbxVector2 {
 public:
  double mData[2] = {0.0, 0.0};
  FbxVector2() = default;
  FbxVector2(double pX, double pY) { mData[0] = pX; mData[1] = pY; }
  double &operator[](int pIndex) { return mData[pIndex]; }
  double const &operator[](int pIndex) const { return mData[pIndex]; }
  double *Buffer() { return mData; }
  bool operator==(const FbxVector2 &pOther) const { return mData[0] == pOther.mData[0] && mData[1] == pOther.mData[1]; }
};

class FbxColor {
 public:
  double mRed = 0.0, mGreen = 0.0, mBlue = 0.0, mAlpha = 1.0;
  FbxColor() = default;
  FbxColor(double pRed, double pGreen, double pBlue, double pAlpha = 1.0)
      : mRed(pRed), mGreen(pGreen), mBlue(pBlue), mAlpha(pAlpha) {}
  void Set(double pRed, double pGreen, double pBlue, double pAlpha = 1.0) {
    mRed = pRed; mGreen = pGreen; mBlue = pBlue; mAlpha = pAlpha;
  }
  double &operator[](int pIndex);
  double operator[](int pIndex) const;
};

// (x, y, z, w) with w the real part; identity (0, 0, 0, 1).
class FbxQuaternion {
 public:
  double mData[4] = {0.0, 0.0, 0.0, 1.0};
  FbxQuaternion() = default;
  FbxQuaternion(double pX, double pY, double pZ, double pW = 1.0) { Set(pX, pY, pZ, pW); }
  void Set(double pX, double pY, double pZ, double pW = 1.0) {
    mData[0] = pX; mData[1] = pY; mData[2] = pZ; mData[3] = pW;
  }
  double &operator[](int pIndex) { return mData[pIndex]; }
  double const &operator[](int pIndex) const { return mData[pIndex]; }
  double GetAt(int pIndex) const { return mData[pIndex]; }
  double *Buffer() { return mData; }
  // Hamilton product: (a * b) rotates by b, then by a.
  FbxQuaternion operator*(const FbxQuaternion &pOther) const;
  FbxQuaternion operator*(double pFactor) const;
  FbxQuaternion operator+(const FbxQuaternion &pOther) const;
  FbxQuaternion operator-(const FbxQuaternion &pOther) const;
  FbxQuaternion operator-() const;
  FbxQuaternion &operator+=(const FbxQuaternion &pOther);
  FbxQuaternion &operator-=(const FbxQuaternion &pOther);
  FbxQuaternion &operator*=(double pFactor);
  bool operator==(const FbxQuaternion &pOther) const;
  double DotProduct(const FbxQuaternion &pOther) const;
  double Length() const;
  double SquareLength() const;
  void Normalize();
  void Conjugate();
  void Inverse();
  // From / to Euler angles in degrees, applied X, then Y, then Z.
  void ComposeSphericalXYZ(const FbxVector4 &pEuler);
  FbxVector4 DecomposeSphericalXYZ() const;
  // Rotates a point (x, y, z) by this unit quaternion.
  FbxVector4 Rotate(const FbxVector4 &pPoint) const;
};

// Affine transform (rotation, scale, shear, translation).
class FbxAMatrix {
 public:
  FbxVector4 mData[4];
  FbxAMatrix() { SetIdentity(); }
  // Translation, Euler rotation (XYZ, degrees) and scaling: T * R * S.
  FbxAMatrix(const FbxVector4 &pT, const FbxVector4 &pR, const FbxVector4 &pS) { SetTRS(pT, pR, pS); }
  void SetIdentity();
  FbxVector4 &operator[](int pRow) { return mData[pRow]; }
  FbxVector4 const &operator[](int pRow) const { return mData[pRow]; }
  double Get(int pRow, int pColumn) const { return mData[pRow][pColumn]; }
  FbxVector4 GetRow(int pRow) const { return mData[pRow]; }
  FbxVector4 GetColumn(int pColumn) const;
  void SetRow(int pRow, const FbxVector4 &pRowValue) { mData[pRow] = pRowValue; }
  void SetT(const FbxVector4 &pT);
  void SetR(const FbxVector4 &pR);
  void SetQ(const FbxQuaternion &pQ);
  void SetS(const FbxVector4 &pS);
  void SetTRS(const FbxVector4 &pT, const FbxVector4 &pR, const FbxVector4 &pS);
  void SetTQS(const FbxVector4 &pT, const FbxQuaternion &pQ, const FbxVector4 &pS);
  FbxVector4 GetT() const;
  // Rotation of the scale-free part as Euler XYZ degrees / as a quaternion.
  FbxVector4 GetR() const;
  FbxQuaternion GetQ() const;
  // Lengths of the three axes (all negated when the matrix mirrors).
  FbxVector4 GetS() const;
  double Determinant() const;
  FbxAMatrix Inverse() const;
  FbxAMatrix Transpose() const;
  FbxAMatrix operator*(const FbxAMatrix &pOther) const;
  FbxAMatrix &operator*=(const FbxAMatrix &pOther);
  bool operator==(const FbxAMatrix &pOther) const;
  bool operator!=(const FbxAMatrix &pOther) const { return !(*this == pOther); }
  // The point (x, y, z, 1) transformed, translation included (w kept).
  FbxVector4 MultT(const FbxVector4 &pVector) const;
  // The direction (x, y, z) transformed without translation.
  FbxVector4 MultR(const FbxVector4 &pVector) const;
  double *Buffer() { return &mData[0][0]; }
};

// General 4x4 matrix (projective); same layout and product as FbxAMatrix.
class FbxMatrix {
 public:
  FbxVector4 mData[4];
  FbxMatrix() { SetIdentity(); }
  FbxMatrix(const FbxAMatrix &pMatrix);
  FbxMatrix(const FbxVector4 &pT, const FbxVector4 &pR, const FbxVector4 &pS);
  void SetIdentity();
  FbxVector4 &operator[](int pRow) { return mData[pRow]; }
  FbxVector4 const &operator[](int pRow) const { return mData[pRow]; }
  double Get(int pRow, int pColumn) const { return mData[pRow][pColumn]; }
  void Set(int pRow, int pColumn, double pValue) { mData[pRow][pColumn] = pValue; }
  FbxVector4 GetRow(int pRow) const { return mData[pRow]; }
  FbxVector4 GetColumn(int pColumn) const;
  void SetTRS(const FbxVector4 &pT, const FbxVector4 &pR, const FbxVector4 &pS);
  double Determinant() const;
  FbxMatrix Inverse() const;
  FbxMatrix Transpose() const;
  FbxMatrix operator*(const FbxMatrix &pOther) const;
  FbxMatrix operator+(const FbxMatrix &pOther) const;
  FbxMatrix operator*(double pFactor) const;
  bool operator==(const FbxMatrix &pOther) const;
  // The full product [x y z w] * M.
  FbxVector4 MultNormalize(const FbxVector4 &pVector) const;
};

// Rigid transform as a unit dual quaternion: rotation first, then translation.
class FbxDualQuaternion {
 public:
  FbxDualQuaternion() : mFirst(0, 0, 0, 1), mSecond(0, 0, 0, 0) {}
  FbxDualQuaternion(const FbxQuaternion &pRotation, const FbxVector4 &pTranslation);
  FbxDualQuaternion(const FbxQuaternion &pFirst, const FbxQuaternion &pSecond, int) : mFirst(pFirst), mSecond(pSecond) {}
  FbxQuaternion &GetFirstQuaternion() { return mFirst; }
  FbxQuaternion &GetSecondQuaternion() { return mSecond; }
  const FbxQuaternion &GetFirstQuaternion() const { return mFirst; }
  const FbxQuaternion &GetSecondQuaternion() const { return mSecond; }
  FbxDualQuaternion operator+(const FbxDualQuaternion &pOther) const;
  FbxDualQuaternion operator-(const FbxDualQuaternion &pOther) const;
  FbxDualQuaternion operator*(double pFactor) const;
  FbxDualQuaternion operator*(const FbxDualQuaternion &pOther) const;
  FbxDualQuaternion &operator+=(const FbxDualQuaternion &pOther);
  FbxDualQuaternion &operator-=(const FbxDualQuaternion &pOther);
  // Divides both parts by the length of the rotation part (unchanged when 0).
  void Normalize();
  // The point (x, y, z) rotated and translated; w kept.
  FbxVector4 Deform(const FbxVector4 &pPoint) const;
  FbxVector4 GetTranslation() const;

 private:
  FbxQuaternion mFirst, mSecond;
};

// Euler rotation orders (FbxEuler::EOrder and the node's rotation order).
enum EFbxRotationOrder {
  eEulerXYZ = 0, eEulerXZY = 1, eEulerYZX = 2, eEulerYXZ = 3, eEulerZXY = 4, eEulerZYX = 5, eSphericXYZ = 6
};
// The rotation of Euler degrees in an order (XYZ: X first), as a matrix.
FbxAMatrix ComposeFbxRotation(const FbxVector4 &pEuler, EFbxRotationOrder pOrder);

#endif
