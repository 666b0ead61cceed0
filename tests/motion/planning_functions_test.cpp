// The mp_* functions called through the function table in process, without a room: grid
// ids, bad ids, missing paths, the paths written, and the steps in open space.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "motionplanning/grid.h"
#include "motionplanning/motion_planning.h"
#include "resources/game_data.h"
#include "resources/path.h"
#include "runtime/instance.h"
#include "runtime/runtime_state.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace {

// The exact text that must be the last reported error when an mp_ function is given a path index
// that holds no path; MissingPathsAreReported compares ErrorLast against it.
constexpr const char* kNoPath = "Trying to assign to a non-existing path.";

// Each test starts with the motion-planning functions registered, no grids, default potential
// settings, a game whose path list has a real path at index 0 and an empty slot at index 1, no
// room, and an error window hook that just returns true.
class PlanningFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::RegisterMotionPlanningFunctions();
    // Grids and potential settings are process-wide, so they are reset here; otherwise a grid left
    // by one test would shift the ids the next test expects, since GridIdsReuseTheFirstEmptySlot
    // needs the first id to be 0.
    kv::ClearGrids();
    kv::GetPotentialSettings() = kv::PotentialSettings{};
    // Path 0 exists (closed, smooth, one point), path 1 is a gap.
    auto p = std::make_unique<kv::CPath>();
    // Kind 1, closed and one point is the opposite of what the planners write (kind 0, open,
    // several points), so a test can tell whether a call rewrote the path.
    p->kind = 1;
    p->closed = true;
    p->AddPoint(1, 2, 30);
    game_.paths.items.push_back(std::move(p));
    game_.paths.names.push_back("path0");
    // emplace_back adds a null pointer and an empty name, so index 1 is a gap in the list: the
    // missing path that MissingPathsAreReported asks for.
    game_.paths.items.emplace_back();
    game_.paths.names.emplace_back();
    kv::Runtime().game = &game_;
    // With no room the planners have nothing to steer around, so every route runs in open space.
    kv::Runtime().room = nullptr;
    kv::SetErrorWindowHook([](const std::string&, bool) { return true; });
    // Clears errors left by earlier tests, so ErrorOccurred and ErrorLast reflect only this test's
    // calls.
    kv::ResetErrorReporting();
  }
  // game_ dies with the fixture, so the runtime's pointer to it is cleared here.
  void TearDown() override { kv::Runtime().game = nullptr; }

  // Looks a builtin up by name, checks that its declared argument count equals the number of
  // arguments given, wraps each double in an RValue and pads the array to 16 entries. It then
  // calls the handler with self as both the calling and the other instance and returns the value
  // the handler wrote.
  kv::RValue Call(const char* name, std::initializer_list<double> args,
                  kv::CInstance* self = nullptr) {
    const int32_t id = kv::FunctionTable::Find(name);
    // A negative id means the name is not registered; the failure message names the function.
    EXPECT_GE(id, 0) << name;
    const kv::BuiltinFunction& f = kv::FunctionTable::Get(id);
    EXPECT_EQ(f.argc, int32_t(args.size())) << name;
    std::vector<kv::RValue> a;
    for (double v : args) a.emplace_back(v);
    a.resize(16);
    kv::RValue r;
    f.handler(self, self, int32_t(args.size()), r, a.data());
    return r;
  }
  // The planners write into this path whenever they are given path index 0.
  kv::CPath& Path0() { return *game_.paths.items[0]; }

  kv::GameData game_;
};

// Three creates take ids 0, 1 and 2. Destroying 1 frees that slot, so the next create gets 1
// again, and hcells 2 shows it is the new grid. With no free slot left, the create after it gets
// 3.
TEST_F(PlanningFunctions, GridIdsReuseTheFirstEmptySlot) {
  for (double expect : {0.0, 1.0, 2.0})
    EXPECT_EQ(Call("mp_grid_create", {0, 0, 4, 4, 16, 16}).Real(), expect);
  Call("mp_grid_destroy", {1});
  EXPECT_EQ(kv::FindGrid(1), nullptr);
  EXPECT_EQ(Call("mp_grid_create", {0, 0, 2, 2, 8, 8}).Real(), 1);
  EXPECT_EQ(kv::FindGrid(1)->hcells, 2);
  EXPECT_EQ(Call("mp_grid_create", {0, 0, 2, 2, 8, 8}).Real(), 3);
}

