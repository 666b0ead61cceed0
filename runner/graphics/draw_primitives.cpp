/*
 * Keeps the drawing state and turns shapes, sprites and textures into vertex lists for the render
 * device. One lazily built DrawState holds the current device colour, with the draw alpha in its
 * top byte, together with the alpha itself, the circle precision and its sine/cosine tables, a
 * buffer of pending primitive vertices and a scratch array. Shape functions fill TexVertex arrays
 * at the device's current depth and pass them to the device by kind number. Texture functions draw
 * quads through Quad, which skips the draw when the device or texture is missing. Primitive
 * batches need PrimitiveBegin, then PrimitiveVertex calls, then PrimitiveEnd. The colour helpers
 * convert script colours, with red in the lowest byte, to and from HSV.
 */
#include "graphics/draw_primitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/colour.h"
#include "graphics/draw_context.h"
#include "resources/background.h"
#include "resources/path.h"
#include "resources/sprite.h"
#include "script/value.h"

namespace kv {
namespace {

// The capacity of the pending primitive buffer. PrimitiveVertex drops any vertices beyond it.
constexpr int kMaxPrimitiveVertices = 1001;

// colour is in device format, with its alpha byte kept in step with alpha. The tables have 65
// entries so that the largest precision, 64, still has room for the closing entry. A prim_kind of
// 0 means no primitive has begun.
struct DrawState {
  uint32_t colour = 0xFF000000u;
  double alpha = 1.0;
  int precision = 24;
  double cos_table[65], sin_table[65];
  int prim_kind = 0;
  int prim_texture = -1;
  TexVertex prim[kMaxPrimitiveVertices];
  int prim_count = 0;
  // Scratch for circles and rounded rectangles (at most 64 + 6 vertices) and paths.
  TexVertex scratch[512];
};

// The static copy starts with precision 0, so the first call fills the 24-step tables exactly
// once. The tables are refilled later only by SetCirclePrecision.
DrawState& State() {
  static DrawState s = [] {
    DrawState d;
    d.precision = 0;
    return d;
  }();
  if (s.precision == 0) {
    s.precision = 24;
    for (int i = 0; i <= 24; ++i) {
      s.cos_table[i] = std::cos(2 * std::numbers::pi * i / 24);
      s.sin_table[i] = std::sin(2 * std::numbers::pi * i / 24);
    }
  }
  return s;
}

// Returns null when no device is present. Every draw path checks this and skips.
RenderDevice* Device() {
  RenderDevice& d = Graphics().device;
  return d.HasDevice() ? &d : nullptr;
}

// Every vertex is placed at the device's current depth.
float Z() { return float(Graphics().device.Depth()); }

// Combines a script colour with the current draw alpha into a device colour.
uint32_t WithDrawAlpha(int32_t script_colour) { return DeviceColour(script_colour, State().alpha); }

TexVertex V(double x, double y, uint32_t c, double u = 0, double v = 0) {
  return TexVertex{float(x), float(y), Z(), c, float(u), float(v)};
}

int64_t Round(double v) { return RoundHalfEven(v); }

// One quad from corner offsets relative to (x, y), turned by angle (radians) about (x, y).
void Quad(int tex, double x, double y, double left, double top, double right, double bottom,
          double angle, double u0, double v0, double u1, double v1, const uint32_t c[4]) {
  // Corners go in the order top-left, top-right, bottom-right, bottom-left, and the texture
  // coordinates follow the same order. Angles below 0.001 radians are treated as no rotation. With
  // a rotation of pi/2, the corner offset (1,0) moves to (0,-1), so on a y-down screen it turns
  // upward.
  RenderDevice* d = Device();
  if (!d || !d->TextureExists(tex)) return;
  const double cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
  const double us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  TexVertex v[4];
  const bool turn = std::fabs(angle) >= 0.001;
  const double ca = turn ? std::cos(angle) : 1, sa = turn ? std::sin(angle) : 0;
  for (int i = 0; i < 4; ++i) {
    double px = x + cx[i], py = y + cy[i];
    if (turn) {
      px = x + cx[i] * ca + cy[i] * sa;
      py = y - cx[i] * sa + cy[i] * ca;
    }
    v[i] = V(px, py, c[i], us[i], vs[i]);
  }
  d->DrawQuad(tex, v);
}

// The whole-image texture coordinates.
void ImageUV(const RTexture& t, double* u1, double* v1) {
  *u1 = t.texture_width > 0 ? double(t.width) / t.texture_width : 1.0;
  *v1 = t.texture_height > 0 ? double(t.height) / t.texture_height : 1.0;
}

// A remainder that is never negative: with n 4, frame -1 gives 3 and frame 9 gives 1. The caller
// must ensure n is greater than 0.
int64_t WrapFrame(int64_t frame, int64_t n) {
  int64_t f = frame % n;
  return f < 0 ? f + n : f;
}

// Kinds as used in this file: 1 for a point, 2 for line pairs, 3 for strips that are closed by
// repeating the first vertex, 4 for separate triangles, and 6 for filled shapes laid out around
// their first vertex.
void Coloured(int kind, const TexVertex* v, int n) {
  if (RenderDevice* d = Device()) d->DrawColoured(kind, v, n);
}

// Orders a box and lets its larger edges cover their last row and column of pixels.
void OrderBox(double& x1, double& y1, double& x2, double& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // A whole-number far edge such as 10 becomes 10.01. A fractional edge such as 10.5 is left as it
  // is.
  if (x2 == std::floor(x2)) x2 += 0.01;
  if (y2 == std::floor(y2)) y2 += 0.01;
}

// Takes a colour that is already in device format, so draw alpha is not applied a second time.
void FilledRect(double x1, double y1, double x2, double y2, uint32_t c, bool outline) {
  OrderBox(x1, y1, x2, y2);
  TexVertex v[5] = {V(x1, y1, c), V(x2, y1, c), V(x2, y2, c), V(x1, y2, c), V(x1, y1, c)};
  if (outline)
    Coloured(3, v, 5);
  else
    Coloured(6, v, 4);
}

}  // namespace

void SetDrawColour(int64_t script_colour) {
  DrawState& s = State();
  // The draw alpha that is already set carries over into the new colour.
  s.colour = DeviceColour(script_colour, s.alpha);
}

void SetDrawAlpha(double alpha) {
  DrawState& s = State();
  s.alpha = std::clamp(alpha, 0.0, 1.0);
  // std::clamp passes NaN through unchanged, so NaN is caught separately here and made fully
  // transparent. Only the alpha byte of the colour is replaced.
  if (std::isnan(alpha)) s.alpha = 0;
  s.colour = (s.colour & 0xFFFFFFu) | (AlphaByte(s.alpha) << 24);
}

int32_t DrawColour() { return ScriptColour(State().colour); }
double DrawAlpha() { return State().alpha; }

void SetCirclePrecision(int64_t n) {
  DrawState& s = State();
  // The count is clamped to [4, 64] and rounded down to a multiple of 4, so rounded rectangles
  // split evenly into quarters: 30 becomes 28, 2 becomes 4 and 100 becomes 64. The tables get
  // precision+1 entries, and the last one repeats the angle of the first.
  n = std::clamp<int64_t>(n, 4, 64);
  n -= n % 4;
  s.precision = int(n);
  for (int i = 0; i <= s.precision; ++i) {
    s.cos_table[i] = std::cos(2 * std::numbers::pi * i / s.precision);
    s.sin_table[i] = std::sin(2 * std::numbers::pi * i / s.precision);
  }
}

int CirclePrecision() { return State().precision; }

// Restores opaque black, alpha 1, precision 24 and an empty primitive with no texture.
void ResetDrawState() {
  DrawState& s = State();
  s.alpha = 1.0;
  s.colour = 0xFF000000u;
  SetCirclePrecision(24);
  s.prim_kind = 0;
  s.prim_texture = -1;
  s.prim_count = 0;
}

void DrawTexture(int tex, double x, double y) {
  RenderDevice* d = Device();
  const RTexture* t = d ? d->Texture(tex) : nullptr;
  if (!t) return;
  double u1, v1;
  ImageUV(*t, &u1, &v1);
  const uint32_t c[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // Drawn in opaque white at its natural size. The corners are shifted by half a pixel, the same
  // -0.5 used by the other texture draws.
  Quad(tex, x, y, -0.5, -0.5, t->width - 0.5, t->height - 0.5, 0, 0, 0, u1, v1, c);
}

void DrawTextureTransformed(int tex, int32_t colour, double xo, double yo, double x, double y,
                            double xs, double ys, double angle, double alpha) {
  RenderDevice* d = Device();
  const RTexture* t = d ? d->Texture(tex) : nullptr;
  if (!t) return;
  double u1, v1;
  ImageUV(*t, &u1, &v1);
  const uint32_t dc = DeviceColour(colour, alpha);
  const uint32_t c[4] = {dc, dc, dc, dc};
  // The origin is scaled along with the image. With a width of 32, xo 16 and xs 2, the quad runs
  // from -32.5 to 31.5 around x, and rotation turns about x,y.
  const double left = -xs * xo - 0.5, top = -ys * yo - 0.5;
  Quad(tex, x, y, left, top, left + xs * t->width, top + ys * t->height, angle, 0, 0, u1, v1, c);
}

void DrawTextureGeneral(int tex, const int32_t colours[4], double left, double top, double w,
                        double h, double x, double y, double xs, double ys, double angle,
                        double alpha) {
  RenderDevice* d = Device();
  const RTexture* t = d ? d->Texture(tex) : nullptr;
  if (!t) return;
  const double tw = t->texture_width > 0 ? t->texture_width : 1;
  const double th = t->texture_height > 0 ? t->texture_height : 1;
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = DeviceColour(colours[i], alpha);
  // Texture coordinates are the pixel region divided by the texture size: left 8 and w 16 on a
  // 64-wide texture give u from 0.125 to 0.375. The quad's top-left corner sits at x,y, and
  // rotation turns about that corner.
  Quad(tex, x, y, -0.5, -0.5, xs * w - 0.5, ys * h - 0.5, angle, left / tw, top / th,
       (left + w) / tw, (top + h) / th, c);
}

void DrawTexturePart(int tex, int32_t colour, double left, double top, double w, double h,
                     double x, double y, double xs, double ys, double angle, double alpha) {
  const int32_t c[4] = {colour, colour, colour, colour};
  DrawTextureGeneral(tex, c, left, top, w, h, x, y, xs, ys, angle, alpha);
}

void DrawTextureTiled(int tex, bool hrepeat, bool vrepeat, double xo, double yo, double x,
                      double y, double xs, double ys, int32_t colour, double alpha,
                      double area_left, double area_top, double area_w, double area_h) {
  RenderDevice* d = Device();
  const RTexture* t = d ? d->Texture(tex) : nullptr;
  if (!t) return;
  // The tile step is the scaled size rounded: a width of 32 at xs 1.5 steps by 48. A step below 1
  // returns early, which also keeps the loops from running forever.
  const int64_t tw = Round(t->width * xs), th = Round(t->height * ys);
  if (tw < 1 || th < 1) return;
  double u1, v1;
  ImageUV(*t, &u1, &v1);
  const uint32_t dc = DeviceColour(colour, alpha);
  const uint32_t c[4] = {dc, dc, dc, dc};
  const double left = -xs * xo - 0.5, top = -ys * yo - 0.5;
  const double right = left + xs * t->width, bottom = top + ys * t->height;
  // Start one tile before the area so that its first row and column are covered.
  auto start = [](int64_t s, int64_t size, bool repeat, double area_start) {
    if (!repeat) return s;
    // The start moves back to the last tile position before the area, then forward while a whole
    // tile would still end before it. For x 100, step 48 and area_left 0, the start is 4 - 48 =
    // -44.
    s %= size;
    if (s > 0) s -= size;
    while (double(s + size) < area_start) s += size;
    return s;
  };
  const int64_t sx0 = start(Round(x), tw, hrepeat, area_left);
  const int64_t sy0 = start(Round(y), th, vrepeat, area_top);
  for (int64_t sx = sx0; double(sx) < area_left + area_w; sx += tw) {
    for (int64_t sy = sy0; double(sy) < area_top + area_h; sy += th) {
      Quad(tex, double(sx), double(sy), left, top, right, bottom, 0, 0, 0, u1, v1, c);
      // An axis that does not repeat draws one tile at the rounded position.
      if (!vrepeat) break;
    }
    if (!hrepeat) break;
  }
}

int SpriteFrameTexture(const CSprite& s, int64_t frame) {
  const int64_t n = int64_t(s.textures.size());
  // Returns -1 when there are no textures or no images. Any other frame number wraps around the
  // frame count.
  if (n == 0 || s.images.empty()) return -1;
  return s.textures[size_t(WrapFrame(frame, n))];
}

void DrawSprite(const CSprite& s, int64_t frame, double x, double y) {
  const int tex = SpriteFrameTexture(s, frame);
  // Drawn unscaled, with the sprite's origin placed at x,y.
  if (tex >= 0) DrawTexture(tex, x - s.x_origin, y - s.y_origin);
}

void DrawSpriteTransformed(const CSprite& s, int64_t frame, int32_t colour, double x, double y,
                           double xs, double ys, double rotation, double alpha) {
  const int tex = SpriteFrameTexture(s, frame);
  if (tex >= 0)
    DrawTextureTransformed(tex, colour, s.x_origin, s.y_origin, x, y, xs, ys,
                           rotation * std::numbers::pi / 180.0, alpha);
}

void DrawPoint(double x, double y, int32_t colour) {
  const TexVertex v = V(x, y, WithDrawAlpha(colour));
  Coloured(1, &v, 1);
}

void DrawLine(double x1, double y1, double x2, double y2, int32_t c1, int32_t c2) {
  const TexVertex v[2] = {V(x1, y1, WithDrawAlpha(c1)), V(x2, y2, WithDrawAlpha(c2))};
  Coloured(2, v, 2);
}

void DrawThickLine(double x1, double y1, double x2, double y2, double width, int32_t c1,
                   int32_t c2) {
  // A zero-length line is skipped, because the offset below divides by the length.
  const double l = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (l == 0) return;
  // (a, b) is half the width, measured perpendicular to the line. From (0,0) to (10,0) with width
  // 4, a is 0 and b is 2, so the corners lie 2 above and 2 below the line.
  const double a = (y2 - y1) * width / 2 / l, b = (x2 - x1) * width / 2 / l;
  const uint32_t d1 = WithDrawAlpha(c1), d2 = WithDrawAlpha(c2);
  const TexVertex v[4] = {V(x1 - a, y1 + b, d1), V(x2 - a, y2 + b, d2), V(x2 + a, y2 - b, d2),
                          V(x1 + a, y1 - b, d1)};
  Coloured(6, v, 4);
}

void DrawRectangle(double x1, double y1, double x2, double y2, const int32_t colours[4],
                   bool outline) {
  // Because of the swap, colours stay with corner positions rather than with the input points.
  OrderBox(x1, y1, x2, y2);
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = WithDrawAlpha(colours[i]);
  const TexVertex v[5] = {V(x1, y1, c[0]), V(x2, y1, c[1]), V(x2, y2, c[2]), V(x1, y2, c[3]),
                          V(x1, y1, c[0])};
  if (outline)
    Coloured(3, v, 5);
  else
    Coloured(6, v, 4);
}

void DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3,
                  const int32_t colours[3], bool outline) {
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) c[i] = WithDrawAlpha(colours[i]);
  // Outlines close by repeating the first vertex, and fills draw the first three vertices only.
  const TexVertex v[4] = {V(x1, y1, c[0]), V(x2, y2, c[1]), V(x3, y3, c[2]), V(x1, y1, c[0])};
  if (outline)
    Coloured(3, v, 4);
  else
    Coloured(4, v, 3);
}

