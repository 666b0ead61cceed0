/*
 * Loads picture files into 32-bit 0xAARRGGBB bitmaps and writes bitmaps out as PNG or BMP. A
 * file's kind comes from its extension alone. LoadImageFile reads the whole file after a size
 * check, and DecodeImage sends the bytes to one decoder per kind: JPEG, GIF and the PNG container
 * are handled here with libjpeg, giflib and zlib, and the rest through the bitmap, PNG reader and
 * image-format helpers. Most decoders end with FinishAlpha, which gives transparent pixels the
 * fill colour and makes pictures without alpha opaque. LoadGifFrames instead composes every GIF
 * frame on one shared canvas.
 */
#include "platform/image_files.h"

#include <gif_lib.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// jpeglib.h needs the standard I/O types declared first.
#include <jpeglib.h>

#include "base/bitmap.h"
#include "base/png_reader.h"
#include "platform/image_formats.h"
#include "platform/path_service.h"

namespace kv {

namespace {

// What the picture leaves transparent shows this colour (red 254, green 255, blue 255).
constexpr uint32_t kFillPixel = 0x00FEFFFFu;

// Each side must be positive and fit in an int, and the area must not exceed kMaxImageFilePixels;
// with both sides at most 2^31-1, the 64-bit product cannot overflow.
bool SizeAcceptable(uint64_t w, uint64_t h) {
  return w >= 1 && h >= 1 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF &&
         w * h <= kMaxImageFilePixels;
}

// Returns the text after the last dot in lower case, or empty when there is no dot or the last dot
// lies in a directory name; e.g. "dir.v2/Pic.PNG" gives "png" and "dir.v2/readme" gives "".
std::string LowerExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Transparent pixels take the fill colour; a picture without any alpha becomes opaque.
void FinishAlpha(TBitmap32& image) {
  uint32_t* p = image.Pixels();
  const size_t n = size_t(image.Width()) * size_t(image.Height());
  bool any_alpha = false;
  // A pixel whose alpha is zero is replaced whole, colour included, by kFillPixel, whose own alpha
  // is also zero, so it stays transparent.
  for (size_t i = 0; i < n; ++i) {
    if ((p[i] >> 24) == 0)
      p[i] = kFillPixel;
    else
      any_alpha = true;
  }
  // This runs only when every pixel had alpha zero and so was just set to kFillPixel; each of them
  // then becomes opaque.
  if (!any_alpha)
    for (size_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
}

bool DecodePng(const uint8_t* data, size_t n, TBitmap32* out) {
  TBitmap32 image;
  bool had_alpha = false;
  std::string error;
  if (!DecodePngBytes(data, n, kMaxImageFilePixels, image, had_alpha, error)) return false;
  FinishAlpha(image);
  *out = std::move(image);
  return true;
}

// mgr must stay the first member: the handlers cast cinfo->err, which points at mgr, back to
// JpegError to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which would end the process, with a jump back to the
// setjmp in DecodeJpegInto.
void JpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A warning means damaged or truncated data (the decoder would pad with grey): refuse.
void JpegMessage(j_common_ptr cinfo, int level) {
  // libjpeg passes -1 for warnings and 0 or more for trace messages; only warnings jump out.
  if (level < 0) std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Kept free of objects with destructors: the decoder leaves through longjmp on errors.
bool DecodeJpegInto(const uint8_t* data, size_t n, TBitmap32* image) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The two handlers are replaced before any decoder call, so that every error from then on lands
  // at the setjmp below.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegMessage;
  // setjmp returns nonzero when a handler jumps here; destroying cinfo releases what the decoder
  // has allocated.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, (unsigned long)n);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      !SizeAcceptable(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Ordinary pictures decode straight to the bytes B, G, R, A, which on a little-endian machine
  // are the bitmap's 0xAARRGGBB words; CMYK stays CMYK and is converted below.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  image->SetSize(int(cinfo.output_width), int(cinfo.output_height));
  uint32_t* pixels = image->Pixels();
  const int w = int(cinfo.output_width);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is written straight into its own row of the bitmap, which is w words wide.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + size_t(cinfo.output_scanline) * w);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // The flag is read here because cinfo is destroyed two lines below.
  const bool adobe_inverted = cinfo.saw_Adobe_marker;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (cmyk) {
    // Four bytes C, M, Y, K per pixel (stored inverted by Adobe's writers).
    uint8_t* b = reinterpret_cast<uint8_t*>(pixels);
    for (size_t i = 0, total = size_t(w) * image->Height(); i < total; ++i, b += 4) {
      int c = b[0], m = b[1], y = b[2], k = b[3];
      // Without an Adobe marker the values are taken as plain ink amounts and inverted, so that in
      // both cases 255 means no ink.
      if (!adobe_inverted) {
        c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
      }
      // Each channel is the inverted ink times the inverted black over 255; e.g. c 255 and k 128
      // give red 128.
      const uint8_t r = uint8_t(c * k / 255), g = uint8_t(m * k / 255), bl = uint8_t(y * k / 255);
      // The bytes are written back as B, G, R and opaque alpha, the same order as the BGRA path.
      b[0] = bl;
      b[1] = g;
      b[2] = r;
      b[3] = 255;
    }
  }
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t n, TBitmap32* out) {
  TBitmap32 image;
  if (!DecodeJpegInto(data, n, &image)) return false;
  // JPEG has no alpha: the picture is opaque.
  uint32_t* p = image.Pixels();
  for (size_t i = 0, total = size_t(image.Width()) * image.Height(); i < total; ++i)
    p[i] |= 0xFF000000u;
  *out = std::move(image);
  return true;
}

struct GifSource {
  const uint8_t* data;
  size_t size, pos;
};

// giflib's read callback: it copies at most the bytes that are left, so a read at the end returns
// fewer than len, and a negative len copies nothing.
int GifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const size_t take = std::min(size_t(std::max(len, 0)), src->size - src->pos);
  std::memcpy(buf, src->data + src->pos, take);
  src->pos += take;
  return int(take);
}

// Closes the giflib handle on every return path of both GIF decoders; a null handle is left alone.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int e = 0;
    if (gif) DGifCloseFile(gif, &e);
  }
};

