// The sound and CD functions of game code, and the command-string function.
#pragma once

namespace kv {

void RegisterSoundFunctions();

}  // namespace kv
