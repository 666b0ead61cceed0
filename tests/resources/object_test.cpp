#include "resources/object.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "base/stream.h"
#include "records.h"


namespace {

// An action with every field away from its default, varied by n.
kv::CAction MakeAction(int32_t n) {
  kv::CAction a;
  a.library_id = 1 + n;
  a.action_id = 101 + n;
  a.kind = n % 8;
  a.may_be_relative = true;
  a.is_question = n % 2 == 0;
  a.has_applies_to = true;
  a.exe_kind = 1 + n % 2;
  a.function_name = "action_fn_" + std::to_string(n);
  a.code = "x += " + std::to_string(n) + ";";
  a.argument_count = 3 + n % 5;
  for (int i = 0; i < 8; ++i) {
    a.argument_kinds[i] = i * 3 + n;
    a.arguments[i] = "arg" + std::to_string(i) + "_" + std::to_string(n);
  }
  a.applies_to = n % 2 ? -2 : 17;
  a.relative = true;
  a.not_flag = true;
  return a;
}

void ExpectSameAction(const kv::CAction& a, const kv::CAction& b) {
  EXPECT_EQ(a.library_id, b.library_id);
  EXPECT_EQ(a.action_id, b.action_id);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.may_be_relative, b.may_be_relative);
  EXPECT_EQ(a.is_question, b.is_question);
  EXPECT_EQ(a.has_applies_to, b.has_applies_to);
  EXPECT_EQ(a.exe_kind, b.exe_kind);
  EXPECT_EQ(a.function_name, b.function_name);
  EXPECT_EQ(a.function_index, b.function_index);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.argument_count, b.argument_count);
  EXPECT_EQ(a.argument_kinds, b.argument_kinds);
  EXPECT_EQ(a.applies_to, b.applies_to);
  EXPECT_EQ(a.relative, b.relative);
  EXPECT_EQ(a.arguments, b.arguments);
  EXPECT_EQ(a.not_flag, b.not_flag);
}

kv::CObject MakeObject() {
  kv::CObject o;
  o.sprite_index = 3;
  o.solid = true;
  o.visible = false;
  o.depth = -100;
  o.persistent = true;
  o.parent_index = 7;
  o.mask_index = 2;
  int n = 0;
  auto add = [&](int32_t kind, int32_t number, int actions) {
    kv::CEvent& e = o.GetOrCreateEvent(kind, number);
    for (int i = 0; i < actions; ++i) e.actions.push_back(MakeAction(n++));
  };
  add(kv::kEvCreate, 0, 2);
  add(kv::kEvCollision, 500000, 1);  // an object index far beyond the others
  add(kv::kEvKeyboard, 200, 1);      // stored although never dispatched
  add(kv::kEvOther, 10, 1);
  add(kv::kEvOther, 3, 3);
  add(kv::kEvTrigger, 1, 0);  // an entry may hold an event with no actions
  return o;
}

kv::CStream Written(const kv::CObject& o) {
  kv::CStream s;
  kvgame::WriteObjectRecord(s, o);
  s.SetPosition(0);
  return s;
}

// The bytes of one action record as the writer makes them.
std::vector<uint8_t> ActionBytes(const kv::CAction& a) {
  kv::CEvent e;
  e.actions.push_back(a);
  kv::CStream s;
  kvgame::WriteEventRecord(s, e);
  return std::vector<uint8_t>(s.Bytes().begin() + 8, s.Bytes().end());
}

void WriteHeader(kv::CStream& s, int32_t version = 430) {
  s.WriteInteger(version);
  for (int i = 0; i < 7; ++i) s.WriteInteger(0);
}

