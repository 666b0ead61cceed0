// The fourteen built-in particle shapes: 64 x 64 sprites with their origin at the centre,
// white, their alpha drawn from the grey level of each shape's picture. The pictures are
// computed here (the program's own, made once, the same on every run).
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "base/bitmap.h"
#include "graphics/textures.h"
#include "particles/particle_system.h"
#include "resources/sprite.h"

namespace kv::particles {
namespace {

constexpr int kSize = 64;
constexpr double kCentre = 31.5;

std::array<std::unique_ptr<CSprite>, 14>& Shapes() {
  static std::array<std::unique_ptr<CSprite>, 14> shapes;
  return shapes;
}

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Smooth value noise from a fixed hash: soft, cloudy detail without the game's random
// numbers.
double Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double Noise(double x, double y, int seed) {
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed), c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}
double Cloudy(double x, double y, int seed) {
  return 0.5 * Noise(x / 16, y / 16, seed) + 0.3 * Noise(x / 8, y / 8, seed + 1) + 0.2 * Noise(x / 4, y / 4, seed + 2);
}

// The grey level (0..1) of shape k at pixel (x, y).
double Grey(int k, int x, int y) {
  const double dx = x - kCentre, dy = y - kCentre, r = std::sqrt(dx * dx + dy * dy);
  const double angle = std::atan2(dy, dx);
  switch (k) {
    case 0:  // pixel: a tiny dot
      return std::fabs(dx) < 1.5 && std::fabs(dy) < 1.5 ? 1.0 : 0.0;
    case 1:  // disk
      return Clamp01(30.5 - r);
    case 2:  // square
      return std::fabs(dx) < 28 && std::fabs(dy) < 28 ? 1.0 : 0.0;
    case 3:  // line: a thin horizontal bar, soft at its ends
      return Clamp01(1.5 - std::fabs(dy)) * Clamp01((31 - std::fabs(dx)) / 4);
    case 4: {  // star: five points
      const double a = std::fmod(angle + std::numbers::pi / 2 + 10 * std::numbers::pi, 2 * std::numbers::pi / 5);
      const double t = std::fabs(a - std::numbers::pi / 5) / (std::numbers::pi / 5);  // 0 between points, 1 at a point
      const double edge = 12 + 18 * t * t;
      return Clamp01(edge - r);
    }
    case 5:  // circle: a thin outline
      return Clamp01(1.5 - std::fabs(r - 28));
    case 6:  // ring: a thick band, soft on both sides
      return Clamp01((6 - std::fabs(r - 24)) / 3);
    case 7:  // sphere: bright at the centre, fading to the edge
      return Clamp01(1 - r / 31) * Clamp01(1 - r / 31) * 0.6 + Clamp01(1 - r / 31) * 0.4;
    case 8:  // flare: a hot centre and a wide glow
      return Clamp01(std::exp(-r * r / 60) + 0.35 * Clamp01(1 - r / 31));
    case 9: {  // spark: four thin rays from a bright centre
      const double ray = Clamp01(1.2 - std::fabs(dx) / 1.5) * Clamp01(1 - std::fabs(dy) / 31) +
                         Clamp01(1.2 - std::fabs(dy) / 1.5) * Clamp01(1 - std::fabs(dx) / 31);
      return Clamp01(ray + std::exp(-r * r / 20));
    }
    case 10:  // explosion: a ragged, cloudy fireball
      return Clamp01((1 - r / 31) * 1.6 * (0.45 + Cloudy(x, y, 10)));
    case 11:  // cloud: a broad soft blob
      return Clamp01((1 - r / 31) * (0.35 + 0.9 * Cloudy(x, y, 20)));
    case 12:  // smoke: lighter and wispier
      return Clamp01((1 - r / 31) * 1.2 * Cloudy(x * 1.5, y * 1.5, 30)) * 0.8;
    case 13: {  // snow: six arms with side branches
      const double a = std::fmod(angle + 10 * std::numbers::pi, std::numbers::pi / 3);
      const double off = std::fabs(std::sin(a < std::numbers::pi / 6 ? a : std::numbers::pi / 3 - a)) * r;
      double g = Clamp01(1.8 - off) * Clamp01((29 - r) / 2);
      for (double b : {12.0, 20.0})
        if (std::fabs(r - b) < 5) g = std::max(g, Clamp01(1.5 - std::fabs(off - (r - b) * 0.8)) * Clamp01((29 - r) / 2));
      return Clamp01(g + Clamp01(4 - r));
    }
  }
  return 0;
}

}  // namespace

void MakeShapes() {
  auto& shapes = Shapes();
  if (shapes[0]) return;
  for (int k = 0; k < 14; ++k) {
    auto s = std::make_unique<CSprite>();
    TBitmap32 img(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const uint32_t a = uint32_t(std::lround(Clamp01(Grey(k, x, y)) * 255));
        img.SetPixel(x, y, a << 24 | 0xFFFFFFu);
      }
    s->images.push_back(std::move(img));
    s->x_origin = s->y_origin = 32;
    MakeSpriteTextures(*s);
    shapes[size_t(k)] = std::move(s);
  }
}

const CSprite* ShapeSprite(int64_t shape) {
  if (shape < 0 || shape > 13) return nullptr;
  return Shapes()[size_t(shape)].get();
}

}  // namespace kv::particles
