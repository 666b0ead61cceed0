// The icon of a Windows executable, for a game that came as one: its first icon group
// from the resource section, put together as an icon file.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

// An .ico file made of the executable's first icon group; empty when the bytes are no
// Windows executable, carry no icon, or are damaged anywhere on the way (every offset and
// size is checked against the bytes given).
std::vector<uint8_t> IconFromWindowsExecutable(const std::vector<uint8_t>& exe);

}  // namespace kv