TEST(ObjectRecord, RoundTripKeepsEveryField) {
  kv::CObject o = MakeObject();
  kv::CStream s = Written(o);
  kv::CObject r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.sprite_index, 3);
  EXPECT_TRUE(r.solid);
  EXPECT_FALSE(r.visible);
  EXPECT_EQ(r.depth, -100);
  EXPECT_TRUE(r.persistent);
  EXPECT_EQ(r.parent_index, 7);
  EXPECT_EQ(r.mask_index, 2);
  for (int k = 0; k < kv::kEventKindCount; ++k) {
    ASSERT_EQ(r.events[k].size(), o.events[k].size()) << "kind " << k;
    for (size_t i = 0; i < o.events[k].size(); ++i) {
      const auto& want = o.events[k][i];
      const auto& got = r.events[k][i];
      EXPECT_EQ(got.number, want.number);
      ASSERT_TRUE(got.event);
      ASSERT_EQ(got.event->Count(), want.event->Count());
      for (int a = 0; a < want.event->Count(); ++a)
        ExpectSameAction(got.event->actions[a], want.event->actions[a]);
    }
  }
  // Lookups by number, in the order the events were created or not.
  EXPECT_EQ(r.GetEvent(kv::kEvOther, 3)->Count(), 3);
  EXPECT_EQ(r.GetEvent(kv::kEvOther, 10)->Count(), 1);
  EXPECT_NE(r.GetEvent(kv::kEvCollision, 500000), nullptr);
  EXPECT_NE(r.GetEvent(kv::kEvKeyboard, 200), nullptr);
}

TEST(ObjectRecord, DefaultsBeforeReading) {
  kv::CObject o;
  EXPECT_EQ(o.sprite_index, -1);
  EXPECT_FALSE(o.solid);
  EXPECT_TRUE(o.visible);
  EXPECT_EQ(o.depth, 0);
  EXPECT_FALSE(o.persistent);
  EXPECT_EQ(o.parent_index, -1);
  EXPECT_EQ(o.mask_index, -1);
  for (const auto& list : o.events) EXPECT_TRUE(list.empty());
}

TEST(ObjectRecord, WrongVersionFails) {
  kv::CStream s;
  WriteHeader(s, 431);
  s.SetPosition(0);
  kv::CObject r;
  EXPECT_FALSE(r.Read(s));
}

