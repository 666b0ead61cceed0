// The sprite and background functions: queries, creation from image files, sprite and
// background files, the screen and surfaces, gradients, replacing, duplicating, assigning,
// merging, saving and deleting. A run-time addition appends a slot named after its index;
// an addition that fails takes its slot away again, and deleted indices are never reused.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

#include "base/bitmap.h"
#include "base/stream.h"
#include "graphics/draw_context.h"
#include "platform/image_files.h"
#include "graphics/image_prep.h"
#include "graphics/surfaces.h"
#include "graphics/textures.h"
#include "platform/path_service.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "resources/sprite.h"
#include "runtime/resource_functions.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

// Short alias of the whole-number argument conversion.
constexpr auto I = arg::Whole;
using arg::Flag;
// The first integer that a sprite or background file must hold.
constexpr int32_t kFileMagic = 1234321;

#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// These assume a game is loaded; callers check HaveGame first, directly or through SpriteAt and
// BackgroundAt.
ResourceTable<CSprite>& Sprites() { return Runtime().game->sprites; }
ResourceTable<CBackground>& Backgrounds() { return Runtime().game->backgrounds; }
bool HaveGame() { return Runtime().game != nullptr; }

CSprite* SpriteAt(const RValue& v) { return HaveGame() ? Sprites().Get(I(v)) : nullptr; }
CBackground* BackgroundAt(const RValue& v) { return HaveGame() ? Backgrounds().Get(I(v)) : nullptr; }

// Clamps instead of wrapping: 3000000000 becomes 2147483647.
int32_t Int32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Reports a runtime error with false as the second argument, as every handler error in these files
// does.
void Fail(const char* text) { ReportRuntimeError(text, false); }

// Gives the extension, dot included and lower-cased, e.g. "a/B.PNG" gives ".png". It is empty when
// there is no dot, or when the last dot lies in a directory part, as in "d.v2/file".
std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// removeback: transparent where the bottom-left colour is; smooth: soft edges.
void PrepareImage(TBitmap32& image, bool removeback, bool smooth) {
  if (removeback) MakeTransparent(image, 0);
  if (smooth) SmoothEdges(image);
  if (removeback) FillTransparentColours(image);
}

// Frees every texture index that is not negative, then resets the whole record so no stale field
// remains.
void ClearSprite(CSprite& s) {
  for (int32_t t : s.textures)
    if (t >= 0) Graphics().device.FreeTexture(t);
  s = CSprite{};
}

void ClearBackground(CBackground& b) {
  // Frees the texture when its index is not negative, then resets the whole record.
  if (b.texture >= 0) Graphics().device.FreeTexture(b.texture);
  b = CBackground{};
}

// The masks and textures of a sprite whose images changed.
void FinishSprite(CSprite& s, bool separate) {
  // Masks use an automatic box, precise shape and tolerance 0. Textures are made from the new
  // images afterwards.
  s.BuildMasks(separate, kBoxAutomatic, RBox{}, kMaskPrecise, 0);
  MakeSpriteTextures(s);
}

bool LoadSpriteImageFile(CSprite& s, const std::string& file, int64_t imgnumb, bool removeback,
                         bool smooth, int64_t xorig, int64_t yorig) {
  // A missing file returns before the sprite is touched.
  if (!platform::FileExists(platform::ResolvePath(file))) return false;
  if (LowerExtension(file) == ".gif") {
    // GIF frames are loaded before the sprite is cleared, so a failed GIF leaves it unchanged.
    std::vector<TBitmap32> frames;
    if (!LoadGifFrames(file, &frames)) return false;
    ClearSprite(s);
    for (TBitmap32& f : frames) PrepareImage(f, removeback, smooth);
    s.images = std::move(frames);
  } else {
    // Other formats clear the sprite before loading, so a failed load leaves it empty.
    ClearSprite(s);
    TBitmap32 whole;
    if (!LoadImageFile(file, &whole)) return false;
    // The strip is cut into n frames of equal width, with n clamped to 1..width. Example: width
    // 100 and imgnumb 3 give frames 33 wide at x 0, 33 and 66; column 99 is dropped. imgnumb 0
    // gives one frame.
    const int n = int(std::clamp<int64_t>(imgnumb, 1, std::max(1, whole.Width())));
    const int w = whole.Width() / n;
    s.images.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      TBitmap32& img = s.images[size_t(i)];
      img.SetSizeAndFill(w, whole.Height(), 0);
      img.CopyRect(&whole, i * w, 0, w, whole.Height(), 0, 0);
      PrepareImage(img, removeback, smooth);
    }
  }
  s.x_origin = Int32(xorig);
  s.y_origin = Int32(yorig);
  FinishSprite(s, false);
  return true;
}

