/*
 * Checks that the extension section reader returns exactly what the writer produced. Packages are
 * built in memory, written with a seed, read back into a vector that already holds a stale
 * package, and compared field by field. Other tests write the section by hand, integer by integer,
 * to pin the byte layout, how versions are handled, which fields are normalised and how truncated
 * or damaged input fails. The reader must consume exactly the section's bytes and report problems
 * through its result code or by throwing kv::ReadError.
 */
#include "extensions/extension_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "encode.h"
#include "extension_writer.h"
#include "base/stream.h"
#include "records.h"

namespace {

using Packages = std::vector<std::unique_ptr<kv::CExtensionPackage>>;

// Copies the characters byte for byte with no terminator, so the result can be used directly as
// file contents.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Names come from the id, so each function in a file is distinct, and argument kinds alternate 1,
// 2, 1, ... from slot 0, so a round trip that shifted or dropped a slot would show.
kv::CExtensionFunction MakeFunction(int32_t id, int32_t argc) {
  kv::CExtensionFunction f;
  f.name = "fn_" + std::to_string(id);
  f.external_name = "export_" + std::to_string(id);
  f.calling_convention = 12;
  f.id = id;
  f.argument_count = argc;
  for (int i = 0; i < kv::CExtensionFunction::kArgumentKinds; ++i) f.argument_kinds[i] = 1 + i % 2;
  f.result_kind = 1;
  return f;
}

// Files of every kind; the kind-3 file comes first, so the first stored contents
// belong to the file after it.
std::unique_ptr<kv::CExtensionPackage> MakePackage(const std::string& name) {
  auto p = std::make_unique<kv::CExtensionPackage>();
  p->name = name;
  p->folder = name + "_folder";
  kv::CExtensionFile none;
  none.file_name = "readme.txt";
  none.kind = kv::kExtensionNoData;
  kv::CExtensionFile lib;
  lib.file_name = "native.dll";
  lib.kind = kv::kExtensionLibrary;
  lib.init_function = "fn_1";
  lib.final_function = "fn_2";
  lib.functions = {MakeFunction(1, 2), MakeFunction(2, 0), MakeFunction(40, 3)};
  lib.constants = {{"NATIVE_VERSION", "3"}, {"NATIVE_NAME", "\"n\""}};
  // The zero and high bytes make sure stored contents are treated as binary and are not cut at a
  // zero byte.
  lib.contents = {0x7F, 'E', 'L', 'F', 0, 1, 2, 0xFE};
  kv::CExtensionFile script;
  script.file_name = "funcs.kvs";
  script.kind = kv::kExtensionScript;
  script.functions = {MakeFunction(7, 1)};
  // The CRLF line endings must come back unchanged.
  script.contents = Text("#define export_7\r\nreturn argument0 * 2;\r\n");
  kv::CExtensionFile plain;
  plain.file_name = "empty.dat";
  plain.kind = kv::kExtensionPlain;  // contents may be empty
  // ExpectSamePackage compares files by index, so this order is what the read side must keep.
  p->files = {none, lib, script, plain};
  return p;
}

// Rewinds to position 0 so the caller can read the section at once.
kv::CStream Section(const Packages& packages, int32_t seed = 4242) {
  kv::CStream s;
  kvgame::WriteExtensionSection(s, packages, seed);
  s.SetPosition(0);
  return s;
}

// The ASSERTs on the sizes return from this helper when the counts differ, so the loops below
// never index past the shorter vector.
void ExpectSamePackage(const kv::CExtensionPackage& a, const kv::CExtensionPackage& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.folder, b.folder);
  ASSERT_EQ(a.files.size(), b.files.size());
  for (size_t i = 0; i < a.files.size(); ++i) {
    const kv::CExtensionFile& x = a.files[i];
    const kv::CExtensionFile& y = b.files[i];
    EXPECT_EQ(x.file_name, y.file_name);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.init_function, y.init_function);
    EXPECT_EQ(x.final_function, y.final_function);
    EXPECT_EQ(x.contents, y.contents) << x.file_name;
    ASSERT_EQ(x.functions.size(), y.functions.size());
    for (size_t k = 0; k < x.functions.size(); ++k) {
      const kv::CExtensionFunction& f = x.functions[k];
      const kv::CExtensionFunction& g = y.functions[k];
      EXPECT_EQ(f.name, g.name);
      EXPECT_EQ(f.external_name, g.external_name);
      EXPECT_EQ(f.calling_convention, g.calling_convention);
      EXPECT_EQ(f.id, g.id);
      EXPECT_EQ(f.argument_count, g.argument_count);
      EXPECT_EQ(f.argument_kinds, g.argument_kinds);
      EXPECT_EQ(f.result_kind, g.result_kind);
    }
    ASSERT_EQ(x.constants.size(), y.constants.size());
    for (size_t k = 0; k < x.constants.size(); ++k) {
      EXPECT_EQ(x.constants[k].name, y.constants[k].name);
      EXPECT_EQ(x.constants[k].value, y.constants[k].value);
    }
  }
}

