#include "resources/object.h"

#include <algorithm>
#include <stdexcept>

#include "base/stream.h"

namespace kv {
namespace {

constexpr int32_t kObjectVersion = 430;
constexpr int32_t kEventVersion = 400;
constexpr int32_t kActionVersion = 440;

// A stored count of records that each take at least `min_bytes`. A negative count means
// none; one that cannot fit in what is left is damaged data and is refused before
// anything is allocated for it.
size_t CheckedCount(CStream& s, int32_t count, size_t min_bytes) {
  if (count <= 0) return 0;
  if (size_t(count) > s.Remaining() / min_bytes) throw ReadError("count larger than the data");
  return size_t(count);
}

// The argument arrays of an action have room for 8 entries; a larger stored count cannot
// come from a valid file.
size_t ArgumentCount(CStream& s) {
  int32_t k = s.ReadInteger();
  if (k > CAction::kMaxArguments) throw ReadError("action with more than 8 arguments");
  return k > 0 ? size_t(k) : 0;
}

bool EntryLess(const REventEntry& a, const REventEntry& b) { return a.number < b.number; }

}  // namespace

void CAction::Read(CStream& s) {
  *this = CAction{};
  if (s.ReadInteger() != kActionVersion) return;
  library_id = s.ReadInteger();
  action_id = s.ReadInteger();
  kind = s.ReadInteger();
  may_be_relative = s.ReadBoolean();
  is_question = s.ReadBoolean();
  has_applies_to = s.ReadBoolean();
  exe_kind = s.ReadInteger();
  function_name = s.ReadString();
  code = s.ReadString();
  argument_count = s.ReadInteger();
  size_t k = ArgumentCount(s);
  for (size_t i = 0; i < k; ++i) argument_kinds[i] = s.ReadInteger();
  applies_to = s.ReadInteger();
  relative = s.ReadBoolean();
  k = ArgumentCount(s);
  for (size_t i = 0; i < k; ++i) arguments[i] = s.ReadString();
  not_flag = s.ReadBoolean();
}

void CEvent::Read(CStream& s) {
  actions.clear();
  if (s.ReadInteger() != kEventVersion) return;
  // Every action record holds at least its version.
  size_t n = CheckedCount(s, s.ReadInteger(), 4);
  actions.resize(n);
  for (CAction& a : actions) a.Read(s);
}

CEvent* CObject::GetEvent(int32_t kind, int32_t number) const {
  if (kind < 0 || kind >= kEventKindCount) return nullptr;
  const auto& list = events[kind];
  auto it = std::lower_bound(list.begin(), list.end(), REventEntry{number, nullptr}, EntryLess);
  if (it == list.end() || it->number != number || !it->event || !it->event->Exists())
    return nullptr;
  return it->event.get();
}

CEvent& CObject::GetOrCreateEvent(int32_t kind, int32_t number) {
  if (kind < 0 || kind >= kEventKindCount) throw std::out_of_range("event kind out of range");
  auto& list = events[kind];
  auto it = std::lower_bound(list.begin(), list.end(), REventEntry{number, nullptr}, EntryLess);
  if (it == list.end() || it->number != number)
    it = list.insert(it, REventEntry{number, nullptr});
  if (!it->event) it->event = std::make_unique<CEvent>();
  return *it->event;
}

bool CObject::HasEventKind(int32_t kind) const {
  if (kind < 0 || kind >= kEventKindCount) return false;
  for (const auto& e : events[kind])
    if (e.event && e.event->Exists()) return true;
  return false;
}

bool CObject::Read(CStream& s) {
  *this = CObject{};
  if (s.ReadInteger() != kObjectVersion) return false;
  sprite_index = s.ReadInteger();
  solid = s.ReadBoolean();
  visible = s.ReadBoolean();
  depth = s.ReadInteger();
  persistent = s.ReadBoolean();
  parent_index = s.ReadInteger();
  mask_index = s.ReadInteger();

  // Every file holds kinds 0 to 11. Kinds beyond those are read past, so that the record
  // is consumed as written, but the object has no list for them.
  int32_t last_kind = s.ReadInteger();
  for (int64_t k = 0; k <= int64_t(last_kind); ++k) {
    std::vector<REventEntry> read;
    for (;;) {
      int32_t number = s.ReadInteger();
      if (number < 0) break;
      auto ev = std::make_unique<CEvent>();
      ev->Read(s);
      if (k < kEventKindCount) read.push_back(REventEntry{number, std::move(ev)});
    }
    if (k >= kEventKindCount) continue;
    // Records may come in any order; a number stored twice keeps the later record.
    // Sorting once keeps hostile orderings from costing quadratic time.
    std::stable_sort(read.begin(), read.end(), EntryLess);
    auto& list = events[k];
    for (auto& e : read) {
      if (!list.empty() && list.back().number == e.number)
        list.back() = std::move(e);
      else
        list.push_back(std::move(e));
    }
  }
  return true;
}

}  // namespace kv
