// The polyline computed from a path's control points, lookups along it, and the edits
// and transforms that rebuild it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "resources/path.h"

namespace {

using kv::CPath;
using kv::RPathPoint;

// Sets the settings and control points, then calls Rebuild so computed_points and length match
// them before the path is returned by value.
CPath Make(int32_t kind, bool closed, int32_t precision, std::vector<RPathPoint> points) {
  CPath p;
  p.kind = kind;
  p.closed = closed;
  p.precision = precision;
  p.points = std::move(points);
  p.Rebuild();
  return p;
}

// Keeps only x, y and speed of each computed point, dropping its distance, so the result can be
// compared with ExpectPoints.
std::vector<RPathPoint> Computed(const CPath& p) {
  std::vector<RPathPoint> r;
  for (const auto& c : p.computed_points) r.push_back({c.x, c.y, c.speed});
  return r;
}

// The size is asserted first so the loop never indexes past the shorter list; every field is
// compared to within 1e-9.
void ExpectPoints(const std::vector<RPathPoint>& got, const std::vector<RPathPoint>& want,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " point " << i;
    EXPECT_NEAR(got[i].speed, want[i].speed, 1e-9) << what << " point " << i;
  }
}

// A length of -1 means no fixed length is checked; the running-distance check still applies.
struct ShapeCase {
  const char* name;
  int32_t kind;
  bool closed;
  int32_t precision;
  std::vector<RPathPoint> points;
  std::vector<RPathPoint> computed;
  double length;
};

TEST(PathShape, ComputedPointsAndLength) {
  // Closed straight paths repeat their first point at the end, so the closed line is 200 long. At
  // precision 0 or below, an open smooth path keeps only its ends and a closed one has no points.
  // For "precision 2", the midpoint speed is (150 + 2*200 + 150) / 4 = 175.
  const std::vector<ShapeCase> cases = {
      {"straight open", 0, false, 4, {{0, 0, 100}, {100, 0, 100}}, {{0, 0, 100}, {100, 0, 100}}, 100},
      {"straight closed returns to the start", 0, true, 4, {{0, 0, 100}, {100, 0, 50}},
       {{0, 0, 100}, {100, 0, 50}, {0, 0, 100}}, 200},
      {"straight closed single point", 0, true, 4, {{7, 8, 100}}, {{7, 8, 100}, {7, 8, 100}}, 0},
      {"straight empty", 0, true, 4, {}, {}, 0},
      {"smooth open of two points is the line", 1, false, 4, {{0, 0, 100}, {100, 0, 100}},
       {{0, 0, 100}, {100, 0, 100}}, 100},
      {"smooth open precision 0 keeps only the ends", 1, false, 0,
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, {{0, 0, 100}, {100, 100, 100}},
       std::sqrt(2.0) * 100},
      {"smooth closed precision 0 is empty", 1, true, 0,
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, {}, 0},
      {"negative precision acts as 0", 1, false, -3,
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, {{0, 0, 100}, {100, 100, 100}},
       std::sqrt(2.0) * 100},
      {"smooth empty open", 1, false, 4, {}, {}, 0},
      {"smooth empty closed", 1, true, 4, {}, {}, 0},
      // Q0 = (50, 0), Q1 = (100, 0), Q2 = (100, 50): the mid point (87.5, 12.5) and one
      // more level on each side; speeds are averaged the same way.
      {"smooth open precision 2", 1, false, 2, {{0, 0, 100}, {100, 0, 200}, {100, 100, 100}},
       {{0, 0, 100}, {71.875, 3.125, 168.75}, {87.5, 12.5, 175}, {96.875, 28.125, 168.75},
        {100, 100, 100}},
       -1},
      // Control legs of at most 4 pixels are not refined, whatever the precision.
      {"short pieces are not refined", 1, false, 8, {{0, 0, 100}, {4, 0, 100}, {4, 4, 100}},
       {{0, 0, 100}, {3.5, 0.5, 100}, {4, 4, 100}}, -1},
      // A closed smooth path ends where its first computed point is.
      {"smooth closed precision 1", 1, true, 1, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
       {{87.5, 12.5, 100}, {87.5, 75, 100}, {25, 12.5, 100}, {87.5, 12.5, 100}}, -1},
      {"other kinds are straight", 5, false, 4, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 200},
  };
  // Each computed point's distance must equal the running sum of the straight pieces before it,
  // and the length must equal the total.
  for (const ShapeCase& c : cases) {
    const CPath p = Make(c.kind, c.closed, c.precision, c.points);
    ExpectPoints(Computed(p), c.computed, c.name);
    // Distances add up the straight pieces.
    double d = 0;
    for (size_t i = 0; i < p.computed_points.size(); ++i) {
      if (i > 0)
        d += std::hypot(p.computed_points[i].x - p.computed_points[i - 1].x,
                        p.computed_points[i].y - p.computed_points[i - 1].y);
      EXPECT_NEAR(p.computed_points[i].distance, d, 1e-9) << c.name << " point " << i;
    }
    EXPECT_NEAR(p.length, d, 1e-9) << c.name;
    if (c.length >= 0) {
      EXPECT_NEAR(p.length, c.length, 1e-9) << c.name;
    }
  }
}

