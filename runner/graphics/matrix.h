// 4 x 4 matrices in the left-handed, row-vector convention of the game's 3D functions
// (a point is transformed as v x M), with the formulas that games' 3D code was written
// against, so that cameras and transforms that games set up come out the same.
#pragma once

namespace kv {

struct Matrix {
  float m[4][4];
  const float* Data() const { return &m[0][0]; }
};

struct Vec3 {
  double x, y, z;
};

Matrix MatrixIdentity();
Matrix MatrixScaling(double x, double y, double z);
Matrix MatrixTranslation(double x, double y, double z);
Matrix MatrixRotationX(double radians);
Matrix MatrixRotationY(double radians);
Matrix MatrixRotationZ(double radians);
Matrix MatrixRotationAxis(Vec3 axis, double radians);
// a x b: b's transformation applies after a's.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up);
Matrix MatrixPerspectiveFovLH(double fovy, double aspect, double zn, double zf);
Matrix MatrixPerspectiveLH(double w, double h, double zn, double zf);
Matrix MatrixOrthoLH(double w, double h, double zn, double zf);

}  // namespace kv
