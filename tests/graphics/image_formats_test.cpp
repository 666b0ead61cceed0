// The less common image formats: small files of each kind written by the test, read back
// pixel for pixel; truncated and scrambled ones refused or read without harm.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "platform/image_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 2 x 2 Targa: red, green / blue, white (top row first when top_down).
Bytes Tga(bool rle, bool top_down, bool alpha) {
  Bytes b = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, 2);
  Put16(b, 2);
  b.push_back(alpha ? 32 : 24);
  b.push_back(uint8_t((top_down ? 0x20 : 0) | (alpha ? 8 : 0)));
  const uint32_t top[2] = {0xFFFF0000u, 0x8000FF00u}, bottom[2] = {0xFF0000FFu, 0xFFFFFFFFu};
  const uint32_t* rows[2] = {top_down ? top : bottom, top_down ? bottom : top};
  for (const uint32_t* row : rows) {
    if (rle) b.push_back(0x01);  // a raw packet of two pixels
    for (int x = 0; x < 2; ++x) {
      const uint32_t p = row[x];
      b.push_back(uint8_t(p));
      b.push_back(uint8_t(p >> 8));
      b.push_back(uint8_t(p >> 16));
      if (alpha) b.push_back(uint8_t(p >> 24));
    }
  }
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 2 x 1 icon whose image is a 32-bit bitmap with a mask, or a PNG.
Bytes Ico(bool png) {
  Bytes image;
  if (png) {
    kv::TBitmap32 p(2, 1);
    p.SetPixel(0, 0, 0xFFFF0000u);
    p.SetPixel(1, 0, 0x00000000u);
    image = kv::EncodePng(p);
  } else {
    Put32(image, 40);
    Put32(image, 2);
    Put32(image, 2);  // twice the height: image and mask
    Put16(image, 1);
    Put16(image, 24);
    for (int i = 0; i < 6; ++i) Put32(image, 0);
    for (uint8_t c : {0, 0, 255, 0, 255, 0}) image.push_back(c);  // red, green (BGR)
    image.resize(image.size() + 2, 0);                            // row padding to 8 bytes
    Put32(image, 0x00000040);                                     // mask: the second pixel transparent
  }
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, 1);
  b.push_back(2);
  b.push_back(1);
  b.push_back(0);
  b.push_back(0);
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, uint32_t(image.size()));
  Put32(b, 22);
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// A 2 x 1 PCX of 8 bits with a palette: colour 1 then colour 2.
Bytes Pcx() {
  Bytes b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  b[8] = 1;  // xmax
  b[65] = 1;
  b[66] = 2;
  b.push_back(1);
  b.push_back(2);
  b.push_back(12);
  Bytes palette(768, 0);
  palette[3] = 255;       // 1: red
  palette[6 + 2] = 255;   // 2: blue
  b.insert(b.end(), palette.begin(), palette.end());
  return b;
}

Bytes Tiff(const std::string& dir) {
  const std::string path = dir + "/image.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  uint8_t row[6] = {255, 0, 0, 0, 0, 255};
  TIFFWriteScanline(t, row, 0, 0);
  TIFFClose(t);
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
  const char* name;
  Bytes bytes;
  int w, h;
  std::vector<uint32_t> pixels;  // rows from the top
};

TEST(ImageFormats, EachFormatReadsPixelForPixel) {
  char tmpl[] = "/tmp/kvimgXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const uint32_t fill = 0x00FEFFFFu;  // what transparent pixels show
  std::vector<Case> cases = {
      {"a.tga", Tga(false, false, false), 2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
      {"b.TGA", Tga(true, true, false), 2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
      {"c.vda", Tga(false, true, true), 2, 2, {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
      {"d.ppm", Text("P3\n# a comment\n2 1\n255\n255 0 0  0 0 255\n"), 2, 1, {0xFFFF0000u, 0xFF0000FFu}},
      {"e.ppm", [] { Bytes b = Text("P6 2 1 255\n"); for (uint8_t c : {0, 255, 0, 9, 9, 9}) b.push_back(c); return b; }(),
       2, 1, {0xFF00FF00u, 0xFF090909u}},
      {"f.pgm", [] { Bytes b = Text("P5 2 1 65535\n"); for (uint8_t c : {0xFF, 0xFF, 0, 0}) b.push_back(c); return b; }(),
       2, 1, {0xFFFFFFFFu, 0xFF000000u}},
      {"g.pbm", [] { Bytes b = Text("P4 3 1\n"); b.push_back(0xA0); return b; }(), 3, 1,
       {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u}},
      {"h.ico", Ico(false), 2, 1, {0xFFFF0000u, fill}},
      {"i.ico", Ico(true), 2, 1, {0xFFFF0000u, fill}},
      {"j.pcx", Pcx(), 2, 1, {0xFFFF0000u, 0xFF0000FFu}},
      {"k.tiff", Tiff(dir), 2, 1, {0xFFFF0000u, 0xFF0000FFu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    kv::TBitmap32 img;
    ASSERT_TRUE(kv::LoadImageFile(path, &img));
    ASSERT_EQ(img.Width(), c.w);
    ASSERT_EQ(img.Height(), c.h);
    for (int i = 0; i < c.w * c.h; ++i) EXPECT_EQ(img.Pixel(i % c.w, i / c.w), c.pixels[size_t(i)]) << "pixel " << i;

    // Cut short anywhere and scrambled: refused, or read within limits; never a crash.
    std::mt19937 rng(7);
    for (size_t cut = 0; cut < c.bytes.size(); cut += 1 + c.bytes.size() / 40) {
      kv::TBitmap32 out;
      kv::DecodeImage(kv::ImageKindForName(c.name), c.bytes.data(), cut, &out);
    }
    for (int k = 0; k < 40; ++k) {
      Bytes v = c.bytes;
      for (int m = 0; m < 3; ++m) v[rng() % v.size()] = uint8_t(rng());
      kv::TBitmap32 out;
      if (kv::DecodeImage(kv::ImageKindForName(c.name), v.data(), v.size(), &out)) {
        EXPECT_LE(uint64_t(out.Width()) * uint64_t(out.Height()), kv::kMaxImageFilePixels);
      }
    }
  }
  // A Targa that claims a picture far larger than the limit is refused before any pixel.
  Bytes huge = Tga(false, false, false);
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
  kv::TBitmap32 out;
  EXPECT_FALSE(kv::DecodeImage(kv::ImageFileKind::Tga, huge.data(), huge.size(), &out));
  std::filesystem::remove_all(dir);
}

}  // namespace
