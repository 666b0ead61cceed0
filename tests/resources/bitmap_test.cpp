// TBitmap32: the image record, Windows bitmap files in every layout they come in, hostile
// bitmap headers, and the pixel operations.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encode.h"
#include "base/bitmap.h"
#include "base/stream.h"

namespace {

using kv::CStream;
using kv::TBitmap32;

// Copies the pixels as one flat vector of width times height entries, so whole pictures compare in
// one EXPECT_EQ. The size_t cast keeps the product out of int range.
std::vector<uint32_t> PixelsOf(const TBitmap32& b) {
  return std::vector<uint32_t>(b.Pixels(), b.Pixels() + size_t(b.Width()) * b.Height());
}

// Uses ASSERT on the sizes first, so the pixel comparison only runs on bitmaps of equal size.
void ExpectSame(const TBitmap32& a, const TBitmap32& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_EQ(PixelsOf(a), PixelsOf(b));
}

// Fills a w x h bitmap with values that vary with position and are XORed with salt, so different
// salts give different pictures.
TBitmap32 Pattern(int w, int h, uint32_t salt) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, (uint32_t(x * 7 + y * 131) * 2654435761u) ^ salt);
  return b;
}

// ---- image record --------------------------------------------------------------------

TEST(ImageRecord, RoundTripKeepsSizeAndEveryByte) {
  const TBitmap32 src = Pattern(5, 3, 0x5A5A5A5A);
  CStream s;
  src.WriteImageRecord(s);
  s.WriteInteger(4242);  // whatever follows must stay readable
  s.SetPosition(0);
  TBitmap32 got;
  ASSERT_TRUE(got.ReadImageRecord(s));
  ExpectSame(got, src);
  // Reading 4242 here proves ReadImageRecord stopped exactly at the end of its record.
  EXPECT_EQ(s.ReadInteger(), 4242);
}

TEST(ImageRecord, EmptyImageHasNoDataBlock) {
  CStream s;
  TBitmap32().WriteImageRecord(s);
  // An empty image writes only three integers (version, width and height), which is 12 bytes with
  // no data-length field or pixel bytes.
  EXPECT_EQ(s.Size(), 12u);
  s.SetPosition(0);
  // Starts non-empty, so the test proves that reading an empty record clears the old picture.
  TBitmap32 got = Pattern(2, 2, 1);
  ASSERT_TRUE(got.ReadImageRecord(s));
  EXPECT_TRUE(got.Empty());
  EXPECT_EQ(got.Width(), 0);
}

TEST(ImageRecord, WrongVersionIsFalseAndLeavesTheImage) {
  CStream s;
  // 710 is the background record's version, not the image's, so ReadImageRecord must refuse it.
  s.WriteInteger(710);
  s.WriteInteger(1);
  s.WriteInteger(1);
  s.SetPosition(0);
  TBitmap32 got = Pattern(2, 2, 9);
  const TBitmap32 before = got;
  EXPECT_FALSE(got.ReadImageRecord(s));
  // A wrong version returns false before anything is changed, unlike damaged sizes, which throw.
  ExpectSame(got, before);
}

TEST(ImageRecord, LongerDataIsSkippedPastThePixels) {
  CStream s;
  s.WriteInteger(800);
  s.WriteInteger(1);
  s.WriteInteger(1);
  // The declared data length is 12 for a 1 x 1 image. Only the first 4 bytes are the pixel, and
  // the other 8 must be skipped.
  s.WriteInteger(12);
  const uint8_t bytes[12] = {1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9};
  s.Write(bytes, 12);
  s.WriteInteger(77);
  s.SetPosition(0);
  TBitmap32 got;
  ASSERT_TRUE(got.ReadImageRecord(s));
  // Pixel bytes are read little-endian, so 01 02 03 04 becomes 0x04030201.
  EXPECT_EQ(got.Pixel(0, 0), 0x04030201u);
  EXPECT_EQ(s.ReadInteger(), 77);
}