// A sprite file: false when it cannot be read or is not one (the sprite unchanged); a
// wrong version leaves the sprite empty and false.
bool LoadSpriteFile(CSprite& s, const std::string& file) {
  CStream f;
  // An unreadable file or a wrong first integer returns before the sprite is cleared, so it stays
  // unchanged.
  if (!f.LoadFromFile(platform::ResolvePath(file))) return false;
  try {
    if (f.ReadInteger() != kFileMagic) return false;
    std::unique_ptr<CStream> b = f.ReadCompressedBlock();
    ClearSprite(s);
    if (b->ReadInteger() != 800) return false;
    // The sprite is built in a separate record and moved in only when complete, so a failure after
    // ClearSprite leaves it empty, never half-filled.
    CSprite n;
    n.x_origin = b->ReadInteger();
    n.y_origin = b->ReadInteger();
    const int32_t count = b->ReadInteger();
    // Bounds the count by the bytes left before any image is allocated.
    if (count < 0 || size_t(count) > b->Remaining() / 12) return false;
    n.images.resize(size_t(count));
    for (TBitmap32& img : n.images) {
      if (!img.ReadImageRecord(*b)) return false;
      FillTransparentColours(img);
    }
    const int32_t shape = b->ReadInteger(), tolerance = b->ReadInteger();
    const bool separate = b->ReadBoolean();
    const int32_t box_kind = b->ReadInteger();
    RBox box;
    box.left = b->ReadInteger();
    box.right = b->ReadInteger();
    box.bottom = b->ReadInteger();
    box.top = b->ReadInteger();
    n.BuildMasks(separate, box_kind, box, shape, tolerance);
    s = std::move(n);
    MakeSpriteTextures(s);
    return true;
  } catch (const ReadError&) {
    return false;
  }
}

bool LoadBackgroundImageFile(CBackground& b, const std::string& file, bool removeback, bool smooth) {
  // Cleared before loading, so a failed load leaves an empty background.
  ClearBackground(b);
  if (!LoadImageFile(file, &b.image)) return false;
  PrepareImage(b.image, removeback, smooth);
  MakeBackgroundTexture(b);
  return true;
}

bool LoadBackgroundFile(CBackground& bg, const std::string& file) {
  CStream f;
  if (!f.LoadFromFile(platform::ResolvePath(file))) return false;
  try {
    if (f.ReadInteger() != kFileMagic) return false;
    std::unique_ptr<CStream> b = f.ReadCompressedBlock();
    ClearBackground(bg);
    if (b->ReadInteger() != 710) return false;
    // A boolean and six integers follow the version; they are read and not used.
    b->ReadBoolean();
    for (int i = 0; i < 6; ++i) b->ReadInteger();
    TBitmap32 image;
    if (!image.ReadImageRecord(*b)) return false;
    FillTransparentColours(image);
    bg.image = std::move(image);
    MakeBackgroundTexture(bg);
    return true;
  } catch (const ReadError&) {
    return false;
  }
}

// Resized to w x h as merges and additions do: nearest source pixel, transparent stays 0.
TBitmap32 FitTo(const TBitmap32& src, int w, int h) {
  // Nearest-neighbour scaling: source x = x * srcWidth / w, computed in 64 bits. Example: width 4
  // to 2 picks columns 0 and 2. Pixels with zero alpha become 0 entirely. Equal sizes, or an empty
  // source or target, return the source unchanged.
  if (src.Width() == w && src.Height() == h) return src;
  if (w < 1 || h < 1 || src.Width() < 1 || src.Height() < 1) return src;
  TBitmap32 out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = src.Pixel(int(int64_t(x) * src.Width() / w), int(int64_t(y) * src.Height() / h));
      out.SetPixel(x, y, (p >> 24) ? p : 0u);
    }
  return out;
}

