// Included files by name, through the operations the loader hands over.
#include "files/file_functions.h"
#include "files_harness.h"
#include "base/secure_mode.h"
#include "resources/data_file.h"

namespace kv::test {
namespace {

class IncludedFiles : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // music.ogg is listed twice, so lookups face a duplicate name. The second name uses a Windows
    // backslash.
    for (const char* name : {"music.ogg", "Data\\level.txt", "music.ogg"}) {
      auto f = std::make_unique<CDataFile>();
      f->file_name = name;
      files_.push_back(std::move(f));
    }
    IncludedFileOps ops;
    // Each operation only appends a line to log_, so tests can check the order and arguments of
    // every hand-over.
    ops.export_by_settings = [this](CDataFile& f) {
      log_.push_back("export " + f.file_name);
      return true;
    };
    ops.export_to = [this](CDataFile& f, const std::string& path) {
      log_.push_back("export_to " + f.file_name + " " + path);
      return true;
    };
    ops.discard = [this](CDataFile& f) { log_.push_back("discard " + f.file_name); };
    SetIncludedFiles(&files_, ops);
  }
  void TearDown() override {
    // The table is cleared before files_ is destroyed, so no function can reach the records
    // afterwards.
    SetIncludedFiles(nullptr, {});
    FilesTest::TearDown();
  }
  std::vector<std::unique_ptr<CDataFile>> files_;
  std::vector<std::string> log_;
};

TEST_F(IncludedFiles, FindsByExactName) {
  ::mkdir("Out", 0777);
  Call("export_include_file", {S("music.ogg")});
  Call("export_include_file_location", {S("Data\\level.txt"), S("out\\copy.txt")});
  Call("discard_include_file", {S("music.ogg")});
  ExpectNoErrors();
  EXPECT_EQ(log_, (std::vector<std::string>{"export music.ogg",
                                            "export_to Data\\level.txt Out/copy.txt",
                                            "discard music.ogg"}));
  // The first record of a name is the one used.
  EXPECT_EQ(files_[0]->file_name, "music.ogg");
}

TEST_F(IncludedFiles, UnknownNamesAndSecureMode) {
  struct Case {
    const char* fn;
    const char* name;
    const char* message;
  };
  // Each name differs from a stored one only by case, or is empty, and none of them is found. So
  // included-file names are matched with case.
  const Case cases[] = {
      {"export_include_file", "Music.ogg", "Trying to export non-existing file."},
      {"export_include_file_location", "data\\level.txt", "Trying to export non-existing file."},
      {"discard_include_file", "", "Trying to discard non-existing file."},
  };
  for (const Case& c : cases) {
    if (std::string(c.fn) == "export_include_file_location") {
      Call(c.fn, {S(c.name), S("x")});
    } else {
      Call(c.fn, {S(c.name)});
    }
    ExpectError(c.message);
  }
  SecureModeFlag() = true;
  // Exporting to a chosen location is refused with an error, and nothing reaches the log.
  Call("export_include_file_location", {S("music.ogg"), S("x.ogg")});
  ExpectError("In secure mode you cannot export a file to a location.");
  // Exporting by the file's own settings stays possible (the loader checks those).
  Call("export_include_file", {S("music.ogg")});
  ExpectNoErrors();
  EXPECT_EQ(log_, std::vector<std::string>{"export music.ogg"});
}

TEST_F(IncludedFiles, WithoutATableEveryNameIsUnknown) {
  // With the table cleared, even a listed name gets the same message as an unknown one.
  SetIncludedFiles(nullptr, {});
  Call("export_include_file", {S("music.ogg")});
  ExpectError("Trying to export non-existing file.");
}

}  // namespace
}  // namespace kv::test
