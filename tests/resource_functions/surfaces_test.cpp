// Surfaces: drawing into them, drawing them, reading them back, saving and copying them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "game_builder.h"
#include "screenshots.h"
#include "base/bitmap.h"
#include "platform/image_files.h"

namespace {

using kvtest::GameBuilder;

enum { kCreate = 0, kStep = 3, kDraw = 8 };

// Screenshots and golden-image comparisons are written under the build folder here.
const std::string kOutDir = std::string(KV_BINARY_DIR) + "/resource-test-output";

// Drops the top byte, the alpha, so pixels compare as 0xRRGGBB.
uint32_t Rgb(const kv::TBitmap32& img, int x, int y) { return img.Pixel(x, y) & 0xFFFFFFu; }

// A game whose one instance runs `create` once and `draw` in every draw event.
kv::GameData SurfaceGame(const std::string& create, const std::string& draw) {
  GameBuilder b;
  int32_t o = b.Object("obj_painter");
  b.Code(o, kCreate, 0, create);
  b.Code(o, kDraw, 0, draw);
  int32_t r = b.Room("rm_surfaces");
  b.RoomRec(r).width = 320;
  b.RoomRec(r).height = 240;
  // A black room background, so any pixel no surface covers reads 0x000000.
  b.RoomRec(r).background_colour = 0x000000;
  b.Place(r, o, 0, 0);
  return std::move(b.game);
}

TEST(Surfaces, DrawnIntoThenDrawnInEveryForm) {
  const std::string create =
      "s = surface_create(64, 32);\n"
      "show_debug_message(string(s) + ' ' + string(surface_get_width(s)) + 'x' + string(surface_get_height(s)));\n"
      "show_debug_message(string(surface_set_target(s)) + string(surface_set_target(s)));\n"
      "draw_clear_alpha(c_blue, 1);\n"
      "draw_set_color(c_red); draw_rectangle(0, 0, 31, 31, false);\n"
      "draw_set_color(c_lime); draw_rectangle(40, 8, 47, 15, false);\n"
      "show_debug_message(string(surface_reset_target()) + string(surface_reset_target()));\n"
      "show_debug_message(string(surface_getpixel(s, 5, 5)) + ' ' + string(surface_getpixel(s, 50, 20)) + ' ' +"
      "  string(surface_getpixel(s, -3, -3)) + ' ' + string(surface_getpixel(s, 64, 0)) + ' ' + string(surface_getpixel(s, 44, 12)));\n"
      "t = surface_create(16, 16);\n"
      "surface_copy_part(t, -4, 0, s, 28, 0, 16, 16);\n"
      "show_debug_message(string(surface_getpixel(t, 0, 0)) + ' ' + string(surface_getpixel(t, 8, 8)) + ' ' + string(surface_getpixel(t, 12, 0)));\n"
      "surface_save(s, 'whole.png'); surface_save_part(s, 'part.bmp', 30, 0, 10, 10); surface_save(s, '');\n"
      "show_debug_message(string(surface_exists(s)) + string(surface_exists(99)) + string(surface_get_width(99)));\n"
      "draw_surface(99, 0, 0);\n"
      "show_debug_message(string(surface_create(100000, 100000)) + string(surface_create(0, 5)) + string(surface_create(20000, 20000)));\n";
  // Each call draws s a different way at its own place; the tiled draw with alpha 0 covers the
  // whole room yet leaves it unchanged, so (2, 2) below still shows the black background.
  const std::string draw =
      "draw_surface(s, 8, 8);\n"
      "draw_surface_ext(s, 80, 8, 2, 1, 0, c_white, 1);\n"
      "draw_surface_stretched(s, 8, 48, 32, 64);\n"
      "draw_surface_part(s, 32, 0, 32, 32, 220, 8);\n"
      "draw_surface_ext(s, 140, 200, 1, 1, 90, c_white, 0.5);\n"
      "draw_surface_tiled_ext(t, 0, 0, 1, 1, c_white, 0.0);\n";
  const kv::GameData game = SurfaceGame(create, draw);
  // One step is enough: the creation code runs and one draw event fills the frame.
  kvtest::Shot shot = kvtest::Screenshot(game, 1, kOutDir, "surfaces");
  ASSERT_TRUE(shot.ok) << shot.run.err;
  // Script colours hold red in the low byte, the reverse of the 0xRRGGBB values read from the
  // image.
  const uint32_t red = 255, blue = 0xFF0000, lime = 0x00FF00;  // script colours
  // Traced: setting the target twice answers 1 both times, resetting answers 1 then 0; reading
  // (-3, -3) gives red like the corner, while x 64, one past the width, gives 0; the copy maps s
  // column 28 to t column -4, so t columns 0 and 8 show s columns 32 (blue) and 40 (lime), and t
  // column 12, past the 16 copied columns, keeps 0; the three oversized or empty surfaces each
  // give -1.
  EXPECT_EQ(shot.run.out, "0 64x32\n11\n10\n" + std::to_string(red) + " " + std::to_string(blue) + " " +
                              std::to_string(red) + " 0 " + std::to_string(lime) + "\n" +
                              std::to_string(blue) + " " + std::to_string(lime) + " 0\n" +  // copied from x 32
                              "10-1\n" +
                              "-1-1-1\n");
  EXPECT_NE(shot.run.err.find("Trying to save surface to empty image file name."), std::string::npos);
  EXPECT_NE(shot.run.err.find("Trying to use non-existing surface."), std::string::npos);
  const kv::TBitmap32& f = shot.image;
  EXPECT_EQ(Rgb(f, 10, 10), 0xFF0000u);   // red part at (8, 8)
  EXPECT_EQ(Rgb(f, 60, 30), 0x0000FFu);   // blue part
  // s column 42 lands at 80 + 2 * 42 when stretched twice as wide; column 48, past the lime
  // square, is blue again.
  EXPECT_EQ(Rgb(f, 80 + 2 * 42, 8 + 10), 0x00FF00u);  // the lime square stretched twice as wide
  EXPECT_EQ(Rgb(f, 80 + 2 * 48, 8 + 10), 0x0000FFu);
  // Stretched to 32 x 64, screen (12, 108) maps back to s (8, 30), red, and (38, 108) to (60, 30),
  // blue.
  EXPECT_EQ(Rgb(f, 8 + 4, 48 + 60), 0xFF0000u);  // stretched to 32 x 64
  EXPECT_EQ(Rgb(f, 8 + 30, 48 + 60), 0x0000FFu);
  // The part starts at s column 32, so (230, 18) reads s (42, 10) inside the lime square and (230,
  // 12) reads s (42, 4) above it.
  EXPECT_EQ(Rgb(f, 220 + 10, 8 + 10), 0x00FF00u);  // the part from x 32
  EXPECT_EQ(Rgb(f, 220 + 10, 8 + 4), 0x0000FFu);
  EXPECT_EQ(Rgb(f, 2, 2), 0x000000u);
  EXPECT_TRUE(kvtest::MatchesGolden(f, std::string(KV_TEST_DATA_DIR) + "/golden", kOutDir, "surfaces", 3));
}

TEST(Surfaces, SavedFilesKeepTheirPixels) {
  GameBuilder b;
  int32_t o = b.Object("obj_saver");
  b.Code(o, kCreate, 0,
         "s = surface_create(8, 4); surface_set_target(s); draw_clear_alpha(c_red, 0.5);\n"
         "draw_set_color(c_lime); draw_point(1, 1); surface_reset_target();\n"
         "surface_save(s, 'half.png'); surface_save(s, 'half.bmp'); surface_save_part(s, 'corner.PNG', 1, 1, 2, 2);\n"
         "z = surface_create(4, 4); surface_save(z, 'clear.png');\n"
         "game_end();");
  int32_t r = b.Room("rm_save");
  b.Place(r, o, 0, 0);
  char tmpl[] = "/tmp/kvsurfXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
  // The runner's exit status must be 0; its output is thrown away.
  ASSERT_EQ(std::system(("cd " + dir + " && env -u DISPLAY " KVRUN_PATH " --headless --steps 5 game.kvgame >/dev/null 2>&1").c_str()), 0);
  kv::TBitmap32 png, bmp, corner, clear;
  ASSERT_TRUE(kv::LoadImageFile(dir + "/half.png", &png));
  ASSERT_TRUE(kv::LoadImageFile(dir + "/half.bmp", &bmp));
  ASSERT_TRUE(kv::LoadImageFile(dir + "/corner.PNG", &corner));
  ASSERT_TRUE(kv::LoadImageFile(dir + "/clear.png", &clear));
  EXPECT_EQ(png.Width(), 8);
  EXPECT_EQ(png.Height(), 4);
  // The surface's own alpha is kept; a surface that is transparent everywhere comes out opaque.
  EXPECT_NEAR(int(png.Pixel(5, 2) >> 24), 128, 1);
  EXPECT_EQ(png.Pixel(5, 2) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(png.Pixel(1, 1) & 0xFFFFFFu, 0x00FF00u);
  EXPECT_EQ(bmp.Pixel(5, 2) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(corner.Width(), 2);
  // The part starts at (1, 1), so its (0, 0) is the lime point.
  EXPECT_EQ(corner.Pixel(0, 0) & 0xFFFFFFu, 0x00FF00u);
  EXPECT_EQ(clear.Pixel(0, 0) >> 24, 255u);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The bundled demo draws a map of its level through a surface and chimes for each coin: a
// player pressing the scripted keys sees the map and hears the chime.
TEST(Surfaces, TheDemoShowsItsMapAndChimes) {
  char tmpl[] = "/tmp/kvdemoXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // Runs the bundled demo for 200 steps with scripted key input, saving a screenshot of step 200
  // and all sound to a WAV file.
  const std::string cmd = "cd " + dir + " && env -u DISPLAY " KVRUN_PATH
                          " --headless --steps 200 --input '" KV_TEST_DATA_DIR "/../../examples/demo/demo-input.txt'"
                          " --screenshot 200:frame.png --audio-out sound.wav '" KV_BINARY_DIR
                          "/examples/demo.kvgame' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  kv::TBitmap32 frame;
  ASSERT_TRUE(kv::LoadImageFile(dir + "/frame.png", &frame));
  // The map: 160 x 60 at the top right, the sky showing dimly through its dark backing,
  // with the player as a green dot somewhere on it.
  int green = 0;
  // x 472 to 631 and y 8 to 67 span the map's 160 x 60 pixels.
  for (int y = 8; y < 68; ++y)
    for (int x = 472; x < 632; ++x) {
      const uint32_t p = frame.Pixel(x, y);
      // A pixel counts as green when its green byte is above 200 and its red byte below 100.
      green += ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) < 100;
    }
  EXPECT_GT(green, 10);
  // The low byte is the blue channel.
  EXPECT_LT((frame.Pixel(480, 60) & 0xFF), 0x90u) << "the map's backing darkens the sky";
  std::ifstream wav(dir + "/sound.wav", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  int peak = 0;
  // Samples are read as 16-bit little-endian values after the 44-byte header of a plain PCM WAV
  // file; peak is the largest magnitude.
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(bytes[i] | bytes[i + 1] << 8))));
  EXPECT_GT(peak, 10000) << "the coin's chime";
  std::filesystem::remove_all(dir);
}

}  // namespace