void AppendImage(CSprite& s, TBitmap32 image, bool removeback, bool smooth) {
  PrepareImage(image, removeback, smooth);
  // The first image sets the sprite's size; later ones are fitted to it. Masks keep the sprite's
  // current separate-mask setting.
  if (!s.images.empty()) image = FitTo(image, s.Width(), s.Height());
  s.images.push_back(std::move(image));
  FinishSprite(s, s.separate_masks);
}

// Appends a slot for a new resource and names it; the index.
template <class T>
int32_t AppendSlot(ResourceTable<T>& t, const char* prefix, std::unique_ptr<T> item) {
  const size_t index = t.Count();
  t.items.push_back(std::move(item));
  t.names.push_back(prefix + std::to_string(index));
  return int32_t(index);
}

// Takes back the slot of an addition that failed (always the last one).
template <class T>
void DropLastSlot(ResourceTable<T>& t) {
  // Valid only right after AppendSlot, with nothing appended in between.
  t.items.pop_back();
  t.names.pop_back();
}

template <class T>
void Delete(ResourceTable<T>& t, int64_t i) {
  // The slot is emptied, not removed, so the table keeps its length and later indices stay valid.
  t.items[size_t(i)].reset();
  t.names[size_t(i)].clear();
}

bool SaveImage(const TBitmap32& image, const std::string& name) {
  // ".png" in any case saves PNG; any other name saves BMP.
  if (LowerExtension(name) == ".png") return SavePng(image, name);
  return SaveBmp(image, name);
}

// Colour mix of two script colours, channel by channel.
uint32_t MixPixel(int32_t c1, int32_t c2, double t) {
  // Each channel is interpolated and rounded. Example: black to 255 at t 0.5 gives 127.5, rounded
  // to 128.
  auto ch = [&](int shift) {
    const double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    return uint32_t(std::clamp<long>(std::lround((1 - t) * a + t * b), 0, 255));
  };
  // The result is fully opaque, with red moved to bits 16 to 23; the example above gives
  // 0xFF800000.
  return 0xFF000000u | ch(0) << 16 | ch(8) << 8 | ch(16);  // red is the low byte of a script colour
}

// A zero denominator gives 0, so zero-sized gradients never divide by zero.
double Ratio(double num, double den) { return den != 0 ? num / den : 0.0; }

// The picture-drawing primitives the gradients are made of: lines leave out their end
// point; rectangles and ellipses cover (x1, y1) to (x2 - 1, y2 - 1), filled.
struct Canvas {
  TBitmap32& img;
  // Integer stepping in both axes, so steep and flat lines are both drawn without gaps. The guard
  // caps a line at 1 << 20 points.
  void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t c) {
    const int64_t dx = std::llabs(x2 - x1), dy = -std::llabs(y2 - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy, x = x1, y = y1;
    for (int64_t guard = 0; (x != x2 || y != y2) && guard < 1 << 20; ++guard) {
      Put(x, y, c);
      const int64_t e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  }
  void Rect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t c) {
    // The loop ranges are clipped to the image.
    for (int64_t y = std::max<int64_t>(y1, 0); y < std::min<int64_t>(y2, img.Height()); ++y)
      for (int64_t x = std::max<int64_t>(x1, 0); x < std::min<int64_t>(x2, img.Width()); ++x) Put(x, y, c);
  }
  void Ellipse(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t c) {
    // Each pixel centre (x+0.5, y+0.5) is tested against the normalised ellipse equation. A zero
    // width or height draws nothing.
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    for (int64_t y = std::max<int64_t>(y1, 0); y < std::min<int64_t>(y2, img.Height()); ++y)
      for (int64_t x = std::max<int64_t>(x1, 0); x < std::min<int64_t>(x2, img.Width()); ++x) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        if (u * u + v * v <= 1.0) Put(x, y, c);
      }
  }
  void Put(int64_t x, int64_t y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < img.Width() && y < img.Height()) img.SetPixel(int(x), int(y), c);
  }
};

