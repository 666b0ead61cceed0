/*
 * Turns gamepad state into key events for games that read only the keyboard. Bind collects parsed
 * control-to-key pairs. Each Update polls both pad slots, builds the set of wanted keys and sends
 * only the changes against held_. Release lifts every key still held.
 */
#include "runtime/pad_keys.h"

#include "platform/event_pump.h"
#include "platform/joystick.h"

namespace kv {

void PadKeyMapper::Bind(const std::string& control, const std::string& key) {
  Binding b;
  if (!ParsePadControl(control, &b.control) || !ParseKeyName(key, b.key)) return;
  bindings_.push_back(b);
}

void PadKeyMapper::Update(platform::InputSink& sink) {
  if (bindings_.empty()) return;
  std::array<bool, 256> want{};
  for (int slot = 0; slot < 2; ++slot) {
    platform::PadControls c;
    if (!platform::QueryPadControls(slot, &c)) continue;
    for (const Binding& b : bindings_) {
      const PadControl& k = b.control;
      // A button binding reads its button; an axis binding multiplies by its sign, which picks the
      // direction the axis must pass kThreshold in.
      const bool on = k.button >= 0 ? c.buttons[k.button] : k.sign * int32_t(c.axes[k.axis]) > kThreshold;
      if (on) want[size_t(b.key)] = true;
    }
  }
  for (size_t key = 0; key < want.size(); ++key) {
    // Keys already in the wanted state send nothing, so a held key gives one key down and no
    // repeats.
    if (want[key] == held_[key]) continue;
    held_[key] = want[key];
    if (want[key]) sink.KeyDown(int32_t(key));
    else sink.KeyUp(int32_t(key));
  }
}

void PadKeyMapper::Release(platform::InputSink& sink) {
  for (size_t key = 0; key < held_.size(); ++key)
    if (held_[key]) {
      held_[key] = false;
      sink.KeyUp(int32_t(key));
    }
}

}  // namespace kv
