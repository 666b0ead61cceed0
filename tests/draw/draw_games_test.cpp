#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_builder.h"
#include "screenshots.h"
#include "base/bitmap.h"
#include "platform/image_files.h"
#include "resources/background.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

enum { kCreate = 0, kStep = 3, kDraw = 8 };

const std::string kOutDir = std::string(KV_BINARY_DIR) + "/draw-test-output";

// A w x h image from a function of (x, y) giving 0xAARRGGBB.
template <class F>
kv::TBitmap32 MakeImage(int w, int h, F f) {
  kv::TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, f(x, y));
  return b;
}

// A 16 x 16 sprite: a red-to-green gradient with a blue top row, a transparent
// bottom-right quarter, origin as given.
int32_t AddSprite(GameBuilder& b, const std::string& name, int xo, int yo, int frames = 1) {
  auto s = std::make_unique<kv::CSprite>();
  s->x_origin = xo;
  s->y_origin = yo;
  for (int f = 0; f < frames; ++f)
    s->images.push_back(MakeImage(16, 16, [f](int x, int y) -> uint32_t {
      if (x >= 8 && y >= 8) return 0x00FFFFFFu;
      if (y == 0) return 0xFF0000FFu;
      if (f > 0) return 0xFF000000u | uint32_t(f * 60) << 8;
      return 0xFF000000u | uint32_t(255 - x * 16) << 16 | uint32_t(x * 16) << 8;
    }));
  s->BuildMasks(false, 0, kv::RBox{}, 1, 0);
  b.game.sprites.items.push_back(std::move(s));
  b.game.sprites.names.push_back(name);
  return int32_t(b.game.sprites.Count() - 1);
}

// A background of w x h from a pixel function.
template <class F>
int32_t AddBackground(GameBuilder& b, const std::string& name, int w, int h, F f) {
  auto bg = std::make_unique<kv::CBackground>();
  bg->image = MakeImage(w, h, f);
  b.game.backgrounds.items.push_back(std::move(bg));
  b.game.backgrounds.names.push_back(name);
  return int32_t(b.game.backgrounds.Count() - 1);
}

// Checkerboard of 8 x 8 cells: yellow and dark blue, with a white top-left pixel.
uint32_t Checker(int x, int y) {
  if (x == 0 && y == 0) return 0xFFFFFFFFu;
  return ((x / 8 + y / 8) % 2) ? 0xFFFFFF00u : 0xFF000080u;
}

using kvtest::Shot;

// Runs the game headless and returns the frame after the given step.
Shot Screenshot(const kv::GameData& game, int step, const std::string& name, int steps = -1) {
  return kvtest::Screenshot(game, step, kOutDir, name, steps);
}

// Compares with the golden picture <name>.png of this folder.
::testing::AssertionResult MatchesGolden(const kv::TBitmap32& actual, const std::string& name,
                                         int tolerance = 3) {
  return kvtest::MatchesGolden(actual, std::string(KV_TEST_DATA_DIR) + "/golden", kOutDir, name,
                               tolerance);
}

uint32_t Rgb(const kv::TBitmap32& img, int x, int y) { return img.Pixel(x, y) & 0xFFFFFFu; }

