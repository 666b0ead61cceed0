// Checking the code of a project while packing: every code text is compiled as the runner
// will compile it, except that unknown function names are allowed (an extension package
// may define them), so that syntax errors show when the game is built, not when it runs.
#pragma once

#include <string>
#include <vector>

namespace kv {
struct GameData;
}

namespace kvpack {

// One problem per code text that does not compile: where it is (resource, event, action)
// and the compiler's error with its line. Empty when every text compiles.
std::vector<std::string> CheckGameCode(const kv::GameData& game);

}  // namespace kvpack
