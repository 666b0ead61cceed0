// Shared pieces of the graphics tests: a headless 640x480 device, a textured-quad helper
// with the sprite transform, and golden-image comparison.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/bitmap.h"
#include "graphics/render_device.h"
#include "platform/window.h"

namespace kvtest {

struct HeadlessDevice {
  std::unique_ptr<kv::platform::Window> window;
  kv::RenderDevice device;
  std::string error;
  // A 640x480 headless window and device; check ok() before use.
  HeadlessDevice(int w = 640, int h = 480);
  bool ok() const { return window && device.HasDevice(); }
};

// Draws a texture as a sprite is drawn: origin, scale, rotation (radians, counter-clockwise
// on the screen), blend colour (script colour) and alpha.
void DrawTextureTransformed(kv::RenderDevice& d, int tex, int32_t colour, double xo, double yo,
                            double x, double y, double xs, double ys, double angle,
                            double alpha);

// A w x h image from a function of (x, y) giving 0xAARRGGBB.
template <class F>
kv::TBitmap32 MakeImage(int w, int h, F f) {
  kv::TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, f(x, y));
  return b;
}

// Compares with tests/graphics/golden/<name>.png under a per-channel tolerance. With
// KV_UPDATE_GOLDEN=1 in the environment the golden is (re)written instead; the written
// images must be looked at before they are kept. The actual image is always written to
// the build folder for inspection.
::testing::AssertionResult MatchesGolden(const kv::TBitmap32& actual, const std::string& name,
                                         int tolerance = 3);

}  // namespace kvtest
