#include "platform/font_rasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>

#include "platform/path_service.h"

namespace kv::platform {
namespace {

// Unicode of the Windows-1252 bytes 0x80..0x9F; the five unassigned bytes keep their code.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t CodePoint(int c) { return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : uint32_t(c); }

// The largest em size in pixels: 224 glyphs of this size still fit a 4096-wide texture.
constexpr int kMaxPixelSize = 256;
constexpr int kMaxBitmapWidth = 16384;
// The font that stands in when fontconfig has no answer at all.
constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr const char* kFallbackFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

FcConfig* FontConfig() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};

struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
};

// One rendered glyph before it is placed: its coverage, its black box and its advance.
struct Rendered {
  std::vector<uint8_t> pixels;  // b x rows
  int b = 0, rows = 0;
  int a = 0;     // left bearing: offset of the black box from the pen
  int top = 0;   // rows above the baseline
  int advance = 0;
};

void RenderGlyph(FT_Face face, int c, bool embolden, bool slant, Rendered* r) {
  *r = Rendered{};
  const FT_UInt index = FT_Get_Char_Index(face, CodePoint(c));
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  if (slant) FT_GlyphSlot_Oblique(slot);
  if (embolden) FT_GlyphSlot_Embolden(slot);
  r->advance = int((slot->advance.x + 32) >> 6);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  r->a = slot->bitmap_left;
  r->top = slot->bitmap_top;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return;
  r->b = int(bm.width);
  r->rows = int(bm.rows);
  r->pixels.resize(size_t(r->b) * size_t(r->rows));
  for (int y = 0; y < r->rows; ++y) {
    const uint8_t* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
    uint8_t* dst = r->pixels.data() + size_t(y) * size_t(r->b);
    if (bm.num_grays == 256) {
      std::memcpy(dst, src, size_t(r->b));
    } else {
      const int top = int(bm.num_grays) - 1;
      for (int x = 0; x < r->b; ++x) dst[x] = uint8_t(top > 0 ? src[x] * 255 / top : 0);
    }
  }
}

bool OpenFace(FT_Library lib, const std::string& file, int index, FtFace* out) {
  if (file.empty()) return false;
  if (FT_New_Face(lib, file.c_str(), index, &out->face) != 0) {
    out->face = nullptr;
    return false;
  }
  if (!FT_IS_SCALABLE(out->face)) {
    FT_Done_Face(out->face);
    out->face = nullptr;
    return false;
  }
  return true;
}

}  // namespace

