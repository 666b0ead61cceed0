// The runner's spine: from the command line to loading, preparation and shutdown.
#pragma once

#include <string>
#include <vector>

#include "base/run_options.h"

namespace kv {

// Parses the game-running command line (everything but --script). Returns false with
// a message for bad arguments.
bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& out, std::string& error);

// Runs the game as the options say; the result is the process exit status.
int RunGameCommand(const RunOptions& options);

}  // namespace kv
