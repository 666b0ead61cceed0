/*
 * Provides helpers for the render device tests. HeadlessDevice opens a headless window of the
 * given size and creates a RenderDevice on it, leaving any failure text in error.
 * DrawTextureTransformed turns a texture, origin, scale, rotation, colour and alpha into four
 * vertices and passes them to DrawQuad at the device's current depth. MatchesGolden saves every
 * capture to the build output directory. It then compares the capture channel by channel with a
 * stored PNG, or overwrites that PNG when KV_UPDATE_GOLDEN is "1".
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/colour.h"
#include "platform/image_files.h"

namespace kvtest {

HeadlessDevice::HeadlessDevice(int w, int h) {
  kv::platform::WindowConfig config;
  config.headless = true;
  config.width = w;
  config.height = h;
  window = kv::platform::Window::Create(config, &error);
  // Without a window the device is never created, and error keeps the window's message.
  if (!window) return;
  device.Create(*window, w, h, false, &error);
}

void DrawTextureTransformed(kv::RenderDevice& d, int tex, int32_t colour, double xo, double yo,
                            double x, double y, double xs, double ys, double angle,
                            double alpha) {
  const kv::RTexture* t = d.Texture(tex);
  if (!t) return;
  // The corners are placed relative to (x, y), with the origin (xo, yo) given in texels and
  // scaled. The -0.5 makes texel i cover pixel x + i. For example, width 4 at scale 1 gives left
  // -0.5 and right 3.5, which covers pixels x to x+3.
  const double left = -xs * xo - 0.5, top = -ys * yo - 0.5;
  const double right = left + xs * t->width, bottom = top + ys * t->height;
  const double cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
  // The texture can be larger than the image. For a 100-pixel image in a 128-wide texture, u1 is
  // 100/128, so the padding is never sampled.
  const float u1 = float(double(t->width) / t->texture_width);
  const float v1 = float(double(t->height) / t->texture_height);
  const float us[4] = {0, u1, u1, 0}, vs[4] = {0, 0, v1, v1};
  const uint32_t c = kv::DeviceColour(colour, alpha);
  const double ca = std::cos(angle), sa = std::sin(angle);
  kv::TexVertex v[4];
  for (int i = 0; i < 4; ++i) {
    double px = x + cx[i], py = y + cy[i];
    // Angles below 0.001 keep the unrotated corners, which avoids cosine and sine rounding on
    // exact pixel placement.
    if (std::fabs(angle) >= 0.001) {
      px = x + cx[i] * ca + cy[i] * sa;
      py = y - cx[i] * sa + cy[i] * ca;
    }
    v[i] = {float(px), float(py), float(d.Depth()), c, us[i], vs[i]};
  }
  d.DrawQuad(tex, v);
}

::testing::AssertionResult MatchesGolden(const kv::TBitmap32& actual, const std::string& name,
                                         int tolerance) {
  const std::string golden = std::string(KV_TEST_DATA_DIR) + "/golden/" + name + ".png";
  const std::string outdir = std::string(KV_BINARY_DIR) + "/graphics-test-output";
  // The actual image is written on every run, including passes and update runs, so it can be
  // inspected or copied.
  std::filesystem::create_directories(outdir);
  kv::SavePng(actual, outdir + "/" + name + ".png");
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  // In update mode the golden image is replaced and nothing is compared.
  if (update && std::string(update) == "1") {
    if (!kv::SavePng(actual, golden))
      return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionSuccess();
  }
  kv::TBitmap32 expected;
  if (!kv::LoadImageFile(golden, &expected))
    return ::testing::AssertionFailure() << "no golden image " << golden;
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height()
                                         << ", golden " << expected.Width() << "x"
                                         << expected.Height();
  int bad = 0, worst = 0, fx = -1, fy = -1;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x) {
      const uint32_t a = actual.Pixel(x, y), e = expected.Pixel(x, y);
      // Shifts 0 to 24 cover all four bytes, alpha included. The break counts a pixel once, and
      // worst only sees the channel that flagged it.
      for (int s = 0; s < 32; s += 8) {
        const int diff = std::abs(int((a >> s) & 255) - int((e >> s) & 255));
        if (diff > tolerance) {
          // The first differing pixel in row order is kept for the message.
          if (bad == 0) {
            fx = x;
            fy = y;
          }
          ++bad;
          worst = std::max(worst, diff);
          break;
        }
      }
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08X vs golden %08X", actual.Pixel(fx, fy),
                expected.Pixel(fx, fy));
  return ::testing::AssertionFailure()
         << bad << " pixels differ from " << golden << " (largest channel difference " << worst
         << "; first at " << fx << "," << fy << ": " << buf << "); actual in " << outdir;
}

}  // namespace kvtest
