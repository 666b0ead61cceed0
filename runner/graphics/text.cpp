/*
 * Lays out and draws text and manages the font table of the game data. One function-static
 * TextState holds the draw font, the alignment and scratch buffers shared by every operation.
 * SplitText turns '#' and line feeds into carriage returns in the scratch buffer, then cuts it
 * into TextLine records with offsets and widths, wrapping at spaces and hyphens when a width is
 * given. DrawTextWith aligns the lines and passes each character to DrawCharacter. DrawCharacter
 * draws either a frame of the font's sprite or a rectangle of the font's alpha texture, which is
 * made lazily. The font functions at the end build fonts in place from system fonts or sprites.
 */
#include "graphics/text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "resources/font.h"
#include "resources/game_data.h"
#include "resources/sprite.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

// font -1 selects the default font. halign and valign each take 0, 1 or 2.
struct TextState {
  int32_t font = -1;
  int32_t halign = 0;
  int32_t valign = 0;
  // Scratch of the layout, reused by every text operation so that drawing text each
  // step allocates nothing once the buffers have grown.
  std::string buffer;
  std::vector<TextLine> lines;
  std::string number;  // a real argument's text
};

// One shared instance. StringWidth, StringHeight and DrawTextWith all overwrite buffer and lines,
// so a layout is only valid until the next text call.
TextState& State() {
  static TextState s;
  return s;
}

// The running game's resource tables. The font functions add, replace and delete fonts,
// so the table is reached for writing; the game data itself is never const.
GameData* Game() { return GetDrawHooks().game; }

// Null without a game or when the font's sprite id names no sprite.
const CSprite* FontSprite(const CFont& font) {
  const GameData* g = Game();
  return g ? g->sprites.Get(font.sprite) : nullptr;
}

// Clamps a code to 0..255 so a glyph array is never indexed out of range. A font whose first is -5
// reads glyph 0.
size_t GlyphIndex(int32_t c) { return size_t(std::clamp(c, 0, 255)); }

bool InRange(const CFont& font, int c) { return c >= font.first && c <= font.last; }

// The texture of a bitmap font, made when first needed (fonts of the game data get theirs
// once a render device exists); -1 when there is nothing to draw with.
int FontTexture(CFont& font) {
  // Sprite fonts draw their frames and never own a texture here.
  if (font.sprite >= 0) return -1;
  RenderDevice& d = Graphics().device;
  if (!d.HasDevice()) return -1;
  // The cached texture is reused only while the device still has it. Otherwise it is rebuilt from
  // the bitmap.
  if (font.texture >= 0 && d.TextureExists(font.texture)) return font.texture;
  font.texture = -1;
  // The alpha bitmap must hold at least width times height bytes. Otherwise no texture is made and
  // the font draws nothing.
  if (font.bitmap_width < 1 || font.bitmap_height < 1 ||
      font.bitmap.size() < size_t(font.bitmap_width) * size_t(font.bitmap_height))
    return -1;
  font.texture = d.CreateAlphaTexture(font.bitmap_width, font.bitmap_height, font.bitmap.data());
  return font.texture;
}

// A negative separation means one line height per line.
int64_t Separation(const CFont& font, int64_t separation) {
  return separation < 0 ? LineHeight(font) : separation;
}

// How one text is drawn: scale and angle (transformed), one colour or four corners.
struct TextStyle {
  bool transformed = false;
  double xscale = 1, yscale = 1, angle = 0;  // degrees
  bool gradient = false;
  // With gradient set, the top edge blends colours[0] into colours[1] along the line and the
  // bottom edge blends colours[3] into colours[2].
  int32_t colours[4] = {0, 0, 0, 0};  // one colour in [0] unless gradient
  double alpha = 1;
};

