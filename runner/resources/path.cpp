/*
 * Reads a path record and keeps the followed polyline in step with the control points: Read and
 * every edit operation change the points or settings and then call Rebuild, which regenerates
 * computed_points, their running distances and length. For a smooth path Rebuild hands each triple
 * of consecutive control points to Subdivide, which emits points of a quadratic curve between leg
 * mid points; any other kind uses the control points themselves. PointAt finds a fraction of the
 * length by binary search over the distances and interpolates linearly. The transforms share
 * AroundCentre, which works relative to the centre of the control points' bounding box.
 */
#include "resources/path.h"

#include <algorithm>
#include <cmath>

#include "base/stream.h"

namespace kv {
namespace {

constexpr int32_t kPathVersion = 530;
// Each point takes three 8-byte Reals (x, y, speed), so this is the bound used to refuse a count
// the remaining data cannot hold.
constexpr size_t kPointBytes = 3 * 8;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

RPathPoint Mid(const RPathPoint& a, const RPathPoint& b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

double SquaredDistance(const RPathPoint& a, const RPathPoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

bool CPath::Read(CStream& s) {
  *this = CPath{};
  // The object was reset to defaults just above, so a wrong version returns false with an empty
  // default path and nothing after the version is read.
  if (s.ReadInteger() != kPathVersion) return false;
  kind = s.ReadInteger();
  closed = s.ReadBoolean();
  precision = s.ReadInteger();
  // A count of 0 or below leaves no points; Rebuild still runs so computed_points and length are
  // reset too.
  int32_t n = s.ReadInteger();
  if (n > 0) {
    // Refused before anything is allocated: the points cannot be in the data.
    if (size_t(n) > s.Remaining() / kPointBytes) throw ReadError("path point count larger than the data");
    points.resize(size_t(n));
    for (RPathPoint& p : points) {
      p.x = s.ReadReal();
      p.y = s.ReadReal();
      p.speed = s.ReadReal();
    }
  }
  Rebuild();
  return true;
}

// ---- the computed polyline ----

void CPath::AddComputed(const RPathPoint& p) {
  // Distance stays 0 here; the pass at the end of Rebuild fills it in.
  computed_points.push_back({p.x, p.y, p.speed, 0});
}

// The quadratic curve from q0 to q2 pulled towards q1: the mid point of the curve, with
// each half refined further while its control leg is longer than 4 pixels.
void CPath::Subdivide(int32_t depth, const RPathPoint& q0, const RPathPoint& q1,
                      const RPathPoint& q2) {
  // Depth 0 adds nothing: with precision 0 an open smooth path becomes just its two end points and
  // a closed one gets no computed points at all.
  if (depth <= 0) return;
  // The curve's point half way along: for q0 (0,0), q1 (4,4), q2 (8,0) it is (4,2); speed is
  // blended the same way.
  const RPathPoint m{(q0.x + 2 * q1.x + q2.x) / 4, (q0.y + 2 * q1.y + q2.y) / 4,
                     (q0.speed + 2 * q1.speed + q2.speed) / 4};
  // 16 is 4 squared. The left half, with the mid point of q0 and q1 as its control, is refined
  // before m is added, so points come out in order along the curve.
  if (SquaredDistance(q0, q1) > 16) Subdivide(depth - 1, q0, Mid(q0, q1), m);
  AddComputed(m);
  if (SquaredDistance(q1, q2) > 16) Subdivide(depth - 1, m, Mid(q1, q2), q2);
}

void CPath::Rebuild() {
  computed_points.clear();  // keeps its capacity: repeated edits do not reallocate
  const size_t n = points.size();
  if (kind == 1) {
    // A negative precision gives depth 0; anything above 16 gives 16.
    const int32_t depth = std::clamp(precision, 0, kMaxSubdivisionDepth);
    if (!closed && n > 0) AddComputed(points.front());
    // An open path with 5 points has 3 pieces, one around each inner point; a closed path with n
    // points has n pieces, the indices wrapping with % n. An open path with fewer than 3 points
    // has only its ends.
    const size_t pieces = closed ? n : (n >= 3 ? n - 2 : 0);
    for (size_t i = 0; i < pieces; ++i) {
      const RPathPoint& p0 = points[i];
      const RPathPoint& p1 = points[(i + 1) % n];
      const RPathPoint& p2 = points[(i + 2) % n];
      // Each piece runs from the mid point of leg p0p1 to the mid point of leg p1p2, so
      // neighbouring pieces meet there; Subdivide emits only points inside a piece, never these
      // mid points.
      Subdivide(depth, Mid(p0, p1), p1, Mid(p1, p2));
    }
    if (!closed && n > 0) {
      AddComputed(points.back());
    } else if (closed && !computed_points.empty()) {
      // Copied out first: push_back may reallocate and would leave a reference to front()
      // dangling.
      const RComputedPoint first = computed_points.front();
      computed_points.push_back(first);
    }
  } else {
    // Closing a straight path repeats the first control point so the polyline returns to its
    // start.
    for (const RPathPoint& p : points) AddComputed(p);
    if (closed && n > 0) AddComputed(points.front());
  }
  // Points (0,0), (3,4), (3,10) get distances 0, 5, 11 and a length of 11.
  double d = 0;
  for (size_t i = 0; i < computed_points.size(); ++i) {
    if (i > 0) {
      const RComputedPoint &a = computed_points[i - 1], &b = computed_points[i];
      const double dx = b.x - a.x, dy = b.y - a.y;
      d += std::sqrt(dx * dx + dy * dy);
    }
    computed_points[i].distance = d;
  }
  length = d;
}

RPathPoint CPath::PointAt(double t) const {
  const auto& pts = computed_points;
  if (pts.empty()) return {0, 0, 100};
  const RComputedPoint& first = pts.front();
  // With one point or zero length there is no segment to interpolate, and dividing by the length
  // is avoided.
  if (pts.size() == 1 || length == 0) return {first.x, first.y, first.speed};
  // Written as !(t > 0) so that NaN takes this branch along with t <= 0.
  if (!(t > 0)) return {first.x, first.y, first.speed};
  if (t >= 1) return {pts.back().x, pts.back().y, pts.back().speed};
  const double d = length * t;
  // The first segment whose end lies beyond d; the last segment when none does. The
  // distances never decrease, so this is a binary search.
  const auto last = pts.end() - 1;
  // With distances 0, 5, 11 and t 0.5, d is 5.5; no distance in the searched range exceeds it, so
  // it is last and i is 1, giving f = (5.5 - 5) / 6.
  const auto it = std::upper_bound(pts.begin() + 1, last, d,
                                   [](double v, const RComputedPoint& p) { return v < p.distance; });
  const size_t i = size_t(it - pts.begin()) - 1;
  const RComputedPoint &a = pts[i], &b = pts[i + 1];
  const double span = b.distance - a.distance;
  // A zero-length segment from duplicate points returns its start instead of dividing by zero.
  if (!(span > 0)) return {a.x, a.y, a.speed};
  const double f = (d - a.distance) / span;
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.speed + (b.speed - a.speed) * f};
}

// ---- edit operations ----

void CPath::Clear() {
  points.clear();
  Rebuild();
}

void CPath::Assign(const CPath& other) {
  // Self-assignment skips the copy but still rebuilds.
  if (&other != this) {
    kind = other.kind;
    closed = other.closed;
    precision = other.precision;
    points = other.points;
  }
  Rebuild();
}

void CPath::AddPoint(double x, double y, double speed) {
  points.push_back({x, y, speed});
  Rebuild();
}

bool CPath::InsertPoint(int64_t n, double x, double y, double speed) {
  // n equal to the count appends at the end.
  if (n < 0 || uint64_t(n) > points.size()) return false;
  points.insert(points.begin() + n, RPathPoint{x, y, speed});
  Rebuild();
  return true;
}

bool CPath::ChangePoint(int64_t n, double x, double y, double speed) {
  if (n < 0 || uint64_t(n) >= points.size()) return false;
  points[size_t(n)] = {x, y, speed};
  Rebuild();
  return true;
}

bool CPath::DeletePoint(int64_t n) {
  if (n < 0 || uint64_t(n) >= points.size()) return false;
  points.erase(points.begin() + n);
  Rebuild();
  return true;
}

// These setters rebuild at once; writing the public fields directly leaves the polyline stale
// until Rebuild is called.
void CPath::SetKind(int32_t k) {
  kind = k;
  Rebuild();
}

void CPath::SetClosed(bool c) {
  closed = c;
  Rebuild();
}

void CPath::SetPrecision(int32_t p) {
  precision = p;
  Rebuild();
}

void CPath::Append(const CPath& other) {
  if (&other == this) {
    const size_t n = points.size();
    // A range of a vector cannot be inserted into itself, so the points are copied one by one
    // after a reserve that keeps them from moving.
    points.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) points.push_back(points[i]);
  } else {
    points.insert(points.end(), other.points.begin(), other.points.end());
  }
  Rebuild();
}

void CPath::Reverse() {
  std::reverse(points.begin(), points.end());
  Rebuild();
}

void CPath::Shift(double dx, double dy) {
  for (RPathPoint& p : points) {
    p.x += dx;
    p.y += dy;
  }
  Rebuild();
}

// Moves the centre of the control points' bounding box to the origin, lets f change
// each point there, and moves the centre back.
template <class F>
void CPath::AroundCentre(F f) {
  if (!points.empty()) {
    // Bounds start from the first point rather than from fixed extremes.
    double minx = points[0].x, maxx = minx, miny = points[0].y, maxy = miny;
    for (const RPathPoint& p : points) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
    // For x from 0 to 10 the centre is 5, so Mirror sends x 2 to -3 and back to 8.
    const double cx = (minx + maxx) / 2, cy = (miny + maxy) / 2;
    for (RPathPoint& p : points) {
      double x = p.x - cx, y = p.y - cy;
      f(x, y);
      p.x = x + cx;
      p.y = y + cy;
    }
  }
  Rebuild();
}

void CPath::Mirror() {
  AroundCentre([](double& x, double&) { x = -x; });
}

void CPath::Flip() {
  AroundCentre([](double&, double& y) { y = -y; });
}

void CPath::Rotate(double degrees) {
  const double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  AroundCentre([c, s](double& x, double& y) {
    // For 90 degrees c is 0 and s is 1: (1, 0) becomes (0, -1), upwards when y grows down the
    // screen.
    const double nx = c * x + s * y;
    const double ny = c * y - s * x;
    x = nx;
    y = ny;
  });
}

void CPath::Scale(double sx, double sy) {
  AroundCentre([sx, sy](double& x, double& y) {
    x *= sx;
    y *= sy;
  });
}

}  // namespace kv
