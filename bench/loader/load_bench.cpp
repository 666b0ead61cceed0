// Load benchmark: builds a game with about 100 MB of sprite pixels, then compares the
// time to load it with the time to merely inflate the same compressed entry blocks.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "encode.h"
#include "game_writer.h"
#include "loader/game_loader.h"
#include "base/stream.h"
#include "records.h"
#include "resources/game_data.h"
#include "resources/sprite.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/kvbench_large.game";
  const int kSprites = 100, kSize = 512;  // 100 sprites of 512 x 512 x 4 bytes = 100 MiB
  kv::GameData g;
  g.room_order = {0};
  std::vector<std::vector<uint8_t>> blocks;  // the entry blocks as the writer compresses them
  uint32_t noise = 1;
  for (int s = 0; s < kSprites; ++s) {
    auto spr = std::make_unique<kv::CSprite>();
    kv::TBitmap32 img(kSize, kSize);
    uint32_t* p = img.Pixels();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        noise = noise * 1103515245u + 12345u;
        // Smooth shapes with a little grain, like drawn game art.
        uint32_t r = uint32_t((x + s * 3) & 0xFF), gg = uint32_t((y * 2) & 0xFF);
        uint32_t b = ((x / 16 + y / 16) & 1) ? 200 : uint32_t(noise >> 28);
        uint32_t a = ((x - 256) * (x - 256) + (y - 256) * (y - 256) < 250 * 250) ? 255 : 0;
        p[y * kSize + x] = a << 24 | r << 16 | gg << 8 | b;
      }
    spr->images.push_back(std::move(img));
    spr->BuildMasks(false, 0, kv::RBox{}, 0, 0);  // automatic box, precise shape
    kv::CStream entry;
    entry.WriteBoolean(true);
    entry.WriteString("spr" + std::to_string(s));
    kvgame::WriteSpriteRecord(entry, *spr);
    blocks.push_back(kvgame::Deflate(entry.Data(), entry.Size()));
    g.sprites.items.push_back(std::move(spr));
    g.sprites.names.push_back("spr" + std::to_string(s));
  }
  kv::CStream file(kvgame::WriteGame(g));
  if (!file.SaveToFile(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  size_t compressed = 0;
  for (auto& b : blocks) compressed += b.size();
  std::printf("game file: %s, %.1f MB (%.1f MB of compressed sprite blocks)\n", path.c_str(),
              file.Size() / 1e6, compressed / 1e6);
  g = kv::GameData{};

  double best_load = 1e9, best_inflate = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Loading ends with the game in memory; freeing it afterwards is not part of it, as
    // the inflated blocks below stay in memory until both are timed.
    auto loaded = std::make_unique<kv::GameData>();
    auto t0 = std::chrono::steady_clock::now();
    {
      std::vector<std::string> messages;
      if (!kv::LoadGameFile(path, *loaded, messages)) {
        std::fprintf(stderr, "load failed: %s\n", messages.empty() ? "" : messages[0].c_str());
        return 1;
      }
    }
    auto t1 = std::chrono::steady_clock::now();
    size_t total = 0;
    std::vector<std::vector<uint8_t>> inflated;
    inflated.reserve(blocks.size());
    for (auto& b : blocks) {
      inflated.push_back(kv::Inflate(b.data(), b.size()));
      total += inflated.back().size();
    }
    auto t2 = std::chrono::steady_clock::now();
    loaded.reset();
    inflated.clear();
    if (total == 0) return 1;
    best_load = std::min(best_load, Seconds(t0, t1));
    best_inflate = std::min(best_inflate, Seconds(t1, t2));
  }
  std::printf("load: %.3f s   inflate alone: %.3f s   ratio: %.2f\n", best_load, best_inflate,
              best_load / best_inflate);
  if (std::getenv("KV_BENCH_KEEP") == nullptr) std::remove(path.c_str());
  return 0;
}