TEST(DrawGames, Primitives) {
  GameBuilder b;
  int o = b.Object("obj_draw");
  b.Code(o, kDraw, 0,
         "draw_set_color(c_red); draw_rectangle(4, 4, 40, 30, false);"
         "draw_set_color(c_blue); draw_rectangle(44, 4, 80, 30, true);"
         "draw_set_color(c_green); draw_circle(100, 17, 12, false);"
         "draw_set_color(c_black); draw_circle(130, 17, 12, true);"
         "draw_line(4, 40, 80, 60);"
         "draw_line_width_color(4, 70, 80, 90, 5, c_red, c_blue);"
         "draw_triangle_color(90, 40, 150, 40, 120, 80, c_red, c_lime, c_blue, false);"
         "draw_set_color(c_yellow); draw_roundrect(4, 95, 60, 115, false);"
         "draw_ellipse_color(70, 95, 110, 115, c_white, c_purple, false);"
         "draw_set_color(c_navy); draw_arrow(115, 110, 155, 90, 10);"
         "draw_healthbar(90, 84, 155, 88, 25, c_black, c_red, c_lime, 0, true, true);"
         "draw_set_alpha(0.5); draw_set_color(c_white); draw_rectangle(60, 20, 100, 50, false);"
         "draw_set_alpha(1); draw_point(2, 2); draw_point_color(157, 117, c_red);");
  int r = b.Room("room0");
  b.RoomRec(r).width = 160;
  b.RoomRec(r).height = 120;
  b.RoomRec(r).background_colour = 0xC0C0C0;
  b.Place(r, o, 0, 0);
  Shot s = Screenshot(b.game, 1, "primitives");
  ASSERT_TRUE(s.ok) << s.run.err;
  ASSERT_EQ(s.image.Width(), 160);
  ASSERT_EQ(s.image.Height(), 120);
  // Colours by the script's byte order: c_red is 0x0000FF, shown as red.
  EXPECT_EQ(Rgb(s.image, 10, 10), 0xFF0000u);
  EXPECT_EQ(Rgb(s.image, 44, 10), 0x0000FFu);  // outline's left column
  EXPECT_EQ(Rgb(s.image, 60, 10), 0xC0C0C0u);  // inside the outline
  EXPECT_EQ(Rgb(s.image, 40, 30), 0xFF0000u);  // the last row and column are covered
  EXPECT_EQ(Rgb(s.image, 100, 17), 0x008000u);
  EXPECT_EQ(Rgb(s.image, 2, 2), 0xFFFFFFu);  // the drawing colour is still white
  EXPECT_EQ(Rgb(s.image, 157, 117), 0xFF0000u);
  // Half-transparent white over the background colour.
  EXPECT_NEAR(int(Rgb(s.image, 62, 45) & 255), (0xC0 + 0xFF) / 2, 2);
  EXPECT_TRUE(MatchesGolden(s.image, "primitives"));
}

TEST(DrawGames, SpritesPlainAndTransformed) {
  GameBuilder b;
  const int32_t spr = AddSprite(b, "spr", 8, 8);
  AddSprite(b, "spr2", 0, 0, 3);
  int plain = b.Object("obj_plain");
  b.Obj(plain).sprite_index = spr;
  int turned = b.Object("obj_turned");
  b.Obj(turned).sprite_index = spr;
  b.Code(turned, kCreate, 0, "image_angle = 90; image_speed = 0;");
  int scaled = b.Object("obj_scaled");
  b.Obj(scaled).sprite_index = spr;
  b.Code(scaled, kCreate, 0, "image_xscale = 2; image_yscale = -1; image_blend = c_red; image_alpha = 0.5");
  int hidden = b.Object("obj_hidden");
  b.Obj(hidden).sprite_index = spr;
  b.Obj(hidden).visible = false;
  int silent = b.Object("obj_silent");  // its draw event draws nothing
  b.Obj(silent).sprite_index = spr;
  b.Code(silent, kDraw, 0, "x = x;");
  int drawer = b.Object("obj_drawer");
  b.Code(drawer, kDraw, 0,
         "draw_sprite_ext(spr, 0, 120, 20, 1.5, 1.5, 45, c_white, 1);"
         "draw_sprite_part(spr, 0, 0, 0, 8, 8, 100, 60);"
         "draw_sprite_stretched(spr, 0, 120, 60, 32, 8);"
         "draw_sprite(spr2, 7, 4, 90);"    // frame 7 of 3 is frame 1
         "draw_sprite(spr2, -1, 24, 90);"  // the caller's image: frame 0
         "draw_sprite_general(spr, 0, 0, 0, 16, 16, 60, 90, 1, 1, 0, c_red, c_lime, c_blue, c_white, 1);"
         "draw_background_ext(bg, 140, 90, 0.5, 0.5, 0, c_white, 0.5);");
  b.Code(drawer, kCreate, 0, "image_speed = 0; sprite_index = spr2; image_index = 0;");
  AddBackground(b, "bg", 32, 32, Checker);
  int r = b.Room("room0");
  b.RoomRec(r).width = 160;
  b.RoomRec(r).height = 120;
  b.RoomRec(r).background_colour = 0x404040;
  b.Place(r, plain, 20, 20);
  b.Place(r, turned, 60, 20);
  b.Place(r, scaled, 40, 60);
  b.Place(r, hidden, 90, 20);
  b.Place(r, silent, 80, 40);
  b.Place(r, drawer, 0, 0);
  Shot s = Screenshot(b.game, 1, "sprites");
  ASSERT_TRUE(s.ok) << s.run.err;
  // The plain sprite's top-left (origin 8,8) is at 12,12: its top row is blue.
  EXPECT_EQ(Rgb(s.image, 12, 12), 0x0000FFu);
  EXPECT_EQ(Rgb(s.image, 12, 13), 0xFF0000u);
  // Transparent quarter shows the room colour.
  EXPECT_EQ(Rgb(s.image, 25, 25), 0x404040u);
  // Turned a quarter counter-clockwise: the blue top row becomes the left column.
  EXPECT_EQ(Rgb(s.image, 52, 27), 0x0000FFu);
  // The invisible instance draws nothing.
  EXPECT_EQ(Rgb(s.image, 85, 15), 0x404040u);
  EXPECT_EQ(Rgb(s.image, 76, 36), 0x404040u);
  EXPECT_TRUE(MatchesGolden(s.image, "sprites"));
}

