/*
 * Tests how pictures are encoded and decoded, with bitmaps held as 32-bit values whose top byte is
 * alpha. Some tests write a PNG or BMP and read it back. Others build JPEG and GIF files in memory
 * with libjpeg and giflib and load them, or check PNG output against libpng's own reader.
 * DecodeImage must refuse damaged or oversized data and leave the target bitmap as it was.
 * LoadImageFile picks the decoder from the file's extension, not its bytes. Each test works in a
 * folder of its own, emptied in SetUp.
 */
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/bitmap.h"
#include "platform/image_files.h"

using kv::DecodeImage;
using kv::ImageFileKind;
using kv::TBitmap32;

namespace {

class ImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests never share files.
    dir_ = std::filesystem::path(KV_BINARY_DIR) / "graphics-image-files" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clearing leftovers matters: SavePngFailsQuietlyWithoutAFolder checks that no file exists,
    // which an earlier run could otherwise fake.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Nothing is checked here; if the write fails, the later load fails instead.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir_;
};

// PNG stores lengths big-endian, so the bytes 0, 0, 0, 13 give 13.
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Each channel varies with position, so a mix-up of x and y or of channels shows up. The alpha
// formula leaves some pixels fully transparent; pixel (0, 0) is all zero.
TBitmap32 Sample(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, uint32_t((x * 37 + y * 11) & 255) << 24 | uint32_t(x * 9) << 16 |
                           uint32_t(y * 5) << 8 | uint32_t((x + y) & 255));
  return b;
}

// Decodes a PNG with libpng's own reader (RGBA bytes), independently of our loader.
std::vector<uint8_t> LibpngRgba(const std::vector<uint8_t>& file, png_uint_32* w, png_uint_32* h) {
  // Uses libpng's simplified API. A row stride of 0 means packed rows. Failure gives an empty
  // vector and leaves *w and *h untouched.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return {};
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
  *w = img.width;
  *h = img.height;
  return out;
}

// The offsets follow the PNG layout. The 8-byte signature comes first, then IHDR's length at 8 and
// its type at 12. Bit depth is at 24 and colour type at 25. The 4-byte CRC ends at 32, so the next
// chunk's type is at 37. IEND's type is 8 bytes from the end because its CRC follows. The pixel
// 0x80FF0000 must come out as RGBA 255, 0, 0, 128.
TEST_F(ImageFilesTest, PngIsStandardRgbaWithOneIdat) {
  TBitmap32 b(1, 1);
  b.SetPixel(0, 0, 0x80FF0000u);  // red, alpha 128
  const std::vector<uint8_t> png = kv::EncodePng(b);
  ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(Be32(&png[8]), 13u);
  EXPECT_EQ(0, std::memcmp(&png[12], "IHDR", 4));
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
  EXPECT_EQ(0, std::memcmp(&png[33 + 4], "IDAT", 4));
  EXPECT_EQ(0, std::memcmp(&png[png.size() - 8], "IEND", 4));
  png_uint_32 w = 0, h = 0;
  const std::vector<uint8_t> rgba = LibpngRgba(png, &w, &h);
  ASSERT_EQ(rgba.size(), 4u);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 0, 0, 128}));
}

// Odd sizes (37 x 23) catch row-padding and stride errors.
TEST_F(ImageFilesTest, PngRoundTripKeepsEveryByte) {
  const TBitmap32 b = Sample(37, 23);
  ASSERT_TRUE(kv::SavePng(b, Path("round.png")));
  TBitmap32 back;
  ASSERT_TRUE(kv::LoadImageFile(Path("round.png"), &back));
  ASSERT_EQ(back.Width(), 37);
  ASSERT_EQ(back.Height(), 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const uint32_t want = b.Pixel(x, y);
      // What the picture leaves fully transparent shows the fill colour.
      const uint32_t expect = (want >> 24) == 0 ? 0x00FEFFFFu : want;
      ASSERT_EQ(back.Pixel(x, y), expect) << x << "," << y;
    }
}

