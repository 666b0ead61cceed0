/*
 * Checks that Windows-style paths are matched case-insensitively onto files that exist, that
 * Windows-1252 text becomes UTF-8, that nested folders get made, and how the temp folder picks its
 * base and removes itself. The fixture makes a fresh folder under /tmp holding
 * Data/Levels/level1.TXT, whose casing differs from most of the inputs, and TearDown deletes it.
 * The tests change the working folder and the temp and tmp environment variables, and put each
 * back before they end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "loader/temp_folder.h"
#include "platform/path_service.h"

namespace {

namespace p = kv::platform;

class PathServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; root_ keeps
    // the name it made.
    char tmpl[] = "/tmp/kvpathXXXXXX";
    root_ = mkdtemp(tmpl);
    mkdir((root_ + "/Data").c_str(), 0777);
    mkdir((root_ + "/Data/Levels").c_str(), 0777);
    std::ofstream(root_ + "/Data/Levels/level1.TXT") << "x";
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
  std::string root_;
};

TEST_F(PathServiceTest, MapsWindowsPathsOntoExistingFiles) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {root_ + "\\data\\levels\\LEVEL1.txt", root_ + "/Data/Levels/level1.TXT"},
      {"C:" + root_ + "\\DATA\\Levels\\level1.txt", root_ + "/Data/Levels/level1.TXT"},
      {root_ + "/Data/Levels/level1.TXT", root_ + "/Data/Levels/level1.TXT"},
      // A missing component and all after it stay as written (new files).
      {root_ + "\\data\\New\\file.txt", root_ + "/Data/New/file.txt"},
      {root_ + "\\data\\levels\\new.txt", root_ + "/Data/Levels/new.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(p::ResolvePath(c.in), c.out) << c.in;
}

TEST_F(PathServiceTest, RelativePathsResolveAgainstTheWorkingFolder) {
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // The answer stays relative: only the casing of components found on disk is taken over.
  EXPECT_EQ(p::ResolvePath("data\\LEVELS\\Level1.txt"), "Data/Levels/level1.TXT");
  // Restored so later tests don't run inside a folder that TearDown deletes.
  EXPECT_EQ(chdir(old), 0);
}

TEST(PathService, Cp1252BecomesUtf8) {
  EXPECT_EQ(p::Cp1252ToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(p::Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(p::Cp1252ToUtf8("plain"), "plain");
}

TEST(PathService, CreateDirectoriesMakesParents) {
  char tmpl[] = "/tmp/kvmkXXXXXX";
  std::string root = mkdtemp(tmpl);
  EXPECT_TRUE(p::CreateDirectories(root + "/a/b/c"));
  EXPECT_TRUE(p::DirectoryExists(root + "/a/b/c"));
  // A folder that already exists still counts as success.
  EXPECT_TRUE(p::CreateDirectories(root + "/a/b/c"));
  std::system(("rm -rf " + root).c_str());
}

TEST(TempFolder, BaseFromEnvironmentAndCleanRemoval) {
  char tmpl[] = "/tmp/kvtmpXXXXXX";
  std::string base = mkdtemp(tmpl);
  unsetenv("temp");
  setenv("tmp", base.c_str(), 1);
  EXPECT_EQ(kv::TempFolder::ChooseBase(), base);
  setenv("temp", (base + "/other").c_str(), 1);
  EXPECT_EQ(kv::TempFolder::ChooseBase(), base + "/other");  // temp wins over tmp
  unsetenv("temp");

  kv::TempFolder t;
  ASSERT_TRUE(t.Create());
  std::string path = t.Path();
  // rfind with a start of 0 only matches at the front, so this checks that the name begins with
  // the base and the kv_ttt_ prefix.
  EXPECT_EQ(path.rfind(base + "/kv_ttt_", 0), 0u) << path;
  EXPECT_TRUE(p::DirectoryExists(path));
  std::string fresh = t.FreshFileName(".wav");
  EXPECT_EQ(fresh.rfind(path + "/a", 0), 0u);
  EXPECT_EQ(fresh.substr(fresh.size() - 4), ".wav");

  // Content and subfolders go; a file behind a symbolic link outside the folder stays.
  std::ofstream(path + "/x.bin") << "x";
  mkdir((path + "/sub").c_str(), 0777);
  std::ofstream(path + "/sub/y.bin") << "y";
  std::ofstream(base + "/keep.txt") << "keep";
  // The link points back at base, which holds keep.txt; Remove must delete the link without
  // following it.
  ASSERT_EQ(symlink(base.c_str(), (path + "/link").c_str()), 0);
  t.Remove();
  EXPECT_FALSE(p::DirectoryExists(path));
  EXPECT_TRUE(p::FileExists(base + "/keep.txt"));
  unsetenv("tmp");
  std::system(("rm -rf " + base).c_str());
}

}  // namespace
