/*
 * Tests the room record as written by kvgame::WriteRoomRecord and read by CRoom::Read. It checks
 * the defaults before reading and the handling of wrong versions, truncation, layer and view
 * counts, instance and tile counts, and stretched layers. Read returns false for a version other
 * than 541 and throws kv::ReadError on short or impossible data. Stretch scaling needs a
 * BackgroundSizeFn, given either to Read or later to ApplyBackgroundStretch, and both routes must
 * give the same scales.
 */
#include "resources/room.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "base/stream.h"
#include "records.h"

namespace {

// Every field is set away from its default and varied by index, so a swapped layer, view or tile
// shows up. The caption holds a byte above 127.
kv::CRoom MakeRoom() {
  kv::CRoom r;
  r.caption = "Level \xE9 1";
  r.width = 1024;
  r.height = 768;
  r.speed = 60;
  r.persistent = true;
  r.background_colour = 0x123456;
  r.show_background_colour = false;
  r.creation_code = "global.level = 1;";
  for (int i = 0; i < kv::CRoom::kLayerCount; ++i) {
    kv::CBack& b = r.backgrounds[i];
    b.visible = i % 2 == 0;
    b.foreground = i % 3 == 0;
    b.index = i + 10;
    b.x = -5 * i;
    b.y = 7 * i;
    b.htiled = i % 2 == 1;
    b.vtiled = false;
    b.hspeed = i - 4;
    b.vspeed = 2 * i;
    b.stretch = i == 5;
  }
  r.views_enabled = true;
  for (int i = 0; i < kv::CRoom::kViewCount; ++i) {
    kv::CView& v = r.views[i];
    v.visible = i % 2 == 1;
    v.xview = i + 1;
    v.yview = i + 2;
    v.wview = 100 + i;
    v.hview = 200 + i;
    v.xport = i + 3;
    v.yport = i + 4;
    v.wport = 300 + i;
    v.hport = 400 + i;
    v.hborder = 10 + i;
    v.vborder = 20 + i;
    v.hspeed = i;
    v.vspeed = 8 - i;
    v.object = 50 + i;
  }
  // Instances are x, y, object index, id and creation code; the second has an empty code.
  r.instances = {{10, -20, 3, 100001, "speed = 4;"}, {0, 0, 0, 100002, ""}};
  kv::RTile t1;
  t1.x = 32;
  t1.y = -64;
  t1.background = 2;
  t1.left = 16;
  t1.top = 48;
  t1.width = 16;
  t1.height = 8;
  t1.depth = 1000000;
  t1.id = 10000001;
  // t2 copies t1 and changes only depth and id, so the two tiles differ in just those fields.
  kv::RTile t2 = t1;
  t2.depth = -5;
  t2.id = 10000002;
  r.tiles = {t1, t2};
  return r;
}

// Rewinds after writing, because Read starts at the current position.
kv::CStream Written(const kv::CRoom& r) {
  kv::CStream s;
  kvgame::WriteRoomRecord(s, r);
  s.SetPosition(0);
  return s;
}

TEST(RoomRecord, RoundTripKeepsEveryField) {
  kv::CRoom w = MakeRoom();
  kv::CStream s = Written(w);
  kv::CRoom r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.caption, w.caption);
  EXPECT_EQ(r.width, 1024);
  EXPECT_EQ(r.height, 768);
  EXPECT_EQ(r.speed, 60);
  EXPECT_TRUE(r.persistent);
  EXPECT_EQ(r.background_colour, 0x123456);
  EXPECT_FALSE(r.show_background_colour);
  EXPECT_EQ(r.creation_code, w.creation_code);
  for (int i = 0; i < kv::CRoom::kLayerCount; ++i) {
    const kv::CBack& a = r.backgrounds[i];
    const kv::CBack& b = w.backgrounds[i];
    EXPECT_EQ(a.visible, b.visible) << i;
    EXPECT_EQ(a.foreground, b.foreground) << i;
    EXPECT_EQ(a.index, b.index) << i;
    EXPECT_EQ(a.x, b.x) << i;
    EXPECT_EQ(a.y, b.y) << i;
    EXPECT_EQ(a.htiled, b.htiled) << i;
    EXPECT_EQ(a.vtiled, b.vtiled) << i;
    EXPECT_EQ(a.hspeed, b.hspeed) << i;
    EXPECT_EQ(a.vspeed, b.vspeed) << i;
    EXPECT_EQ(a.stretch, b.stretch) << i;
    // Not in the record: the values a layer gets when read.
    EXPECT_EQ(a.xscale, 1) << i;
    EXPECT_EQ(a.yscale, 1) << i;
    EXPECT_EQ(a.blend, 0xFFFFFF) << i;
    EXPECT_EQ(a.alpha, 1) << i;
  }
  EXPECT_TRUE(r.views_enabled);
  for (int i = 0; i < kv::CRoom::kViewCount; ++i) {
    const kv::CView& a = r.views[i];
    const kv::CView& b = w.views[i];
    EXPECT_EQ(a.visible, b.visible) << i;
    EXPECT_EQ(a.xview, b.xview) << i;
    EXPECT_EQ(a.yview, b.yview) << i;
    EXPECT_EQ(a.wview, b.wview) << i;
    EXPECT_EQ(a.hview, b.hview) << i;
    EXPECT_EQ(a.xport, b.xport) << i;
    EXPECT_EQ(a.yport, b.yport) << i;
    EXPECT_EQ(a.wport, b.wport) << i;
    EXPECT_EQ(a.hport, b.hport) << i;
    EXPECT_EQ(a.hborder, b.hborder) << i;
    EXPECT_EQ(a.vborder, b.vborder) << i;
    EXPECT_EQ(a.hspeed, b.hspeed) << i;
    EXPECT_EQ(a.vspeed, b.vspeed) << i;
    EXPECT_EQ(a.object, b.object) << i;
    // angle is not in the record either, and every view comes back with 0.
    EXPECT_EQ(a.angle, 0) << i;
  }
  ASSERT_EQ(r.instances.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.instances[i].x, w.instances[i].x);
    EXPECT_EQ(r.instances[i].y, w.instances[i].y);
    EXPECT_EQ(r.instances[i].object_index, w.instances[i].object_index);
    EXPECT_EQ(r.instances[i].id, w.instances[i].id);
    EXPECT_EQ(r.instances[i].creation_code, w.instances[i].creation_code);
  }
  ASSERT_EQ(r.tiles.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const kv::RTile& a = r.tiles[i];
    const kv::RTile& b = w.tiles[i];
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.id, b.id);
    // As with layers, scale, blend, alpha and visibility are not in the tile record and come back
    // as these values.
    EXPECT_EQ(a.xscale, 1);
    EXPECT_EQ(a.yscale, 1);
    EXPECT_EQ(a.blend, 0xFFFFFF);
    EXPECT_EQ(a.alpha, 1);
    EXPECT_TRUE(a.visible);
  }
}

