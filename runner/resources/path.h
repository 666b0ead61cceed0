// Paths: control points joined by straight lines or a smooth curve, open or closed, as
// read from the game data. Instances follow the computed polyline.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

class CStream;

// One control point; speed is a factor in percent (100 is normal).
struct RPathPoint {
  double x = 0, y = 0, speed = 100;
};

// One point of the polyline actually followed; distance is the length from the first.
struct RComputedPoint {
  double x = 0, y = 0, speed = 100, distance = 0;
};

class CPath {
 public:
  int32_t kind = 0;  // 0 straight lines, 1 smooth curve
  bool closed = true;
  int32_t precision = 4;
  std::vector<RPathPoint> points;
  std::vector<RComputedPoint> computed_points;
  double length = 0;

  // The path record, after the entry's name. False on a wrong record version; damaged
  // data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
