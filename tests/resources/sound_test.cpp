// Sounds: the sound record, with and without the sound file's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/stream.h"
#include "records.h"
#include "resources/sound.h"

namespace {

using kv::CSound;
using kv::CStream;

// Every field is set away from the values Clear() restores, and the data bytes include 0 and 255.
CSound Sample() {
  CSound s;
  s.kind = CSound::k3D;
  s.file_type = ".wav";
  s.file_name = "boom.wav";
  s.data = std::make_unique<CStream>(std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 1, 2, 255});
  s.effects = 64 + 1;
  s.volume = 0.25;
  s.pan = -0.75;
  s.preload = false;
  return s;
}

CStream Written(const CSound& r) {
  CStream s;
  kvgame::WriteSoundRecord(s, r);
  s.SetPosition(0);
  return s;
}

TEST(SoundRecord, RoundTripKeepsEveryFieldAndTheBytes) {
  const CSound src = Sample();
  CStream s = Written(src);
  CSound got;
  // sample and temporary_file are not in the record. Setting them before Read shows that Read
  // resets them to -1 and empty.
  got.sample = 3;
  got.temporary_file = "left over";
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_EQ(got.kind, CSound::k3D);
  EXPECT_EQ(got.file_type, ".wav");
  EXPECT_EQ(got.file_name, "boom.wav");
  ASSERT_NE(got.data, nullptr);
  EXPECT_EQ(got.data->Bytes(), src.data->Bytes());
  // The stream read back is rewound to its start, ready for whoever reads the sound's bytes.
  EXPECT_EQ(got.data->Position(), 0u);
  EXPECT_EQ(got.effects, 65);
  EXPECT_EQ(got.volume, 0.25);
  EXPECT_EQ(got.pan, -0.75);
  EXPECT_FALSE(got.preload);
  EXPECT_EQ(got.sample, -1);
  EXPECT_TRUE(got.temporary_file.empty());
}

// A null data pointer and an empty stream are recorded differently. Reading back gives null for
// the first and a zero-size stream for the second, and the fields after the data still line up.
TEST(SoundRecord, DataAbsentOrEmpty) {
  CSound none = Sample();
  none.data.reset();
  CStream s1 = Written(none);
  CSound got;
  ASSERT_TRUE(got.Read(s1));
  EXPECT_EQ(got.data, nullptr);
  EXPECT_EQ(got.volume, 0.25);

  CSound empty = Sample();
  empty.data = std::make_unique<CStream>();
  CStream s2 = Written(empty);
  // got is reused after the read that left data null, so this also shows that Read sets a new
  // stream in place of the null.
  ASSERT_TRUE(got.Read(s2));
  ASSERT_NE(got.data, nullptr);  // present, with no bytes
  EXPECT_EQ(got.data->Size(), 0u);
  EXPECT_EQ(s2.Remaining(), 0u);
}

TEST(SoundRecord, ClearRestoresTheDefaults) {
  CSound s = Sample();
  s.sample = 4;
  s.Clear();
  EXPECT_EQ(s.kind, -1);
  EXPECT_TRUE(s.file_type.empty());
  EXPECT_TRUE(s.file_name.empty());
  EXPECT_EQ(s.data, nullptr);
  EXPECT_TRUE(s.preload);
  EXPECT_EQ(s.effects, 0);
  EXPECT_EQ(s.volume, 1.0);
  EXPECT_EQ(s.pan, 0.0);
  EXPECT_EQ(s.sample, -1);
}

TEST(SoundRecord, WrongVersionFails) {
  CStream s = Written(Sample());
  // Flipping one bit of the version's second byte moves it off 800 while the rest of the record
  // stays well formed.
  s.Bytes()[1] ^= 1;
  CSound got;
  EXPECT_FALSE(got.Read(s));
}

TEST(SoundRecord, EveryTruncationThrows) {
  const CStream full = Written(Sample());
  for (size_t len = 0; len < full.Size(); ++len) {
    CStream s(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + len));
    CSound got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << "length " << len;
  }
}

TEST(SoundRecord, DataLengthBeyondTheRecordThrows) {
  CStream s;
  // A hand-built record whose Boolean before the length is true, so the reader takes the next
  // Integer as a byte count and must refuse one larger than what is left.
  s.WriteInteger(800);
  s.WriteInteger(0);
  s.WriteString(".wav");
  s.WriteString("a.wav");
  s.WriteBoolean(true);
  s.WriteInteger(0x7FFFFFFF);  // far more bytes than follow
  s.WriteInteger(0);
  s.SetPosition(0);
  CSound got;
  EXPECT_THROW(got.Read(s), kv::ReadError);
}

}  // namespace
