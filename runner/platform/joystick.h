// Joysticks and game pads: the first two devices of the system, in the value ranges games
// expect (axes 0 to 65535 with the centre at 32767 or 32768, buttons as a bit mask, the
// point of view in hundredths of a degree). Standard pads are read through SDL's game
// controller layer and its mapping database and shown with one fixed layout; other
// joysticks as they are. The devices are read once per step (UpdatePads), so that every
// query of a step sees the same state.
#pragma once

#include <cstdint>
#include <string>

namespace kv::platform {

struct JoystickCaps {
  std::string name;  // at most 32 characters
  int axes = 0;
  int buttons = 0;
  bool has_pov = false;
  bool operator==(const JoystickCaps&) const = default;
};

// Axes in the order x, y, z, r, u, v.
inline constexpr int kJoystickAxes = 6;
// The point of view of a centred hat (or of a joystick without one).
inline constexpr uint32_t kPovCentred = 65535;

struct JoystickPosition {
  uint32_t axis[kJoystickAxes] = {32767, 32767, 32767, 32767, 32767, 32767};
  uint32_t buttons = 0;  // bit n - 1 for button n, buttons 1 to 32
  uint32_t pov = kPovCentred;
  bool operator==(const JoystickPosition&) const = default;
};

// system_id 0 is the first joystick, 1 the second. False when there is no such joystick.
bool QueryJoystickCaps(int system_id, JoystickCaps* out);
bool QueryJoystickPosition(int system_id, JoystickPosition* out);

// Reads the devices: pads plugged in take the first free number, pads pulled out free
// theirs (the other keeps its number). Called once per step; a query before the first
// call reads the devices itself.
void UpdatePads();

// The controls of a standard pad in a slot (buttons and axes numbered as in
// base/input_names.h; sticks -32768 to 32767, triggers 0 to 32767). False when the slot
// holds no standard pad.
struct PadControls {
  bool buttons[15] = {};
  int16_t axes[6] = {};
};
bool QueryPadControls(int system_id, PadControls* out);

// Which devices count. Real devices are never read in headless runs nor in replays, so
// that a pad plugged into the machine cannot change what a run does; virtual pads and
// recorded states always count.
void ReadRealPads(bool yes);

// Virtual standard pads (SDL virtual joysticks) for scripted input: a pad plugged into
// slot `system_id`, its buttons and axes. False with a message when SDL cannot make one.
bool ConnectVirtualPad(int system_id, const std::string& name, std::string* error);
void DisconnectVirtualPad(int system_id);
void SetVirtualPadButton(int system_id, int button, bool down);
void SetVirtualPadAxis(int system_id, int axis, int16_t value);

// A recorded state of a slot, given back in a replay: the slot then shows exactly these
// values (nullptrs: no joystick) whatever devices there are.
void SetRecordedPad(int system_id, const JoystickCaps* caps, const JoystickPosition* position);

// The mapping database of standard pads: a file in SDL's format (lines "GUID,name,
// mapping"), added to the one SDL ships. Number of mappings added, -1 on failure.
int AddPadMappings(const std::string& file);

// Closes the open devices and stops the joystick service.
void CloseJoysticks();

}  // namespace kv::platform