TEST_F(ImageFilesTest, SavePngFailsQuietlyWithoutAFolder) {
  EXPECT_FALSE(kv::SavePng(Sample(2, 2), Path("missing/folder/x.png")));
  // An empty bitmap is refused before any file is created.
  EXPECT_FALSE(kv::SavePng(TBitmap32(), Path("empty.png")));
  EXPECT_FALSE(std::filesystem::exists(Path("empty.png")));
}

// 54 bytes are the 14-byte file header plus the 40-byte info header. Offset 28 is the
// bits-per-pixel field. The upper-case .BMP extension must still be recognised.
TEST_F(ImageFilesTest, BmpRoundTripAndUpperCaseExtension) {
  const TBitmap32 b = Sample(5, 3);
  ASSERT_TRUE(kv::SaveBmp(b, Path("pic.BMP")));
  const std::vector<uint8_t> bytes = Read("pic.BMP");
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[28], 32);  // bits per pixel
  TBitmap32 back;
  ASSERT_TRUE(kv::LoadImageFile(Path("pic.BMP"), &back));
  EXPECT_EQ(back.Width(), 5);
  EXPECT_EQ(back.Height(), 3);
}

// When every alpha is 0, each pixel first takes the fill colour and is then made opaque, giving
// 0xFFFEFFFF. The original colours are lost.
TEST_F(ImageFilesTest, AlphaRulesOfLoadedPictures) {
  // All alpha bytes 0: the picture is opaque.
  TBitmap32 zero(2, 1);
  zero.SetPixel(0, 0, 0x00123456u);
  zero.SetPixel(1, 0, 0x00654321u);
  ASSERT_TRUE(kv::SavePng(zero, Path("zero.png")));
  TBitmap32 b;
  ASSERT_TRUE(kv::LoadImageFile(Path("zero.png"), &b));
  // Fully transparent pixels took the fill colour, then the opaque rule applied.
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFEFFFFu);
  EXPECT_EQ(b.Pixel(1, 0), 0xFFFEFFFFu);
  // Any alpha: alpha bytes are kept exactly.
  TBitmap32 some(2, 1);
  some.SetPixel(0, 0, 0x01123456u);
  some.SetPixel(1, 0, 0xFE654321u);
  ASSERT_TRUE(kv::SavePng(some, Path("some.png")));
  ASSERT_TRUE(kv::LoadImageFile(Path("some.png"), &b));
  EXPECT_EQ(b.Pixel(0, 0), 0x01123456u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFE654321u);
}

