// Joysticks, polled: the capabilities and the position of the first two joysticks of the
// system, in the value ranges games expect (axes 0 to 65535 with the centre at 32767 or
// 32768, buttons as a bit mask, the point of view in hundredths of a degree).
#pragma once

#include <cstdint>
#include <string>

namespace kv::platform {

struct JoystickCaps {
  std::string name;  // at most 32 characters
  int axes = 0;
  int buttons = 0;
  bool has_pov = false;
};

// Axes in the order x, y, z, r, u, v.
inline constexpr int kJoystickAxes = 6;
// The point of view of a centred hat (or of a joystick without one).
inline constexpr uint32_t kPovCentred = 65535;

struct JoystickPosition {
  uint32_t axis[kJoystickAxes] = {32767, 32767, 32767, 32767, 32767, 32767};
  uint32_t buttons = 0;  // bit n - 1 for button n, buttons 1 to 32
  uint32_t pov = kPovCentred;
};

// system_id 0 is the first joystick, 1 the second. False when there is no such joystick
// or joysticks are not read (headless runs read none).
bool QueryJoystickCaps(int system_id, JoystickCaps* out);
bool QueryJoystickPosition(int system_id, JoystickPosition* out);

// Closes the open joysticks and stops the joystick service.
void CloseJoysticks();

}  // namespace kv::platform