void DrawEllipse(double x1, double y1, double x2, double y2, int32_t centre, int32_t edge,
                 bool outline) {
  DrawState& s = State();
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  const int n = s.precision;
  const uint32_t ec = WithDrawAlpha(edge);
  TexVertex* v = s.scratch;
  v[0] = V(cx, cy, WithDrawAlpha(centre));
  // v[0] is the centre, followed by n+1 ring points, the last one repeating the first, so the
  // scratch array holds at most 66 of them.
  for (int i = 0; i <= n; ++i) v[i + 1] = V(cx + rx * s.cos_table[i], cy + ry * s.sin_table[i], ec);
  if (outline) {
    // For the outline, the centre slot takes the ring point at step n-1, so the strip from v[0] to
    // v[n] closes the loop without the centre.
    v[0] = v[n];
    Coloured(3, v, n + 1);
  } else {
    Coloured(6, v, n + 2);
  }
}

void DrawRoundRect(double x1, double y1, double x2, double y2, int32_t centre, int32_t edge,
                   bool outline) {
  DrawState& s = State();
  OrderBox(x1, y1, x2, y2);
  // Corners are at most 10 pixels across on each axis, and smaller when the box is. dx and dy move
  // the centre of each corner arc in from the middle of the box.
  const double cw = std::min(10.0, x2 - x1), ch = std::min(10.0, y2 - y1);
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double dx = (x2 - x1) / 2 - cw / 2, dy = (y2 - y1) / 2 - ch / 2;
  const double rx = cw / 2, ry = ch / 2;
  const int n = s.precision, q = n / 4;
  const uint32_t ec = WithDrawAlpha(edge);
  TexVertex* v = s.scratch;
  int k = 0;
  v[k++] = V(cx, cy, WithDrawAlpha(centre));
  // Bottom-right, bottom-left, top-left, top-right quarters, each with both ends.
  const double ox[4] = {dx, -dx, -dx, dx}, oy[4] = {dy, dy, -dy, -dy};
  for (int part = 0; part < 4; ++part) {
    // Each quarter includes both of its end angles, so the straight edges join the arcs. With a
    // precision that is a multiple of 4, that makes n+5 ring vertices plus the centre.
    const int from = part * q, to = part == 3 ? n : (part + 1) * q;
    for (int i = from; i <= to; ++i)
      v[k++] = V(cx + ox[part] + rx * s.cos_table[i], cy + oy[part] + ry * s.sin_table[i], ec);
  }
  // Repeating the first ring vertex closes the shape. The outline then starts at that same point
  // instead of at the centre.
  v[k] = v[1];
  ++k;
  if (outline) {
    v[0] = v[k - 1];
    Coloured(3, v, k);
  } else {
    Coloured(6, v, k);
  }
}

