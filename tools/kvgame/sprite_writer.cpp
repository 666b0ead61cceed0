/*
 * Writes a sprite record: origin, the images, the separate-masks flag and as many masks as the
 * flag and image count call for.
 */
#include <stdexcept>

#include "records.h"
#include "resources/sprite.h"

namespace kvgame {

void WriteSpriteRecord(kv::CStream& s, const kv::CSprite& r) {
  const size_t n = r.images.size();
  // No images means no masks; otherwise one per image when separate, else one: five images sharing
  // a mask write one.
  const size_t mask_count = n == 0 ? 0 : (r.separate_masks ? n : 1);
  if (r.masks.size() < mask_count)
    throw std::invalid_argument("sprite has fewer collision masks than its record needs");
  s.WriteInteger(800);
  s.WriteInteger(r.x_origin);
  s.WriteInteger(r.y_origin);
  s.WriteInteger(static_cast<int32_t>(n));
  for (const kv::TBitmap32& image : r.images) image.WriteImageRecord(s);
  s.WriteBoolean(r.separate_masks);
  for (size_t i = 0; i < mask_count; ++i) r.masks[i].Write(s);
}

}  // namespace kvgame
