// The font rasteriser: turns an installed font (found by family name through fontconfig)
// or a font file into pre-rendered glyphs: one alpha bitmap holding the glyphs of a range
// of 8-bit characters (Windows-1252) and a table of where each glyph lies and how far the
// pen advances. Works without a display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::platform {

struct RasterFontRequest {
  std::string family;  // 8-bit (Windows-1252) family name; unknown names get the closest match
  std::string file;    // a font file to use instead of looking the family up; empty: look up
  const std::vector<uint8_t>* file_data = nullptr;  // or the bytes of a font file
  int32_t size = 12;   // points, at 96 pixels per inch
  bool bold = false;
  bool italic = false;
  int32_t first = 32;  // character range, clamped to 0..255
  int32_t last = 127;
};

struct RasterGlyph {
  int32_t x = 0, y = 0;           // top-left in the bitmap
  int32_t width = 0, height = 0;  // cell in the bitmap
  int32_t shift = 0;              // pen advance after the character
  int32_t offset = 0;             // horizontal offset of the glyph from the pen
};

struct RasterFont {
  std::array<RasterGlyph, 256> glyphs{};  // by character code; zero outside the range
  int32_t line_height = 0;
  int32_t bitmap_width = 0, bitmap_height = 0;
  std::vector<uint8_t> bitmap;  // bitmap_width x bitmap_height alpha values, rows from the top
  std::string used_file;        // the font file the glyphs came from
  std::string used_family;      // that file's family name (UTF-8)
};

// The font file fontconfig finds closest to the family and style (DejaVu Sans when the
// name matches nothing better); empty when no font is installed at all.
std::string MatchFontFile(const std::string& family, bool bold, bool italic, int* face_index);

// Renders the range first..last of the request. Sizes are clamped to what fits a
// texture; a style the font file lacks is synthesised (slanted or emboldened). False with
// the reason in *error when no font can be opened.
bool RasterizeFont(const RasterFontRequest& request, RasterFont* out, std::string* error);

}  // namespace kv::platform