void DrawArrow(double x1, double y1, double x2, double y2, double size) {
  const double l = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (l == 0) return;
  // The head is never longer than the line. (u, t) points along the line with length size. For
  // (0,0) to (100,0) with size 12, the head points are (88,4), (100,0) and (88,-4).
  size = std::min(size, l);
  const double u = (x2 - x1) * size / l, t = (y2 - y1) * size / l;
  // The colour already includes the draw alpha.
  const uint32_t c = State().colour;
  const TexVertex line[2] = {V(x1, y1, c), V(x2, y2, c)};
  Coloured(2, line, 2);
  const TexVertex head[3] = {V(x2 - u - t / 3, y2 - t + u / 3, c), V(x2, y2, c),
                             V(x2 - u + t / 3, y2 - t - u / 3, c)};
  Coloured(4, head, 3);
}

void DrawButton(double x1, double y1, double x2, double y2, bool up) {
  const uint32_t white = WithDrawAlpha(0xFFFFFF), grey = WithDrawAlpha(0x808080);
  // When up, the upper-left triangle is white and the lower-right grey; when down, they swap. The
  // face, inset by 2 pixels, uses the draw colour.
  const uint32_t a = up ? white : grey, b = up ? grey : white;
  const TexVertex t1[3] = {V(x1, y1, a), V(x2, y1, a), V(x1, y2, a)};
  Coloured(4, t1, 3);
  const TexVertex t2[3] = {V(x2, y1, b), V(x2, y2, b), V(x1, y2, b)};
  Coloured(4, t2, 3);
  FilledRect(x1 + 2, y1 + 2, x2 - 2, y2 - 2, State().colour, false);
}

