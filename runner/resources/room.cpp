/*
 * Reads a room record in a fixed order: header fields, up to 8 background layers, up to 8 views,
 * then the placed instances and tiles, each of these counts checked against the remaining data
 * before anything is allocated. Stretched layers get their scales from the background sizes, at
 * the end of Read when a size function is given or later through ApplyBackgroundStretch.
 */
#include "resources/room.h"

#include "base/stream.h"

namespace kv {
namespace {

constexpr int32_t kRoomVersion = 541;

// Every file holds 8 layers and 8 views; fewer leave the rest at their defaults, more
// cannot be held and mean damaged data.
size_t FixedCount(CStream& s, int limit, const char* what) {
  // A count above the limit throws; 0 or a negative count reads no records, and layers or views
  // not in the data keep the defaults set by the reset in Read.
  int32_t n = s.ReadInteger();
  if (n > limit) throw ReadError(std::string("room with more than 8 ") + what);
  return n > 0 ? size_t(n) : 0;
}

// A count of records that each take at least `min_bytes`, refused before anything is
// allocated when the data cannot hold them.
size_t CheckedCount(CStream& s, int32_t count, size_t min_bytes) {
  if (count <= 0) return 0;
  // With 100 bytes left and 20 bytes per record, at most 5 records are accepted; a count of 6
  // throws.
  if (size_t(count) > s.Remaining() / min_bytes) throw ReadError("count larger than the data");
  return size_t(count);
}

}  // namespace

bool CRoom::Read(CStream& s, const BackgroundSizeFn& background_size) {
  *this = CRoom{};
  // The room was reset just above, so a wrong version returns false with every field at its
  // default.
  if (s.ReadInteger() != kRoomVersion) return false;
  caption = s.ReadString();
  width = s.ReadInteger();
  height = s.ReadInteger();
  speed = s.ReadInteger();
  persistent = s.ReadBoolean();
  background_colour = s.ReadInteger();
  show_background_colour = s.ReadBoolean();
  creation_code = s.ReadString();

  size_t layers = FixedCount(s, kLayerCount, "background layers");
  for (size_t i = 0; i < layers; ++i) {
    CBack& b = backgrounds[i];
    b.visible = s.ReadBoolean();
    b.foreground = s.ReadBoolean();
    // Position and speeds are read as Integers and stored in the layer's real fields.
    b.index = s.ReadInteger();
    b.x = s.ReadInteger();
    b.y = s.ReadInteger();
    b.htiled = s.ReadBoolean();
    b.vtiled = s.ReadBoolean();
    b.hspeed = s.ReadInteger();
    b.vspeed = s.ReadInteger();
    b.stretch = s.ReadBoolean();
  }

  views_enabled = s.ReadBoolean();
  size_t nviews = FixedCount(s, kViewCount, "views");
  for (size_t i = 0; i < nviews; ++i) {
    CView& v = views[i];
    v.visible = s.ReadBoolean();
    v.xview = s.ReadInteger();
    v.yview = s.ReadInteger();
    v.wview = s.ReadInteger();
    v.hview = s.ReadInteger();
    v.xport = s.ReadInteger();
    v.yport = s.ReadInteger();
    v.wport = s.ReadInteger();
    v.hport = s.ReadInteger();
    v.hborder = s.ReadInteger();
    v.vborder = s.ReadInteger();
    v.hspeed = s.ReadInteger();
    v.vspeed = s.ReadInteger();
    v.object = s.ReadInteger();
  }

  // An instance takes at least 4 Integers and a String length, a tile 9 Integers.
  size_t ninst = CheckedCount(s, s.ReadInteger(), 5 * 4);
  instances.resize(ninst);
  for (RRoomInstance& in : instances) {
    in.x = s.ReadInteger();
    in.y = s.ReadInteger();
    in.object_index = s.ReadInteger();
    in.id = s.ReadInteger();
    in.creation_code = s.ReadString();
  }

  size_t ntiles = CheckedCount(s, s.ReadInteger(), 9 * 4);
  tiles.resize(ntiles);
  for (RTile& t : tiles) {
    t.x = s.ReadInteger();
    t.y = s.ReadInteger();
    t.background = s.ReadInteger();
    t.left = s.ReadInteger();
    t.top = s.ReadInteger();
    t.width = s.ReadInteger();
    t.height = s.ReadInteger();
    t.depth = s.ReadInteger();
    t.id = s.ReadInteger();
  }

  // Without a size function the scales stay at 1 until ApplyBackgroundStretch is called.
  if (background_size) ApplyBackgroundStretch(background_size);
  return true;
}

void CRoom::ApplyBackgroundStretch(const BackgroundSizeFn& background_size) {
  for (CBack& b : backgrounds) {
    if (!b.stretch) continue;
    int32_t w = 0, h = 0;
    // A background the function does not know leaves the layer's scales untouched.
    if (!background_size(b.index, w, h)) continue;
    // A 640-wide room over a 320-wide background gives xscale 2.
    if (w > 0) b.xscale = double(width) / double(w);
    if (h > 0) b.yscale = double(height) / double(h);
  }
}

}  // namespace kv