TEST(ImageRecord, DamagedSizesThrowWithoutAllocating) {
  struct Case {
    const char* what;
    int32_t w, h, stored;
  };
  // No case can be consistent. For example, 4 x 4 needs 64 bytes but 60 are declared. For
  // 0x40000000 x 4, there are 2^32 pixels at 4 bytes each, which is 2^34 bytes, and that becomes 0
  // when truncated to 32 bits.
  const Case cases[] = {
      {"negative width", -2, 3, 24},
      {"both negative", -2, -3, 24},
      {"data shorter than the size", 4, 4, 60},
      {"negative data length", 1, 1, -4},
      {"huge size, data beyond the end", 65536, 65536, INT32_MAX},
      {"size whose byte count overflows 32 bits", 0x40000000, 4, 16},
  };
  for (const Case& c : cases) {
    CStream s;
    s.WriteInteger(800);
    s.WriteInteger(c.w);
    s.WriteInteger(c.h);
    s.WriteInteger(c.stored);
    // 64 zero bytes follow the header, so most cases fail on their sizes rather than on missing
    // bytes.
    s.Write(std::vector<uint8_t>(64, 0).data(), 64);
    s.SetPosition(0);
    TBitmap32 got;
    EXPECT_THROW(got.ReadImageRecord(s), kv::ReadError) << c.what;
  }
}

TEST(ImageRecord, EveryTruncationThrows) {
  CStream full;
  Pattern(3, 2, 7).WriteImageRecord(full);
  // Every prefix of a valid 3 x 2 record, the empty one included, must throw.
  for (size_t len = 0; len < full.Size(); ++len) {
    CStream s(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + len));
    TBitmap32 got;
    EXPECT_THROW(got.ReadImageRecord(s), kv::ReadError) << "length " << len;
  }
}

// ---- BMP files -----------------------------------------------------------------------

void Put16(std::vector<uint8_t>& o, uint32_t v) {
  // Appends v in little-endian order, low byte first, which is how every field in the file is laid
  // out.
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
// The 32-bit form of Put16, four bytes, low byte first.
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}

// Describes the headers that MakeBmp writes. The pixel data is passed separately, already in file
// order.
struct BmpSpec {
  int32_t w = 0, h = 0;  // h < 0: rows from the top
  uint16_t bpp = 24;
  // As the tests use it: 0 is plain, 1 and 2 are run-length coding for 8 and 4 bits, 3 is bit
  // fields, and 4 is JPEG.
  uint32_t compression = 0;
  uint32_t header = 40;               // 12 (core), 40, 108 or 124
  std::vector<uint32_t> palette;      // 0xRRGGBB
  std::vector<uint32_t> masks;        // r, g, b [, a]: in the header for 108/124, after it for 40
  // Written to the colours-used field. With 0, the palette must list 2^bits entries, which the
  // layout test's loop arranges.
  uint32_t clr_used = 0;
};

// A positional builder so each case fits on one line. The defaults give a plain 40-byte header
// with no palette or masks.
BmpSpec Spec(int32_t w, int32_t h, uint16_t bpp, uint32_t compression = 0, uint32_t header = 40,
             std::vector<uint32_t> palette = {}, std::vector<uint32_t> masks = {},
             uint32_t clr_used = 0) {
  BmpSpec b;
  b.w = w;
  b.h = h;
  b.bpp = bpp;
  b.compression = compression;
  b.header = header;
  b.palette = std::move(palette);
  b.masks = std::move(masks);
  b.clr_used = clr_used;
  return b;
}