// The first image of the file on a canvas of the logical screen size. The image size is
// checked before its rows are read, so a lying header costs nothing.
bool DecodeGif(const uint8_t* data, size_t n, TBitmap32* out) {
  GifSource src{data, n, 0};
  int err = 0;
  GifCloser file{DGifOpen(&src, GifRead, &err)};
  GifFileType* gif = file.gif;
  if (!gif) return false;
  // Set by a graphics control extension for the image that follows; -1 matches no palette index.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;  // no image at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
      // ext[0] is the block's length; a graphics control block needs at least four bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
          transparent = gcb.TransparentColor;
      }
      // The extension's remaining sub-blocks must be consumed before the next record can be read;
      // giflib sets ext to null after the last one.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& d = gif->Image;
    // A local palette takes precedence over the global one; with neither, the indices have no
    // colours and the file is refused.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width < 1 || d.Height < 1) return false;
    // The canvas is the logical screen, grown to hold the image when a writer got it wrong.
    const int64_t cw = std::max<int64_t>(gif->SWidth, int64_t(d.Left) + d.Width);
    // E.g. a 100x50 screen holding a 20-wide image at left 90 gives a canvas 110 wide; the 64-bit
    // sums cannot overflow.
    const int64_t ch = std::max<int64_t>(gif->SHeight, int64_t(d.Top) + d.Height);
    if (!SizeAcceptable(uint64_t(cw), uint64_t(ch))) return false;
    std::vector<GifPixelType> rows(size_t(d.Width) * size_t(d.Height));
    // Interlaced rows arrive in four passes (every eighth row from 0, every eighth from 4, every
    // fourth from 2, every second from 1), and each is stored at its final row.
    if (d.Interlace) {
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
          if (DGifGetLine(gif, rows.data() + size_t(y) * d.Width, d.Width) == GIF_ERROR)
            return false;
    } else {
      for (int y = 0; y < d.Height; ++y)
        if (DGifGetLine(gif, rows.data() + size_t(y) * d.Width, d.Width) == GIF_ERROR)
          return false;
    }
    TBitmap32 image;
    // Canvas pixels the image does not cover stay 0, which FinishAlpha turns into the fill colour.
    image.SetSizeAndFill(int(cw), int(ch), 0);
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int idx = rows[size_t(y) * d.Width + x];
        if (idx == transparent || idx >= map->ColorCount) continue;
        const GifColorType c = map->Colors[idx];
        image.SetPixel(d.Left + x, d.Top + y,
                       0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
      }
    FinishAlpha(image);
    *out = std::move(image);
    return true;
  }
}

