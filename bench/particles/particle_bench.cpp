// Particles: how many live 8 x 8 particles (two systems, mixed shapes, one additive type)
// are updated and drawn at 60 fps in a 640 x 480 headless window, beside how many plain
// 8 x 8 textured quads the same render device batches at 60 fps in the same run; and the
// time of the update alone for 20,000 particles.
//
//   kv_particle_bench [--frames N] [--wall]
#include <cstdio>
#include <string>

#include "../graphics/sprite_common.h"
#include "base/bitmap.h"
#include "base/random.h"
#include "graphics/draw_context.h"
#include "particles/particle_system.h"

using namespace kv::particles;

namespace {

// Two systems of n particles in all that live long and drift: one of two shapes mixed,
// drawn normally, and one of additive flares, as a game's smoke and sparks would be. (A
// system whose consecutive particles alternate between additive and normal types must
// switch the blend mode between them, and each switch ends a batch.)
struct Scene {
  int32_t systems[2] = {-1, -1};
  int32_t types[3] = {-1, -1, -1};
  void Build(int n) {
    ResetAll();
    kv::Random().seed = 1;
    for (int32_t& s : systems) s = CreateSystem();
    const int shapes[3] = {1, 7, 8};
    for (int k = 0; k < 3; ++k) {
      types[k] = CreateType();
      RParticleType& t = *Type(types[k]);
      t.shape = shapes[k];
      t.size_min = t.size_max = 8.0 / 64;
      t.life_min = t.life_max = 1000000;
      t.speed_min = 0.2, t.speed_max = 1;
      t.dir_min = 0, t.dir_max = 360;
      t.colour[0] = k == 0 ? 0x40A0FF : k == 1 ? 0x40FF40 : 0x2080FF;
      t.additive = k == 2;
    }
    for (int i = 0; i < n; ++i)
      CreateParticles(*System(systems[i % 3 == 2 ? 1 : 0]), bench::kWidth * ((i * 7919) % 1000) / 1000.0,
                      bench::kHeight * ((i * 104729) % 1000) / 1000.0, types[i % 3], 1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!kv::CreateGraphics(true, bench::kWidth, bench::kHeight, "particles", false, false, &error)) {
    std::fprintf(stderr, "kv_particle_bench: %s\n", error.c_str());
    return 1;
  }
  kv::RenderDevice& device = kv::Graphics().device;
  device.SetUsedArea(bench::kWidth, bench::kHeight);
  const int frames = bench::FramesArg(argc, argv);
  bench::g_wall_clock = bench::HasArg(argc, argv, "--wall");
  kv::TBitmap32 probe;

  // The update alone.
  {
    Scene scene;
    scene.Build(20000);
    for (int i = 0; i < 5; ++i) UpdateAll();
    const double t0 = bench::NowMs();
    const int steps = 200;
    for (int i = 0; i < steps; ++i) UpdateAll();
    std::printf("update of 20000 particles: %.3f ms per step\n", (bench::NowMs() - t0) / steps);
  }

  // Plain quads: the render device's own batch of n 8 x 8 quads of four textures.
  int tex[4];
  for (int k = 0; k < 4; ++k) {
    const std::vector<uint32_t> px = bench::SpritePixels(k);
    tex[k] = device.CreateImageTexture(bench::kSprite, bench::kSprite, px.data());
  }
  auto quads = [&](const bench::Field& f) {
    device.Clear(0xFF000000u);
    for (size_t i = 0; i < f.x.size(); ++i) {
      const float x = f.x[i] - 0.5f, y = f.y[i] - 0.5f, s = 8;
      const kv::TexVertex v[4] = {{x, y, 0, 0xFFFFFFFFu, 0, 0},
                                  {x + s, y, 0, 0xFFFFFFFFu, 1, 0},
                                  {x + s, y + s, 0, 0xFFFFFFFFu, 1, 1},
                                  {x, y + s, 0, 0xFFFFFFFFu, 0, 1}};
      device.DrawQuad(tex[i % 4], v);
    }
    device.CaptureScreen(0, 0, 1, 1, &probe);
  };

  // Particles: the step's update and the drawing of both systems.
  Scene scene;
  size_t built = 0;
  auto particles = [&](const bench::Field& f) {
    if (built != f.x.size()) {
      scene.Build(int(f.x.size()));
      built = f.x.size();
    }
    device.Clear(0xFF000000u);
    UpdateAll();
    DrawSystemsAt(0);
    device.CaptureScreen(0, 0, 1, 1, &probe);
  };

  device.SetInterpolation(false);
  const int n_quads = bench::MaxSpritesAt60(quads, frames);
  // Particles are drawn with texture interpolation on; the same quads filtered so too.
  device.SetInterpolation(true);
  const int n_linear = bench::MaxSpritesAt60(quads, frames);
  device.SetInterpolation(false);
  const int n_particles = bench::MaxSpritesAt60(particles, frames);
  std::printf("at 60 fps (%s time):\n", bench::g_wall_clock ? "wall" : "CPU");
  std::printf("  plain 8x8 quads:                 %6d\n", n_quads);
  std::printf("  plain 8x8 quads, interpolated:   %6d\n", n_linear);
  std::printf("  particles updated and drawn:     %6d  (%.2fx the plain quads, %.2fx the interpolated)\n",
              n_particles, double(n_particles) / n_quads, double(n_particles) / n_linear);
  kv::ReleaseGraphics();
  return 0;
}
