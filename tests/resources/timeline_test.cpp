/*
 * Checks that a time line written by WriteTimeLineRecord reads back through CTimeLine::Read with
 * its moment steps and actions in order. It also covers how Read handles a wrong version,
 * truncated bytes, an event of another version and odd moment counts. Each test builds its bytes
 * in a CStream and rewinds it before reading.
 */
#include "resources/timeline.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/stream.h"
#include "records.h"

namespace {

// Steps 0, 5, 10 and 1000000 give step % 4 + 1 = 1, 2, 3 and 1 actions, and clearing moment 1
// leaves counts 1, 0, 3, 1. The running tag (0 to 6) makes every argument string differ.
kv::CTimeLine MakeTimeLine() {
  kv::CTimeLine t;
  int tag = 0;
  for (int32_t step : {0, 5, 10, 1000000}) {
    t.moment_steps.push_back(step);
    auto e = std::make_unique<kv::CEvent>();
    for (int i = 0; i < step % 4 + 1; ++i) {
      kv::CAction a;
      a.library_id = 1;
      a.action_id = 603;
      a.kind = kv::kActionCode;
      a.exe_kind = 2;
      a.argument_count = 1;
      a.argument_kinds[0] = 1;
      a.arguments[0] = "show_debug_message(" + std::to_string(tag++) + ")";
      a.applies_to = -1;
      e->actions.push_back(a);
    }
    t.moment_events.push_back(std::move(e));
  }
  t.moment_events[1]->actions.clear();  // a moment may have no actions
  return t;
}

kv::CStream Written(const kv::CTimeLine& t) {
  kv::CStream s;
  kvgame::WriteTimeLineRecord(s, t);
  // Rewinds so Read starts at the first written byte.
  s.SetPosition(0);
  return s;
}

TEST(TimeLineRecord, RoundTripKeepsMomentsInOrder) {
  kv::CTimeLine t = MakeTimeLine();
  kv::CStream s = Written(t);
  kv::CTimeLine r;
  ASSERT_TRUE(r.Read(s));
  // Read must consume the whole record, leaving no bytes behind.
  EXPECT_EQ(s.Position(), s.Size());
  ASSERT_EQ(r.MomentCount(), 4);
  EXPECT_EQ(r.moment_steps, t.moment_steps);
  ASSERT_EQ(r.moment_events.size(), 4u);
  for (size_t m = 0; m < 4; ++m) {
    ASSERT_EQ(r.moment_events[m]->Count(), t.moment_events[m]->Count()) << m;
    for (int i = 0; i < t.moment_events[m]->Count(); ++i) {
      const kv::CAction& a = r.moment_events[m]->actions[i];
      const kv::CAction& b = t.moment_events[m]->actions[i];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.action_id, b.action_id);
      EXPECT_EQ(a.exe_kind, b.exe_kind);
      EXPECT_EQ(a.arguments, b.arguments);
      EXPECT_EQ(a.argument_kinds, b.argument_kinds);
    }
  }
}

// Moments are kept in the order stored, even when their steps are not increasing.
TEST(TimeLineRecord, KeepsStoredOrder) {
  kv::CTimeLine t;
  for (int32_t step : {10, 5, 5}) {
    t.moment_steps.push_back(step);
    t.moment_events.push_back(std::make_unique<kv::CEvent>());
  }
  kv::CStream s = Written(t);
  kv::CTimeLine r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(r.moment_steps, (std::vector<int32_t>{10, 5, 5}));
}

TEST(TimeLineRecord, WrongVersionFails) {
  kv::CStream s;
  // The stream opens with 400, not the 500 that the accepted streams below start with, and Read
  // returns false rather than throwing.
  s.WriteInteger(400);
  s.WriteInteger(0);
  s.SetPosition(0);
  kv::CTimeLine r;
  EXPECT_FALSE(r.Read(s));
}

TEST(TimeLineRecord, EveryTruncationIsAReadError) {
  auto bytes = Written(MakeTimeLine()).Bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    // Each prefix, from zero bytes to one short of the whole, must throw ReadError instead of
    // returning false.
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    kv::CTimeLine r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

// A moment's event record of another version stays empty and the Integer after its
// version is the next moment's step.
TEST(TimeLineRecord, OtherEventVersionStaysEmpty) {
  // Version 500 and 2 moments follow. Moment one has step 5 and event version 399, so its event
  // reads nothing more. Moment two has step 10, event version 400 and 0 actions.
  kv::CStream s;
  s.WriteInteger(500);
  s.WriteInteger(2);
  s.WriteInteger(5);
  s.WriteInteger(399);
  s.WriteInteger(10);
  s.WriteInteger(400);
  s.WriteInteger(0);
  s.SetPosition(0);
  kv::CTimeLine r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.moment_steps, (std::vector<int32_t>{5, 10}));
  EXPECT_EQ(r.moment_events[0]->Count(), 0);
  EXPECT_EQ(r.moment_events[1]->Count(), 0);
}

TEST(TimeLineRecord, MomentCounts) {
  struct Case {
    int32_t count;
    bool throws;
  } cases[] = {{std::numeric_limits<int32_t>::max(), true}, {3, true}, {-1, false}};
  for (const Case& c : cases) {
    kv::CStream s;
    s.WriteInteger(500);
    s.WriteInteger(c.count);
    s.WriteInteger(1);
    s.WriteInteger(400);
    s.WriteInteger(0);
    s.SetPosition(0);
    kv::CTimeLine r;
    if (c.throws) {
      EXPECT_THROW(r.Read(s), kv::ReadError) << c.count;
    } else {
      EXPECT_TRUE(r.Read(s));
      EXPECT_EQ(r.MomentCount(), 0);
    }
  }
}

}  // namespace
