// Reads PNG files into the runner's bitmap type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/bitmap.h"

namespace kvpack {

// Decodes PNG bytes into `out` (blue, green, red, alpha per pixel, rows from the top).
// `had_alpha` tells whether the file carries transparency (an alpha channel or a
// transparent colour). False with a reason in `error` when the bytes are no PNG we can read.
bool DecodePng(const std::vector<uint8_t>& bytes, kv::TBitmap32& out, bool& had_alpha,
               std::string& error);

}  // namespace kvpack
