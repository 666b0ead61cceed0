// Room transitions seen from the outside: every frame of a transition saved by
// --transition-frames, compared with reviewed golden pictures and checked by their rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game_builder.h"
#include "screenshots.h"

namespace {

const std::string kOutDir = std::string(KV_BINARY_DIR) + "/transition-test-output";

enum { kStep = 3, kDraw = 8 };

// Two rooms of 320 x 240: A red with a yellow square at the top left, B blue with a green
// block at the bottom right. `go` runs in every step of both rooms.
kvtest::GameBuilder TwoRooms(const std::string& go) {
  kvtest::GameBuilder b;
  const int o = b.Object("obj_go");
  b.Code(o, kStep, 0, go);
  b.Code(o, kDraw, 0,
         "if (room == 0) { draw_set_color(c_yellow); draw_rectangle(10, 10, 60, 60, false); }"
         "else { draw_set_color(c_lime); draw_rectangle(200, 150, 300, 230, false); }");
  for (int k = 0; k < 2; ++k) {
    const int r = b.Room(k == 0 ? "rm_a" : "rm_b");
    b.RoomRec(r).width = 320;
    b.RoomRec(r).height = 240;
    b.RoomRec(r).background_colour = k == 0 ? 0x0000FF : 0xFF0000;
    b.Place(r, o, 0, 0);
  }
  return b;
}

std::string Frame(const std::string& dir, int n) {
  char name[40];
  std::snprintf(name, sizeof name, "/transition-%04d.png", n);
  return dir + name;
}

int CountFrames(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".png";
  return n;
}

kv::TBitmap32 Load(const std::string& file) {
  kv::TBitmap32 image;
  EXPECT_TRUE(kv::LoadImageFile(file, &image)) << file;
  return image;
}

uint32_t Rgb(const kv::TBitmap32& img, int x, int y) { return img.Pixel(x, y) & 0xFFFFFFu; }

std::string FreshDir(const std::string& name) {
  const std::string dir = kOutDir + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// All 21 built-in kinds one after the other (A to B, then B to A, ...), four steps each:
// frames 2 and 3 of each (f = 1/4 and 1/2) against their golden pictures.
TEST(Transitions, EveryBuiltInKindAtTwoMoments) {
  auto b = TwoRooms(
      "if (!variable_global_exists(\"k\")) global.k = 0;"
      "global.k += 1; if (global.k <= 21) { transition_kind = global.k; transition_steps = 4;"
      "room_goto(1 - room); }");
  const std::string dir = FreshDir("kinds");
  auto run = kvtest::RunGame(b.game, 23, "--transition-frames " + dir);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(CountFrames(dir), 21 * 5);
  for (int kind = 1; kind <= 21; ++kind)
    for (int i : {1, 2}) {
      const std::string name = "transition_" + std::to_string(kind) + "_" + std::to_string(i);
      EXPECT_TRUE(kvtest::MatchesGolden(Load(Frame(dir, (kind - 1) * 5 + i + 1)),
                                        std::string(KV_TEST_DATA_DIR) + "/golden", dir, name, 3))
          << name;
    }
  // Spot checks of the geometry, independent of the pictures: kind 1 at f = 1/4 shows B in
  // the left 80 columns; kind 20 (B to A) at f = 1/2 is half red, half blue.
  const auto k1 = Load(Frame(dir, 2));
  EXPECT_EQ(Rgb(k1, 79, 120), 0x0000FFu);  // 0xRRGGBB
  EXPECT_EQ(Rgb(k1, 80, 120), 0xFF0000u);
  const auto k20 = Load(Frame(dir, 19 * 5 + 3));
  const uint32_t p = Rgb(k20, 160, 120);
  EXPECT_NEAR(int(p & 0xFF), 128, 3);
  EXPECT_NEAR(int(p >> 16), 127, 3);
}

TEST(Transitions, FrameCountsFollowTheSteps) {
  struct Case {
    const char* name;
    const char* setup;
    int frames;
  } cases[] = {
      {"zero steps store one: f = 0 and f = 1", "transition_kind = 1; transition_steps = 0;", 2},
      {"a fade of 80 steps shows 81 frames", "transition_kind = 20; transition_steps = 80;", 81},
      {"a kind that does not exist shows none", "transition_kind = 22;", 0},
  };
  for (const Case& c : cases) {
    auto b = TwoRooms(std::string("if (room == 0) { ") + c.setup +
                      " room_goto(1); } else show_debug_message(\"kind \" + string(transition_kind) +"
                      " \" steps \" + string(transition_steps));");
    const std::string dir = FreshDir("count");
    auto run = kvtest::RunGame(b.game, 2, "--transition-frames " + dir);
    EXPECT_EQ(run.status, 0) << c.name << run.err;
    EXPECT_EQ(CountFrames(dir), c.frames) << c.name;
    EXPECT_EQ(run.out.substr(0, 7), "kind 0 ") << c.name << ": the kind goes back to 0";
  }
}

TEST(Transitions, InterlacedWithOneStepShowsTheNewRoomAtOnce) {
  auto b = TwoRooms("if (room == 0) { transition_kind = 10; transition_steps = 1; room_goto(1); }");
  const std::string dir = FreshDir("interlaced");
  auto run = kvtest::RunGame(b.game, 2, "--transition-frames " + dir);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(CountFrames(dir), 2);
  const auto first = Load(Frame(dir, 1));
  EXPECT_EQ(Rgb(first, 5, 5), 0x0000FFu);
  EXPECT_EQ(Rgb(first, 250, 200), 0x00FF00u);
}

TEST(Transitions, ScriptsDefineTheirOwnKinds) {
  auto b = TwoRooms(
      "if (room == 0) {"
      "  show_debug_message(string(transition_define(3, \"scr_slide\")) + string(transition_define(5, \"no_such\")) +"
      "    string(transition_exists(3)) + string(transition_exists(5)) + string(transition_exists(22)) +"
      "    string(transition_define(40, \"scr_slide\")) + string(transition_exists(40)) + string(transition_exists(41)));"
      "  transition_kind = 3; transition_steps = 2; room_goto(1); }");
  // The old picture slides out to the right, the new one is drawn at half strength.
  b.Script("scr_slide",
           "draw_clear(c_black); draw_surface_ext(argument1, 0, 0, 1, 1, 0, c_white, 0.5);"
           "draw_surface(argument0, argument4 * argument2, 0);"
           "if (argument2 != 320 || argument3 != 240) show_debug_message(\"size \" + string(argument2));");
  const std::string dir = FreshDir("user");
  auto run = kvtest::RunGame(b.game, 2, "--transition-frames " + dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "10110110\n");
  ASSERT_EQ(CountFrames(dir), 3);
  const auto mid = Load(Frame(dir, 2));  // f = 1/2: A covers x >= 160
  EXPECT_EQ(Rgb(mid, 200, 120), 0xFF0000u);
  EXPECT_NEAR(int(Rgb(mid, 100, 120) & 0xFF), 128, 3) << "B at half strength on the left";
}

TEST(Transitions, ErrorsInATransitionScriptAreReportedEachFrame) {
  auto b = TwoRooms("if (room == 0) { transition_define(2, \"scr_bad\"); transition_kind = 2;"
                    " transition_steps = 1; room_goto(1); } else show_debug_message(\"arrived\");");
  b.Script("scr_bad", "x = undefined_thing + 1;");
  auto run = kvtest::RunGame(b.game, 2);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "arrived\n");
  size_t n = 0;
  for (size_t at = run.err.find("ERROR in transition function scr_bad"); at != std::string::npos;
       at = run.err.find("ERROR in transition function scr_bad", at + 1))
    ++n;
  EXPECT_EQ(n, 2u) << run.err;
}

}  // namespace
