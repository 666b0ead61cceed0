// Recording a run and playing it back: the demo with a player's input, and a game that
// reads everything from outside (a seed from the clock, the time, the date, the frame
// rate, a window's answer), replayed step for step and frame for frame; and the replays
// that must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "game_builder.h"

namespace {

using kvtest::GameBuilder;
using kvtest::Slurp;

enum { kCreate = 0, kStep = 3, kDraw = 8 };

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/kvreplayXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Folder() { std::system(("rm -rf " + path).c_str()); }
  kvtest::RunResult Run(const std::string& args, const std::string& env = "") const {
    const std::string cmd = "cd " + path + " && env -u DISPLAY -u WAYLAND_DISPLAY tmp=" + path + " " + env + " " KVRUN_PATH " " +
                            args + " >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(path + "/out.txt"), Slurp(path + "/err.txt")};
  }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(path + "/" + name) << text; }
  std::string Read(const std::string& name) const { return Slurp(path + "/" + name); }
  std::string path;
};

TEST(Replay, TheDemoPlaysAgainFrameForFrame) {
  Folder f;
  f.Write("input.txt", "3 down right\n25 up right\n26 press space\n30 down left\n50 up left\n55 mouse 200 120\n"
                       "56 click left\n");
  const std::string demo = KV_BINARY_DIR "/examples/demo.kvgame";
  const std::string shots = " --screenshot 20:a20.png --screenshot 45:a45.png --screenshot 70:a70.png ";
  auto recorded = f.Run("--headless --steps 70 --input input.txt --record demo.rec" + shots + demo);
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  ASSERT_GT(f.Read("a70.png").size(), 1000u);
  auto replayed = f.Run("--headless --steps 70 --replay demo.rec --screenshot 20:b20.png --screenshot 45:b45.png "
                        "--screenshot 70:b70.png " + demo);
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.out, recorded.out);
  for (const char* step : {"20", "45", "70"})
    EXPECT_TRUE(f.Read(std::string("a") + step + ".png") == f.Read(std::string("b") + step + ".png")) << step;
  // Without the recording's input the demo takes another path.
  f.Run("--headless --steps 70 --screenshot 70:c70.png " + demo);
  EXPECT_FALSE(f.Read("a70.png") == f.Read("c70.png"));
}

// A game that draws where the clock-seeded generator says and prints what it reads from
// outside; a window asks for a name in step 3.
kv::GameData OutsideReader() {
  GameBuilder b;
  int o = b.Object("obj_reader");
  b.Code(o, kStep, 0,
         "if (current_step == 3) name = get_string(\"Your name?\", \"nobody\");"
         "show_debug_message(string(floor(random(100000))) + \" \" + string(current_time) + \" \" + "
         "string(current_second) + \" \" + string(date_current_datetime()) + \" \" + string(fps) + \" \" + name + "
         "\" \" + string(keyboard_check(vk_left)));"
         "current_step += 1;");
  b.Code(o, kCreate, 0, "randomize(); name = \"\"; current_step = 1;");
  b.Code(o, kDraw, 0, "draw_rectangle(x + random(200), y + random(200), x + 40 + random(200), y + 40 + random(200), false);");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  return std::move(b.game);
}

TEST(Replay, ReadingsFromOutsideComeBackAsRecorded) {
  Folder f;
  kv::CStream(kvgame::WriteGame(OutsideReader())).SaveToFile(f.path + "/game.kvgame");
  f.Write("input.txt", "2 down left\n3 answer text Alice\n5 up left\n");
  auto recorded = f.Run("--headless --steps 8 --input input.txt --record run.rec --screenshot 8:a.png game.kvgame");
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_NE(recorded.out.find(" 0  1\n"), std::string::npos) << recorded.out;  // left held in step 2
  EXPECT_NE(recorded.out.find(" Alice 0\n"), std::string::npos) << recorded.out;
  usleep(20000);  // the clock moves on before the replay
  auto replayed = f.Run("--headless --steps 8 --replay run.rec --screenshot 8:b.png game.kvgame");
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.out, recorded.out);
  EXPECT_TRUE(f.Read("a.png") == f.Read("b.png"));
  EXPECT_EQ(replayed.err.find("no longer follows"), std::string::npos) << replayed.err;
  // Played live again, the clock-seeded generator and the clock give other values.
  auto live = f.Run("--headless --steps 8 --input input.txt game.kvgame");
  EXPECT_NE(live.out, recorded.out);

  // Played further than recorded, the replay says where it stopped following and fails.
  auto longer = f.Run("--headless --steps 12 --replay run.rec game.kvgame");
  EXPECT_EQ(longer.status, 1);
  EXPECT_NE(longer.err.find("kvrun: the replay no longer follows the recording at step 9"), std::string::npos)
      << longer.err;
}