TEST(DrawGames, LayersTilesAndDepthOrder) {
  GameBuilder b;
  const int32_t checker = AddBackground(b, "checker", 32, 32, Checker);
  const int32_t stripes = AddBackground(b, "stripes", 16, 16, [](int x, int) -> uint32_t {
    return x < 8 ? 0xFFFF0000u : 0x00000000u;
  });
  const int32_t spr = AddSprite(b, "spr", 0, 0);
  int front = b.Object("obj_front");
  b.Obj(front).sprite_index = spr;
  b.Obj(front).depth = -10;
  int back = b.Object("obj_back");
  b.Obj(back).sprite_index = spr;
  b.Obj(back).depth = 10;
  // Layer scales are set by game code; stored rooms only know stretched layers.
  int r = b.Room("room0", "background_xscale[1] = 5; background_yscale[1] = 2;");
  kv::CRoom& room = b.RoomRec(r);
  room.width = 160;
  room.height = 120;
  room.show_background_colour = true;
  room.background_colour = 0x000000;
  // Tiled checker shifted by 4,4; a stretched stripes layer over the right half (not
  // tiled); a half-transparent foreground.
  room.backgrounds[0] = kv::CBack{};
  room.backgrounds[0].visible = true;
  room.backgrounds[0].index = checker;
  room.backgrounds[0].x = 4;
  room.backgrounds[0].y = 4;
  room.backgrounds[1] = kv::CBack{};
  room.backgrounds[1].visible = true;
  room.backgrounds[1].index = stripes;
  room.backgrounds[1].x = 80;
  room.backgrounds[1].htiled = false;
  room.backgrounds[1].vtiled = false;
  room.backgrounds[2] = kv::CBack{};
  room.backgrounds[2].visible = true;
  room.backgrounds[2].foreground = true;
  room.backgrounds[2].index = stripes;
  room.backgrounds[2].y = 100;
  room.backgrounds[2].vtiled = false;
  room.backgrounds[2].alpha = 0.5;
  room.backgrounds[2].blend = 0x00FFFF;  // yellow tint keeps red
  // Tiles: one between the two instances, one in front of both.
  kv::RTile mid;
  mid.background = checker;
  mid.left = 8;
  mid.top = 0;
  mid.width = 16;
  mid.height = 16;
  mid.x = 24;
  mid.y = 40;
  mid.depth = 0;
  mid.id = 10000001;
  kv::RTile top = mid;
  top.x = 44;
  top.depth = -20;
  top.xscale = 2;
  top.id = 10000002;
  room.tiles = {top, mid};
  b.Place(r, back, 20, 36);
  b.Place(r, front, 34, 44);
  Shot s = Screenshot(b.game, 1, "layers");
  ASSERT_TRUE(s.ok) << s.run.err;
  // Layer 0 tiled from 4,4 - 32 = -28: the white corner pixel repeats every 32 pixels.
  EXPECT_EQ(Rgb(s.image, 4, 4), 0xFFFFFFu);
  EXPECT_EQ(Rgb(s.image, 36, 4), 0xFFFFFFu);
  // The stretched stripes: red for x in 80..119, nothing drawn further right.
  EXPECT_EQ(Rgb(s.image, 100, 10), 0xFF0000u);
  // Depth: the back instance (10) lies under the tile (0), the front one (-10) above it.
  EXPECT_EQ(Rgb(s.image, 34, 44), 0x0000FFu);  // front sprite's blue top row
  EXPECT_EQ(Rgb(s.image, 26, 41), 0xFFFF00u);  // the tile hides the back instance
  EXPECT_EQ(Rgb(s.image, 36, 46), 0xDF2000u);  // the front instance hides the tile
  EXPECT_EQ(Rgb(s.image, 46, 46), 0xFFFF00u);  // the scaled top tile hides the front one
  EXPECT_TRUE(MatchesGolden(s.image, "layers"));
}