TEST(ObjectRecord, EveryTruncationIsAReadError) {
  auto bytes = Written(MakeObject()).Bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    kv::CObject r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

TEST(ObjectEvents, LookupOnlyFindsOwnEventsWithActions) {
  kv::CObject o = MakeObject();
  struct Case {
    int32_t kind, number;
    bool found;
  } cases[] = {
      {kv::kEvCreate, 0, true},   {kv::kEvCreate, 1, false},  {kv::kEvOther, 4, false},
      {kv::kEvTrigger, 1, false},  // present but without actions
      {-1, 0, false},             {12, 0, false},             {kv::kEvCollision, 499999, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(o.GetEvent(c.kind, c.number) != nullptr, c.found) << c.kind << "/" << c.number;
  EXPECT_TRUE(o.HasEventKind(kv::kEvOther));
  EXPECT_FALSE(o.HasEventKind(kv::kEvTrigger));
  EXPECT_FALSE(o.HasEventKind(kv::kEvDraw));
  EXPECT_FALSE(o.HasEventKind(40));
}

TEST(ObjectEvents, GetOrCreateKeepsOrderAndExistingEvents) {
  kv::CObject o;
  o.GetOrCreateEvent(kv::kEvAlarm, 5).actions.push_back(MakeAction(1));
  o.GetOrCreateEvent(kv::kEvAlarm, 0);
  o.GetOrCreateEvent(kv::kEvAlarm, 11);
  kv::CEvent& again = o.GetOrCreateEvent(kv::kEvAlarm, 5);
  EXPECT_EQ(again.Count(), 1);
  ASSERT_EQ(o.events[kv::kEvAlarm].size(), 3u);
  EXPECT_EQ(o.events[kv::kEvAlarm][0].number, 0);
  EXPECT_EQ(o.events[kv::kEvAlarm][1].number, 5);
  EXPECT_EQ(o.events[kv::kEvAlarm][2].number, 11);
  EXPECT_THROW(o.GetOrCreateEvent(12, 0), std::out_of_range);
}

// An event or action record of another version stays empty and nothing after its
// version is read: the next bytes are read as the fields that follow it.
TEST(ObjectRecord, OtherEventAndActionVersionsStayEmpty) {
  kv::CAction valid = MakeAction(4);
  kv::CStream s;
  WriteHeader(s);
  s.WriteInteger(11);
  // kind 0: event 0 of version 399; the next Integer is read as the next number
  s.WriteInteger(0);
  s.WriteInteger(399);
  s.WriteInteger(-1);
  // kind 1: event 0 with an action of version 441 and then a valid action
  s.WriteInteger(0);
  s.WriteInteger(400);
  s.WriteInteger(2);
  s.WriteInteger(441);
  auto ab = ActionBytes(valid);
  s.Write(ab.data(), ab.size());
  s.WriteInteger(-1);
  for (int k = 2; k <= 11; ++k) s.WriteInteger(-1);
  s.SetPosition(0);

  kv::CObject r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(s.Position(), s.Size());
  ASSERT_EQ(r.events[0].size(), 1u);
  EXPECT_EQ(r.events[0][0].event->Count(), 0);
  EXPECT_EQ(r.GetEvent(0, 0), nullptr);
  const kv::CEvent* e = r.GetEvent(1, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Count(), 2);
  ExpectSameAction(e->actions[0], kv::CAction{});
  ExpectSameAction(e->actions[1], valid);
}

TEST(ObjectRecord, EventsInAnyOrderAndRepeatedNumbers) {
  auto event_with = [](kv::CStream& s, int32_t number, int actions, int32_t tag) {
    kv::CEvent e;
    for (int i = 0; i < actions; ++i) e.actions.push_back(MakeAction(tag));
    s.WriteInteger(number);
    kvgame::WriteEventRecord(s, e);
  };
  kv::CStream s;
  WriteHeader(s);
  s.WriteInteger(11);
  s.WriteInteger(-1);
  s.WriteInteger(-1);
  event_with(s, 7, 1, 1);
  event_with(s, 2, 1, 2);
  event_with(s, 7, 2, 3);  // the later record for number 7 replaces the first
  s.WriteInteger(-1);
  for (int k = 3; k <= 11; ++k) s.WriteInteger(-1);
  s.SetPosition(0);

  kv::CObject r;
  ASSERT_TRUE(r.Read(s));
  ASSERT_EQ(r.events[2].size(), 2u);
  EXPECT_EQ(r.events[2][0].number, 2);
  EXPECT_EQ(r.events[2][1].number, 7);
  ASSERT_EQ(r.GetEvent(2, 7)->Count(), 2);
  EXPECT_EQ(r.GetEvent(2, 7)->actions[0].library_id, 1 + 3);
}

// Kinds beyond the twelve the object knows are read past and dropped; kinds missing at
// the end stay empty.
TEST(ObjectRecord, LastEventKindOtherThanEleven) {
  kv::CEvent one;
  one.actions.push_back(MakeAction(0));
  for (int32_t last : {12, 3, -1}) {
    kv::CStream s;
    WriteHeader(s);
    s.WriteInteger(last);
    for (int32_t k = 0; k <= last; ++k) {
      s.WriteInteger(4);
      kvgame::WriteEventRecord(s, one);
      s.WriteInteger(-1);
    }
    size_t end = s.Position();
    s.WriteInteger(123456);  // whatever follows the record
    s.SetPosition(0);
    kv::CObject r;
    ASSERT_TRUE(r.Read(s)) << last;
    EXPECT_EQ(s.Position(), end) << last;
    for (int k = 0; k < kv::kEventKindCount; ++k)
      EXPECT_EQ(r.GetEvent(k, 4) != nullptr, k <= last) << last << " kind " << k;
  }
}

// Counts that no valid file holds are damaged data, refused before allocating.
TEST(ObjectRecord, ImpossibleCountsAreReadErrors) {
  {
    kv::CStream s;
    WriteHeader(s);
    s.WriteInteger(11);
    s.WriteInteger(0);
    s.WriteInteger(400);
    s.WriteInteger(std::numeric_limits<int32_t>::max());
    s.WriteInteger(440);
    s.SetPosition(0);
    kv::CObject r;
    EXPECT_THROW(r.Read(s), kv::ReadError);
  }
  // The action arrays hold 8 argument kinds and 8 texts.
  for (int field : {0, 1}) {
    kv::CAction a = MakeAction(2);
    auto ab = ActionBytes(a);
    // The argument kinds count follows 8 Integers and two Strings; the texts count
    // follows the 8 kinds, applies-to and relative.
    size_t at = 4 * 8 + (4 + a.function_name.size()) + (4 + a.code.size()) + 4;
    if (field == 1) at += 4 + 8 * 4 + 4 + 4;
    ab[at] = 9;
    kv::CStream s;
    WriteHeader(s);
    s.WriteInteger(11);
    s.WriteInteger(0);
    s.WriteInteger(400);
    s.WriteInteger(1);
    s.Write(ab.data(), ab.size());
    for (int k = 0; k < 64; ++k) s.WriteInteger(-1);
    s.SetPosition(0);
    kv::CObject r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << field;
  }
}

}  // namespace
