/*
 * Builders for 4 x 4 float matrices in the row-vector convention. Translation sits in the fourth
 * row, and each rotation puts its sine terms where a row vector multiplied from the left picks
 * them up. Every entry is computed in double and narrowed to float when it is stored. Only
 * MatrixMultiply computes in float.
 */
#include "graphics/matrix.h"

#include <cmath>

namespace kv {

namespace {

Vec3 Normalize(Vec3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero-length vector comes back unchanged instead of being divided by zero.
  if (l == 0.0) return v;
  return {v.x / l, v.y / l, v.z / l};
}
Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Matrix{} value-initialises all sixteen floats to 0.
Matrix Zero() { return Matrix{}; }

}  // namespace

Matrix MatrixIdentity() {
  Matrix r = Zero();
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

Matrix MatrixScaling(double x, double y, double z) {
  Matrix r = MatrixIdentity();
  r.m[0][0] = float(x);
  r.m[1][1] = float(y);
  r.m[2][2] = float(z);
  return r;
}

Matrix MatrixTranslation(double x, double y, double z) {
  Matrix r = MatrixIdentity();
  // A point (x, y, z, 1) times this matrix picks up the fourth row, so row 3 adds the offset to
  // each coordinate.
  r.m[3][0] = float(x);
  r.m[3][1] = float(y);
  r.m[3][2] = float(z);
  return r;
}

Matrix MatrixRotationX(double a) {
  Matrix r = MatrixIdentity();
  const float c = float(std::cos(a)), s = float(std::sin(a));
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

Matrix MatrixRotationY(double a) {
  Matrix r = MatrixIdentity();
  const float c = float(std::cos(a)), s = float(std::sin(a));
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

Matrix MatrixRotationZ(double a) {
  Matrix r = MatrixIdentity();
  const float c = float(std::cos(a)), s = float(std::sin(a));
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

Matrix MatrixRotationAxis(Vec3 axis, double a) {
  // The axis is normalised first, so its length does not scale the result. The entries are the
  // axis-angle rotation written for row vectors.
  const Vec3 v = Normalize(axis);
  const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
  Matrix r = MatrixIdentity();
  r.m[0][0] = float(t * v.x * v.x + c);
  r.m[0][1] = float(t * v.x * v.y + s * v.z);
  r.m[0][2] = float(t * v.x * v.z - s * v.y);
  r.m[1][0] = float(t * v.x * v.y - s * v.z);
  r.m[1][1] = float(t * v.y * v.y + c);
  r.m[1][2] = float(t * v.y * v.z + s * v.x);
  r.m[2][0] = float(t * v.x * v.z + s * v.y);
  r.m[2][1] = float(t * v.y * v.z - s * v.x);
  r.m[2][2] = float(t * v.z * v.z + c);
  return r;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
  Matrix r = Zero();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      // Entry (i, j) is row i of a dotted with column j of b. So in v x a x b, a acts on the point
      // first.
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
  // The view z axis points from eye to at, and x is up crossed with z. y needs no normalising
  // because z and x are orthogonal unit vectors. The fourth row holds minus each axis dotted with
  // eye, which moves the eye to the origin.
  const Vec3 z = Normalize({at.x - eye.x, at.y - eye.y, at.z - eye.z});
  const Vec3 x = Normalize(Cross(up, z));
  const Vec3 y = Cross(z, x);
  Matrix r = MatrixIdentity();
  r.m[0][0] = float(x.x); r.m[0][1] = float(y.x); r.m[0][2] = float(z.x);
  r.m[1][0] = float(x.y); r.m[1][1] = float(y.y); r.m[1][2] = float(z.y);
  r.m[2][0] = float(x.z); r.m[2][1] = float(y.z); r.m[2][2] = float(z.z);
  r.m[3][0] = float(-Dot(x, eye));
  r.m[3][1] = float(-Dot(y, eye));
  r.m[3][2] = float(-Dot(z, eye));
  return r;
}

Matrix MatrixPerspectiveFovLH(double fovy, double aspect, double zn, double zf) {
  // Example: fovy of pi / 2 gives tan(pi / 4) = 1, so ys is 1, and with aspect 2, xs is 0.5. The 1
  // in m[2][3] copies view z into w for the perspective divide, and depth maps zn to 0 and zf to
  // 1.
  const double ys = 1.0 / std::tan(fovy / 2.0);
  const double xs = ys / aspect;
  Matrix r = Zero();
  r.m[0][0] = float(xs);
  r.m[1][1] = float(ys);
  r.m[2][2] = float(zf / (zf - zn));
  r.m[2][3] = 1.0f;
  r.m[3][2] = float(-zn * zf / (zf - zn));
  return r;
}

Matrix MatrixPerspectiveLH(double w, double h, double zn, double zf) {
  Matrix r = Zero();
  // A near-plane rectangle of w by h maps onto the -1..1 square.
  r.m[0][0] = float(2.0 * zn / w);
  r.m[1][1] = float(2.0 * zn / h);
  r.m[2][2] = float(zf / (zf - zn));
  r.m[2][3] = 1.0f;
  r.m[3][2] = float(zn * zf / (zn - zf));
  return r;
}

Matrix MatrixOrthoLH(double w, double h, double zn, double zf) {
  Matrix r = Zero();
  r.m[0][0] = float(2.0 / w);
  r.m[1][1] = float(2.0 / h);
  // Depth becomes (z - zn) / (zf - zn), which is 0 at zn and 1 at zf.
  r.m[2][2] = float(1.0 / (zf - zn));
  r.m[3][2] = float(zn / (zn - zf));
  r.m[3][3] = 1.0f;
  return r;
}

}  // namespace kv
