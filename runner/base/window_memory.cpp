/*
 * Keeps a small text file of window sizes per game and region under the XDG state folder. Lookups
 * read the whole file each time; saving reads it, replaces or appends the matching entry and
 * writes it back through a temporary file. Lines that do not parse are dropped on reading, so a
 * rewrite also removes them.
 */
#include "base/window_memory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kv {
namespace {

// A game id, the region size the game asked for, and the window size chosen for it.
struct Entry {
  int64_t game;
  int region_w, region_h, w, h;
};

// Lines that do not read as five numbers in range are skipped: the file is only a memory.
std::vector<Entry> ReadAll(const std::string& file) {
  std::vector<Entry> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Entry e{};
    std::string extra;
    // A line with a sixth word is refused as well, so trailing text does not pass.
    if (!(words >> e.game >> e.region_w >> e.region_h >> e.w >> e.h) || (words >> extra)) continue;
    // Example: "7 640 480 0 600" is skipped because its width is below 1.
    if (e.region_w < 1 || e.region_h < 1 || e.w < 1 || e.h < 1 || e.w > 32768 || e.h > 32768) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace

std::string WindowMemoryFile() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used, as the XDG rules ask; otherwise HOME is the fallback.
  if (xdg && *xdg == '/') return std::string(xdg) + "/kvrun/window-sizes";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/kvrun/window-sizes";
  // No place to keep sizes: both callers then return false.
  return {};
}

bool RememberedWindowSize(int64_t game, int region_w, int region_h, int* w, int* h) {
  const std::string file = WindowMemoryFile();
  if (file.empty()) return false;
  // The first matching line wins.
  for (const Entry& e : ReadAll(file))
    if (e.game == game && e.region_w == region_w && e.region_h == region_h) {
      *w = e.w;
      *h = e.h;
      return true;
    }
  return false;
}

bool RememberWindowSize(int64_t game, int region_w, int region_h, int w, int h) {
  const std::string file = WindowMemoryFile();
  if (file.empty() || w < 1 || h < 1) return false;
  std::vector<Entry> all = ReadAll(file);
  bool found = false;
  // Every matching line is updated, so duplicates in the file agree afterwards.
  for (Entry& e : all)
    if (e.game == game && e.region_w == region_w && e.region_h == region_h) {
      e.w = w;
      e.h = h;
      found = true;
    }
  if (!found) all.push_back({game, region_w, region_h, w, h});
  std::error_code ec;
  // Errors are ignored here; a missing folder shows up as a failed write below.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  // Written beside and renamed, so that a run that ends half-way leaves the old file.
  const std::string tmp = file + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const Entry& e : all)
      out << e.game << ' ' << e.region_w << ' ' << e.region_h << ' ' << e.w << ' ' << e.h << '\n';
    out.close();
    // close() flushes, so a full disk is caught here, and the partial temporary file is removed.
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  // On POSIX, rename replaces the old file in one step.
  return std::rename(tmp.c_str(), file.c_str()) == 0;
}

}  // namespace kv
