// The window, the region, the mouse through views, the cursor sprite, special keys and
// absent joysticks, seen from games run by the built kvrun headless (a headless window
// keeps the geometry it is given on a 1920 x 1080 screen).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "game_builder.h"
#include "game_writer.h"
#include "base/bitmap.h"
#include "platform/image_files.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

enum { kCreate = 0, kStep = 3, kMouse = 6 };

using kvtest::InputFile;

// A game of one room (w x h) with one object whose step event runs `step` and whose create
// event runs `create`.
GameBuilder OneObject(const std::string& create, const std::string& step, int w = 640, int h = 480) {
  GameBuilder b;
  int o = b.Object("obj");
  if (!create.empty()) b.Code(o, kCreate, 0, create);
  if (!step.empty()) b.Code(o, kStep, 0, step);
  int r = b.Room("room0");
  b.RoomRec(r).width = w;
  b.RoomRec(r).height = h;
  b.Place(r, o, 0, 0);
  return b;
}

const char* kShowGeometry =
    "show_debug_message(string(window_get_x()) + \",\" + string(window_get_y()) + \" \" +"
    " string(window_get_width()) + \"x\" + string(window_get_height()) + \" r\" +"
    " string(window_get_region_width()) + \"x\" + string(window_get_region_height()) + \" f\" +"
    " string(window_get_fullscreen()));";

TEST(WindowGames, RoomRegionCentresTheDefaultWindow) {
  GameBuilder b = OneObject(kShowGeometry, "", 320, 200);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "800,440 320x200 r320x200 f0\n");
}

TEST(WindowGames, FullScreenTwiceThenBackRestoresTheWindow) {
  GameBuilder b = OneObject(
      "window_set_rectangle(10, 20, 400, 300);" + std::string(kShowGeometry) +
          "window_set_fullscreen(true);" + kShowGeometry + "window_set_fullscreen(true);" + kShowGeometry +
          "window_set_fullscreen(false);" + kShowGeometry,
      "", 320, 200);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "10,20 400x300 r320x200 f0\n"
            "0,0 1920x1080 r320x200 f1\n"
            "0,0 1920x1080 r320x200 f1\n"
            "10,20 400x300 r320x200 f0\n");
}

TEST(WindowGames, ScaledRegionKeepsTheWindowLargeEnough) {
  GameBuilder b = OneObject(
      // at scale 2 the window doubles; a smaller size is raised to the scaled region
      "window_set_region_scale(2, true);" + std::string(kShowGeometry) +
          "window_set_size(100, 100);" + kShowGeometry +
          // a bigger region without adapting grows the window only where it must
          "window_set_size(700, 300);" + "window_set_region_size(400, 250, false);" + kShowGeometry +
          "window_set_position(5, 6); window_center();" + kShowGeometry +
          "show_debug_message(string(window_get_region_scale()));",
      "", 320, 200);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "800,440 640x400 r320x200 f0\n"
            "800,440 640x400 r320x200 f0\n"
            "800,440 800x500 r400x250 f0\n"
            "560,290 800x500 r400x250 f0\n"
            "2\n");
}

TEST(WindowGames, WindowPropertiesAndDisplay) {
  GameBuilder b = OneObject(
      "window_set_caption(\"Caf\" + chr(233)); window_set_color(c_red); window_set_cursor(cr_none);"
      "window_set_showborder(false); window_set_showicons(false); window_set_sizeable(true);"
      "window_set_stayontop(true);"
      "show_debug_message(window_get_caption() + \" \" + string(ord(string_char_at(window_get_caption(), 4))));"
      "show_debug_message(string(window_get_color()) + \" \" + string(window_get_cursor()) + \" \" +"
      " string(window_get_showborder()) + string(window_get_showicons()) + string(window_get_sizeable()) +"
      " string(window_get_stayontop()) + string(window_get_visible()));"
      "show_debug_message(string(display_get_width()) + \"x\" + string(display_get_height()) + \" \" +"
      " string(display_get_colordepth()) + \" \" + string(display_get_frequency()));"
      // only what the display already shows can be set; an empty request succeeds
      "show_debug_message(string(display_test_all(0, 0, 0, 0)) + string(display_set_size(1920, 1080)) +"
      " string(display_set_all(1920, 1080, 60, 32)) + string(display_set_size(800, 600)) +"
      " string(display_test_all(-1, -1, 75, 0)) + string(display_set_colordepth(16)));"
      // a headless window has no system handle
      "show_debug_message(\"handle \" + string(window_handle()));",
      "");
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  // The room caption replaces the game's caption at the first redraw; the one set in the
  // create event is read back before that.
  EXPECT_EQ(res.out,
            "Caf\xe9 233\n"
            "255 -1 00111\n"
            "1920x1080 32 60\n"
            "111000\n"
            "handle 0\n");
}

