/*
 * Runs each image preparation routine on a small hand-built bitmap and checks single pixels
 * afterwards. The assertions read the top byte of each pixel as alpha. Row builds the one-row
 * inputs.
 */
#include <gtest/gtest.h>

#include "base/bitmap.h"
#include "graphics/image_prep.h"

using kv::TBitmap32;

namespace {

// Builds a bitmap one pixel high with the given values from left to right. For example, Row({a,
// b}) puts a at (0,0) and b at (1,0).
TBitmap32 Row(std::initializer_list<uint32_t> px) {
  TBitmap32 b(int(px.size()), 1);
  int x = 0;
  for (uint32_t p : px) b.SetPixel(x++, 0, p);
  return b;
}

TEST(ImagePrepTest, MakeTransparentUsesTheBottomLeftPixelAsKey) {
  // The key is pixel (0,1), the bottom-left of this 3x2 bitmap. 0xFF112131 is 1 away from it in
  // each colour channel, so it counts as a match at tolerance 1. 0xFF132333 is 3 away, so it does
  // not match. At tolerance 0 only exact matches count.
  TBitmap32 b(3, 2);
  b.SetSizeAndFill(3, 2, 0xFF102030u);
  b.SetPixel(1, 0, 0xFF112131u);  // within tolerance 1
  b.SetPixel(2, 0, 0xFF132333u);  // not
  TBitmap32 exact = b;
  kv::MakeTransparent(b, 1);
  EXPECT_EQ(b.Pixel(0, 1), 0x00102030u);
  EXPECT_EQ(b.Pixel(1, 0), 0x00102030u);  // takes the key's colour too
  EXPECT_EQ(b.Pixel(2, 0), 0xFF132333u);
  kv::MakeTransparent(exact, 0);
  EXPECT_EQ(exact.Pixel(1, 0), 0xFF112131u);
}

TEST(ImagePrepTest, ReplaceColourWithAndWithoutAlpha) {
  // The first call compares alpha and keeps each pixel's own alpha, so only pixel 0 changes. The
  // second call ignores alpha and writes the new alpha too. At tolerance 1 it catches both
  // 0x40FF0000 and 0x80FE0000.
  TBitmap32 b = Row({0x80FF0000u, 0x40FF0000u, 0x80FE0000u});
  kv::ReplaceColour(b, 0x80FF0000u, 0x1100FF00u, 0, true, false);
  EXPECT_EQ(b.Pixel(0, 0), 0x8000FF00u);  // colour replaced, alpha kept
  EXPECT_EQ(b.Pixel(1, 0), 0x40FF0000u);  // alpha differs
  EXPECT_EQ(b.Pixel(2, 0), 0x80FE0000u);
  kv::ReplaceColour(b, 0x00FF0000u, 0x110000FFu, 1, false, true);
  EXPECT_EQ(b.Pixel(1, 0), 0x110000FFu);
  EXPECT_EQ(b.Pixel(2, 0), 0x110000FFu);
}

TEST(ImagePrepTest, SmoothEdgesTakes32PerTransparentNeighbour) {
  // Diagonal neighbours count, so (1,1) touches both corners and loses 64. Pixel (1,2), with alpha
  // 0x10, does not lower (0,2).
  TBitmap32 b(3, 3);
  b.SetSizeAndFill(3, 3, 0xFF808080u);
  b.SetPixel(0, 0, 0x00000000u);
  b.SetPixel(2, 0, 0x00000000u);
  b.SetPixel(1, 2, 0x10808080u);  // below 32: left alone
  kv::SmoothEdges(b);
  EXPECT_EQ(b.Pixel(1, 0) >> 24, 255u - 64);  // next to both transparent pixels
  EXPECT_EQ(b.Pixel(1, 1) >> 24, 255u - 64);
  EXPECT_EQ(b.Pixel(0, 1) >> 24, 255u - 32);
  EXPECT_EQ(b.Pixel(0, 2) >> 24, 255u);
  EXPECT_EQ(b.Pixel(1, 2) >> 24, 0x10u);
}

TEST(ImagePrepTest, FillTransparentColoursFromVisibleNeighbours) {
  // Each transparent pixel gets the colour of a visible neighbour and keeps alpha 0. Pixel 3 skips
  // its freshly filled left neighbour and takes 0x445566 from its right.
  TBitmap32 b = Row({0x00000000u, 0xFF112233u, 0x00000000u, 0x00000000u, 0xFF445566u});
  kv::FillTransparentColours(b);
  EXPECT_EQ(b.Pixel(0, 0), 0x00112233u);  // from the right
  EXPECT_EQ(b.Pixel(2, 0), 0x00112233u);  // from the left first
  EXPECT_EQ(b.Pixel(3, 0), 0x00445566u);  // a filled pixel does not spread
}

TEST(ImagePrepTest, AlphaFromImageOverTheCommonRectangle) {
  // The mask's 0x808080 sums to 384 out of 765, which gives alpha 255*384/765 = 128. Row 1 lies
  // outside the one-row mask and keeps 255.
  TBitmap32 b(2, 2);
  b.SetSizeAndFill(2, 2, 0xFF000000u);
  TBitmap32 mask = Row({0xFFFFFFFFu, 0xFF808080u});
  kv::AlphaFromImage(b, mask);
  EXPECT_EQ(b.Pixel(0, 0) >> 24, 255u);
  EXPECT_EQ(b.Pixel(1, 0) >> 24, 255u * 384 / 765);
  EXPECT_EQ(b.Pixel(0, 1) >> 24, 255u);  // outside the other image
}

}  // namespace
