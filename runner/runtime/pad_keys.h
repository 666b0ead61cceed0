// The key mapper: pad buttons, sticks and triggers held down as keys, for games that only
// read the keyboard. The bindings come from the [pad] section of the user's configuration
// ("a = space", "dpleft = left", "leftx- = left", "lefttrigger = shift").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/input_names.h"

namespace kv {

namespace platform {
class InputSink;
}

class PadKeyMapper {
 public:
  // One binding per entry; entries that are not control = key are skipped (the settings
  // check has reported them).
  void Bind(const std::string& control, const std::string& key);
  bool Active() const { return !bindings_.empty(); }
  // Reads both pads and sends a key down for each key whose controls began to be held,
  // a key up for each whose last control was let go.
  void Update(platform::InputSink& sink);
  void Release(platform::InputSink& sink);  // every key it holds goes up

  // A stick or trigger counts as held beyond half its way.
  static constexpr int kThreshold = 16384;

 private:
  struct Binding {
    PadControl control;
    int32_t key = 0;
  };
  std::vector<Binding> bindings_;
  std::array<bool, 256> held_{};
};

}  // namespace kv