TEST(RoomRecord, DefaultsBeforeReading) {
  kv::CRoom r;
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.speed, 30);
  EXPECT_EQ(r.background_colour, 0xC0C0C0);
  EXPECT_TRUE(r.show_background_colour);
  EXPECT_FALSE(r.views_enabled);
  const kv::CBack& b = r.backgrounds[0];
  EXPECT_FALSE(b.visible);
  EXPECT_EQ(b.index, -1);
  EXPECT_TRUE(b.htiled && b.vtiled);
  EXPECT_EQ(b.blend, 0xFFFFFF);
  const kv::CView& v = r.views[7];
  EXPECT_EQ(v.wview, 640);
  EXPECT_EQ(v.hport, 480);
  EXPECT_EQ(v.hborder, 32);
  EXPECT_EQ(v.vspeed, -1);
  EXPECT_EQ(v.object, -1);
}

// An empty room (no instances, no tiles) is a valid record.
TEST(RoomRecord, DefaultRoomRoundTrips) {
  // The room read into starts with a caption, which shows that Read replaces it with the record's
  // empty caption instead of keeping it.
  kv::CStream s = Written(kv::CRoom{});
  kv::CRoom r;
  r.caption = "left over";
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_TRUE(r.caption.empty());
  EXPECT_TRUE(r.instances.empty());
  EXPECT_TRUE(r.tiles.empty());
}

