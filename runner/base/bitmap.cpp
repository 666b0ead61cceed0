/*
 * Keeps a picture as width x height 0xAARRGGBB values, row y at y * width, with row 0 at the top
 * as ToBmpBytes writes it. SetSize, CopyRect and Resize reshape the pixels in place, and Resize
 * averages n x n point samples per output pixel. ReadImageRecord and WriteImageRecord move the
 * pixels as raw bytes behind a version, the two sizes and a byte count. LoadBmpBytes decodes
 * Windows bitmaps (core and information headers, palettes, RLE4 and RLE8, bit fields) into a
 * separate vector and replaces the bitmap only on success. ToBmpBytes writes the pixels back as an
 * uncompressed 32-bit bitmap.
 */
#include "base/bitmap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/stream.h"

namespace kv {

// Pixels are kept as 0xAARRGGBB values; on a little-endian host their bytes are blue,
// green, red, alpha, which is exactly the order of the image record and of 32-bit BMP
// rows, so both are copied as they stand.
static_assert(std::endian::native == std::endian::little, "pixel bytes assume little-endian");

namespace {

// This is the first integer of every image record; ReadImageRecord rejects any other value.
constexpr int32_t kImageVersion = 800;

// Little-endian reads assembled byte by byte, so they work at any alignment.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

void Put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}

// One colour channel of a bit-field pixel: where it sits and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;  // largest value of the field; 0 for an absent channel

  // The shift is the count of trailing zeros and the width runs up to the highest set bit; for
  // 0x03E0 that gives shift 5, width 5 and max 31.
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    int bits = 32 - std::countl_zero(m >> shift);
    max = (uint64_t(1) << bits) - 1;
  }
  // The field scaled to 0..255, rounded.
  uint32_t Get(uint32_t v) const {
    if (!max) return 0;
    uint64_t x = (v & mask) >> shift;
    if (max == 255) return uint32_t(x);
    // Rounded scaling to 0..255: for max 31 and x = 16, (4080 + 15) / 31 gives 132.
    return uint32_t((x * 255 + max / 2) / max);
  }
};

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6 };

}  // namespace

// shrink_to_fit also gives the memory back, not only the pixels.
void TBitmap32::Clear() {
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
}

// Sizes below 1 are ignored, and an unchanged size keeps the pixels; any other size gives all-zero
// pixels.
void TBitmap32::SetSize(int w, int h) {
  if (w < 1 || h < 1 || (w == width_ && h == height_)) return;
  pixels_.assign(size_t(w) * size_t(h), 0);
  width_ = w;
  height_ = h;
}

// Unlike SetSize, this fills the pixels even when the size is unchanged.
void TBitmap32::SetSizeAndFill(int w, int h, uint32_t value) {
  if (w < 1 || h < 1) return;
  SetSize(w, h);
  std::fill(pixels_.begin(), pixels_.end(), value);
}

void TBitmap32::Assign(const TBitmap32* other) {
  if (!other || other == this) return;
  if (other->Empty()) {
    Clear();
    return;
  }
  width_ = other->width_;
  height_ = other->height_;
  pixels_ = other->pixels_;
}

uint32_t TBitmap32::Pixel(int x, int y) const {
  // Coordinates outside the picture read as 0.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[size_t(y) * width_ + x];
}

// The source is clipped first (a negative origin shifts the destination, then the source extent
// limits the size), then the destination likewise; for example sx = -3 with w = 10 becomes SX = 0,
// W = 7 and DX = dx + 3.
void TBitmap32::CopyRect(const TBitmap32* src, int sx, int sy, int w, int h, int dx, int dy) {
  if (!src) return;
  // 64-bit arithmetic: the clipping below must not overflow on extreme arguments.
  int64_t SX = sx, SY = sy, W = w, H = h, DX = dx, DY = dy;
  if (SX < 0) { DX -= SX; W += SX; SX = 0; }
  if (SY < 0) { DY -= SY; H += SY; SY = 0; }
  W = std::min<int64_t>(W, src->width_ - SX);
  H = std::min<int64_t>(H, src->height_ - SY);
  if (DX < 0) { SX -= DX; W += DX; DX = 0; }
  if (DY < 0) { SY -= DY; H += DY; DY = 0; }
  W = std::min<int64_t>(W, width_ - DX);
  H = std::min<int64_t>(H, height_ - DY);
  if (W < 1 || H < 1) return;
  // The source may be this bitmap: memmove keeps overlapping rows right when the rows
  // are walked away from the overlap.
  const bool up = src == this && DY > SY;
  for (int64_t k = 0; k < H; ++k) {
    int64_t r = up ? H - 1 - k : k;
    const uint32_t* from = src->pixels_.data() + (SY + r) * src->width_ + SX;
    uint32_t* to = pixels_.data() + (DY + r) * width_ + DX;
    std::memmove(to, from, size_t(W) * 4);
  }
}