TEST(ExtensionSection, RoundTripKeepsEveryPackageAndItsContents) {
  Packages w;
  w.push_back(MakePackage("first"));
  w.push_back(MakePackage("second"));
  w[1]->files[1].contents.assign(100000, 0xAB);  // larger than one inflate chunk
  // Zero, a negative value and INT32_MAX check that the seed is stored and applied across its
  // whole range, sign included.
  for (int32_t seed : {0, 4242, -7, std::numeric_limits<int32_t>::max()}) {
    kv::CStream s = Section(w, seed);
    s.SetPosition(s.Size());
    s.WriteInteger(987654);  // the next section
    s.SetPosition(0);
    Packages r;
    // The stale entry checks that reading replaces the output instead of appending to it.
    r.push_back(MakePackage("stale"));
    ASSERT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::Ok) << seed;
    EXPECT_EQ(s.ReadInteger(), 987654) << "section not consumed exactly, seed " << seed;
    ASSERT_EQ(r.size(), 2u);
    ExpectSamePackage(*r[0], *w[0]);
    ExpectSamePackage(*r[1], *w[1]);
  }
}

TEST(ExtensionSection, EmptySectionIsTwoIntegers) {
  // With no packages the section is only a version integer and a count of 0.
  kv::CStream s = Section({});
  EXPECT_EQ(s.Size(), 8u);
  Packages r;
  r.push_back(MakePackage("stale"));
  EXPECT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::Ok);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(s.Position(), 8u);
}

// The contents block holds the seed, then the compressed blocks, encoded from offset 5:
// the byte right after the seed is stored as it is.
TEST(ExtensionSection, ContentsBlockLayout) {
  kv::CExtensionPackage p;
  p.name = "p";
  p.folder = "f";
  kv::CExtensionFile f;
  f.file_name = "a.txt";
  f.kind = kv::kExtensionPlain;
  f.contents = Text("hello hello hello");
  p.files = {f};
  const int32_t seed = 31337;
  kv::CStream s;
  kvgame::WriteExtensionPackage(s, p, seed);

  // Builds the expected unencoded block: the seed in 4 little-endian bytes (31337 = 0x7A69 gives
  // 69 7A 00 00), the compressed length in 4 bytes, then the compressed bytes.
  auto z = kvgame::Deflate(f.contents.data(), f.contents.size());
  std::vector<uint8_t> plain;
  for (int i = 0; i < 4; ++i) plain.push_back(uint8_t(uint32_t(seed) >> (8 * i)));
  for (int i = 0; i < 4; ++i) plain.push_back(uint8_t(uint32_t(z.size()) >> (8 * i)));
  plain.insert(plain.end(), z.begin(), z.end());
  ASSERT_GE(s.Size(), plain.size() + 4);
  // The block sits at the very end of the package, just after its own 4-byte length, which is read
  // here in host byte order.
  std::vector<uint8_t> raw(s.Bytes().end() - plain.size(), s.Bytes().end());
  int32_t stored_len = 0;
  std::memcpy(&stored_len, &*(s.Bytes().end() - plain.size() - 4), 4);
  EXPECT_EQ(size_t(stored_len), plain.size());
  // Offsets 0 to 4 are the seed and the low byte of the compressed length, left unencoded.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(raw[i], plain[i]) << i;
  size_t differing = 0;
  for (size_t i = 5; i < raw.size(); ++i) differing += raw[i] != plain[i];
  // This only requires most of the bytes after offset 5 to change. It does not check how they are
  // encoded.
  EXPECT_GT(differing, (raw.size() - 5) / 2);  // the rest is encoded
}

// A package whose files are all of kind 3 still carries the block with the seed.
TEST(ExtensionSection, PackageWithoutContents) {
  Packages w;
  // A default package with two default files, both then set to the no-data kind.
  w.push_back(std::make_unique<kv::CExtensionPackage>());
  w[0]->files.resize(2);
  w[0]->files[0].kind = kv::kExtensionNoData;
  w[0]->files[1].kind = kv::kExtensionNoData;
  kv::CStream s = Section(w, 5);
  // The last Integers: block length 4, then the seed as stored.
  ASSERT_GE(s.Size(), 8u);
  // Copies the last 8 bytes into a stream of their own, so they can be read without moving the
  // main stream's position.
  kv::CStream tail(std::vector<uint8_t>(s.Bytes().end() - 8, s.Bytes().end()));
  EXPECT_EQ(tail.ReadInteger(), 4);
  EXPECT_EQ(tail.ReadInteger(), 5);
  Packages r;
  ASSERT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::Ok);
  EXPECT_EQ(s.Position(), s.Size());
  ASSERT_EQ(r[0]->files.size(), 2u);
  // A no-data file reads back with no contents, even though the block is present.
  EXPECT_TRUE(r[0]->files[1].contents.empty());
}

