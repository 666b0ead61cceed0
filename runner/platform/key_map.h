// Key codes of the window system translated to the key numbers games use (the
// Windows virtual-key numbers), and the keyboard state the system keeps for itself.
#pragma once

#include <cstdint>

namespace kv::platform {

// The virtual-key number of an SDL keycode; 0 when the key has no such number.
int32_t VirtualKeyFromSdl(int32_t sdl_keycode);

// The state of Num Lock as the window system sees it.
bool NumLockOn();
void SetNumLock(bool on);

}  // namespace kv::platform