// A huge precision on a huge path stays bounded instead of exhausting memory.
TEST(PathShape, SubdivisionDepthIsBounded) {
  // With legs of 1e12 pixels the 4-pixel limit never stops refinement, so only
  // kMaxSubdivisionDepth bounds the point count. The checks keep the count between 2^(depth-1) and
  // 2^depth + 2.
  const CPath p = Make(1, false, 1000000, {{0, 0, 100}, {1e12, 0, 100}, {1e12, 1e12, 100}});
  EXPECT_LE(p.computed_points.size(), (size_t(1) << CPath::kMaxSubdivisionDepth) + 2);
  EXPECT_GT(p.computed_points.size(), size_t(1) << (CPath::kMaxSubdivisionDepth - 1));
}

struct LookupCase {
  const char* name;
  double t;
  RPathPoint want;
};

// The open path runs from speed 100 to speed 50, so the quarter point gets 100 + 0.25 * (50 - 100)
// = 87.5.
TEST(PathLookup, PointAtPosition) {
  const CPath open = Make(0, false, 4, {{0, 0, 100}, {100, 0, 50}});
  const CPath closed = Make(0, true, 4, {{0, 0, 100}, {100, 0, 50}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<LookupCase> open_cases = {
      {"quarter", 0.25, {25, 0, 87.5}},
      {"start", 0, {0, 0, 100}},
      {"end", 1, {100, 0, 50}},
      {"below 0 clamps", -3, {0, 0, 100}},
      {"beyond 1 clamps", 7, {100, 0, 50}},
      {"NaN is the start", nan, {0, 0, 100}},
  };
  for (const LookupCase& c : open_cases) {
    const RPathPoint r = open.PointAt(c.t);
    EXPECT_NEAR(r.x, c.want.x, 1e-9) << c.name;
    EXPECT_NEAR(r.y, c.want.y, 1e-9) << c.name;
    EXPECT_NEAR(r.speed, c.want.speed, 1e-9) << c.name;
    // The single-field lookups must return exactly PointAt's fields, including for clamped and NaN
    // positions.
    EXPECT_EQ(open.XAt(c.t), r.x);
    EXPECT_EQ(open.YAt(c.t), r.y);
    EXPECT_EQ(open.SpeedAt(c.t), r.speed);
  }
  // On the way back of the closed path.
  EXPECT_NEAR(closed.XAt(0.75), 50, 1e-9);
  EXPECT_NEAR(closed.SpeedAt(0.75), 75, 1e-9);
  EXPECT_NEAR(closed.XAt(0.5), 100, 1e-9);

  // A default path with no points gives the origin with speed 100.
  const CPath empty;
  const RPathPoint e = empty.PointAt(0.5);
  EXPECT_EQ(e.x, 0);
  EXPECT_EQ(e.y, 0);
  EXPECT_EQ(e.speed, 100);

  // Without length, every position is the first point.
  const CPath still = Make(0, false, 4, {{3, 4, 60}, {3, 4, 80}});
  EXPECT_EQ(still.PointAt(1).speed, 60);
}

TEST(PathLookup, ManySegmentsFindTheRightOne) {
  std::vector<RPathPoint> pts;
  // There are 101 points 10 pixels apart, each with speed equal to its index. At every thousandth,
  // x must be 1000t and speed 100t, which exercises the segment search across all 100 segments.
  for (int i = 0; i <= 100; ++i) pts.push_back({double(i) * 10, 0, double(i)});
  const CPath p = Make(0, false, 4, pts);
  for (int k = 0; k <= 1000; ++k) {
    const double t = k / 1000.0;
    EXPECT_NEAR(p.XAt(t), 1000 * t, 1e-9) << t;
    EXPECT_NEAR(p.SpeedAt(t), 100 * t, 1e-9) << t;
  }
  // A segment of length 0 in the middle does not disturb the lookup.
  const CPath dup = Make(0, false, 4, {{0, 0, 100}, {50, 0, 10}, {50, 0, 90}, {100, 0, 100}});
  EXPECT_NEAR(dup.XAt(0.5), 50, 1e-9);
  EXPECT_NEAR(dup.XAt(0.75), 75, 1e-9);
  EXPECT_NEAR(dup.SpeedAt(0.75), 95, 1e-9);
}

std::vector<RPathPoint> ControlPoints(const CPath& p) { return p.points; }

// Each apply is a captureless lambda, converted to a plain function pointer.
struct TransformCase {
  const char* name;
  void (*apply)(CPath&);
  std::vector<RPathPoint> want;
};

// The triangle (0, 0), (100, 0), (100, 50) has its box centre at (50, 25).
TEST(PathEdit, TransformsAroundTheCentre) {
  // The box spans 0..100 by 0..50. Scaling by (2, 0.5) about (50,25) takes (0,0) to (-50,12.5).
  // Reverse changes the order but keeps each speed with its point.
  const std::vector<TransformCase> cases = {
      {"mirror", [](CPath& p) { p.Mirror(); }, {{100, 0, 100}, {0, 0, 50}, {0, 50, 20}}},
      {"flip", [](CPath& p) { p.Flip(); }, {{0, 50, 100}, {100, 50, 50}, {100, 0, 20}}},
      // (-50, -25) turns to (-25, 50): counter-clockwise on a screen whose y grows down.
      {"rotate 90", [](CPath& p) { p.Rotate(90); }, {{25, 75, 100}, {25, -25, 50}, {75, -25, 20}}},
      {"rotate 360", [](CPath& p) { p.Rotate(360); }, {{0, 0, 100}, {100, 0, 50}, {100, 50, 20}}},
      {"scale", [](CPath& p) { p.Scale(2, 0.5); }, {{-50, 12.5, 100}, {150, 12.5, 50}, {150, 37.5, 20}}},
      {"shift", [](CPath& p) { p.Shift(10, -5); }, {{10, -5, 100}, {110, -5, 50}, {110, 45, 20}}},
      {"reverse", [](CPath& p) { p.Reverse(); }, {{100, 50, 20}, {100, 0, 50}, {0, 0, 100}}},
  };
  for (const TransformCase& c : cases) {
    // The path is open and straight, so its computed points equal its control points and one
    // expected list checks both.
    CPath p = Make(0, false, 4, {{0, 0, 100}, {100, 0, 50}, {100, 50, 20}});
    c.apply(p);
    ExpectPoints(ControlPoints(p), c.want, c.name);
    // The polyline follows the new points at once.
    ExpectPoints(Computed(p), c.want, std::string(c.name) + " computed");
  }
}

// Rotate, Scale and Mirror on an empty closed path must leave both point lists empty.
TEST(PathEdit, TransformsOfAnEmptyPathDoNothing) {
  CPath p = Make(0, true, 4, {});
  p.Rotate(45);
  p.Scale(2, 2);
  p.Mirror();
  EXPECT_TRUE(p.points.empty());
  EXPECT_TRUE(p.computed_points.empty());
}

// Insert accepts indices 0 through the count, and an index equal to the count appends. Change and
// Delete accept 0 through count - 1. Out-of-range calls return false, and the lengths that follow
// show they changed nothing.
TEST(PathEdit, PointEditsCheckTheirIndex) {
  CPath p = Make(0, false, 4, {});
  p.AddPoint(0, 0, 100);
  p.AddPoint(100, 0, 100);
  EXPECT_EQ(p.length, 100);

  EXPECT_FALSE(p.InsertPoint(3, 1, 1, 1));
  EXPECT_FALSE(p.InsertPoint(-1, 1, 1, 1));
  EXPECT_TRUE(p.InsertPoint(2, 100, 100, 100));  // at the count: appended
  EXPECT_EQ(p.length, 200);
  // Length trace: (0,-50) adds 50 in front of 200, giving 250. Moving the last point to (100,200)
  // makes 50 + 100 + 200 = 350. Deleting the first point leaves 300.
  EXPECT_TRUE(p.InsertPoint(0, 0, -50, 100));
  ExpectPoints(p.points, {{0, -50, 100}, {0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, "inserted");
  EXPECT_EQ(p.length, 250);

  EXPECT_FALSE(p.ChangePoint(4, 0, 0, 0));
  EXPECT_TRUE(p.ChangePoint(3, 100, 200, 10));
  EXPECT_EQ(p.length, 350);

  EXPECT_FALSE(p.DeletePoint(4));
  EXPECT_FALSE(p.DeletePoint(-1));
  EXPECT_TRUE(p.DeletePoint(0));
  ExpectPoints(p.points, {{0, 0, 100}, {100, 0, 100}, {100, 200, 10}}, "deleted");
  EXPECT_EQ(p.length, 300);

  // Closing adds the leg from (100,200) back to (0,0). The smooth kind cuts the corners, so it is
  // shorter, and precision 0 on a smooth closed path leaves no computed points.
  p.SetClosed(true);
  EXPECT_NEAR(p.length, 300 + std::hypot(100, 200), 1e-9);
  p.SetKind(1);
  EXPECT_LT(p.length, 300 + std::hypot(100, 200));
  p.SetPrecision(0);
  EXPECT_TRUE(p.computed_points.empty());

  // Clear empties the points and the polyline but keeps kind and the other settings.
  p.Clear();
  EXPECT_TRUE(p.points.empty());
  EXPECT_EQ(p.length, 0);
  EXPECT_EQ(p.kind, 1);  // clearing keeps the settings
}

TEST(PathEdit, AssignAndAppend) {
  CPath a = Make(1, false, 2, {{0, 0, 100}, {100, 0, 200}, {100, 100, 100}});
  CPath b = Make(0, true, 4, {{5, 5, 100}});
  // Assign copies kind, closed, precision and points, so b's polyline and length match a's even
  // though b started straight and closed.
  b.Assign(a);
  EXPECT_EQ(b.kind, 1);
  EXPECT_FALSE(b.closed);
  EXPECT_EQ(b.precision, 2);
  ExpectPoints(Computed(b), Computed(a), "assigned");
  EXPECT_EQ(b.length, a.length);

  CPath c = Make(0, false, 4, {{0, 0, 100}, {10, 0, 100}});
  // Appending the path to itself repeats its two points, giving three legs of 10, so the length is
  // 30.
  c.Append(c);  // onto itself: the points twice
  ExpectPoints(c.points, {{0, 0, 100}, {10, 0, 100}, {0, 0, 100}, {10, 0, 100}}, "self");
  EXPECT_EQ(c.length, 30);
  // Only the control point (10,10) is added; c keeps kind 0 and stays open, and the new leg from
  // (10,0) adds 10, giving 40.
  c.Append(Make(1, true, 0, {{10, 10, 50}}));  // only the control points travel
  EXPECT_EQ(c.points.size(), 5u);
  EXPECT_EQ(c.kind, 0);
  EXPECT_EQ(c.length, 40);
}

}  // namespace
