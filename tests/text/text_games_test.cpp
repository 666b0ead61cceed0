// Text seen from the outside: small games run by the built kvrun headless, their frames
// checked pixel by pixel where the font's metrics are known exactly (a font of the game
// data made of blocks), and compared with reviewed golden pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_builder.h"
#include "screenshots.h"
#include "base/bitmap.h"
#include "platform/image_files.h"
#include "graphics/text.h"
#include "resources/font.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

enum { kCreate = 0, kDraw = 8 };

const std::string kOutDir = std::string(KV_BINARY_DIR) + "/text-test-output";

// A font of the game data made of blocks, for characters 32..90: every character but the
// space is a 5 x 10 block of full coverage in a 6 x 10 cell, with row 1 + (code mod 8)
// left clear so that characters differ; each advances the pen by 7.
int32_t AddBlockFont(GameBuilder& b, const std::string& name) {
  auto f = std::make_unique<kv::CFont>();
  f->name = "Blocks";
  f->size = 8;
  f->first = 32;
  f->last = 90;
  const int count = f->last - f->first + 1;
  f->bitmap_width = count * 7;
  f->bitmap_height = 10;
  f->bitmap.assign(size_t(f->bitmap_width) * 10, 0);
  for (int c = f->first; c <= f->last; ++c) {
    const int x0 = (c - f->first) * 7;
    f->glyph_x[c] = x0;
    f->glyph_y[c] = 0;
    f->glyph_width[c] = 6;
    f->glyph_height[c] = 10;
    f->glyph_shift[c] = 7;
    f->glyph_offset[c] = 0;
    if (c == ' ') continue;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 5; ++x)
        if (y != 1 + c % 8) f->bitmap[size_t(y) * size_t(f->bitmap_width) + size_t(x0 + x)] = 255;
  }
  b.game.fonts.items.push_back(std::move(f));
  b.game.fonts.names.push_back(name);
  return int32_t(b.game.fonts.Count() - 1);
}

// A sprite of four 8 x 12 frames; frame k shows columns 1..1+k in its own colour and is
// transparent elsewhere.
int32_t AddDigitSprite(GameBuilder& b, const std::string& name) {
  static const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  auto s = std::make_unique<kv::CSprite>();
  for (int k = 0; k < 4; ++k) {
    kv::TBitmap32 img(8, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 8; ++x) img.SetPixel(x, y, (x >= 1 && x <= 1 + k && y >= 2) ? colours[k] : 0x00000000u);
    s->images.push_back(img);
  }
  s->BuildMasks(false, 0, kv::RBox{}, 1, 0);
  b.game.sprites.items.push_back(std::move(s));
  b.game.sprites.names.push_back(name);
  return int32_t(b.game.sprites.Count() - 1);
}

using kvtest::Shot;

Shot Screenshot(const kv::GameData& game, int step, const std::string& name) {
  return kvtest::Screenshot(game, step, kOutDir, name);
}

// Compares with the golden picture <name>.png of this folder.
::testing::AssertionResult MatchesGolden(const kv::TBitmap32& actual, const std::string& name,
                                         int tolerance = 3) {
  return kvtest::MatchesGolden(actual, std::string(KV_TEST_DATA_DIR) + "/golden", kOutDir, name,
                               tolerance);
}

uint32_t Rgb(const kv::TBitmap32& img, int x, int y) { return img.Pixel(x, y) & 0xFFFFFFu; }
int Red(const kv::TBitmap32& img, int x, int y) { return int((img.Pixel(x, y) >> 16) & 255); }
int Blue(const kv::TBitmap32& img, int x, int y) { return int(img.Pixel(x, y) & 255); }

constexpr uint32_t kWhite = 0xFFFFFF, kBack = 0x404040;

