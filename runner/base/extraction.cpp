/*
 * Parses byte sizes with an optional K, M or G suffix and takes the extraction limit from the
 * environment, falling back to the default.
 */
#include "base/extraction.h"

#include <charconv>
#include <cstdlib>

namespace kv {

bool ParseByteSize(const std::string& text, uint64_t& out) {
  uint64_t v = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || r.ptr == text.data()) return false;
  unsigned shift = 0;
  if (r.ptr != end) {
    if (r.ptr + 1 != end) return false;
    switch (*r.ptr) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return false;
    }
  }
  // "512M" gives 512 << 20 = 536870912; a number too large to shift without losing bits is
  // refused.
  if (shift && v > (UINT64_MAX >> shift)) return false;
  out = v << shift;
  return true;
}

uint64_t ExtractionLimit() {
  const char* env = std::getenv("KVRUN_MAX_EXTRACT");
  uint64_t v = 0;
  // A set but unreadable value such as "4T" falls back to the default.
  if (env && *env && ParseByteSize(env, v)) return v;
  return kDefaultExtractionLimit;
}

}  // namespace kv
