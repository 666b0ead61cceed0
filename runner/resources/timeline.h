// Time lines: moments at increasing steps, each an action list that runs when an
// instance's time-line position passes its step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "resources/object.h"

namespace kv {

class CStream;

class CTimeLine {
 public:
  // Parallel lists: the step of each moment and its action list. Each action list is
  // owned separately so that it stays in place while moments are added or removed.
  std::vector<int32_t> moment_steps;
  std::vector<std::unique_ptr<CEvent>> moment_events;

  int32_t MomentCount() const { return int32_t(moment_steps.size()); }

  // The time-line record, after the entry's name. Moments are kept in the order read.
  // False on a wrong record version; damaged data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
