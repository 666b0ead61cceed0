// Text files: the numbered slots and the single file.
#include "files_harness.h"
#include "base/secure_mode.h"

namespace kv::test {
namespace {

class TextFiles : public FilesTest {};

TEST_F(TextFiles, WritesCrLfAndReadsItBack) {
  RValue id = Call("file_text_open_write", {S("out.txt")});
  ASSERT_EQ(id.Real(), 1);
  Call("file_text_write_string", {id, S("hello")});
  Call("file_text_write_real", {id, R(2.5)});
  Call("file_text_writeln", {id});
  Call("file_text_write_real", {id, R(-3)});
  Call("file_text_close", {id});
  ExpectNoErrors();
  // write_real puts a blank before each number and prints integers without decimals and other
  // values with six; writeln adds CR LF, so -3 ends the file with no line end after it.
  EXPECT_EQ(ReadFile("out.txt"), "hello 2.500000\r\n -3");

  id = Call("file_text_open_read", {S("out.txt")});
  ASSERT_EQ(id.Real(), 1);
  // read_string returns the rest of the current line and stops before the CR LF; the line end
  // itself is not part of the result.
  EXPECT_EQ(Call("file_text_read_string", {id}).String(), "hello 2.500000");
  EXPECT_EQ(Call("file_text_eoln", {id}).Real(), 1);
  // Reading a string does not move to the next line.
  EXPECT_EQ(Call("file_text_read_string", {id}).String(), "");
  Call("file_text_readln", {id});
  // The blank that write_real placed before -3 is skipped, and the minus sign is kept.
  EXPECT_EQ(Call("file_text_read_real", {id}).Real(), -3);
  // eof is already 1 right after the last number, because the file ends without a line end.
  EXPECT_EQ(Call("file_text_eof", {id}).Real(), 1);
  Call("file_text_close", {id});
  ExpectNoErrors();
}

// Files written on Linux (LF), on Windows (CR LF) and on old Macs (lone CR) all read as
// the same lines; stray binary bytes are plain text.
TEST_F(TextFiles, ReadsEveryLineEnd) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  // A CR LF pair is one break, but an LF before or after it starts another, empty line. A trailing
  // LF does not add an empty last line. The 7- and 5-length constructors keep the embedded NUL. An
  // empty file gives no lines at all.
  const Case cases[] = {
      {"a\r\nb\r\nc", {"a", "b", "c"}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {std::string("x\0y\x1a\xff\nz", 7), {std::string("x\0y\x1a\xff", 5), "z"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    WriteFile("in.txt", c.content);
    RValue id = Call("file_text_open_read", {S("in.txt")});
    std::vector<std::string> got;
    // Reading each line with read_string and readln until eof gives exactly the file's lines,
    // because eof turns 1 right after the final line end.
    while (Call("file_text_eof", {id}).Real() == 0) {
      got.push_back(Call("file_text_read_string", {id}).String());
      Call("file_text_readln", {id});
    }
    Call("file_text_close", {id});
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.content);
  }
  ExpectNoErrors();
}

TEST_F(TextFiles, BinaryBytesSurviveARoundTrip) {
  // The explicit length of 6 keeps the NUL byte, which a plain literal would cut off.
  std::string bytes("a\0b\x1a\x80\xff", 6);
  WriteFile("bin.txt", bytes + "\r\nnext");
  RValue id = Call("file_text_open_read", {S("bin.txt")});
  EXPECT_EQ(Call("file_text_read_string", {id}).String(), bytes);
  Call("file_text_readln", {id});
  EXPECT_EQ(Call("file_text_read_string", {id}).String(), "next");
  Call("file_text_close", {id});

  id = Call("file_text_open_write", {S("copy.txt")});
  Call("file_text_write_string", {id, S(bytes)});
  Call("file_text_close", {id});
  // write_string copies the bytes as they are, adding no blank and no line end.
  EXPECT_EQ(ReadFile("copy.txt"), bytes);
  ExpectNoErrors();
}

TEST_F(TextFiles, ReadsNumbersByTheGameRule) {
  struct Case {
    const char* line;
    double value;
    const char* rest;  // what read_string gives afterwards
  };
  // Worked reading of "1.2.3": the first separator sets the place to tenths, so 2 adds 0.2. The
  // second separator moves the place to thousandths, so 3 adds 0.003, giving 1.203. A comma counts
  // as a separator too. Two minus signs cancel. In "abc" the stopping 'a' is consumed, leaving
  // "bc".
  const Case cases[] = {
      {"  -12.5x7", -12.5, "7"},  // the stopping character is consumed
      {"0 5", 5, ""},              // blanks while the value is still 0 are skipped
      {"1,25", 1.25, ""},
      {"42", 42, ""},
      {"--3", 3, ""},
      {"7 8", 7, "8"},  // a blank after digits ends the number
      {"3.14159", 3.14159, ""},
      {"1.2.3", 1.203, ""},  // every separator moves the place further
      {"", 0, ""},
      {"abc", 0, "bc"},
      {"0.000000000001", 1e-12, ""},  // long fractions need no 32-bit place value
  };
  for (const Case& c : cases) {
    // The following "next" line shows whether reading a number ran past its own line end.
    WriteFile("n.txt", std::string(c.line) + "\r\nnext");
    RValue id = Call("file_text_open_read", {S("n.txt")});
    EXPECT_NEAR(Call("file_text_read_real", {id}).Real(), c.value, 1e-12) << c.line;
    EXPECT_EQ(Call("file_text_read_string", {id}).String(), c.rest) << c.line;
    // A number never reads past its line.
    Call("file_text_readln", {id});
    EXPECT_EQ(Call("file_text_read_string", {id}).String(), "next") << c.line;
    Call("file_text_close", {id});
  }
  ExpectNoErrors();
}

TEST_F(TextFiles, WritesNumbersByTheGameRule) {
  struct Case {
    double x;
    const char* text;
  };
  // Non-integers print six decimals cut off rather than rounded: the double nearest 0.3 lies just
  // below it, so it prints 0.299999. Minus zero prints as 0. A value this close to an integer
  // prints as that integer. 1e15 prints in full, with no exponent.
  const Case cases[] = {
      {3, " 3"},           {2.5, " 2.500000"}, {-2.5, " -2.500000"}, {0.3, " 0.299999"},
      {1, " 1"},           {0.1, " 0.100000"}, {0, " 0"},            {-0.0, " 0"},
      {1e15, " 1000000000000000"}, {123.0000004, " 123"},
  };
  for (const Case& c : cases) {
    RValue id = Call("file_text_open_write", {S("w.txt")});
    Call("file_text_write_real", {id, R(c.x)});
    Call("file_text_close", {id});
    EXPECT_EQ(ReadFile("w.txt"), c.text) << c.x;
  }
  ExpectNoErrors();
}

TEST_F(TextFiles, AppendKeepsWhatIsThere) {
  WriteFile("log.txt", "one\r\n");
  RValue id = Call("file_text_open_append", {S("log.txt")});
  Call("file_text_write_string", {id, S("two")});
  Call("file_text_writeln", {id});
  Call("file_text_close", {id});
  // Append keeps the existing bytes and writes after them.
  EXPECT_EQ(ReadFile("log.txt"), "one\r\ntwo\r\n");
  // Appending to a missing file creates it. The slot is 1 again because the earlier file was
  // closed.
  id = Call("file_text_open_append", {S("new.txt")});
  EXPECT_EQ(id.Real(), 1);
  Call("file_text_write_string", {id, S("x")});
  Call("file_text_close", {id});
  EXPECT_EQ(ReadFile("new.txt"), "x");
  ExpectNoErrors();
}

TEST_F(TextFiles, OpensThroughThePathService) {
  WriteFile("data/level1.txt", "row");
  // The name is resolved without regard to case, and backslashes act as separators, so this finds
  // data/level1.txt.
  RValue id = Call("file_text_open_read", {S("Data\\Level1.TXT")});
  EXPECT_EQ(Call("file_text_read_string", {id}).String(), "row");
  Call("file_text_close", {id});
  id = Call("file_text_open_write", {S("DATA\\Level2.txt")});
  Call("file_text_write_string", {id, S("r2")});
  Call("file_text_close", {id});
  // The existing folder "data" is reused, while the new file keeps the case it was given.
  EXPECT_EQ(ReadFile("data/Level2.txt"), "r2");
  ExpectNoErrors();
}

TEST_F(TextFiles, MissingFileGivesMinusOneWithoutError) {
  // A missing file only returns -1; unlike a failed write or append, it reports no error.
  EXPECT_EQ(Call("file_text_open_read", {S("nothere.txt")}).Real(), -1);
  // A folder is not a file either.
  WriteFile("sub/x", "");
  EXPECT_EQ(Call("file_text_open_read", {S("sub")}).Real(), -1);
  ExpectNoErrors();
}

TEST_F(TextFiles, ThirtyThirdFileIsRefused) {
  WriteFile("f.txt", "x");
  // Slots run from 1 to 32 and are handed out in order while none is freed.
  for (int i = 1; i <= 32; ++i) ASSERT_EQ(Call("file_text_open_read", {S("f.txt")}).Real(), i);
  ExpectNoErrors();
  EXPECT_EQ(Call("file_text_open_read", {S("f.txt")}).Real(), -1);
  ExpectError("Cannot open another file (maximum exceeded).");
  // Freed slots are handed out again, lowest first.
  Call("file_text_close", {R(5)});
  Call("file_text_close", {R(3)});
  // Slots 3 and 5 are free, and the lower one is chosen.
  EXPECT_EQ(Call("file_text_open_read", {S("f.txt")}).Real(), 3);
  ExpectNoErrors();
}

TEST_F(TextFiles, WrongIdsAndModesAreReported) {
  WriteFile("f.txt", "1\r\n");
  RValue r = Call("file_text_open_read", {S("f.txt")});
  RValue w = Call("file_text_open_write", {S("g.txt")});
  ASSERT_EQ(r.Real(), 1);
  ASSERT_EQ(w.Real(), 2);

  struct Case {
    const char* fn;
    std::vector<RValue> args;
    const char* message;
  };
  // Each case uses an id that is out of the 1..32 range, not open, or open in the other mode. Each
  // must report exactly one message and return both 0 and an empty string.
  const Case cases[] = {
      {"file_text_read_string", {w}, "File is not opened for reading."},
      {"file_text_read_real", {R(0)}, "File is not opened for reading."},
      {"file_text_readln", {R(33)}, "File is not opened for reading."},
      {"file_text_eof", {R(7)}, "File is not opened for reading."},
      {"file_text_eoln", {R(-1)}, "File is not opened for reading."},
      {"file_text_write_string", {r, S("x")}, "File is not opened for writing."},
      {"file_text_write_real", {R(9), R(1)}, "File is not opened for writing."},
      {"file_text_writeln", {R(100)}, "File is not opened for writing."},
      {"file_text_close", {R(0)}, "Trying to close unexisting text file."},
      {"file_text_close", {R(33)}, "Trying to close unexisting text file."},
  };
  for (const Case& c : cases) {
    RValue argv[2];
    for (size_t i = 0; i < c.args.size(); ++i) argv[i] = c.args[i];
    // The braced argument list has its size fixed where it is written, so the one- and
    // two-argument calls are spelled out separately.
    RValue res = c.args.size() == 1 ? Call(c.fn, {argv[0]}) : Call(c.fn, {argv[0], argv[1]});
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{c.message}) << c.fn;
    EXPECT_EQ(res.Real(), 0) << c.fn;
    EXPECT_EQ(res.Str(), "") << c.fn;
  }
  // Closing a slot in range that is not open is quietly ignored; 1.5 rounds to 2.
  Call("file_text_close", {R(20)});
  // After this, slot 1 (the reader) is still open and slot 2 is free, so the next open gets 2.
  Call("file_text_close", {R(1.5)});
  ExpectNoErrors();
  EXPECT_EQ(Call("file_text_open_read", {S("f.txt")}).Real(), 2);
  // Nothing reached the read-only file.
  EXPECT_EQ(ReadFile("f.txt"), "1\r\n");
}

TEST_F(TextFiles, AFileDeletedWhileOpenStillReadsAndWrites) {
  WriteFile("gone.txt", "first\r\nsecond");
  RValue r = Call("file_text_open_read", {S("gone.txt")});
  RValue w = Call("file_text_open_write", {S("gone2.txt")});
  Call("file_delete", {S("gone.txt")});
  Call("file_delete", {S("gone2.txt")});
  EXPECT_FALSE(Exists("gone.txt"));
  Call("file_text_readln", {r});
  // The open handle keeps reading the deleted file's content.
  EXPECT_EQ(Call("file_text_read_string", {r}).String(), "second");
  Call("file_text_write_string", {w, S("x")});
  Call("file_text_close", {r});
  Call("file_text_close", {w});
  ExpectNoErrors();
}

TEST_F(TextFiles, SingleFile) {
  Call("file_open_write", {S("s.txt")});
  Call("file_write_string", {S("abc")});
  Call("file_write_real", {R(0.5)});
  Call("file_writeln", {});
  Call("file_write_real", {R(12)});
  // Opening again closes the previous file first.
  Call("file_open_read", {S("s.txt")});
  EXPECT_EQ(Call("file_read_string", {}).String(), "abc 0.500000");
  EXPECT_EQ(Call("file_eoln", {}).Real(), 1);
  Call("file_readln", {});
  EXPECT_EQ(Call("file_read_real", {}).Real(), 12);
  EXPECT_EQ(Call("file_eof", {}).Real(), 1);
  Call("file_write_string", {S("no")});
  // The single-file messages say "File not opened", while the numbered slots say "File is not
  // opened".
  ExpectError("File not opened for writing.");
  Call("file_close", {});
  // A second close of the already closed single file reports nothing.
  Call("file_close", {});
  EXPECT_EQ(Call("file_read_string", {}).String(), "");
  ExpectError("File not opened for reading.");
  // A missing file leaves the single file closed, without an error.
  Call("file_open_read", {S("nothere.txt")});
  ExpectNoErrors();
  Call("file_eof", {});
  ExpectError("File not opened for reading.");

  Call("file_open_append", {S("s.txt")});
  Call("file_write_string", {S("!")});
  Call("file_close", {});
  // Append continues after " 12", the last write before the reopen.
  EXPECT_EQ(ReadFile("s.txt"), "abc 0.500000\r\n 12!");
  ExpectNoErrors();
}

TEST_F(TextFiles, OpenFailuresAreReported) {
  // Unlike reading, a failed open for writing or appending reports an error as well as returning
  // -1.
  EXPECT_EQ(Call("file_text_open_write", {S("no\\such\\folder\\x.txt")}).Real(), -1);
  ExpectError("Error opening file for writing.");
  EXPECT_EQ(Call("file_text_open_append", {S("no/such/x.txt")}).Real(), -1);
  ExpectError("Error opening file for appending.");
  if (::geteuid() != 0) {  // root reads everything
    WriteFile("secret.txt", "x");
    ::chmod("secret.txt", 0);
    EXPECT_EQ(Call("file_text_open_read", {S("secret.txt")}).Real(), -1);
    ExpectError("Error opening file for reading.");
  }
}

TEST_F(TextFiles, SecureModeRefusesWritingElsewhere) {
  // The following cases show that writing and appending are refused for any name outside the
  // current folder, while reading from a subfolder stays allowed.
  SecureModeFlag() = true;
  WriteFile("sub/in.txt", "ok");
  struct Case {
    const char* fn;
    const char* name;
    const char* message;  // "" when allowed
  };
  const Case cases[] = {
      {"file_text_open_write", "sub\\x.txt", "In secure mode you cannot write file sub\\x.txt"},
      {"file_text_open_append", "sub/x.txt", "In secure mode you cannot append to file sub/x.txt"},
      {"file_open_write", "..\\x.txt", "In secure mode you cannot write file ..\\x.txt"},
      {"file_open_append", "/tmp/x.txt", "In secure mode you cannot append to file /tmp/x.txt"},
      {"file_text_open_write", "here.txt", ""},
      {"file_text_open_read", "sub\\in.txt", ""},
  };
  for (const Case& c : cases) {
    RValue id = Call(c.fn, {S(c.name)});
    if (*c.message) {
      ExpectError(c.message);
      EXPECT_FALSE(Exists("sub/x.txt"));
      // Index 5 is 't' only in the file_text_ names. Only those return an id; the file_open_ calls
      // have no result to check.
      if (c.fn[5] == 't') {
        EXPECT_EQ(id.Real(), -1);
      }
    } else {
      ExpectNoErrors();
      EXPECT_GE(id.Real(), 1) << c.fn;
    }
  }
}

}  // namespace
}  // namespace kv::test
