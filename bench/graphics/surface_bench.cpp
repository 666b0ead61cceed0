// Surfaces: 500 sprites of 32 x 32 (8 textures mixed, alpha) drawn straight to the 640 x 480
// screen, beside the same sprites drawn onto a 640 x 480 surface that is then drawn to the
// screen, and the cost of reading single pixels of a surface back.
//
//   kv_surface_bench [--frames N] [--wall] [--n SPRITES]
#include <cstdio>
#include <string>

#include "base/bitmap.h"
#include "graphics/render_device.h"
#include "platform/window.h"
#include "sprite_common.h"

int main(int argc, char** argv) {
  kv::platform::WindowConfig config;
  config.headless = true;
  config.width = bench::kWidth;
  config.height = bench::kHeight;
  std::string error;
  auto window = kv::platform::Window::Create(config, &error);
  kv::RenderDevice device;
  if (!window || !device.Create(*window, bench::kWidth, bench::kHeight, false, &error)) {
    std::fprintf(stderr, "kv_surface_bench: %s\n", error.c_str());
    return 1;
  }
  int tex[8];
  for (int k = 0; k < 8; ++k) {
    const std::vector<uint32_t> px = bench::SpritePixels(k);
    tex[k] = device.CreateImageTexture(bench::kSprite, bench::kSprite, px.data());
  }
  // The target texture is the size of the screen, so it takes the same sprites at the same
  // positions.
  const int surface = device.CreateTargetTexture(bench::kWidth, bench::kHeight);
  const int frames = bench::FramesArg(argc, argv);
  const int n = bench::IntArg(argc, argv, "--n", 500);
  bench::g_wall_clock = bench::HasArg(argc, argv, "--wall");
  // Nearest sampling copies the surface to the screen pixel for pixel and draws the sprites
  // unscaled.
  device.SetInterpolation(false);
  kv::TBitmap32 probe;
  auto sprites = [&](const bench::Field& f) {
    for (size_t i = 0; i < f.x.size(); ++i) {
      // The corners are shifted by -0.5, as in the sprite transform of the drawing code, and the
      // UVs run 0..1 over each 32-pixel quad.
      const float x = f.x[i] - 0.5f, y = f.y[i] - 0.5f, s = float(bench::kSprite);
      const kv::TexVertex v[4] = {{x, y, 0, 0xFFFFFFFFu, 0, 0},
                                  {x + s, y, 0, 0xFFFFFFFFu, 1, 0},
                                  {x + s, y + s, 0, 0xFFFFFFFFu, 1, 1},
                                  {x, y + s, 0, 0xFFFFFFFFu, 0, 1}};
      // Sprite i uses texture i % 8, so the eight images are mixed as in the sprite bench's
      // 8-texture case.
      device.DrawQuad(tex[i % 8], v);
    }
  };
  auto straight = [&](const bench::Field& f) {
    device.Clear(0xFF000000u);
    sprites(f);
    device.CaptureScreen(0, 0, 1, 1, &probe);
  };
  // Each frame of this path draws the sprites onto the surface and then draws the surface over the
  // whole screen.
  auto through_surface = [&](const bench::Field& f) {
    device.SetRenderTarget(surface);
    device.SetViewport(0, 0, bench::kWidth, bench::kHeight);
    device.Set2DProjection(0, 0, bench::kWidth, bench::kHeight, 0);
    // The surface is cleared to transparent black, so the parts no sprite covers stay transparent
    // when the surface is drawn over the black screen.
    device.Clear(0x00000000u);
    sprites(f);
    device.ResetRenderTarget();
    device.SetViewport(0, 0, bench::kWidth, bench::kHeight);
    device.Set2DProjection(0, 0, bench::kWidth, bench::kHeight, 0);
    device.Clear(0xFF000000u);
    const float w = float(bench::kWidth), h = float(bench::kHeight);
    // A full-screen quad with the same -0.5 shift and UVs 0..1, mapping each surface texel onto
    // one screen pixel.
    const kv::TexVertex v[4] = {{-0.5f, -0.5f, 0, 0xFFFFFFFFu, 0, 0},
                                {w - 0.5f, -0.5f, 0, 0xFFFFFFFFu, 1, 0},
                                {w - 0.5f, h - 0.5f, 0, 0xFFFFFFFFu, 1, 1},
                                {-0.5f, h - 0.5f, 0, 0xFFFFFFFFu, 0, 1}};
    device.DrawQuad(surface, v);
    device.CaptureScreen(0, 0, 1, 1, &probe);
  };
  // The straight path is timed first. The ratio printed next is b / a, above 1 when the surface
  // costs extra.
  const double a = bench::FrameMs(straight, n, frames);
  const double b = bench::FrameMs(through_surface, n, frames);
  std::printf("%d sprites, %d frames, %s time\n", n, frames, bench::g_wall_clock ? "wall" : "CPU");
  std::printf("  straight to the screen:       %.3f ms/frame\n", a);
  std::printf("  onto a surface, then drawn:   %.3f ms/frame  (%.2fx)\n", b, b / a);
  // Reading pixels back: one pixel at a time, never the whole surface.
  const double t0 = bench::NowMs();
  kv::TBitmap32 px;
  // The reads move along a diagonal that wraps in both axes. For example, i = 500 reads (500, 20),
  // since 500 % 480 = 20.
  for (int i = 0; i < 1000; ++i) device.ReadTarget(surface, i % bench::kWidth, i % bench::kHeight, 1, 1, &px);
  // The total time over 1000 reads gives the average time of one read.
  std::printf("  one-pixel read-back:          %.4f ms each\n", (bench::NowMs() - t0) / 1000.0);
  return 0;
}