void DrawHealthBar(double x1, double y1, double x2, double y2, double amount, int32_t back,
                   int32_t min_colour, int32_t max_colour, int64_t direction, bool show_back,
                   bool show_border) {
  const uint32_t black = WithDrawAlpha(0);
  if (show_back) {
    FilledRect(x1, y1, x2, y2, WithDrawAlpha(back), false);
    if (show_border) FilledRect(x1, y1, x2, y2, black, true);
  }
  // The background and border are drawn first. amount is clamped to [0, 100] and sets the share of
  // the box the bar fills.
  amount = std::clamp(amount, 0.0, 100.0);
  const double w = amount / 100;
  double bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
  // Direction 1 fills from the right, 2 from the top, 3 from the bottom, and any other value fills
  // from the left.
  switch (direction) {
    case 1: bx1 = x2 - (x2 - x1) * w; break;
    case 2: by2 = y1 + (y2 - y1) * w; break;
    case 3: by1 = y2 - (y2 - y1) * w; break;
    default: bx2 = x1 + (x2 - x1) * w; break;
  }
  // The colour blends from min to the midway colour, then on to max. At 75, the result is midway
  // between the middle and max colours.
  const int32_t mid = MergeColour(min_colour, max_colour, 0.5);
  const int32_t colour = amount > 50 ? MergeColour(mid, max_colour, (amount - 50) / 50)
                                     : MergeColour(min_colour, mid, amount / 50);
  FilledRect(bx1, by1, bx2, by2, WithDrawAlpha(colour), false);
  if (show_border) FilledRect(bx1, by1, bx2, by2, black, true);
}