TEST_F(PlanningFunctions, BadGridIdsDoNothingSilently) {
  Call("mp_grid_create", {0, 0, 4, 4, 16, 16});
  // -1 is negative, 1 was never created, and 99 and 1e30 lie far beyond the table. Every function
  // answers 0 for each of them.
  for (double id : {-1.0, 1.0, 99.0, 1e30}) {
    EXPECT_EQ(Call("mp_grid_destroy", {id}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_clear_all", {id}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_add_cell", {id, 0, 0}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_clear_cell", {id, 0, 0}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_add_rectangle", {id, 0, 0, 100, 100}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_clear_rectangle", {id, 0, 0, 100, 100}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_add_instances", {id, -3, 0}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_path", {id, 0, 1, 1, 40, 40, 1}).Real(), 0);
    EXPECT_EQ(Call("mp_grid_draw", {id}).Real(), 0);
  }
  EXPECT_FALSE(kv::ErrorOccurred());
  // A destroyed grid is gone for good.
  Call("mp_grid_destroy", {0});
  // The path call on the destroyed grid 0 also answers 0 and leaves Path0 with its single original
  // point.
  EXPECT_EQ(Call("mp_grid_path", {0, 0, 1, 1, 40, 40, 1}).Real(), 0);
  EXPECT_FALSE(kv::ErrorOccurred());
  EXPECT_EQ(Path0().points.size(), 1u);
}

TEST_F(PlanningFunctions, GridPathWritesAStraightOpenPath) {
  // The grid starts at the origin with 3 columns and 2 rows of 10 x 10 cells. Blocking cell (1,
  // 0), which spans x 10 to 20 and y 0 to 10, forces the route through row 1.
  const double g = Call("mp_grid_create", {0, 0, 3, 2, 10, 10}).Real();
  Call("mp_grid_add_cell", {g, 1, 0});
  ASSERT_EQ(Call("mp_grid_path", {g, 0, 4.6, 5, 25, 4.4, 1}).Real(), 1);
  const kv::CPath& p = Path0();
  EXPECT_EQ(p.kind, 0);
  EXPECT_FALSE(p.closed);
  // Coordinates are rounded; the route goes round the forbidden cell.
  const std::vector<std::pair<double, double>> expect = {{5, 5}, {5, 15}, {15, 15}, {25, 15}, {25, 4}};
  // The start (4.6, 5) is rounded to (5, 5) and the goal (25, 4.4) to (25, 4). The points in
  // between are the centres of the row-1 cells under the blocked cell, and every point gets speed
  // 100.
  ASSERT_EQ(p.points.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(p.points[i].x, expect[i].first);
    EXPECT_EQ(p.points[i].y, expect[i].second);
    EXPECT_EQ(p.points[i].speed, 100);
  }
  // The length is the sum of the segments: three of 10, then 11 from (25, 15) up to (25, 4).
  EXPECT_DOUBLE_EQ(p.length, 10 + 10 + 10 + 11);
  // A failing search leaves the path as it was.
  Call("mp_grid_add_cell", {g, 2, 0});
  EXPECT_EQ(Call("mp_grid_path", {g, 0, 5, 5, 25, 5, 1}).Real(), 0);
  EXPECT_EQ(p.points.size(), expect.size());
}

TEST_F(PlanningFunctions, RectanglesAndCellsThroughTheFunctions) {
  // This grid covers x 100 to 140 and y 50 to 80 in 4 x 3 cells of 10.
  const double g = Call("mp_grid_create", {100, 50, 4, 3, 10, 10}).Real();
  // The corners are given reversed (x 125 to 112.4, y 79 to 61). This marks columns 1 and 2 (x 110
  // to 130) in rows 1 and 2 (y 60 to 80), and clearing cell (2, 2) then leaves ".#.." in the last
  // row.
  Call("mp_grid_add_rectangle", {g, 125, 79, 112.4, 61});
  Call("mp_grid_clear_cell", {g, 2, 2});
  Call("mp_grid_add_cell", {g, 0, 3});  // row 3 does not exist
  const kv::CGrid& grid = *kv::FindGrid(int64_t(g));
  std::string cells;
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 4; ++c) cells += grid.Cell(c, r) == kv::kCellForbidden ? '#' : '.';
  EXPECT_EQ(cells, "...." ".##." ".#..");
  // A rectangle larger than the grid clears every cell back to 0.
  Call("mp_grid_clear_rectangle", {g, 0, 0, 1000, 1000});
  for (int32_t v : grid.cells) EXPECT_EQ(v, 0);
}

TEST_F(PlanningFunctions, ZeroSizedGridsExistButHoldNothing) {
  // The three sizes are zero columns, zero cell width and negative cell height. Each grid still
  // gets an id, but adding cells, searching and drawing do nothing, the search answers 0, and no
  // error is raised.
  for (auto size : {std::vector<double>{0, 0, 0, 4, 10, 10}, std::vector<double>{0, 0, 4, 4, 0, 10},
                    std::vector<double>{0, 0, 4, 4, 10, -5}}) {
    const double g =
        Call("mp_grid_create", {size[0], size[1], size[2], size[3], size[4], size[5]}).Real();
    ASSERT_NE(kv::FindGrid(int64_t(g)), nullptr);
    Call("mp_grid_add_cell", {g, 0, 0});
    Call("mp_grid_add_rectangle", {g, 0, 0, 100, 100});
    EXPECT_EQ(Call("mp_grid_path", {g, 0, 0, 0, 0, 0, 1}).Real(), 0);
    Call("mp_grid_draw", {g});
  }
  EXPECT_FALSE(kv::ErrorOccurred());
}

TEST_F(PlanningFunctions, MissingPathsAreReported) {
  kv::CInstance self(100001, 0, 0, -1);
  const double g = Call("mp_grid_create", {0, 0, 4, 4, 10, 10}).Real();
  struct Case {
    const char* name;
    std::initializer_list<double> args;
  };
  // The missing path indices are 1 (the gap), -1, 7 and 1e12. The grid case uses the valid grid g,
  // so only the path index fails. Each call must answer 0 and leave kNoPath as the last error.
  for (const Case& c : {Case{"mp_grid_path", {g, 1, 5, 5, 35, 35, 1}},
                        Case{"mp_linear_path", {-1, 50, 50, 4, 0}},
                        Case{"mp_linear_path_object", {7, 50, 50, 4, 0}},
                        Case{"mp_potential_path", {1, 50, 50, 4, 2, 0}},
                        Case{"mp_potential_path_object", {1e12, 50, 50, 4, 2, 0}}}) {
    // Reset for each case, so ErrorLast holds this call's error and not an earlier one.
    kv::ResetErrorReporting();
    EXPECT_EQ(Call(c.name, c.args, &self).Real(), 0) << c.name;
    EXPECT_EQ(kv::ErrorLast(), kNoPath) << c.name;
  }
  EXPECT_EQ(self.x, 0);
}

TEST_F(PlanningFunctions, PotentialSettingsBelowOneBecomeOne) {
  // With all zeros, max_rotation, rotation_step and ahead are raised to 1, and a fourth argument
  // of 0 gives on_spot false.
  Call("mp_potential_settings", {0, 0, 0, 0});
  const kv::PotentialSettings& s = kv::GetPotentialSettings();
  EXPECT_EQ(s.max_rotation, 1);
  EXPECT_EQ(s.rotation_step, 1);
  EXPECT_EQ(s.ahead, 1);
  EXPECT_FALSE(s.on_spot);
  // s refers to the live settings, so it shows this call: 45 and 2.5 are kept, 0.99 is raised to
  // 1, and 0.5 reads as true.
  Call("mp_potential_settings", {45, 2.5, 0.99, 0.5});
  EXPECT_EQ(s.max_rotation, 45);
  EXPECT_EQ(s.rotation_step, 2.5);
  EXPECT_EQ(s.ahead, 1);
  EXPECT_TRUE(s.on_spot);
}

TEST_F(PlanningFunctions, StepsInOpenSpace) {
  kv::CInstance self(100001, 10, 20, -1);
  self.SetDirection(123);
  // At the goal: reached, nothing changes.
  EXPECT_EQ(Call("mp_linear_step", {10, 20, 4, 0}, &self).Real(), 1);
  EXPECT_EQ(Call("mp_potential_step", {10, 20, 4, 0}, &self).Real(), 1);
  EXPECT_EQ(self.direction, 123);
  // One step of 5 towards (10, 0): straight up.
  EXPECT_EQ(Call("mp_linear_step", {10, 0, 5, 0}, &self).Real(), 0);
  EXPECT_EQ(self.x, 10);
  EXPECT_EQ(self.y, 15);
  EXPECT_EQ(self.direction, 90);
  // Within one step: the goal itself.
  EXPECT_EQ(Call("mp_linear_step", {13, 11, 5, 0}, &self).Real(), 1);
  EXPECT_EQ(self.x, 13);
  EXPECT_EQ(self.y, 11);
  // The potential step may turn only 30 degrees from the current direction: facing 0,
  // a goal straight behind is approached by turning in steps.
  kv::CInstance p(100002, 0, 0, -1);
  // p starts facing 0 with the goal straight behind it, so it turns only 30 degrees and moves 2
  // along that heading. This gives x = 2cos30 and y = -2sin30, which is upward.
  EXPECT_EQ(Call("mp_potential_step", {-100, 0, 2, 0}, &p).Real(), 0);
  EXPECT_NEAR(p.direction, 30, 1e-9);
  EXPECT_NEAR(p.x, 2 * std::cos(30 * M_PI / 180), 1e-9);
  EXPECT_NEAR(p.y, -2 * std::sin(30 * M_PI / 180), 1e-9);
}

TEST_F(PlanningFunctions, LinearPathInOpenSpace) {
  kv::CInstance self(100001, 0, 0, -1);
  self.SetDirection(45);
  // Path 0 gets points every 10 from the start, plus the goal itself: x = 0, 10, 20, 25.
  EXPECT_EQ(Call("mp_linear_path", {0, 25, 0, 10, 0}, &self).Real(), 1);
  const kv::CPath& p = Path0();
  ASSERT_EQ(p.points.size(), 4u);
  const double xs[] = {0, 10, 20, 25};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.points[i].x, xs[i]);
    EXPECT_EQ(p.points[i].y, 0);
  }
  EXPECT_FALSE(p.closed);
  EXPECT_EQ(p.kind, 0);
  // The instance ends where it started, facing the same way.
  EXPECT_EQ(self.x, 0);
  EXPECT_EQ(self.direction, 45);
  // A step size of 0 changes nothing.
  EXPECT_EQ(Call("mp_linear_path", {0, 50, 0, 0, 0}, &self).Real(), 0);
  EXPECT_EQ(p.points.size(), 4u);
}