TBitmap32 Gradient(int64_t w, int64_t h, int32_t c1, int32_t c2, int64_t kind) {
  TBitmap32 img;
  // The image is at least 1x1 and starts filled with c1, which is what stays for an unknown kind
  // or any area not drawn over.
  img.SetSizeAndFill(int(std::max<int64_t>(1, w)), int(std::max<int64_t>(1, h)), MixPixel(c1, c2, 0));
  Canvas cv{img};
  auto mix = [&](double t) { return MixPixel(c1, c2, t); };
  switch (kind) {
    case 0:
      // Columns take t = x/w, e.g. w 4 gives 0, 0.25, 0.5, 0.75, so the last column never reaches
      // pure c2.
      for (int64_t x = 0; x < w; ++x) cv.Line(x, 0, x, h, mix(Ratio(x, w)));
      break;
    case 1:
      for (int64_t y = 0; y < h; ++y) cv.Line(0, y, w, y, mix(Ratio(y, h)));
      break;
    case 2:
    case 3: {
      // Nested shapes shrink by one pixel per side, and t = i/m, so the centre gets c2.
      const int64_t m = std::min(w, h) / 2;
      for (int64_t i = 0; i <= m; ++i) {
        if (kind == 2) cv.Rect(i, i, w - i, h - i, mix(Ratio(i, m)));
        else cv.Ellipse(i, i, w - i, h - i, mix(Ratio(i, m)));
      }
      break;
    }
    case 4: {
      // Columns mirrored from both edges meet in the middle, where t reaches 1.
      const int64_t m = w / 2;
      for (int64_t i = 0; i <= m; ++i) {
        cv.Line(i, 0, i, h, mix(Ratio(i, m)));
        cv.Line(w - i, 0, w - i, h, mix(Ratio(i, m)));
      }
      break;
    }
    case 5: {
      const int64_t m = h / 2;
      for (int64_t i = 0; i <= m; ++i) {
        cv.Line(0, i, w, i, mix(Ratio(i, m)));
        cv.Line(0, h - i, w, h - i, mix(Ratio(i, m)));
      }
      break;
    }
    case 6:
      // Lines sloped by h over w, shifted one row per step both down and up, cover the whole
      // image.
      for (int64_t i = 0; i <= h; ++i) {
        cv.Line(0, i, w, i + h, mix(Ratio(i, h)));
        cv.Line(0, -i, w, h - i, mix(Ratio(i, h)));
      }
      break;
    case 7:
      for (int64_t i = 0; i <= h; ++i) {
        cv.Line(0, i + h, w, i, mix(Ratio(i, h)));
        cv.Line(0, h - i, w, -i, mix(Ratio(i, h)));
      }
      break;
    case 8:
    case 9:
    case 10:
    case 11: {
      // Circles around one corner: kind 8 at (0,0), 9 at (w,0), 10 at (0,h), 11 at (w,h). They are
      // drawn largest first, so smaller circles paint over larger ones. The corner ends near c2,
      // fading to c1 at radius min(w,h).
      const int64_t m = std::min(w, h);
      for (int64_t rr = m; rr >= 1; --rr) {
        const uint32_t c = MixPixel(c2, c1, Ratio(rr, m));
        const int64_t ox = (kind == 9 || kind == 11) ? w : 0, oy = (kind == 10 || kind == 11) ? h : 0;
        cv.Ellipse(ox - rr, oy - rr, ox + rr, oy + rr, c);
      }
      break;
    }
    default:
      break;
  }
  return img;
}

// Sizes asked of gradients and plain backgrounds are checked before any pixel is made.
bool SizeAllowed(int64_t w, int64_t h) {
  // Sides below 1 count as 1, as Gradient makes them. With each side at most 65536, the 64-bit
  // product cannot overflow.
  const uint64_t cw = uint64_t(std::max<int64_t>(1, w)), ch = uint64_t(std::max<int64_t>(1, h));
  return cw <= (uint64_t(1) << 16) && ch <= (uint64_t(1) << 16) && cw * ch <= kMaxImageFilePixels;
}

}  // namespace