TEST(WindowGames, StretchedRegionMapsTheMouseBothWays) {
  // Region 320 x 240 stretched (scale 0) over a window twice its size.
  GameBuilder b = OneObject(
      "window_set_region_scale(0, false); window_set_size(640, 480);",
      "show_debug_message(string(window_mouse_get_x()) + \",\" + string(window_mouse_get_y()) + \" \" +"
      " string(window_views_mouse_get_x()) + \",\" + string(window_views_mouse_get_y()) + \" \" +"
      " string(mouse_x) + \",\" + string(mouse_y));"
      "if (window_mouse_get_x() == 100) window_views_mouse_set(50, 10);",
      320, 240);
  InputFile in("1 mouse 100 40\n");
  auto res = RunGame(b.game, 2, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "100,40 50,20 50,20\n"
            "100,20 50,10 50,10\n");
}

// Room 1000 x 1000; view 0 shows (200, 100, 320, 240) in port (0, 0, 640, 480), view 1
// shows (600, 600, 100, 100) in port (400, 300, 100, 100) on top of it.
GameBuilder TwoViews(const std::string& step) {
  GameBuilder b = OneObject("", step, 1000, 1000);
  kv::CRoom& room = b.RoomRec(0);
  room.views_enabled = true;
  room.views[0].visible = true;
  room.views[0].xview = 200;
  room.views[0].yview = 100;
  room.views[0].wview = 320;
  room.views[0].hview = 240;
  room.views[0].xport = 0;
  room.views[0].yport = 0;
  room.views[0].wport = 640;
  room.views[0].hport = 480;
  room.views[1].visible = true;
  room.views[1].xview = 600;
  room.views[1].yview = 600;
  room.views[1].wview = 100;
  room.views[1].hview = 100;
  room.views[1].xport = 400;
  room.views[1].yport = 300;
  room.views[1].wport = 100;
  room.views[1].hport = 100;
  return b;
}

TEST(WindowGames, MouseInRoomCoordinatesThroughViews) {
  GameBuilder b = TwoViews(
      "show_debug_message(string(mouse_x) + \",\" + string(mouse_y) + \" v0 \" +"
      " string(window_view_mouse_get_x(0)) + \",\" + string(window_view_mouse_get_y(0)) + \" w \" +"
      " string(window_mouse_get_x()) + \",\" + string(window_mouse_get_y()));");
  InputFile in(
      "1 mouse 64 48\n"      // only in view 0
      "2 mouse 450 350\n"    // where both views overlap: the higher-numbered one wins
      "3 mouse 630 470\n");  // in view 0's port but outside view 1: view 0
  auto res = RunGame(b.game, 3, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "232,124 v0 232,124 w 64,48\n"
            "650,650 v0 425,275 w 450,350\n"
            "515,335 v0 515,335 w 630,470\n");
}

TEST(WindowGames, ViewMouseSetPutsTheCursorWhereTheRoomPositionIsShown) {
  GameBuilder b = TwoViews(
      "show_debug_message(string(window_mouse_get_x()) + \",\" + string(window_mouse_get_y()) + \" \" +"
      " string(mouse_x) + \",\" + string(mouse_y));"
      "window_view_mouse_set(1, 650, 610); window_view_mouse_set(5, 0, 0);");
  auto res = RunGame(b.game, 2);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "0,0 200,100\n450,310 650,610\n");
}

// A 4 x 4 opaque red sprite with its origin at the top left.
int32_t RedSprite(GameBuilder& b) {
  auto s = std::make_unique<kv::CSprite>();
  kv::TBitmap32 img(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) img.SetPixel(x, y, 0xFFFF0000u);
  s->images.push_back(img);
  s->BuildMasks(false, 0, kv::RBox{}, 1, 0);
  b.game.sprites.items.push_back(std::move(s));
  b.game.sprites.names.push_back("spr_cursor");
  return int32_t(b.game.sprites.Count() - 1);
}

