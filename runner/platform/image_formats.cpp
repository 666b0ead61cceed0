// The image formats besides BMP, PNG, JPEG and GIF: Targa, the portable any-maps, Windows
// icons, ZSoft Paintbrush (our own small readers) and TIFF (libtiff). Every reader checks
// the declared size against the pixel limit before it takes any pixel memory, and reads
// only within the bytes it was given.
#include "platform/image_formats.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "base/png_reader.h"
#include "platform/image_files.h"

namespace kv {
namespace {

// Both sides must lie between 1 and 2^31 - 1 and the area within the pixel limit; for example 8192
// x 8192 is exactly 2^26 and passes, while 8193 x 8192 is refused.
bool SizeOk(uint64_t w, uint64_t h) {
  return w >= 1 && h >= 1 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF && w * h <= kMaxImageFilePixels;
}

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Packs the channels as 0xAARRGGBB, so 0xFF000000u below is opaque black and 0xFFFFFFFFu opaque
// white.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// ---- Targa ----

bool DecodeTgaImpl(const uint8_t* d, size_t n, TBitmap32* out) {
  // Eighteen bytes is the fixed Targa header; the image ID of id_len bytes follows it.
  if (n < 18) return false;
  const uint32_t id_len = d[0], cmap_type = d[1], type = d[2];
  const uint32_t cmap_first = Le16(d + 3), cmap_len = Le16(d + 5), cmap_bits = d[7];
  const uint32_t w = Le16(d + 12), h = Le16(d + 14), bpp = d[16], desc = d[17];
  // Types 9, 10 and 11 are the run-length forms of 1 (colour-mapped), 2 (true colour) and 3
  // (grey).
  const bool rle = type >= 9 && type <= 11;
  const uint32_t base = rle ? type - 8 : type;
  if (base < 1 || base > 3 || !SizeOk(w, h) || cmap_type > 1) return false;
  if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  size_t pos = 18 + id_len;
  std::vector<uint32_t> palette;
  if (cmap_type == 1) {
    // Colour map entries of 15 or 16 bits take 2 bytes, 24 bits take 3, and 32 bits take 4; other
    // widths are refused.
    const size_t entry = (cmap_bits + 7) / 8;
    if (entry < 2 || entry > 4 || pos + entry * cmap_len > n) return false;
    // Sized to cmap_first + cmap_len so that indices below the first stored entry exist and read
    // as opaque black.
    palette.resize(cmap_first + cmap_len, 0xFF000000u);
    for (uint32_t i = 0; i < cmap_len; ++i) {
      const uint8_t* p = d + pos + i * entry;
      uint32_t c;
      if (entry == 2) {
        const uint32_t v = Le16(p);
        // Five bits per channel are stretched to eight: 31 gives 255, and 16 gives 16 * 255 / 31 =
        // 131.
        c = Argb(255, (v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31);
      } else {
        c = Argb(entry == 4 ? p[3] : 255, p[2], p[1], p[0]);
      }
      palette[cmap_first + i] = c;
    }
    pos += entry * cmap_len;
  }
  if (base == 1 && (palette.empty() || bpp != 8)) return false;
  const size_t bytes = (bpp + 7) / 8;
  // The low four bits of the descriptor count attribute bits; a 32-bit image that declares none is
  // read as opaque.
  const bool alpha = bpp == 32 && (desc & 15) != 0;
  auto pixel = [&](const uint8_t* p) -> uint32_t {
    // An index past the palette's end gives opaque black instead of reading outside it.
    if (base == 1) return p[0] < palette.size() ? palette[p[0]] : 0xFF000000u;
    if (base == 3) return Argb(255, p[0], p[0], p[0]);
    if (bytes == 2) {
      const uint32_t v = Le16(p);
      return Argb(255, (v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31);
    }
    // Targa stores blue, green, red and then alpha.
    return Argb(bytes == 4 ? (alpha ? p[3] : 255) : 255, p[2], p[1], p[0]);
  };
  // Pixels are first gathered in file order; the orientation bits are applied only once all of
  // them are read.
  std::vector<uint32_t> px(size_t(w) * h);
  size_t i = 0;
  while (i < px.size()) {
    if (!rle) {
      if (pos + bytes > n) return false;
      px[i++] = pixel(d + pos);
      pos += bytes;
      continue;
    }
    if (pos >= n) return false;
    const uint8_t head = d[pos++];
    // The low seven bits hold the count minus one: head 0x83 is a run of four copies of one pixel,
    // and head 0x02 is three literal pixels.
    const size_t count = size_t(head & 0x7F) + 1;
    if (head & 0x80) {
      if (pos + bytes > n) return false;
      const uint32_t c = pixel(d + pos);
      pos += bytes;
      // A run that reaches past the last pixel is cut short there.
      for (size_t k = 0; k < count && i < px.size(); ++k) px[i++] = c;
    } else {
      for (size_t k = 0; k < count && i < px.size(); ++k) {
        if (pos + bytes > n) return false;
        px[i++] = pixel(d + pos);
        pos += bytes;
      }
    }
  }
  TBitmap32 img;
  img.SetSize(int(w), int(h));
  // Without bit 0x20 the rows are stored bottom-up, so output row 0 takes stored row h - 1; bit
  // 0x10 mirrors each row.
  const bool top_down = desc & 0x20, right_to_left = desc & 0x10;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = right_to_left ? w - 1 - x : x, sy = top_down ? y : h - 1 - y;
      img.Pixels()[size_t(y) * w + x] = px[size_t(sy) * w + sx];
    }
  *out = std::move(img);
  return true;
}

// ---- portable any-maps (P1 to P6) ----

bool DecodePnmImpl(const uint8_t* d, size_t n, TBitmap32* out) {
  // The magic "P1" to "P6": 1 to 3 are ASCII bitmap, greymap and pixmap, and 4 to 6 are their
  // binary forms.
  if (n < 3 || d[0] != 'P' || d[1] < '1' || d[1] > '6') return false;
  const int kind = d[1] - '0';
  size_t pos = 2;
  // Skips white space and '#' comments, each comment running to the end of its line, in any order.
  auto skip = [&] {
    for (;;) {
      while (pos < n && std::isspace(d[pos])) ++pos;
      if (pos < n && d[pos] == '#') {
        while (pos < n && d[pos] != '\n') ++pos;
        continue;
      }
      return;
    }
  };
  // At most 12 digits are read, so the value stays below 10^12 and cannot overflow.
  auto number = [&](uint64_t& v) {
    skip();
    v = 0;
    size_t digits = 0;
    while (pos < n && d[pos] >= '0' && d[pos] <= '9' && digits < 12) v = v * 10 + (d[pos++] - '0'), ++digits;
    return digits > 0;
  };
  uint64_t w = 0, h = 0, maxval = 1;
  if (!number(w) || !number(h)) return false;
  // Bitmaps (P1, P4) carry no maximum value, and maxval keeps its 1.
  if (kind != 1 && kind != 4 && (!number(maxval) || maxval < 1 || maxval > 65535)) return false;
  if (!SizeOk(w, h)) return false;
  const bool ascii = kind <= 3;
  const int channels = (kind == 3 || kind == 6) ? 3 : 1;
  // The binary formats need exactly one separator byte after the header, so skip() would be wrong
  // here: it could swallow sample bytes that look like white space.
  if (!ascii) ++pos;  // the one white-space byte before the samples
  const size_t sample_bytes = maxval > 255 ? 2 : 1;
  auto sample = [&](uint64_t& v) -> bool {
    if (ascii) return number(v);
    if (pos + sample_bytes > n) return false;
    // Samples wider than a byte are two bytes, most significant first.
    v = sample_bytes == 2 ? (uint64_t(d[pos]) << 8 | d[pos + 1]) : d[pos];
    pos += sample_bytes;
    return true;
  };
  TBitmap32 img;
  img.SetSize(int(w), int(h));
  for (uint64_t y = 0; y < h; ++y) {
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t c;
      if (kind == 1 || kind == 4) {
        bool black;
        if (kind == 1) {
          skip();
          if (pos >= n) return false;
          black = d[pos++] == '1';
        } else {
          // Each P4 row is padded to whole bytes, with the leftmost pixel in bit 7; for w = 10 a
          // row takes 2 bytes. pos stays at the start of the data, and each bit is addressed from
          // it.
          const size_t row = (w + 7) / 8, at = pos + size_t(y) * row + x / 8;
          if (at >= n) return false;
          black = (d[at] >> (7 - x % 8)) & 1;
        }
        c = black ? 0xFF000000u : 0xFFFFFFFFu;
      } else {
        uint64_t v[3] = {0, 0, 0};
        for (int k = 0; k < channels; ++k)
          if (!sample(v[k])) return false;
        if (channels == 1) v[1] = v[2] = v[0];
        // Samples above maxval are clamped, then scaled; with maxval 65535 a sample of 32768 gives
        // 127.
        auto scale = [&](uint64_t s) { return uint32_t(std::min<uint64_t>(s, maxval) * 255 / maxval); };
        c = Argb(255, scale(v[0]), scale(v[1]), scale(v[2]));
      }
      img.Pixels()[size_t(y) * w + x] = c;
    }
  }
  *out = std::move(img);
  return true;
}

// ---- Windows icons: the largest image, stored as PNG or as a bitmap with its mask ----

bool DecodeIcoImpl(const uint8_t* d, size_t n, TBitmap32* out) {
  // The header holds a zero word, type 1 (icon) or 2 (cursor), and the entry count; each 16-byte
  // entry follows it.
  if (n < 6 || Le16(d) != 0 || (Le16(d + 2) != 1 && Le16(d + 2) != 2)) return false;
  const uint32_t count = Le16(d + 4);
  if (count == 0 || 6 + size_t(count) * 16 > n) return false;
  size_t best = SIZE_MAX;
  uint32_t best_area = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = d + 6 + i * 16;
    // A width or height byte of 0 means 256.
    const uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // Only a strictly larger area wins, so among equal sizes the first entry is kept; every area
    // is at least 1, so some entry is always chosen.
    if (w * h > best_area) best_area = w * h, best = i;
  }
  const uint8_t* e = d + 6 + best * 16;
  const uint32_t size = Le32(e + 8), offset = Le32(e + 12);
  // Requiring 40 bytes makes the four-byte signature test and the bitmap header fields read below
  // stay within the image's bytes.
  if (offset >= n || size > n - offset || size < 40) return false;
  const uint8_t* p = d + offset;
  if (std::memcmp(p, "\x89PNG", 4) == 0) {
    TBitmap32 img;
    bool had_alpha = false;
    std::string error;
    if (!DecodePngBytes(p, size, kMaxImageFilePixels, img, had_alpha, error)) return false;
    // A PNG without alpha is made opaque, as the other readers do.
    if (!had_alpha)
      for (size_t i = 0; i < size_t(img.Width()) * size_t(img.Height()); ++i) img.Pixels()[i] |= 0xFF000000u;
    *out = std::move(img);
    return true;
  }
  // A bitmap without its file header; its height counts the colour image and the mask.
  const uint32_t header = Le32(p);
  const int32_t w = int32_t(Le32(p + 4)), h2 = int32_t(Le32(p + 8));
  const uint32_t bpp = Le16(p + 14), compression = Le32(p + 16);
  if (header < 40 || header > size || w < 1 || h2 < 2 || compression != 0) return false;
  // The stored height counts the colour image and the AND mask together: 64 for a 32 x 32 icon.
  const int32_t h = h2 / 2;
  if (!SizeOk(uint64_t(w), uint64_t(h))) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  uint32_t colours = Le32(p + 32);
  // A palette count of 0 means the full 2^bpp colours; images deeper than 8 bits have no palette.
  if (bpp <= 8 && colours == 0) colours = 1u << bpp;
  if (bpp > 8) colours = 0;
  const size_t pal_at = header, pix_at = pal_at + size_t(colours) * 4;
  // Rows are padded to four bytes: 10 pixels at 4 bits take (40 + 31) / 32 * 4 = 8 bytes, and
  // their one-bit mask row takes 4.
  const size_t row = (size_t(w) * bpp + 31) / 32 * 4, mask_row = (size_t(w) + 31) / 32 * 4;
  const size_t mask_at = pix_at + row * size_t(h);
  if (mask_at > size) return false;
  // A mask cut off by the end of the data is ignored, leaving every pixel opaque.
  const bool has_mask = mask_at + mask_row * size_t(h) <= size;
  TBitmap32 img;
  img.SetSize(w, h);
  bool any_alpha = false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* r = p + pix_at + row * size_t(h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c;
      if (bpp == 32) {
        c = Argb(r[x * 4 + 3], r[x * 4 + 2], r[x * 4 + 1], r[x * 4]);
        any_alpha |= r[x * 4 + 3] != 0;
      } else if (bpp == 24) {
        c = Argb(255, r[x * 3 + 2], r[x * 3 + 1], r[x * 3]);
      } else {
        // Packed indices start at the high bits: at 4 bits per pixel, pixel x = 3 is the low
        // nibble of byte 1 (shift 0).
        const uint32_t per = 8 / bpp, shift = 8 - bpp * (1 + uint32_t(x) % per);
        const uint32_t idx = (r[size_t(x) / per] >> shift) & ((1u << bpp) - 1);
        c = 0xFF000000u;
        if (idx < colours) {
          const uint8_t* q = p + pal_at + idx * 4;
          c = Argb(255, q[2], q[1], q[0]);
        }
      }
      img.Pixels()[size_t(y) * w + x] = c;
    }
  }
  // Without alpha of its own the mask says which pixels are transparent.
  if (bpp == 32 && !any_alpha)
    for (size_t i = 0; i < size_t(w) * h; ++i) img.Pixels()[i] |= 0xFF000000u;
  // A set mask bit clears the pixel's alpha; a 32-bit image with alpha of its own keeps that alpha
  // and ignores the mask.
  if (has_mask && !(bpp == 32 && any_alpha))
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* m = p + mask_at + mask_row * size_t(h - 1 - y);
      for (int32_t x = 0; x < w; ++x)
        if ((m[x / 8] >> (7 - x % 8)) & 1) img.Pixels()[size_t(y) * w + x] &= 0x00FFFFFFu;
    }
  *out = std::move(img);
  return true;
}