std::string MatchFontFile(const std::string& family, bool bold, bool italic, int* face_index) {
  if (face_index) *face_index = 0;
  std::string result;
  FcConfig* config = FontConfig();
  if (config) {
    FcPattern* pattern = FcPatternCreate();
    const std::string utf8 = Cp1252ToUtf8(family);
    if (!utf8.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration adds the aliases and the generic family (a name like "Courier
    // New" becomes monospace). Behind all of them comes the fallback, so that a name
    // nothing answers to still gets a known face; it is added weakly, as the aliases are,
    // or it would outrank them.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcValue fallback;
    fallback.type = FcTypeString;
    fallback.u.s = reinterpret_cast<const FcChar8*>(kFallbackFamily);
    FcPatternAddWeak(pattern, FC_FAMILY, fallback, FcTrue);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &res);
    if (match) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        result = reinterpret_cast<const char*>(file);
      int index = 0;
      if (face_index && FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
        *face_index = index;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (result.empty())
    for (const char* f : kFallbackFiles)
      if (FileExists(f)) return f;
  return result;
}

bool RasterizeFont(const RasterFontRequest& request, RasterFont* out, std::string* error) {
  *out = RasterFont{};
  FtLibrary ft;
  if (!ft.lib) {
    if (error) *error = "cannot start the font renderer";
    return false;
  }
  FtFace face;
  std::string used = request.file;
  if (request.file_data) {
    const std::vector<uint8_t>& d = *request.file_data;
    if (FT_New_Memory_Face(ft.lib, d.data(), FT_Long(d.size()), 0, &face.face) != 0) face.face = nullptr;
    if (!face.face || !FT_IS_SCALABLE(face.face)) {
      if (error) *error = "not a font file FreeType can scale";
      return false;
    }
  } else if (!request.file.empty()) {
    if (!OpenFace(ft.lib, request.file, 0, &face)) {
      if (error) *error = "cannot read font file '" + request.file + "'";
      return false;
    }
  } else {
    int index = 0;
    used = MatchFontFile(request.family, request.bold, request.italic, &index);
    if (!OpenFace(ft.lib, used, index, &face)) {
      bool opened = false;
      for (const char* f : kFallbackFiles)
        if ((opened = OpenFace(ft.lib, f, 0, &face))) {
          used = f;
          break;
        }
      if (!opened) {
        if (error) *error = "no usable font is installed";
        return false;
      }
    }
  }
  out->used_file = used;
  out->used_family = face.face->family_name ? face.face->family_name : "";

  // Points at 96 pixels per inch, as the window system measures them.
  const int points = std::clamp(request.size, 1, kMaxPixelSize);
  const int pixels = std::clamp((points * 96 + 36) / 72, 1, kMaxPixelSize);
  if (FT_Set_Pixel_Sizes(face.face, 0, FT_UInt(pixels)) != 0) {
    if (error) *error = "the font cannot be scaled";
    return false;
  }
  const bool embolden = request.bold && !(face.face->style_flags & FT_STYLE_FLAG_BOLD);
  const bool slant = request.italic && !(face.face->style_flags & FT_STYLE_FLAG_ITALIC);
  const int ascender = int(face.face->size->metrics.ascender >> 6);
  const int descender = int(-(face.face->size->metrics.descender >> 6));
  const int line_height = std::max(1, ascender + descender);
  out->line_height = line_height;

  const int first = std::max(request.first, 0);
  const int last = std::min(request.last, 255);
  std::vector<Rendered> glyphs(first <= last ? size_t(last - first + 1) : 0);
  for (int c = first; c <= last; ++c) RenderGlyph(face.face, c, embolden, slant, &glyphs[size_t(c - first)]);

  // Rows of cells, each cell one pixel wider than the black box and one pixel apart; the
  // width doubles until it is at least the height.
  int width = 128, height = 0;
  for (;;) {
    int cx = 0, cy = 0;
    for (int c = first; c <= last; ++c) {
      const Rendered& r = glyphs[size_t(c - first)];
      RasterGlyph& g = out->glyphs[size_t(c)];
      g.width = r.b + 1;
      g.height = line_height;
      g.shift = r.advance;
      g.offset = r.a;
      if (cx >= 1 && cx + g.width >= width) {
        cy += line_height + 1;
        cx = 0;
      }
      g.x = cx;
      g.y = cy;
      cx += g.width + 1;
    }
    height = cy + line_height + 1;
    if (width >= height || width >= kMaxBitmapWidth) break;
    width *= 2;
  }
  out->bitmap_width = width;
  out->bitmap_height = height;
  out->bitmap.assign(size_t(width) * size_t(height), 0);
  for (int c = first; c <= last; ++c) {
    const Rendered& r = glyphs[size_t(c - first)];
    const RasterGlyph& g = out->glyphs[size_t(c)];
    const int y0 = g.y + ascender - r.top;  // the glyph's first row in the bitmap
    for (int y = 0; y < r.rows; ++y) {
      const int by = y0 + y;
      if (by < g.y || by >= g.y + line_height) continue;  // outside the cell
      uint8_t* dst = out->bitmap.data() + size_t(by) * size_t(width) + size_t(g.x);
      const uint8_t* src = r.pixels.data() + size_t(y) * size_t(r.b);
      const int n = std::min(r.b, width - g.x);
      for (int x = 0; x < n; ++x) dst[x] = std::max(dst[x], src[x]);
    }
  }
  return true;
}

}  // namespace kv::platform
