// Games that push the runner to its limits: sizes at the end of the int range, memory that
// runs out, signals from outside. The answer is the defined behaviour and a clean end,
// never a hang, an abort or files left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "game_builder.h"

namespace {

using kvtest::GameBuilder;

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvhostileXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  int LeftTempFolders() {
    std::string cmd = "ls -d '" + dir_ + "'/kv_ttt_* 2>/dev/null | wc -l > '" + dir_ + "/count.txt'";
    std::system(cmd.c_str());
    return std::atoi(kvtest::Slurp(dir_ + "/count.txt").c_str());
  }
  std::string dir_;
};

TEST_F(Hostile, RoomsAsLargeAsTheIntRangeRun) {
  GameBuilder b;
  int o = b.Object("obj_probe");
  b.Code(o, 3, 0, "x += 1; show_debug_message(place_free(x, y) + instance_place(x, y, all) + 10);");
  int r = b.Room("room0");
  b.RoomRec(r).width = INT_MAX;
  b.RoomRec(r).height = INT_MAX;
  b.Place(r, o, 5, 5);
  b.Place(r, o, 50, 5);
  auto res = kvtest::RunGame(b.game, 2, "");
  EXPECT_EQ(res.status, 0) << res.err;
  // place_free gives 1 and instance_place noone (-4): the objects have no sprite.
  EXPECT_EQ(res.out, "7\n7\n7\n7\n");
}

// Memory that runs out in game code is a run-time error of the statement that asked for
// it; what was printed before is kept.
TEST_F(Hostile, MemoryRunningOutIsARunTimeError) {
  std::ofstream(dir_ + "/oom.kvs") << "var i; show_debug_message('before');\n"
                                      "for (i = 0; i < 32000; i += 1) arr[i, 31999] = i;\n"
                                      "show_debug_message('after');\n";
  std::string cmd = "cd '" + dir_ + "' && (ulimit -v 3000000; " KVRUN_PATH
                    " --script oom.kvs >out.txt 2>err.txt)";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
  EXPECT_EQ(kvtest::Slurp(dir_ + "/out.txt"), "before\n");
  const std::string err = kvtest::Slurp(dir_ + "/err.txt");
  EXPECT_NE(err.find("Error in code at line 2:"), std::string::npos) << err;
  EXPECT_NE(err.find(": Out of memory"), std::string::npos) << err;
}

// An interrupt or a termination request ends the game as closing its window does: the
// game end events run and the temporary folder goes. A crash removes the folder too.
TEST_F(Hostile, SignalsEndTheGameCleanly) {
  GameBuilder b;
  int o = b.Object("obj_life");
  b.Code(o, 0, 0, "show_debug_message('started');");
  b.Code(o, 7, 3, "show_debug_message('game end');");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir_ + "/g.kvgame");
  struct Case {
    int sig;
    bool ends_cleanly;
  } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGSEGV, false}};
  for (const Case& c : cases) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(99);
      setenv("tmp", dir_.c_str(), 1);
      unsetenv("DISPLAY");
      freopen((dir_ + "/out.txt").c_str(), "w", stdout);
      execl(KVRUN_PATH, KVRUN_PATH, "--headless", "g.kvgame", static_cast<char*>(nullptr));
      _exit(98);
    }
    // Wait until the game runs (its folder exists, and a moment for the start), then
    // signal it. Its output is buffered until it ends.
    for (int i = 0; i < 400 && LeftTempFolders() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(LeftTempFolders(), 1) << c.sig;
    kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.ends_cleanly) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.sig;
      EXPECT_EQ(kvtest::Slurp(dir_ + "/out.txt"), "started\ngame end\n") << c.sig;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.sig;
    }
    EXPECT_EQ(LeftTempFolders(), 0) << c.sig;
  }
}

}  // namespace
