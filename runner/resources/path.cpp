#include "resources/path.h"

#include "loader/stream.h"

namespace kv {
namespace {

constexpr int32_t kPathVersion = 530;
constexpr size_t kPointBytes = 3 * 8;

}  // namespace

bool CPath::Read(CStream& s) {
  *this = CPath{};
  if (s.ReadInteger() != kPathVersion) return false;
  kind = s.ReadInteger();
  closed = s.ReadBoolean();
  precision = s.ReadInteger();
  int32_t n = s.ReadInteger();
  if (n > 0) {
    // Refused before anything is allocated: the points cannot be in the data.
    if (size_t(n) > s.Remaining() / kPointBytes) throw ReadError("path point count larger than the data");
    points.resize(size_t(n));
    for (RPathPoint& p : points) {
      p.x = s.ReadReal();
      p.y = s.ReadReal();
      p.speed = s.ReadReal();
    }
  }
  return true;
}

}  // namespace kv