// Frames are composed on one canvas the size of the logical screen, and each stored frame is a
// full copy of the canvas after its image is drawn. A read error ends decoding but keeps the
// frames already read, whereas exceeding the total pixel budget fails the whole call.
bool DecodeGifFrames(const uint8_t* data, size_t n, std::vector<TBitmap32>* out) {
  GifSource src{data, n, 0};
  int err = 0;
  GifCloser file{DGifOpen(&src, GifRead, &err)};
  GifFileType* gif = file.gif;
  if (!gif) return false;
  // A zero screen size counts as 1, so the canvas is never empty.
  const int cw = std::max(1, int(gif->SWidth)), ch = std::max(1, int(gif->SHeight));
  if (!SizeAcceptable(uint64_t(cw), uint64_t(ch))) return false;
  constexpr uint32_t kCanvas = 0xFF408000u;  // red 64, green 128, blue 0
  TBitmap32 canvas;
  canvas.SetSizeAndFill(cw, ch, kCanvas);
  std::vector<TBitmap32> frames;
  uint64_t pixels = 0;
  // Both come from the graphics control extension before an image and are reset after it, so they
  // apply to that one image only.
  int transparent = -1, disposal = 0;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;  // a cut-off file keeps its frames
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
          transparent = gcb.TransparentColor;
          disposal = gcb.DisposalMode;
        }
      }
      bool broken = false;
      while (ext && !broken) broken = DGifGetExtensionNext(gif, &ext) == GIF_ERROR;
      if (broken) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // Here an image does not grow the canvas; its pixels outside the canvas are dropped below.
    if (!map || d.Width < 1 || d.Height < 1 || !SizeAcceptable(uint64_t(d.Width), uint64_t(d.Height))) break;
    // Every stored frame counts at full canvas size, since each is a copy of the canvas; e.g. a
    // 100x100 screen charges 10000 pixels per frame.
    pixels += uint64_t(cw) * uint64_t(ch);
    if (pixels > kMaxImageFilePixels) return false;
    std::vector<GifPixelType> rows(size_t(d.Width) * size_t(d.Height));
    bool ok = true;
    if (d.Interlace) {
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && ok; ++pass)
        for (int y = kStart[pass]; y < d.Height && ok; y += kStep[pass])
          ok = DGifGetLine(gif, rows.data() + size_t(y) * d.Width, d.Width) != GIF_ERROR;
    } else {
      for (int y = 0; y < d.Height && ok; ++y)
        ok = DGifGetLine(gif, rows.data() + size_t(y) * d.Width, d.Width) != GIF_ERROR;
    }
    if (!ok) break;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int idx = rows[size_t(y) * d.Width + x];
        const int px = d.Left + x, py = d.Top + y;
        // Besides transparent and out-of-palette indices, pixels past the canvas's right or bottom
        // edge are skipped.
        if (idx == transparent || idx >= map->ColorCount || px >= cw || py >= ch) continue;
        const GifColorType c = map->Colors[idx];
        canvas.SetPixel(px, py, 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
      }
    frames.push_back(canvas);
    // Any disposal other than do-not-dispose, including none given, clears the whole canvas to
    // kCanvas, not just the frame's rectangle; do-not-dispose leaves the frame in place for the
    // next one to draw over.
    if (disposal != DISPOSE_DO_NOT) canvas.SetSizeAndFill(cw, ch, kCanvas);
    transparent = -1;
    disposal = 0;
  }
  if (frames.empty()) return false;
  *out = std::move(frames);
  return true;
}

// Big-endian, the byte order PNG uses for lengths and sizes.
void PutBe32(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 24));
  o.push_back(uint8_t(v >> 16));
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}

// Appends length, type, data and a CRC-32 that covers the type and data but not the length, as PNG
// requires.
void PutChunk(std::vector<uint8_t>& o, const char type[4], const uint8_t* data, size_t n) {
  PutBe32(o, uint32_t(n));
  const size_t start = o.size();
  o.insert(o.end(), type, type + 4);
  if (n) o.insert(o.end(), data, data + n);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), o.data() + start, uInt(n + 4));
  PutBe32(o, uint32_t(crc));
}

// An empty name or empty content fails without creating a file, so an empty result from an encoder
// is reported as failure.
bool WriteFileAtOnce(const std::string& name, const std::vector<uint8_t>& bytes) {
  if (name.empty() || bytes.empty()) return false;
  const std::string path = platform::ResolvePath(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The result of fclose counts too, since buffered data is only written out when the file is
  // closed.
  const bool closed = std::fclose(f) == 0;
  if (!(wrote && closed)) {
    std::remove(path.c_str());  // no half-written file is left behind
    return false;
  }
  return true;
}

}  // namespace

// The kind is decided by the extension alone; the file's bytes are not looked at.
ImageFileKind ImageKindForName(const std::string& name) {
  const std::string ext = LowerExtension(name);
  if (ext == "bmp" || ext == "rle" || ext == "dib") return ImageFileKind::Bmp;
  if (ext == "png") return ImageFileKind::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return ImageFileKind::Jpeg;
  if (ext == "gif") return ImageFileKind::Gif;
  if (ext == "tga" || ext == "win" || ext == "vst" || ext == "vda" || ext == "icb") return ImageFileKind::Tga;
  if (ext == "ppm" || ext == "pgm" || ext == "pbm") return ImageFileKind::Pnm;
  if (ext == "ico") return ImageFileKind::Ico;
  if (ext == "pcx" || ext == "pcc") return ImageFileKind::Pcx;
  if (ext == "tif" || ext == "tiff" || ext == "fax") return ImageFileKind::Tiff;
  return ImageFileKind::Unknown;
}

