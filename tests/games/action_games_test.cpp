// Games built from drag-and-drop actions only where the action itself is under test: the
// executor's questions, blocks, else, repeat and exit, the relative flag, applies-to, and the
// action functions' own rules (score, lives, health, alarms, time lines, comparison menus).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "game_builder.h"
#include "base/bitmap.h"
#include "platform/image_files.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

// These are the event kinds passed to Action and Code. The number after the kind picks the event
// within it, 0 wherever these are used.
enum { kCreate = 0, kAlarm = 2, kStep = 3, kOther = 7, kDraw = 8 };

// An action calling `function` with expression arguments.
kv::CAction Fn(const std::string& function, std::initializer_list<std::string> args, bool relative = false,
               bool question = false, bool negate = false, int32_t applies_to = -1) {
  // The arguments are stored in order, each one raising argument_count. An applies_to of -1 is the
  // default; a test passes an object index instead.
  kv::CAction a;
  a.kind = kv::kActionNormal;
  a.exe_kind = 1;
  a.function_name = function;
  a.has_applies_to = true;
  a.applies_to = applies_to;
  a.may_be_relative = true;
  a.relative = relative;
  a.is_question = question;
  a.not_flag = negate;
  for (const std::string& s : args) a.arguments[size_t(a.argument_count++)] = s;
  return a;
}
// A question action that never overrides applies_to.
kv::CAction If(const std::string& function, std::initializer_list<std::string> args, bool negate = false,
               bool relative = false) {
  return Fn(function, args, relative, true, negate);
}
// An action with only a kind and optional arguments, used for block, else, repeat and exit.
kv::CAction Kind(int32_t kind, std::initializer_list<std::string> args = {}) {
  kv::CAction a;
  a.kind = kind;
  for (const std::string& s : args) a.arguments[size_t(a.argument_count++)] = s;
  return a;
}
// The text is pasted between quotes without escaping, so it must not contain a quote itself.
kv::CAction Say(const std::string& text) { return kvtest::CodeAction("show_debug_message(\"" + text + "\")"); }

TEST(ActionGames, QuestionsBlocksElseRepeatAndExit) {
  GameBuilder b;
  const int o = b.Object("obj");
  auto add = [&](const kv::CAction& a) { b.Action(o, kCreate, 0, a); };
  // if 2 < 3 (score menu: smaller) then a block of two; else one
  add(kvtest::CodeAction("score = 2;"));
  // Score 2 against 3 with menu value 1 (smaller) is true, so the block runs and its else is
  // skipped.
  add(If("action_if_score", {"3", "1"}));
  add(Kind(kv::kActionBeginBlock));
  add(Say("smaller"));
  add(Say("still in block"));
  add(Kind(kv::kActionEndBlock));
  add(Kind(kv::kActionElse));
  add(Say("never"));
  // not: the question is inverted
  add(If("action_if_score", {"2", "0"}, true));
  add(Say("never either"));
  add(Kind(kv::kActionElse));
  add(Say("equal, so not is false"));
  // repeat a block three times
  add(Kind(kv::kActionRepeat, {"3"}));
  add(Kind(kv::kActionBeginBlock));
  add(Fn("action_set_score", {"5"}, true));
  add(Kind(kv::kActionEndBlock));
  add(kvtest::CodeAction("show_debug_message(\"score \" + string(score))"));
  // a variable comparison, strings by their characters
  add(If("action_if_variable", {"\"abc\"", "\"abd\"", "1"}));
  add(Say("abc before abd"));
  // A number compared with a string cannot be compared. This reports the message checked below,
  // and the question counts as false.
  add(If("action_if_variable", {"1", "\"x\"", "0"}));
  add(Say("never compared"));
  // nested blocks: the inner question's else belongs to the inner one
  add(If("action_if_score", {"17", "0"}));
  add(Kind(kv::kActionBeginBlock));
  add(If("action_if_score", {"100", "2"}));
  add(Kind(kv::kActionBeginBlock));
  add(Say("never larger"));
  add(Kind(kv::kActionEndBlock));
  add(Kind(kv::kActionElse));
  add(Say("inner else"));
  add(Say("still in the outer block"));
  add(Kind(kv::kActionEndBlock));
  // exit ends the event, so "after exit" is never printed.
  add(Kind(kv::kActionExit));
  add(Say("after exit"));
  const int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.out,
            "smaller\nstill in block\nequal, so not is false\nscore 17\nabc before abd\n"
            "inner else\nstill in the outer block\n");
  EXPECT_NE(res.err.find("Cannot compare arguments."), std::string::npos) << res.err;
}

