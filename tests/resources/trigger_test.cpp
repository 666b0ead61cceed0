/*
 * Checks that a trigger from WriteTriggerRecord reads back with every field, and that a fresh
 * CTrigger has moment 1 and empty strings. A wrong version makes Read return false, while every
 * truncated prefix throws ReadError.
 */
#include "resources/trigger.h"

#include <gtest/gtest.h>

#include "base/stream.h"
#include "records.h"

namespace {

kv::CStream Written(const kv::CTrigger& t) {
  kv::CStream s;
  kvgame::WriteTriggerRecord(s, t);
  s.SetPosition(0);
  return s;
}

TEST(TriggerRecord, RoundTripKeepsEveryField) {
  kv::CTrigger t;
  t.name = "enemy near";
  t.condition = "return distance_to_object(obj_enemy) < 50;";
  t.constant_name = "tr_enemy_near";
  // 2 differs from the default moment of 1, so the later check shows the value was read.
  t.moment = 2;
  kv::CStream s = Written(t);
  kv::CTrigger r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.name, t.name);
  EXPECT_EQ(r.condition, t.condition);
  EXPECT_EQ(r.constant_name, t.constant_name);
  EXPECT_EQ(r.moment, 2);
}

TEST(TriggerRecord, DefaultsBeforeReading) {
  kv::CTrigger t;
  EXPECT_EQ(t.moment, 1);
  EXPECT_TRUE(t.name.empty() && t.condition.empty() && t.constant_name.empty());
}

TEST(TriggerRecord, WrongVersionFails) {
  kv::CStream s;
  // The stream holds only this version, so Read must reject it before reading any further field.
  s.WriteInteger(801);
  s.SetPosition(0);
  kv::CTrigger r;
  EXPECT_FALSE(r.Read(s));
}

TEST(TriggerRecord, EveryTruncationIsAReadError) {
  kv::CTrigger t;
  t.name = "n";
  t.condition = "return 1";
  t.constant_name = "c";
  auto bytes = Written(t).Bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    kv::CTrigger r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

}  // namespace
