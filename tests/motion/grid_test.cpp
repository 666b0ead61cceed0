#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "motionplanning/grid.h"
#include "resources/path.h"

namespace {

using kv::CGrid;
using kv::RPathPoint;

// Grids of 10 x 10 cells whose top-left corner is at (100, 50); a cell centre is therefore
// at (105 + 10 * column, 55 + 10 * row).
constexpr int32_t kLeft = 100, kTop = 50, kCell = 10;

// A grid from rows of text: '#' forbidden, anything else free.
CGrid MakeGrid(const std::vector<std::string>& rows) {
  CGrid g(kLeft, kTop, int32_t(rows[0].size()), int32_t(rows.size()), kCell, kCell);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c] == '#') g.SetCell(int64_t(c), int64_t(r), kv::kCellForbidden);
  return g;
}

// The cells as text again, with any other value shown as a digit or '?'.
std::vector<std::string> Layout(const CGrid& g) {
  std::vector<std::string> rows(size_t(g.vcells), std::string(size_t(g.hcells), '.'));
  for (int32_t r = 0; r < g.vcells; ++r)
    for (int32_t c = 0; c < g.hcells; ++c) {
      const int32_t v = g.Cell(c, r);
      rows[size_t(r)][size_t(c)] = v == 0 ? '.' : v == -1 ? '#' : '?';
    }
  return rows;
}

struct Pt {
  double x, y;
};

struct RouteCase {
  const char* name;
  std::vector<std::string> rows;
  int64_t xs, ys, xg, yg;
  bool diagonal;
  bool found;
  std::vector<Pt> route;  // expected points when found
};

class GridRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(GridRoute, FindsTheExpectedRouteAndResetsTheCells) {
  const RouteCase& c = GetParam();
  CGrid g = MakeGrid(c.rows);
  // A point already in the list stays in front; on failure nothing is added.
  std::vector<RPathPoint> points = {RPathPoint{-7, -7, 50}};
  EXPECT_EQ(g.FindPath(c.xs, c.ys, c.xg, c.yg, c.diagonal, points), c.found);
  ASSERT_GE(points.size(), 1u);
  EXPECT_EQ(points[0].x, -7);
  if (c.found) {
    ASSERT_EQ(points.size(), c.route.size() + 1);
    for (size_t i = 0; i < c.route.size(); ++i) {
      EXPECT_EQ(points[i + 1].x, c.route[i].x) << "point " << i;
      EXPECT_EQ(points[i + 1].y, c.route[i].y) << "point " << i;
      EXPECT_EQ(points[i + 1].speed, 100);
    }
  } else {
    EXPECT_EQ(points.size(), 1u);
  }
  // Between searches every cell is free or forbidden exactly as before.
  EXPECT_EQ(Layout(g), c.rows);
  // A second search gives the same answer (no leftovers of the first).
  std::vector<RPathPoint> again;
  EXPECT_EQ(g.FindPath(c.xs, c.ys, c.xg, c.yg, c.diagonal, again), c.found);
  EXPECT_EQ(again.size(), c.found ? c.route.size() : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridRoute,
    ::testing::Values(
        RouteCase{"SameCell", {"..", ".."}, 101, 52, 108, 58, true, true, {{101, 52}, {108, 58}}},
        RouteCase{"StraightAlongARow", {"....."}, 101, 55, 135, 57, false, true,
                  {{101, 55}, {115, 55}, {125, 55}, {135, 57}}},
        RouteCase{"DiagonalAcrossOpenGrid", {"...", "...", "..."}, 105, 55, 125, 75, true, true,
                  {{105, 55}, {115, 65}, {125, 75}}},
        // Without diagonals the walk back prefers left, then up.
        RouteCase{"OrthogonalAcrossOpenGrid", {"...", "...", "..."}, 105, 55, 125, 75, false, true,
                  {{105, 55}, {105, 65}, {105, 75}, {115, 75}, {125, 75}}},
        // A forbidden cell right of the start: no diagonal past its corners.
        RouteCase{"NoDiagonalPastForbiddenCorner", {".#.", "..."}, 105, 55, 125, 55, true, true,
                  {{105, 55}, {105, 65}, {115, 65}, {125, 65}, {125, 55}}},
        // Two routes of equal length; walking back by the preference order alone would step
        // from (2, 2) diagonally to the goal past the forbidden cell (3, 2).
        RouteCase{"WalkBackAvoidsForbiddenCorner", {"....", ".#..", "...#", "...."}, 105, 65, 135,
                  65, true, true, {{105, 65}, {105, 55}, {115, 55}, {125, 55}, {135, 65}}},
        RouteCase{"GoalForbidden", {"..#"}, 105, 55, 125, 55, true, false, {}},
        RouteCase{"StartForbidden", {"#.."}, 105, 55, 125, 55, true, false, {}},
        RouteCase{"GoalWalledOff", {".#.", ".#.", ".#."}, 105, 55, 125, 75, true, false, {}},
        RouteCase{"StartLeftOfGrid", {"..."}, 99, 55, 125, 55, true, false, {}},
        RouteCase{"GoalOnRightEdge", {"..."}, 105, 55, 130, 55, true, false, {}},
        RouteCase{"GoalBelowGrid", {"..."}, 105, 55, 105, 60, true, false, {}},
        RouteCase{"StartAboveGrid", {"..."}, 105, 49, 105, 55, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Cells of a room rectangle, any corner order.
struct RangeCase {
  const char* name;
  int64_t x1, y1, x2, y2;
  bool empty;
  int32_t c1, c2, r1, r2;
};

class GridRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(GridRange, CoversTheTouchedCells) {
  const RangeCase& c = GetParam();
  CGrid g(kLeft, kTop, 4, 3, kCell, kCell);  // x 100..139, y 50..79
  const kv::RCellRange r = g.RangeOf(c.x1, c.y1, c.x2, c.y2);
  ASSERT_EQ(r.Empty(), c.empty);
  if (c.empty) return;
  EXPECT_EQ(r.first_column, c.c1);
  EXPECT_EQ(r.last_column, c.c2);
  EXPECT_EQ(r.first_row, c.r1);
  EXPECT_EQ(r.last_row, c.r2);
}

constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, GridRange,
    ::testing::Values(RangeCase{"OnePixel", 100, 50, 100, 50, false, 0, 0, 0, 0},
                      RangeCase{"CornersReversed", 139, 79, 100, 50, false, 0, 3, 0, 2},
                      RangeCase{"CellEdges", 109, 59, 110, 60, false, 0, 1, 0, 1},
                      RangeCase{"PartlyOutside", 95, 45, 112, 61, false, 0, 1, 0, 1},
                      RangeCase{"CoversEverything", 0, 0, 2000, 2000, false, 0, 3, 0, 2},
                      // Less than a cell left of (or above) the grid touches no cell.
                      RangeCase{"JustLeftOfGrid", 91, 55, 99, 58, true, 0, 0, 0, 0},
                      RangeCase{"JustAboveGrid", 105, 41, 115, 49, true, 0, 0, 0, 0},
                      RangeCase{"RightOfGrid", 140, 50, 150, 60, true, 0, 0, 0, 0},
                      RangeCase{"ExtremeCoordinates", -kHuge - 1, -kHuge - 1, kHuge, kHuge,
                                false, 0, 3, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Grid, CellsOutsideTheGridAreIgnored) {
  // Stored column by column: an unchecked row index of vcells would reach the next column.
  CGrid g(0, 0, 3, 2, 8, 8);
  for (int64_t h = -1; h <= 3; ++h) {
    g.SetCell(h, 2, kv::kCellForbidden);
    g.SetCell(h, -1, kv::kCellForbidden);
  }
  g.SetCell(-1, 0, kv::kCellForbidden);
  g.SetCell(3, 1, kv::kCellForbidden);
  EXPECT_EQ(Layout(g), (std::vector<std::string>{"...", "..."}));
  g.SetCell(2, 1, kv::kCellForbidden);
  EXPECT_EQ(Layout(g), (std::vector<std::string>{"...", "..#"}));
  g.ClearAll();
  EXPECT_EQ(Layout(g), (std::vector<std::string>{"...", "..."}));
}

TEST(Grid, SetRangeFillsExactlyTheRange) {
  CGrid g(kLeft, kTop, 4, 3, kCell, kCell);
  g.SetRange(g.RangeOf(112, 61, 125, 79), kv::kCellForbidden);
  EXPECT_EQ(Layout(g), (std::vector<std::string>{"....", ".##.", ".##."}));
  g.SetRange(g.RangeOf(91, 55, 99, 58), kv::kCellForbidden);  // touches nothing
  EXPECT_EQ(Layout(g), (std::vector<std::string>{"....", ".##.", ".##."}));
}

struct SizeCase {
  int32_t hcells, vcells, cw, ch;
};

class EmptyGrid : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EmptyGrid, EveryOperationIsHarmless) {
  const SizeCase& s = GetParam();
  CGrid g(0, 0, s.hcells, s.vcells, s.cw, s.ch);
  EXPECT_TRUE(g.Empty());
  g.SetCell(0, 0, kv::kCellForbidden);
  g.ClearAll();
  const kv::RCellRange r = g.RangeOf(0, 0, 1000, 1000);
  EXPECT_TRUE(r.Empty());
  g.SetRange(r, kv::kCellForbidden);
  std::vector<RPathPoint> points;
  EXPECT_FALSE(g.FindPath(0, 0, 0, 0, true, points));
  EXPECT_TRUE(points.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyGrid,
                         ::testing::Values(SizeCase{0, 5, 10, 10}, SizeCase{5, 0, 10, 10},
                                           SizeCase{5, 5, 0, 10}, SizeCase{5, 5, 10, 0},
                                           SizeCase{-3, 5, 10, 10}, SizeCase{5, 5, -10, 10},
                                           // Far too many cells to hold.
                                           SizeCase{1000000, 1000000, 1, 1}),
                         [](const auto& info) {
                           auto n = [](int32_t v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
                           const SizeCase& s = info.param;
                           return n(s.hcells) + "x" + n(s.vcells) + "_" + n(s.cw) + "x" + n(s.ch);
                         });

TEST(Grid, LongRouteThroughAMaze) {
  // A serpentine: the route must run along every corridor.
  CGrid g = MakeGrid({".....", "####.", ".....", ".####", "....."});
  std::vector<RPathPoint> points;
  ASSERT_TRUE(g.FindPath(105, 55, 145, 95, true, points));
  // Start, the 15 cells between (4 + 1 + 5 + 1 + 4), goal.
  EXPECT_EQ(points.size(), 2u + 15u);
  for (size_t i = 1; i < points.size(); ++i) {
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    EXPECT_TRUE((dx == 0) != (dy == 0)) << "step " << i << " is not orthogonal";
  }
}

}  // namespace