TEST(ActionGames, RelativeFlagAndAppliesTo) {
  GameBuilder b;
  const int parent = b.Object("obj_parent");
  const int child = b.Object("obj_child", parent);
  const int mover = b.Object("obj_mover");
  b.Action(mover, kCreate, 0, Fn("action_move_to", {"10", "5"}, true));
  b.Action(mover, kCreate, 0, Fn("action_set_hspeed", {"2"}));
  b.Action(mover, kCreate, 0, Fn("action_set_hspeed", {"3"}, true));
  // applies to an object: every instance of it and of its descendants
  b.Action(mover, kCreate, 0, Fn("action_move_to", {"1", "1"}, true, false, false, parent));
  b.Action(mover, kCreate, 0,
           kvtest::CodeAction("show_debug_message(string(x) + \",\" + string(y) + \" h\" + string(hspeed));"
                              "with (obj_parent) show_debug_message(object_get_name(object_index) + \" \" +"
                              " string(x) + \",\" + string(y));"));
  const int r = b.Room("room0");
  b.Place(r, parent, 100, 100);
  b.Place(r, child, 200, 200);
  b.Place(r, mover, 50, 60);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  // The mover goes from (50,60) by (10,5) to (60,65). Its hspeed is set to 2, then 3 is added,
  // giving 5. The applies-to move shifts the parent and its child by (1,1) but leaves the mover
  // alone.
  EXPECT_EQ(res.out, "60,65 h5\nobj_parent 101,101\nobj_child 201,201\n");
}

TEST(ActionGames, LivesAndHealthEventsFireOnceWhenTheyRunOut) {
  GameBuilder b;
  const int o = b.Object("obj");
  b.Code(o, kCreate, 0, "lives = 1; health = 10;");
  b.Action(o, kStep, 0, Fn("action_set_life", {"-1"}, true));
  b.Action(o, kStep, 0, Fn("action_set_health", {"-6"}, true));
  b.Code(o, kStep, 0, "show_debug_message(\"lives \" + string(lives) + \" health \" + string(health))");
  b.Action(o, kOther, 6, Say("no more lives"));
  b.Action(o, kOther, 9, Say("no more health"));
  const int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  auto res = RunGame(b.game, 3);
  EXPECT_EQ(res.status, 0) << res.err;
  // Step 1: lives drop to 0 and the lives event fires before the print, while health goes to 4.
  // Step 2: health goes to -2 and fires its event; lives at -1 fire nothing. Step 3: neither event
  // fires again.
  EXPECT_EQ(res.out,
            "no more lives\nlives 0 health 4\n"
            "no more health\nlives -1 health -2\n"
            "lives -2 health -8\n");
}

TEST(ActionGames, AlarmsTimeLinesAndDice) {
  GameBuilder b;
  auto tl = std::make_unique<kv::CTimeLine>();
  b.game.timelines.items.push_back(std::move(tl));
  b.game.timelines.names.push_back("tl");
  const int o = b.Object("obj");
  // relative on an alarm that is off (-1) sets it; on a running one it adds
  b.Action(o, kCreate, 0, Fn("action_set_alarm", {"4", "0"}, true));
  b.Action(o, kCreate, 0, Fn("action_set_alarm", {"2", "1"}));
  b.Action(o, kCreate, 0, Fn("action_set_alarm", {"3", "1"}, true));
  b.Action(o, kCreate, 0, Fn("action_timeline_set", {"tl", "2.6", "1", "1"}));
  b.Action(o, kCreate, 0,
           kvtest::CodeAction("show_debug_message(string(alarm[0]) + \" \" + string(alarm[1]) + \" \" +"
                              "string(timeline_index) + \" \" + string(timeline_position) + \" \" +"
                              "string(timeline_running) + \" \" + string(timeline_loop));"
                              "n = 0; repeat (2000) if (action_if_dice(2)) n += 1;"
                              "show_debug_message(string(action_if_dice(1)) + \" \" + string(n > 900 && n < 1100));"));
  const int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  // alarm[0] was off, so the relative 4 sets it to 4, and alarm[1] becomes 2 + 3 = 5. tl is the
  // first time line, so its index is 0, and position 2.6 reads back as 3. dice(1) is always true,
  // and dice(2) over 2000 throws must land between 900 and 1100.
  EXPECT_EQ(res.out, "4 5 0 3 0 1\n1 1\n");
}

