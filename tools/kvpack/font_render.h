// Fonts rendered at pack time: a font entry of a project that names a family or a font
// file becomes a ready-made font record, rendered by the runner's own font rasteriser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {
class CFont;
}

namespace kvpack {

// Renders the characters first..last (clamped to 0..255) of the font's family, size and
// style into its glyph table and bitmap: from the bytes of a font file when given, else
// from the installed font closest to the family. A font without a family takes the file's
// family name. False with the reason in *error.
bool RenderFontRecord(kv::CFont& font, const std::vector<uint8_t>* file_data, std::string* error);

}  // namespace kvpack
