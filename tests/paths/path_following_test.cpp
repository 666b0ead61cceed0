// Instances starting and following paths step by step, with each end action.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "resources/game_data.h"
#include "resources/path.h"
#include "runtime/instance.h"
#include "runtime/path_following.h"

namespace {

using kv::CInstance;
using kv::CPath;
using kv::RPathPoint;

class PathFollowing : public ::testing::Test {
 protected:
  void SetUp() override { CInstance::SetGame(&game_); }
  void TearDown() override { CInstance::SetGame(nullptr); }

  int32_t AddPath(std::vector<RPathPoint> points, bool closed = false, int32_t kind = 0) {
    auto p = std::make_unique<CPath>();
    p->kind = kind;
    p->closed = closed;
    p->points = std::move(points);
    p->Rebuild();
    game_.paths.items.push_back(std::move(p));
    game_.paths.names.push_back("path" + std::to_string(game_.paths.Count()));
    return int32_t(game_.paths.Count() - 1);
  }
  // Straight open path from (0, 0) to (100, 0).
  int32_t Line() { return AddPath({{0, 0, 100}, {100, 0, 100}}); }

  kv::GameData game_;
  CInstance inst_{100001, 200, 300, -1};
};

TEST_F(PathFollowing, AbsoluteStartPlacesAtTheStartPoint) {
  const int32_t p = AddPath({{10, 20, 100}, {110, 20, 100}});
  kv::StartPath(inst_, p, false, 10, 1, 0, 0);
  EXPECT_EQ(inst_.path_index, p);
  EXPECT_EQ(inst_.x, 10);
  EXPECT_EQ(inst_.y, 20);
  EXPECT_EQ(inst_.path_position, 0);
  EXPECT_EQ(inst_.path_speed, 10);
  EXPECT_EQ(inst_.path_xstart, 10);
  EXPECT_EQ(inst_.path_ystart, 20);
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_NEAR(inst_.x, 20, 1e-9);
  EXPECT_NEAR(inst_.y, 20, 1e-9);
}

TEST_F(PathFollowing, RelativeStartKeepsThePositionAsOrigin) {
  const int32_t p = AddPath({{10, 20, 100}, {110, 20, 100}});
  kv::StartPath(inst_, p, true, 10, 1, 0, 0);
  EXPECT_EQ(inst_.x, 200);
  EXPECT_EQ(inst_.path_xstart, 200);
  EXPECT_EQ(inst_.path_ystart, 300);
  kv::PathStep(inst_);
  EXPECT_NEAR(inst_.x, 210, 1e-9);
  EXPECT_NEAR(inst_.y, 300, 1e-9);
}

TEST_F(PathFollowing, NegativeSpeedOnAnAbsolutePathRunsFromTheLastPoint) {
  const int32_t p = AddPath({{0, 0, 100}, {0, 100, 100}});
  kv::StartPath(inst_, p, false, -10, 1, 0, 0);
  EXPECT_EQ(inst_.path_position, 1);
  EXPECT_EQ(inst_.path_positionprevious, 1);
  EXPECT_EQ(inst_.x, 0);
  EXPECT_EQ(inst_.y, 100);
  EXPECT_EQ(inst_.path_ystart, 0);  // the origin is still where position 0 lies
  kv::PathStep(inst_);
  EXPECT_NEAR(inst_.y, 90, 1e-9);
  EXPECT_EQ(inst_.direction, 90);  // moving up
}

struct RefusedCase {
  const char* name;
  int32_t path;  // -1: none; 0: a path of length 0; 1: the line; 99: missing
  double scale;
  int32_t want_index;
};

TEST_F(PathFollowing, PathsThatCannotBeFollowedAreRefused) {
  AddPath({{5, 5, 100}, {5, 5, 100}});  // 0: no length
  Line();                               // 1
  const std::vector<RefusedCase> cases = {
      {"no path", -1, 1, -1},
      {"zero length", 0, 1, -1},
      {"missing", 99, 1, -1},
      {"negative scale", 1, -1, -1},
  };
  for (const RefusedCase& c : cases) {
    CInstance i(100002, 7, 8, -1);
    i.path_speed = 3;
    i.path_position = 0.5;
    kv::StartPath(i, c.path, false, 10, c.scale, 0, 0);
    EXPECT_EQ(i.path_index, c.want_index) << c.name;
    EXPECT_EQ(i.x, 7) << c.name;  // never moved
    EXPECT_EQ(i.y, 8) << c.name;
    if (c.path != 1) {
      EXPECT_EQ(i.path_speed, 3) << c.name;  // left as they were
      EXPECT_EQ(i.path_position, 0.5) << c.name;
    }
    EXPECT_FALSE(kv::PathStep(i)) << c.name;
    EXPECT_EQ(i.x, 7) << c.name;
  }
}

// A path of length 100 at speed 4 takes 25 steps; restarting jumps back to the start in
// the step the end is reached, and every lap ends once.
TEST_F(PathFollowing, RestartLapsEvery25Steps) {
  const int32_t p = Line();
  kv::StartPath(inst_, p, false, 4, 1, 0, kv::kPathEndRestart);
  std::vector<int> ends;
  for (int step = 1; step <= 75; ++step) {
    if (kv::PathStep(inst_)) ends.push_back(step);
    if (step % 25 != 0) {
      EXPECT_NEAR(inst_.x, 4 * (step % 25), 1e-6) << step;
    }
  }
  EXPECT_EQ(ends, (std::vector<int>{25, 50, 75}));
  EXPECT_NEAR(inst_.x, 0, 1e-6);
  EXPECT_EQ(inst_.path_index, p);  // still following
}

TEST_F(PathFollowing, StopAtTheEnd) {
  const int32_t p = AddPath({{0, 0, 100}, {0, 100, 100}});
  kv::StartPath(inst_, p, false, 40, 1, 0, kv::kPathEndStop);
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_TRUE(kv::PathStep(inst_));
  EXPECT_EQ(inst_.path_index, -1);
  EXPECT_EQ(inst_.path_position, 1);
  EXPECT_EQ(inst_.y, 100);
  // The motion is taken away but the direction stays along the path.
  EXPECT_EQ(inst_.speed, 0);
  EXPECT_EQ(inst_.hspeed, 0);
  EXPECT_EQ(inst_.vspeed, 0);
  EXPECT_EQ(inst_.direction, 270);
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_EQ(inst_.y, 100);
}

TEST_F(PathFollowing, UnknownEndActionsStop) {
  kv::StartPath(inst_, Line(), false, -60, 1, 0, 7);
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_TRUE(kv::PathStep(inst_));
  EXPECT_EQ(inst_.path_index, -1);
  EXPECT_EQ(inst_.path_position, 0);
  EXPECT_EQ(inst_.x, 0);
}

// Continuing moves the origin by the path's end-to-start offset: (0, 0)-(60, 80) has
// length 100, so at speed 40 the third step lands 20 along the shifted copy.
TEST_F(PathFollowing, ContinueShiftsThePath) {
  const int32_t p = AddPath({{0, 0, 100}, {60, 80, 100}});
  kv::StartPath(inst_, p, false, 40, 1, 0, kv::kPathEndContinue);
  kv::PathStep(inst_);
  kv::PathStep(inst_);
  EXPECT_TRUE(kv::PathStep(inst_));
  EXPECT_NEAR(inst_.path_position, 0.2, 1e-9);
  EXPECT_NEAR(inst_.path_xstart, 60, 1e-9);
  EXPECT_NEAR(inst_.path_ystart, 80, 1e-9);
  EXPECT_NEAR(inst_.x, 72, 1e-9);
  EXPECT_NEAR(inst_.y, 96, 1e-9);
}

TEST_F(PathFollowing, ContinueBackwardsShiftsTheOtherWay) {
  const int32_t p = AddPath({{0, 0, 100}, {60, 80, 100}});
  kv::StartPath(inst_, p, false, -40, 1, 0, kv::kPathEndContinue);
  kv::PathStep(inst_);
  kv::PathStep(inst_);
  EXPECT_TRUE(kv::PathStep(inst_));
  EXPECT_NEAR(inst_.path_position, 0.8, 1e-9);
  EXPECT_NEAR(inst_.path_xstart, -60, 1e-9);
  EXPECT_NEAR(inst_.x, -12, 1e-9);
  EXPECT_NEAR(inst_.y, -16, 1e-9);
}

TEST_F(PathFollowing, ReverseTurnsAtBothEnds) {
  kv::StartPath(inst_, Line(), false, 34, 1, 0, kv::kPathEndReverse);
  kv::PathStep(inst_);
  kv::PathStep(inst_);
  EXPECT_TRUE(kv::PathStep(inst_));  // 1.02 becomes 0.98
  EXPECT_NEAR(inst_.path_position, 0.98, 1e-9);
  EXPECT_EQ(inst_.path_speed, -34);
  EXPECT_NEAR(inst_.x, 98, 1e-9);
  EXPECT_EQ(inst_.direction, 0);  // this step still went forwards, from 68 to 98
  kv::PathStep(inst_);
  EXPECT_EQ(inst_.direction, 180);
  kv::PathStep(inst_);
  EXPECT_TRUE(kv::PathStep(inst_));  // -0.04 becomes 0.04
  EXPECT_NEAR(inst_.path_position, 0.04, 1e-9);
  EXPECT_EQ(inst_.path_speed, 34);
  EXPECT_NEAR(inst_.x, 4, 1e-9);
}

struct ExactStartCase {
  int32_t end_action;
  double position, path_speed, x;
};

// Running backwards onto exactly position 0 has passed the start: restart goes on from the
// far end, reverse turns forwards, and neither lands outside the path.
TEST_F(PathFollowing, LandingExactlyOnTheStartGoingBackwards) {
  const int32_t p = Line();
  const std::vector<ExactStartCase> cases = {
      {kv::kPathEndRestart, 1, -50, 100},
      {kv::kPathEndReverse, 0, 50, 0},
      {kv::kPathEndStop, 0, -50, 0},
  };
  for (const ExactStartCase& c : cases) {
    CInstance i(100003, 0, 0, -1);
    kv::StartPath(i, p, false, -50, 1, 0, c.end_action);
    EXPECT_FALSE(kv::PathStep(i)) << c.end_action;
    EXPECT_TRUE(kv::PathStep(i)) << c.end_action;
    EXPECT_EQ(i.path_position, c.position) << c.end_action;
    EXPECT_EQ(i.path_speed, c.path_speed) << c.end_action;
    EXPECT_EQ(i.x, c.x) << c.end_action;
    // The next step moves on inside the path.
    kv::PathStep(i);
    EXPECT_GE(i.x, 0) << c.end_action;
    EXPECT_LE(i.x, 100) << c.end_action;
  }
}

// Orientation turns the path counter-clockwise on screen; the scale enlarges it, so the
// instance still covers path speed pixels per step and needs more steps.
TEST_F(PathFollowing, OrientationAndScale) {
  kv::StartPath(inst_, Line(), true, 25, 2, 90, kv::kPathEndStop);
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_EQ(inst_.path_position, 0.125);
  EXPECT_NEAR(inst_.x, 200, 1e-9);
  EXPECT_NEAR(inst_.y, 275, 1e-9);
  EXPECT_EQ(inst_.direction, 90);
  int steps = 1;
  while (steps < 100 && !kv::PathStep(inst_)) ++steps;
  EXPECT_EQ(steps + 1, 8);
  EXPECT_NEAR(inst_.x, 200, 1e-9);
  EXPECT_NEAR(inst_.y, 100, 1e-9);
}

// Speed factors in percent slow the instance down where the path asks for it.
TEST_F(PathFollowing, SpeedFactorOfThePointReached) {
  const int32_t p = AddPath({{0, 0, 50}, {100, 0, 50}});
  kv::StartPath(inst_, p, false, 10, 1, 0, 0);
  kv::PathStep(inst_);
  EXPECT_NEAR(inst_.x, 5, 1e-9);
}

// A scale of 0 would divide by zero: the instance stays put until the scale changes.
TEST_F(PathFollowing, ZeroScaleDoesNotMove) {
  const int32_t p = Line();
  kv::StartPath(inst_, p, false, 10, 0, 0, 0);
  EXPECT_EQ(inst_.path_index, p);
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_EQ(inst_.path_position, 0);
  EXPECT_EQ(inst_.x, 0);
  inst_.path_scale = 1;
  kv::PathStep(inst_);
  EXPECT_NEAR(inst_.x, 10, 1e-9);
}

TEST_F(PathFollowing, DeletedPathIsNoLongerFollowed) {
  const int32_t p = Line();
  kv::StartPath(inst_, p, false, 10, 1, 0, 0);
  game_.paths.items[size_t(p)].reset();
  EXPECT_FALSE(kv::PathStep(inst_));
  EXPECT_EQ(inst_.x, 0);
}

}  // namespace
