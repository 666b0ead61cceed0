// Preparation of images before they become textures. All work in place.
#pragma once

#include <cstdint>

namespace kv {

class TBitmap32;

// Every pixel whose blue, green and red each differ from the bottom-left pixel's by at
// most `tolerance` takes that pixel's colour with alpha 0.
void MakeTransparent(TBitmap32& image, int tolerance);
// A pixel matches when blue, green, red (and alpha with compare_alpha) each differ from
// `match` by at most `tolerance`; it takes the replacement's blue, green and red, and its
// alpha with set_alpha. Colours are pixel values (0xAARRGGBB).
void ReplaceColour(TBitmap32& image, uint32_t match, uint32_t replacement, int tolerance,
                   bool compare_alpha, bool set_alpha);
// Pixels next to transparent ones lose 32 of alpha for each transparent neighbour (the
// image changes as the scan goes, rows from the top, pixels from the left).
void SmoothEdges(TBitmap32& image);
// Transparent pixels take the colour of a visible neighbour (left, right, above, below)
// and stay transparent, so filtering does not blend in a foreign colour.
void FillTransparentColours(TBitmap32& image);
// alpha = alpha x (red + green + blue of other) div 765 over the common rectangle.
void AlphaFromImage(TBitmap32& image, const TBitmap32& other);

}  // namespace kv
