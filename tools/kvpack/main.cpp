// kvpack: builds a game file or a self-contained game executable from a project folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "code_check.h"
#include "extract.h"
#include "game_writer.h"
#include "project.h"
#include "loader/game_loader.h"
#include "resources/game_data.h"

namespace {

namespace fs = std::filesystem;

// Printed in full for -h and --help (to standard output, exit 0) and after every usage problem (to
// standard error, through Usage).
constexpr const char* kUsage =
    "usage: kvpack PROJECT -o GAME [--exe OUT [--runner PATH]]\n"
    "       kvpack PROJECT --exe OUT [--runner PATH]\n"
    "       kvpack --extract GAME DIR\n"
    "\n"
    "Builds a game from the project folder PROJECT (its manifest is PROJECT/game.json).\n"
    "\n"
    "  --extract GAME DIR  turn a game file or a self-contained game executable back into a\n"
    "                      project in the folder DIR (new or empty)\n"
    "  -o, --output GAME   write a bare game file\n"
    "  --no-check          write the game even when code texts do not compile\n"
    "  --exe OUT           write a self-contained executable: the runner followed by the game\n"
    "  --runner PATH       the runner to put into the executable (default: kvrun-stripped,\n"
    "                      else kvrun, in the folder of kvpack itself)\n"
    "  --version           show kvpack's version\n"
    "  -h, --help          show this help\n";

// Exit code 2 marks a mistake in the arguments, so a caller can tell it from a failed build or
// extraction, which return 1.
int Usage(const std::string& problem) {
  std::cerr << "kvpack: " << problem << "\n" << kUsage;
  return 2;
}

// Writes next to the target and renames, so that a failed write never leaves half a game
// where a good one may have been.
bool WriteFileAtomically(const fs::path& target, const std::vector<uint8_t>& bytes, bool executable,
                         std::string& error) {
  // The temporary file sits beside the target, so the final rename stays inside one folder and one
  // file system; for example, game.dat is written first as game.dat.kvpack-tmp.
  fs::path tmp = target;
  tmp += ".kvpack-tmp";
  {
    // trunc empties any temporary file left over from an earlier run that failed.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = std::strerror(errno);
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // close() flushes the buffer, so checking the stream only after closing also catches errors
    // that show up at the flush, such as a full disk.
    if (!out) {
      error = "write failed";
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  // The mode is set on the temporary file before the rename, so the executable appears under its
  // final name already runnable.
  if (executable && ::chmod(tmp.c_str(), 0755) != 0) {
    error = std::strerror(errno);
    std::error_code ec;
    fs::remove(tmp, ec);
    return false;
  }
  std::error_code ec;
  // On POSIX, rename replaces an existing target in one step, so anyone reading the target sees
  // either the old file or the new one, never a mix.
  fs::rename(tmp, target, ec);
  if (ec) {
    error = ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The runner beside kvpack: its stripped copy when the build made one, else kvrun.
fs::path DefaultRunner() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running binary. When it cannot be read, the bare name
  // kvrun is returned and is later opened relative to the current folder.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "kvrun";
  const fs::path stripped = self.parent_path() / "kvrun-stripped";
  if (fs::is_regular_file(stripped, ec)) return stripped;
  return self.parent_path() / "kvrun";
}

// kvpack --extract GAME DIR: the game's records back into a project folder.
int Extract(const std::string& game_file, const std::string& folder) {
  kv::GameData game;
  std::vector<std::string> messages;
  std::string detail;
  kv::LoadOptions options;
  options.keep_library_file = true;
  if (!kv::LoadGameFile(game_file, game, messages, options, &detail)) {
    // The loader's own messages, then what is wrong with the file.
    for (const std::string& m : messages) std::cerr << "kvpack: " << m << "\n";
    // An empty detail means the loader gave no reason, and it prints as "cannot be read".
    std::cerr << "kvpack: " << game_file << ": " << (detail.empty() ? "cannot be read" : detail) << "\n";
    return 1;
  }
  std::vector<std::string> notes;
  try {
    // Failures arrive as ExtractError. The notes are remarks that do not stop extraction, and they
    // are printed only after it succeeds.
    kvpack::ExtractProject(game, folder, notes);
  } catch (const kvpack::ExtractError& e) {
    std::cerr << "kvpack: " << e.what() << "\n";
    return 1;
  }
  for (const std::string& n : notes) std::cerr << "kvpack: " << n << "\n";
  std::cout << "kvpack: extracted " << game_file << " into " << folder << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --extract must be the first argument and skips all other option parsing. It accepts both
  // "--extract GAME DIR" and "--extract=GAME DIR".
  if (argc >= 2 && (std::string(argv[1]) == "--extract" || std::string(argv[1]).rfind("--extract=", 0) == 0)) {
    std::vector<std::string> rest(argv + 2, argv + argc);
    std::string a1 = argv[1];
    // "--extract=" is 10 characters, so "--extract=g.dat out" gives rest = {"g.dat", "out"}. A
    // bare "--extract=" adds nothing, and the call then lacks the game file.
    if (a1.size() > 10) rest.insert(rest.begin(), a1.substr(10));
    if (rest.size() != 2 || rest[0].empty() || rest[1].empty()) return Usage("--extract needs a game file and a folder");
    return Extract(rest[0], rest[1]);
  }
  std::optional<std::string> project, output, exe, runner;
  bool options_done = false;
  bool check = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes an option's value after '=' (only for options starting with "--"), or else from the
    // next argument, moving i past it. For example, "--exe=a.out" gives "a.out", and "-o game.dat"
    // consumes "game.dat". It fails when no argument follows or when the value is empty.
    auto value = [&](std::optional<std::string>& into, const std::string& name) -> bool {
      // Giving -o, --exe or --runner a second time is refused rather than overriding the first
      // value.
      if (into) return false;
      std::string::size_type eq = a.find('=');
      // "-o=x" never gets here, since only the exact "-o" is matched; "-o" always takes the next
      // argument.
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        into = a.substr(eq + 1);
      } else {
        if (i + 1 >= argc) return false;
        into = argv[++i];
      }
      (void)name;
      return !into->empty();
    };
    if (!options_done && (a == "-h" || a == "--help")) {
      std::cout << kUsage;
      return 0;
    } else if (!options_done && a == "--version") {
      std::cout << "kvpack " << KV_VERSION << "\n";
      return 0;
    } else if (!options_done && a == "--no-check") {
      check = false;
    } else if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0)) {
      if (!value(output, "-o")) return Usage("option " + a + " needs one file name");
    } else if (!options_done && (a == "--exe" || a.rfind("--exe=", 0) == 0)) {
      if (!value(exe, "--exe")) return Usage("option --exe needs one file name");
    } else if (!options_done && (a == "--runner" || a.rfind("--runner=", 0) == 0)) {
      if (!value(runner, "--runner")) return Usage("option --runner needs one file name");
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (!project) {
      project = a;
    } else {
      return Usage("more than one project folder given");
    }
  }
  // These checks come after the whole loop, so options may appear before or after the project
  // folder.
  if (!project) return Usage("no project folder given");
  if (!output && !exe) return Usage("give -o GAME or --exe OUT");
  // The runner only matters for an executable; pairing it with -o alone is rejected rather than
  // silently ignored.
  if (runner && !exe) return Usage("--runner only goes with --exe");

  kv::GameData game;
  try {
    kvpack::LoadProject(*project, game);
  } catch (const kvpack::ProjectError& e) {
    std::cerr << "kvpack: " << e.what() << "\n";
    return 1;
  }

  // Code that does not compile shows now, with where it stands, rather than when the game
  // runs.
  if (check) {
    // Each returned entry is one message about a code text. Any entry at all stops the build
    // before a runner is read or a file is written.
    const std::vector<std::string> problems = kvpack::CheckGameCode(game);
    for (const std::string& p : problems) std::cerr << "kvpack: " << p << "\n";
    if (!problems.empty()) {
      std::cerr << "kvpack: " << problems.size() << (problems.size() == 1 ? " code text does" : " code texts do")
                << " not compile; nothing written (--no-check writes the game anyway)\n";
      return 1;
    }
  }

  std::vector<uint8_t> block;
  try {
    // The game block is built once and shared by the bare game file and the executable.
    block = kvgame::WriteGame(game);
  } catch (const std::exception& e) {
    std::cerr << "kvpack: " << *project << ": cannot write the game data: " << e.what() << "\n";
    return 1;
  }

  // The runner is read in full before either output is written, so a missing or empty runner
  // leaves both targets untouched.
  std::vector<uint8_t> runner_image;
  if (exe) {
    fs::path runner_path = runner ? fs::path(*runner) : DefaultRunner();
    std::ifstream in(runner_path, std::ios::binary);
    if (!in) {
      std::cerr << "kvpack: cannot read the runner '" << runner_path.string() << "'\n";
      return 1;
    }
    // An empty read means a zero-length runner; a file that could not be opened was already
    // rejected above.
    runner_image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (runner_image.empty()) {
      std::cerr << "kvpack: the runner '" << runner_path.string() << "' is empty\n";
      return 1;
    }
  }

  std::string error;
  // The bare game file is written before the executable. If the executable then fails, the game
  // file has already been replaced.
  if (output && !WriteFileAtomically(*output, block, false, error)) {
    std::cerr << "kvpack: cannot write '" << *output << "': " << error << "\n";
    return 1;
  }
  // The executable's bytes are built right here from the runner image and the same game block that
  // went into the -o file.
  if (exe && !WriteFileAtomically(*exe, kvgame::WriteExecutable(runner_image, block), true, error)) {
    std::cerr << "kvpack: cannot write '" << *exe << "': " << error << "\n";
    return 1;
  }
  return 0;
}