TEST(DrawGames, ViewsFollowAndRotate) {
  GameBuilder b;
  const int32_t checker = AddBackground(b, "checker", 32, 32, Checker);
  const int32_t spr = AddSprite(b, "spr", 8, 8);
  int hero = b.Object("obj_hero");
  b.Obj(hero).sprite_index = spr;
  b.Code(hero, kStep, 0, "x += 10;");
  int r = b.Room("room0", "view_angle[1] = 45;");
  kv::CRoom& room = b.RoomRec(r);
  room.width = 400;
  room.height = 200;
  room.background_colour = 0x202020;
  room.backgrounds[0] = kv::CBack{};
  room.backgrounds[0].visible = true;
  room.backgrounds[0].index = checker;
  room.views_enabled = true;
  kv::CView v0;
  v0.visible = true;
  v0.wview = 100;
  v0.hview = 80;
  v0.wport = 100;
  v0.hport = 80;
  v0.object = hero;
  v0.hborder = 60;  // 2 * 60 >= 100: the hero stays centred
  v0.vborder = 20;
  v0.hspeed = -1;
  v0.vspeed = -1;
  kv::CView v1 = v0;
  v1.object = -1;
  v1.xview = 0;
  v1.yview = 0;
  v1.xport = 110;
  room.views[0] = v0;
  room.views[1] = v1;
  b.Place(r, hero, 100, 40);
  Shot s = Screenshot(b.game, 3, "views");
  ASSERT_TRUE(s.ok) << s.run.err;
  // The region is the ports' bounding box; the band between the ports has the window colour.
  EXPECT_EQ(s.image.Width(), 210);
  EXPECT_EQ(s.image.Height(), 80);
  // After 3 steps the hero is at 130; the view is centred on it: xview = 80. The hero's
  // origin sits at port 50,40 and its top row (y 32) is blue.
  EXPECT_EQ(Rgb(s.image, 43, 32), 0x0000FFu);
  EXPECT_TRUE(MatchesGolden(s.image, "views"));
}

