// TBitmap32: the runner's one in-memory image type (blue, green, red, alpha per pixel,
// rows from the top).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class CStream;

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int w, int h) { SetSizeAndFill(w, h, 0); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return pixels_.empty(); }
  uint32_t* Pixels() { return pixels_.data(); }
  const uint32_t* Pixels() const { return pixels_.data(); }

  void Clear();
  // Nothing when w < 1, h < 1 or the size is unchanged; otherwise content is undefined.
  void SetSize(int w, int h);
  void SetSizeAndFill(int w, int h, uint32_t value);
  void Assign(const TBitmap32* other);
  // 0 outside the bitmap.
  uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, uint32_t v) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = v;
  }

  // Replaces the w x h rectangle at (dx, dy) by the source's rectangle at (sx, sy), all
  // four bytes, clipped to both bitmaps (source side first). Nothing without a source.
  void CopyRect(const TBitmap32* source, int sx, int sy, int w, int h, int dx, int dy);
  // Resamples to w x h with samples x samples points per target pixel; samples whose
  // alpha is 0 add nothing. Nothing when w < 1, h < 1 or the size is unchanged.
  void Resize(int w, int h, int samples);

  // The image record of the game data: false (and nothing changed) on a wrong version.
  // A negative size, or pixel data shorter than the size needs, throws ReadError.
  bool ReadImageRecord(CStream& s);
  void WriteImageRecord(CStream& s) const;

  // Decodes a Windows bitmap file held in memory (file header included). Images without
  // an alpha channel come out opaque. False when the bytes are not a bitmap we can read;
  // the bitmap is then unchanged.
  bool LoadBmpBytes(const uint8_t* data, size_t n);
  // A 32-bit bottom-up Windows bitmap file of this image, alpha byte included.
  std::vector<uint8_t> ToBmpBytes() const;

  // Largest picture (4096 x 4096 pixels) a run-length encoded file may declare: its data
  // does not bound its size, so this keeps a few hostile bytes from claiming gigabytes.
  static constexpr uint64_t kMaxRlePixels = uint64_t(1) << 24;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace kv