// Draws one character with its pen at (px, py); dx, dy is the unit vector along the line.
void DrawCharacter(CFont& font, int tex, const CSprite* sprite, int c, double px, double py,
                   double dx, double dy, double pen, int32_t line_width, const TextStyle& st) {
  // Characters outside the font's range draw nothing. The caller still moves the pen by
  // CharacterAdvance.
  if (!InRange(font, c)) return;
  const size_t g = size_t(c);
  // The glyph offset is in font pixels. It is scaled like the advance and applied along the line
  // direction.
  const double off = font.glyph_offset[g] * st.xscale;
  const double gx = px + off * dx, gy = py + off * dy;
  const double rad = st.angle * std::numbers::pi / 180.0;
  int32_t corners[4];
  const int32_t* colours = corners;
  if (st.gradient) {
    // Each character's corners take the gradient at its own left and right pen positions. In a
    // 100-wide line, a 10-wide character at pen 25 gets t 0.25 and 0.35.
    const double w = CharacterAdvance(font, c);
    const double t0 = line_width > 0 ? pen / line_width : 0;
    const double t1 = line_width > 0 ? (pen + w) / line_width : 0;
    corners[0] = MergeColour(st.colours[0], st.colours[1], t0);
    corners[1] = MergeColour(st.colours[0], st.colours[1], t1);
    corners[2] = MergeColour(st.colours[3], st.colours[2], t1);
    corners[3] = MergeColour(st.colours[3], st.colours[2], t0);
  } else {
    std::fill(corners, corners + 4, st.colours[0]);
  }
  if (font.sprite >= 0) {
    if (!sprite || sprite->images.empty()) return;
    // The frame is the character's distance from the font's first character.
    const int64_t frame = c - font.first;
    if (!st.gradient) {
      // This sprite path takes the angle in degrees. The gradient path below takes radians.
      DrawSpriteTransformed(*sprite, frame, st.colours[0], gx, gy, st.xscale, st.yscale, st.angle, st.alpha);
      return;
    }
    const int64_t n = int64_t(sprite->images.size());
    // The frame is wrapped into the image count, also for negative values. With 10 images, frame
    // 13 uses image 3 and frame -1 uses image 9.
    const TBitmap32& image = sprite->images[size_t(((frame % n) + n) % n)];
    DrawTextureGeneral(SpriteFrameTexture(*sprite, frame), colours, 0, 0, image.Width(), image.Height(), gx,
                       gy, st.xscale, st.yscale, rad, st.alpha);
    return;
  }
  // Glyphs with an empty rectangle, such as a space in a bitmap font, draw nothing but still
  // advance.
  if (tex < 0 || font.glyph_width[g] <= 0 || font.glyph_height[g] <= 0) return;
  DrawTextureGeneral(tex, colours, font.glyph_x[g], font.glyph_y[g], font.glyph_width[g],
                     font.glyph_height[g], gx, gy, st.xscale, st.yscale, rad, st.alpha);
}

