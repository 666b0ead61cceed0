// 3D drawing seen from the outside: a lit, fogged, textured scene with a model read back
// from its file against a reviewed golden picture, and the rules of the 3D functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game_builder.h"
#include "screenshots.h"
#include "graphics/d3d.h"
#include "resources/background.h"

namespace {

using kvtest::GameBuilder;

const std::string kOutDir = std::string(KV_BINARY_DIR) + "/d3d-test-output";

enum { kCreate = 0, kDraw = 8 };

// A 32 x 32 checkerboard background of 8 x 8 cells, light grey and brick red.
int32_t Checker(GameBuilder& b) {
  auto bg = std::make_unique<kv::CBackground>();
  bg->image = kv::TBitmap32(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) bg->image.SetPixel(x, y, ((x / 8 + y / 8) % 2) ? 0xFFE6E6E6u : 0xFFC85028u);
  b.game.backgrounds.items.push_back(std::move(bg));
  b.game.backgrounds.names.push_back("bg_check");
  return int32_t(b.game.backgrounds.Count() - 1);
}

// One object in a 320 x 240 room with the given create and draw code.
GameBuilder Scene(const std::string& create, const std::string& draw) {
  GameBuilder b;
  Checker(b);
  const int o = b.Object("obj");
  b.Code(o, kCreate, 0, create);
  if (!draw.empty()) b.Code(o, kDraw, 0, draw);
  const int r = b.Room("room0");
  b.RoomRec(r).width = 320;
  b.RoomRec(r).height = 240;
  b.RoomRec(r).background_colour = 0x403020;
  b.Place(r, o, 0, 0);
  return b;
}

uint32_t Rgb(const kv::TBitmap32& img, int x, int y) { return img.Pixel(x, y) & 0xFFFFFFu; }

TEST(D3D, LitFoggedTexturedSceneWithAModelFromItsFile) {
  auto b = Scene(
      "d3d_start();"
      "m = d3d_model_create(); d3d_model_cone(m, -20, -20, 0, 20, 20, 50, 1, 1, true, 24);"
      "d3d_model_primitive_begin(m, pr_trianglelist);"
      "d3d_model_vertex_normal_color(m, 0, 0, 1, 0, 0, 1, c_yellow, 1);"
      "d3d_model_vertex_normal_color(m, 40, 0, 1, 0, 0, 1, c_yellow, 1);"
      "d3d_model_vertex_normal_color(m, 20, 40, 1, 0, 0, 1, c_yellow, 1);"
      "d3d_model_primitive_end(m); d3d_model_save(m, \"scene_model.txt\"); d3d_model_destroy(m);"
      "m = d3d_model_create(); d3d_model_load(m, \"scene_model.txt\");",
      "d3d_set_projection_ext(-150, -200, 160, 0, 0, 0, 0, 0, 1, 60, 4/3, 1, 2000);"
      "d3d_set_lighting(true); d3d_light_define_direction(1, 0.5, 1, -1, c_white); d3d_light_enable(1, true);"
      "d3d_light_define_point(2, 60, -60, 40, 150, c_red); d3d_light_enable(2, true);"
      "d3d_set_fog(true, c_gray, 150, 450); draw_set_color(c_white);"
      "var t; t = background_get_texture(bg_check);"
      "d3d_draw_floor(-200, -200, 0, 200, 200, 0, t, 8, 8);"
      "d3d_draw_block(-80, -20, 0, -30, 30, 50, t, 2, 2);"
      "d3d_draw_cylinder(20, -80, 0, 70, -30, 60, t, 3, 1, true, 24);"
      "d3d_draw_ellipsoid(40, 40, 10, 100, 100, 70, -1, 1, 1, 24);"
      "d3d_draw_wall(-150, 120, 0, 150, 120, 80, t, 6, 2);"
      "d3d_model_draw(m, -120, -60, 0, -1);");
  auto shot = kvtest::Screenshot(b.game, 1, kOutDir, "d3d_scene");
  ASSERT_TRUE(shot.ok) << shot.run.err;
  EXPECT_EQ(shot.run.err, "");
  EXPECT_TRUE(kvtest::MatchesGolden(shot.image, std::string(KV_TEST_DATA_DIR) + "/golden", kOutDir, "d3d_scene", 4));
}

TEST(D3D, ModeSwitchesStackAndTransformOrder) {
  auto b = Scene(
      "show_debug_message(string(d3d_end()) + string(d3d_start()) + string(d3d_start()));"
      "n = 0; repeat (1002) n += d3d_transform_stack_push();"
      "show_debug_message(string(n) + \" \" + string(d3d_transform_stack_empty()));"
      "k = 0; while (d3d_transform_stack_pop()) k += 1;"
      "show_debug_message(string(k) + \" \" + string(d3d_transform_stack_empty()) + string(d3d_transform_stack_top()) +"
      " string(d3d_transform_stack_discard())); d3d_end();",
      // rotate by 90 degrees first, then move 10 along x: the square at (-14..-10, 20..24)
      // lands at (30..34, 10..14)
      "d3d_transform_set_rotation_z(90); d3d_transform_add_translation(10, 0, 0);"
      "draw_set_color(c_white); draw_rectangle(-14, 20, -10, 24, false); d3d_transform_set_identity();");
  auto shot = kvtest::Screenshot(b.game, 1, kOutDir, "d3d_order");
  ASSERT_TRUE(shot.ok) << shot.run.err;
  EXPECT_EQ(shot.run.out, "111\n1001 0\n1001 100\n");
  EXPECT_EQ(Rgb(shot.image, 32, 12), 0xFFFFFFu);
  EXPECT_NE(Rgb(shot.image, 22, 2), 0xFFFFFFu) << "translated before turning";
}

TEST(D3D, ModelFilesAreWrittenExactlyAndBadOnesAreRefused) {
  struct Case {
    const char* name;
    const char* file;  // written before the game starts; empty: written by the game
    const char* count_code;
    const char* expected;
  };
  // A model's record count is not visible to games; a saved copy shows what loading kept.
  const std::string show =
      "m = d3d_model_create(); d3d_model_load(m, \"in.txt\"); d3d_model_save(m, \"out.txt\");"
      "f = file_text_open_read(\"out.txt\"); show_debug_message(file_text_read_string(f)); file_text_readln(f);"
      "show_debug_message(file_text_read_string(f)); file_text_close(f);";
  const Case cases[] = {
      {"not a model file", "99\r\n1\r\n2 1 2 3 0 0 0 0 0 0 0\r\n", "", "100\n0\n"},
      {"truncated after one record", "100\r\n3\r\n2 1 2 3 0 0 0 0 0 0 0\r\n2 4 5", "", "100\n1\n"},
      {"a huge count in a short file", "100\r\n2000000000\r\n15 0 0 0 1 1 1 1 1 0 0\r\n", "", "100\n1\n"},
      {"unknown kinds are kept and skipped when drawn", "100\r\n1\r\n77 0 0 0 0 0 0 0 0 0 0 trailing words\r\n", "",
       "100\n1\n"},
      {"empty file", "", "", "100\n0\n"},
  };
  for (const Case& c : cases) {
    char tmpl[] = "/tmp/kvd3dXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/in.txt", std::ios::binary) << c.file;
    auto b = Scene(show + "d3d_model_draw(m, 0, 0, 0, -1); game_end();", "");
    kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
    const std::string cmd = "cd " + dir + " && env -u DISPLAY " KVRUN_PATH " --headless --steps 1 game.kvgame >out 2>err";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << c.name;
    EXPECT_EQ(kvtest::Slurp(dir + "/out"), c.expected) << c.name;
    std::filesystem::remove_all(dir);
  }
  // The file of one vertex record at (1, 2, 3), byte for byte.
  std::vector<kv::ModelRecord> one(1);
  one[0].kind = 2;
  one[0].e[0] = 1, one[0].e[1] = 2, one[0].e[2] = 3;
  EXPECT_EQ(kv::d3d::ModelFileText(one),
            "100\r\n1\r\n2 1.0000 2.0000 3.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000\r\n");
  std::vector<kv::ModelRecord> back;
  EXPECT_TRUE(kv::d3d::ParseModelFile(kv::d3d::ModelFileText(one), &back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].kind, 2);
  EXPECT_EQ(back[0].e[2], 3.0);
}

