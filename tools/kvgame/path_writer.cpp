/*
 * Writes a path record: its settings, the point count, then x, y and speed of each point as reals.
 */
#include "records.h"
#include "resources/path.h"

namespace kvgame {

void WritePathRecord(kv::CStream& s, const kv::CPath& r) {
  s.WriteInteger(530);
  s.WriteInteger(r.kind);
  s.WriteBoolean(r.closed);
  s.WriteInteger(r.precision);
  s.WriteInteger(int32_t(r.points.size()));
  for (const kv::RPathPoint& p : r.points) {
    s.WriteReal(p.x);
    s.WriteReal(p.y);
    s.WriteReal(p.speed);
  }
}

}  // namespace kvgame
