#include "platform/font_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using kv::platform::RasterFont;
using kv::platform::RasterFontRequest;

RasterFont Render(const RasterFontRequest& r) {
  RasterFont f;
  std::string error;
  EXPECT_TRUE(kv::platform::RasterizeFont(r, &f, &error)) << error;
  return f;
}

RasterFontRequest Request(const std::string& family, int size, bool bold = false, bool italic = false) {
  RasterFontRequest r;
  r.family = family;
  r.size = size;
  r.bold = bold;
  r.italic = italic;
  return r;
}

int MaxCoverage(const RasterFont& f, int c) {
  const auto& g = f.glyphs[size_t(c)];
  int m = 0;
  for (int y = g.y; y < g.y + g.height; ++y)
    for (int x = g.x; x < g.x + g.width; ++x)
      m = std::max(m, int(f.bitmap[size_t(y) * size_t(f.bitmap_width) + size_t(x)]));
  return m;
}

int SumShift(const RasterFont& f, const std::string& s) {
  int w = 0;
  for (unsigned char c : s) w += f.glyphs[c].shift;
  return w;
}

TEST(FontRasterizer, LaysOutTheRangeInCells) {
  RasterFontRequest r = Request("Arial", 12);
  r.first = 32;
  r.last = 127;
  const RasterFont f = Render(r);
  // 12 points at 96 pixels per inch: a 16-pixel em, a line a little higher.
  EXPECT_GE(f.line_height, 16);
  EXPECT_LE(f.line_height, 22);
  EXPECT_EQ(f.bitmap.size(), size_t(f.bitmap_width) * size_t(f.bitmap_height));
  // The width is a doubling of 128 and at least the height.
  EXPECT_GE(f.bitmap_width, f.bitmap_height);
  EXPECT_EQ(f.bitmap_width % 128, 0);
  EXPECT_EQ(f.bitmap_width & (f.bitmap_width - 1), 0);
  for (int c = 0; c < 256; ++c) {
    const auto& g = f.glyphs[size_t(c)];
    if (c < 32 || c > 127) {
      EXPECT_EQ(g.width, 0) << c;
      EXPECT_EQ(g.shift, 0) << c;
      continue;
    }
    EXPECT_EQ(g.height, f.line_height) << c;
    EXPECT_GE(g.width, 1) << c;
    EXPECT_GE(g.x, 0) << c;
    EXPECT_LE(g.x + g.width, f.bitmap_width) << c;
    EXPECT_LE(g.y + g.height, f.bitmap_height) << c;
    // Cells never overlap: each starts after the previous one in its row, or a row lower.
    if (c > 32) {
      const auto& p = f.glyphs[size_t(c - 1)];
      EXPECT_TRUE((g.y == p.y && g.x >= p.x + p.width + 1) || (g.x == 0 && g.y == p.y + f.line_height + 1)) << c;
    }
  }
  EXPECT_EQ(f.glyphs[' '].width, 1);  // no black box: one pixel of cell
  EXPECT_EQ(MaxCoverage(f, ' '), 0);
  EXPECT_GT(MaxCoverage(f, 'A'), 200);
  EXPECT_GT(f.glyphs[' '].shift, 0);
  EXPECT_GT(f.glyphs['W'].shift, f.glyphs['i'].shift);
  // The black box of 'W' lies about at the pen; that of 'j' may reach left of it.
  EXPECT_LE(std::abs(f.glyphs['W'].offset), 2);
  EXPECT_LE(f.glyphs['j'].offset, 1);
  EXPECT_FALSE(f.used_file.empty());
}

TEST(FontRasterizer, UnknownNamesFallBackToDejaVuSans) {
  for (const char* name : {"No Such Font Anywhere", ""}) {
    const RasterFont f = Render(Request(name, 10));
    EXPECT_EQ(f.used_family, "DejaVu Sans") << name;
    int index = -1;
    EXPECT_FALSE(kv::platform::MatchFontFile(name, false, false, &index).empty()) << name;
    EXPECT_EQ(index, 0);
  }
}

TEST(FontRasterizer, StylesChangeTheGlyphs) {
  const RasterFont regular = Render(Request("DejaVu Sans", 14));
  const RasterFont bold = Render(Request("DejaVu Sans", 14, true));
  const RasterFont italic = Render(Request("DejaVu Sans", 14, false, true));
  const std::string text = "The quick brown fox";
  EXPECT_GT(SumShift(bold, text), SumShift(regular, text));
  EXPECT_NE(italic.used_file, regular.used_file);
  EXPECT_NE(bold.used_file, regular.used_file);
  // Bigger sizes give bigger glyphs.
  const RasterFont big = Render(Request("DejaVu Sans", 28));
  EXPECT_GT(big.line_height, regular.line_height * 3 / 2);
  EXPECT_GT(SumShift(big, text), SumShift(regular, text) * 3 / 2);
}

TEST(FontRasterizer, FamiliesMapToTheClosestInstalledFont) {
  // A monospaced request comes out monospaced, whatever the installed fonts are called.
  const RasterFont mono = Render(Request("Courier New", 12));
  for (int c = 33; c < 127; ++c) EXPECT_EQ(mono.glyphs[size_t(c)].shift, mono.glyphs['M'].shift) << c;
}

TEST(FontRasterizer, FontFilesAndOddRequests) {
  RasterFontRequest r = Request("", 12);
  r.file = kv::platform::MatchFontFile("DejaVu Sans Mono", false, false, nullptr);
  ASSERT_FALSE(r.file.empty());
  const RasterFont f = Render(r);
  EXPECT_EQ(f.used_family, "DejaVu Sans Mono");
  EXPECT_EQ(f.glyphs['i'].shift, f.glyphs['W'].shift);

  RasterFontRequest missing = Request("", 12);
  missing.file = "/nonexistent/font.ttf";
  RasterFont out;
  std::string error;
  EXPECT_FALSE(kv::platform::RasterizeFont(missing, &out, &error));
  EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;

  // The whole 8-bit range, a size of zero and a huge size all render within bounds.
  RasterFontRequest all = Request("Arial", 0);
  all.first = -10;
  all.last = 1000;
  const RasterFont small = Render(all);
  EXPECT_GE(small.line_height, 1);
  EXPECT_GT(small.glyphs[255].height, 0);
  EXPECT_GT(small.glyphs[0x80].shift, 0);  // the euro sign of the 8-bit code page
  all.size = 2147483647;
  const RasterFont huge = Render(all);
  EXPECT_LE(huge.line_height, 400);
  EXPECT_LE(huge.bitmap_width, 16384);
  // An empty range still gives one empty row.
  RasterFontRequest none = Request("Arial", 12);
  none.first = 100;
  none.last = 50;
  const RasterFont empty = Render(none);
  EXPECT_EQ(empty.bitmap_height, empty.line_height + 1);
}

}  // namespace
