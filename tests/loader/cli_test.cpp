// Runs the built kvrun on games made by the writer and checks output and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "base/bitmap.h"
#include "game_writer.h"
#include "platform/image_files.h"
#include "windows_exe.h"
#include "loader/game_loader.h"
#include "base/stream.h"
#include "resources/data_file.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/room.h"
#include "resources/sprite.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvcliXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  Result Run(const std::string& exe, const std::string& args, const std::string& env = "") {
    std::string cmd = "cd " + dir_ + " && env -u DISPLAY -u WAYLAND_DISPLAY tmp=" + dir_ + " " +
                      env + " " + exe + " " + args + " >" + dir_ + "/out.txt 2>" + dir_ +
                      "/err.txt";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(dir_ + "/out.txt"),
            Slurp(dir_ + "/err.txt")};
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    kv::CStream(bytes).SaveToFile(path);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string dir_;
};

kv::GameData Game() {
  kv::GameData g;
  g.game_id = 77;
  g.room_order = {0};
  g.constants = {{"SPEED", "4"}};
  auto s = std::make_unique<kv::CSprite>();
  g.sprites.items.push_back(std::move(s));
  g.sprites.names.push_back("spr_player");
  g.sprites.items.push_back(nullptr);
  g.sprites.names.push_back("");
  auto f = std::make_unique<kv::CDataFile>();
  f->file_name = "readme.txt";
  f->data_held = f->stored = true;
  f->data = std::make_unique<kv::CStream>(std::vector<uint8_t>{'h', 'i'});
  f->export_kind = 2;
  g.included_files.push_back(std::move(f));
  // One room whose only instance reads the exported file and ends the game.
  auto obj = std::make_unique<kv::CObject>();
  kv::CAction a;
  a.kind = kv::kActionCode;
  a.exe_kind = 2;
  a.argument_count = 1;
  a.argument_kinds[0] = 1;
  a.arguments[0] = "show_debug_message(\"running\"); game_end();";
  obj->GetOrCreateEvent(kv::kEvCreate, 0).actions.push_back(a);
  g.objects.items.push_back(std::move(obj));
  g.objects.names.push_back("obj_end");
  auto room = std::make_unique<kv::CRoom>();
  kv::RRoomInstance ri;
  ri.id = 100001;
  room->instances.push_back(ri);
  g.rooms.items.push_back(std::move(room));
  g.rooms.names.push_back("room0");
  g.last_instance_id = 100001;
  return g;
}

TEST_F(Cli, InfoListsSettingsAndResources) {
  auto path = Write("game.kvgame", kvgame::WriteGame(Game()));
  auto r = Run(KVRUN_PATH, "--info " + path);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"Game id: 77", "  show cursor: true", "Constants: 1",
                           "  0 SPEED = 4", "Sprites: 2", "  0 spr_player", "  1 (empty)",
                           "Included files: 1", "  0 readme.txt", "Room order: 0"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(Cli, LoadFailuresExitWithTheirMessage) {
  Write("bad.kvgame", std::vector<uint8_t>(100, 1));
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
  // The defined message, then the file as named and what is wrong with it. A pipe or a
  // device is refused before anything is read from it.
  struct Case {
    const char* file;
    const char* err;
  } cases[] = {
      {"bad.kvgame", "Error: Not a valid game file.\nbad.kvgame: not a game file\n"},
      {"missing.kvgame", "Error: Cannot read the game file.\nmissing.kvgame: no such file\n"},
      {"folder", "Error: Cannot read the game file.\nfolder: it is a folder\n"},
      {"pipe", "Error: Cannot read the game file.\npipe: it is not a regular file\n"},
      {"/dev/zero", "Error: Cannot read the game file.\n/dev/zero: it is not a regular file\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--info ", "--headless "}) {
      auto r = Run("timeout 20 " KVRUN_PATH, mode + std::string(c.file));
      EXPECT_EQ(r.status, 1) << mode << c.file;
      EXPECT_EQ(r.err, c.err) << mode << c.file;
    }
  }
}