TEST(DrawGames, TiledDrawingAndFreePrimitives) {
  GameBuilder b;
  AddSprite(b, "spr", 0, 0);
  AddBackground(b, "bg", 32, 32, Checker);
  int o = b.Object("obj");
  b.Code(o, kDraw, 0,
         "draw_background_tiled_ext(bg, 0, 60, 0.25, 0.25, c_white, 1);"
         "draw_sprite_tiled_ext(spr, 0, 40, 4, 1, 1, c_white, 1);"
         "texture_set_repeat(true); draw_set_color(c_white);"
         "draw_primitive_begin_texture(pr_trianglestrip, background_get_texture(bg));"
         "draw_vertex_texture(20, 20, 0, 0); draw_vertex_texture(60, 20, 2, 0);"
         "draw_vertex_texture(20, 50, 0, 1); draw_vertex_texture_color(60, 50, 2, 1, c_red, 1);"
         "draw_primitive_end(); texture_set_repeat(false);"
         "draw_primitive_begin(pr_linestrip);"
         "draw_vertex_color(70, 20, c_red, 1); draw_vertex_color(95, 30, c_lime, 1);"
         "draw_vertex_color(70, 40, c_blue, 1); draw_vertex(95, 50);"
         "draw_primitive_end();"
         "draw_primitive_begin(7); draw_vertex(0, 0); draw_vertex(99, 79); draw_primitive_end();");
  int r = b.Room("room0");
  b.RoomRec(r).width = 100;
  b.RoomRec(r).height = 80;
  b.RoomRec(r).background_colour = 0x808080;
  b.Place(r, o, 0, 0);
  Shot s = Screenshot(b.game, 1, "tiled");
  ASSERT_TRUE(s.ok) << s.run.err;
  // Columns start at 40 mod 16 - 16 = -8, then every 16 pixels; rows at 4 - 16 = -12.
  for (int x : {0, 8, 24, 88}) EXPECT_EQ(Rgb(s.image, x, 4), 0x0000FFu) << x;
  // A transparent quarter of a sprite shows the quarter-size checker below.
  const uint32_t below = Rgb(s.image, 18, 14);
  EXPECT_TRUE(below == 0xFFFF00u || below == 0x000080u) << std::hex << below;
  // The textured strip repeats the checker twice across 20..60: cells alternate every
  // 5 pixels and start over at 40.
  EXPECT_EQ(Rgb(s.image, 22, 24), 0x000080u);
  EXPECT_EQ(Rgb(s.image, 27, 24), 0xFFFF00u);
  EXPECT_EQ(Rgb(s.image, 42, 24), 0x000080u);
  EXPECT_EQ(Rgb(s.image, 47, 24), 0xFFFF00u);
  EXPECT_TRUE(MatchesGolden(s.image, "tiled"));
}

TEST(DrawGames, ColourFunctions) {
  GameBuilder b;
  int o = b.Object("obj");
  b.Code(o, kCreate, 0,
         "show_debug_message(string(make_color_rgb(300, 0, 0)));"
         "show_debug_message(string(color_get_red(300)));"
         "show_debug_message(string(make_color_rgb(1, 2, 3)));"
         "c = make_color_hsv(0, 255, 255); show_debug_message(string(c));"
         "c = make_color_hsv(85, 255, 255); show_debug_message(string(color_get_green(c)) + \" \" + string(color_get_red(c)));"
         "show_debug_message(string(color_get_hue(c_blue)) + \" \" + string(color_get_saturation(c_blue)) + \" \" + string(color_get_value(c_blue)));"
         "show_debug_message(string(color_get_hue(make_color_rgb(128, 255, 128))));"
         "show_debug_message(string(merge_color(c_black, c_white, 0.5)));"
         "draw_set_alpha(2); show_debug_message(string(draw_get_alpha()));"
         "draw_set_alpha(-1); show_debug_message(string(draw_get_alpha()));"
         "draw_set_color(c_red); draw_set_alpha(0.5); show_debug_message(string(draw_get_color()));"
         "draw_sprite(99, 0, 0, 0);");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.out,
            "300\n44\n197121\n255\n255 0\n170 255 255\n85\n8421504\n1\n0\n255\n");
  EXPECT_NE(res.err.find("Trying to draw non-existing sprite."), std::string::npos) << res.err;
}

