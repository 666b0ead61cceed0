// The user's configuration file: settings for all games and for one game, and every kind
// of damaged line told with its file and line while the rest still counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/config_file.h"
#include "base/window_memory.h"

namespace {

// Creates an empty file with a unique name by letting mkstemp fill in the XXXXXX of the template,
// closes that descriptor, then writes the text through a new stream opened by the same name; the
// returned path is the one mkstemp chose, and each test removes it when done.
std::string WriteConfig(const std::string& text) {
  char tmpl[] = "/tmp/kvconfigXXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  std::ofstream(tmpl) << text;
  return tmpl;
}

// Section and key names match regardless of case here ([Display:77], SCALE, SOUND.DLL); with
// c.game set, a lookup takes the value from that game's section first and falls back to the
// section for all games.
TEST(ConfigFile, AGamesOwnSectionWinsOverTheOneForAllGames) {
  const std::string file = WriteConfig(
      "# comment\n; comment\n[display]\nscale = aspect\nfilter = sharp\n"
      "[Display:77]\nSCALE = integer\n[libraries]\nsound.dll = /opt/a.so\n[libraries:77]\nSOUND.DLL = b.so\n"
      "other.dll = c.so\n");
  kv::UserConfig c;
  ASSERT_TRUE(c.Parse(file));
  EXPECT_TRUE(c.problems.empty());
  EXPECT_EQ(c.Get("display", "scale"), "aspect");  // no game yet
  c.game = 77;
  EXPECT_EQ(c.Get("display", "scale"), "integer");
  EXPECT_EQ(c.Get("display", "filter"), "sharp");
  EXPECT_EQ(c.Get("display", "fullscreen"), "");
  // Game 78 has no section of its own, so the general value shows again.
  c.game = 78;
  EXPECT_EQ(c.Get("display", "scale"), "aspect");
  c.game = 77;
  // For game 77 both [libraries] sections merge: sound.dll appears once, with the game's b.so in
  // place of /opt/a.so, and other.dll comes only from the game's section, giving two entries in
  // that order.
  const auto libraries = c.Section("libraries");
  ASSERT_EQ(libraries.size(), 2u);
  EXPECT_EQ(libraries[0].value, "b.so");
  EXPECT_EQ(libraries[1].value, "c.so");
  std::remove(file.c_str());
}

TEST(ConfigFile, DamagedLinesAreToldAndLeftOut) {
  const std::string file = WriteConfig(
      "scale = integer\n"          // 1: before any section
      "[display\n"                 // 2
      "[video]\n"                  // 3: unknown section; its settings go with it
      "size = 3\n"                 // 4: not told again
      "[display]\n"                // 5
      "scale = huge\n"             // 6
      "zoom = 2\n"                 // 7
      "fullscreen = maybe\n"       // 8
      "just words\n"               // 9
      "= 3\n"                      // 10
      "[sound:abc]\n"              // 11
      "[sound]\n"                  // 12
      "volume = 101\n"             // 13
      "volume = 40\n"              // 14: fine
      "filter = nearest\n"         // 15: not a sound setting
      "[pad]\n"                    // 16
      "a = space\n"                // 17: fine
      "leftx- = vk_left\n"         // 18: fine
      "leftx = left\n"             // 19: a stick needs its direction
      "b = nokey\n"                // 20
      "mappings =\n");             // 21
  // Parse still returns true with damaged lines; the problems come in line order, each as the
  // path, the line number and the message.
  kv::UserConfig c;
  ASSERT_TRUE(c.Parse(file));
  const std::vector<std::string> expected = {
      file + ":1: a setting before any [section]",
      file + ":2: a section header ends with ]",
      file + ":3: unknown section [video]",
      file + ":6: scale is one of game, integer, aspect, stretch, not 'huge'",
      file + ":7: unknown setting 'zoom' in [display]",
      file + ":8: fullscreen is yes or no, not 'maybe'",
      file + ":9: neither [section] nor key = value",
      file + ":10: a setting without a name",
      file + ":11: the game id of [sound:...] is a whole number, not 'abc'",
      file + ":13: volume is a whole number from 0 to 100, not '101'",
      file + ":15: unknown setting 'filter' in [sound]",
      file + ":19: unknown pad control 'leftx' (a button a, b, x, y, back, guide, start, leftstick, rightstick, "
             "leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright; a stick leftx-, leftx+, lefty-, lefty+, "
             "rightx-, rightx+, righty-, righty+; a trigger lefttrigger, righttrigger)",
      file + ":20: unknown key 'nokey' for pad control 'b'",
      file + ":21: mappings needs a file of pad mappings",
  };
  EXPECT_EQ(c.problems, expected);
  EXPECT_EQ(c.Get("sound", "volume"), "40");
  EXPECT_EQ(c.Get("display", "scale"), "");
  // Of the five [pad] lines only a = space and leftx- = vk_left survive.
  EXPECT_EQ(c.Section("pad").size(), 2u);
  std::remove(file.c_str());

  // A file that cannot be opened makes Parse return false without adding a problem.
  kv::UserConfig missing;
  EXPECT_FALSE(missing.Parse("/nonexistent/kvrun.ini"));
  EXPECT_TRUE(missing.problems.empty());
}

}  // namespace

