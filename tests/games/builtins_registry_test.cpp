// The one registry of built-ins, as a player and an author meet it: a packed game that calls
// every library runs headless; `--list` shows exactly what games can call; `--script` has
// the same functions as a game.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game_builder.h"

namespace {

struct Output {
  int status = -1;
  std::string out, err;
};

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvregistryXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs kvrun with the arguments in the test's folder, with its own data folder and
  // temporary folder base, and without a display.
  Output Kvrun(const std::string& args) {
    std::string cmd = "cd '" + dir_ + "' && env -u DISPLAY XDG_DATA_HOME='" + dir_ + "/data' tmp='" +
                      dir_ + "' " KVRUN_PATH " " + args + " >out.txt 2>err.txt";
    int rc = std::system(cmd.c_str());
    Output o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = kvtest::Slurp(dir_ + "/out.txt");
    o.err = kvtest::Slurp(dir_ + "/err.txt");
    return o;
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string dir_;
};

TEST_F(Registry, PackedGameCallsEveryLibrary) {
  // The game writes into its own folder, so it runs from a copy in the test's folder.
  ASSERT_EQ(std::system(("cp '" KV_BINARY_DIR "/examples/library_tour.kvgame' '" + dir_ + "/'").c_str()), 0);
  Output o = Kvrun("--headless --steps 5 library_tour.kvgame");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "math 6 ABC\n"
            "ds 3 v 8\n"
            "text hello 2.50\n"
            "files 1 0\n"
            "ini 42 none\n"
            "registry visited 0\n"
            "included first line of the notes\n"
            "included again 1\n"
            "program 1 1\n"
            "instances 2 made 2 free 01\n"
            "path 400 4\n"
            "planning 1 1\n"
            "drawing 1 197121\n"
            "text 1 1\n"
            "input 0 0\n"
            "window 1 1\n"
            "movement 3\n"
            "saved 1\n"
            "runtime 1 320 1\n");
}

TEST_F(Registry, ListsAreSortedAndComplete) {
  Output f = Kvrun("--list functions");
  ASSERT_EQ(f.status, 0) << f.err;
  std::vector<std::string> lines = Lines(f.out);
  ASSERT_GT(lines.size(), 600u);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  std::set<std::string> names;
  for (const std::string& l : lines) {
    size_t sp = l.find(' ');
    ASSERT_NE(sp, std::string::npos) << l;
    std::string count = l.substr(sp + 1);
    EXPECT_TRUE(count == "any" || (std::all_of(count.begin(), count.end(), ::isdigit) && std::stoi(count) <= 16))
        << l;
    EXPECT_TRUE(names.insert(l.substr(0, sp)).second) << "listed twice: " << l;
  }
  // One of each library that once was reachable only from `--script` or not at all.
  for (const char* line : {"ds_list_create 0", "ds_map_add 3", "file_text_open_read 1", "ini_open 1",
                           "registry_write_string 2", "mp_grid_create 6", "game_end 0", "choose any",
                           "clipboard_get_text 0", "export_include_file 1"})
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end()) << line;

  Output v = Kvrun("--list variables");
  ASSERT_EQ(v.status, 0);
  std::vector<std::string> vars = Lines(v.out);
  EXPECT_TRUE(std::is_sorted(vars.begin(), vars.end()));
  for (const char* line : {"fps read-only", "x read-write", "argument0 read-write", "instance_count read-only"})
    EXPECT_TRUE(std::find(vars.begin(), vars.end(), line) != vars.end()) << line;

  Output c = Kvrun("--list constants");
  ASSERT_EQ(c.status, 0);
  std::vector<std::string> consts = Lines(c.out);
  EXPECT_TRUE(std::is_sorted(consts.begin(), consts.end()));
  for (const char* line : {"c_red 255", "pi 3.141592653589793", "vk_left 37", "ev_step 3"})
    EXPECT_TRUE(std::find(consts.begin(), consts.end(), line) != consts.end()) << line;

  for (const char* bad : {"--list", "--list things", "--list functions extra"}) {
    Output b = Kvrun(bad);
    EXPECT_EQ(b.status, 2) << bad;
    EXPECT_NE(b.err.find("--list needs one of functions, variables, constants"), std::string::npos) << bad;
  }
}

