/*
 * Checks the data-file record, which holds a file entry's two names, size and flags, an optional
 * content stream and export settings. kvgame::WriteDataFileRecord writes the record and
 * CDataFile::Read reads it back. MakeFile moves every field away from its default so the round
 * trip shows each one survives. The other tests check the defaults, that content travels only when
 * both data_held and stored are set, that empty content still counts, that a wrong version returns
 * false, and that every truncated record throws ReadError.
 */
#include "resources/data_file.h"

#include <gtest/gtest.h>

#include "base/stream.h"
#include "records.h"

namespace {

kv::CStream Written(const kv::CDataFile& f) {
  kv::CStream s;
  kvgame::WriteDataFileRecord(s, f);
  s.SetPosition(0);
  return s;
}

kv::CDataFile MakeFile() {
  kv::CDataFile f;
  f.file_name = "data\\level1.txt";
  f.second_name = "C:\\source\\level1.txt";
  f.data_held = true;
  f.size = 5;
  f.stored = true;
  // The content includes a zero byte and 0xFF, so the round trip covers both ends of the byte
  // range.
  f.data = std::make_unique<kv::CStream>(std::vector<uint8_t>{'a', 0, 'b', 0xFF, '\n'});
  // The export fields are set opposite to the defaults checked in DefaultsBeforeReading, so a
  // field that Read skipped would be noticed.
  f.export_kind = 3;
  f.export_folder = "exported";
  f.overwrite = true;
  f.free_after_export = false;
  f.remove_at_end = false;
  return f;
}

TEST(DataFileRecord, RoundTripKeepsEveryField) {
  kv::CDataFile f = MakeFile();
  kv::CStream s = Written(f);
  kv::CDataFile r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.file_name, f.file_name);
  EXPECT_EQ(r.second_name, f.second_name);
  EXPECT_TRUE(r.data_held);
  EXPECT_EQ(r.size, 5);
  EXPECT_TRUE(r.stored);
  ASSERT_TRUE(r.HoldsData());
  EXPECT_EQ(r.data->Bytes(), f.data->Bytes());
  // The content stream comes back rewound to position 0, ready to read.
  EXPECT_EQ(r.data->Position(), 0u);
  EXPECT_EQ(r.export_kind, 3);
  EXPECT_EQ(r.export_folder, "exported");
  EXPECT_TRUE(r.overwrite);
  EXPECT_FALSE(r.free_after_export);
  EXPECT_FALSE(r.remove_at_end);
}

TEST(DataFileRecord, DefaultsBeforeReading) {
  kv::CDataFile f;
  EXPECT_FALSE(f.data_held);
  EXPECT_FALSE(f.stored);
  EXPECT_EQ(f.size, 0);
  EXPECT_EQ(f.export_kind, 2);
  EXPECT_FALSE(f.overwrite);
  EXPECT_TRUE(f.free_after_export);
  EXPECT_TRUE(f.remove_at_end);
  EXPECT_FALSE(f.HoldsData());
}

// The content travels only when both the data-held and the stored flag are set.
TEST(DataFileRecord, ContentOnlyWithBothFlags) {
  struct Case {
    bool held, stored, holds;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    kv::CDataFile f = MakeFile();
    f.data_held = c.held;
    f.stored = c.stored;
    kv::CStream s = Written(f);
    kv::CDataFile r;
    ASSERT_TRUE(r.Read(s));
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(r.HoldsData(), c.holds) << c.held << c.stored;
    EXPECT_EQ(r.export_folder, "exported");  // the fields after the content line up
  }
}

// An empty content is still content: the record holds (empty) data.
TEST(DataFileRecord, EmptyContent) {
  kv::CDataFile f = MakeFile();
  // Both flags stay set but there is no stream, so the writer writes a zero-length content and the
  // reader returns an empty stream.
  f.data.reset();
  kv::CStream s = Written(f);
  kv::CDataFile r;
  ASSERT_TRUE(r.Read(s));
  ASSERT_TRUE(r.HoldsData());
  EXPECT_EQ(r.data->Size(), 0u);
}

TEST(DataFileRecord, WrongVersionFails) {
  kv::CStream s;
  // A version other than the one Read expects makes Read return false rather than throw.
  s.WriteInteger(700);
  s.SetPosition(0);
  kv::CDataFile r;
  EXPECT_FALSE(r.Read(s));
}

TEST(DataFileRecord, EveryTruncationIsAReadError) {
  // Copies the bytes out before the temporary stream is destroyed.
  auto bytes = Written(MakeFile()).Bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    kv::CDataFile r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

}  // namespace