void DrawTextWith(double x, double y, std::string_view text, int64_t separation, int64_t width,
                  const TextStyle& st) {
  CFont& font = CurrentFont();
  TextState& s = State();
  // Layout comes first. Empty text gives no lines and draws nothing.
  SplitText(font, text, width, &s.buffer, &s.lines);
  const int64_t n = int64_t(s.lines.size());
  if (n == 0) return;
  const int64_t sep = Separation(font, separation);
  const int tex = FontTexture(font);
  const CSprite* sprite = font.sprite >= 0 ? FontSprite(font) : nullptr;
  // Returns before drawing when a bitmap font has no texture or a sprite font's sprite is gone.
  if (font.sprite < 0 && tex < 0) return;
  if (font.sprite >= 0 && !sprite) return;

  // Direction along a line (dx, dy) and the step from one line to the next.
  double dx = 1, dy = 0, step_x = 0, step_y = double(sep);
  // The line runs along (cos, -sin), so a positive angle turns it toward negative y. Successive
  // lines step perpendicular to it by yscale times the separation.
  if (st.transformed) {
    const double a = st.angle * std::numbers::pi / 180.0;
    const double sa = std::sin(a), ca = std::cos(a);
    dx = ca;
    dy = -sa;
    step_x = sa * st.yscale * double(sep);
    step_y = ca * st.yscale * double(sep);
    // Middle alignment moves the start back by half the block's height along the step direction,
    // rounded half to even. For 3 lines with separation 20 at angle 0 and yscale 1, y moves up 30.
    if (s.valign == 1) {
      x -= double(RoundHalfEven(double(n) * step_x / 2));
      y -= double(RoundHalfEven(double(n) * step_y / 2));
    } else if (s.valign == 2) {
      x -= double(RoundHalfEven(double(n) * step_x));
      y -= double(RoundHalfEven(double(n) * step_y));
    }
  } else {
    // Whole pixels, halves toward zero.
    if (s.valign == 1) y -= double((n * sep) / 2);
    else if (s.valign == 2) y -= double(n * sep);
  }
  for (const TextLine& line : s.lines) {
    double offset = 0;
    if (st.transformed) {
      // Transformed lines shift by their scaled width, rounded half to even. Untransformed lines
      // use integer halves, so a 45-wide centred line shifts 22.
      if (s.halign == 1) offset = -double(RoundHalfEven(st.xscale * line.width / 2));
      else if (s.halign == 2) offset = -double(RoundHalfEven(st.xscale * line.width));
    } else {
      if (s.halign == 1) offset = -double(line.width / 2);
      else if (s.halign == 2) offset = -double(line.width);
    }
    const double lx = x + offset * dx, ly = y + offset * dy;
    // pen counts unscaled font pixels. It is scaled by xscale only when turned into a position,
    // while the gradient still uses the unscaled value.
    int64_t pen = 0;
    const char* p = s.buffer.data() + line.start;
    for (uint32_t i = 0; i < line.length; ++i) {
      // Read as unsigned so bytes 128 to 255 stay positive codes rather than negative ones.
      const int c = static_cast<unsigned char>(p[i]);
      const double along = double(pen) * st.xscale;
      DrawCharacter(font, tex, sprite, c, lx + along * dx, ly + along * dy, dx, dy, double(pen), line.width, st);
      pen += CharacterAdvance(font, c);
    }
    // The next line starts one step from this line's unshifted start, so alignment offsets do not
    // accumulate.
    x += step_x;
    y += step_y;
  }
}

}  // namespace

// ---- font operations ----

void FreeFontTexture(CFont& font) {
  // The id is forgotten even without a device, so a later FontTexture builds a new texture.
  if (font.texture >= 0 && Graphics().device.HasDevice()) Graphics().device.FreeTexture(font.texture);
  font.texture = -1;
}

// For bitmap fonts the texture is rebuilt now, when a device exists. Sprite fonts end with none.
void MakeFontTexture(CFont& font) {
  FreeFontTexture(font);
  FontTexture(font);
}

void ResetFont(CFont& font) {
  FreeFontTexture(font);
  font.Reset();
}

// The character range is clamped to 0..255: first -5 becomes 0 and last 300 becomes 255. On
// failure the font keeps its name, size, style and range but has no texture.
bool FontFromSystemFont(CFont& font, const std::string& name, int32_t size, bool bold, bool italic,
                        int32_t first, int32_t last) {
  ResetFont(font);
  font.name = name;
  font.size = size;
  font.bold = bold;
  font.italic = italic;
  font.first = std::max(first, 0);
  font.last = std::min(last, 255);
  if (!RenderFontRecord(font, nullptr, nullptr)) return false;
  MakeFontTexture(font);
  return true;
}