TEST(WindowGames, CursorSpriteIsDrawnAtTheMouse) {
  GameBuilder b = OneObject("cursor_sprite = spr_cursor;", "", 64, 48);
  RedSprite(b);
  b.RoomRec(0).background_colour = 0;
  const std::string shot = std::filesystem::temp_directory_path() / "kv_cursor_sprite.png";
  std::filesystem::remove(shot);
  InputFile in("1 mouse 30 20\n");
  auto res = RunGame(b.game, 1, in.Arg() + " --screenshot 1:" + shot);
  ASSERT_EQ(res.status, 0) << res.err;
  kv::TBitmap32 img;
  ASSERT_TRUE(kv::LoadImageFile(shot, &img));
  std::filesystem::remove(shot);
  EXPECT_EQ(img.Pixel(31, 21) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(img.Pixel(33, 23) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(img.Pixel(34, 24) & 0xFFFFFFu, 0u);
  EXPECT_EQ(img.Pixel(29, 20) & 0xFFFFFFu, 0u);
}

// Runs the game headless in `dir` (kept, so that the files it wrote can be looked at).
kvtest::RunResult RunGameIn(const std::string& dir, const kv::GameData& game, int steps, const std::string& extra) {
  kv::CStream(kvgame::WriteGame(game)).SaveToFile(dir + "/game.kvgame");
  const std::string cmd = "cd " + dir + " && env -u DISPLAY tmp=" + dir + " " KVRUN_PATH +
                          std::string(" --headless --steps ") + std::to_string(steps) + " " + extra +
                          " game.kvgame >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  kvtest::RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = kvtest::Slurp(dir + "/out.txt");
  r.err = kvtest::Slurp(dir + "/err.txt");
  return r;
}

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/kvwindowXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  bool Has(const std::string& name) const { return std::filesystem::exists(path + "/" + name); }
  std::string path;
};

// Logs per step the key that was last pressed and whether the window is full screen.
GameBuilder SpecialKeyLogger() {
  return OneObject("", "show_debug_message(string(keyboard_lastkey) + \" f\" + string(window_get_fullscreen()));",
                   64, 48);
}

TEST(WindowGames, SpecialKeysActWhenEnabled) {
  GameBuilder b = SpecialKeyLogger();
  b.RoomRec(0).background_colour = 0x00FF00;  // green
  TempDir dir;
  std::ofstream(dir.path + "/screenshot100.png") << "taken";
  InputFile in("1 press f4\n2 press f1\n3 press f9\n4 press f4\n5 press f5\n6 press f2\n");
  auto res = RunGameIn(dir.path, b.game, 6, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "0 f1\n"
            "0 f1\n"
            "0 f1\n"
            "0 f0\n"
            "0 f0\n"
            "113 f0\n");
  // F9 wrote the first free name (screenshot100.png existed already): the room's picture.
  kv::TBitmap32 shot;
  ASSERT_TRUE(kv::LoadImageFile(dir.path + "/screenshot101.png", &shot));
  EXPECT_EQ(shot.Width(), 64);
  EXPECT_EQ(shot.Height(), 48);
  EXPECT_EQ(shot.Pixel(10, 10), 0xFF00FF00u);
  EXPECT_FALSE(dir.Has("screenshot102.png"));
  EXPECT_EQ(kvtest::Slurp(dir.path + "/screenshot100.png"), "taken");
}

TEST(WindowGames, SpecialKeysDisabledBySettingsAreOrdinaryKeys) {
  GameBuilder b = SpecialKeyLogger();
  kv::GameSettings& s = b.game.settings;
  s.f1_game_info = s.f4_full_screen = s.f5_save_f6_load = s.f9_screenshot = s.esc_ends_game = false;
  TempDir dir;
  InputFile in("1 press f4\n2 press f1\n3 press f9\n4 press f6\n5 press escape\n");
  auto res = RunGameIn(dir.path, b.game, 5, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "115 f0\n112 f0\n120 f0\n117 f0\n27 f0\n");
  EXPECT_FALSE(dir.Has("screenshot100.png"));
}

TEST(WindowGames, F6WithoutASavedGameDoesNothingAndTheStepGoesOn) {
  GameBuilder b = OneObject("global.n = 0;", "global.n += 1; show_debug_message(string(global.n));");
  InputFile in("2 press f6\n");
  auto res = RunGame(b.game, 4, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  // F6 loads at once inside the step; with no saved game there is nothing to load and
  // the step runs on.
  EXPECT_EQ(res.out, "1\n2\n3\n4\n");
}

TEST(WindowGames, FullScreenSettingStartsFullScreen) {
  GameBuilder b = OneObject(kShowGeometry, "");
  b.game.settings.full_screen = true;
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "0,0 1920x1080 r640x480 f1\n");
}

TEST(WindowGames, AbsentJoysticksAnswerWithoutEvents) {
  GameBuilder b = OneObject(
      "",
      "show_debug_message(string(joystick_exists(1)) + string(joystick_exists(2)) + \" '\" +"
      " joystick_name(1) + \"' \" + string(joystick_axes(1)) + string(joystick_buttons(2)) +"
      " string(joystick_has_pov(1)) + \" \" + string(joystick_direction(1)) + \" \" +"
      " string(joystick_direction(2)) + \" \" + string(joystick_check_button(1, 1)) + \" \" +"
      " string(joystick_xpos(1)) + string(joystick_ypos(2)) + string(joystick_zpos(1)) +"
      " string(joystick_rpos(1)) + string(joystick_upos(1)) + string(joystick_vpos(1)) + \" \" +"
      " string(joystick_pov(1)));");
  // The centred-stick and button events of both joysticks must not fire.
  for (int n : {16, 17, 18, 19, 21, 28, 31, 32, 33, 34, 36, 43})
    b.Code(0, kMouse, n, "show_debug_message(\"joystick event " + std::to_string(n) + "\");");
  auto res = RunGame(b.game, 2);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "00 '' 000 101 101 0 000000 -1\n00 '' 000 101 101 0 000000 -1\n");
}

}  // namespace
