/*
 * Writes a trigger record: name, condition code, moment and constant name after the leading 800.
 */
#include "records.h"
#include "resources/trigger.h"

namespace kvgame {

void WriteTriggerRecord(kv::CStream& s, const kv::CTrigger& r) {
  s.WriteInteger(800);
  s.WriteString(r.name);
  s.WriteString(r.condition);
  s.WriteInteger(r.moment);
  s.WriteString(r.constant_name);
}

}  // namespace kvgame