bool DecodeImage(ImageFileKind kind, const uint8_t* data, size_t n, TBitmap32* out) {
  if (!data || n == 0 || !out) return false;
  switch (kind) {
    case ImageFileKind::Bmp: {
      TBitmap32 image;
      // BMP pixels are returned as the bitmap loads them, without FinishAlpha.
      if (!image.LoadBmpBytes(data, n)) return false;
      *out = std::move(image);
      return true;
    }
    case ImageFileKind::Png: return DecodePng(data, n, out);
    case ImageFileKind::Jpeg: return DecodeJpeg(data, n, out);
    case ImageFileKind::Gif: return DecodeGif(data, n, out);
    case ImageFileKind::Tga:
    case ImageFileKind::Pnm:
    case ImageFileKind::Ico:
    case ImageFileKind::Pcx:
    case ImageFileKind::Tiff: {
      TBitmap32 image;
      const bool ok = kind == ImageFileKind::Tga   ? DecodeTga(data, n, &image)
                      : kind == ImageFileKind::Pnm ? DecodePnm(data, n, &image)
                      : kind == ImageFileKind::Ico ? DecodeIco(data, n, &image)
                      : kind == ImageFileKind::Pcx ? DecodePcx(data, n, &image)
                                                   : DecodeTiff(data, n, &image);
      if (!ok) return false;
      FinishAlpha(image);
      *out = std::move(image);
      return true;
    }
    case ImageFileKind::Unknown: break;
  }
  return false;
}

namespace {

// The whole file, when it is not larger than any image file we would accept.
bool ReadImageBytes(const std::string& name, std::vector<uint8_t>* bytes) {
  const std::string path = platform::ResolvePath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The same cap as LoadImageFile applies: empty files, files whose size cannot be told (tellg
  // gives -1) and files over eight bytes per allowed pixel are refused.
  if (size <= 0 || uint64_t(size) > kMaxImageFilePixels * 8) return false;
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  return bool(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

}  // namespace

// Unlike LoadImageFile, the extension is not checked; the bytes simply have to decode as a GIF.
bool LoadGifFrames(const std::string& name, std::vector<TBitmap32>* frames) {
  std::vector<uint8_t> bytes;
  if (name.empty() || !frames || !ReadImageBytes(name, &bytes)) return false;
  return DecodeGifFrames(bytes.data(), bytes.size(), frames);
}

bool LoadImageFile(const std::string& name, TBitmap32* out) {
  if (name.empty() || !out) return false;
  const ImageFileKind kind = ImageKindForName(name);
  // An unknown extension fails before the file is opened.
  if (kind == ImageFileKind::Unknown) return false;
  const std::string path = platform::ResolvePath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // No supported format packs more than a few bytes per pixel into a file this large;
  // anything bigger is not an image we would accept anyway.
  if (size <= 0 || uint64_t(size) > kMaxImageFilePixels * 8) return false;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  return DecodeImage(kind, bytes.data(), bytes.size(), out);
}

std::vector<uint8_t> EncodePng(const TBitmap32& image) {
  std::vector<uint8_t> o;
  if (image.Empty()) return o;
  const int w = image.Width(), h = image.Height();
  // Rows of filter byte 0 and red, green, blue, alpha per pixel.
  std::vector<uint8_t> raw(size_t(h) * (size_t(w) * 4 + 1));
  uint8_t* r = raw.data();
  const uint32_t* p = image.Pixels();
  for (int y = 0; y < h; ++y) {
    *r++ = 0;
    for (int x = 0; x < w; ++x) {
      // The 0xAARRGGBB word is split into the bytes R, G, B, A, the order PNG colour type 6
      // expects.
      const uint32_t v = *p++;
      *r++ = uint8_t(v >> 16);
      *r++ = uint8_t(v >> 8);
      *r++ = uint8_t(v);
      *r++ = uint8_t(v >> 24);
    }
  }
  // compressBound sizes the buffer for any input; compress2 then shrinks zlen to the actual
  // compressed length, which is what goes into IDAT.
  uLongf zlen = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  o.insert(o.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, uint32_t(w));
  PutBe32(ihdr, uint32_t(h));
  // Bit depth 8, colour type 6 (RGBA), default compression and filter methods, no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PutChunk(o, "IHDR", ihdr.data(), ihdr.size());
  PutChunk(o, "IDAT", z.data(), zlen);
  PutChunk(o, "IEND", nullptr, 0);
  return o;
}

bool SavePng(const TBitmap32& image, const std::string& name) {
  return WriteFileAtOnce(name, EncodePng(image));
}

bool SaveBmp(const TBitmap32& image, const std::string& name) {
  // An empty bitmap is refused here before any BMP bytes are built.
  if (image.Empty()) return false;
  return WriteFileAtOnce(name, image.ToBmpBytes());
}

}  // namespace kv
