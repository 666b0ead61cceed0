// Font records rendered from installed fonts or font files through the platform's
// rasteriser; used by the runner and by the packer.
#include <algorithm>

#include "platform/font_rasterizer.h"
#include "resources/font.h"

namespace kv {

bool RenderFontRecord(CFont& font, const std::vector<uint8_t>* file_data, std::string* error) {
  platform::RasterFontRequest request;
  request.family = font.name;
  request.file_data = file_data;
  request.size = font.size;
  request.bold = font.bold;
  request.italic = font.italic;
  // The range is clamped so it fits the 256-entry glyph tables. A stored range of -5..300 renders
  // 0..255, and that clamped range is written back into the font.
  request.first = std::max(font.first, 0);
  request.last = std::min(font.last, 255);
  platform::RasterFont raster;
  std::string ignored;
  // A caller without an error string still gives the rasteriser somewhere to write. On failure
  // nothing in the font has been changed yet.
  if (!platform::RasterizeFont(request, &raster, error ? error : &ignored)) return false;
  font.first = request.first;
  font.last = request.last;
  // Only a font rendered from a file with no family adopts the rasteriser's family name.
  if (file_data && font.name.empty()) font.name = raster.used_family;
  for (size_t c = 0; c < 256; ++c) {
    const platform::RasterGlyph& g = raster.glyphs[c];
    font.glyph_x[c] = g.x;
    font.glyph_y[c] = g.y;
    font.glyph_width[c] = g.width;
    font.glyph_height[c] = g.height;
    font.glyph_shift[c] = g.shift;
    font.glyph_offset[c] = g.offset;
  }
  font.bitmap_width = raster.bitmap_width;
  font.bitmap_height = raster.bitmap_height;
  font.bitmap = std::move(raster.bitmap);
  return true;
}

}  // namespace kv