TEST(TextGames, GameFontAlignmentWrappingAndColours) {
  GameBuilder b;
  AddBlockFont(b, "fnt");
  int o = b.Object("obj_text");
  b.Code(o, kCreate, 0,
         "draw_set_font(fnt);"
         "show_debug_message(string_width('AB CD'));"
         "show_debug_message(string_height('A#B'));"
         "show_debug_message(string_width_ext('AB CD EF', -1, 30));"
         "show_debug_message(string_height_ext('AB CD EF', 12, 30));"
         "show_debug_message(string_width(''));"
         "show_debug_message(string_height(''));"
         "show_debug_message(string_width(2.5));");
  b.Code(o, kDraw, 0,
         "draw_set_font(fnt); draw_set_color(c_white);"
         "draw_text(10, 10, 'AB');"
         "draw_set_halign(fa_right); draw_text(230, 10, 'AB');"
         "draw_set_halign(fa_center); draw_text(120, 10, 'ABC');"
         "draw_set_halign(fa_left); draw_set_valign(fa_middle); draw_text_ext(10, 60, 'A#B', 20, -1);"
         "draw_set_valign(fa_bottom); draw_text(40, 100, 'A#B');"
         "draw_set_valign(fa_top);"
         "draw_text_ext(70, 30, 'AB CD EF', -1, 30);"
         "draw_text(120, 30, 'A\\#B');"
         "draw_text_color(10, 120, 'ABCD', c_red, c_blue, c_blue, c_red, 1);"
         "draw_text(70, 120, 42); draw_text(100, 120, 2.5);"
         "draw_set_alpha(0.5); draw_text(140, 120, 'A'); draw_set_alpha(1);"
         "draw_text_transformed(170, 100, 'AB', 1, 1, 90);"
         "draw_text_transformed(200, 60, 'A', 2, 2, 0);"
         "draw_text(10, 140, 'AaB');");
  int r = b.Room("room0");
  b.RoomRec(r).width = 240;
  b.RoomRec(r).height = 160;
  b.RoomRec(r).background_colour = kBack;
  b.Place(r, o, 0, 0);
  Shot s = Screenshot(b.game, 1, "text_game_font");
  ASSERT_TRUE(s.ok) << s.run.err;
  EXPECT_EQ(s.run.out, "35\n20\n21\n34\n1\n1\n28\n");
  EXPECT_EQ(s.run.err, "");
  const auto& img = s.image;
  // Left and top: A fills 10..14, its clear row is 2; the cell's sixth column is clear; B at 17.
  EXPECT_EQ(Rgb(img, 10, 10), kWhite);
  EXPECT_EQ(Rgb(img, 14, 19), kWhite);
  EXPECT_EQ(Rgb(img, 10, 12), kBack);
  EXPECT_EQ(Rgb(img, 15, 10), kBack);
  EXPECT_EQ(Rgb(img, 17, 10), kWhite);
  EXPECT_EQ(Rgb(img, 10, 20), kBack);
  // Right: 14 wide, so it starts at 216. Centre: 21 wide, half rounded down, starts at 110.
  EXPECT_EQ(Rgb(img, 215, 10), kBack);
  EXPECT_EQ(Rgb(img, 216, 10), kWhite);
  EXPECT_EQ(Rgb(img, 109, 10), kBack);
  EXPECT_EQ(Rgb(img, 110, 10), kWhite);
  EXPECT_EQ(Rgb(img, 124, 10), kWhite);  // C at 124..128
  // Middle, two lines of separation 20: the block starts 20 above y.
  EXPECT_EQ(Rgb(img, 10, 39), kBack);
  EXPECT_EQ(Rgb(img, 10, 40), kWhite);
  EXPECT_EQ(Rgb(img, 10, 60), kWhite);
  EXPECT_EQ(Rgb(img, 10, 50), kBack);
  // Bottom, two lines of 10: starts 20 above y.
  EXPECT_EQ(Rgb(img, 40, 79), kBack);
  EXPECT_EQ(Rgb(img, 40, 80), kWhite);
  EXPECT_EQ(Rgb(img, 40, 90), kWhite);
  EXPECT_EQ(Rgb(img, 40, 100), kBack);
  // Wrapped at 30: "AB ", "CD ", "EF" on three lines.
  EXPECT_EQ(Rgb(img, 70, 40), kWhite);
  EXPECT_EQ(Rgb(img, 70, 50), kWhite);
  EXPECT_EQ(Rgb(img, 84, 30), kBack);  // the space after AB
  EXPECT_EQ(Rgb(img, 70, 60), kBack);
  // The escaped hash is drawn as a character: A, #, B on one line.
  EXPECT_EQ(Rgb(img, 127, 30), kWhite);
  EXPECT_EQ(Rgb(img, 127, 34), kBack);  // the clear row of '#' (35 mod 8 = 3)
  EXPECT_EQ(Rgb(img, 134, 30), kWhite);
  EXPECT_EQ(Rgb(img, 120, 40), kBack);
  // Gradient from red at the left to blue at the right of the line.
  EXPECT_GT(Red(img, 10, 127), 200);
  EXPECT_LT(Blue(img, 10, 127), 60);
  EXPECT_GT(Blue(img, 35, 127), 200);
  EXPECT_LT(Red(img, 35, 127), 60);
  // Reals: "42" two characters, "2.50" four.
  EXPECT_EQ(Rgb(img, 77, 120), kWhite);
  EXPECT_EQ(Rgb(img, 84, 120), kBack);
  EXPECT_EQ(Rgb(img, 121, 120), kWhite);
  EXPECT_EQ(Rgb(img, 128, 120), kBack);
  // Half alpha over the background.
  EXPECT_NEAR(int(Rgb(img, 140, 121) & 255), (0x40 + 0xFF) / 2, 2);
  // A quarter turn counter-clockwise: the line runs upwards from (170, 100), each glyph
  // lying to the right of the line.
  EXPECT_EQ(Rgb(img, 175, 98), kWhite);
  EXPECT_EQ(Rgb(img, 175, 91), kWhite);
  EXPECT_EQ(Rgb(img, 168, 98), kBack);
  EXPECT_EQ(Rgb(img, 175, 101), kBack);
  // Twice the size: 10 x 20 with a clear band of two rows.
  EXPECT_EQ(Rgb(img, 209, 60), kWhite);
  EXPECT_EQ(Rgb(img, 210, 60), kBack);
  EXPECT_EQ(Rgb(img, 200, 64), kBack);
  EXPECT_EQ(Rgb(img, 200, 79), kWhite);
  // A character outside the font draws nothing but advances like the space.
  EXPECT_EQ(Rgb(img, 17, 145), kBack);
  EXPECT_EQ(Rgb(img, 24, 145), kWhite);
  EXPECT_TRUE(MatchesGolden(img, "text_game_font"));
}

