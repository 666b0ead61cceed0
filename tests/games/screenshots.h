// Headless screenshots of small games and their comparison with reviewed golden pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_builder.h"
#include "base/bitmap.h"
#include "platform/image_files.h"

namespace kvtest {

struct Shot {
  kv::TBitmap32 image;
  RunResult run;
  bool ok = false;
};

// Runs the game headless (`steps` steps, or `step` when -1) and returns the frame after
// `step`, kept as out_dir/<name>.png.
inline Shot Screenshot(const kv::GameData& game, int step, const std::string& out_dir,
                       const std::string& name, int steps = -1) {
  std::filesystem::create_directories(out_dir);
  const std::string file = out_dir + "/" + name + ".png";
  std::filesystem::remove(file);
  Shot s;
  s.run = RunGame(game, steps < 0 ? step : steps,
                  "--screenshot " + std::to_string(step) + ":" + file);
  s.ok = kv::LoadImageFile(file, &s.image);
  return s;
}

// Compares with golden_dir/<name>.png under a per-channel tolerance; the actual picture is
// in out_dir. With KV_UPDATE_GOLDEN=1 the golden picture is written instead (look at it
// before keeping it).
inline ::testing::AssertionResult MatchesGolden(const kv::TBitmap32& actual,
                                                const std::string& golden_dir,
                                                const std::string& out_dir,
                                                const std::string& name, int tolerance) {
  const std::string golden = golden_dir + "/" + name + ".png";
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(golden_dir);
    if (!kv::SavePng(actual, golden)) return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionSuccess();
  }
  kv::TBitmap32 expected;
  if (!kv::LoadImageFile(golden, &expected))
    return ::testing::AssertionFailure() << "no golden picture " << golden;
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height()
                                         << ", golden " << expected.Width() << "x" << expected.Height();
  int bad = 0, fx = -1, fy = -1;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x) {
      const uint32_t a = actual.Pixel(x, y), e = expected.Pixel(x, y);
      for (int sh = 0; sh < 32; sh += 8)
        if (std::abs(int((a >> sh) & 255) - int((e >> sh) & 255)) > tolerance) {
          if (bad++ == 0) {
            fx = x;
            fy = y;
          }
          break;
        }
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  char buf[80];
  std::snprintf(buf, sizeof buf, "first at %d,%d: %08X vs golden %08X", fx, fy,
                actual.Pixel(fx, fy), expected.Pixel(fx, fy));
  return ::testing::AssertionFailure() << bad << " pixels differ from " << golden << " (" << buf
                                       << "); actual picture in " << out_dir;
}

}  // namespace kvtest