void DrawPath(const CPath& path, double x, double y, bool absolute) {
  const auto& pts = path.computed_points;
  // One sample every 4 units of length, so a path of length 100 becomes 25 segments. An empty or
  // very short path draws nothing.
  const int64_t n = Round(path.length / 4);
  if (n <= 0 || pts.empty()) return;
  // The point at a fraction of the path's length, between the computed points.
  size_t seg = 0;
  // Samples are requested in increasing order, so seg only moves forward and the whole walk is
  // linear in the number of points. Past the last point, the result clamps to it.
  auto at = [&](double t, double* px, double* py) {
    const double dist = t * path.length;
    while (seg + 1 < pts.size() && pts[seg + 1].distance < dist) ++seg;
    if (seg + 1 >= pts.size()) {
      *px = pts.back().x;
      *py = pts.back().y;
      return;
    }
    const RComputedPoint &a = pts[seg], &b = pts[seg + 1];
    const double span = b.distance - a.distance;
    const double f = span > 0 ? (dist - a.distance) / span : 0;
    *px = a.x + (b.x - a.x) * f;
    *py = a.y + (b.y - a.y) * f;
  };
  double ox = 0, oy = 0;
  // In relative mode the path is shifted so that its first computed point lands on (x, y).
  if (!absolute) {
    ox = x - pts[0].x;
    oy = y - pts[0].y;
  }
  const uint32_t c = State().colour;
  TexVertex* v = State().scratch;
  int k = 0;
  for (int64_t i = 0; i <= n; ++i) {
    double px, py;
    at(double(i) / double(n), &px, &py);
    v[k++] = V(px + ox, py + oy, c);
    // Long paths go out in strips that share their end points.
    if (k == 501 && i < n) {
      Coloured(3, v, k);
      v[0] = v[k - 1];
      k = 1;
    }
  }
  if (k >= 2) Coloured(3, v, k);
}