TEST_F(Cli, BadCommandLinesExitWithTwo) {
  for (const char* args : {"--steps", "--steps x game", "--bogus", "--info", "a b"}) {
    auto r = Run(KVRUN_PATH, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args;
  }
  auto help = Run(KVRUN_PATH, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("kvrun --info GAME"), std::string::npos);
}

// Numbers out of range are refused, not clamped; a request that cannot be met fails the run.
TEST_F(Cli, RequestsThatCannotBeMetFail) {
  auto game = Write("game.kvgame", kvgame::WriteGame(Game()));
  for (const char* args : {"--steps 99999999999999999999 game.kvgame", "--steps -1 game.kvgame",
                           "--screenshot -1:x.png game.kvgame", "--screenshot 1x:x.png game.kvgame",
                           "--seed 4294967296 game.kvgame", "--seed 1e3 game.kvgame"}) {
    auto r = Run(KVRUN_PATH, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args;
  }
  EXPECT_EQ(Run(KVRUN_PATH, "--headless --seed 4294967295 --steps 2 game.kvgame").status, 0);
  EXPECT_EQ(Run(KVRUN_PATH, "--headless --seed -5 game.kvgame").status, 0);

  // The game ends in its first step, so step 5 never comes.
  auto late = Run(KVRUN_PATH, "--headless --screenshot 5:late.png game.kvgame");
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("no frame for step 5"), std::string::npos) << late.err;
  auto unwritable = Run(KVRUN_PATH, "--headless --screenshot 0:" + dir_ + "/no/such/folder/x.png game.kvgame");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot save the frame of step 0"), std::string::npos) << unwritable.err;

  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  auto input = Run(KVRUN_PATH, "--headless --input folder game.kvgame");
  EXPECT_EQ(input.status, 1);
  EXPECT_NE(input.err.find("cannot read the input file " + dir_ + "/folder: it is a folder"), std::string::npos)
      << input.err;
  for (const char* file : {"folder", "missing.kvs", "/dev/zero"}) {
    auto script = Run(KVRUN_PATH, std::string("--script ") + file);
    EXPECT_EQ(script.status, 1) << file;
    EXPECT_NE(script.err.find(std::string("kvrun: cannot read ") + file + ": "), std::string::npos) << script.err;
  }
}

// A game that prints its command line and ends.
kv::GameData ParameterGame() {
  kv::GameData g = Game();
  g.objects.items[0]->GetOrCreateEvent(kv::kEvCreate, 0).actions[0].arguments[0] =
      "var i; show_debug_message(parameter_count());"
      "for (i = 1; i <= parameter_count(); i += 1) show_debug_message(parameter_string(i));"
      "show_debug_message(parameter_string(0)); game_end();";
  return g;
}

TEST_F(Cli, PlaysTheGameAppendedToItself) {
  // A copy of kvrun with the game behind it finds the game in its own file.
  std::string runner = Slurp(KVRUN_PATH);
  auto exe = Write("mygame", kvgame::WriteExecutable(
                                 std::vector<uint8_t>(runner.begin(), runner.end()),
                                 kvgame::WriteGame(Game())));
  auto r = Run(exe, "--kvrun --headless");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "running\n");
  EXPECT_EQ(r.err, "");
  // The included file was exported into the working folder and removed at the end.
  EXPECT_FALSE(std::ifstream(dir_ + "/readme.txt").good());
  // Without a game behind it, kvrun says so.
  auto plain = Run(KVRUN_PATH, "");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err.rfind("Error: Not a valid game file.\n", 0), 0u) << plain.err;
  EXPECT_NE(plain.err.find("kvrun: not a game file"), std::string::npos) << plain.err;
}

// The game's own command line: after "--" for kvrun, all of it for a self-contained game,
// whose runner options come after a first "--kvrun".
TEST_F(Cli, GamesReceiveTheirParameters) {
  auto game = Write("game.kvgame", kvgame::WriteGame(ParameterGame()));
  auto r = Run(KVRUN_PATH, "--headless game.kvgame -- one 'two words' --headless");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3\none\ntwo words\n--headless\n" + game + "\n");
  r = Run(KVRUN_PATH, "--headless game.kvgame");
  EXPECT_EQ(r.out, "0\n" + game + "\n");

  std::string runner = Slurp(KVRUN_PATH);
  auto exe = Write("mygame", kvgame::WriteExecutable(std::vector<uint8_t>(runner.begin(), runner.end()),
                                                     kvgame::WriteGame(ParameterGame())));
  r = Run(exe, "--kvrun --headless -- -x file.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n-x\nfile.txt\n" + exe + "\n");
  // Without --kvrun every argument is the game's, options of the runner included.
  r = Run(exe, "--steps 3 --bogus");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3\n--steps\n3\n--bogus\n" + exe + "\n");
  auto help = Run(exe, "--kvrun --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("every argument goes to the game"), std::string::npos);
}

TEST_F(Cli, TemporaryFolderIsRemovedAtTheEnd) {
  auto path = Write("game.kvgame", kvgame::WriteGame(Game()));
  auto r = Run(KVRUN_PATH, "--headless " + path);
  EXPECT_EQ(r.status, 0) << r.err;
  // Nothing named kv_ttt_* is left in the base folder.
  auto ls = Run("/bin/sh", "-c 'ls -d " + dir_ + "/kv_ttt_* 2>/dev/null | wc -l'");
  EXPECT_EQ(ls.out, "0\n");
}

}  // namespace