// ---- ZSoft Paintbrush: 1, 4 and 8 bits with a palette, 24 bits as three planes ----

bool DecodePcxImpl(const uint8_t* d, size_t n, TBitmap32* out) {
  // The header is 128 bytes; byte 0 must be 0x0A and byte 2, the encoding, must be 1 (run-length).
  if (n < 128 || d[0] != 0x0A || d[2] != 1) return false;
  const uint32_t bits = d[3], planes = d[65], bpl = Le16(d + 66);
  const uint32_t w = Le16(d + 8) - Le16(d + 4) + 1, h = Le16(d + 10) - Le16(d + 6) + 1;
  // The window's maximum may not lie below its minimum; w and h above would otherwise have wrapped
  // to huge values.
  if (Le16(d + 8) < Le16(d + 4) || Le16(d + 10) < Le16(d + 6) || !SizeOk(w, h)) return false;
  const bool rgb = bits == 8 && planes == 3;
  const bool indexed = (bits == 8 && planes == 1) || (bits == 1 && planes >= 1 && planes <= 4);
  if (!rgb && !indexed) return false;
  // Each plane's line of bpl bytes must hold at least w * bits bits.
  if (bpl * 8 < w * bits) return false;
  const size_t line = size_t(bpl) * planes;
  // Every plane of a scan line is stored one after another, bpl bytes each, and runs may cross
  // line ends, so all lines are decoded into one buffer.
  std::vector<uint8_t> plane(line * h);
  size_t pos = 128, i = 0;
  while (i < plane.size()) {
    if (pos >= n) return false;
    uint8_t b = d[pos++];
    size_t count = 1;
    // A byte with its top two bits set is a run: 0xC3 0x7F gives three bytes of 0x7F.
    if ((b & 0xC0) == 0xC0) {
      count = b & 0x3F;
      if (pos >= n) return false;
      b = d[pos++];
    }
    for (size_t k = 0; k < count && i < plane.size(); ++k) plane[i++] = b;
  }
  uint32_t palette[256];
  // The 16-entry header palette begins at byte 16, three bytes per entry, in the order red, green,
  // blue.
  for (int k = 0; k < 16; ++k) palette[k] = Argb(255, d[16 + k * 3], d[17 + k * 3], d[18 + k * 3]);
  if (bits == 8 && planes == 1) {
    // The 256-colour palette is the file's last 768 bytes, preceded by the byte 12.
    if (n < 769 || d[n - 769] != 12) return false;
    for (int k = 0; k < 256; ++k) palette[k] = Argb(255, d[n - 768 + k * 3], d[n - 767 + k * 3], d[n - 766 + k * 3]);
  }
  TBitmap32 img;
  img.SetSize(int(w), int(h));
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* r = plane.data() + line * y;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t c;
      if (rgb) {
        c = Argb(255, r[x], r[bpl + x], r[2 * bpl + x]);
      } else if (bits == 8) {
        c = palette[r[x]];
      } else {
        uint32_t idx = 0;
        // Plane p supplies bit p of the index, so four planes give 16 colours; a single plane is
        // plain black and white.
        for (uint32_t p = 0; p < planes; ++p) idx |= ((r[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
        c = planes == 1 ? (idx ? 0xFFFFFFFFu : 0xFF000000u) : palette[idx];
      }
      img.Pixels()[size_t(y) * w + x] = c;
    }
  }
  *out = std::move(img);
  return true;
}

// ---- TIFF through libtiff, read from memory ----

struct TiffMemory {
  const uint8_t* data;
  size_t size, pos;
};

// The client callbacks read libtiff's file from the caller's bytes; each read copies no more than
// what remains after pos.
tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t len) {
  auto* m = static_cast<TiffMemory*>(h);
  const size_t take = std::min(size_t(std::max<tsize_t>(len, 0)), m->pos < m->size ? m->size - m->pos : 0);
  std::memcpy(buf, m->data + m->pos, take);
  m->pos += take;
  return tsize_t(take);
}
// The file is opened for reading only, so writing does nothing.
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  const uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  const uint64_t p = base + off;
  // A seek past the end fails with -1 and leaves pos unchanged.
  if (p > m->size) return toff_t(-1);
  m->pos = size_t(p);
  return toff_t(p);
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return toff_t(static_cast<TiffMemory*>(h)->size); }
// Returning 0 tells libtiff that no mapping is available, so it falls back on TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

