// Shared by the two sprite benchmarks: the sprite images, the sprite positions, and the
// search for the largest sprite count that still renders 60 frames per second.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

constexpr int kWidth = 640, kHeight = 480, kSprite = 32;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// Sprite k of 8: a disc with a soft alpha edge in its own colour (0xAARRGGBB words).
inline std::vector<uint32_t> SpritePixels(int k) {
  std::vector<uint32_t> px(kSprite * kSprite);
  const uint32_t colours[8] = {0xFF4040, 0x40FF40, 0x4040FF, 0xFFFF40,
                               0xFF40FF, 0x40FFFF, 0xFFA040, 0xA040FF};
  for (int y = 0; y < kSprite; ++y)
    for (int x = 0; x < kSprite; ++x) {
      const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
      const double a = std::fmin(std::fmax((16.0 - r) / 2.0, 0.0), 1.0);
      px[y * kSprite + x] = uint32_t(std::lround(a * 255)) << 24 | colours[k & 7];
    }
  return px;
}

// Deterministic positions that move a little every frame.
struct Field {
  std::vector<float> x, y, vx, vy;
  explicit Field(int n) {
    uint32_t s = 12345;
    auto rnd = [&s] {
      s = s * 1664525u + 1013904223u;
      return float(s >> 8) / float(1 << 24);
    };
    for (int i = 0; i < n; ++i) {
      x.push_back(rnd() * (kWidth - kSprite));
      y.push_back(rnd() * (kHeight - kSprite));
      vx.push_back(rnd() * 4 - 2);
      vy.push_back(rnd() * 4 - 2);
    }
  }
  void Step() {
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] += vx[i];
      y[i] += vy[i];
      if (x[i] < 0 || x[i] > kWidth - kSprite) vx[i] = -vx[i];
      if (y[i] < 0 || y[i] > kHeight - kSprite) vy[i] = -vy[i];
    }
  }
};

// The clock that frames are timed with. The process's CPU time (all threads, the
// rasteriser's included) is the default: the machines we measure on are shared, and CPU
// time does not grow when other processes take the cores; on an idle machine wall time is
// at most this. --wall uses the wall clock instead.
inline bool g_wall_clock = false;

inline double NowMs() {
  if (g_wall_clock)
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Average milliseconds of one frame of n sprites (each frame finished, not only queued).
inline double FrameMs(const std::function<void(const Field&)>& frame, int n, int frames) {
  Field f(n);
  for (int i = 0; i < 5; ++i) {
    f.Step();
    frame(f);
  }
  const double t0 = NowMs();
  for (int i = 0; i < frames; ++i) {
    f.Step();
    frame(f);
  }
  return (NowMs() - t0) / frames;
}

// The largest n (to within 2%) whose frames fit the 60 fps budget.
inline int MaxSpritesAt60(const std::function<void(const Field&)>& frame, int frames) {
  int lo = 0, hi = 256;
  while (FrameMs(frame, hi, frames) <= kFrameBudgetMs) {
    lo = hi;
    hi *= 2;
    if (hi > (1 << 20)) return lo;
  }
  while (hi - lo > std::max(16, lo / 50)) {
    const int mid = (lo + hi) / 2;
    if (FrameMs(frame, mid, frames) <= kFrameBudgetMs)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

inline int FramesArg(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) return std::max(5, std::atoi(argv[i + 1]));
  return 40;
}

inline int IntArg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

inline bool HasArg(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace bench
