// kvrun: plays a game file, lists one, or runs a code text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins.h"
#include "loader/script_command.h"
#include "loader/startup.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "  kvrun GAME                 play a game file (a game executable or a bare game file)\n"
    "  kvrun                      play the game appended to this executable\n"
    "  kvrun --info GAME          list the game's settings and resources\n"
    "  kvrun --headless GAME      run without a visible window and without frame waiting\n"
    "        --steps N            end the game after N steps\n"
    "        --seed N             fixed random seed (reproducible runs)\n"
    "        --screenshot N:FILE  save the frame after step N as PNG (repeatable)\n"
    "        --input FILE         scripted input for headless runs\n"
    "  kvrun --script FILE [SCRIPT_FILE ...] [--seed N]\n"
    "                             run one code text with a temporary instance\n"
    "  kvrun --list functions|variables|constants\n"
    "                             list what games can use, sorted by name\n"
    "  kvrun --help               show this text\n"
    "\n"
    "Exit status: 0 when the game ends normally, 1 on a load or fatal error,\n"
    "2 on a bad command line.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Game runs, code texts and listings all see the same built-ins.
  kv::RegisterBuiltins();
  if (!args.empty() && args[0] == "--script") return kv::RunScriptCommand(argc, argv);
  if (!args.empty() && args[0] == "--list") {
    if (args.size() != 2 || !kv::ListBuiltins(args[1], stdout)) {
      std::fprintf(stderr, "kvrun: --list needs one of functions, variables, constants\n\n%s",
                   kUsage);
      return 2;
    }
    return 0;
  }
  kv::RunOptions options;
  std::string error;
  if (!kv::ParseRunOptions(args, options, error)) {
    std::fprintf(stderr, "kvrun: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  return kv::RunGameCommand(options);
}
