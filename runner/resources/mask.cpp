/*
 * Builds, stores and queries collision masks. BuildMask turns an image's alpha or a shape into a
 * byte-per-pixel mask inside a bounding box, and MergeMask folds a further image's mask into a
 * shared one. Read and Write convert masks to and from the record format. Pack lays the bits into
 * 64-bit words that Row64 reads at any column offset. MaskMapper fixes a placement once as direct,
 * scaled or rotated, then maps each room pixel back into mask coordinates.
 */
#include "resources/mask.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "base/bitmap.h"
#include "base/stream.h"

namespace kv {

namespace {

constexpr int32_t kMaskVersion = 800;

// Sets the bits of the shape drawn inside box, limited to the mask's own pixels.
void FillShape(TMask& m, const RBox& box, int32_t shape) {
  // The box is clipped to the mask, so a box that is wholly outside or inverted sets nothing.
  const int64_t l = std::max<int64_t>(box.left, 0), t = std::max<int64_t>(box.top, 0);
  const int64_t r = std::min<int64_t>(box.right, int64_t(m.width) - 1);
  const int64_t b = std::min<int64_t>(box.bottom, int64_t(m.height) - 1);
  if (l > r || t > b) return;
  // Centre and radii come from the unclipped box, so a shape that runs off the mask keeps its full
  // size. The extra half pixel makes a box 0..3 have centre 1.5 and radius 2, so pixels 0 and 3
  // fall inside.
  const double cx = (double(box.left) + double(box.right)) / 2.0;
  const double cy = (double(box.top) + double(box.bottom)) / 2.0;
  const double rx = cx - box.left + 0.5, ry = cy - box.top + 0.5;
  // A non-positive radius would divide by zero or flip the test, so curved shapes need both radii
  // positive. Rectangles fill regardless.
  if (shape != kMaskRectangle && !(rx > 0 && ry > 0)) return;
  for (int64_t y = t; y <= b; ++y) {
    uint8_t* row = m.bits.data() + size_t(y) * size_t(m.width);
    for (int64_t x = l; x <= r; ++x) {
      bool on;
      if (shape == kMaskRectangle) {
        on = true;
      } else if (shape == kMaskEllipse) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        on = dx * dx + dy * dy < 1.0;
      } else {
        on = std::fabs(x - cx) / rx + std::fabs(y - cy) / ry < 1.0;
      }
      if (on) row[x] = 1;
    }
  }
}

// cos and sin of an angle in degrees, exact for multiples of 90 so that straight turns
// map pixels onto pixels instead of a hair beside them.
void CosSinDegrees(double deg, double& c, double& s) {
  const double q = deg / 90.0;
  if (std::isfinite(q) && q == std::floor(q)) {
    static constexpr double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    // fmod keeps the sign of q, so adding 4 and taking % 4 maps -90 degrees (q = -1) to index 3,
    // giving cos 0 and sin -1.
    const int k = int(std::fmod(q, 4.0) + 4) % 4;
    c = kCos[k];
    s = kSin[k];
    return;
  }
  const double a = deg * (std::numbers::pi / 180.0);
  c = std::cos(a);
  s = std::sin(a);
}

}  // namespace

RBox RBox::Union(const RBox& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
          std::max(bottom, o.bottom)};
}

void TMask::SetSize(int32_t w, int32_t h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  bits.assign(size_t(width) * size_t(height), 0);
}

