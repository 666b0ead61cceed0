/*
 * Keeps a table of surfaces whose index is the surface id. Each slot holds a render-device target
 * texture and the size the game asked for. g_target records which surface, if any, currently
 * receives drawing. SetTarget and ResetTarget switch the device target and also reset the viewport
 * and 2D projection, so surface pixels map one to one onto drawing coordinates. Capture and
 * CopyPart clip their rectangles to the surfaces before calling the device. The script functions
 * registered at the end check that a surface exists, report a runtime error when it does not, and
 * then call these operations.
 */
#include "graphics/surfaces.h"

#include <algorithm>
#include <cctype>
#include <numbers>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "platform/image_files.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace surfaces {
namespace {

// A free slot has in_use false and keeps texture -1. texture is an id in the render device's
// texture table, not the surface id.
struct Slot {
  int32_t texture = -1;
  int32_t width = 0, height = 0;
  bool in_use = false;
};

// Surface ids are indices into this vector. Freed slots are reset to Slot{} and are reused by
// Create before the vector grows.
std::vector<Slot> g_slots;
// -1 while drawing goes to the back buffer.
int32_t g_target = -1;

// Returns null for a negative id, an id past the table or a free slot. The id >= 0 test comes
// first, so the unsigned cast never sees a negative value.
Slot* Get(int64_t id) {
  return id >= 0 && uint64_t(id) < g_slots.size() && g_slots[size_t(id)].in_use ? &g_slots[size_t(id)] : nullptr;
}

RenderDevice& Device() { return Graphics().device; }

}  // namespace

// The first free slot is found, or appended, before any check. If creation then fails, that slot
// stays free and the next Create reuses it.
int32_t Create(int32_t width, int32_t height) {
  size_t i = 0;
  while (i < g_slots.size() && g_slots[i].in_use) ++i;
  if (i == g_slots.size()) g_slots.emplace_back();
  if (!Device().HasDevice()) return -1;
  // Larger pictures than any image may be are refused before the device is asked: a
  // render target also takes a depth buffer of the same size.
  if (width >= 1 && height >= 1 && uint64_t(width) * uint64_t(height) > kMaxImageFilePixels) return -1;
  // A width or height below 1 is not checked here; whether the texture can be made is left to the
  // device.
  const int tex = Device().CreateTargetTexture(width, height);
  if (tex < 0) return -1;
  // A new render target starts out clear and transparent.
  const int before = Device().RenderTarget();
  if (Device().SetRenderTarget(tex)) {
    Device().Clear(0x00000000u);
    if (before >= 0) Device().SetRenderTarget(before);
    else Device().ResetRenderTarget();
  }
  // The slot is filled only after the texture exists, so a failed Create never leaves a slot
  // marked in use.
  g_slots[i] = Slot{tex, width, height, true};
  return int32_t(i);
}

bool Exists(int64_t id) { return Get(id) != nullptr; }

// Freeing a missing or already freed id does nothing.
void Free(int64_t id) {
  Slot* s = Get(id);
  if (!s) return;
  // The target is reset before the texture is freed, so the device never keeps drawing into a
  // freed texture.
  if (g_target == id) ResetTarget();
  Device().FreeTexture(s->texture);
  *s = Slot{};
}

// Free skips free slots. The table keeps its size, so the ids can all be reused.
void FreeAll() {
  for (size_t i = 0; i < g_slots.size(); ++i) Free(int64_t(i));
}

// Missing surfaces answer -1 for width, height and texture.
int32_t Width(int64_t id) { return Get(id) ? Get(id)->width : -1; }
int32_t Height(int64_t id) { return Get(id) ? Get(id)->height : -1; }
int32_t Texture(int64_t id) { return Get(id) ? Get(id)->texture : -1; }
int32_t CurrentTarget() { return g_target; }

// Fails without a device or for a missing surface. Setting the current target again is a no-op
// that returns true.
bool SetTarget(int64_t id) {
  Slot* s = Get(id);
  if (!Device().HasDevice() || !s) return false;
  if (g_target == id) return true;
  // Any previous surface is released first, so the back-buffer viewport is restored before
  // switching. If the device then refuses the new target, drawing is left on the back buffer and
  // g_target is -1.
  if (g_target >= 0) ResetTarget();
  if (!Device().SetRenderTarget(s->texture)) return false;
  // Viewport and projection both cover the whole surface from (0, 0), so drawing at (x, y) lands
  // on surface pixel (x, y).
  Device().SetViewport(0, 0, s->width, s->height);
  Device().Set2DProjection(0, 0, s->width, s->height, 0);
  g_target = int32_t(id);
  return true;
}