// A bitmap file around the given pixel data (rows already in file order and padded).
std::vector<uint8_t> MakeBmp(const BmpSpec& b, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> hdr;
  // The 12-byte core header has 16-bit width and height fields and no compression, size or colour
  // fields.
  if (b.header == 12) {
    Put32(hdr, 12);
    Put16(hdr, uint32_t(b.w));
    Put16(hdr, uint32_t(b.h));
    Put16(hdr, 1);
    Put16(hdr, b.bpp);
  } else {
    Put32(hdr, b.header);
    Put32(hdr, uint32_t(b.w));
    Put32(hdr, uint32_t(b.h));
    Put16(hdr, 1);
    Put16(hdr, b.bpp);
    Put32(hdr, b.compression);
    // The image-size field is the byte length of data as passed in.
    Put32(hdr, uint32_t(data.size()));
    Put32(hdr, 2835);
    Put32(hdr, 2835);
    Put32(hdr, b.clr_used);
    Put32(hdr, 0);
    // Version 4 and 5 headers have four mask slots (red, green, blue and alpha) right after the
    // 40-byte part, set to zero when unused, and are then padded with zeros to the declared size.
    // A 40-byte header with bit fields gets its masks appended after it instead.
    if (b.header > 40) {
      for (size_t i = 0; i < 4; ++i) Put32(hdr, i < b.masks.size() ? b.masks[i] : 0);
      hdr.resize(b.header, 0);
    } else {
      for (uint32_t m : b.masks) Put32(hdr, m);
    }
  }
  // Each palette entry is stored blue, green, red, plus a fourth reserved byte, except in
  // core-header files, whose entries are three bytes.
  for (uint32_t c : b.palette) {
    hdr.push_back(uint8_t(c));
    hdr.push_back(uint8_t(c >> 8));
    hdr.push_back(uint8_t(c >> 16));
    if (b.header != 12) hdr.push_back(0xEE);  // reserved byte: never taken as alpha
  }
  // The 14-byte file header holds the signature, the total size, a reserved zero and the offset of
  // the pixel data. The data starts right after the headers and palette.
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, uint32_t(14 + hdr.size() + data.size()));
  Put32(out, 0);
  Put32(out, uint32_t(14 + hdr.size()));
  out.insert(out.end(), hdr.begin(), hdr.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The reference picture, rows from the top, 0xRRGGBB; channels are 0 or 255 so that
// 5- and 6-bit formats hold them exactly.
constexpr int kW = 3, kH = 2;
// Uses channels of only 0 or 255, so in 5-5-5, white 0xFFFFFF packs to 0x7FFF and unpacks back to
// 0xFFFFFF.
const uint32_t kRef[kH][kW] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0xFFFF00}};
const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00};

// Returns the colour's position in kPalette, or -1 if it is absent. Each colour in kRef is
// present, so black gives 0 and red gives 1.
int PaletteIndex(uint32_t c) {
  for (size_t i = 0; i < kPalette.size(); ++i)
    if (kPalette[i] == c) return int(i);
  return -1;
}