TEST(ExtensionSection, WrongVersions) {
  {
    kv::CStream s;
    // Section version 800 with a count of 0. The reader must reject it and must still clear the
    // stale output.
    s.WriteInteger(800);
    s.WriteInteger(0);
    s.SetPosition(0);
    Packages r;
    r.push_back(MakePackage("stale"));
    EXPECT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::BadSectionVersion);
    EXPECT_TRUE(r.empty());
  }
  {
    Packages w;
    w.push_back(MakePackage("ok"));
    kv::CStream good = Section(w);
    kv::CStream s;
    s.WriteInteger(700);
    s.WriteInteger(2);
    // Skips the good section's 8-byte header, so only the first package's bytes follow the count
    // of 2 written here.
    s.Write(good.Data() + 8, good.Size() - 8);  // the first package
    s.WriteInteger(600);                         // the second has another version
    s.SetPosition(0);
    Packages r;
    // A bad version inside a package is reported as BadPackage, not as BadSectionVersion.
    EXPECT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::BadPackage);
  }
}

// A file, function or constant record of another version stays empty, and reading goes
// on with the next field of the record around it.
TEST(ExtensionSection, OtherRecordVersionsStayEmpty) {
  // Writes by hand, in the reader's order: section version and count, package version, name and
  // folder, then the file count.
  kv::CStream s;
  s.WriteInteger(700);
  s.WriteInteger(1);
  s.WriteInteger(700);
  s.WriteString("pkg");
  s.WriteString("dir");
  s.WriteInteger(2);
  s.WriteInteger(699);  // file 0: not read further
  s.WriteInteger(700);  // file 1
  // File 1 gives its name, kind, init and final function names, then its function count.
  s.WriteString("lib.dll");
  s.WriteInteger(kv::kExtensionLibrary);
  s.WriteString("");
  s.WriteString("");
  s.WriteInteger(2);
  s.WriteInteger(701);  // function 0: not read further
  s.WriteInteger(700);  // function 1
  // Function 1 gives its name, external name, calling convention 0, id 3, argument count 1, 17
  // argument kinds and result kind 2. The constant count of 2 follows.
  s.WriteString("f");
  s.WriteString("g");
  s.WriteInteger(0);
  s.WriteInteger(3);
  s.WriteInteger(1);
  for (int i = 0; i < 17; ++i) s.WriteInteger(1);
  s.WriteInteger(2);
  s.WriteInteger(2);
  s.WriteInteger(0);    // constant 0: not read further
  s.WriteInteger(700);  // constant 1
  s.WriteString("K");
  s.WriteString("1");
  // Builds the contents block the way the writer does: seed 0, the compressed contents, encoding
  // from offset 5, all wrapped in a block with its length. The contents end up with file 1, the
  // library.
  kv::CStream raw;
  raw.WriteInteger(0);
  kvgame::WriteCompressedBlock(raw, Text("lib bytes"));
  kvgame::SeedEncode(raw, 0, 5, 0);
  kvgame::WriteBlock(s, raw.Bytes());
  s.SetPosition(0);

  Packages r;
  ASSERT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::Ok);
  EXPECT_EQ(s.Position(), s.Size());
  const auto& files = r[0]->files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].file_name.empty());
  EXPECT_EQ(files[0].kind, 0);
  EXPECT_TRUE(files[0].contents.empty());
  EXPECT_EQ(files[1].file_name, "lib.dll");
  ASSERT_EQ(files[1].functions.size(), 2u);
  // A function record of another version keeps argument count -1 and result kind 2, and the next
  // function is still read correctly.
  EXPECT_EQ(files[1].functions[0].argument_count, -1);
  EXPECT_EQ(files[1].functions[0].result_kind, 2);
  EXPECT_EQ(files[1].functions[1].name, "f");
  EXPECT_EQ(files[1].functions[1].id, 3);
  ASSERT_EQ(files[1].constants.size(), 2u);
  EXPECT_TRUE(files[1].constants[0].name.empty());
  EXPECT_EQ(files[1].constants[1].name, "K");
  EXPECT_EQ(files[1].contents, Text("lib bytes"));
}

