// Readers of the less common image formats. Each gives the picture with its own alpha
// (255 where a format has none) and false for anything it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

class TBitmap32;

bool DecodeTga(const uint8_t* data, size_t n, TBitmap32* out);   // Truevision Targa
bool DecodePnm(const uint8_t* data, size_t n, TBitmap32* out);   // portable pixmap, graymap, bitmap
bool DecodeIco(const uint8_t* data, size_t n, TBitmap32* out);   // Windows icon (largest image)
bool DecodePcx(const uint8_t* data, size_t n, TBitmap32* out);   // ZSoft Paintbrush
bool DecodeTiff(const uint8_t* data, size_t n, TBitmap32* out);  // TIFF and GFI fax

}  // namespace kv