void PrimitiveBegin(int64_t kind, int64_t texture) {
  DrawState& s = State();
  // Kind and texture are clamped before narrowing to int. Resetting the count throws away any
  // vertices that were not yet drawn.
  s.prim_kind = int(std::clamp<int64_t>(kind, -1, 100));
  s.prim_texture = int(std::clamp<int64_t>(texture, -1, INT32_MAX));
  s.prim_count = 0;
}

void PrimitiveVertex(double x, double y, double u, double v, int64_t colour, double alpha) {
  DrawState& s = State();
  // Vertices past the limit are dropped without any error.
  if (s.prim_count >= kMaxPrimitiveVertices) return;
  // A negative colour uses the current draw colour and alpha. Any other colour uses the alpha
  // passed in.
  const uint32_t c = colour < 0 ? s.colour : DeviceColour(colour, alpha);
  s.prim[s.prim_count++] = V(x, y, c, u, v);
}

void PrimitiveEnd() {
  DrawState& s = State();
  RenderDevice* d = Device();
  // Only kinds 1 to 6 draw. The trimming below turns 7 triangle vertices into 6 and 5 line
  // vertices into 4.
  if (!d || s.prim_kind < 1 || s.prim_kind > 6) return;
  int n = s.prim_count;
  // Only whole primitives are drawn.
  switch (s.prim_kind) {
    case 2: n -= n % 2; break;
    case 3: if (n < 2) n = 0; break;
    case 4: n -= n % 3; break;
    case 5: case 6: if (n < 3) n = 0; break;
    default: break;
  }
  if (n == 0) return;
  // The primitive's texture is bound for this one draw and then unbound with -1.
  d->UseTexture(s.prim_texture);
  d->DrawPrimitive(s.prim_kind, s.prim, n);
  d->UseTexture(-1);
}

