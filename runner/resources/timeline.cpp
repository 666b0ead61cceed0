#include "resources/timeline.h"

#include "base/stream.h"

namespace kv {

bool CTimeLine::Read(CStream& s) {
  moment_steps.clear();
  moment_events.clear();
  if (s.ReadInteger() != 500) return false;
  int32_t n = s.ReadInteger();
  if (n <= 0) return true;
  // Each moment holds at least its step and its event version.
  if (size_t(n) > s.Remaining() / 8) throw ReadError("moment count larger than the data");
  moment_steps.reserve(size_t(n));
  moment_events.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    moment_steps.push_back(s.ReadInteger());
    auto ev = std::make_unique<CEvent>();
    ev->Read(s);
    moment_events.push_back(std::move(ev));
  }
  return true;
}

}  // namespace kv