namespace {

// Window sizes the player chose: kept per game and per region size, in the state folder.
TEST(WindowMemory, SizesAreKeptPerGameAndRegion) {
  // mkdtemp makes a unique folder, and pointing XDG_STATE_HOME at it moves the memory file into
  // that folder, as the next check confirms.
  char tmpl[] = "/tmp/kvstateXXXXXX";
  const std::string state = mkdtemp(tmpl);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(kv::WindowMemoryFile(), state + "/kvrun/window-sizes");
  int w = 0, h = 0;
  EXPECT_FALSE(kv::RememberedWindowSize(7, 640, 480, &w, &h));
  ASSERT_TRUE(kv::RememberWindowSize(7, 640, 480, 1280, 960));
  ASSERT_TRUE(kv::RememberWindowSize(7, 320, 240, 960, 720));
  ASSERT_TRUE(kv::RememberWindowSize(8, 640, 480, 800, 600));
  ASSERT_TRUE(kv::RememberWindowSize(7, 640, 480, 1000, 750));  // replaces the first
  // Each case names a game and a region's width and height, then whether a size should be found
  // and which one.
  struct Case {
    int64_t game;
    int rw, rh;
    bool found;
    int w, h;
  } cases[] = {
      {7, 640, 480, true, 1000, 750},
      {7, 320, 240, true, 960, 720},
      {8, 640, 480, true, 800, 600},
      {8, 320, 240, false, 0, 0},
      {9, 640, 480, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Reset so that a found size must come from this lookup and not from the previous case.
    w = h = 0;
    EXPECT_EQ(kv::RememberedWindowSize(c.game, c.rw, c.rh, &w, &h), c.found) << c.game << " " << c.rw;
    if (c.found) EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.game << " " << c.rw;
  }
  // Damaged lines are passed over and dropped at the next write; good ones stay.
  { std::ofstream(kv::WindowMemoryFile(), std::ios::app) << "garbage\n9 640 480 0 5\n9 640 480 100 100 extra\n"; }
  // All three appended lines count as damaged (one is not numbers, one gives a width of 0, one has
  // a sixth field), so game 9 is still unknown.
  EXPECT_FALSE(kv::RememberedWindowSize(9, 640, 480, &w, &h));
  // This write rewrites the whole file, dropping the damaged lines and keeping the good ones in
  // their first order, with game 7's replaced size still on the first line.
  ASSERT_TRUE(kv::RememberWindowSize(9, 64, 48, 128, 96));
  EXPECT_TRUE(kv::RememberedWindowSize(7, 640, 480, &w, &h));
  std::ifstream in(kv::WindowMemoryFile());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "7 640 480 1000 750\n7 320 240 960 720\n8 640 480 800 600\n9 64 48 128 96\n");
  unsetenv("XDG_STATE_HOME");
  // Removes the state folder and everything written into it.
  std::system(("rm -rf " + state).c_str());
}

}  // namespace
