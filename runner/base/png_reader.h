// Reads PNG files (through libpng) into the bitmap type; shared by the runner's image
// files and the packer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bitmap.h"

namespace kv {

// Decodes PNG bytes into `out` (blue, green, red, alpha per pixel, rows from the top, alpha
// as stored). `had_alpha` tells whether the file carries transparency (an alpha channel or
// a transparent colour). Pictures of more than `max_pixels` pixels are refused before any
// pixel memory is taken. False, with a reason in `error` and `out` unchanged, when the
// bytes are no PNG we can read.
bool DecodePngBytes(const uint8_t* data, size_t n, uint64_t max_pixels, TBitmap32& out,
                    bool& had_alpha, std::string& error);

}  // namespace kv