// Answers false when no surface is the target. Otherwise the viewport and projection are set back
// to the device's used area, not to any earlier view.
bool ResetTarget() {
  if (!Device().HasDevice() || g_target < 0) return false;
  Device().ResetRenderTarget();
  Device().SetViewport(0, 0, Device().UsedWidth(), Device().UsedHeight());
  Device().Set2DProjection(0, 0, Device().UsedWidth(), Device().UsedHeight(), 0);
  g_target = -1;
  return true;
}

// A negative x or y becomes 0 without shrinking w or h. The size is then cut to the surface edge.
// For a 100-pixel-wide surface, x 90 and w 20 give w 10; x 120 gives a negative w and the call
// answers false.
bool Capture(int64_t id, int64_t x, int64_t y, int64_t w, int64_t h, TBitmap32* out) {
  Slot* s = Get(id);
  if (!Device().HasDevice() || !s) return false;
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  if (x + w > s->width) w = s->width - x;
  if (y + h > s->height) h = s->height - y;
  if (w < 1 || h < 1) return false;
  return Device().ReadTarget(s->texture, int(x), int(y), int(w), int(h), out);
}

// Clipping runs on both sides. Whatever is cut from one side also shifts the other side's origin
// and shrinks the size.
void CopyPart(int64_t dest, int64_t dx, int64_t dy, int64_t src, int64_t sx, int64_t sy,
              int64_t sw, int64_t sh) {
  Slot* d = Get(dest);
  Slot* s = Get(src);
  if (!Device().HasDevice() || !d || !s) return;
  // A negative source origin moves the destination by the same amount. For example, sx -3, dx 10
  // and sw 20 become sx 0, dx 13 and sw 17.
  if (sx < 0) dx -= sx, sw += sx, sx = 0;
  if (sy < 0) dy -= sy, sh += sy, sy = 0;
  if (sx + sw > s->width) sw = s->width - sx;
  if (sy + sh > s->height) sh = s->height - sy;
  // Likewise, a negative destination origin skips source pixels: dx -4 adds 4 to sx and takes 4
  // from sw.
  if (dx < 0) sx -= dx, sw += dx, dx = 0;
  if (dy < 0) sy -= dy, sh += dy, dy = 0;
  if (sw + dx > d->width) sw = d->width - dx;
  if (sh + dy > d->height) sh = d->height - dy;
  // Nothing is copied when the clipped rectangle is empty. No error is reported.
  if (sw < 1 || sh < 1) return;
  Device().CopyTarget(s->texture, int(sx), int(sy), int(sw), int(sh), d->texture, int(dx), int(dy));
}

}  // namespace surfaces

