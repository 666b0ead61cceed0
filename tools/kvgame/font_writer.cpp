/*
 * Writes a font record: header fields, six integers for each of the 256 character codes, then the
 * glyph bitmap as a length-prefixed block.
 */
#include <stdexcept>

#include "encode.h"
#include "records.h"
#include "resources/font.h"

namespace kvgame {

void WriteFontRecord(kv::CStream& s, const kv::CFont& r) {
  // Checked before anything is written, so a rejected font leaves the stream as it was.
  if (r.bitmap_width < 0 || r.bitmap_height < 0 ||
      r.bitmap.size() < size_t(r.bitmap_width) * size_t(r.bitmap_height))
    throw std::invalid_argument("font bitmap smaller than its size");
  s.WriteInteger(800);
  s.WriteString(r.name);
  s.WriteInteger(r.size);
  s.WriteBoolean(r.bold);
  s.WriteBoolean(r.italic);
  s.WriteInteger(r.first);
  s.WriteInteger(r.last);
  for (size_t c = 0; c < 256; ++c) {
    s.WriteInteger(r.glyph_x[c]);
    s.WriteInteger(r.glyph_y[c]);
    s.WriteInteger(r.glyph_width[c]);
    s.WriteInteger(r.glyph_height[c]);
    s.WriteInteger(r.glyph_shift[c]);
    s.WriteInteger(r.glyph_offset[c]);
  }
  s.WriteInteger(r.bitmap_width);
  s.WriteInteger(r.bitmap_height);
  // Only width × height bytes go out: a 4×3 bitmap held in 20 bytes writes 12.
  WriteBlock(s, std::vector<uint8_t>(r.bitmap.begin(),
                                     r.bitmap.begin() + size_t(r.bitmap_width) * size_t(r.bitmap_height)));
}

}  // namespace kvgame
