/*
 * Pixel passes over 32-bit images that change the image in place. Each function walks the pixel
 * array row by row, with blue in the lowest byte and alpha in the top one. The helpers pull out
 * one channel and compare two pixels channel by channel against a tolerance. A pixel counts as
 * transparent exactly when its top byte is 0.
 */
#include "graphics/image_prep.h"

#include <algorithm>
#include <cstdlib>

#include "base/bitmap.h"

namespace kv {

namespace {

inline int Chan(uint32_t p, int shift) { return int((p >> shift) & 0xFFu); }

// Every colour channel must be within tol, and alpha only counts with with_alpha. Example: with
// tol 8, channels of 100 and 109 differ by 9, so the pixels do not match.
inline bool Near(uint32_t a, uint32_t b, int tol, bool with_alpha) {
  if (std::abs(Chan(a, 0) - Chan(b, 0)) > tol) return false;
  if (std::abs(Chan(a, 8) - Chan(b, 8)) > tol) return false;
  if (std::abs(Chan(a, 16) - Chan(b, 16)) > tol) return false;
  return !with_alpha || std::abs(Chan(a, 24) - Chan(b, 24)) <= tol;
}

}  // namespace

void MakeTransparent(TBitmap32& image, int tolerance) {
  if (image.Empty()) return;
  // The key is read once before the loop, so it stays fixed even though the bottom-left pixel
  // itself matches and is rewritten with alpha 0.
  const uint32_t key = image.Pixel(0, image.Height() - 1);
  uint32_t* p = image.Pixels();
  const size_t n = size_t(image.Width()) * size_t(image.Height());
  for (size_t i = 0; i < n; ++i)
    if (Near(p[i], key, tolerance, false)) p[i] = key & 0x00FFFFFFu;
}

void ReplaceColour(TBitmap32& image, uint32_t match, uint32_t replacement, int tolerance,
                   bool compare_alpha, bool set_alpha) {
  uint32_t* p = image.Pixels();
  const size_t n = size_t(image.Width()) * size_t(image.Height());
  for (size_t i = 0; i < n; ++i) {
    if (!Near(p[i], match, tolerance, compare_alpha)) continue;
    const uint32_t alpha = set_alpha ? (replacement & 0xFF000000u) : (p[i] & 0xFF000000u);
    p[i] = alpha | (replacement & 0x00FFFFFFu);
  }
}

void SmoothEdges(TBitmap32& image) {
  const int w = image.Width(), h = image.Height();
  uint32_t* p = image.Pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Only fully transparent pixels spread. A neighbour whose alpha drops from 32 to 0 becomes
      // transparent too, so it spreads once the scan reaches it. Alpha below 32 is left as it is.
      if ((p[size_t(y) * w + x] >> 24) != 0) continue;
      for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
          uint32_t& q = p[size_t(yy) * w + xx];
          const uint32_t a = q >> 24;
          if (a >= 32) q = ((a - 32) << 24) | (q & 0x00FFFFFFu);
        }
    }
}

void FillTransparentColours(TBitmap32& image) {
  const int w = image.Width(), h = image.Height();
  uint32_t* p = image.Pixels();
  auto visible = [&](int x, int y, uint32_t* out) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const uint32_t v = p[size_t(y) * w + x];
    if ((v >> 24) == 0) return false;
    *out = v;
    return true;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t& q = p[size_t(y) * w + x];
      if ((q >> 24) != 0) continue;
      uint32_t v;
      // The first visible neighbour in the order left, right, above, below wins. Filled pixels
      // keep alpha 0, so they never serve as a source later in the scan.
      if (visible(x - 1, y, &v) || visible(x + 1, y, &v) || visible(x, y - 1, &v) ||
          visible(x, y + 1, &v))
        q = v & 0x00FFFFFFu;
    }
}

void AlphaFromImage(TBitmap32& image, const TBitmap32& other) {
  const int w = std::min(image.Width(), other.Width());
  const int h = std::min(image.Height(), other.Height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t o = other.Pixel(x, y);
      const uint32_t sum = uint32_t(Chan(o, 0) + Chan(o, 8) + Chan(o, 16));
      const uint32_t q = image.Pixel(x, y);
      // Example: alpha 255 over a grey of 128 in every channel gives a sum of 384, and 255 x 384 /
      // 765 = 128. The product is at most 255 x 765, so it fits in 32 bits.
      const uint32_t a = (q >> 24) * sum / 765u;
      image.SetPixel(x, y, (a << 24) | (q & 0x00FFFFFFu));
    }
}

}  // namespace kv