namespace {

constexpr auto R = arg::Real;
constexpr auto I = arg::Whole;
constexpr const char* kNoSurface = "Trying to use non-existing surface.";
constexpr const char* kEmptyName = "Trying to save surface to empty image file name.";

// The rounded real keeps only its low 24 bits as a colour.
int32_t C(const RValue& v) { return int32_t(RoundHalfEven(v.Real()) & 0xFFFFFF); }
double Radians(const RValue& v) { return v.Real() * std::numbers::pi / 180.0; }

// The texture of the surface the argument names; -1 after the error for a missing one.
int SurfaceTexture(const RValue& v) {
  const int32_t tex = surfaces::Texture(I(v));
  if (tex < 0) ReportRuntimeError(kNoSurface, false);
  return tex;
}

// The extension is compared without regard to case, so "shot.PNG" counts. Names shorter than four
// characters never match.
bool EndsWithPng(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// A rectangle that clips to nothing saves no file and reports nothing. Every name that does not
// end in ".png" is written as BMP.
void Save(int64_t id, const std::string& name, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (name.empty()) {
    ReportRuntimeError(kEmptyName, false);
    return;
  }
  TBitmap32 image;
  if (!surfaces::Capture(id, x, y, w, h, &image)) return;
  if (EndsWithPng(name)) {
    // A picture whose alpha is 0 everywhere is taken as one without alpha: opaque.
    uint32_t* p = image.Pixels();
    const size_t n = size_t(image.Width()) * size_t(image.Height());
    if (std::all_of(p, p + n, [](uint32_t px) { return (px >> 24) == 0; }))
      for (size_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
    SavePng(image, name);
  } else {
    SaveBmp(image, name);
  }
}

// Every script function is a capture-less lambda with this signature. UNUSED_ARGS silences
// warnings for the parameters a handler ignores.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & result, RValue * a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)result, (void)a

// Answers 0 by 0 when no room-size hook is installed.
void RoomArea(double* w, double* h) {
  int32_t rw = 0, rh = 0;
  if (GetDrawHooks().room_size) GetDrawHooks().room_size(&rw, &rh);
  *w = rw;
  *h = rh;
}

}  // namespace

KV_REGISTRATION void RegisterSurfaceFunctions() {
  // Sizes outside the int32 range answer -1 without reaching the device.
  AddFunction("surface_create", HANDLER {
    UNUSED_ARGS;
    const int64_t w = I(a[0]), h = I(a[1]);
    const bool fits = w >= INT32_MIN && w <= INT32_MAX && h >= INT32_MIN && h <= INT32_MAX;
    result.SetReal(fits ? surfaces::Create(int32_t(w), int32_t(h)) : -1);
  }, 2);
  AddFunction("surface_free", HANDLER { UNUSED_ARGS; surfaces::Free(I(a[0])); }, 1);
  AddFunction("surface_exists", HANDLER { UNUSED_ARGS; result.SetReal(surfaces::Exists(I(a[0])) ? 1 : 0); }, 1);
  AddFunction("surface_get_width", HANDLER { UNUSED_ARGS; result.SetReal(surfaces::Width(I(a[0]))); }, 1);
  AddFunction("surface_get_height", HANDLER { UNUSED_ARGS; result.SetReal(surfaces::Height(I(a[0]))); }, 1);
  AddFunction("surface_get_texture", HANDLER { UNUSED_ARGS; result.SetReal(surfaces::Texture(I(a[0]))); }, 1);
  AddFunction("surface_set_target", HANDLER { UNUSED_ARGS; result.SetReal(surfaces::SetTarget(I(a[0])) ? 1 : 0); }, 1);
  AddFunction("surface_reset_target", HANDLER { UNUSED_ARGS; result.SetReal(surfaces::ResetTarget() ? 1 : 0); }, 0);

  // Arguments 1 and 2 give the position; the surface is drawn white-tinted, at scale 1, unrotated
  // and at full alpha.
  AddFunction("draw_surface", HANDLER {
    UNUSED_ARGS;
    const int tex = SurfaceTexture(a[0]);
    if (tex >= 0) DrawTextureTransformed(tex, 0xFFFFFF, 0, 0, R(a[1]), R(a[2]), 1, 1, 0, 1);
  }, 3);
  AddFunction("draw_surface_ext", HANDLER {
    UNUSED_ARGS;
    const int tex = SurfaceTexture(a[0]);
    if (tex >= 0)
      DrawTextureTransformed(tex, C(a[6]), 0, 0, R(a[1]), R(a[2]), R(a[3]), R(a[4]), Radians(a[5]), R(a[7]));
  }, 8);
  // The requested size becomes a scale relative to the surface size. A 200 by 50 request for a 100
  // by 100 surface gives scales 2 and 0.5. A non-positive request draws nothing.
  static constexpr auto stretched = [](RValue* a, int32_t colour, double alpha) {
    const int tex = SurfaceTexture(a[0]);
    if (tex < 0) return;
    const double w = R(a[3]), h = R(a[4]);
    const int32_t sw = surfaces::Width(I(a[0])), sh = surfaces::Height(I(a[0]));
    if (w <= 0 || h <= 0 || sw < 1 || sh < 1) return;
    DrawTextureTransformed(tex, colour, 0, 0, R(a[1]), R(a[2]), w / sw, h / sh, 0, alpha);
  };
  AddFunction("draw_surface_stretched", HANDLER { UNUSED_ARGS; stretched(a, 0xFFFFFF, 1); }, 5);
  AddFunction("draw_surface_stretched_ext", HANDLER { UNUSED_ARGS; stretched(a, C(a[5]), R(a[6])); }, 7);
  AddFunction("draw_surface_part", HANDLER {
    UNUSED_ARGS;
    const int tex = SurfaceTexture(a[0]);
    if (tex >= 0) DrawTexturePart(tex, 0xFFFFFF, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), 1, 1, 0, 1);
  }, 7);
  AddFunction("draw_surface_part_ext", HANDLER {
    UNUSED_ARGS;
    const int tex = SurfaceTexture(a[0]);
    if (tex >= 0)
      DrawTexturePart(tex, C(a[9]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), 0,
                      R(a[10]));
  }, 11);
  // The four corner colours come from arguments 10 to 13. They are converted before the texture
  // check, so this happens even for a missing surface.
  AddFunction("draw_surface_general", HANDLER {
    UNUSED_ARGS;
    const int tex = SurfaceTexture(a[0]);
    const int32_t cs[4] = {C(a[10]), C(a[11]), C(a[12]), C(a[13])};
    if (tex >= 0)
      DrawTextureGeneral(tex, cs, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]),
                         Radians(a[9]), R(a[14]));
  }, 15);
  // The tiles fill the room's area from RoomArea. Without a room-size hook that area is 0 by 0.
  static constexpr auto tiled = [](RValue* a, double xs, double ys, int32_t colour, double alpha) {
    const int tex = SurfaceTexture(a[0]);
    if (tex < 0) return;
    double w, h;
    RoomArea(&w, &h);
    DrawTextureTiled(tex, true, true, 0, 0, R(a[1]), R(a[2]), xs, ys, colour, alpha, 0, 0, w, h);
  };
  AddFunction("draw_surface_tiled", HANDLER { UNUSED_ARGS; tiled(a, 1, 1, 0xFFFFFF, 1); }, 3);
  AddFunction("draw_surface_tiled_ext", HANDLER { UNUSED_ARGS; tiled(a, R(a[3]), R(a[4]), C(a[5]), R(a[6])); }, 7);

  // Saves the whole surface, from (0, 0) at its own size.
  AddFunction("surface_save", HANDLER {
    UNUSED_ARGS;
    const int64_t id = I(a[0]);
    if (!surfaces::Exists(id)) return ReportRuntimeError(kNoSurface, false);
    Save(id, a[1].String(), 0, 0, surfaces::Width(id), surfaces::Height(id));
  }, 2);
  AddFunction("surface_save_part", HANDLER {
    UNUSED_ARGS;
    const int64_t id = I(a[0]);
    if (!surfaces::Exists(id)) return ReportRuntimeError(kNoSurface, false);
    Save(id, a[1].String(), I(a[2]), I(a[3]), I(a[4]), I(a[5]));
  }, 6);
  // Reads one pixel. When it lies outside the surface, the capture fails and the result is left
  // unchanged. The low and high colour bytes swap and alpha is dropped: 0xFF112233 answers
  // 0x332211.
  AddFunction("surface_getpixel", HANDLER {
    UNUSED_ARGS;
    const int64_t id = I(a[0]);
    if (!surfaces::Exists(id)) return ReportRuntimeError(kNoSurface, false);
    TBitmap32 px;
    if (!surfaces::Capture(id, I(a[1]), I(a[2]), 1, 1, &px)) return;
    const uint32_t p = px.Pixels()[0];
    result.SetReal(double(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)));
  }, 3);
  // Copies the whole source with its top-left corner at (argument 1, argument 2). Clipping is done
  // by CopyPart.
  AddFunction("surface_copy", HANDLER {
    UNUSED_ARGS;
    const int64_t d = I(a[0]), s = I(a[3]);
    if (!surfaces::Exists(d) || !surfaces::Exists(s)) return ReportRuntimeError(kNoSurface, false);
    surfaces::CopyPart(d, I(a[1]), I(a[2]), s, 0, 0, surfaces::Width(s), surfaces::Height(s));
  }, 4);
  AddFunction("surface_copy_part", HANDLER {
    UNUSED_ARGS;
    const int64_t d = I(a[0]), s = I(a[3]);
    if (!surfaces::Exists(d) || !surfaces::Exists(s)) return ReportRuntimeError(kNoSurface, false);
    surfaces::CopyPart(d, I(a[1]), I(a[2]), s, I(a[4]), I(a[5]), I(a[6]), I(a[7]));
  }, 8);
}

}  // namespace kv
