// Motion in the step: speed and direction, friction, gravity, time lines at other speeds,
// and the end-of-path event beside the other events of the step.
#include <gtest/gtest.h>

#include <string>

#include "game_builder.h"
#include "resources/path.h"
#include "resources/timeline.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

enum { kCreate = 0, kStep = 3, kOther = 7 };
enum { kEndStep = 2 };

// One instance with the given create code whose end step logs an expression.
std::string RunOne(const std::string& create, const std::string& log, int steps) {
  GameBuilder b;
  int o = b.Object("obj_mover");
  b.Code(o, kCreate, 0, create);
  b.Code(o, kStep, kEndStep, "show_debug_message(" + log + ");");
  int r = b.Room("room0");
  b.Place(r, o, 100, 100);
  auto res = RunGame(b.game, steps);
  EXPECT_EQ(res.status, 0) << res.err;
  return res.out;
}

TEST(MotionGames, SpeedDirectionFrictionAndGravity) {
  struct Case {
    const char* name;
    const char* create;
    const char* log;
    int steps;
    const char* expected;
  } cases[] = {
      {"friction stops at 0, not below", "speed = 3; friction = 0.5;",
       "string(x) + \" \" + string(speed)", 7,
       "102.50 2.50\n104.50 2\n106 1.50\n107 1\n107.50 0.50\n107.50 0\n107.50 0\n"},
      {"gravity pulls down and turns the direction", "gravity = 1; gravity_direction = 270;",
       "string(y) + \" \" + string(vspeed) + \" \" + string(direction)", 3,
       "101 1 270\n103 2 270\n106 3 270\n"},
      {"direction 90 moves straight up", "direction = 90; speed = 2;",
       "string(x) + \" \" + string(y) + \" \" + string(hspeed)", 2, "100 98 0\n100 96 0\n"},
      {"negative friction speeds up", "hspeed = 1; friction = -1;", "string(x)", 3,
       "102\n105\n109\n"},
      {"motion_add adds a vector", "motion_set(0, 2); motion_add(90, 2);",
       "string(round(direction)) + \" \" + string(x) + \" \" + string(y)", 1, "45 102 98\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOne(c.create, c.log, c.steps), c.expected) << c.name;
}

TEST(MotionGames, TimeLineSpeedsAndLoops) {
  GameBuilder b;
  auto tl = std::make_unique<kv::CTimeLine>();
  tl->moment_steps = {0, 3};
  for (int m = 0; m < 2; ++m) {
    tl->moment_events.push_back(std::make_unique<kv::CEvent>());
    tl->moment_events.back()->actions.push_back(kvtest::CodeAction(
        "show_debug_message(\"moment " + std::to_string(m) + " at \" + string(timeline_position));"));
  }
  b.game.timelines.items.push_back(std::move(tl));
  b.game.timelines.names.push_back("tl");
  int o = b.Object("obj_a");
  b.Code(o, kCreate, 0,
         "timeline_index = tl; timeline_running = true; timeline_speed = 2; timeline_loop = true;");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  auto res = RunGame(b.game, 4);
  ASSERT_EQ(res.status, 0) << res.err;
  // Positions 0 -> 2 (moment 0), 2 -> 4 (moment 3, then past the last moment: back to 0),
  // 0 -> 2 (moment 0 again), 2 -> 4 (moment 3).
  EXPECT_EQ(res.out, "moment 0 at 2\nmoment 1 at 4\nmoment 0 at 2\nmoment 1 at 4\n");
}

TEST(MotionGames, PathEndEventsInTheMotionStep) {
  GameBuilder b;
  auto p = std::make_unique<kv::CPath>();
  p->kind = 0;
  p->closed = false;
  p->points = {{0, 0, 100}, {20, 0, 100}};
  p->Rebuild();
  b.game.paths.items.push_back(std::move(p));
  b.game.paths.names.push_back("pth_line");
  int o = b.Object("obj_walker");
  b.Code(o, kCreate, 0, "path_start(pth_line, 10, 3, true);");
  b.Code(o, kOther, 8, "show_debug_message(\"end at \" + string(x) + \" speed \" + string(path_speed));");
  b.Code(o, kStep, kEndStep, "show_debug_message(string(x) + \" \" + string(direction));");
  int r = b.Room("room0");
  b.Place(r, o, 50, 50);
  auto res = RunGame(b.game, 4);
  ASSERT_EQ(res.status, 0) << res.err;
  // An absolute path of length 20 at speed 10 with the reverse end action: the end is
  // reached in step 2 and the instance turns back; direction follows the path.
  EXPECT_EQ(res.out, "10 0\nend at 20 speed -10\n20 0\n10 180\nend at 0 speed 10\n0 180\n");
}

}  // namespace
