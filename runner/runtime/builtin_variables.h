// The built-in variables backed by runner state: the game-wide ones (room, score,
// views, mouse, time, ...) and those of the instance that an access resolves to.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// Adds every built-in variable in table order (the argument variables first).
void RegisterBuiltinVariables();

// The input state that the mouse_* and keyboard_* variables read and write; the input
// handlers own it.
struct InputVariables {
  double mouse_x = 0, mouse_y = 0;
  int32_t mouse_button = 0, mouse_lastbutton = 0;
  int32_t keyboard_key = 0, keyboard_lastkey = 0;
  std::string keyboard_lastchar, keyboard_string;
};
InputVariables& Input();

}  // namespace kv
