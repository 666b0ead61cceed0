// Window sizes the player chose, kept between runs: per game (by id) and per size the
// game asked for (its region), in $XDG_STATE_HOME/kvrun/window-sizes
// (~/.local/state/kvrun/window-sizes), one "GAME REGION_W REGION_H WIDTH HEIGHT" line each.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

std::string WindowMemoryFile();

// The size the player last gave the window of `game` while its region was region_w x
// region_h; false when there is none.
bool RememberedWindowSize(int64_t game, int region_w, int region_h, int* w, int* h);
// Keeps that size for next time (replacing an older one); false when the file cannot be
// written.
bool RememberWindowSize(int64_t game, int region_w, int region_h, int w, int h);

}  // namespace kv
