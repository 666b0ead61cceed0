// The room drawing pass: views follow their instances, each visible view (or the whole
// room) is drawn with its background colour, background layers, tiles and instances
// merged by depth, and foreground layers; then the window caption is composed.
#pragma once

#include <string>

namespace kv {

// Connects drawing to the running game (the hooks through which drawing reads instances
// and the room). Called once the runtime is set up.
void InstallDrawHooks();
// Moves the views that follow an instance.
void UpdateViews();
// The whole redraw: views, sorting, every view's room area, the caption.
void RedrawRoom();
// The caption the window shows for the current room and score, lives and health.
std::string ComposeCaption();
// Makes the region fit the current room (its size, or the ports of its visible views).
void RegionFromRoom();

// The tile_ functions of game code, working on the current room's tiles.
void RegisterTileFunctions();

}  // namespace kv
