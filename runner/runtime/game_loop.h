// The game's life: start, the main loop with its steps in their fixed order, room
// changes with persistence, and the end of the game.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

struct GameData;
class CInstance;
class RunningRoom;

// Hooks through which the main loop reaches the layers above it (drawing, window).
struct LoopHooks {
  // Draws the room area of the current view: called by the room drawing for each view
  // after the instances' draw events ran in depth order (empty: nothing drawn).
  std::function<void()> begin_frame;
  std::function<void()> present;
  // Called for each finished frame of a room transition, before it is presented.
  std::function<void()> transition_frame;
  std::function<void(const std::string& caption)> set_caption;
  // Processes window messages; returns false when the window asked to close.
  std::function<void()> process_messages;
};
LoopHooks& GameLoopHooks();

// Sets up the runtime for a loaded and prepared game.
void InitRuntime(GameData& game);
// Starts the game (game start and room start events in the first room of the order).
// False when the start failed (the game must then not run).
bool StartGame();
// Runs the main loop until the game ends.
void RunMainLoop();
// Ends the game (room end and game end events) and frees the room states.
void EndGame();
// One step of the main loop, in the fixed event order.
void RunStep();
// Acts on a pending room change between steps.
void HandlePendingRoomChange();
// Draws the room: views follow, instances are sorted by depth and their draw events run.
void RedrawScreen();

// The kept room states, one slot per room (empty: never entered, or left while not
// persistent). Saved games write them and replace them.
std::vector<std::unique_ptr<RunningRoom>>& RoomStates();

// Requests of the game (they only set the pending room change).
void GotoRoom(int32_t room);
// The temporary instance (id 0, object 0, at 0,0) that room creation code and library
// initialisation code run with.
CInstance& TemporaryInstance();

}  // namespace kv
