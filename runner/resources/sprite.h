// CSprite: a sequence of images with a common origin, a bounding box and collision masks.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bitmap.h"
#include "resources/mask.h"

namespace kv {

class CStream;

class CSprite {
 public:
  int32_t x_origin = 0, y_origin = 0;
  std::vector<TBitmap32> images;  // each its own size
  RBox bounding_box;              // union of the masks' boxes, inclusive
  std::vector<TMask> masks;       // one per image with separate masks, else one
  bool separate_masks = false;
  std::vector<int32_t> textures;  // one per image once the render device exists

  int ImageCount() const { return int(images.size()); }
  // The size of the first image; 1 x 1 without images.
  int Width() const { return images.empty() ? 1 : images[0].Width(); }
  int Height() const { return images.empty() ? 1 : images[0].Height(); }

  // The sprite record. False when the record, one of its images or one of its masks has
  // the wrong version; short or damaged data throws ReadError.
  bool Read(CStream& s);

  // Rebuilds every mask from the images and then the bounding box.
  void BuildMasks(bool separate, int32_t box_kind, const RBox& manual_box, int32_t shape,
                  int32_t tolerance);
  // Packs every mask for word-wide scans and computes the bounding box: for masks read or
  // built anew.
  void FinishMasks();
  // The box that follows from the masks: (0, 0, 0, 0) without images, the box of mask 0
  // without separate masks, else the union of all masks' boxes.
  void ComputeBoundingBox();

  // The mask that image index image uses (reduced modulo the image count); none for a
  // sprite without images or without that mask.
  const TMask* MaskFor(int64_t image) const;

  // Whether the mask of the given image, placed as at says, is set under room pixel
  // (px, py). Always false for a sprite without images.
  bool CollisionPoint(int64_t image, const RMaskPlacement& at, int64_t px, int64_t py) const;
  // Whether a set mask bit lies under a room pixel of the inclusive rectangle within the
  // instance box; of the ellipse inscribed in the rectangle; of the line between two points.
  bool CollisionRectangle(int64_t image, const RBox& box, const RMaskPlacement& at, int64_t x1,
                          int64_t y1, int64_t x2, int64_t y2) const;
  bool CollisionEllipse(int64_t image, const RBox& box, const RMaskPlacement& at, int64_t x1,
                        int64_t y1, int64_t x2, int64_t y2) const;
  bool CollisionLine(int64_t image, const RBox& box, const RMaskPlacement& at, int64_t x1,
                     int64_t y1, int64_t x2, int64_t y2) const;
  // Whether two placed sprite masks share a set pixel within both instance boxes.
  static bool CollisionSprites(const CSprite& a, int64_t image_a, const RBox& box_a,
                               const RMaskPlacement& at_a, const CSprite& b, int64_t image_b,
                               const RBox& box_b, const RMaskPlacement& at_b);
};

}  // namespace kv
