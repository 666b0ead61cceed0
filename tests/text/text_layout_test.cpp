/*
 * Tests text layout and fonts directly, without running a game. FixedFont builds a font whose
 * widths are plain multiples of one advance, so every expected number can be worked by hand. Lines
 * runs SplitText and rebuilds each line from the offsets it returns, checking each line's width
 * against TextWidth. Alignment and the drawing font are process-wide state, so the test that
 * changes them resets that state before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bitmap.h"
#include "graphics/text.h"
#include "resources/font.h"
#include "resources/sprite.h"

namespace {

// A font of known metrics: every character of 32..127 advances by `shift` and is
// `height` high; the space may advance differently.
kv::CFont FixedFont(int shift, int height, int space_shift = -1, int first = 32, int last = 127) {
  kv::CFont f;
  f.name = "Fixed";
  f.first = first;
  f.last = last;
  // All 256 table entries are filled, not only first..last, so tests whose ranges leave out a
  // character still read known metrics.
  for (int c = 0; c < 256; ++c) {
    f.glyph_width[c] = shift;
    f.glyph_height[c] = height;
    f.glyph_shift[c] = shift;
  }
  // Only code 32 changes; the default of -1 leaves the space at the common advance.
  if (space_shift >= 0) f.glyph_shift[32] = space_shift;
  return f;
}

std::vector<std::string> Lines(const kv::CFont& font, const std::string& text, int64_t wrap) {
  std::string buffer;
  std::vector<kv::TextLine> lines;
  kv::SplitText(font, text, wrap, &buffer, &lines);
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // Lines are cut from the buffer, not from the input, because escapes are already resolved
    // there: "a\\#b" yields the buffer line "a#b".
    out.push_back(buffer.substr(l.start, l.length));
    EXPECT_EQ(l.width, kv::TextWidth(font, out.back())) << "width of line '" << out.back() << "'";
  }
  return out;
}

struct SplitCase {
  const char* what;
  std::string text;
  int64_t wrap;
  std::vector<std::string> lines;
};

TEST(TextLayout, SplitsLinesAndWraps) {
  // Every character 8 pixels wide.
  const kv::CFont font = FixedFont(8, 12);
  // Widths are worked as characters times 8. For "aaaa bb" at 55, "aaaa " takes 40 and "bb" would
  // add 16, making 56, so "bb" moves down. At 56 the same sum just fits. Trailing spaces stay on
  // their line.
  const SplitCase cases[] = {
      {"hash breaks", "a#b", -1, {"a", "b"}},
      {"escaped hash stays", "a\\#b", -1, {"a#b"}},
      {"backslash elsewhere stays", "a\\b", -1, {"a\\b"}},
      {"escaped backslash before hash", "a\\\\#b", -1, {"a\\#b"}},
      {"CR LF", "a\r\nb", -1, {"a", "b"}},
      {"LF alone", "a\nb", -1, {"a", "b"}},
      {"LF first", "\nb", -1, {"", "b"}},
      {"two LFs", "a\n\nb", -1, {"a", "", "b"}},
      {"CR CR gives an empty line", "a\r\rb", -1, {"a", "", "b"}},
      {"hash then LF is one break", "a#\nb", -1, {"a", "b"}},
      {"trailing break adds no line", "a#", -1, {"a"}},
      {"only a break", "#", -1, {""}},
      {"empty text", "", -1, {}},
      {"fits", "aaaa bb", 56, {"aaaa bb"}},
      {"next word does not fit", "aaaa bb", 55, {"aaaa ", "bb"}},
      {"exactly the width", "aaaa bbb", 64, {"aaaa bbb"}},
      {"a wide word stands alone and is not cut", "ab aaaaaaaaaa cd", 50, {"ab ", "aaaaaaaaaa ", "cd"}},
      {"hyphen ends a word", "well-known fact", 40, {"well-", "known ", "fact"}},
      {"width 0: a word per line", "a b c", 0, {"a ", "b ", "c"}},
      {"wrapping within each line", "aa bb#cc dd", 24, {"aa ", "bb", "cc ", "dd"}},
      {"empty line kept when wrapping", "a##b", 100, {"a", "", "b"}},
      {"leading space is a word of its own", " ab", 8, {" ", "ab"}},
  };
  // Each case is checked on its own, and its label names it when it fails.
  for (const SplitCase& c : cases) EXPECT_EQ(Lines(font, c.text, c.wrap), c.lines) << c.what;
}

TEST(TextLayout, MeasuresLikeGameCode) {
  const kv::CFont font = FixedFont(8, 12);
  // Empty text measures 1, not 0, in both directions.
  EXPECT_EQ(kv::StringWidth(font, ""), 1);
  EXPECT_EQ(kv::StringHeight(font, ""), 1);
  EXPECT_EQ(kv::StringHeight(font, "a#b"), 24);
  EXPECT_EQ(kv::StringHeight(font, "#"), 12);
  // The widest of the three lines, "abcd", gives the width: 4 x 8 = 32.
  EXPECT_EQ(kv::StringWidth(font, "ab#abcd#c"), 32);
  // The escaped hash counts as one character, so a, # and b give 3 x 8 = 24.
  EXPECT_EQ(kv::StringWidth(font, "a\\#b"), 24);
  // Separation 20 between three lines; a negative separation is the line height.
  EXPECT_EQ(kv::StringHeight(font, "a#b#c", 20), 12 + 2 * 20);
  // A separation of -1 takes the line height of 12, so three lines give 36. With 0 the lines
  // overlap and only 12 remains.
  EXPECT_EQ(kv::StringHeight(font, "a#b#c", -1), 36);
  EXPECT_EQ(kv::StringHeight(font, "a#b#c", 0), 12);
  // Wrapping at 40: "aaaa " (40) and "bb" -> two lines, the wider 40.
  EXPECT_EQ(kv::StringWidth(font, "aaaa bb", 40), 40);
  // Wrapping at 40 gives two lines: the first line's 12 plus one separation of 16.
  EXPECT_EQ(kv::StringHeight(font, "aaaa bb", 16, 40), 12 + 16);
  EXPECT_EQ(kv::StringWidth(font, "aaaa bb", -1), 56);
  EXPECT_EQ(kv::StringHeight(font, "aaaa bb", 16, -1), 12);
}

TEST(TextLayout, CharactersOutsideTheRangeAdvanceByTheFallback) {
  // The space is in the font: a tab advances like the space.
  const kv::CFont spaced = FixedFont(8, 12, 5);
  EXPECT_EQ(kv::CharacterAdvance(spaced, '\t'), 5);
  // The tab advances 5 like the space, and 'a' advances 8, giving 13.
  EXPECT_EQ(kv::TextWidth(spaced, "\ta"), 13);
  // Code 200 lies above last (127), so it also falls back to the space's advance.
  EXPECT_EQ(kv::CharacterAdvance(spaced, 200), 5);
  // A font starting above the space: the first character's advance.
  kv::CFont letters = FixedFont(8, 12, 5, 65, 90);
  letters.glyph_shift[65] = 9;
  // The range 65..90 has no space, so both 'a' and ' ' take the advance of code 65, set to 9
  // above.
  EXPECT_EQ(kv::CharacterAdvance(letters, 'a'), 9);
  EXPECT_EQ(kv::CharacterAdvance(letters, ' '), 9);
  // A font ending below the space likewise.
  kv::CFont low = FixedFont(8, 12, 5, 0, 20);
  low.glyph_shift[0] = 3;
  // For the range 0..20 the fallback is code 0's advance of 3.
  EXPECT_EQ(kv::CharacterAdvance(low, 'x'), 3);
  // Ranges outside 0..255 in the data never index beyond the tables.
  kv::CFont odd = FixedFont(8, 12, 5, -40, 400);
  // 'x' lies inside -40..400, so it reads its own advance of 8. The line height is still found
  // although first is negative.
  EXPECT_EQ(kv::CharacterAdvance(odd, 'x'), 8);
  EXPECT_EQ(kv::LineHeight(odd), 12);
  kv::CFont high = FixedFont(8, 12, 5, 300, 400);
  EXPECT_EQ(kv::CharacterAdvance(high, 'x'), 8);  // the shift of 255
}

TEST(TextLayout, LineHeightIsTheFirstCharactersHeight) {
  kv::CFont font = FixedFont(8, 12);
  // Raising the space, the first character of 32..127, changes the line height. Two lines then
  // measure 2 x 17 = 34.
  font.glyph_height[32] = 17;
  EXPECT_EQ(kv::LineHeight(font), 17);
  EXPECT_EQ(kv::StringHeight(font, "a#b"), 34);
}

TEST(TextLayout, AlignmentAndFontState) {
  // Earlier tests in this process may have left alignment set.
  kv::ResetTextState();
  // The values -1, 3 and 100 lie outside the accepted range, and each reads back as 0.
  for (int64_t v : {-1, 3, 100}) {
    kv::SetHorizontalAlign(v);
    kv::SetVerticalAlign(v);
    EXPECT_EQ(kv::HorizontalAlign(), 0) << v;
    EXPECT_EQ(kv::VerticalAlign(), 0) << v;
  }
  kv::SetHorizontalAlign(2);
  kv::SetVerticalAlign(1);
  EXPECT_EQ(kv::HorizontalAlign(), 2);
  EXPECT_EQ(kv::VerticalAlign(), 1);
  // Without a game no font id exists.
  kv::SetDrawFont(0);
  EXPECT_EQ(kv::DrawFont(), -1);
  EXPECT_EQ(&kv::CurrentFont(), &kv::DefaultFont());
  // Resetting here leaves left alignment for the tests that follow.
  kv::ResetTextState();
  EXPECT_EQ(kv::HorizontalAlign(), 0);
}

TEST(TextLayout, DefaultFontIsRenderedOnce) {
  const kv::CFont& f = kv::DefaultFont();
  EXPECT_EQ(f.name, "Arial");
  EXPECT_EQ(f.size, 12);
  EXPECT_EQ(f.first, 32);
  EXPECT_EQ(f.last, 127);
  EXPECT_GT(kv::LineHeight(f), 10);
  EXPECT_GT(kv::StringWidth(f, "Hello"), 20);
  EXPECT_EQ(kv::StringHeight(f, "a#b"), 2 * kv::LineHeight(f));
  // The same address on a second call shows the default font is built once and then reused.
  EXPECT_EQ(&kv::DefaultFont(), &f);
}

// A sprite of three 10 x 12 frames: frame 0 empty, frame 1 visible in columns 2..5,
// frame 2 visible in column 9 only.
kv::CSprite ThreeFrames() {
  kv::CSprite s;
  for (int f = 0; f < 3; ++f) {
    // Only rows 3..7 are written. Ink is opaque white, and everything else in those rows is white
    // with zero alpha.
    kv::TBitmap32 b(10, 12);
    for (int y = 3; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool on = (f == 1 && x >= 2 && x <= 5) || (f == 2 && x == 9);
        b.SetPixel(x, y, on ? 0xFFFFFFFFu : 0x00FFFFFFu);
      }
    s.images.push_back(b);
  }
  return s;
}

TEST(TextLayout, FontFromSprite) {
  const kv::CSprite s = ThreeFrames();
  kv::CFont f;
  // Sprite index 4, starting at code 65 with proportional spacing and a separation of 2. Three
  // frames give codes 65..67.
  kv::FontFromSprite(f, s, 4, 65, true, 2);
  EXPECT_EQ(f.sprite, 4);
  EXPECT_EQ(f.first, 65);
  EXPECT_EQ(f.last, 67);
  EXPECT_TRUE(f.name.empty());
  EXPECT_TRUE(f.bitmap.empty());
  // Empty frame: the whole frame.
  EXPECT_EQ(f.glyph_shift['A'], 10 + 2);
  EXPECT_EQ(f.glyph_offset['A'], 0);
  // Columns 2..5: four wide, drawn two to the left so the ink starts at the pen.
  EXPECT_EQ(f.glyph_x['B'], 2);
  EXPECT_EQ(f.glyph_y['B'], 3);
  EXPECT_EQ(f.glyph_width['B'], 4);
  EXPECT_EQ(f.glyph_height['B'], 12);
  EXPECT_EQ(f.glyph_shift['B'], 4 + 2);
  EXPECT_EQ(f.glyph_offset['B'], -2);
  EXPECT_EQ(f.glyph_shift['C'], 1 + 2);
  // Frame 2's only ink is column 9: width 1 plus 2 gives an advance of 3, and an offset of -9
  // moves that column to the pen.
  EXPECT_EQ(f.glyph_offset['C'], -9);
  EXPECT_EQ(kv::LineHeight(f), 12);

  // Without proportional spacing every glyph keeps the full width of 10. The advance is 10 plus
  // -1, which is 9, and no offset is used.
  kv::FontFromSprite(f, s, 4, 65, false, -1);
  for (int c : {'A', 'B', 'C'}) {
    EXPECT_EQ(f.glyph_shift[c], 9) << c;
    EXPECT_EQ(f.glyph_offset[c], 0) << c;
    EXPECT_EQ(f.glyph_width[c], 10) << c;
  }
  // The range ends at 255; first is clamped.
  kv::FontFromSprite(f, s, 4, 254, false, 0);
  EXPECT_EQ(f.last, 255);
  // A first code of -7 becomes 0, and the three frames then end at 2.
  kv::FontFromSprite(f, s, 4, -7, false, 0);
  EXPECT_EQ(f.first, 0);
  EXPECT_EQ(f.last, 2);
  // A sprite with no frames leaves last one below first, an empty range.
  kv::FontFromSprite(f, kv::CSprite{}, 4, 40, false, 0);
  EXPECT_EQ(f.first, 40);
  EXPECT_EQ(f.last, 39);  // no frames, no characters
}

TEST(TextLayout, FontFromSystemFontClampsTheRange) {
  kv::CFont f;
  // The requested range -5..300 is clamped to 0..255.
  ASSERT_TRUE(kv::FontFromSystemFont(f, "Courier New", 10, true, true, -5, 300));
  EXPECT_EQ(f.name, "Courier New");
  EXPECT_EQ(f.size, 10);
  EXPECT_TRUE(f.bold);
  EXPECT_TRUE(f.italic);
  EXPECT_EQ(f.first, 0);
  EXPECT_EQ(f.last, 255);
  EXPECT_EQ(f.sprite, -1);
  EXPECT_EQ(f.texture, -1);  // no render device here
  // The bitmap holds exactly one byte per pixel of its stated size.
  EXPECT_EQ(f.bitmap.size(), size_t(f.bitmap_width) * size_t(f.bitmap_height));
  EXPECT_GT(f.glyph_shift['M'], 0);
  // Code 255, the end of the clamped range, is as high as a whole line.
  EXPECT_EQ(f.glyph_height[255], kv::LineHeight(f));
}

}  // namespace
