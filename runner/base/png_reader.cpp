#include "base/png_reader.h"

#include <png.h>

#include <cstring>

namespace kv {

bool DecodePngBytes(const uint8_t* data, size_t n, uint64_t max_pixels, TBitmap32& out,
                    bool& had_alpha, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, n)) {
    error = image.message[0] ? image.message : "not a PNG file";
    png_image_free(&image);
    return false;
  }
  // A file may declare any size in a few bytes; refuse sizes no game image needs
  // before allocating for them.
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF ||
      image.height > 0x7FFFFFFF || uint64_t(image.width) * image.height > max_pixels) {
    error = "image size " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " is not supported";
    png_image_free(&image);
    return false;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // BGRA in 8-bit sRGB is exactly the bitmap's byte order, not premultiplied.
  image.format = PNG_FORMAT_BGRA;
  TBitmap32 bitmap(int(image.width), int(image.height));
  if (!png_image_finish_read(&image, nullptr, bitmap.Pixels(), 0, nullptr)) {
    error = image.message[0] ? image.message : "damaged PNG data";
    png_image_free(&image);
    return false;
  }
  png_image_free(&image);
  had_alpha = alpha;
  out = std::move(bitmap);
  return true;
}

}  // namespace kv