// The window, sound and service libraries are loaded only when a run first needs them: a
// code text that draws nothing starts without them, and a game that is played loads them.
TEST_F(Cli, ACodeTextStartsWithoutTheModulesAndAGameLoadsThem) {
  std::ofstream(dir_ + "/hello.kvs") << "show_debug_message(string(1 + 2));";
  Result r = Run(KVRUN_PATH, "--script hello.kvs", "LD_DEBUG=files");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3\n");
  EXPECT_EQ(r.err.find("libkvmedia"), std::string::npos);
  EXPECT_EQ(r.err.find("libkvservices"), std::string::npos);
  EXPECT_EQ(r.err.find("libSDL2"), std::string::npos);
  EXPECT_EQ(r.err.find("libsqlite3"), std::string::npos);

  std::string game = Write("game.kvgame", kvgame::WriteGame(Game()));
  r = Run(KVRUN_PATH, "--headless --steps 5 game.kvgame", "LD_DEBUG=files");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("libkvmedia.so"), std::string::npos);
}

// kvrun has the C++ runtime built in and the modules use the shared one: a module takes
// from kvrun only the runner's own names (and the template code and data that every object
// file carries), never a function or object that the shared C++ runtime defines as its
// own, so each side keeps one whole runtime.
TEST_F(Cli, ModulesTakeNothingOfTheCxxRuntimeFromTheRunner) {
  Write("game.kvgame", kvgame::WriteGame(Game()));
  std::ofstream(dir_ + "/check.sh")
      << "LD_DEBUG=bindings \"$1\" --headless --steps 5 game.kvgame 2>&1 >/dev/null |\n"
         "  grep 'binding file [^ ]*/libkv[a-z]*\\.so .* to [^ ]*/kvrun ' |\n"
         "  sed \"s/.*symbol .\\([^']*\\)'.*/\\1/\" | sort -u > bound.txt\n"
         "for lib in $(ldd \"$(dirname \"$1\")/libkvmedia.so\" | awk '/libstdc|libgcc_s/ {print $3}'); do\n"
         "  nm -D --defined-only \"$lib\" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sed 's/@.*//'\n"
         "done | sort -u > runtime.txt\n"
         "echo $(grep -c _ZN2kv bound.txt) $(wc -l < runtime.txt)\n"
         "comm -12 bound.txt runtime.txt\n";
  Result r = Run("/bin/sh", "check.sh " KVRUN_PATH);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  int runner_names = 0, runtime_names = 0;
  lines >> runner_names >> runtime_names;
  EXPECT_GT(runner_names, 0) << r.out;  // the check sees the bindings at all
  EXPECT_GT(runtime_names, 1000) << r.out;
  std::string shared((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(shared, "\n") << "names of the C++ runtime taken from kvrun:" << shared;
}

// kvrun's start-up functions are laid out side by side from the list in the sources, and
// the list still names the runner's functions (a list gone stale after the code moved on
// would quietly scatter them again; tools/startup_order/record.py writes a fresh one).
TEST_F(Cli, StartupFunctionsLieSideBySide) {
  const std::string order = KV_STARTUP_ORDER;
  if (order.empty()) GTEST_SKIP() << "kvrun is linked without the start-up layout";
  std::ifstream list(order);
  ASSERT_TRUE(list) << order;
  std::ofstream(dir_ + "/symbols.sh") << "nm -S --defined-only \"$1\" | awk 'NF == 4 {print $4, $1, $2}'\n";
  Result r = Run("/bin/sh", "symbols.sh " KVRUN_PATH);
  ASSERT_EQ(r.status, 0) << r.err;
  std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> symbols;  // address, size
  std::istringstream lines(r.out);
  std::string name, address, size;
  while (lines >> name >> address >> size)
    symbols.emplace(name, std::make_pair(std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)));
  size_t listed = 0, found = 0;
  uint64_t lowest = UINT64_MAX, highest = 0, bytes = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++listed;
    auto it = symbols.find(line);
    if (it == symbols.end()) continue;
    ++found;
    auto [at, length] = it->second;
    lowest = std::min(lowest, at);
    highest = std::max(highest, at + length);
    bytes += length;
  }
  ASSERT_GT(listed, 100u);
  EXPECT_GE(found * 10, listed * 9) << found << " of " << listed
                                   << " listed functions are left in kvrun: write a fresh list";
  // Side by side: the span they take is their own size and the padding between them, not
  // the 2.7 MB of the whole program.
  EXPECT_LT(highest - lowest, bytes * 3 / 2) << (highest - lowest) << " bytes for " << bytes;
}

