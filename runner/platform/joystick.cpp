#include "platform/joystick.h"

#include <SDL.h>

#include <algorithm>

#include "platform/message_box.h"

namespace kv::platform {
namespace {

constexpr int kSlots = 2;
constexpr size_t kMaxName = 32;
constexpr int kButtons = 15;  // SDL's standard buttons, a to dpright
constexpr int kAxes = 6;      // leftx to righttrigger

struct Slot {
  SDL_GameController* pad = nullptr;  // a standard pad, else null
  SDL_Joystick* joy = nullptr;        // the device (the pad's own, for pads)
  SDL_JoystickID id = -1;
  bool is_virtual = false;
  // What the step sees.
  bool present = false;
  JoystickCaps caps;
  JoystickPosition pos;
  PadControls controls;
  // A recorded state, given back in a replay.
  bool recorded = false;
  bool recorded_present = false;
  JoystickCaps recorded_caps;
  JoystickPosition recorded_pos;
};

struct Pads {
  bool started = false;
  bool failed = false;
  bool driven = false;  // UpdatePads is called every step
  bool real = true;
  Slot slots[kSlots];

  ~Pads() { Close(); }
  // Empties a slot; a virtual pad of the scripted input is unplugged as well.
  void CloseSlot(Slot& s) {
    const SDL_JoystickID id = s.id;
    if (s.pad) SDL_GameControllerClose(s.pad);
    else if (s.joy) SDL_JoystickClose(s.joy);
    if (s.is_virtual) DetachVirtual(id);
    s.pad = nullptr;
    s.joy = nullptr;
    s.id = -1;
    s.is_virtual = false;
    s.present = false;
  }
  void Close() {
    for (Slot& s : slots) {
      s.recorded = false;
      CloseSlot(s);
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started = false;
  }
  static void DetachVirtual(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        return;
      }
  }
  bool Start() {
    if (started) return true;
    if (failed) return false;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      failed = true;
      return false;
    }
    started = true;
    return true;
  }
  bool RealAllowed() const { return real && !IsHeadless(); }
};

Pads& P() {
  static Pads p;
  return p;
}

uint32_t FromSigned(int32_t v) { return uint32_t(std::clamp(v + 32768, 0, 65535)); }

uint32_t PovFromHat(Uint8 hat) {
  switch (hat) {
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

// The device's name as games see it: at most 32 characters, control characters as spaces
// (a recording keeps it on one line).
std::string ShortName(const char* name) {
  std::string s = name ? std::string(name).substr(0, kMaxName) : std::string();
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return s;
}

// A standard pad is shown with one layout, that of the common pads of the old joystick
// interface: x, y the left stick, z both triggers (left up, right down from the centre),
// r, u the right stick's y and x; buttons A B X Y, the shoulders, back, start, the stick
// clicks and guide as 1 to 11; the direction pad as the point of view.
void ReadStandard(Slot& s) {
  PadControls& c = s.controls;
  for (int b = 0; b < kButtons; ++b)
    c.buttons[b] = SDL_GameControllerGetButton(s.pad, SDL_GameControllerButton(b)) != 0;
  for (int a = 0; a < kAxes; ++a) c.axes[a] = SDL_GameControllerGetAxis(s.pad, SDL_GameControllerAxis(a));
  s.caps.name = ShortName(SDL_GameControllerName(s.pad));
  s.caps.axes = 5;
  s.caps.buttons = 11;
  s.caps.has_pov = true;
  JoystickPosition& p = s.pos;
  p.axis[0] = FromSigned(c.axes[SDL_CONTROLLER_AXIS_LEFTX]);
  p.axis[1] = FromSigned(c.axes[SDL_CONTROLLER_AXIS_LEFTY]);
  p.axis[2] = uint32_t(std::clamp(32767 + c.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] - c.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT], 0, 65535));
  p.axis[3] = FromSigned(c.axes[SDL_CONTROLLER_AXIS_RIGHTY]);
  p.axis[4] = FromSigned(c.axes[SDL_CONTROLLER_AXIS_RIGHTX]);
  p.axis[5] = 32767;
  static constexpr SDL_GameControllerButton kOrder[11] = {
      SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
      SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
      SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_LEFTSTICK,
      SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE};
  p.buttons = 0;
  for (int i = 0; i < 11; ++i)
    if (c.buttons[kOrder[i]]) p.buttons |= uint32_t(1) << i;
  Uint8 hat = SDL_HAT_CENTERED;
  if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_UP]) hat |= SDL_HAT_UP;
  if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_DOWN]) hat |= SDL_HAT_DOWN;
  if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_LEFT]) hat |= SDL_HAT_LEFT;
  if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_RIGHT]) hat |= SDL_HAT_RIGHT;
  p.pov = PovFromHat(hat);
}

void ReadRaw(Slot& s) {
  SDL_Joystick* j = s.joy;
  s.caps.name = ShortName(SDL_JoystickName(j));
  s.caps.axes = std::clamp(SDL_JoystickNumAxes(j), 0, kJoystickAxes);
  s.caps.buttons = std::clamp(SDL_JoystickNumButtons(j), 0, 32);
  s.caps.has_pov = SDL_JoystickNumHats(j) > 0;
  for (int a = 0; a < kJoystickAxes; ++a)
    s.pos.axis[a] = a < SDL_JoystickNumAxes(j) ? FromSigned(SDL_JoystickGetAxis(j, a)) : 32767;
  s.pos.buttons = 0;
  for (int b = 0; b < s.caps.buttons; ++b)
    if (SDL_JoystickGetButton(j, b)) s.pos.buttons |= uint32_t(1) << b;
  s.pos.pov = SDL_JoystickNumHats(j) > 0 ? PovFromHat(SDL_JoystickGetHat(j, 0)) : kPovCentred;
}

