// kvrun --script FILE [SCRIPT_FILE ...] [--seed N]: runs one code text without a game.
#pragma once

namespace kv {

// argv[1] is "--script". Returns the process exit status (1 after any error).
int RunScriptCommand(int argc, char** argv);

}  // namespace kv