void TBitmap32::Resize(int w, int h, int samples) {
  if (w < 1 || h < 1 || (w == width_ && h == height_)) return;
  const int64_t n = std::max(samples, 1);
  // The copy is taken before SetSize, which replaces the pixel vector.
  const TBitmap32 source(*this);
  const int64_t sw = source.width_, sh = source.height_;
  SetSize(w, h);
  // An empty source grows into an all-zero bitmap of the new size.
  if (source.Empty()) {
    std::fill(pixels_.begin(), pixels_.end(), 0u);
    return;
  }
  const double n2 = double(n * n);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t i = 0; i < n; ++i) {
        // floor((x + i / n) * sw / w) kept exact in integers.
        const int64_t px = (x * n + i) * sw / (w * n);
        for (int64_t j = 0; j < n; ++j) {
          const int64_t py = (y * n + j) * sh / (h * n);
          const uint32_t v = source.pixels_[size_t(py * sw + px)];
          // A sample with zero alpha adds nothing to any channel, yet the divisor stays n * n.
          if ((v >> 24) == 0) continue;
          for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xFF;
        }
      }
      uint32_t out = 0;
      for (int c = 0; c < 4; ++c) out |= uint32_t(std::nearbyint(double(sum[c]) / n2)) << (8 * c);
      pixels_[size_t(y * w + x)] = out;
    }
  }
}

// A wrong version returns false with only the version read and the bitmap untouched; a zero-sized
// record clears the bitmap and reads no byte count.
bool TBitmap32::ReadImageRecord(CStream& s) {
  if (s.ReadInteger() != kImageVersion) return false;
  Clear();
  const int32_t w = s.ReadInteger();
  const int32_t h = s.ReadInteger();
  if (w < 0 || h < 0) throw ReadError("image with a negative size");
  const uint64_t count = uint64_t(w) * uint64_t(h);
  if (count == 0) return true;
  const int32_t stored = s.ReadInteger();
  const uint64_t need = count * 4;
  // A byte count beyond the pixels is allowed, and the surplus is skipped after the pixels are
  // read.
  if (stored < 0 || uint64_t(stored) < need) throw ReadError("image data shorter than its size");
  if (uint64_t(stored) > s.Remaining()) throw ReadError("image data beyond the end");
  pixels_.resize(size_t(count));
  s.ReadExact(pixels_.data(), size_t(need));
  s.Skip(size_t(stored) - size_t(need));
  width_ = w;
  height_ = h;
  return true;
}

void TBitmap32::WriteImageRecord(CStream& s) const {
  s.WriteInteger(kImageVersion);
  s.WriteInteger(width_);
  s.WriteInteger(height_);
  // An empty bitmap writes no byte count, which matches the reader's zero-size path.
  if (pixels_.empty()) return;
  s.WriteInteger(static_cast<int32_t>(pixels_.size() * 4));
  s.Write(pixels_.data(), pixels_.size() * 4);
}

