// The math, string, random, date and general functions of game code.
#pragma once

namespace kv {

// Adds every function of the group to the function table (once; later calls do nothing).
// The value kind tests, `real`, `string` and `show_debug_message` come from
// RegisterScriptFunctions and are not added again.
void RegisterGeneralFunctions();

}  // namespace kv