TEST(ActionGames, CreateRandomAndMoveInFixedDirections) {
  GameBuilder b;
  const int target = b.Object("obj_target");
  b.Code(target, kCreate, 0, "show_debug_message(\"made at \" + string(x) + \",\" + string(y))");
  const int maker = b.Object("obj_maker");
  // only the third of the four exists: it is always the one made, at an offset
  b.Action(maker, kCreate, 0, Fn("action_create_object_random", {"-1", "99", "obj_target", "-5", "3", "4"}, true));
  b.Action(maker, kCreate, 0, Fn("action_move", {"\"000010000\"", "5"}));
  b.Action(maker, kCreate, 0, Fn("action_move", {"\"100000001\"", "4"}));
  b.Action(maker, kCreate, 0,
           kvtest::CodeAction("show_debug_message(string(direction == 225 || direction == 45) + \" \" + string(speed));"
                              "show_debug_message(string(action_if_number(obj_target, 1, 0)));"));
  b.Action(maker, kCreate, 0, Fn("action_move", {"\"12\"", "5"}));
  const int r = b.Room("room0");
  b.Place(r, maker, 10, 20);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  // The object is made at the maker's (10,20) plus (3,4). The two marked directions give 225 or 45
  // at speed 4. Exactly one obj_target exists. The two-character direction string reports an error
  // instead of moving.
  EXPECT_EQ(res.out, "made at 13,24\n1 4\n1\n");
  EXPECT_NE(res.err.find("Wrong argument to action_move()."), std::string::npos) << res.err;
}

// The bundled maze, made from actions alone: walking along the top corridor takes its gems
// (each with a chime and ten points), the ghosts roam, and nothing is missing at start.
TEST(ActionGames, TheMazeExamplePlays) {
  char tmpl[] = "/tmp/kvmazeXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // This runs the player headless for 90 steps with recorded input and DISPLAY removed. It saves a
  // screenshot at step 90 and the audio to a WAV file, all inside the temporary folder.
  const std::string cmd = "cd " + dir + " && env -u DISPLAY " KVRUN_PATH
                          " --headless --steps 90 --input '" KV_TEST_DATA_DIR "/../../examples/maze/maze-input.txt'"
                          " --screenshot 90:frame.png --audio-out sound.wav '" KV_BINARY_DIR
                          "/examples/maze.kvgame' >out.txt 2>err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream err_file(dir + "/err.txt");
  const std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(err, "") << "no action is missing and none fails";
  kv::TBitmap32 frame;
  ASSERT_TRUE(kv::LoadImageFile(dir + "/frame.png", &frame));
  auto green = [&](int x, int y) {
    const uint32_t p = frame.Pixel(x, y);
    return ((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) < 150;  // 0xAARRGGBB
  };
  EXPECT_FALSE(green(80, 80)) << "the first gem of the corridor is taken";
  EXPECT_FALSE(green(240, 80)) << "and the sixth";
  EXPECT_TRUE(green(592, 80)) << "the far end of the corridor still has its gem";
  int yellow = 0;  // the three life pictures at the top right
  for (int x = 560; x < 640; ++x) {
    const uint32_t p = frame.Pixel(x, 16);
    // A pixel counts as yellow when red is over 200, green over 180 and blue under 100.
    yellow += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) < 100;
  }
  EXPECT_GT(yellow, 30);
  std::ifstream wav(dir + "/sound.wav", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  int peak = 0;
  // After the 44-byte WAV header, the bytes are read as little-endian 16-bit samples, keeping the
  // largest magnitude.
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(bytes[i] | bytes[i + 1] << 8))));
  EXPECT_GT(peak, 10000) << "the gems chime";
  std::filesystem::remove_all(dir);
}

}  // namespace
