/*
 * Reads a sprite's images and masks and answers collision questions against them. Read and
 * BuildMasks both end in FinishMasks, which packs every mask and recomputes the sprite's bounding
 * box, so the masks must be complete before it runs. MaskFor turns any image number into a mask,
 * wrapping it into range and using the one shared mask when masks are not separate. The collision
 * methods clip the question to the given box, then test pixels through MaskMapper, with a
 * 64-columns-at-a-time path for two packed masks that are neither scaled nor turned.
 */
#include "resources/sprite.h"

#include <algorithm>
#include <cstdlib>

#include "base/stream.h"

namespace kv {

namespace {

constexpr int32_t kSpriteVersion = 800;
// The smallest image record (version, width, height) and mask record (version, size and
// box): counts are checked against them before anything is allocated.
constexpr size_t kMinImageRecord = 12;
constexpr size_t kMinMaskRecord = 28;

}  // namespace

bool CSprite::Read(CStream& s) {
  *this = CSprite{};
  if (s.ReadInteger() != kSpriteVersion) return false;
  x_origin = s.ReadInteger();
  y_origin = s.ReadInteger();
  const int32_t n = s.ReadInteger();
  // Checked before resize, so a damaged count cannot cause a huge allocation.
  if (n > 0 && size_t(n) > s.Remaining() / kMinImageRecord)
    throw ReadError("sprite image count beyond the data");
  // A negative count gives no images.
  images.resize(size_t(std::max(n, 0)));
  // A part with another version cannot be skipped (its length is unknown), so it fails
  // the sprite rather than letting the rest of the record be read out of step.
  for (TBitmap32& image : images)
    if (!image.ReadImageRecord(s)) return false;
  separate_masks = s.ReadBoolean();
  if (n > 0) {
    // One shared mask when masks are not separate; with no images no mask record is read, though
    // the flag still is.
    const size_t count = separate_masks ? size_t(n) : 1;
    if (count > s.Remaining() / kMinMaskRecord) throw ReadError("sprite mask count beyond the data");
    masks.resize(count);
    for (TMask& mask : masks)
      if (!mask.Read(s)) return false;
  }
  FinishMasks();
  return true;
}

void CSprite::BuildMasks(bool separate, int32_t box_kind, const RBox& manual_box, int32_t shape,
                         int32_t tolerance) {
  separate_masks = separate;
  // Masks are rebuilt from scratch on each call.
  masks.clear();
  if (!images.empty()) {
    if (separate) {
      masks.reserve(images.size());
      for (const TBitmap32& image : images)
        masks.push_back(BuildMask(&image, shape, tolerance, box_kind, manual_box));
    } else {
      // Shared mode starts from the first image's mask and merges every other image's mask into
      // it, so the one mask covers all images.
      masks.push_back(BuildMask(&images[0], shape, tolerance, box_kind, manual_box));
      for (size_t i = 1; i < images.size(); ++i)
        MergeMask(masks[0], BuildMask(&images[i], shape, tolerance, box_kind, manual_box), shape);
    }
  }
  FinishMasks();
}

void CSprite::FinishMasks() {
  for (TMask& m : masks) m.Pack();
  ComputeBoundingBox();
}

void CSprite::ComputeBoundingBox() {
  // No images or no masks give an empty default box.
  if (images.empty() || masks.empty()) {
    bounding_box = {};
    return;
  }
  if (!separate_masks) {
    bounding_box = masks[0].bounding_box;
    return;
  }
  RBox box{Width() - 1, Height() - 1, 0, 0};
  for (const TMask& m : masks) box = box.Union(m.bounding_box);
  bounding_box = box;
}

const TMask* CSprite::MaskFor(int64_t image) const {
  if (images.empty()) return nullptr;
  const int64_t count = int64_t(images.size());
  // C++ % keeps the sign, so with 5 images, image -1 gives -1 and is fixed up to 4; image 7 gives
  // 2.
  int64_t i = image % count;
  if (i < 0) i += count;
  if (!separate_masks) i = 0;
  // Fewer masks than needed gives null, which every collision method treats as no hit.
  return size_t(i) < masks.size() ? &masks[size_t(i)] : nullptr;
}

bool CSprite::CollisionPoint(int64_t image, const RMaskPlacement& at, int64_t px,
                             int64_t py) const {
  const TMask* m = MaskFor(image);
  return m && MaskMapper(*m, at, x_origin, y_origin).Hit(px, py);
}

bool CSprite::CollisionSprites(const CSprite& a, int64_t image_a, const RBox& box_a,
                               const RMaskPlacement& at_a, const CSprite& b, int64_t image_b,
                               const RBox& box_b, const RMaskPlacement& at_b) {
  const TMask* ma = a.MaskFor(image_a);
  const TMask* mb = b.MaskFor(image_b);
  if (!ma || !mb) return false;
  // Only the overlap of both boxes can hold a shared pixel; an empty overlap answers false without
  // touching the masks.
  const int64_t l = std::max(box_a.left, box_b.left), r = std::min(box_a.right, box_b.right);
  const int64_t t = std::max(box_a.top, box_b.top), btm = std::min(box_a.bottom, box_b.bottom);
  if (l > r || t > btm) return false;
  auto plain = [](const RMaskPlacement& at) {
    return at.angle == 0.0 && at.xscale == 1.0 && at.yscale == 1.0;
  };
  if (plain(at_a) && plain(at_b) && ma->IsPacked() && mb->IsPacked()) {
    // Both masks lie unscaled and unturned: compare 64 columns at a time.
    const int64_t dxa = int64_t(a.x_origin) - at_a.x, dya = int64_t(a.y_origin) - at_a.y;
    const int64_t dxb = int64_t(b.x_origin) - at_b.x, dyb = int64_t(b.y_origin) - at_b.y;
    for (int64_t y = t; y <= btm; ++y) {
      const int64_t ya = y + dya, yb = y + dyb;
      // A row outside either mask cannot hit.
      if (ya < 0 || yb < 0 || ya >= ma->height || yb >= mb->height) continue;
      for (int64_t x = l; x <= r; x += 64) {
        uint64_t both = ma->Row64(ya, x + dxa) & mb->Row64(yb, x + dxb);
        // The last chunk may reach past r; only columns x to r are kept, the low 10 bits when r -
        // x is 9.
        if (r - x < 63) both &= (uint64_t(1) << (r - x + 1)) - 1;
        if (both) return true;
      }
    }
    return false;
  }
  // Scaled or turned masks are tested pixel by pixel over the overlap, each through its own
  // mapper.
  const MaskMapper map_a(*ma, at_a, a.x_origin, a.y_origin);
  const MaskMapper map_b(*mb, at_b, b.x_origin, b.y_origin);
  for (int64_t x = l; x <= r; ++x)
    for (int64_t y = t; y <= btm; ++y)
      if (map_a.Hit(x, y) && map_b.Hit(x, y)) return true;
  return false;
}

bool CSprite::CollisionRectangle(int64_t image, const RBox& box, const RMaskPlacement& at,
                                 int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
  const TMask* m = MaskFor(image);
  if (!m) return false;
  // Corners may come in any order.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int64_t l = std::max<int64_t>(box.left, x1), r = std::min<int64_t>(box.right, x2);
  const int64_t t = std::max<int64_t>(box.top, y1), b = std::min<int64_t>(box.bottom, y2);
  if (l > r || t > b) return false;
  const MaskMapper map(*m, at, x_origin, y_origin);
  for (int64_t x = l; x <= r; ++x)
    for (int64_t y = t; y <= b; ++y)
      if (map.Hit(x, y)) return true;
  return false;
}

bool CSprite::CollisionEllipse(int64_t image, const RBox& box, const RMaskPlacement& at,
                               int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
  const TMask* m = MaskFor(image);
  if (!m) return false;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // x1 0 and x2 10 give centre 5 and radius 5.
  const double cx = double(x1 + x2) / 2, cy = double(y1 + y2) / 2;
  const double rx = double(x2 - x1) / 2, ry = double(y2 - y1) / 2;
  const int64_t l = std::max<int64_t>(box.left, x1), r = std::min<int64_t>(box.right, x2);
  const int64_t t = std::max<int64_t>(box.top, y1), b = std::min<int64_t>(box.bottom, y2);
  if (l > r || t > b) return false;
  const MaskMapper map(*m, at, x_origin, y_origin);
  for (int64_t x = l; x <= r; ++x) {
    const double ex = (double(x) - cx) / rx;
    for (int64_t y = t; y <= b; ++y) {
      const double ey = (double(y) - cy) / ry;
      // Only pixels inside the ellipse are tested against the mask.
      if (ex * ex + ey * ey <= 1 && map.Hit(x, y)) return true;
    }
  }
  return false;
}

bool CSprite::CollisionLine(int64_t image, const RBox& box, const RMaskPlacement& at, int64_t x1,
                            int64_t y1, int64_t x2, int64_t y2) const {
  const TMask* m = MaskFor(image);
  if (!m) return false;
  // A horizontal or vertical line is a rectangle one pixel thick.
  if (x1 == x2 || y1 == y2) return CollisionRectangle(image, box, at, x1, y1, x2, y2);
  const MaskMapper map(*m, at, x_origin, y_origin);
  // Stepping along the longer axis moves the other coordinate at most one pixel per step, so the
  // line has no gaps: from (0,0) to (10,4) x runs 0 to 10 with y = 0.4x.
  if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
    if (x2 < x1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    // Only the stepping axis is clipped to the box; the mapper answers for points off the mask.
    const int64_t from = std::max<int64_t>(x1, box.left), to = std::min<int64_t>(x2, box.right);
    for (int64_t x = from; x <= to; ++x)
      if (map.HitAt(double(x), double(y1) + double(x - x1) * double(y2 - y1) / double(x2 - x1)))
        return true;
    return false;
  }
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Same as above with the axes swapped, for lines steeper than 45 degrees.
  const int64_t from = std::max<int64_t>(y1, box.top), to = std::min<int64_t>(y2, box.bottom);
  for (int64_t y = from; y <= to; ++y)
    if (map.HitAt(double(x1) + double(y - y1) * double(x2 - x1) / double(y2 - y1), double(y)))
      return true;
  return false;
}

}  // namespace kv