TEST(RoomRecord, WrongVersionFails) {
  kv::CStream s;
  // 540 is one below the 541 that LayerAndViewCounts writes. Read returns false on the version
  // alone, with nothing after it in the stream.
  s.WriteInteger(540);
  s.SetPosition(0);
  kv::CRoom r;
  EXPECT_FALSE(r.Read(s));
}

TEST(RoomRecord, EveryTruncationIsAReadError) {
  auto bytes = Written(MakeRoom()).Bytes();
  // Every prefix shorter than the full record, the empty one included, must throw.
  for (size_t n = 0; n < bytes.size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    kv::CRoom r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

// A stretched layer takes the room's size over its background's, when that background
// exists; a size of 0 leaves that scale at 1.
TEST(RoomRecord, StretchedLayers) {
  // Background 0 is 256 x 128 and background 1 has width 0; any other index is reported as
  // missing.
  std::map<int32_t, std::pair<int32_t, int32_t>> sizes = {{0, {256, 128}}, {1, {0, 240}}};
  kv::BackgroundSizeFn size_of = [&](int32_t index, int32_t& w, int32_t& h) {
    auto it = sizes.find(index);
    if (it == sizes.end()) return false;
    w = it->second.first;
    h = it->second.second;
    return true;
  };
  kv::CRoom w;
  w.backgrounds[0] = {};
  w.backgrounds[0].index = 0;
  w.backgrounds[0].stretch = true;
  w.backgrounds[1].index = 1;
  w.backgrounds[1].stretch = true;
  w.backgrounds[2].index = 9;  // no such background
  w.backgrounds[2].stretch = true;
  w.backgrounds[3].index = 0;  // not stretched
  // The default room is 640 x 480. Layer 0 gets 640 / 256 = 2.5 and 480 / 128 = 3.75. Layer 1
  // keeps xscale 1 for its width of 0 and gets 480 / 240 = 2. Layer 2's background is missing and
  // layer 3 is not stretched, so both stay at 1.
  struct Want {
    double xscale, yscale;
  } want[] = {{2.5, 3.75}, {1, 2}, {1, 1}, {1, 1}};

  kv::CStream s = Written(w);
  kv::CRoom r;
  ASSERT_TRUE(r.Read(s, size_of));
  // A second copy read without the size function keeps scale 1 until ApplyBackgroundStretch runs,
  // and must then match the scales that Read gave.
  kv::CStream s2 = Written(w);
  kv::CRoom later;
  ASSERT_TRUE(later.Read(s2));
  EXPECT_EQ(later.backgrounds[0].xscale, 1);
  later.ApplyBackgroundStretch(size_of);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.backgrounds[i].xscale, want[i].xscale) << i;
    EXPECT_EQ(r.backgrounds[i].yscale, want[i].yscale) << i;
    EXPECT_EQ(later.backgrounds[i].xscale, want[i].xscale) << i;
    EXPECT_EQ(later.backgrounds[i].yscale, want[i].yscale) << i;
  }
}

