// Binary files: slots, modes, bytes, positions and their errors.
#include <sys/stat.h>
#include <unistd.h>

#include "files_harness.h"
#include "base/secure_mode.h"

namespace kv::test {
namespace {

class BinaryFiles : public FilesTest {};

TEST_F(BinaryFiles, WritesReadsSeeksAndRewrites) {
  // Mode 2 allows both reading and writing; the first slot handed out is 1.
  RValue id = Call("file_bin_open", {S("b.dat"), R(2)});
  ASSERT_EQ(id.Real(), 1);
  for (double b : {0.0, 255.0, 256.0 + 7, -1.0, 65.4, 66.5})
    Call("file_bin_write_byte", {id, R(b)});
  // Low 8 bits of the rounded value: 0, 255, 7, 255, 65, 66 (halves to even).
  EXPECT_EQ(ReadFile("b.dat"), std::string("\x00\xff\x07\xff\x41\x42", 6));
  // Six writes leave both the position and the size at 6.
  EXPECT_EQ(Call("file_bin_position", {id}).Real(), 6);
  EXPECT_EQ(Call("file_bin_size", {id}).Real(), 6);
  // Seek takes a byte offset: after seeking to 1, the reads give bytes 1 and 2.
  Call("file_bin_seek", {id, R(1)});
  EXPECT_EQ(Call("file_bin_read_byte", {id}).Real(), 255);
  EXPECT_EQ(Call("file_bin_read_byte", {id}).Real(), 7);
  // A write lands in the file at once and is what the next read of that byte sees.
  Call("file_bin_seek", {id, R(2)});
  Call("file_bin_write_byte", {id, R(9)});
  EXPECT_EQ(ReadFile("b.dat")[2], 9);
  Call("file_bin_seek", {id, R(2)});
  EXPECT_EQ(Call("file_bin_read_byte", {id}).Real(), 9);
  // Rewrite empties the file but keeps it open at position 0, so writing can go on.
  Call("file_bin_rewrite", {id});
  EXPECT_EQ(Call("file_bin_size", {id}).Real(), 0);
  EXPECT_EQ(Call("file_bin_position", {id}).Real(), 0);
  Call("file_bin_write_byte", {id, R(1)});
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadFile("b.dat"), std::string("\x01", 1));
  ExpectNoErrors();
}

TEST_F(BinaryFiles, OpenKeepsContentAndCreatesMissingFiles) {
  WriteFile("k.dat", "abc");
  // The upper-case name finds k.dat.
  RValue id = Call("file_bin_open", {S("K.DAT"), R(1)});  // write mode: no truncation
  EXPECT_EQ(Call("file_bin_size", {id}).Real(), 3);
  EXPECT_EQ(Call("file_bin_position", {id}).Real(), 0);
  Call("file_bin_write_byte", {id, R('X')});
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadFile("k.dat"), "Xbc");
  // Every mode creates a missing file, and each gets slot 1 again because the previous one was
  // closed.
  for (int mode : {0, 1, 2}) {
    std::string name = "new" + std::to_string(mode);
    id = Call("file_bin_open", {S(name), R(mode)});
    EXPECT_EQ(id.Real(), 1);
    EXPECT_TRUE(Exists(name));
    Call("file_bin_close", {id});
  }
  ExpectNoErrors();
}

TEST_F(BinaryFiles, ReadsALargeFileByteByByte) {
  std::string data(300000, '\0');
  // i * 7 plus i >> 9 makes both neighbouring bytes and distant blocks differ: at 512 the value
  // 3585 stores byte 0x01.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + (i >> 9));
  WriteFile("big.dat", data);
  RValue id = Call("file_bin_open", {S("big.dat"), R(0)});
  bool same = true;
  // One flag instead of 300000 expectations keeps the output of a failure short.
  for (size_t i = 0; i < data.size(); ++i)
    same &= uint8_t(Call("file_bin_read_byte", {id}).Real()) == uint8_t(data[i]);
  EXPECT_TRUE(same);
  // Past the end.
  EXPECT_EQ(Call("file_bin_read_byte", {id}).Real(), 0);
  ExpectError("Error reading byte.");
  Call("file_bin_close", {id});
}

