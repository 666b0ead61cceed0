// Paths followed in a running game: path_start from code, the end-of-path event in the
// motion pass, and the path fields seen from code.
#include <gtest/gtest.h>

#include <memory>

#include "game_builder.h"
#include "resources/path.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

enum { kCreate = 0, kStep = 3, kOther = 7 };
constexpr int kEndOfPath = 8;

TEST(PathGames, LapsAndStopsRaiseTheEndOfPathEvent) {
  GameBuilder b;
  auto p = std::make_unique<kv::CPath>();
  p->closed = false;
  p->points = {{0, 0, 100}, {100, 0, 100}};
  b.game.paths.items.push_back(std::move(p));
  b.game.paths.names.push_back("pth_line");

  // A counts the steps and runs the line absolutely, restarting every lap (25 steps).
  const int lapper = b.Object("obj_lapper");
  b.Code(lapper, kCreate, 0, "global.steps = 0; path_start(pth_line, 4, 1, true);");
  b.Code(lapper, kStep, 1, "global.steps += 1;");
  b.Code(lapper, kOther, kEndOfPath,
         "show_debug_message(\"lap \" + string(global.steps) + \" x \" + string(round(x)))");
  // B runs it relative to where it stands, backwards, and stops at the start.
  const int stopper = b.Object("obj_stopper");
  b.Code(stopper, kCreate, 0, "path_start(pth_line, -25, 0, false);");
  b.Code(stopper, kOther, kEndOfPath,
         "show_debug_message(\"stop \" + string(global.steps) + \" x \" + string(x) +"
         " \" y \" + string(y) + \" index \" + string(path_index))");
  b.Code(stopper, kStep, 2, "if (global.steps == 1) show_debug_message(\"first \" + string(x))");

  const int r = b.Room("room0");
  b.Place(r, lapper, 300, 300);
  b.Place(r, stopper, 200, 50);
  auto res = RunGame(b.game, 51);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "first 275\n"  // position 0.75 of the path laid out from where B stood
            "stop 4 x 200 y 50 index -1\n"
            "lap 25 x 0\n"
            "lap 50 x 0\n");
}

}  // namespace
