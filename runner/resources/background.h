// CBackground: one picture that rooms show as background or foreground, that tiles cut
// their pieces from and that scripts draw.
#pragma once

#include <cstdint>

#include "base/bitmap.h"

namespace kv {

class CStream;

class CBackground {
 public:
  TBitmap32 image;        // taken as stored: no transparency processing
  int32_t texture = -1;   // texture of the picture, -1 when it has none

  int Width() const { return image.Width(); }
  int Height() const { return image.Height(); }

  // The background record. False when the record or its image has the wrong version;
  // short or damaged data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