// A runner copied on its own, without the module files beside it, uses the copies it
// carries; a module file beside it that is damaged is reported, not a crash.
TEST_F(Cli, ARunnerAloneUsesTheModulesItCarries) {
  std::system(("cp " KVRUN_PATH " " + dir_ + "/kvrun").c_str());
  std::string game = Write("game.kvgame", kvgame::WriteGame(Game()));
  Result r = Run(dir_ + "/kvrun", "--headless --steps 5 game.kvgame");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "running\n") << r.err;

  Write("libkvmedia.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
  r = Run(dir_ + "/kvrun", "--headless --steps 5 game.kvgame");
  EXPECT_EQ(r.status, 127);
  EXPECT_NE(r.err.find("kvrun: cannot load a module of the runner: "), std::string::npos) << r.err;
}

// --help names every option the runner takes, the code-text ones included.
TEST_F(Cli, HelpListsEveryOption) {
  Result r = Run(KVRUN_PATH, "--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--info", "--headless", "--steps", "--seed", "--screenshot", "--input", "--audio-out",
                             "--transition-frames", "--cd-image", "--scale", "--filter", "kvrun.ini", "--record", "--replay", "--desktop-entry", "--script", "--uninitialised-as-zero",
                             "--abort-on-all-errors", "--log-errors", "--no-display-errors", "--list", "--help",
                             "--version"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// A game whose folder cannot be written plays in a folder of its own under the user's
// data folder: what it writes goes there, what it ships beside it is still read, and
// program_directory stays the game file's folder.
TEST_F(Cli, AGameInAFolderThatCannotBeWrittenWritesToTheDataFolder) {
  const std::string games = dir_ + "/games";
  ASSERT_EQ(mkdir(games.c_str(), 0755), 0);
  kv::GameData g = Game();
  g.objects.items[0]->GetOrCreateEvent(kv::kEvCreate, 0).actions[0].arguments[0] =
      "var f; f = file_text_open_read(\"Data.txt\"); show_debug_message(file_text_read_string(f));"
      "file_text_close(f); f = file_text_open_write(\"save.txt\"); file_text_write_string(f, \"saved\");"
      "file_text_close(f); show_debug_message(program_directory); game_end();";
  std::string game = games + "/game.kvgame";
  kv::CStream(kvgame::WriteGame(g)).SaveToFile(game);
  std::ofstream(games + "/data.txt") << "shipped";
  // Root writes into folders whatever their mode says; an immutable folder stops it too.
  chmod(games.c_str(), 0555);
  bool locked = access(games.c_str(), W_OK) != 0;
  if (!locked) locked = std::system(("chattr +i " + games + " 2>/dev/null").c_str()) == 0 &&
                        access(games.c_str(), W_OK) != 0;
  if (!locked) {
    chmod(games.c_str(), 0755);
    GTEST_SKIP() << "no way here to make a folder that cannot be written";
  }
  Result r = Run(KVRUN_PATH, "--headless games/game.kvgame", "XDG_DATA_HOME=" + dir_ + "/data");
  std::system(("chattr -i " + games + " 2>/dev/null").c_str());
  chmod(games.c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "shipped\n" + games + "\n");
  const std::string own = dir_ + "/data/korvane/game-77";
  EXPECT_NE(r.err.find("the game's files go to " + own), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(own + "/save.txt"), "saved");
  // The included file was exported there too, not beside the game.
  EXPECT_FALSE(std::ifstream(games + "/readme.txt").good());
}

// The desktop menu entry starts the game it names, from a folder whose name needs
// quoting; a Windows executable with a game behind it lends the entry its icon.
TEST_F(Cli, ADesktopEntryStartsTheGame) {
  const std::string folder = dir_ + "/my \"best\" $games";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string game = folder + "/space game.kvgame";
  kv::CStream(kvgame::WriteGame(Game())).SaveToFile(game);
  Result r = Run(KVRUN_PATH, "--desktop-entry 'my \"best\" $games/space game.kvgame'", "XDG_DATA_HOME=" + dir_ + "/data");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string entry = dir_ + "/data/applications/kvrun-game-77.desktop";
  EXPECT_EQ(r.out, entry + "\n");
  const std::string text = Slurp(entry);
  EXPECT_NE(text.find("Name=space game\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=applications-games\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Categories=Game;\n"), std::string::npos) << text;
  // Undo the value escapes, then the quoting, as a desktop would, and run the command.
  const size_t at = text.find("Exec=") + 5;
  std::string exec = text.substr(at, text.find('\n', at) - at), value, shell;
  for (size_t i = 0; i < exec.size(); ++i) value += exec[i] == '\\' && i + 1 < exec.size() ? exec[++i] : exec[i];
  std::vector<std::string> argv;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '"') continue;
    std::string arg;
    for (++i; i < value.size() && value[i] != '"'; ++i) arg += value[i] == '\\' ? value[++i] : value[i];
    argv.push_back(arg);
  }
  ASSERT_EQ(argv.size(), 2u) << exec;
  EXPECT_EQ(argv[1], game);
  for (const std::string& a : argv) {
    shell += " '";
    for (char c : a) shell += c == '\'' ? std::string("'\\''") : std::string(1, c);
    shell += "'";
  }
  Result played = Run("timeout 30", shell);
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "running\n");

  std::vector<uint8_t> png;
  {
    kv::TBitmap32 b(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) b.SetPixel(x, y, 0xFF00FF00u);
    ASSERT_TRUE(kv::SavePng(b, dir_ + "/icon.png"));
    std::string bytes = Slurp(dir_ + "/icon.png");
    png.assign(bytes.begin(), bytes.end());
  }
  const std::string exe = Write("windows.exe", kvgame::WriteExecutable(kvtest::WindowsExecutableWithIcon(png, 32),
                                                                       kvgame::WriteGame(Game())));
  r = Run(KVRUN_PATH, "--desktop-entry windows.exe", "XDG_DATA_HOME=" + dir_ + "/data");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string icon = dir_ + "/data/icons/kvrun-game-77.png";
  EXPECT_NE(Slurp(entry).find("Icon=" + icon + "\n"), std::string::npos) << Slurp(entry);
  kv::TBitmap32 shown;
  ASSERT_TRUE(kv::LoadImageFile(icon, &shown));
  EXPECT_EQ(shown.Width(), 32);
  EXPECT_EQ(shown.Pixel(5, 5), 0xFF00FF00u);

  r = Run(KVRUN_PATH, "--desktop-entry missing.kvgame", "XDG_DATA_HOME=" + dir_ + "/data");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Cannot read the game file."), std::string::npos) << r.err;
}

