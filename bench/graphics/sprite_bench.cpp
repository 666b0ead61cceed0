// Sprites per frame that our render device draws at 60 fps, headless, 640x480:
// N 32x32 alpha-blended sprites, once all of one texture and once of 8 textures mixed
// (each sprite its own texture id in turn).
//
//   kv_sprite_bench [--frames N] [--wall] [--linear] [--default-heap]
//
// --default-heap puts glibc's heap thresholds back to their defaults after the device
// has tuned them, to measure what the tuning is worth.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
  if (!window) {
    std::fprintf(stderr, "kv_sprite_bench: %s\n", error.c_str());
    return 1;
  }
  kv::RenderDevice device;
  if (!device.Create(*window, bench::kWidth, bench::kHeight, false, &error)) {
    std::fprintf(stderr, "kv_sprite_bench: %s\n", error.c_str());
    return 1;
  }
  const bool default_heap = bench::HasArg(argc, argv, "--default-heap");
  if (default_heap) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
  int tex[8];
  for (int k = 0; k < 8; ++k) {
    const std::vector<uint32_t> px = bench::SpritePixels(k);
    tex[k] = device.CreateImageTexture(bench::kSprite, bench::kSprite, px.data());
  }
  const int frames = bench::FramesArg(argc, argv);
  // Texture interpolation is off, as the game setting is by default (and as SDL's renderer
  // scales by default); --linear turns it on.
  device.SetInterpolation(bench::HasArg(argc, argv, "--linear"));
  bench::g_wall_clock = bench::HasArg(argc, argv, "--wall");
  const int fixed_n = bench::IntArg(argc, argv, "--n", -1);
  kv::TBitmap32 probe;
  // --size S draws each sprite S pixels wide instead of 32 (to tell per-pixel from
  // per-sprite costs apart).
  const float size = float(bench::IntArg(argc, argv, "--size", bench::kSprite));
  auto run = [&](int kinds) {
    return [&, kinds](const bench::Field& f) {
      device.Clear(0xFF000000u);
      const size_t n = f.x.size();
      for (size_t i = 0; i < n; ++i) {
        // The sprite transform of the drawing code: corners at -0.5, white, alpha 1.
        const float x = f.x[i] - 0.5f, y = f.y[i] - 0.5f, s = size;
        const kv::TexVertex v[4] = {{x, y, 0, 0xFFFFFFFFu, 0, 0},
                                    {x + s, y, 0, 0xFFFFFFFFu, 1, 0},
                                    {x + s, y + s, 0, 0xFFFFFFFFu, 1, 1},
                                    {x, y + s, 0, 0xFFFFFFFFu, 0, 1}};
        device.DrawQuad(tex[kinds == 1 ? 0 : int(i % 8)], v);
      }
      // A one-pixel read finishes the frame, as a present followed by the next frame would.
      device.CaptureScreen(0, 0, 1, 1, &probe);
    };
  };
  std::printf("kv device (%s heap), %d frames per measurement, %s time\n",
              default_heap ? "default" : "tuned", frames, bench::g_wall_clock ? "wall" : "CPU");
  for (int kinds : {1, 8}) {
    const int n = fixed_n >= 0 ? fixed_n : bench::MaxSpritesAt60(run(kinds), frames);
    device.Gl()->ResetStats();
    const double ms = bench::FrameMs(run(kinds), std::max(n, 1), frames);
    const auto& st = device.Gl()->Stats();
    const double calls = double(st.draw_calls) / (frames + 5);
    std::printf("  %d sprite%s: %6d sprites at 60 fps  (%.2f ms/frame there, %.1f draw calls/frame)\n",
                kinds, kinds == 1 ? " " : "s", n, ms, calls);
  }
  return 0;
}