void FontFromSprite(CFont& font, const CSprite& sprite, int32_t sprite_index, int32_t first,
                    bool proportional, int32_t separation) {
  ResetFont(font);
  font.sprite = sprite_index;
  font.first = std::clamp(first, 0, 255);
  // The range covers one character per sprite image, capped at 255. First 32 with 96 images gives
  // last 127. With no images, last is below first and the loop sets no glyph.
  font.last = std::min<int64_t>(int64_t(font.first) + sprite.ImageCount() - 1, 255);
  const int w = sprite.Width(), h = sprite.Height();
  for (int32_t c = font.first; c <= font.last; ++c) {
    int left = 0, top = 0, right = w;
    // The box is found from pixels with non-zero alpha. Only its left and right edges change the
    // glyph width; every glyph keeps the full frame height h.
    if (proportional) {
      // The box of the frame's visible pixels; a frame without any (a space) keeps the
      // whole frame, so that it still advances the pen.
      const TBitmap32& image = sprite.images[size_t(c - font.first)];
      int l = image.Width(), t = image.Height(), r = -1;
      for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
          if (image.Pixel(x, y) >> 24) {
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
          }
      if (r >= 0) {
        left = l;
        top = t;
        right = r + 1;
      }
    }
    const size_t g = size_t(c);
    font.glyph_x[g] = left;
    font.glyph_y[g] = top;
    font.glyph_width[g] = right - left;
    font.glyph_height[g] = h;
    // The advance is the glyph width plus the separation. The offset of -left pulls the frame back
    // so its first visible column sits on the pen. Visible columns 3 to 8 give width 6, advance 6
    // plus separation, and offset -3.
    font.glyph_shift[g] = right - left + separation;
    font.glyph_offset[g] = -left;
  }
}

int32_t CharacterAdvance(const CFont& font, int c) {
  if (InRange(font, c)) return font.glyph_shift[size_t(c)];
  // A character outside the range advances like a space when 32 lies inside the range, and
  // otherwise like the font's first character. In a font of 65..90, 'a' advances like 'A'.
  if (font.first >= 33 || font.last < 32) return font.glyph_shift[GlyphIndex(font.first)];
  return font.glyph_shift[32];
}

// The first glyph's height serves as the line height of the whole font.
int32_t LineHeight(const CFont& font) { return font.glyph_height[GlyphIndex(font.first)]; }

// Summed in 64 bits and clamped, so very long lines cannot overflow int32.
int32_t TextWidth(const CFont& font, std::string_view line) {
  int64_t w = 0;
  for (char ch : line) w += CharacterAdvance(font, static_cast<unsigned char>(ch));
  return int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

// ---- layout ----

void SplitText(const CFont& font, std::string_view text, int64_t wrap_width, std::string* buffer,
               std::vector<TextLine>* lines) {
  // Both output buffers are cleared first. lines refers to offsets into buffer, so the two are
  // only meaningful together.
  std::string& b = *buffer;
  b.clear();
  lines->clear();
  // "#" ends a line unless a backslash stands before it; then the backslash goes.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      // The backslash was already copied, so it is overwritten by '#': "a\#b" becomes one line
      // "a#b".
      if (i > 0 && text[i - 1] == '\\')
        b.back() = '#';
      else
        b.push_back('\r');
    } else {
      b.push_back(c);
    }
  }
  // A line feed after a carriage return goes; any other becomes a carriage return.
  size_t w = 0;
  char prev = 0;
  for (size_t r = 0; r < b.size(); ++r) {
    const char c = b[r];
    if (c == '\n') {
      if (r > 0 && prev == '\r') {
        prev = c;
        continue;
      }
      b[w++] = '\r';
    } else {
      b[w++] = c;
    }
    prev = c;
  }
  b.resize(w);

  // Records offset, length and width. The offsets are into the rewritten buffer, not into the
  // caller's text.
  auto add = [&](size_t start, size_t end, int32_t width) {
    lines->push_back(TextLine{uint32_t(start), uint32_t(end - start), width});
  };
  auto piece_width = [&](size_t start, size_t end) {
    return int64_t(TextWidth(font, std::string_view(b).substr(start, end - start)));
  };
  // The end of the word at start: up to and including the next space or hyphen.
  auto word_end = [&](size_t start, size_t end) {
    for (size_t i = start; i < end; ++i)
      if (b[i] == ' ' || b[i] == '-') return i + 1;
    return end;
  };
  // Each pass takes one hard line up to the next carriage return. A break at the very end adds no
  // empty line after it.
  size_t start = 0;
  while (start < b.size()) {
    size_t end = b.find('\r', start);
    const bool last = end == std::string::npos;
    if (last) end = b.size();
    // Without wrapping, or for an empty line between two breaks, the whole hard line becomes one
    // entry. An empty line gets width 0.
    if (wrap_width < 0 || end == start) {
      add(start, end, int32_t(piece_width(start, end)));
    } else {
      size_t s = start;
      while (s < end) {
        const size_t piece_start = s;
        // The first word is always taken, even when wider than the wrap width, so every piece
        // advances. Its trailing space or hyphen counts in its width.
        s = word_end(s, end);
        int64_t pw = piece_width(piece_start, s);
        // Words are added while they fit. With wrap width 50 and two 30-wide words, the second
        // would make 60 and starts a new line. A piece exactly at the width takes no more words.
        while (pw < wrap_width && s < end) {
          const size_t next = word_end(s, end);
          const int64_t ww = piece_width(s, next);
          if (pw + ww > wrap_width) break;
          pw += ww;
          s = next;
        }
        add(piece_start, s, int32_t(std::clamp<int64_t>(pw, INT32_MIN, INT32_MAX)));
      }
    }
    if (last) break;
    start = end + 1;
  }
}

