// Window-system events of the game window between steps.
#pragma once

namespace kv::platform {

// Handles the pending events of the visible windows; false once the player asked to
// close the game window. Does nothing (true) when no window system is in use.
bool PumpWindowEvents();

}  // namespace kv::platform