int64_t MakeColourRgb(double r, double g, double b) {
  // There is no clamping: (255, 128, 0) gives 255 + 32768 = 33023.
  return Round(r) + Round(g) * 256 + Round(b) * 65536;
}

int32_t MakeColourHsv(double h, double s, double v) {
  // Each input is rounded and masked to a byte, and the hue byte is scaled to degrees. Hue 0 with
  // full saturation and value gives pure red, 255, and channels are truncated when converted back.
  const int64_t hb = Round(h) & 255, sb = Round(s) & 255, vb = Round(v) & 255;
  double hh = hb * 360.0 / 255.0;
  if (hh == 360) hh = 0;
  const double ss = sb / 255.0, vv = vb / 255.0;
  double r = vv, g = vv, b = vv;
  if (ss != 0) {
    const int k = int(hh / 60);
    const double f = hh / 60 - k;
    const double p = vv * (1 - ss), q = vv * (1 - ss * f), t = vv * (1 - ss * (1 - f));
    switch (k) {
      case 0: r = vv; g = t; b = p; break;
      case 1: r = q; g = vv; b = p; break;
      case 2: r = p; g = vv; b = t; break;
      case 3: r = p; g = q; b = vv; break;
      case 4: r = t; g = p; b = vv; break;
      default: r = vv; g = p; b = q; break;
    }
  }
  return int32_t(int(r * 255) + int(g * 255) * 256 + int(b * 255) * 65536);
}

// Each channel is read by dividing and taking the remainder: 33023 gives red 255, green 128 and
// blue 0.
int64_t ColourRed(double c) { return Round(c) % 256; }
int64_t ColourGreen(double c) { return (Round(c) / 256) % 256; }
int64_t ColourBlue(double c) { return (Round(c) / 65536) % 256; }

namespace {
void Hsv(double c, double* hue, double* sat, double* val) {
  const int64_t ic = Round(c);
  // The added 256 keeps every channel in [0, 255] even for negative input.
  const double r = double(((ic % 256) + 256) % 256) / 255.0;
  const double g = double((((ic / 256) % 256) + 256) % 256) / 255.0;
  const double b = double((((ic / 65536) % 256) + 256) % 256) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
  *val = mx;
  *sat = mx == 0 ? 0 : delta / mx;
  *hue = 0;
  if (*sat != 0) {
    double h;
    // The maximum channel chooses the formula: blue is based at 240, green at 120 and red at 0.
    // Pure green, 65280, gives a hue of 120.
    if (r != mx && g != mx)
      h = (r - g) * 60 / delta + 240;
    else if (g == mx && r != mx)
      h = (b - r) * 60 / delta + 120;
    else
      h = (g - b) * 60 / delta;
    if (h < 0) h += 360;
    *hue = h;
  }
}
}  // namespace

int32_t ColourHue(double c) {
  double h, s, v;
  Hsv(c, &h, &s, &v);
  // Hue is rescaled from degrees to a byte, so 120 becomes 85.
  return int32_t(h * 255 / 360);
}
int32_t ColourSaturation(double c) {
  double h, s, v;
  Hsv(c, &h, &s, &v);
  return int32_t(s * 255);
}
int32_t ColourValue(double c) {
  double h, s, v;
  Hsv(c, &h, &s, &v);
  return int32_t(v * 255);
}

// The low three bytes are blended channel by channel, and amount is not clamped. Merging 0 and 200
// at 0.25 gives 50 in each channel.
int32_t MergeColour(double c1, double c2, double amount) {
  const uint32_t a = uint32_t(Round(c1)), b = uint32_t(Round(c2));
  int32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const double ch = (1 - amount) * double((a >> sh) & 255) + amount * double((b >> sh) & 255);
    out |= int32_t((Round(ch) & 255) << sh);
  }
  return out;
}

}  // namespace kv