// The left half is red 250, the right half red 10, green is 20 throughout, and blue is four times
// the row number. mem is allocated by jpeg_mem_dest and freed after the bytes are copied out.
std::vector<uint8_t> MakeJpeg(int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      row[x * 3] = uint8_t(x < w / 2 ? 250 : 10);
      row[x * 3 + 1] = 20;
      row[x * 3 + 2] = uint8_t(c.next_scanline * 4);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// JPEG is lossy, so channels are compared within 6. At row 8 blue should be 8 * 4 = 32.
TEST_F(ImageFilesTest, JpegLoadsOpaque) {
  Write("photo.JPEG", MakeJpeg(32, 16, 95));
  TBitmap32 b;
  ASSERT_TRUE(kv::LoadImageFile(Path("photo.JPEG"), &b));
  ASSERT_EQ(b.Width(), 32);
  ASSERT_EQ(b.Height(), 16);
  const uint32_t left = b.Pixel(4, 8), right = b.Pixel(28, 8);
  EXPECT_EQ(left >> 24, 255u);
  EXPECT_NEAR(int((left >> 16) & 255), 250, 6);
  EXPECT_NEAR(int((right >> 16) & 255), 10, 6);
  EXPECT_NEAR(int(left & 255), 32, 6);  // blue follows the row
}

// The GIF goes to a vector through giflib's output callback. It uses a four-colour palette (red,
// green, blue, white), and pixel (x, y) takes index (x + y) % 4. The transparent index, when
// given, goes into a graphics control extension.
std::vector<uint8_t> MakeGif(int w, int h, int transparent, bool interlace) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out,
                            [](GifFileType* f, const GifByteType* b, int n) {
                              auto* o = static_cast<std::vector<uint8_t>*>(f->UserData);
                              o->insert(o->end(), b, b + n);
                              return n;
                            },
                            &err);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(g, w, h, 2, 0, map);
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
  }
  EGifPutImageDesc(g, 0, 0, w, h, interlace, nullptr);
  std::vector<GifPixelType> line(w);
  // Rows in file order: an interlaced file stores rows 0, 8, 16.., 4, 12.., 2, 6.., 1, 3..
  std::vector<int> order;
  if (interlace) {
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < h; y += step[p]) order.push_back(y);
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  // EGifPutLine stores lines in the order given, so interlaced files must be fed in pass order.
  for (int y : order) {
    for (int x = 0; x < w; ++x) line[x] = GifPixelType((x + y) % 4);
    EGifPutLine(g, line.data(), w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// Index 3 (white) is transparent, so it reads back as the fill colour. The interlaced file must
// give the same grid, which shows the loader puts interlaced rows back in place. In b.gif, pixel
// (3, 0) has index 3 and is opaque white.
TEST_F(ImageFilesTest, GifFirstImageWithTransparencyAndInterlace) {
  for (bool interlace : {false, true}) {
    Write("a.gif", MakeGif(9, 11, 3, interlace));
    TBitmap32 b;
    ASSERT_TRUE(kv::LoadImageFile(Path("a.gif"), &b)) << interlace;
    ASSERT_EQ(b.Width(), 9);
    ASSERT_EQ(b.Height(), 11);
    const uint32_t want[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FEFFFFu};
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(b.Pixel(x, y), want[(x + y) % 4]) << x << "," << y << " " << interlace;
  }
  // Without a transparent colour the picture is opaque.
  Write("b.gif", MakeGif(4, 4, -1, false));
  TBitmap32 b;
  ASSERT_TRUE(kv::LoadImageFile(Path("b.gif"), &b));
  EXPECT_EQ(b.Pixel(3, 0), 0xFFFFFFFFu);
}

// Bad input is refused and leaves the bitmap as it was, whatever the damage.
TEST_F(ImageFilesTest, BrokenFilesAreRefused) {
  std::vector<uint8_t> png = kv::EncodePng(Sample(64, 64));
  std::vector<uint8_t> jpeg = MakeJpeg(64, 64, 90);
  std::vector<uint8_t> gif = MakeGif(64, 64, 1, false);
  // A PNG header that claims 100000 x 100000 pixels, with a correct checksum.
  std::vector<uint8_t> huge_png = png;
  // Bytes 16 to 23 are IHDR's big-endian width and height.
  huge_png[16] = 0; huge_png[17] = 1; huge_png[18] = 0x86; huge_png[19] = 0xA0;
  huge_png[20] = 0; huge_png[21] = 1; huge_png[22] = 0x86; huge_png[23] = 0xA0;
  // The CRC covers the type and data, 17 bytes from offset 12, and is stored at 29 to 32. Only the
  // size can cause the refusal.
  const uLong crc = crc32(crc32(0, Z_NULL, 0), &huge_png[12], 17);
  huge_png[29] = uint8_t(crc >> 24); huge_png[30] = uint8_t(crc >> 16);
  huge_png[31] = uint8_t(crc >> 8); huge_png[32] = uint8_t(crc);
  // A GIF whose screen and image claim 65535 x 65535 pixels.
  std::vector<uint8_t> huge_gif = gif;
  // Bytes 6 to 9 are the logical screen's little-endian width and height.
  huge_gif[6] = huge_gif[7] = huge_gif[8] = huge_gif[9] = 0xFF;
  // A JPEG that claims 60000 x 60000 pixels (the start-of-frame marker's size fields).
  std::vector<uint8_t> huge_jpeg = jpeg;
  // The scan starts after the 2-byte start marker and looks for the first baseline start-of-frame
  // (FF C0). After its 2-byte length and 1-byte precision come height at i + 5 and width at i + 7.
  for (size_t i = 2; i + 9 < huge_jpeg.size(); ++i)
    if (huge_jpeg[i] == 0xFF && huge_jpeg[i + 1] == 0xC0) {
      huge_jpeg[i + 5] = 0xEA; huge_jpeg[i + 6] = 0x60;
      huge_jpeg[i + 7] = 0xEA; huge_jpeg[i + 8] = 0x60;
      break;
    }
  std::vector<uint8_t> corrupt_png = png;
  corrupt_png[png.size() / 2] ^= 0x55;  // checksum no longer matches
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  struct Case {
    const char* name;
    ImageFileKind kind;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated png", ImageFileKind::Png, {png.begin(), png.begin() + long(png.size() / 2)}},
      {"png signature only", ImageFileKind::Png, {png.begin(), png.begin() + 8}},
      {"huge png", ImageFileKind::Png, huge_png},
      {"corrupt png", ImageFileKind::Png, corrupt_png},
      {"truncated jpeg", ImageFileKind::Jpeg, {jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)}},
      {"jpeg header only", ImageFileKind::Jpeg, {jpeg.begin(), jpeg.begin() + 20}},
      {"huge jpeg", ImageFileKind::Jpeg, huge_jpeg},
      {"truncated gif", ImageFileKind::Gif, {gif.begin(), gif.begin() + long(gif.size() / 2)}},
      {"gif header only", ImageFileKind::Gif, {gif.begin(), gif.begin() + 13}},
      {"huge gif", ImageFileKind::Gif, huge_gif},
      {"png bytes as gif", ImageFileKind::Gif, png},
      {"garbage bmp", ImageFileKind::Bmp, garbage},
      {"garbage png", ImageFileKind::Png, garbage},
      {"garbage jpeg", ImageFileKind::Jpeg, garbage},
      {"unknown kind", ImageFileKind::Unknown, png},
  };
  // Each decode starts from a 3 x 2 bitmap with one marked pixel. After a refusal the size and
  // that pixel must be unchanged.
  for (const Case& c : cases) {
    TBitmap32 b(3, 2);
    b.SetPixel(1, 1, 0x12345678u);
    EXPECT_FALSE(DecodeImage(c.kind, c.bytes.data(), c.bytes.size(), &b)) << c.name;
    EXPECT_EQ(b.Width(), 3) << c.name;
    EXPECT_EQ(b.Pixel(1, 1), 0x12345678u) << c.name;
  }
}

// Every file holds the same PNG bytes, so only the name decides. Names that lead to another
// decoder, or to none, are refused. An empty path and a missing file are refused too.
TEST_F(ImageFilesTest, LoadingByExtension) {
  const std::vector<uint8_t> png = kv::EncodePng(Sample(4, 4));
  Write("pic.png", png);
  Write("pic.tga", png);   // a format we do not decode
  Write("pic", png);       // no extension
  Write("pic.dib", png);   // a bitmap extension with PNG bytes
  Write("PIC.PNG", png);
  TBitmap32 b;
  EXPECT_TRUE(kv::LoadImageFile(Path("pic.png"), &b));
  EXPECT_TRUE(kv::LoadImageFile(Path("PIC.PNG"), &b));
  EXPECT_FALSE(kv::LoadImageFile(Path("pic.tga"), &b));
  EXPECT_FALSE(kv::LoadImageFile(Path("pic"), &b));
  EXPECT_FALSE(kv::LoadImageFile(Path("pic.dib"), &b));
  EXPECT_FALSE(kv::LoadImageFile(Path("absent.png"), &b));
  EXPECT_FALSE(kv::LoadImageFile("", &b));
  // A dot in a folder name is not an extension. Extensions match without regard to case, and .rle
  // counts as a bitmap.
  EXPECT_EQ(kv::ImageKindForName("a.b/c"), ImageFileKind::Unknown);
  EXPECT_EQ(kv::ImageKindForName("x.JfIf"), ImageFileKind::Jpeg);
  EXPECT_EQ(kv::ImageKindForName("x.rle"), ImageFileKind::Bmp);
}

}  // namespace