void TMask::Pack() {
  // Rounds up: a 65-pixel row needs 2 words.
  words_per_row = (width + 63) / 64;
  packed.assign(size_t(words_per_row) * size_t(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits.data() + size_t(y) * size_t(width);
    uint64_t* out = packed.data() + size_t(y) * size_t(words_per_row);
    for (int32_t x = 0; x < width; ++x)
      if (row[x]) out[x >> 6] |= uint64_t(1) << (x & 63);
  }
}

uint64_t TMask::Row64(int64_t y, int64_t x) const {
  // Windows that start at or past the right edge, or lie wholly left of column 0, read as 0
  // straight away.
  if (x >= width || x <= -64) return 0;
  const uint64_t* row = packed.data() + size_t(y) * size_t(words_per_row);
  // For x = -3, w = -1 and s = 61. Word -1 reads as 0 and word 0 shifted left by 3 puts column 0
  // at bit 3.
  const int64_t w = x >= 0 ? x / 64 : -((-x + 63) / 64);  // floor(x / 64)
  const int s = int(x - w * 64);
  auto word = [&](int64_t i) -> uint64_t { return i >= 0 && i < words_per_row ? row[i] : 0; };
  uint64_t v = word(w) >> s;
  // Skipped when s is 0, because shifting a 64-bit value by 64 is undefined.
  if (s) v |= word(w + 1) << (64 - s);
  return v;
}

bool TMask::Read(CStream& s) {
  *this = TMask{};
  if (s.ReadInteger() != kMaskVersion) return false;
  const int32_t w = s.ReadInteger();
  const int32_t h = s.ReadInteger();
  RBox box;
  box.left = s.ReadInteger();
  // Stored order is left, right, bottom, top, the same order Write uses.
  box.right = s.ReadInteger();
  box.bottom = s.ReadInteger();
  box.top = s.ReadInteger();
  if (w < 0 || h < 0) throw ReadError("collision mask with a negative size");
  const uint64_t count = uint64_t(w) * uint64_t(h);
  // Each bit is stored as a 4-byte integer. Dividing what remains by 4, rather than multiplying
  // the count, avoids overflow.
  if (count > s.Remaining() / 4) throw ReadError("collision mask beyond the data");
  std::vector<uint8_t> b(static_cast<size_t>(count));
  // Bits are decoded straight from the buffer as little-endian integers. Any positive value counts
  // as set; zero and negatives count as clear.
  const uint8_t* p = s.Data() + s.Position();
  for (size_t i = 0; i < b.size(); ++i, p += 4) {
    const int32_t v = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                           uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    b[i] = v > 0;
  }
  s.Skip(size_t(count) * 4);
  // Fields are assigned only after every check has passed, so a throw leaves the mask empty.
  width = w;
  height = h;
  bounding_box = box;
  bits = std::move(b);
  return true;
}

void TMask::Write(CStream& s) const {
  if (width < 0 || height < 0 || bits.size() != size_t(width) * size_t(height))
    throw std::invalid_argument("collision mask bits do not match its size");
  s.WriteInteger(kMaskVersion);
  s.WriteInteger(width);
  s.WriteInteger(height);
  s.WriteInteger(bounding_box.left);
  s.WriteInteger(bounding_box.right);
  s.WriteInteger(bounding_box.bottom);
  s.WriteInteger(bounding_box.top);
  for (uint8_t b : bits) s.WriteInteger(b ? 1 : 0);
}

TMask BuildMask(const TBitmap32* image, int32_t shape, int32_t tolerance, int32_t box_kind,
                const RBox& manual) {
  TMask m;
  if (!image || image->Empty()) return m;
  const int32_t w = image->Width(), h = image->Height();
  m.SetSize(w, h);
  const uint32_t* px = image->Pixels();
  auto alpha_over = [&](int64_t x, int64_t y) {
    // Alpha is the top byte of each pixel; with tolerance 0, any non-zero alpha collides.
    return int32_t(px[size_t(y) * size_t(w) + size_t(x)] >> 24) > tolerance;
  };

  RBox& box = m.bounding_box;
  if (box_kind == kBoxFullImage) {
    box = {0, 0, w - 1, h - 1};
  } else if (box_kind == kBoxManual) {
    // A manual box is clipped to the image. One lying outside can end up inverted, and then no
    // bits are set.
    box = {std::max(manual.left, 0), std::max(manual.top, 0), std::min(manual.right, w - 1),
           std::min(manual.bottom, h - 1)};
  } else {
    // Starts inverted so that the first collidable pixel sets all four sides. A fully transparent
    // image keeps this start box.
    box = {w - 1, h - 1, 0, 0};
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (alpha_over(x, y)) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
  }

  if (shape == kMaskRectangle || shape == kMaskEllipse || shape == kMaskDiamond) {
    FillShape(m, box, shape);
  } else {
    // Precise masks test only pixels inside the box.
    for (int32_t y = std::max(box.top, 0); y <= box.bottom; ++y)
      for (int32_t x = std::max(box.left, 0); x <= box.right; ++x)
        if (alpha_over(x, y)) m.bits[size_t(y) * size_t(w) + size_t(x)] = 1;
  }
  return m;
}

void MergeMask(TMask& into, const TMask& other, int32_t shape) {
  into.bounding_box = into.bounding_box.Union(other.bounding_box);
  // A rectangle over the union covers a rectangle drawn over either box, so bits are only added.
  // Curved shapes are cleared and redrawn, because a larger ellipse or diamond need not cover the
  // old one.
  if (shape == kMaskRectangle) {
    FillShape(into, into.bounding_box, shape);
  } else if (shape == kMaskEllipse || shape == kMaskDiamond) {
    std::fill(into.bits.begin(), into.bits.end(), 0);
    FillShape(into, into.bounding_box, shape);
  } else {
    // A precise merge ORs the overlap of the two masks; pixels of other beyond into's size are
    // dropped.
    const int32_t w = std::min(into.width, other.width), h = std::min(into.height, other.height);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (other.bits[size_t(y) * size_t(other.width) + size_t(x)])
          into.bits[size_t(y) * size_t(into.width) + size_t(x)] = 1;
  }
}

MaskMapper::MaskMapper(const TMask& mask, const RMaskPlacement& at, int32_t x_origin,
                       int32_t y_origin)
    : mask_(mask), ix_(at.x), iy_(at.y), ox_(x_origin), oy_(y_origin), sx_(at.xscale),
      sy_(at.yscale) {
  // Any non-zero angle takes the rotated path even at scale 1. Only an unrotated, unscaled
  // placement maps pixels one to one.
  if (at.angle != 0.0) {
    mode_ = Mode::kRotated;
    // The angle is negated because the mapping runs from the room back into the mask.
    CosSinDegrees(-at.angle, c_, s_);
  } else if (at.xscale == 1.0 && at.yscale == 1.0) {
    mode_ = Mode::kDirect;
  } else {
    mode_ = Mode::kScaled;
  }
}

bool MaskMapper::Hit(int64_t px, int64_t py) const {
  const int64_t dx = px - ix_, dy = py - iy_;
  if (mode_ == Mode::kDirect) return mask_.Bit(dx + ox_, dy + oy_);
  double fx, fy;
  if (mode_ == Mode::kScaled) {
    fx = double(dx) / sx_ + double(ox_);
    fy = double(dy) / sy_ + double(oy_);
  } else {
    // At angle 90, c = 0 and s = -1, so room offset (1, 0) maps to mask offset (0, 1/sy) from the
    // origin.
    fx = (double(dx) * c_ + double(dy) * s_) / sx_ + double(ox_);
    fy = (double(dy) * c_ - double(dx) * s_) / sy_ + double(oy_);
  }
  // Flooring rather than truncating puts -0.5 in column -1, not column 0.
  fx = std::floor(fx);
  fy = std::floor(fy);
  // Compared as reals first: a zero scale gives infinities or NaN, which hit nothing.
  if (!(fx >= 0 && fy >= 0 && fx < mask_.width && fy < mask_.height)) return false;
  return mask_.Bit(int64_t(fx), int64_t(fy));
}

bool MaskMapper::HitAt(double px, double py) const {
  const double dx = px - double(ix_), dy = py - double(iy_);
  double fx, fy;
  if (mode_ == Mode::kRotated) {
    fx = (dx * c_ + dy * s_) / sx_ + double(ox_);
    fy = (dy * c_ - dx * s_) / sy_ + double(oy_);
  } else {
    // Direct placements share the scaled formula here; at scale 1 the division is exact. Unlike in
    // Hit, the offset keeps its fraction: point 10.7, with the instance at 10, lands in column
    // ox_.
    fx = dx / sx_ + double(ox_);
    fy = dy / sy_ + double(oy_);
  }
  fx = std::floor(fx);
  fy = std::floor(fy);
  if (!(fx >= 0 && fy >= 0 && fx < mask_.width && fy < mask_.height)) return false;
  return mask_.Bit(int64_t(fx), int64_t(fy));
}

}  // namespace kv
