// Fonts and text: the font operations (textures, fonts rendered from installed fonts or
// built from sprite frames), the text state (drawing font, alignment, the default font),
// text layout (line breaks, word wrapping, separation, alignment) and the text drawing and
// measuring of game code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class CFont;
class CSprite;

// ---- font operations ----

// Frees the old texture and, for a font drawn from its own bitmap, makes the alpha
// texture of that bitmap (nothing without a render device or without a bitmap).
void MakeFontTexture(CFont& font);
void FreeFontTexture(CFont& font);
// Back to a fresh font, its texture freed.
void ResetFont(CFont& font);
// Renders the characters first..last (clamped to 0..255) of the installed font closest
// to the name and style, and makes the texture. False when no font could be rendered
// (the font is then reset).
bool FontFromSystemFont(CFont& font, const std::string& name, int32_t size, bool bold,
                        bool italic, int32_t first, int32_t last);
// A font drawn with the frames of a sprite: frame f is character first + f.
void FontFromSprite(CFont& font, const CSprite& sprite, int32_t sprite_index, int32_t first,
                    bool proportional, int32_t separation);

// The pen advance of a character (characters outside the range advance by a fallback).
int32_t CharacterAdvance(const CFont& font, int c);
int32_t LineHeight(const CFont& font);
int32_t TextWidth(const CFont& font, std::string_view line);

// ---- layout ----

struct TextLine {
  uint32_t start = 0, length = 0;  // within the buffer the text was split into
  int32_t width = 0;
};

// Splits a text into lines: "#" (but not "\#", which becomes "#"), CR LF, LF and CR end a
// line; with wrap_width >= 0 lines are also wrapped between words at that width. The
// line texts lie in *buffer.
void SplitText(const CFont& font, std::string_view text, int64_t wrap_width, std::string* buffer,
               std::vector<TextLine>* lines);

// Measuring as game code sees it; separation or width below 0 select the defaults (the
// line height, no wrapping).
int32_t StringWidth(const CFont& font, std::string_view text, int64_t width = -1);
int32_t StringHeight(const CFont& font, std::string_view text, int64_t separation = -1,
                     int64_t width = -1);

// ---- text state ----

// The drawing font; an id that is not a font gives -1 (the default font).
void SetDrawFont(int64_t id);
int32_t DrawFont();
// 0 left/top, 1 centre/middle, 2 right/bottom; other values give 0.
void SetHorizontalAlign(int64_t align);
void SetVerticalAlign(int64_t align);
int32_t HorizontalAlign();
int32_t VerticalAlign();
// Drawing font -1 and both alignments 0 (the default font stays).
void ResetTextState();
// The drawing font when it exists, otherwise the default font (rendered on first use).
CFont& CurrentFont();
CFont& DefaultFont();

// ---- drawing (current font; separation and width below 0 select the defaults) ----

// Colours are script colours; angles in degrees.
void DrawText(double x, double y, std::string_view text, int64_t separation, int64_t width,
              int32_t colour, double alpha);
void DrawTextTransformed(double x, double y, std::string_view text, int64_t separation,
                         int64_t width, double xscale, double yscale, double angle,
                         int32_t colour, double alpha);
// Corner colours 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left of each line.
void DrawTextColour(double x, double y, std::string_view text, int64_t separation,
                    int64_t width, const int32_t colours[4], double alpha);
void DrawTextTransformedColour(double x, double y, std::string_view text, int64_t separation,
                               int64_t width, double xscale, double yscale, double angle,
                               const int32_t colours[4], double alpha);

// The text, measuring, alignment and font functions of game code.
void RegisterTextFunctions();

}  // namespace kv