// Every listed function compiles in a game: the list is what games can call.
TEST_F(Registry, EveryListedFunctionIsCallableFromAGame) {
  Output f = Kvrun("--list functions");
  ASSERT_EQ(f.status, 0);
  std::string code = "var e;";
  for (const std::string& l : Lines(f.out)) {
    std::string name = l.substr(0, l.find(' '));
    code += "e = execute_string('if (false) " + name +
            "()'); if (string_pos('Unknown function', error_last) > 0) show_debug_message('MISSING " +
            name + "'); error_last = ''; error_occurred = false;";
  }
  code += "show_debug_message('DONE'); game_end();";
  kvtest::GameBuilder b;
  b.game.settings.display_errors = false;
  b.Room("probe", code);
  kvtest::RunResult r = kvtest::RunGame(b.game, 3);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DONE\n");
}

// `--script` has every function of a game, runtime ones included, and its self is a real
// instance with the built-in instance variables.
TEST_F(Registry, ScriptCommandHasTheRuntime) {
  std::ofstream(dir_ + "/main.kvs")
      << "x = 12; hspeed = 3; show_debug_message(string(x) + ' ' + string(speed));"
         "var l; l = ds_list_create(); ds_list_add(l, 4); show_debug_message(ds_list_size(l));"
         "show_debug_message(instance_number(all));"
         "show_debug_message(place_free(0, 0));"
         "ini_open('a.ini'); ini_write_string('s', 'k', 'v'); ini_close();"
         "show_debug_message(file_exists('a.ini'));"
         "game_end(); show_debug_message('after');";
  Output o = Kvrun("--script main.kvs");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "12 3\n1\n1\n1\n1\nafter\n");
}

// Secure mode, once the user's preferences ask for it, holds for code texts as for games.
TEST_F(Registry, ScriptCommandHonoursSecureMode) {
  std::ofstream(dir_ + "/prefs.kvs")
      << "registry_write_real_ext('\\Software\\Korvane\\Version 8\\Preferences', 'Warning', 1);";
  ASSERT_EQ(Kvrun("--script prefs.kvs").status, 0);
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/sub' && touch '" + dir_ + "/sub/victim.txt'").c_str()), 0);
  std::ofstream(dir_ + "/attack.kvs") << "file_delete('sub/victim.txt'); execute_program('true', '', true);"
                                         "show_debug_message(file_exists('sub/victim.txt'));"
                                         "show_debug_message(secure_mode);";
  Output o = Kvrun("--script attack.kvs");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "1\n1\n");
  EXPECT_NE(o.err.find("In Secure mode you cannot delete file sub/victim.txt"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("In Secure mode you cannot execute program true"), std::string::npos) << o.err;
}

// A game finds its files beside it wherever it was started from; files named on the
// command line keep meaning what they meant where the command was given.
using GameFolder = Registry;

TEST_F(GameFolder, IsTheWorkingAndProgramFolder) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/game' '" + dir_ + "/caller'").c_str()), 0);
  kvtest::GameBuilder b;
  b.Room("room0",
         "var f; f = file_text_open_write('made.txt'); file_text_write_string(f, 'x'); file_text_close(f);"
         "show_debug_message(working_directory == program_directory);"
         "show_debug_message(string_pos('/game', program_directory) > 0);"
         "show_debug_message(file_exists(program_directory + '\\made.txt'));");
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir_ + "/game/g.kvgame");
  const std::string cmd = "cd '" + dir_ + "/caller' && env -u DISPLAY " KVRUN_PATH
                          " --headless --steps 1 --screenshot 1:shot.png ../game/g.kvgame >out.txt 2>err.txt";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0) << kvtest::Slurp(dir_ + "/caller/err.txt");
  EXPECT_EQ(kvtest::Slurp(dir_ + "/caller/out.txt"), "1\n1\n1\n");
  EXPECT_TRUE(std::ifstream(dir_ + "/game/made.txt").good());
  EXPECT_FALSE(std::ifstream(dir_ + "/caller/made.txt").good());
  EXPECT_TRUE(std::ifstream(dir_ + "/caller/shot.png").good());
}

}  // namespace