TEST(DrawGames, CaptionAndScreenshotErrors) {
  GameBuilder b;
  int o = b.Object("obj");
  b.Code(o, kCreate, 0, "screen_save(\"\");");
  int r = b.Room("room0");
  b.RoomRec(r).width = 40;
  b.RoomRec(r).height = 30;
  b.Place(r, o, 0, 0);
  // A step the game never reaches gives a note and no file.
  const std::string late = kOutDir + "/never.png";
  std::filesystem::create_directories(kOutDir);
  std::filesystem::remove(late);
  auto res = RunGame(b.game, 2, "--screenshot 5:" + late);
  EXPECT_FALSE(std::filesystem::exists(late));
  EXPECT_NE(res.err.find("no frame for step 5"), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("Trying to save screen to empty image file name."), std::string::npos) << res.err;
}

TEST(DrawGames, TileFunctions) {
  GameBuilder b;
  AddBackground(b, "bg", 32, 32, Checker);
  int o = b.Object("obj");
  b.Code(o, kCreate, 0,
         "a = tile_add(bg, 0, 0, 16, 16, 10, 10, 0);"
         "c = tile_add(bg, 8, 8, 8, 8, 100, 10, -5);"
         "show_debug_message(string(a) + \" \" + string(c - a) + \" \" + string(tile_add(99, 0, 0, 1, 1, 0, 0, 0)));"
         "show_debug_message(string(tile_find(12, 12, false)) + \" \" + string(tile_find(12, 12, true)));"
         "show_debug_message(string(tile_get_width(c)) + \" \" + string(tile_get_depth(c)) + \" \" + string(tile_get_background(c)));"
         "tile_set_position(c, 50.5, 20); tile_set_scale(c, 2, 3);"
         "show_debug_message(string(tile_get_x(c)) + \" \" + string(tile_get_yscale(c)));"
         "show_debug_message(string(tile_layer_find(-5, 51, 21) == c) + \" \" + string(tile_layer_find(-5, 59, 21)));"
         "tile_layer_depth(-5, 3); show_debug_message(string(tile_get_depth(c)));"
         "tile_layer_shift(3, 1, 1); show_debug_message(string(tile_get_x(c)));"
         "tile_delete_at(26, 26, true);"  // depth 0: removed with either flag, edges included
         "show_debug_message(string(tile_exists(a)) + \" \" + string(tile_exists(c)));"
         "tile_delete(c); show_debug_message(string(tile_exists(c)));"
         "show_debug_message(string(tile_get_background(c)));");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.out,
            "1 1 -1\n1 -1\n8 -5 0\n50.50 3\n1 -1\n3\n51.50\n0 1\n0\n-1\n");
  EXPECT_NE(res.err.find("Background does not exist."), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("Tile does not exist."), std::string::npos) << res.err;
}

// Without a display and without --headless the game still runs, unseen, with a note.
TEST(DrawGames, NoDisplayFallsBackToOffscreen) {
  GameBuilder b;
  int o = b.Object("obj");
  b.Code(o, kStep, 0, "show_debug_message(\"step\");");
  int r = b.Room("room0");
  b.RoomRec(r).speed = 60;
  b.Place(r, o, 0, 0);
  char tmpl[] = "/tmp/kvdrawXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
  const std::string cmd = "cd " + dir + " && env -u DISPLAY -u WAYLAND_DISPLAY tmp=" + dir + " " +
                          KVRUN_PATH + " --steps 2 --screenshot 2:shot.png game.kvgame >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  EXPECT_EQ(kvtest::Slurp(dir + "/out.txt"), "step\nstep\n");
  EXPECT_NE(kvtest::Slurp(dir + "/err.txt").find("no display found"), std::string::npos);
  kv::TBitmap32 shot;
  EXPECT_TRUE(kv::LoadImageFile(dir + "/shot.png", &shot));
  EXPECT_EQ(shot.Width(), 640);
  std::filesystem::remove_all(dir);
}

}  // namespace
