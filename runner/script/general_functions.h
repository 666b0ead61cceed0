// Hooks and helpers of the script language's own general functions.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Where `show_debug_message` lines go (the debug window); standard output without one.
using DebugMessageHook = void (*)(const std::string& line);
void SetDebugMessageHook(DebugMessageHook hook);

// Reads a decimal number as `real` does: blanks, sign, digits with an optional point, an
// optional exponent, blanks. Text of only blanks gives 0. False when it is no number.
bool ParseRealText(std::string_view text, double& value);

}  // namespace kv
