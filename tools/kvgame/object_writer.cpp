/*
 * Writes object records and the event and action records that objects, time lines and triggers
 * share: an object's fixed fields, then each event kind's list of numbered events, each list ended
 * by -1.
 */
#include "records.h"
#include "resources/object.h"

namespace kvgame {
namespace {

void WriteActionRecord(kv::CStream& s, const kv::CAction& a) {
  s.WriteInteger(440);
  s.WriteInteger(a.library_id);
  s.WriteInteger(a.action_id);
  s.WriteInteger(a.kind);
  s.WriteBoolean(a.may_be_relative);
  s.WriteBoolean(a.is_question);
  s.WriteBoolean(a.has_applies_to);
  s.WriteInteger(a.exe_kind);
  s.WriteString(a.function_name);
  s.WriteString(a.code);
  s.WriteInteger(a.argument_count);
  // All 8 argument slots are written, so nothing set beyond the used ones is lost.
  s.WriteInteger(kv::CAction::kMaxArguments);
  // The count written above must equal the number of elements this loop writes; the same holds for
  // the arguments below.
  for (int32_t k : a.argument_kinds) s.WriteInteger(k);
  s.WriteInteger(a.applies_to);
  s.WriteBoolean(a.relative);
  s.WriteInteger(kv::CAction::kMaxArguments);
  for (const std::string& t : a.arguments) s.WriteString(t);
  s.WriteBoolean(a.not_flag);
}

}  // namespace

void WriteEventRecord(kv::CStream& s, const kv::CEvent& e) {
  s.WriteInteger(400);
  s.WriteInteger(e.Count());
  for (const kv::CAction& a : e.actions) WriteActionRecord(s, a);
}

void WriteObjectRecord(kv::CStream& s, const kv::CObject& r) {
  s.WriteInteger(430);
  s.WriteInteger(r.sprite_index);
  s.WriteBoolean(r.solid);
  s.WriteBoolean(r.visible);
  s.WriteInteger(r.depth);
  s.WriteBoolean(r.persistent);
  s.WriteInteger(r.parent_index);
  s.WriteInteger(r.mask_index);
  // The loop writes one list for each element of r.events, each closed by -1; a list with events 0
  // and 3 writes 0, event, 3, event, -1.
  s.WriteInteger(kv::kEventKindCount - 1);
  for (const auto& list : r.events) {
    for (const kv::REventEntry& e : list) {
      // Negative numbers end a kind's list in the record and cannot be stored.
      if (e.number < 0) continue;
      s.WriteInteger(e.number);
      // A missing event is written as an empty one, so its number still appears.
      WriteEventRecord(s, e.event ? *e.event : kv::CEvent{});
    }
    s.WriteInteger(-1);
  }
}

}  // namespace kvgame