bool OpenInto(Slot& s, int device_index) {
  if (SDL_IsGameController(device_index)) {
    s.pad = SDL_GameControllerOpen(device_index);
    s.joy = s.pad ? SDL_GameControllerGetJoystick(s.pad) : nullptr;
  } else {
    s.joy = SDL_JoystickOpen(device_index);
  }
  if (!s.joy) return false;
  s.id = SDL_JoystickInstanceID(s.joy);
  return true;
}

void Refresh() {
  Pads& p = P();
  if (!p.started && !p.RealAllowed()) return;  // nothing to read: no virtual pad either
  if (!p.Start()) return;
  SDL_GameControllerUpdate();
  for (Slot& s : p.slots)
    if (s.joy && !SDL_JoystickGetAttached(s.joy)) p.CloseSlot(s);
  if (p.RealAllowed()) {
    // New devices take the first free numbers, in the system's order (virtual pads of the
    // scripted input have their numbers already).
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      bool known = false;
      for (const Slot& s : p.slots) known = known || s.id == id;
      if (known) continue;
      Slot* free_slot = nullptr;
      for (Slot& s : p.slots)
        if (!s.joy && !free_slot) free_slot = &s;
      if (!free_slot) break;
      OpenInto(*free_slot, i);
    }
  }
  for (Slot& s : p.slots) {
    s.present = s.joy != nullptr;
    if (!s.present) continue;
    if (s.pad) ReadStandard(s);
    else ReadRaw(s);
  }
}

const Slot* Current(int system_id) {
  if (system_id < 0 || system_id >= kSlots) return nullptr;
  Pads& p = P();
  if (!p.driven) Refresh();
  return &p.slots[system_id];
}

}  // namespace

void UpdatePads() {
  P().driven = true;
  Refresh();
}

bool QueryJoystickCaps(int system_id, JoystickCaps* out) {
  const Slot* s = Current(system_id);
  if (!s) return false;
  if (s->recorded) {
    if (s->recorded_present) *out = s->recorded_caps;
    return s->recorded_present;
  }
  if (s->present) *out = s->caps;
  return s->present;
}

bool QueryJoystickPosition(int system_id, JoystickPosition* out) {
  const Slot* s = Current(system_id);
  if (!s) return false;
  if (s->recorded) {
    if (s->recorded_present) *out = s->recorded_pos;
    return s->recorded_present;
  }
  if (s->present) *out = s->pos;
  return s->present;
}

bool QueryPadControls(int system_id, PadControls* out) {
  const Slot* s = Current(system_id);
  if (!s || s->recorded || !s->present || !s->pad) return false;
  *out = s->controls;
  return true;
}

void ReadRealPads(bool yes) { P().real = yes; }

bool ConnectVirtualPad(int system_id, const std::string& name, std::string* error) {
  if (system_id < 0 || system_id >= kSlots) {
    *error = "there are pads 1 and 2 only";
    return false;
  }
  Pads& p = P();
  if (!p.Start()) {
    *error = std::string("the joystick service does not start: ") + SDL_GetError();
    return false;
  }
  Slot& s = p.slots[system_id];
  p.CloseSlot(s);  // an earlier pad, or a real device, gives its number up to this one
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = kAxes;
  desc.nbuttons = kButtons;
  desc.button_mask = (1u << kButtons) - 1;
  desc.axis_mask = (1u << kAxes) - 1;
  desc.name = name.c_str();
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0 || !OpenInto(s, index)) {
    *error = std::string("SDL cannot make a virtual pad: ") + SDL_GetError();
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    return false;
  }
  s.is_virtual = true;
  // Released triggers: the pad layer reads a trigger from the whole range of its axis.
  SDL_JoystickSetVirtualAxis(s.joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(s.joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  return true;
}

void DisconnectVirtualPad(int system_id) {
  if (system_id < 0 || system_id >= kSlots) return;
  Pads& p = P();
  Slot& s = p.slots[system_id];
  if (s.is_virtual) p.CloseSlot(s);
}

void SetVirtualPadButton(int system_id, int button, bool down) {
  if (system_id < 0 || system_id >= kSlots || button < 0 || button >= kButtons) return;
  Slot& s = P().slots[system_id];
  if (s.is_virtual && s.joy) SDL_JoystickSetVirtualButton(s.joy, button, down ? 1 : 0);
}

void SetVirtualPadAxis(int system_id, int axis, int16_t value) {
  if (system_id < 0 || system_id >= kSlots || axis < 0 || axis >= kAxes) return;
  Slot& s = P().slots[system_id];
  if (!s.is_virtual || !s.joy) return;
  // Triggers run from 0 to 32767 over their axis's whole range.
  int32_t raw = value;
  if (axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT) raw = std::clamp(int32_t(value), 0, 32767) * 2 - 32768 + (value >= 32767 ? 1 : 0);
  SDL_JoystickSetVirtualAxis(s.joy, axis, Sint16(std::clamp(raw, -32768, 32767)));
}

void SetRecordedPad(int system_id, const JoystickCaps* caps, const JoystickPosition* position) {
  if (system_id < 0 || system_id >= kSlots) return;
  Slot& s = P().slots[system_id];
  s.recorded = true;
  s.recorded_present = caps && position;
  s.recorded_caps = caps ? *caps : JoystickCaps{};
  s.recorded_pos = position ? *position : JoystickPosition{};
}

int AddPadMappings(const std::string& file) {
  if (!P().Start()) return -1;
  return SDL_GameControllerAddMappingsFromFile(file.c_str());
}

void CloseJoysticks() { P().Close(); }

}  // namespace kv::platform
