// Backgrounds: the record and its image.
#include <gtest/gtest.h>

#include <vector>

#include "base/bitmap.h"
#include "base/stream.h"
#include "records.h"
#include "resources/background.h"

namespace {

using kv::CBackground;
using kv::CStream;

// Writes a background with the game's record writer and rewinds the stream, so Read starts at the
// first byte.
CStream Written(const CBackground& b) {
  CStream s;
  kvgame::WriteBackgroundRecord(s, b);
  s.SetPosition(0);
  return s;
}

// A 3 x 2 picture in one colour, plus one pixel whose alpha byte is zero, so the round trip can
// show that pixel is kept unchanged.
CBackground Sample() {
  CBackground b;
  b.image.SetSizeAndFill(3, 2, 0x80112233);
  b.image.SetPixel(2, 1, 0x00FFFFFF);  // stays as stored: no transparency processing
  return b;
}

TEST(BackgroundRecord, RoundTripKeepsThePictureAsStored) {
  CStream s = Written(Sample());
  CBackground got;
  // Given a non-default value beforehand, so the test can see Read reset it to -1.
  got.texture = 5;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_EQ(got.Width(), 3);
  EXPECT_EQ(got.Height(), 2);
  EXPECT_EQ(got.image.Pixel(0, 0), 0x80112233u);
  EXPECT_EQ(got.image.Pixel(2, 1), 0x00FFFFFFu);
  EXPECT_EQ(got.texture, -1);
}

TEST(BackgroundRecord, EmptyPicture) {
  CStream s = Written(CBackground{});
  CBackground got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(got.Width(), 0);
  EXPECT_TRUE(got.image.Empty());
}

TEST(BackgroundRecord, WrongVersionsFail) {
  // The record's own version is 710; the image inside it has 800.
  for (size_t at : {size_t(0), size_t(4)}) {
    CStream s = Written(Sample());
    // Bytes 0 and 4 hold the low bytes of the two version integers. Flipping one bit in either
    // must make Read return false rather than throw.
    s.Bytes()[at] ^= 1;
    CBackground got;
    EXPECT_FALSE(got.Read(s)) << "version at " << at;
  }
  CStream s;
  s.WriteInteger(800);  // a sprite's version is not a background's
  CBackground().image.WriteImageRecord(s);
  s.SetPosition(0);
  CBackground got;
  EXPECT_FALSE(got.Read(s));
}

TEST(BackgroundRecord, EveryTruncationThrows) {
  const CStream full = Written(Sample());
  // Every strict prefix of a valid record, from zero bytes up to one byte short, must raise
  // ReadError rather than return false.
  for (size_t len = 0; len < full.Size(); ++len) {
    CStream s(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + len));
    CBackground got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << "length " << len;
  }
}

}  // namespace