bool TBitmap32::LoadBmpBytes(const uint8_t* d, size_t n) {
  // 26 bytes cover the 14-byte file header and the smallest (12-byte) information header; anything
  // unsupported returns false and leaves the bitmap unchanged.
  if (!d || n < 14 + 12 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t off_bits = U32(d + 10);
  const uint32_t hsize = U32(d + 14);
  const uint8_t* hd = d + 14;

  int64_t w = 0, hgt = 0;
  int bpp = 0;
  uint32_t comp = kBiRgb, clr_used = 0;
  uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
  // The 12-byte core header holds 16-bit sizes; the other accepted sizes are the longer
  // information headers.
  const bool core = hsize == 12;
  if (core) {
    w = U16(hd + 4);
    hgt = U16(hd + 6);
    bpp = U16(hd + 10);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
  } else if (hsize == 40 || hsize == 52 || hsize == 56 || hsize == 108 || hsize == 124) {
    if (n < 14 + size_t(hsize)) return false;
    w = S32(hd + 4);
    hgt = S32(hd + 8);
    bpp = U16(hd + 14);
    comp = U32(hd + 16);
    clr_used = U32(hd + 32);
    // Headers of 52 bytes or more carry the colour masks inside them.
    if (hsize >= 52) {
      rmask = U32(hd + 40);
      gmask = U32(hd + 44);
      bmask = U32(hd + 48);
    }
    if (hsize >= 56) amask = U32(hd + 52);
  } else {
    return false;
  }
  size_t pos = 14 + size_t(hsize);

  switch (comp) {
    case kBiRgb:
      if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
      break;
    case kBiRle8:
      if (bpp != 8) return false;
      break;
    case kBiRle4:
      if (bpp != 4) return false;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (bpp != 16 && bpp != 32) return false;
      if (hsize == 40) {
        // The masks follow a plain information header.
        const size_t count = comp == kBiAlphaBitfields ? 4 : 3;
        if (n < pos + 4 * count) return false;
        rmask = U32(d + pos);
        gmask = U32(d + pos + 4);
        bmask = U32(d + pos + 8);
        if (count == 4) amask = U32(d + pos + 12);
        pos += 4 * count;
      }
      break;
    default:
      return false;  // embedded JPEG or PNG, or not a Windows bitmap at all
  }
  const bool rle = comp == kBiRle8 || comp == kBiRle4;
  const bool bitfields = comp == kBiBitfields || comp == kBiAlphaBitfields;

  // A negative height marks rows stored from the top; RLE data must run from the bottom.
  if (w < 0) return false;
  const bool top_down = hgt < 0;
  const int64_t H = top_down ? -hgt : hgt;
  if (top_down && rle) return false;
  if (w > INT32_MAX || H > INT32_MAX) return false;

  // The colour table: the converted pixels keep blue, green and red and get a fourth
  // byte of 0, whatever the table's reserved byte holds.
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    // A zero or oversized count means a full table; at 8 bpp with 16 entries used, 16 are read and
    // the other 240 stay 0.
    uint32_t entries = (clr_used == 0 || clr_used > full) ? full : clr_used;
    const size_t esize = core ? 3 : 4;
    // Dividing instead of multiplying keeps the bounds check from overflowing.
    if (pos > n || (n - pos) / esize < entries) return false;
    palette.resize(full, 0);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* e = d + pos + i * esize;
      palette[i] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    }
    pos += size_t(entries) * esize;
  }
  // An offset of 0 places the pixel data right after the colour table.
  const size_t data_at = off_bits ? size_t(off_bits) : pos;
  if (data_at > n) return false;

  if (w == 0 || H == 0) {  // an empty picture gives an empty bitmap
    Clear();
    return true;
  }

  // Rows are padded to whole 4-byte words: w = 5 at 24 bpp is 120 bits, which gives a 16-byte
  // stride.
  const uint64_t stride = ((uint64_t(w) * uint64_t(bpp) + 31) / 32) * 4;
  if (rle) {
    // Compressed data does not bound the picture's size, so kMaxRlePixels caps the allocation
    // instead.
    if (uint64_t(w) * uint64_t(H) > kMaxRlePixels) return false;
  } else if (stride * uint64_t(H) > n - data_at) {
    return false;  // also bounds the allocation by the size of the data
  }

  std::vector<uint32_t> px(size_t(w) * size_t(H), 0);
  const int W = int(w);
  // The file's first row goes to the picture's last row unless the rows run from the top.
  auto row_ptr = [&](int64_t file_row) {
    return px.data() + size_t(top_down ? file_row : H - 1 - file_row) * size_t(W);
  };

  if (rle) {
    // Rows run from the bottom; pixels the data skips stay 0.
    const bool rle8 = comp == kBiRle8;
    size_t p = data_at;
    int64_t x = 0, row = 0;
    // Pixels past the right edge or the last row are dropped, but x still advances.
    auto put = [&](uint32_t idx) {
      if (x < W && row < H) row_ptr(row)[x] = palette[idx];
      ++x;
    };
    // Decoding stops at the end-of-bitmap escape, at truncated data or after the last row.
    while (row < H && n - p >= 2) {
      const uint8_t a = d[p], b = d[p + 1];
      p += 2;
      if (a > 0) {
        // RLE4 alternates the high nibble, then the low one.
        for (int k = 0; k < a; ++k) put(rle8 ? b : ((k & 1) ? (b & 15) : (b >> 4)));
      } else if (b == 0) {
        x = 0;
        ++row;
      } else if (b == 1) {
        break;
      } else if (b == 2) {
        if (n - p < 2) break;
        x += d[p];
        row += d[p + 1];
        p += 2;
      } else {
        const size_t bytes = rle8 ? b : (size_t(b) + 1) / 2;
        if (n - p < bytes) break;
        for (int k = 0; k < b; ++k) {
          const uint8_t v = rle8 ? d[p + k] : d[p + k / 2];
          put(rle8 ? v : ((k & 1) ? (v & 15) : (v >> 4)));
        }
        // A 3-pixel RLE8 run uses 3 bytes and skips 4.
        p += bytes + (bytes & 1);  // absolute runs keep to 16-bit boundaries
        if (p > n) p = n;
      }
    }
  } else {
    // 16-bit pixels without masks are 5-5-5: 0x7C00 red, 0x03E0 green, 0x001F blue.
    if (bpp == 16 && !bitfields) {
      rmask = 0x7C00;
      gmask = 0x03E0;
      bmask = 0x001F;
    }
    if (bpp == 16) amask = 0;  // widening to 32 bits leaves the fourth byte 0
    if (bpp == 32 && bitfields && amask == 0 && (rmask | gmask | bmask) == 0x00FFFFFF)
      amask = 0xFF000000;  // 32-bit rows keep their fourth byte as they are
    const Channel cr(rmask), cg(gmask), cb(bmask), ca(amask);
    for (int64_t r = 0; r < H; ++r) {
      const uint8_t* s = d + data_at + size_t(r) * size_t(stride);
      uint32_t* o = row_ptr(r);
      switch (bpp) {
        case 1:
          // At 1 bpp the most significant bit is the leftmost pixel.
          for (int x = 0; x < W; ++x) o[x] = palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 4:
          for (int x = 0; x < W; ++x) o[x] = palette[(x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)];
          break;
        case 8:
          for (int x = 0; x < W; ++x) o[x] = palette[s[x]];
          break;
        case 24:
          for (int x = 0; x < W; ++x)
            o[x] = uint32_t(s[3 * x]) | uint32_t(s[3 * x + 1]) << 8 | uint32_t(s[3 * x + 2]) << 16;
          break;
        case 16:
          for (int x = 0; x < W; ++x) {
            const uint32_t v = U16(s + 2 * x);
            o[x] = cb.Get(v) | cg.Get(v) << 8 | cr.Get(v) << 16;
          }
          break;
        case 32:
          if (!bitfields) {
            // Plain 32-bit rows already hold blue, green, red and alpha, the pixel layout, so they
            // are copied as they stand.
            std::memcpy(o, s, size_t(W) * 4);
          } else {
            for (int x = 0; x < W; ++x) {
              const uint32_t v = U32(s + 4 * x);
              o[x] = cb.Get(v) | cg.Get(v) << 8 | cr.Get(v) << 16 | ca.Get(v) << 24;
            }
          }
          break;
      }
    }
  }

  // A picture without an alpha channel has only zero fourth bytes: it is opaque.
  if (std::none_of(px.begin(), px.end(), [](uint32_t v) { return (v >> 24) != 0; }))
    for (uint32_t& v : px) v |= 0xFF000000u;

  width_ = W;
  height_ = int(H);
  pixels_ = std::move(px);
  return true;
}

// A 54-byte header precedes the rows; 4-byte pixels need no row padding, and an empty bitmap gives
// the header alone with zero sizes.
std::vector<uint8_t> TBitmap32::ToBmpBytes() const {
  const uint32_t data_size = uint32_t(pixels_.size() * 4);
  std::vector<uint8_t> o;
  o.reserve(54 + data_size);
  // File header.
  o.push_back('B');
  o.push_back('M');
  Put32(o, 54 + data_size);
  Put32(o, 0);
  Put32(o, 54);
  // Information header: 32 bits per pixel, uncompressed, rows from the bottom.
  Put32(o, 40);
  Put32(o, uint32_t(width_));
  Put32(o, uint32_t(height_));
  Put16(o, 1);
  Put16(o, 32);
  Put32(o, kBiRgb);
  Put32(o, data_size);
  Put32(o, 2835);  // 72 dots per inch
  Put32(o, 2835);
  Put32(o, 0);
  Put32(o, 0);
  // A positive height in the header means rows from the bottom, so the last row is written first.
  for (int y = height_ - 1; y >= 0; --y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels_.data() + size_t(y) * width_);
    o.insert(o.end(), row, row + size_t(width_) * 4);
  }
  return o;
}

}  // namespace kv