// Every file holds 8 layers and 8 views. Fewer leave the rest at their defaults and the
// fields after them line up; more cannot be held.
TEST(RoomRecord, LayerAndViewCounts) {
  // Builds a room record by hand with the given layer and view counts. The header holds the
  // caption, size, speed, persistent flag, colour, show-colour flag and creation code. Each layer
  // then holds visible, foreground, index, x, y, htiled, vtiled, hspeed, vspeed and stretch. Next
  // come the views-enabled flag and the views, then one instance at (5, 6) of object 0 with id
  // 100001, then a tile count of 0.
  auto record = [](int32_t layers, int32_t views) {
    kv::CStream s;
    s.WriteInteger(541);
    s.WriteString("c");
    s.WriteInteger(640);
    s.WriteInteger(480);
    s.WriteInteger(30);
    s.WriteBoolean(false);
    s.WriteInteger(0);
    s.WriteBoolean(true);
    s.WriteString("");
    s.WriteInteger(layers);
    for (int i = 0; i < layers; ++i) {
      s.WriteBoolean(true);
      s.WriteBoolean(false);
      s.WriteInteger(4);
      for (int k = 0; k < 2; ++k) s.WriteInteger(1);
      for (int k = 0; k < 2; ++k) s.WriteBoolean(false);
      for (int k = 0; k < 2; ++k) s.WriteInteger(1);
      s.WriteBoolean(false);
    }
    s.WriteBoolean(true);
    s.WriteInteger(views);
    for (int i = 0; i < views; ++i) {
      s.WriteBoolean(true);
      // The 13 Integers are the view fields from xview through object, each set to 7 here.
      for (int k = 0; k < 13; ++k) s.WriteInteger(7);
    }
    s.WriteInteger(1);
    s.WriteInteger(5);
    s.WriteInteger(6);
    s.WriteInteger(0);
    s.WriteInteger(100001);
    s.WriteString("");
    s.WriteInteger(0);
    s.SetPosition(0);
    return s;
  };
  {
    // With 2 layers and 1 view, layer 2 and view 1 keep their defaults (invisible, index -1,
    // object -1). The instance must still be read from the right place, and reading must end
    // exactly at the stream's end.
    kv::CStream s = record(2, 1);
    kv::CRoom r;
    ASSERT_TRUE(r.Read(s));
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_TRUE(r.backgrounds[1].visible);
    EXPECT_EQ(r.backgrounds[1].index, 4);
    EXPECT_FALSE(r.backgrounds[2].visible);
    EXPECT_EQ(r.backgrounds[2].index, -1);
    EXPECT_EQ(r.views[0].object, 7);
    EXPECT_EQ(r.views[1].object, -1);
    ASSERT_EQ(r.instances.size(), 1u);
    EXPECT_EQ(r.instances[0].id, 100001);
  }
  // A ninth layer or view has no slot to go in and must throw.
  for (auto [layers, views] : {std::pair{9, 8}, std::pair{8, 9}}) {
    kv::CStream s = record(layers, views);
    kv::CRoom r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << layers << " " << views;
  }
}

TEST(RoomRecord, ImpossibleInstanceAndTileCountsAreReadErrors) {
  kv::CRoom w;
  w.instances = {{1, 2, 3, 4, "abc"}};
  w.tiles.resize(1);
  auto bytes = Written(w).Bytes();
  // The two counts are the Integers before the instance and before the tile.
  size_t tile_count_at = bytes.size() - 9 * 4 - 4;
  // Before the tile count lies the instance: 4 Integers and the code "abc" as a 4-byte length plus
  // 3 bytes. The instance's own 4-byte count comes before that.
  size_t inst_count_at = tile_count_at - (4 * 4 + 4 + 3) - 4;
  for (size_t at : {inst_count_at, tile_count_at}) {
    auto b = bytes;
    // Only this byte changes, so everything before the count still reads as valid and only the
    // size of the count can cause the throw.
    b[at + 3] = 0x7F;  // count far beyond the data
    kv::CStream s(b);
    kv::CRoom r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << at;
  }
}

// Positions and depths are whole numbers in the record: the writer rounds to nearest,
// ties to even.
TEST(RoomWriter, RoundsPositionsToNearestEven) {
  // Worked cases: 2.5 gives 2 and 3.5 gives 4, so ties go to the even neighbour. -0.5 gives 0 and
  // -2.5 gives -2 for negative ties. 1.4999 gives 1 because it falls short of the half.
  kv::CRoom w;
  kv::RTile t;
  t.x = 2.5;
  t.y = 3.5;
  t.depth = -0.5;
  w.tiles = {t};
  w.backgrounds[0].x = 1.4999;
  w.backgrounds[0].hspeed = -2.5;
  kv::CStream s = Written(w);
  kv::CRoom r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(r.tiles[0].x, 2);
  EXPECT_EQ(r.tiles[0].y, 4);
  EXPECT_EQ(r.tiles[0].depth, 0);
  EXPECT_EQ(r.backgrounds[0].x, 1);
  EXPECT_EQ(r.backgrounds[0].hspeed, -2);
}

}  // namespace