// A window size the player chose comes back when a room of the same size starts in the
// next run (here without a display, so the window is an offscreen one), for sizeable
// windows only; a game that sizes its window itself keeps its own size.
TEST_F(Cli, AWindowSizeThePlayerChoseComesBack) {
  std::system(("mkdir -p " + dir_ + "/state/kvrun && echo '77 320 240 800 600' > " + dir_ +
               "/state/kvrun/window-sizes").c_str());
  struct Case {
    bool sizeable;
    int room_w;
    const char* game_code;
    const char* shown;
  } cases[] = {
      {true, 320, "", "800x600"},
      {false, 320, "", "320x240"},                             // the player could not resize it
      {true, 400, "", "400x240"},                              // another size of room
      {true, 320, "window_set_size(500, 300);", "500x300"},   // the game's own sizing wins
  };
  for (const Case& c : cases) {
    kv::GameData g = Game();
    g.settings.sizeable = c.sizeable;
    g.rooms.items[0]->width = c.room_w;
    g.rooms.items[0]->height = 240;
    kv::CAction& a = g.objects.items[0]->GetOrCreateEvent(kv::kEvCreate, 0).actions[0];
    a.arguments[0] = std::string(c.game_code) + " show_debug_message(string(window_get_width()) + 'x' + "
                     "string(window_get_height())); game_end();";
    Write("sized.kvgame", kvgame::WriteGame(g));
    Result r = Run(KVRUN_PATH, "sized.kvgame", "XDG_STATE_HOME=" + dir_ + "/state");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.shown) + "\n") << c.sizeable << " " << c.room_w << " " << c.game_code;
  }
}
