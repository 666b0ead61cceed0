// The runner's one random generator: a 32-bit seed stepped by every random draw
// (random functions, temporary names, shuffles), so a fixed seed repeats a whole run.
#pragma once

#include <cstdint>

namespace kv {

class RandomGenerator {
 public:
  uint32_t seed = 0;

  void Step() { seed = seed * 134775813u + 1u; }
  // The next uniform value in [0, 1).
  double NextReal() {
    Step();
    return double(seed) / 4294967296.0;
  }
  // The next whole number in 0 .. n-1 for n >= 1.
  uint32_t NextInt(uint32_t n) {
    Step();
    return uint32_t((uint64_t(n) * uint64_t(seed)) >> 32);
  }
  // Seeds from the high-resolution clock.
  void SeedFromClock();
};

RandomGenerator& Random();

}  // namespace kv
