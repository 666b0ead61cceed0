// Script colours (0xBBGGRR, red in the low byte) and device colours (0xAARRGGBB).
#pragma once

#include <cmath>
#include <cstdint>

namespace kv {

// Alpha 0..1 as a byte: round(alpha x 255) with ties to even, clamped to 0..255.
inline uint32_t AlphaByte(double alpha) {
  const double a = std::nearbyint(alpha * 255.0);
  if (!(a > 0.0)) return 0;  // negative products and NaN give 0
  return a >= 255.0 ? 255u : uint32_t(a);
}

// Keeps the low 24 bits of the script colour, swaps red and blue into device order and
// puts the alpha byte on top.
inline uint32_t DeviceColour(int64_t script_colour, double alpha) {
  const uint32_t c = uint32_t(script_colour) & 0xFFFFFFu;
  return (AlphaByte(alpha) << 24) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

inline int32_t ScriptColour(uint32_t device_colour) {
  return int32_t(((device_colour & 0xFFu) << 16) | (device_colour & 0xFF00u) |
                 ((device_colour >> 16) & 0xFFu));
}

}  // namespace kv
