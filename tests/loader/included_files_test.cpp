#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "loader/included_files.h"
#include "platform/path_service.h"
#include "resources/data_file.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class IncludedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvincXXXXXX";
    root_ = mkdtemp(tmpl);
    temp_ = root_ + "/temp";
    mkdir(temp_.c_str(), 0777);
    ASSERT_TRUE(getcwd(old_, sizeof old_));
    mkdir((root_ + "/work").c_str(), 0777);
    ASSERT_EQ(chdir((root_ + "/work").c_str()), 0);
    ctx_.temp_folder = temp_;
    ctx_.report_error = [this](const std::string& m) { errors_.push_back(m); };
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_), 0);
    std::system(("rm -rf " + root_).c_str());
  }
  kv::CDataFile File(const std::string& name, int kind, const std::string& content = "hello") {
    kv::CDataFile f;
    f.file_name = name;
    f.data_held = true;
    f.stored = true;
    f.data = std::make_unique<kv::CStream>(std::vector<uint8_t>(content.begin(), content.end()));
    f.export_kind = kind;
    return f;
  }
  std::string root_, temp_;
  char old_[4096];
  kv::IncludedFileContext ctx_;
  std::vector<std::string> errors_;
};

TEST_F(IncludedFiles, ExportsByKind) {
  auto t = File("a.txt", 1);
  EXPECT_TRUE(kv::ExportIncludedFile(t, ctx_));
  EXPECT_EQ(ReadAll(temp_ + "/a.txt"), "hello");
  EXPECT_FALSE(t.HoldsData());  // freed after export by default

  auto w = File("b.txt", 2);
  EXPECT_TRUE(kv::ExportIncludedFile(w, ctx_));
  EXPECT_EQ(ReadAll(root_ + "/work/b.txt"), "hello");

  auto f = File("c.txt", 3);
  f.export_folder = root_ + "\\out\\deep";
  EXPECT_TRUE(kv::ExportIncludedFile(f, ctx_));
  EXPECT_EQ(ReadAll(root_ + "/out/deep/c.txt"), "hello");

  // Kind 0 succeeds without writing and is never removed; unknown kinds fail.
  auto none = File("d.txt", 0);
  EXPECT_TRUE(kv::ExportIncludedFile(none, ctx_));
  EXPECT_TRUE(none.HoldsData());
  auto odd = File("e.txt", 7);
  EXPECT_FALSE(kv::ExportIncludedFile(odd, ctx_));

  for (auto* r : {&t, &w, &f, &none}) kv::RemoveIncludedFile(*r, ctx_);
  EXPECT_FALSE(kv::platform::FileExists(temp_ + "/a.txt"));
  EXPECT_FALSE(kv::platform::FileExists(root_ + "/work/b.txt"));
  EXPECT_FALSE(kv::platform::FileExists(root_ + "/out/deep/c.txt"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(IncludedFiles, ExistingFileWithoutOverwriteStaysButContentIsFreed) {
  std::ofstream(root_ + "/work/x.txt") << "old";
  auto f = File("x.txt", 2, "new");
  EXPECT_FALSE(kv::ExportIncludedFile(f, ctx_));
  EXPECT_EQ(ReadAll(root_ + "/work/x.txt"), "old");
  EXPECT_FALSE(f.HoldsData());

  auto o = File("x.txt", 2, "new");
  o.overwrite = true;
  o.free_after_export = false;
  EXPECT_TRUE(kv::ExportIncludedFile(o, ctx_));
  EXPECT_EQ(ReadAll(root_ + "/work/x.txt"), "new");
  EXPECT_TRUE(o.HoldsData());
  kv::DiscardIncludedFile(o);
  EXPECT_FALSE(o.HoldsData());
  EXPECT_FALSE(kv::ExportIncludedFile(o, ctx_));  // nothing left to export
}

TEST_F(IncludedFiles, WindowsNamesMatchExistingFoldersWithoutCase) {
  mkdir((root_ + "/work/Data").c_str(), 0777);
  auto f = File("data\\Level1.txt", 2);
  EXPECT_TRUE(kv::ExportIncludedFile(f, ctx_));
  EXPECT_EQ(ReadAll(root_ + "/work/Data/Level1.txt"), "hello");
}

TEST_F(IncludedFiles, SecureModeRefusesFolders) {
  ctx_.secure_mode = true;
  auto sub = File("sub\\a.txt", 1);
  EXPECT_FALSE(kv::ExportIncludedFile(sub, ctx_));
  auto folder = File("b.txt", 3);
  folder.export_folder = root_ + "/elsewhere";
  EXPECT_FALSE(kv::ExportIncludedFile(folder, ctx_));
  EXPECT_FALSE(kv::platform::DirectoryExists(root_ + "/elsewhere"));
  EXPECT_EQ(errors_, (std::vector<std::string>{
                         "In secure mode you cannot export a data file to sub\\a.txt",
                         "In secure mode you cannot export a data file to an indicated "
                         "directory."}));
  auto plain = File("c.txt", 1);
  EXPECT_TRUE(kv::ExportIncludedFile(plain, ctx_));
}

TEST_F(IncludedFiles, KeepsFilesNotMarkedForRemoval) {
  auto f = File("keep.txt", 2);
  f.remove_at_end = false;
  EXPECT_TRUE(kv::ExportIncludedFile(f, ctx_));
  kv::RemoveIncludedFile(f, ctx_);
  EXPECT_TRUE(kv::platform::FileExists(root_ + "/work/keep.txt"));
}

TEST(IncludedFileLookup, FindsByExactName) {
  std::vector<std::unique_ptr<kv::CDataFile>> files;
  for (const char* n : {"a.txt", "B.txt", "a.txt"}) {
    files.push_back(std::make_unique<kv::CDataFile>());
    files.back()->file_name = n;
  }
  EXPECT_EQ(kv::FindIncludedFile(files, "a.txt"), 0);
  EXPECT_EQ(kv::FindIncludedFile(files, "B.txt"), 1);
  EXPECT_EQ(kv::FindIncludedFile(files, "b.txt"), -1);
}

}  // namespace
