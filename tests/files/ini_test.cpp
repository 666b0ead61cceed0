// INI files: reading, writing that keeps other lines, case, trimming, odd line ends,
// numbers, and the errors without an open file.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <iterator>

#include "files/ini_file.h"
#include "files_harness.h"
#include "base/secure_mode.h"

namespace kv::test {
namespace {

using kv::files::IniFile;

// Uses the base fixture unchanged. Each test writes and opens its own file in the temporary
// folder.
class Ini : public FilesTest {};

TEST_F(Ini, ReadsLikeWindows) {
  // A CRLF file with a comment, a key before any section, padded names, quotes, a repeated key,
  // and a second section whose name differs from the first only by case.
  WriteFile("game.ini",
            "; settings\r\n"
            "top=ignored\r\n"
            "[Player]\r\n"
            "  Name =  Alice  \r\n"
            "Quoted=\"  padded \"\r\n"
            "Single='x'\r\n"
            "Half=\"open\r\n"
            "Empty=\r\n"
            "noequals\r\n"
            "Name=second\r\n"
            "[ Level ]\r\n"
            "number=3\r\n"
            "[player]\r\n"
            "Later=yes\r\n");
  // The name is opened in upper case while the file on disk is lower case, so file names are
  // matched without regard to case.
  Call("ini_open", {S("GAME.INI")});
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // nullptr: missing, the default comes back
  };
  const Case cases[] = {
      {"player", "NAME", "Alice"},      // case-insensitive, trimmed, first one wins
      {"Player", "Quoted", "  padded "},  // one pair of quotes removed
      {"Player", "Single", "x"},
      {"Player", "Half", "\"open"},
      {"Player", "Empty", ""},
      {"Player", "noequals", nullptr},
      {"Player", "Later", nullptr},  // only the first section of a name counts
      {"Level", "number", "3"},
      {" level ", "number", "3"},
      {"", "top", nullptr},  // keys before any section belong to none
      {"Nope", "Name", nullptr},
      {"Player", "; settings", nullptr},
  };
  // Each case checks both the value and ini_key_exists, which must agree: a key that reads back as
  // the default reports 0.
  for (const Case& c : cases) {
    EXPECT_EQ(Call("ini_read_string", {S(c.section), S(c.key), S("dflt")}).String(),
              c.value ? c.value : "dflt")
        << c.section << "/" << c.key;
    EXPECT_EQ(Call("ini_key_exists", {S(c.section), S(c.key)}).Real(), c.value ? 1 : 0)
        << c.section << "/" << c.key;
  }
  // Section names match as a whole and without regard to case. A prefix such as Lev does not
  // count.
  EXPECT_EQ(Call("ini_section_exists", {S("LEVEL")}).Real(), 1);
  EXPECT_EQ(Call("ini_section_exists", {S("Lev")}).Real(), 0);
  ExpectNoErrors();
}

TEST_F(Ini, WritingKeepsEveryOtherLine) {
  WriteFile("keep.ini",
            "; my comment\n"
            "[A]\n"
            "x = 1\n"
            "\n"
            "[B]\n"
            "y=2\n");
  Call("ini_open", {S("keep.ini")});
  Call("ini_write_string", {S("a"), S("X"), S("10")});  // replaces, keeps the file's spelling
  Call("ini_write_string", {S("A"), S("z"), S("3")});   // new key after the last one
  Call("ini_write_string", {S("C"), S("w"), S("4")});   // new section at the end
  ExpectNoErrors();
  // Every line is written back with CRLF, and the comment and the blank line stay where they were.
  // The replaced line loses the spaces around its =, and z goes right after x, before the blank
  // line.
  EXPECT_EQ(ReadFile("keep.ini"),
            "; my comment\r\n"
            "[A]\r\n"
            "x=10\r\n"
            "z=3\r\n"
            "\r\n"
            "[B]\r\n"
            "y=2\r\n"
            "[C]\r\n"
            "w=4\r\n");
  Call("ini_key_delete", {S("a"), S("x")});
  Call("ini_section_delete", {S("b")});
  // Deleting a key or section that does not exist is silent and leaves the file unchanged.
  Call("ini_key_delete", {S("none"), S("x")});
  Call("ini_section_delete", {S("none")});
  ExpectNoErrors();
  EXPECT_EQ(ReadFile("keep.ini"),
            "; my comment\r\n"
            "[A]\r\n"
            "z=3\r\n"
            "\r\n"
            "[C]\r\n"
            "w=4\r\n");
}

TEST_F(Ini, OddLineEndsAndBinaryBytes) {
  // These bytes are not valid UTF-8 and must pass unchanged through both reading and writing.
  std::string bytes("v\x01\xff\x80", 4);
  // Starts with a UTF-8 byte order mark and mixes lone CR, lone LF and CRLF endings. Each counts
  // as one line end. The mark is kept on writing, and section S is still found behind it.
  WriteFile("odd.ini", "\xEF\xBB\xBF[S]\rk1=a\n\nk2=b\r\n[T]\rk=" + bytes + "\r");
  Call("ini_open", {S("odd.ini")});
  EXPECT_EQ(Call("ini_read_string", {S("S"), S("k1"), S("")}).String(), "a");
  EXPECT_EQ(Call("ini_read_string", {S("S"), S("k2"), S("")}).String(), "b");
  EXPECT_EQ(Call("ini_read_string", {S("T"), S("k"), S("")}).String(), bytes);
  Call("ini_write_string", {S("S"), S("k3"), S(bytes)});
  EXPECT_EQ(ReadFile("odd.ini"),
            "\xEF\xBB\xBF[S]\r\nk1=a\r\n\r\nk2=b\r\nk3=" + bytes + "\r\n[T]\r\nk=" + bytes + "\r\n");
  EXPECT_EQ(Call("ini_read_string", {S("S"), S("k3"), S("")}).String(), bytes);
  ExpectNoErrors();
}

TEST_F(Ini, RoundTripsThroughTheFile) {
  Call("ini_open", {S("rt.ini")});
  EXPECT_FALSE(Exists("rt.ini"));  // nothing is made until something is written
  // Includes values with no short decimal form, values near the ends of the double range, and the
  // smallest subnormal 4.9e-324. So the written text must keep every bit.
  const double reals[] = {0,      1,       -1,          0.1,     1.0 / 3,  -2.5e-7,
                          1e20,   1.5e300, 123456789.125, 1e-300, 0.1 + 0.2, 4.9e-324};
  for (size_t i = 0; i < std::size(reals); ++i)
    Call("ini_write_real", {S("R"), S("r" + std::to_string(i)), R(reals[i])});
  Call("ini_write_string", {S("S"), S("s"), S("text with = sign")});
  Call("ini_close");
  // A fresh open reads everything back exactly.
  Call("ini_open", {S("RT.ini")});
  for (size_t i = 0; i < std::size(reals); ++i)
    EXPECT_EQ(Call("ini_read_real", {S("R"), S("r" + std::to_string(i)), R(99)}).Real(), reals[i])
        << i;
  // Section and key are given in the opposite case to how they were written.
  EXPECT_EQ(Call("ini_read_string", {S("s"), S("S"), S("")}).String(), "text with = sign");
  // A missing key returns the given default unchanged, both for a plain value and a small one.
  EXPECT_EQ(Call("ini_read_real", {S("R"), S("missing"), R(-7.25)}).Real(), -7.25);
  EXPECT_EQ(Call("ini_read_real", {S("R"), S("missing"), R(1e-5)}).Real(), 1e-5);
  ExpectNoErrors();
}

TEST_F(Ini, NumberText) {
  struct Case {
    double x;
    const char* text;
  };
  // In these cases, 1E15 and 1E-5 switch to E notation while 123456 and 0.0001 stay plain. No
  // trailing zeros and no plus sign are written.
  const Case out[] = {{0, "0"},          {1, "1"},        {-2.5, "-2.5"},     {0.1, "0.1"},
                      {1e20, "1E20"},    {1e-5, "1E-5"},  {123456, "123456"}, {1e15, "1E15"},
                      {0.0001, "0.0001"}, {-1.5e-10, "-1.5E-10"}};
  for (const Case& c : out) EXPECT_EQ(IniFile::FormatReal(c.x), c.text) << c.x;

  struct In {
    const char* text;
    double value;
  };
  // Parsing takes the longest prefix it can read. A comma works as a decimal point, and a second
  // point or a second E ends the number. A leading blank gives 0. 1e+5 gives 1 because the plus
  // stops it. --4 gives 4 and 3- gives -3, so each minus sign here flips the sign. An exponent too
  // large overflows to HUGE_VAL.
  const In in[] = {
      {"12", 12},        {"1.5", 1.5},        {"1,5", 1.5},   {"-3", -3},
      {"2E3", 2000},     {"2e-3", 0.002},     {"1.5.7", 1.5}, {"1E2E3", 100},
      {"7x9", 7},        {"", 0},             {"abc", 0},     {"  5", 0},  // blanks stop it
      {"1e+5", 1},       {"--4", 4},          {"3-", -3},     {".5", 0.5},
      {"1E0005", 1e5},   {"1E99999999", HUGE_VAL},
  };
  for (const In& c : in) EXPECT_EQ(IniFile::ParseReal(c.text), c.value) << c.text;
}

TEST_F(Ini, ErrorsWithoutAnOpenFile) {
  struct Case {
    const char* fn;
    int argc;
    const char* message;
  };
  const Case cases[] = {
      {"ini_read_string", 3, "Trying to read from undefined INI file"},
      {"ini_read_real", 3, "Trying to read from undefined INI file"},
      {"ini_key_exists", 2, "Trying to read from undefined INI file"},
      {"ini_section_exists", 1, "Trying to read from undefined INI file"},
      {"ini_write_string", 3, "Trying to write to undefined INI file"},
      {"ini_write_real", 3, "Trying to write to undefined INI file"},
      {"ini_key_delete", 2, "Trying to change undefined INI file"},
      {"ini_section_delete", 1, "Trying to change undefined INI file"},
  };
  for (const Case& c : cases) {
    // The number of arguments follows each function's count, so Call's argc check passes. The
    // third argument is the real 5 in every case.
    RValue r = c.argc == 1   ? Call(c.fn, {S("a")})
               : c.argc == 2 ? Call(c.fn, {S("a"), S("b")})
                             : Call(c.fn, {S("a"), S("b"), R(5)});
    ExpectError(c.message);
    // A failed call returns neither a number nor text: both views of the result are empty.
    EXPECT_EQ(r.Real(), 0) << c.fn;
    EXPECT_EQ(r.Str(), "") << c.fn;
  }
  // Closing when no file is open raises no error.
  Call("ini_close");
  ExpectNoErrors();
}

TEST_F(Ini, APathIsRefusedAndThePreviousFileStaysOpen) {
  WriteFile("first.ini", "[s]\r\nk=1\r\n");
  WriteFile("sub/other.ini", "[s]\r\nk=2\r\n");
  Call("ini_open", {S("first.ini")});
  // Backslash, slash and drive-letter paths are all refused, even though sub/other.ini really
  // exists.
  for (const char* bad : {"sub\\other.ini", "sub/other.ini", "C:\\x.ini"}) {
    Call("ini_open", {S(bad)});
    ExpectError("INI files must be located in the same directory as the program");
  }
  // The refused opens did not replace first.ini, which still gives its value.
  EXPECT_EQ(Call("ini_read_string", {S("s"), S("k"), S("")}).String(), "1");
  ExpectNoErrors();
}

TEST_F(Ini, SeesChangesMadeByOthersAndReportsFailedWrites) {
  WriteFile("shared.ini", "[s]\r\nk=1\r\n");
  Call("ini_open", {S("shared.ini")});
  EXPECT_EQ(Call("ini_read_string", {S("s"), S("k"), S("")}).String(), "1");
  ::unlink("shared.ini");
  WriteFile("shared.ini", "[s]\r\nk=22\r\n");
  EXPECT_EQ(Call("ini_read_string", {S("s"), S("k"), S("")}).String(), "22");
  Call("ini_write_string", {S("s"), S("j"), S("3")});
  // The write builds on the file's current content, k=22, so the other process's change is kept.
  EXPECT_EQ(ReadFile("shared.ini"), "[s]\r\nk=22\r\nj=3\r\n");
  ExpectNoErrors();

  if (::geteuid() != 0) {  // root may write anywhere
    ::chmod(Dir().c_str(), 0555);
    Call("ini_write_string", {S("s"), S("k"), S("lost?")});
    ExpectError("Cannot write INI file shared.ini");
    ::chmod(Dir().c_str(), 0755);
    EXPECT_EQ(ReadFile("shared.ini"), "[s]\r\nk=22\r\nj=3\r\n");
    EXPECT_EQ(Call("ini_read_string", {S("s"), S("k"), S("")}).String(), "22");
  }
  // A folder cannot be written as an INI file.
  ::mkdir("dir.ini", 0777);
  // Opening a folder name gives no error. Only the write reports one, as the single expected
  // message shows.
  Call("ini_open", {S("dir.ini")});
  Call("ini_write_string", {S("s"), S("k"), S("v")});
  ExpectError("Cannot write INI file dir.ini");
}

TEST_F(Ini, WorksInSecureMode) {
  SecureModeFlag() = true;
  // Secure mode does not block INI files in the program's folder. The write creates the file with
  // CRLF line ends.
  Call("ini_open", {S("secure.ini")});
  Call("ini_write_real", {S("a"), S("b"), R(2)});
  EXPECT_EQ(ReadFile("secure.ini"), "[a]\r\nb=2\r\n");
  ExpectNoErrors();
}

}  // namespace
}  // namespace kv::test
