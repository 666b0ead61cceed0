/*
 * Writes a room record: settings and creation code, then every background layer and view, then
 * instances and tiles, each list after its count. Floating positions, speeds and depths are turned
 * into Integers on the way.
 */
#include <cmath>
#include <cstdint>

#include "records.h"
#include "resources/room.h"

namespace kvgame {
namespace {

// Positions, speeds and depths are whole numbers in the record: nearest, ties to even,
// held within the Integer range.
int32_t WholeNumber(double v) {
  // NaN has no nearest integer, so it becomes 0.
  if (std::isnan(v)) return 0;
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4; values beyond the range, such as
  // 1e10, clamp to the nearest limit.
  double r = std::nearbyint(v);
  if (r <= double(INT32_MIN)) return INT32_MIN;
  if (r >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(r);
}

}  // namespace

void WriteRoomRecord(kv::CStream& s, const kv::CRoom& r) {
  s.WriteInteger(541);
  s.WriteString(r.caption);
  s.WriteInteger(r.width);
  s.WriteInteger(r.height);
  s.WriteInteger(r.speed);
  s.WriteBoolean(r.persistent);
  s.WriteInteger(r.background_colour);
  s.WriteBoolean(r.show_background_colour);
  s.WriteString(r.creation_code);

  // The written count must equal the number of elements in r.backgrounds, which the loop writes in
  // full; the same holds for the views below.
  s.WriteInteger(kv::CRoom::kLayerCount);
  for (const kv::CBack& b : r.backgrounds) {
    s.WriteBoolean(b.visible);
    s.WriteBoolean(b.foreground);
    s.WriteInteger(b.index);
    s.WriteInteger(WholeNumber(b.x));
    s.WriteInteger(WholeNumber(b.y));
    s.WriteBoolean(b.htiled);
    s.WriteBoolean(b.vtiled);
    s.WriteInteger(WholeNumber(b.hspeed));
    s.WriteInteger(WholeNumber(b.vspeed));
    s.WriteBoolean(b.stretch);
  }

  s.WriteBoolean(r.views_enabled);
  s.WriteInteger(kv::CRoom::kViewCount);
  for (const kv::CView& v : r.views) {
    s.WriteBoolean(v.visible);
    s.WriteInteger(v.xview);
    s.WriteInteger(v.yview);
    s.WriteInteger(v.wview);
    s.WriteInteger(v.hview);
    s.WriteInteger(v.xport);
    s.WriteInteger(v.yport);
    s.WriteInteger(v.wport);
    s.WriteInteger(v.hport);
    s.WriteInteger(v.hborder);
    s.WriteInteger(v.vborder);
    s.WriteInteger(v.hspeed);
    s.WriteInteger(v.vspeed);
    s.WriteInteger(v.object);
  }

  s.WriteInteger(int32_t(r.instances.size()));
  for (const kv::RRoomInstance& in : r.instances) {
    // lround rounds halves away from zero, so an instance at x = 2.5 is written as 3, while a tile
    // at 2.5 becomes 2 through WholeNumber.
    s.WriteInteger(int32_t(std::lround(in.x)));  // the record holds whole numbers
    s.WriteInteger(int32_t(std::lround(in.y)));
    s.WriteInteger(in.object_index);
    s.WriteInteger(in.id);
    s.WriteString(in.creation_code);
  }

  s.WriteInteger(int32_t(r.tiles.size()));
  for (const kv::RTile& t : r.tiles) {
    s.WriteInteger(WholeNumber(t.x));
    s.WriteInteger(WholeNumber(t.y));
    s.WriteInteger(t.background);
    s.WriteInteger(t.left);
    s.WriteInteger(t.top);
    s.WriteInteger(t.width);
    s.WriteInteger(t.height);
    s.WriteInteger(WholeNumber(t.depth));
    s.WriteInteger(t.id);
  }
}

}  // namespace kvgame
