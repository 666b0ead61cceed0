#include "platform/joystick.h"

#include <SDL.h>

#include <algorithm>

#include "platform/message_box.h"

namespace kv::platform {
namespace {

constexpr int kSlots = 2;
constexpr size_t kMaxName = 32;

struct Joysticks {
  bool started = false;
  bool failed = false;
  SDL_Joystick* open[kSlots] = {nullptr, nullptr};

  ~Joysticks() { Close(); }
  void Close() {
    for (SDL_Joystick*& j : open) {
      if (j) SDL_JoystickClose(j);
      j = nullptr;
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    started = false;
  }
};

Joysticks& J() {
  static Joysticks j;
  return j;
}

// The open joystick of a slot, opened on first use and again after it was unplugged;
// null when the system has no such joystick. Headless runs read no joysticks, so that
// they behave the same on every machine.
SDL_Joystick* Slot(int system_id) {
  if (system_id < 0 || system_id >= kSlots || IsHeadless()) return nullptr;
  Joysticks& js = J();
  if (!js.started) {
    if (js.failed) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      js.failed = true;
      return nullptr;
    }
    js.started = true;
  }
  // Brings the states and the list of devices up to date (no window events needed).
  SDL_JoystickUpdate();
  SDL_Joystick*& j = js.open[system_id];
  if (j && !SDL_JoystickGetAttached(j)) {
    SDL_JoystickClose(j);
    j = nullptr;
  }
  if (!j && system_id < SDL_NumJoysticks()) j = SDL_JoystickOpen(system_id);
  return j;
}

uint32_t AxisValue(SDL_Joystick* j, int axis) {
  if (axis >= SDL_JoystickNumAxes(j)) return 32767;
  return uint32_t(int32_t(SDL_JoystickGetAxis(j, axis)) + 32768);
}

uint32_t PovValue(SDL_Joystick* j) {
  if (SDL_JoystickNumHats(j) < 1) return kPovCentred;
  switch (SDL_JoystickGetHat(j, 0)) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
  }
}

}  // namespace

bool QueryJoystickCaps(int system_id, JoystickCaps* out) {
  SDL_Joystick* j = Slot(system_id);
  if (!j) return false;
  const char* name = SDL_JoystickName(j);
  out->name = name ? std::string(name).substr(0, kMaxName) : std::string();
  out->axes = std::clamp(SDL_JoystickNumAxes(j), 0, kJoystickAxes);
  out->buttons = std::clamp(SDL_JoystickNumButtons(j), 0, 32);
  out->has_pov = SDL_JoystickNumHats(j) > 0;
  return true;
}

bool QueryJoystickPosition(int system_id, JoystickPosition* out) {
  SDL_Joystick* j = Slot(system_id);
  if (!j) return false;
  for (int a = 0; a < kJoystickAxes; ++a) out->axis[a] = AxisValue(j, a);
  const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
  out->buttons = 0;
  for (int b = 0; b < buttons; ++b)
    if (SDL_JoystickGetButton(j, b)) out->buttons |= uint32_t(1) << b;
  out->pov = PovValue(j);
  return true;
}

void CloseJoysticks() { J().Close(); }

}  // namespace kv::platform