TEST(D3D, PrimitivesThatCannotBeDrawnDrawNothing) {
  // Each of these leaves the background as it is: a fan of two vertices, a strip of one
  // line vertex, kinds 0 and 7, a wall of no length.
  auto b = Scene("",
                 "draw_set_color(c_white);"
                 "d3d_primitive_begin(pr_trianglefan); d3d_vertex(0, 0, 0); d3d_vertex(300, 0, 0); d3d_primitive_end();"
                 "d3d_primitive_begin(pr_linestrip); d3d_vertex(0, 100, 0); d3d_primitive_end();"
                 "d3d_primitive_begin(0); d3d_vertex(0, 0, 0); d3d_vertex(300, 0, 0); d3d_vertex(0, 200, 0); d3d_primitive_end();"
                 "d3d_primitive_begin(7); d3d_vertex(0, 0, 0); d3d_vertex(300, 0, 0); d3d_vertex(0, 200, 0); d3d_primitive_end();"
                 "d3d_draw_wall(50, 50, 0, 50, 50, 100, -1, 1, 1);"
                 // and a triangle that does draw, to show the path works
                 "d3d_primitive_begin(pr_trianglelist); d3d_vertex(200, 150, 0); d3d_vertex(300, 150, 0);"
                 " d3d_vertex(300, 230, 0); d3d_primitive_end();");
  auto shot = kvtest::Screenshot(b.game, 1, kOutDir, "d3d_nothing");
  ASSERT_TRUE(shot.ok) << shot.run.err;
  int white = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) white += Rgb(shot.image, x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 3000);
  EXPECT_LT(white, 4100) << "only the triangle (about 4,000 pixels) is white";
  EXPECT_EQ(Rgb(shot.image, 100, 100), 0x203040u);
}

