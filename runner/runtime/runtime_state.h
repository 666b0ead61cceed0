// The state of the running game that the main loop, the event dispatch and the built-in
// variables share: the loaded game, the running room, the pending room change and the
// per-game values (score, lives, health, caption settings, step counter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/run_options.h"

namespace kv {

struct GameData;
class RunningRoom;

// Pending room change values.
inline constexpr int32_t kNoRoomChange = -1;
inline constexpr int32_t kRoomEndGame = -100;
inline constexpr int32_t kRoomRestart = -200;
inline constexpr int32_t kRoomLoad = -300;
inline constexpr int32_t kRoomAbort = -400;

struct RuntimeState {
  GameData* game = nullptr;
  RunningRoom* room = nullptr;

  int32_t pending_room = kNoRoomChange;
  std::string pending_load_file;
  bool running = false;
  bool paused = false;
  bool automatic_draw = true;
  int32_t step_counter = 0;
  int32_t fps = 0;

  int32_t score = 0;
  int32_t lives = -1;
  double health = 100;
  bool show_score = true, show_lives = false, show_health = false;
  bool score_shown_set = false, lives_shown_set = false, health_shown_set = false;
  std::string caption_score = "Score: ", caption_lives = "Lives: ", caption_health = "Health: ";
  int32_t transition_kind = 0;
  int32_t transition_steps = 80;
  int32_t cursor_sprite = -1;
  int32_t view_current = 0;
  std::string temp_directory;     // the run's temporary folder
  std::string program_directory;  // the game file's folder (empty: the runner's own)

  // How the run was asked for: headless, the step limit, a fixed seed.
  RunOptions options;

  bool RoomChangePending() const { return pending_room != kNoRoomChange; }
};

RuntimeState& Runtime();

}  // namespace kv
