/*
 * Reads a font record: a reset and version check, then the name, style and stored character range,
 * six 256-entry glyph tables, and the alpha bitmap with its size.
 */
#include "resources/font.h"

#include "base/stream.h"

namespace kv {

namespace {
constexpr int32_t kFontVersion = 800;
}

bool CFont::Read(CStream& s) {
  Reset();
  if (s.ReadInteger() != kFontVersion) return false;
  name = s.ReadString();
  size = s.ReadInteger();
  bold = s.ReadBoolean();
  italic = s.ReadBoolean();
  first = s.ReadInteger();
  last = s.ReadInteger();
  for (size_t c = 0; c < 256; ++c) {
    glyph_x[c] = s.ReadInteger();
    glyph_y[c] = s.ReadInteger();
    glyph_width[c] = s.ReadInteger();
    glyph_height[c] = s.ReadInteger();
    glyph_shift[c] = s.ReadInteger();
    glyph_offset[c] = s.ReadInteger();
  }
  const int32_t w = s.ReadInteger();
  const int32_t h = s.ReadInteger();
  if (w < 0 || h < 0) throw ReadError("font bitmap with a negative size");
  auto block = s.ReadBlock();
  // Computed in 64 bits so that large sizes cannot overflow. Only the first w*h bytes of a longer
  // block are kept: a 10 x 4 bitmap takes 40.
  const uint64_t need = uint64_t(w) * uint64_t(h);
  if (need > block->Size()) throw ReadError("font bitmap shorter than its size");
  bitmap.assign(block->Data(), block->Data() + need);
  bitmap_width = w;
  bitmap_height = h;
  return true;
}

}  // namespace kv