// A model of one vertex record adds its vertex to the primitive the game has under way; a
// model drawn from its mesh follows the drawing colour and its place.
TEST(D3D, ModelsJoinTheGamesPrimitiveAndFollowTheColour) {
  auto b = Scene("v = d3d_model_create(); d3d_model_vertex(v, 10, 80, 0);"
                 "q = d3d_model_create(); d3d_model_primitive_begin(q, pr_trianglelist);"
                 "d3d_model_vertex(q, 0, 0, 0); d3d_model_vertex(q, 40, 0, 0); d3d_model_vertex(q, 0, 40, 0);"
                 "d3d_model_primitive_end(q);",
                 "draw_set_color(c_white); d3d_primitive_begin(pr_trianglelist);"
                 "d3d_vertex(200, 150, 0); d3d_vertex(300, 150, 0); d3d_model_draw(v, 290, 150, 0, -1);"
                 "d3d_primitive_end();"
                 "draw_set_color(c_red); d3d_model_draw(q, 10, 10, 0, -1);"
                 "draw_set_color(c_lime); d3d_model_draw(q, 60, 10, 0, -1); draw_set_color(c_white);");
  auto shot = kvtest::Screenshot(b.game, 2, kOutDir, "d3d_models", 3);
  ASSERT_TRUE(shot.ok) << shot.run.err;
  EXPECT_EQ(Rgb(shot.image, 290, 200), 0xFFFFFFu) << "the triangle closed by the model's vertex";
  EXPECT_EQ(Rgb(shot.image, 15, 15), 0xFF0000u);
  EXPECT_EQ(Rgb(shot.image, 65, 15), 0x00FF00u);
  EXPECT_EQ(Rgb(shot.image, 45, 45), 0x203040u);
}

}  // namespace
