// Paths: control points joined by straight lines or a smooth curve, open or closed, as
// read from the game data or built by game code. Instances follow the computed polyline;
// every change of the control points or settings rebuilds it at once.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

class CStream;

// One control point; speed is a factor in percent (100 is normal).
struct RPathPoint {
  double x = 0, y = 0, speed = 100;
};

// One point of the polyline actually followed; distance is the length from the first.
struct RComputedPoint {
  double x = 0, y = 0, speed = 100, distance = 0;
};

class CPath {
 public:
  // Subdivision never goes deeper than this, whatever the precision asks for: each level
  // doubles the points of a curve piece, so a huge precision on a huge path would
  // otherwise exhaust memory. Pieces at this depth are already far below a pixel for any
  // path that fits in a room.
  static constexpr int32_t kMaxSubdivisionDepth = 16;

  int32_t kind = 0;  // 1 smooth curve, anything else straight lines
  bool closed = true;
  int32_t precision = 4;
  std::vector<RPathPoint> points;
  std::vector<RComputedPoint> computed_points;
  double length = 0;

  // The path record, after the entry's name. False on a wrong record version; damaged
  // data throws ReadError.
  bool Read(CStream& s);

  // Recomputes the polyline, its distances and the length from the control points.
  void Rebuild();

  // The point at a fraction t of the length (clamped to 0..1; NaN counts as 0):
  // (0, 0, 100) without computed points.
  RPathPoint PointAt(double t) const;
  double XAt(double t) const { return PointAt(t).x; }
  double YAt(double t) const { return PointAt(t).y; }
  double SpeedAt(double t) const { return PointAt(t).speed; }

  // Edit operations; each rebuilds the polyline. Index arguments outside their range
  // change nothing (the result is false).
  void Clear();
  void Assign(const CPath& other);  // kind, closed, precision and points
  void AddPoint(double x, double y, double speed);
  bool InsertPoint(int64_t n, double x, double y, double speed);  // 0 <= n <= count
  bool ChangePoint(int64_t n, double x, double y, double speed);  // 0 <= n < count
  bool DeletePoint(int64_t n);                                    // 0 <= n < count
  void SetKind(int32_t k);
  void SetClosed(bool c);
  void SetPrecision(int32_t p);
  void Append(const CPath& other);  // the other path's control points (may be this one)
  void Reverse();
  void Shift(double dx, double dy);
  // Transforms around the centre of the control points' bounding box.
  void Mirror();                    // x -> -x
  void Flip();                      // y -> -y
  void Rotate(double degrees);      // counter-clockwise on screen
  void Scale(double sx, double sy);

 private:
  template <class F>
  void AroundCentre(F f);
  void Subdivide(int32_t depth, const RPathPoint& q0, const RPathPoint& q1,
                 const RPathPoint& q2);
  void AddComputed(const RPathPoint& p);
};

}  // namespace kv
