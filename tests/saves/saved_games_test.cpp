// Saved games seen from whole games run by the built kvrun headless: what a load
// restores, F5 and F6, foreign and damaged files, and secure mode.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_builder.h"
#include "game_writer.h"
#include "platform/registry_store.h"

namespace {

using kvtest::GameBuilder;
using kvtest::InputFile;

enum { kCreate = 0, kStep = 3, kOther = 7 };

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/kvsavesXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
  bool Has(const std::string& name) const { return std::filesystem::exists(File(name)); }
  std::string path;
};

// Runs the game headless in `dir`, with a registry of the folder's own (so secure mode is
// off unless the test writes one).
kvtest::RunResult RunIn(const TempDir& dir, const kv::GameData& game, int steps, const std::string& extra = "") {
  kv::CStream(kvgame::WriteGame(game)).SaveToFile(dir.File("game.kvgame"));
  const std::string cmd = "cd " + dir.path + " && env -u DISPLAY tmp=" + dir.path +
                          " KV_REGISTRY=" + dir.File("registry.sqlite3") + " " KVRUN_PATH +
                          std::string(" --headless --steps ") + std::to_string(steps) + " " + extra +
                          " game.kvgame >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  kvtest::RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = kvtest::Slurp(dir.File("out.txt"));
  r.err = kvtest::Slurp(dir.File("err.txt"));
  return r;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void PutInt(std::string& bytes, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(uint32_t(v) >> (8 * i) & 0xFF);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---- what a load restores ----

// A persistent controller driven by keys, a persistent second room with a blob in it, and
// things made on demand.
GameBuilder RoomsGame() {
  GameBuilder b;
  b.game.game_id = 4242;
  const int ctl = b.Object("ctl");
  b.Obj(ctl).persistent = true;
  const int blob = b.Object("blob");
  b.Object("thing");
  b.Code(ctl, kCreate, 0, "v = 10; global.g = 1; arr[3] = \"c\"; score = 5; lives = 3; health = 70;");
  b.Code(ctl, kOther, 4, "show_debug_message(\"room start \" + string(room));");
  b.Code(ctl, kStep, 0, R"(
    if (keyboard_check_pressed(ord("G"))) room_goto(1 - room);
    if (keyboard_check_pressed(ord("K"))) with (blob) { x = 77; w = "kept"; }
    if (keyboard_check_pressed(ord("J"))) with (blob) { x = 500; w = "lost"; }
    if (keyboard_check_pressed(ord("M"))) { global.g = 2; v = 11; x = 40; score = 6; lives = 4; health = 55; arr[3] = "m"; }
    if (keyboard_check_pressed(ord("S"))) { game_save("a.sav"); show_debug_message("saved"); }
    if (keyboard_check_pressed(ord("N"))) { global.g = 99; v = 99; x = 300; score = 0; lives = 0; health = 1; arr[3] = "n"; }
    if (keyboard_check_pressed(ord("C"))) show_debug_message("made " + string(instance_create(0, 0, thing)));
    if (keyboard_check_pressed(ord("L"))) game_load("a.sav");
    if (keyboard_check_pressed(ord("P")))
      show_debug_message("room=" + string(room) + " x=" + string(x) + " v=" + string(v) + " g=" + string(global.g)
                         + " a=" + arr[3] + " s=" + string(score) + " l=" + string(lives) + " h=" + string(health)
                         + " things=" + string(instance_number(thing)));
    if (keyboard_check_pressed(ord("Q"))) with (blob) show_debug_message("blob x=" + string(x) + " w=" + w);
  )");
  b.Code(blob, kCreate, 0, "show_debug_message(\"blob create\");");
  const int r0 = b.Room("room0");
  const int r1 = b.Room("room1");
  b.RoomRec(r1).persistent = true;
  b.Place(r0, ctl, 10, 20);
  b.Place(r1, blob, 5, 5);
  return b;
}

TEST(SavedGames, LoadRestoresTheGameAsItWasSaved) {
  GameBuilder b = RoomsGame();
  TempDir dir;
  InputFile in(
      "2 press g\n"   // to room1: the blob is made
      "3 press k\n"   // the blob moves (room1 is persistent)
      "4 press g\n"   // back to room0
      "5 press m\n"   // values that the save holds
      "6 press s\n"
      "7 press n\n"   // changed after the save
      "7 press c\n"   // a thing that the save does not know
      "8 press g\n"   // to room1 ...
      "9 press j\n"   // ... where the blob moves again
      "10 press l\n"  // load at the end of the step
      "11 press p\n"
      "12 press c\n"  // ids go on from the saved counter
      "13 press g\n"  // room1 as the save kept it: no create event, no second blob
      "14 press q\n");
  auto res = RunIn(dir, b.game, 14, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.out,
            "room start 0\n"
            "blob create\n"
            "room start 1\n"
            "room start 0\n"
            "saved\n"
            "made 100005\n"
            "room start 1\n"
            // The load performs no event (no room start) and puts back room0 as it was.
            "room=0 x=40 v=11 g=2 a=m s=6 l=4 h=55 things=0\n"
            "made 100005\n"
            "room start 1\n"
            "blob x=77 w=kept\n");
  EXPECT_TRUE(dir.Has("a.sav"));
  EXPECT_FALSE(dir.Has("a.sav.part"));
}

TEST(SavedGames, F5SavesAndF6LoadsAtOnceInsideTheStep) {
  GameBuilder b;
  b.game.game_id = 77;
  const int o = b.Object("obj");
  b.Code(o, kStep, 0, "x += 1; show_debug_message(string(x) + \" \" + string(xprevious));");
  b.Place(b.Room("room0"), o, 0, 0);
  TempDir dir;
  InputFile in("3 press f5\n5 press f6\n");
  auto res = RunIn(dir, b.game, 6, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  // F5 in step 3 saves x = 2 before the step's events; F6 in step 5 loads it back before
  // them, so that step goes on from the loaded state (xprevious taken from it too).
  EXPECT_EQ(res.out, "1 0\n2 1\n3 2\n4 3\n3 2\n4 3\n");
  EXPECT_TRUE(dir.Has("_save77.sav"));
}

// ---- foreign and damaged files ----

// Two rooms (room1 persistent) with a persistent controller and items. The saving variant
// also has a sprite and a third object "ghost" placed in room0, which the loading variant
// does not have: its instance comes back with an object and a sprite that do not exist.
GameBuilder HostileGame(bool saver, int files = 0) {
  GameBuilder b;
  b.game.game_id = 31;
  const int ctl = b.Object("ctl");
  b.Obj(ctl).persistent = true;
  const int item = b.Object("item");
  b.Code(item, kCreate, 0, "iv = id; ia[2] = \"item\";");
  // Variables are saved by id and ids follow the order in which compilation meets the
  // names, so both variants meet the same names first.
  const std::string names = "t = 0; v = \"\"; global.g = 0; iv = 0; ia = 0;";
  int ghost = -1;
  if (saver) {
    const int spr = b.BoxSprite("spr", 8, 8);
    ghost = b.Object("ghost");
    b.Obj(ghost).sprite_index = spr;
    b.Code(ctl, kCreate, 0, names + "v = \"orig\";");
    b.Code(ctl, kStep, 0, R"(
      t += 1;
      if (t == 1) room_goto(1);
      if (t == 2) room_goto(0);
      if (t == 3) { global.g = 5; score = 9; game_save("good.sav"); show_debug_message("saved"); })");
  } else {
    // transition_steps is not part of a saved game, so it counts the steps across loads:
    // step k prints the state and asks for f<k>.sav, up to the last file.
    b.Code(ctl, kCreate, 0, names + "transition_steps = 1; x = 777; global.g = -1; v = \"before\";");
    b.Code(ctl, kStep, 0, R"(
      show_debug_message(string(room) + " " + string(x) + " " + string(global.g) + " " + string(score)
                         + " " + v + " " + string(instance_number(all)));
      if (transition_steps <= )" + std::to_string(files) + R"() game_load("f" + string(transition_steps) + ".sav");
      transition_steps += 1;)");
  }
  const int r0 = b.Room("room0");
  const int r1 = b.Room("room1");
  b.RoomRec(r1).persistent = true;
  b.Place(r0, ctl, 10, 10);
  b.Place(r0, item, 30, 30);
  b.Place(r0, item, 50, 50);
  if (saver) b.Place(r0, ghost, 70, 70);
  b.Place(r1, item, 5, 5);
  return b;
}

TEST(SavedGames, ForeignAndDamagedFilesChangeNothing) {
  TempDir dir;
  auto saved = RunIn(dir, HostileGame(true).game, 3);
  ASSERT_EQ(saved.status, 0) << saved.err;
  ASSERT_EQ(saved.out, "saved\n");
  const std::string good = kvtest::Slurp(dir.File("good.sav"));
  ASSERT_GT(good.size(), 6000u);

  // Truncations: every length through the header and the start of the globals, a few in
  // the long run of globalvar flags, and a close comb over the room states at the end.
  std::vector<size_t> cuts;
  for (size_t n = 0; n < 64; ++n) cuts.push_back(n);
  const size_t tail = good.size() - 5000;
  for (size_t i = 1; i <= 16; ++i) cuts.push_back(64 + (tail - 64) * i / 17);
  for (size_t n = tail; n < good.size(); n += 13) cuts.push_back(n);
  cuts.push_back(good.size() - 1);

  std::vector<std::string> files;
  auto add = [&](const std::string& bytes) {
    files.push_back("f" + std::to_string(files.size() + 1) + ".sav");
    WriteBytes(dir.File(files.back()), bytes);
  };
  for (size_t n : cuts) add(good.substr(0, n));
  std::string other = good;
  PutInt(other, 0, 541);
  add(other);
  other = good;
  PutInt(other, 4, 32);
  add(other);
  // The last room state's tile count (before the two id counters) claims far more tiles
  // than there are bytes.
  other = good;
  PutInt(other, good.size() - 12, 0x7FFFFFFF);
  add(other);
  const size_t damaged = files.size();
  files.push_back("f" + std::to_string(files.size() + 1) + ".sav");  // missing: nothing happens
  add(good);

  const int steps = int(files.size()) + 3;
  auto res = RunIn(dir, HostileGame(false, int(files.size())).game, steps);
  ASSERT_EQ(res.status, 0) << res.err;
  const auto lines = Lines(res.out);
  ASSERT_EQ(lines.size(), size_t(steps)) << res.err.substr(0, 2000);
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(lines[i], "0 777 -1 0 before 3") << "before loading " << files[i];
  // The good file comes back whole, the ghost included (its object and sprite do not
  // exist here), and the game goes on stepping and drawing with it.
  for (size_t i = files.size(); i < lines.size(); ++i) EXPECT_EQ(lines[i], "0 10 5 9 orig 4");

  for (size_t i = 0; i < cuts.size(); ++i)
    EXPECT_EQ(Count(res.err, "Failed to load game from file " + files[i] + "\n"), 1u) << "cut at " << cuts[i];
  EXPECT_EQ(Count(res.err, "Cannot load game saved with other version."), 1u);
  EXPECT_EQ(Count(res.err, "This is a save file for a different game!"), 1u);
  EXPECT_EQ(Count(res.err, "Failed to load game from file " + files[damaged - 1] + "\n"), 1u);
  EXPECT_EQ(Count(res.err, "Failed to load game from file"), cuts.size() + 1);
  EXPECT_EQ(Count(res.err, "file " + files[damaged] + "\n"), 0u);
}

// ---- secure mode and failing saves ----

GameBuilder SaverGame() {
  GameBuilder b;
  const int o = b.Object("obj");
  b.Code(o, kCreate, 0,
         R"(game_save("sub/a.sav"); game_save("sub\b.sav"); game_save("plain.sav"); game_save("nodir/c.sav");)");
  b.Place(b.Room("room0"), o, 0, 0);
  return b;
}

TEST(SavedGames, SecureModeRefusesNamesWithAFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  {
    kv::platform::RegistryStore store(dir.File("registry.sqlite3"));
    ASSERT_TRUE(store.WriteInteger(kv::platform::RegistryRoot::kCurrentUser,
                                   "\\Software\\Korvane\\Version 8\\Preferences", "Warning", 1));
  }
  auto res = RunIn(dir, SaverGame().game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(Count(res.err, "In secure mode you cannot save game to file sub/a.sav"), 1u) << res.err;
  EXPECT_EQ(Count(res.err, "In secure mode you cannot save game to file sub\\b.sav"), 1u) << res.err;
  EXPECT_EQ(Count(res.err, "In secure mode you cannot save game to file nodir/c.sav"), 1u) << res.err;
  EXPECT_FALSE(dir.Has("sub/a.sav"));
  EXPECT_FALSE(dir.Has("sub/b.sav"));
  EXPECT_TRUE(dir.Has("plain.sav"));
}

TEST(SavedGames, SaveIntoAFolderOutsideSecureModeAndAFailingSave) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  auto res = RunIn(dir, SaverGame().game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_TRUE(dir.Has("sub/a.sav"));
  EXPECT_TRUE(dir.Has("sub/b.sav"));
  EXPECT_TRUE(dir.Has("plain.sav"));
  EXPECT_EQ(Count(res.err, "Failed to save game to file nodir/c.sav"), 1u) << res.err;
  EXPECT_EQ(Count(res.err, "Failed to save game to file"), 1u) << res.err;
  // Every save of the same moment holds the same bytes.
  EXPECT_EQ(kvtest::Slurp(dir.File("sub/a.sav")), kvtest::Slurp(dir.File("plain.sav")));
}

}  // namespace