// Pixel rows of the reference picture in the given layout, bottom-up unless top_down.
std::vector<uint8_t> RefRows(int bpp, bool top_down, const std::vector<uint32_t>& masks = {}) {
  std::vector<uint8_t> out;
  // Rows are padded to a multiple of 4 bytes. For 3 pixels at 24 bits, (72 + 31) / 32 * 4 = 12
  // bytes. At 4 bits, (12 + 31) / 32 * 4 = 4 bytes.
  const size_t stride = ((size_t(kW) * bpp + 31) / 32) * 4;
  for (int k = 0; k < kH; ++k) {
    // Bottom-up files store the picture's last row first.
    const int y = top_down ? k : kH - 1 - k;
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = kRef[y][x];
      const uint32_t r = c >> 16, g = (c >> 8) & 255, b = c & 255;
      switch (bpp) {
        case 4:
          // Even columns go in the high nibble and odd columns in the low nibble, so 3 pixels take
          // two bytes.
          row[x / 2] |= uint8_t(PaletteIndex(c) << ((x & 1) ? 0 : 4));
          break;
        case 8:
          row[x] = uint8_t(PaletteIndex(c));
          break;
        case 16: {
          uint32_t v;
          // Without masks, 16 bits means 5-5-5 with red at bit 10. With masks, the tests use 5-6-5
          // with red at bit 11.
          if (masks.empty())
            v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
          else
            v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);  // 5-6-5
          row[2 * x] = uint8_t(v);
          row[2 * x + 1] = uint8_t(v >> 8);
          break;
        }
        // 24-bit pixels are stored in the order blue, green, red.
        case 24:
          row[3 * x] = uint8_t(b);
          row[3 * x + 1] = uint8_t(g);
          row[3 * x + 2] = uint8_t(r);
          break;
        case 32:
          if (masks.empty()) {
            // The fourth byte stays 0, giving an all-zero alpha channel, which ExpectReference
            // requires to decode as opaque.
            row[4 * x] = uint8_t(b);
            row[4 * x + 1] = uint8_t(g);
            row[4 * x + 2] = uint8_t(r);
          } else {  // alpha, blue, green, red from the low byte up: masks A=0xFF, B=0xFF00, ...
            row[4 * x] = 0;
            row[4 * x + 1] = uint8_t(b);
            row[4 * x + 2] = uint8_t(g);
            row[4 * x + 3] = uint8_t(r);
          }
          break;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Each decoded pixel must be its reference colour with alpha 0xFF, whatever the layout, because
// none of these files carries alpha.
void ExpectReference(const TBitmap32& got) {
  ASSERT_EQ(got.Width(), kW);
  ASSERT_EQ(got.Height(), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      EXPECT_EQ(got.Pixel(x, y), 0xFF000000u | kRef[y][x]) << "pixel " << x << "," << y;
}

TEST(BmpFile, EveryLayoutDecodesToTheSameOpaquePicture) {
  struct Case {
    const char* what;
    BmpSpec spec;
    std::vector<uint8_t> rows;
  };
  // In m32, red sits in the top byte and blue in the second-lowest byte, matching the byte order
  // RefRows writes for 32 bits with masks.
  const std::vector<uint32_t> m565 = {0xF800, 0x07E0, 0x001F};
  const std::vector<uint32_t> m32 = {0xFF000000, 0x00FF0000, 0x0000FF00};
  std::vector<Case> cases = {
      {"24 bits, bottom-up", Spec(kW, kH, 24), RefRows(24, false)},
      {"24 bits, top-down", Spec(kW, -kH, 24), RefRows(24, true)},
      {"8 bits with a palette", Spec(kW, kH, 8, 0, 40, kPalette), RefRows(8, false)},
      {"8 bits, palette size from the colours-used field",
       Spec(kW, kH, 8, 0, 40, kPalette, {}, uint32_t(kPalette.size())),
       RefRows(8, false)},
      {"4 bits with a palette", Spec(kW, kH, 4, 0, 40, kPalette), RefRows(4, false)},
      {"16 bits, 5-5-5", Spec(kW, kH, 16), RefRows(16, false)},
      {"16 bits, 5-6-5 bit fields", Spec(kW, kH, 16, 3, 40, {}, m565), RefRows(16, false, m565)},
      {"16 bits, bit fields in a version 5 header", Spec(kW, kH, 16, 3, 124, {}, m565),
       RefRows(16, false, m565)},
      {"32 bits, bit fields in an unusual order", Spec(kW, kH, 32, 3, 40, {}, m32),
       RefRows(32, false, m32)},
      {"32 bits with no alpha", Spec(kW, kH, 32), RefRows(32, false)},
      {"32 bits in a version 4 header", Spec(kW, kH, 32, 0, 108), RefRows(32, false)},
      {"core header, 24 bits", Spec(kW, kH, 24, 0, 12), RefRows(24, false)},
      {"core header, 8 bits with three-byte palette", Spec(kW, kH, 8, 0, 12, kPalette),
       RefRows(8, false)},
  };
  for (Case& c : cases) {
    // A 4-bit or 8-bit file with a short palette still lists 2^bits entries unless the
    // colours-used field says otherwise.
    if ((c.spec.bpp == 4 || c.spec.bpp == 8) && c.spec.clr_used == 0)
      c.spec.palette.resize(size_t(1) << c.spec.bpp, 0x123456);
    // SCOPED_TRACE labels every failure inside ExpectReference with the case name.
    SCOPED_TRACE(c.what);
    const auto file = MakeBmp(c.spec, c.rows);
    TBitmap32 got;
    ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
    ExpectReference(got);
  }
}

TEST(BmpFile, OneBitPicture) {
  // 10 x 2: top row alternates white and black, bottom row is all white.
  BmpSpec spec = Spec(10, 2, 1, 0, 40, {0x000000, 0xFFFFFF});
  // Each 10-pixel row is padded to 4 bytes, and the leftmost pixel is the most significant bit.
  // 0xFF 0xC0 sets all ten bits (index 1, white). 0xAA 0x80 sets bits 0, 2, 4, 6 and 8, so even
  // columns are white.
  std::vector<uint8_t> rows = {0xFF, 0xC0, 0, 0, 0xAA, 0x80, 0, 0};  // bottom row first
  const auto file = MakeBmp(spec, rows);
  TBitmap32 got;
  ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
  ASSERT_EQ(got.Width(), 10);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(got.Pixel(x, 0), (x % 2 == 0) ? 0xFFFFFFFFu : 0xFF000000u) << x;
    EXPECT_EQ(got.Pixel(x, 1), 0xFFFFFFFFu) << x;
  }
}

TEST(BmpFile, RunLengthEncoded8Bits) {
  // 4 x 3, rows from the bottom: a run of 4; an absolute run of 3 (padded) and a run of 1;
  // a delta of 2 columns, a run of 2 and the end of the bitmap.
  BmpSpec spec = Spec(4, 3, 8, 1, 40, {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF});
  spec.palette.resize(256, 0x123456);
  // The data is read as pairs of count and index. A zero count starts an escape: 0 ends the line,
  // 1 ends the bitmap, 2 is followed by a column and row delta, and 3 or more starts an absolute
  // run padded to an even byte count.
  const std::vector<uint8_t> data = {4, 1, 0, 0,                                  // bottom
                                     0, 3, 2, 3, 2, 0, 1, 1, 0, 0,                // middle
                                     0, 2, 2, 0, 2, 3, 0, 1};                     // top
  const auto file = MakeBmp(spec, data);
  TBitmap32 got;
  ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
  // The expected vector lists the top row first. The two pixels that the delta jumps over are
  // never written and come out as opaque black.
  const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, skipped = 0xFF000000;
  const std::vector<uint32_t> expect = {skipped, skipped, B, B,  //
                                        G,       B,       G, R,  //
                                        R,       R,       R, R};
  EXPECT_EQ(PixelsOf(got), expect);
}

TEST(BmpFile, RunLengthEncoded4Bits) {
  // 5 x 2: bottom row a run of alternating nibbles 1, 2; top row an absolute run of five
  // nibbles (three bytes, padded to four) and the end of the bitmap.
  BmpSpec spec = Spec(5, 2, 4, 2, 40, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  spec.palette.resize(16, 0x123456);
  // Bottom row: 5 with 0x12 alternates indexes 1 and 2, giving R G R G R, and 0 0 ends the line.
  // Top row: 0 5 starts an absolute run of five nibbles in 0x31 0x20 0x30, giving 3 1 2 0 3 (B R G
  // K B) plus a pad byte, and 0 1 ends the bitmap.
  const std::vector<uint8_t> data = {5, 0x12, 0, 0, 0, 5, 0x31, 0x20, 0x30, 0, 0, 1};
  const auto file = MakeBmp(spec, data);
  TBitmap32 got;
  ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
  const uint32_t K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
  const std::vector<uint32_t> expect = {B, R, G, K, B,  //
                                        R, G, R, G, R};
  EXPECT_EQ(PixelsOf(got), expect);
}

TEST(BmpFile, AlphaIsKeptWhenAnyPixelHasSome) {
  TBitmap32 src(2, 1);
  src.SetPixel(0, 0, 0x80FF0000);  // half-transparent red
  src.SetPixel(1, 0, 0x0000FF00);  // fully transparent green
  // Reads back what ToBmpBytes writes. Because one pixel has nonzero alpha, both the partial and
  // the zero alpha must survive.
  const auto file = src.ToBmpBytes();
  TBitmap32 got;
  ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
  ExpectSame(got, src);
}

TEST(BmpFile, AllZeroAlphaComesOutOpaque) {
  TBitmap32 src(2, 2);
  src.SetPixel(0, 0, 0x00112233);
  src.SetPixel(1, 1, 0x00445566);
  // Every alpha byte is zero, so the loader sets alpha to 0xFF throughout. Pixel (1,0) was never
  // set and shows black becoming opaque.
  const auto file = src.ToBmpBytes();
  TBitmap32 got;
  ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
  EXPECT_EQ(got.Pixel(0, 0), 0xFF112233u);
  EXPECT_EQ(got.Pixel(1, 0), 0xFF000000u);
  EXPECT_EQ(got.Pixel(1, 1), 0xFF445566u);
}

TEST(BmpFile, WrittenFileIsA32BitBottomUpBitmap) {
  TBitmap32 src(2, 2);
  src.SetPixel(0, 1, 0x11223344);  // bottom-left: first in the file
  const auto f = src.ToBmpBytes();
  // The file is 54 bytes of headers (14 for the file plus 40 for the info header), then 2 x 2 x 4
  // pixel bytes, with no palette or masks.
  ASSERT_EQ(f.size(), 54u + 16u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(f[28], 32);  // bits per pixel
  const uint8_t first[4] = {0x44, 0x33, 0x22, 0x11};
  // 0x11223344 is written little-endian, so 0x44 comes first.
  EXPECT_EQ(std::memcmp(f.data() + 54, first, 4), 0);
}

TEST(BmpFile, EmptyPictureGivesAnEmptyBitmap) {
  const auto file = TBitmap32().ToBmpBytes();
  TBitmap32 got = Pattern(2, 2, 3);
  ASSERT_TRUE(got.LoadBmpBytes(file.data(), file.size()));
  // A file written from an empty bitmap must load successfully and replace the 2 x 2 pattern with
  // an empty bitmap.
  EXPECT_TRUE(got.Empty());
}

TEST(BmpFile, HostileHeadersAreRefusedAndLeaveTheBitmap) {
  const auto good = MakeBmp(Spec(kW, kH, 24), RefRows(24, false));
  // Overwrites one 32-bit little-endian field of the good file, and with16 does the same for
  // 16-bit fields. The offsets used are 10 for the data offset, 14 for the header size, 18 for the
  // width, 22 for the height, 28 for the bit depth and 30 for the compression.
  auto with = [&](size_t at, uint32_t v) {
    auto f = good;
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    return f;
  };
  auto with16 = [&](size_t at, uint16_t v) {
    auto f = good;
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
    return f;
  };
  // 65536 x 65536 is 2^32 pixels. The pixel data holds only the end-of-bitmap escape, so the size
  // must be refused on its own.
  BmpSpec huge_rle = Spec(65536, 65536, 8, 1, 40);
  huge_rle.palette.resize(256, 0);
  BmpSpec huge_palette = Spec(kW, kH, 8, 0, 40);
  huge_palette.clr_used = 0xFFFFFFFF;  // entries beyond 256 are not read, but 256 must be there
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Each case breaks one thing. A height of 0x80000000 is INT32_MIN, which has no positive
  // counterpart as a top-down height.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"too short", {'B', 'M', 0, 0}},
      {"not a bitmap", with16(0, 0x5050)},
      {"unknown header size", with(14, 64)},
      {"data offset past the end", with(10, 0x7FFFFFF0)},
      {"width far larger than the data", with(18, 0x7FFFFFFF)},
      {"height far larger than the data", with(22, 0x7FFFFFFF)},
      {"smallest height", with(22, 0x80000000)},
      {"negative width", with(18, uint32_t(-3))},
      {"unsupported bit depth", with16(28, 2)},
      {"zero bit depth", with16(28, 0)},
      {"embedded JPEG", with(30, 4)},
      {"run-length coding with 24 bits", with(30, 1)},
      {"bit fields with 24 bits", with(30, 3)},
      {"run-length picture of 2^32 pixels", MakeBmp(huge_rle, {0, 1})},
      {"palette beyond the end", MakeBmp(huge_palette, {})},
      {"pixel rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) {
    // Starts from a pattern that must compare equal afterwards, so a refused file is shown to
    // leave the bitmap untouched.
    TBitmap32 got = Pattern(2, 2, 5);
    const TBitmap32 before = got;
    EXPECT_FALSE(got.LoadBmpBytes(c.bytes.data(), c.bytes.size())) << c.what;
    ExpectSame(got, before);
  }
}

TEST(BmpFile, TopDownRunLengthFilesAreRefused) {
  // A negative height with compression 1 makes this a top-down run-length file, which the loader
  // must refuse.
  BmpSpec spec = Spec(2, -2, 8, 1, 40);
  spec.palette.resize(256, 0);
  const auto file = MakeBmp(spec, {2, 1, 0, 1});
  TBitmap32 got;
  EXPECT_FALSE(got.LoadBmpBytes(file.data(), file.size()));
}

TEST(BmpFile, DamagedFilesNeverCrash) {
  // Every prefix and thousands of random byte changes of files in several layouts:
  // each either decodes to a consistent bitmap or is refused.
  BmpSpec rle = Spec(4, 3, 8, 1, 40);
  rle.palette.resize(256, 0x445566);
  BmpSpec pal4 = Spec(kW, kH, 4, 0, 40, kPalette);
  pal4.palette.resize(16, 0);
  const std::vector<std::vector<uint8_t>> seeds = {
      MakeBmp(Spec(kW, kH, 24), RefRows(24, false)),
      MakeBmp(pal4, RefRows(4, false)),
      MakeBmp(Spec(kW, kH, 16, 3, 40, {}, {0xF800, 0x07E0, 0x001F}),
              RefRows(16, false, {0xF800, 0x07E0, 0x001F})),
      MakeBmp(rle, {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1}),
      Pattern(3, 3, 11).ToBmpBytes(),
  };
  // A fixed seed makes every run change the same bytes, so any failure can be reproduced.
  std::mt19937 rng(1234);
  for (const auto& seed : seeds) {
    // Goes up to len == size, which covers the whole file as well as each prefix.
    for (size_t len = 0; len <= seed.size(); ++len) {
      TBitmap32 got;
      if (got.LoadBmpBytes(seed.data(), len)) {
        // An accepted prefix must still have a pixel buffer that matches its reported size.
        EXPECT_EQ(PixelsOf(got).size(), size_t(got.Width()) * size_t(got.Height()));
      }
    }
    for (int round = 0; round < 3000; ++round) {
      auto f = seed;
      const int changes = 1 + int(rng() % 4);
      // Overwrites 1 to 4 random bytes. A change may hit the same position twice or write the
      // value already there.
      for (int k = 0; k < changes; ++k) f[rng() % f.size()] = uint8_t(rng());
      TBitmap32 got;
      if (got.LoadBmpBytes(f.data(), f.size())) {
        // Every picture the loader accepts stays within kMaxRlePixels, whatever its layout.
        EXPECT_LE(uint64_t(got.Width()) * uint64_t(got.Height()), TBitmap32::kMaxRlePixels);
      }
    }
  }
}

// ---- optional bitmaps in a stream ------------------------------------------------------

TEST(OptionalBitmap, WrittenBitmapReadsBackAndAbsentOneIsNull) {
  const TBitmap32 src = Pattern(4, 3, 0x01000000);  // alpha bytes that are not all 0
  CStream s;
  // With nullptr, WriteBitmap writes a marker for an absent bitmap. ReadBitmap then returns
  // nullptr, and the integer after it still lines up.
  kvgame::WriteBitmap(s, &src);
  kvgame::WriteBitmap(s, nullptr);
  s.WriteInteger(99);
  s.SetPosition(0);
  auto got = s.ReadBitmap();
  ASSERT_NE(got, nullptr);
  ExpectSame(*got, src);
  EXPECT_EQ(s.ReadBitmap(), nullptr);
  EXPECT_EQ(s.ReadInteger(), 99);
}

TEST(OptionalBitmap, UndecodableContentIsNullAndSkipped) {
  CStream s;
  // Writes a presence flag of true followed by a compressed block that is not a bitmap. ReadBitmap
  // must consume the block and return null, so reading continues at 5.
  s.WriteBoolean(true);
  kvgame::WriteCompressedBlock(s, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
  s.WriteInteger(5);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadBitmap(), nullptr);
  EXPECT_EQ(s.ReadInteger(), 5);
}

// ---- pixel operations ----------------------------------------------------------------

TEST(BitmapOps, SizeFillAssignAndPixel) {
  TBitmap32 b;
  b.SetSizeAndFill(3, 2, 0xAABBCCDD);
  EXPECT_EQ(b.Pixel(2, 1), 0xAABBCCDDu);
  // Reads outside the bitmap return 0 instead of failing.
  EXPECT_EQ(b.Pixel(3, 0), 0u);
  EXPECT_EQ(b.Pixel(-1, 0), 0u);
  b.SetSizeAndFill(0, 5, 1);  // nothing
  EXPECT_EQ(b.Width(), 3);
  // A negative size is ignored as well, so the bitmap stays 3 x 2.
  b.SetSize(-1, 4);
  EXPECT_EQ(b.Height(), 2);

  TBitmap32 c = Pattern(2, 2, 4);
  // Assigning from nullptr changes nothing, while assigning an empty bitmap empties the target.
  c.Assign(nullptr);
  EXPECT_EQ(c.Width(), 2);
  c.Assign(&b);
  ExpectSame(c, b);
  const TBitmap32 empty;
  c.Assign(&empty);
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(c.Height(), 0);
}

TEST(BitmapOps, ResizeWithOneSampleSkipsTransparentSources) {
  TBitmap32 b(2, 1);
  b.SetPixel(0, 0, 0xFF112233);  // opaque A
  b.SetPixel(1, 0, 0x00445566);  // transparent B
  // With one sample per target pixel, targets 0 and 1 sample the opaque source and copy it.
  // Targets 2 and 3 sample the transparent source and come out as 0, not as its colour.
  b.Resize(4, 1, 1);
  EXPECT_EQ(PixelsOf(b), (std::vector<uint32_t>{0xFF112233, 0xFF112233, 0, 0}));
}

TEST(BitmapOps, ResizeAveragesSamplesRoundingHalvesToEven) {
  // 2 x 1 to 1 x 1 with 2 x 2 samples: both source pixels twice each.
  TBitmap32 b(2, 1);
  b.SetPixel(0, 0, 0xFF000001);
  b.SetPixel(1, 0, 0xFF000002);
  b.Resize(1, 1, 2);
  // blue: (1 + 1 + 2 + 2) / 4 = 1.5, to even 2; alpha 255.
  EXPECT_EQ(b.Pixel(0, 0), 0xFF000002u);

  TBitmap32 t(2, 1);
  t.SetPixel(0, 0, 0xFF000004);
  t.SetPixel(1, 0, 0x00000008);  // transparent: adds nothing, but still counts in n^2
  // Blue is (4 + 4 + 0 + 0) / 4 = 2, because the transparent pixel's value of 8 is left out.
  t.Resize(1, 1, 2);
  EXPECT_EQ(t.Pixel(0, 0), 0x80000002u);  // alpha 510 / 4 = 127.5 -> 128
}

TEST(BitmapOps, CopyRectClipsOnBothSides) {
  TBitmap32 src(8, 1);
  for (int x = 0; x < 8; ++x) src.SetPixel(x, 0, uint32_t(x + 1));
  TBitmap32 dst(8, 1);
  dst.CopyRect(&src, 0, 0, 6, 1, -3, 0);  // starts 3 further right, 3 narrower
  EXPECT_EQ(PixelsOf(dst), (std::vector<uint32_t>{4, 5, 6, 0, 0, 0, 0, 0}));

  TBitmap32 d2(4, 2);
  d2.CopyRect(&src, -2, 0, 10, 5, 0, 1);  // source clipped, then the target's edge
  // Trace: the source x of -2 clips to 0, dropping 2 columns and moving the target start from
  // column 0 to column 2. The 4-wide target then leaves 2 columns, so values 1 and 2 land at (2,1)
  // and (3,1).
  EXPECT_EQ(PixelsOf(d2), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 2}));

  TBitmap32 d3(4, 1);
  d3.CopyRect(nullptr, 0, 0, 4, 1, 0, 0);
  d3.CopyRect(&src, 0, 0, INT_MAX, INT_MAX, INT_MIN, 0);  // nothing left to copy
  // A null source and a span that clips away entirely both leave the target all zero, even with
  // INT_MAX and INT_MIN as inputs.
  EXPECT_EQ(PixelsOf(d3), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(BitmapOps, CopyRectWithinOneBitmapOverlapping) {
  TBitmap32 b(1, 4);
  for (int y = 0; y < 4; ++y) b.SetPixel(0, y, uint32_t(y + 1));
  // Source rows 0 to 2 go to rows 1 to 3 of the same bitmap. The result 1, 1, 2, 3 shows each row
  // is read before it is overwritten.
  b.CopyRect(&b, 0, 0, 1, 3, 0, 1);  // shift down by one
  EXPECT_EQ(PixelsOf(b), (std::vector<uint32_t>{1, 1, 2, 3}));
}

}  // namespace