bool DecodeTiffImpl(const uint8_t* d, size_t n, TBitmap32* out) {
  // Null handlers keep libtiff's process-wide messages quiet; call_once sets them just once, even
  // with several threads decoding.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
  });
  TiffMemory m{d, n, 0};
  // Mode "rm" is reading without memory mapping; m lives on this stack frame and must outlast the
  // TIFFClose below.
  TIFF* tif = TIFFClientOpen("image", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                             TiffMap, TiffUnmap);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  // The declared size is checked against the pixel limit before the raster is allocated.
  bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && SizeOk(w, h);
  std::vector<uint32_t> raster;
  if (ok) {
    raster.resize(size_t(w) * h);
    // Rows come out top-down; the final 0 asks libtiff to carry on past a damaged strip instead of
    // failing outright.
    ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) != 0;
  }
  TIFFClose(tif);
  if (!ok) return false;
  TBitmap32 img;
  img.SetSize(int(w), int(h));
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    // libtiff packs raster pixels with red in the low byte, so they are unpacked with its macros
    // and repacked as Argb.
    img.Pixels()[i] = Argb(TIFFGetA(p), TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
  }
  *out = std::move(img);
  return true;
}

}  // namespace

// Each public reader forwards to its implementation; every implementation assigns *out only after
// the whole picture has been decoded, so a false return leaves it untouched.
bool DecodeTga(const uint8_t* d, size_t n, TBitmap32* out) { return DecodeTgaImpl(d, n, out); }
bool DecodePnm(const uint8_t* d, size_t n, TBitmap32* out) { return DecodePnmImpl(d, n, out); }
bool DecodeIco(const uint8_t* d, size_t n, TBitmap32* out) { return DecodeIcoImpl(d, n, out); }
bool DecodePcx(const uint8_t* d, size_t n, TBitmap32* out) { return DecodePcxImpl(d, n, out); }
bool DecodeTiff(const uint8_t* d, size_t n, TBitmap32* out) { return DecodeTiffImpl(d, n, out); }

}  // namespace kv
