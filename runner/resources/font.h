// CFont: a pre-rendered font: an alpha bitmap holding the glyphs of a range of
// characters and a table of where each glyph lies and how far the pen advances.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class CStream;

class CFont {
 public:
  std::string name;  // family name; empty for sprite fonts
  int32_t size = 12;
  bool bold = false;
  bool italic = false;
  // The character range as stored; users index the glyph tables only within 0..255.
  int32_t first = 32;
  int32_t last = 128;
  int32_t sprite = -1;  // sprite of a sprite font, -1 otherwise
  std::array<int32_t, 256> glyph_x{}, glyph_y{}, glyph_width{}, glyph_height{}, glyph_shift{},
      glyph_offset{};
  int32_t bitmap_width = 0;
  int32_t bitmap_height = 0;
  std::vector<uint8_t> bitmap;  // bitmap_width x bitmap_height alpha values, rows from the top
  int32_t texture = -1;

  // Back to a fresh font (the texture id is dropped; freeing it is the caller's job).
  void Reset() { *this = CFont{}; }

  // The font record. False on a wrong version; short or damaged data, a negative bitmap
  // size or a bitmap block shorter than the size throws ReadError.
  bool Read(CStream& s);
};

// Renders the font's characters first..last (clamped to 0..255) at its family, size and
// style into its glyph table and bitmap (no texture): from the bytes of a font file when
// given, else from the installed font closest to the family. A font rendered from a file
// without a family takes the file's family name. False (with the reason in *error when
// given) on failure.
bool RenderFontRecord(CFont& font, const std::vector<uint8_t>* file_data, std::string* error);

}  // namespace kv