KV_REGISTRATION void RegisterImageResourceFunctions() {
  // ---- sprites ----
  AddFunction("sprite_exists", HANDLER { UNUSED_ARGS; r.SetReal(SpriteAt(a[0]) ? 1 : 0); }, 1);
  static constexpr auto sprite_name = [](RValue& r, const RValue& v) {
    const int64_t i = I(v);
    r.SetString(HaveGame() && Sprites().Exists(i) ? std::string_view(Sprites().names[size_t(i)]) : "<undefined>");
  };
  AddFunction("sprite_get_name", HANDLER { UNUSED_ARGS; sprite_name(r, a[0]); }, 1);
  AddFunction("sprite_name", HANDLER { UNUSED_ARGS; sprite_name(r, a[0]); }, 1);
#define SPRITE_GETTER(name, expr)                   \
  AddFunction(name, HANDLER {                       \
    UNUSED_ARGS;                                    \
    const CSprite* s = SpriteAt(a[0]);              \
    r.SetReal(s ? double(expr) : -1.0);             \
  }, 1)
  // Each getter returns -1 for a missing sprite.
  SPRITE_GETTER("sprite_get_number", s->ImageCount());
  SPRITE_GETTER("sprite_get_width", s->Width());
  SPRITE_GETTER("sprite_get_height", s->Height());
  SPRITE_GETTER("sprite_get_xoffset", s->x_origin);
  SPRITE_GETTER("sprite_get_yoffset", s->y_origin);
  SPRITE_GETTER("sprite_get_bbox_left", s->bounding_box.left);
  SPRITE_GETTER("sprite_get_bbox_right", s->bounding_box.right);
  SPRITE_GETTER("sprite_get_bbox_top", s->bounding_box.top);
  SPRITE_GETTER("sprite_get_bbox_bottom", s->bounding_box.bottom);
#undef SPRITE_GETTER
  AddFunction("sprite_set_offset", HANDLER {
    UNUSED_ARGS;
    if (CSprite* s = SpriteAt(a[0])) {
      s->x_origin = Int32(I(a[1]));
      s->y_origin = Int32(I(a[2]));
    }
  }, 3);
  // Source images are reused cyclically: 5 target images and 2 source images use 0, 1, 0, 1, 0.
  // Only textures are rebuilt; masks are left as they were.
  AddFunction("sprite_set_alpha_from_sprite", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    const CSprite* from = SpriteAt(a[1]);
    if (!s || !from || from->images.empty()) return;
    const CSprite copy = *from;  // the same sprite may be both
    for (size_t k = 0; k < s->images.size(); ++k) AlphaFromImage(s->images[k], copy.images[k % copy.images.size()]);
    MakeSpriteTextures(*s);
  }, 2);

  // New sprites from the screen and from surfaces; a capture with nothing in it gives a
  // sprite without images.
  static constexpr auto new_sprite = [](bool captured, TBitmap32& image, bool removeback, bool smooth,
                                        int64_t xo, int64_t yo) -> int32_t {
    // The sprite is finished and appended even when the capture failed, so these calls always
    // return a new index once a game is loaded.
    auto s = std::make_unique<CSprite>();
    if (captured) {
      PrepareImage(image, removeback, smooth);
      s->images.push_back(std::move(image));
    }
    s->x_origin = Int32(xo);
    s->y_origin = Int32(yo);
    FinishSprite(*s, false);
    return AppendSlot(Sprites(), "__newsprite", std::move(s));
  };
  AddFunction("sprite_create_from_screen", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    TBitmap32 img;
    const bool ok = Graphics().device.CaptureScreen(Int32(I(a[0])), Int32(I(a[1])), Int32(I(a[2])), Int32(I(a[3])), &img);
    r.SetReal(new_sprite(ok, img, Flag(a[4]), Flag(a[5]), I(a[6]), I(a[7])));
  }, 8);
  AddFunction("sprite_create_from_surface", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    TBitmap32 img;
    const bool ok = surfaces::Capture(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), &img);
    r.SetReal(new_sprite(ok, img, Flag(a[5]), Flag(a[6]), I(a[7]), I(a[8])));
  }, 9);
  // A failed capture adds nothing.
  AddFunction("sprite_add_from_screen", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to add to non-existing sprite.");
    TBitmap32 img;
    if (Graphics().device.CaptureScreen(Int32(I(a[1])), Int32(I(a[2])), Int32(I(a[3])), Int32(I(a[4])), &img))
      AppendImage(*s, std::move(img), Flag(a[5]), Flag(a[6]));
  }, 7);
  AddFunction("sprite_add_from_surface", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to add to non-existing sprite.");
    TBitmap32 img;
    if (surfaces::Capture(I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), &img))
      AppendImage(*s, std::move(img), Flag(a[6]), Flag(a[7]));
  }, 8);
  // The slot is appended first so the loader works in place. On failure its textures are freed and
  // the slot taken away, so the next addition gets the same index.
  AddFunction("sprite_add", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    const int32_t index = AppendSlot(Sprites(), "__newsprite", std::make_unique<CSprite>());
    if (LoadSpriteImageFile(*Sprites().items[size_t(index)], a[0].String(), I(a[1]), Flag(a[2]), Flag(a[3]),
                            I(a[4]), I(a[5]))) {
      r.SetReal(index);
    } else {
      ClearSprite(*Sprites().items[size_t(index)]);
      DropLastSlot(Sprites());
      r.SetReal(-1);
    }
  }, 6);
  AddFunction("sprite_add_sprite", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    const int32_t index = AppendSlot(Sprites(), "__newsprite", std::make_unique<CSprite>());
    if (LoadSpriteFile(*Sprites().items[size_t(index)], a[0].String())) {
      r.SetReal(index);
    } else {
      ClearSprite(*Sprites().items[size_t(index)]);
      DropLastSlot(Sprites());
      r.SetReal(-1);
    }
  }, 1);
  // Returns 1 or 0; some failures leave the sprite empty, as the loader describes.
  AddFunction("sprite_replace", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to replace non-existing sprite.");
    r.SetReal(LoadSpriteImageFile(*s, a[1].String(), I(a[2]), Flag(a[3]), Flag(a[4]), I(a[5]), I(a[6])) ? 1 : 0);
  }, 7);
  AddFunction("sprite_replace_sprite", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to replace non-existing sprite.");
    r.SetReal(LoadSpriteFile(*s, a[1].String()) ? 1 : 0);
  }, 2);
  // Textures are freed before the slot is emptied.
  AddFunction("sprite_delete", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to delete non-existing sprite.");
    ClearSprite(*s);
    Delete(Sprites(), I(a[0]));
    r.SetReal(1);
  }, 1);
  // The copied texture indices are cleared so the copy gets textures of its own, and deleting one
  // sprite never frees the other's.
  AddFunction("sprite_duplicate", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to duplicate non-existing sprite.");
    auto copy = std::make_unique<CSprite>(*s);
    copy->textures.clear();
    MakeSpriteTextures(*copy);
    r.SetReal(AppendSlot(Sprites(), "__newsprite", std::move(copy)));
  }, 1);
  // The source is copied before the target is cleared, and copied texture indices are dropped. An
  // empty target slot gets a fresh record.
  AddFunction("sprite_assign", HANDLER {
    UNUSED_ARGS;
    const CSprite* from = SpriteAt(a[1]);
    const int64_t to = I(a[0]);
    if (!from || to < 0 || uint64_t(to) >= Sprites().Count()) return Fail("Error assigning a sprite.");
    auto& slot = Sprites().items[size_t(to)];
    if (slot.get() == from) return;
    CSprite copy = *from;
    copy.textures.clear();
    if (slot) ClearSprite(*slot);
    else slot = std::make_unique<CSprite>();
    *slot = std::move(copy);
    MakeSpriteTextures(*slot);
  }, 2);
  // A target without images keeps the source images at their own size. Otherwise each is fitted to
  // the target, e.g. 64x16 onto a 32x32 sprite becomes 32x32.
  AddFunction("sprite_merge", HANDLER {
    UNUSED_ARGS;
    CSprite* to = SpriteAt(a[0]);
    if (!to) return Fail("Trying to merge to non-existing sprite.");
    const CSprite* from = SpriteAt(a[1]);
    if (!from) return Fail("Trying to merge from non-existing sprite.");
    const std::vector<TBitmap32> images = from->images;  // the same sprite may be both
    const int w = to->Width(), h = to->Height();
    const bool had_images = !to->images.empty();
    for (const TBitmap32& img : images) to->images.push_back(had_images ? FitTo(img, w, h) : img);
    FinishSprite(*to, to->separate_masks);
  }, 2);
  // An image index out of range is silently ignored.
  AddFunction("sprite_save", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to save non-existing sprite bitmap.");
    const std::string name = a[2].String();
    if (name.empty()) return Fail("Trying to save sprite bitmap to empty image file name.");
    const int64_t k = I(a[1]);
    if (k < 0 || k >= s->ImageCount()) return;
    SaveImage(s->images[size_t(k)], name);
  }, 3);
  // Frames are laid left to right in one strip of the sprite's width times the image count. The
  // product is checked against INT32_MAX first. The strip is always saved as PNG, whatever the
  // extension.
  AddFunction("sprite_save_strip", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to save non-existing sprite bitmap.");
    const std::string name = a[1].String();
    if (name.empty()) return Fail("Trying to save sprite bitmap to empty image file name.");
    if (s->images.empty()) return;
    const int w = s->Width(), h = s->Height();
    if (uint64_t(w) * uint64_t(s->images.size()) > uint64_t(INT32_MAX)) return;
    TBitmap32 strip(w * s->ImageCount(), h);
    for (int k = 0; k < s->ImageCount(); ++k) strip.CopyRect(&s->images[size_t(k)], 0, 0, w, h, k * w, 0);
    SavePng(strip, name);
  }, 2);
  // Arguments after the sprite: separate masks, box kind, left, top, right, bottom, shape,
  // tolerance. Only the masks are rebuilt.
  AddFunction("sprite_collision_mask", HANDLER {
    UNUSED_ARGS;
    CSprite* s = SpriteAt(a[0]);
    if (!s) return Fail("Trying to set collision mode for non-existing sprite.");
    RBox box;
    box.left = Int32(I(a[3]));
    box.top = Int32(I(a[4]));
    box.right = Int32(I(a[5]));
    box.bottom = Int32(I(a[6]));
    s->BuildMasks(Flag(a[1]), Int32(I(a[2])), box, Int32(I(a[7])), Int32(I(a[8])));
  }, 9);

  // ---- backgrounds ----
  AddFunction("background_exists", HANDLER { UNUSED_ARGS; r.SetReal(BackgroundAt(a[0]) ? 1 : 0); }, 1);
  static constexpr auto background_name = [](RValue& r, const RValue& v) {
    const int64_t i = I(v);
    r.SetString(HaveGame() && Backgrounds().Exists(i) ? std::string_view(Backgrounds().names[size_t(i)])
                                                        : "<undefined>");
  };
  AddFunction("background_get_name", HANDLER { UNUSED_ARGS; background_name(r, a[0]); }, 1);
  AddFunction("background_name", HANDLER { UNUSED_ARGS; background_name(r, a[0]); }, 1);
  AddFunction("background_get_width", HANDLER {
    UNUSED_ARGS;
    const CBackground* b = BackgroundAt(a[0]);
    r.SetReal(b ? b->Width() : -1);
  }, 1);
  AddFunction("background_get_height", HANDLER {
    UNUSED_ARGS;
    const CBackground* b = BackgroundAt(a[0]);
    r.SetReal(b ? b->Height() : -1);
  }, 1);
  AddFunction("background_set_alpha_from_background", HANDLER {
    UNUSED_ARGS;
    CBackground* b = BackgroundAt(a[0]);
    const CBackground* from = BackgroundAt(a[1]);
    if (!b || !from) return;
    const TBitmap32 alpha = from->image;  // the same background may be both
    AlphaFromImage(b->image, alpha);
    MakeBackgroundTexture(*b);
  }, 2);
  // The texture is made before the slot is appended. Every call returns a new index.
  static constexpr auto new_background = [](TBitmap32 image) {
    auto b = std::make_unique<CBackground>();
    b->image = std::move(image);
    MakeBackgroundTexture(*b);
    return AppendSlot(Backgrounds(), "__newbackground", std::move(b));
  };
  // A background is appended even when the capture fails; only a successful capture is prepared.
  AddFunction("background_create_from_screen", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    TBitmap32 img;
    if (Graphics().device.CaptureScreen(Int32(I(a[0])), Int32(I(a[1])), Int32(I(a[2])), Int32(I(a[3])), &img))
      PrepareImage(img, Flag(a[4]), Flag(a[5]));
    r.SetReal(new_background(std::move(img)));
  }, 6);
  AddFunction("background_create_from_surface", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    TBitmap32 img;
    if (surfaces::Capture(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), &img)) PrepareImage(img, Flag(a[5]), Flag(a[6]));
    r.SetReal(new_background(std::move(img)));
  }, 7);
  AddFunction("background_create_color", HANDLER {
    UNUSED_ARGS;
    const int64_t w = I(a[0]), h = I(a[1]);
    if (!HaveGame() || !SizeAllowed(w, h)) return r.SetReal(-1);
    TBitmap32 img;
    const int32_t c = int32_t(I(a[2]));
    img.SetSizeAndFill(int(std::max<int64_t>(1, w)), int(std::max<int64_t>(1, h)), MixPixel(c, c, 0));
    r.SetReal(new_background(std::move(img)));
  }, 3);
  AddFunction("background_create_gradient", HANDLER {
    UNUSED_ARGS;
    const int64_t w = I(a[0]), h = I(a[1]);
    if (!HaveGame() || !SizeAllowed(w, h)) return r.SetReal(-1);
    r.SetReal(new_background(Gradient(w, h, int32_t(I(a[2])), int32_t(I(a[3])), I(a[4]))));
  }, 5);
  // The same append, then take back on failure scheme as sprite_add.
  AddFunction("background_add", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    const int32_t index = AppendSlot(Backgrounds(), "__newbackground", std::make_unique<CBackground>());
    if (LoadBackgroundImageFile(*Backgrounds().items[size_t(index)], a[0].String(), Flag(a[1]), Flag(a[2]))) {
      r.SetReal(index);
    } else {
      ClearBackground(*Backgrounds().items[size_t(index)]);
      DropLastSlot(Backgrounds());
      r.SetReal(-1);
    }
  }, 3);
  AddFunction("background_add_background", HANDLER {
    UNUSED_ARGS;
    if (!HaveGame()) return r.SetReal(-1);
    const int32_t index = AppendSlot(Backgrounds(), "__newbackground", std::make_unique<CBackground>());
    if (LoadBackgroundFile(*Backgrounds().items[size_t(index)], a[0].String())) {
      r.SetReal(index);
    } else {
      ClearBackground(*Backgrounds().items[size_t(index)]);
      DropLastSlot(Backgrounds());
      r.SetReal(-1);
    }
  }, 1);
  AddFunction("background_replace", HANDLER {
    UNUSED_ARGS;
    CBackground* b = BackgroundAt(a[0]);
    if (!b) return Fail("Trying to replace non-existing background.");
    r.SetReal(LoadBackgroundImageFile(*b, a[1].String(), Flag(a[2]), Flag(a[3])) ? 1 : 0);
  }, 4);
  AddFunction("background_replace_background", HANDLER {
    UNUSED_ARGS;
    CBackground* b = BackgroundAt(a[0]);
    if (!b) return Fail("Trying to replace non-existing background.");
    r.SetReal(LoadBackgroundFile(*b, a[1].String()) ? 1 : 0);
  }, 2);
  AddFunction("background_delete", HANDLER {
    UNUSED_ARGS;
    CBackground* b = BackgroundAt(a[0]);
    if (!b) return Fail("Trying to delete non-existing background.");
    ClearBackground(*b);
    Delete(Backgrounds(), I(a[0]));
    r.SetReal(1);
  }, 1);
  // Only the image is copied; new_background makes the copy's own texture.
  AddFunction("background_duplicate", HANDLER {
    UNUSED_ARGS;
    const CBackground* b = BackgroundAt(a[0]);
    if (!b) return Fail("Trying to duplicate non-existing background.");
    r.SetReal(new_background(b->image));
  }, 1);
  // Only the image is copied, before the target is cleared; the target then gets its own texture.
  AddFunction("background_assign", HANDLER {
    UNUSED_ARGS;
    const CBackground* from = BackgroundAt(a[1]);
    const int64_t to = I(a[0]);
    if (!from || to < 0 || uint64_t(to) >= Backgrounds().Count()) return Fail("Error assigning a background.");
    auto& slot = Backgrounds().items[size_t(to)];
    if (slot.get() == from) return;
    TBitmap32 image = from->image;
    if (slot) ClearBackground(*slot);
    else slot = std::make_unique<CBackground>();
    slot->image = std::move(image);
    MakeBackgroundTexture(*slot);
  }, 2);
  AddFunction("background_save", HANDLER {
    UNUSED_ARGS;
    const CBackground* b = BackgroundAt(a[0]);
    if (!b) return Fail("Trying to save non-existing background bitmap.");
    const std::string name = a[1].String();
    if (name.empty()) return Fail("Trying to save background bitmap to empty image file name.");
    SaveImage(b->image, name);
  }, 2);
}

}  // namespace kv
