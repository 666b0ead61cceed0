// Fonts: the font record with its glyph table and alpha bitmap.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "encode.h"
#include "base/stream.h"
#include "records.h"
#include "resources/font.h"

namespace {

using kv::CFont;
using kv::CStream;

// Every glyph-table entry gets a value derived from its code c, including negatives for y and
// offset, so entries read in the wrong order show up. The 5 x 3 bitmap takes 15 bytes, one per
// pixel.
CFont Sample() {
  CFont f;
  // The \xE9 byte is above 127, so the round trip covers a name byte outside ASCII.
  f.name = "Comic Sans \xE9";
  f.size = 17;
  f.bold = true;
  f.italic = true;
  f.first = 20;
  f.last = 200;
  for (int c = 0; c < 256; ++c) {
    f.glyph_x[c] = c * 3;
    f.glyph_y[c] = -c;
    f.glyph_width[c] = c % 7;
    f.glyph_height[c] = 12 + c % 3;
    f.glyph_shift[c] = c ^ 0x55;
    f.glyph_offset[c] = c - 128;
  }
  f.bitmap_width = 5;
  f.bitmap_height = 3;
  for (int i = 0; i < 15; ++i) f.bitmap.push_back(uint8_t(i * 17));
  return f;
}

CStream Written(const CFont& f) {
  CStream s;
  kvgame::WriteFontRecord(s, f);
  s.SetPosition(0);
  return s;
}

// The record up to its bitmap, then the given size and raw block.
CStream WithBitmap(int32_t w, int32_t h, const std::vector<uint8_t>& block) {
  CFont f = Sample();
  f.bitmap_width = f.bitmap_height = 0;
  f.bitmap.clear();
  CStream s = Written(f);
  s.Bytes().resize(s.Size() - 12);  // drop the empty size and block
  // Writing resumes at the end, where the shortened record now stops.
  s.SetPosition(s.Size());
  s.WriteInteger(w);
  s.WriteInteger(h);
  kvgame::WriteBlock(s, block);
  s.SetPosition(0);
  return s;
}

TEST(FontRecord, RoundTripKeepsEveryField) {
  const CFont src = Sample();
  CStream s = Written(src);
  CFont got;
  // Both are set beforehand, so the test can see Read reset them to -1.
  got.texture = 9;
  got.sprite = 4;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_EQ(got.name, src.name);
  EXPECT_EQ(got.size, 17);
  EXPECT_TRUE(got.bold);
  EXPECT_TRUE(got.italic);
  EXPECT_EQ(got.first, 20);
  EXPECT_EQ(got.last, 200);
  EXPECT_EQ(got.glyph_x, src.glyph_x);
  EXPECT_EQ(got.glyph_y, src.glyph_y);
  EXPECT_EQ(got.glyph_width, src.glyph_width);
  EXPECT_EQ(got.glyph_height, src.glyph_height);
  EXPECT_EQ(got.glyph_shift, src.glyph_shift);
  EXPECT_EQ(got.glyph_offset, src.glyph_offset);
  EXPECT_EQ(got.bitmap_width, 5);
  EXPECT_EQ(got.bitmap_height, 3);
  EXPECT_EQ(got.bitmap, src.bitmap);
  EXPECT_EQ(got.sprite, -1);
  EXPECT_EQ(got.texture, -1);
}

TEST(FontRecord, LongerBitmapBlockKeepsOnlyThePicture) {
  // A 2 x 2 picture with a 6-byte block: Read keeps the first 4 bytes as the picture and still
  // consumes the whole block.
  CStream s = WithBitmap(2, 2, {1, 2, 3, 4, 5, 6});
  CFont got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(got.bitmap, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(s.Remaining(), 0u);
}

TEST(FontRecord, BitmapSizeThatTheBlockCannotHoldThrows) {
  struct Case {
    const char* what;
    int32_t w, h;
    std::vector<uint8_t> block;
  };
  // No size fits its block. 4 x 4 needs 16 bytes but only 15 are given, and negative or INT32_MAX
  // sizes must throw rather than be used.
  const std::vector<Case> cases = {
      {"block shorter than the picture", 4, 4, std::vector<uint8_t>(15, 1)},
      {"negative width", -4, 4, std::vector<uint8_t>(16, 1)},
      {"both negative", -4, -4, std::vector<uint8_t>(16, 1)},
      {"huge picture", INT32_MAX, INT32_MAX, std::vector<uint8_t>(16, 1)},
  };
  for (const Case& c : cases) {
    CStream s = WithBitmap(c.w, c.h, c.block);
    CFont got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << c.what;
  }
}

TEST(FontRecord, WrongVersionFails) {
  CStream s = Written(Sample());
  // Flips bit 1 of the first byte, which is the low byte of the record's version integer.
  s.Bytes()[0] ^= 2;
  CFont got;
  EXPECT_FALSE(got.Read(s));
}

TEST(FontRecord, EveryTruncationThrows) {
  const CStream full = Written(Sample());
  for (size_t len = 0; len < full.Size(); ++len) {
    CStream s(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + len));
    CFont got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << "length " << len;
  }
}

TEST(FontRecord, WriterRefusesABitmapSmallerThanItsSize) {
  CFont f = Sample();
  // The bitmap is one byte short of 5 x 3, so the writer throws invalid_argument instead of
  // producing a record the reader would reject.
  f.bitmap.pop_back();
  CStream s;
  EXPECT_THROW(kvgame::WriteFontRecord(s, f), std::invalid_argument);
}

}  // namespace