// Names are trimmed, an empty external name takes the name, five or more arguments
// are all reals, and a result kind outside 1 to 2 is a real.
TEST(ExtensionSection, FunctionFieldsAreNormalised) {
  // Each case gives the stored name, external name, argument count and result kind, then the
  // values expected after reading.
  struct Case {
    std::string name, external;
    int32_t argc, result;
    std::string want_name, want_external;
    int32_t want_kind0, want_result;
  } cases[] = {
      {"  spaced\t", "\r\n ext \n", 2, 1, "spaced", "ext", 1, 1},
      {"same", "", 1, 2, "same", "same", 1, 2},
      {"blank_ext", " \t ", 0, 0, "blank_ext", "blank_ext", 1, 2},
      {"six", "six", 6, 3, "six", "six", 2, 2},
      {"five", "five", 5, -1, "five", "five", 2, 2},
      {"four", "four", 4, 1, "four", "four", 1, 1},
      {"\xA0high\xA0", "x", 1, 1, "\xA0high\xA0", "x", 1, 1},  // only spaces and controls go
  };
  for (const Case& c : cases) {
    auto p = std::make_unique<kv::CExtensionPackage>();
    kv::CExtensionFile f;
    f.kind = kv::kExtensionLibrary;
    kv::CExtensionFunction fn;
    fn.name = c.name;
    fn.external_name = c.external;
    fn.argument_count = c.argc;
    fn.argument_kinds.fill(1);
    fn.result_kind = c.result;
    f.functions = {fn};
    p->files = {f};
    Packages w;
    w.push_back(std::move(p));
    kv::CStream s = Section(w);
    Packages r;
    ASSERT_EQ(kv::ReadExtensionSection(s, r), kv::ExtensionSectionResult::Ok);
    const kv::CExtensionFunction& g = r[0]->files[0].functions[0];
    EXPECT_EQ(g.name, c.want_name) << c.name;
    EXPECT_EQ(g.external_name, c.want_external) << c.name;
    // Every argument slot is checked, not only the first, even though the expected field ends in
    // 0.
    for (int32_t k : g.argument_kinds) EXPECT_EQ(k, c.want_kind0) << c.name;
    EXPECT_EQ(g.result_kind, c.want_result) << c.name;
  }
}

TEST(ExtensionSection, EveryTruncationIsAReadError) {
  Packages w;
  w.push_back(MakePackage("p"));
  auto bytes = Section(w).Bytes();
  // Every prefix shorter than the full section must throw, from the empty stream to one byte
  // short.
  for (size_t n = 0; n < bytes.size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    Packages r;
    EXPECT_THROW(kv::ReadExtensionSection(s, r), kv::ReadError) << "length " << n;
  }
}

// Counts the data cannot hold are refused before anything is allocated; a damaged
// contents block fails like any other read.
TEST(ExtensionSection, DamagedData) {
  {
    kv::CStream s;
    s.WriteInteger(700);
    // A package count of INT32_MAX, with only one more integer of data after it.
    s.WriteInteger(std::numeric_limits<int32_t>::max());
    s.WriteInteger(700);
    s.SetPosition(0);
    Packages r;
    EXPECT_THROW(kv::ReadExtensionSection(s, r), kv::ReadError);
  }
  {
    kv::CStream s;
    s.WriteInteger(700);
    s.WriteInteger(1);
    s.WriteInteger(700);
    s.WriteString("p");
    s.WriteString("f");
    // A file count of 2^30 inside an otherwise valid package header.
    s.WriteInteger(1 << 30);
    s.WriteInteger(700);
    s.SetPosition(0);
    Packages r;
    EXPECT_THROW(kv::ReadExtensionSection(s, r), kv::ReadError);
  }
  {
    Packages w;
    w.push_back(MakePackage("p"));
    auto bytes = Section(w).Bytes();
    bytes[bytes.size() - 6] ^= 0x5A;  // inside the last compressed block
    // A second flipped byte makes it unlikely that the damage goes unnoticed.
    bytes[bytes.size() - 20] ^= 0x5A;
    kv::CStream s(bytes);
    Packages r;
    EXPECT_THROW(kv::ReadExtensionSection(s, r), kv::ReadError);
  }
}

TEST(ExtensionPackage, DefaultFolderIsTempAndANumber) {
  // Fifty separate default constructions, so the rule is checked on more than one folder name.
  for (int i = 0; i < 50; ++i) {
    kv::CExtensionPackage p;
    // rfind with start 0 checks only that the name begins with "temp".
    ASSERT_EQ(p.folder.rfind("temp", 0), 0u) << p.folder;
    std::string digits = p.folder.substr(4);
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << p.folder;
    // The number after the prefix is at most 998.
    EXPECT_LE(std::stoi(digits), 998);
  }
}

}  // namespace