// Answers at least 1, even for empty text.
int32_t StringWidth(const CFont& font, std::string_view text, int64_t width) {
  TextState& s = State();
  SplitText(font, text, width, &s.buffer, &s.lines);
  int32_t widest = 1;
  for (const TextLine& l : s.lines) widest = std::max(widest, l.width);
  return widest;
}

// The first line counts its full height and each further line adds the separation. Three lines of
// height 16 with separation -1 give 16 + 16 × 2 = 48. Empty text answers 1.
int32_t StringHeight(const CFont& font, std::string_view text, int64_t separation, int64_t width) {
  TextState& s = State();
  SplitText(font, text, width, &s.buffer, &s.lines);
  if (s.lines.empty()) return 1;
  const int64_t h = LineHeight(font) + Separation(font, separation) * int64_t(s.lines.size() - 1);
  return int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
}

// ---- text state ----

void SetDrawFont(int64_t id) {
  // An id the game's font table does not have selects -1, the default font.
  const GameData* g = Game();
  State().font = g && g->fonts.Exists(id) ? int32_t(id) : -1;
}

int32_t DrawFont() { return State().font; }

// Any alignment outside 0..2 becomes 0.
void SetHorizontalAlign(int64_t align) { State().halign = align >= 0 && align <= 2 ? int32_t(align) : 0; }
void SetVerticalAlign(int64_t align) { State().valign = align >= 0 && align <= 2 ? int32_t(align) : 0; }
int32_t HorizontalAlign() { return State().halign; }
int32_t VerticalAlign() { return State().valign; }

// Only the selection is reset; the scratch buffers keep their capacity.
void ResetTextState() {
  TextState& s = State();
  s.font = -1;
  s.halign = 0;
  s.valign = 0;
}

// Built once on first use. If no device exists yet, the texture is made later by FontTexture,
// since the font's texture stays -1.
CFont& DefaultFont() {
  static CFont font;
  static bool made = false;
  if (!made) {
    made = true;
    FontFromSystemFont(font, "Arial", 12, false, false, 32, 127);
  }
  return font;
}

// Falls back to the default font when there is no game or the selected font no longer exists.
CFont& CurrentFont() {
  const GameData* g = Game();
  if (g && g->fonts.Exists(State().font)) return *g->fonts.items[size_t(State().font)];
  return DefaultFont();
}

// ---- drawing ----

void DrawText(double x, double y, std::string_view text, int64_t separation, int64_t width,
              int32_t colour, double alpha) {
  TextStyle st;
  st.colours[0] = colour;
  st.alpha = alpha;
  DrawTextWith(x, y, text, separation, width, st);
}