TEST_F(BinaryFiles, ModesLimitWhatWorks) {
  WriteFile("m.dat", "ab");
  // Mode 0 is read only: writing and rewriting fail and leave the file as it was.
  RValue r = Call("file_bin_open", {S("m.dat"), R(0)});
  Call("file_bin_write_byte", {r, R(1)});
  ExpectError("Error writing byte.");
  Call("file_bin_rewrite", {r});
  ExpectError("Error rewriting file.");
  EXPECT_EQ(ReadFile("m.dat"), "ab");
  // Mode 1 allows no reading, and seeking to a position before the start fails.
  RValue w = Call("file_bin_open", {S("m.dat"), R(1)});
  Call("file_bin_read_byte", {w});
  ExpectError("Error reading byte.");
  Call("file_bin_seek", {w, R(-1)});
  ExpectError("Error seeking.");
  ExpectNoErrors();
}

TEST_F(BinaryFiles, SlotsAndTheirErrors) {
  WriteFile("s.dat", "x");
  // Slots run from 1 to 32; the 33rd open gets -1.
  for (int i = 1; i <= 32; ++i) ASSERT_EQ(Call("file_bin_open", {S("s.dat"), R(0)}).Real(), i);
  EXPECT_EQ(Call("file_bin_open", {S("s.dat"), R(0)}).Real(), -1);
  ExpectError("Cannot open another file (maximum exceeded).");
  // Closing slot 4 frees it, so 4 is one of the unopened ids below.
  Call("file_bin_close", {R(4)});
  ExpectNoErrors();

  struct Case {
    const char* fn;
    bool two;
    const char* message;
  };
  const Case cases[] = {
      {"file_bin_close", false, "Trying to close unopened file."},
      {"file_bin_rewrite", false, "Trying to rewrite unopened file."},
      {"file_bin_position", false, "File is not opened."},
      {"file_bin_size", false, "File is not opened."},
      {"file_bin_seek", true, "File is not opened."},
      {"file_bin_read_byte", false, "File is not opened."},
      {"file_bin_write_byte", true, "File is not opened."},
  };
  // The ids tried are the freed 4, then 0 and 33 outside the slot range, a negative one, and a
  // computed real near 4. Every function must give exactly its own message and return 0.
  for (double id : {4.0, 0.0, 33.0, -5.0, 3.6 + 0.4}) {
    for (const Case& c : cases) {
      RValue res = c.two ? Call(c.fn, {R(id), R(0)}) : Call(c.fn, {R(id)});
      EXPECT_EQ(TakeErrors(), std::vector<std::string>{c.message}) << c.fn << " " << id;
      EXPECT_EQ(res.Real(), 0);
    }
  }
}

TEST_F(BinaryFiles, OpenFailuresAndSecureMode) {
  // Opening never creates folders, and a folder cannot be opened as a file.
  EXPECT_EQ(Call("file_bin_open", {S("no\\folder\\x.dat"), R(1)}).Real(), -1);
  ExpectError("Error opening binary file.");
  ::mkdir("adir", 0777);
  EXPECT_EQ(Call("file_bin_open", {S("adir"), R(0)}).Real(), -1);
  ExpectError("Error opening binary file.");

  // In secure mode a write into another folder is refused with either separator, and the message
  // names the file as given.
  SecureModeFlag() = true;
  ::mkdir("sub", 0777);
  EXPECT_EQ(Call("file_bin_open", {S("sub\\w.dat"), R(1)}).Real(), -1);
  ExpectError("In secure mode you cannot write file sub\\w.dat");
  EXPECT_EQ(Call("file_bin_open", {S("sub/w.dat"), R(2)}).Real(), -1);
  ExpectError("In secure mode you cannot write file sub/w.dat");
  // Reading elsewhere is allowed, but never makes a file there.
  WriteFile("sub/r.dat", "r");
  RValue id = Call("file_bin_open", {S("sub\\r.dat"), R(0)});
  EXPECT_EQ(Call("file_bin_read_byte", {id}).Real(), 'r');
  // Mode 0 on a missing file in another folder fails rather than creating it, unlike in the
  // current folder.
  EXPECT_EQ(Call("file_bin_open", {S("sub\\missing.dat"), R(0)}).Real(), -1);
  TakeErrors();
  EXPECT_FALSE(Exists("sub/missing.dat"));
  EXPECT_FALSE(Exists("sub/w.dat"));
  // The current folder is fine.
  EXPECT_GE(Call("file_bin_open", {S("here.dat"), R(1)}).Real(), 1);
  ExpectNoErrors();
}

}  // namespace
}  // namespace kv::test
