#include "base/random.h"

#include <time.h>

#include "base/outside.h"

namespace kv {

void RandomGenerator::SeedFromClock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The low 32 bits of a nanosecond counter, like a performance counter reading.
  seed = uint32_t(outside::Read('r', double(uint32_t(uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec)))));
}

RandomGenerator& Random() {
  static RandomGenerator g;
  return g;
}

}  // namespace kv
