// Names of keys and of the controls of a standard game pad, as the scripted input and the
// user's configuration file write them.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// A key: a virtual-key number 0 to 255, a letter or digit, f1 to f12, numpad0 to numpad9,
// or a name such as left, space, enter (a "vk_" prefix is allowed; any letter case).
bool ParseKeyName(const std::string& name, int32_t& key);

// The controls of a standard pad, numbered as the pad layer numbers them.
inline constexpr int kPadButtons = 15;  // a b x y back guide start leftstick rightstick
                                        // leftshoulder rightshoulder dpup dpdown dpleft dpright
inline constexpr int kPadAxes = 6;      // leftx lefty rightx righty lefttrigger righttrigger
const char* PadButtonName(int button);
const char* PadAxisName(int axis);
int PadButtonFromName(const std::string& name);  // -1 when unknown
int PadAxisFromName(const std::string& name);    // -1 when unknown

// A control that a key can follow: a button, or a stick pushed one way ("leftx-",
// "lefty+") or a trigger pulled ("lefttrigger").
struct PadControl {
  int button = -1;
  int axis = -1;
  int sign = 0;  // -1 or +1 for sticks, +1 for triggers
};
bool ParsePadControl(const std::string& name, PadControl* out);

}  // namespace kv