void DrawTextTransformed(double x, double y, std::string_view text, int64_t separation, int64_t width,
                         double xscale, double yscale, double angle, int32_t colour, double alpha) {
  TextStyle st;
  st.transformed = true;
  st.xscale = xscale;
  st.yscale = yscale;
  st.angle = angle;
  st.colours[0] = colour;
  st.alpha = alpha;
  DrawTextWith(x, y, text, separation, width, st);
}

void DrawTextColour(double x, double y, std::string_view text, int64_t separation, int64_t width,
                    const int32_t colours[4], double alpha) {
  TextStyle st;
  st.gradient = true;
  std::copy(colours, colours + 4, st.colours);
  st.alpha = alpha;
  DrawTextWith(x, y, text, separation, width, st);
}

void DrawTextTransformedColour(double x, double y, std::string_view text, int64_t separation,
                               int64_t width, double xscale, double yscale, double angle,
                               const int32_t colours[4], double alpha) {
  TextStyle st;
  st.transformed = true;
  st.xscale = xscale;
  st.yscale = yscale;
  st.angle = angle;
  st.gradient = true;
  std::copy(colours, colours + 4, st.colours);
  st.alpha = alpha;
  DrawTextWith(x, y, text, separation, width, st);
}

// ---- functions of game code ----

