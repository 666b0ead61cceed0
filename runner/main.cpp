// kvrun: plays a game file, lists one, or runs a code text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins.h"
#include "loader/game_loader.h"
#include "loader/script_command.h"
#include "loader/startup.h"
#include "platform/path_service.h"

namespace {

// Printed for --help on stdout and after a command-line error on stderr. Main returns 0 and 2
// itself; the other statuses come from the game and script commands.
const char kUsage[] =
    "Usage:\n"
    "  kvrun GAME [-- ARGS...]    play a game file (a game executable or a bare game file);\n"
    "                             ARGS are the game's own parameters\n"
    "  kvrun                      play the game appended to this executable\n"
    "  kvrun --info GAME          list the game's settings and resources\n"
    "  kvrun --desktop-entry GAME\n"
    "                             add the game to the desktop's menu (a .desktop file in\n"
    "                             $XDG_DATA_HOME/applications, with its icon when it has one)\n"
    "  kvrun --headless GAME      run without a visible window and without frame waiting\n"
    "        --steps N            end the game after N steps\n"
    "        --seed N             fixed random seed (reproducible runs)\n"
    "        --screenshot N:FILE  save the frame after step N as PNG (repeatable)\n"
    "        --input FILE         scripted input for headless runs\n"
    "        --record FILE        write the run's input and readings of the clock to FILE\n"
    "        --replay FILE        play a recording back, step for step (refused for\n"
    "                             another game)\n"
    "        --audio-out FILE     record the headless run's sound mix as a WAV file\n"
    "        --transition-frames DIR  save every frame of each room transition as a PNG\n"
    "        --scale MODE         how the game fills its window: game (its own setting),\n"
    "                             integer, aspect or stretch\n"
    "        --filter MODE        smoothing of the scaled picture: linear, nearest, sharp\n"
    "  kvrun --cd-image FILE.cue GAME\n"
    "                             play a disc image as the audio CD drive\n"
    "  kvrun --script FILE [SCRIPT_FILE ...]\n"
    "                             run one code text with a temporary instance; further\n"
    "                             files become scripts named after them\n"
    "        --seed N             fixed random seed\n"
    "        --uninitialised-as-zero  read variables never set as 0\n"
    "        --abort-on-all-errors    end at the first error, as fatal\n"
    "        --log-errors         also write errors to game_errors.log\n"
    "        --no-display-errors  do not show error messages\n"
    "  kvrun --list functions|variables|constants\n"
    "                             list what games can use, sorted by name\n"
    "  kvrun --help               show this text\n"
    "  kvrun --version            show the runner's version\n"
    "\n"
    "Settings for every game, or for one game by its id, are read from\n"
    "$XDG_CONFIG_HOME/kvrun/kvrun.ini (~/.config/kvrun/kvrun.ini):\n"
    "  [display]  scale = game|integer|aspect|stretch, filter = linear|nearest|sharp,\n"
    "             fullscreen = yes|no\n"
    "  [sound]    volume = 0..100, cd_image = FILE.cue\n"
    "  [libraries]  NAME.dll = /path/to/library.so\n"
    "  [pad]      CONTROL = KEY (a = space, dpleft = left, leftx- = left, ...),\n"
    "             mappings = FILE (more pad mappings in SDL's format)\n"
    "  [display:ID], [sound:ID], [libraries:ID], [pad:ID]: the same for the game with that id\n"
    "Command-line options win over the file. Alt+Enter switches full screen on and off.\n"
    "\n"
    "Exit status: 0 when the game ends normally, 1 on a load or fatal error,\n"
    "2 on a bad command line.\n";

// Appended to the usage only when the executable carries its own game and --kvrun was given first.
const char kSelfContainedUsage[] =
    "\n"
    "This executable carries its own game: every argument goes to the game. The runner's\n"
    "options come after a first argument --kvrun, and the game's after --:\n"
    "  GAME_EXECUTABLE --kvrun --headless --steps 100 -- ARGS...\n";

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is left out, so args[0] is the first real argument.
  std::vector<std::string> args(argv + 1, argv + argc);
  // A self-contained game hands its whole command line to the game; the runner's own
  // options are reached through a first argument "--kvrun", ended by "--".
  const bool self_contained = kv::HasAppendedGame(kv::platform::ExecutablePath());
  if (self_contained) {
    // Without a leading --kvrun every argument, even --help or --version, goes to the game
    // untouched, and the options keep their defaults apart from game_args.
    if (args.empty() || args[0] != "--kvrun") {
      kv::RunOptions options;
      options.game_args = std::move(args);
      // This path returns before the later registration call, so the built-ins must be registered
      // here as well.
      kv::RegisterBuiltins();
      return kv::RunGameCommand(options);
    }
    // Dropping --kvrun lets the rest go through the same checks as for a plain runner:
    // GAME_EXECUTABLE --kvrun --headless is handled as --headless.
    args.erase(args.begin());
  }
  // Version and help are answered before the built-ins are registered, so they skip that work;
  // both count only as the first argument.
  if (!args.empty() && args[0] == "--version") {
    std::printf("kvrun %s\n", KV_VERSION);
    return 0;
  }
  // -h is accepted as a short form here only.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    if (self_contained) std::fputs(kSelfContainedUsage, stdout);
    return 0;
  }
  // Game runs, code texts and listings all see the same built-ins.
  kv::RegisterBuiltins();
  // The whole argument list, --script included, goes to the script command and never reaches
  // ParseRunOptions.
  if (!args.empty() && args[0] == "--script") return kv::RunScriptCommand(args);
  if (!args.empty() && args[0] == "--list") {
    // Exactly one kind must follow --list. When ListBuiltins returns false for an unknown kind,
    // the same usage error follows: kvrun --list macros exits with 2.
    if (args.size() != 2 || !kv::ListBuiltins(args[1], stdout)) {
      std::fprintf(stderr, "kvrun: --list needs one of functions, variables, constants\n\n%s",
                   kUsage);
      return 2;
    }
    return 0;
  }
  // Everything else, with or without a game path, is taken as a game run.
  kv::RunOptions options;
  std::string error;
  // A bad line prints the parser's message and the full usage on stderr, then exits with 2 without
  // starting anything.
  if (!kv::ParseRunOptions(args, options, error)) {
    std::fprintf(stderr, "kvrun: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  // The game's result becomes the process exit status unchanged.
  return kv::RunGameCommand(options);
}
