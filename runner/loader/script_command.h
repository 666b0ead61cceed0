// kvrun --script FILE [SCRIPT_FILE ...] [--seed N]: runs one code text without a game.
#pragma once

#include <string>
#include <vector>

namespace kv {

// args[0] is "--script", the rest its files and options. Returns the process exit status
// (1 after any error).
int RunScriptCommand(const std::vector<std::string>& args);

}  // namespace kv
