// Saved-game records in-process: a running game is saved to memory, and damaged copies
// are loaded back. A file that fails must leave the game exactly as it was (saving again
// gives the same bytes); one that loads must not break the steps that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_builder.h"
#include "base/stream.h"
#include "runtime/game_loop.h"
#include "builtins.h"
#include "runtime/prepare.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "runtime/saved_game.h"
#include "script/errors.h"
#include "script/settings.h"

namespace {

using kvtest::GameBuilder;

enum { kCreate = 0, kStep = 3 };

const std::string kLoadFailed = "Failed to load game from file t.sav";

std::string Snapshot() {
  kv::CStream s;
  s.Bytes().reserve(1 << 16);
  kv::WriteSavedGame(s);
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

// Loads the bytes; returns the error message it gave ("" when it loaded).
std::string Load(const std::string& bytes, size_t length = std::string::npos) {
  kv::ErrorLast().clear();
  kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(length, bytes.size())));
  kv::LoadSavedGame(s, "t.sav");
  return kv::ErrorLast();
}

void Steps(int n) {
  for (int i = 0; i < n; ++i) {
    kv::RunStep();
    kv::HandlePendingRoomChange();
  }
}

// The offsets worth damaging: every byte of the header and the global variables, every
// byte of the room states and id counters at the end, and a sparse comb through the long
// run of globalvar flags between them (each flag is a plain Boolean).
std::vector<size_t> Offsets(const std::string& save, size_t width) {
  // The flag count (10000 at least) is the first such Integer after the header.
  size_t flags = 0;
  for (size_t at = 40; at + 4 <= save.size() && !flags; ++at)
    if (save.compare(at, 4, std::string("\x10\x27\0\0", 4)) == 0) flags = at;
  const size_t tail = flags + 4 + 4 * 10000;
  std::vector<size_t> out;
  for (size_t at = 0; at + width <= save.size(); at += (at < flags + 8 || at + 8 >= tail) ? 1 : 499)
    out.push_back(at);
  return out;
}

class SavedGameRecords : public ::testing::Test {
 protected:
  // One game for the whole program (the runtime is global): a persistent controller that
  // visits the persistent room1 and comes back, items with variables and arrays, tiles,
  // and a deactivated instance.
  static void SetUpTestSuite() {
    static GameBuilder b;
    b.game.game_id = 9;
    const int spr = b.BoxSprite("spr", 8, 8);
    const int ctl = b.Object("ctl");
    b.Obj(ctl).persistent = true;
    const int item = b.Object("item");
    b.Obj(item).sprite_index = spr;
    const int sleeper = b.Object("sleeper");
    b.Code(ctl, kCreate, 0,
           "v = \"ctl\"; arr[1, 2] = 3; global.g = 1; globalvar gv; gv = 2; t = 0; hspeed = 1; alarm[3] = 40;");
    b.Code(ctl, kStep, 0,
           "t += 1; if (t == 1) room_goto(1); if (t == 2) room_goto(0); if (t == 3) instance_deactivate_object(sleeper);");
    b.Code(item, kCreate, 0, "iv = id; ia[4] = \"x\"; speed = 2; direction = 30;");
    const int r0 = b.Room("room0");
    const int r1 = b.Room("room1");
    b.RoomRec(r1).persistent = true;
    b.Place(r0, ctl, 10, 20);
    b.Place(r0, item, 30, 30);
    b.Place(r0, item, 34, 32);
    b.Place(r0, sleeper, 60, 60);
    b.Place(r1, item, 5, 5);
    kv::RTile tile;
    tile.width = tile.height = 4;
    tile.id = 10000001;
    b.RoomRec(r0).tiles.push_back(tile);
    tile.id = 10000002;
    tile.x = 8;
    b.RoomRec(r0).tiles.push_back(tile);
    b.game.last_tile_id = 10000002;

    kv::GetScriptSettings().display_errors = false;
    kv::RegisterBuiltins();
    kv::InitRuntime(b.game);
    ASSERT_TRUE(kv::PrepareConstants(b.game) && kv::PrepareTriggers(b.game) && kv::PrepareScripts(b.game) &&
                kv::PrepareTimeLines(b.game) && kv::PrepareObjects(b.game));
    ASSERT_TRUE(kv::StartGame());
    Steps(4);
    good_ = new std::string(Snapshot());
  }

  void SetUp() override {
    ASSERT_NE(good_, nullptr) << "the game did not start";
    ASSERT_EQ(Load(*good_), "");
  }

  static std::string* good_;
};

std::string* SavedGameRecords::good_ = nullptr;

TEST_F(SavedGameRecords, TheGameToSaveHasEveryKindOfRecord) {
  const kv::RunningRoom* room = kv::Runtime().room;
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->index, 0);
  EXPECT_EQ(room->active.size(), 3u);
  EXPECT_EQ(room->inactive.size(), 1u);
  EXPECT_EQ(room->room.tiles.size(), 2u);
  ASSERT_GE(kv::RoomStates().size(), 2u);
  ASSERT_NE(kv::RoomStates()[1], nullptr);
  size_t live = 0;  // the controller that left room1 stays there marked destroyed
  for (const auto& inst : kv::RoomStates()[1]->active) live += !inst->destroyed;
  EXPECT_EQ(live, 1u);
}

TEST_F(SavedGameRecords, LoadingWhatWasSavedGivesTheSameSave) {
  // Every field that is written is read back into its place.
  EXPECT_EQ(Snapshot(), *good_);
  Steps(3);
  EXPECT_NE(Snapshot(), *good_);
  ASSERT_EQ(Load(*good_), "");
  EXPECT_EQ(Snapshot(), *good_);
}

TEST_F(SavedGameRecords, EveryTruncationFailsAndChangesNothing) {
  const std::string& good = *good_;
  Steps(2);  // a state that differs from the file
  const std::string before = Snapshot();
  ASSERT_NE(before, good);
  for (size_t n : Offsets(good, 1)) {
    ASSERT_EQ(Load(good, n), kLoadFailed) << "cut at " << n;
    ASSERT_TRUE(Snapshot() == before) << "cut at " << n << " changed the game";
  }
}

TEST_F(SavedGameRecords, DamagedNumbersNeverBreakTheGame) {
  const std::string& good = *good_;
  // Huge and negative counts and lengths, NaN reals, indices that name nothing.
  const int32_t values[] = {0x7FFFFFFF, -1, int32_t(0x80000000u), 0x10000};
  int loaded = 0, refused = 0;
  for (size_t at : Offsets(good, 4)) {
    const int32_t v = values[at % 4];
    std::string bad = good;
    for (int i = 0; i < 4; ++i) bad[at + size_t(i)] = char(uint32_t(v) >> (8 * i) & 0xFF);
    if (Load(bad).empty()) {
      ++loaded;
      Steps(2);  // events, motion, collisions and removal over whatever came in
      ASSERT_EQ(Load(good), "") << "after damage at " << at;
    } else {
      ++refused;
    }
    ASSERT_TRUE(Snapshot() == good) << "after damage at " << at;
  }
  // Both outcomes occur: damaged reals and indices load, damaged counts and lengths fail.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
}

TEST_F(SavedGameRecords, ForeignFilesChangeNothing) {
  Steps(1);
  const std::string before = Snapshot();
  std::string other = *good_;
  other[0] = char(0x1D);  // 541
  EXPECT_EQ(Load(other), "Cannot load game saved with other version.");
  other = *good_;
  other[4] = char(10);  // game id 10
  EXPECT_EQ(Load(other), "This is a save file for a different game!");
  EXPECT_TRUE(Snapshot() == before);
}

}  // namespace
