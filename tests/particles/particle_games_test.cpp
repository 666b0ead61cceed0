// Games that use particle systems and effects, run headless at a fixed seed: their frames
// against reviewed golden pictures, and what the functions answer.
#include <gtest/gtest.h>

#include <string>

#include "game_builder.h"
#include "screenshots.h"

namespace {

using kvtest::GameBuilder;

enum { kCreate = 0, kStep = 3, kDraw = 8 };

const std::string kOutDir = std::string(KV_BINARY_DIR) + "/particle-test-output";

kv::GameData ParticleGame(const std::string& create, const std::string& step = "", int32_t bg = 0x202020) {
  GameBuilder b;
  int32_t o = b.Object("obj_main");
  b.Code(o, kCreate, 0, "t = 0;\n" + create);
  b.Code(o, kStep, 0, "t += 1;\n" + step);
  int32_t r = b.Room("rm_particles");
  b.RoomRec(r).background_colour = bg;
  b.Place(r, o, 0, 0);
  return std::move(b.game);
}

kvtest::Shot Shot(const kv::GameData& g, int step, const std::string& name) {
  return kvtest::Screenshot(g, step, kOutDir, name);
}

::testing::AssertionResult Golden(const kv::TBitmap32& img, const std::string& name) {
  return kvtest::MatchesGolden(img, std::string(KV_TEST_DATA_DIR) + "/golden", kOutDir, name, 4);
}

TEST(ParticleGames, EveryEffectKind) {
  // Twelve kinds in a grid of 4 x 3 cells of 160 x 160, medium size, each its own colour.
  std::string create = "randomize(); random_set_seed(7);\n";
  const char* colours[] = {"c_orange", "c_aqua", "c_yellow", "c_fuchsia", "c_white", "c_silver",
                           "c_yellow", "c_lime",  "c_red",    "c_white",   "c_aqua",  "c_white"};
  std::string step = "if (t == 1) {\n";
  for (int k = 0; k < 12; ++k)
    step += "  effect_create_above(" + std::to_string(k) + ", " + std::to_string(80 + 160 * (k % 4)) + ", " +
            std::to_string(80 + 160 * (k / 4)) + ", 1, " + colours[k] + ");\n";
  step += "}\n";
  kvtest::Shot s = Shot(ParticleGame("random_set_seed(7);", step), 8, "effects");
  ASSERT_TRUE(s.ok) << s.run.err;
  EXPECT_TRUE(Golden(s.image, "effects"));
}

TEST(ParticleGames, EmitterShapesAndDistributions) {
  // Four emitters side by side (rectangle, ellipse, diamond, line) and the three
  // distributions below them, each bursting still pixel-sized disks.
  std::string create =
      "random_set_seed(3);\n"
      "ps = part_system_create(); pt = part_type_create();\n"
      "part_type_shape(pt, pt_shape_disk); part_type_size(pt, 0.08, 0.08, 0, 0); part_type_life(pt, 1000, 1000);\n"
      "part_type_color1(pt, c_white);\n"
      "for (i = 0; i < 4; i += 1) { e = part_emitter_create(ps); part_emitter_region(ps, e, 20 + 160 * i, 140 + 160 * i, 20, 200, i, ps_distr_linear);\n"
      "  part_emitter_burst(ps, e, pt, 600); }\n"
      "for (i = 0; i < 3; i += 1) { e = part_emitter_create(ps); part_emitter_region(ps, e, 20 + 210 * i, 200 + 210 * i, 260, 460, ps_shape_rectangle, i);\n"
      "  part_emitter_burst(ps, e, pt, 600); }\n";
  kvtest::Shot s = Shot(ParticleGame(create), 2, "emitters");
  ASSERT_TRUE(s.ok) << s.run.err;
  EXPECT_TRUE(Golden(s.image, "emitters"));
}

TEST(ParticleGames, FunctionsAnswerAndIgnoreWhatIsMissing) {
  std::string create =
      "random_set_seed(1);\n"
      "ps = part_system_create(); pt = part_type_create(); part_type_life(pt, 3, 3);\n"
      "show_debug_message(string(ps) + string(pt) + string(part_system_exists(ps)) + string(part_type_exists(pt)) + string(part_system_exists(9)) + string(part_type_exists(-1)));\n"
      "part_particles_create(ps, 10, 10, pt, 5); part_particles_create(ps, 10, 10, 99, 5); part_particles_create(99, 0, 0, pt, 5);\n"
      "part_particles_create(ps, 10, 10, pt, -3);\n"
      "show_debug_message(string(part_particles_count(ps)) + ' ' + string(part_particles_count(99)));\n"
      "e = part_emitter_create(ps); show_debug_message(string(e) + string(part_emitter_exists(ps, e)) + string(part_emitter_exists(ps, 5)) + string(part_emitter_create(99)));\n"
      "part_emitter_region(ps, e, 0, 10, 0, 10, ps_shape_rectangle, ps_distr_linear); part_emitter_stream(ps, e, pt, 2);\n"
      "part_particles_create(ps, 0, 0, pt, 100000000);\n"
      "show_debug_message('after huge: ' + string(part_particles_count(ps)));\n"
      "part_particles_clear(ps);\n";
  std::string step =
      "if (t <= 3) show_debug_message('step ' + string(t) + ': ' + string(part_particles_count(ps)));\n"
      "if (t == 4) { part_system_automatic_update(ps, false); part_system_update(ps); show_debug_message('manual ' + string(part_particles_count(ps)));\n"
      "  part_emitter_destroy(ps, e); part_system_update(ps); part_system_update(ps); part_system_update(ps); show_debug_message('no emitter ' + string(part_particles_count(ps)));\n"
      "  part_system_destroy(ps); show_debug_message(string(part_system_exists(ps)) + string(part_particles_count(ps))); part_system_update(ps); part_system_drawit(ps);\n"
      "  effect_clear(); effect_create_above(12, 0, 0, 1, c_white); show_debug_message(string(part_system_exists(0)) + string(part_system_exists(1)) + string(part_type_exists(35)) + string(part_type_exists(36)));\n"
      "  game_end(); }\n";
  kvtest::RunResult r = kvtest::RunGame(ParticleGame(create, step), 10);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "001100\n"
            "5 0\n"  // a count below 1 makes none
            "010-1\n"
            "after huge: 4194304\n"
            // The step event comes before the step's update; the stream adds 2 at the end
            // of each update, and particles of life 3 die in their third update.
            "step 1: 0\n"
            "step 2: 2\n"
            "step 3: 4\n"
            "manual 6\n"
            "no emitter 0\n"
            "00\n"
            "1110\n");  // the effect systems took the free slots 0 and 1, the types 1 to 35
  EXPECT_NE(r.err.find("Too many particles"), std::string::npos) << r.err;
}

}  // namespace
