// The runner's spine: from the command line to loading, preparation and shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct RunOptions {
  std::string game_file;  // empty: the game appended to our own executable
  bool info = false;      // list settings and resources, then end
  bool headless = false;
  int64_t steps = -1;     // end after this many steps; -1 runs until the game ends
  bool has_seed = false;
  uint32_t seed = 0;
  std::vector<std::pair<int64_t, std::string>> screenshots;
  std::string input_file;
};

// Parses the game-running command line (everything but --script). Returns false with
// a message for bad arguments.
bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& out, std::string& error);

// Runs the game as the options say; the result is the process exit status.
int RunGameCommand(const RunOptions& options);

}  // namespace kv