TEST(TextGames, DefaultFont) {
  GameBuilder b;
  int o = b.Object("obj_text");
  b.Code(o, kCreate, 0,
         "show_debug_message(string_width('Hello, World!'));"
         "show_debug_message(string_height('Hello#World'));"
         "draw_set_font(3);"  // not a font: the default font
         "show_debug_message(string_width('Hello, World!'));");
  b.Code(o, kDraw, 0,
         "draw_set_color(c_black);"
         "draw_text(4, 4, 'Hello, World! 123');"
         "draw_set_halign(fa_center); draw_text(100, 28, 'Centred#two lines');"
         "draw_set_halign(fa_right); draw_text(196, 70, 'Right');"
         "draw_set_halign(fa_left);"
         "draw_text_ext(4, 70, 'Wrapped text in a narrow box', 14, 60);"
         "draw_set_color(c_navy); draw_text_transformed(100, 100, 'Big', 2, 2, 0);"
         "draw_text_transformed(180, 176, 'Turned', 1, 1, 90);"
         "draw_text_color(4, 150, 'Gradient colours', c_red, c_blue, c_lime, c_yellow, 1);"
         "draw_set_valign(fa_middle);"
         "draw_text_ext_transformed_color(100, 140, 'Tilt', -1, -1, 1, 1, 20, c_green, c_green, c_purple, c_purple, 0.8);"
         "draw_set_valign(fa_top);");
  int r = b.Room("room0");
  b.RoomRec(r).width = 200;
  b.RoomRec(r).height = 180;
  b.RoomRec(r).background_colour = 0xFFFFFF;
  b.Place(r, o, 0, 0);
  Shot s = Screenshot(b.game, 1, "text_default_font");
  ASSERT_TRUE(s.ok) << s.run.err;
  // The game measures with the same default font this process renders.
  const kv::CFont& f = kv::DefaultFont();
  const std::string w = std::to_string(kv::StringWidth(f, "Hello, World!"));
  EXPECT_EQ(s.run.out, w + "\n" + std::to_string(2 * kv::LineHeight(f)) + "\n" + w + "\n");
  EXPECT_EQ(s.run.err, "");
  // Something dark was drawn where the first line stands, nothing beyond its width.
  int dark = 0;
  for (int y = 4; y < 4 + kv::LineHeight(f); ++y)
    for (int x = 4; x < 4 + kv::StringWidth(f, "Hello, World! 123"); ++x) dark += (Rgb(s.image, x, y) & 255) < 128;
  EXPECT_GT(dark, 40);
  for (int y = 0; y < 24; ++y) EXPECT_EQ(Rgb(s.image, 6 + kv::StringWidth(f, "Hello, World! 123"), y), 0xFFFFFFu) << y;
  EXPECT_TRUE(MatchesGolden(s.image, "text_default_font", 6));
}