namespace {

using Args = RValue*;

constexpr auto R = arg::Real;
constexpr auto I = arg::Whole;
// Unlike the surface functions, the rounded colour is not masked to 24 bits.
int32_t C(const RValue& v) { return int32_t(RoundHalfEven(v.Real())); }
using arg::Flag;
// Clamps a whole argument into int32 before it reaches the font builders.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The text of a drawing argument: a string as it is, a real as its digits (two decimals
// unless whole).
std::string_view Text(const RValue& v) {
  // A real becomes text in State().number. The returned view stays valid only until the next real
  // argument is converted.
  if (v.IsString()) return v.Str();
  State().number = RealToString(v.Real());
  return State().number;
}

// A non-string argument gives an empty name.
std::string Str(const RValue& v) { return v.IsString() ? std::string(v.Str()) : std::string(); }

// Null without a game or for an id the font table does not have.
CFont* FontAt(const RValue& v) {
  const GameData* g = Game();
  return g ? g->fonts.Get(I(v)) : nullptr;
}

// Reads four consecutive arguments as corner colours.
void Colours(const Args a, int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = C(a[i]);
}

constexpr const char* kNoFont = "Trying to replace non-existing font.";

// Appends a slot to the font table named by its index; -1 without a game.
int64_t AppendFont() {
  GameData* g = Game();
  if (!g) return -1;
  const int64_t id = int64_t(g->fonts.Count());
  g->fonts.items.push_back(std::make_unique<CFont>());
  // Appended fonts are named "__newfont" followed by their id.
  g->fonts.names.push_back("__newfont" + std::to_string(id));
  return id;
}

// Undoes AppendFont. It relies on the failed font being the last slot, as font_add calls it right
// after appending.
void DropLastFont() {
  GameData* g = Game();
  g->fonts.items.pop_back();
  g->fonts.names.pop_back();
}

#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & result, Args a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)result, (void)a

KV_REGISTRATION void RegisterStateAndMeasuring() {
  AddFunction("draw_set_font", HANDLER { UNUSED_ARGS; SetDrawFont(I(a[0])); }, 1);
  AddFunction("draw_set_halign", HANDLER { UNUSED_ARGS; SetHorizontalAlign(I(a[0])); }, 1);
  AddFunction("draw_set_valign", HANDLER { UNUSED_ARGS; SetVerticalAlign(I(a[0])); }, 1);
  AddFunction("string_width", HANDLER { UNUSED_ARGS; result.SetReal(StringWidth(CurrentFont(), Text(a[0]))); }, 1);
  AddFunction("string_height", HANDLER { UNUSED_ARGS; result.SetReal(StringHeight(CurrentFont(), Text(a[0]))); }, 1);
  AddFunction("string_width_ext", HANDLER {
    UNUSED_ARGS;
    result.SetReal(StringWidth(CurrentFont(), Text(a[0]), I(a[2])));
  }, 3);
  AddFunction("string_height_ext", HANDLER {
    UNUSED_ARGS;
    result.SetReal(StringHeight(CurrentFont(), Text(a[0]), I(a[1]), I(a[2])));
  }, 3);
}

KV_REGISTRATION void RegisterDrawing() {
  // Separation -1 and width -1 mean one line height per line and no wrapping.
  AddFunction("draw_text", HANDLER {
    UNUSED_ARGS;
    DrawText(R(a[0]), R(a[1]), Text(a[2]), -1, -1, DrawColour(), DrawAlpha());
  }, 3);
  AddFunction("draw_text_ext", HANDLER {
    UNUSED_ARGS;
    DrawText(R(a[0]), R(a[1]), Text(a[2]), I(a[3]), I(a[4]), DrawColour(), DrawAlpha());
  }, 5);
  AddFunction("draw_text_transformed", HANDLER {
    UNUSED_ARGS;
    DrawTextTransformed(R(a[0]), R(a[1]), Text(a[2]), -1, -1, R(a[3]), R(a[4]), R(a[5]), DrawColour(),
                        DrawAlpha());
  }, 6);
  AddFunction("draw_text_ext_transformed", HANDLER {
    UNUSED_ARGS;
    DrawTextTransformed(R(a[0]), R(a[1]), Text(a[2]), I(a[3]), I(a[4]), R(a[5]), R(a[6]), R(a[7]),
                        DrawColour(), DrawAlpha());
  }, 8);
  // The coloured forms under both spellings, like the other colour functions.
  for (const char* name : {"draw_text_color", "draw_text_colour"})
    AddFunction(name, HANDLER {
      UNUSED_ARGS;
      int32_t cs[4];
      Colours(a + 3, cs);
      DrawTextColour(R(a[0]), R(a[1]), Text(a[2]), -1, -1, cs, R(a[7]));
    }, 8);
  for (const char* name : {"draw_text_ext_color", "draw_text_ext_colour"})
    AddFunction(name, HANDLER {
      UNUSED_ARGS;
      int32_t cs[4];
      Colours(a + 5, cs);
      DrawTextColour(R(a[0]), R(a[1]), Text(a[2]), I(a[3]), I(a[4]), cs, R(a[9]));
    }, 10);
  for (const char* name : {"draw_text_transformed_color", "draw_text_transformed_colour"})
    AddFunction(name, HANDLER {
      UNUSED_ARGS;
      int32_t cs[4];
      Colours(a + 6, cs);
      DrawTextTransformedColour(R(a[0]), R(a[1]), Text(a[2]), -1, -1, R(a[3]), R(a[4]), R(a[5]), cs, R(a[10]));
    }, 11);
  for (const char* name : {"draw_text_ext_transformed_color", "draw_text_ext_transformed_colour"})
    AddFunction(name, HANDLER {
      UNUSED_ARGS;
      int32_t cs[4];
      Colours(a + 8, cs);
      DrawTextTransformedColour(R(a[0]), R(a[1]), Text(a[2]), I(a[3]), I(a[4]), R(a[5]), R(a[6]), R(a[7]), cs,
                                R(a[12]));
    }, 13);
}

KV_REGISTRATION void RegisterFontFunctions() {
  AddFunction("font_exists", HANDLER { UNUSED_ARGS; result.SetReal(FontAt(a[0]) ? 1 : 0); }, 1);
  for (const char* name : {"font_get_name", "font_name"})
    AddFunction(name, HANDLER {
      UNUSED_ARGS;
      result.SetString(FontAt(a[0]) ? std::string_view(Game()->fonts.names[size_t(I(a[0]))])
                                    : std::string_view("<undefined>"));
    }, 1);
  AddFunction("font_get_fontname", HANDLER {
    UNUSED_ARGS;
    const CFont* f = FontAt(a[0]);
    result.SetString(f ? std::string_view(f->name) : std::string_view());
  }, 1);
  AddFunction("font_get_size", HANDLER { UNUSED_ARGS; const CFont* f = FontAt(a[0]); result.SetReal(f ? f->size : -1); }, 1);
  AddFunction("font_get_bold", HANDLER { UNUSED_ARGS; const CFont* f = FontAt(a[0]); result.SetReal(f ? f->bold : -1); }, 1);
  AddFunction("font_get_italic", HANDLER { UNUSED_ARGS; const CFont* f = FontAt(a[0]); result.SetReal(f ? f->italic : -1); }, 1);
  AddFunction("font_get_first", HANDLER { UNUSED_ARGS; const CFont* f = FontAt(a[0]); result.SetReal(f ? f->first : -1); }, 1);
  AddFunction("font_get_last", HANDLER { UNUSED_ARGS; const CFont* f = FontAt(a[0]); result.SetReal(f ? f->last : -1); }, 1);

  // The slot is appended first so the font is built in place. If the system font cannot be made,
  // the slot is removed again and -1 is returned.
  AddFunction("font_add", HANDLER {
    UNUSED_ARGS;
    const int64_t id = AppendFont();
    if (id < 0) {
      result.SetReal(-1);
      return;
    }
    CFont& f = *Game()->fonts.items[size_t(id)];
    if (!FontFromSystemFont(f, Str(a[0]), Clamp32(I(a[1])), Flag(a[2]), Flag(a[3]), Clamp32(I(a[4])),
                            Clamp32(I(a[5])))) {
      DropLastFont();
      result.SetReal(-1);
      return;
    }
    result.SetReal(double(id));
  }, 6);
  AddFunction("font_add_sprite", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Game();
    const CSprite* s = g ? g->sprites.Get(I(a[0])) : nullptr;
    if (!s) {
      ReportRuntimeError("Trying to create font from non-existing sprite.", false);
      return;
    }
    const int64_t id = AppendFont();
    FontFromSprite(*Game()->fonts.items[size_t(id)], *s, int32_t(I(a[0])), Clamp32(I(a[1])), Flag(a[2]),
                   Clamp32(I(a[3])));
    result.SetReal(double(id));
  }, 4);
  AddFunction("font_replace", HANDLER {
    UNUSED_ARGS;
    CFont* f = FontAt(a[0]);
    if (!f) {
      ReportRuntimeError(kNoFont, false);
      return;
    }
    result.SetReal(FontFromSystemFont(*f, Str(a[1]), Clamp32(I(a[2])), Flag(a[3]), Flag(a[4]), Clamp32(I(a[5])),
                                      Clamp32(I(a[6])))
                       ? 1
                       : 0);
  }, 7);
  AddFunction("font_replace_sprite", HANDLER {
    UNUSED_ARGS;
    CFont* f = FontAt(a[0]);
    if (!f) {
      ReportRuntimeError(kNoFont, false);
      return;
    }
    const CSprite* s = Game()->sprites.Get(I(a[1]));
    if (!s) {
      ReportRuntimeError("Trying to replace font from non-existing sprite.", false);
      return;
    }
    FontFromSprite(*f, *s, int32_t(I(a[1])), Clamp32(I(a[2])), Flag(a[3]), Clamp32(I(a[4])));
    result.SetReal(1);
  }, 5);
  // The slot stays in the table, with a null font and an empty name, so other font ids do not
  // shift. font_exists then answers 0 for it.
  AddFunction("font_delete", HANDLER {
    UNUSED_ARGS;
    CFont* f = FontAt(a[0]);
    if (!f) {
      ReportRuntimeError("Trying to delete non-existing font.", false);
      return;
    }
    FreeFontTexture(*f);
    GameData* g = Game();
    const size_t id = size_t(I(a[0]));
    g->fonts.items[id].reset();
    g->fonts.names[id].clear();
    result.SetReal(1);
  }, 1);
}

}  // namespace

// Registers state and measuring, drawing, and then the font table functions.
KV_REGISTRATION void RegisterTextFunctions() {
  RegisterStateAndMeasuring();
  RegisterDrawing();
  RegisterFontFunctions();
}

}  // namespace kv
