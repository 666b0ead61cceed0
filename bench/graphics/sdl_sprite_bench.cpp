// The same sprites drawn by SDL2's own renderer with SDL_RenderCopy, headless (SDL's
// offscreen video driver), as the reference for our device.
//
//   sdl_sprite_bench [--frames N]
//
// SDL chooses its renderer as usual; set SDL_RENDER_DRIVER to force one (for example
// "software" or "opengl").
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "sprite_common.h"

int main(int argc, char** argv) {
  // The 0 means an SDL_VIDEODRIVER already set in the environment is kept.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_sprite_bench: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, bench::kWidth, bench::kHeight, 0);
  // Index -1 takes the first driver that supports the flags, here none, unless SDL_RENDER_DRIVER
  // picks one.
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "sdl_sprite_bench: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info;
  // info is read only for the renderer name printed below.
  SDL_GetRendererInfo(renderer, &info);
  SDL_Texture* tex[8];
  for (int k = 0; k < 8; ++k) {
    const std::vector<uint32_t> px = bench::SpritePixels(k);
    // ARGB8888 matches the 0xAARRGGBB words of SpritePixels. The pitch passed next is 32 × 4 bytes
    // a row.
    tex[k] = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                               bench::kSprite, bench::kSprite);
    SDL_UpdateTexture(tex[k], nullptr, px.data(), bench::kSprite * 4);
    // Blending makes the soft alpha edge of each disc mix with what lies behind it.
    SDL_SetTextureBlendMode(tex[k], SDL_BLENDMODE_BLEND);
  }
  const int frames = bench::FramesArg(argc, argv);
  bench::g_wall_clock = bench::HasArg(argc, argv, "--wall");
  const int fixed_n = bench::IntArg(argc, argv, "--n", -1);
  uint32_t probe = 0;
  // run(kinds) gives a frame function: with kinds 1 every sprite uses texture 0, with 8 sprite i
  // uses texture i % 8.
  auto run = [&](int kinds) {
    return [&, kinds](const bench::Field& f) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      const size_t n = f.x.size();
      for (size_t i = 0; i < n; ++i) {
        const SDL_FRect dst{f.x[i], f.y[i], float(bench::kSprite), float(bench::kSprite)};
        SDL_RenderCopyF(renderer, tex[kinds == 1 ? 0 : int(i % 8)], nullptr, &dst);
      }
      SDL_RenderPresent(renderer);
      const SDL_Rect one{0, 0, 1, 1};
      // Reading one pixel back makes the queued drawing finish, so the time includes the
      // renderer's work.
      SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &probe, 4);
    };
  };
  std::printf("SDL2 renderer \"%s\", %d frames per measurement, %s time\n", info.name, frames,
              bench::g_wall_clock ? "wall" : "CPU");
  for (int kinds : {1, 8}) {
    const int n = fixed_n >= 0 ? fixed_n : bench::MaxSpritesAt60(run(kinds), frames);
    // std::max keeps the timed frame at one sprite or more, even when the search or --n gives 0.
    const double ms = bench::FrameMs(run(kinds), std::max(n, 1), frames);
    std::printf("  %d sprite%s: %6d sprites at 60 fps  (%.2f ms/frame there)\n", kinds,
                kinds == 1 ? " " : "s", n, ms);
  }
  for (SDL_Texture* t : tex) SDL_DestroyTexture(t);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