TEST(Replay, RecordingsOfAnotherGameOrDamagedOnesAreRefused) {
  Folder f;
  kv::GameData game = OutsideReader();
  kv::CStream(kvgame::WriteGame(game)).SaveToFile(f.path + "/game.kvgame");
  ASSERT_EQ(f.Run("--headless --steps 3 --record run.rec game.kvgame").status, 0);
  const std::string good = f.Read("run.rec");
  game.game_id = 99;
  kv::CStream(kvgame::WriteGame(game)).SaveToFile(f.path + "/other.kvgame");
  auto other = f.Run("--headless --steps 3 --replay run.rec other.kvgame");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("run.rec:2: recorded with another game"), std::string::npos) << other.err;

  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"empty.rec", "", "empty.rec:0: not a recording of kvrun"},
      {"text.rec", "hello\n", "text.rec:1: not a recording of kvrun"},
      {"reading.rec", good + "4 reading s\n", "reading.rec:"},
      {"input.rec", good + "4 jump\n", "input.rec: line "},
      {"seed.rec", good.substr(0, good.find('\n', good.find('\n') + 1) + 1) + "seed x\n", "seed.rec:3: a seed is"},
  };
  for (const Case& c : cases) {
    f.Write(c.name, c.text);
    auto r = f.Run(std::string("--headless --steps 3 --replay ") + c.name + " game.kvgame");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  auto missing = f.Run("--headless --replay nothing.rec game.kvgame");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read the recording"), std::string::npos) << missing.err;
  EXPECT_EQ(f.Run("--headless --replay run.rec --input run.rec game.kvgame").status, 2);
}

}  // namespace

namespace {

// A game that shows what its joysticks and two keys read, every step.
kv::GameData PadReader() {
  GameBuilder b;
  const int32_t obj = b.Object("obj_pads");
  b.Code(obj, kStep, 0,
         "show_debug_message(string(joystick_exists(1)) + ' ' + joystick_name(1) + ' ' + string(joystick_xpos(1)) + ' ' +"
         " string(joystick_check_button(1, 1)) + ' ' + string(joystick_pov(1)) + ' ' + string(joystick_exists(2)) + ' ' +"
         " string(joystick_check_button(2, 4)) + ' keys ' + string(keyboard_check(vk_space)) + string(keyboard_check(vk_left)));");
  kv::CAction left = kvtest::CodeAction("show_debug_message('joystick1 left');");
  b.Action(obj, 6, 16, left);  // the mouse-kind event of joystick 1 held left
  b.Place(b.Room("rm"), obj, 0, 0);
  return std::move(b.game);
}

}  // namespace

TEST(Replay, PadsReachGamesThroughTheJoystickFunctionsAndReplay) {
  Folder f;
  kv::CStream(kvgame::WriteGame(PadReader())).SaveToFile(f.path + "/game.kvgame");
  f.Write("input.txt",
          "2 pad 1 connect Test Pad\n"
          "3 pad 1 press a\n"
          "4 pad 1 axis leftx -1\n"
          "4 pad 2 connect Second\n"
          "5 pad 1 down dpleft\n"
          "5 pad 2 down y\n"
          "6 pad 1 axis leftx 0\n"
          "6 pad 1 up dpleft\n"
          "7 pad 1 disconnect\n");
  std::system(("mkdir -p " + f.path + "/config/kvrun").c_str());
  f.Write("config/kvrun/kvrun.ini", "[pad]\na = space\ndpleft = left\nleftx- = left\n");
  const std::string env = "XDG_CONFIG_HOME=" + f.path + "/config";
  auto recorded = f.Run("--headless --steps 8 --input input.txt --record run.rec game.kvgame");
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  // Without the key mapper: the pads reach the joystick functions and events only.
  EXPECT_EQ(recorded.out,
            "0  0 0 -1 0 0 keys 00\n"
            "1 Test Pad 0.00 0 -1 0 0 keys 00\n"
            "1 Test Pad 0.00 1 -1 0 0 keys 00\n"
            "joystick1 left\n"
            "1 Test Pad -1.00 0 -1 1 0 keys 00\n"
            "joystick1 left\n"
            "1 Test Pad -1.00 0 270 1 1 keys 00\n"
            "1 Test Pad 0.00 0 -1 1 1 keys 00\n"
            "0  0 0 -1 1 1 keys 00\n"
            "0  0 0 -1 1 1 keys 00\n");
  // The recording holds what the game's joysticks showed, so a replay needs no pads.
  auto replayed = f.Run("--headless --steps 8 --replay run.rec game.kvgame");
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.out, recorded.out);

  // With the key mapper, held controls are keys as well: A is space, the stick and the
  // direction pad left are the left arrow.
  auto mapped = f.Run("--headless --steps 8 --input input.txt --record mapped.rec game.kvgame", env);
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_NE(mapped.out.find("1 Test Pad 0.00 1 -1 0 0 keys 10\n"), std::string::npos) << mapped.out;
  EXPECT_NE(mapped.out.find("1 Test Pad -1.00 0 -1 1 0 keys 01\n"), std::string::npos) << mapped.out;
  EXPECT_NE(mapped.out.find("1 Test Pad 0.00 0 -1 1 1 keys 00\n"), std::string::npos) << mapped.out;
  // Its keys are recorded as keys: replayed without the mapper, the game sees the same.
  auto again = f.Run("--headless --steps 8 --replay mapped.rec game.kvgame");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, mapped.out);
  auto both = f.Run("--headless --steps 8 --replay mapped.rec game.kvgame", env);
  EXPECT_EQ(both.out, mapped.out);

  // Bad pad lines end the run before the game starts, naming the line.
  f.Write("bad.txt", "2 pad 3 connect\n");
  auto bad = f.Run("--headless --steps 2 --input bad.txt game.kvgame");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("line 1: pad needs the pad's number, 1 or 2"), std::string::npos) << bad.err;
  for (const char* line : {"2 pad 1 down q", "2 pad 1 axis leftx 2", "2 pad 1 axis lefttrigger -0.5", "2 pad 1 hop"}) {
    f.Write("bad.txt", std::string(line) + "\n");
    auto r = f.Run("--headless --steps 2 --input bad.txt game.kvgame");
    EXPECT_NE(r.status, 0) << line;
    EXPECT_NE(r.err.find("line 1: "), std::string::npos) << line << ": " << r.err;
  }
}
