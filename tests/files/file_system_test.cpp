// The file system functions: existence, delete, rename, copy, folders, search,
// attributes, name parts and disks.
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_system.h"
#include "files_harness.h"
#include "base/secure_mode.h"

namespace kv::test {
namespace {

class FileSystem : public FilesTest {};

TEST_F(FileSystem, WindowsNamesFindLinuxFiles) {
  WriteFile("data/level1.txt", "L1");
  struct Case {
    const char* name;
    double exists;
  };
  const Case cases[] = {
      {"data\\Level1.txt", 1}, {"DATA/LEVEL1.TXT", 1}, {"data\\level1.txt", 1},
      {"data\\level2.txt", 0}, {"data", 0},  // a folder is not a file
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("file_exists", {S(c.name)}).Real(), c.exists) << c.name;
  // Dir() gives the absolute test folder, written here with backslashes and upper-case parts.
  std::string abs = "C:" + Dir() + "\\DATA\\Level1.txt";  // a drive prefix names nothing
  EXPECT_EQ(Call("file_exists", {S(abs)}).Real(), 1);
  EXPECT_EQ(Call("directory_exists", {S("Data")}).Real(), 1);
  // directory_exists is false for a file.
  EXPECT_EQ(Call("directory_exists", {S("data\\level1.txt")}).Real(), 0);
  ExpectNoErrors();
}

TEST_F(FileSystem, DeleteRenameCopy) {
  WriteFile("a.txt", "A");
  WriteFile("b.txt", "B");
  // Copy finds its source by a name in any case.
  Call("file_copy", {S("A.TXT"), S("c.txt")});
  EXPECT_EQ(ReadFile("c.txt"), "A");
  // Copy replaces the target.
  Call("file_copy", {S("b.txt"), S("c.txt")});
  EXPECT_EQ(ReadFile("c.txt"), "B");
  // Copying a file onto itself leaves it intact.
  Call("file_copy", {S("c.txt"), S("C.txt")});
  EXPECT_EQ(ReadFile("c.txt"), "B");
  // Rename never replaces an existing file: nothing is lost.
  Call("file_rename", {S("a.txt"), S("b.txt")});
  EXPECT_EQ(ReadFile("a.txt"), "A");
  EXPECT_EQ(ReadFile("b.txt"), "B");
  Call("file_rename", {S("a.txt"), S("sub\\a.txt")});  // no such folder: nothing happens
  EXPECT_TRUE(Exists("a.txt"));
  ::mkdir("sub", 0777);
  // The target folder is found in any case too: SUB reaches sub.
  Call("file_rename", {S("a.txt"), S("SUB\\moved.txt")});
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(ReadFile("sub/moved.txt"), "A");
  // A change of letter case only renames the file itself.
  Call("file_rename", {S("sub\\moved.txt"), S("sub\\Moved.TXT")});
  EXPECT_EQ(ReadFile("sub/Moved.TXT"), "A");
  EXPECT_FALSE(Exists("sub/moved.txt"));
  // Delete finds the file by a name in any case.
  Call("file_delete", {S("SUB\\MOVED.txt")});
  EXPECT_FALSE(Exists("sub/Moved.TXT"));
  // Deleting a folder or a missing file does nothing, and none of these report.
  Call("file_delete", {S("sub")});
  Call("file_delete", {S("nothere")});
  Call("file_copy", {S("nothere"), S("x")});
  EXPECT_TRUE(Exists("sub"));
  EXPECT_FALSE(Exists("x"));
  ExpectNoErrors();
}

TEST_F(FileSystem, CopyKeepsPermissionsAndLeavesNoTemporaryFiles) {
  WriteFile("run.sh", "#!/bin/sh\n");
  ::chmod("run.sh", 0755);
  // The copy keeps the mode bits 0755.
  Call("file_copy", {S("run.sh"), S("run2.sh")});
  struct stat st;
  ASSERT_EQ(::stat("run2.sh", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Attributes 2 | 16 add hidden files and folders, so a leftover temporary file or folder of the
  // copy would raise the count above 4.
  EXPECT_EQ(kv::files::FindFiles("*", 2 | 16).size(), 4u);  // ".", "..", run.sh, run2.sh
}

TEST_F(FileSystem, DirectoryCreateMakesParents) {
  // One call creates all three levels.
  Call("directory_create", {S("saves\\slot1\\deep")});
  EXPECT_TRUE(Exists("saves/slot1/deep"));
  ExpectNoErrors();
}

TEST_F(FileSystem, SecureModeRefusals) {
  // With the flag set, any name outside the current folder is refused, on either side of a rename
  // or copy. Each case must print one message that repeats the names as given.
  SecureModeFlag() = true;
  WriteFile("here.txt", "h");
  WriteFile("sub/in.txt", "i");
  struct Case {
    const char* fn;
    std::string a, b;
    std::string message;
  };
  const Case cases[] = {
      {"file_delete", "sub\\in.txt", "", "In Secure mode you cannot delete file sub\\in.txt"},
      {"file_rename", "here.txt", "sub/x.txt",
       "In Secure mode you cannot rename file here.txt into sub/x.txt"},
      {"file_rename", "sub\\in.txt", "y.txt",
       "In Secure mode you cannot rename file sub\\in.txt into y.txt"},
      {"file_copy", "here.txt", "..\\x.txt",
       "In Secure mode you cannot copy file here.txt to ..\\x.txt"},
      {"file_copy", "/etc/hostname", "h2.txt",
       "In Secure mode you cannot copy file /etc/hostname to h2.txt"},
      {"directory_create", "a\\b", "", "In Secure mode you cannot create directory a\\b"},
  };
  for (const Case& c : cases) {
    if (c.b.empty()) {
      Call(c.fn, {S(c.a)});
    } else {
      Call(c.fn, {S(c.a), S(c.b)});
    }
    ExpectError(c.message);
  }
  // None of the refused calls changed anything on disk.
  EXPECT_TRUE(Exists("sub/in.txt"));
  EXPECT_FALSE(Exists("sub/x.txt"));
  EXPECT_FALSE(Exists("h2.txt"));
  EXPECT_FALSE(Exists("a"));
  // Within the current folder all of them work.
  Call("file_copy", {S("here.txt"), S("h3.txt")});
  Call("file_rename", {S("h3.txt"), S("h4.txt")});
  Call("directory_create", {S("d")});
  Call("file_delete", {S("h4.txt")});
  ExpectNoErrors();
  EXPECT_TRUE(Exists("d"));
  EXPECT_FALSE(Exists("h4.txt"));
}

TEST_F(FileSystem, FileNameParts) {
  struct Case {
    const char* f;
    const char* name;
    const char* path;
    const char* dir;
    const char* drive;
    const char* ext;
    const char* changed;  // extension changed to ".sav"
  };
  const Case cases[] = {
      {"C:\\games\\my.game\\save.dat", "save.dat", "C:\\games\\my.game\\", "C:\\games\\my.game",
       "C:", ".dat", "C:\\games\\my.game\\save.sav"},
      {"C:\\file.txt", "file.txt", "C:\\", "C:\\", "C:", ".txt", "C:\\file.sav"},
      {"C:file", "file", "C:", "C:", "C:", "", "C:file.sav"},
      {"dir\\noext", "noext", "dir\\", "dir", "", "", "dir\\noext.sav"},
      {"my.dir\\noext", "noext", "my.dir\\", "my.dir", "", "", "my.dir\\noext.sav"},
      {"a.b.c", "a.b.c", "", "", "", ".c", "a.b.sav"},
      {"\\\\server\\share\\dir\\f.x", "f.x", "\\\\server\\share\\dir\\",
       "\\\\server\\share\\dir", "\\\\server\\share", ".x", "\\\\server\\share\\dir\\f.sav"},
      {"\\\\server", "server", "\\\\", "\\\\", "\\\\server", "", "\\\\server.sav"},
      {"\\root.txt", "root.txt", "\\", "\\", "", ".txt", "\\root.sav"},
      {"linux/style.txt", "linux/style.txt", "", "", "", ".txt", "linux/style.sav"},
      {"", "", "", "", "", "", ".sav"},
      {"\\\\", "", "\\\\", "\\\\", "\\\\", "", "\\\\.sav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("filename_name", {S(c.f)}).String(), c.name) << c.f;
    EXPECT_EQ(Call("filename_path", {S(c.f)}).String(), c.path) << c.f;
    EXPECT_EQ(Call("filename_dir", {S(c.f)}).String(), c.dir) << c.f;
    EXPECT_EQ(Call("filename_drive", {S(c.f)}).String(), c.drive) << c.f;
    EXPECT_EQ(Call("filename_ext", {S(c.f)}).String(), c.ext) << c.f;
    EXPECT_EQ(Call("filename_change_ext", {S(c.f), S(".sav")}).String(), c.changed) << c.f;
  }
}

TEST_F(FileSystem, FindFirstAndNext) {
  WriteFile("b.TXT", "");
  WriteFile("a.txt", "");
  WriteFile("c.dat", "");
  WriteFile("noext", "");
  WriteFile(".hidden.txt", "");
  ::mkdir("folder.txt", 0777);
  WriteFile("levels/one.lvl", "");
  WriteFile("levels/two.lvl", "");

  // Collects names until find_first or find_next returns the empty string, then closes the search.
  auto all = [&](const std::string& mask, double attr) {
    std::vector<std::string> got;
    for (std::string n = Call("file_find_first", {S(mask), R(attr)}).String(); !n.empty();
         n = Call("file_find_next").String())
      got.push_back(n);
    Call("file_find_close");
    return got;
  };
  using V = std::vector<std::string>;
  // Attribute 0 leaves out names starting with a dot and folders; the mask matches in any case,
  // and names come back in name order.
  EXPECT_EQ(all("*.txt", 0), (V{"a.txt", "b.TXT"}));
  // Attribute 2 adds the dot file, and attribute 16 adds the folder folder.txt.
  EXPECT_EQ(all("*.txt", 2), (V{".hidden.txt", "a.txt", "b.TXT"}));
  EXPECT_EQ(all("*.txt", 16), (V{"a.txt", "b.TXT", "folder.txt"}));
  EXPECT_EQ(all("?.*", 0), (V{"a.txt", "b.TXT", "c.dat"}));
  // "*.*" also matches noext, a name with no dot.
  EXPECT_EQ(all("*.*", 0), (V{"a.txt", "b.TXT", "c.dat", "noext"}));
  // The folder part of the mask matches in any case, and only bare names come back.
  EXPECT_EQ(all("LEVELS\\*.lvl", 0), (V{"one.lvl", "two.lvl"}));
  // With 16, a folder listing includes . and ..
  EXPECT_EQ(all("levels/*", 16), (V{".", "..", "one.lvl", "two.lvl"}));
  // A missing folder, or a mask with nothing after the separator, finds nothing.
  EXPECT_EQ(all("nothere\\*", 16), V{});
  EXPECT_EQ(all("levels\\", 16), V{});
  // The search ends with its last name and after file_find_close.
  EXPECT_EQ(Call("file_find_first", {S("c.*"), R(0)}).String(), "c.dat");
  EXPECT_EQ(Call("file_find_next").String(), "");
  EXPECT_EQ(Call("file_find_next").String(), "");
  // *.lvl searches only the current folder, where no .lvl file lies.
  EXPECT_EQ(Call("file_find_first", {S("*.lvl"), R(0)}).String(), "");
  ExpectNoErrors();
}

// The bits, as the cases show them: 1 read only, 2 hidden (a leading dot), 16 folder, 32 plain
// file. The result is 1 when any asked bit holds, so a folder tested with 16 | 1 gives 1. Asking 0
// gives 0, and a missing file gives -1 whatever is asked.
TEST_F(FileSystem, Attributes) {
  WriteFile("f.txt", "x");
  WriteFile("ro.txt", "x");
  ::chmod("ro.txt", 0444);
  WriteFile(".h", "x");
  ::mkdir("d", 0777);
  struct Case {
    const char* name;
    double attr;
    double result;
  };
  const Case cases[] = {
      {"f.txt", 32, 1},  {"f.txt", 16, 0},       {"f.txt", 1, 0},  {"F.TXT", 32, 1},
      {"ro.txt", 1, 1},  {"d", 16, 1},           {"d", 32, 0},     {".h", 2, 1},
      {"f.txt", 2, 0},   {"missing", 63, -1},    {"f.txt", 0, 0},  {"d", 16 | 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call("file_attributes", {S(c.name), R(c.attr)}).Real(), c.result)
        << c.name << " " << c.attr;
}

// A named pipe where a game expects a file never blocks the game.
TEST_F(FileSystem, PipesNeverHang) {
  // A FIFO is not a regular file. It does not exist for file_exists, and text reading fails
  // without a report. Text writing and binary opening do report, copy makes nothing, and the ini
  // reads as empty, giving the default.
  ASSERT_EQ(::mkfifo("pipe.txt", 0666), 0);
  EXPECT_EQ(Call("file_exists", {S("pipe.txt")}).Real(), 0);
  EXPECT_EQ(Call("file_text_open_read", {S("pipe.txt")}).Real(), -1);
  ExpectNoErrors();
  EXPECT_EQ(Call("file_text_open_write", {S("pipe.txt")}).Real(), -1);
  ExpectError("Error opening file for writing.");
  EXPECT_EQ(Call("file_bin_open", {S("pipe.txt"), R(0)}).Real(), -1);
  ExpectError("Error opening binary file.");
  Call("file_copy", {S("pipe.txt"), S("copy.txt")});
  EXPECT_FALSE(Exists("copy.txt"));
  Call("ini_open", {S("pipe.txt")});
  EXPECT_EQ(Call("ini_read_string", {S("a"), S("b"), S("d")}).String(), "d");
  ExpectNoErrors();
}

TEST_F(FileSystem, DiskSpace) {
  for (const char* fn : {"disk_free", "disk_size"}) {
    // No argument and the empty string both measure the current drive; 64 MiB of slack allows for
    // free space changing between the calls.
    double none = Call(fn).Real();
    double empty = Call(fn, {S("")}).Real();
    EXPECT_GT(none, 0) << fn;
    EXPECT_NEAR(none, empty, 64.0 * 1024 * 1024) << fn;  // same drive
    // A drive letter maps to a disk here, whether bare or as C:\; "1" and "?" are not letters and
    // give -1.
    EXPECT_GT(Call(fn, {S("c")}).Real(), 0) << fn;
    EXPECT_GT(Call(fn, {S("C:\\")}).Real(), 0) << fn;
    EXPECT_EQ(Call(fn, {S("1")}).Real(), -1) << fn;
    EXPECT_EQ(Call(fn, {S("?")}).Real(), -1) << fn;
  }
  // Free space must not exceed the size.
  EXPECT_LE(Call("disk_free").Real(), Call("disk_size").Real());
  ExpectNoErrors();
}

}  // namespace
}  // namespace kv::test