TEST(TextGames, FontsMadeAtRunTime) {
  GameBuilder b;
  AddDigitSprite(b, "spr_digits");
  AddBlockFont(b, "fnt_blocks");
  int o = b.Object("obj_fonts");
  b.Code(o, kCreate, 0,
         "global.mono = font_add('DejaVu Sans Mono', 10, true, false, 32, 127);"
         "f = global.mono;"
         "show_debug_message(f); show_debug_message(font_get_name(f)); show_debug_message(font_name(f));"
         "show_debug_message(font_get_fontname(f)); show_debug_message(font_get_size(f));"
         "show_debug_message(font_get_bold(f)); show_debug_message(font_get_italic(f));"
         "show_debug_message(font_get_first(f)); show_debug_message(font_get_last(f));"
         "global.digits = font_add_sprite(spr_digits, 48, true, 1);"
         "show_debug_message(global.digits); show_debug_message(font_get_fontname(global.digits));"
         "show_debug_message(font_get_first(global.digits)); show_debug_message(font_get_last(global.digits));"
         "g = font_add('Serif', 14, false, true, 40, 300);"
         "show_debug_message(font_replace(g, 'Sans', 9, false, false, -3, 90));"
         "show_debug_message(font_get_first(g)); show_debug_message(font_get_last(g));"
         "show_debug_message(font_get_italic(g));"
         "show_debug_message(font_delete(g)); show_debug_message(font_exists(g));"
         "show_debug_message(font_get_name(g)); show_debug_message(font_get_size(g));"
         "show_debug_message(font_get_fontname(g) == '');"
         "show_debug_message(font_add('Sans', 8, 0, 0, 32, 127));"  // the deleted index is not reused
         "show_debug_message(font_replace(99, 'Sans', 9, 0, 0, 32, 127));"
         "show_debug_message(font_add_sprite(99, 32, 0, 0));"
         "show_debug_message(font_replace_sprite(f, 99, 32, 0, 0));"
         "show_debug_message(font_delete(99));"
         "show_debug_message(font_exists(fnt_blocks));");
  b.Code(o, kDraw, 0,
         "draw_set_color(c_white);"
         "draw_set_font(global.digits); draw_text(10, 10, '0123');"
         "draw_text_color(10, 30, '0123', c_white, c_white, c_white, c_white, 0.5);"
         "draw_set_font(global.mono); draw_text(10, 50, 'Mono 0123');"
         "draw_set_font(fnt_blocks); font_delete(fnt_blocks); draw_text(10, 80, 'Default');");
  int r = b.Room("room0");
  b.RoomRec(r).width = 120;
  b.RoomRec(r).height = 100;
  b.RoomRec(r).background_colour = 0x000000;
  b.Place(r, o, 0, 0);
  Shot s = Screenshot(b.game, 1, "text_runtime_fonts");
  ASSERT_TRUE(s.ok) << s.run.err;
  EXPECT_EQ(s.run.out,
            "1\n__newfont1\n__newfont1\nDejaVu Sans Mono\n10\n1\n0\n32\n127\n"
            "2\n\n48\n51\n"
            "1\n0\n90\n0\n"
            "1\n0\n<undefined>\n-1\n1\n"
            "4\n0\n0\n0\n0\n1\n");
  for (const char* e : {"Trying to replace non-existing font.", "Trying to create font from non-existing sprite.",
                        "Trying to replace font from non-existing sprite.", "Trying to delete non-existing font."})
    EXPECT_NE(s.run.err.find(e), std::string::npos) << e << "\n" << s.run.err;
  const auto& img = s.image;
  // Proportional sprite font, separation 1: frame k is k + 1 wide and starts at the pen.
  EXPECT_EQ(Rgb(img, 10, 15), 0xFF0000u);
  EXPECT_EQ(Rgb(img, 11, 15), 0x000000u);
  EXPECT_EQ(Rgb(img, 12, 15), 0x00FF00u);
  EXPECT_EQ(Rgb(img, 13, 15), 0x00FF00u);
  EXPECT_EQ(Rgb(img, 14, 15), 0x000000u);
  EXPECT_EQ(Rgb(img, 15, 15), 0x0000FFu);
  EXPECT_EQ(Rgb(img, 19, 15), 0xFFFF00u);
  EXPECT_EQ(Rgb(img, 22, 15), 0xFFFF00u);
  EXPECT_EQ(Rgb(img, 23, 15), 0x000000u);
  EXPECT_EQ(Rgb(img, 10, 11), 0x000000u);  // the transparent top rows
  // The coloured form at half alpha.
  EXPECT_NEAR(Red(img, 10, 35), 128, 2);
  // Text in the font deleted while it was the drawing font falls back to the default font.
  int lit = 0;
  for (int y = 80; y < 96; ++y)
    for (int x = 10; x < 50; ++x) lit += (Rgb(img, x, y) & 255) > 128;
  EXPECT_GT(lit, 20);
  EXPECT_TRUE(MatchesGolden(img, "text_runtime_fonts", 6));
}

}  // namespace
