/*
 * Tests the path record. Each test builds bytes, either with kvgame::WritePathRecord or by hand,
 * rewinds the stream to position 0 and reads it back with CPath::Read. Read returns false for a
 * version it does not accept. It throws kv::ReadError when the bytes run out or when a point count
 * cannot fit in the data that is left.
 */
#include "resources/path.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/stream.h"
#include "records.h"

namespace {

// The writer leaves the position after the bytes it wrote, so the stream is rewound before Read,
// which starts from the current position.
kv::CStream Written(const kv::CPath& p) {
  kv::CStream s;
  kvgame::WritePathRecord(s, p);
  s.SetPosition(0);
  return s;
}

TEST(PathRecord, RoundTripKeepsEveryField) {
  kv::CPath p;
  p.kind = 1;
  p.closed = false;
  p.precision = 7;
  // Each point is x, y, speed. The values include fractions, a large magnitude and negatives, so
  // exact equality shows that reals are not rounded on the way through.
  p.points = {{0, 0, 100}, {-12.5, 1e6, 50}, {3.25, -0.125, 250}};
  kv::CStream s = Written(p);

  kv::CPath r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.kind, 1);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(r.precision, 7);
  ASSERT_EQ(r.points.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.points[i].x, p.points[i].x) << i;
    EXPECT_EQ(r.points[i].y, p.points[i].y) << i;
    EXPECT_EQ(r.points[i].speed, p.points[i].speed) << i;
  }
}

TEST(PathRecord, DefaultsBeforeReading) {
  kv::CPath p;
  EXPECT_EQ(p.kind, 0);
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.precision, 4);
  EXPECT_TRUE(p.points.empty());
  EXPECT_EQ(p.length, 0);
}

TEST(PathRecord, WrongVersionFails) {
  kv::CStream s;
  // 531 is one above the 530 that PointCounts writes for a readable record, and the rest is an
  // empty body of the same shape, so only the version makes Read return false.
  s.WriteInteger(531);
  s.WriteInteger(0);
  s.WriteBoolean(true);
  s.WriteInteger(4);
  s.WriteInteger(0);
  s.SetPosition(0);
  kv::CPath r;
  EXPECT_FALSE(r.Read(s));
}

TEST(PathRecord, EveryTruncationIsAReadError) {
  kv::CPath p;
  p.points = {{1, 2, 3}, {4, 5, 6}};
  auto bytes = Written(p).Bytes();
  // Every prefix shorter than the full record, the empty one included, must throw rather than
  // yield a partial path.
  for (size_t n = 0; n < bytes.size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    kv::CPath r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

// A count the data cannot hold is refused before anything is allocated for it; a
// negative one means no points.
TEST(PathRecord, PointCounts) {
  struct Case {
    int32_t count;
    bool throws;
  } cases[] = {{std::numeric_limits<int32_t>::max(), true}, {2, true}, {-5, false}, {0, false}};
  for (const Case& c : cases) {
    kv::CStream s;
    s.WriteInteger(530);
    s.WriteInteger(0);
    s.WriteBoolean(false);
    s.WriteInteger(4);
    s.WriteInteger(c.count);
    s.WriteReal(1);  // one point's worth of x only
    s.SetPosition(0);
    kv::CPath r;
    if (c.throws) {
      EXPECT_THROW(r.Read(s), kv::ReadError) << c.count;
    } else {
      EXPECT_TRUE(r.Read(s)) << c.count;
      EXPECT_TRUE(r.points.empty());
    }
  }
}

}  // namespace
