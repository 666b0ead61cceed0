// TMask: the collision mask of a sprite image, built from the image's pixels or read
// from the game data, and the way an instance places it in the room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class CStream;
class TBitmap32;

// An inclusive pixel box. A box with left > right (or top > bottom) holds no pixel; such
// "inverted" boxes are the start of an automatic box and what an empty image leaves.
struct RBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  bool operator==(const RBox&) const = default;
  // The smallest box holding both (the inverted start box disappears in a union).
  RBox Union(const RBox& o) const;
};

// Mask shapes and bounding box kinds, as the game data and sprite_collision_mask number them.
enum : int32_t { kMaskPrecise = 0, kMaskRectangle = 1, kMaskEllipse = 2, kMaskDiamond = 3 };
enum : int32_t { kBoxAutomatic = 0, kBoxFullImage = 1, kBoxManual = 2 };

class TMask {
 public:
  int32_t width = 0, height = 0;
  RBox bounding_box;          // inclusive bounds of the part that may be set
  std::vector<uint8_t> bits;  // width x height, row by row from the top; 1 where it collides

  // False outside 0 <= x < width, 0 <= y < height.
  bool Bit(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && bits[size_t(y) * size_t(width) + size_t(x)];
  }
  void SetSize(int32_t w, int32_t h);  // all bits cleared

  // The bits packed 64 to a word, row by row, for word-wide scans. Pack() builds them from
  // bits (call it again after changing bits); until then scans go pixel by pixel.
  std::vector<uint64_t> packed;
  int32_t words_per_row = 0;
  void Pack();
  bool IsPacked() const {
    return width > 0 && height > 0 && words_per_row == (width + 63) / 64 &&
           packed.size() == size_t(words_per_row) * size_t(height);
  }
  // 64 bits of packed row y (0 <= y < height) from column x on: bit k is column x + k;
  // columns outside the mask read as 0.
  uint64_t Row64(int64_t y, int64_t x) const;

  // The mask record: false (and the mask left empty) on a wrong version; a negative size
  // or bits beyond the data throw ReadError.
  bool Read(CStream& s);
  // Throws std::invalid_argument when bits does not hold width x height entries.
  void Write(CStream& s) const;
};

// Builds the mask of one image (none gives an empty 0 x 0 mask with box (0, 0, 0, 0)).
// Pixels collide when their alpha exceeds tolerance (precise) or when they lie in the
// shape drawn inside the box. Unknown box kinds act as automatic, unknown shapes as precise.
TMask BuildMask(const TBitmap32* image, int32_t shape, int32_t tolerance, int32_t box_kind,
                const RBox& manual_box);
// Merges a further image's mask into the shared mask of a sprite without separate masks:
// the box becomes the union of both, the bits follow the shape.
void MergeMask(TMask& into, const TMask& other, int32_t shape);

// How an instance lays a mask into the room: its rounded position, its scales and its
// angle in degrees (counter-clockwise).
struct RMaskPlacement {
  int32_t x = 0, y = 0;
  double xscale = 1.0, yscale = 1.0, angle = 0.0;
};

// Maps room pixels into a placed mask. Built once per test so that the scan loops do
// no trigonometry.
class MaskMapper {
 public:
  // (x_origin, y_origin) is the sprite's origin: the mask pixel under the instance position.
  MaskMapper(const TMask& mask, const RMaskPlacement& at, int32_t x_origin, int32_t y_origin);
  // Whether the mask bit under room pixel (px, py) is set.
  bool Hit(int64_t px, int64_t py) const;
  // The same for a room point between pixels (mapped without rounding first).
  bool HitAt(double px, double py) const;

 private:
  enum class Mode { kDirect, kScaled, kRotated };
  const TMask& mask_;
  Mode mode_;
  int64_t ix_, iy_, ox_, oy_;
  double sx_, sy_, c_ = 1.0, s_ = 0.0;
};

}  // namespace kv
