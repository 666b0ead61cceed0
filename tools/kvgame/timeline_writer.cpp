/*
 * Writes a time line: the moment count, then each step with its actions; a step without an event
 * gets an empty action list.
 */
#include "records.h"
#include "resources/timeline.h"

namespace kvgame {

void WriteTimeLineRecord(kv::CStream& s, const kv::CTimeLine& r) {
  s.WriteInteger(500);
  s.WriteInteger(r.MomentCount());
  for (size_t i = 0; i < r.moment_steps.size(); ++i) {
    s.WriteInteger(r.moment_steps[i]);
    const kv::CEvent* e = i < r.moment_events.size() ? r.moment_events[i].get() : nullptr;
    WriteEventRecord(s, e ? *e : kv::CEvent{});
  }
}

}  // namespace kvgame