TEST_F(PlanningFunctions, PotentialPathInOpenSpace) {
  kv::CInstance self(100001, 0, 0, -1);
  self.SetDirection(270);
  // The goal (0, 30) lies straight ahead of the instance facing 270 (down). Steps of 10 give y =
  // 10, 20, 30. The middle points come from trigonometry, hence EXPECT_NEAR, while the last point
  // is the goal exactly.
  EXPECT_EQ(Call("mp_potential_path", {0, 0, 30, 10, 2, 0}, &self).Real(), 1);
  const kv::CPath& p = Path0();
  ASSERT_EQ(p.points.size(), 4u);
  EXPECT_NEAR(p.points[1].y, 10, 1e-9);
  EXPECT_NEAR(p.points[2].y, 20, 1e-9);
  EXPECT_EQ(p.points[3].y, 30);
  EXPECT_EQ(self.y, 0);
  EXPECT_EQ(self.direction, 270);
  // A factor below 1 changes nothing.
  EXPECT_EQ(Call("mp_potential_path", {0, 0, 90, 10, 0.5, 0}, &self).Real(), 0);
  EXPECT_EQ(p.points.size(), 4u);
  // Turning around before it can head for a goal behind it makes the path too long for
  // a factor of 1: failure, the path holding the steps so far.
  self.SetDirection(0);
  // The straight distance to (0, -100) is 100, so the turning steps push the length past what
  // factor 1 allows. The call answers 0, but the path keeps its partial route and the instance
  // stays unmoved.
  EXPECT_EQ(Call("mp_potential_path", {0, -100, 0, 10, 1, 0}, &self).Real(), 0);
  EXPECT_GT(p.length, 100);
  EXPECT_GE(p.points.size(), 2u);
  EXPECT_EQ(self.x, 0);
  EXPECT_EQ(self.direction, 0);
}

}  // namespace
